/*
 * Checks rectangle, point, scaling and fixed-point arithmetic, mostly by running tables of inputs
 * and expected results through each function. Rectangles are written top, left, bottom, right and
 * points v before h, so the vertical value comes first. Fixed numbers carry 16 fraction bits, so
 * 0x00010000 is one. The tables pin down the edges, such as touching sides, rounding, saturation
 * and zero divisors, and two seeded random sweeps compare division and ratio with independent
 * arithmetic. The tests share only constants and can run in any order.
 */
#include "memory/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

namespace kx {

// For failure messages; internal to this file so that other tests may print these records their own way.
static std::ostream& operator<<(std::ostream& stream, const Rectangle& r) {
    return stream << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}
static std::ostream& operator<<(std::ostream& stream, const Point& p) {
    return stream << "{v " << p.v << ", h " << p.h << "}";
}

namespace {

constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();

// Marks an output that was not touched, as no expected result in the tables equals it. With top
// equal to bottom and left equal to right it also serves below as a rectangle that is a mere
// point.
constexpr Rectangle unwritten = {-99, -99, -99, -99};

TEST(Geometry, SectRectangleOverlapsStrictlyAndCopiesAroundNull) {
    struct Case {
        Rectangle a, b;
        std::optional<Rectangle> out;  // nullopt: no overlap
    };
    // The result takes the greater top and left and the lesser bottom and right. In the last row
    // these are -15, -20, -10 and -12.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, Rectangle{5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, Rectangle{2, 3, 4, 5}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, std::nullopt},  // shares the bottom edge only
        {{0, 0, 10, 10}, {0, 10, 10, 20}, std::nullopt},  // shares the right edge only
        {{0, 0, 10, 10}, {10, 10, 20, 20}, std::nullopt},
        {{-20, -20, -10, -10}, {-15, -30, 0, -12}, Rectangle{-15, -20, -10, -12}},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            Rectangle out = unwritten;
            const bool meets = swapped ? SectRectangle(&c.b, &c.a, &out) : SectRectangle(&c.a, &c.b, &out);
            EXPECT_EQ(meets, c.out.has_value()) << c.a << " " << c.b;
            // Without an overlap the output must still hold the marker, so callers keep whatever
            // they had there.
            EXPECT_EQ(out, c.out.value_or(unwritten)) << c.a << " " << c.b;
            EXPECT_EQ(SectRectangle(&c.a, &c.b, nullptr), c.out.has_value());
        }
    }

    // The output may be an input.
    Rectangle a = {0, 0, 10, 10};
    const Rectangle b = {5, 5, 15, 15};
    EXPECT_TRUE(SectRectangle(&a, &b, &a));
    EXPECT_EQ(a, (Rectangle{5, 5, 10, 10}));

    Rectangle out = unwritten;
    // A null rectangle sets no limit, so the result is the other one.
    EXPECT_TRUE(SectRectangle(nullptr, &b, &out));
    EXPECT_EQ(out, b);
    out = unwritten;
    EXPECT_TRUE(SectRectangle(&b, nullptr, &out));
    EXPECT_EQ(out, b);
    // With both null there is nothing to copy: the answer is true and out keeps the b left by the
    // call before.
    EXPECT_TRUE(SectRectangle(nullptr, nullptr, &out));
    EXPECT_EQ(out, b);
}

TEST(Geometry, SectRectangleTouchingCountsSideBySideOnly) {
    struct Case {
        Rectangle a, b;
        std::optional<Rectangle> out;
    };
    // Vertically the rule is strict, horizontally equality is enough. For the second row left is
    // 10 and right is 10, giving a result of no width that still counts; with a left of 11 against
    // a right of 10 there is none.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, std::nullopt},  // stacked: the vertical overlap must be strict
        {{0, 0, 10, 10}, {0, 10, 10, 20}, Rectangle{0, 10, 10, 10}},
        {{0, 10, 10, 20}, {0, 0, 10, 10}, Rectangle{0, 10, 10, 10}},  // b on the left: they meet at a's left
        {{0, 0, 10, 10}, {5, 10, 15, 20}, Rectangle{5, 10, 10, 10}},
        {{0, 0, 10, 10}, {5, 5, 15, 15}, Rectangle{5, 5, 10, 10}},
        {{0, 0, 10, 10}, {0, 11, 10, 20}, std::nullopt},
        {{0, 5, 10, 5}, {2, 5, 8, 9}, Rectangle{2, 5, 8, 5}},  // a of no width on b's left edge
    };
    for (const Case& c : cases) {
        Rectangle out = unwritten;
        EXPECT_EQ(SectRectangleTouching(&c.a, &c.b, &out), c.out.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(out, c.out.value_or(unwritten)) << c.a << " " << c.b;
        EXPECT_EQ(SectRectangleTouching(&c.a, &c.b, nullptr), c.out.has_value());
    }
}

