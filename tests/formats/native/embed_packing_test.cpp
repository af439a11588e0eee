// Point lists and bitmap records of embeds in the engine's own file.
#include <cstring>

#include <gtest/gtest.h>

#include "formats/native/embed_packing.h"
#include "formats/native/pack.h"
#include "kxtext/embed.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "native_file.h"
#include "tests/support/engine_fixture.h"

namespace kx::testing {
namespace {

// Packs embed point lists and bitmap records, unpacks them again and compares the bytes, then
// hand-builds streams whose sizes and counts contradict each other and expects badFormat. A test
// fills the packed block through Write and takes it apart through Read, so a Write has to come
// before the Read that checks it. Blocks made by Bytes or returned by an unpacker belong to the
// test, which disposes of them.
class EmbedPackingTest : public WithPackedData<EngineFixture> {
protected:
    template <typename Unpack>
    void Read(Unpack&& unpack) {
        UnpackBlock(data, unpack);
    }
    MemoryRef Bytes(const void* bytes, int32_t count) { return NewMemoryFromBytes(&memory, bytes, 1, count); }
};

// Laid out like the block of a two-point list: 8 bytes of header words, then two points of 8 bytes
// each, 24 in all with no padding, so the whole struct can be compared with memcmp.
struct TwoPoints {
    EmbedPointList header;
    Point points[2];
};

TEST_F(EmbedPackingTest, PointListsRoundTripAndNoListIsOneZero) {
    const TwoPoints list{{30, 20, 0, 2}, {{1, 2}, {-3, 40}}};
    const MemoryRef source = Bytes(&list, sizeof list);
    Write([&](PackStream* out) { PackEmbedPoints(out, source); });
    // The items as written: the size, the four header words, then each point's two longs.
    Read([&](PackStream* in) {
        EXPECT_EQ(UnpackNumber(in), 24);
        for (const int32_t word : {30, 20, 0, 2, 1, 2, -3, 40}) EXPECT_EQ(UnpackNumber(in), word);
        // Nothing may follow the last point, so an extra item in the packed form fails here.
        EXPECT_FALSE(UnpackHasData(in));
    });
    MemoryRef back = nullptr;
    Read([&](PackStream* in) { back = UnpackEmbedPoints(in); });
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(GetMemorySize(back), 24);
    EXPECT_EQ(std::memcmp(UseMemory(back), &list, sizeof list), 0);
    UnuseMemory(back);
    DisposeMemory(back);
    DisposeMemory(source);

    Write([&](PackStream* out) { PackEmbedPoints(out, nullptr); });
    Read([&](PackStream* in) { EXPECT_EQ(UnpackEmbedPoints(in), nullptr); });
}

TEST_F(EmbedPackingTest, PointCountsTheSizeCannotHoldFailTheRead) {
    // With an 8-byte header and 8 bytes a point, 3 points need 32 bytes, not 24; 4 and -8 cannot
    // hold the header; -1 is no count. In the last case 8 + 4 * 8 = 40 agrees, but only one of the
    // four points is in the stream.
    struct Case {
        int32_t size;
        int16_t count;
        int points;  // written after the header
    } const cases[] = {{24, 3, 3}, {4, 0, 0}, {-8, 0, 0}, {24, -1, 0}, {40, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Write([&](PackStream* out) {
            PackNumber(out, PackKind::number32, c.size);
            // Only the last word, the count, varies. The elements share one type because the
            // braced list cannot be deduced otherwise.
            for (const int16_t word : {int16_t{1}, int16_t{1}, int16_t{0}, c.count}) {
                PackNumber(out, PackKind::number16, word);
            }
            for (int index = 0; index < c.points; ++index) PackPoint(out, Point{index, index});
        });
        MemoryRef back = nullptr;
        Read([&](PackStream* in) {
            EXPECT_EQ(Try(&memory, [&] { back = UnpackEmbedPoints(in); }), FailureCode::badFormat);
        });
        // The failure leaves the lambda before the assignment, so the result stays null.
        EXPECT_EQ(back, nullptr);
    }
}

TEST_F(EmbedPackingTest, BitmapRecordsRoundTripWithoutTheirColourTableSlot) {
    // The 8 extra bytes are the pixels: 2 rows of rowBytes 4.
    uint8_t bytes[sizeof(BitmapRecord) + 8] = {};
    BitmapRecord header{};
    header.version = bitmapRecordVersion;
    header.widthInPixels = 2;
    header.heightInPixels = 2;
    header.bitsPerPixel = 8;
    header.rowBytes = 4;
    // Nonzero on purpose: the slot must read back as 0, which a zero here could not show.
    header.colorTableSlot = 0xDEADBEEF;
    std::memcpy(bytes, &header, sizeof header);
    for (int index = 0; index < 8; ++index) bytes[sizeof header + index] = static_cast<uint8_t>(index + 1);
    const MemoryRef record = Bytes(bytes, sizeof bytes);
    const uint8_t colours[] = {1, 2, 3, 4, 5, 6};
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable);
        const MemoryRef table = withTable ? Bytes(colours, sizeof colours) : nullptr;
        Write([&](PackStream* out) { PackEmbedData(out, record, table); });
        MemoryRef backTable = nullptr;
        MemoryRef back = nullptr;
        Read([&](PackStream* in) { back = UnpackEmbedData(in, &backTable); });
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(GetMemorySize(back), static_cast<int32_t>(sizeof bytes));
        uint8_t expected[sizeof bytes];
        std::memcpy(expected, bytes, sizeof bytes);
        std::memset(expected + offsetof(BitmapRecord, colorTableSlot), 0, 4);
        EXPECT_EQ(std::memcmp(UseMemory(back), expected, sizeof bytes), 0);
        UnuseMemory(back);
        ASSERT_EQ(backTable != nullptr, withTable);
        if (withTable) {
            EXPECT_EQ(std::memcmp(UseMemory(backTable), colours, sizeof colours), 0);
            UnuseMemory(backTable);
        }
        DisposeNonNilMemory(backTable);
        DisposeMemory(back);
        DisposeNonNilMemory(table);
    }
    DisposeMemory(record);
}

// The last two cases upset the colour table: 8 bytes claimed with 4 written, then a negative
// count.
TEST_F(EmbedPackingTest, BitmapCountsThatDisagreeWithTheirBytesFailTheRead) {
    const uint8_t header[sizeof(BitmapRecord)] = {};
    struct Case {
        int32_t count;
        int32_t tableCount;
        int32_t tableBytes;
    } const cases[] = {{50, 0, 0}, {10, 0, 0}, {44, 8, 4}, {44, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Write([&](PackStream* out) {
            PackNumber(out, PackKind::number32, c.count);
            PackBytes(out, header, sizeof header);
            PackNumber(out, PackKind::number32, c.tableCount);
            PackBytes(out, header, c.tableBytes);
        });
        MemoryRef table = nullptr;
        Read([&](PackStream* in) {
            EXPECT_EQ(Try(&memory, [&] { UnpackEmbedData(in, &table); }), FailureCode::badFormat);
        });
        // The table comes back through a pointer, so a failed read could leave it set even though
        // no result is returned.
        EXPECT_EQ(table, nullptr);
    }
}

}  // namespace
}  // namespace kx::testing
