/*
 * Lays out and draws the visible part of a text on its device, erases what the text no longer
 * covers, and draws or counts the pages behind it. The main pass walks the blocks from the one
 * holding the start offset, lays each out, draws it line by line when it meets the clip, and stops
 * once nothing further can show. Each pass notes what it has taken or swapped (held records, style
 * walk, device record, draw origin, nesting path), and RunRestoring gives it back before a failure
 * goes on to the caller. Vertical gaps are erased by comparing each line's extent with the one
 * before, and the text's outer edges by comparing them with those stored by the last pass. The
 * public display calls swap the host's page area, visible area and device into the document, run
 * the same pass, and swap them out again.
 */
#include "layout/display.h"

#include <algorithm>
#include <span>

#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/paragraph.h"
#include "kxtext/selection.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/draw_line.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/hit_test.h"
#include "layout/page_areas.h"
#include "layout/pointing.h"
#include "layout/right_to_left.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

// Page-area rectangles handed out per call at most when pages repeat; the page index is 16 bits.
constexpr int32_t mostPagesPerRedraw = 0xFFFF;
// While either bit is set the pass leaves the caret alone; kxGetHiliteShape clears both for its
// own pass and sets them again afterwards.
constexpr DocumentAttribute hiliteStates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

bool PagesRepeat(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::pagesRepeatAcross);
}

// Compares the whole flag word, not one bit. The loops over line records have no count and stop on
// this record, so a block's records must end with one.
bool IsTerminator(const LinePoint* point) {
    return point->flags == terminatorFlags;
}

Rectangle BoundsOf(Shape shape) {
    Rectangle bounds{};
    GetShapeBounds(shape, &bounds);
    return bounds;
}

bool Meets(const Rectangle& a, const Rectangle& b) {
    Rectangle common{};
    return SectRectangle(&a, &b, &common);
}

// A document rectangle moved by the drawing offset and put on the device.
Rectangle OnDevice(DocumentRecord* document, Rectangle rect, const Point* offset) {
    // The offset is in document units, so it has to go in before the scaling.
    OffsetRectangle(&rect, offset->h, offset->v);
    Rectangle out{};
    kxScaleRectToRect(&document->device.scale, &rect, &out, nullptr);
    return out;
}

// The bottom takes in the cell's fill, so that the filled space under a short cell does not count
// as a gap to be erased. The cell number is masked, since the field's other bits would make a line
// outside a cell look like one inside.
LineExtent ExtentOfPoint(const LinePoint* point) {
    LineExtent extent{};
    extent.bounds = point->bounds;
    extent.bounds.bottom += point->cellFill;
    extent.areaIndex = point->areaIndex;
    extent.cellNumber = point->cellNumber & cellNumberMask;
    return extent;
}

bool LineHasInvisibleRun(const LinePoint* point) {
    // The run's flag is tested before the line end, so the line's last run counts too. The scan
    // starts at the given record and does not look back to the start of the line.
    for (; !IsTerminator(point); ++point) {
        if (Has(point->flags, LinePointFlags::invisibleRun)) return true;
        if (Has(point->flags, LinePointFlags::lineEnd)) break;
    }
    return false;
}

// An empty record: the next one starts at the same offset (the empty line after a final break among them).
bool IsEmptyPoint(const LinePoint* point) {
    // Reads the record after this one, so `point` must not be the terminator itself. The
    // terminator's offset serves as the end of the last real record.
    return point[1].offset == point->offset;
}

// Erases the space between the last line drawn and the next through the host's page-area
// procedure, then makes `next` the previous line for the following call.
void kxEraseBetweenLines(DocumentRecord* document, Point* offset, LineExtent* previous, const LineExtent& next) {
    // Lines in table cells of a nested text are not stacked one below the other, so the space
    // between them is no gap. This return leaves `*previous` as it was; DrawBlock moves it on
    // itself in that case.
    if (previous->cellNumber != 0 && next.cellNumber != 0 && document->currentNestedText != nullptr) return;
    // With both lines in one area, a bottom of 100 and a next top of 112 leave 100 to 112 to
    // erase, and a next top of 100 leaves nothing. A change of area counts as a gap whatever the
    // coordinates.
    const bool gap = previous->bounds.bottom < next.bounds.top || previous->areaIndex != next.areaIndex;
    // An area index of -1 means that no line has been drawn yet: nothing is erased and `next` is
    // just stored.
    if (previous->areaIndex != -1 && gap && document->procs.pageAreaProc != nullptr) {
        LineDrawContext context{};
        bool erased = false;
        Rectangle part{};
        int32_t number = previous->areaIndex;
        // The first area is erased from the previous line down, the last one down to the next
        // line, and those between them whole. From area 2 to area 4 that is the rest of 2, all of
        // 3 and the top of 4.
        for (; number <= next.areaIndex; ++number) {
            Point pageOffset{};
            const int32_t index = kxMapRepeatingAreaRect(document, number, &pageOffset);
            if (CountAreaRects(document->pageArea) == 0) break;
            // Record 0 of the page area is its bounding rectangle, so the rectangle with index 0
            // is record 1.
            GetMemoryRecord(document->pageArea, index + 1, &part);
            // The stored rectangle lies on the first page while the line's bounds lie on its own
            // page, so the page offset comes off here and is added again below. With an offset of
            // 800, a line bottom of 1100 becomes 300 and then 1100 again.
            if (number == previous->areaIndex) part.top = previous->bounds.bottom - pageOffset.v;
            if (number == next.areaIndex) part.bottom = next.bounds.top - pageOffset.v;
            OffsetRectangle(&part, pageOffset.h, pageOffset.v);
            // Areas may overlap, so a part can still cover one of the two lines after the cuts
            // above. It is cut once more in final coordinates, or the erase would wipe out text.
            if (Meets(part, previous->bounds)) part.top = previous->bounds.bottom;
            if (Meets(part, next.bounds)) part.bottom = next.bounds.top;
            // A part with no height is skipped. `erased` stays false when every part is, and then
            // no closing call is sent.
            if (part.top < part.bottom) {
                const auto areaNumber = static_cast<int16_t>(number + 1);
                document->procs.pageAreaProc(document, areaNumber, &part, &document->device.scale, offset,
                                             PageAreaVerb::areaBegins, &context);
                document->procs.pageAreaProc(document, areaNumber, &part, &document->scale, offset, PageAreaVerb::erase,
                                             nullptr);
                erased = true;
            }
        }
        if (erased) {
            document->procs.pageAreaProc(document, static_cast<int16_t>(number + 1), &part, nullptr, offset,
                                         PageAreaVerb::areaEnds, &context);
        }
    }
    *previous = next;
}

// Clears the space between the last line drawn and the first line of the block after it, which
// this pass does not draw.
void kxEraseBeforeBlock(DocumentRecord* document, TextBlock* block, Point* offset, LineExtent* previous,
                        int32_t nextOffset) {
    if (document->currentNestedText != nullptr || Has(block->flags, TextBlockFlags::hidden)) return;
    // The block must begin exactly where the drawn text ended. Otherwise `*previous` is not the
    // line just above it, and the erase would run over lines that were not drawn.
    if (block->startOffset == 0 || block->startOffset != nextOffset) return;
    // The first record is read next, so the block needs its layout before that.
    kxFormatBlock(document, block, nullptr, 1);
    const LineExtent next = WithRecords<LinePoint>(
        block->linePoints, [](std::span<LinePoint> points) { return ExtentOfPoint(points.data()); });
    kxEraseBetweenLines(document, offset, previous, next);
}

