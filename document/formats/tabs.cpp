/*
 * Sets, removes and lists the tab stops of paragraph records. The setters end in SetTabsCore,
 * which runs SetTabsRunProc over the paragraph runs of a range; that edits a copy of each run's
 * record through SetOneTab and answers the index of the record the run should use. kxGetTabList
 * goes the other way, gathering the stops of the runs in a range and flagging those that all runs
 * with stops share. Paragraphs with table columns are left out in both directions.
 */
#include "document/formats/tabs.h"

#include <algorithm>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "kxtext/runs.h"
#include "layout/hilite_caret.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

int32_t TabCountOf(const ParInfo& par) {
    // Bounds each loop and index over `tabs`, even for a record whose stored count is larger than
    // the array.
    return std::min<int32_t>(par.tabCount, maxTabStops);
}

ParInfo ParRecord(DocumentRecord* document, int32_t index) {
    // Answers a copy, so no pointer into the paragraph table is held while a procedure runs or a
    // record is added. An index outside the table reads record 0.
    return WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
        return pars[index >= 0 && static_cast<size_t>(index) < pars.size() ? static_cast<size_t>(index) : 0];
    });
}

uint16_t SetTabsRunProc(FormatChange* change, const FormatRun* run) {
    DocumentRecord* const document = change->doc;
    const ParInfo previous = ParRecord(document, run->index);
    if (previous.tableColumns != 0) return run->index;
    // Runs can share a record, so the stops go into a copy and kxFindOrAddPar finds or adds the
    // record for it; other runs keep theirs. Answering run->index means the run stays as it is.
    ParInfo working = previous;
    working.tabCount = static_cast<uint16_t>(TabCountOf(working));
    bool changed = false;
    for (int32_t i = 0; i < change->tabCount; ++i) {
        const uint32_t* const flag = change->tabFlags != nullptr ? &change->tabFlags[i] : nullptr;
        if (!SetOneTab(&working, &change->tabs[i], flag)) continue;
        changed = true;
        // Counts changed stops, not runs: two new stops in three runs add 6.
        ++change->changedCount;
    }
    if (!changed) return run->index;
    if (previous.procs.changeNotifyProc != nullptr) previous.procs.changeNotifyProc(document, &previous, &working);
    return kxFindOrAddPar(document, nullptr, NotifyReason::formatChange, &working);
}

void SetTabsCore(DocumentRecord* document, const OffsetPair* range, TabStop* tabs, uint32_t* flags, int32_t count,
                 DrawMode mode) {
    if (count <= 0) return;
    if (mode != DrawMode::none) kxHideCaret(document, true);
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    FormatChange change{};
    change.doc = document;
    change.tabs = tabs;
    change.tabFlags = flags;
    // Stops beyond maxTabStops are ignored.
    change.tabCount = static_cast<uint16_t>(std::min(count, maxTabStops));
    ApplyToOwnedRanges(document->parRuns, &change, &SetTabsRunProc, ranges);
    kxFinishFormatChange(document, &change, ranges, true, mode);
}

}  // namespace

void kxSetTabBase(DocumentRef ref, int32_t tabBase) {
    UseRecord<DocumentRecord>(ref)->tabBase = tabBase;
    UnuseMemory(ref);
}

int32_t kxGetTabBase(DocumentRef ref) {
    const int32_t tabBase = UseRecord<DocumentRecord>(ref)->tabBase;
    UnuseMemory(ref);
    return tabBase;
}

void kxSetTab(DocumentRef ref, const OffsetPair* range, const TabStop* tab, DrawMode mode) {
    TabStop copy = *tab;
    SetTabsCore(UseRecord<DocumentRecord>(ref), range, &copy, nullptr, 1, mode);
    UnuseMemory(ref);
}

void kxSetTabs(DocumentRef ref, const OffsetPair* range, MemoryRef tabs, MemoryRef flags, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // The sizes are in records, not bytes. Both lists stay in use until SetTabsCore is done, as it
    // works on them directly; without a flag list each stop applies.
    const int32_t count = GetMemorySize(tabs);
    TabStop* const stops = static_cast<TabStop*>(UseMemory(tabs));
    uint32_t* const words = flags != nullptr ? static_cast<uint32_t*>(UseMemory(flags)) : nullptr;
    // A flag list shorter than the stops leaves the stops without a flag out.
    const int32_t usable = flags != nullptr ? std::min(count, GetMemorySize(flags)) : count;
    SetTabsCore(document, range, stops, words, usable, mode);
    if (flags != nullptr) UnuseMemory(flags);
    UnuseMemory(tabs);
    UnuseMemory(ref);
}

int32_t FindTabByPosition(const ParInfo* par, int32_t position) {
    const std::span stops(par->tabs, static_cast<size_t>(TabCountOf(*par)));
    // Only an exact position matches. The search is linear because SetOneTab appends new stops at
    // the end, so the array need not be sorted by position.
    const auto hit = std::ranges::find(stops, position, &TabStop::position);
    return hit == stops.end() ? -1 : static_cast<int32_t>(hit - stops.begin());
}

