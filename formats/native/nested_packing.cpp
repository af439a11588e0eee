/*
 * Writes and reads the nested texts of a text block as a plain sequence of counts and values, with
 * no names or tags, so the packing and unpacking functions must keep the same order item by item.
 * PackNestedTexts goes down through texts, records, runs, links and blocks, and UnpackNestedTexts
 * follows the same path. The reader also checks recordVersion to step over items that older files
 * hold and to leave alone those they lack. While a nested text is being read, the current memory
 * id and the document's id are switched to that text's id, and they are put back on success and on
 * failure.
 */
#include "formats/native/nested_packing.h"

#include <algorithm>

#include "document/links/links.h"
#include "document/nested/nested_text.h"
#include "formats/native/document_bodies.h"
#include "formats/native/link_packing.h"
#include "formats/native/pack.h"
#include "kxtext/engine.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

// File versions at which items appeared.
constexpr int32_t versionShifts = 0x20000;
constexpr int32_t versionLinkLists = 0x20004;
// A file older than this has no count in front of the blocks of a record and holds exactly one
// block.
constexpr int32_t versionBlockCount = 0x30009;
constexpr int32_t versionNoExtras = 0x40000;  // before it, one more number and a list of pairs

constexpr int32_t spareByteCount = sizeof(NestedTextContext::spareBytes);

// A null list is written as a count of 0, so the reader finds a number here either way.
void PackLinks(PackStream* stream, MemoryRef links) {
    PackLong(stream, links != nullptr ? GetMemorySize(links) : 0);
    PackLinkList(stream, links, nullptr);
}

// The order here is the file format: UnpackRecordFields reads the same values in the same order. A
// value added, dropped or moved on one side alone shifts every value after it.
void PackRecord(PackStream* stream, const NestedTextContext& record) {
    PackLong(stream, record.textLength);
    PackShort(stream, record.insertionStyle);
    PackLong(stream, static_cast<int32_t>(Raw(record.attributes)));
    PackRectangle(stream, record.bounds);
    // Whether the text was laid out is the state of this session's layout, which a read sets anew: it stays out
    // of the file, so that the same document gives the same bytes, laid out or not.
    const NestedTextFlags saved = record.flags & ~(NestedTextFlags::laidOut | NestedTextFlags::layOutAgain);
    for (const int32_t value : {record.minWidth, record.width, record.anchorOffset, static_cast<int32_t>(Raw(saved))}) {
        PackLong(stream, value);
    }
    for (const int16_t value : {record.descent, record.ascent, record.leftMargin, record.rightMargin, record.topMargin,
                                record.bottomMargin}) {
        PackShort(stream, value);
    }
    PackLong(stream, static_cast<int32_t>(Raw(record.placement)));
    PackLong(stream, record.spareLong1);
    PackLong(stream, record.spareLong2);
    PackShort(stream, record.spareWord1);
    PackLong(stream, record.spareLong3);
    PackBytes(stream, record.spareBytes, spareByteCount);
    PackShort(stream, record.spareWord2);
    PackShort(stream, record.spareWord3);
    PackLong(stream, record.spareLong4);
    PackLong(stream, record.currentRecord);
    PackShort(stream, record.shiftUp);
    PackShort(stream, record.shiftDown);
    PackNestedRuns(stream, record.styleRuns);
    PackNestedRuns(stream, record.parRuns);
    PackLinks(stream, record.sourceLinks);
    PackLinks(stream, record.targetLinks);
    // The count goes first because UnpackBlocks sizes the record's block list from it before it
    // reads a block.
    WithRecords<TextBlock>(record.textBlocks, [&](std::span<TextBlock> blocks) {
        PackLong(stream, static_cast<int32_t>(blocks.size()));
        for (TextBlock& block : blocks) PackTextBlock(stream, &block, true, true);
    });
}

