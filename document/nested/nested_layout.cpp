/*
 * Sizes nested texts, moves them onto the marks that stand for them in the surrounding text, and
 * draws them there. A block's marks and its nestedTextList run in parallel: mark number n belongs
 * to entry n, so an entry is found by counting marks. Measuring stores textWidth, bounds, ascent
 * and descent in the current record; placement reads these, shifts the nested line points and sets
 * laidOut; drawing runs placement first when that flag is clear. Grid holders get an extra sizing
 * pass before their character positions are built, and a nested text can also be spread over page
 * areas while its line is built.
 */
#include "document/nested/nested_layout.h"

#include <algorithm>
#include <span>

#include "document/formats/par_info.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "layout/block_geometry.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {

namespace {

// With none of these flags set, PlaceNestedText lines up baselines; with one of them set, it works
// from the measured ascent instead.
constexpr NestedTextFlags verticalPlacement = NestedTextFlags::centreWithOffset | NestedTextFlags::placeByLine |
                                              NestedTextFlags::placeByLineAlso | NestedTextFlags::centre;
constexpr NestedTextFlags centring = NestedTextFlags::centreWithOffset | NestedTextFlags::centre;
// Under these flags the placementValue bits are a line number, while under centring they are a
// distance to add to the descent.
constexpr NestedTextFlags byLine = NestedTextFlags::placeByLine | NestedTextFlags::placeByLineAlso;
// Tested only once a centring flag has been found, so centreOffset by itself changes nothing in
// the measure.
constexpr NestedTextFlags centringWithOffset = NestedTextFlags::centreWithOffset | NestedTextFlags::centreOffset;
constexpr NestedTextFlags lineAlignment = NestedTextFlags::centreLines | NestedTextFlags::rightAlignLines;
constexpr NestedTextPlacement spareWidthLeft =
    NestedTextPlacement::spareWidthLeft | NestedTextPlacement::spareWidthLeftAlso;
constexpr NestedTextPlacement neighbourAlignment = NestedTextPlacement::alignWithPrevious |
                                                   NestedTextPlacement::alignWithNext |
                                                   NestedTextPlacement::centreOnNeighbour;
// Chooses which sibling to look up: these two take the entry before, and alignWithNext on its own
// takes the entry after.
constexpr NestedTextPlacement previousNeighbour =
    NestedTextPlacement::alignWithPrevious | NestedTextPlacement::centreOnNeighbour;
// Starting value for a running minimum. A slack still at this value means that no member was
// looked at, and it is stored as 0.
constexpr int32_t noSlack = 100000;

// Both class bits must be set; a plain non-zero test would also accept characters that carry just
// one of them.
bool IsMarkClass(uint16_t word) {
    return (word & nestedMarkClass) == nestedMarkClass;
}

// Compares the whole flags word, because the terminator is a special value and not a bit that an
// ordinary point could share.
bool IsEnd(const LinePoint& point) {
    return point.flags == terminatorFlags;
}

int32_t ListSize(MemoryRef list) {
    return list != nullptr ? GetMemorySize(list) : 0;
}

// An index off either end gives null, so callers may pass a neighbour's index or a mark number
// without checking it first.
NestedTextRef ListEntry(MemoryRef list, int32_t index) {
    if (index < 0 || index >= ListSize(list)) return nullptr;
    NestedTextRef text = nullptr;
    GetMemoryRecord(list, index, &text);
    return text;
}

// Runs `work` on the current record of the nested text (and record 0, which holds the flags that count).
template <typename Work>
void WithCurrentRecord(NestedTextRef text, Work&& work) {
    // `work` gets references into records that are in use only during the call, so it must copy
    // out what it needs later. When the current index is 0, both arguments are the same record.
    const int32_t index = CurrentIndex(text);
    WithRecords<NestedTextContext>(
        text, [&](std::span<NestedTextContext> records) { work(records[static_cast<size_t>(index)], records[0]); });
}

// Visits every LinePoint of every block of a block list but the terminators; `visit` gets the block too.
template <typename Visit>
void ForEachPoint(MemoryRef blockList, Visit&& visit) {
    WithRecords<TextBlock>(blockList, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) {
            if (block.linePoints == nullptr) continue;
            WithRecords<LinePoint>(block.linePoints, [&](std::span<LinePoint> points) {
                for (LinePoint& point : points) {
                    if (IsEnd(point)) break;
                    visit(block, point);
                }
            });
        }
    });
}

