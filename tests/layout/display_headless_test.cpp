// The drawing pass, watched through the procedures it hands the lines and pages to.
#include "layout/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxtext/draw.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// One call of the draw procedure. The bytes are copied, and the pen is kept as it stood at the
// call.
struct DrawnRun {
    std::string bytes;
    Point pen;
    DrawMode mode;
};
struct PageCall {
    int32_t page;
    DrawMode mode;
    int32_t sequence;
};
// Outside the fixture because the procedures that fill them are plain functions. SetUp empties
// both lists and clears the failure flag.
std::vector<DrawnRun> runs;
std::vector<PageCall> pages;
bool failInPageProc = false;

// Draws nothing. `offset` counts from `text`, so the run's own bytes start at text + offset.
void RecordRun(DocumentRecord*, StyleWalk*, const uint8_t* text, int16_t offset, int16_t length, DrawRecord* record,
               int16_t, DrawMode mode) {
    runs.push_back(
        {std::string(reinterpret_cast<const char*>(text) + offset, static_cast<size_t>(length)), record->pen, mode});
}

void RecordPage(DocumentRecord* document, Rectangle*, int32_t, int32_t page, Point*, DrawMode mode, int32_t sequence) {
    // Recorded before the failure is raised, so the call that fails is in the list too.
    pages.push_back({page, mode, sequence});
    if (failInPageProc) RaiseFailure(document->globals->memGlobals, FailureCode::outOfMemory, 0);
}

// Replaces the drawing procedures with recorders, so the tests see which runs and pages a pass
// hands out, with which pen, mode and sequence.
class DisplayTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        runs.clear();
        pages.clear();
        failInPageProc = false;
        // The page and the visible area are the same, 1000 high and 400 wide, so nothing is left
        // out unless a test narrows the view.
        const Rectangle page{0, 0, 1000, 400};
        const Rectangle visible{0, 0, 1000, 400};
        kxSetAreaBounds(document, &page, &visible);
        DocumentRecord* record = Record();
        record->procs.drawPageProc = RecordPage;
        // The draw procedure belongs to the style, so it is replaced in every record of the style
        // table.
        for (StyleInfo& style : UseRecords<StyleInfo>(record->styles)) style.procs.drawProc = RecordRun;
        UnuseMemory(record->styles);
        Release();
    }

    // The line records of the first block, laid out.
    std::vector<LinePoint> Lines() {
        std::vector<LinePoint> lines;
        DocumentRecord* record = Record();
        // Goes through all text blocks and reads each array up to its terminator. The records are
        // copied, so they can be used after the memory is released.
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            for (const LinePoint& point : UseRecords<LinePoint>(block.linePoints)) {
                if (point.flags == terminatorFlags) break;
                lines.push_back(point);
            }
            UnuseMemory(block.linePoints);
        }
        UnuseMemory(record->textBlocks);
        Release();
        return lines;
    }

    std::vector<std::string> DrawnBytes() {
        std::vector<std::string> bytes;
        for (const DrawnRun& run : runs) bytes.push_back(run.bytes);
        return bytes;
    }
};

// The paragraph break closes the first line but is not in its run. The second pen stands lower at
// the same left edge. A single page has the sequence -1, which marks the last one.
TEST_F(DisplayTest, DrawsEachLineWithoutItsClosingBreakAndThePagesOnce) {
    Insert("ab\rcd", 0);
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    EXPECT_EQ(DrawnBytes(), (std::vector<std::string>{"ab", "cd"}));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LT(runs[0].pen.v, runs[1].pen.v);
    EXPECT_EQ(runs[0].pen.h, runs[1].pen.h);
    const std::vector<LinePoint> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(runs[0].pen.v, lines[0].bounds.bottom - lines[0].textTop) << "the pen stands on the baseline";
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page, 0);
    EXPECT_EQ(pages[0].sequence, -1);
    EXPECT_EQ(pages[0].mode, DrawMode::direct);
}

