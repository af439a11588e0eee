// Nested texts: their records and the nesting stack.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// After record `removed` left the style table (paragraph table with `paragraphs`) of `newCount` records:
// renumbers the runs of every nested text, and the nesting levels' insertion styles for a style.
void RenumberNestedTextRuns(DocumentRecord* document, uint16_t removed, int32_t newCount, bool paragraphs);
// Null in the main text; otherwise a new block of the nested-text refs from the outermost to the current one.
// With `leaveAll` every level is then left. Raises outOfMemory.
MemoryRef kxSaveNestingPath(DocumentRecord* document, bool leaveAll);
// Disposes of the nested texts listed in the blocks of a text's block list.
void DisposeBlockNestedTexts(MemoryRef blockList);
// Marks the current nested text to be placed again when drawn; nothing in the main text.
void kxMarkNestedTextChanged(DocumentRecord* document);

}  // namespace kx

namespace kx {

// Leaves the current nested text and answers it; null in the main text.
NestedTextRef kxLeaveNestedText(DocumentRecord* document);
// Leaves every level, then enters the nested texts of `path` in order and disposes of it.
void kxRestoreNestingPath(DocumentRecord* document, MemoryRef path);
// Disposes of the nested texts of the marks (byte 7) among `length` bytes at `blockOffset` of the block, and
// removes their refs from its list.
void DisposeNestedTextsInRange(TextBlock* block, int32_t blockOffset, int32_t length);

}  // namespace kx

namespace kx {

// Makes `text`, a nested text of the current text, the current text: the document's per-text fields and the
// engine's nested-text slot of character positions take its values, and the text left is pushed on the
// nesting stack. Raises outOfMemory.
void kxEnterNestedText(DocumentRecord* document, NestedTextRef text);

}  // namespace kx

namespace kx {

// 1 when the block's list of nested texts holds one for the mark at `offset` (in the block).
Bool16 BlockHasNestedTextAt(TextBlock* block, int32_t offset);
// In the main text the selection's begin; in a nested text the anchor offset of the outermost nested text of
// the current chain.
int32_t kxTopLevelSelectionOffset(DocumentRecord* document);

}  // namespace kx

namespace kx {

// Makes `text` current through every text that encloses it (null: the main text), after leaving every level;
// answers the path left, which the caller disposes of. With `redraw` the document is drawn again.
MemoryRef kxMakeNestedTextCurrent(DocumentRecord* document, NestedTextRef text, Bool16 redraw);
// For a button-down: hides the caret and enters the nested texts under the window point; 1 when the current
// text changed.
Bool16 kxDragSelectNested(DocumentRef document, const Point* window);

}  // namespace kx