bool SetOneTab(ParInfo* par, const TabStop* tab, const uint32_t* flag) {
    const int32_t count = TabCountOf(*par);
    if (count >= maxTabStops) return false;
    if (flag != nullptr && *flag == 0) return false;
    const int32_t found = FindTabByPosition(par, tab->position);
    if (found < 0) {
        if (tab->kind == Raw(TabKind::none)) return false;
        par->tabs[count] = *tab;
        par->tabCount = static_cast<uint16_t>(count + 1);
        return true;
    }
    if (tab->kind == Raw(TabKind::none)) {
        // Removing 20 from 10, 20, 30 moves 30 down to give 10, 30, 30; the last slot is then
        // cleared and the count becomes 2, leaving no stale stop behind it.
        std::copy(par->tabs + found + 1, par->tabs + count, par->tabs + found);
        par->tabs[count - 1] = TabStop{};
        par->tabCount = static_cast<uint16_t>(count - 1);
        return true;
    }
    // Compared before the overwrite: setting an identical stop reports no change, so the run can
    // keep its record.
    const bool changed = par->tabs[found] != *tab;
    par->tabs[found] = *tab;
    return changed;
}

namespace {

// Adds the stops of one paragraph to the list: a new position is appended with a count of 1; a known one counts
// one more, and its count is spoilt when the stop differs from the one first met there.
void CollectStops(const ParInfo& par, MemoryRef tabs, MemoryRef counts) {
    for (int32_t i = 0; i < TabCountOf(par); ++i) {
        const TabStop& stop = par.tabs[i];
        const std::span known = UseRecords<TabStop>(tabs);
        const auto hit = std::ranges::find(known, stop.position, &TabStop::position);
        // `tabs` and `counts` are parallel lists, so this index serves both. It and `alike` are
        // worked out while `tabs` is in use, because `hit` points into it.
        const size_t at = static_cast<size_t>(hit - known.begin());
        const bool isNew = hit == known.end();
        const bool alike = !isNew && hit->kind == stop.kind && hit->leader == stop.leader && hit->extra == stop.extra;
        UnuseMemory(tabs);
        if (isNew) {
            *static_cast<TabStop*>(AppendMemory(tabs, 1, false)) = stop;
            UnuseMemory(tabs);
            *static_cast<int32_t*>(AppendMemory(counts, 1, false)) = 1;
            UnuseMemory(counts);
            continue;
        }
        WithRecords<int32_t>(counts, [&](std::span<int32_t> words) {
            // A spoilt count stays below the number of paragraphs however often it counts on.
            words[at] = alike ? words[at] + 1 : 0;
        });
    }
}

}  // namespace

void kxGetTabList(DocumentRef ref, const OffsetPair* range, MemoryRef tabs, MemoryRef flags, int32_t* value) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ResetMemory(tabs, sizeof(TabStop), 4);
    // The caller's flag list doubles as the counter list and loses its former contents; without
    // one, a temporary list is made and disposed of at the end.
    const MemoryRef counts =
        flags != nullptr ? flags : kxAllocateNewRef(document->globals->memGlobals, sizeof(int32_t), 0, 4, 0);
    ResetMemory(counts, sizeof(int32_t), 4);
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    if (value != nullptr) {
        OffsetPair first{};
        GetMemoryRecord(ranges, 0, &first);
        Rectangle area{};
        kxGetParAreaRect(document, first.begin, document->tabBase, &area);
        *value = area.left;
    }
    int32_t runsWithStops = 0;
    int32_t lastVisited = -1;
    const int32_t rangeCount = GetMemorySize(ranges);
    for (int32_t r = 0; r < rangeCount; ++r) {
        OffsetPair pair{};
        GetMemoryRecord(ranges, r, &pair);
        // Runs already visited for an earlier range are not counted twice.
        ForEachParRunInPair(document, pair, [&](int32_t index, const FormatRun& run) {
            // Relies on the ranges coming in ascending order, so that a run reached again has an
            // index no higher than the last one visited.
            if (index <= lastVisited) return;
            lastVisited = index;
            const ParInfo par = ParRecord(document, run.index);
            // Runs without stops are not counted, so a stop can be flagged as common although some
            // paragraphs of the range have none.
            if (par.tableColumns != 0 || TabCountOf(par) == 0) return;
            ++runsWithStops;
            CollectStops(par, tabs, counts);
        });
    }
    DisposeMemory(ranges);
    WithRecords<int32_t>(counts, [&](std::span<int32_t> words) {
        // With three counted runs, a stop alike in all of them has count 3 and becomes -1; one
        // found in two has 2 and becomes 0. Passed to kxSetTabs as flags, these apply the common
        // stops and skip the rest, since SetOneTab ignores a stop whose flag is 0.
        for (int32_t& word : words) word = word == runsWithStops ? -1 : 0;
    });
    if (flags == nullptr) DisposeMemory(counts);
    UnuseMemory(ref);
}

}  // namespace kx
