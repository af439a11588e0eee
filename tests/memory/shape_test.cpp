/*
 * Checks the operations on shapes, which are memory blocks of rectangle records: the bounds come
 * first, then the rectangles that make up the area. ShapeTest builds shapes, keeps them in one
 * list for disposal, and copies their records out to compare them with tables of expected ones.
 * ShapeGridTest goes further with random rectangles: it paints them into a grid of cells, combines
 * the grids cell by cell, and requires the shape operations to cover the same cells. Where the
 * headless header is available, a last test refuses allocations in turn and looks at what a failed
 * operation leaves behind.
 */
#include "memory/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "support/engine_fixture.h"

#if __has_include("headless/global_memory.h")
#include "headless/global_memory.h"
#define KX_SHAPE_TEST_FAILS_ALLOCATIONS 1
#else
#define KX_SHAPE_TEST_FAILS_ALLOCATIONS 0
#endif

namespace kx {

// For failure messages; internal to this file so that other tests may print these records their own way.
static std::ostream& operator<<(std::ostream& stream, const Rectangle& r) {
    return stream << "{" << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right << "}";
}

namespace {

using Records = std::vector<Rectangle>;

// Owns the shapes made through Make, MakeRaw and MakeOf. All of these end in the pointer form of
// Make, which notes the shape for TearDown, so a test must not dispose of one itself.
class ShapeTest : public testing::EngineFixture {
protected:
    // A failure that meets no frame would otherwise go unnoticed, the operation carrying on.
    void StartEngine() override {
        EngineFixture::StartEngine();
        memory.failureHandler = [](MemoryGlobals* failed) {
            ADD_FAILURE() << "failure " << static_cast<int>(failed->failureCode) << " met no frame";
        };
    }
    void TearDown() override {
        for (Shape shape : made_) kxDisposeShape(shape);
        EngineFixture::TearDown();
    }

    // A shape that the fixture disposes of.
    Shape Make(const Rectangle* rectangle = nullptr) {
        // A null rectangle yields the empty shape. The shape is stored before it is returned, so
        // it is disposed of even if the test stops halfway.
        made_.push_back(kxRectToShape(&memory, rectangle));
        return made_.back();
    }
    Shape Make(const Rectangle& rectangle) { return Make(&rectangle); }

    // A shape of exactly these records, the bounds first.
    Shape MakeRaw(const Records& records) {
        // Starts from the empty shape and sets the count to that of `records`; the size is given
        // in records, not bytes. The bounds are stored as given, so a test can hand in false
        // bounds or leave out the rectangles.
        const Shape shape = Make();
        SetMemorySize(shape, static_cast<int32_t>(records.size()));
        WithRecords<Rectangle>(shape, [&](std::span<Rectangle> stored) { std::ranges::copy(records, stored.begin()); });
        return shape;
    }
    // These rectangles, with their bounds.
    Shape MakeOf(const Records& rects) {
        // Holds the place of the bounds until RecomputeShapeBounds fills it in; without it the
        // first rectangle would be taken for the bounds.
        Records records = {Rectangle{}};
        records.insert(records.end(), rects.begin(), rects.end());
        const Shape shape = MakeRaw(records);
        RecomputeShapeBounds(shape);
        return shape;
    }

