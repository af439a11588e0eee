/*
 * Edits tables that live in the document as ordinary text: a row is a paragraph with a TAB between
 * its cells and a CR at its end, and its ParInfo carries the column count and the column records.
 * Row and column calls start with ReadRow, which finds the row's format and the table's bounds.
 * Adding or removing a column changes the text row by row, then ApplyToTable writes the new count
 * to the whole table. Both halves must agree, since the cell code counts TABs while table bounds
 * are found from equal ids and column counts. Conversion trades tab stops for column widths, and
 * nesting builds on conversion.
 */
#include "document/tables/rows_columns.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/tables/geometry.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "document/text/delete.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "layout/display.h"
#include "layout/hilite_caret.h"
#include "memory/records.h"

namespace kx {

namespace {

// Views the table fields of ParInfo, which begin at tableColumns, as one TableDescriptor, so that
// they can be cleared in a single step. This depends on ParInfo keeping those fields in the
// descriptor's order and layout.
TableDescriptor* DescriptorOf(ParInfo* par) {
    return reinterpret_cast<TableDescriptor*>(&par->tableColumns);
}

// The byte at the offset of the current text; 0 at or past its end.
uint8_t ByteAt(DocumentRecord* document, int32_t offset) {
    MemoryRef text = nullptr;
    int32_t left = 0;
    const uint8_t* const bytes =
        offset < document->textLength ? kxUseTextAtOffset(document, offset, &text, &left) : nullptr;
    if (bytes == nullptr) return 0;
    // The byte is copied out before the text is released, because the pointer may be used only
    // while the text is in use.
    const uint8_t byte = left > 0 ? bytes[0] : 0;
    UnuseMemory(text);
    return byte;
}

// Mode none returns at once, which lets a caller run several steps unseen and draw once at the
// end, as kxNestTable does around kxConvertTable.
void RedrawTable(DocumentRecord* document, DrawMode mode) {
    if (mode == DrawMode::none) return;
    if (mode == DrawMode::update) mode = DrawMode::offscreen;
    kxUpdateText(document, &document->device, 0, -1, nullptr, nullptr, nullptr, mode, 1);
}

void InsertBytes(DocumentRecord* document, const uint8_t* bytes, int32_t length, int32_t offset, DrawMode mode) {
    kxInsert(document->docRef, bytes, length, offset, InsertMode::data, 0, mode);
}

// Removes [begin, end) of the current text with the delete core, block by block; nothing is drawn.
void DeleteRange(DocumentRecord* document, int32_t begin, int32_t end) {
    // An end past the text is cut to the text's length, and one before `begin` gives an empty
    // range. `begin` itself must not exceed the length, because std::clamp needs its bounds in
    // order.
    int32_t left = std::clamp(end, begin, document->textLength) - begin;
    while (left > 0) {
        int32_t blockEnd = begin + left;
        // blockEnd goes in as the wanted end and comes back as the end of what was removed. The
        // text closes up after each call, so the next piece starts at `begin` again: for 10 to 50,
        // an answer of 30 leaves 20 bytes, and the next call asks for 10 to 30.
        kxDeleteInBlock(document, begin, &blockEnd, nullptr);
        // A call that removed nothing would otherwise repeat forever.
        if (blockEnd <= begin) break;
        left -= blockEnd - begin;
    }
}

// The row record of the paragraph at the pinned offset, read with kxGetParInfo; false outside tables.
bool ReadRow(DocumentRecord* document, int32_t offset, ParInfo* row, OffsetPair* table) {
    offset = kxPinOffset(document, offset);
    // The bounds are tested before the format is read: the empty paragraph after a table that ends
    // the text still reads the last row's record, but GetTableRangeOf answers an empty range
    // there.
    GetTableRangeOf(document, offset, table);
    if (table->end <= table->begin) return false;
    const OffsetPair at{offset, offset};
    ParInfo mask{};
    kxGetParInfo(document->docRef, &at, 0, row, &mask);
    return row->tableColumns != 0;
}

// Applies the fields of `row` that `mask` selects to every row of the table.
void ApplyToTable(DocumentRecord* document, const OffsetPair& table, const ParInfo& row, const ParInfo& mask,
                  DrawMode mode) {
    kxSetParInfoTableAware(document->docRef, &table, &row, &mask, 1, mode);
}

// Sets one field of column `column`'s record in every row of the table at the offset.
template <typename Set>
void SetColumnField(DocumentRef ref, int32_t offset, int32_t column, DrawMode mode, Set set) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo row{};
    OffsetPair table{};
    // The column is checked first because it indexes the fixed tabs array below.
    if (column >= 0 && column < maxTabStops && ReadRow(document, offset, &row, &table)) {
        // The mask starts all zero and `set` turns on just the field it changes. One row's ParInfo
        // is written over every row, so an unmasked field is what lets rows keep their own values
        // elsewhere.
        ParInfo mask{};
        set(document, table, row.tabs[column], mask.tabs[column], row);
        // A record counts only below tabCount, so writing past it raises the count: with tabCount
        // 1 and column 3 it becomes 4.
        if (row.tabCount <= column) {
            row.tabCount = static_cast<uint16_t>(column + 1);
            mask.tabCount = 0xFFFF;
        }
        ApplyToTable(document, table, row, mask, mode);
    }
    UnuseMemory(ref);
}

}  // namespace

