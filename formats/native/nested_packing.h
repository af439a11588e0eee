// The nested texts of a text block in the engine's own file.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/pack.h"
#include "kxtext/text.h"

namespace kx {

// Packs the nested texts anchored in the block, each with its records, runs, links and text blocks (whose own
// nested texts follow in turn). A block with none packs the single number 0.
void PackNestedTexts(PackStream* stream, TextBlock* block);

// Reads the nested texts so written into the block's nested-text list; `enclosing` is the nested text that
// holds the block (null in the main text) and `depth` the nesting level of the block. Answers the count
// read. More levels than maxNestingDepth, or counts the data cannot hold, raise badFormat; what was made is
// then already in the block's list, where the document's disposal finds it.
int32_t UnpackNestedTexts(DocumentRecord* document, PackStream* stream, TextBlock* block, NestedTextRef enclosing,
                          int32_t depth);

// A run list: its count, then its runs. Reading sizes the list to the count; a negative count or one the data
// cannot hold raises badFormat.
void PackNestedRuns(PackStream* stream, MemoryRef runs);
void UnpackNestedRuns(PackStream* stream, MemoryRef runs);

// Steps over a count and that many pairs of numbers.
void SkipLongPairs(PackStream* stream);

}  // namespace kx
