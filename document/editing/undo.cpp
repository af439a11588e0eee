#include "document/editing/undo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include <windows.h>

#include "document/editing/copy_paste.h"
#include "document/formats/par_info.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/life/document.h"
#include "document/nested/nested_text.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "document/text/delete.h"
#include "document/text/insert.h"
#include "kxtext/try.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "layout/lines.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {
namespace {

constexpr DocumentAttribute alternateHilite =
    DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inactiveHiliteAlternate;

bool IsTypingAction(UndoVerb action) {
    return action == UndoVerb::typing || action == UndoVerb::backspace || action == UndoVerb::forwardDelete;
}

// Blocks the record owns go under the record's own memory id, so that they outlive the document.
MemoryRef Adopt(UndoRef record, MemoryRef block) {
    if (block != nullptr) SetMemoryID(block, GetMemoryID(record));
    return block;
}

// The lowest offset of the selection: the insertion point, or the begin of the first selected range whichever
// way it was made.
int32_t LowestSelectionOffset(DocumentRecord* document) {
    if (document->rangeCount == 0) return document->insertionOffset;
    return WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        int32_t lowest = document->textLength;
        for (size_t i = 0; i + 1 < points.size(); i += 2) {
            lowest = std::min({lowest, points[i].offset, points[i + 1].offset});
        }
        return std::clamp(lowest, 0, document->textLength);
    });
}

// Where deleting the selection leaves the insertion point: the lower of its first point and the first piece the
// table-aware deletion removes (a range whose low end sits on a cell's separator removes nothing there).
int32_t DeletionOffset(DocumentRecord* document) {
    const int32_t lowest = LowestSelectionOffset(document);
    if (document->rangeCount == 0) return lowest;
    const MemoryRef pieces = kxTableDeleteRanges(document, nullptr);
    // A deletion that removes nothing leaves the selection as it was; the text goes to its insertion offset.
    if (pieces == nullptr) return std::clamp(kxGetInsertionOffset(document), 0, document->textLength);
    OffsetPair first{};
    GetMemoryRecord(pieces, 0, &first);
    DisposeMemory(pieces);
    SelectPoint anchor{};
    GetMemoryRecord(document->selectPoints, 0, &anchor);
    return std::clamp(std::min(anchor.offset, first.begin), 0, document->textLength);
}

// kxCopy for a record, of the pieces a deletion of `range` (null: the selection) removes, which in a table are
// the cells' contents without their separators (`exact`: the ranges whole, as an undo takes out what a paste or
// an insertion put in); pasting the copy at `base` puts each piece back where it was.
// Null when the deletion removes nothing. A copy that could not be made fails the record instead of leaving it
// without the text. The document is marked as making undo for the copy (redo records are made outside
// kxPrepareUndo too), so that the copy holds the removed text as it stands and every paragraph format it
// touches.
DocumentRef CopyForUndo(DocumentRecord* document, const OffsetPair* range, int32_t base, bool exact = false) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const MemoryRef pieces =
        exact ? kxGetSelectionRanges(document, range, false, false) : kxTableDeleteRanges(document, range);
    if (pieces == nullptr) return nullptr;
    const DocumentAttribute2 before = document->attributes2;
    document->attributes2 |= DocumentAttribute2::makingUndo;
    const DocumentRef copy = kxCopyRangeList(document->docRef, pieces, base);
    Clear(document->attributes2, DocumentAttribute2::makingUndo);
    document->attributes2 |= before & DocumentAttribute2::makingUndo;
    if (copy == nullptr && memory->failureCode != FailureCode::none) {
        RaiseFailure(memory, memory->failureCode, memory->failureDetail);
    }
    return copy;
}

// CopyForUndo of the removed pieces, and for each piece that ends a paragraph with text kept after it (in a
// table, the separators between cells' pieces) the format of the paragraph there: removing the paragraph end
// joins that paragraph to the one before, which keeps its own format, and the copy holds the next piece's
// paragraph rather than the kept one's.
DocumentRef CopyRemovedForUndo(DocumentRecord* document, UndoRef owner, UndoRecord* record, const OffsetPair* range,
                               int32_t base) {
    const DocumentRef copy = CopyForUndo(document, range, base);
    if (copy == nullptr) return nullptr;
    const MemoryRef pieces = kxTableDeleteRanges(document, range);
    if (pieces == nullptr) return copy;
    std::vector<GapParagraph> gaps;
    const int32_t count = GetMemorySize(pieces);
    for (int32_t i = 0; i + 1 < count; ++i) {
        OffsetPair piece{};
        OffsetPair next{};
        GetMemoryRecord(pieces, i, &piece);
        GetMemoryRecord(pieces, i + 1, &next);
        if (piece.end <= piece.begin || piece.end >= next.begin || piece.end >= document->textLength) continue;
        int32_t start = 0;
        kxFindPar(document->docRef, piece.end, &start, nullptr);
        if (start != piece.end) continue;
        GapParagraph gap{piece.end, {}};
        GetMemoryRecord(document->pars, kxFindParRun(document, piece.end, nullptr)->index, &gap.par);
        UnuseMemory(document->parRuns);
        gaps.push_back(gap);
    }
    DisposeMemory(pieces);
    if (!gaps.empty()) {
        DisposeNonNilMemory(record->gapPars);
        record->gapPars = Adopt(owner, NewMemoryFromBytes(document->globals->memGlobals, gaps.data(),
                                                          sizeof(GapParagraph), static_cast<int32_t>(gaps.size())));
    }
    return copy;
}

// Gives the paragraphs between the pieces put back the formats they had before the change.
void RestoreGapParagraphs(DocumentRecord* document, const UndoRecord* record) {
    if (record->gapPars == nullptr) return;
    ParInfo mask{};
    FillParInfo(&mask, 0xFF);
    const int32_t count = GetMemorySize(record->gapPars);
    for (int32_t i = 0; i < count; ++i) {
        GapParagraph gap{};
        GetMemoryRecord(record->gapPars, i, &gap);
        if (gap.offset < 0 || gap.offset >= document->textLength) continue;
        ParInfo current{};
        GetMemoryRecord(document->pars, kxFindParRun(document, gap.offset, nullptr)->index, &current);
        UnuseMemory(document->parRuns);
        if (std::memcmp(&current, &gap.par, static_cast<size_t>(parCompareBytes)) == 0) continue;
        const OffsetPair here{gap.offset, gap.offset};
        kxSetParInfo(document->docRef, &here, &gap.par, &mask, DrawMode::none);
    }
}

int32_t TextLengthOf(DocumentRef document) {
    return document == nullptr ? 0
                               : WithRecord<DocumentRecord>(document, [](DocumentRecord* d) { return d->textLength; });
}

// The copy's copied ranges moved to `offset`, or its whole text there; a new block under the record's id.
MemoryRef RangesMovedTo(UndoRef owner, DocumentRef copy, int32_t offset) {
    DocumentRecord* const source = UseRecord<DocumentRecord>(copy);
    MemoryGlobals* const memory = source->globals->memGlobals;
    MemoryRef ranges = nullptr;
    if (source->copiedRanges != nullptr && GetMemorySize(source->copiedRanges) > 0) {
        ranges = DuplicateMemory(source->copiedRanges);
        WithRecords<OffsetPair>(ranges, [&](std::span<OffsetPair> pairs) {
            for (OffsetPair& pair : pairs) pair = {pair.begin + offset, pair.end + offset};
        });
    } else {
        const OffsetPair whole{offset, offset + source->textLength};
        ranges = NewMemoryFromBytes(memory, &whole, sizeof(OffsetPair), 1);
    }
    UnuseMemory(copy);
    return Adopt(owner, ranges);
}

MemoryRef SinglePair(UndoRef owner, MemoryGlobals* memory, OffsetPair pair) {
    return Adopt(owner, NewMemoryFromBytes(memory, &pair, sizeof(OffsetPair), 1));
}

