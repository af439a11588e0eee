// Nested texts: their life, the moves between texts, copies, and their place in the enclosing text's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/nested/nested_layout.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "support/consistency.h"

#include <windows.h>

namespace kx::testing {
namespace {

// Builds small documents with nested texts in them and checks the records directly: entering and
// leaving, the nesting path, deletion, duplication, the depth limit, typing and layout. Each
// nested text stands on a byte 7 in the text around it, and the text block holding that byte lists
// it. Entering a nested text swaps its fields into the document record, so calls on the document
// then work on that text until it is left. Tests that enter a text therefore leave it again before
// they look at the main text. The helpers hand out copies of records, which don't follow later
// changes.
class NestedTextTest : public DocumentFixture {
protected:
    // A new nested text with `bytes` as its text, anchored at `offset` of the current text.
    NestedTextRef Nest(int32_t offset, const std::string& bytes = "", int32_t minWidth = 0) {
        // The new text has no place yet; kxInsertNestedText gives it its bytes and its mark. The
        // margins 3 and 5 are fixed here because the layout test counts on them: 3 + 40 + 5 is the
        // 48 it expects.
        const NestedTextRef text = kxNewNestedText(&memory);
        EXPECT_NE(text, nullptr);
        WithRecord<NestedTextContext>(text, [&](NestedTextContext* first) {
            first->minWidth = minWidth;
            first->leftMargin = 3;
            first->rightMargin = 5;
        });
        // The mark takes a byte of the current text, so later offsets move by one. In "abc",
        // nesting at 1, 3 and 5 gives a, mark, b, mark, c, mark.
        const Bool16 done =
            kxInsertNestedText(document, text, offset, 0, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()), DrawMode::none);
        EXPECT_EQ(done, 1);
        return text;
    }
    // Copies the record out, so it must be called again after a change. The memory references in
    // the copy still name the live blocks.
    NestedTextContext First(NestedTextRef text) {
        NestedTextContext record{};
        GetMemoryRecord(text, 0, &record);
        return record;
    }
    // The bytes are copied while the block is in use, since the pointer may not be kept past
    // UnuseMemory.
    static std::string Bytes(const TextBlock& block) {
        const auto* bytes = static_cast<const char*>(UseMemory(block.textRef));
        std::string copy(bytes, static_cast<size_t>(GetMemorySize(block.textRef)));
        UnuseMemory(block.textRef);
        return copy;
    }
    // Looking at the first block alone is enough here, as these tests keep their texts very short.
    static TextBlock FirstBlock(MemoryRef blocks) {
        TextBlock block{};
        GetMemoryRecord(blocks, 0, &block);
        return block;
    }
    // Counts the nested texts listed by the main text's first block, which must agree with the
    // marks left in it.
    int32_t ListedTexts() {
        DocumentRecord* const record = Record();
        const TextBlock block = FirstBlock(record->textBlocks);
        Release();
        return GetMemorySize(block.nestedTextList);
    }
};

TEST_F(NestedTextTest, EnteringAndLeavingExchangesExactlyThePerTextFields) {
    Insert("abc", 0);
    const NestedTextRef text = Nest(1, "inner");
    DocumentRecord* const record = Record();
    // One of these bits has to go while the nested text is current and the other has to stay. The
    // copy below is taken after they are set, so leaving must bring both back.
    record->attributes |= DocumentAttribute::hostMovesDrawing | DocumentAttribute::inputInactive;
    record->insertionStyle = 0;
    const DocumentRecord before = *record;

    kxEnterNestedText(record, text);
    EXPECT_EQ(record->currentNestedText, text);
    EXPECT_EQ(record->nestingDepth, 1);
    // The length is now that of "inner"; the main text's own, "abc" and a mark, comes back on
    // leaving.
    EXPECT_EQ(record->textLength, 5);
    EXPECT_NE(record->textBlocks, before.textBlocks);
    EXPECT_NE(record->styleRuns, before.styleRuns);
    EXPECT_NE(record->sourceLinks, before.sourceLinks);
    EXPECT_EQ(record->memoryId, First(text).memoryId);
    EXPECT_EQ(record->textBlocks2, before.textBlocks2) << "the main text's blocks stay named";
    // The nested text brings noWrap and no inputInactive; the bit outside the mask stays the document's.
    EXPECT_TRUE(Has(record->attributes, DocumentAttribute::noWrap));
    EXPECT_FALSE(Has(record->attributes, DocumentAttribute::inputInactive));
    EXPECT_TRUE(Has(record->attributes, DocumentAttribute::hostMovesDrawing));
    EXPECT_EQ(DocumentText(document), "inner");

    // Leaving answers the text that was left, which lets a caller go on until it gets null.
    EXPECT_EQ(kxLeaveNestedText(record), text);
    EXPECT_EQ(kxLeaveNestedText(record), nullptr) << "nothing to leave in the main text";
    EXPECT_EQ(record->currentNestedText, nullptr);
    EXPECT_EQ(record->nestingDepth, 0);
    EXPECT_EQ(record->textLength, before.textLength);
    EXPECT_EQ(record->textBlocks, before.textBlocks);
    EXPECT_EQ(record->styleRuns, before.styleRuns);
    EXPECT_EQ(record->parRuns, before.parRuns);
    EXPECT_EQ(record->sourceLinks, before.sourceLinks);
    EXPECT_EQ(record->targetLinks, before.targetLinks);
    EXPECT_EQ(record->memoryId, before.memoryId);
    EXPECT_EQ(record->insertionStyle, before.insertionStyle);
    EXPECT_EQ(record->attributes, before.attributes);
    // The stack has an entry for each level entered, so it must be empty once the main text is
    // current again.
    EXPECT_EQ(GetMemorySize(record->nestingStack), 0);
    Release();
}

TEST_F(NestedTextTest, TheNestingPathListsOuterFirstAndRestoresBothLevels) {
    Insert("ab", 0);
    // The outer text is entered before the second Nest call, so the inner mark goes into "xy" and
    // not into "ab".
    const NestedTextRef outer = Nest(1, "xy");
    DocumentRecord* record = Record();
    kxEnterNestedText(record, outer);
    Release();
    const NestedTextRef inner = Nest(1, "z");
    record = Record();
    kxEnterNestedText(record, inner);

    // Saving the path with true also leaves every level, which is why the main text is current in
    // the checks below. The list belongs to the caller, who either restores it or disposes of it.
    const MemoryRef path = kxSaveNestingPath(record, true);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(GetMemorySize(path), 2);
    NestedTextRef listed[2] = {};
    GetMemoryRecord(path, 0, &listed[0]);
    GetMemoryRecord(path, 1, &listed[1]);
    EXPECT_EQ(listed[0], outer);
    EXPECT_EQ(listed[1], inner);
    EXPECT_EQ(record->currentNestedText, nullptr);
    // "ab" and the mark of the outer text.
    EXPECT_EQ(record->textLength, 3);
    EXPECT_EQ(First(inner).parentText, outer);
    // Both anchors are 1, but each is counted in its own enclosing text: the inner one in "xy",
    // the outer one in "ab".
    EXPECT_EQ(kxNestedTextAnchorOffset(record, inner), 1);
    EXPECT_EQ(kxNestedTextAnchorOffset(record, outer), 1);

    kxRestoreNestingPath(record, path);
    EXPECT_EQ(record->currentNestedText, inner);
    EXPECT_EQ(record->nestingDepth, 2);
    // The current text is "z" again, one byte long.
    EXPECT_EQ(record->textLength, 1);
    EXPECT_EQ(kxTopLevelSelectionOffset(record), 1) << "the outermost text's anchor";

    // Making the inner text current from the main text enters through its parent.
    DisposeNonNilMemory(kxMakeNestedTextCurrent(record, nullptr, 0));
    // Null makes the main text current. The call answers a memory reference that the test has no
    // use for, so it is disposed of at once.
    EXPECT_EQ(record->currentNestedText, nullptr);
    DisposeNonNilMemory(kxMakeNestedTextCurrent(record, inner, 0));
    EXPECT_EQ(record->currentNestedText, inner);
    EXPECT_EQ(record->lastNestedText, inner);
    // One entry for the outer text and one for the inner, although only the inner one was asked
    // for.
    EXPECT_EQ(GetMemorySize(record->nestingStack), 2);
    DisposeNonNilMemory(kxSaveNestingPath(record, true));
    Release();
}

TEST_F(NestedTextTest, DeletingMarksDisposesTheirTextsAndKeepsTheRestInStep) {
    Insert("abc", 0);
    Nest(1, "one");
    Nest(3, "two");
    const NestedTextRef third = Nest(5, "three");
    ASSERT_EQ(DocumentText(document), std::string("a\7b\7c\7"));
    ASSERT_EQ(ListedTexts(), 3);
    // Takes out a, mark, b, mark. The texts "one" and "two" go with their marks, and the third
    // mark moves from offset 5 to 1.
    Delete(0, 4);
    EXPECT_EQ(DocumentText(document), std::string("c\7"));
    EXPECT_EQ(ListedTexts(), 1);
    DocumentRecord* const record = Record();
    EXPECT_EQ(NestedTextAtOffset(record, 1), third);
    EXPECT_EQ(NestedTextAtOffset(record, 0), nullptr);
    // The index counts from one, so with a single text left 1 finds it and 2 finds nothing.
    EXPECT_EQ(kxGetIndNestedText(record, 1), third);
    EXPECT_EQ(kxGetIndNestedText(record, 2), nullptr);
    Release();
}

TEST_F(NestedTextTest, AMarkIsCountedOnlyWhileItsBlockListsAText) {
    Insert("a\7b", 0);  // a bare byte 7 that no nested text stands on
    // The text now reads a, mark, b, mark, with marks at 1 and 3 but only one text in the block's
    // list.
    const NestedTextRef text = Nest(3, "n");
    DocumentRecord* const record = Record();
    const TextBlock block = FirstBlock(record->textBlocks);
    TextBlock copy = block;
    // The list holds one entry, and the bare mark comes first: counting caps at the list's size.
    EXPECT_EQ(CountMarksBefore(&copy, 4), 2);
    EXPECT_EQ(CountNestedTextMarks(&copy, 4), 1);
    EXPECT_EQ(CountNestedTextMarks(&copy, 0), 0);
    // The mark at 1 is number 0 and has an entry in the list; the mark at 3 is number 1, past the
    // list's end.
    EXPECT_EQ(BlockHasNestedTextAt(&copy, 1), 1);
    EXPECT_EQ(BlockHasNestedTextAt(&copy, 3), 0);
    EXPECT_EQ(BlockHasNestedTextIndex(&copy, 0), 1);
    EXPECT_EQ(BlockHasNestedTextIndex(&copy, 1), 0);
    // Looking up a text goes from its place in the list to the mark with the same number, so entry
    // 0 leads to offset 1.
    EXPECT_EQ(FindNestedTextMarkOffset(record->textBlocks, text), 1) << "the list's first entry is the first mark's";
    Release();
}

TEST_F(NestedTextTest, ADuplicateOwnsEveryBlockOfItsOwn) {
    Insert("ab", 0);
    const NestedTextRef source = Nest(1, "hello");
    // A link whose text is too long to stand inline.
    const MemoryRef longText = NewMemoryFromBytes(&memory, "a long link text", 1, 17);
    WithRecord<NestedTextContext>(source, [&](NestedTextContext* first) {
        HyperlinkRecord link{};
        link.startOffset = 0;
        link.endOffset = 5;
        link.longText = longText;
        // A block of a nested text carries that text's memory id, so one added by hand has to be
        // given it.
        SetMemoryID(longText, first->memoryId);
        InsertRecordAt(first->sourceLinks, 0, &link);
        first->insertionStyle = 0;
    });
    kxEnterNestedText(Record(), source);
    Release();
    Nest(2, "deep");
    kxLeaveNestedText(Record());
    Release();

    // The copy has no mark in any text, so nothing but this test will dispose of it.
    const NestedTextRef copy = kxDuplicateNestedText(nullptr, nullptr, source, nullptr);
    ASSERT_NE(copy, nullptr);
    const NestedTextContext a = First(source);
    const NestedTextContext b = First(copy);
    EXPECT_NE(b.memoryId, a.memoryId);
    EXPECT_EQ(b.selfRef, copy);
    // Each block must be a new one and carry the copy's id. A shared one would be freed twice when
    // both texts are disposed of.
    for (auto [x, y] : {std::pair{a.textBlocks, b.textBlocks},
                        {a.styleRuns, b.styleRuns},
                        {a.parRuns, b.parRuns},
                        {a.sourceLinks, b.sourceLinks},
                        {a.targetLinks, b.targetLinks},
                        {a.charLocs.positions, b.charLocs.positions},
                        {a.charLocs.charTypes, b.charLocs.charTypes}}) {
        EXPECT_NE(x, y);
        EXPECT_EQ(GetMemoryID(y), b.memoryId);
    }
    // Together with the check above this means the same contents in a different block.
    EXPECT_TRUE(EqualMemory(a.styleRuns, b.styleRuns));
    EXPECT_EQ(b.charLocs.blockStart, -1);
    const TextBlock blockA = FirstBlock(a.textBlocks);
    const TextBlock blockB = FirstBlock(b.textBlocks);
    // The blocks inside a text block need a copy of their own as well; copying the record alone
    // would share the bytes and line points.
    EXPECT_NE(blockA.textRef, blockB.textRef);
    EXPECT_NE(blockA.linePoints, blockB.linePoints);
    EXPECT_EQ(Bytes(blockB), std::string("he\7llo"));
    HyperlinkRecord linkB{};
    GetMemoryRecord(b.sourceLinks, 0, &linkB);
    ASSERT_NE(linkB.longText, nullptr);
    EXPECT_NE(linkB.longText, longText);
    // The long link text is reached only through the link record, one level deeper again, and must
    // be copied too.
    EXPECT_TRUE(EqualMemory(linkB.longText, longText));
    // Its nested text is a copy too, with the copy as its parent.
    NestedTextRef innerA = nullptr;
    NestedTextRef innerB = nullptr;
    GetMemoryRecord(blockA.nestedTextList, 0, &innerA);
    GetMemoryRecord(blockB.nestedTextList, 0, &innerB);
    EXPECT_NE(innerA, innerB);
    EXPECT_EQ(First(innerB).parentText, copy);
    // The copy counts as one level and "deep" inside it as the second.
    EXPECT_EQ(NestedTextDepth(copy), 2);
    // Each goes on its own: the fixture finds no block left and no handle freed twice.
    kxDisposeNestedText(copy);
}

TEST_F(NestedTextTest, ADuplicateThatRunsOutOfMemoryLeavesNothing) {
    Insert("ab", 0);
    const NestedTextRef source = Nest(1, "hello");
    kxEnterNestedText(Record(), source);
    Release();
    Nest(2, "deep");
    kxLeaveNestedText(Record());
    Release();
    // There is no upper limit: each round lets one more allocation succeed, so the loop ends when
    // there are enough for the whole copy.
    for (int32_t successes = 0;; ++successes) {
        // Counted anew each round, so a block left behind is pinned to the round that left it.
        const int32_t before = LiveBlocks();
        headless::FailAllocationAfter(successes, -1);
        const NestedTextRef copy = kxDuplicateNestedText(nullptr, nullptr, source, nullptr);
        headless::StopFailingAllocations();
        if (copy != nullptr) {
            kxDisposeNestedText(copy);
            // Shows that the refusals took effect: at least four rounds must have failed, those
            // with 0 to 3 successes.
            ASSERT_GT(successes, 3);
            break;
        }
        ASSERT_EQ(LiveBlocks(), before) << "after " << successes << " allocations";
    }
    EXPECT_EQ(DocumentText(document), std::string("a\7b"));
}

TEST_F(NestedTextTest, NestingStopsAtTheDepthLimit) {
    Insert("a", 0);
    DocumentRecord* record = nullptr;
    // Every round enters the text it has just made, so the next mark goes one level deeper. After
    // the loop the innermost text is current at the deepest level allowed.
    for (int32_t level = 0; level < maxNestingDepth; ++level) {
        const NestedTextRef text = Nest(0, "x");
        record = Record();
        kxEnterNestedText(record, text);
        Release();
    }
    const NestedTextRef tooDeep = kxNewNestedText(&memory);
    EXPECT_EQ(kxInsertNestedText(document, tooDeep, 0, 0, 0, nullptr, 0, DrawMode::none), 0);
    // DocumentText reads the current text, here the innermost "x", which would have gained a mark
    // had the insertion gone ahead.
    EXPECT_EQ(DocumentText(document), "x") << "no mark went in";
    record = Record();
    EXPECT_EQ(record->nestingDepth, maxNestingDepth);
    DisposeNonNilMemory(kxSaveNestingPath(record, true));
    Release();
}

TEST_F(NestedTextTest, TypingGoesIntoTheCurrentNestedText) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    Insert("ab", 0);
    const NestedTextRef text = Nest(1, "in");
    // Makes the nested text current and puts the caret at 2, behind "in", so the bytes typed next
    // land there.
    kxSetSelectionInNestedText(document, text, 2, 2, SelectionModifiers{}, DrawMode::none);
    const uint8_t typed[] = {'X', 'Y'};
    kxInsert(document, typed, 2, -1, InsertMode::data, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "inXY");
    DocumentRecord* const record = Record();
    EXPECT_EQ(record->currentNestedText, text);
    DisposeNonNilMemory(kxSaveNestingPath(record, true));
    // Back in the main text the length is that of "ab" and its mark. The nested record holds its
    // own new length, 4, once it has been left.
    EXPECT_EQ(record->textLength, 3);
    EXPECT_EQ(First(text).textLength, 4);
    Release();
    EXPECT_EQ(DocumentText(document), std::string("a\7b"));
}

