/*
 * Drives one import: reads a source chunk by chunk into a run record and puts each filled record
 * into a document. Begin has to come first, since it sets up the source, the range, the buffer and
 * the run that ImportDocument relies on. ImportDocument reads straight into an empty target, or
 * into a scratch document that is then pasted into a target with text. ReadRuns holds the loop,
 * with BeginImport and FinishImport called around it. Failures come either as codes, kept in
 * ioResult while reading, or raised and caught in ImportDocument, which then gives back what
 * DriverHolds lists.
 */
#include "formats/filter/import_filter.h"

#include <span>

#include "document/life/document.h"
#include "document/links/links.h"
#include "document/text/blocks.h"
#include "formats/filter/byte_input.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/filter_runs.h"
#include "formats/filter/import_state.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/hilite_caret.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"

namespace kx {

namespace {

constexpr int16_t markListExtend = 2;

// The colours and style bits of the link styles the driver makes when a reader left them 0.
struct LinkStyleColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint32_t attributes;
    Bool16 background;
};
// Matched by index to the three entries of targetLinkStyles.
constexpr LinkStyleColor targetLinkColors[3] = {
    {0xFE00, 0x9D00, 0xFE00, 0, 1},
    {0xFE00, 0x9D00, 0, 0, 1},
    {0x9D00, 0xFE00, 0xFE00, 0, 1},
};
constexpr uint32_t underlinedLink = 4;
constexpr LinkStyleColor sourceNormalColor{0, 0, 0xE000, underlinedLink, 0};
constexpr LinkStyleColor sourceActiveColor{0xE000, 0, 0, underlinedLink, 0};
constexpr LinkStyleColor sourceVisitedColor{0xE000, 0, 0xE000, underlinedLink, 0};

// The new number is stored in the reader's own field, so a further call with the same field makes
// no second style.
void MakeLinkStyle(DocumentRef target, int16_t* style, const LinkStyleColor& color) {
    if (*style != 0) return;
    *style = kxMakeLinkStyle(target, color.red, color.green, color.blue, color.attributes, color.background);
}

}  // namespace

// Starts as a plain text reader that owns no memory yet. The run's text, the buffer and the mark
// list come with Begin; the link numbers of 1 are replaced in ImportDocument.
ImportFilter::ImportFilter()
    : formatCode(FilterFormat::plainText),
      refCon(0),
      sourceCharSet(CharSetKind::engine),
      dataRef(nullptr),
      document(nullptr),
      documentRecord(nullptr),
      targetRecord(nullptr),
      ioProc(nullptr),
      globals(nullptr),
      insertOffset(0),
      importedLength(0),
      bytesRead(0),
      ioResult(FailureCode::none),
      importFlags(ImportFlag::text),
      readBufferSize(filterReadBufferSize),
      textCapacity(filterTextCapacity),
      parIndex(0),
      markRefCon(0),
      readerOptions(0),
      maxPointSize(filterMaxPointSize),
      fontNameMap(macFontNameMap),
      charTable(macRomanCharTable),
      markList(nullptr),
      nextSourceLinkId(1),
      nextTargetLinkId(1),
      targetLinkStyles{0, 0, 0},
      cancelled(0),
      filterFlags(plainTextFilterFlags),
      buffer(nullptr),
      bufferCount(0),
      bufferRef(nullptr),
      bufferIndex(0),
      bytesConsumed(0),
      position(0),
      bufferPosition(0),
      startPosition(0),
      endPosition(0),
      byteOrderState(0),
      run{},
      textCursor(nullptr),
      targetDocument(nullptr),
      recordRef(nullptr),
      replayRef(nullptr),
      replayCursor(nullptr),
      replayCount(0),
      replayConsumed(0),
      progressBase(0),
      lastPut(0),
      previousPut(0),
      previousRead(0),
      lastRead(0),
      textInFile(0),
      savedPut{},
      lastLineEndByte(0) {}

