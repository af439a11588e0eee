/*
 * Places table rows and cells during line layout, answers questions about a table's geometry
 * afterwards, and fits or refits column widths. The layout half works on a shared
 * LineLayoutContext: one call sets the next cell's area, the line is laid there, and another call
 * adds the cell's borders and padding to its point records and marks them. The query half reads
 * those marks and the paragraph records' column widths, climbing out of nested texts where needed
 * and restoring the nesting path afterwards. The fitting half measures text and embeds per column,
 * then writes widths back into the column records. Records reached through UseMemory-style calls
 * are released again, so values needed later are copied first.
 */
#include "document/tables/geometry.h"

#include <algorithm>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "kxtext/embed.h"
#include "kxtext/memory.h"
#include "kxtext/text.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/hit_test.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {

namespace {

// Column record `column` of the row, or null when the row has no such record.
const TabStop* ColumnRecord(const ParInfo* par, int32_t column) {
    // The record count is capped at maxTabStops, so a larger tabCount cannot index past the array.
    // Negative columns give null as well, and callers then fall back to the row's own values.
    if (par == nullptr || column < 0 || column >= std::min<int32_t>(par->tabCount, maxTabStops)) return nullptr;
    return &par->tabs[column];
}

// The cell's own border word: its column record's, else the row's.
uint32_t OwnCellBorder(const ParInfo* par, int32_t column) {
    // A record's border word of zero reads as "not set" and gives way to the row's word. Any other
    // value replaces the row's word as a whole, not side by side.
    const TabStop* const record = ColumnRecord(par, column);
    const auto own = record != nullptr ? static_cast<uint32_t>(record->leader) : 0u;
    return own != 0 ? own : par->border;
}

int32_t SideWidth(uint32_t border, BorderEdge edge) {
    return BorderSideWidth(border, BorderEdgeMask(edge));
}

// Any bit within the edge's part of the word counts as a side, whatever width it stands for.
bool HasSideOf(uint32_t border, BorderEdge edge) {
    return (border & BorderEdgeMask(edge)) != 0;
}

// The page's insets for page-area rectangle `areaNumber` (none below 0).
Rectangle AreaInsets(DocumentRecord* document, int32_t areaNumber) {
    Rectangle insets{};
    if (areaNumber < 0) return insets;
    // The document's extra margins are the starting value, and the hook receives them by address,
    // so it can change them or leave them as they are.
    if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) insets = document->docInfo.extraMargins;
    const int32_t perPage = CountAreaRects(document->pageArea);
    // Pages count from 1 and areas from 0. With three rectangles to a page, area 7 gives 7 / 3 + 1
    // = page 3. Without area rectangles the page is 1, which also avoids dividing by zero.
    const int32_t page = perPage > 0 ? areaNumber / perPage + 1 : 1;
    if (document->procs.pageInsetsProc != nullptr) document->procs.pageInsetsProc(document, page, &insets);
    return insets;
}

// Steps back from `last` to the record that opens its line; `last` itself is the answer when it
// carries the flag. The walk ends at `base` even if that record has no lineStart flag.
LinePoint* LineStartBefore(LinePoint* base, LinePoint* last) {
    LinePoint* first = last;
    while (first > base && !Has(first->flags, LinePointFlags::lineStart)) --first;
    return first;
}

int32_t Width(const Rectangle& r) {
    return r.right - r.left;
}

// The cell of column `column` of the context's row: its rectangle, the line area inside its border shares,
// its padding and alignment.
void SetUpCell(LineLayoutContext* context, ParInfo* par, int32_t column) {
    // Padding is set for the left and right sides alone. Vertical padding enters later, when
    // kxAddCellBorderSpace makes the finished line taller.
    context->cellInsets = Rectangle{0, par->cellPadding, 0, par->cellPadding};
    context->area = context->cellRect;
    const TabStop* const record = ColumnRecord(par, column);
    const int32_t alignment = record != nullptr ? record->kind & cellAlignmentMask : 0;
    // The record stores alignments 1 to 4, which become justifications 0 to 3. Zero or a value
    // beyond 4 also gives 0.
    context->cellJustification = alignment >= 1 && alignment <= 4 ? alignment - 1 : 0;
    // A positive tableColumnWidth is used as it stands, zero shares out the whole row and a
    // negative one is a percentage of the row. For a row 600 wide with three columns, 0 gives 600
    // / 3 = 200, while -50 gives 300 / 3 = 100. The result never falls below minColumnWidth.
    int32_t fallback = par->tableColumnWidth;
    if (fallback < 1) {
        const int32_t percent = -fallback;
        fallback = Width(context->rowRect);
        if (percent != 0) fallback = static_cast<int32_t>(static_cast<int64_t>(fallback) * percent / 100);
        fallback /= std::max(par->tableColumns, 1);
        fallback = std::max(fallback, minColumnWidth);
    }
    const int32_t own = record != nullptr ? CellWidthOf(*record) : 0;
    const int32_t width = own != 0 ? own : fallback;
    // The width is also kept in the paragraph record, because TableColumnWidth falls back to
    // cellWidth for a column whose record gives no width of its own.
    par->cellWidth = width;
    Rectangle borders{};
    GetCellBorderWidths(par, column, &borders);
    // The outer edges of the row take the full border. At an inner edge the border is halved where
    // the neighbour has the facing side too, since both cells then share the line; without a
    // facing side the share stays 0.
    int32_t leftShare = 0;
    if (column == 0) {
        leftShare = borders.left;
    } else if (HasSideOf(OwnCellBorder(par, column - 1) | par->cellBorder, BorderEdge::right)) {
        leftShare = borders.left;
        HalveRoundUp(&leftShare);
    }
    int32_t rightShare = 0;
    if (column >= CountTableCells(par) - 1) {
        rightShare = borders.right;
    } else if (HasSideOf(OwnCellBorder(par, column + 1) | par->cellBorder, BorderEdge::left)) {
        rightShare = borders.right;
        HalveRoundUp(&rightShare);
    }
    // The full column width goes into cellRect before the border shares narrow the area.
    // FollowTableLine starts the next cell at cellRect.right, so copying after the narrowing would
    // shift the later columns by the border widths.
    context->area.right = context->area.left + width;
    context->cellRect = context->area;
    context->maxRight = std::max(context->maxRight, context->cellRect.right);
    context->area.left += leftShare;
    context->area.right -= rightShare;
}

}  // namespace

// Callers set areaNumber first. The number is mapped to an index into areaRects, and the call gets
// pageOffset by address to go with it. The two saved fields are set here together, so they
// describe the same area.
void SetLayoutAreaFromNumber(DocumentRecord* document, LineLayoutContext* context) {
    context->savedAreaNumber = context->areaNumber;
    context->areaRect =
        context->areaRects + kxMapRepeatingAreaRect(document, context->areaNumber, &context->pageOffset);
    context->savedAreaRect = context->areaRect;
}

// A row runs from just after the previous row end through its own row end, so the ending byte
// belongs to the row it closes. Take a block starting at 100 with two rows of four bytes each:
// blockOffset 5 gives 104 and 108, and blockOffset 3, the first row's ending byte, gives 100 and
// 104. Either output may be null. Without a row end on one side, the block's own edge is the
// bound.
void FindRowBoundsInBlock(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t* start,
                          int32_t* end) {
    (void)document;
    const int32_t length = block->endOffset - block->startOffset;
    int32_t first = 0;
    int32_t last = length;
    if (block->textRef != nullptr) {
        const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block->textRef));
        // The clamp lets an offset at or past the block's end be passed in. The backward scan then
        // starts with the last byte, and the forward scan reads nothing.
        const int32_t at = std::clamp(blockOffset, 0, length);
        for (int32_t i = at; i > 0; --i) {
            if (bytes[i - 1] == rowEnd) {
                first = i;
                break;
            }
        }
        for (int32_t i = at; i < length; ++i) {
            if (bytes[i] == rowEnd) {
                last = i + 1;
                break;
            }
        }
        UnuseMemory(block->textRef);
    }
    if (start != nullptr) *start = block->startOffset + first;
    if (end != nullptr) *end = block->startOffset + last;
}

