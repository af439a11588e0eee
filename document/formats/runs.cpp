#include "document/formats/runs.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/format_index.h"
#include "document/nested/nested_text.h"
#include "kxtext/try.h"
#include "layout/lines.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

// Indexes are 16-bit and noFormatIndex means none, so a table holds at most this many records.
constexpr int32_t maxFormatRecords = noFormatIndex;
// Font indexes are signed 16-bit, -1 meaning the default.
constexpr int32_t maxFontRecords = 0x7FFF;

constexpr uint32_t persistentStyleBits = Raw(StyleRuntimeFlags::persistent);
constexpr uint32_t persistentParBits = Raw(ParStateFlags::persistent);

// The real runs of a list: all but the terminator.
std::span<FormatRun> RealRuns(std::span<FormatRun> runs) {
    return runs.empty() ? runs : runs.first(runs.size() - 1);
}

void RaiseIfFull(EngineGlobals* globals, MemoryRef table, int32_t limit) {
    if (GetMemorySize(table) >= limit) RaiseFailure(globals->memGlobals, FailureCode::outOfMemory, table);
}

// Empty in either form: a length byte of 0, or a terminator first.
bool NameIsEmpty(const uint8_t* name) {
    return name[0] == 0;
}

// The characters of a name, bounded by the field whatever its length byte or terminator say.
std::span<const uint8_t> NameCharacters(const uint8_t* name, bool cString) {
    if (cString) {
        const auto* end = std::find(name, name + fontNameSize, uint8_t{0});
        return {name, static_cast<size_t>(end - name)};
    }
    const size_t length = std::min<size_t>(name[0], fontNameSize - 1);
    return {name + 1, length};
}

template <typename Procs>
void FillEmptyProcs(Procs& procs, const Procs& defaults) {
    using Slot = void (*)();
    static_assert(sizeof(Procs) % sizeof(Slot) == 0);
    constexpr size_t count = sizeof(Procs) / sizeof(Slot);
    Slot slots[count];
    Slot fallback[count];
    std::memcpy(slots, &procs, sizeof(Procs));
    std::memcpy(fallback, &defaults, sizeof(Procs));
    for (size_t i = 0; i < count; ++i) {
        if (slots[i] == nullptr) slots[i] = fallback[i];
    }
    std::memcpy(&procs, slots, sizeof(Procs));
}

void InstallStyle(DocumentRecord* document, StyleInfo* style) {
    if (style->procs.installProc == nullptr) return;
    const std::span fonts = UseRecords<FontInfo>(document->fonts);
    FontInfo* const font = FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), style->fontIndex);
    style->procs.installProc(document, style, font);
    UnuseMemory(document->fonts);
}

bool IsSmallCaps(const StyleInfo& style) {
    return AttributeWord(style, StyleAttribute::smallCaps) != 0;
}

// Records that must outlive a zero use count: record 0, the insertion style, and the small-caps
// companions of records that are kept for a use or as the insertion style. Small-caps styles are looked for from
// `from` on: none lies below it.
void MarkProtectedStyles(const DocumentRecord* document, std::span<const StyleInfo> styles, std::span<bool> kept,
                         int32_t from = 0) {
    const auto count = static_cast<int32_t>(styles.size());
    auto keep = [&](int32_t index) {
        if (index >= 0 && index < count) kept[static_cast<size_t>(index)] = true;
    };
    keep(0);
    if (document->insertionStyle != noFormatIndex) keep(document->insertionStyle);
    for (int32_t i = from; i < count; ++i) {
        const StyleInfo& style = styles[static_cast<size_t>(i)];
        const bool live = style.useCount > 0 || i == 0 || i == document->insertionStyle;
        if (live && IsSmallCaps(style)) keep(style.smallCapsStyle);
    }
}

// One use more or less of a style record, and of its small-caps companion.
void AddStyleUse(DocumentRecord* document, uint16_t index, int32_t delta) {
    KeepingFinder(document, FormatTable::styles, [&] {
        const std::span styles = UseRecords<StyleInfo>(document->styles);
        if (index < styles.size()) {
            styles[index].useCount += delta;
            FinderNoteUses(document, FormatTable::styles, index, styles[index].useCount);
            kxAddSmallCapsUse(document, &styles[index], delta);
        }
        UnuseMemory(document->styles);
    });
}

void AddParUse(DocumentRecord* document, uint16_t index, int32_t delta) {
    KeepingFinder(document, FormatTable::paragraphs, [&] {
        const std::span pars = UseRecords<ParInfo>(document->pars);
        if (index < pars.size()) {
            pars[index].useCount += delta;
            FinderNoteUses(document, FormatTable::paragraphs, index, pars[index].useCount);
        }
        UnuseMemory(document->pars);
    });
}

// Drops, in one pass, every run that starts at or before the run kept before it, uses the same record or
// starts at or beyond the terminator's place. `dropUse` is told the record of each run dropped. Answers the
// new number of runs, terminator included.
template <typename DropUse>
int32_t DropRedundantRuns(std::span<FormatRun> runs, int32_t textLength, DropUse&& dropUse) {
    if (runs.size() < 3) return static_cast<int32_t>(runs.size());
    const std::span real = RealRuns(runs);
    size_t kept = 1;
    for (size_t i = 1; i < real.size(); ++i) {
        const FormatRun& previous = real[kept - 1];
        const FormatRun& run = real[i];
        const bool redundant = textLength == 0 || run.offset <= previous.offset || run.index == previous.index ||
                               run.offset >= textLength + 2;
        if (redundant) {
            dropUse(run.index);
        } else {
            if (kept != i) real[kept] = run;
            ++kept;
        }
    }
    runs[kept] = runs.back();
    return static_cast<int32_t>(kept + 1);
}

// The style runs: redundant runs, then trailing runs at or past the end of the text; the terminator takes
// the last real run's record.
void TidyStyleRuns(DocumentRecord* document) {
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    int32_t count =
        DropRedundantRuns(runs, document->textLength, [&](uint16_t index) { AddStyleUse(document, index, -1); });
    while (count > 2) {
        const FormatRun& last = runs[static_cast<size_t>(count - 2)];
        if (last.offset <= 0 || last.offset < document->textLength) break;
        AddStyleUse(document, last.index, -1);
        runs[static_cast<size_t>(count - 2)] = runs[static_cast<size_t>(count - 1)];
        --count;
    }
    // A run list always keeps its first run and its terminator.
    if (count >= 2) runs[static_cast<size_t>(count - 1)].index = runs[static_cast<size_t>(count - 2)].index;
    runs[0].offset = 0;
    UnuseMemory(document->styleRuns);
    SetMemorySize(document->styleRuns, count);
}