TEST_F(NestedTextTest, AnEmptyNestedTextIsItsMinimumWideAndSitsHalfOfItRight) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    Insert("ab", 0);
    const NestedTextRef text = Nest(1, "", 40);
    DocumentRecord* const record = Record();
    LayOutAll(record);
    const NestedTextContext placed = First(text);
    EXPECT_TRUE(Has(placed.flags, NestedTextFlags::laidOut));
    EXPECT_EQ(placed.bounds.right - placed.bounds.left, 3 + 40 + 5);
    EXPECT_EQ(placed.textWidth, 40);
    TextBlock main = FirstBlock(record->textBlocks);
    // Taken by value, because the line point lies in a block that the next line releases.
    const LinePoint mark = *MarkLinePoint(&main, 0);
    UnuseMemory(main.linePoints);
    EXPECT_EQ(mark.extra & pointExtraNestedText, pointExtraNestedText);
    EXPECT_EQ(mark.bounds.right - mark.bounds.left, 48) << "the mark takes the nested text's width";
    EXPECT_EQ(placed.bounds.left, mark.bounds.left);
    EXPECT_EQ(placed.bounds.top, mark.bounds.top);
    const TextBlock inner = FirstBlock(placed.textBlocks);
    // With no bytes to place, the text starts in the middle of its minimum width: half of 40 is
    // 20.
    EXPECT_EQ(inner.bounds.left, mark.bounds.left + 20);
    Release();
}

