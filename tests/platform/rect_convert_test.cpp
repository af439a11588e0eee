/*
 * Checks the conversion between the window system's rectangles and the engine's, which keep their
 * edges in different orders, and the scaling of a window rectangle about a point. Results are
 * flattened into arrays of four edges, each in its own type's order, so that a swapped edge shows
 * up as a plain mismatch.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "kxtext/geometry.h"
#include "platform/windows/rect_convert.h"

namespace kx {
namespace {

using Edges = std::array<int32_t, 4>;

// In the window system's order: left, top, right, bottom.
Edges EdgesOf(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}
// In the engine's order: top, left, bottom, right.
Edges EdgesOf(const Rectangle& rectangle) {
    return {rectangle.top, rectangle.left, rectangle.bottom, rectangle.right};
}

TEST(RectConvert, TakesEachEdgeToItsPlaceInTheOtherOrder) {
    const RECT rect{10, 20, 30, 40};
    Rectangle rectangle{};
    RectToRectangle(&rect, &rectangle);
    EXPECT_EQ(EdgesOf(rectangle), (Edges{20, 10, 40, 30}));

    RECT back{};
    RectangleToRect(&rectangle, nullptr, &back);
    EXPECT_EQ(EdgesOf(back), (Edges{10, 20, 30, 40}));
}

TEST(RectConvert, MovesByTheOffsetOnTheWayOut) {
    const Rectangle rectangle{20, 10, 40, 30};
    const Point offset{5, 7};
    RECT rect{};
    // Points hold v before h: left 10 + 7 = 17 and top 20 + 5 = 25.
    RectangleToRect(&rectangle, &offset, &rect);
    EXPECT_EQ(EdgesOf(rect), (Edges{17, 25, 37, 45}));

    const Point backwards{-25, -17};
    RectangleToRect(&rectangle, &backwards, &rect);
    EXPECT_EQ(EdgesOf(rect), (Edges{-7, -5, 13, 15}));
}

TEST(RectConvert, RoundTripKeepsEveryRectangle) {
    // Edges are carried over without arithmetic or sorting, so extreme values and a right edge
    // left of the left one survive. The smallest integer is written as a subtraction because
    // 2147483648 does not fit an int.
    for (const RECT& rect :
         {RECT{0, 0, 0, 0}, RECT{-5, -9, 3, 7}, RECT{1, 2, 3, 4}, RECT{-2147483647 - 1, 2147483647, 0, -1}}) {
        Rectangle rectangle{};
        RectToRectangle(&rect, &rectangle);
        RECT back{};
        RectangleToRect(&rectangle, nullptr, &back);
        EXPECT_EQ(EdgesOf(back), EdgesOf(rect));
    }
}

TEST(ScaleRect, ScalesBothCornersAboutTheOrigin) {
    // The origin is v 10, h 100. Distances from it double: left 100 + (110 - 100) x 2 = 120, top
    // 10 + (20 - 10) x 2 = 30.
    const ScaleRecord doubled{{10, 100}, JoinHalves(2, 1)};
    RECT rect{110, 20, 130, 40};
    ScaleRect(&doubled, &rect);
    EXPECT_EQ(EdgesOf(rect), (Edges{120, 30, 160, 70}));

    const ScaleRecord halved{{0, 0}, JoinHalves(1, 2)};
    // Continues from the doubled rectangle, now about zero: 120 becomes 60 and 70 becomes 35.
    ScaleRect(&halved, &rect);
    EXPECT_EQ(EdgesOf(rect), (Edges{60, 15, 80, 35}));
}

TEST(ScaleRect, FactorZeroLeavesTheRectangle) {
    // Both halves of the factor are zero, which means no scaling rather than a division by zero.
    const ScaleRecord none{{10, 100}, 0};
    RECT rect{110, 20, 130, 40};
    ScaleRect(&none, &rect);
    EXPECT_EQ(EdgesOf(rect), (Edges{110, 20, 130, 40}));
}

}  // namespace
}  // namespace kx
