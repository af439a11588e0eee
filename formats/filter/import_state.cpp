#include "formats/filter/import_state.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/embeds/floating.h"
#include "document/formats/runs.h"
#include "document/links/links.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "formats/filter/filter_runs.h"
#include "formats/filter/import_filter.h"
#include "kxtext/embed.h"
#include "kxtext/runs.h"
#include "kxtext/selection.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int16_t blockListExtend = 4;
constexpr int16_t runListExtend = 8;
constexpr int16_t sourceLinkExtend = 2;
constexpr int16_t targetLinkExtend = 8;
constexpr int16_t floatingExtend = 4;
constexpr int16_t nestedExtend = 4;
constexpr uint8_t paragraphEndByte = 13;
constexpr uint8_t nestedTextMark = 7;

MemoryRef NewList(MemoryGlobals* memory, size_t recordSize, int16_t extend) {
    return kxAllocateNewRef(memory, static_cast<uint16_t>(recordSize), 0, extend, true);
}

// The block whose last byte is the last one collected: the last block, or the one before it when the last is
// empty and does not begin at 0. Null when the list is empty.
TextBlock* LastFilledBlock(std::span<TextBlock> blocks) {
    if (blocks.empty()) return nullptr;
    TextBlock* block = &blocks.back();
    if (blocks.size() > 1 && BlockLength(*block) == 0 && block->startOffset != 0) block = block - 1;
    return block;
}

// The text of a block as bytes; empty when the text stays in the file.
int32_t StoredBytes(const TextBlock& block) {
    return block.textRef != nullptr ? GetMemorySize(block.textRef) : 0;
}

void DisposeBlockParts(TextBlock& block) {
    block.linePoints = DisposeNonNilMemory(block.linePoints);
    block.textRef = DisposeNonNilMemory(block.textRef);
    block.nestedTextList = DisposeNonNilMemory(block.nestedTextList);
}

// Each nested-text mark of the document's blocks, in order, takes the next collected ref, until either runs out.
void DistributeNestedTexts(DocumentRecord* document, MemoryRef nestedTexts) {
    const int32_t refCount = GetMemorySize(nestedTexts);
    if (refCount == 0) return;
    int32_t next = 0;
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    for (TextBlock& block : blocks) {
        if (next == refCount) break;
        if (block.textRef == nullptr) continue;
        const int32_t length = GetMemorySize(block.textRef);
        for (int32_t index = 0; index < length && next < refCount; ++index) {
            const uint8_t byte = static_cast<const uint8_t*>(UseMemory(block.textRef))[index];
            UnuseMemory(block.textRef);
            if (byte != nestedTextMark) continue;
            NestedTextRef ref = nullptr;
            GetMemoryRecord(nestedTexts, next++, &ref);
            *static_cast<NestedTextRef*>(AppendMemory(block.nestedTextList, 1, false)) = ref;
            UnuseMemory(block.nestedTextList);
        }
    }
    UnuseMemory(document->textBlocks);
}

StyleInfo* StyleRecord(DocumentRecord* document, uint16_t index) {
    return &UseRecords<StyleInfo>(document->styles)[index];
}

// Moves one use onto (delta 1) or off (-1) record `index` of the table; the table is released again.
void ChangeUse(MemoryRef table, bool styles, uint16_t index, int32_t delta) {
    if (index == noFormatIndex || index >= GetMemorySize(table)) return;
    if (styles) {
        UseRecords<StyleInfo>(table)[index].useCount += delta;
    } else {
        UseRecords<ParInfo>(table)[index].useCount += delta;
    }
    UnuseMemory(table);
}

