// The border and shading a laid-out table cell and a bordered paragraph show, and the frames they draw, on a
// page 400 wide with the stand-in's fixed metrics.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "kxtext/draw.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "layout/par_borders.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct Borders {
    Bool16 shown = 0;
    Rectangle frame{};
    Rectangle widths{};
    int32_t shading = 0;
    uint32_t border = 0;
    int32_t above = -1;
    int32_t below = -1;
};

// Reads the laid-out records and the borders they show.
class BorderProbe : public DocumentFixture {
protected:
    void LayOut() {
        DocumentRecord* const record = Record();
        MarkAllForLayout(record);
        LayOutAll(record);
        Release();
    }
    // The record that starts at `offset`.
    LinePoint PointAt(int32_t offset) {
        LinePoint found{};
        Visit(offset, [&](DocumentRecord*, TextBlock*, LinePoint* point) { found = *point; });
        return found;
    }
    Borders BordersAt(int32_t offset) {
        Borders b;
        Visit(offset, [&](DocumentRecord* record, TextBlock* block, LinePoint* point) {
            const ParBorderOutputs out{&b.frame, &b.widths, &b.shading, &b.border, &b.above, &b.below, nullptr};
            b.shown = kxGetParBorders(record, block, point, out);
        });
        return b;
    }
    template <typename Use>
    void Visit(int32_t offset, Use use) {
        DocumentRecord* const record = Record();
        TextBlock* const block = kxFindTextBlock(record, offset, nullptr, true, true);
        LinePoint* const points = static_cast<LinePoint*>(UseMemory(block->linePoints));
        int32_t i = 0;
        while (points[i].flags != terminatorFlags && points[i].offset + block->startOffset != offset) ++i;
        ASSERT_NE(points[i].flags, terminatorFlags) << "a record at " << offset;
        use(record, block, &points[i]);
        UnuseMemory(block->linePoints);
        UnuseMemory(record->textBlocks);
        Release();
    }
};

class ParBordersTest : public BorderProbe {
protected:
    // A two-column table of 100-wide cells with one-unit lines on every side, shaded red, then a paragraph
    // "z" with a border of its own and a plain paragraph "q": "a\t\rz\rq".
    void SetUp() override {
        BorderProbe::SetUp();
        SetAreas(&memory, document, {{0, 0, 1000, 400}});
        Insert("z\rq", 0);
        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 100;
        descriptor.cellBorder = 0x01010101;
        descriptor.shading = 0x0000FF;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 1, DrawMode::none); }), FailureCode::none);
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
        LayOut();
    }
};

TEST_F(ParBordersTest, CellsGrowForTheirBordersAndMarkTheirLines) {
    const LinePoint plain = PointAt(5);
    const int32_t height = plain.bounds.bottom - plain.bounds.top;
    const LinePoint first = PointAt(0);
    const LinePoint second = PointAt(2);
    // Both cells are the first and last line of their cell, in the table's first and last row.
    const uint16_t marks = cellFirstLine | cellLastLine | cellTopBorder | cellInLastRow;
    EXPECT_EQ(first.cellNumber, marks | cellFirstInRow | 1);
    EXPECT_EQ(second.cellNumber, marks | cellLastInRow | 2);
    // One unit of top border and one of bottom border.
    EXPECT_EQ(first.bounds.top, 0);
    EXPECT_EQ(first.bounds.bottom - first.bounds.top, height + 2);
    EXPECT_EQ(second.bounds.bottom, first.bounds.bottom);
    // The text keeps its padding of 2 inside the cell's left border (1), and the second cell starts after
    // the first's 100.
    EXPECT_EQ(first.bounds.left, 3);
    EXPECT_EQ(second.bounds.left, 103);
}

