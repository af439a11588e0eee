#include "document/life/new_document.h"
#include "document/links/links.h"
#include "document/refused_allocations.h"
#include "document/tables/structure.h"
#include "headless/global_memory.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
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

// A style procedure that needs memory of its own when its text goes, as a host's may.
void DeleteNotifyNeedingMemory(DocumentRecord* document, NotifyReason, StyleInfo*, int32_t, int32_t, const uint8_t*,
                               int32_t) {
    DisposeMemory(kxAllocateNewRef(document->globals->memGlobals, 1, 64, 0, false));
}

// Documents whose styles' procedures fail when the text goes, freed and disposed of with the allocations
// refused one place after another: neither call fails, and every block the document had is gone.
TEST_F(DocumentTest, FreeingNeverFailsAndLeavesNothingEvenWhenAllocationsAreRefused) {
    const int32_t blocksBefore = LiveBlocks();
    for (const bool dispose : {false, true}) {
        DocumentRef ref = nullptr;
        FailureCode failure = FailureCode::none;
        const int32_t refused = RefuseEachAllocationInTurn(
            [&] {
                ref = NewDocument();
                ASSERT_EQ(Try(&memory,
                              [&] {
                                  const std::string text = "one two\rthree\r";
                                  kxInsert(ref, reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<int32_t>(text.size()), 0, InsertMode::data, 0, DrawMode::none);
                                  TableDescriptor descriptor{};
                                  descriptor.tableColumns = 2;
                                  descriptor.tableColumnWidth = 100;
                                  kxInsertTable(ref, 8, &descriptor, 2, DrawMode::none);
                                  const OffsetPair range{0, 3};
                                  kxAddTargetLink(ref, &range, "t", nullptr, LinkType::none, 0, 0, DrawMode::none);
                              }),
                          FailureCode::none);
                DocumentRecord* const record = UseRecord<DocumentRecord>(ref);
                WithRecords<StyleInfo>(record->styles, [](std::span<StyleInfo> styles) {
                    for (StyleInfo& style : styles) {
                        style.flags |= StyleFlags::textNotifications;
                        style.procs.deleteNotifyProc = &DeleteNotifyNeedingMemory;
                    }
                });
                UnuseMemory(ref);
            },
            [&] { failure = Try(&memory, [&] { dispose ? kxDispose(ref) : kxFreeDocument(ref); }); },
            [&](int32_t allowed) {
                const std::string what =
                    (dispose ? "kxDispose, allocation " : "kxFreeDocument, allocation ") + std::to_string(allowed);
                EXPECT_EQ(failure, FailureCode::none) << what;
                EXPECT_EQ(BlocksInUse(&memory), 0) << what;
                EXPECT_EQ(LiveBlocks(), blocksBefore) << what;
                EXPECT_EQ(memory.tryFrames, nullptr) << what;
            });
        EXPECT_GT(refused, 0);
    }
}

// Blocks made after a document was made, and after it was freed, carry no id of a document: they must survive
// the freeing of any later document, and no id-wide sweep of the dead document may take them.
TEST_F(DocumentTest, ADocumentsIdIsCurrentOnlyWhileItIsBeingMade) {
    const DocumentRef first = NewDocument();
    const int32_t firstId = WithRecord<DocumentRecord>(first, [](DocumentRecord* d) { return d->memoryId; });
    EXPECT_NE(memory.currentMemoryId, firstId) << "after kxNew";
    kxDispose(first);
    MemoryRef kept = nullptr;
    ASSERT_EQ(Try(&memory, [&] { kept = kxAllocateNewRef(&memory, 1, 4, 0, true); }), FailureCode::none);
    EXPECT_NE(GetMemoryID(kept), firstId);
    const DocumentRef second = NewDocument();
    const int32_t secondId = WithRecord<DocumentRecord>(second, [](DocumentRecord* d) { return d->memoryId; });
    EXPECT_NE(GetMemoryID(kept), secondId);
    kxDispose(second);
    DisposeAllMemoryWithID(&memory, firstId);
    EXPECT_EQ(GetMemorySize(kept), 4) << "the block outlives both documents";

    // A kxNew that fails moves on from the id it took, too.
    headless::FailAllocationAfter(3, -1);
    EXPECT_EQ(kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {}), nullptr);
    headless::StopFailingAllocations();
    EXPECT_EQ(memory.currentMemoryId, memory.lastMemoryId);
    EXPECT_EQ(MemoryTotalWithID(&memory, memory.currentMemoryId, false), 0);
    DisposeMemory(kept);
}

}  // namespace
}  // namespace kx::testing