void TidyParRuns(DocumentRecord* document) {
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    int32_t count =
        DropRedundantRuns(runs, document->textLength, [&](uint16_t index) { AddParUse(document, index, -1); });
    runs[0].offset = 0;
    if (count > 2 && document->textLength > 0 && !Has(document->attributes, DocumentAttribute::endsWithParagraphEnd)) {
        const FormatRun& last = runs[static_cast<size_t>(count - 2)];
        if (last.offset == document->textLength) {
            AddParUse(document, last.index, -1);
            runs[static_cast<size_t>(count - 2)] = runs[static_cast<size_t>(count - 1)];
            --count;
        }
    }
    UnuseMemory(document->parRuns);
    SetMemorySize(document->parRuns, count);
}

// The index a record moves to once the records marked in `dropped` are gone: the survivors below it.
struct IndexMap {
    MemoryRef map;  // uint16_t records, one per old record
    int32_t newCount;
};

uint16_t MapIndex(std::span<const uint16_t> map, int32_t newCount, int32_t index) {
    if (index == noFormatIndex) return noFormatIndex;
    if (index < 0 || static_cast<size_t>(index) >= map.size()) return static_cast<uint16_t>(newCount - 1);
    return std::min<uint16_t>(map[static_cast<size_t>(index)], static_cast<uint16_t>(newCount - 1));
}

void RemapRuns(MemoryRef runList, std::span<const uint16_t> map, int32_t newCount) {
    if (runList == nullptr) return;
    for (FormatRun& run : UseRecords<FormatRun>(runList)) run.index = MapIndex(map, newCount, run.index);
    UnuseMemory(runList);
}

bool StyleTablesLocked(const DocumentRecord* document) {
    return Has(document->attributes2, DocumentAttribute2::tablesShared | DocumentAttribute2::insertingPieces);
}

void DropUnusedStylesWith(DocumentRecord* document, MemoryRef mapRef, MemoryRef keptRef);
void DropUnusedParsWith(DocumentRecord* document, MemoryRef mapRef);

// Gives back the storage of a format table once less than half of it is used. A table that loses a record
// and gains one at every edit (a style per embed) keeps its room instead of being re-allocated twice an edit.
void CompactWhenSparse(MemoryRef table) {
    if (GetMemoryCapacity(table) / 2 > GetMemorySize(table)) CompactMemory(table);
}

// The scratch of a compacting pass over a table: the new index of each record, and whether it stays.
struct PassScratch {
    MemoryRef map = nullptr;
    MemoryRef kept = nullptr;
};

// Runs `pass(scratch)` with a cleared map (and, `withKept`, a cleared keep mark) for each record of `table`, and
// frees both afterwards. A failure inside also gives back the uses of `table` the pass still held before it
// goes on to the caller's frame.
template <typename Pass>
void RunCompactingPass(DocumentRecord* document, MemoryRef table, bool withKept, Pass&& pass) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t count = GetMemorySize(table);
    const int16_t usesBefore = GetMemoryAccess(table);
    PassScratch scratch;
    const FailureCode failure = Try(memory, [&] {
        scratch.map = kxAllocateNewRef(memory, sizeof(uint16_t), count, 0, true);
        if (withKept) scratch.kept = kxAllocateNewRef(memory, sizeof(bool), count, 0, true);
        pass(scratch);
    });
    DisposeNonNilMemory(scratch.kept);
    DisposeNonNilMemory(scratch.map);
    if (failure == FailureCode::none) return;
    while (GetMemoryAccess(table) > usesBefore) UnuseMemory(table);
    RaiseFailure(memory, failure, memory->failureDetail);
}

// Drops style records without uses (protected ones aside) in one compacting pass. Below the index's idle mark
// every record has uses: when the mark lies past the table, no record can go and the pass is not made.
void DropUnusedStyles(DocumentRecord* document) {
    if (FinderIdleFrom(document, FormatTable::styles) >= GetMemorySize(document->styles)) return;
    RunCompactingPass(document, document->styles, true,
                      [&](const PassScratch& scratch) { DropUnusedStylesWith(document, scratch.map, scratch.kept); });
}

// Calls a procedure that is handed the table; `fresh` turns false when the procedure used the table on its own.
template <typename Call>
void CallWatchingTable(DocumentRecord* document, FormatTable table, bool* fresh, Call&& call) {
    const uint32_t before = FormatTableUses(document, table);
    call();
    if (FormatTableUses(document, table) != before) *fresh = false;
}

// Survivors that point at a companion style have had the index renumbered in their compared stretch.
bool PointsAtCompanion(const void* record) {
    const auto* const style = static_cast<const StyleInfo*>(record);
    return IsSmallCaps(*style) || style->smallCapsStyle != 0;
}

