// The matching of font names against the list, and the translation of imported bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/text/blocks.h"
#include "formats/filter/charset_pass.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_filter.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Checks how a font name is matched against a list entry, and how the text of a document is
// translated block by block. Which table applies depends on the font of the text, and whether a
// block is translated at all on its charSetKind. TranslateTest prepares a document with both
// tables and a half in each font; its Translate runs the pass and returns the marks left for bytes
// without a counterpart. Font names are stored with their length in the first byte, the form
// SetName writes.
void SetName(uint8_t (&field)[fontNameSize], const std::string& name) {
    std::memset(field, 0, fontNameSize);
    field[0] = static_cast<uint8_t>(name.size());
    std::memcpy(field + 1, name.data(), name.size());
}

TEST(MatchFontNameEntryTest, MatchesTheNameExactlyOrUpToAStar) {
    struct Case {
        const char* name;
        const char* entry;
        int16_t expected;
    };
    // The result is the index behind the "[", where the replacement starts, and 0 means no match.
    // "Helvetica[" has 10 characters and "N Helvetic*[" has 12. The star also stands for nothing,
    // so "N Helvetic" matches, but "N Helveti" is too short.
    const Case cases[] = {
        {"Helvetica", "Helvetica[Arial]", 10},
        {"Helvetica Narrow", "Helvetica[Arial]", 0},
        {"Helvetic", "Helvetica[Arial]", 0},
        {"helvetica", "Helvetica[Arial]", 0},
        {"N Helvetica Narrow", "N Helvetic*[Arial]", 12},
        {"N Helvetic", "N Helvetic*[Arial]", 12},
        {"N Helveti", "N Helvetic*[Arial]", 0},
        {"", "Times[Times New Roman]", 0},
        {"Times", "Times", 0},  // an entry without its "[" matches nothing
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " / " + test.entry);
        EXPECT_EQ(MatchFontNameEntry(test.name, test.entry), test.expected);
    }
}

class CharSetPassTest : public DocumentFixture {};

TEST_F(CharSetPassTest, MacRomanDashesAreTheRightWayRound) {
    // The table starts at 0x80, as bytes below that are not looked up in it.
    EXPECT_EQ(macRomanCharTable[0xD0 - 0x80], 0x96);  // en dash
    EXPECT_EQ(macRomanCharTable[0xD1 - 0x80], 0x97);  // em dash
}

// A document whose text came in the Macintosh character set, with the second half in the Symbol font.
class TranslateTest : public CharSetPassTest {
protected:
    void SetUp() override {
        CharSetPassTest::SetUp();
        // Offsets 0 to 3 become the Roman half and 4 to 7 the Symbol half. 8E and E2 are in both,
        // to show that the font decides.
        Insert(std::string("\x8E\xAD\xD1\xE2", 4) + std::string("\x8E\xE2\xA0\xF0", 4), 0);
        FontInfo symbol{};
        FontInfo mask{};
        SetName(symbol.name, "Symbol");
        // Bits set in the mask choose what is changed: here the name and the character set, while
        // zeros leave the rest of the font alone.
        std::memset(mask.name, 0xFF, sizeof mask.name);
        symbol.charSet = 2;  // the window system's symbol character set
        mask.charSet = -1;
        const OffsetPair second{4, 8};
        ASSERT_EQ(Try(&memory, [&] { kxSetFontInfo(document, &second, &symbol, &mask, DrawMode::none); }),
                  FailureCode::none);
        DocumentRecord* const record = Record();
        record->charTable = macRomanCharTable;
        record->symbolCharTable = macSymbolCharTable;
        WithRecords<TextBlock>(record->textBlocks, [](std::span<TextBlock> blocks) {
            // Only blocks of this kind are translated, so the inserted text has to be labelled
            // before the pass.
            for (TextBlock& block : blocks) block.charSetKind = CharSetKind::macintosh;
        });
        Release();
    }

    std::vector<FilterMarkRecord> Translate(ImportFilter& filter) {
        std::vector<FilterMarkRecord> marks;
        EXPECT_EQ(Try(&memory,
                      [&] {
                          // The filter is set up by hand instead of through Begin. The mark list
                          // must exist before the pass, which adds to it.
                          filter.globals = &globals;
                          filter.document = document;
                          filter.markList = kxAllocateNewRef(&memory, sizeof(FilterMarkRecord), 0, 2, 1);
                          filter.TranslateCharSet(document);
                      }),
                  FailureCode::none);
        // The marks are copied out, so the result stays valid after the use of the list ends.
        for (const FilterMarkRecord& mark : UseRecords<FilterMarkRecord>(filter.markList)) marks.push_back(mark);
        UnuseMemory(filter.markList);
        return marks;
    }
};

