// Blocks to and from the window system's global memory handles, for the clipboard and picture data.
// HandleToMemory is exported: see kxtext/memory.h.
#pragma once

#include "kxtext/memory.h"

namespace kx {

// The block's records as a global memory handle of exactly their size, which the caller then owns; the
// block no longer exists. Raises outOfMemory when the storage cannot be cut to size: the block is then
// gone all the same and the handle, still holding the records after the header's room, is freed.
GlobalMemory MemoryToHandle(MemoryRef block);

}  // namespace kx
