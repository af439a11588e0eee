// Line breaking: the default break, line-length, far-east class, layout-notify and page-insets procedures of a
// document, the far-east lists they read, whether a line ends a page, and where a block's closing point goes.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"
#include "kxtext/text.h"

namespace kx {

// The default DocumentProcs::lineBreakProc. On entry `*breakOffset` (an index in the block, like `lineStart`)
// is just after the character that overflowed the line; on return it is where the next line starts. `walk` is
// moved (the caller sets it again); `positions` are the block's cached positions, `classes` is not read. With
// `cutPiece` the line is one of several pieces beside the exclusion area, and a word that fits nowhere on it
// may move on whole. Answers 1 when the line ends at a soft hyphen, `*hyphenWidth` then taking its width;
// else 0. Raises nothing.
uint16_t kxDefaultDocumentLineBreakProc(DocumentRecord* document, TextBlock* block, StyleWalk* walk,
                                        const uint8_t* text, int32_t lineStart, int32_t* breakOffset,
                                        int32_t* positions, uint16_t* classes, int32_t* hyphenWidth, Bool16 cutPiece);

// Moves `*index` (within [firstIndex, endIndex] of `text`, whose first byte is at text offset `textOffset`)
// back over one whole character, the walk with it, and answers that character's classes within the break
// mask; at `firstIndex` answers `classes` unchanged.
CharClass kxStepBackCharacter(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t textOffset,
                              int32_t firstIndex, int32_t endIndex, int32_t* index, CharClass classes);

// The default DocumentProcs::lineBreakClassProc: `classes` with CharClass::noLineStart or noLineEnd added from
// the far-east lists of the font's character set (1 or 2 bytes).
CharClass kxDefaultDocumentLineBreakClassProc(DocumentRecord* document, const uint8_t* bytes, int16_t count,
                                              StyleInfo* style, FontInfo* font, CharClass classes);

// 1 when `code` is in the zero-ended list (so 0 never is), else 0.
Bool16 FindCodeInList(const uint16_t* list, uint16_t code);

// The far-east lists of one character set (128, 129, 134, 136), each ended by 0; null for another set.
const uint16_t* NoLineStartCodes(int32_t charSet);
const uint16_t* NoLineEndCodes(int32_t charSet);

// The default DocumentProcs::lineLengthProc: answers `count`.
int32_t kxDefaultDocumentLineLengthProc(DocumentRecord* document, LineLayoutContext* context, const uint8_t* text,
                                        LinePoint* point, int32_t lineStart, int32_t count);
// These two do nothing.
void kxDefaultDocumentLayoutNotifyProc(DocumentRecord* document, LineLayoutContext* context, LayoutNotifyVerb verb);
void kxDefaultDocumentPageInsetsProc(DocumentRecord* document, int32_t page, Rectangle* insets);

// 1 when the line whose last record has `flags` ends a page: with repeating or bounded page areas, at a page or
// container break, or at a paragraph end (outside tables) before a paragraph that starts a page. `blockOffset`
// is the index in context->block after the line. Moves context->walk when it has one.
Bool16 kxLineEndsPage(DocumentRecord* document, LineLayoutContext* context, LinePointFlags flags, int32_t blockOffset);

// Places a block's closing point (or an empty block's one point) clear of the exclusion area, mirrored in a
// right-to-left paragraph, moving the context on to the next page-area rectangle when the line falls below the
// current one. Moves `point`'s rectangle and context->line. Raises outOfMemory (from the exclusion cut).
void kxFitEndPoint(DocumentRecord* document, LinePoint* point, LineLayoutContext* context);

}  // namespace kx
