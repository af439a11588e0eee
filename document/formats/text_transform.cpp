/*
 * Runs a text-transform pass in two rounds over the style runs. A first round without an output
 * block only collects the ranges whose procedures accept them, and those ranges are selected and
 * copied into a kept document. A second round offers the runs again and replaces their text,
 * refilling the range list with the places the replacements occupy. The kept copy hangs on the
 * document as transformCopy and carries the range list in an extra slot, so a refresh, a restore
 * and the end of the pass work from that pair. The change count is saved around these edits and
 * set by hand, because the inserts, deletes and pastes are internal steps.
 */
#include "document/formats/text_transform.h"

#include <algorithm>
#include <span>

#include "document/formats/runs.h"
#include "document/formats/style_walk.h"
#include "document/life/settings.h"
#include "document/text/blocks.h"
#include "kxtext/runs.h"
#include "kxtext/selection.h"
#include "layout/display.h"
#include "layout/pointing.h"
#include "memory/blocks.h"
#include "memory/record_array.h"
#include "memory/records.h"

namespace kx {
namespace {

// The extra slot of the kept copy that holds the pass's ranges.
constexpr int32_t rangesSlot = firstExtraSlot;
// The procedure takes its length as int16_t, so the cap keeps the cast in OfferRun from wrapping:
// with 40000 bytes in both the run and its block, it is given 32767.
constexpr int32_t maxOfferedBytes = INT16_MAX;

// The slot holds a plain HostValue that is really a block reference. Callers in the pass check
// that transformCopy is set before they come here.
MemoryRef PassRanges(DocumentRecord* document) {
    return reinterpret_cast<MemoryRef>(kxGetExtraSlot(document->transformCopy, rangesSlot));
}

bool StyleMatches(const StyleInfo* style, const StyleInfo* pattern, const StyleInfo* select, const StyleInfo* andMask) {
    return MaskedWordsMatch(style, pattern, select, andMask, styleCompareBytes);
}

// Offers the run [begin, end) to its style's transform procedure (at most the bytes left in its block);
// answers whether the procedure accepted it.
bool OfferRun(DocumentRecord* document, StyleInfo* style, int32_t begin, int32_t end, MemoryRef output,
              HostValue value) {
    // A matching style without a procedure counts as a refusal, so its run stays out of the ranges
    // and keeps its text.
    if (style->procs.transformTextProc == nullptr) return false;
    MemoryRef textRef = nullptr;
    int32_t left = 0;
    const uint8_t* const text = kxUseTextAtOffset(document, begin, &textRef, &left);
    if (text == nullptr) return false;
    const auto length = static_cast<int16_t>(std::min({end - begin, left, maxOfferedBytes}));
    // Emptied before each offer, so that the size read in ReplaceRun counts this run's bytes
    // alone. A procedure that accepts without writing anything therefore asks for the run to be
    // removed.
    if (output != nullptr) SetMemorySize(output, 0);
    const bool accepted = style->procs.transformTextProc(document, style, text, length, output, value) != 0;
    // The hold on the text ends before the caller edits the document; the procedure must not keep
    // the pointer it was given.
    UnuseMemory(textRef);
    return accepted;
}

// Puts the procedure's bytes in place of the run; answers how many went in. They go in at the run's end
// first, where they join the run and so keep its style, and then the run's old text goes.
int32_t ReplaceRun(DocumentRecord* document, OffsetPair range, MemoryRef output) {
    // With range {10, 15} and 3 bytes of output, the bytes go in at 15 to 18, then 10 to 15 is
    // deleted and the replacement ends up at 10 to 13. The caller relies on this when it sets
    // range.end to begin plus the count.
    const DocumentRef ref = document->docRef;
    const int32_t count = GetMemorySize(output);
    if (count > 0) {
        kxInsert(ref, static_cast<const uint8_t*>(UseMemory(output)), count, range.end, InsertMode::data, 0,
                 DrawMode::none);
        UnuseMemory(output);
    }
    kxDelete(ref, &range, DrawMode::none);
    return count;
}

// Changes only DrawMode::update, into direct line drawing while printing and offscreen drawing
// otherwise; other modes pass through.
DrawMode PassDrawMode(const DocumentRecord* document, DrawMode mode) {
    if (mode != DrawMode::update) return mode;
    return Has(document->attributes, DocumentAttribute::printing) ? DrawMode::directLinesOnly : DrawMode::offscreen;
}

// The range list is reached through the copy's slot, so it has to go before the copy. It was
// allocated under this document's memory id, not the copy's, and is disposed of separately for
// that reason.
void DisposePass(DocumentRecord* document) {
    DisposeNonNilMemory(PassRanges(document));
    kxDispose(document->transformCopy);
    document->transformCopy = nullptr;
    document->attributes = document->attributes & ~DocumentAttribute::showTransformedText;
}

}  // namespace

// Goes through the runs from the start of the text. Without `output` nothing is edited and the
// ranges are the runs as they stand. With it, ranges are recorded in the coordinates left by the
// edits so far: runs {0, 5} and {9, 12}, each replaced by 2 bytes, give {0, 2} and {6, 8}. Later
// edits lie behind earlier ranges, so recorded ones stay valid.
bool TransformMatchingRuns(DocumentRecord* document, const StyleInfo* pattern, const StyleInfo* select,
                           const StyleInfo* andMask, MemoryRef output, MemoryRef ranges, HostValue value) {
    SetMemorySize(ranges, 0);
    bool any = false;
    StyleWalk walk{};
    kxPrepareStyleWalk(document, 0, &walk, 0);
    for (;;) {
        bool replacedByNothing = false;
        StyleInfo* const style = walk.style;
        // The closing run can start beyond the text, so its offset is cut to the text length. An
        // empty text gives an empty range, which is not offered.
        OffsetPair range{walk.offset, std::min(walk.nextStyleRun->offset, document->textLength)};
        if (range.begin < range.end && StyleMatches(style, pattern, select, andMask) &&
            OfferRun(document, style, range.begin, range.end, output, value)) {
            any = true;
            if (output != nullptr) {
                style->flags = style->flags | StyleFlags::transformed;
                document->attributes = document->attributes | DocumentAttribute::showTransformedText;
                // The walk is ended before the edit, since inserting and deleting may change the
                // run and style tables its pointers lead into. `style` must not be used after this
                // point.
                kxPrepareStyleWalk(document, 0, nullptr, 0);
                const int32_t count = ReplaceRun(document, range, output);
                range.end = range.begin + count;
                replacedByNothing = count == 0;
                // Starts again on the replacement itself, so the step at the bottom of the loop
                // moves past it and it is not offered a second time.
                kxPrepareStyleWalk(document, range.begin, &walk, 0);
            }
            AppendRecord(ranges, &range);
        }
        // A run replaced by nothing leaves the walk on the text that followed it.
        if (replacedByNothing) {
            // Stepping on here would skip the run that moved up into the gap, so the loop looks at
            // the current one instead, unless the removed run was the last text.
            if (walk.offset >= document->textLength) break;
            continue;
        }
        if (kxWalkNextStyle(&walk) == 0) break;
    }
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    return any;
}

// Deletes all replacements as one selection, then pastes the kept text once at the start of the
// first range. That offset survives the deletion because nothing before it is removed. The range
// list itself is not updated here; a refresh refills it in the next round.
void RestoreTransformedText(DocumentRecord* document, DrawMode mode) {
    const DocumentRef ref = document->docRef;
    const MemoryRef ranges = PassRanges(document);
    if (ranges == nullptr || GetMemorySize(ranges) == 0) return;
    OffsetPair first{};
    GetRecord(ranges, 0, &first);
    kxSetSelectionFromRanges(ref, ranges, 0, DrawMode::none);
    kxDelete(ref, nullptr, DrawMode::none);
    WithRecords<StyleInfo>(document->styles, [](std::span<StyleInfo> styles) {
        for (StyleInfo& style : styles) style.flags = style.flags & ~StyleFlags::transformed;
    });
    kxPaste(ref, document->transformCopy, first.begin, 0, mode);
}

Bool16 kxTransformStyledText(DocumentRef ref, const StyleInfo* pattern, const StyleInfo* select,
                             const StyleInfo* andMask, HostValue value, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(ref));
    // Every insert, delete and paste below may count changes of its own, so the count is put back
    // at the end, plus one if something was transformed.
    const int32_t remembered = document->changeCount;
    if (document->transformCopy != nullptr) {
        RestoreTransformedText(document, DrawMode::none);
    } else {
        const MemoryRef ranges =
            AllocateClearedMemoryWithID(document->globals->memGlobals, sizeof(OffsetPair), 0, 8, document->memoryId);
        // The null output makes this a trial round: it finds the accepted ranges while the
        // original text is still there to be copied.
        const bool matched = TransformMatchingRuns(document, pattern, select, andMask, nullptr, ranges, value);
        DocumentRef copy = nullptr;
        if (matched) {
            kxSetSelectionFromRanges(ref, ranges, 0, DrawMode::none);
            copy = kxCopy(ref, nullptr);
        }
        // Without a copy, because nothing matched or none was made, no pass starts and the range
        // list has no owner. With one, the list belongs to the pass until DisposePass.
        if (copy != nullptr) {
            document->transformCopy = copy;
            kxSetExtraSlot(copy, reinterpret_cast<HostValue>(ranges), rangesSlot);
        } else {
            DisposeMemory(ranges);
        }
    }
    bool transformed = false;
    if (document->transformCopy != nullptr) {
        // The selection may still cover the collected ranges, so it is collapsed before their text
        // is replaced.
        kxSetSelection(ref, 0, 0, SelectionModifiers{}, DrawMode::none);
        const MemoryRef output =
            AllocateClearedMemoryWithID(document->globals->memGlobals, 1, 0, 64, document->memoryId);
        transformed = TransformMatchingRuns(document, pattern, select, andMask, output, PassRanges(document), value);
        DisposeMemory(output);
    }
    document->changeCount = transformed ? remembered + 1 : remembered;
    if (transformed && mode != DrawMode::none) {
        kxUpdateText(document, nullptr, 0, -1, document->currentNestedText, nullptr, nullptr,
                     PassDrawMode(document, mode), 1);
    }
    UnuseMemory(ref);
    return transformed ? 1 : 0;
}

void kxEndTextTransform(DocumentRef ref, Bool16 restore, DrawMode mode) {
    auto* const document = static_cast<DocumentRecord*>(UseMemory(ref));
    if (document->transformCopy != nullptr) {
        // The pass counted one change; putting the kept text back undoes it rather than adding more.
        const int32_t ended = document->changeCount - 1;
        if (restore != 0) RestoreTransformedText(document, mode);
        // Comes after the restore, which needs both the kept copy and its ranges.
        DisposePass(document);
        document->changeCount = ended;
    }
    UnuseMemory(ref);
}

}  // namespace kx
