/*
 * Checks what an embed's data becomes when it is set, copied, drawn, converted from an old form
 * and disposed of. Most tests make a bare record with MakeEmbed, let SetEmbedData fill it by type,
 * and look at a copy from Read. Ownership runs through them: data handed to SetEmbedData goes with
 * the embed, CopyEmbedData turns a plain copy of the record into one with its own data or its own
 * share, and DisposeEmbedData gives that up. The fixture's check for leftover blocks and metafiles
 * backs this up at the end of a test.
 */
#include "document/embeds/pictures.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class PicturesTest : public DocumentFixture {
protected:
    // A bare record of the type, as kxNewEmbedRef makes it before it takes the data.
    EmbedRef MakeEmbed(EmbedType type, int32_t userValue = 0) {
        EmbedRef embed = kxAllocateNewRef(&memory, sizeof(EmbedRecord), 1, 0, true);
        WithRecord<EmbedRecord>(embed, [&](EmbedRecord* r) {
            r->version = embedRecordVersion;
            r->typeAndFlags = Raw(type);
            r->userValue = userValue;
        });
        return embed;
    }
    // The copy is shallow: its block and metafile are still those of the embed. It must not be
    // disposed of unless CopyEmbedData has been run on it first.
    EmbedRecord Read(EmbedRef embed) {
        return WithRecord<EmbedRecord>(embed, [](EmbedRecord* r) { return *r; });
    }
    void Dispose(EmbedRef embed) {
        // The data goes before the record, because the record holds the only reference to it and
        // the type that says how to free it.
        WithRecord<EmbedRecord>(embed, [](EmbedRecord* r) { DisposeEmbedData(r, TypeOfEmbed(r->typeAndFlags)); });
        DisposeMemory(embed);
    }
    MemoryRef Bytes(std::vector<uint8_t> bytes) {
        return NewMemoryFromBytes(&memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    }
};

TEST_F(PicturesTest, DataSizeTheEmbedByType) {
    const Rectangle empty{5, 5, 5, 5};
    const Rectangle box{10, 20, 50, 80};
    const MetafileDescription noBounds{nullptr, MM_TEXT, 0, 0, {}};
    struct Case {
        const char* what;
        EmbedType type;
        const void* data;
        Fixed descent;
        int32_t width, height, expectedDescent, inset;
    };
    // The box is 80 - 20 = 60 wide and 50 - 10 = 40 high. A positive descent is a percentage of
    // the height, so 25 gives 10; a negative one is the distance itself, so -3 gives 3. A metafile
    // with no bounds falls back to 32 by 32, and an empty box gets no insets.
    const Case cases[] = {
        {"empty box", EmbedType::box, &empty, 0, 0, 0, 0, 0},
        {"box, 25 percent", EmbedType::box, &box, ToFixed(25), 60, 40, 10, 1},
        {"box, descent 3", EmbedType::box, &box, -ToFixed(3), 60, 40, 3, 1},
        {"metafile without bounds", EmbedType::metafile, &noBounds, 0, 32, 32, 0, 1},
    };
    for (const Case& c : cases) {
        EmbedRef embed = MakeEmbed(c.type);
        SetEmbedData(&memory, embed, c.data, c.descent);
        const EmbedRecord r = Read(embed);
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
        EXPECT_EQ(r.descent, c.expectedDescent) << c.what;
        EXPECT_EQ(r.insets.top, c.inset) << c.what;
        EXPECT_EQ(r.insets.right, c.inset) << c.what;
        // No block or metafile hangs from these embeds, so freeing the record alone is enough.
        DisposeMemory(embed);
    }
}

