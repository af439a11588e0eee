/*
 * Decides whether a freshly built line may stay where it is, moves the area cursor from line to
 * line, and narrows lines around excluded rectangles. The cursor lives in LineLayoutContext:
 * areaNumber is the running number, areaRect the template rectangle behind it, pageOffset the
 * shift of its page, and the saved pair names the last rectangle a line spans. The fit procedure
 * runs after a line is built and answers 0 to have it built again in the area it leaves behind;
 * once a line is final, AdvanceLine prepares the area for the next one.
 */
#include "layout/fit_lines.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "document/formats/style_walk.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "layout/block_geometry.h"
#include "layout/line_break.h"
#include "layout/line_builder.h"
#include "layout/page_areas.h"
#include "layout/right_to_left.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

bool Bounded(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::boundedPageArea);
}

// With this flag JudgeLine accepts a line that sticks out of its area, AdvanceLine stays in the
// same rectangle, and FitAreaToShape stops looking at later rectangles.
bool NeverMoveOn(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::neverMoveLinesOn);
}

// Makes area `number` current: its template rectangle and its page's offset.
void SetCurrentArea(DocumentRecord* document, LineLayoutContext* context, int32_t number) {
    // areaNumber keeps the running number while areaRect points at the template. With two
    // rectangles per repeating page, number 5 is place 5 % 2 = 1, so areaRect becomes areaRects +
    // 1. Number, rectangle and offset belong together and have to change in one step.
    context->areaNumber = number;
    context->areaRect = context->areaRects + kxMapRepeatingAreaRect(document, number, &context->pageOffset);
}

// The template index of the current area: with repeating pages the rectangle's place on its page, so that the
// last-area tests hold on every page.
int32_t CurrentTemplateIndex(const LineLayoutContext* context) {
    return static_cast<int32_t>(context->areaRect - context->areaRects);
}

bool InLastArea(const LineLayoutContext* context) {
    return CurrentTemplateIndex(context) >= context->lastArea;
}

// Where the room of the area of the last placed line ends.
int32_t AreaBottom(const LineLayoutContext* context) {
    // A saved bottom of 700 on a page shifted down by 800 with a bottom inset of 20 gives 1480.
    // Without repeating pages the last rectangle's bottom is opened far downwards during a layout,
    // so a line in it is measured against that opened value and not against lastRectBottom.
    return context->savedAreaRect->bottom + context->pageOffset.v - context->insets.bottom;
}

LinePoint* FirstRecord(const LineLayoutContext* context) {
    // The records of the line end just before context->point. When the line has no records this is
    // context->point itself, whose offset is still the place where the line starts.
    return context->point - context->lineRecordCount;
}

bool InTable(const LinePoint* point) {
    return (point->cellNumber & cellNumberMask) != 0;
}

// The first record of the table row whose line starts at `first`: back to the record that starts the paragraph.
LinePoint* RowFirstRecord(const LineLayoutContext* context, LinePoint* first) {
    // The walk back stops at the block's first record when no paragraph start is met, so the
    // answer stays inside the record array.
    const auto* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    while (first > base && !Has(first->flags, LinePointFlags::paragraphStart)) --first;
    UnuseMemory(context->pointsRef);
    return first;
}

// The limits of the current template rectangle; over touching rectangles the line spans, their common part.
void SetHorizontalLimits(DocumentRecord* document, LineLayoutContext* context) {
    context->minLeft = context->areaRect->left;
    context->maxRight = context->areaRect->right;
    // A line spans more than one rectangle only while savedAreaNumber is ahead of areaNumber. In
    // other cases, and in the last area, the limits of the one rectangle stand.
    if (context->savedAreaNumber <= context->areaNumber || InLastArea(context)) return;
    // The limits shrink to what the spanned rectangles share: 0 to 300 joined with 50 to 400
    // leaves 50 to 300. Template coordinates are compared here, so the page offset is not asked
    // for.
    for (int32_t number = context->areaNumber + 1; number <= context->savedAreaNumber; ++number) {
        const Rectangle& rect = context->areaRects[kxMapRepeatingAreaRect(document, number, nullptr)];
        context->minLeft = std::max(context->minLeft, rect.left);
        context->maxRight = std::min(context->maxRight, rect.right);
    }
}

