// The check that makes a document read from a file sound, whatever the file held.
#pragma once

#include "kxtext/base.h"
#include "kxtext/forward.h"

namespace kx {

// Run after every read of the engine's own file, also one that failed part way, on the document in use and on
// each of its nested texts. Makes the text blocks tile the text from 0, each as long as its bytes (or as the
// length the file gave when the text stays in the file), and sets textLength; orders and clamps the style and
// paragraph runs (indexes into their tables, terminators at textLength + 2), the selection, the copied ranges,
// the area anchors, the line points, insertionStyle, the styles' smallCapsStyle and font indexes and the
// paragraphs' table columns; settles the link lists (SettleLinkList); makes empty tables hold their default
// record; clears embed references of styles that no embed record linked. Raises outOfMemory.
void RepairReadDocument(DocumentRecord* document);
// Gives each nested-text list of the blocks no more entries than its block has marks: the entries beyond the
// last mark are disposed of. Blocks still held as 16-bit characters, or whose text stays in the file, are left
// as they are. Run again once the read has narrowed the text. Never fails.
void MatchNestedTextsToMarks(DocumentRecord* document, MemoryRef blocks);

}  // namespace kx
