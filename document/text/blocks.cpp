#include "document/text/blocks.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/insert.h"
#include "kxtext/engine.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/format_block.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/growth.h"
#include "memory/purge.h"
#include "memory/records.h"
#include "platform/windows/unicode.h"

namespace kx {

namespace {

constexpr uint8_t nestedTextMark = 7;
constexpr int16_t textExtend = 32;
constexpr int16_t linePointExtend = 4;
constexpr int16_t nestedListExtend = 8;
constexpr int16_t wideTextExtend = 128;

// The parts of a platform word that name its character set.
constexpr int32_t charSetWordMask = 0x0FFFFF00;
constexpr int32_t engineCharSetWord = 0x100;
constexpr int32_t otherCharSetWord = 0x100000;
// The window system's character set of symbol fonts.
constexpr int32_t symbolCharSet = 2;
constexpr int16_t keptOffsetsExtend = 32;

void LoadBlock(DocumentRecord* document, TextBlock* block) {
    document->procs.loadTextBlockProc(document, block);
}

void MarkSelectPointsStale(DocumentRecord* document) {
    if (document->selectPoints == nullptr) return;
    WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        const size_t marked = document->rangeCount == 0 ? 2 : size_t{2} * document->rangeCount;
        for (SelectPoint& point : points.first(std::min(marked, points.size()))) point.flags |= SelectPointFlags::stale;
    });
}

void DropBlockCharLocs(DocumentRecord* document, const TextBlock& block) {
    kxInvalidateCharLocsRange(document, block.startOffset, std::max(block.endOffset, block.startOffset + 1));
}

int32_t CountMarks(MemoryRef text, int32_t begin, int32_t end) {
    return WithRecords<uint8_t>(text, [&](std::span<uint8_t> bytes) {
        return static_cast<int32_t>(std::count(bytes.begin() + begin, bytes.begin() + end, nestedTextMark));
    });
}

// Moves the last `count` refs of `from` to the front of `to`, in order.
void MoveTrailingRefs(MemoryRef from, MemoryRef to, int32_t count) {
    const int32_t fromCount = GetMemorySize(from);
    count = std::clamp(count, 0, fromCount);
    if (count == 0) return;
    InsertMemory(to, 0, count);
    UnuseMemory(to);
    const auto* source = static_cast<const NestedTextRef*>(UseMemory(from));
    auto* destination = static_cast<NestedTextRef*>(UseMemory(to));
    std::memcpy(destination, source + (fromCount - count), sizeof(NestedTextRef) * static_cast<size_t>(count));
    UnuseMemory(to);
    UnuseMemory(from);
    SetMemorySize(from, fromCount - count);
}

// Inserts all of `source`'s records (of the same size) at the front of `destination`, and empties `source`.
void PrependRecords(MemoryRef source, MemoryRef destination) {
    const int32_t count = GetMemorySize(source);
    if (count == 0) return;
    const uint16_t recordSize = GetMemoryRecSize(source);
    InsertMemory(destination, 0, count);
    UnuseMemory(destination);
    const void* from = UseMemory(source);
    void* to = UseMemory(destination);
    std::memcpy(to, from, static_cast<size_t>(recordSize) * static_cast<size_t>(count));
    UnuseMemory(destination);
    UnuseMemory(source);
    SetMemorySize(source, 0);
}

void DisposeBlockParts(TextBlock& block) {
    block.linePoints = DisposeNonNilMemory(block.linePoints);
    block.textRef = DisposeNonNilMemory(block.textRef);
    block.nestedTextList = DisposeNonNilMemory(block.nestedTextList);
}

// The block at `index` gives its text and refs to the next one, which then starts where it started.
void MergeIntoNext(DocumentRecord* document, std::span<TextBlock> blocks, size_t index) {
    TextBlock& block = blocks[index];
    TextBlock& next = blocks[index + 1];
    LoadBlock(document, &block);
    LoadBlock(document, &next);
    block.loadFlags |= TextLoadFlags::changed;
    next.loadFlags |= TextLoadFlags::changed;
    DropBlockCharLocs(document, next);
    next.startOffset = block.startOffset;
    UnionExtent(&block.bounds, &next.bounds, &next.bounds);
    PrependRecords(block.textRef, next.textRef);
    PrependRecords(block.nestedTextList, next.nestedTextList);
    next.flags = textChangedFlags;
}

