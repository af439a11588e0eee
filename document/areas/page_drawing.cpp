/*
 * Paints what surrounds the text: paragraph shading, borders and highlight, page backgrounds and
 * frames, and etched rules. The paragraph procedure gets a frame and a border word from
 * kxGetParBorders, takes the frame to the device and hands its sides one by one to
 * kxDrawBorderSide, where plain, dotted, double, shadowed and 3-D sides part ways. The page
 * procedure waits for the last call of a redraw, gathers the page rectangles in a shape, fills the
 * visible area around them and frames them through kxDrawBorderRect, which ends in the same side
 * routine. Paragraphs, pages and rules go to the device set in the globals, or else to the
 * document's own.
 */
#include "document/areas/page_drawing.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "document/embeds/floating.h"
#include "document/formats/par_info.h"
#include "kxtext/try.h"
#include "layout/hit_test.h"
#include "layout/lines.h"
#include "layout/selection.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/shape.h"
#include "platform/windows/gdi_draw.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

constexpr ColorRef black = 0x000000;
constexpr ColorRef white = 0xFFFFFF;
// Carried to the window system with the colour of a dotted side.
constexpr ColorRef dottedColorFlag = 0x1000000;
// The shades of 3-D borders and etched rules, in percent of their base colour.
constexpr int16_t lightShade = 13;
constexpr int16_t middleShade = -27;
constexpr int16_t darkShade = -54;

// An extraWide side comes out at 3 or more even when its lineWidth bits are 0; with lineWidth 1 it
// is 4. The 3-D branch of kxDrawBorderSide relies on this.
int32_t SideWidth(BorderSide side) {
    const int32_t width = Raw(side & BorderSide::lineWidth);
    return Has(side, BorderSide::extraWide) ? width + 3 : width;
}

// Looks at the lineWidth bits alone, so a side byte that holds nothing but style flags counts as
// absent here.
bool HasSide(uint32_t border, BorderEdge edge) {
    return Raw(SideOfBorder(border, edge) & BorderSide::lineWidth) != 0;
}

Rectangle BoundsOf(Shape shape) {
    Rectangle bounds{};
    GetShapeBounds(shape, &bounds);
    return bounds;
}

void DrawThinLine(DeviceRecord* device, Point from, Point to, ColorRef color) {
    DrawDeviceLine(device, &from, &to, color, 1);
}

