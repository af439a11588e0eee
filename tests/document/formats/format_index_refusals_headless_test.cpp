// Finding an equal style in a large table when memory runs out: the index that would be built cannot be had, and
// the lookup answers from a walk of the table, raising nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "document/formats/format_index.h"
#include "document/formats/runs.h"
#include "document/refused_allocations.h"
#include "kxtext/document.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class FormatIndexRefusalTest : public DocumentFixture {};

TEST_F(FormatIndexRefusalTest, ALookupThatCannotBuildItsIndexStillFindsTheRecord) {
    Insert(std::string(300, 'x'), 0);
    StyleInfo style{};
    StyleInfo mask{};
    std::memset(&mask.pointSize, 0xFF, sizeof mask.pointSize);
    for (int32_t i = 0; i < 60; ++i) {
        style.pointSize = ToFixed(10 + i);
        const OffsetPair range{i * 5, i * 5 + 2};
        ASSERT_EQ(Try(&memory, [&] { kxSetStyleInfo(document, &range, &style, &mask, DrawMode::none); }),
                  FailureCode::none);
    }
    DocumentRecord* const record = Record();
    const int32_t count = GetMemorySize(record->styles);
    ASSERT_GE(count, 60);
    const int32_t wanted = count - 5;
    StyleInfo probe{};
    int32_t uses = 0;
    const int32_t refused = RefuseEachAllocationInTurn(
        // A use from outside the index's keepers, so that the lookup must rebuild it.
        [&] {
            WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
                probe = styles[static_cast<size_t>(wanted)];
                uses = probe.useCount;
            });
        },
        [&] {
            uint16_t found = noFormatIndex;
            ASSERT_EQ(
                Try(&memory, [&] { found = kxFindOrAddStyle(record, nullptr, NotifyReason::formatChange, &probe); }),
                FailureCode::none);
            EXPECT_EQ(found, wanted);
        },
        [&](int32_t allowed) {
            const std::string what = "allocation " + std::to_string(allowed);
            EXPECT_EQ(BlocksInUse(&memory), 1) << what << ": only the test's use of the document";
            EXPECT_EQ(GetMemorySize(record->styles), count) << what;
            EXPECT_EQ(WithRecords<StyleInfo>(record->styles,
                                             [&](std::span<StyleInfo> styles) { return styles[wanted].useCount; }),
                      uses)
                << what;
        });
    EXPECT_GE(refused, 1);
    Release();
    ExpectConsistent(document, "after the lookups");
}

}  // namespace
}  // namespace kx::testing