// Splits the block at `index` after `keep` bytes; the new block follows it. The list must not be in use.
// Whether the block's text is as its document's file holds it, so that it can be dropped and read again.
bool ReloadableFromFile(const DocumentRecord* document, const TextBlock& block) {
    return document->textReadRefCon != 0 && document->textReadProc != nullptr &&
           !Has(block.loadFlags, TextLoadFlags::changed);
}

void SplitBlock(DocumentRecord* document, uint16_t index, int32_t keep) {
    TextBlock block{};
    GetMemoryRecord(document->textBlocks, index, &block);
    const int32_t length = BlockLength(block);
    // A split moves no byte of the file: both halves can still be read from there.
    const bool reloadable = ReloadableFromFile(document, block);
    MemoryRef rest = WithDocumentId(
        document, [&](MemoryGlobals* memory) { return kxAllocateNewRef(memory, 1, length - keep, textExtend, false); });
    {
        const uint8_t* source = static_cast<const uint8_t*>(UseMemory(block.textRef));
        uint8_t* destination = static_cast<uint8_t*>(UseMemory(rest));
        std::memcpy(destination, source + keep, static_cast<size_t>(length - keep));
        UnuseMemory(rest);
        UnuseMemory(block.textRef);
    }
    SetMemoryPurge(rest, PurgePriority::text, false);
    TextBlock added{};
    InitTextBlock(document, block.startOffset + keep, rest, &added, false);
    added.bounds.top = added.bounds.bottom = block.bounds.bottom;
    if (reloadable) {
        const bool wide = Has(block.loadFlags, TextLoadFlags::wideInFile);
        added.loadFlags = block.loadFlags;
        added.filePosition = block.filePosition + (wide ? 2 * keep : keep);
    } else {
        added.loadFlags |= TextLoadFlags::changed;
    }
    // The old block keeps one ref for each mark it keeps; bare bytes 7 among inserted text have none.
    const int32_t refs = GetMemorySize(block.nestedTextList);
    if (refs != 0) {
        const int32_t kept = std::min(refs, CountMarks(block.textRef, 0, keep));
        MoveTrailingRefs(block.nestedTextList, added.nestedTextList, refs - kept);
    }
    SetMemorySize(block.textRef, keep);
    block.endOffset = block.startOffset + keep;
    block.flags = textChangedFlags;
    if (!reloadable) block.loadFlags |= TextLoadFlags::changed;
    DropBlockCharLocs(document, block);
    // A long insertion is split once for every block it fills: the list grows geometrically, not a record at a time.
    ReserveRecords(document->textBlocks, GetMemorySize(document->textBlocks) + 1);
    TextBlock* slot = static_cast<TextBlock*>(InsertMemory(document->textBlocks, index + 1, 1));
    *slot = added;
    slot[-1] = block;
    UnuseMemory(document->textBlocks);
    // A block that grew far past the limit (a paste fills one block before it is split) gives back the room it
    // no longer needs. The split is whole by now, so a refused shrink only keeps the room.
    static_cast<void>(Try(document->globals->memGlobals, [&] { CompactMemory(block.textRef); }));
}

}  // namespace

TextBlock* kxFindTextBlock(DocumentRecord* document, int32_t offset, uint16_t* index, bool format, bool load) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    const auto last = blocks.end() - 1;
    const auto found =
        std::min(std::ranges::upper_bound(blocks.begin(), last, offset, {}, &TextBlock::endOffset), last);
    TextBlock* const block = &*found;
    if (index != nullptr) *index = static_cast<uint16_t>(found - blocks.begin());
    if (format) kxFormatBlock(document, block, nullptr, load ? 1 : 0);
    if (load) LoadBlock(document, block);
    return block;
}

