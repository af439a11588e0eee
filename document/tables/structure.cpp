#include "document/tables/structure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "layout/page_areas.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr bool IsCellEnd(uint8_t byte) {
    return byte == cellSeparator || byte == rowEnd;
}

// Calls `stop(byte)` on the bytes from `offset` on, crossing blocks (their text loaded), until it answers true
// or `limit` is reached; answers the offset of the byte that stopped it, or the limit.
template <typename Stop>
int32_t ScanForward(DocumentRecord* document, int32_t offset, int32_t limit, Stop stop) {
    limit = std::min(limit, document->textLength);
    while (offset < limit) {
        MemoryRef text = nullptr;
        int32_t left = 0;
        const uint8_t* const bytes = kxUseTextAtOffset(document, offset, &text, &left);
        if (bytes == nullptr) break;
        const int32_t count = std::min(left, limit - offset);
        for (int32_t i = 0; i < count; ++i) {
            if (stop(bytes[i])) {
                UnuseMemory(text);
                return offset + i;
            }
        }
        UnuseMemory(text);
        if (count <= 0) break;
        offset += count;
    }
    return limit;
}

// The offset of the last byte before `offset` (and at or after `floor`) for which `stop` holds, crossing
// blocks; -1 when there is none.
template <typename Stop>
int32_t ScanBackward(DocumentRecord* document, int32_t offset, int32_t floor, Stop stop) {
    offset = std::min(offset, document->textLength);
    floor = std::max(floor, 0);
    while (offset > floor) {
        TextBlock* const block = kxFindTextBlock(document, offset - 1, nullptr, false, true);
        const int32_t start = std::max(block->startOffset, floor);
        const MemoryRef textRef = block->textRef;
        const int32_t blockStart = block->startOffset;
        UnuseMemory(document->textBlocks);
        if (textRef == nullptr) return -1;
        const auto* const bytes = static_cast<const uint8_t*>(UseMemory(textRef));
        for (int32_t at = offset - 1; at >= start; --at) {
            if (stop(bytes[at - blockStart])) {
                UnuseMemory(textRef);
                return at;
            }
        }
        UnuseMemory(textRef);
        if (start >= offset) break;
        offset = start;
    }
    return -1;
}

// The bounds of the block that holds the offset, and its text's separators around the offset: the start just
// after the nearest TAB or CR before it (or the block start), the end at the next one (or the block end).
OffsetPair CellInBlock(DocumentRecord* document, int32_t offset) {
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    const int32_t blockStart = block->startOffset;
    const int32_t blockEnd = block->endOffset;
    const MemoryRef textRef = block->textRef;
    UnuseMemory(document->textBlocks);
    OffsetPair cell{blockStart, blockEnd};
    if (textRef == nullptr) return cell;
    const auto* const bytes = static_cast<const uint8_t*>(UseMemory(textRef));
    const int32_t local = std::clamp(offset - blockStart, 0, blockEnd - blockStart);
    for (int32_t at = local; at > 0; --at) {
        if (IsCellEnd(bytes[at - 1])) {
            cell.begin = blockStart + at;
            break;
        }
    }
    for (int32_t at = local; at < blockEnd - blockStart; ++at) {
        if (IsCellEnd(bytes[at])) {
            cell.end = blockStart + at;
            break;
        }
    }
    UnuseMemory(textRef);
    return cell;
}

// True for the pinned offset at the end of an empty text or just after the text's last CR.
bool IsTrailingEmptyParagraph(DocumentRecord* document, int32_t offset) {
    if (offset < document->textLength) return false;
    if (document->textLength == 0) return true;
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* const bytes = kxUseTextAtOffset(document, document->textLength - 1, &text, &left);
    if (bytes == nullptr) return false;
    const bool afterRowEnd = left > 0 && bytes[0] == rowEnd;
    UnuseMemory(text);
    return afterRowEnd;
}

void InsertPlain(DocumentRecord* document, const uint8_t* bytes, int32_t length, int32_t offset) {
    kxInsert(document->docRef, bytes, length, offset, InsertMode::data, 0, DrawMode::none);
}

