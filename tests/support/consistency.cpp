/*
 * Reads a document's blocks, runs and record tables out of the engine's memory and reports broken
 * rules as test failures. The central check walks the text blocks and both run lists, then adds
 * the runs of nested texts and compares the uses it counts with those stored in the records.
 * Records are mostly copied into vectors first, while the document itself stays in use as long as
 * its record pointer is read. The fixture at the end layers the engine's start and one document
 * over the base fixture, whose teardown expects both to be given back.
 */
#include "support/consistency.h"

#include <algorithm>
#include <span>
#include <vector>

#include "document/nested/nested_text.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "memory/blocks.h"

namespace kx::testing {

namespace {

// The use is ended before the copy is returned, so callers can recurse or leave early without
// holding the block; a use left open would fail the access count check at teardown.
template <typename T>
std::vector<T> Records(MemoryRef block) {
    const std::span records = UseRecords<T>(block);
    std::vector<T> copy(records.begin(), records.end());
    UnuseMemory(block);
    return copy;
}

void ExpectRunsWellFormed(const std::vector<FormatRun>& runs, int32_t textLength, const std::string& what) {
    // The fatal check guards front() and back() against an empty list, and it leaves only this
    // helper, so the caller still reaches its own UnuseMemory.
    ASSERT_GE(runs.size(), 2u) << what << ": a run and the terminator";
    EXPECT_EQ(runs.front().offset, 0) << what << " start at 0";
    EXPECT_EQ(runs.back().offset, textLength + 2) << what << " terminator";
    // The terminator is left out because its offset lies past the text: 5 bytes under a single run
    // give offsets 0 and 7. Equal neighbours pass, and so does a run that starts exactly at the
    // text length.
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_LE(runs[i - 1].offset, runs[i].offset) << what << " sorted at run " << i;
        EXPECT_LE(runs[i].offset, textLength) << what << " run " << i << " inside the text";
    }
}

// A named style's own record (positive id) is held by its name as well as by its runs.
int32_t OwnId(const StyleInfo& style) {
    return style.styleId;
}
// Overloaded on the record type so that the ExpectUseCounts template can ask either table for the
// id.
int32_t OwnId(const ParInfo& par) {
    return par.parId;
}

// The runs of every nested text under the blocks, as deep as they go: they name records of the document's tables
// as the main text's runs do, and hold uses of them alike.
void CollectNestedRuns(MemoryRef blocks, std::vector<std::vector<FormatRun>>& styleRuns,
                       std::vector<std::vector<FormatRun>>& parRuns, int32_t depth) {
    // The main text's blocks are depth 0 and blocks down to depth 64 are read, so the recursion
    // ends even if a damaged document nests a text within itself.
    if (blocks == nullptr || depth > 64) return;
    for (const TextBlock& block : Records<TextBlock>(blocks)) {
        if (block.nestedTextList == nullptr) continue;
        for (const NestedTextRef text : Records<NestedTextRef>(block.nestedTextList)) {
            if (text == nullptr) continue;
            for (const NestedTextContext& nested : Records<NestedTextContext>(text)) {
                // Each list is kept apart with its own terminator, which ExpectUseCounts skips
                // list by list; joined lists would have terminators counted as runs.
                if (nested.styleRuns != nullptr) styleRuns.push_back(Records<FormatRun>(nested.styleRuns));
                if (nested.parRuns != nullptr) parRuns.push_back(Records<FormatRun>(nested.parRuns));
                CollectNestedRuns(nested.textBlocks, styleRuns, parRuns, depth + 1);
            }
        }
    }
}

template <typename Info>
void ExpectUseCounts(MemoryRef table, const std::vector<std::vector<FormatRun>>& runLists, const std::string& what) {
    const std::vector<Info> records = Records<Info>(table);
    // Record 0, the default, holds one use of its own so that it is never dropped; so does every record that a
    // named style keeps by its id.
    std::vector<int32_t> uses(records.size(), 0);
    // The condition groups as (first record or positive id), so record 0 starts at 1, not 2, even
    // when it has a positive id.
    for (size_t i = 0; i < records.size(); ++i) uses[i] = i == 0 || OwnId(records[i]) > 0 ? 1 : 0;
    for (const std::vector<FormatRun>& runs : runLists) {
        // The last entry is the terminator and uses no record. Writing i + 1 on the left also
        // keeps an empty list from wrapping the unsigned size.
        for (size_t i = 0; i + 1 < runs.size(); ++i) {
            ASSERT_LT(runs[i].index, records.size()) << what << " run " << i << " names a record";
            // Runs naming records 0, 2, 0 before the terminator bring record 0 to 3 and an unnamed
            // record 2 to 1.
            ++uses[runs[i].index];
        }
    }
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].useCount, uses[i]) << what << " record " << i;
    }
}

}  // namespace

