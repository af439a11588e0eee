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
