// The handlers of the keys of the engine's own file: the registry in EngineGlobals::fileKeyHandlers, the key
// lists made for one read or write, and the error filter.
#pragma once

#include <cstdint>

#include "kxtext/engine.h"
#include "kxtext/filekeys.h"
#include "kxtext/memory.h"

namespace kx {

// Makes globals->fileKeyHandlers when it is null, or empties it, and fills it with the default handlers: keys
// 0 to 26 but 3, 20 and 24, then 296 and 297, in that order. Raises what the allocation raises.
void kxInitFileKeyHandlers(EngineGlobals* globals);

// One default handler: both procedures the engine's own, reading and writing through the file procedures.
void InitFileKeyHandler(FileKeyHandler* handler, FileKey key);

// The number of handlers in the default list.
inline constexpr int defaultFileKeyHandlerCount = 26;

// The engine's own read and write procedures of a key's records; the bodies of each key are in
// document_bodies.cpp and format_bodies.cpp. For the hook keys they do what DefaultHookKeyProc does, and the
// error filter's code goes through DefaultFileErrorFilter.
int16_t kxDefaultKeyReadProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                             int32_t* dataLength);
int16_t kxDefaultKeyWriteProc(DocumentRecord* document, FileKey key, MemoryRef output, int32_t* headerValue,
                              void* extra, int32_t* progressUnits);

// What the default error filter keeps of `code`: reading drops noKeyHandler and engineSettingsDiffer, writing
// drops hostWrittenRecord; every other code is kept.
FailureCode DefaultFileErrorFilter(FailureCode code, bool writing);

// Makes the list with the default handlers when it is missing. A negative key does nothing. Finds the key's
// handler, or inserts one at its sorted place filled with the defaults; each non-null procedure replaces the
// one there (a replaced read procedure clears FileKeyHandlerFlags::defaultRead, a write procedure
// defaultWrite). Raises outOfMemory.
void kxSetFileKeyHandler(EngineGlobals* globals, FileKey key, FileKeyReadProc readProc, FileKeyWriteProc writeProc,
                         FilterIOProc readIOProc, FilterIOProc writeIOProc);
// Copies the handler of `handler->key` into `*handler`; noKeyHandler when there is none. Makes the default list
// when it is missing.
FailureCode kxGetFileKeyHandler(EngineGlobals* globals, FileKeyHandler* handler);
// Removes the key's handler; noKeyHandler when there is none (or no list). The last handler removed disposes of
// the list, so the next use makes the default list again.
FailureCode kxRemoveFileKeyHandler(EngineGlobals* globals, FileKey key);
// The handler of `key` in a sorted list, the list left in use (release it with UnuseMemory); or null with the
// list not in use. `index` (may be null) gets the number of handlers with smaller keys, the key's place when it
// is missing. A negative key, a null or an empty list give null.
FileKeyHandler* FindFileKeyHandler(MemoryRef list, FileKey key, int32_t* index);
// The handler of `key` in any list, in order or not, copied into `*handler`; false when there is none. Never
// leaves the list in use.
bool LookUpFileKeyHandler(MemoryRef list, FileKey key, FileKeyHandler* handler);
// A new list (current memory id, owned by the caller) of copies of the registered handlers of `keys` in that
// order, keys without a handler left out; with null keys, a copy of the whole list. Makes the default list when
// it is missing. Raises outOfMemory.
MemoryRef kxMakeFileKeyList(EngineGlobals* globals, const FileKey* keys, int32_t keyCount);
// The error filter: stores `code` as the memory manager's last failure code, asks the errorFilter handler of
// `list` (the globals' list when null) what to keep, stores and answers that. Without such a handler the code
// is dropped (none). `data` is handed to the filter.
FailureCode kxReportFileError(DocumentRecord* document, MemoryRef list, FailureCode code, bool writing, MemoryRef data);

// Procedures a host may install for a key: both set *sizeOut to 0 and answer done; DiscardKeyProc also empties
// its data block when one is given.
int16_t NoOpKeyProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                    int32_t* sizeOut);
int16_t DiscardKeyProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                       int32_t* sizeOut);

}  // namespace kx
