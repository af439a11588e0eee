// A host pastes a page of HTML through the DLL and reads back what it made: the text of the main text and of a
// table nested in a cell, the formats of headings, list items and bold text, the link and the image.
#include "host_document.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/import.h"
#include "kxtext/link.h"
#include "kxtext/memory.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "kxtext/try.h"

namespace {

using kx::FailureCode;

// List items and several cells have no end tags, so the import has to work out where they end. The
// \r\n between elements is HTML white space, not paragraph ends.
constexpr char page[] =
    "<html><head><title>Page</title></head><body>\r\n"
    "<h1>Head</h1>\r\n"
    "<ul><li>one<li><b>two</b></ul>\r\n"
    "<p>See <a href=\"http://example.test/A.html\">the link</a> and <img src=\"pic.gif\" alt=\"P\"> here.</p>\r\n"
    "<table border=1><tr><td>A1<td>B1</tr>\r\n"
    "<tr><td>A2<td><table><tr><td>inner<td>cell</td></tr></table>after</td></tr></table>\r\n"
    "<p>End</p></body></html>\r\n";

// SetUp pastes the page once per test, and the helpers read the result back, partly through calls
// and partly from the engine's own records. Each UseMemory needs its UnuseMemory once the pointer
// is no longer read.
class HostHtml : public HostDocument {
protected:
    void SetUp() override {
        // The document starts empty, so the offsets found later come from the pasted page alone.
        Open("");
        const int32_t length = static_cast<int32_t>(std::strlen(page));
        // Failure can show in two ways: Try reports one raised inside the work, while kxXpaste
        // returns its own code. Both are checked.
        FailureCode result = FailureCode::none;
        ASSERT_EQ(kx::Try(&memory_,
                          [&] {
                              // Records of one byte each, as many as the page has without its
                              // terminating zero.
                              kx::MemoryRef bytes = kx::kxAllocateNewRef(&memory_, 1, length, 0, 0);
                              std::memcpy(kx::UseMemory(bytes), page, static_cast<size_t>(length));
                              kx::UnuseMemory(bytes);
                              result = kx::kxXpaste(document_, kx::importDefaults, bytes, kx::PasteKind::html);
                              // The paste leaves the block with the host, which disposes of it
                              // here.
                              kx::DisposeMemory(bytes);
                          }),
                  FailureCode::none);
        ASSERT_EQ(result, FailureCode::none);
    }

    // The bytes of the text whose block list is given.
    static std::string TextOf(kx::MemoryRef blockList) {
        std::string text;
        // GetMemorySize counts records, not bytes: text blocks for this list, and single bytes for
        // the text each block refers to.
        const int32_t count = kx::GetMemorySize(blockList);
        const auto* blocks = static_cast<const kx::TextBlock*>(kx::UseMemory(blockList));
        for (int32_t i = 0; i < count; ++i) {
            const kx::MemoryRef bytes = blocks[i].textRef;
            text.append(static_cast<const char*>(kx::UseMemory(bytes)), static_cast<size_t>(kx::GetMemorySize(bytes)));
            kx::UnuseMemory(bytes);
        }
        kx::UnuseMemory(blockList);
        return text;
    }

    // Leaves the document's memory in use; every call must be matched by Release once the pointer
    // is done with.
    kx::DocumentRecord* Record() { return static_cast<kx::DocumentRecord*>(kx::UseMemory(document_)); }
    void Release() { kx::UnuseMemory(document_); }

    std::string MainText() {
        // TextOf returns a copy, so the string stays good after Release.
        const std::string text = TextOf(Record()->textBlocks);
        Release();
        return text;
    }

    // The offset of the first occurrence, so the piece looked for must not appear earlier in the
    // text. A missing piece records a failure and yields 0, which lets the caller carry on with a
    // valid offset.
    int32_t Find(const std::string& what) {
        const size_t at = MainText().find(what);
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? 0 : static_cast<int32_t>(at);
    }

    kx::StyleInfo StyleAt(int32_t offset) {
        // One character wide, so the style is that of this character alone and the mask need not
        // be looked at.
        const kx::OffsetPair range{offset, offset + 1};
        kx::StyleInfo style{};
        kx::StyleInfo mask{};
        kx::kxGetStyleInfo(document_, &range, 0, &style, &mask);
        return style;
    }

