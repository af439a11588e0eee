#include "document/text/delete.h"

#include <algorithm>
#include <array>
#include <span>

#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/engine.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/lines.h"
#include "layout/pointing.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

void ReleaseStyleUse(DocumentRecord* document, uint16_t index) {
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    if (index < styles.size()) {
        --styles[index].useCount;
        kxAddSmallCapsUse(document, &styles[index], -1);
    }
    UnuseMemory(document->styles);
}

void ReleaseParUse(DocumentRecord* document, uint16_t index) {
    const std::span pars = UseRecords<ParInfo>(document->pars);
    if (index < pars.size()) --pars[index].useCount;
    UnuseMemory(document->pars);
}

// Whether [begin, end) is made of whole paragraphs: it starts one and ends with the end of the paragraph
// that holds its last byte.
bool CoversWholeParagraphs(DocumentRecord* document, int32_t begin, int32_t end) {
    int32_t parBegin = begin;
    int32_t parEnd = end;
    kxFindPar(document->docRef, begin, &parBegin, &parEnd);
    int32_t lastEnd = end;
    if (end != 0 && Raw(kxCharInfoAt(document->docRef, end - 1, CharClass::paragraphEnd)) == 0) {
        int32_t ignored = end;
        kxFindPar(document->docRef, end, &ignored, &lastEnd);
    }
    return begin == parBegin && end == lastEnd;
}

void RemoveStyleRunsInRange(DocumentRecord* document, int32_t begin, int32_t end) {
    if (GetMemorySize(document->styleRuns) <= 2) return;
    int32_t first = 0;
    const FormatRun* const run = kxFindStyleRun(document, begin, &first);
    if (run->offset < begin || run->offset == 0) ++first;
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    int32_t last = first;
    // The terminator is never among them: it lies beyond the text.
    while (static_cast<size_t>(last) + 1 < runs.size() && runs[static_cast<size_t>(last)].offset >= begin &&
           runs[static_cast<size_t>(last)].offset < end) {
        ++last;
    }
    UnuseMemory(document->styleRuns);
    UnuseMemory(document->styleRuns);
    kxDeleteStyleRuns(document, first, last - first);
}

void RemoveParRunsInRange(DocumentRecord* document, int32_t begin, int32_t end, bool wholeParagraphs) {
    if (GetMemorySize(document->parRuns) <= 2) return;
    int32_t first = 0;
    const FormatRun* const run = kxFindParRun(document, begin, &first);
    if (run->offset < begin) ++first;
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    auto removed = [&](size_t i) {
        if (i + 1 >= runs.size()) return false;
        const int32_t start = runs[i].offset;
        if (wholeParagraphs) return start >= begin && runs[i + 1].offset <= end;
        return start > begin && start <= end;
    };
    // The runs that go are contiguous in the sorted list.
    size_t from = static_cast<size_t>(first);
    if (!wholeParagraphs) {
        while (from + 1 < runs.size() && runs[from].offset <= begin) ++from;
    }
    size_t to = from;
    while (removed(to)) ++to;
    UnuseMemory(document->parRuns);
    UnuseMemory(document->parRuns);
    kxDeleteParRuns(document, static_cast<int32_t>(from), static_cast<int32_t>(to - from));
}

void RemoveBytes(DocumentRecord* document, TextBlock* block, int32_t begin, int32_t count) {
    const int32_t blockOffset = begin - block->startOffset;
    kxDeleteAreaAnchors(document, begin, count);
    DisposeNestedTextsInRange(document, block, blockOffset, count);
    DeleteMemory(block->textRef, blockOffset, count);
    document->textLength -= count;
}

// The formats in force at the old end of a deletion, carried over the removal of its bytes to its begin. While
// `taken`, the two records hold one use more than their runs, and the style and paragraph tables are in use.
struct CarriedFormats {
    uint16_t style = 0;
    uint16_t par = 0;
    bool taken = false;
};

