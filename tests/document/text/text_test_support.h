// Small helpers the text tests share: a style table of two records, and run lists set by hand.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "kxtext/runs.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {

// Replaces the run list with `runs` (the terminator included).
inline void SetRuns(MemoryRef list, std::initializer_list<FormatRun> runs) {
    SetMemorySize(list, static_cast<int32_t>(runs.size()));
    FormatRun* const records = static_cast<FormatRun*>(UseMemory(list));
    size_t i = 0;
    for (const FormatRun& run : runs) records[i++] = run;
    UnuseMemory(list);
}

inline std::vector<FormatRun> GetRuns(MemoryRef list) {
    const std::span runs = UseRecords<FormatRun>(list);
    std::vector<FormatRun> copy(runs.begin(), runs.end());
    UnuseMemory(list);
    return copy;
}

// Appends a second style record, different from record 0 in its point size, and answers its index.
inline uint16_t AddSecondStyle(DocumentRecord* document) {
    StyleInfo style{};
    GetMemoryRecord(document->styles, 0, &style);
    style.pointSize = ToFixed(30);
    style.useCount = 0;
    StyleInfo* const added = static_cast<StyleInfo*>(AppendMemory(document->styles, 1, false));
    *added = style;
    UnuseMemory(document->styles);
    return static_cast<uint16_t>(GetMemorySize(document->styles) - 1);
}

inline void SetUseCount(DocumentRecord* document, uint16_t index, int32_t uses) {
    static_cast<StyleInfo*>(UseMemory(document->styles))[index].useCount = uses;
    UnuseMemory(document->styles);
}

// Splits the style runs of an eight-byte text at its middle: record 0 before, a second record (whose index it
// answers) after, and sets the use counts to match.
inline uint16_t StyleSecondHalf(DocumentRecord* document) {
    const uint16_t second = AddSecondStyle(document);
    SetRuns(document->styleRuns, {{0, 0, 0}, {4, second, 0}, {10, second, 0}});
    SetUseCount(document, 0, 2);
    SetUseCount(document, second, 1);
    return second;
}

}  // namespace kx::testing
