// The default I/O procedures over memory blocks and files.
#include "platform/windows/io_procs.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "memory/blocks.h"
#include "memory/files.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {
namespace {

constexpr FailureCode succeeded = FailureCode::none;
constexpr FailureCode failed = FailureCode::ioFailed;

enum class Direction { read, write };

// Whether [position, position + count) is a span that a transfer may name at all.
bool ValidSpan(const int32_t* position, const int32_t* count) {
    return position != nullptr && count != nullptr && *position >= 0 && *count >= 0 &&
           int64_t{*position} + *count <= std::numeric_limits<int32_t>::max();
}

// Stores through a caller's pointer, which need not be aligned.
template <typename T>
FailureCode Store(void* data, T value) {
    if (data == nullptr) return failed;
    std::memcpy(data, &value, sizeof value);
    return succeeded;
}

MemoryRef BlockOf(HostValue refCon) {
    return reinterpret_cast<MemoryRef>(refCon);
}

// Gives the block `count` records. With no failure frame a refused growth returns, so the result is checked
// rather than trusted.
bool SizeBlock(MemoryRef block, int32_t count) {
    SetMemorySize(block, count);
    return GetMemorySize(block) == count;
}

// Grows an output block to `count` records. The storage grows geometrically, so that output written in many
// small pieces is not re-allocated and copied at nearly every piece.
bool GrowOutput(MemoryRef block, int32_t count) {
    ReserveRecords(block, count);
    return SizeBlock(block, count);
}

FailureCode ReadFromBlock(MemoryRef block, void* data, bool intoBlock, int32_t* position, int32_t* count) {
    if (data == nullptr || !ValidSpan(position, count)) return failed;
    // The counts come from the data itself (record lengths of a stored document), so they are checked against
    // the block before the destination is touched.
    if (*position + *count > GetMemorySize(block)) return failed;
    const int32_t length = *count;
    const MemoryRef destinationBlock = intoBlock ? static_cast<MemoryRef>(data) : nullptr;
    if (destinationBlock != nullptr && !SizeBlock(destinationBlock, length)) return failed;
    if (length > 0) {
        const auto* const source = static_cast<const std::byte*>(UseMemory(block));
        void* const destination = destinationBlock != nullptr ? UseMemory(destinationBlock) : data;
        kxBlockMove(source + *position, destination, length);
        if (destinationBlock != nullptr) UnuseMemory(destinationBlock);
        UnuseMemory(block);
    }
    *position += length;
    return succeeded;
}

FailureCode WriteToBlock(MemoryRef block, void* data, bool fromBlock, int32_t* position, int32_t* count) {
    if (data == nullptr || !ValidSpan(position, count)) return failed;
    const int32_t length = *count;
    const MemoryRef sourceBlock = fromBlock ? static_cast<MemoryRef>(data) : nullptr;
    if (sourceBlock != nullptr && length > GetByteSize(sourceBlock)) return failed;
    // A write that starts past the end is appended, leaving no gap of undefined bytes.
    const int32_t size = GetMemorySize(block);
    const int32_t at = std::min(*position, size);
    if (at + length > size && !GrowOutput(block, at + length)) return failed;
    if (length > 0) {
        const void* const source = sourceBlock != nullptr ? UseMemory(sourceBlock) : data;
        kxBlockMove(source, static_cast<std::byte*>(UseMemory(block)) + at, length);
        UnuseMemory(block);
        if (sourceBlock != nullptr) UnuseMemory(sourceBlock);
    }
    *position += length;
    return succeeded;
}

FailureCode EndBlockAt(MemoryRef block, const int32_t* position) {
    if (position == nullptr || *position < 0) return failed;
    const int32_t size = GetMemorySize(block);
    if (*position <= size) return SizeBlock(block, *position) ? succeeded : failed;
    if (!SizeBlock(block, *position)) return failed;
    // Bytes that were never written are zeros, not whatever the storage held.
    std::memset(static_cast<std::byte*>(UseMemory(block)) + size, 0, static_cast<size_t>(*position - size));
    UnuseMemory(block);
    return succeeded;
}

FailureCode ReadFromFile(FileHandle file, void* data, bool intoBlock, int32_t length) {
    if (!intoBlock) {
        int32_t got = length;
        if (ReadFileCounted(file, &got, data) != succeeded) return failed;
        // A short read still counts, as format detection expects; what the file did not fill reads as zeros.
        std::memset(static_cast<std::byte*>(data) + got, 0, static_cast<size_t>(length - got));
        return succeeded;
    }
    const MemoryRef destinationBlock = static_cast<MemoryRef>(data);
    if (!SizeBlock(destinationBlock, length)) return failed;
    // No byte read is the end of the data, even when none was asked for.
    if (length == 0) return failed;
    // A record cut short would be parsed as though it were whole, so it fails.
    const FailureCode code = ReadFileBytes(file, length, UseMemory(destinationBlock));
    UnuseMemory(destinationBlock);
    return code;
}

FailureCode WriteToFile(FileHandle file, void* data, bool fromBlock, int32_t position, int32_t length) {
    const MemoryRef sourceBlock = fromBlock ? static_cast<MemoryRef>(data) : nullptr;
    if (sourceBlock != nullptr && length > GetByteSize(sourceBlock)) return failed;
    // A write of no bytes ends the file at the position, as the platform's own zero-length write does.
    if (length == 0) return SetFileEndAt(file, position);
    const void* const source = sourceBlock != nullptr ? UseMemory(sourceBlock) : data;
    const FailureCode code = WriteFileBytes(file, length, source);
    if (sourceBlock != nullptr) UnuseMemory(sourceBlock);
    return code;
}

// The sequence shared by the four file procedures.
FailureCode TransferWithFile(FileHandle file, Direction direction, void* data, FilterIOVerb verb, int32_t* position,
                             int32_t* count) {
    switch (verb) {
        case FilterIOVerb::ioGetRefCon: return Store(data, HostValue{file});
        case FilterIOVerb::ioGetEnd: {
            const LONG end = _llseek(file, 0, FILE_END);
            if (Store(data, int32_t{end}) != succeeded || end == HFILE_ERROR) return failed;
            return succeeded;
        }
        case FilterIOVerb::ioSetEnd:
            if (direction == Direction::read) return succeeded;
            return position != nullptr ? SetFileEndAt(file, *position) : failed;
        case FilterIOVerb::ioSeek:
        case FilterIOVerb::ioTransfer:
        case FilterIOVerb::ioTransferRef: break;
        default: return failed;
    }
    if (position == nullptr || _llseek(file, *position, FILE_BEGIN) == HFILE_ERROR) return failed;
    if (verb == FilterIOVerb::ioSeek) return succeeded;
    if (data == nullptr || !ValidSpan(position, count)) return failed;
    const bool withBlock = verb == FilterIOVerb::ioTransferRef;
    const FailureCode code = direction == Direction::read ? ReadFromFile(file, data, withBlock, *count)
                                                          : WriteToFile(file, data, withBlock, *position, *count);
    if (code == succeeded) *position += *count;
    return code;
}

// The handle kept in the first record of a file procedure's block.
bool HandleInBlock(HostValue refCon, FileHandle* file) {
    const MemoryRef block = BlockOf(refCon);
    if (block == nullptr || GetMemorySize(block) < 1 ||
        GetMemoryRecSize(block) < static_cast<int>(sizeof(FileHandle))) {
        return false;
    }
    std::memcpy(file, UseMemory(block), sizeof(FileHandle));
    UnuseMemory(block);
    return true;
}

FailureCode TransferWithFileInBlock(HostValue refCon, Direction direction, void* data, FilterIOVerb verb,
                                    int32_t* position, int32_t* count) {
    FileHandle file = invalidFile;
    if (!HandleInBlock(refCon, &file)) return failed;
    return TransferWithFile(file, direction, data, verb, position, count);
}

// The verbs of the procedures over a block, read or written: a seek has nothing to move, since every transfer
// is given its position, and only the writer moves the block's end.
FailureCode TransferWithBlock(HostValue refCon, Direction direction, void* data, FilterIOVerb verb, int32_t* position,
                              int32_t* count) {
    const MemoryRef block = BlockOf(refCon);
    if (verb == FilterIOVerb::ioSeek) return succeeded;
    if (block == nullptr) return failed;
    const bool reading = direction == Direction::read;
    switch (verb) {
        case FilterIOVerb::ioGetRefCon: return Store(data, refCon);
        case FilterIOVerb::ioGetEnd: return Store(data, GetMemorySize(block));
        case FilterIOVerb::ioSetEnd: return reading ? succeeded : EndBlockAt(block, position);
        case FilterIOVerb::ioTransfer:
        case FilterIOVerb::ioTransferRef: {
            const bool withBlock = verb == FilterIOVerb::ioTransferRef;
            return reading ? ReadFromBlock(block, data, withBlock, position, count)
                           : WriteToBlock(block, data, withBlock, position, count);
        }
        default: return failed;
    }
}

}  // namespace

FailureCode MemoryReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithBlock(refCon, Direction::read, data, verb, position, count);
}

FailureCode MemoryWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithBlock(refCon, Direction::write, data, verb, position, count);
}

FailureCode FileHandleReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithFile(static_cast<FileHandle>(refCon), Direction::read, data, verb, position, count);
}

FailureCode FileHandleWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithFile(static_cast<FileHandle>(refCon), Direction::write, data, verb, position, count);
}

FailureCode FileReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithFileInBlock(refCon, Direction::read, data, verb, position, count);
}

FailureCode FileWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    return TransferWithFileInBlock(refCon, Direction::write, data, verb, position, count);
}

}  // namespace kx