// The paragraph record in force at the pinned offset, copied. The empty paragraph at the end of the text
// (of an empty text, or after its last CR) has no run of its own and reads the last row's record when a
// table ends the text; it holds no cell, so it answers as no table row.
ParInfo ParAt(DocumentRecord* document, int32_t offset) {
    offset = kxPinOffset(document, offset);
    ParInfo par = *kxUseParAtOffset(document, offset);
    UnuseMemory(document->pars);
    if (par.tableColumns != 0 && IsTrailingEmptyParagraph(document, offset)) par.tableColumns = 0;
    return par;
}

TableDescriptor* DescriptorOf(ParInfo* par) {
    return reinterpret_cast<TableDescriptor*>(&par->tableColumns);
}

void AppendPair(MemoryRef pairs, OffsetPair pair) {
    *static_cast<OffsetPair*>(AppendMemory(pairs, 1, false)) = pair;
    UnuseMemory(pairs);
}

// The pieces a deletion of one ordered pair removes where it touches a table (see kxTableDeleteRanges).
void AddTableAwarePieces(DocumentRecord* document, OffsetPair pair, MemoryRef pieces) {
    OffsetPair cellA{};
    OffsetPair cellB{};
    const bool startIn = FindTableCell(document, pair.begin, &cellA) != 0;
    // At the text's end there is no cell after the last row end: a deletion that reaches it ends outside.
    bool endIn = pair.end < document->textLength && FindTableCell(document, pair.end, &cellB) != 0;
    OffsetPair first{};
    if (startIn) GetTableRangeOf(document, pair.begin, &first);
    OffsetPair last{};
    if (endIn) GetTableRangeOf(document, pair.end, &last);
    // Ending where a table starts, a deletion from another table, or of whole paragraphs, takes none of its
    // text and needs no paragraph end kept before it: it ends outside.
    if (endIn && last.begin == pair.end) {
        const bool wholeParagraphs = pair.begin == 0 || ScanBackward(document, pair.begin, pair.begin - 1,
                                                                     [](uint8_t b) { return b == rowEnd; }) >= 0;
        if (startIn ? first.begin != last.begin : wholeParagraphs) endIn = false;
    }
    if (!startIn && !endIn) {
        AppendPair(pieces, pair);
        return;
    }
    if (startIn && !endIn && first.begin == pair.begin) {
        AppendPair(pieces, pair);
        return;
    }
    int32_t cursor = pair.begin;
    // Only the contents of the cells are removed; the separators stay.
    const auto clearCells = [&](int32_t limit) {
        while (cursor < limit) {
            OffsetPair cell{};
            if (FindTableCell(document, cursor, &cell) == 0) break;
            const OffsetPair clipped{std::max(cell.begin, cursor), std::min(cell.end, pair.end)};
            if (clipped.end > clipped.begin) AppendPair(pieces, clipped);
            cursor = std::max(cell.end, cursor) + 1;
        }
    };
    if (startIn) clearCells(std::min(pair.end, first.end));
    if (endIn) {
        // The text between the tables goes, but the CR that ends the paragraph before the second table stays.
        // When that paragraph is the last row of a table in between, its CR would stay with the row's format
        // and no TABs: after a first table the whole stretch goes, and after plain text the start's own
        // paragraph end is the one that stays.
        if (last.begin - 1 > cursor && ParAt(document, last.begin - 1).tableColumns != 0) {
            if (!startIn) {
                const int32_t end =
                    ScanForward(document, cursor, last.begin - 1, [](uint8_t b) { return b == rowEnd; });
                if (end > cursor) AppendPair(pieces, {cursor, end});
                cursor = end + 1;
            }
            if (last.begin > cursor) AppendPair(pieces, {cursor, last.begin});
        } else if (last.begin - 1 > cursor) {
            AppendPair(pieces, {cursor, last.begin - 1});
        }
        cursor = std::max(cursor, last.begin);
        clearCells(pair.end);
    } else if (cursor < pair.end) {
        AppendPair(pieces, {cursor, pair.end});
    }
}

}  // namespace

