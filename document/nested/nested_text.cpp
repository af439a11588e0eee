/*
 * Embeds whole texts inside a document's text: a mark byte in a block stands for one, and the k-th
 * mark of a block belongs to the k-th entry of its nestedTextList. Entering a nested text saves
 * the document's live fields on the nesting stack and loads the text's own, so code that works on
 * the current text works on it unchanged. Leaving stores them back and pops, so enters and leaves
 * must pair, innermost first. Inserting, copying and disposing work on marks and entries by
 * position, and a change is passed outwards to the main-text block that holds the anchor.
 */
#include "document/nested/nested_text.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_layout.h"
#include "document/text/blocks.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "layout/hit_test.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/purge.h"
#include "memory/record_array.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int16_t textExtend = 16;
constexpr int16_t nestedListExtend = 8;
constexpr int16_t runExtend = 2;
constexpr int16_t slotExtend = 4;
constexpr int16_t pathExtend = 2;
constexpr TextBlockFlags newBlockFlags = TextBlockFlags::recount | TextBlockFlags::needsLayout;
// A named object rather than a bare value, because kxInsert is handed its address as the one byte
// to insert.
constexpr uint8_t markByte = nestedTextMark;

// The record size is narrowed to 16 bits on the way, so T must be smaller than 65,536 bytes.
template <typename T>
MemoryRef Allocate(MemoryGlobals* memory, int32_t count, int16_t extend) {
    return kxAllocateNewRef(memory, static_cast<uint16_t>(sizeof(T)), count, extend, 1);
}

// A null list counts as empty, so callers can bound an index or a loop with it without testing the
// ref first.
int32_t ListSize(MemoryRef list) {
    return list != nullptr ? GetMemorySize(list) : 0;
}

// Taken from the memory block itself, not from endOffset - startOffset, so a bound computed from
// it fits the bytes that are really there. A block with no text ref has none.
int32_t BlockBytes(const TextBlock* block) {
    return block->textRef != nullptr ? GetMemorySize(block->textRef) : 0;
}

// The marks among the block's bytes [from, to).
int32_t MarksIn(const TextBlock* block, int32_t from, int32_t to) {
    // Both ends are pulled into the block, and `to` is kept from falling below `from`. With 10
    // bytes, a range of 4 to 50 looks at bytes 4 to 9, and 12 to 20 becomes 10 to 10.
    const int32_t length = BlockBytes(block);
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    // Leaving here also covers a block without a text ref: its length is 0, so both ends are 0 and
    // the null ref is not used below.
    if (from == to) return 0;
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block->textRef));
    const auto count = std::count(bytes + from, bytes + to, markByte);
    UnuseMemory(block->textRef);
    return static_cast<int32_t>(count);
}

// An index outside the list answers null just as an empty entry does, so a mark that has no listed
// text and an entry that was cleared look the same to the caller.
NestedTextRef ListEntry(MemoryRef list, int32_t index) {
    if (index < 0 || index >= ListSize(list)) return nullptr;
    NestedTextRef text = nullptr;
    GetMemoryRecord(list, index, &text);
    return text;
}

// Record 0 is where the facts about the text as a whole are read from, such as parentText,
// anchorOffset and currentRecord. The result is a copy whose refs still name the text's own
// blocks; a changed field reaches the text only if the record is put back.
NestedTextContext FirstRecord(NestedTextRef text) {
    NestedTextContext record{};
    GetMemoryRecord(text, 0, &record);
    return record;
}

MemoryGlobals* MemoryOf(DocumentRecord* document) {
    return document->globals->memGlobals;
}

// Serves the callers of kxDuplicateNestedText, which catches its failures and answers null. They
// raise again from that null, so the first failure's code is gone and outOfMemory is what goes on.
void RaiseOutOfMemory(MemoryGlobals* memory) {
    RaiseFailure(memory, FailureCode::outOfMemory, 0);
}

// Saves the document's per-text fields into `record` (`save`) or loads them from it.
void ExchangeFields(DocumentRecord* document, NestedTextContext* record, bool save) {
    // Only refs and plain values cross over, and no block is duplicated. After a save both sides
    // name the same memory, but a length or a ref that changes later on one side is out of date on
    // the other until the next exchange.
    if (save) {
        record->textLength = document->textLength;
        record->textBlocks = document->textBlocks;
        record->styleRuns = document->styleRuns;
        record->parRuns = document->parRuns;
        record->sourceLinks = document->sourceLinks;
        record->targetLinks = document->targetLinks;
        record->memoryId = document->memoryId;
        record->insertionStyle = document->insertionStyle;
        record->nestedField = document->nestedField;
        // Only the bits of perTextAttributes cross; the others stay as they are on the receiving
        // side. With a mask of 0x0F, say, a record of 0x52 and a document of 0x3C give 0x50 | 0x0C
        // = 0x5C.
        record->attributes = (record->attributes & ~perTextAttributes) | (document->attributes & perTextAttributes);
        return;
    }
    document->textLength = record->textLength;
    document->textBlocks = record->textBlocks;
    document->styleRuns = record->styleRuns;
    document->parRuns = record->parRuns;
    document->sourceLinks = record->sourceLinks;
    document->targetLinks = record->targetLinks;
    document->memoryId = record->memoryId;
    document->insertionStyle = record->insertionStyle;
    document->nestedField = record->nestedField;
    // The same mask in the other direction, so the document's remaining attributes survive
    // entering and leaving a text.
    document->attributes = (document->attributes & ~perTextAttributes) | (record->attributes & perTextAttributes);
}

// The chain of enclosing texts of `text` by their parent links, outermost first, `text` last.
MemoryRef ParentChain(MemoryGlobals* memory, NestedTextRef text) {
    // Starting from C, nested in B, nested in A, the list grows as C, then B C, then A B C, which
    // is the order EnterPath needs. The caller disposes of it.
    const MemoryRef chain = kxAllocateNewRef(memory, sizeof(NestedTextRef), 0, 3, 0);
    // The guard ends the walk should parent links ever form a ring: at most maxNestingDepth + 1
    // texts are taken.
    for (int32_t guard = 0; text != nullptr && guard <= maxNestingDepth; ++guard) {
        PushFrontRecord(chain, &text);
        text = FirstRecord(text).parentText;
    }
    return chain;
}

// Each entry is entered from the one before it, so the list must run from the outermost text
// inwards and the document must stand in the text that encloses the first entry. The list stays
// the caller's.
void EnterPath(DocumentRecord* document, MemoryRef path) {
    const int32_t count = GetMemorySize(path);
    for (int32_t i = 0; i < count; ++i) kxEnterNestedText(document, ListEntry(path, i));
}

// The fresh slot of character positions a record of a nested text carries.
void MakeCharLocs(MemoryGlobals* memory, CharLocsSlot* slot) {
    *slot = CharLocsSlot{};
    slot->positions = Allocate<int32_t>(memory, 0, slotExtend);
    slot->charTypes = Allocate<uint16_t>(memory, 0, slotExtend);
    SetMemoryPurge(slot->positions, PurgePriority::characterPositions, false);
    SetMemoryPurge(slot->charTypes, PurgePriority::characterPositions, false);
    // Minus one says that the slot holds no block's positions. MarkNestedTextRecordChanged tests
    // for the same value and leaves such a slot alone.
    slot->blockStart = -1;
    // The slot is labelled with the memory id that is current now, so the caller must have made
    // the text's own id current first. Changes to a record find its cached slots by comparing this
    // label with the record's memoryId.
    slot->documentId = memory->currentMemoryId;
}

MemoryRef DuplicateOrNull(MemoryRef block, int32_t memoryId) {
    return block != nullptr ? DuplicateMemoryWithID(block, memoryId) : nullptr;
}

// Gives every block of a copied block list copies of its own text, line records and nested-text list.
void DuplicateBlockContents(MemoryRef blockList, int32_t memoryId) {
    // The refs are replaced in place while the list is in use. Each copied nestedTextList still
    // names the nested texts of the original at this point; DuplicateBlockNestedTexts swaps those
    // for copies afterwards.
    const std::span blocks = UseRecords<TextBlock>(blockList);
    for (TextBlock& block : blocks) {
        block.textRef = DuplicateOrNull(block.textRef, memoryId);
        block.linePoints = DuplicateOrNull(block.linePoints, memoryId);
        block.nestedTextList = DuplicateOrNull(block.nestedTextList, memoryId);
    }
    UnuseMemory(blockList);
}

// A copied link list gets copies of the long texts of its links.
void DuplicateLinkTexts(MemoryRef links, int32_t memoryId) {
    if (links == nullptr) return;
    const std::span records = UseRecords<HyperlinkRecord>(links);
    // Copying the link array copied only the ref of each long text. Without this step a link and
    // its copy would share one block, and disposing of one text would take it from the other.
    for (HyperlinkRecord& link : records) link.longText = DuplicateOrNull(link.longText, memoryId);
    UnuseMemory(links);
}

