// A bordered table with shaded cells and a bordered paragraph, drawn by the window system into a bitmap: the
// border lines and the shading colours fall on the pixels the table and paragraph geometry gives, and nowhere
// else. The Linux stand-in draws no pixels.
//
// With KXTEST_TABLE_PICTURE set to a file name, the drawn bitmap is also written there as a binary PPM.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/rows_columns.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "kxtext/paragraph.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/par_borders.h"
#include "memory/records.h"
#include "platform/windows/devices.h"
#include "support/consistency.h"
#include "support/pixel_document.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 420;
constexpr int surfaceHeight = 120;
constexpr uint32_t white = 0xFFFFFF;
constexpr uint32_t black = 0x000000;
// Pixels read back as 0x00RRGGBB; the engine's colours are 0x00BBGGRR.
constexpr ColorRef redShading = 0x0000FF;
constexpr uint32_t redPixel = 0xFF0000;
constexpr ColorRef greenShading = 0x00FF00;
constexpr uint32_t greenPixel = 0x00FF00;

bool Inside(const Rectangle& r, int v, int h) {
    return v >= r.top && v < r.bottom && h >= r.left && h < r.right;
}

// The one-pixel ring just inside `r`.
bool OnRing(const Rectangle& r, int v, int h) {
    return Inside(r, v, h) && (v == r.top || v == r.bottom - 1 || h == r.left || h == r.right - 1);
}

// A document drawn by the window system into a white bitmap of surfaceWidth by surfaceHeight pixels.
class PixelDocumentTest : public PixelDocumentFixture {
protected:
    PixelDocumentTest() : PixelDocumentFixture(surfaceWidth, surfaceHeight) {}

    std::vector<uint32_t> Draw(DrawMode mode) {
        const std::vector<uint32_t> copy = PixelDocumentFixture::Draw(mode);
        if (const char* name = std::getenv("KXTEST_TABLE_PICTURE")) WritePicture(name, copy);
        return copy;
    }
    static void WritePicture(const char* name, const std::vector<uint32_t>& pixels) {
        FILE* file = std::fopen(name, "wb");
        if (file == nullptr) return;
        std::fprintf(file, "P6\n%d %d\n255\n", surfaceWidth, surfaceHeight);
        for (const uint32_t pixel : pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                          static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
    }

    // The record at `offset` and the frame kxParBorderRect gives its line.
    Rectangle FrameAt(int32_t offset, Rectangle* bounds) {
        DocumentRecord* const record = Record();
        TextBlock* const block = kxFindTextBlock(record, offset, nullptr, true, true);
        const LinePoint* points = static_cast<const LinePoint*>(UseMemory(block->linePoints));
        int32_t i = 0;
        while (points[i].flags != terminatorFlags && points[i].offset + block->startOffset != offset) ++i;
        const LinePoint point = points[i];
        UnuseMemory(block->linePoints);
        const ParInfo par = *kxUseParAtOffset(record, offset);
        UnuseMemory(record->pars);
        Rectangle frame{};
        kxParBorderRect(record, &point, &par, &frame);
        UnuseMemory(record->textBlocks);
        Release();
        if (bounds != nullptr) *bounds = point.bounds;
        return frame;
    }
};

class TablePixelTest : public PixelDocumentTest {
protected:
    // "a\t\rz\rq": a one-row table of two 100-wide cells with one-pixel lines on every side, the first cell
    // shaded red and the second green; a paragraph "z" with a border of its own; a plain paragraph "q".
    void SetUp() override {
        PixelDocumentTest::SetUp();
        Insert("z\rq", 0);
        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 100;
        descriptor.cellBorder = 0x01010101;
        descriptor.shading = static_cast<int32_t>(redShading);
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 1, DrawMode::none); }), FailureCode::none);
        kxSetTableCellShading(document, 0, 1, greenShading, DrawMode::none);
        Insert("a", 0);
        ParInfo bordered{};
        ParInfo mask{};
        bordered.border = 0x01010101;
        mask.border = 0xFFFFFFFF;
        bordered.borderSpacing = 3;
        mask.borderSpacing = -1;
        const OffsetPair z{3, 3};
        kxSetParInfo(document, &z, &bordered, &mask, DrawMode::none);
        ASSERT_EQ(DocumentText(document), "a\t\rz\rq");
    }
};

