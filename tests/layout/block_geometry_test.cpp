/*
 * These tests check the geometry of blocks and lines against a page 200 high and 300 wide that has
 * one exclusion rectangle at its top left part. The fixture swaps the base fixture's document for
 * one with these areas, and the tests then fill a LineLayoutContext or line records by hand and
 * call one layout function directly. Rectangles are written top, left, bottom, right. Record() and
 * Release() come in pairs, and so do UseRecords and UnuseMemory, also where the function under
 * test is what put the memory in use.
 */
#include "layout/block_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "kxtext/geometry.h"
#include "layout/lines_test_support.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

// Page numbers handed to RecordInsetsPage, in call order. It stands outside the fixture because
// the procedure is a plain function, so SetUp has to empty it before each test.
std::vector<int32_t> insetPages;

// Writes the page number into the bottom inset. The areas expected below still end at bottom 100,
// so this inset is not taken off context.area.
void RecordInsetsPage(DocumentRecord*, int32_t page, Rectangle* insets) {
    insetPages.push_back(page);
    insets->bottom = page;  // the procedure may change the insets
}

class BlockGeometryTest : public LinesFixture {
protected:
    void SetUp() override {
        LinesFixture::SetUp();
        const Rectangle page{0, 0, 200, 300};
        const Rectangle exclusion{50, 0, 60, 10};
        const Shape pageShape = kxRectToShape(&memory, &page);
        const Shape exclusionShape = kxRectToShape(&memory, &exclusion);
        // The base fixture's document has to go before its handle is overwritten, or nothing could
        // dispose of it later.
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, pageShape, exclusionShape, DocumentAttribute{});
        kxDisposeShape(pageShape);
        kxDisposeShape(exclusionShape);
        ASSERT_NE(document, nullptr);
        insetPages.clear();
    }

    // Replaces the whole anchor array. The size is set first, because the span from UseRecords
    // must cover all the new anchors when they are copied in. The tests pass anchors in ascending
    // offset.
    void SetAnchors(std::initializer_list<AreaAnchor> anchors) {
        DocumentRecord* const record = Record();
        SetMemorySize(record->areaAnchors, static_cast<int32_t>(anchors.size()));
        std::ranges::copy(anchors, UseRecords<AreaAnchor>(record->areaAnchors).begin());
        UnuseMemory(record->areaAnchors);
        Release();
    }

    // Index 0 holds the bounds of the whole shape and the rectangles start at 1. The record is
    // copied out, so the caller has nothing to unuse.
    Rectangle ExclusionRect(DocumentRecord* record, int32_t index) {
        Rectangle rect{};
        GetMemoryRecord(record->excludeArea, index, &rect);
        return rect;
    }
};

