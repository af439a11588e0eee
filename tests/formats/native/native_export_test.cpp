// Exporting as the engine's own file through the export entry: the whole document, a range of it, or only some
// of its parts, each read back through the import entry.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "formats/filter/export_filter.h"
#include "formats/native/key_handlers.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

class NativeExportTest : public WithFileKeyHandlers<DocumentFixture> {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        Insert("Plain then bold\rSecond paragraph\r", 0);
        const OffsetPair range{11, 15};
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::bold) = 1;
        AttributeWord(mask, StyleAttribute::bold) = -1;
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    }
    void TearDown() override {
        std::remove(path.c_str());
        DocumentFixture::TearDown();
    }

    FailureCode Export(ExportFlag flags, const int32_t* range) {
        const HFILE file = _lcreat(path.c_str(), 0);
        EXPECT_NE(file, HFILE_ERROR);
        const FailureCode code = kxExportFileFromC(document, FilterFormat::native, flags, 0, range,
                                                   range != nullptr ? 1 : 0, static_cast<HostValue>(file));
        _lclose(file);
        return code;
    }
    // The exported file imported whole into a new document (owned by the caller).
    DocumentRef ReadBack() {
        const DocumentRef target = kxNewEmptyDocument(&globals);
        const HFILE file = _lopen(path.c_str(), OF_READ);
        EXPECT_NE(file, HFILE_ERROR);
        EXPECT_EQ(kxImportFileFromC(target, FilterFormat::native, importDefaults, 0, file), FailureCode::none);
        _lclose(file);
        ExpectConsistent(target, "after the import");
        return target;
    }
    bool BoldAt(DocumentRef from, int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        StyleInfo style{};
        StyleInfo mask{};
        kxGetStyleInfo(from, &range, 0, &style, &mask);
        return AttributeWord(style, StyleAttribute::bold) != 0;
    }

    std::string path = ::testing::TempDir() + "native_export_test.kxf";
};

TEST_F(NativeExportTest, TheWholeDocumentComesBackWithItsFormats) {
    ASSERT_EQ(Export({}, nullptr), FailureCode::none);
    const DocumentRef back = ReadBack();
    EXPECT_EQ(DocumentText(back), DocumentText(document));
    EXPECT_EQ(StyleIndexes(back), StyleIndexes(document));
    EXPECT_TRUE(BoldAt(back, 12));
    EXPECT_FALSE(BoldAt(back, 2));
    kxDispose(back);
}

TEST_F(NativeExportTest, ARangeGoesOutAsADocumentOfItsOwn) {
    const int32_t range[2] = {6, 20};
    ASSERT_EQ(Export({}, range), FailureCode::none);
    const DocumentRef back = ReadBack();
    EXPECT_EQ(DocumentText(back), "then bold\rSeco");
    EXPECT_TRUE(BoldAt(back, 5));
    EXPECT_FALSE(BoldAt(back, 0));
    kxDispose(back);
    // The exported document itself is left as it was.
    EXPECT_EQ(DocumentText(document), "Plain then bold\rSecond paragraph\r");
}

TEST_F(NativeExportTest, PartsLeftOutOfTheFlagsAreLeftOutOfTheFile) {
    // Every part but the styles and fonts: the text comes back plain.
    const auto flags = static_cast<ExportFlag>(Raw(exportAllParts) & ~0x2u);
    ASSERT_EQ(Export(flags, nullptr), FailureCode::none);
    const DocumentRef back = ReadBack();
    EXPECT_EQ(DocumentText(back), DocumentText(document));
    EXPECT_FALSE(BoldAt(back, 12));
    kxDispose(back);
}

}  // namespace
}  // namespace kx::testing
