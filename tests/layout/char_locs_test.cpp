// Character positions with a measure procedure of the test's own: byte c advances 4 + (c & 3) ('A' 5, 'B' 6,
// 'C' 7, ' ' 4, 'a' 5, 'b' 6, 'c' 7, 'd' 4), and "W" as wide as `wWidth`, so that the chunk length is set by
// the test.
#include "layout/char_locs.h"

#include <string>
#include <vector>

#include "document/text/blocks.h"
#include "document/text/text_test_support.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

// The arguments of one measure call that the tests look at. The text is copied, since the pointer
// passed in belongs to the caller.
struct MeasureCall {
    std::string text;
    RunPlace place;
    int16_t mode;
    int16_t scaling;
    int16_t endCode;
};

// What TestMeasure reads and writes. `failNext` makes a single measure fail and `memory` is needed
// to raise that failure.
struct Recorder {
    std::vector<MeasureCall> calls;
    int32_t wWidth = 10;
    bool failNext = false;
    MemoryGlobals* memory = nullptr;
};
// Global because the measure procedure is a plain function with no argument for test data.
// StartEngine resets it.
Recorder recorder;

// Fills count + 1 running positions, going on from positions[0], which the caller has set. That
// lets one chunk continue where the last one ended. `types` may be null.
void TestMeasure(DocumentRecord*, StyleWalk*, const uint8_t* text, int32_t count, int16_t, RunPlace place,
                 int32_t* positions, uint16_t* types, int16_t mode, int32_t, int16_t scaling, int16_t endCode) {
    const std::string bytes(reinterpret_cast<const char*>(text), static_cast<size_t>(count));
    // A lone "W" without types is the width probe behind the chunk length. It is not recorded, so
    // the call counts in the tests cover measured text alone, and it cannot use up `failNext`.
    if (bytes == "W" && types == nullptr) {
        positions[1] = positions[0] + recorder.wWidth;
        return;
    }
    if (recorder.failNext) {
        // Cleared before the failure is raised, so that the next measure succeeds. The failing
        // call is not recorded.
        recorder.failNext = false;
        RaiseFailure(recorder.memory, FailureCode::outOfMemory, 0);
        return;
    }
    recorder.calls.push_back({bytes, place, mode, scaling, endCode});
    for (int32_t i = 0; i < count; ++i) {
        // For "AB C" from 0 this gives 5, 11, 15, 22: 'A' is 0x41 and adds 4 + 1, the blank is
        // 0x20 and adds 4 + 0.
        positions[i + 1] = positions[i] + 4 + (text[i] & 3);
        if (types != nullptr) types[i] = text[i] == ' ' ? Raw(CharClass::blank) : Raw(CharClass::printable);
    }
}

// TestMeasure works from the byte values alone, so no font has to be chosen.
void NoFont(DocumentRecord*, StyleInfo*, FontInfo*, StyleInfo*, int16_t, Bool16) {}

// 0x81 leads a two-byte character; blanks are spaces.
CharClass TestCharInfo(DocumentRecord*, StyleWalk*, const uint8_t* text, int32_t, int32_t, int32_t, int32_t index,
                       CharClass mask) {
    // A last byte is known by the byte before it, so index 0 can never be one. The mask then keeps
    // just the classes the caller asked about.
    CharClass found{};
    if (index > 0 && text[index - 1] == 0x81) found = CharClass::lastByte;
    if (text[index] == ' ') found = CharClass::blank;
    return found & mask;
}

// The bytes of each recorded call in order, which shows how a block was cut into runs and chunks.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const MeasureCall& call : recorder.calls) texts.push_back(call.text);
    return texts;
}

