/*
 * Checks the routines that walk a document's tables (style runs, style and paragraph records, text
 * blocks, page rectangles and embeds) and either call a host proc for what they find or adjust it
 * in place. The recording procs append to three file-level lists, which StartEngine empties for
 * each test, and the tests compare those lists with what the walk should have visited. Other tests
 * write a state into the records, run one walk and read the records back. Record() is matched by
 * Release() and UseMemory by UnuseMemory throughout, since an unmatched call would leave memory in
 * use.
 */
#include "layout/walks.h"

#include <string>
#include <vector>

#include "document/text/blocks.h"
#include "document/text/text_test_support.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx::testing {
namespace {

// One text callback, with the text copied into a string so that it can be compared after the call
// has returned. For a deletion the position is the one handed over; for an activation it is the
// end of the range.
struct TextCall {
    int32_t runStart;
    int32_t position;
    std::string text;
    bool operator==(const TextCall&) const = default;
};
std::vector<TextCall> textCalls;
// Addresses of the records told of, held untyped so that styles and paragraphs share one list and
// their relative order can be checked.
std::vector<const void*> removed;

// Rectangle and offset are copied by value, because the proc receives pointers.
struct AreaCall {
    int16_t number;
    Rectangle rect;
    Point offset;
};
std::vector<AreaCall> areaCalls;

void RecordDelete(DocumentRecord*, NotifyReason, StyleInfo*, int32_t runStart, int32_t position, const uint8_t* text,
                  int32_t length) {
    textCalls.push_back({runStart, position, std::string(reinterpret_cast<const char*>(text), size_t(length))});
}

void RecordActivate(DocumentRecord*, StyleInfo*, const OffsetPair* range, const uint8_t* text, int16_t, int16_t,
                    DrawMode) {
    // This proc gets no length, so it comes from the range: 2..6 means four characters from the
    // text pointer.
    const int32_t length = range->end - range->begin;
    textCalls.push_back({range->begin, range->end, std::string(reinterpret_cast<const char*>(text), size_t(length))});
}

void RecordStyleRemove(DocumentRecord*, EngineGlobals*, NotifyReason, MemoryRef, StyleInfo* style) {
    removed.push_back(style);
}
void RecordParRemove(DocumentRecord*, NotifyReason, MemoryRef, ParInfo* par) {
    removed.push_back(par);
}

void RecordArea(DocumentRecord*, int16_t number, Rectangle* rect, ScaleRecord*, Point* offset, PageAreaVerb,
                LineDrawContext*) {
    areaCalls.push_back({number, *rect, *offset});
}

class WalksTest : public DocumentFixture {
protected:
    // The base call comes first, since the defaults changed here are the ones it sets up. With
    // blocks this small a run in a ten-character text can reach past one block, which the
    // share-by-share test relies on.
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.maxBlockSize = 4;
        globals.defaultStyle.procs.deleteNotifyProc = RecordDelete;
        globals.defaultStyle.procs.activateProc = RecordActivate;
        textCalls.clear();
        removed.clear();
        areaCalls.clear();
    }

    // Replaces the flags of the range as a whole: the mask has all their bits, so flags not passed
    // in are cleared. Nothing else is masked, and the recording procs taken from the default style
    // stay in place.
    void SetFlags(int32_t begin, int32_t end, StyleFlags flags) {
        StyleInfo style{};
        StyleInfo mask{};
        style.flags = flags;
        mask.flags = static_cast<StyleFlags>(~0u);
        const OffsetPair range{begin, end};
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    }

    // Record 0 of a shape is its bounds and the rectangles start at 1, hence the extra record in
    // the size. Two rectangles make three records, and the bounds are recomputed once the
    // rectangles are written.
    void SetPageRects(std::initializer_list<Rectangle> rects) {
        DocumentRecord* const record = Record();
        SetShapeRect(record->pageArea, nullptr);
        SetMemorySize(record->pageArea, static_cast<int32_t>(rects.size()) + 1);
        Rectangle* const records = static_cast<Rectangle*>(UseMemory(record->pageArea));
        size_t i = 1;
        for (const Rectangle& rect : rects) records[i++] = rect;
        UnuseMemory(record->pageArea);
        RecomputeShapeBounds(record->pageArea);
        Release();
    }

    // Number 0 gives the bounds of the page area, 1 the first rectangle.
    Rectangle PageRect(int32_t number) {
        Rectangle rect{};
        GetMemoryRecord(Record()->pageArea, number, &rect);
        Release();
        return rect;
    }
};