// Runs and pages are given different modes for the same call: `update` reaches the runs as
// `direct` but the pages as `offscreen`. With `none` neither procedure is called.
TEST_F(DisplayTest, ModesReachTheRunsAndThePagesAsMapped) {
    Insert("ab", 0);
    struct Case {
        DrawMode given;
        DrawMode runMode;
        DrawMode pageMode;
        size_t pageCalls;
    };
    for (const Case c : {Case{DrawMode::update, DrawMode::direct, DrawMode::offscreen, 1},
                         Case{DrawMode::offscreen, DrawMode::directLinesOnly, DrawMode::offscreen, 1},
                         Case{DrawMode::notifiedKeepCaret, DrawMode::directLinesOnly, DrawMode::notifiedKeepCaret, 1},
                         Case{DrawMode::none, DrawMode::none, DrawMode::none, 0}}) {
        runs.clear();
        pages.clear();
        kxDisplay(document, nullptr, nullptr, nullptr, nullptr, c.given);
        if (c.given == DrawMode::none) {
            EXPECT_TRUE(runs.empty());
        } else {
            ASSERT_EQ(runs.size(), 1u) << static_cast<int>(c.given);
            EXPECT_EQ(runs[0].mode, c.runMode) << static_cast<int>(c.given);
        }
        ASSERT_EQ(pages.size(), c.pageCalls) << static_cast<int>(c.given);
        if (c.pageCalls != 0) {
            EXPECT_EQ(pages[0].mode, c.pageMode);
        }
    }
}

TEST_F(DisplayTest, LinesThatMissTheVisibleAreaAreNotDrawn) {
    Insert("a\rb\rc\rd\re\rf\rg\rh", 0);
    // This first pass gives the text its line records, from which the view is then worked out.
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    const std::vector<LinePoint> lines = Lines();
    ASSERT_EQ(lines.size(), 8u);
    const int32_t height = lines[0].bounds.Height();
    ASSERT_GT(height, 0);
    // A view of the third line and the top of the fourth: a line is drawn only where it meets the view.
    const Rectangle view{lines[2].bounds.top, 0, lines[3].bounds.top + 1, 400};
    Shape visible = kxRectToShape(&memory, &view);
    // Forgets the eight runs of the first pass.
    runs.clear();
    kxDisplay(document, nullptr, visible, nullptr, nullptr, DrawMode::direct);
    std::vector<std::string> expected;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Edges that merely touch do not count: the second line ends where the view begins and is
        // left out.
        const bool seen = lines[i].bounds.top < view.bottom && lines[i].bounds.bottom > view.top;
        if (seen) expected.push_back(std::string(1, static_cast<char>('a' + i)));
    }
    EXPECT_EQ(DrawnBytes(), expected);
    EXPECT_EQ(expected, (std::vector<std::string>{"c", "d"}));
    kxDisposeShape(visible);
}

// Lends the call a device, a visible area and a page area, and makes the page procedure fail. The
// record must then hold its own shapes and origin again, with the change flags set for all three.
TEST_F(DisplayTest, WhatTheHostLentIsPutBackEvenWhenDrawingFails) {
    Insert("ab", 0);
    DocumentRecord* record = Record();
    const Shape ownVisible = record->visArea;
    const Shape ownPage = record->pageArea;
    DeviceRecord lent = record->device;
    // Points are written vertical first, so the pen is expected to move 7 to the right.
    lent.origin = {5, 7};
    Release();
    const Rectangle area{0, 0, 500, 300};
    Shape visible = kxRectToShape(&memory, &area);
    Shape page = kxRectToShape(&memory, &area);
    // The run is already drawn when the pages come, so it is still recorded and its pen can be
    // checked.
    failInPageProc = true;
    const FailureCode failure =
        Try(&memory, [&] { kxDisplay(document, &lent, visible, page, nullptr, DrawMode::direct); });
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    // Fetched again, since the record was released before the call.
    record = Record();
    EXPECT_EQ(record->visArea, ownVisible);
    EXPECT_EQ(record->pageArea, ownPage);
    EXPECT_EQ(record->device.origin, (Point{0, 0}));
    EXPECT_TRUE(Has(record->device.changeFlags,
                    DeviceChangeFlags::device | DeviceChangeFlags::pageArea | DeviceChangeFlags::visibleArea));
    EXPECT_EQ(record->drawOrigin, (Point{0, 0}));
    EXPECT_FALSE(Has(record->attributes, DocumentAttribute::offscreenPass));
    Release();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].pen.h, 7) << "drawn with the lent device's origin";
    kxDisposeShape(visible);
    kxDisposeShape(page);
}

