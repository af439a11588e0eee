/*
 * Keeps the rectangles of the page and exclusion areas, their host values and the exclusion
 * anchors in step, and restarts text layout where a change is felt. A changing operation first
 * syncs the value list if it touches it, edits the shape and values, and gets a start offset from
 * kxInvalidateFromContainer or kxInvalidateNearRect, which it hands to the update helpers. A shape
 * holds its bounds in record 0 and rectangle n in record n, while the value of rectangle n sits at
 * index n - 1. Shape bounds are derived data and are recomputed before the text is updated, since
 * the update lays out against the changed area.
 */
#include "document/areas/exclusions.h"

#include <algorithm>
#include <span>
#include <utility>

#include "document/life/settings.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/text.h"
#include "layout/display.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

// Passes the result of the work through, so a lambda can leave early with a plain return on a bad
// number and WithRecord still finishes around it.
template <typename Work>
auto WithDocument(DocumentRef document, Work&& work) {
    return WithRecord<DocumentRecord>(document, std::forward<Work>(work));
}

// Only the update mode is replaced; none stays none, so the early returns in the helpers below
// still apply after the conversion.
DrawMode UpdateMode(DrawMode mode) {
    return mode == DrawMode::update ? DrawMode::offscreen : mode;
}

// With mode none the text stays invalidated and nothing is laid out or drawn here, which lets a
// host make several changes and update once afterwards.
void UpdateFrom(DocumentRecord* document, int32_t offset, DrawMode mode) {
    if (mode == DrawMode::none) return;
    kxUpdateText(document, &document->device, offset, -1, nullptr, nullptr, nullptr, mode, 1);
}

// Updates in the mode 1 turns into, then redraws the page areas.
void UpdateAndDrawAreas(DocumentRecord* document, int32_t offset, DrawMode mode) {
    if (mode == DrawMode::none) return;
    UpdateFrom(document, offset, UpdateMode(mode));
    kxDrawPageAreas(document, nullptr, nullptr, nullptr, UpdateMode(mode));
}

// An offset equal to the text length is the searches' way of saying that no text is affected, so
// it must not reach kxInvalidateText as an empty range.
void InvalidateToEnd(DocumentRecord* document, int32_t offset) {
    if (offset < document->textLength) kxInvalidateText(document->docRef, offset, document->textLength);
}

// The exclusion area counts no rectangles while it is empty.
int32_t ExclusionCount(DocumentRecord* document) {
    return ShapeIsEmpty(document->excludeArea) ? 0 : CountAreaRects(document->excludeArea);
}

// Number 0 would give the bounds record, so callers check that the number is at least 1 when they
// mean a rectangle.
Rectangle ShapeRect(Shape shape, int32_t number) {
    Rectangle rect{};
    GetMemoryRecord(shape, number, &rect);
    return rect;
}

// Writes the record only. The bounds in record 0 are stale until the caller recomputes them.
void SetShapeRecord(Shape shape, int32_t number, const Rectangle& rect) {
    WithRecords<Rectangle>(shape, [&](std::span<Rectangle> rects) { rects[static_cast<size_t>(number)] = rect; });
}

// Matches a value list to its shape without disturbing values that stay. Going from 2 to 5 records
// keeps 0 and 1 and zeroes 2 to 4; going from 5 to 2 cuts the last three.
void SyncValues(MemoryRef values, int32_t count) {
    const int32_t old = GetMemorySize(values);
    if (old == count) return;
    SetMemorySize(values, count);
    if (count > old) {
        WithRecords<HostValue>(values, [&](std::span<HostValue> all) {
            std::ranges::fill(all.subspan(static_cast<size_t>(old)), HostValue{0});
        });
    }
}

// The index counts from 0, one less than the rectangle number, and must lie within the list; the
// public getters check this after syncing.
HostValue GetValue(MemoryRef values, int32_t index) {
    HostValue value = 0;
    GetMemoryRecord(values, index, &value);
    return value;
}

void SetValue(MemoryRef values, int32_t index, HostValue value) {
    WithRecords<HostValue>(values, [&](std::span<HostValue> all) { all[static_cast<size_t>(index)] = value; });
}

