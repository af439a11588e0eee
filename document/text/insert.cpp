/*
 * Puts bytes into a document's text and brings the stored offsets, line records and layout back in
 * step with it. kxInsert and the key buffer's flush both pass through InsertInDocument, which
 * sends the typed modes to InsertTyped and the others to InsertPlain. InsertTyped may park bytes
 * in the key buffer; both roads flush that buffer before storing their own bytes, so text lands in
 * the order it came. kxInsertBytes does the storing, at most one block's worth per call: bytes and
 * text length first, then offsets, then line records, and last the layout if a change record is
 * wanted.
 */
#include "document/text/insert.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/links/links.h"
#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "document/text/typed_keys.h"
#include "kxtext/engine.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int16_t keyBufferExtend = 32;

// The attribute bits that refuse typed keys: input off, a highlight state other than the normal one.
constexpr DocumentAttribute refusesTyping = DocumentAttribute::inputInactive |
                                            DocumentAttribute::activeHiliteAlternate |
                                            DocumentAttribute::inactiveHiliteAlternate;
// InsertPlain tests only these two bits before it hides the caret. Input being off is left out,
// because it bars typed keys and not plain insertions.
constexpr DocumentAttribute hiliteStates =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

// The paragraph bits that hold a paragraph's lines together, so that a deletion in it lays all of them out.
constexpr ParFlags holdsLines = ParFlags::keepTogether | ParFlags::keepWithNext | ParFlags::keepLines;

bool Drawing(DrawMode mode) {
    return mode != DrawMode::none;
}

// What InsertPlain hands to kxUpdateText at its end. It starts as 0 to -1 in the nested text
// current on entry; only an insertion laid out as one change replaces that with the change's own
// range.
struct RedrawRange {
    int32_t first;
    int32_t last;
    NestedTextRef nestedText;
};

void AppendToKeyBuffer(DocumentRecord* document, const uint8_t* bytes, int32_t length) {
    if (document->keyBuffer == nullptr) {
        MemoryGlobals* const memory = document->globals->memGlobals;
        // The buffer is allocated under the document's memory id. The current id is shared through
        // the globals, so the previous one is put back straight after the allocation.
        const int32_t previous = memory->currentMemoryId;
        memory->currentMemoryId = document->memoryId;
        document->keyBuffer = kxAllocateNewRef(memory, 1, 0, keyBufferExtend, false);
        memory->currentMemoryId = previous;
    }
    // AppendMemory leaves the buffer in use with room for the new bytes, so the UnuseMemory has to
    // wait until they are copied.
    void* const destination = AppendMemory(document->keyBuffer, length, false);
    std::memcpy(destination, bytes, static_cast<size_t>(length));
    UnuseMemory(document->keyBuffer);
}

int16_t InsertInDocument(DocumentRef docRef, const uint8_t* bytes, int32_t length, int32_t position, InsertMode mode,
                         uint16_t modifiers, DrawMode drawMode, bool flushing);

// The draw mode doubles as the mark that bytes are waiting: DrawMode::none means there is nothing
// to insert. The mode that was stored with the first waiting byte is used to draw the whole batch.
int16_t FlushKeyBuffer(DocumentRef docRef, DocumentRecord* document) {
    if (document->keyBufferDrawMode == DrawMode::none) return 0;
    const DrawMode mode = document->keyBufferDrawMode;
    // Cleared before the insertion because InsertTyped calls this function again on its way. With
    // the mark still set, that inner call would start inserting the same bytes anew without end.
    document->keyBufferDrawMode = DrawMode::none;
    const MemoryRef buffer = document->keyBuffer;
    const int32_t count = buffer != nullptr ? GetMemorySize(buffer) : 0;
    int16_t result = 0;
    if (count > 0) {
        const uint8_t* const bytes = static_cast<const uint8_t*>(UseMemory(buffer));
        // With typedAtOnce InsertTyped does not look for further keys, so the bytes cannot go back
        // into the buffer they are being read from. The modifiers are 0 because only bytes without
        // modifiers are parked, and the final argument lets them through although typing may have
        // been refused since.
        result = InsertInDocument(docRef, bytes, count, currentPosition, InsertMode::typedAtOnce, 0, mode, true);
        UnuseMemory(buffer);
    }
    // The buffer is emptied only now, since `bytes` pointed into it during the insertion. The ref
    // stays allocated for the next key.
    if (buffer != nullptr) SetMemorySize(buffer, 0);
    return result;
}

