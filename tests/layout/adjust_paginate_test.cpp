// The default line adjustment on hand-made records, and the pagination default's searches and overflow length
// on texts laid out with the grid builder of the layout tests (10 units a byte, 10 a line).
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "layout/adjust_paginate.h"
#include "layout/fit_lines.h"
#include "layout/layout_probe.h"
#include "layout/lines.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class AdjustLineTest : public DocumentFixture {
protected:
    // Lays `records` out as one line of a block of the document and adjusts them as one piece.
    std::vector<LinePoint> Adjust(std::vector<LinePoint> records, const ParInfo& par, Rectangle piece) {
        DocumentRecord* const doc = Record();
        const auto count = static_cast<int32_t>(records.size());
        MemoryRef points = kxAllocateNewRef(&memory, sizeof(LinePoint), count + 1, 0, true);
        const std::span stored = UseRecords<LinePoint>(points);
        std::copy(records.begin(), records.end(), stored.begin());
        stored[static_cast<size_t>(count)].offset = nextOffset;
        stored[static_cast<size_t>(count)].flags = terminatorFlags;
        TextBlock block{};
        block.endOffset = doc->textLength;
        LineLayoutContext context{};
        context.block = &block;
        context.pointsRef = points;
        ParInfo copy = par;
        doc->procs.adjustLineProc(doc, &context, stored.data(), static_cast<uint16_t>(count), &piece, &copy);
        std::vector<LinePoint> result(stored.begin(), stored.end() - 1);
        addedHeight = context.addedHeight;
        addedBelow = context.addedBelow;
        pieceBottom = piece.bottom;
        UnuseMemory(points);
        DisposeMemory(points);
        Release();
        return result;
    }

    static LinePoint Run(uint16_t offset, Rectangle bounds, LinePointFlags flags) {
        LinePoint point{};
        point.offset = offset;
        point.bounds = bounds;
        point.flags = flags | LinePointFlags::valid;
        point.textTop = 3;
        return point;
    }

    uint16_t nextOffset = 4;
    int32_t addedHeight = 0;
    int32_t addedBelow = 0;
    int32_t pieceBottom = 0;
};

constexpr LinePointFlags wholeLine = LinePointFlags::lineStart | LinePointFlags::lineEnd;

TEST_F(AdjustLineTest, PlacesLinesByTheirJustification) {
    Insert("abcdefghijkl", 0);
    struct Case {
        Justification justification;
        int32_t right;  // of the record, in a piece 0 to 100
        Rectangle expected;
        uint16_t extra;
    };
    const Case cases[] = {
        {Justification::left, 33, {0, 0, 10, 33}, 0},
        {Justification::centre, 33, {0, 33, 10, 66}, 0},  // slack 67, half rounded toward zero
        {Justification::right, 33, {0, 67, 10, 100}, 0},
        {Justification::right, 120, {0, 0, 10, 120}, 0},  // too wide: no negative shift
        {Justification::altRight, 33, {0, 0, 10, 33}, 0},
        {Justification::full, 33, {0, 0, 10, 100}, 67},                        // one record takes the whole slack
        {Justification::full, 120, {0, 0, 10, 100}, pointExtraNegative | 20},  // and is compressed too
    };
    for (const Case& test : cases) {
        ParInfo par{};
        par.justification = test.justification;
        const std::vector<LinePoint> out = Adjust({Run(0, {0, 0, 10, test.right}, wholeLine)}, par, {0, 0, 10, 100});
        EXPECT_EQ(out[0].bounds, test.expected) << static_cast<int>(test.justification) << " " << test.right;
        EXPECT_EQ(out[0].extra, test.extra) << static_cast<int>(test.justification) << " " << test.right;
    }
}

TEST_F(AdjustLineTest, FullJustificationSpreadsSharesAndCarriesFractions) {
    Insert("abcdefghijkl", 0);
    ParInfo par{};
    par.justification = Justification::full;
    // Widths 30 and 10 share a slack of 10 as 7.5 and 2.5: the first gets 7, the carried half makes the second 3.
    const std::vector<LinePoint> out =
        Adjust({Run(0, {0, 0, 10, 30}, LinePointFlags::lineStart), Run(2, {0, 30, 10, 40}, LinePointFlags::lineEnd)},
               par, {0, 0, 10, 50});
    EXPECT_EQ(out[0].extra, 7);
    EXPECT_EQ(out[0].bounds, (Rectangle{0, 0, 10, 30}));
    EXPECT_EQ(out[1].extra, 3);
    EXPECT_EQ(out[1].bounds, (Rectangle{0, 37, 10, 50}));
}

