/*
 * Manages device records and the device contexts behind them. A use count decides when a context
 * is fetched, prepared and given back, so nested users share one context and must pair UseDeviceDC
 * with UnuseDeviceDC. On top of that, the prepare-device procedure keeps a stack of saved drawing
 * states per device and links them through the globals' current device. Measuring temporarily
 * swaps the print context into the document's device, while page printing holds a use of the
 * document's context from prepare to release.
 */
#include "platform/windows/devices.h"

#include <windows.h>

#include <span>

#include "document/text/blocks.h"
#include "kxtext/memory.h"
#include "kxtext/try.h"
#include "layout/format_block.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/purge.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "platform/windows/colors.h"
#include "platform/windows/fonts.h"
#include "platform/windows/offscreen.h"

namespace kx {
namespace {

constexpr int16_t stateStackExtend = 4;
constexpr ColorRef paletteRelative = 0x02000000;

// Vertical goes in the high half: 300 vertical and 600 horizontal dots per inch give 300 * 65536 +
// 600 = 19661400.
int32_t ResolutionOf(DeviceContext dc) {
    return JoinHalves(GetDeviceCaps(dc, LOGPIXELSY), GetDeviceCaps(dc, LOGPIXELSX));
}

int32_t DesktopResolution() {
    const HWND desktop = GetDesktopWindow();
    const HDC dc = GetDC(desktop);
    const int dotsPerInch = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(desktop, dc);
    return JoinHalves(dotsPerInch, dotsPerInch);
}

// The order matters: extents are ignored in MM_TEXT, so the mode comes first, and an isotropic
// mapping needs the window extent before the viewport extent, which is adjusted to keep both axes
// at one scale.
void SetIsotropic(DeviceContext dc, int windowX, int windowY, int viewportX, int viewportY) {
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, windowX, windowY, nullptr);
    SetViewportExtEx(dc, viewportX, viewportY, nullptr);
}

void SetFontCacheFlag(EngineGlobals* globals, bool on) {
    if (globals->fontCache == nullptr) return;
    WithRecords<FontCacheEntry>(globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        for (FontCacheEntry& entry : entries) {
            entry.flags = on ? entry.flags | FontCacheFlags::printWidths : entry.flags & ~FontCacheFlags::printWidths;
        }
    });
}

