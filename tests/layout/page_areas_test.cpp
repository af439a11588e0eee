/*
 * Checks how a document's page area is numbered over repeated pages, walked, erased, resized and
 * scrolled, and also how unique ids are counted and line bounds united. The fixture lays out three
 * columns, and SetFlags writes the repeat settings and installs two procedures that log what the
 * engine asks of them. The walk and erase tests then compare that log, in order, with the calls
 * they expect, so SetFlags has to run before the walk.
 */
#include "layout/page_areas.h"

#include <gtest/gtest.h>

#include <vector>

#include "kxtext/linedraw.h"
#include "layout/area_shapes.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Three columns of one page: the page area is 500 high and 300 wide.
constexpr Rectangle column1{0, 0, 500, 100};
constexpr Rectangle column2{0, 100, 500, 200};
constexpr Rectangle column3{0, 200, 500, 300};

// One call of the area procedure. The rectangle is stored by value, as the procedure only gets a
// pointer to it, and the context is reduced to whether there was one, so that whole logs can be
// compared with ==.
struct AreaCall {
    int16_t number;
    PageAreaVerb verb;
    Rectangle rect;
    bool hasContext;

    friend bool operator==(const AreaCall&, const AreaCall&) = default;
};

// A plain function pointer cannot carry the fixture, so RecordAreaProc finds the running test's
// list here. It is set only between SetUp and TearDown, and the procedure must not be called
// outside that time.
std::vector<AreaCall>* calls = nullptr;
// Goes up for prepare and down for any other verb, so an equal number of both brings it back to
// where it was.
int prepareDepth = 0;

void RecordAreaProc(DocumentRecord*, int16_t number, Rectangle* rect, ScaleRecord*, Point*, PageAreaVerb verb,
                    LineDrawContext* context) {
    calls->push_back({number, verb, *rect, context != nullptr});
}

void CountPrepare(DocumentRecord*, PrepareDeviceVerb verb, DeviceRecord*, const EngineColor*) {
    prepareDepth += verb == PrepareDeviceVerb::prepare ? 1 : -1;
}

class PageAreasTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        calls = &recorded;
        SetAreas(&memory, document, {column1, column2, column3});
    }
    void TearDown() override {
        calls = nullptr;
        DocumentFixture::TearDown();
    }
    void SetFlags(DocInfoFlags flags, int32_t gapV = 0, int32_t gapH = 0) {
        DocumentRecord* const record = Record();
        record->docInfo.flags = flags;
        record->docInfo.pageGapV = gapV;
        record->docInfo.pageGapH = gapH;
        record->procs.pageAreaProc = &RecordAreaProc;
        record->procs.prepareDeviceProc = &CountPrepare;
        Release();
    }

    std::vector<AreaCall> recorded;
};

