// The default adjustment of a built line (spacing, borders, justification) and the default pagination after a
// block's layout (keep-together paragraphs, least lines around a page break, the overflow length).
#include "layout/adjust_paginate.h"

#include <algorithm>
#include <span>

#include "document/formats/runs.h"
#include "document/nested/nested_text.h"
#include "kxtext/runs.h"
#include "layout/format_block.h"
#include "layout/lines.h"
#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {
namespace {

// The height a border side takes: its line width, a double line twice over plus the gap, a three-dimensional
// side 3 more, and a shadow below once more.
int32_t SideAllowance(int32_t sideByte, bool bottom) {
    // Only the low byte describes the side; higher bits of the value are dropped before the flags
    // are read.
    const auto side = static_cast<BorderSide>(sideByte & 0xFF);
    const int32_t width = Raw(side & BorderSide::lineWidth);
    int32_t allowance = width;
    if (Has(side, BorderSide::doubleLine)) {
        // The gap is one unit, so a double line of width 2 takes 5. The double line is tested
        // first, so a side with both flags gets no extra 3.
        allowance = 2 * width + 1;
    } else if (Has(side, BorderSide::extraWide)) {
        allowance = width + 3;
    }
    // The shadow adds the plain width even under a double line: width 2, double and shadowed,
    // takes 5 at the top and 7 at the bottom.
    if (bottom && Has(side, BorderSide::shadow)) allowance += width;
    return allowance;
}

// Steps back from `point` to the record that starts its line, stopping at `base` or at offset 0 if
// no such flag is met. `point` must lie in the array that starts at `base`.
const LinePoint* LineFirstRecord(const LinePoint* base, const LinePoint* point) {
    while (point > base && !Has(point->flags, LinePointFlags::lineStart) && point->offset != 0) --point;
    return point;
}

// The use is given back before the pointer is returned, so the caller holds no use count of its
// own on the records.
LinePoint* PointsBase(const LineLayoutContext* context) {
    auto* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    UnuseMemory(context->pointsRef);
    return base;
}

// Makes a built piece of a line taller by line spacing, paragraph spacing and borders. The records
// and `piece` grow downward by the same total, and the context keeps that total and the part of it
// that lies under the text.
void AddSpacing(DocumentRecord* document, LineLayoutContext* context, LinePoint* first, uint16_t count,
                Rectangle* piece, const ParInfo* par, bool startsParagraph) {
    LinePoint* const last = first + count - 1;
    context->addedHeight = 0;
    context->addedBelow = 0;
    int32_t above = 0;
    int32_t below = 0;
    int32_t topAllowance = 0;
    int32_t bottomAllowance = 0;
    // The factor is 16.16 and 0 means none. A height of 20 at 1.5 becomes 30, so 10 goes above the
    // text; a factor below 1 makes `above` negative and the line lower. The first record's height
    // stands for the whole piece.
    if (par->lineSpacing != 0) {
        const int32_t height = first->bounds.bottom - first->bounds.top;
        above += WholePart(FixedMul(ToFixed(height), par->lineSpacing)) - height;
    }
    // With `rowColumns` set only the line spacing above counts; borders and the paragraph's own
    // space are left out.
    if (context->rowColumns == 0) {
        if (par->border != 0 || par->tableColumns != 0) {
            Rectangle widths{};
            int32_t spaceAbove = 0;
            int32_t spaceBelow = 0;
            ParBorderOutputs out{};
            out.sideWidths = &widths;
            out.spaceAbove = &spaceAbove;
            out.spaceBelow = &spaceBelow;
            // An answer of 0 leaves both allowances at 0, so the paragraph then gets no border
            // space at all.
            if (kxGetParBorders(document, context->block, first, out) != 0) {
                topAllowance = spaceAbove + SideAllowance(widths.top, false);
                bottomAllowance = spaceBelow + SideAllowance(widths.bottom, true);
            }
        }
        // Space before goes to the paragraph's first line and space after to the piece that ends
        // the paragraph; a paragraph of one line can get both.
        if (startsParagraph) above += par->spaceBefore;
        if (Has(last->flags, LinePointFlags::endsWithParagraph)) below += par->spaceAfter;
    }
    // The four parts are tested one by one and not as a sum: -5 above and 5 below add up to 0, yet
    // `textTop` must still change.
    if (above == 0 && below == 0 && topAllowance == 0 && bottomAllowance == 0) return;
    const int32_t total = above + below + topAllowance + bottomAllowance;
    // `textTop` is measured upward from the bottom of the bounds, so it grows only by what lies
    // under the text. With 10 above and 4 below, the bottom moves down 14 and `textTop` grows by
    // 4, which puts the text 10 lower.
    const int32_t underText = below + bottomAllowance;
    context->addedHeight += total;
    context->addedBelow += underText;
    for (LinePoint* point = first; point <= last; ++point) {
        point->bounds.bottom += total;
        point->textTop = static_cast<int16_t>(point->textTop + underText);
    }
    piece->bottom += total;
}

// Spreads `slack` over the records of a fully justified line as extra width of their blanks, carrying the
// fractions of the shares on so that the whole slack is given out.
void SpreadSlack(LinePoint* first, LinePoint* last, int32_t slack) {
    // A lone record takes the whole slack, with no ratios to work out.
    if (first == last) {
        first->extra = EncodePointExtra(slack);
        first->bounds.right += slack;
        return;
    }
    // Only the records after the last one that ends a table cell share the slack; those up to it
    // keep their places and widths. If the last record itself ends a cell, nothing is left to
    // widen.
    LinePoint* spreadFirst = first;
    for (LinePoint* point = first; point <= last; ++point) {
        if (Has(point->flags, LinePointFlags::endsTableCell)) spreadFirst = point + 1;
    }
    if (spreadFirst > last) return;
    const int32_t totalWidth = last->bounds.right - spreadFirst->bounds.left;
    const Fixed slackFixed = ToFixed(slack);
    int64_t sharedFixed = 0;
    int32_t given = 0;
    int32_t shift = 0;
    for (LinePoint* point = spreadFirst; point <= last; ++point) {
        // Each record first moves by the shares already given to those on its left, even when it
        // takes no share itself.
        OffsetRectangle(&point->bounds, shift, 0);
        // Of two neighbouring records that both end at a special character, the second gets no
        // extra width.
        const bool bothSpecial = point > first && Has(point->flags, LinePointFlags::endsAtSpecial) &&
                                 Has((point - 1)->flags, LinePointFlags::endsAtSpecial);
        if (bothSpecial) {
            point->extra = 0;
            continue;
        }
        const int32_t width = point->bounds.right - point->bounds.left;
        // The sum is kept in fixed point and only the running total is cut to whole units. Three
        // equal records with a slack of 10 reach 3, 6 and then 10, so their shares are 3, 3 and 4;
        // cutting each share by itself would lose one unit.
        sharedFixed += FixedMul(FixedRatio(width, totalWidth), slackFixed);
        // The ratios are cut to 16.16 and fall short of 1 together: the last record takes what is left, so
        // that the line ends at the piece's right edge.
        const auto reached = point == last ? slack : static_cast<int32_t>(sharedFixed / fixedOne);
        const int32_t share = reached - given;
        given = reached;
        point->extra = EncodePointExtra(share);
        shift += share;
        // Only the record that ends the line gets a wider rectangle. For the others the widening
        // shows in `extra` and in the shifted start of the next record.
        if (Has(point->flags, LinePointFlags::lineEnd)) point->bounds.right += share;
    }
}

// Places the piece's records horizontally inside `piece`. With the piece's right edge at 500 and
// the last record ending at 440 the slack is 60: centring shifts the records by 30, right
// alignment by 60, and full justification shares out the 60.
void AlignLine(DocumentRecord* document, LineLayoutContext* context, LinePoint* first, uint16_t count,
               const Rectangle* piece, const ParInfo* par, Justification justification) {
    if (justification == Justification::left) return;
    LinePoint* const last = first + count - 1;
    int32_t slack = piece->right - last->bounds.right;
    // A line wider than its piece stays at its left edge when centred or right-aligned. Full
    // justification keeps the negative slack and hands out negative shares, which narrows the
    // line.
    if (slack < 0 && justification != Justification::full) slack = 0;
    int32_t shift = 0;
    switch (justification) {
        case Justification::centre: shift = slack / 2; break;
        case Justification::right: shift = slack; break;
        case Justification::full: {
            const bool tablePar = par->tableColumns != 0;
            // This reads the record after the last one, so its offset must already be set when the
            // line is adjusted.
            const int32_t lineEnd = context->block->startOffset + (last + 1)->offset;
            // The last line of the text, a line that ends with a break, and a piece that ends a
            // cell of a table paragraph stay unspread at the left.
            const bool spreads = (!tablePar || !Has(last->flags, LinePointFlags::endsTableCell)) &&
                                 lineEnd < document->textLength && (last->flags & endsWithBreak) == LinePointFlags{} &&
                                 slack != 0;
            if (spreads) SpreadSlack(first, last, slack);
            break;
        }
        default: break;
    }
    if (shift == 0) return;
    for (LinePoint* point = first; point <= last; ++point) OffsetRectangle(&point->bounds, shift, 0);
}

// The use is released before the span is returned, so the functions here fetch the span anew
// instead of keeping it across a new layout.
std::span<TextBlock> BlocksOf(DocumentRecord* document) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    UnuseMemory(document->textBlocks);
    return blocks;
}

