// Deletion: the delete core, which removes a range within one text block and keeps everything laid over the
// text consistent, and the removal of runs and anchors. kxDelete is exported: see kxtext/document.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Deletes [begin, *end) but never past the end of the block that holds begin; `*end` takes the end used. A
// caller deleting more calls again with the same begin. Answers the offset where the lines must be laid out
// again.
int32_t kxDeleteInBlock(DocumentRecord* document, int32_t begin, int32_t* end, LayoutChange* change);

// Remove `count` runs from `index` on, each releasing one use of its record.
void kxDeleteStyleRuns(DocumentRecord* document, int32_t index, int32_t count);
void kxDeleteParRuns(DocumentRecord* document, int32_t index, int32_t count);

// Removes the area anchors at offsets [offset, offset + count - 1].
void kxDeleteAreaAnchors(DocumentRecord* document, int32_t offset, int32_t count);

// Removes the paragraph runs between begin and end that no longer start a paragraph.
void kxDropStaleParRuns(DocumentRecord* document, int32_t begin, int32_t end);

// Whether deleting `count` bytes at `blockOffset` of the block empties it or reaches the end of a block that is
// not the last (which is then marked to merge into the next).
bool kxBlockEmptiedByDelete(DocumentRecord* document, TextBlock* block, uint16_t index, int32_t blockOffset,
                            int32_t count);

}  // namespace kx
