// Embeds in the text: their records' life through the styles that carry them, sharing, duplication for copies,
// the style procedures, and the finders and rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The tests follow three pairings: Record() with Release(), UseRecord with UnuseMemory, and a
// style walk opened with 1 and closed with 0. Most calls that can fail run inside Try, which turns
// a failure into a code that the test can compare.
class Embeds : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // Room for a line of text and the objects beside it.
        const Rectangle page{0, 0, 300, 400};
        // The same rectangle is passed for both areas. It must be set before any embed is
        // inserted, since the placement tests measure against this layout.
        ASSERT_EQ(Try(&memory, [&] { kxSetAreaBounds(document, &page, &page); }), FailureCode::none);
    }
    // A box embed sized by a rectangle `height` high and `width` wide, its descent a quarter of the height.
    EmbedRef NewBox(int32_t height, int32_t width, EmbedFlags flags = {}, Bool16 keep = 0) {
        // Rectangles are written top, left, bottom, right, so the height comes third and the width
        // fourth.
        const Rectangle size{0, 0, height, width};
        EmbedRef embed = nullptr;
        // The descent is 25 held in the upper 16 bits and is taken as a percentage of the height:
        // a box 40 high gets a descent of 10.
        EXPECT_EQ(
            Try(&memory,
                [&] { embed = kxNewEmbedRef(&memory, Raw(EmbedType::box), &size, 0, Raw(flags), 25 << 16, 0, keep); }),
            FailureCode::none);
        return embed;
    }
    EmbedRef NewText(const std::string& text, EmbedFlags flags = {}) {
        EmbedRef embed = nullptr;
        // The length argument is 0, so the text is read up to its terminating zero byte. A string
        // with a zero byte inside would be cut there.
        EXPECT_EQ(
            Try(&memory,
                [&] { embed = kxNewEmbedRef(&memory, Raw(EmbedType::text), text.c_str(), 0, Raw(flags), 0, 0, 0); }),
            FailureCode::none);
        return embed;
    }
    void InsertEmbed(EmbedRef embed, int32_t offset) {
        // A fatal assertion in a helper leaves only the helper. The calling test goes on and its
        // own checks then fail as well.
        ASSERT_EQ(Try(&memory, [&] { kxInsertEmbedRef(document, embed, offset, 0, nullptr, 0, DrawMode::none); }),
                  FailureCode::none);
    }
    static int32_t UseCount(EmbedRef embed) {
        // The count is copied out before UnuseMemory, because the record pointer is for use only
        // between the two calls.
        const int32_t count = UseRecord<EmbedRecord>(embed)->useCount;
        UnuseMemory(embed);
        return count;
    }
    // The uses an embed must have: one per style record of the table that carries it, one more when kept.
    void ExpectUsesMatchStyles(EmbedRef embed, const std::string& where) {
        // The expected count is worked out from the document itself, so the check holds after any
        // edit without the test knowing how many styles the edit made or dropped.
        DocumentRecord* const record = Record();
        int32_t carriers = 0;
        WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
            for (const StyleInfo& style : styles) carriers += style.embedRef == embed ? 1 : 0;
        });
        Release();
        // A kept embed has one use that no style accounts for. Without adding it, the comparison
        // below would be one short for embeds made with `keep`.
        const bool kept = Has(FlagsOfEmbed(UseRecord<EmbedRecord>(embed)->typeAndFlags), EmbedFlags::keep);
        UnuseMemory(embed);
        EXPECT_EQ(UseCount(embed), carriers + (kept ? 1 : 0)) << where;
    }
    // The range is a snapshot of the length at the time of the call. It does not grow with later
    // insertions, so take it again when the end of the text matters.
    OffsetPair Whole() {
        const int32_t length = Record()->textLength;
        Release();
        return {0, length};
    }
};

