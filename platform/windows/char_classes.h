// Character classes: what the line builder, word selection, smart quotes and decimal tabs learn of a byte of
// text, and the double-byte analysis behind it.
#pragma once

#include <cstdint>

#include "kxtext/charclass.h"
#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// The default StyleProcs::charInfoProc: the classes of text[index] within `mask`. The walk's style and font
// describe the run, and its offset (with its current style run) the byte's place in that run. `textOffset` is
// the document offset of text[0], or -1 when the text is not the document's; `boundary` an index known to
// start a character; `length` the bytes of text that may be read.
CharClass kxDefaultStyleCharInfoProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t textOffset,
                                     int32_t boundary, int32_t length, int32_t index, CharClass mask);

// The double-byte classes of text[index] in the walk's font: firstByte or lastByte (nothing for a single
// byte), with the window system's blank, punctuation, case and digit classes of the character where `mask`
// asks for them. `code`, when given, goes in with the caller's code and comes out with the character (lead byte
// high, trail byte low; 0 for a trail byte at the boundary); `type`, when given, receives the answer of
// DocumentProcs::charTypeProc for the character.
CharClass kxDoubleByteInfo(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t boundary,
                           int32_t length, int32_t index, CharClass mask, CharType* type, uint16_t* code,
                           Bool16 boundaryKnown);

// firstByte for a lead byte, lastByte for the trail byte of a double-byte character, nothing for a single
// byte, in `codePage`. Unless `boundaryKnown`, the text is read back from `index` to the first byte that
// cannot be a lead byte (not before `boundary`) to tell lead from trail.
CharClass kxDoubleByteClass(uint16_t codePage, const uint8_t* text, int32_t boundary, int32_t index,
                            Bool16 boundaryKnown);

// 1 when the walk's next style run starts at `offset` + 1 with a font of another code page, character set or
// locale than the current one; else 0 (also for offset 0 and when there is no next run).
Bool16 kxEncodingChangesAfter(StyleWalk* walk, int32_t offset);

// The default DocumentProcs::charTypeProc: the window system's CT_CTYPE3 answer for the bytes in the font's
// locale, with full width for a two-byte character and half width for a single byte, within the kana,
// width and ideograph bits.
CharType kxDefaultDocumentCharTypeProc(DocumentRecord* document, const uint8_t* bytes, int16_t count, StyleInfo* style,
                                       FontInfo* font);

}  // namespace kx
