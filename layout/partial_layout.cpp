// The formatter's cheaper paths: an edit inside a laid-out block rebuilds lines only until they fall back
// into place, and a block that only moved has its records shifted or refitted without measuring text.
#include "layout/partial_layout.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/style_walk.h"
#include "document/tables/geometry.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "layout/block_geometry.h"
#include "layout/fit_lines.h"
#include "layout/format_block.h"
#include "layout/line_break.h"
#include "layout/page_areas.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {
namespace {

LinePoint* PointsBase(const LineLayoutContext* context) {
    auto* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    UnuseMemory(context->pointsRef);
    return base;
}

int32_t PointCount(const LineLayoutContext* context) {
    return GetMemorySize(context->pointsRef);
}

bool IsTerminator(const LinePoint& point) {
    return point.flags == terminatorFlags;
}

// Where a rebuild may begin: a line start, and in a table only the first line of a row's first cell.
bool StartsRebuild(const LinePoint& point) {
    if (!Has(point.flags, LinePointFlags::lineStart)) return false;
    if ((point.cellNumber & cellNumberMask) == 0) return true;
    constexpr uint16_t rowStart = cellFirstLine | cellFirstInRow;
    return (point.cellNumber & rowStart) == rowStart;
}

int32_t LineStartBefore(const LinePoint* base, int32_t index) {
    while (index > 0 && !StartsRebuild(base[index])) --index;
    return index;
}

// The index of the last record of the line that starts at `first`.
int32_t LineEndFrom(const LinePoint* base, int32_t first, int32_t count) {
    int32_t last = first;
    while (last + 1 < count && !IsTerminator(base[last + 1]) && !Has(base[last].flags, LinePointFlags::lineEnd)) ++last;
    return last;
}

int32_t TerminatorIndex(const LinePoint* base, int32_t count) {
    for (int32_t index = 0; index < count; ++index) {
        if (IsTerminator(base[index])) return index;
    }
    return std::max(count - 1, 0);
}

void OffsetLine(LinePoint* first, LinePoint* last, int32_t h, int32_t v, int32_t areaNumber) {
    for (LinePoint* point = first; point <= last; ++point) {
        OffsetRectangle(&point->bounds, h, v);
        point->areaIndex = areaNumber;
    }
}

void RefreshEndPoint(DocumentRecord* document, TextBlock* block, const LinePoint* base, int32_t terminator) {
    if (terminator <= 0) return;
    int32_t visible = terminator - 1;
    while (visible > 0 && Has(base[visible].flags, LinePointFlags::hiddenRun)) --visible;
    block->endPoint = base[visible];
    block->endPoint.flags |= LinePointFlags::lineEnd;
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    const bool lastBlock = block == &blocks.back();
    UnuseMemory(document->textBlocks);
    if (!lastBlock && !Has(block->flags, TextBlockFlags::continuesLine))
        block->endPoint.flags |= LinePointFlags::endsWithParagraph;
}

// Whether the old record that follows a rebuilt line still stands where the new line leaves off.
bool OldLineHolds(const LineLayoutContext* context, const LinePoint& lineFirst, const LinePoint& next) {
    if (context->tableRowId != 0 || IsTerminator(next)) return false;
    if (!Has(next.flags, LinePointFlags::valid) || !Has(next.flags, LinePointFlags::lineStart)) return false;
    return next.offset == context->savedNextOffset && next.areaIndex == lineFirst.areaIndex &&
           (next.cellNumber & cellNumberMask) == (lineFirst.cellNumber & cellNumberMask) &&
           next.bounds.top == lineFirst.bounds.bottom;
}

// The records of an old line as they were before it was rebuilt, with the record that began the line after it,
// so that a rebuilt line can be told apart from one that came out as it was. Lines of more records than it
// holds are not kept and count as changed.
struct OldLine {
    static constexpr int32_t most = 32;
    LinePoint points[most + 1];
    int32_t count = -1;  // records of the line; -1 when not kept

