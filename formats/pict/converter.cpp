/*
 * Turns a stream of big-endian drawing opcodes into a memory metafile by replaying each one as GDI
 * calls. ConvertPictToMetafile reads the header, picks the extent and opens the metafile;
 * PlayPictOpcodes sets up the drawing state and runs the opcode loop, which sends each opcode to a
 * handler. Handlers share two objects: the cursor, which holds the read position and the overrun
 * flag, and the drawing state, which describes pen, brush and font and owns the GDI objects made
 * from them. Each handler must consume exactly its own operands, because the next opcode is read
 * wherever the cursor stops. Status results are 0 for success and 1 for failure, while memory
 * failures travel separately through Try and are raised again after cleanup.
 */
#include "formats/pict/converter.h"

#include <algorithm>
#include <cstring>

#include "formats/pict/pixmaps.h"
#include "formats/pict/shapes.h"
#include "formats/pict/skipping.h"
#include "formats/pict/text.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

inline constexpr uint16_t version1Word = 0x1101;
inline constexpr uint16_t version2Word = 0x0011;
inline constexpr uint16_t version2Check = 0x02FF;
inline constexpr uint16_t headerOpcode = 0x0C00;
// A resolution that marks the source rectangle as the picture's true extent.
inline constexpr int16_t sourceResolution = 288;
inline constexpr int32_t shortLineRoom = 50;

// Only a version 2 header fills the fields from check onwards. For version 1 they keep the zeros
// the caller initialised them with, so the version must be tested before they mean anything.
struct PictHeader {
    Rectangle frame;
    uint16_t versionWord;
    uint16_t check;
    uint16_t opcode;
    int16_t horizontalResolution;  // integer words of the 16.16 resolutions
    int16_t verticalResolution;
    Rectangle source;
};

// Looked up by value, not by position: 205, for example, gives red 221, green 8, blue 6.
struct ClassicColor {
    int32_t value;
    uint8_t red, green, blue;
};
constexpr ClassicColor classicColors[] = {
    {33, 0, 0, 0},    {30, 255, 255, 255}, {205, 221, 8, 6},   {341, 0, 128, 17},
    {409, 0, 0, 212}, {273, 2, 171, 234},  {137, 242, 8, 132}, {69, 252, 243, 5},
};

struct PenModeRop {
    int16_t mode;
    int rop;
};
constexpr PenModeRop penModes[] = {
    {8, R2_COPYPEN},    // pattern copy
    {9, R2_MERGEPEN},   // pattern or
    {10, R2_XORPEN},    // pattern xor
    {11, R2_MERGEPEN},  // pattern bit clear
    {12, R2_NOTCOPYPEN}, {13, R2_NOTMERGEPEN}, {14, R2_NOTXORPEN}, {15, R2_NOTMERGEPEN},
};

void ReadPictPair(PictCursor* cursor, int16_t* integer, int16_t* fraction) {
    *integer = ReadPictWord(cursor);
    *fraction = ReadPictWord(cursor);
}

// The 16 bytes after the version fields of a version 2 header: the two resolutions and the source rectangle.
void ReadPictHeaderTail(PictCursor* cursor, PictHeader* header) {
    // The fractional halves are read only to move the cursor past them. A resolution stored as the
    // words 288 and 0 leaves 288 in the header.
    int16_t fraction = 0;
    ReadPictPair(cursor, &header->horizontalResolution, &fraction);
    ReadPictPair(cursor, &header->verticalResolution, &fraction);
    header->source = ReadPictRect(cursor);
}

// 0 when the version word names a version this converter reads, else 1.
int16_t ReadPictHeader(PictCursor* cursor, PictHeader* header) {
    ReadPictWord(cursor);  // the picture's own size, not trusted
    header->frame = ReadPictRect(cursor);
    header->versionWord = static_cast<uint16_t>(ReadPictWord(cursor));
    // The order of these reads fixes where the opcodes begin. A version 2 header takes 40 bytes
    // from the size word on, a version 1 header 12, and the cursor must stand just past them when
    // this returns.
    if (header->versionWord == version2Word) {
        header->check = static_cast<uint16_t>(ReadPictWord(cursor));
        header->opcode = static_cast<uint16_t>(ReadPictWord(cursor));
        ReadPictLong(cursor);
        ReadPictHeaderTail(cursor, header);
        ReadPictLong(cursor);
        // Set here because ReadPictOpcode and SkipPictPad depend on it: opcodes are words and odd
        // data is padded only when it is 2.
        cursor->version = 2;
        return 0;
    }
    if (header->versionWord == version1Word) {
        cursor->version = 1;
        return 0;
    }
    return 1;
}

// A version 1 header has nothing further to verify; a version 2 header must also carry both fixed
// words.
bool CheckPictHeader(const PictHeader& header) {
    if (header.versionWord == version1Word) return true;
    return header.versionWord == version2Word && header.check == version2Check && header.opcode == headerOpcode;
}

