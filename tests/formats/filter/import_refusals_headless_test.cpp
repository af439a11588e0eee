// Imports with their allocations refused one place after another: whatever fails, the import gives back every
// block it held, leaks none, and leaves a document that can still be disposed of.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/refused_allocations.h"
#include "formats/filter/import_checks.h"
#include "formats/filter/import_entry.h"
#include "kxtext/import.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Refuses the allocations of one plain-text paste in turn and checks the state after each round.
// NewTarget builds a document with text and a selection, Bytes puts the paste data into a memory
// block, and the test pastes that block over the selection. Each round needs a new target, because
// its check disposes of the old one, while the paste data serves all rounds. The block and handle
// counts are taken before anything is made, so that the end can be compared with the start.
class ImportRefusalTest : public DocumentFixture {
protected:
    DocumentRef NewTarget(const std::string& text) {
        DocumentRef made = nullptr;
        EXPECT_EQ(Try(&memory,
                      [&] {
                          made = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
                          kxInsert(made, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<int32_t>(text.size()), 0, InsertMode::data, 0, DrawMode::none);
                          kxSetSelection(made, 2, 4, SelectionModifiers{}, DrawMode::none);
                      }),
                  FailureCode::none);
        return made;
    }
    MemoryRef Bytes(const std::string& text) {
        MemoryRef block = nullptr;
        EXPECT_EQ(Try(&memory,
                      [&] {
                          // The block gets exactly the bytes of the text, without a terminating
                          // zero: 15 for the data of this test. The caller owns it and must
                          // dispose of it.
                          block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(text.size()), 0, true);
                          std::memcpy(UseMemory(block), text.data(), text.size());
                          UnuseMemory(block);
                      }),
                  FailureCode::none);
        return block;
    }
};

TEST_F(ImportRefusalTest, APasteOfPlainTextIntoTextGivesEverythingBackWhereverItFails) {
    const int32_t blocksBefore = LiveBlocks();
    const int32_t handlesBefore = headless::LiveGlobalHandles();
    const MemoryRef data = Bytes("one\r\ntwo\r\nthree");
    DocumentRef target = nullptr;
    FailureCode failure = FailureCode::none;
    FailureCode result = FailureCode::none;
    // The three steps are making the target, pasting under Try, and checking. When Try reports a
    // failure, kxXpaste has not returned, so result is still that of an earlier round; the check
    // therefore reads it only if failure is none.
    const int32_t refused = RefuseEachAllocationInTurn(
        [&] { target = NewTarget("first line\rsecond line\r"); },
        [&] { failure = Try(&memory, [&] { result = kxXpaste(target, ImportFlag{}, data, PasteKind::plainText); }); },
        [&](int32_t allowed) {
            const std::string what = "allocation " + std::to_string(allowed);
            EXPECT_EQ(memory.tryFrames, nullptr) << what;
            EXPECT_EQ(BlocksInUse(&memory), 0) << what;
            if (failure == FailureCode::none) {
                EXPECT_EQ(result, FailureCode::none) << what;
                // The selection 2 to 4 covers "rs" of "first", so the paste lands between "fi" and
                // "t line", and each \r\n of the data becomes a single \r.
                EXPECT_EQ(DocumentText(target), "fione\rtwo\rthreet line\rsecond line\r") << what;
                ExpectImportConsistent(target, what);
            }
            kxDispose(target);
            EXPECT_EQ(LiveBlocks(), blocksBefore + 1) << what << ": the paste data and nothing else is left";
        });
    DisposeMemory(data);
    // Guards against an empty pass: with few or no refusals, the checks above would prove little.
    EXPECT_GT(refused, 20);
    EXPECT_EQ(LiveBlocks(), blocksBefore);
    EXPECT_EQ(headless::LiveGlobalHandles(), handlesBefore);
}

}  // namespace
}  // namespace kx::testing