// With three rectangles to a page, the left margin goes to the first one and the right margin to
// the last. Area 4 is in the middle (4 % 3 = 1) and becomes {5, 0, 100, 300}; area 5 is last and
// ends at 300 - 20 = 280. The top margin 5 applies to all three.
TEST_F(BlockGeometryTest, RepeatingPagesNarrowTheOuterRectanglesOfEachPage) {
    DocumentRecord* const record = Record();
    record->docInfo.flags = DocInfoFlags::extraMarginsApply;
    record->docInfo.extraMargins = {5, 10, 0, 20};
    record->procs.pageInsetsProc = &RecordInsetsPage;
    LineLayoutContext context{};
    context.rectsPerPage = 3;
    // No area has this number, so area 0 counts as new and its margins are asked for. The function
    // then keeps the last area here.
    context.insetsArea = -1;
    for (int32_t area = 0; area < 7; ++area) {
        // The margins are taken off in place, so the full area has to be set again before each
        // call.
        context.area = {0, 0, 100, 300};
        kxApplyPageMargins(record, area, &context, 1);
        const bool first = area % 3 == 0;
        const bool last = area % 3 == 2;
        EXPECT_EQ(context.area, (Rectangle{5, first ? 10 : 0, 100, last ? 280 : 300})) << area;
        EXPECT_EQ(context.insetsArea, area);
    }
    EXPECT_EQ(insetPages, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    // The same area again: the margins are not asked for again and the top stays.
    context.area = {0, 0, 100, 300};
    // The loop left insetsArea at 6, so this is a repeat. 6 % 3 is 0, which is why the left margin
    // 10 still applies while the top stays 0.
    kxApplyPageMargins(record, 6, &context, 1);
    EXPECT_EQ(context.area, (Rectangle{0, 10, 100, 300}));
    EXPECT_EQ(insetPages.size(), 7u);
    Release();
}

// The left and right margins need extraMarginsApply, the top one needs applyTop as well, and
// boundedPageArea turns all of them off. The insets procedure is installed but must not be called.
TEST_F(BlockGeometryTest, WithoutRepeatingPagesOnlyTheExtraMarginsApply) {
    DocumentRecord* const record = Record();
    record->docInfo.extraMargins = {5, 10, 0, 20};
    record->procs.pageInsetsProc = &RecordInsetsPage;
    struct Case {
        DocInfoFlags flags;
        Bool16 applyTop;
        Rectangle area;
    };
    for (const Case c :
         {Case{DocInfoFlags{}, 1, {0, 0, 100, 300}}, Case{DocInfoFlags::extraMarginsApply, 0, {0, 10, 100, 280}},
          Case{DocInfoFlags::extraMarginsApply, 1, {5, 10, 100, 280}},
          Case{DocInfoFlags::extraMarginsApply | DocInfoFlags::boundedPageArea, 1, {0, 0, 100, 300}}}) {
        record->docInfo.flags = c.flags;
        LineLayoutContext context{};
        context.area = {0, 0, 100, 300};
        kxApplyPageMargins(record, 0, &context, c.applyTop);
        EXPECT_EQ(context.area, c.area) << Raw(c.flags);
    }
    EXPECT_TRUE(insetPages.empty());
    Release();
}

// The page ends at 200, so the line is one unit high from 201 to 202 and as wide as the page. Two
// records are written: the line at offset 0 and the terminator at offset 9, the length of the
// text.
TEST_F(BlockGeometryTest, ABlockBeyondThePageAreaGetsOneLineBelowIt) {
    Insert("some text", 0);
    DocumentRecord* const record = Record();
    TextBlock* const block = UseRecords<TextBlock>(record->textBlocks).data();
    // Resized before the pointer is taken below, with room for the line record and the terminator
    // after it.
    SetMemorySize(block->linePoints, 4);
    LineLayoutContext context{};
    context.block = block;
    context.areaNumber = 3;
    context.point = UseRecords<LinePoint>(block->linePoints).data();
    kxSetEmptyBlockLine(record, &context);
    const Rectangle below{201, 0, 202, 300};
    EXPECT_EQ(context.point[0].flags, LinePointFlags::lineEnd | LinePointFlags::valid | LinePointFlags::lineStart);
    EXPECT_EQ(context.point[0].offset, 0);
    EXPECT_EQ(context.point[0].areaIndex, 3);
    EXPECT_EQ(context.point[0].bounds, below);
    EXPECT_EQ(context.point[1].flags, terminatorFlags);
    EXPECT_EQ(context.point[1].offset, 9);
    EXPECT_EQ(context.point[1].bounds, below);
    EXPECT_EQ(block->bounds, below);
    EXPECT_EQ(block->endPoint.bounds, below);
    EXPECT_TRUE(Has(block->flags, TextBlockFlags::overflow));
    UnuseMemory(block->linePoints);
    UnuseMemory(record->textBlocks);
    Release();
}

TEST_F(BlockGeometryTest, FindsTheFirstAnchorAtOrAfterAnOffset) {
    DocumentRecord* const record = Record();
    EXPECT_EQ(kxFindAreaAnchor(record, 0, nullptr), nullptr);  // no anchors
    Release();
    // Two anchors share offset 5. A search from 3 must give the first of them, and the count 3
    // takes in that anchor and the two after it.
    SetAnchors({{0, 1, 0}, {5, 1, 0}, {5, 2, 0}, {9, 1, 0}});
    DocumentRecord* const again = Record();
    int32_t count = 0;
    const AreaAnchor* const found = kxFindAreaAnchor(again, 3, &count);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, 5);
    EXPECT_EQ(found->rectNumber, 1);
    EXPECT_EQ(count, 3);
    // An anchor that is found points into the array, which stays in use for the caller to release.
    // A null answer needs no such call.
    UnuseMemory(again->areaAnchors);
    EXPECT_EQ(kxFindAreaAnchor(again, 10, &count), nullptr);  // nothing is left in use
    Release();
}

