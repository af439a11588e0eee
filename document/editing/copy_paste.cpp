#include "document/editing/copy_paste.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "document/formats/par_info.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/formats/style_walk.h"
#include "document/life/document.h"
#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/link.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "layout/lines.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {
namespace {

// The two bits that put the highlight in a state where the caret is left alone.
constexpr DocumentAttribute alternateHilite =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

void ReportProgress(DocumentRecord* document, ProgressKind kind, int32_t done, int32_t total) {
    if (total > copyProgressThreshold && document->procs.progressProc != nullptr) {
        document->procs.progressProc(document, kind, done, total);
    }
}

// The index of the source style record in the target, found or added once per source record for one call.
struct StyleIndexMap {
    DocumentRecord* source;
    DocumentRecord* target;
    NotifyReason reason;
    MemoryRef map;  // uint16_t per source record; noFormatIndex until mapped
};

StyleIndexMap NewStyleIndexMap(DocumentRecord* source, DocumentRecord* target, NotifyReason reason) {
    StyleIndexMap result{source, target, reason, nullptr};
    const int32_t count = GetMemorySize(source->styles);
    result.map = AllocateMemoryWithID(target->globals->memGlobals, sizeof(uint16_t), count, 0, target->memoryId);
    WithRecords<uint16_t>(result.map, [](std::span<uint16_t> slots) { std::ranges::fill(slots, noFormatIndex); });
    return result;
}

uint16_t MapStyleIndex(StyleIndexMap* map, uint16_t sourceIndex) {
    if (sourceIndex >= GetMemorySize(map->map)) sourceIndex = 0;
    uint16_t known = noFormatIndex;
    GetMemoryRecord(map->map, sourceIndex, &known);
    if (known != noFormatIndex) return known;
    StyleInfo style{};
    GetMemoryRecord(map->source->styles, sourceIndex, &style);
    if (style.fontIndex != -1) style.fontIndex = kxCopyFontTo(map->source, map->target, style.fontIndex);
    const uint16_t index = AddStyleToDocument(map->target, map->source, map->reason, &style);
    WithRecords<uint16_t>(map->map, [&](std::span<uint16_t> slots) { slots[sourceIndex] = index; });
    return index;
}

// A FormatChange through which run uses move between style records of the document.
FormatChange StyleUseChange(DocumentRecord* document) {
    FormatChange change{};
    change.doc = document;
    change.style = FlagOnlyStyleChange();
    return change;
}

// Sends the copy notification of every style with text notifications to the runs of `range` of the target.
void NotifyCopiedRuns(DocumentRecord* source, DocumentRecord* target, NotifyReason reason, OffsetPair range) {
    int32_t index = 0;
    FindRunAtOffset(target->styleRuns, range.begin, &index);
    UnuseMemory(target->styleRuns);
    for (;; ++index) {
        FormatRun run{};
        FormatRun next{};
        if (index + 1 >= GetMemorySize(target->styleRuns)) break;
        GetMemoryRecord(target->styleRuns, index, &run);
        GetMemoryRecord(target->styleRuns, index + 1, &next);
        if (run.offset > range.end || run.offset >= target->textLength) break;
        StyleInfo* const style = &UseRecords<StyleInfo>(target->styles)[run.index];
        if (Has(style->flags, StyleFlags::textNotifications) && style->procs.copyNotifyProc != nullptr) {
            MemoryRef text = nullptr;
            int32_t left = 0;
            const uint8_t* const bytes = kxUseTextAtOffset(target, run.offset, &text, &left);
            const int32_t length = std::min(std::min(next.offset, target->textLength) - run.offset, left);
            style->procs.copyNotifyProc(source, target, reason, style, run.offset, run.offset, bytes, length);
            if (text != nullptr) UnuseMemory(text);
        }
        UnuseMemory(target->styles);
        if (next.offset >= range.end) break;
    }
}

// Inserts the source's bytes [begin, begin + length) at `offset` of the target block by block, straight from
// the source's blocks; with `throughTables`, through the table paste, which puts a part without separators into
// the cell at the offset. Answers the bytes that really went in.
int32_t InsertSourceBytes(DocumentRecord* source, DocumentRecord* target, int32_t begin, int32_t length, int32_t offset,
                          ProgressKind kind, int32_t* done, int32_t total, bool throughTables) {
    const int32_t targetBefore = target->textLength;
    int32_t at = offset;
    // A copy reports to the document copied from before each piece, a paste to the one pasted into after it.
    const bool pasting = kind == ProgressKind::paste;
    for (int32_t position = begin; position < begin + length;) {
        if (!pasting) ReportProgress(source, kind, *done, total);
        uint16_t blockIndex = 0;
        const TextBlock* const block = kxFindTextBlock(source, position, &blockIndex, false, false);
        const bool hasNested = block->nestedTextList != nullptr && GetMemorySize(block->nestedTextList) > 0;
        UnuseMemory(source->textBlocks);
        if (hasNested) kxInvalidateCharLocs(source);
        MemoryRef text = nullptr;
        int32_t left = 0;
        const uint8_t* const bytes = kxUseTextAtOffset(source, position, &text, &left);
        if (bytes == nullptr) break;
        const int32_t count = std::min(left, begin + length - position);
        const int32_t lengthBefore = target->textLength;
        // Text saved for undo goes back exactly where it was taken, each piece whole, never spread over cells.
        const bool spread = throughTables && !Has(source->attributes2, DocumentAttribute2::makingUndo);
        if (!spread || kxPasteIntoTable(target, at, bytes, count) == 0) {
            kxInsert(target->docRef, bytes, count, at, InsertMode::data, 0, DrawMode::none);
        }
        UnuseMemory(text);
        at += target->textLength - lengthBefore;
        position += count;
        *done += count;
        if (pasting) ReportProgress(target, kind, *done, total);
    }
    return target->textLength - targetBefore;
}

// From `offset` on, the target's paragraph runs name `par`, up to the next run: the run there is set or made.
void SetParRunAt(DocumentRecord* target, DocumentRecord* source, int32_t offset, ParInfo* par) {
    const uint16_t index = kxFindOrAddPar(target, source, NotifyReason::copied, par);
    FormatChange uses{};
    uses.doc = target;
    uses.par = par;
    int32_t runIndex = 0;
    const FormatRun run = *kxFindParRun(target, offset, &runIndex);
    UnuseMemory(target->parRuns);
    if (run.index == index) return;
    if (run.offset == offset) {
        kxMoveRunUse(&uses, run.index, index);
        WithRecords<FormatRun>(target->parRuns,
                               [&](std::span<FormatRun> runs) { runs[static_cast<size_t>(runIndex)].index = index; });
    } else {
        *static_cast<FormatRun*>(InsertMemory(target->parRuns, runIndex + 1, 1)) = {offset, index, 0};
        UnuseMemory(target->parRuns);
        kxMoveRunUse(&uses, noFormatIndex, index);
    }
}

// In a copy of several ranges, a range whose bytes go on a paragraph of the range before keeps the format of
// its own paragraph in a run of its own, so that pasting the pieces apart gives each its format back.
void KeepPieceParagraph(DocumentRecord* source, DocumentRecord* target, int32_t sourceBegin, int32_t targetBegin) {
    int32_t start = 0;
    int32_t end = 0;
    kxFindPar(target->docRef, targetBegin, &start, &end);
    if (start == targetBegin) return;
    // The paragraphs after this one keep the records the piece's own formats gave them, the empty one after a
    // final paragraph end too: it shares a run with the paragraph before whenever their formats are equal.
    const bool paragraphFollows =
        end < target->textLength || Has(target->attributes, DocumentAttribute::endsWithParagraphEnd);
    if (end > targetBegin && paragraphFollows) {
        int32_t runIndex = 0;
        const FormatRun run = *kxFindParRun(target, end, &runIndex);
        UnuseMemory(target->parRuns);
        if (run.offset < end) {
            ParInfo after{};
            GetMemoryRecord(target->pars, run.index, &after);
            FormatChange uses{};
            uses.doc = target;
            uses.par = &after;
            *static_cast<FormatRun*>(InsertMemory(target->parRuns, runIndex + 1, 1)) = {end, run.index, 0};
            UnuseMemory(target->parRuns);
            kxMoveRunUse(&uses, noFormatIndex, run.index);
        }
    }
    ParInfo par{};
    GetMemoryRecord(source->pars, kxFindParRun(source, sourceBegin, nullptr)->index, &par);
    UnuseMemory(source->parRuns);
    SetParRunAt(target, source, targetBegin, &par);
}

}  // namespace

