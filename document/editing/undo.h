// Undo: records that save what a change is about to destroy, their replay (with the opposite record built on
// request, for redo), and their disposal. kxPrepareUndo, kxUndo, kxDisposeUndo and the small accessors are
// exported: see kxtext/document.h.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"

namespace kx {

// One character that backspace or forward delete removed while typing.
struct TypedAwayChar {
    uint8_t byte;
    // A cell's separator or row end that a backspace at the start of the cell after it stepped over: it stayed
    // in the text, and the replay steps over it again rather than putting it in.
    bool steppedOver;
    uint16_t styleIndex;  // into UndoRecord::styles
    // Into UndoRecord::pars: the paragraph that follows the character, which differs from its own only for a
    // paragraph end, whose removal joins the two.
    uint16_t parIndex;
    uint16_t ownParIndex;  // the paragraph the character belongs to
};

// One undo record, alone in a block allocated cleared under the engine's memory globals. The host owns it
// until kxDisposeUndo.
struct UndoRecord {
    UndoVerb verb;
    UndoVerb action;  // what kxUndo performs
    // A copy (kxCopy) of the text the change removes or replaces; for format changes a document holding copies
    // of the run lists and the style, paragraph and font tables.
    DocumentRef savedText;
    EngineGlobals* globals;
    MemoryRef typedAway;       // TypedAwayChar records, in the order removed
    MemoryRef styles;          // StyleInfo records the typed-away characters refer to
    MemoryRef pars;            // ParInfo records likewise
    MemoryRef ranges;          // OffsetPairs to select before the record is replayed
    MemoryRef savedShape;      // a copy of the page, visible or exclusion area
    MemoryRef savedShapeList;  // a copy of the values kept parallel to that shape
    MemoryRef savedDocInfo;    // one DocInfo
    MemoryRef nestedTexts;     // NestedTextRefs: copies of nested texts whose marks were typed away, newest first
    // GapParagraph records: paragraphs that lie between two pieces of savedText and start right after the
    // first, whose format a removed paragraph end may have given away
    MemoryRef gapPars;
    // Format records: SavedNestedRuns, the style runs of every nested text below the text the record was made
    // in, depth first; their indexes, like the saved text's runs, name records of the saved style table
    MemoryRef nestedRuns;
    NestedTextRef nestedText;  // the text current when the record was made; null for the main text
    int32_t start;
    int32_t end;
    int32_t deleteStart;  // typing: a range deleted first when the record is undone
    int32_t deleteEnd;
    HostValue refCon;
};

// The style runs of one nested text as a format record found them.
struct SavedNestedRuns {
    NestedTextRef text;
    int32_t record;       // the record of the nested text that was its current content
    MemoryRef styleRuns;  // a copy of that record's style runs
};

// A paragraph's format as it stood before a change, and the offset it starts at once the change is undone.
struct GapParagraph {
    int32_t offset;
    ParInfo par;
};

// Typing, backspace and forward delete: starts, extends or reuses `previous` (null for a new record). Answers
// the record, `previous` itself when there is nothing to record. `*partial`, when given, names the record as
// soon as there is one, for the caller to dispose of on a failure. Raises outOfMemory.
UndoRef PrepareTypingUndo(DocumentRecord* document, UndoVerb verb, UndoRef previous, UndoRef* partial = nullptr);
// Saves the character before the record's end (at it for forward delete) into its typing tables; answers its
// byte count, 0 at offset 0. Raises outOfMemory.
int32_t SaveTypedAway(DocumentRecord* document, UndoRecord* record);
// Puts the typed-away characters back with their styles and paragraph formats.
void RestoreTypedAway(DocumentRef document, UndoRecord* record);
// Frees everything the record holds (not its own block) and clears those fields.
void DisposeUndoParts(UndoRecord* record);
// 1 when `text` is null or is still a nested text of the document (at any depth).
Bool16 kxNestedTextExists(DocumentRecord* document, NestedTextRef text);
// Makes the text the record was made in (a nested text, or the main text for null) current again when another
// one is, without drawing; the record's text must still exist (kxNestedTextExists). Raises outOfMemory.
void EnterUndoNestedText(DocumentRecord* document, const UndoRecord* record);

}  // namespace kx

namespace kx {

// The record's verb; 0 for null.
int16_t kxGetUndoVerb(UndoRef record);
void kxSetUndoRefCon(UndoRef record, HostValue value);
// 0 for null.
HostValue kxGetUndoRefCon(UndoRef record);

}  // namespace kx
