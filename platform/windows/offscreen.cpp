#include "platform/windows/offscreen.h"

#include <windows.h>

#include <algorithm>

#include "memory/geometry.h"
#include "memory/shape.h"
#include "platform/windows/colors.h"
#include "platform/windows/devices.h"
#include "platform/windows/page_clip.h"

namespace kx {
namespace {

// The flag of a colour that names an entry of the selected palette.
constexpr ColorRef paletteColorFlag = 0x02000000;
// Distances of a scroll, as far as the window system's 16-bit coordinates go.
constexpr int32_t scrollLimit = 16380;
// The band's bitmap is made this much larger than the band.
constexpr int32_t bitmapSlackH = 5;
constexpr int32_t bitmapSlackV = 6;

WindowRect DeviceRect(const Rectangle& rectangle) {
    return {PinToShort(rectangle.left), PinToShort(rectangle.top), PinToShort(rectangle.right),
            PinToShort(rectangle.bottom)};
}

void Notify(DocumentRecord* document, DeviceRecord* device, DrawNotifyVerb verb, Rectangle* area, Point* origin,
            DrawMode mode) {
    if (document->procs.drawNotifyProc != nullptr) {
        document->procs.drawNotifyProc(document, device, verb, area, origin, static_cast<int32_t>(mode));
    }
}

// The rows of the area one band may hold: a bitmap row takes (width / 8 + 1) times the bits per pixel bytes,
// rounded up to an even count. Worked in 64 bits, and never less than one row, so that the band loop always
// moves on.
int32_t BandRows(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t budget) {
    int64_t rowBytes = (static_cast<int64_t>(std::max(width, 0)) / 8 + 1) * std::max(bitsPerPixel, 1);
    rowBytes += rowBytes & 1;
    if (rowBytes * height <= budget) return height;
    return static_cast<int32_t>(std::max<int64_t>(budget / rowBytes, 1));
}

// The band of `area` that starts at its top and fits the budget; both rectangles of the off-screen state follow.
void TakeFirstBand(EngineGlobals* globals, const Rectangle* area, Rectangle* band) {
    globals->offscreenState = {*area, *area};
    const int32_t rows = BandRows(area->Width(), area->Height(), GetDeviceCaps(globals->defaultDevice.dc, BITSPIXEL),
                                  globals->offscreenBudget);
    if (rows < area->Height()) {
        band->bottom = area->top + rows;
        globals->offscreenState.band.bottom = band->bottom;
    }
}

// Makes the memory context the off-screen device's, in the page colour, with `area` moved to 0,0 erased.
void PrepareBand(DocumentRecord* document, const Rectangle* area) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const offscreen = &globals->defaultDevice;
    globals->currentDevice = offscreen;
    ColorRef page = 0;
    kxColorToOS(&document->pageColor, &page);
    SetBkColor(offscreen->dc, page | document->device.paletteColorFlag);
    const EngineColor& back = offscreen->backgroundColor;
    const EngineColor& pageColor = document->pageColor;
    if (back.red != pageColor.red || back.green != pageColor.green || back.blue != pageColor.blue) {
        offscreen->backgroundColor = pageColor;
    }

