/*
 * Draws one run of a line on the current device: its text piece by piece, then the line-end
 * hyphen, the frame and the decorations. The draw record carries the pen in and the end point out,
 * and word underlines take their height from that end point, so the text has to come first. The
 * style walk is shared by all steps: font selection fills its effective style, which colours,
 * frame and lines then read, and the drawing loop swaps its style for each small-capitals piece
 * and puts it back. Device contexts are taken and given back in pairs.
 */
#include "platform/windows/draw_text.h"

#include <windows.h>

#include <algorithm>

#include "document/formats/style_walk.h"
#include "layout/char_locs.h"
#include "layout/pointing.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/colors.h"
#include "platform/windows/devices.h"
#include "platform/windows/machine.h"
#include "platform/windows/measure.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

constexpr ColorRef hiddenLineColor = 0x808080;
// The byte-position classes are asked for along with the word class, because a byte inside a
// multi-byte character must not pass for the start of a word.
constexpr CharClass skipMask = CharClass::wordChar | CharClass::lastByte | CharClass::middleByte;
constexpr CharClass insideUnit = CharClass::lastByte | CharClass::middleByte;
constexpr CharClass wordMask = CharClass::blank | CharClass::wordBreak | CharClass::wordChar | CharClass::control |
                               CharClass::tab | CharClass::lastByte | CharClass::middleByte;
// A byte of these classes closes a word and is used up with it, though it is not counted into the
// word.
constexpr CharClass endsAfter = CharClass::blank | CharClass::control | CharClass::tab;

// The document's own device serves whenever no current device is set.
DeviceRecord* DrawingDevice(DocumentRecord* document) {
    DeviceRecord* current = document->globals->currentDevice;
    return current != nullptr ? current : &document->device;
}

// ScaleLong works in place on the by-value copy, so the caller's number stays as it was. The
// factor is the document device's, even while another device is current.
int32_t Scaled(const DocumentRecord* document, int32_t value) {
    ScaleLong(document->device.scale.factor, 0, &value);
    return value;
}

// From the top of the run's line down to its baseline, on the device.
int32_t LineAscent(const DocumentRecord* document, const DrawRecord* record) {
    if (record->point == nullptr) return 0;
    const Rectangle& bounds = record->point->bounds;
    // A scaled line height of 20 with a textHeight of 5 puts the baseline 15 below the top.
    return Scaled(document, bounds.bottom - bounds.top) - record->textHeight;
}

int32_t RunWidthOnDevice(const DocumentRecord* document, const DrawRecord* record) {
    if (record->point == nullptr) return 0;
    return Scaled(document, record->point->bounds.right - record->point->bounds.left);
}

bool IsBoxed(const StyleInfo& style) {
    return AttributeWord(style, StyleAttribute::boxed) != 0;
}

// The style a lower-case piece of small capitals is drawn with; the run's own when the companion's index lies
// outside the style table.
StyleInfo* CompanionStyle(DocumentRecord* document, StyleWalk* walk, StyleInfo* runStyle) {
    const int32_t companion = runStyle->smallCapsStyle;
    if (companion < 0 || companion >= GetMemorySize(document->styles)) return runStyle;
    return &walk->styleBase[companion];
}

// Besides selecting the font, the procedure is handed walk->effectiveStyle to fill with the style
// really used, so colours and decorations may be read from it only after this call.
void SelectFont(DocumentRecord* document, StyleWalk* walk, StyleInfo* style, Bool16 offscreen) {
    style->procs.selectFontProc(document, style, walk->font, &walk->effectiveStyle, walk->overlayStyleId, offscreen);
}

// Coordinates go to the window system pinned to the range its 16-bit drawing takes.
void DrawSegment(DeviceContext dc, int32_t style, int32_t width, ColorRef color, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2) {
    HPEN pen = CreatePen(style, width, color);
    const HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, PinToShort(x1), PinToShort(y1), nullptr);
    LineTo(dc, PinToShort(x2), PinToShort(y2));
    // The pen has to leave the context before it is deleted, since GDI does not delete an object
    // that is still selected.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

