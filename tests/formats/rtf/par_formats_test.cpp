// The RTF reader's paragraph words and page words, read from whole inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/filter/filter_marks.h"
#include "formats/filter/import_checks.h"
#include "formats/rtf/par_formats.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"
#include "support/format_probes.h"

namespace kx::testing {
namespace {

// A reader that keeps the page values it found, which the driver applies only on request.
class PageReader : public RtfImportFilter {
public:
    // Copies the page values out of the run before the base class ends the import. Import below
    // then passes them on, since the reader itself does not outlive the call.
    FailureCode EndImport() override {
        pageInfo = run.docInfo;
        pageChanged = run.docInfoChanged;
        return RtfImportFilter::EndImport();
    }
    DocInfo pageInfo{};
    Bool16 pageChanged = 0;
};

// Runs RTF strings through a PageReader and answers paragraph formats by character offset. Most
// checks go through ParAfter, which begins with a new document each time; tests that need text
// already in place call Fresh and Import themselves.
class RtfParFormatsTest : public DocumentFixture {
protected:
    // A new document, so that what one import left in force does not reach the next.
    void Fresh() {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, DocumentAttribute{});
        ASSERT_NE(document, nullptr);
    }

    FailureCode Import(const std::string& rtf, ImportFlag flags = importDefaults, PageReader* keep = nullptr) {
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        auto* reader = new PageReader;
        FailureCode result = FailureCode::none;
        const FailureCode failure = Try(&memory, [&] {
            result = reader->Begin(&globals, 0, data, nullptr, 0, -1);
            if (result == FailureCode::none) result = reader->ImportDocument(document, -1, flags, 1, DrawMode::none);
        });
        // The reader that did the work is deleted just below, so its page values are copied into
        // the caller's object. That object serves only as a holder and never runs an import.
        if (keep != nullptr) {
            keep->pageInfo = reader->pageInfo;
            keep->pageChanged = reader->pageChanged;
        }
        delete reader;
        DisposeMemory(data);
        EXPECT_EQ(failure, FailureCode::none) << rtf;
        ExpectImportConsistent(document, rtf);
        return result;
    }

    // Imports `rtf` into a new document and answers the paragraph format at `offset`.
    ParInfo ParAfter(const std::string& rtf, int32_t offset = 0, ImportFlag flags = importDefaults) {
        Fresh();
        EXPECT_EQ(Import(rtf, flags), FailureCode::none);
        return ParagraphAt(document, offset);
    }

