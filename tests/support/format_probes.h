// What a host reads of one place in a document through the interface: the style over a character and the
// paragraph format at an offset.
#pragma once

#include <cstdint>

#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx::testing {

// The style in force over the character at `offset`.
inline StyleInfo StyleOver(DocumentRef document, int32_t offset) {
    const OffsetPair range{offset, offset + 1};
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(document, &range, 0, &style, &mask);
    return style;
}

// The format of the paragraph that holds `offset`.
inline ParInfo ParagraphAt(DocumentRef document, int32_t offset) {
    const OffsetPair range{offset, offset};
    ParInfo par{};
    ParInfo mask{};
    kxGetParInfo(document, &range, 0, &par, &mask);
    return par;
}

}  // namespace kx::testing
