// Undo records: what each verb saves, what replaying it gives back, and the redo record it builds.
#include <string>

#include "document/editing/undo.h"
#include "document/formats/par_info.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_text.h"
#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class UndoTest : public DocumentFixture {
protected:
    // "aaaa\rbbbb\rcccc\r" with left indents 10, 20 and 30, and "bb" of the second paragraph bold.
    void ThreeParagraphs() {
        Insert("aaaa\rbbbb\rcccc\r", 0);
        for (int32_t i = 0; i < 3; ++i) {
            const OffsetPair pair{i * 5, i * 5 + 5};
            ParInfo par{};
            ParInfo mask{};
            par.leftIndent = (i + 1) * 10;
            mask.leftIndent = -1;
            kxSetParInfo(document, &pair, &par, &mask, DrawMode::none);
        }
        SetBold({6, 8}, 1);
    }
    void SetBold(OffsetPair pair, int16_t value) {
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::bold) = value;
        AttributeWord(mask, StyleAttribute::bold) = -1;
        kxSetStyleInfo(document, &pair, &style, &mask, DrawMode::none);
    }
    // One digit per byte: the paragraph's indent / 10, then "B" for bold bytes.
    std::string Formats() {
        std::string digits;
        for (const uint16_t index : ParIndexes(document)) {
            ParInfo par{};
            kxGetParRecord(document, index, &par);
            digits += static_cast<char>('0' + par.leftIndent / 10);
        }
        digits += ' ';
        for (const uint16_t index : StyleIndexes(document)) {
            StyleInfo style{};
            kxGetStyleRecord(document, index, &style);
            digits += AttributeWord(style, StyleAttribute::bold) != 0 ? 'B' : '-';
        }
        return digits;
    }
    void Select(int32_t anchor, int32_t other, bool add = false) {
        kxSetSelection(document, anchor, other, add ? SelectionModifiers::addRange : SelectionModifiers{},
                       DrawMode::none);
    }
    OffsetPair Selection() {
        OffsetPair pair{};
        kxGetSelection(document, &pair.begin, &pair.end);
        return pair;
    }
    UndoRef Prepare(UndoVerb verb, void* data = nullptr) {
        return kxPrepareUndo(document, static_cast<int16_t>(verb), data);
    }
};

// A clear over paragraph boundaries, made in either direction, comes back with every byte's formats; so does
// a clear of two ranges, each piece at its own place.
TEST_F(UndoTest, ClearComesBackWithItsFormats) {
    struct Case {
        int32_t anchor, other;
        OffsetPair second;  // a second range when not empty
    };
    const Case cases[] = {
        {1, 8, {}},  {8, 1, {}},  {0, 5, {}},  {5, 0, {}},     {4, 11, {}},     {3, 15, {}},
        {0, 15, {}}, {7, 13, {}}, {5, 10, {}}, {3, 1, {6, 8}}, {1, 3, {7, 12}}, {2, 6, {9, 11}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.anchor) + " to " + std::to_string(c.other) + " and " +
                                 std::to_string(c.second.begin) + " to " + std::to_string(c.second.end);
        Delete(0, 1 << 20);
        ThreeParagraphs();
        const std::string before = Formats();
        Select(c.anchor, c.other);
        if (c.second.begin != c.second.end) Select(c.second.begin, c.second.end, true);
        const UndoRef record = Prepare(UndoVerb::clear);
        ASSERT_NE(record, nullptr) << what;
        kxDelete(document, nullptr, DrawMode::none);
        const std::string text = DocumentText(document);
        const std::string after = Formats();
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "aaaa\rbbbb\rcccc\r") << what;
        EXPECT_EQ(Formats(), before) << what;
        EXPECT_EQ(kxCountSelectionRanges(document), c.second.begin != c.second.end ? 2 : 1) << what;
        ExpectConsistent(document, what);
        ASSERT_NE(redo, nullptr) << what;
        EXPECT_EQ(kxGetUndoVerb(redo), static_cast<int16_t>(UndoVerb::redoClear));
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), text) << what;
        EXPECT_EQ(Formats(), after) << what;
        EXPECT_EQ(kxGetUndoVerb(again), static_cast<int16_t>(UndoVerb::clear));
        kxDisposeUndo(record);
        kxDisposeUndo(redo);
        kxDisposeUndo(again);
    }
}

