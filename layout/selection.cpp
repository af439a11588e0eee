/*
 * Keeps the document's selection as pairs of point records in selectPoints, where a rangeCount of
 * 0 means an insertion point. kxSetSelection pins, snaps and widens two offsets and stores them as
 * a pair marked stale; kxSelectPointX later works out the caret position of a point it finds
 * stale. The invalidation functions mark points and text blocks stale again after a change. The
 * offsets belong to the nested text named in the records, null meaning the main text, so
 * invalidation and clipping compare it with the current text first. Memory taken into use here is
 * released again before the function returns.
 */
#include "layout/selection.h"

#include <algorithm>
#include <span>

#include "document/formats/style_info.h"
#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/memory.h"
#include "kxtext/text.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/drag_select.h"
#include "layout/hilite_caret.h"
#include "layout/lines.h"
#include "layout/pointing.h"
#include "layout/right_to_left.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {

namespace {

// While either of these flags is set, kxSetSelection and kxSelectAll change the records without
// drawing, and kxClipRangeToSelection reports no overlap.
constexpr DocumentAttribute hiliteStates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;
// The flags a point keeps when its position is worked out again.
constexpr SelectPointFlags keptPointFlags = SelectPointFlags::markedRange | SelectPointFlags::markedStretch |
                                            SelectPointFlags::widened | SelectPointFlags::leftBoundaryHit;

// The records that make up the selection: two for an insertion point, two per range, never more than the list
// holds.
int32_t SelectionRecordCount(DocumentRecord* document) {
    const int32_t wanted = document->rangeCount == 0 ? 2 : 2 * document->rangeCount;
    // The size is counted in records, not bytes. With rangeCount 3 but room for 4 records the
    // result is 4, so loops over the selection stay inside the list.
    return std::min(wanted, GetMemorySize(document->selectPoints));
}

void ClearCachedCaret(DocumentRecord* document) {
    document->caretPoint = {};
    document->caretLinePoint = {};
}

// The unit bit that decides how an end of kxSetSelection is widened, in the order of precedence.
SelectionModifiers WideningUnit(SelectionModifiers modifiers) {
    constexpr SelectionModifiers order[] = {SelectionModifiers::wordUnit, SelectionModifiers::paragraphUnit,
                                            SelectionModifiers::lineUnit, SelectionModifiers::stretchUnit,
                                            SelectionModifiers::styleRunUnit};
    // The first match wins, so word and line bits given together widen by word. With none of these
    // bits set the result is the empty value, which kxSetSelection takes as no widening.
    for (const SelectionModifiers unit : order) {
        if (Has(modifiers, unit)) return unit;
    }
    return SelectionModifiers{};
}

// Widens one end of a new selection to `unit`: the start to the unit's begin, the end to its end.
int32_t WidenEnd(DocumentRecord* document, SelectionModifiers unit, int32_t offset, bool isStart) {
    const DocumentRef ref = document->docRef;
    // Both bounds start at the offset, so an end whose unit matches no case comes back unchanged.
    int32_t begin = offset;
    int32_t end = offset;
    switch (unit) {
        case SelectionModifiers::wordUnit: {
            // Trailing blanks are asked for only at the end of the selection, and only when the
            // document does not have wordsLeaveTrailingBlanks set.
            const Bool16 withBlanks =
                isStart || Has(document->attributes, DocumentAttribute::wordsLeaveTrailingBlanks) ? 0 : 1;
            kxFindWord(ref, offset, &begin, &end, isStart ? 1 : 0, withBlanks);
            break;
        }
        case SelectionModifiers::paragraphUnit: kxFindPar(ref, offset, &begin, &end); break;
        case SelectionModifiers::lineUnit: kxFindLine(ref, offset, &begin, &end); break;
        case SelectionModifiers::stretchUnit: kxFindStretch(ref, offset, &begin, &end, isStart ? 1 : 0); break;
        case SelectionModifiers::styleRunUnit: {
            OffsetPair bounds{offset, offset};
            kxGetStyleRunBounds(ref, offset, &bounds);
            begin = bounds.begin;
            end = bounds.end;
            break;
        }
        default: break;
    }
    return isStart ? begin : end;
}

// Takes the old highlight or caret away before kxSetSelection changes the selection, in the text of record 0.
void HideOldSelection(DocumentRecord* document) {
    // The nested text is copied out before the records are released, because the calls below run
    // without the records in use.
    const NestedTextRef text = UseRecords<SelectPoint>(document->selectPoints)[0].nestedText;
    UnuseMemory(document->selectPoints);
    // A nested text is entered only when it is not already current, and the same flag decides
    // whether it is left again, so the current text is the same before and after.
    const bool enter = text != nullptr && text != document->currentNestedText;
    if (enter) kxEnterNestedText(document, text);
    if (document->rangeCount != 0) {
        kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
    } else {
        kxHideCaret(document, false);
    }
    if (enter) kxLeaveNestedText(document);
}

// A fresh point of a new selection.
SelectPoint NewPoint(DocumentRecord* document, int32_t offset, SelectPointFlags flags) {
    SelectPoint point{};
    // The unit range starts out empty at the offset, and the point is tied to whichever nested
    // text is current now. A caller that wants another text must make it current first, as
    // kxSetSelectionInNestedText does.
    point.offset = offset;
    point.unitRange = {offset, offset};
    point.nestedText = document->currentNestedText;
    point.flags = flags;
    return point;
}

// Stores the new pair: added after the existing ranges, or replacing the whole selection.
void StorePair(DocumentRecord* document, const SelectPoint& first, const SelectPoint& second, bool addRange) {
    int32_t at = 0;
    if (addRange) {
        // Range i is records 2i and 2i + 1, so a range added to an insertion point goes to record 0.
        at = 2 * document->rangeCount;
        // The place is taken from the count before it is raised: with one range stored, the new
        // pair goes to records 2 and 3, the list grows to 4 records and rangeCount becomes 2.
        SetMemorySize(document->selectPoints, at + 2);
        ++document->rangeCount;
    } else {
        SetMemorySize(document->selectPoints, 2);
        // Replacing the selection makes equal offsets an insertion point and unequal ones a single
        // range, whichever of the two is larger.
        document->rangeCount = first.offset != second.offset ? 1 : 0;
    }
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    points[at] = first;
    points[at + 1] = second;
    UnuseMemory(document->selectPoints);
    // insertionOffset is set only for an insertion point. It keeps its value when the selection
    // grows into a range, and kxMoveSelectionBy uses it to tell the fixed end from the moving one.
    if (document->rangeCount == 0) document->insertionOffset = first.offset;
}

// The index of the last record of the block's laid-out records (the terminator left out) whose offset is at
// most `blockOffset`.
uint16_t PointAtOrBefore(std::span<const LinePoint> points, int32_t blockOffset) {
    uint16_t index = 0;
    // The search stops at the first larger offset, so it relies on the records being in ascending
    // order. For offsets 0, 8 and 20, a blockOffset of 12 gives index 1 and 20 gives index 2. An
    // empty list gives 0, which then names no record.
    for (uint16_t i = 0; i < points.size() && points[i].flags != terminatorFlags; ++i) {
        if (points[i].offset > blockOffset) break;
        index = i;
    }
    return index;
}

int32_t PointWidth(const LinePoint& point) {
    return point.bounds.right - point.bounds.left;
}

// The caret position `index` bytes into the run of record `pointIndex`, in document units from its left edge.
int32_t MeasureInRun(DocumentRecord* document, TextBlock* block, std::span<LinePoint> points, uint16_t pointIndex,
                     int32_t index) {
    LinePoint* const point = &points[pointIndex];
    // A run ends where the next record begins. The last record has no successor, so its run counts
    // as empty and the result is 0.
    const int32_t runEnd = pointIndex + 1u < points.size() ? points[pointIndex + 1].offset : point->offset;
    const int32_t count = std::max(0, runEnd - point->offset);
    // The index may equal count, which is the caret position after the last byte of the run, so
    // the position array is read at 0 through count.
    index = std::clamp(index, 0, count);
    if (count == 0) return 0;
    const MemoryRef positions = kxCharLocsForLine(document, block, point, static_cast<int16_t>(count),
                                                  static_cast<int16_t>(DecodePointExtra(point)), 2);
    const int32_t caret = UseRecords<int32_t>(positions)[index];
    // The array of positions belongs to this function once it is returned, so it is disposed of
    // here after the one value has been copied out.
    UnuseAndDispose(positions);
    return caret;
}

}  // namespace

