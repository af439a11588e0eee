/*
 * Exercises the pointing calls on short documents: spreading extra line width, reading bytes and
 * character classes by offset, finding styled ranges, setting selections from ranges, moving the
 * caret and walking nested text. Tests on a document share one fixture, whose helpers change the
 * first style's unit size and read the selection back. Record data is read between Record() and
 * Release(), and a memory block between UseRecords and UnuseMemory, the inner use ending first.
 * Many expected values are offsets counted by hand in the inserted string, so changing a string
 * means recounting them.
 */
#include "layout/pointing.h"

#include <gtest/gtest.h>

#include <string>

#include "document/formats/runs.h"
#include "document/text/blocks.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The divisor is the number of blanks or the number of bytes, depending on overCharacters. "a b c"
// has two blanks, so 4 extra gives 2 per blank; over its five bytes, 5 extra gives 1 per byte. A
// negative extra narrows the blanks. With nothing to divide by, as in "abcd" without blanks or the
// empty text, both results are 0.
TEST(SpreadExtraWidth, SharesTheExtraOverBlanksOrBytes) {
    struct Case {
        const char* text;
        int16_t extra;
        Bool16 overCharacters;
        Fixed perBlank;
        Fixed perChar;
    };
    for (const Case c : {Case{"a b c", 4, 0, ToFixed(2), 0}, Case{"a b c", 5, 1, 0, ToFixed(1)},
                         Case{"abcd", 2, 1, 0, fixedOne / 2}, Case{"abcd", 6, 0, 0, 0}, Case{"a b", 0, 0, 0, 0},
                         Case{"a b", -2, 0, ToFixed(-2), 0}, Case{"", 3, 1, 0, 0}}) {
        const std::string text = c.text;
        // Starting from 99 shows that both outputs are written in every case, also when the share
        // is 0.
        Fixed perBlank = 99;
        Fixed perChar = 99;
        SpreadExtraWidth(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), c.extra,
                         c.overCharacters, &perBlank, &perChar);
        EXPECT_EQ(perBlank, c.perBlank) << text << " " << c.extra;
        EXPECT_EQ(perChar, c.perChar) << text << " " << c.extra;
    }
}

// Fixture for the tests on a live document. Its helpers take the record and release it again
// before returning, so a test can call them between engine calls without leaving anything in use.
class PointingTest : public DocumentFixture {
protected:
    // Gives the default style (the one of every run here) units of `bytes` bytes.
    void SetUnitBytes(uint16_t bytes) {
        DocumentRecord* const record = Record();
        // The style stores the bytes beyond the first, so units of 4 bytes are stored as 3, and 0
        // means single bytes.
        UseRecords<StyleInfo>(record->styles)[0].extraBytesPerChar = static_cast<uint16_t>(bytes - 1);
        UnuseMemory(record->styles);
        Release();
    }
    int32_t InsertionOffset() {
        int32_t begin = 0;
        int32_t end = 0;
        kxGetSelection(document, &begin, &end);
        return begin;
    }
    // Collects the offset of every select point record, in stored order, including the two that
    // follow the range pairs.
    std::basic_string<int32_t> PointOffsets() {
        DocumentRecord* const record = Record();
        std::basic_string<int32_t> offsets;
        for (const SelectPoint& point : UseRecords<SelectPoint>(record->selectPoints)) offsets.push_back(point.offset);
        UnuseMemory(record->selectPoints);
        Release();
        return offsets;
    }
};

// The count runs from the offset to the end of the text: offset 2 of "hello" leaves 3 bytes. A
// non-null result keeps the text block in use once, so the caller has to call UnuseMemory on it. A
// null result sets the block reference to null too, and there is nothing to give back.
TEST_F(PointingTest, ExamineTextLeavesTheBlockInUseForTheCaller) {
    Insert("hello", 0);
    MemoryRef text = nullptr;
    int32_t count = 0;
    const uint8_t* byte = kxExamineText(document, 2, &text, &count);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(*byte, 'l');
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetMemoryAccess(text), 1);
    UnuseMemory(text);
    // Offsets are pinned: below 0 reads the first byte; the end of the text holds none.
    byte = kxExamineText(document, -7, &text, &count);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(*byte, 'h');
    UnuseMemory(text);
    EXPECT_EQ(kxExamineText(document, 5, &text, &count), nullptr);
    EXPECT_EQ(kxExamineText(document, 50, &text, &count), nullptr);
    EXPECT_EQ(text, nullptr);
}

TEST_F(PointingTest, PageColorIsStoredAndCountsAChange) {
    // The count is copied out before Release, because the setter is to raise it by exactly one.
    const int32_t before = Record()->changeCount;
    Release();
    const EngineColor color{0x1234, 0x5678, 0x9ABC, 0};
    kxSetPageColor(document, &color);
    EngineColor read{};
    kxGetPageColor(document, &read);
    EXPECT_EQ(read.red, 0x1234);
    EXPECT_EQ(read.green, 0x5678);
    EXPECT_EQ(read.blue, 0x9ABC);
    EXPECT_EQ(Record()->changeCount, before + 1);
    Release();
}

