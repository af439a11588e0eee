/*
 * Keeps a shape as a memory block of rectangles: record 0 is the bounds of the whole and the
 * records after it are the rectangles, so the empty shape is two zeroed records. Code that reads
 * or edits the rectangles holds the block in use through a walk, whose pointers must be refreshed
 * after records are added or removed, since the storage may have moved. Insertion merges a
 * rectangle into an existing one where that covers nothing extra, and normalizing merges what is
 * left, rebuilds the bounds and sorts by top. Union, intersection and difference cut rectangles
 * into pieces and insert those, working on scratch shapes where an operand would otherwise be
 * overwritten while still being read. Their walks and scratch shapes are released even when a step
 * raises.
 */
#include "memory/shape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr uint16_t rectangleBytes = sizeof(Rectangle);
// The bounds record and one rectangle, the least a complete shape has.
constexpr int32_t newShapeRecords = 2;
constexpr int16_t shapeExtend = 8;

// Runs `work`, which may raise, and then ends the walks and disposes of the scratch shapes it left; when it
// raised, raises the same failure again once all is released.
template <typename Work>
void RunReleasing(MemoryGlobals* memory, std::initializer_list<ShapeWalk*> walks, std::initializer_list<Shape*> scratch,
                  Work work) {
    // The walks and scratch shapes belong to the caller and must start out zeroed: ending a walk
    // that was never begun, or that `work` has already ended, then does nothing, so a raise at any
    // step leaves the uses balanced.
    const FailureCode failure = Try(memory, work);
    for (ShapeWalk* walk : walks) EndShapeWalk(walk);
    // After the walks, because one of them may still hold a scratch shape in use.
    for (Shape* shape : scratch) *shape = DisposeNonNilMemory(*shape);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
}

// `into` takes the records of `from`. Its storage is made large enough first, so that a refusal leaves it
// whole rather than part-way copied.
void TakeRecords(Shape from, Shape into) {
    ReserveRecords(into, GetMemorySize(from));
    CopyMemoryBlock(from, into);
}

// Whether two rectangles of shapes overlap; an empty one meets nothing.
bool Overlap(const Rectangle& a, const Rectangle& b, Rectangle* out) {
    return !EmptyRectangle(&a) && !EmptyRectangle(&b) && SectRectangle(&a, &b, out);
}

// Whether the named edge of `a` lies on the opposite edge of `b`. One coordinate is compared: a
// top of 10 matches a bottom of 10 wherever the two rectangles lie sideways.
bool EdgeMatches(const Rectangle& a, const Rectangle& b, RectEdge edge) {
    switch (edge) {
        case RectEdge::top: return a.top == b.bottom;
        case RectEdge::left: return a.left == b.right;
        case RectEdge::bottom: return a.bottom == b.top;
        case RectEdge::right: return a.right == b.left;
    }
    return false;
}

// Answers a 0-based index and -1 for none, unlike the 1-based finders below, which answer 0 for
// none.
int32_t FindEdgeIn(std::span<const Rectangle> rects, const Rectangle& rectangle, RectEdge edge) {
    const auto found =
        std::ranges::find_if(rects, [&](const Rectangle& other) { return EdgeMatches(rectangle, other, edge); });
    return found == rects.end() ? -1 : static_cast<int32_t>(found - rects.begin());
}

// Whether `r` may be merged into `p` without covering anything that neither covers.
bool MergesInto(const Rectangle& r, const Rectangle& p) {
    if (RectangleContains(&p, &r)) return true;
    // With equal left and right, a shared top or bottom means the union is exactly the two:
    // {0,0,10,20} and {10,0,30,20} (top, left, bottom, right) make {0,0,30,20}. Tops 0 and 5 with
    // bottoms 10 and 15 share no edge and are not merged here.
    const bool sharesTopOrBottom = r.top == p.top || r.top == p.bottom || r.bottom == p.top || r.bottom == p.bottom;
    if (r.left == p.left && r.right == p.right && sharesTopOrBottom) return true;
    const bool sharesLeftOrRight = r.left == p.left || r.left == p.right || r.right == p.left || r.right == p.right;
    return r.top == p.top && r.bottom == p.bottom && sharesLeftOrRight;
}

// The 1-based index of the rectangle `r` merges into, passing over rectangle `skip`; 0 for none.
int32_t FindMergeTarget(const ShapeWalk& walk, const Rectangle& r, int32_t skip) {
    // The empty placeholder takes the first rectangle that comes.
    if (walk.count > 0 && skip != 1 && EmptyRectangle(&walk.rects[0])) return 1;
    // Containment is asked one way: a listed rectangle that lies inside `r` is no target here.
    // NormalizeShapeWalk finds it later, when that smaller rectangle is the one being placed.
    for (int32_t index = 1; index <= walk.count; ++index) {
        if (index != skip && MergesInto(r, walk.rects[index - 1])) return index;
    }
    return 0;
}

