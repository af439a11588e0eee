// Named styles in use: applying them, changing their records and carrying the change into derived records,
// replacing one by another, and linking the named styles of two documents.
#include <cstring>
#include <string>

#include "document/formats/named_styles.h"
#include "document/formats/runs.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/record_array.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr EngineColor red{0xE000, 0, 0, 0};

// Each test starts from a 23-byte text of two paragraphs: "first line" with its return fills 0 to
// 11, "second line" with its return fills 11 to 23. The literal ranges below rest on this: {0, 5}
// is "first", {6, 10} is "line", and offset 12 lies in the second paragraph. A test adds named
// styles, applies them to such ranges, changes them by id or by name, and then reads the text back
// one character at a time. Changing the inserted text means recounting every range.
class NamedStylesApplyTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        Insert("first line\rsecond line\r", 0);
    }

    // Sizes are 16.16 fixed point, so 12 points is stored as 12 << 16. Starting from the default
    // style keeps the size the only field that differs from unstyled text.
    StyleInfo Points(int32_t points) {
        StyleInfo style = globals.defaultStyle;
        style.pointSize = points << 16;
        return style;
    }
    // Reads a single character, so the style cannot be mixed over the range and the returned mask
    // can be ignored. A null `in` stands for the fixture's own document.
    StyleInfo StyleAt(int32_t offset, DocumentRef in = nullptr) {
        const OffsetPair range{offset, offset + 1};
        StyleInfo style{};
        StyleInfo mask{};
        kxGetStyleInfo(in != nullptr ? in : document, &range, 0, &style, &mask);
        return style;
    }
    ParInfo ParAt(int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        ParInfo par{};
        ParInfo mask{};
        kxGetParInfo(document, &range, 0, &par, &mask);
        return par;
    }
    // Only the colour bytes of the mask are set, so the size and the other fields of the text stay
    // as they are. On text under a named style this yields a derived record rather than a change
    // to the named style.
    void Colour(OffsetPair range, EngineColor color) {
        StyleInfo style{};
        StyleInfo mask{};
        style.foreColor = color;
        std::memset(&mask.foreColor, 0xFF, sizeof mask.foreColor);
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    }
    // Named styles are numbered from 1. The check is EXPECT because a fatal ASSERT cannot be used
    // in a function that returns a value; after a failure the test goes on with whatever the entry
    // holds.
    NamedStyle Entry(int16_t index, DocumentRef in = nullptr) {
        NamedStyle entry{};
        EXPECT_EQ(kxGetNamedStyleRecord(in != nullptr ? in : document, index, &entry), 1);
        return entry;
    }
};

TEST_F(NamedStylesApplyTest, AChangeReachesDerivedRecordsThatKeepTheirOwnFields) {
    const StyleInfo body = Points(12);
    const int16_t index = kxAddNamedStyle(document, "Body", &body, nullptr, nullptr);
    const OffsetPair all{0, 23};
    kxApplyNamedStyle(document, &all, index, DrawMode::none);
    const int16_t id = Entry(index).styleId;
    // Text may carry the id itself or its negative, the mark of a derived record, so the sign is
    // left open here.
    EXPECT_EQ(std::abs(StyleAt(0).styleId), id);
    // Colouring "line" makes a record derived from the named style.
    Colour({6, 10}, red);
    // The derived record keeps its link to the named style through the negated id. The range of
    // the id therefore still covers the whole text, coloured word included.
    EXPECT_EQ(StyleAt(6).styleId, -id);
    EXPECT_EQ(GetIdRange(Record(), false, id), (OffsetPair{0, 23}));
    Release();

    // Record() takes a use of the document that Release() gives back, so the two must stay paired,
    // even where only one field is read.
    const int32_t changes = Record()->changeCount;
    Release();
    StyleInfo bigger = Points(20);
    kxChangeStyleById(document, id, &bigger, nullptr, DrawMode::none);
    // The base record and the coloured one both change, yet the document counts a single change.
    EXPECT_EQ(Record()->changeCount, changes + 1);
    Release();
    // The three offsets stand for plain text, the coloured word and the second paragraph; the new
    // size must reach them all.
    for (const int32_t offset : {0, 6, 12}) EXPECT_EQ(StyleAt(offset).pointSize, 20 << 16) << offset;
    // Colour is where the derived record differed from its base, so it survives the change, while
    // plain text still shows the default colour.
    EXPECT_EQ(StyleAt(6).foreColor, red);
    EXPECT_EQ(StyleAt(0).foreColor, globals.defaultStyle.foreColor);
    EXPECT_EQ(StyleAt(6).styleId, -id);
    StyleInfo own{};
    // Looking up the positive id answers the named style's own record, not the derived one with
    // the negated id.
    ASSERT_EQ(kxGetStyleById(document, id, &own), 1);
    EXPECT_EQ(own.pointSize, 20 << 16);
    EXPECT_EQ(own.styleId, id);

    // An id no record has changes nothing.
    kxChangeStyleById(document, 99, &body, nullptr, DrawMode::none);
    EXPECT_EQ(Record()->changeCount, changes + 1);
    Release();
}

