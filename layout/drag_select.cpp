/*
 * Turns the button-down, drags and button-up of a mouse drag into changes of the document's
 * selection, and measures the rectangle a range of text covers. kxDragSelect runs each step: it
 * prepares the device, offers the point to the style's click procedure, tracks the selection when
 * that answers 0, notifies the host, and last offers a button-down or button-up to the links. What
 * lasts between steps is in the document: selectPoints holds pairs of a fixed end and a free end,
 * rangeCount tells how many pairs are ranges, trackAnchor keeps the unit first hit. A pair may run
 * backwards until the button-up orders it.
 */
#include "layout/drag_select.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "document/formats/ranges.h"
#include "document/formats/style_info.h"
#include "document/formats/style_walk.h"
#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/link.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/text.h"
#include "layout/block_geometry.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "layout/hit_test.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

// In these highlight states the selection is still tracked, but the code below neither redraws it
// nor shows or hides the caret.
constexpr DocumentAttribute hiliteStates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

// With no range the list still holds one pair, the insertion point, so counts 0 and 1 both answer
// 0. A count of 3 answers 4, the third pair.
int32_t LastRangeIndex(const DocumentRecord* document) {
    return document->rangeCount == 0 ? 0 : 2 * (document->rangeCount - 1);
}

// Each call needs a ReleaseDevice after it. The clip is set after the prepare procedure has run,
// on the device that it prepared.
void PrepareWithPageColor(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, &document->pageColor);
    kxClipToShapes(document, ClipMode::cached, nullptr);
}

void ReleaseDevice(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
}

// An offset where a line breaks is both the end of one line and the start of the next. This flag
// places the point on the earlier line.
void SetLineEndFlag(SelectPoint& point, bool set) {
    Assign(point.flags, SelectPointFlags::atLineEnd, set);
}

// The point's run offset and line point index still belong to the old offset, so the stale mark is
// needed whenever the offset alone is changed.
void MoveTo(SelectPoint& point, int32_t offset) {
    point.offset = offset;
    point.flags |= SelectPointFlags::stale;
}

// A new range (or an added one) at the hit, widened to the unit around it.
void StartRange(DocumentRecord* document, const SelectPoint* hit, SelectionModifiers modifiers,
                SelectionModifiers units) {
    // The count is raised before the list is sized, and the list keeps one pair to spare. Adding
    // to one range gives count 2, room for 6 points and a new pair at index 2. Adding to none
    // gives count 1 and overwrites the insertion point's pair at index 0.
    document->rangeCount = Has(modifiers, SelectionModifiers::addRange) ? document->rangeCount + 1 : 0;
    SetMemorySize(document->selectPoints, 2 * document->rangeCount + 2);
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    SelectPoint* const pair = &points[static_cast<size_t>(LastRangeIndex(document))];
    pair[0] = *hit;
    pair[1] = *hit;
    if (units != SelectionModifiers{}) {
        OffsetPair unit{};
        // The unit replaces the bare hit at both ends: a hit at 12 in a word 10 to 15 gives a pair
        // 10, 15. Only the second point may carry the line end flag, so that a unit ending at a
        // line break stays on its own line.
        kxUnitAroundOffset(document, modifiers, hit->offset, &unit.begin, &unit.end, 0);
        for (SelectPoint* point : {&pair[0], &pair[1]}) {
            point->unitRange = unit;
            SetLineEndFlag(*point, false);
        }
        SetLineEndFlag(pair[1], Has(modifiers, SelectionModifiers::stretchUnit));
        MoveTo(pair[0], unit.begin);
        MoveTo(pair[1], unit.end);
        document->trackRange = unit;
        // The anchor stays as set here for the whole drag and ExtendRange only reads it, while
        // trackRange follows the unit under the mouse.
        document->trackAnchor = unit;
    }
    UnuseMemory(document->selectPoints);
}

