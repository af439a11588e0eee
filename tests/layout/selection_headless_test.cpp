// Setting and reading the selection, the caret place of a point, stale marking, and the mouse and highlight
// paths that build on them, over the stand-in's fixed metrics: in the default 16-unit font 'A' is 5 wide, 'B' 6,
// 'a' 5, 'b' 6, 'c' 7, 'd' 4 and the blank 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "layout/area_shapes.h"
#include "layout/drag_select.h"
#include "layout/hilite_caret.h"
#include "layout/selection.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Shared by the whole file, so SetUp empties it for each test. Inserting and selecting may also
// report verbs, so a test that checks it clears it again just before the call it measures.
std::vector<CaretVerb> caretVerbs;

void RecordCaret(DocumentRecord*, SelectPoint*, CaretVerb verb) {
    caretVerbs.push_back(verb);
}

// Hit testing by hand: the mouse's horizontal position is the text offset.
void OffsetIsHorizontal(DocumentRecord* document, Point* point, PointHitFlags, SelectPoint* result) {
    *result = SelectPoint{};
    // Since the result was reset first, the offset is all the hit sets. In a text of 11 characters
    // h = 6 gives offset 6, h = -3 gives 0 and h = 40 gives 11.
    result->offset = std::clamp(point->h, 0, document->textLength);
}

// Fixture that swaps the caret and hit-testing procs for the two functions above, so mouse tests
// can name text offsets directly. Record() hands out the document's record and needs a Release()
// for each call, which the helpers here do for themselves.
class SelectionTest : public DocumentFixture {
protected:
    // The base set-up has to run first, because it provides the memory and document used here. The
    // procs are written straight into the record, and the verbs are cleared after the area is set
    // so that nothing from set-up stays in the list.
    void SetUp() override {
        DocumentFixture::SetUp();
        SetAreas(&memory, document, {{0, 0, 500, 400}});
        caretVerbs.clear();
        DocumentRecord* const record = Record();
        record->procs.caretProc = RecordCaret;
        record->procs.pointToOffsetProc = OffsetIsHorizontal;
        Release();
    }

    // Gives the records as stored, so a backwards selection shows its larger offset first, unlike
    // Selection(). The copy is made while the records are in use, because the span must not be
    // read after UnuseMemory.
    std::vector<SelectPoint> Points() {
        DocumentRecord* const record = Record();
        const std::span points = UseRecords<SelectPoint>(record->selectPoints);
        std::vector<SelectPoint> copy(points.begin(), points.end());
        UnuseMemory(record->selectPoints);
        Release();
        return copy;
    }
    uint16_t Ranges() { return kxCountSelectionRanges(document); }
    OffsetPair Selection() {
        // No text offset is -9, so a call that left either end unwritten would fail the comparison
        // instead of passing by chance.
        OffsetPair range{-9, -9};
        kxGetSelection(document, &range.begin, &range.end);
        return range;
    }
    // Sends one mouse step at text offset h. The vertical 5 is arbitrary, as OffsetIsHorizontal
    // reads just the horizontal part.
    HostValue Mouse(int32_t h, MouseVerb verb, SelectionModifiers modifiers = {}) {
        const Point point{5, h};
        return kxDragSelect(document, &point, verb, modifiers, 0, 0);
    }
    void SetAttribute(DocumentAttribute bit) {
        Record()->attributes |= bit;
        Release();
    }
};

