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