extern "C" void kxSetSelection(DocumentRef ref, int32_t start, int32_t end, SelectionModifiers modifiers,
                               DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    SelectPointFlags startFlags = SelectPointFlags::stale;
    SelectPointFlags endFlags = SelectPointFlags::stale;
    ClearCachedCaret(document);
    // The device is prepared, and the old highlight removed, only when something will be drawn.
    // The same flag guards the redraw and the device release below, which keeps the prepare and
    // release calls paired.
    const bool drawing = mode != DrawMode::none && !Has(document->attributes, hiliteStates);
    DeviceRecord* device = nullptr;
    if (drawing) {
        device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
        HideOldSelection(document);
    }
    // This has to be noted before pinning, which replaces the special value currentPosition with a
    // real offset.
    const bool startGivenAsCaret = start == currentPosition;
    const bool endGivenAsCaret = end == currentPosition;
    start = kxPinOffset(document, start);
    end = kxPinOffset(document, end);
    // The start goes to the nearest character boundary and the end goes forward, so an end given
    // inside a character takes in the whole character.
    kxSnapSelectionOffset(document, static_cast<int16_t>(SnapDirection::nearest), &start);
    kxSnapSelectionOffset(document, static_cast<int16_t>(SnapDirection::forward), &end);
    const SelectionModifiers unit = WideningUnit(modifiers);
    const bool keepCaretEnds = Has(modifiers, SelectionModifiers::extend);
    // With the extend modifier, an end that was given as currentPosition stays exactly where it is
    // and only the other end is widened to the unit.
    const bool widenStart = unit != SelectionModifiers{} && !(keepCaretEnds && startGivenAsCaret);
    const bool widenEnd = unit != SelectionModifiers{} && !(keepCaretEnds && endGivenAsCaret);
    if (widenStart) start = WidenEnd(document, unit, start, true);
    if (widenEnd) end = WidenEnd(document, unit, end, false);
    // Only a word selection that is not empty records which of its ends were widened.
    if (unit == SelectionModifiers::wordUnit && start != end) {
        if (widenStart) startFlags |= SelectPointFlags::widened;
        if (widenEnd) endFlags |= SelectPointFlags::widened;
    }
    // From here on the records describe the new selection. The old highlight had to go first,
    // since it is drawn from the same records.
    StorePair(document, NewPoint(document, start, startFlags), NewPoint(document, end, endFlags),
              Has(modifiers, SelectionModifiers::addRange));
    if (drawing) {
        kxDrawSelection(document, 0, nullptr, CaretVerb::refresh);
        // The cached caret is cleared a second time so that nothing cached while the new caret was
        // drawn stays behind.
        if (document->rangeCount == 0) ClearCachedCaret(document);
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    }
    if (document->rangeCount == 0) kxUpdateInsertionStyle(document);
    UnuseMemory(ref);
}

