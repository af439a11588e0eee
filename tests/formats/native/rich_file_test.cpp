// One rich document (text, formats, a named style, a table, a nested text, a link, a picture and a page-placed
// embed) written with fixed font records and metrics gives the same bytes from every build: the checked-in file
// fixtures/rich.kx. The test replaces the font initialisation and the style install procedure, so that every font
// record and every style's ascent, descent, leading and overhang are the same whatever the build's device said. The
// default keys leave the line records out, so that no laid-out position of measured text reaches the file; the picture
// and the page-placed embed have sizes of their own. With KX_WRITE_FIXTURES set in the environment the test writes the
// fixture instead of comparing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/embeds/floating.h"
#include "document/engine/startup.h"
#include "document/formats/named_styles.h"
#include "document/life/document.h"
#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "formats/native/embed_file.h"
#include "formats/native/key_handlers.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/embed.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/whole_file.h"

namespace kx::testing {
namespace {

std::string FixturePath() {
    std::string path = __FILE__;
    path.erase(path.find_last_of("/\\") + 1);
    return path + "fixtures/rich.kx";
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, count);
        std::fclose(file);
    }
    return bytes;
}

// The first offset where two byte strings differ, for the failure message.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

StyleInstallProc deviceInstallProc = nullptr;

// The default installation (the style's font is made), then metrics that depend on the point size alone.
void FixedMetricsInstallProc(DocumentRecord* document, StyleInfo* style, FontInfo* font) {
    deviceInstallProc(document, style, font);
    const int32_t points = style->pointSize != 0 ? WholePart(style->pointSize) : 12;
    style->ascent = static_cast<int16_t>(points);
    style->descent = static_cast<int16_t>(points / 4);
    style->leading = 1;
    style->overhang = 0;
}

// Every font record the same face and fixed values, whatever the build's default font was or what its device
// tells about the face: a name with its length byte, and nothing that the window system of the build chose.
void FixFontRecord(FontInfo& font) {
    FontInfo fixed{};
    fixed.name[0] = 5;
    std::memcpy(fixed.name + 1, "Arial", 5);
    fixed.platformCode = font.platformCode;
    font = fixed;
}

// A read realises each font record it takes from the file on the device; this one then fixes it again.
InitFontProc deviceInitFontProc = nullptr;
void FixedFontInitProc(DocumentRecord* document, FontInfo* font) {
    deviceInitFontProc(document, font);
    FixFontRecord(*font);
}

class NativeRichFileTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        deviceInstallProc = globals.defaultStyle.procs.installProc;
        globals.defaultStyle.procs.installProc = &FixedMetricsInstallProc;
        deviceInitFontProc = globals.defaultDocProcs.initFontProc;
        globals.defaultDocProcs.initFontProc = &FixedFontInitProc;
        kxInitFileKeyHandlers(&globals);
        kxInstallEmbedReaders(&globals, nullptr, nullptr);
    }

    void FixFontRecords() {
        DocumentRecord* const record = Record();
        WithRecords<FontInfo>(record->fonts, [](std::span<FontInfo> fonts) {
            for (FontInfo& font : fonts) FixFontRecord(font);
        });
        Release();
    }

    void BuildRichDocument() {
        Insert("Heading\rsee the link and the inner text here\rpicture: \rafter\r", 0);
        ExpectConsistent(document, "the text");
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::bold) = 1;
        AttributeWord(mask, StyleAttribute::bold) = -1;
        style.pointSize = ToFixed(18);
        mask.pointSize = -1;
        const OffsetPair heading{0, 7};
        kxSetStyleInfo(document, &heading, &style, &mask, DrawMode::none);
        ExpectConsistent(document, "the heading's format");

        StyleInfo named = globals.defaultStyle;
        named.pointSize = ToFixed(14);
        const int16_t index = kxAddNamedStyle(document, "Body", &named, nullptr, nullptr);
        const OffsetPair body{8, 20};
        kxApplyNamedStyle(document, &body, index, DrawMode::none);
        ExpectConsistent(document, "the named style");

        const OffsetPair source{12, 16};
        ASSERT_NE(kxAddSourceLink(document, &source, "https://example.invalid/page", nullptr, nullptr, LinkType::none,
                                  7, 0, 0, 0, DrawMode::none),
                  0);
        ExpectConsistent(document, "the link");
        const NestedTextRef inner = kxNewNestedText(&memory);
        ASSERT_EQ(
            kxInsertNestedText(document, inner, 29, 0, 0, reinterpret_cast<const uint8_t*>("inner"), 5, DrawMode::none),
            1);
        ExpectConsistent(document, "the nested text");

        // A QuickDraw picture of 32 by 64 points: its size word, its frame, then an end opcode.
        const uint8_t pict[] = {0x00, 0x0C, 0, 0, 0, 0, 0, 32, 0, 64, 0x00, 0xFF};
        const MemoryRef bytes = kxAllocateNewRef(&memory, 1, sizeof pict, 0, false);
        std::memcpy(UseMemory(bytes), pict, sizeof pict);
        UnuseMemory(bytes);
        const EmbedRef picture = kxNewEmbedRef(&memory, Raw(EmbedType::pict), bytes, 0, 0, 0, 0, 0);
        ASSERT_NE(picture, nullptr);
        const int32_t pictureAt = TextLength() - 7;
        ASSERT_EQ(Try(&memory, [&] { kxInsertEmbedRef(document, picture, pictureAt, 0, nullptr, 0, DrawMode::none); }),
                  FailureCode::none);
        ExpectConsistent(document, "the picture");

        TableDescriptor descriptor{};
        descriptor.tableColumns = 2;
        descriptor.tableColumnWidth = 144;
        ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, TextLength(), &descriptor, 2, DrawMode::none); }),
                  FailureCode::none);
        ExpectConsistent(document, "the table");

        FloatingEmbed floating{};
        std::memcpy(floating.name, "float", 5);
        floating.kind = static_cast<FloatingEmbedKind>(1);
        floating.proc = &kxDefaultFloatingEmbedProc;
        floating.embedBounds = {10, 20, 42, 84};
        floating.drawBounds = floating.embedBounds;
        floating.embed = picture;
        kxAddFloatingEmbed(document, &floating, nullptr, DrawMode::none);
        ExpectConsistent(document, "the page-placed embed");
        FixFontRecords();
    }

    DocumentRef ReadBytes(const std::string& bytes) {
        const MemoryRef block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(bytes.size()), 0, false);
        std::memcpy(UseMemory(block), bytes.data(), bytes.size());
        UnuseMemory(block);
        const DocumentRef read = kxNewEmptyDocument(&globals);
        int32_t position = 0;
        EXPECT_EQ(kxReadDocument(read, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(block)),
                  FailureCode::none);
        DisposeMemory(block);
        return read;
    }

    // The paragraph runs as (offset, record) pairs, the terminator left out.
    static std::vector<std::pair<int32_t, int32_t>> ParagraphRuns(DocumentRef from) {
        return WithRecord<DocumentRecord>(from, [](DocumentRecord* d) {
            std::vector<std::pair<int32_t, int32_t>> runs;
            WithRecords<FormatRun>(d->parRuns, [&](std::span<FormatRun> list) {
                for (size_t index = 0; index + 1 < list.size(); ++index)
                    runs.emplace_back(list[index].offset, list[index].index);
            });
            return runs;
        });
    }

    int32_t TextLength() {
        return WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->textLength; });
    }

    // The whole file with the default keys, which leave the line records out, then the embeds.
    std::string WriteFile(DocumentRef from) {
        const MemoryRef file = WriteWholeFile(&memory, from);
        std::string bytes(static_cast<const char*>(UseMemory(file)), static_cast<size_t>(GetMemorySize(file)));
        UnuseMemory(file);
        DisposeMemory(file);
        return bytes;
    }
};