TEST_F(TablePixelTest, BordersAndShadingFallOnTheirCellsAndParagraph) {
    // Straight onto the device as through the off-screen bitmap: a line's text never paints over the border
    // the line above it drew.
    for (const DrawMode mode : {DrawMode::offscreen, DrawMode::direct}) {
        SCOPED_TRACE(Raw(mode));
        const std::vector<uint32_t> pixels = Draw(mode);

        // The geometry: the row's bounds, each cell's column strip, each cell's and the paragraph's frame.
        Rectangle row{};
        Rectangle strips[2]{};
        DocumentRecord* record = Record();
        kxGetTableRowBounds(record, 0, &row);
        for (int c = 0; c < 2; ++c) {
            const Point inCell{row.top + 2, 50 + 100 * c};
            ASSERT_EQ(kxFindTableCellAtPoint(record, &inCell, nullptr, &strips[c], nullptr), c + 1);
        }
        Release();
        const Rectangle cells[2] = {FrameAt(0, nullptr), FrameAt(2, nullptr)};
        Rectangle zLine{};
        Rectangle qLine{};
        const Rectangle paragraph = FrameAt(3, &zLine);
        FrameAt(5, &qLine);
        // Worked out by hand: two 100-wide columns from the page's left edge; the row, its cells and the strips
        // share top and bottom; the paragraph spans the page and lies below the table.
        EXPECT_EQ(row.top, 0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(strips[c], (Rectangle{row.top, 100 * c, row.bottom, 100 * c + 100})) << c;
            EXPECT_EQ(cells[c], strips[c]) << c;
        }
        EXPECT_EQ(paragraph, (Rectangle{row.bottom, 0, zLine.bottom, surfaceWidth}));
        ASSERT_LT(qLine.bottom, surfaceHeight);

        // The table's lines: its outline and the one shared edge between the cells, drawn once.
        const Rectangle table{row.top, 0, row.bottom, 200};
        const auto tableLine = [&](int v, int h) { return OnRing(table, v, h) || (h == 100 && Inside(table, v, h)); };
        const Rectangle interiors[2] = {{row.top + 1, 1, row.bottom - 1, 100}, {row.top + 1, 101, row.bottom - 1, 199}};
        const uint32_t shades[2] = {redPixel, greenPixel};
        int shaded[2] = {0, 0};
        int wrongLine = 0;
        int strayShading = 0;
        int strayInk = 0;
        for (int v = 0; v < surfaceHeight; ++v) {
            for (int h = 0; h < surfaceWidth; ++h) {
                const uint32_t pixel = pixels[v * surfaceWidth + h];
                if (tableLine(v, h) || OnRing(paragraph, v, h)) {
                    if (pixel != black) ++wrongLine;
                    continue;
                }
                bool inCell = false;
                for (int c = 0; c < 2; ++c) {
                    if (!Inside(interiors[c], v, h)) continue;
                    inCell = true;
                    if (pixel == shades[c]) ++shaded[c];
                }
                if (pixel == redPixel || pixel == greenPixel) {
                    const bool right = (pixel == redPixel && Inside(interiors[0], v, h)) ||
                                       (pixel == greenPixel && Inside(interiors[1], v, h));
                    if (!right) ++strayShading;
                    continue;
                }
                // Whatever else is not white is the ink of a line's text.
                if (pixel != white && !inCell && !Inside(zLine, v, h) && !Inside(qLine, v, h)) ++strayInk;
            }
        }
        EXPECT_EQ(wrongLine, 0);
        EXPECT_EQ(strayShading, 0);
        EXPECT_EQ(strayInk, 0);
        // The shading fills the cells but for the text's ink ("a" in the first cell, nothing in the second).
        for (int c = 0; c < 2; ++c) {
            const int area = (interiors[c].bottom - interiors[c].top) * (interiors[c].right - interiors[c].left);
            EXPECT_GE(shaded[c] * 10, area * 9) << "cell " << c + 1;
        }
        EXPECT_EQ(shaded[1], (interiors[1].bottom - interiors[1].top) * (interiors[1].right - interiors[1].left));
    }
}

// A table of two rows of two 100-wide cells with one-pixel lines on every side, whose first row has cells of
// several lines: "a" and "b" split by a line break, and a text that wraps over three lines; "d" and "e" below.
class MultiLineCellPixelTest : public PixelDocumentTest {
protected:
    void SetUp() override {
        PixelDocumentTest::SetUp();
        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 100;
        descriptor.cellBorder = 0x01010101;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 2, DrawMode::none); }), FailureCode::none);
        Insert("e", 3);
        Insert("d", 2);
        Insert(wrapping, 1);
        Insert("a\nb", 0);
        secondRow = static_cast<int32_t>(wrapping.size()) + 5;
        ASSERT_EQ(DocumentText(document), "a\nb\t" + wrapping + "\rd\te\r");
    }
    const std::string wrapping = "cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc";
    int32_t secondRow = 0;
};

// The longest run of black pixels on row `v` between `left` and `right`.
int LongestBlackRun(const std::vector<uint32_t>& pixels, int v, int left, int right) {
    int longest = 0;
    int run = 0;
    for (int h = left; h < right; ++h) {
        run = pixels[v * surfaceWidth + h] == black ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST_F(MultiLineCellPixelTest, RowLinesStayWholeAndLinesInsideACellGetNone) {
    for (const DrawMode mode : {DrawMode::direct, DrawMode::offscreen}) {
        const std::vector<uint32_t> pixels = Draw(mode);
        Rectangle rows[2]{};
        DocumentRecord* const record = Record();
        kxGetTableRowBounds(record, 0, &rows[0]);
        kxGetTableRowBounds(record, secondRow, &rows[1]);
        Release();
        ASSERT_EQ(rows[1].top, rows[0].bottom);
        ASSERT_LT(rows[1].bottom, surfaceHeight);
        ASSERT_GT(rows[0].bottom - rows[0].top, 3 * (rows[1].bottom - rows[1].top) - 6) << "three lines or more";
        // The table's top, the edge the rows share and the table's bottom run unbroken across both cells,
        // although the lines below them start with text.
        for (const int v : {rows[0].top, rows[0].bottom - 1, rows[1].bottom - 1}) {
            EXPECT_EQ(LongestBlackRun(pixels, v, 0, 200), 200) << "row " << v << ", mode " << Raw(mode);
        }
        // Nothing else inside a cell is a line: the text's ink never runs across 12 pixels.
        for (int v = rows[0].top + 1; v < rows[1].bottom - 1; ++v) {
            if (v == rows[0].bottom - 1) continue;
            for (const int left : {1, 101}) {
                EXPECT_LT(LongestBlackRun(pixels, v, left, left + 98), 12) << "row " << v << ", mode " << Raw(mode);
            }
        }
    }
}

}  // namespace
}  // namespace kx::testing
#endif