// `block` must point into the document's own block array, because the index is a plain pointer
// difference.
size_t IndexOfBlock(DocumentRecord* document, const TextBlock* block) {
    return static_cast<size_t>(block - BlocksOf(document).data());
}

// Only these two flags count here; a block marked `forceLayout` or `fixPoints` alone still passes
// as laid out.
bool IsLaidOut(const TextBlock& block) {
    return (block.flags & (TextBlockFlags::needsLayout | TextBlockFlags::moved)) == TextBlockFlags{};
}

// An offset on a border belongs to the later block: with blocks 0 to 100 and 100 to 200, offset
// 100 gives index 1. An offset past the end gives the last block.
size_t BlockIndexAt(DocumentRecord* document, int32_t offset) {
    const std::span blocks = BlocksOf(document);
    size_t index = 0;
    while (index + 1 < blocks.size() && blocks[index].endOffset <= offset) ++index;
    return index;
}

// Without a terminator the answer is the number of records, so loops that run up to it stay inside
// the span.
int32_t TerminatorIndex(std::span<const LinePoint> points) {
    for (size_t at = 0; at < points.size(); ++at) {
        if (points[at].flags == terminatorFlags) return static_cast<int32_t>(at);
    }
    return static_cast<int32_t>(points.size());
}

// Breaks that the text itself asks for. An area change right after one of them is wanted and does
// not count as a split.
constexpr LinePointFlags pageEnding = LinePointFlags::endsWithPageBreak | LinePointFlags::endsWithContainerBreak;