// Opens a gap of `count` records before `index` and gives each the same value. The list is still
// in use after InsertMemory, so the pointer is filled before UnuseMemory and not touched later.
void InsertValues(MemoryRef values, int32_t index, int32_t count, HostValue value) {
    auto* const first = static_cast<HostValue*>(InsertMemory(values, index, count));
    std::fill_n(first, count, value);
    UnuseMemory(values);
}

// Inserts `count` rectangles after record `after` of the shape (which holds more than its bounds).
void InsertShapeRects(Shape shape, int32_t after, const Rectangle* rects, int32_t count) {
    // Record 0 is the bounds, so rectangle `after` is record `after` and the new ones start one
    // further on: after 0 puts them first at record 1, after 2 puts them at record 3.
    auto* const first = static_cast<Rectangle*>(InsertMemory(shape, after + 1, count));
    std::copy_n(rects, count, first);
    UnuseMemory(shape);
}

// Exchanges two records of any type bytewise; a, b and size decide the byte ranges. With size 8, a
// 1 and b 3, bytes 8 to 15 trade places with bytes 24 to 31. For a shape the indexes are rectangle
// numbers, for a value list they are numbers less one.
void SwapRecords(MemoryRef block, int32_t a, int32_t b, uint16_t size) {
    auto* const bytes = static_cast<uint8_t*>(UseMemory(block));
    std::swap_ranges(bytes + a * size, bytes + (a + 1) * size, bytes + b * size);
    UnuseMemory(block);
}

// Anchor renumbering after rectangles went in or out of the exclusion area.
void ShiftAnchorNumbers(DocumentRecord* document, int32_t above, int32_t delta) {
    // Only numbers strictly greater than `above` move. Inserting one rectangle after number 2
    // turns anchor number 3 into 4 and leaves 1 and 2 alone.
    WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
        for (AreaAnchor& anchor : anchors) {
            if (anchor.rectNumber > above) anchor.rectNumber = static_cast<uint16_t>(anchor.rectNumber + delta);
        }
    });
}

// Removes the anchors matching `drop`, keeping the order of the rest.
template <typename Drop>
void RemoveAnchorsIf(DocumentRecord* document, Drop&& drop) {
    // Compacts the kept anchors to the front and answers their count. The block is resized only
    // after this access has ended, because the span must not outlive a size change.
    const int32_t kept = WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
        const auto kept = std::remove_if(anchors.begin(), anchors.end(), drop);
        return static_cast<int32_t>(kept - anchors.begin());
    });
    SetMemorySize(document->areaAnchors, kept);
}

// The index of the first anchor of the rectangle, -1 for none.
int32_t FirstAnchorOf(DocumentRecord* document, uint16_t rectNumber) {
    // Anchors are sorted by offset, so the first match is also the rectangle's anchor that lies
    // earliest in the text.
    return WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
        const auto found = std::ranges::find(anchors, rectNumber, &AreaAnchor::rectNumber);
        return found == anchors.end() ? -1 : static_cast<int32_t>(found - anchors.begin());
    });
}

// A count of 0 makes every number invalid, which is how the operations fall through on an empty
// exclusion area.
bool ValidNumber(int32_t number, int32_t count) {
    return number >= 1 && number <= count;
}

// A rectangle of an area as the host sees it.
void GetAreaRect(DocumentRecord* document, Shape shape, int32_t number, int16_t scrolled, int16_t scaled,
                 Rectangle* out) {
    *out = ShapeRect(shape, number);
    const Point origin = document->drawOrigin;
    // Scrolling comes before scaling. With a draw origin of h 20 and v 100, a rectangle whose left
    // is 50 and top is 130 moves to left 30 and top 30.
    if (scrolled != 0) OffsetRectangle(out, -origin.h, -origin.v);
    if (scaled != 0) {
        ScaleRecord scale = document->device.scale;
        // After scrolling, the document's 0,0 lies at minus the draw origin, so that is the point
        // that must stay fixed while scaling. Point takes v first, unlike the h, v order of the
        // offset call above.
        scale.origin = scrolled != 0 ? Point{-origin.v, -origin.h} : Point{0, 0};
        ScaleRectangle(&scale, nullptr, out);
    }
}

