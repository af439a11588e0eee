/*
 * Maps a window point to document coordinates, to a page, an area rectangle and a line, and in the
 * end to a text offset. kxDefaultDocumentPointToOffsetProc runs the long path: it lays out text as
 * far down as the point, clamps the point to the text, has kxFindPointLine choose block and run,
 * and lets HitRunEdges choose the character edge. kxFindPointLine narrows the search by area
 * number before it asks single blocks. kxPtInView is the other way in and answers with flags for
 * the regions the point lies in. Pointers into blocks and line records are valid only while their
 * list is in use, so each list is let go after the last read.
 */
#include "layout/hit_test.h"

#include <algorithm>
#include <span>

#include "document/formats/runs.h"
#include "document/life/document.h"
#include "document/links/links.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"
#include "layout/char_locs.h"
#include "layout/format_block.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "layout/right_to_left.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/geometry.h"
#include "memory/shape.h"
#include "platform/windows/colors.h"

namespace kx {
namespace {

constexpr DocInfoFlags repeatingPages = DocInfoFlags::pagesRepeatDown | DocInfoFlags::pagesRepeatAcross;
// Each pass that finds no rectangle under the point widens every rectangle by this much on every side.
constexpr int32_t areaSlopStep = 16;
// The breaks that end a run and are not a place for the caret after the run.
constexpr LinePointFlags runEndBreaks = endsWithBreak;
// Used with HasAll: both ends must be on the same run.
constexpr LinePointFlags lineAndParagraphEnd = LinePointFlags::endsWithLineBreak | LinePointFlags::endsWithParagraph;

// forceLayout alone does not make a block stale here; kxFindPointInBlock deals with that flag when
// it is asked about the block.
bool IsLaidOut(const TextBlock& block) {
    return !Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::moved);
}

// How far a rectangle must grow on every side to hold the point (bottom and right edges exclusive).
int32_t GrowthToHold(const Point& point, const Rectangle& rect) {
    // Since bottom and right are exclusive, a point at v 100 against a bottom of 100 needs a
    // growth of 1. The larger of the two directions decides, because the rectangle grows equally
    // on all sides.
    const int32_t dv = point.v < rect.top ? rect.top - point.v : point.v >= rect.bottom ? point.v - rect.bottom + 1 : 0;
    const int32_t dh = point.h < rect.left ? rect.left - point.h : point.h >= rect.right ? point.h - rect.right + 1 : 0;
    return std::max(dv, dh);
}

// The page-area rectangle number (over repeated pages) the search for a line starts in. The slop grows in steps
// until a rectangle holds the point; the rectangle needing the fewest steps wins, the first of equals.
int32_t AreaNumberAtPoint(DocumentRecord* document, const Point* point) {
    if (!Has(document->docInfo.flags, DocInfoFlags::boundedPageArea)) return 0;
    const int32_t perPage = CountAreaRects(document->pageArea);
    if (perPage == 0) return 0;
    Point pageOffset{};
    int32_t page = 0;
    if (Has(document->docInfo.flags, repeatingPages))
        page = kxPageAtPoint(document->selfRef, point, &pageOffset, nullptr, nullptr, nullptr, 0);
    // The point is moved back by its page's offset, because the rectangles are stored once, for
    // the first page.
    const Point onTemplate{point->v - pageOffset.v, point->h - pageOffset.h};
    // Entry 0 of the page area is not one of the candidates, so rectangle n is stored at entry n +
    // 1.
    const std::span rects = UseRecords<Rectangle>(document->pageArea).subspan(1);
    int32_t best = 0;
    int64_t bestSteps = INT64_MAX;
    for (size_t at = 0; at < rects.size(); ++at) {
        const int64_t growth = GrowthToHold(onTemplate, rects[at]);
        // Rounds up to whole steps: growth 0 takes 0 steps, 1 to 16 take 1, and 17 takes 2.
        // Rectangles within the same step therefore tie, and the strict comparison below keeps the
        // earlier one.
        const int64_t steps = (growth + areaSlopStep - 1) / areaSlopStep;
        if (steps < bestSteps) {
            bestSteps = steps;
            best = static_cast<int32_t>(at);
        }
    }
    UnuseMemory(document->pageArea);
    // Numbers run on from page to page: with 3 rectangles per page, rectangle 1 on page 2 is
    // number 7. Line records carry the same numbering in areaIndex.
    return page * perPage + best;
}

// The index after the last record of the line that starts at `first`.
size_t LineEndAfter(std::span<const LinePoint> points, size_t first) {
    // The records must end with a terminator, which belongs to no line. The scan never steps past
    // it, so callers can read the record at the returned index without a bounds check.
    size_t at = first;
    while (points[at].flags != terminatorFlags && !Has(points[at].flags, LinePointFlags::lineEnd)) ++at;
    return points[at].flags == terminatorFlags ? at : at + 1;
}

// A column without a width of its own takes the row's common cellWidth. The mask drops the other
// bits kept in the position.
int32_t ColumnWidth(const ParInfo* par, int32_t column) {
    const int32_t width = par->tabs[column].position & cellWidthMask;
    return width != 0 ? width : par->cellWidth;
}

// In a table line: the first line of the table in the column under the point, or the line itself when the
// table cannot be read.
size_t TableLineAtPoint(DocumentRecord* document, TextBlock* block, std::span<const LinePoint> points, size_t line,
                        const Point* point) {
    OffsetPair table{};
    // The table's range is in document offsets, so a record's offset has to have the block's start
    // added before the two are compared.
    kxGetTableRange(document->selfRef, block->startOffset + points[line].offset, &table);
    if (table.end <= table.begin) return line;
    const int32_t perPage = CountAreaRects(document->pageArea);
    if (perPage == 0) return line;
    // The area number is brought back to the first page's rectangle: number 7 with 3 per page is
    // rectangle 1, at entry 2. The rectangle is copied, so the page area can be let go at once.
    Rectangle area =
        UseRecords<Rectangle>(document->pageArea)[static_cast<size_t>(points[line].areaIndex % perPage) + 1];
    UnuseMemory(document->pageArea);

    const ParInfo* const par = kxUseParAtOffset(document, block->startOffset + points[line].offset);
    const int32_t available = kxGetTableColumnEdges(document, par, 0, points[line].areaIndex, &area);
    const int32_t columns = std::clamp<int32_t>(par->tableColumns, 1, std::min<int32_t>(par->tabCount, maxTabStops));
    // `edge` starts at the left of the first column and moves right until it passes the point.
    // From 0 with widths 50 and 60, a point at 70 passes the edge at 50, stops at 110 and gives
    // column 2. In nested text the table indent is left out.
    int32_t edge = area.left + (document->currentNestedText == nullptr ? GetTableIndent(par, available) : 0);
    // Columns beyond the row's records are not counted, so that a row of zero widths still ends.
    int32_t column = 0;
    while (column < columns && edge <= point->h) edge += ColumnWidth(par, column++);
    // Columns count from 1, as 0 in a record means no cell. A point left of the table ends the
    // walk at 0 and is given the first column; one right of it stays in the last.
    column = std::max(column, 1);
    UnuseMemory(document->pars);

    // Only this block's lines are searched. The first line in the wanted column that reaches below
    // the point wins, with the cell's fill counted as part of the line. If none does, the line the
    // caller found is kept.
    for (size_t at = 0; points[at].flags != terminatorFlags;) {
        const size_t next = LineEndAfter(points, at);
        const int32_t offset = block->startOffset + points[at].offset;
        if (offset >= table.begin && offset < table.end && (points[at].cellNumber & cellNumberMask) == column) {
            // When the next record has column number 0, this line is taken however far down the
            // point lies.
            const bool lastInColumn = (points[next].cellNumber & cellNumberMask) == 0;
            if (lastInColumn || point->v < points[at].bounds.bottom + points[at].cellFill) return at;
        }
        at = next;
    }
    return line;
}

}  // namespace

