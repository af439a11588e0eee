#include "formats/native/repair.h"

#include <algorithm>

#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "formats/native/link_packing.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/lines.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "layout/char_locs.h"
#include "layout/page_areas.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

// The largest length, in document units, that a format read from a file may give.
constexpr int32_t maxFileLength = 0x7FFF;

// Where a run list, link list or text ends: past the text, so that no offset of the text reaches it.
constexpr int32_t terminatorDistance = 2;
constexpr int32_t maxTableColumns = 32;

// The per-text parts of the main text or of one nested text.
struct TextParts {
    int32_t* textLength;
    MemoryRef* textBlocks;
    MemoryRef* styleRuns;
    MemoryRef* parRuns;
    MemoryRef* sourceLinks;
    MemoryRef* targetLinks;
    uint16_t* insertionStyle;
};

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return std::clamp(value, low, std::max(low, high));
}

// A block that lacks its text, line records or nested-text list gets them new; the parts of a fresh block that
// it does not need are freed again.
void CompleteBlock(DocumentRecord* document, TextBlock* block, bool textInFile) {
    const bool wantText = block->textRef == nullptr && !textInFile;
    if (!wantText && block->linePoints != nullptr && block->nestedTextList != nullptr) return;
    TextBlock fresh;
    InitTextBlock(document, block->startOffset, nullptr, &fresh, !wantText);
    if (wantText) block->textRef = fresh.textRef;
    if (block->linePoints == nullptr) {
        block->linePoints = fresh.linePoints;
        block->flags |= TextBlockFlags::forceLayout | TextBlockFlags::needsLayout;
    } else {
        DisposeMemory(fresh.linePoints);
    }
    if (block->nestedTextList == nullptr) {
        block->nestedTextList = fresh.nestedTextList;
    } else {
        DisposeMemory(fresh.nestedTextList);
    }
}

// A 16-bit block holds two bytes per character until the read converts it; any other block is as long as its
// bytes.
int32_t BlockLengthFromText(const TextBlock& block, bool textInFile) {
    // Worked wide: the offsets come from the file.
    const int64_t claimed = static_cast<int64_t>(block.endOffset) - block.startOffset;
    if (block.textRef == nullptr)
        return textInFile ? static_cast<int32_t>(std::clamp<int64_t>(claimed, 0, INT32_MAX)) : 0;
    const int32_t bytes = GetByteSize(block.textRef);
    const bool wide = GetMemoryRecSize(block.textRef) == 2 || (claimed > 0 && bytes == 2 * claimed);
    if (wide) return static_cast<int32_t>(std::clamp<int64_t>(claimed, 0, INT32_MAX));
    return bytes;
}

// Line records are in offset order within the block and end with the terminator; others are made new.
void RepairLinePoints(TextBlock* block, int32_t length) {
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    bool sound = points.size() >= 2 && points.back().flags == terminatorFlags;
    for (size_t index = 0; sound && index < points.size(); ++index) {
        if (points[index].offset > length) sound = false;
        if (index > 0 && points[index].offset < points[index - 1].offset) sound = false;
    }
    UnuseMemory(block->linePoints);
    if (sound) return;
    SetMemorySize(block->linePoints, 2);
    WithRecords<LinePoint>(block->linePoints, [](std::span<LinePoint> fresh) {
        fresh[0] = LinePoint{};
        fresh[0].flags = LinePointFlags::lineEnd | LinePointFlags::lineStart;
        fresh[1] = LinePoint{};
        fresh[1].flags = terminatorFlags;
    });
    block->flags |= TextBlockFlags::forceLayout | TextBlockFlags::needsLayout;
    block->lineCount = 0;
}

void DisposeBlockParts(TextBlock& block) {
    if (block.textRef != nullptr) DisposeMemory(block.textRef);
    if (block.linePoints != nullptr) DisposeMemory(block.linePoints);
    if (block.nestedTextList != nullptr) DisposeMemory(block.nestedTextList);
}

// A 16-bit block's bytes are not yet its characters: its marks are counted once it has been narrowed.
bool NarrowBlock(const TextBlock& block) {
    return block.textRef != nullptr && GetMemoryRecSize(block.textRef) == 1 &&
           GetByteSize(block.textRef) == block.endOffset - block.startOffset;
}