// One matching resolution, horizontal or vertical, is enough to choose the source rectangle. A
// version 2 picture with 288 in either and a source of 0, 0, 300, 400 (top, left, bottom, right)
// becomes 400 wide and 300 high, whatever its frame says. A source top of -1 rules the source out.
Rectangle PictExtentRect(const PictHeader& header, uint8_t version) {
    const bool sourceIsExtent =
        version == 2 && header.source.top != -1 &&
        (header.horizontalResolution == sourceResolution || header.verticalResolution == sourceResolution);
    return sourceIsExtent ? header.source : header.frame;
}

// Clearing everything first matters because the caller's state is uninitialised, and a null handle
// or block is how the other functions know that nothing is held yet. Only descriptions are set
// here; no GDI object is made until one of the Select functions runs.
void StartPictState(PictDrawState* state, HDC dc, PictExtent extent) {
    *state = {};
    state->dc = dc;
    state->extent = extent;
    state->pen = {PS_SOLID, 1, 1, PictColorRef(0, 0, 0)};
    state->brush = {BS_SOLID, PictColorRef(0, 0, 0), nullptr};
    // A negative height asks GDI for a character height of 9 logical units, rather than a cell
    // height.
    state->font.lfHeight = -9;
}

// The foreground colour goes to both pen and brush.
int16_t SetPictForeColor(PictDrawState* state, COLORREF color) {
    state->pen.color = color;
    state->brush.color = color;
    return SelectPictPen(state) != nullptr && SelectPictBrush(state) != nullptr ? 0 : 1;
}

// Both sizes 0 hide the pen for this once; a 0 is taken as 1.
int16_t ReadPictPenSize(PictCursor* cursor, PictDrawState* state) {
    const int16_t first = ReadPictWord(cursor);
    const int16_t second = ReadPictWord(cursor);
    // The description's style is put back after the pen is made, so the hidden pen lasts only
    // until the next SelectPictPen. Sizes 0 and 3 give widths 1 and 3 and a visible pen, since
    // hiding needs both to be 0.
    const int32_t kept = state->pen.style;
    if (first == 0 && second == 0) state->pen.style = PS_NULL;
    state->pen.widthX = first == 0 ? 1 : first;
    state->pen.widthY = second == 0 ? 1 : second;
    const HPEN pen = SelectPictPen(state);
    state->pen.style = kept;
    return pen != nullptr ? 0 : 1;
}

// A mode the table lacks keeps the raster operation and hides the pen until it is next made.
int16_t SetPictPenMode(PictCursor* cursor, PictDrawState* state) {
    const int16_t mode = ReadPictWord(cursor);
    const auto found = std::ranges::find(penModes, mode, &PenModeRop::mode);
    // A known mode acts on the device context alone and needs no new pen; mode 10, for example,
    // sets R2_XORPEN.
    if (found != std::end(penModes)) {
        SetROP2(state->dc, found->rop);
        return 0;
    }
    const int32_t kept = state->pen.style;
    state->pen.style = PS_NULL;
    const HPEN pen = SelectPictPen(state);
    state->pen.style = kept;
    return pen != nullptr ? 0 : 1;
}

int16_t ReadPictPenPattern(PictCursor* cursor, PictDrawState* state) {
    // The block is allocated for the first pattern and reused for later ones; ReleasePictState
    // disposes of it.
    if (state->penPattern == nullptr) state->penPattern = kxAllocateNewRef(cursor->memory, 1, 8, 0, 0);
    uint8_t bytes[8];
    for (uint8_t& byte : bytes) byte = ReadPictByte(cursor);
    WithRecords<uint8_t>(state->penPattern, [&](std::span<uint8_t> kept) { std::memcpy(kept.data(), bytes, 8); });
    return 0;
}

// The picture's pattern bits are 1 for the foreground; the bitmap's 0 bits are drawn in the text colour.
int16_t ReadPictPattern(PictCursor* cursor, PictDrawState* state) {
    // CreateBitmap expects each scan line padded to a word, so the 8 pattern bytes go to the even
    // offsets and the odd ones stay 0. A third pattern byte of 0xAA is stored inverted as 0x55 in
    // rows[4].
    uint8_t rows[16] = {};
    bool allOnes = true;
    for (int row = 0; row < 8; ++row) {
        rows[row * 2] = static_cast<uint8_t>(~ReadPictByte(cursor));
        // The byte is already inverted, so 0 here means the picture held 0xFF. Eight such rows are
        // plain foreground, which a solid brush expresses without a bitmap.
        allOnes = allOnes && rows[row * 2] == 0;
    }
    // A pattern brush keeps its own copy of the bits, so the bitmap behind it can go.
    if (state->fillPattern != nullptr) DeleteObject(state->fillPattern);
    // The handle is cleared at once, since a failure of CreateBitmap below returns early and
    // ReleasePictState would otherwise delete the old bitmap a second time.
    state->fillPattern = nullptr;
    state->brush.pattern = nullptr;
    if (allOnes) {
        state->brush.style = BS_SOLID;
        return 0;
    }
    state->fillPattern = CreateBitmap(8, 8, 1, 1, rows);
    if (state->fillPattern == nullptr) return 1;
    state->brush.style = BS_PATTERN;
    state->brush.pattern = state->fillPattern;
    return SelectPictBrush(state) != nullptr ? 0 : 1;
}