// Puts the test's own procedures into the default style and reads the cache slots straight from
// the engine's globals.
class CharLocsTest : public DocumentFixture {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.defaultStyle.procs.measureProc = TestMeasure;
        globals.defaultStyle.procs.selectFontProc = NoFont;
        globals.defaultStyle.procs.charInfoProc = TestCharInfo;
        // The reset also wipes the memory pointer, so that is set after it.
        recorder = Recorder{};
        recorder.memory = &memory;
    }

    // The cached positions of the block at `offset`, built or found, and released again.
    std::vector<int32_t> Positions(int32_t offset, std::vector<uint16_t>* classes = nullptr) {
        // Goes through the same steps as a real user of the cache: build or find, read, unuse the
        // arrays, release the slot. The values are copied while the arrays are still in use.
        // kxFindTextBlock leaves the block array in use, which is undone last.
        DocumentRecord* const record = Record();
        TextBlock* const block = kxFindTextBlock(record, offset, nullptr, false, true);
        MemoryRef positions = nullptr;
        MemoryRef types = nullptr;
        const int32_t* x = kxBuildCharLocs(record, block, &positions, &types);
        const int32_t count = GetMemorySize(positions);
        std::vector<int32_t> copy(x, x + count);
        if (classes != nullptr) {
            const std::span words = UseRecords<uint16_t>(types);
            // There is one class per byte but one position more than bytes, hence count - 1.
            classes->assign(words.begin(), words.begin() + (count - 1));
            UnuseMemory(types);
        }
        UnuseMemory(positions);
        kxReleaseCharLocs(record, positions);
        UnuseMemory(record->textBlocks);
        Release();
        return copy;
    }

    // Slots 0 to 2 are the shared cache and 3 is the separate slot for nested text.
    const CharLocsSlot& Slot(int i) { return i < 3 ? globals.charLocsCache[i] : globals.subDocCharLocs; }

    // Empties the document's slots and the list of calls, so that whatever an insertion has
    // measured does not count in the test that follows.
    void ForgetCache() {
        kxInvalidateCharLocs(Record());
        Release();
        recorder.calls.clear();
    }
};

// Follows a slot through one miss and one hit. In the classes 0x10 marks a printable byte and 0x01
// the blank. An empty block has the single position 0 and needs no measuring.
TEST_F(CharLocsTest, BlockIsMeasuredOnceIntoASlotAndThenFoundThere) {
    EXPECT_EQ(Positions(0), std::vector<int32_t>{0}) << "an empty block";
    EXPECT_TRUE(recorder.calls.empty());
    Insert("AB C", 0);
    ForgetCache();
    std::vector<uint16_t> classes;
    EXPECT_EQ(Positions(0, &classes), (std::vector<int32_t>{0, 5, 11, 15, 22}));
    EXPECT_EQ(classes, (std::vector<uint16_t>{0x10, 0x10, 0x01, 0x10}));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].place, RunPlace::notLaidOut);
    EXPECT_EQ(recorder.calls[0].endCode, -1) << "the only chunk is the last";
    EXPECT_EQ(Positions(0), (std::vector<int32_t>{0, 5, 11, 15, 22}));
    EXPECT_EQ(recorder.calls.size(), 1u) << "the second use reads the cache";
    EXPECT_EQ(Slot(0).blockStart, 0);
    EXPECT_EQ(Slot(0).blockEnd, 4);
    EXPECT_EQ(Slot(0).lockCount, 0);
}

// The length is 32500 divided by the width of "W", kept between 1 and 4096. A width of 10 gives
// 3250; -20 gives 1625, the same as 20 would; 40000 would give 0 and is raised to 1.
TEST_F(CharLocsTest, ChunkLengthFollowsTheWidthOfW) {
    struct Case {
        int32_t width;
        uint16_t chunk;
    };
    // 32500 / 6 is over the cap; a width of 0 counts as 6; a huge width still leaves one byte per chunk.
    for (const Case c : {Case{3, 4096}, Case{10, 3250}, Case{0, 4096}, Case{-20, 1625}, Case{40000, 1}}) {
        recorder.wWidth = c.width;
        DocumentRecord* const record = Record();
        StyleWalk walk{};
        kxPrepareStyleWalk(record, 0, &walk, 0);
        EXPECT_EQ(kxCharLocsChunkLength(record, &walk), c.chunk) << c.width;
        kxPrepareStyleWalk(record, 0, nullptr, 0);
        Release();
    }
}

