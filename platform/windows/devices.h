// Device records and their device contexts: building and closing them, getting and releasing the device
// context with a use count, the mappings, the drawing states the prepare-device procedure saves, and the print
// device context lent for measuring and print layout.
#pragma once

#include <cstdint>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"

namespace kx {

// Clears `device` and builds it over the window or the device context (either may be null; with neither it
// draws into the globals' display device context). A device context given here is never released by the
// engine. Its resolution is the device context's vertical dots per inch in the high half and horizontal in the
// low half; with neither window nor device context, the desktop's horizontal value in both. Raises
// outOfMemory (nothing made is kept, the record cleared) when its state stack or clip region cannot be had.
void kxInitDeviceRecord(EngineGlobals* globals, WindowHandle window, DeviceContext dc, DeviceRecord* device);

// kxInitDeviceRecord for the window that has the keyboard focus, or, with no focus window, for no window
// and no device context. Raises as kxInitDeviceRecord.
void kxInitFocusDevice(EngineGlobals* globals, DeviceRecord* device);

// Disposes of the state stack and deletes the clip regions, clearing each field. The device context is
// neither released nor deleted. A record already closed is left alone.
void kxCloseDevice(EngineGlobals* globals, DeviceRecord* device);

// One use of the device's context, which the first use gets (the window's, else the display context the
// record holds) and prepares: the device's palette selected and realised, and the scaled mapping when the
// device's scale factor is not 0. Pair it with UnuseDeviceDC; the last release of a window's context puts
// back what the first use replaced and releases it.
DeviceContext UseDeviceDC(DeviceRecord* device);
void UnuseDeviceDC(DeviceRecord* device);

// An isotropic mapping by the ratio of the device's scale factor, as the engine's own scaling reads it: a
// positive factor multiplies by its high half over its low half, a negative one divides by that ratio.
void SetDeviceScaledMapping(DeviceContext dc, const DeviceRecord* device);
// MM_TEXT, with window and viewport extents of 1 by 1.
void ResetDeviceMapping(DeviceContext dc);
// An isotropic mapping from the document's resolution (vertical high, horizontal low) to the given dots per
// inch; 0 stands for the device context's own value on that axis.
void kxSetDeviceMapping(DocumentRecord* document, DeviceContext dc, int32_t horizontalResolution,
                        int32_t verticalResolution);

// The default DocumentProcs::prepareDeviceProc. Prepare pushes a DeviceState, makes the device current, holds
// one use of its context until the matching release, saves the context's state and sets its background
// (the page colour under DocInfoFlags::pageColorBackground, else `background` when given and different in
// red, green or blue). Any verb but release prepares. Release pops the newest state and puts back what
// prepare changed. Raises outOfMemory from prepare before anything is changed.
void kxDefaultDocumentPrepareDeviceProc(DocumentRecord* document, PrepareDeviceVerb verb, DeviceRecord* device,
                                        const EngineColor* background);

// The document device's context in MM_TEXT for metric queries. When the context was already in use, its
// state is saved first and `savedId` receives the id (else 0); kxRestoreDeviceState releases the use and puts
// that state back, so that code holding the context keeps its mapping.
DeviceContext kxSaveDeviceState(DocumentRecord* document, int32_t* savedId);
void kxRestoreDeviceState(DocumentRecord* document, int32_t savedId);

// Bracket measuring and line building. While the document's device has a print device context, the print
// context stands in for the device's own, mapped from the document's resolution to the printer's, so that
// text is measured with the printer's fonts. Begin raises as the prepare-device procedure does; nothing is
// then left changed.
void kxBeginMeasuring(DocumentRecord* document);
void kxEndMeasuring(DocumentRecord* document);

// Before a page prints: lends a use of the document's device context to the print device record, lays out
// the text from `offset` on until a page's height of it is formatted, gives the print record the print context's
// resolution when it has none, and maps the print context from the document's resolution to it (a separate
// print record only: the document's own device keeps its mapping). The lent use is taken first, so that
// kxReleasePrintDevice gives it back also after a raise of the layout.
void kxPreparePrintDevice(DocumentRecord* document, DeviceRecord* printDevice, int32_t offset, const Rectangle* page);
// After the page: releases the lent use and ends the print marking of the font cache.
void kxReleasePrintDevice(DocumentRecord* document, DeviceRecord* printDevice);
// Every font of the cache measures into the shared width table while a print device is in use.
void kxMarkFontsForPrint(DocumentRecord* document);

// The display device's resolution, the same value on both axes.
void kxSetDisplayResolution(EngineGlobals* globals, int16_t dotsPerInch);

}  // namespace kx
