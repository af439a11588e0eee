// Fitting lines into the page areas: judging a built line against the current area rectangle, the area cursor
// the block formatter moves from line to line, and cutting a line by the exclusion area.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// The default DocumentProcs::fitLineProc. Non-zero when the line just built (context->line, its records ending
// before context->point) is final; 0 when the area moved on or narrowed and the line must be built again. A
// line that only has to move to an area as wide as the old one is shifted and answered final. Raises nothing.
Bool16 kxDefaultDocumentFitLineProc(DocumentRecord* document, LineLayoutContext* context);

// After a final line: the area moves below it, or on to the next area rectangle or page. The area never goes
// past the last rectangle without repeating pages.
void AdvanceLine(DocumentRecord* document, LineLayoutContext* context);
// Steps past template rectangles narrower than EngineGlobals::minLineWidth, at most one page's worth (up to
// the last rectangle without repeating pages). True when the area did not change.
bool SkipNarrowAreas(DocumentRecord* document, LineLayoutContext* context);
// For page areas whose rectangles touch: fits the area to the shape, moving on to later rectangles while the
// line does not fit. With `measureFirst` the record at context->point gets the height of the current style
// first, which sets the area's height.
void FitAreaToShape(DocumentRecord* document, LineLayoutContext* context, bool measureFirst);
// The area becomes the current template rectangle moved by the page offset, narrowed by the page margins
// (with the top margin when `applyTop`).
void LoadAreaRect(DocumentRecord* document, LineLayoutContext* context, bool applyTop);
// True when the block starts below the last rectangle of a bounded page area that does not repeat and does not
// let text run past its end.
bool BlockBeyondLastArea(DocumentRecord* document, LineLayoutContext* context);

// Cuts `line` by the exclusion rectangles it crosses (except those anchored to a text offset after
// `lineOffset`): its edges move in where less than `minimumWidth` is left beside a rectangle, `*lowestBottom`
// takes the smallest bottom of those rectangles (0x7FFFFFFF - line top when none), and `pieces` is refilled
// with the crossing parts sorted by left edge and followed by a sentinel beyond the line. Answers the number of
// pieces; 0 (pieces untouched) in a nested text, for an empty exclusion area or a line that misses it. With
// `parFlags` ParFlags::clearsExclusions every rectangle counts as spanning the whole width. Raises
// outOfMemory.
int32_t kxCutLineByExclusions(DocumentRecord* document, Rectangle* line, int32_t minimumWidth, int32_t* lowestBottom,
                              int32_t lineOffset, uint16_t parFlags, MemoryRef pieces);
// True when exclusion rectangle `rectNumber` (from 1) is anchored to a text offset after `lineOffset`.
bool IsAreaAnchoredAfter(DocumentRecord* document, int32_t lineOffset, uint16_t rectNumber);

}  // namespace kx