// 32500 / 10000 is 3, so seven bytes are cut into 3, 3 and 1. The end code numbers the chunks from
// 0, and -1 marks the last. The positions run on across the cuts: the second chunk starts at 18
// and its 'd' ends at 22.
TEST_F(CharLocsTest, LongRunIsMeasuredInNumberedChunks) {
    Insert("abcdabc", 0);
    ForgetCache();
    recorder.wWidth = 10000;  // three bytes a chunk
    EXPECT_EQ(Positions(0), (std::vector<int32_t>{0, 5, 11, 18, 22, 27, 33, 40}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"abc", "dab", "c"}));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].endCode, 0);
    EXPECT_EQ(recorder.calls[1].endCode, 1);
    EXPECT_EQ(recorder.calls[2].endCode, -1);
}

// The range covers "bc". While hidden, both bytes have class 0 and repeat the position 5, so 'd'
// ends at 5 + 4 = 9.
TEST_F(CharLocsTest, HiddenTextHasNoWidthOnlyWhileHidden) {
    Insert("abcd", 0);
    StyleInfo hidden{};
    StyleInfo mask{};
    AttributeWord(hidden, StyleAttribute::hidden) = 1;
    // The mask selects which attributes of `hidden` are taken over; all others stay as they are.
    AttributeWord(mask, StyleAttribute::hidden) = -1;
    const OffsetPair range{1, 3};
    kxSetStyleInfo(document, &range, &hidden, &mask, DrawMode::none);
    ForgetCache();
    EXPECT_EQ(Positions(0), (std::vector<int32_t>{0, 5, 11, 18, 22})) << "shown: measured as any text";
    Record()->attributes |= DocumentAttribute::hideHiddenText;
    // The attribute is set directly in the record, so the positions cached while the text was
    // shown have to be dropped here by hand.
    kxInvalidateCharLocs(Record());
    Release();
    recorder.calls.clear();
    std::vector<uint16_t> classes;
    EXPECT_EQ(Positions(0, &classes), (std::vector<int32_t>{0, 5, 5, 5, 9}));
    EXPECT_EQ(classes, (std::vector<uint16_t>{0x10, 0, 0, 0x10}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"a", "d"})) << "the hidden run is not measured";
}

// An insertion or deletion changes the cached arrays in place. Two 'C' add 7 each, so the
// positions up to 5 stay and those after the insertion move by 14.
TEST_F(CharLocsTest, EditsKeepTheCacheEqualToAFreshMeasure) {
    Insert("abcdabcdab", 0);
    ForgetCache();
    const std::vector<int32_t> before = Positions(0);
    recorder.calls.clear();
    Insert("CC", 5);
    EXPECT_EQ(Texts(), std::vector<std::string>{"CC"}) << "only the new bytes are measured";
    const std::vector<int32_t> patched = Positions(0);
    ASSERT_EQ(patched.size(), 13u);
    for (size_t i = 0; i <= 5; ++i) EXPECT_EQ(patched[i], before[i]) << i;
    EXPECT_EQ(patched[6], before[5] + 7);
    EXPECT_EQ(patched[7], before[5] + 14);
    // Starts at 6, since old position 5 is where the new text goes in: it stays as patched[5], and
    // patched[7] is the same place behind the new bytes.
    for (size_t i = 6; i <= 10; ++i) EXPECT_EQ(patched[i + 2], before[i] + 14) << i;
    EXPECT_EQ(Slot(0).blockEnd, 12);

    Delete(2, 6);
    recorder.calls.clear();
    const std::vector<int32_t> afterDelete = Positions(0);
    EXPECT_TRUE(recorder.calls.empty()) << "a deletion measures nothing";
    // Dropping the patched copy forces a full measure, which serves as the reference for it.
    ForgetCache();
    EXPECT_EQ(afterDelete, Positions(0)) << "the patched copy equals a fresh measure";
}