// The classes of the byte at `offset` within `mask`, through its style's character procedure.
CharClass ByteClass(DocumentRecord* document, int32_t offset, CharClass mask) {
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* const at = kxUseTextAtOffset(document, offset, &text, &left);
    if (at == nullptr) return CharClass{};
    StyleWalk walk{};
    kxPrepareStyleWalk(document, offset, &walk, 0);
    const CharClass classes = walk.style->procs.charInfoProc(document, &walk, at, offset, 0, left, 0, mask);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    UnuseMemory(text);
    return classes & mask;
}

// The index of a record equal to `record` in the undo record's own table, added (and told so) when missing.
template <typename Record>
uint16_t FindOrAppendRecord(DocumentRecord* document, MemoryRef table, Record* record, int32_t compareBytes) {
    const int32_t found = FindEqualFormatRecord(table, record, 0, compareBytes);
    if (found > 0) return static_cast<uint16_t>(found - 1);
    const auto index = static_cast<uint16_t>(GetMemorySize(table));
    *static_cast<Record*>(AppendMemory(table, 1, false)) = *record;
    UnuseMemory(table);
    Record* const stored = &UseRecords<Record>(table)[index];
    if (stored->procs.addNotifyProc != nullptr) {
        stored->procs.addNotifyProc(document, nullptr, NotifyReason::undoSaved, table, stored);
    }
    UnuseMemory(table);
    return index;
}

// The nested text of the mark at `offset` of the current text, null for none.
NestedTextRef NestedTextAt(DocumentRecord* document, int32_t offset) {
    const TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    NestedTextRef found = nullptr;
    if (block->nestedTextList != nullptr && block->textRef != nullptr) {
        const std::span bytes = UseRecords<uint8_t>(block->textRef);
        const int32_t at = offset - block->startOffset;
        const auto marks = std::count(bytes.begin(), bytes.begin() + at, nestedTextMark);
        UnuseMemory(block->textRef);
        if (marks < GetMemorySize(block->nestedTextList)) {
            GetMemoryRecord(block->nestedTextList, static_cast<int32_t>(marks), &found);
        }
    }
    UnuseMemory(document->textBlocks);
    return found;
}

// Whether `text` is listed in the blocks of `blocks` or of any nested text they list, at any depth.
bool ListedInBlocks(DocumentRecord* document, MemoryRef blocks, NestedTextRef text, int32_t depth) {
    if (blocks == nullptr || depth > 64) return false;
    const int32_t count = GetMemorySize(blocks);
    for (int32_t b = 0; b < count; ++b) {
        TextBlock block{};
        GetMemoryRecord(blocks, b, &block);
        if (block.nestedTextList == nullptr) continue;
        const int32_t entries = GetMemorySize(block.nestedTextList);
        for (int32_t e = 0; e < entries; ++e) {
            NestedTextRef entry = nullptr;
            GetMemoryRecord(block.nestedTextList, e, &entry);
            if (entry == nullptr) continue;
            if (entry == text) return true;
            // The current nested text lends its blocks to the document while it is entered.
            if (entry == document->currentNestedText) {
                if (ListedInBlocks(document, document->textBlocks, text, depth + 1)) return true;
                continue;
            }
            const int32_t records = GetMemorySize(entry);
            for (int32_t r = 0; r < records; ++r) {
                NestedTextContext context{};
                GetMemoryRecord(entry, r, &context);
                if (ListedInBlocks(document, context.textBlocks, text, depth + 1)) return true;
            }
        }
    }
    return false;
}

UndoRecord* NewRecord(DocumentRecord* document, UndoVerb verb, UndoRef* made) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    *made = kxAllocateNewRef(memory, sizeof(UndoRecord), 1, 0, 1);
    UndoRecord* const record = UseRecord<UndoRecord>(*made);
    record->verb = verb;
    record->action = verb;
    record->globals = document->globals;
    record->ranges = Adopt(*made, kxGetSelectionRanges(document, nullptr, false, false));
    return record;
}

void SaveFormatForUndo(DocumentRecord* document, UndoRecord* record) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const DocumentRef saved = kxNewEmptyDocument(document->globals);
    if (saved == nullptr) {
        RaiseFailure(memory, memory->failureCode, memory->failureDetail);
        return;
    }
    record->savedText = saved;
    DocumentRecord* const copy = UseRecord<DocumentRecord>(saved);
    // The empty document's own default records are replaced: they leave their tables first.
    kxNotifyTablesRemoved(copy, copy->globals, NotifyReason::undoReplaced, copy->styles, copy->pars);
    CopyMemoryBlock(document->styleRuns, copy->styleRuns);
    CopyMemoryBlock(document->parRuns, copy->parRuns);
    CopyMemoryBlock(document->styles, copy->styles);
    CopyMemoryBlock(document->pars, copy->pars);
    CopyMemoryBlock(document->fonts, copy->fonts);
    copy->textLength = document->textLength;
    for (StyleInfo& style : UseRecords<StyleInfo>(copy->styles)) {
        if (style.procs.addNotifyProc != nullptr) {
            style.procs.addNotifyProc(document, nullptr, NotifyReason::undoRestored, copy->styles, &style);
        }
    }
    UnuseMemory(copy->styles);
    for (ParInfo& par : UseRecords<ParInfo>(copy->pars)) {
        if (par.procs.addNotifyProc != nullptr) {
            par.procs.addNotifyProc(document, nullptr, NotifyReason::undoRestored, copy->pars, &par);
        }
    }
    UnuseMemory(copy->pars);
    UnuseMemory(saved);
    kxGetSelection(document->docRef, &record->start, &record->end);
}

void SaveShapeForUndo(DocumentRecord* document, UndoRef owner, UndoRecord* record, Shape shape, MemoryRef list) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    record->savedShape = Adopt(owner, kxCopyAreaShape(memory, shape));
    if (list != nullptr) record->savedShapeList = Adopt(owner, DuplicateMemory(list));
}

void SaveDocInfoForUndo(DocumentRecord* document, UndoRef owner, UndoRecord* record) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    record->savedDocInfo = Adopt(owner, NewMemoryFromBytes(memory, &document->docInfo, sizeof(DocInfo), 1));
    SaveShapeForUndo(document, owner, record, document->pageArea, document->containerRefCons);
}

// The insert-like verbs: a copy of the selection, the range the inserted bytes take.
void SaveInsertion(DocumentRecord* document, UndoRef owner, UndoRecord* record, int32_t start, int32_t length) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    if (document->rangeCount != 0) record->savedText = CopyRemovedForUndo(document, owner, record, nullptr, start);
    record->start = start;
    record->end = start + std::max(length, 0);
    DisposeNonNilMemory(record->ranges);
    record->ranges = SinglePair(owner, memory, {record->start, record->end});
}

// Adds `piece` to `*ranges` (made under the record's id when null), joined to the last one where the two meet.
void AppendRange(UndoRef owner, MemoryGlobals* memory, MemoryRef* ranges, OffsetPair piece) {
    if (*ranges == nullptr) {
        if (piece.end > piece.begin) *ranges = SinglePair(owner, memory, piece);
        return;
    }
    OffsetPair last{};
    const int32_t kept = GetMemorySize(*ranges);
    GetMemoryRecord(*ranges, kept - 1, &last);
    if (last.end >= piece.begin) {
        WithRecords<OffsetPair>(*ranges, [&](std::span<OffsetPair> pairs) {
            pairs[static_cast<size_t>(kept - 1)].end = std::max(last.end, piece.end);
        });
    } else if (piece.end > piece.begin) {
        *static_cast<OffsetPair*>(AppendMemory(*ranges, 1, false)) = piece;
        UnuseMemory(*ranges);
    }
}

