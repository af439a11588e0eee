// Pictures placed in RTF, pasted through the import entry, laid out and drawn by the window system: what comes
// out must look like the picture's source. The QuickDraw pictures were written by two independent tools from
// the pixel maps beside them; the metafile is drawn with the window system at test time. The Linux stand-in
// draws no pixels.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "formats/rtf/tokenizer.h"
#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "support/consistency.h"
#include "support/pict_fixtures.h"
#include "support/pixel_surface.h"

namespace kx::testing {
namespace {

constexpr int surfaceWidth = 320;
constexpr int surfaceHeight = 240;
// How far a channel may stray before a pixel counts as wrong, and how many wrong pixels are allowed: drawing
// through the page may round a colour or an edge, never move or stretch the picture.
constexpr int channelTolerance = 24;
constexpr double wrongShare = 0.02;

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 15];
        // Line breaks between the digits, as writers make them.
        if (index % 64 == 63) text += "\r\n";
    }
    return text;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > channelTolerance)
            return false;
    }
    return true;
}

class RtfPicturePixels : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        NewDocument();
    }

    // A new document with a page area of its own, drawn at the surface's top left.
    void NewDocument() {
        kxDispose(document);
        const Rectangle pageRect{0, 0, surfaceHeight, surfaceWidth};
        Shape page = kxRectToShape(&memory, &pageRect);
        document = kxNew(&globals, nullptr, page, page, nullptr, DocumentAttribute{});
        kxDisposeShape(page);
        ASSERT_NE(document, nullptr);
    }

    // Pastes `rtf`, which must give one embed and its placeholder; answers the embed's size.
    void Paste(const std::string& rtf, int32_t* width, int32_t* height) {
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        EXPECT_EQ(kxXpaste(document, importDefaults, data, PasteKind::rtf), FailureCode::none);
        DisposeMemory(data);
        EXPECT_EQ(DocumentText(document), "[]");
        int32_t offset = 0;
        const EmbedRef embed = kxFindNextEmbed(document, &offset, 0, 0);
        ASSERT_NE(embed, nullptr);
        const EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
        EXPECT_EQ(TypeOfEmbed(record->typeAndFlags), EmbedType::metafile);
        *width = record->width;
        *height = record->height;
        UnuseMemory(embed);
    }

    // Lays the document out and draws it into a white surface.
    void Draw(PixelSurface& surface) {
        surface.Create(nullptr, surfaceWidth, surfaceHeight);
        const DeviceContext previous = kxSetScaledDrawingDevice(document, surface.dc(), nullptr);
        kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
        kxReleaseDrawingDevice(document, previous);
    }

    // The fewest pixels that differ from `expected`, over the places where the picture may stand near the top
    // left of the page; pixels for which `counts` answers false are not compared.
    static int FewestWrong(const PixelSurface& surface, const SourceImage& expected,
                           const std::function<bool(int, int)>& counts = nullptr) {
        int fewest = expected.width * expected.height;
        for (int top = 0; top + expected.height <= surfaceHeight && top < 24; ++top) {
            for (int left = 0; left + expected.width <= surfaceWidth && left < 24; ++left) {
                int wrong = 0;
                for (int v = 0; v < expected.height && wrong < fewest; ++v) {
                    for (int h = 0; h < expected.width; ++h) {
                        if (counts && !counts(v, h)) continue;
                        if (!Near(surface.Pixel(top + v, left + h), expected.At(v, h))) ++wrong;
                    }
                }
                fewest = std::min(fewest, wrong);
            }
        }
        return fewest;
    }
};

