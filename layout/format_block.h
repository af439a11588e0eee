// Formatting text blocks into lines.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// What a finished block layout clears: the block no longer asks for any kind of layout.
inline constexpr TextBlockFlags clearedByLayout = TextBlockFlags::needsLayout | TextBlockFlags::moved |
                                                  TextBlockFlags::notLaidOut | TextBlockFlags::layoutPending |
                                                  TextBlockFlags::forceLayout | TextBlockFlags::fixPoints;

// Brings the block's lines up to date when its flags ask for it (layoutWanted), laying out earlier blocks that
// still need it first and moving the later blocks when the block's height changed. `change`, when given, takes
// what moved or changed. With `onlyThis` the block is laid out even when only forceLayout is set, and in fixed
// line-height mode its lines are built for real. Called with the text blocks in use; `block` points into them.
// Raises what the memory manager and the layout procedures raise.
void kxFormatBlock(DocumentRecord* document, TextBlock* block, LayoutChange* change, int16_t onlyThis);

// Builds the lines of one block (all of them, only the tail after an edit, its one empty or hidden record, or
// its one record beyond the page area) and ends with DocumentProcs::paginateBlockProc. Leaves the block
// formatted; nothing is left in use. Raises as kxFormatBlock.
void kxFormatBlockLines(DocumentRecord* document, TextBlock* block, LayoutChange* change);

// Works out the block's firstLineNumber, firstParNumber, lineCount and parCount from the block before it and
// its records (or its paragraph ends while it is not laid out). `block` points into the document's blocks.
void CountBlockLines(DocumentRecord* document, TextBlock* block);

// Opens the context's area state for a block whose layout starts at context->point: locks the page-area shape,
// finds where the first line goes (from the record before it, the earlier blocks' end, or the page's top),
// loads the area, allocates the pieces list and tells the layout-notify procedure. context->block,
// pointsRef and point must be set. Raises outOfMemory.
void BeginBlockLayout(DocumentRecord* document, LineLayoutContext* context);
// Closes what BeginBlockLayout opened: the last template rectangle's bottom is put back, the shape released,
// the pieces list disposed of.
void EndBlockLayout(DocumentRecord* document, LineLayoutContext* context);

// LineLayoutContext::lastArea while no block layout holds the page area: set it before a layout that may fail
// opens, and AbandonBlockLayout is owed only once it has changed.
inline constexpr int32_t pageAreaNotHeld = -2;
// Lets go of what BeginBlockLayout took without telling the layout-notify procedure, for a layout that failed:
// the last template rectangle's bottom is put back, the shape released, the pieces list disposed of.
void AbandonBlockLayout(DocumentRecord* document, LineLayoutContext* context);

// Sets context->lineFlags, areaNumber and prevLine from whatever precedes context->point; part of
// BeginBlockLayout.
void FindLayoutStart(DocumentRecord* document, LineLayoutContext* context);

// Gives an empty (or all-hidden) block its one record and terminator, with the height of the style in force.
void FormatEmptyBlock(DocumentRecord* document, LineLayoutContext* context);

// True when the document hides hidden text and every style run over the block's text is hidden.
bool BlockAllHidden(DocumentRecord* document, TextBlock* block);

// After the block's last line: marks a line that goes on in the next block, builds the empty line after a
// final break, writes the terminator and copies the last visible record to TextBlock::endPoint.
void FinishBlockLines(DocumentRecord* document, LineLayoutContext* context);

// Throws the line just built away: its records go back to the free ones and the area is recomputed.
void ResetLine(DocumentRecord* document, LineLayoutContext* context);

// Marks the records after the terminator at context->point with terminatorFlags.
void ClearPointSlots(LineLayoutContext* context);

// Narrows `area` by the paragraph's indents for the line whose first record is `first` (first indent on a
// paragraph's first line and on a block's first record, border allowance, bullet).
void AddParIndents(DocumentRecord* document, LineLayoutContext* context, Rectangle* area, const LinePoint* first);

// A fit procedure that keeps refusing a line would hold the formatter for ever; after this many attempts
// the line stays where it was last built.
inline constexpr int32_t maxLineFitAttempts = 256;

// Opens, steps or leaves the table cell area as the paragraph at the layout's walk is a table row or not.
void KeepTableState(DocumentRecord* document, LineLayoutContext* context);

}  // namespace kx
