/*
 * Makes, clones, configures and disposes of documents through the engine's calls, and checks both
 * the answers and the records behind them. The fixture starts the engine and clears the
 * notification counts, so a count of 1 belongs to the running test. A test makes its documents
 * first, then looks into a record either through UseRecord, which must be paired with UnuseMemory,
 * or through WithRecord for a single look. Several calls that allocate run inside Try, which turns
 * a failure into a code to compare. Documents are disposed of before the blocks that the test
 * itself allocated and shared with them.
 */
#include "document/life/document.h"

#include "document/life/new_document.h"
#include "document/life/settings.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

TEST_F(DocumentTest, ANewDocumentHoldsOneEmptyBlockAndTheDefaultRecords) {
    const DocumentRef ref = NewDocument(DocumentAttribute::fixedLineHeight | DocumentAttribute::deviceFromGlobals);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(notified[Raw(DocumentNotifyVerb::documentMade)], 1);
    // The record stays in use up to UnuseMemory near the end, so the pointer can be read directly
    // by all the checks between.
    DocumentRecord* const doc = UseRecord<DocumentRecord>(ref);
    EXPECT_EQ(doc->textLength, 0);
    EXPECT_EQ(doc->globals, &globals);
    EXPECT_EQ(doc->docRef, ref);
    EXPECT_EQ(doc->memoryId, GetMemoryID(ref));
    // The stored attributes are more than the ones passed: fixedLineHeight brings the bits of
    // fixedLineHeightBrings with it.
    EXPECT_EQ(doc->attributes,
              DocumentAttribute::fixedLineHeight | fixedLineHeightBrings | DocumentAttribute::deviceFromGlobals)
        << "the device bit comes from the default device, not from the caller";
    EXPECT_EQ(doc->docInfo.flags, DocInfoFlags::layOutPastLastArea);
    EXPECT_EQ(doc->docInfo.pageCount, 1);
    EXPECT_EQ(doc->recordVersion, currentRecordVersion);
    EXPECT_EQ(doc->scrollAlignMaskH, ~uint32_t{0});
    // GetMemorySize counts records, not bytes: one TextBlock, whose start and end are both 0.
    EXPECT_EQ(GetMemorySize(doc->textBlocks), 1);
    const TextBlock block = WithRecord<TextBlock>(doc->textBlocks, [](TextBlock* b) { return *b; });
    EXPECT_EQ(block.startOffset, 0);
    EXPECT_EQ(block.endOffset, 0);
    // Even an empty text has two runs in each list, a first one at 0 and a closing one at 2, which
    // lies past the text length of 0. The source link list below ends at the same 2.
    for (const MemoryRef list : {doc->styleRuns, doc->parRuns}) {
        EXPECT_EQ(Runs(list), (std::vector<FormatRun>{{0, 0, 0}, {2, 0, 0}}));
    }
    const StyleInfo style = WithRecord<StyleInfo>(doc->styles, [](StyleInfo* s) { return *s; });
    EXPECT_EQ(GetMemorySize(doc->styles), 1);
    // Two uses are the starting count of a document that shares nothing; the clone test below
    // expects a third.
    EXPECT_EQ(style.useCount, 2);
    // The fixture's install procedure overwrites the ascent with the whole points of the size, so
    // 12 shows that this procedure ran on the default style.
    EXPECT_EQ(style.ascent, 12) << "installed";
    EXPECT_EQ(WithRecord<ParInfo>(doc->pars, [](ParInfo* p) { return p->useCount; }), 2);
    EXPECT_EQ(WithRecord<HyperlinkRecord>(doc->sourceLinks, [](HyperlinkRecord* l) { return l->endOffset; }), 2);
    // The mask leaves just the purge priority. The document's own block and its run list are given
    // different ones, 255 and 160.
    EXPECT_EQ(GetMemoryFlags(ref) & MemoryFlags::purgePriority, static_cast<MemoryFlags>(255));
    EXPECT_EQ(GetMemoryFlags(doc->styleRuns) & MemoryFlags::purgePriority, static_cast<MemoryFlags>(160));
    UnuseMemory(ref);
    kxDispose(ref);
    EXPECT_EQ(notified[Raw(DocumentNotifyVerb::documentFreed)], 1);
}

