/*
 * Builds documents whose text is cut into blocks at chosen places, then checks how the engine
 * finds, loads, converts, merges and splits those blocks. Most tests lay the blocks down with
 * SetBlocks, act on the document record between Record and Release, and read the outcome back
 * through Block, IndexOf or the document's text. Calls that hand out a pointer into an engine list
 * are paired with UnuseMemory before the record is released. Tests that split blocks first lower
 * globals.maxBlockSize to 8, so that a few letters are already too long.
 */
#include "document/text/blocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/text/text_test_support.h"
#include "kxtext/document.h"
#include "kxtext/try.h"
#include "memory/blocks.h"

namespace kx::testing {
namespace {

class BlocksTest : public DocumentFixture {
protected:
    // Fills the text with `text` in blocks of `blockSize` bytes, laid down directly.
    void SetBlocks(const std::vector<std::string>& pieces) {
        // The document must still have its single first block: the memory of that one block is
        // disposed of before the list is emptied, and nothing here frees the memory of further
        // blocks. The pieces are then appended as they come, even empty or over-long ones, because
        // no normalising runs here.
        DocumentRecord* const record = Record();
        TextBlock first{};
        GetMemoryRecord(record->textBlocks, 0, &first);
        DisposeMemory(first.textRef);
        DisposeMemory(first.linePoints);
        DisposeMemory(first.nestedTextList);
        SetMemorySize(record->textBlocks, 0);
        int32_t offset = 0;
        for (const std::string& piece : pieces) {
            MemoryRef text = NewMemoryFromBytes(&memory, piece.data(), 1, static_cast<int32_t>(piece.size()));
            // The text gets the document's own memory ID, as do the other pieces of memory these
            // tests hand to a record.
            SetMemoryID(text, record->memoryId);
            TextBlock block{};
            InitTextBlock(record, offset, text, &block, false);
            *static_cast<TextBlock*>(AppendMemory(record->textBlocks, 1, false)) = block;
            // AppendMemory leaves the list in use for the write through its pointer, so each
            // append is balanced here.
            UnuseMemory(record->textBlocks);
            offset += static_cast<int32_t>(piece.size());
        }
        record->textLength = offset;
        // Both run lists become one run of index 0 over the whole text plus a closing run two past
        // its end. Ten bytes of text put the closing run at 12.
        SetRuns(record->styleRuns, {{0, 0, 0}, {offset + 2, 0, 0}});
        SetRuns(record->parRuns, {{0, 0, 0}, {offset + 2, 0, 0}});
        Release();
    }

    // The result is a copy of the record, so it can be read after Release, but the memory
    // references in it are still the document's own and must not be disposed of.
    TextBlock Block(int32_t index) {
        DocumentRecord* const record = Record();
        TextBlock block{};
        GetMemoryRecord(record->textBlocks, index, &block);
        Release();
        return block;
    }