bool HasNestedTexts(const TextBlock& block) {
    return block.nestedTextList != nullptr && GetMemorySize(block.nestedTextList) > 0;
}

// Drops empty blocks (but a lone one), then makes the rest tile the text from 0.
int32_t TileBlocks(DocumentRecord* document, MemoryRef blocks, bool textInFile) {
    if (GetMemorySize(blocks) == 0) {
        TextBlock block;
        InitTextBlock(document, 0, nullptr, &block, textInFile);
        *static_cast<TextBlock*>(AppendMemory(blocks, 1, false)) = block;
        UnuseMemory(blocks);
    }
    int32_t count = GetMemorySize(blocks);
    for (int32_t index = 0; index < count; ++index) {
        TextBlock* const block = UseRecords<TextBlock>(blocks).data() + index;
        CompleteBlock(document, block, textInFile);
        UnuseMemory(blocks);
    }
    for (int32_t index = count - 1; index >= 0 && count > 1; --index) {
        TextBlock& block = UseRecords<TextBlock>(blocks)[static_cast<size_t>(index)];
        const bool empty = BlockLengthFromText(block, textInFile) == 0 && !HasNestedTexts(block);
        if (empty) DisposeBlockParts(block);
        UnuseMemory(blocks);
        if (empty) {
            DeleteMemory(blocks, index, 1);
            --count;
        }
    }
    int32_t offset = 0;
    for (TextBlock& block : UseRecords<TextBlock>(blocks)) {
        const int32_t length = BlockLengthFromText(block, textInFile);
        if (block.startOffset != offset || block.endOffset != offset + length) {
            block.flags |= TextBlockFlags::forceLayout | TextBlockFlags::needsLayout;
        }
        block.startOffset = offset;
        block.endOffset = offset + length;
        offset += length;
    }
    UnuseMemory(blocks);
    for (TextBlock& block : UseRecords<TextBlock>(blocks))
        RepairLinePoints(&block, block.endOffset - block.startOffset);
    UnuseMemory(blocks);
    return offset;
}

// Sorted offsets inside the text, starting at 0, one run per offset (the later one wins), indexes inside the
// table, and the terminator. A run may start at the text's end: it formats the empty paragraph after a final
// paragraph end. The style list's terminator carries the last real run's index.
void RepairRunList(MemoryRef runs, int32_t textLength, int32_t tableCount, bool styleList) {
    const std::span list = UseRecords<FormatRun>(runs);
    size_t kept = 0;
    const size_t real = list.empty() ? 0 : list.size() - 1;
    for (size_t index = 0; index < real; ++index) {
        FormatRun run = list[index];
        run.offset = kept == 0 ? 0 : Clamp(run.offset, list[kept - 1].offset, textLength);
        if (run.index >= tableCount) run.index = 0;
        run.spare = 0;
        if (kept > 0 && run.offset == list[kept - 1].offset) {
            list[kept - 1] = run;
            continue;
        }
        list[kept++] = run;
    }
    UnuseMemory(runs);
    if (kept == 0) {
        SetMemorySize(runs, 1);
        WithRecords<FormatRun>(runs, [](std::span<FormatRun> first) { first[0] = FormatRun{}; });
        kept = 1;
    }
    SetMemorySize(runs, static_cast<int32_t>(kept) + 1);
    WithRecords<FormatRun>(runs, [&](std::span<FormatRun> fixed) {
        FormatRun& terminator = fixed[kept];
        terminator.offset = textLength + terminatorDistance;
        terminator.index = styleList ? fixed[kept - 1].index : 0;
        terminator.spare = 0;
    });
}

void OrderPair(OffsetPair& pair, int32_t textLength) {
    pair.begin = Clamp(pair.begin, 0, textLength);
    pair.end = Clamp(pair.end, 0, textLength);
    if (pair.end < pair.begin) std::swap(pair.begin, pair.end);
}

