// Undo records verb by verb: each text verb undone, redone and undone again, the selection a format redo
// leaves, and the verbs that keep only the selection.
#include <functional>
#include <string>

#include "document/editing/undo.h"
#include "document/formats/style_info.h"
#include "kxtext/document.h"
#include "kxtext/style.h"
#include "layout/selection.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Each test calls kxPrepareUndo before its edit and kxUndo after it. kxUndo does not use up the
// record it is given but returns a new one for the opposite step, so the tests dispose both.
class UndoVerbsTest : public DocumentFixture {
protected:
    // The pair comes back in the order kxGetSelection reports it, which need not be the
    // anchor-first order in which a case was written.
    OffsetPair Selection() {
        OffsetPair pair{};
        kxGetSelection(document, &pair.begin, &pair.end);
        return pair;
    }
};

TEST_F(UndoVerbsTest, EachTextVerbUndoesRedoesAndUndoesAgain) {
    // `data` and `edit` are functions, not values, because they must run inside the loop, after
    // the text and the selection of the case are in place.
    struct Case {
        const char* name;
        OffsetPair selection;  // anchor, other end
        UndoVerb verb;
        std::function<void*()> data;
        std::function<void()> edit;
        const char* edited;
    };
    // The record data for some verbs is the address of one of these locals, and the lambdas
    // capture them by reference, so they must stay in scope for the whole loop.
    OffsetPair cleared{1, 3};
    int32_t insertedLength = 3;
    // For insertAt the pair is an offset and a length, not a range: 4 is where "ab" goes in and 2
    // is how many characters it has.
    OffsetPair insertedAt{4, 2};
    DocumentRef pasted = nullptr;
    // A null range makes kxDelete remove the current selection. The case for a given range passes
    // `cleared` instead and leaves its caret at 6.
    const auto deleteSelection = [&] { kxDelete(document, nullptr, DrawMode::none); };
    const Case cases[] = {
        {"backspace over a backward selection",
         {7, 3},
         UndoVerb::backspace,
         [] { return nullptr; },
         deleteSelection,
         "012789"},
        {"forward delete over a selection",
         {2, 5},
         UndoVerb::forwardDelete,
         [] { return nullptr; },
         deleteSelection,
         "0156789"},
        {"clear of the selection", {8, 4}, UndoVerb::clear, [] { return nullptr; }, deleteSelection, "012389"},
        {"clear of a given range",
         {6, 6},
         UndoVerb::clear,
         [&] { return &cleared; },
         [&] { kxDelete(document, &cleared, DrawMode::none); },
         "03456789"},
        {"insert over a selection",
         {6, 2},
         UndoVerb::insert,
         [&] { return &insertedLength; },
         [&] { Insert("xyz", currentPosition); },
         "01xyz6789"},
        {"insert at an offset",
         {0, 0},
         UndoVerb::insertAt,
         [&] { return &insertedAt; },
         [&] { Insert("ab", 4); },
         "0123ab456789"},
        {"paste over a selection",
         {8, 5},
         UndoVerb::paste,
         [&] {
             // The copy is "01", taken from the text before the edit. Pasting it over offsets 5 to
             // 8 replaces "567", which gives "01234", "01" and "89".
             const OffsetPair source{0, 2};
             pasted = kxCopy(document, &source);
             return static_cast<void*>(pasted);
         },
         [&] { kxPaste(document, pasted, currentPosition, 0, DrawMode::none); },
         "012340189"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end is far past any text used here, so whatever the previous case left goes and each
        // case starts from the same ten digits.
        Delete(0, 1 << 20);
        Insert("0123456789", 0);
        kxSetSelection(document, c.selection.begin, c.selection.end, SelectionModifiers{}, DrawMode::none);
        // The selection is read back and not taken from the case, because a backward one such as
        // {7, 3} is compared below in the form in which the document reports it.
        const OffsetPair selected = Selection();
        // The record must be made before the edit, while the text to be replaced is still there.
        // What `data` points to depends on the verb: a range, a length, an offset and length, a
        // copied document or nothing.
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(c.verb), c.data());
        ASSERT_NE(record, nullptr);
        c.edit();
        ASSERT_EQ(DocumentText(document), c.edited);

        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "0123456789");
        // The cases that start from a caret, {6, 6} and {0, 0}, replace no selected text, so the
        // selection after their undo is not checked.
        if (selected.begin != selected.end) {
            EXPECT_EQ(Selection(), selected) << "the replaced text comes back selected";
        }
        ASSERT_NE(redo, nullptr);
        // A redo goes through the same call as an undo. The text therefore alternates between the
        // ten digits and `edited`, and each step depends on the record returned by the one before.
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), c.edited);
        ASSERT_NE(again, nullptr);
        const UndoRef third = kxUndo(document, again, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "0123456789");
        ExpectConsistent(document, c.name);
        for (const UndoRef made : {record, redo, again, third}) kxDisposeUndo(made);
        if (pasted != nullptr) kxDispose(pasted);
        // Later passes test this pointer to decide whether there is a copy to dispose, so it must
        // not keep the address of a freed one.
        pasted = nullptr;
    }
}

