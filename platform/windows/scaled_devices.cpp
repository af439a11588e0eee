#include "platform/windows/scaled_devices.h"

#include <windows.h>

#include <cstring>

#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "platform/windows/devices.h"

namespace kx {

extern "C" DeviceContext kxSetScaledDrawingDevice(DocumentRef document, DeviceContext dc, const ScaleRecord* scale) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    DeviceRecord* const device = &record->device;
    const DeviceRecord kept = *device;
    // The host gets its context back as it lends it: kxReleaseDrawingDevice restores this state.
    SaveDC(dc);
    device->dc = nullptr;
    device->window = nullptr;
    device->displayDC = dc;
    device->scale = scale != nullptr ? *scale : ScaleRecord{};
    device->useCount = 0;
    // The first use selects the palette and the mapping into the host's context.
    UseDeviceDC(device);
    device->useCount = kept.useCount + 1;
    device->scale = kept.scale;
    device->window = kept.window;
    device->displayDC = kept.displayDC;
    // What the first use kept belongs to the host's context, whose state comes back whole at the release;
    // the device's own context still needs what it kept itself.
    device->savedPalette = kept.savedPalette;
    device->changeFlags = device->changeFlags | DeviceChangeFlags::device;
    UnuseMemory(document);
    return kept.dc;
}

extern "C" void kxReleaseDrawingDevice(DocumentRef document, DeviceContext previous) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    DeviceRecord* const device = &record->device;
    const DeviceContext lent = device->dc;
    // The lent context may be the very one the device held before (a window whose class owns its context
    // hands out the same one each time), so only the use count tells whether a lending is open.
    const bool lending = lent != nullptr && device->useCount > 0;
    device->dc = previous;
    device->useCount = device->useCount > 0 ? device->useCount - 1 : 0;
    if (lending) {
        RestoreDC(lent, -1);
        // A font kept while the host's context was in use is the host's, and was just put back.
        if (device->useCount == 0) device->savedObject = nullptr;
        device->changeFlags = device->changeFlags | DeviceChangeFlags::device;
    }
    UnuseMemory(document);
}

DeviceContext kxSetDrawingDevice(DocumentRef document, DeviceContext dc) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const DeviceContext kept = record->device.dc;
    record->device.dc = dc;
    ++record->device.useCount;
    UnuseMemory(document);
    return kept;
}

int32_t GetDeviceResolution(const DeviceRecord* device) {
    return device->resolution;
}

void kxDefaultDocumentDrawNotifyProc(DocumentRecord* document, DeviceRecord*, DrawNotifyVerb, Rectangle*, Point* offset,
                                     int32_t) {
    const MemoryRef attached = document->attachedDrawRecord;
    if (attached == nullptr) return;
    // A record too short for its control values is not the host's draw record.
    if (GetByteSize(attached) < static_cast<int32_t>(sizeof(AttachedDrawHeader))) return;
    void* const data = UseMemory(attached);
    AttachedDrawHeader header{};
    std::memcpy(&header, data, sizeof header);
    if (header.controlValue == 0 && header.controlWord == 0) {
        document->procs.drawAttachedProc(document, data, document->device.dc, 0, 0, 0, offset);
    }
    UnuseMemory(attached);
}

void kxDefaultDocumentDrawAttachedProc(DocumentRecord*, void*, DeviceContext, int32_t, int32_t, int32_t, Point*) {}

}  // namespace kx