TEST_F(Embeds, AnInsertedEmbedIsOneUnitAndTextTypedAfterItIsPlain) {
    Insert("abcd", 0);
    const EmbedRef embed = NewBox(20, 30);
    // The embed enters the text as the two characters "[]", so here it occupies offsets 2 to 4 and
    // "cd" moves on by two.
    InsertEmbed(embed, 2);
    EXPECT_EQ(DocumentText(document), "ab[]cd");
    ExpectUsesMatchStyles(embed, "after the insertion");
    // Offset -1 means the current selection, which the insertion left just behind the placeholder.
    // The "x" therefore lands at 4, where it could wrongly take over the embed's style.
    Insert("x", -1);
    EXPECT_EQ(DocumentText(document), "ab[]xcd");
    ExpectUsesMatchStyles(embed, "after typing");
    ExpectConsistent(document, "typed after the embed");

    StyleInfo typed{};
    StyleInfo mask{};
    const OffsetPair x{4, 5};
    // Both the style and the mask are filled in by this call. The range holds just the typed
    // character, so the answer is its style alone.
    kxGetStyleInfo(document, &x, 0, &typed, &mask);
    EXPECT_EQ(typed.embedRef, nullptr);
    EXPECT_EQ(typed.extraBytesPerChar, 0);
    StyleInfo carrying{};
    const OffsetPair placeholder{2, 4};
    kxGetStyleInfo(document, &placeholder, 0, &carrying, &mask);
    EXPECT_EQ(carrying.embedRef, embed);
    // One extra byte per character is what makes the two bytes "[]" count as a single unit; plain
    // text has 0.
    EXPECT_EQ(carrying.extraBytesPerChar, 1);
    EXPECT_TRUE(Has(carrying.flags, StyleFlags::objectRun | StyleFlags::embedInstalled));

    // Deleting the placeholder frees the record with its last style: the fixture finds no block left behind.
    Delete(2, 4);
    EXPECT_EQ(DocumentText(document), "abxcd");
    EXPECT_EQ(kxNumEmbeds(document, nullptr), 0);
}

TEST_F(Embeds, AnInsertionReplacesTheSelectedRange) {
    Insert("abcdef", 0);
    ASSERT_EQ(Try(&memory, [&] { kxSetSelection(document, 1, 4, {}, DrawMode::none); }), FailureCode::none);
    // With offset -1 the embed replaces the selection, here "bcd" at 1 to 4, instead of being
    // added beside it.
    InsertEmbed(NewBox(10, 10), -1);
    EXPECT_EQ(DocumentText(document), "a[]ef");
}