void kxInsertTableRow(DocumentRef ref, int32_t offset, int32_t row, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo par{};
    OffsetPair table{};
    if (ReadRow(document, offset, &par, &table)) {
        ++document->changeCount;
        OffsetPair found{table.begin, table.begin};
        // FindTableRow takes the table from found.begin and answers the row's range, or an empty
        // range at the table's end when the number is past the last row. A negative number is
        // taken as row 0.
        FindTableRow(document, std::max(row, 0), &found);
        // The new row joins the paragraph it goes into, so it takes that row's column count: rows pasted
        // from a copy of the table share its id and may have gained or lost columns since.
        const int32_t joined = found.begin < table.end ? found.begin : table.end - 1;
        ParInfo joinedRow{};
        OffsetPair unused{};
        if (ReadRow(document, joined, &joinedRow, &unused)) par.tableColumns = joinedRow.tableColumns;
        // At least 1, so that the index columns - 1 below is valid, and at most the size of the
        // byte array.
        const int32_t columns = std::clamp(par.tableColumns, 1, maxTableColumns);
        std::array<uint8_t, maxTableColumns> bytes{};
        bytes.fill(cellSeparator);
        if (found.begin < table.end) {
            // For 3 columns the bytes are TAB TAB CR, a complete empty row placed in front of the
            // one found.
            bytes[columns - 1] = rowEnd;
            InsertBytes(document, bytes.data(), columns, found.begin, mode);
        } else {
            // Before the last row's CR, so that the new row takes the table's paragraph format.
            bytes[0] = rowEnd;
            // For 3 columns the bytes are CR TAB TAB. The inserted CR ends the old last row, and
            // the CR that was already there ends the new one.
            InsertBytes(document, bytes.data(), columns, table.end - 1, mode);
        }
    }
    UnuseMemory(ref);
}

void kxDeleteTableRow(DocumentRef ref, int32_t offset, int32_t row, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo par{};
    OffsetPair table{};
    // Two rows are required, so the table keeps at least one after the deletion.
    if (ReadRow(document, offset, &par, &table) && kxCountTableRows(ref, table.begin) >= 2) {
        OffsetPair found{table.begin, table.begin};
        FindTableRow(document, std::max(row, 0), &found);
        if (found.end > found.begin) {
            ++document->changeCount;
            // The insertion point is moved to the end of the row before its text goes, and
            // afterwards to where the following text has moved up, so it does not keep an offset
            // from before the deletion.
            SetInsertionPointQuiet(document, found.end);
            DeleteRange(document, found.begin, found.end);
            SetInsertionPointQuiet(document, std::min(found.begin, document->textLength));
            // DeleteRange draws nothing, so the change becomes visible here.
            RedrawTable(document, mode);
        }
    }
    UnuseMemory(ref);
}