// Merges collected runs into the document's list at `offset` after `length` bytes went in there.
void MergeImportedFormatRuns(DocumentRecord* document, int32_t offset, MemoryRef collected, MemoryRef runList,
                             int32_t length, bool styles) {
    MemoryRef table = styles ? document->styles : document->pars;
    int32_t found = 0;
    FindRunAtOffset(runList, offset, &found);
    FormatRun foundRun{};
    GetMemoryRecord(runList, found, &foundRun);
    UnuseMemory(runList);
    if (length != 0) {
        WithRecords<FormatRun>(runList, [&](std::span<FormatRun> runs) {
            for (FormatRun& run : runs.subspan(static_cast<size_t>(found) + 1)) run.offset += length;
        });
        if (length > 0 && offset < document->textLength - length) {
            *static_cast<FormatRun*>(InsertMemory(runList, found + 1, 1)) = {offset + length, foundRun.index, 0};
            UnuseMemory(runList);
            ChangeUse(table, styles, foundRun.index, 1);
        }
    }
    const int32_t count = GetMemorySize(collected);
    if (count > 0) {
        int32_t at = found + 1;
        if (foundRun.offset == offset) {
            DeleteMemory(runList, found, 1);
            ChangeUse(table, styles, foundRun.index, -1);
            at = found;
        }
        FormatRun* const slots = static_cast<FormatRun*>(InsertMemory(runList, at, count));
        const std::span source = UseRecords<FormatRun>(collected);
        for (int32_t index = 0; index < count; ++index) {
            slots[index] = source[static_cast<size_t>(index)];
            slots[index].offset += offset;
        }
        UnuseMemory(collected);
        UnuseMemory(runList);
    }
    WithRecords<FormatRun>(runList, [&](std::span<FormatRun> runs) {
        FormatRun& terminator = runs.back();
        terminator.offset = document->textLength + 2;
        if (styles && runs.size() > 1) terminator.index = runs[runs.size() - 2].index;
    });
}

void MergeImportedLinks(DocumentRecord* document, int32_t offset, MemoryRef collected, MemoryRef linkList,
                        int32_t length) {
    kxAdjustLinkRuns(document, linkList, offset, length);
    const int32_t count = GetMemorySize(collected);
    if (count > 0) {
        int32_t at = 0;
        FindLinkRun(linkList, offset, &at);
        UnuseMemory(linkList);
        HyperlinkRecord* const slots = static_cast<HyperlinkRecord*>(InsertMemory(linkList, at, count));
        const std::span source = UseRecords<HyperlinkRecord>(collected);
        for (int32_t index = 0; index < count; ++index) {
            slots[index] = source[static_cast<size_t>(index)];
            slots[index].startOffset += offset;
            slots[index].endOffset += offset;
        }
        UnuseMemory(collected);
        UnuseMemory(linkList);
    }
    WithRecords<HyperlinkRecord>(linkList, [&](std::span<HyperlinkRecord> links) {
        links.back().startOffset = links.back().endOffset = document->textLength + 2;
    });
}

// The collected blocks become the document's: the first one's text goes into the document's first block, the
// others are appended as they stand.
void MoveCollectedBlocks(DocumentRecord* document, ImportState* state) {
    const std::span collected = UseRecords<TextBlock>(state->textBlocks);
    TextBlock& first = collected.front();
    {
        TextBlock* const target = &UseRecords<TextBlock>(document->textBlocks)[0];
        // The document's first block is empty: the collected text is handed over instead of copied, and the
        // empty text goes with the state.
        if (target->textRef != nullptr && first.textRef != nullptr) std::swap(target->textRef, first.textRef);
        target->startOffset = state->startOffset;
        target->endOffset = state->startOffset + BlockLength(first);
        target->flags = TextBlockFlags::needsLayout;
        target->charSetKind = first.charSetKind;
        target->filePosition = first.filePosition;
        UnuseMemory(document->textBlocks);
    }
    const int32_t more = static_cast<int32_t>(collected.size()) - 1;
    if (more > 0) {
        TextBlock* const slots = static_cast<TextBlock*>(AppendMemory(document->textBlocks, more, false));
        for (int32_t index = 0; index < more; ++index) {
            slots[index] = collected[static_cast<size_t>(index) + 1];
            slots[index].startOffset += state->startOffset;
            slots[index].endOffset += state->startOffset;
        }
        UnuseMemory(document->textBlocks);
        // The appended blocks belong to the document now.
        SetMemorySize(state->textBlocks, 1);
    }
    UnuseMemory(state->textBlocks);
}

bool HasOversizeBlock(DocumentRecord* document) {
    const int32_t limit = document->globals->maxBlockSize;
    return WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        return std::ranges::any_of(blocks, [&](const TextBlock& block) { return BlockLength(block) > limit; });
    });
}

// The nested-text marks in `text`, but no more than `most`.
int32_t CountNestedMarks(MemoryRef text, int32_t most) {
    if (text == nullptr || most <= 0) return 0;
    const int32_t length = GetMemorySize(text);
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(text));
    int32_t marks = 0;
    for (int32_t index = 0; index < length && marks < most; ++index) {
        if (bytes[index] == nestedTextMark) ++marks;
    }
    UnuseMemory(text);
    return marks;
}

