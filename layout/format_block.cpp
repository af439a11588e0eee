// The block formatter: turns the text of a block into LinePoint records inside the page area, through the
// paragraph's line builder and the document's fit procedure, and keeps the blocks after it in place.
#include "layout/format_block.h"

#include <algorithm>
#include <span>

#include "document/areas/page_drawing.h"
#include "document/formats/runs.h"
#include "document/formats/style_walk.h"
#include "document/nested/nested_layout.h"
#include "document/tables/geometry.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "layout/block_geometry.h"
#include "layout/char_locs.h"
#include "layout/fit_lines.h"
#include "layout/line_break.h"
#include "layout/line_builder.h"
#include "layout/page_areas.h"
#include "layout/partial_layout.h"
#include "layout/right_to_left.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

// LinePoint::offset is 16-bit: no block is laid out past this many bytes.
constexpr int32_t maxLaidOutBytes = 0xFFFF;
// Progress is reported for a single unformatted block longer than this.
constexpr int32_t progressBlockBytes = 500;
// Without repeating pages the last rectangle reaches down this far for the time of a layout.
constexpr int32_t openBottom = 0x7FFFFFF0;
// A block without characters has a single record, which therefore both starts and ends its line.
constexpr LinePointFlags emptyLineFlags =
    LinePointFlags::lineEnd | LinePointFlags::valid | LinePointFlags::lineStart | LinePointFlags::paragraphStart;
// The hiddenRun flag makes FindLayoutStart pass over this record and CountBlockLines leave it out
// of the count.
constexpr LinePointFlags hiddenBlockFlags =
    LinePointFlags::valid | LinePointFlags::lineStart | LinePointFlags::paragraphStart | LinePointFlags::hiddenRun;

// PrepareContext keeps the records in use for the whole layout, which is why the pointer may
// outlive the balanced pair here. Read it again after a line is built, since the builder can add
// records; code that spans a build keeps an index.
LinePoint* PointsBase(const LineLayoutContext* context) {
    auto* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    UnuseMemory(context->pointsRef);
    return base;
}

bool IsTablePar(const ParInfo* par) {
    return par != nullptr && par->tableColumns != 0;
}

// The use is given back before the view is returned, so the view is good only as long as the block
// table is not resized.
std::span<TextBlock> BlocksOf(DocumentRecord* document) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    UnuseMemory(document->textBlocks);
    return blocks;
}

// The block has to be an element of the document's own block table; a copy would give a
// meaningless index.
int32_t IndexOfBlock(DocumentRecord* document, const TextBlock* block) {
    return static_cast<int32_t>(block - BlocksOf(document).data());
}

// The nearest earlier block that is not hidden, or null.
const TextBlock* VisibleBlockBefore(DocumentRecord* document, const TextBlock* block) {
    const std::span blocks = BlocksOf(document);
    for (int32_t index = IndexOfBlock(document, block) - 1; index >= 0; --index) {
        if (!Has(blocks[index].flags, TextBlockFlags::hidden)) return &blocks[index];
    }
    return nullptr;
}

int32_t NaturalHeight(const StyleInfo& style) {
    return style.ascent + style.descent + style.leading;
}

int32_t ClampAreaNumber(const LineLayoutContext* context, int32_t areaNumber) {
    // Area numbers can come from a file: never below the first rectangle, and without repeating pages never
    // past the last one.
    areaNumber = std::max(areaNumber, 0);
    // With lastArea 2 an area number of 7 becomes 2. A page area without rectangles has lastArea
    // -1, and the inner floor turns that into 0. On repeating pages there is no upper end.
    if (context->repeatingPages == 0) areaNumber = std::min(areaNumber, std::max(context->lastArea, 0));
    return areaNumber;
}

void PrepareContext(DocumentRecord* document, TextBlock* block, LineLayoutContext* context, StyleWalk* walk,
                    MemoryRef* positionsRef, MemoryRef* classesRef) {
    *context = LineLayoutContext{};
    // This value says that the page area is not in use yet. A failure before BeginBlockLayout is
    // thereby told from a later one, and AbandonBlockLayout is not called for it.
    context->lastArea = pageAreaNotHeld;
    context->walk = walk;
    context->block = block;
    context->pointsRef = block->linePoints;
    // What can fail comes before anything is held, so that ReleaseContext gives back exactly what was taken.
    MemoryGlobals* const memory = document->globals->memGlobals;
    // The memory is allocated under the document's id. The failure is caught so that the previous
    // id comes back on both ways out, and is raised again afterwards.
    const int32_t savedId = memory->currentMemoryId;
    memory->currentMemoryId = document->memoryId;
    const FailureCode failure =
        Try(memory, [&] { context->stopsRef = kxAllocateNewRef(memory, sizeof(LineStop), 4, 16, true); });
    memory->currentMemoryId = savedId;
    if (failure != FailureCode::none) return RaiseFailure(memory, failure, memory->failureDetail);
    SetMemoryPurge(context->stopsRef, PurgePriority::never, false);
    int32_t* const positions = kxBuildLayoutCharLocs(document, block, positionsRef, classesRef);
    context->positions = context->positionsBase = positions;
    auto* const classes = *classesRef != nullptr ? static_cast<uint16_t*>(UseMemory(*classesRef)) : nullptr;
    context->classes = context->classesBase = classes;
    auto* const points = static_cast<LinePoint*>(UseMemory(block->linePoints));
    // The layout writes from the first slot and reads a line's start from its first record, so the
    // block's first record has to begin at offset 0.
    points[0].offset = 0;
    context->point = points;
    // The counter has 16 bits; a larger record array is reported as 0xFFFF free slots.
    context->freePoints = static_cast<uint16_t>(std::min(GetMemorySize(block->linePoints), 0xFFFF));
    GetShapeBounds(document->pageArea, &context->pageBounds);
}

// Gives back what PrepareContext took, also when a failure cut it or the layout short.
void ReleaseContext(DocumentRecord* document, LineLayoutContext* context, MemoryRef positionsRef,
                    MemoryRef classesRef) {
    kxPrepareStyleWalk(document, 0, nullptr, true);
    // Each test looks at the pointer that PrepareContext sets after taking the memory in use.
    // After a preparation cut short, only what was really taken is given back.
    if (context->point != nullptr) UnuseMemory(context->pointsRef);
    if (classesRef != nullptr && context->classesBase != nullptr) UnuseMemory(classesRef);
    if (positionsRef != nullptr && context->positionsBase != nullptr) {
        // The positions go out of use before they are released; the order must stay.
        UnuseMemory(positionsRef);
        kxReleaseCharLocs(document, positionsRef);
    }
    context->stopsRef = DisposeNonNilMemory(context->stopsRef);
}

