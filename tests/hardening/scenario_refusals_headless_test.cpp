// The whole round of a host, from start-up to shut-down, with its allocations refused one place after another:
// first one allocation alone, then one and every one after it. Whatever is refused, the failure reaches the
// round's frame or the answer of the call that met it, the documents that survive still hold together and can
// be disposed of, and shut-down leaves no block, no global memory handle and no GDI object behind. A round that
// met a refusal and still reports no failure ends with exactly the document of a clean round.
#include <gtest/gtest.h>

#include <string>

#include "document/refused_allocations.h"
#include "hardening/scenario.h"
#include "headless/gdi.h"
#include "headless/global_memory.h"

namespace kx::testing {
namespace {

class HardeningScenarioRefusalTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(WriteScenarioFile(path));
        clean = RunScenario(&memory, path);
        ASSERT_TRUE(clean.finished) << clean.failedCall;
        ASSERT_EQ(clean.failure, FailureCode::none);
    }

    void TearDown() override {
        std::remove(path.c_str());
        EngineFixture::TearDown();
    }

    // Runs the round with allocations refused from `allowed` on (`failures` of them, -1: all), checks what it
    // left, and answers whether a refusal happened.
    bool RefusedRound(int32_t allowed, int32_t failures) {
        const int32_t blocksBefore = LiveBlocks();
        const int32_t handlesBefore = headless::LiveGlobalHandles();
        const bool reserveBefore = memory.reserveBlock != nullptr;
        const int32_t gdiBefore = headless::LiveGdiObjects();
        const int32_t dcsBefore = headless::LiveMemoryDCs() + headless::HeldWindowDCs();
        const int32_t invalidBefore = headless::InvalidGlobalCalls() + headless::InvalidGdiCalls();
        const int32_t refusedBefore = headless::RefusedAllocations();
        SCOPED_TRACE("allocation " + std::to_string(allowed) + (failures < 0 ? " on" : " alone"));
        headless::FailAllocationAfter(allowed, failures);
        const ScenarioOutcome outcome = RunScenario(&memory, path);
        headless::StopFailingAllocations();
        headless::ClearDrawCalls();
        const bool refused = headless::RefusedAllocations() != refusedBefore;
        const std::string what = "allocation " + std::to_string(allowed) + (failures < 0 ? " on" : " alone") + ": " +
                                 (outcome.failedCall.empty() ? "raised in " + outcome.step : outcome.failedCall);
        EXPECT_EQ(memory.tryFrames, nullptr) << what;
        EXPECT_EQ(BlocksInUse(&memory), 0) << what;
        EXPECT_EQ(LiveBlocks(), blocksBefore) << what;
        // The reserve is given up when storage runs out and made again once it can be had.
        const int32_t reserveChange = (memory.reserveBlock != nullptr ? 1 : 0) - (reserveBefore ? 1 : 0);
        EXPECT_EQ(headless::LiveGlobalHandles(), handlesBefore + reserveChange) << what;
        EXPECT_EQ(headless::LiveGdiObjects(), gdiBefore) << what;
        EXPECT_EQ(headless::LiveMemoryDCs() + headless::HeldWindowDCs(), dcsBefore) << what;
        EXPECT_EQ(headless::InvalidGlobalCalls() + headless::InvalidGdiCalls(), invalidBefore) << what;
        const bool reported = outcome.failure != FailureCode::none || !outcome.failedCall.empty();
        if (!reported) {
            // Nothing was told: then nothing may have been lost either.
            EXPECT_TRUE(outcome.finished) << what;
            EXPECT_EQ(outcome.text, clean.text) << what;
            EXPECT_EQ(outcome.secondText, clean.secondText) << what;
            EXPECT_EQ(outcome.styleIndexes, clean.styleIndexes) << what;
            EXPECT_EQ(outcome.parIndexes, clean.parIndexes) << what;
            EXPECT_EQ(outcome.savedFile, clean.savedFile) << what;
        } else if (outcome.failure != FailureCode::none) {
            EXPECT_EQ(outcome.failure, FailureCode::outOfMemory) << what;
        }
        return refused;
    }

    // Refuses each allocation of the round in turn; answers how many rounds met a refusal.
    int32_t RefuseInTurn(int32_t failures) {
        int32_t refusedRounds = 0;
        for (int32_t allowed = 0; allowed < 100000; ++allowed) {
            if (!RefusedRound(allowed, failures)) break;
            ++refusedRounds;
            if (HasFailure()) break;  // the first broken round tells; the rest would repeat it
        }
        return refusedRounds;
    }

    std::string path = UniqueTempPath("hardening_scenario");
    ScenarioOutcome clean;
};

TEST_F(HardeningScenarioRefusalTest, TheCleanRoundEndsWithTheImportedAndEditedDocument) {
    // "Plain bold italic ..." lost bytes 1 and 2 after "typed " went in at 6, and the paste was undone.
    EXPECT_EQ(clean.text.substr(0, 17), "Pin typed bold it");
    EXPECT_NE(clean.text.find("one\ttwo\tthree\rfour\tfive\tsix\r"), std::string::npos);
    EXPECT_EQ(clean.secondText, clean.text.substr(0, 40));
    EXPECT_FALSE(clean.savedFile.empty());
    // A second clean round gives the same.
    const ScenarioOutcome again = RunScenario(&memory, path);
    EXPECT_EQ(again.text, clean.text);
    EXPECT_EQ(again.savedFile, clean.savedFile);
}

TEST_F(HardeningScenarioRefusalTest, EachAllocationRefusedAlone) {
    EXPECT_GT(RefuseInTurn(1), 100);
}

TEST_F(HardeningScenarioRefusalTest, EachAllocationAndEveryOneAfterItRefused) {
    EXPECT_GT(RefuseInTurn(-1), 100);
}

}  // namespace
}  // namespace kx::testing
