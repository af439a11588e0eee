/*
 * Reads the paragraph formats of a text range into one record plus a mask, and writes masked
 * fields back to whole paragraphs. Both directions walk the document's paragraph runs, whose index
 * points into the shared record table `pars`. A read folds each run's record into the caller's
 * through ReadParRun. A set edits a copy and gives the run the index of a found or added record,
 * so other runs on the old record keep it. The in-place helpers edit the table itself, which
 * reaches every run that shares a record. Memory taken with a Use call is released by a matching
 * UnuseMemory.
 */
#include "document/formats/par_info.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "kxtext/runs.h"
#include "kxtext/selection.h"
#include "layout/hilite_caret.h"
#include "layout/page_areas.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// Returns a copy, so the result stays valid when the table changes later. A negative or too large
// index falls back to record 0, which is read unchecked: the table must hold at least one record.
ParInfo ParRecord(DocumentRecord* document, int32_t index) {
    return WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
        return pars[index >= 0 && static_cast<size_t>(index) < pars.size() ? static_cast<size_t>(index) : 0];
    });
}

// The loops over `tabs` rely on this cap; a larger stored count must not carry them past the
// array.
int32_t TabCountOf(const ParInfo& par) {
    return std::min<int32_t>(par.tabCount, maxTabStops);
}

bool IsTableRow(const ParInfo& par) {
    return par.tableColumns != 0;
}

// A get's working record: the change record first, so that the run procedure can reach the rest.
struct ParGet {
    FormatChange change;
    // False until a run has been read and not skipped. It separates the first record, which is
    // copied whole, from later ones, which are merged, and it stays false when nothing was read.
    bool visited;
    ParInfo agreed;  // compare mode: what every paragraph so far agrees on with the caller's record
};
// ReadParRun casts the FormatChange pointer back to ParGet, which is valid only while `change` is
// at offset 0.
static_assert(offsetof(ParGet, change) == 0);

// A table row read cell-wise: the cell's alignment, border and shading, and no columns.
void ReadAsCell(DocumentRecord* document, int32_t offset, ParInfo* par) {
    const int32_t column = kxGetTableColumnIndex(document->docRef, offset);
    // A column without a stop gives zero border and shading, while the justification stays as the
    // row has it.
    if (column >= 0 && column < TabCountOf(*par)) {
        const TabStop& cell = par->tabs[column];
        const int32_t alignment = cell.kind & cellAlignmentMask;
        // The stored alignment is one higher than the Justification value: 3 becomes 2, and both 0
        // and 1 become 0.
        par->justification = static_cast<Justification>(alignment == 0 ? 0 : alignment - 1);
        par->border = static_cast<uint32_t>(cell.leader);
        par->shading = static_cast<ColorRef>(cell.extra);
    } else {
        par->border = 0;
        par->shading = 0;
    }
    // Must follow the cell reads above, because `cell` refers into this array. With stops and
    // columns gone, rows of different tables can be merged like plain paragraphs.
    std::memset(par->tabs, 0, sizeof par->tabs);
    par->tabCount = 0;
    par->tableColumns = 0;
}

// Called for each run of the walk. GetParInfoCore must have filled `table` and keep `pars` in use
// until the walk ends, since the span is built on that raw pointer.
void ReadParRun(FormatChange* change, const FormatRun* run, uint16_t) {
    ParGet* const get = reinterpret_cast<ParGet*>(change);
    const std::span pars{static_cast<ParInfo*>(change->table), static_cast<size_t>(GetMemorySize(change->doc->pars))};
    // A copy, so that ReadAsCell can rewrite it without touching the document's record.
    ParInfo par = pars[run->index < pars.size() ? run->index : 0];
    if (change->tablesOnly != 0 && !IsTableRow(par)) return;
    const bool tableRow = IsTableRow(par);
    if (change->widenTables != 0 && tableRow) ReadAsCell(change->doc, change->lastRunOffset, &par);
    if (change->mode == FormatGetMode::compare) {
        // `now` receives what this paragraph has in common with the caller's record. The bytewise
        // AND then means a bit cleared by one paragraph stays cleared: 0xFF, 0x00, 0xFF over three
        // runs gives 0x00.
        ParInfo now{};
        MergeInfoMask(&par, change->par, &now, Raw(MaskKind::par), MaskMergeMode::setEqual, false);
        auto* const into = reinterpret_cast<uint8_t*>(&get->agreed);
        const auto* const from = reinterpret_cast<const uint8_t*>(&now);
        for (size_t i = 0; i < sizeof(ParInfo); ++i) into[i] &= from[i];
    } else if (!get->visited) {
        *change->par = par;
    } else {
        // Later records only narrow the mask, and the caller's record keeps the first paragraph's
        // values. Left indents of 20, 20 and 36 report 20, with a left indent mask that is no
        // longer all ones.
        MergeInfoMask(change->par, &par, change->parMask, Raw(MaskKind::par), MaskMergeMode::clearDiffering,
                      change->widenTables != 0);
    }
    // Set after the table test above, so a skipped paragraph never counts as the first one.
    get->visited = true;
}

