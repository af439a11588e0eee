// Packed data: numbers as hexadecimal text and raw byte strings behind one-byte item codes, read and written in
// a memory block through one cursor.
#pragma once

#include "kxtext/base.h"

namespace kx {

// The byte that starts each packed item.
enum class PackItemCode : uint8_t {
    byteString = 0x00,  // its length in hexadecimal, a separator, then the bytes
    number16 = 0x01,    // an optional minus sign, then hexadecimal digits
    number32 = 0x02,
    end = 0x03,
    repeat16 = 0x81,  // the previous number again
    repeat32 = 0x82,
    run16 = 0xC1,  // the previous number again, as many times as the count byte after it says
    run32 = 0xC2,
};

// What a repeat and a run add to the code of a number.
inline constexpr uint8_t packRepeatBit = 0x80;
inline constexpr uint8_t packRunBit = 0x40;
// The bytes that appear inside items.
inline constexpr uint8_t packSeparator = ',';
inline constexpr uint8_t packMinus = '-';
inline constexpr uint8_t packWideTextMark = 0xFE;  // starts the bytes of a string of 16-bit text

// The kind a number is tagged with. The digits always carry the whole 32-bit value; the reader's caller keeps as
// many bits as its field holds.
enum class PackKind : int16_t {
    number16 = 1,
    number32 = 2,
};

// The elements of an array packed from or into a block.
enum class PackedArrayWidth : int16_t {
    bytes = 0,  // as one byte string
    shorts = 1,
    longs = 2,
};

// The cursor over packed bytes in a block of one-byte records, for packing and for unpacking alike. It does not
// own the block; opening it puts the block in use until packing ends or the unpacking caller releases it.
struct PackStream {
    int16_t lastType;     // item code of the last number (1 or 2); 0 when opened; where unpacking stopped, 0 or 3
    int16_t repeatCount;  // unpacking: repeats of lastValue still to deliver from a run
    int32_t lastValue;    // the last number packed or unpacked
    MemoryRef buffer;
    uint8_t* cursor;        // next byte to read or write, in the block in use
    int32_t bytesLeft;      // unpacking: bytes not yet read; packing: room before the block must grow
    int32_t bytesDone;      // offset of `cursor` from the block's start
    int32_t startOffset;    // where the stream was opened; compaction starts there
    int32_t unpackLimit;    // 0 for none; else unpacking answers 0 once unpackedBytes reaches it
    int32_t unpackedBytes;  // counted only under a limit: 2 or 4 per number, the length of each byte string
};

}  // namespace kx
