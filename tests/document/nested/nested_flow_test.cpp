// Flowing a nested text's paragraphs from the line that holds its mark into the next page area, over
// hand-made line records.
#include <gtest/gtest.h>

#include <vector>

#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "kxtext/lines.h"
#include "layout/area_shapes.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr Rectangle firstArea{0, 0, 100, 200};
constexpr Rectangle secondArea{0, 300, 400, 500};

class NestedFlowTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        SetAreas(&memory, document, {firstArea, secondArea});
        nested = kxNewNestedText(&memory);
        // Three paragraphs of one line each, 40 high, from the top 0.
        points = kxAllocateNewRef(&memory, sizeof(LinePoint), 0, 4, 0);
        for (int32_t i = 0; i < 3; ++i) {
            LinePoint point{};
            point.flags = LinePointFlags::lineStart | LinePointFlags::endsWithParagraph;
            point.bounds = {40 * i, 0, 40 * i + 40, 50};
            *static_cast<LinePoint*>(AppendMemory(points, 1, false)) = point;
            UnuseMemory(points);
        }
        LinePoint end{};
        end.flags = terminatorFlags;
        *static_cast<LinePoint*>(AppendMemory(points, 1, false)) = end;
        UnuseMemory(points);
        blocks = kxAllocateNewRef(&memory, sizeof(TextBlock), 1, 0, 1);
        WithRecord<TextBlock>(blocks, [&](TextBlock* block) { block->linePoints = points; });
        WithRecord<NestedTextContext>(nested, [&](NestedTextContext* first) {
            kept = first->textBlocks;
            first->textBlocks = blocks;
        });
        // The main text's block: "a", the mark, "b", listing the nested text.
        text = kxAllocateNewRef(&memory, 1, 3, 0, 1);
        WithRecords<uint8_t>(text, [](std::span<uint8_t> bytes) {
            bytes[0] = 'a';
            bytes[1] = 7;
            bytes[2] = 'b';
        });
        list = kxAllocateNewRef(&memory, sizeof(NestedTextRef), 1, 0, 1);
        WithRecord<NestedTextRef>(list, [&](NestedTextRef* entry) { *entry = nested; });
        mainBlock.textRef = text;
        mainBlock.nestedTextList = list;
    }
    void TearDown() override {
        WithRecord<NestedTextContext>(nested, [&](NestedTextContext* first) { first->textBlocks = kept; });
        kxDisposeNestedText(nested);
        DisposeMemory(blocks);
        DisposeMemory(points);
        DisposeMemory(text);
        DisposeMemory(list);
        DocumentFixture::TearDown();
    }

    // A line of `chars` characters from the block's start, 10 high at the top 10 of the first area.
    LineLayoutContext Context(int32_t chars) {
        LineLayoutContext context{};
        context.block = &mainBlock;
        context.point = &linePoint + 1;
        context.lineRecordCount = 1;
        context.lineChars = chars;
        context.areaRects = rects;
        context.areaRect = rects;
        context.savedAreaRect = rects;
        context.insetsArea = -1;
        context.line = {10, 0, 20, 50};
        context.lineHeight = 10;
        return context;
    }
    std::vector<int32_t> Tops() {
        std::vector<int32_t> tops;
        for (const LinePoint& point : UseRecords<LinePoint>(points))
            if (point.flags != terminatorFlags) tops.push_back(point.bounds.top);
        UnuseMemory(points);
        return tops;
    }

    NestedTextRef nested = nullptr;
    MemoryRef points = nullptr;
    MemoryRef blocks = nullptr;
    MemoryRef kept = nullptr;
    MemoryRef text = nullptr;
    MemoryRef list = nullptr;
    TextBlock mainBlock{};
    LinePoint linePoint{};
    Rectangle rects[2] = {firstArea, secondArea};
};

// The paragraphs stack from the line's top; the third would end at 130, below the first area's 100, so it
// goes to the top of the second area, where the line and the context end.
TEST_F(NestedFlowTest, ParagraphsPastTheRoomGoToTheNextArea) {
    LineLayoutContext context = Context(3);
    EXPECT_EQ(kxFlowNestedTextAcrossAreas(Record(), &context), 1);
    Release();
    EXPECT_EQ(Tops(), (std::vector<int32_t>{10, 50, 0}));
    EXPECT_EQ(context.areaNumber, 1);
    EXPECT_EQ(context.savedAreaNumber, 1);
    EXPECT_EQ(context.savedAreaRect, rects + 1);
    EXPECT_EQ(context.line.top, 0);
    EXPECT_EQ(context.line.bottom, 40);
    EXPECT_EQ(context.area.left, secondArea.left);
}

// Nothing moves for a line without the mark, a room no taller than the line, or a first paragraph that
// does not fit the room.
TEST_F(NestedFlowTest, NothingMovesWhenTheLineCannotFlow) {
    struct Case {
        const char* what;
        int32_t chars;
        int32_t lineTop;
        int16_t lineHeight;
    };
    const Case cases[] = {
        {"no mark on the line", 1, 10, 10},
        {"no room below the line", 3, 90, 10},
        {"the first paragraph too tall", 3, 70, 10},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LineLayoutContext context = Context(test.chars);
        context.line.top = test.lineTop;
        context.lineHeight = test.lineHeight;
        EXPECT_EQ(kxFlowNestedTextAcrossAreas(Record(), &context), 0);
        Release();
        EXPECT_EQ(Tops(), (std::vector<int32_t>{0, 40, 80}));
        EXPECT_EQ(context.areaNumber, 0);
        EXPECT_EQ(context.line.top, test.lineTop);
    }
}

}  // namespace
}  // namespace kx::testing