// Where a read starts before its range is widened to whole paragraphs: the given begin, or the start of the
// selection. A table row read cell-wise takes its cell from there (or from a later run's start).
int32_t ReadStart(DocumentRecord* document, const OffsetPair* range) {
    // Accepts a reversed range: begin 40 and end 12 start at 12. The result is pinned to the text.
    if (range != nullptr) return std::clamp(std::min(range->begin, range->end), 0, document->textLength);
    int32_t start = 0;
    kxGetSelection(document->docRef, &start, nullptr);
    return start;
}

void GetParInfoCore(DocumentRef ref, const OffsetPair* range, int16_t mode, ParInfo* par, ParInfo* mask,
                    bool tablesOnly, bool widenTables) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // Every mode other than compare is treated as merge. In compare mode `par` is input and only
    // `mask` is written; in merge mode both are output. A merge that reads no run, such as tables
    // only over plain text, leaves a zeroed record and an all-ones mask.
    const bool compare = mode == Raw(FormatGetMode::compare);
    if (compare) {
        FillParInfo(mask, 0);
    } else {
        *par = ParInfo{};
        FillParInfo(mask, 0xFF);
    }
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    ParGet get{};
    get.change.doc = document;
    get.change.par = par;
    get.change.parMask = mask;
    get.change.mode = compare ? FormatGetMode::compare : FormatGetMode::merge;
    get.change.tablesOnly = tablesOnly ? 1 : 0;
    get.change.widenTables = widenTables ? 1 : 0;
    // All ones is the neutral start for the AND in ReadParRun; a zeroed record would report no
    // agreement whatever the paragraphs hold.
    FillParInfo(&get.agreed, 0xFF);
    const std::span pairs = UseRecords<OffsetPair>(ranges);
    // Must be set before the walk, because ReadAsCell picks the column for the first run from this
    // offset.
    get.change.lastRunOffset = ReadStart(document, range);
    get.change.table = UseMemory(document->pars);
    for (const OffsetPair& pair : pairs)
        ForEachRunInRange(document->parRuns, &get.change, &ReadParRun, pair.begin, pair.end);
    UnuseMemory(document->pars);
    UnuseMemory(ranges);
    DisposeMemory(ranges);
    // In compare mode a range without any paragraph read (tables only) agrees on nothing.
    if (compare) *mask = get.visited ? get.agreed : ParInfo{};
    UnuseMemory(ref);
}

// new = (previous & ~mask) | (value & mask), for each border word the change selects bits of.
uint32_t BitwiseApply(uint32_t previous, uint32_t value, uint32_t mask) {
    // Previous 0x1234, value 0x00FF and mask 0x00F0 give 0x12F4. This lets one side of a border
    // change while the other sides stay.
    return (previous & ~mask) | (value & mask);
}

// The mask a table row takes when tables are widened: its columns and descriptor are left alone.
ParInfo TableRowMask(const ParInfo& mask) {
    ParInfo kept = mask;
    std::memset(kept.tabs, 0, sizeof kept.tabs);
    kept.tabCount = 0;
    // The descriptor is taken to be the sizeof(TableDescriptor) bytes that begin at
    // `tableColumns`. ParAppearanceEqual relies on the same layout, so keep those fields together
    // and in order.
    auto* const first = reinterpret_cast<uint8_t*>(&kept.tableColumns);
    std::memset(first, 0, sizeof(TableDescriptor));
    return kept;
}

