// Packing and unpacking the items of the engine's own file (numbers as hexadecimal text, raw byte strings) in a
// memory block through one PackStream.
//
// Unpacking is bounded: no primitive reads a byte outside the `bytesLeft` bytes of the stream. Past the packed
// data, at the end code, or at a damaged item, numbers read as 0 and byte strings as empty; a damaged item (a
// length that is negative or runs past the data, a code that is no item, digits cut by the end of the data)
// ends the data, so every later read gives zeros too. Older and shorter records rely on the zeros: a short body
// is no error. An item of the wrong kind is not consumed.
#pragma once

#include <cstdint>
#include <span>

#include "kxtext/color.h"
#include "kxtext/engine.h"
#include "kxtext/geometry.h"
#include "kxtext/lines.h"
#include "kxtext/memory.h"
#include "kxtext/pack.h"
#include "kxtext/runs.h"
#include "kxtext/tabs.h"

namespace kx {

// The unpacked size of one LinePoint item (the file's form has no cell fields).
inline constexpr int32_t packedLinePointSize = 26;

// Opening and closing.

// Opens `stream` on `block` (one-byte records) at byte `offset`, for reading or for appending behind the bytes
// already there; puts the block in use. An offset outside the block opens an empty stream.
void OpenPackStream(PackStream* stream, MemoryRef block, int32_t offset);
// Opens `stream` to pack from the first byte of `block`, whatever it held; puts the block in use.
void OpenPackOutput(PackStream* stream, MemoryRef block);
// Ends packing: writes the end code, releases the block, compacts the items written since the stream was opened
// and cuts the block to them. Answers the block. Raises outOfMemory.
MemoryRef PackEnd(PackStream* stream);
// Folds runs of three or more equal repeat codes, from the stream's start offset to its end, into run codes
// and cuts the block behind the last item; `bytesDone` becomes the compacted end. PackEnd runs it; the block
// must not be in use by the stream then.
void CompactPackStream(PackStream* stream);
// Releases the block of a stream opened for unpacking.
void ClosePackStream(PackStream* stream);
// Adds `bytes` of room to a packing stream. Raises outOfMemory.
void GrowPackStream(PackStream* stream, int32_t bytes);

// Packing. All raise outOfMemory when the block cannot grow.

void PackNumber(PackStream* stream, PackKind kind, int32_t value);
// `count` elements of `values`: 16-bit (sign-extended, kind 1) for `shorts`, else 32-bit (kind 2).
void PackNumbers(PackStream* stream, const void* values, int32_t count, PackedArrayWidth width);
// One byte string; nothing for a length of 0 or less.
void PackBytes(PackStream* stream, const void* bytes, int32_t length);
// With `wide`, the 16-bit text form: the marker byte, then the bytes; else as PackBytes.
void PackTextBytes(PackStream* stream, const void* bytes, int32_t length, bool wide);
// The block's whole contents as one byte string; nothing for null or an empty block.
void PackRefBytes(PackStream* stream, MemoryRef block);
inline void PackDataRef(PackStream* stream, MemoryRef block) {
    PackRefBytes(stream, block);
}
void PackPoint(PackStream* stream, const Point& point);  // vertical, horizontal
void PackLongPair(PackStream* stream, const int32_t* pair);
void PackRectangle(PackStream* stream, const Rectangle& rectangle);  // top, left, bottom, right
void PackTriple(PackStream* stream, const int32_t* values);
void PackColor(PackStream* stream, const EngineColor& color);
// Every rectangle of a shape block, its bounds first; answers the rectangle count (0 for null).
int32_t PackShape(PackStream* stream, MemoryRef shape);
// Per FormatRun: offset, index. Adds the list's byte size to `byteTotal` when given; answers the run count.
int32_t PackRunList(PackStream* stream, MemoryRef runs, int32_t* byteTotal);
void PackLinePoints(PackStream* stream, const LinePoint* points, int32_t count);
void PackTabStops(PackStream* stream, const TabStop* tabs, int32_t count);
// Packs the source's contents behind the target's bytes (as one byte string, or as numbers of the width), then
// the end code.
void PackArrayToRef(MemoryRef source, MemoryRef target, PackedArrayWidth width);

// Unpacking.

// Whether another item than the end code follows (a pending repeat counts).
bool UnpackHasData(const PackStream* stream);
// Whether the next item is a byte string.
bool UnpackAtByteString(const PackStream* stream);
// One number, its full 32-bit value; 0 when none is there.
int32_t UnpackNumber(PackStream* stream);
void UnpackNumbers(PackStream* stream, void* values, int32_t count, PackedArrayWidth width);
// One byte string: copies at most `maximum` bytes into `buffer` (may be null) and steps over all of it. Answers
// the string's whole length, 0 when the next item is no byte string.
int32_t UnpackBytesMax(PackStream* stream, void* buffer, int32_t maximum);
// One byte string into `buffer`, as much of it as the buffer holds (an empty one only steps over it).
inline int32_t UnpackBytes(PackStream* stream, std::span<uint8_t> buffer) {
    return UnpackBytesMax(stream, buffer.data(), static_cast<int32_t>(buffer.size()));
}
// One byte string into `block` (may be null: skipped), resized to the length in its records, rounded up. Answers
// the length, 0 when the next item is no byte string (the block is then left as it was). Raises outOfMemory.
int32_t UnpackBytesToRef(PackStream* stream, MemoryRef block);
// When the next item is a byte string: its length and its first byte, without moving. Else length 0 and the
// cursor.
const uint8_t* UnpackPeekBytes(const PackStream* stream, int32_t* length);
// The unpacked size of the items from the cursor to the end code, the end of the data or a damaged item; moves
// nothing and writes nothing.
int32_t UnpackedSize(const PackStream* stream);
// Whether UnpackedSize would be at least `bytes`; walks only as far as it takes to tell, so that checking a count
// against the data costs no more than reading the items counted. Moves nothing and writes nothing.
bool UnpackedSizeReaches(const PackStream* stream, int64_t bytes);
// The least unpacked size of any counted item: one 16-bit number.
inline constexpr int32_t leastPackedItemBytes = 2;
// Whether `count` items of at least `leastBytes` unpacked bytes each can stand in the rest of the data: a
// negative count, or one the data cannot hold, is damage. Moves nothing.
bool UnpackCountFits(const PackStream* stream, int32_t count, int32_t leastBytes = leastPackedItemBytes);
// The same, raising badFormat in the memory of the stream's block when the count does not fit; answers whether
// it fits, for the caller to stop when no frame catches the raise.
bool CheckUnpackCount(const PackStream* stream, int32_t count, int32_t leastBytes = leastPackedItemBytes);
void UnpackPoint(PackStream* stream, Point* point);
void UnpackLongPair(PackStream* stream, int32_t* pair);
void UnpackRectangle(PackStream* stream, Rectangle* rectangle);
void UnpackTriple(PackStream* stream, int32_t* values);
void UnpackColor(PackStream* stream, EngineColor* color);
// One rectangle into every record the shape block already has (the caller sizes it).
void UnpackShape(PackStream* stream, MemoryRef shape);
// Resizes the run list to `count` runs and fills them. A negative count is taken as 0. Raises outOfMemory.
void UnpackRunList(PackStream* stream, MemoryRef runs, int32_t count);
// In the PackLinePoints order; cellFill and cellNumber become 0.
void UnpackLinePoints(PackStream* stream, LinePoint* points, int32_t count);
void UnpackTabStops(PackStream* stream, TabStop* tabs, int32_t count);
// When the next item is a byte string: a new block of one-byte records (current memory id) holding it, owned by
// the caller; else null and nothing is consumed. Raises outOfMemory.
MemoryRef UnpackNewBlock(MemoryGlobals* memory, PackStream* stream);
// The same, in the memory of `globals`.
inline MemoryRef UnpackNewBlockFor(const EngineGlobals* globals, PackStream* stream) {
    return UnpackNewBlock(globals->memGlobals, stream);
}
// Reads what PackArrayToRef wrote at `*offset` of `source` into `target` and moves `*offset` past its end code.
// With nothing left the target is emptied and the offset stays. Raises outOfMemory.
void UnpackPackedArray(MemoryRef source, MemoryRef target, int32_t* offset, PackedArrayWidth width);

// Puts `block` in use and answers its records; `*count` gets their number. The caller releases the block.
template <typename T>
T* UseMemoryCount(MemoryRef block, int32_t* count) {
    const std::span<T> records = UseRecords<T>(block);
    *count = static_cast<int32_t>(records.size());
    return records.data();
}

// Hexadecimal digits.

// The digit of `value` (0-15), or 0 for a leading zero while `*started` is false; sets `*started` at the first
// digit given.
char HexDigitChar(int32_t value, bool* started);
// Writes the four (eight) digits of `value`, from the most significant; with `allDigits` false, leading zeros are
// left out (and zero writes nothing). Answers the characters written.
int32_t PutHexShort(char* text, uint16_t value, bool allDigits);
int32_t PutHexLong(char* text, uint32_t value, bool allDigits);
// Parses an optional minus sign and the digits "0"-"9", "A"-"F" among the first `available` bytes of `text`.
// Answers the characters taken, sign included; `value` (may be null) gets the number, negated after a minus.
int32_t ParseHexNumber(const uint8_t* text, int32_t available, int32_t* value);
// The value of an upper-case hexadecimal digit, or -1.
int32_t HexDigitToValue(uint8_t byte);

// Numbers of the two kinds, as the bodies of the file's records write and read them.
inline void PackLong(PackStream* stream, int32_t value) {
    PackNumber(stream, PackKind::number32, value);
}
inline void PackShort(PackStream* stream, int32_t value) {
    PackNumber(stream, PackKind::number16, value);
}
inline int32_t UnpackLong(PackStream* stream) {
    return UnpackNumber(stream);
}
inline int16_t UnpackSigned(PackStream* stream) {
    return static_cast<int16_t>(UnpackNumber(stream));
}
inline uint16_t UnpackUnsigned(PackStream* stream) {
    return static_cast<uint16_t>(UnpackNumber(stream));
}
// A host value reaches the file as its low 32 bits, and comes back as a number.
inline int32_t LowWord(HostValue value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(value)));
}
inline HostValue AsHostValue(int32_t value) {
    return static_cast<HostValue>(value);
}

}  // namespace kx
