// The engine's own file of a document written whole, as a host writes it: the document with the default keys,
// its embeds, then the end record.
#pragma once

#include <gtest/gtest.h>

#include "formats/native/embed_file.h"
#include "formats/native/writer.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"

namespace kx::testing {

// The file in a new block of `memory`, which the caller disposes of; each step is expected to succeed.
inline MemoryRef WriteWholeFile(MemoryGlobals* memory, DocumentRef document) {
    const MemoryRef file = kxAllocateNewRef(memory, 1, 0, 128, false);
    int32_t position = 0;
    const auto refCon = reinterpret_cast<HostValue>(file);
    EXPECT_EQ(kxWriteDocument(document, &position, nullptr, 0, MemoryWriteProc, refCon, 0), FailureCode::none);
    EXPECT_EQ(kxWriteEmbeds(document, MemoryWriteProc, MemoryWriteProc, &position, refCon), 0);
    EXPECT_EQ(kxWriteEndKey(document, &position, MemoryWriteProc, refCon), FailureCode::none);
    return file;
}

}  // namespace kx::testing
