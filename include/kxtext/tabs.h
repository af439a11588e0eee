// Tab stops. A paragraph keeps up to 32 of them; in a table row the same records describe the row's cells.
#pragma once

#include <cstdint>
#include <type_traits>

namespace kx {

// The most tab stops, and the most table columns, one paragraph holds.
inline constexpr int maxTabStops = 32;

// TabStop::kind outside tables.
enum class TabKind : int32_t {
    none = 0,  // setting a stop of this kind removes the stop at its position
    left = 1,
    centre = 2,
    right = 3,
    decimal = 4,  // the text's decimal point lines up with the position
};

// TabStop::leader outside tables: the character repeated across the gap (low 16 bits), or none. Any
// character may stand here; these are the ones the readers and writers of other formats know.
enum class TabLeader : int32_t {
    none = 0,
    dots = '.',
    hyphens = '-',
};

// One tab stop, or in a table row one cell. The fields stay plain numbers because a table row packs other
// things into them (see the cell constants below).
struct TabStop {
    int32_t kind;      // a TabKind; in a table row the cell's alignment, vertical position and span
    int32_t position;  // document units from the tab base; a paragraph's identity of the stop. In a table row
                       // the cell's width in the low 16 bits
    int32_t leader;    // a TabLeader; in a table row the cell's BorderSide bytes, 0 for the row's border
    int32_t extra;     // kept with the stop; in a table row the cell's shading, 0 for the row's shading

    friend constexpr bool operator==(const TabStop&, const TabStop&) = default;
};
static_assert(sizeof(TabStop) == 16);
static_assert(std::has_unique_object_representations_v<TabStop>);

// TabStop::kind in a table row. The alignment is a justification plus 1 (1 left, 2 centre, 3 right, 4 full),
// 0 taking the row's own justification; a span of 0 or 1 is one column.
inline constexpr int32_t cellAlignmentMask = 0x000000FF;
inline constexpr int32_t cellVerticalMask = 0x00FF0000;  // the vertical position code, shifted by 16
inline constexpr int cellVerticalShift = 16;
inline constexpr int cellSpanShift = 24;  // the columns the cell covers, in the top byte

// TabStop::position in a table row: the cell's width; operations that set a width keep the bits above it.
inline constexpr int32_t cellWidthMask = 0x0000FFFF;

}  // namespace kx