TEST_F(Embeds, FindersCountRunsInTextOrder) {
    Insert("0123456789", 0);
    const EmbedRef first = NewBox(10, 10);
    const EmbedRef second = NewBox(12, 14);
    InsertEmbed(first, 2);
    // The first placeholder has already moved the digits by two, so offset 8 is in front of "6".
    // The runs are then 2 to 4 and 8 to 10 in a text of 14.
    InsertEmbed(second, 8);  // at 8 of "01[]23456789"
    ASSERT_EQ(DocumentText(document), "01[]2345[]6789");
    const OffsetPair all = Whole();

    struct Case {
        int32_t from;
        EmbedRef found;
        int32_t offset;
    };
    // From inside or at the start of a run the same embed is found again; past the last, the text length.
    for (const Case& c : {Case{0, first, 2}, Case{2, first, 2}, Case{3, first, 2}, Case{4, second, 8},
                          Case{9, second, 8}, Case{10, nullptr, all.end}}) {
        // The offset is both input and output: the search starts from it and it is overwritten
        // with the start of the run found. Starting at 3, inside the first run, sets it back to 2.
        int32_t offset = c.from;
        EXPECT_EQ(kxFindNextEmbed(document, &offset, 0, 0), c.found) << "from " << c.from;
        EXPECT_EQ(offset, c.offset) << "from " << c.from;
    }
    int32_t atEnd = all.end;
    EXPECT_EQ(kxFindNextEmbed(document, &atEnd, 0, 0), nullptr);
    EXPECT_EQ(atEnd, all.end);

    EXPECT_EQ(kxNumEmbeds(document, &all), 2);
    EXPECT_EQ(kxNumEmbeds(document, nullptr), 2);  // the whole text for an insertion point
    // The range 0 to 5 covers the first run and ends before the second at 8.
    const OffsetPair firstHalf{0, 5};
    EXPECT_EQ(kxNumEmbeds(document, &firstHalf), 1);
    int32_t offset = -1;
    StyleInfo style{};
    // Runs are numbered from 1, so index 0 finds nothing, just as index 3 does when there are two.
    EXPECT_EQ(kxGetIndEmbed(document, &all, 0, &offset, &style), nullptr);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 2, &offset, &style), second);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(style.embedRef, second);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 3, &offset, nullptr), nullptr);
    // kxGetEmbedBounds answers with the offset of the run, or -1 when there is no such run. The
    // output pointers may be null, as here, when only the offset is wanted.
    EXPECT_EQ(kxGetEmbedBounds(document, 3, &all, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(kxGetEmbedBounds(document, 1, &all, nullptr, nullptr, nullptr), 2);
}

TEST_F(Embeds, TheMatchValueNarrowsTheSearch) {
    Insert("abcdef", 0);
    ASSERT_EQ(Try(&memory,
                  [&] {
                      kxInsertEmbedRef(document, NewBox(10, 10), 1, 0, nullptr, 0x12, DrawMode::none);
                      // Offset 5 counts the placeholder inserted just before: in "a[]bcdef" it is
                      // in front of "d".
                      kxInsertEmbedRef(document, NewBox(10, 11), 5, 0, nullptr, 0x34, DrawMode::none);
                  }),
              FailureCode::none);
    int32_t offset = 0;
    // The last argument is a mask for the comparison. 0x12 gives 0x10 under 0xF0 and is passed
    // over, while 0x34 gives 0x30 and matches, so the second embed is found.
    EXPECT_NE(kxFindNextEmbed(document, &offset, 0x30, 0xF0), nullptr);
    EXPECT_EQ(offset, 5);
    // The offset must be set back, because the search above moved it to the second embed.
    offset = 0;
    // No embed has 0x50 under the mask, so the search runs through to the end of the text and
    // leaves the offset there.
    EXPECT_EQ(kxFindNextEmbed(document, &offset, 0x50, 0xF0), nullptr);
    EXPECT_EQ(offset, Whole().end);
}

TEST_F(Embeds, SharedEmbedsAreStoredOnce) {
    Insert("abcdef", 0);
    const EmbedRef first = NewBox(10, 20, EmbedFlags::share);
    InsertEmbed(first, 1);
    // The new ref is not kept in a variable because it is no longer valid after the insertion.
    // Code that shares embeds must ask the document which ref it ended up with.
    InsertEmbed(NewBox(10, 20, EmbedFlags::share), 5);  // equal: freed, the first stands in
    ExpectUsesMatchStyles(first, "shared");
    const OffsetPair all = Whole();
    EXPECT_EQ(kxGetIndEmbed(document, &all, 1, nullptr, nullptr), first);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 2, nullptr, nullptr), first);
    // The same ref again finds itself and must not be freed by it.
    InsertEmbed(first, 0);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 1, nullptr, nullptr), first);
    // Reading the version through the ref shows that the block still holds a live embed record
    // after it was matched with itself.
    EXPECT_EQ(UseRecord<EmbedRecord>(first)->version, embedRecordVersion);
    UnuseMemory(first);
    // A different size is another embed.
    const EmbedRef other = NewBox(10, 21, EmbedFlags::share);
    InsertEmbed(other, 0);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 1, nullptr, nullptr), other);
}