    // Uses the engine's own conversion, so the expected numbers follow the document's units and
    // rounding instead of assuming a resolution. Record is paired with Release before the value is
    // returned.
    int32_t Units(int16_t twips) {
        const int32_t units = TwipsToDocUnits(Record(), twips, false);
        Release();
        return units;
    }
};

TEST_F(RtfParFormatsTest, JustificationIndentsAndSpacing) {
    EXPECT_EQ(ParAfter("{\\rtf1\\pard\\qc Title\\par}").justification, Justification::centre);
    EXPECT_EQ(ParAfter("{\\rtf1\\qj x\\par}").justification, Justification::full);
    EXPECT_EQ(ParAfter("{\\rtf1\\qr x\\par}").justification, Justification::right);
    // Of two justification words in one paragraph the later one counts.
    EXPECT_EQ(ParAfter("{\\rtf1\\qr\\ql x\\par}").justification, Justification::left);

    // \fi is measured from \li, so the first line begins at 720 - 360 = 360 twips. That is still
    // inside the edge, and the negative indent is kept in full.
    const ParInfo indented = ParAfter("{\\rtf1\\li720\\fi-360\\ri1440\\sb240\\sa-120 x\\par}");
    EXPECT_EQ(indented.leftIndent, Units(720));
    EXPECT_EQ(indented.rightIndent, Units(1440));
    EXPECT_EQ(indented.spaceBefore, Units(240));
    EXPECT_EQ(indented.spaceAfter, Units(120));  // the sign is dropped
    // The document keeps a first indent no further left than the paragraph's edge.
    EXPECT_EQ(indented.firstIndent, -Units(360));

    // \pard starts again from the document's default paragraph.
    const ParInfo reset = ParAfter("{\\rtf1\\li720\\qc\\pard x\\par}");
    EXPECT_EQ(reset.leftIndent, 0);
    EXPECT_EQ(reset.justification, Justification::left);
}

TEST_F(RtfParFormatsTest, AnEmptiedDocumentTakesTheImportedParagraphEvenWhenItIsTheDefault) {
    // A fresh document holding `text` in one centred paragraph.
    auto centred = [&](const std::string& text) {
        Fresh();
        Insert(text, 0);
        const OffsetPair all{0, static_cast<int32_t>(text.size())};
        ParInfo par{};
        ParInfo mask{};
        // The present format is read first and only the justification changed. The mask of all
        // ones then sets every field, and the others go back with the values they had.
        kxGetParInfo(document, &all, 0, &par, &mask);
        par.justification = Justification::centre;
        std::memset(&mask, 0xFF, sizeof mask);
        kxSetParInfo(document, &all, &par, &mask, DrawMode::none);
    };
    auto justificationAt = [&](int32_t offset) {
        // An empty range at the offset is enough to ask for the format of the paragraph around it.
        const OffsetPair at{offset, offset};
        ParInfo par{};
        ParInfo mask{};
        kxGetParInfo(document, &at, 0, &par, &mask);
        return par.justification;
    };
    // The whole text selected, so that the import replaces it, or deleted before.
    for (const bool deletedBefore : {false, true}) {
        // "old text" has 8 characters, so the selection covers all of it. The first pass lets the
        // import replace that selection; the second deletes it first and leaves an empty paragraph
        // that had been centred.
        centred("old text");
        kxSetSelection(document, 0, 8, SelectionModifiers{}, DrawMode::none);
        if (deletedBefore) kxDelete(document, nullptr, DrawMode::none);
        EXPECT_EQ(Import("{\\rtf1 new\\par more}"), FailureCode::none);
        EXPECT_EQ(DocumentText(document), "new\rmore");
        EXPECT_EQ(justificationAt(0), Justification::left) << deletedBefore;
        // \par is stored as a return at offset 3, so offset 5 lies in the second paragraph,
        // "more".
        EXPECT_EQ(justificationAt(5), Justification::left) << deletedBefore;
    }
    // Into a paragraph that keeps text of its own, the imported default leaves the paragraph as it was.
    centred("old");
    // The caret stands behind "old" and the input has no \par, so the new text joins the centred
    // paragraph instead of forming one of its own.
    kxSetSelection(document, 3, 3, SelectionModifiers{}, DrawMode::none);
    EXPECT_EQ(Import("{\\rtf1 new}"), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "oldnew");
    EXPECT_EQ(justificationAt(0), Justification::centre);
}

TEST_F(RtfParFormatsTest, LineSpacing) {
    // A negative \sl is an exact height and is stored without its sign.
    EXPECT_EQ(ParAfter("{\\rtf1\\sl-240 x\\par}").lineHeight, Units(240));
    const ParInfo leading =
        ParAfter("{\\rtf1\\fs20\\sl-480 x\\par}", 0, importDefaults | ImportFlag::lineSpacingAsLeading);
    EXPECT_EQ(leading.lineHeight, 0);
    // The 10 is the point size that \fs20 sets in half points. With this flag only what the line
    // needs beyond the type size is kept, as extra space and not as a height, and never less than
    // 0.
    EXPECT_EQ(leading.extraLineSpace, std::max(Units(480) - 10, 0));
}

TEST_F(RtfParFormatsTest, TabStops) {
    // Kind and leader words hold for the next \tx only and then fall back: the centred, dotted
    // stop at 2880 is followed by a plain left one at 4320.
    const ParInfo tabs = ParAfter("{\\rtf1\\tqc\\tldot\\tx2880\\tx4320\\tqr\\tlhyph\\tx5000\\tqdec\\tx6000 x\\par}");
    // Asserted, not just expected, because the lines below index the four stops.
    ASSERT_EQ(tabs.tabCount, 4);
    EXPECT_EQ(tabs.tabs[0], (TabStop{Raw(TabKind::centre), Units(2880), Raw(TabLeader::dots), 0}));
    EXPECT_EQ(tabs.tabs[1], (TabStop{Raw(TabKind::left), Units(4320), 0, 0}));
    EXPECT_EQ(tabs.tabs[2], (TabStop{Raw(TabKind::right), Units(5000), Raw(TabLeader::hyphens), 0}));
    EXPECT_EQ(tabs.tabs[3], (TabStop{Raw(TabKind::decimal), Units(6000), 0, 0}));

    std::string many = "{\\rtf1";
    // Stops at 100, 200 and so on up to 3400 twips. The last slot must hold the one at 3200, so
    // the surplus is dropped at the end and no earlier stop is overwritten.
    for (int i = 1; i <= 34; ++i) many += "\\tx" + std::to_string(i * 100);
    const ParInfo full = ParAfter(many + " x\\par}");
    EXPECT_EQ(full.tabCount, maxTabStops);  // the 33rd and 34th are dropped
    EXPECT_EQ(full.tabs[maxTabStops - 1].position, Units(3200));
}

TEST_F(RtfParFormatsTest, BordersAndShading) {
    struct Case {
        const char* words;
        // One byte for each side, from the lowest: left, right, top, bottom. The low three bits
        // are the width, up to 7; 0x10 marks dotted, 0x20 shadow and 0x40 double. \brdrl\brdrdb
        // gives 0x41, a double left line of width 1. With \box\brdrsh the shadow goes to the right
        // and bottom bytes only, 0x21, while left and top stay 0x01.
        uint32_t border;
    };
    const std::vector<Case> cases = {
        {"\\box", 0x01010101},
        {"\\box\\brdrth", 0x02020202},
        {"\\brdrb\\brdrw200", 0x07000000},
        {"\\brdrl\\brdrdb", 0x00000041},
        {"\\brdrt\\brdrdot", 0x00110000},
        {"\\brdrr\\brdrsh", 0x00002100},
        {"\\box\\brdrsh", 0x21012101},
        {"\\brdrl\\brdrth\\brdrth\\brdrth", 0x00000007},  // doubled up to 7
        {"\\brdrs\\pagebb", 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.words);
        const ParInfo par = ParAfter(std::string("{\\rtf1") + entry.words + " x\\par}");
        EXPECT_EQ(par.border, entry.border);
        // Any border brings a spacing of 2 without a word for it. The last case names a line style
        // but no side, so it has no border and its spacing is not checked.
        if (entry.border != 0) {
            EXPECT_EQ(par.borderSpacing, 2);
        }
    }
    // A width word of a twip, less than a document unit, still gives a line.
    EXPECT_EQ(ParAfter("{\\rtf1\\brdrb\\brdrw1 x\\par}").border, 0x01000000u);

    // \shading counts hundredths of a percent, and a darker shade gives smaller components: 5000
    // gives 0x80 in each. Full black is stored as 0x010101, which keeps it apart from the 0 that a
    // shade as faint as 30 ends up as.
    EXPECT_EQ(ParAfter("{\\rtf1\\shading5000 x\\par}").shading, 0x808080u);
    EXPECT_EQ(ParAfter("{\\rtf1\\shading10000 x\\par}").shading, 0x010101u);
    EXPECT_EQ(ParAfter("{\\rtf1\\shading30 x\\par}").shading, 0u);

    // \brdrcf colours the side named last before it. Red sits in the lowest byte and blue in the
    // third, so entry 1 gives 0x0000FF and entry 2 gives 0xFF0000. Entry 7 does not exist and
    // leaves 0.
    const ParInfo coloured = ParAfter(
        "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\brdrt\\brdrcf1\\brdrb\\brdrcf2"
        "\\brdrl\\brdrcf7 x\\par}");
    EXPECT_EQ(coloured.borderColorTop, 0x0000FFu);
    EXPECT_EQ(coloured.borderColorBottom, 0xFF0000u);
    EXPECT_EQ(coloured.borderColorLeft, 0u);
}

// Without the flag the same words give 0x00110000. With it the dotted bit goes, the width of 1
// stays, and the grey colour marks the line. The words come after "ab", yet they hold for the
// whole paragraph, so offset 0 shows them.
TEST_F(RtfParFormatsTest, DottedBorderMarkedAsAPlainGreyLine) {
    const ParInfo par =
        ParAfter("{\\rtf1 ab\\brdrt\\brdrdot x\\par}", 0, importDefaults | ImportFlag::dottedBorderMarks);
    EXPECT_EQ(par.border, 0x00010000u);
    EXPECT_EQ(par.borderColorTop, 0xC0C0C0u);
}

TEST_F(RtfParFormatsTest, KeepWithNextReachesOneMoreParagraph) {
    Fresh();
    // The text is a, b, c, d with a return after each, so the paragraphs start at 0, 2, 4 and 6.
    // \keepn on a also marks b, even though \pard has reset the format by then, and stops before
    // c. \keep marks d alone.
    ASSERT_EQ(Import("{\\rtf1\\keepn a\\par\\pard b\\par\\pard c\\par\\pard\\keep d\\par}"), FailureCode::none);
    const auto keeps = [&](int32_t offset) { return Has(ParagraphAt(document, offset).flags, ParFlags::keepTogether); };
    EXPECT_TRUE(keeps(0));
    EXPECT_TRUE(keeps(2));
    EXPECT_FALSE(keeps(4));
    EXPECT_TRUE(keeps(6));
}

TEST_F(RtfParFormatsTest, PageWordsFillThePageValues) {
    Fresh();
    PageReader found;
    ASSERT_EQ(
        Import("{\\rtf1\\paperw12240\\paperh15840\\margl1440\\margr720\\margt360\\margb0 x}", importDefaults, &found),
        FailureCode::none);
    // The paper size shows as the right and bottom edges of the page rectangle, while the margins
    // have fields of their own.
    EXPECT_EQ(found.pageInfo.minPageRect.right, Units(12240));
    EXPECT_EQ(found.pageInfo.minPageRect.bottom, Units(15840));
    EXPECT_EQ(found.pageInfo.extraMargins.left, Units(1440));
    EXPECT_EQ(found.pageInfo.extraMargins.right, Units(720));
    EXPECT_EQ(found.pageInfo.extraMargins.top, Units(360));
    EXPECT_EQ(found.pageInfo.extraMargins.bottom, 0);
    EXPECT_NE(found.pageChanged, 0);
}

TEST(RtfBorderWords, WidthsOnOneSideOrAll) {
    // Thickening doubles each side's width on its own, so 3, 2, 1 become 6, 4, 2 and a side
    // without a line stays without one.
    EXPECT_EQ(RtfThickenBorder(0x03020100, rtfAllBorderSides), 0x06040200u);
    EXPECT_EQ(RtfThickenBorder(0x00000023, 0), 0x00000026u);  // the shadow bit stays
    // The second argument is the bit position of the side's byte, 16 for the top. Doubling 5 gives
    // 10, which is held at 7 and so cannot spill into the style bits.
    EXPECT_EQ(RtfThickenBorder(0x00050000, 16), 0x00070000u);
    // Setting a width replaces the low bits and keeps the style: 0x41 becomes 0x43. This selector
    // changes the bottom and left bytes here and leaves the empty top and right at 0, whereas the
    // all-sides selector below fills even empty bytes.
    EXPECT_EQ(RtfSetBorderWidth(0x41000001, rtfRowCellBorder, 3), 0x43000003u);
    EXPECT_EQ(RtfSetBorderWidth(0, rtfAllBorderSides, 2), 0x02020202u);
    EXPECT_EQ(RtfSetBorderWidth(0x10101010, 8, 9), 0x10101710u);
    // Values outside the range are held at its ends: below zero there is no shade, and above 10000
    // the result is the same as for full black.
    EXPECT_EQ(RtfShadingGrey(-500), 0u);
    EXPECT_EQ(RtfShadingGrey(32767), 0x010101u);
}

}  // namespace
}  // namespace kx::testing
