// Shapes: regions of the plane held as a block of Rectangle records. Record 0 is the bounds of the others,
// records 1 to n are the rectangles, in no order unless normalised (then sorted by top). A new shape has
// two records and grows eight at a time. The empty shape is two zero records: its bounds and an empty
// placeholder that the first real rectangle replaces. A shape is empty when it has fewer than two records
// or its bounds are empty.
//
// An empty rectangle covers nothing: the tests and combinations below pass over empty rectangles of a
// shape, so that the placeholder never meets anything. The rectangles given to them are taken as they are.
//
// Operations that change a shape raise only what allocation and growth raise (outOfMemory); they then
// release every block they used and dispose of their scratch shapes, and the shape is left valid, though
// perhaps part-way changed.
#pragma once

#include <cstdint>
#include <span>

#include "kxtext/flags.h"
#include "kxtext/geometry.h"

namespace kx {

// Making and reading shapes. kxRectToShape and kxDisposeShape are in kxtext/geometry.h.

// The shape becomes that one rectangle (bounds and record 1 both the rectangle), or the empty shape for null.
// Raises outOfMemory.
void SetShapeRect(Shape shape, const Rectangle* rectangle);
// Takes the bounds again from the rectangles: each is added to cleared bounds with UnionRectangle, so point
// rectangles add nothing and the first other one replaces the cleared bounds. A shape with fewer than two
// records becomes the empty shape (raises outOfMemory then).
void RecomputeShapeBounds(Shape shape);
// Whether the shape (null counts) has fewer than two records or empty bounds.
bool ShapeIsEmpty(Shape shape);
// Record 0; zeros for a shape without records.
void GetShapeBounds(Shape shape, Rectangle* out);
// Whether the two have the same records, bounds included.
bool EqualShapes(Shape a, Shape b);
// Moves every record, the bounds too, right by `h` and down by `v`.
void OffsetShape(Shape shape, int32_t h, int32_t v);
// Scales every rectangle (ScaleRectangle without offset) and takes the bounds again.
void ScaleShape(Shape shape, const ScaleRecord* scale);
// Moves inwards each edge of each rectangle that no rectangle of the shape meets from the other side (see
// FindRectWithEdge): tops down by `v`, bottoms up by `v`, lefts right by `h`, rights left by `h`. Which edges
// move is decided on the shape as it was. The bounds are left as they are. Raises outOfMemory.
void InsetShapeOuterEdges(Shape shape, int32_t h, int32_t v);

// What ClassifyShape finds, comparing each rectangle after the first with the one before it.
enum class ShapeClass : uint16_t {
    none = 0,
    severalRects = 0x01,         // more than one rectangle
    unequalWidths = 0x02,        // a rectangle is not as wide as the first
    startsAbovePrevious = 0x04,  // a rectangle's top lies above the previous one's bottom
    overlapsPrevious = 0x08,     // ... and the two overlap
    touchesPrevious = 0x10,      // a rectangle's top is the previous one's bottom, or its left that one's right
};
template <>
inline constexpr bool isFlagSet<ShapeClass> = true;

// none for a shape of one rectangle or none; otherwise severalRects and whatever else it finds.
ShapeClass ClassifyShape(Shape shape);

// Tests against points and rectangles. Indexes answered are 1-based, 0 for none.

// The first rectangle that holds `point` minus `offset` (when given), each tested with
// PointInScaledRectangle and `slop` and `scale`; 0 for a null shape.
int32_t PointInShape(Shape shape, const Point* point, const Point* offset, const Point* slop, const ScaleRecord* scale);
// Whether the rectangle moved by `offset` (when given) overlaps a rectangle of the shape; `out` (when given)
// takes the intersection with the first.
bool SectShapeRect(Shape shape, const Rectangle* rectangle, const Point* offset, Rectangle* out);
// The first rectangle of the shape that overlaps the rectangle (SectRectangle), the intersection in `out`.
int32_t ShapeMeetsRect(Shape shape, const Rectangle* rectangle, Rectangle* out);
// The same with SectRectangleTouching: side-by-side contact counts.
int32_t ShapeTouchesRect(Shape shape, const Rectangle* rectangle, Rectangle* out);
// The first rectangle of the shape that lies within the rectangle.
int32_t FindRectInside(const Rectangle* rectangle, Shape shape);

// A cursor over a shape. Beginning a walk uses the shape's block and ending it releases it; after an
// operation that adds or removes records the walk is refreshed. `rects` and `bounds` are good while the walk
// lasts and until the next change of the record count.
struct ShapeWalk {
    Shape shape;        // null once ended, or when the walk could not begin
    int32_t count;      // rectangles, the bounds not counted
    Rectangle* rects;   // record 1
    Rectangle* bounds;  // record 0; null for a shape without records

