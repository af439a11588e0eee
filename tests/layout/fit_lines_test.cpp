/*
 * Checks how a line gets its place: cut by exclusion rectangles, moved on to another page area, or
 * matched with the other cells of its table row. The cutting tests call the cutter on a bare line
 * and compare the narrowed line and the gathered pieces. The area tests build one line and its
 * layout context by hand and call the fitting functions directly, so pointers taken in the setup
 * must stay in use until teardown. The table test runs the complete layout and reads the resulting
 * records. Rectangles are written top, left, bottom, right throughout.
 */
#include "layout/fit_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/tables/structure.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class CutLineTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // Starts with no records; the cutter fills it. It comes from the fixture's memory, so
        // teardown disposes of it before the base class runs its own teardown.
        pieces = kxAllocateNewRef(&memory, sizeof(Rectangle), 0, 4, true);
    }
    void TearDown() override {
        DisposeMemory(pieces);
        DocumentFixture::TearDown();
    }
    // Replaces the whole anchor list. The size is set first because the copy writes into existing
    // records and does not grow the array.
    void SetAnchors(std::initializer_list<AreaAnchor> anchors) {
        DocumentRecord* const record = Record();
        SetMemorySize(record->areaAnchors, static_cast<int32_t>(anchors.size()));
        std::ranges::copy(anchors, UseRecords<AreaAnchor>(record->areaAnchors).begin());
        UnuseMemory(record->areaAnchors);
        Release();
    }
    // Returns a copy because the span may only be read while the memory is in use. The closing
    // sentinel is part of the result.
    std::vector<Rectangle> Pieces() {
        const std::span all = UseRecords<Rectangle>(pieces);
        std::vector<Rectangle> copy(all.begin(), all.end());
        UnuseMemory(pieces);
        return copy;
    }

    MemoryRef pieces = nullptr;
};

TEST_F(CutLineTest, NarrowsTheLineAndGathersPieces) {
    struct Case {
        const char* name;
        std::initializer_list<Rectangle> exclusions;
        uint16_t parFlags;
        int32_t count;
        Rectangle line;  // after the cut; it starts as {0, 0, 20, 300}
        std::vector<Rectangle> pieces;
        int32_t lowest;
    };
    const uint16_t fullWidth = Raw(ParFlags::clearsExclusions);
    // Closes a list that has pieces and is not included in the returned count. Its left edge, 301,
    // lies one past the area's right edge of 300, so it stays behind all real pieces in
    // left-to-right order.
    const Rectangle sentinel{0x7FFFFFFF, 301, 0x7FFFFFFF, 301};
    // Pieces are clipped to the line, but the reported bottom is not: the exclusion from 5 to 50
    // gives a piece ending at 20 and reports 50. With several exclusions the smallest bottom is
    // reported, so bottoms of 10 and 30 give 10. In the full-width case the piece spans 0 to 300
    // and the line comes back with left 300 and right 0, which leaves no room in it.
    const Case cases[] = {
        {"too little room on the left", {{5, 10, 50, 60}}, 0, 1, {0, 60, 20, 300}, {{5, 10, 20, 60}, sentinel}, 50},
        {"room on both sides", {{5, 100, 50, 160}}, 0, 1, {0, 0, 20, 300}, {{5, 100, 20, 160}, sentinel}, 50},
        {"near neighbours make one piece",
         {{0, 100, 10, 150}, {0, 160, 30, 200}},
         0,
         1,
         {0, 0, 20, 300},
         {{0, 100, 20, 200}, sentinel},
         10},
        {"pieces sorted by left edge",
         {{0, 200, 10, 250}, {0, 50, 12, 80}},
         0,
         2,
         {0, 0, 20, 300},
         {{0, 50, 12, 80}, {0, 200, 10, 250}, sentinel},
         10},
        {"full width", {{5, 100, 10, 150}}, fullWidth, 1, {0, 300, 20, 0}, {{5, 0, 10, 300}, sentinel}, 10},
        {"line misses the area", {{30, 0, 40, 300}}, 0, 0, {0, 0, 20, 300}, {}, 0},
    };
    for (const Case& c : cases) {
        SetAreas(&memory, document, {{0, 0, 1000, 300}}, c.exclusions);
        // Empties the list left by the previous case; the case that misses the area expects no
        // records at all, not even a sentinel.
        SetMemorySize(pieces, 0);
        Rectangle line{0, 0, 20, 300};
        int32_t lowest = 0;
        const int32_t count = kxCutLineByExclusions(Record(), &line, 20, &lowest, 0, c.parFlags, pieces);
        Release();
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
        EXPECT_EQ(Pieces(), c.pieces) << c.name;
        // The reported bottom is compared only where something cut the line.
        if (c.count > 0) {
            EXPECT_EQ(lowest, c.lowest) << c.name;
        }
    }
}

