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

// The memory device context of the outermost begin, with its bitmap for the first band of `area`.
void StartBitmap(DocumentRecord* document, const Rectangle* area, Rectangle* band) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const own = &document->device;
    DeviceRecord* const offscreen = &globals->defaultDevice;
    globals->offscreenState = {*area, *area};

    const DeviceContext ownDc = UseDeviceDC(own);
    const HDC memoryDc = CreateCompatibleDC(ownDc);
    const int32_t width = area->Width();
    const int32_t height = area->Height();
    const int dotsPerInch = GetDeviceCaps(memoryDc, LOGPIXELSX);
    SetMapMode(memoryDc, MM_ISOTROPIC);
    SetWindowExtEx(memoryDc, dotsPerInch, dotsPerInch, nullptr);
    SetViewportExtEx(memoryDc, dotsPerInch, dotsPerInch, nullptr);
    if (own->palette != nullptr) {
        SelectPalette(memoryDc, own->palette, FALSE);
        RealizePalette(memoryDc);
        offscreen->paletteColorFlag = paletteColorFlag;
    } else {
        offscreen->paletteColorFlag = 0;
    }

    const int32_t rows = BandRows(width, height, GetDeviceCaps(memoryDc, BITSPIXEL), globals->offscreenBudget);
    if (rows < height) {
        band->bottom = area->top + rows;
        globals->offscreenState.band.bottom = band->bottom;
    }

    globals->offscreenBitmap =
        CreateCompatibleBitmap(ownDc, std::max(width, 0) + bitmapSlackH, std::max(band->Height(), 0) + bitmapSlackV);
    offscreen->savedBitmap = static_cast<BitmapHandle>(SelectObject(memoryDc, globals->offscreenBitmap));
    offscreen->dc = memoryDc;
    globals->currentDevice = offscreen;
    UnuseDeviceDC(own);

    ColorRef page = 0;
    kxColorToOS(&document->pageColor, &page);
    SetBkColor(memoryDc, page | own->paletteColorFlag);
    const EngineColor& back = offscreen->backgroundColor;
    const EngineColor& pageColor = document->pageColor;
    if (back.red != pageColor.red || back.green != pageColor.green || back.blue != pageColor.blue) {
        offscreen->backgroundColor = pageColor;
    }

    globals->offscreenActive = OffscreenMode::bitmap;
    SetShapeRect(globals->emptyShape, nullptr);
    const Rectangle atZero{0, 0, height, width};
    kxEraseRectangle(globals, &atZero, nullptr, nullptr);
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

void FinishBitmap(DocumentRecord* document, const Rectangle& target) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const own = &document->device;
    DeviceRecord* const offscreen = &globals->defaultDevice;
    const DeviceContext ownDc = UseDeviceDC(own);
    const WindowRect to = DeviceRect(target);
    BitBlt(ownDc, to.left, to.top, to.right - to.left, to.bottom - to.top, offscreen->dc, 0, 0, SRCCOPY);
    UnuseDeviceDC(own);
    if (offscreen->savedBitmap != nullptr) SelectObject(offscreen->dc, offscreen->savedBitmap);
    DeleteDC(offscreen->dc);
    if (globals->offscreenBitmap != nullptr) DeleteObject(globals->offscreenBitmap);
    globals->offscreenBitmap = nullptr;
    offscreen->savedBitmap = nullptr;
    offscreen->dc = nullptr;
    globals->currentDevice = own;
    globals->offscreenActive = OffscreenMode::none;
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
    if (globals->offscreenActive == OffscreenMode::bitmap) {
        globals->currentDevice = offscreen;
        Notify(document, offscreen, DrawNotifyVerb::begin, &globals->offscreenState.band, origin, mode);
    }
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
    FinishBitmap(document, globals->offscreenState.band);
    if (target.bottom < area.bottom) {
        const Rectangle rest{target.bottom, area.left, area.bottom, area.right};
        kxBeginOffscreen(document, &rest, band, origin, mode, shape, flag);
        return 0;
    }
    return 1;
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
