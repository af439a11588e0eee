// The formatter's cheap paths, with the grid builder of the layout tests: an edit rebuilds only the lines
// that changed, a block that only moved keeps its records, shifted, and a refit that fails part-way leaves
// nothing held.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "layout/area_shapes.h"
#include "layout/fit_lines.h"
#include "layout/format_block.h"
#include "layout/layout_probe.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class PartialLayoutTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = CountingBuilder;
        globals.defaultDocProcs.fitLineProc = [](DocumentRecord*, LineLayoutContext*) -> Bool16 { return 1; };
    }
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 100000, 50};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
        builtLines().clear();
    }

    static std::vector<int32_t>& builtLines() {
        static std::vector<int32_t> starts;
        return starts;
    }
    // While set, the first line comes out one unit wider than the grid makes it.
    static bool& widens() {
        static bool on = false;
        return on;
    }
    static void CountingBuilder(DocumentRecord* doc, LineLayoutContext* context) {
        builtLines().push_back(context->block->startOffset + context->point->offset);
        const auto index = static_cast<size_t>(context->point - UseRecords<LinePoint>(context->pointsRef).data());
        UnuseMemory(context->pointsRef);
        const bool first = context->block->startOffset + context->point->offset == 0;
        GridLineBuilder(doc, context);
        if (!widens() || !first) return;
        ++UseRecords<LinePoint>(context->pointsRef)[index].bounds.right;
        UnuseMemory(context->pointsRef);
        ++context->line.right;
    }

    // Lays out the block that holds `offset`, answering what the layout says it changed.
    LayoutChange FormatAt(int32_t offset) {
        DocumentRecord* const doc = Record();
        const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
        size_t at = 0;
        while (at + 1 < blocks.size() && blocks[at].endOffset <= offset) ++at;
        LayoutChange change{};
        kxFormatBlock(doc, &blocks[at], &change, 0);
        UnuseMemory(doc->textBlocks);
        Release();
        return change;
    }
};

TEST_F(PartialLayoutTest, AnEditRebuildsOnlyTheLinesThatChanged) {
    struct Case {
        int32_t at;
        bool firstWidens;              // the first line comes out wider when built after the edit
        std::vector<int32_t> rebuilt;  // line starts built again
        int32_t first;
        int32_t last;
    };
    const Case cases[] = {
        // In the first line: that line alone; the next one is found where it was.
        {1, false, {0}, 0, 5},
        // In the second line, whose first record starts a line: the line before it is rebuilt too, but it came
        // out as it was, so the change begins with the edited line.
        {6, false, {0, 4}, 4, 9},
        // The same, with the line before coming out otherwise: the change begins with it.
        {6, true, {0, 4}, 0, 9},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.at);
        widens() = false;
        Delete(0, kxTextSize(document));
        Insert("AAA\rBBB\rCCC\rDDD", 0);
        FormatAt(0);
        Insert("x", test.at);
        widens() = test.firstWidens;
        builtLines().clear();
        const LayoutChange change = FormatAt(test.at);
        EXPECT_EQ(builtLines(), test.rebuilt);
        EXPECT_EQ(change.firstOffset, test.first);
        EXPECT_EQ(change.lastOffset, test.last);
        EXPECT_EQ(change.lineCount, 1);
        EXPECT_EQ(change.pointCount, 1);
        DocumentRecord* const doc = Record();
        const std::vector<ProbedPoint> inPlace = ProbePoints(doc);
        MarkAllForLayout(doc);
        LayOutAll(doc);
        EXPECT_EQ(inPlace, ProbePoints(doc));
        Release();
    }
    widens() = false;
}

TEST_F(PartialLayoutTest, ABlockThatOnlyMovedKeepsItsRecordsShifted) {
    DocumentRecord* doc = Record();
    doc->globals->maxBlockSize = 8;
    Release();
    Insert("AAAAAA\rBBBBBB\rCCCCCC\r", 0);
    doc = Record();
    LayOutAll(doc);
    const std::vector<ProbedPoint> before = ProbePoints(doc);
    Release();
    Insert("\r", 0);  // one more line at the top of the first block
    builtLines().clear();
    doc = Record();
    LayOutAll(doc);
    const std::vector<ProbedPoint> after = ProbePoints(doc);
    const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
    ASSERT_GE(blocks.size(), 2u);
    const int32_t secondStart = blocks[1].startOffset;
    for (int32_t start : builtLines()) EXPECT_LT(start, secondStart) << "a moved block was built again";
    for (size_t at = 1; at < blocks.size(); ++at) {
        EXPECT_EQ(blocks[at].bounds.top, blocks[at - 1].bounds.bottom);
        EXPECT_TRUE(Has(blocks[at].flags, TextBlockFlags::formatted));
        EXPECT_FALSE(Has(blocks[at].flags, TextBlockFlags::moved));
    }
    UnuseMemory(doc->textBlocks);
    Release();
    // Every record from the second block on moved down by the new line's height, and no further.
    size_t moved = 0;
    for (const ProbedPoint& old : before) {
        if (old.offset + 1 < secondStart) continue;
        const auto match = std::ranges::find(after, old.offset + 1, &ProbedPoint::offset);
        ASSERT_NE(match, after.end());
        Rectangle expected = old.bounds;
        expected.top += gridCell;
        expected.bottom += gridCell;
        EXPECT_EQ(match->bounds, expected) << old.offset;
        ++moved;
    }
    EXPECT_GT(moved, 0u);
    doc = Record();
    doc->globals->maxBlockSize = 4096;
    Release();
}