TEST(Geometry, UnionPassesOverPointsAndUnionExtentKeepsFlatRectangles) {
    struct Case {
        Rectangle a, b, rectangleUnion, extentUnion;
    };
    // The two functions part over a flat b. In the second row b has no height, so UnionRectangle
    // keeps {5, 5, 8, 8} while UnionExtent grows to {0, 0, 8, 10}. A b that is a single point, as
    // in the third row, is passed over by both.
    const Case cases[] = {
        {{5, 5, 5, 5}, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {{5, 5, 8, 8}, {0, 0, 0, 10}, {5, 5, 8, 8}, {0, 0, 8, 10}},
        {{5, 5, 8, 8}, {3, 3, 3, 3}, {5, 5, 8, 8}, {5, 5, 8, 8}},
        {{0, 0, 10, 10}, {20, -5, 30, 5}, {0, -5, 30, 10}, {0, -5, 30, 10}},
        {{0, 0, 0, 10}, {5, 5, 8, 8}, {0, 0, 8, 10}, {0, 0, 8, 10}},  // a flat first rectangle still counts
    };
    for (const Case& c : cases) {
        Rectangle out = unwritten;
        UnionRectangle(&c.a, &c.b, &out);
        EXPECT_EQ(out, c.rectangleUnion) << c.a << " " << c.b;
        UnionExtent(&c.a, &c.b, &out);
        EXPECT_EQ(out, c.extentUnion) << c.a << " " << c.b;
    }

    // b is read before the output is written.
    Rectangle a = {0, 0, 10, 10};
    Rectangle b = {20, 20, 30, 30};
    UnionRectangle(&a, &b, &b);
    EXPECT_EQ(b, (Rectangle{0, 0, 30, 30}));
}

TEST(Geometry, RectanglePredicatesAndPoints) {
    const Rectangle square = {0, 0, 10, 10};
    EXPECT_FALSE(EmptyRectangle(&square));
    EXPECT_TRUE(EmptyRectangle(&unwritten));
    // No height but a width of 10: that is enough to be empty, but a point needs both dimensions
    // to vanish.
    const Rectangle flat = {3, 0, 3, 10};
    EXPECT_TRUE(EmptyRectangle(&flat));
    EXPECT_FALSE(IsPointRectangle(&flat));
    EXPECT_TRUE(IsPointRectangle(&unwritten));

    // The inner rectangle shares three edges with the square, so containment must allow common
    // edges.
    const Rectangle inner = {0, 2, 10, 10};
    EXPECT_TRUE(RectangleContains(&square, &inner));
    EXPECT_TRUE(RectangleEncloses(&square, &square));
    EXPECT_FALSE(RectangleContains(&inner, &square));

    struct PointCase {
        Point point;
        bool inside;
    };
    // Top and left belong to the rectangle, bottom and right do not: 9 is inside and 10 is
    // outside.
    for (const PointCase& c : {PointCase{{0, 0}, true}, PointCase{{9, 9}, true}, PointCase{{10, 10}, false},
                               PointCase{{9, 10}, false}, PointCase{{-1, 5}, false}}) {
        EXPECT_EQ(PointInRectangle(&c.point, &square), c.inside) << c.point;
    }

    // Scaled by 2 about {v 0, h 0} the square reaches 20; a slop of 2 takes two off every side.
    const ScaleRecord twice = {{0, 0}, JoinHalves(2, 1)};
    const Point slop = {2, 2};
    // A negative slop widens instead: 0 to 10 becomes -3 to 13, which lets in both 12 and -2.
    const Point widen = {-3, -3};
    const Point at15 = {15, 15}, at19 = {19, 19}, at12 = {12, 12}, atMinus2 = {-2, -2};
    EXPECT_FALSE(PointInScaledRectangle(&at15, &square, nullptr, nullptr));
    EXPECT_TRUE(PointInScaledRectangle(&at15, &square, nullptr, &twice));
    // The scaled edge at 20 is drawn in by the slop to 18, so 19 falls outside.
    EXPECT_FALSE(PointInScaledRectangle(&at19, &square, &slop, &twice));
    EXPECT_TRUE(PointInScaledRectangle(&at12, &square, &widen, nullptr));
    EXPECT_TRUE(PointInScaledRectangle(&atMinus2, &square, &widen, nullptr));

    Point distance;
    const Point p = {3, 12};
    // Vertically the point is inside and 3 from the nearer edge, the top; horizontally it lies 2
    // past the right edge at 10. Both come out positive, so the result does not tell inside from
    // outside.
    PointEdgeDistance(&p, &square, &distance);
    EXPECT_EQ(distance, (Point{3, 2}));

    Rectangle moved = square;
    // The horizontal amount comes first, although the rectangle lists its vertical value first: 5
    // goes to left and right, -2 to top and bottom.
    OffsetRectangle(&moved, 5, -2);
    EXPECT_EQ(moved, (Rectangle{-2, 5, 8, 15}));
    // Positive amounts shrink and negative ones grow: left and right go from 5 and 15 to 6 and 14,
    // top and bottom from -2 and 8 to -5 and 11.
    InsetRectangle(&moved, 1, -3);
    EXPECT_EQ(moved, (Rectangle{-5, 6, 11, 14}));
}

TEST(Geometry, SmallValueHelpers) {
    // The limits are 16380 either way, well inside the range of a 16-bit integer, and the limit
    // itself passes unchanged.
    EXPECT_EQ(PinToShort(32000), 16380);
    EXPECT_EQ(PinToShort(-32000), -16380);
    EXPECT_EQ(PinToShort(16380), 16380);
    EXPECT_EQ(PinToShort(-123), -123);
    EXPECT_EQ(PinToShort(int32Max), 16380);

    int32_t low = 7, high = 3;
    OrderLongs(&low, &high);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 7);
    OrderLongs(&low, &high);
    EXPECT_EQ(low, 3);

    const uint16_t a[] = {1, 2, 3, 4};
    const uint16_t b[] = {1, 9, 3, 8};
    // A zero mask word leaves its pair out of the comparison. The words a and b disagree on are
    // the second and the fourth, and just those are masked out here.
    const uint16_t maskMiddleOut[] = {0xFFFF, 0, 1, 0};
    const uint16_t maskAll[] = {1, 1, 1, 1};
    EXPECT_TRUE(EqualMaskedWords(a, b, maskMiddleOut, sizeof a));
    EXPECT_FALSE(EqualMaskedWords(a, b, maskAll, sizeof a));
    EXPECT_TRUE(EqualMaskedWords(a, b, maskAll, 3));  // one whole word is compared
    // Unaligned areas are fine.
    alignas(2) const unsigned char bytes[] = {0, 1, 0, 2, 0};
    // From the odd address the bytes 1 and 0 read as the word 1 on a little-endian machine, which
    // equals a[0].
    EXPECT_TRUE(EqualMaskedWords(bytes + 1, a, maskMiddleOut, 2));

    const uint16_t zeros[] = {0, 0, 0, 5};
    // The length is in bytes: 6 covers the three zeros, 8 reaches the 5.
    EXPECT_TRUE(IsZeroWords(zeros, 6));
    EXPECT_FALSE(IsZeroWords(zeros, 8));
    EXPECT_TRUE(IsZeroWords(zeros, 0));
}