TEST_F(RtfPicturePixels, QuickDrawPicturesOfOtherWritersLookLikeTheirSource) {
    for (const PictFixture& test : pictFixtures) {
        SCOPED_TRACE(test.picture);
        NewDocument();
        const std::vector<uint8_t> file = ReadPictFixture(test.picture);
        const SourceImage source = ReadPpmFixture(test.source);
        ASSERT_GT(file.size(), pictFileHeaderBytes);
        ASSERT_GT(source.width, 0);
        const std::string rtf = "{\\rtf1 {\\pict\\macpict\\picw" + std::to_string(source.width) + "\\pich" +
                                std::to_string(source.height) + "\r\n" +
                                Hex(file.data() + pictFileHeaderBytes, file.size() - pictFileHeaderBytes) + "}}";
        int32_t width = 0;
        int32_t height = 0;
        Paste(rtf, &width, &height);
        EXPECT_EQ(width, source.width);
        EXPECT_EQ(height, source.height);
        PixelSurface surface;
        Draw(surface);
        EXPECT_LE(FewestWrong(surface, source), static_cast<int>(wrongShare * source.width * source.height));
        surface.Destroy();
    }
}

TEST_F(RtfPicturePixels, AMetafileDrawnByTheWindowSystemComesOutAtItsGoalSize) {
    // Three fields of colour on a logical area of 100 by 60: red on the left half, blue and green on the right.
    constexpr int logicalWidth = 100;
    constexpr int logicalHeight = 60;
    const HDC recorder = CreateMetaFileA(nullptr);
    ASSERT_NE(recorder, nullptr);
    SetWindowOrgEx(recorder, 0, 0, nullptr);
    SetWindowExtEx(recorder, logicalWidth, logicalHeight, nullptr);
    struct Field {
        RECT rect;
        COLORREF color;
    };
    const Field fields[] = {
        {{0, 0, 50, 60}, RGB(255, 0, 0)}, {{50, 0, 100, 30}, RGB(0, 0, 255)}, {{50, 30, 100, 60}, RGB(0, 160, 0)}};
    for (const Field& field : fields) {
        const HBRUSH brush = CreateSolidBrush(field.color);
        const HGDIOBJ before = SelectObject(recorder, brush);
        PatBlt(recorder, field.rect.left, field.rect.top, field.rect.right - field.rect.left,
               field.rect.bottom - field.rect.top, PATCOPY);
        SelectObject(recorder, before);
        DeleteObject(brush);
    }
    const HMETAFILE metafile = CloseMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    std::vector<uint8_t> bits(GetMetaFileBitsEx(metafile, 0, nullptr));
    GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
    DeleteMetaFile(metafile);

    // A goal of 1.5 inches by 0.75 (2160 by 1080 twips).
    const std::string rtf = "{\\rtf1 {\\pict\\wmetafile8\\picw2646\\pich1323\\picwgoal2160\\pichgoal1080 " +
                            Hex(bits.data(), bits.size()) + "}}";
    int32_t width = 0;
    int32_t height = 0;
    Paste(rtf, &width, &height);
    DocumentRecord* const record = Record();
    EXPECT_EQ(width, TwipsToDocUnits(record, 2160, true));
    EXPECT_EQ(height, TwipsToDocUnits(record, 1080, true));
    Release();
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 10);

    // The fields stretched to the placed size; a pixel at a field's edge may go either way.
    SourceImage expected;
    expected.width = width;
    expected.height = height;
    for (int v = 0; v < height; ++v) {
        for (int h = 0; h < width; ++h) {
            const int x = h * logicalWidth / width;
            const int y = v * logicalHeight / height;
            const Field* field = &fields[0];
            for (const Field& candidate : fields) {
                if (x >= candidate.rect.left && x < candidate.rect.right && y >= candidate.rect.top &&
                    y < candidate.rect.bottom)
                    field = &candidate;
            }
            expected.pixels.push_back(GetRValue(field->color) << 16 | GetGValue(field->color) << 8 |
                                      GetBValue(field->color));
        }
    }
    auto awayFromEdges = [&](int v, int h) {
        const int middle = width / 2;
        const int half = height / 2;
        return std::abs(h - middle) > 1 && std::abs(v - half) > 1 && h > 0 && v > 0 && h < width - 1 && v < height - 1;
    };
    PixelSurface surface;
    Draw(surface);
    EXPECT_EQ(FewestWrong(surface, expected, awayFromEdges), 0);
    surface.Destroy();
}

}  // namespace
}  // namespace kx::testing
#endif
