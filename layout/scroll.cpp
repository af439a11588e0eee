/*
 * Turns scroll verbs, distances, scroll bar values and text offsets into a new scroll position,
 * then shifts the window's pixels and redraws what the shift exposed. A distance is subtracted
 * from the position, so positive ones lead towards the start. Requests are aligned and pinned in
 * PinnedScrollTarget, stored by StoreScrollPosition and shown by kxMoveViewContents. That last
 * step measures the shift from prevScrollPosition to scrollPosition, so callers must set
 * prevScrollPosition to what the window shows before they store a new position. Entry points that
 * change the position leave nested text through kxSaveNestingPath and restore the path before they
 * return.
 */
#include "layout/scroll.h"

#include <algorithm>
#include <span>

#include <windows.h>

#include "document/nested/nested_text.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/hit_test.h"
#include "layout/page_areas.h"
#include "layout/walks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/shape.h"
#include "platform/windows/offscreen.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

constexpr int32_t defaultLineStep = 16;

bool HostMovesDrawing(const DocumentRecord* document) {
    return Has(document->attributes, DocumentAttribute::hostMovesDrawing);
}

// The visible bounds in document units.
Rectangle VisibleBounds(DocumentRecord* document) {
    Rectangle visible{};
    GetShapeBounds(document->visArea, &visible);
    // In a scaled view the area is already in document units. Otherwise a nonzero factor means it
    // is in scaled units, and scaling by the negated factor takes that back.
    if (!Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0) {
        const ScaleRecord undo{document->device.scale.origin, -document->device.scale.factor};
        ScaleRectangle(&undo, nullptr, &visible);
    }
    return visible;
}

int32_t ScaledDistance(const DocumentRecord* document, int32_t distance) {
    // A factor of 0 stands for no scaling.
    if (document->device.scale.factor == 0) return distance;
    ScaleLong(document->device.scale.factor, 0, &distance);
    return distance;
}

// Answers the step for the positive form of the verb; VerbStep flips the sign for the negative
// form. Positive verbs 1 to 3 lead towards the start.
int32_t MagnitudeStep(DocumentRecord* document, ScrollVerb verb, bool vertical) {
    const int16_t raw = static_cast<int16_t>(verb);
    const bool towardStart = raw > 0;
    const Rectangle visible = VisibleBounds(document);
    switch (raw < 0 ? -raw : raw) {
        case 1:
            // Without a set unit a step is an eighth of the visible width, but at least 1 so that
            // a very narrow view still moves.
            if (!vertical) return document->scrollUnitH != 0 ? document->scrollUnitH : std::max(visible.Width() / 8, 1);
            if (document->scrollUnitV != 0) return document->scrollUnitV;
            return towardStart ? kxLineStepUp(document) : kxLineStepDown(document, defaultLineStep);
        case 2: {
            if (!vertical) return visible.Width();
            Rectangle view{};
            GetShapeBounds(document->visArea, &view);
            // A page step is shortened so that the line at the edge stays in view. With a view 400
            // high and a line showing its upper 12 of 20 units at the bottom, the step is 388 and
            // that line comes to stand whole at the top.
            const int32_t edge = kxEdgeLineDistance(document, &view, !towardStart, true);
            return visible.Height() - edge;
        }
        // A distance equal to the position leads exactly to 0.
        case 3: return vertical ? document->scrollPosition.v : document->scrollPosition.h;
        // The full maximum is more than is needed from most positions and relies on the later
        // pinning: from 300 with a maximum of 1000, a distance of -1000 aims at 1300 and ends at
        // 1000.
        case 4: {
            Point maximum{};
            kxMaxScrollPositions(document, &maximum);
            // Negated again for verb 4 below, so that 4 reaches the far end and -4 the start.
            return -(vertical ? maximum.v : maximum.h);
        }
        default: return 0;
    }
}

int32_t VerbStep(DocumentRecord* document, ScrollVerb verb, bool vertical) {
    const int32_t step = MagnitudeStep(document, verb, vertical);
    return static_cast<int16_t>(verb) < 0 ? -step : step;
}

// An axis whose target lies at or beyond its maximum moves there without rounding.
bool ReachesMaximum(int32_t position, int32_t distance, int32_t maximum) {
    return position - distance >= maximum;
}

}  // namespace

// Finds the power of two by which positions are divided to fit a scroll bar value. An extent of
// three times the limit is halved twice, which gives 4; an extent within the limit, or a negative
// one, gives 1.
int32_t ScrollDivisor(int32_t extent) {
    int32_t divisor = 1;
    while (extent > scrollValueLimit) {
        extent /= 2;
        divisor *= 2;
    }
    return divisor;
}

// Rounds the size of a distance up to the next step of the mask and keeps its sign, so a small
// request still moves. With mask 0xFFFFFFF8, 13 becomes 13 + 7 = 20, masked to 16; -13 becomes
// -16, and 16 stays 16.
int32_t AlignScrollDistance(int32_t distance, uint32_t mask) {
    if (mask == 0xFFFFFFFF) return distance;
    const bool negative = distance < 0;
    // Negating as unsigned keeps the most negative distance from overflowing.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(distance) : static_cast<uint32_t>(distance);
    if ((magnitude & ~mask) != 0) magnitude += ~mask;
    magnitude &= mask;
    const auto aligned = static_cast<int32_t>(magnitude);
    return negative ? -aligned : aligned;
}

int32_t ScrollValueToPosition(int32_t value, int32_t divisor) {
    // The remainder lost when the value was divided does not come back, which is why callers treat
    // the maximum separately.
    return divisor < 2 ? value : value * divisor;
}

int16_t AlignMaskToCount(uint32_t mask) {
    int16_t count = 1;
    // Counts the zero bits at the low end, plus one: 0xFFFFFFF8 gives 4 and a full mask gives 1,
    // the reverse of kxSetScrollAlignment. The bound of 33 ends the loop for a mask of 0.
    while (count < 33 && (mask & 1u) == 0) {
        mask >>= 1;
        ++count;
    }
    return count;
}

