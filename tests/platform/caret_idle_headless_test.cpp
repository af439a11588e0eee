// The caret on a test window, the one-second check, the idle redraw runs and the peek at pending input,
// against the stand-in's caret, clock and message queue.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document/engine/startup.h"
#include "kxtext/document.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/caret_idle.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

// Ties a document of two lines to a test window. `caret` is a copy of a select point that the
// tests pass to the caret procedure by hand, so they can change it without touching the document's
// own.
class CaretTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        headless::ResetCaret();
        headless::ClearTestMessages();
        ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
        // Every paragraph stands 20 in from the page's left edge.
        globals.defaultPar.leftIndent = 20;
        const Rectangle page{0, 0, 500, 100};
        Shape pageShape = nullptr;
        ASSERT_EQ(Try(&memory,
                      [&] {
                          pageShape = kxRectToShape(&memory, &page);
                          ref = kxNew(&globals, DefaultDeviceWindow(), pageShape, pageShape, nullptr, {});
                      }),
                  FailureCode::none);
        kxDisposeShape(pageShape);
        ASSERT_NE(ref, nullptr);
        // Two lines in the default font (cell 16: ascent 13, descent 3, leading 2, so 18 high with the base row
        // 5 above the bottom): the second runs from 18 to 36, its left edge at the indent.
        const std::string text = "AB\rAB";
        ASSERT_EQ(kxInsert(ref, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), 0,
                           InsertMode::data, 0, DrawMode::none),
                  0);
        window = headless::CreateTestWindow(200, 100);
        // Stays in use until TearDown, because the tests keep this raw pointer to the record.
        document = static_cast<DocumentRecord*>(UseMemory(ref));
        document->device.window = window;
        document->drawOrigin = {2, 3};
        document->caretOrigin = {1, 1};
        document->docInfo.caretWidth = 1;
        // The caret between the A and the B of the second line: 'A' is 16 / 4 + (0x41 & 3) = 5 wide.
        caret = UseRecords<SelectPoint>(document->selectPoints)[0];
        UnuseMemory(document->selectPoints);
        // Offsets count the carriage return too: the second line starts at 3, so 4 lies just after
        // its A.
        caret.offset = 4;
        caret.linePointIndex = 1;
        caret.flags = SelectPointFlags{};
        // Measured from the line's left edge without the indent of 20, which comes on top when the
        // position is worked out.
        caret.caretH = caret.caretH2 = 5;
    }
    // The document stays in use during a test; it is released before the fixture looks for blocks in use.
    void TearDown() override {
        UnuseMemory(ref);
        EngineFixture::TearDown();
    }
    void StopEngine() override {
        DestroyCaret();
        kxDispose(ref);
        headless::DestroyTestWindow(window);
        kxShutdown(&globals);
        EngineFixture::StopEngine();
    }

    bool Shown() const { return Has(document->attributes, DocumentAttribute::caretShown); }
    bool Created() const { return Has(document->attributes, DocumentAttribute::caretCreated); }

    EngineGlobals globals{};
    DocumentRef ref = nullptr;
    DocumentRecord* document = nullptr;
    HWND window = nullptr;
    SelectPoint caret{};
};

TEST_F(CaretTest, ShowMakesOneCaretWhereTheLineSaysAndHideDestroysIt) {
    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::show);
    const headless::CaretState state = headless::Caret();
    ASSERT_TRUE(state.exists);
    EXPECT_EQ(state.window, window);
    EXPECT_EQ(state.width, 2) << "caret width word + 1";
    // Ascent and descent count but the leading of 2 does not, so the caret is 16 high in a line of
    // 18.
    EXPECT_EQ(state.height, 13 + 3);
    // x = 20 + 5 - 1 = 24 and top = 36 - 5 - 13 = 18, less the draw origin, less the caret origin.
    EXPECT_EQ(state.x, 24 - 3 - 1);
    EXPECT_EQ(state.y, 18 - 2 - 1);
    EXPECT_EQ(state.showCount, 1);
    EXPECT_TRUE(Shown() && Created());

    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::show);
    EXPECT_EQ(headless::CaretsCreated(), 1);
    EXPECT_EQ(headless::Caret().showCount, 1) << "a shown caret is not shown twice";

    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::hide);
    EXPECT_FALSE(headless::Caret().exists);
    EXPECT_FALSE(Shown() || Created());
    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::hide);
    EXPECT_EQ(headless::CaretsDestroyed(), 1) << "hiding a hidden caret does nothing";
}