TEST_F(Embeds, LongTextsAreComparedWhole) {
    // Both texts are out of line; their per-type bytes are alike.
    const std::string a(60, 'a');
    std::string b = a;
    // The two texts have the same length and the same first 50 characters. Comparing lengths or
    // beginnings would take them for equal and store one of them for both.
    b[50] = 'b';
    Insert("xy", 0);
    const EmbedRef first = NewText(a, EmbedFlags::share);
    const EmbedRef second = NewText(b, EmbedFlags::share);
    InsertEmbed(first, 1);
    // Inserting at 1 again pushes the first embed behind the second, which is why run 1 is
    // `second` and run 2 is `first`.
    InsertEmbed(second, 1);
    const OffsetPair all = Whole();
    EXPECT_EQ(kxGetIndEmbed(document, &all, 1, nullptr, nullptr), second);
    EXPECT_EQ(kxGetIndEmbed(document, &all, 2, nullptr, nullptr), first);
    EmbedRecord* const record = UseRecord<EmbedRecord>(first);
    // The span points into the embed's own text, so it is copied into a string and compared before
    // ReleaseEmbedText ends the access.
    const std::span<const char> kept = UseEmbedText(record);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), a);
    ReleaseEmbedText(record);
    UnuseMemory(first);
}

TEST_F(Embeds, AKeptEmbedOutlivesItsTextAndItsDocument) {
    Insert("ab", 0);
    // The last argument sets `keep`, which gives the embed a use of its own beside those of the
    // styles.
    const EmbedRef embed = NewBox(10, 10, {}, 1);
    InsertEmbed(embed, 1);
    ExpectUsesMatchStyles(embed, "kept, inserted");
    Delete(1, 3);
    ExpectConsistent(document, "placeholder deleted");
    kxDispose(document);
    document = nullptr;
    // The style uses went with the placeholder and the document. The one that remains is the keep,
    // and it is what makes this read of the record valid.
    EXPECT_EQ(UseCount(embed), 1);
    kxDisposeEmbedRef(embed);
    // The test has disposed the fixture's document, so it puts a new one in its place and does not
    // leave the member null.
    ASSERT_EQ(Try(&memory, [&] { document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, {}); }),
              FailureCode::none);
}

// Bytes that a hidden-data embed holds, and an alternate of the same kind.
EmbedRef NewHiddenData(MemoryGlobals* memory, const char* bytes, EmbedFlags flags) {
    // The length passed is that of the characters without the terminating zero. Creation can fail,
    // so call this inside Try, as the test below does.
    return kxNewEmbedRef(memory, Raw(EmbedType::hiddenData), bytes, static_cast<int32_t>(std::strlen(bytes)),
                         Raw(flags), 0, 0, 0);
}

TEST_F(Embeds, ACopyFlaggedDuplicateOwnsItsDataAndItsAlternate) {
    EmbedRef embed = nullptr;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      embed = NewHiddenData(&memory, "held", EmbedFlags::copyOnDuplicate);
                      const EmbedRef alternate = NewHiddenData(&memory, "alternate", {});
                      // From here the alternate belongs to the embed. The test never disposes it
                      // by itself; it goes with the record that points to it.
                      UseRecord<EmbedRecord>(embed)->alternate = alternate;
                      UnuseMemory(embed);
                  }),
              FailureCode::none);
    StyleInfo style{};
    // This style is in no document table, so nothing counts its use of the embed. The test calls
    // the style procedures by hand and has to balance them itself.
    style.embedRef = embed;
    DocumentRecord* const record = Record();
    ASSERT_EQ(Try(&memory, [&] { EmbedStyleDuplicateProc(nullptr, record, NotifyReason::pasted, nullptr, &style); }),
              FailureCode::none);
    Release();
    // The procedure works in place: it replaces the ref in the style with that of the copy, so the
    // original is reachable only through `embed`.
    const EmbedRef copy = style.embedRef;
    ASSERT_NE(copy, embed);
    EmbedRecord* const original = UseRecord<EmbedRecord>(embed);
    EmbedRecord* const duplicate = UseRecord<EmbedRecord>(copy);
    // The copy starts with one use, for the style that now carries it. The original was never
    // inserted and stays at 0, so duplicating it must not count as a use.
    EXPECT_EQ(duplicate->useCount, 1);
    EXPECT_EQ(original->useCount, 0);
    // Two records pointing to one data block would free it twice, so the copy needs a block of its
    // own. The same holds for the alternate and its data, checked below.
    EXPECT_NE(duplicate->data.block, original->data.block);
    ASSERT_NE(duplicate->alternate, nullptr);
    EXPECT_NE(duplicate->alternate, original->alternate);
    EXPECT_NE(UseRecord<EmbedRecord>(duplicate->alternate)->data.block,
              UseRecord<EmbedRecord>(original->alternate)->data.block);
    UnuseMemory(original->alternate);
    UnuseMemory(duplicate->alternate);
    EXPECT_NE(GetMemoryID(copy), GetMemoryID(embed));
    UnuseMemory(copy);
    UnuseMemory(embed);
    // Each frees what it owns, once: the sanitizer and the fixture's leak count see to the rest.
    ASSERT_EQ(Try(&memory, [&] { EmbedStyleReleaseProc(nullptr, &globals, NotifyReason::unused, nullptr, &style); }),
              FailureCode::none);
    EXPECT_EQ(style.embedRef, nullptr);
    kxDisposeEmbedRef(embed);
}