// Moves the copied style runs to records of the target's table, each taking a use there; the insertion style is
// found or added there too, but holds no use, as it holds none in the source.
void RemapNestedStyleRuns(DocumentRecord* source, DocumentRecord* target, NestedTextContext* record) {
    auto remap = [&](uint16_t index, bool takeUse) -> uint16_t {
        // An index that names no record in the source's table has nothing to carry over. It passes
        // through unchanged and takes no use.
        if (index == noFormatIndex || index >= GetMemorySize(source->styles)) return index;
        StyleInfo style{};
        GetMemoryRecord(source->styles, index, &style);
        FontInfo font{};
        // A style whose font index is out of range is given the source's font 0. If the target
        // then answers a negative font index, its font 0 is used, so the style goes on with an
        // index of zero or more.
        if (style.fontIndex >= 0 && style.fontIndex < GetMemorySize(source->fonts)) {
            GetMemoryRecord(source->fonts, style.fontIndex, &font);
        } else {
            GetMemoryRecord(source->fonts, 0, &font);
        }
        const int16_t fontIndex = kxFindOrAddFont(target, &font);
        style.fontIndex = fontIndex < 0 ? int16_t{0} : fontIndex;
        // The font index must be translated before this lookup, because the style is matched
        // against the target's table, whose styles number their fonts by the target's font list.
        const uint16_t found = kxFindOrAddStyle(target, source, NotifyReason::copied, &style);
        if (takeUse) {
            // The table is opened only after the lookup, which may have added a record to it.
            WithRecords<StyleInfo>(target->styles, [&](std::span<StyleInfo> styles) {
                ++styles[found].useCount;
                kxAddSmallCapsUse(target, &styles[found], 1);
            });
        }
        return found;
    };
    const int32_t count = GetMemorySize(record->styleRuns);
    // The last run is the terminator and names no style, so the loop stops one short: of three
    // runs, 0 and 1 are remapped.
    for (int32_t i = 0; i + 1 < count; ++i) {
        FormatRun run{};
        GetMemoryRecord(record->styleRuns, i, &run);
        run.index = remap(run.index, true);
        PutRecord(record->styleRuns, i, &run);
    }
    record->insertionStyle = remap(record->insertionStyle, false);
}

void RemapNestedParRuns(DocumentRecord* source, DocumentRecord* target, NestedTextContext* record) {
    const int32_t count = GetMemorySize(record->parRuns);
    for (int32_t i = 0; i + 1 < count; ++i) {
        FormatRun run{};
        GetMemoryRecord(record->parRuns, i, &run);
        // As with styles, an index without a record in the source is left as it is and takes no
        // use.
        if (run.index == noFormatIndex || run.index >= GetMemorySize(source->pars)) continue;
        ParInfo par{};
        GetMemoryRecord(source->pars, run.index, &par);
        // Cleared before the lookup, so the target is searched by the paragraph's formatting
        // without the id and named style index it had in the source.
        par.parId = 0;
        par.namedStyleIndex = 0;
        run.index = kxFindOrAddPar(target, source, NotifyReason::copied, &par);
        // One use for each run, not for each distinct paragraph: two runs that end on the same
        // record add two. AddRunUses counts the same way, so giving the uses back later comes out
        // even.
        WithRecords<ParInfo>(target->pars, [&](std::span<ParInfo> pars) { ++pars[run.index].useCount; });
        PutRecord(record->parRuns, i, &run);
    }
}

// Copies every block of every record of `copy` (a byte copy of a nested text) under `memoryId`.
void DuplicateRecords(DocumentRecord* source, DocumentRecord* target, NestedTextRef copy, NestedTextRef parent,
                      int32_t memoryId) {
    MemoryGlobals* const memory = GetMemoryGlobals(copy);
    const int32_t count = GetMemorySize(copy);
    for (int32_t i = 0; i < count; ++i) {
        NestedTextContext record{};
        GetMemoryRecord(copy, i, &record);
        record.memoryId = memoryId;
        record.parentText = parent;
        // The byte copy brought the original's memory id, parent and self ref along. All three are
        // set anew, or the copy would take itself for the original.
        record.selfRef = copy;
        // Clear the refs first, so that a failure part-way leaves no ref to the source's blocks in the copy.
        const NestedTextContext original = record;
        record.textBlocks = record.styleRuns = record.parRuns = record.sourceLinks = record.targetLinks = nullptr;
        record.charLocs = CharLocsSlot{};
        PutRecord(copy, i, &record);
        record.textBlocks = DuplicateOrNull(original.textBlocks, memoryId);
        // Stored at once, because DuplicateBlockContents then fills the block list through its ref
        // and the record needs no further change for it.
        PutRecord(copy, i, &record);
        if (record.textBlocks != nullptr) DuplicateBlockContents(record.textBlocks, memoryId);
        record.styleRuns = DuplicateOrNull(original.styleRuns, memoryId);
        record.parRuns = DuplicateOrNull(original.parRuns, memoryId);
        record.sourceLinks = DuplicateOrNull(original.sourceLinks, memoryId);
        record.targetLinks = DuplicateOrNull(original.targetLinks, memoryId);
        PutRecord(copy, i, &record);
        DuplicateLinkTexts(record.sourceLinks, memoryId);
        DuplicateLinkTexts(record.targetLinks, memoryId);
        // Measured positions are not copied: a record that had a slot gets a fresh, empty one. The
        // memory id is switched around the call because MakeCharLocs labels the slot with the
        // current id, and it is put back straight after.
        if (original.charLocs.positions != nullptr) {
            const int32_t previous = memory->currentMemoryId;
            memory->currentMemoryId = memoryId;
            MakeCharLocs(memory, &record.charLocs);
            memory->currentMemoryId = previous;
        }
        PutRecord(copy, i, &record);
        // With a null source or target the run indexes stay as they are and no uses are taken.
        // That fits only a copy that goes on naming records of the same style and paragraph
        // tables.
        if (source != nullptr && target != nullptr) {
            if (record.styleRuns != nullptr) RemapNestedStyleRuns(source, target, &record);
            if (record.parRuns != nullptr) RemapNestedParRuns(source, target, &record);
            PutRecord(copy, i, &record);
        }
    }
}

// Empties entry `entry` of block `block` and everything after it. When a copy fails at block 1,
// entry 2, the entries before that point are already duplicates and stay; those from there on
// still name the source's texts, which a later disposal of the copied list must not reach. In the
// later blocks the clearing starts at entry 0.
void ClearEntriesFrom(MemoryRef blockList, int32_t block, int32_t entry) {
    const std::span blocks = UseRecords<TextBlock>(blockList);
    for (size_t b = static_cast<size_t>(block); b < blocks.size(); ++b) {
        const int32_t count = ListSize(blocks[b].nestedTextList);
        if (count == 0) continue;
        const std::span entries = UseRecords<NestedTextRef>(blocks[b].nestedTextList);
        for (int32_t i = b == static_cast<size_t>(block) ? entry : 0; i < count; ++i) {
            entries[static_cast<size_t>(i)] = nullptr;
        }
        UnuseMemory(blocks[b].nestedTextList);
    }
    UnuseMemory(blockList);
}

// The block and block offset of a text offset of the current text; the block list is released.
TextBlock BlockAt(DocumentRecord* document, int32_t offset, int32_t* index) {
    // kxFindTextBlock leaves the block list in use, so the block is copied out before the release.
    // Its refs still lead to the document's memory, but writing to the returned fields changes
    // nothing in the document.
    uint16_t at = 0;
    const TextBlock block = *kxFindTextBlock(document, offset, &at, false, true);
    UnuseMemory(document->textBlocks);
    if (index != nullptr) *index = at;
    return block;
}

void MarkBlocksForLayout(MemoryRef blockList) {
    if (blockList == nullptr) return;
    WithRecords<TextBlock>(blockList, [](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) block.flags |= TextBlockFlags::needsLayout;
    });
}

void CutRecordToText(DocumentRecord* document, NestedTextContext* record, const uint8_t* bytes, int32_t length,
                     int16_t styleId) {
    WithRecords<TextBlock>(record->textBlocks, [&](std::span<TextBlock> blocks) {
        TextBlock& first = blocks[0];
        // The resize comes before UseMemory, so that the address copied to is that of the block at
        // its new size.
        SetMemorySize(first.textRef, length);
        std::memcpy(UseMemory(first.textRef), bytes, static_cast<size_t>(length));
        UnuseMemory(first.textRef);
        first.startOffset = 0;
        first.endOffset = length;
        first.flags |= textChangedFlags;
    });
    record->textLength = length;
    for (const MemoryRef runs : {record->styleRuns, record->parRuns}) {
        // Two runs are left, one over the whole text and the terminator two past its end: for 5
        // bytes the offsets are 0 and 7. InitNestedTextRecord follows the same rule with 2 for an
        // empty text.
        SetMemorySize(runs, 2);
        WithRecords<FormatRun>(runs, [&](std::span<FormatRun> list) {
            list[0].offset = 0;
            list[1].offset = length + 2;
        });
    }
    if (styleId != 0) {
        uint16_t index = 0;
        // An id that is not found leaves the first run's style as it was. When it is found, the
        // style table is left in use and has to be released before going on.
        if (kxFindStyleById(document, styleId, &index) != nullptr) {
            UnuseMemory(document->styles);
            WithRecords<FormatRun>(record->styleRuns, [&](std::span<FormatRun> list) { list[0].index = index; });
        }
    }
    FormatRun first{};
    GetMemoryRecord(record->styleRuns, 0, &first);
    record->insertionStyle = first.index;
    if (first.index < GetMemorySize(document->styles)) {
        WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) { ++styles[first.index].useCount; });
    }
    for (const MemoryRef links : {record->sourceLinks, record->targetLinks}) {
        SetMemorySize(links, 1);
        WithRecords<HyperlinkRecord>(links, [&](std::span<HyperlinkRecord> list) {
            list[0] = HyperlinkRecord{};
            // What remains is the terminating link, an empty range at the same offset the run
            // lists end on.
            list[0].startOffset = list[0].endOffset = length + 2;
        });
    }
}

}  // namespace

// The stored number is fitted to the records that exist, so the answer can index the array
// directly: with two records, 5 gives 1 and -1 gives 0. The text must have at least one record,
// since record 0 is read first.
int32_t CurrentIndex(NestedTextRef text) {
    const std::span records = UseRecords<NestedTextContext>(text);
    const int32_t index = std::clamp(records[0].currentRecord, 0, static_cast<int32_t>(records.size()) - 1);
    UnuseMemory(text);
    return index;
}

// Gives the stored record as a copy. While the text is entered, its live length, runs and blocks
// are in the document, and the stored fields may lag behind until kxLeaveNestedText saves them.
NestedTextContext CurrentRecord(NestedTextRef text) {
    NestedTextContext record{};
    GetMemoryRecord(text, CurrentIndex(text), &record);
    return record;
}

