// Making room: the memory limit, the free-memory procedure, purging idle blocks to a scratch file and
// bringing them back before use.
//
// A purged block keeps its header in storage and, after it, the span {begin, end} of the scratch file that
// holds its records. Only blocks that are idle (not in use, no restore under way), of at least 256 bytes and
// not the one the caller is working on are purged, lowest priority first.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

// Purge priorities the engine gives its blocks. Blocks of a lower priority are purged first.
enum class PurgePriority : uint8_t {
    text = 32,
    lineRecords = 64,
    standard = 128,  // every new block
    runLists = 160,
    characterPositions = 224,
    never = 255,  // document records, selection points, visible areas, text-block arrays, the scratch free list
};

inline constexpr uint16_t keepPurgePriority = 0xFFFF;

// Sets the block's priority (unless `priority` is keepPurgePriority, low byte otherwise) and whether its
// records are dropped instead of saved when it is purged.
void SetMemoryPurge(MemoryRef block, uint16_t priority, bool discard);
inline void SetMemoryPurge(MemoryRef block, PurgePriority priority, bool discard) {
    SetMemoryPurge(block, static_cast<uint16_t>(priority), discard);
}

// Installs `proc` (null: DefaultPurgeProc) with its `refCon` and tells it so (verb installed). The default
// procedure takes the low 16 bits of `refCon` as the handle of an open scratch file, 0 for none.
void SetMemoryPurgeProc(MemoryGlobals* memory, PurgeProc proc, HostValue refCon);

// Frees at least `bytesWanted` bytes if it can: asks the free-memory procedure first, then purges idle
// blocks level by level, leaving `spare` alone. Answers none when enough was freed (or nothing could be
// tried at all), purgedTooLittle when less, else the purge procedure's code. Raises nothing.
FailureCode PurgeMemory(MemoryGlobals* memory, int32_t bytesWanted, MemoryRef spare);

// The first block, in table order, that may be purged at `level`, or null.
MemoryRef FindPurgeCandidate(MemoryGlobals* memory, int32_t level, MemoryRef spare);

// Purges when bytesAllocated is past the limit, leaving `spare` (the block just made or grown) alone. The
// purge's answer is not looked at.
void EnforceMemoryLimit(MemoryGlobals* memory, MemoryRef spare);

// Brings a purged block's records back; nothing for a block that is not purged. When storage is short it
// gives up the reserve and purges other blocks once. Raises outOfMemory or the purge procedure's code,
// detail the block, and the block stays purged.
void RestorePurgedMemory(MemoryRef block);

// Asks the purge procedure to purge every idle block of the id of at least 256 bytes, whatever its
// priority, and stops at the first failure, which it answers.
FailureCode PurgeMemoryWithID(MemoryGlobals* memory, int32_t memoryId);

// The purge procedure over the scratch file named by purgeRefCon. Answers noScratchFile without one,
// ioFailed when the file cannot be read or written (a short read too), outOfMemory when storage is short.
// It raises nothing, and a failed verb leaves the block as it was. It never purges its own free list.
FailureCode DefaultPurgeProc(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb);

// A purge procedure that does nothing and answers none.
FailureCode NullMemoryProc(MemoryRef block, MemoryGlobals* memory, PurgeVerb verb);

// The scratch file's free spans: a block of 1-byte records holding {begin, end} pairs of int32_t, sorted by
// begin, the last reaching scratchFileEnd.
inline constexpr int32_t scratchFileEnd = 0x7FFFFFFF;

// Takes `count` bytes from the first free span that holds them and answers where they begin.
int32_t AllocScratchSpan(MemoryGlobals* memory, MemoryRef freeList, int32_t count);
// Gives [begin, end) back. The list grows by one pair at most; raises outOfMemory when it cannot.
void FreeScratchSpan(MemoryGlobals* memory, MemoryRef freeList, int32_t begin, int32_t end);
// Joins touching spans and drops empty ones.
void CompactScratchSpans(MemoryGlobals* memory, MemoryRef freeList);
// Whether two neighbouring values of the list are equal; `byteIndex` receives the first one's byte offset.
bool FindMergeableSpan(MemoryRef freeList, int32_t* byteIndex);

// Cuts a block's storage to the header and the 8 bytes after it, which it keeps.
void ShrinkToPurgedStub(MemoryRef block);

}  // namespace kx
