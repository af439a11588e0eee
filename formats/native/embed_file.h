// The embeds of a document in the engine's own file: the embed records and the linked images they share.
#pragma once

#include <cstdint>
#include <span>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/filekeys.h"
#include "kxtext/io.h"
#include "kxtext/pack.h"

namespace kx {

// The ids under which one write gives the document's embeds: an embed carried by style records gets 1 + the
// index of the first of them, so ids are small, never 0 or -1, and the same in every build. Style records,
// page-placed embeds and embed records all use them. The table lives for one key's write.
struct EmbedIdTable {
    MemoryRef pairs;  // sorted by embed; null when the document has no embed styles
};
EmbedIdTable MakeEmbedIdTable(DocumentRecord* document);
int32_t EmbedFileId(const EmbedIdTable& table, EmbedRef embed);  // 0 for null or an embed no style carries
void DisposeEmbedIdTable(EmbedIdTable& table);
// Whether a style record before `index` of `styles` carries the same embed as the one at `index`, looked up
// in the table made for those styles rather than by a scan.
bool IsRepeatedEmbedStyle(const EmbedIdTable& table, std::span<const StyleInfo> styles, int32_t index);

// Registers kxReadEmbedRecord for the embed and embedData keys and keeps `callback` and `readProc` in the
// globals.
void kxInstallEmbedReaders(EngineGlobals* globals, EmbedCallback callback, EmbedReadProc readProc);

// Writes one embedData record per linked image and one embed record per embed (and per alternate) of the
// document through kxWriteKeyRecord. Answers 0 or the first code of the key writer, after which nothing more
// is written.
int16_t kxWriteEmbeds(DocumentRef document, FilterIOProc headerProc, FilterIOProc dataProc, int32_t* position,
                      HostValue refCon);

// Writes one embed and its alternates as embed records.
int16_t kxWriteEmbed(DocumentRef document, EmbedRef embed, FilterIOProc headerProc, FilterIOProc dataProc,
                     int32_t* position, HostValue refCon);

// The read procedure of the embed and embedData keys. `extra` holds the last record read (null at the start
// of a read). A record whose data do not hold what its counts promise raises outOfMemory, as any failure of
// the read does; the partly made record is freed.
int16_t kxReadEmbedRecord(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                          int32_t* dataLength);

// One embed record: `id` is the embed's id, -1 for an alternate. `images` holds the linked images written
// before, sorted by image with their 1-based positions in the file (the position a type-33 embed names).
void PackEmbedRecord(DocumentRecord* document, PackStream* stream, MemoryRef images, EmbedRef embed, int32_t id);
EmbedRef UnpackEmbedRecord(DocumentRecord* document, PackStream* stream, int32_t* savedId);

// The picture fields of a picture type, as far as the record's version has them.
void PackEmbedPictureFields(PackStream* stream, const EmbedRecord* embed);
void UnpackEmbedPictureFields(PackStream* stream, EmbedRecord* embed);

// The 1-based file position of `image` in the sorted list a write keeps of the linked images it has written
// (`images`), found by binary search; 0 when absent or with no list.
int32_t FindLinkedImageIndex(MemoryRef images, MemoryRef image);

// Clears, when a read ends, the embed ids that no embed record linked: of the style records from
// `firstReadStyle` on (the records the read made) that lack the linked flag, and, when `floatingRead` (the read
// replaced the page-placed embeds), of the page-placed embeds without the relinked flag.
void ClearUnlinkedEmbeds(DocumentRecord* document, int32_t firstReadStyle, bool floatingRead);

}  // namespace kx