TEST_F(AdjustLineTest, FullJustificationLeavesLastLinesAndBreaksAlone) {
    Insert("abcdefghijkl", 0);
    ParInfo par{};
    par.justification = Justification::full;
    for (const LinePointFlags ending : {LinePointFlags::endsWithParagraph, LinePointFlags::endsWithLineBreak}) {
        const std::vector<LinePoint> out = Adjust({Run(0, {0, 0, 10, 30}, wholeLine | ending)}, par, {0, 0, 10, 50});
        EXPECT_EQ(out[0].bounds, (Rectangle{0, 0, 10, 30}));
        EXPECT_EQ(out[0].extra, 0);
    }
    nextOffset = 12;  // the text's last line
    const std::vector<LinePoint> out = Adjust({Run(0, {0, 0, 10, 30}, wholeLine)}, par, {0, 0, 10, 50});
    EXPECT_EQ(out[0].bounds.right, 30);
}

TEST_F(AdjustLineTest, AddsLineSpacingAndParagraphSpace) {
    Insert("abcdefghijkl", 0);
    ParInfo par{};
    par.lineSpacing = 0x18000;  // 1.5 lines on a line 20 high: 10 above the text
    std::vector<LinePoint> out = Adjust({Run(0, {0, 0, 20, 30}, wholeLine)}, par, {0, 0, 20, 50});
    EXPECT_EQ(out[0].bounds, (Rectangle{0, 0, 30, 30}));
    EXPECT_EQ(out[0].textTop, 3);
    EXPECT_EQ(addedHeight, 10);
    EXPECT_EQ(addedBelow, 0);
    EXPECT_EQ(pieceBottom, 30);

    par = ParInfo{};
    par.spaceBefore = 4;
    par.spaceAfter = 6;
    out =
        Adjust({Run(0, {0, 0, 10, 30}, wholeLine | LinePointFlags::paragraphStart | LinePointFlags::endsWithParagraph)},
               par, {0, 0, 10, 50});
    EXPECT_EQ(out[0].bounds.bottom, 20);
    EXPECT_EQ(out[0].textTop, 3 + 6);  // the text stays above the space after
    EXPECT_EQ(addedBelow, 6);
    // A line in the middle of the paragraph gets neither.
    out = Adjust({Run(0, {0, 0, 10, 30}, wholeLine)}, par, {0, 0, 10, 50});
    EXPECT_EQ(out[0].bounds.bottom, 10);
    EXPECT_EQ(addedHeight, 0);
}

class PaginateTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
        globals.defaultDocProcs.fitLineProc = [](DocumentRecord*, LineLayoutContext*) -> Bool16 { return 1; };
    }
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 30, 50};  // three lines of five bytes
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }
};

TEST_F(PaginateTest, RecordsTheLengthOfTextBelowABoundedPageArea) {
    DocumentRecord* doc = Record();
    doc->attributes2 |= DocumentAttribute2::wantsOverflowLength;
    doc->docInfo.flags |= DocInfoFlags::boundedPageArea | DocInfoFlags::layOutPastLastArea;
    doc->overflowLength = 77;
    Release();
    Insert("AAAAABBBBB", 0);
    doc = Record();
    LayOutAll(doc);
    EXPECT_EQ(doc->overflowLength, 0);  // two lines fit
    Release();
    Insert("CCCCCDDDDDEE", 10);
    doc = Record();
    LayOutAll(doc);
    EXPECT_EQ(doc->overflowLength, 7);  // the line at 15 lies below 30
    TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
    EXPECT_EQ(kxTextBelow(doc, &block, 0), 22);
    EXPECT_EQ(kxTextBelow(doc, &block, 1000), 0);
    UnuseMemory(doc->textBlocks);
    Release();
}

TEST_F(PaginateTest, FindsTheStretchOfKeepTogetherParagraphs) {
    Insert("aaaa\rbbbb\rcccc\rdddd", 0);
    ParInfo par{};
    ParInfo mask{};
    par.flags = ParFlags::keepTogether;
    mask.flags = static_cast<ParFlags>(0xFFFF);
    const OffsetPair kept{5, 14};  // the paragraphs of b and c
    kxSetParInfo(document, &kept, &par, &mask, DrawMode::none);
    struct Case {
        OffsetPair range;
        bool found;
        OffsetPair result;
    };
    const Case cases[] = {
        {{0, 19}, true, {5, 15}},  // met from before: begins where the stretch does
        {{7, 8}, true, {5, 15}},   // from inside: widened back to its start
        {{15, 19}, false, {19, 19}},
        {{0, 4}, false, {4, 4}},
    };
    DocumentRecord* const doc = Record();
    for (const Case& test : cases) {
        OffsetPair range = test.range;
        EXPECT_EQ(kxFindKeepTogetherRange(doc, &range), test.found) << test.range.begin;
        EXPECT_EQ(range, test.result) << test.range.begin;
    }
    Release();
}

