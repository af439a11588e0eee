/*
 * Checks what happens to typed bytes that are more than plain text: arrows, the two deletes and
 * straight quotes. Most tests send keys through kxInsert in the mode that inserts at once, with
 * drawing off, and then read the text or the selection; a few call the classifying and stepping
 * functions directly. Keys act at the current selection, so a test places it first whenever the
 * position matters. Quote conversion depends on an attribute given when the document is made, so
 * those tests replace the fixture's document before typing.
 */
#include "document/text/typed_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "kxtext/engine.h"
#include "kxtext/selection.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// These control bytes travel inside the typed text like any other byte, so one insertion can mix
// letters and editing keys.
constexpr char backspace = 8;
constexpr char forwardDelete = 127;
constexpr char leftArrow = 28;
constexpr char rightArrow = 29;
constexpr char upArrow = 30;
constexpr char downArrow = 31;

class TypedKeysTest : public DocumentFixture {
protected:
    // The attributes are an argument of kxNew, so the old document is disposed of and a new one
    // takes its place in the fixture. Call this before typing, as the earlier text is lost.
    void Remake(DocumentAttribute attributes) {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, attributes);
        ASSERT_NE(document, nullptr);
    }
    // Types the bytes at the insertion point, inserted at once and not drawn.
    void Type(const std::string& keys, uint16_t modifiers = 0) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                 currentPosition, InsertMode::typedAtOnce, modifiers, DrawMode::none);
    }
    void Place(int32_t begin, int32_t end) {
        kxSetSelection(document, begin, end, SelectionModifiers{}, DrawMode::none);
    }
    std::pair<int32_t, int32_t> Selection() {
        // -9 is no offset that a test expects, so a result left unwritten fails the comparison
        // instead of passing as 0.
        int32_t begin = -9;
        int32_t end = -9;
        kxGetSelection(document, &begin, &end);
        return {begin, end};
    }
    void SetUnitBytes(uint16_t bytes) {
        DocumentRecord* const record = Record();
        // The style holds the bytes beyond the first, so a two-byte unit is stored as 1. `bytes`
        // must be at least 1, since 0 would wrap to 65535. Style record 0 alone is changed, so the
        // text must use that style.
        UseRecords<StyleInfo>(record->styles)[0].extraBytesPerChar = static_cast<uint16_t>(bytes - 1);
        UnuseMemory(record->styles);
        Release();
    }
};

TEST_F(TypedKeysTest, EditingKeysAreTheArrowsAndTheTwoDeletes) {
    DocumentRecord* const record = Record();
    for (const char key : {backspace, forwardDelete, leftArrow, rightArrow, upArrow, downArrow}) {
        uint8_t byte = static_cast<uint8_t>(key);
        // The byte goes in by address, so the test checks both the answer and that the byte comes
        // back unchanged.
        EXPECT_EQ(kxClassifyTypedByte(record, currentPosition, &byte), 1) << int{key};
        EXPECT_EQ(byte, static_cast<uint8_t>(key));
    }
    // Outside a table the tab, the paragraph end and the cell key are text.
    for (const char key : {'a', '\t', '\r', char{14}, char{7}}) {
        uint8_t byte = static_cast<uint8_t>(key);
        EXPECT_EQ(kxClassifyTypedByte(record, 0, &byte), 0) << int{key};
        EXPECT_EQ(byte, static_cast<uint8_t>(key));
    }
    const uint8_t plain[] = {'a', 'b', '\t'};
    const uint8_t withKey[] = {'a', 29, 'b'};
    EXPECT_FALSE(kxHasEditKeys(record, plain, 3));
    // One editing key among plain letters is enough; 29 is the right arrow.
    EXPECT_TRUE(kxHasEditKeys(record, withKey, 3));
    Release();
}

TEST_F(TypedKeysTest, StraightQuotesBecomeCurlyByWhatPrecedesThem) {
    Remake(DocumentAttribute::smartQuotes);
    Type("a\"b");
    // The literal is split because a hex escape takes every hex digit that follows: "\x94b" would
    // be read as one escape, not as a quote and a letter.
    EXPECT_EQ(DocumentText(document),
              "a\x94"
              "b");
    // After a blank the quote opens; after anything else, a curly quote too, it closes.
    Type(" \"x '\"x'");
    // The double quote after the blank opens as 93. The single quote after the next blank opens as
    // 91, and the double quote right after it closes as 94, since a curly quote is no blank. The
    // last one follows x and closes as 92.
    EXPECT_EQ(DocumentText(document),
              "a\x94"
              "b \x93x \x91\x94x\x92");
    // Typed curly quotes pass through unchanged.
    Type("\x93");
    EXPECT_EQ(DocumentText(document),
              "a\x94"
              "b \x93x \x91\x94x\x92\x93");
    ExpectConsistent(document, "quotes");
}

