/*
 * Checks start-up and shut-down against a headless system that reports fixed metrics, counts live
 * objects and can refuse allocations. The first fixture starts the engine before the test body and
 * only looks at the result. The second runs kxInit and kxShutdown in the body, between two
 * readings of the counts, which must agree afterwards whether the start-up succeeded or failed.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/engine/started_engine.h"
#include "formats/native/key_handlers.h"
#include "kxtext/try.h"
#include "memory/record_array.h"
#include "platform/windows/fonts.h"

namespace kx::testing {
namespace {

using StartupHeadlessTest = StartedEngineTest;

TEST_F(StartupHeadlessTest, TakesTheDisplaysMetricsAndTheSystemsVersion) {
    // 5 * 96 / 72 is 6.67, which rounds to 7.
    EXPECT_EQ(globals.fivePointsInPixels, 7) << "5 points at 96 dots per inch, rounded";
    EXPECT_EQ(globals.measureMode, MeasureMode::standard);
    EXPECT_EQ(globals.windowsVersion, GetVersion());
    ASSERT_NE(globals.displayDC, nullptr);
    EXPECT_EQ(GetDeviceCaps(globals.displayDC, LOGPIXELSX), 96);

    const FontInfo& font = globals.defaultFont;
    // The name begins with its length, so the characters start at index 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.name + 1), font.name[0]), "System");
    EXPECT_EQ(font.codePage, 437);
    EXPECT_EQ(font.charsetFlags, FontCharsetFlags::none) << "an ANSI display font";
    EXPECT_EQ(font.platformValue, 0x400);
}

// Start-up and shut-down run in the test itself, with the stand-in's counts taken around them.
class StartupCleanupTest : public EngineFixture {
protected:
    struct Counts {
        int32_t blocks;
        int32_t objects;
        int32_t memoryDCs;
        int32_t windowDCs;
        // Comparing the counts as one value lets a single expectation cover blocks, objects and
        // both kinds of device context.
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    Counts Now() {
        return {LiveBlocks(), headless::LiveGdiObjects(), headless::LiveMemoryDCs(), headless::HeldWindowDCs()};
    }
    void TearDown() override {
        // A platform set by one test must not reach the next, even when the test stopped early at
        // an ASSERT.
        headless::ResetSystem();
        EngineFixture::TearDown();
    }
    EngineGlobals globals{};
};

TEST_F(StartupCleanupTest, SixteenBitHostMeasuresTheOtherWay) {
    // Set before kxInit, which chooses the measure mode from it.
    headless::SetPlatformId(VER_PLATFORM_WIN32s);
    ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
    EXPECT_EQ(globals.measureMode, MeasureMode::sixteenBitHost);
    kxShutdown(&globals);
}

TEST_F(StartupCleanupTest, ShutdownReleasesEverythingIncludingCachedFonts) {
    const Counts before = Now();
    ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
    // Shows that the counts do move, without which the equal counts after shut-down would prove
    // nothing.
    EXPECT_NE(Now(), before);

    // Fonts that styles made live in the cache until shut-down; the mark font is one of them.
    LOGFONTA description{};
    std::strcpy(description.lfFaceName, "Arial");
    for (const LONG height : {-16, -20}) {
        description.lfHeight = height;
        FontCacheEntry entry{};
        entry.font = CreateFontIndirectA(&description);
        ASSERT_EQ(Try(&memory, [&] { AppendRecord(globals.fontCache, &entry); }), FailureCode::none);
        // The mark font ends up as the same handle as the last cache entry, so it must be released
        // once and not twice.
        globals.markFont = entry.font;
    }
    // The handler list is made on request and not by kxInit, so it is asked for here to give
    // shut-down one more block to free.
    ASSERT_EQ(Try(&memory, [&] { kxInitFileKeyHandlers(&globals); }), FailureCode::none);

    kxShutdown(&globals);
    EXPECT_EQ(Now(), before);
    kxShutdown(&globals);
    EXPECT_EQ(Now(), before) << "a second shut-down finds nothing to release";
}

TEST_F(StartupCleanupTest, AnyFailedAllocationLeavesNothingBehind) {
    const Counts before = Now();
    // Each allocation of the start-up in turn is refused: once, and from then on.
    for (const int32_t refusals : {1, -1}) {
        int32_t failures = 0;
        // Lets that many allocations through and refuses the next, so each pass fails one step
        // later. The loop ends when a start-up succeeds with nothing refused, and the limit of 200
        // stops it if that never happens.
        for (int32_t successes = 0;; ++successes) {
            ASSERT_LT(successes, 200) << "the start-up never completes";
            const int32_t refusedBefore = headless::RefusedAllocations();
            headless::FailAllocationAfter(successes, refusals);
            EngineGlobals attempt{};
            const FailureCode failure = Try(&memory, [&] { kxInit(&attempt, &memory); });
            // Turned off before the counts are read and before shut-down, which must run with
            // allocation working normally.
            headless::StopFailingAllocations();
            const bool refused = headless::RefusedAllocations() != refusedBefore;
            if (failure == FailureCode::none) {
                // Either the manager made room and went on, or the start-up needs fewer allocations.
                kxShutdown(&attempt);
                EXPECT_EQ(Now(), before) << "after a full start-up and shut-down";
                if (!refused) break;
                continue;
            }
            ++failures;
            EXPECT_EQ(failure, FailureCode::outOfMemory) << "allocation " << successes;
            EXPECT_EQ(Now(), before) << "allocation " << successes << " refused " << refusals;
            // The frame that Try set up must be off the list after a failure, or a later failure
            // would return to a frame that is gone.
            EXPECT_EQ(memory.tryFrames, nullptr);
            kxShutdown(&attempt);
            EXPECT_EQ(Now(), before) << "shut-down after a failed start-up";
        }
        // A single refusal is met by the manager's reserve; refusing all that follow reaches every step.
        if (refusals < 0) EXPECT_GE(failures, 9) << "the two caches, the shape and the six slot blocks each fail";
    }
}

}  // namespace
}  // namespace kx::testing