// Fills the plain fields of a record and leaves its lists alone. The caller passes a filled-in
// copy, so a field that the file's version lacks keeps the value it came with.
void UnpackRecordFields(DocumentRecord* document, PackStream* stream, NestedTextContext* record) {
    const int32_t v = document->recordVersion;
    record->textLength = UnpackNumber(stream);
    // The number has no field any more, but it must be consumed, or every later field would take
    // its neighbour's value.
    if (v < versionNoExtras) UnpackNumber(stream);
    record->insertionStyle = static_cast<uint16_t>(UnpackNumber(stream));
    record->attributes = static_cast<DocumentAttribute>(UnpackNumber(stream));
    UnpackRectangle(stream, &record->bounds);
    record->minWidth = UnpackNumber(stream);
    record->width = UnpackNumber(stream);
    record->anchorOffset = UnpackNumber(stream);
    record->flags = static_cast<NestedTextFlags>(UnpackNumber(stream));
    for (int16_t* field : {&record->descent, &record->ascent, &record->leftMargin, &record->rightMargin,
                           &record->topMargin, &record->bottomMargin}) {
        *field = UnpackSigned(stream);
    }
    record->placement = static_cast<NestedTextPlacement>(UnpackNumber(stream));
    record->spareLong1 = UnpackNumber(stream);
    record->spareLong2 = UnpackNumber(stream);
    record->spareWord1 = UnpackSigned(stream);
    record->spareLong3 = UnpackNumber(stream);
    // Copies no more than the field holds. A shorter string leaves the remaining bytes as they
    // were, and a longer one is still stepped over whole.
    UnpackBytesMax(stream, record->spareBytes, spareByteCount);
    record->spareWord2 = UnpackSigned(stream);
    record->spareWord3 = UnpackSigned(stream);
    record->spareLong4 = UnpackNumber(stream);
    record->currentRecord = UnpackNumber(stream);
    // In an older file the runs follow directly here, so reading two more numbers would take them
    // from the run list.
    if (v >= versionShifts) {
        record->shiftUp = UnpackSigned(stream);
        record->shiftDown = UnpackSigned(stream);
    }
    // Whatever the file says, the text counts as not laid out after a read and is marked for a new
    // layout.
    record->flags = (record->flags | NestedTextFlags::layOutAgain) & ~NestedTextFlags::laidOut;
}

void UnpackLinks(DocumentRecord* document, PackStream* stream, HyperlinkProc callback, MemoryRef links,
                 int32_t textLength) {
    const int32_t count = UnpackNumber(stream);
    UnpackLinkList(document, stream, callback, count, links, textLength);
}

// Reads the blocks of one record into its block list. The list is grown to the count but not cut
// down, so the blocks the record was made with are filled first: with 1 present and a count of 4,
// three are appended.
void UnpackBlocks(DocumentRecord* document, PackStream* stream, NestedTextContext* record, NestedTextRef text,
                  int32_t depth) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    int32_t count = 1;
    if (document->recordVersion >= versionBlockCount) {
        count = UnpackNumber(stream);
        // Checked before the list grows, so a damaged count raises badFormat instead of asking for
        // a huge allocation.
        CheckUnpackCount(stream, count);
    }
    const int32_t have = GetMemorySize(record->textBlocks);
    if (have < count) {
        AppendMemory(record->textBlocks, count - have, true);
        UnuseMemory(record->textBlocks);
    }
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    // The list stays in use during the loop, because the span points into its storage. Try catches
    // a failure so that the use is given up before the failure is raised again.
    const FailureCode failure = Try(memory, [&] {
        for (int32_t index = 0; index < count && UnpackHasData(stream); ++index) {
            TextBlock& block = blocks[static_cast<size_t>(index)];
            // The blocks inside a nested text stand one level below the block that anchors it. The
            // level passed on here is what UnpackNestedTexts later compares with maxNestingDepth.
            UnpackTextBlock(document, stream, &block, true, text, depth + 1);
            block.flags |= TextBlockFlags::needsLayout;
        }
    });
    UnuseMemory(record->textBlocks);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

// One record of `text`, in place: what the data lack keeps the values the record was made with.
void UnpackRecord(DocumentRecord* document, PackStream* stream, NestedTextRef text, int32_t index,
                  NestedTextRef enclosing, int32_t depth) {
    const int32_t v = document->recordVersion;
    // The fields are read into a copy and stored in one step, so the record is not held in use
    // while the stream is read. The run, link and block lists are then filled through the
    // references in that copy.
    NestedTextContext record{};
    GetMemoryRecord(text, index, &record);
    NestedTextContext fields = record;
    UnpackRecordFields(document, stream, &fields);
    fields.parentText = enclosing;
    *static_cast<NestedTextContext*>(UseMemoryRecord(text, index, 0, false)) = fields;
    UnuseMemory(text);
    UnpackNestedRuns(stream, fields.styleRuns);
    UnpackNestedRuns(stream, fields.parRuns);
    // Older files keep a list of pairs between the runs and whatever comes next. Nothing takes the
    // pairs, but they must be stepped over to reach the links or blocks.
    if (v < versionNoExtras) SkipLongPairs(stream);
    // The links need the text length, which UnpackRecordFields has read by now. Files before this
    // version go straight on to the blocks.
    if (v >= versionLinkLists) {
        UnpackLinks(document, stream, kxDefaultSourceLinkProc, fields.sourceLinks, fields.textLength);
        UnpackLinks(document, stream, kxDefaultTargetLinkProc, fields.targetLinks, fields.textLength);
    }
    UnpackBlocks(document, stream, &fields, text, depth);
}

