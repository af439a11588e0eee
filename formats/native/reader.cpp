/*
 * Reads a file of keyed records into a document and then makes the document fit for use.
 * kxReadDocument sets up one DocumentRead, the state its helpers share, and ReadAllRecords walks
 * the input: a header of hexadecimal digits, then data passed to the handler found for the key. A
 * document header with a non-zero value turns the following records to a sub-document, or has them
 * skipped. When a target's records end, FinishDocumentRead bounds, repairs and rebuilds it, in an
 * order its steps depend on. Failures are raised inside Try, many of them first passing an error
 * filter that may drop them.
 */
#include "formats/native/reader.h"

#include <algorithm>
#include <cstring>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "document/text/blocks.h"
#include "formats/native/embed_file.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "formats/native/repair.h"
#include "formats/native/writer.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

// The start of every file: the signature's key and data length, then (after the version) its data.
constexpr char signatureStart[] = "FFFF00000006";
// Covers the key's four digits and the length's eight, without the array's closing zero. The
// length 00000006 is the size of signatureData; the two must change together.
constexpr int32_t signatureStartLength = 12;
constexpr uint8_t signatureData[] = {0x01, '7', '7', 'A', 'A', 0x03};
// How many data bytes of a block-text record are read to find where its text starts: code, length, separator.
constexpr int32_t textHeaderProbe = 6;
constexpr int16_t fileDocumentsExtend = 4;
// Each pass of normalising halves the blocks that are too long; a file's block of any size is done well before.

// One target of the records: the document being read, or a sub-document a host gave for a part of the file.
struct ReadTarget {
    // Points into a document block that stays in use as long as the target is open.
    DocumentRecord* document;
    int32_t firstReadStyle;  // style records before the read's own, when a styles record was read
    bool stylesRead;
    bool floatingRead;
};

// The state of one kxReadDocument call. It starts zeroed, so the cleanup can tell from the null
// members what was never made. `position` is the caller's own variable, moved on as records are
// read.
struct DocumentRead {
    DocumentRecord* document;
    ReadTarget main;
    ReadTarget sub;  // document null when none is open
    DocumentRef subRef;
    bool skipping;  // the records of a sub-document nobody wants
    MemoryRef keyList;
    MemoryRef data;
    MemoryRef globalsCopy;
    FilterIOProc headerProc;
    // Null when the caller gave no procedure: record data then goes through each handler's own
    // readIOProc, while headerProc falls back to FileReadProc.
    FilterIOProc ioProc;
    HostValue refCon;
    int32_t* position;
    int32_t end;
    int32_t records;
    // Passed to the read procedures as their extra argument and kept from record to record, so
    // what one leaves here the next can see.
    ReadCarryValue carry;
    int32_t lastReported;
};

MemoryGlobals* MemoryOf(const DocumentRead& read) {
    return read.document->globals->memGlobals;
}

// Callers count on this not coming back: ReadOneRecord, for one, goes on to use a length it has
// just refused. It must therefore run under a Try.
void Fail(const DocumentRead& read, FailureCode code) {
    RaiseFailure(MemoryOf(read), code, 0);
}

// Answers a reference, so that what NoteRecord sets stays with the open target.
ReadTarget& Target(DocumentRead& read) {
    return read.sub.document != nullptr ? read.sub : read.main;
}

// Progress goes to the main document's procedure, also while a sub-document is being filled.
void ReportProgress(DocumentRead& read, int32_t done) {
    read.lastReported = done;
    DocumentRecord* const document = read.document;
    if (document->procs.progressProc != nullptr)
        document->procs.progressProc(document, ProgressKind::read, done, read.end);
}

// Passes a code through the error filter; a kept code ends the read.
void FilterOrFail(DocumentRead& read, FailureCode code) {
    // The filter answers the code to keep, or none to drop it. After a dropped failure this
    // returns, and the caller must find its own way past the record.
    const FailureCode kept = kxReportFileError(Target(read).document, read.keyList, code, false, read.data);
    if (kept != FailureCode::none) Fail(read, kept);
}