// Also runs after a Begin that failed halfway, so some of these references may still be null.
ImportFilter::~ImportFilter() {
    DisposeFilterRunRecord(&run);
    recordRef = UnuseAllAndDisposeNonNil(recordRef);
    bufferRef = UnuseAllAndDisposeNonNil(bufferRef);
    buffer = nullptr;
    replayRef = UnuseAllAndDisposeNonNil(replayRef);
    replayCursor = nullptr;
    markList = UnuseAllAndDisposeNonNil(markList);
}

FailureCode ImportFilter::Verify() {
    return FailureCode::none;
}

// Called once the document, link numbers and link styles are ready but before any reading. A code
// other than none skips ReadRuns altogether.
FailureCode ImportFilter::BeginImport() {
    return FailureCode::none;
}

// Called last in ReadRuns, when the import state has been closed, and also after a cancelled
// import.
void ImportFilter::FinishImport() {}

FailureCode ImportFilter::Begin(EngineGlobals* engine, HostValue source, MemoryRef data, FilterIOProc proc,
                                int32_t start, int32_t end) {
    globals = engine;
    dataRef = data;
    refCon = source;
    ioProc = proc;
    // Without a procedure the data decides: memory is read through MemoryReadProc, with the
    // reference passed as its source value, and anything else as a file handle. A procedure of the
    // caller's gets the data reference only if its source value is 0.
    if (ioProc == nullptr) {
        if (dataRef != nullptr) {
            ioProc = &MemoryReadProc;
            refCon = reinterpret_cast<HostValue>(dataRef);
        } else {
            ioProc = &FileHandleReadProc;
        }
    } else if (refCon == 0) {
        refCon = reinterpret_cast<HostValue>(dataRef);
    }
    document = nullptr;
    insertOffset = 0;
    importedLength = 0;
    position = bufferPosition = startPosition = start;
    endPosition = end;
    FailureCode result = FailureCode::none;
    // An end of -1 means up to the end of the source, which the source is asked for. Should that
    // fail, the range becomes empty and the failure is answered below.
    if (end == -1) {
        result = ioProc(&endPosition, FilterIOVerb::ioGetEnd, &position, nullptr, refCon);
        if (result != FailureCode::none) endPosition = startPosition;
        // The query was handed the address of `position`, so the start is put back before reading.
        position = startPosition;
    }
    // A start beyond the end reads nothing.
    if (endPosition < startPosition) endPosition = startPosition;
    InitFilterRunRecord(globals, &run);
    buffer = nullptr;
    bufferCount = 0;
    bufferRef = nullptr;
    if (Has(filterFlags, FilterFlag::bufferedInput)) {
        bufferRef = kxAllocateNewRef(globals->memGlobals, 1, readBufferSize, 0, true);
        buffer = static_cast<uint8_t*>(UseMemory(bufferRef));
        bytesConsumed = 0;
        byteOrderState = 1;
        // A source whose end could not be found reads nothing: its failure is the answer, not an empty input.
        bufferCount = 0;
        // The first block is read here, so ReadChunk finds a filled buffer. A failed read leaves a
        // count of 0, so that no byte of the buffer passes for input.
        if (result == FailureCode::none) {
            bufferCount = readBufferSize;
            result = ReadInputBlock(buffer, &bufferCount, &position, endPosition, ioProc, refCon, &byteOrderState);
            if (result != FailureCode::none) bufferCount = 0;
        }
        bufferIndex = 0;
    }
    markList = kxAllocateNewRef(globals->memGlobals, sizeof(FilterMarkRecord), 0, markListExtend, true);
    return result;
}

// Three cases: while replaying, the base plus what has been replayed; while recording, the base
// alone, so the figure stands still; otherwise the start plus the bytes read. Does nothing until
// ImportDocument has set the document record.
void ImportFilter::ReportProgress() {
    if (documentRecord == nullptr) return;
    int32_t reached = startPosition + bytesRead;
    if (replayRef != nullptr) {
        reached = progressBase + replayConsumed;
    } else if (recordRef != nullptr) {
        reached = progressBase;
    }
    documentRecord->procs.progressProc(documentRecord, ProgressKind::read, reached, endPosition);
}

