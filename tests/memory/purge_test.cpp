// The memory limit, the order of purging, the default purge procedure over a real scratch file and its
// free-space list.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/files.h"
#include "memory/growth.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// A started manager with a scratch file open; the default purge procedure is installed by the tests that
// want it.
class Purging : public EngineFixture {
protected:
    // OpenScratchFile hands back the file's name as a block, which StopEngine must dispose of.
    // ASSERT_NE returns from this method only, not from its caller.
    void StartEngine() override {
        EngineFixture::StartEngine();
        scratchName_ = OpenScratchFile(&memory, &scratchFile);
        ASSERT_NE(scratchFile, invalidFile);
    }

    // The order matters: Windows normally will not delete a file that is still open, the deletion
    // needs the name block, and that block must go while its manager still runs.
    void StopEngine() override {
        CloseFileHandle(scratchFile);
        DeleteNamedFile(scratchName_);
        DisposeMemory(scratchName_);
        EngineFixture::StopEngine();
    }

    void InstallScratchFile() { SetMemoryPurgeProc(&memory, nullptr, scratchFile); }

    // A block of `count` int32_t records holding seed, seed + 1, ...
    MemoryRef Numbers(int32_t count, int32_t seed, int16_t extend = 0) {
        // The arguments after the manager are record size, count, extend and flags. The block is
        // released before it is returned, since a purge passes over a block in use.
        const MemoryRef block = kxAllocateNewRef(&memory, 4, count, extend, 0);
        const std::span<int32_t> records = UseRecords<int32_t>(block);
        std::iota(records.begin(), records.end(), seed);
        UnuseMemory(block);
        return block;
    }

    // Using the block brings a purged one back first, so this checks the round trip through the
    // file as well as the values.
    static bool HoldsNumbers(MemoryRef block, int32_t count, int32_t seed) {
        const auto* const records = static_cast<const int32_t*>(UseMemory(block));
        bool same = records != nullptr;
        for (int32_t i = 0; same && i < count; ++i) same = records[i] == seed + i;
        if (records != nullptr) UnuseMemory(block);
        return same;
    }

    // Reads the flags without using the block; a use would restore it and change the answer.
    static bool IsPurged(MemoryRef block) { return Has(GetMemoryFlags(block), MemoryFlags::purged); }

    // Returns the free list as a flat run of begin and end offsets, the end exclusive: {0, 100,
    // 150, scratchFileEnd} means that bytes 0 to 99 and those from 150 on are free.
    std::vector<int32_t> FreeSpans() const {
        const std::span<uint8_t> bytes = UseRecords<uint8_t>(memory.scratchFreeList);
        std::vector<int32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        UnuseMemory(memory.scratchFreeList);
        return values;
    }

    FileHandle scratchFile = invalidFile;

private:
    MemoryRef scratchName_ = nullptr;
};

class UnderALimit : public Purging {
protected:
    int32_t MemoryLimit() const override { return 96 * 1024; }
};

TEST_F(UnderALimit, BlocksGoToTheScratchFileAndComeBackUnchanged) {
    memory.purgeMargin = 8 * 1024;
    InstallScratchFile();
    ASSERT_NE(memory.scratchFreeList, nullptr);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));

    constexpr int32_t blockCount = 60;
    constexpr int32_t recordsPerBlock = 1000 + 1;  // an odd size, so that spans do not line up
    std::vector<MemoryRef> blocks;
    for (int32_t i = 0; i < blockCount; ++i) {
        // Seeds lie 10000 apart and each block holds 1001 values, so no two blocks share a value
        // and a restore from the wrong span would be noticed.
        blocks.push_back(Numbers(recordsPerBlock, i * 10000));
        SetMemoryPurge(blocks.back(), static_cast<uint16_t>(i % 3 == 0 ? 32 : 128), false);
        ASSERT_LE(memory.bytesAllocated, memory.memoryLimit + recordsPerBlock * 4 + headerBytes);
    }
    // The bound above leaves room for at most 25 blocks of 4004 bytes, so at least 35 of the 60
    // must be out, more than the 30 compared with here.
    const int32_t purged = static_cast<int32_t>(std::count_if(blocks.begin(), blocks.end(), IsPurged));
    EXPECT_GT(purged, blockCount / 2);
    EXPECT_GT(_llseek(scratchFile, 0, FILE_END), 0);

    // Read them back in another order than they went out: each restore purges others again.
    for (int32_t i = blockCount - 1; i >= 0; i -= 2) EXPECT_TRUE(HoldsNumbers(blocks[i], recordsPerBlock, i * 10000));
    for (int32_t i = 0; i < blockCount; i += 2) EXPECT_TRUE(HoldsNumbers(blocks[i], recordsPerBlock, i * 10000));
    for (const MemoryRef block : blocks) DisposeMemory(block);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));
    // What is left is counted exactly: the table, the reserve and the storage of the blocks still there.
    int32_t held = 0;
    // GlobalSize gives what Windows holds for a handle, which can exceed the size asked for, so
    // bytesAllocated has to be kept in these sizes.
    ForEachBlock(&memory, [&](MemoryRef block) { held += static_cast<int32_t>(GlobalSize(block->storage)); });
    EXPECT_EQ(memory.bytesAllocated, masterTableBytes + reserveBytes + held);
}

