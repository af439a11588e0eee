// The default line adjustment and pagination procedures.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"

namespace kx {

// Adds line spacing, the paragraph's space before and after and its border allowances to the `count` records
// of a piece of a built line, and places them by the justification. Changes the records' bounds, textTop and
// extra, `piece`'s bottom and the context's addedHeight and addedBelow.
void kxDefaultDocumentAdjustLineProc(DocumentRecord* document, LineLayoutContext* context, LinePoint* first,
                                     uint16_t count, Rectangle* piece, ParInfo* par);
// After a block's lines were built: with repeating pages enforces keep-together paragraphs and the least lines
// before and after a page break by laying the block out again with a forced break; with a bounded single
// page area records the length of the text that did not fit when the host asks for it. Text blocks in use.
void kxDefaultDocumentPaginateBlockProc(DocumentRecord* document, TextBlock* block, LayoutChange* change,
                                        int32_t firstOffset, int32_t lastOffset, BlockLayoutResult result);
// The paragraph notifications, which do nothing.
void kxDefaultParAddNotifyProc(DocumentRecord* source, DocumentRecord* document, NotifyReason reason, MemoryRef table,
                               ParInfo* par);
void kxDefaultParRemoveNotifyProc(DocumentRecord* document, NotifyReason reason, MemoryRef table, ParInfo* par);
void kxDefaultParChangeNotifyProc(DocumentRecord* document, const ParInfo* previous, const ParInfo* next);

// When a stretch of keep-together paragraphs meets `range`, `range` becomes that stretch and the answer is
// true; else its begin is set to its end.
bool kxFindKeepTogetherRange(DocumentRecord* document, OffsetPair* range);
// The text offset of the first line of `range` when its lines lie in more than one area, else -1. Looks on
// into the blocks after `block` (which points into the document's blocks) while the range goes on.
int32_t FindAreaSplit(DocumentRecord* document, TextBlock* block, const OffsetPair* range);
// The lines of the paragraph split by an area boundary in `range` that lie after (or before) the boundary;
// `range` becomes that paragraph's part. 0 without a split.
int32_t CountLinesAfterSplit(DocumentRecord* document, TextBlock* block, OffsetPair* range);
int32_t CountLinesBeforeSplit(DocumentRecord* document, TextBlock* block, OffsetPair* range);
// The characters from the first laid-out line whose bottom lies below `y` (from `block` on) to the text end; 0
// when there is none.
int32_t kxTextBelow(DocumentRecord* document, TextBlock* block, int32_t y);

}  // namespace kx
