// Links, images and body attributes of HTML input. The tag operations are members of HtmlImportFilter
// (tokenizer.h); these are their helpers. An image's file name is only recorded: nothing here opens it.
#pragma once

#include <cstdint>

#include "kxtext/embed.h"

namespace kx {

class HtmlImportFilter;
struct HtmlAttribute;

// The longest link text a reader keeps, and the bytes of a picture's file name and label.
inline constexpr int32_t htmlMaxUrlLength = 255;
inline constexpr int32_t htmlMaxImageFileName = 127;
inline constexpr int32_t htmlMaxImageLabel = 63;
inline constexpr int32_t htmlMaxFloatingName = 31;
// Space beside an aligned picture, and the inset of a page-placed picture's frame.
inline constexpr int32_t htmlAlignedImageSpace = 4;

// The picture kind of a file name by the three bytes after its last '.', compared exactly: jpg or jpe gives
// jpeg, pic gives pict, anything else other.
ImageFileKind ImageTypeFromName(const char* name);
// Copies `text` into `out`, "%" and two bytes giving the byte of their hexadecimal digits; a '%' with fewer
// than two bytes after it ends the copy. At most `maximum` bytes, then a zero (so `out` holds maximum + 1).
void DecodeUrl(const char* text, char* out, int32_t maximum);
// The part of `path` after its last '/', at most htmlMaxFloatingName bytes and a zero, into `out`.
void FileNameFromPath(const char* path, char* out);
// A picture size: decimal digits up to the first other byte, saturated to 16 bits; a '%' after them takes that
// percentage of `base`. 0 (absent) for a value without digits or with a '-' before them.
int16_t HtmlImageSize(const char* text, int32_t base);

// The body tag: page colour (with ImportFlag::pageColor), text colour, link colours and the background mark.
void ApplyHtmlBodyAttributes(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count);

}  // namespace kx
