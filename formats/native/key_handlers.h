// The handlers of the keys of the engine's own file.
#pragma once

#include <cstdint>

#include "kxtext/filekeys.h"

namespace kx {

// The engine's own read and write procedures of a key's records.
int16_t kxDefaultKeyReadProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                             int32_t* dataLength);
int16_t kxDefaultKeyWriteProc(DocumentRecord* document, FileKey key, MemoryRef output, int32_t* headerValue,
                              void* extra, int32_t* progressUnits);

}  // namespace kx