// A purge procedure is a plain function pointer without a context argument, so the list it writes
// to has to live outside the test.
std::vector<MemoryRef> purgeOrder;

// Marks blocks purged without moving a byte, and writes down the order it was asked in.
FailureCode RecordingPurgeProc(MemoryRef block, MemoryGlobals*, PurgeVerb verb) {
    if (verb == PurgeVerb::purge || verb == PurgeVerb::restore) {
        MemoryBlockHeader* const header = LockHeader(block);
        Assign(header->memoryFlags, MemoryFlags::purged, verb == PurgeVerb::purge);
        UnlockHeader(block);
    }
    if (verb == PurgeVerb::purge) purgeOrder.push_back(block);
    return FailureCode::none;
}

TEST_F(Purging, LowerPrioritiesGoFirstAndSomeBlocksNever) {
    // Sixteen records of 16 bytes make 256 bytes, enough for a candidate; the 240 bytes of `small`
    // are not.
    const MemoryRef p100 = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef p255 = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef p32 = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef p0 = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef small = kxAllocateNewRef(&memory, 16, 10, 5, 0);  // 15 records: 240 bytes
    const MemoryRef inUse = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef spare = kxAllocateNewRef(&memory, 16, 16, 0, 0);
    const MemoryRef p128 = kxAllocateNewRef(&memory, 1, 0, 256, 0);  // empty, but room for 256 bytes
    SetMemoryPurge(p100, 100, false);
    SetMemoryPurge(p255, PurgePriority::never, false);
    SetMemoryPurge(p32, 32, false);
    SetMemoryPurge(p0, 0, false);
    UseMemory(inUse);

    // The second argument is the highest priority accepted, so at 31 only p0 qualifies.
    EXPECT_EQ(FindPurgeCandidate(&memory, 31, nullptr), p0);
    // At 128 the answer is p32 although p0 has a lower priority: one search does not look for the
    // lowest, so the ascending order checked below cannot come from a single call with 128.
    EXPECT_EQ(FindPurgeCandidate(&memory, 128, p100), p32);
    EXPECT_EQ(FindPurgeCandidate(&memory, 0, p0), nullptr);

    purgeOrder.clear();
    SetMemoryPurgeProc(&memory, RecordingPurgeProc, 0);
    // A megabyte is more than the blocks hold, so every candidate is tried. p255 is left out for
    // its priority, small for its size, inUse for its use and spare because the call names it.
    EXPECT_EQ(PurgeMemory(&memory, 1 << 20, spare), FailureCode::purgedTooLittle);
    EXPECT_EQ(purgeOrder, (std::vector<MemoryRef>{p0, p32, p100, p128}));

    // A purged block comes back at its next use; it is then a candidate again.
    EXPECT_NE(UseMemory(p0), nullptr);
    EXPECT_FALSE(IsPurged(p0));
    UnuseMemory(p0);
    purgeOrder.clear();
    EXPECT_EQ(PurgeMemoryWithID(&memory, 1), FailureCode::none);
    // Whatever their priorities, in no particular order.
    std::sort(purgeOrder.begin(), purgeOrder.end());
    // p32, p100 and p128 are still marked purged, small is too small and inUse is in use. p255
    // goes this time because its priority is not looked at.
    std::vector<MemoryRef> expected{p255, p0, spare};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(purgeOrder, expected);

    UnuseMemory(inUse);
    for (const MemoryRef block : {p100, p255, p32, p0, small, inUse, spare, p128}) DisposeMemory(block);
    memory.purgeProc = nullptr;
}