// The bytes from `keyAt` to the record's end stayed in the text (a cell's separator that a backspace at the
// cell's start stepped over): they go into the record as stepped over, and its end moves back to the key.
void StepOverSeparators(DocumentRecord* document, UndoRef owner, UndoRecord* record, int32_t keyAt) {
    if (record->end <= keyAt) return;
    if (record->typedAway == nullptr) {
        MemoryGlobals* const memory = document->globals->memGlobals;
        record->typedAway = Adopt(owner, kxAllocateNewRef(memory, sizeof(TypedAwayChar), 0, 16, 0));
        record->styles = Adopt(owner, kxAllocateNewRef(memory, sizeof(StyleInfo), 0, 2, 0));
        record->pars = Adopt(owner, kxAllocateNewRef(memory, sizeof(ParInfo), 0, 1, 0));
    }
    for (; record->end > keyAt; --record->end) {
        TypedAwayChar kept{};
        kept.byte = cellSeparator;
        kept.steppedOver = true;
        MemoryRef text = nullptr;
        int32_t left = 0;
        const uint8_t* const at = kxUseTextAtOffset(document, record->end - 1, &text, &left);
        if (at != nullptr) {
            kept.byte = *at;
            UnuseMemory(text);
        }
        *static_cast<TypedAwayChar*>(AppendMemory(record->typedAway, 1, true)) = kept;
        UnuseMemory(record->typedAway);
    }
    record->start = std::min(record->start, record->end);
}

// Whether a backspace at `position` that leaves the caret at `keyAt`, before a cell's separator, goes on with the
// backspace record `ref` that ends at `position`.
bool GoesOnOverSeparator(UndoRef ref, UndoVerb verb, int32_t position, int32_t keyAt) {
    UndoRecord current{};
    GetMemoryRecord(ref, 0, &current);
    return verb == UndoVerb::backspace && current.action == UndoVerb::backspace && keyAt < position &&
           current.end == position && current.deleteStart >= current.deleteEnd;
}

// The ranges that a typing record's typed-away characters take once put back from `start`, in text order and
// apart at the separators they stepped over, added to `*ranges`.
void AppendTypedAwayRanges(UndoRef owner, MemoryGlobals* memory, MemoryRef* ranges, const UndoRecord& typing,
                           int32_t start) {
    const int32_t count = GetMemorySize(typing.typedAway);
    const bool newestFirst = typing.action == UndoVerb::backspace;
    int32_t pieceStart = start;
    for (int32_t i = 0; i < count; ++i) {
        TypedAwayChar typed{};
        GetMemoryRecord(typing.typedAway, newestFirst ? count - 1 - i : i, &typed);
        if (!typed.steppedOver) continue;
        AppendRange(owner, memory, ranges, {pieceStart, start + i});
        pieceStart = start + i + 1;
    }
    AppendRange(owner, memory, ranges, {pieceStart, start + count});
}

// The redo of a typing record.
void SaveTypingRedo(DocumentRecord* document, UndoRef owner, UndoRecord* record, UndoRef typingRef) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    record->ranges = DisposeNonNilMemory(record->ranges);
    UndoRecord typing{};
    GetMemoryRecord(typingRef, 0, &typing);
    if (typing.typedAway == nullptr) {
        record->action = UndoVerb::redoPaste;
        record->start = record->end = typing.start;
        const OffsetPair typed{typing.start, typing.end};
        kxSetSelection(document->docRef, typed.begin, typed.end, SelectionModifiers{}, DrawMode::none);
        if (typed.begin < typed.end) record->savedText = CopyForUndo(document, &typed, typed.begin);
        if (typing.savedText != nullptr) {
            record->ranges = RangesMovedTo(owner, typing.savedText, record->start);
            if (record->savedText == nullptr) record->savedText = kxNewDocumentLike(typing.savedText);
        }
        return;
    }
    record->action = UndoVerb::paste;
    // Removed key by key, the characters left the paragraph where they stopped with the format of whichever
    // paragraph the joins kept; removed again as one range it could take another. That format is kept here.
    const int32_t at = std::clamp(typing.start, 0, document->textLength);
    ParInfo joined{};
    GetMemoryRecord(document->pars, kxFindParRun(document, at, nullptr)->index, &joined);
    UnuseMemory(document->parRuns);
    record->pars = Adopt(owner, NewMemoryFromBytes(memory, &joined, sizeof(ParInfo), 1));
    if (typing.deleteStart < typing.deleteEnd) {
        const OffsetPair typed{typing.deleteStart, typing.deleteEnd};
        kxSetSelection(document->docRef, typed.begin, typed.end, SelectionModifiers{}, DrawMode::none);
        record->savedText = CopyForUndo(document, &typed, typed.begin);
    }
    record->start = typing.start;
    const int32_t typedEnd = record->start + GetMemorySize(typing.typedAway);
    record->end = typedEnd + TextLengthOf(typing.savedText);
    if (record->start >= record->end) return;
    if (typing.action == UndoVerb::forwardDelete && typing.savedText != nullptr) {
        // Back came the characters at the start, then the replaced selection, each piece where it was taken:
        // the pieces went in among the characters, which so fill the first places from the start that no piece
        // takes (right after the first piece, or before it when the deletion stopped short of it, and on past
        // the next ones when they do not fit between). They go again with the pieces they meet.
        int32_t typed = typedEnd - record->start;
        int32_t at = record->start;
        const MemoryRef pieces = RangesMovedTo(owner, typing.savedText, record->start);
        const int32_t count = GetMemorySize(pieces);
        for (int32_t i = 0; i < count; ++i) {
            OffsetPair piece{};
            GetMemoryRecord(pieces, i, &piece);
            const int32_t between = std::clamp(piece.begin - at, 0, typed);
            AppendRange(owner, memory, &record->ranges, {at, at + between});
            typed -= between;
            AppendRange(owner, memory, &record->ranges, piece);
            at = std::max(at + between, piece.end);
        }
        AppendRange(owner, memory, &record->ranges, {at, at + typed});
        DisposeMemory(pieces);
        return;
    }
    // The replaced selection comes back after the keys' characters, each piece where it was taken (in a table,
    // between separators that stayed): it goes again piece by piece.
    AppendTypedAwayRanges(owner, memory, &record->ranges, typing, record->start);
    if (typing.savedText == nullptr) return;
    const MemoryRef pieces = RangesMovedTo(owner, typing.savedText, typedEnd);
    const int32_t count = GetMemorySize(pieces);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair piece{};
        GetMemoryRecord(pieces, i, &piece);
        AppendRange(owner, memory, &record->ranges, piece);
    }
    DisposeMemory(pieces);
}

