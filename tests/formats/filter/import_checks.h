// The checks of a document after an import. They are those of ExpectConsistent, except that a style or paragraph
// record with its own positive id (the link styles an import makes, the records of named styles) holds one use of
// its own, as record 0 does, and that the runs of every nested text count beside those of the main text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "document/nested/nested_text.h"
#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "support/consistency.h"

namespace kx::testing {

// Checks that the runs of `runList` are sorted and cover the text, and adds one use per run to `uses`.
inline void CountRunUses(MemoryRef runList, std::vector<int32_t>& uses, int32_t textLength, const std::string& where) {
    const std::span runs = UseRecords<FormatRun>(runList);
    if (runs.empty()) {
        ADD_FAILURE() << where << ": an empty run list";
        UnuseMemory(runList);
        return;
    }
    EXPECT_EQ(runs.front().offset, 0) << where;
    EXPECT_EQ(runs.back().offset, textLength + 2) << where;
    for (size_t index = 0; index + 1 < runs.size(); ++index) {
        if (index > 0) {
            EXPECT_LE(runs[index - 1].offset, runs[index].offset) << where << " run " << index;
        }
        const auto record = static_cast<size_t>(runs[index].index);
        if (record < uses.size()) {
            ++uses[record];
        } else {
            ADD_FAILURE() << where << " run " << index << " names record " << record;
        }
    }
    UnuseMemory(runList);
}

// The blocks and runs of the current text, then those of every text nested in it.
inline void CountTextUses(DocumentRecord* record, std::vector<int32_t>& styleUses, std::vector<int32_t>& parUses,
                          const std::string& where) {
    int32_t expected = 0;
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    for (const TextBlock& block : blocks) {
        EXPECT_EQ(block.startOffset, expected) << where;
        if (block.textRef != nullptr) {
            EXPECT_EQ(GetMemorySize(block.textRef), block.endOffset - block.startOffset) << where;
        }
        EXPECT_TRUE(blocks.size() == 1 || block.endOffset > block.startOffset) << where << ": an empty block";
        expected = block.endOffset;
    }
    UnuseMemory(record->textBlocks);
    EXPECT_EQ(expected, record->textLength) << where;
    CountRunUses(record->styleRuns, styleUses, record->textLength, where);
    CountRunUses(record->parRuns, parUses, record->textLength, where);
    for (int32_t n = 1;; ++n) {
        NestedTextRef nested = kxGetIndNestedText(record, n);
        if (nested == nullptr) break;
        kxEnterNestedText(record, nested);
        CountTextUses(record, styleUses, parUses, where + " nested " + std::to_string(n));
        kxLeaveNestedText(record);
    }
}

inline void ExpectImportConsistent(DocumentRef document, const std::string& where) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    std::vector<int32_t> styleUses(static_cast<size_t>(GetMemorySize(record->styles)), 0);
    std::vector<int32_t> parUses(static_cast<size_t>(GetMemorySize(record->pars)), 0);
    if (!styleUses.empty()) styleUses[0] = 1;
    if (!parUses.empty()) parUses[0] = 1;
    CountTextUses(record, styleUses, parUses, where);
    for (size_t index = 0; index < styleUses.size(); ++index) {
        const StyleInfo& style = UseRecords<StyleInfo>(record->styles)[index];
        const int32_t held = style.useCount - (index > 0 && style.styleId > 0 ? 1 : 0);
        UnuseMemory(record->styles);
        EXPECT_EQ(held, styleUses[index]) << where << " style " << index;
    }
    for (size_t index = 0; index < parUses.size(); ++index) {
        const ParInfo& par = UseRecords<ParInfo>(record->pars)[index];
        const int32_t held = par.useCount - (index > 0 && par.parId > 0 ? 1 : 0);
        UnuseMemory(record->pars);
        EXPECT_EQ(held, parUses[index]) << where << " paragraph " << index;
    }
    EXPECT_EQ(record->importState, nullptr) << where;
    UnuseMemory(document);
}

}  // namespace kx::testing
