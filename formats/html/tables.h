// Tables of HTML input. A table is read twice: at an outermost table tag the reader scans ahead, recording the
// bytes, to count the columns of the table and of every table nested in it, and then reads the recorded bytes
// again to build the rows. Each row is one paragraph whose cells are separated by TAB; a table inside a cell
// becomes a nested text anchored by one mark byte and collected in an import state of its own. The operations
// are members of HtmlImportFilter (tokenizer.h); these are their helpers.
#pragma once

#include <cstdint>

#include "kxtext/paragraph.h"
#include "kxtext/tabs.h"

namespace kx {

class HtmlImportFilter;

// The deepest table nesting read as tables: the outermost one in the main text and one level of nested text
// for each table inside it. A table tag deeper than this is read as if it were not there.
int32_t HtmlMaxTableDepth();

// Marks the column of a header cell while its bold is in force, so that the next cell or the row's end takes
// the bold back. Outside the alignment byte and the vertical code; never recorded.
inline constexpr int32_t htmlHeaderCellMark = 0x8000;

// The border word of a border attribute value: absent 0; empty 1; else the number limited to 7, four bytes
// of n + 8; 0 and negative values give no border.
uint32_t HtmlBorderWord(const char* value);

}  // namespace kx