// What a read leaves that no record of the file can be trusted with: checked and repaired, then rebuilt.
void FinishTarget(DocumentRead& read, ReadTarget& target) {
    DocumentRecord* const document = target.document;
    const int32_t styleCount = GetMemorySize(document->styles);
    // Without a styles record the first style passed is the style count itself, so no style counts
    // as coming from this read.
    ClearUnlinkedEmbeds(document, target.stylesRead ? target.firstReadStyle : styleCount, target.floatingRead);
    FinishDocumentRead(document, read.keyList);
}

void CloseSubDocument(DocumentRead& read) {
    if (read.sub.document == nullptr) return;
    // The target is finished while its block is still in use and sub.document still set. If
    // finishing raises, kxReadDocument sees the pointer and releases the block.
    FinishTarget(read, read.sub);
    read.sub.document = nullptr;
    UnuseMemory(read.subRef);
    read.subRef = nullptr;
    MemoryOf(read)->currentMemoryId = read.document->memoryId;
}

// A documentHeader record with a non-zero value: the records that follow go into the document the host's
// subDocument procedure gives, or are skipped when it gives none.
void OpenSubDocument(DocumentRead& read, int32_t headerValue, int32_t length) {
    CloseSubDocument(read);
    // Set before the lookups, so that both early returns leave the records being skipped. Skipping
    // ends when a later header gets a document from the host.
    read.skipping = true;
    FileKeyHandler hook;
    if (!LookUpFileKeyHandler(read.keyList, FileKey::subDocument, &hook)) return;
    DocumentRef given = nullptr;
    int32_t value = headerValue;
    int32_t size = length;
    // There is no data block for this call: the header's value goes in through `value`, and the
    // host's document comes back through the extra argument.
    hook.readProc(read.document, FileKey::subDocument, nullptr, &value, &given, &size);
    if (given == nullptr) return;
    read.skipping = false;
    read.subRef = given;
    read.sub = {UseRecord<DocumentRecord>(given), 0, false, false};
    // What the handlers allocate from here on belongs to the sub-document; CloseSubDocument puts
    // the main document's id back.
    MemoryOf(read)->currentMemoryId = read.sub.document->memoryId;
}

// Sets the position from the record's start instead of adding to it, so it does not matter how far
// a transfer procedure moved it.
void SkipRecord(DocumentRead& read, int32_t recordStart, int32_t length) {
    *read.position = recordStart + length;
}

// The data of a block-text record whose text stays in the file: only where the bytes start is wanted.
TextInFileSpan ProbeTextRecord(DocumentRead& read, const FileKeyHandler& handler, int32_t recordStart, int32_t length) {
    const FilterIOProc proc = read.ioProc != nullptr ? read.ioProc : handler.readIOProc;
    uint8_t probe[textHeaderProbe] = {};
    int32_t count = std::min(length, textHeaderProbe);
    // The probe reads through a position of its own; the shared one is moved once, by SkipRecord.
    int32_t at = recordStart;
    const FailureCode code = proc(probe, FilterIOVerb::ioTransfer, &at, &count, read.refCon);
    if (code != FailureCode::none) FilterOrFail(read, code);
    // Starts as an empty span at the record's end, which stands if no separator turns up. For data
    // at 1000 with length 500 and the separator at index 3, the text runs from 1004 to 1500.
    TextInFileSpan span{recordStart + length, recordStart + length};
    const auto comma = std::find(probe, probe + count, packSeparator);
    if (comma != probe + count) span.firstTextByte = recordStart + static_cast<int32_t>(comma - probe) + 1;
    // The text is not loaded, so the block is emptied lest the handler find the previous record's
    // bytes in it.
    SetMemorySize(read.data, 0);
    SkipRecord(read, recordStart, length);
    return span;
}

