// A small list interface over a block of fixed-size records. Records are copied in and out whole; the
// block is in use only during each call.
//
// An index is 0 for the first record or lastRecord for the last; others are taken as they are and checked.
// Operations that answer an index answer notFound when nothing was found or the index was refused.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

inline constexpr int32_t lastRecord = -2;
inline constexpr int32_t notFound = -1;

// Nonzero when the record at `record` matches `reference`, whose meaning is the procedure's.
using RecordMatchProc = int16_t (*)(const void* record, const void* reference);
using RecordDisposeProc = void (*)(void* record);

// These raise only where the memory operations under them do: inserting raises outOfMemory.
int32_t PushFrontRecord(MemoryRef list, const void* record);  // inserts before record 0; answers 0
int32_t AppendRecord(MemoryRef list, const void* record);     // answers the new record's index
// Inserts before the record at `index` (lastRecord: before the last; the record count: at the end).
int32_t InsertRecordAt(MemoryRef list, int32_t index, const void* record);
// Overwrites the record at `index` with `record`, or with nothing for null.
int32_t PutRecord(MemoryRef list, int32_t index, const void* record);
// Copies the record at `index` out, when `record` is not null.
int32_t GetRecord(MemoryRef list, int32_t index, void* record);
// The first record that `match` accepts, copied out when `record` is not null.
int32_t FindRecord(MemoryRef list, void* record, RecordMatchProc match, const void* reference);
// Hands the record at `index` to `dispose` (when given), then deletes it.
int32_t RemoveRecordWithProc(MemoryRef list, int32_t index, RecordDisposeProc dispose);
// Copies the record at `index` out (when `record` is not null), then deletes it.
int32_t RemoveRecord(MemoryRef list, int32_t index, void* record);
int32_t PopFrontRecord(MemoryRef list, void* record);

// Match procedures for records that begin with a 32-bit or a 16-bit key; `reference` is the key's address.
int16_t EqualLongs(const void* record, const void* reference);
int16_t EqualShorts(const void* record, const void* reference);

}  // namespace kx
