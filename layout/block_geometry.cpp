/*
 * Works on the line records of text blocks in place: it narrows the layout area by margins, writes
 * the records of a block that found no room, and refreshes bounds and cell fills once records
 * stand. Loops over a block stop at the terminator record, found by its exact flags value.
 * Functions that need paragraph formats prepare a StyleWalk, move it from line to line, and end it
 * with a null walk before releasing the records. Exclusion rectangles are moved through the sorted
 * anchor list, which kxFindAreaAnchor leaves in use for its caller to release.
 */
#include "layout/block_geometry.h"

#include <algorithm>
#include <span>

#include "document/formats/style_walk.h"
#include "document/tables/structure.h"
#include "kxtext/memory.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "layout/char_locs.h"
#include "layout/right_to_left.h"
#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {

namespace {

// Gives a zero rectangle when extra margins do not apply, so the insets have a definite start
// before pageInsetsProc is given them.
Rectangle ExtraMargins(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply) ? document->docInfo.extraMargins : Rectangle{};
}

// Compares the whole flags word, so a record that merely shares some bits with the terminator does
// not end the list. Without a terminator the answer is the full size, and first() then takes every
// record.
size_t TerminatorIndex(std::span<const LinePoint> points) {
    const auto found = std::ranges::find(points, terminatorFlags, &LinePoint::flags);
    return found == points.end() ? points.size() : static_cast<size_t>(found - points.begin());
}

}  // namespace

void kxApplyPageMargins(DocumentRecord* document, int32_t areaNumber, LineLayoutContext* context, Bool16 applyTop) {
    Rectangle& area = context->area;
    // Without repeating pages nothing remembers that the margins were applied, so each call
    // narrows the area again. The caller must pass an area that has not been narrowed yet.
    if (context->rectsPerPage <= 0) {
        const DocInfoFlags flags = document->docInfo.flags;
        if (Has(flags, DocInfoFlags::boundedPageArea) || !Has(flags, DocInfoFlags::extraMarginsApply)) return;
        context->insets = document->docInfo.extraMargins;
        area.left += context->insets.left;
        area.right -= context->insets.right;
        if (applyTop != 0) area.top += context->insets.top;
        return;
    }
    // insetsArea remembers which area the insets belong to, so the host is asked once while the
    // same area goes on. The top moves only on that change, whereas the sides below are narrowed
    // on every call.
    if (areaNumber != context->insetsArea) {
        context->insets = ExtraMargins(document);
        document->procs.pageInsetsProc(document, areaNumber + 1, &context->insets);
        context->insetsArea = areaNumber;
        if (applyTop != 0) area.top += context->insets.top;
    }
    const int32_t perPage = context->rectsPerPage;
    // Adding perPage before the second remainder keeps the place in range for a negative area
    // number. With 3 rectangles to a page, area 7 has place 1 and gets neither side margin, and
    // area -1 has place 2 and gets the right one. With 1 to a page both margins apply.
    const int32_t place = (areaNumber % perPage + perPage) % perPage;
    if (place == 0) area.left += context->insets.left;
    if (place == perPage - 1) area.right -= context->insets.right;
}

void kxSetEmptyBlockLine(DocumentRecord* document, LineLayoutContext* context) {
    TextBlock* const block = context->block;
    Rectangle below{};
    GetShapeBounds(document->pageArea, &below);
    // With a page area bottom of 700 the rectangle runs from 701 to 702, so it shares no edge with
    // the page. Left and right stay those of the page area.
    below.bottom += 2;
    below.top = below.bottom - 1;
    LinePoint* const point = context->point;
    point[0] = LinePoint{};
    point[1] = LinePoint{};
    point[0].flags = LinePointFlags::lineEnd | LinePointFlags::valid | LinePointFlags::lineStart;
    point[0].areaIndex = context->areaNumber;
    point[0].bounds = below;
    point[1].flags = terminatorFlags;
    // The terminator's offset is the block's length, so the single record before it covers all the
    // text. The clamp fits the length into the 16-bit field.
    point[1].offset = static_cast<uint16_t>(std::clamp(block->endOffset - block->startOffset, 0, 0xFFFF));
    point[1].bounds = below;
    block->bounds = below;
    // endPoint is a copy of the record, so it is taken only after the record's fields are
    // complete.
    block->endPoint = point[0];
    block->flags |= TextBlockFlags::overflow;
}