TEST_F(Embeds, ACopyWithoutTheFlagSharesTheRecord) {
    Insert("ab", 0);
    const EmbedRef embed = NewBox(10, 10);
    InsertEmbed(embed, 1);
    StyleInfo style{};
    const OffsetPair placeholder{1, 3};
    kxGetIndEmbed(document, &placeholder, 1, nullptr, &style);
    const int32_t before = UseCount(embed);
    // The ID is saved first because the duplicate procedure overwrites it in the style. Two places
    // may share one embed, but each has its own ID.
    const int32_t uniqueId = style.embedUniqueId;
    DocumentRecord* const record = Record();
    EmbedStyleDuplicateProc(nullptr, record, NotifyReason::copied, nullptr, &style);
    Release();
    EXPECT_EQ(style.embedRef, embed);
    EXPECT_NE(style.embedUniqueId, uniqueId);
    EXPECT_EQ(UseCount(embed), before + 1);
    // The local style took a use that no table entry stands for. Unless it is given back here, the
    // embed would stay in memory after its last real style is gone.
    EmbedStyleReleaseProc(nullptr, &globals, NotifyReason::unused, nullptr, &style);
    EXPECT_EQ(UseCount(embed), before);
}

TEST_F(Embeds, InstallingAgainKeepsTheMetrics) {
    Insert("ab", 0);
    const EmbedRef embed = NewBox(40, 10);  // descent 10, insets 1
    InsertEmbed(embed, 1);
    StyleInfo style{};
    const OffsetPair placeholder{1, 3};
    kxGetIndEmbed(document, &placeholder, 1, nullptr, &style);
    const int16_t ascent = style.ascent;
    const int16_t descent = style.descent;
    // The ascent is the height less the descent, plus the top inset: 40 - 10 + 1 = 31.
    EXPECT_EQ(ascent, 40 - 10 + 1);
    DocumentRecord* const record = Record();
    FontInfo font{};
    // The procedure runs again on a style it has already filled in. If it built on its own result,
    // the inset would be added each time and the ascent would go 32, 33, 34.
    for (int i = 0; i < 3; ++i) EmbedStyleInstallProc(record, &style, &font);
    Release();
    EXPECT_EQ(style.ascent, ascent);
    EXPECT_EQ(style.descent, descent);
    EXPECT_EQ(UseRecord<EmbedRecord>(embed)->descent, descent);
    UnuseMemory(embed);
    // A format change over the embed goes through the install procedure as well.
    StyleInfo bold{};
    StyleInfo mask{};
    // Bold is the only attribute in the mask, and it should mean nothing to the size of an object,
    // so the metrics must come out as before.
    AttributeWord(bold, StyleAttribute::bold) = 1;
    AttributeWord(mask, StyleAttribute::bold) = -1;
    ASSERT_EQ(Try(&memory, [&] { kxSetStyleInfo(document, &placeholder, &bold, &mask, DrawMode::none); }),
              FailureCode::none);
    kxGetIndEmbed(document, &placeholder, 1, nullptr, &style);
    EXPECT_EQ(style.ascent, ascent);
    EXPECT_EQ(style.descent, descent);
    ExpectUsesMatchStyles(embed, "after the format change");
}

