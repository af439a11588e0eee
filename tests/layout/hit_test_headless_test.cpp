// Points to offsets over the stand-in, whose fixed metrics the expected caret positions are worked out from.
#include "layout/hit_test_fixture.h"

namespace kx::testing {
namespace {

TEST_F(PointToOffsetTest, NearestEdgeLeftBoundaryAndClamping) {
    struct Case {
        Point point;
        PointHitFlags flags;
        int32_t offset;
        int32_t caretH;
    };
    // The lines are 10 units a byte wide, but the characters measure with the stand-in's 16-pixel font: 'b'
    // advances 16 / 4 + 2 = 6, so the edges of a line stand at 6, 12, 18, ...
    constexpr PointHitFlags nearest = PointHitFlags::noSnap;
    constexpr PointHitFlags left = PointHitFlags::noSnap | PointHitFlags::leftBoundary;
    const Case cases[] = {
        {{5, 19}, nearest, 3, 18},    // nearer the edge at 18
        {{5, 22}, nearest, 4, 24},    // nearer the edge at 24
        {{5, 21}, nearest, 4, 24},    // equally far: the later edge
        {{5, 22}, left, 3, 18},       // inside the fourth character: the boundary before it
        {{15, -50}, nearest, 10, 0},  // left of the second line: its first offset
        {{25, 99}, nearest, 25, 30},  // right of the last line's text: the text's end
        {{900, 5}, nearest, 25, 30},  // below the last line: the end of the last line
        {{-40, 50}, nearest, 0, 0},   // above the text: its start
    };
    for (const Case& c : cases) {
        const SelectPoint hit = Hit(c.point, c.flags);
        EXPECT_EQ(hit.offset, c.offset) << c.point.v << "," << c.point.h;
        EXPECT_EQ(hit.caretH, c.caretH) << c.point.v << "," << c.point.h;
    }
}

TEST_F(PointToOffsetTest, FindsTheLineUnderAPoint) {
    DocumentRecord* const record = Record();
    uint16_t block = 9;
    uint16_t index = 9;
    const Point second{12, 3};
    kxFindPointLine(record, &second, &block, &index);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(index, 1);
    // Bounded, with no rectangle under the point: the nearest rectangle is still found.
    record->docInfo.flags = DocInfoFlags::boundedPageArea;
    const Point farRight{22, 5000};
    kxFindPointLine(record, &farRight, &block, &index);
    EXPECT_EQ(index, 2);
    Release();
}

}  // namespace
}  // namespace kx::testing