void kxScrollBounds(DocumentRecord* document, Rectangle* out) {
    const DocInfoFlags flags = document->docInfo.flags;
    // Both flags are needed for the page area to set the extent; with one of them missing the text
    // bounds do.
    if (!HasAll(flags, DocInfoFlags::scrollExtentIsPageArea | DocInfoFlags::boundedPageArea)) {
        *out = document->textBounds;
        return;
    }
    GetShapeBounds(document->pageArea, out);
    if (Has(flags, DocInfoFlags::pagesRepeatDown)) {
        const Point end{document->textBounds.bottom + document->scrollAppendV, document->textBounds.right};
        int32_t pitch = 0;
        const int32_t pages = kxPageAtPoint(document->selfRef, &end, nullptr, nullptr, &pitch, nullptr, 0) + 1;
        // The pitch counts the gap after each page, and the last page has none to show. From top
        // 0, three pages with a pitch of 820 and a gap of 20 end at 2440.
        out->bottom = out->top + pages * pitch - document->docInfo.pageGapV;
    }
}

void kxMaxScrollPositions(DocumentRecord* document, Point* out) {
    Rectangle extent{};
    kxScrollBounds(document, &extent);
    const Rectangle visible = VisibleBounds(document);
    // The appended room lets the view go past the end of the text. Text that fits the view gives a
    // negative difference, which becomes 0.
    const int32_t v = std::max(extent.bottom - visible.bottom + document->scrollAppendV, 0);
    const int32_t h = std::max(extent.right - visible.right + document->scrollAppendH, 0);
    // The maximum is rounded down to the alignment, whereas distances are rounded up: 595 with
    // mask 0xFFFFFFF8 gives 592.
    out->v = static_cast<int32_t>(static_cast<uint32_t>(v) & document->scrollAlignMaskV);
    out->h = static_cast<int32_t>(static_cast<uint32_t>(h) & document->scrollAlignMaskH);
}

void kxComputeScrollValues(DocumentRecord* document, ScrollValues* out) {
    Rectangle extent{};
    kxScrollBounds(document, &extent);
    // The divisor comes from the whole extent and not from the maximum position, so it does not
    // depend on the size of the view.
    out->divisorV = ScrollDivisor(extent.bottom);
    out->divisorH = ScrollDivisor(extent.right);
    kxMaxScrollPositions(document, &out->maximumPosition);
    out->maximumV = out->maximumPosition.v / out->divisorV;
    out->maximumH = out->maximumPosition.h / out->divisorH;
}

int32_t kxHorizontalScrollStep(DocumentRecord* document, ScrollVerb verb) {
    return VerbStep(document, verb, false);
}

int32_t kxVerticalScrollStep(DocumentRecord* document, ScrollVerb verb) {
    return VerbStep(document, verb, true);
}

// Finds the smallest distance from the view's top or bottom edge to a line boundary, or 0 when no
// line qualifies. Without `half` it is the part of a line hidden beyond the edge: for a line from
// 90 to 110 and a top edge at 100 it is 10, the step that shows the line whole. With `half` it is
// the part on the visible side, and lines showing half their height or less are passed over.
// Blocks are laid out on the way, from the first one down to the edge.
int32_t kxEdgeLineDistance(DocumentRecord* document, const Rectangle* view, bool atBottom, bool half) {
    Rectangle moved = *view;
    // Lines are kept in document coordinates, so the view is moved there by the draw origin.
    OffsetRectangle(&moved, 0, document->drawOrigin.v);
    const int32_t eighth = moved.Height() / 8;
    const int32_t edge = atBottom ? moved.bottom : moved.top;
    // The band is slightly wider than the edge itself, so that a block which merely touches it
    // takes part. A block ending exactly at the top edge holds the next line up, and one starting
    // exactly at the bottom edge the next line down.
    const int32_t bandTop = atBottom ? edge - 2 : edge - 1;
    const int32_t bandBottom = atBottom ? edge + 1 : edge + 2;

    int32_t best = 0;
    bool firstSeen = false;
    int32_t topLimit = edge - eighth;
    const int32_t count = GetMemorySize(document->textBlocks);
    for (int32_t at = 0; at < count; ++at) {
        TextBlock* const block = &UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(at)];
        // Layout comes before the bounds are read, since it can change them.
        kxFormatBlock(document, block, nullptr, 0);
        const bool inBand = block->bounds.bottom > bandTop && block->bounds.top < bandBottom;
        // Blocks run downwards, so the first one below the band ends the search. The block table
        // is taken into use anew on each round and must be given back on this exit too.
        if (block->bounds.top >= bandBottom) {
            UnuseMemory(document->textBlocks);
            break;
        }
        if (inBand) {
            // At the top edge the limit is moved to the start of the first block found, so that
            // its lines are not dropped for starting more than an eighth of the view above the
            // edge.
            if (!firstSeen && !atBottom) topLimit = block->bounds.top - 2;
            firstSeen = true;
            const std::span<const LinePoint> points = UseRecords<LinePoint>(block->linePoints);
            for (const LinePoint& point : points) {
                if (point.flags == terminatorFlags) break;
                const Rectangle& r = point.bounds;
                if (r.top < topLimit) continue;
                if (!atBottom && r.bottom > edge + eighth) continue;
                int32_t distance = 0;
                if (!atBottom) {
                    distance = half ? r.bottom - edge : edge - r.top;
                    if (half ? distance <= r.Height() / 2 : distance <= 0) continue;
                } else {
                    distance = half ? edge - r.top : r.bottom - edge;
                    if (half ? distance <= r.Height() / 2 : distance <= 0) continue;
                }
                // 0 can mark "none yet" because the distances that get here are positive.
                if (best == 0 || distance < best) best = distance;
            }
            UnuseMemory(block->linePoints);
        }
        UnuseMemory(document->textBlocks);
    }
    return best;
}

int32_t kxLineStepUp(DocumentRecord* document) {
    Rectangle view{};
    GetShapeBounds(document->visArea, &view);
    const int32_t distance = kxEdgeLineDistance(document, &view, false, false);
    // Without a cut line the fixed step is used, so that a request to go up still moves.
    return distance != 0 ? distance : defaultLineStep;
}

