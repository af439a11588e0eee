#include "document/formats/ranges.h"

#include <algorithm>
#include <span>

#include "document/formats/runs.h"
#include "document/text/blocks.h"
#include "kxtext/selection.h"
#include "layout/display.h"
#include "layout/lines.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// The classes asked for when trailing blanks are counted: blanks and controls, and what a multi-byte
// character needs to tell its bytes apart.
constexpr CharClass trailingBlankQuery = static_cast<CharClass>(0x3041);

OffsetPair InOrder(OffsetPair pair) {
    if (pair.end < pair.begin) std::swap(pair.begin, pair.end);
    return pair;
}

OffsetPair PinnedPair(const DocumentRecord* document, const OffsetPair& pair) {
    return {std::clamp(pair.begin, 0, document->textLength), std::clamp(pair.end, 0, document->textLength)};
}

MemoryRef NewRangeList(DocumentRecord* document) {
    return kxAllocateNewRef(document->globals->memGlobals, sizeof(OffsetPair), 0, 4, 0);
}

void AppendRange(MemoryRef ranges, OffsetPair pair) {
    *static_cast<OffsetPair*>(AppendMemory(ranges, 1, false)) = pair;
    UnuseMemory(ranges);
}

// One pair per selected range, from its two points, the lower first. A word-selected range loses its trailing
// blanks when asked. Every pair is filled from its points, whatever flags its first point carries.
void AppendSelectedRanges(DocumentRecord* document, MemoryRef ranges, bool trimBlanks) {
    const int32_t pointCount = document->selectPoints == nullptr ? 0 : GetMemorySize(document->selectPoints);
    const int32_t rangeCount = std::min<int32_t>(document->rangeCount, pointCount / 2);
    for (int32_t i = 0; i < rangeCount; ++i) {
        SelectPoint first{};
        SelectPoint second{};
        GetMemoryRecord(document->selectPoints, 2 * i, &first);
        GetMemoryRecord(document->selectPoints, 2 * i + 1, &second);
        OffsetPair pair = PinnedPair(document, InOrder({first.offset, second.offset}));
        if (trimBlanks && Has(first.flags, SelectPointFlags::widened) &&
            !Has(document->attributes, DocumentAttribute::wordsLeaveTrailingBlanks)) {
            pair.end -= kxCountTrailingBlanks(document, pair.begin, pair.end);
        }
        AppendRange(ranges, pair);
    }
}

}  // namespace

MemoryRef kxGetSelectionRanges(DocumentRecord* document, const OffsetPair* range, bool wholeParagraphs,
                               bool trimBlanks) {
    OffsetPair given{};
    if (range != nullptr) given = PinnedPair(document, *range);
    if (document->rangeCount == 0 && !wholeParagraphs && (range == nullptr || given.begin == given.end)) {
        return nullptr;
    }
    const MemoryRef ranges = NewRangeList(document);
    // The list is the caller's only once it is whole: a raise while it fills (a block of the text or of its
    // formats that cannot come back, or no room to grow) disposes of it before the failure goes on.
    MemoryGlobals* const memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        if (range != nullptr) {
            AppendRange(ranges, given);
        } else if (document->rangeCount == 0) {
            AppendRange(ranges, {document->insertionOffset, document->insertionOffset});
        } else {
            AppendSelectedRanges(document, ranges, trimBlanks);
        }
        if (wholeParagraphs) {
            if (GetMemorySize(ranges) == 0) {
                AppendRange(ranges, {document->insertionOffset, document->insertionOffset});
            }
            kxWidenRangesToParagraphs(document, ranges);
        }
        if (GetMemorySize(ranges) != 0) SortAndClipRanges(ranges);
    });
    if (failure != FailureCode::none) {
        DisposeMemory(ranges);
        RaiseFailure(memory, failure, memory->failureDetail);
        return nullptr;
    }
    if (GetMemorySize(ranges) == 0) {
        DisposeMemory(ranges);
        return nullptr;
    }
    return ranges;
}

void kxWidenRangesToParagraphs(DocumentRecord* document, MemoryRef ranges) {
    const int32_t count = GetMemorySize(ranges);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(ranges, i, &pair);
        pair = InOrder(pair);
        int32_t begin = pair.begin;
        kxFindPar(document->docRef, pair.begin, &begin, nullptr);
        // The last byte of an empty range is the one at it, so that a caret covers its own paragraph.
        const int32_t lastByte = pair.end > pair.begin ? pair.end - 1 : pair.end;
        int32_t end = pair.end;
        kxFindPar(document->docRef, lastByte, nullptr, &end);
        const OffsetPair widened{std::clamp(begin, 0, document->textLength),
                                 std::clamp(std::max(end, pair.end), 0, document->textLength)};
        WithRecords<OffsetPair>(ranges, [&](std::span<OffsetPair> pairs) { pairs[static_cast<size_t>(i)] = widened; });
    }
}

