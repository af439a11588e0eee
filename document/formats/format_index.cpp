#include "document/formats/format_index.h"

#include <algorithm>
#include <cstring>

#include "document/formats/runs.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

// The index block is a run of 32-bit words: this head, then the buckets, then a hash and a chain link for each
// room a record can take. Buckets and links hold a record index plus one, 0 ending the chain.
struct FinderHead {
    MemoryRef table;     // the table indexed; null while the index does not trust itself
    uint32_t tableUses;  // the table's use count when the index was last brought up to date
    int32_t records;     // the table's record count then, all of them indexed
    int32_t buckets;     // a power of two, and the room for records
    int32_t served;      // lookups answered since the last rebuild
    int16_t backoff;     // walks to make instead of the next rebuild that looks wasted
    int16_t walksOwed;   // of those, still to make; retryDue once they are made
    int32_t idleFrom;    // the lowest record that may have lost its last use or is a small-caps style
};
constexpr int16_t retryDue = -1;
constexpr int32_t headWords = static_cast<int32_t>((sizeof(FinderHead) + 3) / 4);
constexpr int32_t fewestBuckets = 16;
// Below this many records a walk of the table costs no more than keeping an index, and none is made.
constexpr int32_t fewestIndexedRecords = 32;
// A table that someone else uses between every two lookups would have its index rebuilt for each, which costs
// more than a walk. After a rebuild that served fewer than two lookups, the next lookups that find the index
// stale walk instead, one the first time and twice as many each time after, up to this; then a rebuild is tried.
constexpr int16_t longestBackoff = 64;

struct FinderView {
    FinderHead* head;
    uint32_t* buckets;
    uint32_t* hashes;
    uint32_t* links;
};

FinderView ViewOf(void* words) {
    auto* const base = static_cast<uint32_t*>(words);
    auto* const head = static_cast<FinderHead*>(words);
    const auto buckets = static_cast<size_t>(head->buckets);
    return {head, base + headWords, base + headWords + buckets, base + headWords + 2 * buckets};
}

int32_t WordsFor(int32_t buckets) {
    return headWords + 3 * buckets;
}

MemoryRef& FinderOf(DocumentRecord* document, FormatTable table) {
    return table == FormatTable::styles ? document->styleFinder : document->parFinder;
}

MemoryRef TableOf(const DocumentRecord* document, FormatTable table) {
    return table == FormatTable::styles ? document->styles : document->pars;
}

int32_t CompareBytesOf(FormatTable table) {
    return table == FormatTable::styles ? styleCompareBytes : parCompareBytes;
}

struct TableState {
    uint32_t uses;
    int32_t records;
    int16_t access;
};

TableState StateOf(MemoryRef table) {
    MemoryBlockHeader header{};
    CopyBlockHeader(table, &header);
    return {header.useCount, header.recordCount, header.accessCount};
}

// Mixes the compared stretch a word at a time; the stretch is compared in whole 16-bit words.
uint32_t HashStretch(const void* record, int32_t compareBytes) {
    const auto* const bytes = static_cast<const uint8_t*>(record);
    const size_t count = static_cast<size_t>(std::max(compareBytes, 0)) / 2 * 2;
    uint64_t hash = 0x9E3779B97F4A7C15ULL;
    auto mix = [&hash](uint64_t word) {
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
        hash ^= hash >> 32;
    };
    size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        mix(word);
    }
    for (; at < count; at += 2) {
        uint16_t word = 0;
        std::memcpy(&word, bytes + at, 2);
        mix(word);
    }
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// Chains every indexed record into its bucket, each chain in ascending record order.
void Rechain(const FinderView& view) {
    const auto buckets = static_cast<size_t>(view.head->buckets);
    std::fill_n(view.buckets, buckets, 0U);
    for (int32_t i = view.head->records - 1; i >= 0; --i) {
        const size_t bucket = view.hashes[i] & (buckets - 1);
        view.links[i] = view.buckets[bucket];
        view.buckets[bucket] = static_cast<uint32_t>(i + 1);
    }
}

// A purged index is dropped rather than brought back: its reading must not be able to fail.
MemoryRef LiveFinder(DocumentRecord* document, FormatTable table) {
    MemoryRef& finder = FinderOf(document, table);
    if (finder != nullptr && Has(GetMemoryFlags(finder), MemoryFlags::purged)) finder = DisposeMemory(finder);
    return finder;
}

