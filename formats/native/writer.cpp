/*
 * Turns a document into a run of keyed records and sends them through an I/O procedure.
 * kxSaveDocument loads text the write could overwrite, then kxWriteDocument builds the key list,
 * measures progress and walks the keys. For a key, kxWriteFileKey has the handler pack into a
 * reused buffer and kxWriteKeyRecord puts out header and bytes. They share the caller's file
 * position and the globals' handler list, which may be swapped while one key is written. Inside a
 * document write, returned codes become raises, so one Try ends the nested loops. The end record
 * is left to a separate call of kxWriteEndKey.
 */
#include "formats/native/writer.h"

#include <algorithm>
#include <climits>

#include "document/engine/startup.h"
#include "document/nested/nested_text.h"
#include "formats/native/document_bodies.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"

namespace kx {

namespace {

// Progress units of the keys whose size is not a table's.
constexpr int32_t documentHeaderUnits = 1192;
constexpr int32_t docInfoUnits = 324;
constexpr int32_t insertionPointUnits = 40;
constexpr int32_t rangeUnits = 80;
// Extra slots are numbered from this index.
constexpr int32_t firstExtraSlot = -16;

// Lets an absent table count as 0 bytes, so the callers need no null test of their own.
int32_t ByteSizeOf(MemoryRef block) {
    return block != nullptr ? GetByteSize(block) : 0;
}

// Fills exactly keyRecordHeaderSize characters: 4 digits at 0, 8 at 4 and 8 at 12, which ends at
// 20. The fixed width is what lets kxWriteKeyRecord write a corrected header over the first one
// without moving the data behind it.
void BuildHeader(char* header, FileKey key, int32_t length, int32_t value) {
    PutHexShort(header, static_cast<uint16_t>(key), true);
    PutHexLong(header + 4, static_cast<uint32_t>(length), true);
    PutHexLong(header + 12, static_cast<uint32_t>(value), true);
}

void ReportProgress(DocumentRecord* document, int32_t done, int32_t total) {
    if (document->procs.progressProc != nullptr)
        document->procs.progressProc(document, ProgressKind::write, done, total);
}

// The done count as reported before the end: never the total itself.
int32_t HeldBelow(int32_t done, int32_t total) {
    // With a total of 500, a done count of 500 or 620 is reported as 499, and 120 stays 120. For a
    // total of 0 the inner minimum is -1, which the outer maximum lifts to 0.
    return std::max(0, std::min(done, total - 1));
}

// The units of one key in the progress total.
int32_t KeyUnits(DocumentRecord* document, FileKey key) {
    // These are estimates made before anything is packed, while the done count grows by what the
    // write procedures report. The two need not agree, which is why reports during the write go
    // through HeldBelow.
    switch (key) {
        case FileKey::documentHeader: return documentHeaderUnits;
        case FileKey::blockText: return document->textLength;
        case FileKey::blockLines:
            return WithRecords<TextBlock>(document->textBlocks, [](std::span<TextBlock> blocks) {
                int32_t units = 0;
                for (const TextBlock& block : blocks) units += ByteSizeOf(block.linePoints);
                return units;
            });
        case FileKey::selection:
            // An insertion point counts 40 units; a selection of 3 ranges counts 3 * 80 = 240.
            return document->rangeCount == 0 ? insertionPointUnits : rangeUnits * document->rangeCount;
        case FileKey::docInfo: return docInfoUnits;
        case FileKey::textBlocks: return ByteSizeOf(document->textBlocks);
        case FileKey::styleRuns: return ByteSizeOf(document->styleRuns);
        case FileKey::paragraphRuns: return ByteSizeOf(document->parRuns);
        case FileKey::styles: return ByteSizeOf(document->styles);
        case FileKey::paragraphs: return ByteSizeOf(document->pars);
        case FileKey::fonts: return ByteSizeOf(document->fonts);
        case FileKey::viewArea: return ByteSizeOf(document->visArea);
        case FileKey::pageArea: return ByteSizeOf(document->pageArea);
        case FileKey::exclusionArea: return ByteSizeOf(document->excludeArea);
        case FileKey::hostSlots: return ByteSizeOf(document->extraSlots);
        case FileKey::pointList: return ByteSizeOf(document->copiedRanges);
        case FileKey::containerRefCons: return ByteSizeOf(document->containerRefCons);
        case FileKey::exclusionRefCons: return ByteSizeOf(document->excludeRefCons);
        // A key without an estimate is still written; it just adds nothing to the total.
        default: return 0;
    }
}

}  // namespace

FailureCode kxWriteKeyRecord(DocumentRef documentRef, FileKey key, const void* data, int32_t length,
                             int32_t headerValue, FilterIOProc headerProc, FilterIOProc dataProc, int32_t* position,
                             HostValue refCon) {
    // An empty record leaves no header either, and the position stays put. The answer is none even
    // for a key with a host's write procedure.
    if (length <= 0) return FailureCode::none;
    if (headerProc == nullptr) headerProc = FileWriteProc;
    if (dataProc == nullptr) dataProc = FileWriteProc;
    char header[keyRecordHeaderSize];
    BuildHeader(header, key, length, headerValue);
    // Kept because the I/O procedures move the position, while both the written length and a
    // corrected header are reckoned from the record's start.
    const int32_t start = *position;
    int32_t count = keyRecordHeaderSize;
    FailureCode code = headerProc(header, FilterIOVerb::ioTransfer, position, &count, refCon);
    if (code == FailureCode::none) {
        // The count is passed by pointer and may have been altered by the header call, so it is
        // set afresh before each transfer.
        count = length;
        code = dataProc(const_cast<void*>(data), FilterIOVerb::ioTransfer, position, &count, refCon);
        // Example: a record starts at 100 with a length of 50, and the data procedure puts out 30
        // bytes. The position is then 150, so written is 150 - 100 - 20 = 30, and the header at
        // 100 is written again with 30.
        const int32_t written = *position - start - keyRecordHeaderSize;
        if (code == FailureCode::none && written != length) {
            // The data procedure changed the bytes on their way: the header must tell what reached the output.
            BuildHeader(header, key, written, headerValue);
            // A copy of the start takes the second header write, so the caller's position stays
            // behind the data. An output whose data procedure changes the length must therefore
            // accept a write at an earlier position.
            int32_t at = start;
            count = keyRecordHeaderSize;
            code = headerProc(header, FilterIOVerb::ioTransfer, &at, &count, refCon);
        }
    }
    if (code != FailureCode::none) return code;
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    FileKeyHandler handler;
    // The lookup uses the list that is in the globals at this moment, which is the caller's key
    // list when kxWriteFileKey has put one there. By now the record is completely written:
    // hostWrittenRecord tells who packed it, not that bytes are lacking.
    const bool hostWritten = LookUpFileKeyHandler(document->globals->fileKeyHandlers, key, &handler) &&
                             !Has(handler.flags, FileKeyHandlerFlags::defaultWrite);
    UnuseMemory(documentRef);
    return hostWritten ? FailureCode::hostWrittenRecord : FailureCode::none;
}

FailureCode kxWriteFileKey(DocumentRecord* document, MemoryRef keyList, const FileKeyHandler* handler, MemoryRef data,
                           int32_t headerValue, FilterIOProc ioProc, int32_t* position, HostValue refCon, void* extra,
                           int32_t* progressUnits, int32_t* headerOut) {
    EngineGlobals* const globals = document->globals;
    const MemoryRef registered = globals->fileKeyHandlers;
    // Swapped in so that kxWriteKeyRecord finds the handlers of this write rather than the
    // registered ones. Every way out below must put the registered list back, since the caller may
    // dispose of keyList afterwards.
    if (keyList != nullptr) globals->fileKeyHandlers = keyList;
    // One variable serves all passes: a header value the procedure leaves in one pass goes into
    // that pass's record and is what the next pass starts from.
    int32_t header = headerValue;
    int32_t zero = 0;
    if (extra == nullptr) extra = &zero;
    FailureCode code = FailureCode::none;
    *progressUnits = 0;
    // Headers get ioProc itself, so a handler's own writeIOProc acts on the data alone. If both
    // are null, kxWriteKeyRecord falls back to the file procedure.
    const FilterIOProc dataProc = ioProc != nullptr ? ioProc : handler->writeIOProc;
    // The failure is caught here just so that the globals' list can be restored; it is raised
    // again below.
    const FailureCode failure = Try(globals->memGlobals, [&] {
        for (;;) {
            // A procedure that packs nothing must not write what the one before left.
            SetMemorySize(data, 0);
            // A result of 0 asks for another pass, so a procedure can spread one key over several
            // records. The result is tested after the write, so what the last pass packed still
            // goes out.
            const int16_t done = handler->writeProc(document, handler->key, data, &header, extra, progressUnits);
            const int32_t length = GetMemorySize(data);
            if (length > 0) {
                code = kxWriteKeyRecord(document->docRef, handler->key, UseMemory(data), length, header, ioProc,
                                        dataProc, position, refCon);
                // The buffer is released before the error filter gets it as an argument.
                UnuseMemory(data);
                // The filter's answer replaces the code. If it answers none, the loop goes on as
                // though the record had succeeded, and this is also how a hostWrittenRecord can be
                // let through.
                if (code != FailureCode::none) code = kxReportFileError(document, keyList, code, true, data);
            }
            if (done != 0 || code != FailureCode::none) break;
        }
    });
    globals->fileKeyHandlers = registered;
    if (failure != FailureCode::none) {
        RaiseFailure(globals->memGlobals, failure, 0);
        return failure;
    }
    if (headerOut != nullptr) *headerOut = header;
    return code;
}

int32_t kxMeasureDocumentKeys(DocumentRecord* document, MemoryRef keyList) {
    return WithRecords<FileKeyHandler>(keyList, [&](std::span<FileKeyHandler> handlers) {
        int32_t total = 0;
        // Example: a list of docInfo and selection, with an insertion point, gives 324 + 40 = 364.
        // A key with no estimate adds 0.
        for (const FileKeyHandler& handler : handlers) total += KeyUnits(document, handler.key);
        return total;
    });
}

namespace {

// What one write of a document works with.
struct DocumentWrite {
    DocumentRecord* document;
    MemoryRef keyList;
    // One buffer reused for all keys; kxWriteFileKey empties it before each pass.
    MemoryRef data;
    FilterIOProc ioProc;
    // Points at the caller's variable, so after a failure the caller sees how far the output got.
    int32_t* position;
    HostValue refCon;
    int32_t done;
    int32_t total;
};

// Turns a returned code into a raise, which leaves the key and block loops at once for the Try in
// kxWriteDocument. Call it only beneath such a Try.
void RaiseIfFailed(DocumentWrite& write, FailureCode code) {
    if (code != FailureCode::none) RaiseFailure(write.document->globals->memGlobals, code, 0);
}

void WriteOneKey(DocumentWrite& write, const FileKeyHandler& handler, int32_t headerValue, void* extra) {
    int32_t units = 0;
    const FailureCode code = kxWriteFileKey(write.document, write.keyList, &handler, write.data, headerValue,
                                            write.ioProc, write.position, write.refCon, extra, &units, nullptr);
    // Added before the check, so units reported ahead of an I/O failure are still counted.
    write.done += units;
    RaiseIfFailed(write, code);
}

void WriteSignature(DocumentWrite& write) {
    FileKeyHandler signature;
    // The signature gets a handler made on the spot, so it is written whether or not the caller's
    // keys name it. Its units are dropped, as the total is measured from the key list alone.
    InitFileKeyHandler(&signature, FileKey::signature);
    int32_t units = 0;
    RaiseIfFailed(write, kxWriteFileKey(write.document, nullptr, &signature, write.data, 0, write.ioProc,
                                        write.position, write.refCon, nullptr, &units, nullptr));
}

// One record per text block, each with the block's start as its header value.
void WritePerBlock(DocumentWrite& write, const FileKeyHandler& handler) {
    const int32_t blockCount = GetMemorySize(write.document->textBlocks);
    for (int32_t index = 0; index < blockCount; ++index) {
        // The start is copied out and the table released before the write, so no pointer into the
        // table is held while write procedures run. Blocks starting at 0 and 1000 give records
        // with header values 0 and 1000.
        const int32_t start = WithRecords<TextBlock>(write.document->textBlocks, [&](std::span<TextBlock> blocks) {
            return blocks[static_cast<size_t>(index)].startOffset;
        });
        WriteOneKey(write, handler, start, nullptr);
        ReportProgress(write.document, HeldBelow(write.done, write.total), write.total);
    }
}

// One record per used extra slot, its index as the header value and its entry as the extra pointer.
void WriteHostSlots(DocumentWrite& write, const FileKeyHandler& handler) {
    const MemoryRef slots = write.document->extraSlots;
    if (slots == nullptr) return;
    const int32_t count = GetMemorySize(slots);
    for (int32_t index = 0; index < count; ++index) {
        // Unlike the block table, the slots stay in use during the write, because the procedure
        // receives a pointer into them.
        HostValue* const entry = UseRecords<HostValue>(slots).data() + index;
        // Index 0 is written with header value -16 and index 3 with -13. A slot holding 0 gets no
        // record, so its number is simply absent from the file.
        if (*entry != 0) WriteOneKey(write, handler, firstExtraSlot + index, entry);
        UnuseMemory(slots);
    }
}

void WriteAllKeys(DocumentWrite& write, int32_t documentHeaderValue) {
    const int32_t keyCount = GetMemorySize(write.keyList);
    for (int32_t index = 0; index < keyCount; ++index) {
        // The handler is copied, so the list need not stay in use while the key's procedures run.
        const FileKeyHandler handler = WithRecords<FileKeyHandler>(
            write.keyList, [&](std::span<FileKeyHandler> handlers) { return handlers[static_cast<size_t>(index)]; });
        switch (handler.key) {
            case FileKey::blockText:
            case FileKey::blockLines: WritePerBlock(write, handler); break;
            case FileKey::hostSlots: WriteHostSlots(write, handler); break;
            case FileKey::documentHeader: WriteOneKey(write, handler, documentHeaderValue, nullptr); break;
            default: WriteOneKey(write, handler, 0, nullptr); break;
        }
        ReportProgress(write.document, HeldBelow(write.done, write.total), write.total);
    }
}

}  // namespace

FailureCode kxWriteDocument(DocumentRef documentRef, int32_t* position, const FileKey* keys, int32_t keyCount,
                            FilterIOProc ioProc, HostValue refCon, int32_t documentHeaderValue) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    EngineGlobals* const globals = document->globals;
    MemoryGlobals* const memory = globals->memGlobals;
    // Saved outside the Try, so it can be put back on both ways out.
    const int32_t previousId = memory->currentMemoryId;
    MemoryRef path = nullptr;
    DocumentWrite write{document, nullptr, nullptr, ioProc, position, refCon, 0, 0};
    const FailureCode failure = Try(memory, [&] {
        // Saved first, since the path is restored after success and failure alike; it is still
        // null if saving it is what failed.
        path = kxSaveNestingPath(document, true);
        // Set before any record is packed, so that the document carries the version of the format
        // being written.
        document->recordVersion = nativeFileVersion;
        // The handlers are set up on first use, and this must come before the key list is made
        // from them.
        if (globals->fileKeyHandlers == nullptr) kxInitFileKeyHandlers(globals);
        memory->currentMemoryId = document->memoryId;
        write.keyList = kxMakeFileKeyList(globals, keys, keyCount);
        FileKeyHandler lines;
        // The mark holds for this write alone: it is set before measuring and packing, and cleared
        // below whatever the outcome.
        if (!LookUpFileKeyHandler(write.keyList, FileKey::blockLines, &lines)) {
            Assign(document->attributes, DocumentAttribute::writingWithoutLines, true);
        }
        write.total = kxMeasureDocumentKeys(document, write.keyList);
        write.data = kxAllocateNewRef(memory, 1, 0, 0, false);
        ReportProgress(document, 0, write.total);
        WriteSignature(write);
        WriteAllKeys(write, documentHeaderValue);
    });
    // Reported after a failure too, so a progress display reaches its end. If the failure came
    // before measuring, this reads 0 of 0.
    ReportProgress(document, write.total, write.total);
    if (write.keyList != nullptr) DisposeMemory(write.keyList);
    if (write.data != nullptr) DisposeMemory(write.data);
    Assign(document->attributes, DocumentAttribute::writingWithoutLines, false);
    memory->currentMemoryId = previousId;
    if (failure == FailureCode::none) {
        kxRestoreNestingPath(document, path);
        UnuseMemory(documentRef);
        return FailureCode::none;
    }
    if (path != nullptr) kxRestoreNestingPath(document, path);
    UnuseAllMemoryWithID(memory, document->memoryId);
    return failure;
}