// Moves the last range's free end to the hit, by whole units when a unit bit is set, so that the unit where
// the drag began stays selected.
void ExtendRange(DocumentRecord* document, const SelectPoint* hit, SelectionModifiers modifiers,
                 SelectionModifiers units) {
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    SelectPoint* const pair = &points[static_cast<size_t>(LastRangeIndex(document))];
    // pair[0] stays put and pair[1] follows the mouse, so an extending click first chooses which
    // end is to move. A marked drag, or a selection without ranges, keeps its ends as they are.
    const bool mayTurn = Has(modifiers, SelectionModifiers::extend) && document->rangeCount != 0 &&
                         !Has(modifiers, SelectionModifiers::markedDrag);
    if (Has(modifiers, SelectionModifiers::fromFarEnd)) {
        // Distance does not count in this mode. The ends are turned when the fixed one lies before
        // insertionOffset, which kxDragSelect stores on a button-down made without a range.
        if (mayTurn && pair[0].offset < document->insertionOffset) SwapSelectPoints(pair);
    } else if (mayTurn && std::abs(hit->offset - pair[0].offset) < std::abs(hit->offset - pair[1].offset)) {
        SwapSelectPoints(pair);
    }
    if (units == SelectionModifiers{}) {
        pair[1] = *hit;
        UnuseMemory(document->selectPoints);
        return;
    }
    // The direction is read from the free end before it moves, so it is that of the previous step.
    // The comparison after the move below decides the final direction.
    const bool reversed = pair[1].offset < pair[0].offset;
    const bool leftSide = reversed && Has(modifiers, SelectionModifiers::wordUnit | SelectionModifiers::styleRunUnit);
    OffsetPair unit{};
    kxUnitAroundOffset(document, modifiers, hit->offset, &unit.begin, &unit.end, leftSide ? 1 : 0);
    pair[1].unitRange = unit;
    const OffsetPair anchor = document->trackAnchor;
    // While the mouse stays within one unit the free end is left alone. With anchor 10 to 15, a
    // forward drag into 20 to 25 takes the unit's end, 25. A drag into 3 to 8 takes its start, 3,
    // since 3 lies before 15.
    if (unit != document->trackRange) {
        document->trackRange = unit;
        if (!reversed) {
            MoveTo(pair[1], unit.begin < anchor.end ? unit.begin : unit.end);
        } else {
            MoveTo(pair[1], anchor.begin < unit.end ? unit.end : unit.begin);
        }
        SetLineEndFlag(pair[0], false);
        SetLineEndFlag(pair[1], false);
    }
    const bool stretch = Has(modifiers, SelectionModifiers::stretchUnit);
    // Both ends are pushed out until the anchor unit is covered. With anchor 10 to 15 and the free
    // end now at 3, the fixed end moves from 10 to 15, which selects 3 to 15. When the drag turns
    // forward again the other branch takes the fixed end back to 10. The line end flag goes to
    // whichever end is later in the text.
    if (pair[1].offset < pair[0].offset) {
        if (stretch) SetLineEndFlag(pair[0], true);
        if (pair[0].offset < anchor.end) MoveTo(pair[0], anchor.end);
        if (anchor.begin < pair[1].offset) MoveTo(pair[1], anchor.begin);
    } else {
        if (stretch) SetLineEndFlag(pair[1], true);
        if (anchor.begin < pair[0].offset) MoveTo(pair[0], anchor.begin);
        if (pair[1].offset < anchor.end) MoveTo(pair[1], anchor.end);
    }
    UnuseMemory(document->selectPoints);
}