void SetFinalParagraph(DocumentRecord* target, DocumentRecord* source, ParInfo* par) {
    if (Has(target->attributes, DocumentAttribute::endsWithParagraphEnd)) {
        SetParRunAt(target, source, target->textLength, par);
    }
}

int32_t SumRangeLengths(MemoryRef ranges) {
    if (ranges == nullptr) return 0;
    return WithRecords<OffsetPair>(ranges, [](std::span<OffsetPair> pairs) {
        int32_t total = 0;
        for (const OffsetPair& pair : pairs) total += pair.end - pair.begin;
        return total;
    });
}

uint16_t AddStyleToDocument(DocumentRecord* target, DocumentRecord* source, NotifyReason reason, StyleInfo* style) {
    const int16_t overlayId = AttributeWord(*style, StyleAttribute::overlayStyle);
    if (overlayId > 0) {
        uint16_t sourceIndex = 0;
        const StyleInfo* const overlay = kxFindStyleById(source, overlayId, &sourceIndex);
        if (overlay != nullptr) {
            StyleInfo copy = *overlay;
            UnuseMemory(source->styles);
            if (copy.fontIndex != -1) copy.fontIndex = kxCopyFontTo(source, target, copy.fontIndex);
            copy.styleId = 0;
            int16_t targetId = overlayId;
            if (kxFindStyleById(target, overlayId, nullptr) != nullptr) {
                UnuseMemory(target->styles);
            } else {
                targetId = kxNewStyleRecord(target->docRef, &copy, nullptr);
            }
            AttributeWord(*style, StyleAttribute::overlayStyle) = targetId;
        }
    }
    return kxFindOrAddStyle(target, source, reason, style);
}

