// Importing a file of the engine's own format: the whole document, or only the parts the import flags ask for.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "formats/native/key_handlers.h"
#include "formats/native/writer.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

// Round-trips a native file through a real file on disk: a test writes the fixture's document with
// the native writer, imports it into new empty documents and compares text and style indexes.
// WriteSource packs into a memory block first and then copies that block to the path which Import
// opens again. The refusal test skips WriteSource and puts plain words at the same path. TearDown
// removes the file, so no test leaves it for the next.
class NativeImportTest : public WithFileKeyHandlers<DocumentFixture> {
protected:
    void TearDown() override {
        std::remove(path.c_str());
        DocumentFixture::TearDown();
    }

    // The fixture's document, two paragraphs with a bold range, written to a file.
    void WriteSource() {
        Insert("Plain then bold\rSecond paragraph\r", 0);
        // Offsets count from 0 with the end left out: "Plain " takes 6 bytes and "then " 5, so
        // "bold" is bytes 11 to 14.
        const OffsetPair range{11, 15};
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::bold) = 1;
        AttributeWord(mask, StyleAttribute::bold) = -1;
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
        const MemoryRef bytes = kxAllocateNewRef(&memory, 1, 0, 128, false);
        int32_t position = 0;
        const auto refCon = reinterpret_cast<HostValue>(bytes);
        // The end record goes on from where the document's records stopped, so both calls share
        // one position and must run in this order.
        ASSERT_EQ(kxWriteDocument(document, &position, nullptr, 0, MemoryWriteProc, refCon, 0), FailureCode::none);
        ASSERT_EQ(kxWriteEndKey(document, &position, MemoryWriteProc, refCon), FailureCode::none);
        const HFILE file = _lcreat(path.c_str(), 0);
        ASSERT_NE(file, HFILE_ERROR);
        EXPECT_EQ(_hwrite(file, static_cast<LPCSTR>(UseMemory(bytes)), GetMemorySize(bytes)), GetMemorySize(bytes));
        UnuseMemory(bytes);
        _lclose(file);
        DisposeMemory(bytes);
    }

    FailureCode Import(DocumentRef target, ImportFlag flags) {
        const HFILE file = _lopen(path.c_str(), OF_READ);
        // A fatal ASSERT needs a function that returns void, so a failed open is only recorded
        // here.
        EXPECT_NE(file, HFILE_ERROR);
        const FailureCode code = kxImportFileFromC(target, FilterFormat::native, flags, 0, file);
        _lclose(file);
        return code;
    }

    std::string path = ::testing::TempDir() + "native_import_test.kxf";
};

TEST_F(NativeImportTest, AllPartsOrOnlyTheText) {
    WriteSource();
    const DocumentRef whole = kxNewEmptyDocument(&globals);
    EXPECT_EQ(Import(whole, importDefaults), FailureCode::none);
    EXPECT_EQ(DocumentText(whole), DocumentText(document));
    EXPECT_EQ(StyleIndexes(whole), StyleIndexes(document));
    ExpectConsistent(whole, "all parts");
    kxDispose(whole);

    const DocumentRef textOnly = kxNewEmptyDocument(&globals);
    EXPECT_EQ(Import(textOnly, ImportFlag::text), FailureCode::none);
    EXPECT_EQ(DocumentText(textOnly), DocumentText(document));
    ExpectConsistent(textOnly, "the text only");
    const std::basic_string<uint16_t> styles = StyleIndexes(textOnly);
    // Finding no index other than 0 proves that the bold range did not come along with the text.
    EXPECT_EQ(styles.find_first_not_of(uint16_t{0}), std::basic_string<uint16_t>::npos)
        << "without the styles every byte has the default style";
    kxDispose(textOnly);
}

TEST_F(NativeImportTest, AFileThatIsNoneOfTheFormatIsRefused) {
    const HFILE file = _lcreat(path.c_str(), 0);
    ASSERT_NE(file, HFILE_ERROR);
    // The 11 bytes are the words without their closing zero.
    _hwrite(file, "plain words", 11);
    _lclose(file);
    const DocumentRef target = kxNewEmptyDocument(&globals);
    EXPECT_EQ(Import(target, importDefaults), FailureCode::badFormat);
    ExpectConsistent(target, "refused");
    kxDispose(target);
}

}  // namespace
}  // namespace kx::testing
