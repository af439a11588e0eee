#include "layout/numbering.h"

#include <algorithm>
#include <span>

#include "document/text/blocks.h"
#include "kxtext/lines.h"
#include "kxtext/memory.h"
#include "kxtext/text.h"
#include "layout/format_block.h"
#include "layout/selection.h"

namespace kx {

namespace {

// What the numbering counts: a line start or a paragraph start.
enum class Unit { line, paragraph };

bool KeepsNumbers(const DocumentRecord* document) {
    return Has(document->attributes, DocumentAttribute::keepsLineNumbers);
}

// The blocks a count must see laid out: their lines or their counts are out of date.
constexpr TextBlockFlags countsStale =
    TextBlockFlags::needsLayout | TextBlockFlags::forceLayout | TextBlockFlags::recount;

// Whether record `index` begins a counted unit: hidden records and empty ones (the line after a final break)
// are not counted, as the block's counts are made.
bool StartsUnit(std::span<const LinePoint> points, size_t index, Unit unit) {
    const LinePoint& point = points[index];
    if (point.flags == terminatorFlags || Has(point.flags, LinePointFlags::hiddenRun)) return false;
    const LinePointFlags wanted = unit == Unit::line ? LinePointFlags::lineStart | LinePointFlags::paragraphStart
                                                     : LinePointFlags::paragraphStart;
    if (!Has(point.flags, wanted)) return false;
    return index + 1 < points.size() && point.offset < points[index + 1].offset;
}

// The index after `index` of the next record that begins a unit, or of the terminator (or the last record of a
// block without one).
size_t NextUnitStart(std::span<const LinePoint> points, size_t index, Unit unit) {
    for (++index; index < points.size(); ++index) {
        if (points[index].flags == terminatorFlags || StartsUnit(points, index, unit)) return index;
    }
    return points.size() - 1;
}

int32_t FirstNumber(const TextBlock& block, Unit unit) {
    return unit == Unit::line ? block.firstLineNumber : block.firstParNumber;
}
int32_t Count(const TextBlock& block, Unit unit) {
    return unit == Unit::line ? block.lineCount : block.parCount;
}

int32_t CountUnits(DocumentRef document, Unit unit) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    int32_t count = 0;
    if (KeepsNumbers(record)) {
        RenumberTextBlocks(record);
        WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
            count = FirstNumber(blocks.back(), unit) + Count(blocks.back(), unit);
        });
    }
    UnuseMemory(document);
    return count;
}

void NumberToOffsets(DocumentRef document, int32_t number, Unit unit, int32_t* begin, int32_t* end) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    int32_t first = 0;
    int32_t last = 0;
    if (KeepsNumbers(record)) {
        RenumberTextBlocks(record);
        const int32_t wanted = std::max(number, 1);
        const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
        const auto holder = std::ranges::find_if(blocks.begin(), blocks.end() - 1, [&](const TextBlock& block) {
            return wanted - 1 < FirstNumber(block, unit) + Count(block, unit);
        });
        TextBlock& block = *holder;
        const std::span points = UseRecords<const LinePoint>(block.linePoints);
        size_t at = 0;
        int32_t lineBegin = 0;
        bool reachedEnd = false;
        for (int32_t step = std::max(wanted - FirstNumber(block, unit), 1); step > 0; --step) {
            lineBegin = points[at].offset;
            at = NextUnitStart(points, at, unit);
            if (points[at].flags == terminatorFlags || at + 1 == points.size()) {
                reachedEnd = true;
                break;
            }
        }
        int32_t lineEnd = points[at].offset;
        if (lineEnd > lineBegin + 1) --lineEnd;
        first = block.startOffset + lineBegin;
        last = reachedEnd ? block.endOffset : block.startOffset + lineEnd;
        UnuseMemory(block.linePoints);
        UnuseMemory(record->textBlocks);
    }
    if (begin != nullptr) *begin = first;
    if (end != nullptr) *end = last;
    UnuseMemory(document);
}