AreaAnchor* kxFindAreaAnchor(DocumentRecord* document, int32_t offset, int32_t* count) {
    if (count != nullptr) *count = 0;
    if (document->areaAnchors == nullptr || GetMemorySize(document->areaAnchors) == 0) return nullptr;
    const std::span anchors = UseRecords<AreaAnchor>(document->areaAnchors);
    // The binary search relies on anchors sorted by ascending offset. Among anchors with equal
    // offsets it finds the first, so a caller can walk on through the rest.
    const auto found = std::ranges::lower_bound(anchors, offset, {}, &AreaAnchor::offset);
    if (found == anchors.end()) {
        UnuseMemory(document->areaAnchors);
        return nullptr;
    }
    if (count != nullptr) *count = static_cast<int32_t>(anchors.end() - found);
    // The pointer leads into the anchor list, so it holds only while the list stays in use.
    return &*found;
}

void kxMoveAnchoredAreas(DocumentRecord* document, LineLayoutContext* context) {
    if (document->currentNestedText != nullptr || document->excludeArea == nullptr) return;
    const int32_t lineStart = context->block->startOffset + context->point->offset;
    int32_t count = 0;
    const AreaAnchor* const first = kxFindAreaAnchor(document, lineStart, &count);
    if (first == nullptr) return;
    bool moved = false;
    const std::span rects = UseRecords<Rectangle>(document->excludeArea);
    for (const AreaAnchor& anchor : std::span(first, static_cast<size_t>(count))) {
        // Anchors ascend and the first is not before lineStart, so only those exactly at the
        // line's start get past this test.
        if (anchor.offset > lineStart) break;
        // Anchors come from files too: a number outside the exclusion area names no rectangle.
        if (anchor.rectNumber < 1 || anchor.rectNumber >= rects.size()) continue;
        Rectangle& rect = rects[anchor.rectNumber];
        // A rectangle already at the right top does not count as moved. Laying the same line out
        // again therefore causes no redraw.
        if (rect.top == context->area.top) continue;
        OffsetRectangle(&rect, 0, context->area.top - rect.top);
        moved = true;
    }
    UnuseMemory(document->excludeArea);
    // Pairs with the use that kxFindAreaAnchor left on the list when it returned an anchor.
    UnuseMemory(document->areaAnchors);
    if (!moved) return;
    // The shape's own bounds are derived from its rectangles, so they must be taken again after
    // one has moved.
    RecomputeShapeBounds(document->excludeArea);
    document->device.changeFlags |= DeviceChangeFlags::exclusionArea;
    document->attributes2 |= DocumentAttribute2::redrawPageAreas;
}

void RepositionBlockPoints(DocumentRecord* document, TextBlock* block) {
    Rectangle page{};
    GetShapeBounds(document->pageArea, &page);
    const int16_t direction = static_cast<int16_t>(document->systemDirection);
    Clear(block->flags, TextBlockFlags::fixPoints);
    if (Has(block->flags, TextBlockFlags::forceLayout)) {
        // The lines are built again anyway; only the bounds must stand on the right side meanwhile.
        MirrorRectangleHorizontally(&page, &block->bounds, direction);
        return;
    }
    const std::span all = UseRecords<LinePoint>(block->linePoints);
    const std::span points = all.first(TerminatorIndex(all));
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, 1);
    // The horizontal extent starts again at zero width, and the records are then united into it
    // line by line.
    block->bounds.left = block->bounds.right;
    size_t at = 0;
    while (at < points.size()) {
        size_t last = at;
        while (last + 1 < points.size() && !Has(points[last].flags, LinePointFlags::lineEnd)) ++last;
        const auto count = static_cast<uint16_t>(last - at + 1);
        kxSetWalkStyle(&walk, block->startOffset + points[at].offset);
        // Only lines of paragraphs that follow the system direction have their runs arranged. The
        // other lines keep their places but still count towards the bounds.
        if (walk.par != nullptr && walk.par->flags2 == ParFlags2::systemDirection)
            kxOffsetDirectionRuns(document, &page, direction, &points[at], count);
        for (const LinePoint& point : points.subspan(at, count)) AddLinePointToBounds(&point, &block->bounds);
        at = last + 1;
    }
    // A null walk ends the one prepared above. Its last argument must be the same as at the start.
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    UnuseMemory(block->linePoints);
}