int32_t kxLineStepDown(DocumentRecord* document, int32_t fallback) {
    Rectangle view{};
    GetShapeBounds(document->visArea, &view);
    const int32_t distance = kxEdgeLineDistance(document, &view, true, false);
    // The caller chooses what happens without a cut line: the scroll verbs pass the default step,
    // and StepToLineEdge passes 0 to stay in place.
    return distance != 0 ? distance : fallback;
}

namespace {

// The position the distances lead to: each aligned unless exact, then pinned to 0 and the maximum; the
// distances that remain are written back.
Point PinnedScrollTarget(DocumentRecord* document, int32_t* horizontal, int32_t* vertical, bool exactH, bool exactV) {
    int32_t h = horizontal != nullptr ? *horizontal : 0;
    int32_t v = vertical != nullptr ? *vertical : 0;
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);
    // Alignment comes before pinning, so rounding up cannot carry the position past either end.
    if (!exactH) h = AlignScrollDistance(h, document->scrollAlignMaskH);
    if (!exactV) v = AlignScrollDistance(v, document->scrollAlignMaskV);
    const Point present = document->scrollPosition;
    const Point next{std::clamp(present.v - v, 0, std::max(maximum.v, 0)),
                     std::clamp(present.h - h, 0, std::max(maximum.h, 0))};
    // The caller gets the distance that is really travelled. From position 100 a request of 130,
    // with no alignment, is pinned to 0 and comes back as 100.
    if (horizontal != nullptr) *horizontal = present.h - next.h;
    if (vertical != nullptr) *vertical = present.v - next.v;
    return next;
}

// Stores a new position: select points go stale and the draw origin follows unless the host shifts it.
void StoreScrollPosition(DocumentRecord* document, Point position) {
    document->attributes |= DocumentAttribute::selectPointsStale;
    document->scrollPosition = position;
    if (!HostMovesDrawing(document)) document->drawOrigin = position;
}

}  // namespace

// The distances are both input and output: on return they hold what was really moved, 0 when the
// position was already at its limit. The caller must have set prevScrollPosition, as the drawing
// step measures from it.
void kxScrollBy(DocumentRecord* document, int32_t* horizontal, int32_t* vertical, bool exactH, bool exactV, bool notify,
                DrawMode mode, bool drawCaret) {
    int32_t h = horizontal != nullptr ? *horizontal : 0;
    int32_t v = vertical != nullptr ? *vertical : 0;
    const Point next = PinnedScrollTarget(document, &h, &v, exactH, exactV);
    if (horizontal != nullptr) *horizontal = h;
    if (vertical != nullptr) *vertical = v;
    // A scroll pinned to nothing ends here, before the caret is touched or the host notified.
    if (h == 0 && v == 0) return;
    // The caret goes first, while the draw origin still matches the place where it was drawn.
    kxHideCaretForScroll(document);
    StoreScrollPosition(document, next);
    kxMoveViewContents(document, notify, mode, drawCaret);
}

namespace {

constexpr DocumentAttribute hiliteAlternates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

bool CaretTakesPart(const DocumentRecord* document) {
    return document->rangeCount == 0 && !Has(document->attributes, hiliteAlternates);
}

DrawMode TakeUpdateAsNotified(DrawMode mode) {
    return mode == DrawMode::update ? DrawMode::notifiedKeepCaret : mode;
}

void CallCaret(DocumentRecord* document, CaretVerb verb) {
    SelectPoint* const points = static_cast<SelectPoint*>(UseMemory(document->selectPoints));
    document->procs.caretProc(document, points, verb);
    UnuseMemory(document->selectPoints);
}

Point VisibleTopLeft(DocumentRecord* document) {
    Rectangle visible{};
    GetShapeBounds(document->visArea, &visible);
    return visible.TopLeft();
}

// Moves the pixels on one axis and adds what the move exposed to `exposed`.
void MoveAxisPixels(DocumentRecord* document, const Rectangle* pixels, int32_t h, int32_t v, bool notify, DrawMode mode,
                    Rectangle* exposed) {
    if (h == 0 && v == 0) return;
    // The host hears of the move before it happens and again afterwards with distances of 0. Both
    // calls are made in mode `none` too, where no pixels move.
    if (notify) document->procs.scrollNotifyProc(document, h, v, mode);
    if (mode != DrawMode::none) {
        Rectangle strip{};
        // The region stays in the device record during the redraw; kxMoveViewContents deletes it
        // at the end.
        document->device.extraClipRegion = kxScrollDeviceRect(document, pixels, h, v, &strip);
        // The strip comes back in window pixels, while the redraw works in document units.
        if (Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0) {
            const ScaleRecord undo{document->device.scale.origin, -document->device.scale.factor};
            ScaleRectangle(&undo, nullptr, &strip);
        }
        if (!EmptyRectangle(&strip)) {
            // The result is one rectangle around all strips. After a move on both axes, a strip
            // across the top and one down the left side together span the whole view, and all of
            // it is redrawn.
            if (EmptyRectangle(exposed)) {
                *exposed = strip;
            } else {
                UnionRectangle(exposed, &strip, exposed);
            }
        }
    }
    if (notify) document->procs.scrollNotifyProc(document, 0, 0, mode);
}

void RedrawExposed(DocumentRecord* document, Shape exposed, DrawMode mode, bool drawCaret, bool erase) {
    MemoryRef nesting = kxSaveNestingPath(document, true);
    if (erase) kxErasePageArea(document->selfRef, exposed);
    kxClipToShapes(document, ClipMode::boundsOnly, nullptr);
    document->procs.scrollRedrawNotifyProc(document, exposed, &document->scrollPosition, NotifyPhase::before);
    // Offscreen drawing is given this flag in place of the erase that kxMoveViewContents leaves
    // out for that mode.
    if (mode == DrawMode::offscreen) document->attributes2 |= DocumentAttribute2::eraseToAreaEnd;
    kxUpdateText(document, &document->device, 0, document->textLength, nullptr, exposed, nullptr, mode,
                 drawCaret ? 1 : 0);
    kxDrawPageAreas(document, nullptr, nullptr, exposed, mode);
    // If the drawing raises, this line is skipped; kxRedrawAfterHostScroll therefore clears the
    // flag again on failure.
    Clear(document->attributes2, DocumentAttribute2::eraseToAreaEnd);
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
}

// The window rectangle whose pixels a scroll moves: the visible bounds (scaled in a scaled view), inset on
// all sides by the scroll inset.
Rectangle ScrolledPixels(DocumentRecord* document) {
    Rectangle pixels{};
    GetShapeBounds(document->visArea, &pixels);
    if (Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0)
        ScaleRectangle(&document->device.scale, nullptr, &pixels);
    InsetRectangle(&pixels, document->docInfo.scrollInset, document->docInfo.scrollInset);
    return pixels;
}

void EndExposedRedraw(DocumentRecord* document, Shape exposed) {
    kxClipToShapes(document, ClipMode::boundsOnly, nullptr);
    // Completes the pair begun by the `before` call in RedrawExposed. The shape is disposed of
    // here, so callers must not use it afterwards.
    document->procs.scrollRedrawNotifyProc(document, exposed, &document->scrollPosition, NotifyPhase::after);
    kxDisposeShape(exposed);
}

}  // namespace

