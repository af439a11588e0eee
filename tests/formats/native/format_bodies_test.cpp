// The format tables in the engine's own file: round trips of each record and the version gates of older files.
#include <cstring>

#include <gtest/gtest.h>

#include "formats/native/format_bodies.h"
#include "formats/native/pack.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "native_file.h"
#include "tests/support/consistency.h"

namespace kx::testing {
namespace {

class FormatBodiesTest : public WithPackedData<DocumentFixture> {
protected:
    // Unpacks the written bytes with `unpack` as a file of `version` would.
    template <typename Unpack>
    void Read(int32_t version, Unpack&& unpack) {
        DocumentRecord* const record = Record();
        const int32_t saved = record->recordVersion;
        record->recordVersion = version;
        UnpackBlock(data, [&](PackStream* in) { unpack(record, in); });
        record->recordVersion = saved;
        Release();
    }
};

StyleInfo SampleStyle() {
    StyleInfo style{};
    style.fontIndex = 2;
    style.ascent = -5;
    style.shiftInPercent = 1;
    style.flags = StyleFlags::noBreak | StyleFlags::rightToLeft;
    style.styleId = -7;
    style.foreColor = {0xFFFF, 0x8000, 1, 0};
    for (int index = 0; index < styleAttributeCount; ++index) style.styles[index] = static_cast<int16_t>(index - 3);
    style.pointSize = 0x000C8000;
    style.charSpacing = -0x10000;
    style.spareLong5 = 55;
    style.spareLong10 = 10;
    style.useCount = 4;
    style.embedUniqueId = 99;
    style.smallCapsStyle = 3;
    style.spareWord5 = -2;
    style.namedStyleIndex = 6;
    return style;
}

TEST_F(FormatBodiesTest, StyleRecordRoundTripsAndTakesTheDefaultProcedures) {
    const StyleInfo style = SampleStyle();
    Write([&](PackStream* out) { PackStyleRecord(Record(), out, &style), Release(); });
    StyleInfo back{};
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackStyleRecord(document, in, &back); });
    StyleInfo expected = style;
    expected.procs = globals.defaultStyle.procs;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

TEST_F(FormatBodiesTest, OldStyleBodiesHaveHalfTheAttributeWordsAndNoLaterItems) {
    // Built by hand: the items of a body of version 0x100, which has 16 attribute words and nothing after them.
    Write([&](PackStream* out) {
        for (int index = 0; index < 7; ++index) PackNumber(out, PackKind::number16, 1);
        PackNumber(out, PackKind::number32, 0x2);  // flags
        PackNumber(out, PackKind::number32, 5);    // style id
        for (int index = 0; index < 8; ++index) PackNumber(out, PackKind::number16, 0);
        PackNumber(out, PackKind::number32, 77);  // the long older files carry here
        for (int index = 0; index < 11; ++index) PackNumber(out, PackKind::number32, 0);
        PackNumber(out, PackKind::number32, 0x20);  // the flags again, which win
        PackNumber(out, PackKind::number32, 0);     // spareLong10
        PackNumber(out, PackKind::number32, 1);     // use count
        for (int index = 0; index < 8; ++index) PackNumber(out, PackKind::number32, index == 3 ? 0x1234 : 0);
        for (int index = 0; index < 16; ++index) PackNumber(out, PackKind::number16, 100 + index);
        PackNumber(out, PackKind::number32, 0x55);  // would be smallCapsStyle in a later version
    });
    StyleInfo back{};
    Read(0x100, [&](DocumentRecord* document, PackStream* in) { UnpackStyleRecord(document, in, &back); });
    EXPECT_EQ(back.flags, StyleFlags::invisible);
    EXPECT_EQ(back.styleId, 5);
    EXPECT_EQ(back.useCount, 1);
    EXPECT_EQ(back.embedCallback, nullptr);  // the file's callback address is never taken
    EXPECT_EQ(back.styles[15], 115);
    EXPECT_EQ(back.styles[16], 0);
    EXPECT_EQ(back.smallCapsStyle, 0);
}

ParInfo SampleTableRow() {
    ParInfo par{};
    par.justification = static_cast<Justification>(2);
    par.parId = 70000;  // wider than 16 bits, though written as a short item
    par.leftIndent = 10;
    par.firstIndent = -4;
    par.spaceAfter = 6;
    par.outlineLevel = 2;
    par.runtimeLong4 = 44;
    par.listLevel = 3;
    par.tabCount = 2;
    par.tabs[0] = {1, 0x00050030, 0x01010101, 0x00FF00};
    par.tabs[1] = {2, 40, 0, 0};
    par.tabSpacing = 36;
    par.tableColumns = 2;
    par.border = 0x02020202;
    par.cellPadding = 3;
    par.borderColorLeft = 0x11;
    par.borderColorTop = 0x22;
    par.borderColorRight = 0x33;
    par.borderColorBottom = 0x44;
    par.tableWidth = 500;
    par.tableId = 12;
    par.cellVerticalPadding = 0x00020001;
    par.listKind = static_cast<ListKind>(1);
    return par;
}

TEST_F(FormatBodiesTest, ParagraphRecordRoundTrips) {
    const ParInfo par = SampleTableRow();
    Write([&](PackStream* out) { PackParRecord(out, &par); });
    ParInfo back{};
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackParRecord(document, in, &back); });
    ParInfo expected = par;
    expected.procs = globals.defaultPar.procs;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
}

