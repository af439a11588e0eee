// Tab leaders, invisible marks and list bullets, read back from the stand-in's record of drawing calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kxtext/try.h"
#include "platform/windows/devices.h"
#include "platform/windows/fonts.h"
#include "platform/windows/leaders_bullets.h"
#include "support/draw_calls.h"
#include "support/open_document.h"

namespace kx::testing {
namespace {

class LeaderTest : public OpenDocumentTest {
protected:
    void StartEngine() override {
        OpenDocumentTest::StartEngine();
        // A fatal assertion in the base returns only from the base's own function, so without this
        // check the set-up would go on with a document that may not exist.
        if (HasFatalFailure()) return;
        // Try turns a failure raised inside the engine into a code, which the assertion can then
        // report.
        ASSERT_EQ(Try(&memory,
                      [&] {
                          kxDefaultDocumentPrepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device,
                                                             nullptr);
                      }),
                  FailureCode::none);
        LOGFONTA description{};
        description.lfHeight = 16;
        std::strcpy(description.lfFaceName, "Arial");
        font = CreateFontIndirectA(&description);
        // The previous font is kept because a font must be out of the device context before it is
        // deleted; TearDown puts the old one back first.
        previousFont = SelectObject(document->device.dc, font);
        style = globals.defaultStyle;
        style.pointSize = ToFixed(12);
        ASSERT_EQ(Try(&memory, [&] { kxMakeStyleFont(document, &style, &globals.defaultFont); }), FailureCode::none);
        // Fixed by hand so that the expected rows can be worked out: text on row 50 has its top at
        // 50 - 12 = 38.
        style.ascent = 12;
        style.descent = 4;
        walk.style = &style;
        // `walk.style` points at the fixture's style, but this is a copy, so a later change to the
        // style has to be copied again, as SetAttribute does.
        walk.effectiveStyle = style;
        walk.font = &globals.defaultFont;
        walk.par = &par;
        // Drops what the set-up itself drew or measured, so that a test sees only its own calls.
        headless::ClearDrawCalls();
    }
    void TearDown() override {
        SelectObject(document->device.dc, previousFont);
        DeleteObject(font);
        // The device is released while the document still exists; the base's TearDown comes last.
        kxDefaultDocumentPrepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
        OpenDocumentTest::TearDown();
    }