TEST_F(CharLocsTest, InsertionInsideATwoByteCharacterEmptiesTheSlot) {
    // The literal is in two parts because "\x40b" would be read as one hex escape. The two-byte
    // character takes offsets 1 and 2, so the insertion at 2 falls between its bytes.
    Insert(
        "a\x81\x40"
        "b",
        0);
    ForgetCache();
    Positions(0);
    ASSERT_EQ(Slot(0).blockStart, 0);
    Insert("x", 2);
    // A block start of -1 marks an empty slot. The next use then has to measure the whole block.
    EXPECT_EQ(Slot(0).blockStart, -1);
    EXPECT_EQ(Slot(0).lockCount, 0);
}

// The blocks are made by hand with ranges that do not meet, as slots are matched by range and
// document. Each call holds its slot, so the first three fill the shared cache and the fourth has
// to go to slot 3.
TEST_F(CharLocsTest, FourthHeldBlockTakesTheNestedTextSlot) {
    DocumentRecord* const record = Record();
    TextBlock blocks[4]{};
    MemoryRef held[4]{};
    int16_t slots[4]{};
    for (int i = 0; i < 4; ++i) {
        blocks[i].startOffset = 100 * (i + 1);
        blocks[i].endOffset = 100 * (i + 1) + 10;
        held[i] = kxGetCharLocs(record, &blocks[i], &slots[i], nullptr, 0, 1);
        ASSERT_NE(held[i], nullptr) << i;
        EXPECT_EQ(slots[i], i);
    }
    EXPECT_EQ(held[3], globals.subDocCharLocs.positions) << "slot 3 got arrays of its own";
    EXPECT_NE(globals.subDocCharLocs.charTypes, nullptr);
    EXPECT_EQ(kxGetCharLocs(record, &blocks[3], nullptr, nullptr, 1, 0), nullptr)
        << "slot 3 never answers a look-up of the main text";
    EXPECT_EQ(kxGetCharLocs(record, &blocks[1], nullptr, nullptr, 1, 1), nullptr) << "held, so not for unlocked only";
    for (int i = 0; i < 4; ++i) kxReleaseCharLocs(record, held[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Slot(i).lockCount, 0) << i;
    // A released slot keeps its contents, so the same block is found again with the same handle.
    EXPECT_EQ(kxGetCharLocs(record, &blocks[1], nullptr, nullptr, 1, 1), held[1]);
    kxReleaseCharLocs(record, held[1]);
    kxReleaseCharLocs(record, held[1]);
    EXPECT_EQ(Slot(1).lockCount, 0) << "a release never goes below 0";
    Release();
    // The arrays live as long as the engine; the leak check counts blocks made during a test.
    DisposeMemory(globals.subDocCharLocs.positions);
    DisposeMemory(globals.subDocCharLocs.charTypes);
    // The globals must not keep handles to the disposed arrays, or the next use of slot 3 would
    // take them as its own.
    globals.subDocCharLocs.positions = globals.subDocCharLocs.charTypes = nullptr;
}

TEST_F(CharLocsTest, FailureWhileMeasuringEmptiesTheSlot) {
    Insert("abcd", 0);
    ForgetCache();
    // Set after the insertion and the reset, so that the build inside Try is the call that fails.
    recorder.failNext = true;
    DocumentRecord* const record = Record();
    TextBlock* const block = kxFindTextBlock(record, 0, nullptr, false, true);
    MemoryRef positions = nullptr;
    const FailureCode failure = Try(&memory, [&] { kxBuildCharLocs(record, block, &positions, nullptr); });
    // The block array was put in use before Try, so it is still in use after the failure and is
    // released here.
    UnuseMemory(record->textBlocks);
    Release();
    EXPECT_EQ(failure, FailureCode::outOfMemory);
    // A slot that kept its range would later answer with positions that were never measured, and
    // one that kept its lock could not be used again. All three are checked, whichever the build
    // had taken.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Slot(i).blockStart, -1) << i;
        EXPECT_EQ(Slot(i).lockCount, 0) << i;
    }
    EXPECT_EQ(Positions(0), (std::vector<int32_t>{0, 5, 11, 18, 22})) << "the next use measures it whole";
}

