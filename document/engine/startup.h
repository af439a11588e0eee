// Start-up of the engine: the default procedure tables, the engine's global record and the list of file-key
// handlers of the engine's own file. kxInit and kxShutdown are exported: see kxtext/engine.h.
#pragma once

#include "kxtext/engine.h"
#include "kxtext/filekeys.h"

namespace kx {

// Stores the 56 default procedures in the default document, style and paragraph tables of `globals`, then
// tells globals->documentNotifyProc (globals, engineReady).
void kxInitDefaultProcs(EngineGlobals* globals);

// Makes globals->fileKeyHandlers when it is null, or empties it, and fills it with the default handlers: keys
// 0 to 26 but 3, 20 and 24, then 296 and 297, in that order. Raises what the allocation raises.
void kxInitFileKeyHandlers(EngineGlobals* globals);

// One default handler: both procedures the engine's own, reading and writing through the file procedures.
void InitFileKeyHandler(FileKeyHandler* handler, FileKey key);

// The number of handlers in the default list.
inline constexpr int defaultFileKeyHandlerCount = 26;

// The default scroll notification: it does nothing.
void kxDefaultDocumentScrollNotifyProc(DocumentRecord* document, int32_t horizontal, int32_t vertical, DrawMode mode);

}  // namespace kx
