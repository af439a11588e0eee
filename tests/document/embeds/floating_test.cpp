/*
 * Checks how a document places, numbers, selects, deletes and measures floating embeds, with a
 * page area fixed in SetUp. A test fills in a record on the stack, adds it to the document, and
 * from then on reaches it by its number, reading back a copy. Alignment and frame rectangles are
 * worked out on a bare record instead, with the document's own record held between Record and
 * Release. The numbers shift as records are added and deleted, so a number is good only until the
 * next such call.
 */
#include "document/embeds/floating.h"

#include <gtest/gtest.h>

#include <cstring>

#include "document/areas/exclusions.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FloatingTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // Rectangles are written top, left, bottom, right: the page runs from 100 to 700 across,
        // 600 wide, and the alignment cases are worked out from those edges.
        const Rectangle page{0, 100, 800, 700};
        const Rectangle view{0, 0, 800, 800};
        kxSetAreaBounds(document, &page, &view);
    }
    // A record drawn and released by the host, so that no embed is needed.
    static FloatingEmbed HostRecord(const char* name, Rectangle bounds, FloatingEmbedFlags flags = {}) {
        FloatingEmbed record{};
        // At most size - 1 bytes are copied into a zeroed array, so a name that is too long is cut
        // but still ends in a zero.
        std::strncpy(reinterpret_cast<char*>(record.name), name, sizeof record.name - 1);
        record.kind = static_cast<FloatingEmbedKind>(1);
        record.flags = flags;
        record.proc = &kxDefaultFloatingEmbedProc;
        record.embedBounds = bounds;
        record.drawBounds = bounds;
        return record;
    }
    std::string NameOf(int32_t number) {
        FloatingEmbed record{};
        // Numbers count from 1. The record is copied out, and the returned string is built before
        // that copy goes.
        kxGetFloatingEmbed(document, number, &record);
        return reinterpret_cast<const char*>(record.name);
    }
};

TEST_F(FloatingTest, AlignmentPlacesTheRecordInThePageArea) {
    struct Case {
        FloatingEmbedFlags flags;
        bool extraMargins;
        int32_t left;
    };
    // The record is 200 wide in a page of 600: centred gives 100 + (600 - 200) / 2 = 300, right
    // gives 700 - 200 = 500. Centre wins when both flags are set, and with no flag the record
    // keeps its own left of 7.
    const Case cases[] = {
        {FloatingEmbedFlags::alignCentre, false, 300},
        {FloatingEmbedFlags::alignRight, false, 500},
        {FloatingEmbedFlags::alignLeft, false, 100},
        {FloatingEmbedFlags::alignCentre | FloatingEmbedFlags::alignRight, false, 300},
        {FloatingEmbedFlags::alignRight, true, 450},  // room 100 + 20 to 700 - 50
        {FloatingEmbedFlags{}, false, 7},
    };
    for (const Case& c : cases) {
        DocumentRecord* record = Record();
        Assign(record->docInfo.flags, DocInfoFlags::extraMarginsApply, c.extraMargins);
        // The margins are stored in every case but count only where the flag is on; that is why
        // plain right alignment still gives 500 and not 450.
        record->docInfo.extraMargins = {0, 20, 0, 50};
        FloatingEmbed floating = HostRecord("a", {10, 7, 60, 207}, c.flags);
        kxAlignFloatingEmbed(record, &floating);
        Release();
        EXPECT_EQ(floating.embedBounds.left, c.left) << Raw(c.flags);
        // Alignment has to move the rectangle without stretching it, and the drawn rectangle has
        // to move along.
        EXPECT_EQ(floating.embedBounds.Width(), 200);
        EXPECT_EQ(floating.drawBounds.left, c.left);
    }
}