// The first rectangle of the shape that holds the view point.
int32_t PointInArea(DocumentRecord* document, Shape shape, const Point* point, const Point* slop) {
    // Works on a copy and undoes the view transformation in reverse order: scaling first, then
    // scrolling. The host's point is left unchanged.
    Point at = *point;
    ScaleRecord unscale = document->device.scale;
    // Negating the factor asks for the opposite scaling; a factor of 0 means no scaling, so the
    // step is skipped.
    if (unscale.factor != 0) {
        unscale.factor = -unscale.factor;
        ScalePoint(&unscale, nullptr, &at);
    }
    at.v += document->drawOrigin.v;
    at.h += document->drawOrigin.h;
    return PointInShape(shape, &at, nullptr, slop, nullptr);
}

}  // namespace

void SyncContainerRefCons(DocumentRecord* document) {
    SyncValues(document->containerRefCons, CountAreaRects(document->pageArea));
}

// Counts through ExclusionCount rather than the raw shape, so the placeholder of an empty
// exclusion area does not get a value of its own.
void SyncExclusionRefCons(DocumentRecord* document) {
    SyncValues(document->excludeRefCons, ExclusionCount(document));
}

// Must run after the records of the exclusion area have been changed, since the bounds are taken
// from them.
void RecomputeExclusionBounds(DocumentRecord* document) {
    document->device.changeFlags |= DeviceChangeFlags::exclusionArea;
    RecomputeShapeBounds(document->excludeArea);
}

// Answers the offset layout must restart from after a change to container `number`. It reads the
// area indexes left by the last layout, so it does not need the changed shape and can be called
// before or after the edit.
int32_t kxInvalidateFromContainer(DocumentRecord* document, int32_t number) {
    document->device.changeFlags |= DeviceChangeFlags::pageArea;
    // Nothing comes before the first container, so a change there affects the whole text and no
    // search is needed.
    if (number <= 1) {
        kxInvalidateText(document->docRef, 0, document->textLength);
        return 0;
    }
    // A block whose last line reached the container before this one may have lines that now flow into it.
    const int32_t start = WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        // Area indexes count from 0 and container numbers from 1. For number 3 the test is
        // areaIndex + 1 >= 2, so the first block ending in container 2 or later is taken. A block
        // still waiting for layout has no dependable end point and stops the search too.
        const auto found = std::ranges::find_if(blocks, [&](const TextBlock& block) {
            return Has(block.flags, TextBlockFlags::needsLayout) || block.endPoint.areaIndex + 1 >= number - 1;
        });
        // When all blocks end earlier, the change lies beyond the text; the text length is
        // answered and InvalidateToEnd does nothing.
        return found == blocks.end() ? document->textLength : found->startOffset;
    });
    InvalidateToEnd(document, start);
    return start;
}

// Finds the first text that could flow differently because of a rectangle, by growing the extent
// of the blocks from the top until it meets the rectangle. Callers use it for the old place, the
// new place or both.
int32_t kxInvalidateNearRect(DocumentRecord* document, const Rectangle* rectangle) {
    // The nesting path is saved here and must be restored on both outcomes below, so the search
    // answers -1 instead of leaving the function.
    MemoryRef path = kxSaveNestingPath(document, true);
    document->device.changeFlags |= DeviceChangeFlags::exclusionArea;
    Rectangle near = *rectangle;
    // A negative inset enlarges the rectangle by 16 on each side, so 100 to 200 becomes 84 to 216
    // and text just beside it counts as touched.
    InsetRectangle(&near, -16, -16);
    const int32_t start = WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        Rectangle gathered{};
        for (size_t i = 0; i < blocks.size(); ++i) {
            // The first block sets the extent directly, because a union with the initial zero
            // rectangle could pull 0,0 into it.
            if (i == 0)
                gathered = blocks[i].bounds;
            else
                UnionExtent(&gathered, &blocks[i].bounds, &gathered);
            // Tests the extent gathered so far, not just this block, so a rectangle between two
            // blocks is met as soon as the extent spans it. Bounds of a block that needs layout
            // cannot be relied on, so the search stops there as well.
            if (Has(blocks[i].flags, TextBlockFlags::needsLayout) || SectRectangle(&gathered, &near, nullptr)) {
                // Layout restarts one block before the hit; a hit in block 4 answers the start of
                // block 3, and a hit in the first block answers 0.
                return i == 0 ? 0 : blocks[i - 1].startOffset;
            }
        }
        return -1;
    });
    int32_t answer = start;
    // No block comes near the rectangle, so no text is invalidated; only the text bounds are
    // updated, and the text length is answered as the start.
    if (start < 0) {
        kxUpdateTextBounds(document, 0);
        answer = document->textLength;
    } else {
        InvalidateToEnd(document, start);
    }
    kxRestoreNestingPath(document, path);
    return answer;
}

