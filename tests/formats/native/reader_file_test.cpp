// Small files assembled by hand from the description of the format, of this version and of an early one.
#include <gtest/gtest.h>

#include <string>

#include "document/life/new_document.h"
#include "formats/native/key_handlers.h"
#include "native_file.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

class ReaderFileTest : public WithFileKeyHandlers<DocumentTest> {};

// A number of kind 2 in its packed form.
std::string Long(const char* digits) {
    return std::string("\x02") + digits;
}

TEST_F(ReaderFileTest, AFileOfTextAndRunsReadsAsItSays) {
    const std::string text = "Hello\rworld";
    const std::string blockText = std::string(
                                      "\x00"
                                      "B,",
                                      3) +
                                  text + "\x03";  // 11 bytes
    // Runs: one style and one paragraph format from 0, and the terminator at 11 + 2.
    const std::string runs = Long("0") +
                             std::string(
                                 "\x01"
                                 "0",
                                 2) +
                             Long("D") +
                             std::string(
                                 "\x01"
                                 "0\x03",
                                 3);
    for (const int32_t version : {0x00040002, 0x00010000}) {
        char versionDigits[9];
        std::snprintf(versionDigits, sizeof versionDigits, "%X", version);
        // The document header of an early file ends after its first three numbers; the rest reads as zeros.
        const std::string header = Long(versionDigits) + Long("101") + Long("0") + "\x03";
        const std::string file = Signature(version) + KeyRecord(0, 0, header) + KeyRecord(2, 0, blockText) +
                                 KeyRecord(4, 2, runs) + KeyRecord(5, 2, runs) + EndRecord();
        const DocumentRef document = NewDocument();
        EXPECT_EQ(ReadBytes(&memory, document, file), FailureCode::none) << std::hex << version;
        EXPECT_EQ(DocumentText(document), text) << std::hex << version;
        ExpectConsistent(document, "version " + std::to_string(version));
        DocumentRecord* const record = UseRecord<DocumentRecord>(document);
        EXPECT_EQ(record->recordVersion, currentRecordVersion);
        EXPECT_EQ(record->sourcePlatform, enginePlatform);
        UnuseMemory(document);
        kxDispose(document);
    }
}

}  // namespace
}  // namespace kx::testing
