// Scrolling.
#pragma once

#include <cstdint>

#include "kxtext/document.h"

namespace kx {

// Scrolls while a drag goes past the view.
void kxDefaultDocumentAutoScrollProc(DocumentRecord* document, ScrollVerb horizontal, ScrollVerb vertical, Point* mouse,
                                     DrawMode mode);

}  // namespace kx
