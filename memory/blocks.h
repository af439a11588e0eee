// Blocks, the master tables that name them, their headers and memory ids.
//
// A MemoryRef is the address of a slot in a master table. The slot holds the block's storage handle; the
// storage holds a MemoryBlockHeader and then the records. Master tables are locked for the manager's life,
// so a MemoryRef stays valid until its block is disposed of, however the storage moves or shrinks.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

// One word of a master table: the storage handle of a block, or null when the slot is free.
struct MasterSlot {
    GlobalMemory storage;
};

// A master table is 256 handles: 255 slots and, last, the handle of the next table of the chain.
inline constexpr int32_t slotsPerMasterTable = 255;
inline constexpr int32_t masterTableWords = 256;
inline constexpr int32_t masterTableBytes = masterTableWords * static_cast<int32_t>(sizeof(MasterSlot));
inline constexpr int32_t reserveBytes = 1024;
inline constexpr int32_t defaultPurgeMargin = 65536;
inline constexpr int32_t noMemoryLimit = 0x7FFFFFFF;
inline constexpr int32_t headerBytes = static_cast<int32_t>(sizeof(MemoryBlockHeader));

// The memory id that stands for every block in the operations over an id.
inline constexpr int32_t everyMemoryId = 0;

// `count` records of `recordSize` bytes, for a count the block already holds (shifts for the sizes 1, 2, 4,
// 8 and 16).
int32_t RecordsToBytes(uint16_t recordSize, int32_t count);

// Header and `count` records, or -1 when the count is negative or the size does not fit in 31 bits.
int32_t StorageBytes(uint16_t recordSize, int64_t count);

// Allocation under a given memory id, without and with clearing. Raise as kxAllocateNewRef does.
MemoryRef AllocateMemoryWithID(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize,
                               int32_t memoryId);
MemoryRef AllocateClearedMemoryWithID(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize,
                                      int32_t memoryId);

// Enters a handle whose storage already begins with a filled header (all but masterSlot, masterTable and
// the id links, which this writes) into a master table, and answers the block's MemoryRef. The caller
// counts the storage in bytesAllocated. Raises outOfMemory (detail 0) when no table can be had; the handle
// is then in no table and still the caller's.
MemoryRef NewMasterRef(MemoryGlobals* memory, GlobalMemory storage);

// Releasing and disposing. Each answers null where it answers anything, so that a caller can clear its
// field in the same statement. None of them fails.
MemoryRef DisposeNonNilMemory(MemoryRef block);
void UnuseAndDispose(MemoryRef block);     // one UnuseMemory, then DisposeMemory
void UnuseAllMemory(MemoryRef block);      // UnuseMemory until the block is no longer in use
void UnuseAllAndDispose(MemoryRef block);  // UnuseAllMemory, then DisposeMemory
void DisposeMemoryInUse(MemoryRef block);  // the same as UnuseAllAndDispose
MemoryRef UnuseAllAndDisposeNonNil(MemoryRef block);

// Takes the block's storage out of the manager and answers its handle, which the caller then owns: a
// purged block's scratch copy is dropped, the storage is unlocked as often as the block was in use, and
// the MemoryRef is no longer valid. The records still follow the header.
GlobalMemory DetachMemoryHandle(MemoryRef block);

// The storage handle of the block whose records begin at `firstRecord`.
GlobalMemory MemoryDataToHandle(const void* firstRecord);

// Accessors of the header. None of them brings a purged block back or counts as a use.
uint16_t GetMemoryRecSize(MemoryRef block);
int32_t GetByteSize(MemoryRef block);  // recordCount × recordSize
MemoryGlobals* GetMemoryGlobals(MemoryRef block);
int32_t GetMemoryID(MemoryRef block);
void SetMemoryID(MemoryRef block, int32_t memoryId);
int16_t GetMemoryAccess(MemoryRef block);  // uses not yet released
int16_t ReadAccessCount(MemoryRef block);  // the same
MemoryFlags GetMemoryFlags(MemoryRef block);
int16_t GetMemoryExtend(MemoryRef block);
// A negative extend raises outOfMemory and changes nothing.
void SetMemoryExtend(MemoryRef block, int16_t extendSize);
void CopyBlockHeader(MemoryRef block, MemoryBlockHeader* destination);
int32_t GetMemoryCapacity(MemoryRef block);