// Containers.

int32_t kxNumContainers(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return CountAreaRects(document->pageArea); });
}

void kxGetContainer(DocumentRef ref, int32_t number, int16_t scrolled, int16_t scaled, Rectangle* out) {
    WithDocument(ref, [&](DocumentRecord* document) {
        *out = {};
        // The output has already been zeroed, so a bad number leaves a defined empty rectangle.
        if (!ValidNumber(number, CountAreaRects(document->pageArea))) return;
        GetAreaRect(document, document->pageArea, number, scrolled, scaled, out);
    });
}

int32_t kxPtInContainer(DocumentRef ref, const Point* point, const Point* slop) {
    return WithDocument(
        ref, [&](DocumentRecord* document) { return PointInArea(document, document->pageArea, point, slop); });
}

// Adds the rectangle and its value at the same position, then restarts layout from the new
// container's number, which is `at` + 1.
void kxInsertContainer(DocumentRef ref, const Rectangle* rectangle, int32_t after, HostValue value, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // The list must match the shape before the insertion, or the new value could land beside
        // the wrong rectangle.
        SyncContainerRefCons(document);
        int32_t at = std::clamp(after, 0, CountAreaRects(document->pageArea));
        if (ShapeIsEmpty(document->pageArea)) {
            // The empty shape's placeholder is not a container: the rectangle takes its place.
            SetShapeRect(document->pageArea, rectangle);
            // The sync may have given the placeholder a value; emptying the list makes the new
            // value the only one, at index 0.
            SetMemorySize(document->containerRefCons, 0);
            at = 0;
        } else {
            InsertShapeRects(document->pageArea, at, rectangle, 1);
        }
        InsertValues(document->containerRefCons, at, 1, value);
        RecomputeShapeBounds(document->pageArea);
        const int32_t start = kxInvalidateFromContainer(document, at + 1);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

// Deletes record `number` of the shape and record `number` - 1 of the values; removing container 3
// makes the former container 4 the new number 3.
void kxRemoveContainer(DocumentRef ref, int32_t number, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // Makes sure the record to be deleted from the value list exists.
        SyncContainerRefCons(document);
        if (!ValidNumber(number, CountAreaRects(document->pageArea))) return;
        DeleteMemory(document->pageArea, number, 1);
        DeleteMemory(document->containerRefCons, number - 1, 1);
        // The old number still works after the deletion, because the search looks only at where
        // the blocks were last laid out.
        const int32_t start = kxInvalidateFromContainer(document, number);
        RecomputeShapeBounds(document->pageArea);
        // Brings the list to whatever count the shape reports once its bounds have been taken
        // again.
        SyncContainerRefCons(document);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

void kxReplaceContainer(DocumentRef ref, const Rectangle* rectangle, int32_t number, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (!ValidNumber(number, CountAreaRects(document->pageArea))) return;
        // Invalidates around the container on both sides of the edit and updates from the lower
        // answer, so the update covers both ranges. The host value stays with the number and is
        // not touched.
        const int32_t before = kxInvalidateFromContainer(document, number);
        SetShapeRecord(document->pageArea, number, *rectangle);
        const int32_t after = kxInvalidateFromContainer(document, number);
        RecomputeShapeBounds(document->pageArea);
        UpdateFrom(document, std::min(before, after), mode);
        ++document->changeCount;
    });
}