    void Keep(const LinePoint* base, int32_t first, int32_t total) {
        count = -1;
        if (!Has(base[first].flags, LinePointFlags::valid)) return;
        for (int32_t next = first + 1; next < total && next - first <= most; ++next) {
            const LinePoint& point = base[next];
            if (IsTerminator(point)) return;
            // The record that begins the next line may be the first one the edit touched: only its offset counts.
            if (!StartsRebuild(point)) {
                if (!Has(point.flags, LinePointFlags::valid)) return;
                continue;
            }
            count = next - first;
            std::copy(base + first, base + next + 1, points);
            return;
        }
    }

    // Whether the line rebuilt at `first`, ending at `lineEnd` before `next`, has the records it had before and
    // ends where it ended: it then looks as it did.
    bool Same(const LinePoint* base, int32_t first, const LinePoint* next, int32_t lineEnd) const {
        if (count < 0 || next - (base + first) != count || points[count].offset != lineEnd) return false;
        return std::equal(base + first, base + first + count, points,
                          [](const LinePoint& a, const LinePoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; });
    }
};

}  // namespace

int32_t GetAreaRect(DocumentRecord* document, int32_t areaNumber, LineLayoutContext* context, Rectangle* rect,
                    Point* pageOffset, bool applyTop) {
    const int32_t rects = context->lastArea + 1;
    if (rects <= 0 || context->areaRects == nullptr) {
        *rect = Rectangle{};
        if (pageOffset != nullptr) *pageOffset = Point{};
        return 0;
    }
    Point offset{};
    const int32_t index = std::clamp(kxMapRepeatingAreaRect(document, areaNumber, &offset), 0, rects - 1);
    *rect = context->areaRects[index];
    OffsetRectangle(rect, offset.h, offset.v);
    const bool repeating = context->rectsPerPage > 0;
    const bool pageFirst = repeating ? areaNumber % context->rectsPerPage == 0 : areaNumber == 0;
    if (pageFirst) rect->left += context->insets.left;
    if (areaNumber == 0 || (applyTop && repeating)) rect->top += context->insets.top;
    if (pageOffset != nullptr) *pageOffset = offset;
    return index;
}