// Redraws what one selection step changed, `old` being the list before it.
void RedrawChange(DocumentRecord* document, MemoryRef old, uint16_t oldCount) {
    const uint16_t newCount = document->rangeCount;
    // `old` is null when there was no range before, so this case has to be answered before the
    // list is read.
    if (oldCount == 0) {
        kxDrawSelection(document, 0, nullptr, CaretVerb::hide);
        return;
    }
    if (newCount == 0) {
        kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
        return;
    }
    if (oldCount == 1 && newCount == 1) {
        const std::span before = UseRecords<SelectPoint>(old);
        const std::span after = UseRecords<SelectPoint>(document->selectPoints);
        const OffsetPair firsts{before[0].offset, after[0].offset};
        const OffsetPair seconds{before[1].offset, after[1].offset};
        // The offsets are copied out first, so neither list is in use while drawing runs. The
        // caller still owns `old` and disposes of it.
        UnuseMemory(document->selectPoints);
        UnuseMemory(old);
        // Only the stretch an end passed over is redrawn: from 10 to 20 to 10 to 25, that is 20 to
        // 25. When both ends changed, the whole text is given as the range. When neither did,
        // control falls through to the redraw of the whole selection.
        if (firsts.begin != firsts.end) {
            const OffsetPair range = seconds.begin != seconds.end ? OffsetPair{0, document->textLength}
                                                                  : OffsetPair{std::min(firsts.begin, firsts.end),
                                                                               std::max(firsts.begin, firsts.end)};
            kxDrawSelection(document, 0, &range, CaretVerb::hide);
            return;
        }
        if (seconds.begin != seconds.end) {
            const OffsetPair range{std::min(seconds.begin, seconds.end), std::max(seconds.begin, seconds.end)};
            kxDrawSelection(document, 0, &range, CaretVerb::hide);
            return;
        }
    }
    kxDrawSelection(document, 0, nullptr, CaretVerb::hide);
}

// While dragging: scrolls while the mouse is outside the view's rectangle, less a margin of two units.
void AutoScroll(DocumentRecord* document, Point* mouse) {
    Rectangle view = UseRecords<Rectangle>(document->visArea)[0];
    UnuseMemory(document->visArea);
    OffsetRectangle(&view, document->device.origin.h, document->device.origin.v);
    if (Has(document->attributes, DocumentAttribute::scaledView)) {
        ScaleRectangle(&document->device.scale, nullptr, &view);
    }
    // The margin makes scrolling start a little inside the edge: a view from 0 to 100 is narrowed
    // to 2 to 98. When this axis is to be kept, the mouse is put just inside the left edge
    // instead, so the horizontal verb comes out as none.
    if (!Has(document->attributes2, DocumentAttribute2::scrollToViewKeepsH)) {
        view.left += 2;
        if (view.right != 1) view.right -= 2;
    } else {
        mouse->h = view.left + 1;
    }
    if (!Has(document->attributes2, DocumentAttribute2::scrollToViewKeepsV)) {
        view.top += 2;
        if (view.bottom != 1) view.bottom -= 2;
    } else {
        mouse->v = view.top + 1;
    }
    if (PointInRectangle(mouse, &view)) return;
    // The low edge counts as inside and the high edge as outside. For 2 to 98, a value of 1
    // scrolls toward the start and 98 toward the end.
    const auto verbOf = [](int32_t value, int32_t low, int32_t high) {
        if (value < low) return ScrollVerb::unitTowardStart;
        if (value >= high) return ScrollVerb::unitTowardEnd;
        return ScrollVerb::none;
    };
    document->procs.autoScrollProc(document, verbOf(mouse->h, view.left, view.right),
                                   verbOf(mouse->v, view.top, view.bottom), mouse, document->scrollDrawMode);
    // The device is released and prepared again after the scroll, so the hit test that follows
    // works with a device and clip set up for the new position. The caller's own release then
    // matches this second prepare.
    ReleaseDevice(document);
    PrepareWithPageColor(document);
}

// The select point under the mouse. `modifiers` gains the style-run unit over an embed.
void HitTest(DocumentRecord* document, const Point* mouse, MouseVerb verb, SelectionModifiers* modifiers,
             SelectPoint* hit) {
    Point point{};
    kxWindowToDocumentPoint(document, mouse, nullptr, &point);
    if (verb == MouseVerb::drag) kxConstrainDragPoint(document, &point);
    // Table cells are asked first, and the document's own procedure finds the offset only when no
    // cell took the point.
    if (kxFindTableCellAtPoint(document, &point, nullptr, nullptr, hit) == 0) {
        const bool left = Has(*modifiers, SelectionModifiers::stretchUnit | SelectionModifiers::leftBoundary);
        document->procs.pointToOffsetProc(document, &point, left ? PointHitFlags::leftBoundary : PointHitFlags{}, hit);
    }
    document->caretPoint = {};
    document->caretLinePoint = {};
    // The end of the text has no character to look up, so the style is read only for offsets
    // before it. The added unit reaches the caller through the pointer and makes the tracking
    // select the run as a whole.
    if (hit->offset < document->textLength &&
        Has(kxGetStyleRunBounds(document->docRef, hit->offset, nullptr), StyleFlags::breaksAtRunEdges)) {
        *modifiers |= SelectionModifiers::styleRunUnit;
    }
}

