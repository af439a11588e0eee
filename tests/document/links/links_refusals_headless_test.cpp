// Link operations with their allocations refused: the document is given back, whatever failed.
#include <gtest/gtest.h>

#include "document/links/links.h"
#include "document/refused_allocations.h"
#include "kxtext/link.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Requests a new link id while allocations are refused, for each kind of link; a refusal must
// leave no block in use and no try frame behind.
class LinkRefusalTest : public DocumentFixture {};

TEST_F(LinkRefusalTest, ANewLinkIdThatCannotBeMadeLeavesTheDocumentFree) {
    Insert("0123456789", 0);
    const OffsetPair range{2, 5};
    ASSERT_EQ(
        Try(&memory, [&] { kxAddTargetLink(document, &range, "t", nullptr, LinkType::none, 1, 0, DrawMode::none); }),
        FailureCode::none);
    for (const LinkKind kind : {LinkKind::source, LinkKind::target}) {
        int32_t id = 0;
        const int32_t refused = RefuseEachAllocationInTurn(
            [] {},
            [&] {
                const FailureCode failure = Try(&memory, [&] { id = kxNewDocumentLinkID(document, kind); });
                // Overwrites any earlier id, so that the value checked at the end can only come
                // from a run that succeeded.
                if (failure != FailureCode::none) id = -1;
            },
            [&](int32_t allowed) {
                EXPECT_EQ(BlocksInUse(&memory), 0) << "allocation " << allowed;
                EXPECT_EQ(memory.tryFrames, nullptr);
            });
        EXPECT_GT(refused, 0);
        // The target added above holds id 1, so the next is 2; there is no source link, so that
        // kind starts at 1.
        EXPECT_EQ(id, kind == LinkKind::target ? 2 : 1) << "the first id no link of the kind has";
    }
}

}  // namespace
}  // namespace kx::testing
