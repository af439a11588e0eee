// Nested texts: layout, drawing and file data.
//
// The line builder measures a nested text's mark as one character as wide as the nested text; after a block of
// the main text is laid out, every nested text anchored in it is moved to sit at its mark.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Does nothing.
void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord* document, DrawRecord* draw, Rectangle* deviceRect,
                                           Point* offset, StyleWalk* walk);

// Places the nested texts anchored in the block, and theirs in turn.
void kxLayoutBlockNestedTexts(DocumentRecord* document, TextBlock* block);

// The index of the first of `count` class words that marks a nested text (CharClass::control and
// CharClass::invisible both set), or `count` when none does.
int32_t FindNestedTextMark(const uint16_t* classes, int32_t count);
// The nested text of the mark at block index `index` of context->block: the entry of the block's list
// numbered by the marks before it; null when the list has none.
NestedTextRef NestedTextOfMark(LineLayoutContext* context, int32_t index);

// 1 when a nested text is current and it holds a grid of nested texts.
Bool16 kxIsNestedTextGrid(DocumentRecord* document);
// Measures the current nested text once its last block has been laid out: its text width, bounds, ascent and
// descent, and the alignment of its lines.
void kxMeasureNestedText(DocumentRecord* document);
// The block's character positions for the line builder, in use, as kxBuildCharLocs gives them; in a grid
// holder the grid's members are sized first. The caller releases them as kxBuildCharLocs says.
int32_t* kxBuildLayoutCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positions, MemoryRef* classes);

// The shift that aligns the line starting at `first` within `width`: width less the line's width, halved when
// `flags` centres lines. `count` takes the line's number of records.
int32_t AlignNestedTextLine(const LinePoint* first, int32_t width, int32_t* count, NestedTextFlags flags);
// The sum of the column widths of the first table row among the record's paragraph runs; 0 when none.
int32_t NestedTextTableWidth(DocumentRecord* document, const NestedTextContext* record);
// Moves the nested text's current record so that it sits at its mark (`markRect`, `mark` in `block`).
void PlaceNestedText(DocumentRecord* document, NestedTextRef text, const Rectangle* markRect, const LinePoint* mark,
                     TextBlock* block);
// The block's list entry before `text` (`previous`) or after it; null when none.
NestedTextRef SiblingNestedText(TextBlock* block, NestedTextRef text, bool previous);
// The line record of the block's mark number `index` (from 0): the first at or after the mark, or the last before
// the terminator. The block's line records are left in use for the caller.
LinePoint* MarkLinePoint(TextBlock* block, int32_t index);
// Sizes the members of the grid held by `holder` (record 0 of the current nested text) in `block`; answers the
// grid's width.
int32_t LayoutNestedTextGrid(DocumentRecord* document, NestedTextContext* holder, TextBlock* block);
// Each nested text of the block back to its least width (`toMinimum`), or marked to be laid out again.
void ResetBlockNestedTexts(DocumentRecord* document, TextBlock* block, bool toMinimum);
// For a line being built that holds a nested text's mark, when the room left in the area of the last placed
// line is taller than the line: moves the paragraphs of the first such nested text (its first record) down
// from the line's top, each that would end below the room into the next page area, leaving context->line on
// the last one and the context in the area it reached. 1 when it moved them; 0, with nothing changed, when
// the line has no such mark or the nested text's first paragraph does not fit the room. Raises nothing.
Bool16 kxFlowNestedTextAcrossAreas(DocumentRecord* document, LineLayoutContext* context);

// Draws the nested text of the mark at `offset` (in the walk's block) of a line being drawn: `visible` is the
// line's visible rectangle on the device, `record` the line drawer's record for the mark's run and `origin`
// the drawing offset.
void kxDrawNestedTextAtMark(DocumentRecord* document, StyleWalk* walk, Rectangle* visible, DrawRecord* record,
                            int32_t offset, Point* origin);

}  // namespace kx