// The typed-key road. Answers the result, and whether the bytes only went into the key buffer.
int16_t InsertTyped(DocumentRef docRef, DocumentRecord* document, const uint8_t* bytes, int32_t length,
                    int32_t position, InsertMode mode, uint16_t modifiers, DrawMode drawMode, bool flushing,
                    bool* buffered) {
    *buffered = false;
    // Keys the buffer already accepted are inserted even when typing is refused meanwhile.
    const bool refused =
        Has(document->attributes, refusesTyping) || Has(document->attributes2, DocumentAttribute2::dragSelecting);
    // Refused bytes are dropped, not kept for later. Reporting them as buffered merely makes
    // InsertInDocument leave without touching the page count.
    if (refused && !flushing) {
        *buffered = true;
        return 0;
    }
    // `mode` is still the caller's own value, so typedAtOnce matches neither this test nor the
    // next and goes straight to the insertion.
    bool moreKeys = mode == InsertMode::typedBuffered;
    if (mode == InsertMode::typedWhenIdle) moreKeys = document->procs.keysPendingProc(document, bytes, length) != 0;
    // One editing key among the bytes sends them all to the insertion below, since such a key has
    // to act on text that is already in place.
    if (moreKeys && kxHasEditKeys(document, bytes, length)) moreKeys = false;
    // The buffer keeps a draw mode but no modifiers, so bytes that came with modifiers could not
    // be replayed from it. An insertion without drawing could not be marked as waiting either,
    // because DrawMode::none stands for an empty buffer.
    if (moreKeys && Drawing(drawMode) && modifiers == 0) {
        *buffered = true;
        const bool wasEmpty = document->keyBufferDrawMode == DrawMode::none;
        AppendToKeyBuffer(document, bytes, length);
        // The first parked bytes just wait. From the second call on, the host is asked again after
        // the append, and if no key is pending any more the whole batch goes in at once: after "a"
        // is parked, a "b" that turns out to be the last inserts "ab" with one redraw.
        if (wasEmpty) {
            document->keyBufferDrawMode = drawMode;
        } else if (mode == InsertMode::typedWhenIdle && document->procs.keysPendingProc(document, bytes, length) == 0) {
            // `buffered` stays true on purpose of the page count: the InsertInDocument call inside
            // the flush has already updated it.
            return FlushKeyBuffer(docRef, document);
        }
        return 0;
    }
    // Keys that came earlier go in first. During a flush this inner call finds the draw mode
    // already none and answers 0.
    int16_t result = FlushKeyBuffer(docRef, document);
    // The insertion point moves only after the flush, so waiting keys land where the caret stood
    // when they were typed.
    if (position != currentPosition) kxSetInsertionPoint(document, position);
    kxInsertTypedKeys(document, bytes, length, modifiers, drawMode);
    if (Drawing(drawMode)) result |= 1;
    return result;
}

