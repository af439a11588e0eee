// What the default measure, draw and font procedures read of a style: its drawn point size, its case-changed
// text, its small-capitals pieces and its line decorations; colour comparisons; the attribute words as a mask;
// and a byte count over a text block.
#pragma once

#include <cstdint>

#include "kxtext/color.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/text.h"

namespace kx {

// The 16.16 point size the style draws with: its own (12 points for 0) times its relative size in twelfths,
// which shrinks inside nested texts when the style asks for it.
Fixed kxStylePointSize(DocumentRecord* document, const StyleInfo* style);

// The nested texts from the current one outwards that count in the depth; 0 in the main text.
int32_t kxNestingDepth(DocumentRecord* document);

// The document's scratch text holding a copy of the bytes in capitals (or in small letters under the
// lower-case attribute), or null when the style changes no case. The block belongs to the document and is
// overwritten by the next call; it is not left in use. Raises outOfMemory.
MemoryRef kxCaseTransformText(DocumentRecord* document, const StyleInfo* style, const uint8_t* text, int32_t length);

// Copies `count` bytes, turning a-z into capitals when `upper` is set, else A-Z into small letters.
void CopyChangeCase(const uint8_t* source, int32_t count, uint8_t* destination, Bool16 upper);

// How many bytes from text[0] share its capital-letter class (asked of the walk style's charInfoProc), which
// goes to `caseBit`: at least 1 for some text, 0 for none.
int32_t CountSameCaseRun(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t ignored,
                         int32_t length, CharClass* caseBit);

// The lines a run asks for, from its effective style and its own style.
LineKinds LineDecorationBits(const StyleInfo* effective, const StyleInfo* run);

// 1 when red, green and blue agree; the reserved word is not compared.
Bool16 ColorsEqual(const EngineColor* first, const EngineColor* second);
// ColorsEqual with the colour that counts as the background.
Bool16 kxIsBackgroundColor(const EngineGlobals* globals, const EngineColor* color);

// Bit i for each attribute word i that is on, and back: MaskToBooleans sets the words to 0xFFFF or 0 and
// leaves every other field alone.
uint32_t BooleansToMask(const StyleInfo* style);
void MaskToBooleans(uint32_t mask, StyleInfo* style);

// How many bytes of the block's text equal `byte`; wraps past 65535.
uint16_t CountByteInBlock(const TextBlock* block, uint8_t byte);

}  // namespace kx