uint8_t* kxUseTextAtOffset(DocumentRecord* document, int32_t offset, MemoryRef* text, int32_t* bytesLeft) {
    if (offset < 0 || offset >= document->textLength) {
        if (text != nullptr) *text = nullptr;
        if (bytesLeft != nullptr) *bytesLeft = 0;
        return nullptr;
    }
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    const MemoryRef ref = block->textRef;
    const int32_t inBlock = offset - block->startOffset;
    if (bytesLeft != nullptr) *bytesLeft = block->endOffset - offset;
    UnuseMemory(document->textBlocks);
    if (text != nullptr) *text = ref;
    return static_cast<uint8_t*>(UseMemory(ref)) + inBlock;
}

int32_t kxPinOffset(DocumentRecord* document, int32_t offset) {
    if (offset == currentPosition) return kxGetInsertionOffset(document);
    return std::clamp(offset, 0, document->textLength);
}

void InitTextBlock(DocumentRecord* document, int32_t startOffset, MemoryRef text, TextBlock* block, bool noText) {
    *block = TextBlock{};
    block->startOffset = startOffset;
    block->endOffset = startOffset + (text != nullptr ? GetMemorySize(text) : 0);
    block->charSetKind = CharSetKind::engine;
    block->flags = textChangedFlags;
    WithDocumentId(document, [&](MemoryGlobals* memory) {
        block->linePoints = kxAllocateNewRef(memory, sizeof(LinePoint), 2, linePointExtend, true);
        SetMemoryPurge(block->linePoints, PurgePriority::lineRecords, false);
        WithRecords<LinePoint>(block->linePoints, [](std::span<LinePoint> points) {
            points[0].flags = LinePointFlags::lineEnd | LinePointFlags::lineStart;
            points[1].flags = terminatorFlags;
        });
        block->nestedTextList = kxAllocateNewRef(memory, sizeof(NestedTextRef), 0, nestedListExtend, false);
        if (text != nullptr) {
            block->textRef = text;
        } else if (!noText) {
            block->textRef = kxAllocateNewRef(memory, 1, 0, textExtend, false);
            SetMemoryPurge(block->textRef, PurgePriority::text, false);
        }
        return 0;
    });
}

namespace {

// The first block from `index` on that a normalising pass has work for (empty, to be merged into the next, or
// over the limit), or `count` when none has; the list is held once for the search.
int32_t NextBlockToNormalize(DocumentRecord* document, int32_t index, int32_t count, int32_t maxBlock) {
    return WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        for (; index < count; ++index) {
            const TextBlock& block = blocks[static_cast<size_t>(index)];
            const int32_t length = BlockLength(block);
            const bool merges = Has(block.flags, TextBlockFlags::mergeIntoNext) && index != count - 1;
            if (length == 0 || length > maxBlock || merges) break;
        }
        return index;
    });
}

// Where a normalising pass stands: the blocks it is to visit, and what it has done.
struct NormalizePass {
    int32_t count;
    bool changed = false;
    bool removed = false;
};

// Sets `flags` on the block at `index` and tells the enclosing text that this one changed.
void FlagBlock(DocumentRecord* document, int32_t index, TextBlockFlags flags) {
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) { blocks[index].flags |= flags; });
    kxMarkNestedTextChanged(document);
}

// Marks the blocks from `first` up to `end` as moved and tells the enclosing text that this one changed.
void FlagBlocksMoved(DocumentRecord* document, int32_t first, int32_t end) {
    if (first >= end) return;
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks.subspan(static_cast<size_t>(first), static_cast<size_t>(end - first))) {
            block.flags |= TextBlockFlags::moved;
        }
    });
    kxMarkNestedTextChanged(document);
}

// Merges the block at `index` into the next when it asks for that and is not the last, then removes it when
// it is empty, unless it is the only block of an empty text. False when the pass has no block left to visit.
bool MergeOrRemoveBlock(DocumentRecord* document, int32_t index, NormalizePass* pass) {
    TextBlock block{};
    GetMemoryRecord(document->textBlocks, index, &block);
    const bool last = index == pass->count - 1;
    MarkSelectPointsStale(document);
    if (BlockLength(block) != 0) {
        pass->changed = true;
        WithRecords<TextBlock>(document->textBlocks,
                               [&](std::span<TextBlock> blocks) { MergeIntoNext(document, blocks, index); });
        GetMemoryRecord(document->textBlocks, index, &block);
    }
    if (block.startOffset == 0 && last) return false;
    pass->changed = true;
    pass->removed = true;
    DropBlockCharLocs(document, block);
    DisposeBlockParts(block);
    DeleteMemory(document->textBlocks, index, 1);
    --pass->count;
    if (index == pass->count) return false;
    FlagBlock(document, index, textChangedFlags);
    return true;
}