bool EnterNewTableText(DocumentRecord* document, int32_t offset) {
    const NestedTextRef text = kxNewNestedText(document->globals->memGlobals);
    if (text == nullptr) return false;
    WithRecords<NestedTextContext>(text, [](std::span<NestedTextContext> records) {
        records[0].flags |= NestedTextFlags::holdsTable;
        records[0].attributes =
            (records[0].attributes & ~DocumentAttribute::noWrap) | DocumentAttribute::noLineAfterFinalBreak;
    });
    return kxInsertNestedText(document->docRef, text, offset, 1, 0, nullptr, 0, DrawMode::none) != 0 &&
           document->currentNestedText == text;
}

void MaskTableFields(ParInfo* mask) {
    std::memset(DescriptorOf(mask), 0xFF, sizeof(TableDescriptor));
    std::memset(mask->tabs, 0xFF, sizeof(mask->tabs));
    mask->tabCount = 0xFFFF;
}

int32_t CountTableCells(const ParInfo* par) {
    const int32_t columns = std::clamp(par->tableColumns, 0, maxTableColumns);
    int32_t cells = columns;
    for (int32_t i = 0; i < columns && i < par->tabCount; ++i) cells -= CellSpanOf(par->tabs[i]) - 1;
    return std::max(cells, 1);
}

void UpdateTableWidth(ParInfo* par) {
    int32_t sum = 0;
    for (int32_t i = 0; i < std::min<int32_t>(par->tabCount, maxTabStops); ++i) sum += CellWidthOf(par->tabs[i]);
    par->tableWidth = sum;
}

ParInfo* UseTableParAtOffset(DocumentRecord* document, int32_t offset) {
    offset = kxPinOffset(document, offset);
    ParInfo* const par = kxUseParAtOffset(document, offset);
    if (par->tableColumns != 0 && !IsTrailingEmptyParagraph(document, offset)) return par;
    UnuseMemory(document->pars);
    return nullptr;
}

void GetTableRangeOf(DocumentRecord* document, int32_t offset, OffsetPair* range) {
    *range = {};
    offset = kxPinOffset(document, offset);
    int32_t index = 0;
    kxFindParRun(document, offset, &index);
    const std::span runs = UseRecords<FormatRun>(document->parRuns);
    const std::span pars = UseRecords<ParInfo>(document->pars);
    const auto parOf = [&](int32_t i) -> const ParInfo& {
        return pars[std::min<size_t>(runs[static_cast<size_t>(i)].index, pars.size() - 1)];
    };
    const int32_t realRuns = std::max(static_cast<int32_t>(runs.size()) - 1, 1);
    index = std::min(index, realRuns - 1);
    const ParInfo& row = parOf(index);
    if (row.tableColumns != 0 && !IsTrailingEmptyParagraph(document, offset)) {
        const int32_t id = row.tableId;
        // Rows of a pasted copy keep their table's id; once either has gained or lost a column, the two
        // cannot be edited as one table, since every row holds its own column count less one TABs.
        const int32_t columns = row.tableColumns;
        const auto sameTable = [&](int32_t i) { return parOf(i).tableColumns == columns && parOf(i).tableId == id; };
        int32_t first = index;
        while (first > 0 && sameTable(first - 1)) --first;
        int32_t last = index + 1;
        while (last < realRuns && runs[static_cast<size_t>(last)].offset < document->textLength && sameTable(last)) {
            ++last;
        }
        range->begin = runs[static_cast<size_t>(first)].offset;
        range->end =
            last < static_cast<int32_t>(runs.size()) ? runs[static_cast<size_t>(last)].offset : document->textLength;
        range->end = std::min(range->end, document->textLength);
    }
    UnuseMemory(document->pars);
    UnuseMemory(document->parRuns);
    UnuseMemory(document->parRuns);
}

void kxGetTableRange(DocumentRef ref, int32_t offset, OffsetPair* range) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    GetTableRangeOf(document, offset, range);
    UnuseMemory(ref);
}

Bool16 kxOffsetInTable(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool inTable = ParAt(document, offset).tableColumns != 0;
    UnuseMemory(ref);
    return inTable ? 1 : 0;
}