// What stays the same for all pieces of a run. `top` is the y of the glyph cells' upper edge, not
// the baseline, to match the top alignment the text is drawn with.
struct PieceDrawing {
    DocumentRecord* document;
    StyleWalk* walk;
    DrawRecord* record;
    DeviceContext dc;
    DrawMode mode;
    int32_t top;
    Fixed perBlank;
    Fixed perChar;
    int32_t breakCount;
};

// A single character is drawn as it stands. Longer pieces are drawn with the advances the layout measured:
// left to its own advances, the window system may place the glyphs of a plain run narrower or wider than the
// extents it reported, and the run would then end short of the next one, or run into it.
bool TakesPlainPath(int32_t length) {
    return length < 2;
}

// Draws one piece at `x` with its advances measured as the line was, and answers the x after it.
int32_t DrawMeasuredPiece(PieceDrawing& drawing, StyleInfo* style, const uint8_t* text, int32_t length, int32_t x,
                          int32_t shift) {
    DocumentRecord* document = drawing.document;
    const MemoryRef buffer = document->globals->charPositionBuffer;
    // The buffer is sized before measuring begins, so a failure to get the memory leaves no
    // measuring open.
    SetMemorySize(buffer, length + 1);
    kxBeginMeasuring(document);
    SelectFont(document, drawing.walk, style, 0);
    // This pointer is read again by the drawing call below, so the buffer stays in use until after
    // it.
    auto* advances = static_cast<int32_t*>(UseMemory(buffer));
    kxMeasureChars(document, measureWidths, text, length, drawing.perBlank, drawing.perChar, drawing.breakCount,
                   advances, drawing.walk);
    kxEndMeasuring(document);
    int32_t total = 0;
    // The end of the piece comes from the same advances the glyphs are placed with: advances of 6,
    // 5 and 7 from x 100 answer 118.
    for (int32_t i = 0; i < length; ++i) total += advances[i];

    const DeviceContext dc = drawing.dc;
    SIZE windowExtent{};
    SIZE viewportExtent{};
    const int mapMode = GetMapMode(dc);
    GetWindowExtEx(dc, &windowExtent);
    GetViewportExtEx(dc, &viewportExtent);
    // A mapping that maps one to one is the same after being set again, and a window system may work the whole
    // mapping out anew at each of these calls; any other is set again as it stands.
    const bool scaledMode = mapMode == MM_ISOTROPIC || mapMode == MM_ANISOTROPIC;
    const bool oneToOne = mapMode == MM_TEXT ||
                          (scaledMode && windowExtent.cx == viewportExtent.cx && windowExtent.cy == viewportExtent.cy);
    if (!oneToOne) {
        SetMapMode(dc, MM_TEXT);
        SetMapMode(dc, mapMode);
        // The extents are set after the mode, because the fixed modes ignore them, and the
        // window's before the viewport's, because the isotropic mode adjusts the viewport to the
        // window extent in force.
        SetWindowExtEx(dc, windowExtent.cx, windowExtent.cy, nullptr);
        SetViewportExtEx(dc, viewportExtent.cx, viewportExtent.cy, nullptr);
    }

    const int32_t cellTop = drawing.record->pen.v - LineAscent(document, drawing.record);
    const int32_t cellHeight =
        drawing.record->point != nullptr
            ? Scaled(document, drawing.record->point->bounds.bottom - drawing.record->point->bounds.top)
            : 0;
    // Without a line point the cell is as wide as the summed advances and has no height.
    const int32_t cellWidth = drawing.record->point != nullptr ? RunWidthOnDevice(document, drawing.record) : total;
    const RECT cell{PinToShort(x), PinToShort(cellTop), PinToShort(x + cellWidth), PinToShort(cellTop + cellHeight)};
    // In direct mode the whole cell is filled with the background colour before the glyphs are
    // drawn. No clipping is asked for, so glyphs may reach beyond the cell.
    ExtTextOutA(dc, PinToShort(x), PinToShort(drawing.top + shift), drawing.mode == DrawMode::direct ? ETO_OPAQUE : 0,
                &cell, reinterpret_cast<LPCSTR>(text), static_cast<UINT>(length),
                reinterpret_cast<const int*>(advances));
    UnuseMemory(buffer);
    return x + total;
}

}  // namespace

void kxDefaultStyleDrawProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                            int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode mode) {
    EngineGlobals* globals = document->globals;
    StyleInfo* runStyle = walk->style;
    // Nothing has been taken or selected yet, so this return needs no undoing; record->end keeps
    // whatever it held.
    if (Has(runStyle->flags, StyleFlags::invisible | StyleFlags::zeroWidth) ||
        AttributeWord(*runStyle, StyleAttribute::horizontalRule) != 0)
        return;
    DrawMode drawMode = globals->offscreenActive == OffscreenMode::bitmap ? DrawMode::directLinesOnly : mode;
    // Half the font's overhang is taken off the start, rounded toward zero: an overhang of 3 moves
    // the text 1 to the left.
    int32_t x = PinToShort(record->pen.h) - runStyle->overhang / 2;
    const int32_t v = PinToShort(record->pen.v);
    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    // The font comes first: the effective style's colours and the text metrics below both depend
    // on it.
    SelectFont(document, walk, runStyle, 1);
    const bool ownBackground = kxIsBackgroundColor(globals, &walk->effectiveStyle.backColor) == 0;
    if (ownBackground) {
        SetBkColor(dc, DeviceColor(&document->device, &walk->effectiveStyle.backColor));
        // A background of the run's own overrides the mode chosen above, so its cells are filled
        // even during off-screen drawing.
        drawMode = DrawMode::direct;
    }
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const uint8_t* runText = text + offset;
    const bool overBlanks = record->point != nullptr && Has(record->point->flags, LinePointFlags::justifiedBlanks);
    // With a baseline at 100 and an ascent of 12 the cells start at 87.
    PieceDrawing drawing{document, walk, record, dc, drawMode, v - (metrics.tmAscent + 1), 0, 0, 0};
    // The extra width is spread once over the whole run, so its pieces share the same additions
    // per blank and per character.
    SpreadExtraWidth(runText, length, extraWidth, overBlanks ? 0 : 1, &drawing.perBlank, &drawing.perChar);
    drawing.breakCount = kxCountBreakChars(dc, runText, length, blankByte);

    const bool smallCaps = AttributeWord(*runStyle, StyleAttribute::smallCaps) != 0;
    // Without small capitals the run is a single piece. With them, each count must be at least 1
    // for the loop to end. An empty run skips the loop but still gets its hyphen, frame and lines.
    for (int32_t start = 0; start < length;) {
        int32_t pieceLength = length - start;
        StyleInfo* pieceStyle = runStyle;
        int32_t shift = 0;
        if (smallCaps) {
            CharClass caseBit{};
            pieceLength = CountSameCaseRun(document, walk, runText + start, 0, length - start, &caseBit);
            if (!Has(caseBit, CharClass::upperCase)) {
                pieceStyle = CompanionStyle(document, walk, runStyle);
                // Pieces are aligned by their tops, so the smaller style is moved down by the
                // difference in ascent to share the baseline: 12 against 9 gives 3.
                shift = runStyle->ascent - pieceStyle->ascent;
            }
            // The walk follows the piece's style because font selection and measuring are handed
            // the walk.
            walk->style = pieceStyle;
            SelectFont(document, walk, pieceStyle, 1);
        }
        // The run's own style says how its letters change case; its companion only gives the smaller size.
        const MemoryRef transformed = kxCaseTransformText(document, runStyle, runText + start, pieceLength);
        // Null means the bytes are drawn unchanged. Transformed text is drawn with the same
        // pieceLength, so a change of case has to keep the number of bytes.
        const uint8_t* pieceText =
            transformed != nullptr ? static_cast<const uint8_t*>(UseMemory(transformed)) : runText + start;
        SetTextAlign(dc, TA_TOP | TA_LEFT);
        SetTextColor(dc, DeviceColor(device, &walk->effectiveStyle.foreColor));
        SetBkMode(dc, drawMode == DrawMode::direct ? OPAQUE : TRANSPARENT);
        if (TakesPlainPath(pieceLength)) {
            TextOutA(dc, PinToShort(x), PinToShort(drawing.top + shift), reinterpret_cast<LPCSTR>(pieceText),
                     pieceLength);
            x += kxTextWidth(dc, pieceText, pieceLength);
        } else {
            x = DrawMeasuredPiece(drawing, pieceStyle, pieceText, pieceLength, x, shift);
        }
        if (transformed != nullptr) UnuseMemory(transformed);
        walk->style = runStyle;
        start += pieceLength;
        kxSetWalkStyle(walk, record->runOffset + start);
        // `start == pieceLength` holds only after the first piece, so the positions are measured
        // at most once. With pieces of 4, 3 and 2 bytes, x is corrected at 4; at 7 the last length
        // is 3, and x simply runs on from the piece before.
        if (start < length && start == pieceLength && (drawing.perBlank != 0 || drawing.perChar != 0)) {
            // Justified pieces start where the whole run's measurement puts them, not where the first one ended.
            const MemoryRef locs = kxCharLocsForLine(document, record->block, record->point, length, extraWidth, 0);
            if (locs != nullptr) {
                x = record->pen.h + static_cast<const int32_t*>(UseMemory(locs))[start];
                UnuseAndDispose(locs);
            }
        }
    }
    // The last piece may have left the companion's font and effective style behind; the hyphen,
    // frame and lines need the run's own.
    if (smallCaps) SelectFont(document, walk, runStyle, 0);
    if (record->point != nullptr && Has(record->point->flags, LinePointFlags::hyphenated)) {
        // Once for the run, after its last piece, whatever the number of pieces.
        const ShortString& hyphen = globals->specialChars[static_cast<int>(SpecialChar::hyphen)];
        const int32_t hyphenLength = CharStringLength(&hyphen);
        TextOutA(dc, PinToShort(x), PinToShort(drawing.top), reinterpret_cast<LPCSTR>(hyphen.bytes), hyphenLength);
        // Moving x past the hyphen makes the end point and the decorations include it.
        x += kxTextWidth(dc, hyphen.bytes, hyphenLength);
    }
    // Set before the lines are drawn, since kxDrawWordLines takes the height of its underlines
    // from here. The vertical value comes first in a Point.
    record->end = Point{v, x};
    if (IsBoxed(walk->effectiveStyle)) kxDrawRunBox(document, walk, record);
    kxDrawTextLines(document, walk, text, offset, length, record, extraWidth, x - record->pen.h, drawMode);
    // The context outlives this run, so the page's colour is put back for what is drawn next.
    if (ownBackground) SetBkColor(dc, DeviceColor(&document->device, &document->pageColor));
    UnuseDeviceDC(device);
}

