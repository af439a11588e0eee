// Geometry of a text block's laid-out lines shared by the line builder, the line fitter, the block formatter
// and the caret: page margins, the line of a block beyond the page area, exclusion rectangles anchored at a
// line, the block's bounds after its records moved sideways, table cells stretched to their row's bottom, and
// the line and caret of a select point.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Narrows context->area by the page margins of area `areaNumber` (counted over repeated pages). Without
// repeating pages only DocInfoFlags::extraMarginsApply (and no boundedPageArea) gives margins; with them the
// margins are taken again for a new area (through DocumentProcs::pageInsetsProc with area number + 1), the left
// margin applies to the first rectangle of a page and the right one to the last. `applyTop` also moves the top.
void kxApplyPageMargins(DocumentRecord* document, int32_t areaNumber, LineLayoutContext* context, Bool16 applyTop);

// Lays the context's block out as one beyond the last page area: one record and the terminator at
// context->point, both with a rectangle one unit high just below the page area; the block's bounds and end point
// follow, and it gains TextBlockFlags::overflow. context->point must have room for two records.
void kxSetEmptyBlockLine(DocumentRecord* document, LineLayoutContext* context);

// The first area anchor at or after `offset`, the anchor list left in use (the caller releases
// document->areaAnchors), and in `count` (when given) the anchors from it to the end. Null, nothing in use,
// when no anchor lies at or after the offset.
AreaAnchor* kxFindAreaAnchor(DocumentRecord* document, int32_t offset, int32_t* count);

// In the main text: moves each exclusion rectangle anchored at the first offset of the line at context->point
// so that its top is the top of context->area, and marks the page areas for redrawing when one moved. Anchors
// whose rectangle number is outside the exclusion area are passed over.
void kxMoveAnchoredAreas(DocumentRecord* document, LineLayoutContext* context);

// After the horizontal places of a block's records changed: arranges each line's runs for the document's
// direction and takes the block's bounds again (only mirrors the bounds of a block that will be rebuilt).
// Clears TextBlockFlags::fixPoints. `block` points into the text blocks.
void RepositionBlockPoints(DocumentRecord* document, TextBlock* block);

// Unites the record's rectangle, its bottom lowered by its cell fill, into `bounds`.
void AddLinePointToBounds(const LinePoint* point, Rectangle* bounds);

// Sets LinePoint::cellFill on the records of the block's table rows so that each cell reaches the bottom of
// its row, or the top of its next line. `block` points into the text blocks.
void SetTableCellFill(DocumentRecord* document, TextBlock* block);

// The caret's horizontal place for the select point: its record's left edge plus its caret offset; `line` (when given)
// takes the rectangle of the point's line and `textTop` (when given) its record's text top. The block's records
// must be laid out; nothing is left in use.
int32_t kxGetSelectPointGeometry(DocumentRecord* document, TextBlock* block, const SelectPoint* point, Rectangle* line,
                                 int16_t* textTop);

}  // namespace kx
