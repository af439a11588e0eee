// The engine's fixture with a white pixel surface to draw on, for the tests of the drawing layer against the
// window system's own pixels. Only the Windows builds draw pixels.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

#include "kxtext/engine.h"
#include "support/engine_fixture.h"
#include "support/pixel_surface.h"

namespace kx::testing {

class PixelEngineTest : public EngineFixture {
protected:
    // The globals know the memory manager and the screen; the surface is `width` by `height` pixels.
    PixelEngineTest(int width, int height) : width_(width), height_(height) {}

    void StartEngine() override {
        EngineFixture::StartEngine();
        globals.memGlobals = &memory;
        globals.displayDC = GetDC(nullptr);
        surface.Create(globals.displayDC, width_, height_);
        dc = surface.dc();
    }
    void StopEngine() override {
        surface.Destroy();
        ReleaseDC(nullptr, globals.displayDC);
        EngineFixture::StopEngine();
    }

    uint32_t Pixel(int v, int h) const { return surface.Pixel(v, h); }

    EngineGlobals globals{};
    PixelSurface surface;
    HDC dc = nullptr;

private:
    int width_;
    int height_;
};

}  // namespace kx::testing
#endif