void kxDrawTextLines(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
                     DrawRecord* record, int16_t extraWidth, int32_t width, DrawMode) {
    LineKinds kinds = LineDecorationBits(&walk->effectiveStyle, walk->style);
    const int32_t ascent = LineAscent(document, record);
    // FindNextWord moves this offset forward as it skips bytes, so it has to begin at the run.
    walk->offset = record->runOffset;
    // Each call answers the kinds still to be drawn. Word underlines leave at most the overline,
    // and an overline leaves the rest for one more pass, so two passes are enough.
    while (kinds != LineKinds{}) {
        if (Has(kinds, LineKinds::wordUnderline)) {
            kinds = kxDrawWordLines(document, walk, kinds, text, offset, length, extraWidth, record);
        } else {
            kinds = kxDrawLine(document, JoinHalves(record->pen.h, record->pen.v), width, &walk->effectiveStyle, ascent,
                               kinds);
        }
    }
    // The word search may have moved the walk; it goes back to the run's start before the hidden
    // attribute is read.
    kxSetWalkStyle(walk, record->runOffset);
    if (AttributeWord(*walk->style, StyleAttribute::hidden) == 0) return;
    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    // The grey line runs through the letters, a third of the ascent above the baseline: 4 up for
    // an ascent of 12.
    const int32_t y = record->pen.v - metrics.tmAscent / 3;
    DrawSegment(dc, PS_SOLID, 1, hiddenLineColor, record->pen.h, y, record->pen.h + width, y);
    UnuseDeviceDC(device);
}

