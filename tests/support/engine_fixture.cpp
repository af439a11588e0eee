/*
 * Brackets each test with counts of what is held before and after it. Handle counts are taken
 * before StartEngine and compared after StopEngine, so they cover the engine's own start and stop
 * as well. Blocks are counted inside that span, while the memory manager is running, and the
 * handle checks are compiled in only where the headless headers are found.
 */
#include "support/engine_fixture.h"

#include "memory/blocks.h"

#if __has_include("headless/global_memory.h")
#include "headless/gdi.h"
#include "headless/global_memory.h"
#define KX_TEST_COUNTS_HANDLES 1
#else
#define KX_TEST_COUNTS_HANDLES 0
#endif

namespace kx::testing {

void EngineFixture::SetUp() {
#if KX_TEST_COUNTS_HANDLES
    handlesBefore_ = headless::LiveGlobalHandles();
    invalidCallsBefore_ = headless::InvalidGlobalCalls();
    gdiObjectsBefore_ = headless::LiveGdiObjects();
    deviceContextsBefore_ = headless::LiveMemoryDCs() + headless::HeldWindowDCs();
    invalidGdiCallsBefore_ = headless::InvalidGdiCalls();
#endif
    StartEngine();
    engineBlocks_ = LiveBlocks();
}

void EngineFixture::TearDown() {
#if KX_TEST_COUNTS_HANDLES
    // Comes first so that allocation failures a test switched on do not reach the checks and the
    // shutdown below.
    headless::StopFailingAllocations();
#endif
    EXPECT_EQ(memory.tryFrames, nullptr) << "a failure frame was left pushed";
    // Must run before StopEngine, since it walks the manager's blocks; each header is copied out
    // so the message can describe the block still in use.
    ForEachBlock(&memory, [&](MemoryRef block) {
        MemoryBlockHeader header{};
        CopyBlockHeader(block, &header);
        EXPECT_EQ(header.accessCount, 0) << "a block of " << header.recordCount << " records of " << header.recordSize
                                         << " bytes (id " << header.memoryId << ") is still in use";
    });
    EXPECT_EQ(LiveBlocks(), engineBlocks_) << "blocks made during the test were not disposed of";
    StopEngine();
#if KX_TEST_COUNTS_HANDLES
    EXPECT_EQ(headless::LiveGlobalHandles(), handlesBefore_) << "global memory handles leaked";
    EXPECT_EQ(headless::InvalidGlobalCalls(), invalidCallsBefore_) << "a freed or foreign handle was used";
    EXPECT_EQ(headless::LiveGdiObjects(), gdiObjectsBefore_) << "GDI objects leaked";
    EXPECT_EQ(headless::LiveMemoryDCs() + headless::HeldWindowDCs(), deviceContextsBefore_) << "device contexts leaked";
    EXPECT_EQ(headless::InvalidGdiCalls(), invalidGdiCallsBefore_) << "a GDI call was given a dead or selected object";
#endif
}

void EngineFixture::StartEngine() {
    kxMemStartup(&memory, MemoryLimit());
    ASSERT_EQ(memory.signature, memorySignature) << "the memory manager did not start";
}

void EngineFixture::StopEngine() {
    kxMemShutdown(&memory);
}

int32_t EngineFixture::LiveBlocks() {
    int32_t blocks = 0;
    ForEachBlock(&memory, [&](MemoryRef block) {
        // The scratch free list is itself met in the walk; skipping it keeps its presence from
        // changing the count between SetUp and TearDown.
        if (block != memory.scratchFreeList) ++blocks;
    });
    return blocks;
}

}  // namespace kx::testing