// The first point's bounds are copied, not united with the initial zero rectangle, which would
// otherwise enter the result. A list without points gives that zero rectangle.
Rectangle UnionOfPoints(MemoryRef blockList) {
    Rectangle all{};
    bool any = false;
    ForEachPoint(blockList, [&](TextBlock&, LinePoint& point) {
        if (any) {
            UnionExtent(&all, &point.bounds, &all);
        } else {
            all = point.bounds;
            any = true;
        }
    });
    return all;
}

int32_t Width(const Rectangle& rect) {
    return rect.right - rect.left;
}

int32_t Height(const Rectangle& rect) {
    return rect.bottom - rect.top;
}

// The block's own bounds and its endPoint are kept apart from the line points, so they are moved
// separately. Terminators stay as they are, since ForEachPoint stops before them.
void MoveBlocks(MemoryRef blockList, int32_t dx, int32_t dy) {
    WithRecords<TextBlock>(blockList, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) {
            OffsetRectangle(&block.bounds, dx, dy);
            OffsetRectangle(&block.endPoint.bounds, dx, dy);
        }
    });
    ForEachPoint(blockList, [&](TextBlock&, LinePoint& point) { OffsetRectangle(&point.bounds, dx, dy); });
}

// The textTop of the first block's end point.
int16_t FirstBlockEndTop(MemoryRef blockList) {
    return WithRecords<TextBlock>(blockList, [](std::span<TextBlock> blocks) {
        return blocks.empty() ? int16_t{0} : blocks[0].endPoint.textTop;
    });
}

// For the measure of placement by line: the first block's height from its line `line` on to its end,
// the first of those lines counted by its text top.
int32_t HeightFromLine(MemoryRef blockList, int32_t line) {
    return WithRecords<TextBlock>(blockList, [&](std::span<TextBlock> blocks) -> int32_t {
        if (blocks.empty() || blocks[0].linePoints == nullptr) return 0;
        return WithRecords<LinePoint>(blocks[0].linePoints, [&](std::span<LinePoint> points) -> int32_t {
            int32_t starts = -1;
            size_t at = 0;
            for (; at < points.size() && !IsEnd(points[at]); ++at) {
                if (Has(points[at].flags, LinePointFlags::lineStart) && ++starts == line) break;
            }
            if (at >= points.size() || IsEnd(points[at])) return 0;
            int32_t v = points[at].textTop;
            for (size_t i = at + 1; i < points.size() && !IsEnd(points[i]); ++i) {
                // Adds just the point that starts each line, so a line made of several points is
                // counted once.
                if (Has(points[i].flags, LinePointFlags::lineStart)) v += Height(points[i].bounds);
            }
            return v;
        });
    });
}

// The byte of a nested text's mark in the text.
constexpr uint8_t nestedMarkByte = 7;

// Where the room of the area of the last placed line ends, on its page.
int32_t FlowLimit(const LineLayoutContext* context) {
    // savedAreaRect is a template rectangle, so the page offset brings it to the page: a bottom of
    // 700, an offset of 800 and an inset of 50 give 1450.
    return context->savedAreaRect->bottom + context->pageOffset.v - context->insets.bottom;
}

// The nested text of the first mark among the characters of the line being built that has an entry in the
// block's list; null when none has.
NestedTextRef FirstNestedTextOfLine(const LineLayoutContext* context) {
    const TextBlock* const block = context->block;
    if (block == nullptr || block->textRef == nullptr || block->nestedTextList == nullptr ||
        context->lineRecordCount == 0)
        return nullptr;
    const int32_t size = GetMemorySize(block->textRef);
    // context->point stands just past the records of the line, so stepping back lineRecordCount
    // records reaches the line's first one. Both ends are held within the text's size before any
    // byte is read.
    const int32_t begin = std::min<int32_t>((context->point - context->lineRecordCount)->offset, size);
    const int32_t end = std::clamp(begin + context->lineChars, begin, size);
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block->textRef));
    // The marks before the line give the list index of the line's first mark; with two marks
    // earlier in the block, the search starts at entry 2.
    auto index = static_cast<int32_t>(std::count(bytes, bytes + begin, nestedMarkByte));
    NestedTextRef found = nullptr;
    for (int32_t i = begin; i < end && found == nullptr; ++i) {
        // The index advances on each mark, even one whose entry is null, which keeps marks and
        // entries in step.
        if (bytes[i] == nestedMarkByte) found = ListEntry(block->nestedTextList, index++);
    }
    UnuseMemory(block->textRef);
    return found;
}

