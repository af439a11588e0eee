// Copying a range that holds nested texts: each mark of the copy gets a duplicate of the nested text of the mark
// it came from, in order, over many blocks and from a range that starts and ends inside blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/document.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr char markByte = 7;

class CopyNestedRangeTest : public DocumentFixture {
protected:
    void Nest(int32_t offset, const std::string& bytes) { InsertNestedText(offset, bytes); }

    // The text of the nested text at each mark of `ref`, in text order ("-" for a mark without one).
    static std::vector<std::string> MarkedTexts(DocumentRef ref) {
        const std::string text = DocumentText(ref);
        std::vector<std::string> found;
        DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(ref));
        for (size_t at = text.find(markByte); at != std::string::npos; at = text.find(markByte, at + 1)) {
            const NestedTextRef nested = NestedTextAtOffset(record, static_cast<int32_t>(at));
            if (nested == nullptr) {
                found.emplace_back("-");
                continue;
            }
            kxEnterNestedText(record, nested);
            UnuseMemory(ref);
            found.push_back(DocumentText(ref));
            UseMemory(ref);
            kxLeaveNestedText(record);
        }
        UnuseMemory(ref);
        return found;
    }

    static int32_t BlockCount(DocumentRef ref) {
        const int32_t count = GetMemorySize(static_cast<DocumentRecord*>(UseMemory(ref))->textBlocks);
        UnuseMemory(ref);
        return count;
    }
};

TEST_F(CopyNestedRangeTest, EachCopiedMarkGetsTheTextOfItsOwnMark) {
    // Text of several blocks, with marks near both ends of blocks, two side by side, and one left out of the range.
    Insert(std::string(12000, 'x'), 0);
    const std::vector<int32_t> offsets = {2, 40, 41, 4095, 4100, 8190, 11000, 11990};
    for (size_t i = offsets.size(); i-- > 0;) Nest(offsets[i], "n" + std::to_string(i));
    ASSERT_GT(BlockCount(document), 2);
    ASSERT_EQ(MarkedTexts(document), (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"}));

    // From inside the first block, past its first mark, to inside the last.
    const OffsetPair range{30, 11500};
    const DocumentRef copy = kxCopy(document, &range);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(MarkedTexts(copy), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5", "n6"}));
    // The copied nested texts' runs hold the copy's uses; their insertion styles hold none.
    ExpectConsistent(copy, "copied");

    // Pasted at the start, before marks that its blocks already list.
    kxPaste(document, copy, 0, 0, DrawMode::none);
    EXPECT_EQ(MarkedTexts(document), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5", "n6", "n0", "n1", "n2",
                                                               "n3", "n4", "n5", "n6", "n7"}));
    ExpectConsistent(document, "pasted");
    kxDispose(copy);
}

// A paste splits the blocks it fills as they overflow while they hold no refs, and gives the marks their nested
// texts afterwards: each mark still finds its own text, whichever block it landed in.
TEST_F(CopyNestedRangeTest, MarksPastedIntoBlocksSplitAsTheyFillKeepTheirTexts) {
    Insert(std::string(12000, 'x'), 0);
    const std::vector<int32_t> offsets = {5, 3000, 4096, 6000, 9000, 11999};
    for (size_t i = offsets.size(); i-- > 0;) Nest(offsets[i], "n" + std::to_string(i));
    const OffsetPair all{0, kxTextSize(document)};
    const DocumentRef copy = kxCopy(document, &all);
    ASSERT_NE(copy, nullptr);
    const std::vector<std::string> texts = {"n0", "n1", "n2", "n3", "n4", "n5"};

    const DocumentRef plain = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
    kxInsert(plain, reinterpret_cast<const uint8_t*>("ab"), 2, 0, InsertMode::data, 0, DrawMode::none);
    kxPaste(plain, copy, 1, 0, DrawMode::none);
    EXPECT_GT(BlockCount(plain), 3);
    EXPECT_EQ(MarkedTexts(plain), texts);
    ExpectConsistent(plain, "pasted into bare blocks");
    kxDispose(plain);
    kxDispose(copy);
}

}  // namespace
}  // namespace kx::testing