// The pointer is for brief use: each caller pairs this with UnuseMemory on the same block once it
// has finished with the points.
POINT* UseShortLine(PictDrawState* state) {
    return static_cast<POINT*>(UseMemory(state->shortLine));
}

// Adds one record to the polyline: with 2 points stored, the block is sized to 3 and the new point
// goes to index 2. The pointer is taken only after the block has grown, so none is held across the
// change of size. The count rises last and so covers only points already written.
void AppendPictLinePoint(PictDrawState* state, POINT point) {
    ReserveRecords(state->shortLine, state->shortLineCount + 1);
    SetMemorySize(state->shortLine, state->shortLineCount + 1);
    UseShortLine(state)[state->shortLineCount] = point;
    UnuseMemory(state->shortLine);
    ++state->shortLineCount;
}

// Draws the polyline of short lines in progress with a solid pen and no fill, and ends it.
int16_t DrawPictShortLine(PictDrawState* state) {
    // With no polyline in progress there is nothing to do, which lets the callers call this
    // unconditionally. A polyline is drawn when the next one starts or at the end opcode; opcodes
    // in between leave it open.
    if (state->shortLine == nullptr) return 0;
    const UINT brushStyle = state->brush.style;
    // The hollow style is lent to the description just long enough to make one brush. The real
    // style goes back before the error check, and the final SelectPictBrush puts the real brush
    // back into the device context for later shapes.
    state->brush.style = BS_HOLLOW;
    const bool made = SelectPictBrush(state) != nullptr;
    state->brush.style = brushStyle;
    state->pen.style = PS_SOLID;
    if (!made || SelectPictPen(state) == nullptr) return 1;
    // A polyline of one point draws nothing, which the window system answers as a failure; that is no
    // fault of the picture.
    Polyline(state->dc, UseShortLine(state), state->shortLineCount);
    UnuseMemory(state->shortLine);
    // Emptying the block and the count together marks the polyline as ended. On the earlier
    // failure return the block stays in the state, and ReleasePictState frees it.
    state->shortLine = DisposeMemory(state->shortLine);
    state->shortLineCount = 0;
    return SelectPictBrush(state) != nullptr ? 0 : 1;
}

// Draws any earlier polyline, then opens a new one with the start point and, unless the
// displacement is zero, its end. A start at x 10, y 20 with dh 5 and dv -3 stores (10, 20) and
// (15, 17).
int16_t StartPictShortLine(PictCursor* cursor, PictDrawState* state) {
    const POINT start = ReadPictPointRaw(cursor);
    // The displacements are signed bytes, so 0xFD means -3; without the cast it would move the
    // point by 253.
    const auto dh = static_cast<int8_t>(ReadPictByte(cursor));
    const auto dv = static_cast<int8_t>(ReadPictByte(cursor));
    if (DrawPictShortLine(state) != 0) return 1;
    state->shortLine = kxAllocateNewRef(cursor->memory, sizeof(POINT), 0, shortLineRoom, 0);
    AppendPictLinePoint(state, start);
    if (dh != 0 || dv != 0) AppendPictLinePoint(state, {start.x + dh, start.y + dv});
    return 0;
}

// Extends the open polyline by a displacement from its last point. Without an open polyline there
// is no point to start from, and the conversion fails.
int16_t AddPictShortLine(PictCursor* cursor, PictDrawState* state) {
    const auto dh = static_cast<int8_t>(ReadPictByte(cursor));
    const auto dv = static_cast<int8_t>(ReadPictByte(cursor));
    if (state->shortLine == nullptr) return 1;
    if (dh == 0 && dv == 0) return 0;
    POINT last{};
    // Index count - 1 is valid because StartPictShortLine stores at least the start point whenever
    // it creates the block.
    GetMemoryRecord(state->shortLine, state->shortLineCount - 1, &last);
    AppendPictLinePoint(state, {last.x + dh, last.y + dv});
    return 0;
}

// Joins an open polyline if there is one. Otherwise the line starts at the device context's
// current position, which an earlier LineTo has moved to its own end point.
int16_t DoPictLineFrom(PictCursor* cursor, PictDrawState* state) {
    const POINT point = ReadPictPoint(cursor);
    if (state->shortLine != nullptr)
        AppendPictLinePoint(state, point);
    else
        LineTo(state->dc, point.x, point.y);
    return 0;
}

