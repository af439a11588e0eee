/*
 * Turns hilite state changes, show and hide requests and idle ticks into calls on the document's
 * caret procedure, and works out the caret's rectangle. The two alternate bits in the document's
 * attributes are the shared state: show, hide and blink requests from kxShowHideCaret and kxIdle
 * get through only while both are clear and no range is selected, whereas kxHideCaret passes its
 * verb on regardless. A path that prepares the device ends by releasing it through
 * prepareDeviceProc, and the select points are held in use only around the call or copy that reads
 * them.
 */
#include "layout/hilite_caret.h"

#include <algorithm>
#include <span>

#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/text.h"
#include "layout/display.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "platform/windows/caret_idle.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

// Tested as one mask, so the highlight counts as normal only while both bits are clear.
constexpr DocumentAttribute hiliteStates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

// Hands `verb` to the caret procedure with the device prepared in the page colour and clipped to the shapes.
void CaretVerbOnDevice(DocumentRecord* document, CaretVerb verb) {
    // The device has to be prepared before the clip is set and the caret drawn, and it is released
    // last, once the select points have been let go.
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, &document->pageColor);
    kxClipToShapes(document, ClipMode::cached, nullptr);
    SelectPoint* const points = UseRecords<SelectPoint>(document->selectPoints).data();
    document->procs.caretProc(document, points, verb);
    UnuseMemory(document->selectPoints);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
}

// A state that is neither normal nor alternate leaves the bit as it was, so a caller can change
// one of the two states and keep the other.
void SetStateBit(DocumentRecord* document, HiliteState state, DocumentAttribute bit) {
    if (state == HiliteState::normal) Clear(document->attributes, bit);
    if (state == HiliteState::alternate) document->attributes |= bit;
}

// Tells the styles with their own activate procedure that the visible state changed.
void TellStyles(DocumentRecord* document, HiliteState active, HiliteState deactivated, DrawMode mode) {
    // The range is the whole text, from 0 to textLength, and both states are passed on even when
    // only one of them was changed.
    kxCallStyleTextProcs(document, nullptr, NotifyReason::none, 0, document->textLength, StyleTextAction::activated,
                         static_cast<int16_t>(active), static_cast<int16_t>(deactivated), mode);
}

}  // namespace

// Neither the selection nor the hilite states are looked at here. Without `prepare` the device
// must already be set up by the caller, and it is left that way.
void kxHideCaret(DocumentRecord* document, bool prepare) {
    DeviceRecord* device = nullptr;
    if (prepare) device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
    SelectPoint* const points = UseRecords<SelectPoint>(document->selectPoints).data();
    document->procs.caretProc(document, points, CaretVerb::hide);
    UnuseMemory(document->selectPoints);
    if (prepare) document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
}

void kxShowHideCaret(DocumentRef ref, CaretVerb verb) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (!Has(document->attributes, hiliteStates) && document->rangeCount == 0) CaretVerbOnDevice(document, verb);
    UnuseMemory(ref);
}

Bool16 kxCaretShown(DocumentRef ref) {
    return WithRecord<DocumentRecord>(ref, [](DocumentRecord* document) -> Bool16 {
        return Has(document->attributes, DocumentAttribute::caretShown);
    });
}

// What counts is whether both bits are clear before and after the change. If the deactivated state
// is already alternate and the active one becomes alternate too, the highlight was not normal and
// still is not, so the bits change but no style is told and nothing is drawn.
extern "C" void kxSetHiliteStates(DocumentRef ref, HiliteState active, HiliteState deactivated, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool normalBefore = !Has(document->attributes, hiliteStates);
    SetStateBit(document, active, DocumentAttribute::activeHiliteAlternate);
    SetStateBit(document, deactivated, DocumentAttribute::inactiveHiliteAlternate);
    const bool normalAfter = !Has(document->attributes, hiliteStates);
    if (normalBefore == normalAfter) {
        // The state stays normal, so an insertion point only has its caret refreshed; a selected
        // range needs nothing.
        if (normalAfter && document->rangeCount == 0 && mode != DrawMode::none) {
            DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
            kxDrawCaret(document, CaretVerb::refresh);
            document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
        }
    } else if (mode == DrawMode::none) {
        // Nothing is to be drawn, so the styles hear of the change without a device being prepared
        // and the selection is left as it stands.
        TellStyles(document, active, deactivated, DrawMode::none);
    } else {
        DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
        // The order is mirrored: going to normal, the styles act first and the highlight is put on
        // over their result; leaving normal, the highlight comes off before the styles change what
        // lies under it.
        if (normalAfter) {
            TellStyles(document, active, deactivated, mode);
            kxDrawSelection(document, 0, nullptr, CaretVerb::highlightOn);
        } else {
            kxDrawSelection(document, 0, nullptr, CaretVerb::highlightOff);
            TellStyles(document, active, deactivated, mode);
        }
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    }
    UnuseMemory(ref);
}

