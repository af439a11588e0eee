/*
 * Checks the tables behind the text's formats: finding or adding style, paragraph and font
 * records, finding the run at an offset, and tidying. Runs refer to records by index and records
 * count their uses, so the tests often set both by hand before they call the function under test.
 * Tidying merges equal neighbouring runs, drops records without uses and renumbers what refers to
 * the rest, which is why indexes taken earlier are stale afterwards. The last tests cover the
 * masks that choose which words or fields are copied, compared or merged.
 */
#include "document/formats/runs.h"

#include <algorithm>
#include <cstring>

#include "document/life/new_document.h"

namespace kx::testing {
namespace {

class RunsTest : public HeldDocumentTest {
protected:
    StyleInfo DefaultStyle() { return globals.defaultStyle; }

    int32_t UseCountOf(uint16_t index) {
        return WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { return s[index].useCount; });
    }
    // Returns a copy, so the result stays usable after the table is released or changes size.
    StyleInfo StyleAt(uint16_t index) {
        return WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { return s[index]; });
    }
};

TEST_F(RunsTest, FindRunAtOffsetStaysInsideTheRealRuns) {
    FillText(ref, doc, 12);
    // Twelve characters put the terminator at 14. It repeats the index of the last real run, and a
    // search must not return it as a run of its own.
    SetRuns(doc->styleRuns, {{0, 0, 0}, {5, 1, 0}, {9, 2, 0}, {14, 2, 0}});
    const struct {
        int32_t offset;
        int32_t run;
    } cases[] = {{-3, 0}, {0, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {13, 2}, {14, 2}, {1000, 2}};
    for (const auto& c : cases) {
        int32_t index = -1;
        const FormatRun* const run = FindRunAtOffset(doc->styleRuns, c.offset, &index);
        EXPECT_EQ(index, c.run) << "offset " << c.offset;
        EXPECT_EQ(run->index, c.run) << "offset " << c.offset;
        // The run pointer points into the table, which the search leaves in use; it is released
        // after the last look at the run.
        UnuseMemory(doc->styleRuns);
    }
}

TEST_F(RunsTest, EqualStylesShareOneRecordWhateverTheirUsesAndRuntimeFlags) {
    StyleInfo bold = DefaultStyle();
    AttributeWord(bold, StyleAttribute::bold) = 1;
    const uint16_t first = kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &bold);
    // Record 0 is the document's default style, so the first new one gets index 1.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(StyleAt(first).ascent, 12) << "installed before it was compared and stored";

    StyleInfo again = bold;
    again.useCount = 40;
    again.runtimeFlags = StyleRuntimeFlags::hostCharWidths;
    EXPECT_EQ(kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &again), first);
    StyleInfo plain = DefaultStyle();
    EXPECT_EQ(kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &plain), 0);
    // Three lookups after the first have added nothing: the default and the bold record are all
    // there is.
    EXPECT_EQ(GetMemorySize(doc->styles), 2);
}

TEST_F(RunsTest, NamedStyleIdsAreNegatedUnlessTheRecordKeepsThem) {
    StyleInfo derived = DefaultStyle();
    derived.styleId = 5;
    const uint16_t index = kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &derived);
    EXPECT_EQ(StyleAt(index).styleId, -5);
    // Finding or adding a record takes no use; that is left to whoever puts the index into a run.
    EXPECT_EQ(StyleAt(index).useCount, 0);
    EXPECT_EQ(kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &derived), index)
        << "the id is compared as it would be stored";

    StyleInfo own = DefaultStyle();
    own.styleId = 5;
    // keepsNamedId is an instruction for this one call. The id stays 5 instead of becoming -5, so
    // the record does not match the derived one; it starts with a use of its own, and the stored
    // flags no longer hold the bit.
    own.runtimeFlags = StyleRuntimeFlags::keepsNamedId | StyleRuntimeFlags::hostCharWidths;
    const uint16_t ownIndex = kxFindOrAddStyle(doc, nullptr, NotifyReason::ownStyleId, &own);
    EXPECT_NE(ownIndex, index);
    EXPECT_EQ(StyleAt(ownIndex).styleId, 5);
    EXPECT_EQ(StyleAt(ownIndex).useCount, 1);
    EXPECT_EQ(StyleAt(ownIndex).runtimeFlags, StyleRuntimeFlags::hostCharWidths);
    uint16_t found = 0;
    ASSERT_NE(kxFindStyleById(doc, 5, &found), nullptr);
    // A successful search leaves the table in use and must be paired with a release. The id 0
    // below finds nothing and has none.
    UnuseMemory(doc->styles);
    EXPECT_EQ(found, ownIndex);
    EXPECT_EQ(kxFindStyleById(doc, 0, nullptr), nullptr);
}

