// Selection ranges and select points.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Marks the text blocks of [begin, end), and every enclosing text whole, for layout again.
void kxInvalidateText(DocumentRef document, int32_t begin, int32_t end);
// Marks every point of the selection stale.
void kxInvalidateSelectPoints(DocumentRecord* document, Bool16 hideCaret);
// Narrows `range` to the selection; true when they overlap. The rectangles may be null.
bool kxClipRangeToSelection(DocumentRecord* document, OffsetPair* range, const Rectangle* bounds, Rectangle* out);
// Moves the offset off hidden text and out of multi-byte characters (0 nearest, 1 forward, 2 backward); true
// when it moved.
bool kxSnapSelectionOffset(DocumentRecord* document, int16_t direction, int32_t* offset);
// 0 when no selected range is empty; 1 when the only range was; 2 when one of several was, `index` taking it.
int16_t kxDropEmptySelectionRange(DocumentRecord* document, int32_t* index);

}  // namespace kx

namespace kx {

// Makes the selection an insertion point at the pinned offset, without drawing.
void kxSetInsertionPoint(DocumentRecord* document, int32_t offset);

}  // namespace kx

namespace kx {

// Fills the point's block position from its offset: line record index and both caret edges; clears
// SelectPointFlags::stale. Lays out and loads the point's block.
void kxComputeSelectPoint(DocumentRecord* document, SelectPoint* point);

}  // namespace kx