bool SameRgb(const EngineColor& a, const EngineColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Formats the block holding `offset` and then the blocks after it until their heights add up to `height` or
// the text ends, so that a page's worth of text is laid out for the print device.
void LayOutPageOfText(DocumentRecord* document, int32_t offset, int32_t height) {
    uint16_t index = 0;
    const TextBlock* block = kxFindTextBlock(document, offset, &index, true, true);
    MemoryGlobals* const memory = document->globals->memGlobals;
    // A failure is caught here so that the UnuseMemory after the loop runs on both paths, and is
    // then raised again.
    const FailureCode failure = Try(memory, [&] {
        int32_t sum = 0;
        // The sum is tested before a block is added, so the last one may pass the limit: with a
        // height of 700 and following blocks of 300, three are formatted. The textLength test
        // keeps the index from running past the last block.
        while (block->endOffset < document->textLength && sum < height) {
            TextBlock* const next = &UseRecords<TextBlock>(document->textBlocks)[++index];
            UnuseMemory(document->textBlocks);
            kxFormatBlock(document, next, nullptr, 0);
            sum += next->bounds.bottom - next->bounds.top;
            block = next;
        }
    });
    UnuseMemory(document->textBlocks);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

}  // namespace

void kxInitDeviceRecord(EngineGlobals* globals, WindowHandle window, DeviceContext dc, DeviceRecord* device) {
    *device = {};
    device->displayDC = globals->displayDC;
    device->window = window;
    device->dc = dc;
    // Starting at 1 means balanced uses never bring the count to 0, so UseDeviceDC does not
    // replace the caller's context either.
    if (dc != nullptr) device->useCount = 1;  // never released by UnuseDeviceDC
    MemoryGlobals* const memory = globals->memGlobals;
    device->stateStack = kxAllocateNewRef(memory, sizeof(DeviceState), 0, stateStackExtend, 0);
    if (device->stateStack == nullptr) return;
    // The stack holds the saved states that release needs, so its memory must not be purged even
    // while empty.
    SetMemoryPurge(device->stateStack, PurgePriority::never, false);
    device->backgroundColor = globals->defaultBackColor;
    if (window != nullptr || dc != nullptr) {
        // The record was just cleared, so this use applies no palette and no scaling; for a window
        // it fetches the context just long enough to read the resolution.
        device->resolution = ResolutionOf(UseDeviceDC(device));
        UnuseDeviceDC(device);
    } else {
        device->resolution = DesktopResolution();
    }
    device->clipRegion = CreateRectRgn(0, 0, 0, 0);
    device->changeFlags = DeviceChangeFlags::all;
}

void kxInitFocusDevice(EngineGlobals* globals, DeviceRecord* device) {
    // Without a focus window the device is the display's, so that it has a state stack all the same.
    kxInitDeviceRecord(globals, GetFocus(), nullptr, device);
}

void kxCloseDevice(EngineGlobals* globals, DeviceRecord* device) {
    if (globals != nullptr && device == &globals->defaultDevice) kxReleaseOffscreenContext(globals);
    if (device->stateStack != nullptr) device->stateStack = DisposeMemory(device->stateStack);
    if (device->clipRegion != nullptr) {
        DeleteObject(device->clipRegion);
        device->clipRegion = nullptr;
    }
    if (device->extraClipRegion != nullptr) {
        DeleteObject(device->extraClipRegion);
        device->extraClipRegion = nullptr;
    }
}

DeviceContext UseDeviceDC(DeviceRecord* device) {
    // Only the first use prepares the context. Nested uses get the same handle with whatever
    // mapping and objects the outer holder has set.
    if (device->useCount == 0) {
        device->dc = device->window != nullptr ? GetDC(device->window) : device->displayDC;
        if (device->palette != nullptr) {
            device->savedPalette = SelectPalette(device->dc, device->palette, FALSE);
            RealizePalette(device->dc);
            // DeviceColor adds this flag to the colours it makes, so they are matched against the
            // palette just realised; without a palette the flag must be 0.
            device->paletteColorFlag = paletteRelative;
        } else {
            device->paletteColorFlag = 0;
        }
        if (device->scale.factor != 0) SetDeviceScaledMapping(device->dc, device);
    }
    ++device->useCount;
    return device->dc;
}

void UnuseDeviceDC(DeviceRecord* device) {
    // A record without a window has nothing to release, since its context is the display's or the
    // caller's.
    if (--device->useCount != 0 || device->window == nullptr) return;
    // The earlier object and palette go back before ReleaseDC, after which the handle may no
    // longer be used. Clearing both fields keeps the next first use from restoring stale handles.
    if (device->savedObject != nullptr) SelectObject(device->dc, device->savedObject);
    if (device->savedPalette != nullptr) SelectPalette(device->dc, device->savedPalette, FALSE);
    ReleaseDC(device->window, device->dc);
    device->savedObject = nullptr;
    device->savedPalette = nullptr;
}

void SetDeviceScaledMapping(DeviceContext dc, const DeviceRecord* device) {
    // A factor of 0x00030002 is 3 over 2: window extent 2 and viewport extent 3, so 100 logical
    // units become 150 pixels. The same factor negated swaps the extents, and 150 units become 100
    // pixels.
    const int32_t factor = device->scale.factor;
    // The factor's halves are a ratio high over low; a negated factor divides by it.
    const uint32_t ratio = factor < 0 ? 0u - static_cast<uint32_t>(factor) : static_cast<uint32_t>(factor);
    const int high = static_cast<uint16_t>(ratio >> 16);
    const int low = static_cast<uint16_t>(ratio);
    // A ratio with a zero half cannot be an extent, so the mapping is left as it was. This also
    // covers the most negative factor, whose unsigned negation has a low half of 0.
    if (high == 0 || low == 0) return;
    if (factor > 0) {
        SetIsotropic(dc, low, low, high, high);
    } else {
        SetIsotropic(dc, high, high, low, low);
    }
}

void ResetDeviceMapping(DeviceContext dc) {
    SetMapMode(dc, MM_TEXT);
    SetWindowExtEx(dc, 1, 1, nullptr);
    SetViewportExtEx(dc, 1, 1, nullptr);
}

void kxSetDeviceMapping(DocumentRecord* document, DeviceContext dc, int32_t horizontalResolution,
                        int32_t verticalResolution) {
    if (horizontalResolution == 0) horizontalResolution = GetDeviceCaps(dc, LOGPIXELSX);
    if (verticalResolution == 0) verticalResolution = GetDeviceCaps(dc, LOGPIXELSY);
    // With a document resolution of 1440 on both axes and a 600 dots per inch device, 1440 logical
    // units cover 600 pixels, one inch in both.
    SetIsotropic(dc, LowHalf(document->resolution), HighHalf(document->resolution), horizontalResolution,
                 verticalResolution);
}

void kxDefaultDocumentPrepareDeviceProc(DocumentRecord* document, PrepareDeviceVerb verb, DeviceRecord* device,
                                        const EngineColor* background) {
    EngineGlobals* const globals = document->globals;
    if (verb == PrepareDeviceVerb::release) {
        const int32_t count = GetMemorySize(device->stateStack);
        // A release with no prepare outstanding does nothing, so the use count is not touched.
        if (count == 0) return;
        DeviceState state{};
        GetMemoryRecord(device->stateStack, count - 1, &state);
        globals->currentDevice = state.previousDevice;
        // The restore must precede UnuseDeviceDC, which may release the context. An id of 0 means
        // SaveDC failed and there is nothing to restore.
        if (state.savedContext != 0) RestoreDC(device->dc, state.savedContext);
        UnuseDeviceDC(device);
        SetMemorySize(device->stateStack, count - 1);
        return;
    }
    // The record goes on first: its growth is the only step that can fail, and nothing is changed yet.
    auto* const state = static_cast<DeviceState*>(AppendMemory(device->stateStack, 1, true));
    if (state == nullptr) return;
    // The old current device is kept in the record, so nested prepares, also on different devices,
    // unwind in reverse order.
    state->previousDevice = globals->currentDevice;
    globals->currentDevice = device;
    const DeviceContext dc = UseDeviceDC(device);
    WindowRect clipBox{};
    GetClipBox(dc, &clipBox);
    RectToRectangle(&clipBox, &state->clipBox);
    // Saved after UseDeviceDC and before SetBkColor: the state keeps the palette and mapping of
    // the first use, and the later restore undoes the background colour. The record stays in use
    // until this is written, since its address must not move.
    state->savedContext = SaveDC(dc);
    UnuseMemory(device->stateStack);

    if (Has(document->docInfo.flags, DocInfoFlags::pageColorBackground)) {
        device->backgroundColor = document->pageColor;
    } else if (background != nullptr && !SameRgb(*background, device->backgroundColor)) {
        device->backgroundColor = *background;
    }
    // The chosen colour stays in the device record, so a prepare without a background uses the one
    // stored last.
    SetBkColor(dc, DeviceColor(device, &device->backgroundColor));
}

// The use count is read before UseDeviceDC raises it, because only an earlier holder has a mapping
// worth saving.
DeviceContext kxSaveDeviceState(DocumentRecord* document, int32_t* savedId) {
    DeviceRecord* const device = &document->device;
    *savedId = device->useCount > 0 ? SaveDC(device->dc) : 0;
    const DeviceContext dc = UseDeviceDC(device);
    ResetDeviceMapping(dc);
    return dc;
}

void kxRestoreDeviceState(DocumentRecord* document, int32_t savedId) {
    DeviceRecord* const device = &document->device;
    // The use is dropped first, so a count still above 0 shows that an outer holder remains and
    // the context is still valid for RestoreDC.
    UnuseDeviceDC(device);
    if (device->useCount > 0 && savedId != 0) RestoreDC(device->dc, savedId);
}

void kxBeginMeasuring(DocumentRecord* document) {
    DeviceRecord* const device = &document->device;
    const bool lent = device->printDevice != nullptr;
    if (lent) {
        device->lentDC = device->dc;
        device->dc = device->printDevice;
        // The extra use keeps the count above 0, so the UseDeviceDC inside the prepare procedure
        // takes the lent print context instead of fetching one over it.
        ++device->useCount;
        kxSetDeviceMapping(document, device->printDevice, 0, 0);
    }
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, device, nullptr);
}