// Insertion of data, pasted and other bytes that are not typed. The selection is deleted without
// drawing, the bytes are stored in one laid-out step or in a loop of chunks, the blocks are
// normalised if enough has changed, and one kxUpdateText at the end does the drawing.
int16_t InsertPlain(DocumentRef docRef, DocumentRecord* document, const uint8_t* bytes, int32_t length,
                    int32_t position, InsertMode mode, DrawMode drawMode) {
    const NestedTextRef nestedText = document->currentNestedText;
    int16_t result = FlushKeyBuffer(docRef, document);
    if (Drawing(drawMode)) result |= 1;
    if (Drawing(drawMode) && !Has(document->attributes, hiliteStates)) kxHideCaret(document, true);
    kxClearCaretLineEnd(document);
    ++document->changeCount;
    int32_t offset = 0;
    if (position == currentPosition) {
        // Only an insertion at the current position replaces the selection. With an explicit
        // offset the selection stays, and ShiftSelectPoints moves its points along with the text.
        if (document->rangeCount != 0) kxDelete(docRef, nullptr, DrawMode::none);
        offset = kxGetInsertionOffset(document);
    } else {
        offset = kxPinOffset(document, position);
    }
    const int32_t maxBlock = document->globals->maxBlockSize;
    DrawMode updateMode = drawMode;
    // One LayoutChange describes the edit of one block, and kxInsertBytes stores no more than the
    // block limit. With a limit of 1000, an insertion of 1000 bytes still takes the laid-out
    // branch below, while 1001 bytes go through the chunk loop and are redrawn offscreen.
    if (drawMode == DrawMode::update && length > maxBlock) updateMode = DrawMode::offscreen;
    RedrawRange redraw{0, -1, nestedText};
    if (updateMode == DrawMode::update) {
        LayoutChange change{};
        kxInsertBytes(document, bytes, length, offset, &change, mode);
        redraw = {change.firstOffset, change.lastOffset, change.nestedText};
        updateMode =
            Has(change.flags, LayoutChangeFlags::drawInPlace) ? DrawMode::directLinesOnly : DrawMode::offscreen;
    } else {
        if (length > maxBlock) kxInvalidateCharLocs(document);
        // Only the call's first byte is tested against the ignored character: later chunks are stored whatever
        // they begin with, and an ignored call stores nothing at all.
        const bool ignored = mode != InsertMode::data && bytes[0] == document->globals->ignoredChar;
        // With 2500 bytes and a limit of 1000 the loop stores 1000, 1000 and 500 bytes at offset,
        // offset + 1000 and offset + 2000. No chunk asks for a layout. A block that has grown past
        // the limit is split before the next chunk is stored.
        for (int32_t done = 0; done < length;) {
            const int32_t chunk = std::min(length - done, maxBlock);
            const InsertMode chunkMode = done == 0 ? mode : InsertMode::data;
            const int32_t blockLength = kxInsertBytes(document, bytes + done, chunk, offset + done, nullptr, chunkMode);
            if (ignored) break;
            done += chunk;
            if (blockLength <= maxBlock) continue;
            // A paste or copy normalises its blocks itself once its marks have their nested texts: earlier, a
            // block could not tell which of its refs belong to the marks that went to the new block. Meanwhile
            // only a block without refs is split.
            const bool split = Has(document->attributes2, DocumentAttribute2::insertingPieces)
                                   ? SplitOverflowingBlock(document, offset + done - 1) != 0
                                   : kxNormalizeTextBlocks(document) != 0;
            if (split) kxInvalidateCharLocs(document);
        }
        // Puts the counter at 257, just past the threshold, so the test below normalises however
        // few bytes went in. While pieces are being inserted that test fails, and the counter
        // stays high for a later edit.
        document->editsSinceNormalise = normaliseThreshold + 1;
    }
    if (document->editsSinceNormalise > normaliseThreshold &&
        !Has(document->attributes2, DocumentAttribute2::insertingPieces) && kxNormalizeTextBlocks(document) != 0) {
        redraw.first = 0;
    }
    if (Drawing(drawMode)) {
        kxUpdateText(document, &document->device, redraw.first, redraw.last, redraw.nestedText, nullptr, nullptr,
                     updateMode, 1);
    }
    return result;
}

int16_t InsertInDocument(DocumentRef docRef, const uint8_t* bytes, int32_t length, int32_t position, InsertMode mode,
                         uint16_t modifiers, DrawMode drawMode, bool flushing) {
    if (length <= 0 || bytes == nullptr) return 0;
    DocumentRecord* const document = UseRecord<DocumentRecord>(docRef);
    // typedAtOnce only joins the typed road here. The unchanged `mode` is what InsertTyped
    // receives, as it must tell the two apart.
    const InsertMode effective = mode == InsertMode::typedAtOnce ? InsertMode::typedWhenIdle : mode;
    int16_t result = 0;
    if (effective == InsertMode::typedWhenIdle || effective == InsertMode::typedBuffered) {
        bool buffered = false;
        result = InsertTyped(docRef, document, bytes, length, position, mode, modifiers, drawMode, flushing, &buffered);
        // Either nothing was stored, or the flush inside InsertTyped went through this function
        // itself and did the page count there.
        if (buffered) {
            UnuseMemory(docRef);
            return result;
        }
    } else {
        result = InsertPlain(docRef, document, bytes, length, position, mode, drawMode);
    }
    if (Drawing(drawMode)) kxUpdatePageCount(document, drawMode);
    UnuseMemory(docRef);
    return result;
}

