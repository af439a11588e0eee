// Tab leaders, the marks of invisible characters, horizontal rules and list bullets: what the line drawer has
// drawn beside a run's text.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"

namespace kx {

// The default ParProcs::drawTabProc. record->pen and record->end are the gap's rectangle (top left and bottom
// right). A leader character (the tab's low 16 bits) is repeated as often as fits and drawn right-aligned
// to the gap's right edge, its top the walk's effective ascent above the gap's bottom; then the run's line
// decorations are drawn across the gap, unless the run's style underlines words only. Raises outOfMemory
// when the leader string cannot be had.
void kxDefaultParDrawTabProc(DocumentRecord* document, StyleWalk* walk, TabStop* tab, DrawRecord* record);

// The default DocumentProcs::drawInvisiblesProc, called after each run with the draw procedure's arguments:
// the horizontal rule of a rule style; while the document shows invisibles and does not print, the marks of
// paragraph, line and cell ends, container breaks, the end of the text and blanks (SpecialChar entries 2 to
// 8); and the bullet of a bulleted paragraph's first run. Raises outOfMemory when the character positions
// cannot be had.
void kxDefaultDocumentDrawInvisiblesProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                                         int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode mode);

// Selects the marks' font (the default style at 12 points, scaled by the document's view factor, made once
// on first use and kept in EngineGlobals::markFont) into the current device and answers its ascent on the
// document's device. Raises outOfMemory when the font cannot be entered in the cache.
int32_t kxSelectMarkFont(DocumentRecord* document);

// Draws the string's bytes with their top left at `at` on the current device; nothing for null or an empty
// string.
void kxDrawMarkString(DocumentRecord* document, const ShortString* mark, const Point* at);

// Draws a list bullet whose right edge is 5 pixels left of at->h and which is centred in the style's ascent
// plus descent above the base row at->v, (point size × 2 / 5) points across, in the style's text colour:
// hollowCircle and hollowSquare are outlines, the squares rectangles, any other kind a filled disc.
void kxDrawShapeMark(DocumentRecord* document, const Point* at, const StyleInfo* style, int32_t kind);

}  // namespace kx