// Marks the styles that stay (protected or in use) and numbers them in `map`; each dropped one with a remove
// procedure is told it goes. The records below `from` have uses and stay where they are. Returns how many stay.
int32_t MarkKeptStyles(DocumentRecord* document, std::span<StyleInfo> styles, std::span<bool> kept,
                       std::span<uint16_t> map, int32_t count, int32_t from, bool* fresh) {
    EngineGlobals* const globals = document->globals;
    MarkProtectedStyles(document, styles, kept, from);
    for (int32_t i = 0; i < from; ++i) {
        map[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
        kept[static_cast<size_t>(i)] = true;
    }
    int32_t survivors = from;
    for (int32_t i = from; i < count; ++i) {
        map[static_cast<size_t>(i)] = static_cast<uint16_t>(survivors);
        StyleInfo& style = styles[static_cast<size_t>(i)];
        if (style.useCount > 0) kept[static_cast<size_t>(i)] = true;
        if (kept[static_cast<size_t>(i)]) {
            ++survivors;
            continue;
        }
        if (style.procs.removeNotifyProc != nullptr) {
            CallWatchingTable(document, FormatTable::styles, fresh, [&] {
                style.procs.removeNotifyProc(document, globals, NotifyReason::unused, document->styles, &style);
            });
        }
    }
    return survivors;
}

// Moves the kept styles down over the dropped ones and renumbers their companion indices; the records below
// `from` stay and are no small-caps styles. Returns whether a companion index changed.
bool PackKeptStyles(std::span<StyleInfo> styles, std::span<const bool> kept, std::span<const uint16_t> map,
                    int32_t count, int32_t from, int32_t survivors) {
    int32_t write = from;
    bool restated = false;
    for (int32_t i = from; i < count; ++i) {
        if (!kept[static_cast<size_t>(i)]) continue;
        StyleInfo& style = styles[static_cast<size_t>(write++)];
        // Records before the first dropped one stay where they are.
        if (&style != &styles[static_cast<size_t>(i)]) style = styles[static_cast<size_t>(i)];
        if (IsSmallCaps(style) || style.smallCapsStyle != 0) {
            const int32_t companion = MapIndex(map, survivors, style.smallCapsStyle);
            restated = restated || companion != style.smallCapsStyle;
            style.smallCapsStyle = companion;
        }
    }
    return restated;
}

// Nested texts keep style runs of their own. The dropped indices leave them highest first, so that an index yet
// to go is not moved by one already gone; each call is given the count left after it. No record below `from`
// goes; a document that holds no nested text has none to renumber.
void RenumberNestedStyleRuns(DocumentRecord* document, std::span<const bool> kept, int32_t count, int32_t from,
                             bool* fresh) {
    if (!HoldsNestedTexts(document)) return;
    int32_t remaining = count;
    for (int32_t i = count - 1; i >= from; --i) {
        if (!kept[static_cast<size_t>(i)]) {
            CallWatchingTable(document, FormatTable::styles, fresh,
                              [&] { RenumberNestedTextRuns(document, static_cast<uint16_t>(i), --remaining, false); });
        }
    }
}

// The insertion style and the default style follow their records to their new places.
void RemapDocumentStyleIndices(DocumentRecord* document, std::span<const uint16_t> map, int32_t survivors) {
    if (document->insertionStyle != noFormatIndex) {
        document->insertionStyle = MapIndex(map, survivors, document->insertionStyle);
    }
    document->defaultStyleIndex = MapIndex(map, survivors, document->defaultStyleIndex);
}

// The first style from `from` on that a later pass has to look at again: one without uses, or a small-caps style
// (whose companion it keeps); the count when there is none.
int32_t FirstIdleStyle(DocumentRecord* document, int32_t from) {
    return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        const auto count = static_cast<int32_t>(styles.size());
        for (int32_t i = from; i < count; ++i) {
            const StyleInfo& style = styles[static_cast<size_t>(i)];
            if (style.useCount <= 0 || IsSmallCaps(style)) return i;
        }
        return count;
    });
}

// Tells the index where the next pass starts, when it still trusts itself after this one.
void NoteIdleStyles(DocumentRecord* document, bool fresh, int32_t from) {
    if (!fresh || !FinderFresh(document, FormatTable::styles)) return;
    const int32_t idle = FirstIdleStyle(document, from);
    FinderKeep(document, FormatTable::styles, true);
    FinderSetIdleFrom(document, FormatTable::styles, idle);
}

void DropUnusedStylesWith(DocumentRecord* document, MemoryRef mapRef, MemoryRef keptRef) {
    bool fresh = FinderFresh(document, FormatTable::styles);
    const int32_t count = GetMemorySize(document->styles);
    const int32_t from = fresh ? std::min(FinderIdleFrom(document, FormatTable::styles), count) : 0;
    const std::span map = UseRecords<uint16_t>(mapRef);
    const std::span kept = UseRecords<bool>(keptRef);
    std::span styles = UseRecords<StyleInfo>(document->styles);
    const int32_t survivors = MarkKeptStyles(document, styles, kept, map, count, from, &fresh);
    if (survivors == count) {
        UnuseMemory(document->styles);
        UnuseMemory(keptRef);
        UnuseMemory(mapRef);
        FinderKeep(document, FormatTable::styles, fresh);
        NoteIdleStyles(document, fresh, from);
        return;
    }
    const bool restated = PackKeptStyles(styles, kept, map, count, from, survivors);
    UnuseMemory(document->styles);
    RemapRuns(document->styleRuns, map, survivors);
    RenumberNestedStyleRuns(document, kept, count, from, &fresh);
    RemapDocumentStyleIndices(document, map, survivors);
    SetMemorySize(document->styles, survivors);
    CompactWhenSparse(document->styles);
    FinderCompact(document, FormatTable::styles, fresh, map.first(static_cast<size_t>(count)), survivors,
                  restated ? &PointsAtCompanion : nullptr);
    UnuseMemory(keptRef);
    UnuseMemory(mapRef);
    NoteIdleStyles(document, fresh, from);
}

void DropUnusedPars(DocumentRecord* document) {
    if (FinderIdleFrom(document, FormatTable::paragraphs) >= GetMemorySize(document->pars)) return;
    RunCompactingPass(document, document->pars, false,
                      [&](const PassScratch& scratch) { DropUnusedParsWith(document, scratch.map); });
}

// Tells the index where the next pass starts (the first record from `from` on without uses), when it still
// trusts itself after this one.
void NoteIdlePars(DocumentRecord* document, bool fresh, int32_t from) {
    if (!fresh || !FinderFresh(document, FormatTable::paragraphs)) return;
    const int32_t idle = WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
        const auto count = static_cast<int32_t>(pars.size());
        for (int32_t i = std::max(from, 1); i < count; ++i) {
            if (pars[static_cast<size_t>(i)].useCount <= 0) return i;
        }
        return count;
    });
    FinderKeep(document, FormatTable::paragraphs, true);
    FinderSetIdleFrom(document, FormatTable::paragraphs, idle);
}

