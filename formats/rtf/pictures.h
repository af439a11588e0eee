// Pictures and objects of the RTF reader: the header words of a {\pict} or {\object} group, its data in
// hexadecimal digits or raw \bin bytes, and the embed made from them. The word handlers are members of
// RtfImportFilter (tokenizer.h) and are built in pictures.cpp.
//
// The data are bounded by the input: raw \bin bytes are taken only while the input lasts, and the blocks grow
// with what was read, never with what a count claims.
#pragma once

#include <cstdint>

#include "kxtext/embed.h"

namespace kx {

// What the data of a picture group become, by its header's words; unknown kinds are read and dropped.
inline constexpr EmbedType rtfUnknownPicture = EmbedType::box;  // 0: no \wmetafile or \macpict seen
// The mapping mode of a metafile converted from a QuickDraw picture.
inline constexpr int32_t rtfConvertedMapMode = 8;
// The first size of a picture's data block; it grows geometrically from there.
inline constexpr int32_t rtfPictureDataStep = 512;

// Two hexadecimal digits of picture data as one byte, the first giving the high four bits.
constexpr uint8_t RtfHexPair(uint8_t high, uint8_t low) {
    return static_cast<uint8_t>((high << 4) | (low & 0x0F));
}

}  // namespace kx
