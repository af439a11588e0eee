/*
 * Checks how paragraph formats are read and changed over a range of text. Each test adds paragraph
 * records with AddPar, lays runs that refer to them by index over the text, calls one kx function
 * and looks at the records or runs that result. Reads fill a value record and a mask that tells
 * where the paragraphs agree; writes take the same pair, the mask choosing the fields to change. A
 * write may replace a run's record and renumber the table, so the tests fetch the runs again
 * before they look up a record. The later tests cover indents, paragraph areas, nested text,
 * procedures stored in records and border widths.
 */
#include "document/formats/par_info.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/geometry.h"

#include "format_test_support.h"

namespace kx::testing {
namespace {

class ParInfoTest : public FormatTest {};

TEST_F(ParInfoTest, MergeModeMasksTheIndentsEveryParagraphShares) {
    const uint16_t ten = AddPar([](ParInfo& p) { p.leftIndent = 10; });
    const uint16_t twenty = AddPar([](ParInfo& p) { p.leftIndent = 20; });
    // The text has 30 characters, and the last entry, at 32, is the terminator: it sits two past
    // the end and repeats the index of the last real run. The paragraphs are therefore [0,10) and
    // [10,30).
    SetParRuns(30, {{0, ten, 0}, {10, twenty, 0}, {32, twenty, 0}});
    ParInfo par{};
    ParInfo mask{};
    const OffsetPair range{0, 30};
    kxGetParInfo(ref, &range, 0, &par, &mask);
    // The values come from the first paragraph of the range, 10 here, even where the others
    // differ. Only the mask shows that 20 disagreed: 0 for differing, -1 for shared.
    EXPECT_EQ(par.leftIndent, 10);
    EXPECT_EQ(mask.leftIndent, 0);
    EXPECT_EQ(mask.rightIndent, -1);

    // Compare mode: the first paragraph counts as much as the others.
    ParInfo callers = ParAt(twenty);
    // The caller's record holds 20 and the first paragraph 10, so the left indent must come out as
    // differing. Taking the first paragraph as the starting value, as merge mode does, would hide
    // that.
    kxGetParInfo(ref, &range, 1, &callers, &mask);
    EXPECT_EQ(mask.leftIndent, 0);
    EXPECT_EQ(mask.rightIndent, -1);
    // [12,30) touches the second paragraph alone, whose 20 equals the caller's value, so the mask
    // turns to -1.
    const OffsetPair second{12, 30};
    kxGetParInfo(ref, &second, 1, &callers, &mask);
    EXPECT_EQ(mask.leftIndent, -1);
}

TEST_F(ParInfoTest, BorderBitsChangeOnlyWhereTheMaskHasThem) {
    const uint16_t framed = AddPar([](ParInfo& p) { p.border = 0x04030202; });
    SetParRuns(30, {{0, 0, 0}, {10, framed, 0}, {32, framed, 0}});
    ParInfo par{};
    par.border = 0x01;
    ParInfo mask{};
    // The mask works bit by bit on borders. With the low byte masked, 0x04030202 takes 0x01 there
    // and keeps its three upper bytes, giving 0x04030201.
    mask.border = 0x000000FF;
    const OffsetPair range{0, 30};
    kxSetParInfo(ref, &range, &par, &mask, DrawMode::none);
    const std::vector<FormatRun> runs = Runs(doc->parRuns);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(ParAt(runs[0].index).border, 0x01u);
    EXPECT_EQ(ParAt(runs[1].index).border, 0x04030201u);
    EXPECT_EQ(ParAt(runs[1].index).tabSpacing, 24) << "unmasked fields stay";
}

TEST_F(ParInfoTest, NegativeIndentsAreStoredClamped) {
    SetParRuns(10, {{0, 0, 0}, {12, 0, 0}});
    ParInfo par{};
    par.leftIndent = -10;
    par.firstIndent = -5;
    par.rightIndent = -3;
    ParInfo mask{};
    mask.leftIndent = mask.firstIndent = mask.rightIndent = -1;
    const OffsetPair range{0, 10};
    kxSetParInfo(ref, &range, &par, &mask, DrawMode::none);
    // The first indent is limited by the left indent: it may go no lower than minus the left one.
    // Left -10 is stored as 0, which leaves no room for a hanging line, so -5 becomes 0 as well.
    const ParInfo stored = ParAt(Runs(doc->parRuns)[0].index);
    EXPECT_EQ(stored.leftIndent, 0);
    EXPECT_EQ(stored.rightIndent, 0);
    EXPECT_EQ(stored.firstIndent, 0);
}

TEST_F(ParInfoTest, TablesOnlyLeavesPlainParagraphsAndWideningKeepsColumns) {
    const uint16_t row = AddPar([](ParInfo& p) {
        p.tableColumns = 2;
        p.tabCount = 2;
        p.tabs[0] = {1, 100, 0, 0};
        p.tabs[1] = {1, 200, 0, 0};
        p.tableId = 9;
    });
    SetParRuns(30, {{0, 0, 0}, {10, row, 0}, {32, row, 0}});
    ParInfo par{};
    par.spaceBefore = 6;
    // Together with the mask below, the zero tab count and the zero column count ask for the row
    // to be turned into a plain paragraph. The two calls differ in whether that request is
    // honoured.
    par.tabCount = 0;
    ParInfo mask{};
    mask.spaceBefore = -1;
    mask.tabCount = 0xFFFF;
    mask.tableColumns = -1;
    const OffsetPair range{0, 30};
    // With 1 as the fifth argument the plain paragraph is passed over, and the row takes every
    // masked field, its column count included.
    kxSetParInfoTableAware(ref, &range, &par, &mask, 1, DrawMode::none);
    std::vector<FormatRun> runs = Runs(doc->parRuns);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].index, 0) << "a plain paragraph keeps its record";
    EXPECT_EQ(ParAt(runs[1].index).spaceBefore, 6);
    EXPECT_EQ(ParAt(runs[1].index).tableColumns, 0) << "tables only: the mask applies whole";

