// A white 32-bit bitmap in a memory device context, for tests that draw with the window system and read
// the pixels back. Only the Windows builds draw pixels.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <vector>

namespace kx::testing {

class PixelSurface {
public:
    // Makes the surface, compatible with `reference` (the screen for null), and fills it white.
    void Create(HDC reference, int width, int height) {
        width_ = width;
        height_ = height;
        dc_ = CreateCompatibleDC(reference);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
        Clear();
    }
    // Fills the surface white again.
    void Clear() { PatBlt(dc_, 0, 0, width_, height_, WHITENESS); }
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
    // Every pixel as 0x00RRGGBB, rows top first.
    std::vector<uint32_t> Pixels() const {
        GdiFlush();
        const auto* const pixels = static_cast<const uint32_t*>(bits_);
        std::vector<uint32_t> copy(pixels, pixels + width_ * height_);
        for (uint32_t& pixel : copy) pixel &= 0xFFFFFF;
        return copy;
    }

private:
    int width_ = 0;
    int height_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

}  // namespace kx::testing
#endif
