// The host's round from start-up to shut-down under a memory limit so tight that idle blocks go out to the
// scratch file and come back again and again: it must end with the same documents and the same saved file as
// the round without a limit. Then the purge procedure fails at one call after another, and each failure must
// reach the round's frame or a call's answer and leave nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "hardening/scenario.h"
#include "memory/files.h"
#include "memory/purge.h"

namespace kx::testing {
namespace {

// Counts the default purge procedure's work, and fails its call number `failAt` (counted from 0, -1: none).
// The test's own checks of what survived do not count: they read blocks back outside any frame, where a
// failure could only show as a null address in the test itself. The disposals and the shut-down after them do.
struct PurgeCounts {
    int32_t purged = 0;
    int32_t restored = 0;
    int32_t calls = 0;
    int32_t failAt = -1;
    bool counting = true;
};
PurgeCounts counts;

FailureCode CountingPurgeProc(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb) {
    if (counts.counting && (verb == PurgeVerb::purge || verb == PurgeVerb::restore)) {
        if (counts.calls++ == counts.failAt) return FailureCode::ioFailed;
    }
    const FailureCode code = DefaultPurgeProc(block, memory, verb);
    if (code == FailureCode::none && verb == PurgeVerb::purge) ++counts.purged;
    if (code == FailureCode::none && verb == PurgeVerb::restore) ++counts.restored;
    return code;
}

class HardeningScenarioPurgingTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        scratchName = OpenScratchFile(&memory, &scratchFile);
        ASSERT_NE(scratchFile, invalidFile);
    }

    void StopEngine() override {
        CloseFileHandle(scratchFile);
        DeleteNamedFile(scratchName);
        DisposeMemory(scratchName);
        EngineFixture::StopEngine();
    }

    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(WriteScenarioFile(path));
        free = RunScenario(&memory, path);
        ASSERT_TRUE(free.finished) << free.failedCall;
    }

    void TearDown() override {
        SetMemoryPurgeProc(&memory, NullMemoryProc, 0);
        memory.memoryLimit = 0x7FFFFFFF;
        std::remove(path.c_str());
        EngineFixture::TearDown();
    }

    // Runs the round with `limit` bytes more than the manager holds now, purging through the scratch file.
    ScenarioOutcome Limited(int32_t headroom) {
        counts.purged = counts.restored = counts.calls = 0;
        counts.counting = true;
        SetMemoryPurgeProc(&memory, CountingPurgeProc, scratchFile);
        memory.memoryLimit = memory.bytesAllocated + headroom;
        const ScenarioOutcome outcome = RunScenario(
            &memory, path, [](EngineGlobals*) {}, [](bool checks) { counts.counting = !checks; });
        counts.counting = true;
        memory.memoryLimit = 0x7FFFFFFF;
        SetMemoryPurgeProc(&memory, NullMemoryProc, 0);
        return outcome;
    }

    std::string path = UniqueTempPath("hardening_purging");
    MemoryRef scratchName = nullptr;
    FileHandle scratchFile = invalidFile;
    ScenarioOutcome free;
};

TEST_F(HardeningScenarioPurgingTest, ATightLimitEndsWithTheSameDocuments) {
    for (const int32_t headroom : {1, 4 * 1024, 16 * 1024}) {
        SCOPED_TRACE("headroom " + std::to_string(headroom));
        const ScenarioOutcome limited = Limited(headroom);
        ASSERT_TRUE(limited.finished) << limited.failedCall << " " << int(limited.failure);
        EXPECT_GT(counts.purged, 10);
        EXPECT_GT(counts.restored, 10);
        EXPECT_EQ(limited.text, free.text);
        EXPECT_EQ(limited.secondText, free.secondText);
        EXPECT_EQ(limited.styleIndexes, free.styleIndexes);
        EXPECT_EQ(limited.parIndexes, free.parIndexes);
        EXPECT_EQ(limited.savedFile, free.savedFile);
        EXPECT_EQ(memory.tryFrames, nullptr);
        EXPECT_EQ(LiveBlocks(), 1) << "only the scratch file's name is left";
    }
}

// Every call of the purge procedure fails in one round or another: the calls are dealt out over five tests, which
// the sharded run spreads over its processes. A sample of them once missed failures that only one call meets.
constexpr int32_t purgeFailureParts = 5;

class HardeningPurgeFailureTest : public HardeningScenarioPurgingTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(HardeningPurgeFailureTest, APurgeProcedureThatFailsIsReportedAndLeavesNothing) {
    counts.failAt = -1;
    Limited(1);
    const int32_t calls = counts.calls;
    ASSERT_GT(calls, 20);
    for (int32_t failAt = GetParam(); failAt < calls; failAt += purgeFailureParts) {
        counts.failAt = failAt;
        SCOPED_TRACE("purge call " + std::to_string(failAt));
        const ScenarioOutcome outcome = Limited(1);
        const std::string what = "purge call " + std::to_string(failAt) + " in " + outcome.step;
        EXPECT_EQ(memory.tryFrames, nullptr) << what;
        EXPECT_EQ(LiveBlocks(), 1) << what;
        const bool reported = outcome.failure != FailureCode::none || !outcome.failedCall.empty();
        if (!reported) {
            // A refused purge only leaves the block in storage; then the round must end as a free one.
            EXPECT_EQ(outcome.text, free.text) << what;
            EXPECT_EQ(outcome.savedFile, free.savedFile) << what;
        }
        if (HasFailure()) break;
    }
    counts.failAt = -1;
}

INSTANTIATE_TEST_SUITE_P(Parts, HardeningPurgeFailureTest, ::testing::Range(0, purgeFailureParts));

}  // namespace
}  // namespace kx::testing
