/*
 * Draws with GDI what stands beside a run's glyphs: leaders in tab gaps, rules, marks for
 * invisible characters and bullets. Two default procedures receive the walk, which carries the
 * style and font, and the draw record, which carries the pen and the line's unscaled bounds; small
 * helpers turn these into device coordinates. Output goes to the current device when there is one,
 * while leaders and the mark font are measured on the document's own. Marks need a font of their
 * own, so kxSelectMarkFont runs before the first mark, and the run's font is selected again after
 * the last.
 */
#include "platform/windows/leaders_bullets.h"

#include <windows.h>

#include <algorithm>

#include "document/areas/page_drawing.h"
#include "layout/char_locs.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "platform/windows/devices.h"
#include "platform/windows/draw_text.h"
#include "platform/windows/fonts.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

// Without a current device drawing falls back to the document's own device, so the answer is never
// null.
DeviceRecord* DrawingDevice(DocumentRecord* document) {
    DeviceRecord* current = document->globals->currentDevice;
    return current != nullptr ? current : &document->device;
}

// Works on its by-value copy, so the document coordinate passed in stays unscaled for the caller.
int32_t Scaled(const DocumentRecord* document, int32_t value) {
    ScaleLong(document->device.scale.factor, 0, &value);
    return value;
}

int16_t Attribute(const StyleInfo* style, StyleAttribute attribute) {
    return style->styles[static_cast<int>(attribute)];
}

// The run's line above and below its base row, on the device.
int32_t RunAscent(const DocumentRecord* document, const DrawRecord* record) {
    // A run without a line point has no bounds to scale; its ascent counts as 0, as its width does
    // in RunWidth.
    if (record->point == nullptr) return 0;
    return Scaled(document, record->point->bounds.Height()) - record->textHeight;
}

int32_t RunWidth(const DocumentRecord* document, const DrawRecord* record) {
    return record->point != nullptr ? Scaled(document, record->point->bounds.Width()) : 0;
}

// Whether drawing goes into an off-screen bitmap, whose device context must get the font too.
Bool16 OffscreenContextExists(const DocumentRecord* document) {
    return document->globals->offscreenActive == OffscreenMode::bitmap ? 1 : 0;
}

// The leader's bytes: a character above 255 is a double-byte one, lead byte first.
int32_t LeaderBytes(uint16_t leader, uint8_t bytes[2]) {
    // For example 0x8145 gives the bytes 0x81, 0x45 and the answer 2, while 0x2E gives one byte
    // and the answer 1.
    if (leader > 0xFF) {
        bytes[0] = static_cast<uint8_t>(leader >> 8);
        bytes[1] = static_cast<uint8_t>(leader);
        return 2;
    }
    bytes[0] = static_cast<uint8_t>(leader);
    return 1;
}

int32_t TextWidth(DeviceContext dc, const uint8_t* text, int32_t length) {
    SIZE size{0, 0};
    if (length > 0) GetTextExtentPoint32A(dc, reinterpret_cast<const char*>(text), length, &size);
    return size.cx;
}

// Builds a string that is at first too long for the gap, then drops one leader at a time until it
// fits. The measuring context is given back before the drawing one is taken, since both may belong
// to the same device.
void DrawLeaders(DocumentRecord* document, StyleWalk* walk, uint16_t leader, const Rectangle& gap) {
    uint8_t unit[2];
    const int32_t unitBytes = LeaderBytes(leader, unit);
    const DeviceContext measuring = UseDeviceDC(&document->device);
    uint8_t four[8];
    for (int copy = 0; copy < 4; ++copy) std::copy_n(unit, unitBytes, four + copy * unitBytes);
    // Measuring four copies and dividing keeps the rounding of a single character out of most of
    // the estimate: four dots 13 pixels wide count as 3 each. The buffer holds four double-byte
    // characters at most.
    int32_t leaderWidth = TextWidth(measuring, four, 4 * unitBytes) / 4;
    // Keeps the division below from dividing by zero when the font gives the leader no width.
    if (leaderWidth == 0) leaderWidth = 4;

    const int32_t gapWidth = gap.Width();
    // The loop below can only shorten the string, so the estimate starts two leaders high: a gap
    // of 50 with leaders of 3 gives 16 + 2 = 18. A gap of negative width can take the sum below
    // zero, which is raised to 0.
    int32_t count = std::max(gapWidth / leaderWidth + 2, 0);
    // Asks for at least one byte, so that a count of 0 still gets a block to use and dispose of.
    const MemoryRef string = kxAllocateNewRef(document->globals->memGlobals, 1, std::max(count * unitBytes, 1), 0, 0);
    auto* bytes = static_cast<uint8_t*>(UseMemory(string));
    for (int32_t copy = 0; copy < count; ++copy) std::copy_n(unit, unitBytes, bytes + copy * unitBytes);
    int32_t width = TextWidth(measuring, bytes, count * unitBytes);
    // The whole string is measured again at each step, because its width need not be the count
    // times the estimate. A count of 0 measures 0 and ends the loop.
    while (count > 0 && width > gapWidth) {
        --count;
        width = TextWidth(measuring, bytes, count * unitBytes);
    }
    UnuseDeviceDC(&document->device);
    if (count > 0) {
        DeviceRecord* device = DrawingDevice(document);
        const DeviceContext dc = UseDeviceDC(device);
        // Counting back from the right edge leaves the unused pixels at the left: with the edge at
        // 200 and a string of 48, drawing starts at 152.
        TextOutA(dc, PinToShort(gap.right - width), PinToShort(gap.bottom - walk->effectiveStyle.ascent),
                 reinterpret_cast<const char*>(bytes), count * unitBytes);
        UnuseDeviceDC(device);
    }
    UnuseMemory(string);
    DisposeMemory(string);
}

