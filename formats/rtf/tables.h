// RTF table rows: \trowd starts a row definition, \cellx and the cell words define its columns, \intbl makes
// the paragraph a row, \cell separates cells and \row ends the row's paragraph.
//
// A row becomes one paragraph whose cells are separated by the engine's tab character and whose record holds
// the row's table descriptor: one column record per \cellx (width, alignment, border, shading), at most 32.
// When a row's paragraph is finished the reader decides whether it continues the table of the row before it
// (the same layout) or begins a table of its own.
#pragma once

#include <cstdint>

#include "formats/rtf/tokenizer.h"

namespace kx {

// A word of the table list (index 1 to 25, TableWord); `parameter` is a length in twips where the word
// takes one. Non-zero when the run must end after the word: always after \row, and after a \cell whose
// separator filled the run's text. Raises outOfMemory.
Bool16 TableWord(RtfImportFilter* reader, int16_t index, int16_t parameter);
// \trowd: starts a row definition from the document's default paragraph, with the indents of the current
// paragraph and the table id of the table being read (a new one when none is). Non-zero when the run already
// holds text, so that the text before the row keeps its own paragraph.
Bool16 RtfRowStartWord(RtfImportFilter* reader);
// Completes the reader's current paragraph before the run takes it: a table row's cells receive the row's
// border, its indents are settled, and a row whose layout differs from the last finished row begins a new
// table (new id); after a table, an ordinary paragraph makes the next table take a new id.
void RtfFinishTableParagraph(RtfImportFilter* reader);

// True when two rows have the same layout: the same column count, column widths, vertical cell padding and
// space before and after.
bool SameTableLayout(const ParInfo& a, const ParInfo& b);

// Makes the paragraph being ended hold at most `columns` - 1 cell separators: surplus separators, the last
// ones of the paragraph, become spaces, so that the text of surplus cells joins the last cell. The paragraph
// is the text put since the last paragraph end, in the run and, before it, in the collected text. Nothing for
// `columns` 0 (not a table row). Work grows with the paragraph's length.
void RtfLimitRowSeparators(RtfImportFilter* reader, int32_t columns);

}  // namespace kx