// Compares the area first and the height only within one area: {1, 500} comes before {2, 10}.
// Equal edges are not before each other, so an unmoved edge causes no erase.
bool EndsBefore(const AreaEdge& a, const AreaEdge& b) {
    return a.rectNumber < b.rectNumber || (a.rectNumber == b.rectNumber && a.v < b.v);
}

// Erases what lies before the laid-out text (`after` 0) or after it (`after` 1) since the last pass, and
// stores where the text starts or ends now.
void kxEraseBeyondText(DocumentRecord* document, Point* offset, bool noErase, bool after, std::span<TextBlock> blocks) {
    if (document->currentNestedText != nullptr || blocks.empty()) return;
    // The first two values are the area and top of the text's start, the last two the area and
    // bottom of its end, both as the last pass left them.
    int32_t* extents = document->reportedExtents;
    if (!after) {
        const TextBlock& block = blocks.front();
        if (block.linePoints == nullptr || GetMemorySize(block.linePoints) == 0) return;
        const AreaEdge start = WithRecords<LinePoint>(block.linePoints, [](std::span<LinePoint> points) {
            return AreaEdge{points[0].areaIndex, points[0].bounds.top};
        });
        const AreaEdge stored{extents[0], extents[1]};
        // The text now starts further down than it did. With {0, 10} stored and a start at {0,
        // 40}, everything before 40 is erased. The new start is stored even when the erase is
        // suppressed.
        if (EndsBefore(stored, start) && !noErase)
            kxWalkPageAreaRects(document, &document->device.scale, offset, nullptr, &start);
        extents[0] = start.rectNumber;
        extents[1] = start.v;
        return;
    }
    const TextBlock& last = blocks.back();
    constexpr TextBlockFlags unsettled =
        TextBlockFlags::needsLayout | TextBlockFlags::moved | TextBlockFlags::notLaidOut | TextBlockFlags::forceLayout;
    // The end point of a block that still waits for layout may be out of date. Returning before
    // the store keeps the old end, so a later pass still knows how far to erase.
    if (Has(last.flags, unsettled)) return;
    const AreaEdge end{last.endPoint.areaIndex, last.endPoint.bounds.bottom + last.endPoint.cellFill};
    AreaEdge stored{extents[2], extents[3]};
    const DocumentAttribute2 attributes2 = document->attributes2;
    const bool widened = Has(attributes2, DocumentAttribute2::redrawPageAreas | DocumentAttribute2::eraseToAreaEnd);
    // The text got shorter: with an end at {0, 300} and {0, 420} stored, 300 to 420 is erased. The
    // two attributes ask for the erase even when the text grew.
    if ((EndsBefore(end, stored) || widened) && !noErase) {
        if (Has(attributes2, DocumentAttribute2::redrawPageAreas)) {
            // Takes the offset off the visible bottom, so that it can be compared with the stored
            // end, and carries the erase at least that far down.
            const int32_t visibleBottom = BoundsOf(document->visArea).bottom - offset->v;
            stored.v = std::max(stored.v, visibleBottom);
            stored.rectNumber = std::max(stored.rectNumber, end.rectNumber);
        }
        const bool toAreaEnd = Has(attributes2, DocumentAttribute2::eraseToAreaEnd);
        // A null last edge leaves the walk without a lower limit.
        kxWalkPageAreaRects(document, &document->device.scale, offset, &end, toAreaEnd ? nullptr : &stored);
    }
    extents[2] = end.rectNumber;
    extents[3] = end.v;
}

void kxEraseTopBand(DocumentRecord* document) {
    if (document->currentNestedText != nullptr || document->procs.pageAreaProc == nullptr) return;
    Rectangle band = BoundsOf(document->pageArea);
    band.bottom = band.top + document->docInfo.extraMargins.top;
    // The band comes from the page area, so the draw origin is taken off to compare it with the
    // visible area.
    OffsetRectangle(&band, -document->drawOrigin.h, -document->drawOrigin.v);
    const Rectangle visible = BoundsOf(document->visArea);
    Rectangle part{};
    if (!SectRectangle(&band, &visible, &part)) return;
    // Goes out as area number 0, since the band belongs to none of the area rectangles, which are
    // numbered from 1 in these calls.
    document->procs.pageAreaProc(document, 0, &part, &document->scale, nullptr, PageAreaVerb::erase, nullptr);
}

// 1 when no page-area rectangle after the block whose last record is `point` can meet the clip.
bool kxNothingVisibleAfter(DocumentRecord* document, const LinePoint* point, const Rectangle& clip, const Point* offset,
                           std::span<const Rectangle> rects) {
    const DocInfoFlags flags = document->docInfo.flags;
    if (!PagesRepeat(document)) {
        // Without bounded areas only the block's last record is tested. The caller asks only once
        // the block reaches below the clip or starts to the right of it.
        if (!Has(flags, DocInfoFlags::boundedPageArea)) return !Meets(OnDevice(document, point->bounds, offset), clip);
        // The index may be -1 or lie past the rectangles, and subspan needs a start within them.
        // An index of 5 with 3 rectangles becomes 3, which leaves nothing to test and answers
        // true.
        const auto first = static_cast<size_t>(std::clamp<int32_t>(point->areaIndex, 0, std::ssize(rects)));
        for (const Rectangle& rect : rects.subspan(first)) {
            if (Meets(OnDevice(document, rect, offset), clip)) return false;
        }
        return true;
    }
    // At least 1, or the loop below would stay on the same area number.
    const int32_t perPage = std::max<int32_t>(CountAreaRects(document->pageArea), 1);
    const Rectangle pageBounds = BoundsOf(document->pageArea);
    Point lastPage{};
    // Each step adds one page's worth of area numbers, so every round looks at the next page as a
    // whole and not at its single rectangles.
    for (int32_t number = std::max(point->areaIndex, 0), pages = 0; pages < mostPagesPerRedraw;
         number += perPage, ++pages) {
        Point pageOffset{};
        kxMapRepeatingAreaRect(document, number, &pageOffset);
        // A page pitch of 0 or less never reaches the clip's end: nothing further can come into view.
        if (pages != 0 && pageOffset.v <= lastPage.v && pageOffset.h <= lastPage.h) return true;
        lastPage = pageOffset;
        Rectangle page = pageBounds;
        OffsetRectangle(&page, pageOffset.h, pageOffset.v);
        const Rectangle onDevice = OnDevice(document, page, offset);
        if (Meets(onDevice, clip)) return false;
        // Later pages lie further down or to the right, so once one starts beyond the clip the
        // search can end.
        if (onDevice.top >= clip.bottom || onDevice.left >= clip.right) return true;
    }
    return true;
}

// Where document coordinates land on the device: its origin less the draw origin, moved by `delta` when given.
Point DrawOffset(const DocumentRecord* document, const Point* delta) {
    // With a device origin of 20, a draw origin of 100 and a delta of 5, the offset is -75, and a
    // line at 100 lands at 25.
    Point offset{document->device.origin.v - document->drawOrigin.v,
                 document->device.origin.h - document->drawOrigin.h};
    if (delta != nullptr) {
        offset.v += delta->v;
        offset.h += delta->h;
    }
    return offset;
}

// What one layout-and-draw pass holds, so that a failure can put the document back.
struct PassState {
    DocumentRecord* document;
    // Taken on every pass, but put back only when `deviceSwapped` is set.
    DeviceRecord savedDevice;
    bool deviceSwapped = false;
    // Set only after the draw origin has been moved by it; Finish then moves the origin back.
    Point* delta = nullptr;
    MemoryRef nestingPath = nullptr;
    bool prepared = false;
    bool pageAreaHeld = false;
    bool blocksHeld = false;
    bool walkOpen = false;
    TextBlock* pointsBlock = nullptr;  // whose records and text are held
    bool textHeld = false;