namespace {

// Ends the row's layout: the lines go on below the row, in the last area it reached.
void LeaveTableRow(DocumentRecord* document, LineLayoutContext* context) {
    // A tableRowId of 0 means "not in a row": kxSetTableCellArea then sets up no cell and
    // kxAddCellBorderSpace returns at once.
    context->tableRowId = 0;
    context->rowColumns = 0;
    context->cellNumber = 0;
    context->cellJustification = 0;
    context->cellInsets = Rectangle{};
    // An earlier cell may have run into a later area than the last cell did, so layout resumes in
    // the furthest area the row reached. The number has to be set before SetLayoutAreaFromNumber
    // reads it.
    context->areaNumber = context->rowLastArea;
    context->area.top = context->rowBounds.bottom;
    context->area.bottom = context->rowBounds.bottom;
    SetLayoutAreaFromNumber(document, context);
}

// Notes the table's range, the end of its first row and the start of its last. Rows lie within one block:
// each bound is read from the block that holds it.
void NoteTableBounds(DocumentRecord* document, LineLayoutContext* context) {
    OffsetPair table{};
    GetTableRangeOf(document, context->block->startOffset + context->point->offset, &table);
    context->tableStart = table.begin;
    context->tableEnd = table.end;
    // These values stand when the table range is empty and no row can be looked up. Otherwise the
    // two searches below replace them.
    context->firstRowEnd = table.end;
    context->lastRowStart = table.begin;
    if (table.end <= table.begin) return;
    TextBlock* block = kxFindTextBlock(document, table.begin, nullptr, false, true);
    FindRowBoundsInBlock(document, block, table.begin - block->startOffset, nullptr, &context->firstRowEnd);
    UnuseMemory(document->textBlocks);
    // The range's end is exclusive, so the last row is found through the byte before it. Looking
    // up table.end itself could land in the text after the table.
    block = kxFindTextBlock(document, table.end - 1, nullptr, false, true);
    FindRowBoundsInBlock(document, block, table.end - 1 - block->startOffset, &context->lastRowStart, nullptr);
    UnuseMemory(document->textBlocks);
}

// Starts a table row in the layout area: its rectangle, set in by the table's indent, is the first cell's.
void OpenTableRow(DocumentRecord* document, LineLayoutContext* context, const ParInfo* par) {
    // A table whose id is 0 is recorded as -1, because 0 in tableRowId already says that no row is
    // open.
    context->tableRowId = par->tableId != 0 ? par->tableId : -1;
    context->cellNumber = 1;
    context->rowRect = context->area;
    // The indent is worked out from the area's full width before the left edge moves. cellRect is
    // copied afterwards so that the first cell starts at the indented edge.
    context->rowRect.left += GetTableIndent(par, Width(context->area));
    context->cellRect = context->rowRect;
    context->rowFirstArea = context->areaNumber;
    context->rowLastArea = context->areaNumber;
    // Clamping before the cast keeps a negative column count from turning into a large unsigned
    // one.
    context->rowColumns = static_cast<uint16_t>(std::clamp(par->tableColumns, 0, maxTableColumns));
    context->rowBounds = Rectangle{};
    NoteTableBounds(document, context);
}

// After a line of a row: a paragraph end starts the next row below this one, a cell end moves to the next
// cell at the row's top, and any other line goes on down the same cell.
void FollowTableLine(DocumentRecord* document, LineLayoutContext* context, const ParInfo* par) {
    LinePoint* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    // The context's point lies one past the last record written; the maximum keeps `last` inside
    // the list when nothing has been written yet.
    LinePoint* const last = std::max(context->point - 1, base);
    const LinePoint* const first = LineStartBefore(base, last);
    // The furthest area is kept as a running maximum over the row's lines, since a short cell that
    // follows a long one ends in an earlier area.
    context->rowLastArea = std::max(context->rowLastArea, first->areaIndex);
    // The paragraph end is tested first because it closes the whole row. The next row begins in
    // the last area this one reached, at the bottom of the row's bounds: with a bottom of 340,
    // both cellRect and rowRect start at 340.
    if (Has(last->flags, LinePointFlags::endsWithParagraph)) {
        context->cellNumber = 1;
        context->rowColumns = static_cast<uint16_t>(std::clamp(par->tableColumns, 0, maxTableColumns));
        context->rowFirstArea = context->rowLastArea;
        context->areaNumber = context->rowFirstArea;
        context->cellRect = context->rowRect;
        context->cellRect.top = context->rowBounds.bottom;
        context->cellRect.bottom = context->cellRect.top + 2;
        context->rowRect = context->cellRect;
        SetLayoutAreaFromNumber(document, context);
    } else if (Has(last->flags, LinePointFlags::endsTableCell)) {
        // The next cell starts level with the first one, so layout returns to the area where the
        // row began, even if the finished cell ran on into later areas. Its left edge is the right
        // edge that SetUpCell stored for the cell before.
        context->areaNumber = context->rowFirstArea;
        context->cellRect.top = context->rowRect.top;
        ++context->cellNumber;
        context->cellRect.left = context->cellRect.right;
        SetLayoutAreaFromNumber(document, context);
    } else {
        // SetUpCell resets the layout area from cellRect, so cellRect has to take over the current
        // top first. Otherwise the cell's next line would go back to where the previous one was
        // laid.
        context->cellRect.top = context->area.top;
        context->cellRect.bottom = context->cellRect.top + 2;
    }
    UnuseMemory(context->pointsRef);
}

}  // namespace

// Chooses among leaving, opening and following a row, then prepares the cell that the next line
// goes into. Following relies on the state an earlier open left in the context: rowRect, cellRect,
// cellNumber and the first and last areas. Leaving returns early, as no cell comes after it.
void kxSetTableCellArea(DocumentRecord* document, TableAreaVerb verb, LineLayoutContext* context) {
    ParInfo* const par = context->walk->par;
    if (verb == TableAreaVerb::leave) {
        LeaveTableRow(document, context);
        return;
    }
    if (verb == TableAreaVerb::open) {
        OpenTableRow(document, context, par);
    } else {
        FollowTableLine(document, context, par);
    }
    // Cell numbers count from 1 and column records from 0, hence the subtraction.
    if (context->tableRowId != 0) SetUpCell(context, par, context->cellNumber - 1);
}

namespace {

// The area of the line before the paragraph that holds `first`, or the line's own area when nothing of the
// block comes before it.
int32_t AreaBeforeParagraph(const LinePoint* base, const LinePoint* first) {
    if (first->offset == 0) return first->areaIndex;
    const LinePoint* rowFirst = first;
    // A table row is one paragraph, so this goes back past the row's earlier cells to its first
    // line. The record before that belongs to the previous row or paragraph, and its area tells
    // whether the row starts in a new area.
    while (rowFirst > base && rowFirst->offset != 0 && !Has(rowFirst->flags, LinePointFlags::paragraphStart)) {
        --rowFirst;
    }
    return rowFirst->offset > 0 && rowFirst > base ? (rowFirst - 1)->areaIndex : first->areaIndex;
}

// The flags of the line before `first`; a line that starts a paragraph or the block counts as following a
// paragraph end.
LinePointFlags FlagsOfLineBefore(const LinePoint* base, const LinePoint* first) {
    // Treating the block's first line like one after a paragraph end lets kxAddCellBorderSpace see
    // it as the first line of a cell without reading a record before `base`.
    return first->offset == 0 || Has(first->flags, LinePointFlags::paragraphStart) || first == base
               ? LinePointFlags::endsWithParagraph
               : (first - 1)->flags;
}

}  // namespace