void CopyStyleRuns(DocumentRecord* source, DocumentRecord* target, const StyleInfo* restore, NotifyReason reason,
                   OffsetPair sourceRange, OffsetPair targetRange) {
    CopyNestedTextsForRange(source, target, &sourceRange, targetRange.begin);
    NormalizeTextBlocksWithinLimit(target);
    FormatChange uses = StyleUseChange(target);

    // The style the text after the range keeps: the given one, else the one it has now.
    uint16_t after = FindRunAtOffset(target->styleRuns, targetRange.end, nullptr)->index;
    UnuseMemory(target->styleRuns);
    if (restore != nullptr) {
        StyleInfo copy = *restore;
        after = kxFindOrAddStyle(target, target, reason, &copy);
    }
    // The target's runs that start inside the range, or at either end of it, give way to the new ones.
    int32_t first = 0;
    FindRunAtOffset(target->styleRuns, targetRange.begin, &first);
    UnuseMemory(target->styleRuns);
    {
        FormatRun run{};
        GetMemoryRecord(target->styleRuns, first, &run);
        if (run.offset < targetRange.begin) ++first;
    }
    int32_t removed = 0;
    for (;;) {
        FormatRun run{};
        if (first + removed >= GetMemorySize(target->styleRuns) - 1) break;
        GetMemoryRecord(target->styleRuns, first + removed, &run);
        if (run.offset > targetRange.end) break;
        ++removed;
    }
    // Every record is found or added first, and the new runs go in with one growth: a failure leaves the runs
    // as they were. The lists and tables the new runs are filled from stay in use from before the growth, so that
    // nothing between putting the runs in and writing them has to come back from the scratch file.
    MemoryGlobals* const memory = target->globals->memGlobals;
    const std::array<MemoryRef, 3> lists{source->styleRuns, target->styleRuns, target->styles};
    std::array<int16_t, 3> held{};
    for (size_t i = 0; i < lists.size(); ++i) held[i] = GetMemoryAccess(lists[i]);
    StyleIndexMap map{source, target, reason, nullptr};
    const FailureCode failure = Try(memory, [&] {
        map = NewStyleIndexMap(source, target, reason);
        int32_t firstSource = 0;
        FindRunAtOffset(source->styleRuns, sourceRange.begin, &firstSource);
        UnuseMemory(source->styleRuns);
        const int32_t sourceRuns = std::max(GetMemorySize(source->styleRuns) - 1, 1);
        int32_t newRuns = 0;
        for (int32_t i = firstSource; i < sourceRuns; ++i, ++newRuns) {
            FormatRun run{};
            GetMemoryRecord(source->styleRuns, i, &run);
            if (i > firstSource && run.offset >= sourceRange.end) break;
            MapStyleIndex(&map, run.index);
        }
        const bool closing = targetRange.end < target->textLength;
        const int32_t insertAt = first + removed;
        UseMemory(map.map);
        UseMemory(source->styleRuns);
        UseMemory(target->styles);
        HoldRunList(target->styleRuns, newRuns + (closing ? 1 : 0));
        InsertMemory(target->styleRuns, insertAt, newRuns + (closing ? 1 : 0));
        UnuseMemory(target->styleRuns);
        for (int32_t i = 0; i < newRuns; ++i) {
            FormatRun run{};
            GetMemoryRecord(source->styleRuns, firstSource + i, &run);
            const int32_t offset = i == 0 ? targetRange.begin : run.offset - sourceRange.begin + targetRange.begin;
            const uint16_t index = MapStyleIndex(&map, run.index);
            kxMoveRunUse(&uses, noFormatIndex, index);
            WithRecords<FormatRun>(target->styleRuns, [&](std::span<FormatRun> list) {
                list[static_cast<size_t>(insertAt) + static_cast<size_t>(i)] = {offset, index, 0};
            });
        }
        if (closing) {
            kxMoveRunUse(&uses, noFormatIndex, after);
            WithRecords<FormatRun>(target->styleRuns, [&](std::span<FormatRun> list) {
                list[static_cast<size_t>(insertAt) + static_cast<size_t>(newRuns)] = {targetRange.end, after, 0};
            });
        }
        // The runs that gave way lose their uses, once the new runs hold theirs.
        for (int32_t i = 0; i < removed; ++i) {
            FormatRun run{};
            GetMemoryRecord(target->styleRuns, first + i, &run);
            kxMoveRunUse(&uses, run.index, noFormatIndex);
        }
        DeleteMemory(target->styleRuns, first, removed);
    });
    for (size_t i = 0; i < lists.size(); ++i) {
        while (GetMemoryAccess(lists[i]) > held[i]) UnuseMemory(lists[i]);
    }
    if (map.map != nullptr) {
        while (GetMemoryAccess(map.map) > 0) UnuseMemory(map.map);
        DisposeMemory(map.map);
    }
    if (failure != FailureCode::none) {
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    NotifyCopiedRuns(source, target, reason, targetRange);
}

void CopyParFormats(DocumentRecord* source, DocumentRecord* target, OffsetPair sourceRange, OffsetPair targetRange,
                    PasteParMode mode) {
    const bool everyParagraph = Has(source->attributes2, DocumentAttribute2::makingUndo);
    ParInfo mask{};
    FillParInfo(&mask, 0xFF);
    const int32_t shift = targetRange.begin - sourceRange.begin;
    // Text saved for undo puts each paragraph's own record back on it alone; widened to the whole table it lies
    // in, a row's record would also land on the rows and paragraphs around it.
    const auto setPar = [&](const OffsetPair* span, const ParInfo* par) {
        if (everyParagraph) {
            kxSetParInfo(target->docRef, span, par, &mask, DrawMode::none);
        } else {
            kxSetParInfoTableAware(target->docRef, span, par, &mask, 0, DrawMode::none);
        }
    };
    bool firstPiece = true;
    ForEachParRunInPair(source, sourceRange, [&](int32_t index, const FormatRun& run) {
        FormatRun next{};
        GetMemoryRecord(source->parRuns, index + 1, &next);
        const int32_t pieceBegin = std::max(run.offset, sourceRange.begin) + shift;
        const int32_t pieceEnd = std::min(next.offset, sourceRange.end) + shift;
        const bool wasFirst = firstPiece;
        firstPiece = false;
        if (pieceEnd < pieceBegin) return;
        OffsetPair span{};
        kxFindPar(target->docRef, pieceBegin, &span.begin, nullptr);
        kxFindPar(target->docRef, std::max(pieceEnd - 1, pieceBegin), nullptr, &span.end);
        if (span.begin < pieceBegin && !(wasFirst && mode == PasteParMode::undo)) {
            kxFindPar(target->docRef, pieceBegin, nullptr, &span.begin);
        }
        // A piece that only ends a paragraph begun before it gives that paragraph no format of its own.
        if (span.begin >= span.end || (!everyParagraph && span.end > targetRange.end)) return;
        ParInfo par{};
        GetMemoryRecord(source->pars, run.index, &par);
        setPar(&span, &par);
    });
    // Where a copy of several pieces goes on with its next piece, the paragraph there is that piece's own.
    const bool pieceFollows = source->copiedRanges != nullptr && GetMemorySize(source->copiedRanges) > 1 &&
                              sourceRange.end < source->textLength;
    if (everyParagraph && sourceRange.end > sourceRange.begin && !pieceFollows) {
        int32_t start = 0;
        kxFindPar(source->docRef, sourceRange.end, &start, nullptr);
        if (start == sourceRange.end) {
            ParInfo par{};
            GetMemoryRecord(source->pars, kxFindParRun(source, sourceRange.end, nullptr)->index, &par);
            UnuseMemory(source->parRuns);
            if (targetRange.end == target->textLength) {
                SetFinalParagraph(target, source, &par);
            } else {
                const OffsetPair span{targetRange.end, targetRange.end};
                setPar(&span, &par);
            }
        }
    }
}

void CopyLinks(MemoryRef sourceLinks, MemoryRef targetLinks, OffsetPair sourceRange, OffsetPair targetRange) {
    if (sourceLinks == nullptr || targetLinks == nullptr) return;
    const int32_t shift = targetRange.begin - sourceRange.begin;
    const int32_t targetId = GetMemoryID(targetLinks);
    int32_t index = 0;
    FindLinkRun(sourceLinks, sourceRange.begin, &index);
    UnuseMemory(sourceLinks);
    int32_t insertAt = -1;
    for (; index < GetMemorySize(sourceLinks) - 1; ++index) {
        HyperlinkRecord link{};
        GetMemoryRecord(sourceLinks, index, &link);
        if (link.startOffset >= sourceRange.end) break;
        if (link.startOffset < sourceRange.begin || link.endOffset > sourceRange.end) continue;
        link.startOffset += shift;
        link.endOffset += shift;
        link.linkId = NewLinkIdForList(targetLinks);
        if (link.longText != nullptr) link.longText = DuplicateMemoryWithID(link.longText, targetId);
        if (insertAt < 0) {
            const std::span list = UseRecords<HyperlinkRecord>(targetLinks);
            const auto real = list.first(list.size() - 1);
            insertAt = static_cast<int32_t>(
                std::ranges::lower_bound(real, targetRange.begin, {}, &HyperlinkRecord::startOffset) - real.begin());
            UnuseMemory(targetLinks);
        }
        auto* const slot = static_cast<HyperlinkRecord*>(InsertMemory(targetLinks, insertAt++, 1));
        *slot = link;
        UnuseMemory(targetLinks);
    }
}

namespace {

// An empty document for a copy of `source`'s pieces, marked as taking pieces in (and as made for undo when the
// source is). Raises when it cannot be made.
DocumentRef NewCopyDocument(DocumentRecord* source) {
    MemoryGlobals* const memory = source->globals->memGlobals;
    const DocumentRef copy = kxNewEmptyDocument(source->globals);
    if (copy == nullptr) {
        RaiseFailure(memory, memory->failureCode, memory->failureDetail);
        return nullptr;
    }
    WithRecord<DocumentRecord>(copy, [&](DocumentRecord* target) {
        Clear(target->attributes2, DocumentAttribute2::makingUndo);
        target->attributes2 |= source->attributes2 & DocumentAttribute2::makingUndo;
        target->insertionStyle = noFormatIndex;
        target->attributes2 |= DocumentAttribute2::insertingPieces;
    });
    return copy;
}

// Appends the text of `pair` to the copy with its formats and links; pieces after the first keep their own
// paragraph.
void CopyPiece(DocumentRecord* source, DocumentRecord* target, OffsetPair pair, bool later, int32_t* done,
               int32_t total) {
    const int32_t at = target->textLength;
    const int32_t length = InsertSourceBytes(source, target, pair.begin, pair.end - pair.begin, at, ProgressKind::copy,
                                             done, total, false);
    if (length <= 0) return;
    const OffsetPair sourcePart{pair.begin, pair.begin + length};
    const OffsetPair targetPart{at, at + length};
    CopyStyleRuns(source, target, nullptr, NotifyReason::copied, sourcePart, targetPart);
    CopyParFormats(source, target, sourcePart, targetPart, PasteParMode::plain);
    if (later) KeepPieceParagraph(source, target, sourcePart.begin, targetPart.begin);
    CopyLinks(source->sourceLinks, target->sourceLinks, sourcePart, targetPart);
    CopyLinks(source->targetLinks, target->targetLinks, sourcePart, targetPart);
    kxTidyRunsAndTables(target, true, true);
}

// Copies each range in turn and moves it to count from the first one's begin (or from `base`, when that is
// lower and not negative).
void CopyPieces(DocumentRecord* source, DocumentRecord* target, MemoryRef ranges, int32_t base, int32_t total) {
    int32_t done = 0;
    OffsetPair firstPair{};
    GetMemoryRecord(ranges, 0, &firstPair);
    if (base >= 0) firstPair.begin = std::min(base, firstPair.begin);
    const int32_t count = GetMemorySize(ranges);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(ranges, i, &pair);
        CopyPiece(source, target, pair, i > 0, &done, total);
        WithRecords<OffsetPair>(ranges, [&](std::span<OffsetPair> pairs) {
            pairs[static_cast<size_t>(i)] = {pair.begin - firstPair.begin, pair.end - firstPair.begin};
        });
    }
}

// kxCopy of `given` ranges (taken over), or of the selection's or `range`'s when null; the copied ranges are
// moved back by `base`, or by the first range's begin when `base` is negative.
DocumentRef CopyRanges(DocumentRef ref, const OffsetPair* range, MemoryRef given, int32_t base) {
    DocumentRecord* const source = UseRecord<DocumentRecord>(ref);
    MemoryGlobals* const memory = source->globals->memGlobals;
    MemoryRef ranges = given;
    DocumentRef copy = nullptr;
    const FailureCode failure = Try(memory, [&] {
        if (ranges == nullptr) ranges = kxGetSelectionRanges(source, range, false, false);
        if (ranges == nullptr || GetMemorySize(ranges) == 0) return;
        const int32_t total = SumRangeLengths(ranges);
        copy = NewCopyDocument(source);
        if (copy == nullptr) return;
        DocumentRecord* const target = UseRecord<DocumentRecord>(copy);
        CopyPieces(source, target, ranges, base, total);
        Clear(target->attributes2, DocumentAttribute2::insertingPieces);
        kxTidyRunsAndTables(target, true, true);
        ReportProgress(source, ProgressKind::copy, total, total);
        SetMemoryID(ranges, target->memoryId);
        target->copiedRanges = ranges;
        ranges = nullptr;
        UnuseMemory(copy);
        // Inside the frame, so that a failure here frees the copy too. A copy saved for undo keeps exactly the
        // bytes the change removes: completed rows would put their extra separators back into the next cells.
        if (!Has(source->attributes2, DocumentAttribute2::makingUndo)) kxCompleteEdgeTables(copy);
    });
    if (failure != FailureCode::none) {
        DisposeNonNilMemory(ranges);
        kxFreeDocument(copy);
        UnuseAllMemoryWithID(memory, source->memoryId);
        return nullptr;
    }
    DisposeNonNilMemory(ranges);
    UnuseMemory(ref);
    return copy;
}

// The first TAB or CR at or after `offset` of `document` before `limit` (`toRowEnd`: the first CR), crossing
// blocks; answers the limit when there is none, and counts in `*kept` the bytes passed over that lie in none of
// the sorted `removed` pairs (null: all of them).
int32_t NextSeparator(DocumentRecord* document, int32_t offset, int32_t limit, bool toRowEnd, MemoryRef removed,
                      int32_t* kept) {
    const int32_t pairs = removed != nullptr ? GetMemorySize(removed) : 0;
    int32_t pairIndex = 0;
    OffsetPair gone{limit, limit};
    const auto nextGone = [&] {
        gone = {limit, limit};
        while (pairIndex < pairs) {
            GetMemoryRecord(removed, pairIndex, &gone);
            if (gone.end > offset) return;
            ++pairIndex;
        }
        gone = {limit, limit};
    };
    nextGone();
    while (offset < limit) {
        MemoryRef text = nullptr;
        int32_t left = 0;
        const uint8_t* const bytes = kxUseTextAtOffset(document, offset, &text, &left);
        if (bytes == nullptr) break;
        const int32_t count = std::min(left, limit - offset);
        for (int32_t i = 0; i < count; ++i, ++offset) {
            if (offset >= gone.end) nextGone();
            if (offset >= gone.begin) continue;
            const uint8_t byte = bytes[i];
            if (byte == rowEnd || (!toRowEnd && byte == cellSeparator)) {
                UnuseMemory(text);
                return offset;
            }
            if (kept != nullptr) ++*kept;
        }
        UnuseMemory(text);
        if (count <= 0) break;
    }
    return std::min(offset, limit);
}

void AppendPair(MemoryRef pairs, OffsetPair pair) {
    *static_cast<OffsetPair*>(AppendMemory(pairs, 1, false)) = pair;
    UnuseMemory(pairs);
}

uint8_t ByteAt(DocumentRecord* document, int32_t offset) {
    uint8_t byte = 0;
    kxCopyCharAt(document->docRef, offset, &byte, 1);
    return byte;
}

// Walks the source's `piece` the way a paste into a table spreads it: each part up to the next TAB or CR of the
// piece goes to `paste(part, at)`, which answers the bytes it put in at `at`; a TAB moves on to the next cell, a
// CR to the next row, and whatever is left when the table ends is not pasted.
template <typename Paste>
void ForEachCellPart(DocumentRecord* document, DocumentRecord* pasted, OffsetPair piece, int32_t at, Paste paste) {
    for (int32_t begin = piece.begin;;) {
        const int32_t separator = NextSeparator(pasted, begin, piece.end, false, nullptr, nullptr);
        at += paste(OffsetPair{begin, separator}, at);
        if (separator >= piece.end) return;
        const int32_t next = NextTableCellOffset(document, at, ByteAt(pasted, separator) == rowEnd);
        if (next <= at || next >= document->textLength || kxOffsetInTable(document->docRef, next) == 0) return;
        at = next;
        begin = separator + 1;
    }
}

// Pastes the source's bytes of `part` at `at` with their runs, formats and links (the bytes alone when
// `textOnly`); the text after them keeps the style it had. Answers the bytes that went in.
int32_t PastePart(DocumentRecord* document, DocumentRecord* pasted, OffsetPair part, int32_t at, Bool16 textOnly,
                  PasteParMode parMode, bool intoCell, int32_t* done) {
    StyleInfo remembered{};
    // The style after the part must outlive the insertion, and holds a use meanwhile. While a paste holds the
    // tables no record can go, so the use is not taken: giving it back means bringing the table back from the
    // scratch file, and a failure there would leave the use behind for good.
    const bool holdsUse = !textOnly && !Has(document->attributes2, DocumentAttribute2::insertingPieces);
    if (!textOnly) {
        const uint16_t index = FindRunAtOffset(document->styleRuns, at, nullptr)->index;
        UnuseMemory(document->styleRuns);
        GetMemoryRecord(document->styles, index, &remembered);
        if (holdsUse) {
            FormatChange uses = StyleUseChange(document);
            kxMoveRunUse(&uses, noFormatIndex, index);
        }
    }
    const uint16_t insertionStyle = document->insertionStyle;
    document->insertionStyle = noFormatIndex;
    MemoryGlobals* const memory = document->globals->memGlobals;
    int32_t inserted = 0;
    const FailureCode failure = Try(memory, [&] {
        inserted = InsertSourceBytes(pasted, document, part.begin, part.end - part.begin, at, ProgressKind::paste, done,
                                     pasted->textLength, intoCell);
    });
    document->insertionStyle = insertionStyle;
    const auto releaseRemembered = [&] {
        const int32_t equal = FindEqualFormatRecord(document->styles, &remembered, 0, styleCompareBytes);
        if (equal > 0) {
            FormatChange uses = StyleUseChange(document);
            kxMoveRunUse(&uses, static_cast<uint16_t>(equal - 1), noFormatIndex);
        }
    };
    if (failure != FailureCode::none) {
        if (holdsUse) releaseRemembered();
        RaiseFailure(memory, failure, memory->failureDetail);
        return 0;
    }
    if (!textOnly) {
        if (holdsUse) releaseRemembered();
        if (inserted > 0) {
            const OffsetPair sourcePart{part.begin, part.begin + inserted};
            const OffsetPair targetPart{at, at + inserted};
            CopyStyleRuns(pasted, document, &remembered, NotifyReason::pasted, sourcePart, targetPart);
            CopyParFormats(pasted, document, sourcePart, targetPart, parMode);
            CopyLinks(pasted->sourceLinks, document->sourceLinks, sourcePart, targetPart);
            CopyLinks(pasted->targetLinks, document->targetLinks, sourcePart, targetPart);
        }
        kxTidyRunsAndTables(document, true, true);
    }
    if (inserted > 0) kxInvalidateText(document->docRef, at, at + inserted);
    return inserted;
}

}  // namespace