// Runs `edit(carried)`. A failure inside gives back the uses `carried` still holds and the uses of the tables and
// run lists the edit took, before it goes on to the caller's frame, so that the runs and use counts agree again.
template <typename Edit>
void CarryingFormats(DocumentRecord* document, Edit&& edit) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const std::array<MemoryRef, 4> lists{document->styles, document->pars, document->styleRuns, document->parRuns};
    std::array<int16_t, 4> held{};
    for (size_t i = 0; i < lists.size(); ++i) held[i] = GetMemoryAccess(lists[i]);
    CarriedFormats carried;
    const FailureCode failure = Try(memory, [&] { edit(carried); });
    if (failure == FailureCode::none) return;
    if (carried.taken) {
        ReleaseStyleUse(document, carried.style);
        ReleaseParUse(document, carried.par);
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        while (GetMemoryAccess(lists[i]) > held[i]) UnuseMemory(lists[i]);
    }
    RaiseFailure(memory, failure, memory->failureDetail);
}

// Takes the runs of [begin, end) out before its bytes go, and leaves the format at `begin` as the insertion style.
// `carried` takes the formats in force at `end`, for RestoreFormatsAfterDelete, with a use of each; the style and
// paragraph tables stay in use until then, so that those uses can be handed over or given back without either
// table having to come back from the scratch file.
void RemoveRunsBeforeDelete(DocumentRecord* document, int32_t begin, int32_t end, bool wholeParagraphs,
                            CarriedFormats& carried) {
    UseMemory(document->styles);
    UseMemory(document->pars);
    kxGetFormatAtOffset(document, end, &carried.style, &carried.par, false);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    if (carried.style < styles.size()) {
        ++styles[carried.style].useCount;
        kxAddSmallCapsUse(document, &styles[carried.style], 1);
    }
    UnuseMemory(document->styles);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    if (carried.par < pars.size()) ++pars[carried.par].useCount;
    UnuseMemory(document->pars);
    carried.taken = true;
    uint16_t styleAtBegin = 0;
    kxGetFormatAtOffset(document, begin, &styleAtBegin, nullptr, false);
    document->insertionStyle = styleAtBegin;
    document->attributes |= DocumentAttribute::selectPointsStale;
    RemoveStyleRunsInRange(document, begin, end);
    RemoveParRunsInRange(document, begin, end, wholeParagraphs);
}

// The formats in force at the old end hold again at begin, the runs are tidied and the end flag kept.
void RestoreFormatsAfterDelete(DocumentRecord* document, int32_t begin, int32_t end, CarriedFormats& carried) {
    kxSetFormatAtOffset(document, carried.style, carried.par, begin);
    carried.taken = false;
    UnuseMemory(document->pars);
    UnuseMemory(document->styles);
    kxTidyRunsAndTables(document, true, false);
    kxDropStaleParRuns(document, begin, end);
    if (begin == document->textLength) kxUpdateEndBreakFlag(document);
    kxTidyRunsAndTables(document, false, true);
}

// Whether a procedure of the host would see the document between the blocks of a deletion taken one block at a
// time: a text-change procedure of its own, links (each told as it goes) or a style told of deleted text.
bool HostSeesEachBlock(DocumentRecord* document) {
    const TextChangeNotifyProc notify = document->procs.textChangeNotifyProc;
    if (notify != nullptr && notify != &kxDefaultDocumentTextChangeNotifyProc) return true;
    const auto holdsLinks = [](MemoryRef links) { return links != nullptr && GetMemorySize(links) > 1; };
    if (holdsLinks(document->sourceLinks) || holdsLinks(document->targetLinks)) return true;
    return WithRecords<StyleInfo>(document->styles, [](std::span<StyleInfo> styles) {
        return std::ranges::any_of(styles, [](const StyleInfo& style) {
            return Has(style.flags, StyleFlags::textNotifications) && style.procs.deleteNotifyProc != nullptr;
        });
    });
}

// Fewer whole blocks than this in a range are deleted one by one.
constexpr int32_t wholeBlocksAtOnce = 2;