// Shows a position that is already stored. Repeated stores before one call are drawn as a single
// move, because the shift is taken from prevScrollPosition; kxSetScrollValues relies on this.
void kxMoveViewContents(DocumentRecord* document, bool notify, DrawMode mode, bool drawCaret) {
    mode = TakeUpdateAsNotified(mode);
    DeviceRecord* const device = &document->device;
    device->changeFlags |= DeviceChangeFlags::viewMoved;
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, device, nullptr);
    kxClipToShapes(document, ClipMode::boundsOnly, nullptr);

    // The two positions are scaled first and then subtracted. Scaling the difference instead would
    // let rounding errors add up: at half size, a series of one-unit scrolls could each round to
    // nothing while the text should have moved.
    const int32_t v =
        ScaledDistance(document, document->prevScrollPosition.v) - ScaledDistance(document, document->scrollPosition.v);
    const int32_t h =
        ScaledDistance(document, document->prevScrollPosition.h) - ScaledDistance(document, document->scrollPosition.h);
    if (v != 0 || h != 0) {
        const Rectangle pixels = ScrolledPixels(document);
        Rectangle exposed{};
        // The axes are moved one after the other, so each notification carries a distance on one
        // axis only.
        MoveAxisPixels(document, &pixels, 0, v, notify, mode, &exposed);
        MoveAxisPixels(document, &pixels, h, 0, notify, mode, &exposed);
        if (mode != DrawMode::none && !EmptyRectangle(&exposed)) {
            Shape shape = kxRectToShape(document->globals->memGlobals, &exposed);
            RedrawExposed(document, shape, mode, drawCaret, mode != DrawMode::offscreen);
            EndExposedRedraw(document, shape);
        }
    }

    device->changeFlags |= DeviceChangeFlags::viewMoved;
    if (mode != DrawMode::none && document->rangeCount == 0) kxPlaceCaretAfterScroll(document);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    // The region is deleted once the device has been released, and the field is cleared so that a
    // later scroll does not delete it again.
    if (device->extraClipRegion != nullptr) DeleteObject(device->extraClipRegion);
    device->extraClipRegion = nullptr;
}

void kxHideCaretForScroll(DocumentRecord* document) {
    if (!CaretTakesPart(document)) return;
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, nullptr);
    if (Has(document->docInfo.flags, DocInfoFlags::caretKeepsWindowPlace)) {
        // A horizontal place of 0 is taken as "not recorded", the state left wherever caretPoint
        // is cleared, so the caret routine is asked to record it first.
        if (document->caretPoint.h == 0) CallCaret(document, CaretVerb::recordPosition);
        const Point topLeft = VisibleTopLeft(document);
        // The caret's place is kept relative to the view's corner. kxPlaceCaretAfterScroll adds
        // the corner back to find the text that has come to lie there.
        document->caretLinePoint = {document->caretPoint.v - topLeft.v, document->caretPoint.h - topLeft.h};
    }
    if (Has(document->attributes, DocumentAttribute::caretShown)) CallCaret(document, CaretVerb::hide);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
}

void kxPlaceCaretAfterScroll(DocumentRecord* document) {
    if (!CaretTakesPart(document)) return;
    if (Has(document->docInfo.flags, DocInfoFlags::caretKeepsWindowPlace)) {
        Rectangle visible{};
        GetShapeBounds(document->visArea, &visible);
        // Each pass puts the insertion point at the text under the kept place and checks that its
        // caret fits the view vertically. A correction can land on a line of another height whose
        // caret sticks out in turn, hence the repeat; three passes bound it.
        for (int pass = 0; pass < 3; ++pass) {
            // The kept place is turned into document coordinates: the view's corner, plus the
            // offset within the view, plus the draw origin.
            Point point{visible.top + document->caretLinePoint.v + document->drawOrigin.v,
                        visible.left + document->caretLinePoint.h + document->drawOrigin.h};
            SelectPoint* const points = static_cast<SelectPoint*>(UseMemory(document->selectPoints));
            document->procs.pointToOffsetProc(document, &point, PointHitFlags{}, &points[0]);
            // Both ends of the selection get the same point, so it stays an insertion point.
            points[1] = points[0];
            document->insertionOffset = points[0].offset;
            UnuseMemory(document->selectPoints);
            document->caretPoint = {document->caretLinePoint.v + visible.top,
                                    document->caretLinePoint.h + visible.left};
            Rectangle caret{};
            kxCaretRectangle(document->selfRef, currentPosition, &caret);
            caret.top -= 2;
            caret.bottom += 2;
            if (caret.top < visible.top) {
                // With the view's top at 0 and the widened caret starting at -5, the place moves
                // down by 6, one unit past the edge.
                document->caretLinePoint.v += visible.top - caret.top + 1;
            } else if (caret.bottom > visible.bottom) {
                document->caretLinePoint.v -= caret.bottom - visible.bottom - 1;
            } else {
                break;
            }
        }
    }
    // Reached with and without a kept window place, so the caret is refreshed in both cases.
    CallCaret(document, CaretVerb::refresh);
}