DocumentRef kxCopy(DocumentRef ref, const OffsetPair* range) {
    return CopyRanges(ref, range, nullptr, -1);
}

DocumentRef kxCopyRangeList(DocumentRef ref, MemoryRef ranges, int32_t base) {
    return CopyRanges(ref, nullptr, ranges, std::max(base, 0));
}

Bool16 CopyTextFilter(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t kind, int32_t textOffset,
                      int32_t pieceOffset, int32_t length) {
    const StyleInfo* const style = walk->style;
    const uint8_t* const piece = text + pieceOffset;
    const bool hidden = Has(document->attributes, DocumentAttribute::hideHiddenText) &&
                        AttributeWord(*style, StyleAttribute::hidden) != 0;
    const bool singleUnits = style->extraBytesPerChar == 0 && style->embedRef == nullptr;
    const auto noWide = [&] {
        for (int32_t j = 0; j < length; ++j) {
            const CharClass classes =
                style->procs.charInfoProc(document, walk, piece, textOffset + pieceOffset, 0, length, j,
                                          CharClass::doubleByte | CharClass::fixedGroup);
            if (classes != CharClass{}) return false;
        }
        return true;
    };
    switch (static_cast<CopyTextKind>(kind)) {
        case CopyTextKind::singleByteUnits: return singleUnits ? 1 : 0;
        case CopyTextKind::noWideChars: return noWide() ? 1 : 0;
        case CopyTextKind::visible: return hidden ? 0 : 1;
        case CopyTextKind::singleByteVisible: return singleUnits && !hidden ? 1 : 0;
        case CopyTextKind::noWideCharsVisible: return !hidden && noWide() ? 1 : 0;
        default: return 1;
    }
}

