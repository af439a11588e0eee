/*
 * Checks the searches over laid-out text (line, paragraph, word, stretch) and some small helpers
 * that encode widths, halve values, merge borders and rescale paragraph formats. The search tests
 * insert a short text, sometimes write line records or style runs over it by hand, and compare the
 * half-open byte range that comes back. Direct edits of the document's data stand between Record()
 * and Release(), and the kxFind calls come after the Release. Expected offsets are byte positions
 * counted in the inserted literal, so changing a text means recounting them.
 */
#include "layout/lines.h"

#include <gtest/gtest.h>

#include "document/formats/runs.h"
#include "document/text/insert.h"
#include "document/text/text_test_support.h"
#include "kxtext/lines.h"
#include "kxtext/style.h"
#include "layout/lines_test_support.h"

namespace kx::testing {
namespace {

TEST(PointExtra, EncodesAndDecodesTheTaggedWord) {
    struct Case {
        int32_t width;
        uint16_t word;
        int32_t decoded;
    };
    // The low 13 bits hold the magnitude, so 9000 is clamped to 0x1FFF = 8191, and 0x4000 marks a
    // width that is not positive. Zero takes that bit too, yet still decodes to 0.
    for (const Case c : {Case{0, 0x4000, 0}, Case{1, 1, 1}, Case{700, 700, 700}, Case{-7, 0x4007, -7},
                         Case{9000, 0x1FFF, 8191}, Case{-9000, 0x5FFF, -8191}}) {
        EXPECT_EQ(EncodePointExtra(c.width), c.word) << c.width;
        LinePoint point{};
        point.extra = c.word;
        EXPECT_EQ(DecodePointExtra(&point), c.decoded) << c.width;
    }
    // Tab and nested-text records carry no width, whatever their low bits.
    for (const uint16_t word : {uint16_t{0x8003}, uint16_t{0xC005}, uint16_t{0x2005}, uint16_t{0x6001}}) {
        LinePoint point{};
        point.extra = word;
        EXPECT_EQ(DecodePointExtra(&point), 0) << word;
    }
}

TEST(HalveRoundUp, RoundsOddValuesUp) {
    // Halves go towards positive infinity, not away from zero: 7 gives 4, but -3 gives -1.
    for (const auto& [value, half] : {std::pair{0, 0}, {1, 1}, {2, 1}, {7, 4}, {-3, -1}}) {
        int32_t v = value;
        HalveRoundUp(&v);
        EXPECT_EQ(v, half) << value;
    }
}

class LinesTest : public LinesFixture {
protected:
    std::pair<int32_t, int32_t> Line(int32_t offset) {
        // No expected range contains -5, so a search that leaves an output unwritten fails the
        // comparison.
        int32_t begin = -5, end = -5;
        kxFindLine(document, offset, &begin, &end);
        return {begin, end};
    }
    std::pair<int32_t, int32_t> Paragraph(int32_t offset) {
        int32_t begin = -5, end = -5;
        kxFindPar(document, offset, &begin, &end);
        return {begin, end};
    }
    std::pair<int32_t, int32_t> Word(int32_t offset, bool blanks, bool leftSide = false) {
        int32_t begin = -5, end = -5;
        kxFindWord(document, offset, &begin, &end, leftSide ? 1 : 0, blanks ? 1 : 0);
        return {begin, end};
    }
    // A style like the default with the hidden attribute, for [begin, end).
    void HideRange(int32_t begin, int32_t end) {
        DocumentRecord* const record = Record();
        const uint16_t hidden = AddSecondStyle(record);
        StyleInfo* const styles = UseRecords<StyleInfo>(record->styles).data();
        AttributeWord(styles[hidden], StyleAttribute::hidden) = 1;
        UnuseMemory(record->styles);
        // Each record holds from its offset to the next one's, and the last, two past the text
        // length, closes the table. A `begin` of 0 would put two records at offset 0.
        SetRuns(record->styleRuns, {{0, 0, 0}, {begin, hidden, 0}, {end, 0, 0}, {record->textLength + 2, 0, 0}});
        Release();
    }
};

TEST_F(LinesTest, FindLineGivesTheWholeLineOfAnyOffset) {
    Insert("aaaa bbbb cccc", 0);
    // Three lines: "aaaa " in two runs, "bbbb " in one, "cccc" in two.
    SetLines(0,
             {{0, LinePointFlags::lineStart | LinePointFlags::paragraphStart},
              {2, LinePointFlags::lineEnd},
              {5, wholeLine},
              {10, LinePointFlags::lineStart},
              {12, LinePointFlags::lineEnd}},
             3, 1);
    using Range = std::pair<int32_t, int32_t>;
    // Offset 3 lies in the first line's second run, so the search must go back to the record at 0
    // as well as on to the line's end at 5. Offsets outside the text, -3 and 99, give the first
    // and the last line.
    for (const auto& [offset, line] : {std::pair{0, Range{0, 5}},
                                       {3, Range{0, 5}},
                                       {2, Range{0, 5}},
                                       {5, Range{5, 10}},
                                       {9, Range{5, 10}},
                                       {10, Range{10, 14}},
                                       {13, Range{10, 14}},
                                       {-3, Range{0, 5}},
                                       {99, Range{10, 14}}})
        EXPECT_EQ(Line(offset), line) << offset;
}

TEST_F(LinesTest, ParagraphsRunBetweenParagraphCharacters) {
    EXPECT_EQ(Paragraph(0), (std::pair{0, 0}));  // an empty text
    Insert("ab\rcd\r\ref", 0);
    using Range = std::pair<int32_t, int32_t>;
    // A paragraph character belongs to the paragraph it ends: offset 2 gives {0, 3}, and the lone
    // one at 6 is a paragraph of its own, {6, 7}. The text's end, 9, and anything beyond it give
    // the last paragraph.
    for (const auto& [offset, paragraph] : {std::pair{0, Range{0, 3}},
                                            {2, Range{0, 3}},
                                            {3, Range{3, 6}},
                                            {6, Range{6, 7}},
                                            {8, Range{7, 9}},
                                            {9, Range{7, 9}},
                                            {50, Range{7, 9}}})
        EXPECT_EQ(Paragraph(offset), paragraph) << offset;

    DocumentRecord* const record = Record();
    // The pair is widened in place, while the result tells whether its original begin was a
    // paragraph start: 3 and 4 both widen to {3, 6}, but only 3 returns 1.
    for (const auto& [begin, starts, widened] :
         {std::tuple{3, 1, Range{3, 6}}, {4, 0, Range{3, 6}}, {40, 0, Range{7, 9}}, {7, 1, Range{7, 9}}}) {
        OffsetPair pair{begin, begin};
        EXPECT_EQ(kxDefaultDocumentFindParagraphProc(record, &pair), starts) << begin;
        EXPECT_EQ((Range{pair.begin, pair.end}), widened) << begin;
    }
    Release();
}

TEST_F(LinesTest, HiddenParagraphCharactersDoNotSplitParagraphs) {
    Insert("ab\rcd\ref", 0);
    HideRange(2, 3);
    EXPECT_EQ(Paragraph(1), (std::pair{0, 6}));
    EXPECT_EQ(Paragraph(4), (std::pair{0, 6}));
    // Without a pair the procedure asks whether the insertion point starts a paragraph.
    DocumentRecord* const record = Record();
    for (const auto& [caret, starts] : {std::pair{0, 1}, {3, 0}, {6, 1}, {5, 0}}) {
        record->insertionOffset = caret;
        // The caret is written to both places so that they agree. The comma keeps the unlock under
        // the same condition as the lock.
        if (record->selectPoints != nullptr && GetMemorySize(record->selectPoints) > 0)
            UseRecords<SelectPoint>(record->selectPoints)[0].offset = caret, UnuseMemory(record->selectPoints);
        EXPECT_EQ(kxDefaultDocumentFindParagraphProc(record, nullptr), starts) << caret;
    }
    Release();
}

TEST_F(LinesTest, ParagraphsReachAcrossTextBlocks) {
    // The limit must be lowered before the insert for the text to be split; the assertion below
    // proves it was, since within one block these searches would cross no edge.
    globals.maxBlockSize = 8;
    Insert("first line\rsecond paragraph goes on\rthird", 0);
    ASSERT_GT(BlockRanges().size(), 2u);
    EXPECT_EQ(Paragraph(20), (std::pair{11, 36}));
    EXPECT_EQ(Paragraph(38), (std::pair{36, 41}));
}

TEST_F(LinesTest, WordsAndStretches) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the e
    // of "end" is one.
    Insert(
        "hello world  x\tnext\x01"
        "end",
        0);
    using Range = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Word(2, false), (Range{0, 5}));
    EXPECT_EQ(Word(5, false), (Range{0, 5}));  // at the blank after the word
    EXPECT_EQ(Word(5, true), (Range{0, 6}));
    EXPECT_EQ(Word(7, true), (Range{6, 13}));     // both blanks after "world"
    EXPECT_EQ(Word(12, false), (Range{12, 13}));  // a blank after a blank: widened to itself
    EXPECT_EQ(Word(12, false, true), (Range{11, 12}));

