// Tables: structure and editing. A table is a run of consecutive paragraphs of the current text whose records
// share a tableId; each paragraph is a row, its cells are separated by TAB and it ends with CR, and the row's
// tab-stop array holds one column record per column.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"

namespace kx {

// The most columns a table holds.
inline constexpr int32_t maxTableColumns = 32;
// No column is made narrower than this where a width is derived or clamped.
inline constexpr int32_t minColumnWidth = 12;

// The cell separator and the row end.
inline constexpr uint8_t cellSeparator = 9;
inline constexpr uint8_t rowEnd = 13;

// Inserts a table of `rows` rows at the pinned offset, described by the host's 16 words (TableDescriptor
// layout): 0 rows or columns count as 1, more than 32 columns as 32. A table starts a paragraph: in the middle
// of one a CR goes in first. Inside a table row the new table goes into a nested text anchored there. With a
// draw mode the text is redrawn. Raises outOfMemory.
void kxInsertTable(DocumentRef document, int32_t offset, const TableDescriptor* descriptor, int32_t rows,
                   DrawMode mode);
// As kxInsertTable, but outside a table row the table goes into a new nested text anchored at the offset.
void kxInsertNestedTable(DocumentRef document, int32_t offset, const TableDescriptor* descriptor, int32_t rows,
                         DrawMode mode);

// The paragraphs of the table row at the pinned offset and its neighbours of the same table: whole rows, the
// last row's paragraph end included. Both 0 when the offset is not in a table row.
void kxGetTableRange(DocumentRef document, int32_t offset, OffsetPair* range);
// The same on a locked document.
void GetTableRangeOf(DocumentRecord* document, int32_t offset, OffsetPair* range);
// True when the paragraph at the offset is a table row.
Bool16 kxOffsetInTable(DocumentRef document, int32_t offset);
// True when that is so and a nested text is current.
Bool16 kxOffsetInNestedTable(DocumentRef document, int32_t offset);
// The column of the offset within its row (the TABs between the row's start and the offset); -1 outside tables.
int32_t kxGetTableColumnIndex(DocumentRef document, int32_t offset);
// The number from 0 of the table row that holds the offset, -1 outside tables; `row` (when given) takes the
// range of that row (its CR included).
int32_t kxGetTableRowIndex(DocumentRef document, int32_t offset, OffsetPair* row);
// ParInfo::tableColumns of the row at the offset; 0 outside tables.
int32_t kxCountTableColumns(DocumentRef document, int32_t offset);
// The rows (CRs) of the table at the offset; 0 outside tables.
int32_t kxCountTableRows(DocumentRef document, int32_t offset);
// The cell range of the pinned offset, as FindTableCell gives it.
Bool16 kxGetTableCellRange(DocumentRef document, int32_t offset, OffsetPair* cell);
// True in a table: `cell` takes column `column`'s record of the row, each zero field replaced by the row's
// default (alignment, width, border and shading).
Bool16 kxGetTableCellInfo(DocumentRef document, int32_t offset, int32_t column, TabStop* cell);
// A new block of ParInfo::tableColumns 32-bit column widths of the row at the offset, each at least 12; null
// outside tables. The caller disposes of it. Raises outOfMemory.
MemoryRef kxGetTableColumnWidths(DocumentRef document, int32_t offset);
// A new block of the row's ParInfo::tableColumns 32-bit column widths: each column record's width, else the
// row's cell width, at least minColumnWidth. Null for a paragraph outside tables. The caller disposes of it.
// Raises outOfMemory.
MemoryRef NewColumnWidthList(MemoryGlobals* memory, const ParInfo& par);

// The {begin, end} OffsetPairs a deletion of `range` (the selection for null) removes: where it touches a
// table, the contents of the touched cells and the text around the table. Null for none; the caller owns it.
MemoryRef kxTableDeleteRanges(DocumentRecord* document, const OffsetPair* range);

// 1 when the offset lies in a table row; `cell` (when given) takes the cell's range: from just after the
// nearest tab or paragraph end before the offset (or the block's start) to the next one (or the block's end).
Bool16 FindTableCell(DocumentRecord* document, int32_t offset, OffsetPair* cell);
// 1 when `*offset` lies in a table cell that ends before `*end`: the end becomes the cell's end. For a
// backspace (`backward`) the offset also moves back one when the cell begins before it; a forward delete keeps
// the offset, so at a cell's end it removes nothing.
Bool16 ClipToTableCell(DocumentRecord* document, int32_t* offset, int32_t* end, bool backward);
// Puts the insertion point just after the next tab or paragraph end (`backward`: on the nearest one before
// the insertion offset), or at the text's end (0); nothing is redrawn.
void kxMoveToTableCell(DocumentRecord* document, Bool16 backward);
// 1 when the offset is in a table row: the pasted bytes fill the cells from the offset on, a TAB of theirs
// moving to the next cell and a CR to the next row; nothing goes beyond the table. Raises outOfMemory.
Bool16 kxPasteIntoTable(DocumentRecord* document, int32_t offset, const uint8_t* bytes, int32_t length);
// After a copy was made into `document`: a table cut at its start gets the missing leading TABs, and one cut
// at its end its missing TABs, its CR and an empty plain paragraph after it. Raises outOfMemory.
void kxCompleteEdgeTables(DocumentRef document);

// Internal pieces shared with the row, column and geometry code.

// The row's record locked in the paragraph table, or null (the table released) when the paragraph at the
// pinned offset is no table row. The caller releases document->parTable.
ParInfo* UseTableParAtOffset(DocumentRecord* document, int32_t offset);
// From `cell->begin` (a row start) skips `column` cells. When a CR stops the skip begin and end are that CR's
// offset; else the cell's start and the offset of the TAB or CR that ends it. `rowEndOut` (when given) takes
// the offset after the row's CR. The scan stops at the end of the block that holds the row's start.
void FindCellInRow(DocumentRecord* document, int32_t column, OffsetPair* cell, int32_t* rowEndOut);
// The start of row `row` of the table holding `range->begin` and the offset after its CR; the table's end
// twice when the table has fewer rows.
void FindTableRow(DocumentRecord* document, int32_t row, OffsetPair* range);
// The offset after the next TAB or CR (after the next CR with `toRowEnd`); the offset itself at or past the
// text's end.
int32_t NextTableCellOffset(DocumentRecord* document, int32_t offset, bool toRowEnd);
// Makes the selection an insertion point at the offset without drawing anything.
void SetInsertionPointQuiet(DocumentRecord* document, int32_t offset);
// Inserts min(count, 32) copies of the byte at the offset. Raises outOfMemory.
void InsertRepeatedChar(DocumentRecord* document, uint8_t byte, int32_t offset, int32_t count);
// Makes a nested text for a table, anchors it at the offset of the current text and enters it; false when it
// could not be made or would nest too deep. Raises outOfMemory.
bool EnterNewTableText(DocumentRecord* document, int32_t offset);
// ParInfo::tableWidth becomes the sum of the widths of the record's column records.
void UpdateTableWidth(ParInfo* par);
// The cells of a row: the columns less, for each spanning column record, its extra columns; at least 1.
int32_t CountTableCells(const ParInfo* par);
// The column width held in a column record: the low 16 bits of its position.
constexpr int32_t CellWidthOf(const TabStop& stop) {
    return stop.position & cellWidthMask;
}
// The span of a column record: the columns it covers, at least 1.
constexpr int32_t CellSpanOf(const TabStop& stop) {
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(stop.kind) >> cellSpanShift);
    return span < 1 ? 1 : span;
}
// The least space a border word asks for inside its border: the value of its top two bits, plus one.
constexpr int32_t BorderWordSpace(uint32_t border) {
    return static_cast<int32_t>(border >> 30) + 1;
}
// Sets in `mask` every field of the table descriptor, the tab stops and the tab count.
void MaskTableFields(ParInfo* mask);

}  // namespace kx

namespace kx {
// The union of the rectangles of the records from `first` through the first that ends a paragraph (or up to
// the terminator), and their count: for a table row, the row's bounds.
int32_t GetParagraphPointBounds(const LinePoint* first, Rectangle* out);
}  // namespace kx
