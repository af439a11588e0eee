/*
 * Measures the text of blocks into arrays of byte positions and character classes, and keeps the
 * arrays in a few cache slots that belong to the engine and are shared by its documents.
 * kxBuildCharLocs looks for a slot and, when none matches, takes one and fills it chunk by chunk
 * through the style's procedures; the caller later gives the lock back with kxReleaseCharLocs.
 * Edits either patch a matching slot in place or drop its label so that the block is measured
 * again. The rest measures single runs outside the cache, marks line records as changed after an
 * edit, and answers questions about the line around a record.
 */
#include "layout/char_locs.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "layout/format_block.h"
#include "memory/failure.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "platform/windows/devices.h"
#include "platform/windows/fonts.h"
#include "platform/windows/measure.h"

namespace kx {
namespace {

constexpr int16_t generalSlotCount = 3;
constexpr int16_t positionsExtend = 16;
// Together with the width of the widest letter this sets the length of a chunk: a chunk made up of
// that letter alone stays within this width.
constexpr int32_t chunkWidthBudget = 32500;
constexpr int32_t narrowestChunkWidth = 6;
constexpr int32_t longestChunk = 4096;
// The class bits that say a byte continues a character begun before it.
constexpr CharClass continuesCharacter = CharClass::lastByte | CharClass::middleByte;
constexpr uint8_t widestLetter[] = {'W'};

// Every index from generalSlotCount up gives the nested text's slot, so callers must keep the
// index within nestedTextSlot.
CharLocsSlot& SlotAt(EngineGlobals* globals, int16_t index) {
    return index < generalSlotCount ? globals->charLocsCache[index] : globals->subDocCharLocs;
}

bool HidesHidden(const DocumentRecord* document, const StyleInfo* style) {
    return Has(document->attributes, DocumentAttribute::hideHiddenText) &&
           AttributeWord(*style, StyleAttribute::hidden) != 0;
}

int32_t NestedTextCount(const TextBlock* block) {
    return block->nestedTextList != nullptr ? GetMemorySize(block->nestedTextList) : 0;
}

// The count of marks before a byte is also the index, in the block's nested text list, of the
// nested text that a mark at that byte stands for.
int32_t MarksBefore(const uint8_t* text, int32_t end) {
    return static_cast<int32_t>(std::count(text, text + end, nestedTextMark));
}

// The records of a block up to its terminator (or all of them when a block has none).
int32_t RealPointCount(std::span<const LinePoint> points) {
    const auto terminator = std::ranges::find(points, terminatorFlags, &LinePoint::flags);
    return static_cast<int32_t>(terminator - points.begin());
}

// The slot 3 must be taken for a block of the main text while all general slots are held: it was given no
// arrays at start-up, so it gets arrays of its own, kept for the engine's life like the others.
void GiveSlotArrays(EngineGlobals* globals, CharLocsSlot& slot) {
    // Each array is checked on its own, so a second call, or one after only the first array was
    // made, adds just what is lacking.
    if (slot.positions == nullptr) {
        slot.positions = kxAllocateNewRef(globals->memGlobals, sizeof(int32_t), 0, positionsExtend, 0);
        SetMemoryPurge(slot.positions, PurgePriority::characterPositions, false);
    }
    if (slot.charTypes == nullptr) {
        slot.charTypes = kxAllocateNewRef(globals->memGlobals, sizeof(uint16_t), 0, 0, 0);
        SetMemoryPurge(slot.charTypes, PurgePriority::characterPositions, false);
    }
}

// Each hand-out adds one lock, and the returned positions handle is what kxReleaseCharLocs later
// uses to find the slot again.
MemoryRef HandOut(CharLocsSlot& slot, int16_t index, int16_t* slotOut, MemoryRef* classes) {
    ++slot.lockCount;
    if (slotOut != nullptr) *slotOut = index;
    if (classes != nullptr) *classes = slot.charTypes;
    return slot.positions;
}

// Measures `count` bytes of the block from `from` into positions[from + 1 ...] (positions[from] holds the
// start) and classes[from ...], one chunk per measure call. The walk stands at the block's start plus `from`
// and is moved along.
struct BlockMeasure {
    DocumentRecord* document;
    TextBlock* block;
    StyleWalk* walk;
    const uint8_t* text;
    // positions[i] is the left edge of byte i, so the array needs one record more than the text
    // has bytes. Positions are running sums from the block's start.
    int32_t* positions;
    uint16_t* classes;
};

// How far the next edge of the walk's link lies ahead. A list's terminator (its last record, whatever offsets
// it holds), or a link that ends at or before the offset, cuts nothing.
int32_t DistanceToLinkEdge(const HyperlinkRecord* link, const HyperlinkRecord* base, MemoryRef list, int32_t offset) {
    if (link == nullptr || list == nullptr || link - base >= GetMemorySize(list) - 1) return INT32_MAX;
    if (offset < link->startOffset) return link->startOffset - offset;
    return link->endOffset > offset ? link->endOffset - offset : INT32_MAX;
}

// The chunk is the shortest of the distances to the next style run, link edge and nested mark, and
// of the longest run that may be measured at once. All its bytes therefore share one style and one
// link state.
int32_t ChunkLength(const BlockMeasure& m, int32_t at, int32_t remaining, bool cutAtMark) {
    const StyleWalk* walk = m.walk;
    int32_t length = remaining;
    if (walk->nextStyleRun != nullptr) length = std::min(length, walk->nextStyleRun->offset - walk->offset);
    length = std::min(
        length, DistanceToLinkEdge(walk->sourceLink, walk->sourceLinkBase, m.document->sourceLinks, walk->offset));
    length = std::min(
        length, DistanceToLinkEdge(walk->targetLink, walk->targetLinkBase, m.document->targetLinks, walk->offset));
    length = std::min<int32_t>(length, kxCharLocsChunkLength(m.document, m.walk));
    // When the chunk starts at a mark this gives the full remaining length, and MeasureBytes then
    // cuts the chunk to the mark alone. Once every nested text has its mark, further mark bytes
    // are ordinary text and cut nothing.
    if (cutAtMark) length = std::min(length, CountBeforeNestedMark(m.text + at, remaining));
    // Every chunk takes at least one byte, whatever the runs and links say.
    return std::max(length, 1);
}

// Whether a chunk may be measured inside the device preparation of the chunk before it. The default preparation,
// font selection and measuring leave nothing in the device context that the next chunk's would not set again
// (each selects its own font), so their chunks share one; a procedure of the host gets a fresh one each time.
bool SharesPreparation(const DocumentRecord* document, const StyleInfo* style) {
    return document->procs.prepareDeviceProc == kxDefaultDocumentPrepareDeviceProc &&
           style->procs.selectFontProc == kxDefaultStyleSelectFontProc &&
           style->procs.measureProc == kxDefaultStyleMeasureProc;
}

void MeasureBytes(const BlockMeasure& m, int32_t from, int32_t count) {
    DocumentRecord* const document = m.document;
    const int32_t nestedTexts = NestedTextCount(m.block);
    // Marks before `from` are counted first, so that a partial measurement after an insertion
    // pairs each mark with the right nested text.
    int32_t marksMet = MarksBefore(m.text, from);
    int16_t chunkNumber = 0;
    bool prepared = false;
    for (int32_t at = from, remaining = count; remaining > 0;) {
        StyleWalk* const walk = m.walk;
        const bool shares = SharesPreparation(document, walk->style);
        // Closes the preparation shared by earlier chunks before a chunk that needs its own, so
        // begin and end calls stay paired.
        if (prepared && !shares) kxEndMeasuring(document);
        if (!prepared || !shares) kxBeginMeasuring(document);
        prepared = true;
        // The font must be selected before ChunkLength, which measures a letter with it to size
        // the chunk.
        walk->style->procs.selectFontProc(document, walk->style, walk->font, &walk->effectiveStyle,
                                          walk->overlayStyleId, 0);
        int32_t length = ChunkLength(m, at, remaining, marksMet < nestedTexts);
        // The last chunk is passed as number -1; chunks before it count up.
        if (length == remaining) chunkNumber = -1;
        // Hidden text is tested before the mark, so a hidden nested text takes no width and is not
        // laid out here.
        if (HidesHidden(document, walk->style)) {
            FillZeroWidths(m.positions + at, m.classes + at, length);
        } else if (m.text[at] == nestedTextMark && marksMet < nestedTexts) {
            // A mark takes the width of its nested text. If it starts at 15 and the nested text is
            // 40 wide, the next byte starts at 55.
            m.positions[at + 1] = m.positions[at] + kxNestedTextWidth(document, m.block, marksMet);
            m.classes[at] = nestedMarkClass;
            length = 1;
        } else {
            walk->style->procs.measureProc(document, walk, m.text + at, length, 0, RunPlace::notLaidOut,
                                           m.positions + at, m.classes + at, 0, walk->offset, 0, chunkNumber);
        }
        // Marks in hidden chunks count as well, otherwise later marks would be paired with the
        // wrong nested text.
        marksMet += MarksBefore(m.text + at, length);
        if (!shares) {
            kxEndMeasuring(document);
            prepared = false;
        }
        at += length;
        remaining -= length;
        ++chunkNumber;
        // The walk moves only when more bytes follow, so it is not sent past the end of the
        // measured stretch.
        if (remaining > 0) kxWalkStyle(walk, length);
    }
    if (prepared) kxEndMeasuring(document);
}

// What a measuring pass holds, so that a failure part-way can let go of it.
struct MeasureHold {
    DocumentRecord* document;
    TextBlock* block = nullptr;
    MemoryRef positions = nullptr;
    MemoryRef classes = nullptr;
    bool walking = false;
    bool textInUse = false;

