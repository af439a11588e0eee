// Tidying the format tables when memory runs out: a deletion that leaves style and paragraph records without
// uses drops them in a compacting pass, and a pass that cannot get its scratch gives back all it held.
#include <gtest/gtest.h>

#include <string>

#include "document/refused_allocations.h"
#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class RunsRefusalTest : public DocumentFixture {};

TEST_F(RunsRefusalTest, DroppingUnusedRecordsGivesEverythingBackWhereverItFails) {
    Insert("plain bold\rindented\rplain\r", 0);
    StyleInfo style{};
    StyleInfo styleMask{};
    AttributeWord(style, StyleAttribute::bold) = 1;
    AttributeWord(styleMask, StyleAttribute::bold) = -1;
    ParInfo par{};
    ParInfo parMask{};
    par.leftIndent = 20;
    parMask.leftIndent = -1;
    const int32_t blocksBefore = LiveBlocks();
    FailureCode failure = FailureCode::none;
    int32_t failed = 0;
    const int32_t refused = RefuseEachAllocationInTurn(
        [&] {
            const OffsetPair bold{6, 10};
            const OffsetPair indented{11, 19};
            ASSERT_EQ(Try(&memory,
                          [&] {
                              kxSetStyleInfo(document, &bold, &style, &styleMask, DrawMode::none);
                              kxSetParInfo(document, &indented, &par, &parMask, DrawMode::none);
                          }),
                      FailureCode::none);
        },
        // Takes the bold text and the indented paragraph away whole, so both records lose their last use.
        [&] {
            const OffsetPair gone{6, 20};
            failure = Try(&memory, [&] { kxDelete(document, &gone, DrawMode::none); });
        },
        [&](int32_t allowed) {
            const std::string what = "allocation " + std::to_string(allowed);
            EXPECT_EQ(BlocksInUse(&memory), 0) << what;
            EXPECT_EQ(memory.tryFrames, nullptr) << what;
            if (failure != FailureCode::none) ++failed;
            // Whatever the deletion left, the next edit tidies up; the document is then as the full deletion
            // leaves it, and its tables hold no record more than before the formats were set.
            Delete(0, 1 << 20);
            Insert("plain bold\rindented\rplain\r", 0);
            ExpectConsistent(document, what);
            EXPECT_EQ(LiveBlocks(), blocksBefore) << what;
        });
    EXPECT_GT(refused, 0);
    EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kx::testing
