// What off-screen drawing needs without a started engine: globals with the display context, a band budget of
// 48,000 bytes, the default device and the empty shape, and a bare document record whose device a test opens on
// a context of its choice.
#pragma once

#include <windows.h>

#include "kxtext/engine.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "support/engine_fixture.h"

namespace kx::testing {

class OffscreenFixture : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        globals.memGlobals = &memory;
        globals.displayDC = GetDC(nullptr);
        globals.offscreenBudget = 48000;
        kxInitDeviceRecord(&globals, nullptr, nullptr, &globals.defaultDevice);
        globals.emptyShape = kxRectToShape(&memory, nullptr);
        document.globals = &globals;
    }
    void StopEngine() override {
        kxCloseDevice(&globals, &document.device);
        kxCloseDevice(&globals, &globals.defaultDevice);
        kxDisposeShape(globals.emptyShape);
        ReleaseDC(nullptr, globals.displayDC);
        EngineFixture::StopEngine();
    }

    // The document's device draws into `dc` from now on, and is the current device.
    void OpenDocumentDevice(HDC dc) {
        kxInitDeviceRecord(&globals, nullptr, dc, &document.device);
        globals.currentDevice = &document.device;
    }

    EngineGlobals globals{};
    DocumentRecord document{};
};

}  // namespace kx::testing