TEST(Geometry, ScaleLongMultipliesOrDividesAboutTheOrigin) {
    struct Case {
        int32_t factor, origin, value, scaled;
    };
    // The factor holds a numerator and a denominator; a negative factor divides by the same ratio
    // and 0 leaves the value alone. Doubling 15 about 10 gives 10 + 5 * 2 = 20, and dividing gives
    // 10 + 2 = 12. For -15 the origin becomes -10, so the result is -10 - 5 * 2 = -20.
    const Case cases[] = {
        {0, 10, 15, 15},
        {JoinHalves(2, 1), 10, 15, 20},
        {-JoinHalves(2, 1), 10, 15, 12},  // 5 / 2 truncated
        {JoinHalves(1, 3), 0, 100, 33},
        {JoinHalves(3, 2), 0, 7, 11},    // 10.5 rounded by the low product
        {-JoinHalves(3, 2), 0, -7, -4},  // -4.67 truncated toward zero
        // A negative value is scaled about minus the origin.
        {JoinHalves(2, 1), 10, -15, -20},
        {JoinHalves(2, 1), 10, -5, 0},
        {JoinHalves(1, 1), 1000, 123, 123},
    };
    for (const Case& c : cases) {
        int32_t value = c.value;
        ScaleLong(c.factor, c.origin, &value);
        EXPECT_EQ(value, c.scaled) << std::hex << c.factor << std::dec << " origin " << c.origin << " " << c.value;
    }

    int16_t little = 300;
    ScaleShort(JoinHalves(3, 1), 0, &little);
    EXPECT_EQ(little, 900);
}