// Runs after a line's records have been added: the last lineRecordCount records before
// context->point are taken as that line. It makes the line taller by the cell's padding, spacing
// and borders, and stores marks that kxFindTableCellAtPoint later uses to find the cell's extent.
// Outside a row, or for a line without records, it does nothing.
void kxAddCellBorderSpace(DocumentRecord* document, LineLayoutContext* context) {
    (void)document;
    if (context->tableRowId == 0 || context->lineRecordCount == 0) return;
    const ParInfo* const par = context->walk->par;
    TextBlock* const block = context->block;
    block->flags |= TextBlockFlags::hasTable;
    LinePoint* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    LinePoint* const first = context->point - context->lineRecordCount;
    LinePoint* const last = context->point - 1;
    const int32_t column = (first->cellNumber & cellNumberMask) - 1;
    // Two paddings share one word: the low half is read as unsigned, the high half as signed. For
    // example 0x00050003 gives 3 and 5, and 0xFFFE0003 gives 3 and -2.
    const auto low = static_cast<int32_t>(par->cellVerticalPadding & 0xFFFF);
    const auto high = static_cast<int32_t>(static_cast<int16_t>(par->cellVerticalPadding >> 16));
    const int32_t previousArea = AreaBeforeParagraph(base, first);
    const LinePointFlags previousFlags = FlagsOfLineBefore(base, first);

    uint16_t marks = 0;
    if (column == 0) marks |= cellFirstInRow;
    if (Has(last->flags, LinePointFlags::endsWithParagraph)) marks |= cellLastInRow;
    Rectangle borders{};
    GetCellBorderWidths(par, column, &borders);
    int32_t extra = 0;
    int32_t shift = 0;
    const int32_t lineOffset = block->startOffset + first->offset;
    // A line opens its cell when the record before it ended a paragraph or a cell. The top border
    // is added in the table's first row, or when the row starts in another area than the text
    // before it. Elsewhere the bottom border of the row above already separates the two.
    if (Has(previousFlags, LinePointFlags::endsWithParagraph) || Has(previousFlags, LinePointFlags::endsTableCell)) {
        marks |= cellFirstLine;
        extra = low + par->spaceBefore;
        if (previousArea != first->areaIndex ||
            (lineOffset >= context->tableStart && lineOffset < context->firstRowEnd)) {
            extra += borders.top;
            marks |= cellTopBorder;
        }
    }
    // A line closes its cell when its last record ends the cell or the paragraph. What is added
    // here enters both the height and the text shift, whereas the first line's space above enters
    // the height alone. A cell with one line passes through both branches, so the amounts add up
    // in `extra`.
    if (Has(last->flags, LinePointFlags::endsWithParagraph) || Has(last->flags, LinePointFlags::endsTableCell)) {
        marks |= cellLastLine;
        extra += low + high + borders.bottom;
        shift = low + high + par->spaceAfter + borders.bottom;
        if (block->startOffset + last->offset >= context->lastRowStart) marks |= cellInLastRow;
    }
    const int32_t height = first->bounds.bottom - first->bounds.top + first->cellFill;
    // The minimum row height applies where one line is both the first and the last of its cell.
    // With a height of 12, a minimum of 20 and 6 already in `extra`, `extra` becomes 14 and the
    // text shift grows by half of that, 7.
    if ((marks & (cellFirstLine | cellLastLine)) == (cellFirstLine | cellLastLine) && height < par->minRowHeight) {
        extra += par->minRowHeight - height;
        shift += extra / 2;
    }
    // The marks go on the line's first record alone, and marks from an earlier pass are dropped.
    // Code that looks for them therefore has to step on to the line's end by itself.
    first->cellNumber = static_cast<uint16_t>((first->cellNumber & cellNumberMask) | marks);
    // The records of a line grow by the same amount, which keeps the differences between their
    // bottoms unchanged. The context's own line rectangle follows below.
    for (LinePoint* point = first; point <= last; ++point) {
        point->bounds.bottom += extra;
        point->textTop = static_cast<int16_t>(point->textTop + shift);
    }
    context->line.bottom += extra;
    UnuseMemory(context->pointsRef);
}

// Unites the rectangles of the records from `first` through the paragraph's end and answers how
// many there were. No length is passed, so the list has to hold a paragraph end or a terminator at
// or after `first`. A terminator in first place gives 0 and an empty rectangle.
int32_t GetParagraphPointBounds(const LinePoint* first, Rectangle* out) {
    *out = Rectangle{};
    int32_t count = 0;
    for (const LinePoint* point = first; point->flags != terminatorFlags; ++point) {
        // The first rectangle is copied rather than united, so that the zero rectangle set above
        // does not take part in the result.
        if (count == 0) {
            *out = point->bounds;
        } else {
            UnionExtent(out, &point->bounds, out);
        }
        ++count;
        if (Has(point->flags, LinePointFlags::endsWithParagraph)) break;
    }
    return count;
}

// Finds the last record that starts at or before the offset, goes back to the start of its line
// and unites the records from there to the paragraph's end. The offset is pinned first, and the
// block and its records stay in use until the bounds have been copied out.
void kxGetTableRowBounds(DocumentRecord* document, int32_t offset, Rectangle* out) {
    offset = kxPinOffset(document, offset);
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, true, true);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    const int32_t local = offset - block->startOffset;
    size_t at = 0;
    while (at + 1 < points.size() && points[at + 1].flags != terminatorFlags && points[at + 1].offset <= local) ++at;
    while (at > 0 && !Has(points[at].flags, LinePointFlags::lineStart)) --at;
    GetParagraphPointBounds(&points[at], out);
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
}

void GetCellBorderWidths(const ParInfo* par, int32_t column, Rectangle* out) {
    *out = Rectangle{};
    if (par == nullptr) return;
    const uint32_t own = OwnCellBorder(par, column);
    // The bits of both words are combined, so a side that the cell lacks can come from the row's
    // cellBorder. Where both set bits for the same side, the width is read from the union of those
    // bits.
    const uint32_t merged = own | (par->cellBorder & ~own);
    *out = Rectangle{SideWidth(merged, BorderEdge::top), SideWidth(merged, BorderEdge::left),
                     SideWidth(merged, BorderEdge::bottom), SideWidth(merged, BorderEdge::right)};
}

// Both cells at an inner edge take half the left border of the right-hand one, and just when both
// have the facing side. A column's right value therefore equals the next column's left value,
// which keeps the two edges together. The division rounds down: a border of 3 gives 1.
void GetSharedBorderHalves(const ParInfo* par, int32_t column, int32_t* left, int32_t* right) {
    *left = 0;
    *right = 0;
    const uint32_t own = OwnCellBorder(par, column);
    if (HasSideOf(own, BorderEdge::right) && column < CountTableCells(par) - 1) {
        const uint32_t next = OwnCellBorder(par, column + 1);
        if (HasSideOf(next, BorderEdge::left)) *right = SideWidth(next, BorderEdge::left) / 2;
    }
    if (column > 0 && HasSideOf(own, BorderEdge::left)) {
        const uint32_t previous = OwnCellBorder(par, column - 1);
        if (HasSideOf(previous, BorderEdge::right)) *left = SideWidth(own, BorderEdge::left) / 2;
    }
}

// A record's width of 0 means that none was given. The fallback is the cellWidth that SetUpCell
// stores during layout, so for such columns the answer depends on the latest value in the record.
int32_t TableColumnWidth(const ParInfo* par, int32_t column) {
    const TabStop* const record = ColumnRecord(par, column);
    const int32_t own = record != nullptr ? CellWidthOf(*record) : 0;
    return own != 0 ? own : par->cellWidth;
}

int32_t GetTableIndent(const ParInfo* par, int32_t available) {
    if (par->justification != Justification::centre && par->justification != Justification::right) return 0;
    int32_t sum = 0;
    int32_t columns = std::clamp(par->tableColumns, 0, maxTableColumns);
    for (int32_t i = 0; i < columns; ++i) {
        sum += TableColumnWidth(par, i);
        // A spanning record stands for several columns, so fewer records are left to add. With
        // four columns and a first record that spans two, `columns` drops to 3 and records 0 to 2
        // are summed.
        if (const TabStop* record = ColumnRecord(par, i)) columns -= CellSpanOf(*record) - 1;
    }
    // With 500 available and 300 in use, a right-aligned table moves in by 200 and a centred one
    // by 100. A table wider than the room gives a negative indent and so starts further left.
    const int32_t free = available - sum;
    return par->justification == Justification::right ? free : free / 2;
}