// Looking from the last rectangle back, the first that merges into another, and that other.
bool FindMergeableRect(const ShapeWalk& walk, int32_t* from, int32_t* into) {
    for (int32_t index = walk.count; index >= 1; --index) {
        // Its own index is skipped because a rectangle contains itself and would otherwise be
        // merged into itself and then deleted.
        const int32_t target = FindMergeTarget(walk, walk.rects[index - 1], index);
        if (target != 0) {
            *from = index;
            *into = target;
            return true;
        }
    }
    return false;
}

// Rebuilds the bounds from the rectangles alone. Needed after rectangles were deleted, cut or
// scaled, because insertion only ever extends the bounds. The walk must have a bounds record.
void ClearBounds(ShapeWalk* walk) {
    *walk->bounds = {};
    for (const Rectangle& rect : walk->Rects()) UnionRectangle(&rect, walk->bounds, walk->bounds);
}

// Makes the shape of a walk the empty shape, keeping the walk. A block in use grows only through
// AppendMemory, which lets the storage move meanwhile; shrinking keeps the storage where it is.
void EmptyWalk(ShapeWalk* walk) {
    const int32_t records = GetMemorySize(walk->shape);
    if (records < newShapeRecords) {
        // A shape with no records gets two, one with only its bounds gets one.
        AppendMemory(walk->shape, newShapeRecords - records, true);
    } else {
        SetMemorySize(walk->shape, newShapeRecords);
    }
    // Either branch may have changed the count, and appending may have moved the storage, so the
    // pointers are read again before anything is written through them.
    RefreshShapeWalk(walk, false);
    *walk->bounds = {};
    walk->rects[0] = {};
}

void RecomputeWalkBounds(ShapeWalk* walk) {
    // Deleting the last rectangle leaves a count of 0; the zeroed placeholder is put back so that
    // the shape again has its two records.
    if (walk->count < 1) {
        EmptyWalk(walk);
        return;
    }
    ClearBounds(walk);
}

// An insertion sort in place, so it needs no storage while the block is in use. Everything before
// `next` is already sorted; upper_bound places a rectangle after those of equal top, which keeps
// their order. Tops 0, 10, 5 become 0, 5, 10.
void SortByTop(std::span<Rectangle> rects) {
    for (auto next = rects.begin(); next != rects.end(); ++next) {
        const auto place = std::upper_bound(rects.begin(), next, *next,
                                            [](const Rectangle& a, const Rectangle& b) { return a.top < b.top; });
        std::rotate(place, next, next + 1);
    }
}

// `index` is 1-based, which is also the record number because the bounds take record 0. Later
// rectangles move down by one, and the bounds are left as they were for the caller to rebuild.
void DeleteRect(ShapeWalk* walk, int32_t index) {
    DeleteMemory(walk->shape, index, 1);
    RefreshShapeWalk(walk, false);
}

// Adds to `pieces` what of `r` lies outside `s`, within r: above and below s across r's width, then left
// and right of s within s's band.
int32_t SplitAround(const Rectangle& r, const Rectangle& s, Rectangle* pieces, int32_t count) {
    // Pieces are written from `count` on and the new total is answered. For r {0,0,30,30} and s
    // {10,10,20,20} they are {0,0,10,30}, {20,0,30,30}, {10,0,20,10} and {10,20,20,30}, which do
    // not overlap.
    Rectangle rest = r;
    if (rest.top < s.top) {
        pieces[count++] = {rest.top, rest.left, s.top, rest.right};
        rest.top = s.top;
    }
    if (s.bottom < rest.bottom) {
        pieces[count++] = {s.bottom, rest.left, rest.bottom, rest.right};
        rest.bottom = s.bottom;
    }
    // When s is only a corner of r the band left here has no height, so this piece can be empty: r
    // {0,0,10,10} with s {10,10,10,10} gives {10,0,10,10}. InsertPieces passes over such pieces.
    if (rest.left < s.left) pieces[count++] = {rest.top, rest.left, rest.bottom, s.left};
    if (s.right < rest.right) pieces[count++] = {rest.top, s.right, rest.bottom, rest.right};
    return count;
}

// Up to four pieces around the meeting for each rectangle, and the meeting itself.
constexpr int32_t mostUnionPieces = 9;

// Rectangles that cover a and b together: a alone when b neither meets nor touches it or lies in it, b
// when a lies in b, else the pieces of each around their meeting and the meeting itself when not empty.
int32_t UnionPieces(const Rectangle& a, const Rectangle& b, Rectangle pieces[mostUnionPieces]) {
    Rectangle meeting;
    // Leaving b out when the two are apart suits UnionRectWithShape: it comes here only when some
    // rectangle of the shape meets or touches b, and b enters the result through that one.
    if (!SectRectangleTouching(&a, &b, &meeting) || RectangleContains(&a, &b)) {
        pieces[0] = a;
        return 1;
    }
    if (RectangleContains(&b, &a)) {
        pieces[0] = b;
        return 1;
    }
    // For a {0,0,10,10} and b {0,5,10,20} the meeting is {0,5,10,10}; a leaves {0,0,10,5}, b
    // leaves {0,10,10,20}, and with the meeting these three cover both exactly once.
    int32_t count = SplitAround(a, meeting, pieces, 0);
    count = SplitAround(b, meeting, pieces, count);
    if (!EmptyRectangle(&meeting)) pieces[count++] = meeting;
    return count;
}