// The characters the next line may take: those left in the block, fewer when the document sets a smaller
// positive limit.
int32_t NextLineChars(const DocumentRecord* document, int32_t left) {
    const int32_t limit = document->docInfo.maxLineChars;
    return limit > 0 ? std::min(limit, left) : left;
}

// Builds one line at context->point until the fit procedure accepts it; answers its first record's index.
int32_t BuildFittedLine(DocumentRecord* document, LineLayoutContext* context) {
    const int32_t start = context->block->startOffset;
    // The index is kept instead of the pointer, because building the line can move the records.
    const int32_t first = static_cast<int32_t>(context->point - PointsBase(context));
    // A fit procedure that keeps refusing cannot hold the layout up: after maxLineFitAttempts the
    // line is taken as last built. ResetLine runs only between attempts, so the records of that
    // last build are kept.
    for (int32_t attempt = 1;; ++attempt) {
        // The builder leaves the walk behind the line it built, so each attempt has to return it
        // to the line's start before the paragraph's own builder is called.
        kxSetWalkStyle(context->walk, start + context->point->offset);
        context->lineRecordCount = 0;
        context->walk->par->procs.buildLineProc(document, context);
        if (document->procs.fitLineProc(document, context) != 0 || attempt >= maxLineFitAttempts) break;
        ResetLine(document, context);
    }
    return first;
}

// The line at `first` took no character although text is left: the builder or the fit step gave up. Its last
// record takes one character so that the layout moves on.
void ForceProgress(LineLayoutContext* context, int32_t lineStart, int32_t length) {
    // A line that took characters, or a block with none left, is not touched. Otherwise
    // BuildAllLines would come back to the same offset forever.
    if (context->point->offset > lineStart || lineStart >= length) return;
    // The slot after the line holds the offset where the next one starts, so raising it gives the
    // line one character: a line stuck at 40 makes the next one start at 41. The position and
    // class pointers run in step with that offset and move with it.
    context->point->offset = static_cast<uint16_t>(lineStart + 1);
    context->positions = context->positionsBase != nullptr ? context->positionsBase + lineStart + 1 : nullptr;
    context->classes = context->classesBase != nullptr ? context->classesBase + lineStart + 1 : nullptr;
}

void PlaceFinalLine(LineLayoutContext* context, int32_t first) {
    const LinePoint& firstPoint = PointsBase(context)[first];
    // The fit procedure compares the next line's area with this one on repeating pages.
    context->insetsArea = firstPoint.areaIndex;
    TextBlock* const block = context->block;
    if (context->tableRowId == 0) {
        UnionExtent(&block->bounds, &context->line, &block->bounds);
        return;
    }
    // In a table the block's bounds take in the cell's area down to the line's bottom, not only
    // the line. Outside a table the line alone is added.
    context->area.bottom = context->line.bottom;
    UnionExtent(&block->bounds, &context->area, &block->bounds);
    // Both bits together mark the first line of the first cell, where a new row begins and the
    // row's bounds start afresh. The other lines of the row only extend them.
    constexpr uint16_t rowStart = cellFirstLine | cellFirstInRow;
    if ((firstPoint.cellNumber & rowStart) == rowStart) {
        context->rowBounds = context->line;
    } else {
        UnionExtent(&context->rowBounds, &context->line, &context->rowBounds);
    }
}

void BuildAllLines(DocumentRecord* document, LineLayoutContext* context, LayoutChange* change) {
    TextBlock* const block = context->block;
    // Text past 0xFFFF bytes is not laid out, so that the offset of each line still fits a record.
    const int32_t length = std::min(BlockLength(block), maxLaidOutBytes);
    // The line before this block may have ended its page. BeginBlockLayout has put that line and
    // its flags into the context, so AdvanceLine can step on from it as from a line built here.
    // The reported change then starts at the block before, where the break is.
    if (kxLineEndsPage(document, context, context->lineFlags, 0) != 0) {
        AdvanceLine(document, context);
        const int32_t index = IndexOfBlock(document, block);
        if (change != nullptr && index > 0) change->firstOffset = BlocksOf(document)[index - 1].startOffset;
    }
    for (;;) {
        const int32_t lineStart = context->point->offset;
        // The walk and the table state are brought up to date before the test for the end. After
        // the last line a table is therefore left, or its next cell entered, before
        // FinishBlockLines runs.
        kxSetWalkStyle(context->walk, block->startOffset + lineStart);
        KeepTableState(document, context);
        if (lineStart >= length) break;
        document->procs.layoutNotifyProc(document, context, LayoutNotifyVerb::beforeLine);
        context->maxLineChars = NextLineChars(document, length - lineStart);
        const int32_t first = BuildFittedLine(document, context);
        // The order matters: the line must have its characters before it is placed, and
        // AdvanceLine reads both the finished line and the next offset.
        ForceProgress(context, lineStart, length);
        PlaceFinalLine(context, first);
        AdvanceLine(document, context);
    }
    // This writes the terminator at context->point, and ClearPointSlots then marks the slots
    // behind it.
    FinishBlockLines(document, context);
    ClearPointSlots(context);
}

// Works on the record FormatEmptyBlock has just made and shrinks it to a point, so the block takes
// no height and the next one starts where it would have started. The change reaches to the end of
// the text because whatever follows moves.
void MakeHiddenBlock(TextBlock* block, LineLayoutContext* context, LayoutChange* change, int32_t textLength) {
    LinePoint* const base = PointsBase(context);
    LinePoint& record = base[0];
    record.flags = hiddenBlockFlags;
    record.bounds.bottom = record.bounds.top;
    record.bounds.right = record.bounds.left;
    block->bounds = record.bounds;
    block->endPoint = record;
    block->flags |= TextBlockFlags::hidden;
    if (change != nullptr) change->lastOffset = textLength;
}

