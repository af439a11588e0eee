// The writer: the record format, the records of a key list in order, the host-written code, progress, and writes
// that fail part way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/life/new_document.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "native_file.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

// Runs the writer with host handlers and memory procedures and compares its output byte for byte.
// SetUp registers the handlers before the document is made; WriteFile then empties the output
// block, writes the keys and adds the end record. The handlers and procedures are plain functions,
// so what they record or obey is kept in variables of the namespace, which tests must reset.
constexpr auto hostKeyA = static_cast<FileKey>(40);
constexpr auto hostKeyB = static_cast<FileKey>(41);
constexpr auto emptyKey = static_cast<FileKey>(42);

// Packs the key's number times ten; key 41 writes two records, with the header values 5 and 6.
int16_t HostWrite(DocumentRecord*, FileKey key, MemoryRef output, int32_t* value, void*, int32_t* units) {
    PackStream stream;
    OpenPackOutput(&stream, output);
    PackNumber(&stream, PackKind::number32, static_cast<int16_t>(key) * 10);
    PackEnd(&stream);
    *units += 1;
    // A result of 1 ends the key and 0 asks for another call. For key 41 the value starts at 0,
    // becomes 5 with result 0, then 6 with result 1, which makes two records.
    if (key != hostKeyB) return 1;
    *value = *value == 5 ? 6 : 5;
    return *value == 6 ? 1 : 0;
}

// Reports success with empty data; the order test expects no record at all for such a key, not
// even a header.
int16_t WritesNothing(DocumentRecord*, FileKey, MemoryRef output, int32_t*, void*, int32_t*) {
    SetMemorySize(output, 0);
    return 1;
}

std::vector<std::string> heard;
// Notes each record as key, header value and unpacked number, for example "41:5:410", so one
// comparison covers order, header and data.
int16_t HostRead(DocumentRecord*, FileKey key, MemoryRef data, int32_t* value, void*, int32_t*) {
    PackStream stream;
    OpenPackStream(&stream, data, 0);
    heard.push_back(std::to_string(static_cast<int16_t>(key)) + ":" + std::to_string(*value) + ":" +
                    std::to_string(UnpackNumber(&stream)));
    ClosePackStream(&stream);
    return 1;
}

// Serves as the write handler of the error filter key, where a result of 1 lets the reported error
// stand.
int16_t KeepAll(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t*) {
    return 1;
}

// Pairs of done and total. SetUp does not clear this list, so a test that reads it clears it
// first.
std::vector<std::pair<int32_t, int32_t>> progress;
void RecordProgress(DocumentRecord*, ProgressKind kind, int32_t done, int32_t total) {
    if (kind == ProgressKind::write) progress.emplace_back(done, total);
}

class WriterTest : public WithFileKeyHandlers<DocumentTest> {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        heard.clear();
        for (const FileKey key : {hostKeyA, hostKeyB})
            kxSetFileKeyHandler(&globals, key, HostRead, HostWrite, nullptr, nullptr);
        kxSetFileKeyHandler(&globals, emptyKey, HostRead, WritesNothing, nullptr, nullptr);
        document = NewDocument();
        output = kxAllocateNewRef(&memory, 1, 0, 64, false);
    }
    void TearDown() override {
        DisposeMemory(output);
        kxDispose(document);
        DocumentTest::TearDown();
    }

    // The whole file through the memory write procedure: the keys' records, then the end record.
    FailureCode WriteFile(const FileKey* keys, int32_t count, FilterIOProc proc = MemoryWriteProc) {
        // Starting from an empty block and position 0 lets one test write several times.
        SetMemorySize(output, 0);
        int32_t position = 0;
        const auto refCon = reinterpret_cast<HostValue>(output);
        FailureCode code = kxWriteDocument(document, &position, keys, count, proc, refCon, 0);
        // After a failure no end record is added, so the output shows just what was written up to
        // that point, and the first failure code is the one returned.
        if (code == FailureCode::none) code = kxWriteEndKey(document, &position, proc, refCon);
        return code;
    }

    std::string Output() {
        // The bytes are copied while the block is in use; the pointer is not kept after the
        // release.
        std::string bytes(static_cast<const char*>(UseMemory(output)), static_cast<size_t>(GetMemorySize(output)));
        UnuseMemory(output);
        return bytes;
    }

    DocumentRef document = nullptr;
    MemoryRef output = nullptr;
};

TEST_F(WriterTest, ARecordIsItsHeaderOfDigitsAndItsData) {
    int32_t position = 0;
    const auto refCon = reinterpret_cast<HostValue>(output);
    EXPECT_EQ(kxWriteKeyRecord(document, FileKey::hyperlinkSources, "abc", 3, -1, MemoryWriteProc, MemoryWriteProc,
                               &position, refCon),
              FailureCode::none);
    EXPECT_EQ(
        kxWriteKeyRecord(document, FileKey::styles, "", 0, 0, MemoryWriteProc, MemoryWriteProc, &position, refCon),
        FailureCode::none);
    // Four hexadecimal digits of key, eight of length and eight of value, with -1 as FFFFFFFF,
    // make 20; three data bytes bring the position to 23. The second record has no data and adds
    // nothing.
    EXPECT_EQ(Output(), "012800000003FFFFFFFFabc");
    EXPECT_EQ(position, 23);
}

