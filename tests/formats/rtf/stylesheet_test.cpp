// The RTF style sheet: definitions become named styles, \sbasedon inherits paragraph fields not set, style 0
// becomes the default paragraph, and the body after the style sheet is read as text.
#include <gtest/gtest.h>

#include <string>

#include "document/formats/named_styles.h"
#include "formats/rtf/stylesheet.h"
#include "kxtext/import.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Pastes small RTF inputs with style sheets and checks which named styles the document then holds,
// what formatting they carry and how the body text uses them. Paste() runs the import and compares
// the text length with the document's record; the tests then look styles up by name through
// Named() and read their fields. Style numbers count from one, with 0 meaning that no such style
// exists. Dpi() gives the length of an inch in document units, so expected indents follow from
// twips: 1440 are one inch. The last test leaves the import aside and calls the reader's lookup by
// style number directly.
class RtfStyleSheetTest : public DocumentFixture {
protected:
    FailureCode Paste(const std::string& rtf, ImportFlag flags = importDefaults) {
        MemoryRef data = NewMemoryFromBytes(&memory, rtf.data(), 1, static_cast<int32_t>(rtf.size()));
        const FailureCode result = kxXpaste(document, flags, data, PasteKind::rtf);
        DisposeMemory(data);
        // Named styles hold their own records, so the use counts are not those of the runs alone.
        EXPECT_EQ(DocumentText(document).size(), static_cast<size_t>(Record()->textLength));
        Release();
        return result;
    }
    int16_t Named(const char* name) { return kxFindNamedStyle(document, name); }
    int32_t Dpi() {
        const int32_t dpi = Record()->resolution >> 16;
        Release();
        return dpi;
    }
};

// The outer group is left open so that each test can add its own body and the closing brace. \fs
// counts half points, so 20 and 28 stand for 10 and 14 points.
constexpr const char* twoStyles = "{\\rtf1{\\stylesheet{\\s0\\fs20 Normal;}{\\s1\\b\\fs28 heading 1;}}";

TEST_F(RtfStyleSheetTest, DefinitionsBecomeNamedStyles) {
    EXPECT_EQ(Paste(std::string(twoStyles) + "}", importDefaults | ImportFlag::namedStyles), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "");
    const int16_t normal = Named("Normal");
    const int16_t heading = Named("heading 1");
    ASSERT_NE(normal, 0);
    ASSERT_NE(heading, 0);
    StyleInfo style{};
    ParInfo par{};
    kxGetNamedStyle(document, normal, &style, nullptr, &par);
    EXPECT_EQ(style.pointSize, ToFixed(10));
    EXPECT_EQ(style.styles[static_cast<int>(StyleAttribute::bold)], 0);
    kxGetNamedStyle(document, heading, &style, nullptr, nullptr);
    EXPECT_EQ(style.pointSize, ToFixed(14));
    EXPECT_NE(style.styles[static_cast<int>(StyleAttribute::bold)], 0);

    DocumentRecord* record = Record();
    // currentNamedStyle counts from zero while Named() counts from one, hence the difference of 1.
    // The style defined as \s0 is the current one after the import.
    EXPECT_EQ(record->currentNamedStyle, normal - 1);
    Release();
}

// Without the option the name is still registered, but the definition's formatting is not applied
// to it: "heading 1" is found, yet its \b is missing.
TEST_F(RtfStyleSheetTest, WithoutTheOptionOnlyNamesAreAdded) {
    const ImportFlag flags = static_cast<ImportFlag>(static_cast<uint32_t>(importDefaults) &
                                                     ~static_cast<uint32_t>(ImportFlag::namedStyles));
    EXPECT_EQ(Paste(std::string(twoStyles) + "x}", flags), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "x");
    const int16_t heading = Named("heading 1");
    ASSERT_NE(heading, 0);
    StyleInfo style{};
    kxGetNamedStyle(document, heading, &style, nullptr, nullptr);
    EXPECT_EQ(style.styles[static_cast<int>(StyleAttribute::bold)], 0);
}

// "quote" sets only an indent and so takes the centring of its base. "note" says \ql, which equals
// the default but still counts as set, so the base's centring must not replace it. "orphan" names
// a base that is not defined and keeps the defaults.
TEST_F(RtfStyleSheetTest, BasedOnInheritsOnlyWhatIsNotSet) {
    const std::string rtf =
        "{\\rtf1{\\stylesheet{\\s1\\qc base;}{\\s2\\sbasedon1\\li720 quote;}{\\s3\\sbasedon1\\ql note;}"
        "{\\s4\\sbasedon9 orphan;}}}";
    EXPECT_EQ(Paste(rtf, importDefaults | ImportFlag::namedStyles), FailureCode::none);
    ParInfo quote{};
    ParInfo note{};
    ParInfo orphan{};
    kxGetNamedStyle(document, Named("quote"), nullptr, nullptr, &quote);
    kxGetNamedStyle(document, Named("note"), nullptr, nullptr, &note);
    kxGetNamedStyle(document, Named("orphan"), nullptr, nullptr, &orphan);
    EXPECT_EQ(quote.justification, Justification::centre);
    // 720 twips are half an inch.
    EXPECT_EQ(quote.leftIndent, Dpi() / 2);
    EXPECT_EQ(note.justification, Justification::left);
    EXPECT_EQ(note.leftIndent, 0);
    EXPECT_EQ(orphan.justification, Justification::left);
}