TEST_F(NativeRichFileTest, TheFileIsTheCheckedInBytesInEveryBuild) {
    BuildRichDocument();
    const std::string bytes = WriteFile(document);
    if (std::getenv("KX_WRITE_FIXTURES") != nullptr) {
        FILE* const out = std::fopen(FixturePath().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        GTEST_SKIP() << "wrote " << FixturePath();
    }
    const std::string expected = ReadFile(FixturePath());
    ASSERT_FALSE(expected.empty()) << FixturePath();
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected) << "first difference at byte " << FirstDifference(bytes, expected);
}

// The checked-in file reads back into a sound document holding what was built, down to the paragraph run of
// the empty paragraph after the table, and written again it gives the same bytes: the read's own marks (the
// nested text to be laid out anew, the font records realised on the device, the uses counted afresh) do not
// reach the file. A second round must not change a byte either.
TEST_F(NativeRichFileTest, TheCheckedInFileReadsBackAndWritesTheSameBytes) {
    const std::string expected = ReadFile(FixturePath());
    ASSERT_FALSE(expected.empty()) << FixturePath();
    const DocumentRef read = ReadBytes(expected);
    ExpectConsistent(read, "after the read");
    BuildRichDocument();
    EXPECT_EQ(DocumentText(read), DocumentText(document));
    EXPECT_EQ(StyleIndexes(read), StyleIndexes(document));
    EXPECT_EQ(ParagraphRuns(read), ParagraphRuns(document));
    EXPECT_EQ(kxNumEmbeds(read, nullptr), kxNumEmbeds(document, nullptr));
    EXPECT_EQ(kxCountNamedStyles(read), 1);
    char text[64] = {};
    EXPECT_TRUE(kxGetLinkText(read, LinkKind::source, 13, text, sizeof text));
    EXPECT_STREQ(text, "https://example.invalid/page");
    FloatingEmbed floating{};
    kxGetFloatingEmbed(read, 1, &floating);
    EXPECT_STREQ(reinterpret_cast<const char*>(floating.name), "float");
    EXPECT_NE(floating.embed, nullptr);
    const std::string once = WriteFile(read);
    EXPECT_EQ(once.size(), expected.size());
    EXPECT_TRUE(once == expected) << "first difference at byte " << FirstDifference(once, expected);
    kxDispose(read);
    const DocumentRef again = ReadBytes(once);
    ExpectConsistent(again, "after the second read");
    const std::string twice = WriteFile(again);
    EXPECT_EQ(twice.size(), once.size());
    EXPECT_TRUE(twice == once) << "first difference at byte " << FirstDifference(twice, once);
    kxDispose(again);
}

}  // namespace
}  // namespace kx::testing
