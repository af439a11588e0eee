// Link lists: shifting with edits, adding and absorbing, texts, states, finding and new ids.
#include <cstring>
#include <string>
#include <vector>

#include "document/formats/named_styles.h"
#include "document/links/links.h"
#include "kxtext/link.h"
#include "kxtext/style.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Drives the link calls over a 20-byte text and compares their results with the source list read
// straight from the document record. Links made by the fixture's helper carry a procedure that
// logs in this vector the start of a link reported as removed, so a test can tell an absorbed or
// deleted link from one that only moved. SetUp empties the vector, since it outlives the fixture.
// The list ends in a terminator with both offsets at the text size plus 2, so 20 bytes give {22,
// 22}.
std::vector<int32_t> removedStarts;

// The start is read during the call, after the edit has shifted it: deleting [4, 11) over a link
// at 5 logs 4. Other verbs leave the log alone.
HostValue NoteRemoval(DocumentRecord*, HyperlinkRecord* link, LinkVerb verb, SelectionModifiers, int32_t, const char*) {
    if (verb == LinkVerb::removed) removedStarts.push_back(link->startOffset);
    return 0;
}

class LinksTest : public DocumentFixture {
protected:
    void SetUp() override {
        // The base comes first, because Insert needs the document it makes.
        DocumentFixture::SetUp();
        removedStarts.clear();
        Insert("0123456789abcdefghij", 0);  // 20 bytes
    }

    // The three zeros before the draw mode leave the styles to the defaults. A new link absorbs
    // those it overlaps or touches, so links meant to stay apart need a gap between them.
    int32_t AddSource(int32_t begin, int32_t end, const char* text = "u", int32_t id = 0) {
        const OffsetPair range{begin, end};
        return kxAddSourceLink(document, &range, text, nullptr, NoteRemoval, LinkType::none, id, 0, 0, 0,
                               DrawMode::none);
    }

    // The source list as {start, end} pairs, terminator included.
    std::vector<OffsetPair> Sources() {
        std::vector<OffsetPair> pairs;
        DocumentRecord* const record = Record();
        for (const HyperlinkRecord& link : UseRecords<HyperlinkRecord>(record->sourceLinks)) {
            pairs.push_back({link.startOffset, link.endOffset});
        }
        // Gives back the use of the list before the use of the document record that holds it; each
        // must be paired, or blocks stay in use after the test.
        UnuseMemory(record->sourceLinks);
        Release();
        return pairs;
    }
};

using Pairs = std::vector<OffsetPair>;

