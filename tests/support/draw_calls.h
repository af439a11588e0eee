// Reading back what the Linux stand-in recorded: its drawing calls by name, and the window system's
// rectangles in a form that compares.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kx::testing {

// The recorded drawing calls of that name, in the order they were made.
inline std::vector<headless::DrawCall> DrawCallsNamed(std::string_view name) {
    std::vector<headless::DrawCall> found;
    for (const headless::DrawCall& call : headless::DrawCalls()) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

// Rectangles of the window system as left, top, right, bottom, so that they compare.
using Edges = std::vector<std::array<int32_t, 4>>;
inline Edges Flat(const std::vector<RECT>& rects) {
    Edges edges;
    for (const RECT& rect : rects) edges.push_back({rect.left, rect.top, rect.right, rect.bottom});
    return edges;
}

}  // namespace kx::testing