// Reads the record's data into the read's data block; false when the filter dropped a failure (the record is
// skipped then).
bool ReadRecordData(DocumentRead& read, const FileKeyHandler& handler, int32_t recordStart, int32_t length) {
    const FilterIOProc proc = read.ioProc != nullptr ? read.ioProc : handler.readIOProc;
    int32_t count = length;
    FailureCode code = proc(read.data, FilterIOVerb::ioTransferRef, read.position, &count, read.refCon);
    // A procedure may report success after a short transfer; the size check turns that into
    // badFormat before a handler sees half a record.
    if (code == FailureCode::none && GetMemorySize(read.data) != length) code = FailureCode::badFormat;
    if (code != FailureCode::none) {
        FilterOrFail(read, code);
        SkipRecord(read, recordStart, length);
        return false;
    }
    SkipRecord(read, recordStart, length);
    return true;
}

// The engine-characters record is read into a copy of the globals, which must then equal them.
void CheckEngineCharacters(DocumentRead& read) {
    const EngineGlobals* const globals = read.document->globals;
    // The copy began equal to the globals and the handler wrote the file's values into it, so any
    // differing byte means that the file was written with other settings.
    const bool same = std::memcmp(UseMemory(read.globalsCopy), globals, sizeof(EngineGlobals)) == 0;
    UnuseMemory(read.globalsCopy);
    if (!same) {
        MemoryGlobals* const memory = MemoryOf(read);
        // The detail gives the filter access to the copy during its call and is cleared before a
        // failure is raised. On a raise, the copy is left for kxReadDocument to dispose of.
        memory->failureDetail = DetailFor(read.globalsCopy);
        const FailureCode kept =
            kxReportFileError(Target(read).document, read.keyList, FailureCode::engineSettingsDiffer, false, read.data);
        memory->failureDetail = 0;
        if (kept != FailureCode::none) Fail(read, kept);
    }
    read.globalsCopy = DisposeMemory(read.globalsCopy);
}

void NoteRecord(ReadTarget& target, FileKey key) {
    // Must run before the handler adds styles. When appending to a document with 10 styles the
    // read's own start at 10, otherwise at 0. Later styles records leave the first one's answer
    // alone.
    if (key == FileKey::styles && !target.stylesRead) {
        target.stylesRead = true;
        const bool appends = Has(target.document->attributes2, DocumentAttribute2::appendStylesOnRead);
        target.firstReadStyle = appends ? GetMemorySize(target.document->styles) : 0;
    }
    if (key == FileKey::exclusionRefCons) target.floatingRead = true;
}

void CallReadProc(DocumentRead& read, const FileKeyHandler& handler, int32_t headerValue, void* extra, int32_t length) {
    ReadTarget& target = Target(read);
    NoteRecord(target, handler.key);
    int32_t value = headerValue;
    int32_t size = length;
    if (handler.key == FileKey::engineCharacters) {
        read.globalsCopy = NewMemoryFromBytes(MemoryOf(read), read.document->globals, 1, sizeof(EngineGlobals));
        extra = UseMemory(read.globalsCopy);
    }
    // A read procedure that answers 0 is called again, with `value` and `size` as it left them.
    // For the signature, 0 means refusal and ends the read.
    while (handler.readProc(target.document, handler.key, read.data, &value, extra, &size) == 0) {
        if (handler.key == FileKey::signature) Fail(read, FailureCode::badFormat);
    }
    if (handler.key == FileKey::engineCharacters) {
        UnuseMemory(read.globalsCopy);
        CheckEngineCharacters(read);
    }
}