// A 3-D side wider than 2 pixels: a light and a dark 1-pixel line `w - 2` apart, their ends fitted to the
// neighbouring cells' sides by the corner flags.
void DrawShadedSide(DeviceRecord* device, Point p, Point q, int32_t w, uint16_t corners, ColorRef light, ColorRef dark,
                    BorderSideCode code) {
    // The caller comes here for w above 2, so d is at least 1 and the two lines never fall
    // together.
    const int32_t d = w - 2;
    const bool c400 = (corners & cellLastInRow) != 0;
    const bool c800 = (corners & cellFirstInRow) != 0;
    const bool c1000 = (corners & cellInLastRow) != 0;
    const bool c2000 = (corners & cellTopBorder) != 0;
    const bool c4000 = (corners & cellLastLine) != 0;
    const bool c8000 = (corners & cellFirstLine) != 0;
    switch (code) {
        case BorderSideCode::top:
            // With w = 5 (d = 3) and a top side from h 20 to 120 at v 10, the light line runs 20
            // to 119 at v 10. The dark one runs at v 13 from 23 to 117 in the row's last cell, and
            // on to 120 in the others, to meet the next cell's side.
            DrawThinLine(device, p, {q.v, q.h - 1}, light);
            DrawThinLine(device, {p.v + d, p.h + d}, {q.v + d, c400 ? q.h - d : q.h}, dark);
            break;
        case BorderSideCode::left: {
            // The light line gives up d at its lower end in the last row, except in the row's
            // first cell, where it runs down the full height.
            const int32_t lightEnd = q.v - 1 - (c1000 && !c800 ? d : 0);
            DrawThinLine(device, p, {lightEnd, q.h}, light);
            // Below a top border the dark line starts d lower, level with the top side's own dark
            // line. Without one it starts at p.v on the cell's first line, and one pixel higher on
            // later lines so that it joins the line above.
            const int32_t darkTop = c2000 ? p.v + d : (c8000 ? p.v : p.v - 1);
            // On the cell's last line the dark line stops short to leave room for the bottom side:
            // for w = 5 and q.v = 50 it ends at 45 instead of 49.
            const int32_t darkEnd = q.v - 1 - (c4000 ? w - 1 : 0);
            DrawThinLine(device, {darkTop, p.h + d}, {darkEnd, q.h + d}, dark);
            break;
        }
        case BorderSideCode::right:
            // Right and bottom sides swap the colours and lie inside their edge: for w = 5 and p.h
            // = 120 the dark line is at 119 and the light one at 117.
            DrawThinLine(device, {p.v, p.h - 1}, {q.v - 1, q.h - 1}, dark);
            DrawThinLine(device, {p.v + d, p.h - d}, {q.v - d - (c4000 ? 1 : 0), q.h - d}, light);
            break;
        case BorderSideCode::bottom: {
            // With d = 3 and a side from 20 to 120, the dark line spans 20 to 123 in the last row.
            // In other rows it starts at 23 and ends at 119, or at 120 in the row's last cell.
            const int32_t darkLeft = c1000 ? p.h : p.h + d;
            const int32_t darkRight = c1000 ? q.h + d : (c400 ? q.h : q.h - 1);
            DrawThinLine(device, {p.v - 1, darkLeft}, {q.v - 1, darkRight}, dark);
            // On the cell's last line the light line keeps the full span, otherwise it is drawn in
            // by d at both ends; the row's last cell takes one more pixel off the right. For d =
            // 3, 20 to 120 becomes 23 to 117.
            const int32_t lightLeft = c4000 ? p.h : p.h + d;
            const int32_t lightRight = q.h - (c400 ? 1 : 0) - (c4000 ? 0 : d);
            DrawThinLine(device, {p.v - d, lightLeft}, {q.v - d, lightRight}, light);
            break;
        }
    }
}

// Moves the second line of a double side inwards, and its ends in where the border has the adjoining sides.
void StepDoubleLine(Point* p, Point* q, uint32_t border, int32_t step, BorderSideCode code) {
    // Top and left move by +step, bottom and right by -step, so the second line lands towards the
    // middle of the frame. A top side from 20 to 120 with step 2 and both neighbours present
    // becomes 22 to 118; where a neighbour is absent, that end stays put.
    const bool across = code == BorderSideCode::top || code == BorderSideCode::bottom;
    if (across) {
        const int32_t v = code == BorderSideCode::top ? step : -step;
        p->v += v;
        q->v += v;
        if (HasSide(border, BorderEdge::left)) p->h += step;
        if (HasSide(border, BorderEdge::right)) q->h -= step;
    } else {
        const int32_t h = code == BorderSideCode::left ? step : -step;
        p->h += h;
        q->h += h;
        if (HasSide(border, BorderEdge::top)) p->v += step;
        if (HasSide(border, BorderEdge::bottom)) q->v -= step;
    }
}

// A device set in the globals takes precedence over the document's own, so drawing code must ask
// here instead of reaching for document->device.
DeviceRecord* CurrentDevice(DocumentRecord* document) {
    DeviceRecord* device = document->globals->currentDevice;
    return device != nullptr ? device : &document->device;
}

// A paragraph frame in document coordinates taken to the device the line is drawn on.
void FrameToDevice(DocumentRecord* document, const Point* pen, bool offscreen, Rectangle* frame) {
    if (offscreen) {
        OffsetScaleRectangle(&document->scale, pen, frame, false);
        return;
    }
    // The origin comes off before the scaling and goes back on after it, so that it is not scaled
    // itself. With drawOrigin.v = 100, pen.v = -100 and a doubling scale, a top of 120 becomes 20,
    // then 40, and stays 40.
    const Point origin = document->drawOrigin;
    OffsetRectangle(frame, -origin.h, -origin.v);
    ScaleRectangle(&document->scale, nullptr, frame);
    OffsetRectangle(frame, pen->h + origin.h, pen->v + origin.v);
}

