#include "document/tables/structure.h"

#include <string>
#include <vector>

#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "document/tables/table_fixture.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "document/text/text_test_support.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/selection.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

class TableStructureTest : public TableFixture {
protected:
    std::string Pieces(const OffsetPair& range) {
        DocumentRecord* const record = Record();
        const MemoryRef pieces = kxTableDeleteRanges(record, &range);
        Release();
        std::string out;
        if (pieces == nullptr) return "none";
        for (int32_t i = 0; i < GetMemorySize(pieces); ++i) {
            OffsetPair pair{};
            GetMemoryRecord(pieces, i, &pair);
            out += std::to_string(pair.begin) + "-" + std::to_string(pair.end) + " ";
        }
        DisposeMemory(pieces);
        return out;
    }
};

TEST_F(TableStructureTest, InsertionBuildsRowsOfCellsThatStartAParagraph) {
    Insert("ab", 0);
    InsertTable(1, 3, 2, 60);
    // The paragraph is ended before the table; the text after it goes on in a plain paragraph.
    EXPECT_EQ(DocumentText(document), "a\r\t\t\r\t\t\rb");
    const ParInfo row = RowAt(3);
    EXPECT_EQ(row.tableColumns, 3);
    EXPECT_EQ(row.tabCount, 3);
    EXPECT_EQ(row.tableWidth, 180);
    EXPECT_EQ(row.cellPadding, 2);
    EXPECT_NE(row.tableId, 0);
    EXPECT_EQ(RowAt(0).tableColumns, 0);
    EXPECT_EQ(RowAt(8).tableColumns, 0);
    OffsetPair table{};
    kxGetTableRange(document, 4, &table);
    EXPECT_EQ(table.begin, 2);
    EXPECT_EQ(table.end, 8);
    EXPECT_EQ(kxCountTableRows(document, 3), 2);
    EXPECT_EQ(kxCountTableColumns(document, 3), 3);
    EXPECT_EQ(kxGetTableColumnIndex(document, 6), 1);
    EXPECT_EQ(kxGetTableColumnIndex(document, 0), -1);
    OffsetPair rowRange{};
    EXPECT_EQ(kxGetTableRowIndex(document, 6, &rowRange), 1);
    EXPECT_EQ(rowRange.begin, 5);
    EXPECT_EQ(rowRange.end, 8);
    ExpectConsistent(document, "table inserted");
}

TEST_F(TableStructureTest, NoRowsOrColumnsMakeOneCell) {
    InsertTable(0, 0, 0);
    EXPECT_EQ(DocumentText(document), "\r");
    EXPECT_EQ(RowAt(0).tableColumns, 1);
}

// A host's row count is not bounded: one whose cells the text cannot hold fails before anything changes.
TEST_F(TableStructureTest, ARowCountBeyondWhatTheTextHoldsFailsAndChangesNothing) {
    Insert("ab", 0);
    TableDescriptor descriptor{};
    descriptor.tableColumns = 2;
    EXPECT_EQ(Try(&memory, [&] { kxInsertTable(document, 2, &descriptor, INT32_MAX, DrawMode::none); }),
              FailureCode::outOfMemory);
    EXPECT_EQ(DocumentText(document), "ab");
    ExpectConsistent(document, "refused table");
}

TEST_F(TableStructureTest, ColumnsAreClampedAndNarrowWidthsRaised) {
    InsertTable(0, 40, 1, 5);
    const ParInfo row = RowAt(0);
    EXPECT_EQ(row.tableColumns, 32);
    EXPECT_EQ(row.tabs[31].position, 12);  // a derived width of 5 is raised to 12
    EXPECT_EQ(DocumentText(document), std::string(31, '\t') + "\r");
}