// Turns the area rectangle in `rect` into the column's left and right edges and leaves its top and
// bottom alone. The answer is the width between the indents, which the caller needs for
// GetTableIndent, as justification is not applied here. An areaNumber below 0 means no page
// insets.
int32_t kxGetTableColumnEdges(DocumentRecord* document, const ParInfo* par, int32_t column, int32_t areaNumber,
                              Rectangle* rect) {
    const Rectangle insets = AreaInsets(document, areaNumber);
    int32_t left = rect->left + par->leftIndent + insets.left;
    // A negative first-line indent moves the table's left edge outwards; a positive one does not
    // affect it.
    if (par->firstIndent < 0) left += par->firstIndent;
    int32_t right = rect->right - par->rightIndent - insets.right;
    // This has to be taken before the loop moves `left` across the preceding columns.
    const int32_t available = right - left;
    for (int32_t i = 0; i < std::min(column, maxTableColumns); ++i) left += TableColumnWidth(par, i);
    right = left + TableColumnWidth(par, column);
    int32_t leftHalf = 0;
    int32_t rightHalf = 0;
    GetSharedBorderHalves(par, column, &leftHalf, &rightHalf);
    // Both edges move left by half the shared border, so adjoining cells still meet. For an edge
    // at 200 with a shared border of 4, the left cell ends at 198 and the right cell starts at
    // 198.
    right -= rightHalf;
    left -= leftHalf;
    rect->left = left;
    rect->right = right;
    return available;
}

// A cell's own shading comes first, then its paragraph's. If both are 0 inside a nested text, the
// search climbs outwards through the enclosing cells until one is shaded.
int32_t kxGetCellShading(DocumentRecord* document, int32_t column, const ParInfo* par) {
    const TabStop* const record = ColumnRecord(par, column);
    int32_t shading = record != nullptr && record->extra != 0 ? record->extra : static_cast<int32_t>(par->shading);
    if (shading != 0 || document->currentNestedText == nullptr) return shading;
    // Climbing changes which text the document has current, so the path is saved here and restored
    // before returning.
    const MemoryRef path = kxSaveNestingPath(document, false);
    for (int32_t depth = 0; shading == 0 && document->currentNestedText != nullptr && depth < maxNestingDepth;
         ++depth) {
        // The anchor has to be read before leaving, because it is looked up through the nested
        // text that is current now. It is an offset in the outer text.
        const int32_t anchor = kxNestedTextAnchorOffset(document, document->currentNestedText);
        kxLeaveNestedText(document);
        const ParInfo outer = *kxUseParAtOffset(document, kxPinOffset(document, anchor));
        UnuseMemory(document->pars);
        // Shading is inherited from enclosing table cells. An outer paragraph outside a table ends
        // the search, and its own shading is not taken.
        if (outer.tableColumns == 0) break;
        const TabStop* const cell = ColumnRecord(&outer, kxGetTableColumnIndex(document->docRef, anchor));
        shading = cell != nullptr && cell->extra != 0 ? cell->extra : static_cast<int32_t>(outer.shading);
    }
    kxRestoreNestingPath(document, path);
    return shading;
}

// Answers the column under the point counted from 1, or 0 when the point is in no table. In that
// case none of the outputs is written. `range`, `cell` and `hit` may each be null, and offsets
// refer to the text that is current in the document.
int32_t kxFindTableCellAtPoint(DocumentRecord* document, const Point* point, OffsetPair* range, Rectangle* cell,
                               SelectPoint* hit) {
    SelectPoint selectPoint{};
    Point where = *point;
    document->procs.pointToOffsetProc(document, &where, PointHitFlags{}, &selectPoint);
    ParInfo* const par = UseTableParAtOffset(document, selectPoint.offset);
    if (par == nullptr) return 0;
    const ParInfo row = *par;
    UnuseMemory(document->pars);
    if (hit != nullptr) *hit = selectPoint;
    TextBlock* const block = kxFindTextBlock(document, selectPoint.offset, nullptr, true, true);
    const int32_t blockStart = block->startOffset;
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The hit's index is limited to the last record, so an index past the end of the list still
    // picks a record.
    size_t at = std::min<size_t>(selectPoint.linePointIndex, points.size() - 1);
    const int32_t column = points[at].cellNumber & cellNumberMask;
    if (cell != nullptr) {
        Rectangle area{};
        int32_t areaNumber = -1;
        if (document->currentNestedText == nullptr) {
            areaNumber = points[at].areaIndex;
            // Record 0 of the page area is the one kxGetTableAvailableWidth reads as the page
            // bounds, so area rectangle n is stored as record n + 1.
            const int32_t rect = kxMapRepeatingAreaRect(document, areaNumber, nullptr);
            if (CountAreaRects(document->pageArea) > 0) GetMemoryRecord(document->pageArea, rect + 1, &area);
        } else {
            area = WithRecords<NestedTextContext>(document->currentNestedText,
                                                  [](std::span<NestedTextContext> r) { return r[0].bounds; });
        }
        const int32_t available = kxGetTableColumnEdges(document, &row, column - 1, areaNumber, &area);
        if (document->currentNestedText == nullptr) OffsetRectangle(&area, GetTableIndent(&row, available), 0);
        OffsetPair table{};
        GetTableRangeOf(document, selectPoint.offset, &table);
        const auto pointOf = [&](int32_t offset) -> const LinePoint& {
            // Finds the last record that starts at or before the offset. The search covers this
            // block's records, so an offset before the block gives its first record and one past
            // it gives the last.
            size_t i = 0;
            const int32_t local = offset - blockStart;
            while (i + 1 < points.size() && points[i + 1].flags != terminatorFlags && points[i + 1].offset <= local)
                ++i;
            return points[i];
        };
        // The rectangle has the column's width but the height of the table: from the top of its
        // first record to the bottom of its last, including that record's cellFill.
        area.top = pointOf(table.begin).bounds.top;
        const LinePoint& lastPoint = pointOf(std::max(table.end - 1, table.begin));
        area.bottom = lastPoint.bounds.bottom + lastPoint.cellFill;
        *cell = area;
    }
    if (range != nullptr) {
        // The walk goes back to the cell's first-line mark and then to a line start, because the
        // point may have hit any line of the cell.
        size_t begin = at;
        while (begin > 0 && (points[begin].cellNumber & cellFirstLine) == 0) --begin;
        while (begin > 0 && !Has(points[begin].flags, LinePointFlags::lineStart)) --begin;
        // The walk stops at the terminator, or at the last record of a list that lacks one.
        size_t end = at;
        // The last-line mark also sits on a line's first record, so after finding it a second walk
        // goes on to that line's end. Stopping at the mark would cut off the rest of the line.
        const auto more = [&](size_t i) { return i + 1 < points.size() && points[i + 1].flags != terminatorFlags; };
        while (more(end) && (points[end].cellNumber & cellLastLine) == 0) ++end;
        while (more(end) && !Has(points[end].flags, LinePointFlags::lineEnd)) ++end;
        // One is taken off so that the byte ending the cell stays outside the range. For a cell
        // from offset 10 whose separator is at 14, the next record starts at 15 and the range is
        // 10 to 14.
        const int32_t after = end + 1 < points.size() ? points[end + 1].offset : block->endOffset - blockStart;
        *range = {blockStart + points[begin].offset, blockStart + after - 1};
    }
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    return column;
}

int32_t kxPtInTable(DocumentRef ref, const Point* window, Rectangle* cell, OffsetPair* range) {
    // Nested texts are entered before the point is converted and looked up, so the answer concerns
    // the table in the text under the point. Offsets in `range` then belong to that text, even
    // though the earlier path is restored before returning.
    const MemoryRef path = kxEnterNestedTextsAtPoint(ref, 0, window);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    Point point{};
    kxWindowToDocumentPoint(document, window, nullptr, &point);
    const int32_t column = kxFindTableCellAtPoint(document, &point, range, cell, nullptr);
    kxRestoreNestingPath(document, path);
    UnuseMemory(ref);
    return column;
}