// Asks the document's split procedure where to split the block at `index`, its text loaded and kept in memory
// meanwhile; the procedure itself says whether it changed the block.
int32_t AskSplitOffset(DocumentRecord* document, int32_t index) {
    return WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        TextBlock& current = blocks[index];
        LoadBlock(document, &current);
        current.loadFlags |= TextLoadFlags::beingFormatted;
        const int32_t at = document->procs.splitTextBlockProc(document, &current);
        current.loadFlags = current.loadFlags & ~TextLoadFlags::beingFormatted;
        if (!ReloadableFromFile(document, current)) current.loadFlags |= TextLoadFlags::changed;
        return at;
    });
}

// Splits the block at `index` where its split procedure says, when that is inside it; true when it did.
bool SplitBlockAsked(DocumentRecord* document, int32_t index, int32_t length, NormalizePass* pass) {
    const int32_t split = AskSplitOffset(document, index);
    if (split <= 0 || split >= length) return false;
    MarkSelectPointsStale(document);
    pass->changed = true;
    SplitBlock(document, static_cast<uint16_t>(index), split);
    // The new block is passed over; the blocks after it are still the pass's.
    ++pass->count;
    return true;
}

}  // namespace

Bool16 kxNormalizeTextBlocks(DocumentRecord* document) {
    const int32_t maxBlock = document->globals->maxBlockSize;
    NormalizePass pass{GetMemorySize(document->textBlocks)};
    int32_t index = 0;
    // The blocks made by splits are passed over, so the pass visits only the blocks it started with.
    while (index < pass.count) {
        // Those that want nothing are passed over together: before a block changes as they are, after it
        // marked as moved.
        const int32_t next = NextBlockToNormalize(document, index, pass.count, maxBlock);
        if (pass.changed) FlagBlocksMoved(document, index, std::min(next + 1, pass.count));
        index = next;
        if (index == pass.count) break;
        TextBlock block{};
        GetMemoryRecord(document->textBlocks, index, &block);
        const int32_t length = BlockLength(block);
        if ((Has(block.flags, TextBlockFlags::mergeIntoNext) && index != pass.count - 1) || length == 0) {
            if (!MergeOrRemoveBlock(document, index, &pass)) break;
            continue;
        }
        if (length > maxBlock && SplitBlockAsked(document, index, length, &pass)) ++index;
        ++index;
    }
    document->editsSinceNormalise = 0;
    // Storage is given back when blocks went; a list that only grew keeps the room its splits reserved.
    if (pass.removed) CompactMemory(document->textBlocks);
    return pass.changed ? 1 : 0;
}

Bool16 NormalizeTextBlocksWithinLimit(DocumentRecord* document) {
    if (kxNormalizeTextBlocks(document) == 0) return 0;
    // What further passes would do, block by block: a block still over the limit is split again, its first half
    // before its second, until the pieces fit or the split procedure declines. The splits are those repeated
    // passes make, but each new record goes in right after its block, not into the middle of a list of thousands.
    const int32_t limit = document->globals->maxBlockSize;
    int32_t firstSplit = -1;
    for (int32_t index = 0; index < GetMemorySize(document->textBlocks); ++index) {
        for (;;) {
            TextBlock block{};
            GetMemoryRecord(document->textBlocks, index, &block);
            const int32_t length = BlockLength(block);
            NormalizePass pass{GetMemorySize(document->textBlocks)};
            if (length <= limit || !SplitBlockAsked(document, index, length, &pass)) break;
            if (firstSplit < 0) firstSplit = index;
        }
    }
    // As a pass marks the blocks it passes over after a change.
    if (firstSplit >= 0) FlagBlocksMoved(document, firstSplit, GetMemorySize(document->textBlocks));
    return 1;
}