TEST_F(Embeds, ThePlaceholderIsOneCharacterForTheCaret) {
    const uint8_t text[] = {'[', ']'};
    // With all bits set in the request, the procedure's answer comes back without being narrowed.
    const CharClass all = static_cast<CharClass>(0xFFFFFFFF);
    EXPECT_EQ(Raw(EmbedCharInfoProc(nullptr, nullptr, text, 0, 0, 2, 0, all)), 0x0806u);
    EXPECT_EQ(Raw(EmbedCharInfoProc(nullptr, nullptr, text, 0, 0, 2, 1, all)), 0x1036u);
    // Asking for a single class limits the answer to it. Offset 1, the "]", is the last byte of
    // the character; offset 0 is not and gives an empty class.
    EXPECT_EQ(EmbedCharInfoProc(nullptr, nullptr, text, 0, 0, 2, 1, CharClass::lastByte), CharClass::lastByte);
    EXPECT_EQ(EmbedCharInfoProc(nullptr, nullptr, text, 0, 0, 2, 0, CharClass::lastByte), CharClass{});
}

TEST_F(Embeds, TheRunAdvancesByTheObjectAndItsInsets) {
    Insert("ab", 0);
    const EmbedRef embed = NewBox(20, 30);
    InsertEmbed(embed, 1);
    DocumentRecord* const record = Record();
    StyleWalk walk{};
    // The walk is placed at offset 1, where the placeholder starts, so that the measure procedure
    // finds the embed's style in it.
    kxPrepareStyleWalk(record, 1, &walk, 0);
    // There is one position more than there are bytes: the first is the starting point, here 100,
    // and the others are where each byte ends.
    int32_t positions[3] = {100, 0, 0};
    // The sevens are there to be overwritten. Starting from zeros, the checks below could not tell
    // a written 0 from an untouched entry.
    uint16_t types[2] = {7, 7};
    const uint8_t placeholder[] = {'[', ']'};
    EmbedStyleMeasureProc(record, &walk, placeholder, 2, 0, {}, positions, types, 0, 1, 0, 0);
    // The walk is closed before the record it belongs to is released.
    kxPrepareStyleWalk(record, 0, nullptr, 0);
    Release();
    // The run is 30 wide with an inset of 1 on each side, so it ends at 100 + 32 = 132. The
    // position between the two bytes is halfway, at 116.
    EXPECT_EQ(positions[1], 116);
    EXPECT_EQ(positions[2], 132);
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(types[1], 0);
}

