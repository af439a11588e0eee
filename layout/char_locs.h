// Character positions: the engine's cache of the measured positions of recently used text blocks, kept current
// across edits; the positions of one laid-out run; the marking of laid-out lines after an edit; and small walks
// over a block's line records.
//
// Every operation takes the document record of the text currently addressed (the main text or the current
// nested text). Offsets in a block are relative to TextBlock::startOffset.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"

namespace kx {

// The slot of the nested text being addressed: EngineGlobals::subDocCharLocs, after the three general slots.
inline constexpr int16_t nestedTextSlot = 3;
// The class word of a nested text's placeholder: a control that is invisible.
inline constexpr uint16_t nestedMarkClass = 0x00C0;
// The byte a nested text stands on in its enclosing text.
inline constexpr uint8_t nestedTextMark = 7;

// Finds the slot that caches `block`, or (unless `lookUpOnly`) takes one for it: a held slot counts as found
// only when `unlockedOnly` is 0. A slot taken keeps its old contents and gets the block's offsets and the
// document's memory id; the caller fills it. Answers the slot's positions (4-byte records) with its lock count
// raised by one, or null (nothing raised). `slot` and `classes` (2-byte records), when given, take the slot's
// index (0 to 3) and its class words. Raises outOfMemory only when slot 3 must be taken without arrays of its
// own, which are then made under the engine's memory globals.
MemoryRef kxGetCharLocs(DocumentRecord* document, TextBlock* block, int16_t* slot, MemoryRef* classes,
                        int16_t lookUpOnly, int16_t unlockedOnly);

// The block's positions (one per byte plus one, from 0 at the block's first byte, as if the whole block stood
// on one line), from the cache or measured into a slot, in use; `positions` takes their block and `classes`
// (when given) the class words. The caller releases the positions (UnuseMemory) and then calls
// kxReleaseCharLocs. When measuring raises, the slot is emptied and unlocked and the failure raised again.
int32_t* kxBuildCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positions, MemoryRef* classes);

// Lowers the lock of the slot whose positions are `positions`; nothing when no slot has them.
void kxReleaseCharLocs(DocumentRecord* document, MemoryRef positions);

// Empties one slot (0 to 3) and drops its lock; the general slots also lose their owner.
void kxInvalidateCharLocsSlot(DocumentRecord* document, int16_t slot);
// Empties every slot owned by the document's current text.
void kxInvalidateCharLocs(DocumentRecord* document);
// Empties every general slot of the document whose block overlaps [begin, end).
void kxInvalidateCharLocsRange(DocumentRecord* document, int32_t begin, int32_t end);

// Keep a block's cached positions and classes after `length` bytes went in at `blockOffset` (the block's
// offsets already moved), measuring only the new bytes; or after `length` bytes went out there, measuring
// nothing. Nothing without an unlocked cached copy. An insertion inside a multi-byte character empties the
// slot instead.
void kxUpdateCharLocsInsert(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length);
void kxUpdateCharLocsDelete(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length);
// Measures again the nested-text placeholder at `blockOffset` in the block's cached positions.
void kxUpdateCharLocsNestedMark(DocumentRecord* document, TextBlock* block, int32_t blockOffset);

// A new block (4-byte records, count + 1 of them, under the engine's memory globals) of the positions of the
// `count` bytes of the laid-out run at `point` in `block`, measured as the run is drawn with `extraWidth`;
// record 0 is 0. A `scaledValue` of 2 gives document units. The caller disposes of it. Raises outOfMemory.
MemoryRef kxCharLocsForLine(DocumentRecord* document, TextBlock* block, LinePoint* point, int16_t count,
                            int16_t extraWidth, int16_t scaledValue);

// The most bytes handed to one measure call for the walk's style: 32500 over the width of "W" (at least 6),
// at most 4096, and at least 1.
uint16_t kxCharLocsChunkLength(DocumentRecord* document, StyleWalk* walk);

// The width of the block's nested text number `index` (from 0), laid out first where it needs it; 0 when the
// block has no such nested text.
int32_t kxNestedTextWidth(DocumentRecord* document, TextBlock* block, int32_t index);

// Gives `count` characters zero width: positions[1..count] = positions[0]; their class words (when given) 0.
void FillZeroWidths(int32_t* positions, uint16_t* classes, int32_t count);
// The bytes before the first nested-text mark of `text`; `length` when there is none or the text begins with
// one.
int32_t CountBeforeNestedMark(const uint8_t* text, int32_t length);

// Marks the lines of the block around an edit of `delta` bytes (negative for a deletion) at text offset
// `offset` for layout again; answers the text offset from which the block must be laid out.
int32_t kxMarkLinesChanged(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t delta);

// The line that holds record `*index` of the block's line records: `*index` becomes its first record, and
// `lineStart` and `lineEnd` (when given) take the block offsets of its first byte and of the byte after it.
// Answers the line's record count. A record at or past the end of the text is a line of its own. The index is
// kept within the block's records.
uint16_t FindLineInBlock(DocumentRecord* document, TextBlock* block, uint16_t* index, uint16_t* lineStart,
                         uint16_t* lineEnd);

// The largest descent plus leading over the runs of the line that holds `point`; the walk is put back.
// `point` points into the block's line records, which the caller holds.
int32_t LineMaxDescent(TextBlock* block, LinePoint* point, StyleWalk* walk);

// Where a record stands in its line, from its flags.
RunPlace LinePointPlace(LinePointFlags flags);

}  // namespace kx
