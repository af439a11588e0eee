// Measuring runs with the stand-in's fixed metrics (headless/text.h): in a 16-pixel font a byte c advances
// 4 + (c & 3), so ' ' is 4, 'A' 5, 'B' 6, 'C' 7, 'a' 5, 'b' 6, 'c' 7, 'd' 4, 'e' 5, '-' 5 and the soft hyphen
// (31) 7; a 12-pixel font gives 3 + (c & 3); a bold font adds 1 to every byte and has an overhang of 1.
#include "memory/geometry.h"
#include "tests/platform/text_fixture.h"

namespace kx::testing {
namespace {

class MeasureTest : public TextFixture, public ::testing::WithParamInterface<MeasureMode> {
protected:
    void StartEngine() override {
        TextFixture::StartEngine();
        globals->measureMode = GetParam();
    }
};

TEST_P(MeasureTest, PositionsAndWidthsFollowTheFontFromTheStartX) {
    EXPECT_EQ(Measure(Bytes("AB C"), 10), (std::vector<int32_t>{10, 15, 21, 25, 32}));
    EXPECT_EQ(Measure(Bytes("AB C"), 0, measureWidths), (std::vector<int32_t>{5, 6, 4, 7}));
    EXPECT_EQ(Measure({}, 7), std::vector<int32_t>{7}) << "no characters leave position 0 alone";
}

TEST_P(MeasureTest, SharesAreCarriedFromByteToByte) {
    // 3 pixels over 4 blanks: 0.75 each, so the second, third and fourth blanks grow by one pixel.
    const std::vector<uint8_t> text = Bytes("a b c d e");
    TestSelectFont(document.get(), walk.style, walk.font, &walk.effectiveStyle, 0, 0);
    std::vector<int32_t> positions(text.size() + 1);
    kxMeasureChars(document.get(), 1, text.data(), 9, FixedRatio(3, 4), 0, 4, positions.data(), &walk);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 5, 9, 15, 20, 27, 32, 36, 41, 46}));
    std::vector<int32_t> widths(text.size());
    kxMeasureChars(document.get(), measureWidths, text.data(), 9, FixedRatio(3, 4), 0, 4, widths.data(), &walk);
    EXPECT_EQ(widths, (std::vector<int32_t>{5, 4, 6, 5, 7, 5, 4, 5, 5}));
}

TEST_P(MeasureTest, DoubleByteCharacterGoesToItsTrailByte) {
    UseJapaneseFont();
    const std::vector<uint8_t> text{'A', 0x88, 0x9F, 'B'};
    EXPECT_EQ(Measure(text, 0, measureWidths), (std::vector<int32_t>{5, 0, 16, 6}));
}

TEST_P(MeasureTest, SmallCapitalsMeasureLowerCaseWithTheCompanion) {
    AttributeWord(walk.styleBase[0], StyleAttribute::smallCaps) = smallCapsDefault;
    // 'a' is drawn as 'A' in the 12-pixel companion (3 + 1), 'B' in the run's own 16 pixels.
    EXPECT_EQ(Measure(Bytes("aB")), (std::vector<int32_t>{0, 4, 10}));
    EXPECT_EQ(walk.style, &walk.styleBase[0]) << "the walk's style is put back";
    // A companion index outside the style table (as a file may give) measures with the run's own style.
    walk.styleBase[0].smallCapsStyle = 99;
    EXPECT_EQ(Measure(Bytes("aB")), (std::vector<int32_t>{0, 5, 11}));
    walk.styleBase[0].smallCapsStyle = -2;
    EXPECT_EQ(Measure(Bytes("aB")), (std::vector<int32_t>{0, 5, 11}));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MeasureTest, ::testing::Values(MeasureMode::sixteenBitHost, MeasureMode::standard));

TEST_F(TextFixture, InvisibleRunHasNoWidthAndNoTypes) {
    walk.style->flags = StyleFlags::zeroWidth;
    std::vector<uint16_t> types(3, 0xFFFF);
    EXPECT_EQ(Measure(Bytes("A C"), 8, 1, types.data()), (std::vector<int32_t>{8, 8, 8, 8}));
    EXPECT_EQ(types, (std::vector<uint16_t>{0, 0, 0}));
}