Bool16 SplitOverflowingBlock(DocumentRecord* document, int32_t offset) {
    uint16_t found = 0;
    const TextBlock* const block = kxFindTextBlock(document, offset, &found, false, false);
    const int32_t length = BlockLength(*block);
    const bool bare = block->nestedTextList == nullptr || GetMemorySize(block->nestedTextList) == 0;
    UnuseMemory(document->textBlocks);
    if (length <= document->globals->maxBlockSize || !bare) return 0;
    const int32_t index = found;
    NormalizePass pass{GetMemorySize(document->textBlocks)};
    if (!SplitBlockAsked(document, index, length, &pass)) return 0;
    // As a pass marks the blocks it passes over after a change.
    FlagBlocksMoved(document, index + 2, GetMemorySize(document->textBlocks));
    return 1;
}

void kxRemoveTextBlocks(DocumentRecord* document, int32_t first, int32_t count) {
    const int32_t total = GetMemorySize(document->textBlocks);
    first = std::clamp(first, 0, total);
    count = std::clamp(count, 0, total - first);
    if (count == 0) return;
    MarkSelectPointsStale(document);
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks.subspan(static_cast<size_t>(first), static_cast<size_t>(count))) {
            DisposeBlockParts(block);
        }
    });
    DeleteMemory(document->textBlocks, first, count);
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        const std::span later = blocks.subspan(static_cast<size_t>(first));
        if (!later.empty()) later.front().flags |= textChangedFlags;
        for (TextBlock& block : later) block.flags |= TextBlockFlags::moved;
    });
    kxMarkNestedTextChanged(document);
    CompactMemory(document->textBlocks);
}

int32_t kxFindSplitPoint(DocumentRecord* document, TextBlock* block, const uint8_t* text, int32_t windowStart,
                         int32_t windowLength, CharClass wanted) {
    const int32_t length = BlockLength(*block);
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset + windowStart, &walk, 1);
    auto classesAt = [&](int32_t position, CharClass mask) {
        kxSetWalkStyle(&walk, block->startOffset + position);
        return walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0, length, position, mask);
    };
    int32_t position = windowStart;
    int32_t steps = 0;
    bool found = false;
    for (; steps < windowLength && position < length; ++steps, ++position) {
        if (Raw(classesAt(position, wanted)) != 0) {
            found = true;
            break;
        }
    }
    int32_t answer = 0;
    if (found) {
        ++position;
        ++steps;
        while (steps <= windowLength && position < length && Raw(classesAt(position, insideCharacter)) != 0) {
            ++position;
            ++steps;
        }
        if (steps <= windowLength) {
            kxSetWalkStyle(&walk, block->startOffset + std::min(position, length - 1));
            const bool inTable = walk.par != nullptr && walk.par->tableColumns != 0;
            answer = (wanted != CharClass::paragraphEnd && inTable) ? -1 : position;
        }
    }
    kxPrepareStyleWalk(document, 0, nullptr, 1);
    return answer;
}

int32_t kxDefaultDocumentSplitTextBlockProc(DocumentRecord* document, TextBlock* block) {
    LoadBlock(document, block);
    const int32_t length = BlockLength(*block);
    const int32_t quarter = length / 4;
    const int32_t eighth = quarter / 2;
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    int32_t split =
        kxFindSplitPoint(document, block, text, quarter + eighth, 2 * quarter - eighth, CharClass::paragraphEnd);
    if (split == 0) split = kxFindSplitPoint(document, block, text, quarter, 2 * quarter, CharClass::paragraphEnd);
    if (split == 0) {
        split = kxFindSplitPoint(document, block, text, quarter + eighth, 2 * quarter - eighth, CharClass::breakAfter);
    }
    if (split == 0) {
        StyleWalk walk{};
        kxPrepareStyleWalk(document, block->startOffset + length / 2, &walk, 1);
        split = length / 2;
        while (split < length) {
            kxSetWalkStyle(&walk, block->startOffset + split);
            const bool inTable = walk.par != nullptr && walk.par->tableColumns != 0;
            const CharClass inside = walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0,
                                                                    length, split, insideCharacter);
            if (!inTable && Raw(inside) == 0) break;
            ++split;
        }
        if (split >= length) split = 0;
        kxPrepareStyleWalk(document, 0, nullptr, 1);
    }
    UnuseMemory(block->textRef);
    return std::max(split, 0);
}