    std::span<Rectangle> Rects() const { return {rects, static_cast<size_t>(count)}; }
};

void BeginShapeWalk(Shape shape, ShapeWalk* walk);
// Takes the count and addresses again and answers the first rectangle. With `useFirst` one more use of the
// block is taken, which the caller releases.
Rectangle* RefreshShapeWalk(ShapeWalk* walk, bool useFirst);
// Releases the walk's use; nothing for a walk already ended.
void EndShapeWalk(ShapeWalk* walk);

// From the rectangle at `*index` (0-based) on, the next that overlaps `rectangle` (NextTouchingRect: or
// touches it side by side): `out` takes the intersection, `*index` is left just past it, that is at its
// 1-based number. False at the end, `*index` then the count.
bool NextSectRect(const Rectangle* rectangle, const ShapeWalk* walk, Rectangle* out, int32_t* index);
bool NextTouchingRect(const Rectangle* rectangle, const ShapeWalk* walk, Rectangle* out, int32_t* index);

enum class RectEdge : int16_t { top = 0, left = 1, bottom = 2, right = 3 };

// The first rectangle of the walk whose opposite edge lies on the given edge of `rectangle` (for the top,
// one whose bottom equals its top, and so on), and its 0-based index in `*index` when that is given; null
// when there is none.
const Rectangle* FindRectWithEdge(const Rectangle* rectangle, const ShapeWalk* walk, int32_t* index, RectEdge edge);

// Fits a line into the rectangles from `*index` (0-based) on, for page areas whose rectangles touch. The
// line, taken relative to `offset` (when given), gets the left and right of that rectangle; while the room
// from its top to the rectangle's bottom is less than its height and the next rectangle starts right at
// that bottom, it moves on: the line narrows to both, the room grows by the next one's height. It also stops
// once the line is narrower than `minimumWidth`. `*index` takes the rectangle reached and the line is moved
// back by the offset. Answers whether both the room and the width suffice; false for an index outside.
bool FitLineInShapeRects(Shape shape, Rectangle* line, int32_t minimumWidth, int32_t* index, const Point* offset);

// Combining. The rectangle given may lie in the shape changed.

// An empty shape becomes the rectangle; otherwise a non-empty rectangle is inserted (InsertRectIntoWalk)
// and an empty one changes nothing. Raises outOfMemory.
void AddRectToShape(Shape shape, const Rectangle* rectangle);
// The shape becomes its union with the rectangle, held as rectangles that do not overlap one another, and
// normalised. Raises outOfMemory.
void UnionRectWithShape(Shape shape, const Rectangle* rectangle);
// Whether some rectangle of `a` overlaps some rectangle of `b`. With a result shape, that becomes the empty
// shape and then takes every such intersection (InsertRectIntoWalk). The result may be `a` or `b`. Raises
// outOfMemory only with a result.
bool ShapesIntersect(Shape a, Shape b, Shape result);
// `result` becomes `b` minus `a`. When `b` holds rectangles that do not overlap, so does the result. The
// result may be `a` or `b`. Raises outOfMemory.
void DiffShapes(Shape a, Shape b, Shape result);

// The steps the combinations are made of.

// Merges the rectangle into the first rectangle of the walk that holds it, or that it continues exactly
// (same left and right, sharing a top or bottom line; or same top and bottom, sharing a left or right line),
// or into an empty first rectangle; else appends it. The bounds take it in. The walk is refreshed. Raises
// outOfMemory.
void InsertRectIntoWalk(ShapeWalk* walk, const Rectangle* rectangle);
// Merges rectangles as InsertRectIntoWalk would until none merges, takes the bounds again and sorts the
// rectangles by top, keeping the order of equal tops. Raises outOfMemory only for a walk without rectangles.
void NormalizeShapeWalk(ShapeWalk* walk);
// The pieces of `rectangle` outside `cutter`: -1 when the cutter holds it all, 0 when the two do not
// overlap, else the number of pieces written: the band above the overlap across the rectangle's width, the
// parts left and right of the overlap within its band, the band below; each only when it is not empty.
int32_t CutRect(const Rectangle* cutter, const Rectangle* rectangle, Rectangle pieces[4]);

// Piece lists (rectangles without a bounds record, the last a sentinel) and span lists.

// The first piece before the sentinel whose left or right edge lies less than `tolerance` from the
// rectangle's left or right edge, or null. The list must be in use; the answer is good while it is.
Rectangle* FindPieceNearEdges(MemoryRef pieces, const Rectangle* rectangle, int32_t tolerance);
// The first of pieces 0 to count - 2 whose successor has a smaller left edge. When there is one the list is
// left in use, for the caller to swap the two and release it; otherwise it is not, and the answer is null.
Rectangle* FindUnsortedPiece(MemoryRef pieces, int32_t count);

// A stretch [begin, end) of coordinates.
struct Span {
    int32_t begin;
    int32_t end;

    friend constexpr bool operator==(const Span&, const Span&) = default;
};
// Adds the span to a list of spans: nothing unless begin < end; when the last span ends at `begin` it is
// lengthened instead. Raises outOfMemory.
void AppendSpan(const Span* span, MemoryRef spans);

}  // namespace kx