// The records of one nested text, read while its memory id is current, so that its blocks go with it.
void UnpackRecords(DocumentRecord* document, PackStream* stream, NestedTextRef text, NestedTextRef enclosing,
                   int32_t depth) {
    const int32_t count = UnpackNumber(stream);
    if (!CheckUnpackCount(stream, count)) return;
    for (int32_t index = 0; index < count && UnpackHasData(stream); ++index) {
        // The new text may already have records, and those are filled first. An appended record is
        // initialised before it is read, since UnpackRecord keeps the old value wherever the file
        // has none.
        if (index >= GetMemorySize(text)) {
            AppendMemory(text, 1, true);
            UnuseMemory(text);
            InitNestedTextRecordCopy(text, index);
        }
        UnpackRecord(document, stream, text, index, enclosing, depth);
    }
    // The current record is one of the records the text has.
    NestedTextContext* const first = UseRecord<NestedTextContext>(text);
    if (first->currentRecord < 0 || first->currentRecord >= GetMemorySize(text)) first->currentRecord = 0;
    UnuseMemory(text);
}

}  // namespace

void PackNestedRuns(PackStream* stream, MemoryRef runs) {
    PackLong(stream, runs != nullptr ? GetMemorySize(runs) : 0);
    PackRunList(stream, runs, nullptr);
}

// Each run takes two numbers, an offset and an index, so the count is checked against twice the
// smallest size of an item before the list is resized.
void UnpackNestedRuns(PackStream* stream, MemoryRef runs) {
    const int32_t count = UnpackNumber(stream);
    if (!CheckUnpackCount(stream, count, 2 * leastPackedItemBytes) || runs == nullptr) return;
    if (count > 0) {
        UnpackRunList(stream, runs, count);
        return;
    }
    // A list always keeps its terminator; the repair of the read puts it at the end of the text.
    SetMemorySize(runs, 1);
    WithRecords<FormatRun>(runs, [](std::span<FormatRun> list) { list.front() = FormatRun{}; });
}

void SkipLongPairs(PackStream* stream) {
    const int32_t count = UnpackNumber(stream);
    // Stops at the end of the data too, so a count larger than what is left costs no more than the
    // data itself.
    for (int32_t index = 0; index < count && UnpackHasData(stream); ++index) {
        int32_t pair[2];
        UnpackLongPair(stream, pair);
    }
}

void PackNestedTexts(PackStream* stream, TextBlock* block) {
    if (block->nestedTextList == nullptr) {
        PackLong(stream, 0);
        return;
    }
    WithRecords<NestedTextRef>(block->nestedTextList, [&](std::span<NestedTextRef> texts) {
        PackLong(stream, static_cast<int32_t>(texts.size()));
        for (const NestedTextRef text : texts) {
            // A null entry is written as a text with 0 records to keep the number of texts right.
            // It is read back as a newly made nested text, not as null.
            if (text == nullptr) {
                PackLong(stream, 0);
                continue;
            }
            WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
                PackLong(stream, static_cast<int32_t>(records.size()));
                for (const NestedTextContext& record : records) PackRecord(stream, record);
            });
        }
    });
}

int32_t UnpackNestedTexts(DocumentRecord* document, PackStream* stream, TextBlock* block, NestedTextRef enclosing,
                          int32_t depth) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t count = UnpackNumber(stream);
    CheckUnpackCount(stream, count);
    // The texts of this block would stand one level below the block's own.
    if (count > 0 && depth >= maxNestingDepth) RaiseFailure(memory, FailureCode::badFormat, 0);
    // Both ids are saved here because a failure can leave the loop while a nested text's id is
    // still set.
    const int32_t previousId = memory->currentMemoryId;
    const int32_t documentId = document->memoryId;
    int32_t read = 0;
    const FailureCode failure = Try(memory, [&] {
        for (; read < count && UnpackHasData(stream); ++read) {
            const NestedTextRef text = kxNewNestedText(memory);
            if (text == nullptr) RaiseFailure(memory, FailureCode::outOfMemory, 0);
            *static_cast<NestedTextRef*>(AppendMemory(block->nestedTextList, 1, false)) = text;
            UnuseMemory(block->nestedTextList);
            // The blocks made for the nested text go under its own id, as those of every nested text do.
            const int32_t textId = UseRecord<NestedTextContext>(text)->memoryId;
            UnuseMemory(text);
            memory->currentMemoryId = textId;
            document->memoryId = textId;
            UnpackRecords(document, stream, text, enclosing, depth);
            memory->currentMemoryId = previousId;
            document->memoryId = documentId;
        }
    });
    // Repeats the reset made in the loop for the case of a failure inside UnpackRecords, and does
    // so before the failure is raised again, so that callers find their own ids.
    memory->currentMemoryId = previousId;
    document->memoryId = documentId;
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    return read;
}

}  // namespace kx