// The collected blocks, runs and links become the document's. Allocates nothing and restores nothing once
// PrepareMerge has made its room and pinned its blocks.
void MergeCollectedText(DocumentRecord* document, ImportState* state) {
    MoveCollectedBlocks(document, state);
    DistributeNestedTexts(document, state->nestedTexts);
    document->textLength += state->length;
    MergeImportedFormatRuns(document, state->startOffset, state->styleRuns, document->styleRuns, state->length, true);
    MergeImportedFormatRuns(document, state->startOffset, state->parRuns, document->parRuns, 0, false);
    MergeImportedLinks(document, state->startOffset, state->sourceLinks, document->sourceLinks, state->length);
    MergeImportedLinks(document, state->startOffset, state->targetLinks, document->targetLinks, state->length);
}

// What follows the merge of the text: the caret, the selection's staleness, the change count, and blocks that
// grew too long.
void SettleMergedText(DocumentRecord* document, const ImportState* state, Bool16 caretAtStart) {
    kxSetInsertionPoint(document, caretAtStart != 0 ? state->startOffset : state->startOffset + state->length);
    WithRecords<SelectPoint>(document->selectPoints, [](std::span<SelectPoint> points) {
        for (SelectPoint& point : points) point.flags |= SelectPointFlags::stale;
    });
    ++document->changeCount;
    // Blocks are cut only at paragraph ends while collecting; a longer paragraph would leave a block whose line
    // offsets no longer fit.
    if (HasOversizeBlock(document)) NormalizeTextBlocksWithinLimit(document);
}

// An empty last block of the state, beyond the first, goes before the merge.
void DropEmptyLastBlock(MemoryRef textBlocks) {
    WithRecords<TextBlock>(textBlocks, [&](std::span<TextBlock> blocks) {
        if (blocks.size() > 1 && BlockLength(blocks.back()) == 0) DisposeBlockParts(blocks.back());
    });
    const int32_t blockCount = GetMemorySize(textBlocks);
    if (blockCount > 1 && WithRecords<TextBlock>(textBlocks, [](std::span<TextBlock> blocks) {
            return blocks.back().linePoints == nullptr;
        })) {
        SetMemorySize(textBlocks, blockCount - 1);
    }
}

// Holds `block` in use for the merge, resident and (for `room` of 0 or more) with room for `room` records. The
// block is listed in `pins` before it is held, so that an unpin gives back exactly what was taken.
void PinForMerge(MemoryRef pins, MemoryRef block, int32_t room) {
    if (block == nullptr) return;
    UseMemory(block);
    UnuseMemory(block);
    if (room >= 0) ReserveRecords(block, room);
    UseMemory(block);
    *static_cast<MemoryRef*>(AppendMemory(pins, 1, false)) = block;
    UnuseMemory(pins);
}

void UnpinAfterMerge(MemoryRef pins) {
    if (pins == nullptr) return;
    WithRecords<MemoryRef>(pins, [](std::span<MemoryRef> blocks) {
        for (MemoryRef block : blocks) UnuseMemory(block);
    });
    UnuseMemory(pins);
    DisposeMemory(pins);
}

