// Tables: cell geometry and column fitting.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// What kxSetTableCellArea is told about the line about to be built.
enum class TableAreaVerb : int16_t {
    leave = -1,  // the line starts a paragraph that is no table row while a table is open
    open = 0,    // the line starts a table row while no table is open
    next = 1,    // a further line inside an open table
};

// Keeps the context's table fields and its area on the current cell for the line at context->point.
void kxSetTableCellArea(DocumentRecord* document, TableAreaVerb verb, LineLayoutContext* context);

// After a line of a table row is built (only while context->tableRowId is not 0): sets the cell marks of its
// records and grows the line for the cell's borders and padding.
void kxAddCellBorderSpace(DocumentRecord* document, LineLayoutContext* context);
// The widths of the borders of cell `column` of the row's paragraph record: top, left, bottom and right.
void GetCellBorderWidths(const ParInfo* par, int32_t column, Rectangle* out);

}  // namespace kx

namespace kx {

// The 1-based column of the table cell under the window point, 0 outside tables; the cell's rectangle and
// text range when asked.
int32_t kxPtInTable(DocumentRef document, const Point* window, Rectangle* cell, OffsetPair* range);

}  // namespace kx

namespace kx {

// Cuts `rect` (an area rectangle) to column `column` (from 0) of the table paragraph, inside its indents and,
// for an area number of 0 or more, the page's insets; answers the width the row has (without the table indent).
int32_t kxGetTableColumnEdges(DocumentRecord* document, const ParInfo* par, int32_t column, int32_t areaNumber,
                              Rectangle* rect);
// How far a centred or right-aligned table row moves right within `available` width; 0 for other rows.
int32_t GetTableIndent(const ParInfo* par, int32_t available);

}  // namespace kx

namespace kx {

// The 1-based column of the table cell under the document point, 0 when the point's character is in no table
// row. When found, `range`, `cell` and `hit` (each when given) take the cell's text, its rectangle and the select
// point of the hit.
int32_t kxFindTableCellAtPoint(DocumentRecord* document, const Point* point, OffsetPair* range, Rectangle* cell,
                               SelectPoint* hit);

}  // namespace kx
