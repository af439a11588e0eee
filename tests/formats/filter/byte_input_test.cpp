// The readers' byte input over a source of the tests' own (which can fail from a given position on) and their
// text output into the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/filter/byte_input.h"
#include "formats/filter/import_filter.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Bytes that read back until `failAt`; a transfer that would reach beyond it answers ioFailed.
struct TestSource {
    std::string bytes;
    // The default lies beyond any source here, so that only the size limits a transfer.
    int32_t failAt = INT32_MAX;
};

// The position comes with each transfer, so a seek has nothing to do. ioGetEnd answers through
// data, which then points to an int32_t.
FailureCode TestSourceProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    TestSource* const source = reinterpret_cast<TestSource*>(refCon);
    const auto size = static_cast<int32_t>(source->bytes.size());
    switch (verb) {
        case FilterIOVerb::ioGetEnd: *static_cast<int32_t*>(data) = size; return FailureCode::none;
        case FilterIOVerb::ioSeek: return FailureCode::none;
        case FilterIOVerb::ioTransfer:
            // A transfer succeeds whole or not at all. With failAt 10, four bytes from position 8
            // reach 12 and fail, although bytes 8 and 9 could be read; *position then stays at 8.
            if (*position < 0 || *count < 0 || *position + *count > std::min(size, source->failAt)) {
                return FailureCode::ioFailed;
            }
            std::memcpy(data, source->bytes.data() + *position, static_cast<size_t>(*count));
            *position += *count;
            return FailureCode::none;
        default: return FailureCode::ioFailed;
    }
}

// Puts the byte order mark first, then two bytes for each character, so n characters give 2 + 2n
// bytes.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        // A high byte the reader drops, so that the order shows.
        bytes += bigEndian ? std::string{'\x01', c} : std::string{c, '\x01'};
    }
    return bytes;
}

TEST(ReadInputBlockTest, TheFirstBlockDecidesTheByteOrder) {
    struct Case {
        std::string source;
        std::string expected;
        uint16_t byteOrder;
    };
    // Only a complete two-byte mark makes the text UTF-16; a lone FE, or FE followed by 41, is
    // ordinary text. "odd" with its extra byte is 2 + 6 + 1 = 9 bytes, of which 3 come out.
    const Case cases[] = {
        {"plain text", "plain text", byteOrderNone},
        {Utf16("little", false), "little", byteOrderLittleEndian},
        {Utf16("big", true), "big", byteOrderBigEndian},
        {"\xFF\xFE", "", byteOrderLittleEndian},
        {Utf16("odd", false) + "x", "odd", byteOrderLittleEndian},  // a last single byte goes
        {"\xFE", "\xFE", byteOrderNone},
        {"\xFE\x41\x42", "\xFE\x41\x42", byteOrderNone},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected);
        TestSource source{test.source};
        uint8_t buffer[64] = {};
        // Goes in as the room in the buffer and comes back as the number of bytes left once the
        // mark and the high bytes are gone.
        int32_t count = sizeof buffer;
        int32_t position = 0;
        // Unknown marks this as the first block, the one in which a mark is looked for.
        uint16_t byteOrder = byteOrderUnknown;
        // The source refuses to read beyond its size, so success with a count of 64 shows that the
        // count is cut down to what lies before the end.
        EXPECT_EQ(ReadInputBlock(buffer, &count, &position, static_cast<int32_t>(test.source.size()), &TestSourceProc,
                                 reinterpret_cast<HostValue>(&source), &byteOrder),
                  FailureCode::none);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)), test.expected);
        EXPECT_EQ(byteOrder, test.byteOrder);
        // The position counts source bytes, including the mark, the dropped high bytes and a last
        // single byte.
        EXPECT_EQ(position, static_cast<int32_t>(test.source.size()));
    }
}