// `colors` is no area: each of its fields carries the colour of the side of the same name. Left
// and right are drawn last and so lie over the ends of top and bottom.
void DrawParBorderSides(DocumentRecord* document, const Rectangle& frame, uint32_t border, const Rectangle& colors,
                        ColorRef base, uint16_t corners) {
    DeviceRecord* device = CurrentDevice(document);
    // Points are written vertical first: {v, h}.
    const Point tl{frame.top, frame.left};
    const Point tr{frame.top, frame.right};
    const Point bl{frame.bottom, frame.left};
    const Point br{frame.bottom, frame.right};
    auto side = [&](BorderEdge edge) { return SideOfBorder(border, edge); };
    auto color = [](int32_t value) { return static_cast<ColorRef>(value); };
    if (side(BorderEdge::top) != BorderSide::none) {
        kxDrawBorderSide(device, &tl, &tr, border, side(BorderEdge::top), 0, corners, color(colors.top), base,
                         BorderSideCode::top);
    }
    if (side(BorderEdge::bottom) != BorderSide::none) {
        kxDrawBorderSide(device, &bl, &br, border, side(BorderEdge::bottom), 0, corners, color(colors.bottom), base,
                         BorderSideCode::bottom);
    }
    if (side(BorderEdge::left) != BorderSide::none) {
        Point leftEnd = bl;
        // In a table line that is not the cell's last, the left side runs on past the frame by the
        // width of the bottom side: with a bottom of 2, an end at 50 moves to 52. A cell word of 0
        // leaves the end at the frame.
        if (corners != 0 && (corners & cellLastLine) == 0) leftEnd.v += SideWidth(side(BorderEdge::bottom));
        kxDrawBorderSide(device, &tl, &leftEnd, border, side(BorderEdge::left), 0, corners, color(colors.left), base,
                         BorderSideCode::left);
    }
    if (side(BorderEdge::right) != BorderSide::none) {
        kxDrawBorderSide(device, &tr, &br, border, side(BorderEdge::right), 0, corners, color(colors.right), base,
                         BorderSideCode::right);
    }
}

void DrawParShadingAndBorders(DocumentRecord* document, StyleWalk* walk, TextBlock* block, LinePoint* first,
                              const Point* pen, ParagraphDrawVerb verb, bool offscreen) {
    const ParInfo* par = walk->par;
    // A paragraph with tableColumns set goes on even when its own border and shading are 0,
    // because what gets drawn is the border word and shading that kxGetParBorders fills in, not
    // the paragraph's fields.
    if (par == nullptr || (par->border == 0 && par->tableColumns == 0 && par->shading == 0)) return;
    Rectangle frame{};
    Rectangle widths{};
    Rectangle colors{};
    int32_t shading = 0;
    uint32_t border = 0;
    const ParBorderOutputs out{&frame, &widths, &shading, &border, nullptr, nullptr, &colors};
    if (kxGetParBorders(document, block, first, out) == 0) return;
    FrameToDevice(document, pen, offscreen, &frame);
    // Shading and sides belong to separate calls: the shading verb fills the frame and leaves, and
    // other verbs draw the sides without filling.
    if (verb == ParagraphDrawVerb::shading) {
        if (shading != 0) FillRectColor(CurrentDevice(document), &frame, 0, FrameKind::plain, shading);
        return;
    }
    // The shading serves as the base colour of 3-D sides, with 0 falling back to the device
    // background, and the first LinePoint's cell number is the `corners` word.
    if (border != 0)
        DrawParBorderSides(document, frame, border, colors, static_cast<ColorRef>(shading), first->cellNumber);
}

