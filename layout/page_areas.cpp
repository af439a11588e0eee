/*
 * Works out page and visible-area geometry, hands rectangles to the document's procs for erasing,
 * and finds the text that lies inside a shape. Rectangle numbers that run on over repeated pages
 * are split into a template index and a page offset, and the erase walk builds on that split. A
 * shape keeps its bounds in record 0 and its rectangles from record 1, so counts are one less than
 * the record count and 0-based indices shift by one on reading. Setting the area bounds also
 * refreshes the text bounds, the visible origin and the change flags, and invalidates the text
 * when the page bounds differ.
 */
#include "layout/page_areas.h"

#include <algorithm>
#include <span>

#include "document/embeds/floating.h"
#include "document/text/blocks.h"
#include "kxtext/linedraw.h"
#include "kxtext/text.h"
#include "layout/format_block.h"
#include "layout/hit_test.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

bool PagesRepeat(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::pagesRepeatAcross);
}

// Template rectangle `index` (0-based) of the page area; zeros outside it.
Rectangle TemplateRect(DocumentRecord* document, int32_t index) {
    // With 3 rectangles, indices 0 to 2 read records 1 to 3; index 3 or -1 leaves the zeros set
    // here, which callers see as an empty rectangle.
    Rectangle rect{};
    if (index >= 0 && index < CountAreaRects(document->pageArea)) GetMemoryRecord(document->pageArea, index + 1, &rect);
    return rect;
}

Rectangle BoundsOf(Shape shape) {
    Rectangle bounds{};
    GetShapeBounds(shape, &bounds);
    return bounds;
}

}  // namespace

// The bottom is not a page property: kxWalkPageAreaRects reads it from textBounds after
// kxUpdateTextBounds, so copying the page's bottom here would overwrite that value.
void kxUpdateDocBounds(DocumentRecord* document) {
    const Rectangle bounds = BoundsOf(document->pageArea);
    document->textBounds.top = bounds.top;
    document->textBounds.left = bounds.left;
    document->textBounds.right = bounds.right;
}

int32_t CountAreaRects(Shape shape) {
    if (shape == nullptr) return 0;
    // A shape with no records at all would give -1 without the floor at 0.
    return std::max(GetMemorySize(shape) - 1, 0);
}

int32_t kxMapRepeatingAreaRect(DocumentRecord* document, int32_t rectNumber, Point* pageOffset) {
    if (pageOffset != nullptr) *pageOffset = {0, 0};
    const int32_t count = CountAreaRects(document->pageArea);
    // Numbers come from laid-out lines, which may come from a file: a page area without rectangles has no
    // template to map to, and a number outside the rectangles stays in the last one.
    if (count == 0) return 0;
    const int32_t number = std::max(rectNumber, 0);
    if (!PagesRepeat(document)) return std::min(number, count - 1);
    // With 3 template rectangles, number 7 gives index 1 on page 2. If the page bounds are 700
    // high with a vertical gap of 20, the offset down is 2 * 720 = 1440. With both repeat flags
    // set, both offsets are filled in.
    const int32_t index = static_cast<int16_t>(number % count);
    const int32_t page = static_cast<int16_t>(number / count);
    if (page != 0 && pageOffset != nullptr) {
        const Rectangle bounds = BoundsOf(document->pageArea);
        const DocInfo& info = document->docInfo;
        if (Has(info.flags, DocInfoFlags::pagesRepeatDown)) pageOffset->v = page * (bounds.Height() + info.pageGapV);
        if (Has(info.flags, DocInfoFlags::pagesRepeatAcross)) pageOffset->h = page * (bounds.Width() + info.pageGapH);
    }
    return index;
}