TEST(ReadInputBlockTest, LaterBlocksKeepTheOrderAndNothingIsReadAtOrPastTheEnd) {
    TestSource source{Utf16("abcdef", true)};
    const auto end = static_cast<int32_t>(source.bytes.size());
    const auto refCon = reinterpret_cast<HostValue>(&source);
    uint8_t buffer[8] = {};
    uint16_t byteOrder = byteOrderUnknown;
    int32_t position = 0;
    // Six of the 14 source bytes: the mark and two characters. The other eight are "cdef".
    int32_t count = 6;
    ASSERT_EQ(ReadInputBlock(buffer, &count, &position, end, &TestSourceProc, refCon, &byteOrder), FailureCode::none);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
    count = 8;
    // This block has no mark of its own; the order found by the first call is carried in
    // byteOrder.
    ASSERT_EQ(ReadInputBlock(buffer, &count, &position, end, &TestSourceProc, refCon, &byteOrder), FailureCode::none);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)), "cdef");
    EXPECT_EQ(position, end);
    // At end + 5 even an empty transfer would be refused by the source, so the success shows that
    // it is not asked.
    for (const int32_t start : {end, end + 5}) {
        position = start;
        count = 8;
        EXPECT_EQ(ReadInputBlock(buffer, &count, &position, end, &TestSourceProc, refCon, &byteOrder),
                  FailureCode::none);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(position, start);
    }
    // From here on each transfer of at least one byte fails. The count must then be 0, or the
    // caller would take old buffer contents for input.
    source.failAt = 0;
    position = 2;
    count = 4;
    EXPECT_EQ(ReadInputBlock(buffer, &count, &position, end, &TestSourceProc, refCon, &byteOrder),
              FailureCode::ioFailed);
    EXPECT_EQ(count, 0);
}

// A reader with the read buffer, over a TestSource, with small blocks so that refills show.
class BufferedReader : public ImportFilter {
public:
    explicit BufferedReader(int32_t blockSize) {
        // Added to the flags the filter already has. Flag and block size are both in place before
        // Begin is called.
        filterFlags = filterFlags | FilterFlag::bufferedInput;
        readBufferSize = blockSize;
    }
};

class ByteInputTest : public DocumentFixture {
protected:
    // Begins `reader` over `source`. The test releases nothing: the reader frees its blocks.
    template <typename Reader>
    void Begin(Reader& reader, TestSource& source) {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(Try(&memory,
                      [&] {
                          EXPECT_EQ(reader.Begin(&globals, reinterpret_cast<HostValue>(&source), nullptr,
                                                 &TestSourceProc, 0, -1),
                                    FailureCode::none);
                      }),
                  FailureCode::none);
    }
    // Everything GetByte gives until the end.
    template <typename Reader>
    static std::string Rest(Reader& reader) {
        std::string bytes;
        uint8_t byte = 0;
        // Bounded, so that a reader serving stale bytes for ever fails instead of hanging.
        while (bytes.size() < 100000 && reader.GetByte(&byte) == FailureCode::none) bytes += static_cast<char>(byte);
        // The GetByte that fails also sets the byte to 0, so no earlier byte remains in it.
        EXPECT_EQ(byte, 0);
        return bytes;
    }
    template <typename Reader>
    static std::string Take(Reader& reader, int32_t count) {
        std::string bytes;
        // The count is tested first, so GetByte is not called once enough bytes are taken; an
        // extra call would lose a byte.
        for (uint8_t byte = 0; count-- > 0 && reader.GetByte(&byte) == FailureCode::none;) {
            bytes += static_cast<char>(byte);
        }
        return bytes;
    }
};

