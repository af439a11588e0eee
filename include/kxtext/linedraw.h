// The state a drawing pass keeps across the lines of one text block.
#pragma once

#include "kxtext/draw.h"
#include "kxtext/runs.h"

namespace kx {

// Zero-filled for every block a pass draws and handed to every line of it. Numbers count from 1 over the
// whole text.
struct LineDrawContext {
    // A copy of the pass's walk, at the start of the paragraph being drawn; its paragraph's procedures draw the
    // line's shading, borders and highlight.
    StyleWalk walk;
    LinePoint* parStartPoint;  // the paragraph's first record
    int32_t parNumber;
    int32_t lineNumber;
    int32_t nextOffset;  // text offset after the last line drawn, or passed over when nothing is drawn
};

}  // namespace kx