void kxInsertTableColumn(DocumentRef ref, int32_t offset, int32_t column, const TabStop* record, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo row{};
    OffsetPair table{};
    // A column equal to the current count is accepted and appends: FindCellInRow then answers an
    // empty cell at the row's CR, and the TAB goes in just before it.
    if (ReadRow(document, offset, &row, &table) && row.tableColumns < maxTableColumns && column >= 0 &&
        column <= row.tableColumns) {
        int32_t rowStart = table.begin;
        int32_t end = table.end;
        while (rowStart < end) {
            OffsetPair cell{rowStart, rowStart};
            int32_t rowEndOffset = rowStart;
            FindCellInRow(document, column, &cell, &rowEndOffset);
            // One TAB before the cell's text makes an empty cell there. In "a TAB b CR", column 1
            // begins at 2, and the row becomes "a TAB TAB b CR".
            InsertBytes(document, &cellSeparator, 1, cell.begin, DrawMode::none);
            ++end;
            if (rowEndOffset <= rowStart) break;
            // rowEndOffset was measured before the TAB went in, so the next row starts one byte
            // later. In the row above it is 4, and the next row starts at 5.
            rowStart = rowEndOffset + 1;
        }
        ParInfo mask{};
        // The text already holds the extra TAB in each row; raising the count brings the format
        // back in step with it.
        ++row.tableColumns;
        mask.tableColumns = -1;
        if (row.tabCount > 0) {
            // One slot is kept free for the new record. When all maxTabStops slots are in use, the
            // last record drops out.
            const int32_t count = std::min<int32_t>(row.tabCount, maxTabStops - 1);
            const int32_t at = std::min(column, count);
            std::memmove(&row.tabs[at + 1], &row.tabs[at], sizeof(TabStop) * static_cast<size_t>(count - at));
            row.tabs[at] = record != nullptr ? *record : TabStop{};
            row.tabCount = static_cast<uint16_t>(count + 1);
            // All records are masked, since those after the new one have moved by a slot.
            std::memset(mask.tabs, 0xFF, sizeof(mask.tabs));
            mask.tabCount = 0xFFFF;
        }
        // `end` has grown by one for each TAB inserted, so the range covers the last row to its
        // new end.
        ApplyToTable(document, {table.begin, end}, row, mask, mode);
    }
    UnuseMemory(ref);
}