TEST_F(DocumentTest, LaterBlocksDoNotCarryTheDocumentsId) {
    // Read before the document exists, so that the last check covers the blocks of the document
    // and the later one together.
    const int32_t before = memory.bytesAllocated;
    const DocumentRef ref = NewDocument();
    const int32_t id = WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) { return d->memoryId; });
    const MemoryRef later = kxAllocateNewRef(&memory, 4, 1, 0, 0);
    EXPECT_NE(GetMemoryID(later), id);
    kxDispose(ref);
    // The later block is still allocated here, so a total of 0 also shows that it is not counted
    // under the document's id.
    EXPECT_EQ(MemoryTotalWithID(&memory, id, false), 0);
    DisposeMemory(later);
    EXPECT_EQ(memory.bytesAllocated, before) << "disposal gives back all the document took";
}

TEST_F(DocumentTest, DisposingLeavesTheFileListsOtherEntries) {
    const DocumentRef first = NewDocument();
    const DocumentRef second = NewDocument();
    // The test builds the file list itself, with the first document in place 1 and the second in
    // place 2; kxFindFileDocument counts from 1 and answers 0 for a document not listed.
    memory.fileDocuments = kxAllocateNewRef(&memory, sizeof(DocumentRef), 2, 0, 0);
    WithRecords<DocumentRef>(memory.fileDocuments, [&](std::span<DocumentRef> entries) {
        entries[0] = first;
        entries[1] = second;
    });
    EXPECT_EQ(kxFindFileDocument(&memory, second), 2);
    // Disposing must take the document's own entry out of the list, or the list would go on naming
    // a freed document. The other entry keeps place 1.
    kxDispose(second);
    EXPECT_EQ(GetMemorySize(memory.fileDocuments), 1);
    EXPECT_EQ(kxFindFileDocument(&memory, first), 1);
    EXPECT_EQ(kxFindFileDocument(&memory, second), 0);
    kxDispose(first);
    memory.fileDocuments = DisposeMemory(memory.fileDocuments);
    // A null document is accepted; the test has nothing to compare and just needs the call to
    // return.
    kxFreeDocument(nullptr);
}

TEST_F(DocumentTest, AClonePointsAtTheSourcesTablesAndLeavesThemWhenDisposed) {
    const DocumentRef source = NewDocument();
    DocumentRef clone = nullptr;
    ASSERT_EQ(
        Try(&memory, [&] { clone = kxNewShared(source, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{}); }),
        FailureCode::none);
    // Both records are copied by value after the clone is made, so the source's copy already has
    // its tablesShared mark and its table reference can still be used once the clone is gone.
    const DocumentRecord cloneRecord = WithRecord<DocumentRecord>(clone, [](DocumentRecord* d) { return *d; });
    const DocumentRecord sourceRecord = WithRecord<DocumentRecord>(source, [](DocumentRecord* d) { return *d; });
    EXPECT_EQ(cloneRecord.styles, sourceRecord.styles);
    EXPECT_EQ(cloneRecord.pageArea, sourceRecord.pageArea);
    EXPECT_EQ(cloneRecord.shareFlags, ShareFlags::tables | ShareFlags::device | ShareFlags::visibleArea |
                                          ShareFlags::pageArea | ShareFlags::exclusionArea);
    EXPECT_TRUE(Has(sourceRecord.attributes2, DocumentAttribute2::tablesShared));
    // The clone counts as one more use of the shared style: 2 for the source alone, 3 with the
    // clone.
    EXPECT_EQ(WithRecord<StyleInfo>(sourceRecord.styles, [](StyleInfo* s) { return s->useCount; }), 3);
    kxDispose(clone);
    EXPECT_EQ(GetMemorySize(sourceRecord.styles), 1) << "the source's table outlives the clone";
    kxDispose(source);
}