TEST_F(FormatBodiesTest, TableIdAndWidthFollowTheFileVersion) {
    const ParInfo par = SampleTableRow();
    Write([&](PackStream* out) { PackParRecord(out, &par); });
    struct Case {
        int32_t version;
        bool storedId;  // the id of the file is kept
        bool freshId;   // a new unique id is given
        int32_t width;  // -1: the stored width
    } const cases[] = {
        {0x30007, true, false, 0x30 + 40},  {0x30006, false, true, 0x30 + 40}, {0x20013, false, true, 0x30 + 40},
        {0x20012, false, false, 0x30 + 40}, {0x40002, true, false, -1},
    };
    for (const Case& c : cases) {
        // The items after the gate are not in an older file: a file of that version ends earlier, so what
        // follows reads as the next items. Only the fields before the gate items are looked at here.
        ParInfo back{};
        Read(c.version, [&](DocumentRecord* document, PackStream* in) { UnpackParRecord(document, in, &back); });
        SCOPED_TRACE(c.version);
        if (c.storedId) {
            EXPECT_EQ(back.tableId, 12);
        } else if (c.freshId) {
            EXPECT_GT(back.tableId, 0);
        } else {
            EXPECT_EQ(back.tableId, 0);
        }
        EXPECT_EQ(back.tableWidth, c.width < 0 ? 500 : c.width);
        EXPECT_EQ(back.tabs[0].position, 0x00050030);
    }
}

TEST_F(FormatBodiesTest, TabStopsBeyondTheRecordAreReadAndDropped) {
    Write([&](PackStream* out) {
        ParInfo par{};
        PackParRecord(out, &par);
    });
    // Rebuilt by hand with 34 tab stops: everything before the tab count is 0, then the stops, then tabSpacing.
    Write([&](PackStream* out) {
        PackNumber(out, PackKind::number16, 0);
        PackNumber(out, PackKind::number16, 0);
        PackNumber(out, PackKind::number16, 0);
        for (int index = 0; index < 15; ++index) PackNumber(out, PackKind::number32, 0);
        PackNumber(out, PackKind::number16, 0);
        for (int index = 0; index < 10; ++index) PackNumber(out, PackKind::number32, 0);
        PackNumber(out, PackKind::number16, 34);
        for (int index = 0; index < 34; ++index) {
            const TabStop tab{1, 10 * (index + 1), 0, index};
            PackTabStops(out, &tab, 1);
        }
        PackNumber(out, PackKind::number32, 72);  // tabSpacing
        PackNumber(out, PackKind::number16, 0x40);
    });
    ParInfo back{};
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackParRecord(document, in, &back); });
    EXPECT_EQ(back.tabCount, maxTabStops);
    EXPECT_EQ(back.tabs[31].position, 320);
    EXPECT_EQ(back.tabSpacing, 72);
    EXPECT_EQ(Raw(back.flags), 0x40);
}

