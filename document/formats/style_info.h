// Style and font information: reading the character formats of a range as one record and a mask, changing
// chosen fields over a range or for the caret, and the insertion style that typed text takes.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/style.h"

namespace kx {

// Reading. Each answers the offset the information was taken from. Declared for the host in kxtext/style.h:
// kxGetStyleInfo, kxGetFontInfo.

// Copies style record `index` (indexes outside the table read record 0).
void kxGetStyleRecord(DocumentRef document, int32_t index, StyleInfo* style);
// Copies font record `index`; -1 and indexes outside the table read record 0.
void kxGetFontRecord(DocumentRef document, int32_t index, FontInfo* font);
MemoryRef kxGetFontTable(DocumentRef document);
// The flags of the style run at the pinned offset; `bounds`, when given, takes the run's start and the next
// run's start, lowered to the text length.
StyleFlags kxGetStyleRunBounds(DocumentRef document, int32_t offset, OffsetPair* bounds);
// From `offset` on, the first stretch of style runs that match `style` on the words `select` chooses (each
// ANDed with `andMask` when given): `offset` moves to its first run's start and `end`, when given, takes the
// end of the last consecutive matching run. False when no run matches.
bool kxFindStyleMatch(DocumentRef document, int32_t* offset, int32_t* end, const StyleInfo* style,
                      const StyleInfo* select, const StyleInfo* andMask);
// The index of the first font of `other` whose 64 name bytes equal those of font `fontIndex` of `document`;
// -1 for none.
int32_t kxFindFontByName(DocumentRef document, DocumentRef other, int32_t fontIndex);
// The index in `other` of a font equal to font `fontIndex` of `document`, added when missing. Raises outOfMemory.
int16_t kxCopyFontTo(DocumentRecord* document, DocumentRecord* other, int32_t fontIndex);
// The 32 attribute words, both colours, pointSize, charSpacing and appearanceLong are equal.
bool StyleAppearanceEqual(const StyleInfo* a, const StyleInfo* b);
// The 64 bytes of two named-style names are equal.
bool NamedStyleNamesEqual(const uint8_t* a, const uint8_t* b);
// Copies the alternate name over the name when the font asks for the alternate.
void UseAlternateFontName(FontInfo* font);

// Changing. Each raises outOfMemory. Declared for the host in kxtext/style.h: kxSetStyleInfo, kxSetFontInfo.

// Applies the fields `mask` selects to the style runs of `range` (the selection for null), or to the insertion
// style when that is an insertion point; `wholeParagraphs` widens the ranges to whole paragraphs. Unlike
// kxSetStyleInfo this takes the mask's fontIndex.
// The same change reaches the whole text of every nested text whose mark lies in the ranges, and theirs in turn.
void kxChangeStyleRuns(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style, const StyleInfo* mask,
                       DrawMode mode, Bool16 wholeParagraphs);
// kxChangeStyleRuns over the current text's own runs: the nested texts of marks in the ranges keep their formats.
// For bytes that just went in, whose marks bring nested texts with formats of their own.
void kxChangeOwnStyleRuns(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style,
                          const StyleInfo* mask, DrawMode mode, Bool16 wholeParagraphs);
// While a nested text is current: applies the fields `mask` selects to its whole text and to the nested texts it
// holds, tidies its runs and marks it for layout when anything changed; no drawing, and no change counted.
// Answers the runs that took another record.
int32_t kxChangeWholeNestedText(DocumentRecord* document, const StyleInfo* style, const StyleInfo* mask);
// The flags of every style of the range (or of the insertion style) become (flags & keep) | add.
void kxSetStyleFlags(DocumentRef document, const OffsetPair* range, StyleFlags keep, StyleFlags add, DrawMode mode);
// The font fields and the style fields at once; the style record carries the font found or added.
void kxSetFontAndStyleInfo(DocumentRef document, const OffsetPair* range, const StyleInfo* style,
                           const StyleInfo* styleMask, const FontInfo* font, const FontInfo* fontMask, DrawMode mode);

// Gives every style record whose words match `style` (MaskedWordsMatch with `select` and `andMask` over the
// compared stretch) the procedures of `procs`, spareLong3 = `first` and spareLong2 = `second`, in place. When
// any record matched, the whole text is laid out again with `invalidate` and redrawn with a draw mode.
void kxSetStyleProcs(DocumentRef document, const StyleProcs* procs, const StyleInfo* style, const StyleInfo* select,
                     const StyleInfo* andMask, HostValue first, HostValue second, Bool16 invalidate, DrawMode mode);

// The insertion style.

// True when no pair is given or the pair begins at the insertion offset.
bool kxIsInsertionPointRange(DocumentRecord* document, const OffsetPair* range);
// The style index of the character before the insertion point, or of the one at it at offset 0 and at the
// start of a paragraph.
uint16_t kxStyleAtInsertionPoint(DocumentRecord* document);
// With no range selected, the insertion style becomes the style at the insertion point and is refreshed.
void kxUpdateInsertionStyle(DocumentRecord* document);
// Offers the insertion style to its insertion-style procedure; when that changes it, the changed style becomes
// the insertion style, and in an empty text the single style run's style as well. Nothing for no insertion style.
void kxRefreshInsertionStyle(DocumentRecord* document);
// The given style (the current insertion style for null), with the given font (none for null) as its font,
// becomes the insertion style.
void kxSetInsertionStyle(DocumentRef document, const StyleInfo* style, const FontInfo* font);

}  // namespace kx
