#include "platform/windows/memory_handles.h"

#include <windows.h>

#include <cstring>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"

namespace kx {
namespace {

// Moves the first `bytes` of the storage up by the header's room, or back down.
void ShiftRecords(void* storage, int32_t bytes, bool up) {
    uint8_t* const start = static_cast<uint8_t*>(storage);
    if (up) {
        std::memmove(start + headerBytes, start, bytes);
    } else {
        std::memmove(start, start + headerBytes, bytes);
    }
}

MemoryBlockHeader HeaderFor(MemoryGlobals* memory, uint16_t recordSize, int32_t count) {
    MemoryBlockHeader header{};
    header.owner = memory;
    header.recordSize = recordSize;
    header.recordCount = count;
    header.capacity = count;
    header.memoryFlags = static_cast<MemoryFlags>(8);  // purge priority 8
    header.memoryId = memory->currentMemoryId;
    return header;
}

// Puts a handle that HandleToMemory had already grown and filled back as it came: its records at the start,
// `originalSize` bytes.
void UndoHeader(GlobalMemory handle, int32_t dataBytes, SIZE_T originalSize) {
    if (void* storage = GlobalLock(handle)) {
        ShiftRecords(storage, dataBytes, false);
        GlobalUnlock(handle);
    }
    GlobalReAlloc(handle, originalSize, 0);
}

}  // namespace

extern "C" MemoryRef HandleToMemory(MemoryGlobals* memory, GlobalMemory handle, uint16_t recordSize) {
    if (recordSize == 0 || handle == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    const SIZE_T originalSize = GlobalSize(handle);
    const int64_t count = static_cast<int64_t>(originalSize / recordSize);
    const int32_t storageBytes = StorageBytes(recordSize, count);
    if (storageBytes < 0 || !TotalHasRoomFor(memory, storageBytes)) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    const int32_t dataBytes = storageBytes - headerBytes;
    // The handle keeps its value: a movable block is re-allocated in place or moved behind the same handle.
    if (GlobalReAlloc(handle, storageBytes, 0) == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    void* const storage = GlobalLock(handle);
    if (storage == nullptr) {
        GlobalReAlloc(handle, originalSize, 0);
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    ShiftRecords(storage, dataBytes, true);
    const MemoryBlockHeader header = HeaderFor(memory, recordSize, static_cast<int32_t>(count));
    std::memcpy(storage, &header, sizeof header);
    GlobalUnlock(handle);

    MemoryRef block = nullptr;
    const FailureCode failure = Try(memory, [&] { block = NewMasterRef(memory, handle); });
    if (failure != FailureCode::none) {
        UndoHeader(handle, dataBytes, originalSize);
        RaiseFailure(memory, failure, 0);
        return nullptr;
    }
    memory->bytesAllocated += storageBytes;
    return block;
}

GlobalMemory MemoryToHandle(MemoryRef block) {
    MemoryGlobals* const memory = GetMemoryGlobals(block);
    const int32_t dataBytes = GetByteSize(block);
    UseMemory(block);  // brings purged records back before the storage leaves the manager
    const GlobalMemory handle = DetachMemoryHandle(block);
    if (dataBytes != 0) {
        void* const storage = GlobalLock(handle);
        if (storage == nullptr) {
            GlobalFree(handle);
            RaiseFailure(memory, FailureCode::outOfMemory, 0);
            return nullptr;
        }
        ShiftRecords(storage, dataBytes, false);
        GlobalUnlock(handle);
    }
    // A cut to 0 bytes frees the storage of a movable block but keeps the handle; that counts as success.
    const GlobalMemory sized = GlobalReAlloc(handle, dataBytes, 0);
    if (sized == nullptr && dataBytes != 0) {
        GlobalFree(handle);
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    return sized != nullptr ? sized : handle;
}

}  // namespace kx
