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
#include "support/consistency.h"
#include "support/pixel_document.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 300;
constexpr int surfaceHeight = 200;

class DisplayPixelTest : public PixelDocumentFixture {
protected:
    DisplayPixelTest() : PixelDocumentFixture(surfaceWidth, surfaceHeight) {}

    // Gathers the bounds of the document's line records as they stand after the draw. Each block's
    // record array is closed by a terminator, which has no line of its own, so the walk over that
    // block stops there. The rectangles are copied out before the memory is given back.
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
};

TEST_F(DisplayPixelTest, InkStaysInsideTheLinesAndBothWaysOfDrawingAgree) {
    Insert("Hello\rWorld of text\rx", 0);
    const std::vector<uint32_t> direct = Draw(DrawMode::direct);
    const std::vector<Rectangle> lines = LineBounds();
    // The two paragraph ends make three lines, as long as none of the texts wraps within the 300
    // units of width.
    ASSERT_EQ(lines.size(), 3u);
    std::vector<int> inkPerLine(lines.size(), 0);
    int stray = 0;
    for (int v = 0; v < surfaceHeight; ++v) {
        for (int h = 0; h < surfaceWidth; ++h) {
            if (direct[v * surfaceWidth + h] == 0xFFFFFF) continue;
            bool inside = false;
            for (size_t i = 0; i < lines.size(); ++i) {
                const Rectangle& line = lines[i];
                // Top and left belong to the line, bottom and right do not, so a pixel on the
                // border of two adjoining lines is counted for the lower one only.
                if (v >= line.top && v < line.bottom && h >= line.left && h < line.right) {
                    ++inkPerLine[i];
                    inside = true;
                }
            }
            if (!inside) ++stray;
        }
    }
    EXPECT_EQ(stray, 0);
    // Without this check, a drawing that left a line blank would pass, since no ink also means no
    // stray ink.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_GT(inkPerLine[i], 0) << "line " << i;
    EXPECT_EQ(Draw(DrawMode::offscreen), direct);
}

}  // namespace
}  // namespace kx::testing
#endif