TEST_F(TypedKeysTest, QuotesStayStraightWithoutTheAttribute) {
    Type("a\"b'");
    EXPECT_EQ(DocumentText(document), "a\"b'");
}

TEST_F(TypedKeysTest, HostBytesAreNeverWritten) {
    Remake(DocumentAttribute::smartQuotes);
    // The quote follows x and so closes. The byte 1D is the right arrow: at the end of the text it
    // moves nothing and leaves no byte, so z lands directly after y.
    const std::string keys = "x\"\ty\x1Dz";
    const std::string copy = keys;
    Type(keys);
    // The quote is converted on its way into the document, and that must not happen in the
    // caller's buffer, which kxInsert receives as const.
    EXPECT_EQ(keys, copy);
    EXPECT_EQ(DocumentText(document), "x\x94\tyz");
}

TEST_F(TypedKeysTest, BackspaceAndDeleteRemoveOneCharacterAndStopAtTheEdges) {
    Type("abcd");
    Type(std::string(1, backspace));
    EXPECT_EQ(DocumentText(document), "abc");
    Place(0, 0);
    Type(std::string(1, backspace));
    EXPECT_EQ(DocumentText(document), "abc");
    Type(std::string(1, forwardDelete));
    EXPECT_EQ(DocumentText(document), "bc");
    EXPECT_EQ(Selection(), (std::pair{0, 0}));
    Place(2, 2);
    Type(std::string(1, forwardDelete));
    EXPECT_EQ(DocumentText(document), "bc");
    // A range goes whole, whichever key.
    Place(0, 2);
    Type(std::string(1, forwardDelete));
    EXPECT_EQ(DocumentText(document), "");
    ExpectConsistent(document, "deletes");
}

TEST_F(TypedKeysTest, BackspaceRemovesAWholeTwoByteUnit) {
    Type("abcd");
    // The unit size is changed after typing, so the four bytes already there now count as two
    // units, and one key removes two bytes.
    SetUnitBytes(2);
    Type(std::string(1, backspace));
    EXPECT_EQ(DocumentText(document), "ab");
    Place(0, 0);
    Type(std::string(1, forwardDelete));
    EXPECT_EQ(DocumentText(document), "");
}

TEST_F(TypedKeysTest, CaretStepsNeverStopInsideAUnit) {
    Type("abcdef");
    SetUnitBytes(2);
    DocumentRecord* const record = Record();
    struct Case {
        int32_t offset;
        int16_t direction;
        int32_t expected;
    };
    // From 3, inside the unit 2 to 4, a step forward gives 4; from 5 a step back gives 4, the
    // start of that unit. Offsets outside the text are pinned: -3 gives 0 and 9 gives 6.
    for (const Case c : {Case{1, 1, 2}, Case{1, -1, 0}, Case{3, 1, 4}, Case{5, -1, 4}, Case{6, 1, 6}, Case{0, -1, 0},
                         Case{-3, -1, 0}, Case{9, 1, 6}}) {
        EXPECT_EQ(kxStepCaretOffset(record, c.offset, c.direction), c.expected) << c.offset << " " << c.direction;
    }
    Release();
}

TEST_F(TypedKeysTest, ArrowsMoveTheCaretAndCollapseARange) {
    Type("abcdef");
    Place(0, 0);
    Type(std::string(1, leftArrow));
    EXPECT_EQ(Selection(), (std::pair{0, 0}));
    // Two arrow bytes in one insertion are two steps, so the caret goes from 0 to 2.
    Type(std::string(2, rightArrow));
    EXPECT_EQ(Selection(), (std::pair{2, 2}));
    // With a range and no modifier the caret lands one step past the range's end.
    Place(1, 3);
    Type(std::string(1, rightArrow));
    EXPECT_EQ(Selection(), (std::pair{4, 4}));
    Place(2, 4);
    // The left arrow steps from the range's begin: {2, 4} puts the caret at 1, not at 2.
    Type(std::string(1, leftArrow));
    EXPECT_EQ(Selection(), (std::pair{1, 1}));
    Place(6, 6);
    Type(std::string(1, rightArrow));
    EXPECT_EQ(Selection(), (std::pair{6, 6}));
    EXPECT_EQ(DocumentText(document), "abcdef");
}

}  // namespace
}  // namespace kx::testing
