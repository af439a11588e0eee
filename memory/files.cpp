// The file-system wrappers: names in blocks, handles from the platform, and transfers at the file's current
// position.
#include "memory/files.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {
namespace {

constexpr int normalAttributes = 0;
constexpr int scratchAttempts = 200;

FailureCode CodeFor(bool succeeded) {
    return succeeded ? FailureCode::none : FailureCode::ioFailed;
}

// Runs `call` on the zero-terminated name held by the block, holding the block for the call only. A block
// that is missing or holds no terminated name fails without a platform call.
template <typename Call>
FailureCode WithName(MemoryRef name, Call call) {
    if (name == nullptr) return FailureCode::ioFailed;
    const int32_t length = GetMemorySize(name);
    const char* const path = static_cast<const char*>(UseMemory(name));
    const bool terminated = length > 0 && path[length - 1] == '\0';
    const FailureCode code = terminated ? call(path) : FailureCode::ioFailed;
    UnuseMemory(name);
    return code;
}

// A copy of `name` in a new block of its own.
MemoryRef NameBlock(MemoryGlobals* memory, const char* name, int32_t length) {
    const MemoryRef block = kxAllocateNewRef(memory, 1, length, 0, false);
    if (block == nullptr) return nullptr;  // refused, with no frame to catch it
    kxBlockMove(name, UseMemory(block), length);
    UnuseMemory(block);
    return block;
}

}  // namespace

MemoryRef NewFileNameRef(MemoryGlobals* memory, const char* name) {
    return NewMemoryFromBytes(memory, name, 1, static_cast<int32_t>(std::strlen(name)) + 1);
}

FailureCode CreateNamedFile(MemoryRef name, FileHandle* file) {
    *file = invalidFile;
    return WithName(name, [&](const char* path) {
        *file = _lcreat(path, normalAttributes);
        return CodeFor(*file != HFILE_ERROR);
    });
}

FailureCode OpenNamedFile(MemoryRef name, FileOpenMode mode, FileHandle* file) {
    *file = invalidFile;
    return WithName(name, [&](const char* path) {
        *file = _lopen(path, Raw(mode));
        return CodeFor(*file != HFILE_ERROR);
    });
}

FailureCode CloseFileHandle(FileHandle file) {
    return CodeFor(_lclose(file) != HFILE_ERROR);
}

FailureCode DeleteNamedFile(MemoryRef name) {
    return WithName(name, [](const char* path) { return CodeFor(std::remove(path) == 0); });
}

FailureCode RenameNamedFile(MemoryRef name, const char* newName) {
    if (newName == nullptr) return FailureCode::ioFailed;
    return WithName(name, [&](const char* path) { return CodeFor(std::rename(path, newName) == 0); });
}

MemoryRef OpenScratchFile(MemoryGlobals* memory, FileHandle* file) {
    *file = invalidFile;
    // The run-time library keeps the name in a buffer of its own, which the next call overwrites.
    char name[L_tmpnam + 1] = {};
    const char* const drawn = std::tmpnam(nullptr);
    if (drawn != nullptr) std::strncpy(name, drawn, L_tmpnam);

    // The name block is made before the file, so that running out of memory leaves no file behind.
    MemoryRef block = drawn != nullptr ? NameBlock(memory, name, static_cast<int32_t>(std::strlen(name)) + 1) : nullptr;

    // The same name is tried again, in case another process holds the file for a moment.
    for (int attempt = 0; block != nullptr && attempt < scratchAttempts && *file == invalidFile; ++attempt) {
        *file = _lcreat(name, normalAttributes);
    }
    if (*file == invalidFile) {
        // A raise that a frame catches does not come back, so the name goes first; with no frame the raise
        // returns and the caller still gets the name.
        if (memory->tryFrames != nullptr) block = DisposeNonNilMemory(block);
        RaiseFailure(memory, FailureCode::ioFailed, intptr_t{0});
    }
    return block;
}

FailureCode SetFileEndAt(FileHandle file, int32_t position) {
    if (_llseek(file, position, FILE_BEGIN) == HFILE_ERROR) return FailureCode::ioFailed;
    // A write of no bytes ends the file where it stands.
    return CodeFor(_lwrite(file, "", 0) != static_cast<UINT>(HFILE_ERROR));
}

FailureCode ReadFileCounted(FileHandle file, int32_t* count, void* buffer) {
    if (*count < 0 || (buffer == nullptr && *count > 0)) {
        *count = HFILE_ERROR;
        return FailureCode::ioFailed;
    }
    *count = _hread(file, buffer, *count);
    return CodeFor(*count > 0);
}

FailureCode WriteFileCounted(FileHandle file, int32_t* count, const void* buffer) {
    if (*count < 0 || (buffer == nullptr && *count > 0)) return FailureCode::ioFailed;
    // The platform would take a write of no bytes as an order to end the file here.
    if (*count == 0) return FailureCode::none;
    return CodeFor(_hwrite(file, static_cast<const char*>(buffer), *count) == *count);
}

FailureCode ReadFileBytes(FileHandle file, int32_t count, void* buffer) {
    if (count < 0) return FailureCode::ioFailed;
    if (count == 0) return FailureCode::none;
    int32_t got = count;
    ReadFileCounted(file, &got, buffer);
    if (got < 0) got = 0;
    if (got == count) return FailureCode::none;
    std::memset(static_cast<char*>(buffer) + got, 0, static_cast<size_t>(count - got));
    return FailureCode::ioFailed;
}

FailureCode WriteFileBytes(FileHandle file, int32_t count, const void* buffer) {
    return WriteFileCounted(file, &count, buffer);
}

}  // namespace kx
