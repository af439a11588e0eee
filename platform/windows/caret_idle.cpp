/*
 * Draws and hides the window's caret, redraws time-dependent text and keeps the blink clock for a
 * document. Caret verbs enter at kxDefaultDocumentCaretProc, which decides from the document's
 * caret flags whether kxPlaceCaret has work to do; that one finds the line and its page area,
 * computes device coordinates and creates, shows, destroys or notes the caret. The caretCreated
 * and caretShown flags mirror the state of the window's caret, so they must change together with
 * the calls that affect it. The blink phase and visible flag are shared by the whole process,
 * while the last blink time belongs to each document.
 */
#include "platform/windows/caret_idle.h"

#include <windows.h>

#include "document/formats/runs.h"
#include "document/text/blocks.h"
#include "layout/display.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {
namespace {

// The phase of the one-second check and what it last answered, shared by every document.
int16_t blinkPhase = 0;
int16_t visibleFlag = 0;

bool CaretIsOff(const DocumentRecord* document) {
    return Has(document->attributes, DocumentAttribute::inputInactive) ||
           Has(document->attributes2, DocumentAttribute2::caretSuppressed) || document->device.window == nullptr;
}

bool CaretShown(const DocumentRecord* document) {
    return Has(document->attributes, DocumentAttribute::caretShown);
}

bool CaretCreated(const DocumentRecord* document) {
    return Has(document->attributes, DocumentAttribute::caretCreated);
}

// Clears the flags only; a caret that exists must be destroyed first, or the window keeps one that
// the document no longer knows of.
void ForgetCaret(DocumentRecord* document) {
    Clear(document->attributes, DocumentAttribute::caretCreated | DocumentAttribute::caretShown);
}

// The line record the caret stands in; a zero record while the block has none there.
LinePoint CaretLinePoint(DocumentRecord* document, const SelectPoint* point) {
    LinePoint linePoint{};
    TextBlock* block = kxFindTextBlock(document, point->offset, nullptr, true, true);
    const MemoryRef points = block->linePoints;
    if (points != nullptr && point->linePointIndex < GetMemorySize(points)) {
        // Copied out by value, so the record stays valid after the memory is released.
        linePoint = UseRecords<LinePoint>(points)[point->linePointIndex];
        UnuseMemory(points);
    }
    // Balances the use of the text blocks taken by the lookup above, so the block must not be read
    // after this.
    UnuseMemory(document->textBlocks);
    return linePoint;
}

// The page-area rectangle the line lies in, moved onto its page.
Rectangle LineAreaRect(DocumentRecord* document, const LinePoint& linePoint) {
    Point pageOffset{0, 0};
    const int32_t index = kxMapRepeatingAreaRect(document, linePoint.areaIndex, &pageOffset);
    Rectangle area{};
    const std::span rects = UseRecords<Rectangle>(document->pageArea);
    // The rectangle list is read one entry further on than the mapped index: index 0 reads entry
    // 1. A negative index, or one past the end, leaves the area empty.
    if (index >= 0 && static_cast<size_t>(index) + 1 < rects.size()) area = rects[static_cast<size_t>(index) + 1];
    UnuseMemory(document->pageArea);
    OffsetRectangle(&area, pageOffset.h, pageOffset.v);
    return area;
}

int32_t ClampToArea(int32_t x, const Rectangle& area) {
    // The right edge is exclusive. For an area from 10 to 100, 100 becomes 99 and 5 becomes 10.
    // The left edge is applied last, so it wins when the area is empty.
    return std::max(std::min(x, area.right - 1), area.left);
}

struct CaretPlace {
    Point top;   // top of the caret and its first edge
    Point top2;  // the second edge, where the text direction changes
    int32_t height;
};

CaretPlace ComputeCaretPlace(DocumentRecord* document, const SelectPoint* point, const LinePoint& linePoint) {
    // The caret takes its height from the character before it, or from the first character at
    // offset 0.
    const StyleInfo* style = kxUseStyleAtOffset(document, point->offset > 0 ? point->offset - 1 : 0);
    const int32_t ascent = style->ascent;
    CaretPlace place{{}, {}, style->ascent + style->descent};
    // The ascent and the height have been copied by now, so the style pointer may become invalid
    // here.
    UnuseMemory(document->styles);

    const Rectangle area = LineAreaRect(document, linePoint);
    // textTop is used as a distance up from the bottom of the line to the baseline: bottom 120,
    // textTop 4 and ascent 12 put the top of the caret at 104.
    const int32_t top = linePoint.bounds.bottom - linePoint.textTop - ascent;
    // The caret stands one pixel left of the insertion position; the clamp keeps it inside the
    // area at the line's left edge.
    place.top = {top, ClampToArea(linePoint.bounds.left + point->caretH - 1, area)};
    place.top2 = {top, ClampToArea(linePoint.bounds.left + point->caretH2 - 1, area)};

    const DeviceRecord& device = document->device;
    // Goes from document to device coordinates: shift by the two origins, scale, then pin. The pin
    // comes last because scaling can push a value out of the 16-bit range.
    for (Point* corner : {&place.top, &place.top2}) {
        corner->v += device.origin.v - document->drawOrigin.v;
        corner->h += device.origin.h - document->drawOrigin.h;
        ScalePoint(&device.scale, nullptr, corner);
        corner->v = PinToShort(corner->v);
        corner->h = PinToShort(corner->h);
    }
    ScaleLong(device.scale.factor, 0, &place.height);
    return place;
}

void ShowCaretAt(DocumentRecord* document, const CaretPlace& place) {
    // A caret that is already shown is not moved; to move it, it has to be destroyed first so that
    // caretShown is clear.
    if (CaretShown(document)) return;
    // The caret has to exist before it can be positioned and shown. This call may also replace one
    // of another height.
    kxCreateCaret(document, place.top.h, place.top.v, place.height);
    SetCaretPos(place.top.h - document->caretOrigin.h, place.top.v - document->caretOrigin.v);
    ShowCaret(document->device.window);
    document->attributes |= DocumentAttribute::caretShown;
}

void DestroyCaretOf(DocumentRecord* document) {
    // Windows keeps one caret per message queue, not per document, so it is destroyed only when
    // this document's flag says that it made one.
    if (CaretCreated(document)) DestroyCaret();
    ForgetCaret(document);
}

}  // namespace

