// Selecting by dragging the mouse, the clicks that styles and hyperlinks take, and the bounds of a laid-out
// range. kxDragSelect itself is declared in kxtext/selection.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"

namespace kx {

// Takes no click: answers 0.
HostValue kxDefaultStyleClickProc(DocumentRecord* document, MouseVerb verb, SelectPoint* downPoint,
                                  SelectPoint* hitPoint, StyleWalk* walk, const uint8_t* text, LinePoint* point,
                                  SelectionModifiers modifiers, HostValue clickValue);
// Does nothing.
void kxDefaultDocumentDragSelectNotifyProc(DocumentRecord* document, MouseVerb verb, SelectionModifiers modifiers,
                                           HostValue result, SelectPoint* first, SelectPoint* last);

// The selection step of one mouse event at `hit` (its offset, flags and position as hit testing left them):
// without `extend` a new range (or, with SelectionModifiers::addRange, an added one) at the hit, widened to the
// unit; with `extend` the last range's moving end goes to the hit, keeping the unit where the drag began. With
// `draw` only what changed is redrawn; with `showCaret` an insertion point left has its caret shown. Raises
// outOfMemory.
void kxTrackSelection(DocumentRecord* document, SelectPoint* hit, SelectionModifiers modifiers, Bool16 extend,
                      Bool16 showCaret, Bool16 draw);
// Hands the click to the click procedure of the style at the last range's first point; answers what it
// answers. On a button-down without SelectionModifiers::extend the selection first becomes an insertion point
// at the hit.
HostValue kxClickStyleRun(DocumentRecord* document, SelectPoint* hit, HostValue clickValue,
                          SelectionModifiers modifiers, MouseVerb verb);
// Hands the click to the callback of the link of `links` that holds the selection's start; answers what the
// callback answers, 0 when no link holds it or under SelectionModifiers::noClickHandlers.
HostValue kxLinkClick(DocumentRecord* document, MouseVerb verb, SelectionModifiers modifiers, MemoryRef links);
// Keeps a drag inside a stretch of text whose style flags are exactly StyleFlags::confinesDrag: the mouse
// (document coordinates) is moved one unit inside each edge of the stretch's bounds it lies on or beyond.
void kxConstrainDragPoint(DocumentRecord* document, Point* mouse);

// The bounding rectangle of the laid-out text of `range` (each selected range for null): with
// `viewCoordinates` less the draw origin, with `scaled` under the device's view scaling. Answers the text top
// of the range's first point. The device is prepared around it; nothing is left in use.
uint16_t kxTextRangeBounds(DocumentRef document, const OffsetPair* range, Bool16 viewCoordinates, Bool16 scaled,
                           Rectangle* out);
// Unites the extent of one range's laid-out lines into `bounds`; `textTop` takes the text top of its first
// point when it is still 0.
void kxAddRangeBounds(DocumentRecord* document, const OffsetPair* range, Rectangle* bounds, uint16_t* textTop);

// The selection list, in use (the caller releases document->selectPoints), at the first record of the last
// range (record 0 for an insertion point).
SelectPoint* kxUseLastRangePoints(DocumentRecord* document);
// Exchanges the two records of a range.
void SwapSelectPoints(SelectPoint* pair);

}  // namespace kx
