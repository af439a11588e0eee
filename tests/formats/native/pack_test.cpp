// The packed items: their bytes, the compaction of repeats, and reading them back, also from damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/native/pack.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Packed and Unpacked are two halves of a round trip: the first turns pack calls into a plain byte
// vector, the second opens a reading stream over such a vector. Tests can therefore compare exact
// bytes, feed damaged ones, or pass the result of one to the other. Both make and dispose their
// own block, so nothing carries over between calls.
class PackTest : public EngineFixture {
protected:
    // The caller owns the block and has to dispose it.
    MemoryRef NewBlock(const Bytes& bytes) {
        const MemoryRef block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(bytes.size()), 0, false);
        if (!bytes.empty()) std::memcpy(UseMemory(block), bytes.data(), bytes.size());
        UnuseMemory(block);
        return block;
    }

    // Copies the bytes while the block is in use, so the result outlives the block.
    Bytes Contents(MemoryRef block) {
        const uint8_t* const first = static_cast<const uint8_t*>(UseMemory(block));
        Bytes bytes(first, first + GetMemorySize(block));
        UnuseMemory(block);
        return bytes;
    }

    // What `pack` writes into a fresh stream, compacted and ended.
    template <typename Pack>
    Bytes Packed(Pack pack) {
        const MemoryRef block = kxAllocateNewRef(&memory, 1, 0, 0, false);
        PackStream stream;
        OpenPackOutput(&stream, block);
        pack(&stream);
        // PackEnd must come before the contents are taken: it puts the closing 0x03 there, which
        // stands even when nothing was packed.
        PackEnd(&stream);
        Bytes bytes = Contents(block);
        DisposeMemory(block);
        return bytes;
    }

    // Runs `unpack` on a stream over `bytes`.
    template <typename Unpack>
    void Unpacked(const Bytes& bytes, Unpack unpack) {
        const MemoryRef block = NewBlock(bytes);
        PackStream stream;
        OpenPackStream(&stream, block, 0);
        unpack(&stream);
        ClosePackStream(&stream);
        EXPECT_EQ(Contents(block), bytes) << "unpacking never writes";
        DisposeMemory(block);
    }
};

// The low bits of a code tell the kind: 1 for a 16-bit number, 2 for a 32-bit one, followed by
// upper-case hexadecimal digits. Adding 0x80 means the last number once more; adding 0xC0 means a
// run whose count follows as a raw byte. So 5, 5, 5, 5 becomes 01 '5' and then C1 03, three
// repeats after the first.
TEST_F(PackTest, NumbersAndTheirRepeatsHaveTheDescribedBytes) {
    EXPECT_EQ(Packed([](PackStream* s) {
                  for (int32_t value : {5, 5, 5, 5, -1}) PackNumber(s, PackKind::number16, value);
              }),
              (Bytes{0x01, '5', 0xC1, 0x03, 0x01, '-', '1', 0x03}));
    // A fresh stream never starts with a repeat, even of 0; a byte string between two equal numbers leaves the
    // repeat; the kinds of the two numbers do not matter.
    EXPECT_EQ(Packed([](PackStream* s) {
                  // The first 0 is written out in full. After the string "xy" the two 7s are still
                  // repeats of the 7 before it, giving 82 for the 32-bit one and 81 for the 16-bit
                  // one.
                  PackNumber(s, PackKind::number32, 0);
                  PackNumber(s, PackKind::number32, 7);
                  PackBytes(s, "xy", 2);
                  PackNumber(s, PackKind::number32, 7);
                  PackNumber(s, PackKind::number16, 7);
              }),
              (Bytes{0x02, '0', 0x02, '7', 0x00, '2', ',', 'x', 'y', 0x82, 0x81, 0x03}));
    // A signed field of 0xFFFF is -1; unsigned, it is FFFF. Both come back as 0xFFFF in a 16-bit field.
    const Bytes sixteen = Packed([](PackStream* s) {
        // The casts decide the digits: the sign-extended value packs as "-1", the zero-extended
        // one as "FFFF". A reader has to narrow the result to 16 bits before comparing, as the
        // casts below do.
        PackNumber(s, PackKind::number16, static_cast<int16_t>(-1));
        PackNumber(s, PackKind::number16, static_cast<uint16_t>(0xFFFF));
        PackNumber(s, PackKind::number32, INT32_MIN);
    });
    EXPECT_EQ(sixteen, (Bytes{0x01, '-', '1', 0x01, 'F', 'F', 'F', 'F', 0x02, '-', '8', '0', '0', '0', '0', '0', '0',
                              '0', 0x03}));
    Unpacked(sixteen, [](PackStream* s) {
        EXPECT_EQ(static_cast<uint16_t>(UnpackNumber(s)), 0xFFFF);
        EXPECT_EQ(static_cast<uint16_t>(UnpackNumber(s)), 0xFFFF);
        EXPECT_EQ(UnpackNumber(s), INT32_MIN);
        EXPECT_EQ(UnpackNumber(s), 0) << "past the data";
        EXPECT_FALSE(UnpackHasData(s));
    });
}