void FormatFixedHeightBlock(DocumentRecord* document, std::span<TextBlock> blocks, int32_t index, int32_t lineHeight) {
    TextBlock& block = blocks[index];
    // Without the recount flag the block keeps its bounds; a block that is only moved is shifted
    // by MoveLaterBlocks.
    if (!Has(block.flags, TextBlockFlags::recount)) return;
    CountBlockLines(document, &block);
    GetShapeBounds(document->pageArea, &block.bounds);
    // The block hangs below the one before it, so earlier blocks have to be done first. The first
    // block keeps the top of the page area.
    if (index > 0) block.bounds.top = blocks[index - 1].bounds.bottom;
    // No line records are made. Twelve lines of height 15 give a block 180 high, and its end point
    // is the last 15 of them.
    block.bounds.bottom = block.bounds.top + block.lineCount * lineHeight;
    block.endPoint = LinePoint{};
    block.endPoint.flags = LinePointFlags::endsWithParagraph;
    block.endPoint.bounds = block.bounds;
    block.endPoint.bounds.top = block.bounds.bottom - lineHeight;
}

void MoveLaterBlocks(DocumentRecord* document, std::span<TextBlock> blocks, int32_t index, int32_t dy,
                     LayoutChange* change) {
    // Only the bounds and the end points are shifted at once. The records of these blocks still
    // have their old places, and the moved flag makes kxFormatBlock bring them up to date when the
    // block is asked for.
    for (TextBlock& later : blocks.subspan(static_cast<size_t>(index) + 1)) {
        OffsetRectangle(&later.bounds, 0, dy);
        OffsetRectangle(&later.endPoint.bounds, 0, dy);
        later.flags |= TextBlockFlags::moved;
    }
    // A count of -1 says that the change cannot be given in lines or records. With dy at 0 the
    // later blocks are still flagged, but the reported change stays as it was.
    if (dy != 0 && change != nullptr) {
        change->lastOffset = document->textLength;
        change->lineCount = -1;
        change->pointCount = -1;
    }
}

// When the last line runs on into the next block, its new end changes where that block's first
// line starts. The next block's first record loses its valid flag and the block is marked as if
// its text had changed. The last block, and a next block without records, need nothing.
void InvalidateContinuedLine(std::span<TextBlock> blocks, int32_t index) {
    const TextBlock& block = blocks[index];
    if (!Has(block.endPoint.flags, LinePointFlags::continuesInNextBlock)) return;
    if (static_cast<size_t>(index) + 1 >= blocks.size()) return;
    TextBlock& next = blocks[index + 1];
    if (next.linePoints == nullptr || GetMemorySize(next.linePoints) == 0) return;
    auto* const first = static_cast<LinePoint*>(UseMemory(next.linePoints));
    first->flags = first->flags & ~LinePointFlags::valid;
    UnuseMemory(next.linePoints);
    next.flags |= textChangedFlags;
}

// A grid holder read from a file lays its block out a second time, once.
bool TakeLayOutAgain(DocumentRecord* document) {
    if (document->currentNestedText == nullptr) return false;
    auto* const holder = static_cast<NestedTextContext*>(UseMemory(document->currentNestedText));
    const bool again = Has(holder->flags, NestedTextFlags::layOutAgain);
    // The flag is cleared as it is read, so the second layout is not followed by a third.
    holder->flags = holder->flags & ~NestedTextFlags::layOutAgain;
    UnuseMemory(document->currentNestedText);
    return again;
}

// The records' block keeps the records up to its terminator, in storage of just that size.
void ShrinkToTerminator(TextBlock* block) {
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The flags have to match the terminator's exactly. A terminator at index 5 leaves 6 records.
    // When none is found the count comes out one larger than the array, and the size test below
    // then leaves it alone.
    const auto terminator = std::ranges::find(points, terminatorFlags, &LinePoint::flags);
    const auto used = static_cast<int32_t>(terminator - points.begin()) + 1;
    UnuseMemory(block->linePoints);
    if (used <= static_cast<int32_t>(points.size())) SetMemorySize(block->linePoints, used);
    CompactMemory(block->linePoints);
}

}  // namespace

void AbandonBlockLayout(DocumentRecord* document, LineLayoutContext* context) {
    // The opened bottom was written into the document's own page area, so it has to be put back
    // before that memory goes out of use. A page area without rectangles has nothing to restore.
    if (context->areaRects != nullptr) context->areaRects[context->lastArea].bottom = context->lastRectBottom;
    if (document->pageArea != nullptr) UnuseMemory(document->pageArea);
    context->areaRects = nullptr;
    context->areaRect = nullptr;
    context->savedAreaRect = nullptr;
    context->piecesRef = DisposeNonNilMemory(context->piecesRef);
}

void KeepTableState(DocumentRecord* document, LineLayoutContext* context) {
    const bool tablePar = IsTablePar(context->walk->par);
    if (!tablePar) {
        if (context->tableRowId != 0) kxSetTableCellArea(document, TableAreaVerb::leave, context);
    } else if (context->tableRowId == 0) {
        // The indents go on while tableRowId is still 0, since AddParIndents skips the paragraph's
        // indents once a row is open. The table then opens inside the indented area.
        AddParIndents(document, context, &context->area, context->point);
        kxSetTableCellArea(document, TableAreaVerb::open, context);
    } else {
        kxSetTableCellArea(document, TableAreaVerb::next, context);
    }
}

bool BlockAllHidden(DocumentRecord* document, TextBlock* block) {
    if (!Has(document->attributes, DocumentAttribute::hideHiddenText)) return false;
    // A block without characters does not count as hidden; it gets an ordinary empty line.
    if (BlockLength(block) <= 0) return false;
    int32_t index = 0;
    FormatRun* const run = kxFindStyleRun(document, block->startOffset, &index);
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    bool hidden = true;
    for (size_t at = static_cast<size_t>(index); at < runs.size() && hidden; ++at) {
        if (runs[at].offset >= block->endOffset) break;
        // Runs that end at or before the block's start say nothing about it. For a block from 100
        // to 200 a run at 80 is skipped when the next one starts at 100, but looked at when the
        // next one starts at 120.
        if (runs[at].offset < block->startOffset && at + 1 < runs.size() && runs[at + 1].offset <= block->startOffset)
            continue;
        const uint16_t styleIndex = runs[at].index;
        // One visible run settles it and ends the loop. A style index outside the table counts as
        // visible, so the text is shown.
        hidden = styleIndex < styles.size() && AttributeWord(styles[styleIndex], StyleAttribute::hidden) != 0;
    }
    UnuseMemory(document->styles);
    UnuseMemory(document->styleRuns);
    // The lookup leaves the runs in use when it finds one, in addition to the use taken for the
    // loop, so there are two to give back.
    if (run != nullptr) UnuseMemory(document->styleRuns);
    return hidden;
}

