// The hyperlink lists in the engine's own file.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/link.h"
#include "kxtext/pack.h"

namespace kx {

// Packs every record of the list, terminator included; answers the record count and adds the list's byte size
// to `*byteCount` when given.
int32_t PackLinkList(PackStream* stream, MemoryRef links, int32_t* byteCount);

// Reads `count` records so written into `links` (resized to them) under the file's version gates, giving each
// `callback`; long texts go into blocks under the document's memory id. A negative count, or one the data
// cannot hold, raises badFormat and leaves the list holding only a terminator. The list is left sorted, its
// ranges inside 0..textLength, its last record a terminator at textLength + 2.
void UnpackLinkList(DocumentRecord* document, PackStream* stream, HyperlinkProc callback, int32_t count,
                    MemoryRef links, int32_t textLength);

}  // namespace kx