// `pieces` must lie outside the walk's block, since each insertion may move its storage.
void InsertPieces(ShapeWalk* walk, const Rectangle* pieces, int32_t count) {
    for (int32_t piece = 0; piece < count; ++piece) {
        if (!EmptyRectangle(&pieces[piece])) InsertRectIntoWalk(walk, &pieces[piece]);
    }
}

// The first two rectangles, in record order, that overlap each other (1-based, first < second).
bool FindOverlappingPair(const ShapeWalk& walk, int32_t* first, int32_t* second) {
    for (int32_t i = 1; i <= walk.count; ++i) {
        for (int32_t j = i + 1; j <= walk.count; ++j) {
            if (Overlap(walk.rects[i - 1], walk.rects[j - 1], nullptr)) {
                *first = i;
                *second = j;
                return true;
            }
        }
    }
    return false;
}

// Inserts into `into` what of each rectangle of `from` lies outside the cutter.
void SubtractRectFromWalk(const Rectangle& cutter, const ShapeWalk& from, ShapeWalk* into) {
    // `from` and `into` must be walks of different shapes: inserting can move the storage of
    // `into` while `from` is still being read.
    for (int32_t index = 0; index < from.count; ++index) {
        const Rectangle rect = from.rects[index];
        if (EmptyRectangle(&rect)) continue;
        Rectangle pieces[4];
        const int32_t count = EmptyRectangle(&cutter) ? 0 : CutRect(&cutter, &rect, pieces);
        // A count of -1 means the cutter covers the rectangle whole; neither branch takes it, so
        // nothing of it is inserted. An empty cutter removes nothing.
        if (count == 0) {
            InsertRectIntoWalk(into, &rect);
        } else if (count > 0) {
            InsertPieces(into, pieces, count);
        }
    }
}

// The first rectangle of `result` (1-based) that a rectangle of `cutters` overlaps, the cutters taken in
// the outer loop, and that cutter.
bool FindCutPair(const ShapeWalk& cutters, const ShapeWalk& result, int32_t* index, Rectangle* cutter) {
    for (const Rectangle& c : cutters.Rects()) {
        for (int32_t k = 1; k <= result.count; ++k) {
            if (Overlap(result.rects[k - 1], c, nullptr)) {
                *index = k;
                *cutter = c;
                return true;
            }
        }
    }
    return false;
}

// The answer points into the walk's block and lasts only while that storage stays in place; null
// when there is no such rectangle.
const Rectangle* FirstNonEmpty(const ShapeWalk& walk) {
    const auto found = std::ranges::find_if(walk.Rects(), [](const Rectangle& r) { return !EmptyRectangle(&r); });
    return found == walk.Rects().end() ? nullptr : &*found;
}

bool WalkIsEmpty(const ShapeWalk& walk) {
    // The count is tested first because a walk without records has null bounds.
    return walk.count < 1 || EmptyRectangle(walk.bounds);
}

// Answers the 1-based index of the first non-empty rectangle that passes the test, or 0. A null
// shape gives an empty walk and so 0 as well. The index can be handed to DeleteRect as it is.
template <typename Test>
int32_t FirstRectWhere(Shape shape, Test test) {
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    int32_t found = 0;
    for (int32_t index = 0; index < walk.count && found == 0; ++index) {
        if (!EmptyRectangle(&walk.rects[index]) && test(walk.rects[index])) found = index + 1;
    }
    EndShapeWalk(&walk);
    return found;
}

}  // namespace

extern "C" Shape kxRectToShape(MemoryGlobals* memory, const Rectangle* rectangle) {
    const Shape shape = kxAllocateNewRef(memory, rectangleBytes, newShapeRecords, shapeExtend, 1);
    if (shape == nullptr || rectangle == nullptr) return shape;
    const std::span records = UseRecords<Rectangle>(shape);
    // With a single rectangle the bounds equal it, so both records take the same value.
    records[0] = records[1] = *rectangle;
    UnuseMemory(shape);
    return shape;
}

extern "C" void kxDisposeShape(Shape shape) {
    DisposeNonNilMemory(shape);
}

void SetShapeRect(Shape shape, const Rectangle* rectangle) {
    // Copied first, since `rectangle` may point into the shape's own block, whose storage the next
    // call may move.
    const Rectangle rect = rectangle != nullptr ? *rectangle : Rectangle{};
    SetMemorySize(shape, newShapeRecords);
    // With no failure frame a refused growth returns here, the shape as it was.
    if (GetMemorySize(shape) != newShapeRecords) return;
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    if (walk.shape != nullptr && walk.bounds != nullptr) *walk.bounds = walk.rects[0] = rect;
    EndShapeWalk(&walk);
}

void RecomputeShapeBounds(Shape shape) {
    // Without a full pair of records there is nothing to measure, so the block is made into the
    // empty shape.
    if (GetMemorySize(shape) < newShapeRecords) {
        SetShapeRect(shape, nullptr);
        return;
    }
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    if (walk.shape != nullptr) ClearBounds(&walk);
    EndShapeWalk(&walk);
}