    static Records Read(Shape shape) {
        return WithRecords<Rectangle>(
            shape, [](std::span<Rectangle> records) { return Records(records.begin(), records.end()); });
    }

private:
    std::vector<Shape> made_;
};

TEST_F(ShapeTest, MakingAndReadingShapes) {
    const Shape empty = Make();
    // The empty shape is not a block without records: it has zero bounds and one zero rectangle as
    // a placeholder.
    EXPECT_EQ(Read(empty), (Records{{}, {}}));
    EXPECT_TRUE(ShapeIsEmpty(empty));
    EXPECT_TRUE(ShapeIsEmpty(nullptr));
    const Rectangle square = {0, 0, 10, 10};
    AddRectToShape(empty, &square);
    EXPECT_EQ(Read(empty), (Records{square, square}));
    EXPECT_FALSE(ShapeIsEmpty(empty));

    const Shape one = Make(square);
    EXPECT_EQ(Read(one), (Records{square, square}));
    EXPECT_TRUE(EqualShapes(one, empty));
    Rectangle bounds;
    GetShapeBounds(one, &bounds);
    EXPECT_EQ(bounds, square);
    SetShapeRect(one, nullptr);
    EXPECT_EQ(Read(one), (Records{{}, {}}));
    EXPECT_FALSE(EqualShapes(one, empty));

    // Point rectangles add nothing to the bounds, flat ones do; too few records make the empty shape.
    const Shape mixed = MakeRaw({{1, 2, 3, 4}, {5, 5, 5, 5}, {0, 0, 10, 10}, {20, 0, 20, 30}});
    RecomputeShapeBounds(mixed);
    EXPECT_EQ(Read(mixed)[0], (Rectangle{0, 0, 20, 30}));
    const Shape boundsOnly = MakeRaw({{1, 2, 3, 4}});
    RecomputeShapeBounds(boundsOnly);
    EXPECT_EQ(Read(boundsOnly), (Records{{}, {}}));
    EXPECT_FALSE(EqualShapes(mixed, boundsOnly));

    const Shape moved = MakeOf({{0, 0, 10, 10}, {10, 0, 20, 5}});
    // The horizontal distance comes first, the reverse of a Point: 3 goes to left and right, -1 to
    // top and bottom, so {10, 0, 20, 5} becomes {9, 3, 19, 8}.
    OffsetShape(moved, 3, -1);
    EXPECT_EQ(Read(moved), (Records{{-1, 3, 19, 13}, {-1, 3, 9, 13}, {9, 3, 19, 8}}));
    const ScaleRecord twice = {{0, 0}, JoinHalves(2, 1)};
    const Shape scaled = MakeOf({{0, 0, 10, 10}, {10, 0, 20, 5}});
    ScaleShape(scaled, &twice);
    EXPECT_EQ(Read(scaled), (Records{{0, 0, 40, 20}, {0, 0, 20, 20}, {20, 0, 40, 10}}));
}

// AddRectToShape extends a rectangle that shares a whole edge with the new one, and drops a new
// one that is flat or already covered. It does not cut: {0, 0, 10, 10} and {5, 5, 15, 15} both
// stay and overlap, which UnionRectWithShape would not allow.
TEST_F(ShapeTest, AddingMergesOnlyIntoOneRectangle) {
    struct Case {
        Records shape;
        Rectangle added;
        Records expected;  // records, bounds first
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}}, {10, 0, 20, 10}, {{0, 0, 20, 10}, {0, 0, 20, 10}}},
        {{{0, 0, 10, 10}}, {0, 10, 10, 20}, {{0, 0, 10, 20}, {0, 0, 10, 20}}},
        {{{0, 0, 10, 10}}, {-5, 0, 0, 10}, {{-5, 0, 10, 10}, {-5, 0, 10, 10}}},
        {{{0, 0, 10, 10}}, {2, 2, 5, 5}, {{0, 0, 10, 10}, {0, 0, 10, 10}}},
        {{{0, 0, 10, 10}}, {5, 5, 15, 15}, {{0, 0, 15, 15}, {0, 0, 10, 10}, {5, 5, 15, 15}}},
        {{{0, 0, 10, 10}}, {3, 3, 3, 9}, {{0, 0, 10, 10}, {0, 0, 10, 10}}},
        // One merge, not followed by another.
        {{{0, 0, 10, 10}, {20, 0, 30, 10}}, {10, 0, 20, 10}, {{0, 0, 30, 10}, {0, 0, 20, 10}, {20, 0, 30, 10}}},
    };
    for (const Case& c : cases) {
        const Shape shape = MakeOf(c.shape);
        AddRectToShape(shape, &c.added);
        EXPECT_EQ(Read(shape), c.expected) << c.added;
    }
}

// UnionRectWithShape keeps the rectangles free of overlap by cutting along tops and bottoms. For
// {0, 0, 10, 10} and {5, 5, 15, 15}, v 0 to 5 belongs to the first alone, v 5 to 10 to both and so
// spans h 0 to 15, and v 10 to 15 to the second alone. A rectangle already covered, or a flat one,
// leaves the shape as it was.
TEST_F(ShapeTest, UnionCutsOverlapsIntoBandsAndEnds) {
    struct Case {
        Records shape;
        Rectangle added;
        Records expected;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}}, {5, 5, 15, 15}, {{0, 0, 15, 15}, {0, 0, 5, 10}, {5, 0, 10, 15}, {10, 5, 15, 15}}},
        // Side by side, offset in v: the pieces used to merge back into the two rectangles forever.
        {{{0, 0, 10, 10}}, {5, 10, 15, 20}, {{0, 0, 15, 20}, {0, 0, 10, 10}, {5, 10, 15, 20}}},
        {{{20, 20, 30, 30}}, {0, 0, 10, 10}, {{0, 0, 30, 30}, {0, 0, 10, 10}, {20, 20, 30, 30}}},
        {{{0, 0, 10, 10}}, {0, 0, 10, 10}, {{0, 0, 10, 10}, {0, 0, 10, 10}}},
        {{{0, 0, 10, 10}}, {0, 0, 10, 0}, {{0, 0, 10, 10}, {0, 0, 10, 10}}},
    };
    for (const Case& c : cases) {
        const Shape shape = MakeOf(c.shape);
        UnionRectWithShape(shape, &c.added);
        EXPECT_EQ(Read(shape), c.expected) << c.added;
    }

    // The placeholder of the empty shape takes no part, wherever the rectangle lies.
    const Shape empty = Make();
    const Rectangle aroundOrigin = {-5, -5, 5, 5};
    UnionRectWithShape(empty, &aroundOrigin);
    EXPECT_EQ(Read(empty), (Records{aroundOrigin, aroundOrigin}));
}