void InvertSelectedPart(DocumentRecord* document, StyleWalk* walk, TextBlock* block, LinePoint* first, LinePoint* last,
                        const Point* pen, bool offscreen) {
    // LinePoint offsets count from the start of the block: with startOffset 1000, first at 20 and
    // last[1] at 60, the range is 1020 to 1060. The entry after `last` must therefore exist, since
    // it marks where the line part ends.
    OffsetPair range{block->startOffset + first->offset, block->startOffset + last[1].offset};
    Rectangle frame{};
    kxParBorderRect(document, first, walk->par, &frame);
    Rectangle selected{};
    if (!kxClipRangeToSelection(document, &range, &frame, &selected)) return;
    FrameToDevice(document, pen, offscreen, &selected);
    if (EmptyRectangle(&selected)) return;
    // While a highlight shape is being gathered, the part is added to it and nothing is painted.
    if (document->device.hiliteShape != nullptr) {
        UnionRectWithShape(document->device.hiliteShape, &selected);
        return;
    }
    DeviceRecord* device = CurrentDevice(document);
    if (device->dc == nullptr) return;
    WindowRect rect{};
    RectangleToRect(&selected, nullptr, &rect);
    // InvertRect undoes itself: inverting the same part a second time takes the highlight away
    // again.
    InvertRect(device->dc, &rect);
}

// The pages the default page procedure decorates, in document coordinates, added to `pages`; `view` is the
// visible area in document coordinates.
void CollectPages(DocumentRecord* document, const Rectangle& view, Shape pages) {
    const DocInfo& info = document->docInfo;
    const Rectangle pageBounds = BoundsOf(document->pageArea);
    const bool bounded = Has(info.flags, DocInfoFlags::boundedPageArea);
    Rectangle page = pageBounds;
    // Without a bounded area there is one page, which follows the text but reaches at least the
    // minimum page height and 8 past the view. Bottoms of 300 for the text, 710 for the minimum
    // and 900 for the view give 908.
    if (!bounded) {
        const int32_t leastBottom = info.minPageRect.bottom + pageBounds.top;
        page = document->textBounds;
        page.bottom = std::max({page.bottom, leastBottom, view.bottom + 8});
    }
    const Point above{page.top - 1, page.left};
    Point pageOffset{};
    int32_t pitchV = 0;
    kxPageAtPoint(document->docRef, &above, &pageOffset, nullptr, &pitchV, nullptr, 0);
    // Pages repeat only when both flags are set; pagesRepeatDown without boundedPageArea still
    // gives a single page.
    if (!bounded || !Has(info.flags, DocInfoFlags::pagesRepeatDown)) {
        OffsetRectangle(&page, pageOffset.h, pageOffset.v);
        AddRectToShape(pages, &page);
        return;
    }
    // A negative page gap may leave no pitch at all; the pages must still move on towards the view's bottom.
    const int32_t pitch = std::max(pitchV, 1);
    // Starts at the first offset, so pages above the view are gathered too, and a page whose top
    // is exactly at the view's bottom is not. With top 0, pitch 800 and view bottom 1700, pages
    // are added at 0, 800 and 1600.
    for (Point at = pageOffset; pageBounds.top + at.v < view.bottom; at.v += pitch) {
        Rectangle each = pageBounds;
        OffsetRectangle(&each, at.h, at.v);
        AddRectToShape(pages, &each);
    }
}

