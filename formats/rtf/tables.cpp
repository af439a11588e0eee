#include "formats/rtf/tables.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "document/formats/par_info.h"
#include "document/tables/structure.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_state.h"
#include "formats/rtf/par_formats.h"
#include "kxtext/memory.h"
#include "layout/page_areas.h"
#include "memory/blocks.h"

namespace kx {
namespace {

// The word list's own type; the handler of the same name hides it.
using TableWordIndex = enum TableWord;

// Border bits of the cell and row border words: a plain line on one side.
constexpr uint32_t leftLine = 0x00000001;
constexpr uint32_t rightLine = 0x00000100;
constexpr uint32_t topLine = 0x00010000;
constexpr uint32_t bottomLine = 0x01000000;

// What \trowd gives every row: the space between a border and the cell's text, and the padding inside
// each cell edge.
constexpr int32_t rowBorderSpacing = 1;
constexpr int32_t rowCellPadding = 2;

// The widest column a column record can describe: its width is the low half of TabStop::position.
constexpr int32_t maxColumnWidth = 0x7FFF;

// The column whose \cellx has not come yet; null once the row has all 32 columns.
TabStop* PendingCell(RtfImportFilter* reader) {
    const int32_t column = reader->rowPar.tableColumns;
    if (column < 0 || column >= maxTableColumns) return nullptr;
    return &reader->rowPar.tabs[column];
}

// A cell border word: a line on the pending cell's side, and that side for the border words after it.
void CellBorderWord(RtfImportFilter* reader, uint32_t line, int32_t side) {
    if (TabStop* const cell = PendingCell(reader)) cell->leader = static_cast<int32_t>(cell->leader | line);
    reader->borderSide = side;
}

// A row border word: a line on the side of every cell of the row; the border words after it act on the row.
void RowBorderWord(RtfImportFilter* reader, uint32_t line) {
    reader->rowPar.cellBorder |= line;
    reader->borderSide = rtfRowCellBorder;
}

// \cellx: the right edge of the next column, in document units.
void CellEdgeWord(RtfImportFilter* reader, int16_t edge) {
    ParInfo& row = reader->rowPar;
    TabStop* const cell = PendingCell(reader);
    if (cell == nullptr) return;
    int32_t width = edge - static_cast<int16_t>(reader->cellEdge);
    // An edge left of the one before gives no column of its own width: the narrowest a derived width may be.
    if (width < 1) width = minColumnWidth;
    width = std::min(width, maxColumnWidth);
    reader->cellEdge = edge;
    if (row.tableColumnWidth == 0) row.tableColumnWidth = width;
    cell->position = width;
    ++row.tableColumns;
    ++row.tabCount;
}

// \clshdng: the pending cell's shading, a grey as dark as the percentage (hundredths of a percent) says.
void CellShadingWord(RtfImportFilter* reader, int16_t hundredthsOfPercent) {
    const ColorRef grey = RtfShadingGrey(hundredthsOfPercent);
    if (grey == 0) return;
    if (TabStop* const cell = PendingCell(reader)) cell->extra = static_cast<int32_t>(grey);
}

// \row: ends the row's paragraph.
Bool16 RowEndWord(RtfImportFilter* reader) {
    const auto separator = static_cast<uint8_t>(reader->globals->tabChar);
    // The last \cell left a separator behind the last cell; the paragraph end takes its place.
    if (reader->run.textLength == 0) {
        kxDropLastImportedChar(reader->documentRecord, separator);
    } else if (reader->textCursor[-1] == separator) {
        --reader->textCursor;
        --reader->run.textLength;
    }
    RtfLimitRowSeparators(reader, reader->paragraph.tableColumns);
    reader->PutChar(static_cast<uint8_t>(reader->globals->paragraphEndChar));
    if (--reader->inRow <= 0) {
        reader->inRow = 0;
        reader->inTableCount = 0;
    }
    reader->cellIndex = 0;
    reader->run.paragraphChanged = 1;
    return 1;
}

// Calls `visit` on the bytes of the paragraph being ended, from its last byte back to its first: the run's
// text, then the collected text, until a paragraph end or the start of the text. `visit` answers false to
// stop early.
template <typename Visit>
void VisitParagraphBackwards(RtfImportFilter* reader, Visit&& visit) {
    const auto paragraphEnd = static_cast<uint8_t>(reader->globals->paragraphEndChar);
    // One stretch of bytes, from its end; false when the paragraph's start lies in it or the visit stopped.
    auto stretch = [&](std::span<uint8_t> bytes) {
        for (auto at = bytes.rbegin(); at != bytes.rend(); ++at) {
            if (*at == paragraphEnd || !visit(*at)) return false;
        }
        return true;
    };
    const auto runText = UseRecords<uint8_t>(reader->run.text);
    const size_t put = std::min(runText.size(), static_cast<size_t>(std::max(reader->run.textLength, 0)));
    const bool goOn = stretch(runText.first(put));
    UnuseMemory(reader->run.text);
    const MemoryRef stateRef = reader->documentRecord->importState;
    if (!goOn || stateRef == nullptr) return;
    ImportState* const state = UseRecord<ImportState>(stateRef);
    WithRecords<TextBlock>(state->textBlocks, [&](std::span<TextBlock> blocks) {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            if (block->textRef == nullptr) continue;
            const bool more = stretch(UseRecords<uint8_t>(block->textRef));
            UnuseMemory(block->textRef);
            if (!more) return;
        }
    });
    UnuseMemory(stateRef);
}

}  // namespace

