// The HTML writer: the page frame and small cases worked out by hand, values from the document that cannot
// break the markup, a failed write, a pinned range, and documents written and read back by the HTML reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/filter/export_fixture.h"
#include "formats/filter/filter_marks.h"
#include "formats/html/writer_frame.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Drives the HTML export filter over documents held in memory and compares either the markup it
// writes or the document the reader makes of that markup. Export hands the fixture's document, or
// another one, to a newly made filter and collects the page in a string; ExportText adds the check
// for success, and Body cuts off the page frame so that a case can state just the markup of its
// own text. Paste and ReadBack go the other way for the round trips, where Words evens out the
// blanks that may differ. The fixture's document keeps its text for the length of a test, so a
// loop over cases has to empty it between them. A document from ReadBack belongs to the test that
// asked for it.
class HtmlWriterTest : public ExportFixture {
protected:
    // `range` points at two offsets, or is null for the whole document; a null `source` stands for
    // the fixture's document.
    FailureCode Export(std::string* html, const int32_t* range = nullptr, FilterIOProc proc = nullptr,
                       DocumentRef source = nullptr) {
        return ExportWith(NewHtmlExportFilter(), source != nullptr ? source : document, html, range, proc);
    }

    // A failed export is recorded without ending the test, so the caller still gets what `html`
    // holds and its own checks can print it.
    std::string ExportText(DocumentRef source = nullptr) {
        std::string html;
        EXPECT_EQ(Export(&html, nullptr, nullptr, source), FailureCode::none);
        return html;
    }

    // The text with every run of blanks, tabs and paragraph ends as one blank: the reader makes a blank line
    // of a "p" tag and a blank of a line end between tags.
    static std::string Words(const std::string& text) {
        std::string words;
        for (const char c : text) {
            const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
            if (!blank) {
                words += c;
            } else if (!words.empty() && words.back() != ' ') {
                // A blank is added only behind a character that is not one, so leading blanks
                // vanish and a run leaves one: "\r\none\t\ttwo\r" becomes "one two " here, and the
                // loop below takes off the last blank.
                words += ' ';
            }
        }
        while (!words.empty() && words.back() == ' ') words.pop_back();
        return words;
    }

    // The part between the body tags.
    static std::string Body(const std::string& html) {
        const size_t begin = html.find("<body");
        const size_t open = html.find('>', begin);
        const size_t end = html.rfind("</body>");
        // A search that starts at npos finds nothing, so `open` could be computed before this
        // check without harm.
        if (begin == std::string::npos || end == std::string::npos) return {};
        // `open` is the ">" of the body tag, and the 3 steps over it and the CR LF behind it. For
        // "<body>\r\nab</body>", `open` is 5 and `end` is 10, which leaves 10 - 5 - 3 = 2
        // characters from offset 8: "ab".
        return html.substr(open + 3, end - open - 3);
    }

    // Reads `html` into a new document, which the caller disposes of.
    DocumentRef ReadBack(const std::string& html) {
        DocumentRef copy = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        Paste(copy, html);
        return copy;
    }

    void Paste(DocumentRef target, const std::string& html) {
        MemoryRef data = NewMemoryFromBytes(&memory, html.data(), 1, static_cast<int32_t>(html.size()));
        // EXPECT and not ASSERT, so that the block below is disposed of even when the paste fails.
        EXPECT_EQ(kxXpaste(target, importDefaults, data, PasteKind::html), FailureCode::none) << html;
        DisposeMemory(data);
    }

    void SetTitle(const std::string& title) {
        DocumentRecord* record = Record();
        // The added 1 takes in the terminating zero; the title is kept as a zero-ended string and
        // read back as one.
        record->docInfo.title = NewMemoryFromBytes(&memory, title.c_str(), 1, static_cast<int32_t>(title.size() + 1));
        // The document keeps the block from here on, so it gets the document's memory id in place
        // of the one it was allocated under.
        SetMemoryID(record->docInfo.title, record->memoryId);
        Release();
    }
};