void kxLoadTextBefore(DocumentRecord* document, int32_t position) {
    const int32_t count = GetMemorySize(document->textBlocks);
    for (int32_t index = 0; index < count; ++index) {
        TextBlock* const block = UseRecords<TextBlock>(document->textBlocks).data() + index;
        // Either flag is enough. For a position of 5000, a block stored at 4999 is taken and one
        // stored at 5000 is left alone.
        if (Has(block->loadFlags, TextLoadFlags::changed | TextLoadFlags::positionValid) &&
            block->filePosition < position) {
            // Text already in memory is not read again, but its block is still marked as changed
            // below. The table stays in use around the call because the procedure is handed a
            // pointer into it.
            if (block->textRef == nullptr) document->procs.loadTextBlockProc(document, block);
            block->loadFlags |= TextLoadFlags::changed;
        }
        UnuseMemory(document->textBlocks);
    }
}

FailureCode kxSaveDocument(DocumentRef documentRef, int32_t* position, const FileKey* keys, int32_t keyCount,
                           FilterIOProc ioProc, HostValue refCon, int32_t documentHeaderValue) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    // A refCon of 0 never counts as the own file, even when textReadRefCon is 0 as well.
    const bool ownFile = refCon != 0 && document->textReadRefCon == refCon;
    document->saveRefCon = ownFile ? refCon : 0;
    FailureCode code = FailureCode::none;
    if (ownFile) {
        // Every byte of the old file may be overwritten: all text still there comes in first.
        code = Try(document->globals->memGlobals, [&] { kxLoadTextBefore(document, INT32_MAX); });
    }
    // If loading failed, nothing has been written yet and the old file is still whole.
    if (code == FailureCode::none) {
        code = kxWriteDocument(documentRef, position, keys, keyCount, ioProc, refCon, documentHeaderValue);
    }
    if (code == FailureCode::none) {
        // The blocks keep their changed mark: their positions in the new file are not recorded, so they must
        // never be dropped and read again from it.
        WithRecords<TextBlock>(document->textBlocks, [](std::span<TextBlock> blocks) {
            for (TextBlock& block : blocks) Clear(block.loadFlags, TextLoadFlags::positionValid);
        });
    }
    // A text left in another file still needs that file; the text of the own file is all loaded now.
    document->saveRefCon = 0;
    UnuseMemory(documentRef);
    return code;
}

FailureCode kxWriteEndKey(DocumentRef documentRef, int32_t* position, FilterIOProc ioProc, HostValue refCon) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef data = nullptr;
    FailureCode code = FailureCode::none;
    const FailureCode failure = Try(memory, [&] {
        data = kxAllocateNewRef(memory, 1, 0, 0, false);
        FileKeyHandler end;
        // As with the signature, the handler is made here and a null list leaves the registered
        // handlers in place.
        InitFileKeyHandler(&end, FileKey::endOfFile);
        int32_t units = 0;
        code = kxWriteFileKey(document, nullptr, &end, data, 0, ioProc, position, refCon, nullptr, &units, nullptr);
    });
    if (data != nullptr) DisposeMemory(data);
    UnuseMemory(documentRef);
    // Two channels are joined: a raised failure, from the allocation or the packing, and a code
    // returned by the record write.
    return failure != FailureCode::none ? failure : code;
}

}  // namespace kx