void RelayoutBlockTail(DocumentRecord* document, LineLayoutContext* context, int32_t* firstChanged,
                       int32_t* lastChanged, LayoutChange* change) {
    TextBlock* const block = context->block;
    const int32_t blockStart = block->startOffset;
    const int32_t length = std::min(block->endOffset - blockStart, 0xFFFF);
    block->flags = block->flags & ~TextBlockFlags::overflow;
    LinePoint* base = PointsBase(context);
    const int32_t count = PointCount(context);
    int32_t invalid = 0;
    while (invalid < count && !IsTerminator(base[invalid]) && Has(base[invalid].flags, LinePointFlags::valid))
        ++invalid;
    invalid = std::min(invalid, std::max(count - 1, 0));
    const int32_t invalidOffset = base[invalid].offset;

    int32_t start = 0;
    if (invalid > 0) {
        start = LineStartBefore(base, invalid - 1);
        // A line before the one reached that ends a page decides where that line goes: rebuild it too.
        while (start > 0 && kxLineEndsPage(document, context, base[start - 1].flags, base[start].offset) != 0)
            start = LineStartBefore(base, start - 1);
    }
    block->bounds = Rectangle{};
    for (int32_t index = 0; index < start; ++index) AddLinePointToBounds(&base[index], &block->bounds);

    context->point = base + start;
    context->freePoints = static_cast<uint16_t>(std::clamp(count - start, 0, 0xFFFF));
    context->cellNumber = base[start].cellNumber & cellNumberMask;
    const int32_t startOffset = base[start].offset;
    *firstChanged = *lastChanged = blockStart + startOffset;
    if (context->positionsBase != nullptr) context->positions = context->positionsBase + startOffset;
    if (context->classesBase != nullptr) context->classes = context->classesBase + startOffset;
    BeginBlockLayout(document, context);
    if (start > 0 && kxLineEndsPage(document, context, context->lineFlags, startOffset) != 0)
        AdvanceLine(document, context);

    int32_t lines = 0;
    int32_t points = 0;
    int32_t settledEnd = -1;    // end of the last rebuilt line that ended at or before the first invalid offset
    int32_t unchangedEnd = -1;  // end of the rebuilt lines before the first invalid offset that came out as they were
    bool unchangedSoFar = true;
    OldLine oldLine;
    bool firstLine = true;
    bool reachedEnd = true;
    int32_t countedFirst = -1;
    for (;;) {
        const int32_t lineStart = context->point->offset;
        kxSetWalkStyle(context->walk, blockStart + lineStart);
        KeepTableState(document, context);
        if (lineStart >= length) break;
        document->procs.layoutNotifyProc(document, context, LayoutNotifyVerb::beforeLine);
        const int32_t limit = document->docInfo.maxLineChars;
        context->maxLineChars = limit > 0 ? std::min(limit, length - lineStart) : length - lineStart;
        const LinePoint old = *context->point;
        const int32_t first = static_cast<int32_t>(context->point - PointsBase(context));
        if (unchangedSoFar && lineStart < invalidOffset) oldLine.Keep(PointsBase(context), first, PointCount(context));
        for (int32_t attempt = 1;; ++attempt) {
            kxSetWalkStyle(context->walk, blockStart + context->point->offset);
            context->lineRecordCount = 0;
            context->walk->par->procs.buildLineProc(document, context);
            if (document->procs.fitLineProc(document, context) != 0 || attempt >= maxLineFitAttempts) break;
            ResetLine(document, context);
        }
        if (context->point->offset <= lineStart) {
            context->point->offset = static_cast<uint16_t>(lineStart + 1);
            if (context->positionsBase != nullptr) context->positions = context->positionsBase + lineStart + 1;
            if (context->classesBase != nullptr) context->classes = context->classesBase + lineStart + 1;
        }
        base = PointsBase(context);
        const LinePoint& lineFirst = base[first];
        const int32_t lineEnd = context->point->offset;
        if (firstLine && (!Has(old.flags, LinePointFlags::valid) || old.bounds.top != lineFirst.bounds.top))
            *firstChanged = *lastChanged = blockStart + lineStart;
        firstLine = false;
        if (lineEnd > invalidOffset) {
            if (countedFirst < 0) countedFirst = first;
            ++lines;
            points += static_cast<int32_t>(context->point - base) - first;
        } else {
            settledEnd = blockStart + lineEnd;
            unchangedSoFar = unchangedSoFar && oldLine.Same(base, first, context->point, lineEnd);
            if (unchangedSoFar) unchangedEnd = blockStart + lineEnd;
        }
        context->insetsArea = lineFirst.areaIndex;
        if (context->tableRowId == 0) {
            UnionExtent(&block->bounds, &context->line, &block->bounds);
        } else {
            context->area.bottom = context->line.bottom;
            UnionExtent(&block->bounds, &context->area, &block->bounds);
            UnionExtent(&context->rowBounds, &context->line, &context->rowBounds);
        }
        // Only a line of text can fall back into place: the empty line after a final break is built again.
        const bool holds =
            lineEnd > invalidOffset && lineEnd < length && OldLineHolds(context, lineFirst, *context->point);
        AdvanceLine(document, context);
        *lastChanged = blockStart + lineEnd;
        if (holds) {
            reachedEnd = false;
            break;
        }
    }

    if (lines == 1 && change != nullptr) {
        base = PointsBase(context);
        for (const LinePoint* point = base + countedFirst; point < context->point; ++point) {
            if (Has(point->flags, LinePointFlags::endsTableCell)) change->flags |= LayoutChangeFlags::lineEndsAtTab;
        }
    }
    if (reachedEnd) {
        FinishBlockLines(document, context);
    } else {
        base = PointsBase(context);
        const int32_t total = PointCount(context);
        const int32_t terminator = TerminatorIndex(base, total);
        for (int32_t index = static_cast<int32_t>(context->point - base); index < terminator; ++index)
            AddLinePointToBounds(&base[index], &block->bounds);
        context->point = base + terminator;
    }
    ClearPointSlots(context);
    if (change != nullptr) {
        const int32_t settled = settledEnd >= 0 ? settledEnd : blockStart + startOffset;
        // Lines rebuilt before the edit that came out as they were need no drawing.
        change->firstOffset = unchangedEnd >= 0 ? unchangedEnd : std::min(*firstChanged, settled);
        change->lastOffset = *lastChanged;
        change->lineCount = static_cast<int16_t>(std::min(lines, 0x7FFF));
        change->pointCount = static_cast<int16_t>(std::min(points, 0x7FFF));
        change->nestedText = document->currentNestedText;
    }
}

