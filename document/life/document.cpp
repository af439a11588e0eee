/*
 * Creates, shares and frees documents, and drops text that can be read again when memory runs
 * short. A new document gets a memory id of its own before its first block is allocated, so one
 * call by id can later free all its blocks. Building fills the record in a fixed order inside a
 * Try, and a failure hands the partly built record to the tolerant freeing routine. The ordinary
 * disposal route also tells procedures, leaves nesting and gives up attached objects before the
 * blocks go. Documents that share tables, areas or a device hold the other document's blocks, and
 * their share flags decide what they may close or announce as removed.
 */
#include "document/life/document.h"

#include <span>

#include "document/embeds/floating.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/page_areas.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/colors.h"
#include "platform/windows/devices.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

constexpr DrawMode dragScrollDrawMode = static_cast<DrawMode>(9);
// When memory runs short, text blocks that meet the view narrowed by this much on every side keep their text.
constexpr int32_t viewMargin = 32;

// Record sizes are narrowed to 16 bits, so a record type allocated here must be smaller than 64
// KB.
MemoryRef Allocate(MemoryGlobals* memory, size_t recordSize, int32_t count, int16_t extend, bool clear) {
    return kxAllocateNewRef(memory, static_cast<uint16_t>(recordSize), count, extend, clear ? 1 : 0);
}

void Notify(EngineGlobals* globals, DocumentRef document, DocumentNotifyVerb verb) {
    if (globals->documentNotifyProc != nullptr) globals->documentNotifyProc(document, verb);
}

// Chooses between a device of the document's own and a copy of the default one. The default device
// is copied by value and marked with deviceFromGlobals, which later stops OwnsDevice from letting
// this document close it.
void MakeDevice(EngineGlobals* globals, DocumentRecord* document, WindowHandle device) {
    if (device == nullptr) {
        kxInitFocusDevice(globals, &document->device);
    } else if (device == DefaultDeviceWindow()) {
        document->device = globals->defaultDevice;
        document->attributes |= DocumentAttribute::deviceFromGlobals;
    } else {
        kxInitDeviceRecord(globals, device, nullptr, &document->device);
    }
    document->resolution = document->device.resolution;
    kxApplyDeviceScaling(document);
}

// The lone empty block of a new text, at offset 0.
void MakeFirstTextBlock(MemoryGlobals* memory, DocumentRecord* document) {
    // Both block fields name the same list, not two lists, so it must be freed only once.
    document->textBlocks = Allocate(memory, sizeof(TextBlock), 1, 1, true);
    document->textBlocks2 = document->textBlocks;
    WithRecord<TextBlock>(document->textBlocks,
                          [&](TextBlock* block) { InitTextBlock(document, 0, nullptr, block, false); });
}

// Allocates the document's tables while its memory id is current. The three areas are copied, so
// the caller keeps its own shapes, and the visible area must exist before its origin is read.
void AllocateBlocks(MemoryGlobals* memory, DocumentRecord* document, Shape visible, Shape page, Shape exclusion) {
    document->selectPoints = Allocate(memory, sizeof(SelectPoint), 2, 4, true);
    document->visArea = kxCopyAreaShape(memory, visible);
    document->pageArea = kxCopyAreaShape(memory, page);
    document->excludeArea = kxCopyAreaShape(memory, exclusion);
    Rectangle bounds{};
    GetShapeBounds(document->visArea, &bounds);
    document->visOrigin = bounds.TopLeft();
    MakeFirstTextBlock(memory, document);
    document->styles = Allocate(memory, sizeof(StyleInfo), 1, 1, true);
    document->pars = Allocate(memory, sizeof(ParInfo), 1, 1, true);
    document->fonts = Allocate(memory, sizeof(FontInfo), 1, 1, true);
    // Two entries are needed from the start: the cleared first one is the run at offset 0, and
    // PlaceTerminators writes into the second.
    document->styleRuns = Allocate(memory, sizeof(FormatRun), 2, 4, true);
    document->parRuns = Allocate(memory, sizeof(FormatRun), 2, 4, true);
    document->areaAnchors = Allocate(memory, sizeof(AreaAnchor), 0, 2, true);
    document->keyBuffer = Allocate(memory, 1, 0, 16, false);
    document->containerRefCons = Allocate(memory, sizeof(HostValue), 0, 4, false);
    document->excludeRefCons = Allocate(memory, sizeof(HostValue), 0, 4, false);
    document->scratchText = Allocate(memory, 1, 0, 24, false);
    document->namedStyles = Allocate(memory, sizeof(NamedStyle), 0, 0, false);
    document->sourceLinks = Allocate(memory, sizeof(HyperlinkRecord), 1, 2, true);
    document->targetLinks = Allocate(memory, sizeof(HyperlinkRecord), 1, 2, true);
    document->nestingStack = Allocate(memory, sizeof(NestedTextContext), 0, 2, false);
}

