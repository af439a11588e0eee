// Typed keys: bytes kxInsert receives in a typed-key mode. Runs of ordinary characters go in as one piece and
// are drawn in place where the line allows it; editing keys (backspace, forward delete, the arrows, the
// next-cell key) act on the text and the caret; straight quotes go through the smart-quote procedure.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Chooses the curly quote for a typed straight quote (`classes` has CharClass::straightQuote): the opening
// one at a block's start or after a blank, else the closing one; single for CharClass::singleQuote. Puts the
// bytes of EngineGlobals::specialChars' entry into `buffer` (at most 3) and their count into `length`.
void kxDefaultDocumentSmartQuoteProc(DocumentRecord* document, int32_t offset, CharClass classes, uint8_t* buffer,
                                     int16_t* length);

}  // namespace kx

namespace kx {

// Inserts typed bytes at the insertion point, performing editing keys and smart quotes as they come. The
// bytes are the host's and are never written to.
void kxInsertTypedKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count, uint16_t modifiers,
                       DrawMode mode);
// Whether any of the bytes is an editing key.
bool kxHasEditKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count);
// Sets the flags of `change` that say whether typed text can be drawn where it stands.
void kxCheckInPlaceDraw(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t count,
                        LayoutChange* change);
// Clears SelectPointFlags::atLineEnd of the first select point.
void kxClearCaretLineEnd(DocumentRecord* document);

// Inserts `count` bytes from `start` of `bytes` at the insertion point (over the selection, which is deleted
// first) and redraws them: in place when possible, else by updating the changed lines. Nothing for 0 bytes.
void kxInsertTypedRun(DocumentRecord* document, const StyleInfo* style, const uint8_t* bytes, int32_t start,
                      int32_t count, DrawMode mode);
// Draws the `count` bytes just typed at `offset` straight onto their laid-out line, then the caret.
void kxDrawTypedRun(DocumentRecord* document, int32_t offset, int32_t count, DrawMode mode);
// Performs the editing key bytes[index].
void kxHandleEditKey(DocumentRecord* document, const uint8_t* bytes, int32_t index, uint16_t modifiers, DrawMode mode);
// Moves the caret one character (by words with SelectionModifiers::byWord; the selection's end with
// SelectionModifiers::extend) and answers the new insertion offset. With `draw` 0 only the offset is worked out
// (the insertion style is refreshed).
int32_t kxMoveCaretByChar(DocumentRecord* document, int16_t direction, uint16_t modifiers, Bool16 draw);
// The nearest offset from `offset` in `direction` (-1 or 1) where the caret may stand: never inside a
// multi-byte character, after a soft hyphen, on hidden text that is hidden, or before a line end the caret
// skips. Held within the text.
int32_t kxStepCaretOffset(DocumentRecord* document, int32_t offset, int16_t direction);
// Moves the caret to the line above (-1) or below (1) at the same horizontal place, by a simulated click.
void kxMoveCaretByLine(DocumentRecord* document, uint16_t modifiers, int16_t direction);
// 1 when `*byte` is an editing key. With an offset (not currentPosition) in a table cell, a tab becomes the
// next-cell key (1) and a paragraph end a line end (0), in `*byte` only.
int16_t kxClassifyTypedByte(DocumentRecord* document, int32_t offset, uint8_t* byte);

}  // namespace kx
