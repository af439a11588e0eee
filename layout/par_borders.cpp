#include "layout/par_borders.h"

#include <algorithm>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "kxtext/lines.h"
#include "kxtext/memory.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "memory/records.h"

namespace kx {

namespace {

// The grey that a cell side without a line of its own (a grid line) is drawn in.
constexpr ColorRef gridSideColor = 0x909090;

constexpr BorderEdge allEdges[] = {BorderEdge::left, BorderEdge::right, BorderEdge::top, BorderEdge::bottom};

bool HasEdge(uint32_t border, BorderEdge edge) {
    return (border & BorderEdgeMask(edge)) != 0;
}

void DropEdge(uint32_t* border, BorderEdge edge) {
    *border &= ~BorderEdgeMask(edge);
}

int32_t EdgeByte(uint32_t border, BorderEdge edge) {
    return static_cast<int32_t>(Raw(SideOfBorder(border, edge)));
}

int32_t EdgeLineWidth(uint32_t border, BorderEdge edge) {
    return EdgeByte(border, edge) & Raw(BorderSide::lineWidth);
}

ParInfo ParAt(DocumentRecord* document, int32_t offset) {
    const ParInfo par = *kxUseParAtOffset(document, std::clamp(offset, 0, document->textLength));
    UnuseMemory(document->pars);
    return par;
}

int32_t ParRunIndex(DocumentRecord* document, int32_t offset) {
    int32_t index = 0;
    kxFindParRun(document, std::clamp(offset, 0, document->textLength), &index);
    UnuseMemory(document->parRuns);
    return index;
}

// The border word cell `column` of a row names itself: its column record's, else the row's.
uint32_t CellOwnBorder(const ParInfo* par, int32_t column) {
    uint32_t border = 0;
    if (column >= 0 && column < std::min<int32_t>(par->tabCount, maxTabStops)) {
        border = static_cast<uint32_t>(par->tabs[column].leader);
    }
    return border != 0 ? border : par->border;
}

// The border word of cell `column` of a row, with the table's grid added.
uint32_t CellBorderWord(DocumentRecord* document, const ParInfo* par, int32_t column) {
    return MergeTableBorder(document, par, CellOwnBorder(par, column));
}

// The border a line starts from, before the edges its neighbours share are dropped.
struct TakenBorder {
    uint32_t border;
    int32_t shading;
    Rectangle colors;  // one colour per side
    int32_t cell;      // 1-based table cell, 0 outside a table
};

// The paragraph's own border, shading and side colours; a table cell takes its column's border and shading,
// and a side the cell draws no line of its own on gets the grid's grey.
TakenBorder TakeBorder(DocumentRecord* document, const ParInfo& par, const LinePoint* point) {
    TakenBorder taken{
        par.border, static_cast<int32_t>(par.shading),
        Rectangle{static_cast<int32_t>(par.borderColorTop), static_cast<int32_t>(par.borderColorLeft),
                  static_cast<int32_t>(par.borderColorBottom), static_cast<int32_t>(par.borderColorRight)},
        0};
    const int32_t cell = point->cellNumber & cellNumberMask;
    if (cell == 0 || par.tableColumns == 0) return taken;
    const int32_t column = cell - 1;
    taken.cell = cell;
    const uint32_t own = CellOwnBorder(&par, column);
    taken.shading = kxGetCellShading(document, column, &par);
    if (taken.shading == 0) taken.shading = static_cast<int32_t>(par.shading);
    const auto grey = static_cast<int32_t>(gridSideColor);
    if (EdgeByte(own, BorderEdge::top) == 0) taken.colors.top = grey;
    if (EdgeByte(own, BorderEdge::left) == 0) taken.colors.left = grey;
    if (EdgeByte(own, BorderEdge::bottom) == 0) taken.colors.bottom = grey;
    if (EdgeByte(own, BorderEdge::right) == 0) taken.colors.right = grey;
    taken.border = MergeTableBorder(document, &par, own);
    return taken;
}

// Where the line of a record stands in its paragraph, in text offsets.
struct LineInParagraph {
    int32_t parStart;
    int32_t lineEnd;
    bool startsPar;
    bool endsPar;
};

// Reads the paragraph's first record and the line's last from the block's records.
LineInParagraph PlaceLine(DocumentRecord* document, TextBlock* block, const LinePoint* point) {
    const int32_t blockStart = block->startOffset;
    const std::span points(static_cast<LinePoint*>(UseMemory(block->linePoints)),
                           static_cast<size_t>(GetMemorySize(block->linePoints)));
    UnuseMemory(block->linePoints);
    const auto here = static_cast<size_t>(std::clamp<ptrdiff_t>(point - points.data(), 0, std::ssize(points) - 1));
    size_t parFirst = here;
    while (parFirst > 0 && points[parFirst].offset != 0 && !Has(points[parFirst].flags, LinePointFlags::paragraphStart))
        --parFirst;
    size_t lineLast = here;
    while (lineLast + 1 < points.size() && points[lineLast].flags != terminatorFlags &&
           !Has(points[lineLast].flags, LinePointFlags::lineEnd))
        ++lineLast;
    LineInParagraph line{};
    line.parStart = blockStart + points[parFirst].offset;
    line.lineEnd = lineLast + 1 < points.size() ? blockStart + points[lineLast + 1].offset : block->endOffset;
    line.startsPar = parFirst == here;
    line.endsPar =
        line.lineEnd >= document->textLength || Has(points[lineLast].flags, LinePointFlags::endsWithParagraph);
    return line;
}

// A paragraph outside a table shows its top edge only on its first line and its bottom edge only on its last,
// and neither where the paragraph beside it carries the same border.
void DropParagraphEdges(DocumentRecord* document, const ParInfo& par, const LineInParagraph& line, int32_t lineOffset,
                        uint32_t* border) {
    const ParInfo previous = ParAt(document, line.parStart > 0 ? line.parStart - 1 : 0);
    const ParInfo next = ParAt(document, line.lineEnd);
    FormatRun* const run = kxFindParRun(document, lineOffset, nullptr);
    const int32_t runStart = run->offset;
    UnuseMemory(document->parRuns);
    const bool sameAsPrevious = lineOffset > 0 && previous.tableColumns == 0 && previous.border == par.border;
    if (!(line.startsPar && lineOffset <= runStart) || sameAsPrevious) DropEdge(border, BorderEdge::top);
    const int32_t lineEnd = line.lineEnd;
    const bool runGoesOn = lineEnd < document->textLength &&
                           ParRunIndex(document, lineEnd) == ParRunIndex(document, std::max(lineEnd - 1, 0));
    const bool sameAsNext = next.tableColumns == 0 && next.border == par.border;
    if (!line.endsPar || (lineEnd < document->textLength && (runGoesOn || sameAsNext))) {
        DropEdge(border, BorderEdge::bottom);
    }
}

// The cell's padding above its first line and below its last.
struct CellSpaces {
    int32_t above;
    int32_t below;
};

// A cell leaves its right edge to a next cell that draws a left one, its top to the row above when that row
// draws a bottom one, and keeps top and bottom edges for its first and last lines; answers its padding.
CellSpaces DropCellEdges(DocumentRecord* document, const ParInfo& par, const LineInParagraph& line,
                         const LinePoint* point, int32_t cell, uint32_t* border) {
    const int32_t column = cell - 1;
    const auto low = static_cast<int32_t>(par.cellVerticalPadding & 0xFFFF);
    const auto high = static_cast<int32_t>(par.cellVerticalPadding >> 16);
    const ParInfo previous = ParAt(document, line.parStart > 0 ? line.parStart - 1 : 0);
    const bool rowAbove = line.parStart > 0 && previous.tableColumns != 0 && previous.tableId == par.tableId;
    const uint32_t above = rowAbove ? CellBorderWord(document, &previous, column) : 0u;
    if (cell < CountTableCells(&par) && HasEdge(CellBorderWord(document, &par, cell), BorderEdge::left)) {
        DropEdge(border, BorderEdge::right);
    }
    CellSpaces spaces{};
    if ((point->cellNumber & cellFirstLine) == 0) DropEdge(border, BorderEdge::top);
    if ((point->cellNumber & cellLastLine) == 0) {
        DropEdge(border, BorderEdge::bottom);
    } else {
        spaces.below = low;
    }
    if ((point->cellNumber & cellTopBorder) == 0) {
        if (HasEdge(above, BorderEdge::bottom)) DropEdge(border, BorderEdge::top);
    } else {
        spaces.above = high == 0 ? low : low + high;
    }
    return spaces;
}

// The rectangle the border frames: a free paragraph's frame leaves out its space before and after at the
// edges it shows, and the bottom and right line widths come off unless a side taken is extra wide.
Rectangle BorderFrame(DocumentRecord* document, const LinePoint* point, const ParInfo& par, const TakenBorder& taken,
                      uint32_t border, const LineInParagraph& line) {
    Rectangle frame{};
    kxParBorderRect(document, point, &par, &frame);
    if (taken.cell == 0) {
        const bool narrowTop = border != 0 ? HasEdge(border, BorderEdge::top) : line.startsPar;
        const bool narrowBottom = border != 0 ? HasEdge(border, BorderEdge::bottom) : line.endsPar;
        if (narrowTop) frame.top += par.spaceBefore;
        if (narrowBottom) frame.bottom -= par.spaceAfter;
    }
    const bool extraWide = std::ranges::any_of(
        allEdges, [&](BorderEdge edge) { return (EdgeByte(taken.border, edge) & Raw(BorderSide::extraWide)) != 0; });
    if (!extraWide) {
        frame.bottom -= EdgeLineWidth(border, BorderEdge::bottom);
        frame.right -= EdgeLineWidth(border, BorderEdge::right);
    }
    return frame;
}

void WriteBorderOutputs(DocumentRecord* document, const LinePoint* point, const ParInfo& par, const TakenBorder& taken,
                        uint32_t border, const LineInParagraph& line, const ParBorderOutputs& out) {
    const auto low = static_cast<int32_t>(par.cellVerticalPadding & 0xFFFF);
    if (out.shading != nullptr) *out.shading = taken.shading;
    if (out.border != nullptr) *out.border = border;
    if (out.sideWidths != nullptr) {
        *out.sideWidths = Rectangle{EdgeByte(border, BorderEdge::top), EdgeByte(border, BorderEdge::left),
                                    EdgeByte(border, BorderEdge::bottom), EdgeByte(border, BorderEdge::right)};
    }
    if (out.spaceAbove != nullptr) *out.spaceAbove = HasEdge(border, BorderEdge::top) ? par.borderSpacing + 2 * low : 0;
    if (out.spaceBelow != nullptr) *out.spaceBelow = HasEdge(border, BorderEdge::bottom) ? low + par.borderSpacing : 0;
    if (out.frame != nullptr) *out.frame = BorderFrame(document, point, par, taken, border, line);
}

}  // namespace

Bool16 kxGetParBorders(DocumentRecord* document, TextBlock* block, LinePoint* point, const ParBorderOutputs& out) {
    const int32_t lineOffset = block->startOffset + point->offset;
    const ParInfo par = ParAt(document, lineOffset);
    if (par.border == 0 && par.tableColumns == 0 && par.shading == 0) return 0;
    const TakenBorder taken = TakeBorder(document, par, point);
    if (out.sideColors != nullptr) *out.sideColors = taken.colors;
    const LineInParagraph line = PlaceLine(document, block, point);
    uint32_t border = taken.border;
    CellSpaces spaces{};
    if (taken.cell == 0)
        DropParagraphEdges(document, par, line, lineOffset, &border);
    else
        spaces = DropCellEdges(document, par, line, point, taken.cell, &border);
    if (border == 0 && taken.shading == 0) {
        // Nothing to draw; a cell may still ask for its padding.
        if (out.spaceAbove != nullptr) *out.spaceAbove = spaces.above;
        if (out.spaceBelow != nullptr) *out.spaceBelow = spaces.below;
        return spaces.above != 0 || spaces.below != 0 ? 1 : 0;
    }
    WriteBorderOutputs(document, point, par, taken, border, line, out);
    return 1;
}

void kxParBorderRect(DocumentRecord* document, const LinePoint* point, const ParInfo* par, Rectangle* out) {
    Rectangle rect{};
    bool fromFrame = false;
    if (document->currentNestedText != nullptr) {
        rect = WithRecords<NestedTextContext>(document->currentNestedText,
                                              [](std::span<NestedTextContext> r) { return r[0].frame; });
        fromFrame = rect.bottom > rect.top && rect.right > rect.left;
    }
    const int32_t perPage = CountAreaRects(document->pageArea);
    if (!fromFrame && perPage > 0) {
        GetMemoryRecord(document->pageArea, kxMapRepeatingAreaRect(document, point->areaIndex, nullptr) + 1, &rect);
    }
    rect.top = point->bounds.top;
    rect.bottom = point->bounds.bottom + point->cellFill;
    const int32_t cell = point->cellNumber & cellNumberMask;
    if (cell == 0 || par->tableColumns == 0) {
        rect.left += par->leftIndent;
        rect.right -= par->rightIndent;
        if (par->firstIndent < 0) rect.left += par->firstIndent;
        Rectangle insets{};
        if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) insets = document->docInfo.extraMargins;
        const int32_t page = perPage > 0 ? point->areaIndex / perPage + 1 : 1;
        if (document->procs.pageInsetsProc != nullptr) document->procs.pageInsetsProc(document, page, &insets);
        rect.left += insets.left;
        rect.right -= insets.right;
    } else {
        const bool nested = document->currentNestedText != nullptr;
        const int32_t available = kxGetTableColumnEdges(document, par, cell - 1, nested ? -1 : point->areaIndex, &rect);
        if (!nested) {
            const int32_t indent = GetTableIndent(par, available);
            rect.left += indent;
            rect.right += indent;
        }
    }
    *out = rect;
}

}  // namespace kx