    // Ends the style walk and lets go of one block's records and text. It runs after each block
    // and again from Finish; clearing the marks keeps the second call from releasing anything
    // twice.
    void Release() {
        if (walkOpen) kxPrepareStyleWalk(document, 0, nullptr, 1);
        if (pointsBlock != nullptr) {
            UnuseMemory(pointsBlock->linePoints);
            if (textHeld) UnuseMemory(pointsBlock->textRef);
        }
        walkOpen = false;
        pointsBlock = nullptr;
        textHeld = false;
    }

    // Runs after success and failure alike. Each step depends on its mark, so a pass that stopped
    // halfway gives back just what it had taken.
    void Finish() {
        Release();
        // `textBlocks` and `pageArea` are read from the document, so they are released before the
        // nesting path is restored, which changes the text being addressed.
        if (blocksHeld) UnuseMemory(document->textBlocks);
        if (pageAreaHeld) UnuseMemory(document->pageArea);
        blocksHeld = pageAreaHeld = false;
        if (nestingPath != nullptr) kxRestoreNestingPath(document, nestingPath);
        nestingPath = nullptr;
        // Must come before the device record is put back, because the release has to get the same
        // record that was prepared.
        if (prepared)
            document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
        prepared = false;
        Clear(document->attributes, DocumentAttribute::offscreenPass);
        if (deviceSwapped) document->device = savedDevice;
        deviceSwapped = false;
        if (delta != nullptr) {
            document->drawOrigin.v += delta->v;
            document->drawOrigin.h += delta->h;
        }
        delta = nullptr;
    }
};

bool IsOffscreenPassMode(DrawMode mode) {
    // Compares the modes as numbers and so depends on their order in the enumeration: a mode added
    // between these two would count as an offscreen pass.
    const int16_t raw = static_cast<int16_t>(mode);
    return raw >= static_cast<int16_t>(DrawMode::offscreen) &&
           raw <= static_cast<int16_t>(DrawMode::notifiedKeepCaretAlso);
}

// These modes wrap the drawing in a begin and an end call to the host's notify procedure.
bool IsBracketedMode(DrawMode mode) {
    return mode == DrawMode::notified || mode == DrawMode::notifiedKeepCaret || mode == DrawMode::notifiedKeepCaretAlso;
}

// Turns a bracketed mode into the one its lines are drawn with. The pass must ask IsBracketedMode
// and IsOffscreenPassMode first, as the answers are lost afterwards.
DrawMode UnbracketedMode(DrawMode mode) {
    switch (mode) {
        case DrawMode::notified: return DrawMode::direct;
        case DrawMode::notifiedKeepCaret: return DrawMode::directLinesOnly;
        case DrawMode::notifiedKeepCaretAlso: return DrawMode::directLinesOnlyAlso;
        default: return mode;
    }
}

bool IsNoEraseMode(DrawMode mode) {
    return mode == DrawMode::directLinesOnly || mode == DrawMode::directLinesOnlyAlso ||
           mode == DrawMode::offscreenLinesOnly || mode == DrawMode::offscreenLinesOnlyAlso;
}

// Asked after UnbracketedMode, so `notified` counts as `direct` here and hides the caret, while
// the two modes that keep it do not.
bool HidesCaret(DrawMode mode) {
    return mode == DrawMode::update || mode == DrawMode::direct || mode == DrawMode::offscreen;
}

// The previous extent at the first line of the text: the top of the first page-area rectangle, within the page's
// insets.
LineExtent TextStartExtent(DocumentRecord* document) {
    LineExtent extent{};
    extent.areaIndex = 0;
    if (CountAreaRects(document->pageArea) > 0) GetMemoryRecord(document->pageArea, 1, &extent.bounds);
    Rectangle insets{};
    const DocInfoFlags flags = document->docInfo.flags;
    if (Has(flags, DocInfoFlags::extraMarginsApply)) insets = document->docInfo.extraMargins;
    // The procedure is handed the insets found so far and may change them; area number 1 is the
    // first rectangle.
    if (Has(flags, DocInfoFlags::boundedPageArea) && document->procs.pageInsetsProc != nullptr)
        document->procs.pageInsetsProc(document, 1, &insets);
    extent.bounds.top += insets.top;
    // No height: the extent stands for a line that ends where the text may begin. With an area top
    // of 40 and an inset of 10, a first line at 62 gets 50 to 62 erased above it.
    extent.bounds.bottom = extent.bounds.top;
    return extent;
}

// What one pass carries from block to block. The current area and the previous line must outlive a
// block, because an area or a gap can span two of them.
struct Pass {
    DocumentRecord* document;
    PassState* state;
    Point offset;
    Rectangle clip;
    std::span<Rectangle> rects;
    bool noErase;
    DrawMode mode;
    int32_t start;
    int32_t end;
    // The text offset the drawing has reached. It starts at the text length and is what
    // kxLayoutAndDraw answers.
    int32_t result;
    int32_t runsDrawn = 0;
    // -1 until the first line is drawn, so that line announces its area; at the end it also tells
    // whether an area must be closed.
    int32_t currentRect = -1;
    LineExtent previous{{}, -1, 0, 0};
    LineDrawContext context{};

    void DrawBlock(TextBlock* block) {
        // A full layout: the last argument is 1, as kxFormatThrough passes it when not `quick`.
        // The pass's loop first asks with 0, so blocks out of view are spared this.
        kxFormatBlock(document, block, nullptr, 1);
        // Checked after the layout, so that an exclusion area flagged as changed by then is in the
        // clip before the first line is drawn.
        if (Has(document->device.changeFlags, DeviceChangeFlags::exclusionArea))
            kxClipToShapes(document, ClipMode::cached, nullptr);
        const std::span points = UseRecords<LinePoint>(block->linePoints);
        // Noted as soon as the records are in use, so that Finish can release them if a later step
        // raises.
        state->pointsBlock = block;
        context = {};
        context.parNumber = block->firstParNumber;
        context.lineNumber = block->firstLineNumber;
        LinePoint* point = points.data();
        // Skips to the last record at or before `start`. In a block starting at 1000 with records
        // at 0, 40 and 80, a start of 1050 stops at 40. The line and paragraph numbers are counted
        // on over the skipped records, since the block stores only its first ones.
        if (start > block->startOffset && start < block->endOffset) {
            while (!IsTerminator(point + 1) && block->startOffset + point[1].offset <= start) {
                ++point;
                if (Has(point->flags, LinePointFlags::lineStart)) ++context.lineNumber;
                if (Has(point->flags, LinePointFlags::paragraphStart)) ++context.parNumber;
            }
        }
        StyleWalk walk{};
        // The walk must begin at the first record drawn, because kxDrawLine carries it on from
        // line to line.
        kxPrepareStyleWalk(document, block->startOffset + point->offset, &walk, 1);
        state->walkOpen = true;
        context.walk = walk;
        // The host brings in the block's text here, so `textRef` may be put to use only
        // afterwards.
        document->procs.loadTextBlockProc(document, block);
        const auto* text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        state->textHeld = true;
        DrawMode lineMode = mode == DrawMode::update ? DrawMode::direct : mode;
        const bool printing = Has(document->attributes, DocumentAttribute::printing);
        const int32_t endInBlock = end - block->startOffset;
        while (!IsTerminator(point)) {
            // One line with an invisible run switches this line and the rest of the block to
            // offscreen drawing; the next block starts again with the pass's mode. Printing stays
            // direct.
            if (lineMode == DrawMode::direct && !printing && LineHasInvisibleRun(point)) lineMode = DrawMode::offscreen;
            // Stops at the end of the range but still draws an empty record there. With a text of
            // 10 bytes ending in a break, the empty last line has offset 10, and so has the
            // terminator after it, so it is not skipped.
            if (point->offset >= endInBlock && !IsEmptyPoint(point)) break;
            // The host hears of an area when the first line in it comes up, not for each block.
            if (point->areaIndex != currentRect) {
                currentRect = point->areaIndex;
                const auto rect = static_cast<int16_t>(currentRect);
                kxNotifyAreaRect(document, rect, &offset, PageAreaVerb::areaBegins, &document->device.scale, &context);
                kxNotifyAreaRect(document, rect, &offset, PageAreaVerb::areaCurrent, &document->device.scale, nullptr);
            }
            // Seeded with the offset reached so far, so the value read back still holds if the
            // line does not set it.
            context.nextOffset = result;
            // The first line of the text has no line above it. The top of the first area takes
            // that place, so the space between them is erased.
            if (!noErase && point->offset == 0 && block->startOffset == 0) previous = TextStartExtent(document);
            LineExtent extent{};
            const uint16_t count = kxDrawLine(document, block, text, point, &walk, &offset, &clip, rects.data(),
                                              &context, &runsDrawn, &extent, lineMode);
            const bool inTableCell = walk.par != nullptr && walk.par->tableColumns != 0;
            // Moves on by at least one record; a count of 0 would repeat the same line for ever.
            point += std::max<uint16_t>(count, 1);
            result = context.nextOffset;
            if (noErase) continue;
            // Cells of a nested text's table stand side by side, so the extent is only remembered
            // and nothing is erased between them.
            if (inTableCell && document->currentNestedText != nullptr) {
                previous = extent;
            } else {
                kxEraseBetweenLines(document, &offset, &previous, extent);
            }
        }
        // The next block notes its own records in the same `state`, so these must be gone first.
        state->Release();
    }
};