void AddParIndents(DocumentRecord* document, LineLayoutContext* context, Rectangle* area, const LinePoint* first) {
    const ParInfo* const par = context->walk->par;
    int32_t left = 0;
    int32_t right = 0;
    int32_t firstIndent = 0;
    // Inside an open row the cell sets the sides, and the paragraph's own indents are left out;
    // only the room for a bullet is still added.
    if (context->tableRowId == 0) {
        left = par->extraLeftIndent + par->leftIndent;
        right = par->rightIndent + par->extraRightIndent;
        if (!IsTablePar(par)) {
            AddParBorderExtent(par, &left, &right);
            // The block's first record gets the first-line indent even without the paragraph start
            // flag.
            const bool blockFirst = first == PointsBase(context);
            if (Has(first->flags, LinePointFlags::paragraphStart) || blockFirst) firstIndent = par->firstIndent;
        } else if (par->firstIndent < 0) {
            // A table hangs out to the left by a negative first indent, while a positive one has
            // no effect on it.
            left += par->firstIndent;
        }
    }
    if (Has(par->flags, ParFlags::bulleted)) left += 5 + document->globals->fivePointsInPixels;
    // The sides are held at 0 before the first indent is added, so a hanging first line can still
    // reach further left: a left indent of 20 with a first indent of -30 moves the edge by -10.
    left = std::max(left, 0);
    right = std::max(right, 0);
    area->left += left + firstIndent;
    area->right -= right;
}

void ClearPointSlots(LineLayoutContext* context) {
    LinePoint* const base = PointsBase(context);
    const int32_t count = GetMemorySize(context->pointsRef);
    // context->point holds the terminator itself, so the marking starts one slot later. Records
    // left from an earlier, longer layout then cannot be read as lines.
    for (int32_t index = static_cast<int32_t>(context->point - base) + 1; index < count; ++index)
        base[index].flags = terminatorFlags;
}

void ResetLine(DocumentRecord* document, LineLayoutContext* context) {
    LinePoint* const next = context->point;
    // The build wrote the line's end into this slot. It gets back the offset saved before the line
    // was built, while the slot is still reachable from context->point.
    next->offset = context->savedNextOffset;
    context->insetsArea = context->savedInsetsArea;
    // The line's records are handed back as free slots, and the first of them still holds the
    // line's start. The position and class pointers are worked out from it again instead of being
    // counted back.
    context->point -= context->lineRecordCount;
    context->freePoints = static_cast<uint16_t>(context->freePoints + context->lineRecordCount);
    context->lineRecordCount = 0;
    const int32_t lineStart = context->point->offset;
    if (context->positionsBase != nullptr) context->positions = context->positionsBase + lineStart;
    if (context->classesBase != nullptr) context->classes = context->classesBase + lineStart;
    context->lineFlags = context->prevLineFlags;
    // Only the left and right of this rectangle are used. The top of the area stays where the fit
    // procedure left it, which may be in a new area.
    Rectangle room{};
    if (context->tableRowId != 0) {
        room = context->cellRect;
    } else if (context->areaRect != nullptr) {
        room = *context->areaRect;
        OffsetRectangle(&room, context->pageOffset.h, 0);
        room.left += context->insets.left;
        room.right -= context->insets.right;
    } else {
        room = context->area;
    }
    (void)document;
    context->area.left = std::max(room.left, context->minLeft);
    context->area.right = std::min(room.right, context->maxRight);
    // When nothing is left between the two sides the area gets width 0 and not a negative one.
    if (context->area.right < context->area.left) context->area.right = context->area.left;
}

void FindLayoutStart(DocumentRecord* document, LineLayoutContext* context) {
    LinePoint* const base = PointsBase(context);
    const LinePoint* before = nullptr;
    // Hidden runs take no place, so the nearest visible record before the start decides where the
    // layout goes on.
    for (LinePoint* at = context->point; at > base;) {
        --at;
        if (!Has(at->flags, LinePointFlags::hiddenRun)) {
            before = at;
            break;
        }
    }
    if (before != nullptr) {
        context->lineFlags = before->flags;
        context->areaNumber = before->areaIndex;
        context->prevLine = before->bounds;
        // The fill below a table cell belongs to the line's height here, or the next line would
        // start inside the cell.
        context->prevLine.bottom += before->cellFill;
        if ((before->cellNumber & cellNumberMask) != 0 && Has(before->flags, LinePointFlags::endsTableCell)) {
            // The row goes on beside this cell: the next cell's line starts below the row's last paragraph end.
            const LinePoint* end = before;
            while (end > base && !Has(end->flags, LinePointFlags::endsWithParagraph)) --end;
            // The search ends at the last paragraph end, whose bottom is the top of the present
            // row. If the row began with the block there is none, and the first record is shrunk
            // to no height: bounds from 40 to 55 become 40 to 40, so the next cell also starts at
            // 40.
            context->prevLine = end->bounds;
            if (end == base && !Has(end->flags, LinePointFlags::endsWithParagraph))
                context->prevLine.bottom = context->prevLine.top;
        }
    } else if (const TextBlock* earlier = VisibleBlockBefore(document, context->block); earlier != nullptr) {
        // FinishBlockLines leaves the last visible record in endPoint, so the block before can be
        // continued without looking at its records.
        context->lineFlags = earlier->endPoint.flags;
        context->areaNumber = earlier->endPoint.areaIndex;
        context->prevLine = earlier->endPoint.bounds;
        context->prevLine.bottom += earlier->endPoint.cellFill;
    } else {
        // At the start of the text a line of no height at the top of the first rectangle stands in
        // for the one before. Its flags say that a paragraph has just ended.
        context->areaNumber = 0;
        context->lineFlags = LinePointFlags::lineEnd | LinePointFlags::endsWithParagraph;
        context->prevLine = context->areaRects != nullptr ? context->areaRects[0] : Rectangle{};
        context->prevLine.bottom = context->prevLine.top;
    }
    context->areaNumber = ClampAreaNumber(context, context->areaNumber);
}

