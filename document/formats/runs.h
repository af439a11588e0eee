// Format runs and the three format tables: lookups on the run lists, finding or adding shared records, use
// counts and tidying, and the mask records through which formats are read and changed field by field.
//
// Run lists are blocks of FormatRun, sorted by offset, starting at 0 and ending with a terminator at the text
// length plus 2. Style and paragraph records are shared by index: a change never edits a record in place but
// finds an equal one or adds one, and records without uses are dropped when the runs are tidied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"

namespace kx {

// The stretch of a record that makes its identity, compared as 16-bit words.
inline constexpr int32_t styleCompareBytes = static_cast<int32_t>(offsetof(StyleInfo, runtimeFlags));
inline constexpr int32_t parCompareBytes = static_cast<int32_t>(offsetof(ParInfo, stateFlags));
static_assert(styleCompareBytes != parCompareBytes);

// Lookups. Each leaves the list or table it searched in use; the caller releases it with UnuseMemory.

// The run with the greatest offset at or before `offset` (the first run for offsets at or below 0, the last
// real run for offsets past the text). `index`, when given, takes its position in the list.
FormatRun* FindRunAtOffset(MemoryRef runList, int32_t offset, int32_t* index);
FormatRun* kxFindStyleRun(DocumentRecord* document, int32_t offset, int32_t* index);
FormatRun* kxFindParRun(DocumentRecord* document, int32_t offset, int32_t* index);
// The record in force at the offset. The run list is released; the table is left in use.
StyleInfo* kxUseStyleAtOffset(DocumentRecord* document, int32_t offset);
ParInfo* kxUseParAtOffset(DocumentRecord* document, int32_t offset);
// The first style record whose styleId is `styleId`; null for none and for id 0. The style table stays in
// use only when a record is found.
StyleInfo* kxFindStyleById(DocumentRecord* document, int16_t styleId, uint16_t* index);

// Finding or adding records. Each answers the record's index and raises outOfMemory.

// 1-based index of the first record from `firstIndex` equal to `record` over its first `compareBytes` bytes
// (styleCompareBytes or parCompareBytes), with a positive id compared as it would be stored; 0 for none.
int32_t FindEqualFormatRecord(MemoryRef table, const void* record, int32_t firstIndex, int32_t compareBytes);
// Fills empty procedure slots from the defaults, installs the style, and answers the first equal record or
// a new one (made after its small-caps companion). `style` is changed as installed and stored.
uint16_t kxFindOrAddStyle(DocumentRecord* document, DocumentRecord* source, NotifyReason reason, StyleInfo* style);
// Stores `style` (in the first unused record of a table shared with a clone that may reuse it, else at the end)
// and tells its add procedure.
uint16_t kxAddStyleRecord(DocumentRecord* document, StyleInfo* style, DocumentRecord* source, NotifyReason reason);
// The companion drawn for the lower-case letters of a small-caps style.
uint16_t kxMakeSmallCapsStyle(DocumentRecord* document, DocumentRecord* source, NotifyReason reason,
                              const StyleInfo* style);
// `par` is changed as stored (procedures filled in).
uint16_t kxFindOrAddPar(DocumentRecord* document, DocumentRecord* source, NotifyReason reason, ParInfo* par);
// A style record with empty procedure slots takes the defaults: all of them when it has no install procedure,
// and the defaults for any slot still empty after that. A paragraph record takes them slot by slot.
void FillStyleProcs(EngineGlobals* globals, StyleInfo* style);
void FillParProcs(EngineGlobals* globals, ParInfo* par);
// -1 when both names are empty; nothing is stored then. `font` is normalised by the init-font procedure.
int16_t kxFindOrAddFont(DocumentRecord* document, FontInfo* font);
// Whether the two fonts' names (or alternate names) are equal, each read in the form its flags give and
// bounded by the field.
bool FontNamesEqual(const FontInfo* a, const FontInfo* b, bool alternate);
// The font record `fontIndex` names: -1 and indexes outside the table read as 0. The table must be in use.
FontInfo* FontOfIndex(FontInfo* fonts, int32_t fontCount, int32_t fontIndex);

// Use counts and tidying.

// When the style is a small-caps style, its companion's use count changes by `delta` too.
void kxAddSmallCapsUse(DocumentRecord* document, const StyleInfo* style, int32_t delta);
// Moves one use from record `oldIndex` (none for noFormatIndex) to `newIndex` in the table the change
// concerns: paragraphs when it has a paragraph or tab part, else styles.
void kxMoveRunUse(FormatChange* change, uint16_t oldIndex, uint16_t newIndex);
// Drops redundant runs and records without uses, for the tables the change concerns.
void kxTidyFormatRuns(DocumentRecord* document, const FormatChange* change);
void kxTidyRunsAndTables(DocumentRecord* document, bool styles, bool paragraphs);
// After record `removed` left a table of `newCount` records: every index above it (noFormatIndex aside) is
// lowered by one, and an index at or beyond the count becomes the last record's.
void RenumberRunIndexes(MemoryRef runList, uint16_t removed, int32_t newCount);

// Deletion support. The indexes in force at the offset, each taking a use (a style also its companion's) with
// `addUse`; `parIndex` may be null.
void kxGetFormatAtOffset(DocumentRecord* document, int32_t offset, uint16_t* styleIndex, uint16_t* parIndex,
                         bool addUse);
// Gives `runList` room for `extra` more runs and leaves it in use, so that they can then be put in without
// anything failing. A list the reserve finds purged comes back with the use and is reserved once more. Raises
// as ReserveRecords and UseMemory, before the list is held.
void HoldRunList(MemoryRef runList, int32_t extra);
// Makes the two hold again at the offset, taking back the uses kxGetFormatAtOffset added where nothing changes.
void kxSetFormatAtOffset(DocumentRecord* document, uint16_t styleIndex, uint16_t parIndex, int32_t offset);

// Masks. A mask has the layout of the record it masks.

void FillStyleInfo(StyleInfo* record, uint8_t byte);
void FillParInfo(ParInfo* record, uint8_t byte);
void FillFontInfo(FontInfo* record, uint8_t byte);
// Copies each 16-bit word of `source` whose mask word is non-zero; true when a destination word changed.
bool ApplyMaskedWords(void* destination, const void* source, const void* mask, int32_t byteCount);

// MergeInfoMask's record kinds; a negative kind is a plain run of 32-bit elements over that many bytes.
enum class MaskKind : int32_t {
    style = 0,
    par = 1,
    font = 2,
};

// How a mask is merged: `clearDiffering` clears elements where a and b differ; `setEqual` sets to all ones
// the elements where they are equal.
enum class MaskMergeMode : int16_t {
    clearDiffering = 0,
    setEqual = 1,
};

void MergeInfoMask(const void* a, const void* b, void* mask, int32_t kind, MaskMergeMode mode, bool skipTableColumns);
void MergeMaskWords(const void* a, const void* b, void* mask, int32_t wordCount, MaskMergeMode mode);
// With setEqual and `bitwise`, each element becomes the bits in which a and b agree. Elements are 32-bit;
// pointer-sized fields are covered by as many elements as they take.
void MergeMaskLongs(const void* a, const void* b, void* mask, int32_t longCount, MaskMergeMode mode, bool bitwise);
// With `other`: whether every selected word of `record` (all words without `select`), each ANDed with
// `andMask` when given, equals the other's word so ANDed. Without: whether some selected word is non-zero.
bool MaskedWordsMatch(const void* record, const void* other, const void* select, const void* andMask,
                      int32_t byteCount);

}  // namespace kx
