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

// The bytes of one character as the undo of deleting keys keeps them: a style's widest character fits.
constexpr int32_t characterBytesKept = 16;
using CharacterBytes = std::array<uint8_t, characterBytesKept>;

// A copy of the paragraph format in force at `offset`.
ParInfo ParFormatAt(DocumentRecord* document, int32_t offset) {
    ParInfo par{};
    GetMemoryRecord(document->pars, kxFindParRun(document, offset, nullptr)->index, &par);
    UnuseMemory(document->parRuns);
    return par;
}

// Whether two paragraph formats agree in all that is compared.
bool SameParFormat(const ParInfo& one, const ParInfo& other) {
    return std::memcmp(&one, &other, static_cast<size_t>(parCompareBytes)) == 0;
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
        const GapParagraph gap{piece.end, ParFormatAt(document, piece.end)};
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
        if (SameParFormat(ParFormatAt(document, gap.offset), gap.par)) continue;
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

// A new, empty record for `verb`, named in `*made` (when given) as soon as it exists.
UndoRef AllocateRecord(DocumentRecord* document, UndoVerb verb, UndoRef* made) {
    const UndoRef ref = kxAllocateNewRef(document->globals->memGlobals, sizeof(UndoRecord), 1, 0, 1);
    if (made != nullptr) *made = ref;
    WithRecord<UndoRecord>(ref, [&](UndoRecord* record) {
        record->verb = verb;
        record->action = verb;
        record->globals = document->globals;
    });
    return ref;
}

// A new record for `verb` holding the selection's ranges, left in use.
UndoRecord* NewRecord(DocumentRecord* document, UndoVerb verb, UndoRef* made) {
    UndoRecord* const record = UseRecord<UndoRecord>(AllocateRecord(document, verb, made));
    record->ranges = Adopt(*made, kxGetSelectionRanges(document, nullptr, false, false));
    return record;
}

// Appends to the record's list a copy of the style runs of every nested text listed in `blockList`, each
// followed by those of the nested texts below it. Only blocks that list nested texts are looked at.
void SaveNestedRunsOf(UndoRef owner, UndoRecord* record, MemoryRef blockList, int32_t depth) {
    if (depth > maxNestingDepth) return;
    ForEachListedText(blockList, [&](NestedTextRef text) {
        const int32_t current = CurrentIndex(text);
        NestedTextContext context{};
        GetMemoryRecord(text, current, &context);
        if (context.styleRuns == nullptr) return;
        if (record->nestedRuns == nullptr) {
            record->nestedRuns =
                Adopt(owner, kxAllocateNewRef(GetMemoryGlobals(text), sizeof(SavedNestedRuns), 0, 4, 0));
        }
        // The entry is in the list before its copy is made, so that the record's disposal finds the copy
        // should the next allocation fail.
        const int32_t slot = GetMemorySize(record->nestedRuns);
        *static_cast<SavedNestedRuns*>(AppendMemory(record->nestedRuns, 1, true)) = {text, current, nullptr};
        UnuseMemory(record->nestedRuns);
        const MemoryRef copy = Adopt(owner, DuplicateMemory(context.styleRuns));
        WithRecords<SavedNestedRuns>(record->nestedRuns, [&](std::span<SavedNestedRuns> saved) {
            saved[static_cast<size_t>(slot)].styleRuns = copy;
        });
        SaveNestedRunsOf(owner, record, context.textBlocks, depth + 1);
    });
}

void SaveFormatForUndo(DocumentRecord* document, UndoRef owner, UndoRecord* record) {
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
    // A change of the characters reaches the nested texts of the marks it covers.
    SaveNestedRunsOf(owner, record, document->textBlocks, 0);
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

// Adds each of `pieces` to `*ranges`, in order.
void AppendEachRange(UndoRef owner, MemoryGlobals* memory, MemoryRef* ranges, MemoryRef pieces) {
    const int32_t count = GetMemorySize(pieces);
    for (int32_t i = 0; i < count; ++i) {
        OffsetPair piece{};
        GetMemoryRecord(pieces, i, &piece);
        AppendRange(owner, memory, ranges, piece);
    }
}

// The redo of keys that took no characters of their own: the text they put in goes again as a paste, where the
// selection they replaced was.
void SaveTypedTextRedo(DocumentRecord* document, UndoRef owner, UndoRecord* record, const UndoRecord& typing) {
    record->action = UndoVerb::redoPaste;
    record->start = record->end = typing.start;
    const OffsetPair typed{typing.start, typing.end};
    kxSetSelection(document->docRef, typed.begin, typed.end, SelectionModifiers{}, DrawMode::none);
    if (typed.begin < typed.end) record->savedText = CopyForUndo(document, &typed, typed.begin);
    if (typing.savedText != nullptr) {
        record->ranges = RangesMovedTo(owner, typing.savedText, record->start);
        if (record->savedText == nullptr) record->savedText = kxNewDocumentLike(typing.savedText);
    }
}

// Removed key by key, the characters left the paragraph where they stopped with the format of whichever
// paragraph the joins kept; removed again as one range it could take another. That format is kept here.
void KeepJoinedParagraph(DocumentRecord* document, UndoRef owner, UndoRecord* record, int32_t offset) {
    const ParInfo joined = ParFormatAt(document, std::clamp(offset, 0, document->textLength));
    record->pars = Adopt(owner, NewMemoryFromBytes(document->globals->memGlobals, &joined, sizeof(ParInfo), 1));
}

// Back came the characters at the start, then the replaced selection, each piece where it was taken: the pieces
// went in among the characters, which so fill the first places from the start that no piece takes (right after
// the first piece, or before it when the deletion stopped short of it, and on past the next ones when they do
// not fit between). They go again with the pieces they meet.
void AppendForwardDeleteRanges(UndoRef owner, MemoryGlobals* memory, UndoRecord* record, const UndoRecord& typing,
                               int32_t typedEnd) {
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
}

// The redo of keys that removed characters: a paste of what they took, whose ranges go again.
void SaveRemovalRedo(DocumentRecord* document, UndoRef owner, UndoRecord* record, const UndoRecord& typing) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    record->action = UndoVerb::paste;
    KeepJoinedParagraph(document, owner, record, typing.start);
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
        AppendForwardDeleteRanges(owner, memory, record, typing, typedEnd);
        return;
    }
    // The replaced selection comes back after the keys' characters, each piece where it was taken (in a table,
    // between separators that stayed): it goes again piece by piece.
    AppendTypedAwayRanges(owner, memory, &record->ranges, typing, record->start);
    if (typing.savedText == nullptr) return;
    const MemoryRef pieces = RangesMovedTo(owner, typing.savedText, typedEnd);
    AppendEachRange(owner, memory, &record->ranges, pieces);
    DisposeMemory(pieces);
}