UndoRef PrepareOther(DocumentRecord* document, UndoVerb verb, void* data, UndoRef* partial) {
    UndoRecord* const record = NewRecord(document, verb, partial);
    const UndoRef made = *partial;
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t lowest = LowestSelectionOffset(document);
    switch (verb) {
        case UndoVerb::redoTyping: SaveTypingRedo(document, made, record, static_cast<UndoRef>(data)); break;
        case UndoVerb::clear: {
            const auto* const pair = static_cast<const OffsetPair*>(data);
            if (pair != nullptr) {
                DisposeNonNilMemory(record->ranges);
                record->ranges = Adopt(made, kxGetSelectionRanges(document, pair, false, false));
            }
            OffsetPair first{};
            if (record->ranges != nullptr && GetMemorySize(record->ranges) > 0) {
                GetMemoryRecord(record->ranges, 0, &first);
            }
            record->savedText = CopyRemovedForUndo(document, made, record, pair, first.begin);
            break;
        }
        case UndoVerb::paste: {
            const auto pasted = static_cast<DocumentRef>(data);
            // The pasted text goes where deleting the selection leaves the insertion point.
            const int32_t start = DeletionOffset(document);
            if (document->rangeCount != 0)
                record->savedText = CopyRemovedForUndo(document, made, record, nullptr, start);
            record->start = start;
            record->end = start + TextLengthOf(pasted);
            DisposeNonNilMemory(record->ranges);
            // Into a table the pasted text lands cell by cell, past the text each cell keeps: the ranges follow it.
            MemoryRef cells = nullptr;
            if (pasted != nullptr) {
                const MemoryRef removed = document->rangeCount != 0 ? kxTableDeleteRanges(document, nullptr) : nullptr;
                cells = PastedCellRanges(document, pasted, start, removed);
                DisposeNonNilMemory(removed);
            }
            record->ranges = cells != nullptr    ? Adopt(made, cells)
                             : pasted != nullptr ? RangesMovedTo(made, pasted, start)
                                                 : nullptr;
            break;
        }
        case UndoVerb::format:
        case UndoVerb::redoFormat: SaveFormatForUndo(document, record); break;
        case UndoVerb::insert: {
            const auto* const length = static_cast<const int32_t*>(data);
            SaveInsertion(document, made, record, DeletionOffset(document), length != nullptr ? *length : 0);
            break;
        }
        case UndoVerb::insertEmbed: {
            const auto* const offset = static_cast<const int32_t*>(data);
            SaveInsertion(document, made, record, offset != nullptr ? kxPinOffset(document, *offset) : lowest, 2);
            break;
        }
        case UndoVerb::insertAt: {
            const auto* const pair = static_cast<const OffsetPair*>(data);
            if (pair != nullptr) {
                SaveInsertion(document, made, record, kxPinOffset(document, pair->begin), pair->end);
            } else {
                SaveInsertion(document, made, record, lowest, 0);
            }
            record->action = UndoVerb::insert;
            break;
        }
        case UndoVerb::pageArea:
        case UndoVerb::redoPageArea:
            SaveShapeForUndo(document, made, record, document->pageArea, document->containerRefCons);
            break;
        case UndoVerb::visibleArea:
        case UndoVerb::redoVisibleArea: SaveShapeForUndo(document, made, record, document->visArea, nullptr); break;
        case UndoVerb::exclusionArea:
        case UndoVerb::redoExclusionArea:
            SaveShapeForUndo(document, made, record, document->excludeArea, document->excludeRefCons);
            break;
        case UndoVerb::docInfo:
        case UndoVerb::redoDocInfo: SaveDocInfoForUndo(document, made, record); break;
        case UndoVerb::redoPaste:
        case UndoVerb::redoInsert:
        case UndoVerb::redoInsertEmbed:
        case UndoVerb::redoInsertAt:
            if (document->rangeCount != 0) record->savedText = CopyForUndo(document, nullptr, lowest, true);
            record->start = record->end = lowest;
            break;
        default: break;
    }
    (void)memory;
    UnuseMemory(made);
    return made;
}

// Replaces a typing record's contents for a fresh start, keeping the host's value.
void ResetRecord(DocumentRecord* document, UndoRef ref, UndoVerb verb) {
    UndoRecord* const record = UseRecord<UndoRecord>(ref);
    DisposeUndoParts(record);
    const HostValue refCon = record->refCon;
    *record = UndoRecord{};
    record->verb = verb;
    record->action = verb;
    record->globals = document->globals;
    record->refCon = refCon;
    UnuseMemory(ref);
}

// `*partial` names the record as soon as it exists, so that a failure can dispose of it.
UndoRef PrepareUndoCore(DocumentRecord* document, UndoVerb verb, void* data, UndoRef* partial) {
    if (IsTypingAction(verb)) return PrepareTypingUndo(document, verb, static_cast<UndoRef>(data), partial);
    return PrepareOther(document, verb, data, partial);
}

void SelectUndoRanges(DocumentRecord* document, const UndoRecord* record) {
    const int32_t count = record->ranges != nullptr ? GetMemorySize(record->ranges) : 0;
    if (count == 0) {
        kxSetSelection(document->docRef, record->start, record->end, SelectionModifiers{}, DrawMode::none);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(record->ranges, i, &pair);
        kxSetSelection(document->docRef, pair.begin, pair.end,
                       i == 0 ? SelectionModifiers{} : SelectionModifiers::addRange, DrawMode::none);
    }
}

// Selects the ranges of `copy` moved to `offset` (its whole text there without copied ranges).
void SelectPastedCopy(DocumentRecord* document, DocumentRef copy, int32_t offset) {
    DocumentRecord* const source = UseRecord<DocumentRecord>(copy);
    const MemoryRef copied = source->copiedRanges;
    const int32_t length = source->textLength;
    UnuseMemory(copy);
    if (copied == nullptr || GetMemorySize(copied) == 0) {
        kxSetSelection(document->docRef, offset, offset + length, SelectionModifiers{}, DrawMode::none);
        return;
    }
    const int32_t count = GetMemorySize(copied);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair pair{};
        GetMemoryRecord(copied, i, &pair);
        kxSetSelection(document->docRef, pair.begin + offset, pair.end + offset,
                       i == 0 ? SelectionModifiers{} : SelectionModifiers::addRange, DrawMode::none);
    }
}

// Pastes the saved copy at `offset` (text and formats, every touched paragraph given its format) and selects it.
void PasteBackAt(DocumentRecord* document, DocumentRef copy, int32_t offset) {
    if (copy == nullptr) return;
    DocumentRecord* const source = UseRecord<DocumentRecord>(copy);
    const DocumentAttribute2 before = source->attributes2;
    source->attributes2 |= DocumentAttribute2::makingUndo;
    UnuseMemory(copy);
    kxPasteDocument(document->docRef, copy, offset, 0, DrawMode::none, PasteParMode::undo);
    WithRecord<DocumentRecord>(copy, [&](DocumentRecord* d) { d->attributes2 = before; });
    SelectPastedCopy(document, copy, offset);
}

// The same at the insertion point.
void PasteBack(DocumentRecord* document, DocumentRef copy) {
    PasteBackAt(document, copy, LowestSelectionOffset(document));
}

// The saved text a typing record replaced: back at the record's start, where deleting the selection left the
// keys (the first saved range's begin, unless that sat on a cell's separator), then the ranges selected.
void RestoreUndoText(DocumentRecord* document, UndoRecord* record) {
    if (record->savedText == nullptr) return;
    kxSetSelection(document->docRef, record->start, record->start, SelectionModifiers{}, DrawMode::none);
    PasteBack(document, record->savedText);
    if (record->ranges != nullptr && GetMemorySize(record->ranges) > 0) SelectUndoRanges(document, record);
}

// The run list `saved` (of another copy of the tables) put over `runs`, each index found or added in the
// document's table; the old runs give up their uses.
void RestoreRunList(DocumentRecord* document, MemoryRef runs, MemoryRef saved, MemoryRef savedTable, bool paragraphs) {
    FormatChange uses{};
    uses.doc = document;
    ParInfo dummyPar{};
    if (paragraphs) {
        uses.par = &dummyPar;
    } else {
        uses.style = FlagOnlyStyleChange();
    }
    const int32_t oldCount = GetMemorySize(runs);
    for (int32_t i = 0; i + 1 < oldCount; ++i) {
        FormatRun run{};
        GetMemoryRecord(runs, i, &run);
        kxMoveRunUse(&uses, run.index, noFormatIndex);
    }
    CopyMemoryBlock(saved, runs);
    const int32_t count = GetMemorySize(runs);
    const int32_t tableSize = GetMemorySize(savedTable);
    for (int32_t i = 0; i < count; ++i) {
        FormatRun run{};
        GetMemoryRecord(runs, i, &run);
        const int32_t from = run.index < tableSize ? run.index : 0;
        uint16_t index = 0;
        if (paragraphs) {
            ParInfo par{};
            GetMemoryRecord(savedTable, from, &par);
            index = kxFindOrAddPar(document, document, NotifyReason::undoRestored, &par);
        } else {
            StyleInfo style{};
            GetMemoryRecord(savedTable, from, &style);
            index = kxFindOrAddStyle(document, document, NotifyReason::undoRestored, &style);
        }
        if (i + 1 < count) kxMoveRunUse(&uses, noFormatIndex, index);
        WithRecords<FormatRun>(runs, [&](std::span<FormatRun> list) { list[static_cast<size_t>(i)].index = index; });
    }
}

