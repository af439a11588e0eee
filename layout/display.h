// Display and update.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Lays out and draws [start, end) (end -1 for the text's end); answers the offset after the last line drawn.
int32_t kxUpdateText(DocumentRecord* document, DeviceRecord* device, int32_t start, int32_t end,
                     NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret);
// Redraws the page areas; nothing for draw mode none.
void kxDrawPageAreas(DocumentRecord* document, DeviceRecord* device, Point* delta, Shape visible, DrawMode mode);

}  // namespace kx

namespace kx {

// Counts the repeating pages again after an insertion, redrawing the page areas when the count changed.
void kxUpdatePageCount(DocumentRecord* document, DrawMode mode);

}  // namespace kx