// Puts right-to-left runs in visual order and mirrors a right-to-left paragraph's line in the page bounds.
void ArrangeDirection(DocumentRecord* document, LineLayoutContext* context, LinePoint* first) {
    const auto count = static_cast<uint16_t>(context->lineRecordCount);
    if (count == 0) return;
    ReorderRightToLeftRuns(first, count);
    const ParInfo* const par = context->walk != nullptr ? context->walk->par : nullptr;
    // Right-to-left runs are reordered in either kind of paragraph, but only a paragraph with
    // direction -1 is mirrored. The records and context->line are then both mirrored in
    // pageBounds, so that the line rectangle still covers its records.
    if (GetRunDirection(document->globals, par) != -1) return;
    kxOffsetDirectionRuns(document, &context->pageBounds, -1, first, count);
    MirrorRectangleHorizontally(&context->pageBounds, &context->line, -1);
}

// Whether a line with characters stays where it was built.
enum class Verdict { final, rebuild, moveOn };

Verdict JudgeLine(DocumentRecord* document, LineLayoutContext* context, LinePoint* first, int32_t bottom) {
    // Nested texts and unbounded page areas have no edge to hold a line to, so what was built is
    // final.
    if (document->currentNestedText != nullptr || !Bounded(document)) return Verdict::final;
    const Rectangle& line = context->line;
    // On repeating pages a table row is judged as a whole further down. Other lines, and table
    // lines on pages that do not repeat, are judged by their own rectangle.
    if (!InTable(first) || context->repeatingPages == 0) {
        // PlaceFinalLine leaves the area of the last accepted line in insetsArea, and
        // BeginBlockLayout sets it to -1. On repeating pages a line whose first record lies in a
        // different area from that one is accepted without measuring.
        if (context->repeatingPages != 0 && first->areaIndex != context->insetsArea) return Verdict::final;
        // The limits are the template's; the line stands on its page.
        const int32_t minLeft = context->minLeft + context->pageOffset.h;
        const int32_t maxRight = context->maxRight + context->pageOffset.h;
        const bool fits = line.bottom <= bottom;
        if (fits && line.left >= minLeft && line.right <= maxRight) return Verdict::final;
        // The line fits in height but sticks out sideways. If the common width can still hold a
        // line, building it again between the new limits is enough; with limits 50 to 300 and a
        // minimum width of 30 it is rebuilt, while a common width of 20 makes it move on.
        if (fits && maxRight - minLeft >= document->globals->minLineWidth) return Verdict::rebuild;
        return NeverMoveOn(document) ? Verdict::final : Verdict::moveOn;
    }
    // A row stays or moves in one piece, so the extent of its paragraph's records counts and not
    // the last line alone. A short last cell does not keep a row whose other cell reaches below
    // the bottom.
    Rectangle row{};
    GetParagraphPointBounds(RowFirstRecord(context, first), &row);
    return row.bottom <= bottom ? Verdict::final : Verdict::moveOn;
}

// Moves a whole table row to the top of the new area; its cells' first lines take the row's top border.
void MoveRowToArea(LineLayoutContext* context, LinePoint* first) {
    LinePoint* const rowFirst = RowFirstRecord(context, first);
    Rectangle borders{};
    // Cell numbers in the records count from 1, the border lookup from 0.
    GetCellBorderWidths(context->walk != nullptr ? context->walk->par : nullptr,
                        (rowFirst->cellNumber & cellNumberMask) - 1, &borders);
    const int32_t border = borders.top;
    // Example: a row from 700 to 740 that goes to an area starting at 100 is shifted by -600, and
    // a top border of 2 then makes it reach from 100 to 142.
    const int32_t dy = context->area.top - context->rowRect.top;
    for (Rectangle* rect : {&context->rowRect, &context->rowBounds, &context->line}) {
        OffsetRectangle(rect, 0, dy);
        rect->bottom += border;
    }
    context->rowFirstArea = context->areaNumber;
    context->rowLastArea = context->areaNumber;
    const LinePoint* previous = nullptr;
    for (LinePoint* point = rowFirst; point < context->point; ++point) {
        OffsetRectangle(&point->bounds, 0, dy);
        point->areaIndex = context->areaNumber;
        // The first record of a cell grows downwards by the border and so stays at the top of the
        // row; the records after it in the cell are pushed down by the same amount. The
        // cellTopBorder bit marks a record that has already been given the border, so it does not
        // grow twice.
        const bool startsCell = previous == nullptr ||
                                Has(previous->flags, LinePointFlags::endsTableCell | LinePointFlags::endsWithParagraph);
        if (!startsCell) {
            OffsetRectangle(&point->bounds, 0, border);
        } else if ((point->cellNumber & cellTopBorder) == 0) {
            point->cellNumber |= cellTopBorder;
            point->bounds.bottom += border;
        }
        previous = point;
        // The record that ends the paragraph ends the row; nothing after it belongs to the move.
        if (Has(point->flags, LinePointFlags::endsWithParagraph)) break;
    }
}

