// The drawing routines against the window system's own pixels: fills, lines, frames and a bitmap record
// whose stored rows are further apart than the window system takes them. The Linux stand-in draws no pixels.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kxtext/engine.h"
#include "memory/blocks.h"
#include "platform/windows/devices.h"
#include "platform/windows/gdi_draw.h"
#include "support/pixel_engine.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 200;
constexpr int surfaceHeight = 120;
constexpr uint32_t white = 0xFFFFFF;

class GdiDrawPixelTest : public PixelEngineTest {
protected:
    GdiDrawPixelTest() : PixelEngineTest(surfaceWidth, surfaceHeight) {}

    // The base runs first because the device record is built from `globals` and `dc`. StopEngine
    // goes the other way round and closes the device while `globals` still stands.
    void StartEngine() override {
        PixelEngineTest::StartEngine();
        kxInitDeviceRecord(&globals, nullptr, dc, &device);
    }
    void StopEngine() override {
        kxCloseDevice(&globals, &device);
        PixelEngineTest::StopEngine();
    }

    DeviceRecord device{};
};

TEST_F(GdiDrawPixelTest, FillsLinesAndFramesCoverExactlyTheirRectangles) {
    // Rectangles are top, left, bottom, right, and Pixel takes the row, then the column. The fill
    // covers rows 10 to 29 and columns 20 to 59.
    const Rectangle filled{10, 20, 30, 60};
    // Red sits in the low byte here, as in a COLORREF, but in the high one in what Pixel answers:
    // 0x000000FF comes back as 0xFF0000.
    FillRectColor(&device, &filled, 0, FrameKind::plain, 0x000000FF);
    EXPECT_EQ(Pixel(10, 20), 0xFF0000u);
    EXPECT_EQ(Pixel(29, 59), 0xFF0000u);
    EXPECT_EQ(Pixel(30, 59), white);
    EXPECT_EQ(Pixel(29, 60), white);

    const Point from{40, 5}, to{40, 50};
    // The pen hangs below and to the right of the points: with width 3 it covers rows 40 to 42 and
    // runs on to column 52.
    DrawDeviceLine(&device, &from, &to, 0x0000FF00, 3);
    EXPECT_EQ(Pixel(40, 5), 0x00FF00u);
    EXPECT_EQ(Pixel(42, 52), 0x00FF00u);
    EXPECT_EQ(Pixel(43, 20), white);
    EXPECT_EQ(Pixel(41, 53), white);

    const Rectangle framed{50, 60, 70, 100};
    FrameDeviceRect(&device, &framed, 0, FrameKind::plain, 5);
    EXPECT_EQ(Pixel(50, 60), 0u);
    EXPECT_EQ(Pixel(69, 99), 0u);
    EXPECT_EQ(Pixel(51, 61), white) << "one pixel wide, whatever the width";
    EXPECT_EQ(Pixel(70, 100), white);
}

TEST_F(GdiDrawPixelTest, ABitmapRecordIsDrawnRowByRowAsItIsStored) {
    const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 0, false);
    const Rectangle bounds{0, 0, 8, 16};
    BitmapRecord* record = NewBitmapRecord(&device, &bounds, 1, nullptr, 0, 0, block);
    ASSERT_EQ(record->rowBytes, 8);
    // Odd rows set: white where bits are set, black where they are clear.
    auto* pixels = reinterpret_cast<uint8_t*>(record) + sizeof(BitmapRecord);
    // Sixteen one-bit pixels need 2 bytes, but stored rows lie 8 apart. Taken 2 apart, drawn rows
    // 0 to 3 would all come from stored row 0, and row 1 would be black.
    for (int row = 1; row < 8; row += 2) std::memset(pixels + row * 8, 0xFF, 8);
    UnuseMemory(block);
    // A one-bit bitmap takes its colours from the target: clear bits get the text colour, set bits
    // the background colour.
    SetTextColor(dc, 0);
    SetBkColor(dc, white);
    const Rectangle destination{80, 10, 88, 26};
    DrawBitmapRecord(&device, block, nullptr, &destination, TransferMode::copy);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(Pixel(80 + row, 10), row % 2 == 0 ? 0u : white) << "row " << row;
        EXPECT_EQ(Pixel(80 + row, 25), row % 2 == 0 ? 0u : white) << "row " << row;
    }
    EXPECT_EQ(Pixel(80, 26), white);
    DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
#endif