// Life.

void InitNestedTextRecord(MemoryGlobals* memory, NestedTextContext* record) {
    // Sets up an empty text: one block without bytes, two line points, two runs in each run list
    // and one link in each link list. Plain fields such as textLength are not touched, so a caller
    // that starts from a used record resets them itself. The text's own memory id must be current,
    // because it goes into the slot's label.
    MakeCharLocs(memory, &record->charLocs);
    TextBlock block{};
    block.charSetKind = CharSetKind::engine;
    block.flags = newBlockFlags;
    block.textRef = kxAllocateNewRef(memory, 1, 0, textExtend, 0);
    SetMemoryPurge(block.textRef, PurgePriority::lineRecords, false);
    block.linePoints = Allocate<LinePoint>(memory, 2, 4);
    WithRecords<LinePoint>(block.linePoints, [](std::span<LinePoint> points) {
        // Even an empty text has one line: the first point both starts and ends it, and the second
        // is the terminator.
        points[0].flags = LinePointFlags::lineEnd | LinePointFlags::lineStart;
        points[1].flags = terminatorFlags;
    });
    block.nestedTextList = kxAllocateNewRef(memory, sizeof(NestedTextRef), 0, nestedListExtend, 0);
    record->textBlocks = Allocate<TextBlock>(memory, 1, 1);
    SetMemoryPurge(record->textBlocks, PurgePriority::never, false);
    PutRecord(record->textBlocks, 0, &block);
    record->styleRuns = Allocate<FormatRun>(memory, 2, runExtend);
    record->parRuns = Allocate<FormatRun>(memory, 2, runExtend);
    for (const MemoryRef runs : {record->styleRuns, record->parRuns}) {
        SetMemoryPurge(runs, PurgePriority::runLists, false);
        // Terminators stand at the text length plus 2, hence at 2 for an empty text. Code that
        // puts bytes in has to move them to length + 2, as CutRecordToText and kxInsertNestedText
        // do.
        WithRecords<FormatRun>(runs, [](std::span<FormatRun> list) { list[1].offset = 2; });
    }
    record->sourceLinks = Allocate<HyperlinkRecord>(memory, 1, 2);
    record->targetLinks = Allocate<HyperlinkRecord>(memory, 1, 2);
    for (const MemoryRef links : {record->sourceLinks, record->targetLinks}) {
        WithRecords<HyperlinkRecord>(links, [](std::span<HyperlinkRecord> list) {
            list[0].startOffset = 2;
            list[0].endOffset = 2;
        });
    }
}

// Makes an empty text of one record under a memory id of its own and answers null when a step
// fails. Thanks to the id, a half-built text can be swept away in one call, without keeping track
// of which of its blocks had been made.
NestedTextRef kxNewNestedText(MemoryGlobals* memory) {
    NestedTextRef made = nullptr;
    int32_t memoryId = 0;
    const FailureCode failure = Try(memory, [&] {
        memoryId = NewMemoryID(memory);
        made = Allocate<NestedTextContext>(memory, 1, 1);
        NestedTextContext* const record = UseRecord<NestedTextContext>(made);
        record->selfRef = made;
        record->memoryId = memoryId;
        record->attributes = DocumentAttribute::noWrap;
        InitNestedTextRecord(memory, record);
        UnuseMemory(made);
        SetMemoryPurge(made, PurgePriority::never, false);
    });
    // Moves on to another id whether or not the text was made. Blocks allocated later would
    // otherwise carry the new text's id and go when it is disposed of.
    NewMemoryID(memory);
    if (failure == FailureCode::none) return made;
    // Zero means that the failure came before an id was obtained, so there is nothing to sweep.
    if (memoryId != 0) DisposeAllMemoryWithID(memory, memoryId);
    return nullptr;
}

// The texts nested in it have memory ids of their own, so sweeping this text's id would leave them
// behind. They are disposed of first, in every record, while the block lists that name them can
// still be read.
void kxDisposeNestedText(NestedTextRef text) {
    if (text == nullptr) return;
    MemoryGlobals* const memory = GetMemoryGlobals(text);
    const int32_t count = GetMemorySize(text);
    for (int32_t i = 0; i < count; ++i) {
        NestedTextContext record{};
        GetMemoryRecord(text, i, &record);
        DisposeBlockNestedTexts(record.textBlocks);
    }
    // Read out before the sweep, since the record that holds the id goes with it. A text that
    // carries everyMemoryId is not swept by id; its record array alone is disposed of.
    const int32_t memoryId = FirstRecord(text).memoryId;
    if (memoryId != everyMemoryId) {
        DisposeAllMemoryWithID(memory, memoryId);
    } else {
        UnuseAllAndDispose(text);
    }
}

void DisposeBlockNestedTexts(MemoryRef blockList) {
    if (blockList == nullptr) return;
    const int32_t blocks = GetMemorySize(blockList);
    for (int32_t b = 0; b < blocks; ++b) {
        TextBlock block{};
        GetMemoryRecord(blockList, b, &block);
        const int32_t count = ListSize(block.nestedTextList);
        for (int32_t i = 0; i < count; ++i) kxDisposeNestedText(ListEntry(block.nestedTextList, i));
        // Emptying the list keeps a second pass over the same blocks from disposing of a text
        // twice. The mark bytes stay, and ListEntry answers null for them from now on.
        if (count != 0) SetMemorySize(block.nestedTextList, 0);
    }
}

// Disposes of the texts whose marks lie in the range and removes their entries, but leaves the
// bytes alone. The caller must delete the marks after this call, not before, as they are what
// leads to the right entries.
void DisposeNestedTextsInRange(TextBlock* block, int32_t blockOffset, int32_t length) {
    const int32_t bytes = BlockBytes(block);
    const int32_t from = std::clamp(blockOffset, 0, bytes);
    const int32_t to = std::clamp(blockOffset + std::max(length, 0), from, bytes);
    int32_t marks = MarksIn(block, from, to);
    if (marks == 0) return;
    // The marks in front of the range give the list index of the first text in it. With marks at
    // 2, 5 and 9, an offset of 4 and a length of 6, `first` is 1 and two texts go.
    const int32_t first = CountMarksBefore(block, from);
    // A list shorter than the marks suggest limits the count; if it ends before `first`, the
    // result is negative and the loop does not run.
    marks = std::min(marks, ListSize(block->nestedTextList) - first);
    for (int32_t i = 0; i < marks; ++i) {
        // The index stays at `first` because each deletion moves the next entry down into its
        // place.
        kxDisposeNestedText(ListEntry(block->nestedTextList, first));
        DeleteMemory(block->nestedTextList, first, 1);
    }
}

// Adds what the document needs to know before the texts go. Both steps read the texts and their
// nested contents, so they must run before the block's own version disposes of them at the end.
void DisposeNestedTextsInRange(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length) {
    const int32_t bytes = BlockBytes(block);
    const int32_t from = std::clamp(blockOffset, 0, bytes);
    const int32_t to = std::clamp(blockOffset + std::max(length, 0), from, bytes);
    const int32_t first = CountMarksBefore(block, from);
    const int32_t last = std::min(first + MarksIn(block, from, to), ListSize(block->nestedTextList));
    for (int32_t i = first; i < last; ++i) {
        const NestedTextRef text = ListEntry(block->nestedTextList, i);
        ForgetNestedText(document, text);
        // Gives back the uses that this text and the texts inside it hold in the document's style
        // and paragraph tables. Without it those records would count runs that no longer exist.
        kxAddNestedTextRunUses(document, text, -1);
    }
    DisposeNestedTextsInRange(block, blockOffset, length);
}

// Walks outwards from lastNestedText, so the field is cleared when it names the given text or one
// nested inside it. If it names C, in B, in A, then forgetting any of the three clears it, while
// forgetting a sibling of B leaves it. It would otherwise go on naming memory that is about to be
// disposed of.
void ForgetNestedText(DocumentRecord* document, NestedTextRef text) {
    if (text == nullptr) return;
    NestedTextRef at = document->lastNestedText;
    for (int32_t guard = 0; at != nullptr && guard <= maxNestingDepth; ++guard) {
        if (at == text) {
            document->lastNestedText = nullptr;
            return;
        }
        at = FirstRecord(at).parentText;
    }
}

// Null has depth 0 and a text with nothing inside it has depth 1; A holding B holding C has 3. The
// records that are not current count as well, since any of them can be made current later.
int32_t NestedTextDepth(NestedTextRef text) {
    if (text == nullptr) return 0;
    int32_t deepest = 0;
    const int32_t count = GetMemorySize(text);
    for (int32_t i = 0; i < count; ++i) {
        NestedTextContext record{};
        GetMemoryRecord(text, i, &record);
        ForEachListedText(record.textBlocks,
                          [&](NestedTextRef inner) { deepest = std::max(deepest, NestedTextDepth(inner)); });
    }
    return deepest + 1;
}