// The body of the pass. It notes each thing in `state` just after taking it, and the order of the
// steps matters throughout: several read a value that a later step replaces.
int32_t LayoutAndDrawIn(DocumentRecord* document, PassState* state, DeviceRecord* device, int32_t start, int32_t end,
                        NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret) {
    // An end of -1 asks for the whole main text, so a nested text being addressed is left first.
    if (end == -1) {
        if (document->currentNestedText != nullptr) state->nestingPath = kxSaveNestingPath(document, true);
    } else if (document->currentNestedText != nestedText) {
        state->nestingPath = kxSaveNestingPath(document, false);
        // Climbs out one nested text at a time until the wanted one or the main text is reached.
        // The check inside ends the loop if a step changes nothing.
        while (document->currentNestedText != nestedText && document->currentNestedText != nullptr) {
            const NestedTextRef before = document->currentNestedText;
            kxLeaveNestedText(document);
            if (document->currentNestedText == before) break;
        }
    }
    // Read only now, because leaving a nested text changes which text's length the document record
    // holds.
    if (end == -1) end = document->textLength;
    state->savedDevice = document->device;
    // Only a host's device record is put back: what the pass records in the document's own (the caret's height,
    // the change flags) must outlive it.
    state->deviceSwapped = device != nullptr;
    Clear(document->attributes, DocumentAttribute::formatsChanged);
    if (device != nullptr) document->device = *device;
    // The whole text is laid out before anything is drawn, not just the blocks in view.
    if (Has(document->attributes2, DocumentAttribute2::wantsOverflowLength))
        kxFormatThrough(document->docRef, document->textLength, 0);
    // Both this and the offscreen mark depend on the caller's mode, which is replaced further
    // down.
    const bool bracketed = IsBracketedMode(mode);
    if (IsOffscreenPassMode(mode)) document->attributes = document->attributes | DocumentAttribute::offscreenPass;
    kxCheckSystemDirection(document);

    const Shape shape = visible != nullptr ? visible : document->visArea;
    // Worked out before the draw origin moves, or `delta` would count twice. With a device origin
    // of 0, a draw origin of 100 and a delta of 5, the offset is -95 and the origin becomes 95, so
    // both agree.
    Point offset = DrawOffset(document, delta);
    if (delta != nullptr) {
        document->drawOrigin.v -= delta->v;
        document->drawOrigin.h -= delta->h;
        state->delta = delta;
    }
    kxPrepareDevice(document, nullptr, visible, ClipMode::cached);
    state->prepared = true;
    Rectangle clip = BoundsOf(shape);
    // OnDevice scales the block rectangles, so in a scaled view the clip must be brought to the
    // same scale to be compared with them.
    if (Has(document->attributes, DocumentAttribute::scaledView))
        kxScaleRectToRect(&document->device.scale, &clip, &clip, &document->device.origin);
    // Nothing is erased when printing or when the pass collects the highlight's shape instead of
    // painting.
    const bool noErase = IsNoEraseMode(mode) || Has(document->attributes, DocumentAttribute::printing) ||
                         document->device.hiliteShape != nullptr;
    mode = UnbracketedMode(mode);

    std::span<Rectangle> rects;
    if (document->pageArea != nullptr) {
        rects = UseRecords<Rectangle>(document->pageArea);
        state->pageAreaHeld = true;
        // Drops record 0, the bounding rectangle, so that an area index can be used directly.
        rects = rects.empty() ? rects : rects.subspan(1);
    }
    // Other negative ends and ends past the text become the text's end, so callers may pass an end
    // that is too large.
    if (end < 0 || end > document->textLength) end = document->textLength;
    // The shown bit the caret had before this pass hid it.
    const DocumentAttribute caretBit = document->attributes & DocumentAttribute::caretShown;
    // The caret must go before any line is painted over it. With a range selected there is no
    // caret to hide.
    if (HidesCaret(mode) && document->rangeCount == 0 && !Has(document->attributes, DocumentAttribute::printing))
        kxHideCaret(document, false);
    uint16_t index = 0;
    TextBlock* found = kxFindTextBlock(document, start, &index, true, false);
    // kxFindTextBlock leaves the block records in use, and the pointers made from them below hold
    // only until they are released.
    state->blocksHeld = true;
    // `found` points into the block array, so taking its index off gives the first block.
    TextBlock* const blocksBase = found - index;
    const auto blockCount = static_cast<uint16_t>(GetMemorySize(document->textBlocks));
    const std::span blocks(blocksBase, blockCount);
    const bool emptyText = document->textLength == 0;

    if (emptyText) {
        // An empty text has no lines to measure gaps by, so the page areas are erased whole, but
        // only in an offscreen or bracketed pass.
        if (!noErase && (Has(document->attributes, DocumentAttribute::offscreenPass) || bracketed))
            kxWalkPageAreaRects(document, &document->device.scale, &offset, nullptr, nullptr);
    } else {
        kxEraseBeyondText(document, &offset, noErase, false, blocks);
        if (!noErase && Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) kxEraseTopBand(document);
    }
    Point notifyDelta = delta != nullptr ? *delta : Point{0, 0};
    if (bracketed && document->procs.drawNotifyProc != nullptr) {
        document->procs.drawNotifyProc(document, &document->device, DrawNotifyVerb::begin, &clip, &notifyDelta, start);
    }

    Pass pass{document, state, offset, clip, rects, noErase, mode, start, end, document->textLength};
    for (; index < blockCount; ++index) {
        TextBlock* block = &blocks[index];
        // The light layout is enough to tell where the block stands; DrawBlock asks for the full
        // one.
        kxFormatBlock(document, block, nullptr, 0);
        // Blocks from the first overflowing one on are not drawn.
        if (Has(block->flags, TextBlockFlags::overflow)) break;
        if (!Has(block->flags, TextBlockFlags::hidden)) {
            Rectangle bounds = OnDevice(document, block->bounds, &pass.offset);
            // A block without width, such as one of empty lines, gets a width of 1 so that it can
            // still meet the clip and be drawn.
            if (bounds.right <= bounds.left) bounds.right = bounds.left + 1;
            if (Meets(bounds, clip)) {
                pass.DrawBlock(block);
            } else if ((bounds.bottom > clip.bottom || bounds.left > clip.right) &&
                       kxNothingVisibleAfter(document, &block->endPoint, clip, &pass.offset, rects)) {
                // Text was drawn, but this block and those after it were not, so the answer may
                // not lie beyond this block's start.
                if (pass.runsDrawn > 0) pass.result = std::min(pass.result, block->startOffset);
                break;
            }
        }
        // The increment leaves `index` on the block after the last one handled, which the step
        // below needs. An end of 100 does not stop at a block that ends at 100; the next one is
        // entered too, and only an empty record at its start would still be drawn there.
        if (block->endOffset >= document->textLength || end < block->endOffset) {
            ++index;
            break;
        }
    }
    // The block below the drawn ones is laid out as well, since the space above its first line can
    // be erased only once that line's place is known.
    if (index < blockCount) {
        TextBlock* block = &blocks[index];
        kxFormatBlock(document, block, nullptr, 1);
        if (!noErase) kxEraseBeforeBlock(document, block, &pass.offset, &pass.previous, pass.context.nextOffset);
    }
    if (pass.currentRect != -1) {
        kxNotifyAreaRect(document, static_cast<int16_t>(pass.currentRect), nullptr, PageAreaVerb::areaEnds, nullptr,
                         &pass.context);
    }
    // An empty text has no end point to store, so the block's bottom, put on the device, becomes
    // the reported end.
    if (emptyText && Has(document->docInfo.flags, DocInfoFlags::boundedPageArea)) {
        document->reportedExtents[3] =
            blocks.front().bounds.bottom + document->device.origin.v - document->drawOrigin.v;
    } else {
        kxEraseBeyondText(document, &pass.offset, noErase, true, blocks);
    }
    UnuseMemory(document->textBlocks);
    // Each mark is cleared right after its release, so that Finish does not repeat it.
    state->blocksHeld = false;
    if (state->pageAreaHeld) UnuseMemory(document->pageArea);
    state->pageAreaHeld = false;
    // Done before the caret is handled, because the test below compares the caret's text with the
    // one the caller was addressing.
    if (state->nestingPath != nullptr) kxRestoreNestingPath(document, state->nestingPath);
    state->nestingPath = nullptr;

    const bool caretFree = !Has(document->attributes, hiliteStates | DocumentAttribute::printing);
    if (drawCaret != 0 && caretFree && document->selectPoints != nullptr) {
        const NestedTextRef caretText = WithRecords<SelectPoint>(
            document->selectPoints,
            [](std::span<SelectPoint> points) { return points.empty() ? nullptr : points[0].nestedText; });
        // A caret in another text than the current one is left alone.
        if (caretText == document->currentNestedText) {
            kxDrawCaret(document, CaretVerb::refresh);
            // The refresh may have shown the caret again; the bit must keep saying so, or the next drawing
            // would go over a caret that the engine believes hidden.
            document->attributes = document->attributes | caretBit;
            kxDrawCaret(document, CaretVerb::redraw);
        }
    }
    if (bracketed && document->procs.drawNotifyProc != nullptr) {
        document->procs.drawNotifyProc(document, &document->device, DrawNotifyVerb::end, &clip, &notifyDelta, start);
    }
    return pass.result;
}

