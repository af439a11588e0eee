// Undo of the verbs that save the document's settings rather than its text: the page area, the visible area,
// the exclusion area and the document information come back as they were, the redo record puts the change
// back, and an insertion at a given offset is taken out again.
#include <functional>
#include <string>

#include "document/areas/exclusions.h"
#include "document/editing/undo.h"
#include "kxtext/document.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Gives the edges as top, left, bottom, right; the commas keep 1,23 and 12,3 apart when two states
// are compared as strings.
std::string Edges(const Rectangle& rect) {
    return std::to_string(rect.top) + "," + std::to_string(rect.left) + "," + std::to_string(rect.bottom) + "," +
           std::to_string(rect.right);
}

class UndoSettingsTest : public DocumentFixture {
protected:
    std::string PageArea() {
        Rectangle page{};
        kxAreaBounds(document, &page, nullptr);
        return Edges(page);
    }
    std::string VisibleArea() {
        Rectangle visible{};
        kxAreaBounds(document, nullptr, &visible);
        return Edges(visible);
    }
    // A missing shape and an empty one both read "none", so undo may leave either behind. The size
    // in front of the bounds tells apart shapes that differ in size within the same bounds. The
    // string is built before UnuseMemory, while the record pointer may still be used.
    std::string ExclusionArea() {
        auto* const record = static_cast<DocumentRecord*>(UseMemory(document));
        std::string state = "none";
        if (record->excludeArea != nullptr && !ShapeIsEmpty(record->excludeArea)) {
            Rectangle bounds{};
            GetShapeBounds(record->excludeArea, &bounds);
            state = std::to_string(GetMemorySize(record->excludeArea)) + ":" + Edges(bounds);
        }
        UnuseMemory(document);
        return state;
    }
    // Covers the three fields that the document information case changes; a change to another
    // field would go unnoticed here.
    std::string Settings() {
        DocInfo info{};
        kxGetDocInfo(document, &info);
        return std::to_string(info.pageGapV) + "/" + std::to_string(info.minLinesBefore) + "/" +
               std::to_string(info.scrollInset);
    }

    // Saves the state, prepares the record, changes, and checks undo and then redo against both states.
    void ExpectUndoAndRedo(UndoVerb verb, void* data, const std::function<void()>& change,
                           const std::function<std::string()>& state) {
        const std::string before = state();
        // Has to come before the change, since the record saves the state as it finds it.
        UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(verb), data);
        ASSERT_NE(record, nullptr);
        change();
        const std::string after = state();
        // Without a visible change the comparisons after undo and redo would pass even if both did
        // nothing. A failed assertion leaves this helper only, so the calling test goes on with
        // its next case.
        ASSERT_NE(before, after);
        UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        EXPECT_EQ(state(), before);
        ASSERT_NE(redo, nullptr);
        // Replaying the redo record answers a further undo record, which is not checked for null;
        // kxDisposeUndo accepts null.
        UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        EXPECT_EQ(state(), after);
        ExpectConsistent(document, "after redo");
        // Replaying a record does not dispose it, so the three are released one by one.
        kxDisposeUndo(again);
        kxDisposeUndo(redo);
        kxDisposeUndo(record);
    }
};

// The cases share one document, and each ends with its change redone, so later cases run with the
// earlier settings still in force. The text stays the same until the last case.
TEST_F(UndoSettingsTest, EachSettingsVerbGivesBackItsState) {
    Insert("some text to lay out\r", 0);
    {
        SCOPED_TRACE("page area");
        const Rectangle page{5, 7, 300, 200};
        // The text is part of this state, to show that undoing a page area leaves it alone.
        ExpectUndoAndRedo(
            UndoVerb::pageArea, nullptr, [&] { kxSetAreaBounds(document, &page, nullptr); },
            [&] { return PageArea() + " " + DocumentText(document); });
    }
    {
        SCOPED_TRACE("visible area");
        const Rectangle visible{0, 0, 90, 120};
        ExpectUndoAndRedo(
            UndoVerb::visibleArea, nullptr, [&] { kxSetAreaBounds(document, nullptr, &visible); },
            [&] { return VisibleArea(); });
    }
    {
        SCOPED_TRACE("exclusion area");
        const Rectangle hole{20, 30, 60, 90};
        ExpectUndoAndRedo(
            UndoVerb::exclusionArea, nullptr, [&] { kxInsertExclusion(document, &hole, 0, 0, DrawMode::none); },
            [&] { return ExclusionArea(); });
    }
    {
        SCOPED_TRACE("document information");
        ExpectUndoAndRedo(
            UndoVerb::docInfo, nullptr,
            [&] {
                DocInfo info{};
                // Read first, so that the fields not set below go back with the values they had.
                kxGetDocInfo(document, &info);
                info.pageGapV = 17;
                info.minLinesBefore = 2;
                info.scrollInset = 4;
                kxSetDocInfo(document, &info, 1, DrawMode::none);
            },
            [&] { return Settings(); });
    }
    {
        SCOPED_TRACE("insertion at an offset");
        // Here the pair is an offset and a byte count, not a range: "new " puts 4 bytes at 5,
        // giving "some new text to lay out", and undo takes those 4 bytes out again.
        OffsetPair at{5, 4};
        ExpectUndoAndRedo(
            UndoVerb::insertAt, &at, [&] { Insert("new ", 5); }, [&] { return DocumentText(document); });
    }
}

}  // namespace
}  // namespace kx::testing