void DecoratePages(DocumentRecord* document) {
    DeviceRecord* device = CurrentDevice(document);
    MemoryGlobals* memory = document->globals->memGlobals;
    const Point origin = document->drawOrigin;
    Rectangle view = BoundsOf(document->visArea);
    if (device->scale.factor != 0) OffsetScaleRectangle(&device->scale, nullptr, &view, true);
    Rectangle viewInDocument = view;
    OffsetRectangle(&viewInDocument, origin.h, origin.v);

    // Declared outside the Try so that the disposals after it reach both shapes on success and on
    // failure alike.
    Shape pages = nullptr;
    Shape background = nullptr;
    const FailureCode failure = Try(memory, [&] {
        pages = kxRectToShape(memory, nullptr);
        CollectPages(document, viewInDocument, pages);
        // The pages were gathered in document coordinates; taking the origin off again undoes the
        // shift given to viewInDocument.
        OffsetShape(pages, -origin.h, -origin.v);
        const DocInfo& info = document->docInfo;
        if (info.pageBackground != 0) {
            background = kxRectToShape(memory, nullptr);
            DiffShapes(pages, document->visArea, background);
            // Record 0 of a shape is not one of the rectangles to paint, so the walk starts at 1.
            // The records stay in use until the matching UnuseMemory after the loop.
            for (const Rectangle& part : UseRecords<Rectangle>(background).subspan(1)) {
                Rectangle onDevice{};
                kxScaleRectToRect(&device->scale, &part, &onDevice, nullptr);
                // A narrow part can shrink to nothing when scaled, so emptiness is tested on the
                // device rectangle.
                if (!EmptyRectangle(&onDevice))
                    FillRectColor(device, &onDevice, 0, FrameKind::plain, info.pageBackground);
            }
            UnuseMemory(background);
        }
        if (info.pageFrame != 0 && !ShapeIsEmpty(pages)) {
            for (const Rectangle& page : UseRecords<Rectangle>(pages).subspan(1)) {
                Rectangle onDevice{};
                kxScaleRectToRect(&device->scale, &page, &onDevice, nullptr);
                // The frame is moved outwards after the scaling, so its side widths count in
                // device pixels and do not grow with the view.
                kxDrawBorderRect(device, info.pageFrame, black, 0, &onDevice, 1, 0);
            }
            UnuseMemory(pages);
        }
    });
    // The shapes go first and the failure is raised again last, as nothing after the raise can be
    // counted on to run.
    kxDisposeShape(background);
    kxDisposeShape(pages);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

}  // namespace

Bool16 kxDefaultStyleTransformTextProc(DocumentRecord*, StyleInfo*, const uint8_t*, int16_t, MemoryRef, HostValue) {
    return 0;
}

void kxDefaultDocumentUndoNotifyProc(DocumentRecord*, UndoRecord*, void*, UndoNotifyVerb) {}
void kxDefaultDocumentProgressProc(DocumentRecord*, ProgressKind, int32_t, int32_t) {}
void kxDefaultDocumentScrollRedrawNotifyProc(DocumentRecord*, Shape, const Point*, NotifyPhase) {}
void kxDefaultDocumentNotifyProc(void*, DocumentNotifyVerb) {}

void kxDefaultDocumentDrawPageProc(DocumentRecord* document, Rectangle*, int32_t, int32_t, Point*, DrawMode,
                                   int32_t sequence) {
    // One call handles the whole set of pages, so calls with another sequence value return at once
    // instead of painting the same decorations again.
    if (sequence != lastPageOfRedraw) return;
    const DocInfo& info = document->docInfo;
    if ((info.pageBackground != 0 || info.pageFrame != 0) && !Has(document->attributes, DocumentAttribute::printing))
        DecoratePages(document);
    // Page-placed embeds belong to every last call of a redraw, decorated pages or not.
    kxCallFloatingEmbedProcs(document, FloatingEmbedVerb::draw);
}

void kxDefaultDocumentPageAreaProc(DocumentRecord* document, int16_t, Rectangle* rect, ScaleRecord* scale,
                                   Point* origin, PageAreaVerb verb, LineDrawContext*) {
    if (verb != PageAreaVerb::erase || rect == nullptr || EmptyRectangle(rect)) return;
    EngineGlobals* globals = document->globals;
    // Erases directly unless the document wants an offscreen pass and none is active yet; the
    // second test keeps a pass from being started inside another.
    if (!Has(document->attributes, DocumentAttribute::offscreenPass) ||
        globals->offscreenActive != OffscreenMode::none) {
        kxEraseRectangle(globals, rect, scale, origin);
        return;
    }
    Rectangle area{};
    kxScaleRectToRect(scale, rect, &area, origin);
    Rectangle visible = BoundsOf(document->visArea);
    // The page part has already been taken through its scale, so a scaled view's visible bounds
    // are converted as well before the two are intersected.
    if (Has(document->attributes, DocumentAttribute::scaledView))
        kxScaleRectToRect(&document->device.scale, &visible, &visible, &document->device.origin);
    Rectangle part{};
    // Leaves before kxBeginOffscreen when nothing is visible, so no pass is left open.
    if (!SectRectangle(&area, &visible, &part)) return;
    // The bitmap starts out in the page colour: copying its bands to the device erases the part.
    Rectangle band{};
    Point shift{};
    kxBeginOffscreen(document, &part, &band, &shift, DrawMode::offscreen, nullptr, 0);
    // The body is empty because kxEndOffscreen does the work of each round; an answer of 0 asks
    // for another. It needs the same `band` and `shift` that kxBeginOffscreen was given.
    while (kxEndOffscreen(document, DrawMode::offscreen, nullptr, &shift, &band, 0) == 0) {
    }
}