TEST_F(PaginateTest, FindsWhereARangesLinesChangeArea) {
    Insert("AAAAABBBBBCCCCC\rDDDDDEEEEE", 0);
    DocumentRecord* const doc = Record();
    LayOutAll(doc);
    TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
    // Stand the lines from offset 10 on in the next area, as a page break would.
    for (LinePoint& point : UseRecords<LinePoint>(block.linePoints)) {
        if (point.flags != terminatorFlags && point.offset >= 10) point.areaIndex = 1;
    }
    UnuseMemory(block.linePoints);
    const OffsetPair all{0, 26};
    EXPECT_EQ(FindAreaSplit(doc, &block, &all), 0);
    const OffsetPair tail{16, 26};
    EXPECT_EQ(FindAreaSplit(doc, &block, &tail), -1);

    OffsetPair range{0, 26};
    EXPECT_EQ(CountLinesAfterSplit(doc, &block, &range), 2);  // CCCCC and the paragraph end
    EXPECT_EQ(range, (OffsetPair{0, 16}));
    range = {0, 26};
    EXPECT_EQ(CountLinesBeforeSplit(doc, &block, &range), 2);  // AAAAA and BBBBB
    EXPECT_EQ(range, (OffsetPair{0, 10}));
    UnuseMemory(doc->textBlocks);
    Release();
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// Pages of three grid lines repeating downwards without a gap, laid out by the engine's own fit step.
class RepeatingPagesTest : public PaginateTest {
protected:
    void SetUp() override {
        PaginateTest::SetUp();
        DocumentRecord* const doc = Record();
        doc->procs.fitLineProc = globals.defaultDocProcs.fitLineProc = kxDefaultDocumentFitLineProc;
        doc->docInfo.flags |= DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea;
        Release();
    }

    void KeepTogether(OffsetPair range) {
        ParInfo par{};
        ParInfo mask{};
        par.flags = ParFlags::keepTogether;
        mask.flags = static_cast<ParFlags>(0xFFFF);
        kxSetParInfo(document, &range, &par, &mask, DrawMode::none);
    }

    std::vector<ProbedPoint> LayOut() {
        DocumentRecord* const doc = Record();
        MarkAllForLayout(doc);
        LayOutAll(doc);
        std::vector<ProbedPoint> points = ProbePoints(doc);
        EXPECT_EQ(doc->forcedBreakOffset, 0);
        Release();
        return points;
    }
};

std::vector<std::pair<int32_t, int32_t>> TopsByOffset(const std::vector<ProbedPoint>& points) {
    std::vector<std::pair<int32_t, int32_t>> tops;
    for (const ProbedPoint& point : points) tops.push_back({point.offset, point.bounds.top});
    return tops;
}

TEST_F(RepeatingPagesTest, AKeepTogetherParagraphThatWouldStraddleAPageStartsOnTheNext) {
    Insert("AAAA\rBBBBBBBBBB\rCC", 0);
    // Left alone the paragraph of B runs from the first page onto the second: its paragraph end is cut off.
    const std::vector<std::pair<int32_t, int32_t>> loose{{0, 0}, {5, 10}, {10, 20}, {15, 30}, {16, 40}};
    EXPECT_EQ(TopsByOffset(LayOut()), loose);
    KeepTogether({5, 6});
    const std::vector<std::pair<int32_t, int32_t>> kept{{0, 0}, {5, 30}, {10, 40}, {15, 50}, {16, 60}};
    EXPECT_EQ(TopsByOffset(LayOut()), kept);
}

TEST_F(RepeatingPagesTest, AParagraphLeavingTooFewLinesAfterABreakMovesWhole) {
    Insert("AAAA\rBBBBBBBBBB\rCC", 0);
    DocumentRecord* const doc = Record();
    doc->docInfo.minLinesAfter = 2;
    Release();
    const std::vector<std::pair<int32_t, int32_t>> moved{{0, 0}, {5, 30}, {10, 40}, {15, 50}, {16, 60}};
    EXPECT_EQ(TopsByOffset(LayOut()), moved);
}

}  // namespace
}  // namespace kx::testing
