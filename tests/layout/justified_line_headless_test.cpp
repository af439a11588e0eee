// A line of three runs in two styles, laid out and drawn through the whole engine on the stand-in. In the
// default 16-pixel font 'd', 'h', 'l', 'p' and the blank are 4 wide; in bold every byte is 1 wider.
#include <gtest/gtest.h>

#include <headless/gdi.h>
#include <headless/text.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxtext/draw.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "layout/display.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct DrawnRun {
    std::string text;
    int32_t x;
    std::vector<int32_t> advances;
};

bool operator==(const DrawnRun& a, const DrawnRun& b) {
    return a.text == b.text && a.x == b.x && a.advances == b.advances;
}

void PrintTo(const DrawnRun& run, std::ostream* out) {
    *out << "'" << run.text << "' at " << run.x << " advances";
    for (const int32_t advance : run.advances) *out << " " << advance;
}

class JustifiedLineTest : public DocumentFixture {
protected:
    // "dddd dddd " plain (40 wide), "hhhh hhhh " bold (50), then "llll llll " plain: the first line ends
    // after it, since "pppp" would not fit in 140; without its hanging blank the line is 126 wide.
    void LayOutSample(Justification justification) {
        const Rectangle page{0, 0, 400, 140};
        kxSetAreaBounds(document, &page, &page);
        Insert("dddd dddd hhhh hhhh llll llll pppp pppp\rx", 0);
        ParInfo par{};
        ParInfo parMask{};
        par.justification = justification;
        std::memset(&parMask.justification, 0xFF, sizeof parMask.justification);
        const OffsetPair paragraph{0, 0};
        kxSetParInfo(document, &paragraph, &par, &parMask, DrawMode::none);
        StyleInfo style{};
        StyleInfo styleMask{};
        AttributeWord(style, StyleAttribute::bold) = 1;
        AttributeWord(styleMask, StyleAttribute::bold) = -1;
        const OffsetPair bold{10, 20};
        kxSetStyleInfo(document, &bold, &style, &styleMask, DrawMode::none);
    }

    // The runs of the first line as the device was asked to draw them.
    std::vector<DrawnRun> DrawFirstLine() {
        headless::ClearDrawCalls();
        kxDisplay(document, nullptr, nullptr, nullptr, nullptr, DrawMode::direct);
        std::vector<DrawnRun> drawn;
        for (const headless::DrawCall& call : headless::DrawCalls()) {
            const bool firstLine = call.values.size() > 1 && call.values[1] < 10;
            if (!firstLine) continue;
            if (call.name == "TextOutA") ADD_FAILURE() << "drawn without its advances: " << call.text;
            if (call.name != "ExtTextOutA") continue;
            // x, y, options, the cell rectangle, then one advance per byte.
            drawn.push_back({call.text, call.values[0], {call.values.begin() + 7, call.values.end()}});
        }
        return drawn;
    }
};

TEST_F(JustifiedLineTest, RunsAbutAndAFullLineEndsAtTheRightEdge) {
    struct Case {
        Justification justification;
        std::vector<DrawnRun> runs;
    };
    const Case cases[] = {
        // Left: every byte at its own width, each run where the one before ended, the hanging blank not drawn.
        {Justification::left,
         {{"dddd dddd ", 0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
          {"hhhh hhhh ", 40, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
          {"llll llll", 90, {4, 4, 4, 4, 4, 4, 4, 4, 4}}}},
        // Full: a slack of 140 - 126 = 14 is shared by width, 14 x 40/126 = 4.4 to the first run and 14 x 90/126
        // = 10 by the end of the second (cut to 9 in 16.16 ratios, so 5), the last run taking the 5 left over.
        // Each run's share goes to its blanks only (2 + 2, 2.5 carried as 2 + 3, 5), the letters keep their
        // widths, and the last run ends at 140 exactly.
        {Justification::full,
         {{"dddd dddd ", 0, {4, 4, 4, 4, 6, 4, 4, 4, 4, 6}},
          {"hhhh hhhh ", 44, {5, 5, 5, 5, 7, 5, 5, 5, 5, 8}},
          {"llll llll", 99, {4, 4, 4, 4, 9, 4, 4, 4, 4}}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.justification));
        if (Record()->textLength > 0) Delete(0, Record()->textLength);
        Release();
        LayOutSample(test.justification);
        EXPECT_EQ(DrawFirstLine(), test.runs);
    }
}

}  // namespace
}  // namespace kx::testing