    // Lets go in the reverse order of taking and then clears every field but the document, so a
    // second call does nothing.
    void Release() {
        if (walking) kxPrepareStyleWalk(document, 0, nullptr, 0);
        if (textInUse) UnuseMemory(block->textRef);
        if (classes != nullptr) UnuseMemory(classes);
        if (positions != nullptr) UnuseMemory(positions);
        *this = {document};
    }
};

// Loads the block's text, prepares a walk at `blockOffset` and locks the text: `hold` records each.
const uint8_t* OpenBlockText(MeasureHold& hold, TextBlock* block, StyleWalk* walk, int32_t blockOffset) {
    DocumentRecord* const document = hold.document;
    document->procs.loadTextBlockProc(document, block);
    // Recorded before textInUse is set, because Release reaches the text through the block.
    hold.block = block;
    kxPrepareStyleWalk(document, block->startOffset + blockOffset, walk, 0);
    hold.walking = true;
    const uint8_t* text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    hold.textInUse = true;
    return text;
}

void FillSlot(DocumentRecord* document, TextBlock* block, MeasureHold& hold, MemoryRef positions, MemoryRef classes) {
    document->procs.loadTextBlockProc(document, block);
    const int32_t length = BlockLength(block);
    // One record more than the bytes, so that x[length] holds the block's full width. The update
    // functions compare both arrays' sizes with this count before patching.
    SetMemorySize(positions, length + 1);
    SetMemorySize(classes, length + 1);
    int32_t* const x = static_cast<int32_t*>(UseMemory(positions));
    // Each use is recorded right after it succeeds. A failure at a later step then releases
    // exactly what was taken.
    hold.positions = positions;
    x[0] = 0;
    uint16_t* const types = static_cast<uint16_t*>(UseMemory(classes));
    hold.classes = classes;
    StyleWalk walk{};
    const uint8_t* text = OpenBlockText(hold, block, &walk, 0);
    MeasureBytes({document, block, &walk, text, x, types}, 0, length);
}

// Releases what an update holds and the slot's lock.
void EndUpdate(MeasureHold& hold, MemoryRef positions) {
    DocumentRecord* const document = hold.document;
    hold.Release();
    kxReleaseCharLocs(document, positions);
}

// The ends of the block always count as character boundaries. In between, a byte that is the
// middle or last byte of a character lies inside it.
bool InsideCharacter(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, TextBlock* block, int32_t index) {
    const int32_t length = BlockLength(block);
    if (index <= 0 || index >= length) return false;
    return walk->style->procs.charInfoProc(document, walk, text, block->startOffset, 0, length, index,
                                           continuesCharacter) != CharClass{};
}

// A mark byte stands for a nested text only while the block's list has an entry for it; a surplus
// mark is plain text.
bool IsNestedPlaceholder(const TextBlock* block, const uint8_t* text, int32_t offset) {
    return offset >= 0 && offset < BlockLength(block) && text[offset] == nestedTextMark &&
           MarksBefore(text, offset) < NestedTextCount(block);
}

// Trailing blanks of a run that ends a justified or right-to-left line are not measured: the count left.
int32_t TrimTrailingBlanks(DocumentRecord* document, StyleWalk* walk, const uint8_t* run, int32_t bytesToBlockEnd,
                           int32_t count) {
    // Steps back by whole characters, so a multi-byte character is never cut. With one byte per
    // character, a run of "ab" and two blanks goes from 4 to 2, and a run of blanks alone goes to
    // 0.
    const int32_t unit = walk->style->extraBytesPerChar + 1;
    while (count >= unit) {
        const CharClass blank = walk->style->procs.charInfoProc(document, walk, run, -1, 0, bytesToBlockEnd,
                                                                count - unit, CharClass::blank);
        if (!Has(blank, CharClass::blank)) break;
        count -= unit;
    }
    return count;
}

bool IsLastBlockPoint(const TextBlock* block, const LinePoint* point) {
    if (block->linePoints == nullptr) return false;
    return WithRecords<LinePoint>(block->linePoints, [&](std::span<LinePoint> points) {
        // Compares addresses, so `point` must lead into the block's own record list. A copy of the
        // last record is not recognised.
        const int32_t real = RealPointCount(points);
        return real > 0 && point == &points[static_cast<size_t>(real - 1)];
    });
}

bool TrimsTrailingBlanks(const TextBlock* block, const LinePoint* point, const StyleWalk* walk) {
    // Only a record that closes a line inside a paragraph can lose its blanks; the last line of a
    // paragraph keeps them.
    if (Has(point->flags, LinePointFlags::endsWithParagraph) || !Has(point->flags, LinePointFlags::lineEnd)) {
        return false;
    }
    // The block's last record keeps its blanks too, even when the paragraph goes on in the next
    // block.
    if (IsLastBlockPoint(block, point)) return false;
    const bool justified = walk->par != nullptr && walk->par->justification != Justification::left;
    return Has(point->flags, LinePointFlags::rightToLeft) || justified;
}

// Fills x[1] to x[count] for one run, and the caller must have set x[0]. The walk is prepared at
// the run's own offset, so the style and font are those of its first byte.
void MeasureRun(DocumentRecord* document, TextBlock* block, const LinePoint* point, const uint8_t* text, int32_t count,
                int16_t extraWidth, int16_t scaledValue, int32_t* x) {
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset + point->offset, &walk, 1);
    kxBeginMeasuring(document);
    walk.style->procs.selectFontProc(document, walk.style, walk.font, &walk.effectiveStyle, walk.overlayStyleId, 0);
    const uint8_t* const run = text + point->offset;
    const int32_t bytesToBlockEnd = BlockLength(block) - point->offset;
    const int32_t measured = TrimsTrailingBlanks(block, point, &walk)
                                 ? TrimTrailingBlanks(document, &walk, run, bytesToBlockEnd, count)
                                 : count;
    if (measured > 0) {
        if (HidesHidden(document, walk.style)) {
            FillZeroWidths(x, nullptr, measured);
        } else {
            const int16_t sign = Has(point->flags, LinePointFlags::justifiedBlanks) ? 1 : -1;
            const int16_t scaling = document->scale.factor != 0 ? scaledValue : 0;
            walk.style->procs.measureProc(document, &walk, run, measured, extraWidth, LinePointPlace(point->flags), x,
                                          nullptr, sign, walk.offset, scaling, -1);
        }
    }
    // Trimmed blanks repeat the last measured position and so have no width. The array is still
    // filled up to `count`, so every byte of the run has a place.
    for (int32_t i = measured + 1; i <= count; ++i) x[i] = x[i - 1];
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    kxEndMeasuring(document);
}

}  // namespace

