// The RTF writer: exact output for the small cases whose bytes are worked out by hand, names that cannot break
// the structure, a failed write at every byte, and documents written and read back by the RTF reader.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "document/formats/named_styles.h"
#include "document/formats/par_info.h"
#include "document/formats/style_info.h"
#include "formats/filter/export_fixture.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_checks.h"
#include "formats/rtf/tokenizer.h"
#include "formats/rtf/writer_runs.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Builds small documents, exports them through the RTF export filter and searches the resulting
// string for exact fragments. Formatting is laid over the inserted text by character offset,
// either with SetAttribute and SetFontName or with an info record and a mask whose chosen fields
// have all bits set. Several tests then pass the string to ReadBack, which runs the RTF import
// filter on a second document, and compare the two documents offset by offset. The second document
// belongs to the test, which disposes of it, while `document` comes from the fixture.
class RtfWriterTest : public ExportFixture {
protected:
    FailureCode Export(std::string* rtf, FilterIOProc proc = nullptr) {
        return ExportWith(new RtfExportFilter, document, rtf, nullptr, proc);
    }

    // The check is an EXPECT because an ASSERT returns without a value and cannot stand in a
    // function that returns a string. After a failed export the test goes on with whatever text
    // was written.
    std::string ExportText() {
        std::string rtf;
        EXPECT_EQ(Export(&rtf), FailureCode::none);
        return rtf;
    }

    // Reads `rtf` into a new document, which the caller disposes of.
    DocumentRef ReadBack(const std::string& rtf) {
        DocumentRef copy = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        auto* reader = new RtfImportFilter;
        FailureCode result = FailureCode::none;
        // A failure can arrive in two ways: raised, which Try catches and answers as its own code,
        // or returned by Begin or ImportDocument in `result`. Both are checked only after the
        // reader and its source block are gone, so a failed read still frees them. ImportDocument
        // runs only after Begin has succeeded.
        const FailureCode failure = Try(&memory, [&] {
            result = reader->Begin(&globals, 0, data, nullptr, 0, -1);
            if (result == FailureCode::none) {
                result = reader->ImportDocument(copy, -1, importDefaults, 1, DrawMode::none);
            }
        });
        delete reader;
        DisposeMemory(data);
        EXPECT_EQ(failure, FailureCode::none);
        EXPECT_EQ(result, FailureCode::none);
        return copy;
    }

    // Makes the paragraphs of [begin, end) a table row of two cells, each 100 pixels wide.
    void SetTableRow(int32_t begin, int32_t end) {
        // Each tab position here is the width of one cell, not its distance from the row's start:
        // both are 100, and the TableRow test expects the second cell edge at twice the first. The
        // mask leaves every other paragraph field at zero.
        ParInfo par{};
        ParInfo mask{};
        par.tableColumns = 2;
        par.tabCount = 2;
        par.tabs[0].position = 100;
        par.tabs[1].position = 100;
        mask.tableColumns = -1;
        mask.tabCount = 0xFFFF;
        std::memset(&mask.tabs, 0xFF, sizeof mask.tabs);
        const OffsetPair range{begin, end};
        kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    }
};

// Braces outside escapes never close more than they opened, and all are closed at the end.
void ExpectBalanced(const std::string& rtf) {
    int depth = 0;
    for (size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '\\') {
            if (i + 1 < rtf.size() && rtf[i + 1] == '\'') {
                i += 3;
            } else {
                ++i;
            }
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
            ASSERT_GE(depth, 0) << rtf;
            // Depth may return to zero only at the last character, so text after the outer group,
            // or a second group beside it, fails here.
            if (depth == 0) {
                EXPECT_EQ(i + 1, rtf.size()) << "the outer group closed early in " << rtf;
            }
        }
    }
    EXPECT_EQ(depth, 0) << rtf;
}

TEST_F(RtfWriterTest, HeaderAndBaseFormat) {
    Insert("x", 0);
    // A reverse search limited to position 0 can match only at the very start, so this tests a
    // prefix. The code page number that follows \ansicpg is left open. Sizes in RTF are half
    // points, so \fs24 is 12 points. The text holds no return after x, yet a \par is expected,
    // which the writer adds at the end.
    const std::string rtf = ExportText();
    // The outer group, the character set, the tables, the one-entry style sheet and the base format.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg", 0), 0u) << rtf;
    EXPECT_NE(rtf.find("\\deff0 "), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\colortbl\\red0\\green0\\blue0;}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\stylesheet{\\s0"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(" Normal Text;}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\pard \\f0\\fs24 x\\par"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.substr(rtf.size() - 1), "}");
    ExpectBalanced(rtf);
}