// Within the block only: the index of the first record at or after range.begin that lies in another area than
// the first one (a page or container break starting a new reference), before range.end; -1 for none.
int32_t FindSplitRecord(const TextBlock& block, std::span<const LinePoint> points, int32_t terminator,
                        const OffsetPair& range) {
    bool haveReference = false;
    // Set by a page or container break, so that the next visible record gives a new reference
    // area. Areas 2, 2, 3 answer index 2, but if the second record ends with a page break, 3
    // becomes the reference and the answer is -1.
    bool resetNext = false;
    int32_t reference = 0;
    for (int32_t at = 0; at < terminator; ++at) {
        const LinePoint& point = points[static_cast<size_t>(at)];
        const int32_t offset = block.startOffset + point.offset;
        // Hidden records are passed over entirely, so neither their area nor a break they carry
        // has any effect.
        if (offset < range.begin || Has(point.flags, LinePointFlags::hiddenRun)) continue;
        if (offset >= range.end) return -1;
        if (!haveReference || resetNext) {
            reference = point.areaIndex;
            haveReference = true;
            resetNext = false;
        } else if (point.areaIndex != reference) {
            return at;
        }
        if ((point.flags & pageEnding) != LinePointFlags{}) resetNext = true;
    }
    return -1;
}

// Lays the block out again with the line at `breakOffset` forced into the next area.
void ForceBreakAt(DocumentRecord* document, TextBlock* block, LayoutChange* change, int32_t breakOffset,
                  int32_t changeStart) {
    kxMarkNestedTextChanged(document);
    // While this is nonzero kxDefaultDocumentPaginateBlockProc forces no further breaks, which
    // keeps a layout started here from starting another. Since 0 means no forced break, callers
    // never pass offset 0.
    document->forcedBreakOffset = breakOffset;
    // A block whose layout is finished has none of the `layoutWanted` flags, and without one the
    // layout would do nothing.
    block->flags |= TextBlockFlags::moved;
    kxFormatBlock(document, block, change, 1);
    document->forcedBreakOffset = 0;
    // The reported change must start no later than the text the break has moved, whatever the new
    // layout put there.
    if (change != nullptr) change->firstOffset = changeStart;
}

