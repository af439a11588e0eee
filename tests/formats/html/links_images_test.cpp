// HTML links, anchors, images and body colours, and a page that mixes them with nested tables and lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/embeds/floating.h"
#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "formats/html/links_images.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Pastes small HTML pages into the fixture's document and reads back the links, images, colours
// and nested text that the import made. Paste empties the document first and returns its new text;
// the tests find a marker word in that text and use its offset to query links, styles, paragraphs
// or embeds. Offsets therefore hold only until the next Paste, and only for the text, main or
// nested, that they were found in.
class HtmlLinksTest : public DocumentFixture {
protected:
    std::string Paste(const std::string& html, ImportFlag flags = importDefaults) {
        // The end of the range, 1 << 30, lies far beyond the text of these pages, so the range
        // covers whatever an earlier paste left.
        const OffsetPair all{0, 1 << 30};
        kxDelete(document, &all, DrawMode::none);
        MemoryRef data = NewMemoryFromBytes(&memory, html.data(), 1, static_cast<int32_t>(html.size()));
        const FailureCode result = kxXpaste(document, flags, data, PasteKind::html);
        // The data is disposed of before the result is checked, so a failed import does not keep
        // the block.
        DisposeMemory(data);
        EXPECT_EQ(result, FailureCode::none) << html;
        std::string text = DocumentText(document);
        Release();
        return text;
    }
    int32_t Find(const std::string& text, const std::string& what) {
        const size_t at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what << " in " << text;
        // A miss is reported by the expectation above and then gives offset 0, so callers can go
        // on with a usable offset. The first match counts, so a marker must not occur earlier in
        // the page.
        return at == std::string::npos ? 0 : static_cast<int32_t>(at);
    }
    // The link of the kind at `offset`: its range and text; an empty text when none holds the offset.
    std::string LinkAt(LinkKind kind, int32_t offset, OffsetPair* range = nullptr) {
        HyperlinkRecord link{};
        if (kxGetLinkAt(document, kind, offset, 0, &link) == 0) return "";
        if (range != nullptr) *range = {link.startOffset, link.endOffset};
        char text[300] = {};
        kxGetLinkText(document, kind, offset, text, sizeof text);
        return text;
    }
    HyperlinkRecord LinkRecordAt(LinkKind kind, int32_t offset) {
        HyperlinkRecord link{};
        // The result of the lookup is dropped, so this suits only offsets where the page is known
        // to have a link of that kind.
        kxGetLinkAt(document, kind, offset, 0, &link);
        return link;
    }
    // The linked-image record of the n-th embed (from 1) of the current text.
    LinkedImageRecord ImageAt(int32_t n, int32_t* offset = nullptr) {
        const OffsetPair all{0, 1 << 30};
        StyleInfo style{};
        int32_t at = 0;
        const EmbedRef embed = kxGetIndEmbed(document, &all, n, &at, &style);
        LinkedImageRecord image{};
        // Without an n-th embed the record stays zeroed and offset is not written. An embed of
        // another type also gives a zeroed record, but does set offset.
        if (embed == nullptr) return image;
        EmbedRecord record{};
        GetMemoryRecord(embed, 0, &record);
        // The type is tested first, because data.block is read as a linked-image record only for
        // that type.
        if (TypeOfEmbed(record.typeAndFlags) == EmbedType::linkedImage) GetMemoryRecord(record.data.block, 0, &image);
        if (offset != nullptr) *offset = at;
        return image;
    }
};

