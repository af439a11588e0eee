// Named styles: finding by name, storing records by id, deleting and renumbering.
#include <algorithm>
#include <span>
#include <string>

#include "document/formats/named_styles.h"
#include "document/formats/runs.h"
#include "kxtext/style.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The tests work on the table of names and on the records behind it, without any text. NewStyle
// makes a record that has an id but no name yet; StyleOf looks a record up by its positive id and
// reports a failure when none answers to it.
class NamedStylesTest : public DocumentFixture {
protected:
    int16_t NewStyle(int32_t points) {
        StyleInfo style = globals.defaultStyle;
        style.pointSize = points << 16;
        return kxNewStyleRecord(document, &style, nullptr);
    }
    StyleInfo StyleOf(int16_t id) {
        StyleInfo style{};
        EXPECT_EQ(kxGetStyleById(document, id, &style), 1);
        return style;
    }
};

TEST_F(NamedStylesTest, NamesMatchIgnoringTheCaseOfAToZOnly) {
    kxSetNamedStyleRecord(document, "Heading-1", 0, 0);
    kxSetNamedStyleRecord(document, "Caf\xC9", 0, 0);
    EXPECT_EQ(kxFindNamedStyle(document, "heading-1"), 1);
    EXPECT_EQ(kxFindNamedStyle(document, "HEADING-1"), 1);
    // The whole name has to match: neither other punctuation nor a mere beginning of the name is
    // enough.
    EXPECT_EQ(kxFindNamedStyle(document, "heading_1"), 0);
    EXPECT_EQ(kxFindNamedStyle(document, "heading-"), 0);
    EXPECT_EQ(kxFindNamedStyle(document, "caf\xC9"), 2);
    // 0xC9 and 0xE9 differ by 0x20, just as "A" and "a" do, so folding case by that bit alone
    // would wrongly match them. Bytes outside A to Z are compared as they are.
    EXPECT_EQ(kxFindNamedStyle(document, "caf\xE9"), 0);
}

TEST_F(NamedStylesTest, LongNamesAreCutTo63Bytes) {
    const std::string name(70, 'n');
    EXPECT_EQ(kxSetNamedStyleRecord(document, name.c_str(), 0, 0), 1);
    NamedStyle entry{};
    ASSERT_EQ(kxGetNamedStyleRecord(document, 1, &entry), 1);
    // 63 bytes and the terminator fill a 64-byte name. A 70-byte name is stored as its first 63
    // bytes, and looking up those 63 finds it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name)), name.substr(0, 63));
    EXPECT_EQ(kxFindNamedStyle(document, name.substr(0, 63).c_str()), 1);
    kxRenameNamedStyle(document, 1, "short");
    EXPECT_EQ(kxFindNamedStyle(document, "SHORT"), 1);
    // There is still one entry, renamed in place, so index 2 is past the end and answers 0.
    EXPECT_EQ(kxGetNamedStyleRecord(document, 2, &entry), 0);
}

TEST_F(NamedStylesTest, NewRecordsTakeTheNextIdAndOneUse) {
    const int16_t first = NewStyle(10);
    const int16_t second = NewStyle(14);
    // Ids start at 1 in a new document, which leaves 0 free to mean no record.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(kxCountStyleIds(document), 2);
    EXPECT_EQ(kxHighestStyleId(document), 2);
    EXPECT_EQ(StyleOf(second).useCount, 1);
    EXPECT_EQ(StyleOf(second).pointSize, 14 << 16);
    // A new record starts with one use, and giving that up ends its id: it is no longer counted
    // and a lookup answers 0.
    kxReleaseStyleId(document, first);
    EXPECT_EQ(kxCountStyleIds(document), 1);
    StyleInfo none{};
    EXPECT_EQ(kxGetStyleById(document, first, &none), 0);
}

TEST_F(NamedStylesTest, OnlyTheReplacedRecordLosesItsUse) {
    const int16_t style = NewStyle(10);
    ParInfo par = globals.defaultPar;
    const int16_t parId = kxNewParRecord(document, &par);
    EXPECT_EQ(kxSetNamedStyleRecord(document, "Body", style, parId), 1);
    EXPECT_EQ(StyleOf(style).namedStyleIndex, 1);
    // A zero style id keeps the style record, and its use.
    ParInfo other = globals.defaultPar;
    other.leftIndent = 20;
    const int16_t otherPar = kxNewParRecord(document, &other);
    // "body" matches "Body", so entry 1 is changed and no second one is added.
    EXPECT_EQ(kxSetNamedStyleRecord(document, "body", 0, otherPar), 1);
    // The count is still 1: the entry has taken over the use the new record started with, and a
    // zero id leaves it alone.
    EXPECT_EQ(StyleOf(style).useCount, 1);
    // The replaced record gives up its use and its positive id: only the entry's record answers to an id.
    ParInfo replaced{};
    EXPECT_EQ(kxGetParById(document, parId, &replaced), 0);
    EXPECT_EQ(kxCountParIds(document), 1);
    WithRecords<ParInfo>(Record()->pars, [&](std::span<ParInfo> pars) {
        // The former record stays in the table under its negated id, so it is searched for there;
        // a lookup by id would not find it.
        const auto former = std::ranges::find(pars, -parId, &ParInfo::parId);
        ASSERT_NE(former, pars.end());
        EXPECT_EQ(former->useCount, 0);
    });
    Release();
    NamedStyle entry{};
    kxGetNamedStyleRecord(document, 1, &entry);
    EXPECT_EQ(entry.styleId, style);
    EXPECT_EQ(entry.parId, otherPar);
}