void AddLinePointToBounds(const LinePoint* point, Rectangle* bounds) {
    // Works on a copy, so the fill enlarges the united bounds but never the record's own
    // rectangle.
    Rectangle rect = point->bounds;
    rect.bottom += point->cellFill;
    UnionExtent(bounds, &rect, bounds);
}

void SetTableCellFill(DocumentRecord* document, TextBlock* block) {
    const std::span all = UseRecords<LinePoint>(block->linePoints);
    const std::span points = all.first(TerminatorIndex(all));
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, 1);
    // Finds the index of the last record of the line that holds `index`, or the last real record
    // when no line end follows.
    const auto lineEndFrom = [&](size_t index) {
        while (index + 1 < points.size() && !Has(points[index].flags, LinePointFlags::lineEnd)) ++index;
        return index;
    };
    size_t at = 0;
    while (at < points.size()) {
        kxSetWalkStyle(&walk, block->startOffset + points[at].offset);
        if (walk.par == nullptr || walk.par->tableColumns == 0) {
            at = lineEndFrom(at) + 1;
            continue;
        }
        Rectangle row{};
        // The count is raised to at least 1 so that the loop always moves on, and rowEnd is held
        // to the real records.
        const int32_t rowCount = std::max(GetParagraphPointBounds(&points[at], &row), 1);
        const size_t rowEnd = std::min(points.size(), at + static_cast<size_t>(rowCount));
        while (at < rowEnd) {
            size_t last = at;
            // A piece ends at a line end or at the end of a cell, because cells of one row can
            // follow each other without a line end between them.
            while (last + 1 < rowEnd &&
                   !Has(points[last].flags, LinePointFlags::lineEnd | LinePointFlags::endsTableCell))
                ++last;
            const LinePointFlags ends = points[last].flags;
            // A cell goes on when its piece ends neither the paragraph nor the cell and a real
            // record follows. It then fills to the top of that next line, otherwise to the row's
            // bottom. A record with bottom 120 before a line with top 124 gets 4, and a last line
            // with bottom 140 in a row ending at 150 gets 10.
            const bool cellGoesOn = !Has(ends, LinePointFlags::endsWithParagraph | LinePointFlags::endsTableCell) &&
                                    last + 1 < all.size() && all[last + 1].flags != terminatorFlags;
            const int32_t target = cellGoesOn ? all[last + 1].bounds.top : row.bottom;
            for (LinePoint& point : points.subspan(at, last - at + 1)) {
                point.cellFill = static_cast<uint16_t>(std::clamp(target - point.bounds.bottom, 0, 0xFFFF));
                // endPoint is a separate copy of a record, matched by offset, and would keep a
                // stale fill without this.
                if (point.offset == block->endPoint.offset) block->endPoint.cellFill = point.cellFill;
            }
            at = last + 1;
        }
    }
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    UnuseMemory(block->linePoints);
}

int32_t kxGetSelectPointGeometry(DocumentRecord* document, TextBlock* block, const SelectPoint* point, Rectangle* line,
                                 int16_t* textTop) {
    const std::span points = UseRecords<const LinePoint>(block->linePoints);
    // A block that holds only a terminator still counts as one record, so the index below cannot
    // wrap under zero.
    const size_t count = std::max<size_t>(TerminatorIndex(points), 1);
    const size_t index = std::min<size_t>(point->linePointIndex, count - 1);
    const LinePoint& record = points[index];
    if (textTop != nullptr) *textTop = record.textTop;
    if (line != nullptr) {
        uint16_t first = static_cast<uint16_t>(index);
        const uint16_t records = FindLineInBlock(document, block, &first, nullptr, nullptr);
        // FindLineInBlock moves `first` back to the line's first record. The rectangle joins that
        // record's top left to the last record's bottom right.
        const size_t last = std::min<size_t>(first + std::max<uint16_t>(records, 1) - 1, points.size() - 1);
        *line = {points[first].bounds.top, points[first].bounds.left, points[last].bounds.bottom,
                 points[last].bounds.right};
    }
    // Read before the records are released, since `record` refers into them.
    const int32_t caret = record.bounds.left + point->caretH;
    UnuseMemory(block->linePoints);
    return caret;
}

}  // namespace kx
