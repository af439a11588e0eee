/*
 * Drives the memory and file I/O procedures through their verbs and checks the failure code and
 * the position a call leaves behind. Memory tests pass a block as the refCon; the parameterized
 * file tests run once with the bare handle and once with a block that holds it, and RefConFor
 * hides the difference. In these tests a transfer that succeeds moves the position on by the count
 * asked for, and a refused one leaves it where it was. Memory and file procedures treat empty and
 * short transfers differently, so expectations for one do not carry over to the other.
 */
#include "platform/windows/io_procs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/blocks.h"
#include "memory/records.h"
#include "tests/platform/fixture.h"

namespace kx {
namespace {

using testing::FileTest;
using testing::MemoryTest;

constexpr FailureCode ok = FailureCode::none;
constexpr FailureCode failed = FailureCode::ioFailed;
using enum FilterIOVerb;

// The refCon is a plain integer value to the procedures' caller; for memory procedures it carries
// the block reference itself.
HostValue RefConOf(MemoryRef block) {
    return reinterpret_cast<HostValue>(block);
}

// One call of a procedure: what it answered and where the position ended.
struct Outcome {
    FailureCode code;
    int32_t position;
};

// Position and count are this function's own copies, lent by address. The position comes back in
// the Outcome; whatever the procedure does to the count is dropped.
Outcome Call(FilterIOProc proc, HostValue refCon, FilterIOVerb verb, void* data, int32_t position, int32_t count) {
    const FailureCode code = proc(data, verb, &position, &count, refCon);
    return {code, position};
}

void ExpectOutcome(const Outcome& outcome, FailureCode code, int32_t position) {
    EXPECT_EQ(outcome.code, code);
    EXPECT_EQ(outcome.position, position);
}

// Reading a memory block.

using MemoryRead = MemoryTest;

TEST_F(MemoryRead, AnswersTheEndTheBlockAndSeeks) {
    const MemoryRef empty = BytesBlock("");
    const MemoryRef block = BytesBlock("0123456789");
    int32_t end = -1;
    // This verb is called without a position or a count, so a procedure must not touch either of
    // them here. `end` starts at -1 so that an answer of 0 can be told from no answer.
    EXPECT_EQ(MemoryReadProc(&end, ioGetEnd, nullptr, nullptr, RefConOf(empty)), ok);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(MemoryReadProc(&end, ioGetEnd, nullptr, nullptr, RefConOf(block)), ok);
    EXPECT_EQ(end, 10);

    HostValue refCon = 0;
    EXPECT_EQ(MemoryReadProc(&refCon, ioGetRefCon, nullptr, nullptr, RefConOf(block)), ok);
    EXPECT_EQ(refCon, RefConOf(block));

    int32_t position = 4;
    EXPECT_EQ(MemoryReadProc(nullptr, ioSeek, &position, nullptr, RefConOf(block)), ok);
    EXPECT_EQ(position, 4);
    DisposeMemory(empty);
    DisposeMemory(block);
}

TEST_F(MemoryRead, TransfersBytesAndAdvances) {
    const MemoryRef block = BytesBlock("0123456789");
    char buffer[4] = {};
    ExpectOutcome(Call(MemoryReadProc, RefConOf(block), ioTransfer, buffer, 3, 4), ok, 7);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // A transfer of nothing at the very end succeeds, since 10 + 0 still lies within the ten
    // bytes. The file procedures fail a zero count.
    ExpectOutcome(Call(MemoryReadProc, RefConOf(block), ioTransfer, buffer, 10, 0), ok, 10);
    DisposeMemory(block);
}

TEST_F(MemoryRead, TransferRefSizesTheDestinationToTheCount) {
    const MemoryRef block = BytesBlock("0123456789");
    // An empty, a shorter and a longer destination must all end at exactly the 5 bytes asked for,
    // with no rest of the longer one behind them.
    for (const char* before : {"", "ab", "a much longer earlier content"}) {
        const MemoryRef destination = BytesBlock(before);
        ExpectOutcome(Call(MemoryReadProc, RefConOf(block), ioTransferRef, destination, 2, 5), ok, 7);
        EXPECT_EQ(Bytes(destination), "23456") << before;
        DisposeMemory(destination);
    }
    DisposeMemory(block);
}

// Counts taken from stored data may be anything; none of them reads outside the block or touches the
// destination.
TEST_F(MemoryRead, RefusesTransfersOutsideTheBlock) {
    const MemoryRef block = BytesBlock("0123456789");
    const MemoryRef destination = BytesBlock("keep");
    char buffer[16] = "untouched";
    struct Request {
        int32_t position;
        int32_t count;
    };
    // 8 + 3 and 10 + 1 run one byte past the end, and 11 + 0 starts beyond it, which fails even
    // for no bytes. The last two overflow 32 bits: 5 + 0x7FFFFFFF would wrap to a negative sum,
    // which a plain comparison with the size would let through.
    for (const Request request : {Request{8, 3}, Request{10, 1}, Request{11, 0}, Request{-1, 2}, Request{2, -1},
                                  Request{5, 0x7FFFFFFF}, Request{0x7FFFFFFF, 1}}) {
        SCOPED_TRACE(::testing::Message() << request.position << "+" << request.count);
        ExpectOutcome(Call(MemoryReadProc, RefConOf(block), ioTransfer, buffer, request.position, request.count),
                      failed, request.position);
        ExpectOutcome(
            Call(MemoryReadProc, RefConOf(block), ioTransferRef, destination, request.position, request.count), failed,
            request.position);
        // The destination must be checked before it is resized, or a refused request would already
        // have changed its length.
        EXPECT_EQ(Bytes(destination), "keep");
    }
    EXPECT_STREQ(buffer, "untouched");
    DisposeMemory(block);
    DisposeMemory(destination);
}

// Writing a memory block.

using MemoryWrite = MemoryTest;

TEST_F(MemoryWrite, GrowsWhereAWriteRunsPastTheEnd) {
    const MemoryRef block = BytesBlock("abcdef");
    // The write starts inside the block: "ef" is overwritten and the block grows from 6 to 4 + 10
    // = 14 bytes.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("0123456789"), 4, 10), ok, 14);
    EXPECT_EQ(Bytes(block), "abcd0123456789");

    // A write that ends inside the block leaves the bytes behind it; only ioSetEnd shortens a
    // block.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("XY"), 1, 2), ok, 3);
    EXPECT_EQ(Bytes(block), "aXYd0123456789");
    DisposeMemory(block);
}

TEST_F(MemoryWrite, AWritePastTheEndLandsAtTheEndWithNoGap) {
    const MemoryRef block = BytesBlock("abcdef");
    // The position still counts from where the caller put it, 20 + 3 = 23, although the block is
    // only 9 bytes long. After such a write the position is no measure of the block's size.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("xyz"), 20, 3), ok, 23);
    EXPECT_EQ(Bytes(block), "abcdefxyz");
    DisposeMemory(block);
}

TEST_F(MemoryWrite, TransferRefWritesTheFirstBytesOfTheSourceBlock) {
    const MemoryRef block = BytesBlock("abcdef");
    const MemoryRef source = BytesBlock("123456");
    // The position applies to the written block alone; the source is read from its first byte.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransferRef, source, 2, 3), ok, 5);
    EXPECT_EQ(Bytes(block), "ab123f");
    // More than the source holds would read past it.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransferRef, source, 0, 7), failed, 0);
    EXPECT_EQ(Bytes(block), "ab123f");
    DisposeMemory(block);
    DisposeMemory(source);
}

TEST_F(MemoryWrite, SetEndCutsOrExtendsWithZeros) {
    const MemoryRef block = BytesBlock("0123456789");
    // ioSetEnd takes the new end from the position and needs neither data nor a count.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioSetEnd, nullptr, 3, 0), ok, 3);
    EXPECT_EQ(Bytes(block), "012");
    // Growing back from 3 to 5 must give zeros, not the "34" that stood there before the cut.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioSetEnd, nullptr, 5, 0), ok, 5);
    EXPECT_EQ(Bytes(block), std::string("012\0\0", 5));
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioSetEnd, nullptr, -1, 0), failed, -1);
    EXPECT_EQ(GetMemorySize(block), 5);
    DisposeMemory(block);
}