// What a button-up does to the selection.
void FinishDrag(DocumentRecord* document) {
    // Empty ranges go first, because the count left afterwards decides whether this ends as an
    // insertion point or as ranges.
    DropEmptySelectionRanges(document);
    if (document->rangeCount == 0) {
        kxUpdateInsertionStyle(document);
        document->caretPoint = {};
        document->caretLinePoint = {};
    } else {
        const std::span points = UseRecords<SelectPoint>(document->selectPoints);
        for (size_t pair = 0; pair < 2u * document->rangeCount; pair += 2) {
            // A backward drag leaves the later offset in front. From here on each pair runs from
            // low to high, which the notify procedure already sees on a button-up.
            if (points[pair + 1].offset < points[pair].offset) SwapSelectPoints(&points[pair]);
        }
        UnuseMemory(document->selectPoints);
    }
    Clear(document->attributes2, DocumentAttribute2::dragSelecting);
}

}  // namespace

// The answer 0 means the click was not taken, so kxDragSelect goes on to track the selection.
HostValue kxDefaultStyleClickProc(DocumentRecord*, MouseVerb, SelectPoint*, SelectPoint*, StyleWalk*, const uint8_t*,
                                  LinePoint*, SelectionModifiers, HostValue) {
    return 0;
}

void kxDefaultDocumentDragSelectNotifyProc(DocumentRecord*, MouseVerb, SelectionModifiers, HostValue, SelectPoint*,
                                           SelectPoint*) {}

// The list is left in use for the caller, who must call UnuseMemory on selectPoints when done with
// the pointer. The pair is the insertion point when there is no range.
SelectPoint* kxUseLastRangePoints(DocumentRecord* document) {
    return UseRecords<SelectPoint>(document->selectPoints).data() + LastRangeIndex(document);
}

// Whole records change places, so flags, unit range and line data stay with their offset.
void SwapSelectPoints(SelectPoint* pair) {
    std::swap(pair[0], pair[1]);
}

void kxTrackSelection(DocumentRecord* document, SelectPoint* hit, SelectionModifiers modifiers, Bool16 extend,
                      Bool16 showCaret, Bool16 draw) {
    const SelectionModifiers units = modifiers & selectionUnits;
    if (units != SelectionModifiers{}) hit->flags |= SelectPointFlags::widened;
    hit->unitRange = {hit->offset, hit->offset};
    hit->nestedText = document->currentNestedText;
    const uint16_t oldCount = document->rangeCount;
    const bool drawing = draw != 0 && !Has(document->attributes, hiliteStates);
    MemoryRef old = nullptr;
    // The list is copied before StartRange or ExtendRange changes it in place, since RedrawChange
    // compares the offsets from before and after.
    if (drawing) {
        if (oldCount == 0) {
            if (kxGetInsertionOffset(document) != hit->offset || units != SelectionModifiers{}) {
                kxHideCaret(document, false);
            }
        } else {
            old = DuplicateMemory(document->selectPoints);
        }
    }
    if (extend == 0) {
        StartRange(document, hit, modifiers, units);
    } else {
        ExtendRange(document, hit, modifiers, units);
    }
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    SelectPoint* const pair = &points[static_cast<size_t>(LastRangeIndex(document))];
    if (Has(modifiers, SelectionModifiers::markedDrag)) {
        SelectPointFlags marks = SelectPointFlags::markedRange | SelectPointFlags::stale;
        if (Has(modifiers, SelectionModifiers::stretchUnit)) marks |= SelectPointFlags::markedStretch;
        pair[0].flags |= marks;
        pair[1].flags |= marks;
    }
    const bool empty = pair[0].offset == pair[1].offset;
    UnuseMemory(document->selectPoints);
    // A lone pair counts as a range only while its ends differ. A drag from 10 to 12 raises the
    // count from 0 to 1, and going back to 10 drops it to 0. With several ranges an empty one
    // stays in the list until the button-up. The count must be settled before the redraw, which
    // chooses its case by it.
    if (empty && document->rangeCount == 1) document->rangeCount = 0;
    if (!empty && document->rangeCount == 0) document->rangeCount = 1;
    if (drawing) {
        RedrawChange(document, old, oldCount);
        DisposeNonNilMemory(old);
    }
    if (showCaret != 0 && document->rangeCount == 0 && !Has(document->attributes, hiliteStates)) {
        PrepareWithPageColor(document);
        SelectPoint* const list = UseRecords<SelectPoint>(document->selectPoints).data();
        document->procs.caretProc(document, list, CaretVerb::show);
        UnuseMemory(document->selectPoints);
        ReleaseDevice(document);
    }
}

