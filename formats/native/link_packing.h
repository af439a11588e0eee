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

// Makes the list one the editing operations can keep, whatever a file put in it: its ranges inside
// 0..textLength, sorted by start and not overlapping (a link that starts inside an earlier one begins at its end;
// one wholly inside goes, as does one that lay outside the text or ended before it began), each inline text
// ended, its last record a terminator at textLength + 2, given `callback` when it has none. Links the file gave
// empty at a place in the text stay. Nothing for a null list; never fails.
void SettleLinkList(MemoryRef links, int32_t textLength, HyperlinkProc callback);

// Reads `count` records so written into `links` (resized to them) under the file's version gates, giving each
// `callback`; long texts go into blocks under the document's memory id. A negative count, or one the data
// cannot hold, raises badFormat and leaves the list holding only a terminator. The list is left settled
// (SettleLinkList).
void UnpackLinkList(DocumentRecord* document, PackStream* stream, HyperlinkProc callback, int32_t count,
                    MemoryRef links, int32_t textLength);

}  // namespace kx