// The redo of a typing record.
void SaveTypingRedo(DocumentRecord* document, UndoRef owner, UndoRecord* record, UndoRef typingRef) {
    record->ranges = DisposeNonNilMemory(record->ranges);
    UndoRecord typing{};
    GetMemoryRecord(typingRef, 0, &typing);
    if (typing.typedAway == nullptr) {
        SaveTypedTextRedo(document, owner, record, typing);
    } else {
        SaveRemovalRedo(document, owner, record, typing);
    }
}

// The selection `pair` (null: the document's) takes away, kept for the undo of clearing it.
void SaveClear(DocumentRecord* document, UndoRef made, UndoRecord* record, const OffsetPair* pair) {
    if (pair != nullptr) {
        DisposeNonNilMemory(record->ranges);
        record->ranges = Adopt(made, kxGetSelectionRanges(document, pair, false, false));
    }
    OffsetPair first{};
    if (record->ranges != nullptr && GetMemorySize(record->ranges) > 0) GetMemoryRecord(record->ranges, 0, &first);
    record->savedText = CopyRemovedForUndo(document, made, record, pair, first.begin);
}

// Where `pasted` lands: into a table cell by cell, past the text each cell keeps, elsewhere as one piece whose
// copied ranges move with it. Null for nothing pasted.
MemoryRef PastedRanges(DocumentRecord* document, UndoRef made, DocumentRef pasted, int32_t start) {
    if (pasted == nullptr) return nullptr;
    const MemoryRef removed = document->rangeCount != 0 ? kxTableDeleteRanges(document, nullptr) : nullptr;
    const MemoryRef cells = PastedCellRanges(document, pasted, start, removed);
    DisposeNonNilMemory(removed);
    return cells != nullptr ? Adopt(made, cells) : RangesMovedTo(made, pasted, start);
}

// The selection a paste replaces and the place of the pasted text.
void SavePaste(DocumentRecord* document, UndoRef made, UndoRecord* record, DocumentRef pasted) {
    // The pasted text goes where deleting the selection leaves the insertion point.
    const int32_t start = DeletionOffset(document);
    if (document->rangeCount != 0) record->savedText = CopyRemovedForUndo(document, made, record, nullptr, start);
    record->start = start;
    record->end = start + TextLengthOf(pasted);
    DisposeNonNilMemory(record->ranges);
    record->ranges = PastedRanges(document, made, pasted, start);
}

// An insertion at `pair->begin` of `pair->end` bytes (null: nothing, at the selection), undone as any insertion.
void SaveInsertAt(DocumentRecord* document, UndoRef made, UndoRecord* record, const OffsetPair* pair) {
    if (pair != nullptr) {
        SaveInsertion(document, made, record, kxPinOffset(document, pair->begin), pair->end);
    } else {
        SaveInsertion(document, made, record, LowestSelectionOffset(document), 0);
    }
    record->action = UndoVerb::insert;
}