void kxDefaultParDrawProc(DocumentRecord* document, StyleWalk* walk, int32_t, int32_t, TextBlock* block,
                          LinePoint* first, LinePoint* last, LinePoint*, LinePoint*, const Point* pen, const Rectangle*,
                          ParagraphDrawVerb verb) {
    const bool offscreen = document->globals->offscreenActive == OffscreenMode::bitmap;
    // The highlight verb skips this step, and bordersAndHighlight takes both: sides first, then
    // the inversion over them. While a highlight shape is being gathered, shading and sides are
    // left out altogether.
    if (verb != ParagraphDrawVerb::highlight && document->device.hiliteShape == nullptr)
        DrawParShadingAndBorders(document, walk, block, first, pen, verb, offscreen);
    if ((verb == ParagraphDrawVerb::highlight || verb == ParagraphDrawVerb::bordersAndHighlight) &&
        !Has(document->attributes, DocumentAttribute::printing)) {
        InvertSelectedPart(document, walk, block, first, last, pen, offscreen);
    }
}

void kxDrawBorderRect(DeviceRecord* device, uint32_t border, ColorRef color, ColorRef base, Rectangle* rect,
                      int16_t outside, int16_t inside) {
    auto width = [&](BorderEdge edge) { return SideWidth(SideOfBorder(border, edge)); };
    // The caller's rectangle itself is changed. With left 10, right 110 and sides 2 wide, `inside`
    // gives 10 to 108 and `outside` gives 8 to 112; with both, the right edge comes back to 110
    // and the left is at 8.
    if (inside != 0) {
        rect->right -= width(BorderEdge::right);
        rect->bottom -= width(BorderEdge::bottom);
    }
    if (outside != 0) {
        rect->left -= width(BorderEdge::left);
        rect->top -= width(BorderEdge::top);
        rect->right += width(BorderEdge::right);
        rect->bottom += width(BorderEdge::bottom);
    }
    const Point tl{rect->top, rect->left};
    const Point tr{rect->top, rect->right};
    const Point bl{rect->bottom, rect->left};
    const Point br{rect->bottom, rect->right};
    struct SideToDraw {
        BorderEdge edge;
        const Point* from;
        const Point* to;
        BorderSideCode code;
    };
    const SideToDraw sides[] = {{BorderEdge::top, &tl, &tr, BorderSideCode::top},
                                {BorderEdge::bottom, &bl, &br, BorderSideCode::bottom},
                                {BorderEdge::left, &tl, &bl, BorderSideCode::left},
                                {BorderEdge::right, &tr, &br, BorderSideCode::right}};
    for (const SideToDraw& side : sides) {
        // The width of 0 passed on makes kxDrawBorderSide take it from the byte, and the `corners`
        // of 0 means that no cell flags adjust the ends of 3-D sides.
        const BorderSide byte = SideOfBorder(border, side.edge);
        if (byte != BorderSide::none)
            kxDrawBorderSide(device, side.from, side.to, border, byte, 0, 0, color, base, side.code);
    }
}