MemoryRef kxGetCharLocs(DocumentRecord* document, TextBlock* block, int16_t* slotOut, MemoryRef* classes,
                        int16_t lookUpOnly, int16_t unlockedOnly) {
    // The order of choice is the nested text's slot, a general slot already labelled with this
    // block, an unlabelled slot, an unlocked one, and finally slot 3. A slot newly taken here is
    // labelled but not yet measured, so the caller has to fill it.
    EngineGlobals* const globals = document->globals;
    CharLocsSlot& nested = globals->subDocCharLocs;
    if (document->currentNestedText != nullptr && nested.documentId == document->memoryId) {
        // The nested text's slot serves all of its blocks. It is never labelled with a block (the insertion
        // core moves only the general slots), so a look-up finds it only for the block it says it holds.
        if (lookUpOnly != 0 && (nested.blockStart == -1 || nested.blockStart != block->startOffset)) return nullptr;
        return HandOut(nested, nestedTextSlot, slotOut, classes);
    }
    for (int16_t i = 0; i < generalSlotCount; ++i) {
        CharLocsSlot& slot = globals->charLocsCache[i];
        if (slot.documentId != document->memoryId || slot.blockStart != block->startOffset) continue;
        // With unlockedOnly a matching slot in use elsewhere is passed over, because the caller
        // means to resize or rewrite the arrays.
        if (unlockedOnly != 0 && slot.lockCount != 0) continue;
        return HandOut(slot, i, slotOut, classes);
    }
    if (lookUpOnly != 0) return nullptr;
    const std::span general(globals->charLocsCache);
    auto taken = std::ranges::find(general, -1, &CharLocsSlot::blockStart);
    // Reuses a slot only at lock count 0, since its arrays are about to be overwritten. The
    // previous block loses its cached positions.
    if (taken == general.end()) taken = std::ranges::find(general, 0, &CharLocsSlot::lockCount);
    if (taken == general.end()) {
        GiveSlotArrays(globals, nested);
        // Slot 3 stays unlabelled, so that no look-up ever takes its contents for another block.
        nested.documentId = document->memoryId;
        return HandOut(nested, nestedTextSlot, slotOut, classes);
    }
    // The label goes on before the measuring, which is why kxBuildCharLocs has to take it off
    // again when the measuring fails.
    taken->blockStart = block->startOffset;
    taken->blockEnd = block->endOffset;
    taken->documentId = document->memoryId;
    return HandOut(*taken, static_cast<int16_t>(taken - general.begin()), slotOut, classes);
}