TEST_F(RunsTest, ASmallCapsStyleGetsACompanionAtItsPercentInWholePoints) {
    StyleInfo caps = DefaultStyle();
    // 12.5 points, so that rounding shows: the companion comes out at a whole 9 points.
    caps.pointSize = ToFixed(12) + fixedOne / 2;
    AttributeWord(caps, StyleAttribute::smallCaps) = smallCapsDefault;
    AttributeWord(caps, StyleAttribute::allCaps) = 1;
    const uint16_t index = kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &caps);
    const StyleInfo stored = StyleAt(index);
    // The companion is an ordinary record in the same table, referred to by index. Its own small
    // caps are off, so it does not need a companion in turn.
    const StyleInfo companion = StyleAt(static_cast<uint16_t>(stored.smallCapsStyle));
    EXPECT_NE(stored.smallCapsStyle, 0);
    EXPECT_EQ(companion.pointSize, ToFixed(9));
    EXPECT_EQ(AttributeWord(companion, StyleAttribute::smallCaps), 0);
    EXPECT_EQ(AttributeWord(companion, StyleAttribute::allCaps), 0);

    // Adds the given number of uses to the companion, not to the style itself, taking it from 0 to
    // 2.
    kxAddSmallCapsUse(doc, &stored, 2);
    EXPECT_EQ(UseCountOf(static_cast<uint16_t>(stored.smallCapsStyle)), 2);
}

TEST_F(RunsTest, StoredParagraphIndentsAreClampedAfterTheComparison) {
    ParInfo par = globals.defaultPar;
    par.leftIndent = -10;
    par.firstIndent = -5;
    par.rightIndent = -1;
    const uint16_t index = kxFindOrAddPar(doc, nullptr, NotifyReason::formatChange, &par);
    const ParInfo stored = WithRecords<ParInfo>(doc->pars, [&](std::span<ParInfo> p) { return p[index]; });
    EXPECT_EQ(stored.leftIndent, 0);
    EXPECT_EQ(stored.firstIndent, 0);
    EXPECT_EQ(stored.rightIndent, 0);

    ParInfo hanging = globals.defaultPar;
    hanging.leftIndent = 20;
    // The first line may hang by no more than the left indent, so -30 against 20 is stored as -20.
    hanging.firstIndent = -30;
    const uint16_t second = kxFindOrAddPar(doc, nullptr, NotifyReason::formatChange, &hanging);
    EXPECT_EQ(WithRecords<ParInfo>(doc->pars, [&](std::span<ParInfo> p) { return p[second].firstIndent; }), -20);
}

// Builds a font whose name is either zero-ended or led by a length byte. The zero-ended form gets
// its terminator from the cleared record, as the copy does not include one. The name must leave
// room for that extra byte, since nothing here checks its length.
FontInfo FontNamed(const char* name, bool cString) {
    FontInfo font{};
    const size_t length = std::strlen(name);
    if (cString) {
        std::memcpy(font.name, name, length);
        font.flags = FontFlags::nameIsCString;
    } else {
        font.name[0] = static_cast<uint8_t>(length);
        std::memcpy(font.name + 1, name, length);
    }
    return font;
}

TEST(FontNamesEqualTest, ComparesEachNameInTheFormItsFlagsGive) {
    const FontInfo counted = FontNamed("Arial", false);
    const FontInfo zeroEnded = FontNamed("Arial", true);
    EXPECT_TRUE(FontNamesEqual(&counted, &zeroEnded, false));
    const FontInfo lower = FontNamed("arial", true);
    const FontInfo longer = FontNamed("Arial Black", false);
    EXPECT_FALSE(FontNamesEqual(&counted, &lower, false)) << "case counts";
    EXPECT_FALSE(FontNamesEqual(&counted, &longer, false));

    // A length byte beyond the field, and a name without a terminator, stop at the field's end.
    FontInfo full{};
    std::memset(full.name, 'x', fontNameSize);
    full.name[0] = 255;
    FontInfo unterminated{};
    std::memset(unterminated.name, 'x', fontNameSize);
    unterminated.flags = FontFlags::nameIsCString;
    // Limited to the field, the counted name has fontNameSize - 1 characters after its length
    // byte, while the other fills all fontNameSize bytes. The two therefore differ, though each
    // still equals itself.
    EXPECT_FALSE(FontNamesEqual(&full, &unterminated, false));
    EXPECT_TRUE(FontNamesEqual(&unterminated, &unterminated, false));
    EXPECT_TRUE(FontNamesEqual(&full, &full, false));
}

