// The default line builder over the stand-in's fixed metrics. With the default font H = 16: a byte c is
// 4 + (c & 3) wide, ascent 13, descent 3, leading 2 (see the stand-in's text header).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "layout/layout_probe.h"
#include "layout/line_builder.h"
#include "memory/shape.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class LineBuilderTest : public DocumentFixture {
protected:
    void MakeDocument(int32_t width) {
        if (document != nullptr) kxDispose(document);
        globals.defaultDocProcs.fitLineProc = AcceptLine;
        globals.defaultDocProcs.adjustLineProc = KeepLine;
        const Rectangle page{0, 0, 100000, width};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, nullptr, nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }
    static Bool16 AcceptLine(DocumentRecord*, LineLayoutContext*) { return 1; }
    static void KeepLine(DocumentRecord*, LineLayoutContext*, LinePoint*, uint16_t, Rectangle*, ParInfo*) {}

    std::vector<ProbedPoint> LayOut() {
        DocumentRecord* const doc = Record();
        MarkAllForLayout(doc);
        LayOutAll(doc);
        std::vector<ProbedPoint> points = ProbePoints(doc);
        Release();
        return points;
    }
};

// The first paragraph record, for a test to set formats on directly.
ParInfo& FirstPar(DocumentRecord* record) {
    ParInfo& par = UseRecords<ParInfo>(record->pars)[0];
    UnuseMemory(record->pars);
    return par;
}

struct Expected {
    int32_t offset;
    int32_t top;
    int32_t left;
    int32_t right;
};

void ExpectLines(const std::vector<ProbedPoint>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].offset, want[k].offset);
        EXPECT_EQ(got[k].bounds.top, want[k].top);
        EXPECT_EQ(got[k].bounds.bottom, want[k].top + 18);
        EXPECT_EQ(got[k].bounds.left, want[k].left);
        EXPECT_EQ(got[k].bounds.right, want[k].right);
    }
}

TEST_F(LineBuilderTest, WrapsAtTheBlankAndHangsTheBlanksAfterIt) {
    // hello = 4+5+4+4+7 = 24, the blank 4, w 7, o 7: the o of world reaches 42 >= 40.
    MakeDocument(40);
    Insert("hello world", 0);
    const std::vector<ProbedPoint> lines = LayOut();
    ExpectLines(lines, {{0, 0, 0, 24}, {6, 18, 0, 28}});
    EXPECT_TRUE(Has(lines[0].flags, LinePointFlags::lineStart | LinePointFlags::lineEnd));
    EXPECT_EQ(lines[0].textTop, 5);  // leading 2 + descent 3

    // Text exactly as wide as the line overflows: "hello" is 24 in a line of 24, and breaks before its o (hell is 17).
    MakeDocument(24);
    Insert("hello", 0);
    ExpectLines(LayOut(), {{0, 0, 0, 17}, {4, 18, 0, 7}});

    // A page narrower than any character still lays out, one character a line.
    MakeDocument(3);
    Insert("ab", 0);
    ExpectLines(LayOut(), {{0, 0, 0, 5}, {1, 18, 0, 6}});
}