// The result is written only at the end, from a local copy, so `out` may be the same point as
// `window`.
void kxWindowToDocumentPoint(DocumentRecord* document, const Point* window, const Point* offset, Point* out) {
    Point point = *window;
    if (Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0) {
        // The view scale is undone first, by the negated factor about the same origin, since the
        // origins added below are unscaled. For v 30, a draw origin of 200 and a device origin of
        // 10, the document v is 220.
        const ScaleRecord undo{document->device.scale.origin, -document->device.scale.factor};
        ScalePoint(&undo, nullptr, &point);
    }
    point.v += document->drawOrigin.v - document->device.origin.v;
    point.h += document->drawOrigin.h - document->device.origin.h;
    if (offset != nullptr) {
        point.v += offset->v;
        point.h += offset->h;
    }
    *out = point;
}

// Pages run in one direction only: down when pagesRepeatDown is set, else across. The direction
// not used reports a pitch of 0 and an offset of 0.
uint16_t kxPageAtPoint(DocumentRef docRef, const Point* point, Point* pageOffset, int32_t* pitchH, int32_t* pitchV,
                       int32_t* limit, Bool16 inView) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    Rectangle bounds{};
    GetShapeBounds(document->pageArea, &bounds);
    // With `inView` the caller's point is in view coordinates, so the page bounds are moved there
    // rather than the point.
    if (inView != 0) OffsetRectangle(&bounds, -document->drawOrigin.h, -document->drawOrigin.v);
    const DocInfo& info = document->docInfo;
    const int32_t textLimit = bounds.top + document->textBounds.Height() + info.pageGapV + info.pageEndAllowance - 1;
    int32_t page = 0;
    Point offset{};
    int32_t down = 0;
    int32_t across = 0;
    // A gap that eats the whole page would give a pitch of 0 or less: such pages stand one unit apart.
    if (Has(info.flags, DocInfoFlags::pagesRepeatDown)) {
        // With a page height of 700 and a gap of 20 the pitch is 720, so a point 1500 below the
        // top of the bounds is on page 2, whose offset is 1440.
        down = std::max(bounds.Height() + info.pageGapV, 1);
        // A point below the text limit counts as lying at that limit, so the page number does not
        // run on past the text. Pages across have no such limit.
        page = (std::min(point->v, textLimit) - bounds.top) / down;
        offset = {page * down, 0};
    } else {
        across = std::max(bounds.Width() + info.pageGapH, 1);
        page = (point->h - bounds.left) / across;
        offset = {0, page * across};
    }
    UnuseMemory(docRef);
    if (pageOffset != nullptr) *pageOffset = offset;
    if (pitchH != nullptr) *pitchH = across;
    if (pitchV != nullptr) *pitchV = down;
    if (limit != nullptr) *limit = textLimit;
    return static_cast<uint16_t>(page);
}