TEST(Geometry, ScalingPointsAndRectanglesWithOffsets) {
    const ScaleRecord twiceAbout = {{100, 10}, JoinHalves(2, 1)};
    Point p = {150, 15};
    // Each coordinate uses its own part of the origin: v is 100 + 50 * 2 and h is 10 + 5 * 2.
    ScalePoint(&twiceAbout, nullptr, &p);
    EXPECT_EQ(p, (Point{200, 20}));

    // Relative to the offset, and the offset scaled about 0 added back.
    const Point offset = {5, 5};
    p = {150, 15};
    ScalePoint(&twiceAbout, &offset, &p);
    // The terms are origin, doubled distance and doubled offset: v is 150 - 5 - 100 = 45 away from
    // the origin. The sum is again {200, 20}, since the offset taken off before scaling comes back
    // scaled.
    EXPECT_EQ(p, (Point{100 + 45 * 2 + 10, 10 + 0 * 2 + 10}));

    const ScaleRecord twice = {{0, 0}, JoinHalves(2, 1)};
    // A factor of 0 means no scaling, and its origin of 7 must then have no effect.
    const ScaleRecord none = {{7, 7}, 0};
    const Rectangle source = {10, 10, 20, 20};
    Rectangle out;
    kxScaleRectToRect(&twice, &source, &out, &offset);
    // The offset is scaled along with the rectangle: 10 * 2 + 5 * 2 = 30. Without a scale it is
    // added as it is, giving 15.
    EXPECT_EQ(out, (Rectangle{30, 30, 50, 50}));
    kxScaleRectToRect(&twice, &source, &out, nullptr);
    EXPECT_EQ(out, (Rectangle{20, 20, 40, 40}));
    kxScaleRectToRect(nullptr, &source, &out, &offset);
    EXPECT_EQ(out, (Rectangle{15, 15, 25, 25}));
    kxScaleRectToRect(&none, &source, &out, &offset);
    EXPECT_EQ(out, (Rectangle{15, 15, 25, 25}));

    Rectangle r = source;
    OffsetScaleRectangle(&twice, &offset, &r, false);
    EXPECT_EQ(r, (Rectangle{30, 30, 50, 50}));
    r = source;
    // The flag keeps the offset out of the scaling: 10 * 2 + 5 = 25, against 30 with false.
    OffsetScaleRectangle(&twice, &offset, &r, true);
    EXPECT_EQ(r, (Rectangle{25, 25, 45, 45}));
    r = source;
    OffsetScaleRectangle(nullptr, nullptr, &r, true);
    EXPECT_EQ(r, source);

    r = source;
    // With a factor of 0 this function skips the offset too, unlike kxScaleRectToRect above, which
    // still adds it.
    ScaleRectangle(&none, &offset, &r);
    EXPECT_EQ(r, source);
    const ScaleRecord half = {{0, 0}, -JoinHalves(2, 1)};
    r = {-11, 11, 21, 31};
    ScaleRectangle(&half, nullptr, &r);
    // Halving truncates toward zero, so -11 becomes -5 and not -6.
    EXPECT_EQ(r, (Rectangle{-5, 5, 10, 15}));
}

TEST(Geometry, FixedMulRoundsOnlyTheLowProduct) {
    struct Case {
        Fixed a, b, product;
    };
    // A product of 0x8000 in the fraction bits is exactly half a step and goes up to 1, while
    // 0x7FFF falls short and gives 0.
    const Case cases[] = {
        {0x00018000, 0x00020000, 0x00030000},  // 1.5 × 2
        {-0x00018000, 0x00020000, -0x00030000},
        {-0x00018000, -0x00020000, 0x00030000},
        {0, 0x12345678, 0},
        {0x8000, 1, 1},  // half of the smallest step rounds up
        {0x7FFF, 1, 0},
        {-0x8000, 1, -1},  // the rounding is on the magnitude
        {0x00010000, 5, 5},
        // The high product wraps in 32 bits: 200 × 400 = 80000, kept modulo 65536.
        {200 << 16, 400 << 16, 0x38800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMul(c.a, c.b), c.product) << std::hex << c.a << " × " << c.b;
        // Swapping the operands must not change the result, though the function may treat them
        // differently inside.
        EXPECT_EQ(FixedMul(c.b, c.a), c.product) << std::hex << c.b << " × " << c.a;
    }
}

