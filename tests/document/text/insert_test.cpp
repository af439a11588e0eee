/*
 * Checks how bytes enter a document and what must move with them. The tests insert through the
 * fixture or kxInsert and then look at the text, the caret, the key buffer, the format runs and
 * the copied ranges. Record() gives access to the document's record and Release() ends it, so
 * values are read between the two and the record is fetched again after each engine call that may
 * change it. Several tests end with a consistency check of the whole document, because a correct
 * text can still have wrong runs.
 */
#include "document/text/insert.h"

#include <string>
#include <tuple>

#include "document/text/blocks.h"
#include "document/text/text_test_support.h"
#include "memory/blocks.h"

namespace kx::testing {
namespace {

class InsertTest : public DocumentFixture {};

TEST_F(InsertTest, NothingIsInsertedForNoLengthInAnyMode) {
    Insert("abc", 0);
    for (const InsertMode mode : {InsertMode::typedWhenIdle, InsertMode::typedBuffered, InsertMode::data,
                                  InsertMode::typedAtOnce, static_cast<InsertMode>(7)}) {
        // -70000 does not fit in 16 bits: narrowed to an unsigned 16-bit value it would become
        // 61072, a length that looks valid. The test for an empty insertion must therefore see the
        // full 32-bit number.
        for (const int32_t length : {0, -1, -70000}) {
            EXPECT_EQ(kxInsert(document, reinterpret_cast<const uint8_t*>("xyz"), length, 1, mode, 0, DrawMode::update),
                      0);
        }
    }
    EXPECT_EQ(DocumentText(document), "abc");
    DocumentRecord* const record = Record();
    // The buffered mode was asked to draw, yet an empty insertion must not leave a draw mode
    // behind, since that would mark keys as waiting.
    EXPECT_EQ(record->keyBufferDrawMode, DrawMode::none);
    // The one change is the insertion of "abc"; the fifteen empty ones add nothing.
    EXPECT_EQ(record->changeCount, 1);
    Release();
}

TEST_F(InsertTest, PinsPositionsAndMovesTheCaret) {
    Insert("world", currentPosition);
    Insert("hello ", 0);
    // 999 is pinned to the text's length, 11 at this point, and the -7 that follows is pinned to
    // 0.
    Insert("!", 999);
    Insert("<", -7);
    EXPECT_EQ(DocumentText(document), "<hello world!");
    DocumentRecord* const record = Record();
    // The caret goes 5, 11, 12, 13: "world" puts it at 5, "hello " before it adds six, and "!" at
    // the caret and "<" at the start add one each.
    EXPECT_EQ(kxGetInsertionOffset(record), 13) << "each insertion at or before the caret moved it on";
    Release();
    ExpectConsistent(document, "pinned");
}

TEST_F(InsertTest, LongTextGoesInInChunksAndIsNormalised) {
    std::string text(10000, 'a');
    // The letters repeat every 26 bytes, which does not divide a power of two. Losing or doubling
    // 4096 bytes, for example, would shift the rest by 14 letters and show up in the comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Insert(text, 0);
    EXPECT_EQ(DocumentText(document), text);
    EXPECT_GE(kxCountTextBlocks(document), 3);
    DocumentRecord* const record = Record();
    EXPECT_EQ(record->editsSinceNormalise, 0) << "normalised after the chunk loop";
    Release();
    ExpectConsistent(document, "10000 bytes");
}

TEST_F(InsertTest, OnlyTheFirstByteIsTestedAgainstTheIgnoredCharacter) {
    // In mode 5 an insertion that begins with this character is dropped whole: "xab" leaves
    // nothing, not "ab". Data mode doesn't make the test, so there the same bytes go in unchanged.
    globals.ignoredChar = 'x';
    std::string text(5000, 'b');
    // An ignored character this deep in the text must be kept, even if the insertion is cut into
    // chunks and one of them happens to start here.
    text[4096] = 'x';
    const struct {
        InsertMode mode;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {static_cast<InsertMode>(5), text, text},
        {static_cast<InsertMode>(5), "xab", ""},
        {InsertMode::data, "xab", "xab"},
    };
    for (const auto& c : cases) {
        kxDelete(document, nullptr, DrawMode::none);
        // An end far beyond the text stands for all of it, so each case starts from an empty
        // document.
        const OffsetPair all{0, 1 << 30};
        kxDelete(document, &all, DrawMode::none);
        kxInsert(document, reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()), 0,
                 c.mode, 0, DrawMode::none);
        EXPECT_EQ(DocumentText(document), c.expected) << c.bytes.substr(0, 3);
        ExpectConsistent(document, c.bytes.substr(0, 3));
    }
}

TEST_F(InsertTest, TypedKeysWaitInTheBufferOnlyWhenDrawingWithoutModifiers) {
    const auto* key = reinterpret_cast<const uint8_t*>("k");
    kxInsert(document, key, 1, currentPosition, InsertMode::typedBuffered, 0, DrawMode::update);
    kxInsert(document, key, 1, currentPosition, InsertMode::typedBuffered, 0, DrawMode::direct);
    DocumentRecord* record = Record();
    EXPECT_EQ(record->keyBufferDrawMode, DrawMode::update) << "the first key's draw mode is kept";
    EXPECT_EQ(GetMemorySize(record->keyBuffer), 2);
    Release();
    // Both keys are still in the buffer, so the text has not changed until the flush below.
    EXPECT_EQ(DocumentText(document), "");
    kxFlushKeyBuffer(document);
    record = Record();
    EXPECT_EQ(record->keyBufferDrawMode, DrawMode::none);
    EXPECT_EQ(GetMemorySize(record->keyBuffer), 0);
    Release();
    // Each row breaks one condition for waiting: a modifier is held, nothing is to be drawn, or
    // the mode asks for insertion at once.
    for (const auto& [mode, modifiers, draw] : {std::tuple{InsertMode::typedBuffered, uint16_t{1}, DrawMode::update},
                                                std::tuple{InsertMode::typedBuffered, uint16_t{0}, DrawMode::none},
                                                std::tuple{InsertMode::typedAtOnce, uint16_t{0}, DrawMode::update}}) {
        kxInsert(document, key, 1, currentPosition, mode, modifiers, draw);
        record = Record();
        EXPECT_EQ(GetMemorySize(record->keyBuffer), 0);
        Release();
    }
}

TEST_F(InsertTest, RunsMoveAfterTheOffset) {
    // {offset, delta, run at offset moves} over runs at 0, 4, 8 (empty: a run at 8 too) and the terminator 14.
    const struct {
        int32_t offset;
        int32_t delta;
        bool moves;
        std::vector<int32_t> expected;
    } cases[] = {
        {4, 3, true, {0, 7, 11, 11, 17}},  // a run starting at the offset moves with the text
        {4, 3, false, {0, 4, 8, 11, 17}},  // a run at the offset stays and takes the bytes; so does the empty one
        {8, 2, true, {0, 4, 8, 10, 16}},   // an empty run at the offset stays and takes the bytes
        {0, 5, true, {0, 9, 13, 13, 19}},  // the run at 0 never moves
        {5, -3, false, {0, 4, 5, 5, 11}},  // a deletion's survivors inside it stop at its begin, in order
        {2, -2, false, {0, 2, 6, 6, 12}},
    };
    // This list belongs to the test, not to a document, so the shifting is seen without any text
    // behind it and the test has to dispose of the list itself.
    MemoryRef runs = kxAllocateNewRef(&memory, sizeof(FormatRun), 0, 0, false);
    for (const auto& c : cases) {
        // The shift changes the list in place, so it is filled again for each case.
        SetRuns(runs, {{0, 0, 0}, {4, 1, 0}, {8, 0, 0}, {8, 1, 0}, {14, 1, 0}});
        ShiftFormatRuns(runs, c.offset, c.delta, c.moves);
        std::vector<int32_t> offsets;
        for (const FormatRun& run : GetRuns(runs)) offsets.push_back(run.offset);
        EXPECT_EQ(offsets, c.expected) << c.offset << " " << c.delta << " " << c.moves;
    }
    DisposeMemory(runs);
}

TEST_F(InsertTest, InsertionAtAStyleRunStartJoinsTheRunBefore) {
    Insert("aaaabbbb", 0);
    DocumentRecord* const record = Record();
    const uint16_t second = StyleSecondHalf(record);
    // With no insertion style pending, the new bytes take their style from the runs around them,
    // which is the rule under test.
    record->insertionStyle = noFormatIndex;
    Release();
    // Offset 4 is where the second run starts. The first run grows to cover 0 to 6 and the second
    // moves to 6, which gives six bytes of style 0 and four of the other.
    Insert("xx", 4);
    EXPECT_EQ(DocumentText(document), "aaaaxxbbbb");
    EXPECT_EQ(StyleIndexes(document), (std::basic_string<uint16_t>{0, 0, 0, 0, 0, 0, second, second, second, second}));
    ExpectConsistent(document, "joined");
}

TEST_F(InsertTest, CopiedRangesWidenOverInsertionsBeforeAndAtTheirEnd) {
    Insert("0123456789", 0);
    DocumentRecord* const record = Record();
    record->copiedRanges = kxAllocateNewRef(&memory, sizeof(OffsetPair), 1, 0, false);
    SetMemoryID(record->copiedRanges, record->memoryId);
    Release();
    // Two bytes at the position into a copied range {3, 6}.
    const struct {
        int32_t position;
        // The begin stays at 3 even for an insertion at 1, while the end moves from 6 to 8. An
        // insertion exactly at the end still widens the range; one at 7 leaves it alone.
        OffsetPair expected;
    } cases[] = {{1, {3, 8}}, {3, {3, 8}}, {6, {3, 8}}, {7, {3, 6}}};
    for (const auto& c : cases) {
        DocumentRecord* const before = Record();
        *static_cast<OffsetPair*>(UseMemory(before->copiedRanges)) = {3, 6};
        UnuseMemory(before->copiedRanges);
        Release();
        Insert("zz", c.position);
        DocumentRecord* const after = Record();
        OffsetPair range{};
        GetMemoryRecord(after->copiedRanges, 0, &range);
        Release();
        EXPECT_EQ(range, c.expected) << c.position;
        // Restores the ten digits for the next case. The range needs no such care, as it is
        // written afresh at the top of the loop.
        Delete(c.position, c.position + 2);
    }
}

}  // namespace
}  // namespace kx::testing