// The rectangle {50, 0, 60, 10} is anchored at offset 5, where the line begins. The line's area
// starts at 120, so the rectangle moves down by 70 and keeps its height of 10.
TEST_F(BlockGeometryTest, AnchoredExclusionsFollowTheirLine) {
    Insert("abcdefghij", 0);
    // Rectangle 7 does not exist (as a file may say); it is passed over.
    SetAnchors({{0, 7, 0}, {5, 1, 0}});
    DocumentRecord* const record = Record();
    TextBlock* const block = UseRecords<TextBlock>(record->textBlocks).data();
    LinePoint point{};
    point.offset = 5;
    LineLayoutContext context{};
    context.block = block;
    context.point = &point;
    context.area = {120, 0, 200, 300};
    record->device.changeFlags = DeviceChangeFlags{};
    kxMoveAnchoredAreas(record, &context);
    EXPECT_EQ(ExclusionRect(record, 1), (Rectangle{120, 0, 130, 10}));
    EXPECT_EQ(ExclusionRect(record, 0), (Rectangle{120, 0, 130, 10}));  // the bounds follow
    EXPECT_TRUE(Has(record->device.changeFlags, DeviceChangeFlags::exclusionArea));
    EXPECT_TRUE(Has(record->attributes2, DocumentAttribute2::redrawPageAreas));

    // Already at the line's top: nothing moves and nothing is marked.
    record->device.changeFlags = DeviceChangeFlags{};
    Clear(record->attributes2, DocumentAttribute2::redrawPageAreas);
    kxMoveAnchoredAreas(record, &context);
    point.offset = 0;  // the line of the bad anchor alone
    kxMoveAnchoredAreas(record, &context);
    EXPECT_EQ(ExclusionRect(record, 1), (Rectangle{120, 0, 130, 10}));
    EXPECT_FALSE(Has(record->device.changeFlags, DeviceChangeFlags::exclusionArea));
    EXPECT_FALSE(Has(record->attributes2, DocumentAttribute2::redrawPageAreas));
    UnuseMemory(record->textBlocks);
    Release();
}

// The bounds only grow: bottom 15 becomes 30 and right 25 becomes 40. The cell fill counts below
// the record, so the second call reaches 30 + 12 = 42.
TEST_F(BlockGeometryTest, CellFillLowersARecordsBottomInTheBounds) {
    LinePoint point{};
    point.bounds = {10, 20, 30, 40};
    Rectangle bounds{0, 0, 15, 25};
    AddLinePointToBounds(&point, &bounds);
    EXPECT_EQ(bounds, (Rectangle{0, 0, 30, 40}));
    point.cellFill = 12;
    AddLinePointToBounds(&point, &bounds);
    EXPECT_EQ(bounds, (Rectangle{0, 0, 42, 40}));
}

// Record 3 lies inside the line made of records 2 to 4. Its left edge is 7 * 5 = 35 and the caret
// adds 4, while the line rectangle runs from the first record's left edge to the last one's right
// edge.
TEST_F(BlockGeometryTest, SelectPointGeometrySpansItsLine) {
    Insert("aaaa bbbb cccc", 0);
    SetLines(0,
             {{0, LinePointFlags::lineStart | LinePointFlags::paragraphStart},
              {2, LinePointFlags::lineEnd},
              {5, LinePointFlags::lineStart},
              {7, LinePointFlags{}},
              {10, LinePointFlags::lineEnd}},
             2, 1);
    DocumentRecord* const record = Record();
    TextBlock* const block = UseRecords<TextBlock>(record->textBlocks).data();
    SelectPoint point{};
    point.linePointIndex = 3;
    point.caretH = 4;
    Rectangle line{};
    // Starts at a value the call must overwrite, so the 0 expected below cannot be a leftover.
    int16_t textTop = -1;
    // Records of line 1 stand at 5 units per byte from their offset: 25 to 55, top 10, bottom 20.
    EXPECT_EQ(kxGetSelectPointGeometry(record, block, &point, &line, &textTop), 35 + 4);
    EXPECT_EQ(line, (Rectangle{10, 25, 20, 55}));
    EXPECT_EQ(textTop, 0);
    UnuseMemory(record->textBlocks);
    Release();
}

}  // namespace
}  // namespace kx::testing