void DropUnusedParsWith(DocumentRecord* document, MemoryRef mapRef) {
    bool fresh = FinderFresh(document, FormatTable::paragraphs);
    const int32_t count = GetMemorySize(document->pars);
    // The records below the index's idle mark have uses and stay where they are.
    const int32_t from = fresh ? std::min(FinderIdleFrom(document, FormatTable::paragraphs), count) : 0;
    const std::span map = UseRecords<uint16_t>(mapRef);
    std::span pars = UseRecords<ParInfo>(document->pars);
    for (int32_t i = 0; i < from; ++i) map[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    int32_t survivors = from;
    int32_t write = from;
    for (int32_t i = from; i < count; ++i) {
        map[static_cast<size_t>(i)] = static_cast<uint16_t>(survivors);
        ParInfo& par = pars[static_cast<size_t>(i)];
        if (i == 0 || par.useCount > 0) {
            ++survivors;
            if (write != i) pars[static_cast<size_t>(write)] = par;
            ++write;
            continue;
        }
        if (par.procs.removeNotifyProc != nullptr) {
            CallWatchingTable(document, FormatTable::paragraphs, &fresh, [&] {
                par.procs.removeNotifyProc(document, NotifyReason::unused, document->pars, &par);
            });
        }
    }
    UnuseMemory(document->pars);
    if (survivors == count) {
        FinderKeep(document, FormatTable::paragraphs, fresh);
        UnuseMemory(mapRef);
        NoteIdlePars(document, fresh, from);
        return;
    }
    RemapRuns(document->parRuns, map, survivors);
    // Record i was dropped when no survivor lies between it and the next record.
    int32_t remaining = count;
    const bool nested = HoldsNestedTexts(document);
    for (int32_t i = count - 1; nested && i > 0 && i >= from; --i) {
        const int32_t next = i + 1 < count ? map[static_cast<size_t>(i) + 1] : survivors;
        if (map[static_cast<size_t>(i)] == next) {
            CallWatchingTable(document, FormatTable::paragraphs, &fresh,
                              [&] { RenumberNestedTextRuns(document, static_cast<uint16_t>(i), --remaining, true); });
        }
    }
    SetMemorySize(document->pars, survivors);
    CompactWhenSparse(document->pars);
    FinderCompact(document, FormatTable::paragraphs, fresh, map.first(static_cast<size_t>(count)), survivors, nullptr);
    UnuseMemory(mapRef);
    NoteIdlePars(document, fresh, from);
}

bool RunStartsAt(MemoryRef runList, int32_t offset) {
    int32_t index = 0;
    const FormatRun* const run = FindRunAtOffset(runList, offset, &index);
    const bool starts = run != nullptr && run->offset == offset;
    UnuseMemory(runList);
    return starts;
}

// Makes record `index` hold from `offset` on: the run starting there takes it (its old record losing the
// use), or a new run is put in. The caller has added the use the run now holds.
void PlaceRun(DocumentRecord* document, MemoryRef runList, int32_t offset, uint16_t index, bool styles) {
    int32_t position = 0;
    FormatRun* const run = FindRunAtOffset(runList, offset, &position);
    if (run->offset == offset) {
        const uint16_t old = run->index;
        run->index = index;
        UnuseMemory(runList);
        if (old != noFormatIndex) styles ? AddStyleUse(document, old, -1) : AddParUse(document, old, -1);
        return;
    }
    UnuseMemory(runList);
    auto* const added = static_cast<FormatRun*>(InsertMemory(runList, position + 1, 1));
    *added = FormatRun{offset, index, 0};
    UnuseMemory(runList);
}

}  // namespace

void FillStyleProcs(EngineGlobals* globals, StyleInfo* style) {
    if (style->procs.installProc == nullptr) style->procs = globals->defaultStyle.procs;
    FillEmptyProcs(style->procs, globals->defaultStyle.procs);
}

void FillParProcs(EngineGlobals* globals, ParInfo* par) {
    FillEmptyProcs(par->procs, globals->defaultPar.procs);
}

FormatRun* FindRunAtOffset(MemoryRef runList, int32_t offset, int32_t* index) {
    const std::span runs = UseRecords<FormatRun>(runList);
    const std::span real = RealRuns(runs);
    size_t found = 0;
    if (offset > 0 && real.size() > 1) {
        const auto after = std::ranges::upper_bound(real, offset, {}, &FormatRun::offset);
        found = after == real.begin() ? 0 : static_cast<size_t>(after - real.begin()) - 1;
    }
    if (index != nullptr) *index = static_cast<int32_t>(found);
    return runs.empty() ? nullptr : &runs[found];
}

FormatRun* kxFindStyleRun(DocumentRecord* document, int32_t offset, int32_t* index) {
    return FindRunAtOffset(document->styleRuns, offset, index);
}

FormatRun* kxFindParRun(DocumentRecord* document, int32_t offset, int32_t* index) {
    return FindRunAtOffset(document->parRuns, offset, index);
}

StyleInfo* kxUseStyleAtOffset(DocumentRecord* document, int32_t offset) {
    const uint16_t index = kxFindStyleRun(document, offset, nullptr)->index;
    UnuseMemory(document->styleRuns);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    return &styles[index < styles.size() ? index : 0];
}

ParInfo* kxUseParAtOffset(DocumentRecord* document, int32_t offset) {
    const uint16_t index = kxFindParRun(document, offset, nullptr)->index;
    UnuseMemory(document->parRuns);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    return &pars[index < pars.size() ? index : 0];
}

StyleInfo* kxFindStyleById(DocumentRecord* document, int16_t styleId, uint16_t* index) {
    if (styleId == 0) return nullptr;
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].styleId != styleId) continue;
        if (index != nullptr) *index = static_cast<uint16_t>(i);
        return &styles[i];
    }
    UnuseMemory(document->styles);
    return nullptr;
}

namespace {

// A record as it would be stored, for comparing: a positive id without the flag that keeps it is negated.
struct StoredForm {
    alignas(8) uint8_t bytes[std::max(sizeof(StyleInfo), sizeof(ParInfo))];
};

StoredForm StoredFormOf(const void* record, bool isStyle) {
    StoredForm probe{};
    const size_t recordBytes = isStyle ? sizeof(StyleInfo) : sizeof(ParInfo);
    std::memcpy(probe.bytes, record, recordBytes);
    const size_t idOffset = isStyle ? offsetof(StyleInfo, styleId) : offsetof(ParInfo, parId);
    const size_t flagsOffset = isStyle ? offsetof(StyleInfo, runtimeFlags) : offsetof(ParInfo, stateFlags);
    int32_t id = 0;
    uint32_t flags = 0;
    std::memcpy(&id, probe.bytes + idOffset, sizeof id);
    std::memcpy(&flags, probe.bytes + flagsOffset, sizeof flags);
    constexpr uint32_t keepsId = Raw(StyleRuntimeFlags::keepsNamedId);
    static_assert(keepsId == Raw(ParStateFlags::keepsNamedId));
    if (id > 0 && (flags & keepsId) == 0) {
        id = -id;
        std::memcpy(probe.bytes + idOffset, &id, sizeof id);
    }
    return probe;
}

// FindEqualFormatRecord over the document's own table from record 0, through the table's index.
int32_t FindEqualInDocument(DocumentRecord* document, FormatTable table, const void* record) {
    const StoredForm probe = StoredFormOf(record, table == FormatTable::styles);
    return FindIndexedFormatRecord(document, table, probe.bytes, 0);
}

}  // namespace