// Moves a keep-together stretch that crosses into another area to the next area as a whole, by
// forcing a break before its first line, then goes on with the text after the stretch.
void KeepStretchesTogether(DocumentRecord* document, TextBlock* block, LayoutChange* change) {
    OffsetPair range{block->startOffset, block->endOffset};
    while (range.begin < block->endOffset && kxFindKeepTogetherRange(document, &range)) {
        const int32_t stretchEnd = range.end;
        const int32_t split = FindAreaSplit(document, block, &range);
        // -1 means the stretch is not split. 0 would be the very start of the text, where no break
        // can be forced.
        if (split > 0) {
            const std::span blocks = BlocksOf(document);
            // The stretch may begin in an earlier block. The blocks from there up to this one are
            // marked as moved too, and the change is reported from the start of the first of them.
            const size_t holder = BlockIndexAt(document, range.begin);
            for (size_t at = holder; at < IndexOfBlock(document, block); ++at)
                blocks[at].flags |= TextBlockFlags::moved;
            ForceBreakAt(document, block, change, split, blocks[holder].startOffset);
        }
        // Without progress past the beginning of the stretch the loop would find the same one
        // again and never end.
        if (stretchEnd <= range.begin) break;
        range = {stretchEnd, block->endOffset};
    }
}

// Forces a break at the start of a paragraph that leaves too few lines on one side of a page
// split. `count` answers those lines, sets `range.begin` to the place for the break and
// `range.end` to where the search goes on. With `least` 2, a paragraph that has one line after the
// split moves over whole.
template <typename Count>
void KeepLeastLines(DocumentRecord* document, TextBlock* block, LayoutChange* change, int32_t least, Count count) {
    if (least <= 0) return;
    OffsetPair range{block->startOffset, block->endOffset};
    while (range.begin < block->endOffset) {
        const int32_t from = range.begin;
        const int32_t lines = count(document, block, &range);
        // No lines means there is no split to mend, or that it falls exactly between two
        // paragraphs.
        if (lines > 0 && lines < least && range.begin != 0)
            ForceBreakAt(document, block, change, range.begin, block->startOffset);
        if (range.end <= from) break;
        range = {range.end, block->endOffset};
    }
}

