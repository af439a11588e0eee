// The procedure through which readers and writers move bytes.
#pragma once

#include "kxtext/memory.h"

namespace kx {

// The platform's file handle, as _lopen answers it. It stays 32 bits wide on every build.
using FileHandle = int32_t;
inline constexpr FileHandle invalidFile = -1;

// What a FilterIOProc is asked to do. A position is a signed byte offset from the start of the file or
// block, a count a byte count; a procedure never changes `*count` and moves `*position` only after a
// transfer that succeeded.
enum class FilterIOVerb : int16_t {
    ioTransfer = 0,     // `*count` bytes at `*position` to or from the bytes at `data`; `*position` advances
    ioTransferRef = 1,  // the same, `data` being a MemoryRef of 1-byte records: a read first sizes it to
                        // `*count`, a write takes its first `*count` bytes
    ioGetEnd = 2,       // store the size, the end position, in the int32_t at `data`
    ioSeek = 3,         // move to `*position`; `data` and `count` may be null
    ioSetEnd = 4,       // writers: end the output at `*position`; `data` may be null
    ioGetRefCon = 5,    // store the file handle or block worked on in the HostValue at `data`
};

// Answers FailureCode::none, or ioFailed, and never raises an I/O failure. `refCon` names the source or
// sink, a MemoryRef or a file handle, so it is as wide as an address.
using FilterIOProc = FailureCode (*)(void* data, FilterIOVerb verb, int32_t* position, int32_t* count,
                                     HostValue refCon);

static_assert(sizeof(HostValue) >= sizeof(MemoryRef));

}  // namespace kx
