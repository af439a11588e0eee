// Blocks, master tables, header accessors and memory ids.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

using Blocks = EngineFixture;

// Start-up already allocates a master table and the reserve block, and both count towards
// bytesAllocated. The total depends on the pointer size, so the fixed figure is checked just for
// 4-byte pointers.
TEST_F(Blocks, StartUpFillsTheRecord) {
    EXPECT_EQ(memory.signature, 0x7777);
    EXPECT_EQ(memory.version, 143);
    EXPECT_EQ(memory.memoryLimit, 0x7FFFFFFF);
    EXPECT_EQ(memory.purgeMargin, 65536);
    EXPECT_EQ(memory.currentMemoryId, 1);
    EXPECT_EQ(memory.lastMemoryId, 1);
    EXPECT_EQ(memory.nextFreeSlot, 0);
    EXPECT_NE(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.tryFrames, nullptr);
    EXPECT_EQ(memory.bytesAllocated, masterTableBytes + reserveBytes);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(memory.bytesAllocated, 2048);
    }

    // A second, separate set of globals, given a limit of its own and shut down here because the
    // fixture does not know of it.
    MemoryGlobals limited{};
    kxMemStartup(&limited, 50000);
    EXPECT_EQ(limited.memoryLimit, 50000);
    kxMemShutdown(&limited);
    EXPECT_EQ(limited.firstMasterTable, nullptr);
}

// Room is made for the records and the extend together: (10 + 4) * 8 = 112 bytes after the header.
// The byte size counts the 10 records in use, so it is 80.
TEST_F(Blocks, AllocationCountsHeaderAndRoomForTheExtend) {
    const int32_t before = memory.bytesAllocated;
    const MemoryRef block = kxAllocateNewRef(&memory, 8, 10, 4, 1);
    EXPECT_EQ(memory.bytesAllocated - before, headerBytes + 112);
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    // A MemoryRef is the address of a slot in a master table, and the header points back to that
    // slot.
    EXPECT_EQ(header.masterSlot, block);
    EXPECT_EQ(header.owner, &memory);
    EXPECT_EQ(header.recordSize, 8);
    EXPECT_EQ(header.recordCount, 10);
    EXPECT_EQ(header.capacity, 14);
    EXPECT_EQ(header.extendSize, 4);
    EXPECT_EQ(header.accessCount, 0);
    EXPECT_EQ(header.useCount, 0u);
    EXPECT_EQ(header.memoryFlags, static_cast<MemoryFlags>(128));
    EXPECT_EQ(header.memoryId, 1);
    EXPECT_EQ(GetByteSize(block), 80);
    EXPECT_EQ(GetMemoryGlobals(block), &memory);

    const auto* records = static_cast<const uint8_t*>(UseMemory(block));
    // Looks at all 14 records, since the room for the extend must be zeroed as well as the 10 in
    // use.
    EXPECT_TRUE(std::all_of(records, records + 14 * 8, [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records) % 8, 0u);
    // The storage handle can be found again from a data pointer alone, here while the block is in
    // use.
    EXPECT_EQ(MemoryDataToHandle(records), block->storage);
    UnuseMemory(block);
    EXPECT_EQ(DisposeMemory(block), nullptr);
    EXPECT_EQ(memory.bytesAllocated, before);
}

TEST_F(Blocks, AnEmptyBlockHoldsOnlyItsHeader) {
    const MemoryRef block = kxAllocateNewRef(&memory, 4, 0, 0, 0);
    EXPECT_EQ(GlobalSize(block->storage), static_cast<SIZE_T>(headerBytes));
    const auto* header = static_cast<const MemoryBlockHeader*>(GlobalLock(block->storage));
    // Even with no records UseMemory returns an address, the one just past the header, and not
    // null. There is nothing there to read.
    EXPECT_EQ(UseMemory(block), header + 1);
    GlobalUnlock(block->storage);
    UnuseMemory(block);
    DisposeMemory(block);
}

// A second use gives the same address, and the block stays locked until the last use is undone.
// The access count goes down with each UnuseMemory but stops at 0.
TEST_F(Blocks, UsesNestAndCount) {
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 1, 0, 0);
    void* const first = UseMemory(block);
    EXPECT_EQ(UseMemory(block), first);
    UnuseMemory(block);
    EXPECT_EQ(GetMemoryAccess(block), 1);
    EXPECT_EQ(GlobalFlags(block->storage) & GMEM_LOCKCOUNT, 1u);
    UnuseMemory(block);
    UnuseMemory(block);  // one too many: the lock stays balanced
    EXPECT_EQ(ReadAccessCount(block), 0);
    EXPECT_EQ(GlobalFlags(block->storage) & GMEM_LOCKCOUNT, 0u);
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    // Counts the uses made so far and is not lowered by UnuseMemory, so it stays 2 after both have
    // ended.
    EXPECT_EQ(header.useCount, 2u);

    // Two uses are left open on purpose, to be ended by the disposal.
    UseMemory(block);
    UseMemory(block);
    UnuseAllAndDispose(block);
}

