// The readers' marks, the named-style pass after an import, and the small name routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/formats/named_styles.h"
#include "formats/filter/filter_marks.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FilterMarksTest : public DocumentFixture {
protected:
    void SetUp() override {
        // The base comes first because the block is allocated from its `memory`; TearDown goes the
        // other way round.
        DocumentFixture::SetUp();
        ASSERT_EQ(Try(&memory, [&] { marks = kxAllocateNewRef(&memory, sizeof(FilterMarkRecord), 0, 2, 1); }),
                  FailureCode::none);
    }
    void TearDown() override {
        DisposeMemory(marks);
        DocumentFixture::TearDown();
    }
    // `begin` tells the marks of a test apart: it does not count in the search for an equal mark,
    // so a refused mark is seen by its missing `begin`. The end is begin + 1 and the refCon is 77.
    void Add(FilterMarkType type, const char* name, bool unique, int32_t begin = 0) {
        EXPECT_EQ(Try(&memory,
                      [&] {
                          kxAddFilterMark(document, marks, static_cast<int16_t>(type), begin, begin + 1, 77, name,
                                          unique ? 1 : 0);
                      }),
                  FailureCode::none);
    }
    // Copies the records out, so that the block is no longer in use when a test adds more or
    // TearDown disposes of it.
    std::vector<FilterMarkRecord> Marks() {
        std::vector<FilterMarkRecord> all;
        for (const FilterMarkRecord& mark : UseRecords<FilterMarkRecord>(marks)) all.push_back(mark);
        UnuseMemory(marks);
        return all;
    }

    MemoryRef marks = nullptr;
};

TEST_F(FilterMarksTest, UniqueMarksAreNotedOncePerTypeAndName) {
    Add(FilterMarkType::missingFontFace, "Garamond", true, 3);
    Add(FilterMarkType::missingFontFace, "Garamond", true, 9);  // refused
    // Without the unique flag a mark is added even though an equal one is there.
    Add(FilterMarkType::missingFontFace, "Garamond", false, 10);
    Add(FilterMarkType::unknownEntity, "Garamond", true, 11);  // another type
    Add(FilterMarkType::missingFontFace, "garamond", true, 12);
    Add(FilterMarkType::missingFontFace, nullptr, true, 13);
    Add(FilterMarkType::missingFontFace, "", true, 14);  // equals the null name noted before
    Add(FilterMarkType::missingFontFace, nullptr, true, 15);
    const std::vector<FilterMarkRecord> all = Marks();
    std::vector<int32_t> begins;
    for (const FilterMarkRecord& mark : all) begins.push_back(mark.begin);
    // Of the eight marks 9, 14 and 15 are missing: 9 repeats the type and name of 3, and 14 and 15
    // repeat the null name of 13. The lower-case name at 12 counts as a new one.
    EXPECT_EQ(begins, (std::vector<int32_t>{3, 10, 11, 12, 13}));
    EXPECT_EQ(all[0].type, static_cast<int32_t>(FilterMarkType::missingFontFace));
    EXPECT_EQ(all[0].refCon, 77);
    EXPECT_EQ(all[0].document, document);
    EXPECT_EQ(all[0].end, 4);
    EXPECT_STREQ(all[0].name, "Garamond");
    EXPECT_STREQ(all[4].name, "");
}

TEST_F(FilterMarksTest, LongNamesKeepTheirFirst63BytesAndStillCountAsOne) {
    const std::string longName(100, 'n');
    Add(FilterMarkType::unknownColor, longName.c_str(), true);
    // The stored name is already cut, so the search must not compare it with all 100 bytes given;
    // if it did, the names would differ and a second mark would be added.
    Add(FilterMarkType::unknownColor, longName.c_str(), true);
    const std::vector<FilterMarkRecord> all = Marks();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::string(all[0].name), longName.substr(0, markNameLength));
}