void DrawHorizontalRule(DocumentRecord* document, const DrawRecord* record, int32_t width) {
    const int32_t ascent = RunAscent(document, record);
    // RunAscent is the scaled line height less textHeight, so the sum in brackets is that height
    // again, and the rule lies one row above the line's middle. With a height of 20, textHeight 5
    // and the pen at 100, the ascent is 15 and v is 100 - 15 - 1 + 10 = 94.
    const int32_t v = record->pen.v - ascent - 1 + (ascent + record->textHeight) / 2;
    const Point from{v, record->pen.h};
    const Point to{v, record->pen.h + RunWidth(document, record)};
    kxDrawEtchedLine(document, &from, &to, width);
}

const ShortString* Mark(const DocumentRecord* document, SpecialChar which) {
    return &document->globals->specialChars[static_cast<int>(which)];
}

void DrawBlankMarks(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
                    const DrawRecord* record, int16_t extraWidth, int32_t v) {
    // Both are needed to work out the character positions; a run without them gets no blank marks.
    if (record->block == nullptr || record->point == nullptr) return;
    const MemoryRef positions = kxCharLocsForLine(document, record->block, record->point, length, extraWidth, 0);
    if (positions == nullptr) return;
    const std::span at = UseRecords<int32_t>(positions);
    const CharClass mask = CharClass::blank | CharClass::control;
    const int32_t end = offset + length;
    // The index runs over the text, while the positions count from the run's start, hence the
    // subtraction. The second test keeps the loop inside the positions should there be fewer of
    // them than bytes.
    for (int32_t index = offset; index < end && static_cast<size_t>(index - offset) < at.size(); ++index) {
        const CharClass classes =
            walk->style->procs.charInfoProc(document, walk, text, record->block->startOffset, offset, end, index, mask);
        // The mask asks for control as well, so that a byte which is both blank and control
        // differs from plain blank and gets no mark.
        if (classes != CharClass::blank) continue;
        const Point where{v, record->pen.h + at[static_cast<size_t>(index - offset)]};
        kxDrawMarkString(document, Mark(document, SpecialChar::blankMark), &where);
    }
    UnuseMemory(positions);
    DisposeMemory(positions);
}

