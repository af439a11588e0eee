// Line and paragraph numbering over the whole text. Numbers count from 1. Everything answers 0 for a
// document without DocumentAttribute::keepsLineNumbers. The exported calls are in kxtext/lines.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Lays out every block of the current text that waits for it and brings every block's first line and paragraph
// numbers up to date. Called with nothing of the text blocks in use.
void RenumberTextBlocks(DocumentRecord* document);

// The bounds of paragraph `number`'s laid-out text: with `fromOrigin` less the draw origin, with `scaled`
// under the view scaling. Zeros without line numbers.
void kxParNumToBounds(DocumentRef document, int32_t number, Bool16 fromOrigin, Bool16 scaled, Rectangle* out);

}  // namespace kx
