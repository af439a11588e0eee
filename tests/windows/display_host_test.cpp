// A host draws a document into its own bitmap through the DLL, selects in it and points at it.
#include "host_document.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

class HostDisplay : public HostDocument {
protected:
    void SetUp() override { Open("Drawn through the library"); }

    // Pixel drops the unused top byte, so an untouched pixel reads as exactly white, and even a
    // faint grey edge of a letter counts as ink.
    bool Inked(int x, int y) const { return Pixel(x, y) != 0xFFFFFF; }
};

TEST_F(HostDisplay, TheTextIsDrawnInsideThePageArea) {
    kx::DeviceRecord device{};
    ASSERT_EQ(kx::Try(&memory_,
                      [&] {
                          kx::kxInitDevice(&globals_, nullptr, dc_, &device);
                          kx::kxDisplay(document_, &device, nullptr, nullptr, nullptr, kx::DrawMode::direct);
                      }),
              FailureCode::none);
    // GDI may still hold batched drawing calls, and the loop below reads the bitmap's memory
    // directly, so they must be carried out first.
    GdiFlush();
    int inkInside = 0;
    int inkOutside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The half-open page rectangle that Open lays out: on a 300 by 120 surface, x runs
            // from 10 to 289 and y from 10 to 109.
            const bool inside = x >= 10 && x < width - 10 && y >= 10 && y < height - 10;
            if (Inked(x, y)) ++(inside ? inkInside : inkOutside);
        }
    }
    EXPECT_GT(inkInside, 100);
    EXPECT_EQ(inkOutside, 0);
}

TEST_F(HostDisplay, SelectingAndPointingAgree) {
    // Bytes 6 to 13, end excluded, are the word "through".
    ASSERT_EQ(kx::Try(&memory_, [&] { kx::kxSetSelection(document_, 6, 13, {}, kx::DrawMode::none); }),
              FailureCode::none);
    int32_t start = -1;
    int32_t end = -1;
    kx::kxGetSelection(document_, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 13);

    // A point just inside a character's leading edge finds that character again.
    for (int32_t offset : {0, 6, 14, 24}) {
        // Offsets 0 and 24 are the first and last of the 25 characters; 6 and 14 begin words.
        kx::Rectangle box{};
        int32_t hit = -1;
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              kx::kxCharacterRect(document_, offset, 0, 0, &box);
                              // Point takes the vertical coordinate first, then the horizontal
                              // one.
                              const kx::Point inside{(box.top + box.bottom) / 2, box.left + 1};
                              hit = kx::kxPtToChar(document_, &inside, nullptr);
                          }),
                  FailureCode::none);
        EXPECT_EQ(hit, offset) << "offset " << offset;
    }
}

}  // namespace