HostValue kxClickStyleRun(DocumentRecord* document, SelectPoint* hit, HostValue clickValue,
                          SelectionModifiers modifiers, MouseVerb verb) {
    // The hit, with its leftBoundaryHit flag, becomes the insertion point before the procedure
    // runs. kxDragSelect finds that flag on the next drag or button-up and sends the step here
    // again.
    if (verb == MouseVerb::buttonDown && !Has(modifiers, SelectionModifiers::extend)) {
        SetMemorySize(document->selectPoints, 2);
        const std::span points = UseRecords<SelectPoint>(document->selectPoints);
        points[0] = *hit;
        points[1] = *hit;
        UnuseMemory(document->selectPoints);
        document->rangeCount = 0;
    }
    // A copy is taken so that the list is not in use during the click procedure. Changes the
    // procedure makes to its first point therefore do not reach the selection.
    SelectPoint first = *kxUseLastRangePoints(document);
    UnuseMemory(document->selectPoints);
    StyleWalk walk{};
    kxPrepareStyleWalk(document, first.runOffset, &walk, 1);
    kxSetWalkStyle(&walk, walk.styleRun->offset);
    const int32_t runStart = walk.offset;
    TextBlock* const block = kxFindTextBlock(document, runStart, nullptr, true, true);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The index is pinned to the last line point of the block: 9 in a block of 6 points gives 5.
    LinePoint* const point = &points[std::min<size_t>(first.linePointIndex, points.size() - 1)];
    // The text pointer is to the start of the run, not to the point clicked. A run at 130 in a
    // block starting at 100 begins 30 bytes into the block's text.
    const uint8_t* const text =
        static_cast<const uint8_t*>(UseMemory(block->textRef)) + (runStart - block->startOffset);
    const HostValue result =
        walk.style->procs.clickProc(document, verb, &first, hit, &walk, text, point, modifiers, clickValue);
    UnuseMemory(block->textRef);
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    return result;
}

// Any verb but button-down is passed on as mouse-up. The link is looked up at the start of the
// selection, not at the mouse, so it depends on the tracking done before. Answers 0 when there is
// no callback or the selection starts before the link found.
HostValue kxLinkClick(DocumentRecord* document, MouseVerb verb, SelectionModifiers modifiers, MemoryRef links) {
    if (Has(modifiers, SelectionModifiers::noClickHandlers) || links == nullptr) return 0;
    LinkVerb linkVerb = LinkVerb::mouseUp;
    if (verb == MouseVerb::buttonDown) {
        linkVerb = Has(modifiers, SelectionModifiers::wordUnit) ? LinkVerb::wordClick : LinkVerb::mouseDown;
    }
    int32_t start = 0;
    kxGetSelection(document->docRef, &start, nullptr);
    int32_t index = 0;
    // The record is copied, so the list can be released before the callback runs.
    HyperlinkRecord link = *FindLinkRun(links, start, &index);
    UnuseMemory(links);
    if (start < link.startOffset || link.callback == nullptr) return 0;
    if (link.longText == nullptr) {
        return link.callback(document, &link, linkVerb, modifiers, link.startOffset, link.text);
    }
    // The callback gets a copy of the long text that is disposed of right after the call, so it
    // must not keep the pointer.
    const MemoryRef text = DuplicateMemory(link.longText);
    const char* const bytes = static_cast<const char*>(UseMemory(text));
    const HostValue result = link.callback(document, &link, linkVerb, modifiers, link.startOffset, bytes);
    UnuseAndDispose(text);
    return result;
}

