// The default procedures that decorate pages and paragraphs, and the empty defaults that go with them.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// Offers no replacement text: answers 0.
Bool16 kxDefaultStyleTransformTextProc(DocumentRecord* document, StyleInfo* style, const uint8_t* text, int16_t length,
                                       MemoryRef replacement, HostValue value);
// Paragraph shading, borders and the highlight of the selected part of a line.
void kxDefaultParDrawProc(DocumentRecord* document, StyleWalk* walk, int32_t lineNumber, int32_t parNumber,
                          TextBlock* block, LinePoint* first, LinePoint* last, LinePoint* previousLineFirst,
                          LinePoint* before, const Point* pen, const Rectangle* clip, ParagraphDrawVerb verb);
// The background outside the pages and the page frames, on the last call of a redraw.
void kxDefaultDocumentDrawPageProc(DocumentRecord* document, Rectangle* pageRects, int32_t count, int32_t pageIndex,
                                   Point* pageOffset, DrawMode mode, int32_t sequence);
// Erases the part of a page rectangle it is told to.
void kxDefaultDocumentPageAreaProc(DocumentRecord* document, int16_t rectNumber, Rectangle* rect, ScaleRecord* scale,
                                   Point* origin, PageAreaVerb verb, LineDrawContext* context);
// These four do nothing.
void kxDefaultDocumentUndoNotifyProc(DocumentRecord* document, UndoRecord* record, void* data, UndoNotifyVerb verb);
void kxDefaultDocumentProgressProc(DocumentRecord* document, ProgressKind kind, int32_t done, int32_t total);
void kxDefaultDocumentScrollRedrawNotifyProc(DocumentRecord* document, Shape exposed, const Point* scrollPosition,
                                             NotifyPhase phase);
void kxDefaultDocumentNotifyProc(void* subject, DocumentNotifyVerb verb);

}  // namespace kx

namespace kx {

// A horizontal rule from `from` to `to` on the current device: etched for a width of 0 or more, plain for a
// negative one.
void kxDrawEtchedLine(DocumentRecord* document, const Point* from, const Point* to, int32_t width);

}  // namespace kx

namespace kx {

// Adds the paragraph's border allowance on the left and on the right (spacing plus side width) to `left` and
// `right`, for the sides its border word has.
void AddParBorderExtent(const ParInfo* par, int32_t* left, int32_t* right);

}  // namespace kx

namespace kx {

// Draws the sides of a border word around `rect` on `device` in `color` (3-D sides shaded from `base`, the
// device background for 0). `outside` first moves every edge outwards by its side's width; `inside` moves the
// right and bottom edges in by theirs.
void kxDrawBorderRect(DeviceRecord* device, uint32_t border, ColorRef color, ColorRef base, Rectangle* rect,
                      int16_t outside, int16_t inside);
// Draws one side from `from` to `to`: `side` is its byte of the border word, `width` its width or 0 for the
// byte's, `corners` the line's cell word (how 3-D sides meet the neighbouring cells').
void kxDrawBorderSide(DeviceRecord* device, const Point* from, const Point* to, uint32_t border, BorderSide side,
                      int32_t width, uint16_t corners, ColorRef color, ColorRef base, BorderSideCode code);

}  // namespace kx