// Shifts the line's records as built into the new area; final unless it now meets the exclusion area.
Bool16 MoveLineAsBuilt(DocumentRecord* document, LineLayoutContext* context, LinePoint* first, Point from,
                       int32_t height) {
    // The shift is the distance between the top left corners of the old and the new area, so the
    // line keeps its place relative to the corner.
    const int32_t dh = context->area.left - from.h;
    const int32_t dv = context->area.top - from.v;
    Rectangle bounds = first->bounds;
    for (LinePoint* point = first; point < context->point; ++point) {
        point->areaIndex = context->areaNumber;
        OffsetRectangle(&point->bounds, dh, dv);
        if (point == first)
            bounds = point->bounds;
        else
            UnionExtent(&bounds, &point->bounds, &bounds);
    }
    OffsetRectangle(&context->line, dh, dv);
    context->area.top += height;
    // A very short line is tested as if it were minLineWidth wide, so it meets an excluded
    // rectangle that a line of the smallest allowed width would meet.
    bounds.right = std::max(bounds.right, bounds.left + document->globals->minLineWidth);
    context->line.left = bounds.left;
    context->line.right = bounds.right;
    // An excluded rectangle in the new place can change where the line has to break, so the
    // shifted records are not final there and the line is built again.
    if (!ShapeIsEmpty(document->excludeArea) && SectShapeRect(document->excludeArea, &bounds, nullptr, nullptr)) {
        return 0;
    }
    return 1;
}

// The line goes on to another area. Answers whether it is final there as built.
Bool16 MoveToNextArea(DocumentRecord* document, LineLayoutContext* context, LinePoint* first) {
    const bool repeating = context->repeatingPages != 0;
    const bool touching = context->fitToTouchingRects != 0;
    // Without repeating pages there is nothing after the last rectangle: the line stays there.
    if (!repeating && (InLastArea(context) || context->savedAreaNumber >= context->lastArea)) return 1;
    // Width, corner and line height are taken before the area changes; the choice between shifting
    // and rebuilding compares them with the new area.
    const int32_t oldWidth = context->area.Width();
    const Point from = context->area.TopLeft();
    const int32_t height = context->line.Height();
    int32_t newHeight = 0;
    if (!touching) {
        // The step starts from the last rectangle the line spans, not from the one it starts in.
        const int32_t next = context->savedAreaNumber + 1;
        SetCurrentArea(document, context, next);
        context->savedAreaNumber = next;
        context->savedAreaRect = context->areaRect;
        // This is the height of the bare template rectangle, before LoadAreaRect takes the page
        // margins off the area.
        newHeight = context->areaRect->Height();
        LoadAreaRect(document, context, true);
        if (repeating && context->lineRecordCount > 0 && InTable(first)) {
            MoveRowToArea(context, first);
            return 1;
        }
    } else {
        // With touching rectangles a line that took no characters gives up its rectangle and goes
        // to the next one. A line with characters keeps its start, and FitAreaToShape looks for
        // room of the line's known height.
        if (context->lineChars == 0) {
            SetCurrentArea(document, context, context->areaNumber + 1);
            LoadAreaRect(document, context, true);
        } else {
            context->area.bottom = context->area.top + height;
        }
        FitAreaToShape(document, context, context->lineChars == 0);
        newHeight = context->area.Height();
    }
    // The limits follow the new rectangle, because ResetLine clips the rebuilt line by them.
    context->minLeft = context->areaRect->left;
    context->maxRight = context->areaRect->right;
    const bool taller = height > newHeight;
    if ((taller && repeating) || (!touching && context->lineChars > 0 && context->area.Width() == oldWidth)) {
        return MoveLineAsBuilt(document, context, first, from, height);
    }
    return 0;
}

}  // namespace

void LoadAreaRect(DocumentRecord* document, LineLayoutContext* context, bool applyTop) {
    // The area starts as a copy, since the page offset and the margins must not change the
    // template in the document's page area.
    context->area = *context->areaRect;
    OffsetRectangle(&context->area, context->pageOffset.h, context->pageOffset.v);
    kxApplyPageMargins(document, context->areaNumber, context, applyTop ? 1 : 0);
}