void RepairSelection(DocumentRecord* document) {
    const int32_t textLength = document->textLength;
    if (GetMemorySize(document->selectPoints) < 2) {
        SetMemorySize(document->selectPoints, 2);
        document->rangeCount = 0;
        WithRecords<SelectPoint>(document->selectPoints,
                                 [](std::span<SelectPoint> points) { std::ranges::fill(points, SelectPoint{}); });
    }
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    document->rangeCount = static_cast<uint16_t>(std::min<size_t>(document->rangeCount, points.size() / 2));
    for (SelectPoint& point : points) {
        point.offset = Clamp(point.offset, 0, textLength);
        point.nestedText = nullptr;
        OrderPair(point.unitRange, textLength);
        point.linePointIndex = 0;
        point.flags |= SelectPointFlags::stale;
    }
    for (size_t range = 0; range < document->rangeCount; ++range) {
        SelectPoint& begin = points[2 * range];
        SelectPoint& end = points[2 * range + 1];
        if (end.offset < begin.offset) std::swap(begin.offset, end.offset);
    }
    UnuseMemory(document->selectPoints);
    document->insertionOffset = Clamp(document->insertionOffset, 0, textLength);
    OrderPair(document->trackAnchor, textLength);
    OrderPair(document->trackRange, textLength);
    Assign(document->attributes, DocumentAttribute::selectPointsStale, true);
}

void RepairCopiedRanges(DocumentRecord* document) {
    if (document->copiedRanges == nullptr) return;
    for (OffsetPair& pair : UseRecords<OffsetPair>(document->copiedRanges)) OrderPair(pair, document->textLength);
    UnuseMemory(document->copiedRanges);
}

// Anchors in offset order inside the text, each naming a rectangle the exclusion area has.
void RepairAreaAnchors(DocumentRecord* document) {
    if (document->areaAnchors == nullptr) return;
    const int32_t rectangles = document->excludeArea != nullptr ? GetMemorySize(document->excludeArea) - 1 : 0;
    const std::span anchors = UseRecords<AreaAnchor>(document->areaAnchors);
    size_t kept = 0;
    for (const AreaAnchor& anchor : anchors) {
        if (anchor.rectNumber < 1 || anchor.rectNumber > rectangles) continue;
        AreaAnchor fixed = anchor;
        fixed.offset = Clamp(fixed.offset, 0, document->textLength);
        anchors[kept++] = fixed;
    }
    std::stable_sort(anchors.begin(), anchors.begin() + static_cast<std::ptrdiff_t>(kept),
                     [](const AreaAnchor& a, const AreaAnchor& b) { return a.offset < b.offset; });
    UnuseMemory(document->areaAnchors);
    SetMemorySize(document->areaAnchors, static_cast<int32_t>(kept));
}

// One value per exclusion rectangle. Values beyond the rectangles are let go (a page-placed embed through its
// procedure, as when its rectangle is removed); missing ones are 0.
void RepairExclusionValues(DocumentRecord* document) {
    if (document->excludeRefCons == nullptr) return;
    const Shape area = document->excludeArea;
    const int32_t rectangles = area == nullptr || ShapeIsEmpty(area) ? 0 : CountAreaRects(area);
    const int32_t count = GetMemorySize(document->excludeRefCons);
    if (Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds)) {
        for (int32_t index = rectangles; index < count; ++index) {
            const auto record = reinterpret_cast<MemoryRef>(
                UseRecords<HostValue>(document->excludeRefCons)[static_cast<size_t>(index)]);
            UnuseMemory(document->excludeRefCons);
            if (record == nullptr) continue;
            auto* const embed = UseRecord<FloatingEmbed>(record);
            Rectangle none{};
            Point offset{-document->drawOrigin.v, -document->drawOrigin.h};
            if (embed->proc != nullptr) embed->proc(document, embed, &none, &offset, FloatingEmbedVerb::release);
            UnuseMemory(record);
            DisposeMemory(record);
        }
    }
    if (count == rectangles) return;
    SetMemorySize(document->excludeRefCons, rectangles);
    if (rectangles > count) {
        WithRecords<HostValue>(document->excludeRefCons, [&](std::span<HostValue> values) {
            std::ranges::fill(values.subspan(static_cast<size_t>(count)), HostValue{0});
        });
    }
}

// A table without records gets the engine's default one.
template <typename Record>
void KeepDefaultRecord(MemoryRef table, const Record& fallback) {
    if (table == nullptr || GetMemorySize(table) > 0) return;
    *static_cast<Record*>(AppendMemory(table, 1, false)) = fallback;
    UnuseMemory(table);
}