    globals->offscreenActive = OffscreenMode::bitmap;
    SetShapeRect(globals->emptyShape, nullptr);
    const Rectangle atZero{0, 0, area->Height(), area->Width()};
    kxEraseRectangle(globals, &atZero, nullptr, nullptr);
}

// The memory context of the last drawing on a display, kept mapped for the next one: under some systems the
// mapping costs more than all the drawing of a typed key. It goes back into the state it had when it was made
// (see KeepMemoryContext), so that a drawing cannot tell it from a new one.
struct KeptContext {
    EngineGlobals* globals;
    HDC dc;
    int freshState;  // SaveDC's number for that state
    bool lent;       // a drawing has it now
    bool keepable;   // the drawing's device allows it to be kept
};
KeptContext kept{};

// Whether a memory context made for `ownDc` may serve later drawings: one compatible with a display and
// holding no palette is like any other made for the same display.
bool MayKeep(const DeviceRecord* own, DeviceContext ownDc) {
    return own->palette == nullptr && GetDeviceCaps(ownDc, TECHNOLOGY) == DT_RASDISPLAY;
}

bool KeptFits(EngineGlobals* globals, DeviceContext ownDc) {
    return kept.dc != nullptr && !kept.lent && kept.globals == globals &&
           GetDeviceCaps(kept.dc, BITSPIXEL) == GetDeviceCaps(ownDc, BITSPIXEL) &&
           GetDeviceCaps(kept.dc, LOGPIXELSX) == GetDeviceCaps(ownDc, LOGPIXELSX);
}

// A memory context compatible with `ownDc`, mapped isotropically one to one: the kept one when it fits.
HDC TakeMemoryContext(EngineGlobals* globals, const DeviceRecord* own, DeviceContext ownDc) {
    const bool keepable = MayKeep(own, ownDc);
    if (keepable && KeptFits(globals, ownDc)) {
        kept.lent = true;
        kept.keepable = true;
        return kept.dc;
    }
    if (kept.dc != nullptr && !kept.lent) DeleteDC(kept.dc);
    const HDC memoryDc = CreateCompatibleDC(ownDc);
    const int dotsPerInch = GetDeviceCaps(memoryDc, LOGPIXELSX);
    SetMapMode(memoryDc, MM_ISOTROPIC);
    SetWindowExtEx(memoryDc, dotsPerInch, dotsPerInch, nullptr);
    SetViewportExtEx(memoryDc, dotsPerInch, dotsPerInch, nullptr);
    kept = {globals, memoryDc, keepable ? SaveDC(memoryDc) : 0, true, keepable};
    return memoryDc;
}

// Ends the drawing's use of the memory context: kept, back in the state it was made in, when it may be;
// deleted otherwise.
void KeepMemoryContext(EngineGlobals* globals, HDC memoryDc) {
    if (memoryDc != kept.dc || !kept.keepable || kept.globals != globals) {
        DeleteDC(memoryDc);
        if (memoryDc == kept.dc) kept = {};
        return;
    }
    RestoreDC(memoryDc, kept.freshState);
    kept.freshState = SaveDC(memoryDc);
    kept.lent = false;
}

// The memory device context of the outermost begin, with its bitmap for the first band of `area`. The later
// bands of the same area are no wider or taller than the first, so they reuse both (see kxEndOffscreen).
void StartBitmap(DocumentRecord* document, const Rectangle* area, Rectangle* band) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const own = &document->device;
    DeviceRecord* const offscreen = &globals->defaultDevice;

    const DeviceContext ownDc = UseDeviceDC(own);
    const HDC memoryDc = TakeMemoryContext(globals, own, ownDc);
    if (own->palette != nullptr) {
        SelectPalette(memoryDc, own->palette, FALSE);
        RealizePalette(memoryDc);
        offscreen->paletteColorFlag = paletteColorFlag;
    } else {
        offscreen->paletteColorFlag = 0;
    }
    offscreen->dc = memoryDc;
    TakeFirstBand(globals, area, band);

    globals->offscreenBitmap = CreateCompatibleBitmap(ownDc, std::max(area->Width(), 0) + bitmapSlackH,
                                                      std::max(band->Height(), 0) + bitmapSlackV);
    offscreen->savedBitmap = static_cast<BitmapHandle>(SelectObject(memoryDc, globals->offscreenBitmap));
    UnuseDeviceDC(own);
    PrepareBand(document, area);
}

// Fills the rectangle on the device in its background colour.
void FillWithBackground(DeviceRecord* device, const Rectangle& rectangle) {
    const DeviceContext dc = UseDeviceDC(device);
    const WindowRect rect = DeviceRect(rectangle);
    const HBRUSH brush = kxMakeDeviceBrush(device);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    UnuseDeviceDC(device);
}

// Copies the band from 0,0 of the memory context to its place on the document's device.
void CopyBand(DocumentRecord* document, const Rectangle& target) {
    DeviceRecord* const own = &document->device;
    const DeviceContext ownDc = UseDeviceDC(own);
    const WindowRect to = DeviceRect(target);
    BitBlt(ownDc, to.left, to.top, to.right - to.left, to.bottom - to.top, document->globals->defaultDevice.dc, 0, 0,
           SRCCOPY);
    UnuseDeviceDC(own);
}

void FinishBitmap(DocumentRecord* document, const Rectangle& target) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const offscreen = &globals->defaultDevice;
    CopyBand(document, target);
    if (offscreen->savedBitmap != nullptr) SelectObject(offscreen->dc, offscreen->savedBitmap);
    KeepMemoryContext(globals, offscreen->dc);
    if (globals->offscreenBitmap != nullptr) DeleteObject(globals->offscreenBitmap);
    globals->offscreenBitmap = nullptr;
    offscreen->savedBitmap = nullptr;
    offscreen->dc = nullptr;
    globals->currentDevice = &document->device;
    globals->offscreenActive = OffscreenMode::none;
}

void NotifyBandBegun(DocumentRecord* document, Point* origin, DrawMode mode) {
    EngineGlobals* const globals = document->globals;
    globals->currentDevice = &globals->defaultDevice;
    Notify(document, &globals->defaultDevice, DrawNotifyVerb::begin, &globals->offscreenState.band, origin, mode);
}