void kxWalkPageAreaRects(DocumentRecord* document, ScaleRecord* scale, Point* offset, const AreaEdge* first,
                         const AreaEdge* last) {
    const int32_t count = CountAreaRects(document->pageArea);
    if (count == 0 || document->procs.pageAreaProc == nullptr) return;
    const DocInfoFlags flags = document->docInfo.flags;
    const int32_t firstNumber = first != nullptr ? first->rectNumber : -1;
    // A stretch that starts on a later page runs on past the template's count: pages repeated across number
    // their rectangles on from the template just as pages repeated downwards do.
    const int32_t end = PagesRepeat(document) && first != nullptr ? firstNumber + 1 + count : count;
    // Without `last` this is a number the loop never reaches, which keeps the `last->v` read and
    // the break below from running on a null pointer.
    const int32_t lastNumber = last != nullptr ? last->rectNumber : end + 1;
    const bool visibleBounds = Has(flags, DocInfoFlags::pageColorBackground);
    LineDrawContext context{};
    Rectangle rect{};
    bool handedOut = false;
    int32_t number = first != nullptr ? std::max(firstNumber, 0) : 0;
    for (; number < end; ++number) {
        Point pageOffset{};
        const int32_t index = kxMapRepeatingAreaRect(document, number, &pageOffset);
        // With a page-colour background each step starts from the visible area's bounds instead of
        // the template rectangle; the edges of `first` and `last` still trim it.
        if (visibleBounds) {
            rect = BoundsOf(document->visArea);
        } else {
            rect = TemplateRect(document, index);
            if (Has(flags, DocInfoFlags::boundedPageArea)) {
                OffsetRectangle(&rect, pageOffset.h, pageOffset.v);
            } else {
                // An unbounded page area reaches down to the end of the text, or to 8 units past
                // the visible bottom if that is lower. On the template page, text ending at 300
                // with a visible bottom of 500 gives a bottom of 508, so the space under short
                // text is erased too.
                kxUpdateTextBounds(document, 1);
                rect.bottom = document->textBounds.bottom;
                const int32_t visibleBottom = BoundsOf(document->visArea).bottom + 8;
                if (rect.bottom + pageOffset.v < visibleBottom) rect.bottom = visibleBottom - pageOffset.v;
            }
        }
        // Trimming comes after the rectangle is built, since each branch above sets top and bottom
        // afresh. A stretch that begins and ends in one rectangle gets both edges replaced, and is
        // skipped if that leaves it without height.
        if (first != nullptr && number == firstNumber) rect.top = first->v;
        if (number == lastNumber) rect.bottom = last->v;
        if (rect.top < rect.bottom) {
            const auto areaNumber = static_cast<int16_t>(number + 1);
            document->procs.pageAreaProc(document, areaNumber, &rect, scale, offset, PageAreaVerb::areaBegins,
                                         &context);
            document->procs.pageAreaProc(document, areaNumber, &rect, scale, offset, PageAreaVerb::erase, nullptr);
            handedOut = true;
        }
        if (number == lastNumber) break;
    }
    // The closing call is made only if some rectangle was begun, and passes the same context that
    // areaBegins received.
    if (handedOut) {
        document->procs.pageAreaProc(document, static_cast<int16_t>(number), &rect, nullptr, offset,
                                     PageAreaVerb::areaEnds, &context);
    }
}

void kxMoveVisibleArea(DocumentRef ref, const Point* base, const Point* scrollPosition) {
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* document) {
        const Point from = base != nullptr ? *base : Point{0, 0};
        const Point to = scrollPosition != nullptr ? *scrollPosition : document->scrollPosition;
        const Rectangle bounds = BoundsOf(document->visArea);
        // The shape is moved by the difference from where it stands, so a repeated call changes
        // nothing. With base 0, scroll 300, origin 50 and a current top of 200, it moves down 150
        // and its top lands on 350.
        const int32_t v = to.v - from.v + document->visOrigin.v - bounds.top;
        const int32_t h = to.h - from.h + document->visOrigin.h - bounds.left;
        if (v != 0 || h != 0) OffsetShape(document->visArea, h, v);
    });
}

DocumentRecord* kxUseRootDocument(DocumentRef* ref) {
    auto* document = static_cast<DocumentRecord*>(UseMemory(*ref));
    // A document that names itself as its shared-tables document also counts as the root. The next
    // ref is read before the current record is released, because the pointer must not be used
    // afterwards.
    while (document->sharedTablesDoc != nullptr && document->sharedTablesDoc != *ref) {
        const DocumentRef next = document->sharedTablesDoc;
        UnuseMemory(*ref);
        *ref = next;
        document = static_cast<DocumentRecord*>(UseMemory(next));
    }
    return document;
}