// Answers how much width there is at the offset. With forNewTable 0 that is the inside of the cell
// there, or the paragraph's width outside tables. Otherwise the table at the offset is disregarded
// and its surroundings are measured: the page, or for a nested text the cell or paragraph that
// holds its anchor. The answer is at least minColumnWidth.
int32_t kxGetTableAvailableWidth(DocumentRef ref, int32_t offset, Bool16 forNewTable) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    offset = kxPinOffset(document, offset);
    ParInfo par = *kxUseParAtOffset(document, offset);
    UnuseMemory(document->pars);
    int32_t column = -1;
    int32_t indent = 0;
    MemoryRef path = nullptr;
    if (forNewTable == 0) {
        if (par.tableColumns != 0) column = kxGetTableColumnIndex(ref, offset);
    } else {
        // Clearing the count in this local copy makes the paragraph read as plain text, so the
        // page branch below applies unless a nested text's anchor lies in an outer table.
        par.tableColumns = 0;
        if (document->currentNestedText != nullptr) {
            // The indents come from the nested paragraph and must be read before `par` is replaced
            // by the outer one. They are taken off the outer cell's width further down.
            indent = par.leftIndent + std::max(par.firstIndent, 0);
            const int32_t anchor = kxNestedTextAnchorOffset(document, document->currentNestedText);
            path = kxSaveNestingPath(document, false);
            kxLeaveNestedText(document);
            par = *kxUseParAtOffset(document, kxPinOffset(document, anchor));
            UnuseMemory(document->pars);
            if (par.tableColumns != 0) column = kxGetTableColumnIndex(ref, anchor);
        }
    }
    // This value stands when the paragraph is in a table but no column was found.
    int32_t width = minColumnWidth;
    if (par.tableColumns == 0) {
        Rectangle bounds{};
        if (document->pageArea != nullptr && GetMemorySize(document->pageArea) > 0) {
            GetMemoryRecord(document->pageArea, 0, &bounds);
        }
        // Example: bounds 700 wide with extra margins of 50 on both sides and indents of 20 and 10
        // leave 570. A negative first-line indent adds no width.
        width = Width(bounds);
        if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) {
            width -= document->docInfo.extraMargins.left + document->docInfo.extraMargins.right;
        }
        width -= par.leftIndent + par.rightIndent + std::max(par.firstIndent, 0);
        if (Has(par.flags, ParFlags::bulleted)) width -= document->globals->fivePointsInPixels + 5;
    } else if (column >= 0) {
        Rectangle borders{};
        GetCellBorderWidths(&par, column, &borders);
        // Example: a column of 200 with an indent of 10, padding of 4, spacing of 2 and side
        // borders of 1 leaves 182.
        width = TableColumnWidth(&par, column) - indent - par.cellPadding - par.borderSpacing - borders.left -
                borders.right;
    }
    // A path exists just when a nested text was left above, so this puts the caller's current text
    // back.
    if (path != nullptr) kxRestoreNestingPath(document, path);
    UnuseMemory(ref);
    return std::max(width, minColumnWidth);
}

// Adds up the column records of the row at the offset; other rows may differ. Outside a table the
// answer is 0. The paragraph is copied so that the memory can be released before summing.
int32_t kxGetTableWidth(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const ParInfo par = *kxUseParAtOffset(document, kxPinOffset(document, offset));
    UnuseMemory(document->pars);
    UnuseMemory(ref);
    if (par.tableColumns == 0) return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < std::min<int32_t>(par.tabCount, maxTabStops); ++i) sum += TableColumnWidth(&par, i);
    return sum;
}

