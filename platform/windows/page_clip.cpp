/*
 * Builds window-system regions from a document's areas and tells whether the clip a device holds
 * is still current. The page area and the exclusion area both go through ShapeToRegion, which
 * turns an area's rectangles into one region after the offset from DeviceOffset and the optional
 * scaling. With repeating pages, the page under the visible corner is built first, then
 * AddRepeatedPages steps on by the pitch, and each page passes through AddPage to be cut by its
 * own insets. Bounds are compared unscaled, which is why the visible bounds are taken back through
 * Unscale first.
 */
#include "platform/windows/page_clip.h"

#include "layout/hit_test.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {
namespace {

// A null scale and a factor of 0 both mean unscaled, so callers can test once and take the plain
// offset path.
bool Scales(const ScaleRecord* scale) {
    return scale != nullptr && scale->factor != 0;
}

// The window system's rectangle, its edges pinned to what it takes.
RECT PinnedRect(const Rectangle& rectangle, const Point* offset) {
    RECT rect;
    // The offset goes in before the pinning, so the limit applies to the final device edge and not
    // to the area's own coordinate.
    RectangleToRect(&rectangle, offset, &rect);
    rect.left = PinToShort(rect.left);
    rect.top = PinToShort(rect.top);
    rect.right = PinToShort(rect.right);
    rect.bottom = PinToShort(rect.bottom);
    return rect;
}

// From device coordinates of the scaled view back to unscaled ones.
void Unscale(const ScaleRecord* scale, Rectangle* rectangle) {
    if (!Scales(scale)) return;
    // The negated factor makes ScaleRectangle run backwards; it is set on a copy because the
    // caller goes on using its scale.
    ScaleRecord inverse = *scale;
    inverse.factor = -scale->factor;
    ScaleRectangle(&inverse, nullptr, rectangle);
}

// What every area rectangle is moved by to reach the device.
Point DeviceOffset(const DocumentRecord* document) {
    // Point lists v before h. With a device origin of 10 and a draw origin of 200 on one axis,
    // areas move by -190 on it.
    return {document->device.origin.v - document->drawOrigin.v, document->device.origin.h - document->drawOrigin.h};
}

bool PagesRepeat(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::pagesRepeatAcross);
}

// OR-s the page's region into `region`, cut first to the page's insets when the page is one rectangle.
void AddPage(DocumentRecord* document, const ScaleRecord* scale, HRGN region, HRGN pageRegion,
             const Rectangle& pageBounds, const Point& offset, int32_t page, bool cutToInsets) {
    if (!cutToInsets) {
        CombineRgn(region, region, pageRegion, RGN_OR);
        return;
    }
    // The cut goes on a copy, so that one page's insets do not travel to the pages after it.
    const HRGN cut = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(cut, pageRegion, nullptr, RGN_COPY);
    kxClipPageInsets(document, &pageBounds, scale, &offset, page, cut);
    CombineRgn(region, region, cut, RGN_OR);
    DeleteObject(cut);
}

}  // namespace

void ShapeToRegion(Shape shape, int32_t h, int32_t v, const ScaleRecord* scale, int16_t inset, HRGN region) {
    const Point offset{v, h};
    const std::span records = UseRecords<Rectangle>(shape);
    HRGN scratch = nullptr;
    SetRectRgn(region, 0, 0, 0, 0);
    // Record 0 holds the shape's bounds, so the rectangles start at 1.
    for (size_t index = 1; index < records.size(); ++index) {
        RECT rect;
        if (Scales(scale)) {
            Rectangle scaled;
            kxScaleRectToRect(scale, &records[index], &scaled, &offset);
            rect = PinnedRect(scaled, nullptr);
        } else {
            rect = PinnedRect(records[index], &offset);
        }
        // The inset comes after scaling and so counts device pixels: with an inset of 2, edges 10
        // and 50 become 12 and 48 at any scale.
        if (inset != 0) {
            rect.left += inset;
            rect.top += inset;
            rect.right -= inset;
            rect.bottom -= inset;
        }
        // The first rectangle is written straight into the region, so a one-rectangle shape needs
        // no scratch region.
        if (index == 1) {
            SetRectRgn(region, rect.left, rect.top, rect.right, rect.bottom);
            continue;
        }
        if (scratch == nullptr) scratch = CreateRectRgn(0, 0, 0, 0);
        SetRectRgn(scratch, rect.left, rect.top, rect.right, rect.bottom);
        CombineRgn(region, region, scratch, RGN_OR);
    }
    // The records lie in the shape's memory, so it is released only after the last one has been
    // read.
    UnuseMemory(shape);
    if (scratch != nullptr) DeleteObject(scratch);
}

void kxPageAreaRegion(DocumentRecord* document, const ScaleRecord* scale, HRGN region) {
    Point offset = DeviceOffset(document);
    if (!PagesRepeat(document)) {
        ShapeToRegion(document->pageArea, offset.h, offset.v, scale, 0, region);
        return;
    }
    Rectangle visible;
    Rectangle pageBounds;
    GetShapeBounds(document->visArea, &visible);
    GetShapeBounds(document->pageArea, &pageBounds);
    const int32_t rectCount = GetMemorySize(document->pageArea) - 1;

    // Taking the offset off turns the visible corner from device coordinates into the area
    // coordinates in which the page is looked up.
    const Point corner{visible.top - offset.v, visible.left - offset.h};
    Point pageOffset{0, 0};
    int32_t pitchH = 0;
    int32_t pitchV = 0;
    const int32_t page = kxPageAtPoint(document->selfRef, &corner, &pageOffset, &pitchH, &pitchV, nullptr, 0) + 1;
    offset.h += pageOffset.h;
    offset.v += pageOffset.v;

    const HRGN pageRegion = CreateRectRgn(0, 0, 0, 0);
    ShapeToRegion(document->pageArea, offset.h, offset.v, scale, 0, pageRegion);
    OffsetRectangle(&pageBounds, offset.h, offset.v);
    // AddPage only adds to the region, so whatever the caller left in it must go first.
    SetRectRgn(region, 0, 0, 0, 0);
    // The record count less the bounds is the number of rectangles: two records mean one
    // rectangle, and the page is cut.
    AddPage(document, scale, region, pageRegion, pageBounds, offset, page, rectCount < 2);

    Unscale(scale, &visible);
    AddRepeatedPages(document, scale, region, pageRegion, pageBounds, visible, offset.h, offset.v, pitchH, pitchV,
                     page);
    DeleteObject(pageRegion);
}