TEST_F(FormatBodiesTest, FontRecordRoundTripsAndWritesThePlatformItsOwn) {
    FontInfo font{};
    std::memcpy(font.name,
                "\x05"
                "Arial",
                6);
    std::memcpy(font.alternateName,
                "\x03"
                "Sym",
                4);
    font.codePage = 0xFDE9;  // sign-extended in the file, back to 16 bits on reading
    font.platformCode = 0x205;
    font.platformValue = 0x409;
    font.filePlatformValue = 0x777;
    font.charSet = 2;
    font.spareWord2 = -1;
    Write([&](PackStream* out) { PackFontRecord(out, &font); });
    FontInfo back{};
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackFontRecord(document, in, &back); });
    FontInfo expected = font;
    expected.platformCode = defaultPlatformCode;  // platformValid is clear
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);

    font.flags = FontFlags::platformValid;
    Write([&](PackStream* out) { PackFontRecord(out, &font); });
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackFontRecord(document, in, &back); });
    EXPECT_EQ(back.platformCode, 0x205);
    EXPECT_EQ(back.platformValue, 0x777);
}

TEST_F(FormatBodiesTest, FontNamesAreBoundedAndWideNamesLoseTheirMark) {
    // A name string longer than the field, with a length byte that claims more than it holds.
    uint8_t longName[100];
    std::memset(longName, 'x', sizeof longName);
    longName[0] = 200;
    Write([&](PackStream* out) { PackBytes(out, longName, sizeof longName), PackNumber(out, PackKind::number16, 8); });
    FontInfo back{};
    Read(0x10005, [&](DocumentRecord* document, PackStream* in) { UnpackFontRecord(document, in, &back); });
    EXPECT_EQ(back.name[0], fileNameBytes - 1);
    EXPECT_EQ(back.name[fileNameBytes - 1], 0);
    EXPECT_EQ(Raw(back.flags), 8);  // the item after the name was not lost

    // A zero-ended name has no length byte: its first character stays, and the field still ends in a zero.
    Write([&](PackStream* out) {
        PackBytes(out, longName, sizeof longName), PackNumber(out, PackKind::number16, Raw(FontFlags::nameIsCString));
    });
    Read(0x10005, [&](DocumentRecord* document, PackStream* in) { UnpackFontRecord(document, in, &back); });
    EXPECT_EQ(back.name[0], 200);
    EXPECT_EQ(back.name[fileNameBytes - 1], 0);

    const uint16_t wide[] = {0xFEFF, 'T', 'i', 'm', 'e', 's'};
    Write([&](PackStream* out) { PackBytes(out, wide, sizeof wide); });
    uint8_t name[fileNameBytes];
    Record()->attributes2 |= DocumentAttribute2::readingWideText;
    Release();
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) { UnpackFontName(document, in, name); });
    EXPECT_STREQ(reinterpret_cast<const char*>(name), "Times");
}

TEST_F(FormatBodiesTest, TablesLeaveOutFlaggedRecordsAndRefuseCountsTheDataCannotHold) {
    DocumentRecord* const record = Record();
    WithRecords<StyleInfo>(record->styles, [](std::span<StyleInfo> styles) { styles[0].pointSize = 0x000A0000; });
    StyleInfo extra = SampleStyle();
    AppendMemory(record->styles, 1, false);
    UnuseMemory(record->styles);
    extra.flags = StyleFlags::notSaved;
    AppendMemory(record->styles, 1, false);
    UnuseMemory(record->styles);
    WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        styles[1] = SampleStyle();
        styles[2] = extra;
    });
    Release();
    int32_t count = 0;
    int32_t units = 0;
    Write([&](PackStream* out) {
        EXPECT_TRUE(PackFormatTable(Record(), FileKey::styles, out, &count, &units));
        Release();
    });
    EXPECT_EQ(count, 2);
    Read(0x00040002, [&](DocumentRecord* document, PackStream* in) {
        UnpackFormatTable(document, FileKey::styles, in, count);
        EXPECT_EQ(GetMemorySize(document->styles), 2);
        WithRecords<StyleInfo>(document->styles, [](std::span<StyleInfo> styles) {
            EXPECT_EQ(styles[0].pointSize, 0x000A0000);
            EXPECT_EQ(styles[1].styleId, -7);
        });
    });
    for (const int32_t bad : {-1, 1000000}) {
        SCOPED_TRACE(bad);
        FailureCode failure = FailureCode::none;
        Read(0x00040002, [&](DocumentRecord* document, PackStream* in) {
            failure = Try(&memory, [&] { UnpackFormatTable(document, FileKey::styles, in, bad); });
        });
        EXPECT_EQ(failure, FailureCode::badFormat);
        EXPECT_EQ(GetMemorySize(Record()->styles), 2);
        Release();
    }
}

}  // namespace
}  // namespace kx::testing
