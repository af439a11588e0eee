#include "memory/purge.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/files.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int32_t smallestPurged = 256;  // bytes of records; smaller blocks free too little to be worth it
constexpr int32_t purgeLevelStep = 32;
constexpr int32_t highestPurgeLevel = 224;
constexpr int16_t freeListExtend = 64;
constexpr int32_t largestRequest = 0x7FFFFFFF;

// Where a purged block's records lie in the scratch file: the 8 bytes after its header.
struct ScratchSpan {
    int32_t begin;
    int32_t end;

    bool Empty() const { return end <= begin; }
};
constexpr int32_t stubBytes = headerBytes + static_cast<int32_t>(sizeof(ScratchSpan));

// A free span of the scratch file, as the free list holds it.
using SpanValue = int32_t;
constexpr int32_t spanPairBytes = 2 * static_cast<int32_t>(sizeof(SpanValue));

int32_t ClampRequest(int64_t bytes) {
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, largestRequest));
}

uint8_t PriorityOf(MemoryFlags flags) {
    return static_cast<uint8_t>(Raw(flags & MemoryFlags::purgePriority));
}

bool IsPurgeCandidate(const MemoryBlockHeader& header, int32_t level) {
    return int64_t{header.capacity} * header.recordSize >= smallestPurged &&
           !Has(header.memoryFlags, MemoryFlags::purged | MemoryFlags::restoring) && header.accessCount == 0 &&
           PriorityOf(header.memoryFlags) <= level;
}

bool IsPurgeCandidate(MemoryRef block, int32_t level, MemoryRef spare) {
    if (block == spare) return false;
    const bool candidate = IsPurgeCandidate(*LockHeader(block), level);
    UnlockHeader(block);
    return candidate;
}

// Walks the master tables in order from a remembered slot, so that one level of a purge passes every block
// once. Purging a block changes no other block's standing, so this finds what a walk from the first slot
// would find each time.
class CandidateCursor {
public:
    explicit CandidateCursor(MemoryGlobals* memory) : table_(FirstMasterTable(memory)) {}

    MemoryRef Next(int32_t level, MemoryRef spare) {
        for (; table_ != nullptr; table_ = NextMasterTable(table_), slot_ = 0) {
            for (; slot_ < slotsPerMasterTable; ++slot_) {
                MemoryRef const block = &table_[slot_];
                // Past the block it answers: a purge procedure that left it as it was is not asked again.
                if (block->storage != nullptr && IsPurgeCandidate(block, level, spare)) return &table_[slot_++];
            }
        }
        return nullptr;
    }

private:
    MasterSlot* table_;
    int32_t slot_ = 0;
};

ScratchSpan ReadStub(MemoryRef block) {
    ScratchSpan span{0, 0};
    MemoryBlockHeader* const header = LockHeader(block);
    if (GlobalSize(block->storage) >= static_cast<SIZE_T>(stubBytes)) std::memcpy(&span, header + 1, sizeof span);
    UnlockHeader(block);
    return span;
}

void WriteStub(MemoryRef block, ScratchSpan span) {
    std::memcpy(LockHeader(block) + 1, &span, sizeof span);
    UnlockHeader(block);
}

FileHandle ScratchFileOf(const MemoryGlobals* memory) {
    return static_cast<FileHandle>(static_cast<uint16_t>(memory->purgeRefCon & 0xFFFF));
}

void SeekScratchFile(MemoryGlobals* memory, FileHandle file, int32_t position) {
    if (_llseek(file, position, FILE_BEGIN) != position) RaiseFailure(memory, FailureCode::ioFailed, 0);
}

// Gives the free list room for one more pair without moving any other block: its growth must not start a
// purge, which would change the list while it is being changed.
void ReserveSpanPair(MemoryRef freeList) {
    const int32_t count = GetMemorySize(freeList);
    if (GetMemoryCapacity(freeList) >= count + spanPairBytes) return;
    const int32_t capacity = count + spanPairBytes + std::max<int32_t>(GetMemoryExtend(freeList), spanPairBytes);
    if (!ResizeStorage(freeList, StorageBytes(1, capacity))) {
        RaiseFailure(GetMemoryGlobals(freeList), FailureCode::outOfMemory, DetailFor(freeList));
        return;
    }
    LockHeader(freeList)->capacity = capacity;
    UnlockHeader(freeList);
}

void MakeFreeList(MemoryGlobals* memory) {
    const MemoryRef list = kxAllocateNewRef(memory, 1, spanPairBytes, freeListExtend, 0);
    const SpanValue whole[2] = {0, scratchFileEnd};
    std::memcpy(UseMemory(list), whole, sizeof whole);
    UnuseMemory(list);
    SetMemoryPurge(list, PurgePriority::never, false);
    memory->scratchFreeList = list;
}