// Removes in one step the whole blocks within [begin, end) (never the text's last block), with their runs,
// anchors and nested texts, leaving the document as deleting them one by one leaves it. Answers the bytes
// removed, 0 when the range holds too few whole blocks or a procedure of the host would see the difference.
int32_t RemoveWholeBlocks(DocumentRecord* document, int32_t begin, int32_t end) {
    const int32_t blockCount = GetMemorySize(document->textBlocks);
    if (blockCount <= wholeBlocksAtOnce) return 0;
    uint16_t found = 0;
    const int32_t foundStart = kxFindTextBlock(document, begin, &found, false, false)->startOffset;
    UnuseMemory(document->textBlocks);
    const int32_t first = found + (foundStart == begin ? 0 : 1);
    int32_t last = first;
    int32_t removedBegin = 0;
    int32_t removedEnd = 0;
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        while (last + 1 < blockCount && blocks[static_cast<size_t>(last)].endOffset <= end) ++last;
        if (last > first) {
            removedBegin = blocks[static_cast<size_t>(first)].startOffset;
            removedEnd = blocks[static_cast<size_t>(last - 1)].endOffset;
        }
    });
    if (last - first < wholeBlocksAtOnce || HostSeesEachBlock(document)) return 0;
    const int32_t count = removedEnd - removedBegin;
    const bool wholeParagraphs = CoversWholeParagraphs(document, removedBegin, removedEnd);
    CarryingFormats(document, [&](CarriedFormats& carried) {
        RemoveRunsBeforeDelete(document, removedBegin, removedEnd, wholeParagraphs, carried);
        kxDeleteAreaAnchors(document, removedBegin, count);
        // Each block is brought in, as deleting it alone would, so that its nested texts can be found and freed.
        {
            const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
            for (TextBlock& block : blocks.subspan(static_cast<size_t>(first), static_cast<size_t>(last - first))) {
                document->procs.loadTextBlockProc(document, &block);
                block.loadFlags |= TextLoadFlags::changed;
                DisposeNestedTextsInRange(document, &block, 0, BlockLength(block));
            }
            UnuseMemory(document->textBlocks);
        }
        kxInvalidateCharLocsRange(document, removedBegin, removedEnd);
        document->textLength -= count;
        {
            // The blocks after the removed ones move down; the last removed block takes the shift of its own end.
            const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
            kxShiftOffsetsAfterEdit(document, &blocks[static_cast<size_t>(last - 1)], static_cast<uint16_t>(last - 1),
                                    removedBegin, -count, false, false);
            UnuseMemory(document->textBlocks);
        }
        kxRemoveTextBlocks(document, first, last - first);
        RestoreFormatsAfterDelete(document, removedBegin, removedEnd, carried);
    });
    kxNormalizeTextBlocks(document);
    kxRefreshInsertionStyle(document);
    return count;
}

}  // namespace

