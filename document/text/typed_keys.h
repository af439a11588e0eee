// Typed keys.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Rewrites a typed straight quote as a curly one.
void kxDefaultDocumentSmartQuoteProc(DocumentRecord* document, int32_t offset, CharClass classes, uint8_t* buffer,
                                     int16_t* length);

}  // namespace kx

namespace kx {

// Inserts typed bytes at the insertion point, handling editing keys and smart quotes.
void kxInsertTypedKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count, uint16_t modifiers,
                       DrawMode mode);
// Whether any of the bytes is an editing key.
bool kxHasEditKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count);
// Sets the flags of `change` that say whether typed text can be drawn where it stands.
void kxCheckInPlaceDraw(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t count,
                        LayoutChange* change);
// Clears SelectPointFlags::atLineEnd of the first select point.
void kxClearCaretLineEnd(DocumentRecord* document);

}  // namespace kx
