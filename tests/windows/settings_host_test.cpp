// A host reads and changes a document's settings through the DLL: its information record, page colour, areas,
// scaling, devices and fonts, its tab stops, and where its lines and bytes are.
#include "host_document.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// Opens a three-paragraph document for each test, changes one kind of setting and reads it back
// through the matching query. Work that may raise goes through Run, which fails the test on a
// failure code. The offsets and line numbers in the tests are counted in the text that SetUp
// opens, so changing that text means changing them too. HostDevices builds on this fixture and
// judges drawing by counting pixels in the host's bitmap.
class HostSettings : public HostDocument {
protected:
    void SetUp() override { Open("first line\rsecond\rthird paragraph", kx::DocumentAttribute::keepsLineNumbers); }

    template <typename Work>
    void Run(Work work) {
        // ASSERT_EQ returns from Run only, so after a failure here the test body goes on with its
        // next line.
        ASSERT_EQ(kx::Try(&memory_, work), FailureCode::none);
    }
};

TEST_F(HostSettings, TheInformationRecordAndThePageColourRoundTrip) {
    kx::DocInfo info{};
    kx::kxGetDocInfo(document_, &info);
    EXPECT_EQ(info.pageCount, 1);
    // The record was filled by the query first, so the fields not changed here go back with the
    // values they had.
    info.caretWidth = 3;
    info.maxLineChars = 40;
    info.pageGapV = 12;
    Run([&] { kx::kxSetDocInfo(document_, &info, 1, kx::DrawMode::none); });
    kx::DocInfo read{};
    kx::kxGetDocInfo(document_, &read);
    EXPECT_EQ(read.caretWidth, 3);
    EXPECT_EQ(read.maxLineChars, 40);
    EXPECT_EQ(read.pageGapV, 12);

    const kx::EngineColor teal{0, 0x80FF, 0x80FF, 0};
    kx::kxSetPageColor(document_, &teal);
    // Starts with a value that differs from teal in every channel, so a query that wrote nothing
    // would be noticed.
    kx::EngineColor colour{1, 1, 1, 1};
    kx::kxGetPageColor(document_, &colour);
    EXPECT_EQ(colour, teal);
}

TEST_F(HostSettings, AreasMoveAndTheTextFollows) {
    kx::Rectangle page{};
    kx::Rectangle visible{};
    kx::kxAreaBounds(document_, &page, &visible);
    EXPECT_EQ(page, (kx::Rectangle{10, 10, height - 10, width - 10}));

    // Measured before the page is narrowed, as the height to compare the rewrapped text with.
    const int32_t tall = kx::kxTotalTextHeight(document_, 1);
    EXPECT_GT(tall, 0);
    // The first line starts at the page area's top left.
    kx::Rectangle line{};
    Run([&] { kx::kxLineNumToBounds(document_, 1, 0, 0, &line); });
    EXPECT_EQ(line.top, 10);
    EXPECT_EQ(line.left, 10);

    // A page narrower than "first line" breaks it in two: one line more, and a taller text.
    const kx::Rectangle narrow{30, 40, 200, 80};
    // Only the page area is given; null stands in for the visible area, here and in the query that
    // follows.
    Run([&] { kx::kxSetAreaBounds(document_, &narrow, nullptr); });
    kx::kxAreaBounds(document_, &page, nullptr);
    EXPECT_EQ(page, narrow);
    EXPECT_GT(kx::kxNumLines(document_), 3);
    EXPECT_GT(kx::kxTotalTextHeight(document_, 1), tall);
    Run([&] { kx::kxLineNumToBounds(document_, 1, 0, 0, &line); });
    // The first line has followed the page to its new top left, 30 down and 40 across.
    EXPECT_EQ(line.top, 30);
    EXPECT_EQ(line.left, 40);
}