// These helpers work on plain strings, so the test needs no document and no fixture.
TEST(HtmlLinkHelpers, UrlsNamesAndSizes) {
    // One byte more than the limit passed to DecodeUrl leaves room for the terminating zero.
    char out[htmlMaxImageFileName + 1];
    DecodeUrl("my%20pic.gif", out, htmlMaxImageFileName);
    EXPECT_STREQ(out, "my pic.gif");
    // An escape cut short by the end of the string is dropped whole, percent sign and digit alike.
    DecodeUrl("a%2", out, htmlMaxImageFileName);
    EXPECT_STREQ(out, "a");
    const std::string longName(400, 'x');
    DecodeUrl(longName.c_str(), out, htmlMaxImageFileName);
    EXPECT_EQ(std::strlen(out), 127u);  // cut, and terminated inside the field
    EXPECT_EQ(ImageTypeFromName("a.jpg"), ImageFileKind::jpeg);
    EXPECT_EQ(ImageTypeFromName("a.jpeg"), ImageFileKind::jpeg);
    // The extension is compared with its case, so JPG is not taken for jpg.
    EXPECT_EQ(ImageTypeFromName("a.JPG"), ImageFileKind::other);
    EXPECT_EQ(ImageTypeFromName("b.pict"), ImageFileKind::pict);
    EXPECT_EQ(ImageTypeFromName("c"), ImageFileKind::other);
    char name[htmlMaxFloatingName + 1];
    FileNameFromPath("http://h/dir/pic.gif", name);
    EXPECT_STREQ(name, "pic.gif");
    const struct {
        const char* value;
        int32_t base;
        // The expected sizes are 16 bits wide, so a huge number stops at 32767. A percentage is
        // taken of base: 50% of 400 is 200. Letters after the digits are ignored, and negative,
        // non-numeric or empty values give 0.
        int16_t size;
    } sizes[] = {{"100", 0, 100}, {"100px", 0, 100}, {"50%", 400, 200},
                 {"-5", 0, 0},    {"x", 0, 0},       {"99999999999999", 0, 32767},
                 {"", 0, 0}};
    for (const auto& s : sizes) EXPECT_EQ(HtmlImageSize(s.value, s.base), s.size) << s.value;
}

TEST_F(HtmlLinksTest, AnchorsBecomeSourceAndTargetLinks) {
    std::string text = Paste("<p>go <a href=x.htm>there</a> or <a href=#top>up</a><a name=n></a> end</p>");
    OffsetPair range{};
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "there"), &range), "x.htm");
    EXPECT_EQ(range.begin, Find(text, "there"));
    EXPECT_EQ(range.end, Find(text, "there") + 5);
    // A URL that starts with # points into the same document; x.htm points elsewhere.
    EXPECT_EQ(LinkRecordAt(LinkKind::source, Find(text, "there")).localLink, LinkDestination::elsewhere);
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "up")), "#top");
    EXPECT_EQ(LinkRecordAt(LinkKind::source, Find(text, "up")).localLink, LinkDestination::sameDocument);
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "go")), "");
    // The anchor without text still exists (widened to its paragraph by the import).
    HyperlinkRecord anchor{};
    EXPECT_NE(kxGetLinkAt(document, LinkKind::target, 0, 1, &anchor), 0);
    char name[8] = {};
    // The name is read at the start that the record reports, since the widened range, not the
    // place of the tag, decides where the anchor lies.
    kxGetLinkText(document, LinkKind::target, anchor.startOffset, name, sizeof name);
    EXPECT_STREQ(name, "n");

    // An a closed by the next one ends one character early.
    text = Paste("<a href=x>one<a href=y>two</a>");
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "one"), &range), "x");
    // The range covers two of the three letters of "one".
    EXPECT_EQ(range.end - range.begin, 2);
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "two")), "y");
}

