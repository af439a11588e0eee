// A host's first steps through the DLL: the memory manager, a failure caught in the host's own frame, the
// geometry helpers and the colour conversions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/device.h"
#include "kxtext/geometry.h"
#include "kxtext/library.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;
using kx::MemoryGlobals;
using kx::MemoryRef;
using kx::Try;

// Checks the library against a memory manager of its own for each test: gtest builds a new fixture
// object every time, SetUp starts the manager and TearDown shuts it down. Calls that can raise a
// failure run inside Try, which hands the failure back as a FailureCode, so results have to leave
// the lambda through captured variables. The geometry, colour and library tests at the end need no
// manager and are plain tests.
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
    // The size is counted in records, not bytes: 10 here, although the records take 40 bytes.
    EXPECT_EQ(GetMemorySize(block), 10);

    kx::WithRecords<int32_t>(block, [](std::span<int32_t> numbers) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Read before the first write, so this checks that the new block came zeroed.
            EXPECT_EQ(numbers[i], 0);
            numbers[i] = static_cast<int32_t>(i * i);
        }
    });
    // A second, separate use: the squares must still be there after the first one has ended, and
    // the callback's result comes back through WithRecords. 0 + 1 + 4 + ... + 81 is 285.
    const int32_t sum = kx::WithRecords<int32_t>(block, [](std::span<const int32_t> numbers) {
        int32_t total = 0;
        for (int32_t n : numbers) total += n;
        return total;
    });
    EXPECT_EQ(sum, 285);

    char bytes[8] = "abcdefg";
    // Source comes first, destination second, and the two overlap by five bytes. A plain forward
    // byte copy would smear the first letter into "aaaaaaa"; the terminator at index 7 lies
    // outside the move.
    kx::kxBlockMove(bytes, bytes + 1, 6);
    EXPECT_STREQ(bytes, "aabcdef");

    EXPECT_EQ(DisposeMemory(block), nullptr);
}

TEST_F(HostMemory, AFailureRaisedInTheDllReachesTheHostsFrame) {
    bool reachedAfterRaise = false;
    MemoryRef block = nullptr;
    const FailureCode failure = Try(&memory, [&] {
        // 64 times 0x7FFFFFFF is 137,438,953,408 bytes, which does not fit in 32 bits, so the size
        // must not be allowed to wrap to a small one that succeeds.
        block = kxAllocateNewRef(&memory, 64, 0x7FFFFFFF, 0, 0);
        reachedAfterRaise = true;
    });
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    EXPECT_FALSE(reachedAfterRaise);
    // The call never returned, so the assignment did not happen and the null from the declaration
    // stands.
    EXPECT_EQ(block, nullptr);
    // No frame of the finished Try may stay registered, since it would point into a stack frame
    // that is gone.
    EXPECT_EQ(memory.tryFrames, nullptr);

    // The manager goes on working after the failure.
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 1, 3, 0, 0); }), FailureCode::none);
    EXPECT_EQ(GetMemorySize(block), 3);
    DisposeMemory(block);
}

TEST_F(HostMemory, UsesNestAndAHostsHandleBecomesABlock) {
    MemoryRef block = nullptr;
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 2, 4, 0, 1); }), FailureCode::none);
    // Each UseMemory needs its own UnuseMemory. The second use, made while the first is open, must
    // give the same address.
    auto* const first = static_cast<int16_t*>(UseMemory(block));
    auto* const again = static_cast<int16_t*>(UseMemory(block));
    EXPECT_EQ(first, again);
    first[3] = 1234;
    UnuseMemory(block);
    UnuseMemory(block);
    // The pointer is fetched again instead of reusing the earlier one, because the block was out
    // of use in between.
    EXPECT_EQ(static_cast<int16_t*>(UseMemory(block))[3], 1234);
    UnuseMemory(block);
    DisposeMemory(block);

    // Ten bytes of the host's own global memory make two whole records of four bytes, which keep their values.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(handle, nullptr);
    auto* const bytes = static_cast<uint8_t*>(GlobalLock(handle));
    for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    GlobalUnlock(handle);
    MemoryRef adopted = nullptr;
    ASSERT_EQ(Try(&memory, [&] { adopted = HandleToMemory(&memory, handle, 4); }), FailureCode::none);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(GetMemorySize(adopted), 2);
    const auto* const records = static_cast<const uint8_t*>(UseMemory(adopted));
    // Two records of four bytes cover bytes 1 to 8; the last two of the ten belong to no record
    // and are not looked at.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(records[i], i + 1) << "byte " << i;
    UnuseMemory(adopted);
    DisposeMemory(adopted);

    // A record size of 0 is refused, and the handle stays the host's.
    HGLOBAL kept = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_EQ(Try(&memory, [&] { HandleToMemory(&memory, kept, 0); }), FailureCode::outOfMemory);
    // GlobalFree answers null on success, so this passes only if the refused call left the handle
    // valid.
    EXPECT_EQ(GlobalFree(kept), nullptr);
}