int16_t DoPictOrigin(PictCursor* cursor, PictDrawState* state) {
    const int32_t v = std::max<int32_t>(ReadPictWord(cursor), 0);
    const int32_t h = std::max<int32_t>(ReadPictWord(cursor), 0);
    SetWindowOrgEx(state->dc, h, v, nullptr);
    return 0;
}

int16_t DoPictClassicColor(PictCursor* cursor, PictDrawState* state, bool foreground) {
    COLORREF color = 0;
    // A number outside the table fails the whole conversion instead of falling back to a default
    // colour.
    if (!PictClassicColor(ReadPictLong(cursor), &color)) return 1;
    if (foreground) return SetPictForeColor(state, color);
    // The background colour is a setting of the device context, so unlike the foreground it needs
    // no new pen or brush.
    SetBkColor(state->dc, color);
    return 0;
}

int16_t DoPictRGBColor(PictCursor* cursor, PictDrawState* state, bool foreground) {
    if (cursor->version == 1) {
        // The three colour words are still passed over, or the next opcode would be read from the
        // middle of them.
        SkipPictBytes(cursor, 6);
        return 0;
    }
    const COLORREF color = ReadPictRGB(cursor);
    if (foreground) return SetPictForeColor(state, color);
    SetBkColor(state->dc, color);
    return 0;
}

// The shape opcodes: the high nibble names the shape, the low one the verb, with sameShapeBit on the verbs
// that draw the last shape of the kind again.
enum class ShapeFamily : uint16_t {
    rect = 0x30,
    roundRect = 0x40,
    oval = 0x50,
    arc = 0x60,
    polygon = 0x70,
    region = 0x80,
};
inline constexpr uint16_t shapeFamilyMask = 0xF0;
enum class ShapeAction : uint16_t { frame = 0, paint = 1, erase = 2, invert = 3, fill = 4 };
inline constexpr uint16_t shapeActionMask = 0x07;
inline constexpr uint16_t sameShapeBit = 0x08;

// What the converter does with a shape: an erase or an invert is passed over, and a fill is drawn as a paint.
enum class ShapeVerb { frame, paint, skip };
struct ShapeOpcode {
    ShapeVerb verb;
    bool same;  // on the last shape of its kind
};
// Opcode 0x5C has action 4 with the same-shape bit set, so it decodes as a paint of the last
// shape. The action values 5 to 7, which have no name, fall into the default together with erase
// and invert.
ShapeOpcode DecodeShapeOpcode(uint16_t opcode) {
    const bool same = (opcode & sameShapeBit) != 0;
    switch (static_cast<ShapeAction>(opcode & shapeActionMask)) {
        case ShapeAction::frame: return {ShapeVerb::frame, same};
        case ShapeAction::paint:
        case ShapeAction::fill: return {ShapeVerb::paint, same};
        default: return {ShapeVerb::skip, false};
    }
}

// lastRect is a single field that arcs use as well, so a same-shape opcode draws with whichever
// rectangle was stored last.
int16_t DoPictRectShape(PictCursor* cursor, PictDrawState* state, ShapeFamily family, ShapeOpcode shape) {
    if (!shape.same) {
        // Framed rectangles and round rectangles keep their coordinates; every other one is shifted.
        const bool shifted = shape.verb == ShapeVerb::paint || family == ShapeFamily::oval;
        state->lastRect = shifted ? ReadPictShapeRect(cursor) : ReadPictRect(cursor);
    }
    const bool frame = shape.verb == ShapeVerb::frame;
    switch (family) {
        case ShapeFamily::rect:
            return frame ? FramePictRect(state, state->lastRect) : PaintPictRect(state, state->lastRect);
        case ShapeFamily::roundRect:
            return frame ? FramePictRoundRect(state, state->lastRect) : PaintPictRoundRect(state, state->lastRect);
        // Only ovals arrive here, because DoPictShapeOpcode sends arcs, polygons and regions to
        // their own handlers.
        default: return frame ? FramePictOval(state, state->lastRect) : PaintPictOval(state, state->lastRect);
    }
}

// A same-arc opcode still carries operands: two new angles to use with the stored rectangle.
int16_t DoPictArcShape(PictCursor* cursor, PictDrawState* state, ShapeOpcode shape) {
    if (shape.same)
        ReadPictAngles(cursor, &state->arcStart, &state->arcSweep);
    else
        ReadPictArc(cursor, &state->lastRect, &state->arcStart, &state->arcSweep);
    // Computed afresh for each arc, since a rectangle or oval drawn in between may have replaced
    // lastRect.
    state->arcCentre = PictRectCentre(state->lastRect);
    return shape.verb == ShapeVerb::frame ? DrawPictArc(state, state->lastRect, state->arcStart, state->arcSweep)
                                          : DrawPictPie(state, state->lastRect, state->arcStart, state->arcSweep);
}

