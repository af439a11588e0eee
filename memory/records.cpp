/*
 * Resizes, edits, copies and compares memory blocks, each a header followed by fixed-size records
 * in storage that may move. Insertions and appends go through ResizeAndUse to SetMemorySize and
 * GrowStorage, which may give up the reserve and purge other blocks; deletions close the gap in
 * place and keep the capacity. An idle block may be purged when storage is sought, so code that
 * needs its records restores it or takes it into use first. A use taken must be balanced by
 * UnuseMemory, on failure paths too.
 */
#include "memory/records.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/purge.h"

namespace kx {

namespace {

constexpr int32_t largestBlockBytes = 0x7FFFFFFF;
constexpr int32_t notAnIndex = -1;

// What the record operations read of a header before they act.
struct BlockShape {
    MemoryGlobals* owner;
    uint16_t recordSize;
    int16_t extendSize;
    int32_t recordCount;
    int32_t capacity;
    int16_t accessCount;
    bool purged;
};

// The result is a snapshot that does not follow later changes. InsertMemory relies on this, using
// the old recordCount as the end of the records to move, while DeleteMemory takes the shape after
// the restore so that `purged` is current.
BlockShape ShapeOf(MemoryRef block) {
    const MemoryBlockHeader* const header = LockHeader(block);
    const BlockShape shape{header->owner,
                           header->recordSize,
                           header->extendSize,
                           header->recordCount,
                           header->capacity,
                           header->accessCount,
                           Has(header->memoryFlags, MemoryFlags::purged)};
    UnlockHeader(block);
    return shape;
}

// Refuses a request the block cannot hold. With no frame to catch the raise, the caller gives up.
void RefuseRequest(MemoryRef block) {
    RaiseFailure(GetMemoryGlobals(block), FailureCode::outOfMemory, DetailFor(block));
}

// The byte size of `count` records, or -1 when it does not fit.
int32_t CheckedBytes(uint16_t recordSize, int64_t count) {
    const int32_t bytes = StorageBytes(recordSize, count);
    return bytes < 0 ? -1 : bytes - headerBytes;
}

char* RecordsOf(MemoryBlockHeader* header) {
    return reinterpret_cast<char*>(header + 1);
}

// Grows the storage to `capacity` records, giving up the reserve and purging once when the platform
// refuses. Answers the failure instead of raising it.
FailureCode GrowStorage(MemoryRef block, const BlockShape& shape, int64_t capacity) {
    const int32_t bytes = StorageBytes(shape.recordSize, capacity);
    if (bytes < 0) return FailureCode::outOfMemory;
    MemoryGlobals* const memory = shape.owner;
    // Both sizes include the header, which cancels out. The sum below is made in 64 bits and
    // capped, because adding purgeMargin could pass the int32_t range that PurgeMemory takes.
    const int64_t growth = int64_t{bytes} - StorageBytes(shape.recordSize, shape.capacity);
    const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(growth + memory->purgeMargin, largestBlockBytes));
    // A refused attempt is repeated only after ReleaseReserve has answered true and the purge,
    // which spares this block, has answered none. Otherwise the loop ends with a failure and
    // failureCode stays set.
    while (!ResizeStorage(block, bytes)) {
        memory->failureCode = FailureCode::outOfMemory;
        if (!ReleaseReserve(memory)) return FailureCode::outOfMemory;
        const FailureCode purged = PurgeMemory(memory, wanted, block);
        if (purged != FailureCode::none) return purged;
        memory->failureCode = FailureCode::none;
    }
    LockHeader(block)->capacity = static_cast<int32_t>(capacity);
    UnlockHeader(block);
    RestoreReserve(memory);
    EnforceMemoryLimit(memory, block);
    return FailureCode::none;
}

// SetMemorySize for a block its caller may hold in use: one use is given up around the growth, so that the
// storage may move, and taken back afterwards, also when the growth fails. Answers whether the count is
// now `count`; the block is left in use once more than before when it was not in use.
bool ResizeAndUse(MemoryRef block, int32_t count, bool inUse) {
    if (!inUse) {
        SetMemorySize(block, count);
        // With no frame to catch it, a raise in SetMemorySize comes back here, so the count shows
        // whether the resize took place.
        if (GetMemorySize(block) != count) return false;
        return UseMemory(block) != nullptr;
    }
    MemoryGlobals* const memory = GetMemoryGlobals(block);
    UnuseMemory(block);
    // The failure is caught because the use given up above must be taken back before the caller
    // hears of it; the caller's own UnuseMemory would otherwise have no use to release.
    const FailureCode failure = Try(memory, [&] { SetMemorySize(block, count); });
    UseMemory(block);
    if (failure != FailureCode::none) {
        RaiseFailure(memory, failure, DetailFor(block));
        return false;
    }
    return GetMemorySize(block) == count;
}

// Uses `block`, which a restore may fail to bring back; `partial`, made by the caller, is disposed of then.
void* UseOrDispose(MemoryRef block, MemoryRef partial) {
    // Only a purged block needs a restore, so the plain path runs without a Try. Past it, a null
    // answer without a failure code also disposes of `partial`.
    if (!Has(GetMemoryFlags(block), MemoryFlags::purged)) return UseMemory(block);
    MemoryGlobals* const memory = GetMemoryGlobals(block);
    void* records = nullptr;
    const FailureCode failure = Try(memory, [&] { records = UseMemory(block); });
    if (failure == FailureCode::none && records != nullptr) return records;
    DisposeMemory(partial);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, DetailFor(block));
    return nullptr;
}