TEST(HostGeometry, ConversionsAndFixedPoint) {
    const RECT windowRect{10, 20, 30, 40};
    kx::Rectangle engineRect{};
    // RECT runs left, top, right, bottom and Rectangle runs top, left, bottom, right, so each pair
    // changes places.
    kx::RectToRectangle(&windowRect, &engineRect);
    EXPECT_EQ(engineRect, (kx::Rectangle{20, 10, 40, 30}));

    // A half rounds up, 3.5 to 4, and one unit less rounds down to 3. The result is still a
    // fixed-point number.
    EXPECT_EQ(kx::kxRoundFixed(kx::ToFixed(3) + kx::fixedOne / 2), kx::ToFixed(4));
    EXPECT_EQ(kx::kxRoundFixed(kx::ToFixed(3) + kx::fixedOne / 2 - 1), kx::ToFixed(3));
}

TEST(HostGeometry, RectanglesGoBackToTheWindowSystemsOrderMoved) {
    const kx::Rectangle engineRect{20, 10, 40, 30};
    RECT windowRect{};
    kx::RectangleToRect(&engineRect, nullptr, &windowRect);
    EXPECT_EQ(windowRect.left, 10);
    EXPECT_EQ(windowRect.top, 20);
    EXPECT_EQ(windowRect.right, 30);
    EXPECT_EQ(windowRect.bottom, 40);
    // A Point holds the vertical part first: 1 moves top and bottom, 2 moves left and right, so
    // left becomes 10 + 2 = 12 and top 20 + 1 = 21.
    const kx::Point by{1, 2};
    kx::RectangleToRect(&engineRect, &by, &windowRect);
    EXPECT_EQ(windowRect.left, 12);
    EXPECT_EQ(windowRect.top, 21);
    EXPECT_EQ(windowRect.right, 32);
    EXPECT_EQ(windowRect.bottom, 41);
}

TEST(HostGeometry, ScalingARectangle) {
    const kx::Rectangle source{10, 20, 30, 40};
    const kx::Point by{5, 5};
    struct Case {
        kx::ScaleRecord scale;
        bool scaled;
        const kx::Point* offset;
        kx::Rectangle expected;
    };
    // About {10, 20} by 3/2 the bottom is 10 + (30 - 10) * 3/2 = 40 and the right 20 + (40 - 20) *
    // 3/2 = 50. In the last case the offset is added before scaling: (10 + 5) * 2 = 30.
    const Case cases[] = {
        {{{0, 0}, kx::JoinHalves(3, 2)}, true, nullptr, {15, 30, 45, 60}},    // by 3/2 about the origin
        {{{10, 20}, kx::JoinHalves(3, 2)}, true, nullptr, {10, 20, 40, 50}},  // about the top left
        {{{0, 0}, -kx::JoinHalves(2, 1)}, true, nullptr, {5, 10, 15, 20}},    // a negative factor divides
        {{{0, 0}, 0}, true, &by, {15, 25, 35, 45}},                           // 0 does not scale
        {{{0, 0}, 0}, false, &by, {15, 25, 35, 45}},                          // nor does no record
        {{{0, 0}, kx::JoinHalves(2, 1)}, true, &by, {30, 50, 70, 90}},        // the offset is scaled too
    };
    for (const Case& c : cases) {
        kx::Rectangle result{};
        kx::kxScaleRectToRect(c.scaled ? &c.scale : nullptr, &source, &result, c.offset);
        EXPECT_EQ(result, c.expected) << "factor " << std::hex << c.scale.factor;
    }
}

TEST(HostColors, WindowColoursWidenAndComeBack) {
    const kx::ColorRef mixed = RGB(0x12, 0x80, 0x00);
    kx::EngineColor wide{};
    kx::kxOSToKxColor(&mixed, &wide);
    // A channel byte becomes the high byte with 0xFF below it, 0x12 to 0x12FF, but 0 stays 0, so
    // black remains black.
    EXPECT_EQ(wide, (kx::EngineColor{0x12FF, 0x80FF, 0, 0}));

    // The flag byte is not read, and every channel value survives the round trip.
    for (uint32_t value = 0; value < 256; ++value) {
        const kx::ColorRef original = RGB(value, 255 - value, value / 2) | 0x02000000;
        kx::EngineColor engine{};
        // Starts with every bit set, so the top byte is 0 afterwards only if the conversion wrote
        // it.
        kx::ColorRef back = 0xFFFFFFFF;
        kx::kxOSToKxColor(&original, &engine);
        kx::kxColorToOS(&engine, &back);
        EXPECT_EQ(back, original & 0xFFFFFF) << value;
    }
    const kx::EngineColor fine{0x1234, 0xABCD, 0x00FF, 7};
    kx::ColorRef narrow = 0;
    kx::kxColorToOS(&fine, &narrow);
    // Narrowing keeps the high byte and does not round: 0xABCD gives 0xAB and 0x00FF gives 0. The
    // fourth field, 7, leaves no trace.
    EXPECT_EQ(narrow, RGB(0x12, 0xAB, 0x00));
}

TEST(HostLibrary, TheExitProcedureAnswersOne) {
    EXPECT_EQ(WEP(0), 1);
}

}  // namespace
