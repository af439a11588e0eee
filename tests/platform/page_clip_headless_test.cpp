// The regions of the page area and the exclusion area, and the test of the clip cache, against the
// stand-in's exact regions.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "kxtext/try.h"
#include "memory/shape.h"
#include "platform/windows/page_clip.h"
#include "support/open_document.h"

// Found by argument lookup, which for the window system's rectangle is the global namespace.
static bool operator==(const RECT& a, const RECT& b) {
    // RECT has no comparison of its own, and comparing vectors of RECT needs one.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace kx::testing {
namespace {

// Runs on an opened document whose visible area is 250 high and 300 wide and whose page area is
// 100 high and 200 wide. Each test writes its result into the shared region and reads it back as a
// list of rectangles.
class PageClipTest : public OpenDocumentTest {
protected:
    void StartEngine() override {
        OpenDocumentTest::StartEngine();
        // A fatal failure in the base only leaves the base's function, so it has to be looked for
        // here before document is used.
        if (HasFatalFailure()) return;
        // Setting a shape may raise an engine failure; Try gives it back as a code, which the
        // assertion can report.
        ASSERT_EQ(Try(&memory,
                      [&] {
                          SetRect(document->visArea, {0, 0, 250, 300});
                          SetRect(document->pageArea, {0, 0, 100, 200});
                      }),
                  FailureCode::none);
        // The window system's region calls fill a region that exists already, so an empty one is
        // made here for the tests to pass in.
        region = CreateRectRgn(0, 0, 0, 0);
        // The list is static and would otherwise carry page numbers from one test into the next.
        insetCalls.clear();
    }
    void StopEngine() override {
        DeleteObject(region);
        OpenDocumentTest::StopEngine();
    }

    static void SetRect(Shape shape, Rectangle rectangle) { SetShapeRect(shape, &rectangle); }
    static void AddRect(Shape shape, Rectangle rectangle) { AddRectToShape(shape, &rectangle); }

    // Gives every page 10 on each side and notes the pages asked for.
    static void TenEachSide(DocumentRecord*, int32_t page, Rectangle* insets) {
        insetCalls.push_back(page);
        *insets = {10, 10, 10, 10};
    }

    std::vector<RECT> Rects() const { return headless::RegionRects(region); }

    HRGN region = nullptr;
    // Static because TenEachSide is handed over as a plain function pointer and has no fixture
    // object to write to.
    static inline std::vector<int32_t> insetCalls;
};

TEST_F(PageClipTest, APageAreaOfTwoRectanglesBecomesThemMovedByTheDeviceOffset) {
    AddRect(document->pageArea, {150, 0, 180, 200});
    document->device.origin = {5, 7};
    // Points hold v before h. The offset is device origin less draw origin: v 5 - 1 = 4 and h 7 -
    // 2 = 5, so the second rectangle's top goes from 150 to 154.
    document->drawOrigin = {1, 2};  // offset h 5, v 4
    kxPageAreaRegion(document, nullptr, region);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{5, 4, 205, 104}, {5, 154, 205, 184}}));

    ShapeToRegion(document->pageArea, 0, 0, nullptr, 2, region);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{2, 2, 198, 98}, {2, 152, 198, 178}})) << "each edge moved in by the inset";

    // The two halves are numerator and denominator, here 2 to 1. The offset is added before
    // scaling: the right edge becomes (200 + 5) x 2 = 410 and the second top (150 + 4) x 2 = 308.
    const ScaleRecord doubled{{0, 0}, JoinHalves(2, 1)};
    ShapeToRegion(document->pageArea, 5, 4, &doubled, 0, region);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{10, 8, 410, 208}, {10, 308, 410, 368}}));
}

TEST_F(PageClipTest, RepeatedPagesCoverTheVisibleAreaAndAPitchThatIsNotPositiveStops) {
    // Pitches are the distances from one page's start to the next. The page 200 wide at pitch 210
    // fits a second time at 210, inside the visible width of 300, but a third at 420 would lie
    // outside.
    struct Case {
        const char* name;
        int32_t pitchH;
        int32_t pitchV;
        std::vector<RECT> expected;
    };
    // The visible area is 250 high: pages at 0, 110 and 220 reach into it, the one at 330 does not.
    const Case cases[] = {
        {"down", 0, 110, {{0, 0, 200, 100}, {0, 110, 200, 210}, {0, 220, 200, 320}}},
        {"across", 210, 0, {{0, 0, 200, 100}, {210, 0, 410, 100}}},
        {"upwards", 0, -110, {{0, 0, 200, 100}}},
        {"no pitch", 0, 0, {{0, 0, 200, 100}}},
        {"left", -210, 0, {{0, 0, 200, 100}}},
    };
    AddRect(document->pageArea, {0, 0, 100, 200});  // two rectangles: no insets asked
    const Rectangle visible{0, 0, 250, 300};
    for (const Case& test : cases) {
        // Built anew for each case, because the call adds pages to the region and the last case's
        // pages would remain. The region must hold the first page beforehand: the call adds only
        // the repeats.
        ShapeToRegion(document->pageArea, 0, 0, nullptr, 0, region);
        // The pattern that is repeated is a separate copy, and CombineRgn needs an existing region
        // as its destination.
        const HRGN page = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(page, region, nullptr, RGN_COPY);
        AddRepeatedPages(document, nullptr, region, page, {0, 0, 100, 200}, visible, 0, 0, test.pitchH, test.pitchV, 1);
        DeleteObject(page);
        EXPECT_EQ(Rects(), test.expected) << test.name;
    }
}