bool SkipNarrowAreas(DocumentRecord* document, LineLayoutContext* context) {
    const int32_t start = context->areaNumber;
    const int32_t minimum = document->globals->minLineWidth;
    // The last rectangle of the page is taken even when it is too narrow, which is what ends the
    // search on repeating pages.
    while (!InLastArea(context) && context->areaRect->Width() < minimum) {
        SetCurrentArea(document, context, context->areaNumber + 1);
    }
    return context->areaNumber == start;
}

void FitAreaToShape(DocumentRecord* document, LineLayoutContext* context, bool measureFirst) {
    // In the last rectangle there is nothing to move on to, so the area stays as the caller set
    // it.
    if (InLastArea(context)) return;
    if (measureFirst) {
        LinePoint* const point = context->point;
        point->textTop = 0;
        point->bounds = context->area;
        // The record starts with no height, so that after AddRunHeight its height is that of the
        // current style alone.
        point->bounds.bottom = point->bounds.top;
        int16_t ascent = 0;
        int16_t descent = 0;
        int16_t leading = 0;
        AddRunHeight(document, context, &ascent, &descent, &leading, point, 0, &point->bounds, nullptr);
        context->area.bottom = context->area.top + point->bounds.Height();
    }
    for (;;) {
        int32_t index = CurrentTemplateIndex(context);
        const int32_t from = index;
        if (FitLineInShapeRects(document->pageArea, &context->area, document->globals->minLineWidth, &index,
                                &context->pageOffset)) {
            // The fit reports a template index, and the difference carries it over to the running
            // number: in area 4 with template index 1, a line that reaches index 3 ends in area 6.
            context->savedAreaNumber = context->areaNumber + (index - from);
            break;
        }
        if (InLastArea(context) || NeverMoveOn(document)) break;
        // LoadAreaRect replaces the bottom with that of the whole rectangle, so the height looked
        // for is carried over by hand.
        const int32_t height = context->area.Height();
        SetCurrentArea(document, context, context->areaNumber + 1);
        LoadAreaRect(document, context, true);
        context->area.bottom = context->area.top + height;
    }
    context->savedAreaRect = context->areaRects + kxMapRepeatingAreaRect(document, context->savedAreaNumber, nullptr);
}

bool BlockBeyondLastArea(DocumentRecord* document, LineLayoutContext* context) {
    // The block's top is compared with lastRectBottom because the bottom stored in the rectangle
    // itself is the opened one during a layout.
    return Bounded(document) && context->repeatingPages == 0 && context->areaNumber >= context->lastArea &&
           context->area.top >= context->lastRectBottom &&
           !Has(document->docInfo.flags, DocInfoFlags::layOutPastLastArea);
}

Bool16 kxDefaultDocumentFitLineProc(DocumentRecord* document, LineLayoutContext* context) {
    // The builder leaves the walk after the line: past a paragraph end that is the next paragraph, whose cell
    // padding, borders and direction are not this line's.
    if (context->lineRecordCount > 0 && context->walk != nullptr)
        kxSetWalkStyle(context->walk, context->block->startOffset + FirstRecord(context)->offset);
    kxAddCellBorderSpace(document, context);
    SetHorizontalLimits(document, context);
    int32_t bottom = AreaBottom(context);
    LinePoint* const first = FirstRecord(context);
    LinePoint* const last = context->point - 1;
    // The cells of a row are built one after another, and their lines are accepted as they come.
    // The row is judged when the record that ends its paragraph arrives.
    if (context->lineRecordCount > 0 && InTable(first) && !Has(last->flags, LinePointFlags::endsWithParagraph)) {
        return 1;
    }
    const int32_t lineOffset = context->block->startOffset + first->offset;
    if (document->forcedBreakOffset != 0 && document->forcedBreakOffset == lineOffset) {
        // A bottom one unit above the line's own makes a line at the forced offset fail the height
        // test, so it is treated as not fitting. The offset is then set to -1, which no line start
        // equals, so the rebuilt line is not pushed on a second time.
        bottom = context->line.bottom - 1;
        document->forcedBreakOffset = -1;
    }
    if (context->breakState == LayoutBreakState::pageBreakPending) return 0;
    // In the remaining break states the line is only measured against the bottom and the area is
    // left alone.
    if (context->breakState != LayoutBreakState::building) return context->line.bottom <= bottom ? 1 : 0;
    ArrangeDirection(document, context, first);
    // A line without characters found no room at all, so there is nothing to judge and it goes
    // straight to the next area.
    if (context->lineChars > 0) {
        const Verdict verdict = JudgeLine(document, context, first, bottom);
        if (verdict == Verdict::final) return 1;
        if (verdict == Verdict::rebuild) return 0;
    }
    return MoveToNextArea(document, context, first);
}