TEST_F(ByteInputTest, BytesComeAcrossRefillsWithOneByteOfLookAhead) {
    for (const bool unicode : {false, true}) {
        SCOPED_TRACE(unicode);
        const std::string text = "the quick brown fox";
        TestSource source{unicode ? Utf16(text, false) : text};
        BufferedReader reader(4);
        Begin(reader, source);
        EXPECT_EQ(reader.PeekByte(), 't');
        EXPECT_EQ(Take(reader, 5), "the q");
        // Looking ahead takes nothing: the 'u' comes again as the first byte of Rest.
        EXPECT_EQ(reader.PeekByte(), 'u');
        // The two last bytes taken by GetByte; the 'u' just peeked at is in neither field.
        EXPECT_EQ(reader.lastRead, 'q');
        EXPECT_EQ(reader.previousRead, ' ');
        EXPECT_EQ(Rest(reader), "uick brown fox");
        EXPECT_EQ(reader.PeekByte(), 0);
        // Counts the bytes handed out, not those of the source: 19 in both rounds, although the
        // UTF-16 source has 2 + 38 = 40.
        EXPECT_EQ(reader.bytesConsumed, static_cast<int32_t>(text.size()));
        // Reaching the end makes GetByte fail but is not stored as an input error.
        EXPECT_EQ(reader.ioResult, FailureCode::none);
    }
}

TEST_F(ByteInputTest, ARefillThatFailsEndsTheInputWithoutStaleBytes) {
    // Blocks 0 to 4 and 4 to 8 are read; the third would reach 12, beyond 10, so bytes 8 and 9
    // never arrive.
    TestSource source{"0123456789abcdef", 10};
    BufferedReader reader(4);
    Begin(reader, source);
    EXPECT_EQ(Rest(reader), "01234567");
    // A further call must not serve the last good block again.
    EXPECT_EQ(Rest(reader), "");
    EXPECT_EQ(reader.ioResult, FailureCode::ioFailed);
    // Together with ioResult this tells input that was cut off from input that was used up.
    EXPECT_LT(reader.position, reader.endPosition);
}

TEST_F(ByteInputTest, RecordedBytesReplayBeforeTheBufferGoesOn) {
    TestSource source{"abcdefghij"};
    BufferedReader reader(3);
    Begin(reader, source);
    EXPECT_EQ(Take(reader, 1), "a");
    // Setting recordRef to an empty block starts a recording: from now on GetByte also appends
    // what it takes. The "a" taken before is not in it.
    ASSERT_EQ(Try(&memory, [&] { reader.recordRef = kxAllocateNewRef(&memory, 1, 0, 0, 1); }), FailureCode::none);
    EXPECT_EQ(Take(reader, 5), "bcdef");
    // With null the recording itself becomes the replay, and recording stops.
    reader.ReplayBytes(nullptr);
    EXPECT_EQ(reader.recordRef, nullptr);
    EXPECT_EQ(reader.replayCount, 5);
    EXPECT_EQ(reader.PeekByte(), 'b');
    EXPECT_EQ(Take(reader, 2), "bc");
    EXPECT_EQ(reader.replayConsumed, 2);
    // "def" is the rest of the replay and "ghij" comes from the source, with no gap and no repeat
    // where they meet.
    EXPECT_EQ(Rest(reader), "defghij");
    EXPECT_EQ(reader.replayRef, nullptr);

    // A block of the reader's choosing; an empty one goes at once.
    MemoryRef block = nullptr;
    ASSERT_EQ(Try(&memory, [&] { block = NewMemoryFromBytes(&memory, "xy", 1, 2); }), FailureCode::none);
    // The reader takes the block over, so the test does not dispose of it. The source is used up
    // by now, yet the replay is still served.
    reader.ReplayBytes(block);
    EXPECT_EQ(Rest(reader), "xy");
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 1, 0, 0, 1); }), FailureCode::none);
    reader.ReplayBytes(block);
    EXPECT_EQ(reader.replayRef, nullptr);
}

