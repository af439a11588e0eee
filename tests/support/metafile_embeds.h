// Metafile pictures made as a host makes them, for the tests of the formats that carry them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/memory.h"

namespace kx::testing {

// Inserts at `offset` a metafile picture of `width` by `height` document units in the anisotropic mode; the
// recorder draws a square, and `draw` (when given) adds to it.
inline void InsertMetafilePicture(MemoryGlobals* memory, DocumentRef document, int32_t offset, int32_t width,
                                  int32_t height, void (*draw)(HDC recorder) = nullptr) {
    const HDC recorder = CreateMetaFileA(nullptr);
    ::Rectangle(recorder, 0, 0, 10, 10);
    if (draw != nullptr) draw(recorder);
    MetafileDescription description{};
    description.metafile = CloseMetaFile(recorder);
    description.mapMode = MM_ANISOTROPIC;
    description.bounds = {0, 0, height, width};
    const EmbedRef embed =
        kxNewEmbedRef(memory, static_cast<uint32_t>(EmbedType::metafile), &description, 0, 0, 0, 0, 0);
    ASSERT_NE(embed, nullptr);
    kxInsertEmbedRef(document, embed, offset, 0, nullptr, 0, DrawMode::none);
}

}  // namespace kx::testing