// Moves the cached character positions of the block that starts at `blockStart`, before that block moves.
void ShiftCharLocsSlots(DocumentRecord* document, int32_t blockStart, int32_t delta) {
    for (CharLocsSlot& slot : document->globals->charLocsCache) {
        // The cache hangs off the globals, so slots of other documents may stand beside this
        // one's. The memory id keeps those from being shifted.
        if (slot.documentId == document->memoryId && slot.blockStart == blockStart) {
            slot.blockStart += delta;
            slot.blockEnd += delta;
        }
    }
}

// An offset after an edit: on a deletion it never moves before the deletion's begin.
int32_t ShiftedOffset(int32_t value, int32_t offset, int32_t delta) {
    // Deleting 10 bytes at 50 takes 70 to 60, but 55 becomes 50 and not 45. Inserting 5 bytes
    // takes 70 to 75.
    return delta < 0 ? std::max(value + delta, offset) : value + delta;
}

// The edited block keeps its start and only its end moves, even when the edit lies right at the
// start; the blocks after it move as a whole. If `index` is the last block, the subspan begins at
// the size and is empty.
void ShiftBlocks(DocumentRecord* document, TextBlock* block, uint16_t index, int32_t delta) {
    block->endOffset += delta;
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    for (TextBlock& later : blocks.subspan(std::min<size_t>(index + size_t{1}, blocks.size()))) {
        ShiftCharLocsSlots(document, later.startOffset, delta);
        later.startOffset += delta;
        later.endOffset += delta;
    }
    UnuseMemory(document->textBlocks);
}

void ShiftAreaAnchors(DocumentRecord* document, int32_t offset, int32_t delta) {
    if (document->areaAnchors == nullptr) return;
    for (AreaAnchor& anchor : UseRecords<AreaAnchor>(document->areaAnchors)) {
        // An anchor exactly at the offset moves on an insertion, so it stays with the character
        // that followed it. On a deletion the same anchor is held at the offset by ShiftedOffset.
        if (anchor.offset >= offset) anchor.offset = ShiftedOffset(anchor.offset, offset, delta);
    }
    UnuseMemory(document->areaAnchors);
}

void ShiftSelectPoints(DocumentRecord* document, int32_t offset, int32_t delta) {
    if (document->selectPoints == nullptr) return;
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    // Without a range there are two points for the caret, with n ranges there are 2n. Entries past
    // those are left as they are.
    const size_t used =
        std::min(points.size(), document->rangeCount == 0 ? size_t{2} : size_t{2} * document->rangeCount);
    for (SelectPoint& point : points.first(used)) {
        // Even a point before the edit is marked, since its line record and place across the line
        // may have changed although its offset has not. kxMoveCaretByLine computes such a point
        // again before using it.
        point.flags |= SelectPointFlags::stale;
        // A point at the offset follows inserted bytes, which is how the caret advances while
        // typing: at 10, three bytes inserted at 10 take it to 13. On a deletion a point at the
        // offset stays.
        const bool moves = delta < 0 ? point.offset > offset : point.offset >= offset;
        if (moves) point.offset = ShiftedOffset(point.offset, offset, delta);
    }
    // A caret is a pair of equal points, and insertionOffset has to agree with them.
    if (document->rangeCount == 0 && points.size() >= 2) {
        points[1] = points[0];
        document->insertionOffset = points[0].offset;
    }
    UnuseMemory(document->selectPoints);
}

void ShiftCopiedRanges(DocumentRecord* document, int32_t offset, int32_t delta) {
    if (document->copiedRanges == nullptr) return;
    for (OffsetPair& range : UseRecords<OffsetPair>(document->copiedRanges)) {
        if (delta < 0) {
            // Both ends stop at the deletion's begin. Deleting 20 bytes at 10 turns the range 15
            // to 40 into 10 to 20, and 15 to 25 into the empty range 10 to 10.
            if (range.begin > offset) range.begin = ShiftedOffset(range.begin, offset, delta);
            if (range.end > offset) range.end = ShiftedOffset(range.end, offset, delta);
        } else if (offset <= range.end) {
            range.end += delta;
        }
    }
    UnuseMemory(document->copiedRanges);
}