TEST_F(ShapeTest, DifferenceAndIntersectionOfSmallShapes) {
    const Shape a = Make(Rectangle{0, 0, 10, 10});
    const Shape b = Make(Rectangle{5, 5, 15, 15});
    const Shape result = Make();
    // The first shape is the one taken away, so the result is b less a. The common part {5, 5, 10,
    // 10} goes from {5, 5, 15, 15}, which leaves {5, 10, 10, 15} on the right and {10, 5, 15, 15}
    // below.
    DiffShapes(a, b, result);
    EXPECT_EQ(Read(result), (Records{{5, 5, 15, 15}, {5, 10, 10, 15}, {10, 5, 15, 15}}));
    EXPECT_TRUE(ShapesIntersect(a, b, result));
    EXPECT_EQ(Read(result), (Records{{5, 5, 10, 10}, {5, 5, 10, 10}}));
    EXPECT_TRUE(ShapesIntersect(a, b, nullptr));

    // Bounds apart, or an empty operand: b as it is.
    const Shape far = Make(Rectangle{50, 50, 60, 60});
    DiffShapes(far, b, result);
    EXPECT_TRUE(EqualShapes(result, b));
    // `result` still holds b from the step before, so the empty shape has to be written to it as
    // well as false returned.
    EXPECT_FALSE(ShapesIntersect(far, b, result));
    EXPECT_TRUE(ShapeIsEmpty(result));
    DiffShapes(Make(), b, result);
    EXPECT_TRUE(EqualShapes(result, b));

    // Covered whole, around the origin, where the empty placeholder lies: the result is empty, and the
    // placeholder is not cut again and again.
    const Shape big = Make(Rectangle{-10, -10, 10, 10});
    const Shape small = Make(Rectangle{-5, -5, 5, 5});
    DiffShapes(big, small, result);
    EXPECT_EQ(Read(result), (Records{{}, {}}));
    const Shape twoSmall = MakeOf({{-5, -5, 0, 5}, {0, -5, 5, 5}});
    DiffShapes(big, twoSmall, result);
    EXPECT_TRUE(ShapeIsEmpty(result));
    EXPECT_FALSE(ShapesIntersect(Make(), big, nullptr));
}

// CutRect stores the parts of `rectangle` outside `cutter` and answers their count. It answers 0
// when the two share no area and the rectangle stands uncut, but -1 when nothing of it is left.
// Neither comes with pieces, so a caller has to tell them apart.
TEST_F(ShapeTest, CutRectAnswersThePiecesOutsideTheCutter) {
    struct Case {
        Rectangle cutter, rectangle;
        int32_t answer;
        Records pieces;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, 2, {{5, 10, 10, 15}, {10, 5, 15, 15}}},
        {{0, 0, 20, 20}, {5, 5, 15, 15}, -1, {}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 0, {}},
        {{10, 10, 20, 20}, {0, 0, 30, 30}, 4, {{0, 0, 10, 30}, {10, 0, 20, 10}, {10, 20, 20, 30}, {20, 0, 30, 30}}},
        {{0, 10, 30, 20}, {5, 0, 15, 30}, 2, {{5, 0, 15, 10}, {5, 20, 15, 30}}},
    };
    for (const Case& c : cases) {
        // Four is the most a cut can yield: the bands above and below the cutter at full width,
        // and the ends to its left and right. They come in the order top, left, right, bottom.
        Rectangle pieces[4];
        const int32_t answer = CutRect(&c.cutter, &c.rectangle, pieces);
        EXPECT_EQ(answer, c.answer) << c.cutter << " " << c.rectangle;
        // Raises the -1 of a rectangle covered whole to 0, as the range would otherwise end before
        // it starts.
        EXPECT_EQ(Records(pieces, pieces + std::max(answer, 0)), c.pieces) << c.cutter << " " << c.rectangle;
    }
}

