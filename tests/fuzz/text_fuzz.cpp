// Any bytes as plain text: from a file (its text collected, or left in the file to be read back while the
// document is laid out) or from a memory block, into an empty document or after the text of one that holds some,
// which must keep it. The last byte chooses: bit 0 the kept text, bit 1 text left in the file, bit 2 the block.
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_engine.h"
#include "kxtext/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    const char* const kept = (choice & 1) != 0 ? "before\rafter" : nullptr;
    if ((choice & 4) != 0) {
        kx::DocumentRef document = kx::fuzz::NewFuzzDocument(kept);
        kx::MemoryRef block = kx::fuzz::BytesToBlock(data, size);
        const kx::FailureCode failure =
            kx::fuzz::Guarded([&] { kx::kxXpaste(document, kx::ImportFlag{}, block, kx::PasteKind::plainText); });
        (void)failure;
        kx::DisposeMemory(block);
        kx::fuzz::ExportEveryFormat(document);
        kx::fuzz::FinishFuzzDocument(document, kept);
        return 0;
    }
    if (!kx::fuzz::WriteInputFile(data, size)) return 0;
    const kx::ImportFlag flags =
        (choice & 2) != 0 ? kx::importDefaults | kx::ImportFlag::textInFile : kx::importDefaults;
    kx::DocumentRef document = kx::fuzz::NewFuzzDocument(kept);
    const HFILE file = _lopen(kx::fuzz::InputFilePath(), OF_READ);
    if (file == HFILE_ERROR) {
        kx::fuzz::ExportEveryFormat(document);
        kx::fuzz::FinishFuzzDocument(document, kept);
        return 0;
    }
    const kx::FailureCode failure =
        kx::fuzz::Guarded([&] { kx::kxImportFileFromC(document, kx::FilterFormat::plainText, flags, 0, file); });
    (void)failure;
    // The file stays open while the document is laid out: its text may still be read from there.
    kx::fuzz::ExportEveryFormat(document);
    kx::fuzz::FinishFuzzDocument(document, kept);
    _lclose(file);
    return 0;
}
