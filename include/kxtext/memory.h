// The memory manager. Everything the engine keeps lives in blocks: movable arrays of fixed-size
// records, named by a MemoryRef and addressable only while they are in use.
#pragma once

#include <span>
#include <type_traits>

#include "kxtext/base.h"
#include "kxtext/flags.h"

namespace kx {

struct MemoryGlobals;
struct TryFrame;

// What a failure frame catches, and what readers and writers answer. Other values pass through unchanged.
enum class FailureCode : uint16_t {
    none = 0,
    outOfMemory = 256,  // also a size or index that no block can hold
    purgedTooLittle = 257,
    noScratchFile = 258,
    unhandled = 522,  // handed to the fatal procedure when a failure meets no frame
    tooManyRecords = 523,
    documentTooOld = 528,  // for the RTF filters
    noKeyHandler = 768,
    badFormat = 776,
    endOfRead = 1023,  // ends a read of the engine's own file early, without an error
    engineSettingsDiffer = 1027,
    hostWrittenRecord = 1028,
    cancelled = 0xFF80,
    ioFailed = 65535,
};

enum class PurgeVerb : int16_t {
    installed = 0,  // prepare; there is no block
    purge = 1,      // take the block's records out of storage
    restore = 2,    // bring them back
    forget = 3,     // the purged block is being disposed of or reset
};

using FatalProc = void (*)(FailureCode code, intptr_t detail);
using FailureHandler = void (*)(MemoryGlobals* memory);
// Answers none, or the failure that stopped it; it never raises.
using PurgeProc = FailureCode (*)(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb);
// Frees what can be had again later, leaving `spare` alone, and answers the bytes it freed.
using FreeMemoryProc = int32_t (*)(MemoryGlobals* memory, MemoryRef spare, int32_t bytesWanted);

// Allocated by the host and filled by kxMemStartup. It must stay at its address until kxMemShutdown.
struct MemoryGlobals {
    uint16_t signature;  // memorySignature once started
    uint16_t version;
    GlobalMemory firstMasterTable;
    GlobalMemory reserveBlock;  // given up to make room when storage runs out; null meanwhile
    MasterSlot* currentMasterTable;
    int32_t nextFreeSlot;    // in currentMasterTable; -1 when none is known
    int32_t bytesAllocated;  // blocks with their headers, master tables and the reserve
    int32_t memoryLimit;     // beyond it the manager purges; 0x7FFFFFFF for none
    int32_t purgeMargin;     // asked of a purge beyond what is needed
    FatalProc fatalProc;
    PurgeProc purgeProc;
    FreeMemoryProc freeMemoryProc;
    HostValue purgeRefCon;  // the default purge procedure takes its low 16 bits as the scratch file
    MemoryRef scratchFreeList;
    MemoryRef fileDocuments;  // the DocumentRefs whose text stays in a file
    int32_t lastMemoryId;
    int32_t currentMemoryId;  // stamped into every new block
    intptr_t failureDetail;   // of the last raise: often the MemoryRef concerned
    TryFrame* tryFrames;      // innermost first
    intptr_t failureDetail2;
    FailureHandler failureHandler;  // called in place of fatalProc when a failure meets no frame
    FailureCode failureCode;
    uint16_t spareWord;
    void* blockIndex;  // the manager's own lists of tables and of blocks by memory id; not in bytesAllocated
};

inline constexpr uint16_t memorySignature = 0x7777;
inline constexpr uint16_t memoryVersion = 143;

// The flags word of a block. The low byte is the purge priority: lower is purged first, 255 never.
enum class MemoryFlags : uint16_t {
    none = 0,
    purgePriority = 0x00FF,  // the field, not a bit
    restoring = 0x0F00,      // count of restores under way, in steps of restoreStep
    discardWhenPurged = 0x2000,
    purged = 0x8000,  // the records are not in storage; the header is
};
template <>
inline constexpr bool isFlagSet<MemoryFlags> = true;
inline constexpr uint16_t restoreStep = 0x0100;

// In front of every block's records. It stays in storage while the block is purged. Its size is a
// multiple of 8 on both widths, so that the records after it stay aligned.
struct MemoryBlockHeader {
    MemoryRef masterSlot;  // the block's own slot
    MemoryGlobals* owner;
    MemoryRef nextWithId;      // the other blocks of the same memory id, in no particular order
    MemoryRef previousWithId;  // null for the first
    uint16_t recordSize;       // bytes per record
    int16_t extendSize;        // spare records added whenever the block grows past its capacity
    int32_t recordCount;
    int32_t capacity;     // records the storage holds; at least recordCount unless purged
    int16_t accessCount;  // uses not yet released
    MemoryFlags memoryFlags;
    int32_t memoryId;
    uint32_t useCount;    // uses since creation, never decremented
    int32_t masterTable;  // which table of the chain holds masterSlot, counted from 0
    int32_t spare;
};
static_assert(sizeof(MemoryBlockHeader) % 8 == 0);
static_assert(std::has_unique_object_representations_v<MemoryBlockHeader>);

extern "C" {

// Fills `memory`; the first call a host makes. Beyond `limit` bytes (0: no limit) the manager tries to
// purge. When even this fails, the fatal procedure is called and the record is left shut down.
void kxMemStartup(MemoryGlobals* memory, int32_t limit);

// Frees every block that is left, in use or not. The last call a host makes.
void kxMemShutdown(MemoryGlobals* memory);

// A new block of `count` records, with room for `extendSize` more now and after every growth. The
// records are undefined unless `clear`. The block carries the current memory id; the caller owns it.
// Raises outOfMemory, also for a negative count or extend and for a size beyond 31 bits.
MemoryRef kxAllocateNewRef(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize, Bool16 clear);

// The address of the block's first record, good until the matching UnuseMemory. Uses nest. A purged
// block is brought back first; only that can raise (outOfMemory, or the purge procedure's code), and
// should no frame catch the failure, the answer is null and the block is not in use.
void* UseMemory(MemoryRef block);
// Releases one use. Releasing a block that is not in use is the caller's error.
void UnuseMemory(MemoryRef block);

// Frees the block, in use or not. Answers null, so that a caller can clear its field with it.
MemoryRef DisposeMemory(MemoryRef block);

// The number of records in the block; for a block of 1-byte records, its size in bytes. Works on a purged
// block without bringing it back.
int32_t GetMemorySize(MemoryRef block);

// Turns a movable global memory handle into a block of as many whole records as it holds; the block then
// owns the storage. Raises outOfMemory, also for a record size of 0, and leaves the handle intact.
MemoryRef HandleToMemory(MemoryGlobals* memory, GlobalMemory handle, uint16_t recordSize);

// Copies `count` bytes; the areas may overlap. A negative count copies the bytes that end just before
// the two addresses.
void kxBlockMove(const void* source, void* destination, int32_t count);

}  // extern "C"

// The record count of a block the caller holds in use, given the address UseMemory answered for it: read from
// the header in front of the records, which stays in place while the block is in use. 0 for a null address.
inline int32_t HeldRecordCount(const void* firstRecord) {
    return firstRecord == nullptr ? 0 : (static_cast<const MemoryBlockHeader*>(firstRecord) - 1)->recordCount;
}

// UseMemory for a block of `T` records. The caller releases it with UnuseMemory.
template <typename T>
std::span<T> UseRecords(MemoryRef block) {
    T* const first = static_cast<T*>(UseMemory(block));
    return {first, static_cast<size_t>(HeldRecordCount(first))};
}

// UseMemory for a block that holds one `T`. The caller releases it with UnuseMemory.
template <typename T>
T* UseRecord(MemoryRef block) {
    return static_cast<T*>(UseMemory(block));
}

// Holds the block while `work` runs on its records, and answers what `work` answers.
template <typename T, typename Work>
auto WithRecords(MemoryRef block, Work&& work) {
    const std::span<T> records = UseRecords<T>(block);
    if constexpr (std::is_void_v<decltype(work(records))>) {
        work(records);
        UnuseMemory(block);
    } else {
        auto result = work(records);
        UnuseMemory(block);
        return result;
    }
}

// The same for a block that holds one `T`; `work` gets its address.
template <typename T, typename Work>
auto WithRecord(MemoryRef block, Work&& work) {
    return WithRecords<T>(block, [&](std::span<T> records) { return work(records.data()); });
}

}  // namespace kx