void kxDefaultDocumentAutoScrollProc(DocumentRecord* document, ScrollVerb horizontal, ScrollVerb vertical, Point* mouse,
                                     DrawMode mode) {
    kxScroll(document->docRef, horizontal, vertical, mode);
    if (HostMovesDrawing(document) && mouse != nullptr) {
        // Keeps the mouse point over the same text when the host shifts the drawing. kxScroll has
        // just set the previous position, so a scroll from 100 to 116 moves the point by 16, and
        // one that was pinned to nothing leaves it alone.
        mouse->v += document->scrollPosition.v - document->prevScrollPosition.v;
        mouse->h += document->scrollPosition.h - document->prevScrollPosition.h;
    }
}

namespace {

// Moves by the two distances as the exported scrolls do: from a fresh previous position, outside every nested
// text, the caret drawn again only with a range selected.
void ScrollByDistances(DocumentRef docRef, int32_t h, int32_t v, bool fromVerbs, ScrollVerb verbH, ScrollVerb verbV,
                       DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    const bool rangeSelected = document->rangeCount != 0;
    MemoryRef nesting = kxSaveNestingPath(document, true);
    document->prevScrollPosition = document->scrollPosition;
    if (fromVerbs) {
        // Verb steps are measured after nested text has been left, so they refer to the outer
        // document's lines and bounds.
        h = kxHorizontalScrollStep(document, verbH);
        v = kxVerticalScrollStep(document, verbV);
    }
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);
    // A target at or beyond the maximum skips alignment on its axis and is left to the pinning.
    const bool exactH = ReachesMaximum(document->scrollPosition.h, h, maximum.h);
    const bool exactV = ReachesMaximum(document->scrollPosition.v, v, maximum.v);
    kxScrollBy(document, &h, &v, exactH, exactV, true, TakeUpdateAsNotified(mode), rangeSelected);
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
    UnuseMemory(docRef);
}

}  // namespace

extern "C" void kxScroll(DocumentRef document, ScrollVerb horizontal, ScrollVerb vertical, DrawMode mode) {
    ScrollByDistances(document, 0, 0, true, horizontal, vertical, mode);
}

extern "C" void kxScrollPixels(DocumentRef document, int32_t horizontal, int32_t vertical, DrawMode mode) {
    // Positive distances lead towards the start: a vertical 30 at position 100 aims at 70. The
    // verbs passed here are not looked at.
    ScrollByDistances(document, horizontal, vertical, false, ScrollVerb::none, ScrollVerb::none, mode);
}

void kxSetScrollAlignment(DocumentRef docRef, int16_t countH, int16_t countV) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    // A count of n makes positions multiples of 2 to the power n - 1: 4 shifts by 3 and gives
    // steps of 8. Counts of 1 and below leave the present mask as it is. The shift stops at 31
    // because shifting a 32-bit value by 32 is undefined.
    if (countH > 1) document->scrollAlignMaskH = 0xFFFFFFFFu << std::min<int16_t>(countH - 1, 31);
    if (countV > 1) document->scrollAlignMaskV = 0xFFFFFFFFu << std::min<int16_t>(countV - 1, 31);
    UnuseMemory(docRef);
}

void kxGetScrollAlignment(DocumentRef docRef, int16_t* countH, int16_t* countV) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    if (countH != nullptr) *countH = AlignMaskToCount(document->scrollAlignMaskH);
    if (countV != nullptr) *countV = AlignMaskToCount(document->scrollAlignMaskV);
    UnuseMemory(docRef);
}

void kxSetScrollParams(DocumentRef docRef, int16_t unitH, int16_t unitV, int16_t appendH, int16_t appendV) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    // A unit of 0 makes the line verbs work out their own step from the view or its lines. The
    // append values add room beyond the end of the text in kxMaxScrollPositions.
    document->scrollUnitH = unitH;
    document->scrollUnitV = unitV;
    document->scrollAppendH = appendH;
    document->scrollAppendV = appendV;
    UnuseMemory(docRef);
}

void kxGetScrollParams(DocumentRef docRef, int16_t* unitH, int16_t* unitV, int16_t* appendH, int16_t* appendV) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    if (unitH != nullptr) *unitH = document->scrollUnitH;
    if (unitV != nullptr) *unitV = document->scrollUnitV;
    if (appendH != nullptr) *appendH = document->scrollAppendH;
    if (appendV != nullptr) *appendV = document->scrollAppendV;
    UnuseMemory(docRef);
}

Bool16 kxGetScrollValues(DocumentRef docRef, int16_t* valueH, int16_t* valueV, int16_t* maximumH, int16_t* maximumV) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    ScrollValues values{};
    kxComputeScrollValues(document, &values);
    const Point position = document->scrollPosition;
    const int32_t computed[4] = {
        position.h == values.maximumPosition.h ? values.maximumH : position.h / values.divisorH,
        position.v == values.maximumPosition.v ? values.maximumV : position.v / values.divisorV,
        values.maximumH,
        values.maximumV,
    };
    int16_t* const outputs[4] = {valueH, valueV, maximumH, maximumV};
    bool changed = false;
    for (int at = 0; at < 4; ++at) {
        // Values are compared with those handed out last time. One that is not asked for is
        // neither compared nor stored, so its change is reported by the first call that does ask.
        if (outputs[at] == nullptr) continue;
        const auto value = static_cast<int16_t>(computed[at]);
        changed = changed || document->scrollBarValues[at] != value;
        document->scrollBarValues[at] = value;
        *outputs[at] = value;
    }
    UnuseMemory(docRef);
    return changed ? 1 : 0;
}

void kxGetScrollPosition(DocumentRef docRef, Point* out) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    *out = document->scrollPosition;
    UnuseMemory(docRef);
}