TEST_F(MemoryWrite, RefusesNegativeSpans) {
    const MemoryRef block = BytesBlock("abc");
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("x"), -1, 1), failed, -1);
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("x"), 0, -1), failed, 0);
    // 0x7FFFFFFF + 1 does not fit in 32 bits, so the span is refused before anything is written or
    // grown.
    ExpectOutcome(Call(MemoryWriteProc, RefConOf(block), ioTransfer, const_cast<char*>("x"), 0x7FFFFFFF, 1), failed,
                  0x7FFFFFFF);
    EXPECT_EQ(Bytes(block), "abc");
    DisposeMemory(block);
}

// A document's output arrives in small pieces; the block must not be re-allocated for most of them.
TEST_F(MemoryWrite, OutputInSmallPiecesGrowsTheBlockGeometrically) {
    // 5000 pieces of 20 bytes make 100000. Growing by a fixed 128 bytes would take about 780
    // steps, while growing by half each time from 128 takes about 17, so the limit of 40 tells the
    // two apart.
    const MemoryRef block = BytesBlock("", 128);
    std::string expected;
    int32_t position = 0;
    int32_t growths = 0;
    int32_t capacity = GetMemoryCapacity(block);
    for (int piece = 0; piece < 5000; ++piece) {
        char bytes[20];
        // The letter changes from piece to piece, so a lost or misplaced piece shows in the
        // comparison.
        std::memset(bytes, 'a' + piece % 26, sizeof bytes);
        int32_t count = sizeof bytes;
        // The same position goes into each call; the procedure's own advance is what makes the
        // pieces follow one another.
        ASSERT_EQ(MemoryWriteProc(bytes, ioTransfer, &position, &count, RefConOf(block)), ok);
        expected.append(bytes, sizeof bytes);
        if (GetMemoryCapacity(block) != capacity) ++growths;
        capacity = GetMemoryCapacity(block);
    }
    EXPECT_EQ(position, 100000);
    EXPECT_EQ(Bytes(block), expected);
    EXPECT_LT(growths, 40);
    DisposeMemory(block);
}

