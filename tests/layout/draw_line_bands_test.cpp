// What the line drawer hands the run procedures, and what it leaves behind, band by band.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct RunCall {
    int32_t runOffset;
    int16_t extraWidth;
    DrawMode mode;
};
std::vector<RunCall> drawn;
std::vector<RunCall> invisibles;
bool failInDraw = false;

void RecordDraw(DocumentRecord* document, StyleWalk*, const uint8_t*, int16_t, int16_t, DrawRecord* record,
                int16_t extraWidth, DrawMode mode) {
    drawn.push_back({record->runOffset, extraWidth, mode});
    if (failInDraw) RaiseFailure(document->globals->memGlobals, FailureCode::outOfMemory, 0);
}

void RecordInvisibles(DocumentRecord*, StyleWalk*, const uint8_t*, int16_t, int16_t, DrawRecord* record,
                      int16_t extraWidth, DrawMode mode) {
    invisibles.push_back({record->runOffset, extraWidth, mode});
}

class DrawLineBandsTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        drawn.clear();
        invisibles.clear();
        failInDraw = false;
        const Rectangle page{0, 0, 400, 140};
        kxSetAreaBounds(document, &page, &page);
    }

    // The procedures go into every style the text has by now.
    void InstallRecorders() {
        DocumentRecord* record = Record();
        record->procs.drawInvisiblesProc = RecordInvisibles;
        for (StyleInfo& style : UseRecords<StyleInfo>(record->styles)) style.procs.drawProc = RecordDraw;
        UnuseMemory(record->styles);
        Release();
    }

    void Justify() {
        ParInfo par{};
        ParInfo mask{};
        par.justification = Justification::full;
        std::memset(&mask.justification, 0xFF, sizeof mask.justification);
        const OffsetPair paragraph{0, 0};
        kxSetParInfo(document, &paragraph, &par, &mask, DrawMode::none);
    }
};

// The invisibles procedure places its blank marks with the run's extra width, so it must get the width the
// run was drawn with: in a justified line that is not 0.
TEST_F(DrawLineBandsTest, TheInvisiblesProcedureGetsTheExtraWidthTheRunWasDrawnWith) {
    Insert("dddd dddd hhhh hhhh llll llll pppp pppp\rx", 0);
    Justify();
    InstallRecorders();
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    std::map<int32_t, int16_t> drawnExtra;
    for (const RunCall& call : drawn) drawnExtra[call.runOffset] = call.extraWidth;
    bool anyJustified = false;
    for (const auto& [offset, extra] : drawnExtra) anyJustified = anyJustified || extra != 0;
    ASSERT_TRUE(anyJustified) << "the first line is spread to the right edge";
    for (const RunCall& call : invisibles) {
        const auto found = drawnExtra.find(call.runOffset);
        if (found == drawnExtra.end()) continue;
        EXPECT_EQ(call.extraWidth, found->second) << "run at " << call.runOffset;
    }
}

// A failure while a line is drawn into the off-screen bitmap must not leave the bitmap open: the next pass
// would take it for an enclosing off-screen drawing and draw into a bitmap that is never copied out.
TEST_F(DrawLineBandsTest, AFailureInsideAnOffscreenLineClosesTheBitmap) {
    Insert("ab\rcd", 0);
    InstallRecorders();
    failInDraw = true;
    const FailureCode failure =
        Try(&memory, [&] { kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::offscreen); });
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    EXPECT_EQ(globals.offscreenActive, OffscreenMode::none);
    EXPECT_EQ(globals.defaultDevice.useCount, 0);
    EXPECT_EQ(globals.offscreenBitmap, nullptr);

    failInDraw = false;
    drawn.clear();
    kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::offscreen);
    ASSERT_EQ(drawn.size(), 2u);
    for (const RunCall& call : drawn) {
        EXPECT_EQ(call.mode, DrawMode::directLinesOnly) << "each line goes off-screen again, band by band";
    }
}

}  // namespace
}  // namespace kx::testing