void kxDefaultDocumentLoadTextBlockProc(DocumentRecord* document, TextBlock* block) {
    if (document->textReadProc == nullptr || document->textReadRefCon == 0 || block->textRef != nullptr) return;
    const bool wide = Has(block->loadFlags, TextLoadFlags::wideInFile);
    // Text kept as 16-bit characters occupies two bytes per character of the block in the file.
    int32_t count = wide ? 2 * BlockLength(*block) : BlockLength(*block);
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef text = WithDocumentId(
        document, [&](MemoryGlobals* globals) { return kxAllocateNewRef(globals, 1, count, textExtend, false); });
    SetMemoryPurge(text, PurgePriority::text, false);
    int32_t position = block->filePosition;
    const int32_t wanted = count;
    FailureCode read = wanted == 0 ? FailureCode::none
                                   : document->textReadProc(UseMemory(text), FilterIOVerb::ioTransfer, &position,
                                                            &count, document->textReadRefCon);
    if (wanted != 0) UnuseMemory(text);
    // A read that brought fewer bytes than the block covers would leave the rest as text no one wrote.
    if (read == FailureCode::none && count != wanted) read = FailureCode::ioFailed;
    if (read != FailureCode::none) {
        DisposeMemory(text);
        RaiseFailure(memory, read, reinterpret_cast<intptr_t>(document->selfRef));
        return;
    }
    block->textRef = text;
    kxConvertBlockFromUnicode(document, block);
    if (!wide) {
        // The file holds the bytes as they came, so a reload is translated again even though the dropped text
        // had been translated.
        const CharSetKind fileKind = CharSetKindOf(document->sourcePlatform);
        if (fileKind != CharSetKind::engine) {
            block->charSetKind = fileKind;
            kxTranslateBlockCharSet(document, block, nullptr);
        }
    }
}

namespace {

// Whether the block's text is held as 16-bit characters rather than its bytes.
bool HeldAsWideText(const TextBlock& block) {
    return block.textRef != nullptr && GetByteSize(block.textRef) != BlockLength(block);
}

bool LooksLikeMark(const uint8_t* bytes) {
    return (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
}

// The font of the style in force at the walk.
const FontInfo* WalkFont(const StyleWalk& walk) {
    return walk.font;
}

}  // namespace

void kxConvertBlockToUnicode(DocumentRecord* document, TextBlock* block) {
    LoadBlock(document, block);
    const int32_t length = BlockLength(*block);
    if (length == 0) {
        ResetMemory(block->textRef, 2, textExtend);
        return;
    }
    if (HeldAsWideText(*block)) {
        if (GetMemoryRecSize(block->textRef) == 2) return;
        const int32_t characters = GetByteSize(block->textRef) / 2;
        MemoryRef wide = WithDocumentId(document, [&](MemoryGlobals* memory) {
            return kxAllocateNewRef(memory, 2, characters, wideTextExtend, false);
        });
        uint16_t* const destination = static_cast<uint16_t*>(UseMemory(wide));
        std::memcpy(destination, UseMemory(block->textRef), static_cast<size_t>(characters) * 2);
        UnuseMemory(block->textRef);
        const int32_t kept = StripByteOrderMark(destination, characters, 0);
        UnuseMemory(wide);
        SetMemorySize(wide, kept);
        CopyMemoryBlock(wide, block->textRef);
        DisposeMemory(wide);
        return;
    }
    MemoryRef wide = WithDocumentId(
        document, [&](MemoryGlobals* memory) { return kxAllocateNewRef(memory, 2, length, wideTextExtend, false); });
    const uint8_t* const bytes = static_cast<const uint8_t*>(UseMemory(block->textRef));
    uint16_t* const characters = static_cast<uint16_t*>(UseMemory(wide));
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, 0);
    int32_t written = 0;
    for (int32_t position = 0; position < length;) {
        kxSetWalkStyle(&walk, block->startOffset + position);
        const int32_t runEnd = walk.nextStyleRun != nullptr ? walk.nextStyleRun->offset - block->startOffset : length;
        const int32_t pieceEnd = std::clamp(runEnd, position + 1, length);
        // These are bytes, even where two of them read as a byte-order mark: such a pair is not handed over as
        // one piece, so that the procedure cannot take it for 16-bit text.
        int32_t from = position;
        if (pieceEnd - from >= 2 && LooksLikeMark(bytes + from)) {
            written += walk.style->procs.textToUnicodeProc(bytes + from, characters + written, WalkFont(walk), 1);
            ++from;
        }
        written +=
            walk.style->procs.textToUnicodeProc(bytes + from, characters + written, WalkFont(walk), pieceEnd - from);
        position = pieceEnd;
    }
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    UnuseMemory(wide);
    UnuseMemory(block->textRef);
    if (written < length) SetMemorySize(wide, std::max(written, 0));
    CopyMemoryBlock(wide, block->textRef);
    DisposeMemory(wide);
}