// Copies the band just drawn and begins the next one, `rest`, in the same memory context and bitmap: the
// context keeps the mapping, palette and page colour it was given, so the next band is drawn as into a new
// one, without the cost of making and mapping a context per band.
void MoveToNextBand(DocumentRecord* document, const Rectangle& target, const Rectangle& rest, Rectangle* band,
                    Point* origin, DrawMode mode) {
    EngineGlobals* const globals = document->globals;
    CopyBand(document, target);
    *band = rest;
    *origin = {-rest.top, -rest.left};
    ++globals->defaultDevice.useCount;
    TakeFirstBand(globals, &rest, band);
    PrepareBand(document, &rest);
    NotifyBandBegun(document, origin, mode);
}

// What a scroll exposes is filled with the page background, or left as it is.
void FillExposed(DocumentRecord* document, DeviceContext dc, HRGN exposed) {
    const DocInfoFlags flags = document->docInfo.flags;
    HBRUSH brush = nullptr;
    if (Has(flags, DocInfoFlags::pageColorBackground)) {
        brush = kxMakeDeviceBrush(&document->device);
    } else if (!Has(flags, DocInfoFlags::scrollLeavesStripUnfilled)) {
        const ColorRef kept = document->docInfo.pageBackground;
        brush = CreateSolidBrush(kept != 0 ? kept : GetSysColor(COLOR_WINDOW));
    }
    if (brush == nullptr) return;
    FillRgn(dc, exposed, brush);
    DeleteObject(brush);
}

}  // namespace

void kxReleaseOffscreenContext(EngineGlobals* globals) {
    if (kept.dc == nullptr || kept.globals != globals) return;
    if (kept.lent) {
        // The drawing under way deletes it at its end.
        kept.globals = nullptr;
        return;
    }
    DeleteDC(kept.dc);
    kept = {};
}

void kxBeginOffscreen(DocumentRecord* document, const Rectangle* area, Rectangle* band, Point* origin, DrawMode mode,
                      Shape, int16_t) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const own = &document->device;
    if (own->scale.factor != 0) {
        // Scaled drawing goes straight onto the device, so the band is all of the area, at no offset.
        *band = *area;
        *origin = {0, 0};
        const DeviceContext dc = UseDeviceDC(own);
        SetDeviceScaledMapping(dc, own);
        FillWithBackground(own, *area);
        UnuseDeviceDC(own);
        globals->offscreenActive = OffscreenMode::scaledDevice;
        Rectangle notified = *area;
        Notify(document, own, DrawNotifyVerb::begin, &notified, origin, mode);
        return;
    }
    *band = *area;
    *origin = {-area->top, -area->left};
    DeviceRecord* const offscreen = &globals->defaultDevice;
    if (++offscreen->useCount == 1) StartBitmap(document, area, band);
    if (globals->offscreenActive == OffscreenMode::bitmap) NotifyBandBegun(document, origin, mode);
}

Bool16 kxEndOffscreen(DocumentRecord* document, DrawMode mode, Shape shape, Point* origin, Rectangle* band,
                      int16_t flag) {
    EngineGlobals* const globals = document->globals;
    if (globals->offscreenActive != OffscreenMode::bitmap) {
        globals->offscreenActive = OffscreenMode::none;
        return 1;
    }
    DeviceRecord* const offscreen = &globals->defaultDevice;
    Rectangle target = globals->offscreenState.band;
    const Rectangle area = globals->offscreenState.area;
    Point toZero{-target.top, -target.left};
    Notify(document, offscreen, DrawNotifyVerb::end, &target, &toZero, mode);
    if (--offscreen->useCount != 0) return 1;
    const Rectangle drawn = globals->offscreenState.band;
    if (target.bottom >= area.bottom) {
        FinishBitmap(document, drawn);
        return 1;
    }
    const Rectangle rest{target.bottom, area.left, area.bottom, area.right};
    if (document->device.scale.factor == 0) {
        MoveToNextBand(document, drawn, rest, band, origin, mode);
    } else {
        // The notification scaled the device: the rest goes straight onto it.
        FinishBitmap(document, drawn);
        kxBeginOffscreen(document, &rest, band, origin, mode, shape, flag);
    }
    return 0;
}