    // The first change left the row's record without uses, and tidying dropped it.
    const uint16_t rowAgain = AddPar([](ParInfo& p) {
        p.tableColumns = 2;
        p.tabCount = 2;
        p.tabs[0] = {1, 100, 0, 0};
        p.tabs[1] = {1, 200, 0, 0};
        p.tableId = 9;
    });
    SetParRuns(30, {{0, 0, 0}, {10, rowAgain, 0}, {32, rowAgain, 0}});
    // With 0 the change reaches both paragraphs, but the row keeps its two columns and their tab
    // stops, and takes the spacing alone. Otherwise, widening a change from tables to all
    // paragraphs would destroy the rows it crosses.
    kxSetParInfoTableAware(ref, &range, &par, &mask, 0, DrawMode::none);
    runs = Runs(doc->parRuns);
    ASSERT_EQ(runs.size(), 3u);
    const ParInfo kept = ParAt(runs[1].index);
    EXPECT_EQ(kept.spaceBefore, 6);
    EXPECT_EQ(kept.tableColumns, 2);
    EXPECT_EQ(kept.tabCount, 2);
    EXPECT_EQ(kept.tabs[1].position, 200);
    EXPECT_EQ(ParAt(runs[0].index).spaceBefore, 6);
}

// A table row read cell-wise gives the alignment, border and shading of the cell the read starts in, not of the
// row's first cell.
TEST_F(ParInfoTest, ATableRowReadsAsTheCellTheReadStartsIn) {
    const uint16_t row = AddPar([](ParInfo& p) {
        p.tableColumns = 2;
        p.tabCount = 2;
        p.tabs[0] = {Raw(TabKind::left), 100, 0x01, 0};
        p.tabs[1] = {Raw(TabKind::right), 200, 0x02, 0x00FF00};
        p.tableId = 9;
    });
    // The row is the paragraph [10,16), and 18 is the terminator's offset, 16 + 2.
    SetParRuns(16, {{0, 0, 0}, {10, row, 0}, {18, row, 0}});
    MemoryRef text = nullptr;
    uint8_t* const bytes = kxUseTextAtOffset(doc, 0, &text, nullptr);
    bytes[12] = static_cast<uint8_t>(globals.tabChar);  // the row "xx\txx\r": cells [10,12) and [13,16)
    bytes[15] = static_cast<uint8_t>(globals.paragraphEndChar);
    // The text was put in use by kxUseTextAtOffset, so it is released here, once the last byte is
    // written; `bytes` must not be used after this.
    UnuseMemory(text);
    const struct {
        int32_t at;
        Justification justification;
        uint32_t border;
        ColorRef shading;
    } cases[] = {{11, Justification::left, 0x01, 0}, {14, Justification::right, 0x02, 0x00FF00}};
    for (const auto& expected : cases) {
        const OffsetPair caret{expected.at, expected.at};
        ParInfo par{};
        ParInfo mask{};
        // Offset 11 lies in [10,12) and gives the first tab's values; 14 lies in [13,16) and gives
        // the second's. The column count reads as 0, so the caller sees the cell as a plain
        // paragraph.
        kxGetParInfoTableAware(ref, &caret, 0, &par, &mask, 0);
        EXPECT_EQ(par.justification, expected.justification) << "at " << expected.at;
        EXPECT_EQ(par.border, expected.border) << "at " << expected.at;
        EXPECT_EQ(par.shading, expected.shading) << "at " << expected.at;
        EXPECT_EQ(par.tableColumns, 0);
    }
}