MemoryRef kxCopyText(DocumentRef ref, const OffsetPair* range, int16_t kind) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef ranges = nullptr;
    MemoryRef bytes = nullptr;
    const FailureCode failure = Try(memory, [&] {
        ranges = kxGetSelectionRanges(document, range, false, false);
        if (ranges == nullptr) return;
        bytes = kxAllocateNewRef(memory, 1, 0, 512, 0);
        StyleWalk walk{};
        kxPrepareStyleWalk(document, 0, &walk, 0);
        const int32_t count = GetMemorySize(ranges);
        for (int32_t i = 0; i < count; ++i) {
            OffsetPair pair{};
            GetMemoryRecord(ranges, i, &pair);
            for (int32_t position = pair.begin; position < pair.end;) {
                kxSetWalkStyle(&walk, position);
                MemoryRef text = nullptr;
                int32_t left = 0;
                const uint8_t* const at = kxUseTextAtOffset(document, position, &text, &left);
                if (at == nullptr) break;
                const int32_t runEnd = walk.nextStyleRun->offset;
                const int32_t length = std::min({left, pair.end - position, std::max(runEnd - position, 1)});
                const bool take = CopyTextFilter(document, &walk, at, kind, position, 0, length) != 0;
                if (take) {
                    std::memcpy(AppendMemory(bytes, length, false), at, static_cast<size_t>(length));
                    UnuseMemory(bytes);
                }
                UnuseMemory(text);
                position += length;
            }
        }
        kxPrepareStyleWalk(document, 0, nullptr, 0);
    });
    DisposeNonNilMemory(ranges);
    if (failure != FailureCode::none) {
        DisposeNonNilMemory(bytes);
        UnuseAllMemoryWithID(memory, document->memoryId);
        return nullptr;
    }
    UnuseMemory(ref);
    return bytes;
}