// Fills record 0 of the font, style and paragraph tables from the engine defaults and lets the
// procedures adjust them. The three tables stay held throughout, because the procedures receive
// direct pointers into them.
void InstallDefaultRecords(EngineGlobals* globals, DocumentRecord* document) {
    FontInfo* const font = UseRecord<FontInfo>(document->fonts);
    StyleInfo* const style = UseRecord<StyleInfo>(document->styles);
    ParInfo* const par = UseRecord<ParInfo>(document->pars);
    *font = globals->defaultFont;
    *style = globals->defaultStyle;
    *par = globals->defaultPar;
    // The font is set up first, since the style's install procedure is handed that same record.
    if (document->procs.initFontProc != nullptr) document->procs.initFontProc(document, font);
    if (style->procs.installProc != nullptr) style->procs.installProc(document, style, font);
    if (style->procs.addNotifyProc != nullptr) {
        style->procs.addNotifyProc(nullptr, document, NotifyReason::newDocument, document->styles, style);
    }
    // The style run list has two entries, the first run and the terminator, and both name record
    // 0, so it starts with two uses. The paragraph record below follows the same rule.
    style->useCount = 2;
    if (par->procs.addNotifyProc != nullptr) {
        par->procs.addNotifyProc(nullptr, document, NotifyReason::newDocument, document->pars, par);
    }
    par->useCount = 2;
    UnuseMemory(document->pars);
    UnuseMemory(document->styles);
    UnuseMemory(document->fonts);
}

// Both run lists hold {0, 0} and the terminator {2, 0}; both link lists only the terminator {2, 2}.
void PlaceTerminators(DocumentRecord* document) {
    // Relies on the lists being allocated cleared with enough entries: only the offsets are
    // written and the other fields stay 0.
    for (const MemoryRef list : {document->styleRuns, document->parRuns}) {
        WithRecords<FormatRun>(list, [](std::span<FormatRun> runs) { runs[1].offset = 2; });
    }
    for (const MemoryRef list : {document->sourceLinks, document->targetLinks}) {
        WithRecords<HyperlinkRecord>(list, [](std::span<HyperlinkRecord> links) {
            links[0].startOffset = 2;
            links[0].endOffset = 2;
        });
    }
}

