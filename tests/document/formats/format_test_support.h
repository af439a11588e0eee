// A document with real text whose runs are then set by hand, for the tests of format gets and sets.
#pragma once

#include <span>

#include "document/formats/runs.h"
#include "document/life/new_document.h"

namespace kx::testing {

class FormatTest : public HeldDocumentTest {
protected:
    // Adds a style record of the default with `change` applied, and answers its index.
    template <typename Change>
    uint16_t AddStyle(Change&& change) {
        StyleInfo style = globals.defaultStyle;
        change(style);
        return kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &style);
    }
    template <typename Change>
    uint16_t AddPar(Change&& change) {
        ParInfo par = globals.defaultPar;
        change(par);
        return kxFindOrAddPar(doc, nullptr, NotifyReason::formatChange, &par);
    }
    // Gives every record the uses the runs make of it (the terminator not counted).
    void CountUses(MemoryRef runList, MemoryRef table, size_t recordSize, size_t useCountOffset) {
        const std::span runs = UseRecords<FormatRun>(runList);
        auto* const records = static_cast<uint8_t*>(UseMemory(table));
        const int32_t count = GetMemorySize(table);
        for (int32_t i = 0; i < count; ++i) {
            *reinterpret_cast<int32_t*>(records + static_cast<size_t>(i) * recordSize + useCountOffset) =
                i == 0 ? 2 : 0;
        }
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            ++*reinterpret_cast<int32_t*>(records + runs[i].index * recordSize + useCountOffset);
        }
        UnuseMemory(table);
        UnuseMemory(runList);
    }
    // Both give the document a real text first, then replace the runs and give every record the uses the runs
    // make of it. The style runs keep a text of the right length.
    void SetStyleRuns(int32_t length, std::initializer_list<FormatRun> runs) {
        if (doc->textLength != length) FillText(ref, doc, length);
        SetRuns(doc->styleRuns, runs);
        CountUses(doc->styleRuns, doc->styles, sizeof(StyleInfo), offsetof(StyleInfo, useCount));
    }
    // The text is made again each time, with its paragraph ends where the runs change, as in a real document.
    void SetParRuns(int32_t length, std::initializer_list<FormatRun> runs) {
        FillText(ref, doc, length, std::span(runs.begin(), runs.size()));
        SetRuns(doc->parRuns, runs);
        CountUses(doc->parRuns, doc->pars, sizeof(ParInfo), offsetof(ParInfo, useCount));
    }
    StyleInfo StyleAt(uint16_t index) {
        return WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { return s[index]; });
    }
    ParInfo ParAt(uint16_t index) {
        return WithRecords<ParInfo>(doc->pars, [&](std::span<ParInfo> s) { return s[index]; });
    }
};

}  // namespace kx::testing
