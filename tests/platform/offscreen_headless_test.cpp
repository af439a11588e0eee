// Off-screen bands, erasing, scrolling and the device clip over the stand-in.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/offscreen_fixture.h"
#include "platform/windows/offscreen.h"
#include "support/draw_calls.h"

namespace kx::testing {
namespace {

// One call of the notification procedure, with area and origin held by value so that a test can
// compare them after the drawing has moved on.
struct Notified {
    DeviceRecord* device;
    DrawNotifyVerb verb;
    Rectangle area;
    Point origin;
    int32_t value;
};
// Kept outside the fixture because the procedure is a plain function with no access to the test
// object; StartEngine empties it so that tests don't see each other's entries.
std::vector<Notified> notified;

// Reads through both pointers without a check, so the drawing code must pass an area and an origin
// with each notification.
void RecordNotify(DocumentRecord*, DeviceRecord* device, DrawNotifyVerb verb, Rectangle* area, Point* origin,
                  int32_t value) {
    notified.push_back({device, verb, *area, *origin, value});
}

class OffscreenTest : public OffscreenFixture {
protected:
    void StartEngine() override {
        // The counts are taken before the base fixture opens devices and makes the empty shape, so
        // whatever start-up creates must be gone again when StopEngine compares them.
        objectsBefore = headless::LiveGdiObjects();
        dcsBefore = headless::LiveMemoryDCs();
        OffscreenFixture::StartEngine();
        globals.defaultBackColor = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        dc = headless::CreateTestDC(96, 96, 2000, 1000);
        document.procs.drawNotifyProc = RecordNotify;
        // Differs from the white default background set above, so a test can tell which of the two
        // colours an erase used.
        document.pageColor = {0x1100, 0x2200, 0x3300, 0};
        OpenDocumentDevice(dc);
        // Cleared last, so that calls made during set-up don't count in a test's expectations.
        notified.clear();
        headless::ClearDrawCalls();
    }
    void StopEngine() override {
        // Frees whatever areas a test left in the document. A test that disposes of one itself
        // must set the field to null, or it would be freed twice here.
        for (Shape shape : {document.visArea, document.excludeArea, document.pageArea}) {
            if (shape != nullptr) kxDisposeShape(shape);
        }
        // The devices close while dc still exists, since the document's device draws into it; only
        // then is dc deleted, and the leak counts come last.
        OffscreenFixture::StopEngine();
        DeleteDC(dc);
        EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore) << "GDI objects leaked";
        EXPECT_EQ(headless::LiveMemoryDCs(), dcsBefore) << "a memory device context leaked";
    }

    // Draws the area band by band as the display code does; answers the bands.
    std::vector<Rectangle> DrawInBands(const Rectangle& area) {
        std::vector<Rectangle> bands;
        Rectangle band;
        Point origin;
        // Begin supplies the first band and its origin. Each kxEndOffscreen that answers 0 has
        // moved both on to the next band, and a nonzero answer means that the area is finished.
        kxBeginOffscreen(&document, &area, &band, &origin, DrawMode::offscreen, nullptr, 0);
        for (;;) {
            bands.push_back(band);
            // The origin carries the band's top left corner to 0,0 of the bitmap, vertical part
            // first: a band at top 40, left 30 has the origin -40,-30.
            EXPECT_EQ(origin, (Point{-band.top, -band.left}));
            EXPECT_EQ(globals.currentDevice, &globals.defaultDevice);
            if (kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &origin, &band, 0) != 0) break;
            // Stops a loop whose end call keeps answering 0, so the test fails on its band count
            // instead of hanging.
            if (bands.size() > 1000) break;
        }
        return bands;
    }

    HDC dc = nullptr;
    int32_t objectsBefore = 0;
    int32_t dcsBefore = 0;
};