TEST_F(RunsTest, FontsAreFoundByNamesAndCharacterSet) {
    // The device layer's normalising would map a character set the system lacks to one it has.
    doc->procs.initFontProc = nullptr;
    FontInfo arial = FontNamed("Arial", false);
    const int16_t index = kxFindOrAddFont(doc, &arial);
    EXPECT_EQ(index, 1);
    // The form of the name does not make a different font, but the character set below does.
    FontInfo sameName = FontNamed("Arial", true);
    EXPECT_EQ(kxFindOrAddFont(doc, &sameName), index);
    FontInfo greek = FontNamed("Arial", false);
    greek.charSet = 161;
    EXPECT_EQ(kxFindOrAddFont(doc, &greek), 2);
    FontInfo nameless{};
    // A font without a name gives -1 and adds no record, so callers must not use the result as an
    // index unchecked.
    EXPECT_EQ(kxFindOrAddFont(doc, &nameless), -1);
    EXPECT_EQ(GetMemorySize(doc->fonts), 3);
}

TEST_F(RunsTest, AFullFontTableRaisesInsteadOfWrappingItsIndexes) {
    doc->procs.initFontProc = nullptr;
    const FontInfo first = FontNamed("Arial", false);
    // Font indexes are returned as int16_t, so the table may not grow without limit. At 0x7FFF
    // records the next new font raises a failure and leaves the size as it was.
    constexpr int32_t fullTable = 0x7FFF;
    SetMemorySize(doc->fonts, fullTable);
    WithRecords<FontInfo>(doc->fonts, [&](std::span<FontInfo> fonts) { std::ranges::fill(fonts, first); });
    FontInfo same = first;
    // Every slot holds the same font, and the first one is returned. The search comes before the
    // size check, so a full table still serves the fonts it has.
    EXPECT_EQ(kxFindOrAddFont(doc, &same), 0) << "a font already there is still found";
    FontInfo other = FontNamed("Courier", false);
    int16_t index = 0;
    EXPECT_EQ(Try(&memory, [&] { index = kxFindOrAddFont(doc, &other); }), FailureCode::outOfMemory);
    EXPECT_EQ(GetMemorySize(doc->fonts), fullTable);
    SetMemorySize(doc->fonts, 1);
}

TEST_F(RunsTest, AParagraphRecordWithEmptyProcedureSlotsTakesTheDefaults) {
    ParInfo par = globals.defaultPar;
    // Clears every procedure slot. The stored record must not keep them empty, so its procedures
    // are compared with the defaults byte by byte.
    par.procs = ParProcs{};
    par.spaceBefore = 4;
    const uint16_t index = kxFindOrAddPar(doc, nullptr, NotifyReason::formatChange, &par);
    const ParInfo stored = WithRecords<ParInfo>(doc->pars, [&](std::span<ParInfo> p) { return p[index]; });
    EXPECT_EQ(std::memcmp(&stored.procs, &globals.defaultPar.procs, sizeof(ParProcs)), 0);
}

TEST_F(RunsTest, TidyingMergesRunsAndDropsTheRecordThatLostItsLastUse) {
    StyleInfo bold = DefaultStyle();
    AttributeWord(bold, StyleAttribute::bold) = 1;
    kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &bold);
    StyleInfo italic = DefaultStyle();
    AttributeWord(italic, StyleAttribute::italic) = 1;
    const uint16_t italicIndex = kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &italic);
    FillText(ref, doc, 10);
    // Italic on [3, 6) of plain text, then plain again on the same range: no record but 0 keeps a use.
    SetRuns(doc->styleRuns, {{0, 0, 0}, {3, italicIndex, 0}, {6, 0, 0}, {12, 0, 0}});
    // SetRuns writes the runs alone, so the use that the italic run stands for is entered by hand.
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { s[italicIndex].useCount = 1; });
    FormatChange change{};
    change.doc = doc;
    change.style = &bold;
    // Takes the use from italic, which falls to 0, and gives it to record 0, which rises from 2 to
    // 3. The runs are then rewritten to match, as if plain style had been set over [3,6).
    kxMoveRunUse(&change, italicIndex, 0);
    SetRuns(doc->styleRuns, {{0, 0, 0}, {3, 0, 0}, {6, 0, 0}, {12, 0, 0}});
    kxTidyFormatRuns(doc, &change);
    // With equal indexes on all sides, the runs at 3 and 6 are merged into the first and each
    // gives back a use: 3 - 2 = 1.
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {12, 0, 0}}));
    EXPECT_EQ(GetMemorySize(doc->styles), 1) << "bold and italic had no uses";
    EXPECT_EQ(UseCountOf(0), 2 + 1 - 2) << "the two dropped runs gave their uses back";
}

