// The memory context of off-screen drawing on a display serves every drawing, mapped once, and each drawing
// finds it as a new one; other devices get a context of their own each time.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/offscreen_fixture.h"
#include "platform/windows/offscreen.h"

namespace kx::testing {
namespace {

class KeptOffscreenTest : public OffscreenFixture {
protected:
    void StartEngine() override {
        OffscreenFixture::StartEngine();
        screen = GetDC(nullptr);
        document.pageColor = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        OpenDocumentDevice(screen);
        dcsBefore = headless::LiveMemoryDCs();
        headless::ResetGdiCallCounts();
    }
    void StopEngine() override {
        OffscreenFixture::StopEngine();
        ReleaseDC(nullptr, screen);
    }

    // Draws the area band by band, calling `inBand` in each; answers the band heights.
    template <typename InBand>
    std::vector<int32_t> Draw(const Rectangle& area, InBand&& inBand) {
        std::vector<int32_t> heights;
        Rectangle band;
        Point origin;
        kxBeginOffscreen(&document, &area, &band, &origin, DrawMode::offscreen, nullptr, 0);
        do {
            heights.push_back(band.Height());
            inBand(globals.defaultDevice.dc);
        } while (kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &origin, &band, 0) == 0 &&
                 heights.size() < 100);
        return heights;
    }

    HDC screen = nullptr;
    int32_t dcsBefore = 0;
};

TEST_F(KeptOffscreenTest, DrawingsOnADisplayShareOneMappedContextThatComesBackAsNew) {
    LOGFONTA description{};
    description.lfHeight = 20;
    const HFONT font = CreateFontIndirectA(&description);
    HGDIOBJ firstFont = nullptr;
    std::vector<HDC> used;
    // 1000 pixels at 32 bits a pixel: 126 * 32 = 4032 bytes a row, 11 rows a band.
    const std::vector<int32_t> first = Draw({0, 0, 30, 1000}, [&](HDC dc) {
        used.push_back(dc);
        if (firstFont == nullptr) firstFont = GetCurrentObject(dc, OBJ_FONT);
        SelectObject(dc, font);
        SetTextColor(dc, RGB(200, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        SetMapMode(dc, MM_TEXT);
    });
    EXPECT_EQ(first, (std::vector<int32_t>{11, 11, 8}));
    EXPECT_EQ(headless::LiveMemoryDCs(), dcsBefore + 1) << "the context is kept for the next drawing";
    EXPECT_EQ(globals.defaultDevice.dc, nullptr);
    EXPECT_EQ(globals.offscreenBitmap, nullptr);

    Draw({40, 0, 50, 300}, [&](HDC dc) {
        used.push_back(dc);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), firstFont);
        EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
        EXPECT_EQ(GetBkMode(dc), OPAQUE);
        const headless::Mapping mapping = headless::MappingOf(dc);
        EXPECT_EQ(mapping.mode, MM_ISOTROPIC);
        EXPECT_EQ(mapping.windowExtent.cx, 96);
        EXPECT_EQ(mapping.viewportExtent.cx, 96);
    });
    ASSERT_EQ(used.size(), 4u);
    for (HDC dc : used) EXPECT_EQ(dc, used[0]);
    EXPECT_EQ(headless::GdiCallCount("CreateCompatibleDC"), 1);
    EXPECT_EQ(headless::GdiCallCount("SetViewportExtEx"), 1);
    EXPECT_EQ(headless::GdiCallCount("CreateCompatibleBitmap"), 2) << "a bitmap for each drawing";

    // The font is no longer selected anywhere (the fixture fails a deletion of a selected object), and the
    // context goes when the off-screen device closes.
    DeleteObject(font);
    kxReleaseOffscreenContext(&globals);
    EXPECT_EQ(headless::LiveMemoryDCs(), dcsBefore);
}

TEST_F(KeptOffscreenTest, APaletteOrAPrinterGetsAContextOfItsOwnForEachDrawing) {
    LOGPALETTE colours{0x300, 1, {{10, 20, 30, 0}}};
    const HPALETTE palette = CreatePalette(&colours);
    const HDC printer = headless::CreateTestDC(300, 300, 2000, 1000);
    struct Case {
        const char* name;
        HDC dc;
        HPALETTE palette;
    };
    for (const Case& each : {Case{"palette", screen, palette}, Case{"printer", printer, nullptr}}) {
        document.device.dc = each.dc;
        document.device.displayDC = each.dc;
        document.device.palette = each.palette;
        headless::ResetGdiCallCounts();
        const int32_t before = headless::LiveMemoryDCs();
        for (int drawing = 0; drawing < 2; ++drawing) {
            Draw({0, 0, 10, 100}, [](HDC) {});
            EXPECT_EQ(headless::LiveMemoryDCs(), before) << each.name;
        }
        EXPECT_EQ(headless::GdiCallCount("CreateCompatibleDC"), 2) << each.name;
    }
    document.device.palette = nullptr;
    document.device.dc = screen;
    document.device.displayDC = screen;
    DeleteDC(printer);
    DeleteObject(palette);
}

}  // namespace
}  // namespace kx::testing
