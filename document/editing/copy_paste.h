// Copy and paste between documents, with documents as the carrier: a copy is a new document holding the text
// of the selection (or of one range) with its runs, records, links and nested texts, and a paste lays such a
// document into another one. kxCopy, kxCopyText and kxPaste are exported: see kxtext/document.h.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/style.h"

namespace kx {

// Copies and pastes of more bytes than this report to DocumentProcs::progressProc.
inline constexpr int32_t copyProgressThreshold = 24000;

// How the paste core applies paragraph formats: `plain` leaves out a first paragraph that began before the
// piece; `undo` applies the first piece's format to it as well.
enum class PasteParMode : int16_t {
    plain = 0,
    undo = 1,
};

// The paste core: inserts `pasted` at the pinned offset (currentPosition: the insertion point), replacing a
// selected range; with `textOnly` only the bytes. The change count ends one above where it was. Releases the
// blocks of both documents and raises the failure again.
void kxPasteDocument(DocumentRef document, DocumentRef pasted, int32_t offset, Bool16 textOnly, DrawMode mode,
                     PasteParMode parMode);
// kxCopy of the list `ranges` (OffsetPairs in order, at least one; taken over, whatever happens), with the copied
// ranges moved back by `base` (at most the first range's begin) instead of by the first range's begin, so that
// pasting the copy at `base` puts every range back where it was. The copy is not completed to whole table rows
// while the document is making undo. Null on a failure, as kxCopy.
DocumentRef kxCopyRangeList(DocumentRef document, MemoryRef ranges, int32_t base);
// Where a paste of `pasted` at `offset` puts its bytes when it goes into a table row, once the pieces `removed`
// (sorted pairs of the text as it stands, null for none, none before `offset`) are deleted: one pair per part that
// lands in a cell, in the text as it is after the paste, or one empty pair when nothing lands. Null when the
// paste does not go in cell by cell. A new block the caller owns; raises outOfMemory.
MemoryRef PastedCellRanges(DocumentRecord* document, DocumentRef pasted, int32_t offset, MemoryRef removed);
// kxCopy, then kxDelete of the same range with the draw mode; the change count ends exactly one above where it
// was before the deletion. Answers the copy, or null (nothing left behind) on a failure.
DocumentRef kxCut(DocumentRef document, const OffsetPair* range, DrawMode mode);

// The empty paragraph after a final paragraph end takes `par` (a record of `source`, found or added in the
// target); nothing when the text does not end with one. Raises outOfMemory.
void SetFinalParagraph(DocumentRecord* target, DocumentRecord* source, ParInfo* par);
// 1 when kxCopyText takes the piece of `length` bytes at `pieceOffset` of `text` (whose first byte lies at
// `textOffset` of the document), in the walk's style, for `kind` (a CopyTextKind): hidden text is left out
// while the document hides it, embeds and styles of several bytes a character for the single-byte kinds,
// and for the no-wide kinds any piece with a byte the style's charInfoProc calls double-byte or part of a
// fixed group.
Bool16 CopyTextFilter(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t kind, int32_t textOffset,
                      int32_t pieceOffset, int32_t length);
// The total length of the list's ranges.
int32_t SumRangeLengths(MemoryRef ranges);
// Lays the source's style runs of `sourceRange` over `targetRange` of the target (which already holds the
// bytes), duplicating the nested texts of the range; with `restore`, the text after the range takes that style.
// Raises outOfMemory.
void CopyStyleRuns(DocumentRecord* source, DocumentRecord* target, const StyleInfo* restore, NotifyReason reason,
                   OffsetPair sourceRange, OffsetPair targetRange);
// Applies the source's paragraph records of `sourceRange` to the paragraphs of `targetRange`.
void CopyParFormats(DocumentRecord* source, DocumentRecord* target, OffsetPair sourceRange, OffsetPair targetRange,
                    PasteParMode mode);
// Copies the links lying wholly inside `sourceRange` into the target list, moved to `targetRange`'s begin, each
// with a link id new to that list. Raises outOfMemory.
void CopyLinks(MemoryRef sourceLinks, MemoryRef targetLinks, OffsetPair sourceRange, OffsetPair targetRange);
// The target's index of `style` (a source record): its overlay style and font brought across first.
uint16_t AddStyleToDocument(DocumentRecord* target, DocumentRecord* source, NotifyReason reason, StyleInfo* style);

}  // namespace kx
