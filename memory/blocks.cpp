/*
 * Hands out relocatable memory blocks behind references that stay put. A MemoryRef is the address
 * of a slot in a locked master table; the slot holds the platform's handle, so storage can move or
 * be replaced while the reference remains good. Storage begins with a header, which carries
 * counts, flags, owner and id links, and the records follow it. Allocation gets storage, makes
 * sure of a slot, fills in the header and links the block to its id; disposal undoes this in
 * reverse. The byte total, the reserve and the block index belong to one MemoryGlobals and are
 * shared by all of these steps.
 */
#include "memory/blocks.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/purge.h"

namespace kx {

namespace {

// The last word of a master table is not a slot: it holds the handle of the next table, or null at
// the end of the chain.
constexpr int32_t chainWord = masterTableWords - 1;
// Sizes and the running total are kept as int32_t, so larger sums are worked out in 64 bits and
// compared with this.
constexpr int32_t largestTotal = std::numeric_limits<int32_t>::max();

// One memory id in use, and the first of its blocks; the rest follow through their headers.
struct IdEntry {
    int32_t id;
    // 0 marks an empty place, which is what zeroed storage gives a new table. The id cannot serve
    // for that, since 0 could be an id like another.
    int32_t used;
    MemoryRef first;
};

// The manager's own bookkeeping, so that its walks grow with what they look for and not with every block.
// It lives in fixed global memory of its own and is not counted in bytesAllocated.
struct BlockIndex {
    MasterSlot** tables;  // every master table of the chain, in order
    int32_t tableCount;
    int32_t tableCapacity;
    int32_t currentTable;     // the number of currentMasterTable
    int32_t lowestOpenTable;  // no table before it has a free slot
    IdEntry* ids;             // open addressing; idCapacity is a power of 2
    int32_t idCapacity;
    // Counts distinct ids, not blocks; it decides when the table grows.
    int32_t idsUsed;
    bool idListsKnown;  // false once the id table could not grow: the id walks then look at every block
};

constexpr int32_t firstTableCapacity = 8;
// Must be a power of 2, because lookups turn a hash into a place by masking with the capacity less
// 1. Doubling keeps it one.
constexpr int32_t firstIdCapacity = 64;

// The array comes back zeroed, or null when there is no memory: failures are answered here and not
// raised, so callers have to check.
template <typename T>
T* NewFixedArray(int32_t count) {
    // T may be a pointer: the array holds pointers.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    return static_cast<T*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(T) * static_cast<size_t>(count)));
}

void FreeFixed(void* storage) {
    if (storage != nullptr) GlobalFree(storage);
}

BlockIndex* IndexOf(const MemoryGlobals* memory) {
    return static_cast<BlockIndex*>(memory->blockIndex);
}

// The header through the block's one lock, without counting a use: for blocks in use or in calls that
// hold the lock for a moment only.
template <typename Read>
auto PeekHeader(MemoryRef block, Read&& read) {
    // The header's address is good only inside `read`, as the storage may move after the unlock.
    // Callers therefore take values out of it and no pointers into it.
    auto* const header = static_cast<MemoryBlockHeader*>(GlobalLock(block->storage));
    // A void result cannot be stored in a variable, hence the separate branch; both unlock after
    // the read.
    if constexpr (std::is_void_v<decltype(read(*header))>) {
        read(*header);
        GlobalUnlock(block->storage);
    } else {
        auto result = read(*header);
        GlobalUnlock(block->storage);
        return result;
    }
}

// --- Lists of blocks by memory id ------------------------------------------------------------------

uint32_t IdHash(int32_t id) {
    // Unsigned arithmetic lets the product wrap and takes negative ids too. As the multiplier is
    // odd, 64 successive ids get 64 different homes in a table of 64: id 1 goes to place 49 and id
    // 2 to place 34.
    return static_cast<uint32_t>(id) * 2654435761u;
}

// Probes from the id's home until it meets the id or an empty place. It ends for an absent id only
// because at least one place is kept empty, which MakeRoomForId sees to.
IdEntry* FindIdEntry(BlockIndex* index, int32_t id) {
    const uint32_t mask = static_cast<uint32_t>(index->idCapacity - 1);
    for (uint32_t at = IdHash(id) & mask;; at = (at + 1) & mask) {
        IdEntry& entry = index->ids[at];
        if (entry.used == 0) return nullptr;
        if (entry.id == id) return &entry;
    }
}

// The id must not be in the table yet and a place must be free, as neither is checked. idsUsed is
// left to the caller, so that moving entries to a larger table does not count them twice.
IdEntry* InsertIdEntry(IdEntry* ids, int32_t capacity, int32_t id, MemoryRef first) {
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    uint32_t at = IdHash(id) & mask;
    while (ids[at].used != 0) at = (at + 1) & mask;
    ids[at] = {id, 1, first};
    return &ids[at];
}

// Keeps the table at most half full. Answers false when it is full and cannot grow.
bool MakeRoomForId(BlockIndex* index) {
    // With 64 places the 32nd id still fits, as 32 * 2 is 64; the 33rd makes the table grow to
    // 128.
    if ((index->idsUsed + 1) * 2 <= index->idCapacity) return true;
    const int32_t capacity = index->idCapacity * 2;
    IdEntry* const ids = capacity > 0 ? NewFixedArray<IdEntry>(capacity) : nullptr;
    // When there is no memory to grow, the old table goes on filling past half, but its last place
    // is refused: with 64 places the 63rd id is taken and the 64th is not. Lookups need that empty
    // place to stop.
    if (ids == nullptr) return index->idsUsed + 1 < index->idCapacity;
    // A new capacity means a new mask and so new homes, which is why entries are inserted again
    // and not copied across. Pointers to entries of the old table are dead after this.
    for (int32_t at = 0; at < index->idCapacity; ++at) {
        const IdEntry& entry = index->ids[at];
        if (entry.used != 0) InsertIdEntry(ids, capacity, entry.id, entry.first);
    }
    FreeFixed(index->ids);
    index->ids = ids;
    index->idCapacity = capacity;
    return true;
}

// Removes an entry, moving later entries of its probe run back so that every lookup still finds them.
void RemoveIdEntry(BlockIndex* index, IdEntry* entry) {
    const uint32_t mask = static_cast<uint32_t>(index->idCapacity - 1);
    uint32_t hole = static_cast<uint32_t>(entry - index->ids);
    index->ids[hole].used = 0;
    --index->idsUsed;
    // Simply emptying the place would cut the probe run, and lookups would stop there before
    // reaching entries behind it. The run ends at the first empty place.
    for (uint32_t at = (hole + 1) & mask; index->ids[at].used != 0; at = (at + 1) & mask) {
        // Example with 64 places, the hole at 62 and an entry at 1: with home 63 it stays, since
        // its lookup starts behind the hole; with home 62 it moves into the hole, and place 1
        // becomes the new hole.
        const uint32_t home = IdHash(index->ids[at].id) & mask;
        // The entry may fill the hole when its home does not lie cyclically in (hole, at].
        const bool homeAfterHole = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (homeAfterHole) continue;
        index->ids[hole] = index->ids[at];
        index->ids[at].used = 0;
        hole = at;
    }
}

void SetPrevious(MemoryRef block, MemoryRef previous) {
    if (block != nullptr) PeekHeader(block, [&](MemoryBlockHeader& header) { header.previousWithId = previous; });
}

// Adds the block to the list of its id; gives up the lists when they cannot grow.
void LinkToId(MemoryGlobals* memory, MemoryRef block, MemoryBlockHeader& header) {
    // The links are cleared even when no lists are kept, so that a header does not carry links
    // from an earlier list. The header must be the locked one of `block`.
    header.nextWithId = nullptr;
    header.previousWithId = nullptr;
    BlockIndex* const index = IndexOf(memory);
    if (index == nullptr || !index->idListsKnown) return;
    IdEntry* entry = FindIdEntry(index, header.memoryId);
    if (entry == nullptr) {
        if (!MakeRoomForId(index)) {
            // Giving up lasts for the manager's life, as the flag is set only at start-up. The
            // allocation itself goes on; only the id lists are lost.
            index->idListsKnown = false;
            return;
        }
        InsertIdEntry(index->ids, index->idCapacity, header.memoryId, block);
        ++index->idsUsed;
        return;
    }
    // New blocks go to the front, which needs no walk however long the list is.
    header.nextWithId = entry->first;
    SetPrevious(entry->first, block);
    entry->first = block;
}

// Looks the entry up by the id in the header, so it has to run before that id is changed. Does
// nothing once the lists are given up.
void UnlinkFromId(MemoryGlobals* memory, MemoryBlockHeader& header) {
    BlockIndex* const index = IndexOf(memory);
    if (index == nullptr || !index->idListsKnown) return;
    const MemoryRef next = header.nextWithId;
    const MemoryRef previous = header.previousWithId;
    // A block without a predecessor is the first of its list, so the id's entry has to change: to
    // the next block, or away altogether when this was the last one with the id.
    if (previous != nullptr) {
        PeekHeader(previous, [&](MemoryBlockHeader& other) { other.nextWithId = next; });
    } else if (IdEntry* const entry = FindIdEntry(index, header.memoryId); entry != nullptr) {
        if (next == nullptr) {
            RemoveIdEntry(index, entry);
        } else {
            entry->first = next;
        }
    }
    SetPrevious(next, previous);
    header.nextWithId = nullptr;
    header.previousWithId = nullptr;
}

// --- Master tables ---------------------------------------------------------------------------------

MasterSlot* LockTable(GlobalMemory table) {
    return static_cast<MasterSlot*>(GlobalLock(table));
}

// Storage of `bytes`, retried once the reserve is given up and the manager has purged `purgeWanted`
// bytes. Answers the failure instead of raising it.
FailureCode AllocateStorage(MemoryGlobals* memory, int32_t bytes, UINT flags, int64_t purgeWanted,
                            GlobalMemory* storage) {
    *storage = nullptr;
    // Refused before asking the platform, since bytesAllocated could not hold the new total. The
    // count itself is raised by the callers, not here.
    if (!TotalHasRoomFor(memory, bytes)) return FailureCode::outOfMemory;
    for (;;) {
        GlobalMemory const handle = GlobalAlloc(flags, static_cast<SIZE_T>(bytes));
        // A handle whose storage came out smaller than asked for is treated like no handle and
        // freed.
        if (handle != nullptr && GlobalSize(handle) >= static_cast<SIZE_T>(bytes)) {
            *storage = handle;
            return FailureCode::none;
        }
        if (handle != nullptr) GlobalFree(handle);
        // Giving up the reserve is what earns another try. Finding no reserve to give up ends the
        // loop with a failure.
        if (!ReleaseReserve(memory)) return FailureCode::outOfMemory;
        const FailureCode purged =
            PurgeMemory(memory, static_cast<int32_t>(std::min<int64_t>(purgeWanted, largestTotal)), nullptr);
        if (purged != FailureCode::none) return purged;
        // The purge went through, so a failure code left on record must not outlive the retry.
        memory->failureCode = FailureCode::none;
    }
}

// Chains a new, empty table behind the last one and makes it current.
FailureCode AddEmptyMasterTable(MemoryGlobals* memory) {
    BlockIndex* const index = IndexOf(memory);
    // The array of table addresses doubles, from 8 to 16 and so on. The old one is freed only
    // after its contents are copied, so a failed allocation leaves the index as it was.
    if (index->tableCount == index->tableCapacity) {
        const int32_t capacity = index->tableCapacity * 2;
        MasterSlot** const tables = NewFixedArray<MasterSlot*>(capacity);
        if (tables == nullptr) return FailureCode::outOfMemory;
        std::copy_n(index->tables, index->tableCount, tables);
        FreeFixed(index->tables);
        index->tables = tables;
        index->tableCapacity = capacity;
    }
    GlobalMemory storage = nullptr;
    const FailureCode failure = AllocateStorage(memory, masterTableBytes, GMEM_MOVEABLE | GMEM_ZEROINIT,
                                                int64_t{memory->purgeMargin} + masterTableBytes, &storage);
    if (failure != FailureCode::none) return failure;
    // This lock is kept until shut-down. The index, and the block references pointing into the
    // table, rely on its address not changing.
    MasterSlot* const table = LockTable(storage);
    // Linked only once the storage exists, and before tableCount goes up, so that `tableCount - 1`
    // still names the old last table.
    index->tables[index->tableCount - 1][chainWord].storage = storage;
    index->tables[index->tableCount] = table;
    index->currentTable = index->tableCount;
    // AddMasterTable comes here after finding the tables from the old mark onwards full, so the
    // new table is the first with room.
    index->lowestOpenTable = index->tableCount;
    ++index->tableCount;
    memory->currentMasterTable = table;
    memory->nextFreeSlot = 0;
    memory->bytesAllocated += masterTableBytes;
    // Getting the storage may have cost the reserve; it is taken again as soon as memory allows.
    RestoreReserve(memory);
    return FailureCode::none;
}

// Finds a free slot, from the first table that may have one; chains a new table when none has.
FailureCode AddMasterTable(MemoryGlobals* memory) {
    BlockIndex* const index = IndexOf(memory);
    for (int32_t number = index->lowestOpenTable; number < index->tableCount; ++number) {
        MasterSlot* const table = index->tables[number];
        // The search covers the slots only and leaves out the chain word, whose null at the end of
        // the chain would otherwise pass for a free slot.
        const MasterSlot* const free = std::find_if(table, table + slotsPerMasterTable,
                                                    [](const MasterSlot& slot) { return slot.storage == nullptr; });
        // The mark moves along with the search, so full tables are not looked through again until
        // FreeSlot lowers it.
        index->lowestOpenTable = number;
        if (free != table + slotsPerMasterTable) {
            memory->currentMasterTable = table;
            memory->nextFreeSlot = static_cast<int32_t>(free - table);
            index->currentTable = number;
            return FailureCode::none;
        }
    }
    return AddEmptyMasterTable(memory);
}

// The slot of a block that is leaving the manager becomes free again.
void FreeSlot(MemoryGlobals* memory, MemoryRef block, int32_t tableNumber) {
    // A null storage is what marks a slot as free. nextFreeSlot is left alone: the slot is found
    // again by the scan in NewMasterRef or by AddMasterTable.
    block->storage = nullptr;
    BlockIndex* const index = IndexOf(memory);
    if (index != nullptr) index->lowestOpenTable = std::min(index->lowestOpenTable, tableNumber);
}

// Takes a block out of its id list and its slot; answers its storage, still holding the header.
GlobalMemory ReleaseSlot(MemoryRef block) {
    // The caller has to free the storage or hand it on; from here on the manager no longer knows
    // it.
    GlobalMemory const storage = block->storage;
    MemoryGlobals* memory = nullptr;
    int32_t tableNumber = 0;
    // Owner and table number are in the header, so they are read before the slot is cleared and
    // the way to the header is gone.
    PeekHeader(block, [&](MemoryBlockHeader& header) {
        memory = header.owner;
        tableNumber = header.masterTable;
        UnlinkFromId(memory, header);
    });
    memory->bytesAllocated -= static_cast<int32_t>(GlobalSize(storage));
    FreeSlot(memory, block, tableNumber);
    return storage;
}

// The purge procedure drops the scratch copy of a block that is purged.
void ForgetPurgedRecords(MemoryRef block) {
    // Has to run before ReleaseSlot, while the reference still leads to a header. Blocks that are
    // not purged are passed by, and a manager without a purge procedure has nothing to call.
    MemoryGlobals* memory = nullptr;
    const bool purged = PeekHeader(block, [&](const MemoryBlockHeader& header) {
        memory = header.owner;
        return Has(header.memoryFlags, MemoryFlags::purged);
    });
    if (purged && memory->purgeProc != nullptr) memory->purgeProc(block, memory, PurgeVerb::forget);
}

void StartManager(MemoryGlobals* memory, int32_t limit) {
    auto* const index = static_cast<BlockIndex*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(BlockIndex)));
    if (index == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return;
    }
    // Recorded before anything else can fail, so that kxMemShutdown finds and frees whatever was
    // obtained when a later step raises.
    memory->blockIndex = index;
    index->tables = NewFixedArray<MasterSlot*>(firstTableCapacity);
    index->ids = NewFixedArray<IdEntry>(firstIdCapacity);
    memory->firstMasterTable = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, masterTableBytes);
    if (index->tables == nullptr || index->ids == nullptr || memory->firstMasterTable == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return;
    }
    index->tableCapacity = firstTableCapacity;
    index->idCapacity = firstIdCapacity;
    index->idListsKnown = true;
    // Start-up does without the reserve when it cannot be had; the total below then leaves it out.
    memory->reserveBlock = GlobalAlloc(GMEM_MOVEABLE, reserveBytes);

    memory->currentMasterTable = LockTable(memory->firstMasterTable);
    index->tables[0] = memory->currentMasterTable;
    index->tableCount = 1;
    memory->nextFreeSlot = 0;
    memory->version = memoryVersion;
    memory->currentMemoryId = 1;
    memory->lastMemoryId = 1;
    memory->purgeMargin = defaultPurgeMargin;
    memory->bytesAllocated = masterTableBytes + (memory->reserveBlock != nullptr ? reserveBytes : 0);
    // A limit of 0 from the caller stands for no limit.
    memory->memoryLimit = limit == 0 ? noMemoryLimit : limit;
}