// A small-caps style names a second style record, its companion, by index. Changing the named
// style must bring the derived record a companion of the matching size, or small capitals would
// keep the old one.
TEST_F(NamedStylesApplyTest, ADerivedSmallCapsRecordGetsACompanionOfTheNewSize) {
    const StyleInfo body = Points(12);
    const int16_t index = kxAddNamedStyle(document, "Body", &body, nullptr, nullptr);
    const OffsetPair all{0, 23};
    kxApplyNamedStyle(document, &all, index, DrawMode::none);
    StyleInfo caps{};
    StyleInfo mask{};
    AttributeWord(caps, StyleAttribute::smallCaps) = smallCapsDefault;
    AttributeWord(mask, StyleAttribute::smallCaps) = -1;
    const OffsetPair word{0, 5};
    kxSetStyleInfo(document, &word, &caps, &mask, DrawMode::none);
    // Reads the companion index afresh on every call, since the change may leave the derived style
    // pointing at another record. The index is only worth following when the small-caps attribute
    // is set, hence the check first.
    const auto companionPoints = [&] {
        const StyleInfo derived = StyleAt(0);
        EXPECT_NE(AttributeWord(derived, StyleAttribute::smallCaps), 0);
        StyleInfo companion{};
        GetRecord(Record()->styles, derived.smallCapsStyle, &companion);
        Release();
        return companion.pointSize;
    };
    // The companion has three quarters of the size: 12 points gives 9 here, and 20 points gives 15
    // after the change.
    EXPECT_EQ(companionPoints(), 9 << 16);
    StyleInfo bigger = Points(20);
    kxChangeStyleById(document, Entry(index).styleId, &bigger, nullptr, DrawMode::none);
    EXPECT_EQ(StyleAt(0).pointSize, 20 << 16);
    EXPECT_EQ(companionPoints(), 15 << 16);
}

TEST_F(NamedStylesApplyTest, AParagraphChangeKeepsTheDerivedRecordsOwnIndent) {
    ParInfo par = globals.defaultPar;
    par.justification = Justification::left;
    const int16_t index = kxAddNamedStyle(document, "Indented", nullptr, nullptr, &par);
    const int16_t id = Entry(index).parId;
    const OffsetPair all{0, 23};
    kxApplyNamedStyle(document, &all, index, DrawMode::none);
    EXPECT_EQ(std::abs(ParAt(0).parId), id);
    // The second paragraph gets an indent of its own.
    ParInfo indent{};
    ParInfo mask{};
    indent.leftIndent = 30;
    // For an integer field, -1 sets every bit of the mask, which selects the indent and nothing
    // else.
    mask.leftIndent = -1;
    // One character inside the second paragraph is enough to pick it out for a paragraph format.
    const OffsetPair second{12, 13};
    kxSetParInfo(document, &second, &indent, &mask, DrawMode::none);
    EXPECT_EQ(ParAt(12).parId, -id);

    ParInfo centred = globals.defaultPar;
    centred.justification = Justification::centre;
    kxChangeParById(document, id, &centred, DrawMode::none);
    // Both paragraphs take the new justification, but the indent of 30 stays because the derived
    // record had set it for itself. The first paragraph follows the named style fully and stays at
    // 0.
    EXPECT_EQ(ParAt(0).justification, Justification::centre);
    EXPECT_EQ(ParAt(12).justification, Justification::centre);
    EXPECT_EQ(ParAt(12).leftIndent, 30);
    EXPECT_EQ(ParAt(0).leftIndent, 0);
}

