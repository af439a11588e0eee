// A packing stream that grows while the memory refuses the room it asks for ahead.
#include <gtest/gtest.h>

#include "formats/native/pack.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

#include <windows.h>

namespace kx::testing {
namespace {

class PackGrowthTest : public EngineFixture {};

// The room ahead is only a saving: when the memory refuses it, the stream still grows by what the number needs,
// raises nothing and packs the same bytes.
TEST_F(PackGrowthTest, ARefusedReservationStillPacksEveryNumber) {
    constexpr int32_t count = 400;
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 0, false);
    PackStream stream;
    OpenPackOutput(&stream, block);
    const int32_t refusedBefore = headless::RefusedAllocations();
    // The stream's first growth asks for room ahead; its first try and the retry once the reserve is given up
    // are refused.
    headless::FailAllocationAfter(0, 2);
    const FailureCode failure = Try(&memory, [&] {
        for (int32_t value = 0; value < count; ++value) PackNumber(&stream, PackKind::number32, value * 7);
    });
    headless::StopFailingAllocations();
    EXPECT_EQ(failure, FailureCode::none);
    EXPECT_EQ(headless::RefusedAllocations() - refusedBefore, 2);
    PackEnd(&stream);

    PackStream back;
    OpenPackStream(&back, block, 0);
    EXPECT_EQ(UnpackedSize(&back), count * 4);
    for (int32_t value = 0; value < count; ++value) ASSERT_EQ(UnpackNumber(&back), value * 7) << value;
    EXPECT_FALSE(UnpackHasData(&back));
    ClosePackStream(&back);
    DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