TEST_F(PageAreasTest, MapsNumbersOverRepeatedPages) {
    struct Case {
        DocInfoFlags flags;
        int32_t number;
        int32_t index;
        Point offset;
    };
    const DocInfoFlags down = DocInfoFlags::pagesRepeatDown;
    const DocInfoFlags across = DocInfoFlags::pagesRepeatAcross;
    // With three rectangles to a page, number 7 is page 7 / 3 = 2 and index 7 % 3 = 1. When pages
    // repeat both ways, number 4 is on page 1 and moves by one page and gap in each direction.
    const Case cases[] = {
        {down, 7, 1, {1040, 0}},   // page 2: 2 x (500 + 20)
        {down, 2, 2, {0, 0}},      // the template page
        {across, 7, 1, {0, 620}},  // 2 x (300 + 10)
        {down | across, 4, 1, {520, 310}},
        {DocInfoFlags{}, 1, 1, {0, 0}},  // no repeating: the number is the index
        {DocInfoFlags{}, 9, 2, {0, 0}},  // held within the rectangles
        {down, -5, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SetFlags(c.flags, 20, 10);
        Point offset{-1, -1};
        const int32_t index = kxMapRepeatingAreaRect(Record(), c.number, &offset);
        Release();
        EXPECT_EQ(index, c.index) << c.number;
        EXPECT_EQ(offset, c.offset) << c.number;
    }
}

TEST_F(PageAreasTest, SettingTheSameBoundsCountsAChangeOnly) {
    DocumentRecord* record = Record();
    // Cleared so that a flag seen after the call can only come from that call.
    record->device.changeFlags = DeviceChangeFlags{};
    const int32_t changes = record->changeCount;
    Release();
    // This is the box around the three columns, so the page area does not change. The change count
    // and the stale select points are still expected.
    const Rectangle same{0, 0, 500, 300};
    kxSetAreaBounds(document, &same, nullptr);
    record = Record();
    EXPECT_EQ(record->device.changeFlags, DeviceChangeFlags{});
    EXPECT_EQ(record->changeCount, changes + 1);
    EXPECT_TRUE(Has(record->attributes, DocumentAttribute::selectPointsStale));
    Release();

    const Rectangle page{10, 20, 400, 220};
    const Rectangle visible{5, 6, 300, 250};
    kxSetAreaBounds(document, &page, &visible);
    Rectangle pageOut{};
    Rectangle visibleOut{};
    kxAreaBounds(document, &pageOut, &visibleOut);
    EXPECT_EQ(pageOut, page);
    EXPECT_EQ(visibleOut, visible);
    record = Record();
    EXPECT_TRUE(HasAll(record->device.changeFlags, DeviceChangeFlags::pageArea | DeviceChangeFlags::visibleArea));
    EXPECT_EQ(record->visOrigin, (Point{5, 6}));
    EXPECT_EQ(record->textBounds.top, 10);
    EXPECT_EQ(record->textBounds.left, 20);
    EXPECT_EQ(record->textBounds.right, 220);
    Release();
}

TEST_F(PageAreasTest, BoundedWalkHandsOutAStretchOfPages) {
    SetFlags(DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea, 20);
    // An edge holds a rectangle number counted from 0 and a vertical position, while the area
    // procedure is told numbers counted from 1, hence 5 and 6 in the log.
    const AreaEdge first{4, 600};  // column 2 of page 1, which starts 520 down
    const AreaEdge last{5, 700};
    kxWalkPageAreaRects(Record(), nullptr, nullptr, &first, &last);
    Release();
    // Column 2 of page 1 spans 520 to 1020 and is cut at the top by the first edge; column 3
    // starts at 520 and is cut at 700 by the last one.
    const Rectangle second{600, 100, 1020, 200};
    const Rectangle third{520, 200, 700, 300};
    const std::vector<AreaCall> expected = {
        {5, PageAreaVerb::areaBegins, second, true}, {5, PageAreaVerb::erase, second, false},
        {6, PageAreaVerb::areaBegins, third, true},  {6, PageAreaVerb::erase, third, false},
        {5, PageAreaVerb::areaEnds, third, true},
    };
    EXPECT_EQ(recorded, expected);
}

TEST_F(PageAreasTest, BoundedWalkReachesPagesRepeatedAcross) {
    // Page 1 lies 310 to the right: its rectangles are numbers 3 to 5.
    SetFlags(DocInfoFlags::pagesRepeatAcross | DocInfoFlags::boundedPageArea, 0, 10);
    const AreaEdge first{3, 0};
    const AreaEdge last{5, 500};
    kxWalkPageAreaRects(Record(), nullptr, nullptr, &first, &last);
    Release();
    std::vector<AreaCall> expected;
    int16_t number = 4;
    for (const Rectangle& column : {column1, column2, column3}) {
        const Rectangle moved{column.top, column.left + 310, column.bottom, column.right + 310};
        expected.push_back({number, PageAreaVerb::areaBegins, moved, true});
        expected.push_back({number, PageAreaVerb::erase, moved, false});
        ++number;
    }
    // The closing call repeats the last rectangle but carries 5, the number in the last edge,
    // although that rectangle was begun as 6. The list argument is built before the vector grows,
    // so reading back() here is sound.
    expected.push_back({5, PageAreaVerb::areaEnds, expected.back().rect, true});
    EXPECT_EQ(recorded, expected);
}

TEST_F(PageAreasTest, UnboundedWalkReachesTheTextOrBelowTheView) {
    SetFlags(DocInfoFlags{});
    // A view far below the text: the rectangles reach 8 below it. A view above the text: they end with the text.
    for (const bool viewBelow : {true, false}) {
        const Rectangle visible = viewBelow ? Rectangle{0, 0, 5000, 300} : Rectangle{-100, 0, -50, 300};
        kxSetAreaBounds(document, nullptr, &visible);
        recorded.clear();
        Record()->textBounds.bottom = 900;
        Release();
        kxWalkPageAreaRects(Record(), nullptr, nullptr, nullptr, nullptr);
        // Read after the walk, so the expected rectangle uses the bottom as the walk left it and
        // not the 900 set above.
        const int32_t textBottom = Record()->textBounds.bottom;
        // Two releases, as the record passed to the walk is still held along with the one just
        // read.
        Release();
        Release();
        ASSERT_GT(textBottom, 0);
        // Three rectangles with a begin and an erase each, then one end: entry 4 begins the third
        // column and entry 6 closes the walk.
        ASSERT_EQ(recorded.size(), 7u);
        EXPECT_EQ(recorded[4].rect, (Rectangle{0, 200, viewBelow ? 5008 : textBottom, 300}));
        EXPECT_EQ(recorded[6].verb, PageAreaVerb::areaEnds);
        EXPECT_EQ(recorded[6].number, 3);
    }
}

TEST_F(PageAreasTest, ErasesOnlyTheRectanglesThatMeetTheClip) {
    SetFlags(DocInfoFlags{});
    Shape shape = MakeShape(&memory, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    const Rectangle clip{5, 5, 25, 50};
    kxErasePageAreaShape(document, shape, nullptr, nullptr, &clip);
    // The opening call gets the shape's bounds cut to the clip, each erase gets one rectangle cut
    // to it, and the closing call gets the uncut bounds.
    const std::vector<AreaCall> expected = {
        {1, PageAreaVerb::areaBegins, {5, 5, 25, 10}, true},
        {1, PageAreaVerb::erase, {5, 5, 10, 10}, false},
        {2, PageAreaVerb::erase, {20, 5, 25, 10}, false},
        {1, PageAreaVerb::areaEnds, {0, 0, 30, 10}, true},
    };
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(prepareDepth, 0);
    recorded.clear();
    const Rectangle away{100, 100, 200, 200};
    kxErasePageAreaShape(document, shape, nullptr, nullptr, &away);
    // A clip that misses the shape leaves out the opening and closing calls too.
    EXPECT_TRUE(recorded.empty());
    kxDisposeShape(shape);
}

TEST_F(PageAreasTest, VisibleAreaFollowsTheScroll) {
    const Rectangle visible{10, 20, 110, 220};
    kxSetAreaBounds(document, nullptr, &visible);
    const Point scroll{100, 50};
    const Point base{30, 0};
    kxMoveVisibleArea(document, nullptr, &scroll);
    Rectangle bounds{};
    kxAreaBounds(document, nullptr, &bounds);
    EXPECT_EQ(bounds, (Rectangle{110, 70, 210, 270}));
    kxMoveVisibleArea(document, &base, &scroll);
    kxAreaBounds(document, nullptr, &bounds);
    // The scroll counts from the origin set above and does not add up over calls: the top is 10 +
    // 100 - 30 = 80, where adding to the 110 of the first move would give 180.
    EXPECT_EQ(bounds, (Rectangle{80, 70, 180, 270}));
}

TEST_F(PageAreasTest, UniqueIdsCountInTheRootDocument) {
    DocumentRef clone = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
    ASSERT_NE(clone, nullptr);
    // Linked by hand to share the document's tables, so ids asked of either one come from a single
    // counter and cannot collide.
    static_cast<DocumentRecord*>(UseMemory(clone))->sharedTablesDoc = document;
    UnuseMemory(clone);
    EXPECT_EQ(kxNewUniqueID(clone), 1);
    EXPECT_EQ(kxNewUniqueID(document), 2);
    DocumentRef ref = clone;
    DocumentRecord* const root = kxUseRootDocument(&ref);
    EXPECT_EQ(ref, document);
    EXPECT_EQ(root->uniqueIdCounter, 2);
    // The call replaced ref with the root document, so this gives back the root and not the clone.
    UnuseMemory(ref);
    EXPECT_EQ(static_cast<DocumentRecord*>(UseMemory(clone))->uniqueIdCounter, 0);
    UnuseMemory(clone);
    kxDispose(clone);
}

TEST(LineBoundsTest, UnitesTheRecordsOfOneLine) {
    LinePoint points[3]{};
    points[0].bounds = {0, 0, 10, 30};
    points[1].bounds = {0, 30, 12, 50};
    // Ends the line at the second record, so the third one must not count; with it the bottom
    // would be 20 instead of 12.
    points[1].flags = LinePointFlags::lineEnd;
    points[2].bounds = {12, 0, 20, 40};
    Rectangle out{};
    LineBoundsFromPoint(&points[0], &out);
    EXPECT_EQ(out, (Rectangle{0, 0, 12, 50}));
    // The union starts at the given record and does not look back, so the left is 30 here.
    LineBoundsFromPoint(&points[1], &out);
    EXPECT_EQ(out, (Rectangle{0, 30, 12, 50}));
}

}  // namespace
}  // namespace kx::testing