MemoryRef AllocateBlock(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize, bool clear,
                        int32_t memoryId) {
    // The sum is made in 64 bits, so count and spare records cannot overflow it. A negative count
    // or extend, like a size beyond the int32_t range, ends as -1 and is raised as outOfMemory.
    const int32_t bytes = count < 0 || extendSize < 0 ? -1 : StorageBytes(recordSize, int64_t{count} + extendSize);
    if (bytes < 0) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    GlobalMemory storage = nullptr;
    FailureCode failure = AllocateStorage(memory, bytes, GMEM_MOVEABLE | (clear ? GMEM_ZEROINIT : 0),
                                          int64_t{bytes} + memory->purgeMargin, &storage);
    // A negative nextFreeSlot says that the current table has no slot left. Getting one here,
    // before the header is written, means that NewMasterRef has one ready and a failure has only
    // the storage to undo.
    if (failure == FailureCode::none && memory->nextFreeSlot < 0) failure = AddMasterTable(memory);
    if (failure != FailureCode::none) {
        if (storage != nullptr) GlobalFree(storage);
        RaiseFailure(memory, failure, 0);
        return nullptr;
    }

    auto* const header = static_cast<MemoryBlockHeader*>(GlobalLock(storage));
    *header = MemoryBlockHeader{};
    header->recordSize = recordSize;
    header->extendSize = extendSize;
    header->recordCount = count;
    // Storage is taken for the spare records at once: a count of 10 with an extend of 8 gives a
    // capacity of 18.
    header->capacity = count + extendSize;
    header->memoryFlags = static_cast<MemoryFlags>(PurgePriority::standard);
    header->memoryId = memoryId;
    header->owner = memory;
    GlobalUnlock(storage);
    // Counted as the platform sized it, which is what its disposal takes off again.
    memory->bytesAllocated += static_cast<int32_t>(GlobalSize(storage));
    const MemoryRef block = NewMasterRef(memory, storage);

    // Both steps wait until the block has its header, its slot and its place in the total, because
    // purging works on the manager's finished state.
    RestoreReserve(memory);
    EnforceMemoryLimit(memory, block);
    return block;
}

}  // namespace