// `ref` is a local copy that kxUseRootDocument redirects to the root, so the release below matches
// the record actually in use. Documents with the same root draw from one counter and so do not
// hand out each other's ids.
int32_t kxNewUniqueID(DocumentRef ref) {
    DocumentRecord* const root = kxUseRootDocument(&ref);
    const int32_t id = ++root->uniqueIdCounter;
    UnuseMemory(ref);
    return id;
}

int32_t kxGetDocumentID(DocumentRef ref) {
    return WithRecord<DocumentRecord>(ref, [](DocumentRecord* document) { return document->memoryId; });
}

int32_t kxAreaRectAtPoint(DocumentRecord* document, const Point* point, int16_t* number, Point* pageOffset) {
    Point offset{};
    int16_t page = 0;
    if (PagesRepeat(document))
        page = static_cast<int16_t>(kxPageAtPoint(document->docRef, point, &offset, nullptr, nullptr, nullptr, 0));
    // The page lookup has to come first: it fills in the offset with which the point is then
    // tested against the template. The answer is 1-based with 0 for a miss, so 2 becomes index 1
    // and 0 becomes -1.
    const int32_t found = PointInShape(document->pageArea, point, &offset, nullptr, nullptr);
    if (pageOffset != nullptr) *pageOffset = offset;
    if (number != nullptr) *number = PagesRepeat(document) ? page : static_cast<int16_t>(found);
    return found - 1;
}

void kxErasePageAreaShape(DocumentRef ref, Shape shape, ScaleRecord* scale, Point* origin, const Rectangle* clip) {
    if (ShapeIsEmpty(shape)) return;
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* document) {
        Rectangle bounds = BoundsOf(shape);
        Rectangle meeting{};
        // Leaving here, before the device is prepared, keeps each prepare paired with its release
        // below.
        if (!SectRectangle(&bounds, clip != nullptr ? clip : &bounds, &meeting)) return;
        PageAreaProc areaProc = document->procs.pageAreaProc;
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, nullptr);
        LineDrawContext context{};
        areaProc(document, 1, &meeting, scale, origin, PageAreaVerb::areaBegins, &context);
        const int32_t count = CountAreaRects(shape);
        for (int32_t number = 1; number <= count; ++number) {
            Rectangle rect{};
            GetMemoryRecord(shape, number, &rect);
            Rectangle part{};
            // Skipped rectangles still use up their number, so the proc receives each rectangle's
            // own position in the shape, not a count of the erased ones.
            if (!SectRectangle(&rect, &meeting, &part)) continue;
            areaProc(document, static_cast<int16_t>(number), &part, scale, origin, PageAreaVerb::erase, nullptr);
        }
        areaProc(document, 1, &bounds, scale, origin, PageAreaVerb::areaEnds, &context);
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
    });
}

