/*
 * Draws one laid-out line and answers how many records it spans, so the caller can step to the
 * next. The line is first measured and tested against the clip, then its runs are drawn between
 * the paragraph procedure's shading and its borders and highlight. Off screen this repeats band by
 * band until kxEndOffscreen answers non-zero; straight onto the device it happens once, under a
 * clip narrowed to the line. The caller's StyleWalk is shared state: it has to stand on a run
 * before that run's font, visible length or drawing is asked for. Blocks and records taken into
 * use here are released before each return.
 */
#include "layout/draw_line.h"

#include <windows.h>

#include <algorithm>
#include <span>

#include "document/formats/style_walk.h"
#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/format_block.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "platform/windows/devices.h"

namespace kx {

namespace {

// Compares the whole flags value rather than testing a bit, so a record that merely shares some
// bits with the terminator does not end the block.
bool IsTerminator(const LinePoint* point) {
    return point->flags == terminatorFlags;
}

bool IsDrawOffscreenMode(DrawMode mode) {
    return mode == DrawMode::offscreen || mode == DrawMode::offscreenLinesOnly ||
           mode == DrawMode::offscreenLinesOnlyAlso;
}

// Works on the style the walk stands on, so kxSetWalkStyle has to come first.
void SelectWalkFont(DocumentRecord* document, StyleWalk* walk) {
    StyleInfo* style = walk->style;
    style->procs.selectFontProc(document, style, walk->font, &walk->effectiveStyle, walk->overlayStyleId, 1);
}

// The last record before the terminator of a block's records.
LinePoint* LastPointOf(std::span<LinePoint> points) {
    // If no terminator is found the search ends at the span's end and the span's last record is
    // answered. An empty span, or a terminator in first place, gives null.
    const auto terminator = std::ranges::find_if(points, [](const LinePoint& point) { return IsTerminator(&point); });
    if (terminator == points.begin()) return nullptr;
    return &*(terminator - 1);
}

// The record before the line, and the first record of the line it belongs to. At a block's first record the
// previous block is brought up to date and its records are held; `held` takes them for release.
struct PreviousLine {
    // Null when nothing precedes the line; firstOfLine is then null too.
    LinePoint* before = nullptr;
    LinePoint* firstOfLine = nullptr;
    MemoryRef held = nullptr;
};

// Within the block the preceding record is simply the one before `first`, and nothing is held.
// Otherwise the answer points into the previous block's records, so those pointers are good only
// until the caller releases `held`.
PreviousLine FindPreviousLine(DocumentRecord* document, TextBlock* previousBlock, LinePoint* first, LinePoint* base) {
    PreviousLine previous;
    LinePoint* lineBase = base;
    if (first > base) {
        previous.before = first - 1;
    } else if (previousBlock != nullptr && previousBlock->linePoints != nullptr) {
        // Formatting comes before the handle is read, so that the records held are those of the
        // updated layout.
        kxFormatBlock(document, previousBlock, nullptr, 1);
        previous.held = previousBlock->linePoints;
        const std::span points = UseRecords<LinePoint>(previous.held);
        lineBase = points.data();
        previous.before = LastPointOf(points);
    }
    // Walks back to the record flagged as the line's start, or stops at the block's first record
    // if none is flagged. With lineStart on record 4 and `before` at record 6, the answer is
    // record 4.
    LinePoint* start = previous.before;
    while (start != nullptr && start > lineBase && !Has(start->flags, LinePointFlags::lineStart)) --start;
    previous.firstOfLine = start;
    return previous;
}

// The span of a table cell: the top byte of its stop's kind, less 1.
int32_t CellSpan(const ParInfo* par, int32_t cell) {
    // Cells count from 1, and the check keeps cell 0 or an overlarge number from indexing outside
    // `tabs`. The unsigned shift keeps a high top byte positive: a kind of 0x03000000 gives 3 and
    // so a span of 2, while top bytes 0 and 1 both give 0.
    if (cell < 1 || cell > maxTabStops) return 0;
    const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(par->tabs[cell - 1].kind) >> 24);
    return span > 0 ? span - 1 : 0;
}

struct LineGeometry {
    Rectangle full;    // the whole width of the area, moved by the drawing offset
    Rectangle line;    // the line's rectangle (the cell's in a table), moved by the drawing offset
    Rectangle device;  // `line` on the device
    Rectangle cut;     // `line` under the document's scaling, cut to the clip
    // The first record's area index, or -1 when a nested text's frame takes the area's place.
    int32_t areaNumber;
};

// Picks the area first (the record's own bounds, then a template rectangle, then a nested text's
// frame, the later choice winning), widens the line to it, and derives the device and clip
// rectangles last, once table adjustments are in.
LineGeometry MeasureLine(DocumentRecord* document, TextBlock* previousBlock, const LinePoint* first,
                         const Rectangle* areaRects, const Point* offset, const Rectangle* clip, const ParInfo* par) {
    LineGeometry geometry{};
    geometry.areaNumber = first->areaIndex;
    Rectangle area = first->bounds;
    // The area index does not index the templates directly; kxMapRepeatingAreaRect turns it into
    // the index of a template.
    if (areaRects != nullptr && CountAreaRects(document->pageArea) > 0)
        area = areaRects[kxMapRepeatingAreaRect(document, first->areaIndex, nullptr)];
    if (document->currentNestedText != nullptr) {
        const Rectangle frame = WithRecord<NestedTextContext>(document->currentNestedText,
                                                              [](NestedTextContext* nested) { return nested->frame; });
        // An empty frame is ignored, which leaves the page area chosen above in force.
        if (!EmptyRectangle(&frame)) {
            area = frame;
            geometry.areaNumber = -1;
        }
    }
    Rectangle line = first->bounds;
    line.right = area.right;
    // When the previous block's last line runs on into this one, the left edge stays at the
    // record's own. Moving it to the area's left would take in the part of the line that belongs
    // to the previous block.
    const bool joinsPreviousBlock =
        first->offset == 0 && previousBlock != nullptr && Has(previousBlock->flags, TextBlockFlags::continuesLine);
    if (!joinsPreviousBlock) line.left = area.left;
    OffsetRectangle(&line, offset->h, offset->v);
    geometry.full = line;
    // `full` was stored just before, so it keeps the area's width while `line` shrinks to the
    // cell. kxGetTableColumnEdges takes the cell counted from 0, hence the `- 1`, and the fill
    // extends the cell's bottom below its text.
    if (par != nullptr && par->tableColumns != 0) {
        const int32_t cell = first->cellNumber & cellNumberMask;
        const int32_t available = kxGetTableColumnEdges(document, par, cell - 1, geometry.areaNumber, &line);
        OffsetRectangle(&line, GetTableIndent(par, available), 0);
        line.bottom += first->cellFill;
    }
    geometry.line = line;
    kxScaleRectToRect(&document->device.scale, &line, &geometry.device, nullptr);
    Rectangle scaled = line;
    ScaleRectangle(&document->scale, nullptr, &scaled);
    // Clearing the rectangle when nothing overlaps is what lets LineOutsideClip rely on an empty
    // `cut`.
    if (!SectRectangle(&scaled, clip, &geometry.cut)) geometry.cut = {};
    return geometry;
}

// An empty cut settles the answer before any slack is applied. When printing outside a nested
// text, a line must fit the clip's height whole: with a clip from 0 to 1000, a line from 990 to
// 1010 is passed over.
bool LineOutsideClip(DocumentRecord* document, const LineGeometry& geometry, const Rectangle* clip, int32_t topSlack) {
    if (EmptyRectangle(&geometry.cut)) return true;
    const Rectangle& device = geometry.device;
    // Without a highlight (printing), a line the clip cuts would be printed twice, in part on each page.
    if (document->currentNestedText == nullptr && Has(document->attributes, DocumentAttribute::printing) &&
        (device.top < clip->top || device.bottom > clip->bottom)) {
        return true;
    }
    return device.top - topSlack > clip->bottom || device.bottom + lineVisibleSlack < clip->top;
}

// The rectangle a line is drawn in, from its own `line` and the area's `full` width: in a table the row's
// outer cells reach out to the area's edges.
Rectangle LineDrawArea(const LinePoint* first, const ParInfo* par, const Rectangle& line, const Rectangle& full) {
    // The edges are only ever moved outward. In a table of 3 columns, cell 2 with a span of 1
    // gives 2 + 1 >= 3, so it counts as an outer cell and its right edge reaches the area's.
    Rectangle area = line;
    if (par == nullptr || par->tableColumns == 0) return area;
    const int32_t cell = first->cellNumber & cellNumberMask;
    if (cell == 1 && full.left < area.left) area.left = full.left;
    if (cell + CellSpan(par, cell) >= par->tableColumns && full.right > area.right) area.right = full.right;
    return area;
}

// The rectangle a line is drawn off-screen in, on the device.
Rectangle OffscreenArea(DocumentRecord* document, const LineGeometry& geometry, const LinePoint* first,
                        const ParInfo* par, const Rectangle& visible) {
    // `full` goes through the same device scaling as `visible`, so that the two can be compared
    // edge by edge.
    Rectangle full{};
    kxScaleRectToRect(&document->device.scale, &geometry.full, &full, nullptr);
    return LineDrawArea(first, par, visible, full);
}

// The same rectangle where a line drawn straight onto the device puts its text: under the document's
// scaling, as the runs' pens are.
Rectangle DirectArea(DocumentRecord* document, const LineGeometry& geometry, const LinePoint* first, const ParInfo* par,
                     const Point* offset) {
    // The widening is done before the scaling, while both rectangles are still in the same units.
    Rectangle area = LineDrawArea(first, par, geometry.line, geometry.full);
    ScaleRectangle(&document->scale, offset, &area);
    return area;
}

// While a line's runs are drawn straight onto the device, the device's clip is narrowed to the line. The
// text procedures paint a text cell from a unit above the line's top, and the next line would otherwise
// wipe out the bottom border that the table row or bordered paragraph above it drew there; off-screen, the
// band keeps a line to its rectangle in the same way.
struct RunClip {
    DeviceRecord* device = nullptr;   // null when nothing was narrowed
    RegionHandle previous = nullptr;  // the clip to put back; null when the context had none
};

// Has to be paired with RestoreClip. When the clip is narrowed, the device context stays in use
// until then; when it cannot be read, the context is released here and the answer's null device
// makes RestoreClip do nothing.
RunClip NarrowClipToLine(DocumentRecord* document, const Rectangle& area) {
    RunClip clip;
    DeviceRecord* device = document->globals->currentDevice;
    if (device == nullptr) device = &document->device;
    const DeviceContext dc = UseDeviceDC(device);
    // GetClipRgn copies into a region that must already exist, hence the empty one made here. It
    // answers 1 for a clip, 0 for none and -1 on failure, and a failed creation is treated like
    // the last.
    RegionHandle previous = dc != nullptr ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    // A context whose clip cannot be read (a metafile's) cannot have it put back: it is left as it is.
    const int had = previous != nullptr ? GetClipRgn(dc, previous) : -1;
    if (had < 0) {
        if (previous != nullptr) DeleteObject(previous);
        UnuseDeviceDC(device);
        return clip;
    }
    // With no clip set, null is kept, because SelectClipRgn takes a null region as the order to
    // remove the clip.
    if (had == 0) {
        DeleteObject(previous);
        previous = nullptr;
    }
    // Intersecting, rather than setting a new clip, keeps whatever limits the context already had.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    clip.device = device;
    clip.previous = previous;
    return clip;
}

// SelectClipRgn works with a copy of the region, so the saved one still belongs to this code and
// is deleted afterwards. The context is released last because the selection needs it.
void RestoreClip(const RunClip& clip) {
    if (clip.device == nullptr) return;
    SelectClipRgn(clip.device->dc, clip.previous);
    if (clip.previous != nullptr) DeleteObject(clip.previous);
    UnuseDeviceDC(clip.device);
}

// Carries what the runs of one line share. The same `record` is refilled for each run, and
// kxDrawLine updates `shift` and `visible` between bands.
struct RunDrawer {
    DocumentRecord* document;
    TextBlock* block;
    const uint8_t* text;
    StyleWalk* walk;
    const Point* offset;
    // The paragraph at the line's start, kept apart because the walk moves on with the runs.
    const ParInfo* linePar;
    int32_t* runsDrawn;
    DrawMode procMode;
    bool collecting;  // the device collects a highlight shape: nothing is drawn
    DrawRecord record;
    // What is added to device positions to land in the off-screen band; zero when drawing
    // directly.
    Point shift;
    Rectangle visible;