// Everything the merge of `state` reads or writes is made resident and held in use, and every list it appends
// to is given room first (the document's blocks, both run lists with one more record each where the text splits
// a run, both link lists, and the nested-text lists of the blocks that take the collected refs). Once this has
// succeeded the merge neither allocates nor restores a purged block, so it cannot fail halfway; a failure here
// leaves the document as it was. `pinsOut` gets the list of what is held, itself held, for UnpinAfterMerge.
void PrepareMerge(DocumentRecord* document, MemoryRef stateRef, MemoryRef* pinsOut) {
    ImportState state{};
    GetMemoryRecord(stateRef, 0, &state);
    const int32_t collectedBlocks = GetMemorySize(state.textBlocks);
    const int32_t documentBlocks = GetMemorySize(document->textBlocks);
    const int32_t most = 16 + 2 * (collectedBlocks + documentBlocks);
    MemoryRef pins = kxAllocateNewRef(document->globals->memGlobals, sizeof(MemoryRef), 0, 0, true);
    *pinsOut = pins;
    ReserveRecords(pins, most);
    UseMemory(pins);
    const auto size = [](MemoryRef block) { return block != nullptr ? GetMemorySize(block) : 0; };
    PinForMerge(pins, document->textBlocks, size(document->textBlocks) + collectedBlocks);
    PinForMerge(pins, document->styleRuns, size(document->styleRuns) + size(state.styleRuns) + 1);
    PinForMerge(pins, document->parRuns, size(document->parRuns) + size(state.parRuns) + 1);
    PinForMerge(pins, document->sourceLinks, size(document->sourceLinks) + size(state.sourceLinks));
    PinForMerge(pins, document->targetLinks, size(document->targetLinks) + size(state.targetLinks));
    PinForMerge(pins, document->styles, -1);
    PinForMerge(pins, document->pars, -1);
    for (MemoryRef list :
         {state.textBlocks, state.styleRuns, state.parRuns, state.sourceLinks, state.targetLinks, state.nestedTexts}) {
        PinForMerge(pins, list, -1);
    }
    if (state.length == 0) return;
    // The refs go to the marks in the order the merged blocks will have: the document's first block with the
    // first collected text, the document's other blocks, then the other collected blocks.
    int32_t left = size(state.nestedTexts);
    const auto pinBlock = [&](MemoryRef text, MemoryRef list) {
        const int32_t marks = CountNestedMarks(text, left);
        left -= marks;
        PinForMerge(pins, text, -1);
        PinForMerge(pins, list, marks > 0 ? GetMemorySize(list) + marks : -1);
    };
    TextBlock first{};
    GetMemoryRecord(state.textBlocks, 0, &first);
    for (int32_t index = 0; index < documentBlocks; ++index) {
        TextBlock block{};
        GetMemoryRecord(document->textBlocks, index, &block);
        if (index == 0 && block.textRef != nullptr && first.textRef != nullptr) {
            PinForMerge(pins, block.textRef, -1);
            pinBlock(first.textRef, block.nestedTextList);
        } else {
            pinBlock(block.textRef, block.nestedTextList);
        }
    }
    for (int32_t index = 1; index < collectedBlocks; ++index) {
        TextBlock block{};
        GetMemoryRecord(state.textBlocks, index, &block);
        pinBlock(block.textRef, block.nestedTextList);
    }
}

void AddFloatingEmbeds(DocumentRecord* document, MemoryRef floating) {
    const int32_t count = GetMemorySize(floating);
    for (int32_t index = 0; index < count; ++index) {
        FloatingEmbed record{};
        GetMemoryRecord(floating, index, &record);
        kxAddFloatingEmbed(document->docRef, &record, document->globals->embedCallback, DrawMode::none);
    }
}

// Each collected run holds a use of its record until it is merged into the document's runs; runs that are
// dropped instead give their uses back.
void ReleaseCollectedRunUses(DocumentRecord* document, ImportState* state) {
    for (const bool styles : {true, false}) {
        const MemoryRef collected = styles ? state->styleRuns : state->parRuns;
        const MemoryRef table = styles ? document->styles : document->pars;
        const int32_t count = GetMemorySize(collected);
        for (int32_t index = 0; index < count; ++index) {
            FormatRun run{};
            GetMemoryRecord(collected, index, &run);
            ChangeUse(table, styles, run.index, -1);
        }
    }
}

// Frees the long texts of collected links that never reached the document.
void DisposeLinkTexts(MemoryRef links) {
    WithRecords<HyperlinkRecord>(links, [](std::span<HyperlinkRecord> records) {
        for (HyperlinkRecord& link : records) link.longText = DisposeNonNilMemory(link.longText);
    });
}

// Also takes a state whose lists were not all made.
void DisposeState(MemoryRef stateRef, ImportState* state) {
    if (state->textBlocks != nullptr) {
        WithRecords<TextBlock>(state->textBlocks, [](std::span<TextBlock> blocks) {
            for (TextBlock& block : blocks) DisposeBlockParts(block);
        });
    }
    for (MemoryRef list : {state->textBlocks, state->styleRuns, state->parRuns, state->sourceLinks, state->targetLinks,
                           state->floatingEmbeds, state->nestedTexts}) {
        DisposeNonNilMemory(list);
    }
    UnuseMemory(stateRef);
    DisposeMemory(stateRef);
}