// Writes the block's records to the scratch file and leaves only the stub in storage.
void PurgeToScratch(MemoryGlobals* memory, FileHandle file, MemoryRef block) {
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    if (Has(header.memoryFlags, MemoryFlags::purged) || header.accessCount > 0) return;
    // The free list says where every purged block lies, so it could never be read back through itself. Its
    // priority keeps it from a purge by level; a purge of its memory id must leave it too.
    if (block == memory->scratchFreeList) return;
    if (GlobalSize(block->storage) < static_cast<SIZE_T>(stubBytes) && !ResizeStorage(block, stubBytes)) {
        RaiseFailure(memory, FailureCode::outOfMemory, DetailFor(block));
    }
    const int32_t bytes = RecordsToBytes(header.recordSize, header.recordCount);
    ScratchSpan span{0, 0};
    if (!Has(header.memoryFlags, MemoryFlags::discardWhenPurged) && bytes > 0) {
        const MemoryRef freeList = memory->scratchFreeList;
        const int32_t begin = AllocScratchSpan(memory, freeList, bytes);
        if (begin < 0) RaiseFailure(memory, FailureCode::ioFailed, DetailFor(block));
        span = {begin, begin + bytes};
        MemoryBlockHeader* const locked = LockHeader(block);
        const FailureCode failure = Try(memory, [&] {
            SeekScratchFile(memory, file, begin);
            const FailureCode written = WriteFileBytes(file, bytes, locked + 1);
            if (written != FailureCode::none) RaiseFailure(memory, written, DetailFor(block));
        });
        UnlockHeader(block);
        if (failure != FailureCode::none) {
            FreeScratchSpan(memory, freeList, span.begin, span.end);
            RaiseFailure(memory, failure, DetailFor(block));
        }
    }
    MemoryBlockHeader* const locked = LockHeader(block);
    locked->capacity = locked->recordCount;
    Assign(locked->memoryFlags, MemoryFlags::purged, true);
    UnlockHeader(block);
    WriteStub(block, span);
    ShrinkToPurgedStub(block);
}

// Gives a purged block storage for its records again and reads them back. On any failure the block is left
// purged, its stub as it was.
void RestoreFromScratch(MemoryGlobals* memory, FileHandle file, MemoryRef block) {
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    if (!Has(header.memoryFlags, MemoryFlags::purged)) return;
    const bool saved = !Has(header.memoryFlags, MemoryFlags::discardWhenPurged);
    const ScratchSpan span = saved ? ReadStub(block) : ScratchSpan{0, 0};
    const int32_t bytes = RecordsToBytes(header.recordSize, header.recordCount);
    if (!span.Empty()) ReserveSpanPair(memory->scratchFreeList);

    // The storage keeps room for the stub until the records are safely back.
    if (!ResizeStorage(block, headerBytes + std::max<int32_t>(bytes, sizeof(ScratchSpan)))) {
        ShrinkToPurgedStub(block);
        RaiseFailure(memory, FailureCode::outOfMemory, DetailFor(block));
    }
    const int32_t length = std::min(span.end - span.begin, bytes);
    if (length > 0) {
        MemoryBlockHeader* const locked = LockHeader(block);
        const FailureCode failure = Try(memory, [&] {
            SeekScratchFile(memory, file, span.begin);
            const FailureCode read = ReadFileBytes(file, length, locked + 1);
            if (read != FailureCode::none) RaiseFailure(memory, read, DetailFor(block));
        });
        UnlockHeader(block);
        if (failure != FailureCode::none) {
            WriteStub(block, span);
            ShrinkToPurgedStub(block);
            RaiseFailure(memory, failure, DetailFor(block));
        }
    }
    if (!span.Empty()) FreeScratchSpan(memory, memory->scratchFreeList, span.begin, span.end);
    if (bytes < static_cast<int32_t>(sizeof(ScratchSpan))) ResizeStorage(block, headerBytes + bytes);
    MemoryBlockHeader* const locked = LockHeader(block);
    locked->capacity = locked->recordCount;
    Clear(locked->memoryFlags, MemoryFlags::purged);
    UnlockHeader(block);
}