void kxDeleteTableColumn(DocumentRef ref, int32_t offset, int32_t column, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo row{};
    OffsetPair table{};
    // Two columns are required, so a row keeps at least one cell.
    if (ReadRow(document, offset, &row, &table) && row.tableColumns >= 2 && column >= 0 && column < row.tableColumns) {
        // The insertion point is put at the table's start, clear of the cells about to go, and is
        // set again after the loop, once the offsets have settled.
        SetInsertionPointQuiet(document, table.begin);
        int32_t rowStart = table.begin;
        int32_t end = table.end;
        int32_t lastDeleted = table.begin;
        while (rowStart < end) {
            OffsetPair cell{rowStart, rowStart};
            int32_t rowEndOffset = rowStart;
            FindCellInRow(document, column, &cell, &rowEndOffset);
            if (rowEndOffset <= rowStart) break;
            // The cell goes with the TAB after it, or, for the row's last cell, with the TAB before it.
            OffsetPair gone = cell;
            const uint8_t ending = ByteAt(document, cell.end);
            if (ending == cellSeparator) {
                // In "a TAB b CR", deleting column 0 removes bytes 0 to 2 and leaves "b CR".
                // Deleting column 1 takes the other branch, removes bytes 1 to 3 and leaves "a
                // CR".
                gone.end = cell.end + 1;
            } else if (cell.begin > rowStart) {
                gone.begin = cell.begin - 1;
            }
            const int32_t count = gone.end - gone.begin;
            if (count > 0) {
                DeleteRange(document, gone.begin, gone.end);
                lastDeleted = gone.begin;
            }
            end -= count;
            // rowEndOffset dates from before the deletion, so the bytes removed are taken off: 4
            // less 2 gives 2 for the row above.
            rowStart = rowEndOffset - count;
        }
        SetInsertionPointQuiet(document, lastDeleted);
        ParInfo mask{};
        --row.tableColumns;
        mask.tableColumns = -1;
        if (row.tabCount > 0) {
            const int32_t count = std::min<int32_t>(row.tabCount, maxTabStops);
            // Columns may outnumber their records. When the deleted column has none, the records
            // stay as they are.
            if (column < count) {
                std::memmove(&row.tabs[column], &row.tabs[column + 1],
                             sizeof(TabStop) * static_cast<size_t>(count - column - 1));
                // The move leaves a second copy of the last record in its old slot, so that slot
                // is cleared.
                row.tabs[count - 1] = TabStop{};
                row.tabCount = static_cast<uint16_t>(count - 1);
            }
            std::memset(mask.tabs, 0xFF, sizeof(mask.tabs));
            mask.tabCount = 0xFFFF;
        }
        ApplyToTable(document, {table.begin, end}, row, mask, mode);
    }
    UnuseMemory(ref);
}

void kxSetTableCellBorder(DocumentRef ref, int32_t offset, int32_t column, uint32_t border, DrawMode mode) {
    SetColumnField(ref, offset, column, mode,
                   [&](DocumentRecord*, const OffsetPair&, TabStop& stop, TabStop& mask, ParInfo&) {
                       // The border is kept in the stop's `leader` field. A value of 0 means no
                       // border of its own, and kxGetTableCellInfo then answers the row's
                       // cellBorder.
                       stop.leader = static_cast<int32_t>(border);
                       mask.leader = -1;
                   });
}

void kxSetTableCellShading(DocumentRef ref, int32_t offset, int32_t column, ColorRef shading, DrawMode mode) {
    SetColumnField(ref, offset, column, mode,
                   [&](DocumentRecord*, const OffsetPair&, TabStop& stop, TabStop& mask, ParInfo&) {
                       // The shading is kept in `extra`; 0 makes kxGetTableCellInfo fall back to
                       // the row's shading.
                       stop.extra = static_cast<int32_t>(shading);
                       mask.extra = -1;
                   });
}

void kxSetTableColumnAlignment(DocumentRef ref, int32_t offset, int32_t column, int32_t alignment, DrawMode mode) {
    SetColumnField(ref, offset, column, mode,
                   [&](DocumentRecord*, const OffsetPair&, TabStop& stop, TabStop& mask, ParInfo&) {
                       // Stored one higher than given, so left, centre and right become 1, 2 and
                       // 3, and 0 is free to mean the row's own justification.
                       stop.kind = alignment >= 0 && alignment <= 2 ? alignment + 1 : 0;
                       mask.kind = -1;
                   });
}

void kxSetTableColumnWidth(DocumentRef ref, int32_t offset, int32_t column, int16_t width, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    ParInfo row{};
    OffsetPair table{};
    if (column >= 0 && column < maxTabStops && ReadRow(document, offset, &row, &table)) {
        const int32_t present = TableColumnWidth(&row, column);
        int32_t wanted = width;
        // The width the table would have: its present width with this column's old width swapped
        // for the new one.
        const int32_t total = kxGetTableWidth(ref, table.begin) + (wanted - present);
        const int32_t available = kxGetTableAvailableWidth(ref, table.begin, 1);
        // The column gives up the whole excess. With a table of 400, 450 available and a column
        // going from 100 to 200, the total is 500 and the column gets 150. The minimum width wins
        // over the fit, so a crowded table can still be wider than the room.
        if (total > available) wanted = std::max(wanted - (total - available), minColumnWidth);
        ParInfo mask{};
        // Only the width bits are replaced, in the value and in the mask, so the other bits of
        // `position` survive in each row.
        row.tabs[column].position = (row.tabs[column].position & ~cellWidthMask) | (wanted & cellWidthMask);
        mask.tabs[column].position = cellWidthMask;
        if (row.tabCount <= column) {
            row.tabCount = static_cast<uint16_t>(column + 1);
            mask.tabCount = 0xFFFF;
        }
        // This must follow the change to tabCount, because the sum takes in only records below
        // that count.
        UpdateTableWidth(&row);
        mask.tableWidth = -1;
        ApplyToTable(document, table, row, mask, mode);
    }
    UnuseMemory(ref);
}

