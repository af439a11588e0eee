// HTML block structure: breaks, rules, paragraphs, lists, headings, preformatted text, scripts and the title.
#include <gtest/gtest.h>

#include <string>

#include "formats/html/paragraphs.h"
#include "formats/html/paste_fixture.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Offsets come from searching the string that Paste returns, and StyleAt and ParAt then read the
// document at those offsets. Paste empties the document first, so an offset holds only until the
// next Paste.
class HtmlParagraphsTest : public HtmlPasteFixture {
protected:
    // Returns the first match, so a searched word must not occur earlier in the page's text. A
    // miss records a failure but yields 0, which lets the rest of the test run on a usable offset.
    int32_t Find(const std::string& text, const std::string& what) {
        const size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what << " in " << text;
        return at == std::string::npos ? 0 : static_cast<int32_t>(at);
    }
};

TEST_F(HtmlParagraphsTest, BreaksAndParagraphs) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"a<br>b", "a\rb"},
        {"<p>a<p><p>b", "a\r\rb"},  // two p tags in a row give one empty line
        {"<p>a</p>b", "a\rb"},
        {"a<script>x<b>y</b> z</script>b", "ab"},
        {"a<listing>x<b>y</listing>b", "x<b>y\r"},
        {"<pre>  x\r\ny\nz\rw</pre>", "  x\ry\rz\rw"},
        {"x<dl><dt>t<dd>d</dl>y", "t\rd"},
    };
    for (const auto& c : cases) {
        const std::string text = Paste(c.html);
        // Searches for a part instead of comparing the whole, so paragraph ends around the
        // expected text do not matter.
        EXPECT_NE(text.find(c.text), std::string::npos) << c.html << " gave " << text;
    }
    // The search in the loop would pass even if the end tag were shown as text after the match, so
    // its absence is checked here.
    EXPECT_EQ(Paste("a<listing>x</listing>b").find("</listing>"), std::string::npos);
}

TEST_F(HtmlParagraphsTest, RulesAreParagraphsOfOneDash) {
    EXPECT_EQ(HtmlRuleValue(nullptr, false), 1);
    EXPECT_EQ(HtmlRuleValue(nullptr, true), -1);
    EXPECT_EQ(HtmlRuleValue("5", false), 3);
    EXPECT_EQ(HtmlRuleValue("20", false), 7);
    // A number too large for 32 bits, and negative, must give the same value as a rule with no
    // size.
    EXPECT_EQ(HtmlRuleValue("-99999999999", false), 1);
    const std::string text = Paste("a<hr size=5>b");
    const int32_t dash = Find(text, "\r-\r");
    // The match starts at the line end before the dash: in "a\r-\rb" it is at 1 and the dash at 2.
    // Size 5 gives 3, as in the direct call above.
    EXPECT_EQ(StyleAt(dash + 1).styles[static_cast<int>(StyleAttribute::horizontalRule)], 3);
    // The rule's attribute must end with its own paragraph and not run on into the next text.
    EXPECT_EQ(StyleAt(Find(text, "b")).styles[static_cast<int>(StyleAttribute::horizontalRule)], 0);
}

TEST_F(HtmlParagraphsTest, ListsIndentByLevelAndBulletTheirItems) {
    EXPECT_EQ(HtmlListIndent(36, 1), 36);
    // Levels 1 and 2 share one indent and level 3 adds another, so the nested lists below give 36,
    // 36 and 72.
    EXPECT_EQ(HtmlListIndent(36, 2), 36);
    EXPECT_EQ(HtmlListIndent(36, 3), 72);
    EXPECT_EQ(HtmlListIndent(36, 1000), HtmlListIndent(36, htmlMaxIndentLevel));
    const std::string text = Paste("<ul><li>one<ul><li>two<ul><li>three</ul></ul></ul><ol><li>four</ol><li>five");
    const ParInfo one = ParAt(Find(text, "one"));
    EXPECT_EQ(one.leftIndent, 36);
    EXPECT_EQ(one.listKind, ListKind::unordered);
    EXPECT_EQ(ParAt(Find(text, "two")).leftIndent, 36);
    EXPECT_EQ(ParAt(Find(text, "three")).leftIndent, 72);
    EXPECT_EQ(ParAt(Find(text, "four")).listKind, ListKind::ordered);
    EXPECT_EQ(ParAt(Find(text, "five")).leftIndent, 0);
    // "five" follows the last closed list, so it has no indent, yet its li tag still gives it a
    // bullet.
    for (const char* item : {"one", "two", "three", "four", "five"}) {
        EXPECT_TRUE(Has(ParAt(Find(text, item)).flags, ParFlags::bulleted)) << item;
    }
}

TEST_F(HtmlParagraphsTest, ListsInsideCellsIndentWithSpacesAndBullets) {
    const std::string text = Paste("<table><tr><td>x<ul><li>a<li>b</ul></table>");
    const int32_t a = Find(text, "a");
    // A line end, spaces in the Pre-tag font, the bullet's two placeholder bytes, then the item.
    EXPECT_EQ(text.substr(static_cast<size_t>(a - 2), 2), "[]") << text;
    // A missing line end also fails here, because npos is larger than the offset of the item.
    EXPECT_LT(text.find('\n'), static_cast<size_t>(a)) << text;
    EXPECT_NE(text.find(" []a\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" []b"), std::string::npos) << text;
    OffsetPair cell{0, static_cast<int32_t>(text.size())};
    // One embed per item shows that the brackets in the text stand for bullets and are not typed
    // characters.
    EXPECT_EQ(kxNumEmbeds(document, &cell), 2);
}

TEST_F(HtmlParagraphsTest, HeadingsPreAndAlignmentKeepTheirFormats) {
    const std::string text = Paste("<b>x<pre>p</pre></b><h1 align=center>head</h1>after<center>mid</center>end");
    const StyleInfo pre = StyleAt(Find(text, "p"));
    EXPECT_NE(pre.styles[static_cast<int>(StyleAttribute::bold)], 0);  // pre keeps the bold
    // Point sizes carry 16 fraction bits, so whole points are shifted up before comparing.
    EXPECT_EQ(pre.pointSize, 10 << 16);
    EXPECT_EQ(StyleAt(Find(text, "head")).pointSize, 26 << 16);
    EXPECT_EQ(ParAt(Find(text, "head")).justification, Justification::centre);
    EXPECT_EQ(ParAt(Find(text, "after")).justification, Justification::left);
    EXPECT_EQ(StyleAt(Find(text, "after")).pointSize, 12 << 16);
    EXPECT_EQ(ParAt(Find(text, "mid")).justification, Justification::centre);
    EXPECT_EQ(ParAt(Find(text, "end")).justification, Justification::left);
}

TEST_F(HtmlParagraphsTest, TitleGoesToTheDocumentAndBasefontChangesTheNextText) {
    const std::string text = Paste("<title>First</title><title>Second</title><basefont size=5>big");
    EXPECT_EQ(text.find("Second"), std::string::npos);
    DocInfo info{};
    kxGetDocInfo(document, &info);
    // Stops the test on a null title, since the next lines use its memory.
    ASSERT_NE(info.title, nullptr);
    EXPECT_STREQ(static_cast<const char*>(UseMemory(info.title)), "Second");
    UnuseMemory(info.title);
    EXPECT_EQ(StyleAt(Find(text, "big")).pointSize, 18 << 16);
}

}  // namespace
}  // namespace kx::testing
