/*
 * Draws a picture's rectangles, ovals, arcs and polygons through GDI and reads the records of its
 * polygons, regions and arcs. The drawing functions hand their GDI call to one of two wrappers,
 * which select brush and pen into the state's device context in a fixed order, run the call, then
 * select the hidden tool again with its own style. Angles come in clockwise from 12 o'clock, and
 * PictArcPoints turns them into the radial points that Arc and Pie take. A drawing result of 1 can
 * also follow a shape that did get drawn, when the last selection fails.
 */
#include "formats/pict/shapes.h"

#include <cmath>
#include <cstdlib>

#include "memory/blocks.h"

namespace kx {

namespace {

// The smallest polygon and region: a size word and a bounding rectangle.
inline constexpr int16_t shapeHeaderBytes = 10;
// Two pi as the picture's arcs have always been drawn with.
inline constexpr double fullTurn = 6.28318;

// Draws with the brush made hollow for the one call; the brush comes back as it was.
template <typename Draw>
int16_t WithHollowBrush(PictDrawState* state, bool solidPen, Draw draw) {
    const UINT brushStyle = state->brush.style;
    state->brush.style = BS_HOLLOW;
    const bool hollow = SelectPictBrush(state) != nullptr;
    // The style goes back before the result is looked at, so a failed selection still leaves the
    // state's brush as it came. The device context itself holds the hollow brush until the second
    // selection below.
    state->brush.style = brushStyle;
    if (!hollow) return 1;
    if (solidPen) state->pen.style = PS_SOLID;
    if (SelectPictPen(state) == nullptr) return 1;
    // The answer is held while the brush is selected again, so a failed drawing call does not
    // leave the hollow brush in the context.
    const bool drawn = draw();
    if (SelectPictBrush(state) == nullptr) return 1;
    return drawn ? 0 : 1;
}

// Draws with the pen made invisible for the one call; the pen comes back as it was.
template <typename Draw>
int16_t WithNullPen(PictDrawState* state, bool solidBrush, Draw draw) {
    const int32_t penStyle = state->pen.style;
    state->pen.style = PS_NULL;
    const bool hidden = SelectPictPen(state) != nullptr;
    // The field is restored at once, but the context keeps the invisible pen. Selecting the pen
    // again before draw() would give the painted shape an outline.
    state->pen.style = penStyle;
    if (!hidden) return 1;
    if (solidBrush) {
        state->brush.style = BS_SOLID;
        state->brush.pattern = nullptr;
    }
    if (SelectPictBrush(state) == nullptr) return 1;
    const bool drawn = draw();
    if (SelectPictPen(state) == nullptr) return 1;
    return drawn ? 0 : 1;
}

// The caller matches each call with UnuseMemory on the same block, once it has read or written its
// last point.
POINT* UsePoints(const PictPolygon& polygon) {
    return static_cast<POINT*>(UseMemory(polygon.points));
}

// Counter-clockwise degrees from 3 o'clock, for clockwise degrees from 12 o'clock.
int32_t PictAngleToGdi(int32_t angle) {
    // Turning clockwise lowers a counter-clockwise angle, hence 90 - angle, with a full turn added
    // past 90. So 0 gives 90, 90 gives 0, 180 gives 270 and -90 gives 180.
    if (angle <= 0) return std::abs(angle) + 90;
    if (angle <= 90) return 90 - angle;
    return 450 - angle;
}

// The point of the ellipse of `rect` at the counter-clockwise angle, placed by its quadrant.
POINT PictArcPoint(const Rectangle& rect, POINT centre, int32_t angle) {
    // Between 0 and 360 the quadrants are: to 90 right and above, to 180 left and above, to 270
    // left and below, to 360 right and below. The signs of the offsets come from here, not from
    // sine and cosine.
    const bool left = (angle >= 91 && angle <= 270) || angle > 360;
    const bool above = angle < 91 || (angle >= 91 && angle <= 180) || angle > 360;
    const double radians = angle / 360.0 * fullTurn;
    const double horizontalRadius = std::abs(rect.right - rect.left) / 2.0;
    const double verticalRadius = std::abs(rect.bottom - rect.top) / 2.0;
    // Half a unit added and truncated toward 0, on either side of the centre: only the absolute value is kept.
    // NOLINTBEGIN(bugprone-incorrect-roundings)
    const auto dx = static_cast<int16_t>(static_cast<int32_t>(std::cos(radians) * horizontalRadius + 0.5));
    // With a vertical radius of 50, 90 degrees gives about 50.5 and so 50, while 270 degrees gives
    // about -49.5 and so 49 once the sign is dropped.
    const auto dy = static_cast<int16_t>(static_cast<int32_t>(std::sin(radians) * verticalRadius + 0.5));
    // NOLINTEND(bugprone-incorrect-roundings)
    const int32_t offsetX = left ? -std::abs(dx) : std::abs(dx);
    // Vertical coordinates grow downward, so a point above the centre has a negative offset.
    const int32_t offsetY = above ? -std::abs(dy) : std::abs(dy);
    return {centre.x + offsetX, centre.y + offsetY};
}

}  // namespace

int16_t FramePictRect(PictDrawState* state, const Rectangle& rect) {
    // The leading colons pick GDI's drawing function; the bare name is the rectangle type of this
    // namespace.
    return WithHollowBrush(state, true,
                           [&] { return ::Rectangle(state->dc, rect.left, rect.top, rect.right, rect.bottom) != 0; });
}

int16_t PaintPictRect(PictDrawState* state, const Rectangle& rect) {
    // GDI draws a rectangle one unit narrower and lower when the pen is PS_NULL, so the painted
    // area does not reach as far as the framed one.
    return WithNullPen(state, false,
                       [&] { return ::Rectangle(state->dc, rect.left, rect.top, rect.right, rect.bottom) != 0; });
}

int16_t FramePictRoundRect(PictDrawState* state, const Rectangle& rect) {
    return WithHollowBrush(state, false, [&] {
        // GDI takes the full width and height of the corner ellipse, not its radii. The pen keeps
        // its own style here, unlike in the framing of rectangles and polygons.
        return RoundRect(state->dc, rect.left, rect.top, rect.right, rect.bottom, state->ovalSize.h,
                         state->ovalSize.v) != 0;
    });
}

int16_t PaintPictRoundRect(PictDrawState* state, const Rectangle& rect) {
    return WithNullPen(state, false, [&] {
        return RoundRect(state->dc, rect.left, rect.top, rect.right, rect.bottom, state->ovalSize.h,
                         state->ovalSize.v) != 0;
    });
}

int16_t FramePictOval(PictDrawState* state, const Rectangle& rect) {
    return WithHollowBrush(state, false,
                           [&] { return Ellipse(state->dc, rect.left, rect.top, rect.right, rect.bottom) != 0; });
}

int16_t PaintPictOval(PictDrawState* state, const Rectangle& rect) {
    return WithNullPen(state, false,
                       [&] { return Ellipse(state->dc, rect.left, rect.top, rect.right, rect.bottom) != 0; });
}

int16_t FramePictPolygon(PictDrawState* state, const PictPolygon& polygon) {
    return WithHollowBrush(state, true, [&] {
        const POINT* points = UsePoints(polygon);
        const POINT& first = points[0];
        const POINT& last = points[polygon.count - 1];
        // Polygon always joins the last point to the first, so it serves only for points that
        // already end where they began. Polyline leaves the gap of an open outline undrawn.
        const bool closed = first.x == last.x && first.y == last.y;
        const BOOL drawn =
            closed ? Polygon(state->dc, points, polygon.count) : Polyline(state->dc, points, polygon.count);
        UnuseMemory(polygon.points);
        return drawn != 0;
    });
}

int16_t PaintPictPolygon(PictDrawState* state, const PictPolygon& polygon) {
    return WithNullPen(state, true, [&] {
        // An open list of points is filled too, as GDI closes the figure itself.
        const BOOL drawn = Polygon(state->dc, UsePoints(polygon), polygon.count);
        UnuseMemory(polygon.points);
        return drawn != 0;
    });
}

int16_t DrawPictArc(PictDrawState* state, const Rectangle& rect, int16_t start, int16_t sweep) {
    POINT first{};
    POINT second{};
    PictArcPoints(rect, start, sweep, &first, &second);
    return WithHollowBrush(state, false, [&] {
        // Arc has no inside to fill, so what matters here is that the wrapper selects the state's
        // pen.
        return Arc(state->dc, rect.left, rect.top, rect.right, rect.bottom, first.x, first.y, second.x, second.y) != 0;
    });
}

int16_t DrawPictPie(PictDrawState* state, const Rectangle& rect, int16_t start, int16_t sweep) {
    POINT first{};
    POINT second{};
    PictArcPoints(rect, start, sweep, &first, &second);
    return WithNullPen(state, false, [&] {
        // The invisible pen hides the two radii as well as the curve, leaving just the filled
        // wedge.
        return Pie(state->dc, rect.left, rect.top, rect.right, rect.bottom, first.x, first.y, second.x, second.y) != 0;
    });
}

int16_t ReadPictPolygon(PictCursor* cursor, PictPolygon* polygon) {
    polygon->points = DisposeNonNilMemory(polygon->points);
    // Cleared before anything can fail, so a refused record does not leave the old count beside
    // disposed points.
    polygon->count = 0;
    polygon->size = ReadPictWord(cursor);
    polygon->bounds = ReadPictRect(cursor);
    // A size of 28 leaves 18 bytes after the header: 4 points of 4 bytes each, and 2 bytes over.
    // The bounds are already read, so the bytes left are counted from the first point.
    const int32_t pointBytes = polygon->size - shapeHeaderBytes;
    if (pointBytes < 0 || pointBytes > PictBytesLeft(cursor)) return 1;
    const int32_t count = pointBytes / 4;
    polygon->points = kxAllocateNewRef(cursor->memory, sizeof(POINT), count, 0, 0);
    POINT* const points = UsePoints(*polygon);
    for (int32_t index = 0; index < count; ++index) points[index] = ReadPictPointRaw(cursor);
    UnuseMemory(polygon->points);
    // Set last, so the count stays 0 if the allocation raises.
    polygon->count = count;
    // Bytes that make no whole point are passed over, so that the next opcode is read where it starts.
    SkipPictBytes(cursor, pointBytes - count * 4);
    // The pad goes by the whole size word, header included.
    SkipPictPad(cursor, polygon->size);
    return 0;
}

int16_t ReadPictRegion(PictCursor* cursor, PictRegion* region) {
    region->size = ReadPictWord(cursor);
    region->bounds = ReadPictRect(cursor);
    if (region->size < shapeHeaderBytes) return 1;
    // Rounding works on a copy, so region->size keeps the value read. In version 2 a size of 45
    // becomes 46 and 36 bytes are passed over; a size of 10 is a bounding rectangle with no scan
    // lines.
    int32_t size = region->size;
    if (size == shapeHeaderBytes) return 0;
    if (cursor->version == 2 && (size & 1) != 0) ++size;
    SkipPictBytes(cursor, size - shapeHeaderBytes);
    return 0;
}

int16_t ReadPictRegionBox(PictCursor* cursor, PictRegion* region, Rectangle* shifted) {
    // On failure `shifted` is left untouched, though the region's size and bounds have been
    // overwritten.
    if (ReadPictRegion(cursor, region) != 0) return 1;
    *shifted = PictRegionBoxToRect(*region);
    return 0;
}

void ReadPictArc(PictCursor* cursor, Rectangle* rect, int16_t* start, int16_t* sweep) {
    *rect = ReadPictRect(cursor);
    ReadPictAngles(cursor, start, sweep);
}

void ReadPictAngles(PictCursor* cursor, int16_t* start, int16_t* sweep) {
    *start = ReadPictWord(cursor);
    *sweep = ReadPictWord(cursor);
}

POINT PictRectCentre(const Rectangle& rect) {
    // A width of 5 gives 2.5 and so 3. lround takes halves away from zero, which is upward here
    // because the length is made positive first.
    const auto half = [](int32_t length) { return static_cast<int32_t>(std::lround(std::abs(length) / 2.0)); };
    return {rect.left + half(rect.right - rect.left), rect.top + half(rect.bottom - rect.top)};
}

void PictArcPoints(const Rectangle& rect, int16_t start, int16_t sweep, POINT* first, POINT* second) {
    const POINT centre = PictRectCentre(rect);
    int32_t startAngle = PictAngleToGdi(start);
    // The remainder keeps the sign of the sum, and PictAngleToGdi takes negative angles. Start 0
    // with sweep 90 ends at GDI angle 0 and starts at 90, so the upper right quarter is drawn. A
    // sweep of 360 from 0 gives two equal points, which GDI draws as the whole ellipse.
    const int32_t endAngle = PictAngleToGdi((start + sweep) % 360);
    if (startAngle < 0) startAngle += 360;
    // The window system draws counter-clockwise from its first radial, so the arc's end comes first.
    *first = PictArcPoint(rect, centre, endAngle);
    *second = PictArcPoint(rect, centre, startAngle);
}

void AddPictAngles(int16_t angle, int16_t sweep, int16_t* sum, bool* wrapped) {
    // 300 and 100 give 40 and set the flag, as 40 lies below 300; 10 and -30 give -20, brought to
    // 340, with the flag clear.
    const int32_t turned = (angle + sweep) % 360;
    *sum = static_cast<int16_t>(turned < 0 ? turned + 360 : turned);
    *wrapped = *sum < angle;
}

}  // namespace kx