// Marks the index as not trusted, leaving its block for the next rebuild.
void Distrust(MemoryRef finder) {
    static_cast<FinderHead*>(UseMemory(finder))->table = nullptr;
    UnuseMemory(finder);
}

// Sizes the index for `buckets` (its hashes kept), or makes it; false when the memory cannot be had, the index
// then gone.
bool SizeFinder(DocumentRecord* document, FormatTable table, int32_t buckets) {
    MemoryRef& finder = FinderOf(document, table);
    MemoryGlobals* const memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        if (finder == nullptr) {
            finder = AllocateClearedMemoryWithID(memory, sizeof(uint32_t), WordsFor(buckets), 0,
                                                 GetMemoryID(document->docRef));
            return;
        }
        SetMemorySize(finder, WordsFor(buckets));
    });
    if (failure != FailureCode::none) {
        finder = DisposeNonNilMemory(finder);
        return false;
    }
    return true;
}

// Twice the buckets, the hashes moved to their new place and rechained.
bool GrowFinder(DocumentRecord* document, FormatTable table) {
    MemoryRef& finder = FinderOf(document, table);
    const int32_t buckets = static_cast<FinderHead*>(UseMemory(finder))->buckets;
    UnuseMemory(finder);
    if (!SizeFinder(document, table, buckets * 2)) return false;
    auto* const words = static_cast<uint32_t*>(UseMemory(finder));
    const int32_t records = reinterpret_cast<FinderHead*>(words)->records;
    std::memmove(words + headWords + 2 * buckets, words + headWords + buckets,
                 static_cast<size_t>(records) * sizeof(uint32_t));
    reinterpret_cast<FinderHead*>(words)->buckets = buckets * 2;
    Rechain(ViewOf(words));
    UnuseMemory(finder);
    return true;
}

// Hashes every record of the table afresh. False when the index cannot be had.
bool Rebuild(DocumentRecord* document, FormatTable table) {
    const MemoryRef records = TableOf(document, table);
    const int32_t count = GetMemorySize(records);
    int32_t buckets = fewestBuckets;
    while (buckets < 2 * count) buckets *= 2;
    if (!SizeFinder(document, table, buckets)) return false;
    const MemoryRef finder = FinderOf(document, table);
    // The table first: bringing it back from the scratch file can fail, and must find nothing else in use.
    const auto* const base = static_cast<const uint8_t*>(UseMemory(records));
    void* const words = UseMemory(finder);
    auto* const head = static_cast<FinderHead*>(words);
    *head = FinderHead{records, 0, count, buckets, 0, head->backoff, 0, 0};
    const FinderView view = ViewOf(words);
    const uint16_t recordSize = GetMemoryRecSize(records);
    const int32_t compareBytes = CompareBytesOf(table);
    for (int32_t i = 0; i < count; ++i) {
        view.hashes[i] = HashStretch(base + static_cast<size_t>(i) * recordSize, compareBytes);
    }
    UnuseMemory(records);
    Rechain(view);
    UnuseMemory(finder);
    FinderKeep(document, table, true);
    return true;
}

// Whether a stale index should be passed over this time, because rebuilding it has lately been wasted. Once the
// walks owed are made, one rebuild is tried again.
bool WalkInstead(DocumentRecord* document, FormatTable table) {
    const MemoryRef finder = FinderOf(document, table);
    if (finder == nullptr) return false;
    auto* const head = static_cast<FinderHead*>(UseMemory(finder));
    bool walk = false;
    if (head->walksOwed == 0 && head->served < 2) {
        head->backoff = static_cast<int16_t>(std::clamp(head->backoff * 2, 1, int32_t{longestBackoff}));
        head->walksOwed = head->backoff;
    } else if (head->walksOwed == 0) {
        head->backoff = 0;
    }
    if (head->walksOwed > 0) {
        walk = true;
        if (--head->walksOwed == 0) head->walksOwed = retryDue;
    }
    UnuseMemory(finder);
    return walk;
}