// Judged by the bounds record alone, without looking at the rectangles, so code that changes
// rectangles must bring the bounds up to date before this is asked.
bool ShapeIsEmpty(Shape shape) {
    if (shape == nullptr || GetMemorySize(shape) < newShapeRecords) return true;
    Rectangle bounds;
    GetMemoryRecord(shape, 0, &bounds);
    return EmptyRectangle(&bounds);
}

void GetShapeBounds(Shape shape, Rectangle* out) {
    if (GetMemorySize(shape) < 1) {
        *out = {};
        return;
    }
    GetMemoryRecord(shape, 0, out);
}

// Compares the records, not the area covered: the same area divided into other rectangles, or
// listed in another order, is not equal.
bool EqualShapes(Shape a, Shape b) {
    if (a == b) return true;
    if (GetMemorySize(a) != GetMemorySize(b)) return false;
    ShapeWalk first, second;
    BeginShapeWalk(a, &first);
    BeginShapeWalk(b, &second);
    // The bounds lie directly before the rectangles, so one comparison from the bounds on covers
    // both: a count of 2 compares three rectangles.
    const size_t bytes = first.bounds != nullptr ? (static_cast<size_t>(first.count) + 1) * sizeof(Rectangle) : 0;
    const bool equal =
        first.count == second.count &&
        (bytes == 0 || (second.bounds != nullptr && std::memcmp(first.bounds, second.bounds, bytes) == 0));
    EndShapeWalk(&second);
    EndShapeWalk(&first);
    return equal;
}

void OffsetShape(Shape shape, int32_t h, int32_t v) {
    if (h == 0 && v == 0) return;
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    // The bounds shift by the same amount as the rectangles and need no rebuilding.
    if (walk.bounds != nullptr) OffsetRectangle(walk.bounds, h, v);
    for (Rectangle& rect : walk.Rects()) OffsetRectangle(&rect, h, v);
    EndShapeWalk(&walk);
}

void ScaleShape(Shape shape, const ScaleRecord* scale) {
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    for (Rectangle& rect : walk.Rects()) ScaleRectangle(scale, nullptr, &rect);
    EndShapeWalk(&walk);
    // The loop scales the rectangles but not the bounds, so these are rebuilt from the scaled
    // results. The walk is ended first because this call may change the record count.
    RecomputeShapeBounds(shape);
}

void InsetShapeOuterEdges(Shape shape, int32_t h, int32_t v) {
    if (GetMemorySize(shape) < newShapeRecords) return;
    Shape before = nullptr;
    ShapeWalk was{}, walk{};
    RunReleasing(GetMemoryGlobals(shape), {&was, &walk}, {&before}, [&] {
        // Every edge is judged on the shape as it was, not on edges already moved.
        before = DuplicateMemory(shape);
        BeginShapeWalk(before, &was);
        BeginShapeWalk(shape, &walk);
        for (int32_t index = 0; index < walk.count; ++index) {
            const Rectangle& old = was.rects[index];
            Rectangle& rect = walk.rects[index];
            // An edge is outer when no rectangle has its opposite edge on the same coordinate.
            // With h and v of 1, {0,0,10,10} and {0,10,10,20} become {1,1,9,10} and {1,10,9,19}:
            // the shared edge at 10 stays.
            const auto outer = [&](RectEdge edge) { return FindEdgeIn(was.Rects(), old, edge) < 0; };
            if (outer(RectEdge::top)) rect.top += v;
            if (outer(RectEdge::left)) rect.left += h;
            if (outer(RectEdge::bottom)) rect.bottom -= v;
            if (outer(RectEdge::right)) rect.right -= h;
        }
    });
}

// Describes how each rectangle lies to the one before it in record order, so the answer depends on
// that order. Shapes of fewer than two rectangles give none. {0,0,10,10} followed by {10,0,20,10}
// gives severalRects and touchesPrevious.
ShapeClass ClassifyShape(Shape shape) {
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    ShapeClass found = ShapeClass::none;
    if (walk.count > 1) {
        constexpr ShapeClass everything = ShapeClass::severalRects | ShapeClass::unequalWidths |
                                          ShapeClass::startsAbovePrevious | ShapeClass::overlapsPrevious |
                                          ShapeClass::touchesPrevious;
        found = ShapeClass::severalRects;
        const int32_t firstWidth = walk.rects[0].Width();
        // Once every flag is set, further rectangles cannot change the answer.
        for (int32_t index = 1; index < walk.count && found != everything; ++index) {
            const Rectangle& rect = walk.rects[index];
            const Rectangle& previous = walk.rects[index - 1];
            if (rect.Width() != firstWidth) found |= ShapeClass::unequalWidths;
            if (rect.top < previous.bottom) {
                found |= ShapeClass::startsAbovePrevious;
                // Two rectangles can overlap only if this one starts above the previous one's
                // bottom, so the test is made only here.
                if (SectRectangle(&rect, &previous, nullptr)) found |= ShapeClass::overlapsPrevious;
            }
            if (rect.top == previous.bottom || rect.left == previous.right) found |= ShapeClass::touchesPrevious;
        }
    }
    EndShapeWalk(&walk);
    return found;
}

