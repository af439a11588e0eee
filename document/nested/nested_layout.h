// Nested texts: layout, drawing and file data.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Does nothing.
void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord* document, DrawRecord* draw, Rectangle* deviceRect,
                                           Point* offset, StyleWalk* walk);

}  // namespace kx

namespace kx {

// Places the nested texts anchored in the block, and theirs in turn.
void kxLayoutBlockNestedTexts(DocumentRecord* document, TextBlock* block);

}  // namespace kx

namespace kx {

// The index of the first of `count` class words that marks a nested text (CharClass::control and
// CharClass::invisible both set), or `count` when none does.
int32_t FindNestedTextMark(const uint16_t* classes, int32_t count);
// The nested text of the mark at block index `index` of context->block: the entry of the block's list
// numbered by the marks before it; null when the list has none.
NestedTextRef NestedTextOfMark(LineLayoutContext* context, int32_t index);

}  // namespace kx

namespace kx {

// 1 when a nested text is current and it holds a grid of nested texts.
Bool16 kxIsNestedTextGrid(DocumentRecord* document);
// Measures and places the current nested text once its last block has been laid out.
void kxMeasureNestedText(DocumentRecord* document);
// The block's character positions for the line builder, in use, as kxBuildCharLocs gives them; in a grid
// holder the grid's members are sized first. The caller releases them as kxBuildCharLocs says.
int32_t* kxBuildLayoutCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positions, MemoryRef* classes);

}  // namespace kx

namespace kx {

// Draws the nested text of the mark at `offset` (in the walk's block) of a line being drawn: `visible` is the
// line's visible rectangle on the device, `record` the line drawer's record for the mark's run and `origin`
// the drawing offset.
void kxDrawNestedTextAtMark(DocumentRecord* document, StyleWalk* walk, Rectangle* visible, DrawRecord* record,
                            int32_t offset, Point* origin);

}  // namespace kx
