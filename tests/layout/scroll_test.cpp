#include "layout/scroll.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_probe.h"
#include "layout/scroll_fixture.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

TEST(ScrollArithmeticTest, DivisorKeepsValuesWithinTheLimit) {
    struct Case {
        int32_t extent;
        int32_t divisor;
    };
    for (const Case c :
         {Case{0, 1}, Case{16367, 1}, Case{16368, 2}, Case{2 * 16367 + 1, 2}, Case{2 * 16367 + 2, 4}, Case{100000, 8}})
        EXPECT_EQ(ScrollDivisor(c.extent), c.divisor) << c.extent;
}

TEST(ScrollArithmeticTest, AlignmentRoundsMagnitudesUpAndKeepsTheSign) {
    constexpr uint32_t unit8 = 0xFFFFFFF8;
    EXPECT_EQ(AlignScrollDistance(5, unit8), 8);
    EXPECT_EQ(AlignScrollDistance(-5, unit8), -8);
    EXPECT_EQ(AlignScrollDistance(16, unit8), 16);
    EXPECT_EQ(AlignScrollDistance(-17, unit8), -24);
    EXPECT_EQ(AlignScrollDistance(0, unit8), 0);
    EXPECT_EQ(AlignScrollDistance(-5, 0xFFFFFFFF), -5);
    EXPECT_EQ(AlignMaskToCount(unit8), 4);
    EXPECT_EQ(AlignMaskToCount(0xFFFFFFFF), 1);
}

TEST_F(ScrollTest, DistancesStopAtBothEndsAndReportWhatMoved) {
    kxScrollPixels(document, -30, -120, DrawMode::none);
    EXPECT_EQ(Position(), (Point{120, 30}));
    EXPECT_EQ(DrawOrigin(), (Point{120, 30}));

    kxScrollPixels(document, -100, 500, DrawMode::none);  // past the far end across, past the start down
    EXPECT_EQ(Position(), (Point{0, 50}));
    int32_t h = 0;
    int32_t v = 0;
    kxGetScrollChange(document, &h, &v);
    EXPECT_EQ(h, -20);
    EXPECT_EQ(v, 120);

    DocumentRecord* record = Record();
    int32_t distanceH = -500;
    int32_t distanceV = -500;
    kxScrollBy(record, &distanceH, &distanceV, false, false, false, DrawMode::none, false);
    EXPECT_EQ(distanceH, 0);
    EXPECT_EQ(distanceV, -200);
    Release();
}

TEST_F(ScrollTest, VerbsReachTheEndsAndStepByUnits) {
    kxScroll(document, ScrollVerb::toEnd, ScrollVerb::toEnd, DrawMode::none);
    EXPECT_EQ(Position(), (Point{200, 50}));
    kxScroll(document, ScrollVerb::toStartAlso, ScrollVerb::toStart, DrawMode::none);
    EXPECT_EQ(Position(), (Point{0, 0}));

    // Across without a unit: an eighth of the view's width.
    kxScroll(document, ScrollVerb::unitTowardEnd, ScrollVerb::none, DrawMode::none);
    EXPECT_EQ(Position().h, 6);
    kxScrollPixels(document, 0, -25, DrawMode::none);
    // Down from 25: the line cut by the top edge, [20, 30), comes into view whole.
    kxScroll(document, ScrollVerb::none, ScrollVerb::unitTowardStart, DrawMode::none);
    EXPECT_EQ(Position().v, 20);
    kxScroll(document, ScrollVerb::none, ScrollVerb::unitTowardStart, DrawMode::none);
    EXPECT_EQ(Position().v, 10);

    kxSetScrollParams(document, 7, 9, 0, 0);
    kxScroll(document, ScrollVerb::unitTowardEnd, ScrollVerb::unitTowardEnd, DrawMode::none);
    EXPECT_EQ(Position(), (Point{19, 13}));
}