TEST(MarkNamesEqualTest, ComparesUpToTheZero) {
    EXPECT_EQ(MarkNamesEqual("abc", "abc"), 1);
    EXPECT_EQ(MarkNamesEqual("abc", "abcd"), 0);
    // A null name stands for an empty one, here as in the marks.
    EXPECT_EQ(MarkNamesEqual("", nullptr), 1);
    EXPECT_EQ(MarkNamesEqual("a", nullptr), 0);
}

TEST(FileNameRoutinesTest, ReplaceFileExtension) {
    struct Case {
        const char* name;
        const char* list;
        const char* expected;
        int16_t base;
    };
    // `base` is the length of the name before the new extension. Without a list whatever extension
    // is there gives way, and one that equals .gif but for case is kept as written. With a list
    // only a listed extension gives way: .bmp is not in .tif.png, so .gif is added after it and
    // the base is 11, while .PNG is found regardless of case.
    const Case cases[] = {
        {"picture.GIF", nullptr, "picture.GIF", 7},
        {"picture.bmp", nullptr, "picture.gif", 7},
        {"picture.bmp", ".tif.png", "picture.bmp.gif", 11},
        {"picture.PNG", ".tif.png", "picture.gif", 7},
        {"picture", nullptr, "picture.gif", 7},
        {"picture.gifs", nullptr, "picture.gif", 7},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The name is changed in place and may grow: picture.bmp.gif needs 15 bytes and a zero.
        char name[64] = {};
        std::strcpy(name, test.name);
        int16_t base = -1;
        const int16_t length = ReplaceFileExtension(name, ".gif", 4, &base, test.list);
        EXPECT_STREQ(name, test.expected);
        EXPECT_EQ(length, static_cast<int16_t>(std::strlen(test.expected)));
        EXPECT_EQ(base, test.base);
    }
}

TEST(FileNameRoutinesTest, ExtensionEqualsAndLimitTailLength) {
    // Case is ignored but length is not: the candidate has to end after the 4 bytes, so .gifs and
    // .gi both fail. An extension of length 0 equals nothing, not even another empty one.
    EXPECT_EQ(ExtensionEquals(".gif", ".GIF", 4), 1);
    EXPECT_EQ(ExtensionEquals(".gif", ".gifs", 4), 0);
    EXPECT_EQ(ExtensionEquals(".gif", ".gi", 4), 0);
    EXPECT_EQ(ExtensionEquals("", "", 0), 0);

    struct Case {
        const char* text;
        int16_t maximum;
        const char* expected;
    };
    // Only the part after the last separator is limited. "averylongname" is cut to 5 bytes and the
    // answer is the whole length, 9. Without a separator the whole text is the tail, and an empty
    // tail stays empty.
    const Case cases[] = {
        {"dir/averylongname", 5, "dir/avery"},
        {"dir/short", 5, "dir/short"},
        {"a/b/c", 3, "a/b/c"},
        {"nodirectory", 4, "nodi"},
        {"dir/", 2, "dir/"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        char text[32] = {};
        std::strcpy(text, test.text);
        const int16_t length = LimitTailLength(text, static_cast<int16_t>(std::strlen(text)), test.maximum, '/');
        EXPECT_STREQ(text, test.expected);
        EXPECT_EQ(length, static_cast<int16_t>(std::strlen(test.expected)));
    }
}

class NamedStyleParagraphsTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // Paragraph starts: alpha 0, beta 6, gamma 11, delta 17, epsilon 23, zeta 31. The ranges
        // and offsets of the test below count on them.
        Insert("alpha\rbeta\rgamma\rdelta\repsilon\rzeta", 0);
    }
    void OwnBy(OffsetPair range, int16_t index) {
        StyleInfo style{};
        StyleInfo mask{};
        style.namedStyleIndex = index;
        mask.namedStyleIndex = -1;
        kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none);
    }
    ParInfo ParAt(int32_t offset) {
        const OffsetPair range{offset, offset + 1};
        ParInfo par{};
        ParInfo mask{};
        kxGetParInfo(document, &range, 0, &par, &mask);
        return par;
    }
    NamedStyle Entry(int16_t index) {
        NamedStyle entry{};
        EXPECT_EQ(kxGetNamedStyleRecord(document, index, &entry), 1);
        return entry;
    }
    // A plain procedure pointer cannot carry the test object, hence the static counter, which the
    // test resets before use. 5 and 6 are the numbers the test hands to the linking pass, which
    // passes them on unchanged.
    static void CountProgress(DocumentRecord*, ProgressKind kind, int32_t done, int32_t total) {
        EXPECT_EQ(kind, ProgressKind::read);
        EXPECT_EQ(done, 5);
        EXPECT_EQ(total, 6);
        ++progressCalls;
    }
    static inline int32_t progressCalls = 0;
};

