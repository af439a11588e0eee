// The shared linked images and the pictures of embeds in the engine's own file.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/pack.h"

namespace kx {

// One linked-image record (the body of an embedData record): its two names, size, kinds and, for a
// metafile or QuickDraw picture, the picture.
void PackLinkedImage(PackStream* stream, MemoryRef image);

// Reads a record so written into a new record under a memory id of its own (use count 0) and appends it to
// the document's embedReadList, made on first use. Raises outOfMemory.
void UnpackLinkedImage(DocumentRecord* document, PackStream* stream);

// A picture of `kind` (EmbedType::metafile: a metafile handle, whose bits are written; any other: a block
// of bytes) as one byte string. Answers the picture unchanged.
EmbedData PackPictureData(PackStream* stream, EmbedType kind, EmbedData picture);

// Reads a picture so written: a new metafile or a new block of bytes under the current memory id; null data
// for an empty string or bits that make no metafile.
EmbedData UnpackPictureData(MemoryGlobals* memory, PackStream* stream, EmbedType kind);

// Reads a byte string into `destination` (`length` bytes of room, the rest zeroed), taking it as 16-bit
// characters while the document reads a file of 16-bit text. Bytes beyond the room are stepped over.
void UnpackEmbedText(DocumentRecord* document, PackStream* stream, char* destination, int32_t length);

}  // namespace kx
