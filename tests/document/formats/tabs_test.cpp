/*
 * Checks tab stops first on a bare paragraph record through SetOneTab, then over ranges of a
 * document. Stops fill the first tabCount slots of a record in the order they were set, and a stop
 * is identified by its position. Range calls pass over paragraphs with table columns, whose slots
 * are left alone. Lists of stops travel as two parallel refs, one of stops and one of flags,
 * matched by index.
 */
#include "document/formats/tabs.h"

#include <cstring>
#include <vector>

#include "format_test_support.h"

namespace kx::testing {
namespace {

class TabsTest : public FormatTest {
protected:
    // Returns the positions unsorted, so that comparing them checks the stored order too.
    static std::vector<int32_t> Positions(const ParInfo& par) {
        std::vector<int32_t> positions;
        for (int i = 0; i < par.tabCount; ++i) positions.push_back(par.tabs[i].position);
        return positions;
    }
    // Looks the record up anew on each call, since setting tabs can give a run another index.
    ParInfo ParOfRun(size_t run) { return ParAt(Runs(doc->parRuns)[run].index); }
};

TEST_F(TabsTest, OneStopIsReplacedRemovedOrAppended) {
    ParInfo par{};
    TabStop right{Raw(TabKind::right), 72, 0, 0};
    EXPECT_TRUE(SetOneTab(&par, &right, nullptr));
    TabStop later{Raw(TabKind::left), 144, 0, 0};
    EXPECT_TRUE(SetOneTab(&par, &later, nullptr));
    TabStop left{Raw(TabKind::left), 72, 0, 0};
    // Position 72 is already taken, so the stop is replaced in slot 0 and keeps its place ahead of
    // 144.
    EXPECT_TRUE(SetOneTab(&par, &left, nullptr));
    EXPECT_EQ(par.tabs[0], left);
    EXPECT_FALSE(SetOneTab(&par, &left, nullptr)) << "the same stop again changes nothing";
    const TabStop none{Raw(TabKind::none), 72, 0, 0};
    // A stop of kind none removes the one at its position, and 144 moves down into the gap.
    EXPECT_TRUE(SetOneTab(&par, &none, nullptr));
    EXPECT_EQ(Positions(par), std::vector<int32_t>{144});
    EXPECT_EQ(par.tabs[1], TabStop{}) << "the freed record is cleared";
    const TabStop noneElsewhere{Raw(TabKind::none), 300, 0, 0};
    // There is nothing at 300 to remove, so no change is reported.
    EXPECT_FALSE(SetOneTab(&par, &noneElsewhere, nullptr));
    const uint32_t off = 0;
    // A flag of 0 switches the stop off, although 72 is free again and would otherwise be added. A
    // null flag lets the stop through.
    EXPECT_FALSE(SetOneTab(&par, &left, &off));
}

TEST_F(TabsTest, AFullParagraphTakesNoChangeAtAll) {
    ParInfo par{};
    for (int i = 0; i < maxTabStops; ++i) par.tabs[i] = {Raw(TabKind::left), 10 * (i + 1), 0, 0};
    par.tabCount = maxTabStops;
    const ParInfo before = par;
    // One stop to add, one to replace and one to remove. A full record refuses all three, even
    // those that would need no new slot.
    const TabStop cases[] = {
        {Raw(TabKind::left), 1000, 0, 0}, {Raw(TabKind::right), 10, 0, 0}, {Raw(TabKind::none), 20, 0, 0}};
    for (const TabStop& tab : cases) EXPECT_FALSE(SetOneTab(&par, &tab, nullptr));
    EXPECT_EQ(std::memcmp(&par, &before, sizeof par), 0);
    par.tabCount = 40;  // a count beyond the records is read as full
    EXPECT_FALSE(SetOneTab(&par, &cases[0], nullptr));
}

TEST_F(TabsTest, SetTabKeepsTheOrderStopsWereSetAndLeavesTableRows) {
    const uint16_t row = AddPar([](ParInfo& p) {
        p.tableColumns = 1;
        p.tabCount = 1;
        p.tabs[0] = {1, 500, 0, 0};
    });
    SetParRuns(20, {{0, 0, 0}, {10, row, 0}, {22, row, 0}});
    const OffsetPair range{0, 20};
    const TabStop first{Raw(TabKind::left), 144, 0, 0};
    const TabStop second{Raw(TabKind::left), 72, 0, 0};
    kxSetTab(ref, &range, &first, DrawMode::none);
    kxSetTab(ref, &range, &second, DrawMode::none);
    // 144 was set first and stays first; stops are not sorted by position.
    EXPECT_EQ(Positions(ParOfRun(0)), (std::vector<int32_t>{144, 72}));
    // The row keeps its very index, so it wasn't even given a changed copy.
    EXPECT_EQ(Runs(doc->parRuns)[1].index, row);
}

TEST_F(TabsTest, SetTabsSkipsStopsWhoseFlagIsZero) {
    SetParRuns(10, {{0, 0, 0}, {12, 0, 0}});
    MemoryRef tabs = kxAllocateNewRef(&memory, sizeof(TabStop), 3, 0, 0);
    MemoryRef flags = kxAllocateNewRef(&memory, sizeof(uint32_t), 3, 0, 0);
    WithRecords<TabStop>(tabs, [](std::span<TabStop> t) {
        t[0] = {Raw(TabKind::left), 10, 0, 0};
        t[1] = {Raw(TabKind::left), 20, 0, 0};
        t[2] = {Raw(TabKind::left), 30, 0, 0};
    });
    // Flags pair with stops by index: the 0 in the middle leaves out the stop at 20.
    WithRecords<uint32_t>(flags, [](std::span<uint32_t> f) {
        f[0] = 1;
        f[1] = 0;
        f[2] = 1;
    });
    const OffsetPair range{0, 10};
    kxSetTabs(ref, &range, tabs, flags, DrawMode::none);
    EXPECT_EQ(Positions(ParOfRun(0)), (std::vector<int32_t>{10, 30}));
    // The refs stay the caller's after the call, so the test frees them.
    DisposeMemory(tabs);
    DisposeMemory(flags);
}

TEST_F(TabsTest, TheTabListFlagsStopsThatEveryParagraphHasAlike) {
    const TabStop left72{Raw(TabKind::left), 72, 0, 0};
    const TabStop decimal144{Raw(TabKind::decimal), 144, 0, 0};
    const uint16_t one = AddPar([&](ParInfo& p) {
        p.tabCount = 1;
        p.tabs[0] = left72;
    });
    const uint16_t two = AddPar([&](ParInfo& p) {
        p.tabCount = 2;
        p.tabs[0] = left72;
        p.tabs[1] = decimal144;
    });
    const uint16_t row = AddPar([](ParInfo& p) {
        p.tableColumns = 1;
        p.tabCount = 1;
        p.tabs[0] = {1, 999, 0, 0};
    });
    // Four kinds of paragraph: one stop, no stops, two stops, and a table row.
    SetParRuns(40, {{0, one, 0}, {10, 0, 0}, {20, two, 0}, {30, row, 0}, {42, row, 0}});
    // Both refs start with no records; the call sizes them to the number of stops found.
    MemoryRef tabs = kxAllocateNewRef(&memory, sizeof(TabStop), 0, 0, 0);
    MemoryRef flags = kxAllocateNewRef(&memory, sizeof(uint32_t), 0, 0, 0);
    const OffsetPair range{0, 40};
    kxGetTabList(ref, &range, tabs, flags, nullptr);
    ASSERT_EQ(GetMemorySize(tabs), 2) << "paragraphs without stops and table rows add none";
    WithRecords<TabStop>(tabs, [&](std::span<TabStop> t) {
        EXPECT_EQ(t[0], left72);
        EXPECT_EQ(t[1], decimal144);
    });
    // Read as signed so that all ones shows as -1. The paragraph without stops doesn't spoil the
    // flag of 72, but 144 is missing from the first paragraph and gets 0.
    WithRecords<int32_t>(flags, [](std::span<int32_t> f) {
        EXPECT_EQ(f[0], -1);
        EXPECT_EQ(f[1], 0);
    });

    // The same position with another kind in a later paragraph spoils its flag.
    const uint16_t right72 = AddPar([](ParInfo& p) {
        p.tabCount = 1;
        p.tabs[0] = {Raw(TabKind::right), 72, 0, 0};
    });
    SetParRuns(20, {{0, one, 0}, {10, right72, 0}, {22, right72, 0}});
    const OffsetPair both{0, 20};
    // The flags ref may be null. The tabs ref is used again, and its two old records are replaced
    // by one.
    kxGetTabList(ref, &both, tabs, nullptr, nullptr);
    EXPECT_EQ(GetMemorySize(tabs), 1);
    kxGetTabList(ref, &both, tabs, flags, nullptr);
    // Both paragraphs have a stop at 72, which makes a single entry, but left and right differ and
    // so the flag is 0.
    WithRecords<int32_t>(flags, [](std::span<int32_t> f) { EXPECT_EQ(f[0], 0); });
    DisposeMemory(tabs);
    DisposeMemory(flags);
}

TEST_F(TabsTest, TheTabBaseIsStored) {
    kxSetTabBase(ref, 36);
    EXPECT_EQ(kxGetTabBase(ref), 36);
}

}  // namespace
}  // namespace kx::testing
