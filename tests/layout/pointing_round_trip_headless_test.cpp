// The rectangle of every character and the hit test agree: a point just inside a character's leading edge,
// in window coordinates, hits that character's offset, also when the view is scrolled and scaled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kxtext/lines.h"
#include "kxtext/style.h"
#include "layout/pointing.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class PointingRoundTripTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        const Rectangle page{0, 0, 400, 300};
        kxSetAreaBounds(document, &page, &page);
        // Plain text with a tab, a larger style, a right-to-left run, a double-byte character, plain again.
        Insert(
            "Ab\tCd"
            "EFG"
            "\xE0\xE1\xE2"
            "\x82\xA0"
            "gh",
            0);
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(24);
        mask.pointSize = -1;
        const OffsetPair large{5, 8};
        kxSetStyleInfo(document, &large, &style, &mask, DrawMode::none);
        SetCharSet({8, 11}, 177, FontCharsetFlags::rightToLeft);
        SetCharSet({11, 13}, 128, FontCharsetFlags::doubleByteText);
    }
    void SetCharSet(OffsetPair range, int32_t charSet, FontCharsetFlags flags) {
        FontInfo font{};
        FontInfo mask{};
        // A font needs a name to be stored.
        const char name[] = "\x05Serif";
        std::copy(name, name + sizeof name, font.name);
        mask.name[0] = 1;
        font.charSet = charSet;
        font.charsetFlags = static_cast<FontCharsetFlags>(charSet) | flags;
        mask.charSet = -1;
        mask.charsetFlags = static_cast<FontCharsetFlags>(0xFFFF);
        kxSetFontInfo(document, &range, &font, &mask, DrawMode::none);
    }

    static bool RightToLeft(int32_t offset) { return offset >= 8 && offset < 11; }

    // Every character start (of the given direction) hits back to itself.
    void ExpectEveryCharacterHitsBack(const char* where, bool rightToLeft = false) {
        const int32_t length = kxTextSize(document);
        for (int32_t offset = 0; offset < length; ++offset) {
            if (offset == 12 || RightToLeft(offset) != rightToLeft) continue;  // 12: the double-byte's second byte
            Rectangle rect{};
            kxCharacterRect(document, offset, 1, 1, &rect);
            ASSERT_GT(rect.right, rect.left) << where << " " << offset;
            // The rectangle starts where the caret of the offset stands, at the character's leading edge: its
            // left in text read left to right, its right in text read right to left.
            const Point inside{(rect.top + rect.bottom) / 2, rightToLeft ? rect.left - 1 : rect.left + 1};
            EXPECT_EQ(kxPtToChar(document, &inside, nullptr), offset)
                << where << " " << offset << " rect " << rect.top << "," << rect.left << "," << rect.bottom << ","
                << rect.right;
        }
    }
};

TEST_F(PointingRoundTripTest, EveryCharacterHitsBackPlainScrolledAndScaled) {
    ExpectEveryCharacterHitsBack("plain");
    // A two-byte character spans both bytes: it ends where the next character begins.
    Rectangle lead{};
    Rectangle next{};
    kxCharacterRect(document, 11, 1, 1, &lead);
    kxCharacterRect(document, 13, 1, 1, &next);
    EXPECT_EQ(lead.right, next.left);
    // The end of the text has no width.
    Rectangle end{};
    kxCharacterRect(document, kxTextSize(document), 1, 1, &end);
    EXPECT_EQ(end.Width(), 0);

    Record()->drawOrigin = {25, 7};
    Release();
    ExpectEveryCharacterHitsBack("scrolled");
    const ScaleRecord scale{{0, 0}, JoinHalves(2, 1)};
    kxSetScaling(document, &scale, DrawMode::none);
    ExpectEveryCharacterHitsBack("scrolled and scaled");
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

TEST_F(PointingRoundTripTest, RightToLeftCharactersHitBackPlainScrolledAndScaled) {
    ExpectEveryCharacterHitsBack("plain", true);
    Record()->drawOrigin = {25, 7};
    Release();
    const ScaleRecord scale{{0, 0}, JoinHalves(2, 1)};
    kxSetScaling(document, &scale, DrawMode::none);
    ExpectEveryCharacterHitsBack("scrolled and scaled", true);
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

class PointInfoTest : public DocumentFixture {};

TEST_F(PointInfoTest, PointsOutsideThePageGoToTheTextEdgesAndRunsAreReported) {
    const Rectangle page{20, 0, 100, 300};
    const Rectangle visible{0, 0, 300, 300};
    kxSetAreaBounds(document, &page, &visible);
    Insert("abc", 0);
    StyleInfo bigger{};
    StyleInfo mask{};
    bigger.pointSize = ToFixed(24);
    mask.pointSize = -1;
    const OffsetPair tail{1, 3};
    kxSetStyleInfo(document, &tail, &bigger, &mask, DrawMode::none);
    Rectangle laidOut{};
    kxCharacterRect(document, 0, 0, 0, &laidOut);

    const Point above{5, 10};
    const Point below{200, 10};
    EXPECT_EQ(kxPtToCharInfo(document, &above, PointHitFlags{}, nullptr, nullptr), 0);
    EXPECT_EQ(kxPtToCharInfo(document, &below, PointHitFlags{}, nullptr, nullptr), 3);
    // 'a' is 5 units wide: a point 7 units in lies nearer its end, in the run of the larger style.
    const Point inside{laidOut.bottom - 2, 7};
    StyleInfo style{};
    OffsetPair run{};
    EXPECT_EQ(kxPtToCharInfo(document, &inside, PointHitFlags{}, &style, &run), 1);
    EXPECT_EQ(run, tail);
    EXPECT_EQ(style.pointSize, ToFixed(24));
}

}  // namespace
}  // namespace kx::testing