int32_t WalkTable(MemoryRef records, const void* stored, int32_t firstIndex, int32_t compareBytes) {
    const uint16_t recordSize = GetMemoryRecSize(records);
    const int32_t count = GetMemorySize(records);
    const auto* const base = static_cast<const uint8_t*>(UseMemory(records));
    int32_t found = 0;
    for (int32_t i = std::max(firstIndex, 0); i < count; ++i) {
        if (kxBlockEqual(stored, base + static_cast<size_t>(i) * recordSize, compareBytes)) {
            found = i + 1;
            break;
        }
    }
    UnuseMemory(records);
    return found;
}

}  // namespace

bool FinderFresh(DocumentRecord* document, FormatTable table) {
    const MemoryRef records = TableOf(document, table);
    const MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr || records == nullptr) return false;
    const TableState state = StateOf(records);
    const FinderHead head = *static_cast<FinderHead*>(UseMemory(finder));
    UnuseMemory(finder);
    return head.table == records && head.tableUses == state.uses && head.records == state.records;
}

void FinderKeep(DocumentRecord* document, FormatTable table, bool wasFresh) {
    if (!wasFresh) return;
    const MemoryRef records = TableOf(document, table);
    const MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr) return;
    const TableState state = StateOf(records);
    auto* const head = static_cast<FinderHead*>(UseMemory(finder));
    // A holder that keeps the table in use could still change it without using it again.
    if (state.access == 0 && head->table == records && head->records == state.records) {
        head->tableUses = state.uses;
    } else {
        head->table = nullptr;
    }
    UnuseMemory(finder);
}

void FinderAppend(DocumentRecord* document, FormatTable table, bool wasFresh) {
    if (!wasFresh) return;
    const MemoryRef records = TableOf(document, table);
    MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr) return;
    const int32_t count = GetMemorySize(records);
    FinderHead head = *static_cast<FinderHead*>(UseMemory(finder));
    UnuseMemory(finder);
    if (head.table != records || head.records != count - 1) {
        Distrust(finder);
        return;
    }
    if (head.records >= head.buckets && !GrowFinder(document, table)) return;
    finder = FinderOf(document, table);
    const auto* const base = static_cast<const uint8_t*>(UseMemory(records));
    const FinderView view = ViewOf(UseMemory(finder));
    const int32_t added = count - 1;
    const uint32_t hash =
        HashStretch(base + static_cast<size_t>(added) * GetMemoryRecSize(records), CompareBytesOf(table));
    UnuseMemory(records);
    view.hashes[added] = hash;
    view.links[added] = 0;
    uint32_t* link = &view.buckets[hash & static_cast<uint32_t>(view.head->buckets - 1)];
    while (*link != 0) link = &view.links[*link - 1];
    *link = static_cast<uint32_t>(added + 1);
    view.head->records = count;
    view.head->idleFrom = std::min(view.head->idleFrom, added);
    UnuseMemory(finder);
    FinderKeep(document, table, true);
}

void FinderCompact(DocumentRecord* document, FormatTable table, bool wasFresh, std::span<const uint16_t> map,
                   int32_t survivors, bool (*restated)(const void* record)) {
    if (!wasFresh) return;
    const MemoryRef records = TableOf(document, table);
    const MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr) return;
    const auto* const base = restated != nullptr ? static_cast<const uint8_t*>(UseMemory(records)) : nullptr;
    const FinderView view = ViewOf(UseMemory(finder));
    if (view.head->table != records || static_cast<size_t>(view.head->records) != map.size() ||
        GetMemorySize(records) != survivors) {
        view.head->table = nullptr;
        UnuseMemory(finder);
        if (base != nullptr) UnuseMemory(records);
        return;
    }
    auto keptAt = [&](size_t i) { return (i + 1 < map.size() ? map[i + 1] : survivors) > map[i]; };
    size_t first = 0;
    while (first < map.size() && keptAt(first)) ++first;
    // Records below the first one dropped keep their places and their links; when few lie above it, only those
    // are taken out of their chains and the survivors among them put back at the ends.
    const bool fewMoved = base == nullptr && (map.size() - first) * 4 < static_cast<size_t>(view.head->buckets);
    if (fewMoved) {
        const uint32_t mask = static_cast<uint32_t>(view.head->buckets - 1);
        for (size_t i = first; i < map.size(); ++i) {
            uint32_t* link = &view.buckets[view.hashes[i] & mask];
            while (*link != 0 && *link - 1 < first) link = &view.links[*link - 1];
            *link = 0;
        }
    }
    int32_t write = static_cast<int32_t>(first);
    for (size_t i = first; i < map.size(); ++i) {
        if (keptAt(i)) view.hashes[write++] = view.hashes[i];
    }
    view.head->records = write;
    view.head->idleFrom = std::min(view.head->idleFrom, static_cast<int32_t>(first));
    if (fewMoved) {
        const uint32_t mask = static_cast<uint32_t>(view.head->buckets - 1);
        for (auto i = static_cast<int32_t>(first); i < write; ++i) {
            uint32_t* link = &view.buckets[view.hashes[i] & mask];
            while (*link != 0) link = &view.links[*link - 1];
            *link = static_cast<uint32_t>(i + 1);
            view.links[i] = 0;
        }
    } else {
        if (base != nullptr) {
            const uint16_t recordSize = GetMemoryRecSize(records);
            for (int32_t i = 0; i < write; ++i) {
                const uint8_t* const record = base + static_cast<size_t>(i) * recordSize;
                if (restated(record)) view.hashes[i] = HashStretch(record, CompareBytesOf(table));
            }
        }
        Rechain(view);
    }
    UnuseMemory(finder);
    if (base != nullptr) UnuseMemory(records);
    FinderKeep(document, table, true);
}