TEST_F(OffscreenTest, AnAreaWithinTheBudgetIsOneBandCopiedInPlace) {
    // Rectangles run top, left, bottom, right, so this is 20 rows of 100 pixels. Even at 32 bits a
    // pixel a row takes (100 / 8 + 1) * 32 = 416 bytes, 8320 in all, well under the 48000 allowed.
    const Rectangle area{40, 30, 60, 130};
    EXPECT_EQ(DrawInBands(area), (std::vector<Rectangle>{area}));
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);
    EXPECT_EQ(globals.currentDevice, &document.device);
    EXPECT_EQ(globals.defaultDevice.dc, nullptr);
    EXPECT_EQ(globals.defaultDevice.useCount, 0);

    // The bitmap was erased in the page colour from 0,0, then copied to the band's place on the device.
    const auto fills = DrawCallsNamed("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    // Recorded fills run left, top, right, bottom, the other way round from Rectangle.
    EXPECT_EQ(fills[0].values, (std::vector<int32_t>{0, 0, 100, 20}));
    EXPECT_NE(fills[0].dc, dc);
    const auto copies = DrawCallsNamed("BitBlt");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].dc, dc);
    // Destination x and y, width and height, then the source corner, which is 0,0 because the
    // bitmap holds just the band.
    EXPECT_EQ(copies[0].values, (std::vector<int32_t>{30, 40, 100, 20, 0, 0, static_cast<int32_t>(SRCCOPY)}));
    EXPECT_EQ(globals.defaultDevice.backgroundColor, document.pageColor);

    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].device, &globals.defaultDevice);
    EXPECT_EQ(notified[0].verb, DrawNotifyVerb::begin);
    EXPECT_EQ(notified[0].area, area);
    EXPECT_EQ(notified[0].origin, (Point{-40, -30}));
    EXPECT_EQ(notified[0].value, static_cast<int32_t>(DrawMode::offscreen));
    EXPECT_EQ(notified[1].verb, DrawNotifyVerb::end);
    EXPECT_EQ(notified[1].origin, (Point{-40, -30}));
}

TEST_F(OffscreenTest, ALargeAreaIsCutIntoBandsThatFitTheBudget) {
    struct Case {
        int bitsPixel;
        Rectangle area;
        std::vector<int32_t> bandHeights;
    };
    // The last band takes what is left over: 100 - 2 * 47 = 6 rows in the first case and 25 - 2 *
    // 11 = 3 in the second.
    const Case cases[] = {
        // Row bytes (1000 / 8 + 1) * 8 = 1008: 47 rows in 48000 bytes.
        {8, {0, 0, 100, 1000}, {47, 47, 6}},
        // Row bytes 126 * 32 = 4032: 11 rows.
        {32, {10, 5, 35, 1005}, {11, 11, 3}},
        // A row of 400000 pixels takes more than the budget: one row at a time, and the loop still ends.
        {8, {0, 0, 3, 400000}, {1, 1, 1}},
    };
    for (const Case& each : cases) {
        // The device was opened before the depth changes, so the expected heights hold only if the
        // depth is read again for each drawing.
        headless::SetTestBitsPixel(dc, each.bitsPixel);
        headless::ClearDrawCalls();
        const std::vector<Rectangle> bands = DrawInBands(each.area);
        // Must stop the test on a mismatch, because the loop below indexes bandHeights by band.
        ASSERT_EQ(bands.size(), each.bandHeights.size());
        int32_t top = each.area.top;
        for (size_t index = 0; index < bands.size(); ++index) {
            // Each band has to start where the one before ended and span the full width, so the
            // bands cover the area without gaps or overlap.
            EXPECT_EQ(bands[index], (Rectangle{top, each.area.left, top + each.bandHeights[index], each.area.right}));
            top += each.bandHeights[index];
        }
        const auto copies = DrawCallsNamed("BitBlt");
        ASSERT_EQ(copies.size(), bands.size());
        EXPECT_EQ(copies.back().values[1], bands.back().top);
        EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);
    }
}

TEST_F(OffscreenTest, ABeginInsideABandOnlyCounts) {
    const Rectangle area{0, 0, 10, 10}, inner{2, 2, 4, 4};
    Rectangle band, innerBand;
    Point origin, innerOrigin;
    kxBeginOffscreen(&document, &area, &band, &origin, DrawMode::offscreen, nullptr, 0);
    // Counted with the outer band's bitmap already made, so an unchanged count after the inner
    // begin shows that it created nothing of its own.
    const int32_t objects = headless::LiveGdiObjects();
    kxBeginOffscreen(&document, &inner, &innerBand, &innerOrigin, DrawMode::offscreen, nullptr, 0);
    EXPECT_EQ(headless::LiveGdiObjects(), objects);
    EXPECT_EQ(innerOrigin, (Point{-2, -2}));
    // The inner end answers 1, finished, but copies nothing and leaves the bitmap mode on; the
    // copy waits for the end that matches the first begin.
    EXPECT_EQ(kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &innerOrigin, &innerBand, 0), 1);
    EXPECT_TRUE(DrawCallsNamed("BitBlt").empty());
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::bitmap);
    EXPECT_EQ(kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &origin, &band, 0), 1);
    EXPECT_EQ(DrawCallsNamed("BitBlt").size(), 1u);
}

