// The RTF writer's pictures: a metafile the host made and pictures the reader made, written and read back, keep
// their kind, their size, the size they were meant to be shown at and their bytes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "formats/filter/import_checks.h"
#include "formats/rtf/writer_words.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "picture_hex.h"
#include "support/consistency.h"
#include "support/metafile_embeds.h"

namespace kx::testing {
namespace {

struct PictureView {
    EmbedType type;
    int32_t width;
    int32_t height;
    int32_t mapMode;
    int32_t sourcePicWidth;
    int32_t sourcePicHeight;
    int32_t sourceGoalWidth;
    int32_t sourceGoalHeight;
    int32_t scaleX;
    std::string bytes;  // a metafile's bits or a block's bytes
};

// The picture group of an RTF text, without the line breaks the writer put into it.
std::string PictureGroup(const std::string& rtf) {
    const size_t begin = rtf.find("{\\pict");
    if (begin == std::string::npos) return {};
    std::string group;
    for (size_t i = begin; i < rtf.size() && rtf[i] != '}'; ++i) {
        if (rtf[i] != '\r' && rtf[i] != '\n') group += rtf[i];
    }
    return group;
}

class RtfWriterEmbedsTest : public DocumentFixture {
protected:
    std::string Export(DocumentRef from) {
        MemoryRef data = kxAllocateNewRef(&memory, 1, 0, 256, true);
        auto* writer = new RtfExportFilter;
        FailureCode code = FailureCode::none;
        const FailureCode failure = Try(&memory, [&] {
            code = writer->Begin(&globals, 0, data, nullptr, 0);
            if (code == FailureCode::none) code = writer->WriteDocument(from, nullptr, exportAllParts, 0);
        });
        delete writer;
        EXPECT_EQ(failure, FailureCode::none);
        EXPECT_EQ(code, FailureCode::none);
        std::string rtf(static_cast<const char*>(UseMemory(data)), static_cast<size_t>(GetMemorySize(data)));
        UnuseMemory(data);
        DisposeMemory(data);
        return rtf;
    }

    // A new document holding what `rtf` reads as; the caller disposes of it.
    DocumentRef Read(const std::string& rtf) {
        DocumentRef into = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        EXPECT_EQ(kxXpaste(into, importDefaults, data, PasteKind::rtf), FailureCode::none) << rtf;
        DisposeMemory(data);
        ExpectImportConsistent(into, rtf);
        return into;
    }

