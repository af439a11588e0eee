// Memory device contexts as a drawing round uses them: each is made with the same one-pixel bitmap, takes a
// bitmap of its own, and gets the first one back before its bitmap is deleted. This holds under the window
// system, and the stand-in must agree, also while another memory device context (the engine's offscreen one,
// say) still holds the first bitmap.
#include <windows.h>

#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

class MemoryDcTest : public EngineFixture {};

TEST_F(MemoryDcTest, TheFirstBitmapGoesBackIntoEveryMemoryDeviceContext) {
    HDC kept = CreateCompatibleDC(nullptr);
    HDC drawn = CreateCompatibleDC(nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(drawn, nullptr);
    HBITMAP keptBitmap = CreateCompatibleBitmap(kept, 8, 8);
    HBITMAP drawnBitmap = CreateCompatibleBitmap(drawn, 8, 8);
    HGDIOBJ keptFirst = SelectObject(kept, keptBitmap);
    HGDIOBJ drawnFirst = SelectObject(drawn, drawnBitmap);
    ASSERT_NE(keptFirst, nullptr);
    ASSERT_NE(drawnFirst, nullptr);
    EXPECT_EQ(keptFirst, drawnFirst) << "both were made with the same bitmap";

    // One gets its first bitmap back while the other still holds a bitmap of its own, then the other too.
    EXPECT_EQ(SelectObject(drawn, drawnFirst), drawnBitmap);
    EXPECT_EQ(SelectObject(kept, keptFirst), keptBitmap);
    EXPECT_NE(DeleteObject(drawnBitmap), FALSE);
    EXPECT_NE(DeleteObject(keptBitmap), FALSE);
    EXPECT_NE(DeleteDC(drawn), FALSE);
    EXPECT_NE(DeleteDC(kept), FALSE);
}

}  // namespace
}  // namespace kx::testing