Bool16 kxOffsetInNestedTable(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool nested = document->currentNestedText != nullptr;
    UnuseMemory(ref);
    return nested && kxOffsetInTable(ref, offset) != 0 ? 1 : 0;
}

Bool16 FindTableCell(DocumentRecord* document, int32_t offset, OffsetPair* cell) {
    if (ParAt(document, offset).tableColumns == 0) return 0;
    if (cell != nullptr) *cell = CellInBlock(document, kxPinOffset(document, offset));
    return 1;
}

Bool16 kxGetTableCellRange(DocumentRef ref, int32_t offset, OffsetPair* cell) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const Bool16 found = FindTableCell(document, kxPinOffset(document, offset), cell);
    UnuseMemory(ref);
    return found;
}

int32_t kxGetTableColumnIndex(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    int32_t column = -1;
    if (ParAt(document, offset).tableColumns != 0) {
        offset = kxPinOffset(document, offset);
        TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
        const int32_t blockStart = block->startOffset;
        const MemoryRef textRef = block->textRef;
        UnuseMemory(document->textBlocks);
        column = 0;
        if (textRef != nullptr) {
            const auto* const bytes = static_cast<const uint8_t*>(UseMemory(textRef));
            for (int32_t at = offset - blockStart; at > 0 && bytes[at - 1] != rowEnd; --at) {
                if (bytes[at - 1] == cellSeparator) ++column;
            }
            UnuseMemory(textRef);
        }
    }
    UnuseMemory(ref);
    return column;
}

int32_t kxGetTableRowIndex(DocumentRef ref, int32_t offset, OffsetPair* rowOut) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    offset = kxPinOffset(document, offset);
    OffsetPair table{};
    GetTableRangeOf(document, offset, &table);
    int32_t result = -1;
    if (table.end > table.begin) {
        OffsetPair row{table.begin, table.begin};
        for (int32_t number = 0; row.begin < table.end; ++number) {
            row.end = std::min(ScanForward(document, row.begin, table.end, [](uint8_t b) { return b == rowEnd; }) + 1,
                               table.end);
            if (row.end > offset || row.end >= table.end) {
                result = number;
                break;
            }
            row.begin = row.end;
        }
        if (rowOut != nullptr) *rowOut = row;
    }
    UnuseMemory(ref);
    return result;
}

int32_t kxCountTableColumns(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const int32_t columns = ParAt(document, offset).tableColumns;
    UnuseMemory(ref);
    return columns;
}

int32_t kxCountTableRows(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    OffsetPair table{};
    GetTableRangeOf(document, offset, &table);
    int32_t rows = 0;
    ScanForward(document, table.begin, table.end, [&](uint8_t b) {
        rows += b == rowEnd ? 1 : 0;
        return false;
    });
    UnuseMemory(ref);
    return rows;
}

Bool16 kxGetTableCellInfo(DocumentRef ref, int32_t offset, int32_t column, TabStop* cell) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const ParInfo par = ParAt(document, offset);
    UnuseMemory(ref);
    if (par.tableColumns == 0) return 0;
    const int32_t rowAlignment = Raw(par.justification) + 1;
    if (par.tabCount > 0 && column >= 0 && column < std::min<int32_t>(par.tabCount, maxTabStops)) {
        *cell = par.tabs[column];
        if ((cell->kind & cellAlignmentMask) == 0) cell->kind |= rowAlignment;
        if (CellWidthOf(*cell) == 0) cell->position |= par.cellWidth & cellWidthMask;
        if (cell->leader == 0) cell->leader = static_cast<int32_t>(par.cellBorder);
        if (cell->extra == 0) cell->extra = static_cast<int32_t>(par.shading);
    } else {
        *cell = TabStop{rowAlignment, par.cellWidth, static_cast<int32_t>(par.cellBorder),
                        static_cast<int32_t>(par.shading)};
    }
    return 1;
}

