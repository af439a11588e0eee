// Highlight and caret: the hilite states, showing and hiding the caret, the caret rectangle and the idle
// routine that blinks it. kxSetHiliteStates and kxGetHiliteStates are declared in kxtext/selection.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Hides the caret through the caret procedure; with `prepare` the device is prepared around it.
void kxHideCaret(DocumentRecord* document, bool prepare);
// With the highlight in its normal state and an insertion point: hands `verb` to the caret procedure with the
// device prepared (page colour) and clipped to the document's shapes.
void kxShowHideCaret(DocumentRef document, CaretVerb verb);
// 1 when the caret is shown.
Bool16 kxCaretShown(DocumentRef document);
// The caret's rectangle at `offset` (currentPosition: the insertion point), one unit wide and as high as the
// caret's line, in view coordinates; the text is laid out through the offset first. Answers 1 when the
// selection is an insertion point, else 0 (the rectangle is filled in either case).
Bool16 kxCaretRectangle(DocumentRef document, int32_t offset, Rectangle* out);
// The host's idle call: tells the idle procedure whether a second has passed, and (unless the highlight is off
// or in an alternate state) inserts buffered keys and blinks the caret. Answers 1 when buffered keys went in.
Bool16 kxIdle(DocumentRef document);

}  // namespace kx