void RepairFormatRecords(DocumentRecord* document) {
    const EngineGlobals* const globals = document->globals;
    KeepDefaultRecord(document->fonts, globals->defaultFont);
    KeepDefaultRecord(document->styles, globals->defaultStyle);
    KeepDefaultRecord(document->pars, globals->defaultPar);
    const int32_t fontCount = GetMemorySize(document->fonts);
    const int32_t styleCount = GetMemorySize(document->styles);
    const int32_t namedCount = document->namedStyles != nullptr ? GetMemorySize(document->namedStyles) : 0;
    for (StyleInfo& style : UseRecords<StyleInfo>(document->styles)) {
        if (style.fontIndex < -1) style.fontIndex = 0;
        if (style.fontIndex >= fontCount) style.fontIndex = static_cast<int16_t>(fontCount - 1);
        if (style.smallCapsStyle < 0 || style.smallCapsStyle >= styleCount) style.smallCapsStyle = 0;
        if (style.namedStyleIndex < 0 || style.namedStyleIndex > namedCount) style.namedStyleIndex = 0;
        // Lengths that layout adds up stay within what a line's 16-bit metrics can hold.
        for (int32_t* length : {&style.extraAscent, &style.extraLeading, &style.overhang})
            *length = Clamp(*length, -maxFileLength, maxFileLength);
    }
    UnuseMemory(document->styles);
    for (ParInfo& par : UseRecords<ParInfo>(document->pars)) {
        par.tableColumns = Clamp(par.tableColumns, 0, maxTableColumns);
        par.tabCount = std::min<uint16_t>(par.tabCount, maxTabStops);
        if (par.namedStyleIndex < 0 || par.namedStyleIndex > namedCount) par.namedStyleIndex = 0;
        for (int32_t* length : {&par.tabSpacing, &par.leftIndent, &par.rightIndent, &par.firstIndent,
                                &par.extraLineSpace, &par.lineHeight, &par.minLineHeight, &par.spaceBefore,
                                &par.spaceAfter, &par.extraLeftIndent, &par.extraRightIndent, &par.cellPadding})
            *length = Clamp(*length, -maxFileLength, maxFileLength);
    }
    UnuseMemory(document->pars);
    if (document->currentNamedStyle < -1 || document->currentNamedStyle > std::max(namedCount - 1, 0)) {
        document->currentNamedStyle = -1;
    }
}

// Before the runs are counted, record 0 and the records a named style keeps by its id hold a use of their own.
template <typename Record, typename OwnId>
void ResetUses(MemoryRef table, OwnId ownId) {
    const std::span records = UseRecords<Record>(table);
    for (size_t index = 0; index < records.size(); ++index) {
        records[index].useCount = index == 0 || ownId(records[index]) > 0 ? 1 : 0;
    }
    UnuseMemory(table);
}

// Every run of a text, the main one or a nested one, holds one use of the record it names; the runs were
// repaired, so each names a record of the table.
template <typename Record>
void AddRunUses(MemoryRef table, MemoryRef runs) {
    const std::span records = UseRecords<Record>(table);
    const std::span list = UseRecords<FormatRun>(runs);
    for (size_t index = 0; index + 1 < list.size(); ++index) ++records[list[index].index].useCount;
    UnuseMemory(runs);
    UnuseMemory(table);
}

MemoryRef EnsureList(DocumentRecord* document, MemoryRef* list, uint16_t recordSize) {
    if (*list == nullptr) {
        *list = AllocateMemoryWithID(document->globals->memGlobals, recordSize, 0, 4, document->memoryId);
    }
    return *list;
}

void RepairText(DocumentRecord* document, const TextParts& parts, int32_t depth);

// A link list as read: its links clipped to the text and kept apart, and its last record the terminator at the
// text's end plus 2.
void RepairLinkListEnd(MemoryRef links, int32_t textLength) {
    SettleLinkList(links, textLength, nullptr);
}

