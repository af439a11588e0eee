// Links across the texts of a document: the walk over every text's lists, ids unique in the whole document,
// finds and operations in the text of a position, the document-wide setters, and links under a point.
#include <cstring>
#include <string>
#include <vector>

#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "kxtext/lines.h"
#include "kxtext/link.h"
#include "layout/display.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Does nothing; the setter test needs just its address, to recognise it in the links' records.
HostValue HostProc(DocumentRecord*, HyperlinkRecord*, LinkVerb, SelectionModifiers, int32_t, const char*) {
    return 0;
}

class NestedLinksTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // Main text "ab#cd#ef": nested texts at 2 ("first one") and 5 ("second").
        Insert("abcdef", 0);
        // The order of the two matters, since a nested text takes one character of the main text.
        // The first turns "abcdef" into "ab#cdef", and 5 is then the place between "d" and "e".
        first = Nest(2, "first one");
        second = Nest(5, "second");
    }
    NestedTextRef Nest(int32_t offset, const std::string& bytes) { return InsertNestedText(offset, bytes); }
    // Runs `work` with `text` current (null: the main text), then goes back to the main text.
    template <typename Work>
    void In(NestedTextRef text, Work&& work) {
        // The record is held in use while the text is entered, and entering and leaving must
        // balance. An ASSERT that fails inside `work` returns from that lambda alone, so the text
        // is still left and the record released.
        DocumentRecord* const record = Record();
        if (text != nullptr) kxEnterNestedText(record, text);
        work();
        if (text != nullptr) kxLeaveNestedText(record);
        Release();
    }
    // The range counts in the characters of `text`, because the plain link calls work on whichever
    // text is current.
    int32_t AddSource(NestedTextRef text, OffsetPair range, const char* linkText, int32_t id) {
        int32_t answer = 0;
        In(text, [&] {
            answer = kxAddSourceLink(document, &range, linkText, nullptr, nullptr, LinkType::none, id, 0, 0, 0,
                                     DrawMode::none);
        });
        return answer;
    }
    // Null means the main text. Tests use this after a call that moved between texts, to see that
    // it came back.
    NestedTextRef Current() {
        const NestedTextRef text = Record()->currentNestedText;
        Release();
        return text;
    }

    NestedTextRef first = nullptr;
    NestedTextRef second = nullptr;
};

TEST_F(NestedLinksTest, TheWalkVisitsEveryTextInDocumentOrderAndRestoresTheNesting) {
    DocumentRecord* const record = Record();
    // The walk starts with the second text current, so the test can tell a walk that begins at the
    // main text from one that begins where it stands, and can check the way back.
    kxEnterNestedText(record, second);
    std::vector<NestedTextRef> visited;
    std::vector<MemoryRef> lists;
    LinkListWalk walk{};
    BeginLinkListWalk(record, &walk, LinkKind::target);
    // Beginning the walk already stands on the first list, so the body runs before the first step;
    // stepping first would skip the main text.
    do {
        visited.push_back(record->currentNestedText);
        lists.push_back(walk.linkList);
        // The record's list fields follow the current text, so the list of the walk must be the
        // one the record shows at each stop. A text without links is visited too.
        EXPECT_EQ(walk.linkList, record->targetLinks);
        EXPECT_EQ(walk.linkCount, 0);
    } while (NextLinkList(record, &walk));
    // Ending the walk is what restores the nesting; the leave further down undoes the test's own
    // enter.
    EndLinkListWalk(record, &walk);
    EXPECT_EQ(visited, (std::vector<NestedTextRef>{nullptr, first, second}));
    EXPECT_EQ(record->currentNestedText, second);
    kxLeaveNestedText(record);
    Release();
}

TEST_F(NestedLinksTest, NewIdsAreFreeInEveryText) {
    AddSource(nullptr, {0, 1}, "main", 1);
    AddSource(first, {0, 5}, "inner", 2);
    // Two links in all: from 3 upward.
    EXPECT_EQ(kxNewDocumentLinkID(document, LinkKind::source), 3);
    // Four links now have the ids 1, 2, 3 and 5. The search starts at one more than their number,
    // 5, finds it taken in the second text and answers 6; the gap at 4 is not filled.
    AddSource(second, {0, 2}, "other", 3);
    AddSource(second, {3, 5}, "other", 5);
    EXPECT_EQ(kxNewDocumentLinkID(document, LinkKind::source), 6);
    // Each kind has ids of its own, so the source links do not stand in the way of 1.
    EXPECT_EQ(kxNewDocumentLinkID(document, LinkKind::target), 1);
    // A target link made with id 0 gets a free one of its own kind.
    const OffsetPair range{0, 1};
    EXPECT_EQ(kxAddTargetLink(document, &range, "anchor", nullptr, LinkType::none, 0, 0, DrawMode::none), 1);
    // Asked from inside the first text, the search must still see the main text's target link 1.
    In(first, [&] { EXPECT_EQ(kxNewDocumentLinkID(document, LinkKind::target), 2); });
}