TEST_F(PackTest, RunsOfRepeatsAreCutAt127) {
    struct Case {
        int count;
        Bytes expected;
    };
    // A count of n gives one full number and n - 1 repeats. Two repeats stay as two single codes,
    // and three or more become a run. For 130 the 129 repeats split into a run of 127 and two
    // singles; for 131 the 130 repeats split into runs of 127 and 3.
    const Case cases[] = {
        {3, {0x01, '9', 0x81, 0x81, 0x03}},           {4, {0x01, '9', 0xC1, 3, 0x03}},
        {128, {0x01, '9', 0xC1, 127, 0x03}},          {130, {0x01, '9', 0xC1, 127, 0x81, 0x81, 0x03}},
        {131, {0x01, '9', 0xC1, 127, 0xC1, 3, 0x03}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = Packed([&](PackStream* s) {
            for (int i = 0; i < c.count; ++i) PackNumber(s, PackKind::number16, 9);
        });
        EXPECT_EQ(bytes, c.expected) << c.count;
        Unpacked(bytes, [&](PackStream* s) {
            // The size is that of the unpacked data, 2 bytes for each 16-bit number: 130 numbers
            // make 260 bytes, however few bytes the runs take.
            EXPECT_EQ(UnpackedSize(s), 2 * c.count) << c.count;
            for (int i = 0; i < c.count; ++i) ASSERT_EQ(UnpackNumber(s), 9) << c.count << " at " << i;
            EXPECT_EQ(UnpackNumber(s), 0) << c.count;
        });
    }
}

TEST_F(PackTest, ByteStringsAndEmptyItems) {
    // An empty string and a null block leave no item at all, so a reader can't tell that they were
    // packed.
    EXPECT_EQ(Packed([&](PackStream* s) {
                  PackBytes(s, "", 0);
                  PackRefBytes(s, nullptr);
              }),
              (Bytes{0x03}))
        << "nothing is written for no bytes";
    // The length counts the 0xFE put before the text as well: one marker byte and two letters make
    // 3.
    EXPECT_EQ(Packed([](PackStream* s) { PackTextBytes(s, "ab", 2, true); }),
              (Bytes{0x00, '3', ',', 0xFE, 'a', 'b', 0x03}));
    const Bytes bytes = Packed([](PackStream* s) {
        PackBytes(s, "hello", 5);
        PackNumber(s, PackKind::number16, 3);
    });
    Unpacked(bytes, [](PackStream* s) {
        int32_t length = -1;
        // The string's bytes begin after its code, one length digit and the comma, hence 3 past
        // the cursor. Peeking does not move the stream, so the read below still finds the whole
        // string.
        EXPECT_EQ(UnpackPeekBytes(s, &length), s->cursor + 3);
        EXPECT_EQ(length, 5);
        char small[3] = {};
        // Only 2 bytes are copied, but the full length 5 is returned and the cursor passes the
        // whole string. The third byte of the buffer stays zero and ends the text for the
        // comparison.
        EXPECT_EQ(UnpackBytesMax(s, small, 2), 5) << "steps over the whole string";
        EXPECT_EQ(std::string(small), "he");
        EXPECT_EQ(UnpackPeekBytes(s, &length), s->cursor) << "a number is no string";
        EXPECT_EQ(length, 0);
        // Asking for a string where a number stands yields 0 and leaves the number in place, which
        // is why 3 can still be read afterwards.
        EXPECT_EQ(UnpackBytesMax(s, small, 2), 0);
        EXPECT_EQ(UnpackNumber(s), 3);
    });
    int32_t value = 0;
    const uint8_t digits[] = {'1', 'a'};
    // The result is how many digits were used, and the value is built from those alone.
    EXPECT_EQ(ParseHexNumber(digits, 2, &value), 1) << "a lower-case letter ends the digits";
    EXPECT_EQ(value, 1);
}

TEST_F(PackTest, AStreamOpenedAtTheEndOfItsBlockHasNothingToRead) {
    const MemoryRef block = NewBlock({0x01, '5', 0x03});
    PackStream stream;
    // Offset 3 equals the block's size, which is allowed and leaves 0 bytes; offset 1 below leaves
    // 2.
    OpenPackStream(&stream, block, 3);
    EXPECT_EQ(stream.bytesLeft, 0);
    EXPECT_EQ(UnpackNumber(&stream), 0);
    ClosePackStream(&stream);
    OpenPackStream(&stream, block, 1);
    EXPECT_EQ(stream.bytesLeft, 2);
    ClosePackStream(&stream);
    DisposeMemory(block);
}

// Whatever the bytes, no read leaves them, and a damaged item ends the data.
TEST_F(PackTest, DamagedItemsEndTheDataWithinTheirBytes) {
    // The number is what the first UnpackNumber returns after a string read has been tried. It is
    // 0 where the damage comes first, since the sound 01 '4' behind it must not be reached. A
    // number cut by the end keeps the digits it has, 0x12, and nine digits keep their low 32 bits:
    // 123456789 becomes 0x23456789.
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t firstNumber;
    };
    const Case cases[] = {
        {"string longer than the data", {0x00, 'F', 'F', ',', 'a', 0x01, '4'}, 0},
        {"negative string length", {0x00, '-', '1', ',', 0x01, '4'}, 0},
        {"string without length digits", {0x00, ',', 0x01, '4'}, 0},
        {"string header cut", {0x00, '1'}, 0},
        {"unknown code", {0x55, 0x01, '4'}, 0},
        {"run without its count", {0x01, '4', 0xC1}, 4},
        {"digits cut by the end", {0x02, '1', '2'}, 0x12},
        {"digits overflowing 32 bits", {0x02, '1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x23456789},
    };
    for (const Case& c : cases) {
        Unpacked(c.bytes, [&](PackStream* s) {
            EXPECT_LE(UnpackedSize(s), 8) << c.what;
            char buffer[4];
            // A string read on a number changes nothing, while on a damaged string it ends the
            // data, so one sequence of calls serves all cases.
            UnpackBytesMax(s, buffer, 4);
            const int32_t first = UnpackNumber(s);
            EXPECT_EQ(first, c.firstNumber) << c.what;
            // Once the data has ended, further reads keep giving 0. For the run without its count
            // this shows that the earlier 4 is not repeated.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(UnpackNumber(s), 0) << c.what;
            EXPECT_EQ(UnpackBytesToRef(s, nullptr), 0) << c.what;
            EXPECT_EQ(UnpackNewBlock(&memory, s), nullptr) << c.what;
            EXPECT_GE(s->bytesLeft, 0) << c.what;
        });
    }
}

// A count is checked against the data without walking past what it needs; the answer is the whole size's.
TEST_F(PackTest, UnpackedSizeReachesAnswersAsTheWholeSizeDoes) {
    // Unpacks to 5 + 4 + 2 = 11 bytes, mixing strings with a number.
    const Bytes strings = Packed([](PackStream* s) {
        PackBytes(s, "hello", 5);
        PackNumber(s, PackKind::number32, -70000);
        PackBytes(s, "ab", 2);
    });
    // The 139 repeats need two runs, 127 and 12, and the whole unpacks to 140 * 2 + 4 = 284 bytes.
    const Bytes runs = Packed([](PackStream* s) {
        for (int i = 0; i < 140; ++i) PackNumber(s, PackKind::number16, 9);
        PackNumber(s, PackKind::number32, 1);
    });
    const std::vector<Bytes> cases = {
        {0x03}, strings, runs, {0x00, 'F', 'F', ',', 'a', 0x01, '4'}, {0x01, '4', 0xC1}, {0x01, '4', 0x55, 0x01, '4'}};
    for (size_t c = 0; c < cases.size(); ++c) {
        Unpacked(cases[c], [&](PackStream* s) {
            // Also from inside a run, with repeats still to deliver.
            for (int step = 0; step < 3; ++step) {
                const int32_t size = UnpackedSize(s);
                // Goes from below zero to just past the size, so that both answers and the exact
                // boundary are met, also when the size is 0.
                for (int32_t bytes = -1; bytes <= size + 2; ++bytes) {
                    EXPECT_EQ(UnpackedSizeReaches(s, bytes), size >= bytes)
                        << "case " << c << " step " << step << " bytes " << bytes;
                }
                // Moves on by one number, which puts the stream inside the run of 9s: the sizes
                // there are 284, 282 and 280.
                UnpackNumber(s);
            }
        });
    }
}

TEST_F(PackTest, RecordsComeBackAsTheyWerePacked) {
    LinePoint points[2] = {};
    // The values cover a 16-bit field with its top bit set, a negative number and one too large
    // for 16 bits.
    points[0] = {7, 0xFFF0, -3, LinePointFlags::lineStart, 0, 0, 70000, {1, 2, 3, 4}};
    points[1].flags = terminatorFlags;
    const TabStop tabs[1] = {{1, -720, 2, 0x7FFFFFFF}};
    const EngineColor color{0xFFFF, 0, 0x8000, 1};
    const Rectangle rectangle{-5, 6, 70000, -80000};
    const Bytes bytes = Packed([&](PackStream* s) {
        // The items carry no names, only kinds and values, so they must be unpacked in the order
        // in which they are packed here.
        PackLinePoints(s, points, 2);
        PackTabStops(s, tabs, 1);
        PackColor(s, color);
        PackRectangle(s, rectangle);
        PackPoint(s, Point{9, -9});
    });
    Unpacked(bytes, [&](PackStream* s) {
        // After the line points come a tab stop of 16 bytes, a colour of four 16-bit parts, a
        // rectangle of four 32-bit sides and a point of two 32-bit numbers.
        EXPECT_EQ(UnpackedSize(s), 2 * packedLinePointSize + 16 + 8 + 16 + 8);
        LinePoint back[2];
        // The fill makes any byte that unpacking leaves unset show up in the comparison of whole
        // records.
        std::memset(back, 0x5A, sizeof(back));
        UnpackLinePoints(s, back, 2);
        EXPECT_EQ(std::memcmp(back, points, sizeof(points)), 0);
        TabStop tab{};
        UnpackTabStops(s, &tab, 1);
        EXPECT_EQ(tab, tabs[0]);
        EngineColor colorBack{};
        UnpackColor(s, &colorBack);
        EXPECT_EQ(colorBack, color);
        Rectangle rectangleBack{};
        UnpackRectangle(s, &rectangleBack);
        EXPECT_EQ(rectangleBack, rectangle);
        Point point{};
        UnpackPoint(s, &point);
        EXPECT_EQ(point, (Point{9, -9}));
    });
}

TEST_F(PackTest, PackedArraysFollowEachOtherInOneBlock) {
    const MemoryRef shorts = kxAllocateNewRef(&memory, 2, 3, 0, false);
    WithRecords<int16_t>(shorts, [](std::span<int16_t> values) {
        values[0] = -2;
        values[1] = 300;
        values[2] = 300;
    });
    const MemoryRef text = NewBlock({'a', 'b', 'c'});
    const MemoryRef target = kxAllocateNewRef(&memory, 1, 0, 0, false);
    // Packing adds to the end of the target, so the second array lands behind the first.
    PackArrayToRef(shorts, target, PackedArrayWidth::shorts);
    PackArrayToRef(text, target, PackedArrayWidth::bytes);
    const MemoryRef shortsBack = kxAllocateNewRef(&memory, 2, 0, 0, false);
    const MemoryRef textBack = kxAllocateNewRef(&memory, 1, 0, 0, false);
    int32_t offset = 0;
    // The offset goes in as the start of one array and comes out as the start of the next. Arrays
    // have to be read in the order and with the widths they were packed with.
    UnpackPackedArray(target, shortsBack, &offset, PackedArrayWidth::shorts);
    UnpackPackedArray(target, textBack, &offset, PackedArrayWidth::bytes);
    EXPECT_EQ(offset, GetMemorySize(target));
    EXPECT_TRUE(EqualMemory(shorts, shortsBack));
    EXPECT_EQ(Contents(textBack), (Bytes{'a', 'b', 'c'}));
    // The target still holds "abc" from the call before, so a size of 0 shows that it was emptied
    // and not merely left alone.
    UnpackPackedArray(target, textBack, &offset, PackedArrayWidth::bytes);
    EXPECT_EQ(GetMemorySize(textBack), 0) << "nothing left empties the target";
    for (MemoryRef block : {shorts, text, target, shortsBack, textBack}) DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
