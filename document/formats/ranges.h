// Format changes over ranges: the list of offset ranges a format get or set works on, the walks over the style
// or paragraph runs inside one range, and the finish of a change (tidying, invalidation, redraw).
//
// A range list is a block of OffsetPair records, sorted by begin, with no two ranges overlapping.
#pragma once

#include <algorithm>
#include <cstdint>

#include "document/formats/runs.h"
#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

// The ranges an operation works on: the given pair (its ends pinned to 0 and the text length), or the
// selection's ranges, or the insertion point's empty pair. Without `wholeParagraphs`, an insertion point, or a
// given empty pair while nothing is selected, gives null. With `wholeParagraphs` every range covers whole
// paragraphs. With `trimBlanks`, a range made by a word selection loses its trailing blanks unless the
// document keeps them. The caller disposes of the list. Raises outOfMemory.
MemoryRef kxGetSelectionRanges(DocumentRecord* document, const OffsetPair* range, bool wholeParagraphs,
                               bool trimBlanks);
// Each begin moves to its paragraph's start and each end to the end of the paragraph that holds the range's
// last byte (the end itself for a range still empty).
void kxWidenRangesToParagraphs(DocumentRecord* document, MemoryRef ranges);
// The blank bytes at the end of [begin, end), within the text block of its last byte.
int32_t kxCountTrailingBlanks(DocumentRecord* document, int32_t begin, int32_t end);
// Puts every pair in order, sorts the pairs by begin (equal begins keep their order) and cuts overlaps: a pair
// starts no earlier than the greatest end before it, and becomes empty at that point when it lay wholly inside.
void SortAndClipRanges(MemoryRef ranges);

// Called for each run of a range for reading; `runNumber` counts from 0 within the range.
using ReadRunProc = void (*)(FormatChange* change, const FormatRun* run, uint16_t runNumber);
// Called for each run of a range for a change; answers the record index the run must use from now on.
using ChangeRunProc = uint16_t (*)(FormatChange* change, const FormatRun* run);

// Visits the run holding `begin` and each later run that starts before `end` (always at least one), raising
// change->lastRunOffset to each run's offset. The run list must not change meanwhile.
void ForEachRunInRange(MemoryRef runList, FormatChange* change, ReadRunProc visit, int32_t begin, int32_t end);
// Gives the runs of [begin, end) the indexes `visit` answers, splitting runs at both ends so that text outside
// keeps its format, and moves the uses between the records. Redundant runs are left for the tidy. Raises
// outOfMemory, leaving the runs as far as they got.
void ApplyToRunRange(MemoryRef runList, FormatChange* change, ChangeRunProc visit, int32_t begin, int32_t end);
// Widens change->changeBegin and changeEnd over [begin, end).
void WidenChangeRange(FormatChange* change, int32_t begin, int32_t end);

// ApplyToRunRange over every pair of the range list, in order, each pair first passed through `adjust`; the
// change's range starts at the first pair and widens over the rest.
template <typename Adjust>
void ApplyToRanges(MemoryRef runList, FormatChange* change, ChangeRunProc visit, MemoryRef ranges, Adjust adjust) {
    const int32_t count = GetMemorySize(ranges);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(ranges, i, &pair);
        pair = adjust(pair);
        if (i == 0) {
            change->lastRunOffset = pair.begin;
            change->changeBegin = pair.begin;
            change->changeEnd = pair.end;
        }
        ApplyToRunRange(runList, change, visit, pair.begin, pair.end);
        WidenChangeRange(change, pair.begin, pair.end);
    }
}
// Visits, with its index, the paragraph run holding pair.begin and each later one that starts before pair.end
// (always at least one). The paragraph runs must not change meanwhile.
template <typename Visit>
void ForEachParRunInPair(DocumentRecord* document, OffsetPair pair, Visit visit) {
    int32_t index = 0;
    kxFindParRun(document, pair.begin, &index);
    UnuseMemory(document->parRuns);
    const int32_t realRuns = std::max(GetMemorySize(document->parRuns) - 1, 1);
    for (bool firstRun = true; index < realRuns; ++index, firstRun = false) {
        FormatRun run{};
        GetMemoryRecord(document->parRuns, index, &run);
        if (!firstRun && run.offset >= pair.end) break;
        visit(index, run);
    }
}

inline void ApplyToRanges(MemoryRef runList, FormatChange* change, ChangeRunProc visit, MemoryRef ranges) {
    ApplyToRanges(runList, change, visit, ranges, [](OffsetPair pair) { return pair; });
}
// ApplyToRanges over a range list made for this change alone: should a run procedure or a split raise midway,
// the list is disposed of before the failure goes on, since the finish that would dispose of it never runs.
template <typename Adjust>
void ApplyToOwnedRanges(MemoryRef runList, FormatChange* change, ChangeRunProc visit, MemoryRef ranges, Adjust adjust) {
    MemoryGlobals* const memory = GetMemoryGlobals(ranges);
    const FailureCode failure = Try(memory, [&] { ApplyToRanges(runList, change, visit, ranges, adjust); });
    if (failure == FailureCode::none) return;
    DisposeMemory(ranges);
    RaiseFailure(memory, failure, memory->failureDetail);
}
inline void ApplyToOwnedRanges(MemoryRef runList, FormatChange* change, ChangeRunProc visit, MemoryRef ranges) {
    ApplyToOwnedRanges(runList, change, visit, ranges, [](OffsetPair pair) { return pair; });
}
// With `invalidate`, marks [begin, end) for layout again; with a draw mode, redraws the text (update taken as
// offscreen). For changes made to records in place.
void kxRedrawChangedText(DocumentRecord* document, int32_t begin, int32_t end, bool invalidate, DrawMode mode);
// Disposes of the range list (null for none), tidies what the change concerns and, when a run changed (or
// formats had changed before), invalidates the changed text with `invalidate`, counts the change and redraws
// the text with a draw mode (update taken as offscreen).
void kxFinishFormatChange(DocumentRecord* document, FormatChange* change, MemoryRef ranges, bool invalidate,
                          DrawMode mode);

}  // namespace kx
