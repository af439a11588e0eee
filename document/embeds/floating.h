// Page-placed embeds.
#pragma once

#include "kxtext/document.h"

namespace kx {

// Releases every page-placed embed of the document.
void kxReleaseFloatingEmbeds(DocumentRecord* document);
// Aligns the page-placed embeds that have alignment bits to the page area.
void kxAlignFloatingEmbeds(DocumentRecord* document);

}  // namespace kx

namespace kx {

// Hands every page-placed embed of the document to its procedure with `verb`.
void kxCallFloatingEmbedProcs(DocumentRecord* document, FloatingEmbedVerb verb);

}  // namespace kx
