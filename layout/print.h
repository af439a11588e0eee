// Printing page by page: the document's print device, and the page breaks found by drawing each page.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Draws the text from `start` into `page` (device coordinates) of `device` (the document's own for null),
// clipped to the page, and answers where the next page begins: 0 when the text ends on this page. Draw mode
// `update` is taken as `directLinesOnly`; none only finds the break. Leaves nesting, attributes and devices as
// they were, also when it raises.
int32_t kxPrintPage(DocumentRef document, DeviceRecord* device, int32_t start, const Rectangle* page, DrawMode mode);
// The pages the text takes in `page`: at least 1.
int32_t kxCountPrintPages(DocumentRef document, const Rectangle* page);
// The start offset of page `number` (from 1; page 1 and below start at 0); 0 when the text ends before it.
int32_t kxPrintPageStart(DocumentRef document, int32_t number, const Rectangle* page);
// The vertical position, in document coordinates, where the room of the line that holds `offset` begins:
// the bottom of what stands before it in its page-area rectangle, or the rectangle's top. Lays the block out.
int32_t kxLineTopAtOffset(DocumentRecord* document, int32_t offset);

}  // namespace kx