// Two paragraphs, [0,10) and [10,30), with left indents 10 and 20, right indents 5 and a hanging first line
// in the second; the page area is 500 wide from 40.
class ParIndentsTest : public ParInfoTest {
protected:
    void SetUp() override {
        ParInfoTest::SetUp();
        const std::string text = "first par\rsecond paragraph...\r";
        // The run offsets and the insert below rely on these lengths: "first par\r" is 10
        // characters and the second paragraph 20.
        ASSERT_EQ(text.size(), 30u);
        kxInsert(ref, reinterpret_cast<const uint8_t*>(text.data()), 30, 0, InsertMode::data, 0, DrawMode::none);
        first = AddPar([](ParInfo& p) {
            p.leftIndent = 10;
            p.rightIndent = 5;
        });
        second = AddPar([](ParInfo& p) {
            p.leftIndent = 20;
            p.rightIndent = 5;
            p.firstIndent = -8;
        });
        SetParRuns(30, {{0, first, 0}, {10, second, 0}, {32, second, 0}});
        // The document's old page area is disposed of before its field is overwritten, since
        // nothing else here holds on to it.
        kxDisposeShape(doc->pageArea);
        // The sides are given as top, left, bottom, right, so the width is 540 - 40 = 500.
        const Rectangle area{0, 40, 700, 540};
        // The shape is created while the document's memory id is the current one; the previous id
        // is put back right after, so later allocations are not made under the document's.
        const int32_t previousId = std::exchange(memory.currentMemoryId, doc->memoryId);
        doc->pageArea = kxRectToShape(&memory, &area);
        memory.currentMemoryId = previousId;
    }

    uint16_t first = 0;
    uint16_t second = 0;
};

TEST_F(ParIndentsTest, IndentsReadAsOneRecordWithTheirAgreement) {
    int32_t indents[3] = {};
    int32_t masks[3] = {};
    int32_t left = 0;
    int32_t right = 0;
    const OffsetPair both{5, 20};
    kxGetParIndents(ref, &both, indents, masks, &left, &right);
    // The three slots are the left, right and first-line indents, in that order, with the values
    // of the first paragraph touched. The area's edges come back without the indents taken off.
    EXPECT_EQ(indents[0], 10);
    EXPECT_EQ(indents[1], 5);
    EXPECT_EQ(indents[2], 0);
    EXPECT_EQ(masks[0], 0) << "the left indents differ";
    EXPECT_EQ(masks[1], -1);
    EXPECT_EQ(masks[2], 0);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(right, 540);

    const OffsetPair inSecond{15, 15};
    // The masks and the edges are optional: null leaves them out.
    kxGetParIndents(ref, &inSecond, indents, nullptr, nullptr, nullptr);
    EXPECT_EQ(indents[0], 20);
    EXPECT_EQ(indents[2], -8);
}

TEST_F(ParIndentsTest, SettingIndentsTakesOnlyTheMaskedOnesAndClampsThem) {
    // The 99 must have no effect, because its mask is 0. The second paragraph's -8 also survives
    // the limit on hanging lines, as the new left indent is 30.
    const int32_t indents[3] = {30, -7, 99};
    const int32_t masks[3] = {-1, -1, 0};
    const OffsetPair both{0, 30};
    kxSetParIndents(ref, &both, indents, masks, DrawMode::none);
    const std::vector<FormatRun> runs = Runs(doc->parRuns);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(ParAt(runs[0].index).leftIndent, 30);
    EXPECT_EQ(ParAt(runs[0].index).rightIndent, 0) << "a negative right indent is stored as 0";
    EXPECT_EQ(ParAt(runs[0].index).firstIndent, 0);
    EXPECT_EQ(ParAt(runs[1].index).leftIndent, 30);
    EXPECT_EQ(ParAt(runs[1].index).firstIndent, -8) << "unmasked";
}