void RefitBlockLines(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t* firstChanged,
                     int32_t* lastChanged, LineLayoutContext* context) {
    context->breakState = LayoutBreakState::refitting;
    LinePoint* const base = PointsBase(context);
    const int32_t count = PointCount(context);
    const int32_t terminator = TerminatorIndex(base, count);
    const int32_t rects = context->lastArea + 1;
    bool pending = base[0].offset == 0 && kxLineEndsPage(document, context, context->lineFlags, 0) != 0;
    bool moved = false;
    block->bounds = Rectangle{};
    int32_t first = 0;
    while (first < terminator && base[first].offset < offset) ++first;
    for (int32_t index = 0; index < first; ++index) AddLinePointToBounds(&base[index], &block->bounds);

    while (first < terminator) {
        const int32_t last = LineEndFrom(base, first, terminator);
        Rectangle from{};
        Rectangle to{};
        GetAreaRect(document, base[first].areaIndex, context, &from, nullptr, false);
        GetAreaRect(document, context->areaNumber, context, &to, nullptr, false);
        const int32_t shift = to.left - from.left;
        const Rectangle old = base[first].bounds;
        const int32_t height = old.bottom - old.top;
        const int32_t dv = context->area.top - old.top;
        if (dv != 0 && !moved) {
            moved = true;
            *firstChanged = block->startOffset + base[first].offset;
            *lastChanged = block->endOffset;
        }
        OffsetLine(&base[first], &base[last], shift, dv, context->areaNumber);
        context->line = {context->area.top, old.left + shift, context->area.top + height, old.right + shift};
        context->breakState = pending ? LayoutBreakState::pageBreakPending : LayoutBreakState::refitting;
        const bool nextPending = kxLineEndsPage(document, context, base[last].flags, base[last + 1].offset) != 0;
        context->point = &base[last + 1];
        context->lineRecordCount = static_cast<uint16_t>(last - first + 1);
        context->lineChars = base[last + 1].offset - base[first].offset;

        // A line taller than every rectangle would move on for ever: after a round of every rectangle twice
        // it stays where it is, and without repeating pages the last rectangle takes whatever reaches it.
        const int32_t maxSteps = 2 * std::max(rects, 1) + 2;
        for (int32_t step = 0; document->procs.fitLineProc(document, context) == 0 && step < maxSteps; ++step) {
            if (context->repeatingPages == 0 && context->areaNumber >= context->lastArea) break;
            const int32_t previousNumber = context->areaNumber;
            ++context->areaNumber;
            Rectangle next{};
            Rectangle previousRect{};
            GetAreaRect(document, previousNumber, context, &previousRect, nullptr, false);
            const int32_t templateIndex =
                GetAreaRect(document, context->areaNumber, context, &next, &context->pageOffset, true);
            context->areaRect = &context->areaRects[templateIndex];
            context->savedAreaNumber = context->areaNumber;
            context->savedAreaRect = context->areaRect;
            context->area = next;
            kxApplyPageMargins(document, context->areaNumber, context, true);
            const int32_t v = context->area.top - base[first].bounds.top;
            const int32_t h = next.left - previousRect.left;
            OffsetLine(&base[first], &base[last], h, v, context->areaNumber);
            OffsetRectangle(&context->line, h, v);
            if (!moved) {
                moved = true;
                *firstChanged = block->startOffset + base[first].offset;
                *lastChanged = block->endOffset;
            }
            if (context->breakState == LayoutBreakState::pageBreakPending) {
                // Without repeating pages one step satisfies a page break, as the area cursor does.
                const bool satisfied = context->rectsPerPage <= 1 || templateIndex == 0 ||
                                       Has(base[last].flags, LinePointFlags::endsWithContainerBreak);
                if (satisfied) context->breakState = LayoutBreakState::refitting;
            }
        }
        context->breakState = LayoutBreakState::refitting;
        context->area.top = context->area.bottom = base[first].bounds.bottom;
        context->insetsArea = base[first].areaIndex;
        for (int32_t index = first; index <= last; ++index) AddLinePointToBounds(&base[index], &block->bounds);
        pending = nextPending;
        first = last + 1;
    }
    context->point = &base[terminator];
    if (terminator > 0) {
        const LinePoint& last = base[terminator - 1];
        base[terminator].bounds = {last.bounds.bottom, last.bounds.right, last.bounds.bottom, last.bounds.right};
    }
    RefreshEndPoint(document, block, base, terminator);
}