void kxGetSelectionAndNestedText(DocumentRef ref, int32_t* start, int32_t* end, NestedTextRef* nestedText) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const int32_t count = document->rangeCount == 0 ? 1 : SelectionRecordCount(document);
    const std::span points = UseRecords<SelectPoint>(document->selectPoints).first(static_cast<size_t>(count));
    // The lowest and highest offsets are taken over all ranges, in whatever order they are stored:
    // ranges 10 to 14 and 2 to 5 report 2 and 14. The results are copies, so they stay valid after
    // the records are released.
    const auto [low, high] = std::ranges::minmax(points, {}, &SelectPoint::offset);
    // Each output may be null when the caller does not need it; kxGetSelection passes null for the
    // nested text.
    if (start != nullptr) *start = low.offset;
    if (end != nullptr) *end = high.offset;
    if (nestedText != nullptr) *nestedText = points[0].nestedText;
    UnuseMemory(document->selectPoints);
    UnuseMemory(ref);
}

extern "C" void kxGetSelection(DocumentRef document, int32_t* start, int32_t* end) {
    kxGetSelectionAndNestedText(document, start, end, nullptr);
}

uint16_t kxCountSelectionRanges(DocumentRef ref) {
    // The result is 0 for an insertion point, not 1.
    return WithRecord<DocumentRecord>(ref, [](DocumentRecord* document) { return document->rangeCount; });
}