    int32_t begin = -1, end = -1;
    kxFindStretch(document, 3, &begin, &end, 0);
    EXPECT_EQ((Range{begin, end}), (Range{0, 15}));  // up to and with the tab
    // The 0x01 byte at 19 ends a stretch as the tab does, and is likewise included, hence 20.
    kxFindStretch(document, 17, &begin, &end, 0);
    EXPECT_EQ((Range{begin, end}), (Range{15, 20}));
}

TEST_F(LinesTest, AWordInsideAFixedGroupIsTheGroup) {
    Insert(
        "ab\x01\x02"
        "cd",
        0);
    DocumentRecord* const record = Record();
    const uint16_t pair = AddSecondStyle(record);
    // One extra byte per character makes bytes 2 and 3 a single unit, so the run set below must
    // cover exactly [2, 4).
    UseRecords<StyleInfo>(record->styles)[pair].extraBytesPerChar = 1;
    UnuseMemory(record->styles);
    SetRuns(record->styleRuns, {{0, 0, 0}, {2, pair, 0}, {4, 0, 0}, {record->textLength + 2, 0, 0}});
    Release();
    EXPECT_EQ(Word(3, false), (std::pair{2, 4}));
    EXPECT_EQ(Word(2, true), (std::pair{2, 4}));
    EXPECT_EQ(Word(1, false), (std::pair{0, 2}));  // the group ends the word before it
}