// Puts the saved formats back. The saved records are found or added in the live tables rather than copied
// over them, so that every index held elsewhere (nested texts, the insertion style, other levels) stays valid.
void RestoreFormat(DocumentRecord* document, UndoRecord* record) {
    if (record->savedText == nullptr) return;
    DocumentRecord* const saved = UseRecord<DocumentRecord>(record->savedText);
    FormatRun terminator{};
    GetMemoryRecord(saved->styleRuns, GetMemorySize(saved->styleRuns) - 1, &terminator);
    // Formats saved for another text length would lay runs past the text: leave the text as it is.
    if (saved->textLength == document->textLength) {
        RestoreRunList(document, document->styleRuns, saved->styleRuns, saved->styles, false);
        RestoreRunList(document, document->parRuns, saved->parRuns, saved->pars, true);
        kxTidyRunsAndTables(document, true, true);
        kxInvalidateText(document->docRef, 0, document->textLength);
        kxInvalidateCharLocs(document);
        if (document->rangeCount == 0) kxUpdateInsertionStyle(document);
        kxRefreshInsertionStyle(document);
    }
    UnuseMemory(record->savedText);
}

void RestoreShape(DocumentRecord* document, UndoRecord* record, Shape shape, MemoryRef* list, bool hasList,
                  bool relayout) {
    if (hasList) {
        if (record->savedShapeList == nullptr) {
            *list = DisposeNonNilMemory(*list);
        } else if (*list != nullptr) {
            CopyMemoryBlock(record->savedShapeList, *list);
        } else {
            *list = DuplicateMemoryWithID(record->savedShapeList, document->memoryId);
        }
    }
    if (record->savedShape != nullptr && shape != nullptr) CopyMemoryBlock(record->savedShape, shape);
    if (relayout) kxInvalidateText(document->docRef, 0, document->textLength);
    kxInvalidateSelectPoints(document, 0);
}

void RestoreArea(DocumentRecord* document, UndoRecord* record, UndoVerb action) {
    switch (action) {
        case UndoVerb::pageArea:
        case UndoVerb::redoPageArea:
            RestoreShape(document, record, document->pageArea, &document->containerRefCons, true, true);
            break;
        case UndoVerb::visibleArea:
        case UndoVerb::redoVisibleArea: RestoreShape(document, record, document->visArea, nullptr, false, false); break;
        case UndoVerb::exclusionArea:
        case UndoVerb::redoExclusionArea:
            RestoreShape(document, record, document->excludeArea, &document->excludeRefCons, true, true);
            break;
        default: {
            DocInfo info{};
            if (record->savedDocInfo != nullptr) {
                GetMemoryRecord(record->savedDocInfo, 0, &info);
                kxSetDocInfo(document->docRef, &info, 1, DrawMode::none);
            }
            RestoreShape(document, record, document->pageArea, &document->containerRefCons, true, true);
            break;
        }
    }
}

// The redo of backspace or forward delete gives the paragraph where the keys stopped the format it had then.
void RestoreJoinedParagraph(DocumentRecord* document, const UndoRecord* record) {
    if (record->pars == nullptr || record->typedAway != nullptr || GetMemorySize(record->pars) == 0) return;
    ParInfo joined{};
    GetMemoryRecord(record->pars, 0, &joined);
    ParInfo current{};
    const int32_t at = std::clamp(record->start, 0, document->textLength);
    GetMemoryRecord(document->pars, kxFindParRun(document, at, nullptr)->index, &current);
    UnuseMemory(document->parRuns);
    if (std::memcmp(&current, &joined, static_cast<size_t>(parCompareBytes)) == 0) return;
    ParInfo mask{};
    FillParInfo(&mask, 0xFF);
    const OffsetPair here{at, at};
    if (joined.tableColumns == 0 && current.tableColumns != 0) {
        // The keys joined a plain paragraph to the first row of a table, which so left the table: widened to the
        // whole table the plain format would reach every row.
        kxSetParInfo(document->docRef, &here, &joined, &mask, DrawMode::none);
    } else {
        kxSetParInfoTableAware(document->docRef, &here, &joined, &mask, 0, DrawMode::none);
    }
}

// Takes out exactly the record's ranges, the bytes a paste or an insertion put in: rows it added next to a
// table of their own id have joined that table, where a deletion by the table rules would leave their
// separators behind. The insertion point ends at the first range's begin.
void DeleteExactly(DocumentRecord* document, const UndoRecord* record) {
    const int32_t count = record->ranges != nullptr ? GetMemorySize(record->ranges) : 0;
    if (count == 0) {
        if (document->rangeCount != 0) kxDelete(document->docRef, nullptr, DrawMode::none);
        return;
    }
    kxFlushKeyBuffer(document->docRef);
    OffsetPair first{};
    GetMemoryRecord(record->ranges, 0, &first);
    SetInsertionPointQuiet(document, std::clamp(first.begin, 0, document->textLength));
    for (int32_t i = count - 1; i >= 0; --i) {
        OffsetPair pair{};
        GetMemoryRecord(record->ranges, i, &pair);
        const int32_t begin = std::clamp(std::min(pair.begin, pair.end), 0, document->textLength);
        int32_t left = std::clamp(std::max(pair.begin, pair.end), begin, document->textLength) - begin;
        while (left > 0) {
            int32_t end = begin + left;
            kxDeleteInBlock(document, begin, &end, nullptr);
            if (end <= begin) break;
            left -= end - begin;
        }
    }
    kxSetSelection(document->docRef, std::clamp(first.begin, 0, document->textLength),
                   std::clamp(first.begin, 0, document->textLength), SelectionModifiers{}, DrawMode::none);
}

UndoRef MakeRedoRecord(DocumentRecord* document, UndoRecord* record, bool makeRedo, void* data, UndoRef* partial) {
    if (!makeRedo) return nullptr;
    const auto negated = static_cast<UndoVerb>(-static_cast<int16_t>(record->action));
    const UndoRef redo = PrepareUndoCore(document, negated, data, partial);
    if (redo != nullptr && record->verb != record->action) {
        WithRecord<UndoRecord>(
            redo, [&](UndoRecord* made) { made->verb = static_cast<UndoVerb>(-static_cast<int16_t>(record->verb)); });
    }
    return redo;
}

void SetRedoRangesToSelection(DocumentRecord* document, UndoRef redo) {
    if (redo == nullptr) return;
    const MemoryRef ranges = Adopt(redo, kxGetSelectionRanges(document, nullptr, false, false));
    WithRecord<UndoRecord>(redo, [&](UndoRecord* made) {
        DisposeNonNilMemory(made->ranges);
        made->ranges = ranges;
    });
}