// The class argument acts as a mask: the result holds the requested classes that the character
// has, and none at the end of the text. The search takes its start from the offset and writes the
// place found back into it.
TEST_F(PointingTest, CharacterClassesAndTheSearchForAClass) {
    Insert("ab cd", 0);
    EXPECT_TRUE(Has(kxCharInfoAt(document, 2, CharClass::blank), CharClass::blank));
    EXPECT_EQ(kxCharInfoAt(document, 1, CharClass::blank), CharClass{});
    EXPECT_EQ(kxCharInfoAt(document, 5, CharClass::blank | CharClass::printable), CharClass{});

    int32_t offset = 0;
    uint8_t byte = 0;
    EXPECT_EQ(kxFindCharOfClass(document, CharClass::blank, &offset, &byte), CharClass::blank);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(byte, ' ');
    offset = 3;
    EXPECT_EQ(kxFindCharOfClass(document, CharClass::blank, &offset, nullptr), CharClass{});
    // Without a match the offset ends at the text length, here 5, so the returned class and not
    // the offset tells whether something was found.
    EXPECT_EQ(offset, 5);
}

TEST_F(PointingTest, FindCharOfClassCrossesTextBlocks) {
    // Two paragraphs far longer than a block, so that the text spans several blocks.
    const std::string first(6000, 'x');
    Insert(first + "\r" + std::string(300, 'y') + " z", 0);
    // With a single block the searches below would pass without ever crossing a block boundary.
    ASSERT_GT(kxCountTextBlocks(document), 1);
    int32_t offset = 10;
    uint8_t byte = 0;
    EXPECT_TRUE(Has(kxFindCharOfClass(document, CharClass::blank, &offset, &byte), CharClass::blank));
    EXPECT_EQ(offset, 6000);  // the paragraph end is a blank (a control character)
    // Starts just past the paragraph end at 6000; the 300 'y' bytes fill 6001 to 6300, which puts
    // the blank at 6301.
    offset = 6001;
    EXPECT_TRUE(Has(kxFindCharOfClass(document, CharClass::blank, &offset, &byte), CharClass::blank));
    EXPECT_EQ(offset, 6301);
    EXPECT_EQ(byte, ' ');
}

