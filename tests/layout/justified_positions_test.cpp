// The character positions of a fully justified line, on whatever fonts the device has: each run's extra width
// widens its blanks and nothing else, so that the run reaches the next one and the line the area's right edge.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "kxtext/paragraph.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "layout/char_locs.h"
#include "layout/format_block.h"
#include "layout/lines.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

class JustifiedPositionsTest : public DocumentFixture {};

// The positions of the run at `point` measured with `extra`, as a copy.
std::vector<int32_t> Positions(DocumentRecord* record, TextBlock* block, LinePoint* point, int32_t count,
                               int32_t extra) {
    const MemoryRef locs =
        kxCharLocsForLine(record, block, point, static_cast<int16_t>(count), static_cast<int16_t>(extra), 0);
    const auto* x = static_cast<const int32_t*>(UseMemory(locs));
    std::vector<int32_t> copy(x, x + count + 1);
    UnuseAndDispose(locs);
    return copy;
}

TEST_F(JustifiedPositionsTest, ExtraWidthGoesToTheBlanksOnly) {
    constexpr int32_t right = 160;
    const Rectangle page{0, 0, 400, right};
    kxSetAreaBounds(document, &page, &page);
    const std::string text = "dddd dddd hhhh hhhh llll llll pppp pppp dddd dddd hhhh hhhh\rx";
    Insert(text, 0);
    ParInfo par{};
    ParInfo parMask{};
    par.justification = Justification::full;
    std::memset(&parMask.justification, 0xFF, sizeof parMask.justification);
    const OffsetPair paragraph{0, 0};
    kxSetParInfo(document, &paragraph, &par, &parMask, DrawMode::none);
    StyleInfo style{};
    StyleInfo styleMask{};
    AttributeWord(style, StyleAttribute::bold) = 1;
    AttributeWord(styleMask, StyleAttribute::bold) = -1;
    const OffsetPair bold{10, 20};
    kxSetStyleInfo(document, &bold, &style, &styleMask, DrawMode::none);

    DocumentRecord* record = Record();
    TextBlock* block = UseRecords<TextBlock>(record->textBlocks).data();
    kxFormatBlock(record, block, nullptr, 1);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    int32_t spread = 0;
    for (size_t at = 0; at + 1 < points.size(); ++at) {
        LinePoint* point = &points[at];
        SCOPED_TRACE(point->offset);
        const int32_t count = point[1].offset - point->offset;
        const int32_t extra = DecodePointExtra(point);
        const std::vector<int32_t> natural = Positions(record, block, point, count, 0);
        const std::vector<int32_t> widened = Positions(record, block, point, count, extra);
        int32_t blanks = 0;
        for (int32_t i = 0; i < count; ++i) {
            const bool measured = natural[static_cast<size_t>(i) + 1] != natural[static_cast<size_t>(i)];
            if (text[static_cast<size_t>(point->offset + i)] == ' ') {
                blanks += measured ? 1 : 0;
                continue;
            }
            EXPECT_EQ(widened[i + 1] - widened[i], natural[i + 1] - natural[i]) << "byte " << i;
        }
        if (blanks > 0) {
            // The run's share and no more: it ends where the next run starts, the line's last at the edge.
            EXPECT_EQ(widened[count] - natural[count], extra);
            const bool lineEnd = Has(point->flags, LinePointFlags::lineEnd);
            EXPECT_EQ(point->bounds.left + widened[count], lineEnd ? right : point[1].bounds.left);
            spread += extra;
        }
        if (Has(point->flags, LinePointFlags::lineEnd)) break;
    }
    EXPECT_GT(spread, 0) << "the first line is justified";
    UnuseMemory(block->linePoints);
    UnuseMemory(record->textBlocks);
    Release();
}

}  // namespace
}  // namespace kx::testing