TEST_F(ScrollTest, AlignmentUnitRoundsDistancesButNotTheFarEnd) {
    kxSetScrollAlignment(document, 1, 4);
    int16_t countH = 0;
    int16_t countV = 0;
    kxGetScrollAlignment(document, &countH, &countV);
    EXPECT_EQ(countH, 1);
    EXPECT_EQ(countV, 4);
    kxSetScrollParams(document, 0, 0, 0, 5);  // the far end would be 205: rounded down to 200

    kxScrollPixels(document, 0, -5, DrawMode::none);
    EXPECT_EQ(Position().v, 8);
    kxScrollPixels(document, 0, 5, DrawMode::none);
    EXPECT_EQ(Position().v, 0);
    kxScrollPixels(document, 0, -1000, DrawMode::none);
    EXPECT_EQ(Position().v, 200);
}

TEST_F(ScrollTest, HostShiftedDrawingKeepsTheDrawOrigin) {
    DocumentRecord* record = Record();
    record->attributes |= DocumentAttribute::hostMovesDrawing;
    Release();
    kxScrollPixels(document, 0, -40, DrawMode::none);
    EXPECT_EQ(Position().v, 40);
    EXPECT_EQ(DrawOrigin(), (Point{0, 0}));

    // The auto-scroll moves the tracking point by the change instead.
    record = Record();
    Point mouse{5, 5};
    kxDefaultDocumentAutoScrollProc(record, ScrollVerb::none, ScrollVerb::toEnd, &mouse, DrawMode::none);
    EXPECT_EQ(mouse, (Point{165, 5}));
    Release();
}