// Each column takes its own width, else the row's cell width, and none is narrower than 12; a paragraph
// outside tables has no list.
TEST_F(TableStructureTest, ColumnWidthListsTakeEachColumnsWidth) {
    ParInfo row{};
    row.tableColumns = 4;
    row.tabCount = 3;
    row.cellWidth = 50;
    row.tabs[0].position = 100;
    row.tabs[1].position = 0;
    row.tabs[2].position = 5;
    // The widths of a list, which is disposed of.
    const auto taken = [](MemoryRef list) {
        const std::span<int32_t> records = UseRecords<int32_t>(list);
        const std::vector<int32_t> widths(records.begin(), records.end());
        UnuseMemory(list);
        DisposeMemory(list);
        return widths;
    };
    const MemoryRef widths = NewColumnWidthList(&memory, row);
    ASSERT_NE(widths, nullptr);
    EXPECT_EQ(taken(widths), (std::vector<int32_t>{100, 50, 12, 50}));
    EXPECT_EQ(NewColumnWidthList(&memory, ParInfo{}), nullptr);

    Insert("ab", 0);
    InsertTable(2, 3, 1, 60);
    const MemoryRef table = kxGetTableColumnWidths(document, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(taken(table), (std::vector<int32_t>{60, 60, 60}));
    EXPECT_EQ(kxGetTableColumnWidths(document, 0), nullptr);
}

TEST_F(TableStructureTest, DeletionsTouchingATableEmptyCellsOnly) {
    Insert("xy\r", 0);
    InsertTable(3, 2, 2, 60);
    // Cells: 3..3 | 4..4 (row end 4), 5..5 | 6..6 (row end 6); fill them.
    Insert("a", 3);
    Insert("bb", 5);
    Insert("c", 8);
    ASSERT_EQ(DocumentText(document), "xy\ra\tbb\rc\t\r");
    const struct {
        OffsetPair range;
        std::string pieces;
    } cases[] = {
        {{4, 9}, "5-7 8-9 "},      // from one cell to the middle of another: the separators stay
        {{2, 6}, "3-4 5-6 "},      // from the CR before the table: that CR stays too
        {{0, 6}, "0-2 3-4 5-6 "},  // text before the table keeps the CR that ends it
        {{3, 11}, "3-11 "},        // from the table's start to the text's end: the whole table goes
        {{9, 9}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(Pieces(c.range), c.pieces) << c.range.begin << "-" << c.range.end;
    Delete(4, 9);
    EXPECT_EQ(DocumentText(document), "xy\ra\t\r\t\r");
    ExpectConsistent(document, "cells emptied");
}

TEST_F(TableStructureTest, PasteFillsCellsAndStopsAtTheTableEnd) {
    InsertTable(0, 2, 2, 60);
    const std::string bytes = "a\tb\rc\td\re\tf";
    DocumentRecord* const record = Record();
    EXPECT_EQ(
        kxPasteIntoTable(record, 0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())),
        1);
    Release();
    EXPECT_EQ(DocumentText(document), "a\tb\rc\td\r");
    ExpectConsistent(document, "pasted");
}

TEST_F(TableStructureTest, NextCellKeyAndClipping) {
    InsertTable(0, 2, 2, 60);
    Insert("ab", 0);
    Insert("c", 3);  // "ab\tc\r\t\r"
    DocumentRecord* const record = Record();
    kxSetInsertionPoint(record, 1);
    kxMoveToTableCell(record, 0);
    EXPECT_EQ(kxGetInsertionOffset(record), 3);
    kxMoveToTableCell(record, 0);
    EXPECT_EQ(kxGetInsertionOffset(record), 5);
    kxMoveToTableCell(record, 1);
    EXPECT_EQ(kxGetInsertionOffset(record), 4);
    int32_t begin = 1;
    int32_t end = 4;
    EXPECT_EQ(ClipToTableCell(record, &begin, &end, true), 1);
    EXPECT_EQ(end, 2);
    OffsetPair cell{};
    ASSERT_EQ(FindTableCell(record, 4, &cell), 1);
    EXPECT_EQ(cell.begin, 3);
    EXPECT_EQ(cell.end, 4);
    Release();
}

}  // namespace
}  // namespace kx::testing