    static std::vector<PictureView> Pictures(DocumentRef from) {
        std::vector<PictureView> found;
        int32_t offset = 0;
        while (EmbedRef embed = kxFindNextEmbed(from, &offset, 0, 0)) {
            const EmbedRecord record = *UseRecord<EmbedRecord>(embed);
            UnuseMemory(embed);
            const EmbedPictureFields& picture = record.typeData.picture;
            PictureView view{TypeOfEmbed(record.typeAndFlags),
                             record.width,
                             record.height,
                             picture.mapMode,
                             picture.sourcePicWidth,
                             picture.sourcePicHeight,
                             picture.sourceGoalWidth,
                             record.sourceGoalHeight,
                             picture.scaleX,
                             {}};
            if (view.type == EmbedType::metafile) {
                const UINT size = GetMetaFileBitsEx(record.data.metafile, 0, nullptr);
                view.bytes.resize(size);
                GetMetaFileBitsEx(record.data.metafile, size, view.bytes.data());
            } else if (record.data.block != nullptr) {
                const int32_t size = GetMemorySize(record.data.block);
                view.bytes.assign(static_cast<const char*>(UseMemory(record.data.block)), static_cast<size_t>(size));
                UnuseMemory(record.data.block);
            }
            found.push_back(view);
            offset += 2;
        }
        return found;
    }
};

TEST_F(RtfWriterEmbedsTest, HostMetafileKeepsItsSizeAndBits) {
    Insert("ab", 0);
    InsertMetafilePicture(&memory, document, 1, 80, 60, [](HDC recorder) { ::Ellipse(recorder, 2, 2, 8, 9); });
    const std::vector<PictureView> before = Pictures(document);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_FALSE(before[0].bytes.empty());

    const std::string rtf = Export(document);
    EXPECT_NE(rtf.find("{\\pict\\wmetafile8"), std::string::npos) << rtf;
    DocumentRef copy = Read(rtf);
    // The trailer ends the last paragraph.
    EXPECT_EQ(DocumentText(copy), DocumentText(document) + "\r");
    const std::vector<PictureView> after = Pictures(copy);
    ASSERT_EQ(after.size(), 1u) << rtf;
    EXPECT_EQ(after[0].type, EmbedType::metafile);
    EXPECT_EQ(after[0].width, 80);
    EXPECT_EQ(after[0].height, 60);
    EXPECT_EQ(after[0].mapMode, MM_ANISOTROPIC);
    EXPECT_EQ(after[0].bytes, before[0].bytes);
    // The goal size the reader kept is the one the writer gave, so that a second trip writes the same words.
    EXPECT_NE(after[0].sourceGoalWidth, 0);
    EXPECT_NE(after[0].sourceGoalHeight, 0);
    EXPECT_EQ(PictureGroup(Export(copy)), PictureGroup(rtf));
    kxDispose(copy);
}

TEST_F(RtfWriterEmbedsTest, ReadPicturesGoOutWithTheirOwnWords) {
    // Pictures as another writer gave them: their raw sizes, goal sizes and scales are written as they came, so
    // that reading the output gives the same embed.
    const struct {
        const char* name;
        std::string group;
        std::vector<std::string> words;
    } cases[] = {
        {"metafile with raw and goal sizes",
         "{\\pict\\wmetafile8\\picw2117\\pich1323\\picwgoal1200\\pichgoal750 010009000003"
         "0c000000000003000000000003000000"
         "0000}",
         {"\\wmetafile8", "\\picw2117", "\\pich1323", "\\picwgoal1200", "\\pichgoal750"}},
        {"scaled metafile",
         "{\\pict\\picscalex50\\wmetafile8\\picwgoal1200\\pichgoal750 0100090000030c000000000003000000000003000000"
         "0000}",
         {"\\picscalex50", "\\picwgoal1200", "\\pichgoal750"}},
        // The reader turns it into a metafile; an odd number of pixels must not come back a pixel short.
        {"QuickDraw picture", "{\\pict\\macpict " + pictHex + "}", {"\\wmetafile8", "\\picwgoal", "\\pichgoal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentRef first = Read("{\\rtf1 a" + c.group + "b}");
        const std::vector<PictureView> before = Pictures(first);
        ASSERT_EQ(before.size(), 1u);
        const std::string rtf = Export(first);
        for (const std::string& word : c.words) EXPECT_NE(rtf.find(word), std::string::npos) << word << "\n" << rtf;

        DocumentRef second = Read(rtf);
        EXPECT_EQ(DocumentText(second), DocumentText(first) + "\r");
        const std::vector<PictureView> after = Pictures(second);
        ASSERT_EQ(after.size(), 1u) << rtf;
        EXPECT_EQ(after[0].type, before[0].type);
        EXPECT_EQ(after[0].width, before[0].width);
        EXPECT_EQ(after[0].height, before[0].height);
        EXPECT_EQ(after[0].mapMode, before[0].mapMode);
        // Sizes that were not given are written from the picture's size.
        if (before[0].sourcePicWidth != 0) {
            EXPECT_EQ(after[0].sourcePicWidth, before[0].sourcePicWidth);
        }
        if (before[0].sourcePicHeight != 0) {
            EXPECT_EQ(after[0].sourcePicHeight, before[0].sourcePicHeight);
        }
        if (before[0].sourceGoalWidth != 0) {
            EXPECT_EQ(after[0].sourceGoalWidth, before[0].sourceGoalWidth);
        }
        if (before[0].sourceGoalHeight != 0) {
            EXPECT_EQ(after[0].sourceGoalHeight, before[0].sourceGoalHeight);
        }
        EXPECT_EQ(after[0].scaleX >> 16, before[0].scaleX >> 16);
        EXPECT_EQ(after[0].bytes, before[0].bytes);
        kxDispose(second);
        kxDispose(first);
    }
}

}  // namespace
}  // namespace kx::testing