NestedTextRef kxDuplicateNestedText(DocumentRecord* source, DocumentRecord* target, NestedTextRef text,
                                    NestedTextRef parent) {
    if (text == nullptr) return nullptr;
    MemoryGlobals* const memory = GetMemoryGlobals(text);
    // Each duplicate below is given this id explicitly, so the sweep at the end can undo a failed
    // copy.
    const int32_t memoryId = ++memory->lastMemoryId;
    NewMemoryID(memory);
    NestedTextRef copy = nullptr;
    int32_t nestedFrom = -1;  // records from which on the copy's lists name duplicates of their own
    const FailureCode failure = Try(memory, [&] {
        // There are two passes. The first gives every record blocks of its own; the second
        // replaces the entries of their nested-text lists by copies, coming back to this function
        // for each, so every inner text gets its own memory id.
        copy = DuplicateMemoryWithID(text, memoryId);
        DuplicateRecords(source, target, copy, parent, memoryId);
        const int32_t count = GetMemorySize(copy);
        for (int32_t i = 0; i < count; ++i) {
            NestedTextContext record{};
            GetMemoryRecord(copy, i, &record);
            // Noted before the lists of record i are touched. After a failure, the lists up to and
            // including this record hold duplicates or cleared entries, while those of later
            // records still name the source's texts.
            nestedFrom = i;
            if (record.textBlocks != nullptr) DuplicateBlockNestedTexts(source, target, record.textBlocks, copy);
        }
        nestedFrom = count;
    });
    if (failure == FailureCode::none) return copy;
    if (copy != nullptr) {
        // The inner copies made so far have ids of their own, which the sweep below does not
        // reach, so they go here. If the second record failed, records 0 and 1 are gone through;
        // if the failure came before the second pass, nestedFrom is -1 and none are.
        for (int32_t i = 0; i <= nestedFrom && i < GetMemorySize(copy); ++i) {
            NestedTextContext record{};
            GetMemoryRecord(copy, i, &record);
            DisposeBlockNestedTexts(record.textBlocks);
        }
        // Lists of later records still name the source's nested texts (or even are the source's, part-way
        // through their copying): the sweep of the id below drops the copies alone.
    }
    DisposeAllMemoryWithID(memory, memoryId);
    return nullptr;
}

// Expects a block list that is itself a copy and replaces its entries in place. On failure the
// entries not yet replaced are cleared before the failure is raised, so the caller can dispose of
// the list without touching the source's texts.
void DuplicateBlockNestedTexts(DocumentRecord* source, DocumentRecord* target, MemoryRef blockList,
                               NestedTextRef parent) {
    if (blockList == nullptr) return;
    const int32_t blocks = GetMemorySize(blockList);
    for (int32_t b = 0; b < blocks; ++b) {
        TextBlock block{};
        GetMemoryRecord(blockList, b, &block);
        const int32_t count = ListSize(block.nestedTextList);
        for (int32_t i = 0; i < count; ++i) {
            const NestedTextRef original = ListEntry(block.nestedTextList, i);
            // An empty entry keeps its place, because entries are matched to marks by position.
            if (original == nullptr) continue;
            const NestedTextRef copy = kxDuplicateNestedText(source, target, original, parent);
            if (copy == nullptr) {
                MemoryGlobals* const memory = GetMemoryGlobals(blockList);
                ClearEntriesFrom(blockList, b, i);
                RaiseOutOfMemory(memory);
                return;
            }
            PutRecord(block.nestedTextList, i, &copy);
        }
    }
}

namespace {

// The nested texts of a text's marks, looked up at offsets that only grow: each lookup goes on from where the
// last one stopped, so that a walk over a range finds each block once and reads each of its bytes once.
struct MarkLookup {
    DocumentRecord* document;
    // A copy of the block last found, so the text's blocks must not change while the lookup is in
    // use.
    TextBlock block{};
    bool found = false;
    int32_t counted = 0;  // the block offset up to which its marks are counted
    int32_t marks = 0;    // the marks before `counted`
};

// The nested text of the mark at `offset` of the lookup's current text; null when no mark stands there or its
// block lists no text for it.
NestedTextRef NextMarkedText(MarkLookup& lookup, int32_t offset) {
    if (offset < 0 || offset >= lookup.document->textLength) return nullptr;
    // The block is looked up again only when the offset has passed the end of the last one. Both
    // counts restart at 0, because list positions are counted within a block.
    if (!lookup.found || offset >= lookup.block.endOffset) {
        lookup.block = BlockAt(lookup.document, offset, nullptr);
        lookup.found = true;
        lookup.counted = 0;
        lookup.marks = 0;
    }
    const int32_t inBlock = offset - lookup.block.startOffset;
    if (inBlock < 0 || inBlock >= BlockBytes(&lookup.block)) return nullptr;
    // Marks are counted as CountMarksBefore counts them: within the first UINT16_MAX bytes.
    const int32_t countTo = std::max(lookup.counted, std::min(inBlock, static_cast<int32_t>(UINT16_MAX)));
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(lookup.block.textRef));
    lookup.marks += static_cast<int32_t>(std::count(bytes + lookup.counted, bytes + countTo, markByte));
    const bool marked = bytes[inBlock] == markByte;
    UnuseMemory(lookup.block.textRef);
    lookup.counted = countTo;
    // `marks` now holds the marks in front of this byte, which is its list index. In a block with
    // marks at 1 and 3, a lookup at 3 counts one mark before it and takes entry 1.
    return marked ? ListEntry(lookup.block.nestedTextList, lookup.marks) : nullptr;
}

// The block offset of the first mark among the block's bytes [from, to), or `to` when there is none.
int32_t NextMarkIn(const TextBlock& block, int32_t from, int32_t to) {
    // `to` may lie past the bytes, as the search is cut to them. When nothing is found the answer
    // is still `to`, so a loop that tests against `to` ends.
    const int32_t end = std::min(to, BlockBytes(&block));
    if (from >= end) return to;
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block.textRef));
    const auto* const mark = std::find(bytes + from, bytes + end, markByte);
    UnuseMemory(block.textRef);
    return mark != bytes + end ? static_cast<int32_t>(mark - bytes) : to;
}

}  // namespace

// Expects the bytes of the range, marks included, to stand in the target at targetOffset already.
// It walks the marks there, finds the source's text at the same distance into the range and lists
// a copy of it in the target's block.
void CopyNestedTextsForRange(DocumentRecord* source, DocumentRecord* target, const OffsetPair* range,
                             int32_t targetOffset) {
    const int32_t length = std::min(range->end - range->begin, target->textLength - targetOffset);
    if (length <= 0) return;
    // Levels already entered in the target count against the limit. With two of them on the stack,
    // a text may be at most maxNestingDepth - 2 deep.
    const int32_t room = maxNestingDepth - GetMemorySize(target->nestingStack);
    MarkLookup sourceMarks{source};
    int32_t done = 0;
    while (done < length) {
        TextBlock block = BlockAt(target, targetOffset + done, nullptr);
        const int32_t inBlock = targetOffset + done - block.startOffset;
        // One round handles one target block, since the bytes may be divided over blocks
        // differently than in the source. With 10 bytes to go and 4 left in this block, the span
        // is 4 and the next round takes up the other 6.
        const int32_t span = std::min(length - done, block.endOffset - block.startOffset - inBlock);
        // Without this way out, a block with nothing left in it would keep `done` from growing and
        // the loop from ending.
        if (span <= 0) break;
        const int32_t spanEnd = inBlock + span;
        int32_t listIndex = CountNestedTextMarks(&block, inBlock);
        for (int32_t at = NextMarkIn(block, inBlock, spanEnd); at < spanEnd; at = NextMarkIn(block, at + 1, spanEnd)) {
            // The distance into the range is the bytes of earlier spans plus those of this one.
            // With a range from 100, `done` at 4, `inBlock` at 0 and `at` at 3, the source offset
            // is 107. These offsets only grow, as MarkLookup needs.
            const NestedTextRef original = NextMarkedText(sourceMarks, range->begin + done + at - inBlock);
            if (original == nullptr || NestedTextDepth(original) > room) continue;
            const NestedTextRef copy = kxDuplicateNestedText(source, target, original, target->currentNestedText);
            if (copy == nullptr) {
                RaiseOutOfMemory(MemoryOf(target));
                return;
            }
            // `block` is a copy, but its list ref names the target's own list, so the insertion
            // takes effect in the document.
            InsertRecordAt(block.nestedTextList, std::min(listIndex, ListSize(block.nestedTextList)), &copy);
            ++listIndex;
        }
        done += span;
    }
}

void InitNestedTextRecordCopy(MemoryRef records, int32_t index) {
    MemoryGlobals* const memory = GetMemoryGlobals(records);
    // Starts from record 0, so the new record keeps its memory id, parent, self ref and flags
    // while it gets an empty text of its own.
    NestedTextContext record = FirstRecord(records);
    const int32_t previous = memory->currentMemoryId;
    memory->currentMemoryId = record.memoryId;
    // The refs taken over from record 0 are cleared, and the record is stored that way, before
    // anything is allocated. If a step then fails, no two records name the same blocks, which
    // would otherwise be changed through one and seen in the other.
    record.textBlocks = record.styleRuns = record.parRuns = record.sourceLinks = record.targetLinks = nullptr;
    record.charLocs = CharLocsSlot{};
    PutRecord(records, index, &record);
    // The failure is caught only so that the former memory id can be made current again; it is
    // raised once more below with its code and detail.
    const FailureCode failure = Try(memory, [&] {
        InitNestedTextRecord(memory, &record);
        record.textLength = 0;
        record.insertionStyle = 0;
        record.currentRecord = 0;
        PutRecord(records, index, &record);
    });
    memory->currentMemoryId = previous;
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
}

void kxSetNestedTextRecord(DocumentRef ref, NestedTextRef text, int32_t index, const uint8_t* bytes, int16_t length,
                           int16_t styleId, DrawMode mode) {
    if (text == nullptr || index < 0) return;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    while (GetMemorySize(text) <= index) AppendMemory(text, 1, true);
    NestedTextContext record{};
    GetMemoryRecord(text, index, &record);
    // Records that were merely passed over stay without blocks until they are chosen themselves.
    // Setting record 3 of a text that has one appends records 1 to 3 and fills only 3, so code
    // that walks the records must expect null block lists.
    if (record.textBlocks == nullptr) InitNestedTextRecordCopy(text, index);
    // The number of the current record is kept in record 0, whichever record it names.
    WithRecords<NestedTextContext>(text,
                                   [&](std::span<NestedTextContext> records) { records[0].currentRecord = index; });
    // Read again, because InitNestedTextRecordCopy filled the stored record and not this local
    // copy.
    GetMemoryRecord(text, index, &record);
    // Without bytes the record keeps the content it has, and the call only makes it the current
    // one.
    if (bytes != nullptr && length > 0) {
        CutRecordToText(document, &record, bytes, length, styleId);
        MarkNestedTextRecordChanged(document, &record);
        PutRecord(text, index, &record);
    }
    if (document->currentNestedText == nullptr) {
        kxMarkNestedTextAndAnchorChanged(document, text);
    } else {
        if (document->currentNestedText == text) SwapNestedTextFields(document, text, false);
        MarkEnclosingNestedTextsChanged(document);
    }
    if (mode != DrawMode::none) {
        kxUpdateText(document, nullptr, 0, -1, document->currentNestedText, nullptr, nullptr, DrawMode::offscreen, 1);
    }
    UnuseMemory(ref);
}

