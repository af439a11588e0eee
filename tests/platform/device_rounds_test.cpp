// A host's whole cycle, repeated: a document made, filled from an RTF block, drawn on a device the host built
// over its own device context, and disposed of. What a round makes, it frees.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/geometry.h"
#include "kxtext/import.h"
#include "memory/blocks.h"
#include "platform/windows/devices.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr char rtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Round {\\b bold} and {\\i italic}\\par again}";

class DeviceRounds : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        const Rectangle page{4, 4, 76, 196};
        area_ = kxRectToShape(&memory, &page);
        source_ = kxAllocateNewRef(&memory, 1, sizeof rtf - 1, 0, 0);
        std::memcpy(UseMemory(source_), rtf, sizeof rtf - 1);
        UnuseMemory(source_);
        dc_ = CreateCompatibleDC(nullptr);
    }
    void TearDown() override {
        DeleteDC(dc_);
        DisposeMemory(source_);
        kxDisposeShape(area_);
        DocumentFixture::TearDown();
    }

    // One round; with `handOver` the document takes the host's device over, else the device is only lent to
    // the drawing call and is left to the caller in `device`.
    void Round(bool handOver, DeviceRecord* device) {
        const DocumentRef round = kxNew(&globals, nullptr, area_, area_, nullptr, {});
        ASSERT_NE(round, nullptr);
        EXPECT_EQ(kxXpaste(round, {}, source_, PasteKind::rtf), FailureCode::none);
        EXPECT_EQ(kxTextSize(round), 27);
        kxInitDevice(&globals, nullptr, dc_, device);
        if (handOver) {
            kxSetDefaultDevice(round, device);
            kxDisplay(round, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
        } else {
            kxDisplay(round, device, nullptr, nullptr, nullptr, DrawMode::direct);
        }
        kxDispose(round);
    }

    Shape area_ = nullptr;
    MemoryRef source_ = nullptr;
    HDC dc_ = nullptr;
};

// Blocks come back at once. The bytes settle once each of the engine's three character-position slots has
// held this text's positions, and stay from then on.
TEST_F(DeviceRounds, ARoundWithTheDeviceHandedOverLeavesNoBlock) {
    const int32_t before = LiveBlocks();
    int32_t settledBytes = 0;
    for (int round = 1; round <= 6; ++round) {
        DeviceRecord device{};
        Round(true, &device);
        EXPECT_EQ(LiveBlocks(), before) << "round " << round;
        if (round == 3) settledBytes = memory.bytesAllocated;
        if (round > 3) {
            EXPECT_EQ(memory.bytesAllocated, settledBytes) << "round " << round;
        }
    }
}

// A device only lent to the drawing keeps its one block (its saved-state stack) until it is closed.
TEST_F(DeviceRounds, ALentDeviceKeepsItsBlockUntilClosed) {
    const int32_t before = LiveBlocks();
    DeviceRecord device{};
    Round(false, &device);
    EXPECT_EQ(LiveBlocks(), before + 1);
    kxCloseDevice(&globals, &device);
    EXPECT_EQ(LiveBlocks(), before);
}

}  // namespace
}  // namespace kx::testing
