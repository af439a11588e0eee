// Any bytes as HTML, pasted from a block: into an empty document, or, when the first byte is odd, into a
// document that holds text, which must keep it. The second byte picks the import options: the defaults, or the
// defaults with page-placed images and the named-style paragraphs.
#include <cstdint>

#include "fuzz/support/fuzz_engine.h"
#include "kxtext/import.h"
#include "kxtext/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* const kept = size > 0 && (data[0] & 1) != 0 ? "before\rafter" : nullptr;
    kx::ImportFlag flags = kx::importDefaults;
    if (size > 1 && (data[1] & 1) != 0) {
        flags = flags | kx::ImportFlag::floatingImages | kx::ImportFlag::namedStyleParagraphs;
    }
    kx::DocumentRef document = kx::fuzz::NewFuzzDocument(kept);
    kx::MemoryRef bytes = kx::fuzz::BytesToBlock(data, size);
    const kx::FailureCode failure =
        kx::fuzz::Guarded([&] { kx::kxXpaste(document, flags, bytes, kx::PasteKind::html); });
    (void)failure;
    kx::DisposeMemory(bytes);
    kx::fuzz::ExportEveryFormat(document);
    kx::fuzz::FinishFuzzDocument(document, kept);
    return 0;
}
