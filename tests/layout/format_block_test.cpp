// The block formatter with a line builder of the test's own: every byte is 10 wide, every line 10 high, a line
// takes the bytes that fit in its area and ends after a paragraph end. Expected records follow from that.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "layout/adjust_paginate.h"
#include "layout/format_block.h"
#include "layout/layout_probe.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FormatBlockTest : public DocumentFixture {
protected:
    // Calls EngineFixture::SetUp directly and makes the document itself, because the test's
    // procedures must be among the defaults before kxNew runs.
    void SetUp() override {
        EngineFixture::SetUp();
        globals.defaultPar.procs.buildLineProc = GridBuildLine;
        globals.defaultDocProcs.fitLineProc = AcceptLine;
        globals.defaultDocProcs.progressProc = RecordProgress;
        // Both logs are static and outlive a test, so they are emptied here.
        progress().clear();
        seenLimits().clear();
        // The width of 50 holds five bytes of 10 each. The great height keeps the bottom of the
        // area out of these tests.
        const Rectangle page{0, 0, 100000, 50};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    // Accepts lines wherever they are, so the results depend on the builder and the formatter
    // alone.
    static Bool16 AcceptLine(DocumentRecord*, LineLayoutContext*) { return 1; }
    static void RecordProgress(DocumentRecord*, ProgressKind, int32_t done, int32_t total) {
        progress().push_back({done, total});
    }
    // The procedures are plain functions without access to the fixture object, so what they record
    // is kept in function statics, here and in seenLimits.
    static std::vector<std::pair<int32_t, int32_t>>& progress() {
        static std::vector<std::pair<int32_t, int32_t>> calls;
        return calls;
    }
    static std::vector<int32_t>& seenLimits() {
        static std::vector<int32_t> limits;
        return limits;
    }
    // Notes how many characters the formatter offers for a line before the grid builder takes its
    // share.
    static void GridBuildLine(DocumentRecord* doc, LineLayoutContext* context) {
        seenLimits().push_back(context->maxLineChars);
        GridLineBuilder(doc, context);
    }

    // The points are probed while the record is held; the returned vector is a copy that stays
    // valid after the release.
    std::vector<ProbedPoint> LayOut() {
        DocumentRecord* const doc = Record();
        LayOutAll(doc);
        std::vector<ProbedPoint> points = ProbePoints(doc);
        Release();
        return points;
    }
};

TEST_F(FormatBlockTest, BreaksLinesAtTheAreaAndAfterParagraphEnds) {
    Insert("ABCDEFGHIJ\rKLM", 0);
    const std::vector<ProbedPoint> points = LayOut();
    // Five bytes fit in 50 units; the paragraph end closes a line of its own.
    const std::vector<ProbedPoint> expected{
        {0, Rectangle{0, 0, 10, 50}, true, false},
        {5, Rectangle{10, 0, 20, 50}, false, false},
        {10, Rectangle{20, 0, 30, 10}, false, true},
        {11, Rectangle{30, 0, 40, 30}, true, false},
    };
    EXPECT_EQ(points, expected);
    DocumentRecord* const doc = Record();
    const TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
    EXPECT_EQ(block.bounds, (Rectangle{0, 0, 40, 50}));
    // The end point is the block's last line record, which starts at 11 with the K, while the
    // terminator stands at the text length of 14.
    EXPECT_EQ(block.endPoint.offset, 11);
    EXPECT_TRUE(Has(block.endPoint.flags, LinePointFlags::lineEnd));
    EXPECT_TRUE(Has(block.flags, TextBlockFlags::formatted));
    EXPECT_FALSE(Has(block.flags, TextBlockFlags::needsLayout));
    EXPECT_EQ(TerminatorOffset(block), 14);
    UnuseMemory(doc->textBlocks);
    Release();
}