extern "C" void kxGetHiliteStates(DocumentRef ref, HiliteState* active, HiliteState* deactivated) {
    // The attributes are copied out, so the record is already let go when the results are written.
    // Either result pointer may be null.
    const DocumentAttribute attributes =
        WithRecord<DocumentRecord>(ref, [](DocumentRecord* document) { return document->attributes; });
    const auto state = [&](DocumentAttribute bit) {
        return Has(attributes, bit) ? HiliteState::alternate : HiliteState::normal;
    };
    if (active != nullptr) *active = state(DocumentAttribute::activeHiliteAlternate);
    if (deactivated != nullptr) *deactivated = state(DocumentAttribute::inactiveHiliteAlternate);
}

Bool16 kxCaretRectangle(DocumentRef ref, int32_t offset, Rectangle* out) {
    // Layout comes before the record is taken into use and before a line is looked up, since the
    // rectangle is read from the laid-out line records.
    kxFormatThrough(ref, offset, 0);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    SelectPoint point{};
    if (offset == currentPosition) {
        point = UseRecords<SelectPoint>(document->selectPoints)[0];
        UnuseMemory(document->selectPoints);
    } else {
        // Only the offset is known here, so the point is marked stale to make kxComputeSelectPoint
        // fill in the record index and caretH used below.
        point.offset = kxPinOffset(document, offset);
        point.unitRange = {point.offset, point.offset};
        point.flags = SelectPointFlags::stale;
    }
    if (Has(point.flags, SelectPointFlags::stale)) kxComputeSelectPoint(document, &point);
    TextBlock* const block = kxFindTextBlock(document, point.offset, nullptr, false, false);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The index is held to the last record: with 5 records, an index of 7 reads record 4.
    const LinePoint& line = points[std::min<size_t>(point.linePointIndex, points.size() - 1)];
    // caretH counts from the left edge of the run. With the run at 120, caretH 15 and a horizontal
    // draw origin of 100, the rectangle spans 135 to 136 in the document and 35 to 36 in the view.
    out->left = line.bounds.left + point.caretH;
    out->right = out->left + 1;
    out->top = line.bounds.top;
    out->bottom = line.bounds.bottom;
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    out->top -= document->drawOrigin.v;
    out->bottom -= document->drawOrigin.v;
    out->left -= document->drawOrigin.h;
    out->right -= document->drawOrigin.h;
    // The answer describes the document's current selection, not the `offset` that was asked
    // about.
    const Bool16 insertionPoint = document->rangeCount == 0 ? 1 : 0;
    UnuseMemory(ref);
    return insertionPoint;
}

Bool16 kxIdle(DocumentRef ref) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // Read before the idle procedure runs, so a change that procedure makes to the pending mode
    // also shows in the answer.
    const DrawMode pendingBefore = document->keyBufferDrawMode;
    const CaretVerb verb = kxCaretBlinkDue(document) != 0 ? CaretVerb::blinkPhaseChanged : CaretVerb::blinkPhaseSame;
    document->procs.idleProc(document,
                             verb == CaretVerb::blinkPhaseChanged ? IdlePhase::newSecond : IdlePhase::sameSecond);
    if (!Has(document->attributes, hiliteStates | DocumentAttribute::inputInactive)) {
        // Buffered keys go in before the caret is handled, so rangeCount and the select points are
        // read as the flush left them.
        if (document->keyBufferDrawMode != DrawMode::none) kxFlushKeyBuffer(ref);
        if (document->rangeCount == 0) CaretVerbOnDevice(document, verb);
    }
    const Bool16 changed = document->keyBufferDrawMode != pendingBefore ? 1 : 0;
    UnuseMemory(ref);
    return changed;
}

}  // namespace kx