LineKinds kxDrawLine(DocumentRecord* document, int32_t packedPoint, int32_t width, const StyleInfo* style,
                     int32_t ascent, LineKinds kinds) {
    const int32_t v = LowHalf(packedPoint);
    const int32_t h = HighHalf(packedPoint);
    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    const ColorRef color = DeviceColor(&document->device, &style->foreColor);
    LineKinds left{};
    if (Has(kinds, LineKinds::overline)) {
        // One below the top of the line: a baseline at 100 and an ascent of 15 give 86.
        const int32_t y = v - (ascent - 1);
        DrawSegment(dc, PS_SOLID, 1, color, h, y, h + width, y);
        left = kinds;
        Clear(left, LineKinds::overline);
    } else {
        // A small scale can bring the width down to 0, so it is held at 1 or more. A double
        // underline leaves one pen width between its strokes: with a width of 2 the second is
        // drawn 4 lower.
        const int32_t penWidth = std::max(Scaled(document, 1), 1);
        const int penStyle = Has(kinds, LineKinds::dotted) ? PS_DOT : PS_SOLID;
        DrawSegment(dc, penStyle, penWidth, color, h, v, h + width, v);
        if (Has(kinds, LineKinds::doubleUnderline))
            DrawSegment(dc, penStyle, penWidth, color, h, v + 2 * penWidth, h + width, v + 2 * penWidth);
    }
    UnuseDeviceDC(device);
    return left;
}

void kxDrawRunBox(DocumentRecord* document, StyleWalk* walk, DrawRecord* record) {
    LinePoint* point = record->point;
    if (point == nullptr) return;
    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    const HGDIOBJ previousBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const int32_t top = record->pen.v - LineAscent(document, record);
    // The bottom comes from the line's greatest descent rather than this run's, so that frames of
    // neighbouring runs in different sizes meet at one level.
    const int32_t bottom = record->pen.v + Scaled(document, LineMaxDescent(record->block, point, walk));
    const int32_t left = record->pen.h;
    const int32_t right = left + RunWidthOnDevice(document, record);
    const auto edge = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        MoveToEx(dc, PinToShort(x1), PinToShort(y1), nullptr);
        LineTo(dc, PinToShort(x2), PinToShort(y2));
    };
    edge(left, top, right, top);
    // The bottom and right edges are drawn one pixel inside their bounds.
    edge(left, bottom - 1, right, bottom - 1);

    const FormatRun* run = walk->styleRun;
    // The test for an offset above 0 also guards the look at run[-1] below, which needs a run
    // before this one.
    const bool startsRun = run != nullptr && run->offset == record->runOffset && run->offset > 0;
    const bool joinsPrevious =
        !Has(point->flags, LinePointFlags::lineStart) && startsRun && IsBoxed(walk->styleBase[run[-1].index]);
    if (!joinsPrevious) edge(left, top, left, bottom);
    // The next line point marks where this one ends, so an entry must follow `point`. With a run
    // offset of 40 and point offsets 12 and 20, the run ends at 48.
    const int32_t runEnd = record->runOffset + (point[1].offset - point->offset);
    const FormatRun* next = walk->nextStyleRun;
    // The order matters: the null test precedes the reads of `next`, and noFormatIndex is ruled
    // out before the index is used in the style table. The right edge is left out only when a
    // boxed run begins exactly where this one ends.
    const bool joinsNext = !Has(point->flags, LinePointFlags::lineEnd) && next != nullptr && next->offset == runEnd &&
                           next->offset < walk->textLength && next->index != noFormatIndex &&
                           IsBoxed(walk->styleBase[next->index]);
    if (!joinsNext) edge(right - 1, top, right - 1, bottom);
    SelectObject(dc, previousBrush);
    UnuseDeviceDC(device);
}

