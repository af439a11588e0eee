// The text and font opcodes of pictures: the font is kept as a logical font in the drawing state and made
// afresh for every string; strings are drawn at the text position, on their baseline, clipped to the extent.
#pragma once

#include "formats/pict/converter.h"

namespace kx {

// The kinds of text opcode by what they move: the vertical position, the horizontal one, or both.
enum class PictTextKind : int16_t { point = 0, vertical = 1, horizontal = 2, both = 3 };

// Carries out the font opcodes txFont, txFace, txSize, txRatio, fontName and glyphState (`opcode`) on the
// state: 0, or 1 when the data is malformed (a ratio with a zero denominator, a name past its length).
int16_t DoPictFontOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode);
// Carries out the text opcodes longText, dhText, dvText and dhdvText: 0, or 1 when a moving opcode has no
// bytes, the font cannot be made or the drawing fails.
int16_t DoPictTextOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode);

// Reads a moving text opcode of `kind`: its deltas, its count and its text into a new block of count + 1
// bytes ended by a 0 byte (the caller disposes of it), and the pad. 1, with no block, for a count of 0.
int16_t ReadPictText(PictCursor* cursor, int32_t* count, int32_t* deltaV, int32_t* deltaH, MemoryRef* text,
                     PictTextKind kind);
// Moves the text position by the kind (to the point for `point`), makes and selects the font, and draws
// the text: 0, or 1 on failure. Does not dispose of the text.
int16_t DrawPictText(PictDrawState* state, MemoryRef text, int32_t count, int32_t first, int32_t second,
                     PictTextKind kind);

}  // namespace kx