// Performs the record's action; answers the redo record.
UndoRef ReplayRecord(DocumentRecord* document, UndoRef ref, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    UndoRef redo = nullptr;
    const UndoVerb action = record->action;
    switch (action) {
        case UndoVerb::typing:
        case UndoVerb::backspace:
        case UndoVerb::forwardDelete:
            if (makeRedo) {
                redo = PrepareUndoCore(document, UndoVerb::redoTyping, ref, partial);
                WithRecord<UndoRecord>(
                    redo, [&](UndoRecord* made) { made->verb = static_cast<UndoVerb>(-static_cast<int16_t>(action)); });
            }
            if (record->typedAway == nullptr) {
                if (record->start < record->end) {
                    const OffsetPair typed{record->start, record->end};
                    kxDelete(document->docRef, &typed, DrawMode::none);
                }
                RestoreUndoText(document, record);
            } else {
                RestoreTypedAway(document->docRef, record);
            }
            RestoreGapParagraphs(document, record);
            break;
        case UndoVerb::clear:
            if (record->savedText != nullptr) {
                OffsetPair first{};
                if (record->ranges != nullptr && GetMemorySize(record->ranges) > 0) {
                    GetMemoryRecord(record->ranges, 0, &first);
                }
                kxSetSelection(document->docRef, first.begin, first.begin, SelectionModifiers{}, DrawMode::none);
                PasteBack(document, record->savedText);
                RestoreGapParagraphs(document, record);
            }
            SelectUndoRanges(document, record);
            redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
            break;
        case UndoVerb::redoClear:
            SelectUndoRanges(document, record);
            redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
            if (document->rangeCount != 0) kxDelete(document->docRef, nullptr, DrawMode::none);
            break;
        case UndoVerb::paste:
        case UndoVerb::insert:
        case UndoVerb::insertEmbed:
        case UndoVerb::insertAt:
            SelectUndoRanges(document, record);
            redo = MakeRedoRecord(document, record, makeRedo, record->savedText, partial);
            DeleteExactly(document, record);
            RestoreJoinedParagraph(document, record);
            // Back where the change put its text, which in a table may lie before the first piece it left.
            PasteBackAt(document, record->savedText, std::clamp(record->start, 0, document->textLength));
            RestoreGapParagraphs(document, record);
            SetRedoRangesToSelection(document, redo);
            break;
        case UndoVerb::redoPaste:
        case UndoVerb::redoInsert:
        case UndoVerb::redoInsertEmbed:
        case UndoVerb::redoInsertAt: {
            SelectUndoRanges(document, record);
            int32_t length = TextLengthOf(record->savedText);
            void* const data = action == UndoVerb::redoPaste    ? static_cast<void*>(record->savedText)
                               : action == UndoVerb::redoInsert ? static_cast<void*>(&length)
                                                                : nullptr;
            redo = MakeRedoRecord(document, record, makeRedo, data, partial);
            // At the record's start, where the change put its text: deleting the selected pieces alone could
            // leave the insertion point later, past the separators the first one began with.
            if (record->savedText != nullptr) {
                kxPasteDocument(document->docRef, record->savedText, record->start, 0, DrawMode::none,
                                PasteParMode::undo);
            } else if (document->rangeCount != 0) {
                kxDelete(document->docRef, nullptr, DrawMode::none);
            }
            break;
        }
        case UndoVerb::format:
        case UndoVerb::redoFormat:
            redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
            SelectUndoRanges(document, record);
            RestoreFormat(document, record);
            break;
        case UndoVerb::pageArea:
        case UndoVerb::visibleArea:
        case UndoVerb::exclusionArea:
        case UndoVerb::docInfo:
        case UndoVerb::redoPageArea:
        case UndoVerb::redoVisibleArea:
        case UndoVerb::redoExclusionArea:
        case UndoVerb::redoDocInfo:
            redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
            RestoreArea(document, record, action);
            break;
        default: break;
    }
    return redo;
}

}  // namespace

Bool16 kxNestedTextExists(DocumentRecord* document, NestedTextRef text) {
    if (text == nullptr || text == document->currentNestedText) return 1;
    return ListedInBlocks(document, document->textBlocks2, text, 0) ? 1 : 0;
}

void EnterUndoNestedText(DocumentRecord* document, const UndoRecord* record) {
    if (record->nestedText != document->currentNestedText) {
        DisposeNonNilMemory(kxMakeNestedTextCurrent(document, record->nestedText, 0));
    }
}

UndoRef PrepareTypingUndo(DocumentRecord* document, UndoVerb verb, UndoRef previous, UndoRef* partial) {
    const int32_t keysWaiting = document->keyBuffer != nullptr ? GetMemorySize(document->keyBuffer) : 0;
    // Keys typed over a selection go where its deletion leaves the insertion point.
    const int32_t lowest = DeletionOffset(document);
    const int32_t position = lowest + keysWaiting;
    const bool rangeSelected = document->rangeCount != 0;
    if (!rangeSelected && ((verb == UndoVerb::backspace && position == 0) ||
                           (verb == UndoVerb::forwardDelete && position >= document->textLength))) {
        return previous;
    }
    // In a table the key never takes a cell's separator: it removes nothing there, or, for backspace, the
    // character before the separator. Either way backspace leaves the caret before the separator, and a record
    // of the keys before goes on over it.
    int32_t keyAt = position;
    bool removesNothing = false;
    if (!rangeSelected && verb != UndoVerb::typing && keysWaiting == 0) {
        const bool backward = verb == UndoVerb::backspace;
        int32_t begin = backward ? position - 1 : position;
        int32_t end = backward ? position : position + 1;
        if (ClipToTableCell(document, &begin, &end, backward) != 0) {
            removesNothing = end <= begin;
            keyAt = end;
        }
    }
    MemoryGlobals* const memory = document->globals->memGlobals;
    const bool goesOn = !rangeSelected && previous != nullptr && GoesOnOverSeparator(previous, verb, position, keyAt);
    if (removesNothing) {
        if (goesOn) {
            if (partial != nullptr) *partial = previous;
            UndoRecord* const record = UseRecord<UndoRecord>(previous);
            StepOverSeparators(document, previous, record, keyAt);
            UnuseMemory(previous);
        }
        return previous;
    }
    UndoRef ref = previous;
    bool fresh = true;
    if (ref != nullptr) {
        UndoRecord current{};
        GetMemoryRecord(ref, 0, &current);
        // A selection removed by forward delete leaves a record of action backspace that the next forward
        // deletes go on with.
        const bool sameKeys = current.action == verb || (current.verb == verb && current.typedAway == nullptr &&
                                                         current.action == UndoVerb::backspace);
        if (sameKeys && current.end == position && (keyAt == position || goesOn) && !rangeSelected) {
            fresh = false;
        } else {
            ResetRecord(document, ref, verb);
        }
    } else {
        ref = kxAllocateNewRef(memory, sizeof(UndoRecord), 1, 0, 1);
        if (partial != nullptr) *partial = ref;
        WithRecord<UndoRecord>(ref, [&](UndoRecord* record) {
            record->verb = verb;
            record->action = verb;
            record->globals = document->globals;
        });
    }
    if (partial != nullptr) *partial = ref;
    UndoRecord* const record = UseRecord<UndoRecord>(ref);
    if (rangeSelected) {
        record->ranges = Adopt(ref, kxGetSelectionRanges(document, nullptr, false, false));
        record->savedText = CopyRemovedForUndo(document, ref, record, nullptr, lowest);
        if (verb != UndoVerb::typing) {
            OffsetPair first{position, position};
            if (record->ranges != nullptr) GetMemoryRecord(record->ranges, 0, &first);
            record->action = UndoVerb::backspace;
            record->verb = verb;
            record->start = record->end = position;
            record->deleteStart = record->deleteEnd = first.begin;
            UnuseMemory(ref);
            return ref;
        }
    }
    if (verb == UndoVerb::typing) {
        if (fresh) {
            record->action = record->verb = UndoVerb::typing;
            record->start = lowest;
            record->end = position;
        }
        ++record->end;
        UnuseMemory(ref);
        return ref;
    }
    if (Has(document->attributes, DocumentAttribute::hideHiddenText)) {
        const int32_t at = verb == UndoVerb::backspace ? position - 1 : position;
        StyleInfo* const style = kxUseStyleAtOffset(document, at);
        const bool hidden = AttributeWord(*style, StyleAttribute::hidden) != 0;
        UnuseMemory(document->styles);
        if (hidden) {
            UnuseMemory(ref);
            return ref;
        }
    }
    if (record->typedAway == nullptr) {
        record->action = record->verb = verb;
        record->typedAway = Adopt(ref, kxAllocateNewRef(memory, sizeof(TypedAwayChar), 0, 16, 0));
        record->styles = Adopt(ref, kxAllocateNewRef(memory, sizeof(StyleInfo), 0, 2, 0));
        record->pars = Adopt(ref, kxAllocateNewRef(memory, sizeof(ParInfo), 0, 1, 0));
        // A record that goes on from a removed selection keeps its place, where the selection's text goes back.
        if (fresh) record->start = record->end = keyAt;
    }
    StepOverSeparators(document, ref, record, keyAt);
    const int32_t count = SaveTypedAway(document, record);
    record->end -= count;
    if (record->start > record->end) record->start = record->end;
    if (record->deleteStart < record->deleteEnd) record->deleteEnd -= count;
    UnuseMemory(ref);
    return ref;
}

