// The RTF reader's character words, font table, colour table and default font, read from whole inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/filter/import_checks.h"
#include "formats/rtf/char_formats.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {
namespace {

// A reader that keeps every face as the input names it, so that the names show.
class FaceKeepingReader : public RtfImportFilter {
public:
    void MapFont(FontInfo*, CharSetKind, CharSetKind) override {}
};

// Runs whole RTF strings through a reader into the fixture's document and reads the styles back by
// character offset. The first import of a test may use the document the fixture made; later ones
// call Fresh first when they need a clean start.
class RtfCharFormatsTest : public DocumentFixture {
protected:
    // A new document, so that what one import left in force does not reach the next.
    void Fresh() {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        ASSERT_NE(document, nullptr);
    }

    // Two kinds of failure are kept apart. The reader's own code is returned for the test to
    // judge, while a failure caught by Try is an error in any test.
    FailureCode Import(const std::string& rtf, ImportFlag flags = importDefaults) {
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        auto* reader = new FaceKeepingReader;
        FailureCode result = FailureCode::none;
        // Running the reader inside Try lets the deletion and disposal below happen even when the
        // import is broken off. ImportDocument is only reached when Begin succeeded.
        const FailureCode failure = Try(&memory, [&] {
            result = reader->Begin(&globals, 0, data, nullptr, 0, -1);
            if (result == FailureCode::none) result = reader->ImportDocument(document, -1, flags, 1, DrawMode::none);
        });
        delete reader;
        DisposeMemory(data);
        EXPECT_EQ(failure, FailureCode::none) << rtf;
        // The document is checked after every import, also when the reader returned a failure.
        ExpectImportConsistent(document, rtf);
        return result;
    }

    // Goes from the style at the offset to its font index and from there to the document's font
    // record. The name carries its length in byte 0 and its characters from byte 1. The record is
    // copied into a local, so it can still be read after Release, which pairs with the Record
    // call.
    std::string FontNameAt(int32_t offset) {
        const StyleInfo style = StyleOver(document, offset);
        FontInfo font{};
        GetMemoryRecord(Record()->fonts, style.fontIndex, &font);
        Release();
        return std::string(reinterpret_cast<const char*>(font.name + 1), font.name[0]);
    }
};

int16_t Word(const StyleInfo& style, StyleAttribute attribute) {
    return AttributeWord(style, attribute);
}

TEST_F(RtfCharFormatsTest, WordsSetTheStyleOfTheirText) {
    struct Case {
        const char* words;
        StyleAttribute attribute;
        int16_t expected;
    };
    const std::vector<Case> cases = {
        {"\\b", StyleAttribute::bold, -1},
        {"\\b\\b0", StyleAttribute::bold, 0},
        {"\\i", StyleAttribute::italic, -1},
        {"\\caps0", StyleAttribute::allCaps, -1},  // caps has no off form
        {"\\scaps", StyleAttribute::smallCaps, -1},
        {"\\outl", StyleAttribute::outline, -1},
        {"\\shad", StyleAttribute::shadow, -1},
        {"\\strike", StyleAttribute::strikeout, -1},
        {"\\ul\\ulnone", StyleAttribute::underline, 0},
        {"\\uldb\\ulnone", StyleAttribute::doubleUnderline, -1},  // \ulnone leaves the other underlines
        {"\\uld", StyleAttribute::dottedUnderline, -1},
        {"\\ulw", StyleAttribute::wordUnderline, -1},
        {"\\v", StyleAttribute::hidden, -1},
        {"\\up6", StyleAttribute::superscript, 3},
        {"\\dn5", StyleAttribute::subscript, 2},
        {"\\b\\plain", StyleAttribute::bold, 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.words);
        Fresh();
        // The space before x only ends the control word and is not text, which is why the document
        // must hold "x" alone.
        ASSERT_EQ(Import(std::string("{\\rtf1 ") + entry.words + " x}"), FailureCode::none);
        ASSERT_EQ(DocumentText(document), "x");
        EXPECT_EQ(Word(StyleOver(document, 0), entry.attribute), entry.expected);
    }
}

// The document starts at 12 points. \super cuts the size to three quarters, 9, and raises by a
// quarter, 3. A second \super works from the 9, and its shift replaces the first instead of adding
// to it. \fs2000 asks for 1000 points and is held at 799. \expnd counts quarter points, so 4 is
// one point and 60 means 60 - 64 = -4, minus one point.
TEST_F(RtfCharFormatsTest, SizesShiftsAndSpacing) {
    struct Case {
        const char* words;
        Fixed pointSize;
        int16_t superscript;
        Fixed spacing;
    };
    const std::vector<Case> cases = {
        {"\\fs25", ToFixed(12), 0, 0},  // half points; the odd half is lost
        {"\\fs2000", ToFixed(799), 0, 0},
        {"\\super", ToFixed(9), 3, 0},
        {"\\super\\super", 0x6C000, 2, 0},  // 6.75 points and a 2.25-point shift rounded down
        {"\\expnd4", ToFixed(12), 0, fixedOne},
        {"\\expnd60", ToFixed(12), 0, -fixedOne},  // 57 to 63 are six-bit negatives
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.words);
        Fresh();
        ASSERT_EQ(Import(std::string("{\\rtf1 ") + entry.words + " x}"), FailureCode::none);
        const StyleInfo style = StyleOver(document, 0);
        EXPECT_EQ(style.pointSize, entry.pointSize);
        EXPECT_EQ(Word(style, StyleAttribute::superscript), entry.superscript);
        EXPECT_EQ(style.charSpacing, entry.spacing);
    }
}

