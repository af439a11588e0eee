// Measuring and drawing against the window system's own text calls: in every build the positions must equal
// the partial extents the window system gives for the same font, and where pixels exist (not in the Linux
// stand-in, which records calls instead of drawing) a run's ink lies where it was measured, in its colour.
#include <algorithm>
#include <cstdint>

#include "tests/platform/text_fixture.h"

namespace kx::testing {
namespace {

// Keeps a 24-point font selected in dc, so that the window system's own measuring and the engine's
// use the same font.
class TextGdiTest : public TextFixture {
protected:
    void StartEngine() override {
        TextFixture::StartEngine();
        walk.styleBase[0].pointSize = ToFixed(24);
        // Called by hand because WindowExtents measures with whatever font dc holds. It also
        // refreshes the effective style, which was copied while the size was still 16.
        TestSelectFont(document.get(), walk.style, walk.font, &walk.effectiveStyle, 0, 0);
    }

    std::vector<int32_t> WindowExtents(const std::vector<uint8_t>& text) {
        std::vector<int> ends(text.size());
        SIZE size{};
        // The call gives the running extent at the end of each character. As no fit count is asked
        // for, the maximum width has no effect.
        GetTextExtentExPointA(dc, reinterpret_cast<LPCSTR>(text.data()), static_cast<int>(text.size()), 0x7FFF, nullptr,
                              ends.data(), &size);
        // A leading 0 gives the list the engine's form, one position before each character and one
        // after the last.
        std::vector<int32_t> positions{0};
        positions.insert(positions.end(), ends.begin(), ends.end());
        return positions;
    }
};

TEST_F(TextGdiTest, PositionsEqualTheWindowSystemsExtents) {
    const std::vector<uint8_t> text = Bytes("Wavy lines, ink & 0.75 il");
    const std::vector<int32_t> expected = WindowExtents(text);
    for (MeasureMode mode : {MeasureMode::standard, MeasureMode::sixteenBitHost}) {
        globals->measureMode = mode;
        // A new buffer for each mode, so that positions left by the first cannot make the second
        // pass.
        std::vector<int32_t> positions(text.size() + 1);
        kxMeasureChars(document.get(), 1, text.data(), static_cast<int32_t>(text.size()), 0, 0, 0, positions.data(),
                       &walk);
        EXPECT_EQ(positions, expected) << "measure mode " << static_cast<int>(mode);
    }
}

#ifdef _WIN32
TEST_F(TextGdiTest, DrawnRunHasItsInkWhereItWasMeasuredInItsColour) {
    constexpr int width = 300;
    constexpr int height = 60;
    BITMAPINFO info{};
    // The negative height makes row 0 the top one, and 32 bits per pixel leave no padding between
    // rows, which is why y * width + x finds a pixel below.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, width, height, WHITENESS);

    walk.styleBase[0].foreColor = {0xFFFF, 0, 0, 0};
    const std::vector<uint8_t> text = Bytes("HIH");
    LinePoint point{};
    DrawRecord record{};
    // Points hold v before h: the baseline is at row 40 and the run starts at column 50.
    record.pen = {40, 50};
    record.point = &point;
    kxDefaultStyleDrawProc(document.get(), &walk, text.data(), 0, 3, &record, 0, DrawMode::directLinesOnly);
    // Drawing calls may still be queued, and the bitmap's memory is read directly afterwards.
    GdiFlush();
    // Measured from 50, the column where the pen started, so the positions can be compared with
    // bitmap columns.
    std::vector<int32_t> positions(4, 50);
    globals->measureMode = MeasureMode::standard;
    kxDefaultStyleMeasureProc(document.get(), &walk, text.data(), 3, 0, RunPlace::only, positions.data(), nullptr, 1, 0,
                              0, 0);
    EXPECT_EQ(record.end.h, positions[3]);

    const auto* pixels = static_cast<const uint32_t*>(bits);
    // Start values that no ink would leave in place: with 300 and -1, the checks against
    // positions[1] and positions[2] fail for an empty drawing.
    int first = width;
    int last = -1;
    bool red = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The top byte of a pixel is not part of the colour and may hold anything.
            const uint32_t pixel = pixels[y * width + x] & 0xFFFFFF;
            if (pixel == 0xFFFFFF) continue;
            first = std::min(first, x);
            last = std::max(last, x);
            // One clearly red pixel is enough, because smoothed edges blend towards white. Red
            // sits in bits 16 to 23, with green and blue below it.
            if ((pixel >> 16) > 0xC0 && (pixel & 0xFFFF) < 0x4040) red = true;
            EXPECT_LE(y, 40 + 2) << "ink below the baseline of capitals";
        }
    EXPECT_GE(first, positions[0]);
    EXPECT_LE(last, positions[3]);
    // Ink inside the outer limits could still be a single letter; this check and the next require
    // it in both the first and the last cell.
    EXPECT_LT(first, positions[1]) << "the first letter has ink inside its cell";
    EXPECT_GE(last, positions[2]) << "the last letter has ink inside its cell";
    EXPECT_TRUE(red);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
}
#endif

}  // namespace
}  // namespace kx::testing