// Answers the ref of the first block's bytes as the text itself holds it, not a copy, so it must
// not be disposed of by the caller. An index of -1 means the current record; other indexes outside
// the records give null.
MemoryRef kxGetNestedTextBytes(intptr_t, NestedTextRef text, int32_t index) {
    if (text == nullptr) return nullptr;
    if (index == -1) index = CurrentIndex(text);
    if (index < 0 || index >= GetMemorySize(text)) return nullptr;
    NestedTextContext record{};
    GetMemoryRecord(text, index, &record);
    if (record.textBlocks == nullptr || GetMemorySize(record.textBlocks) == 0) return nullptr;
    TextBlock block{};
    GetMemoryRecord(record.textBlocks, 0, &block);
    return block.textRef;
}

namespace {

// The document held in use to take `text` at `*offset`, which is pinned to its text. Null, with nothing held,
// when there is no text, or when putting it in would nest deeper than the limit: the text is disposed of then.
DocumentRecord* UseDocumentToAnchor(DocumentRef ref, NestedTextRef text, int32_t* offset) {
    if (text == nullptr) return nullptr;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // The levels already open and the levels the text brings are added up. The text is given up by
    // the caller either way: it goes into the document or is disposed of here, so it must not be
    // used after kxInsertNestedText or kxPutBackNestedText answers 0 for it.
    if (GetMemorySize(document->nestingStack) + NestedTextDepth(text) > maxNestingDepth) {
        kxDisposeNestedText(text);
        UnuseMemory(ref);
        return nullptr;
    }
    *offset = kxPinOffset(document, *offset);
    return document;
}

}  // namespace

Bool16 kxInsertNestedText(DocumentRef ref, NestedTextRef text, int32_t offset, Bool16 enter, int16_t styleId,
                          const uint8_t* bytes, int32_t length, DrawMode mode) {
    DocumentRecord* const document = UseDocumentToAnchor(ref, text, &offset);
    if (document == nullptr) return 0;
    // UseStyleById answers the index plus one, with a use already taken, or 0 when there is no
    // such style. A result of 4 therefore becomes style 3 below, while 0 falls back to the
    // insertion style, which has to be given its use here.
    uint16_t styleIndex = static_cast<uint16_t>(UseStyleById(document, styleId));
    if (styleIndex == 0) {
        styleIndex = document->insertionStyle;
        // If the insertion style names no record of the table, the style in force at the offset is
        // taken instead.
        if (styleIndex == noFormatIndex || styleIndex >= GetMemorySize(document->styles)) {
            uint16_t parIndex = 0;
            kxGetFormatAtOffset(document, offset, &styleIndex, &parIndex, false);
        }
        WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
            if (styleIndex < styles.size()) ++styles[styleIndex].useCount;
        });
    } else {
        --styleIndex;
    }
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        NestedTextContext& first = records[0];
        first.anchorOffset = offset;
        first.parentText = document->currentNestedText;
        WithRecords<FormatRun>(first.styleRuns, [&](std::span<FormatRun> runs) { runs[0].index = styleIndex; });
        first.insertionStyle = styleIndex;
        FormatRun par{};
        GetMemoryRecord(first.parRuns, 0, &par);
        WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
            // The text's paragraph run names a record of the document's table and needs a use
            // there, just as its style run does.
            if (par.index < pars.size()) ++pars[par.index].useCount;
        });
    });
    if (bytes != nullptr && length > 0) {
        NestedTextContext record = FirstRecord(text);
        const int32_t previous = MemoryOf(document)->currentMemoryId;
        MemoryOf(document)->currentMemoryId = record.memoryId;
        WithRecords<TextBlock>(record.textBlocks, [&](std::span<TextBlock> blocks) {
            SetMemorySize(blocks[0].textRef, length);
            std::memcpy(UseMemory(blocks[0].textRef), bytes, static_cast<size_t>(length));
            UnuseMemory(blocks[0].textRef);
            blocks[0].endOffset = length;
        });
        MemoryOf(document)->currentMemoryId = previous;
        for (const MemoryRef runs : {record.styleRuns, record.parRuns}) {
            // The last entry is the terminator; it moves from 2, where an empty text has it, to
            // length + 2. The links follow in the same way.
            WithRecords<FormatRun>(runs, [&](std::span<FormatRun> list) { list.back().offset = length + 2; });
        }
        for (const MemoryRef links : {record.sourceLinks, record.targetLinks}) {
            WithRecords<HyperlinkRecord>(links, [&](std::span<HyperlinkRecord> list) {
                list.back().startOffset = list.back().endOffset = length + 2;
            });
        }
        record.textLength = length;
        // Only the length has to be written back. The blocks, runs and links were changed through
        // refs that the local copy shares with the stored record.
        WithRecords<NestedTextContext>(text,
                                       [&](std::span<NestedTextContext> records) { records[0].textLength = length; });
    }
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    // The marks in front of the offset give the place in the list: with marks at 2 and 8 and an
    // offset of 5, the entry goes in at 1, ahead of the text that belongs to the mark at 8. It is
    // listed before its own mark goes in, so until kxInsert is done the list is one entry ahead of
    // the bytes.
    InsertRecordAt(block->nestedTextList, CountNestedTextMarks(block, offset - block->startOffset), &text);
    UnuseMemory(document->textBlocks);
    UnuseMemory(ref);
    // The block list and the document are released by now, as kxInsert takes the ref and works on
    // the text itself; `block` must not be used after it. Drawing is held back so that one update
    // at the end shows everything.
    kxInsert(ref, &markByte, 1, offset, InsertMode::data, 0, DrawMode::none);
    if (enter != 0) kxSetSelectionInNestedText(ref, text, 0, 0, SelectionModifiers{}, DrawMode::none);
    if (mode != DrawMode::none) {
        // The document was released above, so it is taken into use again instead of going on with
        // the old pointer.
        DocumentRecord* const again = UseRecord<DocumentRecord>(ref);
        kxUpdateText(again, nullptr, 0, -1, again->currentNestedText, nullptr, nullptr, mode, 1);
        UnuseMemory(ref);
    }
    return 1;
}

namespace {

// Goes through every record and down into the nested texts, with the depth bound ending the
// descent should lists ever form a ring. Each run counts by itself: a style named by three runs
// changes by three times `delta`.
void AddRunUses(DocumentRecord* document, NestedTextRef text, int32_t delta, int32_t depth) {
    if (text == nullptr || depth > maxNestingDepth) return;
    // A use is never given back below none: a record a run names without one is left alone.
    const auto adjusted = [&](int32_t& useCount) {
        if (delta < 0 && useCount + delta < 0) return false;
        useCount += delta;
        return true;
    };
    // Every run but the terminator.
    const auto named = [](std::span<FormatRun> runs) { return runs.empty() ? runs : runs.first(runs.size() - 1); };
    const int32_t count = GetMemorySize(text);
    for (int32_t i = 0; i < count; ++i) {
        NestedTextContext record{};
        GetMemoryRecord(text, i, &record);
        if (record.styleRuns != nullptr) {
            const std::span runs = named(UseRecords<FormatRun>(record.styleRuns));
            WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
                for (const FormatRun& run : runs) {
                    // The small-caps count follows only a use that really changed. At a count of 0
                    // and a delta of -1 the test fails and neither moves.
                    if (run.index < styles.size() && adjusted(styles[run.index].useCount)) {
                        kxAddSmallCapsUse(document, &styles[run.index], delta);
                    }
                }
            });
            UnuseMemory(record.styleRuns);
        }
        if (record.parRuns != nullptr) {
            const std::span runs = named(UseRecords<FormatRun>(record.parRuns));
            WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
                for (const FormatRun& run : runs) {
                    if (run.index < pars.size()) adjusted(pars[run.index].useCount);
                }
            });
            UnuseMemory(record.parRuns);
        }
        if (record.textBlocks == nullptr) continue;
        const int32_t blocks = GetMemorySize(record.textBlocks);
        for (int32_t b = 0; b < blocks; ++b) {
            TextBlock block{};
            GetMemoryRecord(record.textBlocks, b, &block);
            const int32_t entries = ListSize(block.nestedTextList);
            for (int32_t e = 0; e < entries; ++e) {
                AddRunUses(document, ListEntry(block.nestedTextList, e), delta, depth + 1);
            }
        }
    }
}

}  // namespace

void kxAddNestedTextRunUses(DocumentRecord* document, NestedTextRef text, int32_t delta) {
    AddRunUses(document, text, delta, 0);
}

// Lists the text again at an offset with its content, styles and records as they are. Unlike
// kxInsertNestedText it takes no style or paragraph uses; any that are needed are the caller's to
// add through kxAddNestedTextRunUses.
Bool16 kxPutBackNestedText(DocumentRef ref, NestedTextRef text, int32_t offset) {
    DocumentRecord* const document = UseDocumentToAnchor(ref, text, &offset);
    if (document == nullptr) return 0;
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        records[0].anchorOffset = offset;
        records[0].parentText = document->currentNestedText;
    });
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    InsertRecordAt(block->nestedTextList, CountNestedTextMarks(block, offset - block->startOffset), &text);
    UnuseMemory(document->textBlocks);
    UnuseMemory(ref);
    kxInsert(ref, &markByte, 1, offset, InsertMode::data, 0, DrawMode::none);
    return 1;
}