int32_t FindEqualFormatRecord(MemoryRef table, const void* record, int32_t firstIndex, int32_t compareBytes) {
    const StoredForm probe = StoredFormOf(record, compareBytes == styleCompareBytes);
    const uint16_t recordSize = GetMemoryRecSize(table);
    const int32_t count = GetMemorySize(table);
    const auto* const base = static_cast<const uint8_t*>(UseMemory(table));
    int32_t found = 0;
    for (int32_t i = std::max(firstIndex, 0); i < count; ++i) {
        if (kxBlockEqual(probe.bytes, base + static_cast<size_t>(i) * recordSize, compareBytes)) {
            found = i + 1;
            break;
        }
    }
    UnuseMemory(table);
    return found;
}

FontInfo* FontOfIndex(FontInfo* fonts, int32_t fontCount, int32_t fontIndex) {
    if (fontIndex < 0 || fontIndex >= fontCount) return fonts;
    return &fonts[fontIndex];
}

uint16_t kxFindOrAddStyle(DocumentRecord* document, DocumentRecord* source, NotifyReason reason, StyleInfo* style) {
    FillStyleProcs(document->globals, style);
    InstallStyle(document, style);
    const int32_t found = FindEqualInDocument(document, FormatTable::styles, style);
    if (found != 0) return static_cast<uint16_t>(found - 1);
    if (IsSmallCaps(*style)) style->smallCapsStyle = kxMakeSmallCapsStyle(document, source, reason, style);
    return kxAddStyleRecord(document, style, source, reason);
}

uint16_t kxAddStyleRecord(DocumentRecord* document, StyleInfo* style, DocumentRecord* source, NotifyReason reason) {
    StyleInfo copy = *style;
    copy.useCount = 0;
    int32_t index = -1;
    const bool reuse = Has(document->attributes2, DocumentAttribute2::tablesShared) &&
                       !Has(document->attributes2, DocumentAttribute2::insertingPieces);
    if (reuse) {
        const int32_t count = GetMemorySize(document->styles);
        const MemoryRef keptRef = kxAllocateNewRef(document->globals->memGlobals, sizeof(bool), count, 0, true);
        const std::span kept = UseRecords<bool>(keptRef);
        const std::span styles = UseRecords<StyleInfo>(document->styles);
        MarkProtectedStyles(document, styles, kept);
        for (int32_t i = 0; i < count; ++i) {
            if (styles[static_cast<size_t>(i)].useCount == 0 && !kept[static_cast<size_t>(i)]) {
                index = i;
                break;
            }
        }
        UnuseMemory(document->styles);
        UnuseAndDispose(keptRef);
    }
    // A record put in the place of an unused one changes the table where the index cannot follow cheaply.
    bool fresh = index < 0 && FinderFresh(document, FormatTable::styles);
    if (index < 0) {
        RaiseIfFull(document->globals, document->styles, maxFormatRecords);
        index = GetMemorySize(document->styles);
        ReserveRecords(document->styles, index + 1);
        AppendMemory(document->styles, 1, false);
        UnuseMemory(document->styles);
    } else {
        FinderForget(document, FormatTable::styles);
    }
    StyleInfo* const stored = &UseRecords<StyleInfo>(document->styles)[static_cast<size_t>(index)];
    *stored = copy;
    if (stored->procs.addNotifyProc != nullptr) {
        CallWatchingTable(document, FormatTable::styles, &fresh,
                          [&] { stored->procs.addNotifyProc(source, document, reason, document->styles, stored); });
    }
    if (Has(stored->runtimeFlags, StyleRuntimeFlags::keepsNamedId)) {
        stored->useCount = 1;
    } else if (stored->styleId > 0) {
        stored->styleId = -stored->styleId;
    }
    stored->runtimeFlags = static_cast<StyleRuntimeFlags>(Raw(stored->runtimeFlags) & persistentStyleBits);
    UnuseMemory(document->styles);
    FinderAppend(document, FormatTable::styles, fresh);
    return static_cast<uint16_t>(index);
}

uint16_t kxMakeSmallCapsStyle(DocumentRecord* document, DocumentRecord* source, NotifyReason reason,
                              const StyleInfo* style) {
    StyleInfo companion = *style;
    AttributeWord(companion, StyleAttribute::allCaps) = 0;
    AttributeWord(companion, StyleAttribute::lowerCase) = 0;
    AttributeWord(companion, StyleAttribute::smallCaps) = 0;
    const int16_t percentWord = AttributeWord(*style, StyleAttribute::smallCaps);
    const int32_t percent = percentWord == smallCapsDefault ? 75 : static_cast<uint16_t>(percentWord);
    const int32_t points = style->pointSize == 0 ? 12 : WholePart(style->pointSize);
    companion.pointSize = ToFixed(points * percent / 100);
    companion.styleId = 0;
    companion.runtimeFlags = StyleRuntimeFlags::none;
    companion.useCount = 0;
    companion.smallCapsStyle = 0;
    FillStyleProcs(document->globals, &companion);
    InstallStyle(document, &companion);
    const int32_t found = FindEqualInDocument(document, FormatTable::styles, &companion);
    const uint16_t index =
        found != 0 ? static_cast<uint16_t>(found - 1) : kxAddStyleRecord(document, &companion, source, reason);
    if (Has(style->runtimeFlags, StyleRuntimeFlags::keepsNamedId)) {
        KeepingFinder(document, FormatTable::styles, [&] {
            WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) { ++styles[index].useCount; });
        });
    }
    return index;
}