TEST_F(PointingTest, CopyCharAtStaysInsideTheBlockAndTheBuffer) {
    Insert("abcdef", 0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(kxCopyCharAt(document, 1, buffer, 8), 1);
    EXPECT_EQ(buffer[0], 'b');
    EXPECT_EQ(kxCopyCharAt(document, 6, buffer, 8), 0);
    EXPECT_EQ(kxCopyCharAt(document, -1, buffer, 8), 0);  // the insertion point, at the end

    // Units of four bytes: a whole unit, the one cut short by the block's end, and a buffer too small.
    SetUnitBytes(4);
    EXPECT_EQ(kxCopyCharAt(document, 0, buffer, 8), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
    // Only "ef" is left from offset 4, so 2 of the unit's 4 bytes are copied.
    EXPECT_EQ(kxCopyCharAt(document, 4, buffer, 8), 2);
    EXPECT_EQ(kxCopyCharAt(document, 0, buffer, 3), 3);
    // With no buffer nothing is copied, and the result is the full unit length, which lets a
    // caller ask for the size first.
    EXPECT_EQ(kxCopyCharAt(document, 0, nullptr, 0), 4);
}

// A 40-byte unit at offset 4 has just 2 bytes of text behind it. Its right edge must therefore
// meet the zero-width rectangle of offset 6 instead of being measured past the text.
TEST_F(PointingTest, CharacterRectOfAUnitLongerThanItsBlockStopsAtTheBlockEnd) {
    const Rectangle page{0, 0, 300, 300};
    kxSetAreaBounds(document, &page, &page);
    Insert("abcdef", 0);
    SetUnitBytes(40);
    Rectangle unit{};
    Rectangle end{};
    kxCharacterRect(document, 4, 0, 0, &unit);
    kxCharacterRect(document, 6, 0, 0, &end);
    EXPECT_EQ(end.Width(), 0);
    EXPECT_EQ(unit.right, end.left);
    EXPECT_GT(unit.Width(), 0);
}

TEST_F(PointingTest, StyledRangesOverARangeAndBeforeTheCaret) {
    Insert("abcdef", 0);
    StyleInfo value{};
    GetMemoryRecord(Record()->styles, 0, &value);
    Release();
    StyleInfo mask{};
    // Setting every byte of the mask makes all fields of the style take part in the comparison.
    FillStyleInfo(&mask, 0xFF);

    const OffsetPair range{1, 5};
    // The list belongs to the caller, who ends its use and then disposes of it. When nothing is
    // found the result is null, not an empty list.
    MemoryRef pairs = kxFindStyledRanges(document, &range, &value, &mask, 0);
    ASSERT_NE(pairs, nullptr);
    ASSERT_EQ(GetMemorySize(pairs), 1);
    EXPECT_EQ(UseRecords<OffsetPair>(pairs)[0], range);
    UnuseMemory(pairs);
    DisposeMemory(pairs);
    EXPECT_EQ(kxFindStyledRanges(document, &range, &value, &mask, 1), nullptr);

    // An empty range looks at the character before the caret: 3 gives the range 2 to 3, while 0
    // has no character before it and gives null.
    const OffsetPair caret{3, 3};
    pairs = kxFindStyledRanges(document, &caret, &value, &mask, 0);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(UseRecords<OffsetPair>(pairs)[0], (OffsetPair{2, 3}));
    UnuseMemory(pairs);
    DisposeMemory(pairs);
    const OffsetPair start{0, 0};
    EXPECT_EQ(kxFindStyledRanges(document, &start, &value, &mask, 0), nullptr);
}

// The third argument is added to both ends of each range before pinning to the text length of 6:
// {1, 3} becomes 2 to 4, and {4, 9} becomes 5 to 10, cut to 5 to 6. Two more records at the first
// range's start follow the pairs, so two ranges make six points. The list stays the caller's,
// which is why it can be resized and reused below.
TEST_F(PointingTest, SelectionFromRangesPinsEveryPointAndMarksItStale) {
    Insert("abcdef", 0);
    MemoryRef pairs = AllocateMemoryWithID(&memory, sizeof(OffsetPair), 2, 0, 0);
    const std::span list = UseRecords<OffsetPair>(pairs);
    list[0] = {1, 3};
    list[1] = {4, 9};
    UnuseMemory(pairs);
    kxSetSelectionFromRanges(document, pairs, 1, DrawMode::none);
    EXPECT_EQ(Record()->rangeCount, 2);
    Release();
    EXPECT_EQ(PointOffsets(), (std::basic_string<int32_t>{2, 4, 5, 6, 2, 2}));
    DocumentRecord* const record = Record();
    for (const SelectPoint& point : UseRecords<SelectPoint>(record->selectPoints)) {
        EXPECT_TRUE(Has(point.flags, SelectPointFlags::stale));
    }
    UnuseMemory(record->selectPoints);
    Release();

    // An empty list leaves an insertion point of two records.
    SetMemorySize(pairs, 0);
    kxSetSelectionFromRanges(document, pairs, 0, DrawMode::none);
    EXPECT_EQ(Record()->rangeCount, 0);
    Release();
    EXPECT_EQ(PointOffsets().size(), 2u);
    DisposeMemory(pairs);
    kxSetSelectionFromRanges(document, nullptr, 0, DrawMode::none);
}

// Words begin at 0, 4 and 8, and the text ends at 11. Moving to the next word passes the blank or
// tab and stops at the following word's start, or at the text end after the last word. Moving back
// goes to the start of the current word, or to the one before when the caret already stands at a
// start, and stays put at 0.
TEST_F(PointingTest, CursorMovesByTextEdgesAndWords) {
    Insert("one two\tsix", 0);
    struct Case {
        int32_t from;
        CursorMove move;
        int32_t to;
    };
    for (const Case c :
         {Case{5, CursorMove::textStart, 0}, Case{5, CursorMove::textEnd, 11}, Case{0, CursorMove::nextWord, 4},
          Case{1, CursorMove::nextWord, 4}, Case{7, CursorMove::previousWord, 4}, Case{5, CursorMove::previousWord, 4},
          Case{4, CursorMove::previousWord, 0}, Case{7, CursorMove::nextWord, 8}, Case{8, CursorMove::nextWord, 11},
          Case{0, CursorMove::previousWord, 0}}) {
        // Each case sets its own caret, since a move begins from the current selection.
        kxSetSelection(document, c.from, c.from, SelectionModifiers{}, DrawMode::none);
        kxSetCursorPosition(document, static_cast<uint16_t>(c.move), DrawMode::none);
        EXPECT_EQ(InsertionOffset(), c.to) << c.from << " " << static_cast<int>(c.move);
    }
    // With extend the selection grows from where it was.
    kxSetSelection(document, 4, 4, SelectionModifiers{}, DrawMode::none);
    // The extend bit is combined with the move in the same verb; the selection start stays at 4
    // while its end goes to 11.
    kxSetCursorPosition(document, static_cast<uint16_t>(CursorMove::textEnd) | cursorExtend, DrawMode::none);
    int32_t begin = 0;
    int32_t end = 0;
    kxGetSelection(document, &begin, &end);
    EXPECT_EQ(begin, 4);
    EXPECT_EQ(end, 11);
}

// A walk is begun, stepped until it returns 0, and ended, with the record held in use throughout.
// Without nested text the first step already returns 0, and the total length is just the
// document's own 3 bytes.
TEST_F(PointingTest, NestedTextWalkOfAPlainDocumentEndsAtOnce) {
    Insert("abc", 0);
    DocumentRecord* const record = Record();
    NestedTextWalk walk;
    kxBeginNestedTextWalk(record, &walk);
    EXPECT_EQ(kxNextNestedText(record, &walk), 0);
    kxEndNestedTextWalk(record, &walk);
    Release();
    EXPECT_EQ(kxTotalTextLength(document), 3);
}

}  // namespace
}  // namespace kx::testing
