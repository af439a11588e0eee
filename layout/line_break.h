// Line breaking and the character classes of the line builder.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"

namespace kx {

// The characters a line may take.
int32_t kxDefaultDocumentLineLengthProc(DocumentRecord* document, LineLayoutContext* context, const uint8_t* text,
                                        LinePoint* point, int32_t lineStart, int32_t count);
// Moves the break back to where the next line starts.
uint16_t kxDefaultDocumentLineBreakProc(DocumentRecord* document, TextBlock* block, StyleWalk* walk,
                                        const uint8_t* text, int32_t lineStart, int32_t* breakOffset,
                                        int32_t* positions, uint16_t* classes, int32_t* hyphenWidth, Bool16 cutPiece);
// The far-east line-break classes of a character.
CharClass kxDefaultDocumentLineBreakClassProc(DocumentRecord* document, const uint8_t* bytes, int16_t count,
                                              StyleInfo* style, FontInfo* font, CharClass classes);
// These two do nothing.
void kxDefaultDocumentLayoutNotifyProc(DocumentRecord* document, LineLayoutContext* context, LayoutNotifyVerb verb);
void kxDefaultDocumentPageInsetsProc(DocumentRecord* document, int32_t page, Rectangle* insets);

}  // namespace kx