// The line goes on in the page area after the one of the last placed line: its template rectangle, its room
// on its page narrowed by the page margins, and the end of that room.
int32_t MoveFlowToNextArea(DocumentRecord* document, LineLayoutContext* context) {
    const int32_t number = context->savedAreaNumber + 1;
    // This call also fills in pageOffset, so it has to come before the rectangle is offset and
    // before FlowLimit reads the offset.
    context->areaRect = context->areaRects + kxMapRepeatingAreaRect(document, number, &context->pageOffset);
    context->savedAreaRect = context->areaRect;
    context->areaNumber = number;
    // The saved number moves on as well, so that the next call steps to the area after this one.
    context->savedAreaNumber = number;
    context->area = *context->areaRect;
    OffsetRectangle(&context->area, context->pageOffset.h, context->pageOffset.v);
    kxApplyPageMargins(document, number, context, 1);
    return FlowLimit(context);
}

// Whether the first paragraph of the first block, set at `top`, ends at or above `limit`.
bool FirstParagraphFits(MemoryRef blockList, int32_t top, int32_t limit) {
    return WithRecords<TextBlock>(blockList, [&](std::span<TextBlock> blocks) {
        if (blocks.empty() || blocks[0].linePoints == nullptr) return false;
        return WithRecords<LinePoint>(blocks[0].linePoints, [&](std::span<LinePoint> points) {
            Rectangle paragraph{};
            if (points.empty() || GetParagraphPointBounds(points.data(), &paragraph) == 0) return false;
            // Only the paragraph's height matters, not where it now lies: 40 high and set at 100,
            // it fits a limit of 140 but not 139.
            return paragraph.bottom - paragraph.top + top <= limit;
        });
    });
}

}  // namespace

void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord*, DrawRecord*, Rectangle*, Point*, StyleWalk*) {}

int32_t FindNestedTextMark(const uint16_t* classes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (IsMarkClass(classes[i])) return i;
    }
    return count;
}

NestedTextRef NestedTextOfMark(LineLayoutContext* context, int32_t index) {
    const TextBlock* const block = context->block;
    if (block == nullptr || context->classesBase == nullptr) return nullptr;
    // Counts marks strictly before `index`: with marks at 3 and 8, index 8 gives entry 1. The
    // character at `index` is not itself checked, and a negative index counts as 0.
    const int32_t before = static_cast<int32_t>(
        std::count_if(context->classesBase, context->classesBase + std::max(index, 0), IsMarkClass));
    return ListEntry(block->nestedTextList, before);
}

Bool16 kxIsNestedTextGrid(DocumentRecord* document) {
    if (document->currentNestedText == nullptr) return 0;
    return WithRecord<NestedTextContext>(document->currentNestedText, [](NestedTextContext* first) {
        return Has(first->flags, NestedTextFlags::grid) ? Bool16{1} : Bool16{0};
    });
}

int32_t AlignNestedTextLine(const LinePoint* first, int32_t width, int32_t* count, NestedTextFlags flags) {
    Rectangle line = first->bounds;
    int32_t n = 1;
    for (const LinePoint* point = first; !Has(point->flags, LinePointFlags::lineEnd) && !IsEnd(point[1]);) {
        ++point;
        UnionRectangle(&line, &point->bounds, &line);
        ++n;
    }
    if (count != nullptr) *count = n;
    int32_t shift = width - Width(line);
    if (Has(flags, NestedTextFlags::centreLines)) shift /= 2;
    return shift;
}

