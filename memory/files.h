// Thin wrappers over the platform's file calls. Every one answers FailureCode::none or ioFailed and raises
// nothing, except where it says so. A file name is a block of 1-byte records holding a zero-terminated name;
// a wrapper holds it in use only for the platform call.
#pragma once

#include <cstdint>

#include "kxtext/flags.h"
#include "kxtext/io.h"

namespace kx {

// How OpenNamedFile opens a file: one access mode, with one sharing mode or-ed in. The values are the
// platform's own.
enum class FileOpenMode : uint16_t {
    readOnly = 0x00,
    writeOnly = 0x01,
    readWrite = 0x02,
    shareCompatible = 0x00,
    shareExclusive = 0x10,
    shareDenyWrite = 0x20,
    shareDenyRead = 0x30,
    shareDenyNone = 0x40,
};
template <>
inline constexpr bool isFlagSet<FileOpenMode> = true;

// A new block of 1-byte records holding `name` and its zero (length + 1 records, no extend). The caller
// owns it. Raises outOfMemory.
MemoryRef NewFileNameRef(MemoryGlobals* memory, const char* name);

// Creates the file, or empties an existing one, and opens it for reading and writing. `*file` receives the
// handle, or invalidFile.
FailureCode CreateNamedFile(MemoryRef name, FileHandle* file);
// Opens an existing file. `*file` receives the handle, or invalidFile.
FailureCode OpenNamedFile(MemoryRef name, FileOpenMode mode, FileHandle* file);
FailureCode CloseFileHandle(FileHandle file);
FailureCode DeleteNamedFile(MemoryRef name);
// `newName` is a plain string, not a block.
FailureCode RenameNamedFile(MemoryRef name, const char* newName);

// Creates a new scratch file, open for reading and writing, and answers its name; the caller owns the
// block, the handle and the file. When the file cannot be made, `*file` is invalidFile and ioFailed is
// raised; should no frame catch that, the name is still answered (null when no name could be had at all).
// Raises outOfMemory.
MemoryRef OpenScratchFile(MemoryGlobals* memory, FileHandle* file);

// Ends the file at `position`, cutting it or extending it with zeros. The file position is left there.
FailureCode SetFileEndAt(FileHandle file, int32_t position);

// Reads up to `*count` bytes at the file's current position. `*count` receives what the platform answered:
// the number read, or -1 when the call failed. Fails when no byte was read (at the end, or for a count of
// 0); a short read succeeds and leaves the rest of `buffer` untouched.
FailureCode ReadFileCounted(FileHandle file, int32_t* count, void* buffer);
// Writes `*count` bytes at the file's current position; fails, `*count` unchanged, when fewer were
// written. A count of 0 writes nothing and succeeds; the file keeps its end.
FailureCode WriteFileCounted(FileHandle file, int32_t* count, const void* buffer);

// Reads exactly `count` bytes at the file's current position. When fewer arrive it fails, and the rest of
// `buffer` is zeroed so that no stale byte passes for data. A count of 0 reads nothing and succeeds.
FailureCode ReadFileBytes(FileHandle file, int32_t count, void* buffer);
// WriteFileCounted without the count coming back.
FailureCode WriteFileBytes(FileHandle file, int32_t count, const void* buffer);

}  // namespace kx