int16_t DoPictPolyShape(PictCursor* cursor, PictDrawState* state, ShapeOpcode shape) {
    if (!shape.same && ReadPictPolygon(cursor, &state->polygon) != 0) return 1;
    // A same-polygon opcode before any polygon, or a polygon of fewer than two points, has nothing to draw.
    if (state->polygon.points == nullptr || state->polygon.count < 2) return 0;
    return shape.verb == ShapeVerb::frame ? FramePictPolygon(state, state->polygon)
                                          : PaintPictPolygon(state, state->polygon);
}

// Only a region's size and bounds are kept, so it is framed or painted as its bounding rectangle.
int16_t DoPictRegionShape(PictCursor* cursor, PictDrawState* state, ShapeOpcode shape) {
    const bool frame = shape.verb == ShapeVerb::frame;
    if (shape.same) {
        if (cursor->version == 1) return 0;
        // A size of 0 means that no region has been stored yet. In version 2 that fails the
        // conversion, whereas version 1 passes over every same-region opcode.
        if (state->region.size == 0) return 1;
        return frame ? FramePictRect(state, state->region.bounds) : PaintPictRect(state, state->region.bounds);
    }
    Rectangle shifted{};
    if (ReadPictRegionBox(cursor, &state->region, &shifted) != 0) return 1;
    if (state->region.size == 0) return 0;
    if (frame) return FramePictRect(state, shifted);
    // The test for an empty box looks at the bounds as they were read, and applies to painting
    // only.
    const Rectangle& read = state->region.bounds;
    if (read.top == 0 && read.left == 0 && read.bottom == 0 && read.right == 0) return 0;
    return PaintPictRect(state, shifted);
}

int16_t DoPictShapeOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode) {
    const ShapeOpcode shape = DecodeShapeOpcode(opcode);
    const auto family = static_cast<ShapeFamily>(opcode & shapeFamilyMask);
    // An erase or invert draws nothing, but its operands must still be consumed to bring the
    // cursor to the next opcode.
    if (shape.verb == ShapeVerb::skip) return SkipPictOpcode(cursor, opcode);
    switch (family) {
        case ShapeFamily::arc: return DoPictArcShape(cursor, state, shape);
        case ShapeFamily::polygon: return DoPictPolyShape(cursor, state, shape);
        case ShapeFamily::region: return DoPictRegionShape(cursor, state, shape);
        default: return DoPictRectShape(cursor, state, family, shape);
    }
}

// The direct-colour images carry a base-address long first, which in version 2 must be the usual one.
int16_t DoPictDirectBits(PictCursor* cursor, PictDrawState* state, bool withRegion) {
    if (cursor->version == 1)
        return SkipPictOpcode(cursor, withRegion ? PictOp::directBitsRgn : PictOp::directBitsRect);
    if (ReadPictLong(cursor) != 0x000000FF) return 1;
    return withRegion ? DoPictBitsRgn(cursor, state, false) : DoPictBitsRect(cursor, state, false);
}

// The central dispatch. The shape range 0x30 to 0x8F is tested first, so the switch needs no case
// for any of those opcodes. An opcode without a case goes to SkipPictOpcode, whose result decides
// whether the conversion continues.
int16_t DoPictOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode) {
    using namespace PictOp;
    if (opcode >= firstShape && opcode <= lastShape) return DoPictShapeOpcode(cursor, state, opcode);
    switch (opcode) {
        // The clipping region is passed over, so it places no clip on the metafile.
        case clipRgn: return SkipPictRegion(cursor);
        case txFont:
        case txFace:
        case txSize:
        case txRatio: return DoPictFontOpcode(cursor, state, opcode);
        case fontName:
        case glyphState:
            return cursor->version == 2 ? DoPictFontOpcode(cursor, state, opcode) : SkipPictOpcode(cursor, opcode);
        case pnSize: return ReadPictPenSize(cursor, state);
        case pnMode: return SetPictPenMode(cursor, state);
        case pnPat: return ReadPictPenPattern(cursor, state);
        case fillPat: return ReadPictPattern(cursor, state);
        case ovSize: {
            const POINT size = ReadPictPointRaw(cursor);
            // The point holds x then y, while the oval size holds v then h. The words 16 and 24
            // arrive as x 24, y 16 and are stored as height 16, width 24.
            state->ovalSize = {size.y, size.x};
            return 0;
        }
        case origin: return DoPictOrigin(cursor, state);
        case fgColor: return DoPictClassicColor(cursor, state, true);
        case bkColor: return DoPictClassicColor(cursor, state, false);
        case rgbFgCol: return DoPictRGBColor(cursor, state, true);
        case rgbBkCol: return DoPictRGBColor(cursor, state, false);
        case line: {
            const POINT from = ReadPictPoint(cursor);
            const POINT to = ReadPictPoint(cursor);
            // The line is drawn at once, even while a polyline of short lines is open, and its end
            // becomes the current position for a later lineFrom.
            MoveToEx(state->dc, from.x, from.y, nullptr);
            LineTo(state->dc, to.x, to.y);
            return 0;
        }
        case lineFrom: return DoPictLineFrom(cursor, state);
        case shortLine: return StartPictShortLine(cursor, state);
        case shortLineFrom: return AddPictShortLine(cursor, state);
        case longText:
        case dhText:
        case dvText:
        case dhdvText: return DoPictTextOpcode(cursor, state, opcode);
        case bitsRect:
        case packBitsRect: return DoPictBitsRect(cursor, state, opcode == bitsRect);
        case bitsRgn:
        case packBitsRgn: return DoPictBitsRgn(cursor, state, opcode == bitsRgn);
        case directBitsRect: return DoPictDirectBits(cursor, state, false);
        case directBitsRgn: return DoPictDirectBits(cursor, state, true);
        // A short comment is its kind word alone, without a size or data.
        case shortComment: SkipPictBytes(cursor, 2); return 0;
        case longComment: SkipPictComment(cursor); return 0;
        default: return SkipPictOpcode(cursor, opcode);
    }
}