namespace {

// Removes the pieces of the selection (or of `range`) that a deletion may take, table-aware; `ranges` takes the
// list of pieces for the caller to dispose of.
void DeletePieces(DocumentRef docRef, DocumentRecord* document, const OffsetPair* range, DrawMode drawMode,
                  MemoryRef* ranges) {
    kxFlushKeyBuffer(docRef);
    ++document->changeCount;
    if (drawMode == DrawMode::update) drawMode = DrawMode::offscreen;
    // A pair from the host is brought into the text and put in order before anything reads it.
    OffsetPair pinned{};
    if (range != nullptr) {
        pinned = {std::clamp(range->begin, 0, document->textLength), std::clamp(range->end, 0, document->textLength)};
        if (pinned.end < pinned.begin) std::swap(pinned.begin, pinned.end);
    }
    *ranges = kxTableDeleteRanges(document, range != nullptr ? &pinned : nullptr);
    // The selection gives way to an insertion point, also when none of it may go (a cell separator alone):
    // what is typed next then replaces nothing.
    const auto collapseSelection = [&] {
        SetMemorySize(document->selectPoints, 2);
        WithRecords<SelectPoint>(document->selectPoints, [](std::span<SelectPoint> points) {
            points[0].flags |= SelectPointFlags::stale;
            points[1] = points[0];
        });
        document->caretPoint = Point{};
        document->rangeCount = 0;
    };
    if (*ranges == nullptr) {
        if (range == nullptr && document->rangeCount != 0) {
            const int32_t insertion = kxGetInsertionOffset(document);
            kxSetSelection(docRef, insertion, insertion, SelectionModifiers{}, DrawMode::none);
        }
        return;
    }
    collapseSelection();
    const int32_t rangeTotal = GetMemorySize(*ranges);
    int32_t removed = 0;
    for (int32_t i = 0; i < rangeTotal; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(*ranges, i, &pair);
        const int32_t begin = std::clamp(pair.begin - removed, 0, document->textLength);
        const int32_t end = std::clamp(pair.end - removed, begin, document->textLength);
        WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
            if (begin < points[0].offset) points[0].offset = begin;
        });
        int32_t left = end - begin;
        left -= RemoveWholeBlocks(document, begin, end);
        while (left > 0) {
            int32_t blockEnd = begin + left;
            kxDeleteInBlock(document, begin, &blockEnd, nullptr);
            if (blockEnd <= begin) break;
            left -= blockEnd - begin;
        }
        removed += end - begin - left;
    }
    if (document->rangeCount == 0) document->insertionOffset = kxGetInsertionOffset(document);
    if (drawMode != DrawMode::none) {
        kxUpdateText(document, &document->device, 0, -1, nullptr, nullptr, nullptr, drawMode, 1);
    }
}

}  // namespace

