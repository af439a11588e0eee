// The cheaper layout paths: rebuilding only the tail of a block after an edit, and moving the lines of a
// block that did not change but moved.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Rebuilds the lines of the block in context (set up by kxFormatBlockLines) from the line of its first record
// that lost LinePointFlags::valid, and stops at the first rebuilt line that ends where an old valid line
// began, in the same place. `firstChanged` and `lastChanged` take the text offsets whose lines changed;
// `change` takes them with the rebuilt line and record counts. Raises as kxFormatBlock.
void RelayoutBlockTail(DocumentRecord* document, LineLayoutContext* context, int32_t* firstChanged,
                       int32_t* lastChanged, LayoutChange* change);

// Moves the records of a block that only moved, without measuring text; `offset` is the block's start. Leaves
// the block formatted and calls the pagination procedure with BlockLayoutResult::linesMoved. Raises what the
// fit, layout-notify and page-area procedures raise; then nothing is left in use, the page area's last
// rectangle has its bottom back, and the block asks for all of its lines to be built again.
void kxShiftBlockLines(DocumentRecord* document, TextBlock* block, int32_t offset, LayoutChange* change);

// Moves the block's lines one by one through the page areas with DocumentProcs::fitLineProc, from the line at
// block offset `offset`. The changed text offsets go to `firstChanged` and `lastChanged`.
void RefitBlockLines(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t* firstChanged,
                     int32_t* lastChanged, LineLayoutContext* context);

// The rectangle of area `areaNumber` (counted over repeated pages) moved onto its page, with the left inset
// on a page's first rectangle and the top inset for area 0 or, with repeating pages, when `applyTop`. The
// page offset goes to `pageOffset` when given. Answers the 0-based template index; no rectangles give an
// empty rectangle and 0.
int32_t GetAreaRect(DocumentRecord* document, int32_t areaNumber, LineLayoutContext* context, Rectangle* rect,
                    Point* pageOffset, bool applyTop);

}  // namespace kx
