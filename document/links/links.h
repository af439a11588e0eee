// Hyperlinks.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/link.h"

namespace kx {

// The first link of the list whose end lies after `offset` (the terminator at the latest), with its index. The
// list is left in use.
HyperlinkRecord* FindLinkRun(MemoryRef linkList, int32_t offset, int32_t* index);

}  // namespace kx

namespace kx {

// Moves the links of the list after `delta` bytes went in (positive) or out (negative) at `offset`.
void kxAdjustLinkRuns(DocumentRecord* document, MemoryRef linkList, int32_t offset, int32_t delta);

}  // namespace kx