void BeginBlockLayout(DocumentRecord* document, LineLayoutContext* context) {
    const ShapeClass pageClass = ClassifyShape(document->pageArea);
    context->fitToTouchingRects = Has(pageClass, ShapeClass::touchesPrevious) ? 1 : 0;
    const DocInfoFlags info = document->docInfo.flags;
    context->repeatingPages =
        Has(info, DocInfoFlags::pagesRepeatDown) || Has(info, DocInfoFlags::pagesRepeatAcross) ? 1 : 0;
    // The page area stays in use from here until EndBlockLayout or AbandonBlockLayout, because the
    // context keeps pointers into it.
    const std::span shape = UseRecords<Rectangle>(document->pageArea);
    // The first record of a shape is its bounds: four records are three rectangles, and lastArea
    // becomes 2. A page area without rectangles gives -1, and the steps below that need one are
    // skipped.
    const int32_t rects = std::max(static_cast<int32_t>(shape.size()) - 1, 0);
    context->lastArea = rects - 1;
    context->rectsPerPage = context->repeatingPages != 0 ? rects : 0;
    context->areaRects = rects > 0 ? &shape[1] : nullptr;
    if (rects > 0) {
        Rectangle& last = shape[static_cast<size_t>(rects)];
        // The real bottom is kept before it is opened. BlockBeyondLastArea still needs it, and the
        // end of the layout writes it back.
        context->lastRectBottom = last.bottom;
        if (context->repeatingPages == 0) {
            // Open downwards: the bottom goes as far as it can while the bounds stay representable. Worked wide,
            // since a rectangle far above the origin would overflow the difference.
            const int64_t height = static_cast<int64_t>(last.bottom) - shape[0].top;
            // With a last bottom of 800 and a shape that starts at 100, the new bottom is
            // openBottom less 700.
            last.bottom = static_cast<int32_t>(std::clamp<int64_t>(openBottom - height, last.top, openBottom));
        }
    }
    // This reads the rectangles and lastArea, so it has to come after they are set.
    FindLayoutStart(document, context);
    const bool goesOn = Has(context->lineFlags, LinePointFlags::continuesInNextBlock);
    // When the line before goes on in this block the new text stands beside it and shares its top;
    // otherwise it starts below it.
    int32_t top = goesOn ? context->prevLine.top : context->prevLine.bottom;

    if (rects > 0) {
        const int32_t templateIndex = kxMapRepeatingAreaRect(document, context->areaNumber, &context->pageOffset);
        context->areaRect = &context->areaRects[std::clamp(templateIndex, 0, rects - 1)];
    }
    // No line has been placed yet, and -1 matches no area.
    context->insetsArea = -1;
    // When narrow rectangles were passed over, the top taken from the line before belongs to
    // another rectangle and is replaced by that of the new one.
    if (rects > 0 && !SkipNarrowAreas(document, context)) top = context->areaRect->top + context->pageOffset.v;
    context->savedAreaNumber = context->areaNumber;
    context->savedAreaRect = context->areaRect;
    // The margins are applied without the top one, since the top is set separately here. The top
    // inset is added only for the first line of the text.
    if (rects > 0) LoadAreaRect(document, context, false);
    const bool textStart = context->block->startOffset == 0 && context->point == PointsBase(context);
    if (textStart) top += context->insets.top;
    context->area.top = top;
    if (goesOn || !Has(context->lineFlags, LinePointFlags::lineEnd)) context->area.left = context->prevLine.right;
    // The earlier line stands in as the current one, so that BuildAllLines can advance from it
    // when it ended a page.
    context->line = context->prevLine;

    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t savedId = memory->currentMemoryId;
    memory->currentMemoryId = document->memoryId;
    context->piecesRef = kxAllocateNewRef(memory, sizeof(Rectangle), 0, 16, true);
    memory->currentMemoryId = savedId;
    // The shape is fitted once the area has its top and left edge. The limits are taken
    // afterwards, because the fit may have moved to another rectangle.
    if (context->fitToTouchingRects != 0 && rects > 0) FitAreaToShape(document, context, false);
    if (context->areaRect != nullptr) {
        context->minLeft = context->areaRect->left;
        context->maxRight = context->areaRect->right;
    } else {
        context->minLeft = context->area.left;
        context->maxRight = context->area.right;
    }
    document->procs.layoutNotifyProc(document, context, LayoutNotifyVerb::started);
}

void EndBlockLayout(DocumentRecord* document, LineLayoutContext* context) {
    if (context->areaRects != nullptr) {
        const int32_t rects = context->lastArea + 1;
        // The document's page area gets its real bottom back while it is still in use.
        context->areaRects[rects - 1].bottom = context->lastRectBottom;
        UnuseMemory(document->pageArea);
        context->areaRects = nullptr;
        context->areaRect = nullptr;
        context->savedAreaRect = nullptr;
    } else if (document->pageArea != nullptr) {
        UnuseMemory(document->pageArea);
    }
    // From here on the context no longer holds the page area. If the notification below fails, the
    // failure path sees this value and does not give the memory back a second time.
    context->lastArea = pageAreaNotHeld;
    context->piecesRef = DisposeNonNilMemory(context->piecesRef);
    document->procs.layoutNotifyProc(document, context, LayoutNotifyVerb::finished);
}

void FormatEmptyBlock(DocumentRecord* document, LineLayoutContext* context) {
    StyleWalk* const walk = context->walk;
    StyleInfo style = *walk->style;
    // With an overlay the height comes from the combined style, not from the one stored for the
    // text.
    if (walk->overlayStyleId != 0) kxGetEffectiveStyle(document, &style, walk->style, nullptr, walk->overlayStyleId);
    LinePoint* const record = context->point;
    *record = LinePoint{};
    record->flags = emptyLineFlags;
    record->areaIndex = 0;
    AddParIndents(document, context, &context->area, record);
    record->bounds = {context->area.top, context->area.left, context->area.top, context->area.left};
    // The record has no width, only the height of a line. Ascent 12, descent 3 and leading 2
    // without extras give a height of 17 and a textTop of 5.
    record->bounds.bottom += NaturalHeight(style) + style.extraAscent + style.extraLeading;
    record->textTop = static_cast<int16_t>(style.descent + style.leading + style.extraLeading);
    TextBlock* const block = context->block;
    block->bounds = record->bounds;
    // The terminator takes the slot after the record, so the array needs at least two.
    LinePoint* const terminator = record + 1;
    *terminator = LinePoint{};
    terminator->flags = terminatorFlags;
    terminator->bounds = {record->bounds.bottom, record->bounds.right, record->bounds.bottom, record->bounds.right};
    document->procs.layoutNotifyProc(document, context, LayoutNotifyVerb::beforeLine);
    document->procs.adjustLineProc(document, context, record, 1, &context->area, walk->par);
    if (GetRunDirection(document->globals, walk->par) == -1)
        kxOffsetDirectionRuns(document, &context->pageBounds, -1, record, 1);
    // The adjusting and mirroring steps and this fit can change the record. The block's bounds,
    // the terminator and the end point are therefore taken from it again afterwards.
    kxFitEndPoint(document, record, context);
    block->bounds = record->bounds;
    terminator->bounds = {record->bounds.bottom, record->bounds.right, record->bounds.bottom, record->bounds.right};
    block->endPoint = *record;
    context->point = terminator;
}