// The start within the block of the paragraph at `blockOffset`, 0 when it began in an earlier block, and the
// index of its run.
int32_t ParagraphStartInBlock(DocumentRecord* document, const TextBlock* block, int32_t blockOffset,
                              int32_t* runIndex) {
    const FormatRun* const run = kxFindParRun(document, block->startOffset + blockOffset, runIndex);
    // For a block starting at 500, a run at 620 gives 120 and a run at 450 gives 0.
    const int32_t start = std::max(run->offset - block->startOffset, 0);
    UnuseMemory(document->parRuns);
    return start;
}

// A run index or paragraph index outside its list answers false, so InvalidateHeldLines simply
// stops there.
bool ParHoldsLines(DocumentRecord* document, int32_t runIndex) {
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    bool holds = false;
    if (runIndex >= 0 && static_cast<size_t>(runIndex) < runs.size()) {
        const uint16_t index = runs[static_cast<size_t>(runIndex)].index;
        holds = index < pars.size() && Has(pars[index].flags, holdsLines);
    }
    UnuseMemory(document->pars);
    UnuseMemory(document->parRuns);
    return holds;
}

// A deletion in a paragraph whose lines are held together invalidates the lines back to its start, and on
// through earlier paragraphs that hold their lines too.
void InvalidateHeldLines(DocumentRecord* document, const TextBlock* block, std::span<LinePoint> points,
                         size_t firstAfter, int32_t blockOffset) {
    int32_t runIndex = 0;
    int32_t parStart = ParagraphStartInBlock(document, block, blockOffset, &runIndex);
    if (!ParHoldsLines(document, runIndex)) return;
    // Walks back from the first line after the edit. With lines at 0, 40, 80 and 120, a held
    // paragraph starting at 80 and the one before it not held, a deletion in the last line
    // invalidates 120 and 80 and then stops. The block's first line ends the walk in any case.
    for (size_t i = std::min(firstAfter, points.size() - 1) + 1; i-- > 0;) {
        LinePoint& point = points[i];
        if (point.flags == terminatorFlags) continue;
        Clear(point.flags, LinePointFlags::valid);
        if (point.offset == 0) break;
        if (point.offset <= parStart) {
            if (runIndex == 0) break;
            --runIndex;
            if (!ParHoldsLines(document, runIndex)) break;
            const std::span runs = UseRecords<FormatRun>(document->parRuns);
            parStart = std::max(runs[static_cast<size_t>(runIndex)].offset - block->startOffset, 0);
            UnuseMemory(document->parRuns);
        }
    }
}

// Record 0 of the list says which record is current. The index is clamped to the list, which must
// hold at least one record.
NestedTextContext CurrentNestedRecord(NestedTextRef nestedText) {
    NestedTextContext first{};
    GetMemoryRecord(nestedText, 0, &first);
    NestedTextContext current{};
    const int32_t index = std::clamp(first.currentRecord, 0, GetMemorySize(nestedText) - 1);
    GetMemoryRecord(nestedText, index, &current);
    return current;
}

void FormatBlockAt(DocumentRecord* document, int32_t offset, LayoutChange* change) {
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, false);
    kxFormatBlock(document, block, change, 0);
    UnuseMemory(document->textBlocks);
}

}  // namespace

extern "C" int16_t kxInsert(DocumentRef document, const uint8_t* bytes, int32_t length, int32_t position,
                            InsertMode mode, uint16_t modifiers, DrawMode drawMode) {
    return InsertInDocument(document, bytes, length, position, mode, modifiers, drawMode, false);
}

int16_t kxFlushKeyBuffer(DocumentRef document) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const int16_t result = FlushKeyBuffer(document, record);
    UnuseMemory(document);
    return result;
}

int32_t kxGetInsertionOffset(DocumentRecord* document) {
    if (document->selectPoints == nullptr || GetMemorySize(document->selectPoints) == 0) {
        return document->insertionOffset;
    }
    return WithRecords<SelectPoint>(document->selectPoints,
                                    [](std::span<SelectPoint> points) { return points[0].offset; });
}