void DrawMarks(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset, int16_t length,
               const DrawRecord* record, int16_t extraWidth) {
    // Comes first, because it selects the font that the marks are drawn with and its ascent is
    // needed for their rows.
    const int32_t markAscent = kxSelectMarkFont(document);
    const LinePointFlags flags = record->point != nullptr ? record->point->flags : LinePointFlags{};
    // kxDrawMarkString takes a top edge, so the ascent is taken from the base row: row 100 with an
    // ascent of 11 gives 89.
    const Point atRunEnd{record->pen.v - markAscent, record->pen.h + RunWidth(document, record)};
    const Point atTextEnd{atRunEnd.v, record->end.h};
    if (Has(flags, LinePointFlags::endsWithParagraph))
        kxDrawMarkString(document, Mark(document, SpecialChar::paragraphMark), &atRunEnd);
    if (Has(flags, LinePointFlags::endsWithLineBreak))
        kxDrawMarkString(document, Mark(document, SpecialChar::lineBreakMark), &atRunEnd);
    if (Has(flags, LinePointFlags::endsTableCell))
        kxDrawMarkString(document, Mark(document, SpecialChar::cellEndMark), &atTextEnd);
    if (Has(flags, LinePointFlags::endsWithContainerBreak))
        kxDrawMarkString(document, Mark(document, SpecialChar::containerBreakMark), &atRunEnd);
    // The end-of-text mark would land on the same point as a paragraph or line break mark, so it
    // is left out when either has been drawn. A run at 40 of length 10 ends a text of 50.
    const bool endsText = record->runOffset + length == document->textLength;
    if (endsText && !Has(flags, LinePointFlags::endsWithParagraph | LinePointFlags::endsWithLineBreak))
        kxDrawMarkString(document, Mark(document, SpecialChar::endOfTextMark), &atRunEnd);
    // An empty mark string would draw nothing, so the work of finding the positions is spared.
    if (Mark(document, SpecialChar::blankMark)->length != 0 && length > 0)
        DrawBlankMarks(document, walk, text, offset, length, record, extraWidth, atRunEnd.v);
    // kxSelectMarkFont has replaced the run's font; this selects it again for whatever is drawn
    // next.
    walk->style->procs.selectFontProc(document, walk->style, walk->font, &walk->effectiveStyle, walk->overlayStyleId,
                                      OffscreenContextExists(document));
}

// In a table cell a line's first run also starts a paragraph when it starts the block or follows a break.
bool StartsParagraph(const LinePoint* point) {
    if (Has(point->flags, LinePointFlags::paragraphStart)) return true;
    // Outside a table cell the flag tested above is the whole answer.
    if ((point->cellNumber & cellNumberMask) == 0) return false;
    if (point->offset == 0) return true;
    const LinePointFlags breaks =
        LinePointFlags::endsWithLineBreak | LinePointFlags::endsWithParagraph | LinePointFlags::endsTableCell;
    // Reads the entry before this one, so the test for offset 0 must stay ahead of it.
    return Has(point[-1].flags, breaks);
}

}  // namespace

void kxDefaultParDrawTabProc(DocumentRecord* document, StyleWalk* walk, TabStop* tab, DrawRecord* record) {
    const Rectangle gap{record->pen.v, record->pen.h, record->end.v, record->end.h};
    const auto leader = static_cast<uint16_t>(LowHalf(tab->leader));
    if (leader != 0) DrawLeaders(document, walk, leader, gap);

    const StyleInfo* style = walk->style;
    // Leaves after the leaders but before any decoration, so the other line kinds are skipped too.
    if (Attribute(style, StyleAttribute::wordUnderline) != 0) return;
    LineKinds kinds = LineDecorationBits(&walk->effectiveStyle, style);
    if (Attribute(style, StyleAttribute::underline) != 0) kinds |= LineKinds::underline;
    const int32_t ascent = RunAscent(document, record);
    while (kinds != LineKinds{}) {
        // Each call answers the kinds still to be drawn, and the loop hands those to the next
        // call. The width is one more than the gap's: from 100 to 140 it is 41.
        const LineKinds left =
            kxDrawLine(document, JoinHalves(gap.left, gap.top), gap.Width() + 1, &walk->effectiveStyle, ascent, kinds);
        // A call that drew nothing would answer the same set for ever; this ends the loop.
        if (left == kinds) break;
        kinds = left;
    }
}

void kxDefaultDocumentDrawInvisiblesProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                                         int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode) {
    // The rule belongs to the visible page, so it is drawn before, and apart from, the test for
    // showing invisibles. It also keeps a bullet off the same run further down.
    const int16_t rule = Attribute(walk->style, StyleAttribute::horizontalRule);
    if (length > 0 && rule != 0) DrawHorizontalRule(document, record, rule);

    const DocumentAttribute attributes = document->attributes;
    if (Has(attributes, DocumentAttribute::showInvisibles) && !Has(attributes, DocumentAttribute::printing))
        DrawMarks(document, walk, text, offset, length, record, extraWidth);

    const ParInfo* par = walk->par;
    // An empty run leaves here, before text[offset] is read below.
    if (length <= 0 || rule != 0 || par == nullptr || !Has(par->flags, ParFlags::bulleted)) return;
    if (record->point == nullptr || !StartsParagraph(record->point) || text[offset] == 7) return;
    // kxDrawShapeMark takes off 5 more. At 96 pixels per inch five points are 7 pixels, so the
    // bullet's right edge lies 7 + 5 + 5 = 17 left of the pen.
    const Point at{record->pen.v, record->pen.h - (document->globals->fivePointsInPixels + 5)};
    kxDrawShapeMark(document, &at, walk->style, par->listLevel);
}

