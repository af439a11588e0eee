// Laying the text out through an offset (what the caret and character rectangles ask first) must take in every
// earlier block that waits for layout, not only the run of waiting blocks nearest the offset: a block edited
// further up moves everything below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "layout/layout_probe.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FormatThroughTest : public DocumentFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 100000, 1000};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    std::vector<TextBlock> Blocks() {
        DocumentRecord* const doc = Record();
        const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
        std::vector<TextBlock> copy(blocks.begin(), blocks.end());
        UnuseMemory(doc->textBlocks);
        Release();
        return copy;
    }
};

TEST_F(FormatThroughTest, CharacterRectSeesAnEditTwoBlocksUp) {
    globals.maxBlockSize = 16;
    Insert("aaaa bbbb\rcccc dddd\reeee ffff\rgggg hhhh\r", 0);
    DocumentRecord* doc = Record();
    LayOutAll(doc);
    Release();
    std::vector<TextBlock> blocks = Blocks();
    ASSERT_GE(blocks.size(), 4u);
    const int32_t third = blocks[2].startOffset;
    const int32_t last = blocks.back().startOffset;

    // Three more lines in the first block, one more byte in the third: the second block waits for nothing.
    Insert("\r\r\r", 1);
    Insert("x", third + 3 + 1);
    blocks = Blocks();
    const auto waiting = [](const TextBlock& block) {
        return Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::moved);
    };
    ASSERT_TRUE(waiting(blocks.front()));
    ASSERT_TRUE(std::ranges::any_of(blocks, [&](const TextBlock& b) { return !waiting(b); }));

    const int32_t offset = last + 4 + 1;
    Rectangle asked{};
    kxCharacterRect(document, offset, 0, 0, &asked);
    doc = Record();
    MarkAllForLayout(doc);
    LayOutAll(doc);
    Release();
    Rectangle fresh{};
    kxCharacterRect(document, offset, 0, 0, &fresh);
    EXPECT_EQ(asked, fresh);
}

}  // namespace
}  // namespace kx::testing