bool SameTableLayout(const ParInfo& a, const ParInfo& b) {
    if (a.tabCount != b.tabCount || a.cellVerticalPadding != b.cellVerticalPadding || a.spaceBefore != b.spaceBefore ||
        a.spaceAfter != b.spaceAfter) {
        return false;
    }
    const int32_t columns = std::min<int32_t>(a.tabCount, maxTabStops);
    return std::equal(a.tabs, a.tabs + columns, b.tabs,
                      [](const TabStop& x, const TabStop& y) { return x.position == y.position; });
}

void RtfLimitRowSeparators(RtfImportFilter* reader, int32_t columns) {
    if (columns <= 0) return;
    const auto separator = static_cast<uint8_t>(reader->globals->tabChar);
    const int32_t allowed = std::min(columns, maxTableColumns) - 1;
    int32_t count = 0;
    VisitParagraphBackwards(reader, [&](uint8_t byte) {
        if (byte == separator) ++count;
        return true;
    });
    int32_t surplus = count - allowed;
    if (surplus <= 0) return;
    VisitParagraphBackwards(reader, [&](uint8_t& byte) {
        if (byte == separator) {
            byte = ' ';
            --surplus;
        }
        return surplus > 0;
    });
}

Bool16 RtfRowStartWord(RtfImportFilter* reader) {
    reader->inRow = 1;
    reader->inTableCount = 0;
    reader->cellIndex = 0;
    reader->cellEdge = 0;
    ParInfo& row = reader->rowPar;
    kxGetParRecord(reader->document, 0, &row);
    row.leftIndent = reader->paragraph.leftIndent;
    row.rightIndent = reader->paragraph.rightIndent;
    row.firstIndent = reader->paragraph.firstIndent;
    row.gridBorder = static_cast<uint32_t>(reader->readerOptions);
    row.borderSpacing = rowBorderSpacing;
    row.cellPadding = rowCellPadding;
    if (reader->currentTableId == 0) reader->currentTableId = kxNewUniqueID(reader->document);
    row.tableId = reader->currentTableId;
    return reader->run.textLength > 0 ? 1 : 0;
}

Bool16 TableWord(RtfImportFilter* reader, int16_t index, int16_t parameter) {
    const int16_t units = TwipsToDocUnits(reader->documentRecord, parameter, false);
    switch (static_cast<TableWordIndex>(index)) {
        case TableWord::cell: {
            const Bool16 full = reader->PutChar(static_cast<uint8_t>(reader->globals->tabChar));
            if (reader->cellIndex < INT16_MAX) ++reader->cellIndex;
            return full;
        }
        case TableWord::cellx: CellEdgeWord(reader, units); break;
        case TableWord::clbrdrb: CellBorderWord(reader, bottomLine, rtfBottomSide); break;
        case TableWord::clbrdrl: CellBorderWord(reader, leftLine, rtfLeftSide); break;
        case TableWord::clbrdrr: CellBorderWord(reader, rightLine, rtfRightSide); break;
        case TableWord::clbrdrt: CellBorderWord(reader, topLine, rtfTopSide); break;
        case TableWord::clmgf:
        case TableWord::clmrg: {
            const int32_t at = reader->CurrentOffset();
            reader->AddMark(Raw(FilterMarkType::colspan), at, at + 1, nullptr, 0);
            break;
        }
        case TableWord::clshdng: CellShadingWord(reader, parameter); break;
        case TableWord::intbl:
            reader->paragraph = reader->rowPar;
            if (reader->inTableCount < INT16_MAX) ++reader->inTableCount;
            break;
        case TableWord::row: return RowEndWord(reader);
        case TableWord::trbrdrb:
        case TableWord::trbrdrh: RowBorderWord(reader, bottomLine); break;
        case TableWord::trbrdrl: RowBorderWord(reader, leftLine); break;
        case TableWord::trbrdrr:
        case TableWord::trbrdrv: RowBorderWord(reader, rightLine); break;
        case TableWord::trbrdrt: RowBorderWord(reader, topLine); break;
        case TableWord::trql: reader->rowPar.justification = Justification::left; break;
        case TableWord::trgaph:
        case TableWord::trhdr:
        case TableWord::trkeep:
        case TableWord::trleft:
        case TableWord::trqc:
        case TableWord::trqr:
        case TableWord::trrh: break;
    }
    return 0;
}

void RtfFinishTableParagraph(RtfImportFilter* reader) {
    ParInfo& par = reader->paragraph;
    if (par.tableColumns == 0) {
        if (reader->lastPar.tableColumns > 0) reader->currentTableId = kxNewUniqueID(reader->document);
        reader->lastPar = par;
        reader->lastPar.tableColumns = -1;
        return;
    }
    const int32_t columns = std::clamp(par.tableColumns, 0, maxTableColumns);
    for (TabStop& cell : std::span(par.tabs, static_cast<size_t>(columns))) {
        cell.leader = static_cast<int32_t>(static_cast<uint32_t>(cell.leader) | par.cellBorder);
    }
    // A row has no first-line indent of its own: a hanging one moves the whole row.
    if (par.firstIndent < par.leftIndent) par.leftIndent = std::max(par.leftIndent + par.firstIndent, 0);
    par.firstIndent = 0;
    par.justification = Justification::left;
    if (reader->lastPar.tableColumns >= 0 && !SameTableLayout(par, reader->lastPar)) {
        reader->currentTableId = kxNewUniqueID(reader->document);
        par.tableId = reader->currentTableId;
        reader->rowPar.tableId = reader->currentTableId;
    }
    reader->lastPar = par;
}

}  // namespace kx