TEST_F(Embeds, BoundsFollowTheLayoutAndChangeOnlyWhenTheyDiffer) {
    Insert("ab", 0);
    const EmbedRef embed = NewBox(20, 30);
    InsertEmbed(embed, 1);
    const OffsetPair all = Whole();
    Rectangle frame{};
    int16_t descent = 0;
    ASSERT_EQ(Try(&memory, [&] { EXPECT_EQ(kxGetEmbedBounds(document, 1, &all, &frame, &descent, nullptr), 1); }),
              FailureCode::none);
    EXPECT_EQ(frame.Width(), 30);
    // A quarter of the height, then as far as the line reaches below the baseline: bottom inset + 5 - leading.
    StyleInfo carrying{};
    kxGetIndEmbed(document, &all, 1, nullptr, &carrying);
    EXPECT_EQ(descent, 1 + 5 - carrying.leading);
    EXPECT_EQ(frame.Height(), 20 - 2);

    // The centre is in the embed; a point in the left inset is on its line box but not in it.
    const Point centre{(frame.top + frame.bottom) / 2, (frame.left + frame.right) / 2};
    // The left inset is one unit wide, so one step left of the frame is still within the run but
    // no longer on the object.
    const Point inset{centre.v, frame.left - 1};
    int32_t offset = -1;
    StyleInfo style{};
    ASSERT_EQ(Try(&memory,
                  [&] {
                      EXPECT_EQ(kxPtInEmbed(document, &centre, &offset, &style, 1), embed);
                      EXPECT_EQ(kxPtInEmbed(document, &inset, nullptr, nullptr, 0), nullptr);
                  }),
              FailureCode::none);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(style.embedRef, embed);

    // The change count serves as the measure of whether a call did anything, so it is read before
    // the call with equal bounds.
    const int32_t changes = Record()->changeCount;
    Release();
    // This is the size the box was made with, passed together with the descent just read back.
    // Nothing differs, so the document must not count a change.
    const Rectangle same{0, 0, 20, 30};
    ASSERT_EQ(Try(&memory, [&] { kxSetEmbedBounds(document, 1, &all, &same, &descent, DrawMode::none); }),
              FailureCode::none);
    // Record() is called again inside the check, and the Release() that follows balances it.
    EXPECT_EQ(Record()->changeCount, changes);
    Release();
    const Rectangle wider{0, 0, 20, 50};
    ASSERT_EQ(Try(&memory,
                  [&] {
                      // A null descent is allowed here and leaves only the rectangle to be
                      // compared; a width of 50 against 30 makes it a real change.
                      kxSetEmbedBounds(document, 1, &all, &wider, nullptr, DrawMode::none);
                      kxGetEmbedBounds(document, 1, &all, &frame, nullptr, nullptr);
                  }),
              FailureCode::none);
    EXPECT_EQ(frame.Width(), 50);
    ExpectConsistent(document, "after the size change");
}

// The messages a click callback has heard, and what it answers to them.
EmbedMessage heardMessage{};
// The callback is a plain function and can capture nothing, so what it hears goes into these two
// variables. The loop must reset the count before each case.
int32_t heardCount = 0;
HostValue CountingClickCallback(DocumentRecord*, EmbedRecord*, EmbedType, EmbedMessage message, HostValue, intptr_t,
                                intptr_t) {
    // The range test relies on the order of the enumerators from click to wordClick. Other
    // messages get 0 and are not counted, so they cannot disturb the check for exactly one click
    // message.
    if (message < EmbedMessage::click || message > EmbedMessage::wordClick) return 0;
    heardMessage = message;
    ++heardCount;
    return 9;
}