namespace {

// What the driver holds, so that a failure can give it all back.
struct DriverHolds {
    // Each field is set as soon as the thing is held and reset when it is given back, so the
    // failure branch can tell how far the import came.
    DocumentRecord* target = nullptr;
    DocumentRef scratch = nullptr;
    // True while the scratch document is in use through documentRecord; keeps the use from being
    // given back twice.
    bool scratchUsed = false;
    // The run's text while ReadRuns has it in use, else null.
    MemoryRef runText = nullptr;
    MemoryRef stateBefore = nullptr;  // the innermost import state of `document` before the import
    // True from the opening of the import state until it has been finished.
    bool stateOpened = false;
    HostValue savedReadRefCon = 0;
    FilterIOProc savedReadProc = nullptr;
};

// Takes the states the import opened off the document and frees them: an import that failed leaves neither
// its collected text nor an open state behind.
void DropOpenedStates(DocumentRef documentRef, MemoryRef stateBefore) {
    // States are taken off from the innermost outwards until the one from before the import is
    // reached. If A was open and the import added B and C, then C and B go and A stays; with null
    // before, all go.
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    while (document->importState != nullptr && document->importState != stateBefore) {
        kxDisposeImportState(document);
    }
    UnuseMemory(documentRef);
}

// Without a scratch document the target was empty and the import merged into it directly: a failure after the
// merge takes the merged text out again, so that the target ends as it began. Deleting frees rather than
// allocates; should it fail all the same, the target keeps a whole document and the first failure goes on.
void EmptyAgain(DocumentRef target) {
    MemoryGlobals* const memory = GetMemoryGlobals(target);
    const int32_t length =
        WithRecord<DocumentRecord>(target, [](DocumentRecord* document) { return document->textLength; });
    if (length == 0) return;
    const OffsetPair all{0, length};
    static_cast<void>(Try(memory, [&] { kxDelete(target, &all, DrawMode::none); }));
}

}  // namespace