int32_t freedByProc = 0;
int32_t FreeSomeMemory(MemoryGlobals*, MemoryRef, int32_t) {
    return freedByProc;
}

TEST_F(Purging, WhatAPurgeAnswers) {
    struct Case {
        FreeMemoryProc freeProc;
        int32_t freed;
        FailureCode answer;
    };
    // Each case asks for 200 bytes. Freeing 100 is too little and 200 is enough, but freeing 0
    // answers none, just as when there is nothing to try.
    const Case cases[] = {
        {nullptr, 0, FailureCode::none},  // nothing could be tried
        {FreeSomeMemory, 100, FailureCode::purgedTooLittle},
        {FreeSomeMemory, 200, FailureCode::none},
        {FreeSomeMemory, 0, FailureCode::none},
    };
    for (const Case& c : cases) {
        memory.freeMemoryProc = c.freeProc;
        freedByProc = c.freed;
        EXPECT_EQ(PurgeMemory(&memory, 200, nullptr), c.answer) << c.freed;
    }
    memory.freeMemoryProc = nullptr;

    // The default procedure without a scratch file.
    SetMemoryPurgeProc(&memory, nullptr, 0);
    EXPECT_EQ(memory.scratchFreeList, nullptr);
    // 300 bytes make a candidate, so the purge gets as far as the procedure, and its noScratchFile
    // is what the caller sees.
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 300, 0, 0);
    EXPECT_EQ(PurgeMemory(&memory, 100, nullptr), FailureCode::noScratchFile);
    EXPECT_FALSE(IsPurged(block));
    DisposeMemory(block);
    memory.purgeProc = nullptr;
}

TEST_F(Purging, FreeSpansSplitAndJoin) {
    InstallScratchFile();
    const MemoryRef list = memory.scratchFreeList;
    EXPECT_EQ(GetMemoryFlags(list) & MemoryFlags::purgePriority, static_cast<MemoryFlags>(255));
    // A span is cut from the front of the first free one that is long enough, and its offset is
    // returned: 0, then 100, which leaves 150 and up.
    EXPECT_EQ(AllocScratchSpan(&memory, list, 100), 0);
    EXPECT_EQ(AllocScratchSpan(&memory, list, 50), 100);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{150, scratchFileEnd}));
    // The last two arguments are begin and end, not a length. Bytes 100 to 149 are still taken, so
    // the freed span cannot join the one at 150.
    FreeScratchSpan(&memory, list, 0, 100);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, 100, 150, scratchFileEnd}));
    int32_t at = -1;
    EXPECT_FALSE(FindMergeableSpan(list, &at));
    EXPECT_EQ(AllocScratchSpan(&memory, list, 120), 150);  // the first span is too short
    EXPECT_EQ(AllocScratchSpan(&memory, list, 100), 0);    // and this one empties it
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{270, scratchFileEnd}));
    // 150 to 270 joins the span starting at 270, 0 to 100 stands alone, and 100 to 150 then
    // touches both neighbours and closes everything into one.
    FreeScratchSpan(&memory, list, 150, 270);
    FreeScratchSpan(&memory, list, 0, 100);
    FreeScratchSpan(&memory, list, 100, 150);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));
}

// An id-wide purge looks at no priority, but the free list holds where every purged block lies and cannot
// be written out through itself.
TEST_F(Purging, AnIdWidePurgeLeavesTheFreeListInStorage) {
    // The free list gets the id that is current when it is created, so the new id comes before the
    // scratch file to put list and block under the same one.
    const int32_t id = NewMemoryID(&memory);
    InstallScratchFile();
    const MemoryRef list = memory.scratchFreeList;
    ReserveRecords(list, 512);  // large enough to be worth purging
    const MemoryRef block = Numbers(100, 7);
    NewMemoryID(&memory);
    ASSERT_EQ(GetMemoryID(list), id);
    ASSERT_EQ(GetMemoryID(block), id);

    EXPECT_EQ(PurgeMemoryWithID(&memory, id), FailureCode::none);
    EXPECT_FALSE(IsPurged(list));
    EXPECT_TRUE(IsPurged(block));
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{400, scratchFileEnd}));
    EXPECT_TRUE(HoldsNumbers(block, 100, 7));
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));
    DisposeMemory(block);
    memory.purgeProc = nullptr;
}