// On success the caller holds one use of the positions memory and one lock on the slot, and must
// give both back. The classes handle is returned without a use.
int32_t* kxBuildCharLocs(DocumentRecord* document, TextBlock* block, MemoryRef* positionsOut, MemoryRef* classesOut) {
    MemoryRef classes = nullptr;
    int16_t slot = 0;
    MemoryRef positions = kxGetCharLocs(document, block, &slot, &classes, 1, 0);
    int32_t* x = nullptr;
    if (positions != nullptr) {
        x = static_cast<int32_t*>(UseMemory(positions));
    } else {
        positions = kxGetCharLocs(document, block, &slot, &classes, 0, 1);
        MeasureHold hold{document};
        MemoryGlobals* const memory = document->globals->memGlobals;
        const FailureCode failure = Try(memory, [&] { FillSlot(document, block, hold, positions, classes); });
        if (failure != FailureCode::none) {
            // A slot left labelled with half-measured positions would be taken for the block's own later.
            hold.Release();
            kxInvalidateCharLocsSlot(document, slot);
            RaiseFailure(memory, failure, 0);
            return nullptr;
        }
        // Takes the caller's own use before the hold drops its use, so the array stays in use
        // without a gap and the pointer remains good.
        x = static_cast<int32_t*>(UseMemory(positions));
        // Ends the walk and releases the block's text and both arrays, but leaves the slot's lock
        // with the caller.
        hold.Release();
    }
    *positionsOut = positions;
    if (classesOut != nullptr) *classesOut = classes;
    return x;
}

void kxReleaseCharLocs(DocumentRecord* document, MemoryRef positions) {
    if (positions == nullptr) return;
    for (int16_t i = 0; i <= nestedTextSlot; ++i) {
        CharLocsSlot& slot = SlotAt(document->globals, i);
        if (slot.positions != positions) continue;
        // The count can already be 0, because invalidating a slot clears its lock while a holder
        // still has the handle. A late release then does nothing.
        if (slot.lockCount > 0) --slot.lockCount;
        return;
    }
}

