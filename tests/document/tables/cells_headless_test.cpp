// Working inside table cells with the stand-in's fixed metrics: typing and the next-cell key, the cell under a
// document or window point, and selecting in cells with the mouse. In the default 16-unit font a line is 18
// high; 'a' is 5 wide, 'b' 6, 'c' 7 and 'd' 4.
#include <gtest/gtest.h>

#include <string>

#include "document/formats/ranges.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr char cellKey = '\t';

class TableCellsTest : public DocumentFixture {
protected:
    // A table of two rows of two 100-wide cells with one-unit lines on every side, at the top of a page 400
    // wide, and a plain paragraph "z" after it: "\t\r\t\rz".
    void SetUp() override {
        DocumentFixture::SetUp();
        SetAreas(&memory, document, {{0, 0, 1000, 400}});
        Insert("z", 0);
        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 100;
        descriptor.cellBorder = 0x01010101;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 2, DrawMode::none); }), FailureCode::none);
        ASSERT_EQ(DocumentText(document), "\t\r\t\rz");
    }
    // Types at the insertion point, inserted at once and not drawn.
    void Type(const std::string& keys, SelectionModifiers modifiers = {}) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                 currentPosition, InsertMode::typedAtOnce, Raw(modifiers), DrawMode::none);
    }
    OffsetPair Selection() {
        OffsetPair range{-9, -9};
        kxGetSelection(document, &range.begin, &range.end);
        return range;
    }
    // "ab\tc\rd\t\rz": a0 b1 TAB2 c3 CR4 d5 TAB6 CR7, and the plain paragraph "z" at 8.
    void FillCells() {
        Insert("d", 2);
        Insert("c", 1);
        Insert("ab", 0);
        ASSERT_EQ(DocumentText(document), "ab\tc\rd\t\rz");
    }
};

TEST_F(TableCellsTest, TypingFillsTheCellsAndTheCellKeyMovesBetweenThem) {
    kxSetSelection(document, 0, 0, {}, DrawMode::none);
    // The cell key goes to the start of the next cell, of the next row after a row's last cell.
    Type(std::string("ab") + cellKey + "c" + cellKey + "d");
    EXPECT_EQ(DocumentText(document), "ab\tc\rd\t\rz");
    EXPECT_EQ(Selection(), (OffsetPair{6, 6}));
    // Backwards it lands on the end of the cell before: the end of "c".
    Type(std::string(1, cellKey), SelectionModifiers::extend);
    EXPECT_EQ(Selection(), (OffsetPair{4, 4}));
    Type("e");
    EXPECT_EQ(DocumentText(document), "ab\tce\rd\t\rz");
    // A paragraph end typed in a cell breaks the line inside the cell: the table keeps its rows and cells.
    Type("\r");
    const std::string lineBreak(1, static_cast<char>(globals.lineEndChar));
    EXPECT_EQ(DocumentText(document), "ab\tce" + lineBreak + "\rd\t\rz");
    EXPECT_EQ(kxCountTableRows(document, 0), 2);
    EXPECT_EQ(kxCountTableColumns(document, 0), 2);
    ExpectConsistent(document, "typed");
}

TEST_F(TableCellsTest, PointsFindTheirCellInDocumentAndWindowCoordinates) {
    FillCells();
    // Rows: the first carries the top line (1) and its bottom line (1) around an 18-high line, 0 to 20; the
    // second only its bottom line, 20 to 39. Columns 0-100 and 100-200.
    const Rectangle strip1{0, 0, 39, 100};
    const Rectangle strip2{0, 100, 39, 200};
    const struct {
        Point point;
        int32_t column;
        OffsetPair range;
        Rectangle strip;
    } cases[] = {
        {{5, 50}, 1, {0, 2}, strip1},    // "ab"
        {{5, 150}, 2, {3, 4}, strip2},   // "c"
        {{25, 50}, 1, {5, 6}, strip1},   // "d"
        {{25, 150}, 2, {7, 7}, strip2},  // the empty cell
        {{5, 300}, 2, {3, 4}, strip2},   // right of the row: its last cell
        {{45, 50}, 0, {}, {}},           // "z", after the table
    };
    for (const auto& c : cases) {
        OffsetPair range{};
        Rectangle strip{};
        DocumentRecord* const record = Record();
        EXPECT_EQ(kxFindTableCellAtPoint(record, &c.point, &range, &strip, nullptr), c.column)
            << c.point.v << "," << c.point.h;
        Release();
        if (c.column == 0) continue;
        EXPECT_EQ(range, c.range) << c.point.v << "," << c.point.h;
        EXPECT_EQ(strip, c.strip) << c.point.v << "," << c.point.h;
    }

    // Scrolled 40 to the right, in a window whose device origin is {6, 7}: window = document - {0, 40} +
    // {6, 7}.
    DocumentRecord* record = Record();
    record->drawOrigin = {0, 40};
    record->device.origin = {6, 7};
    Release();
    for (const auto& c : cases) {
        const Point window{c.point.v + 6, c.point.h - 40 + 7};
        OffsetPair range{};
        Rectangle strip{};
        EXPECT_EQ(kxPtInTable(document, &window, &strip, &range), c.column) << c.point.v << "," << c.point.h;
        if (c.column == 0) continue;
        EXPECT_EQ(range, c.range) << c.point.v << "," << c.point.h;
        EXPECT_EQ(strip, c.strip) << c.point.v << "," << c.point.h;
    }
}

TEST_F(TableCellsTest, TheMouseSelectsWithinACellAndAcrossCells) {
    FillCells();
    // The first cell's text starts after its line (1) and padding (2): 'a' 3-8, 'b' 8-14; the second's at
    // 103: 'c' 103-110.
    const auto mouse = [&](int32_t v, int32_t h, MouseVerb verb) {
        const Point point{v, h};
        kxDragSelect(document, &point, verb, {}, 0, 0);
    };
    const auto ranges = [&] {
        DocumentRecord* const record = Record();
        const MemoryRef list = kxGetSelectionRanges(record, nullptr, false, false);
        Release();
        std::string out;
        if (list == nullptr) return std::string("none");
        for (const OffsetPair& pair : UseRecords<OffsetPair>(list)) {
            out += std::to_string(pair.begin) + "-" + std::to_string(pair.end) + " ";
        }
        UnuseMemory(list);
        DisposeMemory(list);
        return out;
    };
    mouse(5, 4, MouseVerb::buttonDown);
    mouse(5, 13, MouseVerb::drag);
    mouse(5, 13, MouseVerb::buttonUp);
    EXPECT_EQ(Selection(), (OffsetPair{0, 2}));
    EXPECT_EQ(ranges(), "0-2 ");
    // From the second row's "d" up into "c".
    mouse(25, 6, MouseVerb::buttonDown);
    mouse(5, 108, MouseVerb::drag);
    mouse(5, 108, MouseVerb::buttonUp);
    EXPECT_EQ(Selection(), (OffsetPair{4, 6}));
    EXPECT_EQ(ranges(), "4-6 ");
    // A click in the empty cell leaves the insertion point there.
    mouse(25, 150, MouseVerb::buttonDown);
    mouse(25, 150, MouseVerb::buttonUp);
    EXPECT_EQ(Selection(), (OffsetPair{7, 7}));
    EXPECT_EQ(ranges(), "none");
}

}  // namespace
}  // namespace kx::testing