// A table has 255 slots, the last at index 254, and nextFreeSlot turns to -1 once the table is
// full. The next allocation then pays for a new table as well as its own header.
TEST_F(Blocks, TablesFillAndChainAndFreedSlotsComeBackWhenTheCurrentTableIsFull) {
    std::vector<MemoryRef> blocks;
    for (int32_t i = 0; i < slotsPerMasterTable; ++i) blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
    EXPECT_EQ(memory.nextFreeSlot, -1);
    EXPECT_EQ(blocks.back(), &memory.currentMasterTable[254]);

    int32_t before = memory.bytesAllocated;
    blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
    EXPECT_EQ(memory.bytesAllocated - before, masterTableBytes + headerBytes);
    EXPECT_EQ(blocks.back(), &memory.currentMasterTable[0]);

    // A slot freed in the first table waits until the current one is full.
    const MemoryRef freed = blocks[7];
    DisposeMemory(freed);
    // Taken off the list so that the clean-up at the end does not dispose of it a second time.
    blocks.erase(blocks.begin() + 7);
    // Starts at 1 because slot 0 of the second table is already taken; the loop fills the other
    // 254.
    for (int32_t i = 1; i < slotsPerMasterTable; ++i) {
        blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
        ASSERT_NE(blocks.back(), freed);
    }
    before = memory.bytesAllocated;
    blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
    EXPECT_EQ(blocks.back(), freed);
    // Just a header is added: the freed slot is used before a third table is allocated.
    EXPECT_EQ(memory.bytesAllocated - before, headerBytes);
    EXPECT_EQ(LiveBlocks(), 2 * slotsPerMasterTable);

    for (const MemoryRef block : blocks) DisposeMemory(block);
}

TEST_F(Blocks, SizesThatNoBlockCanHoldRaiseOutOfMemory) {
    struct Case {
        uint16_t recordSize;
        int32_t count;
        int16_t extend;
    };
    // A negative count, a negative extend, and three sizes beyond a signed 32-bit number. 0xFFFF *
    // 0x8001 is 2147516415, just over the limit of 2147483647, and in the last case it is count
    // plus extend that overflows.
    const Case cases[] = {{1, -1, 0}, {4, 10, -1}, {64, 0x7FFFFFFF, 0}, {0xFFFF, 0x8001, 0}, {1, 0x7FFFFFFF, 1}};
    for (const Case& c : cases) {
        const int32_t before = memory.bytesAllocated;
        MemoryRef block = nullptr;
        const FailureCode failure =
            Try(&memory, [&] { block = kxAllocateNewRef(&memory, c.recordSize, c.count, c.extend, 0); });
        EXPECT_EQ(failure, FailureCode::outOfMemory) << c.recordSize << " x " << c.count << " + " << c.extend;
        // The failure leaves kxAllocateNewRef before it returns, so the assignment never happens
        // and the byte count is as before.
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(memory.bytesAllocated, before);
    }
}

TEST_F(Blocks, HeaderAccessorsLeaveTheBlockAlone) {
    const MemoryRef block = kxAllocateNewRef(&memory, 2, 3, 5, 0);
    EXPECT_EQ(GetMemoryRecSize(block), 2);
    EXPECT_EQ(GetMemorySize(block), 3);
    EXPECT_EQ(GetMemoryExtend(block), 5);
    SetMemoryExtend(block, 9);
    EXPECT_EQ(GetMemoryExtend(block), 9);
    // A negative extend is refused in the same way as in an allocation, and the earlier 9 stays.
    EXPECT_EQ(Try(&memory, [&] { SetMemoryExtend(block, -1); }), FailureCode::outOfMemory);
    EXPECT_EQ(GetMemoryExtend(block), 9);
    EXPECT_EQ(GetMemoryAccess(block), 0);
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    // Reading and setting header fields does not count as using the block.
    EXPECT_EQ(header.useCount, 0u);
    DisposeMemory(block);
}

TEST_F(Blocks, DetachingHandsOverTheStorage) {
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 4, 0, 0);
    std::memcpy(UseMemory(block), "abcd", 4);
    // A second use is open when the block is detached, yet the storage must come out with a lock
    // count of 0.
    UseMemory(block);
    const int32_t before = memory.bytesAllocated;
    GlobalMemory const storage = DetachMemoryHandle(block);
    // The storage leaves the accounting along with its header, and the slot no longer refers to
    // it. From here on the caller owns it and frees it with GlobalFree.
    EXPECT_EQ(memory.bytesAllocated, before - headerBytes - 4);
    EXPECT_EQ(GlobalFlags(storage) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(block->storage, nullptr);
    const auto* header = static_cast<const MemoryBlockHeader*>(GlobalLock(storage));
    EXPECT_EQ(std::memcmp(header + 1, "abcd", 4), 0);
    GlobalUnlock(storage);
    GlobalFree(storage);
}

