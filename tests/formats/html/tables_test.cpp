// HTML tables: rows as paragraphs of TAB-separated cells with one column record per cell, the column counts
// the scan ahead finds, nested tables as nested texts, and input that ends or nests where it should not.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "document/nested/nested_text.h"
#include "kxtext/geometry.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class HtmlTablesTest : public DocumentFixture {
protected:
    std::string Paste(const std::string& html) {
        MemoryRef data = NewMemoryFromBytes(&memory, html.data(), 1, static_cast<int32_t>(html.size()));
        const FailureCode result = kxXpaste(document, importDefaults, data, PasteKind::html);
        DisposeMemory(data);
        EXPECT_EQ(result, FailureCode::none) << html;
        std::string text = DocumentText(document);
        Release();
        ExpectRunsInOrder(html);
        return text;
    }

    // Both run lists sorted and inside the text. (Use counts are not compared: the named styles of the style
    // sheet hold uses of their own.)
    void ExpectRunsInOrder(const std::string& where) {
        DocumentRecord* record = Record();
        for (MemoryRef list : {record->styleRuns, record->parRuns}) {
            const std::span runs = UseRecords<FormatRun>(list);
            EXPECT_EQ(runs.front().offset, 0) << where;
            for (size_t i = 1; i < runs.size(); ++i) EXPECT_LE(runs[i - 1].offset, runs[i].offset) << where;
            EXPECT_EQ(runs.back().offset, record->textLength + 2) << where;
            UnuseMemory(list);
        }
        Release();
    }

    ParInfo ParAt(int32_t offset) {
        const OffsetPair range{offset, offset};
        ParInfo par{};
        ParInfo mask{};
        kxGetParInfo(document, &range, 0, &par, &mask);
        return par;
    }

    int16_t BoldAt(int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        StyleInfo style{};
        StyleInfo mask{};
        kxGetStyleInfo(document, &range, 0, &style, &mask);
        return style.styles[static_cast<int>(StyleAttribute::bold)];
    }

    // The text of the n-th nested text (from 1) of the main text.
    std::string NestedText(int32_t n) {
        DocumentRecord* record = Record();
        const NestedTextRef nested = kxGetIndNestedText(record, n);
        std::string text;
        if (nested != nullptr) {
            kxEnterNestedText(record, nested);
            text = DocumentText(document);
            Release();
            kxLeaveNestedText(record);
        }
        Release();
        return text;
    }

    void Clear() {
        const OffsetPair all{0, 1 << 30};
        kxDelete(document, &all, DrawMode::none);
    }
};

int32_t Find(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what << " in " << text;
    return at == std::string::npos ? 0 : static_cast<int32_t>(at);
}

TEST_F(HtmlTablesTest, RowsAreParagraphsOfCellsWithOneColumnEach) {
    const std::string text = Paste(
        "<p>x</p><table border><tr><td>a<td width=120>b<td width=50% align=right>c"
        "<tr><td>d<td>e</table><p>y</p>");
    const int32_t a = Find(text, "a\tb\tc\r");
    const int32_t d = Find(text, "d\te\t\r");  // the short row is padded to the column count
    const ParInfo first = ParAt(a);
    const ParInfo second = ParAt(d);
    EXPECT_EQ(first.tabCount, 3);
    EXPECT_EQ(first.tableColumns, 3);
    EXPECT_NE(first.tableId, 0);
    EXPECT_EQ(first.tableId, second.tableId);
    EXPECT_EQ(first.tabs[2].kind & cellAlignmentMask, 3);
    EXPECT_EQ(first.tabs[0].kind & cellAlignmentMask, 1);
    EXPECT_EQ(first.border, 0x09090909u);
    // The text after the table is an ordinary paragraph again.
    EXPECT_EQ(ParAt(Find(text, "y")).tableColumns, 0);
    EXPECT_EQ(ParAt(Find(text, "x")).tableColumns, 0);
}

TEST_F(HtmlTablesTest, BorderValues) {
    const struct {
        const char* attribute;
        uint32_t border;
    } cases[] = {{"border", 0x09090909},   {"border=0", 0},  {"border=12", 0x0F0F0F0F},
                 {"border=3", 0x0B0B0B0B}, {"border=-2", 0}, {"", 0}};
    for (const auto& c : cases) {
        Clear();
        const std::string text = Paste(std::string("<table ") + c.attribute + "><tr><td>q</table>");
        EXPECT_EQ(ParAt(Find(text, "q")).border, c.border) << c.attribute;
    }
}