// Fills a cleared record. The order matters: globals and procedures come before the default
// records that use them, and the tables come before the terminators and the bounds. Any step may
// fail, and kxNew then frees whatever fields have been set.
void BuildDocument(EngineGlobals* globals, DocumentRef ref, DocumentRecord* document, WindowHandle device,
                   Shape visible, Shape page, Shape exclusion, DocumentAttribute attributes) {
    MemoryGlobals* const memory = globals->memGlobals;
    document->globals = globals;
    document->recordVersion = currentRecordVersion;
    document->recordVersion2 = currentRecordVersion;
    document->sourcePlatform = enginePlatform;
    document->selfRef = ref;
    // The caller's deviceFromGlobals bit is dropped, as it may come from another document's
    // attributes, as in kxNewDocumentLike. Only MakeDevice may set it; a stale bit would keep a
    // document from closing its own device.
    document->attributes = attributes & ~DocumentAttribute::deviceFromGlobals;
    if (Has(attributes, DocumentAttribute::fixedLineHeight)) document->attributes |= fixedLineHeightBrings;
    document->attributes2 = DocumentAttribute2{};
    document->scrollAlignMaskH = ~uint32_t{0};
    document->scrollAlignMaskV = ~uint32_t{0};
    document->docInfo.pageCount = 1;
    document->systemDirection = kxSystemDirection(document);
    document->pageColor = globals->defaultBackColor;
    // Has to precede InstallDefaultRecords, which calls initFontProc from this table.
    document->procs = globals->defaultDocProcs;
    document->scrollDrawMode = dragScrollDrawMode;
    document->docRef = ref;
    MakeDevice(globals, document, device);
    AllocateBlocks(memory, document, visible, page, exclusion);
    InstallDefaultRecords(globals, document);
    PlaceTerminators(document);
    kxUpdateDocBounds(document);
    // These blocks, and the document record itself, are marked as never to be purged; the two run
    // lists below get a priority of their own.
    for (const MemoryRef block : {document->visArea, document->selectPoints, document->textBlocks, ref}) {
        SetMemoryPurge(block, PurgePriority::never, false);
    }
    SetMemoryPurge(document->styleRuns, PurgePriority::runLists, false);
    SetMemoryPurge(document->parRuns, PurgePriority::runLists, false);
    document->docInfo.flags = DocInfoFlags::layOutPastLastArea;
}

// Empty slots cost nothing, as kxFreeDocument returns at once on null. Each slot is cleared after
// its document goes, so no freed reference stays behind.
void FreeAttached(DocumentRecord* document) {
    for (DocumentRef& attached : document->attachedDocs) kxFreeDocument(attached), attached = nullptr;
    for (DocumentRef& attached : document->attachedDocs2) kxFreeDocument(attached), attached = nullptr;
}

// A device is borrowed in two cases: copied from the engine globals, or shared with the document
// that lends the tables. Closing it in either case would take it away from its other users.
bool OwnsDevice(const DocumentRecord* document) {
    return !Has(document->attributes, DocumentAttribute::deviceFromGlobals) &&
           !Has(document->shareFlags, ShareFlags::device);
}

// Takes the entry out of the file-document list and forgets the file the text stays in.
void LeaveFileDocuments(MemoryGlobals* memory, DocumentRef ref, DocumentRecord* document) {
    // The position is 1-based and 0 means absent, so the third entry comes back as 3 and is
    // deleted at index 2.
    const int32_t position = kxFindFileDocument(memory, ref);
    if (position == 0) return;
    DeleteMemory(memory->fileDocuments, position - 1, 1);
    document->textReadRefCon = 0;
}

// Runs one step of freeing a document that calls out to procedures or may need memory. Freeing must not fail,
// so a failure only ends that step, and the host's failure record is left as it was. Answers whether the step
// ran to its end.
template <typename Step>
bool RunFreeingStep(MemoryGlobals* memory, Step&& step) {
    const FailureCode code = memory->failureCode;
    const intptr_t detail = memory->failureDetail;
    const intptr_t detail2 = memory->failureDetail2;
    // Try ends the step but does not give back memory holds taken inside it; a step that can leave
    // holds needs its caller to release them, as CallDisposedTextProcs does.
    const FailureCode failure = Try(memory, step);
    memory->failureCode = code;
    memory->failureDetail = detail;
    memory->failureDetail2 = detail2;
    return failure == FailureCode::none;
}

// Tells the procedures of the styles with text notifications that the text goes. One that fails inside leaves
// the style table and the runs held; a shared table outlives this document, so its uses are given back.
void CallDisposedTextProcs(MemoryGlobals* memory, DocumentRecord* document) {
    // The hold counts are taken first so that a failure releases only what the call added. If the
    // styles were held once before and three times after, two holds are given back and the earlier
    // one remains.
    const int16_t stylesHeld = GetMemoryAccess(document->styles);
    const int16_t runsHeld = GetMemoryAccess(document->styleRuns);
    if (RunFreeingStep(memory, [&] {
            kxCallStyleTextProcs(document, nullptr, NotifyReason::documentDisposed, 0, document->textLength,
                                 StyleTextAction::deleted, 0, 0, DrawMode::none);
        })) {
        return;
    }
    while (GetMemoryAccess(document->styles) > stylesHeld) UnuseMemory(document->styles);
    while (GetMemoryAccess(document->styleRuns) > runsHeld) UnuseMemory(document->styleRuns);
}