namespace {

using ColumnWidths = std::array<int32_t, maxTableColumns>;

// Calls `visit(record, runOffset)` for the paragraph record of every run that starts before the end of
// `range` (the run holding its begin included), the runs and the paragraph table in use meanwhile.
template <typename Visit>
void ForEachRangeRecord(DocumentRecord* document, OffsetPair range, Visit visit) {
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    // The upper bound lies one past the run that holds the begin, hence the step back. With runs
    // at 0, 10 and 25 and a range of 12 to 30, it finds 25, steps back to 10, and visits 10 and
    // 25.
    const auto after = std::ranges::upper_bound(runs, range.begin, {}, &FormatRun::offset);
    auto run = after == runs.begin() ? after : after - 1;
    for (; run != runs.end() && run->offset < std::min(range.end, document->textLength); ++run) {
        // `visit` gets the stored record itself, so its changes last. Runs may refer to the same
        // record, which is then visited more than once; a change that must not be repeated needs a
        // guard such as visitedByRefit.
        if (run->index < pars.size()) visit(pars[run->index], run->offset);
        if (range.end <= range.begin) break;
    }
    UnuseMemory(document->pars);
    UnuseMemory(document->parRuns);
}

// A border byte's width as the proportional fit counts it: the line width, three more when extra wide,
// modulo 8.
int32_t FitBorderByteWidth(uint32_t border, BorderEdge edge) {
    int32_t width = static_cast<int32_t>((border & BorderEdgeMask(edge)) >> (8 * Raw(edge)));
    if ((width & Raw(BorderSide::extraWide)) != 0) width += 3;
    return width % 8;
}

// w × numerator / denominator computed wide, for a width scaled by a ratio of two widths or counts.
int32_t ScaleWidth(int32_t width, int32_t numerator, int32_t denominator) {
    // A zero denominator answers the width unscaled. The 64-bit product matters because 40000 ×
    // 60000, for instance, already exceeds 32 bits.
    if (denominator == 0) return width;
    return static_cast<int32_t>(static_cast<int64_t>(width) * numerator / denominator);
}

// A negative tableWidth is a percentage: -50 of 600 gives 300. For zero or a positive one, `width`
// comes back unchanged.
int32_t PercentOf(int32_t width, int32_t tableWidth) {
    return tableWidth < 0 ? ScaleWidth(width, -tableWidth, 100) : width;
}

// The widest embed of the styles of [begin, end) of the current text.
int32_t WidestEmbedIn(DocumentRecord* document, OffsetPair range) {
    int32_t widest = 0;
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    // The search starts with the style run that holds the begin, so an embed whose run starts
    // before the range still counts. Without embeds the answer is 0.
    const auto after = std::ranges::upper_bound(runs, range.begin, {}, &FormatRun::offset);
    for (auto run = after == runs.begin() ? after : after - 1;
         run != runs.end() && run->offset < std::min(range.end, document->textLength); ++run) {
        if (run->index >= styles.size() || styles[run->index].embedRef == nullptr) continue;
        const EmbedRef embed = styles[run->index].embedRef;
        widest = std::max(widest, static_cast<const EmbedRecord*>(UseMemory(embed))->width);
        UnuseMemory(embed);
    }
    UnuseMemory(document->styles);
    UnuseMemory(document->styleRuns);
    return widest;
}

// Declared ahead because the measuring is recursive: TableMinimums calls MeasureCellObjects, which
// calls this for the nested texts in a cell, which comes back to TableMinimums. MeasureCellObjects
// lowers `depth` at every level and so ends the recursion.
int32_t WidestTableMinimum(DocumentRecord* document, int32_t depth);

// The least widths of the columns of the table that holds `tableStart`, found in one walk over its rows; a
// nested text in a cell counts with its widest table while `depth` allows entering it. False outside tables.
bool TableMinimums(DocumentRecord* document, int32_t tableStart, int32_t depth, ColumnWidths* minimums) {
    // Filled before the range is checked, so the array holds usable widths even when the answer is
    // false.
    minimums->fill(minColumnWidth);
    OffsetPair table{};
    GetTableRangeOf(document, tableStart, &table);
    if (table.end <= table.begin) return false;
    int32_t row = table.begin;
    while (row < table.end) {
        ParInfo* const record = kxUseParAtOffset(document, row);
        // The copy outlives the release of the paragraph table, and the cell loop below still
        // needs it while nested texts are entered and left.
        const ParInfo par = *record;
        UnuseMemory(document->pars);
        int32_t rowEnd = row;
        const int32_t columns = std::min<int32_t>(par.tabCount, maxTabStops);
        for (int32_t column = 0; column < columns; ++column) {
            OffsetPair cell{row, row};
            FindCellInRow(document, column, &cell, &rowEnd);
            if (cell.begin >= table.end) break;
            Rectangle borders{};
            GetCellBorderWidths(&par, column, &borders);
            // The cell runs to just after its TAB or CR.
            const OffsetPair piece{cell.begin, std::min(cell.end + 1, table.end)};
            // A column needs room for both borders, the padding on both sides, the least width and
            // the widest object in the cell. The largest need over the rows is kept.
            const int32_t least =
                borders.left + minColumnWidth + 2 * par.cellPadding + MeasureCellObjects(document, &piece, depth);
            (*minimums)[column] = std::max((*minimums)[column], least);
        }
        // A row without column records, or one whose end was not found beyond its start, would
        // leave `row` in place and repeat the loop forever.
        if (rowEnd <= row) break;
        row = rowEnd;
    }
    return true;
}

// Adds the minimums of the columns that the row at `offset` has records for. Outside a table the
// sum is 0.
int32_t TableMinimumSum(DocumentRecord* document, int32_t offset, int32_t depth) {
    ColumnWidths minimums{};
    if (!TableMinimums(document, offset, depth, &minimums)) return 0;
    const ParInfo par = *kxUseParAtOffset(document, offset);
    UnuseMemory(document->pars);
    int32_t sum = 0;
    for (int32_t i = 0; i < std::min<int32_t>(par.tabCount, maxTabStops); ++i) sum += minimums[i];
    return sum;
}

int32_t WidestTableMinimum(DocumentRecord* document, int32_t depth) {
    int32_t widest = 0;
    int32_t offset = 0;
    while (offset < document->textLength) {
        OffsetPair table{};
        GetTableRangeOf(document, offset, &table);
        if (table.end > table.begin) {
            widest = std::max(widest, TableMinimumSum(document, table.begin, depth));
            offset = table.end;
            // A table is skipped as a whole once it is measured, so its later rows do not start
            // another measurement of the same table.
            continue;
        }
        // On to the next paragraph run.
        int32_t next = document->textLength;
        const std::span runs = UseRecords<FormatRun>(document->parRuns);
        const auto after = std::ranges::upper_bound(runs, offset, {}, &FormatRun::offset);
        if (after != runs.end()) next = std::min(next, after->offset);
        UnuseMemory(document->parRuns);
        // Moving by at least one keeps the loop advancing whatever the run offsets are.
        offset = std::max(next, offset + 1);
    }
    return widest;
}

// A spanning cell that the fit measured: its first column, its span and the width its content needs.
struct SpanningCell {
    int32_t column;
    int32_t span;
    int32_t width;
};

// What one measuring walk over a table's text finds.
struct CellMeasures {
    // Widths begin with what the rows give, and the automatic columns grow to their widest piece.
    // Minimums are the floors for a proportional fit, and characters, which include the ending
    // bytes, set its shares. NoteGivenColumnWidths must fill `automatic` before any text is
    // measured.
    ColumnWidths widths{};
    ColumnWidths minimums{};
    ColumnWidths characters{};
    std::array<bool, maxTableColumns> automatic{};
    std::array<SpanningCell, maxTableColumns> spanning{};
    int32_t spanningCount = 0;
    int32_t totalCharacters = 0;
};

// Control bytes such as separators, row ends and line breaks end a piece. The nested-text mark is
// excepted because it stands for content within the cell.
constexpr bool EndsFitPiece(uint8_t byte) {
    return byte < 0x20 && byte != nestedTextMark;
}

// Counts the characters of one piece of column `column`'s text, from `offset` through `last` (its ending byte),
// and measures it when its column is automatic. A proportional fit also keeps the widest embed of the piece,
// within the cell's side borders, as the column's least width. `positions` are the block's character positions
// from `blockStart`.
void MeasurePiece(DocumentRecord* document, const int32_t* positions, int32_t blockStart, OffsetPair piece,
                  int32_t column, bool proportional, CellMeasures* measures) {
    ParInfo* const par = kxUseParAtOffset(document, piece.begin);
    const TabStop* const record = ColumnRecord(par, column);
    const int32_t count = piece.end - piece.begin;
    measures->characters[column] += count;
    measures->totalCharacters += count;
    if (proportional) {
        const int32_t objects = WidestEmbedIn(document, piece);
        if (objects != 0) {
            const auto border = record != nullptr ? static_cast<uint32_t>(record->leader) : 0u;
            const int32_t least =
                objects + FitBorderByteWidth(border, BorderEdge::left) + FitBorderByteWidth(border, BorderEdge::right);
            measures->minimums[column] = std::max(measures->minimums[column], least);
        }
    }
    if (measures->automatic[column]) {
        Rectangle borders{};
        GetCellBorderWidths(par, column, &borders);
        // The position of the ending byte is where the text before it stops, so that byte adds no
        // width. With positions 40 and 130, padding of 4 and side borders of 1, the width is 90 +
        // 8 + 2 + 2 = 102.
        const int32_t width = positions[piece.end - 1 - blockStart] - positions[piece.begin - blockStart] +
                              2 * par->cellPadding + 2 + borders.left + borders.right;
        const int32_t span = record != nullptr ? CellSpanOf(*record) : 1;
        // A spanning cell's width belongs to several columns at once, so it is kept for
        // WidenUnderSpanningCells instead of widening its first column. A proportional fit does
        // not record it, and neither does a list that is already full.
        if (span < 2) {
            measures->widths[column] = std::max(measures->widths[column], width);
        } else if (!proportional && measures->spanningCount < maxTableColumns) {
            measures->spanning[measures->spanningCount++] = {column, span, width};
        }
    }
    UnuseMemory(document->pars);
}

// Steps through the table's text piece by piece (a piece ends with its first control byte other than a
// nested-text mark), counting characters per column and measuring the automatic columns' cells.
void MeasureTableText(DocumentRecord* document, OffsetPair table, bool proportional, CellMeasures* measures) {
    // The column is kept across blocks and returns to 0 at a row end. The range has to begin at a
    // row's start for the count to be right.
    int32_t column = 0;
    int32_t offset = table.begin;
    while (offset < table.end) {
        TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
        const int32_t blockStart = block->startOffset;
        const int32_t blockEnd = std::min(block->endOffset, table.end);
        MemoryRef positionsRef = nullptr;
        const int32_t* const positions = kxBuildCharLocs(document, block, &positionsRef, nullptr);
        const MemoryRef textRef = block->textRef;
        const auto* const bytes = static_cast<const uint8_t*>(UseMemory(textRef));
        while (offset < blockEnd) {
            // A piece stops at the block's last byte at the latest, because the text and the
            // positions in use cover this block alone.
            int32_t last = offset;
            while (last < blockEnd - 1 && !EndsFitPiece(bytes[last - blockStart])) ++last;
            const uint8_t ending = bytes[last - blockStart];
            // Columns past the arrays are not measured, but the count goes on so that the next row
            // end still brings it back in step.
            if (column < maxTableColumns) {
                MeasurePiece(document, positions, blockStart, {offset, last + 1}, column, proportional, measures);
            }
            // Just these two bytes change the column. A piece ended by another control byte stays
            // in the same cell, so the cell's lines are measured one by one and the widest
            // decides.
            if (ending == cellSeparator) {
                ++column;
            } else if (ending == rowEnd) {
                column = 0;
            }
            offset = last + 1;
        }
        UnuseMemory(textRef);
        UnuseMemory(positionsRef);
        kxReleaseCharLocs(document, positionsRef);
        UnuseMemory(document->textBlocks);
        // An empty block cannot move the offset on, so the walk stops here instead of finding the
        // same block again.
        if (blockEnd <= blockStart) break;
    }
}

}  // namespace

