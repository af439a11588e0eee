// The empty paragraph after a text's final paragraph end: it has a format of its own, given by a paragraph run
// that starts at the text's end, and what is typed there takes that format, not the last paragraph's.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "document/tables/structure.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// Pairs a format query with typing at the caret, both without drawing, so that a test can compare
// the formats on either side of the old text end after keys have gone in.
class FinalParagraphTest : public DocumentFixture {
protected:
    // The range is empty, so an offset equal to the text's length is allowed and answers for the
    // empty paragraph there. The zero `par` is what the call fills; the mask it also fills is
    // dropped.
    ParInfo ParAt(int32_t offset) {
        const OffsetPair at{offset, offset};
        ParInfo par{};
        ParInfo mask{};
        kxGetParInfo(document, &at, 0, &par, &mask);
        return par;
    }
    void Type(const std::string& keys) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(keys.data()), static_cast<int32_t>(keys.size()),
                 currentPosition, InsertMode::typedAtOnce, 0, DrawMode::none);
    }
};

TEST_F(FinalParagraphTest, TextTypedAfterAFinalParagraphEndTakesTheFormatOfTheEmptyParagraph) {
    Insert("first\r", 0);
    ParInfo indented{};
    ParInfo mask{};
    indented.leftIndent = 30;
    // All bits set in this one field choose it for setting; the fields left at zero keep the
    // paragraph's other settings out of the call.
    mask.leftIndent = -1;
    const OffsetPair first{0, 6};
    kxSetParInfo(document, &first, &indented, &mask, DrawMode::none);
    ParInfo plain{};
    const OffsetPair end{6, 6};
    // The same mask with a zero indent gives offset 6 a value of its own, so the two paragraphs
    // differ whatever the call before did at its end offset.
    kxSetParInfo(document, &end, &plain, &mask, DrawMode::none);
    ASSERT_EQ(ParAt(0).leftIndent, 30);
    ASSERT_EQ(ParAt(6).leftIndent, 0) << "the empty paragraph at the end has its own format";

    kxSetSelection(document, 6, 6, SelectionModifiers{}, DrawMode::none);
    Type("next");
    EXPECT_EQ(DocumentText(document), "first\rnext");
    EXPECT_EQ(ParAt(0).leftIndent, 30);
    // "next" fills offsets 6 to 10, so 8 lies inside the typed bytes.
    EXPECT_EQ(ParAt(8).leftIndent, 0) << "the typed text joined the empty paragraph";
    ExpectConsistent(document, "typed at the end");
}

TEST_F(FinalParagraphTest, TextTypedAfterATableAtTheEndStaysOutOfTheTable) {
    Insert("a\r", 0);
    TableDescriptor descriptor{};
    descriptor.tableColumns = 2;
    descriptor.tableColumnWidth = 100;
    ASSERT_EQ(Try(&memory, [&] { kxInsertTable(document, 2, &descriptor, 1, DrawMode::none); }), FailureCode::none);
    // The table's text is read back instead of spelled out, so the test doesn't depend on which
    // bytes a row is made of.
    const std::string table = DocumentText(document);
    const auto length = static_cast<int32_t>(table.size());
    ASSERT_NE(ParAt(length - 1).tableColumns, 0) << "the table's row ends the text";

    kxSetSelection(document, length, length, SelectionModifiers{}, DrawMode::none);
    Type("after");
    EXPECT_EQ(DocumentText(document), table + "after");
    EXPECT_EQ(ParAt(length + 2).tableColumns, 0) << "the typed text is no part of the row";
    EXPECT_NE(ParAt(length - 1).tableColumns, 0) << "the row keeps its format";
    ExpectConsistent(document, "typed after the table");
}

}  // namespace
}  // namespace kx::testing