// The order of the steps matters. The paragraph rule and the insertion point are read from the old
// state, the bytes and the text length change next, and only then may the offsets be shifted and
// the block laid out. The block pointer holds because the block list stays in use until its length
// has been read.
int32_t kxInsertBytes(DocumentRecord* document, const uint8_t* bytes, int32_t count, int32_t offset,
                      LayoutChange* change, InsertMode mode) {
    // Bytes beyond the limit are cut off without notice, so callers with more must pass them in
    // chunks, as InsertPlain and kxInsertTypedRun do.
    count = std::clamp(count, 0, document->globals->maxBlockSize);
    offset = std::clamp(offset, 0, document->textLength);
    // Asked before the text changes: the shift below moves the insertion point past the new bytes,
    // and the comparison would then fail.
    const bool atInsertion = offset == kxGetInsertionOffset(document);
    document->editsSinceNormalise += count;
    uint16_t index = 0;
    TextBlock* const block = kxFindTextBlock(document, offset, &index, false, true);
    block->loadFlags |= TextLoadFlags::changed;
    const int32_t blockOffset = offset - block->startOffset;
    const bool ignored = count == 0 || (mode != InsertMode::data && bytes[0] == document->globals->ignoredChar);
    bool styled = false;
    if (!ignored) {
        const bool paragraphRunMoves =
            offset == document->textLength && !Has(document->attributes, DocumentAttribute::endsWithParagraphEnd);
        // A paste puts all its bytes into one block before it splits it: room ahead keeps that linear.
        if (Has(document->attributes2, DocumentAttribute2::insertingPieces) &&
            BlockLength(*block) + count > document->globals->maxBlockSize) {
            ReserveRecords(block->textRef, BlockLength(*block) + count);
        }
        uint8_t* const destination = static_cast<uint8_t*>(InsertMemory(block->textRef, blockOffset, count));
        std::memcpy(destination, bytes, static_cast<size_t>(count));
        UnuseMemory(block->textRef);
        document->textLength += count;
        // The style run beginning at the offset moves, so the new bytes take the style of the text
        // before them. The paragraph run there moves only at the end of a text without a closing
        // paragraph end, where the bytes join the last paragraph. After a closing paragraph end
        // the run at the end stays and takes the bytes as its new paragraph.
        kxShiftOffsetsAfterEdit(document, block, index, offset, count, true, paragraphRunMoves);
        const bool piecesOnly = Has(document->attributes2, DocumentAttribute2::insertingPieces);
        if (atInsertion && document->insertionStyle != noFormatIndex && !piecesOnly) {
            const uint16_t before = kxFindStyleRun(document, std::max(offset - 1, 0), nullptr)->index;
            UnuseMemory(document->styleRuns);
            // If the text before already has the insertion style, the new bytes inherited it
            // through the shifted runs and nothing needs changing. Otherwise the mask of all ones
            // applies the whole style to just these bytes.
            if (before != document->insertionStyle) {
                StyleInfo style{};
                GetMemoryRecord(document->styles, document->insertionStyle, &style);
                StyleInfo mask{};
                FillStyleInfo(&mask, 0xFF);
                const OffsetPair range{offset, offset + count};
                kxChangeOwnStyleRuns(document, &range, &style, &mask, DrawMode::none, 0);
                styled = true;
            }
        }
        kxUpdateCharLocsInsert(document, block, blockOffset, count);
        kxShiftLinePoints(document, block, blockOffset, count);
    }
    kxMarkLinesChanged(document, block, offset, count);
    if (change != nullptr) {
        // The order is fixed: the layout fills the change, the next block may then extend it, and
        // the in-place check judges the finished line count and last offset.
        kxLayoutAfterEdit(document, offset, change);
        kxExtendChangeToNextBlock(document, block, change);
        kxCheckInPlaceDraw(document, block, offset, count, change);
    }
    const int32_t blockLength = block->endOffset - block->startOffset;
    UnuseMemory(document->textBlocks);
    // Only bytes that end up last can change whether the text closes with a paragraph end.
    if (offset + count == document->textLength) kxUpdateEndBreakFlag(document);
    if (styled) kxUpdateInsertionStyle(document);
    return blockLength;
}

