// An embed that a copy and an undo record carry too: its data and its metafile are freed exactly once, in
// whatever order the holders go.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include "document/editing/undo.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class EmbedLifetimeTest : public DocumentFixture {};

TEST_F(EmbedLifetimeTest, MetafileIsFreedOnceWhicheverHolderGoesFirst) {
    enum Holder { source, copy, undo };
    std::array<Holder, 3> order{source, copy, undo};
    do {
        const std::string what =
            "order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        const int32_t objectsBefore = headless::LiveGdiObjects();
        const int32_t invalidBefore = headless::InvalidGdiCalls();
        DocumentRef holders[3] = {};
        holders[source] = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        kxInsert(holders[source], reinterpret_cast<const uint8_t*>("ab"), 2, 0, InsertMode::data, 0, DrawMode::none);
        const std::vector<WORD> rectangle{0x041B, 0, 0, 10, 10};
        const MetafileDescription description{
            headless::CreateTestMetafile(std::span(&rectangle, 1)), MM_TEXT, 0, 0, {0, 0, 20, 20}};
        const EmbedRef embed =
            kxNewEmbedRef(&memory, static_cast<uint32_t>(EmbedType::metafile), &description, 0, 0, 0, 0, 0);
        ASSERT_NE(embed, nullptr) << what;
        kxInsertEmbedRef(holders[source], embed, 1, 0, nullptr, 0, DrawMode::none);
        ASSERT_EQ(kxTextSize(holders[source]), 4) << what;

        // The copy holds the embed, the undo record the copy it keeps of the cleared embed, and the source the
        // embed pasted back in front.
        const OffsetPair whole{0, 4};
        holders[copy] = kxCopy(holders[source], &whole);
        ASSERT_NE(holders[copy], nullptr) << what;
        kxSetSelection(holders[source], 1, 3, SelectionModifiers{}, DrawMode::none);
        const UndoRef record = kxPrepareUndo(holders[source], static_cast<int16_t>(UndoVerb::clear), nullptr);
        ASSERT_NE(record, nullptr) << what;
        kxDelete(holders[source], nullptr, DrawMode::none);
        kxPaste(holders[source], holders[copy], 0, 0, DrawMode::none);
        EXPECT_EQ(kxTextSize(holders[source]), 6) << what;
        EXPECT_GT(headless::LiveGdiObjects(), objectsBefore) << what;

        for (const Holder holder : order) {
            if (holder == undo) {
                kxDisposeUndo(record);
            } else {
                kxDispose(holders[holder]);
            }
        }
        EXPECT_EQ(headless::LiveGdiObjects(), objectsBefore) << what;
        EXPECT_EQ(headless::InvalidGdiCalls(), invalidBefore) << what;
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace kx::testing