LineKinds kxDrawWordLines(DocumentRecord* document, StyleWalk* walk, LineKinds kinds, const uint8_t* text,
                          int32_t runStart, int32_t runLength, int16_t extraWidth, DrawRecord* record) {
    const LineKinds overline = kinds & LineKinds::overline;
    LineKinds underKinds = kinds;
    // With the overline removed, kxDrawLine is sure to take its underline branch for each word.
    Clear(underKinds, LineKinds::overline);
    const MemoryRef locs =
        kxCharLocsForLine(document, record->block, record->point, static_cast<int16_t>(runLength), extraWidth, 0);
    // Without positions the underlines are left out, but the overline is still answered, so the
    // caller goes on to draw it.
    if (locs == nullptr) return overline;
    const auto* positions = static_cast<const int32_t*>(UseMemory(locs));
    const int32_t ascent = LineAscent(document, record);
    const int32_t blockStart = record->block != nullptr ? record->block->startOffset : -1;
    const int32_t end = runStart + runLength;
    // FindNextWord answers a place beyond `from` each time, which is what ends this loop.
    for (int32_t from = runStart; from < end;) {
        int32_t wordStart = from;
        int32_t wordEnd = from;
        CharClass classes{};
        from = FindNextWord(document, walk, text, blockStart, from, end, &wordStart, &wordEnd, &classes);
        if (wordEnd <= wordStart) continue;
        const int32_t first = wordStart - runStart;
        const int32_t last = wordEnd - runStart - (Has(classes, CharClass::tab) ? 1 : 0);
        // Positions count from the run's start: with 0, 7, 14 and 21, a word over bytes 1 and 2
        // ended by a word break starts 7 from the pen and is 14 wide.
        const int32_t left = record->pen.h + positions[first];
        kxDrawLine(document, JoinHalves(left, record->end.v), positions[last] - positions[first], &walk->effectiveStyle,
                   ascent, underKinds);
    }
    UnuseAndDispose(locs);
    return overline;
}

int32_t FindNextWord(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t blockStart, int32_t from,
                     int32_t end, int32_t* wordStart, int32_t* wordEnd, CharClass* classes) {
    const StyleCharInfoProc charInfo = walk->style->procs.charInfoProc;
    const auto classAt = [&](int32_t position, CharClass mask) {
        return charInfo(document, walk, text, blockStart, from, end, position, mask);
    };
    int32_t position = from;
    while (position < end) {
        const CharClass skip = classAt(position, skipMask);
        // A word starts at the first byte that is a word character and does not lie inside a
        // multi-byte character.
        if (Has(skip, CharClass::wordChar) && !Has(skip, insideUnit)) break;
        ++position;
        ++walk->offset;
    }
    *wordStart = *wordEnd = position;
    while (position < end) {
        const CharClass found = classAt(position, wordMask);
        *classes = found;
        // For "ab cd" searched from 0, the word is 0 to 2 and the answer is 3: the blank is passed
        // over but not underlined.
        if (Has(found, endsAfter)) return position + 1;
        if (Has(found, CharClass::wordBreak) && !Has(found, insideUnit)) {
            // A word character that also ends a word (one before a change of encoding or a double-byte
            // character) would end an empty word and leave the search where it was: it is a word of its own.
            if (position == *wordStart) *wordEnd = ++position;
            return position;
        }
        ++position;
        ++*wordEnd;
    }
    // Reached when the bytes run out: a word still open ends at `end`. If none was found, both
    // bounds equal `end` and `classes` keeps the caller's value.
    return position;
}

}  // namespace kx