    uint16_t IndexOf(int32_t offset) {
        DocumentRecord* const record = Record();
        // The start value matches no block of these small documents, so a lookup that leaves the
        // index unwritten fails the comparison.
        uint16_t index = 0xEEEE;
        kxFindTextBlock(record, offset, &index, false, false);
        UnuseMemory(record->textBlocks);
        Release();
        return index;
    }
};

TEST_F(BlocksTest, EmptyDocumentHasOneBlockForEveryOffset) {
    EXPECT_EQ(kxCountTextBlocks(document), 1);
    // Offsets before the text and past its end still find the sole block, although it is empty.
    for (const int32_t offset : {-5, 0, 1, 1000}) EXPECT_EQ(IndexOf(offset), 0) << offset;
    DocumentRecord* const record = Record();
    // Zero is the answer for nothing changed. The last block has to survive although normalising
    // removes empty ones elsewhere.
    EXPECT_EQ(kxNormalizeTextBlocks(record), 0);
    Release();
    EXPECT_EQ(kxCountTextBlocks(document), 1);
    ExpectConsistent(document, "empty");
}

TEST_F(BlocksTest, FindsTheBlockOfAnOffset) {
    SetBlocks({"abcd", "efgh", "ij"});
    const struct {
        int32_t offset;
        // An offset on an edge belongs to the block that starts there: 3 is in block 0 and 4 in
        // block 1. The text's end, 10, and anything beyond it go to the last block, and negative
        // offsets to the first.
        uint16_t index;
    } cases[] = {{-3, 0}, {0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {9, 2}, {10, 2}, {500, 2}};
    for (const auto& c : cases) EXPECT_EQ(IndexOf(c.offset), c.index) << c.offset;
    ExpectConsistent(document, "three blocks");
}

TEST_F(BlocksTest, PinsOffsets) {
    SetBlocks({"abcdef"});
    DocumentRecord* const record = Record();
    // The first select point supplies the answer for currentPosition, here 4. Other offsets are
    // clamped to 0 through 6, and the end of the text itself is allowed.
    static_cast<SelectPoint*>(UseMemory(record->selectPoints))[0].offset = 4;
    UnuseMemory(record->selectPoints);
    const struct {
        int32_t offset;
        int32_t pinned;
    } cases[] = {{currentPosition, 4}, {-5, 0}, {0, 0}, {3, 3}, {6, 6}, {99, 6}};
    for (const auto& c : cases) EXPECT_EQ(kxPinOffset(record, c.offset), c.pinned) << c.offset;
    Release();
}

TEST_F(BlocksTest, UsesTextAtAnOffset) {
    SetBlocks({"abcd", "efgh"});
    DocumentRecord* const record = Record();
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* byte = kxUseTextAtOffset(record, 5, &text, &left);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(*byte, 'f');
    // Offset 5 is the second byte of "efgh"; the count includes that byte, so "fgh" gives 3.
    EXPECT_EQ(left, 3);
    UnuseMemory(text);
    // Unlike a block lookup, this does not clamp: the text's end, 8, has no byte and gives null,
    // as does -1. A null answer is not followed by UnuseMemory.
    EXPECT_EQ(kxUseTextAtOffset(record, 8, &text, &left), nullptr);
    EXPECT_EQ(kxUseTextAtOffset(record, -1, &text, &left), nullptr);
    Release();
}

TEST_F(BlocksTest, NormalisingRemovesEmptyBlocksAndMerges) {
    SetBlocks({"abc", "", "def", "gh", ""});
    DocumentRecord* record = Record();
    WithRecords<TextBlock>(record->textBlocks, [](std::span<TextBlock> blocks) {
        // Overwriting the flags leaves no mark of changed text behind, so those seen on Block(1)
        // afterwards must come from normalising.
        for (TextBlock& block : blocks) block.flags = TextBlockFlags::formatted;
        blocks[2].flags |= TextBlockFlags::mergeIntoNext;
    });
    // The empty blocks at 3 and 8 go and "def" joins "gh", which leaves "abc" and "defgh".
    EXPECT_NE(kxNormalizeTextBlocks(record), 0);
    Release();
    ASSERT_EQ(kxCountTextBlocks(document), 2);
    EXPECT_EQ(Block(0).endOffset, 3);
    EXPECT_TRUE(HasAll(Block(1).flags, textChangedFlags)) << "the block after a removed one is laid out again";
    EXPECT_EQ(Block(1).startOffset, 3) << "the merged block's text went to the front of the next";
    EXPECT_TRUE(Has(Block(1).loadFlags, TextLoadFlags::changed)) << "a merged block cannot be dropped and reloaded";
    EXPECT_EQ(DocumentText(document), "abcdefgh");
    ExpectConsistent(document, "normalised");
}

// Stands in for the procedure that chooses where to split. The answer counts from the block's own
// start: a block starting at 10 is split at 15.
int32_t SplitAfterFive(DocumentRecord*, TextBlock*) {
    return 5;
}

TEST_F(BlocksTest, SplitKeepsNestedTextRefsWithTheirMarks) {
    // Marks at 1 (with ref A), 6 (a bare byte 7 that came in as text) and 8 (with ref B).
    SetBlocks({std::string("a\7bcdefghi").replace(6, 1, "\7").replace(8, 1, "\7")});
    globals.maxBlockSize = 8;
    DocumentRecord* record = Record();
    record->procs.splitTextBlockProc = SplitAfterFive;
    // The refs are made-up addresses, good for comparing but never to be followed.
    const auto refA = reinterpret_cast<NestedTextRef>(intptr_t{0x1000});
    const auto refB = reinterpret_cast<NestedTextRef>(intptr_t{0x2000});
    WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
        auto* refs = static_cast<NestedTextRef*>(AppendMemory(blocks[0].nestedTextList, 2, false));
        refs[0] = refA;
        refs[1] = refB;
        UnuseMemory(blocks[0].nestedTextList);
    });
    // The ten bytes exceed the limit of 8 and split at 5. The mark at 1 stays in the first block
    // with ref A, while those at 6 and 8 move to the second, whose list must hold ref B alone,
    // since the bare byte has no ref.
    EXPECT_NE(kxNormalizeTextBlocks(record), 0);
    Release();
    ASSERT_EQ(kxCountTextBlocks(document), 2);
    const TextBlock kept = Block(0);
    const TextBlock added = Block(1);
    EXPECT_EQ(kept.endOffset, 5);
    EXPECT_EQ(added.startOffset, 5);
    ASSERT_EQ(GetMemorySize(kept.nestedTextList), 1);
    ASSERT_EQ(GetMemorySize(added.nestedTextList), 1);
    NestedTextRef ref = nullptr;
    GetMemoryRecord(kept.nestedTextList, 0, &ref);
    EXPECT_EQ(ref, refA);
    GetMemoryRecord(added.nestedTextList, 0, &ref);
    EXPECT_EQ(ref, refB);
    for (const TextBlock& block : {kept, added}) {
        EXPECT_TRUE(Has(block.loadFlags, TextLoadFlags::changed)) << "split blocks cannot be reloaded from a file";
        EXPECT_TRUE(HasAll(block.flags, textChangedFlags));
    }
    record = Record();
    WithRecords<TextBlock>(record->textBlocks, [](std::span<TextBlock> blocks) {
        // The made-up refs are dropped before the consistency check and the end of the test can
        // reach them.
        for (TextBlock& block : blocks) SetMemorySize(block.nestedTextList, 0);
    });
    Release();
    ExpectConsistent(document, "split");
}

TEST_F(BlocksTest, OnePassSplitsEveryLongBlockItStartedWith) {
    SetBlocks({"abcdefghij", "klmnopqrst"});
    globals.maxBlockSize = 8;
    Record()->procs.splitTextBlockProc = SplitAfterFive;
    Release();
    // Two blocks of ten bytes become four of five, starting at 0, 5, 10 and 15. Each half is
    // within the limit, so one pass is enough.
    EXPECT_NE(kxNormalizeTextBlocks(Record()), 0);
    Release();
    ASSERT_EQ(kxCountTextBlocks(document), 4) << "the block after a split is the pass's too";
    EXPECT_EQ(Block(2).startOffset, 10);
    EXPECT_EQ(Block(3).startOffset, 15);
    ExpectConsistent(document, "split");
}

// Reads the text of a block from a fixed buffer, or fails. With refCon 3 a read past the end is short instead:
// it takes the bytes there are and answers success.
const char fileBytes[] = "0123456789abcdef";
FailureCode ReadFromBuffer(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    if (verb != FilterIOVerb::ioTransfer || refCon == 2) return FailureCode::ioFailed;
    // The terminating null of the literal is left out, which makes 16 bytes.
    const auto available = static_cast<int32_t>(sizeof fileBytes - 1);
    // The shortening has to come before the bounds check: at position 14 a request for 4 becomes 2
    // and succeeds, where refCon 1 would fail because 18 is past 16.
    if (refCon == 3) *count = std::clamp(available - *position, 0, *count);
    if (*position < 0 || *position + *count > available) return FailureCode::ioFailed;
    std::memcpy(data, fileBytes + *position, static_cast<size_t>(*count));
    *position += *count;
    return FailureCode::none;
}

TEST_F(BlocksTest, LoadsTextOnDemandAndRaisesAFailedOrShortRead) {
    SetBlocks({"wxyz"});
    DocumentRecord* const record = Record();
    record->sourcePlatform = enginePlatform;
    record->textReadProc = ReadFromBuffer;
    const struct {
        HostValue refCon;
        int32_t position;
        FailureCode code;
        const char* text;
    } cases[] = {{1, 10, FailureCode::none, "abcd"},
                 {2, 0, FailureCode::ioFailed, nullptr},
                 {1, 14, FailureCode::ioFailed, nullptr},
                 {3, 14, FailureCode::ioFailed, nullptr}};
    // Each load asks for the block's four bytes, so position 10 gives "abcd". The last case is the
    // subtle one: the reader reports success with two bytes, and the loader itself must notice the
    // shortfall and raise the failure.
    for (const auto& c : cases) {
        record->textReadRefCon = c.refCon;
        TextBlock* const block = kxFindTextBlock(record, 0, nullptr, false, false);
        // The block has to be without text before the load, or the null check after a failed read
        // would prove nothing.
        block->textRef = DisposeMemory(block->textRef);
        block->filePosition = c.position;
        const FailureCode failure = Try(&memory, [&] { kxDefaultDocumentLoadTextBlockProc(record, block); });
        EXPECT_EQ(failure, c.code);
        if (c.text != nullptr) {
            ASSERT_NE(block->textRef, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(UseMemory(block->textRef)), 4), c.text);
            UnuseMemory(block->textRef);
        } else {
            EXPECT_EQ(block->textRef, nullptr) << "no unread bytes are taken for text";
        }
        // A failed load leaves the block without text. It gets four bytes again, matching its
        // length, before the next round.
        if (block->textRef == nullptr) {
            block->textRef = NewMemoryFromBytes(&memory, "abcd", 1, 4);
            SetMemoryID(block->textRef, record->memoryId);
        }
        UnuseMemory(record->textBlocks);
    }
    // The reader is taken out again so that later use of the document does not go to the test's
    // buffer.
    record->textReadProc = nullptr;
    record->textReadRefCon = 0;
    Release();
}