int32_t PointInShape(Shape shape, const Point* point, const Point* offset, const Point* slop,
                     const ScaleRecord* scale) {
    if (shape == nullptr) return 0;
    Point at = *point;
    // Takes the point into the shape's own coordinates: a point at v 25, h 40 with an offset of v
    // 5, h 10 is looked up at v 20, h 30.
    if (offset != nullptr) at = {at.v - offset->v, at.h - offset->h};
    return FirstRectWhere(shape,
                          [&](const Rectangle& rect) { return PointInScaledRectangle(&at, &rect, slop, scale); });
}

bool SectShapeRect(Shape shape, const Rectangle* rectangle, const Point* offset, Rectangle* out) {
    // The rectangle is moved in a copy, so the caller's stays as it was. What is written to `out`
    // is in the shape's coordinates and is not moved back.
    Rectangle moved = *rectangle;
    if (offset != nullptr) OffsetRectangle(&moved, offset->h, offset->v);
    return ShapeMeetsRect(shape, &moved, out) != 0;
}

int32_t ShapeMeetsRect(Shape shape, const Rectangle* rectangle, Rectangle* out) {
    // A copy, so that `out` may be the same rectangle as the one given.
    const Rectangle given = *rectangle;
    return FirstRectWhere(shape, [&](const Rectangle& rect) { return SectRectangle(&rect, &given, out); });
}

int32_t ShapeTouchesRect(Shape shape, const Rectangle* rectangle, Rectangle* out) {
    const Rectangle given = *rectangle;
    return FirstRectWhere(shape, [&](const Rectangle& rect) { return SectRectangleTouching(&rect, &given, out); });
}

int32_t FindRectInside(const Rectangle* rectangle, Shape shape) {
    const Rectangle given = *rectangle;
    return FirstRectWhere(shape, [&](const Rectangle& rect) { return RectangleContains(&given, &rect); });
}

// Overwrites the walk without ending it, so one still under way must be ended first or its use of
// the block is never released. Each begin needs one EndShapeWalk.
void BeginShapeWalk(Shape shape, ShapeWalk* walk) {
    *walk = {};
    if (shape == nullptr) return;
    // Bringing back a purged block is all that can fail here; without a frame the walk is then left empty.
    if (UseMemory(shape) == nullptr) return;
    // Set only once the use is taken, because EndShapeWalk releases a use whenever this is not
    // null.
    walk->shape = shape;
    RefreshShapeWalk(walk, false);
}

// Reads the pointers and the count again from the block. With `useFirst` it takes a further use,
// which the single release in EndShapeWalk does not cover if the walk already held one.
Rectangle* RefreshShapeWalk(ShapeWalk* walk, bool useFirst) {
    Rectangle* const first =
        static_cast<Rectangle*>(useFirst ? UseMemory(walk->shape) : UseMemoryRecord(walk->shape, 0, 0, false));
    // Three records give the bounds and a count of 2; one record gives bounds and a count of 0;
    // none gives null pointers.
    const int32_t records = first != nullptr ? GetMemorySize(walk->shape) : 0;
    walk->count = std::max(records - 1, 0);
    walk->bounds = records > 0 ? first : nullptr;
    walk->rects = records > 0 ? first + 1 : nullptr;
    return walk->rects;
}

void EndShapeWalk(ShapeWalk* walk) {
    if (walk->shape != nullptr) UnuseMemory(walk->shape);
    *walk = {};
}

// `*index` is a 0-based cursor that the caller starts at 0 and passes back unchanged to get the
// next match. The walk must stay in use between calls.
bool NextSectRect(const Rectangle* rectangle, const ShapeWalk* walk, Rectangle* out, int32_t* index) {
    for (; *index < walk->count; ++*index) {
        const Rectangle& rect = walk->rects[*index];
        if (!EmptyRectangle(&rect) && SectRectangle(&rect, rectangle, out)) {
            // Stepped past the match before returning, so the next call does not find it again;
            // the rectangle found is at `*index` - 1.
            ++*index;
            return true;
        }
    }
    return false;
}

bool NextTouchingRect(const Rectangle* rectangle, const ShapeWalk* walk, Rectangle* out, int32_t* index) {
    for (; *index < walk->count; ++*index) {
        const Rectangle& rect = walk->rects[*index];
        if (!EmptyRectangle(&rect) && SectRectangleTouching(&rect, rectangle, out)) {
            ++*index;
            return true;
        }
    }
    return false;
}

// The index is 0-based and is left alone when nothing matches. The answer points into the walk's
// block, so it does not outlast a change to the records.
const Rectangle* FindRectWithEdge(const Rectangle* rectangle, const ShapeWalk* walk, int32_t* index, RectEdge edge) {
    const int32_t found = FindEdgeIn(walk->Rects(), *rectangle, edge);
    if (found < 0) return nullptr;
    if (index != nullptr) *index = found;
    return &walk->rects[found];
}

