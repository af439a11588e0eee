/*
 * Deletes ranges from documents with small blocks and checks the text that remains along with what
 * has to follow it: styles, use counts, copied ranges, the insertion point and the block list. The
 * tests insert a known text, delete through the fixture or kxDelete, and compare with a result
 * worked out from the same string. ExpectConsistent then checks the document as a whole in most of
 * them. The last test runs each deletion by two routes on the same document and requires equal
 * styles and use counts.
 */
#include "document/text/delete.h"

#include <string>
#include <vector>

#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "document/text/text_test_support.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

class DeleteTest : public DocumentFixture {};

TEST_F(DeleteTest, ARangeOverThreeBlocksIsDeletedBlockByBlock) {
    globals.maxBlockSize = 8;
    std::string text;
    // The letters start over after "z", so the text ends in "abcd" and deleting 3 to 27 leaves
    // "abc" and "bcd".
    for (int i = 0; i < 30; ++i) text += static_cast<char>('a' + i % 26);
    Insert(text, 0);
    ASSERT_GE(kxCountTextBlocks(document), 3);
    Delete(3, 27);
    EXPECT_EQ(DocumentText(document), text.substr(0, 3) + text.substr(27));
    DocumentRecord* const record = Record();
    // The insertion point lands where the range began, and no selected range is left.
    EXPECT_EQ(kxGetInsertionOffset(record), 3);
    EXPECT_EQ(record->rangeCount, 0);
    Release();
    ExpectConsistent(document, "three blocks");
}

TEST_F(DeleteTest, TheTextAfterTheRangeKeepsItsStyle) {
    Insert("aaaabbbb", 0);
    DocumentRecord* const record = Record();
    const uint16_t second = StyleSecondHalf(record);
    Release();
    // The style changes at 4, inside the deleted range, so the change moves to 2, where the range
    // began.
    Delete(2, 6);
    EXPECT_EQ(DocumentText(document), "aabb");
    EXPECT_EQ(StyleIndexes(document), (std::basic_string<uint16_t>{0, 0, second, second}));
    ExpectConsistent(document, "styles kept");
    // This removes exactly the text of the first style; the second style's run must then start at
    // 0.
    Delete(0, 2);
    EXPECT_EQ(StyleIndexes(document), (std::basic_string<uint16_t>{second, second}));
    ExpectConsistent(document, "first run gone");
}

TEST_F(DeleteTest, DeletingEverythingLeavesOneEmptyBlock) {
    globals.maxBlockSize = 16;
    Insert(std::string(100, 'q') + "\r", 0);
    // The range takes in the closing paragraph end as well, so the attribute that records one must
    // be cleared.
    Delete(0, 101);
    EXPECT_EQ(kxCountTextBlocks(document), 1);
    EXPECT_EQ(DocumentText(document), "");
    DocumentRecord* const record = Record();
    EXPECT_FALSE(Has(record->attributes, DocumentAttribute::endsWithParagraphEnd));
    Release();
    ExpectConsistent(document, "emptied");
}

TEST_F(DeleteTest, BadPairsAreBroughtIntoTheText) {
    const struct {
        OffsetPair pair;
        const char* expected;
    } cases[] = {{{6, 2},
                  "ab"
                  "gh"},
                 {{-40, 2}, "cdefgh"},
                 {{5, 900}, "abcde"},
                 {{-9, -1}, "abcdefgh"},
                 {{900, 1000}, "abcdefgh"},
                 {{3, 3}, "abcdefgh"}};
    // A reversed pair is put in order, so 6 and 2 delete the same as 2 and 6. Ends outside the
    // text are brought to 0 or 8, which turns -9 to -1 and 900 to 1000 into empty ranges that
    // delete nothing.
    for (const auto& c : cases) {
        // Clearing relies on the same clamping, as the end lies far beyond the text.
        Delete(0, 1 << 30);
        Insert("abcdefgh", 0);
        kxDelete(document, &c.pair, DrawMode::none);
        EXPECT_EQ(DocumentText(document), c.expected) << c.pair.begin << " " << c.pair.end;
        ExpectConsistent(document, c.expected);
    }
}

TEST_F(DeleteTest, CopiedRangeEndsInsideADeletionStopAtItsBegin) {
    Insert("0123456789", 0);
    DocumentRecord* const record = Record();
    // The ranges are set by hand, in memory carrying the document's ID, since nothing is copied in
    // this test.
    record->copiedRanges = kxAllocateNewRef(&memory, sizeof(OffsetPair), 2, 0, false);
    SetMemoryID(record->copiedRanges, record->memoryId);
    OffsetPair* ranges = static_cast<OffsetPair*>(UseMemory(record->copiedRanges));
    ranges[0] = {1, 5};
    ranges[1] = {6, 9};
    UnuseMemory(record->copiedRanges);
    Release();
    // Four bytes go. The end at 5 and the begin at 6 lie inside the deletion and stop at 3; the
    // end at 9 lies after it and moves back to 5.
    Delete(3, 7);
    DocumentRecord* const after = Record();
    ranges = static_cast<OffsetPair*>(UseMemory(after->copiedRanges));
    EXPECT_EQ(ranges[0], (OffsetPair{1, 3}));
    EXPECT_EQ(ranges[1], (OffsetPair{3, 5}));
    UnuseMemory(after->copiedRanges);
    Release();
}

