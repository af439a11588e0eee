// Drawing a document into a memory device context that the document borrows for the drawing.
#pragma once

#include <windows.h>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/try.h"

namespace kx::testing {

// Lends the document a memory device context of `width` by `height` pixels and draws the whole text into it,
// laid out first with `layOutFirst`. The drawing has a failure frame of its own, so that the context goes back
// and is deleted whatever happens; answers what the frame caught.
inline FailureCode DrawIntoMemoryContext(MemoryGlobals* memory, DocumentRef document, int width, int height,
                                         bool layOutFirst) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    DeviceContext lent = nullptr;
    bool lending = false;
    const FailureCode failure = Try(memory, [&] {
        if (layOutFirst) kxTotalTextHeight(document, true);
        lent = kxSetScaledDrawingDevice(document, dc, nullptr);
        lending = true;
        kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
    });
    if (lending) kxReleaseDrawingDevice(document, lent);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return failure;
}

}  // namespace kx::testing
