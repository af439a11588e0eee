// Off-screen drawing, clipping, scrolling and erasing.
//
// A changed area is drawn either straight onto the document's device or, to avoid flicker, into a bitmap that
// is copied to the device when the area is done. The bitmap of a large area is cut into horizontal bands so
// that none takes more than EngineGlobals::offscreenBudget bytes: the caller draws a band, ends it, and draws
// again while the end answers 0. The globals' default device stands for the bitmap while a band is drawn.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"

namespace kx {

// What kxClipToShapes builds.
enum class ClipMode : int16_t {
    // The visible bounds, cut to the page area (when the page area bounds the text) and less the exclusion
    // area, kept in DeviceRecord::clipRegion and built again only when something it depends on changed.
    cached = 0,
    boundsOnly = 1,  // the visible bounds alone, in a region made for the one call
};

// Begins drawing `area` (device coordinates) off-screen, or its first band. `band` receives the part to draw
// now and `origin` the offset that moves it to 0,0 in the bitmap; EngineGlobals::currentDevice becomes the
// off-screen device and DocumentProcs::drawNotifyProc hears DrawNotifyVerb::begin with it, the band, the
// origin and `mode`. A begin inside a band only counts. On a scaled device no bitmap is made: the area is
// erased on the device, the band is the area, the origin 0,0, and drawing goes straight on.
// `shape` and `flag` are handed on to the begin of the next band.
void kxBeginOffscreen(DocumentRecord* document, const Rectangle* area, Rectangle* band, Point* origin, DrawMode mode,
                      Shape shape, int16_t flag);
// Ends the band being drawn: at the outermost level the band is copied to the document's device and the
// bitmap freed. Answers 1 when the area is done, or 0 when the next band has been begun, with `band` and
// `origin` filled in for it.
Bool16 kxEndOffscreen(DocumentRecord* document, DrawMode mode, Shape shape, Point* origin, Rectangle* band,
                      int16_t flag);

// The memory context of the bitmap is kept from one drawing on a display to the next, mapped; this deletes it.
// kxCloseDevice calls it for the globals' off-screen device, as the device layer shuts down.
void kxReleaseOffscreenContext(EngineGlobals* globals);

// Sets the clip of the document's device from the bounds of `shape` (null for the visible area), scaled by the
// device's scaling under DocumentAttribute::scaledView and limited to DeviceRecord::extraClipRegion while a
// scroll gathers its exposed areas there. Does nothing while printing or under DocInfoFlags::noDeviceClip.
void kxClipToShapes(DocumentRecord* document, ClipMode mode, Shape shape);

// Moves the pixels of `rectangle` on the document's device by the distances (pinned to -16380..16380),
// validates it in the document's window and fills what the move exposed with the page background. `exposed`,
// when given, receives the exposed region's bounds. Answers the exposed region, which the caller owns; while
// DeviceRecord::extraClipRegion is set, the exposed region is added to it and that region is answered.
RegionHandle kxScrollDeviceRect(DocumentRecord* document, const Rectangle* rectangle, int32_t horizontal,
                                int32_t vertical, Rectangle* exposed);

// Fills the rectangle, scaled and moved (kxScaleRectToRect), with the background colour of the globals'
// current device. Answers non-zero, drawing nothing, for an empty rectangle.
Bool16 kxEraseRectangle(EngineGlobals* globals, const Rectangle* rectangle, const ScaleRecord* scale,
                        const Point* origin);

// The device's scaling takes the document's scale origin and scaleFactor; the document's scale factor is cleared.
void kxApplyDeviceScaling(DocumentRecord* document);

// Whether the region covers nothing.
Bool16 RegionIsEmpty(RegionHandle region);
// The region becomes the rectangle.
void SetRegionRect(RegionHandle region, const WindowRect* rectangle);
// A positive value shrinks the region by that many pixels on both sides of its axis, a negative one grows it.
void InsetRegion(RegionHandle region, int16_t horizontal, int16_t vertical);

}  // namespace kx