// Returns the record index the run shall have from now on; returning `run->index` means no change.
// `previous` is a copy, so it can still be compared and reported while the new record is built.
uint16_t SetParInfoRunProc(FormatChange* change, const FormatRun* run) {
    DocumentRecord* const document = change->doc;
    const ParInfo previous = ParRecord(document, run->index);
    if (change->tablesOnly != 0 && !IsTableRow(previous)) return run->index;
    const ParInfo mask =
        change->widenTables != 0 && IsTableRow(previous) ? TableRowMask(*change->parMask) : *change->parMask;
    ParInfo working = previous;
    // `working` starts as the old record, so whatever the mask does not select carries over.
    ApplyMaskedWords(&working, change->par, &mask, parCompareBytes);
    // The border words are computed again from `previous`, replacing what the word pass stored,
    // because their masks may select single sides or bits.
    working.border = BitwiseApply(previous.border, change->par->border, mask.border);
    working.cellBorder = BitwiseApply(previous.cellBorder, change->par->cellBorder, mask.cellBorder);
    working.gridBorder = BitwiseApply(previous.gridBorder, change->par->gridBorder, mask.gridBorder);
    working.tabCount = static_cast<uint16_t>(TabCountOf(working));
    // Tests the new record, not the old one, so a change that turns a paragraph into a table row
    // is covered too. In a row a stop's `leader` is the cell's border word and needs the same
    // bitwise merge.
    if (IsTableRow(working)) {
        for (int32_t i = 0; i < TabCountOf(working); ++i) {
            const uint32_t leaderMask = static_cast<uint32_t>(mask.tabs[i].leader);
            if (leaderMask == 0) continue;
            working.tabs[i].leader =
                static_cast<int32_t>(BitwiseApply(static_cast<uint32_t>(previous.tabs[i].leader),
                                                  static_cast<uint32_t>(change->par->tabs[i].leader), leaderMask));
        }
    }
    // A change that alters nothing in the compared bytes is not counted, not notified and adds no
    // record.
    if (std::memcmp(&working, &previous, static_cast<size_t>(parCompareBytes)) == 0) return run->index;
    ++change->changedCount;
    // The procedure comes from the old record and runs before the new one is looked up or added,
    // with both states at hand.
    if (previous.procs.changeNotifyProc != nullptr) previous.procs.changeNotifyProc(document, &previous, &working);
    return kxFindOrAddPar(document, nullptr, NotifyReason::formatChange, &working);
}

// Moves the ends of a range that lie inside a table out to the table's ends.
OffsetPair WidenToTables(DocumentRecord* document, OffsetPair pair) {
    if (kxOffsetInTable(document->docRef, pair.begin) != 0) {
        OffsetPair table{};
        kxGetTableRange(document->docRef, pair.begin, &table);
        // The minimum here and the maximum below make sure the pair can only grow.
        pair.begin = std::min(pair.begin, table.begin);
    }
    // The end is exclusive, so 10 to 20 tests offset 19, and a table that starts at 20 is not
    // pulled in. A pair that is empty at this point tests its end itself.
    const int32_t last = pair.end > pair.begin ? pair.end - 1 : pair.end;
    if (kxOffsetInTable(document->docRef, last) != 0) {
        OffsetPair table{};
        kxGetTableRange(document->docRef, last, &table);
        pair.end = std::max(pair.end, table.end);
    }
    return pair;
}

}  // namespace

void kxGetParInfo(DocumentRef document, const OffsetPair* range, int16_t mode, ParInfo* par, ParInfo* mask) {
    // With both switches off, a table row is read with its own columns, not as a cell.
    GetParInfoCore(document, range, mode, par, mask, false, false);
}

