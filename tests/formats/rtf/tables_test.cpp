// RTF table rows read from whole inputs: the text of the rows, their column records, borders and shading,
// which rows share a table, and inputs whose cells and columns disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/filter/filter_marks.h"
#include "formats/filter/import_checks.h"
#include "formats/rtf/tables.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {
namespace {

class RtfTablesTest : public DocumentFixture {
protected:
    // Imports `rtf` into a fresh document; `marks` receives the reader's marks.
    void Import(const std::string& rtf, std::vector<FilterMarkRecord>* marks = nullptr) {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        ASSERT_NE(document, nullptr);
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        RtfImportFilter reader;
        FailureCode result = FailureCode::none;
        const FailureCode failure = Try(&memory, [&] {
            result = reader.Begin(&globals, 0, data, nullptr, 0, -1);
            if (result == FailureCode::none)
                result = reader.ImportDocument(document, -1, importDefaults, 1, DrawMode::none);
        });
        if (marks != nullptr && reader.markList != nullptr) {
            const std::span records = UseRecords<FilterMarkRecord>(reader.markList);
            marks->assign(records.begin(), records.end());
            UnuseMemory(reader.markList);
        }
        DisposeMemory(data);
        EXPECT_EQ(failure, FailureCode::none) << rtf;
        EXPECT_EQ(result, FailureCode::none) << rtf;
        ExpectImportConsistent(document, rtf);
    }

    // The paragraph of each row (each paragraph of the text).
    std::vector<ParInfo> Rows() {
        std::vector<ParInfo> rows;
        const std::string text = DocumentText(document);
        int32_t start = 0;
        for (int32_t at = 0; at < static_cast<int32_t>(text.size()); ++at) {
            if (text[static_cast<size_t>(at)] != '\r') continue;
            rows.push_back(ParagraphAt(document, start));
            start = at + 1;
        }
        return rows;
    }

    int32_t Units(int16_t twips) {
        const int32_t units = TwipsToDocUnits(Record(), twips, false);
        Release();
        return units;
    }

