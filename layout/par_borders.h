// The border and shading of a paragraph or table cell at one laid-out line, and the frame the border draws.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/text.h"

namespace kx {

// What kxGetParBorders writes; every member may be null. Rectangle-shaped results hold one value per side.
struct ParBorderOutputs {
    Rectangle* frame;
    Rectangle* sideWidths;
    int32_t* shading;
    uint32_t* border;
    int32_t* spaceAbove;
    int32_t* spaceBelow;
    Rectangle* sideColors;
};

// Non-zero when the paragraph of the line whose record is `point` (in `block`, records in use) has a border
// or shading to show there (or, without either, a cell's space above or below); fills the outputs then.
Bool16 kxGetParBorders(DocumentRecord* document, TextBlock* block, LinePoint* point, const ParBorderOutputs& out);
// The rectangle a paragraph's border frames at the line of `point`, in document coordinates.
void kxParBorderRect(DocumentRecord* document, const LinePoint* point, const ParInfo* par, Rectangle* out);

}  // namespace kx
