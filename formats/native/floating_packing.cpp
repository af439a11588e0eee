/*
 * Writes one page-placed embed record to a pack stream and rebuilds it from there. The record is
 * packed field by field, and its embed goes out as an id looked up in a table, since a reference
 * has no meaning in a file. The reader takes the fields in the same order, and leaves that id in
 * the embed field as a number to be linked later. Code that runs before the linking must therefore
 * not follow the embed field.
 */
#include "formats/native/floating_packing.h"

#include <algorithm>
#include <cstring>

#include "document/embeds/floating.h"
#include "formats/native/pack.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// Selection and redraw state, and the link a read made, never travel with the record.
constexpr FloatingEmbedFlags flagsNotSaved =
    FloatingEmbedFlags::selected | FloatingEmbedFlags::changed | FloatingEmbedFlags::linkedOnRead;
// The same bits are masked on reading, so that a file which has them set cannot bring them into
// the document.
constexpr FloatingEmbedFlags flagsNotRead = flagsNotSaved;
// One byte less than the field, so that a name of full length is still followed by the 0 of the
// cleared record.
constexpr int32_t nameRoom = sizeof(FloatingEmbed::name) - 1;

}  // namespace

void PackFloatingEmbed(DocumentRecord* document, PackStream* stream, MemoryRef floating, const EmbedIdTable& ids) {
    (void)document;
    FloatingEmbed record{};
    // A null `floating` still packs a whole record of default values, which keeps the sequence of
    // fields complete.
    if (floating != nullptr) GetMemoryRecord(floating, 0, &record);
    const auto nameLength = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(record.name), nameRoom));
    PackNumber(stream, PackKind::number16, nameLength);
    PackBytes(stream, record.name, nameLength);
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(record.kind));
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(Raw(record.flags & ~flagsNotSaved)));
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(record.border));
    PackNumber(stream, PackKind::number32, static_cast<int32_t>(record.background));
    PackRectangle(stream, record.drawBounds);
    PackRectangle(stream, record.embedBounds);
    PackNumber(stream, PackKind::number32, EmbedFileId(ids, record.embed));
}

void PackFloatingEmbed(DocumentRecord* document, PackStream* stream, MemoryRef floating) {
    EmbedIdTable ids = MakeEmbedIdTable(document);
    PackFloatingEmbed(document, stream, floating, ids);
    DisposeEmbedIdTable(ids);
}

MemoryRef UnpackFloatingEmbed(DocumentRecord* document, PackStream* stream) {
    FloatingEmbed record{};
    // The procedure is not in the stream, so the default is set here.
    record.proc = kxDefaultFloatingEmbedProc;
    const int32_t nameLength = UnpackNumber(stream);
    if (nameLength != 0) UnpackBytesMax(stream, record.name, nameRoom);
    record.kind = static_cast<FloatingEmbedKind>(UnpackNumber(stream));
    record.flags = static_cast<FloatingEmbedFlags>(UnpackNumber(stream)) & ~flagsNotRead;
    record.border = static_cast<uint32_t>(UnpackNumber(stream));
    record.background = static_cast<ColorRef>(UnpackNumber(stream));
    UnpackRectangle(stream, &record.drawBounds);
    UnpackRectangle(stream, &record.embedBounds);
    // The id of the embed record that links it; it stays a number until that record is read.
    record.embed = reinterpret_cast<EmbedRef>(static_cast<intptr_t>(UnpackNumber(stream)));
    // The fields are gathered in a local record and the block is made last, so there is no
    // half-filled block to release if the reading breaks off.
    const MemoryRef block =
        AllocateClearedMemoryWithID(document->globals->memGlobals, sizeof(FloatingEmbed), 1, 0, document->memoryId);
    *UseRecord<FloatingEmbed>(block) = record;
    UnuseMemory(block);
    return block;
}

}  // namespace kx
