// The checks of a document after an import. They are those of ExpectConsistent, except that a style record with
// its own positive id (the link styles an import makes) holds one use of its own, as record 0 does.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "support/consistency.h"

namespace kx::testing {

inline void ExpectRunUses(MemoryRef runList, MemoryRef table, bool styles, int32_t textLength,
                          const std::string& where) {
    const std::span runs = UseRecords<FormatRun>(runList);
    ASSERT_FALSE(runs.empty()) << where;
    EXPECT_EQ(runs.front().offset, 0) << where;
    EXPECT_EQ(runs.back().offset, textLength + 2) << where;
    const int32_t count = GetMemorySize(table);
    std::vector<int32_t> uses(static_cast<size_t>(count), 0);
    if (count > 0) uses[0] = 1;
    for (size_t index = 0; index + 1 < runs.size(); ++index) {
        if (index > 0) {
            EXPECT_LE(runs[index - 1].offset, runs[index].offset) << where << " run " << index;
        }
        ASSERT_LT(runs[index].index, count) << where;
        ++uses[runs[index].index];
    }
    UnuseMemory(runList);
    for (int32_t index = 0; index < count; ++index) {
        int32_t held = 0;
        if (styles) {
            const StyleInfo& style = UseRecords<StyleInfo>(table)[static_cast<size_t>(index)];
            held = style.useCount - (index > 0 && style.styleId > 0 ? 1 : 0);
        } else {
            held = UseRecords<ParInfo>(table)[static_cast<size_t>(index)].useCount;
        }
        UnuseMemory(table);
        EXPECT_EQ(held, uses[static_cast<size_t>(index)]) << where << (styles ? " style " : " paragraph ") << index;
    }
}

inline void ExpectImportConsistent(DocumentRef document, const std::string& where) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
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
    ExpectRunUses(record->styleRuns, record->styles, true, record->textLength, where);
    ExpectRunUses(record->parRuns, record->pars, false, record->textLength, where);
    EXPECT_EQ(record->importState, nullptr) << where;
    UnuseMemory(document);
}

}  // namespace kx::testing