int32_t SaveTypedAway(DocumentRecord* document, UndoRecord* record) {
    int32_t offset = record->end;
    if (record->action == UndoVerb::forwardDelete) {
        if (offset >= document->textLength) return 0;
        ++offset, ++record->end, ++record->deleteEnd;
        const TextBlock* const block = kxFindTextBlock(document, offset - 1, nullptr, false, false);
        const int32_t blockEnd = block->endOffset;
        UnuseMemory(document->textBlocks);
        while (offset < blockEnd && ByteClass(document, offset, insideCharacter) != CharClass{}) {
            ++offset, ++record->end, ++record->deleteEnd;
        }
    }
    if (offset <= 0) return 0;
    // The paragraph in force at the walk's offset: for a paragraph end, the paragraph it parted from its own,
    // which is the one the restored character must give back.
    ParInfo par{};
    GetMemoryRecord(document->pars, kxFindParRun(document, offset, nullptr)->index, &par);
    UnuseMemory(document->parRuns);
    ParInfo ownPar{};
    GetMemoryRecord(document->pars, kxFindParRun(document, offset - 1, nullptr)->index, &ownPar);
    UnuseMemory(document->parRuns);
    const TextBlock* const block = kxFindTextBlock(document, offset - 1, nullptr, false, false);
    const int32_t blockStart = block->startOffset;
    UnuseMemory(document->textBlocks);
    int32_t begin = offset - 1;
    while (begin > blockStart && ByteClass(document, begin, insideCharacter) != CharClass{}) --begin;
    const int32_t count = offset - begin;

    std::array<uint8_t, 16> bytes{};
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* const at = kxUseTextAtOffset(document, begin, &text, &left);
    const int32_t stored = std::min<int32_t>({count, left, static_cast<int32_t>(bytes.size())});
    std::memcpy(bytes.data(), at, static_cast<size_t>(stored));
    UnuseMemory(text);

    MemoryGlobals* const memory = document->globals->memGlobals;
    if (bytes[0] == nestedTextMark) {
        const NestedTextRef nested = NestedTextAt(document, begin);
        if (nested != nullptr) {
            const NestedTextRef copy = kxDuplicateNestedText(document, nullptr, nested, nullptr);
            if (copy == nullptr) {
                RaiseFailure(memory, FailureCode::outOfMemory, 0);
                return 0;
            }
            // Its runs take uses of their own, which keep their records while the original goes with its mark.
            kxAddNestedTextRunUses(document, copy, 1);
            if (record->nestedTexts == nullptr) {
                record->nestedTexts = kxAllocateNewRef(memory, sizeof(NestedTextRef), 0, 4, 0);
                SetMemoryID(record->nestedTexts, GetMemoryID(record->typedAway));
            }
            *static_cast<NestedTextRef*>(InsertMemory(record->nestedTexts, 0, 1)) = copy;
            UnuseMemory(record->nestedTexts);
        }
    }
    StyleInfo style{};
    GetMemoryRecord(document->styles, kxFindStyleRun(document, begin, nullptr)->index, &style);
    UnuseMemory(document->styleRuns);
    if (style.procs.copyNotifyProc != nullptr) {
        style.procs.copyNotifyProc(document, nullptr, NotifyReason::undoSaved, &style, 0, 0, bytes.data(), stored);
    }
    const uint16_t styleIndex = FindOrAppendRecord(document, record->styles, &style, styleCompareBytes);
    const uint16_t parIndex = FindOrAppendRecord(document, record->pars, &par, parCompareBytes);
    const uint16_t ownParIndex = FindOrAppendRecord(document, record->pars, &ownPar, parCompareBytes);
    for (int32_t last = stored - 1; last >= 0;) {
        const bool pair = last > 0 && IsDBCSLeadByte(bytes[static_cast<size_t>(last - 1)]) != FALSE;
        const int32_t first = pair ? last - 1 : last;
        for (int32_t i = last; i >= first; --i) {
            auto* const slot = static_cast<TypedAwayChar*>(AppendMemory(record->typedAway, 1, true));
            *slot = {bytes[static_cast<size_t>(i)], false, styleIndex, parIndex, ownParIndex};
            UnuseMemory(record->typedAway);
        }
        last = first - 1;
    }
    return count;
}

void RestoreTypedAway(DocumentRef ref, UndoRecord* record) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (record->deleteStart < record->deleteEnd) {
        const OffsetPair range{record->deleteStart, record->deleteEnd};
        kxDelete(ref, &range, DrawMode::none);
    }
    // The characters go back first, where the keys took them; then the replaced selection, each piece where it
    // was taken (its offsets count the characters in).
    const int32_t charsAt = record->start;
    kxSetSelection(ref, charsAt, charsAt, SelectionModifiers{}, DrawMode::none);
    record->end = record->start;
    const int32_t oldOffset = document->insertionOffset;
    const int32_t count = GetMemorySize(record->typedAway);
    const bool newestFirst = record->action == UndoVerb::backspace;
    ParInfo mask{};
    FillParInfo(&mask, 0xFF);
    int32_t taken = 0;
    bool ownParKnown = true;
    while (taken < count) {
        TypedAwayChar first{};
        GetMemoryRecord(record->typedAway, newestFirst ? count - 1 - taken : taken, &first);
        if (first.steppedOver) {
            const int32_t past = std::min(document->insertionOffset + 1, document->textLength);
            kxSetSelection(ref, past, past, SelectionModifiers{}, DrawMode::none);
            ++record->end;
            ++taken;
            continue;
        }
        StyleInfo style{};
        GetMemoryRecord(record->styles, first.styleIndex, &style);
        ParInfo par{};
        GetMemoryRecord(record->pars, first.parIndex, &par);
        ParInfo ownPar{};
        GetMemoryRecord(record->pars, first.ownParIndex, &ownPar);
        kxSetInsertionStyle(ref, &style, nullptr);
        const int32_t unit = std::min<int32_t>({style.extraBytesPerChar + 1, count - taken, 16});
        std::array<uint8_t, 16> bytes{};
        for (int32_t i = 0; i < unit; ++i) {
            TypedAwayChar next{};
            GetMemoryRecord(record->typedAway, newestFirst ? count - 1 - taken - i : taken + i, &next);
            bytes[static_cast<size_t>(i)] = next.byte;
        }
        // The table holds each character's bytes last first: read oldest first they come backwards.
        if (!newestFirst) std::reverse(bytes.begin(), bytes.begin() + unit);
        taken += unit;
        const int32_t at = document->insertionOffset;
        const int32_t nestedCount = record->nestedTexts != nullptr ? GetMemorySize(record->nestedTexts) : 0;
        if (bytes[0] == nestedTextMark && nestedCount > 0) {
            NestedTextRef nested = nullptr;
            const int32_t slot = newestFirst ? 0 : nestedCount - 1;
            GetMemoryRecord(record->nestedTexts, slot, &nested);
            DeleteMemory(record->nestedTexts, slot, 1);
            kxPutBackNestedText(ref, nested, currentPosition);
            if (unit > 1)
                kxInsert(ref, bytes.data() + 1, unit - 1, currentPosition, InsertMode::data, 0, DrawMode::none);
        } else {
            kxInsert(ref, bytes.data(), unit, currentPosition, InsertMode::data, 0, DrawMode::none);
        }
        record->end += document->insertionOffset - at;
        // The character's own paragraph, then the one at the insertion point (the one a paragraph end parts
        // from it), each given back its saved format where it differs.
        const auto restorePar = [&](int32_t offset, const ParInfo& saved) {
            ParInfo current{};
            GetMemoryRecord(document->pars, kxFindParRun(document, offset, nullptr)->index, &current);
            UnuseMemory(document->parRuns);
            if (std::memcmp(&current, &saved, static_cast<size_t>(parCompareBytes)) == 0) return;
            if (offset >= document->textLength) {
                ParInfo copy = saved;
                SetFinalParagraph(document, document, &copy);
            } else if (saved.tableColumns == 0 && current.tableColumns != 0) {
                // A paragraph end put back before a table took the first row's format: the paragraph it ends
                // leaves the table again, alone; widened to the whole table the change would reach every row.
                const OffsetPair here{offset, offset};
                kxSetParInfo(ref, &here, &saved, &mask, DrawMode::none);
            } else {
                const OffsetPair here{offset, offset};
                kxSetParInfoTableAware(ref, &here, &saved, &mask, 0, DrawMode::none);
            }
        };
        // Replayed oldest first, the characters after a paragraph end were saved once it had gone, in the
        // paragraph it joined; the format the end kept of its next paragraph is theirs.
        if (ownParKnown) restorePar(at, ownPar);
        if (ByteClass(document, at + std::max(unit - 1, 0), CharClass::paragraphEnd) != CharClass{}) {
            if (document->insertionOffset < document->textLength ||
                Has(document->attributes, DocumentAttribute::endsWithParagraphEnd)) {
                restorePar(document->insertionOffset, par);
            }
            if (!newestFirst) ownParKnown = false;
        }
    }
    if (record->end > record->start) {
        kxCallStyleTextProcs(document, nullptr, NotifyReason::undoReplayed, record->start, record->end - record->start,
                             StyleTextAction::copied, 0, 0, DrawMode::none);
    }
    if (record->savedText != nullptr) {
        // Backspace took the characters before the insertion point, forward delete those after it.
        const int32_t before = record->action == UndoVerb::forwardDelete ? record->start : document->insertionOffset;
        PasteBackAt(document, record->savedText, std::clamp(before, 0, document->textLength));
        kxSetSelection(ref, std::min(oldOffset, before), document->insertionOffset, SelectionModifiers{},
                       DrawMode::none);
    }
    UnuseMemory(ref);
}

