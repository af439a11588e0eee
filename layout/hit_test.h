// Hit testing: what lies under a point of the document or of the window.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// The selection point at `point` (document coordinates, clamped into the text in place): offset, line record,
// caret edges. Lays out the blocks up to the point. Nothing is left in use.
void kxDefaultDocumentPointToOffsetProc(DocumentRecord* document, Point* point, PointHitFlags flags,
                                        SelectPoint* result);

}  // namespace kx

namespace kx {

// The index (from 0) of the repeating page under `point`, with that page's offset from the first page and the
// distances from one page to the next; each output may be null. With `inView` the point is in view coordinates.
uint16_t kxPageAtPoint(DocumentRef document, const Point* point, Point* pageOffset, int32_t* pitchH, int32_t* pitchV,
                       int32_t* limit, Bool16 inView);

// A window point in document coordinates: the view scaling undone (under DocumentAttribute::scaledView), plus
// the draw origin, less the device origin, plus `offset` when given.
void kxWindowToDocumentPoint(DocumentRecord* document, const Point* window, const Point* offset, Point* out);
// The text block (index) and LinePoint (index in it) under a document point; both 0 when nothing is laid out
// there. Lays out the blocks it asks.
void kxFindPointLine(DocumentRecord* document, const Point* point, uint16_t* blockIndex, uint16_t* pointIndex);
// The LinePoint of `block` under the point on page-area rectangle `areaNumber`; with `takeLast` the block's last
// line when none holds it. Answers 1 when found. `block` points into the document's blocks, in use.
Bool16 kxFindPointInBlock(DocumentRecord* document, TextBlock* block, const Point* point, int32_t areaNumber,
                          uint16_t* pointIndex, Bool16 takeLast);
// 1 when every text block is hidden, or there is none.
Bool16 kxAllBlocksHidden(DocumentRecord* document);
// The 1-based page-area rectangle under the window point, 0 for none. `mask`, when given, gains
// ViewHit::betweenPages for a point between two repeating pages within the text's height.
int32_t kxPtInPage(DocumentRecord* document, const Point* window, const Point* offset, ViewHit* mask);

}  // namespace kx