void kxClipToShapes(DocumentRecord* document, ClipMode mode, Shape shape) {
    if (Has(document->attributes, DocumentAttribute::printing)) return;
    if (Has(document->docInfo.flags, DocInfoFlags::noDeviceClip)) return;
    DeviceRecord* const device = &document->device;
    const DeviceContext dc = UseDeviceDC(device);
    Rectangle bounds;
    GetShapeBounds(shape != nullptr ? shape : document->visArea, &bounds);
    if (Has(document->attributes, DocumentAttribute::scaledView)) ScaleRectangle(&device->scale, nullptr, &bounds);
    const WindowRect rect = DeviceRect(bounds);

    HRGN region = nullptr;
    if (mode == ClipMode::cached && device->clipRegion != nullptr) {
        region = device->clipRegion;
        if (kxClipNeedsRebuild(document, 1)) {
            SetRegionRect(region, &rect);
            const DocInfoFlags flags = document->docInfo.flags;
            if (Has(flags, DocInfoFlags::boundedPageArea) && !Has(flags, DocInfoFlags::layOutPastLastArea)) {
                const HRGN page = CreateRectRgn(0, 0, 0, 0);
                kxPageAreaRegion(document, &device->scale, page);
                CombineRgn(region, region, page, RGN_AND);
                DeleteObject(page);
            }
            if (!ShapeIsEmpty(document->excludeArea)) {
                const HRGN exclusion = CreateRectRgn(0, 0, 0, 0);
                if (kxExclusionRegion(document, &device->scale, exclusion)) {
                    CombineRgn(region, region, exclusion, RGN_DIFF);
                }
                DeleteObject(exclusion);
            }
        }
    } else {
        region = CreateRectRgnIndirect(&rect);
    }

    if (device->extraClipRegion != nullptr) {
        const HRGN limited = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(limited, region, device->extraClipRegion, RGN_AND);
        SelectClipRgn(dc, limited);
        DeleteObject(limited);
    } else {
        SelectClipRgn(dc, region);
    }
    if (region != device->clipRegion) DeleteObject(region);
    UnuseDeviceDC(device);
}

RegionHandle kxScrollDeviceRect(DocumentRecord* document, const Rectangle* rectangle, int32_t horizontal,
                                int32_t vertical, Rectangle* exposed) {
    DeviceRecord* const device = &document->device;
    const DeviceContext dc = UseDeviceDC(device);
    const bool scaled = device->scale.factor != 0;
    if (scaled) ResetDeviceMapping(dc);
    const int dx = std::clamp(horizontal, -scrollLimit, scrollLimit);
    const int dy = std::clamp(vertical, -scrollLimit, scrollLimit);

    const WindowRect rect = DeviceRect(*rectangle);
    const HRGN region = CreateRectRgn(0, 0, 0, 0);
    ScrollDC(dc, dx, dy, &rect, &rect, region, nullptr);
    if (device->window != nullptr) ValidateRect(device->window, &rect);
    if (exposed != nullptr) {
        WindowRect box;
        GetRgnBox(region, &box);
        RectToRectangle(&box, exposed);
    }
    FillExposed(document, dc, region);
    if (scaled) SetDeviceScaledMapping(dc, device);
    UnuseDeviceDC(device);

    if (device->extraClipRegion == nullptr) return region;
    CombineRgn(device->extraClipRegion, device->extraClipRegion, region, RGN_OR);
    DeleteObject(region);
    return device->extraClipRegion;
}

Bool16 kxEraseRectangle(EngineGlobals* globals, const Rectangle* rectangle, const ScaleRecord* scale,
                        const Point* origin) {
    if (EmptyRectangle(rectangle)) return 1;
    DeviceRecord* const device = globals->currentDevice;
    if (device == nullptr) return 0;
    Rectangle placed;
    kxScaleRectToRect(scale, rectangle, &placed, origin);
    FillWithBackground(device, placed);
    return 0;
}

void kxApplyDeviceScaling(DocumentRecord* document) {
    document->device.scale.origin = document->scale.origin;
    document->device.scale.factor = document->scaleFactor;
    document->scale.factor = 0;
}

Bool16 RegionIsEmpty(RegionHandle region) {
    WindowRect box;
    return GetRgnBox(region, &box) == NULLREGION ? 1 : 0;
}

void SetRegionRect(RegionHandle region, const WindowRect* rectangle) {
    SetRectRgn(region, rectangle->left, rectangle->top, rectangle->right, rectangle->bottom);
}

void InsetRegion(RegionHandle region, int16_t horizontal, int16_t vertical) {
    // Shrinking keeps what the region still covers when moved both ways; growing adds what the moves cover.
    const auto along = [&](int32_t dx, int32_t dy) {
        const int32_t distance = dx != 0 ? dx : dy;
        if (distance == 0) return;
        const int mode = distance > 0 ? RGN_AND : RGN_OR;
        const int32_t step = distance > 0 ? distance : -distance;
        const HRGN original = CreateRectRgn(0, 0, 0, 0);
        const HRGN moved = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(original, region, nullptr, RGN_COPY);
        for (const int32_t sign : {1, -1}) {
            CombineRgn(moved, original, nullptr, RGN_COPY);
            OffsetRgn(moved, dx != 0 ? sign * step : 0, dy != 0 ? sign * step : 0);
            CombineRgn(region, region, moved, mode);
        }
        DeleteObject(moved);
        DeleteObject(original);
    };
    along(horizontal, 0);
    along(0, vertical);
}

}  // namespace kx
