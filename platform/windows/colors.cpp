/*
 * Converts colours between the engine's 16-bit channels and the window system's packed bytes, and
 * derives the default text direction from the system language. DeviceColor builds on the
 * conversion and adds the device's palette flag, which the background brush then shares.
 */
#include "platform/windows/colors.h"

#include <windows.h>

namespace kx {
namespace {

uint16_t WidenedChannel(uint8_t byte) {
    // The low byte is filled so that a full byte reads as full intensity; black stays black.
    return byte == 0 ? 0 : static_cast<uint16_t>(byte << 8 | 0xFF);
}

// Undoes WidenedChannel exactly: 0x80 widens to 0x80FF, whose high byte is 0x80 again.
uint8_t NarrowedChannel(uint16_t channel) {
    return static_cast<uint8_t>(channel >> 8);
}

}  // namespace

extern "C" void kxOSToKxColor(const ColorRef* source, EngineColor* destination) {
    const ColorRef color = *source;
    *destination = {WidenedChannel(GetRValue(color)), WidenedChannel(GetGValue(color)),
                    WidenedChannel(GetBValue(color)), 0};
}

extern "C" void kxColorToOS(const EngineColor* source, ColorRef* destination) {
    *destination = RGB(NarrowedChannel(source->red), NarrowedChannel(source->green), NarrowedChannel(source->blue));
}

ColorRef DeviceColor(const DeviceRecord* device, const EngineColor* color) {
    ColorRef value = 0;
    kxColorToOS(color, &value);
    // RGB leaves the top byte clear, so the flag goes in without disturbing a channel.
    return value | device->paletteColorFlag;
}

HBRUSH kxMakeDeviceBrush(const DeviceRecord* device) {
    const LOGBRUSH description{BS_SOLID, DeviceColor(device, &device->backgroundColor), 0};
    return CreateBrushIndirect(&description);
}

int16_t kxSystemDirection(DocumentRecord*) {
    // Sublanguages are dropped, so regional variants of both languages match.
    const WORD language = PRIMARYLANGID(GetSystemDefaultLangID());
    return language == LANG_ARABIC || language == LANG_HEBREW ? -1 : 1;
}

}  // namespace kx