void AdvanceLine(DocumentRecord* document, LineLayoutContext* context) {
    // A line that spans touching rectangles ends in the saved one, and the next line goes on from
    // there.
    SetCurrentArea(document, context, context->savedAreaNumber);
    const Rectangle& line = context->line;
    int32_t nextTop = line.bottom;
    // At the end of the text room for one more line of the same height is asked for. A last line
    // from 680 to 700 counts as reaching 720, so with a bottom of 710 the area moves on.
    if (context->block->startOffset + context->point->offset >= document->textLength) nextTop += line.Height();
    const int32_t bottom = AreaBottom(context);
    const bool repeating = context->repeatingPages != 0;
    const bool endsPage = kxLineEndsPage(document, context, context->lineFlags, context->point->offset) != 0;
    if (!endsPage || (!repeating && InLastArea(context))) {
        // Inside a table row the area stays even when it is full, because the fit procedure moves
        // the row as a whole.
        const bool stays = nextTop < bottom || context->tableRowId != 0 || NeverMoveOn(document) ||
                           (!repeating && InLastArea(context));
        if (stays) {
            context->area.top = line.bottom;
            context->area.bottom = bottom;
        } else {
            SetCurrentArea(document, context, context->areaNumber + 1);
            SkipNarrowAreas(document, context);
            LoadAreaRect(document, context, true);
        }
    } else {
        // A page break goes on to the first rectangle of the next page; a container break to the next one.
        const bool oneStep = !repeating || Has(context->lineFlags, LinePointFlags::endsWithContainerBreak);
        // With three rectangles per page, a page break in area 4 steps over area 5 and stops at
        // area 6, whose template index is 0. A container break, or pages that do not repeat, takes
        // one step.
        do {
            SetCurrentArea(document, context, context->areaNumber + 1);
        } while (!oneStep && CurrentTemplateIndex(context) != 0);
        SkipNarrowAreas(document, context);
        LoadAreaRect(document, context, true);
    }
    context->savedAreaNumber = context->areaNumber;
    context->savedAreaRect = context->areaRect;
    // The insets apply on the sides of the page only, as kxApplyPageMargins applies them.
    const int32_t perPage = std::max(context->rectsPerPage, 1);
    const int32_t place = context->areaNumber % perPage;
    const bool leftInset = !repeating || place == 0;
    const bool rightInset = !repeating || place == perPage - 1;
    context->area.left = context->areaRect->left + (leftInset ? context->insets.left : 0) + context->pageOffset.h;
    context->area.right = context->areaRect->right - (rightInset ? context->insets.right : 0) + context->pageOffset.h;
    // This comes after the sides are set, since the fit starts from the area's final left and
    // right edges.
    if (context->fitToTouchingRects != 0) FitAreaToShape(document, context, true);
    context->minLeft = context->areaRect->left;
    context->maxRight = context->areaRect->right;
}

bool IsAreaAnchoredAfter(DocumentRecord* document, int32_t lineOffset, uint16_t rectNumber) {
    int32_t count = 0;
    AreaAnchor* anchor = kxFindAreaAnchor(document, lineOffset, &count);
    if (anchor == nullptr) return false;
    // Anchors at the line's own offset tie their rectangles to this line, not to a later one.
    const std::span anchors(anchor, static_cast<size_t>(count));
    // The entries are tested for a different offset, not a greater one, so this relies on the
    // lookup answering entries from lineOffset onwards.
    const bool after = std::ranges::any_of(
        anchors, [&](const AreaAnchor& each) { return each.offset != lineOffset && each.rectNumber == rectNumber; });
    // A found entry leaves areaAnchors in use, and it is given back once the entries have been
    // read.
    UnuseMemory(document->areaAnchors);
    return after;
}

