// The row unpackers, region and row skipping, and the angle sum of the picture converter, fed bytes worked
// out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pict/converter.h"
#include "formats/pict/pixmaps.h"
#include "formats/pict/shapes.h"
#include "memory/blocks.h"
#include "support/engine_fixture.h"

namespace kx {
namespace {

// Builds readers over literal byte vectors and checks three things: what was written, the result
// code, and where the cursor stopped. CursorOver makes the cursor and ImageOf the row geometry;
// the tables then drive one function per case. The cursor borrows the vector's storage, so the
// vector has to outlive it and must not be resized meanwhile. These byte cases need no engine
// memory and pass null for it; only the disposal test runs on a fixture, because it fills the
// cursor's scratch slots with real blocks.
PictCursor CursorOver(const std::vector<uint8_t>& bytes, uint8_t version = 2) {
    return PictCursor{bytes.data(), bytes.data() + bytes.size(), false, version, nullptr, {}};
}

// Both row lengths get the same value, and the unpacking test passes that value once more as the
// row length argument, so the three agree in every case.
PictImage ImageOf(int32_t rows, int32_t width, int32_t rowBytes) {
    PictImage image{};
    image.bounds = {0, 0, rows, width};
    image.rowBytes = rowBytes;
    image.dataRowBytes = rowBytes;
    return image;
}

// The two bitmap values lead to the same function and differ only in its last argument, which says
// whether the rows are stored plain.
enum class Unpacker { bytes, words, planes, bitmapPacked, bitmapUnpacked };

// A flag byte below 0x80 copies flag + 1 units and one above 0x80 repeats the next unit 257 - flag
// times. In "byte runs" 0x02 copies 1, 2, 3 and 0xFC (252) repeats 9 five times, which fills the 8
// bytes of the row.
TEST(PictReaders, UnpackersFillRowsByTheirRuns) {
    struct Case {
        const char* what;
        Unpacker unpacker;
        // True when the count before each row takes two bytes: 0x00, 0x02 announces the two bytes
        // 0xFD, 0x55, and these repeat 0x55 four times.
        bool wordCounts;
        int32_t rows, width, rowLength;
        std::vector<uint8_t> input;
        std::vector<uint8_t> rowsOut;  // every row, back to back
        // 0 when all rows were filled, 1 when the data ran out first.
        int16_t result;
    };
    const Case cases[] = {
        // A count of 0 is read again; a flag of 0x80 is passed over; the count does not bound the runs.
        {"byte runs",
         Unpacker::bytes,
         false,
         1,
         8,
         8,
         {0x00, 0x05, 0x80, 0x02, 1, 2, 3, 0xFC, 9},
         {1, 2, 3, 9, 9, 9, 9, 9},
         0},
        {"word counts", Unpacker::bytes, true, 1, 4, 4, {0x00, 0x02, 0xFD, 0x55}, {0x55, 0x55, 0x55, 0x55}, 0},
        // A run past the row's end is cut there and the next row starts with its own count.
        {"runs cut at the row end",
         Unpacker::bytes,
         false,
         2,
         4,
         4,
         {2, 0xF9, 7, 5, 0x03, 1, 2, 3, 4},
         {7, 7, 7, 7, 1, 2, 3, 4},
         0},
        {"data ending early", Unpacker::bytes, false, 1, 4, 4, {5, 0x02, 1}, {1, 0, 0, 0}, 1},
        {"16-bit runs, high byte first",
         Unpacker::words,
         false,
         1,
         4,
         8,
         {6, 0x00, 0x12, 0x34, 0xFE, 0xAB, 0xCD},
         {0x12, 0x34, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD},
         0},
        // Planes red (1, 2), green (3, 4), blue (5, 6) of a row two pixels wide give blue, green, red pixels.
        {"component planes", Unpacker::planes, false, 1, 2, 6, {7, 0x05, 1, 2, 3, 4, 5, 6}, {5, 3, 1, 6, 4, 2}, 0},
        {"planes with a repeat and a fourth plane dropped",
         Unpacker::planes,
         false,
         1,
         1,
         3,
         {5, 0xFE, 8, 0x80, 0x00, 9},
         {8, 8, 8},
         0},
        {"a plane row longer than the data", Unpacker::planes, false, 1, 1, 3, {9, 0x00, 1}, {0, 0, 0}, 1},
        {"a packed bitmap", Unpacker::bitmapPacked, false, 1, 64, 8, {2, 0xF9, 0xAA}, std::vector<uint8_t>(8, 0xAA), 0},
        {"an unpacked bitmap",
         Unpacker::bitmapUnpacked,
         false,
         2,
         32,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PictCursor cursor = CursorOver(test.input);
        const PictImage image = ImageOf(test.rows, test.width, test.rowLength);
        // The buffer starts zeroed and has the exact size of the rows, so bytes that a failing
        // unpacker never reached compare as 0: "data ending early" keeps the 1 it read and three
        // zeros.
        std::vector<uint8_t> buffer(static_cast<size_t>(test.rows * test.rowLength));
        int16_t result = 0;
        switch (test.unpacker) {
            case Unpacker::bytes:
                result = UnpackPictByteRows(&cursor, buffer.data(), test.wordCounts, image, test.rowLength);
                break;
            // Here the flags count 16-bit units: 0x00 copies the one word 0x1234 and 0xFE repeats
            // 0xABCD three times, 2 + 6 = 8 bytes.
            case Unpacker::words:
                result = UnpackPictWordRows(&cursor, buffer.data(), test.wordCounts, image, test.rowLength);
                break;
            case Unpacker::planes:
                result = UnpackPictPlaneRows(&cursor, buffer.data(), test.wordCounts, image, test.rowLength);
                break;
            // The packed case reads a count and then a run, 0xF9 giving eight bytes of 0xAA. The
            // unpacked one has no counts at all, and its eight bytes are two rows of four.
            case Unpacker::bitmapPacked:
            case Unpacker::bitmapUnpacked:
                result = UnpackPictBitMapRows(&cursor, buffer.data(), test.wordCounts, image, test.rowLength,
                                              test.unpacker == Unpacker::bitmapUnpacked);
                break;
        }
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(buffer, test.rowsOut);
        // Dropped data still has to be consumed: in the fourth-plane case 0xFE fills the three
        // planes, and the 0x00, 9 after it must be read although the 9 goes nowhere. After a
        // failure the position is left unchecked.
        if (test.result == 0) {
            EXPECT_EQ(cursor.at, cursor.end) << "every byte of the rows is read";
        }
    }
}

// Skipping trusts the counts and never looks at the runs. Two rows with counts 3 and 2 take 1 + 3
// + 1 + 2 = 7 bytes; version 2 passes one more to reach an even 8, version 1 stops at 7.
TEST(PictReaders, PackedRowsArePassedOverByTheirCounts) {
    struct Case {
        const char* what;
        uint8_t version;
        int32_t rows, rowBytes;
        std::vector<uint8_t> input;
        // Bytes between the start of the input and the cursor afterwards. In the failing case the
        // count 9 has one byte behind it, and the cursor is expected at the end of the data, 6,
        // not beyond.
        size_t passed;
        int16_t result;
    };
    const Case cases[] = {
        {"byte counts and a pad", 2, 2, 10, {3, 0, 0, 0, 2, 0, 0, 0xEE, 0xEE}, 8, 0},
        {"no pad in version 1", 1, 2, 10, {3, 0, 0, 0, 2, 0, 0, 0xEE}, 7, 0},
        {"word counts for long rows", 2, 1, 300, {0, 1, 0, 0xEE, 0xEE}, 4, 0},
        {"rows past the end", 2, 2, 10, {3, 0, 0, 0, 9, 0}, 6, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PictCursor cursor = CursorOver(test.input, test.version);
        EXPECT_EQ(SkipPictPackedRows(&cursor, test.rows, test.rowBytes), test.result);
        EXPECT_EQ(static_cast<size_t>(cursor.at - test.input.data()), test.passed);
    }
}

TEST(PictReaders, RegionsArePassedOverAndTheirBoxesShifted) {
    // A region of size 13 in version 2 has 3 bytes of scan lines and a pad; then comes the byte 0xEE.
    const std::vector<uint8_t> region = {0, 13, 0xFF, 0xFB, 0, 10, 0, 20, 0, 30, 1, 2, 3, 0, 0xEE};
    // The size counts itself: 2 bytes of size, 8 of box and 3 of scan lines make 13, and the pad
    // makes 14. The byte 0xEE must stay unread.
    PictCursor cursor = CursorOver(region);
    EXPECT_EQ(SkipPictRegion(&cursor), 0);
    EXPECT_EQ(cursor.at, region.data() + 14);
    const std::vector<uint8_t> tooSmall = {0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    // Ten bytes are present, enough for a size and a box, so it is the stated size of 9 that makes
    // this fail and not the end of the data.
    PictCursor small = CursorOver(tooSmall);
    EXPECT_EQ(SkipPictRegion(&small), 1);

    // A negative top or left moves to 0 and the opposite edge moves by the same amount, so the box
    // keeps its height and width: top -5 and bottom 20 become 0 and 25. Edges that are not
    // negative stay put.
    struct Case {
        Rectangle bounds, shifted;
    };
    const Case cases[] = {
        {{-5, 10, 20, 30}, {0, 10, 25, 30}},
        {{3, -4, 5, 6}, {3, 0, 5, 10}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& test : cases) {
        const Rectangle box = PictRegionBoxToRect(PictRegion{10, test.bounds});
        EXPECT_EQ(box.top, test.shifted.top);
        EXPECT_EQ(box.left, test.shifted.left);
        EXPECT_EQ(box.bottom, test.shifted.bottom);
        EXPECT_EQ(box.right, test.shifted.right);
    }
}

// The sum is brought back into 0 to 359, so 10 - 20 gives 350. In these cases wrapped is set
// exactly when that sum is smaller than the starting angle: 300 + 90 ends at 30 and sets it, 0 +
// 360 ends at 0 and does not.
TEST(PictReaders, AnglesAddWithinATurn) {
    struct Case {
        int16_t angle, sweep, sum;
        bool wrapped;
    };
    const Case cases[] = {
        {10, 20, 30, false}, {300, 90, 30, true}, {0, 360, 0, false}, {10, -20, 350, false}, {90, -90, 0, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.angle) + " + " + std::to_string(test.sweep));
        // Both outputs start with values that no case expects, so a call that leaves either of
        // them unwritten fails.
        int16_t sum = -1;
        bool wrapped = !test.wrapped;
        AddPictAngles(test.angle, test.sweep, &sum, &wrapped);
        EXPECT_EQ(sum, test.sum);
        EXPECT_EQ(wrapped, test.wrapped);
    }
}

// The blocks of an image are released whether in use or not, and their slots emptied; the text slot is not
// the image's. The fixture finds any block left behind.
class PictRecordTest : public testing::EngineFixture {};

TEST_F(PictRecordTest, DisposingTheRecordReleasesItsBlocks) {
    PictCursor cursor{nullptr, nullptr, false, 2, &memory, {}};
    for (const PictScratch slot : {pictColorSlot, pictDataSlot, pictBitsSlot})
        cursor.scratch[slot] = kxAllocateNewRef(&memory, 1, 16, 0, 1);
    // Two uses are left open on the data block, so the disposal has to cope with a block that is
    // still in use more than once.
    UseMemory(cursor.scratch[pictDataSlot]);
    UseMemory(cursor.scratch[pictDataSlot]);
    const MemoryRef text = kxAllocateNewRef(&memory, 1, 4, 0, 1);
    cursor.scratch[pictTextSlot] = text;
    DisposePictRecord(&cursor);
    for (const PictScratch slot : {pictColorSlot, pictDataSlot, pictBitsSlot}) EXPECT_EQ(cursor.scratch[slot], nullptr);
    EXPECT_EQ(cursor.scratch[pictTextSlot], text);
    DisposePictRecord(&cursor);  // nothing left to release
    // The disposal leaves the text block alone, so the test has to free it itself or the fixture
    // would find it left behind.
    DisposeMemory(text);
}

}  // namespace
}  // namespace kx