TEST_F(CharLocsTest, InvalidationEmptiesOnlyTheDocumentsOverlappingSlots) {
    DocumentRecord* const record = Record();
    TextBlock blocks[2]{};
    blocks[0].endOffset = 10;
    blocks[1].startOffset = 10;
    blocks[1].endOffset = 20;
    // Got and at once released, so both slots hold a range but no lock.
    for (TextBlock& block : blocks) kxReleaseCharLocs(record, kxGetCharLocs(record, &block, nullptr, nullptr, 0, 1));
    // Filled by hand with the range [0, 10) under another document's id, keeping its own arrays.
    // The same range sits in slot 0, so the id alone must protect this one.
    globals.charLocsCache[2] = {
        globals.charLocsCache[2].positions, globals.charLocsCache[2].charTypes, 0, 10, record->memoryId + 1, 0};
    kxInvalidateCharLocsRange(record, 9, 10);
    EXPECT_EQ(Slot(0).blockStart, -1);
    EXPECT_EQ(Slot(1).blockStart, 10) << "[10, 20) does not overlap [9, 10)";
    EXPECT_EQ(Slot(2).blockStart, 0) << "another document's slot";
    kxInvalidateCharLocs(record);
    EXPECT_EQ(Slot(1).blockStart, -1);
    EXPECT_EQ(Slot(1).documentId, 0);
    EXPECT_EQ(Slot(2).blockStart, 0);
    Release();
    // The made-up id keeps this slot out of reach of the document's own invalidation, so it is
    // emptied by its index.
    kxInvalidateCharLocsSlot(Record(), 2);
    Release();
}

// Line records written by hand: `LineShape` gives each record's offset and flags; the terminator follows at
// the block's length.
struct LineShape {
    uint16_t offset;
    LinePointFlags flags;
};

// Lets a test state the line records outright instead of having them laid out. SetPoints leaves
// the block array in use and the record held, so each call needs one Done before the next.
class LineRecordsTest : public CharLocsTest {
protected:
    TextBlock* SetPoints(std::initializer_list<LineShape> lines) {
        DocumentRecord* const record = Record();
        TextBlock* const block = kxFindTextBlock(record, 0, nullptr, false, true);
        // One more than the lines given, for the terminator.
        SetMemorySize(block->linePoints, static_cast<int32_t>(lines.size()) + 1);
        LinePoint* const points = static_cast<LinePoint*>(UseMemory(block->linePoints));
        size_t i = 0;
        for (const LineShape& line : lines) {
            points[i] = LinePoint{};
            points[i].offset = line.offset;
            points[i++].flags = line.flags;
        }
        points[i] = LinePoint{};
        points[i].offset = static_cast<uint16_t>(block->endOffset - block->startOffset);
        points[i].flags = terminatorFlags;
        UnuseMemory(block->linePoints);
        // Assigned, not added, so that marks from an earlier case are gone.
        block->flags = TextBlockFlags::formatted;
        return block;
    }
    // The first Release pays for the Record() call in this method, the second for the one in
    // SetPoints.
    void Done() {
        UnuseMemory(Record()->textBlocks);
        Release();
        Release();
    }
    // One entry per line record, without the terminator.
    std::vector<bool> Valid(TextBlock* block) {
        std::vector<bool> valid;
        for (const LinePoint& point : UseRecords<LinePoint>(block->linePoints)) {
            if (point.flags != terminatorFlags) valid.push_back(Has(point.flags, LinePointFlags::valid));
        }
        UnuseMemory(block->linePoints);
        return valid;
    }
};

constexpr LinePointFlags wholeLine = LinePointFlags::lineStart | LinePointFlags::lineEnd | LinePointFlags::valid;
constexpr LinePointFlags paragraphLine = wholeLine | LinePointFlags::paragraphStart | LinePointFlags::endsWithParagraph;