// Two columns side by side, so that a block that only moved is refitted line by line by the fit procedure;
// while armed, that procedure runs out of memory on the first line of a block that does not start the text.
class ShiftFailureTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultPar.procs.buildLineProc = GridLineBuilder;
        globals.defaultDocProcs.fitLineProc = RefusingFit;
    }
    void SetUp() override {
        EngineFixture::SetUp();
        armed() = false;
        Shape shape = MakeShape(&memory, {{0, 0, 50, 40}, {0, 60, 50, 100}});
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    static bool& armed() {
        static bool on = false;
        return on;
    }
    // The last rectangle's bottom before the refused layout opened it downwards.
    static int32_t& bottomBeforeRefusal() {
        static int32_t bottom = 0;
        return bottom;
    }
    static Bool16 RefusingFit(DocumentRecord* doc, LineLayoutContext* context) {
        if (armed() && context->block->startOffset > 0) {
            armed() = false;
            bottomBeforeRefusal() = context->lastRectBottom;
            RaiseFailure(doc->globals->memGlobals, FailureCode::outOfMemory, 0);
            return 0;
        }
        return kxDefaultDocumentFitLineProc(doc, context);
    }

    static int16_t UsesOf(MemoryRef block) {
        const int16_t uses = LockHeader(block)->accessCount;
        UnlockHeader(block);
        return uses;
    }

    FailureCode LayOutAllCaught(DocumentRecord* doc) {
        return Try(&memory, [&] { LayOutAll(doc); });
    }
};

TEST_F(ShiftFailureTest, AFailedRefitLeavesNothingHeldAndTheNextLayoutEqualsAFreshOne) {
    DocumentRecord* doc = Record();
    doc->globals->maxBlockSize = 8;
    Release();
    Insert("AA\rBB\rCC\rDD\rEE\rFF\r", 0);
    doc = Record();
    ASSERT_EQ(LayOutAllCaught(doc), FailureCode::none);
    Release();
    Insert("\r", 0);  // the first block grows by a line; the others only move, some into the second column
    doc = Record();
    const std::span<TextBlock> before = UseRecords<TextBlock>(doc->textBlocks);
    UnuseMemory(doc->textBlocks);
    ASSERT_GE(before.size(), 3u);
    ASSERT_FALSE(Has(before[1].flags, TextBlockFlags::needsLayout)) << "the second block must only move";

    armed() = true;
    EXPECT_EQ(LayOutAllCaught(doc), FailureCode::outOfMemory);
    EXPECT_FALSE(armed()) << "the refit never reached the fit procedure";
    EXPECT_EQ(UsesOf(doc->pageArea), 0) << "the page area stays in use after the failure";
    EXPECT_EQ(UsesOf(doc->styles), 0) << "the style walk stays open after the failure";
    const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
    for (const TextBlock& block : blocks) EXPECT_EQ(UsesOf(block.linePoints), 0) << block.startOffset;
    EXPECT_TRUE(Has(blocks[1].flags, TextBlockFlags::needsLayout)) << "half-moved lines are trusted";
    UnuseMemory(doc->textBlocks);
    EXPECT_EQ(UseRecords<Rectangle>(doc->pageArea).back().bottom, bottomBeforeRefusal())
        << "the last rectangle keeps its open bottom";
    UnuseMemory(doc->pageArea);

    ASSERT_EQ(LayOutAllCaught(doc), FailureCode::none);
    const std::vector<ProbedPoint> retried = ProbePoints(doc);
    MarkAllForLayout(doc);
    ASSERT_EQ(LayOutAllCaught(doc), FailureCode::none);
    EXPECT_EQ(retried, ProbePoints(doc));
    doc->globals->maxBlockSize = 4096;
    Release();
}

}  // namespace
}  // namespace kx::testing