// The bold run covers offsets 6 to 10, and both of its ends are probed. Of the two spaces after
// \b0 the first ends the word and the second is the text at offset 11, so "again" starts at 12.
TEST_F(RtfCharFormatsTest, AWordAfterTextStartsANewRun) {
    ASSERT_EQ(Import("{\\rtf1 Hello \\b world\\b0  again}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "Hello world again");
    EXPECT_EQ(Word(StyleOver(document, 0), StyleAttribute::bold), 0);
    EXPECT_EQ(Word(StyleOver(document, 6), StyleAttribute::bold), -1);
    EXPECT_EQ(Word(StyleOver(document, 10), StyleAttribute::bold), -1);
    EXPECT_EQ(Word(StyleOver(document, 12), StyleAttribute::bold), 0);
}

TEST_F(RtfCharFormatsTest, ColourTableEntriesColourTheText) {
    // The semicolon right after \colortbl closes an entry without components, so entry 0 means no
    // colour and the red one is number 1. Number 3 and -1 match no entry and leave the colour in
    // force.
    ASSERT_EQ(Import("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
                     "a\\cf1 b\\cf2 c\\cf3 d\\cf-1 e\\cf0 f}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "abcdef");
    const EngineColor none{};
    // Table components are 8-bit and land in the high byte of the 16-bit ones: 255 becomes 0xFF00
    // and 128 becomes 0x8000.
    const EngineColor red{0xFF00, 0, 0, 0};
    const EngineColor blue{0, 0x8000, 0xFF00, 0};
    EXPECT_EQ(StyleOver(document, 0).foreColor, none);
    EXPECT_EQ(StyleOver(document, 1).foreColor, red);
    EXPECT_EQ(StyleOver(document, 2).foreColor, blue);
    EXPECT_EQ(StyleOver(document, 3).foreColor, blue);  // no entry 3
    EXPECT_EQ(StyleOver(document, 4).foreColor, blue);
    EXPECT_EQ(StyleOver(document, 5).foreColor, none);  // entry 0, the empty one
}

TEST_F(RtfCharFormatsTest, FontTableNamesTheFaces) {
    // Inner groups, a table without them, line breaks (as writers make them), ignored destination groups, a
    // vertical-writing face, a repeated number (the first wins) and an overlong name.
    const std::string longName(70, 'N');
    // For font 2 the ignored groups add nothing to the name, the line break inside it vanishes
    // while the space after it stays, and the leading @ is dropped, which leaves "MS Mincho". The
    // semicolon inside the \falt group does not end the entry.
    ASSERT_EQ(Import("{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}\r\n{\\f1\\froman Times New Roman;}\r\n"
                     "{\\f2{\\*\\panose 02020603}\\fcharset128 @MS\r\n Mincho{\\*\\falt Other;};}"
                     "{\\f1 Second;}{\\f3 " +
                     longName + ";}}\\f0 a\\f1 b\\f2 c\\f3 d\\f9 e}"),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "abcde");
    EXPECT_EQ(FontNameAt(0), "Arial");
    EXPECT_EQ(FontNameAt(1), "Times New Roman");
    EXPECT_EQ(FontNameAt(2), "MS Mincho");
    EXPECT_EQ(FontNameAt(3), longName.substr(0, rtfFontNameLimit));
    EXPECT_EQ(FontNameAt(4), longName.substr(0, rtfFontNameLimit));  // no font 9: the font stays
    FontInfo font{};
    // The character set was given before the name and after an ignored group, and must still reach
    // the same font record.
    GetMemoryRecord(Record()->fonts, StyleOver(document, 2).fontIndex, &font);
    Release();
    EXPECT_EQ(font.charSet, 128);

    Fresh();
    // Without inner groups the semicolon alone ends an entry, and the next \f number opens
    // another.
    ASSERT_EQ(Import("{\\rtf1{\\fonttbl\\f0 Arial;\\f1 Courier;}\\f1 x}"), FailureCode::none);
    EXPECT_EQ(FontNameAt(0), "Courier");
}

TEST_F(RtfCharFormatsTest, DefaultFontBeforeTheTableBecomesTheDocumentsDefault) {
    // Font record 0 is the document's default font. The lambda reads it again on each call, so it
    // follows the document that Fresh puts in place.
    const auto defaultName = [&] {
        FontInfo font{};
        GetMemoryRecord(Record()->fonts, 0, &font);
        Release();
        return std::string(reinterpret_cast<const char*>(font.name + 1), font.name[0]);
    };
    // Each import goes into a new empty document, so that it reaches the document's own font record.
    const std::string before = defaultName();
    ASSERT_EQ(Import("{\\rtf1\\deff0{\\fonttbl{\\f0 Courier;}}x}"), FailureCode::none);
    EXPECT_EQ(defaultName(), before);  // the starting font's number: nothing changes
    Fresh();
    ASSERT_EQ(Import("{\\rtf1{\\fonttbl{\\f2 Courier;}}\\deff2 x}"), FailureCode::none);
    EXPECT_EQ(defaultName(), before);  // too late
    Fresh();
    // The default is found by its number and not by its place: Arial comes first in the table, but
    // \deff2 asks for the entry numbered 2.
    ASSERT_EQ(Import("{\\rtf1\\deff2{\\fonttbl{\\f0 Arial;}{\\f2 Courier;}}x}"), FailureCode::none);
    EXPECT_EQ(defaultName(), "Courier");
}

TEST_F(RtfCharFormatsTest, PlainBringsBackTheDefaultFontForTheRun) {
    ASSERT_EQ(Import("{\\rtf1{\\fonttbl{\\f1 Courier;}}\\f1 a\\plain b}"), FailureCode::none);
    EXPECT_EQ(FontNameAt(0), "Courier");
    // The expected name is read from the document's record 0 rather than written out, so the test
    // does not depend on which font a new document starts with.
    FontInfo deflt{};
    GetMemoryRecord(Record()->fonts, 0, &deflt);
    Release();
    EXPECT_EQ(FontNameAt(1), std::string(reinterpret_cast<const char*>(deflt.name + 1), deflt.name[0]));
}

// Without the flag \expnd4 widens the spacing by one point, as the sizes test shows. With it the
// text still arrives whole and the style's spacing stays 0.
TEST_F(RtfCharFormatsTest, SpacingMarksLeaveSpacingAlone) {
    ASSERT_EQ(Import("{\\rtf1 ab\\expnd4 c}", importDefaults | ImportFlag::spacingMarks), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "abc");
    EXPECT_EQ(StyleOver(document, 2).charSpacing, 0);
}

// The table is a plain memory block, so these lookups need the engine's memory but no document.
class RtfFontTable : public EngineFixture {};

TEST_F(RtfFontTable, LookupFindsTheFirstEntryOfANumber) {
    MemoryRef table = kxAllocateNewRef(&memory, sizeof(FontInfo), 0, 4, 1);
    // A lookup in an empty table answers null, and a null answer is not followed by UnuseMemory;
    // only a found entry is.
    EXPECT_EQ(FindRtfFont(table, 0), nullptr);
    const int16_t numbers[] = {5, -3, 5, 0, 200, -3};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        auto* entry = static_cast<FontInfo*>(AppendMemory(table, 1, true));
        // The font number travels in an unsigned field, so -3 is stored as 0xFFFD and must be
        // found again when asked for as -3. charSet holds the order of insertion, which shows
        // later which of two equal numbers survived.
        entry->pitchAndFamily = static_cast<uint16_t>(numbers[i]);
        entry->charSet = static_cast<int32_t>(i);
        // The entry pointer is used only up to here; each append is paired with one UnuseMemory
        // before the next one may enlarge the table.
        UnuseMemory(table);
    }
    SortRtfFontTable(table);
    // Six entries with 5 and -3 twice each shrink to four. The earlier of two equal numbers has to
    // survive, so 5 keeps index 0 and not 2, and -3 keeps 1 and not 5.
    EXPECT_EQ(GetMemorySize(table), 4);
    for (const auto& [number, first] : std::vector<std::pair<int16_t, int32_t>>{{5, 0}, {-3, 1}, {0, 3}, {200, 4}}) {
        FontInfo* const found = FindRtfFont(table, number);
        ASSERT_NE(found, nullptr) << number;
        EXPECT_EQ(found->charSet, first) << number;
        UnuseMemory(table);
    }
    // The number 1 lies between the stored 0 and 5, so this is a miss inside a filled table.
    EXPECT_EQ(FindRtfFont(table, 1), nullptr);
    DisposeMemory(table);
}

}  // namespace
}  // namespace kx::testing
