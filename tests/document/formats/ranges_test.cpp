/*
 * Checks how a selection or a given pair of offsets becomes a list of ranges, and how a format
 * change or a read walks the runs under such a range. The first tests build lists or selection
 * points, and compare the sorted, clipped and pinned pairs that come out. The later ones lay style
 * runs over a text and look at how runs split and merge, which records stay in the table and which
 * runs a callback sees. Lists returned by the functions belong to the test, which disposes of
 * them.
 */
#include "document/formats/ranges.h"

#include <vector>

#include "document/formats/style_info.h"
#include "format_test_support.h"

namespace kx::testing {
namespace {

class RangesTest : public FormatTest {
protected:
    std::vector<OffsetPair> Pairs(MemoryRef list) {
        const std::span pairs = UseRecords<OffsetPair>(list);
        // The span is valid while the list is in use, so the pairs are copied out before it is
        // released.
        std::vector<OffsetPair> copy(pairs.begin(), pairs.end());
        UnuseMemory(list);
        return copy;
    }
    // Builds a list that the caller must dispose of. Each append leaves the list in use, so each
    // is followed by its own release.
    MemoryRef ListOf(std::initializer_list<OffsetPair> pairs) {
        MemoryRef list = kxAllocateNewRef(&memory, sizeof(OffsetPair), 0, 0, 0);
        for (const OffsetPair& pair : pairs) {
            *static_cast<OffsetPair*>(AppendMemory(list, 1, false)) = pair;
            UnuseMemory(list);
        }
        return list;
    }
    // Replaces the document's selection. Two consecutive points make one range, in either order,
    // so the number of points must be even.
    void SelectRanges(std::initializer_list<SelectPoint> points) {
        SetMemorySize(doc->selectPoints, static_cast<int32_t>(points.size()));
        std::ranges::copy(points, UseRecords<SelectPoint>(doc->selectPoints).begin());
        UnuseMemory(doc->selectPoints);
        doc->rangeCount = static_cast<uint16_t>(points.size() / 2);
    }
    // Sets the bold word over `range`.
    void SetBold(OffsetPair range, int16_t value) {
        StyleInfo style{};
        AttributeWord(style, StyleAttribute::bold) = value;
        StyleInfo mask{};
        AttributeWord(mask, StyleAttribute::bold) = -1;
        kxSetStyleInfo(ref, &range, &style, &mask, DrawMode::none);
    }
};

TEST_F(RangesTest, SortingPutsPairsInOrderAndCutsEveryOverlap) {
    // Later ranges lose what earlier ones cover, but stay in the list even when nothing is left.
    // In the last case the end reached so far is 40, so {10,20} shrinks to {20,20} and {25,30} to
    // {30,30}; a check against the neighbour {20,20} alone would leave {25,30} whole.
    const struct {
        std::initializer_list<OffsetPair> given;
        std::vector<OffsetPair> expected;
    } cases[] = {
        {{{30, 10}}, {{10, 30}}},
        {{{5, 20}, {15, 40}}, {{5, 20}, {20, 40}}},
        {{{15, 40}, {20, 5}}, {{5, 20}, {20, 40}}},
        // A long first range covers both later ones: they are clipped against it, not only their neighbour.
        {{{5, 40}, {10, 20}, {25, 30}}, {{5, 40}, {20, 20}, {30, 30}}},
    };
    for (const auto& c : cases) {
        const MemoryRef list = ListOf(c.given);
        SortAndClipRanges(list);
        EXPECT_EQ(Pairs(list), c.expected);
        DisposeMemory(list);
    }
}

TEST_F(RangesTest, AGivenPairIsPinnedToTheText) {
    // Paragraphs [0, 3), [3, 10) and [10, 20): the pinned pairs widen to them; a pair pinned to an empty one
    // at 0 covers the paragraph there, as a caret would.
    const FormatRun paragraphStarts[] = {{3, 0, 0}, {10, 0, 0}};
    FillText(ref, doc, 20, paragraphStarts);
    const struct {
        OffsetPair given;
        OffsetPair expected;
    } cases[] = {{{30, 10}, {10, 20}}, {{-5, 3}, {0, 3}}, {{-9, -2}, {0, 3}}, {{25, 40}, {10, 20}}};
    for (const auto& c : cases) {
        // {30,10} is put in order and cut to the text, giving {10,20}. {25,40} collapses to the
        // end of the text and so covers the last paragraph. {-5,3} ends where the second paragraph
        // starts and does not take it in.
        const MemoryRef list = kxGetSelectionRanges(doc, &c.given, true, false);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Pairs(list), std::vector<OffsetPair>{c.expected});
        DisposeMemory(list);
    }
}

TEST_F(RangesTest, ACaretGivesNoRangesUnlessParagraphsAreAskedFor) {
    SetStyleRuns(20, {{0, 0, 0}, {22, 0, 0}});
    doc->insertionOffset = 7;
    // Null in place of a pair means the document's own selection, here a caret at 7. When
    // paragraphs are not asked for, a caret gives null and not an empty list, so callers must test
    // for it.
    EXPECT_EQ(kxGetSelectionRanges(doc, nullptr, false, true), nullptr);
    const OffsetPair empty{4, 4};
    EXPECT_EQ(kxGetSelectionRanges(doc, &empty, false, true), nullptr);
    const MemoryRef list = kxGetSelectionRanges(doc, nullptr, true, false);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(GetMemorySize(list), 1);
    EXPECT_LE(Pairs(list)[0].begin, 7);
    EXPECT_GE(Pairs(list)[0].end, 7);
    DisposeMemory(list);
}

TEST_F(RangesTest, SelectedRangesComeFromTheirPointsWhateverTheirFlags) {
    SetStyleRuns(50, {{0, 0, 0}, {52, 0, 0}});
    SelectPoint a{};
    a.offset = 40;
    a.flags = SelectPointFlags::markedRange;
    SelectPoint b{};
    b.offset = 15;
    b.flags = SelectPointFlags::markedRange;
    SelectPoint c{};
    c.offset = 5;
    SelectPoint d{};
    d.offset = 20;
    // The points pair up as 40 with 15 and 5 with 20. Put in order and sorted they are {5,20} and
    // {15,40}, and clipping moves the second start to 20.
    SelectRanges({a, b, c, d});
    const MemoryRef list = kxGetSelectionRanges(doc, nullptr, false, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Pairs(list), (std::vector<OffsetPair>{{5, 20}, {20, 40}}));
    DisposeMemory(list);
}

TEST_F(RangesTest, AChangeInsideARunSplitsItAndChangingBackMergesIt) {
    SetStyleRuns(50, {{0, 0, 0}, {52, 0, 0}});
    SetBold({10, 20}, 1);
    const std::vector<FormatRun> split = Runs(doc->styleRuns);
    ASSERT_EQ(split.size(), 4u);
    const uint16_t bold = split[1].index;
    EXPECT_NE(bold, 0);
    EXPECT_EQ(split, (std::vector<FormatRun>{{0, 0, 0}, {10, bold, 0}, {20, 0, 0}, {52, 0, 0}}));
    // The single run on [10,20) accounts for the new record's one use.
    EXPECT_EQ(StyleAt(bold).useCount, 1);
    EXPECT_EQ(doc->changeCount, 1);
    EXPECT_TRUE(Has(doc->attributes, DocumentAttribute::formatsChanged));

    // Switching bold off yields a style equal to record 0, so the middle run gets its neighbours'
    // index and both cuts disappear.
    SetBold({10, 20}, 0);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {52, 0, 0}}));
    EXPECT_EQ(GetMemorySize(doc->styles), 1) << "the bold record lost its last use and was dropped";
}