TEST_F(PicturesTest, PictureFrameIsReadOnlyFromABlockThatHoldsOne) {
    MemoryRef oneByte = Bytes({0x11});
    EmbedRef shortPict = MakeEmbed(EmbedType::pict);
    SetEmbedData(&memory, shortPict, oneByte, 0);
    // One byte cannot hold a picture header, so no frame is read and the width stays 0. The embed
    // takes the block all the same, and Dispose frees it.
    EXPECT_EQ(Read(shortPict).width, 0);
    EXPECT_EQ(Read(shortPict).data.block, oneByte);

    // The order here is not that of Rectangle: 110 - 10 gives the width of 100 and 70 - 20 the
    // height of 50.
    const PictureDataHeader header{0, 10, 20, 110, 70};  // left, top, right, bottom
    std::vector<uint8_t> bytes(sizeof header + 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    EmbedRef pict = MakeEmbed(EmbedType::pictLabelled);
    SetEmbedData(&memory, pict, Bytes(bytes), 0);
    EXPECT_EQ(Read(pict).width, 100);
    EXPECT_EQ(Read(pict).height, 50);

    // Two bytes are too few to measure a point list from, so its height stays 0 as well.
    EmbedRef shortList = MakeEmbed(EmbedType::pointList);
    SetEmbedData(&memory, shortList, Bytes({7, 0}), 0);
    EXPECT_EQ(Read(shortList).height, 0);
    for (EmbedRef e : {shortPict, pict, shortList}) Dispose(e);
}

TEST_F(PicturesTest, TextsAreBoundedAndTerminated) {
    // For this type the user value is the length to keep: 5 of the ten characters stay, followed
    // by a zero. A text this short sits in the record itself, so no block is made.
    EmbedRef cut = MakeEmbed(EmbedType::textData, 5);
    SetEmbedData(&memory, cut, "abcdefghij", 0);
    EmbedRecord r = Read(cut);
    EXPECT_STREQ(r.typeData.text, "abcde");
    EXPECT_EQ(r.data.block, nullptr);

    const std::string longText(60, 'x');
    EmbedRef outOfLine = MakeEmbed(EmbedType::text);
    SetEmbedData(&memory, outOfLine, longText.c_str(), 0);
    // The record stays in use for as long as the span is read, and the text is released before the
    // record. Undone the other way round, ReleaseEmbedText would be given a pointer into a record
    // no longer held.
    auto* held = UseRecord<EmbedRecord>(outOfLine);
    const std::span<const char> text = UseEmbedText(held);
    EXPECT_EQ(std::string(text.data(), text.size()), longText);
    ReleaseEmbedText(held);
    UnuseMemory(outOfLine);
    for (EmbedRef e : {cut, outOfLine}) Dispose(e);

    // The greatest length a host may give: its room is refused as too big, or made, never miscounted.
    EmbedRef widest = MakeEmbed(EmbedType::textData, INT32_MAX);
    // One more byte for the closing zero does not fit in int32_t when the length is INT32_MAX, so
    // a size worked out in that type would overflow.
    const FailureCode failure = Try(&memory, [&] { SetEmbedData(&memory, widest, "abc", 0); });
    EXPECT_TRUE(failure == FailureCode::none || failure == FailureCode::outOfMemory);
    if (failure == FailureCode::none) {
        auto* record = UseRecord<EmbedRecord>(widest);
        // When the room is made, the text read back is as long as the string given, 3, and not as
        // long as the user value.
        const std::span<const char> kept = UseEmbedText(record);
        EXPECT_EQ(std::string(kept.data(), kept.size()), "abc");
        ReleaseEmbedText(record);
        UnuseMemory(widest);
    }
    // A failure leaves SetEmbedData through Try, so any use it still had of the record is dropped
    // before Dispose takes its own.
    UnuseAllMemory(widest);
    Dispose(widest);
}

TEST_F(PicturesTest, CopiesOwnTheirMetafileBitmapAndColourTable) {
    // One record that draws a rectangle, its parameters in the metafile order bottom, right, top,
    // left: 40 high and 30 wide, like the bounds given below.
    const std::vector<WORD> rectangle{0x041B, 40, 30, 0, 0};
    HMETAFILE metafile = headless::CreateTestMetafile(std::span(&rectangle, 1));
    EmbedRef source = MakeEmbed(EmbedType::metafile);
    // The embed takes over the metafile, so the test does not delete it; Dispose does at the end.
    const MetafileDescription description{metafile, MM_TEXT, 0, 0, {0, 0, 40, 30}};
    SetEmbedData(&memory, source, &description, 0);

    EmbedRecord copy = Read(source);
    // Works in place: the handle shared with the source is replaced by one to a duplicate, which
    // the copy can then dispose of without touching the source.
    CopyEmbedData(&copy, EmbedType::metafile);
    EXPECT_NE(copy.data.metafile, metafile);
    EXPECT_EQ(headless::MetafileRecordCount(copy.data.metafile), 1);
    DisposeEmbedData(&copy, EmbedType::metafile);
    EXPECT_EQ(headless::MetafileRecordCount(metafile), 1) << "the source keeps its own";

    BitmapRecord bitmap{};
    bitmap.version = bitmapRecordVersion;
    bitmap.widthInPixels = 4;
    bitmap.heightInPixels = 2;
    bitmap.bitsPerPixel = 8;
    bitmap.rowBytes = 4;
    bitmap.colorTableSlot = 0xDEAD;  // never believed
    // Two rows of 4 bytes follow the header. These 8 bytes and the header make up the block size
    // of 52 checked below.
    std::vector<uint8_t> bytes(sizeof bitmap + 8, 0x5A);
    std::memcpy(bytes.data(), &bitmap, sizeof bitmap);
    EmbedRef picture = MakeEmbed(EmbedType::bitmap);
    SetEmbedData(&memory, picture, bytes.data(), 0);
    // The slot in the stored bitmap comes out as 0, so the colour table is hung on data2 by hand
    // to give the copy a second block to duplicate.
    WithRecord<EmbedRecord>(picture, [&](EmbedRecord* r) { r->data2 = Bytes({1, 2, 3, 4}); });
    const EmbedRecord original = Read(picture);
    EXPECT_EQ(original.width, 4);
    EXPECT_EQ(GetByteSize(original.data.block), 52);
    EXPECT_EQ(WithRecord<BitmapRecord>(original.data.block, [](BitmapRecord* b) { return b->colorTableSlot; }), 0u);
    EmbedRecord bitmapCopy = original;
    CopyEmbedData(&bitmapCopy, EmbedType::bitmap);
    EXPECT_NE(bitmapCopy.data.block, original.data.block);
    EXPECT_NE(bitmapCopy.data2, original.data2);
    EXPECT_TRUE(EqualMemory(bitmapCopy.data2, original.data2));
    DisposeEmbedData(&bitmapCopy, EmbedType::bitmap);
    for (EmbedRef e : {source, picture}) Dispose(e);  // the fixture finds any block or metafile freed too few times
}

TEST_F(PicturesTest, OnlyOwnedDataIsFreed) {
    // A host handle and a number: disposal and copy leave them alone (no block is freed or duplicated).
    EmbedRecord handle{};
    handle.typeAndFlags = Raw(EmbedType::hostHandle);
    handle.data.hostHandle = 0x1234;
    EmbedRecord copy = handle;
    CopyEmbedData(&copy, EmbedType::hostHandle);
    EXPECT_EQ(copy.data.hostHandle, 0x1234);
    DisposeEmbedData(&handle, EmbedType::hostHandle);
    EmbedRecord number{};
    number.data.number = 77;
    // The number is not a block, and disposal has to tell that from the type alone.
    DisposeEmbedData(&number, EmbedType::object);
    EXPECT_EQ(number.data.number, 77);
}

TEST_F(PicturesTest, LinkedImageGoesWithItsLastEmbed) {
    const std::vector<WORD> record{0x041B, 1, 1, 0, 0};
    LinkedImageRecord image{};
    std::strcpy(image.fileSpec, "a.wmf");
    image.picture.metafile = headless::CreateTestMetafile(std::span(&record, 1));
    image.pictureKind = Raw(EmbedType::metafile);
    image.width = 20;
    image.height = 10;
    // Sharing starts the use count at 1, and the first embed takes over that use without adding to
    // it. Only the copy adds one, which makes 2.
    MemoryRef shared = kxShareEmbedData(document, &image, nullptr, -1);
    EXPECT_EQ(WithRecord<LinkedImageRecord>(shared, [](auto* r) { return r->useCount; }), 1);
    EmbedRef first = MakeEmbed(EmbedType::linkedImage);
    SetEmbedData(&memory, first, shared, 0);
    EXPECT_EQ(Read(first).width, 20);
    // Both records now name the same shared block, and CopyEmbedData counts the second use instead
    // of duplicating the picture.
    EmbedRecord second = Read(first);
    CopyEmbedData(&second, EmbedType::linkedImage);
    EXPECT_EQ(WithRecord<LinkedImageRecord>(shared, [](auto* r) { return r->useCount; }), 2);
    Dispose(first);
    EXPECT_EQ(headless::MetafileRecordCount(image.picture.metafile), 1) << "left to the other embed";
    DisposeEmbedData(&second, EmbedType::linkedImage);
    // The last use takes the metafile with it, and the record count of a metafile that is gone
    // reads as -1.
    EXPECT_EQ(headless::MetafileRecordCount(image.picture.metafile), -1);
}

TEST_F(PicturesTest, TextModeMetafilePlaysWhereTheEmbedStands) {
    // In order, these set the mapping mode, the window origin and the window extent, draw a
    // rectangle and shift the viewport origin. Only the rectangle may be played: the others would
    // replace the mapping that puts the picture where the embed stands.
    const std::vector<WORD> records[] = {
        {0x0103, MM_ANISOTROPIC}, {0x020B, 100, 100}, {0x020C, 5, 5}, {0x041B, 40, 30, 0, 0}, {0x0211, 3, 3}};
    HMETAFILE metafile = headless::CreateTestMetafile(records);
    HDC dc = headless::CreateTestDC(96, 96, 200, 200);
    EmbedRecord embed{};
    const Rectangle at{50, 70, 90, 100};
    // The log of calls is shared, so what earlier steps drew is cleared before the playing.
    headless::ClearDrawCalls();
    DocumentRecord* record = Record();
    PlayEmbedMetafile(record, metafile, dc, &embed, &at);
    Release();
    std::vector<std::vector<int32_t>> played;
    for (const headless::DrawCall& call : headless::DrawCalls()) {
        if (call.name != "PlayMetaFileRecord") continue;
        played.push_back(call.values);
        // The embed's left is 70 and its top 50. A window origin of -70, -50 makes the metafile's
        // point 0, 0 land at 70, 50 on the device.
        EXPECT_EQ(call.mapping.windowOrigin.x, -70);
        EXPECT_EQ(call.mapping.windowOrigin.y, -50);
    }
    EXPECT_EQ(played, (std::vector<std::vector<int32_t>>{{0x041B, 40, 30, 0, 0}}));
    EXPECT_EQ(headless::MappingOf(dc).windowOrigin.x, 0) << "the state is put back";
    DeleteDC(dc);
    DeleteMetaFile(metafile);
}

TEST_F(PicturesTest, OldBorderForms) {
    struct Case {
        std::vector<uint8_t> block;
        uint32_t border;
    };
    // A block gives side, style and width. The border keeps one byte a side, from the lowest up
    // left, right, top, bottom, with the width in the low bits and the style above it: width 9 at
    // the top is held at 7 and joins 0x40 as 0x47. Side 0 gives no border, whatever its style and
    // width.
    const Case cases[] = {
        {{0, 1, 3, 0}, 0},          {{1, 0, 0, 0}, 0x01010101},  // width 0 becomes 1, all sides
        {{2, 1, 9, 0}, 0x00470000},                              // top, width held at 7, style 1
        {{3, 2, 2, 0}, 0x12000000},                              // bottom, style 2
        {{4, 4, 3, 0}, 0x00000023},                              // left, style 4
        {{5, 3, 1, 0}, 0x00001100},                              // right, style 3
    };
    for (const Case& c : cases) {
        EmbedRecord embed{};
        ConvertOldEmbedBorder(&embed, c.block);
        EXPECT_EQ(embed.border, c.border) << int(c.block[0]);
    }
}

TEST_F(PicturesTest, FileStringsAreBoundedAndTerminated) {
    char name[64];
    const std::vector<uint8_t> longName(200, 'n');
    DocumentRecord* record = Record();
    StoreEmbedFileText(record, longName, name, sizeof name);
    // 63 characters and the closing zero fill the 64 bytes exactly.
    EXPECT_EQ(std::strlen(name), 63u);

    record->attributes2 |= DocumentAttribute2::readingWideText;
    std::vector<uint8_t> wide{0xFF, 0xFE};  // a byte-order mark
    // Each character is stored low byte first with a zero after it, as the mark 0xFF, 0xFE
    // announces. The mark itself must not show up in the name.
    for (char c : std::string("ab")) wide.insert(wide.end(), {uint8_t(c), 0});
    StoreEmbedFileText(record, wide, name, sizeof name);
    EXPECT_STREQ(name, "ab");
    // Read as wide text, 600 bytes are 300 characters, still more than the 127 that fit before the
    // zero.
    std::vector<uint8_t> tooLong(600, 'w');
    char stored[128];
    StoreEmbedFileText(record, tooLong, stored, sizeof stored);
    EXPECT_EQ(std::strlen(stored), 127u);
    // The document outlives this block of tests on its record, so the attribute is taken off again
    // before the release.
    Clear(record->attributes2, DocumentAttribute2::readingWideText);
    Release();
}

}  // namespace
}  // namespace kx::testing