TEST_F(LineBuilderTest, TabsOfEveryKind) {
    // "ab" is 11 wide, the tab 5, "cd" 11; "12" 11, "." 6, "5" 5.
    struct Case {
        const char* name;
        const char* text;
        TabKind kind;
        int32_t position;  // 0: no tab stop, default spacing 50
        int32_t textLeft;  // where the text after the tab starts
        int32_t textRight;
        uint16_t extra;
    };
    const Case cases[] = {
        {"default", "ab\tcd", TabKind::none, 0, 50, 61, 0},
        {"left", "ab\tcd", TabKind::left, 30, 30, 41, pointExtraTab},
        {"under two units ahead is skipped", "ab\tcd", TabKind::left, 12, 50, 61, 0},
        {"right", "ab\tcd", TabKind::right, 100, 89, 100, pointExtraTab},
        {"centre", "ab\tcd", TabKind::centre, 100, 95, 106, pointExtraTab},
        {"decimal", "ab\t12.5", TabKind::decimal, 100, 89, 111, pointExtraTab},
        {"decimal without a point", "ab\tcd", TabKind::decimal, 100, 89, 100, pointExtraTab},
        {"right, text wider than the room", "ab\tcdcdcd", TabKind::right, 20, 11, 44, pointExtraTab},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MakeDocument(200);
        Insert(test.text, 0);
        DocumentRecord* record = Record();
        record->tabBase = 0;
        ParInfo& par = FirstPar(record);
        par.tabSpacing = 50;
        par.tabCount = test.position != 0 ? 1 : 0;
        par.tabs[0] = TabStop{Raw(test.kind), test.position, 0, 0};
        Release();
        const std::vector<ProbedPoint> lines = LayOut();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].bounds.right, test.textLeft);
        EXPECT_TRUE(Has(lines[0].flags, LinePointFlags::endsTableCell));
        EXPECT_EQ(lines[0].extra, test.extra);
        EXPECT_EQ(lines[1].offset, 3);
        EXPECT_EQ(lines[1].bounds.left, test.textLeft);
        EXPECT_EQ(lines[1].bounds.right, test.textRight);
    }
}

TEST_F(LineBuilderTest, ASoftHyphenTakesNoWidthUnlessTheLineBreaksThere) {
    // a5 b6 c7, the soft hyphen (measured as the hyphen, 5, and taken back), d4 e5 f6: the f reaches 33 >= 30,
    // the break goes after the soft hyphen and the line ends at 18 + 5 for the hyphen drawn there. (The right
    // edge of a block's last character is left out: the measure procedure does not move the end position after
    // a soft hyphen.)
    MakeDocument(30);
    Insert(
        "abc\x1F"
        "defgh",
        0);
    const std::vector<ProbedPoint> lines = LayOut();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].bounds.right, 23);
    EXPECT_TRUE(Has(lines[0].flags, LinePointFlags::hyphenated | LinePointFlags::endsAtSpecial));
    EXPECT_EQ(lines[1].offset, 4);
    EXPECT_EQ(lines[1].bounds.top, 18);

    // On one line the soft hyphen only ends a run: "abc" to 18, "def" from 18.
    MakeDocument(200);
    Insert(
        "abc\x1F"
        "def",
        0);
    const std::vector<ProbedPoint> one = LayOut();
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].bounds.right, 18);
    EXPECT_EQ(one[1].offset, 4);
    EXPECT_EQ(one[1].bounds.left, 18);
    EXPECT_FALSE(Has(one[0].flags, LinePointFlags::hyphenated));
}

TEST_F(LineBuilderTest, ParagraphEndsJustificationAndDirectionMarkTheRecords) {
    MakeDocument(200);
    Insert("ab\rcd", 0);
    DocumentRecord* record = Record();
    FirstPar(record).justification = Justification::full;
    Release();
    std::vector<ProbedPoint> lines = LayOut();
    ASSERT_GE(lines.size(), 2u);
    ExpectLines({lines[0], lines[1]}, {{0, 0, 0, 11}, {3, 18, 0, 11}});
    EXPECT_TRUE(lines[0].endsWithParagraph);
    EXPECT_TRUE(lines[1].paragraphStart);

    Delete(0, kxTextSize(document));
    Insert("hello world", 0);
    record = Record();
    UseRecords<StyleInfo>(record->styles)[0].flags |= StyleFlags::rightToLeft;
    UnuseMemory(record->styles);
    Release();
    lines = LayOut();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Has(lines[0].flags, LinePointFlags::justifiedBlanks | LinePointFlags::rightToLeft));
}

TEST_F(LineBuilderTest, AHostLineLengthEndsLinesEarly) {
    globals.defaultDocProcs.lineLengthProc = [](DocumentRecord*, LineLayoutContext*, const uint8_t*, LinePoint*,
                                                int32_t, int32_t count) { return std::min(count, 3); };
    MakeDocument(200);
    // hel 13, "lo " 15, wor 20, ld 8.
    Insert("hello world", 0);
    ExpectLines(LayOut(), {{0, 0, 0, 13}, {3, 18, 0, 15}, {6, 36, 0, 20}, {9, 54, 0, 8}});
}

}  // namespace
}  // namespace kx::testing