TEST_F(HtmlWriterTest, FrameOfATitledPage) {
    SetTitle("Summary");
    Insert("x", 0);
    const std::string html = ExportText();
    // rfind with position 0 can match at the very start only, so this is a test of how the page
    // begins. The colour digits after "#" are left open.
    EXPECT_EQ(html.rfind("<html>\r\n<head>\r\n<title>Summary</title>\r\n</head>\r\n<body bgcolor=\"#", 0), 0u) << html;
    // Goes on where the check above stopped: the quote that ends the colour, the end of the body
    // tag, one line end, then the text.
    EXPECT_NE(html.find("\">\r\nx"), std::string::npos) << html;
    const std::string trailer = "</body>\r\n</html>\r\n";
    EXPECT_EQ(html.substr(html.size() - trailer.size()), trailer) << html;
}

// The export changes the document as well as writing the page: the title it makes up is stored in
// the document's information, with its terminating zero.
TEST_F(HtmlWriterTest, EmptyTitleBecomesUntitled) {
    const std::string html = ExportText();
    EXPECT_NE(html.find("<title>Untitled</title>"), std::string::npos) << html;
    const std::string stored =
        WithRecords<char>(Record()->docInfo.title, [](std::span<char> b) { return std::string(b.data()); });
    Release();
    EXPECT_EQ(stored, "Untitled");
}

// Three outcomes are covered: a named entity, a decimal character code (47, 35 and 58 are "/", "#"
// and ":"), and no output at all for the control character 1.
TEST_F(HtmlWriterTest, TextEscapes) {
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"a<b", "a&lt;b"},          {"1/2", "1&#47;2"}, {"x&y", "x&amp;y"}, {"#:\"", "&#35;&#58;&quot;"},
        {"caf\xE9", "caf&eacute;"}, {"a\x01z", "az"},
    };
    for (const auto& c : cases) {
        // The document lives through the whole loop, so the text of the case before has to go
        // first.
        Delete(0, kxTextSize(document));
        Insert(c.text, 0);
        EXPECT_EQ(Body(ExportText()), c.body) << c.text;
    }
}

// A single paragraph end is a line break; two in a row become one "p" tag and not two breaks.
TEST_F(HtmlWriterTest, ParagraphEndsBecomeBreaksAndParagraphs) {
    Insert("one\rtwo", 0);
    EXPECT_EQ(Body(ExportText()), "one<br>\r\ntwo");
    Delete(0, kxTextSize(document));
    Insert("one\r\rtwo", 0);
    EXPECT_EQ(Body(ExportText()), "one<p>\r\ntwo");
}

TEST_F(HtmlWriterTest, CharacterFormatsOpenAndCloseOnlyWhatChanges) {
    Insert("plain bold both ital", 0);
    // The offsets are half-open: 6 to 15 is "bold both" and 11 to 20 is "both ital", so the two
    // formats overlap on "both" without one enclosing the other.
    SetAttribute(6, 15, StyleAttribute::bold, -1);
    SetAttribute(11, 20, StyleAttribute::italic, -1);
    // Bold on, italic added, bold off: the "i" element stays open across the "b" end tag, and the trailer
    // leaves it open.
    EXPECT_EQ(Body(ExportText()), "plain <b>bold <i>both</b> ital");
}

TEST_F(HtmlWriterTest, FontElementCarriesFaceSizeAndColour) {
    Insert("body big", 0);
    SetFontName(5, 8, "Arial");
    const OffsetPair range{5, 8};
    StyleInfo style{};
    // The mask says which fields of `style` are to be applied: those filled with one bits are set
    // on the range, and those left zero keep what the text has.
    StyleInfo mask{};
    style.pointSize = ToFixed(18);
    // A colour channel has 16 bits and the attribute two hex digits for it, so the high byte is
    // what comes out: 0xFF00 is written as "FF".
    style.foreColor = {0xFF00, 0, 0, 0};
    mask.pointSize = -1;
    std::memset(&mask.foreColor, 0xFF, sizeof mask.foreColor);
    AttributeWord(style, StyleAttribute::bold) = -1;
    AttributeWord(mask, StyleAttribute::bold) = -1;
    kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    // Face, size and colour share one element, while bold has its own inside it. 18 points is
    // written as size 5. At the end of the text the font element is closed and "b" is left open,
    // as "i" is in the test above.
    EXPECT_EQ(Body(ExportText()), "body <font face=\"Arial, Helvetica\" size=5 color=\"#FF0000\"><b>big</font>");
}