    // The marks are counted strings, so the length is passed on and no closing zero is relied on.
    std::string MarkText(SpecialChar which) const {
        const ShortString& mark = globals.specialChars[static_cast<int>(which)];
        return std::string(reinterpret_cast<const char*>(mark.bytes), mark.length);
    }
    void SetAttribute(StyleAttribute attribute, int16_t value) {
        style.styles[static_cast<int>(attribute)] = value;
        walk.effectiveStyle = style;
    }

    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    StyleInfo style{};
    ParInfo par{};
    StyleWalk walk{};
};

TEST_F(LeaderTest, LeadersFillTheGapUpToItsRightEdgeAndNeverPastIt) {
    // In the 16-pixel font a '.' is 4 + (0x2E & 3) = 6 wide.
    struct Case {
        int32_t left;
        int32_t right;
        std::string text;
        int32_t x;
    };
    // The gap from 10 to 60 is 50 wide and holds 8 dots of 6, 48 pixels. They are set against the
    // right edge, so they start at 60 - 48 = 12 and the slack of 2 is on the left. A gap of 6
    // holds one dot, a gap of 5 none.
    const Case cases[] = {{10, 60, "........", 12}, {10, 16, ".", 10}, {10, 15, "", 0}};
    TabStop tab{1, 0, '.', 0};
    for (const Case& test : cases) {
        headless::ClearDrawCalls();
        DrawRecord record{};
        record.pen = {50, test.left};
        record.end = {50, test.right};
        kxDefaultParDrawTabProc(document, &walk, &tab, &record);
        const std::vector calls = DrawCallsNamed("TextOutA");
        if (test.text.empty()) {
            EXPECT_TRUE(calls.empty()) << test.right;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << test.right;
        EXPECT_EQ(calls[0].text, test.text);
        EXPECT_EQ(calls[0].values, (std::vector<int32_t>{test.x, 50 - 12})) << "top: the ascent above the bottom";
        EXPECT_LE(test.x + 6 * static_cast<int32_t>(test.text.size()), test.right);
    }
}

TEST_F(LeaderTest, AGapWithoutLeaderGetsTheRunsUnderlineUnlessWordsOnlyAreUnderlined) {
    // The third value is the leader character; 0 means the tab has none.
    TabStop tab{1, 0, 0, 0};
    DrawRecord record{};
    record.pen = {50, 10};
    record.end = {50, 60};
    kxDefaultParDrawTabProc(document, &walk, &tab, &record);
    EXPECT_TRUE(headless::DrawCalls().empty()) << "no leader, no underline: nothing";

    SetAttribute(StyleAttribute::underline, 1);
    kxDefaultParDrawTabProc(document, &walk, &tab, &record);
    EXPECT_TRUE(DrawCallsNamed("TextOutA").empty());
    const std::vector lines = DrawCallsNamed("LineTo");
    ASSERT_EQ(lines.size(), 1u);
    // The line ends at 10 + 51 = 61. LineTo leaves out its last point, so column 60 is the last
    // one drawn.
    EXPECT_EQ(lines[0].values, (std::vector<int32_t>{10 + 51, 50})) << "across the gap's width + 1";

    headless::ClearDrawCalls();
    // The plain underline is still set from above, so this shows that the words-only attribute
    // wins when both are on.
    SetAttribute(StyleAttribute::wordUnderline, 1);
    kxDefaultParDrawTabProc(document, &walk, &tab, &record);
    EXPECT_TRUE(headless::DrawCalls().empty());
}

TEST_F(LeaderTest, MarksShowAtTheRunsEndOnlyWhileInvisiblesShowAndNothingPrints) {
    const uint8_t text[] = "ab\r";
    // The second point only marks where the run ends, at offset 3. The run's bounds are top 20,
    // left 10, bottom 44, right 40.
    LinePoint points[2] = {{0, 0, 4, LinePointFlags{}, 0, 0, 0, {20, 10, 44, 40}},
                           {3, 0, 0, terminatorFlags, 0, 0, 0, {}}};
    struct Case {
        const char* name;
        LinePointFlags flags;
        // With 3 the run reaches the end of the text, with 9 more text follows. The line break
        // case also ends at 3 and must still get its own mark, not the one for the end of text.
        int32_t textLength;
        SpecialChar mark;
        // The cell mark goes where the pen stopped, at 25; the others go to the right edge of the
        // run's bounds, at 40.
        int32_t x;
    };
    // The marks' font is 12 points at 96 dots per inch: 16 pixels, ascent 13, so the marks' top is 40 - 13.
    const Case cases[] = {
        {"paragraph", LinePointFlags::endsWithParagraph, 9, SpecialChar::paragraphMark, 40},
        {"line break at the end", LinePointFlags::endsWithLineBreak, 3, SpecialChar::lineBreakMark, 40},
        {"cell end", LinePointFlags::endsTableCell, 9, SpecialChar::cellEndMark, 25},
        {"container break", LinePointFlags::endsWithContainerBreak, 9, SpecialChar::containerBreakMark, 40},
        {"end of text", LinePointFlags{}, 3, SpecialChar::endOfTextMark, 40},
    };
    const DocumentAttribute kept = document->attributes;
    // Three rounds: invisibles shown, not shown, and shown while printing. Only the first may
    // draw; printing overrides the wish to show marks.
    for (const DocumentAttribute attributes : {DocumentAttribute::showInvisibles, DocumentAttribute{},
                                               DocumentAttribute::showInvisibles | DocumentAttribute::printing}) {
        document->attributes = kept | attributes;
        for (const Case& test : cases) {
            headless::ClearDrawCalls();
            points[0].flags = test.flags;
            document->textLength = test.textLength;
            DrawRecord record{};
            record.pen = {40, 10};
            record.end = {40, 25};
            record.textHeight = 4;
            record.point = points;
            kxDefaultDocumentDrawInvisiblesProc(document, &walk, text, 0, 3, &record, 0, DrawMode::direct);
            const std::vector calls = DrawCallsNamed("TextOutA");
            if (attributes != DocumentAttribute::showInvisibles) {
                EXPECT_TRUE(calls.empty()) << test.name;
                continue;
            }
            ASSERT_EQ(calls.size(), 1u) << test.name;
            EXPECT_EQ(calls[0].text, MarkText(test.mark)) << test.name;
            EXPECT_EQ(calls[0].values, (std::vector<int32_t>{test.x, 40 - 13})) << test.name;
        }
    }
    // The document belongs to the fixture, whose TearDown still uses it, so the borrowed fields
    // are put back.
    document->attributes = kept;
    document->textLength = 0;
}

TEST_F(LeaderTest, BulletsTakeTheirShapeFromTheKind) {
    struct Case {
        int32_t kind;
        const char* call;
        bool hollow;
    };
    // Odd kinds up to 3 are filled and even ones hollow, circles first, then squares. Kind 7 is
    // drawn like kind 1.
    const Case cases[] = {{1, "Ellipse", false},
                          {2, "Ellipse", true},
                          {3, "Rectangle", false},
                          {4, "Rectangle", true},
                          {7, "Ellipse", false}};
    // 12 points: 12 × 2 / 5 = 4 points, 5 pixels; right edge 5 left of 50; centred in 12 + 4 above row 100.
    const Point at{100, 50};
    for (const Case& test : cases) {
        headless::ClearDrawCalls();
        kxDrawShapeMark(document, &at, &style, test.kind);
        ASSERT_EQ(headless::DrawCalls().size(), 1u) << test.kind;
        const headless::DrawCall& call = headless::DrawCalls()[0];
        EXPECT_EQ(call.name, test.call) << test.kind;
        // Left, top, right, bottom: the right edge is 50 - 5 = 45 and the left one 45 - 5 = 40.
        EXPECT_EQ(call.values, (std::vector<int32_t>{40, 94, 45, 99})) << test.kind;
        // A hollow bullet differs only in its brush; its box is the same as that of a filled one.
        EXPECT_EQ(call.brush == GetStockObject(NULL_BRUSH), test.hollow) << test.kind;
    }
}

TEST_F(LeaderTest, ABulletedParagraphsFirstRunGetsItsBullet) {
    par.flags = ParFlags::bulleted;
    // Level 3 gives the filled square that kind 3 gives in the test above.
    par.listLevel = 3;
    LinePoint points[2] = {{0, 0, 4, LinePointFlags::paragraphStart, 0, 0, 0, {84, 100, 100, 140}},
                           {3, 0, 0, terminatorFlags, 0, 0, 0, {}}};
    DrawRecord record{};
    record.pen = {100, 100};
    record.end = {100, 130};
    record.textHeight = 4;
    record.point = points;
    const uint8_t text[] = "ab\r";
    // The bullet does not depend on invisibles being shown: this test leaves the document's
    // attributes alone.
    kxDefaultDocumentDrawInvisiblesProc(document, &walk, text, 0, 3, &record, 0, DrawMode::direct);
    const std::vector squares = DrawCallsNamed("Rectangle");
    ASSERT_EQ(squares.size(), 1u);
    // The bullet's point lies fivePointsInPixels + 5 left of the run's left edge at 100, and its
    // box ends 5 further left. If the field were 7, the box would run from 78 to 83.
    const int32_t right = 100 - (globals.fivePointsInPixels + 5) - 5;
    EXPECT_EQ(squares[0].values, (std::vector<int32_t>{right - 5, 94, right, 99}));

    // Not for a nested text's mark, nor for a line that does not start the paragraph.
    headless::ClearDrawCalls();
    // The escape ends before the 'b', which is no octal digit, so the text is still three bytes
    // and only its first one differs. The run keeps its paragraph start flag for this call.
    const uint8_t mark[] = "\7b\r";
    kxDefaultDocumentDrawInvisiblesProc(document, &walk, mark, 0, 3, &record, 0, DrawMode::direct);
    // Cleared only now, and with the ordinary text back in use, so that each of the two calls has
    // a single reason to draw nothing.
    points[0].flags = LinePointFlags{};
    kxDefaultDocumentDrawInvisiblesProc(document, &walk, text, 0, 3, &record, 0, DrawMode::direct);
    EXPECT_TRUE(headless::DrawCalls().empty());
}

}  // namespace
}  // namespace kx::testing
