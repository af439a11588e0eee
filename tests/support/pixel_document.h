// The document fixture drawn by the window system on a white pixel surface that is also its page, for the
// tests that read back what the engine drew. Only the Windows builds draw pixels.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <vector>

#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "platform/windows/devices.h"
#include "support/consistency.h"
#include "support/pixel_surface.h"

namespace kx::testing {

class PixelDocumentFixture : public DocumentFixture {
protected:
    // The surface and the page are `width` by `height` pixels.
    PixelDocumentFixture(int width, int height) : width_(width), height_(height) {}

    void SetUp() override {
        DocumentFixture::SetUp();
        surface.Create(nullptr, width_, height_);
        kxInitDevice(&globals, nullptr, surface.dc(), &device);
        const Rectangle page{0, 0, height_, width_};
        kxSetAreaBounds(document, &page, &page);
    }
    void TearDown() override {
        kxCloseDevice(&globals, &device);
        surface.Destroy();
        DocumentFixture::TearDown();
    }

    // Draws the whole document with `mode` on the surface made white again; answers its pixels as 0x00RRGGBB,
    // rows top first.
    std::vector<uint32_t> Draw(DrawMode mode) {
        surface.Clear();
        kxDisplay(document, &device, nullptr, nullptr, nullptr, mode);
        return surface.Pixels();
    }

    PixelSurface surface;
    DeviceRecord device{};

private:
    int width_;
    int height_;
};

}  // namespace kx::testing
#endif
