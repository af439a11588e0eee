// Pictures written out as the hexadecimal digits that an RTF picture group carries.
#pragma once

#include <string>

namespace kx::testing {

// A QuickDraw picture of the first version, 100 by 50, that draws one line.
inline const std::string pictHex =
    "0000"
    "0000000000320064"
    "1101"
    "20"
    "0000000000320064"
    "ff";

}  // namespace kx::testing