// The stored order and the reported order differ: 9..3 is kept as 9 and 3 in the records, while
// kxGetSelection answers 3..9. Callers that read the records directly have to allow for a first
// offset above the second.
TEST_F(SelectionTest, SetSelectionKeepsTheOrderGivenAndWidensToWords) {
    Insert("abc def ghi", 0);
    struct Case {
        int32_t start, end;
        SelectionModifiers modifiers;
        bool keepBlanksAttribute;
        int32_t first, second;  // offsets stored in records 0 and 1
        uint16_t ranges;
        bool widened;
    };
    // In "abc def ghi" the first word is 0..3 and its blank runs from 3 to 4. A word selection
    // from 1..1 therefore ends at 4, or at 3 when words leave their trailing blanks. The text is
    // 11 long, which is where 99 is held.
    const Case cases[] = {
        {5, 5, {}, false, 5, 5, 0, false},
        {9, 3, {}, false, 9, 3, 1, false},
        {1, 1, SelectionModifiers::wordUnit, false, 0, 4, 1, true},  // the blank after the word comes along
        {1, 1, SelectionModifiers::wordUnit, true, 0, 3, 1, true},
        {-4, 99, {}, false, 0, 11, 1, false},  // pinned to the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
        // Assigned, not or-ed, so the trailing-blank attribute of one case does not carry over
        // into the next.
        Record()->attributes =
            c.keepBlanksAttribute ? DocumentAttribute::wordsLeaveTrailingBlanks : DocumentAttribute{};
        Release();
        kxSetSelection(document, c.start, c.end, c.modifiers, DrawMode::none);
        const std::vector<SelectPoint> points = Points();
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].offset, c.first);
        EXPECT_EQ(points[1].offset, c.second);
        EXPECT_EQ(Ranges(), c.ranges);
        EXPECT_EQ(Has(points[0].flags, SelectPointFlags::widened), c.widened);
        EXPECT_EQ(Has(points[1].flags, SelectPointFlags::widened), c.widened);
        // Setting the selection stores offsets but leaves the caret place to be worked out later;
        // kxComputeSelectPoint is what takes this flag off.
        EXPECT_TRUE(Has(points[0].flags, SelectPointFlags::stale));
        EXPECT_EQ(Selection(), (OffsetPair{std::min(c.first, c.second), std::max(c.first, c.second)}));
    }
    // The two 1..1 cases start with equal ends too, but widening makes ranges of them, so the 5
    // from the first case survives the whole loop.
    EXPECT_EQ(Record()->insertionOffset, 5);  // set by the one insertion point above
    Release();
}

// currentPosition as the start stands for the insertion point already there. That end stays at 5,
// in the middle of "def", and is not widened back to 4, while the new end 9 lies in "ghi" (8..11)
// and moves out to 11.
TEST_F(SelectionTest, ExtendKeepsAnEndGivenAsTheInsertionPoint) {
    Insert("abc def ghi", 0);
    kxSetSelection(document, 5, 5, {}, DrawMode::none);
    kxSetSelection(document, currentPosition, 9, SelectionModifiers::extend | SelectionModifiers::wordUnit,
                   DrawMode::none);
    EXPECT_EQ(Selection(), (OffsetPair{5, 11}));
}

TEST_F(SelectionTest, AddedRangesGoAfterTheOthersAndEmptyOnesAreDroppedKeepingTwoRecords) {
    Insert("abcdefghij", 0);
    // Added to an insertion point, the first range takes records 0 and 1.
    kxSetSelection(document, 1, 3, SelectionModifiers::addRange, DrawMode::none);
    // An empty range that was added counts as a range and takes records 2 and 3, although an
    // insertion point standing alone gives a count of 0.
    kxSetSelection(document, 6, 6, SelectionModifiers::addRange, DrawMode::none);
    EXPECT_EQ(Ranges(), 2);
    std::vector<SelectPoint> points = Points();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].offset, 1);
    EXPECT_EQ(points[2].offset, 6);

    DocumentRecord* record = Record();
    // Takes out 6..6 and shrinks the records from four to two, leaving 1..3 as the one range.
    DropEmptySelectionRanges(record);
    Release();
    EXPECT_EQ(Ranges(), 1);
    EXPECT_EQ(Points().size(), 2u);

    // The last range emptied: the insertion point still has two records, the second a copy.
    kxSetSelection(document, 4, 4, SelectionModifiers::addRange, DrawMode::none);
    record = Record();
    // Builds a state by hand: the second end moves from 3 to 1, so the first range becomes 1..1,
    // and the resize cuts off the 4..4 just added. The records are let go before the resize, so no
    // pointer into them is used across it.
    UseRecords<SelectPoint>(record->selectPoints)[1].offset = 1;
    UnuseMemory(record->selectPoints);
    SetMemorySize(record->selectPoints, 2);
    // The range count is kept apart from the record count and must be brought into step by hand:
    // two records for each range.
    record->rangeCount = 1;
    DropEmptySelectionRanges(record);
    Release();
    EXPECT_EQ(Ranges(), 0);
    points = Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].offset, 1);
    EXPECT_EQ(points[1].offset, 1);
}

