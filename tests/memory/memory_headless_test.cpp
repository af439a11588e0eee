// What needs the stand-in: refused allocations, moving storage and the quit message.
#include <windows.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "headless/global_memory.h"
#include "headless/messages.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/files.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

using Refusals = EngineFixture;

// Makes a block of 4-byte records numbered from 0, so that lost or misplaced contents show up in a
// comparison. The block is released again before it is returned; callers that need it held take
// their own hold.
MemoryRef Numbers(MemoryGlobals* memory, int32_t count, int16_t extend) {
    const MemoryRef block = kxAllocateNewRef(memory, 4, count, extend, 0);
    const std::span<int32_t> records = UseRecords<int32_t>(block);
    std::iota(records.begin(), records.end(), 0);
    UnuseMemory(block);
    return block;
}

// Copies the records out while the block is in use and then releases it, leaving the hold count as
// it was. Using a purged block brings it back first, which the purge test relies on.
std::vector<int32_t> Contents(MemoryRef block) {
    const std::span<int32_t> records = UseRecords<int32_t>(block);
    std::vector<int32_t> values(records.begin(), records.end());
    UnuseMemory(block);
    return values;
}

// The table, the reserve and the storage of every block: what bytesAllocated must say.
int32_t HeldBytes(MemoryGlobals* memory) {
    // Recounts from the real sizes of the storage, so a comparison with bytesAllocated reveals a
    // path that forgot to adjust the counter. The reserve counts only while it exists.
    int32_t held = masterTableBytes + (memory->reserveBlock != nullptr ? reserveBytes : 0);
    ForEachBlock(memory, [&](MemoryRef block) { held += static_cast<int32_t>(GlobalSize(block->storage)); });
    return held;
}

TEST_F(Refusals, ARefusedGrowthRaisesOutOfMemoryAndLeavesTheBlockAsItWas) {
    const MemoryRef block = Numbers(&memory, 10, 2);
    const std::vector<int32_t> before = Contents(block);
    // One hold is taken on purpose, to see that the failed call gives back neither more nor less
    // than it took itself.
    UseMemory(block);

    // The first argument is how many allocations still succeed, the second how many are then
    // refused; -1 refuses until it is stopped.
    headless::FailAllocationAfter(0, -1);
    // Ten records plus five exceed the capacity of 12, so the storage has to grow.
    EXPECT_EQ(Try(&memory, [&] { AppendMemory(block, 5, true); }), FailureCode::outOfMemory);
    EXPECT_EQ(memory.failureDetail, reinterpret_cast<intptr_t>(block));
    EXPECT_EQ(memory.reserveBlock, nullptr);  // given up for the second attempt, which failed too
    EXPECT_EQ(headless::RefusedAllocations() >= 2, true);
    headless::StopFailingAllocations();

    EXPECT_EQ(GetMemoryAccess(block), 1);
    UnuseMemory(block);
    EXPECT_EQ(GetMemorySize(block), 10);
    EXPECT_EQ(GetMemoryCapacity(block), 12);
    EXPECT_EQ(Contents(block), before);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));

    // The next success makes the reserve again.
    AppendMemory(block, 5, true);
    // With true the append leaves the block held, and that hold is given back here. The failed
    // append above left none behind.
    UnuseMemory(block);
    EXPECT_NE(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));
    DisposeMemory(block);
}

TEST_F(Refusals, TheReserveBuysASecondAttemptAndOnlyOne) {
    // A single refusal meets the first attempt. Giving up the reserve leads to a second attempt
    // that succeeds, and the reserve is then made anew, so the caller sees no failure.
    headless::FailAllocationAfter(0, 1);
    MemoryRef block = nullptr;
    EXPECT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 1, 100, 0, 1); }), FailureCode::none);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.failureCode, FailureCode::none);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));

    // Two refusals use up both attempts. A third would have succeeded, so the failure shows that
    // none is made.
    headless::FailAllocationAfter(0, 2);
    MemoryRef refused = nullptr;
    EXPECT_EQ(Try(&memory, [&] { refused = kxAllocateNewRef(&memory, 1, 100, 0, 1); }), FailureCode::outOfMemory);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));
    DisposeMemory(block);
}

TEST_F(Refusals, AFailedMasterTableFreesTheNewBlocksStorage) {
    std::vector<MemoryRef> blocks;
    // Fills every slot of a master table, so that the next block needs both its own storage and a
    // new table.
    for (int32_t i = 0; i < slotsPerMasterTable; ++i) blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
    const int32_t handles = headless::LiveGlobalHandles();
    headless::FailAllocationAfter(1, -1);  // the block's storage, then not the table
    EXPECT_EQ(Try(&memory, [&] { kxAllocateNewRef(&memory, 1, 0, 0, 0); }), FailureCode::outOfMemory);
    headless::StopFailingAllocations();
    EXPECT_EQ(headless::LiveGlobalHandles(), handles - 1);  // the reserve went; no storage stayed behind
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));
    // After the failure the same request must work, which shows that the manager is still in a
    // usable state.
    blocks.push_back(kxAllocateNewRef(&memory, 1, 0, 0, 0));
    for (const MemoryRef block : blocks) DisposeMemory(block);
}

