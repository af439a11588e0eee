// Selecting by dragging the mouse.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/style.h"

namespace kx {

// Takes no click: answers 0.
HostValue kxDefaultStyleClickProc(DocumentRecord* document, MouseVerb verb, SelectPoint* downPoint,
                                  SelectPoint* hitPoint, StyleWalk* walk, const uint8_t* text, LinePoint* point,
                                  SelectionModifiers modifiers, HostValue clickValue);
void kxDefaultDocumentDragSelectNotifyProc(DocumentRecord* document, MouseVerb verb, SelectionModifiers modifiers,
                                           HostValue result, SelectPoint* first, SelectPoint* last);

}  // namespace kx
