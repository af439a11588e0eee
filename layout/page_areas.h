// Page areas and repeating pages: the bounds of the page and visible areas, the mapping of an area number
// counted over repeated pages to a template rectangle, the walk over the page-area rectangles for erasing, the
// visible area following the scroll, and the document's ids.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// The text bounds take the top, left and right of the page area's bounds; the bottom is left alone.
void kxUpdateDocBounds(DocumentRecord* document);

// The template rectangles of a shape: its records less the bounds (0 for null or a shape without records).
int32_t CountAreaRects(Shape shape);

// The 0-based template rectangle of page-area rectangle `rectNumber` (from 0, counted over repeated pages),
// and in `pageOffset` (when given) the offset of its page from the template page. Without repeating pages the
// offset is {0, 0} and the answer is the number held within the shape's rectangles; a page area without
// rectangles answers 0. Raises nothing.
int32_t kxMapRepeatingAreaRect(DocumentRecord* document, int32_t rectNumber, Point* pageOffset);

// One end of a stretch of laid-out text: a page-area rectangle number (from 0, over repeated pages) and a
// vertical edge in it.
struct AreaEdge {
    int32_t rectNumber;
    int32_t v;
};
// Hands the page-area rectangles of a stretch of the text to DocumentProcs::pageAreaProc: verbs areaBegins and
// erase for each non-empty one, then one areaEnds. With `first` the walk starts at its rectangle and top, with
// `last` it stops after its rectangle, at its bottom; null walks every template rectangle. `offset` is passed
// on unchanged. Nothing happens for a page area without rectangles.
void kxWalkPageAreaRects(DocumentRecord* document, ScaleRecord* scale, Point* offset, const AreaEdge* first,
                         const AreaEdge* last);

// Moves the visible area so that its bounds' top-left is visOrigin + (scroll position - base). A null base is
// {0, 0}; a null scroll position is the document's own.
void kxMoveVisibleArea(DocumentRef document, const Point* base, const Point* scrollPosition);

// Adds 1 to the root document's unique-id counter and answers it.
int32_t kxNewUniqueID(DocumentRef document);
// Follows sharedTablesDoc to the document that has none: that document's record, in use, is answered and
// `*document` becomes its ref; the caller releases it. Nothing else is left in use.
DocumentRecord* kxUseRootDocument(DocumentRef* document);
// The document's memory id.
int32_t kxGetDocumentID(DocumentRef document);

// The template index of the page-area rectangle under `point` (document coordinates), or -1 when none holds it;
// `number` (when given) takes the page index with repeating pages, else the 1-based rectangle number (0 for
// none); `pageOffset` the page's offset.
int32_t kxAreaRectAtPoint(DocumentRecord* document, const Point* point, int16_t* number, Point* pageOffset);

// Erases the shape's rectangles that meet `clip` (its bounds for null) through DocumentProcs::pageAreaProc,
// the device prepared around it. Nothing for an empty shape or one that misses the clip.
void kxErasePageAreaShape(DocumentRef document, Shape shape, ScaleRecord* scale, Point* origin, const Rectangle* clip);

// Empties `ranges` (OffsetPair records) and appends the text ranges laid out inside the shape, laying out the
// blocks it looks at. Raises outOfMemory.
void kxTextRangesInShape(DocumentRef document, Shape shape, MemoryRef ranges);

// The union of the bounds of the records from `point` through the first that ends its line (or the
// terminator).
void LineBoundsFromPoint(const LinePoint* point, Rectangle* out);

}  // namespace kx