TEST_F(OffscreenTest, AScaledDeviceIsErasedAndDrawnStraightOn) {
    document.device.scale.factor = JoinHalves(2, 1);
    const Rectangle area{10, 20, 30, 40};
    Rectangle band;
    // Starts at a value other than zero to show that begin writes the origin even when no bitmap
    // is used.
    Point origin{7, 7};
    kxBeginOffscreen(&document, &area, &band, &origin, DrawMode::offscreen, nullptr, 0);
    EXPECT_EQ(band, area);
    EXPECT_EQ(origin, (Point{0, 0}));
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::scaledDevice);
    EXPECT_EQ(headless::MappingOf(dc).mode, MM_ISOTROPIC);
    const auto fills = DrawCallsNamed("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].dc, dc);
    // The fill is in unscaled coordinates, since the isotropic mapping set on the device does the
    // doubling; scaling the rectangle as well would enlarge it twice.
    EXPECT_EQ(fills[0].values, (std::vector<int32_t>{20, 10, 40, 30}));
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].device, &document.device);
    EXPECT_EQ(kxEndOffscreen(&document, DrawMode::offscreen, nullptr, &origin, &band, 0), 1);
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);
    EXPECT_TRUE(DrawCallsNamed("BitBlt").empty());
}

TEST_F(OffscreenTest, ErasingScalesAndMovesAndLeavesEmptyRectanglesAlone) {
    // Top equals bottom, so it has no rows although it is 40 wide; the nonzero answer reports that
    // nothing was painted.
    const Rectangle empty{10, 10, 10, 50};
    EXPECT_NE(kxEraseRectangle(&globals, &empty, nullptr, nullptr), 0);
    EXPECT_TRUE(headless::DrawCalls().empty());
    const Rectangle box{1, 2, 3, 4};
    const ScaleRecord twice{{0, 0}, JoinHalves(2, 1)};
    const Point offset{10, 100};
    EXPECT_EQ(kxEraseRectangle(&globals, &box, &twice, &offset), 0);
    const auto fills = DrawCallsNamed("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    // The offset is added before scaling: left (2 + 100) * 2 = 204 and top (1 + 10) * 2 = 22.
    // Scaling first would give 104 and 12.
    EXPECT_EQ(fills[0].values, (std::vector<int32_t>{204, 22, 208, 26}));
}

TEST_F(OffscreenTest, AScrollFillsWhatItExposesAndGathersItWhileAnotherIsUnderWay) {
    const Rectangle view{0, 0, 100, 200};
    Rectangle exposed{1, 1, 1, 1};
    // A scroll by nothing still returns a region, an empty one that the caller must delete, and it
    // overwrites the exposed rectangle with zeros.
    HRGN region = kxScrollDeviceRect(&document, &view, 0, 0, &exposed);
    EXPECT_NE(RegionIsEmpty(region), 0);
    EXPECT_EQ(exposed, (Rectangle{}));
    DeleteObject(region);

    document.docInfo.pageBackground = 0x00ABCDEF;
    region = kxScrollDeviceRect(&document, &view, 0, -30000, &exposed);  // pinned to -16380
    EXPECT_EQ(DrawCallsNamed("ScrollDC").back().values[1], -16380);
    // The view is only 100 rows high, so the pinned distance still uncovers all of it.
    EXPECT_EQ(exposed, view);
    DeleteObject(region);
    headless::ClearDrawCalls();

    // A first scroll's region is kept while the other axis scrolls; the second adds to it.
    document.device.extraClipRegion = kxScrollDeviceRect(&document, &view, 0, -10, nullptr);
    // The first scroll exposed rows 90 to 100 at full width, and this one exposes columns 180 to
    // 200. The returned handle is the device's own region, so it is deleted once, through the
    // device; the exposed rectangle describes the second strip alone.
    const HRGN both = kxScrollDeviceRect(&document, &view, -20, 0, &exposed);
    EXPECT_EQ(both, document.device.extraClipRegion);
    EXPECT_EQ(exposed, (Rectangle{0, 180, 100, 200}));
    WindowRect box;
    GetRgnBox(both, &box);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 100);
    EXPECT_EQ(box.right, 200);
    // The union is an L, stored as two rectangles: columns 180 to 200 for rows 0 to 90, then the
    // full width for rows 90 to 100.
    EXPECT_EQ(headless::RegionRects(both).size(), 2u);
    EXPECT_EQ(DrawCallsNamed("FillRgn").size(), 2u);

    // With the strip left unfilled nothing is painted.
    headless::ClearDrawCalls();
    document.docInfo.flags = DocInfoFlags::scrollLeavesStripUnfilled;
    // The result can be dropped because the scroll adds to extraClipRegion, which is still set and
    // is deleted below.
    kxScrollDeviceRect(&document, &view, 5, 0, nullptr);
    EXPECT_TRUE(DrawCallsNamed("FillRgn").empty());
    DeleteObject(document.device.extraClipRegion);
    document.device.extraClipRegion = nullptr;
}