// Keys typed with the record handed back each time make one record; undo takes them away and puts back what
// they replaced, selected; redo types them again. The change count steps back and forth by one.
TEST_F(UndoTest, TypingOverABackwardSelection) {
    Insert("0123456789", 0);
    Select(9, 3);
    UndoRef record = nullptr;
    for (const char key : std::string("xyz")) {
        record = Prepare(UndoVerb::typing, record);
        ASSERT_NE(record, nullptr);
        Insert(std::string(1, key), currentPosition);
    }
    ASSERT_EQ(DocumentText(document), "012xyz9");
    const UndoRecord saved = WithRecord<UndoRecord>(record, [](UndoRecord* r) { return *r; });
    EXPECT_EQ(saved.verb, UndoVerb::typing);
    EXPECT_EQ(saved.start, 3);  // the selection's lowest offset, not where it began
    EXPECT_EQ(saved.end, 6);
    const int32_t changes = WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; });

    const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "0123456789");
    EXPECT_EQ(Selection(), (OffsetPair{3, 9}));
    EXPECT_EQ(WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; }), changes - 1);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(kxGetUndoVerb(redo), static_cast<int16_t>(UndoVerb::redoTyping));

    const UndoRef again = kxUndo(document, redo, 0, DrawMode::none);
    EXPECT_EQ(again, nullptr);  // no redo asked for, and the text is still restored
    EXPECT_EQ(DocumentText(document), "012xyz9");
    EXPECT_EQ(WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; }), changes);
    ExpectConsistent(document, "typing redone");
    kxDisposeUndo(record);
    kxDisposeUndo(redo);
}

// Backspace over "abc" in three styles and two paragraph formats: undo puts a, b and c back in that order, each
// with its own style and paragraph format; forward delete likewise.
TEST_F(UndoTest, TypedAwayCharactersComeBackWithTheirFormats) {
    for (const UndoVerb verb : {UndoVerb::backspace, UndoVerb::forwardDelete}) {
        const std::string what = verb == UndoVerb::backspace ? "backspace" : "forward delete";
        Delete(0, 1 << 20);
        ThreeParagraphs();
        const std::string before = Formats();
        const int32_t caret = verb == UndoVerb::backspace ? 8 : 3;  // over "a\rbbb" either way
        Select(caret, caret);
        UndoRef record = nullptr;
        for (int key = 0; key < 5; ++key) {
            record = Prepare(verb, record);
            const int32_t at = Selection().begin;
            if (verb == UndoVerb::backspace) {
                Delete(at - 1, at);
            } else {
                Delete(at, at + 1);
            }
        }
        ASSERT_EQ(DocumentText(document), "aaab\rcccc\r") << what;
        const std::string after = Formats();
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "aaaa\rbbbb\rcccc\r") << what;
        EXPECT_EQ(Formats(), before) << what;
        ExpectConsistent(document, what + " undone");
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "aaab\rcccc\r") << what;
        EXPECT_EQ(Formats(), after) << what;
        kxDisposeUndo(record);
        kxDisposeUndo(redo);
        kxDisposeUndo(again);
    }
}

// Keys at the edges of the text make no entry: the record handed in comes back as it was.
TEST_F(UndoTest, NothingToRecordAtTheEdges) {
    Insert("ab", 0);
    Select(0, 0);
    EXPECT_EQ(Prepare(UndoVerb::backspace), nullptr);
    Select(2, 2);
    EXPECT_EQ(Prepare(UndoVerb::forwardDelete), nullptr);
    const UndoRef typed = Prepare(UndoVerb::typing);
    EXPECT_EQ(Prepare(UndoVerb::forwardDelete, typed), typed);
    kxDisposeUndo(typed);
    EXPECT_EQ(kxGetUndoVerb(nullptr), 0);
    EXPECT_EQ(kxGetUndoRefCon(nullptr), 0);
    kxDisposeUndo(nullptr);
    const UndoRef none = Prepare(UndoVerb::none);
    kxSetUndoRefCon(none, 77);
    EXPECT_EQ(kxGetUndoRefCon(none), 77);
    EXPECT_EQ(kxUndo(document, none, 1, DrawMode::none), nullptr);
    EXPECT_EQ(DocumentText(document), "ab");
    kxDisposeUndo(none);
}

