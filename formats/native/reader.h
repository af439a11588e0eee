// Reading the engine's own document file.
#pragma once

#include <cstdint>

#include "kxtext/filekeys.h"
#include "kxtext/io.h"
#include "kxtext/memory.h"

namespace kx {

// What the blockText read procedure gets as its extra pointer while the text stays in the file: where the
// block's bytes start and where the record ends, as file positions.
struct TextInFileSpan {
    int32_t firstTextByte;
    int32_t recordEnd;
};

// What every other read procedure gets as its extra pointer: one value that starts at 0 for the read and lasts
// from record to record (the embed keys keep the last record read there).
using ReadCarryValue = intptr_t;

// none when the input at `position` begins with the file's signature record, else badFormat; an I/O failure is
// the answer. A null procedure reads the file handle `source`. The read position is put back.
FailureCode kxVerifyNativeFile(HostValue source, FilterIOProc proc, int32_t position);

// Decodes the 20-character header at `*position` (which moves past it). Answers the I/O failure, or badFormat
// when a character is no upper-case hexadecimal digit. `length` and `value` may be null.
FailureCode ReadKeyRecordHeader(FilterIOProc proc, int32_t* position, HostValue refCon, FileKey* key, int32_t* length,
                                int32_t* value);

// Reads every record from `*position` to the end record or the end of the input into the document, through
// `ioProc` (null: FileReadProc for the headers and each key's read I/O procedure for the data), with the
// handlers of `keys` (null: the whole registered list). A record whose header is cut or not hexadecimal, or
// whose length runs past the input, fails with badFormat. When the records are in, the document is checked
// and repaired (RepairReadDocument), also after a failure, so that it is sound either way. Answers none or the
// failure; outOfMemory is raised again to the caller's frame after the clean-up.
FailureCode kxReadDocument(DocumentRef document, int32_t* position, const FileKey* keys, int32_t keyCount,
                           FilterIOProc ioProc, HostValue refCon);
// kxReadDocument leaving the text of the blocks in the file, to be read in block by block; on success the
// document joins the memory manager's list of documents whose text stays in a file.
FailureCode kxReadDocumentTextInFile(DocumentRef document, int32_t* position, const FileKey* keys, int32_t keyCount,
                                     FilterIOProc ioProc, HostValue refCon);

// The rebuilding after the records: repair, scaling and resolution, fonts and styles with their metrics, the
// read fix-up hook and the conversion of 16-bit text. The document is in use; `keyList` is the read's.
void FinishDocumentRead(DocumentRecord* document, MemoryRef keyList);
// Narrows every text block of the main text still held as 16-bit characters to bytes (blocks already narrow
// stay as they are). Raises outOfMemory.
void kxConvertTextFromUnicode(DocumentRecord* document);

}  // namespace kx
