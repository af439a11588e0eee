// Conversions between the engine's byte text and 16-bit characters, and the small string forms of the
// device layer. The default conversions use no code page: a byte becomes the character of the same value
// and a character its low byte. A host that needs a code page installs its own style procedures.
#pragma once

#include <cstdint>

#include "kxtext/style.h"

namespace kx {

// The 16-bit text marks: the first character of 16-bit text reads byteOrderMark when the text is in the
// machine's order, swappedByteOrderMark when every character has its bytes the other way round.
inline constexpr uint16_t byteOrderMark = 0xFEFF;
inline constexpr uint16_t swappedByteOrderMark = 0xFFFE;

// The default StyleProcs::textToUnicodeProc. `count` bytes of an even count whose first character reads
// as a mark are 16-bit text already: copied unchanged (mark and all) when there is a destination, and the
// answer is count / 2. Otherwise, with no destination the answer is 0; with one, each byte becomes one
// character and the answer is `count`. The destination may be the source's own buffer when it holds twice
// the bytes. `font` is not read.
int32_t kxDefaultStyleTextToUnicodeProc(const uint8_t* source, uint16_t* destination, const FontInfo* font,
                                        int32_t count);

// The default StyleProcs::unicodeToTextProc: skips a leading mark (counted among the `count` characters),
// exchanges the bytes of each character after a swapped mark, and stores each character's low byte.
// Answers the bytes stored. The destination may be the source's own buffer. `font` is not read.
int32_t kxDefaultStyleUnicodeToTextProc(const uint16_t* source, uint8_t* destination, const FontInfo* font,
                                        int32_t count);

// Removes a leading mark from `count` characters in place, storing a zero character after the rest, and
// puts the text in the machine's order: the bytes of every character are exchanged when `swap` is set or the
// mark was swapped. Answers the characters left; a count below 1 comes back unchanged.
int32_t StripByteOrderMark(uint16_t* text, int32_t count, Bool16 swap);

// A character code of one to three bytes. A size below 2 copies one byte (a destination is then needed)
// and answers 1. Otherwise up to min(size, 3) bytes, or 3 for a larger size, are copied to `destination`
// (or onto themselves for null) up to and including a zero byte; the answer counts the bytes before it.
int16_t CopyCharCode(const uint8_t* source, uint8_t* destination, int16_t size);

// Puts the names marked as zero-ended (FontFlags::nameIsCString, alternateIsCString) into the
// length-prefixed form with a zero byte after the characters, and clears the marks. A name is read only
// within its field and is cut to 62 characters.
void FontNamesFromCStrings(FontInfo* font);

// A zero-ended string into a length byte and its characters (at most 255), with no zero byte after them;
// and back. Either may work in place. Both answer the destination.
uint8_t* CToPascalString(uint8_t* destination, const char* source);
char* PascalToCString(char* destination, const uint8_t* source);

}  // namespace kx