TEST_F(MemoryWrite, AnswersEndAndBlockAndSeeks) {
    const MemoryRef block = BytesBlock("abcd");
    int32_t end = -1;
    EXPECT_EQ(MemoryWriteProc(&end, ioGetEnd, nullptr, nullptr, RefConOf(block)), ok);
    EXPECT_EQ(end, 4);
    HostValue refCon = 0;
    EXPECT_EQ(MemoryWriteProc(&refCon, ioGetRefCon, nullptr, nullptr, RefConOf(block)), ok);
    EXPECT_EQ(refCon, RefConOf(block));
    int32_t position = 2;
    EXPECT_EQ(MemoryWriteProc(nullptr, ioSeek, &position, nullptr, RefConOf(block)), ok);
    DisposeMemory(block);
}

// The four file procedures, each over the same file: by its handle, or by a block that holds the handle.

struct FileProcs {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    FilterIOProc read;
    FilterIOProc write;
    // True when the refCon is a block that holds the file handle, false when it is the handle
    // itself.
    bool handleInBlock;
};

class FileProcedures : public FileTest, public ::testing::WithParamInterface<FileProcs> {
protected:
    void TearDown() override {
        // The block goes first, while the memory it came from still exists; the base's TearDown
        // comes after.
        if (handleBlock != nullptr) DisposeMemory(handleBlock);
        FileTest::TearDown();
    }

    // The refCon that the procedures under test take for the file.
    HostValue RefConFor(FileHandle file) {
        if (!GetParam().handleInBlock) return file;
        // Made on first use and then reused. A later call for another file overwrites the handle
        // inside, so a refCon taken earlier then means the new file too.
        if (handleBlock == nullptr) handleBlock = kxAllocateNewRef(&memory, sizeof(FileHandle), 1, 0, true);
        std::memcpy(UseMemory(handleBlock), &file, sizeof file);
        UnuseMemory(handleBlock);
        return RefConOf(handleBlock);
    }

    Outcome Read(FileHandle file, FilterIOVerb verb, void* data, int32_t position, int32_t count) {
        return Call(GetParam().read, RefConFor(file), verb, data, position, count);
    }
    // The cast is needed because one procedure type serves both directions and takes writable
    // data.
    Outcome Write(FileHandle file, FilterIOVerb verb, const void* data, int32_t position, int32_t count) {
        return Call(GetParam().write, RefConFor(file), verb, const_cast<void*>(data), position, count);
    }

    // Stays null in the by-handle runs, which TearDown allows for.
    MemoryRef handleBlock = nullptr;
};

