// The data of point-list and bitmap embeds in the engine's own file.
#pragma once

#include "kxtext/base.h"
#include "kxtext/pack.h"

namespace kx {

// A point list: its byte size (0 for none, and then nothing more), the four header words, then the points.
void PackEmbedPoints(PackStream* stream, MemoryRef list);

// Reads a point list so written into a new block of one-byte records of the memory globals that own the
// stream's buffer; null for a size of 0. A size below the header, a point count below 0 or more points than
// the size holds raise badFormat.
MemoryRef UnpackEmbedPoints(PackStream* stream);

// A bitmap record: its record count, its bytes, the byte count of its colour table (`colorTable`, or null),
// then the table's bytes. The record's colour-table slot is written as 0.
void PackEmbedData(PackStream* stream, MemoryRef record, MemoryRef colorTable);

// Reads a bitmap record so written into a new block (answered) and its colour table into `*colorTable` (null
// when it has none); the slot at offset 36 is cleared. A record shorter than its header, or byte strings that
// disagree with the counts before them, raise badFormat; nothing is left allocated then.
MemoryRef UnpackEmbedData(PackStream* stream, MemoryRef* colorTable);

}  // namespace kx