// An edit takes `valid` from the lines it touches and answers the start of the first of them.
// Typing at 4 touches the line [3, 6), so record 1 is marked and the answer is 3; the edit at 2
// with delta 3 marks records 0 and 1 and answers 0.
TEST_F(LineRecordsTest, EditsInvalidateTheLinesTheyTouch) {
    // Four paragraphs of one line each: "ab\r" "cd\r" "ef\r" "gh".
    Insert("ab\rcd\ref\rgh", 0);
    struct Case {
        const char* what;
        int32_t offset;
        int32_t delta;
        std::vector<bool> valid;
        int32_t relayoutFrom;
    };
    const Case cases[] = {
        {"typing inside the second line", 4, 1, {true, false, true, true}, 3},
        {"deleting inside the second line", 5, -1, {true, false, true, true}, 3},
        {"deleting the second paragraph end joins every later line but the last", 6, -1, {true, false, false, true}, 3},
        {"an edit across two lines", 2, 3, {false, false, true, true}, 0},
        {"an edit in the last line", 10, 1, {true, true, true, false}, 9},
    };
    for (const Case& c : cases) {
        // The records are written anew for each case, as the call changes their flags.
        TextBlock* const block =
            SetPoints({{0, paragraphLine}, {3, paragraphLine}, {6, paragraphLine}, {9, paragraphLine}});
        EXPECT_EQ(kxMarkLinesChanged(Record(), block, c.offset, c.delta), c.relayoutFrom) << c.what;
        Release();
        EXPECT_EQ(Valid(block), c.valid) << c.what;
        EXPECT_TRUE(Has(block->flags, TextBlockFlags::needsLayout | TextBlockFlags::recount)) << c.what;
        EXPECT_TRUE(Has(block->flags, TextBlockFlags::formatted)) << c.what;
        Done();
    }
}

// When no valid line is left there is nothing to keep, so the block loses `formatted` and is laid
// out as a whole.
TEST_F(LineRecordsTest, EditOfTheOnlyLineLeavesTheBlockUnformatted) {
    Insert("abcd", 0);
    TextBlock* const block = SetPoints({{0, paragraphLine}});
    EXPECT_EQ(kxMarkLinesChanged(Record(), block, 2, 1), 0);
    Release();
    EXPECT_FALSE(Has(block->flags, TextBlockFlags::formatted));
    Done();
    // A block not laid out answers its start and is left alone.
    TextBlock* const unformatted = SetPoints({{0, paragraphLine}});
    unformatted->flags = TextBlockFlags{};
    EXPECT_EQ(kxMarkLinesChanged(Record(), unformatted, 2, 1), 0);
    Release();
    EXPECT_EQ(unformatted->flags, TextBlockFlags{});
    Done();
}

// The index goes in as some record and comes back as the first record of its line; the result is
// the number of records in that line. Index 3 becomes 2, with offsets 4 to 8 and a count of 2. The
// end is the offset of the record after the line, which for the last line is the terminator's.
TEST_F(LineRecordsTest, FindsTheLineOfARecordWithinTheRecords) {
    Insert("abcdefgh", 0);
    // Line 1: records 0 and 1; line 2: records 2 and 3.
    TextBlock* const block = SetPoints({{0, LinePointFlags::lineStart | LinePointFlags::valid},
                                        {2, LinePointFlags::lineEnd | LinePointFlags::valid},
                                        {4, LinePointFlags::lineStart | LinePointFlags::valid},
                                        {6, LinePointFlags::lineEnd | LinePointFlags::valid}});
    struct Case {
        uint16_t index;
        uint16_t first, start, end, count;
    };
    // An index beyond the records (as a stale select point may hold) is taken as the last record.
    for (const Case c : {Case{1, 0, 0, 4, 2}, Case{3, 2, 4, 8, 2}, Case{2, 2, 4, 8, 2}, Case{40, 2, 4, 8, 2}}) {
        uint16_t index = c.index;
        // Both start at a value that no case expects, so a result that was not written would show.
        uint16_t start = 99;
        uint16_t end = 99;
        EXPECT_EQ(FindLineInBlock(Record(), block, &index, &start, &end), c.count) << c.index;
        Release();
        EXPECT_EQ(index, c.first) << c.index;
        EXPECT_EQ(start, c.start) << c.index;
        EXPECT_EQ(end, c.end) << c.index;
    }
    Done();
    // An all-hidden block's one record has no line end: the walk stops at the terminator.
    TextBlock* const hidden = SetPoints({{0, LinePointFlags::hiddenRun | LinePointFlags::valid}});
    uint16_t index = 0;
    uint16_t end = 0;
    EXPECT_EQ(FindLineInBlock(Record(), hidden, &index, nullptr, &end), 1);
    Release();
    EXPECT_EQ(end, 8);
    Done();
}