TEST_F(BlocksTest, ByteTextThatLooksLikeAMarkIsConvertedByteByByte) {
    // The literal is in two parts because a hex escape takes every hex digit after it, and "a" and
    // "b" are hex digits. The first two bytes are what a little-endian UTF-16 byte order mark
    // looks like.
    SetBlocks(
        {"\xFF\xFE"
         "ab"});
    DocumentRecord* const record = Record();
    TextBlock* const block = kxFindTextBlock(record, 0, nullptr, false, true);
    kxConvertBlockToUnicode(record, block);
    // Four bytes become four units of two bytes each; treating the first pair as a mark would have
    // dropped or joined characters.
    ASSERT_EQ(GetMemoryRecSize(block->textRef), 2);
    ASSERT_EQ(GetMemorySize(block->textRef), 4);
    const uint16_t* wide = static_cast<const uint16_t*>(UseMemory(block->textRef));
    EXPECT_EQ(std::basic_string<uint16_t>(wide, 4), (std::basic_string<uint16_t>{0xFF, 0xFE, 'a', 'b'}));
    UnuseMemory(block->textRef);
    kxConvertBlockFromUnicode(record, block);
    UnuseMemory(record->textBlocks);
    Release();
    EXPECT_EQ(DocumentText(document),
              "\xFF\xFE"
              "ab");
    ExpectConsistent(document, "round trip");
}