// Anchors given no range cover the paragraph that holds them.
void WidenEmptyAnchors(DocumentRecord* document) {
    const int32_t count = GetMemorySize(document->targetLinks);
    for (int32_t index = 0; index + 1 < count; ++index) {
        HyperlinkRecord link{};
        GetMemoryRecord(document->targetLinks, index, &link);
        if (link.endOffset > link.startOffset) continue;
        OffsetPair range{link.startOffset, link.endOffset};
        document->procs.findParagraphProc(document, &range);
        WithRecords<HyperlinkRecord>(document->targetLinks, [&](std::span<HyperlinkRecord> links) {
            links[static_cast<size_t>(index)].startOffset = range.begin;
            links[static_cast<size_t>(index)].endOffset = range.end;
        });
    }
}

}  // namespace

void kxBeginImportState(DocumentRef documentRef, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef stateRef = nullptr;
    ImportState* state = nullptr;
    TextBlock first{};
    bool firstAdded = false;
    const FailureCode failure = Try(memory, [&] {
        WithDocumentId(document, [&](MemoryGlobals*) {
            stateRef = kxAllocateNewRef(memory, sizeof(ImportState), 1, 0, true);
            state = UseRecord<ImportState>(stateRef);
            state->textBlocks = NewList(memory, sizeof(TextBlock), blockListExtend);
            state->styleRuns = NewList(memory, sizeof(FormatRun), runListExtend);
            state->parRuns = NewList(memory, sizeof(FormatRun), runListExtend);
            state->sourceLinks = NewList(memory, sizeof(HyperlinkRecord), sourceLinkExtend);
            state->targetLinks = NewList(memory, sizeof(HyperlinkRecord), targetLinkExtend);
            state->floatingEmbeds = NewList(memory, sizeof(FloatingEmbed), floatingExtend);
            state->nestedTexts = NewList(memory, sizeof(NestedTextRef), nestedExtend);
            InitTextBlock(document, 0, nullptr, &first, false);
            *static_cast<TextBlock*>(AppendMemory(state->textBlocks, 1, false)) = first;
            firstAdded = true;
            UnuseMemory(state->textBlocks);
            return 0;
        });
    });
    if (failure != FailureCode::none) {
        // A state half made goes again, and the document is released as on success. A first block that never
        // reached the list goes by itself: the list may hold a record that was counted but never written (a
        // purged list that could not come back), so that record is not read.
        if (!firstAdded) {
            DisposeBlockParts(first);
            if (state != nullptr && state->textBlocks != nullptr) SetMemorySize(state->textBlocks, 0);
        }
        if (stateRef != nullptr) DisposeState(stateRef, state);
        UnuseMemory(documentRef);
        RaiseFailure(memory, failure, memory->failureDetail);
        return;
    }
    // The frame above made the state, or its failure was raised.
    state->startOffset = offset;  // NOLINT(clang-analyzer-core.NullDereference)
    state->charSetKind = CharSetKind::engine;
    state->styleIndex = kxFindStyleRun(document, offset, nullptr)->index;
    UnuseMemory(document->styleRuns);
    state->parIndex = kxFindParRun(document, offset, nullptr)->index;
    UnuseMemory(document->parRuns);
    state->fontIndex = static_cast<uint16_t>(StyleRecord(document, state->styleIndex)->fontIndex);
    UnuseMemory(document->styles);
    state->previous = document->importState;
    document->importState = stateRef;
    UnuseMemory(stateRef);
    UnuseMemory(documentRef);
}

namespace {

// Text left in its file is read in only where it is used: what the finish had to read (to split an oversize
// block, or to look at the text's last character) goes back to the file.
void DropReloadableText(DocumentRecord* document) {
    if (document->textReadRefCon == 0 || document->textReadProc == nullptr) return;
    WithRecords<TextBlock>(document->textBlocks, [](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) {
            if (block.textRef == nullptr || GetMemoryAccess(block.textRef) > 0) continue;
            if (Has(block.loadFlags, TextLoadFlags::changed | TextLoadFlags::beingFormatted)) continue;
            block.textRef = DisposeMemory(block.textRef);
        }
    });
}

}  // namespace

