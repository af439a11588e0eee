// Nested texts: their records and the nesting stack.
//
// A nested text is a small text of its own standing at one character (the mark, byte 7) of its enclosing text:
// a block of NestedTextContext records under a memory id of its own, whose record 0 names the current record.
// The document works on one text at a time; entering a nested text pushes the document's per-text fields on
// its nesting stack and loads the nested text's, leaving pops them back.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/text.h"
#include "memory/records.h"

namespace kx {

// The deepest a text may nest, counted in levels below the main text. Every way into a deeper level (inserting,
// pasting, reading a file) stops here, so that the layout's recursion through the levels stays well within a
// 1 MB stack.
inline constexpr int32_t maxNestingDepth = 32;

// Runs `visit` on each nested text that the blocks of `blockList` list, in text order (not those below them).
template <typename Visit>
void ForEachListedText(MemoryRef blockList, Visit&& visit) {
    if (blockList == nullptr) return;
    const int32_t blocks = GetMemorySize(blockList);
    for (int32_t b = 0; b < blocks; ++b) {
        TextBlock block{};
        GetMemoryRecord(blockList, b, &block);
        const int32_t entries = block.nestedTextList != nullptr ? GetMemorySize(block.nestedTextList) : 0;
        for (int32_t e = 0; e < entries; ++e) {
            NestedTextRef text = nullptr;
            GetMemoryRecord(block.nestedTextList, e, &text);
            if (text != nullptr) visit(text);
        }
    }
}

// Whether the document holds a nested text: a block of its main text lists one, or one is current.
bool HoldsNestedTexts(DocumentRecord* document);

// Life.

// A new empty nested text (one record, one empty block, empty runs and link lists) under a memory id of its
// own; null when an allocation failed, with nothing of it left. The memory manager's current id ends as its
// lastMemoryId.
NestedTextRef kxNewNestedText(MemoryGlobals* memory);
// Gives `record` an empty text under the memory manager's current id: its character-position slot, one empty
// block, two runs in each run list and a terminator in each link list. Raises outOfMemory.
void InitNestedTextRecord(MemoryGlobals* memory, NestedTextContext* record);
// Anchors `text` (made by kxNewNestedText, then owned by the document) at `offset` of the current text: gives it
// the style of `styleId` (0: the insertion style) and, when `bytes` is given, `length` bytes of text, enters it
// into the block's list and inserts its mark. With `enter` the caret goes to its start. With a draw mode the text
// is redrawn. A text that would nest deeper than maxNestingDepth is disposed of and nothing is inserted; answers
// 1 when it was inserted. Raises outOfMemory.
Bool16 kxInsertNestedText(DocumentRef document, NestedTextRef text, int32_t offset, Bool16 enter, int16_t styleId,
                          const uint8_t* bytes, int32_t length, DrawMode mode);
// Adds `delta` to the use count of the record each run of every record of `text` names in the document's style
// and paragraph tables, the nested texts below it included: +1 for a copy that keeps its runs' records, -1 when
// a text goes. No count goes below 0.
void kxAddNestedTextRunUses(DocumentRecord* document, NestedTextRef text, int32_t delta);
// Puts back at `offset` of the current text a nested text that undo saved with its mark, as it stands: its runs
// keep their records (the saved copy holds their uses, kxAddNestedTextRunUses). Enters it
// into the block's list and inserts its mark in the insertion style. A text that would nest deeper than
// maxNestingDepth is disposed of and nothing is inserted; answers 1 when it was put back. Raises outOfMemory.
Bool16 kxPutBackNestedText(DocumentRef document, NestedTextRef text, int32_t offset);
// Disposes of the nested text, of every nested text listed in the blocks of any of its records, and of every
// block of its memory id. Null is ignored. Never fails.
void kxDisposeNestedText(NestedTextRef text);
// Disposes of the nested texts listed in the blocks of a text's block list and empties the lists.
void DisposeBlockNestedTexts(MemoryRef blockList);
// Disposes of the nested texts of the marks (byte 7) among `length` bytes at `blockOffset` of the block, and
// removes their refs from its list.
void DisposeNestedTextsInRange(TextBlock* block, int32_t blockOffset, int32_t length);
// The same, and the document forgets DocumentRecord::lastNestedText when it was one of them or inside one; the
// runs of those nested texts, and of the nested texts below them, give back the uses they hold of the document's
// style and paragraph records.
void DisposeNestedTextsInRange(DocumentRecord* document, TextBlock* block, int32_t blockOffset, int32_t length);
// The document forgets DocumentRecord::lastNestedText when it is `text` or lies inside it; call before disposing.
void ForgetNestedText(DocumentRecord* document, NestedTextRef text);

// A copy of `text` with its own blocks under a new memory id, `parent` as its enclosing text, and copies of the
// nested texts it holds; when both documents are given, its runs (and insertion style) are moved to the
// target's tables. Null when an allocation failed, with nothing of the copy left.
NestedTextRef kxDuplicateNestedText(DocumentRecord* source, DocumentRecord* target, NestedTextRef text,
                                    NestedTextRef parent);
// Replaces every entry of the blocks' lists by a duplicate (as kxDuplicateNestedText). When one cannot be made,
// it and the entries not yet replaced become null (the copies made stay in place) and outOfMemory is raised.
void DuplicateBlockNestedTexts(DocumentRecord* source, DocumentRecord* target, MemoryRef blockList,
                               NestedTextRef parent);
// After text of `source` in `range` was copied to `targetOffset` of the target's current text: gives each mark
// of the copy whose source mark has a nested text a duplicate of it, owned by the target's current text. A copy
// that would nest deeper than maxNestingDepth is left out (its mark stays bare). Raises outOfMemory.
void CopyNestedTextsForRange(DocumentRecord* source, DocumentRecord* target, const OffsetPair* range,
                             int32_t targetOffset);
// Levels below the text and its nested texts: 1 for a nested text that holds none.
int32_t NestedTextDepth(NestedTextRef text);

// Makes record `index` the current content of the nested text, made when missing; with `bytes`, its text
// becomes those `length` bytes in the style of `styleId` (0: its first run's). With a draw mode the text is
// redrawn. Raises outOfMemory.
void kxSetNestedTextRecord(DocumentRef document, NestedTextRef text, int32_t index, const uint8_t* bytes,
                           int16_t length, int16_t styleId, DrawMode mode);
// Record `index` of `records` becomes a copy of record 0 with an empty text of its own. Raises outOfMemory.
void InitNestedTextRecordCopy(MemoryRef records, int32_t index);
// The bytes block of the first text block of record `index` (-1: the current one); null when there is none.
MemoryRef kxGetNestedTextBytes(intptr_t ignored, NestedTextRef text, int32_t index);

// Moving between texts.

// Makes `text`, a nested text of the current text, the current text: the document's per-text fields and the
// engine's nested-text slot of character positions take its values, and the text left is pushed on the
// nesting stack. Raises outOfMemory.
void kxEnterNestedText(DocumentRecord* document, NestedTextRef text);
// Leaves the current nested text and answers it; null in the main text.
NestedTextRef kxLeaveNestedText(DocumentRecord* document);
// Exchanges the document's per-text fields with the current record of a nested text (`save`: document to
// record; else record to document).
void SwapNestedTextFields(DocumentRecord* document, MemoryRef text, bool save);
// Exchanges the engine's nested-text slot of character positions with `record`'s.
void SwapNestedCharLocs(DocumentRecord* document, NestedTextContext* record, bool save);
// Null in the main text; otherwise a new block of the nested-text refs from the outermost to the current one.
// With `leaveAll` every level is then left. Raises outOfMemory.
MemoryRef kxSaveNestingPath(DocumentRecord* document, bool leaveAll);
// Leaves every level, then enters the nested texts of `path` in order and disposes of it.
void kxRestoreNestingPath(DocumentRecord* document, MemoryRef path);
// Makes `text` current through every text that encloses it (null: the main text), after leaving every level;
// answers the path left, which the caller disposes of. With `redraw` the document is drawn again.
MemoryRef kxMakeNestedTextCurrent(DocumentRecord* document, NestedTextRef text, Bool16 redraw);
// Leaves every level, then enters the nested texts under the window point, innermost last, and leaves the
// transparent ones entered last again. Answers the path left, which the caller disposes of.
MemoryRef kxEnterNestedTextsAtPoint(DocumentRef document, intptr_t ignored, const Point* window);
// For a button-down: hides the caret and enters the nested texts under the window point; 1 when the current
// text changed.
Bool16 kxDragSelectNested(DocumentRef document, const Point* window);
// The first laid-out nested text of the current text whose bounds hold the window point; null when none.
NestedTextRef FindNestedTextAtPoint(DocumentRecord* document, const Point* window);

// Finding marks and anchors. Offsets "in a block" are relative to TextBlock::startOffset.

// Marks before `offset` in the block, at most the list's size.
int32_t CountNestedTextMarks(TextBlock* block, int32_t offset);
// Marks before `offset` in the block.
int32_t CountMarksBefore(TextBlock* block, int32_t offset);
// 1 when the block's list has entry `index`.
Bool16 BlockHasNestedTextIndex(TextBlock* block, int32_t index);
// 1 when the block's list of nested texts holds one for the mark at `offset` (in the block).
Bool16 BlockHasNestedTextAt(TextBlock* block, int32_t offset);
// The nested text of the mark at text `offset` of the current text; null when none.
NestedTextRef NestedTextAtOffset(DocumentRecord* document, int32_t offset);
// The nested text of the first mark at or after the insertion offset in its block; null when none.
NestedTextRef kxNestedTextAtInsertion(DocumentRecord* document);
// The n-th (from 1) nested text of the current text's blocks; null for 0 or past the end.
NestedTextRef kxGetIndNestedText(DocumentRecord* document, int32_t n);
// The text offset of the mark of `text` in the text whose block list is given; 0 when not found.
int32_t FindNestedTextMarkOffset(MemoryRef blockList, NestedTextRef text);
// The offset of the mark of `text` in its enclosing text.
int32_t kxNestedTextAnchorOffset(DocumentRecord* document, NestedTextRef text);
// In the main text the selection's begin; in a nested text the anchor offset of the outermost nested text of
// the current chain.
int32_t kxTopLevelSelectionOffset(DocumentRecord* document);
// 0 in the main text; else 1, with the outermost nested text's top-left, its anchor offset and the top-left of
// the character rectangle at `offset`.
Bool16 kxGetNestedTextOrigin(DocumentRecord* document, int32_t offset, Point* character, Point* origin,
                             int32_t* anchor);
// The style index (from 1) of the style record with that id, which gets a use; 0 for id 0 or none.
int32_t UseStyleById(DocumentRecord* document, int16_t styleId);

// Keeping nested texts in step with changes.

// Marks the current nested text to be placed again when drawn; nothing in the main text.
void kxMarkNestedTextChanged(DocumentRecord* document);
// Every block of `record` to be laid out again, its character positions dropped, and it to be placed again.
void MarkNestedTextRecordChanged(DocumentRecord* document, NestedTextContext* record);
// Marks every enclosing level of the stack and answers the outermost nested text.
NestedTextRef MarkEnclosingNestedTextsChanged(DocumentRecord* document);
// Marks `text` and every text enclosing it, and the main-text block of the outermost's mark.
void kxMarkNestedTextAndAnchorChanged(DocumentRecord* document, NestedTextRef text);
// Marks the nested texts of the marks in `range` of the current text, and theirs, for layout.
void kxLayoutNestedTextsInRange(DocumentRecord* document, const OffsetPair* range);
// Applies the style under the mask to the whole text of every nested text of the marks in `range`, and of the
// nested texts below them, without drawing; answers the runs that took another record. Raises outOfMemory, with
// the current text as it was.
int32_t StyleNestedTextsInRange(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style,
                                const StyleInfo* mask);
// After record `removed` left the style table (paragraph table with `paragraphs`) of `newCount` records:
// renumbers the runs of every nested text, and the nesting levels' insertion styles for a style.
void RenumberNestedTextRuns(DocumentRecord* document, uint16_t removed, int32_t newCount, bool paragraphs);
// The same over the nested texts listed in a block list.
void RenumberBlockNestedTextRuns(MemoryRef blockList, uint16_t removed, int32_t newCount, bool paragraphs);
// Redraws the main-text line that anchors the outermost text of `text`'s chain unless it starts at `previous`;
// answers that line's start (`previous` for null).
int32_t RedrawNestedTextAnchorLine(DocumentRecord* document, NestedTextRef text, int32_t previous);

}  // namespace kx

namespace kx {

// The index of the current record of a nested text (record 0 names it; clamped to the records there are).
int32_t CurrentIndex(NestedTextRef text);
// A copy of the current record of a nested text.
NestedTextContext CurrentRecord(NestedTextRef text);

}  // namespace kx