void kxSetSelectionInNestedText(DocumentRef ref, NestedTextRef nestedText, int32_t start, int32_t end,
                                SelectionModifiers modifiers, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // The nested text must be current before kxSetSelection runs, because new points take their
    // text from the current one. The memory returned here is disposed of, so the former nesting is
    // not restored and this text stays current.
    DisposeNonNilMemory(kxMakeNestedTextCurrent(document, nestedText, 0));
    UnuseMemory(ref);
    kxSetSelection(ref, start, end, modifiers, mode);
}

void kxSelectAll(DocumentRef ref, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (mode == DrawMode::none) {
        // Without drawing, the old selection is first reduced to an insertion point at 0.
        kxSetSelection(ref, 0, 0, SelectionModifiers{}, DrawMode::none);
    } else if (!Has(document->attributes, hiliteStates)) {
        // The old caret or highlight is removed here, before the nesting changes below, while the
        // current text is still the one it started in.
        DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
        if (document->rangeCount == 0) {
            kxHideCaret(document, false);
        } else {
            kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
        }
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    }
    DisposeNonNilMemory(kxSaveNestingPath(document, true));
    // The length is read after the nesting call, so it belongs to the text that is current when
    // kxSetSelection runs. The saved path is thrown away because it is not returned to.
    const int32_t length = document->textLength;
    UnuseMemory(ref);
    kxSetSelection(ref, 0, length, SelectionModifiers{}, mode);
}

void kxSetInsertionPoint(DocumentRecord* document, int32_t offset) {
    offset = kxPinOffset(document, offset);
    if (GetMemorySize(document->selectPoints) != 2) SetMemorySize(document->selectPoints, 2);
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    // A point already at this offset keeps its flags and worked-out position. Only a real move
    // makes it stale and drops the cached caret.
    if (points[0].offset != offset) {
        points[0].offset = offset;
        points[0].flags = SelectPointFlags::stale;
        ClearCachedCaret(document);
    }
    // The second record of an insertion point is a copy of the first, so that code reading either finds the
    // caret.
    points[1] = points[0];
    UnuseMemory(document->selectPoints);
    document->rangeCount = 0;
}

void kxComputeSelectPoint(DocumentRecord* document, SelectPoint* point) {
    // Offsets come from files and hosts too: hold them within the text before they index anything.
    point->offset = std::clamp(point->offset, 0, document->textLength);
    TextBlock* const block = kxFindTextBlock(document, point->offset, nullptr, true, true);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The old flags are kept aside because keptPointFlags leaves out atLineEnd, which is still
    // needed to choose between two lines.
    const SelectPointFlags oldFlags = point->flags;
    point->caretH = 0;
    point->flags = point->flags & keptPointFlags;
    const int32_t blockOffset = point->offset - block->startOffset;
    uint16_t index = 0;
    // At the start of a block the caret is at the left edge of the first run, or at its right edge
    // when that run reads right to left. The terminator is ruled out by its whole flag value, so
    // its bits are not taken for a direction.
    if (blockOffset == 0) {
        if (!points.empty() && Has(points[0].flags, LinePointFlags::rightToLeft) &&
            points[0].flags != terminatorFlags) {
            point->caretH = PointWidth(points[0]);
        }
    } else {
        index = PointAtOrBefore(points, blockOffset);
        int32_t inRun = blockOffset - points[index].offset;
        // One offset can be both the end of a line and the start of the next. With records at 0, 8
        // and 12 and a blockOffset of 12, the search gives index 2 with inRun 0; atLineEnd turns
        // that into index 1 with inRun 12 - 8 = 4.
        if (Has(oldFlags, SelectPointFlags::atLineEnd) && index != 0 && inRun == 0) {
            // The caret stays at the end of the line before rather than at the start of this one.
            point->flags |= SelectPointFlags::atLineEnd;
            --index;
            inRun = points[index + 1].offset - points[index].offset;
        }
        const bool atTextEnd = point->offset == document->textLength;
        // In an empty text, or at the end of a text whose last run ends a table cell, the caret
        // takes the full width of the run instead of a measured position.
        if (document->textLength == 0 || (atTextEnd && Has(points[index].flags, LinePointFlags::endsTableCell))) {
            point->caretH = PointWidth(points[index]);
        } else {
            point->caretH = MeasureInRun(document, block, points, index, inRun);
        }
    }
    point->linePointIndex = index;
    point->caretH2 = point->caretH;
    UnuseMemory(block->linePoints);
    kxRightToLeftCaret(document, block, point);
    // The stale flag is cleared last, when the index and both caret positions are filled in, so
    // kxSelectPointX can use the point without working it out again.
    Clear(point->flags, SelectPointFlags::stale);
    UnuseMemory(document->textBlocks);
}

