#include "document/text/delete.h"

#include <string>

#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "document/text/text_test_support.h"
#include "memory/blocks.h"

namespace kx::testing {
namespace {

class DeleteTest : public DocumentFixture {};

TEST_F(DeleteTest, ARangeOverThreeBlocksIsDeletedBlockByBlock) {
    globals.maxBlockSize = 8;
    std::string text;
    for (int i = 0; i < 30; ++i) text += static_cast<char>('a' + i % 26);
    Insert(text, 0);
    ASSERT_GE(kxCountTextBlocks(document), 3);
    Delete(3, 27);
    EXPECT_EQ(DocumentText(document), text.substr(0, 3) + text.substr(27));
    DocumentRecord* const record = Record();
    EXPECT_EQ(kxGetInsertionOffset(record), 3);
    EXPECT_EQ(record->rangeCount, 0);
    Release();
    ExpectConsistent(document, "three blocks");
}

TEST_F(DeleteTest, TheTextAfterTheRangeKeepsItsStyle) {
    Insert("aaaabbbb", 0);
    DocumentRecord* const record = Record();
    const uint16_t second = AddSecondStyle(record);
    SetRuns(record->styleRuns, {{0, 0, 0}, {4, second, 0}, {10, second, 0}});
    SetUseCount(record, 0, 2);
    SetUseCount(record, second, 1);
    Release();
    Delete(2, 6);
    EXPECT_EQ(DocumentText(document), "aabb");
    EXPECT_EQ(StyleIndexes(document), (std::basic_string<uint16_t>{0, 0, second, second}));
    ExpectConsistent(document, "styles kept");
    Delete(0, 2);
    EXPECT_EQ(StyleIndexes(document), (std::basic_string<uint16_t>{second, second}));
    ExpectConsistent(document, "first run gone");
}

TEST_F(DeleteTest, DeletingEverythingLeavesOneEmptyBlock) {
    globals.maxBlockSize = 16;
    Insert(std::string(100, 'q') + "\r", 0);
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
    for (const auto& c : cases) {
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
    record->copiedRanges = kxAllocateNewRef(&memory, sizeof(OffsetPair), 2, 0, false);
    SetMemoryID(record->copiedRanges, record->memoryId);
    OffsetPair* ranges = static_cast<OffsetPair*>(UseMemory(record->copiedRanges));
    ranges[0] = {1, 5};
    ranges[1] = {6, 9};
    UnuseMemory(record->copiedRanges);
    Release();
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
    EXPECT_FALSE(kxBlockEmptiedByDelete(record, block, 0, 0, length - 1));
    EXPECT_TRUE(kxBlockEmptiedByDelete(record, block, 0, 0, length));
    EXPECT_FALSE(Has(block->flags, TextBlockFlags::mergeIntoNext));
    EXPECT_TRUE(kxBlockEmptiedByDelete(record, block, 0, 1, length - 1));
    EXPECT_TRUE(Has(block->flags, TextBlockFlags::mergeIntoNext));
    Clear(block->flags, TextBlockFlags::mergeIntoNext);
    UnuseMemory(record->textBlocks);
    Release();
}

}  // namespace
}  // namespace kx::testing