// Removes the label and the lock but keeps the arrays for the next use.
void kxInvalidateCharLocsSlot(DocumentRecord* document, int16_t index) {
    if (index < 0 || index > nestedTextSlot) return;
    CharLocsSlot& slot = SlotAt(document->globals, index);
    slot.blockStart = -1;
    slot.lockCount = 0;
    // The nested text's slot keeps its document id, since kxGetCharLocs recognises the slot by it
    // while a nested text is current.
    if (index < generalSlotCount) slot.documentId = 0;
}

void kxInvalidateCharLocs(DocumentRecord* document) {
    for (int16_t i = 0; i <= nestedTextSlot; ++i) {
        if (SlotAt(document->globals, i).documentId == document->memoryId) kxInvalidateCharLocsSlot(document, i);
    }
}

// Ranges are half open. A slot for 100 to 200 survives a change of 200 to 250 but is dropped for
// 199 to 250. An empty range drops a slot only when it lies strictly inside the slot's block. The
// nested text's slot is not looked at.
void kxInvalidateCharLocsRange(DocumentRecord* document, int32_t begin, int32_t end) {
    for (int16_t i = 0; i < generalSlotCount; ++i) {
        const CharLocsSlot& slot = document->globals->charLocsCache[i];
        if (slot.documentId == document->memoryId && begin < slot.blockEnd && slot.blockStart < end) {
            kxInvalidateCharLocsSlot(document, i);
        }
    }
}

// Runs after the text and the block's offsets have taken in the insertion: the block gives the new
// length, while the slot still holds the old one. Only the inserted bytes are measured; later
// positions are shifted by their width.
void kxUpdateCharLocsInsert(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length) {
    MemoryRef classes = nullptr;
    int16_t slot = 0;
    const MemoryRef positions = kxGetCharLocs(document, block, &slot, &classes, 1, 1);
    if (positions == nullptr) return;
    const int32_t newLength = BlockLength(block);
    const CharLocsSlot& cached = SlotAt(document->globals, slot);
    // A copy that does not match the block's old length cannot be patched.
    if (length <= 0 || blockOffset < 0 || blockOffset + length > newLength ||
        cached.blockEnd - cached.blockStart != newLength - length ||
        GetMemorySize(positions) != newLength - length + 1 || GetMemorySize(classes) != newLength - length + 1) {
        // With a length of 0 nothing changed and the copy stays good. Otherwise the label goes,
        // and the release after it finds the lock already cleared.
        if (length != 0) kxInvalidateCharLocsSlot(document, slot);
        kxReleaseCharLocs(document, positions);
        return;
    }
    MeasureHold hold{document};
    StyleWalk walk{};
    const uint8_t* const text = OpenBlockText(hold, block, &walk, blockOffset);
    // If either edge of the insertion falls inside a character, the bytes around it have joined
    // into different characters and their old widths are wrong. The slot is then dropped and the
    // block is measured afresh on the next build.
    if (InsideCharacter(document, &walk, text, block, blockOffset) ||
        InsideCharacter(document, &walk, text, block, blockOffset + length)) {
        hold.Release();
        // This also clears the lock, so no separate release is needed on this path.
        kxInvalidateCharLocsSlot(document, slot);
        return;
    }
    // Room after the insertion point's record, which keeps the old start; the records after it move up.
    InsertMemory(positions, blockOffset + 1, length);
    UnuseMemory(positions);
    InsertMemory(classes, blockOffset, length);
    UnuseMemory(classes);
    int32_t* const x = static_cast<int32_t*>(UseMemory(positions));
    hold.positions = positions;
    uint16_t* const types = static_cast<uint16_t*>(UseMemory(classes));
    hold.classes = classes;
    // Positions 0, 5, 10, 15 with one byte of width 4 inserted at offset 1 become 0, 5, gap, 10,
    // 15. Measuring writes 9 into the gap, `moved` is 9 - 5 = 4, and the last two become 14 and
    // 19.
    const int32_t kept = x[blockOffset];
    MeasureBytes({document, block, &walk, text, x, types}, blockOffset, length);
    const int32_t moved = x[blockOffset + length] - kept;
    for (int32_t i = blockOffset + length + 1; i <= newLength; ++i) x[i] += moved;
    // The slot's end must follow the block, since the next update compares the length it implies
    // with the array sizes.
    SlotAt(document->globals, slot).blockEnd = block->endOffset;
    EndUpdate(hold, positions);
}