Bool16 kxAllBlocksHidden(DocumentRecord* document) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    // An empty list also counts as all hidden, since no block speaks against it.
    const bool hidden =
        std::ranges::all_of(blocks, [](const TextBlock& block) { return Has(block.flags, TextBlockFlags::hidden); });
    UnuseMemory(document->textBlocks);
    return hidden ? 1 : 0;
}

// Answers 0 and leaves `pointIndex` untouched when no line fits. A block holding nothing but a
// terminator has no line at all, so it answers 0 even with `takeLast`.
Bool16 kxFindPointInBlock(DocumentRecord* document, TextBlock* block, const Point* point, int32_t areaNumber,
                          uint16_t* pointIndex, Bool16 takeLast) {
    // This must come before the line records are taken into use, because formatting rebuilds them.
    if (Has(block->flags, TextBlockFlags::forceLayout)) kxFormatBlock(document, block, nullptr, 1);
    const std::span<const LinePoint> points = UseRecords<LinePoint>(block->linePoints);
    size_t line = SIZE_MAX;
    size_t lastLine = SIZE_MAX;
    for (size_t at = 0; points[at].flags != terminatorFlags;) {
        const size_t next = LineEndAfter(points, at);
        const bool isLast = points[next].flags == terminatorFlags;
        lastLine = at;
        // Within the area, the first line whose bottom is below the point is taken, and the
        // block's last line there is taken in any case. With bottoms at 20 and 40, a v of 30 or of
        // 500 gives the second line, and a v above the first line gives the first.
        if (points[at].areaIndex == areaNumber && (isLast || points[next].areaIndex != areaNumber ||
                                                   point->v < points[at].bounds.bottom + points[at].cellFill)) {
            line = at;
            break;
        }
        at = next;
    }
    if (line == SIZE_MAX && takeLast != 0) line = lastLine;
    if (line == SIZE_MAX) {
        UnuseMemory(block->linePoints);
        return 0;
    }
    // The lines of neighbouring cells overlap in height, so in a table the height alone does not
    // settle the line; the column under the point is worked out as well.
    if ((points[line].cellNumber & cellNumberMask) != 0) line = TableLineAtPoint(document, block, points, line, point);

    size_t found = line;
    // Right edges are exclusive, so a point exactly on one belongs to the next run. The line's
    // last run also takes points to the right of the line.
    while (points[found].flags != terminatorFlags && !Has(points[found].flags, LinePointFlags::lineEnd) &&
           points[found].bounds.right <= point->h)
        ++found;
    // The walk reaches the terminator when the line has no lineEnd mark. Stepping back answers
    // with the last real run.
    if (points[found].flags == terminatorFlags && found > line) --found;
    *pointIndex = static_cast<uint16_t>(found);
    UnuseMemory(block->linePoints);
    return 1;
}