    // Splits the record's height at `bottom - textTop`: with top 100, bottom 120 and textTop 15
    // the pen stands at 105, aboveText is 5 and textHeight 15, before offset and scaling.
    void FillRecord(const LinePoint* point) {
        const Rectangle& bounds = point->bounds;
        const int32_t baseline = bounds.bottom - point->textTop;
        record.pen = {baseline + offset->v, bounds.left + offset->h};
        record.end = {baseline + offset->v, bounds.right + offset->h};
        record.runOffset = block->startOffset + point->offset;
        record.aboveText = baseline - bounds.top;
        record.textHeight = point->textTop;
        record.point = const_cast<LinePoint*>(point);
        record.origin = {offset->v + shift.v, offset->h + shift.h};
        record.block = block;
        kxScaleDrawRecord(document, offset, &record);
        // Added after the scaling, so that the shift itself is not scaled.
        record.pen.v += shift.v;
        record.pen.h += shift.h;
        record.end.v += shift.v;
        record.end.h += shift.h;
    }

    // Covers the stretch from where the run's drawing ended to the run's laid-out right edge. If a
    // run from 100 to 180 had nothing visible, its end was pulled back to 100 and the gap is 100
    // to 180. In tables, no tab procedure is called.
    void DrawTabGap(const LinePoint* point, int32_t rightEnd) {
        record.pen = record.end;
        record.end.h = rightEnd;
        TabStop tab{};
        if ((point->extra & pointExtraTab) != 0 && linePar != nullptr) {
            // The index comes from the laid-out records, which may come from a file.
            const int32_t index = std::min<int32_t>(point->extra & pointExtraValue, maxTabStops - 1);
            tab = linePar->tabs[index];
        } else {
            // With no tab stop recorded, a blank stop at the gap's right edge stands in.
            tab.position = rightEnd;
        }
        if (linePar != nullptr && linePar->tableColumns == 0) linePar->procs.drawTabProc(document, walk, &tab, &record);
    }

