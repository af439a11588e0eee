// Any bytes as a file, read through the entry that detects the format: into an empty document, or, when the
// first byte is odd, after the text of a document that holds some, which must keep it.
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/fuzz_engine.h"
#include "kxtext/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!kx::fuzz::WriteInputFile(data, size)) return 0;
    const char* const kept = size > 0 && (data[0] & 1) != 0 ? "before\rafter" : nullptr;
    kx::DocumentRef document = kx::fuzz::NewFuzzDocument(kept);
    const HFILE file = _lopen(kx::fuzz::InputFilePath(), OF_READ);
    if (file != HFILE_ERROR) {
        const kx::FailureCode failure = kx::fuzz::Guarded([&] { kx::kxXimportFile(document, kx::ImportFlag{}, file); });
        (void)failure;
        _lclose(file);
    }
    kx::fuzz::ExportEveryFormat(document);
    kx::fuzz::FinishFuzzDocument(document, kept);
    return 0;
}
