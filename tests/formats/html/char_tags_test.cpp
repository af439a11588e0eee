// HTML character formats and the style sheet: bold, italic, underline and strike-out with their stacks, font
// sizes, sub- and superscript, the faces of the character styles, and the fifteen named styles an import finds or
// makes in its target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/formats/named_styles.h"
#include "formats/html/paste_fixture.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class HtmlCharTagsTest : public HtmlPasteFixture {
protected:
    std::string FaceAt(int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        FontInfo font{};
        FontInfo mask{};
        kxGetFontInfo(document, &range, 0, &font, &mask);
        return std::string(reinterpret_cast<const char*>(font.name) + 1, font.name[0]);
    }
    static int32_t Find(const std::string& text, char c) {
        const size_t at = text.find(c);
        EXPECT_NE(at, std::string::npos) << c << " in " << text;
        return at == std::string::npos ? 0 : static_cast<int32_t>(at);
    }
};

// Each case marks the letter X; what X's format must be.
TEST_F(HtmlCharTagsTest, TagsSetTheFormatOfTheTextAfterThem) {
    constexpr int16_t on = -1;  // 0xFFFF
    const struct {
        const char* html;
        StyleAttribute attribute;
        int16_t word;
    } cases[] = {
        {"<p>a<b>X</b></p>", StyleAttribute::bold, on},
        {"<p><b>a</b>X</p>", StyleAttribute::bold, 0},
        {"<p><b><b>a</b>X</b></p>", StyleAttribute::bold, on},  // the stack keeps the outer bold
        {"<p><strong>X</strong></p>", StyleAttribute::bold, on},
        {"<p>a</b>X</p>", StyleAttribute::bold, 0},  // an end tag without a start turns it off
        {"<p><i>a<em>X</em></i></p>", StyleAttribute::italic, on},
        {"<p><i><em>a</em>X</i></p>", StyleAttribute::italic, on},
        {"<p><u>X</u></p>", StyleAttribute::underline, on},
        {"<p><u><u>a</u>X</u></p>", StyleAttribute::underline, 0},  // no stack: the first end turns it off
        {"<p><s>X</s></p>", StyleAttribute::strikeout, on},
        {"<p><strike>a</strike>X</p>", StyleAttribute::strikeout, 0},
        {"<p><sup>X</sup></p>", StyleAttribute::superscript, 3},
        {"<p><sub>X</sub></p>", StyleAttribute::subscript, 3},
        {"<p><sup>a</sup>X</p>", StyleAttribute::superscript, 0},
        {"<p><sub><b>a</sub>X</b></p>", StyleAttribute::bold, on},  // the end of sub keeps bold and italic
        {"<p><font color=red><b>a</font>X</b></p>", StyleAttribute::bold, on},
        {"<pre><b>X</b></pre>", StyleAttribute::bold, on},
        {"<b><pre>X</pre></b>", StyleAttribute::bold, on},  // pre keeps the attributes of the text around it
    };
    for (const auto& c : cases) {
        const std::string text = Paste(c.html);
        EXPECT_EQ(AttributeWord(StyleAt(Find(text, 'X')), c.attribute), c.word) << c.html;
    }
}

TEST_F(HtmlCharTagsTest, SizesComeFromTheSevenHtmlSizes) {
    const struct {
        const char* html;
        int32_t points;
    } cases[] = {
        {"<p>X</p>", 12},
        {"<p><font size=+2>X</font></p>", 18},
        {"<p><font size=9>X</font></p>", 32},
        {"<p><font size=-5>X</font></p>", 9},
        {"<p><font size=0>X</font></p>", 9},
        {"<p><font size=5>a</font>X</p>", 12},
        {"<p><font size=7><big>X</big></font></p>", 32},
        {"<p><font size=1><small>X</small></font></p>", 9},
        {"<p><big>a</big>X</p>", 14},  // the end of big restores nothing
        {"<p><small>X</small></p>", 10},
        {"<p><basefont size=5>X</p>", 18},
        {"<p><basefont size=5><font size=-1>X</font></p>", 14},
        {"<p><sup>X</sup></p>", 9},
        {"<h1>X</h1>", 26},
        {"<h1>a<code>X</code></h1>", 26},  // code changes the face only
        {"<h3>X</h3>", 16},
        {"<h6>X</h6>", 9},
        {"<h2>a</h2>X", 12},
        {"<pre>X</pre>", 10},
    };
    for (const auto& c : cases) {
        const std::string text = Paste(c.html);
        EXPECT_EQ(StyleAt(Find(text, 'X')).pointSize, ToFixed(c.points)) << c.html;
    }
    // A superscript of 9-point text: 6.75 points, raised by 2.
    const std::string text = Paste("<p><font size=1><sup>X</sup></font></p>");
    const StyleInfo style = StyleAt(Find(text, 'X'));
    EXPECT_EQ(style.pointSize, ToFixed(6) + 0xC000);
    EXPECT_EQ(AttributeWord(style, StyleAttribute::superscript), 2);
}

