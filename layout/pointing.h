// Pointing, caret movement and text examination.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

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