int32_t kxSelectPointX(DocumentRecord* document, SelectPoint* point) {
    // The point is updated in place, so a later call for the same point skips this work until
    // something marks it stale.
    if (Has(point->flags, SelectPointFlags::stale)) kxComputeSelectPoint(document, point);
    TextBlock* const block = kxFindTextBlock(document, point->offset, nullptr, false, false);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    const size_t index = std::min<size_t>(point->linePointIndex, points.size() - 1);
    // caretH counts from the left edge of the run, not of the line: a run starting at 40 with a
    // caretH of 12 gives 52.
    const int32_t x = points[index].bounds.left + point->caretH;
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    return x;
}

void kxInvalidateSelectPoints(DocumentRecord* document, Bool16 hideCaret) {
    std::span points = UseRecords<SelectPoint>(document->selectPoints);
    // This is read before the points are marked below, because a stale insertion point does not
    // count as a placed caret and would not be hidden.
    const bool placedCaret = document->rangeCount == 0 && !Has(points[0].flags, SelectPointFlags::stale);
    UnuseMemory(document->selectPoints);
    if (placedCaret && hideCaret != 0 && Has(document->attributes, DocumentAttribute::caretShown)) {
        kxHideCaret(document, true);
    }
    // The records were released around the hide call, so they are looked up again instead of
    // reusing the earlier span.
    points = UseRecords<SelectPoint>(document->selectPoints);
    for (SelectPoint& point : points.first(static_cast<size_t>(SelectionRecordCount(document)))) {
        point.flags |= SelectPointFlags::stale;
    }
    UnuseMemory(document->selectPoints);
    document->attributes |= DocumentAttribute::selectPointsStale;
}

void kxInvalidateText(DocumentRef ref, int32_t begin, int32_t end) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const MemoryRef path = kxSaveNestingPath(document, false);
    kxInvalidateTextLevel(document, begin, end);
    // A change inside a nested text can affect the texts around it, so each enclosing level is
    // invalidated over its whole length, up to the main text. The saved path then leads back to
    // the level the caller was in.
    while (document->currentNestedText != nullptr) {
        kxLeaveNestedText(document);
        kxInvalidateTextLevel(document, 0, document->textLength);
    }
    if (path != nullptr) kxRestoreNestingPath(document, path);
    UnuseMemory(ref);
}

void kxInvalidateTextLevel(DocumentRecord* document, int32_t begin, int32_t end) {
    document->attributes |= DocumentAttribute::selectPointsStale;
    kxInvalidateCharLocsRange(document, begin, end);
    kxMarkNestedTextChanged(document);
    uint16_t first = 0;
    kxFindTextBlock(document, begin, &first, false, false);
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    // Blocks are marked whole. For blocks 0 to 50, 50 to 90 and 90 to 120, a change from 60 to 80
    // marks only the second, and markedFrom is 50.
    const int32_t markedFrom = blocks[first].startOffset;
    for (size_t i = first; i < blocks.size(); ++i) {
        TextBlock& block = blocks[i];
        // Only forceLayout and overflow survive from the old flags; the rest are replaced by
        // textChangedFlags.
        block.flags = (block.flags & (TextBlockFlags::forceLayout | TextBlockFlags::overflow)) | textChangedFlags;
        if (block.endOffset >= end) break;
    }
    // The block list was taken into use twice, once by kxFindTextBlock and once by UseRecords, so
    // it is released twice.
    UnuseMemory(document->textBlocks);
    UnuseMemory(document->textBlocks);
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    // Offsets can be compared with markedFrom only when the selection lies in the text being
    // invalidated; in another text the same numbers mean other places.
    if (points[0].nestedText == document->currentNestedText) {
        for (SelectPoint& point : points.first(static_cast<size_t>(SelectionRecordCount(document)))) {
            // There is no upper limit here. In the example of 60 to 80, a point at 95 becomes
            // stale although its block was not marked, while one at 30 keeps its position.
            if (point.offset >= markedFrom) point.flags |= SelectPointFlags::stale;
        }
        if (document->rangeCount == 0) ClearCachedCaret(document);
    }
    UnuseMemory(document->selectPoints);
}