std::string DocumentText(DocumentRef document) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    std::string text;
    for (const TextBlock& block : Records<TextBlock>(record->textBlocks)) {
        if (block.textRef == nullptr) continue;
        const std::span bytes = UseRecords<uint8_t>(block.textRef);
        text.append(bytes.begin(), bytes.end());
        UnuseMemory(block.textRef);
    }
    UnuseMemory(document);
    return text;
}

namespace {

// The member pointer picks the style or paragraph list. Bytes that no run covers keep index 0.
std::basic_string<uint16_t> RunIndexes(DocumentRef document, MemoryRef DocumentRecord::*list) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    const std::vector<FormatRun> runs = Records<FormatRun>(record->*list);
    std::basic_string<uint16_t> indexes(static_cast<size_t>(record->textLength), 0);
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        // Clipping keeps the writes inside the string, since the terminator lies past the text.
        // With length 5, runs at 0 and 3 and the terminator at 7, the first fills bytes 0 to 2 and
        // the second bytes 3 and 4.
        const int32_t end = std::min(runs[i + 1].offset, record->textLength);
        for (int32_t at = std::max(runs[i].offset, 0); at < end; ++at) indexes[static_cast<size_t>(at)] = runs[i].index;
    }
    UnuseMemory(document);
    return indexes;
}

}  // namespace

std::basic_string<uint16_t> StyleIndexes(DocumentRef document) {
    return RunIndexes(document, &DocumentRecord::styleRuns);
}

std::basic_string<uint16_t> ParIndexes(DocumentRef document) {
    return RunIndexes(document, &DocumentRecord::parRuns);
}

void ExpectConsistent(DocumentRef document, const std::string& where) {
    SCOPED_TRACE(where);
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    const std::vector<TextBlock> blocks = Records<TextBlock>(record->textBlocks);
    EXPECT_FALSE(blocks.empty());
    int32_t expectedStart = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const TextBlock& block = blocks[i];
        EXPECT_EQ(block.startOffset, expectedStart) << "block " << i << " starts where the one before ends";
        EXPECT_GE(block.endOffset, block.startOffset) << "block " << i;
        if (blocks.size() > 1) {
            EXPECT_GT(block.endOffset, block.startOffset) << "block " << i << " is empty";
        }
        if (block.textRef != nullptr) {
            EXPECT_EQ(GetByteSize(block.textRef), block.endOffset - block.startOffset) << "bytes of block " << i;
        }
        // Continues from the block's actual end, so a single gap is reported once and not again
        // for every later block.
        expectedStart = block.endOffset;
    }
    EXPECT_EQ(expectedStart, record->textLength) << "the last block ends at the text length";
    const std::vector<FormatRun> styleRuns = Records<FormatRun>(record->styleRuns);
    const std::vector<FormatRun> parRuns = Records<FormatRun>(record->parRuns);
    ExpectRunsWellFormed(styleRuns, record->textLength, "style runs");
    ExpectRunsWellFormed(parRuns, record->textLength, "paragraph runs");
    // The main text's runs go in first and nested ones are appended, because both count towards
    // the same tables.
    std::vector<std::vector<FormatRun>> styleLists{styleRuns};
    std::vector<std::vector<FormatRun>> parLists{parRuns};
    CollectNestedRuns(record->textBlocks, styleLists, parLists, 0);
    ExpectUseCounts<StyleInfo>(record->styles, styleLists, "style");
    ExpectUseCounts<ParInfo>(record->pars, parLists, "paragraph");
    UnuseMemory(document);
}

void DocumentFixture::StartEngine() {
    EngineFixture::StartEngine();
    kxInit(&globals, &memory);
}

void DocumentFixture::StopEngine() {
    // Reverse order of the start: kxInit was given the memory manager, so that one stops last.
    kxShutdown(&globals);
    EngineFixture::StopEngine();
}

void DocumentFixture::SetUp() {
    EngineFixture::SetUp();
    // Made after the base SetUp has counted the engine's blocks, so the document counts as the
    // test's own and must be disposed of before the base TearDown compares.
    document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
    ASSERT_NE(document, nullptr);
}

void DocumentFixture::TearDown() {
    if (document != nullptr) kxDispose(document);
    EngineFixture::TearDown();
}

void DocumentFixture::Insert(const std::string& bytes, int32_t position) {
    kxInsert(document, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), position,
             InsertMode::data, 0, DrawMode::none);
}

NestedTextRef DocumentFixture::InsertNestedText(int32_t offset, const std::string& bytes) {
    const NestedTextRef text = kxNewNestedText(&memory);
    EXPECT_NE(text, nullptr);
    EXPECT_EQ(kxInsertNestedText(document, text, offset, 0, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int32_t>(bytes.size()), DrawMode::none),
              1);
    return text;
}

void DocumentFixture::Delete(int32_t begin, int32_t end) {
    const OffsetPair pair{begin, end};
    kxDelete(document, &pair, DrawMode::none);
}

}  // namespace kx::testing
