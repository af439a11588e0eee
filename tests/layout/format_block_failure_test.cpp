// A failure that passes through the block formatter while it lays out lines must leave the document as a later
// layout can use it: the page area not in use and with its last rectangle's bottom back where it stood before
// the layout opened it downwards, and the block's records such that laying it out again gives the lines a
// fresh layout gives.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "layout/format_block.h"
#include "layout/layout_probe.h"
#include "layout/line_builder.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/measure.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FormatBlockFailureTest : public DocumentFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        callsBeforeRefusal() = -1;
        globals.defaultPar.procs.buildLineProc = RefusingBuildLine;
        const Rectangle page{0, 0, 300, 120};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    // Lines are built by the default builder until the set number of calls has been made; the next call runs
    // out of memory. -1: never.
    static int& callsBeforeRefusal() {
        static int calls = -1;
        return calls;
    }
    static void RefusingBuildLine(DocumentRecord* doc, LineLayoutContext* context) {
        if (callsBeforeRefusal() == 0) {
            callsBeforeRefusal() = -1;
            RaiseFailure(doc->globals->memGlobals, FailureCode::outOfMemory, 0);
            return;
        }
        if (callsBeforeRefusal() > 0) --callsBeforeRefusal();
        kxDefaultParBuildLineProc(doc, context);
    }

    static void RefusingMeasure(DocumentRecord* doc, StyleWalk*, const uint8_t*, int32_t, int16_t, RunPlace, int32_t*,
                                uint16_t*, int16_t, int32_t, int16_t, int16_t) {
        RaiseFailure(doc->globals->memGlobals, FailureCode::outOfMemory, 0);
    }

    static void SetMeasureProc(DocumentRecord* doc, StyleMeasureProc proc) {
        UseRecords<StyleInfo>(doc->styles)[0].procs.measureProc = proc;
        UnuseMemory(doc->styles);
    }

    static int16_t UsesOf(MemoryRef block) {
        const int16_t uses = LockHeader(block)->accessCount;
        UnlockHeader(block);
        return uses;
    }

    static Rectangle LastAreaRect(const DocumentRecord* doc) {
        const std::span rects = UseRecords<Rectangle>(doc->pageArea);
        const Rectangle last = rects.back();
        UnuseMemory(doc->pageArea);
        return last;
    }

    // Lays out every block under a frame of the test's own, releasing the block list whatever happens.
    FailureCode FormatBlocks(DocumentRecord* doc) {
        const std::span blocks = UseRecords<TextBlock>(doc->textBlocks);
        const FailureCode failure = Try(&memory, [&] {
            for (TextBlock& block : blocks) kxFormatBlock(doc, &block, nullptr, 0);
        });
        UnuseMemory(doc->textBlocks);
        return failure;
    }
};

TEST_F(FormatBlockFailureTest, FailureWhileBuildingLinesPutsThePageAreaBack) {
    Insert("Text that needs a line.", 0);
    DocumentRecord* const doc = Record();
    const Rectangle before = LastAreaRect(doc);

    callsBeforeRefusal() = 0;
    EXPECT_EQ(FormatBlocks(doc), FailureCode::outOfMemory);
    EXPECT_EQ(UsesOf(doc->pageArea), 0) << "the page area stays in use after the failure";
    EXPECT_EQ(LastAreaRect(doc), before) << "the last rectangle keeps the layout's open bottom";

    // Laid out again, the block ends the page area (which follows the text) where its one line ends.
    EXPECT_EQ(FormatBlocks(doc), FailureCode::none);
    EXPECT_EQ(UsesOf(doc->pageArea), 0);
    const TextBlock block = UseRecords<TextBlock>(doc->textBlocks)[0];
    UnuseMemory(doc->textBlocks);
    EXPECT_EQ(LastAreaRect(doc).bottom, block.bounds.bottom);
    Release();
}

TEST_F(FormatBlockFailureTest, FailureBeforeTheLinesBeginLeavesTheCallersHoldOnThePageArea) {
    Insert("Text that needs a line.", 0);
    DocumentRecord* const doc = Record();
    SetMeasureProc(doc, RefusingMeasure);
    // A drawing pass holds the page area while it has blocks laid out.
    UseMemory(doc->pageArea);
    EXPECT_EQ(FormatBlocks(doc), FailureCode::outOfMemory);
    EXPECT_EQ(UsesOf(doc->pageArea), 1) << "the failed layout let go of a hold it never took";
    UnuseMemory(doc->pageArea);
    SetMeasureProc(doc, kxDefaultStyleMeasureProc);
    Release();
}

TEST_F(FormatBlockFailureTest, LayoutAfterAFailedRelayoutEqualsAFreshOne) {
    // One paragraph of several lines, laid out; then an edit near its start moves every later line's start.
    Insert("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq", 0);
    DocumentRecord* doc = Record();
    ASSERT_EQ(FormatBlocks(doc), FailureCode::none);
    ASSERT_GE(ProbePoints(doc).size(), 3u) << "the text must wrap for the test to mean anything";
    Release();
    Insert("XXXXXXX ", 2);
    doc = Record();

    // The relayout gets one line done, then runs out of memory.
    callsBeforeRefusal() = 1;
    EXPECT_EQ(FormatBlocks(doc), FailureCode::outOfMemory);
    ASSERT_EQ(FormatBlocks(doc), FailureCode::none);
    const std::vector<ProbedPoint> retried = ProbePoints(doc);

    MarkAllForLayout(doc);
    ASSERT_EQ(FormatBlocks(doc), FailureCode::none);
    EXPECT_EQ(retried, ProbePoints(doc));
    Release();
}

}  // namespace
}  // namespace kx::testing