TEST_F(DocumentTest, ADocumentLikeAnotherOwnsCopiesOfItsInformationBlocks) {
    const DocumentRef source = NewDocument();
    // The title is made after the source, so it does not carry the source's id, and the test
    // disposes of it itself at the end.
    const MemoryRef title = NewMemoryFromBytes(&memory, "T", 1, 2);
    WithRecord<DocumentRecord>(source, [&](DocumentRecord* d) {
        d->docInfo.title = title;
        d->docInfo.pageGapV = 7;
        d->attributes2 = DocumentAttribute2::markColor;
    });
    DocumentRef like = nullptr;
    ASSERT_EQ(Try(&memory, [&] { like = kxNewDocumentLike(source); }), FailureCode::none);
    const DocumentRecord copy = WithRecord<DocumentRecord>(like, [](DocumentRecord* d) { return *d; });
    EXPECT_EQ(copy.docInfo.pageGapV, 7);
    EXPECT_EQ(copy.attributes2, DocumentAttribute2::markColor);
    ASSERT_NE(copy.docInfo.title, nullptr);
    // The copy must be a different block with equal bytes, tagged with the new document's id. With
    // a shared reference, disposing of one document could free the title of the other.
    EXPECT_NE(copy.docInfo.title, title);
    EXPECT_TRUE(EqualMemory(copy.docInfo.title, title));
    EXPECT_EQ(GetMemoryID(copy.docInfo.title), copy.memoryId);
    kxDispose(like);
    kxDispose(source);
    DisposeMemory(title);
}

TEST_F(DocumentTest, DocInfoFlagsFollowTheirRules) {
    const DocumentRef ref = NewDocument();
    // A page area that repeats down is also made bounded, no flags at all become
    // layOutPastLastArea, and a bounded area alone is stored as given.
    const struct {
        DocInfoFlags given;
        DocInfoFlags stored;
    } cases[] = {
        {DocInfoFlags::pagesRepeatDown, DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea},
        {DocInfoFlags{}, DocInfoFlags::layOutPastLastArea},
        {DocInfoFlags::boundedPageArea, DocInfoFlags::boundedPageArea},
    };
    // Each round reads the whole DocInfo and replaces just the flags. The second case gives none
    // after the first stored two, so it also shows that old flags are not kept.
    for (const auto& c : cases) {
        DocInfo info{};
        kxGetDocInfo(ref, &info);
        info.flags = c.given;
        kxSetDocInfo(ref, &info, 0, DrawMode::none);
        kxGetDocInfo(ref, &info);
        EXPECT_EQ(info.flags, c.stored) << Raw(c.given);
    }
    // The change flags are cleared so that what the next checks see comes from the calls that
    // follow, not from the rounds above.
    WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) { d->device.changeFlags = DeviceChangeFlags{}; });
    DocInfo info{};
    kxGetDocInfo(ref, &info);
    // A new background colour moves nothing, so neither the page area nor the page settings may be
    // marked changed. The gap set further down alters the layout and must mark both.
    info.pageBackground = 0x123456;
    kxSetDocInfo(ref, &info, 1, DrawMode::none);
    WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) {
        EXPECT_FALSE(Has(d->device.changeFlags, DeviceChangeFlags::pageArea));
        EXPECT_FALSE(Has(d->attributes, DocumentAttribute::pageSettingsChanged));
    });
    info.pageGapH = 3;
    kxSetDocInfo(ref, &info, 1, DrawMode::none);
    WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) {
        EXPECT_TRUE(Has(d->device.changeFlags, DeviceChangeFlags::pageArea));
        EXPECT_TRUE(Has(d->attributes, DocumentAttribute::pageSettingsChanged));
    });
    kxDispose(ref);
}

