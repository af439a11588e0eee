// Right-to-left runs: visual order, mirroring and the run geometry they rest on.
#include <gtest/gtest.h>

#include <array>

#include "layout/right_to_left.h"

namespace kx::testing {
namespace {

LinePoint Record(int32_t left, int32_t right, bool rightToLeft, LinePointFlags edges = LinePointFlags{}) {
    LinePoint point{};
    point.flags = LinePointFlags::valid | edges | (rightToLeft ? LinePointFlags::rightToLeft : LinePointFlags{});
    point.bounds = {0, left, 10, right};
    return point;
}

TEST(RightToLeftTest, ReorderPutsTheLastRunLeftmostAndLeavesOtherLinesAlone) {
    std::array line = {Record(100, 110, true, LinePointFlags::lineStart), Record(110, 130, true),
                       Record(130, 160, true, LinePointFlags::lineEnd)};
    ReorderRightToLeftRuns(line.data(), 0);
    EXPECT_EQ(line[0].bounds.left, 150);
    EXPECT_EQ(line[0].bounds.right, 160);
    EXPECT_EQ(line[1].bounds.left, 130);
    EXPECT_EQ(line[1].bounds.right, 150);
    EXPECT_EQ(line[2].bounds.left, 100);
    EXPECT_EQ(line[2].bounds.right, 130);

    // A left-to-right run between two right-to-left ones: each run keeps its place, only runs of two or more
    // records are turned round.
    std::array mixed = {Record(0, 10, true, LinePointFlags::lineStart), Record(10, 20, true), Record(20, 30, false),
                        Record(30, 35, true, LinePointFlags::lineEnd)};
    ReorderRightToLeftRuns(mixed.data(), 0);
    EXPECT_EQ(mixed[0].bounds, (Rectangle{0, 10, 10, 20}));
    EXPECT_EQ(mixed[1].bounds, (Rectangle{0, 0, 10, 10}));
    EXPECT_EQ(mixed[2].bounds, (Rectangle{0, 20, 10, 30}));
    EXPECT_EQ(mixed[3].bounds, (Rectangle{0, 30, 10, 35}));

    std::array plain = {Record(0, 10, false, LinePointFlags::lineStart),
                        Record(10, 20, false, LinePointFlags::lineEnd)};
    const auto before = plain;
    ReorderRightToLeftRuns(plain.data(), 0);
    EXPECT_EQ(plain[0].bounds, before[0].bounds);
    EXPECT_EQ(plain[1].bounds, before[1].bounds);
}

TEST(RightToLeftTest, MirroringMovesEachRunToItsMirroredPlace) {
    const Rectangle bounds{0, 0, 100, 100};
    Rectangle rect{0, 10, 5, 40};
    MirrorRectangleHorizontally(&bounds, &rect, -1);
    EXPECT_EQ(rect.left, 60);
    EXPECT_EQ(rect.right, 90);

    // Runs 10-20 | 20-30 (left to right) and 30-50 (right to left) in bounds 0-100: the first run's extent
    // 10-30 goes to 70-90, the second's 30-50 to 50-70.
    std::array line = {Record(10, 20, false, LinePointFlags::lineStart), Record(20, 30, false),
                       Record(30, 50, true, LinePointFlags::lineEnd)};
    EXPECT_EQ(kxRunMirrorShift(&bounds, &line[1], -1), 60);  // found back from the middle of its run
    kxOffsetDirectionRuns(nullptr, &bounds, -1, line.data(), 0);
    EXPECT_EQ(line[0].bounds.left, 70);
    EXPECT_EQ(line[1].bounds.right, 90);
    EXPECT_EQ(line[2].bounds.left, 50);
    EXPECT_EQ(line[2].bounds.right, 70);
}

TEST(RightToLeftTest, RunsAreCountedWithinTheirLineAndLimit) {
    std::array line = {Record(0, 10, true, LinePointFlags::lineStart), Record(10, 20, true), Record(20, 30, false),
                       Record(30, 40, false, LinePointFlags::lineEnd),
                       Record(40, 50, false, LinePointFlags::lineStart)};
    EXPECT_EQ(CountSameDirectionRun(&line[0], 0, false), 2);
    EXPECT_EQ(CountSameDirectionRun(&line[0], 1, false), 1);
    EXPECT_EQ(CountSameDirectionRun(&line[2], 0, false), 2);  // stops at the line end, not in the next line
    EXPECT_EQ(CountSameDirectionRun(&line[1], 0, true), 2);
    EXPECT_EQ(CountSameDirectionRun(&line[4], 0, true), 1);  // a line start ends a backward count
    EXPECT_TRUE(LineHasRightToLeft(&line[0], 0));
    EXPECT_FALSE(LineHasRightToLeft(&line[2], 0));
    EXPECT_FALSE(LineHasRightToLeft(&line[4], 1));
    int32_t left = 0;
    int32_t right = 0;
    RunExtent(&line[0], 0, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 40);
    RunExtent(&line[1], 2, &left, nullptr);
    EXPECT_EQ(left, 10);
}

}  // namespace
}  // namespace kx::testing