// Keeps a drag that began in a run with confinesDrag within the rectangle of that stretch of text.
// The fixed end of the last range tells where the drag began. The point is left as it is when the
// run lacks the flag or no stretch is found.
void kxConstrainDragPoint(DocumentRecord* document, Point* mouse) {
    const int32_t offset = kxUseLastRangePoints(document)->offset;
    UnuseMemory(document->selectPoints);
    OffsetPair run{};
    if (!Has(kxGetStyleRunBounds(document->docRef, offset, &run), StyleFlags::confinesDrag)) return;
    StyleInfo style{};
    StyleInfo select{};
    style.flags = StyleFlags::confinesDrag;
    select.flags = ~StyleFlags{};  // the runs must match the flag word whole
    OffsetPair stretch{run.begin, run.begin};
    if (!kxFindStyleMatch(document->docRef, &stretch.begin, &stretch.end, &style, &select, nullptr)) return;
    if (stretch.end <= stretch.begin) return;
    Rectangle bounds{};
    kxTextRangeBounds(document->docRef, &stretch, 0, 1, &bounds);
    // The point ends strictly inside the bounds: with left 50 and right 200, an h of 30 becomes 51
    // and 250 becomes 199.
    if (mouse->v <= bounds.top) mouse->v = bounds.top + 1;
    if (mouse->v >= bounds.bottom) mouse->v = bounds.bottom - 1;
    if (mouse->h <= bounds.left) mouse->h = bounds.left + 1;
    if (mouse->h >= bounds.right) mouse->h = bounds.right - 1;
}

extern "C" HostValue kxDragSelect(DocumentRef ref, const Point* mouse, MouseVerb verb, SelectionModifiers modifiers,
                                  HostValue clickValue, Bool16 autoScroll) {
    kxFlushKeyBuffer(ref);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // HitTest may add the style-run unit to `modifiers`, and the link callbacks at the end are to
    // get the bits the caller passed.
    const SelectionModifiers passed = modifiers;
    Point window = *mouse;
    if (verb == MouseVerb::buttonDown) {
        document->attributes2 |= DocumentAttribute2::dragSelecting;
        // Stored before anything below changes the selection. ExtendRange compares with it when
        // extending from the far end.
        if (document->rangeCount == 0) document->insertionOffset = kxGetInsertionOffset(document);
        if (!Has(modifiers, SelectionModifiers::extend | SelectionModifiers::addRange)) {
            if (!Has(document->attributes, hiliteStates)) {
                if (document->rangeCount != 0) {
                    kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
                } else {
                    kxHideCaret(document, true);
                }
            }
            kxDragSelectNested(ref, &window);
        }
    }
    PrepareWithPageColor(document);
    const SelectPoint* const lastPair = kxUseLastRangePoints(document);
    // The point the last step left under the mouse: the free end of the last range, or the
    // insertion point. Its flag tells whether an embed took the button-down, in which case drags
    // and the button-up go there too.
    SelectPoint last = document->rangeCount != 0 ? lastPair[1] : lastPair[0];
    UnuseMemory(document->selectPoints);
    bool toStyle = !Has(modifiers, SelectionModifiers::noClickHandlers) && verb != MouseVerb::buttonDown &&
                   Has(last.flags, SelectPointFlags::leftBoundaryHit);
    HostValue result = 0;
    if (verb == MouseVerb::buttonUp) {
        if (toStyle) result = kxClickStyleRun(document, &last, clickValue, modifiers, verb);
        FinishDrag(document);
    } else {
        if (verb == MouseVerb::drag && autoScroll != 0 && !toStyle) AutoScroll(document, &window);
        SelectPoint hit{};
        HitTest(document, &window, verb, &modifiers, &hit);
        if (verb == MouseVerb::buttonDown) {
            // A click goes to an embed only where no link lies, and never with the click handlers off.
            toStyle = !Has(modifiers, SelectionModifiers::noClickHandlers) && kxSourceLinkAtPoint(ref, &window) < 0 &&
                      kxTargetLinkAtPoint(ref, &window) < 0 && Has(hit.flags, SelectPointFlags::leftBoundaryHit);
            document->attributes |= DocumentAttribute::selectPointsStale;
        }
        if (toStyle) result = kxClickStyleRun(document, &hit, clickValue, modifiers, verb);
        if (result == 0) {
            // Reached when no click procedure took the event. Without the flag in the stored
            // point, the drags that follow extend the selection instead of going to the embed.
            Clear(hit.flags, SelectPointFlags::leftBoundaryHit);
            const bool startsNew = verb == MouseVerb::buttonDown && !Has(modifiers, SelectionModifiers::extend);
            kxTrackSelection(document, &hit, modifiers, startsNew ? 0 : 1, 1, 1);
        }
    }
    // The pair is fetched again because tracking may have resized the list and the button-up may
    // have dropped ranges. With no range both arguments are the insertion point.
    SelectPoint* const pair = kxUseLastRangePoints(document);
    document->procs.dragSelectNotifyProc(document, verb, modifiers, result, &pair[0],
                                         document->rangeCount == 0 ? &pair[0] : &pair[1]);
    UnuseMemory(document->selectPoints);
    ReleaseDevice(document);
    // Links are tried only once the device is released, never during a drag, and only when the
    // click procedure answered 0. Target links get the click only if the source link callback
    // answered 0 as well.
    if (verb != MouseVerb::drag && result == 0) {
        result = kxLinkClick(document, verb, passed, document->sourceLinks);
        if (result == 0) result = kxLinkClick(document, verb, passed, document->targetLinks);
    }
    UnuseMemory(ref);
    return result;
}