void FinishBlockLines(DocumentRecord* document, LineLayoutContext* context) {
    TextBlock* const block = context->block;
    LinePoint* const base = PointsBase(context);
    LinePoint* last = context->point > base ? context->point - 1 : base;
    // A paragraph end in a cell closes the table row. Such a block neither runs on into the next
    // one nor gets an empty line after it.
    const bool cellParagraphEnd =
        (last->cellNumber & cellNumberMask) != 0 && Has(last->flags, LinePointFlags::endsWithParagraph);
    const std::span blocks = BlocksOf(document);
    const bool lastBlock = IndexOfBlock(document, block) + 1 >= static_cast<int32_t>(blocks.size());
    block->flags = block->flags & ~TextBlockFlags::continuesLine;
    if (!cellParagraphEnd) {
        const bool endsWithBreakChar = (context->lineFlags & endsWithBreak) != LinePointFlags{};
        // The block stops in the middle of a paragraph: text follows, and no break ends its last
        // line. Both the record and the block are marked, and the next block then starts beside
        // this line instead of below it.
        if (block->endOffset < document->textLength && !endsWithBreakChar) {
            last->flags |= LinePointFlags::continuesInNextBlock;
            block->flags |= TextBlockFlags::continuesLine;
        }
        // After a final break the text has one more line without characters. It is built by the
        // usual line builder with maxLineChars at 0, in the area AdvanceLine has already moved to,
        // unless the document asks for no such line.
        if (endsWithBreakChar && lastBlock && !Has(document->attributes, DocumentAttribute::noLineAfterFinalBreak)) {
            kxSetWalkStyle(context->walk, document->textLength);
            context->maxLineChars = 0;
            // An index is kept because the builder may move the records; base is not used again
            // after it.
            const int32_t first = static_cast<int32_t>(context->point - base);
            context->lineRecordCount = 0;
            context->walk->par->procs.buildLineProc(document, context);
            LinePoint* const now = PointsBase(context);
            LinePoint* const empty = &now[first];
            kxFitEndPoint(document, empty, context);
            UnionExtent(&block->bounds, &empty->bounds, &block->bounds);
        }
    }
    LinePoint* const now = PointsBase(context);
    last = context->point > now ? context->point - 1 : now;
    LinePoint* const terminator = context->point;
    // The offset survives the clearing of the slot: it is where the last record ends, and
    // CountBlockLines compares it with that record's start.
    const uint16_t endOffset = terminator->offset;
    *terminator = LinePoint{};
    terminator->offset = endOffset;
    terminator->flags = terminatorFlags;
    terminator->bounds = {last->bounds.bottom, last->bounds.right, last->bounds.bottom, last->bounds.right};
    last->flags |= LinePointFlags::lineEnd;
    // The end point is where the next block goes on, so hidden records at the end are passed over.
    // If all are hidden the first record is taken.
    const LinePoint* visible = last;
    while (visible > now && Has(visible->flags, LinePointFlags::hiddenRun)) --visible;
    block->endPoint = *visible;
    block->endPoint.flags |= LinePointFlags::lineEnd;
    // Followed by another block and not running on into it, the block counts as ending its
    // paragraph, whatever flags the record itself has.
    if (!lastBlock && !Has(block->flags, TextBlockFlags::continuesLine))
        block->endPoint.flags |= LinePointFlags::endsWithParagraph;
}

void CountBlockLines(DocumentRecord* document, TextBlock* block) {
    const std::span blocks = BlocksOf(document);
    const int32_t index = IndexOfBlock(document, block);
    if (index > 0) {
        const TextBlock& previous = blocks[index - 1];
        block->firstLineNumber = previous.firstLineNumber + previous.lineCount;
        block->firstParNumber = previous.firstParNumber + previous.parCount;
    } else {
        block->firstLineNumber = 0;
        block->firstParNumber = 0;
    }
    // An empty or hidden block gets its first numbers only; its counts and its recount flag stay
    // as they were.
    if (BlockLength(block) <= 0 || Has(block->flags, TextBlockFlags::hidden)) return;
    block->flags = block->flags & ~TextBlockFlags::recount;
    int32_t lines = 0;
    int32_t pars = 0;
    if (!Has(block->flags, TextBlockFlags::needsLayout) && !Has(block->flags, TextBlockFlags::notLaidOut)) {
        const std::span points = UseRecords<LinePoint>(block->linePoints);
        // The loop stops one short of the end because each record is measured by the offset of the
        // next.
        for (size_t at = 0; at + 1 < points.size() && points[at].flags != terminatorFlags; ++at) {
            const LinePoint& point = points[at];
            if (Has(point.flags, LinePointFlags::hiddenRun)) continue;
            if (!Has(point.flags, LinePointFlags::lineStart) && !Has(point.flags, LinePointFlags::paragraphStart))
                continue;
            // A record without characters is not counted, so the empty line after a final break
            // does not add to the lines.
            if (point.offset >= points[at + 1].offset) continue;
            ++lines;
            if (Has(point.flags, LinePointFlags::paragraphStart)) ++pars;
        }
        UnuseMemory(block->linePoints);
    } else {
        // Without usable records the paragraph end characters are counted instead, and each
        // paragraph stands for one line until a layout gives the real number.
        const auto paragraphChar = static_cast<uint8_t>(document->globals->paragraphEndChar & 0xFF);
        lines = pars = CountByteInBlock(block, paragraphChar);
    }
    // The counts are stored in 16 bits, so 70000 lines are kept as 65535 and do not wrap round.
    block->lineCount = static_cast<uint16_t>(std::clamp(lines, 0, 0xFFFF));
    block->parCount = static_cast<uint16_t>(std::clamp(pars, 0, 0xFFFF));
}

