// The writer of plain text is the ExportFilter base itself (formats/filter/export_filter.h); this file builds
// its WriteRun, WriteTrailer and ExpandLineEnds, and the Windows-to-Mac font-name mapping the HTML writer uses
// for its font faces (ExportFilter::MapFontNameToMac).
//
// What plain text receives: the bytes of the range in order, each nested text's text in place of its mark (the
// mark itself is not written), an embed as its two placeholder bytes, and every other byte as it is. Under
// ExportFlag::crLf an LF goes before the byte that follows each CR, also across runs; a CR that ends the export
// stays bare.
#pragma once

#include "formats/filter/export_filter.h"

namespace kx {

// The Windows-to-Mac font-name list: entries "name[replacement]" one after another, each ended by a zero,
// sorted by their first byte, the list ended by an entry whose first byte is 0x0C. A "*" ends a name early and
// makes it a prefix.
extern const char windowsFontNameMap[];

}  // namespace kx