TEST_F(CaretTest, NothingHappensWhileTheDocumentShowsNoCaret) {
    const std::vector<std::pair<const char*, void (*)(DocumentRecord*, SelectPoint*)>> cases = {
        {"input inactive", [](DocumentRecord* d, SelectPoint*) { d->attributes |= DocumentAttribute::inputInactive; }},
        {"suppressed", [](DocumentRecord* d, SelectPoint*) { d->attributes2 |= DocumentAttribute2::caretSuppressed; }},
        {"no window", [](DocumentRecord* d, SelectPoint*) { d->device.window = nullptr; }},
        {"another text", [](DocumentRecord*, SelectPoint* p) { p->nestedText = reinterpret_cast<NestedTextRef>(8); }},
    };
    for (const auto& [name, change] : cases) {
        // Flags and window are put back after each case, so that each condition is tried alone.
        // The last case changes `point`, which is a copy and needs no restoring.
        const DocumentAttribute attributes = document->attributes;
        const DocumentAttribute2 attributes2 = document->attributes2;
        SelectPoint point = caret;
        change(document, &point);
        kxDefaultDocumentCaretProc(document, &point, CaretVerb::show);
        EXPECT_EQ(headless::CaretsCreated(), 0) << name;
        EXPECT_FALSE(Shown()) << name;
        document->attributes = attributes;
        document->attributes2 = attributes2;
        document->device.window = window;
    }
}

TEST_F(CaretTest, RecordingNotesThePositionAndKeepsItInsideTheLinesArea) {
    struct Case {
        int32_t caretH;
        int32_t drawOriginH;
        Point expected;  // top + 1, x
    };
    // Top 18 less the draw origin's 2; x 0 is noted as 1; a caret beyond the page area's right edge stands at its
    // last pixel (99).
    const Case cases[] = {{5, 3, {17, 21}}, {1, 20, {17, 1}}, {500, 3, {17, 96}}};
    // The h noted is indent plus caretH less 1, less the draw origin: 20 + 5 - 1 - 3 = 21. The
    // second case comes to 20 + 1 - 1 - 20 = 0 and is raised to 1; the third is held at 99 and
    // gives 99 - 3 = 96. The caret origin, which a shown caret also takes off, plays no part.
    for (const Case& test : cases) {
        caret.caretH = test.caretH;
        document->drawOrigin.h = test.drawOriginH;
        kxDefaultDocumentCaretProc(document, &caret, CaretVerb::recordPosition);
        EXPECT_EQ(document->caretPoint, test.expected) << test.caretH;
    }
    EXPECT_EQ(headless::CaretsCreated(), 0);
}

TEST_F(CaretTest, AStaleCaretIsMadeAgainAndAnotherHeightRemakesIt) {
    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::show);
    // The stale mark makes refresh replace the caret although it is already shown, hence the count
    // of 2; refresh then clears the mark.
    document->attributes |= DocumentAttribute::selectPointsStale;
    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::refresh);
    EXPECT_EQ(headless::CaretsCreated(), 2);
    EXPECT_TRUE(headless::Caret().exists && Shown());
    EXPECT_FALSE(Has(document->attributes, DocumentAttribute::selectPointsStale));

    // Redraw destroys a stale caret and draws nothing in its place.
    document->attributes |= DocumentAttribute::selectPointsStale;
    kxDefaultDocumentCaretProc(document, &caret, CaretVerb::redraw);
    EXPECT_FALSE(headless::Caret().exists);
    EXPECT_FALSE(Shown() || Created());

    // Redraw made no caret, so this call makes the third. The next has the same height and keeps
    // it; 20 differs from 16 and forces a fourth, as a Windows caret gets its size when it is
    // created.
    kxCreateCaret(document, 0, 0, 16);
    kxCreateCaret(document, 0, 0, 16);
    EXPECT_EQ(headless::CaretsCreated(), 3) << "the same height keeps the caret";
    kxCreateCaret(document, 0, 0, 20);
    EXPECT_EQ(headless::CaretsCreated(), 4);
    EXPECT_EQ(headless::Caret().height, 20);
    EXPECT_EQ(document->device.caretHeight, 20);
}