    // The order matters: the walk and font are set first, then the record is filled, and only then
    // is the visible length asked for, since that goes through the walk's style.
    void DrawRun(LinePoint* point) {
        if (runsDrawn != nullptr) ++*runsDrawn;
        const int32_t runOffset = point->offset;
        const int16_t changed = kxSetWalkStyle(walk, block->startOffset + runOffset);
        // kxDrawLine selects the font at the line's start, so a run with unchanged style can keep
        // it. Under a scale factor it is selected for each run regardless.
        if (changed != 0 || document->scale.factor != 0) SelectWalkFont(document, walk);
        // The length comes from the next record's offset, so a record has to follow even the last
        // run; the terminator serves for that.
        const int32_t length = point[1].offset - runOffset;
        const int32_t extra = DecodePointExtra(point);
        FillRecord(point);
        // Saved now because `record.end` may be moved before the tab gap needs the laid-out edge.
        const int32_t rightEnd = record.end.h;
        const int32_t blockLength = block->endOffset - block->startOffset;
        int32_t visibleLength = 0;
        if (IsNestedTextMark(block, text, runOffset, blockLength) != 0) {
            kxDrawNestedTextAtMark(document, walk, &visible, &record, runOffset, &record.origin);
        } else {
            visibleLength = VisibleRunLength(document, point, walk, text, runOffset, length, extra);
            if (visibleLength == 0) {
                // Nothing was drawn, so the end returns to the pen and a following tab gap starts
                // at the run's left edge.
                record.end.h = record.pen.h;
            } else if (!collecting) {
                walk->style->procs.drawProc(document, walk, text, static_cast<int16_t>(runOffset),
                                            static_cast<int16_t>(visibleLength), &record, static_cast<int16_t>(extra),
                                            procMode);
            }
        }
        // While a highlight shape is collected, nested texts are still visited above, but text,
        // invisible marks and tab gaps are left out.
        if (collecting) return;
        // Called even when the visible length is 0, as it is for a nested text or a run of nothing
        // but trimmed blanks.
        document->procs.drawInvisiblesProc(document, walk, text, static_cast<int16_t>(runOffset),
                                           static_cast<int16_t>(visibleLength), &record, static_cast<int16_t>(extra),
                                           procMode);
        if (Has(point->flags, LinePointFlags::endsTableCell)) DrawTabGap(point, rightEnd);
    }
};

}  // namespace