TEST_F(DeleteTest, ABlockEmptiedOrRunOutToItsEndIsLeftForNormalising) {
    globals.maxBlockSize = 8;
    Insert(std::string(20, 'x'), 0);
    DocumentRecord* const record = Record();
    TextBlock* const block = kxFindTextBlock(record, 0, nullptr, false, false);
    const int32_t length = block->endOffset - block->startOffset;
    // The last two arguments are where the deletion starts in the block and how many bytes it
    // takes. One byte left at the block's end means the block is not yet done with.
    EXPECT_FALSE(kxBlockEmptiedByDelete(record, block, 0, 0, length - 1));
    EXPECT_TRUE(kxBlockEmptiedByDelete(record, block, 0, 0, length));
    EXPECT_FALSE(Has(block->flags, TextBlockFlags::mergeIntoNext));
    // The deletion leaves the first byte but reaches the block's end: the answer is true again,
    // and this time the remainder is flagged to merge with the next block.
    EXPECT_TRUE(kxBlockEmptiedByDelete(record, block, 0, 1, length - 1));
    EXPECT_TRUE(Has(block->flags, TextBlockFlags::mergeIntoNext));
    // No text was deleted, so the flag is taken back before the document is used further.
    Clear(block->flags, TextBlockFlags::mergeIntoNext);
    UnuseMemory(record->textBlocks);
    Release();
}

// Kept outside the fixture because the notify procedure is a plain function with no way to reach
// the test object.
int32_t textChanges = 0;
void CountTextChange(DocumentRecord*, int32_t, int32_t) {
    ++textChanges;
}

// The whole blocks of a long range go in one step unless a procedure of the host would see each block go; the
// text, its runs and the use counts end the same either way (where the blocks split may differ, as one-by-one
// normalises once for every block).
TEST_F(DeleteTest, WholeBlocksGoAtOnceAndLeaveWhatOneByOneLeaves) {
    globals.maxBlockSize = 8;
    std::string text;
    for (int i = 0; i < 120; ++i) text += i % 11 == 10 ? '\r' : static_cast<char>('a' + i % 26);
    const struct {
        int32_t begin;
        int32_t end;
    } cases[] = {{0, 120}, {0, 60}, {3, 117}, {5, 120}, {16, 48}, {17, 47}};
    // The ranges cover the whole text, its front, its back and stretches of the middle, so that
    // deletions begin and end both at the text's limits and within it.
    for (const auto& range : cases) {
        struct Result {
            std::string text;
            std::basic_string<uint16_t> styles;
            std::vector<int32_t> uses;
        };
        Result results[2];
        for (int oneByOne = 0; oneByOne < 2; ++oneByOne) {
            const std::string where = std::to_string(range.begin) + " to " + std::to_string(range.end) +
                                      (oneByOne != 0 ? ", one by one" : ", at once");
            Delete(0, kxTextSize(document));
            Insert(text, 0);
            DocumentRecord* record = Record();
            // The styles outlive the text that is cleared between rounds. The second one is added
            // once and found again at index 1, which keeps the style indexes of both results
            // comparable.
            const uint16_t second = GetMemorySize(record->styles) > 1 ? 1 : AddSecondStyle(record);
            // Runs of both styles, some starting inside blocks and some on their edges.
            SetRuns(record->styleRuns, {{0, 0, 0},
                                        {6, second, 0},
                                        {16, 0, 0},
                                        {29, second, 0},
                                        {50, 0, 0},
                                        {64, second, 0},
                                        {100, 0, 0},
                                        {122, 0, 0}});
            // The counts match the runs just set, closing run included: style 0 has those at 0,
            // 16, 50, 100 and 122, the second style those at 6, 29 and 64.
            SetUseCount(record, 0, 5);
            SetUseCount(record, second, 3);
            // Set after the text is inserted, and the counter is zeroed just before the deletion,
            // so what is counted belongs to the deletion alone.
            record->procs.textChangeNotifyProc =
                oneByOne != 0 ? &CountTextChange : &kxDefaultDocumentTextChangeNotifyProc;
            Release();
            ASSERT_GE(kxCountTextBlocks(document), 10);
            textChanges = 0;
            Delete(range.begin, range.end);
            if (oneByOne != 0) {
                // Two or more notices show that the deletion really went in several steps;
                // otherwise both rounds might have taken the same route.
                EXPECT_GE(textChanges, 2) << where;
            }
            ExpectConsistent(document, where);
            Result& result = results[oneByOne];
            result.text = DocumentText(document);
            result.styles = StyleIndexes(document);
            record = Record();
            for (const StyleInfo& style : UseRecords<StyleInfo>(record->styles)) result.uses.push_back(style.useCount);
            UnuseMemory(record->styles);
            // The default goes back in before the next round clears and refills the text.
            record->procs.textChangeNotifyProc = &kxDefaultDocumentTextChangeNotifyProc;
            Release();
            EXPECT_EQ(result.text,
                      text.substr(0, static_cast<size_t>(range.begin)) + text.substr(static_cast<size_t>(range.end)))
                << where;
        }
        // The text was checked against the string in each round; styles and use counts are
        // compared between the two routes.
        EXPECT_EQ(results[0].styles, results[1].styles) << range.begin << " to " << range.end;
        EXPECT_EQ(results[0].uses, results[1].uses) << range.begin << " to " << range.end;
    }
}

}  // namespace
}  // namespace kx::testing
