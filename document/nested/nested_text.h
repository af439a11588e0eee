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