int32_t kxCountTrailingBlanks(DocumentRecord* document, int32_t begin, int32_t end) {
    if (end <= begin || end <= 0) return 0;
    int32_t position = end - 1;
    const TextBlock* const block = kxFindTextBlock(document, position, nullptr, false, false);
    const int32_t blockStart = block->startOffset;
    UnuseMemory(document->textBlocks);
    int32_t count = 0;
    while (position > begin && position >= blockStart) {
        const CharClass classes = kxCharInfoAt(document->docRef, position, trailingBlankQuery);
        if (!Has(classes, CharClass::blank) || Has(classes, CharClass::control)) break;
        ++count;
        --position;
    }
    return count;
}

void SortAndClipRanges(MemoryRef ranges) {
    WithRecords<OffsetPair>(ranges, [](std::span<OffsetPair> pairs) {
        for (OffsetPair& pair : pairs) pair = InOrder(pair);
        std::ranges::stable_sort(pairs, {}, &OffsetPair::begin);
        if (pairs.empty()) return;
        // Against the greatest end so far, not only the previous one: a long first range may cover several.
        int32_t reached = pairs.front().end;
        for (OffsetPair& pair : pairs.subspan(1)) {
            if (pair.begin < reached) pair.begin = reached;
            if (pair.end < pair.begin) pair.begin = pair.end;
            reached = std::max(reached, pair.end);
        }
    });
}

void ForEachRunInRange(MemoryRef runList, FormatChange* change, ReadRunProc visit, int32_t begin, int32_t end) {
    int32_t index = 0;
    FindRunAtOffset(runList, begin, &index);
    const std::span runs{static_cast<FormatRun*>(UseMemory(runList)), static_cast<size_t>(GetMemorySize(runList))};
    UnuseMemory(runList);
    const int32_t realRuns = std::max<int32_t>(static_cast<int32_t>(runs.size()) - 1, 1);
    uint16_t number = 0;
    do {
        const FormatRun run = runs[static_cast<size_t>(index)];
        change->lastRunOffset = std::max(change->lastRunOffset, run.offset);
        visit(change, &run, number++);
        ++index;
    } while (index < realRuns && runs[static_cast<size_t>(index)].offset < end);
    UnuseMemory(runList);
}