TEST_F(RunsTest, TidyingRenumbersRunsAndSparesTheInsertionStyleAndItsCompanion) {
    auto add = [&](StyleAttribute attribute, int16_t value) {
        StyleInfo style = DefaultStyle();
        AttributeWord(style, attribute) = value;
        return kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &style);
    };
    const uint16_t unused = add(StyleAttribute::bold, 1);
    const uint16_t caps = add(StyleAttribute::smallCaps, 50);
    const uint16_t companion = static_cast<uint16_t>(StyleAt(caps).smallCapsStyle);
    const uint16_t used = add(StyleAttribute::italic, 1);
    // The companion is added before the style that refers to it, hence 2 for the companion and 3
    // for the caps style. The expected indexes below depend on this order.
    ASSERT_EQ((std::vector<int>{unused, companion, caps, used}), (std::vector<int>{1, 2, 3, 4}));
    FillText(ref, doc, 4);
    SetRuns(doc->styleRuns, {{0, 0, 0}, {2, used, 0}, {6, used, 0}});
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { s[used].useCount = 1; });
    // No run uses the caps style; being the style for the next insertion is what keeps it, and
    // through it the companion.
    doc->insertionStyle = caps;
    kxTidyRunsAndTables(doc, true, false);
    // Bold at index 1 is dropped and the records above move down by one: companion 2 to 1, caps 3
    // to 2, italic 4 to 3. Runs, the insertion style and the companion link must all follow, or
    // they would point at the wrong record.
    EXPECT_EQ(GetMemorySize(doc->styles), 4);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {2, 3, 0}, {6, 3, 0}}));
    EXPECT_EQ(doc->insertionStyle, 2);
    EXPECT_EQ(StyleAt(2).smallCapsStyle, 1) << "the companion's index follows it down";
    EXPECT_EQ(AttributeWord(StyleAt(1), StyleAttribute::smallCaps), 0);

    // With no insertion style, the caps style and then its companion go; none stays none.
    doc->insertionStyle = noFormatIndex;
    kxTidyRunsAndTables(doc, true, false);
    EXPECT_EQ(GetMemorySize(doc->styles), 2);
    // The mark for no style is not an index and must not be lowered with the others. Italic, now
    // the one record left besides the default, moves from 3 to 1.
    EXPECT_EQ(doc->insertionStyle, noFormatIndex);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {2, 1, 0}, {6, 1, 0}}));
}

TEST_F(RunsTest, AnEmptyTextKeepsOneRunAndItsTerminator) {
    // Three runs start at 0 in an empty text, and one has to remain. The terminator also holds a
    // use, so the count falls from 4 to 2, not to 1.
    SetRuns(doc->styleRuns, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}});
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { s[0].useCount = 4; });
    kxTidyRunsAndTables(doc, true, true);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(UseCountOf(0), 2);
    EXPECT_EQ(Runs(doc->parRuns), (std::vector<FormatRun>{{0, 0, 0}, {2, 0, 0}}));
}

TEST_F(RunsTest, SettingTheFormatAtTheEndOfTheTextGivesTheUseBack) {
    FillText(ref, doc, 5);
    SetRuns(doc->styleRuns, {{0, 0, 0}, {7, 0, 0}});
    SetRuns(doc->parRuns, {{0, 0, 0}, {7, 0, 0}});
    // 9 is a value the call has to overwrite, so the 0 checked below cannot be a leftover.
    uint16_t style = 9;
    uint16_t par = 9;
    // With true as the last argument the call takes a use for the caller, raising the count from 2
    // to 3. Setting the same format at the end of the text hands that use back, with no run added.
    kxGetFormatAtOffset(doc, 2, &style, &par, true);
    EXPECT_EQ(style, 0);
    EXPECT_EQ(UseCountOf(0), 3);
    kxSetFormatAtOffset(doc, style, par, 5);
    EXPECT_EQ(UseCountOf(0), 2);
    EXPECT_EQ(Runs(doc->styleRuns).size(), 2u);
}

