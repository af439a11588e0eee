/*
 * Checks the conversions between text offsets and the numbers of lines and paragraphs, which count
 * from 1, and the rectangles given for lines and stretches of text. Most tests insert text and
 * then write the line records by hand through SetLines, so the expected numbers follow from those
 * records. SetUp remakes the document with line numbers kept; the last test shows the zeros that
 * come without them.
 */
#include "layout/numbering.h"

#include <gtest/gtest.h>

#include "kxtext/document.h"
#include "kxtext/lines.h"
#include "layout/drag_select.h"
#include "layout/lines_test_support.h"

namespace kx::testing {
namespace {

class NumberingTest : public LinesFixture {
protected:
    void SetUp() override {
        LinesFixture::SetUp();
        Remake(DocumentAttribute::keepsLineNumbers);
    }
    std::pair<int32_t, int32_t> LineOffsets(int32_t number) {
        // Both start at -5, which no expected range contains, so an output left unwritten fails
        // the comparison instead of passing as 0.
        int32_t begin = -5, end = -5;
        kxLineNumToOffset(document, number, &begin, &end);
        return {begin, end};
    }
    std::pair<int32_t, int32_t> ParOffsets(int32_t number) {
        int32_t begin = -5, end = -5;
        kxParNumToOffset(document, number, &begin, &end);
        return {begin, end};
    }
    // One block of 30 bytes in lines from 0, 10 and 20 and a one-byte line at 29; paragraphs start at 0 and 20.
    void ThreeLines() {
        Insert(std::string(19, 'a') + "\r" + std::string(9, 'b') + "\r", 0);
        SetLines(0,
                 {{0, firstOfParagraph},
                  {10, LinePointFlags::lineStart},
                  {15, LinePointFlags::lineEnd},
                  {20, firstOfParagraph},
                  {29, wholeLine | LinePointFlags::endsWithParagraph},
                  // The empty line after the final paragraph end counts as no line.
                  {30, firstOfParagraph}},
                 4, 2);
    }
};

using Range = std::pair<int32_t, int32_t>;

TEST_F(NumberingTest, OffsetsAndLineNumbersConvertBothWays) {
    ThreeLines();
    EXPECT_EQ(kxNumLines(document), 4);
    for (const auto& [offset, atEnd, number] : {std::tuple{0, 0, 1},
                                                {5, 0, 1},
                                                {10, 0, 2},
                                                {10, 1, 1},
                                                {15, 0, 2},
                                                {20, 0, 3},
                                                {29, 0, 4},
                                                {29, 1, 3},
                                                {30, 0, 4},
                                                {-7, 0, 1},
                                                {500, 0, 4}})
        EXPECT_EQ(kxOffsetToLineNum(document, offset, static_cast<Bool16>(atEnd)), number) << offset << " " << atEnd;
    // The end is one less than the next line's start, but not for a one-byte line or the last line.
    for (const auto& [number, offsets] : {std::pair{1, Range{0, 9}},
                                          {2, Range{10, 19}},
                                          {3, Range{20, 28}},
                                          {4, Range{29, 30}},
                                          {0, Range{0, 9}},
                                          {-3, Range{0, 9}},
                                          {9, Range{29, 30}}})
        EXPECT_EQ(LineOffsets(number), offsets) << number;
    for (int32_t number = 1; number <= 4; ++number)
        EXPECT_EQ(kxOffsetToLineNum(document, LineOffsets(number).first, 0), number);
}

TEST_F(NumberingTest, ParagraphNumbersConvertBothWays) {
    ThreeLines();
    EXPECT_EQ(kxNumPars(document), 2);
    for (const auto& [offset, number] :
         {std::pair{0, 1}, {1, 1}, {12, 1}, {19, 1}, {20, 2}, {25, 2}, {30, 2}, {-2, 1}, {99, 2}})
        EXPECT_EQ(kxOffsetToParNum(document, offset), number) << offset;
    // Paragraph 1 stops at 19, one short of the next start, while the last one runs to the end of
    // the text at 30. Numbers out of range give the nearest paragraph.
    for (const auto& [number, offsets] :
         {std::pair{1, Range{0, 19}}, {2, Range{20, 30}}, {0, Range{0, 19}}, {5, Range{20, 30}}})
        EXPECT_EQ(ParOffsets(number), offsets) << number;
}

TEST_F(NumberingTest, TwoShortParagraphs) {
    Insert("ab\rcd", 0);
    SetLines(0, {{0, firstOfParagraph | LinePointFlags::endsWithParagraph}, {3, firstOfParagraph}}, 2, 2);
    EXPECT_EQ(ParOffsets(2).first, 3);
    EXPECT_EQ(kxOffsetToParNum(document, 1), 1);
    EXPECT_EQ(kxOffsetToParNum(document, 3), 2);
}

TEST_F(NumberingTest, LaterBlocksAreNumberedAfterAnEarlierBlockChanged) {
    // Four lines of 5 bytes make 20, too many for one block of 12, so the text splits into two
    // blocks of 10.
    globals.maxBlockSize = 12;
    Insert("aaaa\rbbbb\rcccc\rdddd\r", 0);
    const auto blocks = BlockRanges();
    ASSERT_EQ(blocks.size(), 2u);
    ASSERT_EQ(blocks[1].begin, 10);
    SetLines(0, {{0, firstOfParagraph}, {5, firstOfParagraph}}, 2, 2);
    // Offsets are relative to the block, so the record at 5 stands for text offset 15.
    SetLines(1, {{0, firstOfParagraph}, {5, firstOfParagraph}}, 2, 2);
    EXPECT_EQ(kxOffsetToLineNum(document, 16, 0), 4);

    // The first block now holds three lines; the second one only moved and keeps its stale first numbers.
    SetLines(0, {{0, firstOfParagraph}, {2, wholeLine}, {5, firstOfParagraph}}, 3, 2);
    DocumentRecord* const record = Record();
    // With three lines ahead of this block, offset 16 must now come out as 3 + 2 = 5, where the
    // old first number gave 2 + 2 = 4.
    UseRecords<TextBlock>(record->textBlocks)[1].flags |= TextBlockFlags::moved;
    UnuseMemory(record->textBlocks);
    Release();
    EXPECT_EQ(kxNumLines(document), 5);
    EXPECT_EQ(kxOffsetToLineNum(document, 16, 0), 5);
    EXPECT_EQ(LineOffsets(5), (Range{15, 20}));
    // It ends at 10, the end of the block, and not at 9 as it would with another line behind it in
    // the same block.
    EXPECT_EQ(LineOffsets(3), (Range{5, 10}));  // the last line of its block
    // The added line starts no paragraph, so the paragraph number stays 2 + 2 = 4.
    EXPECT_EQ(kxOffsetToParNum(document, 16), 4);
}

// The bounds of a line, and of a stretch inside one, are where its characters are drawn, wherever the page
// area stands: left at the first character's left, right at the left of the character after the stretch.
TEST_F(NumberingTest, BoundsFollowThePageArea) {
    Insert("first line\rsecond\r", 0);
    for (const int32_t left : {0, 10, 40}) {
        const Rectangle page{30, left, 300, left + 200};
        kxSetAreaBounds(document, &page, &page);
        Rectangle first{};
        Rectangle after{};
        for (const int32_t number : {1, 2}) {
            Rectangle line{};
            kxLineNumToBounds(document, number, 0, 0, &line);
            kxCharacterRect(document, number == 1 ? 0 : 11, 0, 0, &first);
            EXPECT_EQ(line.left, left) << left << " line " << number;
            EXPECT_EQ(first.left, left) << left << " line " << number;
            EXPECT_EQ(line.top, first.top) << left << " line " << number;
        }

        const OffsetPair inside{2, 5};
        Rectangle stretch{};
        kxCharacterRect(document, 2, 0, 0, &first);
        kxCharacterRect(document, 5, 0, 0, &after);
        kxTextRangeBounds(document, &inside, 0, 0, &stretch);
        EXPECT_EQ(stretch, (Rectangle{first.top, first.left, first.bottom, after.left})) << left;
    }
}

TEST_F(NumberingTest, WithoutLineNumbersEverythingIsZero) {
    Remake(DocumentAttribute{});
    // Writes the same records and counts as in the first test, so the zeros below come from the
    // missing attribute and not from an empty document.
    ThreeLines();
    EXPECT_EQ(kxNumLines(document), 0);
    EXPECT_EQ(kxNumPars(document), 0);
    EXPECT_EQ(kxOffsetToLineNum(document, 12, 0), 0);
    EXPECT_EQ(kxOffsetToParNum(document, 12), 0);
    EXPECT_EQ(LineOffsets(2), (Range{0, 0}));
    EXPECT_EQ(ParOffsets(2), (Range{0, 0}));
    Rectangle bounds{1, 2, 3, 4};
    kxLineNumToBounds(document, 2, 0, 0, &bounds);
    EXPECT_EQ(bounds, (Rectangle{}));
}

}  // namespace
}  // namespace kx::testing