void kxGetScrollChange(DocumentRef docRef, int32_t* horizontal, int32_t* vertical) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    // The sign is that of a scroll distance: going from 100 to 116 answers -16.
    if (horizontal != nullptr) *horizontal = document->prevScrollPosition.h - document->scrollPosition.h;
    if (vertical != nullptr) *vertical = document->prevScrollPosition.v - document->scrollPosition.v;
    UnuseMemory(docRef);
}

namespace {

bool ScrollValueAtMaximum(int32_t value, int32_t maximumValue) {
    return value >= maximumValue;
}

// One line further on from a vertical move of `moved`: down to the line cut at the bottom edge after a move
// towards the end, up to the one cut at the top edge otherwise.
void StepToLineEdge(DocumentRecord* document, int32_t moved, bool notify, DrawMode mode, bool drawCaret) {
    // Downwards the fallback is 0, so a view whose bottom edge cuts no line stays where it is.
    int32_t step = moved < 0 ? -kxLineStepDown(document, 0) : kxLineStepUp(document);
    int32_t none = 0;
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);
    const bool exact = ReachesMaximum(document->scrollPosition.v, step, maximum.v);
    kxScrollBy(document, &none, &step, false, exact, notify, mode, drawCaret);
}

// Formats one block for kxScrollValueToPosition, reporting progress from the first block that needed layout
// while others were left; answers the block's bounds.
Rectangle FormatBlockForValue(DocumentRecord* document, int32_t at, int32_t count, bool* reporting) {
    TextBlock* const block = &UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(at)];
    // Reporting starts when a block needs work and at least one more follows it, so work on the
    // last block alone shows no progress. Once started, it goes on for the blocks that follow.
    if (!*reporting && count - at > 1 && Has(block->flags, TextBlockFlags::needsLayout | TextBlockFlags::moved))
        *reporting = true;
    if (*reporting) document->procs.progressProc(document, ProgressKind::layout, at + 1, count);
    kxFormatBlock(document, block, nullptr, 0);
    // The bounds are copied out because the block may not be used once the table is given back.
    const Rectangle bounds = block->bounds;
    UnuseMemory(document->textBlocks);
    return bounds;
}

}  // namespace

int32_t kxRecomputeScrollValue(DocumentRecord* document, int32_t* value, Fixed ratio, int32_t* maximumValue,
                               int32_t* divisor, int32_t* maximumPosition) {
    ScrollValues values{};
    kxComputeScrollValues(document, &values);
    // The value is rescaled only when layout changed the maximum, so an unchanged maximum adds no
    // rounding. A value of 50 out of 200 has the ratio 0x4000; when the maximum grows to 300 it
    // becomes 75. The product is taken in 64 bits, and 0x8000 rounds it to the nearest value.
    if (values.maximumV != *maximumValue) {
        const int64_t scaled = static_cast<int64_t>(values.maximumV) * ratio;
        *value = static_cast<int32_t>((scaled + 0x8000) >> 16);
    }
    *maximumValue = values.maximumV;
    *divisor = values.divisorV;
    *maximumPosition = values.maximumPosition.v;
    return ScrollValueToPosition(*value, *divisor);
}

// Answers a scroll bar value, not a position: the caller still multiplies it by the divisor. Text
// is laid out only as far as the place the value points to, and the maximum, divisor and maximum
// position are brought up to date for the caller.
int32_t kxScrollValueToPosition(DocumentRecord* document, int32_t value, int32_t* maximumValue, int32_t* divisor,
                                int32_t* maximumPosition) {
    // The start needs no layout, and the three outputs stay as the caller set them.
    if (value == 0) return 0;
    // The ratio is fixed before any layout, so the scroll bar's relative place holds while the
    // extent changes. A maximum of 0 gives 0 instead of a division by zero.
    const Fixed ratio = *maximumValue == 0 ? 0 : FixedRatio(value, *maximumValue);
    const Rectangle visible = VisibleBounds(document);
    const int32_t count = GetMemorySize(document->textBlocks);
    bool reporting = false;
    for (int32_t at = 0; at < count; ++at) {
        Rectangle bounds = FormatBlockForValue(document, at, count, &reporting);
        // Each block laid out can change the extent, so the target is worked out again before
        // asking whether this block would be in view.
        const int32_t target = kxRecomputeScrollValue(document, &value, ratio, maximumValue, divisor, maximumPosition);
        OffsetRectangle(&bounds, 0, -target);
        if (!SectRectangle(&bounds, &visible, nullptr)) continue;
        // A block that ends above the bottom of the view leaves room below it, so the following
        // block is laid out as well.
        if (at + 1 < count && bounds.bottom < visible.bottom) FormatBlockForValue(document, at + 1, count, &reporting);
        break;
    }
    kxRecomputeScrollValue(document, &value, ratio, maximumValue, divisor, maximumPosition);
    if (reporting) document->procs.progressProc(document, ProgressKind::layout, count, count);
    return value;
}

extern "C" void kxSetScrollValues(DocumentRef docRef, int16_t horizontal, int16_t vertical, Bool16 alignToLines,
                                  DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    const bool rangeSelected = document->rangeCount != 0;
    document->prevScrollPosition = document->scrollPosition;
    MemoryRef nesting = kxSaveNestingPath(document, true);

    ScrollValues values{};
    kxComputeScrollValues(document, &values);
    const int32_t valueV =
        kxScrollValueToPosition(document, vertical, &values.maximumV, &values.divisorV, &values.maximumPosition.v);
    // Laying the text out may have widened the extent as well.
    kxComputeScrollValues(document, &values);
    const bool atMaximumH = ScrollValueAtMaximum(horizontal, values.maximumH);
    const bool atMaximumV = ScrollValueAtMaximum(valueV, values.maximumV);
    // At the maximum the exact position is used, since multiplying back can fall short: with a
    // maximum position of 70001 and divisor 4 the value is 17500, which leads to 70000.
    const Point target{atMaximumV ? values.maximumPosition.v : ScrollValueToPosition(valueV, values.divisorV),
                       atMaximumH ? values.maximumPosition.h : ScrollValueToPosition(horizontal, values.divisorH)};
    int32_t h = document->scrollPosition.h - target.h;
    int32_t v = document->scrollPosition.v - target.v;
    // Nothing is drawn or notified yet. This move and the step to a line edge both only store, and
    // prevScrollPosition keeps the starting place, so the call below shows them as one move.
    kxScrollBy(document, &h, &v, atMaximumH, atMaximumV, false, DrawMode::none, rangeSelected);
    if (alignToLines != 0 && v != 0 && !atMaximumV) StepToLineEdge(document, v, false, DrawMode::none, rangeSelected);

    const bool moved = document->scrollPosition != document->prevScrollPosition;
    if (moved && mode != DrawMode::none) kxMoveViewContents(document, true, TakeUpdateAsNotified(mode), rangeSelected);
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
    UnuseMemory(docRef);
}