// One record at the read position. Answers false at the end record.
bool ReadOneRecord(DocumentRead& read) {
    if (read.end - *read.position < keyRecordHeaderSize) Fail(read, FailureCode::badFormat);
    FileKey key = FileKey::endOfFile;
    int32_t length = 0;
    int32_t headerValue = 0;
    const FailureCode code =
        ReadKeyRecordHeader(read.headerProc, read.position, read.refCon, &key, &length, &headerValue);
    // A header with bad digits ends the read without asking the filter, unlike a failed transfer.
    if (code == FailureCode::badFormat) Fail(read, code);
    if (code != FailureCode::none) {
        FilterOrFail(read, code);
        // Without a header there is no way on to the next record.
        *read.position = read.end;
        return false;
    }
    // Reading the header has moved the position, so it now stands at the record's data.
    const int32_t recordStart = *read.position;
    // Compares with the room left instead of adding, since a length of 7FFFFFFF plus the start
    // would overflow. Digits from 80000000 up arrive as negative lengths and are refused too.
    if (length < 0 || length > read.end - recordStart) Fail(read, FailureCode::badFormat);
    if (key == FileKey::endOfFile) {
        SkipRecord(read, recordStart, length);
        return false;
    }
    // The first record must have a key of 0 or less, as the signature's FFFF has when read as -1;
    // a file that opens with a positive key is refused.
    if (read.records++ == 0 && static_cast<int16_t>(key) > 0) Fail(read, FailureCode::badFormat);
    // Comes before the handler lookup, so the header record itself is already read into the new
    // target, or skipped with the rest.
    if (key == FileKey::documentHeader && headerValue != 0) OpenSubDocument(read, headerValue, length);
    FileKeyHandler handler;
    bool found = false;
    // The signature gets its handler directly, so it is checked even when the caller's keys leave
    // it out or records are being skipped.
    if (key == FileKey::signature) {
        InitFileKeyHandler(&handler, FileKey::signature);
        found = true;
    } else if (!read.skipping) {
        found = LookUpFileKeyHandler(read.keyList, key, &handler);
        if (!found) FilterOrFail(read, FailureCode::noKeyHandler);
    }
    if (!found) {
        SkipRecord(read, recordStart, length);
        return true;
    }
    void* extra = &read.carry;
    TextInFileSpan span;
    // A non-zero textReadRefCon means the text stays in the file: the handler gets the span of its
    // bytes in place of the carry value.
    if (key == FileKey::blockText && Target(read).document->textReadRefCon != 0) {
        span = ProbeTextRecord(read, handler, recordStart, length);
        extra = &span;
    } else if (!ReadRecordData(read, handler, recordStart, length)) {
        return true;
    }
    CallReadProc(read, handler, headerValue, extra, length);
    ReportProgress(read, *read.position);
    return true;
}

void ReadAllRecords(DocumentRead& read) {
    int32_t end = 0;
    FailureCode code = read.headerProc(&end, FilterIOVerb::ioGetEnd, read.position, nullptr, read.refCon);
    if (code != FailureCode::none) code = kxReportFileError(read.document, read.keyList, code, false, read.data);
    // A dropped failure leaves no end to read to: that is an input without data, as is one that ends here.
    if (code == FailureCode::none && end <= *read.position) code = FailureCode::ioFailed;
    if (code != FailureCode::none) Fail(read, code);
    read.end = end;
    ReportProgress(read, 0);
    // Input that stops exactly behind a record ends the loop just as an end record does.
    while (*read.position < read.end && ReadOneRecord(read)) {
    }
}

void FinishAll(DocumentRead& read) {
    // The sub-document goes first: closing it brings back the main document's memory id, under
    // which the main target is then finished.
    CloseSubDocument(read);
    FinishTarget(read, read.main);
}

void AddFileDocument(MemoryGlobals* memory, DocumentRef document) {
    // A document read this way twice is listed once.
    if (kxFindFileDocument(memory, document) != 0) return;
    if (memory->fileDocuments == nullptr) {
        memory->fileDocuments = kxAllocateNewRef(memory, sizeof(DocumentRef), 0, fileDocumentsExtend, false);
        SetMemoryPurge(memory->fileDocuments, PurgePriority::never, false);
    }
    *static_cast<DocumentRef*>(AppendMemory(memory->fileDocuments, 1, false)) = document;
    UnuseMemory(memory->fileDocuments);
}

}  // namespace