int32_t NestedTextTableWidth(DocumentRecord* document, const NestedTextContext* record) {
    if (record->parRuns == nullptr) return 0;
    return WithRecords<FormatRun>(record->parRuns, [&](std::span<FormatRun> runs) {
        return WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) -> int32_t {
            // The last run is never examined, so a record with a single run gives 0.
            for (size_t i = 0; i + 1 < runs.size(); ++i) {
                if (runs[i].index >= pars.size()) continue;
                const ParInfo& par = pars[runs[i].index];
                if (par.tableColumns == 0) continue;
                int32_t sum = 0;
                // tabCount is capped at the size of the tab array before it is used as a loop
                // bound.
                const int32_t columns = std::min<int32_t>(par.tabCount, maxTabStops);
                // In a table paragraph the tab positions serve as column widths, so they are
                // summed: 100, 150 and 50 give 300. The mask keeps the low 16 bits of each.
                for (int32_t c = 0; c < columns; ++c) sum += par.tabs[c].position & 0xFFFF;
                return sum;
            }
            return 0;
        });
    });
}

// Works on document->textBlocks, so the nested text being measured must still be the current one.
// The results go into its current record.
void kxMeasureNestedText(DocumentRecord* document) {
    const NestedTextRef text = document->currentNestedText;
    if (text == nullptr) return;
    const MemoryRef blocks = document->textBlocks;
    // Taken before any line is shifted, so it gives the unaligned extent, and its width is the one
    // the lines are then aligned in.
    const Rectangle all = UnionOfPoints(blocks);
    WithCurrentRecord(text, [&](NestedTextContext& first, NestedTextContext&) {
        const NestedTextFlags flags = first.flags;
        // An empty text has no useful point width and takes minWidth instead.
        int32_t w = document->textLength == 0 ? first.minWidth : Width(all);
        first.textWidth = w;
        if (document->textLength != 0 && (flags & lineAlignment) != NestedTextFlags{}) {
            WithRecords<TextBlock>(blocks, [&](std::span<TextBlock> list) {
                for (TextBlock& block : list) {
                    WithRecords<LinePoint>(block.linePoints, [&](std::span<LinePoint> points) {
                        for (size_t i = 0; i < points.size() && !IsEnd(points[i]);) {
                            int32_t n = 1;
                            const int32_t shift = AlignNestedTextLine(&points[i], w, &n, flags);
                            // All points of a line move by the same shift, which keeps their
                            // spacing; `i` then jumps past the whole line.
                            for (int32_t k = 0; k < n; ++k) OffsetRectangle(&points[i + k].bounds, shift, 0);
                            i += static_cast<size_t>(n);
                        }
                    });
                }
            });
        }
        const int32_t tableWidth = NestedTextTableWidth(document, &first);
        // A table's column sum replaces the width used for the bounds, but textWidth has already
        // been stored and keeps the width of the points.
        if (tableWidth > 0) w = tableWidth;
        // The bounds are never narrower than record.width, which is how a width set by
        // LayoutNestedTextGrid takes effect on the next measure.
        const int32_t wide = std::max(first.leftMargin + w + first.rightMargin, first.width);
        const int32_t high = Height(all) + first.topMargin + first.bottomMargin;
        first.bounds = {all.top, all.left, all.top + high, all.left + wide};
        // textTop is used here as the height below the baseline. With a height of 60, an end
        // textTop of 12, a bottom margin of 3 and a baselineShift of 2, descent is 17 and ascent
        // 60 - 17 + 2 = 45.
        int16_t descent = static_cast<int16_t>(FirstBlockEndTop(blocks) + first.bottomMargin + first.baselineShift);
        int16_t ascent = static_cast<int16_t>(high - descent + first.baselineShift);
        const int32_t value = static_cast<int32_t>(Raw(flags & NestedTextFlags::placementValue));
        if ((flags & centring) != NestedTextFlags{}) {
            const int32_t extra = (flags & centringWithOffset) != NestedTextFlags{} ? value : 0;
            // Carrying on with a height of 60, a descent of 17 and a bottom margin of 3: 30 - 8 +
            // 3 = 25 below the baseline, plus `extra`, and the rest of the height above it.
            descent = static_cast<int16_t>(high / 2 - descent / 2 + first.bottomMargin + extra);
            ascent = static_cast<int16_t>(high - descent);
        } else if ((flags & byLine) != NestedTextFlags{}) {
            // The chosen line's baseline becomes that of the whole nested text. If the line
            // doesn't exist, the height is 0 and descent falls back to the bottom margin plus
            // baselineShift.
            const int32_t v = HeightFromLine(blocks, value);
            descent = static_cast<int16_t>(v + first.bottomMargin + first.baselineShift);
            ascent = static_cast<int16_t>(high - descent);
        }
        first.descent = descent;
        first.ascent = ascent;
    });
}

