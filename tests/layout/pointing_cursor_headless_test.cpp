// Moving the caret to line edges, on lines broken by the stand-in's fixed metrics.
#include <gtest/gtest.h>

#include "kxtext/selection.h"
#include "layout/pointing.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class CursorLinesTest : public DocumentFixture {
protected:
    int32_t InsertionOffset() {
        int32_t begin = 0;
        int32_t end = 0;
        kxGetSelection(document, &begin, &end);
        return begin;
    }
};

TEST_F(CursorLinesTest, CursorMovesToLineEdges) {
    const Rectangle page{0, 0, 400, 30};
    kxSetAreaBounds(document, &page, &page);
    // "aaaa " fills the first line (five bytes of 5 or 4 units), "bbbb" wraps; the third line ends a paragraph.
    Insert("aaaa bbbb\rcc", 0);
    auto move = [&](int32_t from, uint16_t verb) {
        kxSetSelection(document, from, from, SelectionModifiers{}, DrawMode::none);
        kxSetCursorPosition(document, verb, DrawMode::none);
        return InsertionOffset();
    };
    const auto lineStart = static_cast<uint16_t>(CursorMove::lineStart);
    const auto lineEnd = static_cast<uint16_t>(CursorMove::lineEnd);
    EXPECT_EQ(move(2, lineStart), 0);
    EXPECT_EQ(move(7, lineStart), 5);
    EXPECT_EQ(move(11, lineStart), 10);
    // A wrapped line ends after its last character, flagged as at its end; a paragraph's before its end.
    EXPECT_EQ(move(2, lineEnd), 5);
    DocumentRecord* const record = Record();
    EXPECT_TRUE(Has(UseRecords<SelectPoint>(record->selectPoints)[0].flags, SelectPointFlags::atLineEnd));
    UnuseMemory(record->selectPoints);
    Release();
    EXPECT_EQ(move(6, lineEnd), 9);
    EXPECT_EQ(move(10, lineEnd), 12);
}

}  // namespace
}  // namespace kx::testing