TEST_F(NestedTextTest, AOneLineNestedTextSitsLevelWithItsMark) {
    SetAreas(&memory, document, {{0, 0, 1000, 400}});
    Insert("ab", 0);
    const NestedTextRef text = Nest(1, "inner");
    DocumentRecord* const record = Record();
    LayOutAll(record);
    TextBlock main = FirstBlock(record->textBlocks);
    const LinePoint mark = *MarkLinePoint(&main, 0);
    UnuseMemory(main.linePoints);
    const NestedTextContext placed = First(text);
    const TextBlock inner = FirstBlock(placed.textBlocks);
    const LinePoint line = WithRecords<LinePoint>(inner.linePoints, [](std::span<LinePoint> p) { return p[0]; });
    // Level = rectangle bottom less the text top, for the mark and for the nested text's line.
    EXPECT_EQ(line.bounds.bottom - line.textTop, mark.bounds.bottom - mark.textTop);
    EXPECT_EQ(line.bounds.left, mark.bounds.left) << "the margins go around the lines only when drawn";
    // The nested text and its mark are equally wide, so what follows on the line starts behind the
    // nested text.
    EXPECT_EQ(placed.bounds.right - placed.bounds.left, mark.bounds.right - mark.bounds.left);

    // A point inside it finds it, and a button-down there makes it current.
    const Point inside{line.bounds.top + 1, line.bounds.left + 1};
    EXPECT_EQ(FindNestedTextAtPoint(record, &inside), text);
    // The record is released first, since kxDragSelectNested takes the document and not the
    // record.
    Release();
    EXPECT_EQ(kxDragSelectNested(document, &inside), 1);
    DocumentRecord* const again = Record();
    EXPECT_EQ(again->currentNestedText, text);
    EXPECT_EQ(again->lastNestedText, text);
    DisposeNonNilMemory(kxSaveNestingPath(again, true));
    Release();
}