TEST_F(HostSettings, LinesOffsetsAndBytesAgree) {
    // The offsets below hold only while each paragraph fits on one line.
    ASSERT_EQ(kx::kxNumLines(document_), 3);
    // "first line\r" is 0..10, "second\r" 11..17, "third paragraph" 18..32.
    struct Case {
        int32_t offset;
        int32_t line;
    };
    for (const Case c : {Case{0, 1}, Case{10, 1}, Case{11, 2}, Case{17, 2}, Case{18, 3}, Case{32, 3}})
        EXPECT_EQ(kx::kxOffsetToLineNum(document_, c.offset, 0), c.line) << "offset " << c.offset;
    // At a boundary the line that ends there, when asked for.
    EXPECT_EQ(kx::kxOffsetToLineNum(document_, 11, 1), 1);

    int32_t begin = -1;
    int32_t end = -1;
    kx::kxLineNumToOffset(document_, 2, &begin, &end);
    EXPECT_EQ(begin, 11);
    EXPECT_EQ(end, 17);
    kx::kxLineNumToOffset(document_, 0, &begin, nullptr);
    EXPECT_EQ(begin, 0);

    kx::Rectangle first{};
    kx::Rectangle second{};
    Run([&] {
        kx::kxLineNumToBounds(document_, 1, 0, 0, &first);
        kx::kxLineNumToBounds(document_, 2, 0, 0, &second);
    });
    // Lines are stacked without a gap: one ends at the coordinate where the next begins.
    EXPECT_EQ(second.top, first.bottom);
    EXPECT_GT(first.Height(), 0);

    kx::MemoryRef text = nullptr;
    int32_t count = 0;
    // Returns the address of the byte at the offset and counts the bytes from there to the end of
    // the text, 33 - 11 = 22. The text block stays in use for as long as the pointer is read, so
    // the caller has to end that use.
    const uint8_t* bytes = kx::kxExamineText(document_, 11, &text, &count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 33 - 11);
    EXPECT_EQ(std::memcmp(bytes, "second\r", 7), 0);
    kx::UnuseMemory(text);
    // 33 is just past the last byte, so there is nothing to point at and no use to end.
    EXPECT_EQ(kx::kxExamineText(document_, 33, &text, &count), nullptr);
}

TEST_F(HostSettings, AStyleWalkSeesTheFormatAtItsOffset) {
    kx::StyleInfo big{};
    kx::StyleInfo mask{};
    big.pointSize = kx::ToFixed(24);
    // The mask picks the fields to apply: only the point size has its bits set, so the zeros
    // elsewhere in the style are not applied.
    std::memset(&mask.pointSize, 0xFF, sizeof mask.pointSize);
    const kx::OffsetPair second{11, 17};
    Run([&] { kx::kxSetStyleInfo(document_, &second, &big, &mask, kx::DrawMode::none); });

    // The walks take the record's address, so the document stays in use until the last of them is
    // finished.
    auto* const record = static_cast<kx::DocumentRecord*>(kx::UseMemory(document_));
    kx::StyleWalk walk{};
    // With a last argument of 1 the walk also gets its paragraph; the walk with 0 further down
    // leaves that pointer null.
    Run([&] { kx::kxPrepareStyleWalk(record, 12, &walk, 1); });
    ASSERT_NE(walk.style, nullptr);
    ASSERT_NE(walk.par, nullptr);
    EXPECT_EQ(walk.style->pointSize, kx::ToFixed(24));
    // Each walk is followed by a call with a null walk and the same last argument, and its style
    // is read before that.
    Run([&] { kx::kxPrepareStyleWalk(record, 0, nullptr, 1); });
    Run([&] { kx::kxPrepareStyleWalk(record, 2, &walk, 0); });
    EXPECT_NE(walk.style->pointSize, kx::ToFixed(24));
    EXPECT_EQ(walk.par, nullptr);
    Run([&] { kx::kxPrepareStyleWalk(record, 0, nullptr, 0); });
    kx::UnuseMemory(document_);
}

