// The character-set pass of imported text, and the matching of font names against a name list.
#pragma once

#include "kxtext/document.h"
#include "kxtext/text.h"

namespace kx {

// Matches a font name (its characters, zero-terminated) against one entry "name[replacement]" of a name list;
// a "*" in the entry's name part makes what comes before it a prefix. Case counts. Answers 0, or the number of
// bytes of the entry up to and including its "[".
int16_t MatchFontNameEntry(const char* name, const char* entry);

}  // namespace kx
