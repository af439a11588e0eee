// Paragraph information: reading the paragraph formats of a range as one record and a mask, changing chosen
// fields of whole paragraphs, the table-aware forms that treat a table row cell by cell, and a few paragraph
// helpers. Declared for the host in kxtext/paragraph.h: kxGetParInfo, kxSetParInfo.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/paragraph.h"

namespace kx {

// With `tablesOnly`, only table rows are read or changed. Without it, a table row reads like a plain paragraph
// with the alignment, border and shading of the cell of the last offset visited, a change keeps every row's
// columns, and a change widens its ranges to whole tables. Raise outOfMemory.
void kxGetParInfoTableAware(DocumentRef document, const OffsetPair* range, int16_t mode, ParInfo* par, ParInfo* mask,
                            Bool16 tablesOnly);
void kxSetParInfoTableAware(DocumentRef document, const OffsetPair* range, const ParInfo* par, const ParInfo* mask,
                            Bool16 tablesOnly, DrawMode mode);
// The work of kxSetParInfo and of the table-aware set: `tablesOnly` and `widenTables` as FormatChange has them.
void kxSetParInfoCore(DocumentRecord* document, const OffsetPair* range, const ParInfo* par, const ParInfo* mask,
                      bool tablesOnly, bool widenTables, DrawMode mode);
// Copies paragraph record `index` (indexes outside the table read record 0).
void kxGetParRecord(DocumentRef document, int32_t index, ParInfo* par);

// The page-area rectangle that holds the line of `offset`, narrowed by the page's side margins. A shift of -1
// takes the first rectangle without looking at the lines, -2 looks them up and does not shift, 0 or more moves
// the rectangle right by the shift. While a nested text is entered, its bounds (moved by the same shift).
void kxGetParAreaRect(DocumentRecord* document, int32_t offset, int32_t shift, Rectangle* rectangle);

// The indents of a paragraph as kxGetParIndents and kxSetParIndents pass them.
enum class IndentSlot : int32_t {
    left = 0,
    right = 1,
    first = 2,
};
inline constexpr int32_t indentSlotCount = 3;

// The left, right and first indents of the paragraphs of `range` as kxGetParInfo mode 0 reads them, and, when
// `masks` is given, all ones for each indent every paragraph agrees on, else 0. `areaLeft` and `areaRight`,
// when given, take the edges of the area rectangle that holds the range's first offset. Raises outOfMemory.
void kxGetParIndents(DocumentRef document, const OffsetPair* range, int32_t indents[indentSlotCount],
                     int32_t masks[indentSlotCount], int32_t* areaLeft, int32_t* areaRight);
// Sets the indents whose mask word is non-zero over whole paragraphs (whole tables), as kxSetParInfo stores
// them. Raises outOfMemory.
void kxSetParIndents(DocumentRef document, const OffsetPair* range, const int32_t indents[indentSlotCount],
                     const int32_t masks[indentSlotCount], DrawMode mode);
// The width of the page area's bounds less the left and right indents of the paragraph at the pinned offset;
// a hanging first line (negative first indent) adds its overhang.
int32_t kxParAvailableWidth(DocumentRef document, int32_t offset);

// Gives every paragraph record whose words match `par` (MaskedWordsMatch with `select` and `andMask` over the
// compared stretch) the procedures of `procs`, procValue2 = `first` and procValue1 = `second`, in place. When
// any record matched, the whole text is laid out again with `invalidate` and redrawn with a draw mode.
void kxSetParProcs(DocumentRef document, const ParProcs* procs, const ParInfo* par, const ParInfo* select,
                   const ParInfo* andMask, HostValue first, HostValue second, Bool16 invalidate, DrawMode mode);
// In place on the records of every paragraph of `range` (whole paragraphs): ORs each non-zero kind of the
// TabStop records of `columns` into the paragraph's stop of the same number, as far as both go. Laid out
// again with `invalidate`, redrawn with a draw mode.
void kxOrTableColumnKinds(DocumentRef document, const OffsetPair* range, MemoryRef columns, Bool16 invalidate,
                          DrawMode mode);
// In place likewise: every stop keeps only the cell alignment byte of its kind.
void kxMaskTableColumnKinds(DocumentRef document, const OffsetPair* range, Bool16 invalidate, DrawMode mode);

// The drawn width of one side of a border word; `sideMask` is the side's byte mask (BorderEdgeMask).
int32_t BorderSideWidth(uint32_t border, uint32_t sideMask);
// The fields that make two paragraphs look alike are equal.
bool ParAppearanceEqual(const ParInfo* a, const ParInfo* b);

}  // namespace kx