TEST_F(PageClipTest, AOneRectanglePageIsCutToEachPagesInsets) {
    document->procs.pageInsetsProc = &TenEachSide;
    document->docInfo.flags |= DocInfoFlags::pagesRepeatDown;
    // Pages 100 high repeat down without a gap: three of them meet the visible area, 250 high.
    kxPageAreaRegion(document, nullptr, region);
    // Page 2 spans rows 100 to 200 and loses 10 at each edge, leaving 110 to 190. Page 3 ends at
    // 290, below the visible 250: pages are chosen by the visible area but not cut to it.
    EXPECT_EQ(Rects(), (std::vector<RECT>{{10, 10, 190, 90}, {10, 110, 190, 190}, {10, 210, 190, 290}}));
    EXPECT_EQ(insetCalls, (std::vector<int32_t>{1, 2, 3}));

    // Repeating pages are added after the first, which the region already holds.
    insetCalls = {1};
    SetRectRgn(region, 10, 10, 190, 90);
    const HRGN page = CreateRectRgn(0, 0, 200, 100);
    // With a pitch of 110 the uncut second page spans rows 110 to 210 and is cut to 120 to 200.
    // The pattern is handed over uncut, since the insets are applied to each repeat.
    AddRepeatedPages(document, nullptr, region, page, {0, 0, 100, 200}, {0, 0, 250, 300}, 0, 0, 0, 110, 1);
    DeleteObject(page);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{10, 10, 190, 90}, {10, 120, 190, 200}, {10, 230, 190, 310}}));
    EXPECT_EQ(insetCalls, (std::vector<int32_t>{1, 2, 3}));

    // No insets: the page is not cut.
    document->procs.pageInsetsProc = [](DocumentRecord*, int32_t, Rectangle*) {};
    SetRectRgn(region, 0, 0, 200, 100);
    const Rectangle bounds{0, 0, 100, 200};
    const Point origin{0, 0};
    kxClipPageInsets(document, &bounds, nullptr, &origin, 1, region);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{0, 0, 200, 100}}));
}

TEST_F(PageClipTest, TheExclusionRegionIsEmptyUnlessTheAreaMeetsTheVisibleBounds) {
    SetRect(document->excludeArea, {300, 0, 340, 40});  // below the visible area
    EXPECT_EQ(kxExclusionRegion(document, nullptr, region), 0);
    EXPECT_TRUE(Rects().empty());
    // The visible area ends at row 250, which is exclusive, so a rectangle starting there shares
    // no row with it.
    SetRect(document->excludeArea, {250, 0, 290, 40});  // only touching
    EXPECT_EQ(kxExclusionRegion(document, nullptr, region), 0);
    // One rectangle that meets the visible area is enough to bring back the whole exclusion area,
    // including the part starting at row 250. The result is in window order, so top 20 and left 30
    // appear as 30, 20.
    AddRect(document->excludeArea, {20, 30, 60, 70});
    EXPECT_EQ(kxExclusionRegion(document, nullptr, region), 1);
    EXPECT_EQ(Rects(), (std::vector<RECT>{{30, 20, 70, 60}, {0, 250, 40, 290}}));
}

TEST_F(PageClipTest, TheCacheAsksForARebuildOnlyAfterAChange) {
    document->docInfo.flags = DocInfoFlags::boundedPageArea;  // a new document does not watch its page area
    // The second argument says whether the current state is remembered. The first call has nothing
    // to compare with and stores the state, so the same question straight afterwards gives 0.
    EXPECT_EQ(kxClipNeedsRebuild(document, 1), 1) << "a new device";
    EXPECT_EQ(kxClipNeedsRebuild(document, 1), 0);
    // Remembering also clears the change flags; left set, they would ask for a rebuild on every
    // call.
    EXPECT_EQ(Raw(document->device.changeFlags), 0u);

    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and reach the document through
        // their argument.
        void (*change)(DocumentRecord*);
    };
    const Case cases[] = {
        {"change flag", [](DocumentRecord* d) { d->device.changeFlags = DeviceChangeFlags::exclusionArea; }},
        {"device origin", [](DocumentRecord* d) { d->device.origin.h += 1; }},
        {"draw origin", [](DocumentRecord* d) { d->drawOrigin.v += 1; }},
        {"scale", [](DocumentRecord* d) { d->device.scale.factor = JoinHalves(1, 2); }},
        {"page area",
         [](DocumentRecord* d) {
             SetRect(d->pageArea, {0, 0, 120, 200});
         }},
        {"visible area",
         [](DocumentRecord* d) {
             SetRect(d->visArea, {0, 0, 260, 300});
         }},
    };
    // Changes pile up from case to case, which works because each case ends with its state
    // remembered. Asking with 0 first must store nothing, or the following call with 1 would
    // already answer 0.
    for (const Case& test : cases) {
        test.change(document);
        EXPECT_EQ(kxClipNeedsRebuild(document, 0), 1) << test.name;
        EXPECT_EQ(kxClipNeedsRebuild(document, 1), 1) << test.name << ": not remembered before";
        EXPECT_EQ(kxClipNeedsRebuild(document, 1), 0) << test.name;
    }

    // The flag is added to boundedPageArea, and the page area then goes from 120 to 140 high. The
    // same kind of change asked for a rebuild in the cases above, so this flag alone turns the
    // watching off.
    document->docInfo.flags |= DocInfoFlags::layOutPastLastArea;
    SetRect(document->pageArea, {0, 0, 140, 200});
    EXPECT_EQ(kxClipNeedsRebuild(document, 1), 0) << "the page area is not watched";
}

}  // namespace
}  // namespace kx::testing