TEST_F(HtmlCharTagsTest, CharacterStylesChangeTheFace) {
    // The body face is the face of the text the import replaces.
    const std::string body = FaceAt(Find(Paste("<p>X</p>"), 'X'));
    const struct {
        const char* html;
        std::string face;
    } cases[] = {
        {"<p><tt>X</tt></p>", "Courier New"},
        {"<p><code>X</code></p>", "Courier New"},
        {"<p><code>a</code>X</p>", body},
        {"<h1><code>X</code></h1>", "Courier New"},
        {"<p><cite>X</cite></p>", body},
        {"<pre>X</pre>", "Courier New"},
        {"<p><font face=\"NoSuchFace\">X</font></p>", body},
        // Runs of one face in turn with another: each takes its own.
        {"<p><tt>a</tt>b<tt>c</tt>X</p>", body},
        {"<p><tt>a</tt>b<tt>X</tt></p>", "Courier New"},
    };
    for (const auto& c : cases) {
        const std::string text = Paste(c.html);
        EXPECT_EQ(FaceAt(Find(text, 'X')), c.face) << c.html;
    }
}

int fontProcCalls = 0;
void CountingInitFontProc(DocumentRecord* document, FontInfo* font) {
    ++fontProcCalls;
    kxDefaultDocumentInitFontProc(document, font);
}

// The reader prepares a font again only when it differs from the last run's, and only while the default font
// procedure is in force: a host's own procedure is asked for every run, also when bold and plain runs of one face
// take turns.
TEST_F(HtmlCharTagsTest, AHostFontProcedureIsAskedForEveryRun) {
    std::string html = "<p>";
    for (int i = 0; i < 20; ++i) html += "<b>a</b>b";
    html += "<tt>X</tt></p>";
    Record()->procs.initFontProc = CountingInitFontProc;
    Release();
    fontProcCalls = 0;
    const std::string text = Paste(html);
    EXPECT_GE(fontProcCalls, 40);
    EXPECT_EQ(FaceAt(Find(text, 'a')), FaceAt(Find(text, 'b')));
    EXPECT_EQ(FaceAt(Find(text, 'X')), "Courier New");
    EXPECT_NE(AttributeWord(StyleAt(Find(text, 'a')), StyleAttribute::bold), 0);
}

TEST_F(HtmlCharTagsTest, TheStyleSheetIsMadeOnceAndFoundByName) {
    // A document that already holds the first heading keeps it and gets the others after it.
    ParInfo par{};
    GetMemoryRecord(Record()->pars, 0, &par);
    Release();
    par.outlineLevel = 0;
    StyleInfo heading = globals.defaultStyle;
    heading.pointSize = ToFixed(40);
    const int16_t first = kxAddNamedStyle(document, "HTML Heading 1", &heading, &globals.defaultFont, &par);
    Paste("<h1>a</h1><h2>b</h2>");
    const int32_t made = GetMemorySize(Record()->namedStyles);
    Release();
    EXPECT_EQ(made, 15);
    EXPECT_EQ(kxFindNamedStyle(document, "HTML Heading 1"), first);
    const struct {
        const char* name;
        int32_t points;
        int16_t outline;
        bool italic;
    } sheet[] = {
        {"HTML Body", 12, 0, false},      {"HTML Pre-tag", 10, 0, false},   {"HTML Address", 12, 0, true},
        {"HTML Code Def", 9, 0, true},    {"HTML Heading 1", 40, 0, false}, {"HTML Heading 2", 20, 2, false},
        {"HTML Heading 4", 12, 4, false}, {"HTML Heading 5", 10, 0, false},
    };
    for (const auto& entry : sheet) {
        const int16_t index = kxFindNamedStyle(document, entry.name);
        ASSERT_GT(index, 0) << entry.name;
        StyleInfo style{};
        FontInfo font{};
        ParInfo paragraph{};
        kxGetNamedStyle(document, index, &style, &font, &paragraph);
        EXPECT_EQ(style.pointSize, ToFixed(entry.points)) << entry.name;
        EXPECT_EQ(paragraph.outlineLevel, entry.outline) << entry.name;
        EXPECT_EQ(AttributeWord(style, StyleAttribute::italic) != 0, entry.italic) << entry.name;
    }
    // The host's heading is used as it stands; a second import makes nothing new.
    const std::string text = Paste("<h1>X</h1>");
    EXPECT_EQ(StyleAt(Find(text, 'X')).pointSize, ToFixed(40));
    EXPECT_EQ(GetMemorySize(Record()->namedStyles), 15);
    Release();
}

}  // namespace
}  // namespace kx::testing
