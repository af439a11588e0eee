// Drawing one laid-out line: its shading, its runs through their styles' draw procedures, the marks of
// invisible characters, tab leaders, nested texts, its borders and the highlight of its selected part, either
// straight onto the device or band by band through an off-screen bitmap.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/linedraw.h"
#include "kxtext/text.h"

namespace kx {

// Slack, in document units, above a line's top and below its bottom within which the line still counts as
// visible; on a paragraph's first line the paragraph's space before is added above.
inline constexpr int32_t lineVisibleSlack = 24;

// Draws the line whose first record is `first` (in the block's records, in use; `text` is the block's text, in
// use). `offset` is the drawing offset (device origin less draw origin), `clip` the device clip rectangle and
// `areaRects` the page area's template rectangles (in use). The walk is moved along the line's runs; `context`
// is advanced (line and paragraph numbers, the paragraph walk, the offset after the line); `runsDrawn` (when
// given) counts the runs handed to a draw procedure and `extent` (when given) receives the line's place, drawn or
// not. Answers the number of records the line takes, which the caller steps over. Raises what the drawing
// procedures and the layout of the previous block raise.
uint16_t kxDrawLine(DocumentRecord* document, TextBlock* block, const uint8_t* text, LinePoint* first, StyleWalk* walk,
                    Point* offset, Rectangle* clip, Rectangle* areaRects, LineDrawContext* context, int32_t* runsDrawn,
                    LineExtent* extent, DrawMode mode);
// The records from `point` up to and including the first that ends its line, or up to the last before the
// terminator; 0 when `point` is the terminator.
uint16_t CountLinePoints(const LinePoint* point);
// Non-zero when `offset` (in the block) lies inside the block's `length` bytes, the byte there is the
// nested-text mark and the block holds a nested text at that offset.
Bool16 IsNestedTextMark(TextBlock* block, const uint8_t* text, int32_t offset, int32_t length);
// The bytes of the run at `runOffset` (in the block's text) that go to the draw procedure: trailing blanks
// are dropped at a line end (and from a run whose blanks take extra width at a special end), a closing control
// character elsewhere. Units of a fixed-size style are never cut.
int32_t VisibleRunLength(DocumentRecord* document, const LinePoint* point, StyleWalk* walk, const uint8_t* text,
                         int32_t runOffset, int32_t length, int32_t extraWidth);

}  // namespace kx