TEST_F(NestedTextTest, RemovingAStyleRecordRenumbersNestedRunsAndInsertionStyles) {
    Insert("ab", 0);
    const NestedTextRef text = Nest(1, "in");
    // Index 3 is written by hand into both places that name a style, the insertion style and the
    // first run. Both have to become 2 once a record before them is gone.
    WithRecord<NestedTextContext>(text, [](NestedTextContext* first) {
        first->insertionStyle = 3;
        WithRecords<FormatRun>(first->styleRuns, [](std::span<FormatRun> runs) { runs[0].index = 3; });
    });
    DocumentRecord* const record = Record();
    RenumberNestedTextRuns(record, 1, 3, false);
    Release();
    const NestedTextContext after = First(text);
    EXPECT_EQ(after.insertionStyle, 2);
    FormatRun run{};
    GetMemoryRecord(after.styleRuns, 0, &run);
    EXPECT_EQ(run.index, 2);
    // No style records were made for the numbers written above, so both places are set to 0 before
    // the document is torn down.
    WithRecord<NestedTextContext>(text, [](NestedTextContext* first) {
        first->insertionStyle = 0;
        WithRecords<FormatRun>(first->styleRuns, [](std::span<FormatRun> runs) { runs[0].index = 0; });
    });
}

}  // namespace
}  // namespace kx::testing