// --- Sizes -----------------------------------------------------------------------------------------

int32_t RecordsToBytes(uint16_t recordSize, int32_t count) {
    // Gives the size of the records alone, without the header. The result must fit in int32_t;
    // StorageBytes is the calculation that checks.
    switch (recordSize) {
        case 1: return count;
        case 2: return count << 1;
        case 4: return count << 2;
        case 8: return count << 3;
        case 16: return count << 4;
        default: return count * recordSize;
    }
}

int32_t StorageBytes(uint16_t recordSize, int64_t count) {
    if (count < 0) return -1;
    // Worked out in 64 bits: 300,000,000 records of 8 bytes come to 2,400,000,000, which is more
    // than 2,147,483,647 and answers -1.
    const int64_t bytes = headerBytes + count * recordSize;
    return bytes > largestTotal ? -1 : static_cast<int32_t>(bytes);
}

// `delta` is negative when storage shrinks; the 64-bit sum holds either way.
bool TotalHasRoomFor(const MemoryGlobals* memory, int64_t delta) {
    return int64_t{memory->bytesAllocated} + delta <= largestTotal;
}

// --- Start-up and shut-down ------------------------------------------------------------------------

extern "C" void kxMemStartup(MemoryGlobals* memory, int32_t limit) {
    // Whatever the caller's storage held is wiped first, so that a shutdown after a failed start
    // meets null handles and not stray values.
    std::memset(memory, 0, sizeof(MemoryGlobals));
    memory->signature = memorySignature;
    memory->fatalProc = DefaultFatalProc;
    const FailureCode failure = Try(memory, [&] { StartManager(memory, limit); });
    if (failure != FailureCode::none) {
        // Frees what the failed start had obtained. The shutdown leaves fatalProc in place, so the
        // failure can still be raised on the same globals.
        kxMemShutdown(memory);
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
    }
}