// Leaves every nesting level; a failure to save the path only keeps it from being made.
void LeaveNesting(MemoryGlobals* memory, DocumentRecord* document) {
    if (document->currentNestedText == nullptr) return;
    // The saved path has no further use here; the call is made because it leaves the levels on its
    // way.
    MemoryRef path = nullptr;
    if (RunFreeingStep(memory, [&] { path = kxSaveNestingPath(document, true); })) DisposeNonNilMemory(path);
}

// Blocks of the document information belong to the document: a copy needs its own.
void DuplicateInfoBlocks(DocInfo* info, int32_t memoryId) {
    // After the information is copied as a struct, both documents name the same blocks. Each
    // non-null one is replaced by a duplicate under the new document's memory id, so freeing
    // either document leaves the other's blocks alone.
    auto duplicate = [&](MemoryRef& block) {
        if (block != nullptr) block = DuplicateMemoryWithID(block, memoryId);
    };
    duplicate(info->title);
    for (MemoryRef& block : info->keptBlocks) duplicate(block);
    duplicate(info->keptBlock);
}

}  // namespace

// A null area becomes a cleared shape of two rectangles, so a document has a shape block in each
// area field even when the caller gave none.
Shape kxCopyAreaShape(MemoryGlobals* memory, Shape area) {
    if (area != nullptr) return DuplicateMemory(area);
    return Allocate(memory, sizeof(Rectangle), 2, 8, true);
}

// Returns null on failure instead of raising, with the failure code and detail left in the memory
// globals for the caller. On success the reference comes back without a hold, and documentMade is
// sent only when the record is complete.
extern "C" DocumentRef kxNew(EngineGlobals* globals, WindowHandle device, Shape visible, Shape page, Shape exclusion,
                             DocumentAttribute attributes) {
    MemoryGlobals* const memory = globals->memGlobals;
    DocumentRef ref = nullptr;
    const FailureCode failure = Try(memory, [&] {
        // The id must be new before the first allocation, so that the record and every block after
        // it can be freed together by id.
        const int32_t memoryId = NewMemoryID(memory);
        // Assigned to the outer variable inside the Try, so the failure branch can reach a partly
        // built document. It is still null when this very allocation fails.
        ref = Allocate(memory, sizeof(DocumentRecord), 1, 0, true);
        DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
        document->memoryId = memoryId;
        BuildDocument(globals, ref, document, device, visible, page, exclusion, attributes);
    });
    // Later blocks must not carry the document's id, whether it was made or not.
    NewMemoryID(memory);
    if (failure != FailureCode::none) {
        // Freeing runs procedures and steps that can disturb the failure record, so the detail is
        // kept aside and both values are written back afterwards.
        const intptr_t detail = memory->failureDetail;
        kxFreeDocument(ref);
        memory->failureCode = failure;
        memory->failureDetail = detail;
        return nullptr;
    }
    UnuseMemory(ref);
    Notify(globals, ref, DocumentNotifyVerb::documentMade);
    return ref;
}