TEST_F(CutLineTest, RectanglesAnchoredLaterDoNotPushEarlierLines) {
    SetAreas(&memory, document, {{0, 0, 1000, 300}}, {{0, 0, 50, 100}, {0, 200, 50, 300}});
    // Each anchor starts with a text offset and the number of the rectangle it holds, the same
    // number that is passed to IsAreaAnchoredAfter below. Rectangle 1 has two anchors, at 10 and
    // 40, and the later one decides: a line at 10 is pushed by rectangle 2 alone.
    SetAnchors({{10, 1, 0}, {10, 2, 0}, {40, 1, 0}});
    struct Case {
        int32_t lineOffset;
        bool first;  // anchored after the line
        bool second;
        int32_t pieces;
    };
    const Case cases[] = {
        {0, true, true, 0},     // both wait for their anchors
        {10, true, false, 1},   // both anchored at this line; the first also later
        {40, false, false, 2},  // from the last anchor on, both push the line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAreaAnchoredAfter(Record(), c.lineOffset, 1), c.first) << c.lineOffset;
        EXPECT_EQ(IsAreaAnchoredAfter(Record(), c.lineOffset, 2), c.second) << c.lineOffset;
        Rectangle line{10, 0, 30, 300};
        int32_t lowest = 0;
        EXPECT_EQ(kxCutLineByExclusions(Record(), &line, 20, &lowest, c.lineOffset, 0, pieces), c.pieces)
            << c.lineOffset;
        // One release for each of the three Record() calls made in the checks above.
        Release();
        Release();
        Release();
    }
}

// A hand-made layout context over the document's page area, with one line of one record built in area 0.
class FitLineTest : public DocumentFixture {
protected:
    // Builds the state the fitting functions find after a line has been built: the first record is
    // the line, the second is where the next one would go, the third is the terminator. The text
    // goes in before any pointer into the document is taken.
    void Prepare(std::initializer_list<Rectangle> rects, DocInfoFlags flags, Rectangle line) {
        SetAreas(&memory, document, rects);
        Insert("hello world", 0);
        record = Record();
        record->docInfo.flags = flags;
        // The narrow areas further down are 10 wide and fall below this; the areas of the other
        // tests are at least 100 wide.
        record->globals->minLineWidth = 16;
        points = kxAllocateNewRef(&memory, sizeof(LinePoint), 3, 4, true);
        LinePoint* const first = static_cast<LinePoint*>(UseMemory(points));
        first[0].flags = LinePointFlags::lineStart | LinePointFlags::lineEnd | LinePointFlags::valid;
        first[0].bounds = line;
        first[1].offset = 5;
        first[2].flags = terminatorFlags;
        context.pointsRef = points;
        // Points at the record after the built line, which is why First() looks one record back.
        context.point = first + 1;
        context.lineRecordCount = 1;
        context.lineChars = 5;
        context.line = line;
        context.block = UseRecords<TextBlock>(record->textBlocks).data();
        // The first rectangle of the shape is skipped, so index 0 is the first area. The context
        // keeps raw pointers into this memory, and it stays in use until TearDown.
        context.areaRects = static_cast<Rectangle*>(UseMemory(record->pageArea)) + 1;
        context.lastArea = static_cast<int32_t>(rects.size()) - 1;
        context.repeatingPages = Has(flags, DocInfoFlags::pagesRepeatDown) ? 1 : 0;
        // Stays 0 when pages do not repeat; otherwise it is the number of areas, for example 3 for
        // three rectangles.
        context.rectsPerPage = context.repeatingPages != 0 ? context.lastArea + 1 : 0;
        context.areaRect = context.savedAreaRect = context.areaRects;
        context.area = context.areaRects[0];
        context.area.top = line.top;
        context.insetsArea = 0;
        GetShapeBounds(record->pageArea, &context.pageBounds);
    }
    void TearDown() override {
        // The record is null if a test ended before Prepare reached it, and then there is nothing
        // to give back.
        if (record != nullptr) {
            UnuseMemory(record->pageArea);
            UnuseMemory(record->textBlocks);
            UnuseMemory(points);
            DisposeMemory(points);
            Release();
        }
        DocumentFixture::TearDown();
    }
    LinePoint& First() { return context.point[-1]; }