// The redo of taking out what a change put in: the selection, which the redo puts back.
void SaveRedoInsertion(DocumentRecord* document, UndoRecord* record) {
    const int32_t lowest = LowestSelectionOffset(document);
    if (document->rangeCount != 0) record->savedText = CopyForUndo(document, nullptr, lowest, true);
    record->start = record->end = lowest;
}

// Makes the record of any change but typing, from what `data` gives for its verb.
UndoRef PrepareOther(DocumentRecord* document, UndoVerb verb, void* data, UndoRef* partial) {
    UndoRecord* const record = NewRecord(document, verb, partial);
    const UndoRef made = *partial;
    switch (verb) {
        case UndoVerb::redoTyping: SaveTypingRedo(document, made, record, static_cast<UndoRef>(data)); break;
        case UndoVerb::clear: SaveClear(document, made, record, static_cast<const OffsetPair*>(data)); break;
        case UndoVerb::paste: SavePaste(document, made, record, static_cast<DocumentRef>(data)); break;
        case UndoVerb::format:
        case UndoVerb::redoFormat: SaveFormatForUndo(document, made, record); break;
        case UndoVerb::insert: {
            const auto* const length = static_cast<const int32_t*>(data);
            SaveInsertion(document, made, record, DeletionOffset(document), length != nullptr ? *length : 0);
            break;
        }
        case UndoVerb::insertEmbed: {
            const auto* const offset = static_cast<const int32_t*>(data);
            const int32_t at = offset != nullptr ? kxPinOffset(document, *offset) : LowestSelectionOffset(document);
            SaveInsertion(document, made, record, at, 2);
            break;
        }
        case UndoVerb::insertAt: SaveInsertAt(document, made, record, static_cast<const OffsetPair*>(data)); break;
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
        case UndoVerb::redoInsertAt: SaveRedoInsertion(document, record); break;
        default: break;
    }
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

// The offset of a run list's terminator.
int32_t TerminatorOffset(MemoryRef runs) {
    FormatRun terminator{};
    GetMemoryRecord(runs, GetMemorySize(runs) - 1, &terminator);
    return terminator.offset;
}

// Puts back the saved runs of `text` when it still has the content and the length they were saved for, and
// marks it for layout.
void RestoreNestedRuns(DocumentRecord* document, NestedTextRef text, const SavedNestedRuns& saved,
                       MemoryRef savedStyles) {
    const int32_t current = CurrentIndex(text);
    NestedTextContext context{};
    GetMemoryRecord(text, current, &context);
    if (current != saved.record || context.styleRuns == nullptr || saved.styleRuns == nullptr ||
        TerminatorOffset(context.styleRuns) != TerminatorOffset(saved.styleRuns)) {
        return;
    }
    RestoreRunList(document, context.styleRuns, saved.styleRuns, savedStyles, false);
    WithRecords<NestedTextContext>(text, [&](std::span<NestedTextContext> records) {
        MarkNestedTextRecordChanged(document, &records[static_cast<size_t>(current)]);
        Clear(records[0].flags, NestedTextFlags::laidOut);
    });
}

// The saved entry of `text`: the one at `*cursor` when the nested texts stand as they were saved, else found
// in the list; the cursor moves past it. -1 when the record saved none for it.
int32_t SavedEntryOf(std::span<const SavedNestedRuns> saved, NestedTextRef text, size_t* cursor) {
    size_t at = *cursor;
    if (at >= saved.size() || saved[at].text != text) {
        const auto found = std::ranges::find(saved, text, &SavedNestedRuns::text);
        if (found == saved.end()) return -1;
        at = static_cast<size_t>(found - saved.begin());
    }
    *cursor = at + 1;
    return static_cast<int32_t>(at);
}

// Puts back the saved runs of the nested texts listed in `blockList`, and below them, that still exist.
void RestoreNestedRunsOf(DocumentRecord* document, const UndoRecord* record, MemoryRef savedStyles, MemoryRef blockList,
                         size_t* cursor, int32_t depth) {
    if (depth > maxNestingDepth) return;
    ForEachListedText(blockList, [&](NestedTextRef text) {
        SavedNestedRuns saved{};
        const int32_t slot = WithRecords<SavedNestedRuns>(record->nestedRuns, [&](std::span<SavedNestedRuns> all) {
            const int32_t found = SavedEntryOf(all, text, cursor);
            if (found >= 0) saved = all[static_cast<size_t>(found)];
            return found;
        });
        if (slot >= 0) RestoreNestedRuns(document, text, saved, savedStyles);
        RestoreNestedRunsOf(document, record, savedStyles, CurrentRecord(text).textBlocks, cursor, depth + 1);
    });
}

// Puts the saved formats back. The saved records are found or added in the live tables rather than copied
// over them, so that every index held elsewhere (nested texts, the insertion style, other levels) stays valid.
void RestoreFormat(DocumentRecord* document, UndoRecord* record) {
    if (record->savedText == nullptr) return;
    DocumentRecord* const saved = UseRecord<DocumentRecord>(record->savedText);
    // Formats saved for another text length would lay runs past the text: leave the text as it is, and the
    // nested texts in it.
    if (saved->textLength == document->textLength) {
        if (record->nestedRuns != nullptr) {
            size_t cursor = 0;
            RestoreNestedRunsOf(document, record, saved->styles, document->textBlocks, &cursor, 0);
        }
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
    const int32_t at = std::clamp(record->start, 0, document->textLength);
    const ParInfo current = ParFormatAt(document, at);
    if (SameParFormat(current, joined)) return;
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

// Undoes or redoes keys: the redo record, if asked for, is made first, from the record as it stands.
UndoRef ReplayTyping(DocumentRecord* document, UndoRef ref, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    UndoRef redo = nullptr;
    if (makeRedo) {
        const UndoVerb action = record->action;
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
    return redo;
}

// Puts back what a clear took, at its first range, and selects it.
UndoRef UndoClear(DocumentRecord* document, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    if (record->savedText != nullptr) {
        OffsetPair first{};
        if (record->ranges != nullptr && GetMemorySize(record->ranges) > 0) GetMemoryRecord(record->ranges, 0, &first);
        kxSetSelection(document->docRef, first.begin, first.begin, SelectionModifiers{}, DrawMode::none);
        PasteBack(document, record->savedText);
        RestoreGapParagraphs(document, record);
    }
    SelectUndoRanges(document, record);
    return MakeRedoRecord(document, record, makeRedo, nullptr, partial);
}

// Clears the record's ranges again.
UndoRef RedoClear(DocumentRecord* document, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    SelectUndoRanges(document, record);
    const UndoRef redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
    if (document->rangeCount != 0) kxDelete(document->docRef, nullptr, DrawMode::none);
    return redo;
}

// Takes out what a paste or an insertion put in and puts back what it replaced.
UndoRef UndoInsertion(DocumentRecord* document, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    SelectUndoRanges(document, record);
    const UndoRef redo = MakeRedoRecord(document, record, makeRedo, record->savedText, partial);
    DeleteExactly(document, record);
    RestoreJoinedParagraph(document, record);
    // Back where the change put its text, which in a table may lie before the first piece it left.
    PasteBackAt(document, record->savedText, std::clamp(record->start, 0, document->textLength));
    RestoreGapParagraphs(document, record);
    SetRedoRangesToSelection(document, redo);
    return redo;
}

// Puts in again what an undone paste or insertion had put in, in place of the record's ranges.
UndoRef RedoInsertion(DocumentRecord* document, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    SelectUndoRanges(document, record);
    const UndoVerb action = record->action;
    int32_t length = TextLengthOf(record->savedText);
    void* const data = action == UndoVerb::redoPaste    ? static_cast<void*>(record->savedText)
                       : action == UndoVerb::redoInsert ? static_cast<void*>(&length)
                                                        : nullptr;
    const UndoRef redo = MakeRedoRecord(document, record, makeRedo, data, partial);
    // At the record's start, where the change put its text: deleting the selected pieces alone could leave the
    // insertion point later, past the separators the first one began with.
    if (record->savedText != nullptr) {
        kxPasteDocument(document->docRef, record->savedText, record->start, 0, DrawMode::none, PasteParMode::undo);
    } else if (document->rangeCount != 0) {
        kxDelete(document->docRef, nullptr, DrawMode::none);
    }
    return redo;
}

// Performs the record's action; answers the redo record.
UndoRef ReplayRecord(DocumentRecord* document, UndoRef ref, UndoRecord* record, bool makeRedo, UndoRef* partial) {
    UndoRef redo = nullptr;
    const UndoVerb action = record->action;
    switch (action) {
        case UndoVerb::typing:
        case UndoVerb::backspace:
        case UndoVerb::forwardDelete: return ReplayTyping(document, ref, record, makeRedo, partial);
        case UndoVerb::clear: return UndoClear(document, record, makeRedo, partial);
        case UndoVerb::redoClear: return RedoClear(document, record, makeRedo, partial);
        case UndoVerb::paste:
        case UndoVerb::insert:
        case UndoVerb::insertEmbed:
        case UndoVerb::insertAt: return UndoInsertion(document, record, makeRedo, partial);
        case UndoVerb::redoPaste:
        case UndoVerb::redoInsert:
        case UndoVerb::redoInsertEmbed:
        case UndoVerb::redoInsertAt: return RedoInsertion(document, record, makeRedo, partial);
        case UndoVerb::format:
        case UndoVerb::redoFormat:
            // Selected first, the ranges the change was made over go into the redo record too.
            SelectUndoRanges(document, record);
            redo = MakeRedoRecord(document, record, makeRedo, nullptr, partial);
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

namespace {

// In a table the key never takes a cell's separator: it removes nothing there, or, for backspace, the
// character before the separator. Answers where the key acts; `*removesNothing` tells the first case.
int32_t KeyPlaceInCell(DocumentRecord* document, UndoVerb verb, int32_t position, bool* removesNothing) {
    const bool backward = verb == UndoVerb::backspace;
    int32_t begin = backward ? position - 1 : position;
    int32_t end = backward ? position : position + 1;
    if (ClipToTableCell(document, &begin, &end, backward) == 0) return position;
    *removesNothing = end <= begin;
    return end;
}

// A record of the same keys that ends at `position` goes on when `keyFollows` (the key acts where the record
// ends); any other is reset for `verb`. Answers whether it was reset.
bool ResetUnlessGoingOn(DocumentRecord* document, UndoRef ref, UndoVerb verb, int32_t position, bool keyFollows) {
    UndoRecord current{};
    GetMemoryRecord(ref, 0, &current);
    // A selection removed by forward delete leaves a record of action backspace that the next forward deletes
    // go on with.
    const bool sameKeys = current.action == verb || (current.verb == verb && current.typedAway == nullptr &&
                                                     current.action == UndoVerb::backspace);
    if (sameKeys && current.end == position && keyFollows) return false;
    ResetRecord(document, ref, verb);
    return true;
}

// Keeps the selection the keys replace. Answers whether that is all the record holds: a deleting key takes the
// selection alone, and its record goes on as backspace from where the selection was.
bool SaveReplacedSelection(DocumentRecord* document, UndoRef ref, UndoRecord* record, UndoVerb verb, int32_t lowest,
                           int32_t position) {
    record->ranges = Adopt(ref, kxGetSelectionRanges(document, nullptr, false, false));
    record->savedText = CopyRemovedForUndo(document, ref, record, nullptr, lowest);
    if (verb == UndoVerb::typing) return false;
    OffsetPair first{position, position};
    if (record->ranges != nullptr) GetMemoryRecord(record->ranges, 0, &first);
    record->action = UndoVerb::backspace;
    record->verb = verb;
    record->start = record->end = position;
    record->deleteStart = record->deleteEnd = first.begin;
    return true;
}

// Whether the deleting key falls on hidden text that the document does not show, which it leaves alone.
bool KeyMeetsHiddenText(DocumentRecord* document, UndoVerb verb, int32_t position) {
    if (!Has(document->attributes, DocumentAttribute::hideHiddenText)) return false;
    const int32_t at = verb == UndoVerb::backspace ? position - 1 : position;
    StyleInfo* const style = kxUseStyleAtOffset(document, at);
    const bool hidden = AttributeWord(*style, StyleAttribute::hidden) != 0;
    UnuseMemory(document->styles);
    return hidden;
}

// Keeps the character a deleting key takes at `keyAt`, starting the record's tables when it has none.
void SaveKeyRemoval(DocumentRecord* document, UndoRef ref, UndoRecord* record, UndoVerb verb, int32_t keyAt,
                    bool fresh) {
    MemoryGlobals* const memory = document->globals->memGlobals;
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
}

// Adds the key to the record; `fresh` when the record starts with it.
void SaveKey(DocumentRecord* document, UndoRef ref, UndoRecord* record, UndoVerb verb, int32_t lowest, int32_t position,
             int32_t keyAt, bool fresh) {
    if (document->rangeCount != 0 && SaveReplacedSelection(document, ref, record, verb, lowest, position)) return;
    if (verb == UndoVerb::typing) {
        if (fresh) {
            record->action = record->verb = UndoVerb::typing;
            record->start = lowest;
            record->end = position;
        }
        ++record->end;
        return;
    }
    if (KeyMeetsHiddenText(document, verb, position)) return;
    SaveKeyRemoval(document, ref, record, verb, keyAt, fresh);
}

}  // namespace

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
    bool removesNothing = false;
    const int32_t keyAt = !rangeSelected && verb != UndoVerb::typing && keysWaiting == 0
                              ? KeyPlaceInCell(document, verb, position, &removesNothing)
                              : position;
    // At a separator backspace leaves the caret before it, and a record of the keys before goes on over it.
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
    const bool fresh = previous == nullptr || ResetUnlessGoingOn(document, previous, verb, position,
                                                                 (keyAt == position || goesOn) && !rangeSelected);
    const UndoRef ref = previous != nullptr ? previous : AllocateRecord(document, verb, partial);
    if (partial != nullptr) *partial = ref;
    UndoRecord* const record = UseRecord<UndoRecord>(ref);
    SaveKey(document, ref, record, verb, lowest, position, keyAt, fresh);
    UnuseMemory(ref);
    return ref;
}

namespace {

// Forward delete takes the whole character at the record's end: the end moves past it, and with it the end of
// the deletion. False when no character is left to take.
bool TakeForwardCharacter(DocumentRecord* document, UndoRecord* record, int32_t* offset) {
    if (*offset >= document->textLength) return false;
    ++*offset, ++record->end, ++record->deleteEnd;
    const TextBlock* const block = kxFindTextBlock(document, *offset - 1, nullptr, false, false);
    const int32_t blockEnd = block->endOffset;
    UnuseMemory(document->textBlocks);
    while (*offset < blockEnd && ByteClass(document, *offset, insideCharacter) != CharClass{}) {
        ++*offset, ++record->end, ++record->deleteEnd;
    }
    return true;
}

// The first byte of the character that ends at `offset`, within its text block.
int32_t CharacterStartBefore(DocumentRecord* document, int32_t offset) {
    const TextBlock* const block = kxFindTextBlock(document, offset - 1, nullptr, false, false);
    const int32_t blockStart = block->startOffset;
    UnuseMemory(document->textBlocks);
    int32_t begin = offset - 1;
    while (begin > blockStart && ByteClass(document, begin, insideCharacter) != CharClass{}) --begin;
    return begin;
}

// A copy of the nested text whose mark stands at `begin`, kept newest first for the undo to put back. False
// when the copy could not be made (the failure is raised).
bool SaveTypedNestedText(DocumentRecord* document, UndoRecord* record, int32_t begin) {
    const NestedTextRef nested = NestedTextAt(document, begin);
    if (nested == nullptr) return true;
    MemoryGlobals* const memory = document->globals->memGlobals;
    const NestedTextRef copy = kxDuplicateNestedText(document, nullptr, nested, nullptr);
    if (copy == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return false;
    }
    // Its runs take uses of their own, which keep their records while the original goes with its mark.
    kxAddNestedTextRunUses(document, copy, 1);
    if (record->nestedTexts == nullptr) {
        record->nestedTexts = kxAllocateNewRef(memory, sizeof(NestedTextRef), 0, 4, 0);
        SetMemoryID(record->nestedTexts, GetMemoryID(record->typedAway));
    }
    *static_cast<NestedTextRef*>(InsertMemory(record->nestedTexts, 0, 1)) = copy;
    UnuseMemory(record->nestedTexts);
    return true;
}

// The index in the record's styles of the style at `begin`, whose procedures hear that its text was saved.
uint16_t SaveTypedStyle(DocumentRecord* document, UndoRecord* record, int32_t begin, uint8_t* bytes, int32_t stored) {
    StyleInfo style{};
    GetMemoryRecord(document->styles, kxFindStyleRun(document, begin, nullptr)->index, &style);
    UnuseMemory(document->styleRuns);
    if (style.procs.copyNotifyProc != nullptr) {
        style.procs.copyNotifyProc(document, nullptr, NotifyReason::undoSaved, &style, 0, 0, bytes, stored);
    }
    return FindOrAppendRecord(document, record->styles, &style, styleCompareBytes);
}

// Appends the character's bytes last first, a double-byte pair kept in its order.
void AppendTypedBytes(UndoRecord* record, std::span<const uint8_t> bytes, const TypedAwayChar& format) {
    for (int32_t last = static_cast<int32_t>(bytes.size()) - 1; last >= 0;) {
        const bool pair = last > 0 && IsDBCSLeadByte(bytes[static_cast<size_t>(last - 1)]) != FALSE;
        const int32_t first = pair ? last - 1 : last;
        for (int32_t i = last; i >= first; --i) {
            auto* const slot = static_cast<TypedAwayChar*>(AppendMemory(record->typedAway, 1, true));
            *slot = format;
            slot->byte = bytes[static_cast<size_t>(i)];
            UnuseMemory(record->typedAway);
        }
        last = first - 1;
    }
}

}  // namespace

int32_t SaveTypedAway(DocumentRecord* document, UndoRecord* record) {
    int32_t offset = record->end;
    if (record->action == UndoVerb::forwardDelete && !TakeForwardCharacter(document, record, &offset)) return 0;
    if (offset <= 0) return 0;
    // The paragraph in force at the walk's offset: for a paragraph end, the paragraph it parted from its own,
    // which is the one the restored character must give back.
    ParInfo par = ParFormatAt(document, offset);
    ParInfo ownPar = ParFormatAt(document, offset - 1);
    const int32_t begin = CharacterStartBefore(document, offset);
    const int32_t count = offset - begin;

    CharacterBytes bytes{};
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* const at = kxUseTextAtOffset(document, begin, &text, &left);
    const int32_t stored = std::min<int32_t>({count, left, static_cast<int32_t>(bytes.size())});
    std::memcpy(bytes.data(), at, static_cast<size_t>(stored));
    UnuseMemory(text);

    if (bytes[0] == nestedTextMark && !SaveTypedNestedText(document, record, begin)) return 0;
    const uint16_t styleIndex = SaveTypedStyle(document, record, begin, bytes.data(), stored);
    const uint16_t parIndex = FindOrAppendRecord(document, record->pars, &par, parCompareBytes);
    const uint16_t ownParIndex = FindOrAppendRecord(document, record->pars, &ownPar, parCompareBytes);
    AppendTypedBytes(record, std::span(bytes.data(), static_cast<size_t>(stored)),
                     {0, false, styleIndex, parIndex, ownParIndex});
    return count;
}

namespace {

// The typed-away character at `index` in replay order: newest first for backspace, oldest first otherwise.
TypedAwayChar TypedAwayAt(const UndoRecord* record, int32_t index) {
    const int32_t count = GetMemorySize(record->typedAway);
    TypedAwayChar typed{};
    GetMemoryRecord(record->typedAway, record->action == UndoVerb::backspace ? count - 1 - index : index, &typed);
    return typed;
}

// The `unit` bytes of the character from `taken` on in replay order, in text order: the table holds each
// character's bytes last first, so read oldest first they come backwards.
CharacterBytes TypedAwayBytes(const UndoRecord* record, int32_t taken, int32_t unit) {
    CharacterBytes bytes{};
    for (int32_t i = 0; i < unit; ++i) bytes[static_cast<size_t>(i)] = TypedAwayAt(record, taken + i).byte;
    if (record->action != UndoVerb::backspace) std::reverse(bytes.begin(), bytes.begin() + unit);
    return bytes;
}

// Inserts the character's bytes at the insertion point; a nested text's mark brings back the nested text kept
// for it.
void PutBackCharacter(DocumentRef ref, UndoRecord* record, const CharacterBytes& bytes, int32_t unit) {
    const int32_t nestedCount = record->nestedTexts != nullptr ? GetMemorySize(record->nestedTexts) : 0;
    if (bytes[0] != nestedTextMark || nestedCount == 0) {
        kxInsert(ref, bytes.data(), unit, currentPosition, InsertMode::data, 0, DrawMode::none);
        return;
    }
    NestedTextRef nested = nullptr;
    const int32_t slot = record->action == UndoVerb::backspace ? 0 : nestedCount - 1;
    GetMemoryRecord(record->nestedTexts, slot, &nested);
    DeleteMemory(record->nestedTexts, slot, 1);
    kxPutBackNestedText(ref, nested, currentPosition);
    if (unit > 1) kxInsert(ref, bytes.data() + 1, unit - 1, currentPosition, InsertMode::data, 0, DrawMode::none);
}

// Gives the paragraph at `offset` its saved format where it differs.
void RestoreTypedPar(DocumentRecord* document, int32_t offset, const ParInfo& saved) {
    const ParInfo current = ParFormatAt(document, offset);
    if (SameParFormat(current, saved)) return;
    ParInfo mask{};
    FillParInfo(&mask, 0xFF);
    const OffsetPair here{offset, offset};
    if (offset >= document->textLength) {
        ParInfo copy = saved;
        SetFinalParagraph(document, document, &copy);
    } else if (saved.tableColumns == 0 && current.tableColumns != 0) {
        // A paragraph end put back before a table took the first row's format: the paragraph it ends leaves the
        // table again, alone; widened to the whole table the change would reach every row.
        kxSetParInfo(document->docRef, &here, &saved, &mask, DrawMode::none);
    } else {
        kxSetParInfoTableAware(document->docRef, &here, &saved, &mask, 0, DrawMode::none);
    }
}

// Puts back the character that starts at `taken` in replay order, in its style and paragraphs, counting it into
// the record's end. Answers how many entries it took. `*ownParKnown` goes false once, replayed oldest first, a
// paragraph end is back: the characters after it were saved once it had gone, in the paragraph it joined, and
// the format the end kept of its next paragraph is theirs.
int32_t PutBackTypedAway(DocumentRecord* document, UndoRecord* record, int32_t taken, bool* ownParKnown) {
    const DocumentRef ref = document->docRef;
    const TypedAwayChar first = TypedAwayAt(record, taken);
    StyleInfo style{};
    GetMemoryRecord(record->styles, first.styleIndex, &style);
    ParInfo par{};
    GetMemoryRecord(record->pars, first.parIndex, &par);
    ParInfo ownPar{};
    GetMemoryRecord(record->pars, first.ownParIndex, &ownPar);
    kxSetInsertionStyle(ref, &style, nullptr);
    const int32_t count = GetMemorySize(record->typedAway);
    const int32_t unit = std::min<int32_t>({style.extraBytesPerChar + 1, count - taken, characterBytesKept});
    const CharacterBytes bytes = TypedAwayBytes(record, taken, unit);
    const int32_t at = document->insertionOffset;
    PutBackCharacter(ref, record, bytes, unit);
    record->end += document->insertionOffset - at;
    // The character's own paragraph, then the one at the insertion point (the one a paragraph end parts from
    // it), each given back its saved format where it differs.
    if (*ownParKnown) RestoreTypedPar(document, at, ownPar);
    if (ByteClass(document, at + std::max(unit - 1, 0), CharClass::paragraphEnd) != CharClass{}) {
        if (document->insertionOffset < document->textLength ||
            Has(document->attributes, DocumentAttribute::endsWithParagraphEnd)) {
            RestoreTypedPar(document, document->insertionOffset, par);
        }
        if (record->action != UndoVerb::backspace) *ownParKnown = false;
    }
    return unit;
}

// Puts back the typed-away characters at the insertion point, stepping over the separators that stayed.
void PutBackAllTypedAway(DocumentRecord* document, UndoRecord* record) {
    const DocumentRef ref = document->docRef;
    const int32_t count = GetMemorySize(record->typedAway);
    bool ownParKnown = true;
    for (int32_t taken = 0; taken < count;) {
        if (!TypedAwayAt(record, taken).steppedOver) {
            taken += PutBackTypedAway(document, record, taken, &ownParKnown);
            continue;
        }
        const int32_t past = std::min(document->insertionOffset + 1, document->textLength);
        kxSetSelection(ref, past, past, SelectionModifiers{}, DrawMode::none);
        ++record->end;
        ++taken;
    }
}

}  // namespace

void RestoreTypedAway(DocumentRef ref, UndoRecord* record) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (record->deleteStart < record->deleteEnd) {
        const OffsetPair range{record->deleteStart, record->deleteEnd};
        kxDelete(ref, &range, DrawMode::none);
    }
    // The characters go back first, where the keys took them; then the replaced selection, each piece where it
    // was taken (its offsets count the characters in).
    kxSetSelection(ref, record->start, record->start, SelectionModifiers{}, DrawMode::none);
    record->end = record->start;
    const int32_t oldOffset = document->insertionOffset;
    PutBackAllTypedAway(document, record);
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

namespace {

// Disposes of the copies of nested texts that deleting keys took.
void DisposeKeptNestedTexts(UndoRecord* record) {
    if (record->nestedTexts == nullptr) return;
    const int32_t count = GetMemorySize(record->nestedTexts);
    for (int32_t i = 0; i < count; ++i) {
        NestedTextRef text = nullptr;
        GetMemoryRecord(record->nestedTexts, i, &text);
        kxDisposeNestedText(text);
    }
    record->nestedTexts = DisposeMemory(record->nestedTexts);
}

// Tells the styles of the typed-away characters, and the procedures of the record's style and paragraph
// tables, that the characters are gone for good: newest first, in runs of one style.
void NotifyTypedAwayDisposed(UndoRecord* record) {
    const std::span typed = UseRecords<TypedAwayChar>(record->typedAway);
    const std::span styles = UseRecords<StyleInfo>(record->styles);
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

}  // namespace

void DisposeUndoParts(UndoRecord* record) {
    if (record->savedText != nullptr) kxDispose(record->savedText);
    record->savedText = nullptr;
    record->ranges = DisposeNonNilMemory(record->ranges);
    record->savedShape = DisposeNonNilMemory(record->savedShape);
    record->savedDocInfo = DisposeNonNilMemory(record->savedDocInfo);
    record->savedShapeList = DisposeNonNilMemory(record->savedShapeList);
    DisposeKeptNestedTexts(record);
    if (record->typedAway != nullptr) NotifyTypedAwayDisposed(record);
    record->typedAway = DisposeNonNilMemory(record->typedAway);
    record->styles = DisposeNonNilMemory(record->styles);
    record->pars = DisposeNonNilMemory(record->pars);
    record->gapPars = DisposeNonNilMemory(record->gapPars);
    if (record->nestedRuns != nullptr) {
        for (const SavedNestedRuns& saved : UseRecords<SavedNestedRuns>(record->nestedRuns)) {
            DisposeNonNilMemory(saved.styleRuns);
        }
        record->nestedRuns = DisposeMemory(record->nestedRuns);
    }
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
