// Rectangles, points, scaling and 16.16 fixed point: the engine's integer geometry in document coordinates.
// A rectangle's bottom and right edges are exclusive. Unless said otherwise an output may be one of the
// inputs. None of these operations raises.
#pragma once

#include <cstdint>

#include "kxtext/geometry.h"

namespace kx {

// Rectangles and points.

// Whether top = bottom or left = right.
bool EmptyRectangle(const Rectangle* rectangle);
// Whether top = bottom and left = right.
bool IsPointRectangle(const Rectangle* rectangle);

// Moves the rectangle right by `h` and down by `v`.
void OffsetRectangle(Rectangle* rectangle, int32_t h, int32_t v);
// Moves left and top in by `h` and `v`, right and bottom by as much the other way: positive values shrink.
void InsetRectangle(Rectangle* rectangle, int32_t h, int32_t v);

// With `b` null: copies `a` to `out` (when both are given) and answers true; with `a` null the same with `b`.
// Otherwise answers whether the two overlap (rectangles that only touch do not) and then writes their
// intersection to `out` when it is given; `out` is left alone when they do not.
bool SectRectangle(const Rectangle* a, const Rectangle* b, Rectangle* out);

// Whether the two overlap in v and overlap or touch in h, so that side-by-side rectangles count. `out`, when
// given, takes the vertical overlap, and horizontally the overlap, or for rectangles that only touch the
// line where they meet (left = right).
bool SectRectangleTouching(const Rectangle* a, const Rectangle* b, Rectangle* out);

// `b` when `a` is a point rectangle; else `a` when `b` is empty; else the smallest rectangle that holds both.
void UnionRectangle(const Rectangle* a, const Rectangle* b, Rectangle* out);
// The same, except that `b` is passed over only when it too is a point rectangle, so that a rectangle of no
// width or no height still extends the result.
void UnionExtent(const Rectangle* a, const Rectangle* b, Rectangle* out);

// Whether `b` lies within `a`, edges included.
bool RectangleContains(const Rectangle* a, const Rectangle* b);
inline bool RectangleEncloses(const Rectangle* a, const Rectangle* b) {
    return RectangleContains(a, b);
}

// Whether top <= v < bottom and left <= h < right.
bool PointInRectangle(const Point* point, const Rectangle* rectangle);
// PointInRectangle against the rectangle scaled by `scale` (when given) and then inset by `slop` (when
// given: h horizontally, v vertically, so that a negative slop widens the target).
bool PointInScaledRectangle(const Point* point, const Rectangle* rectangle, const Point* slop,
                            const ScaleRecord* scale);
// The distance from the point to the nearer horizontal edge in `out->v` and to the nearer vertical edge in
// `out->h`.
void PointEdgeDistance(const Point* point, const Rectangle* rectangle, Point* out);

// The value clamped to -16380..16380, for the device calls that take 16-bit coordinates.
int16_t PinToShort(int32_t value);
// Swaps the two values when the second is the smaller.
void OrderLongs(int32_t* a, int32_t* b);

// Whether every 16-bit word of `a` equals the word of `b` at the same place wherever the word of `mask` is
// not 0. `byteCount / 2` words are compared; the areas need no alignment.
bool EqualMaskedWords(const void* a, const void* b, const void* mask, int32_t byteCount);
// Whether all `byteCount / 2` 16-bit words at `address` are 0.
bool IsZeroWords(const void* address, int32_t byteCount);

// Scaling. A factor packs a numerator in its high and a denominator in its low 16 bits (both signed) and
// multiplies by their ratio; a negative factor is the negation of such a word and divides by the ratio; 0
// leaves values alone.

// Scales `*value` about `origin`; a negative value is scaled about minus the origin. The quotient of a
// division is truncated toward zero.
void ScaleLong(int32_t factor, int32_t origin, int32_t* value);
// ScaleLong on the value widened to 32 bits, kept in its low 16 bits.
void ScaleShort(int32_t factor, int32_t origin, int16_t* value);

// Scales v about the origin's v and h about its h. With an offset the point is scaled relative to the
// offset, and the offset scaled about 0 is added back.
void ScalePoint(const ScaleRecord* scale, const Point* offset, Point* point);
// ScalePoint on the top left and on the bottom right corners.
void ScaleRectangle(const ScaleRecord* scale, const Point* offset, Rectangle* rectangle);

// With `offsetAfter` false: kxScaleRectToRect in place. Otherwise the rectangle is scaled (when `scale` is
// given) and then moved by the offset as it stands (when that is given).
void OffsetScaleRectangle(const ScaleRecord* scale, const Point* offset, Rectangle* rectangle, bool offsetAfter);

// Fixed point.

// The 16.16 product. The two magnitudes are multiplied by their 16-bit halves: the product of the low
// halves is rounded to 16.16, the other three partial products wrap in 32 bits; the sign is put on last.
Fixed FixedMul(Fixed a, Fixed b);
// a × 65536 / b truncated toward zero, clamped to 32 bits; 0 when b is 0. With a whole number for `a` and a
// 16.16 ratio for `b`, it divides by that ratio.
Fixed FixedDivide(Fixed a, Fixed b);
// (a << 16) / b truncated toward zero, computed wide and clamped to 32 bits; a divisor of 0 is taken as 1.
Fixed FixedRatio(int32_t a, int32_t b);

}  // namespace kx
