// The byte input of the readers: one block read from the source, with the byte-order decision of the first
// block. The buffered reading, look-ahead, replay, recording and scanning are members of ImportFilter
// (import_filter.h) and are built in byte_input.cpp, with PutChar and the other text output.
#pragma once

#include <cstdint>

#include "kxtext/io.h"
#include "kxtext/memory.h"

namespace kx {

// The byte-order word of a source before its first block is read; after it, byteOrderNone for 8-bit input, or the
// byte-order mark read as a little-endian word.
inline constexpr uint16_t byteOrderUnknown = 1;
inline constexpr uint16_t byteOrderNone = 0;
inline constexpr uint16_t byteOrderLittleEndian = 0xFEFF;  // the source began with FF FE
inline constexpr uint16_t byteOrderBigEndian = 0xFFFE;     // the source began with FE FF

// Reads up to `*count` bytes at `*position` into `buffer` (which holds at least `*count`), never past `end`,
// and moves the position on. On the first block of a source (`*byteOrder` byteOrderUnknown) its first two
// bytes decide the byte order: a mark leaves the block, any other pair gives byteOrderNone. Under a byte order
// each pair of bytes becomes its character's low byte (an odd last byte is dropped). `*count` becomes the
// number of bytes left in the buffer. Answers none or the procedure's code (count 0 then); a position at or
// beyond the end reads nothing and answers none. Never raises.
FailureCode ReadInputBlock(uint8_t* buffer, int32_t* count, int32_t* position, int32_t end, FilterIOProc proc,
                           HostValue refCon, uint16_t* byteOrder);

// 1 when the `count` bytes at a and b are equal; 0 for a count of 0 or less.
Bool16 BytesEqual(const uint8_t* a, const uint8_t* b, int32_t count);

}  // namespace kx
