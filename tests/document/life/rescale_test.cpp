#include "document/life/rescale.h"

#include <gtest/gtest.h>

#include "kxtext/try.h"
#include "memory/shape.h"
#include "support/engine_fixture.h"
#include "support/printers.h"

namespace kx {
namespace {

class RescaleTest : public testing::EngineFixture {
protected:
    // Only the device's origin matters to rescaling.
    DocumentRecord document_{};
};

TEST_F(RescaleTest, RectanglesScaleAboutTheDeviceOrigin) {
    document_.device.origin = {10, 20};
    Rectangle rectangle{20, 30, 40, 60};
    kxRescaleRect(&document_, &rectangle, 2, 1);
    // Each edge keeps its side of the origin and doubles its distance from it.
    EXPECT_EQ(rectangle, (Rectangle{30, 40, 70, 100}));
    kxRescaleRect(&document_, &rectangle, 1, 2);
    EXPECT_EQ(rectangle, (Rectangle{20, 30, 40, 60}));
}

TEST_F(RescaleTest, ShapesScaleEveryRectangleAndTheirBounds) {
    const Rectangle first{0, 0, 10, 10};
    Shape shape = nullptr;
    ASSERT_EQ(Try(&memory, [&] { shape = kxRectToShape(&memory, &first); }), FailureCode::none);
    kxRescaleShape(&document_, shape, 3, 1);
    Rectangle bounds{};
    GetShapeBounds(shape, &bounds);
    EXPECT_EQ(bounds, (Rectangle{0, 0, 30, 30}));
    kxDisposeShape(shape);
}

}  // namespace
}  // namespace kx