TEST(Geometry, FixedDivideAndRatio) {
    struct Case {
        Fixed a, b, quotient;
    };
    // The quotient is a * 65536 / b cut toward zero: 5 over 0x20000 is 2.5 and gives 2. A zero
    // divisor answers 0, and quotients that do not fit stop at the nearest end of the 32-bit
    // range.
    const Case divisions[] = {
        {1, 2, 0x8000},
        {-1, 2, -0x8000},
        {5, 0x20000, 2},
        {7, 0, 0},
        {0, -5, 0},
        {40000, -100000, -26214},  // a dividend past 32767 must not wrap when shifted
        {0x7FFFFFFF, 1, int32Max},
        {-0x7FFFFFFF, 1, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : divisions) EXPECT_EQ(FixedDivide(c.a, c.b), c.quotient) << c.a << " / " << c.b;

    // Here a zero divisor counts as 1, so 3 : 0 is 0x30000, where FixedDivide would answer 0. The
    // ratio -32768 : -1 is one more than the largest value and is held at int32Max.
    const Case ratios[] = {
        {3, 0, 0x30000},        {1, 3, 21845},
        {-1, 3, -21845},        {40000, 80000, 0x8000},  // character counts past 32767
        {-32768, -1, int32Max}, {100000, 1, int32Max},
    };
    for (const Case& c : ratios) EXPECT_EQ(FixedRatio(c.a, c.b), c.quotient) << c.a << " : " << c.b;
}

TEST(Geometry, FixedDivideAgreesWithDoublesAndRatioWithSixteenBitArithmetic) {
    // The fixed seed gives the same sequence of engine values on each run, so a failing pair can
    // be met again.
    std::mt19937 random(2718);
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(), int32Max);
    std::uniform_int_distribution<int32_t> small(-70000, 70000);
    for (int round = 0; round < 200000; ++round) {
        // The steps of 2 and 3 run through all four pairings of full-range and small operands
        // every six rounds.
        const int32_t a = round % 2 == 0 ? any(random) : small(random);
        const int32_t b = round % 3 == 0 ? small(random) : any(random);
        if (b == 0) continue;
        // The product needs at most 48 bits, which a double holds exactly, and rounding the
        // quotient cannot carry it across a whole number. Truncation therefore gives a reliable
        // expected value.
        const double exact = std::trunc(a * 65536.0 / b);
        // Quotients out of range are saturated, which the table above checks, and they would not
        // fit the cast below.
        if (std::fabs(exact) > 2147483647.0) continue;
        ASSERT_EQ(FixedDivide(a, b), static_cast<int32_t>(exact)) << a << " / " << b;
    }
    // For 16-bit operands the wide ratio is what 32-bit arithmetic gave.
    std::uniform_int_distribution<int32_t> word(-32768, 32767);
    for (int round = 0; round < 200000; ++round) {
        const int32_t a = word(random);
        const int32_t b = word(random);
        // The shifted dividend is -2147483648, and dividing that by -1 overflows in 32 bits, so
        // the reference expression cannot be used for this pair.
        if (a == -32768 && b == -1) continue;
        // The shift is done unsigned because the dividend may be negative, and a zero divisor is
        // replaced by 1 as FixedRatio does.
        const int32_t narrow = static_cast<int32_t>(static_cast<uint32_t>(a) << 16) / (b == 0 ? 1 : b);
        ASSERT_EQ(FixedRatio(a, b), narrow) << a << " : " << b;
    }
}

TEST(Geometry, RoundFixedTakesHalvesUpward) {
    struct Case {
        Fixed value, rounded;
    };
    // The results are those of adding 0x8000 and dropping the fraction downward. So -1.5 becomes
    // -1, but one step below it becomes -2.
    const Case cases[] = {
        {0x00018000, 0x00020000},
        {0x00017FFF, 0x00010000},
        {-0x00018000, -0x00010000},
        {-0x00018001, -0x00020000},
        {0, 0},
        {0x7FFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(kxRoundFixed(c.value), c.rounded) << std::hex << c.value;
}

}  // namespace
}  // namespace kx