uint16_t kxFindOrAddPar(DocumentRecord* document, DocumentRecord* source, NotifyReason reason, ParInfo* par) {
    FillParProcs(document->globals, par);
    const int32_t found = FindEqualInDocument(document, FormatTable::paragraphs, par);
    if (found != 0) return static_cast<uint16_t>(found - 1);
    ParInfo copy = *par;
    copy.useCount = 0;
    copy.leftIndent = std::max(copy.leftIndent, 0);
    copy.rightIndent = std::max(copy.rightIndent, 0);
    if (copy.leftIndent + copy.firstIndent < 0) copy.firstIndent = -copy.leftIndent;
    bool fresh = FinderFresh(document, FormatTable::paragraphs);
    RaiseIfFull(document->globals, document->pars, maxFormatRecords);
    const int32_t index = GetMemorySize(document->pars);
    ReserveRecords(document->pars, index + 1);
    AppendMemory(document->pars, 1, false);
    ParInfo* const stored = &UseRecords<ParInfo>(document->pars)[static_cast<size_t>(index)];
    UnuseMemory(document->pars);
    *stored = copy;
    if (stored->procs.addNotifyProc != nullptr) {
        CallWatchingTable(document, FormatTable::paragraphs, &fresh,
                          [&] { stored->procs.addNotifyProc(source, document, reason, document->pars, stored); });
    }
    if (Has(stored->stateFlags, ParStateFlags::keepsNamedId)) {
        stored->useCount = 1;
    } else if (stored->parId > 0) {
        stored->parId = -stored->parId;
    }
    stored->stateFlags = static_cast<ParStateFlags>(Raw(stored->stateFlags) & persistentParBits);
    UnuseMemory(document->pars);
    FinderAppend(document, FormatTable::paragraphs, fresh);
    return static_cast<uint16_t>(index);
}

int16_t kxFindOrAddFont(DocumentRecord* document, FontInfo* font) {
    if (document->procs.initFontProc != nullptr) document->procs.initFontProc(document, font);
    if (NameIsEmpty(font->name) && NameIsEmpty(font->alternateName)) {
        return -1;
    }
    const std::span fonts = UseRecords<FontInfo>(document->fonts);
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontInfo& other = fonts[i];
        if (FontNamesEqual(font, &other, false) && FontNamesEqual(font, &other, true) &&
            font->charSet == other.charSet) {
            UnuseMemory(document->fonts);
            return static_cast<int16_t>(i);
        }
    }
    UnuseMemory(document->fonts);
    const FontInfo copy = *font;
    RaiseIfFull(document->globals, document->fonts, maxFontRecords);
    const int32_t index = GetMemorySize(document->fonts);
    *static_cast<FontInfo*>(AppendMemory(document->fonts, 1, false)) = copy;
    UnuseMemory(document->fonts);
    return static_cast<int16_t>(index);
}

bool FontNamesEqual(const FontInfo* a, const FontInfo* b, bool alternate) {
    const FontFlags cStringFlag = alternate ? FontFlags::alternateIsCString : FontFlags::nameIsCString;
    const auto nameA = NameCharacters(alternate ? a->alternateName : a->name, Has(a->flags, cStringFlag));
    const auto nameB = NameCharacters(alternate ? b->alternateName : b->name, Has(b->flags, cStringFlag));
    return std::ranges::equal(nameA, nameB);
}

void kxAddSmallCapsUse(DocumentRecord* document, const StyleInfo* style, int32_t delta) {
    if (!IsSmallCaps(*style)) return;
    KeepingFinder(document, FormatTable::styles, [&] {
        const std::span styles = UseRecords<StyleInfo>(document->styles);
        const int32_t companion = style->smallCapsStyle;
        if (companion >= 0 && static_cast<size_t>(companion) < styles.size() &&
            &styles[static_cast<size_t>(companion)] != style) {
            styles[static_cast<size_t>(companion)].useCount += delta;
            FinderNoteUses(document, FormatTable::styles, companion, styles[static_cast<size_t>(companion)].useCount);
        }
        UnuseMemory(document->styles);
    });
}

void kxMoveRunUse(FormatChange* change, uint16_t oldIndex, uint16_t newIndex) {
    if (oldIndex == newIndex) return;
    DocumentRecord* const document = change->doc;
    const bool paragraphs = change->par != nullptr || change->tabs != nullptr;
    if (oldIndex != noFormatIndex) {
        paragraphs ? AddParUse(document, oldIndex, -1) : AddStyleUse(document, oldIndex, -1);
    }
    if (newIndex != noFormatIndex) {
        paragraphs ? AddParUse(document, newIndex, 1) : AddStyleUse(document, newIndex, 1);
    }
}

void kxTidyFormatRuns(DocumentRecord* document, const FormatChange* change) {
    kxTidyRunsAndTables(document, change->style != nullptr, change->par != nullptr || change->tabs != nullptr);
}

void kxTidyRunsAndTables(DocumentRecord* document, bool styles, bool paragraphs) {
    if (styles) {
        TidyStyleRuns(document);
        if (!StyleTablesLocked(document)) DropUnusedStyles(document);
    }
    if (paragraphs) {
        TidyParRuns(document);
        if (!StyleTablesLocked(document)) DropUnusedPars(document);
    }
}

void RenumberRunIndexes(MemoryRef runList, uint16_t removed, int32_t newCount) {
    for (FormatRun& run : UseRecords<FormatRun>(runList)) {
        if (run.index == noFormatIndex) continue;
        if (run.index > removed) --run.index;
        if (run.index >= newCount) run.index = static_cast<uint16_t>(std::max(newCount - 1, 0));
    }
    UnuseMemory(runList);
}

void kxGetFormatAtOffset(DocumentRecord* document, int32_t offset, uint16_t* styleIndex, uint16_t* parIndex,
                         bool addUse) {
    *styleIndex = kxFindStyleRun(document, offset, nullptr)->index;
    UnuseMemory(document->styleRuns);
    if (addUse) AddStyleUse(document, *styleIndex, 1);
    if (parIndex == nullptr) return;
    *parIndex = kxFindParRun(document, offset, nullptr)->index;
    UnuseMemory(document->parRuns);
    if (addUse) AddParUse(document, *parIndex, 1);
}

