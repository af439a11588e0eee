// Pointing, caret movement and text examination: the offset under a point and the rectangle of a character,
// moving the insertion point by keyboard units, looking at the text's bytes and classes, the page colour, the
// selection from a list of ranges, a walk over every nested text, and a few whole-document services. The
// exported ones are declared in kxtext/lines.h and kxtext/document.h.
//
// Every operation locks the document for its time only and releases what it locked, except kxExamineText.
// Offsets are pinned to the text before use. No failure frame is pushed: failures of layout and of the
// procedures pass through to the caller's frame.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"

namespace kx {

// The classes within `mask` of the character at the pinned offset.
CharClass kxCharInfoAt(DocumentRef document, int32_t offset, CharClass mask);

}  // namespace kx

namespace kx {

// Divides `extra` pixels (16-bit) over the text: with `overCharacters` into a 16.16 share per byte, else into a
// share per blank (byte 32) when the text has blanks. The other share, and both without extra or text, are 0.
void SpreadExtraWidth(const uint8_t* text, int32_t length, int16_t extra, Bool16 overCharacters, Fixed* perBlank,
                      Fixed* perChar);

}  // namespace kx

namespace kx {

// kxSetCursorPosition's movements, in the low 12 bits of its verb.
enum class CursorMove : uint16_t {
    textStart = 0,
    textEnd = 1,
    lineStart = 2,
    lineEnd = 3,
    nextWord = 4,  // start of the next word
    previousWord = 5,
};
inline constexpr uint16_t cursorMoveMask = 0x0FFF;
// Added to a movement: the selection is extended to the place instead of the insertion point going there.
inline constexpr uint16_t cursorExtend = 0x8000;

// The offset under the window point, with the hit flags handed to the point-to-offset procedure. A point in no
// page-area rectangle gives 0 above the top of the text bounds and the text length elsewhere. `style` (when
// given) takes a copy of the style in force there, `run` the begin and end of its style run (the end held
// within the text).
int32_t kxPtToCharInfo(DocumentRef document, const Point* point, PointHitFlags flags, StyleInfo* style,
                       OffsetPair* run);

// Moves the insertion point, or with cursorExtend the selection's moving end, by a CursorMove (the verb's low 12
// bits). With `draw` the caret and the selection are drawn. Updates the insertion style.
void kxSetCursorPosition(DocumentRef document, uint16_t verb, DrawMode draw);

// The bytes of the character at the pinned offset, copied into `buffer` (when given) up to `bufferSize` bytes;
// answers the character's byte count (never more than `bufferSize` with a buffer; 0 at or past the text's
// end). At the last byte of a multi-byte character the copy begins two bytes further on.
int32_t kxCopyCharAt(DocumentRef document, int32_t offset, uint8_t* buffer, int32_t bufferSize);

// From the pinned `*offset` on: the classes within `mask` of the first byte that has any, its byte in `byte`
// (when given); `*offset` takes where the search stopped. 0 when the text ends first.
CharClass kxFindCharOfClass(DocumentRef document, CharClass mask, int32_t* offset, uint8_t* byte);

// The stretches of `range` (the selection for null) whose style matches `value` over the words `mask` selects
// (with `invert`, those that do not): a new block of OffsetPairs that the caller disposes of, or null for
// none. For an insertion point: the one character before the caret in the nearest run back that matches.
// Raises outOfMemory.
MemoryRef kxFindStyledRanges(DocumentRef document, const OffsetPair* range, const StyleInfo* value,
                             const StyleInfo* mask, Bool16 invert);

// Makes the selection the ranges of `pairs` (OffsetPairs, each moved by `delta` and pinned), every point
// stale; nothing without a block. An empty list leaves an insertion point. With `draw` (and neither hilite
// state bit set) the selection is drawn. Raises outOfMemory.
void kxSetSelectionFromRanges(DocumentRef document, MemoryRef pairs, int32_t delta, DrawMode draw);
// The selection's OffsetPairs, whole paragraphs with `wholeParagraphs`; the caller disposes of the block.
MemoryRef kxSaveSelectionRanges(DocumentRef document, Bool16 wholeParagraphs);

// A walk over every nested text of a document, depth first, each visited before the marks that follow its own.
// The caller's record; zero-filled by kxBeginNestedTextWalk. The document must not change during the walk.
struct NestedTextWalk {
    TextBlock* block;       // in the current text's block list, which the walk keeps in use
    int32_t blockCount;     // of the current text
    MemoryRef stack;        // NestedTextWalk records of the enclosing levels
    MemoryRef nestingPath;  // the nesting when the walk began, put back at its end
    int32_t listIndex;      // next entry of block->nestedTextList
    int32_t listCount;
};

// Leaves every nested level (saving the path), and starts at the main text's first block. Raises outOfMemory.
void kxBeginNestedTextWalk(DocumentRecord* document, NestedTextWalk* walk);
// Enters the next nested text and answers 1 (it is then the document's current text); 0 when all were visited.
int16_t kxNextNestedText(DocumentRecord* document, NestedTextWalk* walk);
// Leaves the levels still entered, releases the block list, restores the nesting and disposes of the stack.
void kxEndNestedTextWalk(DocumentRecord* document, NestedTextWalk* walk);

// Bytes of the main text plus those of every nested text.
int32_t kxTotalTextLength(DocumentRef document);
// The union of the rectangles of every laid-out, visible record (the first block's bounds for an empty text);
// with `format` the blocks that need layout are laid out first.
void kxTextExtent(DocumentRef document, Rectangle* out, Bool16 format);
// The repeating pages the laid-out text takes (at least 1), laying out the last block; `lastBounds` (when
// given) takes the page area's bounds moved to the last page.
int32_t kxCountPagesAndLastBounds(DocumentRef document, Rectangle* lastBounds);
// When either flag is set: counts a change, marks the whole text for layout and sets
// DocumentAttribute::pageSettingsChanged; with `updateBounds` the document's bounds are taken again.
void kxMarkRelayout(DocumentRef document, Bool16 updateBounds, Bool16 flag);
// Draws the whole document into `target` (window coordinates of this document's device, or of `other`'s when
// given), laid out into `page` when given; everything swapped for the time is put back, also on a failure,
// which is then raised again.
void kxDrawInRectangle(DocumentRef document, DocumentRef other, const Rectangle* target, const Rectangle* page,
                       DrawMode mode);

}  // namespace kx
