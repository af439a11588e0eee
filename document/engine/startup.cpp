/*
 * Brings the engine's global record to life and takes it down again. kxInit clears the record,
 * ties it to the memory manager, installs the default procedure tables, starts the machine layer
 * and then gives each character-location cache slot its two blocks. A failure in the last two
 * steps is caught, what was already made is undone, and the same failure is raised again for the
 * host. kxShutdown undoes the machine layer and the blocks, so it needs the memory manager still
 * running.
 */
#include "document/engine/startup.h"

#include <array>

#include "document/areas/page_drawing.h"
#include "document/formats/style_walk.h"
#include "document/life/document.h"
#include "document/nested/nested_layout.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "document/text/typed_keys.h"
#include "kxtext/try.h"
#include "layout/adjust_paginate.h"
#include "layout/drag_select.h"
#include "layout/fit_lines.h"
#include "layout/hit_test.h"
#include "layout/line_break.h"
#include "layout/line_builder.h"
#include "layout/lines.h"
#include "layout/scroll.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/purge.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "platform/windows/caret_idle.h"
#include "platform/windows/char_classes.h"
#include "platform/windows/devices.h"
#include "platform/windows/draw_text.h"
#include "platform/windows/fonts.h"
#include "platform/windows/io_procs.h"
#include "platform/windows/leaders_bullets.h"
#include "platform/windows/machine.h"
#include "platform/windows/measure.h"
#include "platform/windows/scaled_devices.h"
#include "platform/windows/unicode.h"

