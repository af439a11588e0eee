// Scrolling: the scroll position, its limits and alignment, the scroll-bar values, and moving the window's
// pixels with a redraw of only what the move exposed.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Scrolls while a drag goes past the view: kxScroll with the verbs and the mode; under
// DocumentAttribute::hostMovesDrawing the tracking point then moves by the change of scroll position.
void kxDefaultDocumentAutoScrollProc(DocumentRecord* document, ScrollVerb horizontal, ScrollVerb vertical, Point* mouse,
                                     DrawMode mode);

// The smallest power of two that brings `extent` (halved, remainder dropped) to scrollValueLimit or less.
inline constexpr int32_t scrollValueLimit = 16367;
int32_t ScrollDivisor(int32_t extent);
// A distance rounded away from zero to the unit of `mask` (low zero bits); all bits set leaves it.
int32_t AlignScrollDistance(int32_t distance, uint32_t mask);
// The value times the divisor; the value itself for a divisor below 2.
int32_t ScrollValueToPosition(int32_t value, int32_t divisor);
// 1 + the low zero bits of the mask.
int16_t AlignMaskToCount(uint32_t mask);

// The extent the view scrolls over: the page area's bounds (stretched over the repeating pages) when the page
// area bounds the text and the extent follows it, else the text bounds.
void kxScrollBounds(DocumentRecord* document, Rectangle* out);
// The greatest scroll positions, at least 0 and masked with the alignment masks.
void kxMaxScrollPositions(DocumentRecord* document, Point* out);

// Scroll-bar values of the present position: divisors and maximum values per axis.
struct ScrollValues {
    int32_t divisorH;
    int32_t divisorV;
    int32_t maximumH;  // maximum value
    int32_t maximumV;
    Point maximumPosition;
};
void kxComputeScrollValues(DocumentRecord* document, ScrollValues* out);

// Steps of a verb on one axis in document units; positive moves towards the start.
int32_t kxHorizontalScrollStep(DocumentRecord* document, ScrollVerb verb);
int32_t kxVerticalScrollStep(DocumentRecord* document, ScrollVerb verb);
// The smallest distance by which the view's top (`atBottom` false) or bottom edge must move to bring a line cut
// there fully into view (`half`: out of view, when it is more than half visible); 0 when no line qualifies.
// Lays out the blocks it looks at.
int32_t kxEdgeLineDistance(DocumentRecord* document, const Rectangle* view, bool atBottom, bool half);
// One line up: the line cut at the top edge, 16 when none. One line down: at the bottom edge, `fallback` when none.
int32_t kxLineStepUp(DocumentRecord* document);
int32_t kxLineStepDown(DocumentRecord* document, int32_t fallback);

// Moves the position by the distances (positive towards the start), pinned to 0 and the maximum; the distances
// moved are written back. An axis that is not exact has its distance aligned. Moves the window contents when
// anything moved (nothing on the window for draw mode none).
void kxScrollBy(DocumentRecord* document, int32_t* horizontal, int32_t* vertical, bool exactH, bool exactV, bool notify,
                DrawMode mode, bool drawCaret);
// Moves the window's pixels by previous minus present position and redraws what the move exposed.
void kxMoveViewContents(DocumentRecord* document, bool notify, DrawMode mode, bool drawCaret);
// The caret's part in a scroll: hidden (and its window place kept) before, moved back to that place after.
void kxHideCaretForScroll(DocumentRecord* document);
void kxPlaceCaretAfterScroll(DocumentRecord* document);

// Scroll-bar value to position on the vertical axis, as kxSetScrollValues needs it: lays out the blocks from
// the first on up to the one that the value points at (reporting layout progress through
// DocumentProcs::progressProc once a block needed layout with others left), recomputing the values as the
// extent grows, so that the value keeps its ratio to the maximum value. The three outputs take the values
// after the layout. Answers the value (0 stays 0). Raises what kxFormatBlock raises.
int32_t kxScrollValueToPosition(DocumentRecord* document, int32_t value, int32_t* maximumValue, int32_t* divisor,
                                int32_t* maximumPosition);
// Recomputes the vertical scroll values into the outputs; when the maximum value changed, `*value` becomes the
// new maximum value times `ratio` (16.16), rounded to nearest. Answers the position of the value.
int32_t kxRecomputeScrollValue(DocumentRecord* document, int32_t* value, Fixed ratio, int32_t* maximumValue,
                               int32_t* divisor, int32_t* maximumPosition);

// Each locks the document for the call.

// Works out what kxScroll would move (nothing drawn, the window left alone) and hands back the distances
// actually moved, positive towards the start. With `pageAreas` the visible area then follows the position
// (kxMoveVisibleArea). With `keep` the new position stays (and the previous one is the old); without, the
// attributes and both positions are put back. The draw origin is always put back.
void kxTestScroll(DocumentRef document, ScrollVerb horizontal, ScrollVerb vertical, Bool16 keep, Bool16 pageAreas,
                  int32_t* movedH, int32_t* movedV);
// Brings the text bounds up to date and a position beyond its maximum back to it; with a draw mode the window
// contents move by the change. Answers 1 when the position moved.
Bool16 kxPinScrollPosition(DocumentRef document, DrawMode mode);
// Moves the pixels of the visible bounds, inset by the scroll inset, vertically and then horizontally, with no
// position changed and nothing redrawn. Answers the region the last move exposed (null when both distances
// are 0): the caller deletes it, unless it is the device's DeviceRecord::extraClipRegion of a scroll in
// progress.
RegionHandle kxScrollViewBits(DocumentRef document, int32_t horizontal, int32_t vertical);
// For a window the host scrolled itself by (horizontal, vertical) pixels: with `movePageAreas` the visible area
// first follows the position from `pageBase` (kxMoveVisibleArea); the strips exposed at the visible area's
// edges (the left or top strip for a positive distance, the right or bottom one for a negative) are erased
// unless the page colour is the background colour, and redrawn as a scroll redraws them. Draw mode `update`
// is taken as `notifiedKeepCaret`; none draws nothing.
void kxRedrawAfterHostScroll(DocumentRef document, int32_t horizontal, int32_t vertical, const Point* pageBase,
                             Bool16 movePageAreas, DrawMode mode);
void kxSetScrollAlignment(DocumentRef document, int16_t countH, int16_t countV);
void kxGetScrollAlignment(DocumentRef document, int16_t* countH, int16_t* countV);
void kxSetScrollParams(DocumentRef document, int16_t unitH, int16_t unitV, int16_t appendH, int16_t appendV);
void kxGetScrollParams(DocumentRef document, int16_t* unitH, int16_t* unitV, int16_t* appendH, int16_t* appendV);
// Each output may be null; the asked values are stored in DocumentRecord::scrollBarValues. Answers 1 when one
// of them differs from what was stored.
Bool16 kxGetScrollValues(DocumentRef document, int16_t* valueH, int16_t* valueV, int16_t* maximumH, int16_t* maximumV);
void kxGetScrollPosition(DocumentRef document, Point* out);
// Previous minus present position.
void kxGetScrollChange(DocumentRef document, int32_t* horizontal, int32_t* vertical);

}  // namespace kx