// The terminator follows the text size in each case: two bytes typed put it at 24, and deleting
// [4, 11) leaves 13 bytes and puts it at 15.
TEST_F(LinksTest, EditsMoveLinksAsTheyShould) {
    struct Case {
        const char* what;
        bool insert;
        int32_t at;
        int32_t count;  // bytes inserted, or the end of the deletion
        Pairs expected;
        std::vector<int32_t> removed;
    };
    // One link over [5, 10) in each case.
    const Case cases[] = {
        {"typing at the start moves the link", true, 5, 2, {{7, 12}, {24, 24}}, {}},
        {"typing inside widens it", true, 7, 2, {{5, 12}, {24, 24}}, {}},
        {"typing at its end leaves it", true, 10, 2, {{5, 10}, {24, 24}}, {}},
        {"typing before it moves it", true, 0, 3, {{8, 13}, {25, 25}}, {}},
        {"deleting its whole text deletes it", false, 4, 11, {{15, 15}}, {4}},
        {"deleting exactly its text deletes it", false, 5, 10, {{17, 17}}, {5}},
        {"deleting from inside past its end cuts it", false, 7, 12, {{5, 7}, {17, 17}}, {}},
        {"deleting from before into it moves its start", false, 2, 7, {{2, 5}, {17, 17}}, {}},
        {"deleting after it leaves it", false, 12, 15, {{5, 10}, {19, 19}}, {}},
        {"deleting inside it shortens it", false, 6, 8, {{5, 8}, {20, 20}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh document and an empty log. The first TearDown undoes the
        // framework's own SetUp, and the framework's TearDown ends the last case, so the calls
        // stay paired.
        TearDown();
        SetUp();
        AddSource(5, 10);
        if (c.insert) {
            Insert(std::string(static_cast<size_t>(c.count), 'x'), c.at);
        } else {
            Delete(c.at, c.count);
        }
        EXPECT_EQ(Sources(), c.expected);
        EXPECT_EQ(removedStarts, c.removed);
    }
}

TEST_F(LinksTest, AddingAbsorbsOverlappingAndTouchingLinks) {
    AddSource(2, 4);
    AddSource(8, 10);
    AddSource(14, 16);
    EXPECT_EQ(Sources(), (Pairs{{2, 4}, {8, 10}, {14, 16}, {22, 22}}));
    // Touches the first at 4 and overlaps the second; the third stays apart.
    AddSource(4, 9);
    EXPECT_EQ(Sources(), (Pairs{{2, 10}, {14, 16}, {22, 22}}));
    // Absorbed links are reported with their own starts, 2 and 8, and not with the start of the
    // merged link.
    EXPECT_EQ(removedStarts, (std::vector<int32_t>{2, 8}));
    // A range past the text is cut to it; an empty one adds nothing.
    AddSource(18, 40);
    AddSource(12, 12);
    EXPECT_EQ(Sources(), (Pairs{{2, 10}, {14, 16}, {18, 20}, {22, 22}}));
}

TEST_F(LinksTest, TextToInsertBecomesTheLink) {
    // An empty range adds no link by itself; here the four inserted bytes give it its extent, [3,
    // 7), and the text grows to 24 bytes.
    const OffsetPair range{3, 3};
    kxAddSourceLink(document, &range, "http://x", "HERE", nullptr, LinkType::none, 7, 0, 0, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "012HERE3456789abcdefghij");
    EXPECT_EQ(Sources(), (Pairs{{3, 7}, {26, 26}}));
    // The end is exclusive: offset 6 is the last one inside the link, and 7 yields 0 for no link.
    EXPECT_EQ(kxGetSourceLinkId(document, 6), 7);
    EXPECT_EQ(kxGetSourceLinkId(document, 7), 0);
}

TEST_F(LinksTest, ShortTextsStayInTheRecordLongOnesGetABlock) {
    // 63 characters and their terminator still stay in the record; 64 is the first length that
    // needs a block.
    for (const size_t length : {size_t{63}, size_t{64}, size_t{200}}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'q');
        AddSource(1, 3, text.c_str());
        HyperlinkRecord link{};
        ASSERT_EQ(kxGetSourceLink(document, 1, 0, 0, &link), 1);
        EXPECT_EQ(link.longText != nullptr, length >= 64);
        // The filler makes a missing terminator show, as the string read back would run on into
        // the z's.
        std::vector<char> buffer(300, 'z');
        ASSERT_EQ(kxGetSourceLinkText(document, 2, buffer.data(), 300), 1);
        EXPECT_EQ(std::string(buffer.data()), text);
        // A small buffer takes what fits and a terminator.
        ASSERT_EQ(kxGetSourceLinkText(document, 2, buffer.data(), 5), 1);
        EXPECT_EQ(std::string(buffer.data()), "qqqq");
        // Empties the list for the next length, which is added over the same range and would
        // otherwise absorb this link.
        kxRemoveSourceLink(document, 1, 0);
    }
    EXPECT_EQ(Sources(), (Pairs{{22, 22}}));
}

TEST_F(LinksTest, SetTextReplacesLongWithShortAndBack) {
    AddSource(1, 3, "short");
    const std::string longText(80, 'L');
    EXPECT_EQ(kxSetSourceLinkText(document, 1, longText.c_str()), 1);
    char buffer[100];
    kxGetSourceLinkText(document, 1, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), longText);
    EXPECT_EQ(kxSetSourceLinkText(document, 1, "back"), 1);
    HyperlinkRecord link{};
    kxGetSourceLink(document, 1, 0, 0, &link);
    // A short text must also detach the old block, so both the pointer and the text in the record
    // are checked.
    EXPECT_EQ(link.longText, nullptr);
    EXPECT_STREQ(link.text, "back");
    // Offset 5 lies outside the link [1, 3), so there is nothing to set and the call returns 0.
    EXPECT_EQ(kxSetSourceLinkText(document, 5, "none here"), 0);
}

TEST_F(LinksTest, StatesPickTheStyleOfTheState) {
    AddSource(1, 3);
    AddSource(6, 8);
    HyperlinkRecord link{};
    kxGetSourceLink(document, 1, 0, 0, &link);
    EXPECT_GT(link.normalStyle, 0);
    // The style ids have to differ, or the comparisons with the current style below could not tell
    // one state from another.
    EXPECT_NE(link.normalStyle, link.activeStyle);
    EXPECT_NE(link.activeStyle, link.visitedStyle);
    EXPECT_EQ(link.currentStyle, link.normalStyle);
    // The same default styles are found again, not made twice.
    HyperlinkRecord second{};
    kxGetSourceLink(document, 6, 0, 0, &second);
    EXPECT_EQ(second.normalStyle, link.normalStyle);

    // Offset 7 lies inside [6, 8), so only that link changes; the offset -1 used further down
    // reaches both links.
    kxSetSourceLinkState(document, 7, LinkState::visited, 0);
    kxGetSourceLink(document, 6, 0, 0, &second);
    kxGetSourceLink(document, 1, 0, 0, &link);
    EXPECT_EQ(second.currentStyle, second.visitedStyle);
    EXPECT_EQ(link.currentStyle, link.normalStyle);
    kxSetSourceLinkState(document, -1, LinkState::active, 0);
    kxGetSourceLink(document, 6, 0, 0, &second);
    kxGetSourceLink(document, 1, 0, 0, &link);
    EXPECT_EQ(second.currentStyle, second.activeStyle);
    EXPECT_EQ(link.currentStyle, link.activeStyle);

    // The default source procedure on mouse down: all normal, the clicked one active.
    kxDefaultSourceLinkProc(Record(), &link, LinkVerb::mouseDown, SelectionModifiers{}, 6, "u");
    // Pairs with the Record() passed to the procedure above.
    Release();
    kxGetSourceLink(document, 6, 0, 0, &second);
    kxGetSourceLink(document, 1, 0, 0, &link);
    // The record passed in was the copy of the link at 1, yet the link at 6 is the active one: the
    // offset decides, not the record.
    EXPECT_EQ(second.currentStyle, second.activeStyle);
    EXPECT_EQ(link.currentStyle, link.normalStyle);
}

