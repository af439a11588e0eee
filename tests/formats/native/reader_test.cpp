// The reader's loop over the records of a file: the framing checked against the input, the handlers asked in
// turn, the hooks, and a document that is sound after any input, cut or damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/life/new_document.h"
#include "formats/native/key_handlers.h"
#include "formats/native/reader.h"
#include "memory/failure.h"
#include "native_file.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

// Drives the reader with files put together in memory from a signature, key records and an end
// record, and checks what reaches the handlers. Two host keys, 40 and 41, get a handler that notes
// its arguments in a shared list, which the tests then compare with the records they wrote. Most
// reads go through the fixture's Read into one document, so a test that reads several times also
// covers a document that has been read into before. Tests of failing input call the reader
// directly with an I/O procedure that refuses one request and passes the others on to the memory
// procedure.
constexpr auto hostKeyA = static_cast<FileKey>(40);
constexpr auto hostKeyB = static_cast<FileKey>(41);

struct Heard {
    int16_t key;
    int32_t value;
    std::string data;
    intptr_t carried;  // the extra value as the record found it
};
// Handlers are plain functions without a context of the test's own, so what they hear goes into
// this global. SetUp clears it for each test.
std::vector<Heard> heard;

// Copies the data into a string before giving the block up. The extra value is noted first and
// then overwritten with this record's key, so the next record shows whether it was carried over:
// after key 41 it finds 41.
int16_t RecordingRead(DocumentRecord*, FileKey key, MemoryRef data, int32_t* value, void* extra, int32_t* length) {
    std::string bytes(static_cast<const char*>(UseMemory(data)), static_cast<size_t>(GetMemorySize(data)));
    UnuseMemory(data);
    EXPECT_EQ(*length, GetMemorySize(data));
    auto* const carry = static_cast<ReadCarryValue*>(extra);
    heard.push_back({static_cast<int16_t>(key), *value, bytes, *carry});
    *carry = static_cast<int16_t>(key);
    return 1;
}

// Raises endOfRead, the one failure in these tests that stops the read and is still reported as
// none.
int16_t EndingRead(DocumentRecord* document, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    RaiseFailure(document->globals->memGlobals, FailureCode::endOfRead, 0);
    return 1;
}

class ReaderTest : public WithFileKeyHandlers<DocumentTest> {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        heard.clear();
        kxSetFileKeyHandler(&globals, hostKeyA, RecordingRead, nullptr, nullptr, nullptr);
        kxSetFileKeyHandler(&globals, hostKeyB, RecordingRead, nullptr, nullptr, nullptr);
        document = NewDocument();
    }
    void TearDown() override {
        // The document goes first, while the engine that the base class takes down is still there.
        kxDispose(document);
        DocumentTest::TearDown();
    }

    // A null key list with a count of 0 selects the default keys, whose error filter reports
    // failures.
    FailureCode Read(const std::string& bytes, const FileKey* keys = nullptr, int32_t count = 0,
                     int32_t* position = nullptr) {
        return ReadBytes(&memory, document, bytes, keys, count, position);
    }

    DocumentRef document = nullptr;
};

TEST_F(ReaderTest, RecordsReachTheirHandlersInFileOrder) {
    // Key 99 has no handler and is passed over without an error. The last record lies behind the
    // end record and must not be heard.
    const std::string file = Signature() + KeyRecord(41, 7, "one") + KeyRecord(99, 0, "skipped") +
                             KeyRecord(40, -3, "two") + EndRecord() + KeyRecord(40, 1, "after the end");
    int32_t position = 0;
    EXPECT_EQ(Read(file, nullptr, 0, &position), FailureCode::none);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].key, 41);
    EXPECT_EQ(heard[0].value, 7);
    EXPECT_EQ(heard[0].data, "one");
    EXPECT_EQ(heard[0].carried, 0) << "the extra value starts at 0";
    EXPECT_EQ(heard[1].value, -3);
    EXPECT_EQ(heard[1].data, "two");
    EXPECT_EQ(heard[1].carried, 41) << "and lasts from record to record";
    // The position stops right behind the end record, so a caller can go on reading its own data
    // from there.
    EXPECT_EQ(position, static_cast<int32_t>(file.size() - KeyRecord(40, 1, "after the end").size()));
    ExpectConsistent(document, "after the read");
}