void ForgetScratchRecords(MemoryGlobals* memory, MemoryRef block) {
    const MemoryFlags flags = GetMemoryFlags(block);
    if (!Has(flags, MemoryFlags::purged) || Has(flags, MemoryFlags::discardWhenPurged)) return;
    const ScratchSpan span = ReadStub(block);
    if (span.Empty()) return;
    FreeScratchSpan(memory, memory->scratchFreeList, span.begin, span.end);
    WriteStub(block, ScratchSpan{0, 0});
}

void AdjustRestoreCount(MemoryRef block, int32_t step) {
    MemoryBlockHeader* const header = LockHeader(block);
    header->memoryFlags = static_cast<MemoryFlags>(Raw(header->memoryFlags) + step);
    UnlockHeader(block);
}

}  // namespace

void SetMemoryPurge(MemoryRef block, uint16_t priority, bool discard) {
    MemoryBlockHeader* const header = LockHeader(block);
    if (priority != keepPurgePriority) {
        header->memoryFlags =
            (header->memoryFlags & ~MemoryFlags::purgePriority) | static_cast<MemoryFlags>(priority & 0xFF);
    }
    Assign(header->memoryFlags, MemoryFlags::discardWhenPurged, discard);
    UnlockHeader(block);
}

void SetMemoryPurgeProc(MemoryGlobals* memory, PurgeProc proc, HostValue refCon) {
    memory->purgeProc = proc != nullptr ? proc : DefaultPurgeProc;
    memory->purgeRefCon = refCon;
    memory->purgeProc(nullptr, memory, PurgeVerb::installed);
}

FailureCode PurgeMemory(MemoryGlobals* memory, int32_t bytesWanted, MemoryRef spare) {
    // What the free-memory procedure frees it gives back through DisposeMemory, which already takes it off
    // bytesAllocated; its answer only tells how far the request is met.
    int64_t freed = 0;
    if (memory->freeMemoryProc != nullptr) {
        freed = memory->freeMemoryProc(memory, spare, bytesWanted);
        if (freed >= bytesWanted) return FailureCode::none;
    }
    if (memory->purgeProc == nullptr) return freed == 0 ? FailureCode::none : FailureCode::purgedTooLittle;

    for (int32_t level = 0; level <= highestPurgeLevel; level += purgeLevelStep) {
        CandidateCursor cursor(memory);
        while (const MemoryRef block = cursor.Next(level, spare)) {
            const int32_t before = memory->bytesAllocated;
            const FailureCode failure = memory->purgeProc(block, memory, PurgeVerb::purge);
            if (failure != FailureCode::none) return failure;
            freed += before - memory->bytesAllocated;
            if (freed >= bytesWanted) return FailureCode::none;
        }
    }
    return freed < bytesWanted ? FailureCode::purgedTooLittle : FailureCode::none;
}

MemoryRef FindPurgeCandidate(MemoryGlobals* memory, int32_t level, MemoryRef spare) {
    return CandidateCursor(memory).Next(level, spare);
}

void EnforceMemoryLimit(MemoryGlobals* memory, MemoryRef spare) {
    if (memory->bytesAllocated <= memory->memoryLimit) return;
    const int64_t wanted = int64_t{memory->bytesAllocated} - memory->memoryLimit + memory->purgeMargin;
    PurgeMemory(memory, ClampRequest(wanted), spare);
}

void RestorePurgedMemory(MemoryRef block) {
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    if (!Has(header.memoryFlags, MemoryFlags::purged)) return;
    MemoryGlobals* const memory = header.owner;
    const int64_t bytes = int64_t{header.recordCount} * header.recordSize;

    AdjustRestoreCount(block, restoreStep);
    FailureCode failure = FailureCode::none;
    for (;;) {
        failure = memory->purgeProc != nullptr ? memory->purgeProc(block, memory, PurgeVerb::restore)
                                               : FailureCode::noScratchFile;
        if (failure != FailureCode::outOfMemory) break;
        // Only a shortage of storage is worth a second attempt.
        if (!ReleaseReserve(memory)) break;
        failure = PurgeMemory(memory, ClampRequest(bytes + memory->purgeMargin), block);
        if (failure != FailureCode::none) break;
        memory->failureCode = FailureCode::none;
    }
    if (failure != FailureCode::none) {
        AdjustRestoreCount(block, -restoreStep);
        RaiseFailure(memory, failure, DetailFor(block));
        return;
    }
    RestoreReserve(memory);
    EnforceMemoryLimit(memory, block);
    AdjustRestoreCount(block, -restoreStep);
}

