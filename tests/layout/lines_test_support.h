// A document whose blocks carry line records written by hand, so that the searches over laid-out text can be
// checked without the line builder.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

#include "kxtext/document.h"
#include "kxtext/text.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {

// One hand-written record: its block offset and flags; every record of a test line is 10 units high.
struct HandPoint {
    uint16_t offset;
    LinePointFlags flags;
};

inline constexpr LinePointFlags wholeLine = LinePointFlags::lineStart | LinePointFlags::lineEnd;
inline constexpr LinePointFlags firstOfParagraph = wholeLine | LinePointFlags::paragraphStart;

class LinesFixture : public DocumentFixture {
protected:
    // Makes the fixture's document again with `attributes`.
    void Remake(DocumentAttribute attributes) {
        kxDispose(document);
        document = kxNew(&globals, nullptr, nullptr, nullptr, nullptr, attributes);
        ASSERT_NE(document, nullptr);
    }

    // Gives block `index` the records (and the terminator at its end) and the counts, and marks it laid out.
    // Line n of the block lies from 10 × n to 10 × n + 10; runs of a line stand side by side, 5 units per byte.
    void SetLines(uint16_t index, std::initializer_list<HandPoint> records, uint16_t lines, uint16_t paragraphs) {
        DocumentRecord* const record = Record();
        TextBlock& block = UseRecords<TextBlock>(record->textBlocks)[index];
        SetMemorySize(block.linePoints, static_cast<int32_t>(records.size() + 1));
        const std::span points = UseRecords<LinePoint>(block.linePoints);
        int32_t line = -1;
        size_t at = 0;
        for (const HandPoint& hand : records) {
            if (Has(hand.flags, LinePointFlags::lineStart)) ++line;
            points[at] = LinePoint{};
            points[at].offset = hand.offset;
            points[at].flags = hand.flags | LinePointFlags::valid;
            points[at].bounds = {10 * line, 5 * hand.offset, 10 * line + 10, 5 * hand.offset + 5};
            ++at;
        }
        LinePoint& terminator = points[at];
        terminator = LinePoint{};
        terminator.flags = terminatorFlags;
        terminator.offset = static_cast<uint16_t>(block.endOffset - block.startOffset);
        block.endPoint = points[at - 1];
        UnuseMemory(block.linePoints);
        block.lineCount = lines;
        block.parCount = paragraphs;
        block.flags = TextBlockFlags::formatted;
        UnuseMemory(record->textBlocks);
        Release();
    }

    // The {start, end} of each text block.
    std::basic_string<OffsetPair> BlockRanges() {
        DocumentRecord* const record = Record();
        std::basic_string<OffsetPair> ranges;
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks))
            ranges.push_back({block.startOffset, block.endOffset});
        UnuseMemory(record->textBlocks);
        Release();
        return ranges;
    }
};

}  // namespace kx::testing