// Runs `work` with a failure frame, then `restore`, and raises a failure again once everything is back.
template <typename Work, typename Restore>
void RunRestoring(DocumentRecord* document, Work work, Restore restore) {
    MemoryGlobals* memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, work);
    restore();
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
}

// What a drawing of the page areas took and must give back.
struct PageAreaHolds {
    bool prepared;  // the device is prepared
    bool pageHeld;  // the page-area shape is in use
};

// One drawing of the page areas: the template rectangles and the mode each page is drawn in.
struct PageAreaPass {
    DocumentRecord* document;
    std::span<Rectangle> rects;
    Rectangle pageBounds;
    DrawMode pageMode;
};

// Erases one page's rectangles, or hands them to the page-drawing procedure.
void DrawOnePage(const PageAreaPass& pass, int32_t pageIndex, Point* at, int32_t sequence) {
    DocumentRecord* const document = pass.document;
    const auto count = static_cast<int32_t>(pass.rects.size());
    if (pass.pageMode == DrawMode::erasePageArea) {
        if (count > 0) kxErasePageRects(document, pass.rects.data(), count, pageIndex, at);
    } else if (document->procs.drawPageProc != nullptr) {
        document->procs.drawPageProc(document, pass.rects.data(), count, pageIndex, at, pass.pageMode, sequence);
    }
}

// Draws the repeated pages the view shows, from the page at its top left on, at most mostPagesPerRedraw.
void DrawRepeatedPages(const PageAreaPass& pass, Rectangle view, Point offset) {
    DocumentRecord* const document = pass.document;
    // The negated factor reverses the device scale and brings the view to document units, in which
    // the pages are laid out.
    const int32_t factor = -document->device.scale.factor;
    for (int32_t* edge : {&view.top, &view.left, &view.bottom, &view.right}) ScaleLong(factor, 0, edge);
    const Point topLeft{view.top - offset.v, view.left - offset.h};
    Point pageOffset{};
    int32_t pitchH = 0, pitchV = 0, limit = 0;
    // Answers the page at the view's top left together with its offset, the distance to the next
    // page on each axis and the limit of the pages.
    int32_t pageIndex = kxPageAtPoint(document->docRef, &topLeft, &pageOffset, &pitchH, &pitchV, &limit, 0);
    offset.v += pageOffset.v;
    offset.h += pageOffset.h;
    limit = std::min(limit + offset.v, view.bottom);
    // A negative page gap must not hold the pages still: each axis that repeats moves on by 1 at least.
    const DocInfoFlags flags = document->docInfo.flags;
    pitchV = Has(flags, DocInfoFlags::pagesRepeatDown) ? std::max(pitchV, 1) : 0;
    pitchH = Has(flags, DocInfoFlags::pagesRepeatAcross) ? std::max(pitchH, 1) : 0;
    Rectangle page = pass.pageBounds;
    OffsetRectangle(&page, offset.h, offset.v);
    // `page` runs one pitch ahead of the page being drawn, so the test asks whether the next one
    // would still show. With a pitch of 800 and a limit of 1500, page 0 sees 800 and goes on; page
    // 1 sees 1600 and is marked as the last.
    for (int32_t sequence = 0; sequence < mostPagesPerRedraw; ++sequence, ++pageIndex) {
        OffsetRectangle(&page, pitchH, pitchV);
        const bool last = page.top > limit || page.left > view.right || sequence + 1 == mostPagesPerRedraw;
        // The last page gets a mark in place of its sequence number, so the drawing procedure can
        // tell that the redraw ends with it.
        DrawOnePage(pass, pageIndex, &offset, last ? lastPageOfRedraw : sequence);
        if (last) break;
        offset.v += pitchV;
        offset.h += pitchH;
    }
}

