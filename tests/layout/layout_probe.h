// What the layout tests share: a line builder whose breaks are easy to work out by hand, laying a whole text
// out, and reading its records back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <vector>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/text.h"
#include "layout/format_block.h"
#include "memory/records.h"

namespace kx::testing {

// Every byte is this wide and every line this high in GridLineBuilder.
inline constexpr int32_t gridCell = 10;

// Builds one line at context->point as one record: the bytes that fit in the area (at least one), ending
// after the first paragraph end; with no characters offered, an empty line.
inline void GridLineBuilder(DocumentRecord* document, LineLayoutContext* context) {
    const int32_t start = context->point->offset;
    const auto* const text = static_cast<const uint8_t*>(UseMemory(context->block->textRef));
    const int32_t room = std::max((context->area.right - context->area.left) / gridCell, 1);
    const auto paragraphEnd = static_cast<uint8_t>(document->globals->paragraphEndChar);
    int32_t taken = 0;
    bool endsParagraph = false;
    while (taken < context->maxLineChars && taken < room) {
        const uint8_t byte = text[start + taken];
        ++taken;
        if (byte == paragraphEnd) {
            endsParagraph = true;
            break;
        }
    }
    UnuseMemory(context->block->textRef);

    LinePoint* const base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    UnuseMemory(context->pointsRef);
    int32_t index = static_cast<int32_t>(context->point - base);
    if (index + 2 > GetMemorySize(context->pointsRef)) {
        AppendMemory(context->pointsRef, 18, true);
    }
    LinePoint* const now = static_cast<LinePoint*>(UseMemory(context->pointsRef));
    UnuseMemory(context->pointsRef);
    LinePoint& point = now[index];
    point.flags = LinePointFlags::valid | LinePointFlags::lineStart | LinePointFlags::lineEnd;
    if ((context->lineFlags & (LinePointFlags::endsWithParagraph | LinePointFlags::endsWithContainerBreak)) !=
        LinePointFlags{})
        point.flags |= LinePointFlags::paragraphStart;
    if (endsParagraph) point.flags |= LinePointFlags::endsWithParagraph;
    point.areaIndex = context->areaNumber;
    point.extra = 0;
    point.textTop = 2;
    point.cellNumber = context->cellNumber;
    point.cellFill = 0;
    point.bounds = {context->area.top, context->area.left, context->area.top + gridCell,
                    context->area.left + gridCell * taken};
    context->line = point.bounds;
    context->prevLineFlags = context->lineFlags;
    context->lineFlags = point.flags;
    context->lineRecordCount = 1;
    ++index;
    context->point = &now[index];
    if (context->freePoints > 0) --context->freePoints;
    context->savedNextOffset = context->point->offset;
    context->savedInsetsArea = context->insetsArea;
    context->point->offset = static_cast<uint16_t>(start + taken);
    context->point->cellNumber = context->cellNumber;
    context->point->cellFill = 0;
    if (context->positions != nullptr) context->positions += taken;
    if (context->classes != nullptr) context->classes += taken;
    context->lineChars = taken;
}

// Lays out every block that asks for it (the document record in use, as kxFormatBlock wants).
inline void LayOutAll(DocumentRecord* document) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    for (TextBlock& block : blocks) kxFormatBlock(document, &block, nullptr, 0);
    UnuseMemory(document->textBlocks);
}

// Asks for every block to be built again from scratch.
inline void MarkAllForLayout(DocumentRecord* document) {
    for (TextBlock& block : UseRecords<TextBlock>(document->textBlocks))
        block.flags |= textChangedFlags | TextBlockFlags::forceLayout;
    UnuseMemory(document->textBlocks);
}

// A record as the tests compare it: its text offset and rectangle, and where it stands in its paragraph.
struct ProbedPoint {
    int32_t offset;
    Rectangle bounds;
    bool paragraphStart;
    bool endsWithParagraph;
    int32_t areaIndex = 0;
    LinePointFlags flags = LinePointFlags{};
    uint16_t extra = 0;
    int16_t textTop = 0;

    friend bool operator==(const ProbedPoint& a, const ProbedPoint& b) {
        return a.offset == b.offset && a.bounds == b.bounds && a.paragraphStart == b.paragraphStart &&
               a.endsWithParagraph == b.endsWithParagraph;
    }
    friend std::ostream& operator<<(std::ostream& out, const ProbedPoint& p) {
        return out << "{" << p.offset << " [" << p.bounds.top << "," << p.bounds.left << "," << p.bounds.bottom << ","
                   << p.bounds.right << "] " << p.paragraphStart << p.endsWithParagraph << "}";
    }
};

inline int32_t TerminatorIndex(std::span<const LinePoint> records) {
    for (size_t at = 0; at < records.size(); ++at) {
        if (records[at].flags == terminatorFlags) return static_cast<int32_t>(at);
    }
    return -1;
}

inline int32_t TerminatorOffset(const TextBlock& block) {
    const std::span records = UseRecords<LinePoint>(block.linePoints);
    const int32_t at = TerminatorIndex(records);
    const int32_t offset = at < 0 ? -1 : records[static_cast<size_t>(at)].offset;
    UnuseMemory(block.linePoints);
    return offset;
}

// Every record before each block's terminator, in text order.
inline std::vector<ProbedPoint> ProbePoints(DocumentRecord* document) {
    std::vector<ProbedPoint> points;
    for (const TextBlock& block : UseRecords<TextBlock>(document->textBlocks)) {
        const std::span records = UseRecords<LinePoint>(block.linePoints);
        const int32_t end = TerminatorIndex(records);
        for (int32_t at = 0; at < end; ++at) {
            const LinePoint& record = records[static_cast<size_t>(at)];
            points.push_back({block.startOffset + record.offset, record.bounds,
                              Has(record.flags, LinePointFlags::paragraphStart),
                              Has(record.flags, LinePointFlags::endsWithParagraph), record.areaIndex, record.flags,
                              record.extra, record.textTop});
        }
        UnuseMemory(block.linePoints);
    }
    UnuseMemory(document->textBlocks);
    return points;
}

// The records of each block cover its text once: offsets start at 0, never fall, and the terminator stands at
// the block's length (an empty line after a final break starts there too).
inline void ExpectCovered(DocumentRecord* document) {
    for (const TextBlock& block : UseRecords<TextBlock>(document->textBlocks)) {
        const std::span records = UseRecords<LinePoint>(block.linePoints);
        const int32_t end = TerminatorIndex(records);
        ASSERT_GT(end, 0) << "block at " << block.startOffset;
        EXPECT_EQ(records[0].offset, 0);
        for (int32_t at = 1; at <= end; ++at)
            EXPECT_LE(records[static_cast<size_t>(at - 1)].offset, records[static_cast<size_t>(at)].offset);
        EXPECT_EQ(records[static_cast<size_t>(end)].offset, block.endOffset - block.startOffset)
            << "block at " << block.startOffset;
        EXPECT_TRUE(Has(records[static_cast<size_t>(end - 1)].flags, LinePointFlags::lineEnd));
        UnuseMemory(block.linePoints);
    }
    UnuseMemory(document->textBlocks);
}

}  // namespace kx::testing
