// Tables: inserting and deleting rows and columns, setting one column's properties in every row, converting
// between tabbed paragraphs and tables, and moving a table into a nested text of its own. Every operation keeps
// each row at ParInfo::tableColumns - 1 TABs and a CR, 1 to 32 columns and at least one row.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"

namespace kx {

// A row of empty cells before row `row` (from 0) of the table at the offset, or after the last row for a row
// past it. Raises outOfMemory.
void kxInsertTableRow(DocumentRef document, int32_t offset, int32_t row, DrawMode mode);
// Deletes row `row`; nothing when the table has one row.
void kxDeleteTableRow(DocumentRef document, int32_t offset, int32_t row, DrawMode mode);
// An empty column before column `column` (at most the column count) with the record `column record`; nothing
// outside tables or at 32 columns.
void kxInsertTableColumn(DocumentRef document, int32_t offset, int32_t column, const TabStop* record, DrawMode mode);
// Deletes column `column` with its record; nothing with one column.
void kxDeleteTableColumn(DocumentRef document, int32_t offset, int32_t column, DrawMode mode);

// Column properties, set in every row of the table at the offset; nothing outside tables.
void kxSetTableCellBorder(DocumentRef document, int32_t offset, int32_t column, uint32_t border, DrawMode mode);
void kxSetTableCellShading(DocumentRef document, int32_t offset, int32_t column, ColorRef shading, DrawMode mode);
// `alignment` 0 left, 1 centre, 2 right, anything else the row's own justification.
void kxSetTableColumnAlignment(DocumentRef document, int32_t offset, int32_t column, int32_t alignment, DrawMode mode);
// The width shrinks so that the table stays within its available width, but not below 12.
void kxSetTableColumnWidth(DocumentRef document, int32_t offset, int32_t column, int16_t width, DrawMode mode);

// Converts the paragraphs of `range` (the selection for null) to a table (`toTable`) or the tables in it to
// tabbed text. Raises outOfMemory.
void kxConvertTable(DocumentRef document, const OffsetPair* range, Bool16 toTable, DrawMode mode);
// Converts the range to a table and moves that table into a nested text anchored where it stood.
void kxNestTable(DocumentRef document, const OffsetPair* range, DrawMode mode);

}  // namespace kx