// The delta is vertical first: the pen moves down by 3 and right by 11. The draw origin must be
// back at zero, or the next drawing would be shifted as well.
TEST_F(DisplayTest, ADeltaShiftsTheDrawingForTheCallOnly) {
    Insert("ab", 0);
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    ASSERT_EQ(runs.size(), 1u);
    const Point plain = runs[0].pen;
    runs.clear();
    Point delta{3, 11};
    kxDisplay(document, nullptr, nullptr, nullptr, &delta, DrawMode::direct);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].pen, (Point{plain.v + 3, plain.h + 11}));
    EXPECT_EQ(Record()->drawOrigin, (Point{0, 0}));
    Release();
}

// The gap of -5000 is larger than the page height of 1000, so each further page would lie above
// the one before. The pass must still come to an end. Pages are numbered from 0, and the last has
// -1 in place of its number.
TEST_F(DisplayTest, RepeatingPagesEndWithTheLastSequenceEvenWithANegativeGap) {
    Insert("ab", 0);
    DocumentRecord* record = Record();
    record->docInfo.flags = DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea;
    record->docInfo.pageGapV = -5000;
    kxDrawPageAreas(record, nullptr, nullptr, nullptr, DrawMode::direct);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().sequence, -1);
    for (size_t i = 0; i + 1 < pages.size(); ++i) EXPECT_EQ(pages[i].sequence, static_cast<int32_t>(i));
    pages.clear();
    kxDrawPageAreas(record, nullptr, nullptr, nullptr, DrawMode::none);
    EXPECT_TRUE(pages.empty());
    EXPECT_GE(kxCountPages(record), 1);
    // Without the repeat flags there is exactly one page.
    record->docInfo.flags = DocInfoFlags{};
    EXPECT_EQ(kxCountPages(record), 1);
    Release();
}

TEST_F(DisplayTest, HiliteShapeWithoutASelectionIsEmptyAndDrawsNothing) {
    Insert("abc", 0);
    // A shape made from no rectangle is empty. The caller owns it, and the call fills it.
    Shape shape = kxRectToShape(&memory, nullptr);
    EXPECT_EQ(kxGetHiliteShape(document, nullptr, nullptr, shape), 0);
    EXPECT_TRUE(ShapeIsEmpty(shape));
    EXPECT_TRUE(runs.empty());
    // With a range the pass runs, yet the runs are not drawn: they go to the shape only.
    const OffsetPair range{0, 2};
    kxGetHiliteShape(document, &range, nullptr, shape);
    EXPECT_TRUE(runs.empty());
    // The shape and the range are set in the record just for the pass, so both must be cleared
    // after it. The two Record() calls here need the two releases below.
    EXPECT_EQ(Record()->device.hiliteShape, nullptr);
    EXPECT_EQ(Record()->rangeCount, 0);
    Release();
    Release();
    kxDisposeShape(shape);
}

// The lines are [0, 3), [3, 6) and [6, 8). Offset 4 gives 3 and 6, and 3 belongs to the line it
// starts. Offsets 0 and 8, the two ends of the text, come back unchanged for either edge.
TEST_F(DisplayTest, LineEdgesAreFoundInTheLaidOutText) {
    Insert("ab\rcd\ref", 0);
    // Called for the layout alone: with this mode no run is drawn.
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::none);
    DocumentRecord* record = Record();
    struct Case {
        int32_t offset;
        int32_t start;
        int32_t end;
    };
    for (const Case c : {Case{0, 0, 0}, Case{4, 3, 6}, Case{3, 3, 6}, Case{7, 6, 8}, Case{8, 8, 8}}) {
        EXPECT_EQ(kxLineEdgeOffset(record, c.offset, 0, 0), c.start) << c.offset;
        EXPECT_EQ(kxLineEdgeOffset(record, c.offset, 1, 0), c.end) << c.offset;
    }
    Release();
}

}  // namespace
}  // namespace kx::testing
