// Tables: structure and editing.
#pragma once

#include "kxtext/document.h"

namespace kx {

// The {begin, end} OffsetPairs a deletion of `range` (the selection for null) removes: where it touches a
// table, the contents of the touched cells and the text around the table. Null for none; the caller owns it.
MemoryRef kxTableDeleteRanges(DocumentRecord* document, const OffsetPair* range);

}  // namespace kx

namespace kx {
// The paragraphs of the table row at the pinned offset and its neighbours of the same table: whole rows, the
// last row's paragraph end included. Both 0 when the offset is not in a table row.
void kxGetTableRange(DocumentRef document, int32_t offset, OffsetPair* range);
// True when the paragraph at the offset is a table row.
Bool16 kxOffsetInTable(DocumentRef document, int32_t offset);
// The column of the offset within its row (the TABs between the row's start and the offset); -1 outside tables.
int32_t kxGetTableColumnIndex(DocumentRef document, int32_t offset);
}  // namespace kx

namespace kx {
// The union of the rectangles of the records from `first` through the first that ends a paragraph (or up to
// the terminator), and their count: for a table row, the row's bounds.
int32_t GetParagraphPointBounds(const LinePoint* first, Rectangle* out);
}  // namespace kx

namespace kx {

// 1 when the offset lies in a table row; `cell` (when given) takes the cell's range: from just after the
// nearest tab or paragraph end before the offset (or the block's start) to the next one (or the block's end).
Bool16 FindTableCell(DocumentRecord* document, int32_t offset, OffsetPair* cell);
// 1 when `*offset` lies in a table cell that ends before `*end`: the end becomes the cell's end, and the offset
// moves back one when the cell begins before it.
Bool16 ClipToTableCell(DocumentRecord* document, int32_t* offset, int32_t* end);
// Puts the insertion point just after the next tab or paragraph end (`backward`: on the nearest one before
// the insertion offset), or at the text's end (0); nothing is redrawn.
void kxMoveToTableCell(DocumentRecord* document, Bool16 backward);

}  // namespace kx