// The answers are record indices: the bounds are record 0, so the first rectangle is 1 and 0 is
// free to mean none.
TEST_F(ShapeTest, PointsAndRectanglesAgainstShapes) {
    const Shape shape = MakeOf({{0, 0, 10, 10}, {0, 20, 10, 30}, {10, 0, 20, 10}});
    struct PointCase {
        Point point;
        int32_t index;
    };
    // Bottom and right edges lie outside a rectangle: {5, 10} is on the right edge of the first,
    // {5, 30} on that of the second, and {20, 5} on the bottom of the third.
    for (const PointCase& c : {PointCase{{5, 5}, 1}, PointCase{{5, 25}, 2}, PointCase{{15, 9}, 3},
                               PointCase{{5, 10}, 0}, PointCase{{5, 30}, 0}, PointCase{{20, 5}, 0}}) {
        EXPECT_EQ(PointInShape(shape, &c.point, nullptr, nullptr, nullptr), c.index) << c.point.v << "," << c.point.h;
    }
    const Point point = {105, 112};
    const Point offset = {100, 100};
    EXPECT_EQ(PointInShape(shape, &point, &offset, nullptr, nullptr), 0);  // {5, 12} lies in the gap
    // A negative value widens: with -3 in h the first rectangle reaches from -3 to 13 and takes in
    // h 12, while the second starts at 17 and still misses it.
    const Point widen = {0, -3};
    EXPECT_EQ(PointInShape(shape, &point, &offset, &widen, nullptr), 1);
    const ScaleRecord twice = {{0, 0}, JoinHalves(2, 1)};
    // Doubled, the second rectangle is {0, 40, 20, 60} and holds this point; unscaled it ends at h
    // 30.
    const Point far = {5, 55};
    EXPECT_EQ(PointInShape(shape, &far, nullptr, nullptr, &twice), 2);
    EXPECT_EQ(PointInShape(nullptr, &far, nullptr, nullptr, nullptr), 0);
    // The empty shape holds nothing, however wide the slop.
    const Point origin = {0, 0};
    const Point slop = {-3, -3};
    EXPECT_EQ(PointInShape(Make(), &origin, nullptr, &slop, nullptr), 0);

    Rectangle out;
    // Crosses the first rectangle at h 5 to 10 and the second at h 20 to 25. The earlier one in
    // the list is answered, and `out` gets the part shared with it.
    const Rectangle across = {5, 5, 6, 25};
    EXPECT_EQ(ShapeMeetsRect(shape, &across, &out), 1);
    EXPECT_EQ(out, (Rectangle{5, 5, 6, 10}));
    const Rectangle gap = {0, 10, 10, 20};
    EXPECT_EQ(ShapeMeetsRect(shape, &gap, &out), 0);
    // `gap` has just the edge at h 10 in common with the first rectangle. That is no meeting but
    // it is a touch, and the section is flat, with left and right both 10.
    EXPECT_EQ(ShapeTouchesRect(shape, &gap, &out), 1);
    EXPECT_EQ(out, (Rectangle{0, 10, 10, 10}));
    const Rectangle aroundOrigin = {-5, -5, 5, 5};
    EXPECT_EQ(ShapeMeetsRect(Make(), &aroundOrigin, nullptr), 0);
    EXPECT_EQ(ShapeTouchesRect(Make(), &aroundOrigin, nullptr), 0);

    const Point shift = {-10, 15};
    const Rectangle moved = {15, -10, 16, -5};  // {v -10, h 15} takes it to {5, 5, 6, 10}
    // The shift is added to the rectangle, whereas PointInShape takes its offset away from the
    // point. `out` stays in the shape's own coordinates.
    EXPECT_TRUE(SectShapeRect(shape, &moved, &shift, &out));
    EXPECT_EQ(out, (Rectangle{5, 5, 6, 10}));
    EXPECT_FALSE(SectShapeRect(shape, &moved, nullptr, &out));

    const Rectangle holdsTwo = {0, 15, 25, 35};
    EXPECT_EQ(FindRectInside(&holdsTwo, shape), 2);
    EXPECT_EQ(FindRectInside(&gap, shape), 0);
}

TEST_F(ShapeTest, WalksFindRectanglesInOrder) {
    const Shape shape = MakeOf({{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 10, 10, 20}, {10, 0, 20, 10}});
    ShapeWalk walk;
    BeginShapeWalk(shape, &walk);
    EXPECT_EQ(walk.count, 4);

    const Rectangle line = {2, 5, 4, 25};
    Rectangle out;
    std::vector<int32_t> found;
    // `index` is both input and output: the search goes on after it and leaves the number of the
    // rectangle found, counted from 1, so it starts at 0 and must not be changed between calls.
    // The order is that of storage: the third rectangle comes last although it lies between the
    // other two.
    for (int32_t index = 0; NextSectRect(&line, &walk, &out, &index);) found.push_back(index);
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2, 3}));
    // A rectangle given is taken as it is: a flat one still meets what it crosses.
    const Rectangle flat = {5, 5, 5, 25};
    found.clear();
    for (int32_t index = 0; NextSectRect(&flat, &walk, &out, &index);) found.push_back(index);
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2, 3}));

    const Rectangle middle = {2, 10, 4, 20};
    found.clear();
    std::vector<Rectangle> meetings;
    // The first two rectangles lie along the sides of `middle` and give flat sections at h 10 and
    // h 20; the third gives an area. The fourth starts at v 10, below `middle`, and is passed
    // over.
    for (int32_t index = 0; NextTouchingRect(&middle, &walk, &out, &index);) {
        found.push_back(index);
        meetings.push_back(out);
    }
    EXPECT_EQ(found, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(meetings, (std::vector<Rectangle>{{2, 10, 4, 10}, {2, 20, 4, 20}, {2, 10, 4, 20}}));

    int32_t index = -1;
    const Rectangle& first = walk.rects[0];
    // Looks for a neighbour whose opposite edge lies on the named one: the bottom of the first, v
    // 10, is the top of rects[3]. The index stored here counts from 0, unlike that of NextSectRect
    // and NextTouchingRect.
    EXPECT_EQ(FindRectWithEdge(&first, &walk, &index, RectEdge::bottom), &walk.rects[3]);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(FindRectWithEdge(&first, &walk, &index, RectEdge::right), &walk.rects[2]);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FindRectWithEdge(&first, &walk, nullptr, RectEdge::top), nullptr);
    EXPECT_EQ(FindRectWithEdge(&walk.rects[1], &walk, &index, RectEdge::left), &walk.rects[2]);
    EXPECT_EQ(FindRectWithEdge(&walk.rects[3], &walk, &index, RectEdge::top), &walk.rects[0]);

    // A change of the record count, then the walk taken again.
    const Rectangle extra = {50, 50, 60, 60};
    // The rectangle goes last, and the bounds grow from {0, 0, 20, 30} to {0, 0, 60, 60}. `first`
    // refers into the records as they were before and is not used past this point.
    InsertRectIntoWalk(&walk, &extra);
    EXPECT_EQ(walk.count, 5);
    EXPECT_EQ(walk.rects[4], extra);
    EXPECT_EQ(*walk.bounds, (Rectangle{0, 0, 60, 60}));
    EndShapeWalk(&walk);
    EndShapeWalk(&walk);
}

