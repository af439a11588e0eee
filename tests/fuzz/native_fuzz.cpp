// Any bytes as a file of the engine's own format: read from a memory block into an empty document or into one
// that holds text, or imported from a file through the import filter. The document must come out sound whatever
// the bytes, and whatever was read must export in every format. The last byte chooses: bit 0 the document that
// holds text, bit 1 the import from a file.
#include <windows.h>

#include <unistd.h>

#include <cstdint>
#include <string>

#include "document/engine/startup.h"
#include "formats/native/embed_file.h"
#include "formats/native/key_handlers.h"
#include "formats/native/reader.h"
#include "fuzz/support/fuzz_engine.h"
#include "kxtext/import.h"
#include "platform/windows/io_procs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The handler list and the embed keys are made once, before the engine's own blocks are counted.
    static const bool registered = [] {
        kx::EngineGlobals* const globals = kx::fuzz::Engine();
        return kx::fuzz::Guarded([&] {
                   kx::kxInitFileKeyHandlers(globals);
                   kx::kxInstallEmbedReaders(globals, globals->embedCallback, nullptr);
               }) == kx::FailureCode::none;
    }();
    (void)registered;
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    const char* const text = (choice & 1) != 0 ? "before\rafter" : nullptr;
    if ((choice & 2) != 0) {
        if (!kx::fuzz::WriteInputFile(data, size)) return 0;
        kx::DocumentRef document = kx::fuzz::NewFuzzDocument(text);
        const HFILE file = _lopen(kx::fuzz::InputFilePath(), OF_READ);
        if (file != HFILE_ERROR) {
            const kx::FailureCode failure = kx::fuzz::Guarded(
                [&] { kx::kxImportFileFromC(document, kx::FilterFormat::native, kx::importDefaults, 0, file); });
            (void)failure;
            // Text left in the file may still be read from there while the document is written out.
            kx::fuzz::ExportEveryFormat(document);
            _lclose(file);
        } else {
            kx::fuzz::ExportEveryFormat(document);
        }
        kx::fuzz::FinishFuzzDocument(document, nullptr);
        return 0;
    }
    kx::DocumentRef document = kx::fuzz::NewFuzzDocument(text);
    kx::MemoryRef block = kx::fuzz::BytesToBlock(data, size);
    const kx::FailureCode failure = kx::fuzz::Guarded([&] {
        int32_t position = 0;
        kx::kxReadDocument(document, &position, nullptr, 0, kx::MemoryReadProc, reinterpret_cast<kx::HostValue>(block));
    });
    (void)failure;
    kx::DisposeMemory(block);
    kx::fuzz::ExportEveryFormat(document);
    kx::fuzz::FinishFuzzDocument(document, nullptr);
    return 0;
}
