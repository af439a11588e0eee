// The selection: its points, the modifiers that shape it, and the verbs of the mouse and the caret.
#pragma once

#include "kxtext/base.h"
#include "kxtext/drawmodes.h"
#include "kxtext/flags.h"
#include "kxtext/geometry.h"

namespace kx {

enum class SelectPointFlags : uint16_t {
    stale = 0x0001,      // the position fields must be worked out again from the offset
    atLineEnd = 0x0002,  // the caret stands at the end of its line, not at the start of the next
    // Both points of a range dragged with SelectionModifiers::markedDrag; the range listing treats a first point
    // that has it apart.
    markedRange = 0x0004,
    markedStretch = 0x0008,  // the same drag by control-character stretches
    widened = 0x0010,        // the end was widened to a unit
    // Hit at the character boundary left of the mouse. Hit testing sets it on embeds, and a drag then hands the
    // click to the embed's style.
    leftBoundaryHit = 0x0020,
};
template <>
inline constexpr bool isFlagSet<SelectPointFlags> = true;

// One end of a selection range, or the insertion point. The document's list holds two records for an insertion
// point (record 0 is the point) and two per range. Written to the engine's own file field by field.
struct SelectPoint {
    int32_t offset;            // in the text the point belongs to
    NestedTextRef nestedText;  // that text; null for the main text
    OffsetPair unitRange;      // the unit where a drag began; {offset, offset} when none
    Point point;               // where the point was hit, in document coordinates (hit testing only)
    uint16_t linePointIndex;   // of the point's LinePoint in its text block
    SelectPointFlags flags;
    int32_t runOffset;  // text offset of the first character of the point's LinePoint (hit testing only)
    int32_t caretH;     // caret position from the left edge of the point's LinePoint
    int32_t caretH2;    // the second caret edge where the text direction changes; else caretH
};

// The modifiers of setting, dragging and moving the selection. The first unit bit in the order word,
// paragraph, line, stretch, style run decides what an end is widened to.
enum class SelectionModifiers : uint16_t {
    // Setting: an end given as the insertion point is not widened. Dragging: extend the last range. Keys:
    // extend the selection instead of moving the caret.
    extend = 0x0001,
    wordUnit = 0x0002,
    paragraphUnit = 0x0004,
    lineUnit = 0x0008,
    markedDrag = 0x0010,  // mark both points of the dragged range; its ends are never swapped
    addRange = 0x0020,    // add a range instead of replacing the selection
    styleRunUnit = 0x0040,
    // A stretch between control characters. In a drag the moving end keeps SelectPointFlags::atLineEnd, and
    // hit testing goes to the boundary left of the mouse.
    stretchUnit = 0x0080,
    leftBoundary = 0x0100,     // hit testing goes to the boundary left of the mouse
    byWord = 0x0200,           // the left and right arrow keys move by words
    fromFarEnd = 0x4000,       // extend from the end away from the anchor
    noClickHandlers = 0x8000,  // neither style click procedures nor link procedures are called
};
template <>
inline constexpr bool isFlagSet<SelectionModifiers> = true;

inline constexpr SelectionModifiers selectionUnits = SelectionModifiers::wordUnit | SelectionModifiers::paragraphUnit |
                                                     SelectionModifiers::lineUnit | SelectionModifiers::styleRunUnit |
                                                     SelectionModifiers::stretchUnit;

enum class MouseVerb : int16_t {
    buttonDown = 0,
    drag = 1,
    buttonUp = 2,
};

// Where kxSnapSelectionOffset moves an offset that falls inside a character.
enum class SnapDirection : int16_t {
    nearest = 0,
    forward = 1,
    backward = 2,
};

// What DocumentProcs.caretProc is asked to do for the insertion point.
enum class CaretVerb : int16_t {
    blinkPhaseChanged = 1,  // idle, and the one-second blink phase changed
    blinkPhaseSame = 2,     // idle, the phase unchanged
    show = 3,
    hide = 4,
    highlightOff = 5,    // the highlight left its normal state
    highlightOn = 6,     // the highlight came back to it
    redraw = 7,          // after a drawing pass, preceded by `refresh`
    refresh = 8,         // in place
    recordPosition = 9,  // only note where the caret stands
};

// The two looks of the highlight the host switches between, for the active window and for the others. While
// either is `alternate` the selection changes without being drawn.
enum class HiliteState : int16_t {
    unchanged = 0,  // kxSetHiliteStates: leave this one as it is
    normal = 1,     // the selection is drawn: a range inverted, an insertion point as the caret
    alternate = 2,
};

// Setting and reading the selection. Offsets outside the text are held within it; currentPosition stands for
// the insertion point.
extern "C" {

// Makes [start, end) the selection (the ends kept in the order given), or an insertion point when they come out
// equal; with SelectionModifiers::addRange the range is added to the ones selected. The unit bits of
// `modifiers` widen the ends to words, paragraphs, lines, control-character stretches or style runs; with
// SelectionModifiers::extend an end given as currentPosition keeps its place. Offsets are moved off the middle
// of multi-byte characters. With a draw mode the old highlight or caret is taken away and the new one drawn,
// unless the highlight is in its alternate state. Raises outOfMemory.
void kxSetSelection(DocumentRef document, int32_t start, int32_t end, SelectionModifiers modifiers, DrawMode mode);
// The lowest and the highest offset over every point of the selection (the insertion point's offset twice);
// either output may be null.
void kxGetSelection(DocumentRef document, int32_t* start, int32_t* end);

// One mouse event, `mouse` in window coordinates: a button-down starts a range (or, with
// SelectionModifiers::extend, extends the last one; with addRange adds one), drags move its free end by the
// units of `modifiers`, scrolling while the mouse is outside the view when `autoScroll` is set, and a button-up
// drops empty ranges and orders every range's ends. A style (an embed) or a hyperlink may take the click:
// the answer is then what its procedure answered, else 0. `clickValue` goes to the style's click procedure as
// it is. Raises what the layout raises.
HostValue kxDragSelect(DocumentRef document, const Point* mouse, MouseVerb verb, SelectionModifiers modifiers,
                       HostValue clickValue, Bool16 autoScroll);

// Sets the hilite states of the active and of the deactivated window (HiliteState::unchanged leaves one); with
// a draw mode the highlight or the caret is redrawn when the visible state changed, and the caret refreshed
// when it did not. Styles with their own activate procedure hear of every visible change.
void kxSetHiliteStates(DocumentRef document, HiliteState active, HiliteState deactivated, DrawMode mode);
// The two states, normal or alternate; either output may be null.
void kxGetHiliteStates(DocumentRef document, HiliteState* active, HiliteState* deactivated);

}  // extern "C"

}  // namespace kx