// Frees a document in whatever state it is, including one whose building stopped halfway. The
// record was allocated cleared, so a field not reached yet is null, and each step checks the
// fields it depends on.
void kxFreeDocument(DocumentRef ref) {
    if (ref == nullptr) return;
    MemoryGlobals* const memory = GetMemoryGlobals(ref);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // Null when building failed before the globals were stored; the notification and the closing
    // of the device are then left out.
    EngineGlobals* const globals = document->globals;
    if (globals != nullptr) Notify(globals, ref, DocumentNotifyVerb::documentFreed);
    FreeAttached(document);
    const bool sharedTables = Has(document->shareFlags, ShareFlags::tables);
    if (document->textBlocks != nullptr && document->styleRuns != nullptr && document->styles != nullptr) {
        CallDisposedTextProcs(memory, document);
    }
    // Shared tables live on with the document that lends them, so their removal is announced only
    // when this document has its own.
    if (!sharedTables && document->styles != nullptr && document->styleRuns != nullptr && document->pars != nullptr &&
        document->parRuns != nullptr) {
        RunFreeingStep(memory, [&] {
            kxNotifyTablesRemoved(document, globals, NotifyReason::documentDisposed, document->styles, document->pars);
        });
    }
    kxFreeDocument(document->transformCopy);
    document->transformCopy = nullptr;
    document->copiedRanges = UnuseAllAndDisposeNonNil(document->copiedRanges);
    if (globals != nullptr && OwnsDevice(document)) kxCloseDevice(globals, &document->device);
    // Read before the holds on the record are dropped, because `document` must not be used after
    // that.
    const int32_t memoryId = document->memoryId;
    UnuseAllMemory(ref);
    // A record under everyMemoryId has no id of its own to free by, so only its own block is
    // disposed of.
    if (memoryId == everyMemoryId) {
        DisposeMemory(ref);
    } else {
        ReleaseAllMemoryWithID(memory, memoryId);
    }
}

// Disposes of a finished document. Unlike kxFreeDocument it uses the globals and tables without
// checking them, so it must not be given a partly built one. The steps that call out come first,
// while the tables and text blocks still exist; the memory goes last.
extern "C" void kxDispose(DocumentRef ref) {
    if (ref == nullptr) return;
    MemoryGlobals* const memory = GetMemoryGlobals(ref);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    EngineGlobals* const globals = document->globals;
    Notify(globals, ref, DocumentNotifyVerb::documentFreed);
    // Done early because later steps may need memory, and kxDefaultFreeMemoryProc goes through
    // this list to find text to drop. A document being taken apart must no longer be found there.
    LeaveFileDocuments(memory, ref, document);
    LeaveNesting(memory, document);
    FreeAttached(document);
    CallDisposedTextProcs(memory, document);
    // Run as a freeing step, so a failure while releasing the embeds does not stop the rest of the
    // disposal.
    RunFreeingStep(memory, [&] { kxReleaseFloatingEmbeds(document); });
    if (!Has(document->shareFlags, ShareFlags::tables)) {
        RunFreeingStep(memory, [&] {
            kxNotifyTablesRemoved(document, globals, NotifyReason::documentDisposed, document->styles, document->pars);
        });
    }
    if (document->transformCopy != nullptr) kxDispose(document->transformCopy);
    document->transformCopy = nullptr;
    document->copiedRanges = DisposeNonNilMemory(document->copiedRanges);
    document->attachedRef = DisposeNonNilMemory(document->attachedRef);
    // Nested texts are reached through the text blocks, so they go while that list can still be
    // read.
    DisposeBlockNestedTexts(document->textBlocks);
    if (OwnsDevice(document)) kxCloseDevice(globals, &document->device);
    const int32_t memoryId = document->memoryId;
    UnuseAllMemory(ref);
    if (memoryId == everyMemoryId) {
        DisposeMemory(ref);
    } else {
        // Takes only blocks with this document's id. Tables borrowed from another document carry
        // the lender's id and stay.
        DisposeAllMemoryWithID(memory, memoryId);
    }
}

DocumentRef kxNewEmptyDocument(EngineGlobals* globals) {
    return kxNew(globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, DocumentAttribute{});
}

