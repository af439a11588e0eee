// An embed placed on the page: the text flows around it, and (under Windows, where pixels are drawn) it is drawn
// where it stands and the text is not.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "document/embeds/floating.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// The two constants give the size of the bitmap. The page is set 10 in from each side, so it runs
// from 10 to 310 across and from 10 to 250 down.
constexpr int width = 320;
constexpr int height = 260;
// Where the embed stands, frame included, in document coordinates (the page area starts at 10, 10).
constexpr kx::Rectangle embedBounds{40, 200, 120, 300};

// The members depend on each other in a fixed order: memory, then the engine, then the area and
// the document. TearDown goes the other way, because each needs the ones before it until it is
// gone.
class FloatingEmbedPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        kx::kxMemStartup(&memory_, 0);
        ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxInit(&globals_, &memory_); }), FailureCode::none);
        std::string text;
        // Every seventh word is longer, so the line ends do not fall into one regular pattern. The
        // 120 words make 17 * 8 + 103 * 5 = 651 characters, enough to run past the bottom of the
        // embed.
        for (int word = 0; word < 120; ++word) text += word % 7 == 6 ? "flowing " : "text ";
        const kx::Rectangle page{10, 10, height - 10, width - 10};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              // The document is given the shape twice but the fixture still owns
                              // it, and disposes it only after the document.
                              area_ = kx::kxRectToShape(&memory_, &page);
                              document_ = kx::kxNew(&globals_, nullptr, area_, area_, nullptr, {});
                              kx::kxInsert(document_, reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<int32_t>(text.size()), 0, kx::InsertMode::data, 0,
                                           kx::DrawMode::none);
                              // The length is set last, so it stays 0 if anything before it fails.
                              textLength_ = static_cast<int32_t>(text.size());
                          }),
                  FailureCode::none);
    }
    void TearDown() override {
        kx::kxDispose(document_);
        kx::kxDisposeShape(area_);
        kx::kxShutdown(&globals_);
        kx::kxMemShutdown(&memory_);
    }

    // A framed box of the embed's size placed on the page, with the text laid out again around it.
    void PlaceBox() {
        // The embed's own size is measured from a zero corner, here 80 high and 100 wide. Where it
        // stands comes from the bounds in the record.
        const kx::Rectangle size{0, 0, embedBounds.Height(), embedBounds.Width()};
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              kx::FloatingEmbed record{};
                              record.kind = kx::FloatingEmbedKind::engineDrawn;
                              record.flags = kx::FloatingEmbedFlags::fillWithPageColor;
                              record.anchorOffset = 0;
                              // Drawing bounds and embed bounds are the same, so the text has to
                              // keep clear of exactly the rectangle that is drawn.
                              record.drawBounds = embedBounds;
                              record.embedBounds = embedBounds;
                              record.embed =
                                  kx::kxNewEmbedRef(&memory_, kx::Raw(kx::EmbedType::box), &size, 0, 0, 0, 0, 0);
                              kx::kxAddFloatingEmbed(document_, &record, nullptr, kx::DrawMode::none);
                          }),
                  FailureCode::none);
    }

    kx::Rectangle CharacterBox(int32_t offset) {
        kx::Rectangle box{};
        // If the call fails, the test is marked as failed and the caller gets an all-zero box.
        EXPECT_EQ(kx::Try(&memory_, [&] { kx::kxCharacterRect(document_, offset, 0, 0, &box); }), FailureCode::none);
        return box;
    }

    kx::MemoryGlobals memory_{};
    kx::EngineGlobals globals_{};
    kx::Shape area_ = nullptr;
    kx::DocumentRef document_ = nullptr;
    int32_t textLength_ = 0;
};

bool Overlap(const kx::Rectangle& a, const kx::Rectangle& b) {
    // All four comparisons are strict, so rectangles that only touch do not overlap: a character
    // ending at 200 is allowed beside an embed starting at 200.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(FloatingEmbedPlacement, TextFlowsAroundThePlacedEmbed) {
    PlaceBox();
    int32_t besideRight = 0;  // the furthest right a character reaches on lines beside the embed
    int32_t belowRight = 0;   // and on lines below it
    for (int32_t offset = 0; offset < textLength_; ++offset) {
        const kx::Rectangle box = CharacterBox(offset);
        // The fatal form stops at the first character in the way, which would otherwise be
        // followed by a message for each one after it.
        ASSERT_FALSE(Overlap(box, embedBounds)) << "character " << offset << " at " << box.left << "," << box.top;
        // Lines that end above the embed may use the whole width. Counting them would push
        // `besideRight` past 200 and fail the check below.
        if (box.bottom <= embedBounds.top) continue;
        if (box.top < embedBounds.bottom) {
            besideRight = std::max(besideRight, box.right);
        } else {
            belowRight = std::max(belowRight, box.right);
        }
    }
    // Without this, the next check would also pass if no character had been measured beside the
    // embed at all.
    EXPECT_GT(besideRight, 0);
    EXPECT_LE(besideRight, embedBounds.left);
    EXPECT_GT(belowRight, embedBounds.left);  // below it the lines use the whole width again
}

#ifdef _WIN32
TEST_F(FloatingEmbedPlacement, TheEmbedIsDrawnWhereItStandsAndTextIsNot) {
    PlaceBox();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so row 0 is the top one and a pixel is found at
    // y * width + x. At 32 bits per pixel the rows need no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
    // The bitmap that was in the device context is kept, because it has to be selected back before
    // the new one can be deleted.
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    // A new bitmap starts out black, so it is painted white first; the test below counts whatever
    // is not white as ink.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    kx::DeviceRecord device{};
    ASSERT_EQ(kx::Try(&memory_,
                      [&] {
                          kx::kxInitDevice(&globals_, nullptr, dc, &device);
                          kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct);
                      }),
              FailureCode::none);
    // GDI may hold drawing calls back in a batch. The pixels are read straight from memory, so the
    // batch has to be flushed first.
    GdiFlush();
    // The top byte of a 32-bit pixel is not part of the colour and is masked off before the
    // comparison with white.
    const auto inked = [&](int x, int y) { return (pixels[y * width + x] & 0xFFFFFF) != 0xFFFFFF; };
    // The box's frame: ink on its edges, none well inside it, and text on its left.
    int frame = 0;
    for (int x = embedBounds.left; x < embedBounds.right; ++x) frame += inked(x, embedBounds.top) ? 1 : 0;
    // Only the top edge is sampled, and more than 50 of its 100 pixels must be inked, so the exact
    // look of the frame does not matter.
    EXPECT_GT(frame, embedBounds.Width() / 2);
    // The count leaves out 4 pixels on each side, which keeps the frame itself from being taken
    // for text inside the box.
    int inside = 0;
    for (int y = embedBounds.top + 4; y < embedBounds.bottom - 4; ++y)
        for (int x = embedBounds.left + 4; x < embedBounds.right - 4; ++x) inside += inked(x, y) ? 1 : 0;
    EXPECT_EQ(inside, 0);
    // The strip runs from the page edge at 10 to just short of the frame. Ink there shows that the
    // text was drawn beside the embed, so the empty inside is not due to missing text.
    int left = 0;
    for (int y = embedBounds.top; y < embedBounds.bottom; ++y)
        for (int x = 10; x < embedBounds.left - 2; ++x) left += inked(x, y) ? 1 : 0;
    EXPECT_GT(left, 100);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
#endif

}  // namespace
