// Column records through column edits, conversion between tabbed text and tables, the fit and the refit of
// column widths, and the empty paragraph after a table that ends the text. The default font of the stand-in
// is 16 high: a byte c is 4 + (c & 3) wide ('a' 5, 'b' 6, 'c' 7).
#include <string>
#include <vector>

#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/rows_columns.h"
#include "document/tables/structure.h"
#include "document/tables/table_fixture.h"
#include "document/text/text_test_support.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

class TableColumnsTest : public TableFixture {
protected:
    // A page area `width` wide.
    void SetPageWidth(int32_t width) { SetAreas(&memory, document, {{0, 0, 1000, width}}); }
    std::vector<int32_t> Widths(int32_t offset) {
        const ParInfo row = RowAt(offset);
        std::vector<int32_t> widths;
        for (int32_t i = 0; i < row.tabCount; ++i) widths.push_back(CellWidthOf(row.tabs[i]));
        return widths;
    }
    // Gives every row of the table at `offset` these column widths and the recorded total `tableWidth`.
    void SetWidths(int32_t offset, const std::vector<int32_t>& widths, int32_t tableWidth) {
        OffsetPair table{};
        kxGetTableRange(document, offset, &table);
        ParInfo row = RowAt(offset);
        ParInfo mask{};
        for (size_t i = 0; i < widths.size(); ++i) {
            row.tabs[i].position = widths[i];
            mask.tabs[i].position = -1;
        }
        row.tableWidth = tableWidth;
        mask.tableWidth = -1;
        kxSetParInfo(document, &table, &row, &mask, DrawMode::none);
    }
    void Convert(int32_t begin, int32_t end, bool toTable) {
        const OffsetPair range{begin, end};
        ASSERT_EQ(Try(&memory, [&] { kxConvertTable(document, &range, toTable ? 1 : 0, DrawMode::none); }),
                  FailureCode::none);
    }
};

TEST_F(TableColumnsTest, DeletingAColumnKeepsTheOthersOwnRecords) {
    SetPageWidth(400);
    InsertTable(0, 3, 2, 60);
    kxSetTableColumnWidth(document, 0, 0, 50, DrawMode::none);
    kxSetTableColumnWidth(document, 0, 2, 90, DrawMode::none);
    kxSetTableCellBorder(document, 0, 2, 0x02020202, DrawMode::none);
    kxSetTableCellShading(document, 0, 0, 0x00FF00, DrawMode::none);
    Insert("a", 0);
    Insert("b", 2);
    Insert("c", 4);  // "a\tb\tc\r\t\t\r"
    kxDeleteTableColumn(document, 0, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "a\tc\r\t\r");
    for (const int32_t offset : {0, 4}) {
        const ParInfo row = RowAt(offset);
        EXPECT_EQ(row.tableColumns, 2);
        ASSERT_EQ(row.tabCount, 2);
        EXPECT_EQ(CellWidthOf(row.tabs[0]), 50);
        EXPECT_EQ(row.tabs[0].extra, 0x00FF00);
        EXPECT_EQ(CellWidthOf(row.tabs[1]), 90);
        EXPECT_EQ(static_cast<uint32_t>(row.tabs[1].leader), 0x02020202u);
        EXPECT_EQ(row.tabs[2].position, 0) << "the freed record is cleared";
    }
    // The last column goes with the TAB before it.
    kxDeleteTableColumn(document, 0, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "a\r\r");
    EXPECT_EQ(Widths(0), std::vector<int32_t>{50});
    kxDeleteTableColumn(document, 0, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "a\r\r") << "the last column stays";
    ExpectConsistent(document, "columns deleted");
}

TEST_F(TableColumnsTest, ColumnPropertiesReachEveryRow) {
    SetPageWidth(400);
    InsertTable(0, 2, 3, 100);
    kxSetTableCellBorder(document, 0, 1, 0x01010101, DrawMode::none);
    kxSetTableColumnAlignment(document, 0, 1, 1, DrawMode::none);
    kxSetTableColumnAlignment(document, 0, 0, 7, DrawMode::none);
    kxSetTableColumnWidth(document, 0, 1, 150, DrawMode::none);
    for (const int32_t offset : {0, 2, 4}) {
        const ParInfo row = RowAt(offset);
        EXPECT_EQ(row.tabs[0].kind, 0) << "an unknown alignment leaves the row's own";
        EXPECT_EQ(row.tabs[1].kind, 2) << "centred";
        EXPECT_EQ(static_cast<uint32_t>(row.tabs[1].leader), 0x01010101u);
        EXPECT_EQ(CellWidthOf(row.tabs[1]), 150);
        EXPECT_EQ(row.tableWidth, 250);
    }
    // Past the available width the column gives up the excess: 100 + 350 is 50 too many.
    kxSetTableColumnWidth(document, 0, 1, 350, DrawMode::none);
    EXPECT_EQ(Widths(2), (std::vector<int32_t>{100, 300}));
    // ...but never below 12: with the other column 395 wide, 400 leaves 5.
    SetWidths(0, {395, 300}, 695);
    kxSetTableColumnWidth(document, 0, 1, 100, DrawMode::none);
    EXPECT_EQ(Widths(4), (std::vector<int32_t>{395, 12}));
    EXPECT_EQ(RowAt(4).tableWidth, 407);
    ExpectConsistent(document, "column properties");
}