// Moving between texts.

void SwapNestedTextFields(DocumentRecord* document, MemoryRef text, bool save) {
    // Works on whichever record is current now. If currentRecord changed between entering and
    // leaving without the fields being loaded again, the leave would store one record's lists in
    // another.
    const int32_t index = CurrentIndex(text);
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        ExchangeFields(document, &records[static_cast<size_t>(index)], save);
    });
}

// There is one shared slot for the nested text that is current, so its content is parked in a
// record when another text takes over and brought back later. The refs move with the struct; the
// positions are not copied.
void SwapNestedCharLocs(DocumentRecord* document, NestedTextContext* record, bool save) {
    CharLocsSlot& slot = document->globals->subDocCharLocs;
    if (save) {
        record->charLocs = slot;
    } else {
        slot = record->charLocs;
    }
}

// Each stack level describes the text being left, not the one entered. Inside B in A there are two
// levels: level 0 holds the main text's fields and a null enclosingText, level 1 holds A's fields
// and names A. Code that reads the stack relies on that shift.
void kxEnterNestedText(DocumentRecord* document, NestedTextRef text) {
    if (text == nullptr) return;
    const int32_t level = PushMemoryRecord(document->nestingStack);
    WithRecords<NestedTextContext>(document->nestingStack, [&](std::span<NestedTextContext> stack) {
        NestedTextContext& saved = stack[static_cast<size_t>(level)];
        ExchangeFields(document, &saved, true);
        SwapNestedCharLocs(document, &saved, true);
        saved.enclosingText = document->currentNestedText;
    });
    // The fields of the text being left must be on the stack by now, because this overwrites them
    // in the document.
    SwapNestedTextFields(document, text, false);
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        SwapNestedCharLocs(document, &records[0], false);
        // A transparent text gets a stack level like the others but does not add to nestingDepth,
        // so the two can differ. kxLeaveNestedText tests the same flag to keep the count even.
        if (!Has(records[0].flags, NestedTextFlags::transparent)) ++document->nestingDepth;
    });
    document->currentNestedText = text;
}

// Undoes the last enter and answers the text that was left, or null when the main text is current,
// which lets callers loop until nothing is left to leave.
NestedTextRef kxLeaveNestedText(DocumentRecord* document) {
    const int32_t levels = GetMemorySize(document->nestingStack);
    const NestedTextRef text = document->currentNestedText;
    if (levels == 0 || text == nullptr) return nullptr;
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        if (!Has(records[0].flags, NestedTextFlags::transparent)) --document->nestingDepth;
        SwapNestedCharLocs(document, &records[0], true);
    });
    // The text's changes have to be stored before the top level is loaded; once the document's
    // fields are overwritten, they would be lost.
    SwapNestedTextFields(document, text, true);
    WithRecords<NestedTextContext>(document->nestingStack, [&](std::span<NestedTextContext> stack) {
        NestedTextContext& top = stack[static_cast<size_t>(levels - 1)];
        top.currentRecord = 0;
        ExchangeFields(document, &top, false);
        SwapNestedCharLocs(document, &top, false);
        document->currentNestedText = top.enclosingText;
    });
    SetMemorySize(document->nestingStack, levels - 1);
    return text;
}

// Answers the texts from the outermost to the current one, or null for the main text. The list is
// the caller's to dispose of or to hand to kxRestoreNestingPath; the texts in it are only named.
MemoryRef kxSaveNestingPath(DocumentRecord* document, bool leaveAll) {
    if (document->currentNestedText == nullptr) return nullptr;
    const MemoryRef path = kxAllocateNewRef(MemoryOf(document), sizeof(NestedTextRef), 0, pathExtend, 0);
    const int32_t levels = GetMemorySize(document->nestingStack);
    // Level 0 was pushed from the main text and names no text, so the walk starts at 1. Inside C,
    // in B, in A, levels 1 and 2 give A and B, and the current text C is added last.
    for (int32_t i = 1; i < levels; ++i) {
        NestedTextContext level{};
        GetMemoryRecord(document->nestingStack, i, &level);
        AppendRecord(path, &level.enclosingText);
    }
    AppendRecord(path, &document->currentNestedText);
    if (leaveAll) {
        // The condition does the work and the body is empty. Its second half ends the loop if a
        // text is current but no level is left on the stack.
        while (document->currentNestedText != nullptr && kxLeaveNestedText(document) != nullptr) {
        }
    }
    return path;
}

// Leaves everything first and then enters the path from the main text, so it does not matter where
// the document stood. The list is disposed of and thus good for one use; a null path leaves the
// main text current.
void kxRestoreNestingPath(DocumentRecord* document, MemoryRef path) {
    DisposeNonNilMemory(kxSaveNestingPath(document, true));
    if (path == nullptr) return;
    EnterPath(document, path);
    DisposeMemory(path);
}

// Goes to a text from anywhere by following its parent links, so those must be right all the way
// out; a null text makes the main text current. The answer is the path to the former place, null
// if that was the main text, ready for kxRestoreNestingPath.
MemoryRef kxMakeNestedTextCurrent(DocumentRecord* document, NestedTextRef text, Bool16 redraw) {
    const MemoryRef path = kxSaveNestingPath(document, true);
    if (text != nullptr) {
        const MemoryRef chain = ParentChain(MemoryOf(document), text);
        EnterPath(document, chain);
        DisposeMemory(chain);
    }
    document->lastNestedText = document->currentNestedText;
    if (redraw != 0) kxDisplay(document->selfRef, nullptr, nullptr, nullptr, nullptr, DrawMode::offscreen);
    return path;
}

NestedTextRef FindNestedTextAtPoint(DocumentRecord* document, const Point* window) {
    Point point{};
    kxWindowToDocumentPoint(document, window, nullptr, &point);
    NestedTextRef found = nullptr;
    ForEachListedText(document->textBlocks, [&](NestedTextRef text) {
        if (found != nullptr) return;
        const NestedTextContext record = CurrentRecord(text);
        // Bounds mean something only after layout, so a text without the flag cannot be hit. Where
        // two overlap, the one visited first is kept. Only texts listed directly in the current
        // text are looked at.
        if (Has(record.flags, NestedTextFlags::laidOut) && PointInRectangle(&point, &record.bounds)) found = text;
    });
    return found;
}

namespace {

// Enters the nested texts under the point from the main text; answers the run of transparent levels entered
// last.
int32_t EnterTextsAtPoint(DocumentRecord* document, const Point* window) {
    // Each round searches the text entered by the last one and so goes a level deeper. Entering A
    // and then two transparent texts answers 2; two transparent texts and then A answer 0, because
    // a text that is not transparent sets the count back.
    int32_t transparentRun = 0;
    for (int32_t depth = 0; depth < maxNestingDepth; ++depth) {
        const NestedTextRef text = FindNestedTextAtPoint(document, window);
        if (text == nullptr) break;
        kxEnterNestedText(document, text);
        transparentRun = Has(CurrentRecord(text).flags, NestedTextFlags::transparent) ? transparentRun + 1 : 0;
    }
    return transparentRun;
}

}  // namespace

MemoryRef kxEnterNestedTextsAtPoint(DocumentRef ref, intptr_t, const Point* window) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const MemoryRef path = kxSaveNestingPath(document, true);
    // The transparent levels entered last are left again, so the document ends in the innermost
    // text under the point that is not transparent, or in the main text. The former path goes to
    // the caller, which owns it.
    for (int32_t run = EnterTextsAtPoint(document, window); run > 0; --run) kxLeaveNestedText(document);
    UnuseMemory(ref);
    return path;
}

Bool16 kxDragSelectNested(DocumentRef ref, const Point* window) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    kxHideCaret(document, false);
    const NestedTextRef before = document->currentNestedText;
    // Only the innermost text from before matters here, for the comparison and the redraw, so the
    // saved path is thrown away.
    DisposeNonNilMemory(kxSaveNestingPath(document, true));
    for (int32_t run = EnterTextsAtPoint(document, window); run > 0; --run) kxLeaveNestedText(document);
    document->lastNestedText = document->currentNestedText;
    const NestedTextRef after = document->currentNestedText;
    const bool changed = before != after;
    if (changed && !Has(document->docInfo.flags, DocInfoFlags::noAnchorRedrawOnNesting)) {
        // The second call is given the line start the first one answered and does not draw if its
        // own anchor is on the same line. The -1 stands for no line drawn yet and comes back
        // unchanged when `before` is null.
        const int32_t left = RedrawNestedTextAnchorLine(document, before, -1);
        RedrawNestedTextAnchorLine(document, after, left);
    }
    UnuseMemory(ref);
    return changed ? 1 : 0;
}

// Finding marks and anchors.

int32_t CountMarksBefore(TextBlock* block, int32_t offset) {
    // The number of marks before an offset is also the list index of the mark at that offset or of
    // the next one after it. With marks at 3 and 7, offset 3 gives 0 and offsets 4 to 7 give 1.
    return MarksIn(block, 0, std::min(offset, static_cast<int32_t>(UINT16_MAX)));
}

int32_t CountNestedTextMarks(TextBlock* block, int32_t offset) {
    const int32_t listed = ListSize(block->nestedTextList);
    if (offset <= 0 || listed == 0 || BlockBytes(block) == 0) return 0;
    // Held to the length of the list, so the answer can be used as a place to insert even where
    // the block has more marks than entries.
    return std::min(CountMarksBefore(block, offset), listed);
}

Bool16 BlockHasNestedTextIndex(TextBlock* block, int32_t index) {
    return block->nestedTextList != nullptr && index >= 0 && index < ListSize(block->nestedTextList) ? 1 : 0;
}