// Builds the block's lines in the prepared context; answers what kind of layout it was.
BlockLayoutResult LayOutInContext(DocumentRecord* document, TextBlock* block, LineLayoutContext* context,
                                  LayoutChange* change, int32_t* firstChanged, int32_t* lastChanged) {
    const int32_t length = BlockLength(block);
    const bool hidden = length > 0 && BlockAllHidden(document, block);
    if (length <= 0 || hidden) {
        // A hidden block is first laid out like an empty one, which gives it a record, a
        // terminator and a place. MakeHiddenBlock then takes away its size and sets the hidden
        // flag that is cleared in between.
        BeginBlockLayout(document, context);
        FormatEmptyBlock(document, context);
        block->flags = block->flags & ~TextBlockFlags::hidden;
        if (hidden) MakeHiddenBlock(block, context, change, document->textLength);
        return BlockLayoutResult::emptyOrHidden;
    }
    // Only a block that was laid out before and has not moved can keep its leading lines. Nested
    // texts are built whole each time.
    if (document->currentNestedText == nullptr && Has(block->flags, TextBlockFlags::formatted) &&
        !Has(block->flags, TextBlockFlags::moved) && !Has(block->flags, TextBlockFlags::hidden) &&
        !Has(block->flags, TextBlockFlags::overflow)) {
        // A hidden block's or an overflow block's one record says nothing about where its lines go: those
        // are built whole.
        RelayoutBlockTail(document, context, firstChanged, lastChanged, change);
        return BlockLayoutResult::tailRebuilt;
    }
    if (change != nullptr) {
        change->firstOffset = block->startOffset;
        change->lastOffset = document->textLength;
    }
    *lastChanged = block->endOffset;
    // The bounds start empty because each placed line adds to them.
    block->bounds = Rectangle{};
    BeginBlockLayout(document, context);
    // These flags describe the previous layout and are cleared before the lines are built anew.
    block->flags = block->flags & ~(TextBlockFlags::overflow | TextBlockFlags::hasTable);
    block->flags = block->flags & ~TextBlockFlags::hidden;
    // There is no room for any line here, so the block gets its one substitute record and
    // context->point is set behind it, without running the line builder.
    if (BlockBeyondLastArea(document, context)) {
        kxSetEmptyBlockLine(document, context);
        context->point = PointsBase(context) + 1;
        return BlockLayoutResult::beyondLastArea;
    }
    BuildAllLines(document, context, change);
    return BlockLayoutResult::allLinesBuilt;
}

void kxFormatBlockLines(DocumentRecord* document, TextBlock* block, LayoutChange* change) {
    BlockLayoutResult result = BlockLayoutResult::allLinesBuilt;
    // A forced layout drops the formatted flag, which rules out the shorter way of rebuilding only
    // the tail.
    if (Has(block->flags, TextBlockFlags::forceLayout)) {
        block->flags |= TextBlockFlags::needsLayout;
        block->flags = block->flags & ~TextBlockFlags::formatted;
    }
    if (change != nullptr) {
        *change = LayoutChange{};
        change->nestedText = document->currentNestedText;
    }
    // The mark is set before the text is loaded and is taken off on both ways out.
    block->loadFlags |= TextLoadFlags::beingFormatted;
    document->procs.loadTextBlockProc(document, block);
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, true);
    LineLayoutContext context{};
    context.lastArea = pageAreaNotHeld;  // until PrepareContext sets it up
    MemoryRef positionsRef = nullptr;
    MemoryRef classesRef = nullptr;
    int32_t firstChanged = block->startOffset;
    int32_t lastChanged = block->startOffset;
    MemoryGlobals* const memory = document->globals->memGlobals;
    // The failure is caught here because the page area, the records and the positions are still
    // held. They are given back first, and then the same failure is raised again.
    const FailureCode failure = Try(memory, [&] {
        PrepareContext(document, block, &context, &walk, &positionsRef, &classesRef);
        result = LayOutInContext(document, block, &context, change, &firstChanged, &lastChanged);
        EndBlockLayout(document, &context);
    });
    if (failure != FailureCode::none) {
        // The block keeps asking for a layout, and gives back its character positions and line records; the
        // page area gets back the bottom the layout opened and is let go. Records a failed rebuild left half
        // written cannot be trusted to fall back into place: the next layout builds all of the block's lines.
        if (context.lastArea != pageAreaNotHeld) AbandonBlockLayout(document, &context);
        ReleaseContext(document, &context, positionsRef, classesRef);
        block->flags = (block->flags & ~TextBlockFlags::formatted) | TextBlockFlags::needsLayout;
        block->loadFlags = block->loadFlags & ~TextLoadFlags::beingFormatted;
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    // The memory goes out of use before the steps below, which end with resizing the record array.
    ReleaseContext(document, &context, positionsRef, classesRef);
    // Only a layout that ran to its end sets the formatted flag, so a later call may build on
    // these records.
    block->flags = (block->flags & ~clearedByLayout) | TextBlockFlags::formatted;
    document->procs.paginateBlockProc(document, block, change, firstChanged, lastChanged, result);
    SetTableCellFill(document, block);
    if (Has(document->attributes, DocumentAttribute::fixedLineHeight) ||
        Has(document->attributes, DocumentAttribute::keepsLineNumbers))
        CountBlockLines(document, block);
    // This comes last, when the records are complete and no pointer into them is held by the
    // context any more.
    ShrinkToTerminator(block);
    block->loadFlags = block->loadFlags & ~TextLoadFlags::beingFormatted;
}

