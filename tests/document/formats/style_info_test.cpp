/*
 * Reads, sets and searches character formatting, and checks both the values handed back and the
 * runs and records left in the document. A typical test adds style records, lays runs over the
 * text that name those records by index, then makes a call on an offset pair or, with a null pair,
 * on the caret. A mask travels with most calls: all ones in a field means that it counts or
 * agrees, zero that it doesn't. Later tests follow fonts through the fontIndex of a style, and
 * procedures through the records that a pattern matches.
 */
#include "document/formats/style_info.h"

#include <cstring>
#include <vector>

#include "format_test_support.h"

namespace kx::testing {
namespace {

class StyleInfoTest : public FormatTest {
protected:
    // Returned by value as a signed word, so a mask word of all ones compares equal to -1.
    static int16_t Bold(const StyleInfo& s) { return AttributeWord(s, StyleAttribute::bold); }
    static int16_t Italic(const StyleInfo& s) { return AttributeWord(s, StyleAttribute::italic); }

    // Runs: [0,10) plain, [10,20) bold, [20,30) bold italic; text of 30.
    void ThreeRuns() {
        bold = AddStyle([](StyleInfo& s) { AttributeWord(s, StyleAttribute::bold) = 1; });
        boldItalic = AddStyle([](StyleInfo& s) {
            AttributeWord(s, StyleAttribute::bold) = 1;
            AttributeWord(s, StyleAttribute::italic) = 1;
        });
        // The entry at 32 closes the list, two past the text length of 30, and repeats the last
        // style. The other run lists here are closed the same way.
        SetStyleRuns(30, {{0, 0, 0}, {10, bold, 0}, {20, boldItalic, 0}, {32, boldItalic, 0}});
    }