// Unions the bounds of `range`, or of every selected range for null, into `out`. With nothing
// selected `out` stays empty and the answer is 0. Otherwise the answer is the first text top that
// was not 0.
uint16_t kxTextRangeBounds(DocumentRef ref, const OffsetPair* range, Bool16 viewCoordinates, Bool16 scaled,
                           Rectangle* out) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
    *out = {};
    uint16_t textTop = 0;
    if (range != nullptr) {
        kxAddRangeBounds(document, range, out, &textTop);
    } else {
        const MemoryRef ranges = kxGetSelectionRanges(document, nullptr, false, false);
        if (ranges != nullptr) {
            for (const OffsetPair& each : UseRecords<OffsetPair>(ranges))
                kxAddRangeBounds(document, &each, out, &textTop);
            UnuseAndDispose(ranges);
        }
    }
    const Point origin{-document->drawOrigin.v, -document->drawOrigin.h};
    // The shift to view coordinates comes before the scaling, and the same shift is handed to the
    // scaling as its origin. A factor of 0 means the view is not scaled.
    if (viewCoordinates != 0) OffsetRectangle(out, origin.h, origin.v);
    if (scaled != 0 && device->scale.factor != 0) {
        ScaleRectangle(&device->scale, viewCoordinates != 0 ? &origin : nullptr, out);
    }
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    UnuseMemory(ref);
    return textTop;
}

namespace {

// A fresh stale point at `offset`, worked out.
SelectPoint ComputedPoint(DocumentRecord* document, int32_t offset, SelectPointFlags flags) {
    SelectPoint point{};
    point.offset = offset;
    point.unitRange = {offset, offset};
    point.flags = flags | SelectPointFlags::stale;
    kxComputeSelectPoint(document, &point);
    return point;
}

// The rectangle of the point's line, cut at its caret on the left (`fromCaret`) or on the right.
Rectangle LineCutAtCaret(DocumentRecord* document, const SelectPoint& point, bool fromCaret, int16_t* textTop) {
    uint16_t index = 0;
    TextBlock* const block = kxFindTextBlock(document, point.offset, &index, false, false);
    Rectangle line{};
    // The caret's place already counts from the page, its record's left edge included.
    const int32_t x = kxGetSelectPointGeometry(document, block, &point, &line, textTop);
    UnuseMemory(document->textBlocks);
    // For a line from 20 to 300 with the caret at 120, the first point of a range keeps 120 to 300
    // and the last point keeps 20 to 120.
    if (fromCaret) {
        line.left = x;
    } else {
        line.right = x;
    }
    return line;
}

}  // namespace

