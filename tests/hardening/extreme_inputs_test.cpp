// Inputs that are legal but far beyond what a person writes: a paragraph of 5 MB, a word of 1 MB, 100,000 nested
// groups and tables, 100,000 distinct styles, a table of 1,000 columns and pictures whose headers claim 2 GB.
// Each goes in through the import entry and ends in the document it describes or in a clean failure code with
// the document empty; a document that came in is then laid out and drawn. On the 32-bit DLL the stack is 1 MB,
// so nothing may recurse once per group, table or column.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "document/nested/nested_text.h"
#include "formats/filter/import_checks.h"
#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "kxtext/geometry.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "support/consistency.h"
#include "support/memory_drawing.h"

namespace kx::testing {
namespace {

std::string Repeat(const std::string& piece, int32_t count) {
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out += piece;
    return out;
}

// The reader keeps whole points (an odd half-point size loses its half, and no size passes 799 points) and puts
// each colour channel in the high byte of its word: 500 sizes of whole points in 200 reds stay distinct.
constexpr int32_t distinctSizes = 500;
constexpr int32_t distinctColors = 200;

// 100,000 runs of one character, no two alike: 500 sizes, 1 to 500 points, in 200 colours.
std::string DistinctStyles() {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;";
    for (int32_t c = 1; c <= distinctColors; ++c) rtf += "\\red" + std::to_string(c) + "\\green0\\blue0;";
    rtf += "}";
    for (int32_t size = 0; size < distinctSizes; ++size) {
        for (int32_t c = 1; c <= distinctColors; ++c) {
            rtf += "{\\fs" + std::to_string(2 * (1 + size)) + "\\cf" + std::to_string(c) + " x}";
        }
    }
    return rtf + "}";
}

std::string ThousandColumns() {
    std::string rtf = "{\\rtf1\\trowd";
    for (int32_t i = 1; i <= 1000; ++i) rtf += "\\cellx" + std::to_string(i * 20);
    rtf += "\\pard\\intbl ";
    for (int32_t i = 0; i < 1000; ++i) rtf += "c" + std::to_string(i) + "\\cell ";
    return rtf + "\\row}";
}

// A metafile header that says the picture holds 2 GB and its largest record nearly as much.
const std::string hugeMetafileHex =
    "010009000003"
    "ffffff7f"
    "0000"
    "feffff7f"
    "0000"
    "030000000000";

// The text and, after it, the text of each text nested in it, depth first.
std::string TextWithNested(DocumentRecord* record) {
    std::string text = DocumentText(record->docRef);
    for (int32_t n = 1;; ++n) {
        const NestedTextRef nested = kxGetIndNestedText(record, n);
        if (nested == nullptr) break;
        kxEnterNestedText(record, nested);
        text += TextWithNested(record);
        kxLeaveNestedText(record);
    }
    return text;
}

StyleInfo StyleAt(DocumentRef document, int32_t offset) {
    const OffsetPair range{offset, offset + 1};
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(document, &range, 0, &style, &mask);
    return style;
}

struct ExtremeCase {
    const char* name;
    FilterFormat format;
    std::function<std::string()> input;
    // What the document must hold when the import succeeds; its text is given.
    std::function<void(DocumentRef, const std::string&)> check;
    // Runs for minutes with the address sanitizer's checks on every access, seconds without them.
    bool slowWhenSanitized = false;
};

constexpr bool slowWhenSanitized = true;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KX_ADDRESS_SANITIZER 1
#endif
#if defined(KX_ADDRESS_SANITIZER)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

class HardeningExtremeInputTest : public DocumentFixture, public ::testing::WithParamInterface<ExtremeCase> {
protected:
    void TearDown() override {
        std::remove(path.c_str());
        DocumentFixture::TearDown();
    }

    FailureCode Import(FilterFormat format, const std::string& bytes) {
        const HFILE out = _lcreat(path.c_str(), 0);
        EXPECT_NE(out, HFILE_ERROR);
        EXPECT_EQ(_hwrite(out, bytes.data(), static_cast<long>(bytes.size())), static_cast<long>(bytes.size()));
        _lclose(out);
        const HFILE in = _lopen(path.c_str(), OF_READ);
        EXPECT_NE(in, HFILE_ERROR);
        FailureCode result = FailureCode::none;
        const FailureCode raised =
            Try(&memory, [&] { result = kxImportFileFromC(document, format, ImportFlag{}, 0, in); });
        _lclose(in);
        // A failure raised inside comes out of the entry as outOfMemory, with the text as it was.
        if (raised != FailureCode::none) {
            EXPECT_EQ(raised, FailureCode::outOfMemory);
            return raised;
        }
        return result;
    }

    // Lays the document out and draws it into a memory device context.
    FailureCode LayOutAndDraw() { return DrawIntoMemoryContext(&memory, document, 640, 480, true); }