TEST_F(ParBordersTest, TableCellsAndABorderedParagraphGiveTheirFrames) {
    const LinePoint first = PointAt(0);
    const int32_t rowBottom = first.bounds.bottom + first.cellFill;
    // The first cell leaves the shared edge to its neighbour: no right side; its frame is its column, less
    // the bottom line's width.
    const Borders cell1 = BordersAt(0);
    ASSERT_EQ(cell1.shown, 1);
    EXPECT_EQ(cell1.border, 0x01010001u);
    EXPECT_EQ(cell1.widths, (Rectangle{1, 1, 1, 0}));
    EXPECT_EQ(cell1.shading, 0x0000FF);
    EXPECT_EQ(cell1.above, 1) << "the border spacing";
    EXPECT_EQ(cell1.below, 1);
    EXPECT_EQ(cell1.frame, (Rectangle{0, 0, rowBottom - 1, 100}));
    const Borders cell2 = BordersAt(2);
    ASSERT_EQ(cell2.shown, 1);
    EXPECT_EQ(cell2.border, 0x01010101u);
    EXPECT_EQ(cell2.frame, (Rectangle{0, 100, rowBottom - 1, 199}));

    // The paragraph: the whole width of the page, its own spacing above and below.
    const LinePoint z = PointAt(3);
    const Borders par = BordersAt(3);
    ASSERT_EQ(par.shown, 1);
    EXPECT_EQ(par.border, 0x01010101u);
    EXPECT_EQ(par.shading, 0);
    EXPECT_EQ(par.above, 3);
    EXPECT_EQ(par.below, 3);
    EXPECT_EQ(par.frame, (Rectangle{z.bounds.top, 0, z.bounds.bottom - 1, 399}));
    EXPECT_EQ(BordersAt(5).shown, 0) << "the plain paragraph";
}

TEST_F(ParBordersTest, APointFindsItsCellAndTheColumnStrip) {
    const LinePoint first = PointAt(0);
    const int32_t rowBottom = first.bounds.bottom + first.cellFill;
    const struct {
        Point point;
        int32_t column;
        OffsetPair range;
        Rectangle strip;
    } cases[] = {
        {{5, 50}, 1, {0, 1}, {0, 0, rowBottom, 100}},
        {{5, 150}, 2, {2, 2}, {0, 100, rowBottom, 200}},
        {{rowBottom + 2, 50}, 0, {}, {}},  // the paragraph below the table
    };
    for (const auto& c : cases) {
        OffsetPair range{};
        Rectangle strip{};
        DocumentRecord* const record = Record();
        const int32_t column = kxFindTableCellAtPoint(record, &c.point, &range, &strip, nullptr);
        Release();
        EXPECT_EQ(column, c.column) << c.point.h;
        if (column == 0) continue;
        EXPECT_EQ(range.begin, c.range.begin) << c.point.h;
        EXPECT_EQ(range.end, c.range.end) << c.point.h;
        EXPECT_EQ(strip, c.strip) << c.point.h;
    }
}

// A table of two rows whose first row has cells of several lines: "a" and "b" split by a line break in the
// first cell, a text that wraps over three lines in the second; "d" and "e" below. Cells are 100
// wide, with one-unit lines on every side.
class MultiLineCellTest : public BorderProbe {
protected:
    static constexpr int32_t wrapStart = 4;
    static constexpr int32_t secondRow = 58;

    void SetUp() override {
        BorderProbe::SetUp();
        const Rectangle page{0, 0, 1000, 400};
        kxSetAreaBounds(document, &page, &page);
        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 100;
        descriptor.cellBorder = 0x01010101;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 2, DrawMode::none); }), FailureCode::none);
        const std::string wrapping = "cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc";
        Insert("e", 3);
        Insert("d", 2);
        Insert(wrapping, 1);
        Insert("a\nb", 0);
        ASSERT_EQ(DocumentText(document), "a\nb\t" + wrapping + "\rd\te\r");
        LayOut();
    }
    // The text offsets at which lines start, in order.
    std::vector<int32_t> LineStarts() {
        std::vector<int32_t> starts;
        DocumentRecord* const record = Record();
        for (TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            const LinePoint* points = static_cast<const LinePoint*>(UseMemory(block.linePoints));
            for (int32_t i = 0; points[i].flags != terminatorFlags; ++i) {
                if (Has(points[i].flags, LinePointFlags::lineStart))
                    starts.push_back(block.startOffset + points[i].offset);
            }
            UnuseMemory(block.linePoints);
        }
        UnuseMemory(record->textBlocks);
        Release();
        return starts;
    }
};

