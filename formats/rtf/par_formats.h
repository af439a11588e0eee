// Paragraph and page formats of the RTF reader: the paragraph words change the reader's current paragraph
// (or, in a table row, the cell being defined), the page words its page values. The word handlers are members
// of RtfImportFilter (tokenizer.h) and are built in par_formats.cpp.
#pragma once

#include <cstdint>

#include "kxtext/base.h"

namespace kx {

// borderSide for one side: the shift of that side's byte in a border word.
inline constexpr int32_t rtfLeftSide = 0;
inline constexpr int32_t rtfRightSide = 8;
inline constexpr int32_t rtfTopSide = 16;
inline constexpr int32_t rtfBottomSide = 24;
// borderSide values below 0: every side (after \box), or the row's cell border (after a row border word).
inline constexpr int32_t rtfAllBorderSides = -1;
inline constexpr int32_t rtfRowCellBorder = -2;

// The grey of \shading (hundredths of a percent): darker for larger percentages, 0 when the value gives no
// shade at all (below 40, and negative values).
ColorRef RtfShadingGrey(int16_t hundredthsOfPercent);

// \brdrth on `word`: with `side` negative each side's width of 1 to 3 is doubled; otherwise the side's width
// (its byte at bit `side`) is doubled, up to 7. Bits outside the widths stay.
uint32_t RtfThickenBorder(uint32_t word, int32_t side);

// \brdrw on `word` with the width `width` (0 to 7): at bit `side`, or every side for rtfAllBorderSides, or
// every side that already has a line for rtfRowCellBorder. Bits outside the widths stay.
uint32_t RtfSetBorderWidth(uint32_t word, int32_t side, int32_t width);

}  // namespace kx
