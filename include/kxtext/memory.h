// The memory manager. Everything the engine keeps lives in blocks: movable arrays of fixed-size
// records, named by a MemoryRef and addressable only while they are in use.
#pragma once

#include <span>
#include <type_traits>

#include "kxtext/base.h"

namespace kx {

struct MemoryGlobals;
struct TryFrame;

// What a failure frame catches, and what readers and writers answer. Other values pass through unchanged.
enum class FailureCode : uint16_t {
    none = 0,
    outOfMemory = 256,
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
using PurgeProc = FailureCode (*)(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb);
// Frees what can be had again later, leaving `spare` alone, and answers the bytes it freed.
using FreeMemoryProc = int32_t (*)(MemoryGlobals* memory, MemoryRef spare, int32_t bytesWanted);

// Allocated by the host and filled by kxMemStartup. It must stay at its address until kxMemShutdown.
struct MemoryGlobals {
    uint16_t signature;
    uint16_t version;
    GlobalHandle firstMasterTable;
    GlobalHandle reserveBlock;  // given up to make room when storage runs out; null meanwhile
    MasterSlot* currentMasterTable;
    int32_t nextFreeSlot;    // in currentMasterTable; -1 when none is known
    int32_t bytesAllocated;  // blocks with their headers, master tables and the reserve
    int32_t memoryLimit;
    int32_t purgeMargin;  // asked of a purge beyond what is needed
    FatalProc fatalProc;
    PurgeProc purgeProc;
    FreeMemoryProc freeMemoryProc;
    HostValue purgeRefCon;
    MemoryRef scratchFreeList;
    MemoryRef fileDocuments;  // the DocumentRefs whose text stays in a file
    int32_t lastMemoryId;
    int32_t currentMemoryId;  // stamped into every new block
    intptr_t failureDetail;
    TryFrame* tryFrames;  // innermost first
    intptr_t failureDetail2;
    FailureHandler failureHandler;  // called in place of fatalProc when a failure meets no frame
    FailureCode failureCode;
};

extern "C" {

// Fills `memory`; the first call a host makes. Beyond `limit` bytes (0: no limit) the manager tries to
// purge. When even this fails, the fatal procedure is called and the record is left shut down.
void kxMemStartup(MemoryGlobals* memory, int32_t limit);

// Frees every block that is left, in use or not. The last call a host makes.
void kxMemShutdown(MemoryGlobals* memory);

// A new block of `count` records, with room for `extendSize` more now and after every growth. The
// records are undefined unless `clear`. The caller owns it. Raises outOfMemory.
MemoryRef kxAllocateNewRef(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize, Bool16 clear);

// The address of the block's first record, good until the matching UnuseMemory. Uses nest. Raises only
// when the block was purged and cannot be brought back.
void* UseMemory(MemoryRef block);
void UnuseMemory(MemoryRef block);

// Frees the block, in use or not. Answers null, so that a caller can clear its field with it.
MemoryRef DisposeMemory(MemoryRef block);

// The number of records in the block.
int32_t GetMemorySize(MemoryRef block);

// Turns a movable global memory handle into a block of as many whole records as it holds; the block then
// owns the storage. Raises outOfMemory, also for a record size of 0, and leaves the handle intact.
MemoryRef HandleToMemory(MemoryGlobals* memory, GlobalHandle handle, uint16_t recordSize);

// Copies `count` bytes; the areas may overlap. A negative count copies the bytes that end just before
// the two addresses.
void kxBlockMove(const void* source, void* destination, int32_t count);

}  // extern "C"

// UseMemory for a block of `T` records. The caller releases it with UnuseMemory.
template <typename T>
std::span<T> UseRecords(MemoryRef block) {
    T* const first = static_cast<T*>(UseMemory(block));
    return {first, static_cast<size_t>(GetMemorySize(block))};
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