TEST_F(TableColumnsTest, TabbedTextBecomesATableAndComesBack) {
    SetPageWidth(400);
    Insert("a\tb\rc\r", 0);
    Convert(0, 6, true);
    // The second row gains the TAB it lacked.
    EXPECT_EQ(DocumentText(document), "a\tb\rc\t\r");
    const ParInfo row = RowAt(5);
    EXPECT_EQ(row.tableColumns, 2);
    EXPECT_EQ(row.tableId, RowAt(0).tableId);
    EXPECT_EQ(row.gridBorder, 0x01010101u);
    EXPECT_EQ(row.cellPadding, 2);
    EXPECT_EQ(row.borderSpacing, 1);
    // Every column is automatic: its widest cell from its first byte to its separator, plus twice the padding
    // and 2. Column 0: "c" (7) + 6 beats "a" (5) + 6; column 1: "b" (6) + 6 beats the empty cell's 6.
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{13, 12}));
    EXPECT_EQ(row.tableWidth, 25);
    EXPECT_EQ(kxCountTableRows(document, 0), 2);

    Convert(0, 7, false);
    EXPECT_EQ(DocumentText(document), "a\tb\rc\t\r");
    const ParInfo text = RowAt(5);
    EXPECT_EQ(text.tableColumns, 0);
    EXPECT_EQ(kxOffsetInTable(document, 0), 0);
    ASSERT_EQ(text.tabCount, 2);
    // Tab stops at the running sums of the column widths.
    EXPECT_EQ(text.tabs[0].position, 13);
    EXPECT_EQ(text.tabs[1].position, 25);
    EXPECT_EQ(text.tabs[0].kind, 1);
    ExpectConsistent(document, "converted back");
}

TEST_F(TableColumnsTest, AFitOnANarrowPageKeepsTheLeastColumnWidth) {
    // 20 available: the even share is 10, and the proportional shares (4 and 3 of 7 characters) give 11 and
    // 8; each column still gets 12.
    SetPageWidth(20);
    Insert("a\tb\rc\r", 0);
    Convert(0, 6, true);
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{12, 12}));
    ExpectConsistent(document, "narrow fit");
}

TEST_F(TableColumnsTest, RefitScalesTablesDownToTheirAvailableWidth) {
    SetPageWidth(500);
    Insert("x\r", 0);
    InsertTable(0, 3, 2, 100);
    InsertTable(8, 2, 1, 100);
    ASSERT_EQ(DocumentText(document), "\t\t\r\t\t\rx\r\t\r");
    // The first table is 600 wide: every column scales by 500/600, but the narrow one stops at its least
    // width (12 + twice the padding of 2); the total is still above 500, so a second round shrinks again.
    SetWidths(0, {12, 294, 294}, 600);
    // The second is wider than the page, but its recorded width is below the available one: left alone.
    SetWidths(8, {300, 300}, 400);
    ASSERT_EQ(Try(&memory, [&] { kxRefitTables(document, 0, 0); }), FailureCode::none);
    // Round one: 12 -> 16, 294 -> 245 (total 506); round two: 16 stays, 245 -> 242.
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{16, 242, 242}));
    EXPECT_EQ(Widths(3), (std::vector<int32_t>{16, 242, 242}));
    EXPECT_EQ(Widths(8), (std::vector<int32_t>{300, 300}));
    EXPECT_EQ(kxGetTableColumnMinWidth(document, 0, 0), 16);
    EXPECT_EQ(kxGetTableMinWidth(document, 0), 48);
    EXPECT_EQ(kxGetTableColumnMinWidth(document, 6, 0), 12) << "outside tables";
    EXPECT_EQ(kxGetTableMinWidth(document, 6), 0);
    ExpectConsistent(document, "refit");
}

TEST_F(TableColumnsTest, TheEmptyParagraphAfterATableThatEndsTheTextIsNoRow) {
    SetPageWidth(400);
    InsertTable(0, 2, 1, 60);
    ASSERT_EQ(DocumentText(document), "\t\r");
    EXPECT_EQ(kxOffsetInTable(document, 2), 0);
    EXPECT_EQ(kxGetTableColumnIndex(document, 2), -1);
    OffsetPair range{7, 7};
    kxGetTableRange(document, 2, &range);
    EXPECT_EQ(range.end, 0);
    EXPECT_EQ(kxGetTableMinWidth(document, 2), 0);
    // A table inserted there is a second table of the main text, not a nested one.
    InsertTable(2, 3, 1, 60);
    EXPECT_EQ(DocumentText(document), "\t\r\t\t\r");
    EXPECT_NE(RowAt(2).tableId, RowAt(0).tableId);
    // Once the text is deleted whole, the empty paragraph left is no row either.
    Delete(0, 5);
    EXPECT_EQ(kxOffsetInTable(document, 0), 0);
    InsertTable(0, 2, 1, 60);
    EXPECT_EQ(DocumentText(document), "\t\r");
    ExpectConsistent(document, "table at the end");
}

}  // namespace
}  // namespace kx::testing