TEST_F(Refusals, GrowingABlockHeldOnceMovesItAndHeldTwiceCannot) {
    const MemoryRef block = Numbers(&memory, 4, 0);
    const void* const before = UseMemory(block);
    // With false the append takes no further hold, so the count is still 1 afterwards. The result
    // points at the first added record, just behind the four old ones.
    auto* const added = static_cast<int32_t*>(AppendMemory(block, 100, false));
    const auto* const after = static_cast<const int32_t*>(UseMemoryRecord(block, 0, 0, false));
    EXPECT_NE(after, before);  // the stand-in moves whatever it may
    EXPECT_EQ(added, after + 4);
    EXPECT_EQ(GetMemoryAccess(block), 1);

    // A second hold means that somebody else may have the address, so the storage may not move and
    // the growth fails although memory is available. Address and both holds stay as they were.
    UseMemory(block);
    EXPECT_EQ(Try(&memory, [&] { AppendMemory(block, 1000, false); }), FailureCode::outOfMemory);
    EXPECT_EQ(GetMemoryAccess(block), 2);
    EXPECT_EQ(UseMemoryRecord(block, 0, 0, false), after);
    UnuseAllMemory(block);
    DisposeMemory(block);
}

TEST_F(Refusals, TheIdListsGiveWayWhenTheyCannotGrow) {
    // Each new id's first block: its storage is allowed, the growth of the id table is not.
    std::vector<MemoryRef> blocks;
    for (int32_t id = 2; id <= 80; ++id) {
        // The refusal is set anew for each id, because the allowance is used up by the block's own
        // storage.
        headless::FailAllocationAfter(1, 1);
        blocks.push_back(AllocateMemoryWithID(&memory, 1, id, 0, id));
    }
    headless::StopFailingAllocations();
    EXPECT_FALSE(IdListsKnown(&memory));
    // Block n holds n bytes, so the totals identify the blocks. They must be right even though the
    // lists are no longer known.
    EXPECT_EQ(MemoryTotalWithID(&memory, 70, false), 70);
    ChangeMemoryID(&memory, 70, 3);
    // The 70 bytes that changed their id join the 3 already there.
    EXPECT_EQ(MemoryTotalWithID(&memory, 3, false), 73);
    DisposeAllMemoryWithID(&memory, 3);
    // The ids 2 to 80 add up to 80 * 81 / 2 - 1 = 3239 bytes, of which the 73 under id 3 are gone.
    EXPECT_EQ(MemoryTotalWithID(&memory, everyMemoryId, false), (80 * 81 / 2 - 1) - 73);
    DisposeAllMemoryWithID(&memory, everyMemoryId);
}

// A manager under a small limit, purging to a real scratch file.
class RefusalsWhilePurged : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        // The name is itself a block of this manager, so the engine has to be running before the
        // file is opened.
        name_ = OpenScratchFile(&memory, &file_);
        SetMemoryPurgeProc(&memory, nullptr, file_);
    }
    void StopEngine() override {
        // The file is closed before it is deleted, the name is needed until the delete is done,
        // and its block must go before the engine that owns it.
        CloseFileHandle(file_);
        DeleteNamedFile(name_);
        DisposeMemory(name_);
        EngineFixture::StopEngine();
    }

private:
    MemoryRef name_ = nullptr;
    FileHandle file_ = invalidFile;
};