TEST_F(TextFixture, TablePathGivesLineAndParagraphEndsNoWidthAndTakesOffTheOverhang) {
    globals->measureMode = MeasureMode::sixteenBitHost;
    EXPECT_EQ(Measure({'A', 13, 10, 'B'}), (std::vector<int32_t>{0, 5, 5, 5, 11}));
    // Bold: 6 and 7 wide with an overhang of 1, so the positions advance by 5 and 6.
    AttributeWord(walk.styleBase[0], StyleAttribute::bold) = 1;
    walk.styleBase[0].fontCacheIndex = -1;
    EXPECT_EQ(Measure(Bytes("AB")), (std::vector<int32_t>{0, 5, 11}));
}

TEST_F(TextFixture, TablePathMeasuresACacheEntryOnce) {
    globals->measureMode = MeasureMode::sixteenBitHost;
    Measure(Bytes("AB"));
    auto* entry = static_cast<FontCacheEntry*>(UseMemory(globals->fontCache));
    EXPECT_TRUE(Has(entry->flags, FontCacheFlags::widthsMeasured));
    EXPECT_EQ(entry->widths[uint8_t{'A'}], 5);
    EXPECT_EQ(entry->widths[13], 0);
    UnuseMemory(globals->fontCache);
}

TEST_F(TextFixture, TypesNameBlanksAndControlCharacters) {
    std::vector<uint16_t> types(7);
    Measure({' ', 'A', 13, 10, 9, 12, 1}, 0, 1, types.data());
    EXPECT_EQ(types, (std::vector<uint16_t>{0x0001, 0, 0x0140, 0x0240, 0x0440, 0x8040, 0x0040}));
}

TEST_F(TextFixture, SoftHyphenShiftsTheFollowingPositionsButNotTheEnd) {
    // 'a' 5, the soft hyphen 7 and 'b' 6; the hyphen drawn for it is 5, so 'b' moves back by 2.
    std::vector<uint16_t> types(3);
    EXPECT_EQ(Measure({'a', 31, 'b'}, 0, 1, types.data()), (std::vector<int32_t>{0, 5, 10, 18}));
    EXPECT_EQ(types[1], 0x0048);
    EXPECT_EQ(Measure({'a', 31, 'b'}), (std::vector<int32_t>{0, 5, 12, 18})) << "no types, no shift";
}

TEST_F(TextFixture, RightToLeftFontSwapsTheEnds) {
    walk.font->charsetFlags = FontCharsetFlags::rightToLeft;
    std::vector<int32_t> positions{3, 0, 0};
    const std::vector<uint8_t> text = Bytes("AB");
    kxDefaultStyleMeasureProc(document.get(), &walk, text.data(), 2, 0, RunPlace::only, positions.data(), nullptr, 1, 0,
                              0, completeSwap);
    EXPECT_EQ(positions, (std::vector<int32_t>{14, 8, 3}));
    positions = {3, 0, 0};
    kxDefaultStyleMeasureProc(document.get(), &walk, text.data(), 2, 0, RunPlace::only, positions.data(), nullptr, 1, 0,
                              0, 0);
    EXPECT_EQ(positions, (std::vector<int32_t>{14, 8, 14}));
}

TEST_F(TextFixture, WidthHelpersReadTheSelectedFont) {
    TestSelectFont(document.get(), walk.style, walk.font, nullptr, 0, 0);
    const std::vector<uint8_t> text = Bytes("A B C");
    EXPECT_EQ(kxTextWidth(dc, text.data(), 5), 5 + 4 + 6 + 4 + 7);
    EXPECT_EQ(kxCountBreakChars(dc, text.data(), 5, 0), 2);
    EXPECT_EQ(kxCountBreakChars(dc, text.data(), 5, 'C'), 1);
    int16_t scaled = 7;
    int32_t unused = 7;
    EXPECT_EQ(kxScaledWidthError(document.get(), &walk, text.data(), 5, &scaled, &unused), 0);
    EXPECT_EQ(scaled, 0);
}

}  // namespace
}  // namespace kx::testing