FailureCode DoublingWrite(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    if (verb != FilterIOVerb::ioTransfer || *count == keyRecordHeaderSize) {
        return MemoryWriteProc(data, verb, position, count, refCon);
    }
    std::string doubled;
    for (int32_t i = 0; i < *count; ++i) doubled.append(2, static_cast<const char*>(data)[i]);
    // The doubled count stays in a local variable, so the caller's count still says 3 and only the
    // position tells that 6 bytes went out. The header must therefore take its length from the
    // position.
    int32_t twice = *count * 2;
    return MemoryWriteProc(doubled.data(), verb, position, &twice, refCon);
}

TEST_F(WriterTest, AHeaderTellsTheBytesThatReachedTheOutput) {
    int32_t position = 0;
    EXPECT_EQ(kxWriteKeyRecord(document, FileKey::styles, "xyz", 3, 9, MemoryWriteProc, DoublingWrite, &position,
                               reinterpret_cast<HostValue>(output)),
              FailureCode::none);
    EXPECT_EQ(Output(),
              "000600000006"
              "00000009"
              "xxyyzz");
}

TEST_F(WriterTest, KeysAreWrittenInTheOrderOfTheListAndReadBack) {
    const FileKey keys[] = {hostKeyB, emptyKey, hostKeyA};
    ASSERT_EQ(WriteFile(keys, 3), FailureCode::none);
    const std::string written = Output();
    // 410 and 400 in hexadecimal.
    EXPECT_EQ(written, Signature() +
                           KeyRecord(41, 5,
                                     "\x02"
                                     "19A\x03") +
                           KeyRecord(41, 6,
                                     "\x02"
                                     "19A\x03") +
                           KeyRecord(40, 0,
                                     "\x02"
                                     "190\x03") +
                           EndRecord());
    EXPECT_EQ(ReadBytes(&memory, document, written), FailureCode::none);
    EXPECT_EQ(heard, (std::vector<std::string>{"41:5:410", "41:6:410", "40:0:400"}));
}

TEST_F(WriterTest, HostWrittenRecordsAreReportedToTheFilter) {
    const FileKey keys[] = {hostKeyB, hostKeyA, FileKey::errorFilter};
    EXPECT_EQ(WriteFile(keys, 3), FailureCode::none) << "the default filter lets them pass";
    // Two records of key 41 and one of key 40 make three of equal size, since each number packs to
    // three digits. The filter key in the list adds no record.
    EXPECT_EQ(Output().size(), Signature().size() +
                                   3 * KeyRecord(40, 0,
                                                 "\x02"
                                                 "190\x03")
                                           .size() +
                                   EndRecord().size());
    kxSetFileKeyHandler(&globals, FileKey::errorFilter, nullptr, KeepAll, nullptr, nullptr);
    EXPECT_EQ(WriteFile(keys, 3), FailureCode::hostWrittenRecord);
    // The first record is already in the output when the filter is asked, so it stays; its second
    // part, key 40 and the end record never follow.
    EXPECT_EQ(Output(), Signature() + KeyRecord(41, 5,
                                                "\x02"
                                                "19A\x03"))
        << "the write stops after the first";
}

TEST_F(WriterTest, ProgressStaysBelowTheTotalUntilTheEnd) {
    DocumentRecord* record = UseRecord<DocumentRecord>(document);
    record->procs.progressProc = RecordProgress;
    FillText(document, record, 300);
    UnuseMemory(document);
    progress.clear();
    const FileKey keys[] = {FileKey::documentHeader, FileKey::blockText, FileKey::selection};
    ASSERT_EQ(WriteFile(keys, 3), FailureCode::none);
    ASSERT_GE(progress.size(), 3u);
    // The 300 is the text filled in above; the total must stay the same in every report.
    const int32_t total = 1192 + 300 + 40;
    // The last report is left out here, as it alone may reach the total.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, total);
        EXPECT_LT(progress[i].first, total) << i;
    }
    EXPECT_EQ(progress.back(), (std::pair<int32_t, int32_t>{total, total}));
}

int32_t bytesBeforeFailure = 0;
FailureCode FailingWrite(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    // Refuses a whole transfer that would end past the limit, so no part of it is written; other
    // verbs pass through.
    if (verb == FilterIOVerb::ioTransfer && *position + *count > bytesBeforeFailure) return FailureCode::ioFailed;
    return MemoryWriteProc(data, verb, position, count, refCon);
}

TEST_F(WriterTest, AWriteThatFailsAtAnyPointIsReported) {
    const FileKey keys[] = {hostKeyB, hostKeyA};
    ASSERT_EQ(WriteFile(keys, 2), FailureCode::none);
    const std::string whole = Output();
    // The global is the loop counter because FailingWrite reads it. The loop stops below the full
    // size, since a limit equal to it would let the write succeed.
    for (bytesBeforeFailure = 0; bytesBeforeFailure < static_cast<int32_t>(whole.size()); ++bytesBeforeFailure) {
        EXPECT_EQ(WriteFile(keys, 2, FailingWrite), FailureCode::ioFailed) << bytesBeforeFailure;
        const std::string partial = Output();
        EXPECT_EQ(partial, whole.substr(0, partial.size())) << "what was written stays";
        DocumentRecord* const record = UseRecord<DocumentRecord>(document);
        // The flag must be cleared on the failure path too, or it would stay set on a document
        // that lives on after the write.
        EXPECT_FALSE(Has(record->attributes, DocumentAttribute::writingWithoutLines));
        UnuseMemory(document);
    }
}

}  // namespace
}  // namespace kx::testing