TEST_F(FormatBlockTest, BuildsAnEmptyLineAfterAFinalBreakUnlessTheDocumentSaysNo) {
    Insert("AB\r", 0);
    std::vector<ProbedPoint> points = LayOut();
    ASSERT_EQ(points.size(), 2u);
    // The empty line starts at the text length, 3, and lies below the first line, which is 10
    // high.
    EXPECT_EQ(points[1].offset, 3);
    EXPECT_TRUE(points[1].paragraphStart);
    EXPECT_EQ(points[1].bounds.top, 10);

    DocumentRecord* doc = Record();
    doc->attributes |= DocumentAttribute::noLineAfterFinalBreak;
    // The attribute alone does not undo the finished layout; the blocks are marked so that the
    // next pass builds the lines anew.
    MarkAllForLayout(doc);
    Release();
    points = LayOut();
    EXPECT_EQ(points.size(), 1u);
}

TEST_F(FormatBlockTest, AnEmptyTextHasOneRecordAsHighAsItsStyle) {
    DocumentRecord* const doc = Record();
    LayOutAll(doc);
    const TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
    const std::span records = UseRecords<LinePoint>(block.linePoints);
    const StyleInfo& style = UseRecords<StyleInfo>(doc->styles)[0];
    // The expected height is the sum of the style's own measures, since there is no character to
    // be measured. The one record both starts and ends its line, and the terminator shares its
    // offset of 0.
    const int32_t height = style.ascent + style.descent + style.leading + style.extraAscent + style.extraLeading;
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0].flags, LinePointFlags::lineEnd | LinePointFlags::valid | LinePointFlags::lineStart |
                                    LinePointFlags::paragraphStart);
    EXPECT_EQ(records[0].offset, 0);
    EXPECT_EQ(records[0].bounds.bottom - records[0].bounds.top, height);
    EXPECT_GT(height, 0);
    EXPECT_EQ(records[1].flags, terminatorFlags);
    EXPECT_EQ(records[1].offset, 0);
    UnuseMemory(doc->styles);
    UnuseMemory(block.linePoints);
    UnuseMemory(doc->textBlocks);
    Release();
}

// The builder is never offered more characters than the block has left, whatever the document's limit.
TEST_F(FormatBlockTest, LimitsLinesByTheDocumentsMaximumButNeverPastTheText) {
    struct Case {
        int32_t limit;
        std::vector<int32_t> starts;
        std::vector<int32_t> offered;
    };
    // With seven bytes and no limit, the first line is offered 7 and takes the five that fit, so
    // the second is offered 2. A limit of 3 gives offers of 3, 3 and 1. Limits of 0 and below
    // count as none, and 100 is cut to what the text has left.
    const Case cases[] = {
        {0, {0, 5}, {7, 2}},
        {3, {0, 3, 6}, {3, 3, 1}},
        {100, {0, 5}, {7, 2}},
        {-4, {0, 5}, {7, 2}},
    };
    Insert("ABCDEFG", 0);
    for (const Case& test : cases) {
        DocumentRecord* const doc = Record();
        doc->docInfo.maxLineChars = test.limit;
        MarkAllForLayout(doc);
        Release();
        // Emptied right before the pass, so only the offers of this layout are compared.
        seenLimits().clear();
        std::vector<int32_t> starts;
        for (const ProbedPoint& point : LayOut()) starts.push_back(point.offset);
        EXPECT_EQ(starts, test.starts) << "limit " << test.limit;
        EXPECT_EQ(seenLimits(), test.offered) << "limit " << test.limit;
    }
}

TEST_F(FormatBlockTest, EndsWhenTheFitProcedureNeverAcceptsALine) {
    DocumentRecord* doc = Record();
    // A result of 0 asks for the line to be built again. The formatter must stop asking at some
    // point and keep the line, or the layout would never end; the breaks are then the usual ones,
    // at 0 and 5.
    doc->procs.fitLineProc = [](DocumentRecord*, LineLayoutContext*) -> Bool16 { return 0; };
    Release();
    Insert("ABCDEFGH", 0);
    const std::vector<ProbedPoint> points = LayOut();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].offset, 5);
}

