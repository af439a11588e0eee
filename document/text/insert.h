// Insertion: the key buffer, the insert core, and the bookkeeping every edit does afterwards (moving the
// stored offsets, the runs and the laid-out line records, laying the edited block out again).
// kxInsert is exported: see kxtext/document.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"

namespace kx {

// Insertions beyond this many bytes since the last normalisation normalise the text blocks.
inline constexpr int32_t normaliseThreshold = 256;

// The offset of the first select point: the insertion point, or where the selection began.
int32_t kxGetInsertionOffset(DocumentRecord* document);

// Stores `count` bytes (at most the block limit) at the pinned `offset` and answers the length the offset's
// block has afterwards. With `change` the edited block is laid out and the record filled.
int32_t kxInsertBytes(DocumentRecord* document, const uint8_t* bytes, int32_t count, int32_t offset,
                      LayoutChange* change, InsertMode mode);

// After `delta` bytes went in (positive) or out (negative) at `offset` of the block `index`, whose bytes and
// the text length already changed: moves the block ends, the runs, anchors, select points, copied ranges and
// links, and tells the text-change procedure.
void kxShiftOffsetsAfterEdit(DocumentRecord* document, TextBlock* block, uint16_t index, int32_t offset, int32_t delta,
                             bool styleRuns, bool parRuns);

// Moves the runs after `offset` by `delta` (none below 0). With `runAtOffsetMoves` a run beginning at the
// offset moves too; an empty run or one at 0 just after the limit stays.
void ShiftFormatRuns(MemoryRef runList, int32_t offset, int32_t delta, bool runAtOffsetMoves);

// Keeps a formatted block's line records on their characters after an edit at `blockOffset` of the block.
void kxShiftLinePoints(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t delta);

// Lays out the block holding `offset` again (following nested texts out to the main text), filling `change`.
void kxLayoutAfterEdit(DocumentRecord* document, int32_t offset, LayoutChange* change);
// When the block's last line goes on in the next block and the change reached the block's end, lays that block
// out too and adds its change.
void kxExtendChangeToNextBlock(DocumentRecord* document, TextBlock* block, LayoutChange* change);

// Sets or clears DocumentAttribute::endsWithParagraphEnd from the text's last byte.
void kxUpdateEndBreakFlag(DocumentRecord* document);

// The default text-change procedure: does nothing.
void kxDefaultDocumentTextChangeNotifyProc(DocumentRecord* document, int32_t offset, int32_t lengthChange);

// Inserts the typed bytes waiting in the key buffer; answers what kxInsert answers, 0 when none wait.
int16_t kxFlushKeyBuffer(DocumentRef document);

}  // namespace kx
