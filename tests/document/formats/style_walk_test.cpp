/*
 * Walks a document's text by offset while keeping the style in force there at hand, and checks how
 * overlay styles and the caret style are worked out. A walk is opened by kxPrepareStyleWalk, moved
 * by the walk calls, and closed by the same function with a null walk and the same last argument.
 * While open it points into the record tables, so a record's index is its pointer less the base.
 * The last tests call the overlay and caret functions directly, without a walk.
 */
#include "document/formats/style_walk.h"

#include "document/formats/runs.h"
#include "document/life/new_document.h"

namespace kx::testing {
namespace {

class StyleWalkTest : public HeldDocumentTest {
protected:
    uint16_t AddStyle(StyleAttribute attribute, int16_t value, int32_t styleId = 0) {
        // Copying the default record makes the new style differ from it just in what is passed
        // here.
        StyleInfo style = globals.defaultStyle;
        AttributeWord(style, attribute) = value;
        style.styleId = styleId;
        if (styleId > 0) style.runtimeFlags = StyleRuntimeFlags::keepsNamedId;
        return kxFindOrAddStyle(doc, nullptr, NotifyReason::formatChange, &style);
    }
};

TEST_F(StyleWalkTest, AnEmptyDocumentWalksOnItsDefaultRecords) {
    StyleWalk walk{};
    // The last argument asks for paragraph records as well; opened with 0, as in the next test,
    // the walk has a null parBase.
    kxPrepareStyleWalk(doc, 0, &walk, 1);
    EXPECT_EQ(walk.style, walk.styleBase);
    EXPECT_EQ(walk.par, walk.parBase);
    EXPECT_EQ(walk.font, walk.fontBase);
    EXPECT_EQ(walk.fontIndex, 0);
    EXPECT_EQ(walk.textLength, 0);
    // With no further run the move reports 0 and the offset stays put.
    EXPECT_EQ(kxWalkNextStyle(&walk), 0);
    EXPECT_EQ(walk.offset, 0);
    kxPrepareStyleWalk(doc, 0, nullptr, 1);
}

TEST_F(StyleWalkTest, MovesAcrossRunsBothWaysAndStopsAtTheEnds) {
    const uint16_t bold = AddStyle(StyleAttribute::bold, 1);
    FillText(ref, doc, 10);
    // Plain from 0, bold from 4, plain from 7 to the text end at 10, and the closing entry at 12.
    SetRuns(doc->styleRuns, {{0, 0, 0}, {4, bold, 0}, {7, 0, 0}, {12, 0, 0}});
    StyleWalk walk{};
    kxPrepareStyleWalk(doc, 4, &walk, 0);
    EXPECT_EQ(walk.parBase, nullptr);
    EXPECT_EQ(walk.style - walk.styleBase, bold);
    // 4 less 10 would be negative, so the walk stops at 0. The result 1 says that it entered
    // another run.
    EXPECT_EQ(kxWalkStyle(&walk, -10), 1);
    EXPECT_EQ(walk.offset, 0);
    EXPECT_EQ(walk.style, walk.styleBase);
    EXPECT_EQ(kxWalkStyle(&walk, 2), 0) << "inside the same run nothing is worked out again";
    EXPECT_EQ(kxWalkNextStyle(&walk), 1);
    EXPECT_EQ(walk.offset, 4);
    EXPECT_EQ(kxWalkNextStyle(&walk), 1);
    EXPECT_EQ(walk.offset, 7);
    EXPECT_EQ(kxWalkNextStyle(&walk), 0) << "the last run";
    // Going back lands on the last character of the previous run, 6, and not on its start at 4.
    EXPECT_EQ(kxWalkPreviousStyle(&walk), 1);
    EXPECT_EQ(walk.offset, 6);
    EXPECT_EQ(walk.style - walk.styleBase, bold);
    // 500 is brought down to the text length.
    EXPECT_EQ(kxSetWalkStyle(&walk, 500), 1);
    EXPECT_EQ(walk.offset, 10);
    EXPECT_EQ(kxWalkStyle(&walk, 1000), 0) << "past the text the walk stays in the last run";
    // The walk must not step onto the closing entry at 12, which covers no text.
    EXPECT_EQ(walk.styleRun->offset, 7);
    kxPrepareStyleWalk(doc, 0, nullptr, 0);
}

TEST_F(StyleWalkTest, OverlayComesFromTheStyleOrALinkOverIt) {
    const uint16_t overlaid = AddStyle(StyleAttribute::overlayStyle, 3);
    FillText(ref, doc, 10);
    SetRuns(doc->styleRuns, {{0, overlaid, 0}, {12, overlaid, 0}});
    SetMemorySize(doc->sourceLinks, 2);
    WithRecords<HyperlinkRecord>(doc->sourceLinks, [](std::span<HyperlinkRecord> links) {
        links[0] = HyperlinkRecord{};
        links[0].startOffset = 2;
        links[0].endOffset = 6;
        links[0].currentStyle = 7;
        // An empty link at the offset where the runs close; it covers no text and gives no overlay
        // here.
        links[1] = HyperlinkRecord{};
        links[1].startOffset = 12;
        links[1].endOffset = 12;
    });
    StyleWalk walk{};
    kxPrepareStyleWalk(doc, 0, &walk, 0);
    EXPECT_EQ(walk.overlayStyleId, 3);
    // The link's start belongs to it and its end doesn't: offset 2 gives the link's 7, offset 6
    // gives the style's own 3 again.
    kxSetWalkStyle(&walk, 2);
    EXPECT_EQ(walk.overlayStyleId, 7) << "entering the link";
    kxSetWalkStyle(&walk, 6);
    EXPECT_EQ(walk.overlayStyleId, 3) << "leaving it";
    kxSetWalkStyle(&walk, 3);
    EXPECT_EQ(walk.overlayStyleId, 7) << "back into it";
    kxPrepareStyleWalk(doc, 0, nullptr, 0);

    // Here it matters just that embedRef isn't null, so the styles ref is borrowed for it and
    // taken out again afterwards.
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { s[overlaid].embedRef = doc->styles; });
    // Offset 3 lies inside the link, so a 0 shows that an embed style shuts out the link's overlay
    // as well as its own.
    kxPrepareStyleWalk(doc, 3, &walk, 0);
    EXPECT_EQ(walk.overlayStyleId, 0) << "embed styles take no overlay";
    kxPrepareStyleWalk(doc, 0, nullptr, 0);
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> s) { s[overlaid].embedRef = nullptr; });
}