int16_t RunPictOpcodes(PictCursor* cursor, PictDrawState* state) {
    for (;;) {
        const uint16_t opcode = ReadPictOpcode(cursor);
        // Tested before the opcode is used, because a read past the end gives zeros that would
        // look like a real opcode. This also ends the loop for a picture that lacks an end opcode.
        if (cursor->overrun) return 1;
        if (opcode == PictOp::endPicture) {
            if (DrawPictShortLine(state) != 0) return 1;
            RestoreDC(state->dc, -1);
            return 0;
        }
        // A handler can report success after reading zeros past the end, so the flag is tested
        // along with its result.
        if (DoPictOpcode(cursor, state, opcode) != 0 || cursor->overrun) return 1;
    }
}

// The metafile's settings before the first opcode: the picture's units on its window, and the defaults of
// the picture's drawing port.
void StartPictMetafile(HDC dc, const Rectangle& window) {
    // The mapping mode must come first: GDI ignores SetWindowExtEx in the modes with fixed units.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, window.left, window.top, nullptr);
    SetWindowExtEx(dc, window.Width(), window.Height(), nullptr);
    SetROP2(dc, R2_COPYPEN);
    SetTextAlign(dc, TA_BASELINE);
    SetTextColor(dc, PictColorRef(0, 0, 0));
    SetBkColor(dc, PictColorRef(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
}

// The metafile, or null; a failure raised while the opcodes played comes back in `*failure`, with the
// metafile deleted.
HMETAFILE DrawPictMetafile(PictCursor* cursor, const Rectangle& window, HDC reference, FailureCode* raised) {
    const HDC dc = CreateMetaFileA(nullptr);
    if (dc == nullptr) return nullptr;
    StartPictMetafile(dc, window);
    // Starts as a failure, so an exception from Try that prevents the assignment cannot pass for
    // success.
    int16_t played = 1;
    const FailureCode failure = Try(cursor->memory, [&] {
        played = PlayPictOpcodes(cursor, dc, {window.Width(), window.Height()}, reference);
    });
    // Called on every outcome, because closing is what ends the metafile device context and yields
    // the handle. A partial metafile is then deleted below.
    const HMETAFILE metafile = CloseMetaFile(dc);
    if (failure == FailureCode::none && played == 0) return metafile;
    if (metafile != nullptr) DeleteMetaFile(metafile);
    *raised = failure;
    return nullptr;
}

}  // namespace

// The other readers are all built on this one, so the bounds test here covers them too. Once at
// the end the cursor stays there, and further reads keep giving 0.
uint8_t ReadPictByte(PictCursor* cursor) {
    if (cursor->at >= cursor->end) {
        cursor->overrun = true;
        return 0;
    }
    return *cursor->at++;
}

int16_t ReadPictWord(PictCursor* cursor) {
    // The high byte is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated. The bytes 0xFF, 0xFE give -2.
    const uint8_t high = ReadPictByte(cursor);
    return static_cast<int16_t>(high << 8 | ReadPictByte(cursor));
}

int32_t ReadPictLong(PictCursor* cursor) {
    const auto high = static_cast<uint16_t>(ReadPictWord(cursor));
    // Both halves are made unsigned before they are joined; otherwise a low word of 0xFFFF would
    // sign-extend over the high half, turning 65535 into -1.
    return static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | static_cast<uint16_t>(ReadPictWord(cursor)));
}

uint16_t ReadPictOpcode(PictCursor* cursor) {
    return cursor->version == 1 ? ReadPictByte(cursor) : static_cast<uint16_t>(ReadPictWord(cursor));
}

Rectangle ReadPictRect(PictCursor* cursor) {
    Rectangle rect{};
    rect.top = ReadPictWord(cursor);
    rect.left = ReadPictWord(cursor);
    rect.bottom = ReadPictWord(cursor);
    rect.right = ReadPictWord(cursor);
    return rect;
}