TEST_F(DocumentTest, AttributesAnswerWhetherTheyChanged) {
    const DocumentRef ref = NewDocument();
    EXPECT_EQ(kxSetAttributes(ref, DocumentAttribute::fixedLineHeight), 1);
    // Laying the text out again marks the select points stale: that bit is the engine's, not the host's.
    EXPECT_EQ(kxGetAttributes(ref) & ~DocumentAttribute::selectPointsStale,
              DocumentAttribute::fixedLineHeight | fixedLineHeightBrings | DocumentAttribute::deviceFromGlobals);
    // Giving the same attributes again answers 0, although the stored set also holds the brought
    // bits, the device bit and perhaps the stale mark: those extra bits do not count as a
    // difference.
    EXPECT_EQ(kxSetAttributes(ref, DocumentAttribute::fixedLineHeight), 0);
    EXPECT_EQ(kxGetChangeCount(ref), 1) << "noWrap came on";
    EXPECT_EQ(kxSetAttributes2(ref, DocumentAttribute2::markColor), 1);
    EXPECT_EQ(kxSetAttributes2(ref, DocumentAttribute2::markColor), 0);
    kxDispose(ref);
}

// Hiding hidden text moves the selection off it: an empty range goes and the others stay counted, and a caret
// left in hidden text moves, the insertion offset with it, and takes the style it lands in.
TEST_F(DocumentTest, HidingHiddenTextMovesTheSelectionOffIt) {
    const DocumentRef ref = NewDocument();
    const std::string text = "abcdefghij";
    kxInsert(ref, reinterpret_cast<const uint8_t*>(text.data()), 10, 0, InsertMode::data, 0, DrawMode::none);
    // The mask picks what is applied: -1 in the hidden word lets that attribute through, and the
    // zeros elsewhere leave the rest of the style as it was.
    StyleInfo hidden{};
    StyleInfo mask{};
    AttributeWord(hidden, StyleAttribute::hidden) = 1;
    AttributeWord(mask, StyleAttribute::hidden) = -1;
    const OffsetPair hiddenRange{4, 6};
    kxSetStyleInfo(ref, &hiddenRange, &hidden, &mask, DrawMode::none);
    // Answers the range count with the offsets of all select points, two for each range. The
    // points are used inside the document's own use and must be given up there.
    auto selection = [&] {
        return WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) {
            std::vector<int32_t> offsets;
            const std::span points = UseRecords<SelectPoint>(d->selectPoints);
            for (const SelectPoint& point : points) offsets.push_back(point.offset);
            UnuseMemory(d->selectPoints);
            return std::pair{static_cast<int32_t>(d->rangeCount), offsets};
        });
    };

    // Of the three ranges, 4 to 5 lies wholly in the hidden 4 to 6 and has nothing left to select
    // once that text is hidden; 0 to 2 and 7 to 9 do not touch it.
    kxSetSelection(ref, 0, 2, {}, DrawMode::none);
    kxSetSelection(ref, 4, 5, SelectionModifiers::addRange, DrawMode::none);
    kxSetSelection(ref, 7, 9, SelectionModifiers::addRange, DrawMode::none);
    ASSERT_EQ(selection().first, 3);
    kxSetAttributes(ref, DocumentAttribute::hideHiddenText);
    EXPECT_EQ(selection(), (std::pair{2, std::vector<int32_t>{0, 2, 7, 9}})) << "the hidden range went";

    // The hidden text is shown again so that a caret can be placed inside it, at 5.
    kxSetAttributes(ref, {});
    kxSetSelection(ref, 5, 5, {}, DrawMode::none);
    kxSetAttributes(ref, DocumentAttribute::hideHiddenText);
    // A caret has a range count of 0 but still two points, both moved from 5 to the end of the
    // hidden text at 6.
    EXPECT_EQ(selection(), (std::pair{0, std::vector<int32_t>{6, 6}}));
    WithRecord<DocumentRecord>(ref, [&](DocumentRecord* d) {
        EXPECT_EQ(d->insertionOffset, 6);
        const StyleInfo caret =
            WithRecords<StyleInfo>(d->styles, [&](std::span<StyleInfo> s) { return s[d->insertionStyle]; });
        EXPECT_EQ(AttributeWord(caret, StyleAttribute::hidden), 0);
    });
    kxDispose(ref);
}