namespace {

// The vertical or horizontal distance that brings [low, high) inside [visibleLow, visibleHigh) with `extra`
// room beyond it; 0 when it lies inside.
int32_t DistanceIntoView(int32_t low, int32_t high, int32_t visibleLow, int32_t visibleHigh, int32_t extra) {
    // For a visible range 0 to 100, a caret from 110 to 130 and 10 extra, the answer is -40, which
    // brings the caret to 70 to 90. The far edge is tested first, so a range that sticks out on
    // both sides is moved by its far edge.
    if (high > visibleHigh) return (visibleHigh - high) - extra;
    if (low < visibleLow) return (visibleLow - low) + extra;
    return 0;
}

}  // namespace

extern "C" Bool16 kxScrollToView(DocumentRef docRef, int32_t offset, int32_t extraH, int32_t extraV,
                                 Bool16 alignToLines, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    const bool rangeSelected = document->rangeCount != 0;
    // The insertion point must not wander to the text under the caret's old window place here.
    const bool keptPlace = Has(document->docInfo.flags, DocInfoFlags::caretKeepsWindowPlace);
    Clear(document->docInfo.flags, DocInfoFlags::caretKeepsWindowPlace);
    mode = TakeUpdateAsNotified(mode);
    document->prevScrollPosition = document->scrollPosition;

    Rectangle caret{};
    // The caret is looked up before kxSaveNestingPath leaves any nested text.
    kxCaretRectangle(docRef, offset, &caret);
    caret.left -= 1;
    caret.right += 1;
    const int32_t caretHeight = caret.bottom - caret.top;
    const Rectangle visible = VisibleBounds(document);
    MemoryRef nesting = kxSaveNestingPath(document, true);
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);

    if (visible.Height() < caretHeight) {
        // A caret taller than the view cannot fit, so its middle is brought into view instead,
        // without extra room or line alignment.
        caret.top = caret.bottom = caret.top + caretHeight / 2;
        extraV = 0;
        alignToLines = 0;
    } else if (visible.Height() / 4 < caretHeight) {
        // A caret over a quarter of the view's height also goes without them: 30 in a view of 100
        // is enough.
        extraV = 0;
        alignToLines = 0;
    }
    // Too much vertical room is dropped altogether, while horizontal room is cut to half the
    // width.
    if (extraV > visible.Height() / 3) extraV = 0;
    extraH = std::min(extraH, visible.Width() / 2);

    int32_t v = 0;
    int32_t h = 0;
    if (!Has(document->attributes2, DocumentAttribute2::scrollToViewKeepsV))
        v = DistanceIntoView(caret.top, caret.bottom, visible.top, visible.bottom, extraV);
    if (!Has(document->attributes2, DocumentAttribute2::scrollToViewKeepsH))
        h = DistanceIntoView(caret.left, caret.right, visible.left, visible.right, extraH);

    bool moved = false;
    if (h != 0 || v != 0) {
        const bool exactH = ReachesMaximum(document->scrollPosition.h, h, maximum.h);
        const bool exactV = ReachesMaximum(document->scrollPosition.v, v, maximum.v);
        kxScrollBy(document, &h, &v, exactH, exactV, true, mode, rangeSelected);
        // The recorded caret place belongs to the old scroll position and is dropped.
        document->caretPoint = {};
        // The step to a line edge below draws on its own. Without this line it would measure from
        // the old position and shift the pixels by the first distance a second time.
        document->prevScrollPosition = document->scrollPosition;
        moved = h != 0 || v != 0;
        // The line step is left out when nested text had been entered, which a path other than
        // null shows.
        if (alignToLines != 0 && v != 0 && nesting == nullptr) StepToLineEdge(document, v, true, mode, rangeSelected);
    }

    if (keptPlace) document->docInfo.flags |= DocInfoFlags::caretKeepsWindowPlace;
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
    UnuseMemory(docRef);
    return moved ? 1 : 0;
}

void kxTestScroll(DocumentRef docRef, ScrollVerb verbH, ScrollVerb verbV, Bool16 keep, Bool16 pageAreas,
                  int32_t* horizontal, int32_t* vertical) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    // The attributes are saved along with the positions because StoreScrollPosition marks the
    // select points stale.
    const DocumentAttribute attributes = document->attributes;
    const Point position = document->scrollPosition;
    const Point previous = document->prevScrollPosition;
    const Point drawOrigin = document->drawOrigin;
    MemoryRef nesting = kxSaveNestingPath(document, true);
    document->prevScrollPosition = position;

    int32_t h = kxHorizontalScrollStep(document, verbH);
    int32_t v = kxVerticalScrollStep(document, verbV);
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);
    const Point next = PinnedScrollTarget(document, &h, &v, ReachesMaximum(position.h, h, maximum.h),
                                          ReachesMaximum(position.v, v, maximum.v));
    if (h != 0 || v != 0) StoreScrollPosition(document, next);
    // The visible area is moved while the tried position is in place, before it may be taken back.
    if (pageAreas != 0) kxMoveVisibleArea(docRef, nullptr, nullptr);
    if (keep == 0) {
        document->attributes = attributes;
        document->scrollPosition = position;
        document->prevScrollPosition = previous;
    }
    // The draw origin goes back even when the position is kept, since nothing has been drawn at
    // the new place.
    document->drawOrigin = drawOrigin;
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
    UnuseMemory(docRef);
    if (horizontal != nullptr) *horizontal = h;
    if (vertical != nullptr) *vertical = v;
}