TEST_F(NamedStylesApplyTest, TheRangeTellsItsIdsAndItsNamedStyle) {
    const StyleInfo heading = Points(18);
    ParInfo par = globals.defaultPar;
    par.justification = Justification::centre;
    const int16_t index = kxAddNamedStyle(document, "Heading", &heading, nullptr, &par);
    const OffsetPair first{0, 11};
    // The name is found whatever its letter case. The following call with an unknown name must
    // leave the range as it was, which the queries below confirm.
    kxApplyNamedStyleByName(document, &first, "HEADING", DrawMode::none);
    kxApplyNamedStyleByName(document, &first, "Missing", DrawMode::none);
    const NamedStyle entry = Entry(index);
    int16_t id = 0;
    EXPECT_EQ(kxGetStyleIdOfRange(document, &first, &id), 1);
    EXPECT_EQ(id, entry.styleId);
    EXPECT_EQ(kxGetParIdOfRange(document, &first, &id), 1);
    EXPECT_EQ(id, entry.parId);
    // The buffer starts with other text so that a call that writes nothing is caught. Its 64 bytes
    // hold the longest name, 63 bytes, and the terminator.
    char name[64] = "junk";
    EXPECT_EQ(kxGetNamedStyleNameOfRange(document, &first, name), 1);
    EXPECT_STREQ(name, "Heading");
    // Over both paragraphs neither the style nor the paragraph is the same throughout.
    const OffsetPair all{0, 23};
    EXPECT_EQ(kxGetStyleIdOfRange(document, &all, &id), 0);
    EXPECT_EQ(kxGetNamedStyleNameOfRange(document, &all, name), 0);
    // The style was applied up to offset 11 only, so the second paragraph still has the default
    // size.
    EXPECT_EQ(StyleAt(12).pointSize, globals.defaultStyle.pointSize);
}

TEST_F(NamedStylesApplyTest, RecordsAreFoundByLikenessAndByNumber) {
    StyleInfo small = Points(9);
    StyleInfo large = Points(24);
    const int16_t smallId = kxNewStyleRecord(document, &small, nullptr);
    const int16_t largeId = kxNewStyleRecord(document, &large, nullptr);
    // The metrics the install procedure fills do not tell records apart.
    StyleInfo probe = Points(24);
    probe.ascent = 999;
    probe.leading = 77;
    EXPECT_EQ(kxFindStyleIdLike(document, &probe, nullptr), largeId);
    probe.pointSize = 11 << 16;
    EXPECT_EQ(kxFindStyleIdLike(document, &probe, nullptr), 0);
    // A mask limits the comparison to the fields it selects. Both records have the default colour,
    // so the 11-point probe now matches, and the first record wins.
    StyleInfo colourOnly{};
    std::memset(&colourOnly.foreColor, 0xFF, sizeof colourOnly.foreColor);
    EXPECT_EQ(kxFindStyleIdLike(document, &probe, &colourOnly), smallId);

    StyleInfo copy{};
    // This index counts from 0 over the records that have an id. Past the last one the answer is
    // 0, and the output may be null when only the id is wanted.
    EXPECT_EQ(kxGetIndStyleId(document, 0, &copy), smallId);
    EXPECT_EQ(copy.pointSize, 9 << 16);
    EXPECT_EQ(kxGetIndStyleId(document, 1, nullptr), largeId);
    EXPECT_EQ(kxGetIndStyleId(document, 2, nullptr), 0);

    ParInfo par = globals.defaultPar;
    par.rightIndent = 40;
    const int16_t parId = kxNewParRecord(document, &par);
    EXPECT_EQ(kxFindParIdLike(document, &par, nullptr), parId);
    EXPECT_EQ(kxGetIndParId(document, 0, nullptr), parId);
}