TEST_F(Purging, APurgedBlockKeepsItsHeaderAndTakesANewCount) {
    InstallScratchFile();
    const MemoryRef shrunk = Numbers(100, 1);
    const MemoryRef grown = Numbers(100, 500, 7);
    const MemoryRef discarded = Numbers(100, 900);
    SetMemoryPurge(discarded, keepPurgePriority, true);
    const int32_t before = memory.bytesAllocated;
    for (const MemoryRef block : {shrunk, grown, discarded}) {
        EXPECT_EQ(DefaultPurgeProc(block, &memory, PurgeVerb::purge), FailureCode::none);
        EXPECT_TRUE(IsPurged(block));
        EXPECT_EQ(GetMemorySize(block), 100);
        EXPECT_EQ(GetMemoryRecSize(block), 4);
    }
    // grown has room for 107 records, 428 bytes, so 1228 bytes of records go. Each purged block
    // keeps 8 bytes beside its header, which makes 1204.
    EXPECT_EQ(before - memory.bytesAllocated, 400 + 428 + 400 - 3 * 8);
    // Only counted records are written, 400 bytes for grown and not 428, so the two spans end at
    // 800.
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{800, scratchFileEnd}));  // nothing of the discarded block

    SetMemorySize(shrunk, 10);
    SetMemorySize(grown, 150);
    EXPECT_TRUE(IsPurged(shrunk));
    EXPECT_EQ(GetMemoryCapacity(shrunk), 10);
    EXPECT_EQ(memory.bytesAllocated, before - 1204);

    EXPECT_TRUE(HoldsNumbers(shrunk, 10, 1));
    EXPECT_TRUE(HoldsNumbers(grown, 100, 500));
    EXPECT_EQ(GetMemorySize(grown), 150);
    EXPECT_EQ(GetMemoryCapacity(grown), 150);
    EXPECT_NE(UseMemory(discarded), nullptr);
    UnuseMemory(discarded);
    EXPECT_FALSE(IsPurged(discarded));
    // shrunk gives back the whole 400 bytes it was written with, though its count of 10 now stands
    // for 40.
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));

    // Disposing of a purged block gives its span back.
    DefaultPurgeProc(grown, &memory, PurgeVerb::purge);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{600, scratchFileEnd}));
    for (const MemoryRef block : {shrunk, grown, discarded}) DisposeMemory(block);
    EXPECT_EQ(FreeSpans(), (std::vector<int32_t>{0, scratchFileEnd}));
    EXPECT_EQ(memory.bytesAllocated, before - 1228 - 3 * headerBytes);
}

TEST_F(Purging, AShortReadOfTheScratchFileFailsAndTheBlockStaysPurged) {
    InstallScratchFile();
    const MemoryRef block = Numbers(100, 3);
    ASSERT_EQ(DefaultPurgeProc(block, &memory, PurgeVerb::purge), FailureCode::none);
    // The block lies at 0 to 400, so a length of 399 cuts off just its last byte.
    ASSERT_EQ(SetFileEndAt(scratchFile, 399), FailureCode::none);

    void* records = reinterpret_cast<void*>(1);
    EXPECT_EQ(Try(&memory, [&] { records = UseMemory(block); }), FailureCode::ioFailed);
    EXPECT_EQ(memory.failureDetail, reinterpret_cast<intptr_t>(block));
    // A failed restore leaves the block purged, idle and without the restoring flag, so that a
    // later use can try again from the start.
    EXPECT_TRUE(IsPurged(block));
    EXPECT_EQ(GetMemoryAccess(block), 0);
    EXPECT_EQ(GetMemoryFlags(block) & MemoryFlags::restoring, MemoryFlags::none);

    // With the file whole again the same block comes back.
    std::vector<int32_t> numbers(100);
    std::iota(numbers.begin(), numbers.end(), 3);
    // The seek puts the rewritten 400 bytes back at offset 0, where the block's span begins.
    _llseek(scratchFile, 0, FILE_BEGIN);
    ASSERT_EQ(WriteFileBytes(scratchFile, 400, numbers.data()), FailureCode::none);
    EXPECT_TRUE(HoldsNumbers(block, 100, 3));
    DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