extern "C" void kxMemShutdown(MemoryGlobals* memory) {
    // Goes through the ordinary disposal, which needs the tables and the index, and so comes
    // before they are taken down.
    memory->scratchFreeList = DisposeNonNilMemory(memory->scratchFreeList);
    if (memory->reserveBlock != nullptr) GlobalFree(memory->reserveBlock);
    memory->reserveBlock = nullptr;

    GlobalMemory table = memory->firstMasterTable;
    // Follows the handles of the chain and not the index, so it also works when start-up failed
    // before the index was complete.
    while (table != nullptr) {
        MasterSlot* const slots = LockTable(table);
        for (int32_t slot = 0; slot < slotsPerMasterTable; ++slot) {
            // Blocks still held are freed directly, without purge procedure, id lists or byte
            // counts; references to them are dead afterwards.
            if (slots[slot].storage != nullptr) GlobalFree(slots[slot].storage);
        }
        // Read before the table is freed, since the chain word lies inside it.
        GlobalMemory const next = slots[chainWord].storage;
        GlobalUnlock(table);  // this look
        GlobalUnlock(table);  // the lock held since the table was made
        GlobalFree(table);
        table = next;
    }
    if (BlockIndex* const index = IndexOf(memory); index != nullptr) {
        FreeFixed(index->tables);
        FreeFixed(index->ids);
        FreeFixed(index);
    }
    memory->blockIndex = nullptr;
    memory->firstMasterTable = nullptr;
    memory->currentMasterTable = nullptr;
    memory->nextFreeSlot = -1;
    memory->bytesAllocated = 0;
    memory->signature = 0;
}