// Fits the line across the rectangle at `*index`, and across those directly below when that one is
// too short. For a line from top 5 to bottom 25, rectangles {0,0,10,100} and {10,20,30,80} and a
// minimum width of 50, the room is 5, then 25; the line becomes {5,20,25,80} and the index moves
// on by one.
bool FitLineInShapeRects(Shape shape, Rectangle* line, int32_t minimumWidth, int32_t* index, const Point* offset) {
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    int32_t at = *index;
    if (at < 0 || at >= walk.count) {
        EndShapeWalk(&walk);
        return false;
    }
    Rectangle fitted = *line;
    if (offset != nullptr) OffsetRectangle(&fitted, -offset->h, -offset->v);
    const int32_t height = fitted.Height();
    fitted.left = walk.rects[at].left;
    fitted.right = walk.rects[at].right;
    // Held in 64 bits so that coordinates far apart do not overflow the difference.
    int64_t room = static_cast<int64_t>(walk.rects[at].bottom) - fitted.top;
    // The width can only shrink as rectangles are added, so the loop gives up once it is below the
    // minimum. The next rectangle must start exactly where this one ends.
    while (room < height && fitted.Width() >= minimumWidth && at + 1 < walk.count &&
           walk.rects[at + 1].top == walk.rects[at].bottom) {
        ++at;
        const Rectangle& next = walk.rects[at];
        fitted.left = std::max(fitted.left, next.left);
        fitted.right = std::min(fitted.right, next.right);
        room += next.Height();
    }
    EndShapeWalk(&walk);
    *index = at;
    if (offset != nullptr) OffsetRectangle(&fitted, offset->h, offset->v);
    *line = fitted;
    // A false answer from here still leaves `*line` and `*index` changed to how far the search
    // came; only an index out of range leaves them as they were.
    return room >= height && fitted.Width() >= minimumWidth;
}

void InsertRectIntoWalk(ShapeWalk* walk, const Rectangle* rectangle) {
    // Copied because `rectangle` may lie in the walk's own block, which appending can move.
    const Rectangle rect = *rectangle;
    const int32_t target = FindMergeTarget(*walk, rect, 0);
    if (target != 0) {
        Rectangle& into = walk->rects[target - 1];
        // The grown rectangle is not compared with the others, so it may now overlap or be
        // mergeable with them; NormalizeShapeWalk deals with the merging.
        UnionRectangle(&rect, &into, &into);
    } else {
        // A shape without its bounds record gets one first.
        AppendMemory(walk->shape, GetMemorySize(walk->shape) == 0 ? 2 : 1, true);
        RefreshShapeWalk(walk, false);
        walk->rects[walk->count - 1] = rect;
    }
    UnionRectangle(&rect, walk->bounds, walk->bounds);
}

void NormalizeShapeWalk(ShapeWalk* walk) {
    int32_t from = 0, into = 0;
    // The search starts over after each merge because the grown target may now fit another. Bands
    // with tops 0, 10 and 20, each 10 high and equally wide, join last into second, then second
    // into first. Every pass removes one rectangle, so the loop ends.
    while (FindMergeableRect(*walk, &from, &into)) {
        Rectangle& target = walk->rects[into - 1];
        UnionRectangle(&walk->rects[from - 1], &target, &target);
        // `target` must not be used after this: the records behind the deleted one have moved
        // down.
        DeleteRect(walk, from);
    }
    RecomputeWalkBounds(walk);
    SortByTop(walk->Rects());
}

// Answers -1 when the cutter covers the rectangle whole, 0 when they do not overlap, and otherwise
// how many pieces remain. Cutter {5,5,15,15} on {0,0,10,10} leaves {0,0,5,10} and {5,0,10,5}; the
// other two candidates are empty.
int32_t CutRect(const Rectangle* cutter, const Rectangle* rectangle, Rectangle pieces[4]) {
    if (RectangleContains(cutter, rectangle)) return -1;
    Rectangle s;
    if (!SectRectangle(cutter, rectangle, &s)) return 0;
    const Rectangle& r = *rectangle;
    const Rectangle candidates[] = {
        {r.top, r.left, s.top, r.right},
        {s.top, r.left, s.bottom, s.left},
        {s.top, s.right, s.bottom, r.right},
        {s.bottom, r.left, r.bottom, r.right},
    };
    int32_t count = 0;
    for (const Rectangle& piece : candidates) {
        if (!EmptyRectangle(&piece)) pieces[count++] = piece;
    }
    return count;
}

// Adds without cutting, so the new rectangle may overlap others in the shape. UnionRectWithShape
// is the one that keeps them apart.
void AddRectToShape(Shape shape, const Rectangle* rectangle) {
    if (ShapeIsEmpty(shape)) {
        SetShapeRect(shape, rectangle);
        return;
    }
    if (EmptyRectangle(rectangle)) return;
    const Rectangle rect = *rectangle;
    ShapeWalk walk{};
    RunReleasing(GetMemoryGlobals(shape), {&walk}, {}, [&] {
        BeginShapeWalk(shape, &walk);
        InsertRectIntoWalk(&walk, &rect);
    });
}

