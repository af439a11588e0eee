// What every fuzz target shares: the engine, started once over the stand-in for the whole run, a fresh document
// per input, and the round after an import — check the document, lay it out, draw it into a memory device
// context, dispose of it, and stop the run when a block is left in use or leaked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"

namespace kx::fuzz {

// The engine's globals, started on first use.
EngineGlobals* Engine();
MemoryGlobals* Memory();

// A new document on the engine with a page area of 600 by 800 pixels, holding `text` (null or "" for none), so
// that an import can meet a document that already holds text. Aborts the run when it cannot be made.
DocumentRef NewFuzzDocument(const char* text);

// The input as a block of one-byte records; the caller frees it. Aborts the run when it cannot be made.
MemoryRef BytesToBlock(const uint8_t* data, size_t size);

// The input written to a file of this process's own, for the targets that read through a file handle; the
// path of that file. False when it could not be written.
bool WriteInputFile(const uint8_t* data, size_t size);
const char* InputFilePath();

// Runs `work` under a failure frame and answers the code that ended it, or none.
template <typename Work>
FailureCode Guarded(Work work);

// Checks the document after an import: its blocks tile the text, its run lists are sorted and end at the text
// length plus 2, and, when `kept` is given, the text still holds those bytes (the text it had before). Then
// lays it out, draws it into a memory device context and disposes of it. Aborts the run when a check fails or
// when a block made since the engine started is in use or still alive.
void FinishFuzzDocument(DocumentRef document, const char* kept);

// Writes the document in every format (plain text, RTF, HTML and the engine's own file) through the export
// entry into a scratch file. Aborts the run when an export answers anything but success.
void ExportEveryFormat(DocumentRef document);

}  // namespace kx::fuzz

#include "kxtext/try.h"

namespace kx::fuzz {

template <typename Work>
FailureCode Guarded(Work work) {
    return Try(Memory(), work);
}

}  // namespace kx::fuzz