// The first entry has no previous and the last no next; ListEntry turns both cases into null. A
// text that isn't in the list gives null too.
NestedTextRef SiblingNestedText(TextBlock* block, NestedTextRef text, bool previous) {
    const int32_t count = ListSize(block->nestedTextList);
    for (int32_t i = 0; i < count; ++i) {
        if (ListEntry(block->nestedTextList, i) != text) continue;
        return ListEntry(block->nestedTextList, previous ? i - 1 : i + 1);
    }
    return nullptr;
}

// The block must have at least one line point, since one is returned even when the mark isn't
// found. Without text the position stays 0; with too few marks it becomes the text's length.
LinePoint* MarkLinePoint(TextBlock* block, int32_t index) {
    int32_t position = 0;
    const int32_t length = block->textRef != nullptr ? GetMemorySize(block->textRef) : 0;
    if (length > 0) {
        const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block->textRef));
        int32_t marks = 0;
        for (; position < length; ++position) {
            if (bytes[position] == nestedTextMark && marks++ == index) break;
        }
        UnuseMemory(block->textRef);
    }
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    size_t found = 0;
    while (found + 1 < points.size() && !IsEnd(points[found + 1]) && points[found].offset < position) ++found;
    // The search can stop on a point that starts beyond the mark, and the one before it then holds
    // the mark. With points at 0, 5 and 9, a mark at 7 stops at 9 and steps back to 5, while a
    // mark at 5 stays there.
    if (found > 0 && points[found].offset > position) --found;
    return &points[found];
}

// Works out one shift from a copy of the record, moves the nested blocks by it, then writes bounds
// and flags to the live records. The nested text must have been measured, as ascent, textWidth and
// bounds are read here.
void PlaceNestedText(DocumentRecord* document, NestedTextRef text, const Rectangle* markRect, const LinePoint* mark,
                     TextBlock* block) {
    const int32_t t = mark->textTop;
    const int32_t above = Height(*markRect) - t;
    const int32_t index = CurrentIndex(text);
    NestedTextContext record{};
    GetMemoryRecord(text, index, &record);
    const NestedTextContext& first = record;
    // Leaves before laidOut is set, so a text without blocks is tried again at the next drawing.
    if (record.textBlocks == nullptr) return;
    Rectangle blocksBounds{};
    WithRecords<TextBlock>(record.textBlocks, [&](std::span<TextBlock> blocks) {
        blocksBounds = blocks[0].bounds;
        for (const TextBlock& b : blocks) UnionExtent(&blocksBounds, &b.bounds, &blocksBounds);
    });
    // The starting shift puts the top left of the nested blocks on the top left of the mark; the
    // steps below adjust it.
    int32_t dx = markRect->left - blocksBounds.left;
    int32_t dy = markRect->top - blocksBounds.top;
    if (Has(first.flags, NestedTextFlags::holdsTable)) {
        FormatRun run{};
        GetMemoryRecord(record.parRuns, 0, &run);
        ParInfo par{};
        // An index outside the paragraph list leaves `par` zeroed, so no indent, padding or border
        // is added.
        if (run.index < GetMemorySize(document->pars)) GetMemoryRecord(document->pars, run.index, &par);
        dx += par.leftIndent + par.cellPadding;
        if (par.tableColumns != 0) {
            // A leader on the first tab overrides the paragraph's own border when the left edge is
            // measured.
            const uint32_t border = par.tabs[0].leader != 0 ? static_cast<uint32_t>(par.tabs[0].leader) : par.border;
            int32_t half = BorderSideWidth(border, BorderEdgeMask(BorderEdge::left));
            HalveRoundUp(&half);
            dx += half;
        }
        if (par.firstIndent > 0) dx += par.firstIndent;
    }
    const Rectangle lines = UnionOfPoints(record.textBlocks);
    if ((first.flags & verticalPlacement) == NestedTextFlags{}) {
        // Puts the two baselines level. With a mark bottom of 200 and textTop of 10, and nested
        // lines ending at 150 with an end textTop of 14, dy is 50 + 4 = 54: the lines then end at
        // 204 and both baselines lie at 190.
        dy = (markRect->bottom - lines.bottom) - (t - FirstBlockEndTop(record.textBlocks));
    } else {
        // The text sinks only when the line rises higher above its baseline than the nested
        // ascent; otherwise its top stays at the mark's top.
        const int32_t d = above - first.ascent;
        if (d > 0) dy += d;
    }
    if (record.textLength == 0) dx += first.minWidth / 2;
    const int32_t spare = first.width - first.textWidth;
    if ((first.placement & spareWidthLeft) != NestedTextPlacement{} && spare > 0) dx += spare;
    if ((first.placement & neighbourAlignment) != NestedTextPlacement{}) {
        const NestedTextRef sibling =
            SiblingNestedText(block, text, (first.placement & previousNeighbour) != NestedTextPlacement{});
        if (sibling != nullptr) {
            NestedTextContext other{};
            GetMemoryRecord(sibling, CurrentIndex(sibling), &other);
            int32_t diff = Height(other.bounds) - Height(lines);
            if (Has(first.placement, NestedTextPlacement::centreOnNeighbour)) diff /= 2;
            dy -= diff;
        }
    }
    dy = dy - first.shiftUp + first.shiftDown;
    if (dx != 0 || dy != 0 || EmptyRectangle(&first.bounds)) MoveBlocks(record.textBlocks, dx, dy);
    WithCurrentRecord(text, [&](NestedTextContext& current, NestedTextContext& zero) {
        Rectangle& bounds = current.bounds;
        const int32_t wide = Width(bounds);
        const int32_t high = Height(bounds);
        // The measured size is kept and set at the mark's top left corner; dx and dy are not
        // applied here, so indents and baseline shifts don't show in the bounds.
        bounds = {markRect->top, markRect->left, markRect->top + high, markRect->left + wide};
        current.flags |= NestedTextFlags::laidOut;
        // Record 0 gets the flag as well as the current record, since ResetBlockNestedTexts clears
        // it in record 0.
        zero.flags |= NestedTextFlags::laidOut;
    });
}