// Neither range is empty, so what is found here comes from the shared offset 3 of 1..3 and 3..6.
// The index starts at -1 to show that the call wrote the 1.
TEST_F(SelectionTest, TouchingRangesMergeWhenDropped) {
    Insert("abcdefghij", 0);
    kxSetSelection(document, 1, 3, {}, DrawMode::none);
    kxSetSelection(document, 3, 6, SelectionModifiers::addRange, DrawMode::none);
    int32_t index = -1;
    DocumentRecord* const record = Record();
    EXPECT_EQ(kxDropEmptySelectionRange(record, &index), 2);
    Release();
    EXPECT_EQ(index, 1);
}

TEST_F(SelectionTest, InvalidatingMarksEveryRecordOfEveryRange) {
    Insert("abcdefghij", 0);
    kxSetSelection(document, 0, 1, {}, DrawMode::none);
    kxSetSelection(document, 2, 3, SelectionModifiers::addRange, DrawMode::none);
    kxSetSelection(document, 4, 5, SelectionModifiers::addRange, DrawMode::none);
    DocumentRecord* const record = Record();
    // Setting selections leaves records stale already, so the flags are cleared first, and the
    // document's attributes below. Otherwise the checks would pass even if the call did nothing.
    for (SelectPoint& point : UseRecords<SelectPoint>(record->selectPoints)) point.flags = {};
    UnuseMemory(record->selectPoints);
    record->attributes = {};
    kxInvalidateSelectPoints(record, 0);
    // Staleness is kept in two places, one bit for the document and one flag in each record, and
    // the call must set both.
    EXPECT_TRUE(Has(record->attributes, DocumentAttribute::selectPointsStale));
    Release();
    const std::vector<SelectPoint> points = Points();
    ASSERT_EQ(points.size(), 6u);
    for (const SelectPoint& point : points) EXPECT_TRUE(Has(point.flags, SelectPointFlags::stale));
}

// The first line record covers "AB" and the return, so offset 3 begins record 1. Offset 5 is then
// two characters into that record, at 5 + 6 = 11.
TEST_F(SelectionTest, ComputedPointsMeasureTheRunAndHoldTheOffsetWithinTheText) {
    Insert("AB\rAB", 0);
    struct Case {
        int32_t offset;
        int32_t pinned;
        uint16_t pointIndex;
        int32_t caretH;
    };
    // The second line is its own record, so offset 4 stands 'A' (5) into record 1; offsets from a file that lie
    // outside the text are held at its ends.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 0, 5}, {4, 4, 1, 5}, {5, 5, 1, 11}, {-1, 0, 0, 0}, {900, 5, 1, 11}};
    DocumentRecord* const record = Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SelectPoint point{};
        point.offset = c.offset;
        // The widened flag goes in along with stale to show that computing clears stale and keeps
        // the rest.
        point.flags = SelectPointFlags::stale | SelectPointFlags::widened;
        kxComputeSelectPoint(record, &point);
        EXPECT_EQ(point.offset, c.pinned);
        EXPECT_EQ(point.linePointIndex, c.pointIndex);
        EXPECT_EQ(point.caretH, c.caretH);
        EXPECT_EQ(point.caretH2, c.caretH);
        EXPECT_EQ(point.flags, SelectPointFlags::widened);
    }
    // At a line start a point that keeps to the line end stays at the end of the record before.
    SelectPoint atEnd{};
    // Offset 3 is both the end of record 0 and the start of record 1; atLineEnd settles which of
    // the two places the caret takes.
    atEnd.offset = 3;
    atEnd.flags = SelectPointFlags::atLineEnd | SelectPointFlags::stale;
    kxComputeSelectPoint(record, &atEnd);
    EXPECT_EQ(atEnd.linePointIndex, 0);
    EXPECT_TRUE(Has(atEnd.flags, SelectPointFlags::atLineEnd));
    // A lower bound, because 'A' and 'B' make 11 and the test leaves open what the return adds.
    EXPECT_GE(atEnd.caretH, 11);
    Release();
}