// The body of kxDrawPageAreas: takes the device and the visible area, moves the draw origin by `delta` and
// draws the pages; `holds` says what is to be given back.
void DrawPageAreasIn(DocumentRecord* document, DeviceRecord* device, Point* delta, Shape visible, DrawMode mode,
                     PageAreaHolds* holds) {
    if (device != nullptr) document->device = *device;
    const Shape shape = visible != nullptr ? visible : document->visArea;
    // Needs the old draw origin and the new device, so it stands between the two assignments.
    Point offset = DrawOffset(document, delta);
    // The device's origin and `delta` are folded into the draw origin for the time of the drawing;
    // kxDrawPageAreas puts the old one back.
    document->drawOrigin = {-offset.v, -offset.h};
    document->visArea = shape;
    const std::span<Rectangle> records = UseRecords<Rectangle>(document->pageArea);
    holds->pageHeld = true;
    PageAreaPass pass{document, records.empty() ? records : records.subspan(1),
                      records.empty() ? Rectangle{} : records[0],
                      mode == DrawMode::update ? DrawMode::offscreen : mode};
    const Rectangle view = BoundsOf(shape);
    kxPrepareDevice(document, nullptr, shape, ClipMode::boundsOnly);
    holds->prepared = true;
    document->docInfo.pageCount = kxCountPages(document);
    if (!PagesRepeat(document)) {
        // Pages that do not repeat are one page, which is first and last at once.
        DrawOnePage(pass, 0, &offset, lastPageOfRedraw);
        return;
    }
    DrawRepeatedPages(pass, view, offset);
}

// Where a nested text's lines are drawn: the page-area rectangles, the origin and the clip.
struct NestedDraw {
    std::span<Rectangle> rects;
    Point* origin;
    Rectangle* clip;
};

// Draws the lines of one block of a nested text directly, adding their rectangles to `lines` (`any` once it
// holds one). What it holds is kept in `state`, which lets it go.
void DrawNestedBlock(DocumentRecord* document, PassState* state, TextBlock* block, const NestedDraw& draw,
                     Rectangle* lines, bool* any) {
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    state->pointsBlock = block;
    for (const LinePoint& point : points) {
        if (IsTerminator(&point)) break;
        // The first rectangle is taken as it is, so that the empty starting value does not enter
        // the union.
        if (*any) {
            UnionRectangle(lines, &point.bounds, lines);
        } else {
            *lines = point.bounds;
            *any = true;
        }
    }
    LineDrawContext context{};
    context.parNumber = block->firstParNumber;
    context.lineNumber = block->firstLineNumber;
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, 1);
    state->walkOpen = true;
    context.walk = walk;
    document->procs.loadTextBlockProc(document, block);
    const auto* text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    state->textHeld = true;
    // No areas are announced and no gaps erased here; only the lines themselves are drawn.
    for (LinePoint* point = points.data(); !IsTerminator(point);) {
        const uint16_t count = kxDrawLine(document, block, text, point, &walk, draw.origin, draw.clip,
                                          draw.rects.data(), &context, nullptr, nullptr, DrawMode::directLinesOnly);
        point += std::max<uint16_t>(count, 1);
    }
    state->Release();
}

}  // namespace

// Answers the offset the drawing reached. On a failure there is no answer: everything is put back
// and the failure raised again.
int32_t kxLayoutAndDraw(DocumentRecord* document, DeviceRecord* device, int32_t start, int32_t end,
                        NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret) {
    PassState state{document, {}};
    int32_t result = document->textLength;
    RunRestoring(
        document,
        [&] {
            result = LayoutAndDrawIn(document, &state, device, start, end, nestedText, visible, delta, mode, drawCaret);
        },
        [&] { state.Finish(); });
    return result;
}

int32_t kxUpdateText(DocumentRecord* document, DeviceRecord* device, int32_t start, int32_t end,
                     NestedTextRef nestedText, Shape visible, Point* delta, DrawMode mode, Bool16 drawCaret) {
    const int32_t result = kxLayoutAndDraw(document, device, start, end, nestedText, visible, delta, mode, drawCaret);
    // The page areas come after the text pass, which still reads this attribute to decide how far
    // to erase. kxDrawPageAreas clears it when done.
    if (Has(document->attributes2, DocumentAttribute2::redrawPageAreas))
        kxDrawPageAreas(document, device, delta, visible, mode);
    return result;
}

void kxErasePageRects(DocumentRecord* document, const Rectangle* rectangles, int32_t count, int32_t pageIndex,
                      Point* offset) {
    const DocInfoFlags flags = document->docInfo.flags;
    if (Has(flags, DocInfoFlags::pageColorBackground) && !Has(flags, DocInfoFlags::pagesRepeatDown)) {
        // Adds the draw origin back to the offset, and the walk then has neither a first nor a
        // last edge.
        Point shifted{offset->v + document->drawOrigin.v, offset->h + document->drawOrigin.h};
        kxWalkPageAreaRects(document, &document->device.scale, &shifted, nullptr, nullptr);
        return;
    }
    if (count <= 0) return;
    // Area numbers run on from page to page: with 2 rectangles a page, page 3 starts at number 6
    // and ends at 7.
    const int32_t firstNumber = PagesRepeat(document) ? pageIndex * count : 0;
    Point pageOffset{};
    kxMapRepeatingAreaRect(document, firstNumber, &pageOffset);
    const AreaEdge first{firstNumber, rectangles[0].top + pageOffset.v};
    const AreaEdge last{firstNumber + count - 1, rectangles[count - 1].bottom + pageOffset.v};
    // Without a bounded page area the last edge is left open.
    kxWalkPageAreaRects(document, &document->device.scale, offset, &first,
                        Has(flags, DocInfoFlags::boundedPageArea) ? &last : nullptr);
}

void kxDrawPageAreas(DocumentRecord* document, DeviceRecord* device, Point* delta, Shape visible, DrawMode mode) {
    // Returns before anything is touched, so a pending redraw of the page areas stays pending.
    if (mode == DrawMode::none) return;
    const Shape savedVisible = document->visArea;
    const Point savedOrigin = document->drawOrigin;
    const DeviceRecord savedDevice = document->device;
    PageAreaHolds holds{};
    RunRestoring(
        document, [&] { DrawPageAreasIn(document, device, delta, visible, mode, &holds); },
        [&] {
            // The release comes first, while the device record and page area are still those used
            // for the drawing.
            if (holds.prepared)
                document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
            if (holds.pageHeld) UnuseMemory(document->pageArea);
            document->visArea = savedVisible;
            document->drawOrigin = savedOrigin;
            // The host gets its record back with the changes made during the drawing. Without a
            // host's record those changes stay in the document's own.
            if (device != nullptr) {
                *device = document->device;
                document->device = savedDevice;
            }
            Clear(document->attributes2, DocumentAttribute2::redrawPageAreas);
        });
}

// The answer is one more than the index of the page that holds the last point of the text.
uint16_t kxCountPages(DocumentRecord* document) {
    if (!PagesRepeat(document)) return 1;
    const Rectangle& bounds = document->textBounds;
    // The point must lie inside the text, hence the 1 taken off. With pages 800 apart and a bottom
    // of 1600, 1599 falls on page 1 and gives 2 pages; 1600 would give 3.
    const Point last{bounds.bottom + document->docInfo.pageEndAllowance - 1, bounds.right - 1};
    return static_cast<uint16_t>(1 + kxPageAtPoint(document->docRef, &last, nullptr, nullptr, nullptr, nullptr, 0));
}

void kxUpdatePageCount(DocumentRecord* document, DrawMode mode) {
    if (!Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown)) return;
    const uint16_t count = kxCountPages(document);
    const uint16_t old = document->docInfo.pageCount;
    if (count == old) return;
    // Flags the page area as changed whenever the count differs; erasing is needed only when pages
    // went away.
    document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::pageArea;
    if (count < old && mode != DrawMode::none && CountAreaRects(document->pageArea) > 0) {
        Point pageOffset{};
        const int32_t number = std::max(old - 2, 0) * CountAreaRects(document->pageArea);
        const int32_t index = kxMapRepeatingAreaRect(document, number, &pageOffset);
        Rectangle rect{};
        GetMemoryRecord(document->pageArea, index + 1, &rect);
        const int32_t bottom = rect.bottom + pageOffset.v + document->device.origin.v - document->drawOrigin.v;
        Rectangle below = BoundsOf(document->visArea);
        below.top = std::max(below.top, bottom);
        // Nothing is prepared or erased when the view ends above that point.
        if (below.top < below.bottom) {
            DeviceRecord* device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
            kxEraseRectangle(document->globals, &below, &document->scale, nullptr);
            document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
        }
    }
    document->docInfo.pageCount = count;
    kxDrawPageAreas(document, nullptr, nullptr, nullptr, mode);
}