// Needs no measuring: the start of the removed stretch is read first, the records are cut out, and
// the rest moves left by the width that went.
void kxUpdateCharLocsDelete(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length) {
    MemoryRef classes = nullptr;
    int16_t slot = 0;
    const MemoryRef positions = kxGetCharLocs(document, block, &slot, &classes, 1, 1);
    if (positions == nullptr) return;
    // The deletion core calls this before the block's offsets move: the slot knows the old length.
    CharLocsSlot& cached = SlotAt(document->globals, slot);
    const int32_t oldLength = cached.blockEnd - cached.blockStart;
    if (length <= 0 || blockOffset < 0 || blockOffset + length > oldLength ||
        GetMemorySize(positions) != oldLength + 1 || GetMemorySize(classes) != oldLength + 1) {
        if (length != 0) kxInvalidateCharLocsSlot(document, slot);
        kxReleaseCharLocs(document, positions);
        return;
    }
    // Positions 0, 5, 9, 14, 19 with one byte deleted at offset 1 keep 5 here. After the cut they
    // read 0, 9, 14, 19, `moved` is 9 - 5 = 4, and the result is 0, 5, 10, 15.
    const int32_t kept = UseRecords<int32_t>(positions)[static_cast<size_t>(blockOffset)];
    UnuseMemory(positions);
    DeleteMemory(positions, blockOffset, length);
    DeleteMemory(classes, blockOffset, length);
    WithRecords<int32_t>(positions, [&](std::span<int32_t> x) {
        // This record always exists: the deletion ends within the old length, and the array has
        // one record beyond it.
        const int32_t moved = x[static_cast<size_t>(blockOffset)] - kept;
        for (int32_t& position : x.subspan(static_cast<size_t>(blockOffset))) position -= moved;
    });
    cached.blockEnd -= length;
    kxReleaseCharLocs(document, positions);
}

// Refreshes one nested text's width without measuring the block again. It also accepts a locked
// slot, as the arrays keep their size and only values change.
void kxUpdateCharLocsNestedMark(DocumentRecord* document, TextBlock* block, int32_t blockOffset) {
    const MemoryRef positions = kxGetCharLocs(document, block, nullptr, nullptr, 1, 0);
    if (positions == nullptr) return;
    const int32_t length = BlockLength(block);
    if (blockOffset >= 0 && blockOffset < length && GetMemorySize(positions) == length + 1) {
        document->procs.loadTextBlockProc(document, block);
        const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        const bool placeholder = IsNestedPlaceholder(block, text, blockOffset);
        const int32_t index = MarksBefore(text, blockOffset);
        UnuseMemory(block->textRef);
        if (placeholder) {
            const int32_t width = kxNestedTextWidth(document, block, index);
            WithRecords<int32_t>(positions, [&](std::span<int32_t> x) {
                const size_t at = static_cast<size_t>(blockOffset);
                // If the mark starts at 20, the next byte at 50 and the new width is 45,
                // everything after the mark moves by 20 + 45 - 50 = 15, so the next byte starts at
                // 65.
                const int32_t moved = x[at] + width - x[at + 1];
                for (int32_t& position : x.subspan(at + 1)) position += moved;
            });
        }
    }
    kxReleaseCharLocs(document, positions);
}

// Returns new memory that belongs to the caller and is not part of the cache, with positions
// counted from 0 at the run's start. A negative count is taken as 0 and gives a single record, and
// a failed allocation gives null.
MemoryRef kxCharLocsForLine(DocumentRecord* document, TextBlock* block, LinePoint* point, int16_t count,
                            int16_t extraWidth, int16_t scaledValue) {
    const int32_t wanted = std::max<int32_t>(count, 0);
    const MemoryRef result = kxAllocateNewRef(document->globals->memGlobals, sizeof(int32_t), wanted + 1, 0, 1);
    if (result == nullptr) return nullptr;
    document->procs.loadTextBlockProc(document, block);
    const int32_t length = BlockLength(block);
    // A run never reaches past its block's text.
    const int32_t measured = std::clamp(length - point->offset, 0, wanted);
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    int32_t* const x = static_cast<int32_t*>(UseMemory(result));
    x[0] = 0;
    if (IsNestedPlaceholder(block, text, point->offset) && wanted > 0) {
        x[1] = kxNestedTextWidth(document, block, MarksBefore(text, point->offset));
        // The nested text's whole width belongs to its mark, so every later position equals the
        // mark's right edge.
        for (int32_t i = 2; i <= wanted; ++i) x[i] = x[1];
    } else if (measured > 0 || point->offset < length) {
        MeasureRun(document, block, point, text, measured, extraWidth, scaledValue, x);
        for (int32_t i = measured + 1; i <= wanted; ++i) x[i] = x[measured];
    }
    UnuseMemory(result);
    UnuseMemory(block->textRef);
    return result;
}

// Measures with the font now selected, so it must follow selectFontProc for the walk's style. A
// letter width of 13 gives 32500 / 13 = 2500 bytes. A width of 0 is raised to 6, which gives 5416,
// cut to 4096.
uint16_t kxCharLocsChunkLength(DocumentRecord* document, StyleWalk* walk) {
    int32_t x[2] = {0, 0};
    walk->style->procs.measureProc(document, walk, widestLetter, 1, 0, RunPlace::notLaidOut, x, nullptr, 0,
                                   walk->offset, 0, -1);
    const int32_t width = std::max(std::abs(x[1] - x[0]), narrowestChunkWidth);
    return static_cast<uint16_t>(std::clamp(chunkWidthBudget / width, 1, longestChunk));
}

