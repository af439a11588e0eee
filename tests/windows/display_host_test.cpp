// A host draws a document into its own bitmap through the DLL, selects in it and points at it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

constexpr int width = 300;
constexpr int height = 120;

class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        kx::kxMemStartup(&memory_, 0);
        ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxInit(&globals_, &memory_); }), FailureCode::none);
        const kx::Rectangle page{10, 10, height - 10, width - 10};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              area_ = kx::kxRectToShape(&memory_, &page);
                              document_ = kx::kxNew(&globals_, nullptr, area_, area_, nullptr, {});
                              const char text[] = "Drawn through the library";
                              kx::kxInsert(document_, reinterpret_cast<const uint8_t*>(text), sizeof text - 1, 0,
                                           kx::InsertMode::data, 0, kx::DrawMode::none);
                          }),
                  FailureCode::none);

        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
        const RECT all{0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
        kx::kxDispose(document_);
        kx::kxDisposeShape(area_);
        kx::kxShutdown(&globals_);
        kx::kxMemShutdown(&memory_);
    }

    bool Inked(int x, int y) const { return (pixels_[y * width + x] & 0xFFFFFF) != 0xFFFFFF; }

    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape area_ = nullptr;
    kx::DocumentRef document_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* pixels_ = nullptr;
};

TEST_F(HostDisplay, TheTextIsDrawnInsideThePageArea) {
    kx::DeviceRecord device{};
    ASSERT_EQ(kx::Try(&memory_,
                      [&] {
                          kx::kxInitDevice(&globals_, nullptr, dc_, &device);
                          kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct);
                      }),
              FailureCode::none);
    GdiFlush();
    int inkInside = 0;
    int inkOutside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 10 && x < width - 10 && y >= 10 && y < height - 10;
            if (Inked(x, y)) ++(inside ? inkInside : inkOutside);
        }
    }
    EXPECT_GT(inkInside, 100);
    EXPECT_EQ(inkOutside, 0);
}

TEST_F(HostDisplay, SelectingAndPointingAgree) {
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxSetSelection(document_, 6, 13, {}, kx::DrawMode::none); }),
              FailureCode::none);
    int32_t start = -1;
    int32_t end = -1;
    kx::kxGetSelection(document_, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 13);

    // A point just inside a character's leading edge finds that character again.
    for (int32_t offset : {0, 6, 14, 24}) {
        kx::Rectangle box{};
        int32_t hit = -1;
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              kx::kxCharacterRect(document_, offset, 0, 0, &box);
                              const kx::Point inside{(box.top + box.bottom) / 2, box.left + 1};
                              hit = kx::kxPtToChar(document_, &inside, nullptr);
                          }),
                  FailureCode::none);
        EXPECT_EQ(hit, offset) << "offset " << offset;
    }
}

}  // namespace