TEST_F(LinksTest, LinkStylesAreColouredAndUnderlined) {
    StyleInfo style{};
    // The fifth argument is a set of attribute bits; bit 2 asks for the underline and leaves bold
    // off.
    const int16_t id = kxMakeLinkStyle(document, 1, 2, 3, 1u << 2, 0);
    ASSERT_EQ(kxGetStyleById(document, id, &style), 1);
    EXPECT_EQ(style.foreColor.red, 1);
    EXPECT_EQ(style.foreColor.blue, 3);
    EXPECT_NE(style.styles[Raw(StyleAttribute::underline)], 0);
    EXPECT_EQ(style.styles[Raw(StyleAttribute::bold)], 0);
    // Equal arguments find the style already made, while a change in the attributes and the last
    // argument gives another id.
    EXPECT_EQ(kxMakeLinkStyle(document, 1, 2, 3, 1u << 2, 0), id);
    EXPECT_NE(kxMakeLinkStyle(document, 1, 2, 3, 0, 1), id);
}

TEST_F(LinksTest, FindingByTextAndId) {
    AddSource(1, 3, "Home", 4);
    AddSource(6, 8, "HOME", 9);
    AddSource(12, 14, "other", 11);
    int32_t end = 0;
    EXPECT_EQ(kxFindSourceLinkByText(document, 0, &end, "home", 4, 1, 0), 1);
    EXPECT_EQ(end, 3);
    // The search goes by link starts: offset 2 is inside the first link, but that one starts
    // before it and is passed over.
    EXPECT_EQ(kxFindSourceLinkByText(document, 2, &end, "home", 4, 1, 0), 6);
    EXPECT_EQ(kxFindSourceLinkByText(document, 0, &end, "home", 4, 0, 0), -1);
    // Only the first four characters count, so HOMEWARD matches HOME at 6; case counts here, so
    // Home at 1 does not match.
    EXPECT_EQ(kxFindSourceLinkByText(document, 0, &end, "HOMEWARD", 4, 0, 0), 6);
    EXPECT_EQ(kxFindSourceLinkWithId(document, 0, &end, 11, 0), 12);
    EXPECT_EQ(end, 14);
    EXPECT_EQ(kxFindSourceLinkWithId(document, 0, &end, 5, 0), -1);
    HyperlinkRecord link{};
    // With an id given, the link is found by it although offset 0 lies in no link.
    EXPECT_EQ(kxGetSourceLink(document, 0, 9, 0, &link), 1);
    EXPECT_EQ(link.startOffset, 6);
    EXPECT_EQ(kxGetSourceLink(document, 4, 0, 0, &link), 0);
    // The flag lets an offset between links fall forward to the next link, here from 4 to 6; from
    // 15 no link follows and the result is 0.
    EXPECT_EQ(kxGetSourceLink(document, 4, 0, 1, &link), 1);
    EXPECT_EQ(link.startOffset, 6);
    EXPECT_EQ(kxGetSourceLink(document, 15, 0, 1, &link), 0);
}

// A limit beyond both strings makes their ends count, so abc differs from abcd at 100 but equals
// it at 3.
TEST_F(LinksTest, CompareLinkTextStopsWhereBothEnd) {
    EXPECT_TRUE(CompareLinkText("abc", "abc", 100, false));
    EXPECT_FALSE(CompareLinkText("abc", "abcd", 100, false));
    EXPECT_TRUE(CompareLinkText("abc", "abcd", 3, false));
    EXPECT_TRUE(CompareLinkText("a-z", "A-Z", 3, true));
    EXPECT_FALSE(CompareLinkText("\xE9", "\xC9", 1, true));  // only a to z fold
}

