// Writing the engine's own document file: keyed records of a 20-character hexadecimal header and packed data.
#pragma once

#include <cstdint>

#include "kxtext/filekeys.h"
#include "kxtext/io.h"
#include "kxtext/memory.h"

namespace kx {

// A record's header: key, data length and header value as 4, 8 and 8 hexadecimal digits.
inline constexpr int32_t keyRecordHeaderSize = 20;

// Writes one record at `*position` and moves it past the record: the header, then `length` bytes of `data`;
// nothing for a length of 0. Both procedures default to FileWriteProc. When the data procedure changes the
// number of bytes on their way, the header is written again with the length that reached the output. Answers
// the first I/O failure, else hostWrittenRecord when the key's handler in the globals' list has a host's write
// procedure, else none.
FailureCode kxWriteKeyRecord(DocumentRef document, FileKey key, const void* data, int32_t length, int32_t headerValue,
                             FilterIOProc headerProc, FilterIOProc dataProc, int32_t* position, HostValue refCon);

// Writes every record of one key: calls the handler's write procedure into `data` until it answers done, and
// writes each non-empty output as a record with the header value the procedure left. `keyList` (may be null)
// stands in for the globals' list while the call runs. `extra` defaults to a zero value. A failure of a record
// goes through the error filter; the code kept ends the call and is its answer. `progressUnits` gets the units
// the procedure reported; `headerOut` (may be null) the last header value. The document is in use.
FailureCode kxWriteFileKey(DocumentRecord* document, MemoryRef keyList, const FileKeyHandler* handler, MemoryRef data,
                           int32_t headerValue, FilterIOProc ioProc, int32_t* position, HostValue refCon, void* extra,
                           int32_t* progressUnits, int32_t* headerOut);

// Writes the signature record and the records of every key of the list (`keys` of `keyCount`, or the whole
// registered list when null) at `*position`, through `ioProc` (null: each key's write procedure of its handler,
// the file procedure for headers). Not the end record. Answers none or the failure; the bytes written before a
// failure stay where they are.
FailureCode kxWriteDocument(DocumentRef document, int32_t* position, const FileKey* keys, int32_t keyCount,
                            FilterIOProc ioProc, HostValue refCon, int32_t documentHeaderValue);
// kxWriteDocument for a document whose text may stay in the very file being written (`refCon` equal to its
// textReadRefCon). Then every block whose text is still in that file is loaded first and stays marked as
// changed, so that nothing is read back from bytes the write overwrites, and no block is dropped to be read
// again from a position the new file no longer has; on success no block keeps a valid file position.
// saveRefCon holds `refCon` for the time of the write only. Answers as kxWriteDocument.
FailureCode kxSaveDocument(DocumentRef document, int32_t* position, const FileKey* keys, int32_t keyCount,
                           FilterIOProc ioProc, HostValue refCon, int32_t documentHeaderValue);
// Loads, through the load procedure, the text of every block that is known to the text file (changed or with
// a valid file position) and stored before file position `position`, and marks it changed. Raises what the
// load procedure raises.
void kxLoadTextBefore(DocumentRecord* document, int32_t position);
// Writes the end record.
FailureCode kxWriteEndKey(DocumentRef document, int32_t* position, FilterIOProc ioProc, HostValue refCon);
// The progress total of a write with `keyList`.
int32_t kxMeasureDocumentKeys(DocumentRecord* document, MemoryRef keyList);

}  // namespace kx