// Adds the range to what `bounds` already holds, so the caller empties it before the first range.
// The ends may come in either order and are pinned to the text.
void kxAddRangeBounds(DocumentRecord* document, const OffsetPair* range, Rectangle* bounds, uint16_t* textTop) {
    const int32_t begin = std::clamp(std::min(range->begin, range->end), 0, document->textLength);
    const int32_t end = std::clamp(std::max(range->begin, range->end), 0, document->textLength);
    const SelectPoint first = ComputedPoint(document, begin, SelectPointFlags{});
    uint16_t firstBlock = 0;
    TextBlock* block = kxFindTextBlock(document, begin, &firstBlock, false, false);
    uint16_t lineIndex = first.linePointIndex;
    uint16_t lineEnd = 0;
    FindLineInBlock(document, block, &lineIndex, nullptr, &lineEnd);
    const int32_t startLineEnd = block->startOffset + lineEnd;
    UnuseMemory(document->textBlocks);
    // A range that stops exactly where its first line ends must not take in the next line. With a
    // line from 0 to 40 in a text of 100, the range 10 to 40 gets its end placed at the end of
    // that line. Placed at the start of the next line, it would make the bounds one line too tall.
    const bool atStartLineEnd = end == startLineEnd && end < document->textLength && end != begin;
    const SelectPoint last =
        ComputedPoint(document, end, atStartLineEnd ? SelectPointFlags::atLineEnd : SelectPointFlags{});
    int16_t top = 0;
    Rectangle extent = LineCutAtCaret(document, first, true, &top);
    if (*textTop == 0) *textTop = static_cast<uint16_t>(top);
    uint16_t lastBlock = 0;
    TextBlock* const endBlock = kxFindTextBlock(document, end, &lastBlock, false, false);
    uint16_t endLineIndex = last.linePointIndex;
    FindLineInBlock(document, endBlock, &endLineIndex, nullptr, nullptr);
    UnuseMemory(document->textBlocks);
    // Line numbers count within a block, so the block must match as well. On one line the result
    // runs from caret to caret, and nothing in between needs adding.
    const bool sameLine = firstBlock == lastBlock && endLineIndex == lineIndex;
    if (sameLine) {
        extent.right = LineCutAtCaret(document, last, false, nullptr).right;
        UnionExtent(bounds, &extent, bounds);
        return;
    }
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    for (uint16_t b = firstBlock; b <= lastBlock && b < blocks.size(); ++b) {
        TextBlock& each = blocks[b];
        // Blocks wholly inside the range are added by their own bounds, without reading their
        // lines. From point 3 of block 0 to point 2 of block 2, this adds points 4 onward of block
        // 0, all of block 1, and points 0 and 1 of block 2. The two end lines come from
        // LineCutAtCaret.
        if (b != firstBlock && b != lastBlock) {
            UnionExtent(&extent, &each.bounds, &extent);
            continue;
        }
        const std::span points = UseRecords<LinePoint>(each.linePoints);
        const size_t from = b == firstBlock ? first.linePointIndex + 1u : 0u;
        const size_t to = b == lastBlock ? last.linePointIndex : points.size();
        for (size_t i = from; i < to && i < points.size() && points[i].flags != terminatorFlags; ++i) {
            UnionExtent(&extent, &points[i].bounds, &extent);
        }
        UnuseMemory(each.linePoints);
    }
    UnuseMemory(document->textBlocks);
    const Rectangle endLine = LineCutAtCaret(document, last, false, nullptr);
    UnionExtent(&extent, &endLine, &extent);
    UnionExtent(bounds, &extent, bounds);
}

}  // namespace kx