FailureCode ImportFilter::ImportDocument(DocumentRef target, int32_t at, ImportFlag flags, Bool16 caretAtStart,
                                         DrawMode mode) {
    MemoryGlobals* const memory = globals->memGlobals;
    DriverHolds holds{};
    // Operations that raise midway leave the document in use; a failure gives back every use but the caller's.
    const int16_t targetAccess = GetMemoryAccess(target);
    FailureCode result = FailureCode::none;
    // Stays true when reading never begins, so that a failing BeginImport counts as an empty
    // import further down.
    bool scratchEmpty = true;
    const FailureCode failure = Try(memory, [&] {
        // The target, its link numbers and its link styles.
        document = target;
        holds.target = UseRecord<DocumentRecord>(target);
        // The link numbers are taken from the target even when a scratch document is read into,
        // because the links end up in the target.
        nextSourceLinkId = kxNewDocumentLinkID(target, LinkKind::source);
        nextTargetLinkId = kxNewDocumentLinkID(target, LinkKind::target);
        DrawMode finishMode = mode;
        if (holds.target->textLength != 0) {
            targetDocument = target;
            holds.scratch = kxNewEmptyDocument(globals);
            if (holds.scratch == nullptr) RaiseFailure(memory, FailureCode::outOfMemory, 0);
            document = holds.scratch;
            // Nothing is drawn for the scratch document; the paste into the target uses the
            // caller's mode.
            finishMode = DrawMode::none;
        }
        documentRecord = UseRecord<DocumentRecord>(document);
        if (holds.scratch != nullptr) {
            holds.scratchUsed = true;
            // A second use of the target, given back separately after the import.
            targetRecord = UseRecord<DocumentRecord>(target);
        } else {
            targetRecord = documentRecord;
        }
        holds.stateBefore = documentRecord->importState;
        importFlags = flags;
        parIndex = GetMemorySize(documentRecord->pars);
        // Leaving the text in the source needs both the caller's flag and a reader that supports
        // it.
        textInFile = Has(flags, ImportFlag::textInFile) && Has(filterFlags, FilterFlag::textInFile) ? 1 : 0;
        // Saved for the failure branch, which puts them back only if the target itself was read
        // into; with a scratch document the target's own pair was not changed.
        holds.savedReadRefCon = documentRecord->textReadRefCon;
        holds.savedReadProc = documentRecord->textReadProc;
        if (textInFile != 0) {
            documentRecord->textReadRefCon = refCon;
            documentRecord->textReadProc = ioProc;
        }
        documentRecord->charTable = charTable;
        documentRecord->symbolCharTable = macSymbolCharTable;
        insertOffset = kxPinOffset(documentRecord, at);
        kxHideCaret(holds.target, true);
        for (int32_t index = 0; index < 3; ++index) {
            MakeLinkStyle(target, &targetLinkStyles[index], targetLinkColors[index]);
        }
        MakeLinkStyle(target, &run.linkSource.normalStyle, sourceNormalColor);
        MakeLinkStyle(target, &run.linkSource.activeStyle, sourceActiveColor);
        MakeLinkStyle(target, &run.linkSource.visitedStyle, sourceVisitedColor);

        result = BeginImport();
        if (result == FailureCode::none) {
            ReadRuns(holds.target->rangeCount != 0, caretAtStart, finishMode, &holds.runText, &holds.stateOpened);
            // ReadRuns returns nothing; a read failure during it is found in ioResult.
            result = ioResult;
            if (holds.scratch != nullptr) scratchEmpty = documentRecord->textLength == 0;
        }
        if (cancelled == 0) {
            ReportTargetProgress();
            if (Has(flags, ImportFlag::namedStyleParagraphs)) {
                kxLinkParagraphsToNamedStyles(targetRecord, endPosition - 1, endPosition);
            }
            ReportTargetProgress();
        }
        // Without a scratch document, `document` is the target, and these two lines give back its
        // two uses. With one, they give back one use each, and the target's second use goes below.
        UnuseMemory(document);
        UnuseMemory(target);
        if (holds.scratch != nullptr) {
            holds.scratchUsed = false;
            UnuseMemory(target);
            // An import that failed before reading anything must not delete the target's selection.
            const bool failedEmpty = FinalResult(result) != FailureCode::none && scratchEmpty;
            // A cancelled import is not pasted, so text read into a scratch document does not
            // reach the target.
            if (cancelled == 0 && !failedEmpty) kxPaste(target, holds.scratch, currentPosition, 0, mode);
            kxDispose(holds.scratch);
            holds.scratch = nullptr;
            document = target;
            targetDocument = nullptr;
        }
        documentRecord = targetRecord = nullptr;
    });
    if (failure != FailureCode::none) {
        if (holds.runText != nullptr) UnuseMemory(holds.runText);
        // Only for a target read into directly; the states of a scratch document go when it is
        // disposed.
        if (holds.stateOpened && holds.scratch == nullptr) DropOpenedStates(target, holds.stateBefore);
        if (holds.scratchUsed) UnuseMemory(holds.scratch);
        while (GetMemoryAccess(target) > targetAccess) UnuseMemory(target);
        if (holds.scratch != nullptr) kxDispose(holds.scratch);
        if (holds.scratch == nullptr) EmptyAgain(target);
        // The target's text never came from the source: it must not read from there later.
        if (holds.target != nullptr && holds.scratch == nullptr && textInFile != 0) {
            holds.target->textReadRefCon = holds.savedReadRefCon;
            holds.target->textReadProc = holds.savedReadProc;
        }
        document = target;
        targetDocument = nullptr;
        documentRecord = targetRecord = nullptr;
        // Whatever failure was caught, outOfMemory is raised. RunReader catches it in its own Try,
        // frees the reader and raises once more.
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return FailureCode::outOfMemory;
    }
    // A cancel takes precedence over a read failure.
    if (cancelled != 0) return FailureCode::cancelled;
    return FinalResult(result);
}