bool kxSnapSelectionOffset(DocumentRecord* document, int16_t direction, int32_t* offset) {
    int32_t at = std::clamp(*offset, 0, document->textLength);
    StyleWalk walk{};
    kxPrepareStyleWalk(document, at, &walk, 0);
    int16_t step = 1;
    if (direction == static_cast<int16_t>(SnapDirection::backward)) {
        step = -1;
    } else if (direction == static_cast<int16_t>(SnapDirection::nearest)) {
        // For the nearest boundary, the place within a character group decides. With groups of 4
        // bytes, place 1 steps back (2 is less than 4) and place 2 steps forward (4 is not).
        const int32_t group = walk.style->extraBytesPerChar + 1;
        const int32_t place = (at - walk.styleRun->offset) % group;
        step = 2 * place < group ? -1 : 1;
    }
    bool moved = false;
    if (Has(document->attributes, DocumentAttribute::hideHiddenText)) {
        // Hidden text is left in the forward direction, whatever direction was asked for. If no
        // further style run follows, the offset ends at the end of the text.
        while (AttributeWord(*walk.style, StyleAttribute::hidden) != 0 && at < document->textLength) {
            if (kxWalkNextStyle(&walk) == 0) {
                at = document->textLength;
            } else {
                at = walk.offset;
            }
            moved = true;
        }
    }
    TextBlock* const block = kxFindTextBlock(document, at, nullptr, false, true);
    const int32_t length = block->endOffset - block->startOffset;
    int32_t firstIndex = 0;
    // A block with current layout supplies a record boundary near the offset to begin from.
    // Otherwise firstIndex stays 0, the start of the block.
    if (!Has(block->flags, TextBlockFlags::needsLayout | TextBlockFlags::moved) && block->linePoints != nullptr) {
        const std::span points = UseRecords<LinePoint>(block->linePoints);
        firstIndex = points.empty() ? 0 : points[PointAtOrBefore(points, at - block->startOffset)].offset;
        UnuseMemory(block->linePoints);
    }
    if (block->textRef != nullptr && length > 0) {
        const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        const int32_t index = at - block->startOffset;
        // The character check works with indexes relative to the block, so the block's start is
        // added back to the result.
        const int32_t snapped = SnapOffsetOutOfChar(document, &walk, text, block->startOffset,
                                                    std::min(firstIndex, index), length, index, step);
        UnuseMemory(block->textRef);
        if (snapped != index) {
            at = block->startOffset + snapped;
            moved = true;
        }
    }
    UnuseMemory(document->textBlocks);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    *offset = at;
    // The result tells whether hidden text or a character boundary moved the offset. Holding an
    // out-of-range offset within the text does not by itself make it true.
    return moved;
}

int16_t kxDropEmptySelectionRange(DocumentRecord* document, int32_t* index) {
    if (document->rangeCount == 0) return 0;
    const int32_t last = SelectionRecordCount(document) - 2;
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    int16_t found = 0;
    // The step is one record, not one pair, so touching ranges are found too. For 2 to 5 and 5 to
    // 9, records 1 and 2 match, and deleting them leaves one range from 2 to 9.
    for (int32_t i = 0; i <= last; ++i) {
        if (points[static_cast<size_t>(i)].offset == points[static_cast<size_t>(i) + 1].offset) {
            *index = i;
            --document->rangeCount;
            // The result is the number of records the caller must delete: 2 normally, but 1 when
            // the last range goes, because one record must remain as the insertion point.
            // rangeCount is already lowered, so the caller has to do the deletion.
            found = document->rangeCount == 0 ? 1 : 2;
            break;
        }
    }
    UnuseMemory(document->selectPoints);
    return found;
}