FailureCode PurgeMemoryWithID(MemoryGlobals* memory, int32_t memoryId) {
    FailureCode failure = FailureCode::none;
    if (memory->purgeProc == nullptr) return failure;
    ForEachBlockWithId(memory, memoryId, [&](MemoryRef block) {
        if (failure != FailureCode::none) return;
        MemoryBlockHeader header{};
        CopyBlockHeader(block, &header);
        // Any priority will do here; the rest of the test is a candidate's.
        header.memoryFlags &= ~MemoryFlags::purgePriority;
        if (IsPurgeCandidate(header, 0)) failure = memory->purgeProc(block, memory, PurgeVerb::purge);
    });
    return failure;
}

FailureCode DefaultPurgeProc(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb) {
    const FileHandle file = ScratchFileOf(memory);
    if (verb == PurgeVerb::installed) {
        if (file == 0 || memory->scratchFreeList != nullptr) return FailureCode::none;
        return Try(memory, [&] { MakeFreeList(memory); });
    }
    // Without its list (while the list itself is being made, say) the file cannot be used either.
    if (file == 0 || memory->scratchFreeList == nullptr) return FailureCode::noScratchFile;
    return Try(memory, [&] {
        switch (verb) {
            case PurgeVerb::purge: PurgeToScratch(memory, file, block); break;
            case PurgeVerb::restore: RestoreFromScratch(memory, file, block); break;
            case PurgeVerb::forget: ForgetScratchRecords(memory, block); break;
            case PurgeVerb::installed: break;
        }
    });
}

FailureCode NullMemoryProc(MemoryRef, MemoryGlobals*, PurgeVerb) {
    return FailureCode::none;
}

int32_t AllocScratchSpan(MemoryGlobals* memory, MemoryRef freeList, int32_t count) {
    const std::span spans =
        UseRecords<SpanValue>(freeList).first(static_cast<size_t>(GetMemorySize(freeList)) / sizeof(SpanValue));
    int32_t begin = -1;
    for (size_t pair = 0; pair + 1 < spans.size(); pair += 2) {
        if (int64_t{spans[pair + 1]} - spans[pair] >= count) {
            begin = spans[pair];
            spans[pair] += count;
            break;
        }
    }
    UnuseMemory(freeList);
    if (begin >= 0) CompactScratchSpans(memory, freeList);
    return begin;
}

void FreeScratchSpan(MemoryGlobals* memory, MemoryRef freeList, int32_t begin, int32_t end) {
    ReserveSpanPair(freeList);
    if (GetMemoryCapacity(freeList) < GetMemorySize(freeList) + spanPairBytes) return;
    const int32_t values = GetMemorySize(freeList) / static_cast<int32_t>(sizeof(SpanValue));
    const std::span spans = UseRecords<SpanValue>(freeList).first(static_cast<size_t>(values));
    int32_t pair = 0;
    while (pair + 1 < values && spans[pair] < begin) pair += 2;
    UnuseMemory(freeList);
    const SpanValue freed[2] = {begin, end};
    std::memcpy(InsertMemory(freeList, pair * static_cast<int32_t>(sizeof(SpanValue)), spanPairBytes), freed,
                sizeof freed);
    UnuseMemory(freeList);
    CompactScratchSpans(memory, freeList);
}

void CompactScratchSpans(MemoryGlobals*, MemoryRef freeList) {
    // Dropping the first pair of equal neighbours until none is left ends in the same list as this one pass,
    // which drops each value that equals the last one kept.
    const int32_t values = GetMemorySize(freeList) / static_cast<int32_t>(sizeof(SpanValue));
    const std::span spans = UseRecords<SpanValue>(freeList).first(static_cast<size_t>(values));
    size_t kept = 0;
    for (const SpanValue value : spans) {
        if (kept > 0 && spans[kept - 1] == value) {
            --kept;
        } else {
            spans[kept++] = value;
        }
    }
    UnuseMemory(freeList);
    SetMemorySize(freeList, static_cast<int32_t>(kept * sizeof(SpanValue)));
}

bool FindMergeableSpan(MemoryRef freeList, int32_t* byteIndex) {
    const int32_t values = GetMemorySize(freeList) / static_cast<int32_t>(sizeof(SpanValue));
    const std::span spans = UseRecords<SpanValue>(freeList).first(static_cast<size_t>(values));
    const auto equal = std::ranges::adjacent_find(spans);
    const bool found = equal != spans.end();
    if (found) *byteIndex = static_cast<int32_t>((equal - spans.begin()) * static_cast<int32_t>(sizeof(SpanValue)));
    UnuseMemory(freeList);
    return found;
}

void ShrinkToPurgedStub(MemoryRef block) {
    // Should the platform refuse even this, the block keeps its larger storage, which is as good.
    ResizeStorage(block, stubBytes);
}

}  // namespace kx