extern "C" void kxDelete(DocumentRef docRef, const OffsetPair* range, DrawMode drawMode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(docRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int16_t blocksHeld = GetMemoryAccess(document->textBlocks);
    MemoryRef ranges = nullptr;
    const FailureCode failure = Try(memory, [&] { DeletePieces(docRef, document, range, drawMode, &ranges); });
    DisposeNonNilMemory(ranges);
    if (failure != FailureCode::none) {
        // A deletion cut short gives back the block list it held, so that the document can be used again.
        while (GetMemoryAccess(document->textBlocks) > blocksHeld) UnuseMemory(document->textBlocks);
        UnuseMemory(docRef);
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    UnuseMemory(docRef);
}

int32_t kxDeleteInBlock(DocumentRecord* document, int32_t begin, int32_t* end, LayoutChange* change) {
    begin = std::clamp(begin, 0, document->textLength);
    uint16_t index = 0;
    TextBlock* block = kxFindTextBlock(document, begin, &index, false, true);
    block->loadFlags |= TextLoadFlags::changed;
    *end = std::clamp(*end, begin, block->endOffset);
    const int32_t last = *end;
    const int32_t count = last - begin;
    if (count == 0) {
        UnuseMemory(document->textBlocks);
        return begin;
    }
    const bool wholeParagraphs = CoversWholeParagraphs(document, begin, last);
    int32_t relayout = kxMarkLinesChanged(document, block, last, -count);
    kxCallStyleTextProcs(document, nullptr, NotifyReason::textDeleted, begin, count, StyleTextAction::deleted, 0, 0,
                         DrawMode::none);
    CarryingFormats(document, [&](CarriedFormats& carried) {
        RemoveRunsBeforeDelete(document, begin, last, wholeParagraphs, carried);
        // The block list stays in use throughout, so the block stays where it is.
        const int32_t blockOffset = begin - block->startOffset;
        RemoveBytes(document, block, begin, count);
        if (!kxBlockEmptiedByDelete(document, block, index, blockOffset, count)) {
            kxUpdateCharLocsDelete(document, block, blockOffset, count);
            kxShiftOffsetsAfterEdit(document, block, index, begin, -count, false, false);
            RestoreFormatsAfterDelete(document, begin, last, carried);
            kxShiftLinePoints(document, block, blockOffset, -count);
            if (change == nullptr) {
                if (document->currentNestedText != nullptr) {
                    LayoutChange own{};
                    kxLayoutAfterEdit(document, begin, &own);
                }
            } else {
                kxLayoutAfterEdit(document, begin, change);
                kxExtendChangeToNextBlock(document, block, change);
                relayout = change->firstOffset;
            }
            UnuseMemory(document->textBlocks);
        } else {
            kxShiftOffsetsAfterEdit(document, block, index, begin, -count, false, false);
            RestoreFormatsAfterDelete(document, begin, last, carried);
            Clear(block->flags, TextBlockFlags::formatted);
            block->flags |= textChangedFlags;
            kxMarkNestedTextChanged(document);
            relayout = block->startOffset;
            UnuseMemory(document->textBlocks);
            kxNormalizeTextBlocks(document);
            if (change != nullptr) {
                *change = LayoutChange{};
                change->lastOffset = document->textLength;
                change->lineCount = -1;
            }
        }
    });
    kxRefreshInsertionStyle(document);
    return relayout;
}

void kxDeleteStyleRuns(DocumentRecord* document, int32_t index, int32_t count) {
    const int32_t size = GetMemorySize(document->styleRuns);
    index = std::clamp(index, 0, size);
    count = std::clamp(count, 0, size - index);
    if (count == 0) return;
    for (int32_t i = index; i < index + count; ++i) {
        FormatRun run{};
        GetMemoryRecord(document->styleRuns, i, &run);
        ReleaseStyleUse(document, run.index);
    }
    DeleteMemory(document->styleRuns, index, count);
}

void kxDeleteParRuns(DocumentRecord* document, int32_t index, int32_t count) {
    const int32_t size = GetMemorySize(document->parRuns);
    index = std::clamp(index, 0, size);
    count = std::clamp(count, 0, size - index);
    if (count == 0) return;
    for (int32_t i = index; i < index + count; ++i) {
        FormatRun run{};
        GetMemoryRecord(document->parRuns, i, &run);
        ReleaseParUse(document, run.index);
    }
    DeleteMemory(document->parRuns, index, count);
}

void kxDeleteAreaAnchors(DocumentRecord* document, int32_t offset, int32_t count) {
    if (document->areaAnchors == nullptr || count <= 0) return;
    const std::span anchors = UseRecords<AreaAnchor>(document->areaAnchors);
    const auto first = std::ranges::lower_bound(anchors, offset, {}, &AreaAnchor::offset);
    const auto last = std::ranges::upper_bound(first, anchors.end(), offset + count - 1, {}, &AreaAnchor::offset);
    const auto from = static_cast<int32_t>(first - anchors.begin());
    const auto removed = static_cast<int32_t>(last - first);
    UnuseMemory(document->areaAnchors);
    DeleteMemory(document->areaAnchors, from, removed);
}

void kxDropStaleParRuns(DocumentRecord* document, int32_t begin, int32_t end) {
    const FindParagraphProc findParagraph = document->procs.findParagraphProc;
    if (findParagraph == nullptr) return;
    int32_t index = 0;
    kxFindParRun(document, begin > 0 ? begin - 1 : begin, &index);
    UnuseMemory(document->parRuns);
    const int32_t limit = std::min(end + 1, document->textLength);
    // The first run always starts the text, so it is never dropped.
    if (index == 0) index = 1;
    while (index + 1 < GetMemorySize(document->parRuns)) {
        FormatRun run{};
        GetMemoryRecord(document->parRuns, index, &run);
        if (run.offset >= limit) break;
        OffsetPair paragraph{run.offset, run.offset};
        findParagraph(document, &paragraph);
        if (paragraph.begin != run.offset) {
            kxDeleteParRuns(document, index, 1);
        } else {
            ++index;
        }
    }
}

bool kxBlockEmptiedByDelete(DocumentRecord* document, TextBlock* block, uint16_t index, int32_t blockOffset,
                            int32_t count) {
    const int32_t blocks = GetMemorySize(document->textBlocks);
    if (blocks == 1) return false;
    const int32_t length = block->endOffset - block->startOffset;
    if (count == length) return true;
    if (index + 1 < blocks && blockOffset + count == length) {
        block->flags |= TextBlockFlags::mergeIntoNext;
        return true;
    }
    return false;
}

}  // namespace kx
