// The HTML reader's scanner: text folding, entity references, tags that are text, skipped elements, quoted
// values and character tags, through whole pages pasted into a document.
#include <gtest/gtest.h>

#include <string>

#include "formats/html/paste_fixture.h"
#include "formats/html/tokenizer.h"
#include "formats/html/vocabulary.h"
#include "kxtext/import.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class HtmlTokenizerTest : public HtmlPasteFixture {
protected:
    int16_t WordAt(int32_t offset, StyleAttribute attribute) { return AttributeWord(StyleAt(offset), attribute); }
};

TEST_F(HtmlTokenizerTest, TextAndReferencesComeOutAsWritten) {
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>a < b</p>", "a < b"},
        {"<p>x  \r\n  y</p>", "x y"},
        {"<p>&amp;&AMP;&lt;&quot;&#65;&#321;</p>", "&&<\"AA"},
        {"<p>&foo; &foo bar & 1</p>", "&foo; &foo bar & 1"},
        {"<p>a<!-- c -->b</p>", "ab"},
        {"<p>a<!-- c > d -->b</p>", "a d -->b"},  // a '>' ends a comment unless a '<' came first
        {"<p>a<style>p { x }</style>b</p>", "ab"},
        {"<p>a<meta x>b</p>", "ab"},
        {"<p><img alt=\"Bob's\">text</p>", "text"},
        {"<p>a<b\nclass=x>b</b></p>", "ab"},
    };
    for (const auto& c : cases) {
        const std::string text = Paste(c.html);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.html << " gave " << text;
    }
}

TEST_F(HtmlTokenizerTest, ControlBytesAndCommentsWithoutAnEnd) {
    const struct {
        std::string html;
        std::string text;  // the whole text
    } cases[] = {
        {"<pre>a\tb</pre>", "\ra\tb\r"},  // a TAB stays in preformatted text
        {std::string("<pre>a\x07"
                     "b\x01"
                     "c</pre>"),
         "\ra b c\r"},  // other control bytes become spaces
        // In a cell a TAB would add a cell: the row is one cell between the line breaks of pre.
        {"<table><tr><td><pre>a\tb</pre></td></tr></table>", "\r\na b\n\r"},
        {"<listing><b\tclass=x\r\n>x</listing>", "<b class=x >x\r"},  // tags shown as text likewise
        // The first comment has no end, so its text is read; the later ones end at '>' before any '<'.
        {"<p>a<!-- x</p><p>b<!-- y > z<!-- w > v</p>", "a x\r\rb z v\r"},
        {"<p>a<!-- x < y > z<!-- w > v</p>", "a x < y > z v\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Paste(c.html), c.text) << c.html;
    }
}

// A tag that closes itself is the tag without the slash, and an element that holds nothing: the text after an
// unknown one is kept even where a matching end tag follows.
TEST_F(HtmlTokenizerTest, TagsClosingThemselves) {
    const struct {
        const char* html;
        const char* text;  // the whole text
    } cases[] = {
        {"x<br/>y<br />z", "x\ry\rz"},
        {"<p>a<foo/>b</foo>c</p>", "abc\r"},
        {"<p>a<foo x=1 />b</foo>c</p>", "abc\r"},
        {"<p>a<foo>b</foo>c</p>", "ac\r"},  // an unknown element with an end tag still vanishes
        {"<p>x<meta charset=utf-8/>y<link rel=a href=b.css />z</p>", "xyz\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Paste(c.html), c.text) << c.html;
    }
}

TEST_F(HtmlTokenizerTest, BoldCutsRunsAndNestsOnItsStack) {
    const std::string text = Paste("<p>a<b>b<b>c</b>d</b>e</b>f</p>");
    const size_t a = text.find('a');
    ASSERT_NE(a, std::string::npos);
    const auto at = [&](size_t i) { return WordAt(static_cast<int32_t>(a + i), StyleAttribute::bold); };
    EXPECT_EQ(at(0), 0);
    EXPECT_NE(at(1), 0);
    EXPECT_NE(at(2), 0);
    EXPECT_NE(at(3), 0);  // still inside the outer b
    EXPECT_EQ(at(4), 0);
    EXPECT_EQ(at(5), 0);  // a surplus /b leaves bold off
}

TEST(HtmlVocabulary, KeywordLookupAndNumbers) {
    EXPECT_EQ(FindHtmlKeyword(htmlBlockTags, "br", 2), Tag(HtmlBlockTag::br));
    EXPECT_EQ(FindHtmlKeyword(htmlBlockTags, "b", 1), 0);
    EXPECT_EQ(FindHtmlKeyword(htmlTextTags, "var", 3), Tag(HtmlTextTag::var));
    EXPECT_EQ(FindHtmlKeyword(htmlEntityNames, "Iacute", 6) + 1, FindHtmlKeyword(htmlEntityNames, "Icirc", 5));
    EXPECT_NE(FindHtmlKeyword(htmlEntityNames, "iacute", 6), 0);
    EXPECT_EQ(htmlColorValues[FindHtmlKeyword(htmlColorNames, "yellowgreen", 11) - 1], 0x009ACD32u);
    EXPECT_EQ(FindHtmlKeyword(htmlColorNames, "lightgray", 9), 0);
    EXPECT_EQ(ParseHtmlNumber("50%"), -50);
    EXPECT_EQ(ParseHtmlNumber("-5"), -5);
    EXPECT_EQ(ParseHtmlNumber("100px"), 100);
    EXPECT_EQ(ParseHtmlNumber("99999999999"), INT32_MAX);
    EXPECT_EQ(ParseHtmlLength("50%", 300), 150);
    EXPECT_EQ(ParseHtmlHex("FFF"), 0xFFFu);
}

}  // namespace
}  // namespace kx::testing