TEST_F(HostSettings, AFontNameGoesOnARangeAndIsReadBack) {
    // The name as a length byte and its characters.
    const char courier[] =
        "\x0B"
        "Courier New";
    kx::FontInfo font{};
    kx::FontInfo mask{};
    std::memcpy(font.name, courier, sizeof courier);
    // A nonzero first byte in the mask selects the whole name.
    mask.name[0] = 1;
    const kx::OffsetPair third{18, 33};
    Run([&] { kx::kxSetFontInfo(document_, &third, &font, &mask, kx::DrawMode::none); });

    kx::FontInfo read{};
    kx::FontInfo agreed{};
    Run([&] { kx::kxGetFontInfo(document_, &third, 0, &read, &agreed); });
    EXPECT_EQ(std::memcmp(read.name, courier, sizeof courier), 0);
    EXPECT_NE(agreed.name[0], 0);
    const kx::OffsetPair first{0, 5};
    Run([&] { kx::kxGetFontInfo(document_, &first, 0, &read, &agreed); });
    EXPECT_NE(std::memcmp(read.name, courier, sizeof courier), 0);
    // Over both the names differ.
    const kx::OffsetPair all{0, 33};
    Run([&] { kx::kxGetFontInfo(document_, &all, 0, &read, &agreed); });
    // Only the agreement flag is checked, since the range has no single name to report.
    EXPECT_EQ(agreed.name[0], 0);
}

TEST_F(HostSettings, TabStopsAreListedByPositionWithTheirAgreement) {
    kx::TabStop left{};
    left.kind = static_cast<int32_t>(kx::TabKind::left);
    left.position = 50;
    kx::TabStop right = left;
    right.kind = static_cast<int32_t>(kx::TabKind::right);
    right.position = 120;
    // The second paragraph starts at 11, so a range ending at 12 reaches into it and the stop goes
    // on both paragraphs.
    const kx::OffsetPair both{0, 12};
    const kx::OffsetPair secondOnly{11, 12};
    Run([&] {
        kx::kxSetTab(document_, &both, &left, kx::DrawMode::none);
        kx::kxSetTab(document_, &secondOnly, &right, kx::DrawMode::none);
        kx::kxSetTabBase(document_, 7);
    });

    kx::MemoryRef tabs = nullptr;
    kx::MemoryRef flags = nullptr;
    int32_t base = 0;
    Run([&] {
        // Both blocks start with no records; the listing sizes them to one record per stop found,
        // with a flag at the same index.
        tabs = kx::kxAllocateNewRef(&memory_, sizeof(kx::TabStop), 0, 4, 1);
        flags = kx::kxAllocateNewRef(&memory_, sizeof(int32_t), 0, 4, 1);
        kx::kxGetTabList(document_, &both, tabs, flags, &base);
    });
    // Checked before the blocks are indexed, because reading the second record of a shorter list
    // would run past its end.
    ASSERT_EQ(kx::GetMemorySize(tabs), 2);
    ASSERT_EQ(kx::GetMemorySize(flags), 2);
    const auto* const stops = static_cast<const kx::TabStop*>(kx::UseMemory(tabs));
    const auto* const alike = static_cast<const int32_t*>(kx::UseMemory(flags));
    EXPECT_EQ(stops[0].position, 50);
    EXPECT_EQ(stops[1].position, 120);
    EXPECT_EQ(alike[0], -1);  // both paragraphs have it
    EXPECT_EQ(alike[1], 0);   // only the second
    kx::UnuseMemory(tabs);
    kx::UnuseMemory(flags);
    EXPECT_EQ(base, 10 + 7);  // the page area's left edge moved by the tab base
    kx::DisposeMemory(tabs);
    kx::DisposeMemory(flags);
}

// The document drawn into the host's bitmap through a device of its own, through a lent device context, and
// its page background erased.
class HostDevices : public HostSettings {
protected:
    int CountColour(uint32_t colour, bool insidePage) const {
        int found = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The same 10-pixel inset as the page area, with right and bottom excluded, so
                // inside and outside together cover each pixel once.
                const bool inside = x >= 10 && x < width - 10 && y >= 10 && y < height - 10;
                if (inside == insidePage && Pixel(x, y) == colour) ++found;
            }
        }
        return found;
    }
    int Ink() const {
        int inked = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Pixel(x, y) != 0xFFFFFF) ++inked;
        return inked;
    }
};