TEST_F(SelectionTest, SnappingLeavesHiddenText) {
    Insert("abcdef", 0);
    StyleInfo hidden{};
    StyleInfo mask{};
    AttributeWord(hidden, StyleAttribute::hidden) = 1;
    // The mask names the one attribute to change, so the other attributes of "def" stay as they
    // are.
    AttributeWord(mask, StyleAttribute::hidden) = -1;
    const OffsetPair tail{3, 6};
    kxSetStyleInfo(document, &tail, &hidden, &mask, DrawMode::none);
    SetAttribute(DocumentAttribute::hideHiddenText);
    DocumentRecord* const record = Record();
    // Offset 4 lies inside the hidden run 3..6 and is moved to 6, although 3 is fewer characters
    // away, so nearest is not a plain comparison of offsets. Offset 1 is in visible text: it stays
    // put and the call returns false.
    int32_t offset = 4;
    EXPECT_TRUE(kxSnapSelectionOffset(record, static_cast<int16_t>(SnapDirection::nearest), &offset));
    EXPECT_EQ(offset, 6);
    offset = 1;
    EXPECT_FALSE(kxSnapSelectionOffset(record, static_cast<int16_t>(SnapDirection::nearest), &offset));
    EXPECT_EQ(offset, 1);
    Release();
}

// The old range 1..5 has to collapse to the clicked offset. Both records then hold 6 and the range
// count is 0, and releasing the button also ends the drag state in attributes2.
TEST_F(SelectionTest, AClickWithoutMovingLeavesAnInsertionPointOfTwoRecords) {
    Insert("abc def ghi", 0);
    kxSetSelection(document, 1, 5, {}, DrawMode::none);
    EXPECT_EQ(Mouse(6, MouseVerb::buttonDown), 0);
    EXPECT_EQ(Mouse(6, MouseVerb::buttonUp), 0);
    EXPECT_EQ(Ranges(), 0);
    const std::vector<SelectPoint> points = Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].offset, 6);
    EXPECT_EQ(points[1].offset, 6);
    EXPECT_FALSE(Has(Record()->attributes2, DocumentAttribute2::dragSelecting));
    Release();
}

// Unlike kxSetSelection, which keeps the order given, a finished drag stores its offsets in rising
// order: from 9 back to 2 ends up as 2 and 9.
TEST_F(SelectionTest, DraggingOrdersTheRangeAndKeepsTheAnchorWord) {
    Insert("abc def ghi", 0);
    Mouse(9, MouseVerb::buttonDown);
    Mouse(2, MouseVerb::drag);
    EXPECT_EQ(Ranges(), 1);
    Mouse(2, MouseVerb::buttonUp);
    std::vector<SelectPoint> points = Points();
    EXPECT_EQ(points[0].offset, 2);
    EXPECT_EQ(points[1].offset, 9);

    // By words: starting in "def" and going back into "abc" keeps "def" whole and takes "abc" whole.
    Mouse(5, MouseVerb::buttonDown, SelectionModifiers::wordUnit);
    // "def" is 4..7 and its trailing blank makes 8. That 8 is the end which the drag back to
    // offset 1 must still keep.
    EXPECT_EQ(Selection(), (OffsetPair{4, 8}));
    Mouse(1, MouseVerb::drag, SelectionModifiers::wordUnit);
    Mouse(1, MouseVerb::buttonUp, SelectionModifiers::wordUnit);
    EXPECT_EQ(Selection(), (OffsetPair{0, 8}));
    points = Points();
    EXPECT_LT(points[0].offset, points[1].offset);

    // Shift-extending with the hit nearer the start moves the start and keeps the end.
    Mouse(2, MouseVerb::buttonDown, SelectionModifiers::extend);
    // The hit at 2 is two away from the start 0 and six from the end 8, so the start moves.
    // Without the word unit it lands on 2 exactly.
    Mouse(2, MouseVerb::buttonUp, SelectionModifiers::extend);
    EXPECT_EQ(Selection(), (OffsetPair{2, 8}));
}

