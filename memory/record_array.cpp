/*
 * Keeps a list of fixed-size records in a memory block by turning list indexes into checked block
 * operations. An index given by the caller passes through Resolve, and for lookups, overwrites and
 * removals through ExistingRecord, so a refused one gives notFound before any record is touched.
 * Insertions get their slot from InsertMemory or AppendMemory and finish in StoreInserted, which
 * copies the record and gives up a use. The list must be idle on entry to an insertion, because
 * those two add a use only to an idle block.
 */
#include "memory/record_array.h"

#include <cstring>

#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// With three records lastRecord becomes 2; with none it becomes -1, which the range checks of the
// callers refuse.
int32_t Resolve(MemoryRef list, int32_t index) {
    return index == lastRecord ? GetMemorySize(list) - 1 : index;
}

// The resolved index when a record is there, else notFound.
int32_t ExistingRecord(MemoryRef list, int32_t index) {
    const int32_t resolved = Resolve(list, index);
    return resolved >= 0 && resolved < GetMemorySize(list) ? resolved : notFound;
}

// Copies the record in at `destination`, and gives up the use the insertion left.
int32_t StoreInserted(MemoryRef list, void* destination, const void* record, int32_t index) {
    if (destination == nullptr) return notFound;
    std::memcpy(destination, record, GetMemoryRecSize(list));
    UnuseMemory(list);
    return index;
}

}  // namespace

int32_t PushFrontRecord(MemoryRef list, const void* record) {
    return StoreInserted(list, InsertMemory(list, 0, 1), record, 0);
}

int32_t AppendRecord(MemoryRef list, const void* record) {
    // Read before the append: the old count is the index the new record gets.
    const int32_t index = GetMemorySize(list);
    return StoreInserted(list, AppendMemory(list, 1, false), record, index);
}

int32_t InsertRecordAt(MemoryRef list, int32_t index, const void* record) {
    const int32_t resolved = Resolve(list, index);
    // The count itself is let through, unlike in ExistingRecord, so with three records index 3
    // appends and index 4 is refused.
    if (resolved < 0 || resolved > GetMemorySize(list)) return notFound;
    return StoreInserted(list, InsertMemory(list, resolved, 1), record, resolved);
}

int32_t PutRecord(MemoryRef list, int32_t index, const void* record) {
    const int32_t resolved = ExistingRecord(list, index);
    if (resolved == notFound || record == nullptr) return resolved;
    void* const destination = UseMemoryRecord(list, resolved, 0, true);
    if (destination == nullptr) return notFound;
    std::memcpy(destination, record, GetMemoryRecSize(list));
    UnuseMemory(list);
    return resolved;
}

int32_t GetRecord(MemoryRef list, int32_t index, void* record) {
    const int32_t resolved = ExistingRecord(list, index);
    if (resolved != notFound && record != nullptr) GetMemoryRecord(list, resolved, record);
    return resolved;
}

int32_t FindRecord(MemoryRef list, void* record, RecordMatchProc match, const void* reference) {
    const int32_t count = GetMemorySize(list);
    for (int32_t index = 0; index < count; ++index) {
        const void* const candidate = UseMemoryRecord(list, index, 0, true);
        if (candidate == nullptr) return notFound;
        const bool matches = match(candidate, reference) != 0;
        // The copy has to be made while the candidate is in use, since its address need not hold
        // after UnuseMemory.
        if (matches && record != nullptr) std::memcpy(record, candidate, GetMemoryRecSize(list));
        UnuseMemory(list);
        if (matches) return index;
    }
    return notFound;
}

int32_t RemoveRecordWithProc(MemoryRef list, int32_t index, RecordDisposeProc dispose) {
    const int32_t resolved = ExistingRecord(list, index);
    if (resolved == notFound) return notFound;
    if (dispose != nullptr) {
        void* const doomed = UseMemoryRecord(list, resolved, 0, true);
        if (doomed == nullptr) return notFound;
        dispose(doomed);
        UnuseMemory(list);
    }
    DeleteMemory(list, resolved, 1);
    return resolved;
}

int32_t RemoveRecord(MemoryRef list, int32_t index, void* record) {
    const int32_t resolved = ExistingRecord(list, index);
    if (resolved == notFound) return notFound;
    if (record != nullptr) GetMemoryRecord(list, resolved, record);
    DeleteMemory(list, resolved, 1);
    return resolved;
}

int32_t PopFrontRecord(MemoryRef list, void* record) {
    return RemoveRecord(list, 0, record);
}

int16_t EqualLongs(const void* record, const void* reference) {
    // Comparing bytes puts no alignment demand on either address.
    return std::memcmp(record, reference, sizeof(int32_t)) == 0 ? 1 : 0;
}

int16_t EqualShorts(const void* record, const void* reference) {
    return std::memcmp(record, reference, sizeof(int16_t)) == 0 ? 1 : 0;
}

}  // namespace kx