namespace {

// The TABs of the current text from `begin` up to `end`.
int32_t CountTabsIn(DocumentRecord* document, int32_t begin, int32_t end) {
    int32_t tabs = 0;
    for (int32_t at = begin; at < end; ++at) tabs += ByteAt(document, at) == cellSeparator ? 1 : 0;
    return tabs;
}

// The most TABs any paragraph of `range` holds, at most one fewer than a table's columns.
int32_t WidestParagraphTabs(DocumentRecord* document, OffsetPair range) {
    int32_t widest = 0;
    for (int32_t begin = range.begin; begin < range.end;) {
        // With toRowEnd set, this is the offset just after the paragraph's CR, or the end of the
        // text.
        const int32_t end = NextTableCellOffset(document, begin, true);
        widest = std::max(widest, CountTabsIn(document, begin, end));
        if (end <= begin) break;
        begin = end;
    }
    // The cap keeps the column count, one more than the TABs, within maxTableColumns.
    return std::min(widest, maxTableColumns - 1);
}

// Pads every paragraph of `range` with TABs to `widest`; answers the range's new end. Each paragraph's end is
// found after the ones before it have grown, so no offset goes stale.
int32_t PadParagraphTabs(DocumentRecord* document, OffsetPair range, int32_t widest) {
    for (int32_t begin = range.begin; begin < range.end;) {
        const int32_t end = NextTableCellOffset(document, begin, true);
        if (end <= begin) break;
        const int32_t missing = widest - CountTabsIn(document, begin, end);
        if (missing > 0) {
            // The TABs go in before the paragraph's CR, adding empty cells on the right. The range
            // must therefore end in a CR, which ConvertTextToTable sees to before calling.
            InsertRepeatedChar(document, cellSeparator, end - 1, missing);
            // InsertRepeatedChar inserts at most maxTableColumns bytes, so the same limit is used
            // to move the range's end and the next paragraph's start.
            range.end += std::min(missing, maxTableColumns);
            begin = end + std::min(missing, maxTableColumns);
        } else {
            begin = end;
        }
    }
    return range.end;
}

// Column records from the paragraph's tab stops: each stop's distance from the one before becomes a width,
// and every column takes the paragraph's border and shading.
void ColumnsFromTabStops(ParInfo* row, int32_t columns) {
    // Stops at 72, 180 and 300 become widths 72, 108 and 120. ConvertTableToText does the reverse
    // sum.
    if (row->tabCount > 0) {
        int32_t previous = 0;
        for (int32_t i = 0; i < std::min<int32_t>(row->tabCount, maxTabStops); ++i) {
            const int32_t position = row->tabs[i].position & cellWidthMask;
            row->tabs[i].position = position - previous;
            row->tabs[i].leader = 0;
            row->tabs[i].extra = 0;
            previous = position;
        }
        // Columns beyond the last stop get a zero width, which NewColumnWidthList reads as the
        // row's cellWidth.
        for (int32_t i = row->tabCount; i < columns; ++i) row->tabs[i] = TabStop{};
    }
    for (int32_t i = 0; i < columns; ++i) {
        row->tabs[i].leader = static_cast<int32_t>(row->border);
        row->tabs[i].extra = static_cast<int32_t>(row->shading);
    }
}

// A one-pixel line on each side of a cell, shown where the document shows table grids.
constexpr uint32_t thinGridBorder = 0x01010101;

// Makes the paragraphs of `range` one table: every row gets as many cells as the widest.
void ConvertTextToTable(DocumentRecord* document, OffsetPair range) {
    const DocumentRef ref = document->docRef;
    if (range.end <= range.begin) return;
    // The last row needs its CR too, and the padding below is placed in front of it.
    if (ByteAt(document, range.end - 1) != rowEnd) {
        InsertBytes(document, &rowEnd, 1, range.end, DrawMode::none);
        ++range.end;
    }
    // Measured over the whole range before padding starts, since every paragraph is filled up to
    // this one number. Paragraphs with 0, 2 and 1 TABs give 2, hence 3 columns.
    const int32_t widest = WidestParagraphTabs(document, range);
    range.end = PadParagraphTabs(document, range, widest);
    const int32_t columns = widest + 1;
    ParInfo row{};
    ParInfo ignored{};
    kxGetParInfo(ref, &range, 0, &row, &ignored);
    row.cellBorder = row.border;
    ColumnsFromTabStops(&row, columns);
    row.tableColumns = columns;
    // GetTableRangeOf joins neighbouring rows with equal id and column count, so a fresh id keeps
    // this table apart from one right beside it.
    row.tableId = kxNewUniqueID(ref);
    row.gridBorder = thinGridBorder;
    row.tabCount = static_cast<uint16_t>(columns);
    row.cellPadding = std::max(2, BorderWordSpace(row.cellBorder));
    row.borderSpacing = 1;
    ParInfo mask{};
    MaskTableFields(&mask);
    // Justification and indents are masked with the values just read, so all rows end up sharing
    // one set of them.
    std::memset(&mask.justification, 0xFF, sizeof(mask.justification));
    mask.leftIndent = -1;
    mask.rightIndent = -1;
    mask.firstIndent = -1;
    kxSetParInfo(ref, &range, &row, &mask, DrawMode::none);
    // Runs last, once the paragraphs carry the table format and its column widths.
    kxFitTableColumns(document, &range, 1);
}

// Turns every table in `range` back into tabbed paragraphs, with tab stops where the columns ended.
// The rows of one table become plain paragraphs: each cell's width becomes a tab stop at the cell's right edge,
// and the row's cell border and shading go to the paragraphs.
void ConvertTableToText(DocumentRecord* document, OffsetPair table) {
    const DocumentRef ref = document->docRef;
    ParInfo row{};
    ParInfo ignored{};
    kxGetParInfo(ref, &table, 0, &row, &ignored);
    // The copy keeps the table's own values, which are still needed after the descriptor is
    // cleared.
    const ParInfo kept = row;
    std::memset(DescriptorOf(&row), 0, sizeof(TableDescriptor));
    // The first column speaks for the whole table: its border, and likewise its shading below, is
    // used when not zero, else the row's. Those of the other columns are not carried over.
    row.border =
        kept.tabCount > 0 && kept.tabs[0].leader != 0 ? static_cast<uint32_t>(kept.tabs[0].leader) : kept.cellBorder;
    row.shading =
        kept.tabCount > 0 && kept.tabs[0].extra != 0 ? static_cast<ColorRef>(kept.tabs[0].extra) : kept.shading;
    row.borderSpacing = kept.borderSpacing;
    int32_t sum = 0;
    for (int32_t i = 0; i < std::min<int32_t>(row.tabCount, maxTabStops); ++i) {
        // Running sum of the widths: 72, 108 and 120 give stops at 72, 180 and 300.
        sum += row.tabs[i].position & cellWidthMask;
        row.tabs[i].position = sum;
        // A column that followed the row's justification has kind 0; as a tab stop it takes 1, the
        // value kxSetTableColumnAlignment stores for left.
        if (row.tabs[i].kind == 0) row.tabs[i].kind = 1;
        row.tabs[i].leader = 0;
        row.tabs[i].extra = 0;
    }
    ParInfo mask{};
    MaskTableFields(&mask);
    mask.border = 0xFFFFFFFF;
    mask.shading = static_cast<ColorRef>(0xFFFFFFFF);
    mask.borderSpacing = -1;
    // Only the format changes. The TABs and CRs stay in the text and now act as plain tabs and
    // paragraph ends.
    kxSetParInfo(ref, &table, &row, &mask, DrawMode::none);
}

// Every table that the range touches becomes text, each as it is found: a change of format keeps every offset,
// so the walk goes on where the table ended.
void ConvertTablesToText(DocumentRecord* document, OffsetPair range) {
    for (int32_t offset = range.begin; offset < range.end && offset < document->textLength;) {
        OffsetPair table{};
        // The answer is the entire table, even when the range starts in its middle, so no table is
        // left half converted.
        GetTableRangeOf(document, offset, &table);
        if (table.end > table.begin) {
            ConvertTableToText(document, table);
            // At least one byte forward, so the walk is sure to advance.
            offset = std::max(table.end, offset + 1);
        } else {
            offset = NextTableCellOffset(document, offset, true);
            if (offset >= document->textLength) break;
        }
    }
}

}  // namespace