// Compares the key, the length and the six data bytes; the header's value, which holds the
// version, is left out. Whatever the result, the input is sent back to `position`, so that a read
// can start there.
FailureCode kxVerifyNativeFile(HostValue source, FilterIOProc proc, int32_t position) {
    if (proc == nullptr) proc = FileHandleReadProc;
    uint8_t bytes[keyRecordHeaderSize + sizeof(signatureData)];
    int32_t at = position;
    int32_t count = keyRecordHeaderSize;
    FailureCode code = proc(bytes, FilterIOVerb::ioTransfer, &at, &count, source);
    if (code == FailureCode::none) {
        if (std::memcmp(bytes, signatureStart, signatureStartLength) != 0) {
            code = FailureCode::badFormat;
        } else {
            count = sizeof(signatureData);
            code = proc(bytes + keyRecordHeaderSize, FilterIOVerb::ioTransfer, &at, &count, source);
            if (code == FailureCode::none &&
                std::memcmp(bytes + keyRecordHeaderSize, signatureData, sizeof(signatureData)) != 0) {
                code = FailureCode::badFormat;
            }
        }
    }
    int32_t back = position;
    proc(nullptr, FilterIOVerb::ioSeek, &back, nullptr, source);
    return code;
}

// Takes 4, 8 and 8 digits, most significant first; lower-case digits are refused. The results are
// written after the whole header has parsed, so a bad one leaves them untouched, though the
// position has already moved past it.
FailureCode ReadKeyRecordHeader(FilterIOProc proc, int32_t* position, HostValue refCon, FileKey* key, int32_t* length,
                                int32_t* value) {
    uint8_t header[keyRecordHeaderSize];
    int32_t count = keyRecordHeaderSize;
    const FailureCode code = proc(header, FilterIOVerb::ioTransfer, position, &count, refCon);
    if (code != FailureCode::none) return code;
    uint32_t fields[3] = {};
    constexpr int32_t widths[3] = {4, 8, 8};
    int32_t at = 0;
    for (int32_t field = 0; field < 3; ++field) {
        for (int32_t digit = 0; digit < widths[field]; ++digit) {
            const int32_t nibble = HexDigitToValue(header[at++]);
            if (nibble < 0) return FailureCode::badFormat;
            fields[field] = (fields[field] << 4) | static_cast<uint32_t>(nibble);
        }
    }
    *key = static_cast<FileKey>(static_cast<int16_t>(fields[0]));
    if (length != nullptr) *length = static_cast<int32_t>(fields[1]);
    if (value != nullptr) *value = static_cast<int32_t>(fields[2]);
    return FailureCode::none;
}

// Answers the failure that ended the read, except that outOfMemory is raised again once the
// cleanup is done. Blocks made for the read are freed on both paths, which is why `read` lives
// outside the Try bodies.
FailureCode kxReadDocument(DocumentRef documentRef, int32_t* position, const FileKey* keys, int32_t keyCount,
                           FilterIOProc ioProc, HostValue refCon) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    EngineGlobals* const globals = document->globals;
    MemoryGlobals* const memory = globals->memGlobals;
    const int32_t previousId = memory->currentMemoryId;
    DocumentRead read{};
    read.document = document;
    read.main.document = document;
    read.headerProc = ioProc != nullptr ? ioProc : FileReadProc;
    read.ioProc = ioProc;
    read.refCon = refCon;
    read.position = position;
    FailureCode failure = Try(memory, [&] {
        if (globals->fileKeyHandlers == nullptr) kxInitFileKeyHandlers(globals);
        read.keyList = kxMakeFileKeyList(globals, keys, keyCount);
        memory->currentMemoryId = document->memoryId;
        kxInvalidateCharLocs(document);
        read.data = kxAllocateNewRef(memory, 1, 0, 0, false);
        ReadAllRecords(read);
    });
    // endOfRead is a way to stop early, not an error.
    if (failure == FailureCode::endOfRead) failure = FailureCode::none;
    // The document is made sound whether the read ended or failed part way; what was read stays.
    const FailureCode finishFailure = Try(memory, [&] { FinishAll(read); });
    // The first failure is the one reported; one met while finishing counts when the read itself
    // went well.
    if (failure == FailureCode::none) failure = finishFailure;
    // Still set only when finishing the sub-document raised before its block was released.
    if (read.sub.document != nullptr) UnuseMemory(read.subRef);
    if (read.keyList != nullptr) DisposeMemory(read.keyList);
    if (read.data != nullptr) DisposeMemory(read.data);
    // A raise inside the handler can leave the copy in use, so its uses are dropped along with it.
    if (read.globalsCopy != nullptr) UnuseAllAndDispose(read.globalsCopy);
    memory->currentMemoryId = previousId;
    // Reports the end unless that was the last report. When the read failed before the end was
    // known both values are 0 and look equal, hence the second test.
    if (read.lastReported != read.end || read.end == 0) ReportProgress(read, read.end);
    Assign(document->attributes, DocumentAttribute::readingFile, false);
    if (failure != FailureCode::none) {
        // A raise can leave blocks of the document in use at any depth, so they are released by
        // memory id instead of one by one.
        UnuseAllMemoryWithID(memory, document->memoryId);
        memory->failureCode = failure;
        if (failure == FailureCode::outOfMemory) RaiseFailure(memory, failure, 0);
        return failure;
    }
    document->device.changeFlags |= DeviceChangeFlags::device;
    UnuseMemory(documentRef);
    return FailureCode::none;
}