TEST_F(HtmlTablesTest, RowAlignmentHoldsForItsRowAndCellsKeepIt) {
    const std::string text = Paste(
        "<table><tr align=center><td>a<td align=right valign=top>b<td>c"
        "<tr><td>d<td>e<td>f</table>");
    const ParInfo first = ParAt(Find(text, "a\t"));
    EXPECT_EQ(first.tabs[0].kind & cellAlignmentMask, 2);
    EXPECT_EQ(first.tabs[1].kind & cellAlignmentMask, 3);
    EXPECT_EQ(first.tabs[2].kind & cellAlignmentMask, 2);  // a cell without align keeps the row's
    EXPECT_EQ((first.tabs[1].kind & cellVerticalMask) >> cellVerticalShift, 10);
    const ParInfo second = ParAt(Find(text, "d\t"));
    EXPECT_EQ(second.tabs[0].kind & cellAlignmentMask, 1);
}

TEST_F(HtmlTablesTest, HeaderCellsAreBoldOnlyThemselves) {
    const std::string text = Paste("<table><tr><th>h1<th>h2<th>h3<tr><td>d1<td>d2<td>d3</table><p>after</p>");
    for (const char* header : {"h1", "h2", "h3"}) EXPECT_NE(BoldAt(Find(text, header)), 0) << header;
    for (const char* data : {"d1", "d2", "d3", "after"}) EXPECT_EQ(BoldAt(Find(text, data)), 0) << data;
}

TEST_F(HtmlTablesTest, CellsBeyondTheLimitJoinTheLast) {
    std::string html = "<table><tr>";
    for (int i = 1; i <= 40; ++i) html += "<td>c" + std::to_string(i);
    html += "</table>";
    const std::string text = Paste(html);
    const int32_t first = Find(text, "c1\t");
    const ParInfo row = ParAt(first);
    EXPECT_EQ(row.tabCount, 32);
    const std::string rowText = text.substr(static_cast<size_t>(first), text.find('\r', first) - first);
    EXPECT_EQ(std::count(rowText.begin(), rowText.end(), '\t'), 31);
    EXPECT_NE(rowText.find("c32c33"), std::string::npos) << rowText;
    EXPECT_NE(rowText.find("c40"), std::string::npos);
}

TEST_F(HtmlTablesTest, TableInsideACellIsANestedText) {
    const std::string text =
        Paste("<table><tr><td>out1<td>before<table><tr><td>in1<td>in2<tr><td>in3</table>after<td>out3</table>");
    const int32_t row = Find(text, "out1\t");
    EXPECT_EQ(ParAt(row).tabCount, 3);
    // The cell holds the mark, and the next visible text starts on a new line.
    EXPECT_NE(text.find(std::string("before\x07\nafter\tout3\r")), std::string::npos) << text;
    const std::string nested = NestedText(1);
    EXPECT_NE(nested.find("in1\tin2\r"), std::string::npos) << nested;
    EXPECT_NE(nested.find("in3\t\r"), std::string::npos) << nested;
}

TEST_F(HtmlTablesTest, MalformedStructureKeepsTheText) {
    const struct {
        const char* page;
        std::vector<std::string> words;
    } cases[] = {
        {"<td>loose<tr>row<th>head</th> text", {"loose", "row", "head", "text"}},  // no table open
        {"<ul><table><tr><td></ul><td>x</table>z", {"x", "z"}},  // stacks already smaller than the table's
        {"<table><td><table><td>deep</table>w</table>v", {"deep", "w", "v"}},
        {"<table><tr><td>p<style><table><td>hidden</table></style><td>q</table>tail", {"p", "q", "tail"}},
        {"<table><tr><td>open<td><table><tr><td>inner", {"open", "inner"}},
        {"<table><tr><td>r1<tr><td>unended", {"r1", "unended"}},
    };
    for (const auto& c : cases) {
        Clear();
        std::string all = Paste(c.page);
        for (int32_t n = 1; n <= 4; ++n) all += NestedText(n);
        for (const std::string& word : c.words) {
            EXPECT_NE(all.find(word), std::string::npos) << c.page << " lost " << word << ": " << all;
        }
    }
    // Rows and cells with no table open record no row.
    Clear();
    const std::string text = Paste("<td>loose<tr>row<th>head</th> text");
    EXPECT_EQ(ParAt(Find(text, "loose")).tableColumns, 0);
    EXPECT_EQ(text.find('\t'), std::string::npos);
}