// Drops the scratch copy of a purged block through its owner's purge procedure.
void ForgetScratchCopy(MemoryRef block, MemoryGlobals* memory) {
    if (memory->purgeProc != nullptr) memory->purgeProc(block, memory, PurgeVerb::forget);
}

}  // namespace

// Shrinking lowers only recordCount, so the block can grow back within its capacity without new
// storage. Growing past the capacity adds extendSize records of slack: with capacity 10,
// extendSize 5 and a new count of 11, room is made for 16. Added records are not cleared.
void SetMemorySize(MemoryRef block, int32_t count) {
    const BlockShape shape = ShapeOf(block);
    MemoryGlobals* const memory = shape.owner;
    memory->failureCode = FailureCode::none;
    if (count == shape.recordCount) return;
    if (count < 0 || CheckedBytes(shape.recordSize, count) < 0) {
        RefuseRequest(block);
        return;
    }
    if (shape.purged) {
        // The storage is only the stub; a restore gives it room for the new count.
        MemoryBlockHeader* const header = LockHeader(block);
        header->capacity = count;
        header->recordCount = count;
        UnlockHeader(block);
        return;
    }
    if (count > shape.capacity) {
        const FailureCode failure = GrowStorage(block, shape, int64_t{count} + shape.extendSize);
        if (failure != FailureCode::none) {
            RaiseFailure(memory, failure, DetailFor(block));
            return;
        }
    }
    LockHeader(block)->recordCount = count;
    UnlockHeader(block);
}

void* InsertMemory(MemoryRef block, int32_t index, int32_t count) {
    const BlockShape shape = ShapeOf(block);
    if (index == shape.recordCount) return AppendMemory(block, count, false);
    // The sum is made in 64 bits, since 0x7FFFFFFF records plus 1 would overflow an int32_t.
    if (index < 0 || index > shape.recordCount || count < 0 || int64_t{shape.recordCount} + count > largestBlockBytes) {
        RefuseRequest(block);
        return nullptr;
    }
    if (!ResizeAndUse(block, shape.recordCount + count, shape.accessCount > 0)) return nullptr;
    const int32_t from = headerBytes + RecordsToBytes(shape.recordSize, index);
    // shape.recordCount is still the old count. With five records, inserting two at index 1 moves
    // records 1 to 4 up to 3 to 6; the opened slots keep their earlier bytes until the caller
    // writes them.
    OpenMemoryGap(block, from, RecordsToBytes(shape.recordSize, count),
                  headerBytes + RecordsToBytes(shape.recordSize, shape.recordCount));
    return UseMemoryRecord(block, index, 0, false);
}

void* AppendMemory(MemoryRef block, int32_t count, bool clear) {
    const BlockShape shape = ShapeOf(block);
    if (count < 0 || int64_t{shape.recordCount} + count > largestBlockBytes) {
        RefuseRequest(block);
        return nullptr;
    }
    if (!ResizeAndUse(block, shape.recordCount + count, shape.accessCount > 0)) return nullptr;
    // The old count is the index of the first new record. When `count` is 0 it equals the current
    // count, which UseMemoryRecord accepts, and the address just past the records comes back.
    void* const first = UseMemoryRecord(block, shape.recordCount, 0, false);
    if (clear) std::memset(first, 0, static_cast<size_t>(RecordsToBytes(shape.recordSize, count)));
    return first;
}