void HoldRunList(MemoryRef runList, int32_t extra) {
    const int32_t needed = GetMemorySize(runList) + extra;
    ReserveRecords(runList, needed);
    UseMemory(runList);
    if (GetMemoryCapacity(runList) >= needed) return;
    UnuseMemory(runList);
    ReserveRecords(runList, needed);
    UseMemory(runList);
}

void kxSetFormatAtOffset(DocumentRecord* document, uint16_t styleIndex, uint16_t parIndex, int32_t offset) {
    // A paragraph run can only start a paragraph. When the deletion began at a paragraph start, what is left of
    // the paragraph at its old end heads the paragraph now and keeps that format. When it began inside a paragraph,
    // the joined paragraph stays with the first one's format; the paragraph after it then gets its own back where
    // the run that gave it was removed with the deleted bytes.
    int32_t begin = 0;
    int32_t end = document->textLength;
    if (offset >= 0) kxFindPar(document->docRef, offset, &begin, &end);
    const bool placeStyle = offset < document->textLength && offset >= 0;
    int32_t parOffset = -1;
    if (offset >= 0 && begin == offset) {
        parOffset = offset;
    } else if (offset >= 0 && !RunStartsAt(document->parRuns, end)) {
        parOffset = end;
    }
    // Whatever can fail comes before the first use is handed over, so that a failure leaves the uses with the
    // caller and a run list without a run it was meant to get.
    UseMemory(document->styles);
    UseMemory(document->pars);
    HoldRunList(document->styleRuns, 1);
    HoldRunList(document->parRuns, 1);
    if (placeStyle) {
        PlaceRun(document, document->styleRuns, offset, styleIndex, true);
    } else {
        AddStyleUse(document, styleIndex, -1);
    }
    if (parOffset >= 0) {
        PlaceRun(document, document->parRuns, parOffset, parIndex, false);
    } else {
        AddParUse(document, parIndex, -1);
    }
    UnuseMemory(document->parRuns);
    UnuseMemory(document->styleRuns);
    UnuseMemory(document->pars);
    UnuseMemory(document->styles);
}

void FillStyleInfo(StyleInfo* record, uint8_t byte) {
    std::memset(static_cast<void*>(record), byte, sizeof *record);
}
void FillParInfo(ParInfo* record, uint8_t byte) {
    std::memset(static_cast<void*>(record), byte, sizeof *record);
}
void FillFontInfo(FontInfo* record, uint8_t byte) {
    std::memset(static_cast<void*>(record), byte, sizeof *record);
}

namespace {

uint16_t WordAt(const void* base, size_t index) {
    uint16_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(base) + index * 2, 2);
    return word;
}
void SetWordAt(void* base, size_t index, uint16_t word) {
    std::memcpy(static_cast<uint8_t*>(base) + index * 2, &word, 2);
}
uint32_t LongAt(const void* base, size_t index) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + index * 4, 4);
    return value;
}
void SetLongAt(void* base, size_t index, uint32_t value) {
    std::memcpy(static_cast<uint8_t*>(base) + index * 4, &value, 4);
}

void* Shifted(void* base, size_t bytes) {
    return static_cast<uint8_t*>(base) + bytes;
}
const void* Shifted(const void* base, size_t bytes) {
    return static_cast<const uint8_t*>(base) + bytes;
}

// Merges the fields [begin, end) of the two records.
void MergeWordRange(const void* a, const void* b, void* mask, size_t begin, size_t end, MaskMergeMode mode) {
    MergeMaskWords(Shifted(a, begin), Shifted(b, begin), Shifted(mask, begin), static_cast<int32_t>((end - begin) / 2),
                   mode);
}
void MergeLongRange(const void* a, const void* b, void* mask, size_t begin, size_t end, MaskMergeMode mode,
                    bool bitwise = false) {
    MergeMaskLongs(Shifted(a, begin), Shifted(b, begin), Shifted(mask, begin), static_cast<int32_t>((end - begin) / 4),
                   mode, bitwise);
}

// A field that holds an address is merged whole: its mask is all ones or all zeros over its width.
void MergeWholeField(const void* a, const void* b, void* mask, size_t offset, size_t size, MaskMergeMode mode) {
    const bool equal = std::memcmp(Shifted(a, offset), Shifted(b, offset), size) == 0;
    if (mode == MaskMergeMode::clearDiffering) {
        const auto* bytes = static_cast<const uint8_t*>(Shifted(static_cast<const void*>(mask), offset));
        const bool anyClear = std::any_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; });
        if (!equal || anyClear) std::memset(Shifted(mask, offset), 0, size);
    } else if (equal) {
        std::memset(Shifted(mask, offset), 0xFF, size);
    }
}

void MergeNames(const FontInfo* a, const FontInfo* b, FontInfo* mask, bool alternate, MaskMergeMode mode) {
    uint8_t* const field = alternate ? mask->alternateName : mask->name;
    const bool equal = FontNamesEqual(a, b, alternate);
    if (mode == MaskMergeMode::clearDiffering && !equal) std::memset(field, 0, fontNameSize);
    if (mode == MaskMergeMode::setEqual && equal) std::memset(field, 0xFF, fontNameSize);
}

// A record type and one of its members' names.
#define KX_WHOLE(Record, field) /* NOLINT(bugprone-macro-parentheses) */ \
    MergeWholeField(a, b, mask, offsetof(Record, field), sizeof(decltype(Record::field)), mode)

void MergeStyleMask(const StyleInfo* a, const StyleInfo* b, StyleInfo* mask, MaskMergeMode mode) {
    MergeWordRange(a, b, mask, offsetof(StyleInfo, fontIndex), offsetof(StyleInfo, alignSpare), mode);
    MergeLongRange(a, b, mask, offsetof(StyleInfo, flags), offsetof(StyleInfo, procs), mode);
    MergeLongRange(a, b, mask, offsetof(StyleInfo, procs), offsetof(StyleInfo, runtimeFlags), mode);
    if constexpr (sizeof(void*) > 4) {
        KX_WHOLE(StyleInfo, fontHandle);  // NOLINT(bugprone-sizeof-expression): the handle's own size
        KX_WHOLE(StyleInfo, spareLong2);
        KX_WHOLE(StyleInfo, spareLong3);
        KX_WHOLE(StyleInfo, embedCallback);
        KX_WHOLE(StyleInfo, embedMatchValue);
        KX_WHOLE(StyleInfo, embedRefCon);
        KX_WHOLE(StyleInfo, embedRef);
        for (size_t slot = 0; slot < sizeof(StyleProcs) / sizeof(void*); ++slot) {
            MergeWholeField(a, b, mask, offsetof(StyleInfo, procs) + slot * sizeof(void*), sizeof(void*), mode);
        }
    }
}

