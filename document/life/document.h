// The life of a document: making one (alone, like another, or sharing another's tables), freeing it, the
// list of documents whose text stays in a file, and the free-memory procedure that drops such text.
// kxNew, kxDispose and kxGetGlobals are exported: see kxtext/document.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"

namespace kx {

// Frees a document without the steps only a complete one needs: for partly built documents, attached
// documents and auxiliary documents. Nothing for null; never fails. It leaves the file-document list, nested
// texts and page-placed embeds alone.
void kxFreeDocument(DocumentRef document);
// kxNew with the globals' display device, no areas and no attributes: for copies, undo, import and the
// clipboard. Null when it failed, the failure code kept in the memory globals.
DocumentRef kxNewEmptyDocument(EngineGlobals* globals);
// A document with the source's globals, areas, attributes, document information and run-time bits. Raises
// the failure again when it cannot be made.
DocumentRef kxNewDocumentLike(DocumentRef source);
// kxNew on the source's globals, then sharing its tables, and its device and each area not given.
DocumentRef kxNewShared(DocumentRef source, WindowHandle device, Shape visible, Shape page, Shape exclusion,
                        DocumentAttribute attributes);
// Makes `clone` share the source's tables, and the parts `bits` names.
void kxShareDocumentTables(DocumentRef clone, DocumentRef source, ShareFlags bits);
// 1-based place of the document in the memory globals' file-document list; 0 when it is not there.
int32_t kxFindFileDocument(MemoryGlobals* memory, DocumentRef document);
// The engine's free-memory procedure: drops reloadable text of the documents whose text stays in a file,
// sparing `spare`, until `bytesWanted` are freed. Only disposes; never allocates.
int32_t kxDefaultFreeMemoryProc(MemoryGlobals* memory, MemoryRef spare, int32_t bytesWanted);
// Drops the loaded, unchanged text of the document's blocks that lie outside the view; answers the bytes.
int32_t kxDropOffscreenText(DocumentRecord* document, MemoryRef spare);
// A copy of `area` under the current memory id, or an empty shape for null. Raises outOfMemory.
Shape kxCopyAreaShape(MemoryGlobals* memory, Shape area);
int32_t kxGetRecordVersion2(DocumentRef document);

// Holds the document while `work(record)` runs and answers what `work` answers. A failure inside gives the
// document back before it goes on to the caller's frame, so that an operation that raises leaves it free.
template <typename Work>
auto WithDocumentReleasedOnFailure(DocumentRef ref, Work&& work) {
    DocumentRecord* const document = static_cast<DocumentRecord*>(UseMemory(ref));
    MemoryGlobals* const memory = GetMemoryGlobals(ref);
    using Result = decltype(work(document));
    if constexpr (std::is_void_v<Result>) {
        const FailureCode failure = Try(memory, [&] { work(document); });
        UnuseMemory(ref);
        if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
    } else {
        Result result{};
        const FailureCode failure = Try(memory, [&] { result = work(document); });
        UnuseMemory(ref);
        if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
        return result;
    }
}

}  // namespace kx
