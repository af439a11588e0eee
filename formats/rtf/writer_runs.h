// What the RTF writer puts out for each run: the character and paragraph words where the run differs from the
// base format, the text with its tabs, paragraph ends, line feeds and page breaks, table rows and cells, and
// picture and object groups. The operations are members of RtfExportFilter (writer_words.h).
#pragma once

#include "formats/rtf/writer_words.h"
#include "kxtext/style.h"

namespace kx {

// Whether every attribute word of the style is 0.
bool IsPlainStyle(const StyleInfo& style);

}  // namespace kx