// UseMemory whatever the block's access count says.
void* UseMemoryUnchecked(MemoryRef block);

// Memory ids. NewMemoryID makes a fresh id current and answers it. The operations over an id take
// everyMemoryId for every block of the manager; their cost grows with the blocks of the id, not with all.
int32_t NewMemoryID(MemoryGlobals* memory);
void DisposeAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId);  // UnuseAllAndDispose on each
void ReleaseAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId);  // the same
void UnuseMemoryWithID(MemoryGlobals* memory, int32_t memoryId);       // one UnuseMemory on each
void UnuseAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId);    // UnuseAllMemory on each
void ChangeMemoryID(MemoryGlobals* memory, int32_t oldId, int32_t newId);
// The records (or with `inBytes` the bytes of the records) of the blocks of the id.
int32_t MemoryTotalWithID(MemoryGlobals* memory, int32_t memoryId, bool inBytes);

// For the manager's own files.

// The header of a live block, locked; release it with UnlockHeader. Neither counts as a use.
MemoryBlockHeader* LockHeader(MemoryRef block);
void UnlockHeader(MemoryRef block);

// Calls `visit(block)` for every block, walking the master tables in order and slots 0 to 254 of each.
// `visit` may dispose of the block it is given, and of no other.
template <typename Visit>
void ForEachBlock(MemoryGlobals* memory, Visit&& visit);

// Calls `visit(block)` for every block of the id (every block for everyMemoryId), in no particular order.
// `visit` may dispose of the block it is given, and of no other.
template <typename Visit>
void ForEachBlockWithId(MemoryGlobals* memory, int32_t memoryId, Visit&& visit);

// The blocks of one id are kept in a list, unless the manager once lacked the memory for its index.
bool IdListsKnown(const MemoryGlobals* memory);
MemoryRef FirstBlockWithId(const MemoryGlobals* memory, int32_t memoryId);
MemoryRef NextBlockWithId(MemoryRef block);

// The first table of the chain, locked, and the next one after `table`, or null.
MasterSlot* FirstMasterTable(MemoryGlobals* memory);
MasterSlot* NextMasterTable(MasterSlot* table);

// Gives up the reserve so that a retry may succeed: answers false when it was already gone.
bool ReleaseReserve(MemoryGlobals* memory);
// Makes the reserve again when it was given up; nothing when that fails.
void RestoreReserve(MemoryGlobals* memory);

// Whether bytesAllocated can grow by `delta` and stay within 31 bits.
bool TotalHasRoomFor(const MemoryGlobals* memory, int64_t delta);

// Re-allocates the block's storage to `bytes` (header included) and updates bytesAllocated by the change of
// its size; the storage may move unless the block is in use. Answers false, the block as it was, when the
// platform refuses or gives less. Purges nothing and raises nothing.
bool ResizeStorage(MemoryRef block, int32_t bytes);

template <typename Visit>
void ForEachBlock(MemoryGlobals* memory, Visit&& visit) {
    for (MasterSlot* table = FirstMasterTable(memory); table != nullptr; table = NextMasterTable(table)) {
        for (int32_t slot = 0; slot < slotsPerMasterTable; ++slot) {
            if (table[slot].storage != nullptr) visit(&table[slot]);
        }
    }
}

template <typename Visit>
void ForEachBlockWithId(MemoryGlobals* memory, int32_t memoryId, Visit&& visit) {
    if (memoryId == everyMemoryId || !IdListsKnown(memory)) {
        ForEachBlock(memory, [&](MemoryRef block) {
            if (memoryId == everyMemoryId || GetMemoryID(block) == memoryId) visit(block);
        });
        return;
    }
    for (MemoryRef block = FirstBlockWithId(memory, memoryId); block != nullptr;) {
        const MemoryRef next = NextBlockWithId(block);
        visit(block);
        block = next;
    }
}

}  // namespace kx