// A format change undone keeps every index that other parts hold into the tables valid: the insertion style,
// made after the record was prepared, still names a record.
TEST_F(UndoTest, FormatUndoKeepsTheInsertionStyle) {
    Insert("plain text here", 0);
    const OffsetPair range{0, 4};
    Select(range.begin, range.end);
    const UndoRef record = Prepare(UndoVerb::format);
    StyleInfo style{};
    StyleInfo mask{};
    style.pointSize = ToFixed(30);
    mask.pointSize = -1;
    kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    Select(7, 7);
    SetBold({7, 7}, 1);  // the caret's style only, a record the saved tables do not have
    const auto pointSizeAt = [&](int32_t offset) {
        StyleInfo at{};
        kxGetStyleRecord(document, StyleIndexes(document)[static_cast<size_t>(offset)], &at);
        return at.pointSize;
    };
    const UndoRef redo = kxUndo(document, record, 0, DrawMode::none);
    EXPECT_EQ(redo, nullptr);
    EXPECT_EQ(pointSizeAt(0), pointSizeAt(10));
    EXPECT_NE(pointSizeAt(0), ToFixed(30));
    DocumentRecord* const d = Record();
    const uint16_t index = d->insertionStyle;
    const int32_t count = GetMemorySize(d->styles);
    Release();
    EXPECT_TRUE(index == noFormatIndex || index < count) << index << " of " << count;
    ExpectConsistent(document, "format undone");
    kxDisposeUndo(record);
}

// A record made inside a nested text replays there from the main text; once that nested text is gone, undo
// does nothing and answers null.
TEST_F(UndoTest, RecordsOfANestedText) {
    Insert("ab", 0);
    for (const bool removeIt : {false, true}) {
        const std::string what = removeIt ? "removed" : "kept";
        const NestedTextRef nested = kxNewNestedText(&memory);
        ASSERT_NE(nested, nullptr);
        ASSERT_NE(
            kxInsertNestedText(document, nested, 1, 1, 0, reinterpret_cast<const uint8_t*>("xyz"), 3, DrawMode::none),
            0);
        DocumentRecord* record = Record();
        ASSERT_EQ(record->currentNestedText, nested) << what;
        Release();
        Select(0, 2);
        const UndoRef undo = Prepare(UndoVerb::clear);
        kxDelete(document, nullptr, DrawMode::none);
        EXPECT_EQ(DocumentText(document), "z") << what;
        record = Record();
        DisposeNonNilMemory(kxMakeNestedTextCurrent(record, nullptr, 0));
        Release();
        const int32_t changes = WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; });
        if (removeIt) {
            Delete(1, 2);  // the mark, and with it the nested text
            EXPECT_EQ(kxUndo(document, undo, 1, DrawMode::none), nullptr) << what;
            EXPECT_EQ(DocumentText(document), "ab") << what;
            EXPECT_EQ(WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->changeCount; }),
                      changes + 1)
                << what;
        } else {
            const UndoRef redo = kxUndo(document, undo, 1, DrawMode::none);
            EXPECT_EQ(DocumentText(document), "xyz") << what;  // replayed in the nested text, now current
            kxDisposeUndo(redo);
            record = Record();
            DisposeNonNilMemory(kxMakeNestedTextCurrent(record, nullptr, 0));
            Release();
            Delete(1, 2);
        }
        kxDisposeUndo(undo);
        EXPECT_EQ(DocumentText(document), "ab") << what;
    }
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// The text a record was made in becomes current again, the main text (null) as well as a nested one, and
// entering the text already current changes nothing.
TEST_F(UndoTest, EnteringTheRecordsText) {
    Insert("ab", 0);
    const NestedTextRef nested = kxNewNestedText(&memory);
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(kxInsertNestedText(document, nested, 1, 1, 0, reinterpret_cast<const uint8_t*>("xyz"), 3, DrawMode::none),
              0);
    const auto current = [&] {
        return WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->currentNestedText; });
    };
    ASSERT_EQ(current(), nested);
    UndoRecord record{};
    for (const NestedTextRef text : {NestedTextRef{}, NestedTextRef{}, nested, nested, NestedTextRef{}}) {
        record.nestedText = text;
        EnterUndoNestedText(Record(), &record);
        Release();
        EXPECT_EQ(current(), text);
        EXPECT_EQ(DocumentText(document), text == nullptr ? "a\ab" : "xyz");
    }
}

}  // namespace
}  // namespace kx::testing