TEST_F(NestedLinksTest, FindsAcrossTextsGiveTheTextAndTheLinksPlace) {
    AddSource(nullptr, {0, 2}, "same", 1);
    // The capitals matter: the first search below asks for "same" and must stop at this link.
    AddSource(first, {6, 9}, "SAME", 2);
    AddSource(second, {1, 3}, "same", 3);
    TextPosition position{nullptr, 1};
    TextPosition end{};
    // From offset 1 of the main text the main text's link (at 0) is passed over.
    EXPECT_EQ(kxFindSourceLinkByTextNested(document, &position, &end, "same", 4, 1, 0), 1);
    EXPECT_EQ(position.nestedText, first);
    EXPECT_EQ(position.offset, 6);
    EXPECT_EQ(end.offset, 9);
    // What counts is where a link starts. Offset 7 is inside the link from 6 to 9, yet that link
    // is passed over and the search goes on to the next text.
    position = {first, 7};
    EXPECT_EQ(kxFindSourceLinkByTextNested(document, &position, &end, "same", 4, 0, 0), 1);
    EXPECT_EQ(position.nestedText, second);
    EXPECT_EQ(position.offset, 1);
    // The second text's link starts at 1, before this position, and no text follows. The search
    // does not go round to the main text; it answers 0 and sets the offset to -1.
    position = {second, 2};
    EXPECT_EQ(kxFindSourceLinkByTextNested(document, &position, nullptr, "same", 4, 0, 0), 0);
    EXPECT_EQ(position.offset, -1);
    // Either position may be null: without a start the whole document is searched, and here just
    // the end is given back.
    EXPECT_EQ(kxFindSourceLinkWithIdNested(document, nullptr, &end, 3, 0), 1);
    EXPECT_EQ(end.nestedText, second);
    EXPECT_EQ(end.offset, 3);

    // A position whose text is none of the document's finds nothing and changes nothing.
    const NestedTextRef stranger = kxNewNestedText(&memory);
    position = {stranger, 0};
    EXPECT_EQ(kxFindSourceLinkWithIdNested(document, &position, nullptr, 1, 0), 0);
    EXPECT_EQ(position.nestedText, stranger);
    EXPECT_EQ(kxGetSourceLinkIdNested(document, &position), 0);
    // This text was never put into the document, so the test disposes of it itself.
    kxDisposeNestedText(stranger);
    EXPECT_EQ(Current(), nullptr);

    // By id, the get gives the position of the link wherever it is.
    HyperlinkRecord link{};
    // The position is both read and written: it goes in as the start of the main text and comes
    // back as the place of link 2.
    position = {};
    EXPECT_EQ(kxGetSourceLinkNested(document, &position, 2, 0, &link), 1);
    EXPECT_EQ(position.nestedText, first);
    EXPECT_EQ(position.offset, 6);
    EXPECT_EQ(link.endOffset, 9);
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(NestedLinksTest, OperationsAtAPositionWorkInItsText) {
    AddSource(first, {0, 5}, "old", 7);
    // Offset 2 is inside the link, not at its start: a position anywhere in the link names it.
    const TextPosition at{first, 2};
    EXPECT_EQ(kxOffsetInSourceLinkNested(document, &at), 1);
    EXPECT_EQ(kxGetSourceLinkIdNested(document, &at), 7);
    // The main text has no link at that offset.
    EXPECT_EQ(kxOffsetInSourceLink(document, 2), 0);
    EXPECT_EQ(kxSetSourceLinkTextNested(document, &at, "new"), 1);
    char buffer[16] = {};
    EXPECT_EQ(kxGetSourceLinkTextNested(document, &at, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "new");
    kxSetSourceLinkStateNested(document, &at, LinkState::visited, 0);
    HyperlinkRecord link{};
    // A copy, because the get writes the link's place into the position it is given. With id 0 the
    // link is found by that position.
    TextPosition where = at;
    ASSERT_EQ(kxGetSourceLinkNested(document, &where, 0, 0, &link), 1);
    // A link keeps a style for each state, and setting the state makes the matching one current.
    EXPECT_EQ(link.currentStyle, link.visitedStyle);
    const OffsetPair wider{0, 8};
    kxChangeSourceLinkNested(document, &at, &wider, nullptr, nullptr, nullptr, 0, 0, 0, DrawMode::none);
    ASSERT_EQ(kxGetSourceLinkNested(document, &where, 0, 0, &link), 1);
    EXPECT_EQ(link.endOffset, 8);
    // The removal goes by the position too, so the same offset 2 must be in no link afterwards.
    kxRemoveSourceLinkNested(document, &at, 0);
    EXPECT_EQ(kxOffsetInSourceLinkNested(document, &at), 0);
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(NestedLinksTest, DocumentWideSettersReachEveryText) {
    // Each of the three texts gets a link, source links in the main and second texts and a target
    // link in the first, so a setter that stopped at the current text would show.
    AddSource(nullptr, {0, 2}, "a", 1);
    AddSource(second, {0, 3}, "b", 2);
    In(first, [&] {
        const OffsetPair range{1, 4};
        kxAddTargetLink(document, &range, "t", nullptr, LinkType::rtfContentsEntry, 0, 0, DrawMode::none);
    });
    // Null for the target procedure leaves target links with the engine's default, which is
    // checked at the end.
    kxSetLinkCallbacks(document, HostProc, nullptr);
    const EngineColor green{0, 0xE000, 0, 0};
    // Just the normal colour is given. The null ones leave the active style at its default colour,
    // as the comparison with activeStyle shows.
    kxSetSourceLinkColors(document, &green, nullptr, nullptr);
    // Styles are compared by index. This works because asking for an equal link style again
    // answers the index the links already have.
    const int16_t greenStyle = kxMakeLinkStyle(document, 0, 0xE000, 0, 1u << Raw(StyleAttribute::underline), 0);
    const int16_t activeStyle = kxMakeLinkStyle(document, defaultActiveLinkColor.red, defaultActiveLinkColor.green,
                                                defaultActiveLinkColor.blue, 1u << Raw(StyleAttribute::underline), 0);
    for (const NestedTextRef text : {NestedTextRef{nullptr}, second}) {
        In(text, [&] {
            HyperlinkRecord link{};
            ASSERT_EQ(kxGetSourceLink(document, 0, 0, 0, &link), 1);
            EXPECT_EQ(link.callback, HostProc);
            EXPECT_EQ(link.normalStyle, greenStyle);
            // These links have not been visited, so their current style must follow the new normal
            // one; otherwise the colour would change in the record but not on the link as it
            // stands.
            EXPECT_EQ(link.currentStyle, greenStyle);
            EXPECT_EQ(link.activeStyle, activeStyle);
        });
    }
    HyperlinkRecord target{};
    TextPosition position{};
    // The number 4 finds the link made above as rtfContentsEntry, in the first text, though the
    // call is made from the main text. Type 2 has no link, and both outputs may be null.
    EXPECT_EQ(kxFindTargetLinkByTypeNested(document, 4, &target, &position), 1);
    EXPECT_EQ(position.nestedText, first);
    EXPECT_EQ(position.offset, 1);
    EXPECT_EQ(target.callback, kxDefaultTargetLinkProc);
    EXPECT_EQ(kxFindTargetLinkByTypeNested(document, 2, nullptr, nullptr), 0);
}

TEST_F(NestedLinksTest, APointOverANestedTextFindsItsLinks) {
    AddSource(first, {0, 9}, "inner", 4);
    // This range ends at 2, just before the nested text's own character, so the two links do not
    // overlap.
    AddSource(nullptr, {0, 2}, "outer", 5);
    const Rectangle page{0, 0, 400, 500};
    kxSetAreaBounds(document, &page, &page);
    DocumentRecord* const record = Record();
    // The text is laid out offscreen first, because the nested text's bounds are read next and are
    // set by the layout.
    kxUpdateText(record, nullptr, 0, -1, nullptr, nullptr, nullptr, DrawMode::offscreen, 0);
    Release();
    const NestedTextContext placed = WithRecord<NestedTextContext>(first, [](NestedTextContext* r) { return *r; });
    // Half way down the nested text and 2 in from its left edge, so the point falls on its first
    // line, in the link that covers all of it.
    const Point inside{(placed.bounds.top + placed.bounds.bottom) / 2, placed.bounds.left + 2};
    TextPosition position{};
    ASSERT_EQ(kxPtInSourceLink(document, &inside, &position), 1);
    EXPECT_EQ(position.nestedText, first);
    EXPECT_EQ(position.offset, 0);
    EXPECT_EQ(Current(), nullptr);
    // Over the main text's own link the main text answers.
    Rectangle box{};
    kxCharacterRect(document, 0, 1, 1, &box);
    const Point outside{(box.top + box.bottom) / 2, box.left + 1};
    ASSERT_EQ(kxPtInSourceLink(document, &outside, &position), 1);
    EXPECT_EQ(position.nestedText, nullptr);
    // A source link under the point does not answer for a target link.
    EXPECT_EQ(kxPtInTargetLink(document, &inside, nullptr), 0);
}

class LinkPointTest : public DocumentFixture {};

TEST_F(LinkPointTest, ThePointOfEveryCharacterFindsTheLinkThatHoldsIt) {
    const Rectangle page{0, 0, 400, 500};
    kxSetAreaBounds(document, &page, &page);
    Insert("plain linked text and more", 0);
    // Ranges leave out their end: 6 to 12 is "linked" and 18 to 21 is "and", so the spaces at 12
    // and 21 belong to no link.
    const OffsetPair source{6, 12};
    const OffsetPair target{18, 21};
    kxAddSourceLink(document, &source, "u", nullptr, nullptr, LinkType::none, 1, 0, 0, 0, DrawMode::none);
    kxAddTargetLink(document, &target, "t", nullptr, LinkType::none, 1, 0, DrawMode::none);
    for (int32_t offset = 0; offset < 26; ++offset) {
        Rectangle box{};
        kxCharacterRect(document, offset, 1, 1, &box);
        // A point maps to the nearer character boundary, so the point is taken in the character's left quarter.
        const Point middle{(box.top + box.bottom) / 2, box.left + (box.right - box.left) / 4};
        const bool inSource = offset >= 6 && offset < 12;
        const bool inTarget = offset >= 18 && offset < 21;
        // These calls answer the start of the link whichever of its characters is hit, and -1
        // where there is none.
        EXPECT_EQ(kxSourceLinkAtPoint(document, &middle), inSource ? 6 : -1) << offset;
        EXPECT_EQ(kxTargetLinkAtPoint(document, &middle), inTarget ? 18 : -1) << offset;
        // Starts at an offset no link has, so the 6 checked below must have been written by the
        // call.
        TextPosition position{nullptr, -5};
        EXPECT_EQ(kxPtInSourceLink(document, &middle, &position), inSource ? 1 : 0) << offset;
        if (inSource) {
            EXPECT_EQ(position.offset, 6);
        }
    }
}

TEST_F(LinkPointTest, AFoundLinkIsScrolledNearTheTopOfTheView) {
    const Rectangle page{0, 0, 5000, 500};
    // The page is far taller than the view of 100, so the fortieth line can lie out of sight and
    // there is room to scroll.
    const Rectangle visible{0, 0, 100, 500};
    kxSetAreaBounds(document, &page, &visible);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r";
    Insert(text, 0);
    const int32_t start = static_cast<int32_t>(text.find("line 30"));
    const OffsetPair range{start, start + 7};
    kxAddSourceLink(document, &range, "far", nullptr, nullptr, LinkType::none, 1, 0, 0, 0, DrawMode::none);
    Rectangle box{};
    kxCharacterRect(document, start, 1, 1, &box);
    // Makes sure the link starts out below the view; without this the scroll check could pass with
    // nothing moved.
    ASSERT_GT(box.top, visible.bottom);
    int32_t end = 0;
    // The find scrolls as well as answers the start, so the character's box is taken again
    // afterwards. Its top is then 8 below the top of the view, 0 + 8.
    EXPECT_EQ(kxFindSourceLinkByText(document, 0, &end, "far", 3, 0, 1), start);
    kxCharacterRect(document, start, 1, 1, &box);
    EXPECT_EQ(box.top, visible.top + 8);
    // A link already in place is not moved.
    kxScrollToLink(document, start);
    kxCharacterRect(document, start, 1, 1, &box);
    EXPECT_EQ(box.top, visible.top + 8);
}

}  // namespace
}  // namespace kx::testing