void DeleteMemory(MemoryRef block, int32_t index, int32_t count) {
    if (count == 0) return;
    // An idle block may be down to its stub, so its records must be back before any are moved. If
    // the restore fails and its raise returns, `purged` is still set and the request is refused
    // below.
    RestorePurgedMemory(block);
    const BlockShape shape = ShapeOf(block);
    if (shape.purged || index < 0 || count < 0 || int64_t{index} + count > shape.recordCount) {
        RefuseRequest(block);
        return;
    }
    // Deleting two of five records at index 1 moves records 3 and 4 down to 1 and 2 and leaves a
    // count of 3. The storage keeps its size until CompactMemory cuts it.
    CloseMemoryGap(block, headerBytes + RecordsToBytes(shape.recordSize, index),
                   RecordsToBytes(shape.recordSize, count),
                   headerBytes + RecordsToBytes(shape.recordSize, shape.recordCount));
    LockHeader(block)->recordCount = shape.recordCount - count;
    UnlockHeader(block);
}

MemoryRef CompactMemory(MemoryRef block) {
    const BlockShape shape = ShapeOf(block);
    if (shape.purged || shape.capacity <= shape.recordCount) return block;
    if (!ResizeStorage(block, StorageBytes(shape.recordSize, shape.recordCount))) {
        shape.owner->failureCode = FailureCode::outOfMemory;
        RefuseRequest(block);
        return block;
    }
    LockHeader(block)->capacity = shape.recordCount;
    UnlockHeader(block);
    return block;
}

void ResetMemory(MemoryRef block, uint16_t recordSize, int16_t extendSize) {
    const BlockShape shape = ShapeOf(block);
    const int32_t bytes = extendSize < 0 ? -1 : StorageBytes(recordSize, extendSize);
    if (bytes < 0) {
        RefuseRequest(block);
        return;
    }
    // A purged block's stub holds where its records lie in the scratch file: it must stay readable until the
    // purge procedure has forgotten them, so the storage only grows before that.
    constexpr int32_t stubBytes = headerBytes + 2 * static_cast<int32_t>(sizeof(int32_t));
    // With 1-byte records and an extendSize of 4, four bytes after the header would do, but a
    // purged block keeps eight until its span is forgotten and is cut afterwards. Resizing before
    // forgetting also means that a refusal here leaves the scratch copy in place.
    if (!ResizeStorage(block, shape.purged ? std::max(bytes, stubBytes) : bytes)) {
        shape.owner->failureCode = FailureCode::outOfMemory;
        RefuseRequest(block);
        return;
    }
    if (shape.purged) {
        ForgetScratchCopy(block, shape.owner);
        if (bytes < stubBytes) ResizeStorage(block, bytes);
    }
    MemoryBlockHeader* const header = LockHeader(block);
    header->recordSize = recordSize;
    header->recordCount = 0;
    header->capacity = extendSize;
    header->extendSize = extendSize;
    Clear(header->memoryFlags, MemoryFlags::purged);
    UnlockHeader(block);
}

MemoryRef DuplicateMemory(MemoryRef source) {
    const BlockShape shape = ShapeOf(source);
    const MemoryRef copy = kxAllocateNewRef(shape.owner, shape.recordSize, shape.recordCount, shape.extendSize, 0);
    if (copy == nullptr) return nullptr;
    // Making the copy may have purged the source.
    const void* const from = UseOrDispose(source, copy);
    if (from == nullptr) return nullptr;
    // The source is in use by now, so if the copy itself has to be restored, the purging this may
    // cause cannot take the source away.
    std::memcpy(UseMemory(copy), from, static_cast<size_t>(RecordsToBytes(shape.recordSize, shape.recordCount)));
    UnuseMemory(copy);
    UnuseMemory(source);
    return copy;
}

MemoryRef DuplicateNonNilMemory(MemoryRef source) {
    return source != nullptr ? DuplicateMemory(source) : nullptr;
}

MemoryRef DuplicateMemoryWithID(MemoryRef source, int32_t memoryId) {
    const MemoryRef copy = DuplicateMemory(source);
    if (copy != nullptr) SetMemoryID(copy, memoryId != 0 ? memoryId : GetMemoryID(source));
    return copy;
}

