// A format undo record over nested texts when memory runs out: whichever allocation is refused, kxPrepareUndo
// answers null and leaves nothing behind, and the record it makes at last still gives the formats back.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "document/editing/undo.h"
#include "document/nested/nested_text.h"
#include "kxtext/style.h"
#include "memory/blocks.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Refuses the allocations of kxPrepareUndo one by one over a document with nested texts on two
// levels, until a round runs with none refused. A null record is accepted only when an allocation
// was really refused, and the document must be consistent after each round. The first record made
// without a refusal is then used to undo a bold change, and the nested text is read to see that
// its own format came back.
class NestedFormatFailureTest : public DocumentFixture {};

TEST_F(NestedFormatFailureTest, RefusedAllocationsLeaveNoPartOfTheRecord) {
    Insert("ab", 0);
    const NestedTextRef outer = InsertNestedText(1, "pq");
    kxEnterNestedText(Record(), outer);
    Release();
    InsertNestedText(1, "rs");
    kxLeaveNestedText(Record());
    Release();
    InsertNestedText(3, "uv");
    StyleInfo style{};
    StyleInfo mask{};
    AttributeWord(style, StyleAttribute::bold) = 1;
    AttributeWord(mask, StyleAttribute::bold) = -1;
    // "ab" and the marks of its two nested texts make four bytes, so this covers the whole main
    // text.
    const OffsetPair all{0, 4};

    bool prepared = false;
    // Round n lets n allocations through before refusing, so the failure moves one allocation
    // further each time. The limit of 400 only ends the loop if no round gets through.
    for (int32_t successes = 0; !prepared && successes < 400; ++successes) {
        const int32_t refusedBefore = headless::RefusedAllocations();
        headless::FailAllocationAfter(successes);
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr);
        const bool refused = headless::RefusedAllocations() > refusedBefore;
        headless::StopFailingAllocations();
        const std::string what = std::to_string(successes) + " allocations";
        ExpectConsistent(document, what);
        if (record == nullptr) {
            EXPECT_TRUE(refused) << what;
            continue;
        }
        // A record that came back although something was refused is disposed of below, and the
        // next round tries again.
        prepared = !refused;
        if (prepared) {
            kxSetStyleInfo(document, &all, &style, &mask, DrawMode::none);
            const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
            EXPECT_NE(redo, nullptr);
            StyleInfo found{};
            StyleInfo agreed{};
            kxEnterNestedText(Record(), outer);
            Release();
            // "pq" and the mark of "rs" make three bytes.
            const OffsetPair whole{0, 3};
            kxGetStyleInfo(document, &whole, 0, &found, &agreed);
            kxLeaveNestedText(Record());
            Release();
            EXPECT_EQ(AttributeWord(found, StyleAttribute::bold), 0) << what;
            EXPECT_NE(AttributeWord(agreed, StyleAttribute::bold), 0) << what;
            ExpectConsistent(document, what + ", undone");
            kxDisposeUndo(redo);
        }
        kxDisposeUndo(record);
    }
    EXPECT_TRUE(prepared);
}

}  // namespace
}  // namespace kx::testing