MemoryRef NewColumnWidthList(MemoryGlobals* memory, const ParInfo& par) {
    if (par.tableColumns == 0) return nullptr;
    const int32_t columns = std::clamp(par.tableColumns, 1, maxTableColumns);
    const MemoryRef widths = kxAllocateNewRef(memory, sizeof(int32_t), columns, 0, 1);
    WithRecords<int32_t>(widths, [&](std::span<int32_t> out) {
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t own = i < par.tabCount ? CellWidthOf(par.tabs[i]) : 0;
            out[static_cast<size_t>(i)] = std::max(own != 0 ? own : par.cellWidth, minColumnWidth);
        }
    });
    return widths;
}

MemoryRef kxGetTableColumnWidths(DocumentRef ref, int32_t offset) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const ParInfo par = ParAt(document, offset);
    // The document is released first: a raise from the allocation must not leave it in use.
    MemoryGlobals* const memory = document->globals->memGlobals;
    UnuseMemory(ref);
    return NewColumnWidthList(memory, par);
}

void FindCellInRow(DocumentRecord* document, int32_t column, OffsetPair* cell, int32_t* rowEndOut) {
    TextBlock* const block = kxFindTextBlock(document, cell->begin, nullptr, false, true);
    const int32_t blockStart = block->startOffset;
    const int32_t blockEnd = block->endOffset;
    const MemoryRef textRef = block->textRef;
    UnuseMemory(document->textBlocks);
    int32_t at = std::clamp(cell->begin, blockStart, blockEnd);
    const uint8_t* const bytes = textRef != nullptr ? static_cast<const uint8_t*>(UseMemory(textRef)) : nullptr;
    const auto byteAt = [&](int32_t offset) { return bytes != nullptr ? bytes[offset - blockStart] : rowEnd; };
    // A row lies within one block; a scan that reaches the block's end stops there as if at the row's end.
    bool stoppedAtRowEnd = false;
    for (int32_t skipped = 0; skipped < column; ++skipped) {
        while (at < blockEnd && !IsCellEnd(byteAt(at))) ++at;
        if (at >= blockEnd || byteAt(at) == rowEnd) {
            stoppedAtRowEnd = true;
            break;
        }
        ++at;
    }
    if (stoppedAtRowEnd) {
        *cell = {at, at};
    } else {
        cell->begin = at;
        while (at < blockEnd && !IsCellEnd(byteAt(at))) ++at;
        cell->end = at;
    }
    if (rowEndOut != nullptr) {
        while (at < blockEnd && byteAt(at) != rowEnd) ++at;
        *rowEndOut = std::min(at + 1, blockEnd);
    }
    if (textRef != nullptr) UnuseMemory(textRef);
}

void FindTableRow(DocumentRecord* document, int32_t row, OffsetPair* range) {
    OffsetPair table{};
    GetTableRangeOf(document, range->begin, &table);
    int32_t start = table.begin;
    for (int32_t number = 0; start < table.end; ++number) {
        const int32_t end =
            std::min(ScanForward(document, start, table.end, [](uint8_t b) { return b == rowEnd; }) + 1, table.end);
        if (number == row) {
            *range = {start, end};
            return;
        }
        start = end;
    }
    *range = {table.end, table.end};
}

int32_t NextTableCellOffset(DocumentRecord* document, int32_t offset, bool toRowEnd) {
    if (offset >= document->textLength) return offset;
    const int32_t at = ScanForward(document, offset, document->textLength,
                                   [&](uint8_t b) { return toRowEnd ? b == rowEnd : IsCellEnd(b); });
    return std::min(at + 1, document->textLength);
}

void SetInsertionPointQuiet(DocumentRecord* document, int32_t offset) {
    kxSetInsertionPoint(document, offset);
    document->insertionOffset = kxPinOffset(document, offset);
    document->caretPoint = Point{};
}

void InsertRepeatedChar(DocumentRecord* document, uint8_t byte, int32_t offset, int32_t count) {
    std::array<uint8_t, maxTableColumns> bytes{};
    bytes.fill(byte);
    const int32_t n = std::clamp(count, 0, maxTableColumns);
    if (n > 0) InsertPlain(document, bytes.data(), n, offset);
}