// Looks one record ahead, so the records must end in a terminator. If the third record carries
// lineEnd the answer is 3; if the terminator follows the second, it is 2.
uint16_t CountLinePoints(const LinePoint* point) {
    uint16_t count = 0;
    for (; !IsTerminator(point); ++point) {
        ++count;
        if (Has(point->flags, LinePointFlags::lineEnd) || IsTerminator(point + 1)) break;
    }
    return count;
}

// The range is checked before the byte is read. The block is then asked as well, because an
// ordinary byte may have the mark's value.
Bool16 IsNestedTextMark(TextBlock* block, const uint8_t* text, int32_t offset, int32_t length) {
    if (offset < 0 || offset >= length || text[offset] != nestedTextMark) return 0;
    return BlockHasNestedTextAt(block, offset) != 0 ? 1 : 0;
}

int32_t VisibleRunLength(DocumentRecord* document, const LinePoint* point, StyleWalk* walk, const uint8_t* text,
                         int32_t runOffset, int32_t length, int32_t extraWidth) {
    if (length <= 0) return 0;
    StyleInfo* style = walk->style;
    if (style->extraBytesPerChar != 0) return length;
    const uint8_t* run = text + runOffset;
    // `length` is captured by reference, so while blanks are being trimmed each query sees the run
    // already shortened.
    auto classOf = [&](int32_t index, CharClass mask) {
        return style->procs.charInfoProc(document, walk, run, walk->offset, 0, length, index, mask);
    };
    const bool trimBlanks = Has(point->flags, LinePointFlags::lineEnd) ||
                            (extraWidth != 0 && Has(point->flags, LinePointFlags::endsAtSpecial));
    if (!trimBlanks) {
        return Raw(classOf(length - 1, CharClass::control)) != 0 ? length - 1 : length;
    }
    while (length > 0) {
        const CharClass last = classOf(length - 1, CharClass::blank | CharClass::lastByte);
        if (!Has(last, CharClass::blank)) break;
        // A two-byte blank goes as a whole. At a line end, "ab" and two single-byte blanks shrink
        // from 4 to 3 to 2, where the "b" stops the loop.
        length -= Has(last, CharClass::lastByte) ? 2 : 1;
    }
    // Taking 2 from a remaining length of 1 would give -1, which is raised to 0 here.
    return std::max(length, 0);
}

