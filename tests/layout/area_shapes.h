// Shapes of given rectangles for the tests of page areas and exclusions, kept in the order given.
#pragma once

#include <initializer_list>

#include "document/life/settings.h"
#include "kxtext/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx::testing {

// The caller disposes of it.
inline Shape MakeShape(MemoryGlobals* memory, std::initializer_list<Rectangle> rects) {
    Shape shape = kxRectToShape(memory, rects.begin());
    for (const Rectangle* rect = rects.begin() + 1; rect != rects.end(); ++rect) {
        *static_cast<Rectangle*>(AppendMemory(shape, 1, false)) = *rect;
        UnuseMemory(shape);
    }
    RecomputeShapeBounds(shape);
    return shape;
}

// Replaces the document's page and exclusion areas (null leaves one as it is).
inline void SetAreas(MemoryGlobals* memory, DocumentRef document, std::initializer_list<Rectangle> page,
                     std::initializer_list<Rectangle> exclusion = {}) {
    Shape pageShape = page.size() != 0 ? MakeShape(memory, page) : nullptr;
    Shape exclusionShape = exclusion.size() != 0 ? MakeShape(memory, exclusion) : nullptr;
    kxSetAreas(document, nullptr, pageShape, exclusionShape);
    if (pageShape != nullptr) kxDisposeShape(pageShape);
    if (exclusionShape != nullptr) kxDisposeShape(exclusionShape);
}

}  // namespace kx::testing