TEST_F(ParIndentsTest, AvailableWidthIsTheAreaLessTheIndentsPlusAHangingLine) {
    EXPECT_EQ(kxParAvailableWidth(ref, 3), 500 - 10 - 5);
    EXPECT_EQ(kxParAvailableWidth(ref, 12), 500 - 20 - 5 + 8);
    EXPECT_EQ(kxParAvailableWidth(ref, -4), 500 - 10 - 5) << "offsets are pinned to the text";
    EXPECT_EQ(kxParAvailableWidth(ref, 900), 500 - 20 - 5 + 8);
}

// Inside a nested text a paragraph's area is the nested text's own bounds, not a rectangle of the page area.
TEST_F(ParIndentsTest, AnEnteredNestedTextGivesItsBoundsAsTheArea) {
    Rectangle area{};
    // The shift moves both edges and keeps the width: 40 + 7 and 540 + 7.
    kxGetParAreaRect(doc, 3, 7, &area);
    EXPECT_EQ(area.left, 47) << "the page area, moved right by the shift";
    EXPECT_EQ(area.right, 547);
    const NestedTextRef text = kxNewNestedText(&memory);
    ASSERT_EQ(kxInsertNestedText(ref, text, 30, 0, 0, nullptr, 0, DrawMode::none), 1);
    WithRecord<NestedTextContext>(text, [](NestedTextContext* record) { record->bounds = {100, 200, 150, 320}; });
    kxEnterNestedText(doc, text);
    // -2 acts as a marker here, not a distance; as a shift it would have given 198 and 318.
    kxGetParAreaRect(doc, 0, -2, &area);  // looked up, not shifted
    EXPECT_EQ(area, (Rectangle{100, 200, 150, 320}));
    // A real shift of 7 moves the nested bounds sideways, 200 to 207 and 320 to 327, and leaves
    // top and bottom alone.
    kxGetParAreaRect(doc, 0, 7, &area);
    EXPECT_EQ(area, (Rectangle{100, 207, 150, 327}));
    kxLeaveNestedText(doc);
}

// Does nothing; the tests compare its address to see which records received it.
void TestParChangeNotify(DocumentRecord*, const ParInfo*, const ParInfo*) {}

TEST_F(ParInfoTest, ProceduresGoToEveryMatchingRecordInPlace) {
    const uint16_t keep = AddPar([](ParInfo& p) { p.flags = ParFlags::keepTogether | ParFlags::bulleted; });
    const uint16_t keepOnly = AddPar([](ParInfo& p) { p.flags = ParFlags::keepTogether; });
    SetParRuns(30, {{0, 0, 0}, {10, keep, 0}, {20, keepOnly, 0}, {32, keepOnly, 0}});
    // Starting from the default record's procedures keeps the other slots filled, so the change
    // notification is the one slot that differs.
    ParProcs procs = ParAt(0).procs;
    procs.changeNotifyProc = &TestParChangeNotify;
    ParInfo wanted{};
    wanted.flags = ParFlags::keepTogether;
    ParInfo select{};
    select.flags = static_cast<ParFlags>(0xFFFF);
    ParInfo andMask{};
    // All ones lets every field through unchanged; the flags are then cut down to keepTogether.
    // The record with keepTogether and bulleted thus compares equal to the wanted flags, just as
    // the one with keepTogether alone does.
    FillParInfo(&andMask, 0xFF);
    andMask.flags = ParFlags::keepTogether;
    kxSetParProcs(ref, &procs, &wanted, &select, &andMask, 11, 22, 1, DrawMode::none);
    for (const uint16_t index : {keep, keepOnly}) {
        EXPECT_EQ(ParAt(index).procs.changeNotifyProc, &TestParChangeNotify) << index;
        EXPECT_EQ(ParAt(index).procValue2, 11);
        EXPECT_EQ(ParAt(index).procValue1, 22);
    }
    EXPECT_NE(ParAt(0).procs.changeNotifyProc, &TestParChangeNotify) << "its flags lack the bit";
    EXPECT_EQ(ParAt(0).procValue2, 0);
    EXPECT_EQ(Runs(doc->parRuns)[1].index, keep) << "records change in place; runs keep them";

    // Without the AND mask the bulleted record no longer matches.
    procs.changeNotifyProc = nullptr;
    // Now the flags are compared whole: keepTogether with bulleted is not keepTogether, so that
    // record keeps its procedure while the other one loses it.
    kxSetParProcs(ref, &procs, &wanted, &select, nullptr, 0, 0, 0, DrawMode::none);
    EXPECT_EQ(ParAt(keep).procs.changeNotifyProc, &TestParChangeNotify);
    EXPECT_EQ(ParAt(keepOnly).procs.changeNotifyProc, nullptr);
}

