// Room ahead for blocks that grow a little at a time.
//
// SetMemorySize grows a block to the new count plus its extend, which re-allocates a block that keeps
// growing at nearly every step. The owner of such a block calls ReserveRecords first, so that the storage
// grows geometrically and the block is re-allocated a number of times that grows with the log of its size.
#pragma once

#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

// Makes the storage hold at least `count` records: when it must grow, it grows to half as much again as
// `count` (and at least by the block's extend). The record count and the records stay as they are. Nothing
// for a purged block. The storage can move only while the block is not in use, so the caller does not hold
// it. Raises as SetMemorySize.
void ReserveRecords(MemoryRef block, int32_t count);

}  // namespace kx
