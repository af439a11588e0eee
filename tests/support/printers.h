// How test failures show the engine's small records.
#pragma once

#include <ostream>

#include "kxtext/geometry.h"

namespace kx {

inline void PrintTo(const Point& point, std::ostream* out) {
    *out << "{v " << point.v << ", h " << point.h << "}";
}

inline void PrintTo(const Rectangle& rectangle, std::ostream* out) {
    *out << "{top " << rectangle.top << ", left " << rectangle.left << ", bottom " << rectangle.bottom << ", right "
         << rectangle.right << "}";
}

}  // namespace kx
