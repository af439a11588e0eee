// What the line drawer hands to the procedures that draw a run, a tab gap and invisible marks, and what it
// reports of each line.
#pragma once

#include "kxtext/drawmodes.h"
#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/geometry.h"

namespace kx {

// One run as it is drawn. Built afresh, zero-filled, for every line and passed by address to
// StyleProcs.drawProc, DocumentProcs.drawInvisiblesProc and ParProcs.drawTabProc, which may change it.
// Positions are device positions: document positions moved by the drawing offset, scaled, and shifted into the
// off-screen band while there is one.
struct DrawRecord {
    Point pen;  // where the run's text cell starts on its baseline
    // The run's right end on the same baseline; after the draw procedure, where the drawn text ended. For a tab
    // gap, pen and end together are the gap's rectangle.
    Point end;
    int32_t runOffset;     // text offset of the run's first byte
    int32_t aboveText;     // from the top of the run's rectangle down to the top of its text cell
    int32_t textHeight;    // the run's LinePoint::textTop, scaled
    LinePoint* point;      // the run's record, in its block's records (in use)
    Shape offscreenShape;  // while the line goes off-screen, the engine's empty shape; else null
    Point offscreenTop;    // while off-screen, the top and left of the band being drawn; else 0
    Point origin;          // the drawing offset plus the off-screen shift
    TextBlock* block;
};

// The place a drawn line took, so that the pass can erase what lies between lines.
struct LineExtent {
    Rectangle bounds;     // its bottom includes the line's cell fill
    int32_t areaIndex;    // page-area rectangle of the line; -1 while there is no previous line
    uint16_t cellNumber;  // table cell of the line, 0 outside tables
    uint16_t spare;
};

// The lines a run's decoration asks for.
enum class LineKinds : uint16_t {
    doubleUnderline = 0x01,
    dotted = 0x02,
    wordUnderline = 0x04,  // under the words only, not under the blanks between them
    underline = 0x08,      // a single underline that the engine draws itself
    overline = 0x10,
};
template <>
inline constexpr bool isFlagSet<LineKinds> = true;

}  // namespace kx

// Drawing a document.
namespace kx {
extern "C" {

// Draws the whole text of the document on `device` (the document's own for null) inside `visible` (its visible
// area for null), laid out in `page` (its page area for null), everything shifted by `delta` (none for null),
// then its page areas. What was given is in force only during the call: afterwards the document's own device
// and shapes are back, with DeviceChangeFlags device, pageArea and visibleArea set for what was swapped. A
// failure of layout or drawing is raised again once they are back.
void kxDisplay(DocumentRef document, DeviceRecord* device, Shape visible, Shape page, Point* delta, DrawMode mode);

}  // extern "C"
}  // namespace kx