// Answers the widest object in the range: an embed, or the least width of a table in a nested text
// anchored there. At depth 0 nested texts are not entered and embeds alone count.
int32_t MeasureCellObjects(DocumentRecord* document, const OffsetPair* range, int32_t depth) {
    int32_t widest = WidestEmbedIn(document, *range);
    if (depth <= 0) return widest;
    for (int32_t offset = range->begin; offset < std::min(range->end, document->textLength); ++offset) {
        MemoryRef textRef = nullptr;
        int32_t left = 0;
        const uint8_t* const bytes = kxUseTextAtOffset(document, offset, &textRef, &left);
        if (bytes == nullptr) break;
        const int32_t count = std::min(left, range->end - offset);
        int32_t mark = -1;
        for (int32_t i = 0; i < count && mark < 0; ++i) {
            if (bytes[i] == nestedTextMark) mark = offset + i;
        }
        UnuseMemory(textRef);
        if (mark < 0) {
            // The loop's own increment adds the last step. A stretch of 50 bytes without a mark at
            // offset 100 sets 149 here, and the search goes on at 150.
            offset += std::max(count, 1) - 1;
            continue;
        }
        offset = mark;
        const NestedTextRef text = NestedTextAtOffset(document, mark);
        if (text == nullptr) continue;
        // Entering makes the nested text the current one, so textLength then refers to it. It must
        // be left before the loop compares this text's offsets with textLength again.
        kxEnterNestedText(document, text);
        widest = std::max(widest, WidestTableMinimum(document, depth - 1));
        kxLeaveNestedText(document);
    }
    return widest;
}

int32_t kxWidestTableMinimum(DocumentRecord* document) {
    return WidestTableMinimum(document, maxNestingDepth);
}

int32_t kxGetTableColumnMinWidth(DocumentRef ref, int32_t offset, int32_t column) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ColumnWidths minimums{};
    const bool inTable = TableMinimums(document, kxPinOffset(document, offset), maxNestingDepth, &minimums);
    UnuseMemory(ref);
    // Outside a table, or for a column outside the array, the answer is the general least width.
    return inTable && column >= 0 && column < maxTableColumns ? minimums[column] : minColumnWidth;
}

int32_t kxGetTableMinWidth(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const int32_t sum = TableMinimumSum(document, kxPinOffset(document, offset), maxNestingDepth);
    UnuseMemory(ref);
    return sum;
}

// Brings the widths down to the room there is and stores them in `par`, which may be a copy.
// `widths`, `shares` and `minimums` need an entry for each of the columns, and `widths` is changed
// in place. Widths that fit are kept as they are unless the table's width is a percentage.
void DistributeColumnWidths(DocumentRecord* document, int32_t offset, ParInfo* par, int32_t* widths,
                            const Fixed* shares, const int32_t* minimums) {
    const int32_t columns = std::clamp(par->tableColumns, 0, maxTableColumns);
    const int32_t available = PercentOf(kxGetTableAvailableWidth(document->docRef, offset, 1), par->tableWidth);
    int32_t sum = 0;
    for (int32_t i = 0; i < columns; ++i) sum += widths[i] & cellWidthMask;
    if (sum > available || par->tableWidth < 0) {
        // Columns no wider than an even share keep their width. A wider one gets its share of the
        // room but no more than it had: with 600 available and a share of 0x8000, one half, 500
        // becomes 300. The floors are applied last and so win over the available width.
        const int32_t even = columns > 0 ? available / columns : available;
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t width = widths[i] & cellWidthMask;
            int32_t x = width;
            if (width > even) x = static_cast<int32_t>(static_cast<int64_t>(available) * shares[i] >> 16);
            widths[i] = std::max({std::min(x, width), minimums[i], minColumnWidth});
        }
    }
    // Raised so that every column has a record, as the widths are stored in records.
    par->tabCount = static_cast<int16_t>(std::max<int32_t>(par->tabCount, columns));
    for (int32_t i = 0; i < columns; ++i) {
        // The width takes up part of `position`; the remaining bits are kept.
        par->tabs[i].position = (par->tabs[i].position & ~cellWidthMask) | (widths[i] & cellWidthMask);
    }
    if (par->tableWidth < 0) {
        // The percentage has been resolved by now, so the record holds an actual width from here
        // on.
        par->tableWidth = available;
    } else {
        UpdateTableWidth(par);
    }
}

namespace {

// The bits of a one-column table's record position that a fit starts afresh: the width and the byte above it.
constexpr int32_t refittedPositionBits = 0x00FFFFFF;
// The largest share of the table's width that a proportional fit gives one column, as a Fixed (three quarters).
constexpr Fixed largestColumnShare = 0xC000;

// Takes the widest width any row gives each column of one span; the columns that none gives one are
// automatic and start at the least width.
void NoteGivenColumnWidths(DocumentRecord* document, OffsetPair table, bool oneColumn, CellMeasures* measures) {
    ForEachRangeRecord(document, table, [&](ParInfo& par, int32_t) {
        // A table with one column loses its given width first, so the column counts as automatic
        // below and is measured afresh.
        if (oneColumn && par.tabCount > 0) par.tabs[0].position &= ~refittedPositionBits;
        for (int32_t i = 0; i < std::min<int32_t>(par.tabCount, maxTabStops); ++i) {
            // A spanning record's width covers several columns and says nothing about one of them,
            // so records with a span byte are passed over.
            if ((static_cast<uint32_t>(par.tabs[i].kind) >> cellSpanShift) == 0) {
                measures->widths[i] = std::max(measures->widths[i], CellWidthOf(par.tabs[i]));
            }
        }
    });
    for (int32_t i = 0; i < maxTableColumns; ++i) {
        if (measures->widths[i] != 0) continue;
        measures->widths[i] = minColumnWidth;
        measures->automatic[i] = true;
    }
}

// Widens the columns under each spanning cell, in proportion, until they hold its content.
void WidenUnderSpanningCells(CellMeasures* measures) {
    // Example: columns of 60 and 40 under a cell that needs 150 become 90 and 60. Later cells see
    // the widths already widened by earlier ones. The floor of 1 on the sum keeps it valid as a
    // divisor.
    for (int32_t n = 0; n < measures->spanningCount; ++n) {
        const SpanningCell& cell = measures->spanning[n];
        const int32_t end = std::min(cell.column + cell.span, maxTableColumns);
        int32_t sum = 0;
        for (int32_t k = cell.column; k < end; ++k) sum += measures->widths[k];
        sum = std::max(sum, 1);
        if (cell.width <= sum) continue;
        for (int32_t k = cell.column; k < end; ++k)
            measures->widths[k] = ScaleWidth(measures->widths[k], cell.width, sum);
    }
}

// Shares the table's width among its columns by the characters each holds; answers the new table width.
int32_t ShareWidthByCharacters(DocumentRecord* document, int32_t offset, ParInfo* first, CellMeasures* measures) {
    std::array<Fixed, maxTableColumns> shares{};
    for (int32_t i = 0; i < maxTableColumns; ++i) {
        if (measures->characters[i] == 0) continue;
        // A column with 90 of 100 characters would get nine tenths and is held to three quarters.
        // A column without characters keeps a share of 0, so its minimum decides if it has to
        // shrink.
        shares[i] = std::min(FixedRatio(measures->characters[i], measures->totalCharacters), largestColumnShare);
    }
    // `first` is the caller's copy, so this changes the measured widths and the copy's table
    // width. The stored records follow in StoreFittedWidths.
    DistributeColumnWidths(document, offset, first, measures->widths.data(), shares.data(), measures->minimums.data());
    return first->tableWidth;
}

// Writes the fitted widths into every row's column records, a spanning record taking the sum of its columns
// in a proportional fit, which also sets each row's table width.
void StoreFittedWidths(DocumentRecord* document, OffsetPair table, const CellMeasures& measures, bool proportional,
                       int32_t tableWidth) {
    ForEachRangeRecord(document, table, [&](ParInfo& par, int32_t) {
        int32_t k = 0;
        int32_t count = std::min<int32_t>(par.tabCount, maxTabStops);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t spanByte = static_cast<int32_t>(static_cast<uint32_t>(par.tabs[i].kind) >> cellSpanShift);
            // Each spanning record reduces the number of records in use. For widths 50, 60 and 70
            // and a first record that spans two, a proportional fit stores 110 and 70, and the
            // third record is not touched.
            count -= std::max(spanByte, 1) - 1;
            int32_t span = 1;
            if (proportional) {
                span = std::max(spanByte, 1);
                par.tableWidth = tableWidth;
            }
            int32_t width = 0;
            for (int32_t j = k; j < std::min(k + span, maxTableColumns); ++j) width += measures.widths[j];
            par.tabs[i].position = (par.tabs[i].position & ~cellWidthMask) | (width & cellWidthMask);
            k += span;
        }
    });
}

}  // namespace