// Moves an offset to the start of its line, or with `atEnd` to the offset just after the line.
// Offsets at or beyond either end of the text come back unchanged.
int32_t kxLineEdgeOffset(DocumentRecord* document, int32_t offset, Bool16 atEnd, Bool16 load) {
    if (offset <= 0 || offset >= document->textLength) return offset;
    TextBlock* block = kxFindTextBlock(document, offset, nullptr, false, load != 0);
    int32_t result = offset;
    // A block waiting for layout has no current line records, so the offset is answered as it
    // came.
    if (!Has(block->flags, TextBlockFlags::needsLayout | TextBlockFlags::forceLayout) && block->linePoints != nullptr) {
        const std::span points = UseRecords<LinePoint>(block->linePoints);
        const int32_t inBlock = offset - block->startOffset;
        // Finds the last record at or before the offset. With a block at 1000, line starts at 0
        // and 80 and a further run at 40, offset 1050 finds 40; the line's start is then 1000 and
        // its end 1080.
        size_t at = 0;
        while (at + 1 < points.size() && !IsTerminator(&points[at + 1]) && points[at + 1].offset <= inBlock) ++at;
        if (atEnd == 0) {
            while (at > 0 && !Has(points[at].flags, LinePointFlags::lineStart)) --at;
            result = block->startOffset + points[at].offset;
        } else {
            while (at + 1 < points.size() && !Has(points[at].flags, LinePointFlags::lineEnd) &&
                   !IsTerminator(&points[at + 1])) {
                ++at;
            }
            // The next record's offset is where this line ends; the minimum keeps the index within
            // the records.
            result = block->startOffset + points[std::min(at + 1, points.size() - 1)].offset;
        }
        UnuseMemory(block->linePoints);
    }
    // kxFindTextBlock left the block records in use, also when the line records were not looked
    // at.
    UnuseMemory(document->textBlocks);
    return result;
}

void kxDrawSelection(DocumentRecord* document, int16_t collapse, const OffsetPair* range, CaretVerb verb) {
    if (collapse != 0) {
        kxHideCaret(document, true);
        int32_t start = 0;
        kxGetSelection(document->docRef, &start, nullptr);
        // Sets the selection without drawing; the redraw at the end of the method takes the old
        // highlight off the screen.
        kxSetSelection(document->docRef, start, start, SelectionModifiers{}, DrawMode::none);
    }
    // With only a caret there is no text to redraw, and the caret procedure does all the work.
    if (document->rangeCount == 0 && collapse == 0) {
        WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
            if (verb == CaretVerb::redraw) document->procs.caretProc(document, points.data(), CaretVerb::refresh);
            document->procs.caretProc(document, points.data(), verb);
        });
        return;
    }
    // The whole text is the default. It stays so after a collapse, when `range` is ignored and no
    // selected range is left to tell which lines were highlighted.
    OffsetPair redraw{0, document->textLength};
    if (range != nullptr && collapse == 0) {
        redraw = *range;
    } else if (document->rangeCount != 0) {
        kxGetSelection(document->docRef, &redraw.begin, &redraw.end);
    }
    // The pass draws by lines, so the range is widened to whole ones. The two ends may come in
    // either order.
    const int32_t start = kxLineEdgeOffset(document, std::min(redraw.begin, redraw.end), 0, 0);
    const int32_t end = kxLineEdgeOffset(document, std::max(redraw.begin, redraw.end), 1, 0);
    kxLayoutAndDraw(document, nullptr, start, end, document->currentNestedText, nullptr, nullptr, DrawMode::offscreen,
                    0);
}

// Gathers the highlight into `shape` by running a drawing pass with the shape set in the device
// record. Answers 0 when the shape stays empty or there was nothing to highlight.
Bool16 kxGetHiliteShape(DocumentRef ref, const OffsetPair* range, MemoryRef ranges, Shape shape) {
    auto* document = UseRecord<DocumentRecord>(ref);
    SetShapeRect(shape, nullptr);
    if (document->rangeCount == 0 && range == nullptr && ranges == nullptr) {
        UnuseMemory(ref);
        return 0;
    }
    const DocumentAttribute states = document->attributes & hiliteStates;
    const uint16_t rangeCount = document->rangeCount;
    const int32_t insertionOffset = document->insertionOffset;
    MemoryRef saved = nullptr;
    RunRestoring(
        document,
        [&] {
            if (range != nullptr || ranges != nullptr) {
                // Setting another selection changes the document's own, so its points are copied
                // first. `range` wins when both are given.
                saved = DuplicateMemory(document->selectPoints);
                if (range != nullptr) {
                    kxSetSelection(ref, range->begin, range->end, SelectionModifiers{}, DrawMode::none);
                } else {
                    kxSetSelectionFromRanges(ref, ranges, 0, DrawMode::none);
                }
            }
            // A shape here also keeps the pass from erasing.
            document->device.hiliteShape = shape;
            Clear(document->attributes, hiliteStates);
            // Straight to the pass: a pending redraw of the page areas must not draw while the shape collects.
            kxLayoutAndDraw(document, nullptr, 0, document->textLength, nullptr, nullptr, nullptr,
                            DrawMode::directLinesOnly, 1);
        },
        [&] {
            document->device.hiliteShape = nullptr;
            document->attributes = document->attributes | states;
            // The points are copied back into the document's existing block. The range count and
            // insertion offset belong with them and are put back together.
            if (saved != nullptr) {
                CopyMemoryBlock(saved, document->selectPoints);
                DisposeMemory(saved);
                document->rangeCount = rangeCount;
                document->insertionOffset = insertionOffset;
            }
            UnuseMemory(ref);
        });
    return ShapeIsEmpty(shape) ? 0 : 1;
}

// Draws the nested text currently addressed and answers its lines' top and bottom in `bounds`.
// Left and right are not touched; without any line both values are 0.
void kxDrawNestedText(DocumentRecord* document, Rectangle* bounds, Rectangle* clip, Point* origin) {
    if (document->currentNestedText == nullptr) return;
    if (document->rangeCount == 0 && !Has(document->attributes, DocumentAttribute::printing))
        kxHideCaret(document, false);
    PassState state{document, {}};
    Rectangle lines{};
    bool any = false;
    RunRestoring(
        document,
        [&] {
            NestedDraw nestedDraw{{}, origin, clip};
            if (document->pageArea != nullptr) {
                const std::span<Rectangle> records = UseRecords<Rectangle>(document->pageArea);
                state.pageAreaHeld = true;
                nestedDraw.rects = records.empty() ? records : records.subspan(1);
            }
            const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
            state.blocksHeld = true;
            // A block is laid out before it is looked at: the first one here, each later one at
            // the end of the round before it.
            if (!blocks.empty()) kxFormatBlock(document, &blocks[0], nullptr, 1);
            for (size_t index = 0; index < blocks.size(); ++index) {
                TextBlock* block = &blocks[index];
                if (Has(block->flags, TextBlockFlags::overflow)) break;
                if (!Has(block->flags, TextBlockFlags::hidden))
                    DrawNestedBlock(document, &state, block, nestedDraw, &lines, &any);
                if (index + 1 < blocks.size()) kxFormatBlock(document, &blocks[index + 1], nullptr, 1);
            }
        },
        [&] {
            state.Finish();
            Clear(document->attributes, DocumentAttribute::selectPointsStale);
        });
    bounds->top = lines.top;
    bounds->bottom = lines.bottom;
}