void kxConvertBlockFromUnicode(DocumentRecord* document, TextBlock* block) {
    if (block->textRef == nullptr) return;
    const int32_t length = BlockLength(*block);
    if (!HeldAsWideText(*block)) {
        if (GetMemoryRecSize(block->textRef) != 1) ResetMemory(block->textRef, 1, textExtend);
        return;
    }
    const int32_t characters = GetByteSize(block->textRef) / 2;
    // Each style run's characters become its bytes, in place: a run never writes more bytes than characters.
    uint8_t* const text = static_cast<uint8_t*>(UseMemory(block->textRef));
    StyleWalk walk{};
    kxPrepareStyleWalk(document, block->startOffset, &walk, 0);
    int32_t written = 0;
    for (int32_t position = 0; position < std::min(length, characters);) {
        kxSetWalkStyle(&walk, block->startOffset + position);
        const int32_t runEnd = walk.nextStyleRun != nullptr ? walk.nextStyleRun->offset - block->startOffset : length;
        const int32_t pieceEnd = std::clamp(runEnd, position + 1, std::min(length, characters));
        uint16_t piece[256];
        for (int32_t from = position; from < pieceEnd;) {
            const int32_t take = std::min<int32_t>(pieceEnd - from, 256);
            std::memcpy(piece, text + 2 * static_cast<size_t>(from), static_cast<size_t>(take) * 2);
            written += walk.style->procs.unicodeToTextProc(piece, text + written, WalkFont(walk), take);
            from += take;
        }
        position = pieceEnd;
    }
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    UnuseMemory(block->textRef);
    // The block keeps its length whatever the conversions gave: missing bytes read as 0.
    written = std::clamp(written, 0, length);
    const int32_t bytes = GetByteSize(block->textRef);
    if (GetMemoryRecSize(block->textRef) != 1) {
        MemoryRef narrow = DuplicateMemory(block->textRef);
        ResetMemory(block->textRef, 1, textExtend);
        SetMemorySize(block->textRef, length);
        std::memcpy(UseMemory(block->textRef), UseMemory(narrow), static_cast<size_t>(written));
        UnuseMemory(narrow);
        UnuseMemory(block->textRef);
        DisposeMemory(narrow);
    } else {
        SetMemorySize(block->textRef, std::max(bytes, length));
        SetMemorySize(block->textRef, length);
    }
    if (written < length) {
        uint8_t* const tail = static_cast<uint8_t*>(UseMemory(block->textRef));
        std::memset(tail + written, 0, static_cast<size_t>(length - written));
        UnuseMemory(block->textRef);
    }
}

int32_t kxCountTextBlocks(DocumentRef document) {
    return WithRecord<DocumentRecord>(document,
                                      [](DocumentRecord* record) { return GetMemorySize(record->textBlocks); });
}