POINT ReadPictPointRaw(PictCursor* cursor) {
    const int32_t v = ReadPictWord(cursor);
    const int32_t h = ReadPictWord(cursor);
    return {h, v};
}

POINT ReadPictPoint(PictCursor* cursor) {
    const POINT point = ReadPictPointRaw(cursor);
    return {std::max<LONG>(point.x, 0), std::max<LONG>(point.y, 0)};
}

void ShiftPictRect(Rectangle* rect) {
    if (rect->top < 0) {
        // The far edge moves before the near one is cleared, since it needs the old value: top -5
        // and bottom 10 become 0 and 15, still 15 high.
        rect->bottom -= rect->top;
        rect->top = 0;
    }
    if (rect->left < 0) {
        rect->right -= rect->left;
        rect->left = 0;
    }
}

Rectangle ReadPictShapeRect(PictCursor* cursor) {
    Rectangle rect = ReadPictRect(cursor);
    ShiftPictRect(&rect);
    return rect;
}

COLORREF ReadPictRGB(PictCursor* cursor) {
    const auto red = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
    const auto green = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
    const auto blue = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
    return PictColorRef(red, green, blue);
}

int32_t PictBytesLeft(const PictCursor* cursor) {
    return static_cast<int32_t>(cursor->end - cursor->at);
}

void SkipPictBytes(PictCursor* cursor, int32_t count) {
    // The count is compared with the bytes left before the pointer moves, so no address beyond the
    // end is formed. Refusing negative counts keeps the cursor from running backwards over bytes
    // already read.
    if (count < 0 || count > PictBytesLeft(cursor)) {
        cursor->overrun = true;
        cursor->at = cursor->end;
        return;
    }
    cursor->at += count;
}

bool PeekPictPixMapFlag(const PictCursor* cursor) {
    // In big-endian order the first byte holds the word's top bit. Requiring two bytes means the
    // whole word is there.
    return PictBytesLeft(cursor) >= 2 && (cursor->at[0] & 0x80) != 0;
}

void SkipPictPad(PictCursor* cursor, int32_t dataLength) {
    if (cursor->version == 2 && (dataLength & 1) != 0) SkipPictBytes(cursor, 1);
}

void SkipPictComment(PictCursor* cursor) {
    ReadPictWord(cursor);  // the comment's kind
    // The size is unsigned: left as a signed word, 40000 would turn negative and fail the skip.
    const int32_t size = static_cast<uint16_t>(ReadPictWord(cursor));
    SkipPictBytes(cursor, size);
    SkipPictPad(cursor, size);
}

int16_t SkipPictRegion(PictCursor* cursor) {
    PictRegion dropped{};
    return ReadPictRegion(cursor, &dropped);
}

Rectangle PictRegionBoxToRect(const PictRegion& region) {
    Rectangle rect = region.bounds;
    ShiftPictRect(&rect);
    return rect;
}

int16_t SkipPictPackedRows(PictCursor* cursor, int32_t rows, int32_t rowBytes) {
    const bool wordCounts = rowBytes > 250;
    int32_t passed = 0;
    // Stopping at the overrun bounds the work by the input, as each row passed takes at least one
    // byte for its count. Without it, a large row count would go on looping over exhausted data.
    for (int32_t row = 0; row < rows && !cursor->overrun; ++row) {
        const int32_t count = wordCounts ? static_cast<uint16_t>(ReadPictWord(cursor)) : ReadPictByte(cursor);
        SkipPictBytes(cursor, count);
        // The count fields are included because the pad depends on the parity of everything passed
        // over. Three rows of 4, 5 and 5 bytes with byte counts make 5 + 6 + 6 = 17, so version 2
        // has a pad byte after them.
        passed += (wordCounts ? 2 : 1) + count;
    }
    SkipPictPad(cursor, passed);
    return cursor->overrun ? 1 : 0;
}

// The text slot is left alone, as it does not belong to the pixel image; PlayPictOpcodes empties
// all the slots at the end.
void DisposePictRecord(PictCursor* cursor) {
    for (const PictScratch slot : {pictColorSlot, pictDataSlot, pictBitsSlot}) {
        cursor->scratch[slot] = UnuseAllAndDisposeNonNil(cursor->scratch[slot]);
    }
}

COLORREF PictColorRef(uint8_t red, uint8_t green, uint8_t blue) {
    // Red takes the lowest byte, as COLORREF requires: red 221, green 8, blue 6 give 0x000608DD.
    return static_cast<COLORREF>(red | green << 8 | blue << 16);
}

bool PictClassicColor(int32_t value, COLORREF* color) {
    const auto found = std::ranges::find(classicColors, value, &ClassicColor::value);
    if (found == std::end(classicColors)) return false;
    *color = PictColorRef(found->red, found->green, found->blue);
    return true;
}