    // Both are 0 until ThreeRuns has run, and 0 is also the index of the plain record.
    uint16_t bold = 0;
    uint16_t boldItalic = 0;
};

TEST_F(StyleInfoTest, MergeModeKeepsTheFirstRunAndMasksWhatAllRunsAgreeOn) {
    ThreeRuns();
    StyleInfo style{};
    StyleInfo mask{};
    const OffsetPair range{12, 28};
    // The result is the start of the range, 12, and not 10, where its first run begins.
    EXPECT_EQ(kxGetStyleInfo(ref, &range, 0, &style, &mask), 12);
    EXPECT_EQ(Bold(style), 1);
    EXPECT_EQ(Italic(style), 0);
    EXPECT_EQ(Bold(mask), -1);
    // The range meets the bold run and the bold italic run. They differ in italic, so its mask
    // word drops to 0 while the style keeps the first run's value.
    EXPECT_EQ(Italic(mask), 0);
    EXPECT_EQ(mask.pointSize, -1) << "fields no run differs in stay all ones";
}

TEST_F(StyleInfoTest, CompareModeMasksOnlyWhatEveryRunSharesWithTheCallersRecord) {
    ThreeRuns();
    StyleInfo callers = globals.defaultStyle;
    AttributeWord(callers, StyleAttribute::bold) = 1;
    // The pair 5 to 15 touches the plain run, so bold fails there. 15 to 5 is the same pair
    // reversed and must give the same answer. 25 to 29 passes although the run is also italic,
    // since each field is judged by itself.
    const struct {
        OffsetPair range;
        int16_t boldMask;
    } cases[] = {
        {{12, 28}, -1},  // bold throughout
        {{5, 15}, 0},    // the first run is plain: it must count too
        {{15, 5}, 0},
        {{25, 29}, -1},
    };
    for (const auto& c : cases) {
        // In compare mode the style is input. A new copy for each case lets the last check notice
        // a write to it.
        StyleInfo style = callers;
        StyleInfo mask{};
        kxGetStyleInfo(ref, &c.range, 1, &style, &mask);
        EXPECT_EQ(Bold(mask), c.boldMask) << c.range.begin << ".." << c.range.end;
        EXPECT_EQ(Bold(style), 1) << "the caller's record is left alone";
    }
}

TEST_F(StyleInfoTest, ACaretReadsTheInsertionStyle) {
    ThreeRuns();
    doc->insertionOffset = 5;
    doc->insertionStyle = boldItalic;
    StyleInfo style{};
    StyleInfo mask{};
    // Offset 5 lies in the plain run, so reading italic there shows that the insertion style wins
    // over the run.
    EXPECT_EQ(kxGetStyleInfo(ref, nullptr, 0, &style, &mask), 5);
    EXPECT_EQ(Italic(style), 1);
    EXPECT_EQ(Italic(mask), -1);
    // With no insertion style the caret reads the style it would type with: the one before it.
    doc->insertionOffset = 15;
    doc->insertionStyle = noFormatIndex;
    kxGetStyleInfo(ref, nullptr, 0, &style, &mask);
    EXPECT_EQ(Bold(style), 1);
    EXPECT_EQ(Italic(style), 0);
    // An insertion style past the table (as a damaged file may give) reads the default record.
    doc->insertionStyle = 700;
    kxGetStyleInfo(ref, nullptr, 0, &style, &mask);
    // The caret is still at 15 in the bold run, so 0 also rules out falling back to the run's
    // style.
    EXPECT_EQ(Bold(style), 0);
    EXPECT_EQ(Italic(style), 0);
}

TEST_F(StyleInfoTest, SettingOneAttributeKeepsEverythingElseAndUnchangedRuns) {
    const uint16_t underlined = AddStyle([](StyleInfo& s) { AttributeWord(s, StyleAttribute::underline) = 1; });
    const uint16_t big = AddStyle([](StyleInfo& s) { s.pointSize = ToFixed(30); });
    SetStyleRuns(30, {{0, 0, 0}, {10, underlined, 0}, {20, big, 0}, {32, big, 0}});
    StyleInfo style{};
    AttributeWord(style, StyleAttribute::underline) = 1;
    style.fontIndex = 5;
    StyleInfo mask{};
    AttributeWord(mask, StyleAttribute::underline) = -1;
    mask.fontIndex = -1;
    // The range covers the underlined run, where nothing would change, and the big run, which
    // needs a record with underline added.
    const OffsetPair range{10, 30};
    kxSetStyleInfo(ref, &range, &style, &mask, DrawMode::none);
    EXPECT_EQ(mask.fontIndex, -1) << "the caller's mask is left unchanged";
    const std::vector<FormatRun> runs = Runs(doc->styleRuns);
    // Three runs and the closing entry, as before the call: nothing was split or joined.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].index, underlined) << "already underlined: keeps its record";
    const StyleInfo changed = StyleAt(runs[2].index);
    EXPECT_EQ(AttributeWord(changed, StyleAttribute::underline), 1);
    // The size in the caller's record is 0, but its mask word is 0 too, so the run's 30 survives.
    EXPECT_EQ(changed.pointSize, ToFixed(30));
    EXPECT_EQ(changed.fontIndex, 0) << "fonts change only through the font operations";
}

TEST_F(StyleInfoTest, OnACaretOnlyTheInsertionStyleChangesUnlessTheTextIsEmpty) {
    StyleInfo style{};
    AttributeWord(style, StyleAttribute::italic) = 1;
    StyleInfo mask{};
    AttributeWord(mask, StyleAttribute::italic) = -1;

    // The new document's text is empty: its single run follows.
    doc->insertionOffset = 0;
    kxSetStyleInfo(ref, nullptr, &style, &mask, DrawMode::none);
    ASSERT_NE(doc->insertionStyle, 0);
    EXPECT_EQ(Italic(StyleAt(doc->insertionStyle)), 1);
    // With no text to protect, the run takes the new record as well, so both name the same index.
    EXPECT_EQ(Runs(doc->styleRuns).front().index, doc->insertionStyle);

    SetStyleRuns(10, {{0, 0, 0}, {12, 0, 0}});
    doc->insertionOffset = 4;
    // Back to the plain record; otherwise the italic left by the first call would satisfy the next
    // check whatever this call did.
    doc->insertionStyle = 0;
    kxSetStyleInfo(ref, nullptr, &style, &mask, DrawMode::none);
    EXPECT_EQ(Italic(StyleAt(doc->insertionStyle)), 1);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {12, 0, 0}}));

    // An empty pair away from the insertion point does nothing.
    const uint16_t before = doc->insertionStyle;
    const OffsetPair elsewhere{7, 7};
    // Asks for the opposite of what the insertion style holds, so a call that did act would change
    // the index.
    AttributeWord(style, StyleAttribute::italic) = 0;
    kxSetStyleInfo(ref, &elsewhere, &style, &mask, DrawMode::none);
    EXPECT_EQ(doc->insertionStyle, before);
}