void AddRepeatedPages(DocumentRecord* document, const ScaleRecord* scale, HRGN region, HRGN pageRegion,
                      Rectangle pageBounds, const Rectangle& visible, int32_t h, int32_t v, int32_t pitchH,
                      int32_t pitchV, int32_t page) {
    // Pages that do not move down or right would never leave the visible bounds.
    if (pitchH <= 0 && pitchV <= 0) return;
    const bool cutToInsets = GetMemorySize(document->pageArea) - 1 < 2;
    for (;;) {
        // The first page is already in the region, so the step comes before the test. With a page
        // top at 0, a vertical pitch of 400 and a visible bottom of 1000, pages at 400 and 800 are
        // added and the one at 1200 ends the loop.
        OffsetRectangle(&pageBounds, pitchH, pitchV);
        if (visible.bottom < pageBounds.top || visible.right < pageBounds.left) break;
        ++page;
        h += pitchH;
        v += pitchV;
        // The pitch is unscaled, so moving a scaled region by it would misplace the page; at half
        // scale a pitch of 400 is only 200 on the device. The region is built again from the new
        // offset instead.
        if (Scales(scale)) {
            ShapeToRegion(document->pageArea, h, v, scale, 0, pageRegion);
        } else {
            OffsetRgn(pageRegion, static_cast<int16_t>(pitchH), static_cast<int16_t>(pitchV));
        }
        AddPage(document, scale, region, pageRegion, pageBounds, {v, h}, page, cutToInsets);
    }
}

Bool16 kxExclusionRegion(DocumentRecord* document, const ScaleRecord* scale, HRGN region) {
    const Point offset = DeviceOffset(document);
    Rectangle visible;
    Rectangle exclusion;
    GetShapeBounds(document->visArea, &visible);
    GetShapeBounds(document->excludeArea, &exclusion);
    OffsetRectangle(&exclusion, offset.h, offset.v);
    Unscale(scale, &visible);
    // Comparing bounds first avoids building a region that cannot touch the visible area.
    if (SectRectangle(&visible, &exclusion, nullptr)) {
        ShapeToRegion(document->excludeArea, offset.h, offset.v, scale, 0, region);
    } else {
        SetRectRgn(region, 0, 0, 0, 0);
    }
    RECT box;
    // The answer comes from the finished region, not from the overlap of bounds, so rectangles
    // that end up empty still answer 0.
    return GetRgnBox(region, &box) != NULLREGION ? 1 : 0;
}

void kxClipPageInsets(DocumentRecord* document, const Rectangle* pageBounds, const ScaleRecord* scale,
                      const Point* offset, int32_t page, HRGN region) {
    // The insets start at zero, so without a procedure the region stays uncut.
    Rectangle insets{0, 0, 0, 0};
    if (document->procs.pageInsetsProc != nullptr) document->procs.pageInsetsProc(document, page, &insets);
    if (insets == Rectangle{0, 0, 0, 0}) return;
    Rectangle inner{pageBounds->top + insets.top, pageBounds->left + insets.left, pageBounds->bottom - insets.bottom,
                    pageBounds->right - insets.right};
    // The bounds already include the offset; scaling about that same point keeps the cut aligned
    // with the page's region.
    if (scale != nullptr) ScaleRectangle(scale, offset, &inner);
    const RECT rect = PinnedRect(inner, nullptr);
    const HRGN cut = CreateRectRgnIndirect(&rect);
    CombineRgn(region, region, cut, RGN_AND);
    DeleteObject(cut);
}

Bool16 kxClipNeedsRebuild(DocumentRecord* document, Bool16 remember) {
    DeviceRecord& device = document->device;
    Rectangle visible;
    Rectangle pageBounds;
    GetShapeBounds(document->visArea, &visible);
    GetShapeBounds(document->pageArea, &pageBounds);
    // Setting or releasing a lent device context raises a change flag, which forces a rebuild even
    // when every stored value still matches.
    bool rebuild = Raw(device.changeFlags) != 0 || device.clipOrigin != device.origin ||
                   device.clipDrawOrigin != document->drawOrigin || device.clipScaleFactor != device.scale.factor;
    if (!rebuild && !Has(document->docInfo.flags, DocInfoFlags::layOutPastLastArea)) {
        rebuild = !kxBlockEqual(&pageBounds, &device.clipPageBounds, sizeof(Rectangle));
    }
    // Only bounds are compared, so a change of rectangles within equal bounds shows only through
    // the change flags.
    if (!rebuild) rebuild = visible != device.clipVisBounds;
    // After remembering, a second call with nothing changed answers 0, so a caller that passes
    // this must act on an answer of 1 at once.
    if (remember) {
        device.clipOrigin = device.origin;
        device.clipDrawOrigin = document->drawOrigin;
        device.clipVisBounds = visible;
        device.clipPageBounds = pageBounds;
        device.clipScaleFactor = device.scale.factor;
        device.changeFlags = DeviceChangeFlags{};
    }
    return rebuild ? 1 : 0;
}

}  // namespace kx
