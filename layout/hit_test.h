// Hit testing.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// The selection point at a point of the document.
void kxDefaultDocumentPointToOffsetProc(DocumentRecord* document, Point* point, PointHitFlags flags,
                                        SelectPoint* result);

}  // namespace kx

namespace kx {

// The index (from 0) of the repeating page under `point`, with that page's offset from the first page and the
// distances from one page to the next; each output may be null. With `inView` the point is in view coordinates.
uint16_t kxPageAtPoint(DocumentRef document, const Point* point, Point* pageOffset, int32_t* pitchH, int32_t* pitchV,
                       int32_t* limit, Bool16 inView);

}  // namespace kx
