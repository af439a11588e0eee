// Changing a block's record count and moving its records.
//
// Indexes and counts are records, 0-based. A block's storage moves only while it is not in use; the
// operations that grow a block its caller holds release one use around the growth and take it back, so
// the caller's count of uses is unchanged but an address it kept from before is no longer valid.
//
// Every operation here checks what it is given against the block: a negative count, a size beyond 31 bits
// or an index outside the records raises outOfMemory with the block as detail and changes nothing. With no
// frame pushed such a raise returns; the operation then does nothing and answers null or -1.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

// Makes the record count `count`. Past the capacity the storage grows to `count` + extendSize records;
// when the platform refuses, the reserve is given up, the manager purges and tries once more. Shrinking
// keeps the storage. A purged block only takes the new count; its storage follows when it is restored.
// Sets the owner's failureCode to none, or to outOfMemory when a re-allocation was refused. Raises
// outOfMemory or the purge's code, detail the block, and leaves the block as it was.
void SetMemorySize(MemoryRef block, int32_t count);

// Inserts `count` records, undefined, before record `index` (the record count appends) and answers the
// address of the first. The block is left in use: once more when it was not in use, as often as before
// when it was. Raises as SetMemorySize.
void* InsertMemory(MemoryRef block, int32_t index, int32_t count);

// Adds `count` records at the end, zero-filled when `clear`, and answers the address of the first. Leaves
// the block in use as InsertMemory does. Raises as SetMemorySize.
void* AppendMemory(MemoryRef block, int32_t count, bool clear);

// Removes `count` records from `index` on; the rest move down. Nothing for a count of 0. A purged block is
// brought back first. The storage keeps its size.
void DeleteMemory(MemoryRef block, int32_t index, int32_t count);

// Cuts the storage of a block that is not purged to exactly its records. Answers the block. Raises
// outOfMemory, the block as it was, when the platform refuses.
MemoryRef CompactMemory(MemoryRef block);

// Empties the block and gives it records of `recordSize` bytes, with storage for `extendSize` of them. A
// purged block's scratch copy is dropped. Raises outOfMemory, the block as it was, when the platform refuses.
void ResetMemory(MemoryRef block, uint16_t recordSize, int16_t extendSize);

// A new block under the current memory id with the source's record size, count, extend and records. The
// caller owns it. Raises outOfMemory.
MemoryRef DuplicateMemory(MemoryRef source);
MemoryRef DuplicateNonNilMemory(MemoryRef source);  // null for null
// DuplicateMemory, the copy under `memoryId`, or under the source's id for 0.
MemoryRef DuplicateMemoryWithID(MemoryRef source, int32_t memoryId);

// The destination takes the source's record size, count and records. Raises as SetMemorySize.
void CopyMemoryBlock(MemoryRef source, MemoryRef destination);

// A new block of `count` records of `recordSize` bytes (no extend) holding a copy of the bytes at `bytes`.
// The caller owns it. Raises outOfMemory.
MemoryRef NewMemoryFromBytes(MemoryGlobals* memory, const void* bytes, uint16_t recordSize, int32_t count);

// Whether the two blocks hold the same bytes (compared as 16-bit words, see kxBlockEqual).
bool EqualMemory(MemoryRef a, MemoryRef b);

// The address of record `index` (0 to the record count). With `useFirst` the block is used first and the
// caller releases it; otherwise the caller already holds it in use. `unused` is not looked at.
void* UseMemoryRecord(MemoryRef block, int32_t index, int32_t unused, bool useFirst);

// Copies record `index` into `buffer` (recordSize bytes). A purged block is brought back; the block is not
// left in use.
void GetMemoryRecord(MemoryRef block, int32_t index, void* buffer);

// Whether the first `count` / 2 16-bit words at the two addresses are equal; an odd last byte is not
// compared.
bool kxBlockEqual(const void* a, const void* b, int32_t count);

// Byte moves inside the block's storage, positions counted from the start of the storage (header
// included). OpenMemoryGap moves the bytes [from, end) up by `gap`; CloseMemoryGap moves the bytes
// [at + gap, end) down to `at`. Nothing is moved outside the storage.
void OpenMemoryGap(MemoryRef block, int32_t from, int32_t gap, int32_t end);
void CloseMemoryGap(MemoryRef block, int32_t at, int32_t gap, int32_t end);

// A block used as a stack of records.
int32_t PushMemoryRecord(MemoryRef block);      // appends one cleared record; answers its index
void* PushAndUseMemory(MemoryRef block);        // PushMemoryRecord, then UseMemory: the address of record 0
int32_t PopMemoryRecord(MemoryRef block);       // deletes the last record, if any; answers the new count
int32_t PopFirstMemoryRecord(MemoryRef block);  // deletes record 0, if any; answers the new count
void UnuseAndPopMemory(MemoryRef block);
void UnuseAndPopFirstMemory(MemoryRef block);
void UnuseAndClearMemory(MemoryRef block);  // UnuseMemory, then the count 0

// For a block of 1-byte records holding fewer than 255: inserts before them one byte holding their count.
// Answers the count found, in every case.
int32_t PushRecordCount(MemoryRef block);
// PushRecordCount; when the count found is above 255, raises tooManyRecords; then UseMemory.
void* UseMemoryChecked(MemoryRef block);

}  // namespace kx