// An index outside the list, or an empty entry, gives width 0. Otherwise this may format blocks,
// so measuring a line can start a layout of the nested text within it.
int32_t kxNestedTextWidth(DocumentRecord* document, TextBlock* block, int32_t index) {
    if (index < 0 || index >= NestedTextCount(block)) return 0;
    const NestedTextRef nestedText = UseRecords<NestedTextRef>(block->nestedTextList)[static_cast<size_t>(index)];
    // The handle has been copied out, so the list need not stay in use while the nested text is
    // entered.
    UnuseMemory(block->nestedTextList);
    if (nestedText == nullptr) return 0;
    kxEnterNestedText(document, nestedText);
    const int32_t blockCount = GetMemorySize(document->textBlocks);
    TextBlock* const blocks = static_cast<TextBlock*>(UseMemory(document->textBlocks));
    for (int32_t i = 0; i < blockCount; ++i) {
        // Only blocks still waiting for layout are formatted, since the size read below has to
        // come from a finished layout.
        if (Has(blocks[i].flags, TextBlockFlags::needsLayout)) kxFormatBlock(document, &blocks[i], nullptr, 0);
    }
    UnuseMemory(document->textBlocks);
    kxLeaveNestedText(document);
    // The current record is the one laid out, and carries the size.
    const NestedTextContext context = CurrentRecord(nestedText);
    // The larger of the two wins: bounds 80 wide with a width of 100 give 100.
    return std::max(context.bounds.right - context.bounds.left, context.width);
}

// positions[0] must already hold the start; the next `count` records repeat it. `classes` may be
// null when only positions are wanted.
void FillZeroWidths(int32_t* positions, uint16_t* classes, int32_t count) {
    for (int32_t i = 1; i <= count; ++i) positions[i] = positions[0];
    if (classes != nullptr) std::fill(classes, classes + std::max(count, 0), uint16_t{0});
}

// For "ab", a mark and "c" the answer is 2. At a mark, or without one, it is the whole length, so
// the caller has to treat a leading mark itself.
int32_t CountBeforeNestedMark(const uint8_t* text, int32_t length) {
    if (length <= 0 || text[0] == nestedTextMark) return length;
    const uint8_t* const mark = std::find(text, text + length, nestedTextMark);
    return static_cast<int32_t>(mark - text);
}

namespace {

void ClearValid(LinePoint& point) {
    Clear(point.flags, LinePointFlags::valid);
}

// The first record of the line that holds `index`; in a table cell, of the cell's paragraph.
int32_t FirstEditedPoint(std::span<LinePoint> points, int32_t index) {
    const auto at = [&](int32_t i) -> LinePoint& { return points[static_cast<size_t>(i)]; };
    while (index > 0 && at(index).offset != 0 && !Has(at(index).flags, LinePointFlags::lineStart)) --index;
    // Within a table cell the search goes on to the start of the paragraph, because a single line
    // is not enough there. A record with offset 0 stops both searches.
    if ((at(index).cellNumber & cellNumberMask) != 0) {
        while (index > 0 && at(index).offset != 0 &&
               !HasAll(at(index).flags, LinePointFlags::lineStart | LinePointFlags::paragraphStart)) {
            --index;
        }
    }
    return index;
}

}  // namespace

// Returns the text offset from which lines must be built again. A block that has no usable lines,
// or will be rebuilt anyway, answers with its own start and is left as it is.
int32_t kxMarkLinesChanged(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t delta) {
    if (!Has(block->flags, TextBlockFlags::formatted) || Has(block->flags, TextBlockFlags::forceLayout) ||
        block->linePoints == nullptr) {
        return block->startOffset;
    }
    const int32_t length = BlockLength(block);
    const int32_t edge = offset - block->startOffset;
    // low and high enclose the edited stretch within the block. With an offset 10 bytes into the
    // block, a delta of 3 gives 10 to 13 and a delta of -3 gives 7 to 10. The clamps keep both
    // inside the block and in order.
    const int32_t low = std::clamp(delta < 0 ? edge + delta : edge, 0, length);
    const int32_t high = std::clamp(delta < 0 ? edge : edge + delta, low, length);
    block->flags |= textChangedFlags;
    kxMarkNestedTextChanged(document);
    return WithRecords<LinePoint>(block->linePoints, [&](std::span<LinePoint> points) {
        const int32_t real = RealPointCount(points);
        // With only a terminator there is no record to mark, so the whole block goes back to being
        // unformatted.
        if (real == 0) {
            Clear(block->flags, TextBlockFlags::formatted);
            return block->startOffset;
        }
        const auto at = [&](int32_t i) -> LinePoint& { return points[static_cast<size_t>(i)]; };
        // Where the next record begins; past the last real record, the block's end.
        const auto nextStart = [&](int32_t i) { return i + 1 < real ? at(i + 1).offset : length; };
        int32_t current = 0;
        while (current + 1 < real && at(current + 1).offset <= low) ++current;
        current = FirstEditedPoint(points, current);
        ClearValid(at(current));
        while (current + 1 < real && nextStart(current) < high) ClearValid(at(++current));
        int32_t lastCleared = current;
        // A deletion that reaches exactly to the next record, from one that ended with a break,
        // may have removed that break. The two lines then run together.
        const bool joinsLines =
            delta < 0 && nextStart(current) == high &&
            Has(at(current).flags, LinePointFlags::endsWithLineBreak | LinePointFlags::endsWithParagraph);
        if (joinsLines) {
            // The break went: every following line may change, but the block's last record is kept.
            for (int32_t i = current; i < real - 1; ++i) ClearValid(at(i));
            // With a single record this stays at `current`, which was already cleared above, so
            // the test for a wholly changed block still works.
            lastCleared = std::max(current, real - 2);
        } else {
            // An ordinary edit clears just the rest of the line it ends in.
            for (int32_t i = current; i < real; ++i) {
                ClearValid(at(i));
                lastCleared = i;
                if (Has(at(i).flags, LinePointFlags::lineEnd)) break;
            }
        }
        // Searches from the block's start, so lines left unbuilt by an earlier edit are included
        // and the answer can lie before this edit.
        int32_t first = 0;
        while (first < real - 1 && Has(at(first).flags, LinePointFlags::valid)) ++first;
        // When the first record and the last one are both touched, no line is worth keeping and
        // the block counts as unformatted.
        if (first == 0 && lastCleared >= real - 1) Clear(block->flags, TextBlockFlags::formatted);
        return block->startOffset + at(first).offset;
    });
}