Bool16 kxPinScrollPosition(DocumentRef docRef, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    const bool rangeSelected = document->rangeCount != 0;
    MemoryRef nesting = kxSaveNestingPath(document, true);
    // The maximum depends on the text bounds, so these are brought up to date first.
    kxUpdateTextBounds(document, 0);
    document->prevScrollPosition = document->scrollPosition;
    Point maximum{};
    kxMaxScrollPositions(document, &maximum);
    const Point present = document->scrollPosition;
    // Only the upper limit is applied: after the text has shrunk, a position of 500 with a maximum
    // of 320 becomes 320.
    const Point pinned{std::min(present.v, maximum.v), std::min(present.h, maximum.h)};
    const bool moved = pinned != present;
    if (moved) {
        if (mode != DrawMode::none) kxHideCaretForScroll(document);
        StoreScrollPosition(document, pinned);
        if (mode != DrawMode::none) kxMoveViewContents(document, true, TakeUpdateAsNotified(mode), rangeSelected);
    }
    if (nesting != nullptr) kxRestoreNestingPath(document, nesting);
    UnuseMemory(docRef);
    return moved ? 1 : 0;
}

// Moves pixels without changing the scroll position or redrawing. Answers the region of the last
// move made, or null when both distances are 0.
RegionHandle kxScrollViewBits(DocumentRef docRef, int32_t horizontal, int32_t vertical) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    DeviceRecord* const device = &document->device;
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, device, nullptr);
    kxClipToShapes(document, ClipMode::boundsOnly, nullptr);
    const Rectangle pixels = ScrolledPixels(document);
    RegionHandle last = nullptr;
    const auto move = [&](int32_t h, int32_t v) {
        if (h == 0 && v == 0) return;
        RegionHandle const exposed = kxScrollDeviceRect(document, &pixels, h, v, nullptr);
        // The device's own collecting region is not the caller's to delete; an earlier answer of ours is ours.
        if (last != nullptr && last != exposed && last != device->extraClipRegion) DeleteObject(last);
        last = exposed;
    };
    move(0, vertical);
    move(horizontal, 0);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    UnuseMemory(docRef);
    return last;
}

namespace {

// The strips along the visible area's edges that a window scrolled by the host by (h, v) pixels shows anew,
// in document units.
Shape HostExposedStrips(DocumentRecord* document, int32_t h, int32_t v) {
    Rectangle pixels{};
    GetShapeBounds(document->visArea, &pixels);
    const bool scaled = Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0;
    if (scaled) ScaleRectangle(&document->device.scale, nullptr, &pixels);
    Rectangle strips[2] = {pixels, pixels};
    // Contents moved down by 30 in a view from 0 to 100 expose 0 to 30; moved up by 30, they
    // expose 70 to 100. The minimum and maximum keep a move larger than the view within it.
    if (v > 0) strips[0].bottom = std::min(pixels.top + v, pixels.bottom);
    if (v < 0) strips[0].top = std::max(pixels.bottom + v, pixels.top);
    if (v == 0) strips[0] = {};
    if (h > 0) strips[1].right = std::min(pixels.left + h, pixels.right);
    if (h < 0) strips[1].left = std::max(pixels.right + h, pixels.left);
    if (h == 0) strips[1] = {};
    if (scaled) {
        // The strips are cut in pixels, the host's unit, and only then turned into document units.
        const ScaleRecord undo{document->device.scale.origin, -document->device.scale.factor};
        for (Rectangle& strip : strips)
            if (!EmptyRectangle(&strip)) ScaleRectangle(&undo, nullptr, &strip);
    }
    Shape shape = kxRectToShape(document->globals->memGlobals, nullptr);
    // Joining the strips can raise. The shape is not yet in the caller's hands, so it is disposed
    // of here before the failure is passed on. Kept as a shape, the two strips stay apart and the
    // area between them is not redrawn.
    const FailureCode failure = Try(document->globals->memGlobals, [&] {
        for (const Rectangle& strip : strips)
            if (!EmptyRectangle(&strip)) UnionRectWithShape(shape, &strip);
    });
    if (failure != FailureCode::none) {
        kxDisposeShape(shape);
        RaiseFailure(document->globals->memGlobals, failure, 0);
        return nullptr;
    }
    return shape;
}

}  // namespace

// Completes a scroll whose pixels the host has already moved, so it redraws strips and shifts
// nothing itself.
void kxRedrawAfterHostScroll(DocumentRef docRef, int32_t horizontal, int32_t vertical, const Point* pageBase,
                             Bool16 movePageAreas, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    mode = TakeUpdateAsNotified(mode);
    const bool rangeSelected = document->rangeCount != 0;
    // The visible area moves first, because the strips are cut from its edges.
    if (movePageAreas != 0) kxMoveVisibleArea(docRef, pageBase, nullptr);
    Shape const exposed = HostExposedStrips(document, horizontal, vertical);
    if (exposed == nullptr || ShapeIsEmpty(exposed) || mode == DrawMode::none) {
        if (exposed != nullptr) kxDisposeShape(exposed);
        UnuseMemory(docRef);
        return;
    }
    DeviceRecord* const device = &document->device;
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, device, nullptr);
    kxClipToShapes(document, ClipMode::boundsOnly, nullptr);
    const bool erase = kxIsBackgroundColor(document->globals, &document->pageColor) == 0;
    MemoryGlobals* const memory = document->globals->memGlobals;
    // The failure is held back so that the closing notification, the shape, the device and the
    // document use are all dealt with; it is raised again as the last step.
    const FailureCode failure = Try(memory, [&] { RedrawExposed(document, exposed, mode, rangeSelected, erase); });
    if (failure != FailureCode::none) Clear(document->attributes2, DocumentAttribute2::eraseToAreaEnd);
    EndExposedRedraw(document, exposed);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    UnuseMemory(docRef);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

}  // namespace kx