TEST_F(OffscreenTest, TheClipIsTheShapesBoundsLimitedByAScrollInProgress) {
    const Rectangle visible{10, 20, 110, 220};
    document.visArea = kxRectToShape(&memory, &visible);
    // Printing, and below it the noDeviceClip flag, each leave the device context without any
    // clip.
    document.attributes = DocumentAttribute::printing;
    kxClipToShapes(&document, ClipMode::boundsOnly, nullptr);
    EXPECT_FALSE(headless::HasClip(dc));
    document.attributes = {};
    document.docInfo.flags = DocInfoFlags::noDeviceClip;
    kxClipToShapes(&document, ClipMode::boundsOnly, nullptr);
    EXPECT_FALSE(headless::HasClip(dc));

    document.docInfo.flags = {};
    kxClipToShapes(&document, ClipMode::boundsOnly, nullptr);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{20, 10, 220, 110}}));
    document.attributes = DocumentAttribute::scaledView;
    document.device.scale = {{0, 0}, JoinHalves(1, 2)};
    kxClipToShapes(&document, ClipMode::boundsOnly, nullptr);
    // Half of 20, 10, 220, 110: the shape is in document units and the clip in device units.
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{10, 5, 110, 55}}));
    document.attributes = {};
    document.device.scale = {};
    document.device.extraClipRegion = CreateRectRgn(0, 0, 50, 50);
    kxClipToShapes(&document, ClipMode::boundsOnly, nullptr);
    // The visible area cut down to the 50 by 50 scroll region, which limits the right and bottom
    // edges only.
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{20, 10, 50, 50}}));
    DeleteObject(document.device.extraClipRegion);
    document.device.extraClipRegion = nullptr;

    // The kept clip leaves the exclusion area out, and is built again only when the areas change.
    const Rectangle excluded{10, 20, 60, 70};
    document.excludeArea = kxRectToShape(&memory, &excluded);
    document.pageArea = kxRectToShape(&memory, &visible);
    // What remains of the visible area: right of the exclusion for rows 10 to 60, then the full
    // width for rows 60 to 110.
    const Edges withoutExclusion{{70, 10, 220, 60}, {20, 60, 220, 110}};
    kxClipToShapes(&document, ClipMode::cached, nullptr);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), withoutExclusion);
    EXPECT_EQ(Flat(headless::RegionRects(document.device.clipRegion)), withoutExclusion);
    // Emptying the shape alone changes nothing, because the kept region is reused until
    // changeFlags names the area. Code that edits one of these shapes must set the flag too.
    SetShapeRect(document.excludeArea, nullptr);
    kxClipToShapes(&document, ClipMode::cached, nullptr);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), withoutExclusion);
    document.device.changeFlags = DeviceChangeFlags::exclusionArea;
    kxClipToShapes(&document, ClipMode::cached, nullptr);
    EXPECT_EQ(Flat(headless::ClipRectsOf(dc)), (Edges{{20, 10, 220, 110}}));
    // Goes through the addresses so that the fields themselves become null and StopEngine passes
    // over them.
    for (Shape* shape : {&document.visArea, &document.excludeArea, &document.pageArea}) {
        kxDisposeShape(*shape);
        *shape = nullptr;
    }
}

TEST_F(OffscreenTest, RegionsAreInsetAndGrownOnEachAxis) {
    const HRGN region = CreateRectRgn(10, 20, 110, 70);
    // Horizontal amount first; positive shrinks and negative grows, on both sides. Left and right
    // go from 10 and 110 to 15 and 105, top and bottom from 20 and 70 to 17 and 73.
    InsetRegion(region, 5, -3);
    EXPECT_EQ(Flat(headless::RegionRects(region)), (Edges{{15, 17, 105, 73}}));
    // The region is 90 wide, so taking 50 from each side leaves nothing; the handle stays valid
    // and is filled again below.
    InsetRegion(region, 50, 0);
    EXPECT_NE(RegionIsEmpty(region), 0);
    const WindowRect rect{1, 2, 3, 4};
    SetRegionRect(region, &rect);
    EXPECT_EQ(RegionIsEmpty(region), 0);
    EXPECT_EQ(Flat(headless::RegionRects(region)), (Edges{{1, 2, 3, 4}}));
    DeleteObject(region);

    document.scale = {{3, 4}, JoinHalves(3, 2)};
    document.scaleFactor = JoinHalves(3, 2);
    kxApplyDeviceScaling(&document);
    EXPECT_EQ(document.device.scale.origin, (Point{3, 4}));
    EXPECT_EQ(document.device.scale.factor, JoinHalves(3, 2));
    // The scale has moved to the device, and the document's own factor is cleared.
    EXPECT_EQ(document.scale.factor, 0);
}

}  // namespace
}  // namespace kx::testing