// The letters repeat every 26 bytes, so a read from a wrong offset shows: offset 10 gives "KLM",
// offset 95 starts at 'R' (95 % 26 = 17).
std::string Hundred() {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

TEST_P(FileProcedures, ReadToTheEndAndFailAtIt) {
    const std::string hundred = Hundred();
    const FileHandle file = NewFile(hundred);
    int32_t end = -1;
    // Asking for the end must not move the position, even if the procedure has to seek to find the
    // answer; 17 goes in and 17 comes back.
    ExpectOutcome(Read(file, ioGetEnd, &end, 17, 0), ok, 17);
    EXPECT_EQ(end, 100);

    char buffer[5] = {};
    ExpectOutcome(Read(file, ioTransfer, buffer, 95, 5), ok, 100);
    EXPECT_EQ(std::string(buffer, 5), hundred.substr(95));
    // Reading at the end gets no bytes, and that is a failure, not an empty success. The next call
    // shows that asking for no bytes fails in the same way.
    ExpectOutcome(Read(file, ioTransfer, buffer, 100, 5), failed, 100);
    ExpectOutcome(Read(file, ioTransfer, buffer, 10, 0), failed, 10);

    const MemoryRef destination = BytesBlock("earlier");
    ExpectOutcome(Read(file, ioTransferRef, destination, 10, 3), ok, 13);
    EXPECT_EQ(Bytes(destination), hundred.substr(10, 3));
    DisposeMemory(destination);
}

TEST_P(FileProcedures, EmptyFileHasEndZero) {
    const FileHandle file = NewFile();
    int32_t end = -1;
    ExpectOutcome(Read(file, ioGetEnd, &end, 0, 0), ok, 0);
    EXPECT_EQ(end, 0);
    char byte = 0;
    ExpectOutcome(Read(file, ioTransfer, &byte, 0, 1), failed, 0);
}

// Detection reads a fixed number of bytes from small files, so a short read still counts; what the file
// did not fill must not keep whatever the buffer held.
TEST_P(FileProcedures, ShortTransferSucceedsWithTheRestZeroed) {
    const FileHandle file = NewFile("abcdef");
    char buffer[6];
    std::memset(buffer, '-', sizeof buffer);
    // Only 4 of the 6 bytes exist, yet the position advances by the count asked for, to 8, which
    // is past the file's end. The buffer was filled with dashes to show that its last two bytes
    // are cleared.
    ExpectOutcome(Read(file, ioTransfer, buffer, 2, 6), ok, 8);
    EXPECT_EQ(std::string(buffer, 6), std::string("cdef\0\0", 6));
}

// A record cut short would be parsed as though it were whole.
TEST_P(FileProcedures, ShortTransferRefFails) {
    const FileHandle file = NewFile("abcdef");
    const MemoryRef destination = BytesBlock("stale bytes");
    // The position stays at 3, but the destination has already been resized to 8 and filled. A
    // caller must go by the code, since the failed read does not restore "stale bytes".
    ExpectOutcome(Read(file, ioTransferRef, destination, 3, 8), failed, 3);
    EXPECT_EQ(Bytes(destination), std::string("def\0\0\0\0\0", 8));
    DisposeMemory(destination);
}

TEST_P(FileProcedures, WriteSetEndAndAZeroByteWrite) {
    const FileHandle file = NewFile("0123456789");
    // 8 + 3 reaches one byte past the old end and extends the file to 11.
    ExpectOutcome(Write(file, ioTransfer, "abc", 8, 3), ok, 11);
    EXPECT_EQ(Contents(file), "01234567abc");

    const MemoryRef source = BytesBlock("XYZW");
    ExpectOutcome(Write(file, ioTransferRef, source, 1, 2), ok, 3);
    EXPECT_EQ(Contents(file), "0XY34567abc");
    // The source holds 4 bytes, so 5 are refused before the file is touched; the contents checked
    // below still show "0XY345".
    ExpectOutcome(Write(file, ioTransferRef, source, 1, 5), failed, 1);
    DisposeMemory(source);

    // Writing no bytes is not a no-op on a file: it cuts the file at the position, here from 11
    // bytes to 6.
    ExpectOutcome(Write(file, ioTransfer, "", 6, 0), ok, 6);
    EXPECT_EQ(Contents(file), "0XY345");
    ExpectOutcome(Write(file, ioSetEnd, nullptr, 3, 0), ok, 3);
    EXPECT_EQ(Contents(file), "0XY");
    ExpectOutcome(Write(file, ioSetEnd, nullptr, 5, 0), ok, 5);
    EXPECT_EQ(Contents(file), std::string("0XY\0\0", 5));
}

TEST_P(FileProcedures, ReadersLeaveTheEndAlone) {
    const FileHandle file = NewFile("0123456789");
    // The read procedures accept the verb and answer ok, so success here does not mean that the
    // end moved.
    ExpectOutcome(Read(file, ioSetEnd, nullptr, 3, 0), ok, 3);
    EXPECT_EQ(Contents(file), "0123456789");
}

TEST_P(FileProcedures, SeekNeedsNoDataAndFailsOnlyWherePlatformSeekDoes) {
    const FileHandle file = NewFile("abc");
    int32_t position = 2;
    // Data and count are null, so the procedure may look only at the position for this verb.
    EXPECT_EQ(GetParam().read(nullptr, ioSeek, &position, nullptr, RefConFor(file)), ok);
    EXPECT_EQ(GetParam().write(nullptr, ioSeek, &position, nullptr, RefConFor(file)), ok);
    position = 500;  // past the end is a place too
    EXPECT_EQ(GetParam().read(nullptr, ioSeek, &position, nullptr, RefConFor(file)), ok);
    position = -1;
    EXPECT_EQ(GetParam().read(nullptr, ioSeek, &position, nullptr, RefConFor(file)), failed);

    char buffer[2];
    ExpectOutcome(Read(file, ioTransfer, buffer, -1, 2), failed, -1);
    ExpectOutcome(Read(file, ioTransfer, buffer, 0, -2), failed, 0);
    ExpectOutcome(Write(file, ioTransfer, "ab", -1, 2), failed, -1);
    EXPECT_EQ(Contents(file), "abc");
}

TEST_P(FileProcedures, AnswerTheHandleTheyWorkOn) {
    const FileHandle file = NewFile();
    // -5 is neither the handle nor a likely answer. By block, what comes back is the handle inside
    // the block, not the refCon that was passed.
    HostValue answered = -5;
    EXPECT_EQ(GetParam().read(&answered, ioGetRefCon, nullptr, nullptr, RefConFor(file)), ok);
    EXPECT_EQ(answered, file);
    answered = -5;
    EXPECT_EQ(GetParam().write(&answered, ioGetRefCon, nullptr, nullptr, RefConFor(file)), ok);
    EXPECT_EQ(answered, file);
}

TEST_P(FileProcedures, FailuresOfThePlatformAreIoFailed) {
    const FileHandle file = NewFile("abc");
    // Taken before the file is closed, so the calls below reach the platform with a handle that is
    // no longer open.
    const HostValue refCon = RefConFor(file);
    Close(file);
    int32_t end = 0;
    int32_t position = 0;
    int32_t count = 1;
    char byte = 0;
    EXPECT_EQ(GetParam().read(&end, ioGetEnd, &position, &count, refCon), failed);
    EXPECT_EQ(GetParam().read(&byte, ioTransfer, &position, &count, refCon), failed);
    EXPECT_EQ(GetParam().write(&byte, ioTransfer, &position, &count, refCon), failed);
    EXPECT_EQ(GetParam().write(nullptr, ioSetEnd, &position, nullptr, refCon), failed);
    // One position went through all four failing calls, so a change by any of them would show
    // here.
    EXPECT_EQ(position, 0);
}

INSTANTIATE_TEST_SUITE_P(, FileProcedures,
                         ::testing::Values(FileProcs{"ByHandle", FileHandleReadProc, FileHandleWriteProc, false},
                                           FileProcs{"ByBlock", FileReadProc, FileWriteProc, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file procedure whose block holds no handle has no file to work on.
using FileInBlock = MemoryTest;

TEST_F(FileInBlock, BlockWithoutAHandleFails) {
    // Zero elements, against the one that RefConFor asks for: the block exists but has no room for
    // a handle.
    const MemoryRef empty = kxAllocateNewRef(&memory, sizeof(FileHandle), 0, 0, true);
    int32_t position = 0;
    int32_t count = 1;
    char byte = 0;
    EXPECT_EQ(FileReadProc(&byte, ioTransfer, &position, &count, RefConOf(empty)), failed);
    // A refCon of 0 names no block at all, and this too must come back as a failure.
    EXPECT_EQ(FileWriteProc(&byte, ioTransfer, &position, &count, 0), failed);
    DisposeMemory(empty);
}

}  // namespace
}  // namespace kx