namespace {

// 0x7FFFFFFF less the line's top, held within 32 bits for a line above 0.
int32_t BelowEverything(int32_t top) {
    // A top of 100 gives 0x7FFFFFFF - 100. For a top of -10 the difference would pass the 32-bit
    // range, so it is worked out in 64 bits and held at 0x7FFFFFFF.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{INT32_MAX} - top, INT32_MAX));
}

// A copy of the exclusion area whose rectangles span the whole width.
Shape FullWidthCopy(Shape excluded) {
    Shape copy = DuplicateMemory(excluded);
    WithRecords<Rectangle>(copy, [](std::span<Rectangle> rects) {
        // The first record of a shape holds its bounds and not a rectangle of its own, so it is
        // left as it is. Only the copy is widened, and the document's exclusion area keeps its
        // real edges.
        for (Rectangle& rect : rects.subspan(1)) {
            rect.left = -32000;
            rect.right = 32000;
        }
    });
    return copy;
}

void AddPiece(MemoryRef pieces, const Rectangle& part, int32_t minimumWidth) {
    UseMemory(pieces);
    Rectangle* const near = FindPieceNearEdges(pieces, &part, minimumWidth);
    // A part that lies near a piece already collected is joined to it, so the gap between them is
    // not offered as room for text.
    if (near != nullptr) {
        UnionRectangle(near, &part, near);
        UnuseMemory(pieces);
        return;
    }
    UnuseMemory(pieces);
    // The sentinel stays last: with two pieces and the sentinel the size is 3, and the new piece
    // goes in at index 2. The use of the memory is given back before the insertion, which may move
    // the records.
    const int32_t sentinel = GetMemorySize(pieces) - 1;
    auto* const records = static_cast<Rectangle*>(InsertMemory(pieces, sentinel, 1));
    *records = part;
    UnuseMemory(pieces);
}

void SortPieces(MemoryRef pieces, int32_t count) {
    // Neighbours out of order are swapped until none is left. The count leaves out the sentinel,
    // so it keeps its place at the end.
    while (Rectangle* const unsorted = FindUnsortedPiece(pieces, count)) {
        std::swap(unsorted[0], unsorted[1]);
        UnuseMemory(pieces);
    }
}

}  // namespace

int32_t kxCutLineByExclusions(DocumentRecord* document, Rectangle* line, int32_t minimumWidth, int32_t* lowestBottom,
                              int32_t lineOffset, uint16_t parFlags, MemoryRef pieces) {
    if (document->currentNestedText != nullptr || ShapeIsEmpty(document->excludeArea)) return 0;
    const bool fullWidth = (parFlags & Raw(ParFlags::clearsExclusions)) != 0;
    Rectangle bounds{};
    GetShapeBounds(document->excludeArea, &bounds);
    // With the full-width flag only the vertical extent of the exclusion area decides whether the
    // line is touched.
    if (fullWidth) {
        bounds.left = -16000;
        bounds.right = 16000;
    }
    if (!SectRectangle(line, &bounds, nullptr)) return 0;
    Shape shape = fullWidth ? FullWidthCopy(document->excludeArea) : document->excludeArea;
    const int32_t below = BelowEverything(line->top);
    // Pieces of an earlier line are dropped here. The sentinel takes its left edge from the line
    // before it is narrowed, so it lies to the right of each piece cut from the line.
    SetMemorySize(pieces, 1);
    WithRecord<Rectangle>(pieces, [&](Rectangle* sentinel) {
        *sentinel = {below, line->right + 1, below, line->right + 1};
    });
    *lowestBottom = below;
    ShapeWalk walk{};
    BeginShapeWalk(shape, &walk);
    int32_t index = 0;
    Rectangle part{};
    while (NextSectRect(line, &walk, &part, &index)) {
        // A rectangle tied to text further on is passed over before it can touch the edges, the
        // lowest bottom or the pieces.
        if (IsAreaAnchoredAfter(document, lineOffset, static_cast<uint16_t>(index))) continue;
        *lowestBottom = std::min(*lowestBottom, walk.rects[index - 1].bottom);
        // With a minimum of 30, a line from 100 to 500 and a part from 110 to 200, the 10 units on
        // the left are too few and the line starts at 200. A part that covers the whole line meets
        // both tests and leaves left at 500 and right at 100, so the line has no width.
        if (part.left - line->left < minimumWidth) line->left = part.right;
        if (line->right - part.right < minimumWidth) line->right = part.left;
        AddPiece(pieces, part, minimumWidth);
    }
    EndShapeWalk(&walk);
    const int32_t count = GetMemorySize(pieces) - 1;
    SortPieces(pieces, count);
    if (fullWidth) DisposeMemory(shape);
    return count;
}

}  // namespace kx