TEST_F(FloatingTest, AddingLeavesTheCurrentMemoryIdAsItWas) {
    // Making the embed draws a fresh id for it and puts the caller's back: later blocks are not the embed's.
    const Rectangle size{0, 0, 40, 60};
    EmbedRef embed = nullptr;
    ASSERT_EQ(Try(&memory, [&] { embed = kxNewEmbedRef(&memory, Raw(EmbedType::box), &size, 0, 0, 0, 0, 0); }),
              FailureCode::none);
    const int32_t before = memory.currentMemoryId;
    // The ids must differ here, or the check after the add would pass even with the embed's id
    // left as the current one.
    ASSERT_NE(GetMemoryID(embed), before);
    FloatingEmbed floating = HostRecord("box", {10, 110, 50, 170});
    floating.kind = FloatingEmbedKind::engineDrawn;
    floating.embed = embed;
    ASSERT_EQ(Try(&memory, [&] { kxAddFloatingEmbed(document, &floating, nullptr, DrawMode::none); }),
              FailureCode::none);
    EXPECT_EQ(memory.currentMemoryId, before);
    EXPECT_EQ(kxNumExclusions(document), 1);
}

TEST_F(FloatingTest, NewRecordsComeFirstAndSelectedOnesAreDeleted) {
    const FloatingEmbed one = HostRecord("one", {0, 0, 10, 10});
    kxAddFloatingEmbed(document, &one, nullptr, DrawMode::none);
    const FloatingEmbed two = HostRecord("two", {20, 0, 30, 10});
    kxAddFloatingEmbed(document, &two, nullptr, DrawMode::none);
    const FloatingEmbed three = HostRecord("three", {40, 0, 50, 10});
    kxAddFloatingEmbed(document, &three, nullptr, DrawMode::none);
    ASSERT_EQ(kxNumExclusions(document), 3);
    // An add puts its record at number 1 and pushes the earlier ones up, so three adds read back
    // as three, two, one.
    EXPECT_EQ(NameOf(1), "three");
    EXPECT_EQ(NameOf(3), "one");

    kxSelectFloatingEmbed(document, 1, 0);
    kxSelectFloatingEmbed(document, 3, 0);
    kxSelectFloatingEmbed(document, 9, 0);  // no such rectangle
    MemoryRef list = nullptr;
    EXPECT_EQ(kxSelectedFloatingEmbeds(document, &list), 2);
    ASSERT_NE(list, nullptr);
    // The list belongs to the caller. Its numbers are copied into a vector while the block is in
    // use, and the block is then released and disposed of.
    const std::span numbers = UseRecords<int16_t>(list);
    EXPECT_EQ(std::vector<int16_t>(numbers.begin(), numbers.end()), (std::vector<int16_t>{1, 3}));
    UnuseMemory(list);
    DisposeMemory(list);

    kxDeleteSelectedFloatingEmbeds(document, DrawMode::none);
    // With numbers 1 and 3 gone, the record that was number 2 becomes number 1.
    ASSERT_EQ(kxNumExclusions(document), 1);
    EXPECT_EQ(NameOf(1), "two");
    Rectangle outer{};
    kxGetFloatingEmbedRects(document, 1, nullptr, nullptr, &outer);
    EXPECT_EQ(outer, (Rectangle{20, 0, 30, 10}));
    // A null list asks for the count alone. It must be 0: the record that moved to number 1 may
    // not inherit the selection of the one deleted there.
    EXPECT_EQ(kxSelectedFloatingEmbeds(document, nullptr), 0);
}

TEST_F(FloatingTest, FrameInsetGivesTheInnerRectangle) {
    FloatingEmbed record = HostRecord("f", {10, 20, 110, 220});
    // The inset travels in the flags: the 5 in 0x050000 takes five from each side, so 30 and 130
    // become 35 and 125 down, 40 and 240 become 45 and 235 across.
    record.flags = static_cast<FloatingEmbedFlags>(0x050000);
    // This differs from the record's own bounds, to show that the rectangle passed in is the one
    // measured.
    const Rectangle moved{30, 40, 130, 240};
    Rectangle picture{}, inner{}, outer{};
    DocumentRecord* d = Record();
    kxFloatingEmbedRects(d, &record, &moved, &picture, &inner, &outer);
    Release();
    EXPECT_EQ(outer, moved);
    EXPECT_EQ(picture, moved);
    EXPECT_EQ(inner, (Rectangle{35, 45, 125, 235}));
}

}  // namespace
}  // namespace kx::testing
