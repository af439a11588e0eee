// The text-transform pass: replacing the text of matching runs, refreshing, and ending with or without the kept
// text put back.
#include <cctype>
#include <cstring>
#include <string>

#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/formats/text_transform.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// What the test procedure does with a run, by the value of the pass.
enum Verb : intptr_t {
    decline = 0,
    upperCase = 1,
    removeText = 2,
    oneByte = 3,
};

// Stands in the style as its transform procedure. The value passed to the pass picks the verb, and
// the result tells whether the run is transformed.
Bool16 TestTransform(DocumentRecord*, StyleInfo*, const uint8_t* text, int16_t length, MemoryRef output,
                     HostValue value) {
    if (value == decline) return 0;
    // Without an output ref there is nowhere to write, so it just answers yes.
    if (output == nullptr) return 1;
    // For a run of three characters this gives 3, 1 or 0 bytes of replacement.
    const int32_t count = value == upperCase ? length : value == oneByte ? 1 : 0;
    SetMemorySize(output, count);
    auto* const bytes = static_cast<uint8_t*>(UseMemory(output));
    for (int32_t i = 0; i < count; ++i) {
        // The text is unsigned bytes, so toupper never gets a negative argument, which it doesn't
        // allow.
        bytes[i] = value == oneByte ? 'X' : static_cast<uint8_t>(std::toupper(text[i]));
    }
    UnuseMemory(output);
    return 1;
}

class TextTransformTest : public DocumentFixture {
protected:
    void SetUp() override {
        // Comes first, since Insert needs the document to exist.
        DocumentFixture::SetUp();
        Insert("aaa bbb ccc", 0);
        // Selects spareLong5 alone, so a style matches when that field is 1, whatever its other
        // formatting.
        std::memset(&select.spareLong5, 0xFF, sizeof select.spareLong5);
        pattern.spareLong5 = 1;
    }
    // Gives the range the marked style, whose procedure is the test's.
    void Mark(OffsetPair range) {
        // The range must carry the mark before the procedure is set, because kxSetStyleProcs finds
        // its styles by that mark.
        kxSetStyleInfo(document, &range, &pattern, &select, DrawMode::none);
        StyleProcs procs = globals.defaultStyle.procs;
        procs.transformTextProc = TestTransform;
        // The two zeros go to other spare fields, so the mark in spareLong5 stays.
        kxSetStyleProcs(document, &procs, &pattern, &select, nullptr, 0, 0, 0, DrawMode::none);
    }
    int32_t Changes() {
        // The value is copied out before the record is released.
        const int32_t count = Record()->changeCount;
        Release();
        return count;
    }
    bool Active() {
        // The kept copy exists just while a pass is under way.
        const bool active = Record()->transformCopy != nullptr;
        Release();
        return active;
    }
    int32_t MarkAt(int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        StyleInfo style{};
        StyleInfo mask{};
        kxGetStyleInfo(document, &range, 0, &style, &mask);
        return style.spareLong5;
    }

    StyleInfo pattern{};
    StyleInfo select{};
};

TEST_F(TextTransformTest, TheDefaultProcedureTransformsNothing) {
    const int32_t before = Changes();
    // No range was marked, so the default procedure answers, even though the value asks for upper
    // case.
    EXPECT_EQ(kxTransformStyledText(document, nullptr, nullptr, nullptr, upperCase, DrawMode::none), 0);
    EXPECT_FALSE(Active());
    EXPECT_EQ(Changes(), before);
    // Ending without a pass changes nothing.
    kxEndTextTransform(document, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "aaa bbb ccc");
    EXPECT_EQ(Changes(), before);
}

TEST_F(TextTransformTest, ARunIsReplacedAndPutBackOnEnding) {
    Mark({4, 7});
    const int32_t before = Changes();
    EXPECT_EQ(kxTransformStyledText(document, &pattern, &select, nullptr, upperCase, DrawMode::none), 1);
    EXPECT_EQ(DocumentText(document), "aaa BBB ccc");
    EXPECT_TRUE(Active());
    EXPECT_EQ(Changes(), before + 1);
    EXPECT_TRUE(Has(Record()->attributes, DocumentAttribute::showTransformedText));
    Release();
    DocumentRecord* const record = Record();
    EXPECT_TRUE(Has(kxUseStyleAtOffset(record, 4)->flags, StyleFlags::transformed));
    // kxUseStyleAtOffset leaves the styles in use, so that must be undone before the record is
    // released.
    UnuseMemory(record->styles);
    Release();

    // A refresh puts the kept text back and transforms it again, here into nothing; it counts as a change.
    EXPECT_EQ(kxTransformStyledText(document, &pattern, &select, nullptr, removeText, DrawMode::none), 1);
    // Just the three letters go; the spaces on both sides remain.
    EXPECT_EQ(DocumentText(document), "aaa  ccc");
    EXPECT_EQ(Changes(), before + 2);

    // Ending takes back one change.
    kxEndTextTransform(document, 1, DrawMode::none);
    // The text comes back as it was before the first transform, not as the BBB that the refresh
    // started from.
    EXPECT_EQ(DocumentText(document), "aaa bbb ccc");
    EXPECT_FALSE(Active());
    EXPECT_EQ(Changes(), before + 1);
    EXPECT_FALSE(Has(Record()->attributes, DocumentAttribute::showTransformedText));
    Release();
    // The run had shrunk to nothing, yet its style returns with its text.
    EXPECT_EQ(MarkAt(4), 1);
    EXPECT_EQ(MarkAt(3), 0);
    ExpectConsistent(document, "after the pass");
}

TEST_F(TextTransformTest, EveryRangeGoesBackToItsOwnPlace) {
    Mark({0, 3});
    Mark({8, 11});
    EXPECT_EQ(kxTransformStyledText(document, &pattern, &select, nullptr, oneByte, DrawMode::none), 1);
    // Each range shrinks from three characters to one, so the second X sits at 6 and not 8.
    // Putting the text back has to allow for that shift.
    EXPECT_EQ(DocumentText(document), "X bbb X");
    kxEndTextTransform(document, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "aaa bbb ccc");
    // Checks the first and last character of each range, then their neighbours, so a range
    // restored one place off would show.
    for (const int32_t offset : {0, 2, 8, 10}) EXPECT_EQ(MarkAt(offset), 1) << offset;
    for (const int32_t offset : {3, 4, 7}) EXPECT_EQ(MarkAt(offset), 0) << offset;
    ExpectConsistent(document, "after two ranges");
}

TEST_F(TextTransformTest, EndingWithoutRestoreKeepsTheReplacement) {
    Mark({4, 7});
    EXPECT_EQ(kxTransformStyledText(document, &pattern, &select, nullptr, removeText, DrawMode::none), 1);
    EXPECT_EQ(DocumentText(document), "aaa  ccc");
    // A 0 drops the kept text, so the replacement becomes the text for good.
    kxEndTextTransform(document, 0, DrawMode::none);
    EXPECT_FALSE(Active());
    EXPECT_EQ(DocumentText(document), "aaa  ccc");
    // A declining procedure starts no pass.
    Mark({0, 3});
    const int32_t before = Changes();
    EXPECT_EQ(kxTransformStyledText(document, &pattern, &select, nullptr, decline, DrawMode::none), 0);
    EXPECT_FALSE(Active());
    EXPECT_EQ(Changes(), before);
}

}  // namespace
}  // namespace kx::testing