// The first paragraph record is overwritten with style 0's fields while others may already refer
// to it. Its use count must survive that, or the record could be taken for unused.
TEST_F(RtfStyleSheetTest, StyleZeroBecomesTheDefaultParagraphAndKeepsItsUses) {
    DocumentRecord* record = Record();
    const int32_t usesBefore = static_cast<const ParInfo*>(UseMemory(record->pars))[0].useCount;
    UnuseMemory(record->pars);
    Release();
    EXPECT_EQ(Paste("{\\rtf1{\\stylesheet{\\s0\\qr\\li1440 Normal;}}text}", importDefaults | ImportFlag::namedStyles),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "text");
    record = Record();
    // Copied by value, so it can be read after the release. The record and its paragraph array are
    // fetched again because the import may have changed them.
    const ParInfo first = static_cast<const ParInfo*>(UseMemory(record->pars))[0];
    UnuseMemory(record->pars);
    Release();
    EXPECT_EQ(first.justification, Justification::right);
    EXPECT_EQ(first.leftIndent, Dpi());
    // Not an exact comparison, since the pasted text may add uses of its own.
    EXPECT_GE(first.useCount, usesBefore);
    EXPECT_GE(first.useCount, 1);
}

TEST_F(RtfStyleSheetTest, NamesAreCutAndEmptyDefinitionsDropped) {
    // 80 characters are more than a name can keep; the style is found under the first 63. The
    // definition with an empty name and the one without any name add nothing, which leaves a count
    // of 1.
    const std::string longName(80, 'n');
    EXPECT_EQ(Paste("{\\rtf1{\\stylesheet{\\s1 " + longName + ";}{\\s2 ;}{\\s3\\b}}after}",
                    importDefaults | ImportFlag::namedStyles),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "after");
    EXPECT_NE(Named(longName.substr(0, 63).c_str()), 0);
    EXPECT_EQ(kxCountNamedStyles(document), 1);
}

TEST_F(RtfStyleSheetTest, SkippedGroupsInsideDoNotSwallowTheBody) {
    // A destination in a definition, and one that closes the style sheet's own group.
    for (const char* rtf : {"{\\rtf1{\\stylesheet{\\s0 Normal;}{\\*\\cs10 Default Paragraph Font;}}body}",
                            "{\\rtf1{\\stylesheet{\\s0 Normal;}\\*\\cs10 x;}body}",
                            "{\\rtf1{\\stylesheet{\\s0 Normal;}{\\info{\\title T}}}body}"}) {
        SCOPED_TRACE(rtf);
        // The same document serves all three inputs, so the text of the previous one is removed
        // first; the end lies far beyond any text here.
        Delete(0, 1 << 30);
        EXPECT_EQ(Paste(rtf, importDefaults | ImportFlag::namedStyles), FailureCode::none);
        EXPECT_EQ(DocumentText(document), "body");
        EXPECT_NE(Named("Normal"), 0);
    }
}

TEST_F(RtfStyleSheetTest, StyleReferenceInTheBodyCarriesTheNamedStyle) {
    EXPECT_EQ(Paste(std::string(twoStyles) + "\\s1 text}", importDefaults | ImportFlag::namedStyles),
              FailureCode::none);
    EXPECT_EQ(DocumentText(document), "text");
    const int16_t heading = Named("heading 1");
    StyleInfo named{};
    kxGetNamedStyle(document, heading, &named, nullptr, nullptr);
    const OffsetPair range{0, 4};
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(document, &range, 0, &style, &mask);
    EXPECT_EQ(style.namedStyleIndex, heading);
    // Only the size of the run's styleId has to match that of the named style; its sign is
    // ignored.
    EXPECT_EQ(style.styleId < 0 ? -style.styleId : style.styleId, named.styleId);
}

TEST_F(RtfStyleSheetTest, FindStyleEntryTakesTheFirstOfANumber) {
    MemoryRef list = kxAllocateNewRef(&memory, sizeof(RtfStyleEntry), 3, 1, true);
    auto* entries = static_cast<RtfStyleEntry*>(UseMemory(list));
    // The number 4 appears twice with different named styles, 7 and 9, so the result shows which
    // entry was taken.
    entries[0] = {4, 0, 7, 0};
    entries[1] = {2, 0, 8, 0};
    entries[2] = {4, 0, 9, 0};
    UnuseMemory(list);
    RtfStyleEntry* found = FindStyleEntry(list, 4);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->namedStyleIndex, 7);
    // A hit leaves the list in use so that the returned pointer stays valid, and the caller must
    // release it once done. A miss returns null and leaves nothing to release, which is why the
    // list can be disposed of directly after the second lookup.
    UnuseMemory(list);
    EXPECT_EQ(FindStyleEntry(list, 5), nullptr);
    DisposeMemory(list);
}

}  // namespace
}  // namespace kx::testing
