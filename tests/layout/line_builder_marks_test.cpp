// Only a nested text's placeholder (a byte whose class has both the control and the invisible bit) makes a run
// of its own that stands for a nested text. A run that merely begins with another control character, such as
// the paragraph end of an empty paragraph, is ordinary text: no nested-text tag in its extra word, and no
// nested text's height.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "document/nested/nested_text.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "layout/layout_probe.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class LineBuilderMarkTest : public DocumentFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 1000, 400};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    void Nest(int32_t offset, const std::string& bytes) { InsertNestedText(offset, bytes); }

    // The block's first records, as laid out.
    std::vector<LinePoint> LaidOut() {
        DocumentRecord* const doc = Record();
        LayOutAll(doc);
        const TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
        const std::span records = UseRecords<LinePoint>(block.linePoints);
        std::vector<LinePoint> points(records.begin(), records.begin() + TerminatorIndex(records));
        UnuseMemory(block.linePoints);
        UnuseMemory(doc->textBlocks);
        Release();
        return points;
    }
};

TEST_F(LineBuilderMarkTest, AnEmptyParagraphIsNoNestedText) {
    // Lines: "ab\r", the empty paragraph "\r", and the placeholder of a nested text three lines tall.
    Insert("ab\r\r", 0);
    Nest(4, "x\ry\rz");
    const std::vector<LinePoint> points = LaidOut();
    ASSERT_EQ(points.size(), 3u);
    const LinePoint& first = points[0];
    const LinePoint& empty = points[1];
    ASSERT_EQ(first.offset, 0);
    ASSERT_EQ(empty.offset, 3);
    EXPECT_EQ(empty.extra & pointExtraNestedText, 0) << "the paragraph end is tagged as a nested text";
    EXPECT_EQ(empty.bounds.Height(), first.bounds.Height()) << "the empty paragraph takes the nested text's height";
    EXPECT_NE(points[2].extra & pointExtraNestedText, 0) << "the placeholder itself keeps its tag";
}

}  // namespace
}  // namespace kx::testing