    kx::ParInfo ParAt(int32_t offset) {
        // An empty range is enough, as a paragraph format belongs to the whole paragraph around
        // the offset.
        const kx::OffsetPair range{offset, offset};
        kx::ParInfo par{};
        kx::ParInfo mask{};
        kx::kxGetParInfo(document_, &range, 0, &par, &mask);
        return par;
    }
};

TEST_F(HostHtml, TheTextAndTheTableRowsComeThrough) {
    const std::string text = MainText();
    // Cells are parted by tabs, and "[]" is the text at the image's place.
    for (const char* piece : {"Head\r", "one\r", "two\r", "See the link and [] here.\r", "A1\tB1", "End\r"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
    }
    EXPECT_EQ(text.find("Page"), std::string::npos);  // the title goes to the document, not the text
    // The line end after the first row lies outside any row: a space in the table. The second row holds the
    // nested table's mark, and the cell's text after it starts on a new line.
    EXPECT_NE(text.find("A1\tB1 \rA2\t\x07\nafter\r"), std::string::npos) << text;
    const kx::ParInfo first = ParAt(Find("A1"));
    const kx::ParInfo second = ParAt(Find("A2"));
    // Paragraphs in a table carry its non-zero id, so both rows share one and "End", after the
    // table, has 0. The two tab stops match the two columns.
    EXPECT_NE(first.tableId, 0);
    EXPECT_EQ(first.tableId, second.tableId);
    EXPECT_EQ(first.tabCount, 2);
    EXPECT_EQ(ParAt(Find("End")).tableId, 0);
}

TEST_F(HostHtml, TheNestedTableHoldsItsOwnRow) {
    // Byte 7 is the mark left in the outer cell; the nested table's own text is kept apart, in
    // blocks reached from the text block that covers the mark.
    const int32_t mark = Find("\x07");
    kx::DocumentRecord* record = Record();
    const int32_t count = kx::GetMemorySize(record->textBlocks);
    const auto* blocks = static_cast<const kx::TextBlock*>(kx::UseMemory(record->textBlocks));
    kx::NestedTextRef nested = nullptr;
    for (int32_t i = 0; i < count && nested == nullptr; ++i) {
        // A block covers its start but not its end: with a mark at 20, a block from 0 to 20 is
        // passed over and one starting at 20 is taken.
        if (blocks[i].startOffset > mark || blocks[i].endOffset <= mark) continue;
        ASSERT_NE(blocks[i].nestedTextList, nullptr);
        ASSERT_EQ(kx::GetMemorySize(blocks[i].nestedTextList), 1);
        // The reference is copied out before the list is released, so it can be used after the
        // loop.
        nested = *static_cast<kx::NestedTextRef*>(kx::UseMemory(blocks[i].nestedTextList));
        kx::UnuseMemory(blocks[i].nestedTextList);
    }
    kx::UnuseMemory(record->textBlocks);
    Release();
    ASSERT_NE(nested, nullptr);
    const auto* context = static_cast<const kx::NestedTextContext*>(kx::UseMemory(nested));
    // The nested text has a block list of the same kind as the document's, so the same helper
    // reads it.
    const std::string inner = TextOf(context->textBlocks);
    kx::UnuseMemory(nested);
    EXPECT_EQ(inner, "inner\tcell\r");
}

TEST_F(HostHtml, HeadingsListsAndBoldKeepTheirFormats) {
    // Sizes are fixed point with 16 fraction bits, so 26 << 16 is 26 points.
    EXPECT_EQ(StyleAt(Find("Head")).pointSize, 26 << 16);
    EXPECT_NE(StyleAt(Find("two")).styles[static_cast<int>(kx::StyleAttribute::bold)], 0);
    EXPECT_EQ(StyleAt(Find("one")).styles[static_cast<int>(kx::StyleAttribute::bold)], 0);
    for (const char* item : {"one", "two"}) {
        const kx::ParInfo par = ParAt(Find(item));
        // Both items get the same indent, though the first has no end tag and the second wraps its
        // text in bold.
        EXPECT_EQ(par.leftIndent, 36) << item;
        EXPECT_TRUE(kx::Has(par.flags, kx::ParFlags::bulleted)) << item;
    }
    EXPECT_FALSE(kx::Has(ParAt(Find("See")).flags, kx::ParFlags::bulleted));
}

TEST_F(HostHtml, TheLinkAndTheImageAreWhereTheTextSays) {
    const int32_t begin = Find("the link");
    kx::DocumentRecord* record = Record();
    const int32_t links = kx::GetMemorySize(record->sourceLinks);
    const auto* link = static_cast<const kx::HyperlinkRecord*>(kx::UseMemory(record->sourceLinks));
    int32_t found = 0;
    for (int32_t i = 0; i < links; ++i) {
        // The whole list is walked without stopping at a match, so a second link starting at the
        // same offset would make the count 2 and fail the test.
        if (link[i].startOffset != begin) continue;
        ++found;
        // "the link" is 8 bytes long, and the end offset is excluded.
        EXPECT_EQ(link[i].endOffset, begin + 8);
        EXPECT_STREQ(link[i].text, "http://example.test/A.html");  // a quoted value keeps its case
    }
    kx::UnuseMemory(record->sourceLinks);
    Release();
    EXPECT_EQ(found, 1);

    const int32_t placeholder = Find("[]");
    const kx::OffsetPair all{0, static_cast<int32_t>(MainText().size())};
    ASSERT_EQ(kx::kxNumEmbeds(document_, &all), 1);
    int32_t offset = -1;
    kx::StyleInfo style{};
    // Embeds are numbered from 1 within the range. The offset answered must be that of the "[" in
    // the text.
    const kx::EmbedRef embed = kx::kxGetIndEmbed(document_, &all, 1, &offset, &style);
    ASSERT_NE(embed, nullptr);
    EXPECT_EQ(offset, placeholder);
    const auto* image = static_cast<const kx::EmbedRecord*>(kx::UseMemory(embed));
    // The low 16 bits hold the type; the mask removes the flags above them.
    EXPECT_EQ(image->typeAndFlags & 0xFFFF, static_cast<uint32_t>(kx::EmbedType::linkedImage));
    // The image's data is a memory block of its own, so its reference is copied out here and put
    // in use separately below.
    const kx::MemoryRef data = image->data.block;
    kx::UnuseMemory(embed);
    ASSERT_NE(data, nullptr);
    const auto* linked = static_cast<const kx::LinkedImageRecord*>(kx::UseMemory(data));
    EXPECT_STREQ(linked->fileSpec, "pic.gif");
    EXPECT_STREQ(linked->name, "P");
    kx::UnuseMemory(data);
}

}  // namespace
