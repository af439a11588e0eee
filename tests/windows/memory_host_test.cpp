// A host's first steps through the DLL: the memory manager, a failure caught in the host's own frame, and
// the geometry helpers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/geometry.h"
#include "kxtext/library.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;
using kx::MemoryGlobals;
using kx::MemoryRef;
using kx::Try;

class HostMemory : public ::testing::Test {
protected:
    void SetUp() override { kxMemStartup(&memory, 0); }
    void TearDown() override { kxMemShutdown(&memory); }

    MemoryGlobals memory{};
};

TEST_F(HostMemory, BlocksKeepTheirRecordsThroughTheDll) {
    MemoryRef block = nullptr;
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, sizeof(int32_t), 10, 4, 1); }), FailureCode::none);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetMemorySize(block), 10);

    kx::WithRecords<int32_t>(block, [](std::span<int32_t> numbers) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(numbers[i], 0);
            numbers[i] = static_cast<int32_t>(i * i);
        }
    });
    const int32_t sum = kx::WithRecords<int32_t>(block, [](std::span<const int32_t> numbers) {
        int32_t total = 0;
        for (int32_t n : numbers) total += n;
        return total;
    });
    EXPECT_EQ(sum, 285);

    char bytes[8] = "abcdefg";
    kx::kxBlockMove(bytes, bytes + 1, 6);
    EXPECT_STREQ(bytes, "aabcdef");

    EXPECT_EQ(DisposeMemory(block), nullptr);
}

TEST_F(HostMemory, AFailureRaisedInTheDllReachesTheHostsFrame) {
    bool reachedAfterRaise = false;
    MemoryRef block = nullptr;
    const FailureCode failure = Try(&memory, [&] {
        block = kxAllocateNewRef(&memory, 64, 0x7FFFFFFF, 0, 0);
        reachedAfterRaise = true;
    });
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    EXPECT_FALSE(reachedAfterRaise);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(memory.tryFrames, nullptr);

    // The manager goes on working after the failure.
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 1, 3, 0, 0); }), FailureCode::none);
    EXPECT_EQ(GetMemorySize(block), 3);
    DisposeMemory(block);
}

TEST(HostGeometry, ConversionsAndFixedPoint) {
    const RECT windowRect{10, 20, 30, 40};
    kx::Rectangle engineRect{};
    kx::RectToRectangle(&windowRect, &engineRect);
    EXPECT_EQ(engineRect, (kx::Rectangle{20, 10, 40, 30}));

    EXPECT_EQ(kx::kxRoundFixed(kx::ToFixed(3) + kx::fixedOne / 2), kx::ToFixed(4));
    EXPECT_EQ(kx::kxRoundFixed(kx::ToFixed(3) + kx::fixedOne / 2 - 1), kx::ToFixed(3));
}

TEST(HostLibrary, TheExitProcedureAnswersOne) {
    EXPECT_EQ(WEP(0), 1);
}

}  // namespace