TEST_F(StyleWalkTest, AnOverlayWordOfAllOnesTogglesTheAttribute) {
    StyleInfo toggle = globals.defaultStyle;
    AttributeWord(toggle, StyleAttribute::bold) = -1;
    AttributeWord(toggle, StyleAttribute::underline) = 2;
    toggle.pointSize = ToFixed(20);
    toggle.styleId = 9;
    toggle.runtimeFlags = StyleRuntimeFlags::keepsNamedId;
    kxFindOrAddStyle(doc, nullptr, NotifyReason::ownStyleId, &toggle);

    StyleInfo bold = globals.defaultStyle;
    AttributeWord(bold, StyleAttribute::bold) = 1;
    StyleInfo result{};
    kxGetEffectiveStyle(doc, &result, &bold, nullptr, 9);
    // The toggle flips all sixteen bits, so 1 becomes 0xFFFE, which is -2 and not 0, while a plain
    // 0 becomes -1. Other nonzero words, such as the underline value 2, replace what was there.
    EXPECT_EQ(AttributeWord(result, StyleAttribute::bold), static_cast<int16_t>(1 ^ 0xFFFF));
    EXPECT_EQ(AttributeWord(result, StyleAttribute::underline), 2);
    EXPECT_EQ(result.pointSize, ToFixed(20));
    EXPECT_EQ(result.ascent, 20) << "installed after the overlay";

    StyleInfo plain = globals.defaultStyle;
    AttributeWord(plain, StyleAttribute::overlayStyle) = 9;
    FontInfo font{};
    // The last argument is 0 this time, so the overlay id comes from the style's own word, which
    // is cleared in the result.
    kxGetEffectiveStyle(doc, &result, &plain, &font, 0);
    EXPECT_EQ(AttributeWord(result, StyleAttribute::bold), -1);
    EXPECT_EQ(AttributeWord(result, StyleAttribute::overlayStyle), 0);
}

TEST_F(StyleWalkTest, TheCaretStyleLosesRulesAndHiddenTextWhileHiddenTextIsHidden) {
    StyleInfo style{};
    AttributeWord(style, StyleAttribute::hidden) = 1;
    // Hidden text is still shown at this point, so the procedure has nothing to take out and
    // returns 0.
    EXPECT_EQ(kxDefaultStyleInsertionStyleProc(doc, &style, 0), 0);
    doc->attributes |= DocumentAttribute::hideHiddenText;
    AttributeWord(style, StyleAttribute::horizontalRule) = 1;
    // Once the attribute is set, both words are cleared in the caller's style and 1 reports the
    // change.
    EXPECT_EQ(kxDefaultStyleInsertionStyleProc(doc, &style, 0), 1);
    EXPECT_EQ(AttributeWord(style, StyleAttribute::hidden), 0);
    EXPECT_EQ(AttributeWord(style, StyleAttribute::horizontalRule), 0);
}

}  // namespace
}  // namespace kx::testing
