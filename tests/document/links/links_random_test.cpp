// Seeded random insertions and deletions over a text with links, against a plain model of the link ranges.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "document/links/links.h"
#include "kxtext/link.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class LinksRandomTest : public DocumentFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    std::vector<OffsetPair> Sources() {
        std::vector<OffsetPair> pairs;
        DocumentRecord* const record = Record();
        for (const HyperlinkRecord& link : UseRecords<HyperlinkRecord>(record->sourceLinks)) {
            pairs.push_back({link.startOffset, link.endOffset});
        }
        UnuseMemory(record->sourceLinks);
        Release();
        return pairs;
    }
};

// The model: an insertion at a link's start goes before it, at its end after it; a deletion keeps what is left.
void ModelInsert(std::vector<OffsetPair>& links, int32_t at, int32_t count) {
    for (OffsetPair& link : links) {
        if (link.begin >= at) link.begin += count;
        if (link.end > at) link.end += count;
    }
}

void ModelDelete(std::vector<OffsetPair>& links, int32_t begin, int32_t end) {
    const auto map = [&](int32_t offset) { return offset <= begin ? offset : std::max(begin, offset - (end - begin)); };
    for (OffsetPair& link : links) link = {map(link.begin), map(link.end)};
    std::erase_if(links, [](const OffsetPair& link) { return link.begin >= link.end; });
}

// A new link takes in every link it overlaps or touches, also one it reaches only once widened.
void ModelAdd(std::vector<OffsetPair>& links, OffsetPair added) {
    for (size_t before = links.size() + 1; before != links.size();) {
        before = links.size();
        std::erase_if(links, [&](const OffsetPair& link) {
            if (link.end < added.begin || link.begin > added.end) return false;
            added = {std::min(added.begin, link.begin), std::max(added.end, link.end)};
            return true;
        });
    }
    if (added.begin < added.end) links.push_back(added);
    std::ranges::sort(links, {}, &OffsetPair::begin);
}

TEST_P(LinksRandomTest, LinkRangesFollowEdits) {
    globals.maxBlockSize = 64;
    std::mt19937 random(GetParam());
    std::string model;
    std::vector<OffsetPair> links;
    for (int step = 0; step < 800; ++step) {
        const auto length = static_cast<int32_t>(model.size());
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        std::uniform_int_distribution<int32_t> position(0, length);
        if (kind < 4 || length < 4) {
            const int32_t at = position(random);
            const int32_t count = std::uniform_int_distribution<int32_t>(1, 20)(random);
            const std::string bytes(static_cast<size_t>(count), static_cast<char>('a' + step % 26));
            Insert(bytes, at);
            model.insert(static_cast<size_t>(at), bytes);
            ModelInsert(links, at, count);
        } else if (kind < 7) {
            int32_t begin = position(random);
            int32_t end = std::min(length, begin + std::uniform_int_distribution<int32_t>(1, 12)(random));
            Delete(begin, end);
            model.erase(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
            ModelDelete(links, begin, end);
        } else {
            int32_t begin = position(random);
            int32_t end = std::min(length, begin + std::uniform_int_distribution<int32_t>(1, 8)(random));
            const OffsetPair range{begin, end};
            // Given style ids keep the style table as the edits leave it, so that the document stays consistent.
            kxAddSourceLink(document, &range, "x", nullptr, nullptr, LinkType::none, step, 1, 1, 1, DrawMode::none);
            ModelAdd(links, range);
        }
        std::vector<OffsetPair> expected = links;
        const auto terminator = static_cast<int32_t>(model.size()) + 2;
        expected.push_back({terminator, terminator});
        ASSERT_EQ(Sources(), expected) << "step " << step;
        if (step % 50 == 0) ExpectConsistent(document, "step " + std::to_string(step));
    }
    EXPECT_EQ(DocumentText(document), model);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LinksRandomTest, ::testing::Values(1u, 2u, 3u, 17u));

}  // namespace
}  // namespace kx::testing