void kxSwapContainers(DocumentRef ref, int32_t first, int32_t second, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        SyncContainerRefCons(document);
        const int32_t count = CountAreaRects(document->pageArea);
        if (!ValidNumber(first, count) || !ValidNumber(second, count)) return;
        // Both records move together, so each value stays with its rectangle; only the numbers
        // change hands.
        SwapRecords(document->pageArea, first, second, sizeof(Rectangle));
        SwapRecords(document->containerRefCons, first - 1, second - 1, sizeof(HostValue));
        const int32_t start =
            std::max(kxInvalidateFromContainer(document, first), kxInvalidateFromContainer(document, second));
        RecomputeShapeBounds(document->pageArea);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

HostValue kxGetContainerRefCon(DocumentRef ref, int32_t number) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        // Syncing first makes the list size equal to the container count, so the size can serve as
        // the check on the number.
        SyncContainerRefCons(document);
        return ValidNumber(number, GetMemorySize(document->containerRefCons))
                   ? GetValue(document->containerRefCons, number - 1)
                   : HostValue{0};
    });
}

void kxSetContainerRefCon(DocumentRef ref, int32_t number, HostValue value) {
    WithDocument(ref, [&](DocumentRecord* document) {
        SyncContainerRefCons(document);
        if (ValidNumber(number, GetMemorySize(document->containerRefCons))) {
            SetValue(document->containerRefCons, number - 1, value);
        }
    });
}

namespace {

// The record of the line that holds block index `at`: the last record that starts at or before it.
int32_t AreaIndexAt(const TextBlock& block, int32_t at) {
    // Without line records the block's end point is the only position known, so its area stands
    // for the whole block.
    if (block.linePoints == nullptr) return block.endPoint.areaIndex;
    return WithRecords<LinePoint>(block.linePoints, [&](std::span<LinePoint> points) {
        int32_t area = block.endPoint.areaIndex;
        for (const LinePoint& point : points) {
            // With records at 0, 40 and 80, `at` 50 stops at the third and answers the area of the
            // second. The first record is exempt from the offset test, so it always supplies an
            // area unless it is the terminator.
            if (point.flags == terminatorFlags || (point.offset > at && &point != points.data())) break;
            area = point.areaIndex;
        }
        return area;
    });
}

// The first line of the block laid out in area `areaIndex`: its text offset, -1 for none; `passed` is set when
// the block's lines already lie beyond it.
int32_t FirstLineInArea(const TextBlock& block, int32_t areaIndex, bool* passed) {
    if (block.linePoints == nullptr) return -1;
    return WithRecords<LinePoint>(block.linePoints, [&](std::span<LinePoint> points) {
        for (const LinePoint& point : points) {
            if (point.flags == terminatorFlags) break;
            // Records that do not start a line are passed over, since their offset would not be
            // the beginning of a line.
            if (!Has(point.flags, LinePointFlags::lineStart)) continue;
            if (point.areaIndex == areaIndex) return block.startOffset + point.offset;
            // Areas are filled in order, so a line in a later area means that no later line can
            // lie in the wanted one. Setting `passed` also ends the caller's walk over the blocks.
            if (point.areaIndex > areaIndex) {
                *passed = true;
                break;
            }
        }
        return -1;
    });
}

}  // namespace

int32_t kxOffsetToContainer(DocumentRef ref, int32_t offset) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t at = kxPinOffset(document, offset);
        // The block is copied because kxFindTextBlock leaves the block records in use; they are
        // released right after, before the line records are read.
        const TextBlock block = *kxFindTextBlock(document, at, nullptr, true, false);
        UnuseMemory(document->textBlocks);
        // Line records hold offsets relative to the block, hence the subtraction; adding 1 turns
        // the area index into a container number.
        return AreaIndexAt(block, at - block.startOffset) + 1;
    });
}