FailureCode kxReadDocumentTextInFile(DocumentRef documentRef, int32_t* position, const FileKey* keys, int32_t keyCount,
                                     FilterIOProc ioProc, HostValue refCon) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    // Must be set before the read, since ReadOneRecord decides by it whether to load text. It has
    // to be non-zero: with 0 the text is loaded as in a plain read.
    document->textReadRefCon = refCon;
    document->textReadProc = ioProc != nullptr ? ioProc : FileReadProc;
    UnuseMemory(documentRef);
    const FailureCode code = kxReadDocument(documentRef, position, keys, keyCount, ioProc, refCon);
    if (code != FailureCode::none) return code;
    // Listing the document can run out of memory, and here that is answered as a code.
    const FailureCode failure = Try(memory, [&] { AddFileDocument(memory, documentRef); });
    return failure;
}

namespace {

// The read fix-up hook, when the read's list has one.
struct ReadFixup {
    FileKeyHandler handler;
    bool present;

    void Call(DocumentRecord* document, ReadFixupVerb verb, int32_t* index, void* record, int32_t* size) const {
        if (!present) return;
        // The verb travels in the data argument as a bare number, not as a block; a hook must
        // compare it and never use it as memory.
        const auto verbData = reinterpret_cast<MemoryRef>(static_cast<intptr_t>(verb));
        while (handler.readProc(document, FileKey::readFixup, verbData, index, record, size) == 0) {
        }
    }
};

// A resolution half within these dots per inch is one some device has; any other came from damage, and
// rescaling by it would carry every coordinate of the document out of range.
constexpr int16_t leastFileResolution = 24;
constexpr int16_t mostFileResolution = 2400;
// A view scale is a ratio of two positive 16-bit halves within these bounds, about an origin within the
// coordinates a page can have; any other scale is dropped.
constexpr int32_t mostScaleRatio = 64;
constexpr int32_t mostScaleOrigin = 1 << 24;

bool BelievableResolution(int32_t resolution) {
    // The high half is vertical, the low half horizontal: 0x00600060 is 96 by 96 and passes, while
    // 0x00600000 fails on its horizontal 0. Halves from 0x8000 up turn negative and fail as well.
    const auto vertical = static_cast<int16_t>(static_cast<uint32_t>(resolution) >> 16);
    const auto horizontal = static_cast<int16_t>(resolution & 0xFFFF);
    const auto within = [](int16_t half) { return half >= leastFileResolution && half <= mostFileResolution; };
    return within(vertical) && within(horizontal);
}

bool BelievableScaleFactor(int32_t factor) {
    if (factor == 0) return true;
    // A negative factor is the inverse of the ratio its negation holds.
    const uint32_t word = factor > 0 ? static_cast<uint32_t>(factor) : 0u - static_cast<uint32_t>(factor);
    const auto numerator = static_cast<int16_t>(word >> 16);
    const auto denominator = static_cast<int16_t>(word & 0xFFFF);
    if (numerator <= 0 || denominator <= 0) return false;
    // Multiplies instead of dividing, so nothing is rounded: 0x00400001 (64 to 1) passes,
    // 0x00410001 (65 to 1) does not. The products of 16-bit halves fit in 32 bits.
    return numerator <= mostScaleRatio * denominator && denominator <= mostScaleRatio * numerator;
}

// The view scale the file gave, as far as it can be believed.
void BoundFileScale(DocumentRecord* document) {
    if (!BelievableScaleFactor(document->scaleFactor)) {
        document->scaleFactor = 0;
        document->scale = {};
    }
    // The origin is bounded whatever the factor, also when that is 0 and was accepted as it stood.
    for (int32_t* coordinate : {&document->scale.origin.h, &document->scale.origin.v})
        *coordinate = std::clamp(*coordinate, -mostScaleOrigin, mostScaleOrigin);
}

void ApplyResolution(DocumentRecord* document) {
    const int32_t deviceResolution = document->device.resolution;
    // A missing or unbelievable resolution is taken to be the device's, which makes the rescaling
    // below fall away.
    if (document->resolution == 0 || !BelievableResolution(document->resolution))
        document->resolution = deviceResolution;
    const auto fileVertical = static_cast<int16_t>(static_cast<uint32_t>(document->resolution) >> 16);
    const auto deviceVertical = static_cast<int16_t>(static_cast<uint32_t>(deviceResolution) >> 16);
    // The vertical halves alone decide. A file at 72 on a device at 96 is rescaled with the pair
    // 96 and 72.
    if (fileVertical != deviceVertical && fileVertical > 0 && deviceVertical > 0) {
        kxRescaleDocument(document, deviceVertical, fileVertical,
                          !Has(document->fileExclusions, FileExclusion::docInfo));
    }
    // The coordinates are now in device units, so the stored resolution has to say the same.
    document->resolution = deviceResolution;
}

// Without line records from the file every block is laid out from scratch.
void ForceLayoutWithoutLines(DocumentRecord* document, MemoryRef keyList) {
    FileKeyHandler lines;
    // Goes by whether the read's key list handles line records.
    if (LookUpFileKeyHandler(keyList, FileKey::blockLines, &lines)) return;
    for (SelectPoint& point : UseRecords<SelectPoint>(document->selectPoints)) point.flags |= SelectPointFlags::stale;
    UnuseMemory(document->selectPoints);
    for (TextBlock& block : UseRecords<TextBlock>(document->textBlocks)) block.flags |= TextBlockFlags::forceLayout;
    UnuseMemory(document->textBlocks);
}

void RebuildFonts(DocumentRecord* document, const ReadFixup& fixup) {
    const bool importing = document->importState != nullptr;
    const int32_t count = GetMemorySize(document->fonts);
    int32_t size = sizeof(FontInfo);
    for (int32_t index = 0; index < count; ++index) {
        // The record is looked up anew on each pass and released at its end, so no pointer is held
        // from one font to the next.
        FontInfo* const font = UseRecords<FontInfo>(document->fonts).data() + index;
        Clear(font->flags, FontFlags::available | FontFlags::useAlternate);
        // The value from the file is kept aside before initFontProc gets the font.
        if ((font->platformCode & platformFamilyMask) != 0x100) {
            font->filePlatformValue = font->platformValue;
            font->flags |= FontFlags::platformValid;
        }
        if (!importing) {
            document->procs.initFontProc(document, font);
            // The hook gets a copy of the index, so changing it cannot disturb the loop.
            int32_t counter = index;
            fixup.Call(document, ReadFixupVerb::font, &counter, font, &size);
        }
        UnuseMemory(document->fonts);
    }
}

void RebuildStyles(DocumentRecord* document, const ReadFixup& fixup) {
    const bool importing = document->importState != nullptr;
    const int32_t count = GetMemorySize(document->styles);
    const int32_t fontCount = GetMemorySize(document->fonts);
    int32_t size = sizeof(StyleInfo);
    for (int32_t index = 0; index < count; ++index) {
        StyleInfo* const style = UseRecords<StyleInfo>(document->styles).data() + index;
        Clear(style->flags, StyleFlags::embedLinkedByRead);
        int32_t counter = index;
        fixup.Call(document, ReadFixupVerb::style, &counter, style, &size);
        // Cleared after the hook has run, so neither the file nor the hook can leave a font handle
        // behind for installProc to meet.
        style->fontCacheIndex = 0;
        style->fontHandle = nullptr;
        if (style->fontIndex < 0) style->fontIndex = 0;
        // The index is bounded after the hook too, which may have changed it. With 3 fonts an
        // index of 7 becomes 2; with none it becomes 0, and the install below is skipped.
        if (style->fontIndex >= fontCount) style->fontIndex = static_cast<int16_t>(std::max(fontCount - 1, 0));
        if (!importing && fontCount > 0) {
            FontInfo* const font = UseRecords<FontInfo>(document->fonts).data() + style->fontIndex;
            style->procs.installProc(document, style, font);
            UnuseMemory(document->fonts);
        }
        UnuseMemory(document->styles);
    }
}

void CallParagraphFixups(DocumentRecord* document, const ReadFixup& fixup) {
    // Without a hook there is nothing to do, so the paragraphs are not walked at all.
    if (!fixup.present) return;
    const int32_t count = GetMemorySize(document->pars);
    int32_t size = sizeof(ParInfo);
    for (int32_t index = 0; index < count; ++index) {
        ParInfo* const par = UseRecords<ParInfo>(document->pars).data() + index;
        int32_t counter = index;
        fixup.Call(document, ReadFixupVerb::paragraph, &counter, par, &size);
        UnuseMemory(document->pars);
    }
}

}  // namespace