namespace {

// The address of the list's records; the caller already holds the list in use, so the address stays.
FormatRun* RunsInUse(MemoryRef runList) {
    FormatRun* const runs = static_cast<FormatRun*>(UseMemory(runList));
    UnuseMemory(runList);
    return runs;
}

FormatRun* InsertRun(MemoryRef runList, int32_t at, FormatRun run) {
    *static_cast<FormatRun*>(InsertMemory(runList, at, 1)) = run;
    return RunsInUse(runList);
}

// Moves a run, and the use it counts, to the record `index`.
void RelabelRun(FormatChange* change, FormatRun& run, uint16_t index) {
    kxMoveRunUse(change, run.index, index);
    run.index = index;
}

// Starts a run of the record `index` at `at` (the run's own position in the list), counting its use.
void InsertChangedRun(MemoryRef runList, FormatChange* change, int32_t at, int32_t offset, uint16_t index) {
    InsertRun(runList, at, {offset, index, 0});
    kxMoveRunUse(change, noFormatIndex, index);
}

// Asks `visit` for the record a copy of the run takes.
uint16_t VisitRun(FormatChange* change, ChangeRunProc visit, FormatRun run) {
    change->lastRunOffset = std::max(change->lastRunOffset, run.offset);
    return visit(change, &run);
}

// True when the change is made already: in an empty text, or for an insertion point at the text's end (the run
// at `index` there taking the new record, or a run of its own after a final paragraph end).
bool ChangeAtTextEnd(MemoryRef runList, FormatChange* change, int32_t index, OffsetPair range, int32_t textLength,
                     uint16_t newIndex) {
    FormatRun* const runs = RunsInUse(runList);
    const bool atEnd = range.begin == range.end && range.end == textLength;
    if (textLength == 0 || (atEnd && runs[index].offset == range.begin)) {
        RelabelRun(change, runs[index], newIndex);
        return true;
    }
    if (!atEnd || runList != change->doc->parRuns ||
        !Has(change->doc->attributes, DocumentAttribute::endsWithParagraphEnd)) {
        return false;
    }
    // After a final paragraph end the text holds one more paragraph, empty: it gets a run of its own, which the
    // tidy keeps and which text typed at the end then joins. No text follows it to keep its format.
    if (newIndex != runs[index].index) InsertChangedRun(runList, change, index + 1, range.begin, newIndex);
    return true;
}

// Gives the text from `begin` on the record `newIndex`, in the run at `index` when it starts there, else in a
// new run after it; answers the position of the run that then holds `begin`.
int32_t ChangeFromBegin(MemoryRef runList, FormatChange* change, int32_t index, int32_t begin, uint16_t newIndex) {
    FormatRun* const runs = RunsInUse(runList);
    if (newIndex == runs[index].index) return index;
    if (runs[index].offset == begin) {
        RelabelRun(change, runs[index], newIndex);
        return index;
    }
    InsertChangedRun(runList, change, index + 1, begin, newIndex);
    return index + 1;
}

// Visits the runs from position `index` on that start before `end`; answers the position of the first that
// does not.
int32_t ChangeRunsBefore(MemoryRef runList, FormatChange* change, ChangeRunProc visit, int32_t index, int32_t end) {
    for (;; ++index) {
        const int32_t terminator = GetMemorySize(runList) - 1;
        if (index >= terminator || RunsInUse(runList)[index].offset >= end) return index;
        const uint16_t next = VisitRun(change, visit, RunsInUse(runList)[index]);
        RelabelRun(change, RunsInUse(runList)[index], next);
    }
}

// The text from the end on keeps the record `afterIndex` it had; `index` is the first run not changed.
void KeepFormatAfter(MemoryRef runList, FormatChange* change, int32_t index, int32_t end, int32_t textLength,
                     uint16_t afterIndex) {
    FormatRun* const runs = RunsInUse(runList);
    const int32_t terminator = GetMemorySize(runList) - 1;
    if (runs[index - 1].offset == end) {
        // An empty range: the run just given the new record starts at the end itself.
        RelabelRun(change, runs[index - 1], afterIndex);
    } else if (index < terminator && runs[index].offset == end) {
        RelabelRun(change, runs[index], afterIndex);
    } else if (end < textLength && runs[index - 1].index != afterIndex) {
        InsertChangedRun(runList, change, index, end, afterIndex);
    }
}

}  // namespace

void ApplyToRunRange(MemoryRef runList, FormatChange* change, ChangeRunProc visit, int32_t begin, int32_t end) {
    const uint16_t afterIndex = FindRunAtOffset(runList, end, nullptr)->index;
    UnuseMemory(runList);
    int32_t index = 0;
    FindRunAtOffset(runList, begin, &index);
    const int32_t textLength = change->doc->textLength;
    const uint16_t newIndex = VisitRun(change, visit, RunsInUse(runList)[index]);
    if (!ChangeAtTextEnd(runList, change, index, {begin, end}, textLength, newIndex)) {
        index = ChangeFromBegin(runList, change, index, begin, newIndex);
        index = ChangeRunsBefore(runList, change, visit, index + 1, end);
        KeepFormatAfter(runList, change, index, end, textLength, afterIndex);
    }
    UnuseMemory(runList);
}

void WidenChangeRange(FormatChange* change, int32_t begin, int32_t end) {
    change->changeBegin = std::min(change->changeBegin, begin);
    change->changeEnd = std::max(change->changeEnd, end);
}

void kxFinishFormatChange(DocumentRecord* document, FormatChange* change, MemoryRef ranges, bool invalidate,
                          DrawMode mode) {
    DisposeNonNilMemory(ranges);
    kxTidyFormatRuns(document, change);
    if (change->changedCount == 0 && !Has(document->attributes, DocumentAttribute::formatsChanged)) return;
    if (change->changedCount != 0) {
        document->attributes |= DocumentAttribute::formatsChanged;
        ++document->changeCount;
    }
    kxRedrawChangedText(document, change->changeBegin, change->changeEnd, invalidate, mode);
}

void kxRedrawChangedText(DocumentRecord* document, int32_t begin, int32_t end, bool invalidate, DrawMode mode) {
    if (invalidate) kxInvalidateText(document->docRef, begin, end);
    if (mode == DrawMode::none) return;
    if (mode == DrawMode::update) mode = DrawMode::offscreen;
    kxUpdateText(document, &document->device, 0, -1, document->currentNestedText, nullptr, nullptr, mode, 1);
}

}  // namespace kx