TEST_F(StyleInfoTest, SettingAFontStartsFromFontZeroAndTakesTheAlternateName) {
    SetStyleRuns(20, {{0, 0, 0}, {22, 0, 0}});
    FontInfo zero{};
    // A name is a length byte followed by its characters, hence 6 bytes for five letters. The
    // literal is split because the hex escape would otherwise take the A as one more digit.
    std::memcpy(zero.name,
                "\x05"
                "Arial",
                6);
    // Record 0 gets a name so that the empty name found at the end can't simply have been copied
    // from an empty record.
    WithRecords<FontInfo>(doc->fonts, [&](std::span<FontInfo> fonts) { fonts[0] = zero; });
    FontInfo font{};
    std::memcpy(font.name,
                "\x07"
                "Courier",
                8);
    std::memcpy(font.alternateName,
                "\x04"
                "Mono",
                5);
    font.charSet = 2;
    FontInfo mask{};
    // Just charSet is selected. The alternate name is taken because the caller's font gives one,
    // and the call records that in the mask.
    mask.charSet = -1;
    const OffsetPair range{0, 20};
    kxSetFontInfo(ref, &range, &font, &mask, DrawMode::none);
    // "Mono" ends at byte 4, so byte 10 shows that the whole field was filled and not just the
    // part in use.
    EXPECT_EQ(mask.alternateName[10], 0xFF) << "the caller's mask now says the alternate name was taken";
    EXPECT_EQ(mask.name[1], 0);
    const std::vector<FormatRun> runs = Runs(doc->styleRuns);
    ASSERT_EQ(runs.size(), 2u);
    const StyleInfo style = StyleAt(runs[0].index);
    FontInfo made{};
    kxGetFontRecord(ref, style.fontIndex, &made);
    EXPECT_EQ(made.name[0], 0) << "an unmasked name is left empty";
    EXPECT_EQ(std::memcmp(made.alternateName, font.alternateName, fontNameSize), 0);
    EXPECT_EQ(made.charSet, 2);
}

TEST_F(StyleInfoTest, FontsAreReadThroughTheRunsStyles) {
    FontInfo courier{};
    std::memcpy(courier.name,
                "\x07"
                "Courier",
                8);
    const int16_t index = kxFindOrAddFont(doc, &courier);
    const uint16_t inCourier = AddStyle([&](StyleInfo& s) { s.fontIndex = index; });
    SetStyleRuns(20, {{0, 0, 0}, {10, inCourier, 0}, {22, inCourier, 0}});
    FontInfo font{};
    FontInfo mask{};
    const OffsetPair both{5, 15};
    kxGetFontInfo(ref, &both, 0, &font, &mask);
    EXPECT_EQ(mask.name[3], 0) << "the names differ";
    const OffsetPair second{12, 18};
    // The font and mask still hold the last answer, so the mask must go from 0 back to all ones
    // here.
    kxGetFontInfo(ref, &second, 0, &font, &mask);
    EXPECT_EQ(std::memcmp(font.name, courier.name, fontNameSize), 0);
    EXPECT_EQ(mask.name[3], 0xFF);

    // A caret in compare mode compares the insertion style's font.
    doc->insertionStyle = inCourier;
    // In compare mode the font is input, and the answer comes back in the mask alone.
    FontInfo callers = courier;
    FontInfo compared{};
    kxGetFontInfo(ref, nullptr, 1, &callers, &compared);
    EXPECT_EQ(compared.name[0], 0xFF);
    std::memcpy(callers.name,
                "\x05"
                "Arial",
                6);
    kxGetFontInfo(ref, nullptr, 1, &callers, &compared);
    EXPECT_EQ(compared.name[0], 0);
}

TEST_F(StyleInfoTest, FindStyleMatchCoversTheConsecutiveMatchingRuns) {
    ThreeRuns();
    StyleInfo wanted{};
    AttributeWord(wanted, StyleAttribute::bold) = 1;
    StyleInfo select{};
    AttributeWord(select, StyleAttribute::bold) = -1;
    int32_t offset = 15;
    int32_t end = -1;
    // The search starts inside the bold run and moves back to its start, 10. The end reaches 30
    // because the bold italic run matches too when bold is the sole field selected.
    EXPECT_TRUE(kxFindStyleMatch(ref, &offset, &end, &wanted, &select, nullptr));
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(end, 30);
    // The plain run at 0 doesn't match, so this time the offset moves forward to 10.
    offset = 0;
    EXPECT_TRUE(kxFindStyleMatch(ref, &offset, &end, &wanted, &select, nullptr));
    EXPECT_EQ(offset, 10);
    // No style holds 7. Words are compared by value, so a style with bold 1 isn't a match.
    AttributeWord(wanted, StyleAttribute::bold) = 7;
    offset = 0;
    EXPECT_FALSE(kxFindStyleMatch(ref, &offset, &end, &wanted, &select, nullptr));
}