// Both results start at 0, so a search that finds nothing answers with the first record of the
// first block.
void kxFindPointLine(DocumentRecord* document, const Point* point, uint16_t* blockIndex, uint16_t* pointIndex) {
    const int32_t areaNumber = AreaNumberAtPoint(document, point);
    *blockIndex = 0;
    *pointIndex = 0;
    const int32_t count = GetMemorySize(document->textBlocks);
    // The first block from `from` on that may hold the point, or count. The list is held once for the scan, so
    // that a point at the end of a long text costs a pass over the flags and no more.
    auto nextAsked = [&](int32_t from) {
        const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
        const int32_t end = std::min(count, static_cast<int32_t>(blocks.size()));
        while (from < end) {
            const TextBlock& block = blocks[static_cast<size_t>(from)];
            // Blocks that are not laid out are passed over, as their bounds say nothing yet. The
            // last block is a candidate however far below it the point lies.
            if (IsLaidOut(block) && (from == count - 1 || block.bounds.bottom > point->v)) break;
            ++from;
        }
        UnuseMemory(document->textBlocks);
        return from < end ? from : count;
    };
    auto ask = [&](int32_t at, Bool16 takeLast) {
        TextBlock* const block = &UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(at)];
        // The block list stays in use around this call because the block may be formatted in it,
        // which requires that.
        const Bool16 found = kxFindPointInBlock(document, block, point, areaNumber, pointIndex, takeLast);
        UnuseMemory(document->textBlocks);
        if (found != 0) *blockIndex = static_cast<uint16_t>(at);
        return found != 0;
    };
    // A block may reach below the point and still have no line in the point's area, for instance
    // when the text goes on in another column. The search then goes on to the next candidate.
    for (int32_t at = nextAsked(0); at < count; at = nextAsked(at + 1)) {
        if (ask(at, 0)) return;
    }
    // No block had a line in the area, so the first candidate is asked again and gives its last
    // line whatever area that is in.
    if (const int32_t at = nextAsked(0); at < count && !ask(at, 1)) *pointIndex = 0;
}