TEST_F(DocumentTest, HostValuesAndExtraSlots) {
    const DocumentRef ref = NewDocument();
    // The first claim holds: 6 is refused while 5 owns the document, and claiming with 0 gives it
    // up.
    EXPECT_EQ(kxClaimDocument(ref, 5), 1);
    EXPECT_EQ(kxClaimDocument(ref, 6), 0);
    EXPECT_EQ(kxGetOwnerValue(ref), 5);
    EXPECT_EQ(kxClaimDocument(ref, 0), 1);
    EXPECT_EQ(kxGetOwnerValue(ref), 0);

    EXPECT_EQ(kxFirstFreeExtraSlot(ref), 16);
    EXPECT_EQ(kxGetExtraSlot(ref, 3), 0);
    // Slots run from -16, so slot n is entry n + 16. The first set makes the 16 entries for -16 to
    // -1, and setting slot 20 grows the block to 20 + 16 + 1 = 37.
    ASSERT_EQ(Try(&memory, [&] { kxSetExtraSlot(ref, 7, -16); }), FailureCode::none);
    // Read once and used again after the growth: the block is resized under the same reference.
    const MemoryRef slots = WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) { return d->extraSlots; });
    EXPECT_EQ(GetMemorySize(slots), 16);
    EXPECT_EQ(kxGetExtraSlot(ref, -16), 7);
    EXPECT_EQ(kxGetExtraSlot(ref, -17), 0);
    // Slot -17 lies below the lowest one, so the set is ignored without a failure, which is why it
    // needs no Try.
    kxSetExtraSlot(ref, 9, -17);
    ASSERT_EQ(Try(&memory, [&] { kxSetExtraSlot(ref, 5, 20); }), FailureCode::none);
    EXPECT_EQ(GetMemorySize(slots), 37);
    EXPECT_EQ(kxGetExtraSlot(ref, 20), 5);
    EXPECT_EQ(kxGetExtraSlot(ref, 21), 0);
    kxSetExtraSlot(ref, 1, 0);
    kxSetExtraSlot(ref, 1, 1);
    // The answer is an entry number counted from slot 0's entry, 16. With slots 0 and 1 filled it
    // is 18, while free entries below 16 are passed over.
    EXPECT_EQ(kxFirstFreeExtraSlot(ref), 18);

    const MemoryRef host = kxAllocateNewRef(&memory, 1, 4, 0, 0);
    kxSetHostRef(ref, host);
    kxSetHostRef(ref, host);
    EXPECT_EQ(kxGetHostRef(ref), host) << "the same ref is kept, not disposed of";
    kxDispose(ref);
    // The host's block outlives the document, so its maker frees it.
    DisposeMemory(host);
}

TEST_F(DocumentTest, TextSizeAndHeight) {
    const DocumentRef ref = NewDocument();
    EXPECT_EQ(kxTextSize(ref), 0);
    EXPECT_EQ(kxTotalTextHeight(ref, 0), 0);
    // The height comes from the stored bounds, bottom less top: 60 - 10 = 50.
    WithRecord<DocumentRecord>(ref, [](DocumentRecord* d) { d->textBounds = {10, 0, 60, 100}; });
    EXPECT_EQ(kxTotalTextHeight(ref, 0), 50);
    kxDispose(ref);
}

}  // namespace
}  // namespace kx::testing