void RecordOverflow(DocumentRecord* document) {
    const std::span blocks = BlocksOf(document);
    const TextBlock& lastBlock = blocks.back();
    // The bottom of the last block tells whether the text fits, so while its layout is outstanding
    // the earlier overflow length stays as it is.
    if (!IsLaidOut(lastBlock)) return;
    Rectangle bounds{};
    GetShapeBounds(document->pageArea, &bounds);
    if (bounds.bottom >= lastBlock.bounds.bottom) {
        document->overflowLength = 0;
        return;
    }
    // Goes back from the end to the last block that starts at or above the bottom of the page
    // area; the first line below that bottom cannot lie in an earlier block.
    size_t index = blocks.size() - 1;
    while (index > 0 && blocks[index].bounds.top > bounds.bottom && blocks[index].startOffset > 0) --index;
    const int32_t below = kxTextBelow(document, &blocks[index], bounds.bottom);
    // kxTextBelow also answers 0 when the first line below stands at the very end of the text. -1
    // keeps that case apart from a text that fits.
    document->overflowLength = below != 0 ? below : -1;
}

}  // namespace

void kxDefaultDocumentAdjustLineProc(DocumentRecord* document, LineLayoutContext* context, LinePoint* first,
                                     uint16_t count, Rectangle* piece, ParInfo* par) {
    // The last record is found as `first + count - 1`, so an empty piece must end here.
    if (count == 0 || first == nullptr) return;
    Justification justification = par->justification;
    // Inside a table cell the justification held in the context replaces the paragraph's.
    if ((first->cellNumber & cellNumberMask) != 0)
        justification = static_cast<Justification>(context->cellJustification);
    // The piece may begin in the middle of a line, while the paragraph flag stands on the line's
    // first record.
    const LinePoint* const lineFirst = LineFirstRecord(PointsBase(context), first);
    const bool startsParagraph = Has(lineFirst->flags, LinePointFlags::paragraphStart);
    // This step changes heights and the next one only horizontal places and widths.
    AddSpacing(document, context, first, count, piece, par, startsParagraph);
    AlignLine(document, context, first, count, piece, par, justification);
}

void kxDefaultDocumentPaginateBlockProc(DocumentRecord* document, TextBlock* block, LayoutChange* change,
                                        int32_t firstOffset, int32_t lastOffset, BlockLayoutResult result) {
    (void)result;
    if (document->currentNestedText != nullptr) return;
    const DocInfoFlags flags = document->docInfo.flags;
    // Unless pages repeat downward there are no page breaks to improve, and at most the overflow
    // length is worked out.
    if (!Has(flags, DocInfoFlags::pagesRepeatDown)) {
        if (document->textLength > 0 && Has(document->attributes2, DocumentAttribute2::wantsOverflowLength) &&
            Has(flags, DocInfoFlags::boundedPageArea))
            RecordOverflow(document);
        return;
    }
    // A nonzero `forcedBreakOffset` means that ForceBreakAt is running this layout, and a second
    // correction from inside it would recurse.
    if (document->forcedBreakOffset != 0 || firstOffset == lastOffset || Has(block->flags, TextBlockFlags::hidden))
        return;
    // Each pass works on the lines as the one before left them, so the least-lines checks see the
    // breaks already forced for keep-together stretches.
    KeepStretchesTogether(document, block, change);
    KeepLeastLines(document, block, change, document->docInfo.minLinesAfter, CountLinesAfterSplit);
    KeepLeastLines(document, block, change, document->docInfo.minLinesBefore, CountLinesBeforeSplit);
}

void kxDefaultParAddNotifyProc(DocumentRecord*, DocumentRecord*, NotifyReason, MemoryRef, ParInfo*) {}
void kxDefaultParRemoveNotifyProc(DocumentRecord*, NotifyReason, MemoryRef, ParInfo*) {}
void kxDefaultParChangeNotifyProc(DocumentRecord*, const ParInfo*, const ParInfo*) {}

