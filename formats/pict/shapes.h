// The shapes of pictures: rectangles, round rectangles, ovals, arcs and wedges, polygons and region boxes.
//
// The picture distinguishes framing a shape (its outline, in the pen) from painting or filling it (its
// inside, in the brush), while the window system draws both at once; so each primitive makes the part it
// must not draw invisible for the one call, through the state's pen or brush style, and puts it back.
#pragma once

#include "formats/pict/converter.h"

namespace kx {

// Each draws into the state's device context and answers 0, or 1 when a pen or brush cannot be made or the
// drawing call fails. Framing a rectangle or polygon leaves the pen solid; painting a polygon leaves the
// brush solid (a pattern is dropped).
int16_t FramePictRect(PictDrawState* state, const Rectangle& rect);
int16_t PaintPictRect(PictDrawState* state, const Rectangle& rect);
int16_t FramePictRoundRect(PictDrawState* state, const Rectangle& rect);
int16_t PaintPictRoundRect(PictDrawState* state, const Rectangle& rect);
int16_t FramePictOval(PictDrawState* state, const Rectangle& rect);
int16_t PaintPictOval(PictDrawState* state, const Rectangle& rect);
int16_t FramePictPolygon(PictDrawState* state, const PictPolygon& polygon);
int16_t PaintPictPolygon(PictDrawState* state, const PictPolygon& polygon);
// An arc or wedge of the ellipse in `rect`, from `start` degrees clockwise from 12 o'clock through
// `sweep` degrees.
int16_t DrawPictArc(PictDrawState* state, const Rectangle& rect, int16_t start, int16_t sweep);
int16_t DrawPictPie(PictDrawState* state, const Rectangle& rect, int16_t start, int16_t sweep);

// Reads a polygon into `polygon`, disposing of its previous points: 0, or 1 when its size word cannot hold
// its header (below 10) or is odd in a way that leaves part of a point. Raises outOfMemory.
int16_t ReadPictPolygon(PictCursor* cursor, PictPolygon* polygon);
// Reads a region's size and bounds and passes over its scan lines: 0, or 1 for a size below 10.
int16_t ReadPictRegion(PictCursor* cursor, PictRegion* region);
// ReadPictRegion, with a copy of the bounds shifted (ShiftPictRect) in `shifted`.
int16_t ReadPictRegionBox(PictCursor* cursor, PictRegion* region, Rectangle* shifted);
// A rectangle, then the start and sweep words of an arc.
void ReadPictArc(PictCursor* cursor, Rectangle* rect, int16_t* start, int16_t* sweep);
void ReadPictAngles(PictCursor* cursor, int16_t* start, int16_t* sweep);

// The centre of a rectangle, half sizes rounded half up.
POINT PictRectCentre(const Rectangle& rect);
// The two radial points that the window system's Arc and Pie take (counter-clockwise from the first) for
// an arc from `start` clockwise through `sweep` degrees: `first` lies at the arc's end, `second` at its start.
void PictArcPoints(const Rectangle& rect, int16_t start, int16_t sweep, POINT* first, POINT* second);
// The angle `sweep` degrees on from `angle`, brought within 0 to 359 in `*sum`; `*wrapped` is set when that
// lies below `angle`, so that the sweep passed 12 o'clock.
void AddPictAngles(int16_t angle, int16_t sweep, int16_t* sum, bool* wrapped);

}  // namespace kx