void CopyMemoryBlock(MemoryRef source, MemoryRef destination) {
    if (source == destination) return;
    RestorePurgedMemory(destination);
    if (Has(GetMemoryFlags(destination), MemoryFlags::purged)) return;
    // The source stays in use up to the memcpy, because growing the destination may purge idle
    // blocks.
    const void* const from = UseMemory(source);
    if (from == nullptr) return;
    const BlockShape shape = ShapeOf(source);

    // The destination's storage is counted again in records of the new size before it grows to the count.
    MemoryBlockHeader* const header = LockHeader(destination);
    // Room for ten 4-byte records, 40 bytes, becomes a capacity of 2 for 16-byte records. Rounding
    // down keeps the capacity from claiming more than is stored, and a record size of 0 skips the
    // division.
    const int64_t storedBytes = int64_t{header->capacity} * header->recordSize;
    header->recordSize = shape.recordSize;
    header->capacity = shape.recordSize == 0 ? header->capacity : static_cast<int32_t>(storedBytes / shape.recordSize);
    // SetMemorySize returns early when the count is unchanged, so without this a copy of five
    // larger records over five smaller ones would skip the growth. A failed growth therefore
    // leaves the destination empty, with the new record size.
    header->recordCount = 0;
    UnlockHeader(destination);

    MemoryGlobals* const memory = GetMemoryGlobals(destination);
    const FailureCode failure = Try(memory, [&] { SetMemorySize(destination, shape.recordCount); });
    if (failure != FailureCode::none || GetMemorySize(destination) != shape.recordCount) {
        UnuseMemory(source);
        if (failure != FailureCode::none) RaiseFailure(memory, failure, DetailFor(destination));
        return;
    }
    std::memcpy(UseMemory(destination), from, static_cast<size_t>(RecordsToBytes(shape.recordSize, shape.recordCount)));
    UnuseMemory(destination);
    UnuseMemory(source);
}

MemoryRef NewMemoryFromBytes(MemoryGlobals* memory, const void* bytes, uint16_t recordSize, int32_t count) {
    const MemoryRef block = kxAllocateNewRef(memory, recordSize, count, 0, 0);
    if (block == nullptr) return nullptr;
    const size_t size = static_cast<size_t>(RecordsToBytes(recordSize, count));
    if (size > 0) std::memcpy(UseMemory(block), bytes, size);
    if (size > 0) UnuseMemory(block);
    return block;
}

bool EqualMemory(MemoryRef a, MemoryRef b) {
    const int32_t size = GetByteSize(a);
    if (size != GetByteSize(b)) return false;
    if (a == b) return true;
    const void* const first = UseMemory(a);
    if (first == nullptr) return false;
    const void* second = nullptr;
    MemoryGlobals* const memory = GetMemoryGlobals(b);
    // Restoring `b` can raise, and the use of `a` must be given up before that failure goes on to
    // the caller.
    const FailureCode failure = Try(memory, [&] { second = UseMemory(b); });
    if (failure != FailureCode::none || second == nullptr) {
        UnuseMemory(a);
        if (failure != FailureCode::none) RaiseFailure(memory, failure, DetailFor(b));
        return false;
    }
    const bool equal = kxBlockEqual(first, second, size);
    UnuseMemory(b);
    UnuseMemory(a);
    return equal;
}

// With `useFirst` a successful call adds a use that the caller must give up; without it none is
// added and the block must already be in use. An index equal to the count is accepted and gives
// the address just past the last record. The unnamed parameter is ignored.
void* UseMemoryRecord(MemoryRef block, int32_t index, int32_t, bool useFirst) {
    const BlockShape shape = ShapeOf(block);
    if (index < 0 || index > shape.recordCount) {
        RefuseRequest(block);
        return nullptr;
    }
    char* records = nullptr;
    if (useFirst) {
        records = static_cast<char*>(UseMemory(block));
        if (records == nullptr) return nullptr;
    } else {
        // The caller holds the block in use, so its address outlives this look.
        records = RecordsOf(LockHeader(block));
        UnlockHeader(block);
    }
    return records + RecordsToBytes(shape.recordSize, index);
}

void GetMemoryRecord(MemoryRef block, int32_t index, void* buffer) {
    RestorePurgedMemory(block);
    const BlockShape shape = ShapeOf(block);
    if (shape.purged || index < 0 || index >= shape.recordCount) {
        RefuseRequest(block);
        return;
    }
    MemoryBlockHeader* const header = LockHeader(block);
    std::memcpy(buffer, RecordsOf(header) + RecordsToBytes(shape.recordSize, index), shape.recordSize);
    UnlockHeader(block);
}

extern "C" void kxBlockMove(const void* source, void* destination, int32_t count) {
    if (count > 0) {
        std::memmove(destination, source, static_cast<size_t>(count));
        return;
    }
    if (count == 0) return;
    // The bytes that end just before the two addresses, copied from the top down.
    const auto* from = static_cast<const unsigned char*>(source);
    auto* to = static_cast<unsigned char*>(destination);
    // Widened first, because negating the lowest int32_t would overflow. With a count of -10 and
    // two even addresses, two 4-byte words are copied and then two single bytes.
    int64_t left = -int64_t{count};
    const bool bothEven = ((reinterpret_cast<uintptr_t>(from) | reinterpret_cast<uintptr_t>(to)) & 1) == 0;
    if (bothEven) {
        for (; left >= 4; left -= 4) {
            from -= 4;
            to -= 4;
            uint32_t word;
            std::memcpy(&word, from, sizeof word);
            std::memcpy(to, &word, sizeof word);
        }
    }
    // Working downwards suits overlapping ranges whose destination lies above the source: each
    // byte is read before it is overwritten.
    for (; left > 0; --left) *--to = *--from;
}

