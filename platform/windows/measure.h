// Text measuring: the default style measure procedure, the two ways of measuring a font's characters on the
// current device, and a few width operations for drawing and the filters.
//
// Positions are int32_t device x values, count + 1 of them: position i is the left edge of byte i and
// position count the end. Widths (mode 2) are count advances instead. Shares are 16.16 extra pixels added per
// blank and per character, with the fraction carried from character to character.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// The measure mode that asks for advances instead of positions.
inline constexpr int16_t measureWidths = 2;
// The scaling code that turns device positions back into document units.
inline constexpr int16_t scaleToDocument = 2;
// The end code that completes a right-to-left swap.
inline constexpr int16_t completeSwap = -1;

// The default StyleProcs::measureProc. On entry positions[0] is the run's start x; on return every position is
// absolute. `types`, when given, receives one class word per byte (blank, soft hyphen, control and the role
// of a control character). `extraWidth` pixels are spread over the blanks. Small capitals are measured in
// pieces, lower-case pieces with the style's small-capitals companion. Raises outOfMemory (from the
// case-transformed copy) before anything is measured.
void kxDefaultStyleMeasureProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                               int16_t extraWidth, RunPlace place, int32_t* positions, uint16_t* types, int16_t mode,
                               int32_t textOffset, int16_t scalingCode, int16_t endCode);

// The byte extra width is spread over when it goes to the blanks: the one SpreadExtraWidth counts. A font's
// own break character is not used, since a window system may report another one for its ANSI metrics.
inline constexpr uint8_t blankByte = ' ';

// Measures with the font selected on the current device: by the font cache's width table under measure mode 2
// or 0, else by the window system's extents. Positions start at 0. The share per blank goes to each blank
// (blankByte); `breakCount` is how many blanks the text holds, and with 0 every byte takes the share per blank.
void kxMeasureChars(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                    Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk);
void kxMeasureCharsByTable(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                           Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk);
void kxMeasureCharsByExtent(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                            Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk);

// The x extent of the bytes in the font selected in `dc`.
int16_t kxTextWidth(DeviceContext dc, const uint8_t* text, int32_t length);

// How many bytes equal `character`, or with 0 the break character of the font selected in `dc`.
int32_t kxCountBreakChars(DeviceContext dc, const uint8_t* text, int32_t length, uint8_t character);

// With a scaled view and some text: sets `*scaled` to 1 and answers the width of the text at the document's
// resolution, scaled by the view's factor, minus its width in the font made for the scaled resolution.
// Otherwise 0, with `*scaled` 0. `*unused` is set to 0.
int32_t kxScaledWidthError(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t length,
                           int16_t* scaled, int32_t* unused);

}  // namespace kx