TEST_F(HtmlWriterTest, HostileNamesStayInsideTheirValues) {
    // Copied as it stands, this name would end the quoted value and the tag, and go on as markup
    // of its own.
    const std::string hostile = "\"><script>&x";
    SetTitle("A&B <i> \"q\"");
    Insert("go face", 0);
    SetFontName(3, 7, hostile);
    const std::string html = ExportText();
    EXPECT_NE(html.find("<title>A&amp;B &lt;i&gt; &quot;q&quot;</title>"), std::string::npos) << html;
    EXPECT_NE(html.find("face=\"&quot;&gt;&lt;script&gt;&amp;x\""), std::string::npos) << html;
    // The escaped name contains "&lt;script", so a match here can come only from an unescaped
    // copy.
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    // No text in the document is italic, so an "i" tag could come only from the title.
    EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
}

// A local name gets the extension ".htm", in place of its own or added where it has none; a bare
// fragment and a full URL pass unchanged.
TEST_F(HtmlWriterTest, LinkUrls) {
    const struct {
        const char* text;
        const char* url;
    } cases[] = {
        {"chapter2.rtf", "chapter2.htm"}, {"notes", "notes.htm"}, {"index.HTM#top", "index.HTM#top"},
        {"page.html", "page.htm"},        {"#top", "#top"},       {"http://x.org/a.rtf", "http://x.org/a.rtf"},
        {"dir.v2/page", "dir.htm"},
    };
    HtmlExportFilter writer;
    for (const auto& c : cases) {
        char out[64] = {};
        writer.MakeLinkUrl(c.text, out);
        EXPECT_STREQ(out, c.url) << c.text;
    }
}

TEST_F(HtmlWriterTest, FontSizes) {
    HtmlExportFilter writer;
    const struct {
        // Fixed keeps whole points in its upper 16 bits and the fraction in the lower 16, so
        // ToFixed(11) + 0x8000 is 11.5 points. That is written as 3, like 12, while 11 gives 2.
        Fixed size;
        int16_t html;
    } cases[] = {
        {ToFixed(11), 2}, {ToFixed(11) + 0x8000, 3}, {ToFixed(13), 3},  {ToFixed(16), 4},
        {ToFixed(20), 5}, {ToFixed(48), 7},          {ToFixed(300), 1}, {ToFixed(12), 3},
    };
    for (const auto& c : cases) {
        StyleInfo style{};
        style.pointSize = c.size;
        EXPECT_EQ(writer.HtmlFontSize(style, nullptr), c.html) << (c.size >> 16);
    }
}

TEST_F(HtmlWriterTest, ReadersPageComesBackWithLinkImageAndTable) {
    // Links, an image and a shaded table as the reader makes them, written again.
    Paste(document,
          "<html><body>see <a href=\"chapter2.htm\">next</a> <img src=\"photo.gif\" width=100 height=50 "
          "alt=\"pic\"><table border=1><tr><td bgcolor=\"#FF8000\" width=80>a</td><td align=center>b</td></tr>"
          "</table>end</body></html>");
    const std::string html = ExportText();
    EXPECT_NE(html.find("<a href=\"chapter2.htm\">next</a>"), std::string::npos) << html;
    EXPECT_NE(html.find("<img src=\"photo.gif\" width=100 height=50 alt=\"pic\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<table border=1>"), std::string::npos) << html;
    // Shading is kept red-lowest; the attribute is red-highest.
    EXPECT_NE(html.find("bgcolor=\"#FF8000\""), std::string::npos) << html;
    EXPECT_NE(html.find("<td align=\"center\""), std::string::npos) << html;

    DocumentRef copy = ReadBack(html);
    // The texts are compared through Words because the reader may give other line ends and blanks
    // than the first document has.
    EXPECT_EQ(Words(DocumentText(copy)), Words(DocumentText(document))) << html;
    // Cells are parted by a TAB in the text, so "a\tb" finds the row. If it is missing, the cast
    // turns npos into -1, which the ASSERT_GE below catches.
    const int32_t cellA = static_cast<int32_t>(DocumentText(document).find("a\tb"));
    const int32_t cellB = static_cast<int32_t>(DocumentText(copy).find("a\tb"));
    ASSERT_GE(cellA, 0);
    ASSERT_GE(cellB, 0);
    const ParInfo a = ParagraphAt(document, cellA);
    const ParInfo b = ParagraphAt(copy, cellB);
    EXPECT_EQ(b.tableColumns, a.tableColumns);
    EXPECT_EQ(b.tabs[0].extra, a.tabs[0].extra);
    // The second record belongs to the centred cell. The mask keeps the other bits of `kind` out
    // of the comparison.
    EXPECT_EQ(b.tabs[1].kind & cellAlignmentMask, a.tabs[1].kind & cellAlignmentMask);
    kxDispose(copy);
}