namespace {

// One rectangle that never repeats: the records only go down by as far as the block's first line moved.
void ShiftInOneRect(DocumentRecord* document, TextBlock* block, LineLayoutContext* context, LinePoint* base,
                    int32_t* lastChanged) {
    const int32_t count = GetMemorySize(block->linePoints);
    const int32_t terminator = TerminatorIndex(base, count);
    const int32_t dy = context->area.top - base[0].bounds.top;
    if (dy != 0) {
        for (int32_t index = 0; index <= terminator && index < count; ++index)
            OffsetRectangle(&base[index].bounds, 0, dy);
        *lastChanged = block->endOffset;
    }
    // The bounds and the end point were already moved with the block above; taking them again from the
    // records keeps them from moving twice.
    block->bounds = Rectangle{};
    for (int32_t index = 0; index < terminator; ++index) AddLinePointToBounds(&base[index], &block->bounds);
    RefreshEndPoint(document, block, base, terminator);
}

void ReportShift(DocumentRecord* document, LayoutChange* change, int32_t firstChanged, int32_t lastChanged) {
    if (change == nullptr || lastChanged == firstChanged) return;
    change->firstOffset = firstChanged;
    change->lastOffset = document->textLength;
    change->lineCount = -1;
    change->pointCount = -1;
    change->nestedText = document->currentNestedText;
}

}  // namespace

void kxShiftBlockLines(DocumentRecord* document, TextBlock* block, int32_t offset, LayoutChange* change) {
    (void)offset;
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, true);
    LineLayoutContext context{};
    context.lastArea = pageAreaNotHeld;  // until BeginBlockLayout takes the page area
    context.walk = &walk;
    context.block = block;
    context.pointsRef = block->linePoints;
    auto* const base = static_cast<LinePoint*>(UseMemory(block->linePoints));
    context.point = base;
    context.freePoints = 0;
    GetShapeBounds(document->pageArea, &context.pageBounds);
    int32_t firstChanged = block->startOffset;
    int32_t lastChanged = block->startOffset;
    MemoryGlobals* const memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        BeginBlockLayout(document, &context);
        if (context.repeatingPages == 0 && context.lastArea == 0)
            ShiftInOneRect(document, block, &context, base, &lastChanged);
        else
            RefitBlockLines(document, block, 0, &firstChanged, &lastChanged, &context);
        EndBlockLayout(document, &context);
    });
    if (failure != FailureCode::none && context.lastArea != pageAreaNotHeld) AbandonBlockLayout(document, &context);
    UnuseMemory(block->linePoints);
    kxPrepareStyleWalk(document, 0, nullptr, true);
    if (failure != FailureCode::none) {
        // A refit stopped part-way leaves some lines moved and some not: the next layout builds them all.
        block->flags = (block->flags & ~TextBlockFlags::formatted) | TextBlockFlags::needsLayout;
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    if (Has(block->flags, TextBlockFlags::fixPoints)) RepositionBlockPoints(document, block);
    block->flags = (block->flags & ~clearedByLayout) | TextBlockFlags::formatted;
    ReportShift(document, change, firstChanged, lastChanged);
    document->procs.paginateBlockProc(document, block, change, firstChanged, lastChanged,
                                      BlockLayoutResult::linesMoved);
    SetTableCellFill(document, block);
}

}  // namespace kx
