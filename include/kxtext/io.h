// The procedure through which readers and writers move bytes.
#pragma once

#include "kxtext/memory.h"

namespace kx {

// The platform's file handle, as _lopen answers it.
using FileHandle = int32_t;
inline constexpr FileHandle invalidFile = -1;

enum class FilterIOVerb : int16_t {
    ioTransfer = 0,     // `count` bytes at `position` to or from the bytes at `data`; `position` advances
    ioTransferRef = 1,  // the same, `data` being a MemoryRef of bytes, which a read resizes
    ioGetEnd = 2,       // store the size in the int32_t at `data`
    ioSeek = 3,         // move to `position`
    ioSetEnd = 4,       // end the output at `position`
    ioGetRefCon = 5,    // store the file handle or block in the HostValue at `data`
};

// Answers its failure and never raises it.
using FilterIOProc = FailureCode (*)(void* data, FilterIOVerb verb, int32_t* position, int32_t* count,
                                     HostValue refCon);

}  // namespace kx
