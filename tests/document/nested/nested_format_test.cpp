// A character format set over a range reaches the nested texts of the marks in it, and undo gives their
// formats back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "document/editing/undo.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_text.h"
#include "kxtext/style.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class NestedFormatTest : public DocumentFixture {
protected:
    void SetAttribute(OffsetPair pair, StyleAttribute attribute, int16_t value) {
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, attribute) = value;
        AttributeWord(mask, attribute) = -1;
        kxSetStyleInfo(document, &pair, &style, &mask, DrawMode::none);
    }
    // The current text's bytes as "-" plain, "B" bold, "I" italic, "X" both.
    std::string Formats() {
        std::string letters;
        for (const uint16_t index : StyleIndexes(document)) {
            StyleInfo style{};
            kxGetStyleRecord(document, index, &style);
            const bool bold = AttributeWord(style, StyleAttribute::bold) != 0;
            const bool italic = AttributeWord(style, StyleAttribute::italic) != 0;
            letters += bold ? (italic ? 'X' : 'B') : (italic ? 'I' : '-');
        }
        return letters;
    }
    // Runs `work` with the last of `path` current, each nested text entered from the one before, then leaves them.
    template <typename Work>
    void Inside(std::initializer_list<NestedTextRef> path, Work work) {
        for (const NestedTextRef text : path) {
            kxEnterNestedText(Record(), text);
            Release();
        }
        work();
        for (size_t i = 0; i < path.size(); ++i) {
            kxLeaveNestedText(Record());
            Release();
        }
    }
    std::string FormatsIn(std::initializer_list<NestedTextRef> path) {
        std::string result;
        Inside(path, [&] { result = Formats(); });
        return result;
    }
    UndoRef PrepareFormat() { return kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr); }
};

// "a" [nested "xyz", "y" bold] "b" [nested "uv"]: bold over the first three bytes makes the whole first nested
// text bold and leaves the second, whose mark lies outside, alone.
TEST_F(NestedFormatTest, BoldOverAMarkReachesItsNestedTextOnly) {
    Insert("ab", 0);
    const NestedTextRef first = InsertNestedText(1, "xyz");
    const NestedTextRef second = InsertNestedText(3, "uv");
    Inside({first}, [&] { SetAttribute({1, 2}, StyleAttribute::bold, 1); });
    ASSERT_EQ(FormatsIn({first}), "-B-");

    SetAttribute({0, 3}, StyleAttribute::bold, 1);
    EXPECT_EQ(Formats(), "BBB-");
    EXPECT_EQ(FormatsIn({first}), "BBB");
    EXPECT_EQ(FormatsIn({second}), "--");
    ExpectConsistent(document, "bold over the first mark");

    // Over the mark alone, the nested text changes even where the mark had the format already.
    SetAttribute({3, 4}, StyleAttribute::italic, 1);
    EXPECT_EQ(FormatsIn({second}), "II");
    EXPECT_EQ(FormatsIn({first}), "BBB");
    ExpectConsistent(document, "italic over the second mark");
}

// Undo gives back each byte's own format in the nested text, with every use count as it was; the redo record
// sets it again.
TEST_F(NestedFormatTest, UndoAndRedoGiveTheNestedTextsFormatsBack) {
    Insert("ab", 0);
    const NestedTextRef text = InsertNestedText(1, "xyz");
    Inside({text}, [&] { SetAttribute({1, 2}, StyleAttribute::bold, 1); });

    const UndoRef record = PrepareFormat();
    ASSERT_NE(record, nullptr);
    SetAttribute({0, 3}, StyleAttribute::italic, 1);
    ASSERT_EQ(FormatsIn({text}), "IXI");

    const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(Formats(), "---");
    EXPECT_EQ(FormatsIn({text}), "-B-");
    ExpectConsistent(document, "undone");

    const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
    EXPECT_EQ(Formats(), "III");
    EXPECT_EQ(FormatsIn({text}), "IXI");
    ExpectConsistent(document, "redone");
    kxDisposeUndo(record);
    kxDisposeUndo(redo);
    kxDisposeUndo(again);
}

// A nested text inside a nested text takes the change too, and gets its format back on undo.
TEST_F(NestedFormatTest, TheChangeAndItsUndoReachEveryLevel) {
    Insert("ab", 0);
    const NestedTextRef outer = InsertNestedText(1, "pq");
    NestedTextRef inner = nullptr;
    Inside({outer}, [&] { inner = InsertNestedText(1, "rs"); });
    ASSERT_EQ(FormatsIn({outer}), "---");

    const UndoRef record = PrepareFormat();
    SetAttribute({1, 2}, StyleAttribute::bold, 1);
    EXPECT_EQ(Formats(), "-B-");
    EXPECT_EQ(FormatsIn({outer}), "BBB");
    EXPECT_EQ(FormatsIn({outer, inner}), "BB");
    ExpectConsistent(document, "bold over the outer mark");

    const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
    EXPECT_EQ(FormatsIn({outer}), "---");
    EXPECT_EQ(FormatsIn({outer, inner}), "--");
    ExpectConsistent(document, "undone");
    kxDisposeUndo(record);
    kxDisposeUndo(redo);
}

// An empty nested text takes the format on its single run, which its first typed byte then has.
TEST_F(NestedFormatTest, AnEmptyNestedTextTakesTheFormatForItsFirstByte) {
    Insert("ab", 0);
    const NestedTextRef text = InsertNestedText(1, "");
    SetAttribute({0, 3}, StyleAttribute::bold, 1);
    Inside({text}, [&] {
        kxSetSelection(document, 0, 0, SelectionModifiers{}, DrawMode::none);
        Insert("k", 0);
        EXPECT_EQ(Formats(), "B");
    });
    ExpectConsistent(document, "typed into the empty nested text");
}

// Backspace over a mark and undo: the nested text comes back with its own formats, not with the mark's style.
TEST_F(NestedFormatTest, ANestedTextPutBackByUndoKeepsItsFormats) {
    Insert("ab", 0);
    const NestedTextRef text = InsertNestedText(1, "xy");
    Inside({text}, [&] { SetAttribute({0, 1}, StyleAttribute::bold, 1); });
    SetAttribute({1, 2}, StyleAttribute::italic, 1);
    ASSERT_EQ(Formats(), "-I-");
    ASSERT_EQ(FormatsIn({text}), "XI");

    kxSetSelection(document, 2, 2, SelectionModifiers{}, DrawMode::none);
    const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::backspace), nullptr);
    ASSERT_NE(record, nullptr);
    Delete(1, 2);
    ASSERT_EQ(DocumentText(document), "ab");

    kxUndo(document, record, 0, DrawMode::none);
    ASSERT_EQ(DocumentText(document),
              "a\x07"
              "b");
    EXPECT_EQ(Formats(), "-I-");
    const NestedTextRef back = NestedTextAtOffset(Record(), 1);
    Release();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FormatsIn({back}), "XI");
    ExpectConsistent(document, "put back");
    kxDisposeUndo(record);
}

}  // namespace
}  // namespace kx::testing
