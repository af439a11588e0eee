// Page-placed embeds: embeds that stand on the page as rectangles of the exclusion area, with the text flowing
// around them. Each is a FloatingEmbed in a block of its own, the value of its exclusion rectangle while the
// document has DocumentAttribute2::hasFloatingEmbeds. Rectangle numbers are those of the exclusion area, from 1.
// Every operation does nothing on a document without page-placed embeds, and the numbered ones nothing for a
// number outside 1 to the count (the get operations then clear their outputs).
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/embed.h"

namespace kx {

// Releases every page-placed embed of the document (verb release) and frees its record; the exclusion area
// keeps its rectangles with their values cleared.
void kxReleaseFloatingEmbeds(DocumentRecord* document);
// Aligns the page-placed embeds that have alignment bits to the page area, and moves their exclusion
// rectangles with them (no drawing).
void kxAlignFloatingEmbeds(DocumentRecord* document);

}  // namespace kx

namespace kx {

// Hands every page-placed embed of the document to its procedure with `verb`, in rectangle order, with the
// nesting left and the document's device prepared for the time of the calls.
void kxCallFloatingEmbedProcs(DocumentRecord* document, FloatingEmbedVerb verb);

}  // namespace kx

namespace kx {

// The default record procedure: draws a kind-0 record's embed framed, filled and bordered through
// kxDefaultEmbedCallback (draw), its selection frame (redraw), and gives back its uses of the embed and of
// its holder style (release). Answers 0.
int32_t kxDefaultFloatingEmbedProc(DocumentRecord* document, FloatingEmbed* embed, Rectangle* exclusionRect,
                                   Point* offset, FloatingEmbedVerb verb);

// A copy of the record of rectangle `number`, with both rectangles moved to where the exclusion rectangle is.
void kxGetFloatingEmbed(DocumentRef document, int32_t number, FloatingEmbed* out);
// Replaces the record of rectangle `number`: aligned again when its alignment bits changed, its embed fitted
// (kind 0), anchored again when the anchored flag changed (anchorOffset -1: the offset under embedBounds'
// top-left), and the exclusion rectangle becomes its embedBounds. Raises outOfMemory.
void kxChangeFloatingEmbed(DocumentRef document, int32_t number, const FloatingEmbed* record, DrawMode mode);
// The picture, inner and outer rectangles of rectangle `number` as drawn (kxFloatingEmbedRects); each may be
// null.
void kxGetFloatingEmbedRects(DocumentRef document, int32_t number, Rectangle* picture, Rectangle* inner,
                             Rectangle* outer);
// The drawing rectangles of a record whose exclusion rectangle is `exclusionRect`, moved by (its top-left -
// embedBounds' top-left) - the draw origin: picture = drawBounds, inner = embedBounds inset by the frame inset,
// outer = embedBounds. Each output may be null.
void kxFloatingEmbedRects(DocumentRecord* document, const FloatingEmbed* record, const Rectangle* exclusionRect,
                          Rectangle* picture, Rectangle* inner, Rectangle* outer);
// Moves an aligned record's two rectangles across so that embedBounds sits left, centred or right in the page
// area (narrowed by DocInfo::extraMargins under DocInfoFlags::extraMarginsApply); nothing without alignment
// bits.
void kxAlignFloatingEmbed(DocumentRecord* document, FloatingEmbed* record);
// Fits a kind-0 record's embed to its rectangles: clipped drawing, the inner rectangle's size, and drawBounds
// relative to the inner rectangle as the picture bounds.
void kxFitFloatingEmbed(FloatingEmbed* record);

// Selection. kxSelectFloatingEmbed selects rectangle `number`; kxDeselectFloatingEmbeds makes every selected
// record unselected and changed; with `draw` each redraws (verb redraw) when something changed.
void kxSelectFloatingEmbed(DocumentRef document, int32_t number, Bool16 draw);
void kxDeselectFloatingEmbeds(DocumentRef document, Bool16 draw);
// The number of selected records and, when `list` is given, a new block (the caller's) of their 16-bit
// rectangle numbers in ascending order, or null when none is selected. Raises outOfMemory.
int32_t kxSelectedFloatingEmbeds(DocumentRef document, MemoryRef* list);
// Removes every selected record with its exclusion rectangle, then redraws with the draw mode.
void kxDeleteSelectedFloatingEmbeds(DocumentRef document, DrawMode mode);
// Frames the record's outer rectangle on the document's device in `color`.
void kxFrameFloatingEmbed(DocumentRecord* document, ColorRef color, const Rectangle* exclusionRect,
                          const FloatingEmbed* record);
// With a draw mode: marks the page areas for redrawing, updates the whole text and draws every record.
void kxRedrawFloatingEmbeds(DocumentRef document, DrawMode mode);

}  // namespace kx

namespace kx {

// Places a copy of `record` on the page as exclusion rectangle 1 (before all others), aligned to the page area
// when it has alignment bits and, when anchored, tied to the paragraph of its anchorOffset. A record without a
// procedure gets the default one, which draws a kind-0 record's embed with kxDefaultEmbedCallback. A kind-0
// record holds one use of its embed and of a style record that keeps the embed in the style table (its
// callback `callback`, kxDefaultEmbedCallback for null). Redraws with the draw mode. Raises outOfMemory.
void kxAddFloatingEmbed(DocumentRef document, const FloatingEmbed* record, EmbedCallback callback, DrawMode mode);

}  // namespace kx