// `mask` may be null, and it only ever gains a flag, so the caller sets its starting value. The
// return value comes from the shape test alone.
int32_t kxPtInPage(DocumentRecord* document, const Point* window, const Point* offset, ViewHit* mask) {
    Point point{};
    kxWindowToDocumentPoint(document, window, offset, &point);
    Point pageOffset{};
    if (Has(document->docInfo.flags, repeatingPages)) {
        int32_t limit = 0;
        kxPageAtPoint(document->selfRef, &point, &pageOffset, nullptr, nullptr, &limit, 0);
        Rectangle bounds{};
        GetShapeBounds(document->pageArea, &bounds);
        const bool inTextHeight = point.v >= bounds.top && point.v <= limit;
        if (mask != nullptr && inTextHeight) {
            OffsetRectangle(&bounds, pageOffset.h, pageOffset.v);
            // Only the repeating direction is tested. With pages 700 high and a gap of 20, a v of
            // 710 still falls to page 0 but lies beyond its bottom of 700, so it is between pages.
            const bool outside = Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown)
                                     ? point.v < bounds.top || point.v >= bounds.bottom
                                     : point.h < bounds.left || point.h >= bounds.right;
            if (outside) *mask |= ViewHit::betweenPages;
        }
    }
    // Without repeating pages the page offset is still zero, and the shape is tested where it
    // stands.
    return PointInShape(document->pageArea, &point, &pageOffset, nullptr, nullptr);
}

extern "C" ViewHit kxPtInView(DocumentRef docRef, const Point* window, const Point* offset) {
    // Every answer but the visible area's comes from the laid-out text: after an edit that drew nothing its
    // bounds are those of the old text (or none at all), so such a text is laid out first.
    WithDocumentReleasedOnFailure(docRef, [](DocumentRecord* record) {
        // One stale block is enough to bring the text bounds up to date. This is done before the
        // record is taken into use for the tests below.
        const bool stale = WithRecords<TextBlock>(
            record->textBlocks, [](std::span<TextBlock> blocks) { return !std::ranges::all_of(blocks, IsLaidOut); });
        if (stale) kxUpdateTextBounds(record, 1);
    });
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    ViewHit hit{};
    const bool scaled = Has(document->attributes, DocumentAttribute::scaledView) && document->device.scale.factor != 0;
    // The visible area is tested with the untouched window point and the view scale; the tests
    // below use the converted document point.
    if (PointInShape(document->visArea, window, nullptr, nullptr, scaled ? &document->device.scale : nullptr) != 0)
        hit |= ViewHit::inVisibleArea;
    Point point{};
    kxWindowToDocumentPoint(document, window, offset, &point);
    const Rectangle text = document->textBounds;
    if (kxPtInPage(document, window, offset, &hit) != 0) {
        hit |= ViewHit::inPageArea;
        // Links and table cells are looked up only for a point in the page area and above the
        // text's bottom.
        if (point.v < text.bottom) {
            hit |= ViewHit::aboveTextBottom;
            if (kxPtInSourceLink(docRef, window, nullptr) != 0) hit |= ViewHit::onSourceLink;
            if (kxPtInTargetLink(docRef, window, nullptr) != 0) hit |= ViewHit::onTargetLink;
            if (kxPtInTable(docRef, window, nullptr, nullptr) != 0) hit |= ViewHit::inTableCell;
        }
    }
    // These four are independent of the page tests and can combine: a point below and left of the
    // text gets both flags. Right and bottom are exclusive, so a point on either edge is outside.
    if (point.h < text.left) hit |= ViewHit::leftOfText;
    if (point.h >= text.right) hit |= ViewHit::rightOfText;
    if (point.v < text.top) hit |= ViewHit::aboveText;
    if (point.v >= text.bottom) hit |= ViewHit::belowText;
    if (PointInShape(document->excludeArea, &point, nullptr, nullptr, nullptr) != 0) hit |= ViewHit::inExclusionArea;
    UnuseMemory(docRef);
    return hit;
}

}  // namespace kx