void kxGetParInfoTableAware(DocumentRef document, const OffsetPair* range, int16_t mode, ParInfo* par, ParInfo* mask,
                            Bool16 tablesOnly) {
    // The two switches are opposites: either plain paragraphs are skipped, or rows are read
    // cell-wise along with them.
    GetParInfoCore(document, range, mode, par, mask, tablesOnly != 0, tablesOnly == 0);
}

void kxSetParInfoCore(DocumentRecord* document, const OffsetPair* range, const ParInfo* par, const ParInfo* mask,
                      bool tablesOnly, bool widenTables, DrawMode mode) {
    // The caret is hidden before the formats change, and left alone when nothing is to be drawn.
    if (mode != DrawMode::none) kxHideCaret(document, true);
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    FormatChange change{};
    change.doc = document;
    // FormatChange is shared with the read path, which writes through these pointers.
    // SetParInfoRunProc only reads them, so the caller's const records stay as they are.
    change.par = const_cast<ParInfo*>(par);
    change.parMask = const_cast<ParInfo*>(mask);
    change.tablesOnly = tablesOnly ? 1 : 0;
    change.widenTables = widenTables ? 1 : 0;
    ApplyToOwnedRanges(document->parRuns, &change, &SetParInfoRunProc, ranges,
                       [&](OffsetPair pair) { return widenTables ? WidenToTables(document, pair) : pair; });
    kxFinishFormatChange(document, &change, ranges, true, mode);
}

void kxSetParInfo(DocumentRef ref, const OffsetPair* range, const ParInfo* par, const ParInfo* mask, DrawMode mode) {
    kxSetParInfoCore(UseRecord<DocumentRecord>(ref), range, par, mask, false, false, mode);
    UnuseMemory(ref);
}

void kxSetParInfoTableAware(DocumentRef ref, const OffsetPair* range, const ParInfo* par, const ParInfo* mask,
                            Bool16 tablesOnly, DrawMode mode) {
    kxSetParInfoCore(UseRecord<DocumentRecord>(ref), range, par, mask, tablesOnly != 0, tablesOnly == 0, mode);
    UnuseMemory(ref);
}

void kxGetParRecord(DocumentRef ref, int32_t index, ParInfo* par) {
    *par = ParRecord(UseRecord<DocumentRecord>(ref), index);
    UnuseMemory(ref);
}

namespace {

// Negative shifts are selectors, not distances. Only this one is tested for; every other shift,
// lookUpAreaShift included, looks up the line's area.
constexpr int32_t firstAreaShift = -1;
constexpr int32_t lookUpAreaShift = -2;

// The area number of the line that holds `offset`, from the line records of its block.
int32_t AreaIndexAt(DocumentRecord* document, int32_t offset) {
    // The block list stays in use after this call and is released at the end, so `block` must not
    // be read after that release.
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, true, true);
    const int32_t blockOffset = offset - block->startOffset;
    int32_t area = 0;
    // A block without line records reports area 0.
    if (block->linePoints != nullptr && GetMemorySize(block->linePoints) > 0) {
        const std::span points = UseRecords<LinePoint>(block->linePoints);
        // Stops at the first line that starts at or after the offset. With lines at 0, 10 and 20,
        // offset 14 stops at 20 and steps back to the line at 10, while offset 10 stops on its own
        // line and stays.
        size_t at = 0;
        while (at + 1 < points.size() && points[at].flags != terminatorFlags && points[at].offset < blockOffset) ++at;
        // An offset beyond the last line start stops on the terminator and takes the area number
        // stored there, without stepping back.
        const bool exact = points[at].offset == blockOffset || points[at].flags == terminatorFlags;
        if (!exact && at > 0) --at;
        area = points[at].areaIndex;
        UnuseMemory(block->linePoints);
    }
    UnuseMemory(document->textBlocks);
    return area;
}

// A shift of 0 or more moves the rectangle right; the negative ones only say how the rectangle is found.
void ShiftRight(Rectangle* rectangle, int32_t shift) {
    if (shift < 0) return;
    rectangle->left += shift;
    rectangle->right += shift;
}