void DropEmptySelectionRanges(DocumentRecord* document) {
    // Each pass removes one match and then searches again from the start, since a deletion brings
    // records together that were not neighbours before.
    for (;;) {
        int32_t index = 0;
        const int16_t count = kxDropEmptySelectionRange(document, &index);
        if (count == 0) return;
        DeleteMemory(document->selectPoints, index, count);
        if (count == 1) {
            // The insertion point keeps its two records, the second a copy of the first.
            SetMemorySize(document->selectPoints, 2);
            const std::span points = UseRecords<SelectPoint>(document->selectPoints);
            points[1] = points[0];
            UnuseMemory(document->selectPoints);
            return;
        }
    }
}

void OrderRangePoints(const SelectPoint* pair, const SelectPoint** lower, const SelectPoint** higher) {
    // Equal offsets keep their stored order. The results point into the caller's pair and last
    // only as long as it does.
    const bool swapped = pair[1].offset < pair[0].offset;
    *lower = &pair[swapped ? 1 : 0];
    *higher = &pair[swapped ? 0 : 1];
}

namespace {

// The anchor offset of the nested text at the level whose enclosing text is `selectionText`, walking up from
// the current nested text; -1 when the selection's text encloses none of them.
int32_t AnchorInText(DocumentRecord* document, NestedTextRef selectionText) {
    NestedTextRef text = document->currentNestedText;
    while (text != nullptr) {
        const NestedTextContext* const context = UseRecord<NestedTextContext>(text);
        const int32_t anchor = context->anchorOffset;
        const NestedTextRef parent = context->parentText;
        UnuseMemory(text);
        // The anchor wanted is that of the level directly inside the selection's text. If the
        // selection is in the main text and the current text is nested two deep, this is the
        // anchor of the outer nested text.
        if (parent == selectionText) return anchor;
        text = parent;
    }
    return -1;
}

}  // namespace

bool kxClipRangeToSelection(DocumentRecord* document, OffsetPair* range, const Rectangle* bounds, Rectangle* out) {
    if (Has(document->attributes, hiliteStates | DocumentAttribute::inputInactive)) return false;
    const bool withRects = bounds != nullptr && out != nullptr;
    if (withRects) {
        *out = *bounds;
        // The output starts with zero width, so a caller that gets no overlap has nothing to draw.
        out->left = out->right;
    }
    if (document->rangeCount == 0) return false;
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    bool overlaps = false;
    if (points[0].nestedText == document->currentNestedText) {
        for (size_t pair = 0; pair + 1 < static_cast<size_t>(SelectionRecordCount(document)); pair += 2) {
            const bool swapped = points[pair + 1].offset < points[pair].offset;
            SelectPoint& lower = points[pair + (swapped ? 1 : 0)];
            SelectPoint& higher = points[pair + (swapped ? 0 : 1)];
            // Ranges are half open, so a range that only touches the selection does not overlap
            // it.
            if (!(range->begin < higher.offset && lower.offset < range->end)) continue;
            overlaps = true;
            if (withRects) *out = *bounds;
            // Each side is cut only where the range sticks out. A range of 10 to 30 against a
            // selection of 15 to 25 becomes 15 to 25, with the rectangle's sides moved to the x
            // positions of those two points.
            if (range->begin < lower.offset) {
                range->begin = lower.offset;
                if (withRects) out->left = kxSelectPointX(document, &lower);
            }
            if (range->end > higher.offset) {
                range->end = higher.offset;
                if (withRects) out->right = kxSelectPointX(document, &higher);
            }
            break;
        }
    } else {
        // When the selection is in another text, the question is whether it covers the place where
        // this nested text is anchored. The range itself is then left as given.
        const int32_t anchor = AnchorInText(document, points[0].nestedText);
        const int32_t low = std::min(points[0].offset, points[1].offset);
        const int32_t high = std::max(points[0].offset, points[1].offset);
        overlaps = anchor >= 0 && low <= anchor && anchor < high;
    }
    UnuseMemory(document->selectPoints);
    return overlaps;
}