// The order of steps matters. The given widths decide which columns are automatic, the text is
// then measured for those, spanning cells widen the result or the shares reduce it, and the
// records are written last. Nothing is invalidated here; kxFitTableColumns does that for its
// callers.
void FitTableColumnsInPlace(DocumentRecord* document, const OffsetPair* range, bool proportional) {
    const OffsetPair table{std::max(range->begin, 0), std::min(range->end, document->textLength)};
    ParInfo first = *kxUseParAtOffset(document, table.begin);
    UnuseMemory(document->pars);
    if (first.tableColumns == 0 || table.end <= table.begin) return;
    CellMeasures measures;
    const int32_t available = PercentOf(kxGetTableAvailableWidth(document->docRef, table.begin, 1), first.tableWidth);
    // An even share of a narrow width may fall below the least column width; no fitted column goes below it.
    measures.minimums.fill(std::max(available / std::clamp(first.tableColumns, 1, maxTableColumns), minColumnWidth));
    NoteGivenColumnWidths(document, table, first.tableColumns == 1, &measures);
    MeasureTableText(document, table, proportional, &measures);
    if (!proportional) WidenUnderSpanningCells(&measures);
    const int32_t tableWidth =
        proportional ? ShareWidthByCharacters(document, table.begin, &first, &measures) : first.tableWidth;
    StoreFittedWidths(document, table, measures, proportional, tableWidth);
}

void kxFitTableColumns(DocumentRecord* document, const OffsetPair* range, Bool16 proportional) {
    FitTableColumnsInPlace(document, range, proportional != 0);
    kxInvalidateText(document->docRef, 0, document->textLength);
}

// The flags live in the paragraph records and outlast a pass, so they are cleared before scaling
// starts and again when it is done. A flag left set would make the next pass skip that record.
void ClearTableVisitFlags(DocumentRecord* document, const OffsetPair* range) {
    ForEachRangeRecord(document, *range,
                       [](ParInfo& par, int32_t) { par.stateFlags = par.stateFlags & ~ParStateFlags::visitedByRefit; });
}

namespace {

// The first row stands for the whole table when its width is compared. Columns whose records give
// no width add 0.
int32_t FirstRowTotal(DocumentRecord* document, int32_t tableStart) {
    const ParInfo* const par = kxUseParAtOffset(document, tableStart);
    int32_t total = 0;
    for (int32_t i = 0; i < std::min<int32_t>(par->tabCount, maxTabStops); ++i) total += CellWidthOf(par->tabs[i]);
    UnuseMemory(document->pars);
    return total;
}

// Scales the columns of one table down towards `available`; true when a width changed.
bool RefitTable(DocumentRecord* document, OffsetPair table, int32_t available, const ColumnWidths& minimums) {
    bool changed = false;
    while (true) {
        ClearTableVisitFlags(document, &table);
        const int32_t total = FirstRowTotal(document, table.begin);
        const ParInfo* const first = kxUseParAtOffset(document, table.begin);
        const int32_t recorded = first->tableWidth;
        UnuseMemory(document->pars);
        // Nothing is left to do when the columns match the recorded width and fit, when they fill
        // the room exactly, or when the recorded width is below the room. The last case also
        // covers percentages, which are negative.
        if ((total == recorded && total <= available) || total == available || recorded < available) break;
        if (total <= 0) break;
        changed = true;
        bool shrank = false;
        ForEachRangeRecord(document, table, [&](ParInfo& par, int32_t) {
            // Rows can share a record, and scaling it twice would shrink it twice: from 800 to
            // 600, a width of 400 becomes 300, and a second visit would make it 225.
            if (Has(par.stateFlags, ParStateFlags::visitedByRefit)) return;
            par.stateFlags |= ParStateFlags::visitedByRefit;
            for (int32_t i = 0; i < std::min<int32_t>(par.tabCount, maxTabStops); ++i) {
                const int32_t width = CellWidthOf(par.tabs[i]);
                const int32_t scaled = std::max(ScaleWidth(width, available, total), minimums[i]);
                if (scaled < width) shrank = true;
                par.tabs[i].position = (par.tabs[i].position & ~cellWidthMask) | (scaled & cellWidthMask);
            }
        });
        const int32_t newTotal = FirstRowTotal(document, table.begin);
        // Minimums can hold the total above the room, so the rest is scaled again. Widths 700 and
        // 100 with 600 available and a minimum of 90 for the second give 525 and 90, then 512 and
        // 90, then 510 and 90, which fits. The loop also ends once no column shrank.
        if (!(newTotal > available && shrank && available < total)) break;
    }
    ClearTableVisitFlags(document, &table);
    return changed;
}

}  // namespace

// Refits the tables of the text that is current in the document; nested texts need a call of their
// own. The answer is nonzero when RefitTable reported a change for some table.
Bool16 kxRefitTextTables(DocumentRecord* document) {
    bool changed = false;
    int32_t offset = 0;
    while (offset < document->textLength) {
        OffsetPair table{};
        GetTableRangeOf(document, offset, &table);
        int32_t next = offset + 1;
        if (table.end > table.begin) {
            const int32_t available = kxGetTableAvailableWidth(document->docRef, offset, 1);
            ColumnWidths minimums{};
            TableMinimums(document, table.begin, maxNestingDepth, &minimums);
            // RefitTable stands first in the expression so that it runs for every table. With
            // `changed` in front, the tables after the first changed one would be skipped.
            changed = RefitTable(document, table, available, minimums) || changed;
            next = std::max(table.end, next);
        } else {
            const std::span runs = UseRecords<FormatRun>(document->parRuns);
            const auto after = std::ranges::upper_bound(runs, offset, {}, &FormatRun::offset);
            // Outside tables the search jumps to the next paragraph run, and `next` is already at
            // least one further on, so the loop moves forward either way.
            if (after != runs.end()) next = std::max(next, after->offset);
            UnuseMemory(document->parRuns);
        }
        offset = next;
    }
    return changed ? 1 : 0;
}

void kxRefitTables(DocumentRef ref, int32_t value, Bool16 redraw) {
    (void)value;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // Acts on whichever text the walk has made current, and a text without changes is not
    // invalidated.
    const auto refit = [&] {
        if (kxRefitTextTables(document) == 0) return;
        kxInvalidateText(ref, 0, document->textLength);
    };
    NestedTextWalk walk{};
    kxBeginNestedTextWalk(document, &walk);
    // The starting text goes before the nested ones, because the room for a nested table is
    // measured from the outer cell, whose width may have just changed.
    refit();
    while (kxNextNestedText(document, &walk) != 0) refit();
    kxEndNestedTextWalk(document, &walk);
    // Drawing waits until the walk has ended, when the tables in the texts it visited have their
    // new widths.
    if (redraw != 0) {
        kxUpdateText(document, &document->device, 0, -1, nullptr, nullptr, nullptr, DrawMode::offscreen, 1);
    }
    UnuseMemory(ref);
}

}  // namespace kx