// The line brings its top and bottom, and the rectangles supply left and right. {5, 0, 20, 0}
// starts in the first rectangle but passes its bottom at 10; the second starts at exactly 10, so
// the line moves on and narrows to h 20 to 80. That width of 60 is enough for 50 but not for 70.
// On failure the line and the index keep what was reached.
TEST_F(ShapeTest, FitLineMovesOnThroughRectanglesThatFollowExactly) {
    const Shape area = MakeOf({{0, 0, 10, 100}, {10, 20, 30, 80}, {40, 0, 60, 100}});
    struct Case {
        Rectangle line;
        int32_t minimumWidth, index;
        bool fits;
        Rectangle fitted;
        int32_t reached;
    };
    const Case cases[] = {
        {{5, 0, 20, 0}, 50, 0, true, {5, 20, 20, 80}, 1},   {{5, 0, 8, 0}, 50, 0, true, {5, 0, 8, 100}, 0},
        {{5, 0, 20, 0}, 70, 0, false, {5, 20, 20, 80}, 1},   // too narrow once it moved on
        {{5, 0, 45, 0}, 50, 0, false, {5, 20, 45, 80}, 1},   // the third does not start at the second's bottom
        {{5, 0, 20, 0}, 150, 0, false, {5, 0, 20, 100}, 0},  // too narrow from the start
        {{40, 0, 50, 0}, 10, 2, true, {40, 0, 50, 100}, 2}, {{40, 0, 50, 0}, 10, 3, false, {40, 0, 50, 0}, 3},
    };
    for (const Case& c : cases) {
        Rectangle line = c.line;
        int32_t index = c.index;
        EXPECT_EQ(FitLineInShapeRects(area, &line, c.minimumWidth, &index, nullptr), c.fits) << c.line;
        EXPECT_EQ(line, c.fitted) << c.line;
        EXPECT_EQ(index, c.reached) << c.line;
    }
    // The offset is taken from the line for the search and added to what is found: v 105 to 120 is
    // looked up as 5 to 20, which gives h 20 to 80, and 7 is added to both.
    const Point offset = {100, 7};
    Rectangle line = {105, 0, 120, 0};
    int32_t index = 0;
    EXPECT_TRUE(FitLineInShapeRects(area, &line, 50, &index, &offset));
    EXPECT_EQ(line, (Rectangle{105, 27, 120, 87}));
}

TEST_F(ShapeTest, InsetMovesOnlyOuterEdgesJudgedOnTheShapeAsItWas) {
    const Shape stacked = MakeOf({{0, 0, 10, 100}, {10, 0, 20, 100}});
    // The 2 goes to left and right, the 3 to top and bottom. The edge at v 10 is shared by both
    // rectangles and stays, so {0, 0, 10, 100} becomes {3, 2, 10, 98}. The bounds record keeps its
    // old values.
    InsetShapeOuterEdges(stacked, 2, 3);
    EXPECT_EQ(Read(stacked), (Records{{0, 0, 20, 100}, {3, 2, 10, 98}, {10, 2, 17, 98}}));

    // The first bottom moves up to 7, where the second top was; that top is outer all the same.
    const Shape apart = MakeOf({{0, 0, 10, 10}, {7, 20, 17, 30}});
    InsetShapeOuterEdges(apart, 2, 3);
    EXPECT_EQ(Read(apart), (Records{{0, 0, 17, 30}, {3, 2, 7, 8}, {10, 22, 14, 28}}));
}

// The flags add up over the neighbouring pairs of the list. In the last case the first pair has a
// gap between its rectangles, the second pair overlaps and the third meets at the corner {40, 25},
// so both overlapsPrevious and touchesPrevious are set.
TEST_F(ShapeTest, ClassifyShapeComparesEachRectangleWithThePrevious) {
    using enum ShapeClass;
    struct Case {
        Records rects;
        ShapeClass found;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}}, none},
        {{{0, 0, 10, 10}, {10, 0, 20, 10}}, severalRects | touchesPrevious},
        {{{0, 0, 100, 50}, {0, 60, 100, 110}}, severalRects | startsAbovePrevious},
        {{{0, 0, 10, 10}, {0, 10, 10, 20}}, severalRects | startsAbovePrevious | touchesPrevious},
        {{{0, 0, 10, 10}, {5, 5, 20, 30}}, severalRects | unequalWidths | startsAbovePrevious | overlapsPrevious},
        {{{0, 0, 10, 10}, {20, 0, 30, 10}, {25, 5, 40, 25}, {40, 25, 50, 35}},
         severalRects | unequalWidths | startsAbovePrevious | overlapsPrevious | touchesPrevious},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyShape(MakeOf(c.rects)), c.found) << c.rects.size();
    EXPECT_EQ(ClassifyShape(Make()), none);
}