    static constexpr const char* twoCells = "\\trowd\\cellx1440\\cellx2880\\pard\\intbl A\\cell B\\cell\\row ";
};

TEST_F(RtfTablesTest, ARowBecomesOneParagraphWithItsColumns) {
    Import(std::string("{\\rtf1 ") + twoCells + "}");
    EXPECT_EQ(DocumentText(document), "A\tB\r");
    const ParInfo row = ParagraphAt(document, 0);
    EXPECT_EQ(row.tableColumns, 2);
    EXPECT_EQ(row.tabCount, 2);
    EXPECT_EQ(row.tableColumnWidth, Units(1440));
    EXPECT_EQ(row.tabs[0].position, Units(1440));
    EXPECT_EQ(row.tabs[1].position, Units(2880) - Units(1440));
    EXPECT_EQ(row.cellPadding, 2);
    EXPECT_EQ(row.borderSpacing, 1);
    EXPECT_EQ(row.gridBorder, 0x01010101u);
    EXPECT_NE(row.tableId, 0);
    EXPECT_EQ(row.justification, Justification::left);

    // Text before the row keeps its own paragraph; the paragraph after the table is an ordinary one.
    Import(std::string("{\\rtf1 Before") + twoCells + "\\pard After\\par}");
    EXPECT_EQ(DocumentText(document), "BeforeA\tB\rAfter\r");
    EXPECT_EQ(ParagraphAt(document, 0).tableColumns, 2);
    EXPECT_EQ(ParagraphAt(document, 12).tableColumns, 0);

    // A cell's paragraphs become lines of the cell once the row has two columns; in one column \par puts
    // nothing, and \tab puts nothing in any row.
    Import("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl a\\par b\\tab c\\cell d\\cell\\row}");
    EXPECT_EQ(DocumentText(document), "a\nbc\td\r");
    Import("{\\rtf1\\trowd\\cellx1440\\intbl a\\par b\\cell\\row}");
    EXPECT_EQ(DocumentText(document), "ab\r");
}

TEST_F(RtfTablesTest, RowsOfOneLayoutShareATable) {
    const std::string same = twoCells;
    const std::string wider = "\\trowd\\cellx2000\\cellx2880\\pard\\intbl C\\cell D\\cell\\row ";
    const std::string spaced = "\\trowd\\cellx1440\\cellx2880\\pard\\intbl\\sb240 E\\cell F\\cell\\row ";
    const std::string plain = "\\pard Plain\\par ";
    // The row's definition repeated in a group of its own just before \row, as some writers do.
    const std::string repeated =
        "\\trowd\\cellx1440\\cellx2880\\pard\\intbl G\\cell H\\cell{\\trowd\\cellx1440\\cellx2880\\row}";
    struct Case {
        std::string rows;
        std::vector<int> tables;  // per paragraph: 0 not a table row, else the same number for the same table
    };
    const Case cases[] = {
        {same + same + same, {1, 1, 1}},          {same + wider + wider, {1, 2, 2}},
        {same + wider + same, {1, 2, 3}},         {same + spaced, {1, 2}},
        {same + plain + same, {1, 0, 2}},         {plain + same + same, {0, 1, 1}},
        {repeated + repeated + wider, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        Import("{\\rtf1 " + c.rows + "}");
        const std::vector<ParInfo> rows = Rows();
        ASSERT_EQ(rows.size(), c.tables.size()) << c.rows;
        std::vector<int> tables;
        std::vector<int32_t> ids;
        for (const ParInfo& row : rows) {
            if (row.tableColumns == 0) {
                tables.push_back(0);
                continue;
            }
            EXPECT_NE(row.tableId, 0) << c.rows;
            if (std::find(ids.begin(), ids.end(), row.tableId) == ids.end()) ids.push_back(row.tableId);
            tables.push_back(static_cast<int>(std::find(ids.begin(), ids.end(), row.tableId) - ids.begin()) + 1);
        }
        EXPECT_EQ(tables, c.tables) << c.rows;
        // Every row here has two cells, so one separator.
        const std::string text = DocumentText(document);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\t'),
                  std::count_if(c.tables.begin(), c.tables.end(), [](int t) { return t != 0; }))
            << c.rows;
    }
}

TEST_F(RtfTablesTest, BordersShadingAndAlignmentOfCells) {
    Import(
        "{\\rtf1\\trowd\\trbrdrt\\brdrs\\brdrw20\\trbrdrb\\brdrs\\clbrdrl\\brdrs\\clshdng5000\\cellx1440"
        "\\clbrdrr\\brdrs\\brdrdb\\cellx2880\\clshdng0\\cellx4320"
        "\\pard\\intbl\\qc A\\cell\\pard\\intbl\\qr B\\cell C\\cell\\qj\\row}");
    EXPECT_EQ(DocumentText(document), "A\tB\tC\r");
    const ParInfo row = ParagraphAt(document, 0);
    // 20 twips are one unit at the test device's resolution.
    ASSERT_EQ(Units(20), 1);
    EXPECT_EQ(row.cellBorder, 0x01010000u);
    EXPECT_EQ(static_cast<uint32_t>(row.tabs[0].leader), 0x01010001u);
    EXPECT_EQ(static_cast<uint32_t>(row.tabs[1].leader), 0x01014100u);
    EXPECT_EQ(static_cast<uint32_t>(row.tabs[2].leader), 0x01010000u);
    EXPECT_EQ(row.tabs[0].extra, 0x808080);
    EXPECT_EQ(row.tabs[1].extra, 0);
    EXPECT_EQ(row.tabs[2].extra, 0);
    // The alignment reaches the row through the \intbl that follows it: \qc of the first cell came before
    // the second \intbl, \qr of the second after the last one, and \qj after the last \cell addresses no cell
    // the row's copy holds.
    EXPECT_EQ(row.tabs[0].kind, 2);
    EXPECT_EQ(row.tabs[1].kind, 0);
    EXPECT_EQ(row.tabs[2].kind, 0);
}

TEST_F(RtfTablesTest, CellsBeyondTheColumnsJoinTheLastCell) {
    struct Case {
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        // More cells than \cellx: the surplus joins the last cell.
        {"\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell C\\cell D\\cell\\row", "A\tB C D\r"},
        // A new row definition inside a row starts counting cells again, but not the row's separators.
        {"\\trowd\\cellx1000\\cellx2000\\cellx3000\\intbl A\\cell B\\cell\\trowd\\cellx1000\\intbl C\\cell\\row",
         "A B C\r"},
        // A tab before the row, already handed over in an earlier run, counts as a separator too.
        {"x\\tab y\\trowd\\cellx1000\\intbl z\\cell\\row", "x yz\r"},
        // Fewer cells than columns leave the row as it is.
        {"\\trowd\\cellx1000\\cellx2000\\cellx3000\\intbl A\\cell\\row", "A\r"},
        // Text after \row without \pard keeps the row's paragraph, so its tabs are limited at \par; once the
        // group that held the row closes, the last paragraph is an ordinary one again.
        {"\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row x\\tab y\\tab z\\par", "A\tB\rx\ty z\r"},
        {"\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row x\\tab y\\tab z", "A\tB\rx\ty\tz"},
    };
    for (const Case& c : cases) {
        Import(std::string("{\\rtf1 ") + c.rtf + "}");
        EXPECT_EQ(DocumentText(document), c.text) << c.rtf;
    }

    // 40 edges and 40 cells: 32 columns, and the cells after the 32nd share it.
    std::string rtf = "{\\rtf1\\trowd";
    for (int edge = 1; edge <= 40; ++edge) rtf += "\\cellx" + std::to_string(edge * 100);
    rtf += "\\intbl";
    std::string text;
    for (int cell = 0; cell < 40; ++cell) {
        rtf += " c\\cell";
        text += cell == 0 ? "c" : cell < 32 ? "\tc" : " c";
    }
    Import(rtf + "\\row}");
    EXPECT_EQ(DocumentText(document), text + "\r");
    const ParInfo row = ParagraphAt(document, 0);
    EXPECT_EQ(row.tableColumns, 32);
    EXPECT_EQ(row.tabCount, 32);
    EXPECT_EQ(row.tabs[31].position, Units(3200) - Units(3100));
}

TEST_F(RtfTablesTest, RowsSplitAcrossRunsKeepTheirCells) {
    // A style change and a full run both end runs in the middle of a row; the limit still sees the whole row.
    std::string longText(5000, 'x');
    Import("{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl {\\b A}\\cell " + longText + "\\cell " + longText +
           "\\cell\\row}");
    EXPECT_EQ(DocumentText(document), "A\t" + longText + " " + longText + "\r");
    EXPECT_EQ(ParagraphAt(document, 0).tableColumns, 2);
}

TEST_F(RtfTablesTest, OddRowsAndEdges) {
    // An edge left of the one before gives the narrowest column, not a negative width.
    Import("{\\rtf1\\trowd\\cellx2000\\cellx1000\\intbl A\\cell B\\cell\\row}");
    const ParInfo narrow = ParagraphAt(document, 0);
    EXPECT_EQ(narrow.tabs[0].position, Units(2000));
    EXPECT_EQ(narrow.tabs[1].position, 12);

    // A \row without \trowd still ends the paragraph; cell words before any \cellx address the first column.
    Import("{\\rtf1 a\\row b\\cell\\row\\row}");
    EXPECT_EQ(DocumentText(document), "a\rb\r\r");
    Import("{\\rtf1\\trowd\\clshdng10000\\clbrdrt\\cellx1440\\intbl A\\cell\\row}");
    EXPECT_EQ(ParagraphAt(document, 0).tabs[0].extra, 0x010101);
    EXPECT_EQ(static_cast<uint32_t>(ParagraphAt(document, 0).tabs[0].leader), 0x00010000u);

    // Input that ends inside a row keeps the row's text.
    Import("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl A\\cell B");
    EXPECT_EQ(DocumentText(document).substr(0, 3), "A\tB");
    // Input that ends in a row's paragraph after its \row limits that paragraph's separators too.
    Import("{\\rtf1\\trowd\\cellx1440\\cellx2880\\intbl A\\cell B\\cell\\row x\\tab y\\tab z");
    EXPECT_EQ(DocumentText(document).substr(0, 9), "A\tB\rx\ty z");
    EXPECT_EQ(ParagraphAt(document, 4).tableColumns, 2);

    // A hanging first indent moves the whole row.
    Import("{\\rtf1\\li720\\fi-360\\trowd\\cellx1440\\intbl A\\cell\\row}");
    EXPECT_EQ(ParagraphAt(document, 0).leftIndent, Units(720) + Units(-360));
    EXPECT_EQ(ParagraphAt(document, 0).firstIndent, 0);

    // Merged cells leave a column-span mark over one character where they come, and change no column.
    std::vector<FilterMarkRecord> marks;
    Import("{\\rtf1\\trowd\\clmgf\\cellx1440\\clmrg\\cellx2880\\intbl AB\\cell\\clmrg C\\cell\\row}", &marks);
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const FilterMarkRecord& mark : marks) {
        if (mark.type == Raw(FilterMarkType::colspan)) spans.emplace_back(mark.begin, mark.end);
    }
    EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 1}, {3, 4}}));
    EXPECT_EQ(ParagraphAt(document, 0).tableColumns, 2);
}

TEST(RtfTableLayout, SameLayoutComparesWidthsPaddingAndSpacing) {
    ParInfo a{};
    a.tabCount = 2;
    a.tabs[0].position = 100;
    a.tabs[1].position = 50;
    a.tabs[1].kind = 2;
    ParInfo b = a;
    b.tabs[0].leader = 0x01010101;
    b.tableId = 9;
    EXPECT_TRUE(SameTableLayout(a, b));
    ParInfo c = a;
    c.tabs[1].position = 51;
    EXPECT_FALSE(SameTableLayout(a, c));
    c = a;
    c.tabCount = 3;
    EXPECT_FALSE(SameTableLayout(a, c));
    c = a;
    c.cellVerticalPadding = 1;
    EXPECT_FALSE(SameTableLayout(a, c));
    c = a;
    c.spaceAfter = 4;
    EXPECT_FALSE(SameTableLayout(a, c));
}

}  // namespace
}  // namespace kx::testing
