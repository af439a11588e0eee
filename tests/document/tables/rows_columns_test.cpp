#include "document/tables/rows_columns.h"

#include <string>

#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "document/tables/table_fixture.h"
#include "document/text/text_test_support.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

class TableRowsColumnsTest : public TableFixture {
protected:
    // Types the keys at the insertion point, at once and without drawing.
    void Type(const std::string& keys) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                 currentPosition, InsertMode::typedAtOnce, 0, DrawMode::none);
    }
    void Place(int32_t offset) { kxSetSelection(document, offset, offset, SelectionModifiers{}, DrawMode::none); }
};

TEST_F(TableRowsColumnsTest, RowsGoInAndOutButTheLastStays) {
    InsertTable(0, 2, 2, 60);
    Insert("a", 0);
    Insert("b", 3);  // "a\t\rb\t\r"
    kxInsertTableRow(document, 0, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "a\t\r\t\rb\t\r");
    // Past the last row: a new row that takes the table's format.
    kxInsertTableRow(document, 0, 9, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "a\t\r\t\rb\t\r\t\r");
    EXPECT_EQ(RowAt(9).tableColumns, 2);
    EXPECT_EQ(RowAt(9).tableId, RowAt(0).tableId);
    kxDeleteTableRow(document, 0, 0, DrawMode::none);
    kxDeleteTableRow(document, 0, 0, DrawMode::none);
    kxDeleteTableRow(document, 0, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "b\t\r");
    kxDeleteTableRow(document, 0, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "b\t\r");
    ExpectConsistent(document, "rows");
}

TEST_F(TableRowsColumnsTest, ColumnInsertionStopsAtThirtyTwo) {
    InsertTable(0, 32, 1, 12);
    kxInsertTableColumn(document, 0, 0, nullptr, DrawMode::none);
    EXPECT_EQ(RowAt(0).tableColumns, 32);
    EXPECT_EQ(DocumentText(document).size(), 32u);
}

// Many tables in one range all become text (the range once held room for only so many).
TEST_F(TableRowsColumnsTest, EveryTableOfTheRangeBecomesText) {
    constexpr int tables = 70;
    for (int n = 0; n < tables; ++n) InsertTable(static_cast<int32_t>(DocumentText(document).size()), 2, 1);
    const auto length = static_cast<int32_t>(DocumentText(document).size());
    const OffsetPair all{0, length};
    ASSERT_EQ(Try(&memory, [&] { kxConvertTable(document, &all, 0, DrawMode::none); }), FailureCode::none);
    for (int32_t offset = 0; offset < length; ++offset) {
        ASSERT_EQ(RowAt(offset).tableColumns, 0) << "at " << offset;
    }
    ExpectConsistent(document, "converted");
}

TEST_F(TableRowsColumnsTest, DeleteKeysStayInsideTheirCell) {
    // The table: "ab\tcd\r".
    struct Case {
        int32_t caret;
        char key;
        const char* text;
    };
    // Forward delete at a cell's end removes nothing; backspace at a cell's start takes the character before
    // the separator; inside a cell both act as usual.
    const Case cases[] = {
        {2, 127, "ab\tcd\r"}, {5, 127, "ab\tcd\r"}, {0, 127, "b\tcd\r"}, {3, 8, "a\tcd\r"}, {5, 8, "ab\tc\r"},
    };
    for (const Case& c : cases) {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        InsertTable(0, 2, 1, 60);
        Insert("ab", 0);
        Insert("cd", 3);
        Place(c.caret);
        Type(std::string(1, c.key));
        EXPECT_EQ(DocumentText(document), c.text) << c.caret << " " << int{c.key};
        ExpectConsistent(document, "deleted");
    }
}

}  // namespace
}  // namespace kx::testing