int32_t FinderIdleFrom(DocumentRecord* document, FormatTable table) {
    if (!FinderFresh(document, table)) return 0;
    const MemoryRef finder = FinderOf(document, table);
    const int32_t from = static_cast<FinderHead*>(UseMemory(finder))->idleFrom;
    UnuseMemory(finder);
    return std::max(from, 0);
}

void FinderNoteUses(DocumentRecord* document, FormatTable table, int32_t index, int32_t uses) {
    if (uses > 0) return;
    const MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr) return;
    auto* const head = static_cast<FinderHead*>(UseMemory(finder));
    head->idleFrom = std::clamp(index, 0, head->idleFrom);
    UnuseMemory(finder);
}

void FinderSetIdleFrom(DocumentRecord* document, FormatTable table, int32_t index) {
    const MemoryRef finder = LiveFinder(document, table);
    if (finder == nullptr) return;
    static_cast<FinderHead*>(UseMemory(finder))->idleFrom = std::max(index, 0);
    UnuseMemory(finder);
}

uint32_t FormatTableUses(DocumentRecord* document, FormatTable table) {
    const MemoryRef records = TableOf(document, table);
    return records != nullptr ? StateOf(records).uses : 0;
}

void FinderForget(DocumentRecord* document, FormatTable table) {
    const MemoryRef finder = LiveFinder(document, table);
    if (finder != nullptr) Distrust(finder);
}

int32_t FindIndexedFormatRecord(DocumentRecord* document, FormatTable table, const void* stored, int32_t firstIndex) {
    const MemoryRef records = TableOf(document, table);
    const int32_t compareBytes = CompareBytesOf(table);
    if (!FinderFresh(document, table)) {
        // A table someone holds would be distrusted again at once; the walk costs no more than a rebuild.
        const TableState state = StateOf(records);
        if (state.records < fewestIndexedRecords || state.access != 0 || WalkInstead(document, table) ||
            !Rebuild(document, table)) {
            return WalkTable(records, stored, firstIndex, compareBytes);
        }
    }
    const MemoryRef finder = FinderOf(document, table);
    const auto* const base = static_cast<const uint8_t*>(UseMemory(records));
    const FinderView view = ViewOf(UseMemory(finder));
    const uint16_t recordSize = GetMemoryRecSize(records);
    const uint32_t hash = HashStretch(stored, compareBytes);
    int32_t found = 0;
    for (uint32_t link = view.buckets[hash & static_cast<uint32_t>(view.head->buckets - 1)]; link != 0;
         link = view.links[link - 1]) {
        const auto index = static_cast<int32_t>(link - 1);
        if (index < firstIndex || view.hashes[index] != hash) continue;
        if (kxBlockEqual(stored, base + static_cast<size_t>(index) * recordSize, compareBytes)) {
            found = index + 1;
            break;
        }
    }
    UnuseMemory(records);
    ++view.head->served;
    UnuseMemory(finder);
    FinderKeep(document, table, true);
    return found;
}

}  // namespace kx