TEST_F(HtmlLinksTest, BodyColoursReachLinksAndPage) {
    std::string text = Paste("<body link=red text=blue bgcolor=#FFFFFF><a href=x>l</a>t");
    const HyperlinkRecord link = LinkRecordAt(LinkKind::source, Find(text, "l"));
    DocumentRecord* record = Record();
    // This pointer is good only until the UnuseMemory below, so all reads of the style come before
    // it.
    const StyleInfo* styles = UseRecords<StyleInfo>(record->styles).data();
    int32_t index = -1;
    for (int32_t i = 0; i < GetMemorySize(record->styles); ++i) {
        // The link stores a style id, not a position in the table, so the table is searched for
        // the entry with that id. An index left at -1 means no entry has it, and the assertion
        // stops the test before it is used.
        if (styles[i].styleId == link.normalStyle) index = i;
    }
    ASSERT_GE(index, 0);
    // Colour parts are 16 bits wide: full red on the page arrives as 0xFFFF.
    EXPECT_EQ(styles[index].foreColor.red, 0xFFFF);
    EXPECT_EQ(styles[index].foreColor.blue, 0);
    EXPECT_NE(styles[index].styles[static_cast<int>(StyleAttribute::underline)], 0);
    UnuseMemory(record->styles);
    EXPECT_EQ(record->pageColor.red, 0xFFFF);
    Release();
    // The letter t stands after the link, so it shows the body's text colour and not the link
    // colour.
    const OffsetPair t{Find(text, "t"), Find(text, "t") + 1};
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(document, &t, 0, &style, &mask);
    EXPECT_EQ(style.foreColor.blue, 0xFFFF);
    EXPECT_EQ(style.foreColor.red, 0);

    // Without the page-colour flag the page stays as it was.
    const EngineColor before = Record()->pageColor;
    Release();
    // The page is still white from the first paste, so a colour of #123456 that got through would
    // change it and be noticed.
    Paste("<body bgcolor=#123456>x", ImportFlag::text | ImportFlag::styles);
    EXPECT_EQ(Record()->pageColor, before);
    Release();
}

TEST_F(HtmlLinksTest, ImagesAreLinkedEmbedsInTheTextOrOnThePage) {
    // The src tests both decoding and case: %20 becomes a space and JPG keeps its capitals. In the
    // text an embed in a line shows as [], so the image stands between a and b.
    std::string text = Paste("<p>a<img src=\"my%20Pic.JPG\" width=40 height=30 alt=\"a label\">b<img>c</p>");
    const LinkedImageRecord image = ImageAt(1);
    EXPECT_STREQ(image.fileSpec, "my Pic.JPG");
    EXPECT_STREQ(image.name, "a label");
    EXPECT_EQ(image.spareWord, static_cast<int16_t>(ImageFileKind::other));  // the extension test is exact
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(image.width, 40);
    EXPECT_NE(text.find("a[]b"), std::string::npos) << text;
    EXPECT_NE(text.find("bc"), std::string::npos) << text;  // an img without src adds nothing

    // Two images of one file share their record.
    text = Paste("<img src=p.gif><img src=p.gif>");
    const OffsetPair all{0, 1 << 30};
    EXPECT_EQ(kxNumEmbeds(document, &all), 2);
    int32_t first = 0;
    const EmbedRef one = kxGetIndEmbed(document, &all, 1, &first, nullptr);
    const EmbedRef two = kxGetIndEmbed(document, &all, 2, &first, nullptr);
    EmbedRecord a{};
    EmbedRecord b{};
    GetMemoryRecord(one, 0, &a);
    GetMemoryRecord(two, 0, &b);
    // Sharing means that both embeds name the same block, not merely blocks of equal content.
    EXPECT_EQ(a.data.block, b.data.block);

    // Aligned left, it floats beside the text when asked for, and stays in a table's text.
    text = Paste("<p>x<img src=f.gif align=left width=20 height=10>y</p>", importDefaults | ImportFlag::floatingImages);
    // With x and y adjacent, no embed is left between them: the image has moved out of the text.
    EXPECT_NE(text.find("xy"), std::string::npos) << text;
    FloatingEmbed placed{};
    kxGetFloatingEmbed(document, 1, &placed);
    // Without an alt label the floating image goes by its file name.
    EXPECT_STREQ(reinterpret_cast<const char*>(placed.name), "f.gif");
    text = Paste("<table><tr><td>x<img src=f.gif align=left>y</table>", importDefaults | ImportFlag::floatingImages);
    EXPECT_NE(text.find("x[]y"), std::string::npos) << text;
}

