/*
 * Combines, tests and scales integer rectangles and points, and supplies the 16.16 arithmetic that
 * scaling rests on. Scaling passes from kxScaleRectToRect through ScaleRectangle and ScalePoint to
 * ScaleLong, which unpacks the factor with FixedRatio and applies it with FixedMul or FixedDivide.
 * Coordinate sums wrap in 32 bits, while quotients and edge distances clamp. No state is kept
 * between calls.
 */
#include "memory/geometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kx {

namespace {

// Coordinates come from files as well as from layout, so sums and differences wrap in 32 bits as the
// machine's would, rather than being left undefined.
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The magnitude of a 32-bit value; that of the most negative one is 0x80000000.
constexpr uint32_t Magnitude(int32_t value) {
    // The negation is done unsigned, after the cast, because the most negative value has no
    // positive counterpart in 32 signed bits.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// The smallest rectangle that holds both.
Rectangle Hull(const Rectangle& a, const Rectangle& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

uint16_t WordAt(const void* address, int32_t index) {
    uint16_t word;
    // Copying the bytes avoids reading a uint16_t through a misaligned pointer. The index counts
    // words, so index 3 reads bytes 6 and 7.
    std::memcpy(&word, static_cast<const char*>(address) + 2 * static_cast<size_t>(index), sizeof word);
    return word;
}

}  // namespace

bool EmptyRectangle(const Rectangle* rectangle) {
    return rectangle->top == rectangle->bottom || rectangle->left == rectangle->right;
}

bool IsPointRectangle(const Rectangle* rectangle) {
    return rectangle->top == rectangle->bottom && rectangle->left == rectangle->right;
}

void OffsetRectangle(Rectangle* rectangle, int32_t h, int32_t v) {
    if (h != 0) {
        rectangle->left = WrapAdd(rectangle->left, h);
        rectangle->right = WrapAdd(rectangle->right, h);
    }
    if (v != 0) {
        rectangle->top = WrapAdd(rectangle->top, v);
        rectangle->bottom = WrapAdd(rectangle->bottom, v);
    }
}

// The edges may cross: 0..10 inset by 6 becomes 6..4, and PointInRectangle then finds no point
// inside.
void InsetRectangle(Rectangle* rectangle, int32_t h, int32_t v) {
    rectangle->left = WrapAdd(rectangle->left, h);
    rectangle->right = WrapSubtract(rectangle->right, h);
    rectangle->top = WrapAdd(rectangle->top, v);
    rectangle->bottom = WrapSubtract(rectangle->bottom, v);
}

bool SectRectangle(const Rectangle* a, const Rectangle* b, Rectangle* out) {
    if (b == nullptr || a == nullptr) {
        // With both null, `given` is null too: `out` is left alone and the answer is still true.
        const Rectangle* const given = b == nullptr ? a : b;
        if (given != nullptr && out != nullptr) *out = *given;
        return true;
    }
    // The tests are strict, so 0..10 and 10..20 do not overlap. A rectangle of no height strictly
    // inside the other's span still passes, and the intersection is then empty.
    if (!(a->top < b->bottom && b->top < a->bottom && a->left < b->right && b->left < a->right)) return false;
    if (out != nullptr) {
        *out = {std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
                std::min(a->right, b->right)};
    }
    return true;
}

bool SectRectangleTouching(const Rectangle* a, const Rectangle* b, Rectangle* out) {
    // Only h admits contact: 0..10 beside 10..20 passes, beside 11..20 it does not.
    if (!(a->top < b->bottom && b->top < a->bottom) || b->right < a->left || a->right < b->left) return false;
    if (out != nullptr) {
        // Built apart from `out`, which may be `a` or `b` and must not change while they are still
        // read.
        Rectangle meeting = {std::max(a->top, b->top), 0, std::min(a->bottom, b->bottom), 0};
        if (a->left < b->right && b->left < a->right) {
            meeting.left = std::max(a->left, b->left);
            meeting.right = std::min(a->right, b->right);
        } else {
            // They only touch, at a's right edge when b lies to its right, else at a's left edge.
            meeting.left = meeting.right = a->right == b->left ? a->right : a->left;
        }
        *out = meeting;
    }
    return true;
}

void UnionRectangle(const Rectangle* a, const Rectangle* b, Rectangle* out) {
    // The order of the arguments matters: a running union can start from an all-zero `a`, which
    // the first `b` replaces even when that is empty.
    if (IsPointRectangle(a)) {
        *out = *b;
    } else if (EmptyRectangle(b)) {
        *out = *a;
    } else {
        *out = Hull(*a, *b);
    }
}

void UnionExtent(const Rectangle* a, const Rectangle* b, Rectangle* out) {
    if (IsPointRectangle(a)) {
        *out = *b;
    } else if (IsPointRectangle(b)) {
        *out = *a;
    } else {
        *out = Hull(*a, *b);
    }
}

bool RectangleContains(const Rectangle* a, const Rectangle* b) {
    return a->top <= b->top && a->left <= b->left && b->bottom <= a->bottom && b->right <= a->right;
}

bool PointInRectangle(const Point* point, const Rectangle* rectangle) {
    return rectangle->top <= point->v && point->v < rectangle->bottom && rectangle->left <= point->h &&
           point->h < rectangle->right;
}

bool PointInScaledRectangle(const Point* point, const Rectangle* rectangle, const Point* slop,
                            const ScaleRecord* scale) {
    if (slop == nullptr && scale == nullptr) return PointInRectangle(point, rectangle);
    Rectangle target = *rectangle;
    if (scale != nullptr) ScaleRectangle(scale, nullptr, &target);
    // The slop is applied after scaling and is not scaled itself: 0..100 doubled about 0 with a
    // slop of -3 becomes -3..203.
    if (slop != nullptr) InsetRectangle(&target, slop->h, slop->v);
    return PointInRectangle(point, &target);
}

void PointEdgeDistance(const Point* point, const Rectangle* rectangle, Point* out) {
    const auto distance = [](int32_t edge, int32_t at) {
        // The difference of two 32-bit values can need 33 bits, so it is taken in 64 and clamped.
        return ClampToInt32(std::llabs(static_cast<int64_t>(edge) - at));
    };
    const Point nearest = {std::min(distance(rectangle->top, point->v), distance(rectangle->bottom, point->v)),
                           std::min(distance(rectangle->left, point->h), distance(rectangle->right, point->h))};
    *out = nearest;
}

int16_t PinToShort(int32_t value) {
    constexpr int32_t limit = 16380;
    // The limit fits 16 bits, so the cast loses nothing: 40000 becomes 16380, where a bare cast
    // would give -25536.
    return static_cast<int16_t>(std::clamp(value, -limit, limit));
}

void OrderLongs(int32_t* a, int32_t* b) {
    if (*b < *a) std::swap(*a, *b);
}

bool EqualMaskedWords(const void* a, const void* b, const void* mask, int32_t byteCount) {
    for (int32_t word = 0; word < byteCount / 2; ++word) {
        // The mask word is a switch, not a bit mask: 0x0001 compares all 16 bits. An odd last byte
        // is not looked at.
        if (WordAt(mask, word) != 0 && WordAt(a, word) != WordAt(b, word)) return false;
    }
    return true;
}

bool IsZeroWords(const void* address, int32_t byteCount) {
    for (int32_t word = 0; word < byteCount / 2; ++word) {
        if (WordAt(address, word) != 0) return false;
    }
    return true;
}

void ScaleLong(int32_t factor, int32_t origin, int32_t* value) {
    // Without this return the ratio would be 0, FixedDivide would answer 0, and each value would
    // collapse onto the point it is scaled about.
    if (factor == 0) return;
    // A negative value is scaled about minus the origin; stored coordinates depend on it.
    const int32_t about = *value < 0 ? WrapSubtract(0, origin) : origin;
    // With origin 10 and factor 2/1, 30 gives 20, then 40, then 50; -30 is taken about -10 and
    // gives -50, its mirror image.
    const int32_t relative = WrapSubtract(*value, about);
    // The whole word is negated before it is split, which recovers the original halves. The
    // negation of 0x00030002 gives the ratio 3/2 again, and 30 is divided by it to 20 instead of
    // multiplied to 45.
    const int32_t ratioWord = factor > 0 ? factor : WrapSubtract(0, factor);
    const Fixed ratio = FixedRatio(HighHalf(ratioWord), LowHalf(ratioWord));
    // The product rounds and the quotient truncates: 1 times 3/2 gives 2, but 1 divided by 3/2
    // gives 0.
    const int32_t scaled = factor > 0 ? FixedMul(ratio, relative) : FixedDivide(relative, ratio);
    *value = WrapAdd(scaled, about);
}

void ScaleShort(int32_t factor, int32_t origin, int16_t* value) {
    int32_t wide = *value;
    ScaleLong(factor, origin, &wide);
    *value = static_cast<int16_t>(wide);
}

void ScalePoint(const ScaleRecord* scale, const Point* offset, Point* point) {
    if (scale->factor == 0) return;
    Point scaled = *point;
    Point base = offset != nullptr ? *offset : Point{0, 0};
    // The sign ScaleLong sees is that of the position relative to the offset, so a point before
    // the offset is scaled about minus the origin.
    scaled.v = WrapSubtract(scaled.v, base.v);
    scaled.h = WrapSubtract(scaled.h, base.h);
    ScaleLong(scale->factor, scale->origin.h, &scaled.h);
    ScaleLong(scale->factor, scale->origin.v, &scaled.v);
    if (offset != nullptr) {
        // Scaling the offset about 0 applies the origin only once. With factor 2/1, origin 10 and
        // offset 100, 130 becomes 30, then 50, and adding 200 gives 250.
        ScaleLong(scale->factor, 0, &base.h);
        ScaleLong(scale->factor, 0, &base.v);
        scaled.v = WrapAdd(scaled.v, base.v);
        scaled.h = WrapAdd(scaled.h, base.h);
    }
    *point = scaled;
}

void ScaleRectangle(const ScaleRecord* scale, const Point* offset, Rectangle* rectangle) {
    if (scale->factor == 0) return;
    Point topLeft = rectangle->TopLeft();
    Point bottomRight = rectangle->BottomRight();
    // Each corner is rounded by itself, so neighbours keep their common edge but widths can vary:
    // by 3/2 about 0, 1..2 becomes 2..3 and 2..3 becomes 3..5.
    ScalePoint(scale, offset, &topLeft);
    ScalePoint(scale, offset, &bottomRight);
    *rectangle = {topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

void OffsetScaleRectangle(const ScaleRecord* scale, const Point* offset, Rectangle* rectangle, bool offsetAfter) {
    if (!offsetAfter) {
        kxScaleRectToRect(scale, rectangle, rectangle, offset);
        return;
    }
    if (scale != nullptr) ScaleRectangle(scale, nullptr, rectangle);
    // Here the offset is not scaled: doubling about 0 with offset 5 takes an edge at 10 to 25,
    // while the other branch gives 30.
    if (offset != nullptr) OffsetRectangle(rectangle, offset->h, offset->v);
}

Fixed FixedMul(Fixed a, Fixed b) {
    if (a == 0 || b == 0) return 0;
    const uint32_t magnitudeA = Magnitude(a);
    const uint32_t magnitudeB = Magnitude(b);
    // Halves of at most 0xFFFF keep the low product plus 0x8000 within 32 bits. For 1.5 times 2.5
    // the terms are 0x4000, 0x10000, 0x8000 and 0x20000, together 0x3C000, or 3.75.
    const uint32_t highA = magnitudeA >> 16, lowA = magnitudeA & 0xFFFF;
    const uint32_t highB = magnitudeB >> 16, lowB = magnitudeB & 0xFFFF;
    // Only the product of the low halves is rounded; the others wrap, and coordinates depend on both.
    const uint32_t product = ((lowA * lowB + 0x8000) >> 16) + lowA * highB + highA * lowB + ((highA * highB) << 16);
    const bool negative = (a < 0) != (b < 0);
    return static_cast<Fixed>(negative ? 0u - product : product);
}

Fixed FixedDivide(Fixed a, Fixed b) {
    if (b == 0) return 0;
    // In 64 bits the quotient is exact before truncation, which is what a division in doubles gives for
    // every 32-bit dividend, and a dividend of 32768 or more no longer wraps when it is shifted.
    return ClampToInt32(static_cast<int64_t>(a) * 65536 / b);
}

Fixed FixedRatio(int32_t a, int32_t b) {
    // A factor whose low half is 0 thus acts as a whole number: 3 over 0 gives 0x30000.
    if (b == 0) b = 1;
    return ClampToInt32(static_cast<int64_t>(a) * 65536 / b);
}

extern "C" Fixed kxRoundFixed(Fixed value) {
    // Halves go up, toward the positive side: 1.5 becomes 2 and -1.5 becomes -1. From 0x7FFF8000
    // on, the sum wraps to the most negative value.
    return static_cast<Fixed>((static_cast<uint32_t>(value) + 0x8000) & 0xFFFF0000u);
}

extern "C" void kxScaleRectToRect(const ScaleRecord* scale, const Rectangle* source, Rectangle* destination,
                                  const Point* offset) {
    Rectangle result = *source;
    if (offset != nullptr) OffsetRectangle(&result, offset->h, offset->v);
    // ScalePoint takes the offset just added off again, so the source is scaled in its own
    // coordinates and lands at the scaled offset. Without a scale, only the move remains.
    if (scale != nullptr) ScaleRectangle(scale, offset, &result);
    *destination = result;
}

}  // namespace kx