// True when a listed text stands at the offset or later in the block, not just at the offset
// itself. With marks at 3 and 7, both listed, offset 5 gives 1 < 2 and so true, and offset 8 gives
// 2 < 2 and so false.
Bool16 BlockHasNestedTextAt(TextBlock* block, int32_t offset) {
    const int32_t listed = ListSize(block->nestedTextList);
    return listed != 0 && CountMarksBefore(block, offset) < listed ? 1 : 0;
}

NestedTextRef NestedTextAtOffset(DocumentRecord* document, int32_t offset) {
    if (offset < 0 || offset >= document->textLength) return nullptr;
    TextBlock block = BlockAt(document, offset, nullptr);
    const int32_t inBlock = offset - block.startOffset;
    if (inBlock >= BlockBytes(&block)) return nullptr;
    uint8_t byte = 0;
    GetMemoryRecord(block.textRef, inBlock, &byte);
    // Checking the byte keeps an ordinary character from being answered with the text of the next
    // mark, whose list index the count below would give.
    if (byte != markByte) return nullptr;
    return ListEntry(block.nestedTextList, CountMarksBefore(&block, inBlock));
}

// Does not look at the byte at the insertion point, unlike NestedTextAtOffset. It answers the text
// of the first mark at or after that point in the same block, and null when the block lists none
// from there on.
NestedTextRef kxNestedTextAtInsertion(DocumentRecord* document) {
    const int32_t offset = std::clamp(document->insertionOffset, 0, document->textLength);
    TextBlock block = BlockAt(document, offset, nullptr);
    return ListEntry(block.nestedTextList, CountMarksBefore(&block, offset - block.startOffset));
}

// `n` counts from 1 among the texts listed directly in the current text; texts nested deeper are
// not counted. Zero, a negative number or one past the last gives null.
NestedTextRef kxGetIndNestedText(DocumentRecord* document, int32_t n) {
    if (n <= 0) return nullptr;
    NestedTextRef found = nullptr;
    int32_t seen = 0;
    ForEachListedText(document->textBlocks, [&](NestedTextRef text) {
        if (++seen == n) found = text;
    });
    return found;
}

// Finds the entry first and then the mark with the same number, so the answer follows the bytes as
// they stand. Zero means a mark at the very start as well as a text that was not found, and the
// caller cannot tell the two apart.
int32_t FindNestedTextMarkOffset(MemoryRef blockList, NestedTextRef text) {
    if (blockList == nullptr || text == nullptr) return 0;
    const int32_t blocks = GetMemorySize(blockList);
    for (int32_t b = 0; b < blocks; ++b) {
        TextBlock block{};
        GetMemoryRecord(blockList, b, &block);
        const int32_t count = ListSize(block.nestedTextList);
        for (int32_t k = 0; k < count; ++k) {
            if (ListEntry(block.nestedTextList, k) != text) continue;
            const int32_t length = BlockBytes(&block);
            const auto* const bytes = static_cast<const uint8_t*>(UseMemory(block.textRef));
            int32_t marks = 0;
            int32_t at = 0;
            for (; at < length; ++at) {
                // The count grows only on mark bytes, and the old value is compared. With marks at
                // bytes 2 and 6 and k = 1, byte 2 compares 0, byte 6 compares 1 and stops the
                // loop; in a block that starts at 100 the answer is 106.
                if (bytes[at] == markByte && marks++ == k) break;
            }
            UnuseMemory(block.textRef);
            return at < length ? block.startOffset + at : 0;
        }
    }
    return 0;
}

// The answer is an offset in the parent's text, worked out from the marks rather than read from
// anchorOffset. The parent's blocks are taken from textBlocks2 for the main text, from the
// document's live fields if the parent is current, as its stored record may be out of date, and
// from that record otherwise.
int32_t kxNestedTextAnchorOffset(DocumentRecord* document, NestedTextRef text) {
    if (text == nullptr) return 0;
    const NestedTextRef parent = FirstRecord(text).parentText;
    if (parent == nullptr) return FindNestedTextMarkOffset(document->textBlocks2, text);
    if (parent == document->currentNestedText) return FindNestedTextMarkOffset(document->textBlocks, text);
    return FindNestedTextMarkOffset(CurrentRecord(parent).textBlocks, text);
}

namespace {

NestedTextRef OutermostOfChain(DocumentRecord* document) {
    if (document->currentNestedText == nullptr) return nullptr;
    // Level 1 was pushed when the second text was entered and names the text that was current
    // then, the outermost one. With a single level, the current text is the outermost itself.
    if (GetMemorySize(document->nestingStack) > 1) {
        NestedTextContext level{};
        GetMemoryRecord(document->nestingStack, 1, &level);
        return level.enclosingText;
    }
    return document->currentNestedText;
}

}  // namespace

// Gives a place in the main text whatever is current: the first selection point when that is the
// main text, otherwise the mark of the outermost text around the current one.
int32_t kxTopLevelSelectionOffset(DocumentRecord* document) {
    const NestedTextRef outermost = OutermostOfChain(document);
    if (outermost == nullptr) {
        SelectPoint first{};
        GetMemoryRecord(document->selectPoints, 0, &first);
        return first.offset;
    }
    return FindNestedTextMarkOffset(document->textBlocks2, outermost);
}

// Each of the three results may be left out by passing null. The origin and the anchor are those
// of the outermost text, while the character is looked up through the document at `offset`. In the
// main text the answer is 0 and nothing is written.
Bool16 kxGetNestedTextOrigin(DocumentRecord* document, int32_t offset, Point* character, Point* origin,
                             int32_t* anchor) {
    const NestedTextRef outermost = OutermostOfChain(document);
    if (outermost == nullptr) return 0;
    const NestedTextContext record = CurrentRecord(outermost);
    if (origin != nullptr) *origin = record.bounds.TopLeft();
    if (anchor != nullptr) *anchor = FindNestedTextMarkOffset(document->textBlocks2, outermost);
    if (character != nullptr) {
        Rectangle rect{};
        kxCharacterRect(document->selfRef, offset, 0, 0, &rect);
        *character = rect.TopLeft();
    }
    return 1;
}

// Answers the index plus one so that 0 can mean no style: the style at index 0 gives 1. A use is
// taken with it, which then belongs to the caller. The count is changed through the found pointer,
// so the table is released only after that.
int32_t UseStyleById(DocumentRecord* document, int16_t styleId) {
    if (styleId == 0) return 0;
    uint16_t index = 0;
    StyleInfo* const style = kxFindStyleById(document, styleId, &index);
    if (style == nullptr) return 0;
    ++style->useCount;
    UnuseMemory(document->styles);
    return index + 1;
}

// Keeping nested texts in step with changes.

void kxMarkNestedTextChanged(DocumentRecord* document) {
    const NestedTextRef text = document->currentNestedText;
    if (text == nullptr) return;
    const int32_t index = CurrentIndex(text);
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        // Record 0 is cleared along with the current record; for a text with one record they are
        // the same.
        Clear(records[0].flags, NestedTextFlags::laidOut);
        Clear(records[static_cast<size_t>(index)].flags, NestedTextFlags::laidOut);
    });
}

void MarkNestedTextRecordChanged(DocumentRecord* document, NestedTextContext* record) {
    // Drops what layout knows of a record: its blocks are flagged, cached character positions are
    // invalidated and the laid-out flag goes. The record may be a local copy, in which case the
    // caller has to store it afterwards.
    MarkBlocksForLayout(record->textBlocks);
    EngineGlobals* const globals = document->globals;
    // The upper bound is included on purpose: the numbers below nestedTextSlot are the shared
    // cache, and nestedTextSlot itself stands for the separate slot of the current nested text.
    for (int16_t slot = 0; slot <= nestedTextSlot; ++slot) {
        const CharLocsSlot& cached = slot < nestedTextSlot ? globals->charLocsCache[slot] : globals->subDocCharLocs;
        if (cached.documentId == record->memoryId && cached.blockStart != -1) kxInvalidateCharLocsSlot(document, slot);
    }
    // The slot parked in the record needs this too; otherwise the next enter would bring old
    // positions back into use.
    record->charLocs.blockStart = -1;
    record->charLocs.lockCount = 0;
    Clear(record->flags, NestedTextFlags::laidOut);
}

namespace {

void MarkCurrentRecordOf(DocumentRecord* document, NestedTextRef text) {
    const int32_t index = CurrentIndex(text);
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        MarkNestedTextRecordChanged(document, &records[static_cast<size_t>(index)]);
        Clear(records[0].flags, NestedTextFlags::laidOut);
    });
}

// Flags the main-text block that holds `anchor` for layout.
void MarkMainAnchorBlock(MemoryRef mainBlocks, int32_t anchor) {
    WithRecords<TextBlock>(mainBlocks, [&](std::span<TextBlock> blocks) {
        auto found = std::ranges::find_if(blocks, [&](const TextBlock& block) { return block.endOffset > anchor; });
        // An anchor at or past the end of the text falls to the last block, so there must be at
        // least one. endOffset is exclusive: a block that ends at 10 does not hold offset 10.
        if (found == blocks.end()) found = blocks.end() - 1;
        found->flags |= TextBlockFlags::needsLayout;
    });
}

}  // namespace

// Marks the texts around the current one, from the innermost outwards, and answers the outermost.
// Level 0 is the main text and is not marked here. With a single level the loop does not run, and
// the current text is the outermost.
NestedTextRef MarkEnclosingNestedTextsChanged(DocumentRecord* document) {
    const int32_t levels = GetMemorySize(document->nestingStack);
    NestedTextRef outermost = nullptr;
    for (int32_t level = levels - 1; level >= 1; --level) {
        NestedTextContext saved{};
        GetMemoryRecord(document->nestingStack, level, &saved);
        if (saved.enclosingText != nullptr) {
            MarkCurrentRecordOf(document, saved.enclosingText);
            outermost = saved.enclosingText;
        }
        // The level on the stack has to be marked as well as the stored record, because its fields
        // and slot are what goes back into the document when the inner text is left.
        MarkNestedTextRecordChanged(document, &saved);
        PutRecord(document->nestingStack, level, &saved);
    }
    return outermost != nullptr ? outermost : document->currentNestedText;
}

