// The settings a document carries besides its text and formats, and the small operations that read and
// change them. Each takes the DocumentRef and holds the record only for the call. The exported ones
// (document information, device, scaling, text size and height, erasing the page area) are in
// kxtext/document.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// Marks the whole current text for layout again and, with a draw mode, redraws it.
void InvalidateAndRedraw(DocumentRecord* document, DrawMode mode);

DocumentAttribute kxGetAttributes(DocumentRef document);
// Stores them (fixedLineHeight brings its bits); answers whether they changed.
Bool16 kxSetAttributes(DocumentRef document, DocumentAttribute attributes);
DocumentAttribute2 kxGetAttributes2(DocumentRef document);
Bool16 kxSetAttributes2(DocumentRef document, DocumentAttribute2 value);
int32_t kxGetChangeCount(DocumentRef document);
void kxSetChangeCount(DocumentRef document, int32_t count);

// The default records. The style keeps its use count; the text is invalidated and, with a draw mode, redrawn.
void kxSetDefaultStyle(DocumentRef document, const StyleInfo* style, DrawMode mode);
uint16_t kxGetDefaultStyle(DocumentRef document, StyleInfo* style);  // answers the default style's index
void kxSetDefaultPar(DocumentRef document, const ParInfo* par, DrawMode mode);
void kxSetDefaultFont(DocumentRef document, const FontInfo* font, DrawMode mode);

void kxGetDefaultDevice(DocumentRef document, DeviceRecord* device);
void kxReinitDefaultDevice(DocumentRef document, DeviceRecord* device);
void kxSetDevicePalette(DocumentRef document, PaletteHandle palette);
PaletteHandle kxGetDevicePalette(DocumentRef document);
void kxSetDeviceOrigin(DocumentRef document, const Point* origin);
void kxGetDeviceOrigin(DocumentRef document, Point* origin);
void kxSetDocumentProcs(DocumentRef document, const DocumentProcs* procs, Bool16 invalidate);
void kxGetDocumentProcs(DocumentRef document, DocumentProcs* procs);
EngineGlobals* kxGetGlobals(DocumentRef document);

// Areas. The setters copy the shapes given (null leaves an area as it is); raise outOfMemory.
void kxSetAreas(DocumentRef document, Shape visible, Shape page, Shape exclusion);
void kxGetAreas(DocumentRef document, Shape visible, Shape page, Shape exclusion);
// The document's own shapes, not copies.
Shape kxGetPageArea(DocumentRef document);
Shape kxGetVisArea(DocumentRef document);
Shape kxGetExcludeArea(DocumentRef document);
void kxAdjustVisArea(DocumentRef document, const Point* topLeftDelta, const Point* bottomRightDelta);
void kxOffsetAreas(DocumentRef document, int32_t h, int32_t v, Bool16 page, Bool16 visible, Bool16 exclusion);

void kxGetScaling(DocumentRef document, ScaleRecord* scale);

// Host values.
void kxSetRefCon(DocumentRef document, HostValue value);
HostValue kxGetRefCon(DocumentRef document);
// Stores the value when it is 0 or none is stored yet; answers whether it is 0 or equals the stored one.
Bool16 kxClaimDocument(DocumentRef document, HostValue value);
HostValue kxGetOwnerValue(DocumentRef document);
// Store the ref, disposing of a different previous one.
void kxSetHostRef(DocumentRef document, MemoryRef ref);
void kxSetHostRef2(DocumentRef document, MemoryRef ref);
MemoryRef kxGetHostRef(DocumentRef document);
MemoryRef kxGetHostRef2(DocumentRef document);

// Extra slots: host values addressed by an index from -16 (record index + 16).
inline constexpr int32_t firstExtraSlot = -16;
// Nothing for an index below -16; makes or grows the slots as needed. Raises outOfMemory.
void kxSetExtraSlot(DocumentRef document, HostValue value, int32_t index);
// 0 for an index below -16 or beyond the slots, and when there are none.
HostValue kxGetExtraSlot(DocumentRef document, int32_t index);
// Makes 16 cleared slots under the document's memory id when there are none. Raises outOfMemory.
void kxAllocExtraSlots(DocumentRecord* document);
// 16 plus the non-zero values from record 16 on, up to the first zero.
int32_t kxFirstFreeExtraSlot(DocumentRef document);

}  // namespace kx
