// The engine's colour: four 16-bit words, so that each channel keeps the precision a file gave it.
#pragma once

#include <cstdint>

namespace kx {

struct EngineColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t reserved;

    friend constexpr bool operator==(const EngineColor&, const EngineColor&) = default;
};

}  // namespace kx