// A paste puts its pieces into one block and splits it afterwards; a single normalising pass splits a block only
// once, which left a block of many times the limit (past what line records address, for a large paste).
TEST_F(BlocksTest, APasteOfManyTimesTheLimitEndsWithEveryBlockWithinIt) {
    globals.maxBlockSize = 8;
    std::string text;
    // Forty lines of three bytes make 120, fifteen times the limit, and they are pasted between
    // "x" and "y".
    for (int line = 0; line < 40; ++line) text += "ab\r";
    const DocumentRef source = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
    kxInsert(source, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0,
             InsertMode::data, 0, DrawMode::none);
    kxInsert(document, reinterpret_cast<const uint8_t*>("xy"), 2, 0, InsertMode::data, 0, DrawMode::none);
    kxPaste(document, source, 1, 0, DrawMode::none);
    // The source goes before the checks, so the document must hold the pasted text by itself.
    kxDispose(source);
    EXPECT_EQ(DocumentText(document), "x" + text + "y");
    const int32_t count = kxCountTextBlocks(document);
    for (int32_t index = 0; index < count; ++index) {
        EXPECT_LE(BlockLength(Block(index)), globals.maxBlockSize) << "block " << index;
    }
    ExpectConsistent(document, "pasted");
}

TEST_F(BlocksTest, CharacterSetKinds) {
    const struct {
        int32_t word;
        CharSetKind kind;
        bool engine;
    } cases[] = {{0, CharSetKind::macintosh, false},
                 {0x101, CharSetKind::engine, true},
                 {0x100005, CharSetKind::other, false},
                 {0x30000000 | 0x100, CharSetKind::engine, true},
                 {0x200, CharSetKind::engine, false}};
    // The two answers can differ: 0x200 is of kind engine, yet IsEngineCharSetKind denies it. The
    // high bits 0x30000000 on top of 0x100 change neither answer.
    for (const auto& c : cases) {
        EXPECT_EQ(CharSetKindOf(c.word), c.kind) << c.word;
        EXPECT_EQ(IsEngineCharSetKind(c.word), c.engine) << c.word;
    }
}

}  // namespace
}  // namespace kx::testing