void kxEndMeasuring(DocumentRecord* document) {
    DeviceRecord* const device = &document->device;
    // Release runs while the print context is still in place, because it restores the state saved
    // on device->dc.
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    if (device->printDevice != nullptr) {
        device->dc = device->lentDC;
        device->lentDC = nullptr;
        // Lowered directly, not through UnuseDeviceDC, which at 0 would release a window context
        // that this bracket never fetched.
        --device->useCount;
        ResetDeviceMapping(device->printDevice);
    }
}

void kxPreparePrintDevice(DocumentRecord* document, DeviceRecord* printDevice, int32_t offset, const Rectangle* page) {
    printDevice->lentDC = UseDeviceDC(&document->device);
    LayOutPageOfText(document, offset, page->bottom - page->top);
    // The document's own record keeps the mapping the display path gives it: only a separate print record is
    // mapped from the document's resolution to the printer's.
    if (printDevice == &document->device) return;
    const DeviceContext dc = UseDeviceDC(printDevice);
    if (printDevice->resolution == 0) printDevice->resolution = ResolutionOf(dc);
    // Resolution words hold the vertical value high and the horizontal low, everywhere.
    kxSetDeviceMapping(document, dc, LowHalf(printDevice->resolution), HighHalf(printDevice->resolution));
    // A print record built over its own context starts with a use count of 1, so the mapping just
    // set outlasts this release.
    UnuseDeviceDC(printDevice);
}

void kxReleasePrintDevice(DocumentRecord* document, DeviceRecord* printDevice) {
    UnuseDeviceDC(&document->device);
    printDevice->lentDC = nullptr;
    // Clears the marks set by kxMarkFontsForPrint, which the caller runs separately, as
    // kxPreparePrintDevice does not mark fonts.
    SetFontCacheFlag(document->globals, false);
}

void kxMarkFontsForPrint(DocumentRecord* document) {
    SetFontCacheFlag(document->globals, true);
}

void kxSetDisplayResolution(EngineGlobals* globals, int16_t dotsPerInch) {
    // 96 is stored as 0x00600060; no context is remapped here.
    globals->defaultDevice.resolution = JoinHalves(dotsPerInch, dotsPerInch);
}

extern "C" void kxInitDevice(EngineGlobals* globals, WindowHandle window, DeviceContext dc, DeviceRecord* device) {
    kxInitDeviceRecord(globals, window, dc, device);
}

}  // namespace kx
