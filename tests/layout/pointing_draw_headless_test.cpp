// Drawing a whole document into a rectangle of its device: the text lands in the target, and the document's
// view comes back as it was.
#include <gtest/gtest.h>

#include <headless/gdi.h>

#include <string>

#include "kxtext/document.h"
#include "layout/pointing.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class DrawInRectangleTest : public DocumentFixture {};

TEST_F(DrawInRectangleTest, DrawsIntoTheTargetAndPutsTheViewBack) {
    const Rectangle view{0, 0, 300, 300};
    kxSetAreaBounds(document, &view, &view);
    Insert("abc", 0);
    DocumentRecord* const record = Record();
    record->drawOrigin = {5, 3};
    const Shape visArea = record->visArea;
    const Shape pageArea = record->pageArea;
    const DocumentAttribute attributes = record->attributes;
    Release();

    headless::ClearDrawCalls();
    const Rectangle target{100, 200, 160, 400};
    const Rectangle page{0, 0, 60, 200};
    kxDrawInRectangle(document, nullptr, &target, &page, DrawMode::direct);
    bool drawn = false;
    for (const headless::DrawCall& call : headless::DrawCalls()) {
        if (call.text.find("abc") == std::string::npos) continue;
        drawn = true;
        // The page's top-left lands on the target's: the text starts at its left and on its first line (the
        // device's text origin may stand a unit above the line's top), not where the page itself lies.
        EXPECT_EQ(call.values[0], 200);
        EXPECT_GE(call.values[1], 98);
        EXPECT_LT(call.values[1], 160);
    }
    EXPECT_TRUE(drawn);

    DocumentRecord* const after = Record();
    EXPECT_EQ(after->visArea, visArea);
    EXPECT_EQ(after->pageArea, pageArea);
    EXPECT_EQ(after->drawOrigin.v, 5);
    EXPECT_EQ(after->drawOrigin.h, 3);
    EXPECT_EQ(after->attributes, attributes);
    Rectangle bounds{};
    GetShapeBounds(after->pageArea, &bounds);
    EXPECT_EQ(bounds, view);
    Release();
}

}  // namespace
}  // namespace kx::testing