// Walks the blocks from the top, laying out each one before looking at its lines, and stops at the
// first match or as soon as a line lies beyond the container. A container near the start therefore
// costs little layout.
int32_t kxContainerToOffset(DocumentRef ref, int32_t number) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t blocks = GetMemorySize(document->textBlocks);
        bool passed = false;
        for (int32_t index = 0; index < blocks && !passed; ++index) {
            // Only the start offset is taken and the records are released again, so no reference
            // into them is held while the lookup lays out text.
            const int32_t start = UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(index)].startOffset;
            UnuseMemory(document->textBlocks);
            const TextBlock block = *kxFindTextBlock(document, start, nullptr, true, false);
            UnuseMemory(document->textBlocks);
            const int32_t found = FirstLineInArea(block, number - 1, &passed);
            if (found >= 0) return found;
        }
        return -1;
    });
}

// Exclusion rectangles.

int32_t kxNumExclusions(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return ExclusionCount(document); });
}

void kxGetExclusion(DocumentRef ref, int32_t number, int16_t scrolled, int16_t scaled, Rectangle* out) {
    WithDocument(ref, [&](DocumentRecord* document) {
        *out = {};
        if (!ValidNumber(number, ExclusionCount(document))) return;
        GetAreaRect(document, document->excludeArea, number, scrolled, scaled, out);
    });
}

int32_t kxPtInExclusion(DocumentRef ref, const Point* point, const Point* slop) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        // An empty exclusion area may still hold a placeholder record, which must not be reported
        // as a hit.
        if (ExclusionCount(document) == 0) return 0;
        return PointInArea(document, document->excludeArea, point, slop);
    });
}

void kxInsertExclusion(DocumentRef ref, const Rectangle* rectangle, int32_t after, HostValue value, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        SyncExclusionRefCons(document);
        const int32_t count = ExclusionCount(document);
        int32_t at = 0;
        if (count > 0) {
            // An `after` below 0 puts the rectangle first and one above the count puts it last.
            at = std::clamp(after, 0, count);
            InsertShapeRects(document->excludeArea, at, rectangle, 1);
            // Runs after the position is clamped, so the numbers shifted are exactly those of the
            // rectangles that moved up.
            ShiftAnchorNumbers(document, at, 1);
        } else {
            AddRectToShape(document->excludeArea, rectangle);
            SetMemorySize(document->excludeRefCons, 0);
        }
        InsertValues(document->excludeRefCons, at, 1, value);
        RecomputeExclusionBounds(document);
        const int32_t start = kxInvalidateNearRect(document, rectangle);
        UpdateAndDrawAreas(document, start, mode);
        ++document->changeCount;
    });
}