// --- Blocks ----------------------------------------------------------------------------------------

extern "C" MemoryRef kxAllocateNewRef(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize,
                                      Bool16 clear) {
    // The block joins the id that is current at the time of the call, which NewMemoryID changes;
    // AllocateMemoryWithID takes the id from its caller instead.
    return AllocateBlock(memory, recordSize, count, extendSize, clear != 0, memory->currentMemoryId);
}

MemoryRef AllocateMemoryWithID(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize,
                               int32_t memoryId) {
    return AllocateBlock(memory, recordSize, count, extendSize, false, memoryId);
}

MemoryRef AllocateClearedMemoryWithID(MemoryGlobals* memory, uint16_t recordSize, int32_t count, int16_t extendSize,
                                      int32_t memoryId) {
    return AllocateBlock(memory, recordSize, count, extendSize, true, memoryId);
}

MemoryRef NewMasterRef(MemoryGlobals* memory, GlobalMemory storage) {
    // When no table can be added the storage is not freed here and stays with the caller.
    if (memory->nextFreeSlot < 0) {
        const FailureCode failure = AddMasterTable(memory);
        if (failure != FailureCode::none) {
            RaiseFailure(memory, failure, 0);
            return nullptr;
        }
    }
    MasterSlot* const table = memory->currentMasterTable;
    const MemoryRef block = &table[memory->nextFreeSlot];
    // The slot must hold the handle before the header is looked at, because PeekHeader locks the
    // storage through the slot.
    block->storage = storage;
    PeekHeader(block, [&](MemoryBlockHeader& header) {
        // The header remembers its slot and the number of its table, so that disposal can reopen
        // the right table without a search.
        header.masterSlot = block;
        header.masterTable = IndexOf(memory)->currentTable;
        LinkToId(memory, block, header);
    });

    // Looks forward in this table only. With slots 5 and 6 taken and 4 just filled, the next one
    // is 7; slots freed further back wait for AddMasterTable.
    int32_t next = memory->nextFreeSlot + 1;
    while (next < slotsPerMasterTable && table[next].storage != nullptr) ++next;
    memory->nextFreeSlot = next < slotsPerMasterTable ? next : -1;
    return block;
}