// Sides as the border word holds them: byte 0 left, 1 right, 2 top, 3 bottom.
constexpr uint32_t leftSide = 0x00000001;
constexpr uint32_t rightSide = 0x00000100;
constexpr uint32_t topSide = 0x00010000;
constexpr uint32_t bottomSide = 0x01000000;

TEST_F(MultiLineCellTest, OnlyACellsLastLineCarriesItsBottomBorder) {
    const std::vector<int32_t> starts = LineStarts();
    std::vector<int32_t> wrapped;
    for (const int32_t start : starts) {
        if (start >= wrapStart && start < secondRow) wrapped.push_back(start);
    }
    ASSERT_GE(wrapped.size(), 3u) << "the second cell wraps";
    struct Case {
        int32_t offset;
        uint32_t sides;
    };
    // The first cell gives up its right side to its neighbour's left; only the table's first row draws the
    // top, as the row above draws the edge it shares with the row below.
    std::vector<Case> cases = {
        {0, topSide | leftSide},
        {2, bottomSide | leftSide},
        {wrapped.front(), topSide | leftSide | rightSide},
        {wrapped.back(), bottomSide | leftSide | rightSide},
        {secondRow, bottomSide | leftSide},
        {secondRow + 2, bottomSide | leftSide | rightSide},
    };
    for (size_t i = 1; i + 1 < wrapped.size(); ++i) cases.push_back({wrapped[i], leftSide | rightSide});

    Rectangle row{};
    kxGetTableRowBounds(Record(), 0, &row);
    Release();
    for (const Case& c : cases) {
        const Borders b = BordersAt(c.offset);
        ASSERT_EQ(b.shown, 1) << c.offset;
        EXPECT_EQ(b.border, c.sides) << c.offset;
        EXPECT_EQ(b.below, (c.sides & bottomSide) != 0 ? 1 : 0) << c.offset;
        // A bottom side lies on the row's last unit, the same for every cell of the row.
        if ((c.sides & bottomSide) != 0 && c.offset < secondRow) EXPECT_EQ(b.frame.bottom, row.bottom - 1) << c.offset;
    }
}

// What a run's draw procedure is handed: its line's rectangle and the device's clip box while it draws.
struct DrawnRun {
    int32_t offset;
    Rectangle line;
    RECT clip;
};
std::vector<DrawnRun> drawnRuns;
StyleDrawProc plainDraw = nullptr;

void WatchRun(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
              DrawRecord* record, int16_t extra, DrawMode mode) {
    DeviceRecord* device =
        document->globals->currentDevice != nullptr ? document->globals->currentDevice : &document->device;
    RECT clip{-30000, -30000, 30000, 30000};
    const HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetClipRgn(device->dc, region) == 1) GetRgnBox(region, &clip);
    DeleteObject(region);
    Rectangle line = record->point->bounds;
    line.bottom += record->point->cellFill;
    drawnRuns.push_back({record->runOffset, line, clip});
    plainDraw(document, walk, text, offset, length, record, extra, mode);
}

TEST_F(MultiLineCellTest, ARowsTextCannotPaintOverTheRowAbove) {
    // The text procedures paint a text cell from a unit above the line's top, where the row above drew its
    // bottom border: drawn straight onto the device, each line's runs are kept to the line.
    drawnRuns.clear();
    DocumentRecord* record = Record();
    for (StyleInfo& style : UseRecords<StyleInfo>(record->styles)) {
        plainDraw = style.procs.drawProc;
        style.procs.drawProc = WatchRun;
    }
    UnuseMemory(record->styles);
    Release();
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    ASSERT_FALSE(drawnRuns.empty());
    bool belowRow = false;
    for (const DrawnRun& run : drawnRuns) {
        belowRow |= run.offset >= secondRow;
        EXPECT_GE(run.clip.top, run.line.top) << run.offset;
        EXPECT_LE(run.clip.bottom, run.line.bottom) << run.offset;
    }
    EXPECT_TRUE(belowRow);
}

}  // namespace
}  // namespace kx::testing
