// The output buffer of the writers: write-outs, patching, numbers, and a failed write-out.
#include <gtest/gtest.h>

#include <string>

#include "formats/filter/buffered_output.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Runs an ExportFilter against a sink in memory, so that both the bytes and the number of
// write-outs can be checked. The sink's address goes through Begin as the reference value, and
// SinkProc casts it back. Bytes wait in the writer's buffer until it fills, patching ends or
// FlushOutput is called, so a test flushes before it looks at short output. Try turns a raised
// failure into a FailureCode that the tests compare.
struct Sink {
    std::string bytes;
    int32_t transfers = 0;
    bool fail = false;
};

// Transfers are counted before the failure check, so a refused one counts too. On failure neither
// the stored bytes nor *position change.
FailureCode SinkProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    Sink* const sink = reinterpret_cast<Sink*>(refCon);
    if (verb != FilterIOVerb::ioTransfer) return FailureCode::none;
    ++sink->transfers;
    if (sink->fail) return FailureCode::ioFailed;
    sink->bytes.append(static_cast<const char*>(data), static_cast<size_t>(*count));
    *position += *count;
    return FailureCode::none;
}

class BufferedOutputTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        writer.filterFlags = ExportFilterFlag::bufferedOutput;
        ASSERT_EQ(
            Try(&memory, [&] { writer.Begin(&globals, reinterpret_cast<HostValue>(&sink), nullptr, &SinkProc, 0); }),
            FailureCode::none);
    }
    void TearDown() override {
        // The writer is destroyed before the base fixture is torn down. A fresh one is built in
        // its place because the fixture's own destructor will destroy the member once more.
        writer.~ExportFilter();
        new (&writer) ExportFilter;
        DocumentFixture::TearDown();
    }
    template <typename Work>
    std::string Put(Work work) {
        EXPECT_EQ(Try(&memory,
                      [&] {
                          work();
                          writer.FlushOutput();
                      }),
                  FailureCode::none);
        std::string out = sink.bytes;
        // Emptied so that the next Put returns its own bytes only.
        sink.bytes.clear();
        return out;
    }

    Sink sink;
    ExportFilter writer;
};

TEST_F(BufferedOutputTest, FullBufferIsWrittenOutInOneTransfer) {
    ASSERT_EQ(Try(&memory,
                  [&] {
                      // The 4096th byte fills the buffer and causes the transfer itself;
                      // FlushOutput has not been called yet.
                      for (int i = 0; i < 4096; ++i) writer.PutByte('a');
                  }),
              FailureCode::none);
    EXPECT_EQ(sink.transfers, 1);
    EXPECT_EQ(sink.bytes.size(), 4096u);
    EXPECT_EQ(writer.outputCount, 0);
    EXPECT_EQ(writer.totalPut, 4096);
    EXPECT_EQ(writer.position, 4096);
    // Nothing waiting: no call, and the result stays.
    ASSERT_EQ(Try(&memory, [&] { writer.FlushOutput(); }), FailureCode::none);
    EXPECT_EQ(sink.transfers, 1);
    EXPECT_EQ(writer.result, FailureCode::none);
}

TEST_F(BufferedOutputTest, PatchingGrowsTheBufferAndWritesNothing) {
    int32_t index = -1;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      writer.BeginPatching();
                      index = writer.outputCount;
                      for (int i = 0; i < 5000; ++i) writer.PutByte('x');
                  }),
              FailureCode::none);
    EXPECT_EQ(sink.transfers, 0);
    // 5000 bytes do not fit in 4096, and while patching nothing may leave, so the buffer has grown
    // by 1024.
    EXPECT_EQ(writer.outputCapacity, 5120);
    // The high byte goes first: 'A' lands at 10 and 'B' at 11. This must come before EndPatching,
    // while the bytes are still in the buffer.
    writer.PutWordAt(0x4142, index + 10);
    ASSERT_EQ(Try(&memory, [&] { writer.EndPatching(); }), FailureCode::none);
    EXPECT_EQ(sink.transfers, 1);
    ASSERT_EQ(sink.bytes.size(), 5000u);
    EXPECT_EQ(sink.bytes.substr(9, 4), "xABx");
    EXPECT_EQ(writer.outputCapacity, 4096);
    EXPECT_EQ(GetMemorySize(writer.outputRef), 4096);
}

TEST_F(BufferedOutputTest, NumbersAndStrings) {
    struct Case {
        uint16_t value;
        Bool16 asUnsigned;
        const char* text;
    };
    // The same 16 bits read two ways: 0xFFFB is 65531 unsigned and 65531 - 65536 = -5 signed.
    const Case decimals[] = {{0, 0, "0"},       {7, 0, "7"},           {1203, 0, "1203"},   {10000, 0, "10000"},
                             {0xFFFB, 0, "-5"}, {0x8000, 0, "-32768"}, {0xFFFB, 1, "65531"}};
    for (const Case& c : decimals) EXPECT_EQ(Put([&] { writer.PutDecimal(c.value, c.asUnsigned); }), c.text);
    EXPECT_EQ(Put([&] { writer.PutHexByte(0xAB); }), "ab");
    EXPECT_EQ(Put([&] { writer.PutHexByte(0x05); }), "05");
    EXPECT_EQ(Put([&] { writer.PutString("rtf", '{', '}'); }), "{rtf}");
    EXPECT_EQ(Put([&] { writer.PutString("rtf", 0, 0); }), "rtf");
    // The terminating zero is written too, hence the explicit length of 3.
    EXPECT_EQ(Put([&] { writer.PutCString("ok"); }), std::string("ok\0", 3));
    EXPECT_EQ(Put([&] { writer.PutLong(0x01020304); }), "\x01\x02\x03\x04");
    // The top byte, 0x01, is dropped.
    EXPECT_EQ(Put([&] { writer.Put24(0x01020304); }), "\x02\x03\x04");
}

TEST_F(BufferedOutputTest, LastByteSpecial) {
    // The flag follows the latest byte only: 'z' clears what '{' has set.
    const std::pair<uint8_t, Bool16> cases[] = {{'{', 1}, {'z', 0}, {' ', 0}, {13, 1}, {0xE9, 1}, {'A', 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Try(&memory, [&] { writer.PutByte(c.first); }), FailureCode::none);
        EXPECT_EQ(writer.lastByteSpecial, c.second) << int{c.first};
    }
}

TEST_F(BufferedOutputTest, FailedWriteOutIsStoredAndRaised) {
    sink.fail = true;
    const FailureCode raised = Try(&memory, [&] {
        // Three bytes only wait in the buffer; the failure comes from the flush.
        writer.PutString("abc", 0, 0);
        writer.FlushOutput();
    });
    EXPECT_EQ(raised, FailureCode::ioFailed);
    EXPECT_EQ(writer.result, FailureCode::ioFailed);
    // The count is reset even though the transfer failed, so the three bytes are no longer
    // pending.
    EXPECT_EQ(writer.outputCount, 0);
}

}  // namespace
}  // namespace kx::testing