void kxMarkNestedTextAndAnchorChanged(DocumentRecord* document, NestedTextRef text) {
    int32_t anchor = 0;
    for (int32_t guard = 0; text != nullptr && guard <= maxNestingDepth; ++guard) {
        // The walk marks the text and each of its parents. When it ends, `anchor` is the
        // anchorOffset of the outermost text, which is an offset in the main text and selects the
        // block to flag.
        MarkCurrentRecordOf(document, text);
        const NestedTextContext first = FirstRecord(text);
        anchor = first.anchorOffset;
        text = first.parentText;
    }
    MemoryRef mainBlocks = nullptr;
    if (document->currentNestedText == nullptr) {
        kxInvalidateCharLocs(document);
        mainBlocks = document->textBlocks;
    } else {
        WithRecords<NestedTextContext>(document->nestingStack, [&](std::span<NestedTextContext> stack) {
            // While a nested text is current, the main text's fields are in the bottom level, and
            // the document's own textBlocks would be those of the nested text.
            MarkNestedTextRecordChanged(document, &stack[0]);
            mainBlocks = stack[0].textBlocks;
        });
    }
    MarkMainAnchorBlock(mainBlocks, anchor);
}

// Marks the nested texts in the range, and everything nested inside them, for layout; it does not
// run the layout itself. Each text found is entered and handled over its whole length in the same
// way.
void kxLayoutNestedTextsInRange(DocumentRecord* document, const OffsetPair* range) {
    const int32_t begin = std::max(range->begin, 0);
    const int32_t end = std::min(range->end, document->textLength);
    for (int32_t offset = begin; offset < end; ++offset) {
        const NestedTextRef text = NestedTextAtOffset(document, offset);
        if (text == nullptr) continue;
        // Must come before entering, which loads the text's fields and its character slot from the
        // stored records this call has just reset.
        MarkCurrentRecordOf(document, text);
        kxEnterNestedText(document, text);
        // Read after entering, so this is the length of the nested text and not of the one around
        // it.
        const OffsetPair whole{0, document->textLength};
        kxLayoutNestedTextsInRange(document, &whole);
        kxLeaveNestedText(document);
    }
}

namespace {

// The style change over the whole of one nested text of the current text. The document is back in the
// current text before a failure goes on.
int32_t StyleWholeNestedText(DocumentRecord* document, NestedTextRef text, const StyleInfo* style,
                             const StyleInfo* mask) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    kxEnterNestedText(document, text);
    int32_t changed = 0;
    const FailureCode failure = Try(memory, [&] { changed = kxChangeWholeNestedText(document, style, mask); });
    kxLeaveNestedText(document);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
    return changed;
}

}  // namespace

int32_t StyleNestedTextsInRange(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style,
                                const StyleInfo* mask) {
    const int32_t begin = std::max(range->begin, 0);
    const int32_t end = std::min(range->end, document->textLength);
    if (begin >= end) return 0;
    int32_t changed = 0;
    int32_t index = 0;
    // The walk goes by blocks and marks rather than by single offsets, and adds up the changes
    // from the nested texts it finds.
    TextBlock block = BlockAt(document, begin, &index);
    const int32_t blocks = GetMemorySize(document->textBlocks);
    for (;;) {
        // Most blocks hold no nested text: their bytes need no look.
        if (ListSize(block.nestedTextList) != 0) {
            const int32_t to = std::min(end - block.startOffset, BlockBytes(&block));
            // In blocks after the first, `begin` lies before the block and the difference is
            // negative, so the search starts at byte 0. `to` is cut to the bytes of the block in
            // the same way.
            const int32_t from = NextMarkIn(block, std::clamp(begin - block.startOffset, 0, to), to);
            // Counted once up to the first mark in range; from there the entry moves on by one
            // with each mark, including one whose entry is null, so that the two stay matched.
            int32_t entry = CountMarksBefore(&block, from);
            for (int32_t at = from; at < to; at = NextMarkIn(block, at + 1, to)) {
                const NestedTextRef text = ListEntry(block.nestedTextList, entry++);
                if (text != nullptr) changed += StyleWholeNestedText(document, text, style, mask);
            }
        }
        // Stops at the block that reaches the end of the range, or at the last one. The next block
        // is read through the document again, whose fields are back to those of the current text
        // after each nested one is left.
        if (block.startOffset + BlockBytes(&block) >= end || ++index >= blocks) break;
        GetMemoryRecord(document->textBlocks, index, &block);
    }
    return changed;
}

namespace {

// The walk of RenumberBlockNestedTextRuns; `current` is the run list the caller renumbered already (the live
// runs of the text being edited, which its stored record names too), left alone so no run moves twice.
void RenumberListedRuns(MemoryRef blockList, uint16_t removed, int32_t newCount, bool paragraphs, MemoryRef current) {
    ForEachListedText(blockList, [&](NestedTextRef text) {
        const int32_t count = GetMemorySize(text);
        for (int32_t i = 0; i < count; ++i) {
            NestedTextContext record{};
            GetMemoryRecord(text, i, &record);
            if (record.textBlocks == nullptr) continue;
            if (paragraphs) {
                if (record.parRuns != current) RenumberRunIndexes(record.parRuns, removed, newCount);
            } else {
                // Indexes above the removed record move down by one: with 3 removed, 5 becomes 4
                // and 2 stays.
                if (record.insertionStyle != noFormatIndex && record.insertionStyle > removed) --record.insertionStyle;
                if (record.styleRuns != current) RenumberRunIndexes(record.styleRuns, removed, newCount);
                // Needed for the insertion style alone, a plain value in this local copy. The runs
                // were changed through their ref, which the stored record shares.
                PutRecord(text, i, &record);
            }
            RenumberListedRuns(record.textBlocks, removed, newCount, paragraphs, current);
        }
    });
}

}  // namespace

// Inside a nested text the answer is plain without a search, since that text must be listed
// somewhere. Otherwise the main text's blocks are asked, and texts nested deeper need no look, as
// the text around them is listed there.
bool HoldsNestedTexts(DocumentRecord* document) {
    if (document->currentNestedText != nullptr) return true;
    if (document->nestingStack != nullptr && GetMemorySize(document->nestingStack) > 0) return true;
    if (document->textBlocks2 == nullptr) return false;
    return WithRecords<TextBlock>(document->textBlocks2, [](std::span<TextBlock> blocks) {
        return std::ranges::any_of(blocks, [](const TextBlock& block) {
            return block.nestedTextList != nullptr && GetMemorySize(block.nestedTextList) > 0;
        });
    });
}

void RenumberBlockNestedTextRuns(MemoryRef blockList, uint16_t removed, int32_t newCount, bool paragraphs) {
    RenumberListedRuns(blockList, removed, newCount, paragraphs, nullptr);
}

// The current text's runs are the caller's; every other text's are renumbered here. Inside a nested text the
// main text's runs sit at the bottom of the nesting stack, listed in no block, and each enclosing level shares
// its run lists with its stored record, which the walk from the main text's blocks reaches.
void RenumberNestedTextRuns(DocumentRecord* document, uint16_t removed, int32_t newCount, bool paragraphs) {
    const MemoryRef current = paragraphs ? document->parRuns : document->styleRuns;
    RenumberListedRuns(document->textBlocks2, removed, newCount, paragraphs, current);
    WithRecords<NestedTextContext>(document->nestingStack, [&](std::span<NestedTextContext> stack) {
        if (!stack.empty() && document->currentNestedText != nullptr) {
            const MemoryRef mainRuns = paragraphs ? stack[0].parRuns : stack[0].styleRuns;
            if (mainRuns != current) RenumberRunIndexes(mainRuns, removed, newCount);
        }
        if (paragraphs) return;
        // Each level holds its own copy of the insertion style, a plain value that is not shared
        // as the run lists are. It goes back into the document on leaving, so it has to be lowered
        // here as well as in the stored records.
        for (NestedTextContext& level : stack) {
            if (level.insertionStyle != noFormatIndex && level.insertionStyle > removed) --level.insertionStyle;
        }
    });
}

// Redraws the main-text line that holds the text's outermost anchor and answers where that line
// starts. Passing the answer to the next call keeps one line from being drawn twice; a null text
// hands `previous` back.
int32_t RedrawNestedTextAnchorLine(DocumentRecord* document, NestedTextRef text, int32_t previous) {
    if (text == nullptr) return previous;
    NestedTextRef outermost = text;
    for (int32_t guard = 0; guard <= maxNestingDepth; ++guard) {
        const NestedTextRef parent = FirstRecord(outermost).parentText;
        if (parent == nullptr) break;
        outermost = parent;
    }
    // All nested texts are left before the search, so that textBlocks and the line edges below are
    // those of the main text. The path is restored at the end, which also disposes of it.
    const MemoryRef path = kxSaveNestingPath(document, true);
    const int32_t anchor = FindNestedTextMarkOffset(document->textBlocks, outermost);
    const int32_t start = kxLineEdgeOffset(document, anchor, 0, 1);
    if (start != previous) {
        const int32_t end = kxLineEdgeOffset(document, anchor, 1, 1);
        // The range takes in the anchor's own byte even when the line end is answered at or before
        // it: for an anchor at 20 and an end of 20, it runs to 21.
        kxUpdateText(document, nullptr, start, std::max(end, anchor + 1), nullptr, nullptr, nullptr,
                     DrawMode::offscreen, 0);
    }
    kxRestoreNestingPath(document, path);
    return start;
}

}  // namespace kx