uint16_t kxGetTextBlockAt(DocumentRef document, int32_t offset, TextBlock* block, Bool16 prepare) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    uint16_t index = 0;
    const TextBlock* found = kxFindTextBlock(record, kxPinOffset(record, offset), &index, prepare != 0, prepare != 0);
    *block = *found;
    UnuseMemory(record->textBlocks);
    UnuseMemory(document);
    return index;
}

void kxJoinBlocksAtLineEnds(DocumentRef document) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const uint8_t paragraphEnd = static_cast<uint8_t>(record->globals->paragraphEndChar);
    const uint8_t lineEnd = static_cast<uint8_t>(record->globals->lineEndChar);
    int32_t index = 0;
    while (index + 1 < GetMemorySize(record->textBlocks)) {
        TextBlock block{};
        GetMemoryRecord(record->textBlocks, index, &block);
        if (BlockLength(block) == 0) {
            ++index;
            continue;
        }
        const bool endsLine = WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
            LoadBlock(record, &blocks[index]);
            const uint8_t lastByte =
                WithRecords<uint8_t>(blocks[index].textRef, [](std::span<uint8_t> bytes) { return bytes.back(); });
            return lastByte == paragraphEnd || lastByte == lineEnd;
        });
        if (endsLine) {
            ++index;
            continue;
        }
        WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
            TextBlock& current = blocks[index];
            TextBlock& next = blocks[index + 1];
            LoadBlock(record, &next);
            PrependRecords(current.textRef, next.textRef);
            PrependRecords(current.nestedTextList, next.nestedTextList);
            next.startOffset = current.startOffset;
            next.flags |= TextBlockFlags::needsLayout;
            Clear(next.flags, TextBlockFlags::formatted);
            next.loadFlags |= TextLoadFlags::changed;
            DropBlockCharLocs(record, next);
            DisposeBlockParts(current);
        });
        DeleteMemory(record->textBlocks, index, 1);
    }
    UnuseMemory(document);
}

void kxTranslateBlockCharSet(DocumentRecord* document, TextBlock* block, MemoryRef* kept) {
    if (document->charTable == nullptr && document->symbolCharTable == nullptr) return;
    if (block->textRef == nullptr || block->charSetKind == CharSetKind::engine) return;
    StyleWalk walk;
    kxPrepareStyleWalk(document, block->startOffset, &walk, 0);
    const std::span text = UseRecords<uint8_t>(block->textRef);
    // The walk and the text are released even when the list of kept bytes cannot grow.
    const FailureCode failure = Try(document->globals->memGlobals, [&] {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] < 0x80) continue;
            const int32_t offset = block->startOffset + static_cast<int32_t>(i);
            kxSetWalkStyle(&walk, offset);
            const bool symbol = walk.font != nullptr && walk.font->charSet == symbolCharSet;
            const uint8_t* const table = symbol ? document->symbolCharTable : document->charTable;
            if (table == nullptr) continue;
            const uint8_t mapped = table[text[i] - 0x80];
            if (mapped != 0) {
                text[i] = mapped;
            } else if (kept != nullptr) {
                MemoryGlobals* const memory = document->globals->memGlobals;
                if (*kept == nullptr) *kept = kxAllocateNewRef(memory, sizeof(int32_t), 0, keptOffsetsExtend, 0);
                ReserveRecords(*kept, GetMemorySize(*kept) + 1);
                *static_cast<int32_t*>(AppendMemory(*kept, 1, false)) = offset;
                UnuseMemory(*kept);
            }
        }
    });
    UnuseMemory(block->textRef);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    if (failure != FailureCode::none) {
        RaiseFailure(document->globals->memGlobals, failure, 0);
        return;
    }
    block->charSetKind = CharSetKind::engine;
}

CharSetKind CharSetKindOf(int32_t platformWord) {
    switch (platformWord & charSetWordMask) {
        case 0: return CharSetKind::macintosh;
        case otherCharSetWord: return CharSetKind::other;
        default: return CharSetKind::engine;
    }
}

bool IsEngineCharSetKind(int32_t platformWord) {
    return (platformWord & charSetWordMask) == engineCharSetWord;
}

}  // namespace kx
