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

// The border word of cell `column` of a row: its column record's, else the row's, with the grid added.
uint32_t CellBorderWord(DocumentRecord* document, const ParInfo* par, int32_t column) {
    uint32_t border = 0;
    if (column >= 0 && column < std::min<int32_t>(par->tabCount, maxTabStops)) {
        border = static_cast<uint32_t>(par->tabs[column].leader);
    }
    if (border == 0) border = par->border;
    return MergeTableBorder(document, par, border);
}

}  // namespace

Bool16 kxGetParBorders(DocumentRecord* document, TextBlock* block, LinePoint* point, const ParBorderOutputs& out) {
    const int32_t blockStart = block->startOffset;
    const int32_t lineOffset = blockStart + point->offset;
    const ParInfo par = ParAt(document, lineOffset);
    if (par.border == 0 && par.tableColumns == 0 && par.shading == 0) return 0;
    Rectangle colors{static_cast<int32_t>(par.borderColorTop), static_cast<int32_t>(par.borderColorLeft),
                     static_cast<int32_t>(par.borderColorBottom), static_cast<int32_t>(par.borderColorRight)};
    const int32_t cell = point->cellNumber & cellNumberMask;
    const bool inCell = cell != 0 && par.tableColumns != 0;
    uint32_t border = par.border;
    int32_t shading = static_cast<int32_t>(par.shading);
    if (inCell) {
        const int32_t column = cell - 1;
        border =
            column < std::min<int32_t>(par.tabCount, maxTabStops) ? static_cast<uint32_t>(par.tabs[column].leader) : 0u;
        if (border == 0) border = par.border;
        shading = kxGetCellShading(document, column, &par);
        if (shading == 0) shading = static_cast<int32_t>(par.shading);
        if (EdgeByte(border, BorderEdge::top) == 0) colors.top = static_cast<int32_t>(gridSideColor);
        if (EdgeByte(border, BorderEdge::left) == 0) colors.left = static_cast<int32_t>(gridSideColor);
        if (EdgeByte(border, BorderEdge::bottom) == 0) colors.bottom = static_cast<int32_t>(gridSideColor);
        if (EdgeByte(border, BorderEdge::right) == 0) colors.right = static_cast<int32_t>(gridSideColor);
        border = MergeTableBorder(document, &par, border);
    }
    if (out.sideColors != nullptr) *out.sideColors = colors;
    const uint32_t firstTaken = border;

    // The paragraph's first record and the line's last, within the block's records.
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
    const int32_t parStart = blockStart + points[parFirst].offset;
    const int32_t lineEnd = lineLast + 1 < points.size() ? blockStart + points[lineLast + 1].offset : block->endOffset;
    const bool startsPar = parFirst == here;
    const bool endsPar =
        lineEnd >= document->textLength || Has(points[lineLast].flags, LinePointFlags::endsWithParagraph);
    const ParInfo previous = ParAt(document, parStart > 0 ? parStart - 1 : 0);
    const ParInfo next = ParAt(document, lineEnd);

    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;
    const auto low = static_cast<int32_t>(par.cellVerticalPadding & 0xFFFF);
    const auto high = static_cast<int32_t>(par.cellVerticalPadding >> 16);
    if (!inCell) {
        FormatRun* const run = kxFindParRun(document, lineOffset, nullptr);
        const int32_t runStart = run->offset;
        UnuseMemory(document->parRuns);
        const bool sameAsPrevious = lineOffset > 0 && previous.tableColumns == 0 && previous.border == par.border;
        if (!(startsPar && lineOffset <= runStart) || sameAsPrevious) DropEdge(&border, BorderEdge::top);
        const bool runGoesOn = lineEnd < document->textLength &&
                               ParRunIndex(document, lineEnd) == ParRunIndex(document, std::max(lineEnd - 1, 0));
        const bool sameAsNext = next.tableColumns == 0 && next.border == par.border;
        if (!endsPar || (lineEnd < document->textLength && (runGoesOn || sameAsNext))) {
            DropEdge(&border, BorderEdge::bottom);
        }
    } else {
        const int32_t column = cell - 1;
        const bool rowAbove = parStart > 0 && previous.tableColumns != 0 && previous.tableId == par.tableId;
        const uint32_t above = rowAbove ? CellBorderWord(document, &previous, column) : 0u;
        if (cell < CountTableCells(&par) && HasEdge(CellBorderWord(document, &par, cell), BorderEdge::left)) {
            DropEdge(&border, BorderEdge::right);
        }
        if ((point->cellNumber & cellFirstLine) == 0) DropEdge(&border, BorderEdge::top);
        if ((point->cellNumber & cellLastLine) == 0) {
            DropEdge(&border, BorderEdge::bottom);
        } else {
            spaceBelow = low;
        }
        if ((point->cellNumber & cellTopBorder) == 0) {
            if (HasEdge(above, BorderEdge::bottom)) DropEdge(&border, BorderEdge::top);
        } else {
            spaceAbove = high == 0 ? low : low + high;
        }
    }

    if (border == 0 && shading == 0) {
        if (out.spaceAbove != nullptr) *out.spaceAbove = spaceAbove;
        if (out.spaceBelow != nullptr) *out.spaceBelow = spaceBelow;
        return spaceAbove != 0 || spaceBelow != 0 ? 1 : 0;
    }
    const bool top = HasEdge(border, BorderEdge::top);
    const bool bottom = HasEdge(border, BorderEdge::bottom);
    if (out.shading != nullptr) *out.shading = shading;
    if (out.border != nullptr) *out.border = border;
    if (out.sideWidths != nullptr) {
        *out.sideWidths = Rectangle{EdgeByte(border, BorderEdge::top), EdgeByte(border, BorderEdge::left),
                                    EdgeByte(border, BorderEdge::bottom), EdgeByte(border, BorderEdge::right)};
    }
    if (out.spaceAbove != nullptr) *out.spaceAbove = top ? par.borderSpacing + 2 * low : 0;
    if (out.spaceBelow != nullptr) *out.spaceBelow = bottom ? low + par.borderSpacing : 0;
    if (out.frame != nullptr) {
        Rectangle frame{};
        kxParBorderRect(document, point, &par, &frame);
        if (!inCell) {
            const bool narrowTop = border != 0 ? top : startsPar;
            const bool narrowBottom = border != 0 ? bottom : endsPar;
            if (narrowTop) frame.top += par.spaceBefore;
            if (narrowBottom) frame.bottom -= par.spaceAfter;
        }
        const bool extraWide = std::ranges::any_of(
            allEdges, [&](BorderEdge edge) { return (EdgeByte(firstTaken, edge) & Raw(BorderSide::extraWide)) != 0; });
        if (!extraWide) {
            frame.bottom -= EdgeLineWidth(border, BorderEdge::bottom);
            frame.right -= EdgeLineWidth(border, BorderEdge::right);
        }
        *out.frame = frame;
    }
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