// Two style sheets that define the same names, added one after the other: the second sheet's records take the
// names, and the first sheet's records keep no positive id without a use.
TEST_F(NamedStylesTest, ASecondSheetWithTheSameNamesDisownsTheFirstRecords) {
    StyleInfo style = globals.defaultStyle;
    ParInfo par = globals.defaultPar;
    for (const int32_t points : {10, 14}) {
        style.pointSize = points << 16;
        par.leftIndent = points;
        for (const char* name : {"Body", "Heading"}) {
            // The size grows with every name added: the first sheet gives 11 and 12 points, the
            // second starts from 14 and gives 15 and 16. Only the second pair may remain behind
            // the names.
            style.pointSize += 1 << 16;
            kxAddNamedStyle(document, name, &style, nullptr, &par);
        }
    }
    EXPECT_EQ(kxCountNamedStyles(document), 2);
    EXPECT_EQ(kxCountStyleIds(document), 2);
    // Within a sheet both names get the same paragraph format, yet each entry has a paragraph
    // record and an id of its own.
    EXPECT_EQ(kxCountParIds(document), 2);
    const int32_t expectedPoints[] = {15, 16};
    for (int16_t index = 1; index <= 2; ++index) {
        NamedStyle entry{};
        ASSERT_EQ(kxGetNamedStyleRecord(document, index, &entry), 1);
        EXPECT_EQ(StyleOf(entry.styleId).pointSize, expectedPoints[index - 1] << 16);
        EXPECT_EQ(StyleOf(entry.styleId).useCount, 1);
        EXPECT_EQ(StyleOf(entry.styleId).namedStyleIndex, index);
    }
    WithRecords<StyleInfo>(Record()->styles, [](std::span<StyleInfo> styles) {
        for (const StyleInfo& record : styles) {
            // Negative ids mark derived or disowned records, which may be without uses, so only
            // positive ids are checked.
            if (record.styleId > 0) {
                EXPECT_GT(record.useCount, 0) << record.styleId;
            }
        }
    });
    WithRecords<ParInfo>(Record()->pars, [](std::span<ParInfo> pars) {
        for (const ParInfo& record : pars) {
            if (record.parId > 0) {
                EXPECT_GT(record.useCount, 0) << record.parId;
            }
        }
    });
    // Record() was called twice above, once for each table, so two releases are needed.
    Release();
    Release();
}

TEST_F(NamedStylesTest, DeletingRenumbersRecordsAndTheCurrentStyle) {
    StyleInfo style = globals.defaultStyle;
    const int16_t a = kxAddNamedStyle(document, "A", &style, nullptr, nullptr);
    style.pointSize = 20 << 16;
    const int16_t b = kxAddNamedStyle(document, "B", &style, nullptr, nullptr);
    style.pointSize = 30 << 16;
    const int16_t c = kxAddNamedStyle(document, "C", &style, nullptr, nullptr);
    // The indexes are 1, 2 and 3, in the order of adding.
    EXPECT_EQ(a + b + c, 6);
    NamedStyle entries[3];
    // The entries are copied before the deletion because their ids go on naming the same records
    // after the indexes have shifted.
    for (int16_t i = 0; i < 3; ++i) kxGetNamedStyleRecord(document, i + 1, &entries[i]);
    kxSetCurrentNamedStyle(document, 3);
    // The current style is set counting from 1 but read back counting from 0, so 3 reads as 2.
    // Once "B" is deleted, "C" is entry 2 and reads as 1.
    EXPECT_EQ(kxGetCurrentNamedStyle(document), 2);
    kxDeleteNamedStyle(document, 2);
    EXPECT_EQ(kxCountNamedStyles(document), 2);
    EXPECT_EQ(kxGetCurrentNamedStyle(document), 1);
    EXPECT_EQ(StyleOf(entries[0].styleId).namedStyleIndex, 1);
    // The record of the deleted entry can still be found by id, but index 0 says that no named
    // style owns it.
    EXPECT_EQ(StyleOf(entries[1].styleId).namedStyleIndex, 0);
    EXPECT_EQ(StyleOf(entries[2].styleId).namedStyleIndex, 2);
    EXPECT_EQ(kxFindNamedStyle(document, "C"), 2);
    // An index past the end is ignored.
    kxDeleteNamedStyle(document, 9);
    EXPECT_EQ(kxCountNamedStyles(document), 2);
}

}  // namespace
}  // namespace kx::testing
