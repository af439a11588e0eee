// The machine side of start-up and shut-down: the engine's constants and control characters, the display's
// device context, the default font, style and paragraph records, the default colours, the font cache, the
// advance buffer, the display device and the empty shape.
#pragma once

#include <cstdint>

#include "kxtext/engine.h"

namespace kx {

// Fills the machine part of `globals`, which kxInit has cleared and given its memory globals and default
// procedures. When an allocation fails, everything made so far is released again (the fields cleared) and
// outOfMemory is raised, whatever the code of the failure was.
void kxMachineInit(EngineGlobals* globals);

// Deletes the display's device context and every font of the font cache, disposes of the cache, closes the
// display device and disposes of the empty shape and the advance buffer. Each release tests its field and
// clears it, so a half-filled record, or one already shut down, is safe.
void kxMachineShutdown(EngineGlobals* globals);

// Fill one default record each. The font is the display's; the style takes the default font (12 points on
// white, black text, font 0) and keeps the procedures already in it; the paragraph takes the default tab
// spacing and keeps its procedures.
void kxInitDefaultFontInfo(EngineGlobals* globals, FontInfo* font);
void kxInitDefaultStyleInfo(EngineGlobals* globals, StyleInfo* style, const FontInfo* font);
void kxInitDefaultParInfo(EngineGlobals* globals, ParInfo* par);

// The one-character strings of the engine globals. SetCharString stores length 1 and the character;
// CharStringCode answers the character, or for a length above 1 the first byte high and the second low.
void SetCharString(ShortString* string, uint8_t character);
uint16_t CharStringLength(const ShortString* string);
uint16_t CharStringCode(const ShortString* string);

}  // namespace kx