// Finds the first keep-together stretch that touches the range and writes it back into `range`.
// With runs at 0, 50, 80 and 120, of which those at 50 and 80 keep together, the range 60 to 100
// becomes 50 to 120: it may begin before and end after what was asked for.
bool kxFindKeepTogetherRange(DocumentRecord* document, OffsetPair* range) {
    int32_t index = 0;
    kxFindParRun(document, range->begin, &index);
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    const auto keeps = [&](size_t at) {
        // A run whose index lies outside the paragraph records counts as not keeping together.
        return runs[at].index < pars.size() && Has(pars[runs[at].index].flags, ParFlags::keepTogether);
    };
    int32_t begin = range->begin;
    for (auto at = static_cast<int64_t>(index); at >= 0 && keeps(static_cast<size_t>(at)); --at) {
        begin = runs[static_cast<size_t>(at)].offset;
        if (begin <= 0) break;
    }
    bool found = false;
    int32_t end = range->end;
    for (auto at = static_cast<size_t>(index); at < runs.size(); ++at) {
        // The end of the range stops the search only until a stretch is found; after that the
        // stretch is followed to its own end.
        if (!found && runs[at].offset >= range->end) break;
        if (keeps(at)) {
            if (!found) begin = std::max(begin, runs[at].offset);
            found = true;
        } else if (found) {
            end = runs[at].offset;
            break;
        }
    }
    UnuseMemory(document->pars);
    UnuseMemory(document->parRuns);
    UnuseMemory(document->parRuns);
    if (!found) {
        // The range is left empty at its end, so a caller that continues from `begin` has nothing
        // more to search.
        range->begin = range->end;
        return false;
    }
    range->begin = begin;
    range->end = std::min(std::max(end, begin), document->textLength);
    return true;
}

// Answers the text offset of the line where the range begins if the range crosses into another
// area, otherwise -1. If text 100 to 300 changes area at 250, the answer is 100, so a break forced
// there carries the whole stretch over. The reference area is carried on from block to block.
int32_t FindAreaSplit(DocumentRecord* document, TextBlock* block, const OffsetPair* range) {
    const std::span blocks = BlocksOf(document);
    int32_t firstLine = -1;
    bool haveReference = false;
    bool resetNext = false;
    int32_t reference = 0;
    for (size_t at = IndexOfBlock(document, block); at < blocks.size(); ++at) {
        const TextBlock& current = blocks[at];
        // Areas of a block that still awaits layout are out of date, so the search ends there.
        if (current.startOffset >= range->end || !IsLaidOut(current)) break;
        const std::span points = UseRecords<LinePoint>(current.linePoints);
        const int32_t terminator = TerminatorIndex(points);
        // -2 stands for undecided, which lets the next block continue the search; -1 is already a
        // final answer.
        int32_t answer = -2;
        for (int32_t index = 0; index < terminator && answer == -2; ++index) {
            const LinePoint& point = points[static_cast<size_t>(index)];
            const int32_t offset = current.startOffset + point.offset;
            if (offset < range->begin || Has(point.flags, LinePointFlags::hiddenRun)) continue;
            if (offset >= range->end) {
                answer = -1;
                break;
            }
            if (!haveReference) {
                // The range can begin in the middle of a line, but a break goes before a whole
                // line, so this steps back to the line's start within the block.
                int32_t lineStart = index;
                while (lineStart > 0 && !Has(points[static_cast<size_t>(lineStart)].flags, LinePointFlags::lineStart))
                    --lineStart;
                firstLine = current.startOffset + points[static_cast<size_t>(lineStart)].offset;
                reference = point.areaIndex;
                haveReference = true;
            } else if (resetNext) {
                reference = point.areaIndex;
                resetNext = false;
            } else if (point.areaIndex != reference) {
                answer = firstLine;
            }
            if ((point.flags & pageEnding) != LinePointFlags{}) resetNext = true;
        }
        UnuseMemory(current.linePoints);
        if (answer != -2) return answer;
    }
    return -1;
}

namespace {

// Finds the record where a page split at the range falls and answers the lines `count` counts from it; the
// range becomes the block's end when no record is found there.
template <typename Count>
int32_t CountLinesAtSplit(TextBlock* block, OffsetPair* range, Count count) {
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    const int32_t terminator = TerminatorIndex(points);
    // A range that begins in an earlier block is cut to this one, because only this block's
    // records are searched.
    const OffsetPair from{std::max(range->begin, block->startOffset), range->end};
    const int32_t split = FindSplitRecord(*block, points, terminator, from);
    int32_t lines = 0;
    if (split < 0) {
        // Both ends go to the block's end, which finishes the loop in KeepLeastLines.
        range->begin = range->end = block->endOffset;
    } else {
        lines = count(points, terminator, split);
    }
    UnuseMemory(block->linePoints);
    return lines;
}

}  // namespace

