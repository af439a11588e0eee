// Tables: cell geometry and column fitting. The rectangle of every cell line for the line builder, the space a
// cell gives its borders, padding and minimum height, the edges of a column for drawing and hit testing, the
// cell under a point, a cell's shading, and the widths of columns: available, minimum, fitted and refitted.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/lines.h"
#include "kxtext/paragraph.h"

namespace kx {

// What kxSetTableCellArea is told about the line about to be built.
enum class TableAreaVerb : int16_t {
    leave = -1,  // the line starts a paragraph that is no table row while a table is open
    open = 0,    // the line starts a table row while no table is open
    next = 1,    // a further line inside an open table
};

// Layout.

// Keeps the context's table fields and its area on the current cell for the line at context->point.
void kxSetTableCellArea(DocumentRecord* document, TableAreaVerb verb, LineLayoutContext* context);
// After a line of a table row is built (only while context->tableRowId is not 0): sets the cell marks of its
// records and grows the line for the cell's borders and padding.
void kxAddCellBorderSpace(DocumentRecord* document, LineLayoutContext* context);
// The context's area takes the template rectangle of its area number.
void SetLayoutAreaFromNumber(DocumentRecord* document, LineLayoutContext* context);
// The text offsets just after the CR before `blockOffset` of the block (or the block's start) and just after
// the next CR (or the block's end). The block's text must be loaded. Either output may be null.
void FindRowBoundsInBlock(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t* start,
                          int32_t* end);
// The bounds of the laid-out table row that holds the offset (its block formatted first).
void kxGetTableRowBounds(DocumentRecord* document, int32_t offset, Rectangle* out);

// Cell geometry.

// The widths of the borders of cell `column` of the row's paragraph record: top, left, bottom and right. A
// null record gives zeros.
void GetCellBorderWidths(const ParInfo* par, int32_t column, Rectangle* out);
// The halves of the cell's left and right border widths that the neighbours sharing those edges take.
void GetSharedBorderHalves(const ParInfo* par, int32_t column, int32_t* left, int32_t* right);
// The width of column record `column`, or the row's cellWidth when it has none.
int32_t TableColumnWidth(const ParInfo* par, int32_t column);
// How far a centred or right-aligned table row moves right within `available` width; 0 for other rows.
int32_t GetTableIndent(const ParInfo* par, int32_t available);
// Cuts `rect` (an area rectangle) to column `column` (from 0) of the table paragraph, inside its indents and,
// for an area number of 0 or more, the page's insets; answers the width the row has (without the table indent).
int32_t kxGetTableColumnEdges(DocumentRecord* document, const ParInfo* par, int32_t column, int32_t areaNumber,
                              Rectangle* rect);
// The shading of column `column` of the row: its own, the row's, or, in a nested text, that of the cells the
// nested text stands in; 0 for none.
int32_t kxGetCellShading(DocumentRecord* document, int32_t column, const ParInfo* par);

// Hit testing.

// The 1-based column of the table cell under the document point, 0 when the point's character is in no table
// row. When found, `range`, `cell` and `hit` (each when given) take the cell's text, its rectangle (the
// column's strip over the whole table) and the select point of the hit.
int32_t kxFindTableCellAtPoint(DocumentRecord* document, const Point* point, OffsetPair* range, Rectangle* cell,
                               SelectPoint* hit);
// The same for a window point, entering the nested texts under it first.
int32_t kxPtInTable(DocumentRef document, const Point* window, Rectangle* cell, OffsetPair* range);

// Widths. Each is at least 12 where a width is answered.

// The width a table at the pinned offset may take: for a new table (`forNewTable`) in the paragraph or in the
// cell that holds the offset (a nested text's enclosing cell included), else in the cell of the offset.
int32_t kxGetTableAvailableWidth(DocumentRef document, int32_t offset, Bool16 forNewTable);
// The sum of the column widths of the row at the offset; 0 outside tables.
int32_t kxGetTableWidth(DocumentRef document, int32_t offset);
// The least width column `column` of the table at the offset may have: over the table's rows, the cell's left
// border, 12, twice the padding and the widest object of the cell (a nested table's least width included);
// at least 12, also outside tables.
int32_t kxGetTableColumnMinWidth(DocumentRef document, int32_t offset, int32_t column);
// The sum of the least widths of the row's columns; 0 outside tables.
int32_t kxGetTableMinWidth(DocumentRef document, int32_t offset);
// The widest embedded object met in `range` of the current text; `depth` more levels of nested texts in the
// range are entered for the least widths of their tables (none at 0).
int32_t MeasureCellObjects(DocumentRecord* document, const OffsetPair* range, int32_t depth);
// The largest least width of the tables of the current text; 0 when it has none.
int32_t kxWidestTableMinimum(DocumentRecord* document);

// Column fitting. The records are changed in place in the paragraph table.

// Fits the columns of the table `range` to their contents: automatic columns take their widest cell, spanning
// cells widen the columns they cover; `proportional` then shares the available width out by the characters of
// each column. The whole current text is laid out again.
void kxFitTableColumns(DocumentRecord* document, const OffsetPair* range, Bool16 proportional);
// The same without marking the text for layout, for a caller that fits several tables and invalidates once.
void FitTableColumnsInPlace(DocumentRecord* document, const OffsetPair* range, bool proportional);
// Shrinks `widths` (the row's tableColumns entries) to the width available at the offset by their `shares`
// (16.16), never below `minimums` nor above their own value, and stores them in the row's column records and
// tableWidth (the available width for a percentage table).
void DistributeColumnWidths(DocumentRecord* document, int32_t offset, ParInfo* par, int32_t* widths,
                            const Fixed* shares, const int32_t* minimums);
// Scales the columns of each table of the current text that is wider than its available width, keeping each
// column's least width; 1 when a table changed.
Bool16 kxRefitTextTables(DocumentRecord* document);
// Clears the refit marks of the paragraph records of the range.
void ClearTableVisitFlags(DocumentRecord* document, const OffsetPair* range);
// kxRefitTextTables over the main text and every nested text; each text that changed is laid out again, and
// with `redraw` the text is redrawn. `value` is not used.
void kxRefitTables(DocumentRef document, int32_t value, Bool16 redraw);
}  // namespace kx