// A page of nested tables, lists, links and images: the text, formats and links of every level.
TEST_F(HtmlLinksTest, PageWithNestedTablesListsLinksAndImages) {
    // Many cells, rows and list items have no end tag, so the import must close them itself when
    // the next one starts or the table ends.
    const std::string page =
        "<html><head><title>Report</title></head><body link=green>"
        "<h2>Summary</h2><p>See <a href=\"notes.htm#s2\">the notes</a>.</p>"
        "<ul><li>first <b>bold</b><li>second <img src=icon.gif width=16 height=16></ul>"
        "<table border=1><tr><th>Name<th>Value"
        "<tr><td><a name=row1>alpha</a><td><table><tr><td>inner <a href=x.htm>link</a><td>"
        "<ul><li>item</ul></table>"
        "</table><p>The end</p></body></html>";
    const std::string text = Paste(page);
    // Main text: heading, paragraph with a link, list with bold and an image, the table, the last paragraph.
    OffsetPair range{};
    EXPECT_EQ(LinkAt(LinkKind::source, Find(text, "the notes"), &range), "notes.htm#s2");
    EXPECT_EQ(range.end - range.begin, 9);
    const OffsetPair boldRange{Find(text, "bold"), Find(text, "bold") + 1};
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(document, &boldRange, 0, &style, &mask);
    EXPECT_NE(style.styles[static_cast<int>(StyleAttribute::bold)], 0);
    const OffsetPair headRange{Find(text, "Summary"), Find(text, "Summary") + 1};
    kxGetStyleInfo(document, &headRange, 0, &style, &mask);
    // Point sizes are fixed-point numbers with 16 fraction bits, so 20 << 16 is 20 points.
    EXPECT_EQ(style.pointSize, 20 << 16);
    int32_t imageOffset = 0;
    EXPECT_STREQ(ImageAt(1, &imageOffset).fileSpec, "icon.gif");
    // "second " is seven characters long, so the image must come directly after its space.
    EXPECT_EQ(imageOffset, Find(text, "second ") + 7);
    // A tab ends each cell and a return ends the row, after the last cell's tab is left out.
    EXPECT_NE(text.find("Name\tValue\r"), std::string::npos) << text;
    // Character 7 follows the first cell's tab, where the nested table stands in the outer text.
    // Including it in the search ties the offset to this row.
    const int32_t row = Find(text, "alpha\t\x07");
    const OffsetPair rowRange{row, row};
    ParInfo par{};
    ParInfo parMask{};
    kxGetParInfo(document, &rowRange, 0, &par, &parMask);
    // One tab stop for each of the two columns.
    EXPECT_EQ(par.tabCount, 2);
    HyperlinkRecord anchor{};
    ASSERT_NE(kxGetLinkAt(document, LinkKind::target, row, 0, &anchor), 0);
    // This anchor encloses text, so it starts exactly at "alpha" and is not widened like an empty
    // one.
    EXPECT_EQ(anchor.startOffset, row);
    EXPECT_EQ(Find(text, "The end") > row, true);
    DocInfo info{};
    kxGetDocInfo(document, &info);
    ASSERT_NE(info.title, nullptr);
    // The title block is compared as a C string, so it must end in a zero; it has to be in use
    // while it is read.
    EXPECT_STREQ(static_cast<const char*>(UseMemory(info.title)), "Report");
    UnuseMemory(info.title);

    // The nested table: its own rows, a link in its text and a bulleted item in its second cell.
    DocumentRecord* record = Record();
    const NestedTextRef nested = kxGetIndNestedText(record, 1);
    ASSERT_NE(nested, nullptr);
    // From here until kxLeaveNestedText, calls on the document work on the nested text.
    // DocumentText and LinkAt below rely on this, and offsets found in inner mean nothing in the
    // main text.
    kxEnterNestedText(record, nested);
    const std::string inner = DocumentText(document);
    Release();
    EXPECT_NE(inner.find("inner link\t"), std::string::npos) << inner;
    // The bullet shows as [] before the item, in the same way as an image.
    EXPECT_NE(inner.find("[]item"), std::string::npos) << inner;
    EXPECT_EQ(LinkAt(LinkKind::source, Find(inner, "link")), "x.htm");
    // Leaving comes after the last query of the nested text, because the offset of "link" counts
    // only there.
    kxLeaveNestedText(record);
    Release();
}

}  // namespace
}  // namespace kx::testing
