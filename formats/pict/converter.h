// The converter of pictures in the classic drawing-opcode format (version 1 with byte opcodes, version 2
// with word opcodes) into the window system's memory metafiles, as the RTF reader meets them.
//
// The picture is hostile input: every read goes through one bounded big-endian cursor, so that a read past
// the end of the bytes fails the conversion instead of leaving them, and every count, size and coordinate
// is checked before anything is allocated for it. A conversion takes time in proportion to its input.
#pragma once

#include <windows.h>

#include <cstdint>

#include "kxtext/geometry.h"
#include "kxtext/memory.h"

namespace kx {

// The opcodes the converter carries out or treats apart; version 1 pictures use the low byte.
namespace PictOp {
inline constexpr uint16_t clipRgn = 0x0001;
inline constexpr uint16_t txFont = 0x0003;
inline constexpr uint16_t txFace = 0x0004;
inline constexpr uint16_t pnSize = 0x0007;
inline constexpr uint16_t pnMode = 0x0008;
inline constexpr uint16_t pnPat = 0x0009;
inline constexpr uint16_t fillPat = 0x000A;
inline constexpr uint16_t ovSize = 0x000B;
inline constexpr uint16_t origin = 0x000C;
inline constexpr uint16_t txSize = 0x000D;
inline constexpr uint16_t fgColor = 0x000E;
inline constexpr uint16_t bkColor = 0x000F;
inline constexpr uint16_t txRatio = 0x0010;
inline constexpr uint16_t version = 0x0011;
inline constexpr uint16_t rgbFgCol = 0x001A;
inline constexpr uint16_t rgbBkCol = 0x001B;
inline constexpr uint16_t line = 0x0020;
inline constexpr uint16_t lineFrom = 0x0021;
inline constexpr uint16_t shortLine = 0x0022;
inline constexpr uint16_t shortLineFrom = 0x0023;
inline constexpr uint16_t longText = 0x0028;
inline constexpr uint16_t dhText = 0x0029;
inline constexpr uint16_t dvText = 0x002A;
inline constexpr uint16_t dhdvText = 0x002B;
inline constexpr uint16_t fontName = 0x002C;
inline constexpr uint16_t glyphState = 0x002E;
inline constexpr uint16_t firstShape = 0x0030;  // rectangles, round rectangles, ovals, arcs, polygons, regions
inline constexpr uint16_t lastShape = 0x008F;
inline constexpr uint16_t bitsRect = 0x0090;
inline constexpr uint16_t bitsRgn = 0x0091;
inline constexpr uint16_t packBitsRect = 0x0098;
inline constexpr uint16_t packBitsRgn = 0x0099;
inline constexpr uint16_t directBitsRect = 0x009A;
inline constexpr uint16_t directBitsRgn = 0x009B;
inline constexpr uint16_t shortComment = 0x00A0;
inline constexpr uint16_t longComment = 0x00A1;
inline constexpr uint16_t endPicture = 0x00FF;
}  // namespace PictOp

// The width and height of a converted picture, in picture units.
struct PictExtent {
    int32_t width;
    int32_t height;
};

// The reading position in a picture's bytes. A read that would pass `end` reads zeros, moves to the end
// and sets `overrun`; the interpreter fails the conversion on it after the opcode.
struct PictCursor {
    const uint8_t* at;
    const uint8_t* end;
    bool overrun;
    uint8_t version;        // 1 or 2, from the picture's header
    MemoryGlobals* memory;  // where the conversion's blocks come from
    // Blocks of the opcode being carried out, held here so that a failure raised midway frees them too.
    MemoryRef scratch[4];
};

// The cursor's scratch slots: the text of a string being drawn, and the blocks of the pixel image being read
// and drawn (its colour table, its pixel data and the bitmap made from them).
enum PictScratch : uint8_t { pictTextSlot = 0, pictColorSlot = 1, pictDataSlot = 2, pictBitsSlot = 3 };

// A pen, a brush and the picture's other drawing state, mirrored for the metafile.
struct PictPen {
    int32_t style;  // PS_SOLID or PS_NULL
    int32_t widthX;
    int32_t widthY;
    COLORREF color;
};
struct PictBrush {
    UINT style;  // BS_SOLID, BS_HOLLOW or BS_PATTERN
    COLORREF color;
    HBITMAP pattern;  // the bitmap of a pattern brush, else null
};
// A polygon: its points are POINTs (x horizontal, y vertical) in a block of 8-byte records.
struct PictPolygon {
    int16_t size;
    Rectangle bounds;
    MemoryRef points;
    int32_t count;
};
// A region is kept as its size and bounds only; its scan lines are passed over.
struct PictRegion {
    int16_t size;
    Rectangle bounds;
};

struct PictDrawState {
    HDC dc;
    PictExtent extent;
    PictPen pen;
    HPEN penObject;
    PictBrush brush;
    HBRUSH brushObject;
    LOGFONTA font;
    HFONT fontObject;
    HBITMAP fillPattern;   // the monochrome bitmap behind a pattern brush, owned here
    MemoryRef penPattern;  // the last 8 pen-pattern bytes, kept but never drawn with
    Point ovalSize;        // v = height, h = width
    Rectangle lastRect;
    int16_t arcStart;
    int16_t arcSweep;
    POINT arcCentre;
    PictPolygon polygon;
    PictRegion region;
    MemoryRef shortLine;  // the polyline of short lines in progress (POINTs), or null
    int32_t shortLineCount;
    int32_t textH;
    int32_t textV;
};

// Converts the picture at `*picture` (`length` bytes, without the 512-byte file header) into a memory
// metafile whose window is the picture's extent, and answers it, or null when the picture is malformed,
// ends early or cannot be drawn. `*extent` gets the width and height as soon as the header is read.
// `*picture` is moved while the picture is read and set back before the call returns. The caller owns
// the metafile. The reference device context is neither drawn on nor changes the result. Every block and
// GDI object made is released on every path; a failure raised by the memory manager (out of memory) is
// raised again after that.
HMETAFILE ConvertPictToMetafile(MemoryGlobals* memory, const uint8_t** picture, int32_t length, PictExtent* extent,
                                HDC reference);

// Plays the opcodes from the cursor into the metafile device context until the end opcode: 0 when it was
// reached, 1 on failure. The drawing state lives and dies within the call.
int16_t PlayPictOpcodes(PictCursor* cursor, HDC dc, PictExtent extent, HDC reference);

// The readers. Each reads big-endian and advances; past the end it reads 0 and sets `overrun`.
uint8_t ReadPictByte(PictCursor* cursor);
int16_t ReadPictWord(PictCursor* cursor);
int32_t ReadPictLong(PictCursor* cursor);
// One byte in a version 1 picture, one unsigned word in version 2.
uint16_t ReadPictOpcode(PictCursor* cursor);
// Top, left, bottom, right.
Rectangle ReadPictRect(PictCursor* cursor);
// Vertical then horizontal, unchanged.
POINT ReadPictPointRaw(PictCursor* cursor);
// The same with a negative coordinate raised to 0.
POINT ReadPictPoint(PictCursor* cursor);
// A rectangle moved down and right, its size kept, so that neither its top nor its left is negative.
Rectangle ReadPictShapeRect(PictCursor* cursor);
void ShiftPictRect(Rectangle* rect);
// Three words, of which the high bytes make the colour.
COLORREF ReadPictRGB(PictCursor* cursor);
// The remaining bytes; never negative.
int32_t PictBytesLeft(const PictCursor* cursor);
// Passes over `count` bytes; a negative count or one beyond the end sets `overrun`.
void SkipPictBytes(PictCursor* cursor, int32_t count);
// Whether the next word has its top bit set (a pixel map rather than a bitmap follows); nothing is read.
bool PeekPictPixMapFlag(const PictCursor* cursor);
// In version 2, passes over the pad byte that follows data of odd length.
void SkipPictPad(PictCursor* cursor, int32_t dataLength);
// A long comment: kind word, size word, that many bytes, pad.
void SkipPictComment(PictCursor* cursor);
// Passes over a region (its size word, bounds and scan lines): 0, or 1 for a size below its header.
int16_t SkipPictRegion(PictCursor* cursor);
// The region's bounds moved as ShiftPictRect moves a shape's rectangle.
Rectangle PictRegionBoxToRect(const PictRegion& region);
// Passes over `rows` packed rows by their byte counts (a byte each when `rowBytes` is 250 or fewer, else a
// word), then the pad of everything passed over: 0, or 1 when the rows run past the end.
int16_t SkipPictPackedRows(PictCursor* cursor, int32_t rows, int32_t rowBytes);
// Releases the blocks of the pixel image the cursor holds (colour table, pixel data and bitmap), whether in
// use or not, and empties their slots.
void DisposePictRecord(PictCursor* cursor);

COLORREF PictColorRef(uint8_t red, uint8_t green, uint8_t blue);
// The colour of one of the eight classic colour numbers; false for any other number.
bool PictClassicColor(int32_t value, COLORREF* color);

// Each makes its GDI object from the state's description, selects it into the state's device context,
// deletes the object of the same kind the state held and keeps the new one; null, with nothing changed,
// when the object cannot be made.
HPEN SelectPictPen(PictDrawState* state);
HBRUSH SelectPictBrush(PictDrawState* state);
HFONT SelectPictFont(PictDrawState* state);
// Deletes the state's GDI objects and disposes of its blocks.
void ReleasePictState(PictDrawState* state);

}  // namespace kx
