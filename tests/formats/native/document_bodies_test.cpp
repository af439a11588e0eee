// What the engine's own key procedures write into each record of the document file and read back: the fields of
// the document, its information record, selection and lists, the text with its nested texts and links, the
// gates of older files, and records whose counts the data cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "formats/native/document_bodies.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/format_block.h"
#include "layout/layout_probe.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "native_file.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/file_keys.h"

namespace kx::testing {
namespace {

// Runs the default key procedures on one record at a time: WriteKey makes the record of a key from
// the fixture's document, and ReadKey reads it into a second document, `target`, as a file of a
// chosen version would be read. Both work on the shared block `data`, which tests may also pack by
// hand, and a read leaves it in place, so one record can be read again with another count or
// version. `target` is made on first use and kept until TearDown unless a test disposes of it, so
// a later read meets what an earlier one left there. The tests of whole files further down go
// through kxWriteDocument and kxReadDocument instead.
class DocumentBodiesTest : public WithFileKeyHandlers<WithPackedData<DocumentFixture>> {
protected:
    void TearDown() override {
        // The target was made from the fixture's globals, so it has to go before the base class
        // takes those down.
        if (target != nullptr) kxDispose(target);
        WithFileKeyHandlers::TearDown();
    }

    // A fresh document to read into, disposed of after the test.
    DocumentRecord* Target() {
        // Puts the record in use, so each call has to be matched by ReleaseTarget().
        if (target == nullptr) target = kxNewEmptyDocument(&globals);
        return static_cast<DocumentRecord*>(UseMemory(target));
    }
    void ReleaseTarget() { UnuseMemory(target); }

    // The record the default write procedure makes of `key` for the fixture's document; answers its header value.
    int32_t WriteKey(FileKey key, int32_t header = 0) {
        // `header` goes in as given and may be changed by the write procedure; for lists it comes
        // back as the number of records written, which ReadKey then needs as its `header`.
        NewData();
        int32_t units = 0;
        EXPECT_EQ(kxDefaultKeyWriteProc(Record(), key, data, &header, nullptr, &units), 1);
        Release();
        return header;
    }
    // Reads the record into the target document as a file of `version` would.
    FailureCode ReadKey(FileKey key, int32_t header, int32_t version = currentRecordVersion, void* extra = nullptr) {
        DocumentRecord* const record = Target();
        record->recordVersion = version;
        // The reader makes the document's memory id current for the blocks the records bring.
        const int32_t previousId = memory.currentMemoryId;
        memory.currentMemoryId = record->memoryId;
        int32_t length = GetMemorySize(data);
        // Try turns a failure raised inside the read into a code, so the lines below put the
        // memory id back and release the target whether or not the read succeeded.
        const FailureCode failure =
            Try(&memory, [&] { EXPECT_EQ(kxDefaultKeyReadProc(record, key, data, &header, extra, &length), 1); });
        memory.currentMemoryId = previousId;
        ReleaseTarget();
        return failure;
    }

    // Starts a record with an empty block, so that no bytes of the record before it are read
    // along.
    void NewData() {
        data = DisposeNonNilMemory(data);
        data = kxAllocateNewRef(&memory, 1, 0, 64, false);
    }