// Makes a document with the same areas, attributes and document information as the source, but
// none of its text or styles. It always starts on the default device, whichever one the source
// uses.
DocumentRef kxNewDocumentLike(DocumentRef source) {
    DocumentRecord* const original = UseRecord<DocumentRecord>(source);
    EngineGlobals* const globals = original->globals;
    const DocumentRef made = kxNew(globals, DefaultDeviceWindow(), original->visArea, original->pageArea,
                                   original->excludeArea, original->attributes);
    // kxNew reports failure by returning null, while callers of this function expect a raise. The
    // hold on the source is given back first, because raising leaves the function.
    if (made == nullptr) {
        UnuseMemory(source);
        MemoryGlobals* const memory = globals->memGlobals;
        RaiseFailure(memory, memory->failureCode, memory->failureDetail);
        return nullptr;
    }
    DocumentRecord* const document = UseRecord<DocumentRecord>(made);
    // Copies the block references along with the values, replacing what BuildDocument set. Until
    // DuplicateInfoBlocks has run, both documents name the same blocks.
    document->docInfo = original->docInfo;
    document->attributes2 = original->attributes2;
    UnuseMemory(source);
    DuplicateInfoBlocks(&document->docInfo, document->memoryId);
    UnuseMemory(made);
    return made;
}

// A null device or area means that the source's is shared. With only a visible area given, the
// flags are tables, device, pageArea and exclusionArea. Returns null when kxNew fails, without
// raising.
DocumentRef kxNewShared(DocumentRef source, WindowHandle device, Shape visible, Shape page, Shape exclusion,
                        DocumentAttribute attributes) {
    EngineGlobals* const globals = WithRecord<DocumentRecord>(source, [](DocumentRecord* d) { return d->globals; });
    // When the device is to be shared, the default one only fills the place until
    // kxShareDocumentTables puts the source's there.
    const DocumentRef made =
        kxNew(globals, device != nullptr ? device : DefaultDeviceWindow(), visible, page, exclusion, attributes);
    if (made == nullptr) return nullptr;
    ShareFlags bits = ShareFlags::tables;
    if (device == nullptr) bits |= ShareFlags::device;
    if (visible == nullptr) bits |= ShareFlags::visibleArea;
    if (page == nullptr) bits |= ShareFlags::pageArea;
    if (exclusion == nullptr) bits |= ShareFlags::exclusionArea;
    kxShareDocumentTables(made, source, bits);
    return made;
}

// Makes the clone use the source's style, paragraph, font and named-style tables, and the device
// and areas chosen by `bits`. The references themselves are taken over, not copies, so a change to
// a shared table is seen by both documents.
void kxShareDocumentTables(DocumentRef cloneRef, DocumentRef sourceRef, ShareFlags bits) {
    DocumentRecord* const source = UseRecord<DocumentRecord>(sourceRef);
    DocumentRecord* const clone = UseRecord<DocumentRecord>(cloneRef);
    source->attributes2 |= DocumentAttribute2::tablesShared;
    // Record 0 gains a use in both tables on behalf of the clone, whose runs now refer to the
    // source's records.
    WithRecords<StyleInfo>(source->styles, [](std::span<StyleInfo> styles) { ++styles[0].useCount; });
    WithRecords<ParInfo>(source->pars, [](std::span<ParInfo> pars) { ++pars[0].useCount; });
    // Read before shareFlags is overwritten below; it tells whether the clone's present device was
    // already borrowed and so must not be closed.
    const bool deviceWasShared = Has(clone->shareFlags, ShareFlags::device);
    clone->sharedTablesDoc = sourceRef;
    clone->shareFlags = bits | ShareFlags::tables;
    // The clone's own block is disposed of before the shared one takes its place. When both are
    // already the same, as on a second call for the same pair, disposing would destroy the
    // source's table.
    auto take = [](MemoryRef& own, MemoryRef shared) {
        if (own != shared) DisposeNonNilMemory(own);
        own = shared;
    };
    take(clone->styles, source->styles);
    take(clone->pars, source->pars);
    take(clone->fonts, source->fonts);
    take(clone->namedStyles, source->namedStyles);
    if (Has(bits, ShareFlags::device)) {
        if (!Has(clone->attributes, DocumentAttribute::deviceFromGlobals) && !deviceWasShared) {
            kxCloseDevice(clone->globals, &clone->device);
        }
        clone->device = source->device;
        // The flag has to describe the device now in the record, so it follows the source, whether
        // set or clear.
        Assign(clone->attributes, DocumentAttribute::deviceFromGlobals,
               Has(source->attributes, DocumentAttribute::deviceFromGlobals));
    }
    if (Has(bits, ShareFlags::visibleArea)) take(clone->visArea, source->visArea);
    if (Has(bits, ShareFlags::pageArea)) take(clone->pageArea, source->pageArea);
    if (Has(bits, ShareFlags::exclusionArea)) take(clone->excludeArea, source->excludeArea);
    UnuseMemory(cloneRef);
    UnuseMemory(sourceRef);
}