void UnionRectWithShape(Shape shape, const Rectangle* rectangle) {
    if (EmptyRectangle(rectangle)) return;
    const Rectangle rect = *rectangle;
    MemoryGlobals* const memory = GetMemoryGlobals(shape);
    ShapeWalk source{}, work{};
    Shape scratch = nullptr;
    // A rectangle that meets and touches nothing cannot overlap anything, so it is added as it is,
    // without a scratch shape.
    if (ShapeTouchesRect(shape, &rect, nullptr) == 0) {
        RunReleasing(memory, {&work}, {}, [&] {
            AddRectToShape(shape, &rect);
            BeginShapeWalk(shape, &work);
            NormalizeShapeWalk(&work);
        });
        return;
    }
    RunReleasing(memory, {&source, &work}, {&scratch}, [&] {
        scratch = kxRectToShape(memory, nullptr);
        BeginShapeWalk(scratch, &work);
        BeginShapeWalk(shape, &source);
        Rectangle pieces[mostUnionPieces];
        for (const Rectangle& part : source.Rects()) {
            if (!EmptyRectangle(&part)) InsertPieces(&work, pieces, UnionPieces(part, rect, pieces));
        }
        // Ended before the shape is written, because TakeRecords may have to move its storage.
        EndShapeWalk(&source);
        NormalizeShapeWalk(&work);
        // Pieces of different rectangles may still overlap. Each pair is replaced by pieces that cover the
        // two once, so the total area shrinks at every step and the loop ends. Pairs that only touch side by
        // side stay as they are: they need not, and cannot always, be merged away.
        int32_t first = 0, second = 0;
        while (FindOverlappingPair(work, &first, &second)) {
            const Rectangle a = work.rects[first - 1];
            const Rectangle b = work.rects[second - 1];
            // The higher index goes first; deleting `first` before it would shift `second` down by
            // one.
            DeleteRect(&work, second);
            DeleteRect(&work, first);
            InsertPieces(&work, pieces, UnionPieces(a, b, pieces));
            NormalizeShapeWalk(&work);
        }
        EndShapeWalk(&work);
        // The shape itself is not written before this point, so a failure while the pieces are
        // built leaves it as it was.
        TakeRecords(scratch, shape);
    });
}

// A null `result` asks only whether the shapes meet, and the loops then stop at the first meeting.
// Otherwise every meeting is inserted into the result.
bool ShapesIntersect(Shape a, Shape b, Shape result) {
    bool found = false;
    MemoryGlobals* const memory = GetMemoryGlobals(b);
    ShapeWalk first{}, second{}, into{};
    Shape scratch = nullptr;
    RunReleasing(memory, {&first, &second, &into}, {&scratch}, [&] {
        // A result that is also an operand is built apart and copied at the end.
        Shape target = result;
        if (result != nullptr && (result == a || result == b)) target = scratch = kxRectToShape(memory, nullptr);
        if (target != nullptr) {
            // Emptied before the operands are compared, so that shapes which do not meet leave an
            // empty result.
            SetShapeRect(target, nullptr);
            BeginShapeWalk(target, &into);
        }
        Rectangle boundsA, boundsB;
        GetShapeBounds(a, &boundsA);
        GetShapeBounds(b, &boundsB);
        if (!ShapeIsEmpty(a) && !ShapeIsEmpty(b) && SectRectangle(&boundsA, &boundsB, nullptr)) {
            BeginShapeWalk(a, &first);
            BeginShapeWalk(b, &second);
            for (int32_t i = 0; i < first.count && !(found && target == nullptr); ++i) {
                for (int32_t j = 0; j < second.count && !(found && target == nullptr); ++j) {
                    Rectangle meeting;
                    if (!Overlap(first.rects[i], second.rects[j], &meeting)) continue;
                    found = true;
                    if (target != nullptr) InsertRectIntoWalk(&into, &meeting);
                }
            }
        }
        // The copy may have to move the result's storage, which only a block out of use allows.
        EndShapeWalk(&into);
        EndShapeWalk(&first);
        EndShapeWalk(&second);
        if (scratch != nullptr) TakeRecords(scratch, result);
    });
    return found;
}