// The new pen is selected before the old one is deleted, because a GDI object must not be deleted
// while a device context still has it selected. Only widthX reaches CreatePen. The brush and font
// versions follow the same order.
HPEN SelectPictPen(PictDrawState* state) {
    const HPEN pen = CreatePen(state->pen.style, state->pen.widthX, state->pen.color);
    if (pen == nullptr) return nullptr;
    SelectObject(state->dc, pen);
    if (state->penObject != nullptr) DeleteObject(state->penObject);
    state->penObject = pen;
    return pen;
}

HBRUSH SelectPictBrush(PictDrawState* state) {
    LOGBRUSH description{};
    description.lbStyle = state->brush.style;
    description.lbColor = state->brush.color;
    // For a pattern brush GDI takes the bitmap handle through lbHatch; solid and hollow brushes
    // ignore the field.
    description.lbHatch =
        reinterpret_cast<ULONG_PTR>(state->brush.style == BS_PATTERN ? state->brush.pattern : nullptr);
    const HBRUSH brush = CreateBrushIndirect(&description);
    if (brush == nullptr) return nullptr;
    SelectObject(state->dc, brush);
    if (state->brushObject != nullptr) DeleteObject(state->brushObject);
    state->brushObject = brush;
    return brush;
}

HFONT SelectPictFont(PictDrawState* state) {
    const HFONT font = CreateFontIndirectA(&state->font);
    if (font == nullptr) return nullptr;
    SelectObject(state->dc, font);
    if (state->fontObject != nullptr) DeleteObject(state->fontObject);
    state->fontObject = font;
    return font;
}

void ReleasePictState(PictDrawState* state) {
    // The stock objects go back in first, so that the state's own can be deleted.
    if (state->penObject != nullptr) SelectObject(state->dc, GetStockObject(BLACK_PEN));
    if (state->brushObject != nullptr) SelectObject(state->dc, GetStockObject(WHITE_BRUSH));
    if (state->fontObject != nullptr) SelectObject(state->dc, GetStockObject(SYSTEM_FONT));
    if (state->penObject != nullptr) DeleteObject(state->penObject);
    if (state->brushObject != nullptr) DeleteObject(state->brushObject);
    if (state->fontObject != nullptr) DeleteObject(state->fontObject);
    if (state->fillPattern != nullptr) DeleteObject(state->fillPattern);
    state->penObject = nullptr;
    state->brushObject = nullptr;
    state->fontObject = nullptr;
    state->fillPattern = nullptr;
    // This is a second copy of the fillPattern handle, already deleted above, so it is only
    // cleared.
    state->brush.pattern = nullptr;
    state->penPattern = DisposeNonNilMemory(state->penPattern);
    state->polygon.points = DisposeNonNilMemory(state->polygon.points);
    state->shortLine = DisposeNonNilMemory(state->shortLine);
}

int16_t PlayPictOpcodes(PictCursor* cursor, HDC dc, PictExtent extent, HDC /*reference*/) {
    PictDrawState state;
    StartPictState(&state, dc, extent);
    // Failure is the starting value, to be replaced only if the loop returns normally.
    int16_t result = 1;
    const FailureCode failure = Try(cursor->memory, [&] { result = RunPictOpcodes(cursor, &state); });
    // Must run while the device context is still open, since it selects the stock objects back in.
    // The state and the scratch blocks are released before the failure is raised again, so that
    // neither depends on what a caller does.
    ReleasePictState(&state);
    for (MemoryRef& block : cursor->scratch) block = DisposeNonNilMemory(block);
    if (failure != FailureCode::none) RaiseFailure(cursor->memory, failure, cursor->memory->failureDetail);
    return result;
}

HMETAFILE ConvertPictToMetafile(MemoryGlobals* memory, const uint8_t** picture, int32_t length, PictExtent* extent,
                                HDC reference) {
    const uint8_t* const entry = *picture;
    // A negative length becomes an empty range, so the first header read sets the overrun and the
    // result is null. The version is a placeholder until the header is read.
    PictCursor cursor{entry, entry + std::max(length, 0), false, 1, memory, {}};
    HMETAFILE metafile = nullptr;
    FailureCode raised = FailureCode::none;
    PictHeader header{};
    if (ReadPictHeader(&cursor, &header) == 0 && !cursor.overrun) {
        // The extent is reported before the remaining header checks, so the caller receives it
        // even when those checks refuse the picture.
        const Rectangle window = PictExtentRect(header, cursor.version);
        *extent = {window.Width(), window.Height()};
        // A picture with no area could not be shown, and its window would divide by zero on playback.
        if (CheckPictHeader(header) && window.Width() > 0 && window.Height() > 0)
            metafile = DrawPictMetafile(&cursor, window, reference, &raised);
    }
    *picture = entry;
    // Raised only after the caller's picture pointer is back at its starting value. An ordinary
    // malformed picture leaves raised at none and simply returns null.
    if (raised != FailureCode::none) RaiseFailure(memory, raised, memory->failureDetail);
    return metafile;
}

}  // namespace kx
