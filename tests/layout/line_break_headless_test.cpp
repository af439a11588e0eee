// The default break procedure and the far-east classes, on the stand-in's character classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/formats/style_walk.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "layout/line_break.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct BreakResult {
    int32_t offset;
    uint16_t result;
    int32_t hyphenWidth;
};

class LineBreakTest : public DocumentFixture {
protected:
    // Breaks the document's one block; positions are 10 units a byte, so a hyphen width is 10.
    BreakResult Break(int32_t lineStart, int32_t incoming, Bool16 cut = 0) {
        DocumentRecord* record = Record();
        TextBlock* block = UseRecords<TextBlock>(record->textBlocks).data();
        const auto* text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        std::vector<int32_t> positions;
        for (int32_t i = 0; i <= block->endOffset - block->startOffset; ++i) positions.push_back(10 * i);
        StyleWalk walk{};
        kxPrepareStyleWalk(record, lineStart, &walk, 1);
        BreakResult out{incoming, 0, -1};
        out.result = kxDefaultDocumentLineBreakProc(record, block, &walk, text, lineStart, &out.offset,
                                                    positions.data(), nullptr, &out.hyphenWidth, cut);
        kxPrepareStyleWalk(record, 0, nullptr, 1);
        UnuseMemory(block->textRef);
        UnuseMemory(record->textBlocks);
        Release();
        return out;
    }
    // Makes the document's font a Shift-JIS one.
    void UseShiftJisFont() {
        DocumentRecord* record = Record();
        FontInfo& font = UseRecords<FontInfo>(record->fonts)[0];
        font.charsetFlags = FontCharsetFlags::doubleByteText | static_cast<FontCharsetFlags>(128);
        font.codePage = 932;
        font.platformValue = 0x411;
        UnuseMemory(record->fonts);
        Release();
    }
};

TEST_F(LineBreakTest, BreaksAtWordsHyphensAndSoftHyphens) {
    struct Case {
        const char* text;
        int32_t incoming;
        int32_t offset;
        uint16_t result;
    };
    // Offsets worked out by hand: a blank break stands on the first blank after the last word, a printable
    // break point keeps itself on the line.
    const Case cases[] = {
        {"hello world", 9, 5, 0},     // overflow at the r of world
        {"hello   world", 11, 5, 0},  // however many blanks
        {"well-known", 8, 5, 0},      // after the hyphen
        {"soft\x1Fhyphen", 9, 5, 1},  // after the soft hyphen, which asks for a hyphen
        {"abcdefgh", 6, 5, 0},        // one long word: before the character that overflowed
        {"abcdefgh", 1, 1, 0},        // nothing else fits: one character
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        Delete(0, kxTextSize(document));
        Insert(test.text, 0);
        const BreakResult got = Break(0, test.incoming);
        EXPECT_EQ(got.offset, test.offset);
        EXPECT_EQ(got.result, test.result);
        if (test.result == 1) EXPECT_EQ(got.hyphenWidth, 10);
    }
}

TEST_F(LineBreakTest, SoftHyphensCanBeTurnedOffAsBreakPoints) {
    Insert("soft\x1Fhyphen", 0);
    DocumentRecord* record = Record();
    record->attributes |= DocumentAttribute::noSoftHyphenBreaks;
    Release();
    const BreakResult got = Break(0, 9);
    EXPECT_EQ(got.offset, 8);  // a long word now: before the overflowing character
    EXPECT_EQ(got.result, 0);
}

TEST_F(LineBreakTest, ALongWordStaysWholeBesideAnExclusionPiece) {
    Insert("abcdefgh", 0);
    EXPECT_EQ(Break(0, 6, 1).offset, 0);
    Delete(0, 8);
    Insert("ab cdefgh", 0);
    EXPECT_EQ(Break(3, 8, 1).offset, 3);  // the line starts after the blank: nothing to break at
}