void kxInsertExclusionShape(DocumentRef ref, int32_t after, Shape shape, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // An empty shape leaves the document untouched: no invalidation, no update and no change
        // counted.
        if (ShapeIsEmpty(shape)) return;
        SyncExclusionRefCons(document);
        const int32_t count = ExclusionCount(document);
        const int32_t added = CountAreaRects(shape);
        int32_t at = 0;
        if (count > 0) {
            at = std::clamp(after, 0, count);
            const std::span rects = UseRecords<Rectangle>(shape);
            // Skips the shape's own bounds record. Inserting 3 rectangles after number 1 makes
            // them numbers 2 to 4, and an anchor on the former number 2 is renumbered to 5.
            InsertShapeRects(document->excludeArea, at, rects.data() + 1, added);
            UnuseMemory(shape);
            ShiftAnchorNumbers(document, at, added);
        } else {
            // The empty area becomes the shape, as kxSetAreas would make it, without a second change counted.
            CopyMemoryBlock(shape, document->excludeArea);
            SetMemorySize(document->excludeRefCons, 0);
        }
        InsertValues(document->excludeRefCons, at, added, 0);
        RecomputeExclusionBounds(document);
        Rectangle bounds{};
        GetShapeBounds(shape, &bounds);
        // The bounds enclose all the inserted rectangles, so one search covers them instead of one
        // per rectangle.
        const int32_t start = kxInvalidateNearRect(document, &bounds);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

namespace {

// Hands a floating embed its release and frees its record.
void ReleaseFloatingEmbed(DocumentRecord* document, int32_t number) {
    const auto embedRef = reinterpret_cast<MemoryRef>(GetValue(document->excludeRefCons, number - 1));
    if (embedRef == nullptr) return;
    // Cleared before the callback and the disposal, so the list no longer refers to the embed
    // while it is being torn down.
    SetValue(document->excludeRefCons, number - 1, 0);
    Rectangle rect = ShapeRect(document->excludeArea, number);
    Point offset{-document->drawOrigin.v, -document->drawOrigin.h};
    auto* const embed = static_cast<FloatingEmbed*>(UseMemory(embedRef));
    // The callback is optional, but the record is freed either way. It gets the rectangle in
    // document coordinates, with minus the draw origin as a separate offset.
    if (embed->proc != nullptr) embed->proc(document, embed, &rect, &offset, FloatingEmbedVerb::release);
    UnuseMemory(embedRef);
    DisposeMemory(embedRef);
}

}  // namespace

// Removes the rectangle with everything that refers to its number. The nesting path is saved
// before the embed's callback and restored before the update.
void kxRemoveExclusion(DocumentRef ref, int32_t number, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        SyncExclusionRefCons(document);
        const int32_t count = ExclusionCount(document);
        if (!ValidNumber(number, count)) return;
        MemoryRef path = kxSaveNestingPath(document, true);
        if (Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds)) ReleaseFloatingEmbed(document, number);
        const auto removed = static_cast<uint16_t>(number);
        int32_t start = 0;
        if (count == 1) {
            // The last rectangle cannot simply be deleted as a record; the area is reset to an
            // empty shape and its value list emptied. The whole text is then invalidated, so the
            // update starts at 0.
            SetShapeRect(document->excludeArea, nullptr);
            SetMemorySize(document->excludeRefCons, 0);
            RemoveAnchorsIf(document, [&](const AreaAnchor& anchor) { return anchor.rectNumber == removed; });
            kxInvalidateText(document->docRef, 0, document->textLength);
        } else {
            // Read before the deletion, because afterwards this number belongs to the next
            // rectangle.
            const Rectangle rect = ShapeRect(document->excludeArea, number);
            DeleteMemory(document->excludeArea, number, 1);
            DeleteMemory(document->excludeRefCons, number - 1, 1);
            start = kxInvalidateNearRect(document, &rect);
            // Must come before the renumbering. When rectangle 2 goes, anchors on 2 are dropped
            // and then 3 becomes 2; the other way round, the anchors of the former 3 would be
            // dropped as well.
            RemoveAnchorsIf(document, [&](const AreaAnchor& anchor) { return anchor.rectNumber == removed; });
            ShiftAnchorNumbers(document, number, -1);
        }
        RecomputeExclusionBounds(document);
        kxRestoreNestingPath(document, path);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

void kxReplaceExclusion(DocumentRef ref, const Rectangle* rectangle, int32_t number, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (!ValidNumber(number, ExclusionCount(document))) return;
        const Rectangle old = ShapeRect(document->excludeArea, number);
        // Text around the old place flows back and text around the new place has to make room, so
        // both are searched and the lower offset wins.
        int32_t start = std::min(kxInvalidateNearRect(document, &old), kxInvalidateNearRect(document, rectangle));
        // An anchored rectangle also concerns the paragraph it is anchored to, which may lie above
        // both places. The first anchor is enough, since invalidation runs from there to the end
        // of the text.
        const int32_t anchor = FirstAnchorOf(document, static_cast<uint16_t>(number));
        if (anchor >= 0) {
            AreaAnchor record{};
            GetMemoryRecord(document->areaAnchors, anchor, &record);
            InvalidateToEnd(document, record.offset);
            start = std::min(start, record.offset);
        }
        SetShapeRecord(document->excludeArea, number, *rectangle);
        RecomputeExclusionBounds(document);
        UpdateAndDrawAreas(document, start, mode);
        ++document->changeCount;
    });
}

