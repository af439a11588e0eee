// Scrolling over the stand-in, which records how the window's pixels were moved.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "layout/scroll.h"
#include "layout/scroll_fixture.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

// A ScrollDC call as dx, dy and the moved rectangle (left, top, right, bottom).
using Moved = std::array<int32_t, 6>;
// Picks the window moves out of the recorded draw calls and keeps their order. The record itself
// isn't emptied here, so a test that checks a second move calls ClearDrawCalls first.
std::vector<Moved> PixelMoves() {
    std::vector<Moved> moves;
    for (const headless::DrawCall& call : headless::DrawCalls()) {
        if (call.name != "ScrollDC") continue;
        moves.push_back(
            {call.values[0], call.values[1], call.values[2], call.values[3], call.values[4], call.values[5]});
    }
    return moves;
}

// The bounds alone can't tell an L of two strips from the whole rectangle around them, so the
// covered area is kept as well.
struct Redrawn {
    Rectangle bounds;
    int32_t area;
    NotifyPhase phase;
};
// Filled by the two callbacks below, which are handed the document's record but not the test. Both
// lists outlive a test, so SetUp empties them.
std::vector<Redrawn> redrawn;
std::vector<std::array<int32_t, 2>> notified;

void RecordRedraw(DocumentRecord*, Shape exposed, const Point*, NotifyPhase phase) {
    Rectangle bounds{};
    GetShapeBounds(exposed, &bounds);
    int32_t area = 0;
    const std::span rects = UseRecords<Rectangle>(exposed);
    // The sum starts at the second record, so that the area counts the exposed strips alone.
    for (const Rectangle& rect : rects.subspan(1)) area += rect.Width() * rect.Height();
    UnuseMemory(exposed);
    redrawn.push_back({bounds, area, phase});
}

void RecordNotify(DocumentRecord*, int32_t horizontal, int32_t vertical, DrawMode) {
    notified.push_back({horizontal, vertical});
}

class ScrollDrawTest : public ScrollTest {
protected:
    // The base class creates the document and lays out its text first. The callbacks go in
    // afterwards, and the clearing drops whatever that preparation recorded.
    void SetUp() override {
        ScrollTest::SetUp();
        DocumentRecord* const record = Record();
        record->procs.scrollRedrawNotifyProc = RecordRedraw;
        record->procs.scrollNotifyProc = RecordNotify;
        Release();
        redrawn.clear();
        notified.clear();
        headless::ClearDrawCalls();
    }
};

// The move to a value and its line step go in without drawing; the window then moves once, by the whole change,
// and only the exposed strip is redrawn.
TEST_F(ScrollDrawTest, ScrollValuesMoveTheWindowOnceByTheWholeChange) {
    // At 75 the view's bottom edge is at 175 and cuts the line [170, 180). The line step adds 5,
    // giving 80.
    kxSetScrollValues(document, 0, 75, 1, DrawMode::direct);
    EXPECT_EQ(Position(), (Point{80, 0}));
    EXPECT_EQ(PixelMoves(), (std::vector<Moved>{{0, -80, 0, 0, 50, 100}}));
    EXPECT_EQ(notified, (std::vector<std::array<int32_t, 2>>{{0, -80}, {0, 0}}));
    ASSERT_EQ(redrawn.size(), 2u);
    // Moving 80 up in a view 100 high leaves the lowest 20 in place at the top, so 20 to 100 is
    // new.
    EXPECT_EQ(redrawn[0].bounds, (Rectangle{20, 0, 100, 50}));
    EXPECT_EQ(redrawn[0].phase, NotifyPhase::before);
    EXPECT_EQ(redrawn[1].phase, NotifyPhase::after);

    headless::ClearDrawCalls();
    kxSetScrollValues(document, 0, 80, 0, DrawMode::direct);  // already there: nothing on the window
    EXPECT_TRUE(PixelMoves().empty());
}