// The expected ids fit a search that starts at the number of links plus one and steps over used
// ids. Three links start it at 4: with 1, 4 and 5 taken it passes 4 and 5 and gives 6, with 2, 3
// and 9 taken 4 is free. So the result need be neither the lowest free id nor the highest plus
// one.
TEST_F(LinksTest, NewTargetIdsSkipUsedOnes) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t expected;
    };
    for (const Case& c : {Case{{1, 4, 5}, 6}, Case{{2, 3, 9}, 4}, Case{{}, 1}}) {
        TearDown();
        SetUp();
        int32_t at = 0;
        for (const int32_t id : c.ids) {
            const OffsetPair range{at, at + 2};
            kxAddTargetLink(document, &range, "a", nullptr, LinkType::none, id, 0, DrawMode::none);
            // Two bytes of link and two of gap keep neighbours from touching, so that each id
            // keeps its own link.
            at += 4;
        }
        EXPECT_EQ(kxNewDocumentLinkID(document, LinkKind::target), c.expected);
    }
    // A target added with id 0 takes a new one.
    const OffsetPair range{15, 17};
    // The loop's last case left a document without targets, so the new id is 1.
    EXPECT_EQ(kxAddTargetLink(document, &range, "b", nullptr, LinkType::htmlAnchor, 0, 0, DrawMode::none), 1);
    HyperlinkRecord link{};
    EXPECT_EQ(kxFindTargetLinkByType(document, 1, &link), 1);
    EXPECT_EQ(link.startOffset, 15);
    EXPECT_EQ(kxFindTargetLinkByType(document, 2, &link), 0);
}

TEST_F(LinksTest, ChangeKeepsTheTextAndMovesTheRange) {
    const std::string longText(70, 'k');
    AddSource(2, 5, longText.c_str());
    const OffsetPair moved{10, 12};
    // Offset 3 picks the link to change. The null text keeps the old one, which at 70 characters
    // lives in a block of its own and must survive the move.
    kxChangeSourceLink(document, 3, &moved, nullptr, nullptr, nullptr, 0, 0, 0, DrawMode::none);
    EXPECT_EQ(Sources(), (Pairs{{10, 12}, {22, 22}}));
    char buffer[100];
    ASSERT_EQ(kxGetSourceLinkText(document, 11, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), longText);
    // With text to insert, the old text of the link is replaced.
    kxChangeSourceLink(document, 10, nullptr, "new", "NEW", nullptr, 0, 0, 0, DrawMode::none);
    // The null range kept [10, 12), whose two bytes gave way to three, so the link ends at 13 and
    // the text has 21 bytes.
    EXPECT_EQ(DocumentText(document), "0123456789NEWcdefghij");
    EXPECT_EQ(Sources(), (Pairs{{10, 13}, {23, 23}}));
    kxGetSourceLinkText(document, 10, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "new");
}

TEST_F(LinksTest, ReplaceOverwritesTheWholeRecord) {
    AddSource(2, 5, "old", 3);
    HyperlinkRecord record{};
    record.startOffset = 2;
    record.endOffset = 7;
    record.linkId = 8;
    std::strcpy(record.text, "new");
    // Offset 0 is in no link; the id 3 picks the one to replace.
    kxReplaceSourceLink(document, 0, 3, &record);
    // Offset 6 was past the old end at 5, so finding id 8 there shows that both the range and the
    // id were taken over.
    EXPECT_EQ(kxGetSourceLinkId(document, 6), 8);
    char buffer[10];
    kxGetSourceLinkText(document, 2, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "new");
}

TEST_F(LinksTest, AReplacedRangeStaysSortedAndInsideTheText) {
    AddSource(2, 4, "a", 1);
    AddSource(8, 10, "b", 2);
    AddSource(14, 16, "c", 3);
    // The first link moves past the second, over its end and beyond the text's.
    HyperlinkRecord record{};
    record.startOffset = 9;
    record.endOffset = 40;
    record.linkId = 9;
    kxReplaceSourceLink(document, 3, 0, &record);
    // The range [9, 40) is cut to [9, 20), which overlaps [8, 10) and holds [14, 16); merged they
    // give [8, 20) with the new id 9.
    EXPECT_EQ(Sources(), (Pairs{{8, 20}, {22, 22}}));
    EXPECT_EQ(kxGetSourceLinkId(document, 15), 9);
    // Only the two absorbed links are reported; the replaced one, which started at 2, is not.
    EXPECT_EQ(removedStarts, (std::vector<int32_t>{8, 14}));
    // A range left over no text changes nothing.
    record.startOffset = record.endOffset = 30;
    // Id 9 now names the merged link, which must keep its range when the new one, [30, 30), has no
    // text under it.
    kxReplaceSourceLink(document, 0, 9, &record);
    EXPECT_EQ(Sources(), (Pairs{{8, 20}, {22, 22}}));
}

}  // namespace
}  // namespace kx::testing