void kxUnitAroundOffset(DocumentRecord* document, SelectionModifiers modifiers, int32_t offset, int32_t* begin,
                        int32_t* end, Bool16 leftSide) {
    constexpr SelectionModifiers otherUnits = SelectionModifiers::wordUnit | SelectionModifiers::paragraphUnit |
                                              SelectionModifiers::lineUnit | SelectionModifiers::stretchUnit;
    // A style run gives way to the other units. It has to be cleared because the switch below
    // matches only a single unit.
    if (Has(modifiers, otherUnits)) Clear(modifiers, SelectionModifiers::styleRunUnit);
    const SelectionModifiers units = modifiers & selectionUnits;
    const DocumentRef ref = document->docRef;
    int32_t low = offset;
    int32_t high = offset;
    switch (units) {
        case SelectionModifiers::wordUnit:
            kxFindWord(ref, offset, &low, &high, leftSide,
                       Has(document->attributes, DocumentAttribute::wordsLeaveTrailingBlanks) ? 0 : 1);
            break;
        case SelectionModifiers::paragraphUnit: kxFindPar(ref, offset, &low, &high); break;
        case SelectionModifiers::lineUnit: kxFindLine(ref, offset, &low, &high); break;
        case SelectionModifiers::styleRunUnit: {
            OffsetPair bounds{offset, offset};
            kxGetStyleRunBounds(ref, offset, &bounds);
            low = bounds.begin;
            high = bounds.end;
            break;
        }
        case SelectionModifiers::stretchUnit: kxFindStretch(ref, offset, &low, &high, 1); break;
        default: break;
    }
    if (begin != nullptr) *begin = low;
    if (end != nullptr) *end = high;
}

void kxMoveSelectionBy(DocumentRef ref, int32_t distance, SelectionModifiers modifiers, Bool16 byPoint) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    const int32_t records = SelectionRecordCount(document);
    const bool ranges = document->rangeCount != 0;
    if (!ranges) document->insertionOffset = points[0].offset;
    size_t moving = 0;
    if (Has(modifiers, SelectionModifiers::fromFarEnd) && ranges) {
        moving = document->insertionOffset <= points[0].offset ? 1 : 0;
    } else if (ranges && distance > 0) {
        // Without fromFarEnd, a range grows in the direction of the move. For 3 to 8, a distance
        // of 1 moves the 8 and keeps the 3, giving 3 to 9; a distance of -1 moves the 3 and keeps
        // the 8, giving 2 to 8.
        moving = static_cast<size_t>(records - 1);
    }
    const int32_t from = points[moving].offset;
    const int32_t other = ranges && distance < 0 ? points[static_cast<size_t>(records - 1)].offset : points[0].offset;
    UnuseMemory(document->selectPoints);
    int32_t offset = kxPinOffset(document, from + distance);
    // A backward move can land on the last byte of a character, so it takes one more step to reach
    // the character's start.
    if (distance < 0 && offset > 0 && Has(kxCharInfoAt(ref, offset, CharClass::lastByte), CharClass::lastByte)) {
        --offset;
    }
    if (byPoint == 0) {
        UnuseMemory(ref);
        kxSetSelection(ref, std::min(other, offset), std::max(other, offset), modifiers, DrawMode::none);
        return;
    }
    Rectangle caret{};
    kxCaretRectangle(ref, offset, &caret);
    // The point lies one unit below the caret's top, which puts it inside the caret's line and not
    // on its upper edge.
    Point mouse{caret.top + 1, caret.left};
    if (document->device.scale.factor != 0) {
        const Point origin{-document->drawOrigin.v, -document->drawOrigin.h};
        ScalePoint(&document->device.scale, &origin, &mouse);
    }
    // The device origin is added after scaling, so it is not scaled itself.
    mouse.v += document->device.origin.v;
    mouse.h += document->device.origin.h;
    constexpr SelectionModifiers unitsOfMove = SelectionModifiers::wordUnit | SelectionModifiers::paragraphUnit |
                                               SelectionModifiers::lineUnit | SelectionModifiers::styleRunUnit;
    const MouseVerb first =
        Has(modifiers, unitsOfMove) && document->rangeCount != 0 ? MouseVerb::drag : MouseVerb::buttonDown;
    // The record is released before the simulated drag, which is given the document reference and
    // a copy of the position. The closing buttonUp call ends the gesture that the first call
    // began.
    UnuseMemory(ref);
    kxDragSelect(ref, &mouse, first, modifiers | SelectionModifiers::extend, 0, 0);
    kxDragSelect(ref, &mouse, MouseVerb::buttonUp, modifiers, 0, 0);
}

}  // namespace kx