void kxPasteDocument(DocumentRef ref, DocumentRef pastedRef, int32_t offset, Bool16 textOnly, DrawMode mode,
                     PasteParMode parMode) {
    if (pastedRef == nullptr) return;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    DocumentRecord* const pasted = UseRecord<DocumentRecord>(pastedRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t changeCount = document->changeCount;
    if (mode == DrawMode::update) mode = DrawMode::offscreen;
    const FailureCode failure = Try(memory, [&] {
        if (mode != DrawMode::none && !Has(document->attributes, alternateHilite)) kxHideCaret(document, true);
        if (document->rangeCount != 0) kxDelete(ref, nullptr, DrawMode::none);
        offset = kxPinOffset(document, offset);
        kxRefreshInsertionStyle(document);

        const int32_t total = pasted->textLength;
        const int32_t pieceCount =
            pasted->copiedRanges != nullptr ? std::max(GetMemorySize(pasted->copiedRanges), 1) : 1;
        document->attributes2 |= DocumentAttribute2::insertingPieces;
        int32_t done = 0;
        int32_t sourceStart = 0;
        for (int32_t i = 0; i < pieceCount; ++i) {
            OffsetPair piece{0, total};
            if (pasted->copiedRanges != nullptr && GetMemorySize(pasted->copiedRanges) > 0) {
                GetMemoryRecord(pasted->copiedRanges, i, &piece);
                if (i == 0) piece.end = std::min(piece.end, piece.begin + total);
            }
            const int32_t length = std::clamp(piece.end - piece.begin, 0, total - sourceStart);
            const int32_t at = std::min(offset + piece.begin, document->textLength);
            ReportProgress(document, ProgressKind::paste, 0, total);
            // Into a table the piece goes cell by cell, each part between its separators laid with its own runs,
            // formats and links; text saved for undo goes back exactly where it was taken, never spread.
            if (!Has(pasted->attributes2, DocumentAttribute2::makingUndo) && kxOffsetInTable(ref, at) != 0) {
                ForEachCellPart(document, pasted, {sourceStart, sourceStart + length}, at,
                                [&](OffsetPair part, int32_t partAt) {
                                    return PastePart(document, pasted, part, partAt, textOnly, parMode, true, &done);
                                });
            } else {
                PastePart(document, pasted, {sourceStart, sourceStart + length}, at, textOnly, parMode, false, &done);
            }
            sourceStart += length;
        }
        Clear(document->attributes2, DocumentAttribute2::insertingPieces);
        kxTidyRunsAndTables(document, true, true);
        ReportProgress(document, ProgressKind::paste, total, total);
        document->changeCount = changeCount + 1;
        kxRefreshInsertionStyle(document);
        if (mode != DrawMode::none) kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
    });
    if (failure != FailureCode::none) {
        Clear(document->attributes2, DocumentAttribute2::insertingPieces);
        const int32_t pastedId = pasted->memoryId;
        UnuseAllMemoryWithID(memory, document->memoryId);
        UnuseAllMemoryWithID(memory, pastedId);
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    UnuseMemory(pastedRef);
    UnuseMemory(ref);
}

namespace {

// The first byte of the text as it stands that is still there at or after `at`, once the sorted pairs
// `removed` (null: none) are gone.
int32_t FirstKeptAt(MemoryRef removed, int32_t at) {
    const int32_t removedCount = removed != nullptr ? GetMemorySize(removed) : 0;
    for (int32_t i = 0; i < removedCount; ++i) {
        OffsetPair gone{};
        GetMemoryRecord(removed, i, &gone);
        if (gone.begin <= at && at < gone.end) at = gone.end;
    }
    return at;
}

// Where a position of the text once the sorted pairs `removed` (null: none) are gone lies in the text as it
// stands.
int32_t StandingAt(MemoryRef removed, int32_t at) {
    const int32_t removedCount = removed != nullptr ? GetMemorySize(removed) : 0;
    for (int32_t i = 0; i < removedCount; ++i) {
        OffsetPair gone{};
        GetMemoryRecord(removed, i, &gone);
        if (gone.begin > at) break;
        at += gone.end - gone.begin;
    }
    return at;
}

}  // namespace

MemoryRef PastedCellRanges(DocumentRecord* document, DocumentRef pastedRef, int32_t offset, MemoryRef removed) {
    DocumentRecord* const pasted = UseRecord<DocumentRecord>(pastedRef);
    const int32_t total = pasted->textLength;
    const int32_t pieces = pasted->copiedRanges != nullptr ? GetMemorySize(pasted->copiedRanges) : 0;
    OffsetPair piece{0, total};
    if (pieces > 0) GetMemoryRecord(pasted->copiedRanges, 0, &piece);
    piece = {piece.begin, piece.begin + std::clamp(piece.end - piece.begin, 0, total)};
    int32_t length = document->textLength - SumRangeLengths(removed);
    int32_t at = std::min(offset + piece.begin, length);
    const int32_t start = at;
    int32_t standing = StandingAt(removed, at);
    MemoryRef ranges = nullptr;
    if (!Has(pasted->attributes2, DocumentAttribute2::makingUndo) && pieces <= 1 &&
        FindTableCell(document, standing, nullptr) != 0) {
        ranges = kxAllocateNewRef(document->globals->memGlobals, sizeof(OffsetPair), 0, 8, 0);
        for (int32_t begin = piece.begin;;) {
            const int32_t separator = NextSeparator(pasted, begin, piece.end, false, nullptr, nullptr);
            if (separator > begin) AppendPair(ranges, {at, at + separator - begin});
            at += separator - begin;
            length += separator - begin;
            if (separator >= piece.end) break;
            int32_t kept = 0;
            const int32_t found = NextSeparator(document, standing, document->textLength,
                                                ByteAt(pasted, separator) == rowEnd, removed, &kept);
            const int32_t next = at + kept + 1;
            if (found >= document->textLength || next >= length) break;
            standing = FirstKeptAt(removed, found + 1);
            if (FindTableCell(document, standing, nullptr) == 0) break;
            at = next;
            begin = separator + 1;
        }
        if (GetMemorySize(ranges) == 0) AppendPair(ranges, {start, start});
    }
    UnuseMemory(pastedRef);
    return ranges;
}

void kxPaste(DocumentRef document, DocumentRef pasted, int32_t offset, Bool16 textOnly, DrawMode mode) {
    kxPasteDocument(document, pasted, offset, textOnly, mode, PasteParMode::plain);
}

DocumentRef kxCut(DocumentRef ref, const OffsetPair* range, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    MemoryGlobals* const memory = document->globals->memGlobals;
    DocumentRef copy = nullptr;
    const FailureCode failure = Try(memory, [&] {
        copy = kxCopy(ref, range);
        if (copy == nullptr) {
            RaiseFailure(memory, FailureCode::outOfMemory, 0);
            return;
        }
        const int32_t changeCount = document->changeCount;
        kxDelete(ref, range, mode);
        document->changeCount = changeCount + 1;
    });
    if (failure != FailureCode::none) {
        if (copy != nullptr) kxDispose(copy);
        UnuseAllMemoryWithID(memory, document->memoryId);
        return nullptr;
    }
    UnuseMemory(ref);
    return copy;
}

}  // namespace kx
