// Rectangles between the window system's order of edges (left, top, right, bottom) and the engine's
// (top, left, bottom, right).
#include "platform/windows/rect_convert.h"

#include <windows.h>

#include "memory/geometry.h"

namespace kx {
namespace {

// Moves an edge, wrapping as the window system's arithmetic does rather than overflowing.
int32_t Moved(int32_t edge, int32_t by) {
    return static_cast<int32_t>(static_cast<uint32_t>(edge) + static_cast<uint32_t>(by));
}

}  // namespace

extern "C" void RectToRectangle(const WindowRect* source, Rectangle* destination) {
    *destination = {source->top, source->left, source->bottom, source->right};
}

extern "C" void RectangleToRect(const Rectangle* source, const Point* offset, WindowRect* destination) {
    const Point by = offset != nullptr ? *offset : Point{0, 0};
    *destination = {Moved(source->left, by.h), Moved(source->top, by.v), Moved(source->right, by.h),
                    Moved(source->bottom, by.v)};
}

void ScaleRect(const ScaleRecord* scale, WindowRect* rectangle) {
    if (scale == nullptr) return;
    Rectangle scaled;
    RectToRectangle(rectangle, &scaled);
    ScaleRectangle(scale, nullptr, &scaled);
    RectangleToRect(&scaled, nullptr, rectangle);
}

}  // namespace kx