void kxFinishImportState(DocumentRef documentRef, Bool16 caretAtStart, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    const MemoryRef stateRef = document->importState;
    if (stateRef == nullptr) {
        UnuseMemory(documentRef);
        return;
    }
    MemoryGlobals* const memory = document->globals->memGlobals;
    // Room and residence first: a failure here leaves the state open on an unchanged document, for the import
    // to drop.
    MemoryRef pins = nullptr;
    const FailureCode refused = Try(memory, [&] {
        ImportState lists{};
        GetMemoryRecord(stateRef, 0, &lists);
        if (lists.length != 0) DropEmptyLastBlock(lists.textBlocks);
        PrepareMerge(document, stateRef, &pins);
        // Making room may have sent the state itself out to the scratch file: bringing it back can fail too, so
        // it comes back here, and stays in use until the record is held below.
        UseMemory(stateRef);
    });
    if (refused != FailureCode::none) {
        UnpinAfterMerge(pins);
        UnuseMemory(documentRef);
        RaiseFailure(memory, refused, memory->failureDetail);
        return;
    }
    ImportState* const state = UseRecord<ImportState>(stateRef);
    UnuseMemory(stateRef);
    document->importState = state->previous;
    if (state->length != 0) {
        MergeCollectedText(document, state);
    } else {
        ReleaseCollectedRunUses(document, state);
    }
    UnpinAfterMerge(pins);
    // The text is the document's now; what follows may still fail, and then the state goes all the same and
    // the failure goes on with the document released, for the import to take the text out again.
    FailureCode failure = Try(memory, [&] {
        if (state->length != 0) SettleMergedText(document, state, caretAtStart);
        AddFloatingEmbeds(document, state->floatingEmbeds);
    });
    DisposeState(stateRef, state);
    if (failure == FailureCode::none) {
        failure = Try(memory, [&] {
            kxUpdateEndBreakFlag(document);
            WidenEmptyAnchors(document);
            kxInvalidateCharLocs(document);
            DropReloadableText(document);
            if (mode != DrawMode::none && document->importState == nullptr) {
                kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
            }
        });
    }
    UnuseMemory(documentRef);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
}

void kxDisposeImportState(DocumentRecord* document) {
    const MemoryRef stateRef = document->importState;
    if (stateRef == nullptr) return;
    ImportState* const state = UseRecord<ImportState>(stateRef);
    document->importState = state->previous;
    ReleaseCollectedRunUses(document, state);
    DisposeLinkTexts(state->sourceLinks);
    DisposeLinkTexts(state->targetLinks);
    DisposeState(stateRef, state);
}

int32_t ImportParagraphStart(ImportState* state, uint8_t paragraphEnd) {
    if (state->parStartMode == ParStartMode::atOffset) return state->parStartOffset;
    return WithRecords<TextBlock>(state->textBlocks, [&](std::span<TextBlock> blocks) {
        if (state->parStartMode == ParStartMode::atEnd) return blocks.back().startOffset + StoredBytes(blocks.back());
        TextBlock* block = &blocks.back();
        if (blocks.size() > 1 && BlockLength(*block) == 0) block = block - 1;
        const int32_t stored = StoredBytes(*block);
        if (stored < 2) return block->startOffset;
        const std::span text = UseRecords<uint8_t>(block->textRef);
        int32_t start = block->startOffset;
        for (int32_t index = stored - 2; index >= 0; --index) {
            if (text[static_cast<size_t>(index)] == paragraphEnd) {
                start = block->startOffset + index + 1;
                break;
            }
        }
        UnuseMemory(block->textRef);
        return start;
    });
}

uint8_t kxLastImportedChar(DocumentRecord* document) {
    if (document->importState == nullptr) return 0;
    ImportState* const state = UseRecord<ImportState>(document->importState);
    uint8_t last = 0;
    if (state->length != 0) {
        WithRecords<TextBlock>(state->textBlocks, [&](std::span<TextBlock> blocks) {
            const TextBlock* const block = LastFilledBlock(blocks);
            const int32_t stored = block != nullptr ? StoredBytes(*block) : 0;
            if (stored > 0) {
                last = UseRecords<uint8_t>(block->textRef)[static_cast<size_t>(stored) - 1];
                UnuseMemory(block->textRef);
            }
        });
    }
    UnuseMemory(document->importState);
    return last;
}