TEST_F(ShapeTest, PieceAndSpanLists) {
    const MemoryRef pieces = kxAllocateNewRef(&memory, sizeof(Rectangle), 4, 0, 0);
    WithRecords<Rectangle>(pieces, [](std::span<Rectangle> records) {
        const Rectangle stored[] = {{0, 50, 10, 60}, {0, 10, 10, 20}, {0, 30, 10, 40}, {0, 0, 0, 0}};
        std::ranges::copy(stored, records.begin());
    });

    UseMemory(pieces);
    const Rectangle line = {0, 18, 10, 29};
    // A piece is near when its right edge is less than the tolerance from the line's left, or its
    // left edge from the line's right. With 3, the piece ending at 20 is found, 2 away from 18.
    // With 2 it no longer counts, but 30 is 1 away from 29. With 1 neither does.
    EXPECT_EQ(FindPieceNearEdges(pieces, &line, 3), UseMemoryRecord(pieces, 1, 0, false));
    EXPECT_EQ(FindPieceNearEdges(pieces, &line, 2), UseMemoryRecord(pieces, 2, 0, false));  // 29 to 30
    EXPECT_EQ(FindPieceNearEdges(pieces, &line, 1), nullptr);
    const Rectangle nearSentinel = {0, 1, 10, 1};
    EXPECT_EQ(FindPieceNearEdges(pieces, &nearSentinel, 2), nullptr);
    UnuseMemory(pieces);

    // The bubble sort its caller runs.
    while (Rectangle* const unsorted = FindUnsortedPiece(pieces, 3)) {
        std::swap(unsorted[0], unsorted[1]);
        UnuseMemory(pieces);
    }
    std::vector<int32_t> lefts;
    for (const Rectangle& piece : WithRecords<Rectangle>(pieces, [](auto r) { return Records(r.begin(), r.end()); }))
        lefts.push_back(piece.left);
    EXPECT_EQ(lefts, (std::vector<int32_t>{10, 30, 50, 0}));
    DisposeMemory(pieces);

    // A span that starts where the last one ends extends it, so {0, 10} and {10, 20} become {0,
    // 20}. The flat {20, 20} and the backward {25, 24} are dropped, and {30, 40} starts anew after
    // a gap.
    const MemoryRef spans = kxAllocateNewRef(&memory, sizeof(Span), 0, 4, 0);
    for (const Span span : {Span{0, 10}, Span{10, 20}, Span{20, 20}, Span{25, 24}, Span{30, 40}, Span{40, 41}})
        AppendSpan(&span, spans);
    EXPECT_EQ(WithRecords<Span>(spans, [](auto r) { return std::vector<Span>(r.begin(), r.end()); }),
              (std::vector<Span>{{0, 20}, {30, 41}}));
    DisposeMemory(spans);
}

// ExpectCovers, with the line it is called from.
#define EXPECT_COVERS(...)            \
    do {                              \
        SCOPED_TRACE("checked here"); \
        ExpectCovers(__VA_ARGS__);    \
    } while (false)

// The shape operations against a plain grid of cells, on random rectangles around the origin.
class ShapeGridTest : public ShapeTest {
protected:
    // Edges run from -8 to 12 and cells from -8 to 11. The origin lies inside, so random
    // rectangles can cover the empty shape's placeholder.
    static constexpr int32_t low = -8, high = 12, side = high - low;
    using Grid = std::vector<bool>;

    // Row by row, shifted so that `low` becomes 0: Cell(-8, -8) is 0 and Cell(11, 11) is 19 * 20 +
    // 19 = 399, the last.
    static size_t Cell(int32_t v, int32_t h) { return static_cast<size_t>((v - low) * side + (h - low)); }

    static Grid Paint(const Records& rects) {
        Grid grid(side * side);
        for (const Rectangle& r : rects) {
            for (int32_t v = r.top; v < r.bottom; ++v) {
                for (int32_t h = r.left; h < r.right; ++h) grid[Cell(v, h)] = true;
            }
        }
        return grid;
    }

    // The result is never flat: when two edges come out equal, the second goes to `high`, or to
    // `low` if both are `high`. So 3 and 3 give 3 to 12, and 12 and 12 give -8 to 12.
    Rectangle RandomRectangle() {
        std::uniform_int_distribution<int32_t> edge(low, high);
        int32_t top = edge(random_), bottom = edge(random_), left = edge(random_), right = edge(random_);
        if (top == bottom) bottom = top == high ? low : high;
        if (left == right) right = left == high ? low : high;
        return {std::min(top, bottom), std::min(left, right), std::max(top, bottom), std::max(left, right)};
    }
    Records RandomRectangles() {
        Records rects(std::uniform_int_distribution<int>(1, 5)(random_));
        for (Rectangle& r : rects) r = RandomRectangle();
        return rects;
    }

