// The three format tables of a document (styles, paragraphs, fonts) in the records of the engine's own file,
// field by field in both directions, with the version gates that read every older file.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/filekeys.h"
#include "kxtext/pack.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"

namespace kx {

// The sizes of a name in the file and in the records.
inline constexpr int32_t fileNameBytes = 64;

// The bodies of keys styles, paragraphs and fonts. Packing answers false when the key is left out (an
// exclusion or share bit) and sets the header value (the records written) and the progress units. Unpacking
// reads `headerValue` records; a negative count, or one the record's bytes cannot hold, raises badFormat.
bool PackFormatTable(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue,
                     int32_t* progressUnits);
void UnpackFormatTable(DocumentRecord* document, FileKey key, PackStream* stream, int32_t headerValue);

// One style record. Packing works on a copy the style's prepare-save procedure may alter; embedRef is written
// as the id the write gives the embed (embed_file.h), the callback as 0. Unpacking clears the record first,
// keeps the embed id as a number in embedRef, never takes a callback from the file and gives the style the
// engine's default style procedures.
void PackStyleRecord(DocumentRecord* document, PackStream* stream, const StyleInfo* style);
void UnpackStyleRecord(DocumentRecord* document, PackStream* stream, StyleInfo* style);

// One paragraph record; unpacking clears it first, keeps at most the record's tab stops and gives it the
// default paragraph procedures.
void PackParRecord(PackStream* stream, const ParInfo* par);
void UnpackParRecord(DocumentRecord* document, PackStream* stream, ParInfo* par);

// One font record; unpacking clears it first.
void PackFontRecord(PackStream* stream, const FontInfo* font);
void UnpackFontRecord(DocumentRecord* document, PackStream* stream, FontInfo* font);

// A 32-bit field that files of version 0x1000B exactly hold as a byte string: its first four bytes go into the
// field and the rest are stepped over; any other version holds a number.
void UnpackVersionedLong(DocumentRecord* document, PackStream* stream, int32_t* field);

// A name of `fileNameBytes` bytes: copied as it stands, or, in a document of 16-bit text, read as 16-bit
// characters, a leading byte-order mark dropped and the first 64 characters made bytes. Bytes past the
// name's room are stepped over; the name is always zero-ended within its room.
void UnpackFontName(DocumentRecord* document, PackStream* stream, uint8_t* name);

}  // namespace kx
