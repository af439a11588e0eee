#include "document/life/new_document.h"
#include "headless/global_memory.h"
#include "memory/blocks.h"

namespace kx::testing {
namespace {

// Fails each allocation of kxNew in turn: every failure answers null with the code kept, tells the
// notification procedure of the freeing only once the record exists, and leaves no block of the new id.
TEST_F(DocumentTest, AFailedNewLeavesNothingBehind) {
    const int32_t blocksBefore = LiveBlocks();
    int32_t failures = 0;
    for (int32_t allowed = 0; allowed < 200; ++allowed) {
        notified[0] = notified[1] = notified[2] = 0;
        const int32_t id = memory.lastMemoryId + 1;
        headless::FailAllocationAfter(allowed, -1);
        const DocumentRef ref = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        headless::StopFailingAllocations();
        if (ref != nullptr) {
            EXPECT_EQ(notified[Raw(DocumentNotifyVerb::documentMade)], 1);
            kxDispose(ref);
            break;
        }
        ++failures;
        EXPECT_EQ(memory.failureCode, FailureCode::outOfMemory) << "allocation " << allowed;
        EXPECT_EQ(notified[Raw(DocumentNotifyVerb::documentMade)], 0);
        EXPECT_EQ(notified[Raw(DocumentNotifyVerb::documentFreed)], allowed == 0 ? 0 : 1) << "allocation " << allowed;
        EXPECT_EQ(MemoryTotalWithID(&memory, id, false), 0) << "allocation " << allowed;
        EXPECT_EQ(LiveBlocks(), blocksBefore) << "allocation " << allowed;
        EXPECT_EQ(memory.tryFrames, nullptr);
    }
    EXPECT_GT(failures, 20) << "every block of a new document was made to fail once";
}

}  // namespace
}  // namespace kx::testing
