// Drawing runs on the stand-in, read back from its record of drawing calls. A 16-pixel font has an ascent of
// 13, so text drawn on the baseline v has its top at v - 14.
#include <string>

#include "support/draw_calls.h"
#include "tests/platform/text_fixture.h"

namespace kx::testing {
namespace {

class DrawTextTest : public TextFixture {
protected:
    void StartEngine() override {
        TextFixture::StartEngine();
        headless::ClearDrawCalls();
        point.bounds = {100, 20, 120, 80};
        point.textTop = 4;
        record.pen = {116, 20};
        record.point = &point;
        record.textHeight = 4;
    }

    void Draw(const std::vector<uint8_t>& text, DrawMode mode = DrawMode::directLinesOnly) {
        kxDefaultStyleDrawProc(document.get(), &walk, text.data(), 0, static_cast<int16_t>(text.size()), &record, 0,
                               mode);
    }

    LinePoint point{};
    DrawRecord record{};
};

TEST_F(DrawTextTest, RunIsDrawnOnItsBaselineAtItsMeasuredAdvances) {
    walk.styleBase[0].foreColor = {0xFF00, 0, 0, 0};
    Draw(Bytes("AB"));
    // Two characters go out with the advances the layout measured (5 and 6), in the run's cell, which is the
    // point's rectangle with its top at the pen's height less the line's ascent (20 - 4).
    const auto texts = DrawCallsNamed("ExtTextOutA");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].values, (std::vector<int32_t>{20, 116 - 14, 0, 20, 100, 80, 120, 5, 6}));
    EXPECT_EQ(texts[0].text, "AB");
    EXPECT_EQ(texts[0].textColor, 0x0000FFu);
    EXPECT_EQ(texts[0].backMode, TRANSPARENT);
    EXPECT_EQ(record.end, (Point{116, 20 + 5 + 6}));
    EXPECT_TRUE(DrawCallsNamed("TextOutA").empty());

    // A single character is drawn as it stands.
    headless::ClearDrawCalls();
    Draw(Bytes("C"));
    const auto single = DrawCallsNamed("TextOutA");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].values, (std::vector<int32_t>{20, 116 - 14}));
    EXPECT_EQ(record.end, (Point{116, 20 + 7}));
}

TEST_F(DrawTextTest, OwnBackgroundIsOpaqueAndPutBack) {
    walk.styleBase[0].backColor = {0, 0, 0xFFFF, 0};
    Draw(Bytes("A"), DrawMode::directLinesOnly);
    const auto texts = DrawCallsNamed("TextOutA");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].backMode, OPAQUE);
    EXPECT_EQ(texts[0].backColor, 0xFF0000u);
    EXPECT_EQ(GetBkColor(dc), 0xFFFFFFu) << "the page colour comes back";
}

TEST_F(DrawTextTest, RunsThatAreNotDrawnHere) {
    walk.styleBase[0].flags = StyleFlags::invisible;
    Draw(Bytes("AB"));
    walk.styleBase[0].flags = StyleFlags::none;
    AttributeWord(walk.styleBase[0], StyleAttribute::horizontalRule) = 40;
    Draw(Bytes("AB"));
    EXPECT_TRUE(headless::DrawCalls().empty());
}

TEST_F(DrawTextTest, HyphenIsDrawnOnceAfterTheLastPiece) {
    point.flags = LinePointFlags::hyphenated;
    AttributeWord(walk.styleBase[0], StyleAttribute::smallCaps) = smallCapsDefault;
    walk.styleBase[1].ascent = 9;
    walk.styleBase[0].ascent = 13;
    Draw(Bytes("aBc"));
    const auto texts = DrawCallsNamed("TextOutA");
    ASSERT_EQ(texts.size(), 4u);
    // "A" in the 12-pixel companion (4 wide) lowered by 13 - 9, "B" (6), "C" in the companion (3 + 3), then '-'.
    EXPECT_EQ(texts[0].text, "A");
    EXPECT_EQ(texts[0].values, (std::vector<int32_t>{20, 102 + 4}));
    EXPECT_EQ(texts[1].text, "B");
    EXPECT_EQ(texts[1].values, (std::vector<int32_t>{24, 102}));
    EXPECT_EQ(texts[2].text, "C");
    EXPECT_EQ(texts[3].text, "-");
    EXPECT_EQ(texts[3].values[0], 24 + 6 + 6);
}

TEST_F(DrawTextTest, DoubleUnderlineAndOverline) {
    walk.styleBase[0].flags = StyleFlags::engineUnderline;
    AttributeWord(walk.styleBase[0], StyleAttribute::doubleUnderline) = 1;
    AttributeWord(walk.styleBase[0], StyleAttribute::overline) = 1;
    Draw(Bytes("AB"));
    const auto lines = DrawCallsNamed("LineTo");
    const auto moves = DrawCallsNamed("MoveToEx");
    ASSERT_EQ(lines.size(), 3u);
    // The line's ascent is its height (20) less the baseline's height above the bottom (4).
    EXPECT_EQ(moves[0].values[1], 116 - 15) << "the overline first";
    EXPECT_EQ(moves[1].values[1], 116);
    EXPECT_EQ(moves[2].values[1], 118) << "two pen widths below the first";
    EXPECT_EQ(lines[1].values[0], 20 + 11);
}

TEST_F(DrawTextTest, CoordinatesArePinnedForTheWindowSystem) {
    // A run at the right end of the device range: its cell (60 wide) and its underline (11 wide) reach past
    // 16380, where the window system's coordinates end.
    walk.styleBase[0].flags = StyleFlags::engineUnderline;
    AttributeWord(walk.styleBase[0], StyleAttribute::underline) = 1;
    record.pen = {116, 16370};
    Draw(Bytes("AB"));
    const auto texts = DrawCallsNamed("ExtTextOutA");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].values[0], 16370);
    EXPECT_EQ(texts[0].values[5], 16380) << "the cell's right edge";
    const auto lines = DrawCallsNamed("LineTo");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].values[0], 16380);
    EXPECT_EQ(DrawCallsNamed("MoveToEx")[0].values[0], 16370);
}

TEST_F(DrawTextTest, FindNextWordAlwaysMovesOn) {
    UseJapaneseFont();
    // 'Z' is a word character that ends a word (a double-byte character follows): a word of its own. The
    // double-byte character has no word class of its own here and is passed over.
    const std::vector<uint8_t> text{'a', 'Z', 0x88, 0x9F, ' ', 'b'};
    std::vector<std::pair<int32_t, int32_t>> words;
    for (int32_t from = 0; from < 6;) {
        int32_t start = -1;
        int32_t end = -1;
        CharClass classes{};
        const int32_t next = FindNextWord(document.get(), &walk, text.data(), -1, from, 6, &start, &end, &classes);
        ASSERT_GT(next, from);
        if (end > start) words.emplace_back(start, end);
        from = next;
    }
    EXPECT_EQ(words, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 2}, {5, 6}}));
}

}  // namespace
}  // namespace kx::testing
