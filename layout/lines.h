// Line records and the small searches over laid-out text: the line, paragraph, word or stretch around an
// offset, the packed extra width of a record, and the border and frame of a paragraph at a line.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "layout/par_borders.h"

namespace kx {

// Widens a range to its paragraph, or tells whether the insertion point starts one.
// With `range`: begin is clamped to the text, the pair takes the paragraph that holds it, and the answer is 1
// when begin already started that paragraph. With null: 1 when the insertion point starts a paragraph.
// Loads the text of the blocks it reads through DocumentProcs::loadTextBlockProc; nothing is left in use.
Bool16 kxDefaultDocumentFindParagraphProc(DocumentRecord* document, OffsetPair* range);

// The begin and end offsets of the paragraph that holds `offset` (pinned), through the document's paragraph
// procedure. Either output may be null.
void kxFindPar(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end);

// True when the character before `offset` (the one at 0 for offset 0) may end a paragraph: its style is
// neither zero-width nor hidden. Does not look at the byte itself.
bool kxIsParagraphEnd(DocumentRecord* document, int32_t offset);

// The unit around `offset` of the characters selected by `mask`: CharClass::wordBreak for words,
// CharClass::control for stretches between control characters, with CharClass::blank for the blanks after
// the unit too. `leftSide` widens an empty unit backwards instead of forwards. Offsets are text offsets; the
// offset must already be pinned. Nothing is left in use.
void kxFindClassBounds(DocumentRecord* document, int32_t offset, CharClass mask, int32_t* begin, int32_t* end,
                       Bool16 leftSide);
// The word around the pinned offset, with the blanks after it when `withBlanks` is non-zero.
void kxFindWord(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end, Bool16 leftSide, Bool16 withBlanks);
// The stretch between control characters around the pinned offset.
void kxFindStretch(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end, Bool16 leftSide);

// Moves the block index `offset` (within [low, high] of `text`, the bytes of the block at text offset
// `blockStart`) forward (direction above 0) or backward until it no longer points at the middle or last byte
// of a multi-byte character. `walk` is moved as it goes.
int32_t SnapOffsetOutOfChar(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t blockStart,
                            int32_t low, int32_t high, int32_t offset, int16_t direction);

// LinePoint::extra for an extra width: the width itself when 1 or more, else its magnitude with
// pointExtraNegative (so 0 gives 0x4000). Magnitudes above pointExtraValue are clamped to it.
uint16_t EncodePointExtra(int32_t width);
// The extra width of a record: 0 for a tab or nested-text record.
int32_t DecodePointExtra(const LinePoint* point);

// The border word with the table's grid borders added, for a table paragraph whose document does not turn
// them off.
uint32_t MergeTableBorder(DocumentRecord* document, const ParInfo* par, uint32_t border);
// The value's half, rounded up.
void HalveRoundUp(int32_t* value);
// Scales every length of the paragraph record by numerator / denominator: indents and tab positions about the
// device's horizontal origin, the other lengths about 0.
void kxRescaleParInfo(DocumentRecord* document, ParInfo* par, int16_t numerator, int16_t denominator);

}  // namespace kx
