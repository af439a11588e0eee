// Text drawing: the default style draw procedure with its background, justification, small capitals, line-end
// hyphen, box frame and line decorations.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// The default StyleProcs::drawProc: draws `length` bytes from `offset` of the block's text at record->pen (its
// vertical value the baseline) on the current device, and leaves the x after the run in record->end.
// `extraWidth` pixels widen the run (over its blanks when its LinePoint says so, else over every byte). Mode
// `direct` fills the text cells with the background; other modes draw transparently, as does any run drawn
// while off-screen drawing is under way. Raises outOfMemory when the advance buffer or the character
// positions cannot be had; the device context keeps the fonts selected so far.
void kxDefaultStyleDrawProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                            int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode mode);

// The run's underlines and overline over `width` pixels from the pen, and the grey line of hidden text.
void kxDrawTextLines(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
                     DrawRecord* record, int16_t extraWidth, int32_t width, DrawMode mode);

// Draws the kinds at `packedPoint` (vertical value low, horizontal high) over `width`, in the style's text
// colour: an overline alone when the kinds have it (answering the other kinds), else the underline, dotted or
// double (answering nothing).
LineKinds kxDrawLine(DocumentRecord* document, int32_t packedPoint, int32_t width, const StyleInfo* style,
                     int32_t ascent, LineKinds kinds);

// The frame of a boxed run; neighbouring boxed runs on a line share one frame.
void kxDrawRunBox(DocumentRecord* document, StyleWalk* walk, DrawRecord* record);

// Draws the underline kinds under each word of the run (`runStart` is its index in `text`), measuring it with
// `extraWidth`. Answers the overline of the kinds, which the caller draws across the whole run. Raises
// outOfMemory when the positions cannot be had.
LineKinds kxDrawWordLines(DocumentRecord* document, StyleWalk* walk, LineKinds kinds, const uint8_t* text,
                          int32_t runStart, int32_t runLength, int16_t extraWidth, DrawRecord* record);

// Finds the next word at or after `from` before `end`: skips what is no word, then walks the word. `wordStart`
// and `wordEnd` receive the word (equal when none is found), `classes` the class of the byte that ended it.
// Answers where the next search starts, always beyond `from` while `from` is below `end`.
int32_t FindNextWord(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t blockStart, int32_t from,
                     int32_t end, int32_t* wordStart, int32_t* wordEnd, CharClass* classes);

}  // namespace kx