TEST_F(HtmlTablesTest, InputEndingInsideANestedTableKeepsOuterText) {
    const std::string text = Paste("<p>first</p><table><tr><td>open<td>x<table><tr><td>inner<td>more");
    EXPECT_NE(text.find("first"), std::string::npos) << text;
    EXPECT_NE(text.find("open\tx\x07"), std::string::npos) << text;
    EXPECT_NE(NestedText(1).find("inner\tmore"), std::string::npos);
}

TEST_F(HtmlTablesTest, DeepNestingIsBounded) {
    std::string html;
    for (int i = 0; i < 200; ++i) html += "<table><tr><td>";
    html += "core";
    const std::string text = Paste(html);
    DocumentRecord* record = Record();
    int32_t depth = 0;
    for (NestedTextRef nested = kxGetIndNestedText(record, 1); nested != nullptr && depth < 300;) {
        ++depth;
        kxEnterNestedText(record, nested);
        nested = kxGetIndNestedText(record, 1);
    }
    for (int32_t level = 0; level < depth; ++level) kxLeaveNestedText(record);
    Release();
    EXPECT_LE(depth, maxNestingDepth);
    EXPECT_GT(depth, 0);
}

}  // namespace
}  // namespace kx::testing
namespace kx::testing {
namespace {

// On a page wide enough for them, the widths a page gives its cells are kept through the fitting that ends the
// import. (A document without a page area has 12 pixels to offer and squeezes every column to its least width.)
class HtmlTablesOnAPageTest : public HtmlTablesTest {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 100000, 600};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }
};