// Answers the address of the first record, which holds until the matching UnuseMemory. Uses nest,
// each with one platform lock and one count. A purged block is brought back first.
extern "C" void* UseMemory(MemoryRef block) {
    auto* header = static_cast<MemoryBlockHeader*>(GlobalLock(block->storage));
    if (Has(header->memoryFlags, MemoryFlags::purged)) {
        // The lock is dropped before the restore, which needs the storage free to change, and the
        // header is located anew afterwards.
        GlobalUnlock(block->storage);
        RestorePurgedMemory(block);
        header = static_cast<MemoryBlockHeader*>(GlobalLock(block->storage));
        if (Has(header->memoryFlags, MemoryFlags::purged)) {
            // The restore failed with no frame to catch it: there are no records to address.
            GlobalUnlock(block->storage);
            return nullptr;
        }
    }
    // accessCount mirrors the locks held and goes down again in UnuseMemory; useCount is not
    // lowered there.
    ++header->accessCount;
    ++header->useCount;
    return header + 1;
}

// Behaves exactly like UseMemory, including the restore of a purged block and the null answer when
// that fails.
void* UseMemoryUnchecked(MemoryRef block) {
    return UseMemory(block);
}

extern "C" void UnuseMemory(MemoryRef block) {
    // PeekHeader adds and removes a lock of its own, so the unlock after it gives back the one
    // that UseMemory left.
    const bool wasInUse = PeekHeader(block, [](MemoryBlockHeader& header) {
        if (header.accessCount <= 0) return false;
        --header.accessCount;
        return true;
    });
    // A release of a block that is not in use is the caller's error; it must not unbalance the lock.
    if (wasInUse) GlobalUnlock(block->storage);
}

// The answer is null in all cases, so that a caller can clear its variable in the same statement.
// Null comes in as harmless as any other reference that holds nothing.
extern "C" MemoryRef DisposeMemory(MemoryRef block) {
    if (block == nullptr) return nullptr;
    ForgetPurgedRecords(block);
    GlobalFree(ReleaseSlot(block));
    return nullptr;
}

MemoryRef DisposeNonNilMemory(MemoryRef block) {
    return block != nullptr ? DisposeMemory(block) : nullptr;
}

// Gives back a single use, so it suits a block used once; UnuseAllAndDispose is for a block with
// an unknown number of uses.
void UnuseAndDispose(MemoryRef block) {
    UnuseMemory(block);
    DisposeMemory(block);
}