// The two line flags alone decide the place; `valid` makes no difference.
TEST(LinePointPlaceTest, FollowsTheLineStartAndEndFlags) {
    EXPECT_EQ(LinePointPlace(LinePointFlags::lineStart | LinePointFlags::lineEnd), RunPlace::only);
    EXPECT_EQ(LinePointPlace(LinePointFlags::lineStart | LinePointFlags::valid), RunPlace::first);
    EXPECT_EQ(LinePointPlace(LinePointFlags::lineEnd), RunPlace::last);
    EXPECT_EQ(LinePointPlace(LinePointFlags::valid), RunPlace::middle);
}

// The first line is "ab" and two blanks. In a justified paragraph the blanks at its end are not
// measured and repeat the position 11; left-aligned they add 4 each and give 15 and 19.
TEST_F(LineRecordsTest, RunPositionsLeaveOutTrailingBlanksOfAJustifiedLine) {
    Insert("ab  cd", 0);
    static_cast<ParInfo*>(UseMemory(Record()->pars))[0].justification = Justification::full;
    UnuseMemory(Record()->pars);
    Release();
    Release();
    const LinePointFlags lineEnd = LinePointFlags::lineEnd | LinePointFlags::valid;
    TextBlock* const block = SetPoints({{0, LinePointFlags::lineStart | lineEnd}, {4, wholeLine}});
    // Stays in use until the end of the test, because `points` is handed to the calls below and
    // changed between them.
    LinePoint* const points = static_cast<LinePoint*>(UseMemory(block->linePoints));
    // The result is a block of its own, not a cache slot, so it is copied and then disposed of. It
    // has count + 1 positions.
    const auto positionsOf = [&](LinePoint* point, int16_t count) {
        const MemoryRef result = kxCharLocsForLine(Record(), block, point, count, 0, 0);
        Release();
        const std::span x = UseRecords<int32_t>(result);
        std::vector<int32_t> copy(x.begin(), x.end());
        UnuseMemory(result);
        DisposeMemory(result);
        return copy;
    };
    EXPECT_EQ(positionsOf(&points[0], 4), (std::vector<int32_t>{0, 5, 11, 11, 11}));
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().text, "ab");
    EXPECT_EQ(recorder.calls.back().place, RunPlace::only);
    EXPECT_EQ(recorder.calls.back().mode, -1) << "no justified blanks";
    // The block's last record keeps its blanks; so does a left-aligned line.
    points[1].flags = points[1].flags | LinePointFlags::justifiedBlanks;
    EXPECT_EQ(positionsOf(&points[1], 2), (std::vector<int32_t>{0, 7, 11}));
    EXPECT_EQ(recorder.calls.back().mode, 1);
    static_cast<ParInfo*>(UseMemory(Record()->pars))[0].justification = Justification::left;
    UnuseMemory(Record()->pars);
    Release();
    Release();
    EXPECT_EQ(positionsOf(&points[0], 4), (std::vector<int32_t>{0, 5, 11, 15, 19}));
    EXPECT_EQ(positionsOf(&points[1], 9), (std::vector<int32_t>{0, 7, 11, 11, 11, 11, 11, 11, 11, 11}))
        << "a count past the block's text gets no width";
    UnuseMemory(block->linePoints);
    Done();
}

}  // namespace
}  // namespace kx::testing