Bool16 ClipToTableCell(DocumentRecord* document, int32_t* offset, int32_t* end, bool backward) {
    OffsetPair cell{};
    if (FindTableCell(document, *offset, &cell) == 0 || cell.end >= *end) return 0;
    *end = cell.end;
    // A backspace onto a separator takes the character before it instead; a forward delete at a cell's end
    // removes nothing.
    if (backward && cell.begin < *offset) --*offset;
    return 1;
}

void kxMoveToTableCell(DocumentRecord* document, Bool16 backward) {
    const int32_t offset = kxGetInsertionOffset(document);
    int32_t target = 0;
    if (backward == 0) {
        if (offset >= document->textLength) return;
        target = NextTableCellOffset(document, offset, false);
    } else {
        if (offset <= 0) return;
        target = std::max(ScanBackward(document, offset, 0, IsCellEnd), 0);
    }
    kxSetSelection(document->docRef, target, target, SelectionModifiers{}, DrawMode::none);
}

Bool16 kxPasteIntoTable(DocumentRecord* document, int32_t offset, const uint8_t* bytes, int32_t length) {
    if (ParAt(document, offset).tableColumns == 0) return 0;
    offset = kxPinOffset(document, offset);
    int32_t used = 0;
    while (ParAt(document, offset).tableColumns != 0) {
        int32_t piece = 0;
        while (used + piece < length && !IsCellEnd(bytes[used + piece])) ++piece;
        if (piece > 0) InsertPlain(document, bytes + used, piece, offset);
        offset += piece;
        used += piece;
        if (used >= length) break;
        const bool toRowEnd = bytes[used] == rowEnd;
        ++used;
        const int32_t next = NextTableCellOffset(document, offset, toRowEnd);
        // The last separator of the table leads out of it: nothing more goes in.
        if (next <= offset || next >= document->textLength) break;
        offset = next;
    }
    return 1;
}

void kxCompleteEdgeTables(DocumentRef ref) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (document->textLength == 0) {
        UnuseMemory(ref);
        return;
    }
    const ParInfo firstRow = ParAt(document, 0);
    if (firstRow.tableColumns != 0) {
        int32_t tabs = 0;
        const TextBlock* const block = kxFindTextBlock(document, 0, nullptr, false, true);
        const int32_t blockEnd = block->endOffset;
        UnuseMemory(document->textBlocks);
        ScanForward(document, 0, blockEnd, [&](uint8_t b) {
            tabs += b == cellSeparator ? 1 : 0;
            return b == rowEnd;
        });
        if (tabs + 1 < firstRow.tabCount) InsertRepeatedChar(document, cellSeparator, 0, firstRow.tabCount - tabs - 1);
    }
    const int32_t lastChar = document->textLength - 1;
    ParInfo lastRow = ParAt(document, lastChar);
    if (lastRow.tableColumns != 0) {
        const TextBlock* const block = kxFindTextBlock(document, lastChar, nullptr, false, true);
        const int32_t blockStart = block->startOffset;
        UnuseMemory(document->textBlocks);
        uint8_t last = 0;
        kxCopyCharAt(ref, lastChar, &last, 1);
        // The row's own CR does not end the scan back.
        const int32_t scanFrom = last == rowEnd ? lastChar : document->textLength;
        int32_t tabs = 0;
        ScanBackward(document, scanFrom, blockStart, [&](uint8_t b) {
            tabs += b == cellSeparator ? 1 : 0;
            return b == rowEnd;
        });
        if (last != rowEnd) InsertPlain(document, &rowEnd, 1, document->textLength);
        if (tabs + 1 < lastRow.tabCount) {
            InsertRepeatedChar(document, cellSeparator, document->textLength - 1, lastRow.tabCount - tabs - 1);
        }
        InsertPlain(document, &rowEnd, 1, document->textLength);
        ParInfo plain = lastRow;
        ParInfo mask{};
        std::memset(DescriptorOf(&plain), 0, sizeof(TableDescriptor));
        std::memset(plain.tabs, 0, sizeof(plain.tabs));
        plain.tabCount = 0;
        MaskTableFields(&mask);
        const OffsetPair tail{document->textLength - 1, document->textLength};
        kxSetParInfo(ref, &tail, &plain, &mask, DrawMode::none);
    }
    UnuseMemory(ref);
}