void NumberToBounds(DocumentRef document, int32_t number, Unit unit, Bool16 fromOrigin, Bool16 scaled, Rectangle* out) {
    *out = {};
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const bool keeps = KeepsNumbers(record);
    UnuseMemory(document);
    if (!keeps) return;
    OffsetPair range{};
    NumberToOffsets(document, number, unit, &range.begin, &range.end);
    if (unit == Unit::paragraph && range.end > range.begin) --range.end;
    kxTextRangeBounds(document, &range, fromOrigin, scaled, out);
}

}  // namespace

void RenumberTextBlocks(DocumentRecord* document) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    int32_t lines = 0;
    int32_t paragraphs = 0;
    for (TextBlock& block : blocks) {
        if (Has(block.flags, countsStale)) kxFormatBlock(document, &block, nullptr, 1);
        // A block that only moved keeps the numbers of the text before it was edited; take them again.
        block.firstLineNumber = lines;
        block.firstParNumber = paragraphs;
        lines += block.lineCount;
        paragraphs += block.parCount;
    }
    UnuseMemory(document->textBlocks);
}

namespace {

// Answers what `count` makes of the records of the laid-out block that holds `offset` (pinned to the text),
// given the offset within that block; 0 when the document keeps no line numbers.
template <typename Count>
int32_t CountInBlockAt(DocumentRef document, int32_t offset, Count count) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    int32_t number = 0;
    if (KeepsNumbers(record)) {
        RenumberTextBlocks(record);
        const int32_t pinned = kxPinOffset(record, offset);
        const TextBlock* const block = kxFindTextBlock(record, pinned, nullptr, true, true);
        const std::span points = UseRecords<const LinePoint>(block->linePoints);
        number = count(*block, points, pinned - block->startOffset);
        UnuseMemory(block->linePoints);
        UnuseMemory(record->textBlocks);
    }
    UnuseMemory(document);
    return number;
}

}  // namespace

extern "C" int32_t kxNumLines(DocumentRef document) {
    return CountUnits(document, Unit::line);
}

extern "C" int32_t kxNumPars(DocumentRef document) {
    return CountUnits(document, Unit::paragraph);
}

extern "C" int32_t kxOffsetToLineNum(DocumentRef document, int32_t offset, Bool16 atLineEnd) {
    return CountInBlockAt(
        document, offset, [&](const TextBlock& block, std::span<const LinePoint> points, int32_t local) {
            int32_t number = block.firstLineNumber;
            size_t at = 0;
            do {
                at = NextUnitStart(points, at, Unit::line);
                ++number;
            } while (points[at].offset < local && points[at].flags != terminatorFlags && at + 1 < points.size());
            // An offset where a line begins is that line's, unless the caller wants the line that ends there.
            if (points[at].offset == local && points[at].flags != terminatorFlags && atLineEnd == 0) ++number;
            return number;
        });
}

extern "C" void kxLineNumToOffset(DocumentRef document, int32_t number, int32_t* begin, int32_t* end) {
    NumberToOffsets(document, number, Unit::line, begin, end);
}

extern "C" void kxLineNumToBounds(DocumentRef document, int32_t number, Bool16 fromOrigin, Bool16 scaled,
                                  Rectangle* out) {
    NumberToBounds(document, number, Unit::line, fromOrigin, scaled, out);
}

extern "C" int32_t kxOffsetToParNum(DocumentRef document, int32_t offset) {
    return CountInBlockAt(
        document, offset, [](const TextBlock& block, std::span<const LinePoint> points, int32_t local) {
            // The paragraph that holds the offset: the last one that starts at or before it.
            int32_t starts = 0;
            for (size_t at = 0; at < points.size() && points[at].flags != terminatorFlags && points[at].offset <= local;
                 ++at) {
                if (StartsUnit(points, at, Unit::paragraph)) ++starts;
            }
            return std::max(block.firstParNumber + starts, 1);
        });
}

extern "C" void kxParNumToOffset(DocumentRef document, int32_t number, int32_t* begin, int32_t* end) {
    NumberToOffsets(document, number, Unit::paragraph, begin, end);
}

void kxParNumToBounds(DocumentRef document, int32_t number, Bool16 fromOrigin, Bool16 scaled, Rectangle* out) {
    NumberToBounds(document, number, Unit::paragraph, fromOrigin, scaled, out);
}

}  // namespace kx
