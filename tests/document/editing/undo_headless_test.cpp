// Undo when memory runs out: kxPrepareUndo and kxUndo answer null, keep the failure to themselves, leave no
// block in use and leave the document consistent, whichever allocation is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "document/editing/undo.h"
#include "kxtext/document.h"
#include "kxtext/style.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Refuses allocations one step later on each pass until a pass goes through with none refused,
// first around kxPrepareUndo and then around kxUndo.
class UndoFailureTest : public DocumentFixture {
protected:
    // Each pass starts here, because the one before may have left the text cut or only partly
    // restored. The selection 2 to 14 starts one byte before the bold range 3 to 15 and runs over
    // the return at offset 10, so the record has to hold two styles and a paragraph end.
    void Prepare() {
        Delete(0, 1 << 20);
        Insert("first line\rsecond line\r", 0);
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::bold) = 1;
        AttributeWord(mask, StyleAttribute::bold) = -1;
        const OffsetPair bold{3, 15};
        kxSetStyleInfo(document, &bold, &style, &mask, DrawMode::none);
        kxSetSelection(document, 2, 14, SelectionModifiers{}, DrawMode::none);
    }
};

TEST_F(UndoFailureTest, RefusedAllocationsGiveNullAndLeaveNothingInUse) {
    bool prepared = false;
    for (int32_t successes = 0; !prepared && successes < 400; ++successes) {
        Prepare();
        const int32_t refusedBefore = headless::RefusedAllocations();
        // Armed after the setup and stopped before the checks, so that refusals fall on
        // kxPrepareUndo alone.
        headless::FailAllocationAfter(successes);
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::clear), nullptr);
        const bool refused = headless::RefusedAllocations() > refusedBefore;
        headless::StopFailingAllocations();
        const std::string what = "prepare, " + std::to_string(successes) + " allocations";
        EXPECT_EQ(DocumentText(document), "first line\rsecond line\r") << what;
        ExpectConsistent(document, what);
        if (record == nullptr) {
            EXPECT_TRUE(refused) << what;
            EXPECT_EQ(memory.failureCode, FailureCode::outOfMemory) << what;
            continue;
        }
        // A record can come back although an allocation was refused; the loop then goes on, and
        // the record is still disposed.
        prepared = !refused;
        kxDisposeUndo(record);
    }
    // Fails if 400 passes went by without one free of refusals.
    EXPECT_TRUE(prepared);

    bool undone = false;
    for (int32_t successes = 0; !undone && successes < 400; ++successes) {
        Prepare();
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::clear), nullptr);
        ASSERT_NE(record, nullptr);
        kxDelete(document, nullptr, DrawMode::none);
        const int32_t refusedBefore = headless::RefusedAllocations();
        headless::FailAllocationAfter(successes);
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        const bool refused = headless::RefusedAllocations() > refusedBefore;
        headless::StopFailingAllocations();
        const std::string what = "undo, " + std::to_string(successes) + " allocations";
        ExpectConsistent(document, what);
        if (redo == nullptr) {
            EXPECT_TRUE(refused) << what;
        } else {
            undone = !refused;
            // After a refusal the text may be incomplete, so such a pass checks consistency alone.
            if (undone) EXPECT_EQ(DocumentText(document), "first line\rsecond line\r") << what;
            kxDisposeUndo(redo);
        }
        // kxUndo leaves the record with the caller, whether or not it answered a redo record.
        kxDisposeUndo(record);
    }
    EXPECT_TRUE(undone);
}

}  // namespace
}  // namespace kx::testing