void kxDefaultDocumentCaretProc(DocumentRecord* document, SelectPoint* points, CaretVerb verb) {
    if (CaretIsOff(document) || points[0].nestedText != document->currentNestedText) return;
    const bool stale = Has(document->attributes, DocumentAttribute::selectPointsStale);
    switch (verb) {
        case CaretVerb::blinkPhaseChanged:
        case CaretVerb::blinkPhaseSame:
            // A caret made on the window blinks by itself.
            if (!CaretCreated(document)) kxPlaceCaret(document, points, verb);
            break;
        case CaretVerb::show:
            kxPlaceCaret(document, points, verb);
            document->attributes |= DocumentAttribute::caretShown;
            break;
        case CaretVerb::hide:
        case CaretVerb::highlightOff:
            if (CaretShown(document)) {
                kxPlaceCaret(document, points, verb);
                // Placing the caret with these two verbs has already destroyed it and cleared both
                // flags.
                Clear(document->attributes, DocumentAttribute::caretShown);
            }
            break;
        case CaretVerb::highlightOn:
        case CaretVerb::recordPosition: kxPlaceCaret(document, points, verb); break;
        case CaretVerb::redraw:
            if (stale && CaretCreated(document)) {
                DestroyCaret();
                ForgetCaret(document);
                kxPlaceCaret(document, points, verb);
            } else if (CaretShown(document)) {
                kxPlaceCaret(document, points, verb);
            }
            break;
        case CaretVerb::refresh:
            // Forgetting the stale caret also clears caretShown, so the test below then succeeds
            // and a new caret is made at the current position.
            if (stale && CaretCreated(document)) {
                DestroyCaret();
                ForgetCaret(document);
            }
            if (!CaretShown(document)) kxPlaceCaret(document, points, verb);
            break;
    }
}