    // One file per case, so that the cases can run side by side.
    std::string path = ::testing::TempDir() + "hardening_extreme_" +
                       std::to_string(static_cast<int>(GetParam().format)) + "_" +
                       std::to_string(std::hash<std::string>{}(GetParam().name)) + ".in";
};

constexpr int32_t fiveMegabytes = 5 * 1024 * 1024;
constexpr int32_t oneMegabyte = 1024 * 1024;
constexpr int32_t deep = 100000;
const ExtremeCase extremeCases[] = {
    {"a paragraph of 5 MB", FilterFormat::plainText, [] { return Repeat("word ", fiveMegabytes / 5); },
     [](DocumentRef, const std::string& text) {
         ASSERT_EQ(text.size(), size_t{fiveMegabytes});
         EXPECT_EQ(text.find('\r'), std::string::npos);
         EXPECT_EQ(text.substr(text.size() - 10), "word word ");
     },
     slowWhenSanitized},
    {"a word of 1 MB", FilterFormat::plainText, [] { return std::string(oneMegabyte, 'w') + "\r\nnext"; },
     [](DocumentRef, const std::string& text) { EXPECT_EQ(text, std::string(oneMegabyte, 'w') + "\rnext"); }},
    {"100,000 nested RTF groups", FilterFormat::rtf,
     [] { return "{\\rtf1 a" + Repeat("{", deep) + "deep" + Repeat("}", deep) + "b}"; },
     [](DocumentRef, const std::string& text) { EXPECT_EQ(text, "adeepb"); }},
    {"100,000 nested RTF groups that never close", FilterFormat::rtf,
     [] { return "{\\rtf1 a" + Repeat("{\\b ", deep) + "deep"; },
     [](DocumentRef, const std::string& text) { EXPECT_EQ(text, "adeep"); }},
    {"100,000 nested HTML tables", FilterFormat::html,
     [] {
         return "<html><body>a" + Repeat("<table><tr><td>", deep) + "deep" + Repeat("</td></tr></table>", deep) +
                "b</body></html>";
     },
     [](DocumentRef document, const std::string& text) {
         EXPECT_NE(text.find('a'), std::string::npos);
         EXPECT_NE(text.find('b'), std::string::npos);
         // The inner tables are texts nested in their cells; past the deepest that nests, the tables open no
         // further text, and what they hold goes into the deepest.
         DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
         const std::string all = TextWithNested(record);
         UnuseMemory(document);
         EXPECT_NE(all.find("deep"), std::string::npos);
     },
     slowWhenSanitized},
    {"100,000 distinct styles", FilterFormat::rtf, DistinctStyles,
     [](DocumentRef document, const std::string& text) {
         ASSERT_EQ(text.size(), size_t{distinctSizes * distinctColors});
         for (const int32_t run : {0, 1, 199, 200, 54321, distinctSizes * distinctColors - 1}) {
             const StyleInfo style = StyleAt(document, run);
             EXPECT_EQ(style.pointSize, (1 + run / distinctColors) << 16) << run;
             EXPECT_EQ(style.foreColor.red, (1 + run % distinctColors) << 8) << run;
         }
     },
     slowWhenSanitized},
    {"a table of 1,000 columns", FilterFormat::rtf, ThousandColumns,
     [](DocumentRef, const std::string& text) {
         EXPECT_EQ(text.find("c0"), 0u);
         size_t at = 0;
         for (int32_t i = 0; i < 1000; ++i) {
             at = text.find("c" + std::to_string(i), at);
             ASSERT_NE(at, std::string::npos) << i;
         }
     }},
    {"raw picture data that claims 2 GB", FilterFormat::rtf,
     [] { return std::string("{\\rtf1 a{\\pict\\wmetafile8\\picw100\\pich100\\bin2147483647 xyz}b}"); },
     [](DocumentRef, const std::string& text) { EXPECT_EQ(text.substr(0, 1), "a"); }},
    {"a metafile whose header claims 2 GB", FilterFormat::rtf,
     [] { return "{\\rtf1 a{\\pict\\wmetafile8\\picw100\\pich100 " + hugeMetafileHex + "}b}"; },
     [](DocumentRef, const std::string& text) {
         EXPECT_EQ(text.front(), 'a');
         EXPECT_EQ(text.back() == 'b' || text.substr(text.size() - 2) == "b\r", true) << text.size();
     }},
    {"a picture of 2 GB of pixels", FilterFormat::rtf,
     [] {
         return std::string(
             "{\\rtf1 a{\\pict\\dibitmap0\\picw32767\\pich32767\\wbmbitspixel32\\wbmplanes1\\wbmwidthbytes131068 "
             "28000000ff7f0000ff7f0000010020000000000000000000}b}");
     },
     [](DocumentRef, const std::string& text) { EXPECT_EQ(text.front(), 'a'); }},
};

TEST_P(HardeningExtremeInputTest, EndsInItsDocumentOrACleanFailure) {
    const ExtremeCase& test = GetParam();
    if (sanitized && test.slowWhenSanitized) {
        GTEST_SKIP() << "runs for minutes under the address sanitizer; the Windows builds run it";
    }
    {
        kxDispose(document);
        const Rectangle pageRect{0, 0, 480, 640};
        Shape page = kxRectToShape(&memory, &pageRect);
        document = kxNew(&globals, nullptr, page, page, nullptr, DocumentAttribute{});
        kxDisposeShape(page);
        const auto began = std::chrono::steady_clock::now();
        const FailureCode result = Import(test.format, test.input());
        const std::string text = DocumentText(document);
        ExpectImportConsistent(document, test.name);
        if (result == FailureCode::none) {
            test.check(document, text);
            EXPECT_EQ(LayOutAndDraw(), FailureCode::none);
        } else {
            EXPECT_TRUE(result == FailureCode::outOfMemory || result == FailureCode::badFormat) << int(result);
            EXPECT_EQ(text, "") << "a failed import leaves the text as it was";
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("[ extreme  ] %-45s result %5d, %8zu bytes of text, %.1f s\n", test.name, int(result), text.size(),
                    seconds);
    }
}

std::string CaseName(const ::testing::TestParamInfo<ExtremeCase>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HardeningExtremeInputTest, ::testing::ValuesIn(extremeCases), CaseName);

}  // namespace
}  // namespace kx::testing
