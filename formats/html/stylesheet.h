// The named styles the HTML reader gives to body text, preformatted text, code, headings and the like, found
// in the target document by name or made there.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"

namespace kx {

inline constexpr int32_t htmlStyleCount = 15;

// Finds or makes the fifteen HTML named styles, by HtmlStyleKind. An entry of `indices` that is not 0 is kept;
// each entry that is 0 receives the 1-based index of its style. Without `indices` all are found or made.
// `bodyFace` is a zero-ended face name. Raises outOfMemory.
void kxMakeHtmlStyleSheet(DocumentRef document, const char* bodyFace, int32_t* indices);
// The 1-based index of the named style `name`, whatever its formats; when there is none it is made from the
// default style at `points` with the attributes of `attributeMask` (bit i: word i on), the face `face` (the
// default font for null) and `paragraph`, carrying `kind`. Raises outOfMemory.
int32_t kxFindOrAddHtmlStyle(DocumentRef document, const char* name, HtmlStyleKind kind, uint32_t attributeMask,
                             int32_t points, const char* face, const ParInfo* paragraph);

}  // namespace kx
