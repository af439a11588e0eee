// Drawing devices: a window, a device context the host gives, or the display.
#pragma once

#include <type_traits>

#include "kxtext/color.h"
#include "kxtext/flags.h"
#include "kxtext/geometry.h"

namespace kx {

// What changed since the device's clip region was last built; any bit forces the next clip to be built again.
enum class DeviceChangeFlags : uint32_t {
    pageArea = 0x01,  // the page area or the page settings, or the count of repeated pages
    visibleArea = 0x02,
    exclusionArea = 0x04,  // while set, a drawing pass sets the clip again before each block
    device = 0x08,         // the device or its scaling; also whenever a device is swapped into a document for a call
    viewMoved = 0x10,      // set before and after every move of the view's contents
    all = 0xFFFFFFFF,      // a new device
};
template <>
inline constexpr bool isFlagSet<DeviceChangeFlags> = true;

// The two verbs of DocumentProcs.prepareDeviceProc. Calls nest and always come in pairs.
enum class PrepareDeviceVerb : int16_t {
    prepare = 0,  // save the drawing state, make the device current, set its background
    release = 1,  // undo the newest preparation
};

// A device. Its storage is the host's or the engine's (every document holds one, the engine globals hold the
// display's); kxInitDevice fills it. Spare fields keep the record free of hidden padding on 64 bits, since the
// engine globals that hold one are compared whole.
struct DeviceRecord {
    WindowHandle window;    // whose device context is got on first use; null for none
    PaletteHandle palette;  // selected and realised on first use; null for none
    EngineColor backgroundColor;
    Point origin;  // added to every position a document draws here
    RegionHandle clipRegion;
    // The region a scroll in progress exposed: every clip is limited to it, and a further scroll adds to it.
    RegionHandle extraClipRegion;
    // What the clip region was last built from.
    Point clipOrigin;
    Point clipDrawOrigin;
    Rectangle clipVisBounds;
    Rectangle clipPageBounds;
    int32_t clipScaleFactor;
    DeviceChangeFlags changeFlags;
    ColorRef paletteColorFlag;  // ORed into every colour given to the window system: the palette flag, or 0
    int32_t spare1;
    GdiObject savedObject;       // the font selected before the engine's first, put back at the last release
    PaletteHandle savedPalette;  // the palette selected before `palette`, put back at the last release
    BitmapHandle savedBitmap;    // what an off-screen device context held before the band's bitmap
    DeviceContext dc;            // in use
    DeviceContext displayDC;     // the fall-back: the display's
    // While a print device context is lent for measuring, the context it replaced; in a print device being
    // prepared, the document's context.
    DeviceContext lentDC;
    int32_t caretHeight;  // of the caret last made on the window
    int32_t spare2;
    MemoryRef stateStack;  // DeviceState records
    int32_t resolution;    // dots per inch, one axis per half: as initialised, vertical high and horizontal low
    int32_t spare3;
    DeviceContext printDevice;  // null for none
    ScaleRecord scale;          // of the view; a non-zero factor gives the context a scaled mapping
    int32_t useCount;           // uses of `dc` not yet released; a context the host gave starts at 1
    // While set, a drawing pass draws nothing and adds the highlight and line rectangles to this shape.
    Shape hiliteShape;
    MemoryRef recordedLines;   // a point list; while set, the drawing routines record segments instead of drawing
    MemoryRef recordedShapes;  // a second list of the same form
};
static_assert(std::has_unique_object_representations_v<DeviceRecord>);

// One saved drawing state of a device, pushed and popped by the prepare-device procedure.
struct DeviceState {
    int32_t savedContext;          // what saving the device context answered; 0 for nothing to restore
    DeviceRecord* previousDevice;  // the engine's current device before the push
    Rectangle clipBox;             // the context's clip box at the push, in the engine's order of edges
};

extern "C" {

// A window-system colour (0x00BBGGRR; the flag byte is not read) into an engine colour: each byte b becomes
// (b * 256) | 0xFF, and 0 stays 0; the reserved word is 0.
void kxOSToKxColor(const ColorRef* source, EngineColor* destination);

// An engine colour into a window-system colour of the high byte of each channel, with a flag byte of 0.
void kxColorToOS(const EngineColor* source, ColorRef* destination);

}  // extern "C"

}  // namespace kx

#include "kxtext/forward.h"

namespace kx {

extern "C" {

// Builds `device` over the window or the device context, either of which may be null: with neither it draws
// into the display. A device context given here stays the host's and is never released by the engine.
// The record holds a block and a region of the engine's until it is closed, which happens only once a document
// has taken it over (kxSetDefaultDevice) and is disposed of or given another device; a record that is only
// handed to a drawing call keeps them. Raises outOfMemory.
void kxInitDevice(EngineGlobals* globals, WindowHandle window, DeviceContext dc, DeviceRecord* device);

// Lends the host's device context to the document's device until kxReleaseDrawingDevice: everything the
// document draws meanwhile goes there, with the device's palette and, for a non-zero factor, mapped by
// `scale` (null for none). Answers the device context the device held, which the host hands back to
// kxReleaseDrawingDevice; the host's context then comes back with the state it had before the lending.
DeviceContext kxSetScaledDrawingDevice(DocumentRef document, DeviceContext dc, const ScaleRecord* scale);
// Ends a lending: `previous` is what kxSetScaledDrawingDevice answered. Releasing more often than lending
// changes nothing further.
void kxReleaseDrawingDevice(DocumentRef document, DeviceContext previous);

}  // extern "C"

}  // namespace kx

// The print device the document is laid out for.
namespace kx {
extern "C" {

// Stores the device context the text is laid out for (null for none). Answers 1 when it differs from the one
// stored: then the whole text is laid out again, measured with the printer's fonts.
Bool16 kxSetPrintDevice(DocumentRef document, DeviceContext printDevice);
// The device context stored by kxSetPrintDevice, or null.
DeviceContext kxGetPrintDevice(DocumentRef document);

}  // extern "C"
}  // namespace kx
