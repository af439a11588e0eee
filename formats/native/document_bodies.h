// What the engine's own key procedures put into and take out of the records of the document file, for every
// key but the three format tables (format_bodies.h) and the embed keys (embed_file.h).
//
// kxDefaultKeyReadProc and kxDefaultKeyWriteProc (key_handlers.h) open the stream, hand each record's body to
// the functions below and close it.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/filekeys.h"
#include "kxtext/pack.h"
#include "kxtext/text.h"

namespace kx {

// The format version this engine writes, in the signature record and the document header.
inline constexpr int32_t nativeFileVersion = 0x00040002;
// The number that opens the signature and end records.
inline constexpr int32_t nativeSignatureWord = 0x77AA;

// Packs the body of `key` into `stream` (already open for packing), leaving the record's header value in
// `headerValue` and the progress units in `progressUnits`. Keys 6, 7 and 8 go to format_bodies.h. Answers
// false when nothing was packed for the key (no record is written). Raises outOfMemory.
bool PackKeyBody(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue, void* extra,
                 int32_t* progressUnits);

// Unpacks one record of `key` from `stream`. `dataLength` is the record's byte count in the file. Answers 0
// only for a signature record that does not begin with nativeSignatureWord, else 1. Counts the record cannot
// hold, or nesting deeper than maxNestingDepth, raise badFormat; allocation failures raise outOfMemory.
int16_t UnpackKeyBody(DocumentRecord* document, FileKey key, PackStream* stream, int32_t* headerValue, void* extra,
                      int32_t dataLength);

// One text block: offsets, flags, line and paragraph numbers, bounds, end point, with `withText` its bytes,
// then its nested texts. `relayout` writes the flags with TextBlockFlags::forceLayout added.
void PackTextBlock(PackStream* stream, TextBlock* block, bool withText, bool relayout);

// Reads a block so written into `block` (whose own blocks, when it has any, are kept and refilled), and makes
// what it lacks: its text block, its LinePoint list and its nested-text list. `enclosing` is the nested text
// the block belongs to, null for the main text; `depth` counts the nested texts above the block. A length
// that does not fit the record raises badFormat.
void UnpackTextBlock(DocumentRecord* document, PackStream* stream, TextBlock* block, bool withText,
                     NestedTextRef enclosing, int32_t depth);

// The block's text as one byte string: as it stands, or, when the document keeps 16-bit text, in the 16-bit
// text form of the pack stream.
void PackWideBlockText(DocumentRecord* document, PackStream* stream, TextBlock* block);

}  // namespace kx