void kxDrawBorderSide(DeviceRecord* device, const Point* from, const Point* to, uint32_t border, BorderSide side,
                      int32_t width, uint16_t corners, ColorRef color, ColorRef base, BorderSideCode code) {
    const int32_t w = width != 0 ? width : SideWidth(side);
    const int passes = Has(side, BorderSide::doubleLine) ? 2 : 1;
    Point p = *from;
    Point q = *to;
    ColorRef plain = color;
    // The byte's own width is at least 3 here, so the 3-D form is left only when the caller passes
    // a width of 1 or 2. The side is then drawn as plain lines in black, whatever `color` says.
    if (Has(side, BorderSide::extraWide)) {
        if (w > 2) {
            EngineColor baseColor = device->backgroundColor;
            if (base != 0) ColorRefToEngineColor(base, &baseColor);
            DrawShadedSide(device, p, q, w, corners, ShadeEngineColor(&baseColor, lightShade),
                           ShadeEngineColor(&baseColor, darkShade), code);
            return;
        }
        plain = black;
    }
    // The flag sits above the 24 colour bits and leaves them intact: 0x0000FF becomes 0x10000FF.
    if (Has(side, BorderSide::dotted)) plain |= dottedColorFlag;
    const bool shadowed =
        Has(side, BorderSide::shadow) && (code == BorderSideCode::right || code == BorderSideCode::bottom);
    for (int pass = 0; pass < passes; ++pass) {
        // A step of w + 1 leaves one pixel clear between the two lines.
        if (pass != 0) StepDoubleLine(&p, &q, border, w + 1, code);
        DrawDeviceLine(device, &p, &q, plain, w);
        if (shadowed) {
            // The shadow is the same line moved down and right by its own width: for w = 1, a
            // bottom side at v 50 from 20 to 120 gets one at 51 from 21 to 121. In a double side
            // both lines get their own.
            const Point ps{p.v + w, p.h + w};
            const Point qs{q.v + w, q.h + w};
            DrawDeviceLine(device, &ps, &qs, plain, w);
        }
    }
}

void kxDrawEtchedLine(DocumentRecord* document, const Point* from, const Point* to, int32_t width) {
    DeviceRecord* device = CurrentDevice(document);
    const EngineColor& page = document->pageColor;
    if (width < 0) {
        // The page counts as dark only when all three components are below 0x4000; a red of 0x5000
        // with the others at 0 still gets a black rule.
        const bool darkPage = page.red < 0x4000 && page.green < 0x4000 && page.blue < 0x4000;
        DrawDeviceLine(device, from, to, darkPage ? white : black, -width);
        return;
    }
    // Half the width, rounded so that it is never below 1: widths 0 and 1 give 1, 2 and 3 give 2.
    const int32_t h = (width + 2) / 2;
    const ColorRef dark = ShadeEngineColor(&page, darkShade);
    const ColorRef light = ShadeEngineColor(&page, lightShade);
    const ColorRef middle = ShadeEngineColor(&page, middleShade);
    // The rule is two bands of height h, one under the other: from v 10 with width 2, the middle
    // shade is at 10 and the light one at 12.
    DrawDeviceLine(device, from, to, middle, h);
    const Point lowFrom{from->v + h, from->h};
    const Point lowTo{to->v + h, to->h};
    DrawDeviceLine(device, &lowFrom, &lowTo, light, h);
    // The left end is closed after both bands are down, so its shade covers their first pixels.
    const Point downEnd{to->v + h, from->h};
    DrawDeviceLine(device, from, &downEnd, middle, h);
    const Point rowEnd{to->v, from->h};
    DrawDeviceLine(device, from, &rowEnd, dark, h);
}

void AddParBorderExtent(const ParInfo* par, int32_t* left, int32_t* right) {
    // Adds to the caller's running values instead of setting them. A spacing of 4 with a left side
    // 2 wide adds 6; without a left side the spacing is not added either.
    if (HasSide(par->border, BorderEdge::left))
        *left += par->borderSpacing + BorderSideWidth(par->border, BorderEdgeMask(BorderEdge::left));
    if (HasSide(par->border, BorderEdge::right))
        *right += par->borderSpacing + BorderSideWidth(par->border, BorderEdgeMask(BorderEdge::right));
}

}  // namespace kx