TEST_F(ReaderTest, TheFirstRecordMayBeTheDocumentHeaderButNoLaterKey) {
    // Neither a signature nor an end record is needed here: key 0 may open a file, and input that
    // stops between records counts as complete.
    EXPECT_EQ(Read(KeyRecord(0, 0, "") + KeyRecord(40, 0, "x")), FailureCode::none);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(Read(KeyRecord(1, 0, "\x03") + EndRecord()), FailureCode::badFormat);
    // The signature's own key with another body is refused, so the key alone is not enough. The
    // literal is split because \x would otherwise take the digits 77AB into the escape; its length
    // is 1 + 4 + 1 = 6.
    EXPECT_EQ(Read(KeyRecord(-1, 0x40002,
                             std::string("\x01"
                                         "77AB\x03",
                                         6))),
              FailureCode::badFormat);
    EXPECT_EQ(Read(""), FailureCode::ioFailed) << "no data";
    EXPECT_EQ(Read(Signature() + EndRecord()), FailureCode::none);
}

TEST_F(ReaderTest, AHeaderThatIsCutOrNotHexadecimalOrALengthPastTheInputFails) {
    const std::string body = "abc";
    const std::string good = KeyRecord(40, 0, body);
    struct Case {
        const char* what;
        std::string record;
    };
    // A header is 20 upper-case hexadecimal digits: 4 for the key, 8 for the length, 8 for the
    // value. In the first case 0028 is key 40 and 00000003 the length of "abc", so only the
    // lower-case 'a' in the value is wrong. The length 80000000 is negative as a signed 32-bit
    // number and must not pass as small.
    const Case cases[] = {
        {"lower-case digit", "0028000000030000000a" + body},
        {"a letter past F", "00G8000000030000000A" + body},
        {"a space", "0028 00000030000000A" + body},
        {"negative length", "0028FFFFFFFF00000000" + body},
        {"length past the input", "00280000000400000000" + body},
        {"huge length", "00288000000000000000" + body},
        {"header cut", good.substr(0, 12)},
    };
    for (const Case& c : cases) {
        heard.clear();
        // The sound record in front shows that a failure does not undo what was already delivered.
        EXPECT_EQ(Read(Signature() + good + c.record), FailureCode::badFormat) << c.what;
        EXPECT_EQ(heard.size(), 1u) << c.what << ": what came before stays read";
        ExpectConsistent(document, c.what);
    }
}

TEST_F(ReaderTest, AFileCutAtAnyByteIsReadOrReportedAndLeavesASoundDocument) {
    const std::string records[] = {Signature(), KeyRecord(40, 0, "first"), KeyRecord(41, 1, "second"), EndRecord()};
    std::string file;
    std::vector<size_t> ends;
    for (const std::string& record : records) {
        file += record;
        ends.push_back(file.size());
    }
    // Starts at 1 because input without a byte is an I/O failure, not a bad format. A cut exactly
    // between records is accepted, even with the end record gone.
    for (size_t cut = 1; cut <= file.size(); ++cut) {
        const bool atRecordEnd = std::find(ends.begin(), ends.end(), cut) != ends.end();
        EXPECT_EQ(Read(file.substr(0, cut)), atRecordEnd ? FailureCode::none : FailureCode::badFormat) << cut;
        ExpectConsistent(document, "cut at " + std::to_string(cut));
    }
}

// The position whose data transfer fails; -1 matches none, as positions start at 0.
int32_t failReadsAt = -1;
FailureCode FailingRead(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    if (verb == FilterIOVerb::ioTransferRef && *position == failReadsAt) return FailureCode::ioFailed;
    return MemoryReadProc(data, verb, position, count, refCon);
}

TEST_F(ReaderTest, WithoutTheErrorFilterInTheKeyListFailuresAreDropped) {
    const std::string first = Signature() + KeyRecord(40, 0, "lost");
    const std::string file = first + KeyRecord(41, 0, "kept") + KeyRecord(99, 0, "no handler") + EndRecord();
    const MemoryRef block = FileBlock(&memory, file);
    // Skips the signature and the 20 digits of the first header, so the header of "lost" reads
    // well and only its data fails.
    failReadsAt = static_cast<int32_t>(Signature().size()) + 20;
    int32_t position = 0;
    EXPECT_EQ(kxReadDocument(document, &position, nullptr, 0, FailingRead, reinterpret_cast<HostValue>(block)),
              FailureCode::ioFailed)
        << "the default filter keeps I/O failures";
    heard.clear();
    // A list of the host's own keys leaves the error filter out. The failed record is then dropped
    // and the reader still finds the next header, so "kept" arrives and the result is none.
    const FileKey keys[] = {hostKeyA, hostKeyB};
    position = 0;
    EXPECT_EQ(kxReadDocument(document, &position, keys, 2, FailingRead, reinterpret_cast<HostValue>(block)),
              FailureCode::none);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].data, "kept");
    DisposeMemory(block);
    // The position is global and would otherwise make a later test's read fail.
    failReadsAt = -1;
}

