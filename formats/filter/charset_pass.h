// The character-set pass of imported text.
#pragma once

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Translates the bytes above 127 of a loaded block not yet in the engine's character set through the
// document's tables, appending to `kept` (when given) the text offsets of bytes the table keeps; the block
// is then in the engine's set.
void kxTranslateBlockCharSet(DocumentRecord* document, TextBlock* block, MemoryRef kept);

}  // namespace kx