MemoryRef kxTableDeleteRanges(DocumentRecord* document, const OffsetPair* range) {
    const MemoryRef selected = kxGetSelectionRanges(document, range, false, false);
    if (selected == nullptr) return nullptr;
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef pieces = nullptr;
    const FailureCode failure = Try(memory, [&] {
        pieces = kxAllocateNewRef(memory, sizeof(OffsetPair), 0, 8, 0);
        const int32_t count = GetMemorySize(selected);
        for (int32_t i = 0; i < count; ++i) {
            OffsetPair pair{};
            GetMemoryRecord(selected, i, &pair);
            pair = {std::clamp(std::min(pair.begin, pair.end), 0, document->textLength),
                    std::clamp(std::max(pair.begin, pair.end), 0, document->textLength)};
            if (pair.end > pair.begin) AddTableAwarePieces(document, pair, pieces);
        }
    });
    DisposeMemory(selected);
    if (failure != FailureCode::none) {
        DisposeNonNilMemory(pieces);
        RaiseFailure(memory, failure, 0);
        return nullptr;
    }
    if (GetMemorySize(pieces) == 0) {
        DisposeMemory(pieces);
        return nullptr;
    }
    SortAndClipRanges(pieces);
    return pieces;
}

namespace {

// True when a table of `rows` rows could not fit in the text (its cells, a row end and a paragraph end before
// it besides): the host's row count is not bounded.
bool TableWouldOverflow(const DocumentRecord* document, const TableDescriptor* descriptor, int32_t rows) {
    const int64_t cells = int64_t{std::clamp(descriptor->tableColumns, 1, maxTableColumns)} * std::max(rows, 1);
    return cells > int64_t{INT32_MAX} - document->textLength - 2;
}

// Where the table's first cell goes: the pinned offset, after a CR put in when it is inside a paragraph, or
// the start of a new nested text when the offset is in a table row. -1 when that text could not be made.
int32_t OpenTableAt(DocumentRecord* document, int32_t offset) {
    const bool inTable = ParAt(document, offset).tableColumns != 0;
    offset = kxPinOffset(document, offset);
    if (inTable) return EnterNewTableText(document, offset) ? 0 : -1;
    if (offset > 0) {
        uint8_t before[2]{};
        if (kxCopyCharAt(document->docRef, offset - 1, before, 2) != 1 || before[0] != rowEnd) {
            InsertPlain(document, &rowEnd, 1, offset);
            ++offset;
        }
    }
    return offset;
}

// The table's total width: the descriptor's, else all the room there is, a negative width being a
// percentage of that room.
int32_t TableTotalWidth(int32_t tableWidth, int32_t available) {
    if (tableWidth == 0) return available;
    if (tableWidth > 0) return tableWidth;
    return static_cast<int32_t>(static_cast<int64_t>(available) * -static_cast<int64_t>(tableWidth) / 100);
}

// Gives each of the row's columns a record of the same width, bordered and shaded as the descriptor asks.
void SetEqualColumns(ParInfo* row, int32_t columns, int32_t available) {
    const int32_t total = TableTotalWidth(row->tableWidth, available);
    int32_t columnWidth = row->tableColumnWidth != 0 ? row->tableColumnWidth : total / columns;
    if (columnWidth == 0) return;
    columnWidth = std::max(columnWidth, minColumnWidth);
    const uint32_t border = row->cellBorder != 0 ? row->cellBorder : row->border;
    for (int32_t i = 0; i < columns; ++i) {
        row->tabs[i] = TabStop{1, columnWidth, static_cast<int32_t>(border), static_cast<int32_t>(row->shading)};
    }
}

// The format of every row of a new table: the descriptor over the paragraph's own format, the column
// records built from it, and the descriptor's table-wide border, shading and widths then cleared.
ParInfo NewTableRow(DocumentRecord* document, ParInfo row, const TableDescriptor* descriptor, int32_t offset) {
    const DocumentRef ref = document->docRef;
    *DescriptorOf(&row) = *descriptor;
    std::memset(row.tabs, 0, sizeof(row.tabs));
    row.tableId = kxNewUniqueID(ref);
    const int32_t available = kxGetTableAvailableWidth(ref, offset, 1);
    const int32_t columns = std::clamp(row.tableColumns, 1, maxTableColumns);
    row.tableColumns = columns;
    row.tabCount = static_cast<uint16_t>(columns);
    row.borderSpacing = std::max(row.borderSpacing, BorderWordSpace(row.border));
    SetEqualColumns(&row, columns, available);
    row.border = 0;
    row.shading = 0;
    row.tableColumnWidth = 0;
    row.tableWidth = 0;
    row.cellPadding = std::max(2, BorderWordSpace(row.cellBorder));
    UpdateTableWidth(&row);
    return row;
}

// Inserts the TABs and CRs of `rows` rows of `columns` cells at the offset, without drawing.
void InsertEmptyCells(DocumentRecord* document, int32_t offset, int32_t columns, int32_t rows) {
    const DocumentRef ref = document->docRef;
    const int64_t byteCount = static_cast<int64_t>(columns) * rows;
    const MemoryRef bytes = kxAllocateNewRef(document->globals->memGlobals, 1, static_cast<int32_t>(byteCount), 0, 0);
    WithRecords<uint8_t>(bytes, [&](std::span<uint8_t> text) {
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = (i + 1) % static_cast<size_t>(columns) == 0 ? rowEnd : cellSeparator;
        }
        kxInsert(ref, text.data(), static_cast<int32_t>(text.size()), offset, InsertMode::data, 0, DrawMode::none);
    });
    DisposeMemory(bytes);
}

}  // namespace