// Prepares the given device record, or the document's own when there is none. Each call must be
// matched by a `release` to prepareDeviceProc with the record answered here.
DeviceRecord* kxPrepareDevice(DocumentRecord* document, DeviceRecord* device, Shape clip, ClipMode mode) {
    DeviceRecord* prepared = device != nullptr ? device : &document->device;
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, prepared, &document->pageColor);
    // The clip is set after the preparation, on the device as the host has made it ready.
    kxClipToShapes(document, mode, clip);
    return prepared;
}

void kxDrawCaret(DocumentRecord* document, CaretVerb verb) {
    if (document->rangeCount != 0 || document->selectPoints == nullptr || document->procs.caretProc == nullptr) return;
    WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        document->procs.caretProc(document, points.data(), verb);
    });
}

void kxScaleDrawRecord(DocumentRecord* document, const Point* offset, DrawRecord* record) {
    const ScaleRecord& scale = document->scale;
    // A factor of 0 stands for no scaling. The pen and end are scaled as positions, about the
    // offset; the two heights are mere lengths.
    if (scale.factor == 0) return;
    ScalePoint(&scale, offset, &record->pen);
    ScalePoint(&scale, offset, &record->end);
    ScaleLong(scale.factor, 0, &record->textHeight);
    ScaleLong(scale.factor, 0, &record->aboveText);
}

void kxFormatThrough(DocumentRef ref, int32_t offset, Bool16 quick) {
    auto* document = UseRecord<DocumentRecord>(ref);
    // No layout is done while this attribute is set; the document record is still released.
    if (Has(document->attributes, DocumentAttribute::caretCreated)) {
        UnuseMemory(ref);
        return;
    }
    offset = kxPinOffset(document, offset);
    // Noted while the caller's text is still addressed: inside a nested text, its end comes to
    // mean the end of the main text below.
    const bool atEnd = offset == document->textLength;
    // An offset in a nested text means nothing in the main one, so the place of the selection in
    // the main text is used instead.
    if (document->currentNestedText != nullptr && !atEnd) offset = kxTopLevelSelectionOffset(document);
    MemoryRef path = nullptr;
    RunRestoring(
        document,
        [&] {
            path = kxSaveNestingPath(document, true);
            if (atEnd) offset = document->textLength;
            uint16_t index = 0;
            TextBlock* const target = kxFindTextBlock(document, offset, &index, false, true);
            TextBlock* const first = target - index;
            // An inner frame, so that the block records are released while the main text is still
            // addressed; the failure is then raised again.
            const FailureCode failure = Try(document->globals->memGlobals, [&] {
                // Every run of waiting blocks up to the offset's is laid out, the earliest first: a block edited
                // further up moves all below it, also past blocks that wait for nothing.
                const auto waits = [](const TextBlock& block) {
                    return Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::moved);
                };
                // With blocks 0 to 5, target 5 and blocks 1, 2 and 4 waiting, the calls go to 2,
                // then 4, then 5. The target is laid out even if it does not wait.
                for (TextBlock* from = first;;) {
                    while (from != target && !waits(*from)) ++from;
                    TextBlock* runEnd = from;
                    while (runEnd != target && waits(runEnd[1])) ++runEnd;
                    kxFormatBlock(document, runEnd, nullptr, quick == 0 ? 1 : 0);
                    if (runEnd == target) break;
                    from = runEnd + 1;
                }
            });
            UnuseMemory(document->textBlocks);
            if (failure != FailureCode::none) RaiseFailure(document->globals->memGlobals, failure, 0);
        },
        [&] {
            if (path != nullptr) kxRestoreNestingPath(document, path);
            UnuseMemory(ref);
        });
}

// Draws a range of the main text with the host's page area, visible area and device in place of
// the document's own, each of which may be null.
void kxDisplayRange(DocumentRef ref, const OffsetPair* range, DeviceRecord* device, Shape visible, Shape page,
                    Point* delta, DrawMode mode) {
    auto* document = UseRecord<DocumentRecord>(ref);
    MemoryRef path = nullptr;
    const Shape savedPage = document->pageArea;
    const Shape savedVisible = document->visArea;
    const DeviceRecord savedDevice = document->device;
    bool pageSwapped = false, visibleSwapped = false, deviceSwapped = false;
    RunRestoring(
        document,
        [&] {
            path = kxSaveNestingPath(document, true);
            if (page != nullptr) {
                document->pageArea = page;
                pageSwapped = true;
                // The existing layout was made for the other page area, so the whole text has to
                // be laid out again.
                kxInvalidateText(ref, 0, document->textLength);
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::device;
            }
            if (visible != nullptr) {
                document->visArea = visible;
                visibleSwapped = true;
            }
            if (device != nullptr) {
                document->device = *device;
                deviceSwapped = true;
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::device;
            }
            // The device and visible area already stand in the document, so null is passed for
            // both. The pass may draw the caret only if no nested text had to be left; otherwise
            // that is done at the end.
            kxLayoutAndDraw(document, nullptr, range->begin, range->end, nullptr, nullptr, delta, mode,
                            path == nullptr ? 1 : 0);
            kxDrawPageAreas(document, nullptr, delta, nullptr, mode);
        },
        [&] {
            // The change flag is set in both records, as drawing moves from one device to the
            // other; the host's record goes back with it.
            if (deviceSwapped) {
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::device;
                *device = document->device;
                document->device = savedDevice;
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::device;
            }
            // The document's page area is put back before the text is invalidated, so that the
            // next layout uses it.
            if (pageSwapped) {
                document->pageArea = savedPage;
                // The layout done in the host's page area does not hold in the document's own.
                kxInvalidateText(ref, 0, document->textLength);
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::pageArea;
            }
            if (visibleSwapped) {
                document->visArea = savedVisible;
                document->device.changeFlags = document->device.changeFlags | DeviceChangeFlags::visibleArea;
            }
            // Comes last, since the invalidation above covers the main text and needs it to be the
            // one addressed.
            if (path != nullptr) kxRestoreNestingPath(document, path);
        });
    // The path now only tells that a nested text was left. That text is addressed again, so the
    // caret the pass did not draw can be brought up to date.
    if (path != nullptr && !Has(document->attributes, hiliteStates | DocumentAttribute::printing)) {
        DeviceRecord* prepared = kxPrepareDevice(document, &document->device, nullptr, ClipMode::cached);
        kxDrawCaret(document, CaretVerb::refresh);
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, prepared, nullptr);
    }
    UnuseMemory(ref);
}

void kxDisplayLines(DocumentRef ref, int32_t firstLine, int32_t lastLine, DeviceRecord* device, Shape visible,
                    Shape page, Point* delta, DrawMode mode) {
    int32_t begin = 0;
    int32_t lastEnd = 0;
    kxLineNumToOffset(ref, firstLine, &begin, nullptr);
    kxLineNumToOffset(ref, lastLine, nullptr, &lastEnd);
    // An end past the text does no harm, as the pass cuts it to the text's length.
    const OffsetPair range{begin, lastEnd + 1};
    kxDisplayRange(ref, &range, device, visible, page, delta, mode);
}

extern "C" void kxDisplay(DocumentRef document, DeviceRecord* device, Shape visible, Shape page, Point* delta,
                          DrawMode mode) {
    // An end of -1 is the pass's sign for the whole main text.
    const OffsetPair everything{0, -1};
    kxDisplayRange(document, &everything, device, visible, page, delta, mode);
}

}  // namespace kx