void kxShiftOffsetsAfterEdit(DocumentRecord* document, TextBlock* block, uint16_t index, int32_t offset, int32_t delta,
                             bool styleRuns, bool parRuns) {
    ShiftBlocks(document, block, index, delta);
    ShiftFormatRuns(document->styleRuns, offset, delta, styleRuns);
    ShiftFormatRuns(document->parRuns, offset, delta, parRuns);
    ShiftAreaAnchors(document, offset, delta);
    ShiftSelectPoints(document, offset, delta);
    ShiftCopiedRanges(document, offset, delta);
    if (document->sourceLinks != nullptr) kxAdjustLinkRuns(document, document->sourceLinks, offset, delta);
    if (document->targetLinks != nullptr) kxAdjustLinkRuns(document, document->targetLinks, offset, delta);
    // The remembered caret point belonged to the old text and is reset.
    document->caretPoint = Point{};
    // Called last, so the procedure sees the text, runs, points and links already moved.
    if (document->procs.textChangeNotifyProc != nullptr) document->procs.textChangeNotifyProc(document, offset, delta);
}

void ShiftFormatRuns(MemoryRef runList, int32_t offset, int32_t delta, bool runAtOffsetMoves) {
    if (runList == nullptr) return;
    const std::span runs = UseRecords<FormatRun>(runList);
    // With runs at 0, 10 and 20 and 5 bytes inserted at 10, moving the run at the offset gives 0,
    // 15 and 25, so the bytes belong to the first run. Otherwise the result is 0, 10 and 25, and
    // they belong to the second.
    const int32_t limit = runAtOffsetMoves ? offset - 1 : offset;
    // The binary search relies on the runs being in ascending order of offset.
    auto first = std::ranges::upper_bound(runs, limit, {}, &FormatRun::offset);
    // An empty run just after the limit stays where it is and takes inserted bytes. On a deletion it moves with
    // the rest, or the runs would fall out of order.
    const bool keepsFirst = delta > 0 || first->offset == 0;
    // Runs at 0, 10 and 10 with 5 bytes inserted at 10 become 0, 10 and 15: the empty second run
    // takes the bytes. A run at 0 is passed over as well, so the list goes on covering the text
    // from its beginning.
    if (runs.end() - first > 1 && keepsFirst && (first->offset == first[1].offset || first->offset == 0)) ++first;
    // On a deletion a run that survived inside the deleted bytes stops at their begin.
    const int32_t floor = delta < 0 ? std::max(offset, 0) : 0;
    for (FormatRun& run : std::span(first, runs.end())) run.offset = std::max(run.offset + delta, floor);
    UnuseMemory(runList);
}

void kxShiftLinePoints(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t delta) {
    // Without a valid layout there are no line records worth keeping, as the next layout builds
    // them afresh.
    if (block->endOffset == block->startOffset || !Has(block->flags, TextBlockFlags::formatted) ||
        Has(block->flags, TextBlockFlags::forceLayout) || block->linePoints == nullptr) {
        return;
    }
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    uint16_t previous = 0;
    size_t firstAfter = points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        LinePoint& point = points[i];
        if (point.flags == terminatorFlags) {
            point.offset = static_cast<uint16_t>(point.offset + delta);
            break;
        }
        // The edit lies exactly where a wrapped line begins. The new bytes might fit on the line
        // before, so both lines have to be laid out again. At a paragraph start the line before
        // cannot take them.
        if (point.offset != 0 && point.offset == blockOffset && !Has(point.flags, LinePointFlags::paragraphStart)) {
            Clear(point.flags, LinePointFlags::valid);
            if (i > 0) Clear(points[i - 1].flags, LinePointFlags::valid);
        }
        if (point.offset > blockOffset) {
            if (firstAfter == points.size()) firstAfter = i;
            point.offset = static_cast<uint16_t>(point.offset + delta);
            if (delta < 0 && point.offset <= previous) {
                Clear(point.flags, LinePointFlags::valid);
                point.offset = previous;
            }
        }
        previous = point.offset;
    }
    if (delta < 0 && firstAfter < points.size()) InvalidateHeldLines(document, block, points, firstAfter, blockOffset);
    UnuseMemory(block->linePoints);
}