TEST_F(NamedStylesApplyTest, TheDefaultsStandForWhatAnEntryLacks) {
    StyleInfo style{};
    FontInfo font{};
    ParInfo par{};
    // Index 0 names no entry, and asking for it fills in the defaults: the default style, the
    // default paragraph and font record 0.
    kxGetNamedStyle(document, 0, &style, &font, &par);
    EXPECT_EQ(std::memcmp(&style, &globals.defaultStyle, sizeof style), 0);
    EXPECT_EQ(std::memcmp(&par, &globals.defaultPar, sizeof par), 0);
    FontInfo first{};
    GetRecord(Record()->fonts, 0, &first);
    Release();
    EXPECT_EQ(std::memcmp(&font, &first, sizeof font), 0);

    const StyleInfo body = Points(15);
    const int16_t index = kxAddNamedStyle(document, "Body", &body, nullptr, nullptr);
    kxGetNamedStyle(document, index, &style, &font, &par);
    EXPECT_EQ(style.pointSize, 15 << 16);
    EXPECT_EQ(style.namedStyleIndex, index);
    // "Body" was added without a paragraph format, so the default one is still answered for that
    // part.
    EXPECT_EQ(std::memcmp(&par, &globals.defaultPar, sizeof par), 0);
    // A part that is not whole gets only its id and index.
    StyleInfo idsOnly{};
    kxGetNamedStyleParts(document, index, &idsOnly, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(idsOnly.styleId, Entry(index).styleId);
    EXPECT_EQ(idsOnly.namedStyleIndex, index);
    EXPECT_EQ(idsOnly.pointSize, 0);

    char name[64] = "Other";
    // The search goes by format, not by the name passed in: "Other" with the format of "Body"
    // finds "Body", and the buffer is overwritten with the name found. It must therefore be
    // writable and large enough for any name.
    EXPECT_EQ(kxFindOrAddNamedStyle(document, name, &body, nullptr, nullptr), index);
    EXPECT_STREQ(name, "Body");
    const StyleInfo other = Points(33);
    std::strcpy(name, "Other");
    // No entry has 33 points, so this time a new one is added under the name given, and takes the
    // next index.
    EXPECT_EQ(kxFindOrAddNamedStyle(document, name, &other, nullptr, nullptr), index + 1);
    // Only "Body" has this format, and passing its own index leaves it out of the search, so
    // nothing is found.
    EXPECT_EQ(kxFindNamedStyleLike(document, &body, nullptr, nullptr, index), 0);
}

TEST_F(NamedStylesApplyTest, ReplacingMovesDerivedRecordsOntoTheOtherStyle) {
    const StyleInfo oldStyle = Points(10);
    const StyleInfo newStyle = Points(30);
    const int16_t oldIndex = kxAddNamedStyle(document, "Old", &oldStyle, nullptr, nullptr);
    kxAddNamedStyle(document, "New", &newStyle, nullptr, nullptr);
    // The id is read before the replacement, because "New" moves from entry 2 to entry 1 once
    // "Old" is gone. Ids survive that renumbering; indexes do not.
    const int16_t newId = Entry(2).styleId;
    const OffsetPair all{0, 23};
    kxApplyNamedStyle(document, &all, oldIndex, DrawMode::none);
    Colour({0, 5}, red);
    kxReplaceNamedStyle(document, "old", "New");
    EXPECT_EQ(kxCountNamedStyles(document), 1);
    EXPECT_EQ(kxFindNamedStyle(document, "New"), 1);
    // The coloured record now derives from "New": it has the new negated id, size and index, and
    // keeps only the colour it had of its own.
    const StyleInfo derived = StyleAt(0);
    EXPECT_EQ(derived.styleId, -newId);
    EXPECT_EQ(derived.pointSize, 30 << 16);
    EXPECT_EQ(derived.foreColor, red);
    EXPECT_EQ(derived.namedStyleIndex, 1);
}

// Adds a second, empty document built from the same globals. It is disposed before the base
// fixture is torn down, while those globals are still in use.
class LinkedNamedStylesTest : public NamedStylesApplyTest {
protected:
    void SetUp() override {
        NamedStylesApplyTest::SetUp();
        other = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        kxDispose(other);
        NamedStylesApplyTest::TearDown();
    }
    DocumentRef other = nullptr;
};

TEST_F(LinkedNamedStylesTest, LinkingGivesEachTheOthersStylesAndTheOthersFormatsWin) {
    const StyleInfo mine = Points(12);
    const StyleInfo theirs = Points(20);
    const StyleInfo onlyMine = Points(8);
    const StyleInfo onlyTheirs = Points(40);
    kxAddNamedStyle(document, "Body", &mine, nullptr, nullptr);
    kxAddNamedStyle(document, "Only here", &onlyMine, nullptr, nullptr);
    kxAddNamedStyle(other, "Body", &theirs, nullptr, nullptr);
    kxAddNamedStyle(other, "Only there", &onlyTheirs, nullptr, nullptr);
    const OffsetPair all{0, 23};
    // Applying "Body" to the text shows later that linking and syncing change the text as well as
    // the table of names.
    kxApplyNamedStyle(document, &all, 1, DrawMode::none);

    // With both flags 0, styles are paired by name and nothing is removed; the next test sets
    // both.
    EXPECT_EQ(kxLinkNamedStyles(document, other, 0, 0), 0);
    EXPECT_EQ(Record()->namedStylesPeer, other);
    Release();
    StyleInfo style{};
    kxGetNamedStyle(document, kxFindNamedStyle(document, "Body"), &style, nullptr, nullptr);
    // Both documents define "Body", and the second one's 20 points replace the 12 of the first, in
    // the entry and in the text.
    EXPECT_EQ(style.pointSize, 20 << 16);
    EXPECT_EQ(StyleAt(0).pointSize, 20 << 16);
    // This must be fatal: index 0 would make the next call answer the defaults instead of a named
    // style.
    ASSERT_NE(kxFindNamedStyle(document, "Only there"), 0);
    kxGetNamedStyle(document, kxFindNamedStyle(document, "Only there"), &style, nullptr, nullptr);
    EXPECT_EQ(style.pointSize, 40 << 16);
    ASSERT_NE(kxFindNamedStyle(other, "Only here"), 0);
    // Each side ends with "Body", "Only here" and "Only there".
    EXPECT_EQ(kxCountNamedStyles(document), 3);
    EXPECT_EQ(kxCountNamedStyles(other), 3);

    // While linked, a deletion reaches the peer; a change by id does not, and a sync brings it over.
    kxDeleteNamedStyle(document, kxFindNamedStyle(document, "Only here"));
    EXPECT_EQ(kxFindNamedStyle(other, "Only here"), 0);
    // The id is looked up in the other document, since each document numbers its own records.
    const int16_t theirBody = Entry(kxFindNamedStyle(other, "Body"), other).styleId;
    const StyleInfo changed = Points(26);
    kxChangeStyleById(other, theirBody, &changed, nullptr, DrawMode::none);
    EXPECT_EQ(StyleAt(0).pointSize, 20 << 16);
    // With a last argument of 0 the peer's format is copied over, 26 points here. With 1, below,
    // the entry is deleted on this side only and the peer keeps its own.
    kxSyncNamedStyleFromPeer(document, "Body", 0);
    EXPECT_EQ(StyleAt(0).pointSize, 26 << 16);
    kxSyncNamedStyleFromPeer(document, "Body", 1);
    EXPECT_EQ(kxFindNamedStyle(document, "Body"), 0);
    EXPECT_NE(kxFindNamedStyle(other, "Body"), 0);
    kxUnlinkNamedStyles(document);
}

TEST_F(LinkedNamedStylesTest, RemovingMissingAndMatchingByFormat) {
    const StyleInfo a = Points(12);
    const StyleInfo b = Points(14);
    kxAddNamedStyle(document, "Plain", &a, nullptr, nullptr);
    kxAddNamedStyle(document, "Plain copy", &a, nullptr, nullptr);
    kxAddNamedStyle(document, "Gone", &b, nullptr, nullptr);
    kxAddNamedStyle(other, "Normal", &a, nullptr, nullptr);
    // The duplicate goes first; "Plain" pairs with "Normal" by format but keeps its name; "Gone" has no partner
    // and is removed; "Normal" is then found by format under "Plain", which takes its name.
    kxLinkNamedStyles(document, other, 1, 1);
    // One entry is left on each side. "Normal" was paired by format, so neither document received
    // an extra style, and the name came from the other document.
    EXPECT_EQ(kxCountNamedStyles(document), 1);
    EXPECT_EQ(kxFindNamedStyle(document, "Normal"), 1);
    EXPECT_EQ(kxCountNamedStyles(other), 1);
}

}  // namespace
}  // namespace kx::testing
