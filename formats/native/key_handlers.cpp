#include "formats/native/key_handlers.h"

#include <algorithm>
#include <array>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "memory/blocks.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"

namespace kx {

namespace {

constexpr int16_t keyListExtend = 8;
constexpr int16_t fileKeyHandlerExtend = 23;

// The keys of the default handler list, in the order of the list.
constexpr std::array<FileKey, defaultFileKeyHandlerCount> defaultHandlerKeys = {
    FileKey::documentHeader,   FileKey::textBlocks,       FileKey::blockText,        FileKey::styleRuns,
    FileKey::paragraphRuns,    FileKey::styles,           FileKey::paragraphs,       FileKey::fonts,
    FileKey::viewArea,         FileKey::pageArea,         FileKey::exclusionArea,    FileKey::selection,
    FileKey::hostSlots,        FileKey::pointList,        FileKey::docInfo,          FileKey::containerRefCons,
    FileKey::exclusionRefCons, FileKey::subDocument,      FileKey::engineCharacters, FileKey::reserved21,
    FileKey::errorFilter,      FileKey::namedStyles,      FileKey::reserved25,       FileKey::areaAnchors,
    FileKey::hyperlinkSources, FileKey::hyperlinkTargets,
};

MemoryRef HandlerList(EngineGlobals* globals) {
    if (globals->fileKeyHandlers == nullptr) kxInitFileKeyHandlers(globals);
    return globals->fileKeyHandlers;
}

}  // namespace

void InitFileKeyHandler(FileKeyHandler* handler, FileKey key) {
    *handler = {key,
                FileKeyHandlerFlags::defaultRead | FileKeyHandlerFlags::defaultWrite,
                kxDefaultKeyReadProc,
                kxDefaultKeyWriteProc,
                FileReadProc,
                FileWriteProc};
}

void kxInitFileKeyHandlers(EngineGlobals* globals) {
    if (globals->fileKeyHandlers == nullptr) {
        globals->fileKeyHandlers =
            kxAllocateNewRef(globals->memGlobals, sizeof(FileKeyHandler), 0, fileKeyHandlerExtend, 0);
    } else {
        SetMemorySize(globals->fileKeyHandlers, 0);
    }
    for (const FileKey key : defaultHandlerKeys) {
        FileKeyHandler handler;
        InitFileKeyHandler(&handler, key);
        AppendRecord(globals->fileKeyHandlers, &handler);
    }
}

FailureCode DefaultFileErrorFilter(FailureCode code, bool writing) {
    if (writing) return code == FailureCode::hostWrittenRecord ? FailureCode::none : code;
    return code == FailureCode::noKeyHandler || code == FailureCode::engineSettingsDiffer ? FailureCode::none : code;
}

FileKeyHandler* FindFileKeyHandler(MemoryRef list, FileKey key, int32_t* index) {
    if (index != nullptr) *index = 0;
    if (list == nullptr || static_cast<int16_t>(key) < 0 || GetMemorySize(list) == 0) return nullptr;
    const std::span handlers = UseRecords<FileKeyHandler>(list);
    const auto found = std::ranges::lower_bound(handlers, key, {}, &FileKeyHandler::key);
    if (index != nullptr) *index = static_cast<int32_t>(found - handlers.begin());
    if (found != handlers.end() && found->key == key) return &*found;
    UnuseMemory(list);
    return nullptr;
}

bool LookUpFileKeyHandler(MemoryRef list, FileKey key, FileKeyHandler* handler) {
    if (list == nullptr) return false;
    return WithRecords<FileKeyHandler>(list, [&](std::span<FileKeyHandler> handlers) {
        const auto found = std::ranges::find(handlers, key, &FileKeyHandler::key);
        if (found == handlers.end()) return false;
        *handler = *found;
        return true;
    });
}

void kxSetFileKeyHandler(EngineGlobals* globals, FileKey key, FileKeyReadProc readProc, FileKeyWriteProc writeProc,
                         FilterIOProc readIOProc, FilterIOProc writeIOProc) {
    const MemoryRef list = HandlerList(globals);
    if (static_cast<int16_t>(key) < 0) return;
    int32_t index = 0;
    FileKeyHandler* handler = FindFileKeyHandler(list, key, &index);
    if (handler == nullptr) {
        handler = static_cast<FileKeyHandler*>(InsertMemory(list, index, 1));
        InitFileKeyHandler(handler, key);
    }
    if (readProc != nullptr) {
        handler->readProc = readProc;
        Clear(handler->flags, FileKeyHandlerFlags::defaultRead);
    }
    if (writeProc != nullptr) {
        handler->writeProc = writeProc;
        Clear(handler->flags, FileKeyHandlerFlags::defaultWrite);
    }
    if (readIOProc != nullptr) handler->readIOProc = readIOProc;
    if (writeIOProc != nullptr) handler->writeIOProc = writeIOProc;
    UnuseMemory(list);
}

FailureCode kxGetFileKeyHandler(EngineGlobals* globals, FileKeyHandler* handler) {
    const MemoryRef list = HandlerList(globals);
    const FileKeyHandler* const found = FindFileKeyHandler(list, handler->key, nullptr);
    if (found == nullptr) return FailureCode::noKeyHandler;
    *handler = *found;
    UnuseMemory(list);
    return FailureCode::none;
}

FailureCode kxRemoveFileKeyHandler(EngineGlobals* globals, FileKey key) {
    const MemoryRef list = globals->fileKeyHandlers;
    int32_t index = 0;
    if (FindFileKeyHandler(list, key, &index) == nullptr) return FailureCode::noKeyHandler;
    UnuseMemory(list);
    DeleteMemory(list, index, 1);
    if (GetMemorySize(list) == 0) globals->fileKeyHandlers = DisposeMemory(list);
    return FailureCode::none;
}

MemoryRef kxMakeFileKeyList(EngineGlobals* globals, const FileKey* keys, int32_t keyCount) {
    const MemoryRef list = HandlerList(globals);
    if (keys == nullptr) return DuplicateMemoryWithID(list, globals->memGlobals->currentMemoryId);
    const int32_t count = std::max(keyCount, 0);
    const MemoryRef made = kxAllocateNewRef(globals->memGlobals, sizeof(FileKeyHandler), count, keyListExtend, 0);
    int32_t kept = 0;
    WithRecords<FileKeyHandler>(made, [&](std::span<FileKeyHandler> copies) {
        for (const FileKey key : std::span(keys, static_cast<size_t>(count))) {
            if (LookUpFileKeyHandler(list, key, &copies[static_cast<size_t>(kept)])) ++kept;
        }
    });
    // Shrinking keeps the storage, so nothing can fail here.
    SetMemorySize(made, kept);
    return made;
}

FailureCode kxReportFileError(DocumentRecord* document, MemoryRef list, FailureCode code, bool writing,
                              MemoryRef data) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    memory->failureCode = code;
    FileKeyHandler filter;
    const MemoryRef handlers = list != nullptr ? list : document->globals->fileKeyHandlers;
    if (!LookUpFileKeyHandler(handlers, FileKey::errorFilter, &filter)) {
        memory->failureCode = FailureCode::none;
        return FailureCode::none;
    }
    int32_t value = static_cast<int32_t>(code);
    int32_t scratch = 0;
    const FileKeyReadProc proc = writing ? filter.writeProc : filter.readProc;
    while (proc(document, FileKey::errorFilter, data, &value, nullptr, &scratch) == 0) {
    }
    const auto kept = static_cast<FailureCode>(static_cast<uint16_t>(value));
    memory->failureCode = kept;
    return kept;
}

int16_t NoOpKeyProc(DocumentRecord*, FileKey, MemoryRef, int32_t*, void*, int32_t* sizeOut) {
    if (sizeOut != nullptr) *sizeOut = 0;
    return 1;
}

int16_t DiscardKeyProc(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                       int32_t* sizeOut) {
    if (data != nullptr) SetMemorySize(data, 0);
    return NoOpKeyProc(document, key, data, headerValue, extra, sizeOut);
}

}  // namespace kx
