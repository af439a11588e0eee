// The style walk: a cursor over a text that knows the style and paragraph runs, the records and the links
// in force at its offset; the effective style; and the default style procedures that do little.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// kxPrepareStyleWalk is exported: see kxtext/document.h.

// Moves the walk by `delta` bytes (not below 0); non-zero when the current values were worked out again.
int16_t kxWalkStyle(StyleWalk* walk, int32_t delta);
// Moves the walk to `offset`, brought into 0 to the text length as prepared; 0 when it does not move.
int16_t kxSetWalkStyle(StyleWalk* walk, int32_t offset);
// To the start of the next style run: 1, or 0 when that run starts beyond the text (the walk stays).
int16_t kxWalkNextStyle(StyleWalk* walk);
// To the last byte of the previous style run, answering as kxSetWalkStyle; 0 when the run starts at 0.
int16_t kxWalkPreviousStyle(StyleWalk* walk);
// Works out the current records, font, overlay and highlight range from the current runs.
void kxSetWalkCurrent(StyleWalk* walk);

// `result` takes `source` with the overlay style (the given id, or the source's own overlay for 0) laid over
// it, installed with a copy of its font; `font`, when given, takes that copy.
void kxGetEffectiveStyle(DocumentRecord* document, StyleInfo* result, const StyleInfo* source, FontInfo* font,
                         int16_t overlayStyleId);
// Gives the effective style the engine's mark colour as background, where the style and document ask for it.
void kxApplyMarkColor(DocumentRecord* document, StyleWalk* walk);

// Default style procedures.
void kxDefaultStyleChangeNotifyProc(DocumentRecord* document, const StyleInfo* previous, const StyleInfo* next,
                                    const StyleInfo* mask);
void kxDefaultStyleActivateProc(DocumentRecord* document, StyleInfo* style, const OffsetPair* range,
                                const uint8_t* text, int16_t activeState, int16_t deactivatedState, DrawMode mode);
void kxDefaultStyleCopyNotifyProc(DocumentRecord* source, DocumentRecord* document, NotifyReason reason,
                                  StyleInfo* style, int32_t runStart, int32_t position, const uint8_t* text,
                                  int32_t length);
void kxDefaultStyleDeleteNotifyProc(DocumentRecord* document, NotifyReason reason, StyleInfo* style, int32_t runStart,
                                    int32_t position, const uint8_t* text, int32_t length);
// A caret style loses its horizontal rule, and its hidden attribute while hidden text is hidden; non-zero
// when either was cleared.
Bool16 kxDefaultStyleInsertionStyleProc(DocumentRecord* document, StyleInfo* candidate, int32_t insertionOffset);

}  // namespace kx