TEST_F(RangesTest, AChangeEndingAtARunStartAddsNoRunThere) {
    const uint16_t big = AddStyle([](StyleInfo& s) { s.pointSize = ToFixed(30); });
    SetStyleRuns(50, {{0, 0, 0}, {20, big, 0}, {52, big, 0}});
    // One new run at 10 is enough, since 20 already starts a run. A cut made there regardless
    // would leave two runs at the same offset.
    SetBold({10, 20}, 1);
    const std::vector<FormatRun> runs = Runs(doc->styleRuns);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].offset, 10);
    EXPECT_EQ(runs[2], (FormatRun{20, big, 0}));
}

TEST_F(RangesTest, AnEmptyRangeInsideTheTextChangesNothing) {
    SetStyleRuns(50, {{0, 0, 0}, {52, 0, 0}});
    const OffsetPair empty{12, 12};
    FormatChange change{};
    change.doc = doc;
    change.style = FlagOnlyStyleChange();
    change.addFlags = StyleFlags::noBreak;
    // The callback has no captures, so it reaches the document through the change. Had it been
    // applied to the empty range, the runs would show a bold index.
    const auto toBold = [](FormatChange* c, const FormatRun*) {
        StyleInfo style = StyleInfo{};
        GetMemoryRecord(c->doc->styles, 0, &style);
        AttributeWord(style, StyleAttribute::bold) = 1;
        return kxFindOrAddStyle(c->doc, nullptr, NotifyReason::formatChange, &style);
    };
    ApplyToRunRange(doc->styleRuns, &change, toBold, empty.begin, empty.end);
    kxFinishFormatChange(doc, &change, nullptr, false, DrawMode::none);
    EXPECT_EQ(Runs(doc->styleRuns), (std::vector<FormatRun>{{0, 0, 0}, {52, 0, 0}}));
}

TEST_F(RangesTest, ReadingVisitsEveryRunOfTheRangeAndAtLeastOne) {
    const uint16_t big = AddStyle([](StyleInfo& s) { s.pointSize = ToFixed(30); });
    SetStyleRuns(50, {{0, 0, 0}, {10, big, 0}, {20, 0, 0}, {52, 0, 0}});
    // Static, so that the lambda below can fill it without a capture. Each visit is stored as
    // offset × 100 + number: 1001 is the run at 10, visited as number 1.
    static std::vector<int32_t> seen;
    const auto record = [](FormatChange*, const FormatRun* run, uint16_t number) {
        seen.push_back(run->offset * 100 + number);
    };
    const struct {
        OffsetPair range;
        std::vector<int32_t> expected;
    } cases[] = {
        {{5, 15}, {0, 1001}},
        {{10, 20}, {1000}},
        {{15, 15}, {1000}},
        {{0, 50}, {0, 1001, 2002}},
    };
    // Numbers count visits, not places in the table: for {10,20} the run at 10 is number 0, and
    // the run at 20 is not visited. An empty range still visits the run it lies in.
    for (const auto& c : cases) {
        seen.clear();
        FormatChange change{};
        change.lastRunOffset = c.range.begin;
        ForEachRunInRange(doc->styleRuns, &change, record, c.range.begin, c.range.end);
        EXPECT_EQ(seen, c.expected) << c.range.begin << ".." << c.range.end;
        // The change ends up with the start of the last stretch visited: 10 for {5,15}, but 15 for
        // {15,15}, as its run begins before the range.
        EXPECT_EQ(change.lastRunOffset, std::max(c.range.begin, seen.back() / 100));
    }
}

}  // namespace
}  // namespace kx::testing