void kxDropLastImportedChar(DocumentRecord* document, uint8_t byte) {
    if (document->importState == nullptr) return;
    ImportState* const state = UseRecord<ImportState>(document->importState);
    if (state->length != 0) {
        WithRecords<TextBlock>(state->textBlocks, [&](std::span<TextBlock> blocks) {
            TextBlock& block = blocks.back();
            const int32_t stored = StoredBytes(block);
            if (BlockLength(block) == 0 || stored == 0) return;
            const uint8_t last = UseRecords<uint8_t>(block.textRef)[static_cast<size_t>(stored) - 1];
            UnuseMemory(block.textRef);
            if (byte != 0 && last != byte) return;
            SetMemorySize(block.textRef, stored - 1);
            --block.endOffset;
            --state->length;
        });
    }
    UnuseMemory(document->importState);
}

namespace {

// The byte of the collected text that ends it, or 0 when it holds none (its text staying in the file).
bool CollectedTextEndsParagraph(ImportState* state) {
    if (state->length == 0) return true;
    return WithRecords<TextBlock>(state->textBlocks, [&](std::span<TextBlock> blocks) {
        const TextBlock* const block = LastFilledBlock(blocks);
        const int32_t stored = StoredBytes(*block);
        if (stored == 0) return false;
        const uint8_t last = UseRecords<uint8_t>(block->textRef)[static_cast<size_t>(stored) - 1];
        UnuseMemory(block->textRef);
        return last == paragraphEndByte;
    });
}

// Appends a paragraph end to the last filled block; the blocks after it move on by one.
void AppendParagraphEnd(ImportState* state) {
    const std::span blocks = UseRecords<TextBlock>(state->textBlocks);
    TextBlock* const block = LastFilledBlock(blocks);
    if (block->textRef != nullptr) {
        *static_cast<uint8_t*>(AppendMemory(block->textRef, 1, false)) = paragraphEndByte;
        UnuseMemory(block->textRef);
    }
    ++block->endOffset;
    for (TextBlock* later = block + 1; later != blocks.data() + blocks.size(); ++later) {
        ++later->startOffset;
        ++later->endOffset;
    }
    UnuseMemory(state->textBlocks);
    ++state->length;
}

}  // namespace

void ImportFilter::SetParagraphFormat(ParInfo* format, int32_t offset, Bool16 forceParagraphEnd) {
    DocumentRecord* const document = documentRecord;
    if (document == nullptr || document->importState == nullptr) return;
    if (format->tableColumns != 0 && format->tableId == 0) ClearTableFormat(format);
    ImportState* const state = UseRecord<ImportState>(document->importState);
    if (offset < 0) {
        if (forceParagraphEnd != 0 || !CollectedTextEndsParagraph(state)) {
            AppendParagraphEnd(state);
            ++insertOffset;
            ++importedLength;
            previousPut = lastPut;
            lastPut = paragraphEndByte;
        }
        offset = state->length;
    }
    if (GetMemorySize(state->parRuns) == 0) {
        *static_cast<FormatRun*>(AppendMemory(state->parRuns, 1, true)) = {0, 0, 0};
        UnuseMemory(state->parRuns);
        ChangeUse(document->pars, false, 0, 1);
    }
    const uint16_t index = kxFindOrAddPar(document, nullptr, NotifyReason::insertionStyle, format);
    parIndex = index;
    if (index != state->parIndex) {
        FormatRun last{};
        const int32_t count = GetMemorySize(state->parRuns);
        GetMemoryRecord(state->parRuns, count - 1, &last);
        if (last.offset == offset) {
            ChangeUse(document->pars, false, last.index, -1);
            WithRecords<FormatRun>(state->parRuns, [&](std::span<FormatRun> runs) { runs.back().index = index; });
        } else {
            *static_cast<FormatRun*>(AppendMemory(state->parRuns, 1, true)) = {offset, index, 0};
            UnuseMemory(state->parRuns);
        }
        ChangeUse(document->pars, false, index, 1);
        state->parIndex = index;
    }
    Clear(format->flags, ParFlags::bulleted);
    UnuseMemory(document->importState);
}

void ImportFilter::AddFloatingEmbed(const FloatingEmbed* record) {
    if (documentRecord->importState == nullptr) return;
    ImportState* const state = UseRecord<ImportState>(documentRecord->importState);
    *static_cast<FloatingEmbed*>(AppendMemory(state->floatingEmbeds, 1, false)) = *record;
    UnuseMemory(state->floatingEmbeds);
    UnuseMemory(documentRecord->importState);
}

}  // namespace kx