// With an end of 5000, ioFailed at position 5000 becomes none, while at 4096 it stays a failure.
// Other codes pass unchanged.
FailureCode ImportFilter::FinalResult(FailureCode result) const {
    // The end of the data is no failure; a read that failed before the known end is.
    if (result == FailureCode::ioFailed && position >= endPosition) return FailureCode::none;
    return result;
}

// `heldText` and `stateOpened` point into the caller's DriverHolds and are kept up to date at each
// step, so that a failure raised at any point finds them right.
void ImportFilter::ReadRuns(bool replaceSelection, Bool16 caretAtStart, DrawMode finishMode, MemoryRef* heldText,
                            bool* stateOpened) {
    if (replaceSelection) kxDelete(document, nullptr, DrawMode::none);
    kxSetSelection(document, insertOffset, insertOffset, SelectionModifiers{}, DrawMode::none);
    kxBeginImportState(document, insertOffset);
    *stateOpened = true;
    // The text stays in use for the whole loop, because textCursor points into it.
    textCursor = static_cast<uint8_t*>(UseMemory(run.text));
    *heldText = run.text;

    bool more = true;
    while (more && cancelled == 0) {
        // The record is inserted even when ReadChunk answers that nothing more follows, as the
        // last chunk may still have filled it. After a cancel the record is dropped.
        more = ReadChunk() != 0;
        if (cancelled == 0) InsertRecord();
    }

    if (run.docInfoChanged != 0 && Has(importFlags, ImportFlag::docInfo) && cancelled == 0) ApplyPageValues();
    if (textInFile != 0) {
        // The text stays in the source and is read through the procedure set in ImportDocument, so
        // the first block gives up its copy in memory.
        WithRecords<TextBlock>(documentRecord->textBlocks, [](std::span<TextBlock> blocks) {
            blocks.front().textRef = DisposeNonNilMemory(blocks.front().textRef);
        });
    }
    EndImport();
    if (cancelled == 0) ReportTargetProgress();
    UnuseMemory(run.text);
    *heldText = nullptr;
    // Closed after a cancel as well, so that no state is left open on the document.
    kxFinishImportState(document, caretAtStart, finishMode);
    *stateOpened = false;
    // Has to follow the finish: until then the imported text is held in the import state and not
    // in the document.
    if (cancelled == 0) TranslateCharSet(document);
    FinishImport();
}

// Reads the document's present values first, so that only the margins and the page rectangle
// change.
void ImportFilter::ApplyPageValues() {
    DocInfo info{};
    kxGetDocInfo(document, &info);
    info.extraMargins = run.docInfo.extraMargins;
    info.minPageRect = run.docInfo.minPageRect;
    kxSetDocInfo(document, &info, 0, DrawMode::none);
    if (!Has(importFlags, ImportFlag::pageArea) || EmptyRectangle(&info.minPageRect)) return;
    const Rectangle& page = info.minPageRect;
    const Rectangle& margins = info.extraMargins;
    // The area is the page less its margins: a page of 0, 0, 792, 612 with margins of 72 gives 72,
    // 72, 720, 540.
    const Rectangle area{page.top + margins.top, page.left + margins.left, page.bottom - margins.bottom,
                         page.right - margins.right};
    kxSetAreaBounds(document, &area, nullptr);
}

// Reports one short of the end, 999 for an end of 1000, since merging or pasting is still to come
// when it is called.
void ImportFilter::ReportTargetProgress() {
    DocumentRecord* const target = targetRecord != nullptr ? targetRecord : documentRecord;
    if (target == nullptr) return;
    target->procs.progressProc(target, ProgressKind::read, endPosition - 1, endPosition);
}

}  // namespace kx