    // The shape covers just the cells of `expected`, with exact bounds and no empty rectangle unless it is
    // the empty shape; with `disjoint`, no cell lies in two of its rectangles.
    void ExpectCovers(Shape shape, const Grid& expected, bool disjoint) {
        const Records records = Read(shape);
        ASSERT_GE(records.size(), 2u);
        ::testing::Message shown;
        for (const Rectangle& r : records) shown << r << " ";
        SCOPED_TRACE(shown);
        const Records rects(records.begin() + 1, records.end());
        // Counts the rectangles over a cell instead of marking it, so that an overlap shows as a
        // depth of 2 or more.
        std::vector<int> layers(side * side);
        for (const Rectangle& r : rects) {
            for (int32_t v = r.top; v < r.bottom; ++v) {
                for (int32_t h = r.left; h < r.right; ++h) ++layers[Cell(v, h)];
            }
        }
        // Starts inside out, so the first covered cell sets all four sides. Bottom and right lie
        // past the cell, hence the + 1 below: a lone cell {3, 4} gives {3, 4, 4, 5}.
        Rectangle hull = {high, high, low, low};
        bool anything = false;
        for (int32_t v = low; v < high; ++v) {
            for (int32_t h = low; h < high; ++h) {
                const int depth = layers[Cell(v, h)];
                ASSERT_EQ(depth > 0, expected[Cell(v, h)]) << "cell " << v << "," << h;
                ASSERT_TRUE(!disjoint || depth <= 1) << "cell " << v << "," << h << " lies in " << depth;
                if (depth == 0) continue;
                anything = true;
                hull = {std::min(hull.top, v), std::min(hull.left, h), std::max(hull.bottom, v + 1),
                        std::max(hull.right, h + 1)};
            }
        }
        EXPECT_EQ(ShapeIsEmpty(shape), !anything);
        // The placeholder is itself an empty rectangle, so the empty shape has to leave before the
        // last check.
        if (!anything) return;
        EXPECT_EQ(records[0], hull);
        for (const Rectangle& r : rects) EXPECT_FALSE(EmptyRectangle(&r)) << r;
    }

    // A shape built by unions, checked after every step.
    Shape Union(const Records& rects) {
        const Shape shape = Make();
        Records so_far;
        for (const Rectangle& r : rects) {
            UnionRectWithShape(shape, &r);
            so_far.push_back(r);
            EXPECT_COVERS(shape, Paint(so_far), true);
        }
        return shape;
    }

    std::mt19937 random_{31415};
};

TEST_F(ShapeGridTest, CombinationsAgreeWithTheGrid) {
    // A failed ASSERT in ExpectCovers returns from that method but not from this test, so the loop
    // asks HasFailure and stops after the first bad round.
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const Records rectsA = RandomRectangles(), rectsB = RandomRectangles();
        ::testing::Message inputs;
        for (const Rectangle& r : rectsA) inputs << r << " ";
        inputs << "and ";
        for (const Rectangle& r : rectsB) inputs << r << " ";
        SCOPED_TRACE(inputs);
        const Shape a = Union(rectsA), b = Union(rectsB);
        const Grid inA = Paint(rectsA), inB = Paint(rectsB);
        Grid both(inA.size()), bWithoutA(inA.size()), aWithoutB(inA.size());
        for (size_t cell = 0; cell < inA.size(); ++cell) {
            both[cell] = inA[cell] && inB[cell];
            bWithoutA[cell] = inB[cell] && !inA[cell];
            aWithoutB[cell] = inA[cell] && !inB[cell];
        }
        const bool meet = std::ranges::find(both, true) != both.end();

        const Shape result = Make();
        EXPECT_EQ(ShapesIntersect(a, b, result), meet);
        EXPECT_COVERS(result, both, true);
        EXPECT_EQ(ShapesIntersect(a, b, nullptr), meet);
        DiffShapes(a, b, result);
        EXPECT_COVERS(result, bWithoutA, true);
        DiffShapes(b, a, result);
        EXPECT_COVERS(result, aWithoutB, true);

        // Results that are also operands.
        const Shape copyA = Union(rectsA), copyB = Union(rectsB);
        // A result that is also an operand must not be overwritten while it is still being read.
        // First copyB becomes b less a. Taking that from copyA removes nothing, so copyA still
        // covers a and can stand for it in the intersection.
        DiffShapes(copyA, copyB, copyB);
        EXPECT_COVERS(copyB, bWithoutA, true);
        DiffShapes(copyB, copyA, copyA);
        EXPECT_COVERS(copyA, inA, true);
        EXPECT_EQ(ShapesIntersect(copyA, b, copyA), meet);
        EXPECT_COVERS(copyA, both, true);

        // Adding keeps the area, though rectangles may overlap; a union then leaves none overlapping.
        const Shape added = Make();
        for (const Rectangle& r : rectsA) AddRectToShape(added, &r);
        EXPECT_COVERS(added, inA, false);
        const Rectangle extra = RandomRectangle();
        UnionRectWithShape(b, &extra);
        Records withExtra = rectsB;
        withExtra.push_back(extra);
        EXPECT_COVERS(b, Paint(withExtra), true);

        for (int32_t v = low; v < high; ++v) {
            for (int32_t h = low; h < high; ++h) {
                const Point point = {v, h};
                ASSERT_EQ(PointInShape(a, &point, nullptr, nullptr, nullptr) != 0, inA[Cell(v, h)]) << v << "," << h;
            }
        }
        const Rectangle probe = RandomRectangle();
        const Grid inProbe = Paint({probe});
        bool probeMeets = false;
        for (size_t cell = 0; cell < inA.size(); ++cell) probeMeets = probeMeets || (inProbe[cell] && inA[cell]);
        Rectangle out;
        // The probe may meet several rectangles and any of them is accepted; `out` is then
        // compared with the section of the one answered. The index fits Read as it is, since the
        // bounds are record 0 there too.
        const int32_t index = ShapeMeetsRect(a, &probe, &out);
        EXPECT_EQ(index != 0, probeMeets) << probe;
        if (index != 0) {
            Rectangle expectedOut;
            ASSERT_TRUE(SectRectangle(&Read(a)[index], &probe, &expectedOut));
            EXPECT_EQ(out, expectedOut);
        }
    }
}

