// Text blocks: finding the block of an offset, keeping the blocks within the size limit, bringing in text
// that stays in a file, and turning a block's bytes into 16-bit characters and back.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "memory/failure.h"

namespace kx {

// The block that holds `offset`: an offset equal to a block's end belongs to the next block, a negative one to
// the first and one at or past the text's end to the last. `index`, when given, takes the block's position.
// With `load` the block's text is brought in; with `format` the block is laid out first. The block list is left
// in use; the caller releases document->textBlocks. Raises what loading raises.
TextBlock* kxFindTextBlock(DocumentRecord* document, int32_t offset, uint16_t* index, bool format, bool load);

// The address of the byte at `offset`, its block's text loaded and left in use (`*text` names the block to
// release), and in `bytesLeft` the bytes from there to the block's end. Null, nothing in use, at or past the
// text's end.
uint8_t* kxUseTextAtOffset(DocumentRecord* document, int32_t offset, MemoryRef* text, int32_t* bytesLeft);

// The insertion offset for currentPosition, 0 for other negative offsets, the text length for offsets past it.
int32_t kxPinOffset(DocumentRecord* document, int32_t offset);

// Fills `block` as a new block at `startOffset`: it owns `text` when given (and ends after its bytes), else a
// new empty byte block unless `noText`. Allocates under the document's memory id; raises outOfMemory.
void InitTextBlock(DocumentRecord* document, int32_t startOffset, MemoryRef text, TextBlock* block, bool noText);

// One pass over the blocks: removes empty ones (but a lone block) and merges marked ones into the next,
// splits those above the limit. Non-zero when any block was split, merged or removed.
Bool16 kxNormalizeTextBlocks(DocumentRecord* document);
// Normalising passes until no block is over the limit or a pass changes nothing: a pass splits a block only
// once, so a block many times the limit (a paste, an import, a file's block) needs several. Line records address
// a block's bytes with 16 bits, so no block may stay longer than that while the split procedure agrees.
// Non-zero when any pass changed the blocks.
Bool16 NormalizeTextBlocksWithinLimit(DocumentRecord* document);

// Splits the block that holds `offset` once, where its split procedure says, when it is over the limit and holds
// no nested-text refs. A paste fills its blocks before it gives their marks their nested texts, so a normalising
// pass would move refs by marks that have none yet; a block without refs moves none, and splitting it as it
// overflows keeps a large paste from piling into one block. Non-zero when it split.
Bool16 SplitOverflowingBlock(DocumentRecord* document, int32_t offset);

// Removes the `count` blocks from `first` on, which a deletion has emptied: their text, line records and
// nested-text lists are freed (the nested texts themselves and their character positions must be gone already),
// as a normalising pass frees emptied blocks. The block after them is marked changed, the later ones moved, the
// select points stale. The offsets of the blocks that stay are not moved. The list must not be in use.
void kxRemoveTextBlocks(DocumentRecord* document, int32_t first, int32_t count);

// The default split procedure: the bytes that stay in the block, 0 for no split.
int32_t kxDefaultDocumentSplitTextBlockProc(DocumentRecord* document, TextBlock* block);
// Within [windowStart, windowStart + windowLength) of the block: the position just after the first character
// with a class in `wanted` (and after the rest of its bytes), 0 when the window ran out, -1 when it is in a
// table paragraph and `wanted` is not the paragraph end.
int32_t kxFindSplitPoint(DocumentRecord* document, TextBlock* block, const uint8_t* text, int32_t windowStart,
                         int32_t windowLength, CharClass wanted);

// The default load procedure: reads a block's bytes from the file the document's text stays in. A failed or
// short read leaves the block without text and raises the reader's code.
void kxDefaultDocumentLoadTextBlockProc(DocumentRecord* document, TextBlock* block);

// Turns the block's bytes into 2-byte records of 16-bit characters, style run by style run; text stored as
// 16-bit characters (wideInFile, or a record count other than the block's length) only loses its mark.
void kxConvertBlockToUnicode(DocumentRecord* document, TextBlock* block);
// Turns text stored as 16-bit characters back into the block's bytes; other text is left alone.
void kxConvertBlockFromUnicode(DocumentRecord* document, TextBlock* block);

int32_t kxCountTextBlocks(DocumentRef document);
// Copies out the block of the pinned offset (loaded and laid out first with `prepare`) and answers its index.
// Nothing is left in use.
uint16_t kxGetTextBlockAt(DocumentRef document, int32_t offset, TextBlock* block, Bool16 prepare);
// Joins blocks so that every block but the last ends with a paragraph or line end.
void kxJoinBlocksAtLineEnds(DocumentRef document);

// Translates the bytes above 127 of a loaded block not yet in the engine's character set through the
// document's tables, appending to `*kept` (when `kept` is given) the text offsets of bytes the table keeps; the
// list is made on the first such byte when `*kept` is null. The block is then in the engine's set.
void kxTranslateBlockCharSet(DocumentRecord* document, TextBlock* block, MemoryRef* kept);

// The character set of blocks read with the given source-platform word.
CharSetKind CharSetKindOf(int32_t platformWord);
bool IsEngineCharSetKind(int32_t platformWord);

// The bytes a block holds.
constexpr int32_t BlockLength(const TextBlock& block) {
    return block.endOffset - block.startOffset;
}
constexpr int32_t BlockLength(const TextBlock* block) {
    return block->endOffset - block->startOffset;
}

// Runs `work(memory)` with the document's memory id current, so that what it allocates belongs to the document;
// the previous id is current again after, also when `work` raises (the failure is then raised again): what the
// caller allocates next must not go with the document. Answers what `work` answers.
template <typename Work>
auto WithDocumentId(DocumentRecord* document, Work&& work) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t previous = memory->currentMemoryId;
    memory->currentMemoryId = document->memoryId;
    decltype(work(memory)) result{};
    const FailureCode failure = Try(memory, [&] { result = work(memory); });
    memory->currentMemoryId = previous;
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
    return result;
}

}  // namespace kx
