// A white 32-bit bitmap in a memory device context, for tests that draw with the window system and read
// the pixels back. Only the Windows builds draw pixels.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace kx::testing {

class PixelSurface {
public:
    // Makes the surface, compatible with `reference` (the screen for null), and fills it white.
    void Create(HDC reference, int width, int height) {
        width_ = width;
        dc_ = CreateCompatibleDC(reference);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
        PatBlt(dc_, 0, 0, width, height, WHITENESS);
    }
    void Destroy() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }

    HDC dc() const { return dc_; }
    // The pixel at (v, h) as 0x00RRGGBB.
    uint32_t Pixel(int v, int h) const {
        GdiFlush();
        return static_cast<const uint32_t*>(bits_)[v * width_ + h] & 0xFFFFFF;
    }

private:
    int width_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace kx::testing
#endif