TEST_F(LinesTest, TableBordersMergeUnlessTurnedOff) {
    DocumentRecord* const record = Record();
    ParInfo par{};
    par.gridBorder = 0x01010101;
    EXPECT_EQ(MergeTableBorder(record, &par, 0x0200), 0x0200u);  // not a table row
    par.tableColumns = 2;
    // The second-lowest byte combines 02 and 01 into 03; the other bytes are zero in the cell's
    // border and take the grid's 01.
    EXPECT_EQ(MergeTableBorder(record, &par, 0x0200), 0x01010301u);
    record->docInfo.flags |= DocInfoFlags::noGridInCellBorders;
    EXPECT_EQ(MergeTableBorder(record, &par, 0x0200), 0x0200u);
    Release();
}

TEST_F(LinesTest, RescalingAParagraphScalesItsLengths) {
    DocumentRecord* const record = Record();
    record->device.origin = {0, 10};
    ParInfo par{};
    par.leftIndent = 30;
    par.firstIndent = -20;
    par.spaceBefore = 7;
    par.tabCount = 1;
    par.tabs[0].position = 110;
    par.tabs[1].position = 40;  // not in use
    // The scale is 2 / 1. With the origin at 10, the left indent becomes 10 + (30 - 10) × 2 = 50
    // and the first indent -10 + (-20 + 10) × 2 = -30. The second tab lies beyond tabCount and
    // must keep its 40.
    kxRescaleParInfo(record, &par, 2, 1);
    EXPECT_EQ(par.leftIndent, 50);    // about the device's origin 10
    EXPECT_EQ(par.firstIndent, -30);  // a negative value about -10
    EXPECT_EQ(par.tabs[0].position, 210);
    EXPECT_EQ(par.tabs[1].position, 40);
    EXPECT_EQ(par.spaceBefore, 14);  // about 0
    Release();
}

}  // namespace
}  // namespace kx::testing