// The bounds of the record the nested text has current.
Rectangle NestedTextBounds(NestedTextRef text) {
    return WithRecords<NestedTextContext>(text, [](std::span<NestedTextContext> records) {
        // The first record tells which record is current; a number outside the list falls back to
        // the first. The list must not be empty.
        const int32_t current = records.front().currentRecord;
        const bool valid = current >= 0 && static_cast<size_t>(current) < records.size();
        return records[valid ? static_cast<size_t>(current) : 0].bounds;
    });
}

}  // namespace

void kxGetParAreaRect(DocumentRecord* document, int32_t offset, int32_t shift, Rectangle* rectangle) {
    if (document->currentNestedText != nullptr) {
        // A nested text's lines lie within its own bounds, not within a rectangle of the page area.
        *rectangle = NestedTextBounds(document->currentNestedText);
        ShiftRight(rectangle, shift);
        return;
    }
    // Needed only from here on, since the nested branch above does not use the offset.
    offset = std::clamp(offset, 0, document->textLength);
    const int32_t area = shift == firstAreaShift ? 0 : AreaIndexAt(document, offset);
    Point pageOffset{};
    const int32_t templateIndex = kxMapRepeatingAreaRect(document, area, &pageOffset);
    *rectangle = Rectangle{};
    if (document->pageArea != nullptr) {
        const std::span rects = UseRecords<Rectangle>(document->pageArea);
        // With several records, record 0 is the overall bounds and the areas start at 1. Of four
        // records, template index 0 takes record 1, while 7 is held to record 3. A single record
        // serves as the area itself.
        if (rects.size() > 1) {
            const size_t number =
                std::clamp<size_t>(static_cast<size_t>(std::max(templateIndex, 0)) + 1, 1, rects.size() - 1);
            *rectangle = rects[number];
        } else if (!rects.empty()) {
            *rectangle = rects[0];
        }
        UnuseMemory(document->pageArea);
    }
    // The template rectangle is moved to the page where the area repeats. This also happens to the
    // zero rectangle left when there is no page area.
    rectangle->top += pageOffset.v;
    rectangle->bottom += pageOffset.v;
    rectangle->left += pageOffset.h;
    rectangle->right += pageOffset.h;
    Rectangle insets{};
    if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) insets = document->docInfo.extraMargins;
    // The procedure receives the insets filled so far and can change them, so it must run before
    // they are applied. Only left and right are used below.
    if (document->procs.pageInsetsProc != nullptr) document->procs.pageInsetsProc(document, 0, &insets);
    rectangle->left += insets.left;
    rectangle->right -= insets.right;
    ShiftRight(rectangle, shift);
}

namespace {

// Returns a reference so that the same function reads and writes, for value records and for mask
// records alike.
int32_t& IndentOf(ParInfo& par, IndentSlot slot) {
    switch (slot) {
        case IndentSlot::left: return par.leftIndent;
        case IndentSlot::right: return par.rightIndent;
        case IndentSlot::first: break;
    }
    return par.firstIndent;
}

// The position in this array is the position in the callers' `indents` and `masks`, so the order
// must match the IndentSlot values.
constexpr IndentSlot indentSlots[indentSlotCount] = {IndentSlot::left, IndentSlot::right, IndentSlot::first};

// The first offset of `range`, or of the selection for null, as the range list has it.
int32_t FirstRangeOffset(DocumentRecord* document, const OffsetPair* range) {
    const MemoryRef ranges = kxGetSelectionRanges(document, range, false, false);
    // Used when there is neither a range list nor a given range; the list's first range wins over
    // both.
    int32_t offset = document->insertionOffset;
    if (ranges != nullptr) {
        OffsetPair first{};
        GetMemoryRecord(ranges, 0, &first);
        offset = first.begin;
        DisposeMemory(ranges);
    } else if (range != nullptr) {
        offset = range->begin;
    }
    return std::clamp(offset, 0, document->textLength);
}

// Changes the record of every paragraph run of the ranges in place (a record shared by several runs once).
template <typename Change>
void ChangeParsInPlace(DocumentRecord* document, const OffsetPair* range, bool invalidate, DrawMode mode,
                       Change&& change) {
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    const int32_t count = GetMemorySize(ranges);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(ranges, i, &pair);
        ForEachParRunInPair(document, pair, [&](int32_t, const FormatRun& run) {
            WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
                // An index outside the table is skipped here. Falling back to record 0, as
                // ParRecord does, would change a record the run does not name.
                if (run.index < pars.size()) change(pars[run.index]);
            });
        });
        // Each range is processed without drawing, and the call after the loop passes the draw
        // mode once for all of them.
        kxRedrawChangedText(document, pair.begin, pair.end, invalidate, DrawMode::none);
    }
    DisposeMemory(ranges);
    kxRedrawChangedText(document, 0, 0, false, mode);
}

}  // namespace