// Leaves in `result` what of b lies outside a, so the order of the operands matters: a {0,0,10,10}
// and b {0,0,10,30} give {0,10,10,30}. `result` may be either operand.
void DiffShapes(Shape a, Shape b, Shape result) {
    Rectangle boundsA, boundsB;
    GetShapeBounds(a, &boundsA);
    GetShapeBounds(b, &boundsB);
    if (ShapeIsEmpty(a) || ShapeIsEmpty(b) || !SectRectangle(&boundsA, &boundsB, nullptr)) {
        // Nothing of b is cut away, so the result is b as it stands.
        if (result != b) TakeRecords(b, result);
        return;
    }
    MemoryGlobals* const memory = GetMemoryGlobals(b);
    Shape rest = nullptr, cutterCopy = nullptr;
    ShapeWalk cutters{}, restWalk{}, out{};
    RunReleasing(memory, {&cutters, &restWalk, &out}, {&rest, &cutterCopy}, [&] {
        Shape cutterShape = a;
        // The cutters are read until the end of the loop below, so they need their own copy when
        // the result overwrites a. b is copied in every case, since its rectangles are deleted
        // from the copy.
        if (result == a) cutterShape = cutterCopy = DuplicateMemory(a);
        rest = DuplicateMemory(b);
        BeginShapeWalk(cutterShape, &cutters);
        BeginShapeWalk(rest, &restWalk);
        // Rectangles of b that a rectangle of a covers whole need no cutting.
        for (const Rectangle& cutter : cutters.Rects()) {
            // Removes at most one rectangle for each cutter. Others that are covered whole are
            // dropped later, when CutRect answers -1.
            const int32_t inside = FindRectInside(&cutter, rest);
            if (inside != 0) DeleteRect(&restWalk, inside);
        }
        RecomputeWalkBounds(&restWalk);
        // Only after the copies are made, since `result` may be a or b.
        SetShapeRect(result, nullptr);
        BeginShapeWalk(result, &out);
        // Cutting the rest by a's first rectangle, and the pieces by the others in the loop below, keeps
        // rectangles that did not overlap from coming to overlap.
        const Rectangle* const firstCutter = FirstNonEmpty(cutters);
        if (!WalkIsEmpty(restWalk) && firstCutter != nullptr) SubtractRectFromWalk(*firstCutter, restWalk, &out);
        bool changed = false;
        int32_t index = 0;
        Rectangle cutter;
        // The search starts over after each change because the rectangles and their indexes have
        // shifted. Every pass takes away the part a cutter overlaps, so the area left shrinks
        // until no pair is found.
        while (FindCutPair(cutters, out, &index, &cutter)) {
            changed = true;
            Rectangle pieces[4];
            const int32_t count = CutRect(&cutter, &out.rects[index - 1], pieces);
            if (count < 0) {
                // The last rectangle is zeroed rather than deleted, so the result keeps its two
                // records.
                if (out.count == 1) {
                    *out.bounds = out.rects[0] = {};
                } else {
                    DeleteRect(&out, index);
                }
                continue;
            }
            out.rects[index - 1] = pieces[0];
            if (count > 1) {
                // The first piece replaces the rectangle and the rest go in behind it. For index 2
                // and three pieces, record 2 takes the first, records 3 and 4 are inserted, and
                // these are `rects[2]` and `rects[3]`.
                InsertMemory(result, index + 1, count - 1);
                RefreshShapeWalk(&out, false);
                std::copy(pieces + 1, pieces + count, out.rects + index);
            }
        }
        // Cutting changed rectangles without touching the bounds; normalizing rebuilds them.
        if (changed && !WalkIsEmpty(out)) NormalizeShapeWalk(&out);
    });
}

// The caller must already hold `pieces` in use, and the answer is valid while it does. The last
// record is not examined. The tolerance is exclusive: edges 3 apart are not near for a tolerance
// of 3.
Rectangle* FindPieceNearEdges(MemoryRef pieces, const Rectangle* rectangle, int32_t tolerance) {
    const int32_t count = GetMemorySize(pieces);
    Rectangle* const records = static_cast<Rectangle*>(UseMemoryRecord(pieces, 0, 0, false));
    const auto near = [&](int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b) < tolerance; };
    for (int32_t index = 0; index + 1 < count; ++index) {
        const Rectangle& piece = records[index];
        if (near(piece.left, rectangle->left) || near(piece.left, rectangle->right) ||
            near(piece.right, rectangle->left) || near(piece.right, rectangle->right)) {
            return &records[index];
        }
    }
    return nullptr;
}

// Answers the first piece whose successor starts further left: for lefts 0, 20, 10 the one at 20.
// The block then stays in use and the caller must release it; when null is answered it has already
// been released.
Rectangle* FindUnsortedPiece(MemoryRef pieces, int32_t count) {
    const std::span records = UseRecords<Rectangle>(pieces);
    const int32_t last = std::min<int32_t>(count, static_cast<int32_t>(records.size())) - 1;
    for (int32_t index = 0; index < last; ++index) {
        if (records[index + 1].left < records[index].left) return &records[index];
    }
    UnuseMemory(pieces);
    return nullptr;
}

// Extends the last span when the new one begins exactly where it ends, so {0,5} followed by {5,9}
// becomes {0,9}; earlier spans are not looked at. An empty or reversed span is ignored.
void AppendSpan(const Span* span, MemoryRef spans) {
    if (!(span->begin < span->end)) return;
    // Copied because `span` may point into the list, whose storage can move when it grows.
    const Span added = *span;
    const int32_t count = GetMemorySize(spans);
    if (count > 0) {
        Span* const last = static_cast<Span*>(UseMemoryRecord(spans, count - 1, 0, true));
        const bool joined = last->end == added.begin;
        if (joined) last->end = added.end;
        UnuseMemory(spans);
        if (joined) return;
    }
    // AppendMemory leaves the list in use once more only when the caller did not hold it.
    const bool held = GetMemoryAccess(spans) > 0;
    Span* const last = static_cast<Span*>(AppendMemory(spans, 1, false));
    // Null when the growth was refused with no failure frame; the list is then unchanged and no
    // use was taken.
    if (last == nullptr) return;
    *last = added;
    if (!held) UnuseMemory(spans);
}

}  // namespace kx