void UnuseAllMemory(MemoryRef block) {
    // The count is read once beforehand, since each UnuseMemory lowers it and a loop testing it
    // directly would stop halfway.
    const int16_t uses = GetMemoryAccess(block);
    for (int16_t use = 0; use < uses; ++use) UnuseMemory(block);
}

void UnuseAllAndDispose(MemoryRef block) {
    UnuseAllMemory(block);
    DisposeMemory(block);
}

void DisposeMemoryInUse(MemoryRef block) {
    UnuseAllAndDispose(block);
}

MemoryRef UnuseAllAndDisposeNonNil(MemoryRef block) {
    if (block != nullptr) UnuseAllAndDispose(block);
    return nullptr;
}

// Takes the storage out of the manager without freeing it. The caller then owns an unlocked handle
// whose contents still begin with the header, and the reference is no longer valid.
GlobalMemory DetachMemoryHandle(MemoryRef block) {
    ForgetPurgedRecords(block);
    UnuseAllMemory(block);
    return ReleaseSlot(block);
}

GlobalMemory MemoryDataToHandle(const void* firstRecord) {
    // The handle belongs to the start of the storage, one header before the records. The pointer
    // must therefore be the first record's, as UseMemory gives it, and not one further in.
    return ::GlobalHandle(static_cast<const MemoryBlockHeader*>(firstRecord) - 1);
}

// --- The header ------------------------------------------------------------------------------------

MemoryBlockHeader* LockHeader(MemoryRef block) {
    return static_cast<MemoryBlockHeader*>(GlobalLock(block->storage));
}

void UnlockHeader(MemoryRef block) {
    GlobalUnlock(block->storage);
}

// Counts records, not bytes, and leaves out the spare capacity; 10 records of 4 bytes answer 10
// here and 40 from GetByteSize.
extern "C" int32_t GetMemorySize(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.recordCount; });
}

uint16_t GetMemoryRecSize(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.recordSize; });
}

int32_t GetByteSize(MemoryRef block) {
    return PeekHeader(
        block, [](const MemoryBlockHeader& header) { return RecordsToBytes(header.recordSize, header.recordCount); });
}

int32_t GetMemoryCapacity(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.capacity; });
}

MemoryGlobals* GetMemoryGlobals(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.owner; });
}

int32_t GetMemoryID(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.memoryId; });
}

void SetMemoryID(MemoryRef block, int32_t memoryId) {
    PeekHeader(block, [&](MemoryBlockHeader& header) {
        if (header.memoryId == memoryId) return;
        // The order matters: unlinking looks up the entry of the old id and linking that of the
        // new one, so the id changes between the two.
        UnlinkFromId(header.owner, header);
        header.memoryId = memoryId;
        LinkToId(header.owner, block, header);
    });
}

int16_t GetMemoryAccess(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.accessCount; });
}

int16_t ReadAccessCount(MemoryRef block) {
    return GetMemoryAccess(block);
}

MemoryFlags GetMemoryFlags(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.memoryFlags; });
}

int16_t GetMemoryExtend(MemoryRef block) {
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.extendSize; });
}

void SetMemoryExtend(MemoryRef block, int16_t extendSize) {
    // A negative value is raised as outOfMemory and the old value kept. A valid one is only noted
    // in the header; the storage is not resized here.
    if (extendSize < 0) {
        RaiseFailure(GetMemoryGlobals(block), FailureCode::outOfMemory, DetailFor(block));
        return;
    }
    PeekHeader(block, [&](MemoryBlockHeader& header) { header.extendSize = extendSize; });
}

void CopyBlockHeader(MemoryRef block, MemoryBlockHeader* destination) {
    PeekHeader(block, [&](const MemoryBlockHeader& header) { *destination = header; });
}

// --- Memory ids ------------------------------------------------------------------------------------

bool IdListsKnown(const MemoryGlobals* memory) {
    const BlockIndex* const index = IndexOf(memory);
    return index != nullptr && index->idListsKnown;
}

MemoryRef FirstBlockWithId(const MemoryGlobals* memory, int32_t memoryId) {
    // Needs an index with its lists still kept, so IdListsKnown has to be asked first.
    const IdEntry* const entry = FindIdEntry(IndexOf(memory), memoryId);
    return entry != nullptr ? entry->first : nullptr;
}

MemoryRef NextBlockWithId(MemoryRef block) {
    // The link is cleared when the block changes its id or is disposed of, so a walk that does
    // either must ask for the next block beforehand.
    return PeekHeader(block, [](const MemoryBlockHeader& header) { return header.nextWithId; });
}