void kxGetParIndents(DocumentRef ref, const OffsetPair* range, int32_t indents[indentSlotCount],
                     int32_t masks[indentSlotCount], int32_t* areaLeft, int32_t* areaRight) {
    ParInfo par{};
    ParInfo mask{};
    kxGetParInfo(ref, range, Raw(FormatGetMode::merge), &par, &mask);
    for (int32_t i = 0; i < indentSlotCount; ++i) {
        indents[i] = IndentOf(par, indentSlots[i]);
        // Only a fully set mask counts as agreement; a partly set one is reported as 0. `masks`
        // may be null, `indents` may not.
        if (masks != nullptr) masks[i] = IndentOf(mask, indentSlots[i]) == -1 ? -1 : 0;
    }
    if (areaLeft == nullptr && areaRight == nullptr) return;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    Rectangle area{};
    kxGetParAreaRect(document, FirstRangeOffset(document, range), lookUpAreaShift, &area);
    if (areaLeft != nullptr) *areaLeft = area.left;
    if (areaRight != nullptr) *areaRight = area.right;
    UnuseMemory(ref);
}

void kxSetParIndents(DocumentRef ref, const OffsetPair* range, const int32_t indents[indentSlotCount],
                     const int32_t masks[indentSlotCount], DrawMode mode) {
    ParInfo par{};
    ParInfo mask{};
    for (int32_t i = 0; i < indentSlotCount; ++i) {
        IndentOf(par, indentSlots[i]) = indents[i];
        // Any non-zero mask word is made all ones, so the whole indent is taken and not just some
        // of its bits. Unlike in kxGetParIndents, `masks` must be given.
        IndentOf(mask, indentSlots[i]) = masks[i] != 0 ? -1 : 0;
    }
    // Passing 0 for tables only widens the change to whole tables and leaves the columns of their
    // rows alone.
    kxSetParInfoTableAware(ref, range, &par, &mask, 0, mode);
}

int32_t kxParAvailableWidth(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    Rectangle bounds{};
    // Without a page area the bounds stay zero, and the result is then just the indents subtracted
    // from 0.
    if (document->pageArea != nullptr && GetMemorySize(document->pageArea) > 0) {
        GetMemoryRecord(document->pageArea, 0, &bounds);
    }
    // Copied before the table is released on the next line.
    const ParInfo par = *kxUseParAtOffset(document, std::clamp(offset, 0, document->textLength));
    UnuseMemory(document->pars);
    UnuseMemory(ref);
    int32_t width = bounds.right - bounds.left - par.leftIndent - par.rightIndent;
    // Bounds of 500 with indents of 40 and 20 leave 440; a first indent of -15 makes it 455. A
    // positive first indent changes nothing.
    if (par.firstIndent < 0) width -= par.firstIndent;
    return width;
}

void kxSetParProcs(DocumentRef ref, const ParProcs* procs, const ParInfo* par, const ParInfo* select,
                   const ParInfo* andMask, HostValue first, HostValue second, Bool16 invalidate, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool matched = WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
        bool any = false;
        // Walks the record table and not the runs, so a match may be used anywhere in the text.
        // That is why the redraw covers everything from 0 to the text's end.
        for (ParInfo& record : pars) {
            if (!MaskedWordsMatch(&record, par, select, andMask, parCompareBytes)) continue;
            record.procs = *procs;
            // The order is crossed on purpose of the interface: `first` goes to procValue2 and
            // `second` to procValue1.
            record.procValue2 = first;
            record.procValue1 = second;
            any = true;
        }
        return any;
    });
    if (matched) kxRedrawChangedText(document, 0, document->textLength, invalidate != 0, mode);
    UnuseMemory(ref);
}