int32_t CountLinesAfterSplit(DocumentRecord*, TextBlock* block, OffsetPair* range) {
    return CountLinesAtSplit(block, range, [&](std::span<LinePoint> points, int32_t terminator, int32_t split) {
        // The split is never the first record, since an earlier one must have given the reference
        // area. The walk back finds the paragraph's start, or the block's first record if the
        // paragraph began in an earlier block.
        int32_t start = split - 1;
        while (start > 0 && !Has(points[static_cast<size_t>(start)].flags, LinePointFlags::paragraphStart)) --start;
        range->begin = block->startOffset + points[static_cast<size_t>(std::max(start, 0))].offset;
        int32_t lines = 0;
        int32_t at = split;
        for (; at < terminator; ++at) {
            const LinePointFlags flags = points[static_cast<size_t>(at)].flags;
            // If the split record itself starts a paragraph the count stays 0, so no break is
            // forced.
            if (Has(flags, LinePointFlags::paragraphStart)) break;
            if (Has(flags, LinePointFlags::lineStart)) ++lines;
        }
        range->end = block->startOffset + points[static_cast<size_t>(std::min(at, terminator))].offset;
        if (at >= terminator) range->end = block->endOffset;
        return lines;
    });
}

int32_t CountLinesBeforeSplit(DocumentRecord*, TextBlock* block, OffsetPair* range) {
    return CountLinesAtSplit(block, range, [&](std::span<LinePoint> points, int32_t, int32_t split) {
        range->end = block->startOffset + points[static_cast<size_t>(split)].offset;
        // A split at a paragraph's start leaves the range empty and the count 0; otherwise `begin`
        // moves back to the paragraph's start below.
        range->begin = range->end;
        int32_t lines = 0;
        if (!Has(points[static_cast<size_t>(split)].flags, LinePointFlags::paragraphStart)) {
            int32_t at = split - 1;
            // Counts line starts backward from the record before the split. If records 4 and 5
            // each start a line, 4 starts the paragraph and 6 is the split, the answer is 2 and
            // `begin` is the offset of record 4.
            for (;; --at) {
                const LinePointFlags flags = points[static_cast<size_t>(at)].flags;
                if (Has(flags, LinePointFlags::lineStart)) ++lines;
                if (Has(flags, LinePointFlags::paragraphStart) || at == 0) break;
            }
            range->begin = block->startOffset + points[static_cast<size_t>(at)].offset;
        }
        return lines;
    });
}

// Answers how much text there is from the first record that reaches below `y` to the end of the
// text. In a text of 1000 with that record at offset 940 the answer is 60; a line that `y` cuts
// through counts as below.
int32_t kxTextBelow(DocumentRecord* document, TextBlock* block, int32_t y) {
    const std::span blocks = BlocksOf(document);
    for (size_t at = IndexOfBlock(document, block); at < blocks.size(); ++at) {
        const TextBlock& current = blocks[at];
        // Blocks awaiting layout are skipped here and the search goes on behind them.
        if (!IsLaidOut(current)) continue;
        const std::span points = UseRecords<LinePoint>(current.linePoints);
        const int32_t terminator = TerminatorIndex(points);
        int32_t answer = -1;
        for (int32_t index = 0; index < terminator; ++index) {
            const LinePoint& point = points[static_cast<size_t>(index)];
            if (point.bounds.bottom > y) {
                answer = document->textLength - (current.startOffset + point.offset);
                break;
            }
        }
        UnuseMemory(current.linePoints);
        if (answer >= 0) return answer;
    }
    return 0;
}

}  // namespace kx
