// The import state: where an import collects its text, runs, links and pending objects cheaply, to move them
// into an empty text in one step at the end. States nest; the innermost one collects.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/style.h"
#include "kxtext/text.h"

namespace kx {

// Where the paragraph of a new paragraph run begins.
enum class ParStartMode : int32_t {
    afterParagraphEnd = 0,  // after the last paragraph end collected
    atOffset = 1,           // at parStartOffset
    atEnd = 2,              // at the end of the collected text
};

// One open state, held by DocumentRecord::importState. It and every list are allocated under the document's
// memory id. Offsets are relative to startOffset.
struct ImportState {
    int32_t startOffset;   // where the collected text will go
    int32_t length;        // bytes collected
    int32_t filePosition;  // source position of the next run, when the text stays in its file
    int32_t lastRunStart;  // start of the last style run recorded
    uint16_t styleIndex;   // in force
    uint16_t parIndex;
    uint16_t fontIndex;
    Bool16 embedStyle;     // the style in force carries an embed
    MemoryRef textBlocks;  // TextBlock records
    MemoryRef styleRuns;   // FormatRun records
    MemoryRef parRuns;
    MemoryRef sourceLinks;  // HyperlinkRecords
    MemoryRef targetLinks;
    MemoryRef floatingEmbeds;  // FloatingEmbed records added at the finish
    MemoryRef previous;        // the state open before this one
    MemoryRef nestedTexts;     // NestedTextRefs in the order of their placeholder bytes
    ParStartMode parStartMode;
    int32_t parStartOffset;
    CharSetKind charSetKind;  // given to collected blocks
    // The font last given with a run, as given, when the default font procedure made `fontIndex` of it: the next
    // run with the same font takes that index without preparing the font again.
    Bool16 lastFontKnown;
    FontInfo lastFont;
};

// Opens a state that will put its text at `offset`. Raises outOfMemory.
void kxBeginImportState(DocumentRef document, int32_t offset);
// Closes the innermost state: its blocks become the text of the document, which must be empty when text was
// collected; runs and links are merged, the selection becomes an insertion point at the start of the text
// (caretAtStart) or after it, the floating embeds are added, anchors without a range widen to their paragraph.
// Draws with `mode` when no outer state remains. Nothing when none is open. Raises outOfMemory.
void kxFinishImportState(DocumentRef document, Bool16 caretAtStart, DrawMode mode);
// Takes the innermost state off the document and frees it with all it collected; the document's own text,
// runs and links stay as they were. For an import that failed. Nothing when none is open.
void kxDisposeImportState(DocumentRecord* document);
// Removes the last collected byte when it is `byte`, or whatever it is for 0.
void kxDropLastImportedChar(DocumentRecord* document, uint8_t byte);
// The last collected byte; 0 when nothing is collected or no state is open.
uint8_t kxLastImportedChar(DocumentRecord* document);
// Where the paragraph of a new paragraph run begins, relative to the state's start (by its parStartMode).
int32_t ImportParagraphStart(ImportState* state, uint8_t paragraphEnd);

}  // namespace kx