TEST_F(HtmlTablesOnAPageTest, CellWidthsSurviveTheFit) {
    const struct {
        const char* html;
        int32_t first;
        int32_t second;
    } cases[] = {
        {"<table><tr><td width=80>a<td width=150>b</table>", 80, 150},
        {"<table border=1><tr><td width=80>a</td><td width=150>b</td></tr></table>", 80, 150},
        {"<table width=400><tr><td width=80>a<td width=150>b</table>", 80, 150},
        {"<table><tr><td width=120>a<td>b<tr><td width=90>c<td width=200>d</table>", 120, 200},
    };
    for (const auto& c : cases) {
        Clear();
        const std::string text = Paste(c.html);
        const ParInfo row = ParAt(Find(text, "a\tb"));
        EXPECT_EQ(row.tabs[0].position & cellWidthMask, c.first) << c.html;
        EXPECT_EQ(row.tabs[1].position & cellWidthMask, c.second) << c.html;
    }
}

}  // namespace
}  // namespace kx::testing
namespace kx::testing {
namespace {

TEST_F(HtmlTablesTest, AttributesFillTheRowsWords) {
    const std::string text = Paste(
        "<table bgcolor=#ff0000 cellspacing=3 cellpadding=5 height=20>"
        "<tr><td bgcolor=#00ff00 height=40>a<td>b</table>");
    const ParInfo row = ParAt(Find(text, "a\tb"));
    EXPECT_EQ(row.shading, 0x000000FFu);  // a Windows colour value, red in the low byte
    EXPECT_EQ(row.tabs[0].extra, 0x0000FF00);
    EXPECT_EQ(row.tabs[1].extra, 0);  // no colour of its own: the cell shows the row's
    EXPECT_EQ(row.cellVerticalPadding, (3u << 16) | 5u);
    EXPECT_EQ(row.cellPadding, 2);
    EXPECT_EQ(row.minRowHeight, 40);  // the tallest cell of the row
    EXPECT_EQ(row.border, 0u);
}

TEST_F(HtmlTablesTest, InputEndingInsideATableKeepsTheEndedRows) {
    const std::string text = Paste("<p>x</p><table><tr><td>a<td>b<tr><td>c");
    const int32_t a = Find(text, "a\tb\r");
    EXPECT_EQ(ParAt(a).tableColumns, 2);
    const int32_t c = Find(text, "c");
    EXPECT_EQ(text.find('\r', c), std::string::npos) << text;
    EXPECT_EQ(ParAt(c).tableColumns, 0);
}

TEST_F(HtmlTablesTest, EachTableHasItsOwnIdAndColumns) {
    const std::string text = Paste(
        "<table><tr><td>a<td>b</table><table><tr><td>c</table>"
        "<table><tr><td>d<table><tr><td>i1</table><table><tr><td>i2<td>i3</table>e<td>f</table>");
    const ParInfo one = ParAt(Find(text, "a\tb"));
    const ParInfo two = ParAt(Find(text, "c"));
    EXPECT_EQ(one.tableColumns, 2);
    EXPECT_EQ(two.tableColumns, 1);
    EXPECT_NE(one.tableId, two.tableId);
    // Two tables in one cell: each mark starts a line of the cell, and the text after them another.
    EXPECT_NE(text.find("d\x07\n\x07\ne\tf\r"), std::string::npos) << ::testing::PrintToString(text);
    EXPECT_EQ(NestedText(1).find("i1"), 0u);
    EXPECT_EQ(NestedText(2).find("i2\ti3\r"), 0u);
    // Each nested text is anchored at its own mark.
    const int32_t firstMark = Find(text, "d\x07") + 1;
    DocumentRecord* record = Record();
    for (int32_t n = 1; n <= 2; ++n) {
        const NestedTextRef nested = kxGetIndNestedText(record, n);
        ASSERT_NE(nested, nullptr);
        const int32_t anchor =
            WithRecord<NestedTextContext>(nested, [](NestedTextContext* r) { return r->anchorOffset; });
        EXPECT_EQ(anchor, firstMark + 2 * (n - 1)) << n;
    }
    Release();
}

// A table tag too deep to be read as a table changes nothing of the innermost table's cells.
TEST_F(HtmlTablesTest, ATableTooDeepLeavesTheCellsAlone) {
    std::string html;
    for (int32_t level = 0; level <= maxNestingDepth; ++level) html += "<table><tr><td>";
    html += "<td bgcolor=#00ff00>x<table border=3 bgcolor=#0000ff><tr><td>y";
    Paste(html);
    DocumentRecord* record = Record();
    int32_t depth = 0;
    for (NestedTextRef nested = kxGetIndNestedText(record, 1); nested != nullptr; ++depth) {
        kxEnterNestedText(record, nested);
        nested = kxGetIndNestedText(record, 1);
    }
    EXPECT_EQ(depth, maxNestingDepth);
    const std::string inner = DocumentText(document);
    Release();
    const ParInfo row = ParAt(Find(inner, "x"));
    EXPECT_EQ(row.tabs[1].extra, 0x0000FF00) << ::testing::PrintToString(inner);
    EXPECT_EQ(row.tabs[1].leader, 0);
    record = Record();
    for (int32_t level = 0; level < depth; ++level) kxLeaveNestedText(record);
    Release();
}

TEST_F(HtmlTablesTest, HeaderBoldHoldsAcrossANestedTable) {
    const std::string text = Paste("<table><tr><th>h<table><tr><td>in</table>tail<td>d</table>post");
    EXPECT_NE(BoldAt(Find(text, "tail")), 0);
    for (const char* plain : {"d", "post"}) EXPECT_EQ(BoldAt(Find(text, plain)), 0) << plain;
}

}  // namespace
}  // namespace kx::testing
namespace kx::testing {
namespace {

TEST_F(HtmlTablesTest, TableTagBeforeTheCellsJoinsTheTable) {
    const std::string text = Paste("<table><table border=2 bgcolor=#0000ff><tr><td>a<td>b</table>");
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    const ParInfo row = ParAt(Find(text, "a\tb"));
    EXPECT_EQ(row.border, 0x0A0A0A0Au);
    EXPECT_EQ(row.shading, 0x00FF0000u);
    EXPECT_EQ(row.tabs[1].leader, 0x0A0A0A0A);
}

// A document that holds text takes a paste through a scratch document; its tables come out as wide as in an
// empty document on the same page, not squeezed to their least widths.
TEST_F(HtmlTablesOnAPageTest, TablesPastedAfterTextFitTheTargetsPage) {
    const std::string html = "<table><tr><td>abc<td>defghijkl</table>";
    const std::string alone = Paste(html);
    const ParInfo fresh = ParAt(Find(alone, "abc\t"));
    Clear();
    const std::string before = "some text before the table\r";
    kxInsert(document, reinterpret_cast<const uint8_t*>(before.data()), static_cast<int32_t>(before.size()), -1,
             InsertMode::data, 0, DrawMode::none);
    const std::string text = Paste(html);
    ASSERT_EQ(text.find(before), 0u) << ::testing::PrintToString(text);
    const ParInfo pasted = ParAt(Find(text, "abc\t"));
    for (int32_t column : {0, 1}) {
        EXPECT_EQ(pasted.tabs[column].position & cellWidthMask, fresh.tabs[column].position & cellWidthMask);
    }
    // The longer cell needs more than the least width of a padded column.
    EXPECT_GT(fresh.tabs[1].position & cellWidthMask, fresh.tabs[0].position & cellWidthMask);
}

}  // namespace
}  // namespace kx::testing
