// The caret, the idle check and pending input: the window system's caret on the document device's window,
// the one-second blink phase, the redraw of the runs that change with time, and the peek at the message queue
// that lets typing be buffered.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/memory.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// The default DocumentProcs::caretProc. Does nothing while the document shows no caret
// (DocumentAttribute::inputInactive, DocumentAttribute2::caretSuppressed), when its device has no window, or
// when points[0] belongs to another text than the current one. Otherwise carries out the verb on the window's
// caret, keeping DocumentAttribute::caretShown and caretCreated; a stale caret (selectPointsStale) is made
// again by the redraw and refresh verbs. Raises what laying out the caret's block raises.
void kxDefaultDocumentCaretProc(DocumentRecord* document, SelectPoint* points, CaretVerb verb);

// Works out where the caret of `point` stands and how high it is (from the style before it and the point's
// LinePoint), in device coordinates pinned to 16 bits, and carries out the verb: the show verbs make and show
// the caret when it is not shown, hide and highlightOff destroy it, recordPosition only notes it in
// DocumentRecord::caretPoint, redraw does nothing. A stale point is computed first; the line's page-area
// rectangle is announced for the time of the call. Nothing is left in use.
void kxPlaceCaret(DocumentRecord* document, SelectPoint* point, CaretVerb verb);

// Makes the window's caret `height` pixels high and DocInfo::caretWidth + 1 wide, unless one of that height
// is made already; a caret of another height is destroyed first. Records the height in the device. Answers 1.
// The position arguments are not used: the caller places the caret.
Bool16 kxCreateCaret(DocumentRecord* document, int32_t horizontal, int32_t vertical, int32_t height);

// The default DocumentProcs::idleProc. For a new second, while the highlight is in its normal state (or
// DocumentAttribute2::idleInAnyHiliteState is set), redraws every run of the current text whose style has
// StyleAttribute::redrawOnIdle, with draw mode 1.
void kxDefaultDocumentIdleProc(DocumentRecord* document, IdlePhase phase);

// Calls `visit(begin, end)` for each style run of the current text whose style redraws on idle, in text
// order: one pass over the runs. Nothing is in use during the calls, so `visit` may lay out and draw; it must
// not change the run list.
template <typename Visit>
void ForEachIdleRedrawRun(DocumentRecord* document, Visit visit);

// 1 when the run-time clock (whole seconds) has moved on since DocumentRecord::lastBlinkTime: the blink phase
// then toggles and the time is stored. The visible flag becomes the answer, or 0 while printing.
Bool16 kxCaretBlinkDue(DocumentRecord* document);
// The process-wide blink phase (0 or 1) and the visible flag of the last check.
int16_t CaretBlinkPhase();
int16_t CaretVisibleFlag();
// The clock kxCaretBlinkDue reads: whole seconds since the system started.
int32_t ClockSeconds();

// The default DocumentProcs::keysPendingProc: 1 while a character message waits for the document's window and
// no key-down message does; 0 without a window. Nothing is taken from the queue.
Bool16 kxDefaultDocumentKeysPendingProc(DocumentRecord* document, const uint8_t* bytes, int32_t length);

// The system colour of highlighted text's background, 0x00BBGGRR.
ColorRef GetHighlightColor(int32_t ignored);

// Whether runs of the style are redrawn by the idle procedure.
inline bool RedrawsOnIdle(const StyleInfo& style) {
    return style.styles[static_cast<int>(StyleAttribute::redrawOnIdle)] != 0;
}

template <typename Visit>
void ForEachIdleRedrawRun(DocumentRecord* document, Visit visit) {
    // The last run is the terminator: every real run ends where the next one begins.
    for (int32_t index = 0; index + 1 < GetMemorySize(document->styleRuns); ++index) {
        const auto* runs = static_cast<const FormatRun*>(UseMemory(document->styleRuns));
        const FormatRun run = runs[index];
        const int32_t end = std::min(runs[index + 1].offset, document->textLength);
        UnuseMemory(document->styleRuns);
        if (run.offset >= end || run.index >= GetMemorySize(document->styles)) continue;
        const auto* styles = static_cast<const StyleInfo*>(UseMemory(document->styles));
        const bool redraws = RedrawsOnIdle(styles[run.index]);
        UnuseMemory(document->styles);
        if (redraws) visit(run.offset, end);
    }
}

}  // namespace kx
