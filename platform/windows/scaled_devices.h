// Lending a host's device context to a document's device, the default draw-notification procedures, and the
// device's resolution. kxSetScaledDrawingDevice and kxReleaseDrawingDevice are exported: see kxtext/device.h.
#pragma once

#include <cstdint>

#include "kxtext/device.h"
#include "kxtext/document.h"

namespace kx {

// The start of the host's record behind DocumentRecord::attachedDrawRecord: the draw notification calls the
// attached procedure only while both control values are 0. The rest of the record is the host's.
struct AttachedDrawHeader {
    int32_t controlValue;
    int16_t controlWord;
};

// The same exchange as kxSetScaledDrawingDevice without scaling, palette or saved state: answers the device
// context the device held and counts one more use. Nothing in the engine calls it.
DeviceContext kxSetDrawingDevice(DocumentRef document, DeviceContext dc);

// The device's resolution: vertical dots per inch in the high half, horizontal in the low half.
int32_t GetDeviceResolution(const DeviceRecord* device);

// The default DocumentProcs::drawNotifyProc, at the start and at the end of every drawing pass and
// off-screen band: with an attached record whose control values are 0, calls the document's drawAttachedProc
// with the document device's context, three zeros and `offset`. The verb is not looked at.
void kxDefaultDocumentDrawNotifyProc(DocumentRecord* document, DeviceRecord* device, DrawNotifyVerb verb,
                                     Rectangle* area, Point* offset, int32_t value);

// The default DocumentProcs::drawAttachedProc, which does nothing.
void kxDefaultDocumentDrawAttachedProc(DocumentRecord* document, void* attached, DeviceContext dc, int32_t value1,
                                       int32_t value2, int32_t value3, Point* offset);

}  // namespace kx