namespace {

// The text offset under a point of the document.
int32_t OffsetAtPoint(DocumentRecord* document, Point point) {
    SelectPoint hit{};
    document->procs.pointToOffsetProc(document, &point, PointHitFlags{}, &hit);
    return hit.offset;
}

// The ranges of the block's lines inside the shape, appended to `ranges`. The block is laid out.
void AppendBlockRanges(DocumentRecord* document, int32_t blockIndex, Shape shape, MemoryRef ranges) {
    // The block is copied and the array released before the lookup below, so no pointer into
    // textBlocks is held while layout may run. The bounds test then spares blocks away from the
    // shape that lookup.
    const TextBlock block = UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(blockIndex)];
    UnuseMemory(document->textBlocks);
    if (!SectShapeRect(shape, &block.bounds, nullptr, nullptr)) return;
    TextBlock* laidOut = kxFindTextBlock(document, block.startOffset, nullptr, true, false);
    // Copied again because the line records and start offset must be those the lookup answered,
    // and the hit tests below run with the array released.
    const TextBlock copy = *laidOut;
    UnuseMemory(document->textBlocks);
    if (copy.linePoints == nullptr) return;
    const int32_t count = GetMemorySize(copy.linePoints);
    // A record's text ends where the next one begins, so the last record only supplies an end
    // offset.
    for (int32_t i = 0; i + 1 < count; ++i) {
        LinePoint point{};
        LinePoint next{};
        GetMemoryRecord(copy.linePoints, i, &point);
        if (point.flags == terminatorFlags) break;
        GetMemoryRecord(copy.linePoints, i + 1, &next);
        Rectangle part{};
        if (ShapeMeetsRect(shape, &point.bounds, &part) == 0) continue;
        Span span{};
        // A side the shape does not cut takes its offset straight from the records: a block
        // starting at 1000 with record offsets 20 and 35 gives 1020 to 1035. A cut side is
        // hit-tested one unit inside the part's top or bottom, so that the point falls within this
        // line and not on its border with a neighbour.
        span.begin = part.left == point.bounds.left ? copy.startOffset + point.offset
                                                    : OffsetAtPoint(document, {part.top + 1, part.left});
        span.end = part.right == point.bounds.right ? copy.startOffset + next.offset
                                                    : OffsetAtPoint(document, {part.bottom - 1, part.right});
        AppendSpan(&span, ranges);
    }
}

}  // namespace

// Spans are handed to AppendSpan in block order and, within a block, in record order.
void kxTextRangesInShape(DocumentRef ref, Shape shape, MemoryRef ranges) {
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* document) {
        SetMemorySize(ranges, 0);
        kxFindTextBlock(document, 0, nullptr, true, false);
        UnuseMemory(document->textBlocks);
        const int32_t blocks = GetMemorySize(document->textBlocks);
        for (int32_t index = 0; index < blocks; ++index) AppendBlockRanges(document, index, shape, ranges);
    });
}

void LineBoundsFromPoint(const LinePoint* point, Rectangle* out) {
    *out = point->bounds;
    // The loop has no count of its own: `point` must lie in a record array that stays in use and
    // has a record with lineEnd at or after it.
    while (!Has(point->flags, LinePointFlags::lineEnd)) {
        ++point;
        UnionExtent(out, &point->bounds, out);
    }
}

extern "C" void kxAreaBounds(DocumentRef ref, Rectangle* page, Rectangle* visible) {
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* document) {
        if (page != nullptr) GetShapeBounds(document->pageArea, page);
        if (visible != nullptr) GetShapeBounds(document->visArea, visible);
    });
}

extern "C" void kxSetAreaBounds(DocumentRef ref, const Rectangle* page, const Rectangle* visible) {
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* document) {
        // Read before SetShapeRect replaces the shape, since the comparisons further down need the
        // former bounds.
        const Rectangle oldPage = BoundsOf(document->pageArea);
        if (page != nullptr) {
            if (*page != oldPage) document->device.changeFlags |= DeviceChangeFlags::pageArea;
            SetShapeRect(document->pageArea, page);
        }
        if (visible != nullptr) {
            if (*visible != BoundsOf(document->visArea)) document->device.changeFlags |= DeviceChangeFlags::visibleArea;
            SetShapeRect(document->visArea, visible);
            // Keeps the origin in step with the new area; kxMoveVisibleArea measures from it and
            // would otherwise shift the area back towards its former place.
            document->visOrigin = visible->TopLeft();
        }
        kxUpdateDocBounds(document);
        if (!Has(document->attributes, DocumentAttribute::inputInactive)) {
            document->attributes |= DocumentAttribute::selectPointsStale;
        }
        const Rectangle newPage = BoundsOf(document->pageArea);
        // A change to the visible area alone leaves the text laid out as it is; only different
        // page bounds invalidate it, and then over its whole length.
        if (newPage != oldPage) kxInvalidateText(document->docRef, 0, document->textLength);
        ++document->changeCount;
        // Floating embeds are realigned only when the left or right edge moves; a page that just
        // grows taller does not need it.
        if (newPage.left != oldPage.left || newPage.right != oldPage.right) kxAlignFloatingEmbeds(document);
    });
}

}  // namespace kx
