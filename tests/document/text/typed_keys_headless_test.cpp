// Typed keys on a laid-out document with the stand-in's fixed metrics: drawing typed text in place, and the
// up and down arrows.
#include <gtest/gtest.h>

#include <headless/gdi.h>

#include <string>

#include "document/text/typed_keys.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "kxtext/text.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class TypedKeysDrawTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        const Rectangle page{0, 0, 300, 300};
        kxSetAreaBounds(document, &page, &page);
    }
    void Type(const std::string& keys, DrawMode mode) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                 currentPosition, InsertMode::typedAtOnce, 0, mode);
    }
    // The text calls that drew exactly `text`, with their horizontal positions.
    std::basic_string<int32_t> TextCallsOf(const std::string& text) {
        std::basic_string<int32_t> at;
        for (const headless::DrawCall& call : headless::DrawCalls()) {
            if (call.text == text) at.push_back(call.values[0]);
        }
        return at;
    }
    int32_t InsertionOffset() {
        int32_t begin = 0;
        int32_t end = 0;
        kxGetSelection(document, &begin, &end);
        return begin;
    }
};

TEST_F(TypedKeysDrawTest, TypedRunIsDrawnAloneAtItsPlaceOnTheLine) {
    Insert("abcd", 0);
    Rectangle laidOut{};
    kxCharacterRect(document, 0, 0, 0, &laidOut);
    headless::ClearDrawCalls();
    DocumentRecord* const record = Record();
    kxDrawTypedRun(record, 3, 1, DrawMode::directLinesOnly);
    Release();
    // a, b and c are 5, 6 and 7 units wide in the 16-unit font.
    EXPECT_EQ(TextCallsOf("d"), (std::basic_string<int32_t>{18}));
    EXPECT_TRUE(TextCallsOf("abcd").empty());
}

TEST_F(TypedKeysDrawTest, InPlaceDrawingNeedsOnlyBlanksAfterTheTypedText) {
    Insert("ab  cd", 0);
    Rectangle laidOut{};
    kxCharacterRect(document, 0, 0, 0, &laidOut);
    DocumentRecord* const record = Record();
    TextBlock* const block = &UseRecords<TextBlock>(record->textBlocks)[0];
    struct Case {
        int32_t offset;
        int32_t lastOffset;
        int16_t lineCount;
        LayoutChangeFlags before;
        LayoutChangeFlags after;
    };
    constexpr LayoutChangeFlags both = LayoutChangeFlags::oneLine | LayoutChangeFlags::drawInPlace;
    for (const Case c :
         {Case{1, 4, 1, LayoutChangeFlags{}, both},  // only the two blanks follow
          Case{1, 6, 1, LayoutChangeFlags{}, LayoutChangeFlags::oneLine}, Case{5, 6, 1, LayoutChangeFlags{}, both},
          Case{1, 4, 1, LayoutChangeFlags::lineEndsAtTab, LayoutChangeFlags::oneLine},
          Case{1, 4, 2, LayoutChangeFlags{}, LayoutChangeFlags{}}, Case{1, 4, -1, both, LayoutChangeFlags{}}}) {
        LayoutChange change{c.before, 0, c.lastOffset, nullptr, c.lineCount, 1};
        kxCheckInPlaceDraw(record, block, c.offset, 1, &change);
        EXPECT_EQ(change.flags, c.after) << c.offset << " " << c.lastOffset << " " << c.lineCount;
    }
    UnuseMemory(record->textBlocks);
    Release();
}

TEST_F(TypedKeysDrawTest, UpAndDownArrowsMoveBetweenLinesAndStopAtTheEdges) {
    Insert("abcdef\rgh\rijklmn", 0);
    kxSetSelection(document, 2, 2, SelectionModifiers{}, DrawMode::none);
    Type(std::string(1, char{30}), DrawMode::none);
    EXPECT_EQ(InsertionOffset(), 2);
    Type(std::string(1, char{31}), DrawMode::none);
    // "gh" is shorter than the place across: the caret goes to its end, before the paragraph end.
    EXPECT_EQ(InsertionOffset(), 9);
    Type(std::string(1, char{31}), DrawMode::none);
    EXPECT_EQ(InsertionOffset(), 12);
    Type(std::string(1, char{31}), DrawMode::none);
    EXPECT_EQ(InsertionOffset(), 12);
    EXPECT_EQ(DocumentText(document), "abcdef\rgh\rijklmn");
}

}  // namespace
}  // namespace kx::testing