TEST_F(ScrollDrawTest, ScrollToViewDrawsOnlyWhenItMoves) {
    EXPECT_EQ(kxScrollToView(document, 50, 0, 0, 0, DrawMode::direct), 0);
    EXPECT_TRUE(PixelMoves().empty());
    EXPECT_TRUE(redrawn.empty());
    // Offset 150 starts the line [150, 160). Its bottom meets the view's bottom at 160 - 100 = 60.
    EXPECT_EQ(kxScrollToView(document, 150, 0, 0, 0, DrawMode::update), 1);
    EXPECT_EQ(PixelMoves(), (std::vector<Moved>{{0, -60, 0, 0, 50, 100}}));
    ASSERT_FALSE(redrawn.empty());
    EXPECT_EQ(redrawn[0].bounds, (Rectangle{40, 0, 100, 50}));
}

TEST_F(ScrollDrawTest, ViewBitsMoveThePixelsOnlyAndAnswerTheLastExposedRegion) {
    DocumentRecord* const record = Record();
    record->docInfo.scrollInset = 2;
    Release();
    HRGN const exposed = kxScrollViewBits(document, 5, -30);
    // The inset trims 2 from each side of the 100 by 50 view. The vertical and horizontal
    // distances move separately, vertical first, so the returned region is the strip 5 wide from
    // the second move.
    EXPECT_EQ(PixelMoves(), (std::vector<Moved>{{0, -30, 2, 2, 48, 98}, {5, 0, 2, 2, 48, 98}}));
    ASSERT_NE(exposed, nullptr);
    const std::vector<RECT> rects = headless::RegionRects(exposed);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ((std::array{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom}),
              (std::array<LONG, 4>{2, 2, 7, 98}));
    // The caller owns the returned region and has to delete it.
    DeleteObject(exposed);
    EXPECT_EQ(Position(), (Point{0, 0}));
    EXPECT_TRUE(redrawn.empty());
    EXPECT_EQ(kxScrollViewBits(document, 0, 0), nullptr);
}

// The host moved the window 10 to the left and 20 down: the top strip and the right one are new.
TEST_F(ScrollDrawTest, HostScrollRedrawsTheStripsAtTheEdges) {
    kxScrollPixels(document, -10, -40, DrawMode::none);
    kxRedrawAfterHostScroll(document, -10, 20, nullptr, 0, DrawMode::direct);
    EXPECT_TRUE(PixelMoves().empty());
    ASSERT_EQ(redrawn.size(), 2u);
    EXPECT_EQ(redrawn[0].bounds, (Rectangle{0, 0, 100, 50}));
    // The top strip takes 20 * 50 and the right one only the 80 below it, so the shared corner
    // counts once: 1800 of the view's 5000.
    EXPECT_EQ(redrawn[0].area, 20 * 50 + 80 * 10);

    redrawn.clear();
    kxRedrawAfterHostScroll(document, 7, 0, nullptr, 0, DrawMode::direct);
    ASSERT_FALSE(redrawn.empty());
    EXPECT_EQ(redrawn[0].bounds, (Rectangle{0, 0, 100, 7}));
    redrawn.clear();
    kxRedrawAfterHostScroll(document, 7, -3, nullptr, 0, DrawMode::none);
    EXPECT_TRUE(redrawn.empty());
}

TEST_F(ScrollDrawTest, PinningMovesTheWindowWithADrawMode) {
    kxScrollPixels(document, 0, -200, DrawMode::none);
    Delete(250, 300);
    DocumentRecord* const record = Record();
    // The farthest position follows from the laid-out height, so the shorter text is laid out
    // before pinning. With 25 lines left it is 250 - 100 = 150, and the pixels move down by 50.
    LayOutAll(record);
    Release();
    headless::ClearDrawCalls();
    EXPECT_EQ(kxPinScrollPosition(document, DrawMode::direct), 1);
    EXPECT_EQ(Position().v, 150);
    EXPECT_EQ(PixelMoves(), (std::vector<Moved>{{0, 50, 0, 0, 50, 100}}));
}

}  // namespace
}  // namespace kx::testing
