// Reading the engine's own document file.
#pragma once

#include <cstdint>

#include "kxtext/filekeys.h"
#include "kxtext/io.h"
#include "kxtext/memory.h"

namespace kx {

// none when the input at `position` begins with the file's signature record, else badFormat; an I/O failure is
// the answer. A null procedure reads the file handle `source`. The read position is put back.
FailureCode kxVerifyNativeFile(HostValue source, FilterIOProc proc, int32_t position);

}  // namespace kx
