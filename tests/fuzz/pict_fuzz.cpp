// Converts any bytes as a picture, plays the metafile into a memory device context and disposes of it all.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "formats/pict/converter.h"
#include "kxtext/try.h"

namespace {

kx::MemoryGlobals* Memory() {
    static kx::MemoryGlobals memory{};
    static const bool started = (kx::kxMemStartup(&memory, 0), true);
    (void)started;
    return &memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::MemoryGlobals* const memory = Memory();
    const auto bytesBefore = memory->bytesAllocated;
    const uint8_t* cursor = data;
    kx::PictExtent extent{};
    HMETAFILE metafile = nullptr;
    const kx::FailureCode failure = kx::Try(memory, [&] {
        metafile = kx::ConvertPictToMetafile(memory, &cursor, static_cast<int32_t>(size), &extent, nullptr);
    });
    (void)failure;
    if (metafile != nullptr) {
        const HDC dc = CreateCompatibleDC(nullptr);
        PlayMetaFile(dc, metafile);
        DeleteDC(dc);
        DeleteMetaFile(metafile);
        // The stand-in records every drawing call; without this the record grows for the whole run.
        headless::ClearDrawCalls();
    }
    // The manager lives as long as the process; what one input leaves behind shows as bytes still held.
    if (memory->bytesAllocated != bytesBefore) __builtin_trap();
    return 0;
}