TEST(MaskTest, WordsAreAppliedAndComparedWhereTheMaskSaysSo) {
    const uint16_t source[4] = {1, 2, 3, 4};
    uint16_t destination[4] = {9, 2, 9, 9};
    const uint16_t mask[4] = {0, 0xFFFF, 1, 0};
    EXPECT_TRUE(ApplyMaskedWords(destination, source, mask, sizeof destination));
    // A mask word counts as a whole: any bit set copies the full word. The third word goes from 9
    // to 3 under mask 1, whereas a bitwise copy would have left 9.
    EXPECT_EQ((std::vector<uint16_t>(destination, destination + 4)), (std::vector<uint16_t>{9, 2, 3, 9}));
    // The result tells whether a word changed, so repeating the same copy gives false.
    EXPECT_FALSE(ApplyMaskedWords(destination, source, mask, sizeof destination));

    EXPECT_TRUE(MaskedWordsMatch(destination, source, mask, nullptr, sizeof destination));
    EXPECT_FALSE(MaskedWordsMatch(destination, source, nullptr, nullptr, sizeof destination));
    const uint16_t low[4] = {0, 0, 0, 0x000F};
    const uint16_t a[4] = {0, 0, 0, 0x0F3};
    const uint16_t b[4] = {7, 7, 7, 0x1F3};
    // The third argument picks the words to compare and the fourth is ANDed into both sides first.
    // 0x0F3 and 0x1F3 both give 3 under 0x000F and match; without the second mask the whole words
    // are compared and differ.
    EXPECT_TRUE(MaskedWordsMatch(a, b, low, low, sizeof a));
    EXPECT_FALSE(MaskedWordsMatch(a, b, low, nullptr, sizeof a));
    const uint16_t zero[4] = {};
    // Without a second record the question becomes whether the first has a word that is not zero.
    EXPECT_TRUE(MaskedWordsMatch(a, nullptr, nullptr, nullptr, sizeof a));
    EXPECT_FALSE(MaskedWordsMatch(zero, nullptr, nullptr, nullptr, sizeof zero));
}

TEST(MaskTest, MergingClearsWhereRecordsDifferOrSetsWhereTheyAgree) {
    StyleInfo a{};
    StyleInfo b{};
    AttributeWord(b, StyleAttribute::bold) = 1;
    b.pointSize = ToFixed(10);
    StyleInfo mask{};
    // This mode can only clear, so the mask has to start with all bits set. The setEqual mode
    // below starts from 0 instead.
    FillStyleInfo(&mask, 0xFF);
    MergeInfoMask(&a, &b, &mask, Raw(MaskKind::style), MaskMergeMode::clearDiffering, false);
    EXPECT_EQ(AttributeWord(mask, StyleAttribute::bold), 0);
    EXPECT_EQ(mask.pointSize, 0);
    EXPECT_EQ(AttributeWord(mask, StyleAttribute::italic), -1);
    EXPECT_EQ(mask.useCount, -1) << "the use count is never compared";

    FillStyleInfo(&mask, 0);
    MergeInfoMask(&a, &b, &mask, Raw(MaskKind::style), MaskMergeMode::setEqual, false);
    EXPECT_EQ(AttributeWord(mask, StyleAttribute::bold), 0);
    EXPECT_EQ(AttributeWord(mask, StyleAttribute::italic), -1);
    EXPECT_EQ(mask.fontIndex, -1);

    ParInfo p{};
    ParInfo q{};
    p.border = 0x0000FF01;
    q.border = 0x0000FF03;
    p.tableColumns = 2;
    p.tabCount = 2;
    ParInfo parMask{};
    MergeInfoMask(&p, &q, &parMask, Raw(MaskKind::par), MaskMergeMode::setEqual, true);
    // 0xFF01 and 0xFF03 differ in bit 0x02 alone, so a border mask has every other bit set, where
    // an ordinary field would be masked as a whole.
    EXPECT_EQ(parMask.border, ~uint32_t{0x02}) << "borders keep the bits they agree on";
    EXPECT_EQ(parMask.tabCount, 0) << "a table paragraph's columns are left out";
    EXPECT_EQ(parMask.leftIndent, -1);
}

}  // namespace
}  // namespace kx::testing
