/*
 * Packs a ratio and the device's origin into one scale record, which the rectangle and shape
 * scalers then apply in place.
 */
#include "document/life/rescale.h"

#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {
namespace {

ScaleRecord RatioAboutDevice(const DocumentRecord* document, int16_t numerator, int16_t denominator) {
    // The origin is the fixed point: with 100 as its h and a ratio of 1/2, an edge at 140 moves to
    // 120.
    return {document->device.origin, JoinHalves(numerator, denominator)};
}

}  // namespace

void kxRescaleRect(const DocumentRecord* document, Rectangle* rectangle, int16_t numerator, int16_t denominator) {
    const ScaleRecord scale = RatioAboutDevice(document, numerator, denominator);
    ScaleRectangle(&scale, nullptr, rectangle);
}

void kxRescaleShape(const DocumentRecord* document, Shape shape, int16_t numerator, int16_t denominator) {
    const ScaleRecord scale = RatioAboutDevice(document, numerator, denominator);
    ScaleShape(shape, &scale);
}

}  // namespace kx