void DisposeUndoParts(UndoRecord* record) {
    if (record->savedText != nullptr) kxDispose(record->savedText);
    record->savedText = nullptr;
    record->ranges = DisposeNonNilMemory(record->ranges);
    record->savedShape = DisposeNonNilMemory(record->savedShape);
    record->savedDocInfo = DisposeNonNilMemory(record->savedDocInfo);
    record->savedShapeList = DisposeNonNilMemory(record->savedShapeList);
    if (record->nestedTexts != nullptr) {
        const int32_t count = GetMemorySize(record->nestedTexts);
        for (int32_t i = 0; i < count; ++i) {
            NestedTextRef text = nullptr;
            GetMemoryRecord(record->nestedTexts, i, &text);
            kxDisposeNestedText(text);
        }
        record->nestedTexts = DisposeMemory(record->nestedTexts);
    }
    if (record->typedAway != nullptr) {
        const std::span typed = UseRecords<TypedAwayChar>(record->typedAway);
        const std::span styles = UseRecords<StyleInfo>(record->styles);
        // Newest first, in runs of one style.
        std::array<uint8_t, 64> bytes{};
        for (size_t end = typed.size(); end > 0;) {
            if (typed[end - 1].steppedOver) {
                --end;
                continue;
            }
            const uint16_t styleIndex = typed[end - 1].styleIndex;
            int32_t length = 0;
            while (end > 0 && !typed[end - 1].steppedOver && typed[end - 1].styleIndex == styleIndex &&
                   length < static_cast<int32_t>(bytes.size())) {
                bytes[static_cast<size_t>(length++)] = typed[--end].byte;
            }
            if (styleIndex < styles.size() && styles[styleIndex].procs.deleteNotifyProc != nullptr) {
                StyleInfo* const style = &styles[styleIndex];
                style->procs.deleteNotifyProc(nullptr, NotifyReason::undoDisposed, style, 0, 0, bytes.data(), length);
            }
        }
        UnuseMemory(record->styles);
        UnuseMemory(record->typedAway);
        kxNotifyTablesRemoved(nullptr, record->globals, NotifyReason::undoDisposed, record->styles, record->pars);
    }
    record->typedAway = DisposeNonNilMemory(record->typedAway);
    record->styles = DisposeNonNilMemory(record->styles);
    record->pars = DisposeNonNilMemory(record->pars);
    record->gapPars = DisposeNonNilMemory(record->gapPars);
}

extern "C" UndoRef kxPrepareUndo(DocumentRef ref, int16_t verb, void* data) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    MemoryGlobals* const memory = document->globals->memGlobals;
    const DocumentAttribute2 remembered = document->attributes2 & DocumentAttribute2::makingUndo;
    document->attributes2 |= DocumentAttribute2::makingUndo;
    const auto undoVerb = static_cast<UndoVerb>(verb);
    const bool typing = IsTypingAction(undoVerb);
    UndoRef made = nullptr;
    const FailureCode failure = Try(memory, [&] {
        made = PrepareUndoCore(document, undoVerb, data, &made);
        if (made != nullptr) {
            UndoRecord* const record = UseRecord<UndoRecord>(made);
            if (document->procs.undoNotifyProc != nullptr) {
                document->procs.undoNotifyProc(document, record, data, UndoNotifyVerb::prepared);
            }
            record->nestedText = document->currentNestedText;
            UnuseMemory(made);
        }
    });
    Clear(document->attributes2, DocumentAttribute2::makingUndo);
    document->attributes2 |= remembered;
    if (failure != FailureCode::none) {
        // A typing record the host handed in stays the host's.
        if (made != nullptr) {
            UnuseAllMemory(made);
            if (!(typing && made == static_cast<UndoRef>(data))) kxDisposeUndo(made);
        }
        UnuseAllMemoryWithID(memory, document->memoryId);
        return nullptr;
    }
    UnuseMemory(ref);
    return made;
}

extern "C" UndoRef kxUndo(DocumentRef ref, UndoRef recordRef, Bool16 makeRedo, DrawMode mode) {
    if (recordRef == nullptr) return nullptr;
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    MemoryGlobals* const memory = document->globals->memGlobals;
    if (mode == DrawMode::update) mode = DrawMode::offscreen;
    UndoRecord* const record = UseRecord<UndoRecord>(recordRef);
    // A record made in a nested text that has gone since can do nothing sound.
    if (kxNestedTextExists(document, record->nestedText) == 0) {
        UnuseMemory(recordRef);
        UnuseMemory(ref);
        return nullptr;
    }
    UndoRef redo = nullptr;
    const int32_t changeCount = document->changeCount + (static_cast<int16_t>(record->action) < 0 ? 1 : -1);
    const FailureCode failure = Try(memory, [&] {
        EnterUndoNestedText(document, record);
        if (mode != DrawMode::none && !Has(document->attributes, alternateHilite)) kxHideCaret(document, true);
        redo = ReplayRecord(document, recordRef, record, makeRedo != 0, &redo);
        // The redo acts in the text this record was made in, whichever text the replay left current.
        if (redo != nullptr) {
            WithRecord<UndoRecord>(redo, [&](UndoRecord* made) { made->nestedText = record->nestedText; });
        }
        if (document->procs.undoNotifyProc != nullptr) {
            document->procs.undoNotifyProc(document, record, nullptr, UndoNotifyVerb::replayed);
        }
        if (mode != DrawMode::none) kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
    });
    if (failure != FailureCode::none) {
        UnuseAllMemory(recordRef);
        if (redo != nullptr) {
            UnuseAllMemory(redo);
            kxDisposeUndo(redo);
        }
        UnuseAllMemoryWithID(memory, document->memoryId);
        return nullptr;
    }
    UnuseMemory(recordRef);
    document->changeCount = changeCount;
    UnuseMemory(ref);
    return redo;
}

extern "C" void kxDisposeUndo(UndoRef ref) {
    if (ref == nullptr) return;
    UndoRecord* const record = UseRecord<UndoRecord>(ref);
    DisposeUndoParts(record);
    UnuseMemory(ref);
    DisposeMemory(ref);
}

int16_t kxGetUndoVerb(UndoRef ref) {
    if (ref == nullptr) return 0;
    return WithRecord<UndoRecord>(ref, [](UndoRecord* record) { return static_cast<int16_t>(record->verb); });
}

void kxSetUndoRefCon(UndoRef ref, HostValue value) {
    if (ref != nullptr) WithRecord<UndoRecord>(ref, [&](UndoRecord* record) { record->refCon = value; });
}

HostValue kxGetUndoRefCon(UndoRef ref) {
    if (ref == nullptr) return 0;
    return WithRecord<UndoRecord>(ref, [](UndoRecord* record) { return record->refCon; });
}

}  // namespace kx
