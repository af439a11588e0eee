// Scaling a document's rectangles and shapes by a ratio, about the origin of the document's device.
#pragma once

#include "kxtext/document.h"

namespace kx {

// Scales `rectangle` in place by numerator / denominator.
void kxRescaleRect(const DocumentRecord* document, Rectangle* rectangle, int16_t numerator, int16_t denominator);

// Scales every rectangle of `shape` by numerator / denominator and takes its bounds again.
void kxRescaleShape(const DocumentRecord* document, Shape shape, int16_t numerator, int16_t denominator);

}  // namespace kx