// The list entry of a block belongs to the mark of the same rank in its text; entries beyond the last mark have
// no place in the text and are disposed of (a mark beyond the list's end simply has no nested text).
void DropUnmarkedEntries(DocumentRecord* document, TextBlock* block) {
    if (block->nestedTextList == nullptr || !NarrowBlock(*block)) return;
    const int32_t entries = GetMemorySize(block->nestedTextList);
    if (entries == 0) return;
    const std::span text = UseRecords<uint8_t>(block->textRef);
    const auto marks = static_cast<int32_t>(std::ranges::count(text, nestedTextMark));
    UnuseMemory(block->textRef);
    if (marks >= entries) return;
    for (int32_t index = marks; index < entries; ++index) {
        const NestedTextRef orphan = UseRecords<NestedTextRef>(block->nestedTextList)[static_cast<size_t>(index)];
        UnuseMemory(block->nestedTextList);
        if (orphan == nullptr) continue;
        ForgetNestedText(document, orphan);
        kxDisposeNestedText(orphan);
    }
    SetMemorySize(block->nestedTextList, marks);
}

// The nested texts of every block, as deep as nesting may go; deeper ones are left alone, as layout never
// enters them.
void RepairNestedTexts(DocumentRecord* document, MemoryRef blocks, int32_t depth) {
    if (depth >= maxNestingDepth) return;
    const int32_t blockCount = GetMemorySize(blocks);
    for (int32_t blockIndex = 0; blockIndex < blockCount; ++blockIndex) {
        const MemoryRef list = UseRecords<TextBlock>(blocks)[static_cast<size_t>(blockIndex)].nestedTextList;
        UnuseMemory(blocks);
        if (list == nullptr) continue;
        const int32_t count = GetMemorySize(list);
        for (int32_t index = 0; index < count; ++index) {
            const NestedTextRef text = UseRecords<NestedTextRef>(list)[static_cast<size_t>(index)];
            UnuseMemory(list);
            if (text == nullptr) continue;
            // Every record of the nested text (a grid holds several), the block staying where it is while used.
            for (NestedTextContext& nested : UseRecords<NestedTextContext>(text)) {
                const TextParts parts{&nested.textLength,  &nested.textBlocks,  &nested.styleRuns,     &nested.parRuns,
                                      &nested.sourceLinks, &nested.targetLinks, &nested.insertionStyle};
                RepairText(document, parts, depth + 1);
            }
            UnuseMemory(text);
        }
    }
}

void RepairText(DocumentRecord* document, const TextParts& parts, int32_t depth) {
    const bool textInFile = depth == 0 && document->textReadRefCon != 0;
    const MemoryRef blocks = EnsureList(document, parts.textBlocks, sizeof(TextBlock));
    MatchNestedTextsToMarks(document, blocks);
    *parts.textLength = TileBlocks(document, blocks, textInFile);
    const int32_t textLength = *parts.textLength;
    RepairRunList(EnsureList(document, parts.styleRuns, sizeof(FormatRun)), textLength, GetMemorySize(document->styles),
                  true);
    RepairRunList(EnsureList(document, parts.parRuns, sizeof(FormatRun)), textLength, GetMemorySize(document->pars),
                  false);
    AddRunUses<StyleInfo>(document->styles, *parts.styleRuns);
    AddRunUses<ParInfo>(document->pars, *parts.parRuns);
    RepairLinkListEnd(*parts.sourceLinks, textLength);
    RepairLinkListEnd(*parts.targetLinks, textLength);
    if (*parts.insertionStyle != noFormatIndex && *parts.insertionStyle >= GetMemorySize(document->styles)) {
        *parts.insertionStyle = noFormatIndex;
    }
    RepairNestedTexts(document, blocks, depth);
}

}  // namespace

void MatchNestedTextsToMarks(DocumentRecord* document, MemoryRef blocks) {
    const int32_t count = GetMemorySize(blocks);
    for (int32_t index = 0; index < count; ++index) {
        TextBlock* const block = UseRecords<TextBlock>(blocks).data() + index;
        DropUnmarkedEntries(document, block);
        UnuseMemory(blocks);
    }
}

void RepairReadDocument(DocumentRecord* document) {
    RepairFormatRecords(document);
    ResetUses<StyleInfo>(document->styles, [](const StyleInfo& style) { return style.styleId; });
    ResetUses<ParInfo>(document->pars, [](const ParInfo& par) { return par.parId; });
    const TextParts main{&document->textLength,  &document->textBlocks,  &document->styleRuns,     &document->parRuns,
                         &document->sourceLinks, &document->targetLinks, &document->insertionStyle};
    RepairText(document, main, 0);
    RepairSelection(document);
    RepairCopiedRanges(document);
    RepairAreaAnchors(document);
    RepairExclusionValues(document);
}

}  // namespace kx