namespace kx {
namespace {

// Entries are matched to the members of StyleProcs by position alone, so this list must follow the
// order of that declaration. Two neighbours of the same signature could be swapped without any
// complaint from the compiler.
constexpr StyleProcs defaultStyleProcs = {
    kxDefaultStyleInstallProc,        kxDefaultStyleSelectFontProc,    kxDefaultStyleMeasureProc,
    kxDefaultStyleTransformTextProc,  kxDefaultStyleCharInfoProc,      kxDefaultStyleDrawProc,
    kxDefaultStyleAddNotifyProc,      kxDefaultStyleRemoveNotifyProc,  kxDefaultStyleChangeNotifyProc,
    kxDefaultStylePrepareSaveProc,    kxDefaultStyleCopyNotifyProc,    kxDefaultStyleDeleteNotifyProc,
    kxDefaultStyleInsertionStyleProc, kxDefaultStyleClickProc,         kxDefaultStyleActivateProc,
    kxDefaultStyleTextToUnicodeProc,  kxDefaultStyleUnicodeToTextProc,
};

constexpr ParProcs defaultParProcs = {
    kxDefaultParBuildLineProc, kxDefaultParDrawProc,         kxDefaultParTabPositionProc,  kxDefaultParDrawTabProc,
    kxDefaultParAddNotifyProc, kxDefaultParRemoveNotifyProc, kxDefaultParChangeNotifyProc,
};

// Positional like the two tables above. Of the procedures listed, only
// kxDefaultDocumentScrollNotifyProc is defined here; the others come from the layout, document and
// platform headers.
constexpr DocumentProcs defaultDocumentProcs = {
    kxDefaultDocumentLayoutNotifyProc,     kxDefaultDocumentAdjustLineProc,    kxDefaultDocumentFitLineProc,
    kxDefaultDocumentLineLengthProc,       kxDefaultDocumentLineBreakProc,     kxDefaultDocumentLoadTextBlockProc,
    kxDefaultDocumentSplitTextBlockProc,   kxDefaultDocumentCaretProc,         kxDefaultDocumentIdleProc,
    kxDefaultDocumentPointToOffsetProc,    kxDefaultDocumentInitFontProc,      kxDefaultDocumentDrawInvisiblesProc,
    kxDefaultDocumentAutoScrollProc,       kxDefaultDocumentScrollNotifyProc,  kxDefaultDocumentScrollRedrawNotifyProc,
    kxDefaultDocumentDrawPageProc,         kxDefaultDocumentDrawNotifyProc,    kxDefaultDocumentProgressProc,
    kxDefaultDocumentUndoNotifyProc,       kxDefaultDocumentFindParagraphProc, kxDefaultDocumentPageAreaProc,
    kxDefaultDocumentSmartQuoteProc,       kxDefaultDocumentPaginateBlockProc, kxDefaultDocumentTextChangeNotifyProc,
    kxDefaultDocumentDragSelectNotifyProc, kxDefaultDocumentPrepareDeviceProc, kxDefaultDocumentPageInsetsProc,
    kxDefaultDocumentLineBreakClassProc,   kxDefaultDocumentCharTypeProc,      kxDefaultDocumentKeysPendingProc,
    kxDefaultDocumentNestedTextNotifyProc, kxDefaultDocumentDrawAttachedProc,
};

constexpr int16_t positionsExtend = 16;

// Copes with a slot that is complete, half made or never reached: a null reference is skipped, and
// storing DisposeMemory's result clears the field, so a second release finds nothing to free.
void ReleaseCharLocsSlot(CharLocsSlot& slot) {
    if (slot.positions != nullptr) slot.positions = DisposeMemory(slot.positions);
    if (slot.charTypes != nullptr) slot.charTypes = DisposeMemory(slot.charTypes);
}

// A free slot with its two blocks, kept through purges since refilling them means measuring again.
void MakeCharLocsSlot(MemoryGlobals* memory, CharLocsSlot& slot) {
    // Each reference goes into the slot as soon as it is made. If the second allocation fails, the
    // first block can still be found and freed through the slot.
    slot.positions = kxAllocateNewRef(memory, sizeof(int32_t), 0, positionsExtend, 0);
    slot.charTypes = kxAllocateNewRef(memory, sizeof(uint16_t), 0, 0, 0);
    SetMemoryPurge(slot.positions, PurgePriority::characterPositions, false);
    SetMemoryPurge(slot.charTypes, PurgePriority::characterPositions, false);
    // Clearing the record left 0 here, which could be the start of a real block; -1 cannot be
    // mistaken for one.
    slot.blockStart = -1;
    slot.documentId = 0;
    slot.lockCount = 0;
}

// What kxInit made outside the device layer. The nested text's slot is left alone: it holds the blocks of
// whichever document last addressed a nested text.
void ReleaseEngineBlocks(EngineGlobals* globals) {
    // Also runs after a partial start. If the second slot fails on its charTypes, the first slot
    // gives back two blocks, the second only its positions, and later slots are still null.
    for (CharLocsSlot& slot : globals->charLocsCache) ReleaseCharLocsSlot(slot);
    if (globals->fileKeyHandlers != nullptr) globals->fileKeyHandlers = DisposeMemory(globals->fileKeyHandlers);
}

}  // namespace

// documentNotifyProc must be set before this is called, since it is called through without a test.
// The tables are copied by value, so changing them in one global record leaves the constants above
// as they were.
void kxInitDefaultProcs(EngineGlobals* globals) {
    globals->defaultDocProcs = defaultDocumentProcs;
    globals->defaultStyle.procs = defaultStyleProcs;
    globals->defaultPar.procs = defaultParProcs;
    // Comes last so that the procedure told finds all three tables filled. During kxInit the
    // machine layer has not been started at this point.
    globals->documentNotifyProc(globals, DocumentNotifyVerb::engineReady);
}

void kxDefaultDocumentScrollNotifyProc(DocumentRecord*, int32_t, int32_t, DrawMode) {}

// Meant for a record that holds nothing yet: clearing it drops any references already there
// without freeing them. The clearing also supplies the nulls that ReleaseEngineBlocks relies on
// after a failure.
extern "C" void kxInit(EngineGlobals* globals, MemoryGlobals* memory) {
    *globals = {};
    globals->memGlobals = memory;
    // Has to precede kxInitDefaultProcs, which calls it.
    globals->documentNotifyProc = kxDefaultDocumentNotifyProc;
    kxInitDefaultProcs(globals);
    // Replaces whatever procedure the memory manager had, so a host that wants its own must
    // install it after kxInit.
    memory->freeMemoryProc = kxDefaultFreeMemoryProc;
    // The machine start-up releases its own part when it fails; the frame only keeps the slots from being
    // made after such a failure when the host pushed no frame.
    FailureCode failure = Try(memory, [&] { kxMachineInit(globals); });
    if (failure == FailureCode::none) {
        // Caught here rather than left to the host's frame, because the machine layer is already
        // running and has to be shut down before the failure travels on.
        failure = Try(memory, [&] {
            for (CharLocsSlot& slot : globals->charLocsCache) MakeCharLocsSlot(memory, slot);
        });
        if (failure != FailureCode::none) {
            ReleaseEngineBlocks(globals);
            kxMachineShutdown(globals);
        }
    }
    // Both kinds of failure leave through here with their original code, after the clean-up is
    // done.
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

extern "C" void kxShutdown(EngineGlobals* globals) {
    kxMachineShutdown(globals);
    // The blocks would go with the memory manager's shut-down anyway; freeing them here leaves nothing of the
    // engine behind for a host that keeps its memory manager running.
    ReleaseEngineBlocks(globals);
}

}  // namespace kx