// Bold is the only difference from the base format, so the group for offsets 0 and 1 holds \b
// alone. The \plain after it resets the character format, and the size has to be given again
// before cd.
TEST_F(RtfWriterTest, StyleChangeOpensOneGroupAndPlainCloses) {
    Insert("abcd", 0);
    SetAttribute(0, 2, StyleAttribute::bold, -1);
    const std::string rtf = ExportText();
    EXPECT_NE(rtf.find("{\\b ab}\\plain\\fs24 cd\\par"), std::string::npos) << rtf;
    ExpectBalanced(rtf);
}

// The literal is split after \xE9 because the f that follows is a hex digit and would be taken
// into the escape. Backslash and braces get a backslash, the byte E9 becomes \'e9, a tab \tab, a
// return \par with a line break, and a line feed \line. The colon stays as it is.
TEST_F(RtfWriterTest, TextEscapes) {
    // Table of the bytes that are written other than as themselves.
    Insert(std::string("a\\b{c}d:e\xE9"
                       "f\tg\rh\ni"),
           0);
    const std::string rtf = ExportText();
    EXPECT_NE(rtf.find("a\\\\b\\{c\\}d:e\\'e9f\\tab g\\par\r\nh\\line i"), std::string::npos) << rtf;
    ExpectBalanced(rtf);
}