TEST_F(ByteInputTest, ScanForFindsTheStopOrTheSecondStringUnlessTheThirdCameFirst) {
    struct Case {
        std::string source;
        const char* stop;
        const char* second;
        const char* third;
        bool caseSensitive;
        FailureCode expected;
        std::string after;  // what GetByte gives next
    };
    // In the first case ">" ends the scan because no "<" came before it. In the second "<b>" rules
    // that out, and only "-->" counts. An empty stop string is never found.
    const Case cases[] = {
        {"comment> rest", "-->", ">", "<", true, FailureCode::none, " rest"},
        {"a <b> c --> d", "-->", ">", "<", true, FailureCode::none, " d"},
        {"a <b> c", "-->", ">", "<", true, FailureCode::ioFailed, "a <b> c"},
        {"xx END yy", "end", nullptr, nullptr, false, FailureCode::none, " yy"},
        {"xx END yy", "end", nullptr, nullptr, true, FailureCode::ioFailed, "xx END yy"},
        {"anything", "", nullptr, nullptr, true, FailureCode::ioFailed, "anything"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.source + " / " + test.stop);
        TestSource source{test.source};
        BufferedReader reader(4);
        Begin(reader, source);
        EXPECT_EQ(reader.ScanFor(test.stop, test.second, test.third, test.caseSensitive ? 1 : 0), test.expected);
        // After a success reading goes on behind the string found. After a failure it starts where
        // the scan began, even though the scan ran through several blocks of 4 bytes.
        EXPECT_EQ(Rest(reader), test.after);
    }
}

TEST_F(ByteInputTest, AScanThatFailsGivesBackTheRecordingAndTheReplay) {
    TestSource source{"0123<5678>9"};
    BufferedReader reader(4);
    Begin(reader, source);
    ASSERT_EQ(Try(&memory, [&] { reader.recordRef = kxAllocateNewRef(&memory, 1, 0, 0, 1); }), FailureCode::none);
    EXPECT_EQ(Take(reader, 2), "01");
    EXPECT_EQ(reader.ScanFor("-->", nullptr, nullptr, 1), FailureCode::ioFailed);
    // The failed scan read to the end of the source, but the recording holds just "01" again and
    // the count of consumed bytes is back at 2.
    EXPECT_EQ(GetMemorySize(reader.recordRef), 2);
    EXPECT_EQ(reader.bytesConsumed, 2);
    // In a replay only the replayed bytes are scanned.
    reader.ReplayBytes(nullptr);
    // The source does have a "9", but the replay is only "01". The failure leaves both replayed
    // bytes to be scanned again.
    EXPECT_EQ(reader.ScanFor("9", nullptr, nullptr, 1), FailureCode::ioFailed);
    EXPECT_EQ(reader.replayCount, 2);
    EXPECT_EQ(reader.ScanFor("1", nullptr, nullptr, 1), FailureCode::none);
    // The "1" was the last replayed byte, so the replay is finished and the source goes on at
    // "23".
    EXPECT_EQ(reader.replayRef, nullptr);
    EXPECT_EQ(Rest(reader), "23<5678>9");
}

TEST_F(ByteInputTest, ASavedReadStateComesBackAcrossRefillsAndReplays) {
    TestSource source{"abcdefghijklmnop"};
    BufferedReader reader(4);
    Begin(reader, source);
    EXPECT_EQ(Take(reader, 3), "abc");
    ASSERT_EQ(Try(&memory, [&] { reader.recordRef = kxAllocateNewRef(&memory, 1, 0, 0, 1); }), FailureCode::none);
    EXPECT_EQ(Take(reader, 2), "de");
    FilterReadState state{};
    // At this point the recording is "de"; the state keeps a copy of it, since reading on makes
    // the recording longer.
    ASSERT_EQ(Try(&memory, [&] { reader.SaveReadState(&state); }), FailureCode::none);
    EXPECT_EQ(Take(reader, 6), "fghijk");
    reader.RestoreReadState(&state);
    // Restoring uses up the copy, which leaves the state free for another save.
    EXPECT_EQ(state.recordCopy, nullptr);
    EXPECT_EQ(GetMemorySize(reader.recordRef), 2);
    // These six bytes are recorded again, so the recording is now "defghijk".
    EXPECT_EQ(Take(reader, 6), "fghijk");

    // Saved in the middle of a replay: the replay is whole again after a restore.
    reader.ReplayBytes(nullptr);
    EXPECT_EQ(Take(reader, 3), "def");
    ASSERT_EQ(Try(&memory, [&] { reader.SaveReadState(&state); }), FailureCode::none);
    // "ghijk" finishes the replay and "l" comes from the source, so the restore has to bring back
    // a replay that is already gone.
    EXPECT_EQ(Take(reader, 6), "ghijkl");
    EXPECT_EQ(reader.replayRef, nullptr);
    reader.RestoreReadState(&state);
    EXPECT_EQ(Rest(reader), "ghijklmnop");

    FilterReadState dropped{};
    ASSERT_EQ(Try(&memory, [&] { reader.SaveReadState(&dropped); }), FailureCode::none);
    // A state that is not restored has to be disposed of, as it may own a copy of the recording.
    reader.DisposeReadState(&dropped);
    EXPECT_EQ(dropped.recordCopy, nullptr);
}