TEST_F(Blocks, IdsGroupBlocksForDisposal) {
    const MemoryRef before = kxAllocateNewRef(&memory, 1, 1, 0, 0);
    const int32_t document = NewMemoryID(&memory);
    EXPECT_EQ(document, 2);
    EXPECT_EQ(memory.currentMemoryId, 2);
    const MemoryRef a = kxAllocateNewRef(&memory, 4, 3, 0, 0);
    // Under the new id there are now 3 records of 4 bytes and 5 of 2. The totals below are
    // therefore 8 in records and 12 + 10 = 22 in bytes.
    const MemoryRef b = AllocateClearedMemoryWithID(&memory, 2, 5, 0, document);
    UseMemory(b);
    UseMemory(b);
    NewMemoryID(&memory);
    // The explicit id 1 wins over the current one, which the call above has just advanced.
    const MemoryRef after = AllocateMemoryWithID(&memory, 1, 7, 0, 1);

    EXPECT_EQ(MemoryTotalWithID(&memory, document, false), 8);
    EXPECT_EQ(MemoryTotalWithID(&memory, document, true), 22);
    EXPECT_EQ(MemoryTotalWithID(&memory, everyMemoryId, false), 16);
    // Ends one use of each block with the id, so b goes from two to one; UnuseAllMemoryWithID ends
    // whatever is left.
    UnuseMemoryWithID(&memory, document);
    EXPECT_EQ(GetMemoryAccess(b), 1);
    UnuseAllMemoryWithID(&memory, document);
    EXPECT_EQ(GetMemoryAccess(b), 0);

    DisposeAllMemoryWithID(&memory, document);
    EXPECT_EQ(MemoryTotalWithID(&memory, document, false), 0);
    EXPECT_EQ(LiveBlocks(), 2);
    EXPECT_EQ(GetMemoryID(before), 1);
    EXPECT_EQ(GetMemoryID(after), 1);
    // The slot itself stays in its master table after disposal, so it can still be read and shows
    // no storage.
    EXPECT_EQ(a->storage, nullptr);

    ChangeMemoryID(&memory, 1, 9);
    EXPECT_EQ(MemoryTotalWithID(&memory, 9, false), 8);
    // Left in use to show that releasing all memory copes with an open use.
    UseMemory(after);
    ReleaseAllMemoryWithID(&memory, everyMemoryId);
    EXPECT_EQ(LiveBlocks(), 0);
}

// The id operations against a plain model, over enough ids and moves to exercise the lists' bookkeeping.
TEST_F(Blocks, IdOperationsAgreeWithAModel) {
    // A fixed seed, so a failing step number can be reached again in another run.
    std::mt19937 random(1234);
    std::map<MemoryRef, std::pair<int32_t, int32_t>> model;  // block -> {id, record count}
    auto total = [&](int32_t id) {
        int32_t sum = 0;
        // Id 0 adds up every block, matching what MemoryTotalWithID answers for it. The records
        // are 1 byte, so counts are all the model needs.
        for (const auto& [block, entry] : model) sum += (id == 0 || entry.first == id) ? entry.second : 0;
        return sum;
    };
    // Needs a model that is not empty, as it takes a remainder by the size; the loop allocates
    // whenever the model is empty.
    auto randomBlock = [&] {
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        return it;
    };
    for (int step = 0; step < 3000; ++step) {
        const int32_t id = static_cast<int32_t>(random() % 90) + 1;
        const uint32_t action = random() % 10;
        if (model.empty() || action < 4) {
            const int32_t count = static_cast<int32_t>(random() % 20);
            model[AllocateMemoryWithID(&memory, 1, count, 0, id)] = {id, count};
        } else if (action < 6) {
            const auto it = randomBlock();
            SetMemoryID(it->first, id);
            it->second.first = id;
        } else if (action < 7) {
            // Taken from a live block so that the change has something to move. The target may be
            // in use already, and then the two groups become one.
            const int32_t from = randomBlock()->second.first;
            ChangeMemoryID(&memory, from, id);
            for (auto& [block, entry] : model) entry.first = entry.first == from ? id : entry.first;
        } else if (action < 9) {
            const auto it = randomBlock();
            DisposeMemory(it->first);
            // Erased at once, because a later allocation may get the same slot and so the same
            // key.
            model.erase(it);
        } else {
            DisposeAllMemoryWithID(&memory, id);
            std::erase_if(model, [&](const auto& entry) { return entry.second.first == id; });
        }
        // Runs from 0 to 90, so the total over all ids is probed as well as single ids, including
        // ones with no blocks.
        const int32_t probe = static_cast<int32_t>(random() % 91);
        ASSERT_EQ(MemoryTotalWithID(&memory, probe, false), total(probe)) << "step " << step << " id " << probe;
    }
    for (const auto& [block, entry] : model) EXPECT_EQ(GetMemoryID(block), entry.first);
    DisposeAllMemoryWithID(&memory, everyMemoryId);
}

}  // namespace
}  // namespace kx::testing
