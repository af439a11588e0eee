// Fixtures for the tests of the platform layer: blocks of bytes, and scratch files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "memory/files.h"
#include "support/engine_fixture.h"

namespace kx::testing {

// The engine's fixture with helpers for blocks of bytes.
class MemoryTest : public EngineFixture {
protected:
    // A new block of 1-byte records holding `bytes`, with room to grow by `extend`.
    MemoryRef BytesBlock(std::string_view bytes, int16_t extend = 0) {
        const auto size = static_cast<int32_t>(bytes.size());
        const MemoryRef block = kxAllocateNewRef(&memory, 1, size, extend, true);
        if (size > 0) {
            kxBlockMove(bytes.data(), UseMemory(block), size);
            UnuseMemory(block);
        }
        return block;
    }

    // The block's bytes.
    static std::string Bytes(MemoryRef block) {
        const int32_t size = GetByteSize(block);
        if (size == 0) return {};
        std::string bytes(static_cast<const char*>(UseMemory(block)), static_cast<size_t>(size));
        UnuseMemory(block);
        return bytes;
    }
};

// Scratch files, watched through the platform's own calls rather than through the wrappers under test.
class FileTest : public MemoryTest {
protected:
    void TearDown() override {
        for (const Scratch& scratch : scratches) {
            if (scratch.open) _lclose(scratch.file);
            DeleteNamedFile(scratch.name);
            DisposeMemory(scratch.name);
        }
        MemoryTest::TearDown();
    }

    // A new scratch file holding `contents`, open for reading and writing; closed and removed after the test.
    FileHandle NewFile(std::string_view contents = {}) {
        FileHandle file = invalidFile;
        const MemoryRef name = OpenScratchFile(&memory, &file);
        EXPECT_NE(file, invalidFile);
        scratches.push_back({file, name, true});
        if (!contents.empty()) {
            _llseek(file, 0, FILE_BEGIN);
            EXPECT_EQ(_hwrite(file, contents.data(), static_cast<LONG>(contents.size())),
                      static_cast<LONG>(contents.size()));
        }
        return file;
    }

    // The name block of a file that NewFile made.
    MemoryRef NameOf(FileHandle file) {
        for (const Scratch& scratch : scratches) {
            if (scratch.file == file) return scratch.name;
        }
        return nullptr;
    }

    // Closes a file that NewFile made; it is still removed after the test.
    void Close(FileHandle file) {
        for (Scratch& scratch : scratches) {
            if (scratch.file == file && scratch.open) {
                _lclose(file);
                scratch.open = false;
            }
        }
    }

    // Everything the file holds.
    static std::string Contents(FileHandle file) {
        const LONG size = _llseek(file, 0, FILE_END);
        std::string contents(static_cast<size_t>(size > 0 ? size : 0), '\0');
        _llseek(file, 0, FILE_BEGIN);
        if (size > 0) {
            EXPECT_EQ(_hread(file, contents.data(), size), size);
        }
        return contents;
    }

private:
    struct Scratch {
        FileHandle file;
        MemoryRef name;
        bool open;
    };
    std::vector<Scratch> scratches;
};

}  // namespace kx::testing