TEST_F(WalksTest, StyleTextProcsSeeTheFlaggedRunsShareByShare) {
    Insert("abcdefghij", 0);
    DocumentRecord* const record = Record();
    kxCallStyleTextProcs(record, nullptr, NotifyReason::textDeleted, 0, 10, StyleTextAction::deleted, 0, 0,
                         DrawMode::none);
    EXPECT_TRUE(textCalls.empty()) << "no style has the notification flag";
    Release();
    SetFlags(2, 7, StyleFlags::textNotifications);
    // The share of [1, 9) from offset 2 ends at the run's end, 7, but only the block it starts in is handed over.
    TextBlock* const block = kxFindTextBlock(Record(), 2, nullptr, false, true);
    const int32_t blockEnd = block->endOffset;
    UnuseMemory(Record()->textBlocks);
    Release();
    Release();
    // The arguments are a start and a length: 1 and 8 cover [1, 9), which overlaps the flagged run
    // 2..7 from offset 2.
    kxCallStyleTextProcs(Record(), nullptr, NotifyReason::textDeleted, 1, 8, StyleTextAction::deleted, 0, 0,
                         DrawMode::none);
    Release();
    // The text stops at the end of the run or of the block, whichever comes first. With a block
    // ending at 4 it would be "cd".
    const std::string expected = std::string("abcdefghij").substr(2, size_t(std::min(7, blockEnd) - 2));
    EXPECT_EQ(textCalls, (std::vector<TextCall>{{2, 2, expected}}));

    textCalls.clear();
    SetFlags(2, 7, StyleFlags::ownActivateProc);
    // Start 4 and length 2 end at 6. A deletion hands over text from where the request and the run
    // begin to overlap, but activation goes back to the run's start, so 2..6 arrives here.
    kxCallStyleTextProcs(Record(), nullptr, NotifyReason::none, 4, 2, StyleTextAction::activated, 1, 2, DrawMode::none);
    Release();
    ASSERT_EQ(textCalls.size(), 1u);
    EXPECT_EQ(textCalls[0].runStart, 2) << "activation hands the run from its own start";
    EXPECT_EQ(textCalls[0].position, 6) << "to the range's end";
}

TEST_F(WalksTest, TablesRemovedAreToldRecordByRecordInOrder) {
    DocumentRecord* const record = Record();
    AddSecondStyle(record);
    // Collected styles first and then paragraphs, in table order, which is the order the walk has
    // to follow.
    std::vector<const void*> expected;
    WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        for (StyleInfo& style : styles) {
            style.procs.removeNotifyProc = RecordStyleRemove;
            expected.push_back(&style);
        }
    });
    WithRecords<ParInfo>(record->pars, [&](std::span<ParInfo> pars) {
        for (ParInfo& par : pars) {
            par.procs.removeNotifyProc = RecordParRemove;
            expected.push_back(&par);
        }
    });
    // Both tables are held in use during the call so that the records cannot move; the test
    // compares their addresses.
    UseMemory(record->styles);
    UseMemory(record->pars);
    kxNotifyTablesRemoved(record, &globals, NotifyReason::documentDisposed, record->styles, record->pars);
    UnuseMemory(record->pars);
    UnuseMemory(record->styles);
    EXPECT_EQ(removed, expected);
    Release();
}

TEST_F(WalksTest, TextBoundsBringTheLastPageRectDownToTheText) {
    SetPageRects({{0, 0, 50, 100}});
    DocumentRecord* const record = Record();
    // Writes the bounds of the first text block directly, so the walk can be tried with chosen
    // heights and no layout.
    const auto setBlock = [&](int32_t top, int32_t bottom) {
        TextBlock* const block = static_cast<TextBlock*>(UseMemory(record->textBlocks));
        block->bounds = {top, 0, bottom, 100};
        UnuseMemory(record->textBlocks);
    };
    setBlock(0, 123);
    kxUpdateTextBounds(record, 0);
    EXPECT_EQ(record->textBounds.bottom, 123);
    EXPECT_EQ(record->lastBlockBottom, 123);
    EXPECT_EQ(PageRect(1).bottom, 123);
    EXPECT_EQ(PageRect(0).bottom, 123) << "the bounds follow";
    // A block of no height would give the page rectangle no height either, so its bottom is held
    // at 1.
    setBlock(0, 0);
    kxUpdateTextBounds(record, 0);
    EXPECT_EQ(PageRect(1).bottom, 1) << "at least one unit high";
    record->docInfo.flags |= DocInfoFlags::boundedPageArea;
    setBlock(0, 400);
    kxUpdateTextBounds(record, 0);
    EXPECT_EQ(record->textBounds.bottom, 400);
    EXPECT_EQ(PageRect(1).bottom, 1) << "a bounded page area keeps its rectangles";
    SetShapeRect(record->excludeArea, nullptr);
    // Reaches down to 500, past the text's 400, so the resulting bottom shows whether the
    // exclusion was counted.
    const Rectangle exclusion{10, 10, 500, 20};
    SetShapeRect(record->excludeArea, &exclusion);
    kxUpdateTextBounds(record, 0);
    EXPECT_EQ(record->textBounds.bottom, 400) << "the exclusion area counts only when asked";
    record->attributes |= DocumentAttribute::exclusionInBounds;
    kxUpdateTextBounds(record, 0);
    EXPECT_EQ(record->textBounds.bottom, 500);
    Release();
}

