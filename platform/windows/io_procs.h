// The engine's own I/O procedures: two over a memory block of 1-byte records, four over a file. Each has
// the FilterIOProc form, answers FailureCode::none or ioFailed, and holds no block in use when it returns.
//
// A memory procedure's refCon is the block. A file-handle procedure's refCon is the handle itself; a file
// procedure's is a block whose first record holds the handle. A file procedure seeks before every transfer,
// so the platform's file pointer carries nothing from one call to the next.
//
// Every procedure answers ioSeek, ioGetEnd and ioGetRefCon (a file procedure stores its handle, not the
// block). A transfer that fails leaves `*position` where it was. A negative position or count, or one whose
// end is past 31 bits, fails.
#pragma once

#include "kxtext/io.h"

namespace kx {

// Reads from the block. A transfer that would reach outside the block fails before anything changes, also
// the destination of ioTransferRef. ioSetEnd does nothing. Raises outOfMemory when ioTransferRef's
// destination cannot grow.
FailureCode MemoryReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);

// Writes into the block, growing it as needed; the block never shrinks while it is written. A write that
// starts past the end lands at the end, with no gap, yet `*position` still moves by the count. ioSetEnd
// gives the block `*position` bytes, new ones zeroed. Raises outOfMemory when the block cannot grow.
FailureCode MemoryWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);

// Read from the file. A read that gets no byte fails, also for a count of 0: readers take it for the end of
// the data. A short ioTransfer succeeds, moves `*position` by the whole count and zeroes what the file did
// not fill; a short ioTransferRef fails, its block zeroed past what was read. ioSetEnd does nothing.
// ioTransferRef raises outOfMemory when its destination cannot grow.
FailureCode FileHandleReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);
FailureCode FileReadProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);

// Write to the file; a short write fails. A write of no bytes ends the file at `*position`, as ioSetEnd
// does.
FailureCode FileHandleWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);
FailureCode FileWriteProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon);

}  // namespace kx