int32_t NewMemoryID(MemoryGlobals* memory) {
    // Counts on from the last id given out and not from the current one, so an id is not given
    // twice when the current one has been set back. The first call after start-up answers 2.
    memory->currentMemoryId = ++memory->lastMemoryId;
    return memory->currentMemoryId;
}

void DisposeAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId) {
    // Outstanding uses are released along with the blocks, so pointers obtained from UseMemory for
    // this id are dead afterwards.
    ForEachBlockWithId(memory, memoryId, [](MemoryRef block) { UnuseAllAndDispose(block); });
}

void ReleaseAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId) {
    DisposeAllMemoryWithID(memory, memoryId);
}

void UnuseMemoryWithID(MemoryGlobals* memory, int32_t memoryId) {
    // Gives back one use per block, where UnuseAllMemoryWithID gives back all of them.
    ForEachBlockWithId(memory, memoryId, [](MemoryRef block) { UnuseMemory(block); });
}

void UnuseAllMemoryWithID(MemoryGlobals* memory, int32_t memoryId) {
    ForEachBlockWithId(memory, memoryId, [](MemoryRef block) { UnuseAllMemory(block); });
}

void ChangeMemoryID(MemoryGlobals* memory, int32_t oldId, int32_t newId) {
    if (oldId == newId) return;
    // SetMemoryID moves each block to the list of the new id, where it joins the blocks already
    // there.
    ForEachBlockWithId(memory, oldId, [&](MemoryRef block) { SetMemoryID(block, newId); });
}

int32_t MemoryTotalWithID(MemoryGlobals* memory, int32_t memoryId, bool inBytes) {
    int32_t total = 0;
    ForEachBlockWithId(memory, memoryId,
                       [&](MemoryRef block) { total += inBytes ? GetByteSize(block) : GetMemorySize(block); });
    return total;
}

// --- The chain and the reserve ---------------------------------------------------------------------

MasterSlot* FirstMasterTable(MemoryGlobals* memory) {
    const BlockIndex* const index = IndexOf(memory);
    return index != nullptr && index->tableCount > 0 ? index->tables[0] : nullptr;
}

MasterSlot* NextMasterTable(MasterSlot* table) {
    GlobalMemory const next = table[chainWord].storage;
    if (next == nullptr) return nullptr;
    // Tables stay locked for the manager's life, so the address outlives this look.
    MasterSlot* const slots = LockTable(next);
    GlobalUnlock(next);
    return slots;
}

// Answers whether memory was really given back, which AllocateStorage takes as its sign that
// another try is worthwhile.
bool ReleaseReserve(MemoryGlobals* memory) {
    if (memory->reserveBlock == nullptr) return false;
    GlobalFree(memory->reserveBlock);
    memory->reserveBlock = nullptr;
    memory->bytesAllocated -= reserveBytes;
    return true;
}

// Failing to get the reserve is no error: it stays null and uncounted, and a later call tries
// again. The total changes by reserveBytes both here and in ReleaseReserve, so the two cancel out.
void RestoreReserve(MemoryGlobals* memory) {
    if (memory->reserveBlock != nullptr || !TotalHasRoomFor(memory, reserveBytes)) return;
    memory->reserveBlock = GlobalAlloc(GMEM_MOVEABLE, reserveBytes);
    if (memory->reserveBlock != nullptr) memory->bytesAllocated += reserveBytes;
}

bool ResizeStorage(MemoryRef block, int32_t bytes) {
    MemoryGlobals* const memory = GetMemoryGlobals(block);
    const SIZE_T oldBytes = GlobalSize(block->storage);
    // Only the difference counts against the total, so shrinking passes this check.
    if (!TotalHasRoomFor(memory, int64_t{bytes} - static_cast<int64_t>(oldBytes))) return false;
    // With no flags the platform neither clears added bytes nor moves locked storage, so a block
    // in use is resized in place or not at all. On failure the old storage is untouched.
    GlobalMemory const storage = GlobalReAlloc(block->storage, static_cast<SIZE_T>(bytes), 0);
    if (storage == nullptr) return false;
    // The handle may be a new one. Storing it in the slot is what keeps the references to the
    // block good.
    block->storage = storage;
    const SIZE_T newBytes = GlobalSize(storage);
    // Corrected by the sizes the platform reports, the same measure that allocation adds and
    // ReleaseSlot takes off. The header's capacity is not changed here and is left to the caller.
    memory->bytesAllocated += static_cast<int32_t>(static_cast<int64_t>(newBytes) - static_cast<int64_t>(oldBytes));
    return newBytes >= static_cast<SIZE_T>(bytes);
}

}  // namespace kx