TEST_F(WalksTest, AreaRectIsHandedOutNumberedFromOne) {
    DocumentRecord* const record = Record();
    record->procs.pageAreaProc = RecordArea;
    Release();
    SetMemorySize(Record()->pageArea, 1);  // as a file may leave it: bounds and no rectangle
    Release();
    kxNotifyAreaRect(Record(), 0, nullptr, PageAreaVerb{}, nullptr, nullptr);
    Release();
    EXPECT_TRUE(areaCalls.empty()) << "a page area without rectangles";
    SetPageRects({{0, 0, 50, 100}, {60, 0, 90, 100}});
    const Point offset{5, 6};
    // The index passed in counts from 0 while the proc gets numbers from 1, so index 1 arrives as
    // number 2 with the second rectangle.
    kxNotifyAreaRect(Record(), 1, &offset, PageAreaVerb{}, nullptr, nullptr);
    Release();
    ASSERT_EQ(areaCalls.size(), 1u);
    EXPECT_EQ(areaCalls[0].number, 2);
    EXPECT_EQ(areaCalls[0].rect, (Rectangle{60, 0, 90, 100}));
    EXPECT_EQ(areaCalls[0].offset, (Point{5, 6}));
}

TEST_F(WalksTest, RescalingTouchesEachLiveEmbedOnce) {
    DocumentRecord* const record = Record();
    // One embed shared by two styles: if the walk scaled it once for each style, the width would
    // go from 10 to 40 instead of 20.
    const EmbedRef embed = kxAllocateNewRef(&memory, sizeof(EmbedRecord), 1, 0, 1);
    WithRecords<EmbedRecord>(embed, [](std::span<EmbedRecord> e) {
        e[0].width = 10;
        e[0].descent = 3;
        e[0].insets = {1, 2, 3, 4};
    });
    // Styles 1 and 2 share the embed; style 3 holds a number a file gave that no embed claimed.
    for (int i = 0; i < 3; ++i) AddSecondStyle(record);
    WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        styles[0].extraAscent = 7;
        styles[1].embedRef = embed;
        styles[2].embedRef = embed;
        // Not a usable reference. The walk must recognise that no embed stands behind it and skip
        // it without reading through it.
        styles[3].embedRef = reinterpret_cast<EmbedRef>(intptr_t{5});
    });
    kxRescaleDocument(record, 96, 96, 1);
    kxRescaleDocument(record, 0, 96, 1);
    EXPECT_EQ(UseRecords<StyleInfo>(record->styles)[0].extraAscent, 7) << "equal or missing resolutions";
    UnuseMemory(record->styles);
    // Scales by 192 / 96, so the extra ascent 7 becomes 14. The blocks are also marked for layout,
    // as the old measurements no longer hold.
    kxRescaleDocument(record, 192, 96, 0);
    EXPECT_EQ(UseRecords<StyleInfo>(record->styles)[0].extraAscent, 14);
    UnuseMemory(record->styles);
    const EmbedRecord scaled = UseRecords<EmbedRecord>(embed)[0];
    UnuseMemory(embed);
    EXPECT_EQ(scaled.width, 20);
    EXPECT_EQ(scaled.descent, 6);
    EXPECT_EQ(scaled.insets.right, 8);
    EXPECT_TRUE(Has(UseRecords<TextBlock>(record->textBlocks)[0].flags, TextBlockFlags::needsLayout));
    UnuseMemory(record->textBlocks);
    WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        // The references go before the embed is disposed of, so that no style still points to it,
        // or holds the made-up number, when the document is torn down.
        for (StyleInfo& style : styles) style.embedRef = nullptr;
    });
    DisposeMemory(embed);
    Release();
}

TEST_F(WalksTest, DocumentValueIsKeptForTheHost) {
    EXPECT_EQ(kxGetDocumentValue(document), 0);
    // A negative number shows that the sign survives being stored.
    kxSetDocumentValue(document, -123456);
    EXPECT_EQ(kxGetDocumentValue(document), -123456);
}

}  // namespace
}  // namespace kx::testing