namespace {

// How the blocks of one call of kxFormatBlock are laid out.
struct FormatPlan {
    int32_t index;  // the block asked for; earlier blocks that wait for a layout come first
    // Non-zero asks for this block alone. In fixed line-height mode it is then given real line
    // records, where other blocks only get a height.
    int16_t onlyThis;
    bool fixedMode;
    int32_t fixedHeight;  // of a line in fixed line-height mode
    bool quickAllowed;    // a block that only moved may keep its records, shifted
    // Null when the change of several blocks has already been written, so that the asked block's
    // layout does not overwrite it.
    LayoutChange* blockChange;
};

// Fixed line-height mode lays lines out at the height of the document's first style.
int32_t FixedLineHeight(DocumentRecord* document) {
    // The document must have at least one style, since the first is read without a test.
    const int32_t height = NaturalHeight(UseRecords<StyleInfo>(document->styles)[0]);
    UnuseMemory(document->styles);
    return height;
}

// Shifting records stays exact only while every rectangle has the same width, none joins the one before and
// nothing is excluded, and the block holds no table.
bool QuickShiftAllowed(DocumentRecord* document, TextBlockFlags flags) {
    const ShapeClass pageClass = ClassifyShape(document->pageArea);
    return !Has(pageClass, ShapeClass::unequalWidths) && !Has(pageClass, ShapeClass::touchesPrevious) &&
           ShapeIsEmpty(document->excludeArea) && !Has(flags, TextBlockFlags::hasTable);
}

// The first of the blocks up to `index` still waiting for a layout without a break.
int32_t FirstWaitingBlock(std::span<TextBlock> blocks, int32_t index) {
    // Example: block 5 is asked for, 3 and 4 still wait and 2 is done, so the layout starts at 3.
    // A waiting block before 2 is not looked at.
    int32_t first = index;
    while (first > 0 &&
           (blocks[first - 1].flags & (TextBlockFlags::needsLayout | TextBlockFlags::moved)) != TextBlockFlags{})
        --first;
    return first;
}

// With earlier blocks laid out too, the change reaches from the first of them to the end of the text and
// counts no lines; the asked block's own layout then reports nothing.
LayoutChange* ChangeOfBlocks(DocumentRecord* document, std::span<TextBlock> blocks, int32_t first, int32_t index,
                             LayoutChange* change) {
    if (first >= index || change == nullptr) return change;
    *change = LayoutChange{};
    change->nestedText = document->currentNestedText;
    change->firstOffset = blocks[first].startOffset;
    change->lastOffset = document->textLength;
    change->lineCount = -1;
    change->pointCount = -1;
    return nullptr;
}

// Lays out block `at` by the cheapest way its flags allow, then the nested texts it holds.
void LayOutWaitingBlock(DocumentRecord* document, std::span<TextBlock> blocks, int32_t at, const FormatPlan& plan) {
    TextBlock& current = blocks[at];
    LayoutChange* const change = at == plan.index ? plan.blockChange : nullptr;
    // The flag tells of the layout now being replaced, so it is cleared before the block is laid
    // out by any of the ways below.
    current.flags = current.flags & ~TextBlockFlags::wrapsExclusion;
    // In fixed mode a height worked out from the line count is enough, except for the block that
    // was asked for alone.
    if (plan.fixedMode && (plan.onlyThis == 0 || at != plan.index)) {
        FormatFixedHeightBlock(document, blocks, at, plan.fixedHeight);
    } else if (!Has(current.flags, TextBlockFlags::needsLayout) && !Has(current.flags, TextBlockFlags::forceLayout) &&
               plan.quickAllowed) {
        // The block has only moved, so its line breaks still hold and its records are shifted to
        // the new place.
        kxShiftBlockLines(document, &current, current.startOffset, change);
    } else {
        kxFormatBlockLines(document, &current, change);
        if (kxIsNestedTextGrid(document) != 0 && TakeLayOutAgain(document)) {
            // The block was marked as formatted a moment ago, and this asks for the layout once
            // more. Inside a nested text it builds all lines again.
            current.flags |= TextBlockFlags::needsLayout;
            kxFormatBlockLines(document, &current, change);
        }
    }
    // Nested texts are laid out only from the main text, after the lines that hold them have their
    // place.
    if (document->currentNestedText == nullptr) kxLayoutBlockNestedTexts(document, &current);
}

}  // namespace

void kxFormatBlock(DocumentRecord* document, TextBlock* block, LayoutChange* change, int16_t onlyThis) {
    const TextBlockFlags flags = block->flags;
    if ((flags & layoutWanted) == TextBlockFlags{}) return;
    // A forced layout on its own counts only when the block is asked for alone. In a wider request
    // a block with just that flag is left as it is.
    const TextBlockFlags asked = onlyThis != 0
                                     ? TextBlockFlags::needsLayout | TextBlockFlags::moved | TextBlockFlags::forceLayout
                                     : TextBlockFlags::needsLayout | TextBlockFlags::moved;
    if ((flags & asked) == TextBlockFlags{}) {
        // The lines are still good and only their points need placing, so no layout runs.
        if (Has(flags, TextBlockFlags::fixPoints)) RepositionBlockPoints(document, block);
        return;
    }
    FormatPlan plan{IndexOfBlock(document, block),
                    onlyThis,
                    Has(document->attributes, DocumentAttribute::fixedLineHeight),
                    0,
                    false,
                    change};
    if (plan.fixedMode) plan.fixedHeight = FixedLineHeight(document);
    const bool settingsChanged = Has(document->attributes, DocumentAttribute::pageSettingsChanged);
    // The setting is read and cleared before the layout; the value kept is handed to
    // kxUpdateTextBounds at the end.
    document->attributes = document->attributes & ~DocumentAttribute::pageSettingsChanged;
    plan.quickAllowed = QuickShiftAllowed(document, flags);
    // The old end is noted before anything is laid out, because the layout overwrites the end
    // point that the shift of the later blocks is measured from.
    const int32_t oldBottom = block->endPoint.bounds.bottom;
    const int32_t oldLeft = block->endPoint.bounds.left;

    const std::span blocks = BlocksOf(document);
    const int32_t index = plan.index;
    // A block asked for alone in fixed mode does not wait for the earlier ones. In the other cases
    // they come first, since each block takes its start from the one before.
    const int32_t first = plan.fixedMode && onlyThis != 0 ? index : FirstWaitingBlock(blocks, index);
    const int32_t count = index - first + 1;
    plan.blockChange = ChangeOfBlocks(document, blocks, first, index, change);
    // Progress is reported when several blocks are laid out, or for one long block that has no
    // layout yet.
    const bool progress =
        count > 1 || (!Has(flags, TextBlockFlags::formatted) && BlockLength(block) > progressBlockBytes);
    for (int32_t at = first; at <= index; ++at) {
        if (progress) document->procs.progressProc(document, ProgressKind::layout, at - first, count);
        LayOutWaitingBlock(document, blocks, at, plan);
    }
    if (progress) document->procs.progressProc(document, ProgressKind::layout, count, count);

    // An end that moves from 400 to 430 pushes the later blocks down by 30. A changed left edge
    // alone also marks them as moved, with a shift of 0.
    const int32_t dy = block->endPoint.bounds.bottom - oldBottom;
    if (dy != 0 || block->endPoint.bounds.left != oldLeft) MoveLaterBlocks(document, blocks, index, dy, change);
    InvalidateContinuedLine(blocks, index);
    if (document->currentNestedText == nullptr) {
        // The main text brings its bounds up to date after each call. A nested text is measured
        // only once its last block has been laid out.
        kxUpdateTextBounds(document, settingsChanged ? 1 : 0);
    } else if (index + 1 == static_cast<int32_t>(blocks.size())) {
        kxMeasureNestedText(document);
    }
}

}  // namespace kx