TEST_F(RefusalsWhilePurged, ARestoreRetriesOnceAndOtherwiseLeavesTheBlockPurged) {
    memory.purgeMargin = 0;
    const MemoryRef block = Numbers(&memory, 200, 0);
    const MemoryRef other = Numbers(&memory, 1000, 0);  // what a purge can free to make room
    const std::vector<int32_t> numbers = Contents(block);
    ASSERT_EQ(DefaultPurgeProc(block, &memory, PurgeVerb::purge), FailureCode::none);

    // With every allocation refused, the restore purges the other block for room, tries again and
    // fails. The block must end as purged, with the restoring mark cleared, so that a later use
    // can try afresh.
    headless::FailAllocationAfter(0, -1);
    EXPECT_EQ(Try(&memory, [&] { UseMemory(block); }), FailureCode::outOfMemory);
    headless::StopFailingAllocations();
    EXPECT_TRUE(Has(GetMemoryFlags(block), MemoryFlags::purged));
    EXPECT_TRUE(Has(GetMemoryFlags(other), MemoryFlags::purged));
    EXPECT_EQ(GetMemoryFlags(block) & MemoryFlags::restoring, MemoryFlags::none);
    EXPECT_EQ(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));

    // With nothing left to purge, a purge that frees too little says so.
    RestoreReserve(&memory);
    // Only one allocation would be refused, but both blocks are already purged, so the purge frees
    // nothing and the restore gives up with its own code.
    headless::FailAllocationAfter(0, 1);
    EXPECT_EQ(Try(&memory, [&] { UseMemory(block); }), FailureCode::purgedTooLittle);

    // With `other` back in storage, the purge makes room and the retry succeeds.
    EXPECT_EQ(Contents(other).size(), 1000u);
    // The failed restore before this may have used the reserve, so it is made again before the
    // next refusal is set.
    RestoreReserve(&memory);
    headless::FailAllocationAfter(0, 1);
    EXPECT_EQ(Contents(block), numbers);
    EXPECT_TRUE(Has(GetMemoryFlags(other), MemoryFlags::purged));
    EXPECT_NE(memory.reserveBlock, nullptr);
    EXPECT_EQ(memory.bytesAllocated, HeldBytes(&memory));
    DisposeMemory(block);
    DisposeMemory(other);
}

TEST(MemoryStartUp, AFailedStartUpReachesTheFatalProcedureAndLeavesNothing) {
    const int32_t handles = headless::LiveGlobalHandles();
    headless::ClearQuitMessages();
    MemoryGlobals memory{};
    // The first allocation succeeds and the second fails, so start-up has something to undo: the
    // handle count must return to where it was and the signature must stay 0.
    headless::FailAllocationAfter(1, -1);
    kxMemStartup(&memory, 0);
    headless::StopFailingAllocations();
    EXPECT_EQ(headless::QuitMessagesPosted(), 1);
    EXPECT_EQ(headless::LastQuitExitCode(), 1);
    EXPECT_EQ(memory.signature, 0);
    EXPECT_EQ(memory.tryFrames, nullptr);
    EXPECT_EQ(headless::LiveGlobalHandles(), handles);
    headless::ClearQuitMessages();
}

TEST(StandIn, GlobalMemoryMovesUnlockedBlocksAndKeepsLockedOnesInPlace) {
    // Both counts are taken as a starting point, since the counters are shared with other tests
    // and need not be zero.
    const int32_t handles = headless::LiveGlobalHandles();
    const int32_t invalid = headless::InvalidGlobalCalls();
    HGLOBAL const block = GlobalAlloc(GHND, 8);
    const void* const first = GlobalLock(block);
    EXPECT_EQ(::GlobalHandle(first), block);          // the type kx::GlobalMemory is not in the way
    EXPECT_EQ(GlobalReAlloc(block, 64, 0), nullptr);  // locked: no room to grow in place
    EXPECT_EQ(GlobalReAlloc(block, 4, 0), block);     // a shrink stays put
    // A second lock gives the same address and raises the lock count to 2.
    EXPECT_EQ(GlobalLock(block), first);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 2u);
    // GlobalUnlock answers true while a lock remains and false when the last one goes, so false
    // here is not an error. Only after that may the block move.
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalReAlloc(block, 64, GMEM_ZEROINIT), block);
    const auto* const moved = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_NE(static_cast<const void*>(moved), first);
    EXPECT_EQ(GlobalSize(block), 64u);
    EXPECT_TRUE(std::all_of(moved, moved + 64, [](uint8_t byte) { return byte == 0; }));
    GlobalUnlock(block);
    EXPECT_EQ(headless::LiveGlobalHandles(), handles + 1);
    // GlobalFree answers null on success and the handle itself on failure, so the repeated call
    // returns block and adds one to the invalid calls.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block);
    EXPECT_EQ(headless::InvalidGlobalCalls(), invalid + 1);
    EXPECT_EQ(headless::LiveGlobalHandles(), handles);

    HGLOBAL const fixed = GlobalAlloc(GMEM_FIXED, 16);
    // A fixed block's handle is its address, so locking it gives back the same value.
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalSize(fixed), 16u);
    GlobalFree(fixed);
}

TEST(StandIn, TheDefaultFatalProcedurePostsAQuitMessage) {
    headless::ClearQuitMessages();
    DefaultFatalProc(FailureCode::outOfMemory, 99);
    EXPECT_EQ(headless::QuitMessagesPosted(), 1);
    EXPECT_EQ(headless::LastQuitExitCode(), 1);
    // The count of posted messages is shared, so it is cleared again for the tests that follow.
    headless::ClearQuitMessages();
}

}  // namespace
}  // namespace kx::testing