    DocumentRecord* record = nullptr;
    MemoryRef points = nullptr;
    LineLayoutContext context{};
};

constexpr DocInfoFlags bounded = DocInfoFlags::boundedPageArea;

TEST_F(FitLineTest, ALineThatFitsStays) {
    Prepare({{0, 0, 100, 200}, {0, 300, 100, 500}}, bounded, {50, 0, 70, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(context.areaNumber, 0);
    EXPECT_EQ(First().bounds, (Rectangle{50, 0, 70, 150}));
}

// The line would end at 110, below the area's bottom of 100. Both areas are 200 wide, so the line
// breaks stay valid and the built line is only shifted: its height of 20 and width of 150 are
// kept, giving 0 to 20 and 300 to 450.
TEST_F(FitLineTest, ALineBelowTheAreaMovesAsBuiltToAnAreaAsWide) {
    Prepare({{0, 0, 100, 200}, {0, 300, 100, 500}}, bounded, {90, 0, 110, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(context.areaNumber, 1);
    EXPECT_EQ(context.savedAreaNumber, 1);
    EXPECT_EQ(First().areaIndex, 1);
    EXPECT_EQ(First().bounds, (Rectangle{0, 300, 20, 450}));
    EXPECT_EQ(context.area.top, 20);  // the next line starts below the moved one
}

// The next area is 150 wide instead of 200, so the line breaks may no longer hold. The result 0
// tells the caller to build the line again, and the context already describes the new area with
// its left and right limits.
TEST_F(FitLineTest, ALineBelowTheAreaIsBuiltAgainInANarrowerOne) {
    Prepare({{0, 0, 100, 200}, {0, 300, 100, 450}}, bounded, {90, 0, 110, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 0);
    EXPECT_EQ(context.areaNumber, 1);
    EXPECT_EQ(context.area, (Rectangle{0, 300, 100, 450}));
    EXPECT_EQ(context.minLeft, 300);
    EXPECT_EQ(context.maxRight, 450);
}

// The line overruns the bottom by 10, but there is no further area to take it, so it is accepted
// where it is.
TEST_F(FitLineTest, TheLastAreaKeepsALineWithoutRepeatingPages) {
    Prepare({{0, 0, 100, 200}}, bounded, {90, 0, 110, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(context.areaNumber, 0);
}

// The same line and areas as in the moving test, without the bounded flag: the bottom at 100 is
// then no limit.
TEST_F(FitLineTest, UnboundedAreasJudgeNothing) {
    Prepare({{0, 0, 100, 200}, {0, 300, 100, 500}}, DocInfoFlags{}, {90, 0, 110, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(context.areaNumber, 0);
}

TEST_F(FitLineTest, AForcedBreakMovesALineThatFits) {
    Prepare({{0, 0, 100, 200}, {0, 300, 100, 500}}, bounded, {50, 0, 70, 150});
    First().offset = 3;
    // Matches the start of the line, so it must move although it ends at 70 of 100. The offset is
    // reset to -1 once used, so the same break does not move a line twice.
    record->forcedBreakOffset = 3;
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(context.areaNumber, 1);
    EXPECT_EQ(record->forcedBreakOffset, -1);
}

// The line is 50 high and the next rectangle only 30. It is still placed there and accepted,
// running 20 past the bottom, instead of being sent on again.
TEST_F(FitLineTest, ALineTallerThanARepeatedRectangleIsTakenAsBuilt) {
    Prepare({{0, 0, 100, 200}, {0, 300, 30, 500}}, bounded | DocInfoFlags::pagesRepeatDown, {90, 0, 140, 150});
    EXPECT_EQ(kxDefaultDocumentFitLineProc(record, &context), 1);
    EXPECT_EQ(First().areaIndex, 1);
    EXPECT_EQ(First().bounds, (Rectangle{0, 300, 50, 450}));
}

TEST_F(FitLineTest, PageAndContainerBreaksChooseTheNextArea) {
    Prepare({{0, 0, 100, 100}, {0, 100, 100, 200}, {0, 200, 100, 300}}, bounded | DocInfoFlags::pagesRepeatDown,
            {0, 0, 20, 50});
    for (const auto& [flags, area, pageTop] : {std::tuple{LinePointFlags::endsWithPageBreak, 3, 100},
                                               std::tuple{LinePointFlags::endsWithContainerBreak, 1, 0}}) {
        // The previous round has advanced the context, so both rounds must be set back to area 0.
        // A page break then skips the rest of the page: with three areas per page it leads to area
        // 3, whose top is one page height of 100 further down. A container break leads to area 1
        // on the same page.
        context.areaNumber = context.savedAreaNumber = 0;
        context.areaRect = context.savedAreaRect = context.areaRects;
        context.lineFlags = flags | LinePointFlags::lineEnd;
        First().flags = context.lineFlags | LinePointFlags::lineStart;
        AdvanceLine(record, &context);
        EXPECT_EQ(context.areaNumber, area);
        EXPECT_EQ(context.savedAreaNumber, area);
        EXPECT_EQ(context.area.top, pageTop);
    }
}

TEST_F(FitLineTest, NarrowAreasAreSkippedUpToTheLast) {
    Prepare({{0, 0, 100, 10}, {0, 10, 100, 20}, {0, 20, 100, 30}}, bounded, {0, 0, 20, 10});
    // The first call moves on and returns false. The second starts at the last area, which is
    // taken although it is narrow, and returns true; otherwise a caller that repeats until true
    // would not end.
    EXPECT_FALSE(SkipNarrowAreas(record, &context));
    EXPECT_EQ(context.areaNumber, 2);  // all are narrow: the last one
    EXPECT_TRUE(SkipNarrowAreas(record, &context));
}

// The cells of a row share their padding and their baseline, the cell that ends the table too: the builder
// leaves the walk in the paragraph after the line, whose padding (none, outside the table) is not the row's.
class TableRowFitTest : public DocumentFixture {};

TEST_F(TableRowFitTest, EveryCellHasTheRowsPaddingAndBaseline) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    Insert("z", 0);
    TableDescriptor descriptor{};
    descriptor.tableColumns = 3;
    descriptor.tableColumnWidth = 100;
    descriptor.cellBorder = 0x01010101;
    ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 0, &descriptor, 2, DrawMode::none); }), FailureCode::none);
    ASSERT_EQ(DocumentText(document), "\t\t\r\t\t\rz");
    // Goes from the back to the front so that an insertion does not shift the positions still to
    // come. Each cell of both rows then holds one character.
    for (const int32_t at : {5, 4, 3, 2, 1, 0}) Insert("x", at);
    ParInfo par{};
    ParInfo mask{};
    par.cellVerticalPadding = 0x00030004;  // 4 above, 3 below
    std::memset(&mask.cellVerticalPadding, 0xFF, sizeof mask.cellVerticalPadding);
    // Reaches the paragraph end of the second row at 11 and leaves out the z at 12, which keeps
    // its own padding.
    const OffsetPair rows{0, 11};
    kxSetParInfo(document, &rows, &par, &mask, DrawMode::none);

    DocumentRecord* const record = Record();
    MarkAllForLayout(record);
    LayOutAll(record);
    Release();
    const std::vector<ProbedPoint> points = ProbePoints(Record());
    Release();
    // x0 TAB1 x2 TAB3 x4 CR5 | x6 TAB7 x8 TAB9 x10 CR11 | z12: each row's first record leads.
    for (const int32_t rowStart : {0, 6}) {
        const auto lead = std::ranges::find(points, rowStart, &ProbedPoint::offset);
        ASSERT_NE(lead, points.end());
        EXPECT_GE(lead->textTop, 3) << "row at " << rowStart;
        for (const ProbedPoint& point : points) {
            // A row has six characters, three cells with an x and an end mark each, so the rows
            // cover offsets 0 to 5 and 6 to 11.
            if (point.offset < rowStart || point.offset >= rowStart + 6) continue;
            EXPECT_EQ(point.bounds.bottom, lead->bounds.bottom) << "record at " << point.offset;
            EXPECT_EQ(point.textTop, lead->textTop) << "record at " << point.offset;
        }
    }
}

}  // namespace
}  // namespace kx::testing
