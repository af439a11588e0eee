// Right-to-left runs: the direction of a paragraph, the visual order of the right-to-left runs of a line, the
// mirroring of a line inside the page bounds, and the second caret edge where the direction changes.
//
// A direction run is a longest sequence of neighbouring records of one line that agree on
// LinePointFlags::rightToLeft. Record counts of 0 mean "to the end of the line".
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/text.h"

namespace kx {

// The direction of a paragraph: its flags2 word read as a signed number, or the system's direction when that
// word is 0 or `par` is null. Callers compare the answer with -1 (right to left).
int16_t GetRunDirection(EngineGlobals* globals, const ParInfo* par);

// 1 when the system's direction changed since the document last looked: every text block then gets
// TextBlockFlags::fixPoints, every select point goes stale and the cached caret is cleared. Else 0.
Bool16 kxCheckSystemDirection(DocumentRecord* document);

// The records from `point` that share its direction: forwards up to and including one that ends its line, or
// backwards up to and including one that starts it; at most `most` (0 for no limit). At least 1.
uint16_t CountSameDirectionRun(const LinePoint* point, uint16_t most, bool backwards);

// True when a record from `first` to the end of its line (or among `count`) is right to left.
bool LineHasRightToLeft(const LinePoint* first, uint16_t count);

// Puts the records of each right-to-left run of the line from `first` in visual order: the last in text order
// leftmost, each keeping its width, from the left edge of the run's first record.
void ReorderRightToLeftRuns(LinePoint* first, uint16_t count);

// Mirrors each direction run of the records from `first` inside `bounds` (each run keeps its inner order).
void kxOffsetDirectionRuns(DocumentRecord* document, const Rectangle* bounds, int16_t direction, LinePoint* first,
                           uint16_t count);

// bounds.left + bounds.right - x.
int32_t MirrorX(const Rectangle* bounds, int32_t x, int16_t direction);
// The rectangle's left and right edges become the mirrors of its right and left.
void MirrorRectangleHorizontally(const Rectangle* bounds, Rectangle* rect, int16_t direction);
// The horizontal move that takes the direction run of `point` to its mirrored place inside `bounds`. `point`
// must be the first record of its run or lie in a line whose earlier records precede it in memory.
int32_t kxRunMirrorShift(const Rectangle* bounds, const LinePoint* point, int16_t direction);
// The horizontal extent of `count` records from `first` (their first and last), or with 0 of all records to
// the end of the line. Either output may be null.
void RunExtent(const LinePoint* first, uint16_t count, int32_t* left, int32_t* right);

// Sets the caret edges of `point` (whose linePointIndex is a record of `block`) where the text direction
// changes: caretH2 takes the edge of the neighbouring run, or caretH moves to the edge of its own run. With no
// text only caretH2 = caretH. The block's records must be laid out; nothing is left in use.
void kxRightToLeftCaret(DocumentRecord* document, TextBlock* block, SelectPoint* point);

}  // namespace kx
