// Display and update: the pass that lays out and draws a range of text, the redraw of the page areas, the
// page count, the redraw of the selection, and the small device and caret routines the rest of the layout
// code shares.
//
// Every routine runs on the document record of the text being addressed and puts back, before it returns,
// whatever it swapped in for the call (device, shapes, draw origin, nesting). Failures of layout and of the
// drawing procedures are raised to the caller's frame once that state is back.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/linedraw.h"
#include "kxtext/selection.h"
#include "layout/page_areas.h"
#include "platform/windows/offscreen.h"

namespace kx {

// Lays out and draws [start, end) (end -1 for the text's end); answers the offset after the last line drawn.
int32_t kxUpdateText(DocumentRecord* document, DeviceRecord* device, int32_t start, int32_t end,
                     NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret);
// Redraws the page areas; nothing for draw mode none.
void kxDrawPageAreas(DocumentRecord* document, DeviceRecord* device, Point* delta, Shape visible, DrawMode mode);

}  // namespace kx

namespace kx {

// Counts the repeating pages again after an insertion, redrawing the page areas when the count changed.
void kxUpdatePageCount(DocumentRecord* document, DrawMode mode);

}  // namespace kx

namespace kx {

// The pass under kxUpdateText: lays out the blocks of [start, end) (end -1: the main text's end, drawn from the
// main text with the nesting put back afterwards) and draws each line that meets the visible shape (the
// document's visible area for null) on `device` (the document's own for null), erasing the page area around
// the lines as the mode asks. `delta` shifts everything drawn. With `drawCaret` the caret is drawn again at the
// end. Answers the text offset after the last line drawn, or the text length when none was.
int32_t kxLayoutAndDraw(DocumentRecord* document, DeviceRecord* device, int32_t start, int32_t end,
                        NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret);
// Draws [range->first, range->second) of the document with the device, visible shape and page shape given in
// force for the call (each null for the document's own), then its page areas.
void kxDisplayRange(DocumentRef document, const OffsetPair* range, DeviceRecord* device, Shape visible, Shape page,
                    Point* delta, DrawMode mode);
// The same from the start of line `firstLine` to the end of line `lastLine` (numbers from 1).
void kxDisplayLines(DocumentRef document, int32_t firstLine, int32_t lastLine, DeviceRecord* device, Shape visible,
                    Shape page, Point* delta, DrawMode mode);
// Repeating pages of the text: 1 without repeating pages. Lays nothing out.
uint16_t kxCountPages(DocumentRecord* document);
// Redraws the selection highlight, or the caret. With `collapse` the selection first becomes an insertion
// point at its start. Else with an insertion point the caret procedure gets `verb` (preceded by refresh for
// redraw); else the lines of `range` (the selection for null) are drawn again off-screen.
void kxDrawSelection(DocumentRecord* document, int16_t collapse, const OffsetPair* range, CaretVerb verb);
// Empties `shape` and adds to it the rectangles the highlight of `range`, of the list `ranges` (OffsetPair
// records) or of the selection would invert; nothing is drawn and the selection is left as it was. Answers 1
// when the shape is not empty.
Bool16 kxGetHiliteShape(DocumentRef document, const OffsetPair* range, MemoryRef ranges, Shape shape);
// Draws every line of the current nested text with its rectangles as they were laid out; `bounds` takes the
// top and bottom of the lines (its left and right are left alone). Nothing when no nested text is current.
void kxDrawNestedText(DocumentRecord* document, Rectangle* bounds, Rectangle* clip, Point* origin);
// Prepares `device` (the document's for null) through DocumentProcs::prepareDeviceProc with the page colour and
// sets its clip from `clip` (the visible area for null). Answers the device prepared; the caller releases it with
// prepareDeviceProc(document, release, device, nullptr).
DeviceRecord* kxPrepareDevice(DocumentRecord* document, DeviceRecord* device, Shape clip, ClipMode mode);
// Hands `verb` to DocumentProcs::caretProc when the selection is an insertion point; nothing with a range.
void kxDrawCaret(DocumentRecord* document, CaretVerb verb);
// Applies the document's view scaling to a draw record: both points about the scale origin moved by `offset`,
// the two heights by the factor alone. Nothing for a factor of 0.
void kxScaleDrawRecord(DocumentRecord* document, const Point* offset, DrawRecord* record);
// Lays the main text out up to the block of `offset` (pinned; -1 the insertion point), walking back to the first
// block that still needs it. `quick` lays out without forcing the block itself. Nothing under
// DocumentAttribute::caretCreated. The nesting is put back.
void kxFormatThrough(DocumentRef document, int32_t offset, Bool16 quick);
// The offset where the laid-out line holding `offset` starts (`atEnd` 0) or ends (`atEnd` 1). Offsets 0 and
// the text length, and offsets of a block whose lines are out of date, are answered as they are.
int32_t kxLineEdgeOffset(DocumentRecord* document, int32_t offset, Bool16 atEnd, Bool16 load);
// Erases the template rectangles of the page area from `first` through `count` rectangles through the walk
// over the page area; with document flag pageColorBackground (and pages not repeating down) every rectangle.
void kxErasePageRects(DocumentRecord* document, const Rectangle* rectangles, int32_t count, int32_t pageIndex,
                      Point* offset);

}  // namespace kx