void kxInsertTable(DocumentRef ref, int32_t offset, const TableDescriptor* descriptor, int32_t rows, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (TableWouldOverflow(document, descriptor, rows)) {
        UnuseMemory(ref);
        RaiseFailure(document->globals->memGlobals, FailureCode::outOfMemory, 0);
        return;
    }
    if (mode != DrawMode::none) kxHideCaret(document, true);
    offset = OpenTableAt(document, offset);
    if (offset < 0) {
        UnuseMemory(ref);
        return;
    }
    const OffsetPair at{offset, offset};
    ParInfo before{};
    ParInfo mask{};
    kxGetParInfo(ref, &at, 0, &before, &mask);
    FillParInfo(&mask, 0xFF);
    const ParInfo row = NewTableRow(document, before, descriptor, offset);
    rows = std::max(rows, 1);
    InsertEmptyCells(document, offset, row.tableColumns, rows);
    kxSetSelection(ref, offset, offset, SelectionModifiers{}, DrawMode::none);
    const OffsetPair table{offset, offset + row.tableColumns * rows};
    kxSetParInfo(ref, &table, &row, &mask, DrawMode::none);
    // The paragraph that continues after the table keeps the format it had.
    ParInfo after = before;
    std::memset(DescriptorOf(&after), 0, sizeof(TableDescriptor));
    after.procs = document->globals->defaultPar.procs;
    const OffsetPair tail{table.end, table.end};
    kxSetParInfo(ref, &tail, &after, &mask, DrawMode::none);
    if (mode != DrawMode::none) {
        kxUpdateText(document, &document->device, 0, -1, nullptr, nullptr, nullptr, DrawMode::offscreen, 1);
    }
    UnuseMemory(ref);
}

void kxInsertNestedTable(DocumentRef ref, int32_t offset, const TableDescriptor* descriptor, int32_t rows,
                         DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    if (ParAt(document, offset).tableColumns != 0) {
        UnuseMemory(ref);
        kxInsertTable(ref, offset, descriptor, rows, mode);
        return;
    }
    if (mode != DrawMode::none) kxHideCaret(document, true);
    const bool entered = EnterNewTableText(document, kxPinOffset(document, offset));
    if (entered) kxInsertTable(ref, 0, descriptor, rows, mode);
    UnuseMemory(ref);
}

}  // namespace kx