TEST_F(LineBreakTest, NoBreakRunsAreSkippedAndRunEdgesBreakAround) {
    Insert("aa bbbb cc", 0);
    DocumentRecord* record = Record();
    // Give the text the flags of an embed that offers no break point of its own.
    StyleInfo* style = UseRecords<StyleInfo>(record->styles).data();
    style->flags = style->flags | StyleFlags::noBreak | StyleFlags::breaksAtRunEdges;
    UnuseMemory(record->styles);
    Release();
    // The blanks stand in the run too, so the search finds no break point and the long-word rule breaks before
    // the character that overflowed.
    EXPECT_EQ(Break(0, 9).offset, 8);
}

TEST_F(LineBreakTest, ShiftJisFullStopAndOpeningBracketFollowTheFarEastRules) {
    UseShiftJisFont();
    // Two hiragana (82A0) then the ideographic full stop (8142): the full stop may not begin a line, so the
    // break moves back one character, before the second hiragana.
    Insert("\x82\xA0\x82\xA0\x81\x42", 0);
    EXPECT_EQ(Break(0, 6).offset, 2);
    EXPECT_EQ(Break(0, 5).offset, 2);  // the overflow came in the full stop's trail byte
    Delete(0, 6);
    // Hiragana, hiragana, the opening bracket 8169, hiragana: overflowing at the last, the break point before it
    // follows the bracket, which may not end a line and goes on with the character after it.
    Insert("\x82\xA0\x82\xA0\x81\x69\x82\xA0", 0);
    EXPECT_EQ(Break(0, 8).offset, 4);
    // Two-byte characters are never split: a break inside one moves to its first byte.
    EXPECT_EQ(Break(0, 3).offset, 2);
}

TEST(LineBreakClassTest, TheListsHoldTheirCodesAndMayNotBeginWins) {
    struct Case {
        int32_t charSet;
        uint16_t code;
        CharClass added;
    };
    const Case cases[] = {
        {128, 0x8142, CharClass::noLineStart},
        {128, 0x8169, CharClass::noLineEnd},
        {128, 0x00A2, CharClass::noLineStart},  // in both lists
        {128, 0x0028, CharClass::noLineEnd},
        {129, 0xA3DC, CharClass::noLineStart},
        {134, 0xA3AE, CharClass::noLineStart},
        {134, 0xA3B0, CharClass::noLineEnd},
        {136, 0xA1AB, CharClass::noLineEnd},
        {136, 0xA17E, CharClass::noLineStart},
        {128, 0x0041, CharClass{}},
        {0, 0x8142, CharClass{}},
        {177, 0x0029, CharClass{}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.code);
        FontInfo font{};
        font.charsetFlags = static_cast<FontCharsetFlags>(test.charSet);
        const uint8_t bytes[2] = {static_cast<uint8_t>(test.code >> 8), static_cast<uint8_t>(test.code)};
        const bool wide = test.code > 0xFF;
        const CharClass got = kxDefaultDocumentLineBreakClassProc(nullptr, wide ? bytes : bytes + 1, wide ? 2 : 1,
                                                                  nullptr, &font, CharClass::printable);
        EXPECT_EQ(got, CharClass::printable | test.added);
    }

    const auto count = [](const uint16_t* list) {
        int n = 0;
        while (list[n] != 0) ++n;
        return n;
    };
    EXPECT_EQ(count(NoLineStartCodes(128)), 81);
    EXPECT_EQ(count(NoLineEndCodes(128)), 20);
    EXPECT_EQ(count(NoLineStartCodes(129)), 35);
    EXPECT_EQ(count(NoLineEndCodes(129)), 17);
    EXPECT_EQ(count(NoLineStartCodes(134)), 44);
    EXPECT_EQ(count(NoLineEndCodes(134)), 26);
    EXPECT_EQ(count(NoLineStartCodes(136)), 60);
    EXPECT_EQ(count(NoLineEndCodes(136)), 26);
    EXPECT_EQ(NoLineStartCodes(0), nullptr);
    EXPECT_EQ(FindCodeInList(NoLineStartCodes(128), 0), 0);
}

}  // namespace
}  // namespace kx::testing