TEST_F(ByteInputTest, NumbersAreBigEndianAndAShortReadSaysSo) {
    TestSource source{std::string("\x12\x34\xAB\xCD\xEF\x01\x02\x03\x04\x05", 10)};
    // Blocks of 3 split the wider numbers: AB | CD EF for the 24 bits and 01 | 02 03 04 for the 32
    // bits.
    BufferedReader reader(3);
    Begin(reader, source);
    uint16_t word = 0;
    uint32_t wide = 0;
    EXPECT_EQ(reader.ReadBigEndian16(&word), FailureCode::none);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(reader.ReadBigEndian24(&wide), FailureCode::none);
    EXPECT_EQ(wide, 0xABCDEFu);
    EXPECT_EQ(reader.ReadBigEndian32(&wide), FailureCode::none);
    EXPECT_EQ(wide, 0x01020304u);
    // One byte, 05, is left, too few for 16 bits. The next call finds none at all, and the value
    // is then 0, not the old 0x1234.
    EXPECT_EQ(reader.ReadBigEndian16(&word), FailureCode::ioFailed);
    EXPECT_EQ(reader.ReadBigEndian16(&word), FailureCode::ioFailed);
    EXPECT_EQ(word, 0);
}

TEST_F(ByteInputTest, ByteCountsAreBoundedByTheInput) {
    TestSource source{"0123456789"};
    BufferedReader reader(4);
    Begin(reader, source);
    uint8_t bytes[8] = {};
    int32_t count = 3;
    EXPECT_EQ(reader.ReadBytes(&count, bytes), FailureCode::none);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "012");
    MemoryRef block = nullptr;
    ASSERT_EQ(Try(&memory, [&] { block = kxAllocateNewRef(&memory, 1, 0, 0, 1); }), FailureCode::none);
    // Far more than the input holds: the block takes what there is, and the shortfall is reported.
    ASSERT_EQ(Try(&memory, [&] { EXPECT_EQ(reader.ReadBytesToRef(block, 0x7FFFFFF0), FailureCode::ioFailed); }),
              FailureCode::none);
    // Of ten bytes three were taken before, so the block is sized to the 7 that remain, not to the
    // count asked for.
    EXPECT_EQ(GetMemorySize(block), 7);
    EXPECT_EQ(std::string(static_cast<char*>(UseMemory(block)), 7), "3456789");
    // The use ends before the next call changes the size of the block.
    UnuseMemory(block);
    // A negative count is taken as 0: the block is emptied and the call succeeds.
    ASSERT_EQ(Try(&memory, [&] { EXPECT_EQ(reader.ReadBytesToRef(block, -4), FailureCode::none); }), FailureCode::none);
    EXPECT_EQ(GetMemorySize(block), 0);
    count = 8;
    EXPECT_EQ(reader.ReadBytes(&count, bytes), FailureCode::ioFailed);
    // The count comes back as the number of bytes really read.
    EXPECT_EQ(count, 0);
    DisposeMemory(block);
}

