// The regions a document's drawing is clipped to: a shape as a region, the page area over every visible
// repeating page, the exclusion area, the insets of a one-rectangle page, and the test that tells whether the
// clip the device holds was built from the areas as they are now.
//
// Regions are the caller's: each operation sets the region it is given and deletes only the scratch regions
// it made. Area rectangles reach device coordinates moved by the device's origin minus the document's draw
// origin.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Sets `region` to the union of the shape's rectangles, each moved by (h, v) and, with a scale whose factor
// is not 0, scaled about the moved point; a non-zero inset moves every edge in by it. The shape holds at least
// one rectangle after its bounds.
void ShapeToRegion(Shape shape, int32_t h, int32_t v, const ScaleRecord* scale, int16_t inset, HRGN region);

// Sets `region` to the page area as drawn: once, or with repeating pages on every page from the one under the
// visible area's top left to the last that reaches into the visible area. A one-rectangle page is cut by the
// insets DocumentProcs::pageInsetsProc gives each page.
void kxPageAreaRegion(DocumentRecord* document, const ScaleRecord* scale, HRGN region);

// Adds the pages after the first to `region`: `pageBounds` is the first page's bounds in device coordinates,
// (h, v) its offset, `visible` the visible bounds unscaled, `page` the first page's number (from 1) and
// `pageRegion` that page's region, which is moved or rebuilt for each further page. The pages go on only
// along an axis whose pitch is positive, while they still reach the visible bounds; with no positive pitch
// nothing is added.
void AddRepeatedPages(DocumentRecord* document, const ScaleRecord* scale, HRGN region, HRGN pageRegion,
                      Rectangle pageBounds, const Rectangle& visible, int32_t h, int32_t v, int32_t pitchH,
                      int32_t pitchV, int32_t page);

// Sets `region` to the exclusion area when its bounds overlap the visible bounds, else empties it. Answers 1
// when the region is not empty.
Bool16 kxExclusionRegion(DocumentRecord* document, const ScaleRecord* scale, HRGN region);

// Cuts `region` to the page bounds less the insets DocumentProcs::pageInsetsProc gives page `page` (from 1),
// scaled about `offset`; with no insets the region is left alone.
void kxClipPageInsets(DocumentRecord* document, const Rectangle* pageBounds, const ScaleRecord* scale,
                      const Point* offset, int32_t page, HRGN region);

// 1 when the device's clip must be built again: a change flag is set, or the device origin, the draw origin,
// the scale factor, the page area's bounds (unless DocInfoFlags::layOutPastLastArea) or the visible area's
// bounds differ from what the clip was built from. With `remember`, what the clip is built from now is stored
// and the change flags are cleared, whatever the answer.
Bool16 kxClipNeedsRebuild(DocumentRecord* document, Bool16 remember);

}  // namespace kx