// Sets `index` to the line's first record and returns how many records the line has; without a
// record list the answer is 0. With records at 0, 4 and 9, line ends on the second and third, and
// index 1, the line starts at record 0, covers 0 to 9 and has 2 records.
uint16_t FindLineInBlock(DocumentRecord* document, TextBlock* block, uint16_t* index, uint16_t* lineStart,
                         uint16_t* lineEnd) {
    const auto answer = [&](uint16_t first, uint16_t start, uint16_t end, uint16_t count) {
        *index = first;
        if (lineStart != nullptr) *lineStart = start;
        if (lineEnd != nullptr) *lineEnd = end;
        return count;
    };
    if (block->linePoints == nullptr || GetMemorySize(block->linePoints) == 0) return answer(0, 0, 0, 0);
    return WithRecords<LinePoint>(block->linePoints, [&](std::span<LinePoint> points) {
        const int32_t real = RealPointCount(points);
        const int32_t size = static_cast<int32_t>(points.size());
        const auto at = [&](int32_t i) -> LinePoint& { return points[static_cast<size_t>(i)]; };
        // The terminator's offset serves as the end of the last line; without a record after it,
        // the block's length does.
        const auto offsetAfter = [&](int32_t i) {
            return i + 1 < size ? at(i + 1).offset : static_cast<uint16_t>(BlockLength(block));
        };
        if (real == 0) return answer(0, at(0).offset, at(0).offset, 1);
        int32_t i = std::clamp<int32_t>(*index, 0, real - 1);
        // A record at or beyond the end of the text stands as a line of its own with an empty
        // range.
        if (block->startOffset + at(i).offset >= document->textLength) {
            return answer(static_cast<uint16_t>(i), at(i).offset, at(i).offset, 1);
        }
        while (i > 0 && at(i).offset != 0 && !Has(at(i - 1).flags, LinePointFlags::lineEnd)) --i;
        int32_t last = i;
        while (last + 1 < real && !Has(at(last).flags, LinePointFlags::lineEnd)) ++last;
        return answer(static_cast<uint16_t>(i), at(i).offset, offsetAfter(last), static_cast<uint16_t>(last - i + 1));
    });
}

// The largest descent plus leading over the styles at the starts of the line's records. The
// caller's walk is used for this and put back at its old offset. A null record list, or a point
// that is not among the real records, gives 0.
int32_t LineMaxDescent(TextBlock* block, LinePoint* point, StyleWalk* walk) {
    if (block->linePoints == nullptr) return 0;
    const std::span<LinePoint> points = UseRecords<LinePoint>(block->linePoints);
    const int32_t real = RealPointCount(points);
    const LinePoint* const base = points.data();
    int32_t largest = 0;
    if (point >= base && point < base + real) {
        int32_t i = static_cast<int32_t>(point - base);
        while (i > 0 && base[i].offset != 0 && !Has(base[i].flags, LinePointFlags::lineStart)) --i;
        // Kept because the walk has to go back to the line's first record, which can lie before
        // the caller's place.
        const int32_t kept = walk->offset;
        kxSetWalkStyle(walk, block->startOffset + base[i].offset);
        for (; i < real; ++i) {
            largest = std::max(largest, static_cast<int32_t>(walk->style->descent) + walk->style->leading);
            if (Has(base[i].flags, LinePointFlags::lineEnd)) break;
            const int32_t next = i + 1 < static_cast<int32_t>(points.size()) ? base[i + 1].offset : base[i].offset;
            kxWalkStyle(walk, next - base[i].offset);
        }
        kxSetWalkStyle(walk, kept);
    }
    UnuseMemory(block->linePoints);
    return largest;
}

// Measuring a run takes its place in the line from here; a record that both starts and ends a line
// counts as the only one.
RunPlace LinePointPlace(LinePointFlags flags) {
    const bool starts = Has(flags, LinePointFlags::lineStart);
    const bool ends = Has(flags, LinePointFlags::lineEnd);
    if (starts && ends) return RunPlace::only;
    if (starts) return RunPlace::first;
    if (ends) return RunPlace::last;
    return RunPlace::middle;
}

}  // namespace kx