    DocumentRef target = nullptr;
};

void Longs(PackStream* out, std::initializer_list<int32_t> values) {
    for (const int32_t value : values) PackNumber(out, PackKind::number32, value);
}

// The block is exactly as long as the string and gets no terminating zero. A caller that wants one
// counts it in, as std::string("Title", 6) does.
MemoryRef BytesBlock(MemoryGlobals* memory, int32_t memoryId, const std::string& bytes) {
    const MemoryRef block = AllocateMemoryWithID(memory, 1, static_cast<int32_t>(bytes.size()), 0, memoryId);
    std::memcpy(UseMemory(block), bytes.data(), bytes.size());
    UnuseMemory(block);
    return block;
}

// A list that does not exist and a list with no records both count as 0.
int32_t SizeOrZeroForTest(MemoryRef block) {
    return block != nullptr ? GetMemorySize(block) : 0;
}

std::string BlockBytes(MemoryRef block) {
    // Distinct from the empty string, so that a missing block cannot pass for an empty one.
    if (block == nullptr) return "(none)";
    std::string bytes(static_cast<const char*>(UseMemory(block)), static_cast<size_t>(GetMemorySize(block)));
    UnuseMemory(block);
    return bytes;
}

TEST_F(DocumentBodiesTest, TheDocumentHeaderCarriesItsFieldsAndDropsTheRunTimeBits) {
    DocumentRecord* const source = Record();
    source->sourcePlatform = 0x100000;
    // Smart quotes are kept in the file; printing and the shown caret describe the running program
    // and must not come back. In the line below, notFromFile is dropped in the same way.
    source->attributes = DocumentAttribute::smartQuotes | DocumentAttribute::printing | DocumentAttribute::caretShown;
    source->attributes2 = DocumentAttribute2::appendFontsOnRead | DocumentAttribute2::notFromFile;
    source->spareValue = 5;
    source->savedValue2 = -2;
    source->savedValue3 = 3;
    source->savedValue4 = 4;
    source->resolution = 0x00600078;
    source->tabBase = -1;
    source->scrollUnitH = -3;
    source->scrollAppendV = 12;
    source->scrollAlignMaskV = 0xFFFFFFF0;
    source->trackAnchor = {4, 9};
    source->trackRange = {2, 11};
    source->scrollPosition = {10, 20};
    source->scale.origin = {1, 2};
    source->scaleFactor = 0x00020001;
    source->textBounds = {1, 2, 300, 400};
    source->pageColor = {0xFFFF, 2, 3, 0};
    source->device.origin = {6, 7};
    source->systemDirection = -1;
    source->refCon = static_cast<HostValue>(0x1234);
    source->uniqueIdCounter = 77;
    source->visOrigin = {7, 8};
    source->currentNamedStyle = 3;
    // A copy to compare with, taken while the record is still in use.
    const DocumentRecord written = *source;
    Release();
    WriteKey(FileKey::documentHeader);
    ASSERT_EQ(ReadKey(FileKey::documentHeader, 0), FailureCode::none);
    DocumentRecord* const back = Target();
    EXPECT_EQ(back->recordVersion, currentRecordVersion);
    EXPECT_EQ(back->sourcePlatform, 0x100000);
    // The read sets readingFile itself. Whether deviceFromGlobals is set is left open: its value
    // in the result is put on the expected side too.
    EXPECT_EQ(back->attributes, DocumentAttribute::smartQuotes | DocumentAttribute::readingFile |
                                    (back->attributes & DocumentAttribute::deviceFromGlobals));
    EXPECT_EQ(back->attributes2, DocumentAttribute2::appendFontsOnRead);
    EXPECT_EQ(back->spareValue, 5);
    EXPECT_EQ(back->savedValue2, -2);
    EXPECT_EQ(back->savedValue3, 3);
    EXPECT_EQ(back->savedValue4, 4);
    EXPECT_EQ(back->resolution, written.resolution);
    EXPECT_EQ(back->tabBase, -1);
    EXPECT_EQ(back->scrollUnitH, -3);
    EXPECT_EQ(back->scrollAppendV, 12);
    EXPECT_EQ(back->scrollAlignMaskV, 0xFFFFFFF0);
    EXPECT_EQ(std::memcmp(&back->trackAnchor, &written.trackAnchor, sizeof(OffsetPair)), 0);
    EXPECT_EQ(std::memcmp(&back->trackRange, &written.trackRange, sizeof(OffsetPair)), 0);
    EXPECT_EQ(std::memcmp(&back->scrollPosition, &written.scrollPosition, sizeof(Point)), 0);
    // The scroll position is given to drawOrigin as well, though the source never set that field.
    EXPECT_EQ(std::memcmp(&back->drawOrigin, &written.scrollPosition, sizeof(Point)), 0);
    EXPECT_EQ(std::memcmp(&back->scale.origin, &written.scale.origin, sizeof(Point)), 0);
    EXPECT_EQ(back->scaleFactor, 0x00020001);
    // The source set scaleFactor alone; the read gives the same value to both places.
    EXPECT_EQ(back->scale.factor, 0x00020001);
    EXPECT_EQ(std::memcmp(&back->textBounds, &written.textBounds, sizeof(Rectangle)), 0);
    EXPECT_EQ(std::memcmp(&back->pageColor, &written.pageColor, sizeof(EngineColor)), 0);
    EXPECT_EQ(std::memcmp(&back->device.origin, &written.device.origin, sizeof(Point)), 0);
    EXPECT_EQ(back->systemDirection, -1);
    EXPECT_EQ(back->refCon, static_cast<HostValue>(0x1234));
    EXPECT_EQ(back->uniqueIdCounter, 77);
    EXPECT_EQ(std::memcmp(&back->visOrigin, &written.visOrigin, sizeof(Point)), 0);
    EXPECT_EQ(back->currentNamedStyle, 3);
    ReleaseTarget();
}

TEST_F(DocumentBodiesTest, OlderHeadersHaveOneMoreNumberAndMayEndAfterTheTextBounds) {
    const auto header = [&](int32_t version, bool full) {
        Write([&](PackStream* out) {
            Longs(out, {version, 0x101, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            for (int index = 0; index < 4; ++index) PackNumber(out, PackKind::number16, 0);
            // The last four numbers are the text bounds in the order top, left, bottom, right, so
            // bottom is 3 and right is 4.
            Longs(out, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4});
            if (!full) return;
            // The page colour, the first field that a short record lacks.
            for (int index = 0; index < 4; ++index) PackNumber(out, PackKind::number16, 9);
            // The 99 is the extra number of the older layout. If it were not read, the style
            // number 4 packed after it would be looked for in the wrong place.
            Longs(out, {0, 0, 1, 0, 0, 0, 0, 0, 0, 99});
            PackNumber(out, PackKind::number16, 4);
        });
    };
    // ReadKey sets the current version here, so the older layout is recognised by the version
    // number at the start of the record itself.
    header(0x00010016, true);
    ASSERT_EQ(ReadKey(FileKey::documentHeader, 0), FailureCode::none);
    DocumentRecord* record = Target();
    EXPECT_EQ(record->currentNamedStyle, 4);  // the number before it was read and dropped
    EXPECT_EQ(record->pageColor.red, 9);
    EXPECT_EQ(record->textBounds.right, 4);
    const EngineColor colour = record->pageColor;
    ReleaseTarget();
    // A record that ends after the text bounds is accepted. The fields behind them keep what the
    // target already had, here the colour of 9s from the first read.
    header(currentRecordVersion, false);
    ASSERT_EQ(ReadKey(FileKey::documentHeader, 0), FailureCode::none);
    record = Target();
    EXPECT_EQ(std::memcmp(&record->pageColor, &colour, sizeof colour), 0);
    EXPECT_EQ(record->textBounds.bottom, 3);
    ReleaseTarget();
}

TEST_F(DocumentBodiesTest, DocumentInformationComesBackWithItsBlocks) {
    DocumentRecord* const source = Record();
    DocInfo& info = source->docInfo;
    info.flags = DocInfoFlags::pagesRepeatDown | DocInfoFlags::extraMarginsApply;
    info.keptValue = -1;
    info.unsavedValues[0] = 42;  // not in the file
    info.invisiblesValue = -4;
    info.pageCount = 0xFFFF;
    info.minPageRect = {0, 0, 792, 612};
    info.extraMargins = {72, 54, 72, 54};
    info.keptBytes[1] = 0xFE;
    info.keptShorts2[3] = -9;
    info.keptPairs[9] = {-7, 8};
    info.keptValues6[6] = 66;
    info.keptValues7[7] = 77;
    info.keptValue8 = 88;
    info.pageBackground = 0x00C0FFEE;
    info.pageFrame = 0x01020304;
    // The 6 counts the terminating zero, which has to come back with the text.
    info.title = BytesBlock(&memory, source->memoryId, std::string("Title", 6));
    info.keptBlocks[2] = BytesBlock(&memory, source->memoryId, "kept");
    DocInfo expected = info;
    Release();
    WriteKey(FileKey::docInfo);
    ASSERT_EQ(ReadKey(FileKey::docInfo, 0), FailureCode::none);
    DocumentRecord* const back = Target();
    EXPECT_EQ(BlockBytes(back->docInfo.title), std::string("Title", 6));
    // A missing block is written as nothing, so the blocks after it move up.
    EXPECT_EQ(BlockBytes(back->docInfo.keptBlocks[0]), "kept");
    EXPECT_EQ(back->docInfo.keptBlocks[2], nullptr);
    EXPECT_EQ(back->docInfo.keptBlock, nullptr);
    DocInfo read = back->docInfo;
    // Block references differ between two documents, and the contents were compared above. They
    // are evened out here so that one memcmp can cover the remaining fields, including those this
    // test never set.
    read.title = expected.title;
    read.keptBlocks[0] = nullptr;
    read.keptBlocks[2] = expected.keptBlocks[2];
    expected.unsavedValues[0] = read.unsavedValues[0];
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
    ReleaseTarget();
}

TEST_F(DocumentBodiesTest, SelectionListsAndTablesRoundTrip) {
    DocumentRecord* const source = Record();
    // One range takes two points; the other two are given values as well, to show below that they
    // are not kept.
    SetMemorySize(source->selectPoints, 4);
    WithRecords<SelectPoint>(source->selectPoints, [](std::span<SelectPoint> points) {
        for (int32_t index = 0; index < 4; ++index) {
            points[static_cast<size_t>(index)] = SelectPoint{};
            points[static_cast<size_t>(index)].offset = 3 * index;
            points[static_cast<size_t>(index)].unitRange = {index, index + 1};
            points[static_cast<size_t>(index)].point = {-index, 10};
            points[static_cast<size_t>(index)].linePointIndex = 0xFFFF;
            points[static_cast<size_t>(index)].caretH = 5 + index;
            points[static_cast<size_t>(index)].caretH2 = 50 + index;
        }
    });
    source->rangeCount = 1;
    source->copiedRanges = AllocateMemoryWithID(&memory, sizeof(OffsetPair), 2, 0, source->memoryId);
    WithRecords<OffsetPair>(source->copiedRanges, [](std::span<OffsetPair> pairs) {
        pairs[0] = {1, 5};
        pairs[1] = {7, 9};
    });
    source->areaAnchors = AllocateClearedMemoryWithID(&memory, sizeof(AreaAnchor), 1, 0, source->memoryId);
    WithRecords<AreaAnchor>(source->areaAnchors, [](std::span<AreaAnchor> anchors) { anchors[0] = {12, 2, 0}; });
    Release();
    // Two points of one range, and the two spare points behind them.
    EXPECT_EQ(WriteKey(FileKey::selection), 2);
    ASSERT_EQ(ReadKey(FileKey::selection, 2), FailureCode::none);
    DocumentRecord* back = Target();
    EXPECT_EQ(back->rangeCount, 1);
    ASSERT_EQ(GetMemorySize(back->selectPoints), 4);
    WithRecords<SelectPoint>(back->selectPoints, [](std::span<SelectPoint> points) {
        EXPECT_EQ(points[1].offset, 3);
        // Point 1 was given the unit range {1, 2}, the point {-1, 10} and a second caret edge of
        // 50 + 1.
        EXPECT_EQ(points[1].unitRange.end, 2);
        EXPECT_EQ(points[1].point.v, -1);
        EXPECT_EQ(points[1].linePointIndex, 0xFFFF);
        EXPECT_EQ(points[1].caretH2, 51);
        // The source held offset 6 here and a caretH of 8 in point 3. Spare points are not in the
        // file and come back as zeros.
        EXPECT_EQ(points[2].offset, 0);
        EXPECT_EQ(points[3].caretH, 0);
    });
    ReleaseTarget();
    // A file before caretH2 gives both edges the one value.
    ASSERT_EQ(ReadKey(FileKey::selection, 1, 9), FailureCode::none);
    back = Target();
    // Two points make a range, so a single one gives 1 / 2 = 0 ranges. With the two spare points
    // the list has 1 + 2 = 3 entries.
    EXPECT_EQ(back->rangeCount, 0);
    ASSERT_EQ(GetMemorySize(back->selectPoints), 3);
    WithRecords<SelectPoint>(back->selectPoints, [](std::span<SelectPoint> points) {
        EXPECT_EQ(points[0].caretH, 5);
        EXPECT_EQ(points[0].caretH2, 5);
    });
    ReleaseTarget();

    EXPECT_EQ(WriteKey(FileKey::pointList), 2);
    ASSERT_EQ(ReadKey(FileKey::pointList, 2), FailureCode::none);
    back = Target();
    ASSERT_EQ(GetMemorySize(back->copiedRanges), 2);
    // Index 1 is the pair {7, 9}.
    EXPECT_EQ(UseRecords<OffsetPair>(back->copiedRanges)[1].end, 9);
    UnuseMemory(back->copiedRanges);
    ReleaseTarget();
    ASSERT_EQ(ReadKey(FileKey::pointList, 0), FailureCode::none);  // a count of 0 removes the list
    EXPECT_EQ(Target()->copiedRanges, nullptr);
    ReleaseTarget();

    EXPECT_EQ(WriteKey(FileKey::areaAnchors), 1);
    ASSERT_EQ(ReadKey(FileKey::areaAnchors, 1, 0x00010016), FailureCode::none);  // too old: not read
    EXPECT_EQ(SizeOrZeroForTest(Target()->areaAnchors), 0);
    ReleaseTarget();
    ASSERT_EQ(ReadKey(FileKey::areaAnchors, 1), FailureCode::none);
    back = Target();
    ASSERT_EQ(GetMemorySize(back->areaAnchors), 1);
    EXPECT_EQ(UseRecords<AreaAnchor>(back->areaAnchors)[0].offset, 12);
    EXPECT_EQ(UseRecords<AreaAnchor>(back->areaAnchors)[0].rectNumber, 2);
    // UseRecords was called twice above, so the block has to be released twice.
    UnuseMemory(back->areaAnchors);
    UnuseMemory(back->areaAnchors);
    ReleaseTarget();
}

TEST_F(DocumentBodiesTest, NamedStylesReplaceOrAppendAndNamesStayInTheirRoom) {
    Write([&](PackStream* out) {
        PackBytes(out, std::string(80, 'n').data(), 80);  // longer than the name's room
        PackNumber(out, PackKind::number16, 4);
        PackNumber(out, PackKind::number16, -1);
        PackBytes(out, "Body", 4);
        PackNumber(out, PackKind::number16, 5);
        PackNumber(out, PackKind::number16, 6);
    });
    // Both passes read into the same target. The first replaces the styles there and leaves 2; the
    // second appends the same 2 and makes 4.
    for (const bool append : {false, true}) {
        DocumentRecord* const record = Target();
        Assign(record->attributes2, DocumentAttribute2::appendStylesOnRead, append);
        ReleaseTarget();
        ASSERT_EQ(ReadKey(FileKey::namedStyles, 2), FailureCode::none);
        const DocumentRecord* const back = Target();
        ASSERT_EQ(GetMemorySize(back->namedStyles), append ? 4 : 2);
        WithRecords<NamedStyle>(back->namedStyles, [](std::span<NamedStyle> styles) {
            const NamedStyle& last = styles.back();
            EXPECT_STREQ(reinterpret_cast<const char*>(last.name), "Body");
            EXPECT_EQ(last.styleId, 5);
            EXPECT_EQ(last.parId, 6);
            // Counting from the end finds the two records just read, whether they stand alone or
            // behind others.
            const NamedStyle& first = styles[styles.size() - 2];
            // 63 of the 80 characters are kept, so the name still has place for its terminating
            // zero.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.name)), std::string(63, 'n'));
            EXPECT_EQ(first.parId, -1);
        });
        ReleaseTarget();
    }
}

// Counts that are negative, or more than the record's data can hold, end the read with badFormat and leave a
// document that is still whole.
TEST_F(DocumentBodiesTest, CountsTheDataCannotHoldAreRefused) {
    Write([&](PackStream* out) { Longs(out, {1, 2, 3, 4}); });
    struct Case {
        FileKey key;
        int32_t count;
    };
    for (const Case& bad :
         {Case{FileKey::textBlocks, -1}, Case{FileKey::textBlocks, 100000}, Case{FileKey::styleRuns, 50},
          Case{FileKey::paragraphRuns, -2}, Case{FileKey::pageArea, 9}, Case{FileKey::exclusionArea, -1},
          Case{FileKey::selection, -3}, Case{FileKey::selection, 0x7FFFFFFF}, Case{FileKey::pointList, 1000},
          Case{FileKey::containerRefCons, 20}, Case{FileKey::exclusionRefCons, -5}, Case{FileKey::namedStyles, 40},
          Case{FileKey::areaAnchors, 9}, Case{FileKey::hyperlinkSources, 30}, Case{FileKey::hyperlinkTargets, -1}}) {
        // ReadKey gives the failure back as a code, so the loop goes on with the same target, and
        // the checks below see what the refused reads together have left behind.
        EXPECT_EQ(ReadKey(bad.key, bad.count), FailureCode::badFormat) << static_cast<int>(bad.key) << " " << bad.count;
    }
    // A refused link list keeps its terminator.
    const DocumentRecord* const back = Target();
    // A list without links still has one record, the terminator, which stands 2 past the text's
    // length and so behind any place a link could start.
    ASSERT_EQ(GetMemorySize(back->targetLinks), 1);
    EXPECT_EQ(UseRecords<HyperlinkRecord>(back->targetLinks)[0].startOffset, back->textLength + 2);
    UnuseMemory(back->targetLinks);
    ReleaseTarget();
}

// The exclusion values are page-placed embeds or plain values as the record's own items show, whatever the
// header said; the document's flag follows what was read.
TEST_F(DocumentBodiesTest, ExclusionValuesAreReadInTheFormTheyHave) {
    DocumentRecord* const source = Record();
    const MemoryRef floating = AllocateClearedMemoryWithID(&memory, sizeof(FloatingEmbed), 1, 0, source->memoryId);
    WithRecords<FloatingEmbed>(floating, [](std::span<FloatingEmbed> records) {
        FloatingEmbed& embed = records[0];
        std::memcpy(embed.name, "figure", 7);
        embed.kind = static_cast<FloatingEmbedKind>(3);
        // Only the alignment belongs in the file; the other three flags are states of the running
        // program and are gone after the read.
        embed.flags = FloatingEmbedFlags::alignRight | FloatingEmbedFlags::selected | FloatingEmbedFlags::changed |
                      FloatingEmbedFlags::linkedOnRead;
        embed.border = 0x01010101;
        embed.background = 0x00FF00;
        embed.drawBounds = {10, 20, 30, 40};
        embed.embedBounds = {8, 18, 32, 42};
    });
    source->excludeRefCons = AllocateMemoryWithID(&memory, sizeof(HostValue), 1, 0, source->memoryId);
    // The list holds plain host values, here a block reference stored as a number.
    UseRecords<HostValue>(source->excludeRefCons)[0] = reinterpret_cast<HostValue>(floating);
    UnuseMemory(source->excludeRefCons);
    // This flag says that the values are references to embeds and not numbers, so it has to be set
    // together with them.
    Assign(source->attributes2, DocumentAttribute2::hasFloatingEmbeds, true);
    Release();
    EXPECT_EQ(WriteKey(FileKey::exclusionRefCons), 1);
    ASSERT_EQ(ReadKey(FileKey::exclusionRefCons, 1), FailureCode::none);
    DocumentRecord* back = Target();
    EXPECT_TRUE(Has(back->attributes2, DocumentAttribute2::hasFloatingEmbeds));
    const auto readRef = reinterpret_cast<MemoryRef>(UseRecords<HostValue>(back->excludeRefCons)[0]);
    UnuseMemory(back->excludeRefCons);
    FloatingEmbed read{};
    GetMemoryRecord(readRef, 0, &read);
    EXPECT_STREQ(reinterpret_cast<const char*>(read.name), "figure");
    EXPECT_EQ(read.kind, static_cast<FloatingEmbedKind>(3));
    EXPECT_EQ(read.flags, FloatingEmbedFlags::alignRight);
    EXPECT_EQ(read.border, 0x01010101u);
    EXPECT_EQ(read.drawBounds.right, 40);
    EXPECT_EQ(read.embedBounds.top, 8);
    EXPECT_EQ(read.embed, nullptr);  // no style carried an embed: id 0
    // The source record was allocated cleared and had no procedure, so the read supplied this one.
    EXPECT_NE(read.proc, nullptr);
    ReleaseTarget();

    // Plain values into a document that had page-placed embeds: numbers, and the flag goes.
    Write([&](PackStream* out) { Longs(out, {-7, 9}); });
    // The record holds two plain numbers, while the target still has the embed from the first read
    // and the flag that goes with it.
    ASSERT_EQ(ReadKey(FileKey::exclusionRefCons, 2), FailureCode::none);
    back = Target();
    EXPECT_FALSE(Has(back->attributes2, DocumentAttribute2::hasFloatingEmbeds));
    ASSERT_EQ(GetMemorySize(back->excludeRefCons), 2);
    // The packed number has 32 bits and the value may be wider, so the sign has to survive the
    // widening.
    EXPECT_EQ(UseRecords<HostValue>(back->excludeRefCons)[0], static_cast<HostValue>(-7));
    UnuseMemory(back->excludeRefCons);
    ReleaseTarget();
}

// A chain of nested texts, each in the one block of the one record of the text above it, `levels` deep.
void PackChain(PackStream* out, int32_t levels) {
    // The fields that do not matter to the nesting are zeros, but each has to be there, because
    // the reader takes the numbers in a fixed order.
    const auto zeros = [&](PackKind kind, int count) {
        for (int index = 0; index < count; ++index) PackNumber(out, kind, 0);
    };
    zeros(PackKind::number32, 21);  // an empty text block
    // The number of nested texts in this block. The chain ends at a block with 0, so `levels` = 3
    // packs four blocks, three of which hold a nested text.
    PackNumber(out, PackKind::number32, levels > 0 ? 1 : 0);
    if (levels == 0) return;
    PackNumber(out, PackKind::number32, 1);  // records
    zeros(PackKind::number32, 28);           // the record's fields
    zeros(PackKind::number32, 4);            // no runs, no links
    PackNumber(out, PackKind::number32, 1);  // blocks
    // The inner block follows directly in the place where the record's own block is expected, so
    // the data is nested depth first.
    PackChain(out, levels - 1);
}

// Follows the first nested text of the first block downwards and counts `text` itself as level 1;
// null gives 0.
int32_t NestingLevels(NestedTextRef text) {
    int32_t levels = 0;
    while (text != nullptr) {
        ++levels;
        NestedTextContext record{};
        GetMemoryRecord(text, 0, &record);
        TextBlock block{};
        GetMemoryRecord(record.textBlocks, 0, &block);
        text = GetMemorySize(block.nestedTextList) > 0 ? UseRecords<NestedTextRef>(block.nestedTextList)[0] : nullptr;
        // The list was put in use only if it had an entry, so it is released only then.
        if (text != nullptr) UnuseMemory(block.nestedTextList);
    }
    return levels;
}

TEST_F(DocumentBodiesTest, NestedTextsAreReadToTheNestingLimitAndNoDeeper) {
    // The limit itself must be accepted and one level more refused. 200 levels shows that the
    // refusal does not depend on being just past the limit.
    for (const int32_t levels : {3, maxNestingDepth, maxNestingDepth + 1, 200}) {
        Write([&](PackStream* out) { PackChain(out, levels); });
        const FailureCode failure = ReadKey(FileKey::textBlocks, 1);
        EXPECT_EQ(failure, levels <= maxNestingDepth ? FailureCode::none : FailureCode::badFormat) << levels;
        // A refused read leaves `target` in place: the next case reads into the same document, and
        // TearDown disposes of the last one.
        if (failure != FailureCode::none) continue;
        DocumentRecord* const back = Target();
        TextBlock block{};
        GetMemoryRecord(back->textBlocks, 0, &block);
        ASSERT_EQ(GetMemorySize(block.nestedTextList), 1);
        const NestedTextRef first = UseRecords<NestedTextRef>(block.nestedTextList)[0];
        UnuseMemory(block.nestedTextList);
        EXPECT_EQ(NestingLevels(first), levels);
        NestedTextContext record{};
        GetMemoryRecord(first, 0, &record);
        // The packed record is all zeros apart from its counts, so this flag was set by the read:
        // a nested text from a file has no layout yet.
        EXPECT_TRUE(Has(record.flags, NestedTextFlags::layOutAgain));
        ReleaseTarget();
        kxDispose(target);
        // Target() makes a new document only when this is null, so the next depth starts without
        // the chain just read.
        target = nullptr;
    }
}

// Passes the fixture's whole document through a file held in a memory block, where the tests above
// handle single records.
class WholeFileBodiesTest : public DocumentBodiesTest {
protected:
    // Answers the block with the finished file, which the caller has to dispose of or give to
    // ReadAll.
    MemoryRef WriteAll() {
        const MemoryRef file = kxAllocateNewRef(&memory, 1, 0, 128, false);
        int32_t position = 0;
        const auto refCon = reinterpret_cast<HostValue>(file);
        EXPECT_EQ(kxWriteDocument(document, &position, nullptr, 0, MemoryWriteProc, refCon, 0), FailureCode::none);
        // Both calls advance the same `position`, so the end key lands directly behind the
        // document.
        EXPECT_EQ(kxWriteEndKey(document, &position, MemoryWriteProc, refCon), FailureCode::none);
        return file;
    }
    void ReadAll(MemoryRef file) {
        // Called just to have `target` made. It is released at once because kxReadDocument takes
        // the reference and not the record.
        Target();
        ReleaseTarget();
        int32_t position = 0;
        EXPECT_EQ(kxReadDocument(target, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(file)),
                  FailureCode::none);
        // ReadAll takes the block over, so a caller must not use it afterwards.
        DisposeMemory(file);
    }
};

TEST_F(WholeFileBodiesTest, LinksAndNestedTextsComeBackWithTheirText) {
    Insert("see the long link and the inner text here\r", 0);
    // 24 + 70 = 94 characters, which fits the 128 of the buffer below with its terminating zero.
    const std::string longTarget = "https://example.invalid/" + std::string(70, 'x');
    const OffsetPair source{4, 8};
    const OffsetPair anchor{9, 13};
    ASSERT_NE(kxAddSourceLink(document, &source, longTarget.c_str(), nullptr, nullptr, LinkType::none, 5, 0, 0, 0,
                              DrawMode::none),
              0);
    ASSERT_NE(kxAddTargetLink(document, &anchor, "here", nullptr, LinkType::htmlAnchor, 0, 0, DrawMode::none), 0);
    const NestedTextRef inner = kxNewNestedText(&memory);
    ASSERT_NE(inner, nullptr);
    const std::string innerText = "inner";
    // Offset 26 lies behind both links, so inserting here does not move them.
    ASSERT_EQ(kxInsertNestedText(document, inner, 26, 0, 0, reinterpret_cast<const uint8_t*>(innerText.data()),
                                 static_cast<int32_t>(innerText.size()), DrawMode::none),
              1);
    ReadAll(WriteAll());
    ExpectConsistent(target, "after the read");
    EXPECT_EQ(DocumentText(target), DocumentText(document));
    char text[128] = {};
    // Offset 5 lies inside the source range 4 to 8, and the 10 asked for below inside the anchor 9
    // to 13.
    ASSERT_TRUE(kxGetLinkText(target, LinkKind::source, 5, text, sizeof text));
    EXPECT_EQ(text, longTarget);
    ASSERT_TRUE(kxGetLinkText(target, LinkKind::target, 10, text, sizeof text));
    EXPECT_STREQ(text, "here");
    DocumentRecord* const back = Target();
    TextBlock block{};
    GetMemoryRecord(back->textBlocks, 0, &block);
    ASSERT_EQ(GetMemorySize(block.nestedTextList), 1);
    const NestedTextRef readInner = UseRecords<NestedTextRef>(block.nestedTextList)[0];
    UnuseMemory(block.nestedTextList);
    // The bytes are compared as well as the count, since a nested text could come back in its
    // place but empty.
    EXPECT_EQ(BlockBytes(kxGetNestedTextBytes(0, readInner, 0)), innerText);
    ReleaseTarget();
}

// Any byte of a rich file changed to any of a few telling values: the read fails or gives a document that can be
// laid out and disposed of, and nothing leaks (the fixture checks).
TEST_F(WholeFileBodiesTest, AFileDamagedAtAnyByteNeverBreaksTheReader) {
    Insert("a table\tcell\rsee the link and the inner text here\r", 0);
    const OffsetPair source{4, 8};
    ASSERT_NE(
        kxAddSourceLink(document, &source, "target", nullptr, nullptr, LinkType::none, 3, 0, 0, 0, DrawMode::none), 0);
    const NestedTextRef inner = kxNewNestedText(&memory);
    ASSERT_EQ(kxInsertNestedText(document, inner, 20, 0, 0, reinterpret_cast<const uint8_t*>("in"), 2, DrawMode::none),
              1);
    const MemoryRef file = WriteAll();
    // The file is kept as a string, so each pass below can start from an undamaged copy and
    // carries just one changed byte.
    const std::string bytes(static_cast<const char*>(UseMemory(file)), static_cast<size_t>(GetMemorySize(file)));
    UnuseMemory(file);
    DisposeMemory(file);
    // Counted after the file's block is gone, so each pass has to come back to exactly this
    // number.
    const int32_t blocksBefore = LiveBlocks();
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (const char value : {'\x00', '\x03', '\xC2', '-', 'F'}) {
            std::string damaged = bytes;
            // The byte already has this value, so the file would not be damaged at all.
            if (damaged[at] == value) continue;
            damaged[at] = value;
            const MemoryRef block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(damaged.size()), 0, false);
            std::memcpy(UseMemory(block), damaged.data(), damaged.size());
            UnuseMemory(block);
            const DocumentRef read = kxNewEmptyDocument(&globals);
            int32_t position = 0;
            // The code that kxReadDocument returns is dropped, because a refused file is as good
            // an outcome here as one that was read. `failure` holds what is raised out of the
            // call.
            const FailureCode failure = Try(&memory, [&] {
                kxReadDocument(read, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(block));
            });
            // Running out of memory would mean that a damaged count or size was taken at its word
            // and allocated.
            EXPECT_NE(failure, FailureCode::outOfMemory) << at;
            // A read that breaks off must not leave its own frame on the list, or a later failure
            // would go to a frame that no longer exists.
            EXPECT_EQ(memory.tryFrames, nullptr);
            // What the read gives is sound enough to be laid out from scratch and paginated.
            DocumentRecord* const record = UseRecord<DocumentRecord>(read);
            // Marks the whole document first, so that the layout below is made anew and does not
            // rest on what the file said.
            MarkAllForLayout(record);
            LayOutAll(record);
            UnuseMemory(read);
            kxFormatThrough(read, record->textLength, 0);
            DisposeMemory(block);
            kxDispose(read);
            // Checked in each pass, so that a leak is reported with the byte and value that caused
            // it and not just at the end of the test.
            EXPECT_EQ(LiveBlocks(), blocksBefore) << "byte " << at << " made " << static_cast<int>(value);
        }
    }
}

TEST_F(WholeFileBodiesTest, SixteenBitBlockTextReadsBackAsTheSameBytes) {
    // Set before the insert, so that the 35 bytes of text cannot fit in one block and have to be
    // divided over several.
    globals.maxBlockSize = 16;
    Insert("first line\rsecond line\rand a third\r", 0);
    // Asks for the text to be written as 16-bit characters; the text read back still has to match
    // byte for byte.
    Assign(Record()->attributes2, DocumentAttribute2::writeWideText, true);
    Release();
    ReadAll(WriteAll());
    EXPECT_EQ(DocumentText(target), DocumentText(document));
    // Equal text does not show that the blocks and runs beneath it agree, so the structure is
    // checked as well.
    ExpectConsistent(target, "after the read");
}

}  // namespace
}  // namespace kx::testing
