#include "memory/growth.h"

#include <algorithm>

#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

void ReserveRecords(MemoryRef block, int32_t count) {
    MemoryBlockHeader header{};
    CopyBlockHeader(block, &header);
    if (Has(header.memoryFlags, MemoryFlags::purged) || count <= header.capacity) return;
    int64_t capacity = int64_t{count} + std::max<int32_t>(count / 2, header.extendSize);
    if (StorageBytes(header.recordSize, capacity) < 0) capacity = int64_t{count} + header.extendSize;
    if (StorageBytes(header.recordSize, capacity) < 0) capacity = count;
    // SetMemorySize grows a block to the count plus its extend; a count that far ahead gives the capacity
    // wanted, and the count then goes back without the storage shrinking.
    const int32_t ahead = static_cast<int32_t>(std::max<int64_t>(capacity - header.extendSize, count));
    SetMemorySize(block, ahead);
    if (GetMemorySize(block) == ahead) SetMemorySize(block, header.recordCount);
}

}  // namespace kx
