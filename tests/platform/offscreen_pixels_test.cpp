// Off-screen bands against the window system's own pixels: each band is erased in the page colour, drawn at
// its offset and copied back in place. The Linux stand-in draws no pixels.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "kxtext/engine.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "platform/windows/gdi_draw.h"
#include "platform/windows/offscreen.h"
#include "support/pixel_engine.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 240;
constexpr int surfaceHeight = 140;

// Engine on a small bitmap surface with a document record filled in by hand. The surface is larger
// than the drawn area on each side, so pixels outside it can be checked.
class OffscreenPixelTest : public PixelEngineTest {
protected:
    OffscreenPixelTest() : PixelEngineTest(surfaceWidth, surfaceHeight) {}

    void StartEngine() override {
        PixelEngineTest::StartEngine();
        // The default device comes up first, then the shape, then the document's device on the
        // test's dc. The document's device is made current because FillRectColor in the test draws
        // through globals.currentDevice.
        kxInitDeviceRecord(&globals, nullptr, nullptr, &globals.defaultDevice);
        globals.emptyShape = kxRectToShape(&memory, nullptr);
        document.globals = &globals;
        document.pageColor = {0, 0, 0xFFFF, 0};
        kxInitDeviceRecord(&globals, nullptr, dc, &document.device);
        globals.currentDevice = &document.device;
    }
    void StopEngine() override {
        // Undone before the base teardown, since the dc and the memory behind the shape belong to
        // the base class.
        kxCloseDevice(&globals, &document.device);
        kxCloseDevice(&globals, &globals.defaultDevice);
        kxDisposeShape(globals.emptyShape);
        PixelEngineTest::StopEngine();
    }

    DocumentRecord document{};
};

TEST_F(OffscreenPixelTest, BandsAreErasedDrawnAtTheirOffsetAndCopiedBackInPlace) {
    // A budget of a few rows, so that the area takes several bands.
    globals.offscreenBudget = 3000;
    const Rectangle area{10, 10, 110, 210};
    // Edges run top, left, bottom, right: ink covers rows 30 to 89 and columns 30 to 69, wholly
    // inside the area.
    const Rectangle ink{30, 30, 90, 70};
    Rectangle band;
    Point origin;
    int bands = 0;
    kxBeginOffscreen(&document, &area, &band, &origin, DrawMode::offscreen, nullptr, 0);
    do {
        ++bands;
        Rectangle placed = ink;
        // Adding the origin turns page coordinates into those of the current band. The whole
        // rectangle is filled on each pass, and whatever lies outside the band has to be dropped
        // there.
        placed.top += origin.v;
        placed.bottom += origin.v;
        placed.left += origin.h;
        placed.right += origin.h;
        FillRectColor(globals.currentDevice, &placed, 0, FrameKind::plain, 0x000000FF);
    } while (kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &origin, &band, 0) == 0 && bands < 1000);
    EXPECT_GT(bands, 2);
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);

    EXPECT_EQ(Pixel(9, 9), 0xFFFFFFu) << "outside the area";
    // Pixel takes the row first. Bottom and right edges are exclusive, so row 110 is still white
    // while row 109 at column 209 is page colour.
    EXPECT_EQ(Pixel(110, 100), 0xFFFFFFu);
    EXPECT_EQ(Pixel(10, 10), 0x0000FFu) << "the page colour";
    EXPECT_EQ(Pixel(109, 209), 0x0000FFu);
    for (int v = 30; v < 90; v += 7) {
        // The fill colour 0x000000FF has red in its low byte, whereas Pixel reports red in the
        // high one.
        EXPECT_EQ(Pixel(v, 30), 0xFF0000u) << "row " << v;
        EXPECT_EQ(Pixel(v, 69), 0xFF0000u) << "row " << v;
        EXPECT_EQ(Pixel(v, 70), 0x0000FFu) << "row " << v;
    }
    EXPECT_EQ(Pixel(29, 40), 0x0000FFu);
    EXPECT_EQ(Pixel(90, 40), 0x0000FFu);
}

}  // namespace
}  // namespace kx::testing
#endif