TEST_F(FormatBlockTest, LaysOutEarlierEditedBlocksFirstInTextOrder) {
    DocumentRecord* doc = Record();
    doc->globals->maxBlockSize = 8;
    Release();
    Insert("AAAAAAA\rBBBBBBB\rCCCCCCC\rDD", 0);
    doc = Record();
    const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
    ASSERT_GE(blocks.size(), 3u);
    // All blocks count as edited, but only the last is handed to the formatter, which must bring
    // the earlier ones up to date first because each block's position depends on the one before.
    for (TextBlock& block : blocks) block.flags |= textChangedFlags;
    progress().clear();
    kxFormatBlock(doc, &blocks.back(), nullptr, 0);
    const auto count = static_cast<int32_t>(blocks.size());
    std::vector<std::pair<int32_t, int32_t>> expected;
    // Progress is reported once before the first block and once after each, so four blocks would
    // give (0,4) to (4,4), five calls.
    for (int32_t done = 0; done <= count; ++done) expected.push_back({done, count});
    EXPECT_EQ(progress(), expected);
    // Each block starts below the one before it, or beside its last run when its line goes on.
    for (size_t at = 1; at < blocks.size(); ++at) {
        const LinePoint& end = blocks[at - 1].endPoint;
        const bool goesOn = Has(end.flags, LinePointFlags::continuesInNextBlock);
        EXPECT_EQ(blocks[at].bounds.top, goesOn ? end.bounds.top : end.bounds.bottom) << "block " << at;
    }
    UnuseMemory(doc->textBlocks);
    ExpectCovered(doc);
    Release();
    doc->globals->maxBlockSize = 4096;
}

TEST_F(FormatBlockTest, ALineThatGoesOnInTheNextBlockIsRebuiltWithIt) {
    DocumentRecord* doc = Record();
    doc->globals->maxBlockSize = 8;
    Release();
    // Twenty bytes without a paragraph end, far more than one block holds, so the text is split
    // inside a paragraph and a line runs across the border.
    Insert("ABCDEFGHIJKLMNOPQRST", 0);
    doc = Record();
    LayOutAll(doc);
    std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_TRUE(Has(blocks[0].flags, TextBlockFlags::continuesLine));
    EXPECT_TRUE(Has(blocks[0].endPoint.flags, LinePointFlags::continuesInNextBlock));
    // Only the first block is laid out again. The line it shares with the second block may have
    // changed, so the formatter must mark the second for layout and take the valid flag from its
    // first record.
    blocks[0].flags |= textChangedFlags | TextBlockFlags::forceLayout;
    kxFormatBlock(doc, &blocks[0], nullptr, 0);
    EXPECT_TRUE(Has(blocks[1].flags, TextBlockFlags::needsLayout));
    const LinePoint& first = UseRecords<LinePoint>(blocks[1].linePoints)[0];
    EXPECT_FALSE(Has(first.flags, LinePointFlags::valid));
    UnuseMemory(blocks[1].linePoints);
    UnuseMemory(doc->textBlocks);
    Release();
}

TEST_F(FormatBlockTest, CountsLinesAndParagraphsOfLaidOutAndUnlaidBlocks) {
    Insert("ABCDEFGHIJ\rKLM\rN", 0);
    DocumentRecord* const doc = Record();
    TextBlock& block = UseRecords<TextBlock>(doc->textBlocks)[0];
    // Makes the count use the text instead of line records: both numbers are then the two
    // paragraph ends. After layout the final N, which no paragraph end closes, counts as the third
    // paragraph.
    block.flags |= TextBlockFlags::notLaidOut;
    CountBlockLines(doc, &block);
    EXPECT_EQ(block.lineCount, 2);  // paragraph ends, while the block is not laid out
    EXPECT_EQ(block.parCount, 2);
    LayOutAll(doc);
    CountBlockLines(doc, &block);
    EXPECT_EQ(block.lineCount, 5);  // ABCDE FGHIJ \r KLM\r N
    EXPECT_EQ(block.parCount, 3);
    UnuseMemory(doc->textBlocks);
    Release();
}

}  // namespace
}  // namespace kx::testing
