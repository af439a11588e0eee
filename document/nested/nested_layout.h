// Nested texts: layout, drawing and file data.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Does nothing.
void kxDefaultDocumentNestedTextNotifyProc(DocumentRecord* document, DrawRecord* draw, Rectangle* deviceRect,
                                           Point* offset, StyleWalk* walk);

}  // namespace kx

namespace kx {

// Places the nested texts anchored in the block, and theirs in turn.
void kxLayoutBlockNestedTexts(DocumentRecord* document, TextBlock* block);

}  // namespace kx