TEST_F(HtmlWriterTest, NestedTableStaysInsideItsCell) {
    // A table inside a cell, after text, as the first thing of the row, and two side by side: each nested table
    // opens inside the enclosing cell and the enclosing row goes on after it; the page reads back to the same
    // rows.
    const char* pages[] = {
        "<table border=1><tr><td>a<table border=1><tr><td>x<td>y</table>b<td>c</table>after",
        "<table border=1><tr><td><table border=1><tr><td>x<td>y</table><td>c</table>after",
        "<table border=1><tr><td>a<td><table><tr><td>x</table><table><tr><td>y</table></table>after",
    };
    // Searching for "<table" does not count end tags, since those have a slash after the "<".
    const auto count = [](const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    for (const char* page : pages) {
        DocumentRef source = ReadBack(page);
        // The reader puts a line end between two nested tables; without it their marks stand side by side.
        const size_t between = DocumentText(source).find("\a\n\a");
        if (between != std::string::npos) {
            // `between` is the offset of the first mark, so the line end is the one byte at
            // `between` + 1.
            const OffsetPair lineEnd{static_cast<int32_t>(between + 1), static_cast<int32_t>(between + 2)};
            kxDelete(source, &lineEnd, DrawMode::none);
            ASSERT_NE(DocumentText(source).find("\a\a"), std::string::npos);
        }
        const std::string html = ExportText(source);
        // Every table of the page comes out whole: as many start tags as end tags, one per table.
        const size_t tables = count(page, "<table");
        EXPECT_EQ(count(html, "<table"), tables) << html;
        EXPECT_EQ(count(html, "</table>"), tables) << html;
        EXPECT_EQ(count(html, "<tr>"), count(page, "<tr>")) << html;
        // The pages above leave out their "</tr>" tags, so the written end tags are measured
        // against the page's start tags.
        EXPECT_EQ(count(html, "</tr>"), count(page, "<tr>")) << html;
        // Line ends and blanks may differ; the cells (TAB) and the nested text's place (byte 7) may not.
        const auto cells = [&](DocumentRef doc) {
            std::string kept;
            for (const char c : DocumentText(doc)) {
                if (c != ' ' && c != '\r' && c != '\n') kept += c;
            }
            return kept;
        };
        DocumentRef copy = ReadBack(html);
        EXPECT_EQ(cells(copy), cells(source)) << html;
        kxDispose(copy);
        // Both documents came from ReadBack, so both are disposed of in each pass.
        kxDispose(source);
    }
}

TEST_F(HtmlWriterTest, RichDocumentReadsBack) {
    Insert("plain bold ital under big red\rcentred line\rlast", 0);
    SetAttribute(6, 10, StyleAttribute::bold, -1);
    SetAttribute(11, 15, StyleAttribute::italic, -1);
    SetAttribute(16, 21, StyleAttribute::underline, -1);
    {
        const OffsetPair big{22, 25};
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(18);
        mask.pointSize = -1;
        kxSetStyleInfo(document, &big, &style, &mask, DrawMode::none);
        const OffsetPair red{26, 29};
        // Cleared before reuse; otherwise the 18 points of "big" would be applied to "red" as
        // well.
        style = {};
        mask = {};
        style.foreColor = {0xFFFF, 0, 0, 0};
        std::memset(&mask.foreColor, 0xFF, sizeof mask.foreColor);
        kxSetStyleInfo(document, &red, &style, &mask, DrawMode::none);
        ParInfo par{};
        ParInfo parMask{};
        par.justification = Justification::centre;
        parMask.justification = static_cast<Justification>(-1);
        // The CR of the first paragraph is at 29 and that of the second at 42, so 30 to 41 lies
        // inside the second paragraph and touches neither neighbour.
        const OffsetPair centred{30, 41};
        kxSetParInfo(document, &centred, &par, &parMask, DrawMode::none);
    }
    const std::string html = ExportText();
    DocumentRef copy = ReadBack(html);
    const std::string original = DocumentText(document);
    const std::string text = DocumentText(copy);
    EXPECT_EQ(Words(text), Words(original)) << html;
    const auto at = [](const std::string& in, const char* word) { return static_cast<int32_t>(in.find(word)); };
    // Each word is looked up in both texts, because the round trip may shift offsets.
    for (const char* word : {"plain", "bold", "ital", "under", "big", "red", "centred", "last"}) {
        ASSERT_GE(at(text, word), 0) << word;
        const StyleInfo a = StyleOver(document, at(original, word));
        const StyleInfo b = StyleOver(copy, at(text, word));
        for (const StyleAttribute attribute :
             {StyleAttribute::bold, StyleAttribute::italic, StyleAttribute::underline}) {
            // Compared as on or off, since the two documents need not hold the same non-zero value
            // for "on".
            EXPECT_EQ(AttributeWord(b, attribute) != 0, AttributeWord(a, attribute) != 0)
                << word << " " << static_cast<int>(attribute) << "\n"
                << html;
        }
        // Two hex digits carry the upper 8 of the 16 bits, so just those can be expected back.
        EXPECT_EQ(b.foreColor.red >> 8, a.foreColor.red >> 8) << word << "\n" << html;
    }
    // 18 points goes out as size 5 and comes back as 18. FontSizes shows 20 points going out as 5
    // too, so not every size survives the trip.
    EXPECT_EQ(StyleOver(copy, at(text, "big")).pointSize, ToFixed(18)) << html;
    EXPECT_EQ(ParagraphAt(copy, at(text, "plain")).justification, Justification::left) << html;
    EXPECT_EQ(ParagraphAt(copy, at(text, "centred")).justification, Justification::centre) << html;
    EXPECT_EQ(ParagraphAt(copy, at(text, "last")).justification, Justification::left) << html;
    kxDispose(copy);
}

TEST_F(HtmlWriterTest, ListsFromIndentsAndKinds) {
    Insert("body\ritem\rback", 0);
    ParInfo par{};
    ParInfo mask{};
    par.leftIndent = 36;
    par.listKind = ListKind::unordered;
    par.flags = ParFlags::bulleted;
    mask.leftIndent = -1;
    mask.listKind = static_cast<ListKind>(-1);
    mask.flags = static_cast<ParFlags>(0xFFFF);
    const OffsetPair range{5, 9};
    kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    const std::string body = Body(ExportText());
    EXPECT_NE(body.find("\r\n<ul>\r\n<li>item"), std::string::npos) << body;
    EXPECT_NE(body.find("\r\n</ul>"), std::string::npos) << body;
    // The paragraph after the item has no indent, so the list has to be closed before its text.
    EXPECT_LT(body.find("</ul>"), body.find("back")) << body;
}

TEST_F(HtmlWriterTest, TableRowWithCellsBoundByColumns) {
    // Three cells but two column records: the third gets no column attributes and nothing is read past them.
    Insert("a\tb\tc\r", 0);
    ParInfo par{};
    ParInfo mask{};
    par.tableColumns = 2;
    par.tabCount = 2;
    par.tabs[0] = {2, 50, 0, 0x0000FF};  // centred, width 50, red shading
    par.tabs[1] = {1, 60, 0, 0};
    mask.tableColumns = -1;
    mask.tabCount = 0xFFFF;
    std::memset(&mask.tabs, 0xFF, sizeof mask.tabs);
    // "a\tb\tc\r" is 6 bytes, so the range takes in the row together with its paragraph end.
    const OffsetPair range{0, 6};
    kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    const std::string body = Body(ExportText());
    EXPECT_EQ(body.find("<table border=0>\r\n<tr><td align=\"center\" bgcolor=\"#FF0000\" width=50>a<td width=60>b"
                        "</td><td>c</td></tr>\r\n"),
              0u)
        << body;
    // The table tag has 16 characters and its line end 2, so the first "<tr>" stands at 18; a
    // search from 20 can find only a second one.
    EXPECT_EQ(body.find("<tr>", 20), std::string::npos) << "one row only: " << body;
}

// With ten characters of text, an end of 1 << 30 is pulled back to 10 and a start of -7 up to 0,
// and {8, 2} is taken as 2 to 8. Equal ends give an empty body, unlike a null range, which gives
// the whole text.
TEST_F(HtmlWriterTest, RangeIsPinnedAndOrdered) {
    Insert("0123456789", 0);
    const struct {
        int32_t range[2];
        const char* body;
    } cases[] = {
        {{2, 8}, "234567"}, {{8, 2}, "234567"}, {{5, 1 << 30}, "56789"}, {{-7, 3}, "012"}, {{4, 4}, ""},
    };
    for (const auto& c : cases) {
        std::string html;
        EXPECT_EQ(Export(&html, c.range), FailureCode::none);
        EXPECT_EQ(Body(html), c.body) << c.range[0] << " " << c.range[1];
    }
}

TEST_F(HtmlWriterTest, FailedWriteIsReported) {
    Insert(std::string(9000, 'x') + "a<b\rc", 0);
    SetAttribute(0, 2, StyleAttribute::bold, -1);
    written.clear();
    // A limit far beyond the page lets the first run finish, which gives the full size that the
    // loop below has to stay under.
    failAfter = 1 << 30;
    std::string unused;
    ASSERT_EQ(Export(&unused, nullptr, FailingWriteProc), FailureCode::none);
    const std::string whole = written;
    ASSERT_GT(whole.size(), 9000u);
    // Each limit is smaller than the page, so the write must fail somewhere: at the first byte, in
    // the long run of "x", or towards the end. The export has to report it wherever it happens.
    for (failAfter = 0; failAfter < static_cast<int32_t>(whole.size()); failAfter += 1021) {
        written.clear();
        EXPECT_EQ(Export(&unused, nullptr, FailingWriteProc), FailureCode::ioFailed) << failAfter;
    }
}

TEST_F(HtmlWriterTest, UnmappedBytesAndSizesAreNotedOnce) {
    Insert("\x81\x81 big", 0);
    const OffsetPair range{3, 6};
    StyleInfo style{};
    StyleInfo mask{};
    style.pointSize = ToFixed(13);
    mask.pointSize = -1;
    kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    MemoryRef data = kxAllocateNewRef(&memory, 1, 0, 256, true);
    // The writer is driven directly, Begin before WriteDocument, because its mark list has to be
    // looked at afterwards.
    HtmlExportFilter writer;
    ASSERT_EQ(writer.Begin(&globals, 0, data, nullptr, 0), FailureCode::none);
    ASSERT_EQ(writer.WriteDocument(document, nullptr, exportAllParts, 0), FailureCode::none);
    int unmapped = 0;
    int sizes = 0;
    WithRecords<FilterMarkRecord>(writer.markList, [&](std::span<FilterMarkRecord> marks) {
        for (const FilterMarkRecord& mark : marks) {
            if (mark.type == static_cast<int32_t>(FilterMarkType::unmappedChar)) ++unmapped;
            if (mark.type == static_cast<int32_t>(HtmlWriterMark::pointSize)) {
                ++sizes;
                // The mark carries the size as text, in points.
                EXPECT_STREQ(mark.name, "13");
            }
        }
    });
    // The byte 0x81 stands in the text twice and is noted once.
    EXPECT_EQ(unmapped, 1);
    EXPECT_EQ(sizes, 1);
    DisposeMemory(data);
}

}  // namespace
}  // namespace kx::testing
