// Colours as the window system takes them, and the text direction of the system. kxOSToKxColor and
// kxColorToOS are exported: see kxtext/device.h.
#pragma once

#include <cstdint>

#include "kxtext/device.h"
#include "kxtext/forward.h"

struct HBRUSH__;

namespace kx {

// The colour every drawing call gives the window system for `color` on `device`: kxColorToOS of it with the
// device's palette flag.
ColorRef DeviceColor(const DeviceRecord* device, const EngineColor* color);

// A new solid brush of the device's background colour with its palette flag. The caller deletes it.
HBRUSH__* kxMakeDeviceBrush(const DeviceRecord* device);

// -1 (right to left) when the primary language of the system's default language is Arabic or Hebrew, else
// 1. The argument is not read.
int16_t kxSystemDirection(DocumentRecord* ignored);

}  // namespace kx