TEST_F(StyleInfoTest, StyleFlagsAreKeptAndAddedOverARange) {
    SetStyleRuns(20, {{0, 0, 0}, {22, 0, 0}});
    const OffsetPair range{5, 10};
    // The third argument masks the flags to keep, here all of them, and the fourth gives those to
    // add.
    kxSetStyleFlags(ref, &range, ~StyleFlags::none, StyleFlags::noBreak, DrawMode::none);
    const std::vector<FormatRun> runs = Runs(doc->styleRuns);
    // The one run is cut at 5 and 10 into three, and the closing entry makes four.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(Has(StyleAt(runs[1].index).flags, StyleFlags::noBreak));
    OffsetPair bounds{};
    EXPECT_TRUE(Has(kxGetStyleRunBounds(ref, 7, &bounds), StyleFlags::noBreak));
    EXPECT_EQ(bounds, (OffsetPair{5, 10}));
    // Offset 99 is past the text and gets the last run, whose end is 20 and not the 22 of the
    // closing entry.
    kxGetStyleRunBounds(ref, 99, &bounds);
    EXPECT_EQ(bounds, (OffsetPair{10, 20})) << "the end is lowered to the text length";
}

// Kept outside the fixture because the procedure is a plain function and has no access to the test
// object.
int insertionStyleOffers = 0;
Bool16 CountInsertionStyleOffer(DocumentRecord*, StyleInfo*, int32_t) {
    ++insertionStyleOffers;
    return 0;
}

TEST_F(StyleInfoTest, AZeroedRecordUnderAFullMaskStillReachesTheDefaultProcedures) {
    // Must be in place before the call, since the procedures missing from the caller's record are
    // filled in from this default.
    globals.defaultStyle.procs.insertionStyleProc = &CountInsertionStyleOffer;
    insertionStyleOffers = 0;
    StyleInfo zeroed{};
    AttributeWord(zeroed, StyleAttribute::bold) = 1;
    // The full mask applies the size as well, so a size left at 0 would be asked for too.
    zeroed.pointSize = ToFixed(12);
    StyleInfo mask{};
    FillStyleInfo(&mask, 0xFF);
    doc->insertionOffset = 0;
    kxSetStyleInfo(ref, nullptr, &zeroed, &mask, DrawMode::none);
    EXPECT_EQ(insertionStyleOffers, 1) << "offered to the default procedure, not skipped as empty";
    const StyleInfo stored = StyleAt(doc->insertionStyle);
    EXPECT_EQ(Bold(stored), 1);
    EXPECT_EQ(stored.procs.insertionStyleProc, &CountInsertionStyleOffer);
    EXPECT_NE(stored.procs.measureProc, nullptr);
}

void TestStyleChangeNotify(DocumentRecord*, const StyleInfo*, const StyleInfo*, const StyleInfo*) {}

TEST_F(StyleInfoTest, ProceduresGoToEveryMatchingStyleInPlace) {
    ThreeRuns();
    // Starts from the procedures of the plain record, so that just the one under test differs.
    StyleProcs procs = StyleAt(0).procs;
    procs.changeNotifyProc = &TestStyleChangeNotify;
    StyleInfo wanted{};
    AttributeWord(wanted, StyleAttribute::bold) = 1;
    StyleInfo select{};
    AttributeWord(select, StyleAttribute::bold) = -1;
    kxSetStyleProcs(ref, &procs, &wanted, &select, nullptr, 5, 6, 1, DrawMode::none);
    for (const uint16_t index : {bold, boldItalic}) {
        EXPECT_EQ(StyleAt(index).procs.changeNotifyProc, &TestStyleChangeNotify) << index;
        // The values 5 and 6 land in spareLong3 and spareLong2, in that order, which is easy to
        // swap.
        EXPECT_EQ(StyleAt(index).spareLong3, 5) << "the first value";
        EXPECT_EQ(StyleAt(index).spareLong2, 6);
    }
    EXPECT_NE(StyleAt(0).procs.changeNotifyProc, &TestStyleChangeNotify);
    EXPECT_EQ(StyleAt(0).spareLong3, 0);
    EXPECT_EQ(GetMemorySize(doc->styles), 3) << "no record added";

    // Nothing matches: nothing changes.
    AttributeWord(wanted, StyleAttribute::bold) = 7;
    // Passes zeros, so a stray write would turn the stored 5 into 0.
    kxSetStyleProcs(ref, &procs, &wanted, &select, nullptr, 0, 0, 1, DrawMode::none);
    EXPECT_EQ(StyleAt(bold).spareLong3, 5);
}

}  // namespace
}  // namespace kx::testing
