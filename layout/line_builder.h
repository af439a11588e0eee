// The default line-building procedure: one line of a text block from the block's cached positions and classes,
// broken by the document's break procedure, split into runs, given its height run by run, and flowed around
// the exclusion area; the default tab-position procedure and the small operations the builder uses.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"

namespace kx {

// The index of the sentinel that ends a line's stops list.
inline constexpr int32_t stopSentinelIndex = 0x7FFFFFF0;
// A width no line reaches: the available width without wrapping, the piece limit without exclusion pieces.
inline constexpr int32_t unlimitedWidth = 0x7FFFFFF0;

// One stop of the line being built: a tab, a soft hyphen, a line break kept inside the line, or a gap left for
// the exclusion area. The stops list (LineLayoutContext::stopsRef) is sorted by index and ends with a record
// whose index is stopSentinelIndex.
struct LineStop {
    int32_t index;       // block index after the stop character; for a gap where the text resumes
    int32_t advance;     // from the x before the stop character to where the following text starts
    int32_t gapLimit;    // gap: the exclusion piece's left edge from the line's left edge
    int32_t gapStart;    // gap: the exclusion piece's left edge
    int32_t gapX;        // gap: the x where the gap begins
    int32_t width;       // measured width of the stop character; 0 for a gap
    uint16_t tabIndex;   // a tab's stop: pointExtraTab with the stop's index, or 0 for a default position
    uint16_t charClass;  // the character's class word; 0 marks a gap
};
static_assert(sizeof(LineStop) == 28);
static_assert(std::has_unique_object_representations_v<LineStop>);

// The default ParProcs::buildLineProc. Builds one line at context->point (the first record of a new line, the
// walk at its first offset, maxLineChars set), appends its records, sets context->lineChars and moves
// context->positions and classes past it; the record after the line is left as the start of the next one. The
// text block's text, points and stops are used only for the call. Raises what the memory manager and the
// document's procedures raise.
void kxDefaultParBuildLineProc(DocumentRecord* document, LineLayoutContext* context);

// The default ParProcs::tabPositionProc: the x where the text after a tab starts. `xBefore` is the x before the
// tab, `offsetAfter` the text offset after it, `left` and `right` the area's left and the line's right edges,
// `textAfter` and `positions` the bytes and positions from the character after the tab, `charsLeft` how many of
// them belong to the line. `*tabIndex` takes pointExtraTab + the stop's index, or 0 for a default stop. The
// walk is not moved.
int32_t kxDefaultParTabPositionProc(DocumentRecord* document, StyleWalk* walk, int32_t xBefore, int32_t offsetAfter,
                                    int32_t left, int32_t right, const uint8_t* textAfter, int16_t charsLeft,
                                    int32_t* positions, uint16_t* tabIndex);

// The x tab positions count from for a line whose left edge is `lineLeft`: the document's tab base (or, when
// that is -1, the page area's left; any other negative value, the line's left) plus the page's left inset.
int32_t kxComputeTabOrigin(DocumentRecord* document, int32_t lineLeft);

// The stop the walk's paragraph offers after `x` (the caller passes the x before the tab plus 1) and before
// `right`: a set stop (answer pointExtraTab + its index), the hanging stop of a hanging indent, or a default
// stop at the next multiple of the tab spacing (both answering 0). `*stop` takes it, its position relative to
// `tabBase`.
uint16_t FindNextTabStop(StyleWalk* walk, int32_t tabBase, int32_t right, int32_t x, TabStop* stop);

// Grows the line (`line`, its running ascent, descent and leading) by the run `run`, `before` records after the
// line's first; earlier records of the line follow a growth. Sets the run's textTop and bottom. `nested` is the
// run's nested text, or null. The context's walk stands in the run.
void AddRunHeight(DocumentRecord* document, LineLayoutContext* context, int16_t* ascent, int16_t* descent,
                  int16_t* leading, LinePoint* run, uint16_t before, Rectangle* line, NestedTextRef nested);

// Commits context->point and answers the next free record, appending 18 cleared records when none is left
// (context->point then points into the moved records). Raises outOfMemory.
LinePoint* CommitLinePoint(LineLayoutContext* context, LinePoint* point);

// The stop at `index` in the stops list (in use by the caller), inserted when missing (its fields then for the
// caller to set, `*earlierExtra` 0); for an existing one `*earlierExtra` takes its advance less its width.
// Raises outOfMemory.
LineStop* FindStop(MemoryRef stops, int32_t index, int32_t* earlierExtra);

// Hands the last `count` records before context->point to DocumentProcs::adjustLineProc with `piece` (its
// bottom the line's), and takes the line's bottom back from the piece.
void AdjustLinePiece(DocumentRecord* document, LineLayoutContext* context, Rectangle* piece, uint16_t count,
                     ParInfo* par);

// Restarts the line at context->area's top (set by the caller below the exclusions met), moving on to later
// areas while that top lies at or below the current area's bottom.
void MoveLineBelow(DocumentRecord* document, LineLayoutContext* context);

}  // namespace kx