TEST(BytesEqualTest, ComparesCountBytes) {
    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {1, 2, 4};
    EXPECT_EQ(BytesEqual(a, b, 2), 1);
    EXPECT_EQ(BytesEqual(a, b, 3), 0);
    // Comparing no bytes answers 0, even for the same array.
    EXPECT_EQ(BytesEqual(a, a, 0), 0);
}

// A reader of plain text, as the tests write through it.
class Writer : public ImportFilter {};

// Text output into the run, its text held in use as the driver holds it.
class PutCharTest : public ByteInputTest {
protected:
    void Start(Writer& writer) {
        Begin(writer, empty);
        // Begin has to come first, as it provides the run. The text stays in use until Stop,
        // because textCursor points into it.
        writer.textCursor = static_cast<uint8_t*>(UseMemory(writer.run.text));
    }
    static std::string RunText(Writer& writer) {
        // A second use inside the one held since Start, given back before returning. The text is
        // copied by its length, not up to a zero.
        const std::string text(static_cast<char*>(UseMemory(writer.run.text)),
                               static_cast<size_t>(writer.run.textLength));
        UnuseMemory(writer.run.text);
        return text;
    }
    // Balances the use taken in Start; each test calls it before its writer goes away.
    static void Stop(Writer& writer) { UnuseMemory(writer.run.text); }

    TestSource empty{""};
};

TEST_F(PutCharTest, CollapsedSpacesKeepTheFirstAfterALetterOnly) {
    Writer writer;
    writer.filterFlags = writer.filterFlags | FilterFlag::collapseSpaces;
    Start(writer);
    // The two leading spaces go, one of the three after "one" stays, and both after the return go.
    EXPECT_EQ(writer.PutString("  one   two\r  three"), 0);
    EXPECT_EQ(writer.PutChar(0), 0);
    EXPECT_EQ(writer.PutChar(' '), 0);
    EXPECT_EQ(RunText(writer), "one two\rthree ");
    // Counts what was kept: 13 bytes from the string and the last space. The zero byte adds
    // nothing.
    EXPECT_EQ(writer.run.totalPut, 14);
    EXPECT_EQ(writer.CurrentOffset(), 14);
    Stop(writer);
}

TEST_F(PutCharTest, AFullRunIsReportedOrGrows) {
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow);
        Writer writer;
        if (grow) writer.filterFlags = writer.filterFlags | FilterFlag::growText;
        Start(writer);
        // Starts at 1 and so leaves exactly one place free.
        for (int32_t i = 1; i < filterTextCapacity; ++i) ASSERT_EQ(writer.PutChar('x'), 0);
        // The byte that fills the run is stored and reported as full at once; 'y' is at 4095 in
        // both rounds.
        EXPECT_EQ(writer.PutChar('y'), grow ? 0 : 1);
        // Put on regardless: a full run takes nothing, a growing one everything.
        for (int32_t i = 0; i < 3000; ++i) writer.PutChar('z');
        const std::string text = RunText(writer);
        EXPECT_EQ(text.size(), grow ? 4096u + 3000u : 4096u);
        EXPECT_EQ(text[4095], 'y');
        EXPECT_EQ(writer.textCapacity, GetMemorySize(writer.run.text));
        Stop(writer);
    }
}

TEST_F(PutCharTest, APutStateTakesTheEchoedBytesBack) {
    Writer writer;
    Start(writer);
    writer.PutString("keep");
    writer.SavePutState();
    writer.PutString("</drop>");
    // Takes back the length, the total and the last two bytes put; otherwise previousPut would be
    // '>' below.
    writer.RestorePutState();
    writer.PutString("!");
    EXPECT_EQ(RunText(writer), "keep!");
    EXPECT_EQ(writer.run.totalPut, 5);
    EXPECT_EQ(writer.lastPut, '!');
    EXPECT_EQ(writer.previousPut, 'p');
    Stop(writer);
}

}  // namespace
}  // namespace kx::testing
