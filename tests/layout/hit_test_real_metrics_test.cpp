// Points to offsets where the line records and the measured characters disagree: the lines are built 10 units
// a byte wide while the characters measure with the device's own font, as a host's line procedure may leave
// them. Whatever the font, a hit ends on the line under the point, with an offset inside that line.
#include <gtest/gtest.h>

#include <algorithm>

#include "layout/hit_test_fixture.h"

namespace kx::testing {
namespace {

constexpr int32_t textLength = 25;
constexpr int32_t lineCount = 3;

// The grid's three lines, measured here with the device's own font.
using RealMetricsHitTest = PointToOffsetTest;

TEST_F(RealMetricsHitTest, EveryPointEndsOnItsLine) {
    constexpr PointHitFlags nearest = PointHitFlags::noSnap;
    constexpr PointHitFlags left = PointHitFlags::noSnap | PointHitFlags::leftBoundary;
    for (const PointHitFlags flags : {nearest, left, PointHitFlags{}}) {
        // Across every line, left of it and far past its right end, where the measured edges run short of
        // the line's record or beyond it; above and below the text too.
        for (int32_t v = -40; v < lineCount * gridCell + 40; v += 3) {
            for (int32_t h = -50; h < 1100; h += 23) {
                const SelectPoint hit = Hit({v, h}, flags);
                const int32_t line = std::clamp(v, 0, lineCount * gridCell - 1) / gridCell;
                const int32_t first = line * 10;
                EXPECT_GE(hit.offset, first) << v << "," << h;
                EXPECT_LE(hit.offset, std::min(first + 10, textLength)) << v << "," << h;
                EXPECT_GE(hit.caretH, 0) << v << "," << h;
            }
        }
    }
}

// What holds for any font: the ends of the text and the start of a line.
TEST_F(RealMetricsHitTest, TextEndsAndLineStarts) {
    struct Case {
        Point point;
        int32_t offset;
    };
    const Case cases[] = {
        {{-40, 50}, 0},           // above the text: its start
        {{15, -50}, 10},          // left of the second line: its first offset
        {{900, 5}, textLength},   // below the last line: the text's end
        {{25, 999}, textLength},  // right of the last line: the text's end
    };
    for (const PointHitFlags flags : {PointHitFlags::noSnap, PointHitFlags::noSnap | PointHitFlags::leftBoundary}) {
        for (const Case& c : cases) {
            const SelectPoint hit = Hit(c.point, flags);
            EXPECT_EQ(hit.offset, c.offset) << c.point.v << "," << c.point.h;
        }
    }
    EXPECT_EQ(Hit({15, -50}, PointHitFlags::noSnap).caretH, 0);
}

}  // namespace
}  // namespace kx::testing