// A semicolon ends an entry of the font table and of the style sheet, so one inside a name must be
// written as \'3b, and the bare one at the end of each expected string is the writer's own. Braces
// become \'7d and \'7b, the backslash is doubled, and the control byte 1 becomes \'01.
TEST_F(RtfWriterTest, NamesFromTheDocumentStayText) {
    Insert("abc", 0);
    SetFontName(0, 3, "A}{\\par;x\x01");
    StyleInfo style{};
    FontInfo font{};
    ParInfo par{};
    kxAddNamedStyle(document, "s}{\\rtf;", &style, &font, &par);
    const std::string rtf = ExportText();
    EXPECT_NE(rtf.find("A\\'7d\\'7b\\\\par\\'3bx\\'01;"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(" s\\'7d\\'7b\\\\rtf\\'3b;"), std::string::npos) << rtf;
    ExpectBalanced(rtf);

    // The names must not spill into the body either. The text comes back as abc with a return,
    // because the \par written at the end reads as a paragraph end.
    DocumentRef copy = ReadBack(rtf);
    EXPECT_EQ(DocumentText(copy), "abc\r");
    kxDispose(copy);
}

// The pairs fix how names are matched: case counts, since Wingdings and WingDings give different
// families, and a known name at the start is not enough, since Romanesque does not count as Roman.
TEST_F(RtfWriterTest, FontFamilies) {
    const struct {
        const char* name;
        const char* family;
    } cases[] = {
        {"Times New Roman", "froman"}, {"Courier New", "fmodern"}, {"MS Sans Serif", "fswiss"},
        {"Wingdings", "fnil"},         {"WingDings", "ftech"},     {"Zapf", "fnil"},
        {"Arial", "fswiss"},           {"Roman", "froman"},        {"Romanesque", "fnil"},
    };
    for (const auto& c : cases) {
        // The name is stored with its length in byte 0 and its characters from byte 1, without a
        // terminator in the count.
        FontInfo font{};
        font.name[0] = static_cast<uint8_t>(std::strlen(c.name));
        std::memcpy(font.name + 1, c.name, std::strlen(c.name));
        EXPECT_STREQ(RtfFontFamilyWord(font), c.family) << c.name;
    }
}

// RTF readers ignore a bare line break, so the writer may put one between groups without changing
// the text. Searching for 290 letters in a row fails if a break falls inside the word.
TEST_F(RtfWriterTest, LongLinesBreakBeforeWordsOnly) {
    Insert(std::string(300, 'a'), 0);
    SetAttribute(290, 291, StyleAttribute::italic, -1);
    const std::string rtf = ExportText();
    // The 300 letters stay on one line; the brace after them starts a new one.
    EXPECT_NE(rtf.find(std::string(290, 'a') + "\r\n{\\i a}"), std::string::npos) << rtf;
}

// The tab ends the first cell and the return ends both the second cell and the row, so neither is
// written as \tab or \par. \cellx gives the right edge of a cell measured from the row's start,
// hence one width and then two. A point is 20 twips: if 100 pixels came to 75 points, the edges
// would be 1500 and 3000.
TEST_F(RtfWriterTest, TableRow) {
    Insert("a\tb\r", 0);
    SetTableRow(0, 4);
    const std::string rtf = ExportText();
    const int16_t twips = static_cast<int16_t>(20 * kxFilterPixelsToPoints(document, 100));
    const std::string row = "\\trowd \\cellx" + std::to_string(twips) + " \\cellx" + std::to_string(2 * twips) +
                            " \\intbl a\\cell b\\cell \\row\r\n";
    EXPECT_NE(rtf.find(row), std::string::npos) << rtf;
    // The row ended the last paragraph: the trailer adds none.
    EXPECT_EQ(rtf.find("\\par\r"), std::string::npos) << rtf;
    // Looking for \par followed by a return or a closing brace keeps \pard from matching.
    EXPECT_EQ(rtf.find("\\par}"), std::string::npos) << rtf;
    ExpectBalanced(rtf);
}

TEST_F(RtfWriterTest, RichDocumentReadsBack) {
    // Two paragraphs: text with bold, italic, underline, a size, a colour, a font, a superscript and a
    // condensed spacing; then a centred, indented paragraph with a tab stop.
    Insert("plain bold ital under big red font up tight\rcentred\tend\r", 0);
    // The offsets follow the words of the text: bold covers 6 to 9, ital 11 to 14, under 16 to 20,
    // big 22 to 24, red 26 to 28, font 30 to 33, up 35 and 36, tight 38 to 42. The first return is
    // at 43 and the second paragraph starts at 44. The end of a range is exclusive, so changing
    // the text means moving all of these and the probes below.
    SetAttribute(6, 10, StyleAttribute::bold, -1);
    SetAttribute(11, 15, StyleAttribute::italic, -1);
    SetAttribute(16, 21, StyleAttribute::underline, -1);
    SetAttribute(35, 37, StyleAttribute::superscript, 3);
    {
        const OffsetPair range{22, 25};
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(20);
        mask.pointSize = -1;
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
        const OffsetPair red{26, 29};
        // Both records are cleared before each use. Otherwise the size from the step before would
        // still be masked in and the red word would become 20 points too.
        style = {};
        mask = {};
        // An RTF colour has one byte per channel. The low byte of 0xFF00 is zero, so the 16-bit
        // value loses nothing when only its high byte is kept.
        style.foreColor = {0xFF00, 0, 0, 0};
        std::memset(&mask.foreColor, 0xFF, sizeof mask.foreColor);
        kxSetStyleInfo(document, &red, &style, &mask, DrawMode::none);
        const OffsetPair tight{38, 43};
        style = {};
        mask = {};
        style.charSpacing = -ToFixed(1);
        mask.charSpacing = -1;
        kxSetStyleInfo(document, &tight, &style, &mask, DrawMode::none);
    }
    SetFontName(30, 34, "Courier New");
    {
        ParInfo par{};
        ParInfo mask{};
        par.justification = Justification::centre;
        par.leftIndent = 36;
        par.tabCount = 1;
        par.tabs[0] = {static_cast<int32_t>(TabKind::right), 144, 0, 0};
        // The cast of -1 sets all bits of the field, which marks it as one to change, and is not a
        // real justification.
        mask.justification = static_cast<Justification>(-1);
        mask.leftIndent = -1;
        mask.tabCount = 0xFFFF;
        std::memset(&mask.tabs, 0xFF, sizeof mask.tabs);
        const OffsetPair range{44, 55};
        kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    }
    const std::string rtf = ExportText();
    ExpectBalanced(rtf);

    DocumentRef copy = ReadBack(rtf);
    EXPECT_EQ(DocumentText(copy), DocumentText(document)) << rtf;
    // One offset inside each word that was formatted, plus 0 for the plain start and 45 and 52 for
    // the text before and after the tab of the second paragraph.
    const int32_t probes[] = {0, 7, 12, 17, 23, 27, 31, 36, 39, 45, 52};
    for (const int32_t at : probes) {
        const StyleInfo a = StyleOver(document, at);
        const StyleInfo b = StyleOver(copy, at);
        for (const StyleAttribute attribute :
             {StyleAttribute::bold, StyleAttribute::italic, StyleAttribute::underline, StyleAttribute::superscript}) {
            EXPECT_EQ(AttributeWord(b, attribute), AttributeWord(a, attribute))
                << "offset " << at << " attribute " << static_cast<int>(attribute) << "\n"
                << rtf;
        }
        EXPECT_EQ(b.pointSize, a.pointSize) << at;
        EXPECT_EQ(b.foreColor, a.foreColor) << at;
        EXPECT_EQ(b.charSpacing, a.charSpacing) << at;
    }
    EXPECT_EQ(ParagraphAt(copy, 45).justification, Justification::centre);
    EXPECT_EQ(ParagraphAt(copy, 45).leftIndent, ParagraphAt(document, 45).leftIndent);
    EXPECT_EQ(ParagraphAt(copy, 45).tabCount, 1);
    EXPECT_EQ(ParagraphAt(copy, 45).tabs[0].kind, static_cast<int32_t>(TabKind::right));
    // The centring of the second paragraph must not reach back to the first.
    EXPECT_EQ(ParagraphAt(copy, 0).justification, Justification::left);
    kxDispose(copy);
}

TEST_F(RtfWriterTest, FontIndexMinusOneIsTheFirstFont) {
    Insert("x", 0);
    SetFontName(0, 1, "Courier New");
    // Every style record names no font: each reads as the first of the table.
    DocumentRecord* const record = Record();
    // Overwrites the index in the stored records directly, after SetFontName has brought a named
    // font into the document. An index printed as it stands would give \f-1, which the search for
    // \f- below would find.
    WithRecords<StyleInfo>(record->styles, [](std::span<StyleInfo> styles) {
        for (StyleInfo& style : styles) style.fontIndex = -1;
    });
    Release();
    const std::string rtf = ExportText();
    EXPECT_NE(rtf.find("\\deff0 "), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\pard \\f0\\fs24"), std::string::npos) << rtf;
    EXPECT_EQ(rtf.find("\\f-"), std::string::npos) << rtf;
    // The search starts at the colour table because the font table before it may well define \f1.
    // What matters is that nothing after it selects that font.
    EXPECT_EQ(rtf.find("\\f1", rtf.find("{\\colortbl")), std::string::npos) << rtf;
    ExpectBalanced(rtf);
}

TEST_F(RtfWriterTest, ParagraphFormatSurvivesStyleChangesInside) {
    // A centred paragraph and a table row, each with a bold word in the middle: closing the bold word's group
    // must not drop the paragraph's words, nor \intbl in the row.
    Insert("ab cd ef\ra\tb c\r", 0);
    // Offsets 3 and 4 are cd in the first paragraph, which runs from 0 to its return at 8. Offset
    // 11 is the b that opens the second cell of the row, which runs from 9 to its return at 14.
    SetAttribute(3, 5, StyleAttribute::bold, -1);
    SetAttribute(11, 12, StyleAttribute::bold, -1);
    {
        ParInfo par{};
        ParInfo mask{};
        par.justification = Justification::centre;
        par.leftIndent = 36;
        mask.justification = static_cast<Justification>(-1);
        mask.leftIndent = -1;
        const OffsetPair range{0, 9};
        kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    }
    SetTableRow(9, 15);
    const std::string rtf = ExportText();
    ExpectBalanced(rtf);
    // After each group a bold word closes, the words are given again before the text goes on.
    EXPECT_NE(rtf.find("}{\\pard \\plain\\fs24\\qc\\li"), std::string::npos) << rtf;
    // Two spaces stand before the c: the first ends the control word \intbl and is swallowed by a
    // reader, the second is the space of the document.
    EXPECT_NE(rtf.find("}{\\pard \\plain\\fs24\\intbl  c"), std::string::npos) << rtf;

    DocumentRef copy = ReadBack(rtf);
    // The offsets below mean the same characters in both documents only while the texts are equal,
    // so the test stops here if they differ.
    ASSERT_EQ(DocumentText(copy), DocumentText(document)) << rtf;
    for (int32_t at = 0; at < 8; ++at) {
        EXPECT_EQ(ParagraphAt(copy, at).justification, Justification::centre) << at << "\n" << rtf;
        EXPECT_EQ(ParagraphAt(copy, at).leftIndent, ParagraphAt(document, at).leftIndent) << at;
    }
    for (int32_t at = 9; at < 14; ++at) EXPECT_EQ(ParagraphAt(copy, at).tableColumns, 2) << at << "\n" << rtf;
    EXPECT_NE(AttributeWord(StyleOver(copy, 3), StyleAttribute::bold), 0);
    EXPECT_EQ(AttributeWord(StyleOver(copy, 6), StyleAttribute::bold), 0);
    EXPECT_NE(AttributeWord(StyleOver(copy, 11), StyleAttribute::bold), 0);
    kxDispose(copy);
}

TEST_F(RtfWriterTest, StyleZeroKeepsTheBaseParagraph) {
    // A reader gives every paragraph that names no style the format of style 0. The current named style may be
    // that style only when its paragraph is the base paragraph; an indented one must not indent the body.
    const struct {
        int32_t namedIndent;
        bool namedIsStyleZero;
    } cases[] = {{36, false}, {0, true}};
    // With an indent of 36 the style sheet must hold Normal Text as \s0 and Listing as \s1. With
    // an indent of 0 Listing matches the base paragraph, takes \s0 itself, and neither Normal Text
    // nor \s1 appears.
    for (const auto& c : cases) {
        DocumentRef source = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        kxInsert(source, reinterpret_cast<const uint8_t*>("body\r"), 5, 0, InsertMode::data, 0, DrawMode::none);
        StyleInfo style{};
        FontInfo font{};
        ParInfo par{};
        // Starting from the document's own record 0 makes the indent the only paragraph field in
        // which the named style can differ from the base.
        kxGetParRecord(source, 0, &par);
        par.leftIndent = c.namedIndent;
        kxGetStyleRecord(source, 0, &style);
        kxAddNamedStyle(source, "Listing", &style, &font, &par);
        std::string rtf;
        ASSERT_EQ(ExportWith(new RtfExportFilter, source, &rtf, nullptr, nullptr), FailureCode::none);
        kxDispose(source);
        ExpectBalanced(rtf);
        EXPECT_EQ(rtf.find("{\\stylesheet{\\s0") != std::string::npos, true) << rtf;
        EXPECT_EQ(rtf.find(" Normal Text;}") == std::string::npos, c.namedIsStyleZero) << rtf;
        EXPECT_EQ(rtf.find("{\\s1") == std::string::npos, c.namedIsStyleZero) << rtf;

        DocumentRef copy = ReadBack(rtf);
        EXPECT_EQ(DocumentText(copy), "body\r");
        // The body stays at indent 0 in both cases, while the named style read back below still
        // has the indent it was given.
        EXPECT_EQ(ParagraphAt(copy, 0).leftIndent, 0) << rtf;
        const int16_t named = kxFindNamedStyle(copy, "Listing");
        ASSERT_NE(named, 0) << rtf;
        StyleInfo namedStyle{};
        ParInfo namedPar{};
        kxGetNamedStyle(copy, named, &namedStyle, &font, &namedPar);
        EXPECT_EQ(namedPar.leftIndent, c.namedIndent) << rtf;
        kxDispose(copy);
    }
}

TEST_F(RtfWriterTest, FailedWriteAtEveryByteIsReported) {
    Insert(std::string(9000, 'x') + "ab cd\tef\rgh", 0);
    SetAttribute(0, 2, StyleAttribute::bold, -1);
    written.clear();
    // The first run has a limit of about a billion bytes, far beyond the output, so it succeeds
    // and `written` holds the whole file. Its size then bounds the failing runs.
    failAfter = 1 << 30;
    std::string unused;
    ASSERT_EQ(Export(&unused, FailingWriteProc), FailureCode::none);
    const std::string whole = written;
    // The limit goes 0, 1021, 2042 and so on. The 9000 letters make the output long enough for at
    // least nine runs, so failures fall in the header, which is written first, and well into the
    // text.
    for (failAfter = 0; failAfter < static_cast<int32_t>(whole.size()); failAfter += 1021) {
        written.clear();
        EXPECT_EQ(Export(&unused, FailingWriteProc), FailureCode::ioFailed) << failAfter;
    }
}

TEST_F(RtfWriterTest, OldDocumentIsRefused) {
    Insert("x", 0);
    // One below the oldest version the writer takes, so this tests the boundary itself. The
    // refusal must come before any output, which the empty string shows.
    Record()->recordVersion = oldestRtfWriterVersion - 1;
    Release();
    std::string rtf;
    EXPECT_EQ(Export(&rtf), FailureCode::documentTooOld);
    EXPECT_TRUE(rtf.empty());
}

}  // namespace
}  // namespace kx::testing