void MergeParMask(const ParInfo* a, const ParInfo* b, ParInfo* mask, MaskMergeMode mode, bool skipTableColumns) {
    MergeWordRange(a, b, mask, offsetof(ParInfo, justification), offsetof(ParInfo, tabCount), mode);
    const bool skip = skipTableColumns && a->tableColumns != 0;
    if (!skip) {
        MergeWordRange(a, b, mask, offsetof(ParInfo, tabCount), offsetof(ParInfo, tabs), mode);
        MergeLongRange(a, b, mask, offsetof(ParInfo, tabs), offsetof(ParInfo, parId), mode);
    }
    MergeLongRange(a, b, mask, offsetof(ParInfo, parId), offsetof(ParInfo, procs), mode);
    MergeLongRange(a, b, mask, offsetof(ParInfo, procs), offsetof(ParInfo, stateFlags), mode);
    if constexpr (sizeof(void*) > 4) {
        KX_WHOLE(ParInfo, procValue1);
        KX_WHOLE(ParInfo, procValue2);
        for (size_t slot = 0; slot < sizeof(ParProcs) / sizeof(void*); ++slot) {
            MergeWholeField(a, b, mask, offsetof(ParInfo, procs) + slot * sizeof(void*), sizeof(void*), mode);
        }
    }
    if (mode != MaskMergeMode::setEqual) return;
    constexpr size_t bitwiseFields[] = {offsetof(ParInfo, border),     offsetof(ParInfo, cellBorder),
                                        offsetof(ParInfo, gridBorder), offsetof(ParInfo, borderSpacing),
                                        offsetof(ParInfo, tableId),    offsetof(ParInfo, minRowHeight),
                                        offsetof(ParInfo, tableWidth)};
    for (const size_t offset : bitwiseFields) MergeLongRange(a, b, mask, offset, offset + 4, mode, true);
    const size_t afterId = offsetof(ParInfo, tableId) + 4;
    MergeLongRange(a, b, mask, afterId, afterId + 6 * 4, mode, true);
}

#undef KX_WHOLE

void MergeFontMask(const FontInfo* a, const FontInfo* b, FontInfo* mask, MaskMergeMode mode) {
    MergeNames(a, b, mask, false, mode);
    MergeNames(a, b, mask, true, mode);
    MergeWordRange(a, b, mask, offsetof(FontInfo, flags), offsetof(FontInfo, platformCode), mode);
    MergeLongRange(a, b, mask, offsetof(FontInfo, platformCode), sizeof(FontInfo), mode);
}

}  // namespace

bool ApplyMaskedWords(void* destination, const void* source, const void* mask, int32_t byteCount) {
    bool changed = false;
    for (size_t i = 0; i < static_cast<size_t>(std::max(byteCount, 0)) / 2; ++i) {
        if (WordAt(mask, i) == 0) continue;
        const uint16_t word = WordAt(source, i);
        if (WordAt(destination, i) != word) {
            SetWordAt(destination, i, word);
            changed = true;
        }
    }
    return changed;
}

void MergeInfoMask(const void* a, const void* b, void* mask, int32_t kind, MaskMergeMode mode, bool skipTableColumns) {
    switch (kind) {
        case Raw(MaskKind::style):
            MergeStyleMask(static_cast<const StyleInfo*>(a), static_cast<const StyleInfo*>(b),
                           static_cast<StyleInfo*>(mask), mode);
            return;
        case Raw(MaskKind::par):
            MergeParMask(static_cast<const ParInfo*>(a), static_cast<const ParInfo*>(b), static_cast<ParInfo*>(mask),
                         mode, skipTableColumns);
            return;
        case Raw(MaskKind::font):
            MergeFontMask(static_cast<const FontInfo*>(a), static_cast<const FontInfo*>(b),
                          static_cast<FontInfo*>(mask), mode);
            return;
        default:
            if (kind < 0) MergeMaskLongs(a, b, mask, -kind / 4, mode, false);
            return;
    }
}

void MergeMaskWords(const void* a, const void* b, void* mask, int32_t wordCount, MaskMergeMode mode) {
    for (size_t i = 0; i < static_cast<size_t>(std::max(wordCount, 0)); ++i) {
        const bool equal = WordAt(a, i) == WordAt(b, i);
        if (mode == MaskMergeMode::clearDiffering && !equal) SetWordAt(mask, i, 0);
        if (mode == MaskMergeMode::setEqual && equal) SetWordAt(mask, i, 0xFFFF);
    }
}

void MergeMaskLongs(const void* a, const void* b, void* mask, int32_t longCount, MaskMergeMode mode, bool bitwise) {
    for (size_t i = 0; i < static_cast<size_t>(std::max(longCount, 0)); ++i) {
        const uint32_t valueA = LongAt(a, i);
        const uint32_t valueB = LongAt(b, i);
        if (mode == MaskMergeMode::clearDiffering) {
            if (valueA != valueB) SetLongAt(mask, i, 0);
        } else if (bitwise) {
            SetLongAt(mask, i, ~(valueA ^ valueB));
        } else if (valueA == valueB) {
            SetLongAt(mask, i, 0xFFFFFFFF);
        }
    }
}

bool MaskedWordsMatch(const void* record, const void* other, const void* select, const void* andMask,
                      int32_t byteCount) {
    for (size_t i = 0; i < static_cast<size_t>(std::max(byteCount, 0)) / 2; ++i) {
        if (select != nullptr && WordAt(select, i) == 0) continue;
        const uint16_t andWord = andMask != nullptr ? WordAt(andMask, i) : 0xFFFF;
        const uint16_t word = WordAt(record, i) & andWord;
        if (other == nullptr) {
            if (word != 0) return true;
        } else if (word != (WordAt(other, i) & andWord)) {
            return false;
        }
    }
    return other != nullptr;
}

}  // namespace kx
