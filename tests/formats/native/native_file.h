// Files of the engine's own format and blocks of packed items assembled by hand for the tests, and reading them
// from a memory block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/native/pack.h"
#include "formats/native/reader.h"
#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "platform/windows/io_procs.h"

namespace kx::testing {

// One record: its 20 header characters, then `data`.
inline std::string KeyRecord(int16_t key, int32_t value, const std::string& data) {
    char header[21];
    std::snprintf(header, sizeof(header), "%04X%08X%08X", static_cast<uint16_t>(key),
                  static_cast<uint32_t>(data.size()), static_cast<uint32_t>(value));
    return std::string(header, 20) + data;
}

// The data of the signature and end records: the short 0x77AA, then the end code.
inline const std::string signatureBody(
    "\x01"
    "77AA\x03",
    6);
inline std::string Signature(int32_t version = 0x00040002) {
    return KeyRecord(-1, version, signatureBody);
}
inline std::string EndRecord() {
    return KeyRecord(-2, 0x00040002, signatureBody);
}

inline MemoryRef FileBlock(MemoryGlobals* memory, const std::string& bytes) {
    const MemoryRef block = kxAllocateNewRef(memory, 1, static_cast<int32_t>(bytes.size()), 0, false);
    if (!bytes.empty()) std::memcpy(UseMemory(block), bytes.data(), bytes.size());
    UnuseMemory(block);
    return block;
}

// Reads `bytes` into the document from position 0 through the memory read procedure.
inline FailureCode ReadBytes(MemoryGlobals* memory, DocumentRef document, const std::string& bytes,
                             const FileKey* keys = nullptr, int32_t keyCount = 0, int32_t* position = nullptr) {
    const MemoryRef block = FileBlock(memory, bytes);
    int32_t at = 0;
    const FailureCode code = kxReadDocument(document, position != nullptr ? position : &at, keys, keyCount,
                                            MemoryReadProc, reinterpret_cast<HostValue>(block));
    DisposeMemory(block);
    return code;
}

// A new block of one-byte records, owned by the caller, holding the items `pack` (PackStream*) packed and the
// end code.
template <typename Pack>
MemoryRef PackedBlock(MemoryGlobals* memory, Pack&& pack) {
    const MemoryRef block = kxAllocateNewRef(memory, 1, 0, 64, false);
    PackStream out{};
    OpenPackOutput(&out, block);
    pack(&out);
    PackEnd(&out);
    return block;
}

// Runs `unpack` (PackStream*) over a stream opened at the block's first byte, and closes the stream after.
template <typename Unpack>
void UnpackBlock(MemoryRef block, Unpack&& unpack) {
    PackStream in{};
    OpenPackStream(&in, block, 0);
    unpack(&in);
    ClosePackStream(&in);
}

// `Base` holding a block of packed items, `data`, which goes after each test.
template <typename Base>
class WithPackedData : public Base {
protected:
    void TearDown() override {
        DisposeNonNilMemory(data);
        Base::TearDown();
    }
    // Packs with `pack` (PackStream*) into a new block in place of the old one.
    template <typename Pack>
    void Write(Pack&& pack) {
        DisposeNonNilMemory(data);
        data = PackedBlock(&this->memory, pack);
    }

    MemoryRef data = nullptr;
};

}  // namespace kx::testing
