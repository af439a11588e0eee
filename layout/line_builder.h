// The default line-building procedure.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"

namespace kx {

// Builds one line at context->point and appends its records.
void kxDefaultParBuildLineProc(DocumentRecord* document, LineLayoutContext* context);
// The x where the text after a tab starts.
int32_t kxDefaultParTabPositionProc(DocumentRecord* document, StyleWalk* walk, int32_t xBefore, int32_t offsetAfter,
                                    int32_t left, int32_t right, const uint8_t* textAfter, int16_t charsLeft,
                                    int32_t* positions, uint16_t* tabIndex);

}  // namespace kx