TEST_F(ParInfoTest, ColumnKindsAreOredAndMaskedInPlace) {
    const uint16_t row = AddPar([](ParInfo& p) {
        p.tableColumns = 3;
        p.tabCount = 3;
        p.tabs[0] = {0x0101, 100, 0, 0};
        p.tabs[1] = {2, 100, 0, 0};
        p.tabs[2] = {3, 100, 0, 0};
    });
    const uint16_t outside = AddPar([](ParInfo& p) {
        p.tabCount = 1;
        p.tabs[0] = {0x0301, 72, 0, 0};
    });
    SetParRuns(30, {{0, row, 0}, {10, outside, 0}, {32, outside, 0}});
    // Four entries for a row of three columns, so the last one shows that the function stops at
    // the row's own count.
    const MemoryRef columns = kxAllocateNewRef(&memory, sizeof(TabStop), 4, 0, 0);
    WithRecords<TabStop>(columns, [](std::span<TabStop> stops) {
        std::ranges::fill(stops, TabStop{});
        stops[0].kind = 0x0100;
        stops[2].kind = 0x0200;
        stops[3].kind = 0x0400;  // past the row's columns
    });
    const OffsetPair inRow{2, 4};
    // The bits are added to the kind already there: 3 | 0x0200 gives 0x0203, and 0x0101 | 0x0100
    // stays 0x0101. The list remains the caller's, who disposes of it afterwards.
    kxOrTableColumnKinds(ref, &inRow, columns, 1, DrawMode::none);
    DisposeMemory(columns);
    ParInfo changed = ParAt(row);
    EXPECT_EQ(changed.tabs[0].kind, 0x0101);
    EXPECT_EQ(changed.tabs[1].kind, 2);
    EXPECT_EQ(changed.tabs[2].kind, 0x0203);
    EXPECT_EQ(changed.tabs[3].kind, 0) << "only as far as the row has columns";
    EXPECT_EQ(ParAt(outside).tabs[0].kind, 0x0301) << "outside the range";

    // The mask applies to the upper byte of a kind and spares the lower: with 0, 0x0101 becomes 1
    // and 0x0203 becomes 3.
    kxMaskTableColumnKinds(ref, &inRow, 0, DrawMode::none);
    changed = ParAt(row);
    EXPECT_EQ(changed.tabs[0].kind, 1);
    EXPECT_EQ(changed.tabs[2].kind, 3);
    // Over the whole text the plain paragraph's tab stop loses its upper bits too, so masking is
    // not confined to table rows.
    const OffsetPair all{0, 30};
    kxMaskTableColumnKinds(ref, &all, 0, DrawMode::none);
    EXPECT_EQ(ParAt(outside).tabs[0].kind, 1);
}

TEST_F(ParInfoTest, BorderSideWidths) {
    // The side mask selects one byte of the border, yet the other bytes count as well. 0x62 alone
    // is a double line, 2 × 2 = 4; once a right or bottom side exists, the shadow adds 2 + 1 and
    // makes it 7.
    const struct {
        uint32_t border;
        uint32_t side;
        int32_t width;
    } cases[] = {
        {0x00000062, 0x000000FF, 4},  // double, shadow without a right or bottom side
        {0x00000162, 0x000000FF, 7},  // with one: 2 × 2 + 2 + 1
        {0x62000000, 0xFF000000, 7},  // the bottom side itself counts
        {0x0000000A, 0x000000FF, 5},  // extra wide: 2 + 3, whatever else
        {0x00000070, 0x000000FF, 0},  // no width
        {0x00000300, 0x0000FF00, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(BorderSideWidth(c.border, c.side), c.width) << std::hex << c.border;
}

TEST_F(ParInfoTest, AppearanceIgnoresIdsButNotIndents) {
    ParInfo a = globals.defaultPar;
    ParInfo b = a;
    // Record ids and use counts say nothing about how a paragraph looks, so different values must
    // still compare equal.
    b.parId = 4;
    b.useCount = 9;
    EXPECT_TRUE(ParAppearanceEqual(&a, &b));
    b.firstIndent = 3;
    EXPECT_FALSE(ParAppearanceEqual(&a, &b));
}

}  // namespace
}  // namespace kx::testing
