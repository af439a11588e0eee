#include "layout/print.h"

#include <span>

#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "memory/failure.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"

namespace kx {
namespace {

// The template rectangle of an area number, moved onto its page. False when the page area has none.
bool AreaRectOnPage(DocumentRecord* document, int32_t areaNumber, Rectangle* out) {
    if (CountAreaRects(document->pageArea) == 0) return false;
    Point pageOffset{};
    const int32_t index = kxMapRepeatingAreaRect(document, areaNumber, &pageOffset);
    *out = UseRecords<Rectangle>(document->pageArea)[static_cast<size_t>(index) + 1];
    UnuseMemory(document->pageArea);
    out->top += pageOffset.v;
    out->bottom += pageOffset.v;
    return true;
}

// Where the room of a line begins when nothing stands above it in its rectangle: the rectangle's top, or the
// line's own top without a page-area rectangle.
int32_t ReferenceTop(DocumentRecord* document, const LinePoint& lineStart, const LinePoint* above) {
    Rectangle area{};
    const bool hasArea = AreaRectOnPage(document, lineStart.areaIndex, &area);
    if (above != nullptr && (!hasArea || above->areaIndex == lineStart.areaIndex)) return above->bounds.bottom;
    return hasArea ? area.top : lineStart.bounds.top;
}

struct PrintState {
    DocumentRecord* document;
    DeviceRecord* device;
    MemoryRef nestingPath = nullptr;
    Shape pageShape = nullptr;
    bool prepared = false;
    bool printingSet = false;
    bool printingWasSet = false;
};

// Undoes what the page step set up, in the reverse order, whichever point it reached.
void EndPrintPage(PrintState& state) {
    DocumentRecord* const document = state.document;
    if (state.printingSet && !state.printingWasSet) Clear(document->attributes, DocumentAttribute::printing);
    state.printingSet = false;
    if (state.pageShape != nullptr) kxDisposeShape(state.pageShape);
    state.pageShape = nullptr;
    if (state.prepared) kxReleasePrintDevice(document, state.device);
    state.prepared = false;
    if (state.nestingPath != nullptr) kxRestoreNestingPath(document, state.nestingPath);
    state.nestingPath = nullptr;
}

int32_t PrintPageSteps(PrintState& state, int32_t start, const Rectangle* page, DrawMode mode, bool ownDevice) {
    DocumentRecord* const document = state.document;
    state.nestingPath = kxSaveNestingPath(document, true);
    start = kxPinOffset(document, start);
    // The lent use is taken before anything can raise, so that it is given back whatever happens.
    state.prepared = true;
    kxPreparePrintDevice(document, state.device, start, page);
    if (mode == DrawMode::update) mode = DrawMode::directLinesOnly;

    Rectangle pageBounds{};
    GetShapeBounds(document->pageArea, &pageBounds);
    const int32_t lineTop = kxLineTopAtOffset(document, start);
    Point origin{document->drawOrigin.v - lineTop + page->top, document->drawOrigin.h - pageBounds.left + page->left};

    state.pageShape = kxRectToShape(document->globals->memGlobals, page);
    state.printingWasSet = Has(document->attributes, DocumentAttribute::printing);
    document->attributes |= DocumentAttribute::printing;
    state.printingSet = true;

    DeviceRecord* const drawDevice = ownDevice ? nullptr : state.device;
    const int32_t next =
        kxUpdateText(document, drawDevice, start, document->textLength, nullptr, state.pageShape, &origin, mode, 0);
    kxDrawPageAreas(document, drawDevice, &origin, state.pageShape, mode);
    return next >= document->textLength ? 0 : next;
}

// Finds page breaks without drawing: `count` pages from 0, or until the text ends. Answers the start of the
// page after the last one taken (0 when the text ended first), and in `taken` the pages that began.
int32_t WalkPages(DocumentRef document, const Rectangle* page, int32_t count, int32_t* taken) {
    int32_t start = 0;
    *taken = 1;
    while (count < 0 || *taken <= count) {
        const int32_t next = kxPrintPage(document, nullptr, start, page, DrawMode::none);
        // A page that takes nothing would be printed for ever: the text ends there.
        if (next == 0 || next <= start) return 0;
        start = next;
        ++*taken;
    }
    return start;
}

}  // namespace

extern "C" Bool16 kxSetPrintDevice(DocumentRef docRef, DeviceContext printDevice) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    const bool changed = document->device.printDevice != printDevice;
    if (changed) {
        document->device.printDevice = printDevice;
        kxInvalidateText(docRef, 0, document->textLength);
        kxMarkFontsForPrint(document);
    }
    UnuseMemory(docRef);
    return changed ? 1 : 0;
}

extern "C" DeviceContext kxGetPrintDevice(DocumentRef docRef) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    DeviceContext const printDevice = document->device.printDevice;
    UnuseMemory(docRef);
    return printDevice;
}

int32_t kxPrintPage(DocumentRef docRef, DeviceRecord* device, int32_t start, const Rectangle* page, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(docRef));
    PrintState state{document, device != nullptr ? device : &document->device};
    MemoryGlobals* const memory = document->globals->memGlobals;
    int32_t next = 0;
    const FailureCode failure =
        Try(memory, [&] { next = PrintPageSteps(state, start, page, mode, device == nullptr); });
    EndPrintPage(state);
    UnuseMemory(docRef);
    if (failure != FailureCode::none) {
        RaiseFailure(memory, failure, 0);
        return 0;
    }
    return next;
}

int32_t kxCountPrintPages(DocumentRef document, const Rectangle* page) {
    int32_t pages = 0;
    WalkPages(document, page, -1, &pages);
    return pages;
}

int32_t kxPrintPageStart(DocumentRef document, int32_t number, const Rectangle* page) {
    if (number <= 1) return 0;
    int32_t taken = 0;
    return WalkPages(document, page, number - 1, &taken);
}

int32_t kxLineTopAtOffset(DocumentRecord* document, int32_t offset) {
    uint16_t blockIndex = 0;
    TextBlock* const block = kxFindTextBlock(document, offset, &blockIndex, true, true);
    const int32_t relative = kxPinOffset(document, offset) - block->startOffset;
    const std::span points = UseRecords<LinePoint>(block->linePoints);

    size_t found = 0;
    while (points[found].flags != terminatorFlags && points[found].offset < relative &&
           points[found + 1].flags != terminatorFlags && points[found + 1].offset <= relative)
        ++found;
    const int32_t top = points[found].bounds.top;
    size_t lineStart = found;
    while (lineStart > 0 && !Has(points[lineStart - 1].flags, LinePointFlags::lineEnd)) --lineStart;

    const LinePoint* above = nullptr;
    if (lineStart > 0) {
        above = &points[lineStart - 1];
    } else if (blockIndex > 0) {
        above = &(block - 1)->endPoint;
    }
    const int32_t reference = ReferenceTop(document, points[lineStart], above);
    const int32_t answer = top - (points[lineStart].bounds.top - reference);
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    return answer;
}

}  // namespace kx
