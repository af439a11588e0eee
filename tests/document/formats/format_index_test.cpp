#include "document/formats/format_index.h"

#include <cstring>
#include <random>
#include <vector>

#include "document/formats/runs.h"
#include "document/life/new_document.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "memory/records.h"

namespace kx::testing {
namespace {

// The index must answer exactly what a walk of the table from record 0 answers. The walk here reads records
// with GetMemoryRecord, which does not count as a use of the table, so that checking does not itself send the
// index through a rebuild.
class FormatIndexTest : public HeldDocumentTest {
protected:
    template <typename Record>
    int32_t FirstEqual(MemoryRef table, const Record& wanted, int32_t compareBytes) {
        for (int32_t i = 0; i < GetMemorySize(table); ++i) {
            Record record{};
            GetMemoryRecord(table, i, &record);
            if (std::memcmp(&record, &wanted, static_cast<size_t>(compareBytes)) == 0) return i + 1;
        }
        return 0;
    }

    // Every record of both tables, looked up through the index, finds the first record equal to it.
    void ExpectIndexAgreesWithWalk(const std::string& what) {
        for (int32_t i = 0; i < GetMemorySize(doc->styles); ++i) {
            StyleInfo style{};
            GetMemoryRecord(doc->styles, i, &style);
            const int32_t expected = FirstEqual(doc->styles, style, styleCompareBytes);
            ASSERT_EQ(FindIndexedFormatRecord(doc, FormatTable::styles, &style, 0), expected)
                << what << ", style " << i;
        }
        for (int32_t i = 0; i < GetMemorySize(doc->pars); ++i) {
            ParInfo par{};
            GetMemoryRecord(doc->pars, i, &par);
            const int32_t expected = FirstEqual(doc->pars, par, parCompareBytes);
            ASSERT_EQ(FindIndexedFormatRecord(doc, FormatTable::paragraphs, &par, 0), expected)
                << what << ", paragraph " << i;
        }
    }

    // After a tidy no record is left without uses but those kept anyway: record 0, the insertion style and the
    // companions of the small-caps styles that stay. The tidy starts where the index says records may be idle;
    // a record it passed over would be left here.
    void ExpectNoIdleRecords(const std::string& what) {
        const int32_t styles = GetMemorySize(doc->styles);
        std::vector<bool> kept(static_cast<size_t>(styles), false);
        kept[0] = true;
        if (doc->insertionStyle < styles) kept[doc->insertionStyle] = true;
        for (int32_t i = 0; i < styles; ++i) {
            StyleInfo style{};
            GetMemoryRecord(doc->styles, i, &style);
            const bool live = style.useCount > 0 || kept[static_cast<size_t>(i)];
            if (live && AttributeWord(style, StyleAttribute::smallCaps) != 0 && style.smallCapsStyle < styles) {
                kept[style.smallCapsStyle] = true;
            }
        }
        for (int32_t i = 0; i < styles; ++i) {
            StyleInfo style{};
            GetMemoryRecord(doc->styles, i, &style);
            EXPECT_TRUE(style.useCount > 0 || kept[static_cast<size_t>(i)]) << what << ": style " << i << " idle";
        }
        for (int32_t i = 1; i < GetMemorySize(doc->pars); ++i) {
            ParInfo par{};
            GetMemoryRecord(doc->pars, i, &par);
            EXPECT_GT(par.useCount, 0) << what << ": paragraph " << i << " idle";
        }
    }

    void SetStyle(OffsetPair range, int32_t points, uint16_t red) {
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(points);
        style.foreColor.red = red;
        std::memset(&mask.pointSize, 0xFF, sizeof mask.pointSize);
        std::memset(&mask.foreColor.red, 0xFF, sizeof mask.foreColor.red);
        // Some are small capitals, whose companions are renumbered in place when records below them go.
        AttributeWord(style, StyleAttribute::smallCaps) = points % 7 == 0 ? smallCapsDefault : 0;
        AttributeWord(mask, StyleAttribute::smallCaps) = -1;
        kxSetStyleInfo(ref, &range, &style, &mask, DrawMode::none);
    }

    void SetIndent(OffsetPair range, int32_t indent) {
        ParInfo par{};
        ParInfo mask{};
        par.leftIndent = indent;
        std::memset(&mask.leftIndent, 0xFF, sizeof mask.leftIndent);
        kxSetParInfo(ref, &range, &par, &mask, DrawMode::none);
    }
};

// Many distinct formats set over random ranges add records, move uses and drop records at every tidy; whatever
// the order, each lookup finds the first equal record, and every tidy leaves no record idle.
TEST_F(FormatIndexTest, LookupsMatchAWalkWhileFormatsComeAndGo) {
    constexpr int32_t length = 600;
    std::vector<FormatRun> paragraphs;
    for (int32_t offset = 20; offset < length; offset += 20) paragraphs.push_back({offset, 0, 0});
    FillText(ref, doc, length, paragraphs);
    std::mt19937 random(14);
    for (int32_t round = 0; round < 400; ++round) {
        const int32_t begin = static_cast<int32_t>(random() % length);
        const int32_t end = std::min(length, begin + 1 + static_cast<int32_t>(random() % 12));
        if (round % 5 == 4) {
            SetIndent({begin, end}, static_cast<int32_t>(random() % 60));
        } else {
            SetStyle({begin, end}, 1 + static_cast<int32_t>(random() % 90), static_cast<uint16_t>(random() % 3));
        }
        ExpectNoIdleRecords("round " + std::to_string(round));
        if (round % 25 == 0) ExpectIndexAgreesWithWalk("round " + std::to_string(round));
    }
    ASSERT_GE(GetMemorySize(doc->styles), 64) << "too few records for the index to be used";
    ExpectIndexAgreesWithWalk("at the end");
}

// Setting styles keeps the index up to date without rebuilding it. A record then changed in place by code that
// does not keep the index (a file read, a procedure setter) is found as it is now: the change counts as a use of
// the table, and the index is rebuilt.
TEST_F(FormatIndexTest, ChangesMadeBehindTheIndexAreSeen) {
    constexpr int32_t length = 400;
    FillText(ref, doc, length);
    for (int32_t i = 0; i < 60; ++i) SetStyle({i * 5, i * 5 + 2}, 10 + i, 0);
    const int32_t count = GetMemorySize(doc->styles);
    ASSERT_GE(count, 60);
    EXPECT_TRUE(FinderFresh(doc, FormatTable::styles)) << "setting styles should keep the index up to date";
    // Record 3 becomes equal to the last record, so the first match moves from the end to 3.
    StyleInfo last{};
    GetMemoryRecord(doc->styles, count - 1, &last);
    WithRecords<StyleInfo>(doc->styles, [&](std::span<StyleInfo> styles) {
        const int32_t uses = styles[3].useCount;
        styles[3] = last;
        styles[3].useCount = uses;
    });
    EXPECT_EQ(FindIndexedFormatRecord(doc, FormatTable::styles, &last, 0), 4);
    EXPECT_EQ(FindIndexedFormatRecord(doc, FormatTable::styles, &last, 4), count);
    ExpectIndexAgreesWithWalk("after the change");
}

}  // namespace
}  // namespace kx::testing