TEST_F(NamedStyleParagraphsTest, ParagraphsTakeTheNamedStyleOfTheirFirstByte) {
    ASSERT_EQ(
        Try(&memory,
            [&] {
                ParInfo indented = globals.defaultPar;
                indented.leftIndent = 40;
                // This entry comes with a paragraph format and so gets a parId; the plain ones
                // begin with parId 0.
                const int16_t withPar = kxAddNamedStyle(document, "Indented", nullptr, nullptr, &indented);
                const int16_t plainA = kxAddNamedStyle(document, "PlainA", &globals.defaultStyle, nullptr, nullptr);
                const int16_t plainB = kxAddNamedStyle(document, "PlainB", &globals.defaultStyle, nullptr, nullptr);
                ASSERT_EQ(Entry(plainA).parId, 0);
                OwnBy({0, 2}, withPar);   // alpha: its first byte
                OwnBy({7, 10}, plainA);   // beta: not its first byte, so not linked
                OwnBy({11, 16}, plainA);  // gamma
                OwnBy({17, 22}, plainB);  // delta
                // epsilon's paragraph already is linked to "Indented".
                OwnBy({23, 24}, withPar);
                ParInfo linked{};
                ParInfo mask{};
                // A paragraph refers to a named style by the negated id of the style's paragraph
                // record.
                linked.parId = -Entry(withPar).parId;
                linked.namedStyleIndex = withPar;
                mask.parId = -1;
                mask.namedStyleIndex = -1;
                const OffsetPair last{23, 23};
                kxSetParInfo(document, &last, &linked, &mask, DrawMode::none);

                DocumentRecord* const record = Record();
                record->procs.progressProc = &CountProgress;
                progressCalls = 0;
                kxLinkParagraphsToNamedStyles(record, 5, 6);
                EXPECT_EQ(progressCalls, 6);  // once per paragraph
                Release();

                // The entries are read again because the pass changes them: the plain styles,
                // which had no paragraph record, now have one id between them, different from that
                // of "Indented".
                const int16_t indentedId = Entry(withPar).parId;
                const int16_t shared = Entry(plainA).parId;
                EXPECT_NE(shared, 0);
                EXPECT_NE(shared, indentedId);
                EXPECT_EQ(Entry(plainB).parId, shared);
                struct Expected {
                    int32_t offset;
                    int32_t index;
                    int32_t parId;
                };
                // Beta stays at 0, 0: PlainA covers 7 to 10, but the paragraph starts at 6.
                // Epsilon keeps the link it had.
                const Expected expected[] = {
                    {0, withPar, -indentedId},  {6, 0, 0}, {11, plainA, -shared}, {17, plainB, -shared},
                    {23, withPar, -indentedId},
                };
                for (const Expected& paragraph : expected) {
                    SCOPED_TRACE(paragraph.offset);
                    const ParInfo par = ParAt(paragraph.offset);
                    EXPECT_EQ(par.namedStyleIndex, paragraph.index);
                    EXPECT_EQ(par.parId, paragraph.parId);
                }
                // The linked paragraph takes only the id and index: its own format stays.
                EXPECT_EQ(ParAt(0).leftIndent, 0);
            }),
        FailureCode::none);
}

}  // namespace
}  // namespace kx::testing
