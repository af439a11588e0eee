// Link lists read from the engine's own file: whatever ranges the file holds, the list that comes back is one the
// editing operations can search and shift.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/links/links.h"
#include "formats/native/link_packing.h"
#include "formats/native/pack.h"
#include "kxtext/link.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "native_file.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

struct FileLink {
    int32_t start;
    int32_t end;
    std::string text;
};

class LinkPackingTest : public DocumentFixture {
protected:
    void TearDown() override {
        DisposeNonNilMemory(data);
        DocumentFixture::TearDown();
    }

    // Packs the links as the writer lays out each record, then a terminator, and reads them into the document's
    // source links as a file of the current version would.
    FailureCode ReadLinks(const std::vector<FileLink>& links) {
        data = PackedBlock(&memory, [&](PackStream* out) {
            int32_t id = 0;
            for (const FileLink& link : links) PackFileLink(out, link, ++id);
            PackFileLink(out, FileLink{99, 99, ""}, 0);
        });

        DocumentRecord* const record = Record();
        record->recordVersion = currentRecordVersion;
        const int32_t previousId = memory.currentMemoryId;
        memory.currentMemoryId = record->memoryId;
        FailureCode failure = FailureCode::none;
        UnpackBlock(data, [&](PackStream* in) {
            failure = Try(&memory, [&] {
                UnpackLinkList(record, in, kxDefaultSourceLinkProc, static_cast<int32_t>(links.size()) + 1,
                               record->sourceLinks, record->textLength);
            });
        });
        memory.currentMemoryId = previousId;
        Release();
        return failure;
    }

    // The document's source links with their texts, the terminator included.
    std::vector<FileLink> SourceLinks() {
        std::vector<FileLink> links;
        WithRecords<HyperlinkRecord>(Record()->sourceLinks, [&](std::span<HyperlinkRecord> records) {
            for (HyperlinkRecord& link : records) {
                links.push_back({link.startOffset, link.endOffset, UseLinkText(&link)});
                if (link.longText != nullptr) UnuseMemory(link.longText);
            }
        });
        Release();
        return links;
    }

    MemoryRef data = nullptr;

private:
    static void PackFileLink(PackStream* out, const FileLink& link, int32_t id) {
        PackNumber(out, PackKind::number32, link.start);
        PackNumber(out, PackKind::number32, link.end);
        for (int styles = 0; styles < 4; ++styles) PackNumber(out, PackKind::number16, 0);
        for (const int32_t value : {id, 0, 0, 0}) PackNumber(out, PackKind::number32, value);
        PackNumber(out, PackKind::number32, static_cast<int32_t>(link.text.size()));
        PackBytes(out, link.text.data(), static_cast<int32_t>(link.text.size()));
    }
};

MATCHER_P3(IsLink, start, end, text, "") {
    return arg.start == start && arg.end == end && arg.text == text;
}

// Overlapping, nested, backwards and out-of-text links come back apart and in order: a link that starts inside
// an earlier one begins at its end, one wholly inside another goes (with its long text; an empty one too), and
// an anchor the file gave empty where no link covers it stays.
TEST_F(LinkPackingTest, OverlappingLinksFromAFileComeBackApartAndInOrder) {
    Insert(std::string(20, 'x'), 0);
    const std::string longText(80, 'L');
    ASSERT_EQ(ReadLinks({{6, 14, "tail"},
                         {0, 10, "first"},
                         {4, 8, longText},
                         {14, 14, "point"},
                         {12, 12, "inside"},
                         {18, 30, "past"},
                         {25, 26, "beyond"},
                         {9, 3, "backwards"},
                         {10, 10, "at an end"}}),
              FailureCode::none);
    EXPECT_THAT(SourceLinks(),
                ::testing::ElementsAre(IsLink(0, 10, "first"), IsLink(10, 14, "tail"), IsLink(14, 14, "point"),
                                       IsLink(18, 20, "past"), IsLink(22, 22, "")));
}

// The search by end and the shifts that start from it treat the read list as they treat one the editing built.
TEST_F(LinkPackingTest, ReadLinksAreFoundAndShiftedLikeBuiltOnes) {
    Insert(std::string(20, 'x'), 0);
    ASSERT_EQ(ReadLinks({{2, 12, "a"}, {3, 5, "b"}, {8, 16, "c"}, {15, 19, "d"}}), FailureCode::none);
    const std::vector<FileLink> links = SourceLinks();
    ASSERT_THAT(links, ::testing::ElementsAre(IsLink(2, 12, "a"), IsLink(12, 16, "c"), IsLink(16, 19, "d"),
                                              IsLink(22, 22, "")));
    const MemoryRef list = Record()->sourceLinks;
    Release();
    for (int32_t offset = 0; offset <= 22; ++offset) {
        size_t expected = 0;
        while (expected + 1 < links.size() && links[expected].end <= offset) ++expected;
        int32_t index = -1;
        FindLinkRun(list, offset, &index);
        UnuseMemory(list);
        EXPECT_EQ(index, static_cast<int32_t>(expected)) << "offset " << offset;
    }

    Insert("yyy", 12);
    EXPECT_THAT(SourceLinks(), ::testing::ElementsAre(IsLink(2, 12, "a"), IsLink(15, 19, "c"), IsLink(19, 22, "d"),
                                                      IsLink(25, 25, "")));
    Delete(10, 17);
    EXPECT_THAT(SourceLinks(), ::testing::ElementsAre(IsLink(2, 10, "a"), IsLink(10, 12, "c"), IsLink(12, 15, "d"),
                                                      IsLink(18, 18, "")));
}

}  // namespace
}  // namespace kx::testing
