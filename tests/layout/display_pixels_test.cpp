// A short document drawn by the window system into a bitmap: ink stays inside the laid-out lines, and drawing
// through the off-screen bitmap gives the same pixels as drawing straight on. The Linux stand-in draws no
// pixels.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "kxtext/text.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 300;
constexpr int surfaceHeight = 200;

class DisplayPixelTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), surfaceWidth, -surfaceHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        previous = SelectObject(dc, surface);
        kxInitDevice(&globals, nullptr, dc, &device);
        const Rectangle page{0, 0, surfaceHeight, surfaceWidth};
        kxSetAreaBounds(document, &page, &page);
    }
    void TearDown() override {
        kxCloseDevice(&globals, &device);
        SelectObject(dc, previous);
        DeleteObject(surface);
        DeleteDC(dc);
        DocumentFixture::TearDown();
    }

    std::vector<uint32_t> Draw(DrawMode mode) {
        PatBlt(dc, 0, 0, surfaceWidth, surfaceHeight, WHITENESS);
        kxDisplay(document, &device, nullptr, nullptr, nullptr, mode);
        GdiFlush();
        const auto* pixels = static_cast<const uint32_t*>(bits);
        std::vector<uint32_t> copy(pixels, pixels + surfaceWidth * surfaceHeight);
        for (uint32_t& pixel : copy) pixel &= 0xFFFFFF;
        return copy;
    }

    std::vector<Rectangle> LineBounds() {
        std::vector<Rectangle> lines;
        DocumentRecord* record = Record();
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            for (const LinePoint& point : UseRecords<LinePoint>(block.linePoints)) {
                if (point.flags == terminatorFlags) break;
                lines.push_back(point.bounds);
            }
            UnuseMemory(block.linePoints);
        }
        UnuseMemory(record->textBlocks);
        Release();
        return lines;
    }

    HDC dc = nullptr;
    HBITMAP surface = nullptr;
    HGDIOBJ previous = nullptr;
    void* bits = nullptr;
    DeviceRecord device{};
};

TEST_F(DisplayPixelTest, InkStaysInsideTheLinesAndBothWaysOfDrawingAgree) {
    Insert("Hello\rWorld of text\rx", 0);
    const std::vector<uint32_t> direct = Draw(DrawMode::direct);
    const std::vector<Rectangle> lines = LineBounds();
    ASSERT_EQ(lines.size(), 3u);
    std::vector<int> inkPerLine(lines.size(), 0);
    int stray = 0;
    for (int v = 0; v < surfaceHeight; ++v) {
        for (int h = 0; h < surfaceWidth; ++h) {
            if (direct[v * surfaceWidth + h] == 0xFFFFFF) continue;
            bool inside = false;
            for (size_t i = 0; i < lines.size(); ++i) {
                const Rectangle& line = lines[i];
                if (v >= line.top && v < line.bottom && h >= line.left && h < line.right) {
                    ++inkPerLine[i];
                    inside = true;
                }
            }
            if (!inside) ++stray;
        }
    }
    EXPECT_EQ(stray, 0);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_GT(inkPerLine[i], 0) << "line " << i;
    EXPECT_EQ(Draw(DrawMode::offscreen), direct);
}

}  // namespace
}  // namespace kx::testing
#endif