void kxConvertTextFromUnicode(DocumentRecord* document) {
    const int32_t count = GetMemorySize(document->textBlocks);
    for (int32_t index = 0; index < count; ++index) {
        TextBlock* const block = UseRecords<TextBlock>(document->textBlocks).data() + index;
        kxConvertBlockFromUnicode(document, block);
        UnuseMemory(document->textBlocks);
    }
}

// Takes the document from raw records to a usable state. The steps build on each other: values are
// bounded before they scale anything, and the repairs come before the loops over fonts, styles and
// paragraphs.
void FinishDocumentRead(DocumentRecord* document, MemoryRef keyList) {
    // The scale has to be bounded before device scaling is applied in the next step.
    BoundFileScale(document);
    kxApplyDeviceScaling(document);
    document->caretPoint = {};
    RepairReadDocument(document);
    ApplyResolution(document);
    ForceLayoutWithoutLines(document, keyList);
    ReadFixup fixup{};
    fixup.present = LookUpFileKeyHandler(keyList, FileKey::readFixup, &fixup.handler);
    // The begin and end calls enclose the font, style and paragraph calls, so a hook can set up
    // and drop state of its own.
    fixup.Call(document, ReadFixupVerb::begin, nullptr, nullptr, nullptr);
    RebuildFonts(document, fixup);
    RebuildStyles(document, fixup);
    CallParagraphFixups(document, fixup);
    if (document->sourcePlatform != enginePlatform) kxInvalidateText(document->docRef, 0, document->textLength);
    fixup.Call(document, ReadFixupVerb::end, nullptr, nullptr, nullptr);
    // Text left in the file is not in memory, so there is nothing to convert or split here.
    if (document->textReadRefCon == 0) {
        kxConvertTextFromUnicode(document);
        // The narrowed text shows the marks of 16-bit blocks; normalising drops blocks left empty.
        MatchNestedTextsToMarks(document, document->textBlocks);
        // A file's block may be longer than line records can address.
        NormalizeTextBlocksWithinLimit(document);
    }
    document->recordVersion = currentRecordVersion;
    Clear(document->attributes2,
          DocumentAttribute2::writeWideText | DocumentAttribute2::readState | DocumentAttribute2::readingWideText);
    // Set last because the platform comparison above needs the file's value; an import in progress
    // keeps that value.
    if (document->importState == nullptr) document->sourcePlatform = enginePlatform;
}

}  // namespace kx
