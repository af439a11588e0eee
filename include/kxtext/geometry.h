// Points, rectangles, scaling and shapes. The vertical value always comes first.
#pragma once

#include <type_traits>

#include "kxtext/memory.h"

namespace kx {

struct Point {
    int32_t v;
    int32_t h;

    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// The bottom and right edges are exclusive.
struct Rectangle {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;

    constexpr int32_t Width() const { return right - left; }
    constexpr int32_t Height() const { return bottom - top; }
    constexpr Point TopLeft() const { return {top, left}; }
    constexpr Point BottomRight() const { return {bottom, right}; }

    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

// A scaling about an origin. The factor is JoinHalves(numerator, denominator); its negation divides by that
// ratio, and 0 means no scaling.
struct ScaleRecord {
    Point origin;
    int32_t factor;
};

// Shapes and masks compare these records word by word.
static_assert(std::has_unique_object_representations_v<Point>);
static_assert(std::has_unique_object_representations_v<Rectangle>);
static_assert(std::has_unique_object_representations_v<ScaleRecord>);

extern "C" {

// The nearest whole number, halves upward, still in 16.16 form.
Fixed kxRoundFixed(Fixed value);

// `source` scaled (when `scale` is given) and moved by the scaled `offset` (when that is given).
void kxScaleRectToRect(const ScaleRecord* scale, const Rectangle* source, Rectangle* destination, const Point* offset);

// Between the window system's order of edges and the engine's; RectangleToRect also moves the rectangle
// by `offset` when that is given. Source and destination are different records.
void RectToRectangle(const WindowRect* source, Rectangle* destination);
void RectangleToRect(const Rectangle* source, const Point* offset, WindowRect* destination);

// A new shape of that one rectangle, or the empty shape for null. The caller owns it. Raises outOfMemory.
Shape kxRectToShape(MemoryGlobals* memory, const Rectangle* rectangle);
// Frees a shape that kxRectToShape or the engine gave the host; null is ignored.
void kxDisposeShape(Shape shape);

}  // extern "C"

}  // namespace kx
