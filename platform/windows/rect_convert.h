// Scaling a rectangle kept in the window system's order of edges.
#pragma once

#include "kxtext/geometry.h"

namespace kx {

// Scales both corners of `rectangle` about the scale's origin; nothing for a factor of 0 or a null scale.
void ScaleRect(const ScaleRecord* scale, WindowRect* rectangle);

}  // namespace kx