void kxOrTableColumnKinds(DocumentRef ref, const OffsetPair* range, MemoryRef columns, Bool16 invalidate,
                          DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const int32_t columnCount = std::min(GetMemorySize(columns), maxTabStops);
    // Copied once up front, so the change below does not have to reach into `columns` for each
    // paragraph. The caller's memory is neither changed nor disposed.
    TabStop kinds[maxTabStops] = {};
    for (int32_t i = 0; i < columnCount; ++i) GetMemoryRecord(columns, i, &kinds[i]);
    ChangeParsInPlace(document, range, invalidate != 0, mode, [&](ParInfo& par) {
        // Three columns on a paragraph with five stops touch the first three. OR only adds bits,
        // so a zero kind leaves its stop as it is.
        const int32_t count = std::min(TabCountOf(par), columnCount);
        for (int32_t i = 0; i < count; ++i) par.tabs[i].kind |= kinds[i].kind;
    });
    UnuseMemory(ref);
}

void kxMaskTableColumnKinds(DocumentRef ref, const OffsetPair* range, Bool16 invalidate, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ChangeParsInPlace(document, range, invalidate != 0, mode, [](ParInfo& par) {
        // Drops the bits outside the alignment mask, including those kxOrTableColumnKinds added
        // there. Plain paragraphs are not exempt: their tab stops are masked too.
        for (int32_t i = 0; i < TabCountOf(par); ++i) par.tabs[i].kind &= cellAlignmentMask;
    });
    UnuseMemory(ref);
}

int32_t BorderSideWidth(uint32_t border, uint32_t sideMask) {
    // An empty mask has 32 trailing zeros, and shifting a 32-bit word by 32 is undefined.
    if (sideMask == 0) return 0;
    // Moves the side's byte to the bottom: mask 0x0000FF00 shifts by 8, so border 0x00000200 gives
    // 2.
    const BorderSide side = static_cast<BorderSide>((border & sideMask) >> std::countr_zero(sideMask));
    const int32_t width = Raw(side & BorderSide::lineWidth);
    if (width == 0) return 0;
    // Returns at once, so the double line and shadow flags have no effect on an extra wide side.
    if (Has(side, BorderSide::extraWide)) return width + 3;
    int32_t drawn = Has(side, BorderSide::doubleLine) ? 2 * width : width;
    // Looks at the whole border word, not just the side asked for: a shadow adds width only when
    // the right or bottom edge has bits set. A double line of width 2 with such a shadow gives 4 +
    // 3 = 7.
    const bool farSides = (border & (BorderEdgeMask(BorderEdge::right) | BorderEdgeMask(BorderEdge::bottom))) != 0;
    if (Has(side, BorderSide::shadow) && farSides) drawn += width + 1;
    return drawn;
}

bool ParAppearanceEqual(const ParInfo* a, const ParInfo* b) {
    const auto descriptor = [](const ParInfo* par) { return reinterpret_cast<const uint8_t*>(&par->tableColumns); };
    // Compares the whole `tabs` array, so a difference in stops beyond `tabCount` also makes two
    // paragraphs unequal. The descriptor is compared byte by byte, from `tableColumns` on.
    return a->justification == b->justification && a->outlineLevel == b->outlineLevel && a->tabCount == b->tabCount &&
           std::ranges::equal(a->tabs, b->tabs) &&
           std::memcmp(descriptor(a), descriptor(b), sizeof(TableDescriptor)) == 0 && a->leftIndent == b->leftIndent &&
           a->rightIndent == b->rightIndent && a->firstIndent == b->firstIndent && a->lineSpacing == b->lineSpacing &&
           a->extraLineSpace == b->extraLineSpace && a->lineHeight == b->lineHeight &&
           a->spaceBefore == b->spaceBefore && a->spaceAfter == b->spaceAfter &&
           a->extraLeftIndent == b->extraLeftIndent && a->extraRightIndent == b->extraRightIndent &&
           a->listKind == b->listKind && a->listLevel == b->listLevel;
}

}  // namespace kx
