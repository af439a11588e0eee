// What the host tests share: the engine started through the DLL, a document of one line of text in a page area
// inset by 10 from a 300 by 120 surface, and a white 32-bit bitmap of that surface to draw it into.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"

// A top-down 32-bit section of `width` by `height` pixels for `dc`, which the caller deletes; `*bits` is set to
// its first row.
inline HBITMAP CreatePixelSection(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

class HostDocument : public ::testing::Test {
protected:
    static constexpr int width = 300;
    static constexpr int height = 120;

    // Starts the engine and makes the document holding `text`, and the bitmap.
    void Open(const char* text, kx::DocumentAttribute attributes = {}) {
        kx::kxMemStartup(&memory_, 0);
        ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxInit(&globals_, &memory_); }), kx::FailureCode::none);
        const kx::Rectangle page{10, 10, height - 10, width - 10};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              area_ = kx::kxRectToShape(&memory_, &page);
                              document_ = kx::kxNew(&globals_, nullptr, area_, area_, nullptr, attributes);
                              kx::kxInsert(document_, reinterpret_cast<const uint8_t*>(text),
                                           static_cast<int32_t>(std::strlen(text)), 0, kx::InsertMode::data, 0,
                                           kx::DrawMode::none);
                          }),
                  kx::FailureCode::none);
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreatePixelSection(dc_, width, height, reinterpret_cast<void**>(&pixels_));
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

    // The pixel at (x, y) as 0x00RRGGBB.
    uint32_t Pixel(int x, int y) const { return pixels_[y * width + x] & 0xFFFFFF; }

    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape area_ = nullptr;
    kx::DocumentRef document_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* pixels_ = nullptr;
};