TEST_F(Embeds, AClickTakesTheMouseOnlyInsideTheObjectAndWithoutOtherModifiers) {
    Insert("ab", 0);
    const EmbedRef embed = NewBox(20, 30);
    ASSERT_EQ(Try(&memory, [&] { kxInsertEmbedRef(document, embed, 1, 0, &CountingClickCallback, 0, DrawMode::none); }),
              FailureCode::none);
    const OffsetPair all = Whole();
    Rectangle frame{};
    ASSERT_EQ(Try(&memory, [&] { kxGetEmbedBounds(document, 1, &all, &frame, nullptr, nullptr); }), FailureCode::none);
    // The device and the view have no origin, so the object's device rectangle is in document coordinates.
    SelectPoint inside{};
    inside.offset = 1;
    inside.point = {(frame.top + frame.bottom) / 2, (frame.left + frame.right) / 2};
    // The outside point keeps offset 1, so by offset it is still on the embed and only the
    // coordinates can rule it out.
    SelectPoint outside = inside;
    outside.point.h = frame.right + 5;
    using enum SelectionModifiers;
    struct Case {
        // `message` has meaning only where `heard` is true; the other cases leave it empty and it
        // is not looked at.
        MouseVerb verb;
        const SelectPoint* down;
        SelectionModifiers modifiers;
        bool heard;
        EmbedMessage message;
    } const cases[] = {
        {MouseVerb::buttonDown, &inside, {}, true, EmbedMessage::click},
        {MouseVerb::buttonDown, &inside, wordUnit, true, EmbedMessage::wordClick},
        {MouseVerb::buttonDown, &inside, extend, false, {}},
        {MouseVerb::buttonDown, &inside, extend | wordUnit, false, {}},
        {MouseVerb::buttonDown, &outside, {}, false, {}},
        // Past the mouse-down, the current point is not tested against the object.
        {MouseVerb::drag, &outside, {}, true, EmbedMessage::mouseDrag},
        {MouseVerb::buttonUp, &outside, extend, true, EmbedMessage::mouseUp},
        {MouseVerb::buttonUp, &outside, extend | wordUnit, true, EmbedMessage::wordClick},
    };
    for (const Case& each : cases) {
        heardCount = 0;
        // The answer starts at -1 so that a 0 in the refused cases is known to have come from the
        // procedure.
        HostValue answer = -1;
        DocumentRecord* const record = Record();
        ASSERT_EQ(Try(&memory,
                      [&] {
                          StyleWalk walk{};
                          kxPrepareStyleWalk(record, 1, &walk, 0);
                          // The procedure takes pointers to points it may change, so each case
                          // works on copies and the shared `inside` and `outside` stay as they
                          // are.
                          SelectPoint down = *each.down;
                          SelectPoint current = *each.down;
                          answer = EmbedStyleClickProc(record, each.verb, &down, &current, &walk, nullptr, nullptr,
                                                       each.modifiers, 0);
                          kxPrepareStyleWalk(record, 0, nullptr, 0);
                      }),
                  FailureCode::none);
        // The mark is set in the document's own first select point, not in the local copies. It
        // has to be read before the memory and the record are let go.
        const bool marked =
            Has(UseRecords<SelectPoint>(record->selectPoints)[0].flags, SelectPointFlags::leftBoundaryHit);
        UnuseMemory(record->selectPoints);
        Release();
        const std::string where = "verb " + std::to_string(static_cast<int>(each.verb)) + ", modifiers " +
                                  std::to_string(Raw(each.modifiers));
        EXPECT_EQ(heardCount, each.heard ? 1 : 0) << where;
        // A refused click must answer 0. The message is skipped because `heardMessage` still holds
        // the one from an earlier case.
        if (!each.heard) {
            EXPECT_EQ(answer, 0) << where;
            continue;
        }
        EXPECT_EQ(heardMessage, each.message) << where;
        EXPECT_EQ(answer, 9) << where;
        EXPECT_TRUE(marked) << where;
    }
}

TEST_F(Embeds, TheDefaultCallbackAnswersTheSmallMessages) {
    // Without an embed record the callback answers 0, so it can be called before there is one.
    EXPECT_EQ(kxDefaultEmbedCallback(nullptr, nullptr, EmbedType::box, EmbedMessage::text, 0, 0, 0), 0);
    EmbedRecord record{};
    const char text[] = "abcdef";
    // Callback parameters are integers, so the address of the text is passed as one.
    const auto first = reinterpret_cast<intptr_t>(text);
    // The answer is the number of characters, limited by the last argument: 4 of the six in
    // "abcdef", and 6 when the limit is 40. The terminating zero is not counted.
    EXPECT_EQ(kxDefaultEmbedCallback(nullptr, &record, EmbedType::textData, EmbedMessage::text, 0, first, 4), 4);
    EXPECT_EQ(kxDefaultEmbedCallback(nullptr, &record, EmbedType::textData, EmbedMessage::text, 0, first, 40), 6);
    StyleInfo style{};
    style.embedUniqueId = 17;
    // The callback reaches the style only through this pointer, from which the mouse-up message
    // gets its answer, the ID 17. A hit test with the same record answers 0.
    record.callbackStyle = &style;
    EXPECT_EQ(kxDefaultEmbedCallback(nullptr, &record, EmbedType::box, EmbedMessage::mouseUp, 0, 0, 0), 17);
    EXPECT_EQ(kxDefaultEmbedCallback(nullptr, &record, EmbedType::box, EmbedMessage::hitTest, 0, 0, 0), 0);
}

}  // namespace
}  // namespace kx::testing