TEST_F(TranslateTest, BytesAboveAsciiFollowTheTableOfTheirFontAndUnmappedOnesAreMarked) {
    ImportFilter filter;
    const std::vector<FilterMarkRecord> marks = Translate(filter);
    // Roman: 8E -> E9, AD has none, D1 -> 97 (em dash), E2 -> 82. Symbol: 8E -> 8E, E2 -> D2, A0 and F0 have none.
    EXPECT_EQ(DocumentText(document), std::string("\xE9\xAD\x97\x82\x8E\xD2\xA0\xF0", 8));
    // An ASSERT, because the loop below indexes an array of three.
    ASSERT_EQ(marks.size(), 3u);
    // AD, A0 and F0 keep their bytes and are marked. The Symbol 8E at offset 4 also stays the
    // same, but its table maps it to itself, so it gets no mark.
    const int32_t unmapped[] = {1, 6, 7};
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].type, static_cast<int32_t>(FilterMarkType::unmappedChar));
        EXPECT_EQ(marks[i].begin, unmapped[i]);
        EXPECT_EQ(marks[i].end, unmapped[i] + 1);
        EXPECT_EQ(marks[i].document, document);
        EXPECT_EQ(marks[i].name[0], '\0');
    }
    ExpectConsistent(document, "after the pass");

    // A block is converted once: a second pass changes nothing and marks nothing.
    ImportFilter again;
    // A second translation would take the E9 made from 8E for a Macintosh byte and change it
    // again.
    EXPECT_TRUE(Translate(again).empty());
    EXPECT_EQ(DocumentText(document), std::string("\xE9\xAD\x97\x82\x8E\xD2\xA0\xF0", 8));
}

TEST_F(TranslateTest, TextAlreadyInTheEnginesSetOrWithoutTablesIsLeftAlone) {
    DocumentRecord* const record = Record();
    WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
        // First the kind alone protects the block, with both tables present; then the tables are
        // missing.
        blocks.front().charSetKind = CharSetKind::engine;
        kxTranslateBlockCharSet(record, &blocks.front(), nullptr);
        blocks.front().charSetKind = CharSetKind::macintosh;
        record->charTable = record->symbolCharTable = nullptr;
        kxTranslateBlockCharSet(record, &blocks.front(), nullptr);
        // The block keeps its kind, so it does not pass for one that has been converted.
        EXPECT_EQ(blocks.front().charSetKind, CharSetKind::macintosh);
    });
    Release();
    EXPECT_EQ(DocumentText(document), std::string("\x8E\xAD\xD1\xE2\x8E\xE2\xA0\xF0", 8));
}

TEST_F(CharSetPassTest, PlainTextIsNeverTranslated) {
    const std::string text("caf\x8E \xD1", 6);
    MemoryRef block = nullptr;
    // Starts as a failure, so the check below passes only if the paste really sets it.
    FailureCode result = FailureCode::badFormat;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      block = NewMemoryFromBytes(&memory, text.data(), 1, static_cast<int32_t>(text.size()));
                      result = kxXpaste(document, ImportFlag{}, block, PasteKind::plainText);
                  }),
              FailureCode::none);
    // The test still owns the block after the paste.
    DisposeMemory(block);
    EXPECT_EQ(result, FailureCode::none);
    // 8E and D1 would become E9 and 97 through the Macintosh table; here they stay.
    EXPECT_EQ(DocumentText(document), text);
}

TEST_F(CharSetPassTest, FontInDocumentWantsTheNameAndTheCharacterSet) {
    ImportFilter filter;
    filter.documentRecord = Record();
    FontInfo font = globals.defaultFont;
    EXPECT_NE(filter.FontInDocument(&font), 0);
    font.charSet += 1;
    EXPECT_EQ(filter.FontInDocument(&font), 0);
    // Reset, so that the next check differs from the default font in one field only.
    font = globals.defaultFont;
    SetName(font.alternateName, "Other");
    // The alternate name is not compared.
    EXPECT_NE(filter.FontInDocument(&font), 0);
    SetName(font.name, "Other");
    EXPECT_EQ(filter.FontInDocument(&font), 0);
    Release();
}

}  // namespace
}  // namespace kx::testing