void kxPlaceCaret(DocumentRecord* document, SelectPoint* point, CaretVerb verb) {
    // This must come first, because the line lookup below relies on the point's linePointIndex.
    if (Has(point->flags, SelectPointFlags::stale)) kxComputeSelectPoint(document, point);
    const LinePoint linePoint = CaretLinePoint(document, point);
    const auto areaNumber = static_cast<int16_t>(linePoint.areaIndex);
    // The matching areaEnds call is at the end of the method, so nothing in between may return
    // early.
    kxNotifyAreaRect(document, areaNumber, nullptr, PageAreaVerb::areaBegins, &document->device.scale, nullptr);
    const CaretPlace place = ComputeCaretPlace(document, point, linePoint);
    switch (verb) {
        case CaretVerb::blinkPhaseChanged:
        case CaretVerb::blinkPhaseSame:
        case CaretVerb::show:
        case CaretVerb::highlightOn:
        case CaretVerb::refresh: ShowCaretAt(document, place); break;
        case CaretVerb::hide:
        case CaretVerb::highlightOff: DestroyCaretOf(document); break;
        case CaretVerb::recordPosition:
            // A horizontal position of 0 is stored as 1, and the vertical one is stored one
            // greater: a top of (40, 0) is noted as (41, 1).
            document->caretPoint = {place.top.v + 1, place.top.h == 0 ? 1 : place.top.h};
            break;
        case CaretVerb::redraw: break;
    }
    kxNotifyAreaRect(document, areaNumber, nullptr, PageAreaVerb::areaEnds, &document->device.scale, nullptr);
}

Bool16 kxCreateCaret(DocumentRecord* document, int32_t, int32_t, int32_t height) {
    DeviceRecord& device = document->device;
    // The size of a caret is fixed when it is made, so another height needs a new one. Destroying
    // it clears caretCreated, which makes the next test succeed.
    if (height != device.caretHeight && CaretCreated(document)) DestroyCaretOf(document);
    if (!CaretCreated(document)) {
        CreateCaret(device.window, nullptr, document->docInfo.caretWidth + 1, height);
        document->attributes |= DocumentAttribute::caretCreated;
        // A newly made caret is up to date, so the redraw and refresh verbs will not discard it
        // again.
        Clear(document->attributes, DocumentAttribute::selectPointsStale);
    }
    device.caretHeight = height;
    return 1;
}

void kxDefaultDocumentIdleProc(DocumentRecord* document, IdlePhase phase) {
    if (phase != IdlePhase::newSecond) return;
    const DocumentAttribute hiliteStates =
        DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;
    if (Has(document->attributes, hiliteStates) &&
        !Has(document->attributes2, DocumentAttribute2::idleInAnyHiliteState)) {
        return;
    }
    ForEachIdleRedrawRun(document, [document](int32_t begin, int32_t end) {
        kxUpdateText(document, nullptr, begin, end, document->currentNestedText, nullptr, nullptr, DrawMode::update, 1);
    });
}

int32_t ClockSeconds() {
    // The tick count is a 32-bit number of milliseconds, so the seconds run up to 4294967, about
    // 49.7 days, and then start again at 0.
    return static_cast<int32_t>(GetTickCount() / 1000);
}

Bool16 kxCaretBlinkDue(DocumentRecord* document) {
    const int32_t now = ClockSeconds();
    // Any move of the clock counts, so that its wrap-around does not stop the blinking.
    const bool due = now != document->lastBlinkTime;
    // Further checks of the same document within one second find the time already stored, so they
    // leave the phase alone and set the visible flag to 0.
    if (due) {
        blinkPhase ^= 1;
        document->lastBlinkTime = now;
    }
    visibleFlag = due && !Has(document->attributes, DocumentAttribute::printing) ? 1 : 0;
    return due ? 1 : 0;
}

int16_t CaretBlinkPhase() {
    return blinkPhase;
}

int16_t CaretVisibleFlag() {
    return visibleFlag;
}

Bool16 kxDefaultDocumentKeysPendingProc(DocumentRecord* document, const uint8_t*, int32_t) {
    const HWND window = document->device.window;
    if (window == nullptr) return 0;
    MSG message;
    // The filter admits WM_CHAR only, and the message stays queued; its contents are not used.
    if (!PeekMessageA(&message, window, WM_CHAR, WM_CHAR, PM_NOREMOVE | PM_NOYIELD)) return 0;
    // A key-down waiting too must be handled first.
    return PeekMessageA(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) ? 0 : 1;
}

ColorRef GetHighlightColor(int32_t) {
    return GetSysColor(COLOR_HIGHLIGHT);
}

}  // namespace kx
