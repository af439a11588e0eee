// Selection ranges and select points: setting and reading the selection, widening it to units, the caret
// position of a point on its laid-out line, stale marking after edits, and the overlap of drawn text with the
// selection. The exported calls are declared in kxtext/selection.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/selection.h"
#include "layout/drag_select.h"

namespace kx {

// Marks the text blocks of [begin, end), and every enclosing text whole, for layout again, and the selection
// points at or after the first block marked stale. The nesting is put back. Raises outOfMemory.
void kxInvalidateText(DocumentRef document, int32_t begin, int32_t end);
// The same for the current text only.
void kxInvalidateTextLevel(DocumentRecord* document, int32_t begin, int32_t end);
// Marks every point of the selection stale and sets DocumentAttribute::selectPointsStale. With `hideCaret`, an
// insertion point whose caret is shown and still placed has it hidden first.
void kxInvalidateSelectPoints(DocumentRecord* document, Bool16 hideCaret);
// Narrows `range` to the part of it inside the first selected range it overlaps; true when one does. Nothing
// overlaps while the highlight is off or in an alternate state. With both rectangles, `out` becomes `bounds`
// narrowed horizontally to the caret places of the narrowed ends (with no overlap: empty at its right edge).
bool kxClipRangeToSelection(DocumentRecord* document, OffsetPair* range, const Rectangle* bounds, Rectangle* out);
// Moves the offset (held within the text) off hidden text, when the document hides it, and out of the middle
// of a multi-byte character or fixed-size unit in `direction`; true when it moved.
bool kxSnapSelectionOffset(DocumentRecord* document, int16_t direction, int32_t* offset);
// Finds the first selected range whose ends meet the next point (touching ranges count too) and lowers the
// range count: 0 when there is none, 1 when it was the only range, 2 when one of several; `index` then takes
// the record from which the caller deletes that many records.
int16_t kxDropEmptySelectionRange(DocumentRecord* document, int32_t* index);
// Deletes empty ranges while kxDropEmptySelectionRange finds one, keeping two records in the list when the
// selection becomes an insertion point (the second a copy of the first).
void DropEmptySelectionRanges(DocumentRecord* document);

// Makes the selection an insertion point at the pinned offset, without drawing.
void kxSetInsertionPoint(DocumentRecord* document, int32_t offset);

// Fills the point's block position from its offset (held within its text): line record index and both caret
// edges; clears SelectPointFlags::stale. Lays out and loads the point's block; nothing is left in use. Raises
// what the layout raises.
void kxComputeSelectPoint(DocumentRecord* document, SelectPoint* point);
// The caret place of the point in document coordinates, the point computed first when stale.
int32_t kxSelectPointX(DocumentRecord* document, SelectPoint* point);

// The two points of a range, lower offset first (the first for equal offsets).
void OrderRangePoints(const SelectPoint* pair, const SelectPoint** lower, const SelectPoint** higher);

// The unit of a drag selection around `offset`: the word (with `leftSide`), paragraph, line, style run or
// control-character stretch that exactly one unit bit of `modifiers` asks for (the style run gives way to any of
// the others); otherwise begin = end = offset. Either output may be null.
void kxUnitAroundOffset(DocumentRecord* document, SelectionModifiers modifiers, int32_t offset, int32_t* begin,
                        int32_t* end, Bool16 leftSide);

// As kxGetSelection, and the text the first point belongs to (`nestedText` may be null).
void kxGetSelectionAndNestedText(DocumentRef document, int32_t* start, int32_t* end, NestedTextRef* nestedText);
// The number of selected ranges; 0 for an insertion point.
uint16_t kxCountSelectionRanges(DocumentRef document);
// Makes `nestedText` current through every text that encloses it, then sets the selection in it.
void kxSetSelectionInNestedText(DocumentRef document, NestedTextRef nestedText, int32_t start, int32_t end,
                                SelectionModifiers modifiers, DrawMode mode);
// Selects the whole main text, leaving every nested text; with a draw mode the old selection is taken away
// first.
void kxSelectAll(DocumentRef document, DrawMode mode);
// Moves one end of the selection by `distance` bytes (negative towards the start): the moving end follows the
// anchor rules of the arrow keys. With `byPoint` the move goes through a mouse drag to the caret place of the
// new offset, so that the unit bits apply. Nothing is drawn without `byPoint`.
void kxMoveSelectionBy(DocumentRef document, int32_t distance, SelectionModifiers modifiers, Bool16 byPoint);

}  // namespace kx