#if KX_SHAPE_TEST_FAILS_ALLOCATIONS
// Every allocation of a combination refused in turn: the failure comes back through the frame, nothing is
// left in use or allocated, and the shape that changes only at the end is as it was.
TEST_F(ShapeTest, RefusedAllocationsLeaveNothingBehind) {
    const Shape a = MakeOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
    const Shape b = MakeOf({{5, 5, 25, 15}});
    const Shape result = Make();
    const Rectangle added = {5, 5, 25, 15};
    // The unary plus turns each lambda into a plain function pointer; the lambdas have types of
    // their own, and the list needs one type for all.
    const auto operations = {
        +[](Shape a, Shape, Shape result, const Rectangle* added) {
            CopyMemoryBlock(a, result);
            UnionRectWithShape(result, added);
        },
        +[](Shape a, Shape b, Shape result, const Rectangle*) { DiffShapes(a, b, result); },
        +[](Shape a, Shape b, Shape result, const Rectangle*) { ShapesIntersect(a, b, result); },
        +[](Shape a, Shape, Shape result, const Rectangle*) {
            CopyMemoryBlock(a, result);
            InsetShapeOuterEdges(result, 1, 1);
        },
    };
    for (const auto operation : operations) {
        // Each round lets one more allocation pass before the refusal, so the refusal moves
        // through the operation step by step. The loop ends with the first round that succeeds,
        // and the limit of 100 stops an operation that keeps failing.
        for (int32_t successes = 0;; ++successes) {
            ASSERT_LT(successes, 100);
            const int32_t blocks = LiveBlocks();
            // Puts `result` back to a known state while allocations still work, as a failed round
            // may have left it changed.
            CopyMemoryBlock(a, result);
            headless::FailAllocationAfter(successes, -1);
            const FailureCode failure = Try(&memory, [&] { operation(a, b, result, &added); });
            headless::StopFailingAllocations();
            ForEachBlock(&memory, [&](MemoryRef block) { ASSERT_EQ(GetMemoryAccess(block), 0); });
            ASSERT_EQ(LiveBlocks(), blocks);
            if (failure == FailureCode::none) break;
            ASSERT_EQ(failure, FailureCode::outOfMemory);
            ASSERT_GE(GetMemorySize(result), 1);
        }
    }
    // A union that fails leaves its shape whole: it takes the new records in one copy at the end, here
    // one that must grow the shape's storage, cut to its records.
    Records tenColumns;
    // Ten columns, 10 wide with gaps of 10, the last at h 180 to 190. `across` runs from h 5 to
    // 185 and crosses them all, so the union needs more records than the columns had.
    for (int32_t left = 0; left < 200; left += 20) tenColumns.push_back({0, left, 10, left + 10});
    const Shape columns = MakeOf(tenColumns);
    const Rectangle across = {5, 5, 15, 185};
    for (int32_t successes = 0;; ++successes) {
        ASSERT_LT(successes, 100);
        const Shape shape = Make();
        CopyMemoryBlock(columns, shape);
        CompactMemory(shape);
        headless::FailAllocationAfter(successes, -1);
        const FailureCode failure = Try(&memory, [&] { UnionRectWithShape(shape, &across); });
        headless::StopFailingAllocations();
        if (failure == FailureCode::none) {
            ASSERT_GT(GetMemorySize(shape), GetMemorySize(columns));
            break;
        }
        ASSERT_TRUE(EqualShapes(shape, columns)) << successes;
    }
}
#endif

}  // namespace
}  // namespace kx