FailureCode EndlessRead(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    // Only the question for the end of the input fails; reading the data itself would work.
    if (verb == FilterIOVerb::ioGetEnd) return FailureCode::ioFailed;
    return MemoryReadProc(data, verb, position, count, refCon);
}

// An input whose end cannot be told has no data to read, also when the failure to tell it is dropped.
TEST_F(ReaderTest, AnInputWithoutAnEndHasNoData) {
    const MemoryRef block = FileBlock(&memory, Signature() + KeyRecord(40, 0, "data") + EndRecord());
    const FileKey keys[] = {hostKeyA};
    for (const bool filtered : {true, false}) {
        int32_t position = 0;
        EXPECT_EQ(kxReadDocument(document, &position, filtered ? nullptr : keys, filtered ? 0 : 1, EndlessRead,
                                 reinterpret_cast<HostValue>(block)),
                  FailureCode::ioFailed)
            << (filtered ? "kept by the filter" : "dropped without one");
    }
    EXPECT_TRUE(heard.empty());
    DisposeMemory(block);
}

TEST_F(ReaderTest, AReadProcedureMayEndTheReadEarly) {
    kxSetFileKeyHandler(&globals, static_cast<FileKey>(42), EndingRead, nullptr, nullptr, nullptr);
    // "b" must not be heard, which shows that the read stops at once and does not just skip the
    // record.
    EXPECT_EQ(Read(Signature() + KeyRecord(40, 0, "a") + KeyRecord(42, 0, "stop") + KeyRecord(41, 0, "b")),
              FailureCode::none);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].data, "a");
}

std::vector<int32_t> fixupVerbs;
// The memory argument is no block here but the verb's number cast to a pointer, so it must not be
// used as memory. The begin and end calls bring no record; the calls between bring one with its
// index and size.
int16_t RecordingFixup(DocumentRecord*, FileKey key, MemoryRef verb, int32_t* index, void* record, int32_t* size) {
    EXPECT_EQ(key, FileKey::readFixup);
    const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(verb));
    fixupVerbs.push_back(value);
    if (value == static_cast<int32_t>(ReadFixupVerb::begin) || value == static_cast<int32_t>(ReadFixupVerb::end)) {
        EXPECT_EQ(record, nullptr);
    } else {
        EXPECT_NE(record, nullptr);
        EXPECT_EQ(*index, 0) << "the first record of each table";
        EXPECT_GT(*size, 0);
    }
    return 1;
}

TEST_F(ReaderTest, TheFixupHookSeesEveryFontStyleAndParagraph) {
    kxSetFileKeyHandler(&globals, FileKey::readFixup, RecordingFixup, nullptr, nullptr, nullptr);
    fixupVerbs.clear();
    // A file without any content still runs the fixups, over the records that the new document has
    // of its own.
    EXPECT_EQ(Read(Signature() + EndRecord()), FailureCode::none);
    using enum ReadFixupVerb;
    // The order is part of the check: fonts, then styles, then paragraphs, one record of each,
    // between a single begin and a single end.
    EXPECT_EQ(fixupVerbs, (std::vector<int32_t>{static_cast<int32_t>(begin), static_cast<int32_t>(font),
                                                static_cast<int32_t>(style), static_cast<int32_t>(paragraph),
                                                static_cast<int32_t>(end)}));
}

TEST_F(ReaderTest, TheSignatureCheckLooksAtTheStartOnly) {
    struct Case {
        const char* what;
        std::string bytes;
        FailureCode expected;
    };
    // Wrong content and missing content are told apart: enough bytes of something else give
    // badFormat, while a signature cut after 22 bytes, 2 into its body, gives ioFailed. The
    // version number is not judged.
    const Case cases[] = {
        {"a file", Signature() + EndRecord(), FailureCode::none},
        {"any version", Signature(0x00010000), FailureCode::none},
        {"other data",
         KeyRecord(-1, 0x40002,
                   std::string("\x01"
                               "77AB\x03",
                               6)),
         FailureCode::badFormat},
        {"another key", KeyRecord(0, 0, signatureBody), FailureCode::badFormat},
        {"text", "Hello, this is plain text, long enough", FailureCode::badFormat},
        {"too short", Signature().substr(0, 22), FailureCode::ioFailed},
    };
    for (const Case& c : cases) {
        const MemoryRef block = FileBlock(&memory, c.bytes);
        EXPECT_EQ(kxVerifyNativeFile(reinterpret_cast<HostValue>(block), MemoryReadProc, 0), c.expected) << c.what;
        DisposeMemory(block);
    }
}

}  // namespace
}  // namespace kx::testing