void kxSwapExclusions(DocumentRef ref, int32_t first, int32_t second, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        SyncExclusionRefCons(document);
        const int32_t count = ExclusionCount(document);
        if (!ValidNumber(first, count) || !ValidNumber(second, count)) return;
        SwapRecords(document->excludeArea, first, second, sizeof(Rectangle));
        SwapRecords(document->excludeRefCons, first - 1, second - 1, sizeof(HostValue));
        // Read after the exchange, but both places are invalidated, so it does not matter which
        // number holds which rectangle.
        const Rectangle a = ShapeRect(document->excludeArea, first);
        const Rectangle b = ShapeRect(document->excludeArea, second);
        const int32_t start = std::max(kxInvalidateNearRect(document, &a), kxInvalidateNearRect(document, &b));
        RecomputeExclusionBounds(document);
        UpdateFrom(document, start, mode);
        ++document->changeCount;
    });
}

HostValue kxGetExclusionRefCon(DocumentRef ref, int32_t number) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        SyncExclusionRefCons(document);
        return ValidNumber(number, GetMemorySize(document->excludeRefCons))
                   ? GetValue(document->excludeRefCons, number - 1)
                   : HostValue{0};
    });
}

void kxSetExclusionRefCon(DocumentRef ref, int32_t number, HostValue value) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // A value set before the list was brought up to length would otherwise be refused for a
        // valid number.
        SyncExclusionRefCons(document);
        if (ValidNumber(number, GetMemorySize(document->excludeRefCons))) {
            SetValue(document->excludeRefCons, number - 1, value);
        }
    });
}

// Anchors.

int32_t kxAnchorExclusion(DocumentRef ref, int32_t offset, uint16_t rectNumber, DrawMode mode) {
    // The start answered is that of the paragraph holding the pinned offset, whether or not an
    // anchor was added. A number that names no rectangle still clears an equal anchor and redoes
    // the layout.
    return WithDocument(ref, [&](DocumentRecord* document) {
        MemoryRef path = kxSaveNestingPath(document, true);
        int32_t start = 0;
        kxFindPar(document->docRef, kxPinOffset(document, offset), &start, nullptr);
        // One anchor per rectangle and paragraph: an earlier one of the same pair goes first.
        RemoveAnchorsIf(document, [&](const AreaAnchor& anchor) {
            return anchor.offset == start && anchor.rectNumber == rectNumber;
        });
        if (ValidNumber(rectNumber, ExclusionCount(document))) {
            // Searched after the removal above, which may have moved records. The lower bound
            // keeps the list sorted by offset: with anchors at 0, 30 and 80, a new one at 30 goes
            // to index 1, ahead of the equal one.
            const int32_t at = WithRecords<AreaAnchor>(document->areaAnchors, [&](std::span<AreaAnchor> anchors) {
                const auto found = std::ranges::lower_bound(anchors, start, {}, &AreaAnchor::offset);
                return static_cast<int32_t>(found - anchors.begin());
            });
            *static_cast<AreaAnchor*>(InsertMemory(document->areaAnchors, at, 1)) = {start, rectNumber, 0};
            UnuseMemory(document->areaAnchors);
        }
        InvalidateToEnd(document, start);
        kxRestoreNestingPath(document, path);
        UpdateFrom(document, start, UpdateMode(mode));
        return start;
    });
}

// Deletes a single record, so a rectangle anchored in two paragraphs keeps its later anchor.
void kxRemoveExclusionAnchor(DocumentRef ref, uint16_t rectNumber) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t index = FirstAnchorOf(document, rectNumber);
        if (index >= 0) DeleteMemory(document->areaAnchors, index, 1);
    });
}

int32_t kxExclusionAnchorOffset(DocumentRef ref, uint16_t rectNumber) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        if (document->currentNestedText != nullptr) return -1;
        const int32_t index = FirstAnchorOf(document, rectNumber);
        if (index < 0) return -1;
        AreaAnchor anchor{};
        GetMemoryRecord(document->areaAnchors, index, &anchor);
        return anchor.offset;
    });
}

// Keeps the numbers usable as record indexes. With 3 rectangles, anchors numbered 0 or 4 go and 1
// to 3 stay in order; with an empty exclusion area all of them go.
void DropBadAreaAnchors(DocumentRecord* document) {
    const int32_t count = ExclusionCount(document);
    RemoveAnchorsIf(document, [&](const AreaAnchor& anchor) { return !ValidNumber(anchor.rectNumber, count); });
}

}  // namespace kx
