// How an operation redraws, and the verbs of the procedures that draw. Kept apart from the drawing records so
// that the procedure tables can name them without pulling those records in.
#pragma once

#include <cstdint>

namespace kx {

// What most operations that change the text, its formats, the selection or the view do on the screen. Hosts
// pass any of these, and operations hand them on unchanged unless they say otherwise.
enum class DrawMode : int16_t {
    none = 0,    // change state only; a drawing pass passes over the lines but still erases the page gaps
    update = 1,  // drawn as `direct`; many operations turn it into `offscreen` first
    direct = 2,  // lines straight onto the device, page gaps erased, caret hidden and redrawn
    // Lines straight onto the device; nothing of the page area erased, the caret left alone. Also what the
    // procedures that draw a run get while the line goes into the off-screen bitmap; they then draw transparently.
    directLinesOnly = 3,
    directLinesOnlyAlso = 4,  // a second code for the same drawing
    offscreen = 5,            // as `direct`, each line drawn into an off-screen bitmap first
    offscreenLinesOnly = 6,   // each line off-screen; nothing erased
    offscreenLinesOnlyAlso = 7,
    // The whole pass bracketed by DocumentProcs.drawNotifyProc; the lines drawn as in `direct`,
    // `directLinesOnly` and `directLinesOnlyAlso`, with the page area around them erased in all three.
    notified = 8,
    notifiedKeepCaret = 9,
    notifiedKeepCaretAlso = 10,
    erasePageArea = -32,  // when the page areas are drawn: erase them instead of calling the page procedure
};

// What DocumentProcs.drawNotifyProc is told.
enum class DrawNotifyVerb : int16_t {
    begin = 0,
    end = 1,
};

// What ParProcs.drawProc is asked to draw for a line.
enum class ParagraphDrawVerb : int16_t {
    borders = 0,
    highlight = 1,            // invert the selected part of the line
    bordersAndHighlight = 2,  // the borders, then the highlight
    shading = 3,              // behind the line, before its runs
};

}  // namespace kx
