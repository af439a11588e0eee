// Start-up of the engine: the default procedure tables and the engine's global record. kxInit and kxShutdown
// are exported: see kxtext/engine.h.
#pragma once

#include "kxtext/engine.h"

namespace kx {

// Stores the 56 default procedures in the default document, style and paragraph tables of `globals`, then
// tells globals->documentNotifyProc (globals, engineReady).
void kxInitDefaultProcs(EngineGlobals* globals);

// The default scroll notification: it does nothing.
void kxDefaultDocumentScrollNotifyProc(DocumentRecord* document, int32_t horizontal, int32_t vertical, DrawMode mode);

}  // namespace kx