// Answers a 1-based position so that 0 can stand for both a missing list and a document that is
// not in it.
int32_t kxFindFileDocument(MemoryGlobals* memory, DocumentRef document) {
    if (memory->fileDocuments == nullptr) return 0;
    return WithRecords<DocumentRef>(memory->fileDocuments, [&](std::span<DocumentRef> entries) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == document) return static_cast<int32_t>(i + 1);
        }
        return 0;
    });
}

// Frees text of file documents until `bytesWanted` is reached, and answers what was freed, which
// may be less or more. The `spare` block is left alone wherever it turns up.
int32_t kxDefaultFreeMemoryProc(MemoryGlobals* memory, MemoryRef spare, int32_t bytesWanted) {
    if (memory->fileDocuments == nullptr) return 0;
    int32_t freed = 0;
    const std::span entries = UseRecords<DocumentRef>(memory->fileDocuments);
    for (const DocumentRef ref : entries) {
        if (ref == nullptr || ref == spare) continue;
        DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
        // Only a document with a non-zero textReadRefCon has text that stays in a file and can be
        // read again; dropping another's text would lose it.
        if (document->textReadRefCon != 0) freed += kxDropOffscreenText(document, spare);
        UnuseMemory(ref);
        // Checked after each whole document: with 1000 bytes wanted and documents that yield 700
        // and 900, it stops at 1600 and leaves the third untouched.
        if (freed >= bytesWanted) break;
    }
    UnuseMemory(memory->fileDocuments);
    return freed;
}

// Disposes of the text of blocks away from the view and answers the bytes gained. The block
// entries stay, with their offsets and bounds; only their text goes.
int32_t kxDropOffscreenText(DocumentRecord* document, MemoryRef spare) {
    Rectangle view{};
    GetShapeBounds(document->visArea, &view);
    // The negated factor turns the device scaling around, bringing the visible area back to the
    // unscaled units of the block bounds. The shift by the two origins then puts both in the same
    // coordinates.
    ScaleRecord unscale = document->device.scale;
    unscale.factor = -unscale.factor;
    ScaleRectangle(&unscale, nullptr, &view);
    OffsetRectangle(&view, document->drawOrigin.h - document->device.origin.h,
                    document->drawOrigin.v - document->device.origin.v);
    InsetRectangle(&view, viewMargin, viewMargin);
    int32_t freed = 0;
    for (TextBlock& block : UseRecords<TextBlock>(document->textBlocks)) {
        // Changed text differs from what the file holds, so reading it again would lose the edit,
        // and a block being formatted is in use.
        if (Has(block.loadFlags, TextLoadFlags::beingFormatted | TextLoadFlags::changed)) continue;
        if (block.textRef == nullptr || block.textRef == spare) continue;
        // A held block may have live pointers into it, and a purged one has already given up its
        // memory and would be counted for nothing.
        if (GetMemoryAccess(block.textRef) > 0 || Has(GetMemoryFlags(block.textRef), MemoryFlags::purged)) continue;
        // Bounds mean something only for a block that is laid out and has not moved. Others cannot
        // be tested against the view, so their text goes wherever they are.
        const bool laidOut = !Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::moved);
        Rectangle common{};
        if (laidOut && SectRectangle(&block.bounds, &view, &common)) continue;
        // Counted before the block goes, from its capacity rather than its used size: 4096
        // one-byte records count as 4096 plus the header.
        freed += headerBytes + GetMemoryCapacity(block.textRef) * GetMemoryRecSize(block.textRef);
        block.textRef = DisposeMemory(block.textRef);
    }
    UnuseMemory(document->textBlocks);
    return freed;
}

int32_t kxGetRecordVersion2(DocumentRef document) {
    return WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->recordVersion2; });
}

}  // namespace kx
