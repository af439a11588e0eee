// Border sides, seen through the highlight shape that collects the rectangles a device would fill.
#include "document/areas/page_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kxtext/paragraph.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Draws one side into an empty highlight shape on a bare device record and hands back the
// rectangles collected there. Points are given as v, h, so {10, 10} to {10, 50} is a horizontal
// line.
class BorderSideTest : public DocumentFixture {
protected:
    std::vector<Rectangle> Drawn(uint32_t border, BorderSideCode code, Point from, Point to) {
        DeviceRecord device{};
        device.backgroundColor = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        device.hiliteShape = kxRectToShape(&memory, nullptr);
        const BorderEdge edge = code == BorderSideCode::top      ? BorderEdge::top
                                : code == BorderSideCode::bottom ? BorderEdge::bottom
                                : code == BorderSideCode::left   ? BorderEdge::left
                                                                 : BorderEdge::right;
        kxDrawBorderSide(&device, &from, &to, border, SideOfBorder(border, edge), 0, 0, 0, 0, code);
        std::vector<Rectangle> rects;
        if (!ShapeIsEmpty(device.hiliteShape)) {
            // The shape's first record is not one of the drawn rectangles and is skipped. An empty
            // shape is not read at all.
            for (const Rectangle& rect : UseRecords<Rectangle>(device.hiliteShape).subspan(1)) rects.push_back(rect);
            UnuseMemory(device.hiliteShape);
        }
        kxDisposeShape(device.hiliteShape);
        // Sorting by top makes the order independent of the drawing order: the tests rely on
        // rects[0] being the upper piece.
        std::ranges::sort(rects, {}, &Rectangle::top);
        return rects;
    }
};

// The border word holds one byte per side: left in the lowest, then right, top and bottom, hence
// the shift by 16. Byte 0x0A stands for a width of 5, as the extent test below also counts it, so
// its lines lie 5 - 2 = 3 apart.
TEST_F(BorderSideTest, ThreeDimensionalTopSidesAreTwoThinLinesWidthLessTwoApart) {
    struct Case {
        uint32_t topByte;
        int32_t apart;
    };
    for (const Case c : {Case{0x0A, 3}, Case{0x09, 2}, Case{0x08, 1}}) {
        const std::vector<Rectangle> rects = Drawn(c.topByte << 16, BorderSideCode::top, {10, 10}, {10, 50});
        ASSERT_EQ(rects.size(), 2u) << c.topByte;
        EXPECT_EQ(rects[0].Height(), 1);
        EXPECT_EQ(rects[1].Height(), 1);
        EXPECT_EQ(rects[0].top, 10);
        EXPECT_EQ(rects[1].top - rects[0].top, c.apart) << c.topByte;
    }
}

TEST_F(BorderSideTest, ADoubleTopSideIsDrawnAgainLowerAndShortenedAtEndsWithSides) {
    const uint32_t top = uint32_t{0x42} << 16;
    // Adds a left and a right side to the same top. The upper line covers 10 to 12 and the second
    // starts at 13, drawn in by 3 at both ends; with no sides, both lines have the same ends.
    const uint32_t withSides = top | 0x01 | (0x01 << 8);
    const std::vector<Rectangle> boxed = Drawn(withSides, BorderSideCode::top, {10, 10}, {10, 50});
    ASSERT_EQ(boxed.size(), 2u);
    EXPECT_EQ(boxed[0].top, 10);
    EXPECT_EQ(boxed[0].Height(), 2);
    EXPECT_EQ(boxed[1].top, 13);
    EXPECT_EQ(boxed[1].left - boxed[0].left, 3);
    EXPECT_EQ(boxed[0].right - boxed[1].right, 3);
    const std::vector<Rectangle> open = Drawn(top, BorderSideCode::top, {10, 10}, {10, 50});
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].left, open[0].left);
    EXPECT_EQ(open[1].right, open[0].right);
}

// The copy lies 2 lower and 2 further right than the side itself, so after the sort it is
// rects[1].
TEST_F(BorderSideTest, AShadowedBottomSideIsRepeatedDownAndRight) {
    const uint32_t bottom = uint32_t{0x22} << 24;
    const std::vector<Rectangle> rects = Drawn(bottom, BorderSideCode::bottom, {40, 10}, {40, 50});
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1].top - rects[0].top, 2);
    EXPECT_EQ(rects[1].left - rects[0].left, 2);
}

TEST(ParBorderExtent, AddsSpacingAndWidthForTheSidesPresent) {
    ParInfo par{};
    par.borderSpacing = 4;
    // Left has width 2 and right byte 0x0A counts as 5, not 10. The top side's 3 adds nothing to
    // either extent.
    par.border = 0x02 | (uint32_t{0x0A} << 8) | (uint32_t{0x03} << 16);
    int32_t left = 10;
    int32_t right = 20;
    AddParBorderExtent(&par, &left, &right);
    EXPECT_EQ(left, 10 + 4 + 2);
    EXPECT_EQ(right, 20 + 4 + 5);
    // With only a top side left, neither the spacing nor a width is added. The call adds to the
    // values passed in, so 16 and 29 from the first call stay as they were.
    par.border = uint32_t{0x03} << 16;
    AddParBorderExtent(&par, &left, &right);
    EXPECT_EQ(left, 16);
    EXPECT_EQ(right, 29);
}

}  // namespace
}  // namespace kx::testing