void kxLayoutBlockNestedTexts(DocumentRecord* document, TextBlock* block) {
    const int32_t count = ListSize(block->nestedTextList);
    for (int32_t i = 0; i < count; ++i) {
        const NestedTextRef text = ListEntry(block->nestedTextList, i);
        if (text == nullptr || block->linePoints == nullptr) continue;
        // Copied because the line points are released on the next line, while PlaceNestedText
        // still needs the mark.
        const LinePoint mark = *MarkLinePoint(block, i);
        // Balances the use that MarkLinePoint leaves open.
        UnuseMemory(block->linePoints);
        PlaceNestedText(document, text, &mark.bounds, &mark, block);
        NestedTextContext record{};
        GetMemoryRecord(text, CurrentIndex(text), &record);
        if (record.textBlocks == nullptr) continue;
        WithRecords<TextBlock>(record.textBlocks, [&](std::span<TextBlock> blocks) {
            // Inner texts come after their holder has been moved, because their marks are points
            // of the holder's blocks and have moved with it.
            for (TextBlock& inner : blocks) kxLayoutBlockNestedTexts(document, &inner);
        });
    }
}

// The two modes do separate things: the minimum mode changes just the width and marks nothing, so
// a caller that wants a new layout at that width must call again with `toMinimum` false.
void ResetBlockNestedTexts(DocumentRecord* document, TextBlock* block, bool toMinimum) {
    const int32_t count = ListSize(block->nestedTextList);
    for (int32_t i = 0; i < count; ++i) {
        const NestedTextRef text = ListEntry(block->nestedTextList, i);
        if (text == nullptr) continue;
        WithCurrentRecord(text, [&](NestedTextContext& record, NestedTextContext& first) {
            if (toMinimum) {
                record.width = record.minWidth;
            } else {
                MarkNestedTextRecordChanged(document, &record);
                Clear(first.flags, NestedTextFlags::laidOut);
            }
        });
    }
}

