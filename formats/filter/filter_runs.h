// The run record a reader fills, and putting a run into a document: collected in the document's import state
// when one is open, else through the ordinary editing operations.
#pragma once

#include <cstdint>

#include "kxtext/drawmodes.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/import.h"

namespace kx {

// Starts a run record: the globals' default style at 12 points, paragraph and font, and empty text (4096
// cleared bytes) and work list, each made when missing. Nothing else changes. Raises outOfMemory.
void InitFilterRunRecord(EngineGlobals* globals, FilterRunRecord* run);
// Releases every use of the run's text and work list and frees both.
void DisposeFilterRunRecord(FilterRunRecord* run);

// Makes a table paragraph format that has no table id a plain one: no table descriptor and no tab stops.
void ClearTableFormat(ParInfo* format);

// Puts `length` bytes into the document with the formats given (null: keep what is in force). With an import
// state open they are appended to it and 0 is answered; otherwise the selection is replaced through the
// editing operations and kxInsert's answer is given. A length of 0 does nothing. Raises outOfMemory.
int16_t kxInsertFilterRun(DocumentRef document, const uint8_t* bytes, int32_t length, const FontInfo* font,
                          const StyleInfo* style, const ParInfo* paragraph, DrawMode mode);
// The same for an embed, which the document owns from then on: its two placeholder bytes under an embed style
// prepared from `style` (the globals' default style for null) and `font`. Raises outOfMemory.
int16_t kxInsertFilterEmbed(DocumentRef document, EmbedRef embed, int16_t overlayStyleId, EmbedCallback callback,
                            HostValue matchValue, const FontInfo* font, const StyleInfo* style, DrawMode mode);

}  // namespace kx