TEST_F(ScrollTest, ScrollValuesReportTheMaximumAtTheFarEnd) {
    int16_t h = -1;
    int16_t v = -1;
    int16_t maxH = -1;
    int16_t maxV = -1;
    EXPECT_EQ(kxGetScrollValues(document, &h, &v, &maxH, &maxV), 1);
    EXPECT_EQ(maxH, 50);
    EXPECT_EQ(maxV, 200);
    EXPECT_EQ(kxGetScrollValues(document, &h, &v, &maxH, &maxV), 0);  // nothing changed since
    kxScrollPixels(document, 0, -77, DrawMode::none);
    EXPECT_EQ(kxGetScrollValues(document, nullptr, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 77);
}

// Scroll-bar values map to positions through the divisor (1 here); the maximum value reaches the far end, and
// aligning to lines goes on to the edge of the line cut by the edge the view moved towards.
TEST_F(ScrollTest, ScrollValuesMoveToTheirPositions) {
    struct Case {
        int16_t h;
        int16_t v;
        bool align;
        Point expected;
    };
    for (const Case c : {
             Case{10, 77, false, {77, 10}}, Case{50, 200, false, {200, 50}},  // both maximum values
             Case{99, 999, false, {200, 50}},                                 // past the maximum values: the far end
             Case{0, 0, false, {0, 0}},
             Case{0, 75, true, {80, 0}},    // down: the line [170, 180) cut at the bottom edge comes in whole
             Case{0, 33, true, {30, 0}},    // up: the line [30, 40) cut at the top edge comes in whole
             Case{0, 200, true, {200, 0}},  // at the maximum value no line step follows
         }) {
        kxSetScrollValues(document, c.h, c.v, c.align ? 1 : 0, DrawMode::none);
        EXPECT_EQ(Position(), c.expected) << c.h << "," << c.v;
        EXPECT_EQ(DrawOrigin(), c.expected);
    }
    int16_t v = 0;
    int16_t maxV = 0;
    kxScrollPixels(document, 0, 100, DrawMode::none);
    kxGetScrollValues(document, nullptr, &v, nullptr, &maxV);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(maxV, 200);
}

TEST_F(ScrollTest, RecomputedValueKeepsItsRatioToAGrownMaximum) {
    // The maximum value grew from 200 to 400: a value of 50 (a quarter) becomes 100, at position 100.
    Insert(std::string(200, 'y'), 300);
    DocumentRecord* const record = Record();
    LayOutAll(record);
    int32_t value = 50;
    int32_t maximumValue = 200;
    int32_t divisor = 1;
    int32_t maximumPosition = 200;
    EXPECT_EQ(kxRecomputeScrollValue(record, &value, FixedRatio(50, 200), &maximumValue, &divisor, &maximumPosition),
              100);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(maximumValue, 400);
    EXPECT_EQ(maximumPosition, 400);
    // A ratio of one third of 400 is 133.33: rounded to nearest.
    maximumValue = 200;
    EXPECT_EQ(kxRecomputeScrollValue(record, &value, FixedRatio(1, 3), &maximumValue, &divisor, &maximumPosition), 133);
    Release();
}

// Each case starts from `from` and brings the caret at `offset` (a line start: its caret sits at the line's
// left edge) into the view, 100 high and 50 wide.
TEST_F(ScrollTest, ScrollToViewBringsTheCaretInWithItsMargins) {
    struct Case {
        const char* what;
        Point from;
        int32_t offset;
        int32_t extraH;
        int32_t extraV;
        Point expected;
        Bool16 moved;
    };
    for (const Case c : {
             Case{"below: its bottom at the view's bottom", {0, 0}, 150, 0, 0, {60, 0}, 1},
             Case{"below, with room", {0, 0}, 150, 0, 20, {80, 0}, 1},
             Case{"room over a third of the view is dropped", {0, 0}, 150, 0, 34, {60, 0}, 1},
             Case{"above, with room", {200, 0}, 50, 0, 20, {30, 0}, 1},
             Case{"left of the view", {100, 40}, 150, 0, 0, {100, 0}, 1},
             Case{"already inside", {100, 0}, 150, 0, 20, {100, 0}, 0},
             Case{"the far end is not passed", {0, 0}, 290, 0, 30, {200, 0}, 1},
         }) {
        kxScrollPixels(document, 1000, 1000, DrawMode::none);
        kxScrollPixels(document, -c.from.h, -c.from.v, DrawMode::none);
        EXPECT_EQ(kxScrollToView(document, c.offset, c.extraH, c.extraV, 0, DrawMode::none), c.moved) << c.what;
        EXPECT_EQ(Position(), c.expected) << c.what;
    }
}

TEST_F(ScrollTest, ScrollToViewCutsTheHorizontalRoomAndHonoursTheKeepBits) {
    // An insertion point whose caret stands 60 across in the first line: [59, 62) once widened.
    const auto placeCaret = [&] {
        DocumentRecord* const record = Record();
        SelectPoint* const points = UseRecords<SelectPoint>(record->selectPoints).data();
        for (int at = 0; at < 2; ++at) {
            points[at].offset = 0;
            points[at].linePointIndex = 0;
            points[at].caretH = 60;
            points[at].caretH2 = 60;
            Clear(points[at].flags, SelectPointFlags::stale);
        }
        UnuseMemory(record->selectPoints);
        Release();
    };
    placeCaret();
    EXPECT_EQ(kxScrollToView(document, currentPosition, 10, 0, 0, DrawMode::none), 1);
    EXPECT_EQ(Position(), (Point{0, 22}));
    kxScrollPixels(document, 100, 0, DrawMode::none);
    placeCaret();
    EXPECT_EQ(kxScrollToView(document, currentPosition, 40, 0, 0, DrawMode::none), 1);  // cut to 25
    EXPECT_EQ(Position(), (Point{0, 37}));

    kxScrollPixels(document, 100, 0, DrawMode::none);
    DocumentRecord* record = Record();
    record->attributes2 |= DocumentAttribute2::scrollToViewKeepsH | DocumentAttribute2::scrollToViewKeepsV;
    Release();
    placeCaret();
    EXPECT_EQ(kxScrollToView(document, currentPosition, 0, 0, 0, DrawMode::none), 0);
    EXPECT_EQ(kxScrollToView(document, 250, 0, 0, 0, DrawMode::none), 0);
    EXPECT_EQ(Position(), (Point{0, 0}));
}

TEST_F(ScrollTest, ScrollToViewDropsTheVerticalRoomForATallCaret) {
    const auto view = [&](int32_t height) {
        Shape visible = MakeShape(&memory, {{0, 0, height, 50}});
        kxSetAreas(document, visible, nullptr, nullptr);
        kxDisposeShape(visible);
        kxScrollPixels(document, 0, 1000, DrawMode::none);
    };
    view(8);  // lower than the caret: its middle, 155, goes to the view's bottom edge
    EXPECT_EQ(kxScrollToView(document, 150, 0, 2, 1, DrawMode::none), 1);
    EXPECT_EQ(Position().v, 147);
    view(30);  // a quarter of the view is less than the caret: the room is dropped
    EXPECT_EQ(kxScrollToView(document, 150, 0, 5, 0, DrawMode::none), 1);
    EXPECT_EQ(Position().v, 130);
    view(60);  // here it is kept
    EXPECT_EQ(kxScrollToView(document, 150, 0, 5, 0, DrawMode::none), 1);
    EXPECT_EQ(Position().v, 105);
}

TEST_F(ScrollTest, TestScrollReportsTheMoveAndPutsThePositionBack) {
    kxScrollPixels(document, 0, -190, DrawMode::none);
    int32_t h = 0;
    int32_t v = 0;
    kxTestScroll(document, ScrollVerb::toEnd, ScrollVerb::pageTowardEnd, 0, 0, &h, &v);
    EXPECT_EQ(h, -50);
    EXPECT_EQ(v, -10);  // a page would pass the far end
    EXPECT_EQ(Position(), (Point{190, 0}));
    EXPECT_EQ(DrawOrigin(), (Point{190, 0}));
    DocumentRecord* record = Record();
    EXPECT_EQ(record->prevScrollPosition, (Point{0, 0}));
    Release();

    kxTestScroll(document, ScrollVerb::none, ScrollVerb::toStart, 1, 0, &h, &v);
    EXPECT_EQ(v, 190);
    EXPECT_EQ(Position(), (Point{0, 0}));
    record = Record();
    EXPECT_EQ(record->drawOrigin, (Point{190, 0}));  // always put back
    EXPECT_EQ(record->prevScrollPosition, (Point{190, 0}));
    Release();
}

TEST_F(ScrollTest, PinningBringsAPositionPastAShorterTextBack) {
    kxScrollPixels(document, -50, -200, DrawMode::none);
    EXPECT_EQ(kxPinScrollPosition(document, DrawMode::none), 0);
    Delete(150, 300);  // 15 lines left: the far end is 50 down
    DocumentRecord* const record = Record();
    LayOutAll(record);
    Release();
    EXPECT_EQ(kxPinScrollPosition(document, DrawMode::none), 1);
    EXPECT_EQ(Position(), (Point{50, 50}));
    EXPECT_EQ(DrawOrigin(), (Point{50, 50}));
    EXPECT_EQ(kxPinScrollPosition(document, DrawMode::none), 0);
}

// Thirty blocks of ten lines, laid out once and then marked for layout again, as after a change of printer.
class ScrollValueLayoutTest : public ScrollTest {
protected:
    void StartEngine() override {
        ScrollTest::StartEngine();
        globals.maxBlockSize = 100;
        globals.defaultDocProcs.progressProc = RecordProgress;
    }
    static void RecordProgress(DocumentRecord*, ProgressKind kind, int32_t done, int32_t total) {
        if (kind == ProgressKind::layout) progress().push_back({done, total});
    }
    static std::vector<std::pair<int32_t, int32_t>>& progress() {
        static std::vector<std::pair<int32_t, int32_t>> calls;
        return calls;
    }
};

TEST_F(ScrollValueLayoutTest, MovingToAValueLaysOutOnlyUpToItsBlock) {
    Shape page = MakeShape(&memory, {{0, 0, 100000, 100}});
    kxSetAreas(document, nullptr, page, nullptr);
    kxDisposeShape(page);
    Insert(std::string(2700, 'z'), 300);
    DocumentRecord* record = Record();
    LayOutAll(record);
    ASSERT_EQ(GetMemorySize(record->textBlocks), 30);
    MarkAllForLayout(record);
    Release();
    progress().clear();

    kxSetScrollValues(document, 0, 1000, 0, DrawMode::none);
    EXPECT_EQ(Position().v, 1000);
    record = Record();
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    EXPECT_FALSE(Has(blocks[10].flags, TextBlockFlags::needsLayout | TextBlockFlags::forceLayout));
    EXPECT_TRUE(Has(blocks[11].flags, TextBlockFlags::needsLayout | TextBlockFlags::forceLayout));
    UnuseMemory(record->textBlocks);
    Release();
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int32_t block = 1; block <= 11; ++block) expected.push_back({block, 30});
    expected.push_back({30, 30});
    EXPECT_EQ(progress(), expected);
}

}  // namespace
}  // namespace kx::testing