void kxLayoutAfterEdit(DocumentRecord* document, int32_t offset, LayoutChange* change) {
    if (document->currentNestedText == nullptr) {
        FormatBlockAt(document, offset, change);
        return;
    }
    // The loop leaves nested texts one by one. The saved path takes the document back into the one
    // being edited, where the caller goes on working.
    const MemoryRef path = kxSaveNestingPath(document, false);
    while (document->currentNestedText != nullptr) {
        // Copied before the layout, which may change the bounds in the record.
        const Rectangle before = CurrentNestedRecord(document->currentNestedText).bounds;
        FormatBlockAt(document, offset, change);
        const NestedTextContext after = CurrentNestedRecord(document->currentNestedText);
        const bool sameSize = after.bounds.right - after.bounds.left == before.right - before.left &&
                              after.bounds.bottom - after.bounds.top == before.bottom - before.top;
        // An unchanged width and height cannot push the surrounding text about, so the layout need
        // not go further out. Otherwise the nested text's anchor is treated as one changed byte of
        // the text around it.
        if (sameSize) break;
        offset = after.anchorOffset;
        kxLeaveNestedText(document);
        TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, false);
        kxMarkLinesChanged(document, block, offset, 1);
        // Only the main text is formatted here. If the text just entered is itself nested, the
        // loop's next turn formats it and compares its size.
        if (document->currentNestedText == nullptr) kxFormatBlock(document, block, change, 0);
        UnuseMemory(document->textBlocks);
    }
    if (document->currentNestedText != nullptr) {
        const int32_t anchor = CurrentNestedRecord(document->currentNestedText).anchorOffset;
        kxLeaveNestedText(document);
        TextBlock* const block = kxFindTextBlock(document, anchor, nullptr, true, true);
        kxLayoutBlockNestedTexts(document, block);
        UnuseMemory(document->textBlocks);
    }
    kxRestoreNestingPath(document, path);
}

void kxExtendChangeToNextBlock(DocumentRecord* document, TextBlock* block, LayoutChange* change) {
    if (!Has(block->flags, TextBlockFlags::continuesLine) || change->lastOffset != block->endOffset) return;
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    // The index comes from pointer arithmetic, so `block` must point into this same list while it
    // is in use.
    const auto index = static_cast<size_t>(block - blocks.data());
    if (index + 1 < blocks.size() && Has(blocks[index + 1].flags, TextBlockFlags::needsLayout)) {
        LayoutChange next{};
        kxFormatBlock(document, &blocks[index + 1], &next, 0);
        change->lastOffset = next.lastOffset;
        // One line here and one in the next block make 2, which keeps kxCheckInPlaceDraw from
        // allowing a draw in place.
        change->lineCount = static_cast<int16_t>(change->lineCount + next.lineCount);
        change->pointCount = static_cast<int16_t>(change->pointCount + next.pointCount);
        change->flags = LayoutChangeFlags{};
    }
    UnuseMemory(document->textBlocks);
}

void kxUpdateEndBreakFlag(DocumentRecord* document) {
    // Cleared first, so an empty text leaves without the flag.
    Clear(document->attributes, DocumentAttribute::endsWithParagraphEnd);
    if (document->textLength == 0) return;
    const int32_t last = document->textLength - 1;
    TextBlock* const block = kxFindTextBlock(document, last, nullptr, false, true);
    const int32_t length = block->endOffset - block->startOffset;
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    StyleWalk walk{};
    kxPrepareStyleWalk(document, last, &walk, 0);
    // The style's own procedure classifies the last byte, with the index counted from the block's
    // start. The style walk opened for the question is ended by the call with a null walk.
    const CharClass classes = walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0, length,
                                                             last - block->startOffset, CharClass::paragraphEnd);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    UnuseMemory(block->textRef);
    UnuseMemory(document->textBlocks);
    if (Raw(classes) != 0) document->attributes |= DocumentAttribute::endsWithParagraphEnd;
}

void kxDefaultDocumentTextChangeNotifyProc(DocumentRecord*, int32_t, int32_t) {}

}  // namespace kx