// Undoing a format change selects the range it was made over before the redo record is built, so that the
// redo selects that range again, wherever the selection had gone in between.
TEST_F(UndoVerbsTest, AFormatRedoSelectsTheRangeTheChangeWasMadeOver) {
    Insert("0123456789", 0);
    kxSetSelection(document, 2, 5, SelectionModifiers{}, DrawMode::none);
    // The format verb is given no data, so the range it covers is the selection at this moment, 2
    // to 5. That is why the selection is set first.
    const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr);
    ASSERT_NE(record, nullptr);
    StyleInfo style{};
    // The mask picks the attributes to change and the style holds their new values. Only bold is
    // set in the mask, so the zeros elsewhere in `style` are not applied.
    StyleInfo mask{};
    AttributeWord(style, StyleAttribute::bold) = 1;
    AttributeWord(mask, StyleAttribute::bold) = -1;
    kxSetStyleInfo(document, nullptr, &style, &mask, DrawMode::none);
    // The caret moves to 9 so that a result of 2 to 5 after the undo can only come from the
    // record, not from a selection left standing.
    kxSetSelection(document, 9, 9, SelectionModifiers{}, DrawMode::none);

    const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
    EXPECT_EQ(Selection(), (OffsetPair{2, 5}));
    ASSERT_NE(redo, nullptr);
    kxSetSelection(document, 0, 0, SelectionModifiers{}, DrawMode::none);
    const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
    EXPECT_EQ(Selection(), (OffsetPair{2, 5}));
    StyleInfo third{};
    // Offset 3 lies inside the formatted range 2 to 5, so its style shows whether the redo applied
    // bold again.
    kxGetStyleRecord(document, StyleIndexes(document)[3], &third);
    EXPECT_NE(AttributeWord(third, StyleAttribute::bold), 0) << "the bold comes back";
    for (const UndoRef made : {record, redo, again}) kxDisposeUndo(made);
}

// The verbs that save only the selection give nothing back and build no redo record.
TEST_F(UndoVerbsTest, SelectionOnlyVerbsDoNothing) {
    Insert("abc", 0);
    for (const UndoVerb verb : {UndoVerb::none, UndoVerb::redoBackspace, UndoVerb::redoForwardDelete}) {
        // The selection covers just the "b" of "abc", so the deletion below leaves "ac", and an
        // undo that gave text back would show at once.
        kxSetSelection(document, 1, 2, SelectionModifiers{}, DrawMode::none);
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(verb), nullptr);
        // Even these verbs yield a record that must be disposed. It is the later kxUndo that
        // returns null.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(kxGetUndoVerb(record), static_cast<int16_t>(verb));
        kxDelete(document, nullptr, DrawMode::none);
        EXPECT_EQ(kxUndo(document, record, 1, DrawMode::none), nullptr);
        EXPECT_EQ(DocumentText(document), "ac");
        kxDisposeUndo(record);
        // This restores "abc" for the next verb in the loop.
        Insert("b", 1);
    }
}

}  // namespace
}  // namespace kx::testing