TEST_F(HostDevices, ThePrintDeviceIsKeptAndAChangeIsReported) {
    EXPECT_EQ(kx::kxGetPrintDevice(document_), nullptr);
    kx::Bool16 changed = 0;
    Run([&] { changed = kx::kxSetPrintDevice(document_, dc_); });
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(kx::kxGetPrintDevice(document_), dc_);
    // Setting the device that is already there reports no change; going from none to one and back
    // to none each report 1.
    Run([&] { changed = kx::kxSetPrintDevice(document_, dc_); });
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(kx::kxNumLines(document_), 3);  // laid out again with the same lines
    Run([&] { changed = kx::kxSetPrintDevice(document_, nullptr); });
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(kx::kxGetPrintDevice(document_), nullptr);
}

TEST_F(HostDevices, ErasingPaintsThePageColourInsideThePageOnly) {
    kx::DeviceRecord device{};
    const kx::EngineColor red{0xFFFF, 0, 0, 0};
    Run([&] {
        kx::kxInitDevice(&globals_, nullptr, dc_, &device);
        kx::kxSetDefaultDevice(document_, &device);
        // The colour has to be set before the erase, which paints with it.
        kx::kxSetPageColor(document_, &red);
        kx::kxErasePageArea(document_, nullptr);
    });
    // GDI may still hold drawing calls in a batch; they must reach the bitmap before its pixels
    // are read directly.
    GdiFlush();
    // An exact count: each pixel of the page is red, and the next check finds no red outside it.
    EXPECT_EQ(CountColour(0xFF0000, true), (width - 20) * (height - 20));
    EXPECT_EQ(CountColour(0xFF0000, false), 0);
}

TEST_F(HostDevices, ALentContextTakesTheDrawingAndScalingEnlargesIt) {
    // First drawn unscaled through a lent context.
    kx::DeviceContext previous = nullptr;
    Run([&] {
        // The call returns the context used before, which has to be handed to the release so that
        // the document gives up the lent one.
        previous = kx::kxSetScaledDrawingDevice(document_, dc_, nullptr);
        kx::kxDisplay(document_, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::direct);
        kx::kxReleaseDrawingDevice(document_, previous);
    });
    GdiFlush();
    const int plain = Ink();
    EXPECT_GT(plain, 100);

    // Then with a view scaling of 2: the first line's bounds double about the origin, and more is inked.
    const RECT all{0, 0, width, height};
    // Wipes the first drawing, whose ink would otherwise be counted with the second.
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    kx::Rectangle before{};
    kx::Rectangle after{};
    Run([&] { kx::kxLineNumToBounds(document_, 1, 0, 1, &before); });
    const kx::ScaleRecord twice{{0, 0}, kx::JoinHalves(2, 1)};
    Run([&] {
        kx::kxSetScaling(document_, &twice, kx::DrawMode::none);
        kx::kxLineNumToBounds(document_, 1, 0, 1, &after);
        // The document and the lent context get the same scale record, so that layout and drawing
        // agree.
        previous = kx::kxSetScaledDrawingDevice(document_, dc_, &twice);
        kx::kxDisplay(document_, nullptr, nullptr, nullptr, nullptr, kx::DrawMode::direct);
        kx::kxReleaseDrawingDevice(document_, previous);
    });
    GdiFlush();
    // Scaling about {0, 0} doubles the coordinates themselves, not just the size: a top of 10
    // becomes 20.
    EXPECT_EQ(after.top, 2 * before.top);
    EXPECT_EQ(after.left, 2 * before.left);
    // Doubling both directions gives up to four times the ink, less what falls outside the bitmap,
    // so more than twice is a cautious bound.
    EXPECT_GT(Ink(), plain * 2);
}

}  // namespace