void kxConvertTable(DocumentRef ref, const OffsetPair* range, Bool16 toTable, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // An empty text has nothing to convert, and leaving here comes before the caret is hidden.
    if (document->textLength == 0) {
        UnuseMemory(ref);
        return;
    }
    if (mode != DrawMode::none) kxHideCaret(document, true);
    const MemoryRef ranges = kxGetSelectionRanges(document, range, true, false);
    if (ranges != nullptr) {
        // Only the first range is converted. If the list is empty, `first` stays at zero length
        // and both conversions do nothing. It is copied out before the list is disposed of.
        OffsetPair first{};
        if (GetMemorySize(ranges) > 0) GetMemoryRecord(ranges, 0, &first);
        DisposeMemory(ranges);
        if (toTable != 0) {
            ConvertTextToTable(document, first);
        } else {
            ConvertTablesToText(document, first);
        }
    }
    RedrawTable(document, mode);
    UnuseMemory(ref);
}

void kxNestTable(DocumentRef ref, const OffsetPair* range, DrawMode mode) {
    // Nothing is drawn yet, as the table is about to be moved.
    kxConvertTable(ref, range, 1, DrawMode::none);
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    int32_t start = 0;
    if (range != nullptr) {
        // The start is still inside the new table: conversion adds TABs before a paragraph's CR
        // and, if needed, a CR at the end, never ahead of the first paragraph. The range's offsets
        // may come in either order.
        start = kxPinOffset(document, std::min(range->begin, range->end));
    } else {
        int32_t end = 0;
        kxGetSelection(ref, &start, &end);
    }
    OffsetPair table{};
    GetTableRangeOf(document, start, &table);
    if (table.end > table.begin) {
        // The copy has to be taken before the deletion below, which removes the table's text.
        const DocumentRef cut = kxCopy(ref, &table);
        kxDelete(ref, &table, DrawMode::none);
        // Pinned again because the deletion has shortened the text.
        const int32_t at = kxPinOffset(document, table.begin);
        if (cut != nullptr) {
            // EnterNewTableText answers true only when the new nested text has become the current
            // one, so the paste at 0 lands there and not in the outer text.
            if (EnterNewTableText(document, at)) kxPaste(ref, cut, 0, 0, DrawMode::none);
            kxDispose(cut);
        }
        // With the nested text current, this puts the insertion point in front of the table's
        // first cell.
        kxSetSelection(ref, 0, 0, SelectionModifiers{}, DrawMode::none);
        RedrawTable(document, mode);
    }
    UnuseMemory(ref);
}

}  // namespace kx