uint16_t kxDrawLine(DocumentRecord* document, TextBlock* block, const uint8_t* text, LinePoint* first, StyleWalk* walk,
                    Point* offset, Rectangle* clip, Rectangle* areaRects, LineDrawContext* context, int32_t* runsDrawn,
                    LineExtent* extent, DrawMode mode) {
    EngineGlobals* globals = document->globals;
    const int32_t lineStart = block->startOffset + first->offset;
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    TextBlock* previousBlock = block > blocks.data() ? block - 1 : nullptr;
    kxSetWalkStyle(walk, lineStart);
    const ParInfo* linePar = walk->par;
    // If an off-screen bitmap is already active, the line is drawn straight into it as though it
    // were the device, and no second one is opened.
    const bool offscreen = IsDrawOffscreenMode(mode) && globals->offscreenActive != OffscreenMode::bitmap;

    if (extent != nullptr) {
        extent->bounds = first->bounds;
        extent->bounds.bottom += first->cellFill;
        extent->areaIndex = first->areaIndex;
        extent->cellNumber = first->cellNumber & cellNumberMask;
    }
    const LineGeometry geometry = MeasureLine(document, previousBlock, first, areaRects, offset, clip, linePar);

    // Line and paragraph numbers advance before the visibility test, so lines passed over still
    // count and later ones keep their numbers.
    ++context->lineNumber;
    int32_t topSlack = lineVisibleSlack;
    // The paragraph walk moves only here. Later lines of the paragraph use what it left behind, so
    // a caller starting in mid-paragraph has to supply a context whose walk is already set.
    if (Has(first->flags, LinePointFlags::paragraphStart)) {
        kxSetWalkStyle(&context->walk, lineStart);
        ++context->parNumber;
        context->parStartPoint = first;
        if (context->walk.par != nullptr) topSlack += context->walk.par->spaceBefore;
    }
    const uint16_t pointCount = CountLinePoints(first);
    // For a count of 0 this gives `first` itself, not the record before it.
    LinePoint* last = first + std::max<int32_t>(pointCount - 1, 0);
    const bool outside = LineOutsideClip(document, geometry, clip, topSlack);
    if (outside || mode == DrawMode::none) {
        // Passing over the lines still tells the caller how far the visible ones reach.
        if (!outside) context->nextOffset = block->startOffset + last[1].offset;
        UnuseMemory(document->textBlocks);
        return pointCount;
    }

    // Needed just to learn the block's first record. Releasing it again does not disturb `first`,
    // since the caller holds the same records in use.
    LinePoint* base = UseRecords<LinePoint>(block->linePoints).data();
    const PreviousLine previous = FindPreviousLine(document, previousBlock, first, base);
    UnuseMemory(block->linePoints);

    RunDrawer drawer{document,  block,  text,
                     walk,      offset, linePar,
                     runsDrawn, mode,   document->device.hiliteShape != nullptr,
                     {},        {0, 0}, geometry.device};
    Rectangle band{};
    if (offscreen) {
        // The bitmap takes the place of the device, so the runs' procedures are told to draw
        // directly.
        drawer.procMode = DrawMode::directLinesOnly;
        const Rectangle area = OffscreenArea(document, geometry, first, linePar, drawer.visible);
        kxBeginOffscreen(document, &area, &band, &drawer.shift, mode, nullptr, 0);
        drawer.visible = band;
        // The visible area is moved by the same shift as the pens, so both stay in the bitmap's
        // coordinates.
        OffsetRectangle(&drawer.visible, drawer.shift.h, drawer.shift.v);
    }
    ParDrawProc parDraw = context->walk.par != nullptr ? context->walk.par->procs.drawProc : nullptr;
    StyleWalk* parWalk = &context->walk;
    auto callParDraw = [&](const Point* pen, ParagraphDrawVerb verb) {
        if (parDraw == nullptr) return;
        parDraw(document, parWalk, context->lineNumber, context->parNumber, block, first, last, previous.firstOfLine,
                previous.before, pen, clip, verb);
    };

    // Drawn directly, borders and highlight come together after the runs. Off screen, borders go
    // into each band, and the highlight is left for one call after the last band.
    ParagraphDrawVerb closing = ParagraphDrawVerb::bordersAndHighlight;
    uint16_t counted = 0;
    Point pen{};
    // One pass per band, or a single pass when drawing directly. `counted` restarts with each
    // pass, so the answer is the line's records and not their sum over the bands; `runsDrawn`
    // grows in each pass.
    for (;;) {
        counted = 0;
        if (offscreen) {
            drawer.record.offscreenShape = globals->emptyShape;
            drawer.record.offscreenTop = {globals->offscreenState.band.top, globals->offscreenState.band.left};
        }
        // The previous band left the walk at the line's end, so walk and font go back to its
        // start.
        kxSetWalkStyle(walk, lineStart);
        SelectWalkFont(document, walk);
        pen = {offset->v + drawer.shift.v, offset->h + drawer.shift.h};
        if (!Has(first->flags, LinePointFlags::hiddenRun)) callParDraw(&pen, ParagraphDrawVerb::shading);
        auto drawRuns = [&] {
            for (LinePoint* point = first; point <= last; ++point) {
                // Hidden runs are not drawn but are still counted, because the caller steps over
                // records by this number.
                if (!Has(point->flags, LinePointFlags::hiddenRun)) drawer.DrawRun(point);
                ++counted;
            }
        };
        // Failures are caught rather than let through, so that the clip is put back, or the bitmap
        // closed, before they are raised again.
        FailureCode failure = FailureCode::none;
        if (offscreen || drawer.collecting) {
            failure = Try(globals->memGlobals, drawRuns);
        } else {
            const RunClip clip = NarrowClipToLine(document, DirectArea(document, geometry, first, linePar, offset));
            failure = Try(globals->memGlobals, drawRuns);
            RestoreClip(clip);
        }
        if (failure != FailureCode::none) {
            // Left open, the bitmap would take every later line for one drawn inside it, and never show it.
            if (offscreen) {
                while (kxEndOffscreen(document, mode, nullptr, &drawer.shift, &band, 0) == 0) {
                }
            }
            // The releases come before the raise, which may leave this function at once.
            if (previous.held != nullptr) UnuseMemory(previous.held);
            UnuseMemory(document->textBlocks);
            RaiseFailure(globals->memGlobals, failure, globals->memGlobals->failureDetail);
            return counted;
        }
        context->nextOffset = block->startOffset + last[1].offset;
        if (!offscreen) break;
        closing = ParagraphDrawVerb::highlight;
        callParDraw(&pen, ParagraphDrawVerb::borders);
        // A zero answer means another band is to be drawn, with `band` and `shift` renewed.
        // `visible` is then rebuilt from the new band rather than moved again, so shifts do not
        // add up.
        if (kxEndOffscreen(document, mode, nullptr, &drawer.shift, &band, 0) != 0) break;
        drawer.visible = band;
        OffsetRectangle(&drawer.visible, drawer.shift.h, drawer.shift.v);
    }
    // Takes the band's shift off the pen, because this last call draws on the device and not in
    // the bitmap.
    const Point closingPen{pen.v - drawer.shift.v, pen.h - drawer.shift.h};
    callParDraw(&closingPen, closing);
    if (previous.held != nullptr) UnuseMemory(previous.held);
    UnuseMemory(document->textBlocks);
    return counted;
}

}  // namespace kx