TEST_F(SelectionTest, HiliteStatesTellTheCaretOnlyOfVisibleChanges) {
    Insert("abc", 0);
    kxSetSelection(document, 1, 1, {}, DrawMode::none);
    caretVerbs.clear();
    // HiliteState::unchanged leaves that state as it was, which the read-back below confirms: the
    // inactive one is still normal.
    kxSetHiliteStates(document, HiliteState::alternate, HiliteState::unchanged, DrawMode::update);
    EXPECT_EQ(caretVerbs, std::vector<CaretVerb>{CaretVerb::highlightOff});
    HiliteState active{};
    HiliteState inactive{};
    kxGetHiliteStates(document, &active, &inactive);
    EXPECT_EQ(active, HiliteState::alternate);
    EXPECT_EQ(inactive, HiliteState::normal);

    caretVerbs.clear();
    // The active state is already alternate here, so changing the inactive one as well produces no
    // verb.
    kxSetHiliteStates(document, HiliteState::unchanged, HiliteState::alternate, DrawMode::update);
    EXPECT_TRUE(caretVerbs.empty());
    // Changing the selection meanwhile draws nothing.
    kxSetSelection(document, 2, 2, {}, DrawMode::update);
    EXPECT_TRUE(caretVerbs.empty());

    kxSetHiliteStates(document, HiliteState::normal, HiliteState::normal, DrawMode::update);
    EXPECT_EQ(caretVerbs, std::vector<CaretVerb>{CaretVerb::highlightOn});
    caretVerbs.clear();
    // Setting the same states again is not silent: the caret proc gets a refresh in place of an on
    // or off.
    kxSetHiliteStates(document, HiliteState::normal, HiliteState::normal, DrawMode::update);
    EXPECT_EQ(caretVerbs, std::vector<CaretVerb>{CaretVerb::refresh});
}

// The return value tells the two situations apart, 0 with a range selected and 1 with an insertion
// point at the place asked for. The rectangle is filled in both, so a 0 does not mean that the
// output was left alone.
TEST_F(SelectionTest, CaretRectangleIsFilledWithARangeSelectedToo) {
    Insert("AB\rAB", 0);
    kxSetSelection(document, 0, 2, {}, DrawMode::none);
    Rectangle caret{};
    EXPECT_EQ(kxCaretRectangle(document, 4, &caret), 0);
    EXPECT_EQ(caret.right - caret.left, 1);
    EXPECT_GT(caret.top, 0);  // on the second line
    kxSetSelection(document, 4, 4, {}, DrawMode::none);
    Rectangle atCaret{};
    EXPECT_EQ(kxCaretRectangle(document, currentPosition, &atCaret), 1);
    EXPECT_EQ(atCaret, caret);
}

TEST_F(SelectionTest, ClippingFindsTheOverlapOnlyWithTheHighlightNormal) {
    Insert("abcdefghij", 0);
    // Stored backwards on purpose: the clip must treat it as 2..6, so that 0..4 is cut to 2..4
    // while 7..9 misses it.
    kxSetSelection(document, 6, 2, {}, DrawMode::none);
    DocumentRecord* const record = Record();
    OffsetPair range{0, 4};
    EXPECT_TRUE(kxClipRangeToSelection(record, &range, nullptr, nullptr));
    EXPECT_EQ(range, (OffsetPair{2, 4}));
    range = {7, 9};
    EXPECT_FALSE(kxClipRangeToSelection(record, &range, nullptr, nullptr));
    record->attributes |= DocumentAttribute::inactiveHiliteAlternate;
    // This range covers the selection completely, so the false answer can come from nothing but
    // the alternate highlight set above.
    range = {0, 10};
    EXPECT_FALSE(kxClipRangeToSelection(record, &range, nullptr, nullptr));
    Release();
}

}  // namespace
}  // namespace kx::testing