// Works on copies of the default style and font, so the globals' records keep their own size and
// handle. The mark font is left selected; the caller must select its own again, as DrawMarks does.
int32_t kxSelectMarkFont(DocumentRecord* document) {
    EngineGlobals* globals = document->globals;
    StyleInfo style = globals->defaultStyle;
    FontInfo font = globals->defaultFont;
    style.pointSize = ToFixed(12);
    ScaleLong(document->device.scale.factor, 0, &style.pointSize);
    if (globals->markFont == nullptr) {
        style.procs.installProc(document, &style, &font);
        kxMakeStyleFont(document, &style, &font);
        // The handle belongs to the font cache, whose fonts are deleted at shut-down, so it must
        // not be deleted through this field.
        globals->markFont = style.fontHandle;
    }
    style.fontHandle = globals->markFont;
    style.procs.selectFontProc(document, &style, &font, nullptr, 0, OffscreenContextExists(document));
    // The metrics describe the selected font, so they are read only after the selection above.
    const DeviceContext dc = UseDeviceDC(&document->device);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    UnuseDeviceDC(&document->device);
    return metrics.tmAscent;
}

void kxDrawMarkString(DocumentRecord* document, const ShortString* mark, const Point* at) {
    if (mark == nullptr || mark->length == 0) return;
    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    // The stored length may not carry the read past the string's array.
    const int length = std::min<int>(mark->length, sizeof mark->bytes);
    TextOutA(dc, PinToShort(at->h), PinToShort(at->v), reinterpret_cast<const char*>(mark->bytes), length);
    UnuseDeviceDC(device);
}

void kxDrawShapeMark(DocumentRecord* document, const Point* at, const StyleInfo* style, int32_t kind) {
    const auto bullet = static_cast<BulletKind>(kind);
    const bool hollow = bullet == BulletKind::hollowCircle || bullet == BulletKind::hollowSquare;
    const bool square = bullet == BulletKind::filledSquare || bullet == BulletKind::hollowSquare;
    ColorRef color = 0;
    kxColorToOS(&style->foreColor, &color);
    // A nonzero high byte would make GDI take the value as a palette reference instead of plain
    // red, green and blue.
    color &= 0x00FFFFFF;

    const Fixed pointSize = style->pointSize != 0 ? style->pointSize : ToFixed(12);
    // The points are cut to a whole number before they become pixels: 12 points give 24 / 5 = 4,
    // which at 96 pixels per inch is 5 pixels.
    int32_t size = MulDiv(WholePart(pointSize) * 2 / 5, GetDeviceCaps(document->globals->displayDC, LOGPIXELSY), 72);
    if (!Has(document->attributes, DocumentAttribute::printing)) size = Scaled(document, size);
    const int32_t right = at->h - 5;
    const int32_t left = right - size;
    // Half the spare height is left below the shape. With ascent 12, descent 4 and size 5 the
    // spare half is 5, so bottom is at->v - 1 and top at->v - 6, inside a line from at->v - 12 to
    // at->v + 4.
    const int32_t bottom = at->v - (((style->ascent + style->descent) - size) / 2 - style->descent);
    const int32_t top = bottom - size;

    DeviceRecord* device = DrawingDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    const HBRUSH brush =
        hollow ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(static_cast<COLORREF>(color));
    const HPEN pen = CreatePen(PS_SOLID, 2, static_cast<COLORREF>(color));
    const HGDIOBJ previousBrush = SelectObject(dc, brush);
    const HGDIOBJ previousPen = SelectObject(dc, pen);
    if (square) {
        ::Rectangle(dc, PinToShort(left), PinToShort(top), PinToShort(right), PinToShort(bottom));
    } else {
        Ellipse(dc, PinToShort(left), PinToShort(top), PinToShort(right), PinToShort(bottom));
    }
    // GDI objects must not be deleted while selected, so the previous pen and brush go back first.
    SelectObject(dc, previousPen);
    SelectObject(dc, previousBrush);
    DeleteObject(pen);
    // The hollow kinds use a stock brush, which is the system's; only a brush created above is
    // deleted.
    if (!hollow) DeleteObject(brush);
    UnuseDeviceDC(device);
}

}  // namespace kx