TEST_F(CaretTest, TheOneSecondCheckIsDueOncePerSecondAndInvisibleWhilePrinting) {
    headless::SetTickCount(5400);
    // The phase is read first because its starting value is not fixed here; the checks follow its
    // changes from there.
    const int16_t phase = CaretBlinkPhase();
    // Whole seconds of the tick count decide, not the time since the last call: 5400 and 5900 both
    // fall in second 5, and 6400 falls in second 6.
    EXPECT_EQ(kxCaretBlinkDue(document), 1);
    EXPECT_EQ(CaretBlinkPhase(), phase ^ 1);
    EXPECT_EQ(CaretVisibleFlag(), 1);
    headless::AdvanceTickCount(500);
    EXPECT_EQ(kxCaretBlinkDue(document), 0) << "the same second";
    EXPECT_EQ(CaretBlinkPhase(), phase ^ 1);
    EXPECT_EQ(CaretVisibleFlag(), 0);
    headless::AdvanceTickCount(500);
    document->attributes |= DocumentAttribute::printing;
    EXPECT_EQ(kxCaretBlinkDue(document), 1);
    EXPECT_EQ(CaretVisibleFlag(), 0);
    // A clock that wrapped round still moves the phase on.
    headless::SetTickCount(0);
    // The clock has gone back from 6400 to 0, so any other second has to count as due, not just a
    // later one.
    EXPECT_EQ(kxCaretBlinkDue(document), 1);
    headless::SetTickCount(0);
}

TEST_F(CaretTest, KeysArePendingWhileACharacterWaitsWithNoKeyDownForTheWindow) {
    const HWND other = headless::CreateTestWindow(10, 10);
    struct Case {
        const char* name;
        std::vector<std::pair<HWND, UINT>> queue;
        Bool16 expected;
    };
    // A key-down for the same window makes the answer 0 even with a character queued behind it,
    // while messages for `other` count neither way.
    const Case cases[] = {
        {"empty", {}, 0},
        {"a character", {{window, WM_CHAR}}, 1},
        {"behind a key-down", {{window, WM_KEYDOWN}, {window, WM_CHAR}}, 0},
        {"for another window", {{other, WM_CHAR}}, 0},
        {"another window's key-down", {{other, WM_KEYDOWN}, {window, WM_CHAR}}, 1},
    };
    for (const Case& test : cases) {
        headless::ClearTestMessages();
        for (const auto& [to, message] : test.queue) headless::PostTestMessage(to, message);
        EXPECT_EQ(kxDefaultDocumentKeysPendingProc(document, nullptr, 0), test.expected) << test.name;
        // The procedure may look at the queue but must leave the messages there to be fetched
        // later.
        EXPECT_EQ(headless::QueuedMessages(), static_cast<int32_t>(test.queue.size())) << "nothing removed";
    }
    // The queue still holds the last case's character, so the 0 comes from the missing window and
    // not from an empty queue.
    document->device.window = nullptr;
    EXPECT_EQ(kxDefaultDocumentKeysPendingProc(document, nullptr, 0), 0) << "no window, no buffering";
    headless::ClearTestMessages();
    headless::DestroyTestWindow(other);
}

TEST_F(CaretTest, IdleRedrawsEveryRunOfAFlaggedStyleInOnePass) {
    StyleInfo styles[3] = {};
    styles[1].styles[static_cast<int>(StyleAttribute::redrawOnIdle)] = 1;
    styles[2].styles[static_cast<int>(StyleAttribute::redrawOnIdle)] = 1;
    MemoryRef table = NewMemoryFromBytes(&memory, styles, sizeof(StyleInfo), 3);
    // A run ends where the next one starts, or at the end of the text. With a length of 15, the
    // run from 14 is cut at 15 rather than 17, and the one from 17 is not visited. The runs 12 to
    // 14 and 14 to 15 touch but are reported apart.
    const FormatRun runs[] = {{0, 0, 0}, {5, 1, 0}, {9, 0, 0}, {12, 2, 0}, {14, 1, 0}, {17, 1, 0}};
    MemoryRef runList = NewMemoryFromBytes(&memory, runs, sizeof(FormatRun), 6);
    // The swap parks the document's own tables in `table` and `runList`. The second pair of swaps
    // puts them back, so that the disposals below free the test's tables and kxDispose later finds
    // the document's own.
    std::swap(document->styles, table);
    std::swap(document->styleRuns, runList);
    const int32_t length = document->textLength;
    document->textLength = 15;
    std::vector<OffsetPair> visited;
    ForEachIdleRedrawRun(document, [&](int32_t begin, int32_t end) { visited.push_back({begin, end}); });
    EXPECT_EQ(visited, (std::vector<OffsetPair>{{5, 9}, {12, 14}, {14, 15}}));
    document->textLength = length;
    std::swap(document->styles, table);
    std::swap(document->styleRuns, runList);
    DisposeMemory(table);
    DisposeMemory(runList);
}

}  // namespace
}  // namespace kx::testing
