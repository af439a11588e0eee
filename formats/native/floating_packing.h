// Page-placed embeds in the engine's own file.
#pragma once

#include "formats/native/embed_file.h"
#include "kxtext/document.h"
#include "kxtext/pack.h"

namespace kx {

// One page-placed embed: name, kind, flags (without the selected and changed bits), border, background,
// both rectangles and the id under which the write gives its embed (embed_file.h).
void PackFloatingEmbed(DocumentRecord* document, PackStream* stream, MemoryRef floating);
// The same with the ids of a table the caller made once for all the records it packs.
void PackFloatingEmbed(DocumentRecord* document, PackStream* stream, MemoryRef floating, const EmbedIdTable& ids);

// Reads one so written into a new record under the document's memory id, with the default procedure and
// without the selected, changed and relinked bits. Its embed stays the id read until the embed records link it.
MemoryRef UnpackFloatingEmbed(DocumentRecord* document, PackStream* stream);

}  // namespace kx