int32_t LayoutNestedTextGrid(DocumentRecord*, NestedTextContext* holder, TextBlock* block) {
    if (block->linePoints == nullptr) return 0;
    int32_t columns = 0;
    int32_t rows = 0;
    WithRecords<LinePoint>(block->linePoints, [&](std::span<LinePoint> points) {
        for (const LinePoint& point : points) {
            if (IsEnd(point)) break;
            if (Has(point.flags, LinePointFlags::paragraphStart)) ++rows;
            // Columns are the nested text points of the first paragraph, and rows are paragraph
            // starts. Tab points are left out of the column count.
            if (rows <= 1 && (point.extra & pointExtraTab) == 0 && (point.extra & pointExtraNestedText) != 0) ++columns;
        }
    });
    const int32_t members = ListSize(block->nestedTextList);
    // One row gives nothing to line up, so the member widths and the holder's slack are left
    // alone.
    if (columns <= 0 || rows <= 1) return 0;
    int32_t gridWidth = 0;
    int32_t slack = noSlack;
    for (int32_t c = 0; c < columns; ++c) {
        int32_t widest = 0;
        // The list runs row by row, so stepping by `columns` stays in one column: with 3 columns
        // and 6 members, column 1 holds members 1 and 4.
        for (int32_t m = c; m < members; m += columns) {
            const NestedTextRef member = ListEntry(block->nestedTextList, m);
            if (member == nullptr) continue;
            NestedTextContext record{};
            GetMemoryRecord(member, CurrentIndex(member), &record);
            // Reads the bounds from an earlier measure, so the members must have been measured at
            // their least width; otherwise an old, wider size would keep the column wide.
            widest = std::max(widest, Width(record.bounds));
        }
        gridWidth += widest;
        for (int32_t m = c; m < members; m += columns) {
            const NestedTextRef member = ListEntry(block->nestedTextList, m);
            if (member == nullptr) continue;
            WithCurrentRecord(member, [&](NestedTextContext& first, NestedTextContext&) {
                first.width = std::max(widest, first.minWidth);
                // Margins are added from the first row only, once for each column.
                if (m < columns) gridWidth += first.leftMargin + first.rightMargin;
                // The slack is the smallest spare width in the first column: members set to 70
                // with text widths of 36 and 66 leave 34 and 4, so 4 is kept.
                if (c == 0) slack = std::min(slack, first.width - first.textWidth);
            });
        }
    }
    holder->slack = slack > 0 && slack < noSlack ? slack : 0;
    return gridWidth;
}

int32_t* kxBuildLayoutCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positions, MemoryRef* classes) {
    // Outside a grid one pass is enough. A grid needs two, since a column's width is not known
    // until its members have been measured.
    if (kxIsNestedTextGrid(document) == 0) return kxBuildCharLocs(document, block, positions, classes);
    const NestedTextRef holder = document->currentNestedText;
    // Run before each of the two passes, so that neither relies on the holder's earlier layout or
    // on positions held in the nested text slot.
    auto markHolder = [&] {
        WithRecords<NestedTextContext>(
            holder, [&](std::span<NestedTextContext> records) { Clear(records[0].flags, NestedTextFlags::laidOut); });
        kxInvalidateCharLocsSlot(document, nestedTextSlot);
    };
    markHolder();
    ResetBlockNestedTexts(document, block, true);
    // Follows the reset to least width, so that the members are laid out again at that width.
    ResetBlockNestedTexts(document, block, false);
    MemoryRef first = nullptr;
    kxBuildCharLocs(document, block, &first, nullptr);
    UnuseMemory(first);
    // These positions belong to the least widths and are dropped, since the members are about to
    // be resized.
    kxReleaseCharLocs(document, first);
    WithRecords<NestedTextContext>(
        holder, [&](std::span<NestedTextContext> records) { LayoutNestedTextGrid(document, &records[0], block); });
    // Keeps the widths just given to the members and only marks them changed, so the final pass
    // lays them out at column width.
    ResetBlockNestedTexts(document, block, false);
    markHolder();
    return kxBuildCharLocs(document, block, positions, classes);
}

