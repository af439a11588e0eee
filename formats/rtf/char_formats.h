// Character formats of the RTF reader: the character words, the font and colour tables, the default font and
// the character-set words. The word handlers are members of RtfImportFilter (tokenizer.h) and are built in
// char_formats.cpp.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"
#include "kxtext/style.h"

namespace kx {

// The longest font name kept from a font table; the rest of a longer name is dropped.
inline constexpr int32_t rtfFontNameLimit = 62;
// A colour table channel is its parameter shifted into the high byte of the engine's 16-bit channel.
inline constexpr int rtfColorChannelShift = 8;

// The reader's font table holds FontInfo records that are 0 but for the name, FontInfo::charSet (\fcharset)
// and FontInfo::pitchAndFamily, which in this private table carries the RTF font number; that use never
// leaves the table. When a font table ends its entries are put in order of their numbers with only the first
// of each number kept, so that a lookup is a binary search and finds what the first entry in input order
// would give.

// The entry with the font number, with the table left in use for the caller to release; null, the table
// released, when no entry has it. An empty table (or none) is not used at all.
FontInfo* FindRtfFont(MemoryRef fontTable, int16_t number);

// Puts the entries of the font table in order of their numbers, the first entry of each number in input
// order kept and the others dropped. Raises outOfMemory.
void SortRtfFontTable(MemoryRef fontTable);

// \super and \sub: the point size shrinks to three quarters and the difference, rounded to whole points and
// at least 2, becomes the shift of `attribute` (superscript or subscript), in points.
void ApplyRtfScriptShift(StyleInfo* style, StyleAttribute attribute);

// \expnd: `quarterPoints` as 16.16 points, with 57 to 63 read as the six-bit negatives -7 to -1.
Fixed RtfCharacterSpacing(int16_t quarterPoints);

}  // namespace kx
