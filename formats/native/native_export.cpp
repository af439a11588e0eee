#include "formats/native/native_export.h"

#include "formats/native/embed_file.h"
#include "formats/native/writer.h"
#include "kxtext/try.h"
#include "memory/failure.h"

namespace kx {

namespace {

constexpr uint32_t nativeHeaderValue = 0x40002;
constexpr uint32_t partBits = 0xFFFFFF;

void SetExclusions(DocumentRef target, FileExclusion exclusions) {
    WithRecord<DocumentRecord>(target, [&](DocumentRecord* record) { record->fileExclusions = exclusions; });
}

}  // namespace

NativeExportFilter::NativeExportFilter() : copyDocument(nullptr) {
    formatCode = FilterFormat::native;
    filterFlags = nativeExportFlags;
    headerValue = nativeHeaderValue;
    fileType[0] = 'K';
    fileType[1] = 'X';
    fileType[2] = 'F';
    fileType[3] = 0;
}

NativeExportFilter::~NativeExportFilter() {
    if (copyDocument != nullptr) kxDispose(copyDocument);
    copyDocument = nullptr;
}

FailureCode NativeExportFilter::WriteHeader() {
    copyDocument = nullptr;
    if (runStart != 0 || rangeEnd != documentRecord->textLength) {
        MemoryGlobals* const memory = globals->memGlobals;
        const FailureCode copied = Try(memory, [&] {
            const OffsetPair range{runStart, rangeEnd};
            copyDocument = kxCopy(document, &range);
            if (copyDocument == nullptr) RaiseFailure(memory, FailureCode::outOfMemory, 0);
        });
        if (copied != FailureCode::none) return FailureCode::outOfMemory;
    }
    const FileExclusion exclusions = static_cast<FileExclusion>(Raw(exportFlags) ^ partBits);
    documentRecord->fileExclusions = exclusions;
    // The copy is what the file receives, so it must leave out the same parts.
    if (copyDocument != nullptr) SetExclusions(copyDocument, exclusions);
    return FailureCode::none;
}

Bool16 NativeExportFilter::WriteRun() {
    const DocumentRef written = copyDocument != nullptr ? copyDocument : document;
    result = kxWriteDocument(written, &position, nullptr, 0, ioProc, refCon, 0);
    if (result == FailureCode::none && Has(filterFlags, ExportFilterFlag::splitEmbeds)) {
        // The embed records go through the export's own procedure: left null, the data would fall back to the
        // procedure of a file kept in a block, which does not fit the export's refCon.
        result = static_cast<FailureCode>(kxWriteEmbeds(written, ioProc, ioProc, &position, refCon));
    }
    if (result == FailureCode::none) result = kxWriteEndKey(written, &position, ioProc, refCon);
    return 0;
}

FailureCode NativeExportFilter::WriteTrailer() {
    if (copyDocument != nullptr) kxDispose(copyDocument);
    copyDocument = nullptr;
    int32_t count = 0;
    return ioProc(nullptr, FilterIOVerb::ioSetEnd, &position, &count, refCon);
}

}  // namespace kx