void kxDrawNestedTextAtMark(DocumentRecord* document, StyleWalk* walk, Rectangle* visible, DrawRecord* record,
                            int32_t offset, Point* origin) {
    TextBlock* const block = record->block;
    if (block == nullptr) return;
    const NestedTextRef text = ListEntry(block->nestedTextList, CountNestedTextMarks(block, offset));
    if (text == nullptr || CountMarksBefore(block, offset) >= ListSize(block->nestedTextList)) return;
    bool laidOut = false;
    WithCurrentRecord(text, [&](NestedTextContext& current, NestedTextContext&) {
        laidOut = Has(current.flags, NestedTextFlags::laidOut);
    });
    // Called after the record is released, since placement writes to the same records. It places
    // the whole block's nested texts, not just this one.
    if (!laidOut) kxLayoutBlockNestedTexts(document, block);
    const LinePoint* const point = record->point;
    Rectangle frame = point != nullptr ? point->bounds : Rectangle{};
    int32_t slack = 0;
    WithCurrentRecord(text, [&](NestedTextContext& current, NestedTextContext& zero) {
        current.anchorOffset = block->startOffset + offset;
        frame.left += current.leftMargin;
        frame.right -= current.rightMargin;
        // The frame is stored without the drawing offset; `origin` is added further down, to the
        // local copy only.
        current.frame = frame;
        zero.frame = frame;
        slack = zero.slack;
    });
    kxEnterNestedText(document, text);
    // The drawing call gets its own copy, so `frame` is unchanged when the notify procedure's
    // rectangle is made from it.
    Rectangle drawn = frame;
    kxDrawNestedText(document, &drawn, visible, origin);
    // Moves just the rectangle handed to the notify procedure; the text has been drawn by now.
    frame.left += slack;
    OffsetRectangle(&frame, origin->h, origin->v);
    if (document->procs.nestedTextNotifyProc != nullptr) {
        document->procs.nestedTextNotifyProc(document, record, &frame, origin, walk);
    }
    const int32_t markWidth = point != nullptr ? Width(point->bounds) : 0;
    // The pen advances by the full width of the mark's point, margins included, or by nothing when
    // there is no point.
    record->end.h = record->pen.h + markWidth;
    kxLeaveNestedText(document);
    // Drawing the nested text may have selected other fonts, so the walk's font is selected again
    // before the rest of the line is drawn.
    if (walk->style != nullptr && walk->style->procs.selectFontProc != nullptr) {
        walk->style->procs.selectFontProc(document, walk->style, walk->font, &walk->effectiveStyle,
                                          walk->overlayStyleId, 1);
    }
}

Bool16 kxFlowNestedTextAcrossAreas(DocumentRecord* document, LineLayoutContext* context) {
    if (context->savedAreaRect == nullptr || context->areaRects == nullptr) return 0;
    int32_t limit = FlowLimit(context);
    // With no more room than the line's own height, nothing is moved. The checks up to the loop
    // change nothing, so each of them can still answer 0.
    if (limit - context->line.top <= context->lineHeight) return 0;
    const NestedTextRef text = FirstNestedTextOfLine(context);
    if (text == nullptr) return 0;
    const MemoryRef blockList =
        WithRecord<NestedTextContext>(text, [](NestedTextContext* first) { return first->textBlocks; });
    if (blockList == nullptr || !FirstParagraphFits(blockList, context->line.top, limit)) return 0;
    // The paragraphs are stacked from the line's top; one that would end below the room goes to the top of
    // the next area, and the paragraphs after it follow on from there.
    int32_t top = context->line.top;
    WithRecords<TextBlock>(blockList, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) {
            if (block.linePoints == nullptr) continue;
            WithRecords<LinePoint>(block.linePoints, [&](std::span<LinePoint> points) {
                for (size_t at = 0; at < points.size() && !IsEnd(points[at]);) {
                    Rectangle paragraph{};
                    const auto count = static_cast<size_t>(GetParagraphPointBounds(&points[at], &paragraph));
                    // Without this exit a count of 0 would leave `at` in place and the loop would
                    // not end.
                    if (count == 0) break;
                    // The original top is kept because the paragraph rectangle may be moved twice,
                    // while the points are moved once by the total.
                    const int32_t from = paragraph.top;
                    OffsetRectangle(&paragraph, 0, top - paragraph.top);
                    // With a line top of 100 and a limit of 160, paragraphs 40 and 30 high give
                    // 100 to 140, then 140 to 170, so the second goes to the next area. It moves
                    // on one area at most, even if it is taller than that area.
                    if (paragraph.bottom > limit) {
                        limit = MoveFlowToNextArea(document, context);
                        OffsetRectangle(&paragraph, 0, context->area.top - paragraph.top);
                    }
                    top = paragraph.bottom;
                    context->line = paragraph;
                    for (size_t i = at; i < at + count && i < points.size(); ++i)
                        OffsetRectangle(&points[i].bounds, 0, paragraph.top - from);
                    at += count;
                }
            });
        }
    });
    return 1;
}

}  // namespace kx
