// A host puts a metafile into the text through the DLL, draws the document into its own bitmap and points at
// the picture.
#include "host_document.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

constexpr COLORREF red = RGB(255, 0, 0);

class HostEmbed : public HostDocument {
protected:
    void SetUp() override { Open("ab cd"); }

    // A picture of a red rectangle filling 40 by 30 units.
    static HMETAFILE RedPicture() {
        HDC recorder = CreateMetaFileA(nullptr);
        HBRUSH brush = CreateSolidBrush(red);
        const RECT all{0, 0, 40, 30};
        FillRect(recorder, &all, brush);
        DeleteObject(brush);
        return CloseMetaFile(recorder);
    }

    bool Red(int x, int y) const { return Pixel(x, y) == 0xFF0000; }
};

TEST_F(HostEmbed, AMetafileIsDrawnInsideItsBoundsAndFoundThere) {
    kx::MetafileDescription picture{RedPicture(), 0, 40, 30, {0, 0, 30, 40}};
    kx::Rectangle bounds{};
    kx::DeviceRecord device{};
    ASSERT_EQ(kx::Try(&memory_,
                      [&] {
                          const kx::EmbedRef embed = kx::kxNewEmbedRef(
                              &memory_, static_cast<uint32_t>(kx::EmbedType::metafile), &picture, 0, 0, 0, 0, 0);
                          kx::kxInsertEmbedRef(document_, embed, 3, 0, nullptr, 0, kx::DrawMode::none);
                          const kx::OffsetPair all{0, 7};
                          EXPECT_EQ(kx::kxGetEmbedBounds(document_, 1, &all, &bounds, nullptr, nullptr), 3);
                          kx::kxInitDevice(&globals_, nullptr, dc_, &device);
                          kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct);
                      }),
              FailureCode::none);
    GdiFlush();
    EXPECT_EQ(bounds.right - bounds.left, 40);
    EXPECT_EQ(bounds.bottom - bounds.top, 30 - 2);  // the top and bottom insets
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!Red(x, y)) continue;
            // The picture keeps its own size, from the rectangle's top left; the insets may clip a row.
            const bool within = x >= bounds.left && x < bounds.right && y >= bounds.top - 1 && y <= bounds.bottom;
            ++(within ? inside : outside);
        }
    }
    EXPECT_GT(inside, 40 * 20);
    EXPECT_EQ(outside, 0);

    const kx::Point centre{(bounds.top + bounds.bottom) / 2, (bounds.left + bounds.right) / 2};
    const kx::Point before{centre.v, bounds.left - 8};
    int32_t offset = -1;
    ASSERT_EQ(kx::Try(&memory_,
                      [&] {
                          EXPECT_NE(kx::kxPtInEmbed(document_, &centre, &offset, nullptr, 1), nullptr);
                          EXPECT_EQ(kx::kxPtInEmbed(document_, &before, nullptr, nullptr, 0), nullptr);
                      }),
              FailureCode::none);
    EXPECT_EQ(offset, 3);
}

}  // namespace
