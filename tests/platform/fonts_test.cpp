// Fonts made through the style procedures against the same description made directly: whatever the window
// system's fonts are, a style's font, metrics and widths are those of its logical font.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/life/document.h"
#include "kxtext/try.h"
#include "platform/windows/fonts.h"
#include "support/open_document.h"

namespace kx::testing {
namespace {

// The screen's device context stands beside the document, for the fonts made directly.
class SystemFontTest : public OpenDocumentTest {
protected:
    // The base class starts the engine before the screen's context is taken, and StopEngine undoes
    // the two in reverse, because a context from GetDC has to go back through ReleaseDC.
    void StartEngine() override {
        OpenDocumentTest::StartEngine();
        screen = GetDC(nullptr);
    }
    void StopEngine() override {
        ReleaseDC(nullptr, screen);
        OpenDocumentTest::StopEngine();
    }

    HDC screen = nullptr;
};

struct Look {
    int32_t points;
    bool bold;
    bool italic;
};

TEST_F(SystemFontTest, AStylesFontMeasuresAsItsDescriptionMadeDirectly) {
    FontInfo font{};
    const std::string face = "Arial";
    // The name is a counted string: the first byte holds the length, 5 for "Arial", and the
    // characters follow from the second byte. No terminator is copied.
    font.name[0] = static_cast<uint8_t>(face.size());
    std::memcpy(font.name + 1, face.data(), face.size());
    kxDefaultDocumentInitFontProc(document, &font);
    // The face's enumeration may have filled these; the description takes what the record holds.
    const auto low = [](int32_t value) { return static_cast<BYTE>(value); };
    const int dotsPerInch = GetDeviceCaps(screen, LOGPIXELSX);

    const char sample[] = "The quick brown fox, 0123456789 WWW iii";
    for (const Look look :
         {Look{12, false, false}, Look{9, true, false}, Look{20, false, true}, Look{36, true, true}}) {
        // Each look starts from a fresh copy of the default style and of the font record, so
        // nothing the install procedure writes into them carries over to the next look or into the
        // direct description below.
        StyleInfo style = globals.defaultStyle;
        style.pointSize = ToFixed(look.points);
        AttributeWord(style, StyleAttribute::bold) = look.bold ? 1 : 0;
        AttributeWord(style, StyleAttribute::italic) = look.italic ? 1 : 0;
        FontInfo copy = font;
        // This has to succeed before anything below runs, since the handle and the metrics read
        // from the style are what it leaves there.
        ASSERT_EQ(Try(&memory, [&] { kxDefaultStyleInstallProc(document, &style, &copy); }), FailureCode::none);

        LOGFONTA direct{};
        // The size is counted in half points, 144 to the inch, and MulDiv rounds to the nearest
        // pixel. At 96 dots per inch, 12 points give 24 * 96 / 144 = 16 and 20 points give 26.67,
        // so 27. The minus sign asks GDI for a character height rather than a cell height.
        direct.lfHeight = -MulDiv(look.points * 2, dotsPerInch, 144);
        direct.lfWeight = look.bold ? FW_BOLD : FW_NORMAL;
        direct.lfItalic = look.italic ? 1 : 0;
        direct.lfCharSet = low(font.charSet);
        direct.lfOutPrecision = low(font.outPrecision);
        direct.lfClipPrecision = low(font.clipPrecision);
        direct.lfQuality = low(font.quality);
        direct.lfPitchAndFamily = low(font.pitchAndFamily);
        std::strcpy(direct.lfFaceName, face.c_str());  // the record has no alternate to draw with

        LOGFONTA made{};
        // GetObject returns the description the font was created with, not the face GDI picked for
        // it, so the measurements further down are still needed.
        ASSERT_EQ(GetObjectA(style.fontHandle, sizeof made, &made), static_cast<int>(sizeof made));
        EXPECT_EQ(made.lfHeight, direct.lfHeight) << look.points;
        EXPECT_EQ(made.lfWeight, direct.lfWeight);
        EXPECT_EQ(made.lfItalic, direct.lfItalic);
        EXPECT_EQ(made.lfCharSet, direct.lfCharSet);
        EXPECT_STREQ(made.lfFaceName, direct.lfFaceName);

        const HFONT directFont = CreateFontIndirectA(&direct);
        const HGDIOBJ previous = SelectObject(screen, directFont);
        TEXTMETRICA expected{};
        GetTextMetricsA(screen, &expected);
        SIZE expectedExtent{};
        GetTextExtentPoint32A(screen, sample, static_cast<int>(std::strlen(sample)), &expectedExtent);
        SIZE expectedW{};
        GetTextExtentPoint32A(screen, "W", 1, &expectedW);

        SelectObject(screen, style.fontHandle);
        TEXTMETRICA metrics{};
        GetTextMetricsA(screen, &metrics);
        SIZE extent{};
        GetTextExtentPoint32A(screen, sample, static_cast<int>(std::strlen(sample)), &extent);
        // Putting the first font back takes the style's font out of the context too. A font must
        // not be deleted while it is selected.
        SelectObject(screen, previous);
        DeleteObject(directFont);

        EXPECT_EQ(metrics.tmHeight, expected.tmHeight) << look.points;
        EXPECT_EQ(metrics.tmAveCharWidth, expected.tmAveCharWidth) << look.points;
        EXPECT_EQ(extent.cx, expectedExtent.cx) << look.points;
        // The install procedure stored these in the style itself, so they are checked apart from
        // the metrics read through its handle.
        EXPECT_EQ(style.ascent, expected.tmAscent) << look.points;
        EXPECT_EQ(style.descent, expected.tmDescent) << look.points;
        EXPECT_EQ(style.leading, expected.tmExternalLeading) << look.points;
        EXPECT_EQ(style.overhang, expected.tmOverhang) << look.points;
        EXPECT_EQ(kxStringWidth(document, &style, 'W'), expectedW.cx) << look.points;
    }
}

}  // namespace
}  // namespace kx::testing
