// Highlight and caret.
#pragma once

#include "kxtext/document.h"

namespace kx {

// Hides the caret through the caret procedure; with `prepare` the device is prepared around it.
void kxHideCaret(DocumentRecord* document, bool prepare);

}  // namespace kx