bool kxBlockEqual(const void* a, const void* b, int32_t count) {
    if (count < 2) return true;
    return std::memcmp(a, b, static_cast<size_t>(count / 2) * 2) == 0;
}

void OpenMemoryGap(MemoryRef block, int32_t from, int32_t gap, int32_t end) {
    if (end == from) return;
    MemoryBlockHeader* const header = LockHeader(block);
    const int64_t storage = static_cast<int64_t>(GlobalSize(block->storage));
    // `from` and `end` are offsets from the start of the storage, header included, so the storage
    // must have been enlarged by `gap` bytes before this call.
    if (from < headerBytes || gap < 0 || end < from || int64_t{end} + gap > storage) {
        UnlockHeader(block);
        RefuseRequest(block);
        return;
    }
    char* const base = reinterpret_cast<char*>(header);
    std::memmove(base + from + gap, base + from, static_cast<size_t>(end - from));
    UnlockHeader(block);
}

void CloseMemoryGap(MemoryRef block, int32_t at, int32_t gap, int32_t end) {
    // When the tail is deleted nothing lies behind the gap. Past this test the length handed to
    // kxBlockMove is positive, so its backward form is not reached.
    if (int64_t{at} + gap >= end) return;
    MemoryBlockHeader* const header = LockHeader(block);
    const int64_t storage = static_cast<int64_t>(GlobalSize(block->storage));
    if (at < headerBytes || gap < 0 || end > storage) {
        UnlockHeader(block);
        RefuseRequest(block);
        return;
    }
    char* const base = reinterpret_cast<char*>(header);
    kxBlockMove(base + at + gap, base + at, end - at - gap);
    UnlockHeader(block);
}

int32_t PushMemoryRecord(MemoryRef block) {
    const int32_t index = GetMemorySize(block);
    if (AppendMemory(block, 1, true) == nullptr) return notAnIndex;
    // The block has to be idle on entry: AppendMemory adds a use only then, and this line gives
    // one up in either case.
    UnuseMemory(block);
    return index;
}

void* PushAndUseMemory(MemoryRef block) {
    if (PushMemoryRecord(block) == notAnIndex) return nullptr;
    // The address is that of record 0, not of the record just added, and the block stays in use
    // for the caller to release.
    return UseMemory(block);
}

int32_t PopMemoryRecord(MemoryRef block) {
    const int32_t count = GetMemorySize(block);
    // The last record has nothing behind it, so this deletion moves no bytes and only lowers the
    // count.
    if (count > 0) DeleteMemory(block, count - 1, 1);
    return GetMemorySize(block);
}

int32_t PopFirstMemoryRecord(MemoryRef block) {
    if (GetMemorySize(block) > 0) DeleteMemory(block, 0, 1);
    return GetMemorySize(block);
}

void UnuseAndPopMemory(MemoryRef block) {
    UnuseMemory(block);
    PopMemoryRecord(block);
}

void UnuseAndPopFirstMemory(MemoryRef block) {
    UnuseMemory(block);
    PopFirstMemoryRecord(block);
}

void UnuseAndClearMemory(MemoryRef block) {
    UnuseMemory(block);
    // Unless the block is purged, only the count drops, so its storage stays ready for refilling.
    SetMemorySize(block, 0);
}

int32_t PushRecordCount(MemoryRef block) {
    const BlockShape shape = ShapeOf(block);
    if (shape.recordSize != 1 || shape.recordCount >= 255) return shape.recordCount;
    // Three 1-byte records become four, the first holding 3: the count was read before the
    // insertion and leaves the new record out.
    auto* const first = static_cast<uint8_t*>(InsertMemory(block, 0, 1));
    if (first == nullptr) return shape.recordCount;
    *first = static_cast<uint8_t>(shape.recordCount);
    // InsertMemory leaves a block that was idle in use once.
    if (shape.accessCount == 0) UnuseMemory(block);
    return shape.recordCount;
}

void* UseMemoryChecked(MemoryRef block) {
    if (PushRecordCount(block) > 255) {
        RaiseFailure(GetMemoryGlobals(block), FailureCode::tooManyRecords, 0);
        return nullptr;
    }
    return UseMemory(block);
}

}  // namespace kx