namespace kx {
namespace {

// Lays out the blocks in order up to the first visible one whose top lies below the point.
void LayOutToPoint(DocumentRecord* document, const Point* point) {
    const int32_t count = GetMemorySize(document->textBlocks);
    // A hidden block never ends the walk, whatever its bounds say.
    auto past = [&](const TextBlock& block) {
        return !Has(block.flags, TextBlockFlags::hidden) && block.bounds.top > point->v;
    };
    for (int32_t at = 0; at < count; ++at) {
        // Blocks that want no layout are passed over with the list held once: laying one out does nothing. Only
        // a block that wants it is laid out, with the list let go, since that may move the list.
        const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
        // The size is read again on each round, because laying out a block in the round before may
        // have changed the list.
        const int32_t end = std::min(count, static_cast<int32_t>(blocks.size()));
        bool reached = false;
        while (at < end && (blocks[static_cast<size_t>(at)].flags & layoutWanted) == TextBlockFlags{}) {
            reached = past(blocks[static_cast<size_t>(at)]);
            if (reached) break;
            ++at;
        }
        UnuseMemory(document->textBlocks);
        if (reached || at >= end) return;
        TextBlock* const block = &UseRecords<TextBlock>(document->textBlocks)[static_cast<size_t>(at)];
        kxFormatBlock(document, block, nullptr, 0);
        // The block's top is settled only by the layout just done, so the test comes after it,
        // while the list is still in use.
        const bool done = past(*block);
        UnuseMemory(document->textBlocks);
        if (done) return;
    }
}

// The rectangle a hit point is held in: the page area down to the text's bottom, or on repeating pages the
// last page's rectangle down to the last line when the point lies there.
Rectangle ClampRectangle(DocumentRecord* document, const Point* point) {
    Rectangle clamp{};
    GetShapeBounds(document->pageArea, &clamp);
    clamp.bottom = document->textBounds.bottom;
    if (document->currentNestedText != nullptr || CountAreaRects(document->pageArea) <= 1 ||
        !Has(document->docInfo.flags, repeatingPages))
        return clamp;
    // Searched from the end: the last block that is neither hidden nor overflowing holds the
    // text's last line.
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    const auto last = std::find_if(blocks.rbegin(), blocks.rend(), [](const TextBlock& block) {
        return !Has(block.flags, TextBlockFlags::hidden | TextBlockFlags::overflow);
    });
    // endPoint is used only from a block that is formatted and needs no new layout; otherwise the
    // general rectangle stands.
    if (last != blocks.rend() && IsLaidOut(*last) && Has(last->flags, TextBlockFlags::formatted)) {
        const LinePoint end = last->endPoint;
        Point pageOffset{};
        // The last line's area number is split into a rectangle of the first page and the offset
        // of its page, which is added back below.
        const int32_t index = kxMapRepeatingAreaRect(document, end.areaIndex, &pageOffset);
        Rectangle area = UseRecords<Rectangle>(document->pageArea)[static_cast<size_t>(index) + 1];
        UnuseMemory(document->pageArea);
        OffsetRectangle(&area, pageOffset.h, pageOffset.v);
        // With the last area from 720 to 1420 and the last line ending at 900, a point at 1100
        // gets a clamp bottom of 900 and so lands on that last line.
        if (PointInRectangle(point, &area)) clamp = {area.top, area.left, end.bounds.bottom, area.right};
    }
    UnuseMemory(document->textBlocks);
    return clamp;
}

void ClampPoint(const Rectangle& clamp, bool rightToLeft, Point* point) {
    // A point below the text goes to the reading end of the last line, and one above goes to the
    // reading start, so its own h is dropped. With left 10, right 200 and bottom 900, a point at v
    // 950 becomes v 899, h 199 in left-to-right text.
    if (point->v >= clamp.bottom) {
        point->v = clamp.bottom - 1;
        point->h = rightToLeft ? clamp.left + 1 : clamp.right - 1;
    } else if (point->v < clamp.top) {
        point->v = clamp.top + 1;
        point->h = rightToLeft ? clamp.right - 1 : clamp.left + 1;
    }
    // The inner maximum keeps the upper limit from falling below the left edge when the rectangle
    // has no width, which std::clamp requires.
    point->h = std::clamp(point->h, clamp.left, std::max(clamp.left, clamp.right - 1));
}

// Searches the character edges of the run at `record` for the one nearest the point (or at or left of it).
void HitRunEdges(DocumentRecord* document, TextBlock* block, LinePoint* record, const LinePoint& next,
                 bool leftBoundary, SelectPoint* result) {
    // A run's length comes from the record after it, so the caller must not pass the terminator as
    // `record`.
    const int32_t count = next.offset - record->offset;
    const int32_t left = record->bounds.left;
    const int32_t width = record->bounds.Width();
    const int32_t h = result->point.h;
    // The left-boundary search starts from the run's width, which any edge left of a point inside the run
    // beats; a point past the run's right end is as far from the run's start, so that the last edge still wins.
    int32_t best = leftBoundary ? std::max(width, h - left) : h - left;
    // The offset at the start of a right-to-left run is at its right edge, so the starting
    // distance and caret position are taken from there.
    if (Has(record->flags, LinePointFlags::rightToLeft) && !leftBoundary) {
        best = h - record->bounds.right;
        result->caretH = width;
    }
    if (!leftBoundary) best = best < 0 ? -best : best;

    // Edges after a closing break are not tried, as the caret cannot stand behind the break within
    // the run. A run of 6 characters that ends with a break tries edges 1 to 5.
    int32_t tried = count;
    const bool endsCell = Has(record->flags, LinePointFlags::endsTableCell);
    const bool cellEnd = endsCell && (record->cellNumber & cellNumberMask) != 0;
    if (cellEnd || (count != 0 && Has(record->flags, runEndBreaks))) --tried;
    if (Has(document->attributes, DocumentAttribute::lineEndJoinsParagraphEnd) &&
        HasAll(record->flags, lineAndParagraphEnd))
        --tried;
    // The last edge of a tab or of a table row's end is the run's own right edge, not the measured
    // character position.
    const bool toRightEdge =
        ((record->extra & pointExtraTab) != 0 && !Has(record->flags, LinePointFlags::hyphenated)) ||
        (endsCell && (record->cellNumber & cellNumberMask) == 0);

    // The positions list belongs to this function, which has to let it go and dispose of it after
    // the search.
    MemoryRef positionsRef = kxCharLocsForLine(document, block, record, static_cast<int16_t>(count),
                                               static_cast<int16_t>(DecodePointExtra(record)), 2);
    const std::span<const int32_t> positions = UseRecords<int32_t>(positionsRef);
    // Edge 0 is the caller's starting answer, so the search begins at 1. With left 100, positions
    // 0, 8, 16, 24 and h 113, the distances are 5, 3 and 11, so edge 2 wins with caretH 16. A
    // left-boundary search skips the edges at 116 and 124 and answers edge 1 with caretH 8.
    for (int32_t k = 1; k <= tried; ++k) {
        const int32_t edge =
            k == tried && toRightEdge ? record->bounds.right : left + positions[static_cast<size_t>(k)];
        int32_t distance = h - edge;
        if (leftBoundary) {
            if (distance < 0) continue;
        } else if (distance < 0) {
            distance = -distance;
        }
        // An equal distance still replaces the answer, so of two edges in the same place the later
        // one wins.
        if (distance > best) continue;
        best = distance;
        result->offset = result->runOffset + k;
        result->caretH = edge - left;
        // Assigned on each improvement, so a mark from an earlier edge cannot stay behind. It is
        // set only for the last edge tried in the line's last run.
        Assign(result->flags, SelectPointFlags::atLineEnd, k == tried && Has(record->flags, LinePointFlags::lineEnd));
    }
    UnuseMemory(positionsRef);
    DisposeMemory(positionsRef);
}

}  // namespace

// `point` is changed: the caller gets it back clamped to the text, and result->point holds the
// same clamped value.
void kxDefaultDocumentPointToOffsetProc(DocumentRecord* document, Point* point, PointHitFlags flags,
                                        SelectPoint* result) {
    const bool rightToLeft = kxSystemDirection(document) < 0;
    // Layout has to come before the clamp, which reads the text bounds and the last block's end.
    LayOutToPoint(document, point);
    // With no visible text there is no line to search, so the result is empty apart from the
    // point.
    if (kxAllBlocksHidden(document) != 0) {
        *result = {};
        result->point = *point;
        return;
    }
    ClampPoint(ClampRectangle(document, point), rightToLeft, point);

    *result = {};
    result->nestedText = document->currentNestedText;
    result->point = *point;
    uint16_t blockIndex = 0;
    uint16_t pointIndex = 0;
    kxFindPointLine(document, point, &blockIndex, &pointIndex);

    // The block list stays in use until kxRightToLeftCaret has run, because `block` points into
    // it.
    TextBlock* block = &UseRecords<TextBlock>(document->textBlocks)[blockIndex];
    kxFormatBlock(document, block, nullptr, 0);
    // The characters are needed to measure the run's edges, so a block whose text is not in memory
    // is loaded first.
    if (block->textRef == nullptr) document->procs.loadTextBlockProc(document, block);
    LinePoint* const records = static_cast<LinePoint*>(UseMemory(block->linePoints));
    LinePoint* record = &records[pointIndex];
    result->linePointIndex = pointIndex;
    result->runOffset = block->startOffset + record->offset;
    result->offset = result->runOffset;
    result->unitRange = {result->offset, result->offset};

    bool leftBoundary = Has(flags, PointHitFlags::leftBoundary);
    // At the very end of the text there is no character to take a style from and no edge to try;
    // the offset stays at the run's start.
    if (result->runOffset < document->textLength) {
        const StyleInfo* const style = kxUseStyleAtOffset(document, result->runOffset);
        const bool objectRun = Has(style->flags, StyleFlags::objectRun);
        UnuseMemory(document->styles);
        // An object is hit as a whole: a point in its right half still answers the offset before
        // it, not the nearer one behind it.
        if (objectRun) {
            result->flags |= SelectPointFlags::leftBoundaryHit;
            leftBoundary = true;
        }
        if (record->flags != terminatorFlags) HitRunEdges(document, block, record, record[1], leftBoundary, result);
    }
    UnuseMemory(block->linePoints);

    // Both caret positions start out equal; kxRightToLeftCaret gets the result afterwards.
    result->caretH2 = result->caretH;
    const int32_t blockCount = GetMemorySize(document->textBlocks);
    // An offset on the border of two blocks is shown at the start of the later one. If a block
    // ends at 500 and the text goes on, offset 500 stays as it is, but the run and caret are those
    // of the next block's first record, which is formatted first.
    if (result->offset == block->endOffset && result->offset < document->textLength && blockIndex + 1 < blockCount) {
        ++block;
        kxFormatBlock(document, block, nullptr, 0);
        result->linePointIndex = 0;
        result->runOffset = block->startOffset;
        result->caretH = 0;
        result->caretH2 = 0;
        Clear(result->flags, SelectPointFlags::atLineEnd);
    }
    kxRightToLeftCaret(document, block, result);
    UnuseMemory(document->textBlocks);

    // Snapping comes last because it works on the final offset. If the offset is snapped, the run
    // and caret found above belong to the old one, so the select point is computed again.
    if (!Has(flags, PointHitFlags::noSnap)) {
        int32_t offset = result->offset;
        if (kxSnapSelectionOffset(document, static_cast<int16_t>(SnapDirection::nearest), &offset)) {
            result->offset = offset;
            kxComputeSelectPoint(document, result);
        }
    }
}

}  // namespace kx
