// Tables of HTML input.
//
// The scan ahead and the second reading are paired by input position: the scan notes in each table's record
// where its tag ended (rangeBegin, with rangeEnd -1 until the second reading meets the tag at the same place),
// and the second reading takes a record only at its own position. A table that only one reading saw, such as
// one inside an element the second reading skips, is then read as if its tag were not there.
#include "formats/html/tables.h"

#include <algorithm>
#include <cstring>

#include "document/nested/nested_text.h"
#include "document/tables/geometry.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_state.h"
#include "formats/html/tokenizer.h"
#include "kxtext/memory.h"
#include "kxtext/runs.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {

namespace {

constexpr int32_t tableListExtend = 4;
constexpr int32_t recordingExtend = 256;
constexpr int32_t unpaired = -1;
constexpr uint8_t nestedMarkByte = 7;
constexpr DocumentAttribute nestedTableAttributes =
    DocumentAttribute::noLineAfterFinalBreak | DocumentAttribute::endsWithParagraphEnd;

// Gives null for an absent attribute, which HtmlBorderWord tells apart from an empty value: null
// means no border, an empty value a border of 1.
const char* ValueOf(HtmlAttribute* attributes, int32_t count, int16_t id) {
    const HtmlAttribute* found = FindHtmlAttribute(attributes, count, id);
    return found != nullptr ? found->value : nullptr;
}

// An absent value counts as 0, and so does a negative number.
int32_t NonNegative(const char* value) {
    return value != nullptr ? std::max(ParseHtmlNumber(value), 0) : 0;
}

// Views the table fields of a paragraph, from tableColumns on, as one TableDescriptor, so that a
// whole descriptor can be assigned at once. This holds as long as both types lay out these fields
// alike.
TableDescriptor& Descriptor(ParInfo& par) {
    return *reinterpret_cast<TableDescriptor*>(&par.tableColumns);
}

// Bounds a count before it becomes tabCount or limits an index into the tabs: -1 gives 0, and
// anything above maxTabStops gives maxTabStops.
int32_t ColumnCount(const TableDescriptor& descriptor) {
    return std::clamp(descriptor.tableColumns, 0, maxTabStops);
}

// Returns a copy, so a change to the result does not reach the list; ChangeRecord is for that.
HtmlTableState ReadRecord(HtmlImportFilter* reader, int32_t index) {
    HtmlTableState record{};
    GetMemoryRecord(reader->tableList, index, &record);
    return record;
}

// Changes one record in place while the list is in use. A missing list or an index outside it is
// passed over silently, so callers need no check of their own.
template <typename Change>
void ChangeRecord(HtmlImportFilter* reader, int32_t index, Change&& change) {
    if (reader->tableList == nullptr || index < 0 || index >= GetMemorySize(reader->tableList)) return;
    change(UseRecords<HtmlTableState>(reader->tableList)[static_cast<size_t>(index)]);
    UnuseMemory(reader->tableList);
}

// The offset of the last paragraph run the innermost import state holds; a row's format never goes before it.
int32_t LastParagraphRunOffset(HtmlImportFilter* reader) {
    const MemoryRef stateRef = reader->documentRecord->importState;
    if (stateRef == nullptr) return 0;
    ImportState state{};
    GetMemoryRecord(stateRef, 0, &state);
    const int32_t count = GetMemorySize(state.parRuns);
    if (count == 0) return 0;
    FormatRun last{};
    GetMemoryRecord(state.parRuns, count - 1, &last);
    return last.offset;
}

// The scan ahead: the open tables of the scan, innermost last, as indices into tableList.
struct ScanStack {
    // Room for the outermost table and maxNestingDepth tables within it, the number
    // HtmlMaxTableDepth returns; ScanTableTag compares with that before it adds one.
    int32_t open[maxNestingDepth + 1];
    int32_t depth;
};

// Takes the innermost table off the stack and fixes its column count. A table in which no cell was
// counted still gets one column.
void CompleteScannedTable(HtmlImportFilter* reader, ScanStack& scan) {
    ChangeRecord(reader, scan.open[--scan.depth], [](HtmlTableState& record) {
        record.descriptor.tableColumns = std::clamp(record.descriptor.tableColumns, 1, maxTabStops);
    });
}

// Handles one table tag of the scan. A table tag may add a record and become the innermost table,
// an end tag completes the innermost one, and row and cell tags are counted in its record.
void ScanTableTag(HtmlImportFilter* reader, ScanStack& scan, int16_t index, bool isEnd) {
    const int32_t innermost = scan.open[scan.depth - 1];
    if (index == Tag(HtmlTableTag::table)) {
        if (isEnd) {
            CompleteScannedTable(reader, scan);
            return;
        }
        // A table tag ahead of any row or cell gets no record here, so the second reading finds no
        // pair for it and StartTable merges its attributes into the open table. Row tags raise
        // cellsSeen too, so a table directly after a tr does get a record.
        const bool hasCells = ReadRecord(reader, innermost).cellsSeen > 0;
        if (!hasCells || scan.depth >= HtmlMaxTableDepth()) return;
        const int32_t count = GetMemorySize(reader->attributes);
        HtmlAttribute* attributes = static_cast<HtmlAttribute*>(UseMemory(reader->attributes));
        reader->AddTableRecord(attributes, count);
        UnuseMemory(reader->attributes);
        scan.open[scan.depth++] = GetMemorySize(reader->tableList) - 1;
        return;
    }
    if (!isEnd) reader->PrescanTableTag(index);
    // Cells that follow a row's end without a new tr count from the first column again, as
    // BeginCell starts a row for them in the second reading.
    if (isEnd && index == Tag(HtmlTableTag::tr))
        ChangeRecord(reader, innermost, [](HtmlTableState& r) { r.cellNumber = 0; });
}

// Ends the bold of a header cell whose column carries the mark.
int16_t EndHeaderCellBold(HtmlImportFilter* reader) {
    // cellNumber counts the cells begun in the row, so the open cell is column cellNumber - 1, and
    // 0 means that no cell is open.
    const int32_t cell = reader->tableState.cellNumber;
    if (cell <= 0 || cell > maxTabStops) return 0;
    TabStop& column = reader->currentParagraph.tabs[cell - 1];
    if ((column.kind & htmlHeaderCellMark) == 0) return 0;
    // Clearing the mark makes the bold end once, although both the next cell and the end of the
    // row come through here.
    column.kind &= ~htmlHeaderCellMark;
    return reader->HandleTextTag(-Tag(HtmlTextTag::b), nullptr, 0);
}

// The record of a nested table whose tag ended at the current input position, or -1.
int32_t PairedRecord(HtmlImportFilter* reader) {
    if (reader->tableList == nullptr) return -1;
    const int32_t position = reader->InputPosition();
    const int32_t count = GetMemorySize(reader->tableList);
    // Records below tablesStarted are left out: the started ones among them now hold text offsets
    // in rangeBegin, which must not be compared with an input position.
    for (int32_t index = std::max(reader->tablesStarted, 0); index < count; ++index) {
        const HtmlTableState record = ReadRecord(reader, index);
        // Records are appended in input order, so once one lies beyond the position no later one
        // can match.
        if (record.rangeBegin > position) break;
        if (record.rangeEnd == unpaired && record.rangeBegin == position) return index;
    }
    return -1;
}

// Starts a row: ends the one before, reads the tag's attributes and fills the gaps from the table.
// BeginCell also calls it, with no attributes, for a cell that comes without a tr.
void BeginRow(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    HtmlTableState& table = reader->tableState;
    ++table.cellsSeen;
    // The previous row has to be ended first, because SetRowColumns below clears the columns and
    // the cell count that EndTableRow works from.
    if (table.cellNumber > 0) reader->EndTableRow();
    reader->atCellStart = 1;
    reader->centerCount = 0;
    table.inRow = 0;
    TableDescriptor row{};
    reader->ParseTableAttributes(attributes, count, &row);
    // The low half of tableId is the horizontal alignment code here. The stored kind is one
    // higher, so a code of 2 gives 3, and no code gives 1. It must be in rowKind before
    // SetRowColumns copies it into the columns.
    const int32_t horizontal = static_cast<int16_t>(row.tableId & 0xFFFF);
    // A row's alignment holds for its own columns.
    table.rowKind = horizontal > 0 ? horizontal + 1 : 1;
    const TableDescriptor& whole = table.descriptor;
    // A value of 0 counts as not given and is taken from the table, so a border of 0 on a row does
    // not switch off the table's border.
    if (row.border == 0) row.border = whole.border;
    if (row.shading == 0) row.shading = whole.shading;
    if (row.cellPadding == 0) row.cellPadding = whole.cellPadding;
    if (row.borderSpacing == 0) row.borderSpacing = whole.borderSpacing;
    // The column count comes from the scan over the whole table, not from this row, so rows with
    // fewer cells still get the full set of columns.
    row.tableColumns = whole.tableColumns;
    reader->SetRowColumns(&row);
    table.inRow = 1;
}

// Starts a cell: closes what the cell before left open, separates the two with a tab and fills in
// the cell's column. Cell end tags do nothing, so a cell lasts until the next cell or the end of
// the row.
int16_t BeginCell(HtmlImportFilter* reader, bool header, HtmlAttribute* attributes, int32_t count) {
    HtmlTableState& table = reader->tableState;
    ++table.cellsSeen;
    if (table.inRow == 0) BeginRow(reader, nullptr, 0);
    // A cell beyond the last column gets neither a tab nor a column, and its text runs on in the
    // cell before it.
    if (table.cellNumber >= std::min(ColumnCount(table.descriptor), static_cast<int32_t>(maxTabStops))) return 0;
    // The bold is ended ahead of the unwinding, while the styles opened in the cell are still on
    // the stack.
    int16_t result = EndHeaderCellBold(reader);
    reader->UnwindToTable(&table);
    reader->atCellStart = 1;
    reader->centerCount = 0;
    TableDescriptor cell{};
    const int32_t colspan = reader->ParseTableAttributes(attributes, count, &cell);
    const bool rowspan = FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::rowspan)) != nullptr;
    if (colspan >= 2 || rowspan) {
        // The marks are set before the tab is put, and reach from one character before the current
        // offset to one after it: offset 10 gives 9 to 11, and offset 0 gives 0 to 2.
        int32_t at = reader->CurrentOffset();
        if (at != 0) --at;
        if (colspan >= 2) reader->AddMark(static_cast<int16_t>(FilterMarkType::colspan), at, at + 2, nullptr, 0);
        if (rowspan) reader->AddMark(static_cast<int16_t>(FilterMarkType::rowspan), at, at + 2, nullptr, 0);
    }
    ParInfo& row = reader->currentParagraph;
    // The row takes the greatest height asked for by its cells so far.
    row.minRowHeight = std::max(row.minRowHeight, cell.minRowHeight);
    // Tabs stand between cells, so the first cell of a row has none before it.
    if (table.cellNumber != 0) {
        reader->PutChar('\t');
        reader->pendingCellBreak = 0;
    }
    TabStop& column = row.tabs[table.cellNumber];
    // position holds the cell's width, limited to cellWidthMask so that a large or negative width
    // cannot spill into other bits.
    column.position = std::clamp(cell.tableWidth, 0, cellWidthMask);
    int32_t kind = table.rowKind;
    // A cell's own align replaces the low 16 bits of the row's kind, again as code plus one; an
    // alignment that is not known counts as 0 and gives 1.
    if (FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::align)) != nullptr) {
        kind = (kind & ~0xFFFF) | ((cell.tableId & 0xFFFF) + 1);
    }
    const int32_t vertical = cell.tableId >> 16;
    if (vertical > 0) kind = (kind & 0xFFFF) | ((vertical << cellVerticalShift) & cellVerticalMask);
    column.kind = kind;
    column.extra = static_cast<int32_t>(cell.shading);
    ++table.cellNumber;
    if (header) {
        // The mark is added after kind was assigned above, which would wipe it, and tells
        // EndHeaderCellBold that this cell's bold is still to be ended.
        column.kind |= htmlHeaderCellMark;
        result = static_cast<int16_t>(result | reader->HandleTextTag(Tag(HtmlTextTag::b), nullptr, 0));
    }
    return result;
}

void StartOutermostTable(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    // Ends the paragraph in front of the table in its own format, so that the first row begins a
    // paragraph of its own.
    reader->centerCount = 0;
    reader->FlushRun();
    reader->SetParagraphFormat(&reader->currentParagraph, -1, 0);
    reader->BreakParagraph(true, false);
    reader->FlushRun();
    if (HtmlAttribute* align = FindHtmlAttribute(attributes, count, Attribute(HtmlAnchorAttribute::align))) {
        const int16_t code = reader->DecodeAlignment(align->value);
        // Known alignments other than center and right are noted as a mark around the table's
        // start.
        if (code >= 0 && code != Alignment(HtmlAlignment::center) && code != Alignment(HtmlAlignment::right)) {
            const int32_t at = reader->CurrentOffset();
            reader->AddMark(static_cast<int16_t>(FilterMarkType::alignedTable), at - 1, at + 1, nullptr, 0);
        }
    }
    // The scan appends the outermost table first, so its record will stand at the present size of
    // the list. With two records from an earlier table, first is 2 and tablesStarted becomes 3.
    const int32_t first = reader->tableList != nullptr ? GetMemorySize(reader->tableList) : 0;
    reader->PrescanTable(attributes, count);
    // Inside a table 13 ends a row, so paragraphs within a cell end with 10. EndTable goes back to
    // 13.
    reader->paragraphEndChar = 10;
    const int32_t start = reader->ImportFilter::CurrentOffset();
    // Keeps the surrounding paragraph and table state before the scanned record replaces it;
    // PopTableState brings them back.
    reader->PushTableState();
    reader->tableState = ReadRecord(reader, first);
    reader->tableState.cellsSeen = 0;  // now counts the tags of this reading
    // From here the range counts text offsets instead of input positions. Written to the list
    // below, rangeEnd is also no longer -1, which marks the record as paired.
    reader->tableState.rangeBegin = start;
    reader->tableState.rangeEnd = start;
    // What is open now belongs to the text around the table; UnwindToTable later closes just what
    // was opened above these depths.
    reader->tableState.indentDepth = reader->StackCount(reader->indentStack);
    reader->tableState.styleDepth = reader->StackCount(reader->styleStack);
    ChangeRecord(reader, first, [&](HtmlTableState& record) { record = reader->tableState; });
    reader->SetRowColumns(&reader->tableState.descriptor);
    reader->tableState.inRow = 0;
    reader->tableState.rowStart = start;
    reader->tablesStarted = first + 1;
}

// A table inside a cell: a nested text anchored by one mark byte, its rows collected in a state of their own.
bool StartNestedTable(HtmlImportFilter* reader, int32_t recordIndex) {
    const NestedTextRef nested = kxNewNestedText(reader->globals->memGlobals);
    // Nothing has been changed yet, so StartTable can go on as if the tag were not there.
    if (nested == nullptr) return false;
    NestedTextContext* context = UseRecord<NestedTextContext>(nested);
    // The text that holds the enclosing table, null for the main text. NestedTextDepth counts
    // along this chain.
    context->parentText = reader->tableState.nestedText;
    context->flags = context->flags | NestedTextFlags::holdsTable;
    context->attributes = context->attributes | nestedTableAttributes;
    // The new text's first runs name records of the document's tables; as the runs of any text they hold a use
    // of them, which the rows that replace them give back.
    const FormatRun firstStyle = UseRecords<FormatRun>(context->styleRuns)[0];
    UnuseMemory(context->styleRuns);
    const FormatRun firstPar = UseRecords<FormatRun>(context->parRuns)[0];
    UnuseMemory(context->parRuns);
    UnuseMemory(nested);
    DocumentRecord* const document = reader->documentRecord;
    if (firstStyle.index < GetMemorySize(document->styles)) {
        ++UseRecords<StyleInfo>(document->styles)[firstStyle.index].useCount;
        UnuseMemory(document->styles);
    }
    if (firstPar.index < GetMemorySize(document->pars)) {
        ++UseRecords<ParInfo>(document->pars)[firstPar.index].useCount;
        UnuseMemory(document->pars);
    }
    // After a table in the same cell the mark goes on a line of its own, and the anchor with it.
    if (reader->pendingCellBreak != 0) reader->BreakParagraph(true, false);
    // Taken after any line break and before the mark is put, so the anchor is the offset of the
    // mark itself.
    WithRecord<NestedTextContext>(
        nested, [&](NestedTextContext* record) { record->anchorOffset = reader->ImportFilter::CurrentOffset(); });
    reader->PutChar(nestedMarkByte);
    // The mark and the entry in nestedTexts belong to the enclosing text, so both are stored
    // before kxBeginImportState below opens a state for the nested one.
    reader->FlushRun();
    ImportState* state = UseRecord<ImportState>(reader->documentRecord->importState);
    const MemoryRef list = state->nestedTexts;
    UnuseMemory(reader->documentRecord->importState);
    *static_cast<NestedTextRef*>(AppendMemory(list, 1, false)) = nested;
    UnuseMemory(list);
    // This also saves importedLength, which is set to 0 below for the nested text and restored by
    // EndTable.
    reader->PushTableState();
    reader->tableState = ReadRecord(reader, recordIndex);
    reader->tableState.cellsSeen = 0;
    // Offsets count from the start of the nested text, which holds this table alone. Replacing the
    // -1 in rangeEnd also keeps PairedRecord from taking the record twice.
    reader->tableState.rangeBegin = 0;
    reader->tableState.rangeEnd = 0;
    reader->tableState.nestedText = nested;
    reader->tableState.indentDepth = reader->StackCount(reader->indentStack);
    reader->tableState.styleDepth = reader->StackCount(reader->styleStack);
    ChangeRecord(reader, recordIndex, [&](HtmlTableState& record) { record = reader->tableState; });
    reader->SetRowColumns(&reader->tableState.descriptor);
    reader->tableState.inRow = 0;
    reader->tableState.rowStart = 0;
    kxBeginImportState(reader->document, 0);
    reader->importedLength = 0;
    // Records passed over before this one are left behind for good and stay unpaired.
    reader->tablesStarted = recordIndex + 1;
    return true;
}

// A table tag inside a table before any of its cells: its border, width and colour join the table's.
void MergeTableAttributes(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    TableDescriptor extra{};
    reader->ParseTableAttributes(attributes, count, &extra);
    TableDescriptor& table = reader->tableState.descriptor;
    // Just the values that were given replace the table's; 0 stands for not given.
    if (extra.border != 0) table.border = extra.border;
    if (extra.tableWidth != 0) table.tableWidth = extra.tableWidth;
    if (extra.shading != 0) table.shading = extra.shading;
    // SetRowColumns has already copied the old border and shading into the columns, so they are
    // brought up to date here.
    for (TabStop& column : reader->currentParagraph.tabs) {
        column.leader = static_cast<int32_t>(table.border);
        column.extra = static_cast<int32_t>(table.shading);
    }
}

void StartTable(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    if (reader->tableDepth == 0) {
        StartOutermostTable(reader, attributes, count);
    } else {
        // A pair exists when the scan made a record at this very input position. A negative index,
        // or no room for the nested text, leads to reading on without the table.
        const int32_t paired = PairedRecord(reader);
        if (paired < 0 || !StartNestedTable(reader, paired)) {
            // A table read as if it were not there (too deep, or no room for its text) leaves the cells
            // already read as they are.
            if (reader->tableState.cellsSeen == 0) MergeTableAttributes(reader, attributes, count);
            return;
        }
    }
    reader->atCellStart = 1;
}

void EndTable(HtmlImportFilter* reader) {
    if (reader->tableDepth == 0) return;
    // The last row is ended first, so that the end offset taken below includes it. Without an open
    // table the end tag does nothing, as checked above.
    reader->EndTableRow();
    reader->tableState.inRow = 0;
    reader->paragraphEndChar = 13;
    reader->atCellStart = 1;
    const int32_t end = reader->ImportFilter::CurrentOffset();
    const NestedTextRef nested = reader->tableState.nestedText;
    ChangeRecord(reader, reader->tableState.listIndex, [&](HtmlTableState& record) { record.rangeEnd = end; });
    if (nested != nullptr) {
        // The collected rows are finished with the nested text entered, so that they go there and
        // not into the text around it. This has to come before PopTableState, which replaces the
        // state that names the text.
        kxEnterNestedText(reader->documentRecord, nested);
        kxFinishImportState(reader->document, 1, DrawMode::none);
        kxLeaveNestedText(reader->documentRecord);
        // Tells StartNestedTable that a table has just ended in this cell, so a table directly
        // after it starts on a new line.
        reader->pendingCellBreak = 1;
    }
    reader->PopTableState();
    // PopTableState has just loaded the enclosing state, so this is the length saved when the
    // nested table began. The outermost table wrote into the same text as its surroundings, so its
    // length simply goes on.
    if (nested != nullptr) reader->importedLength = reader->tableState.savedImportedLength;
    if (reader->tableDepth > 0) {
        reader->paragraphEndChar = 10;
        return;
    }
    reader->pendingCellBreak = 0;
    ParInfo& par = reader->currentParagraph;
    // The text after the table must not be formatted as a row, so columns and table fields are
    // cleared before the format is set.
    std::memset(par.tabs, 0, sizeof par.tabs);
    par.tabCount = 0;
    Descriptor(par) = TableDescriptor{};
    reader->SetParagraphFormat(&par, -1, 0);
    reader->BreakParagraph(false, false);
    reader->atCellStart = 0;
}

}  // namespace

// One table in the main text and maxNestingDepth nested ones.
int32_t HtmlMaxTableDepth() {
    return maxNestingDepth + 1;
}

// Puts the width into each of the four bytes as width plus 8. An empty value counts as 1 and gives
// 0x09090909; 3 gives 0x0B0B0B0B; 12 is limited to 7 and gives 0x0F0F0F0F; an absent value, 0 or
// less gives 0.
uint32_t HtmlBorderWord(const char* value) {
    if (value == nullptr) return 0;
    const int32_t n = value[0] == 0 ? 1 : std::min(ParseHtmlNumber(value), 7);
    if (n <= 0) return 0;
    const uint32_t side = static_cast<uint32_t>(n + 8);
    return side | side << 8 | side << 16 | side << 24;
}

// Reads the attributes of a table, row or cell tag alike into a descriptor and returns the
// colspan, or 0 when it is below 2. Shading and width are written only when given, so callers pass
// a cleared descriptor.
int32_t HtmlImportFilter::ParseTableAttributes(HtmlAttribute* list, int32_t count, TableDescriptor* descriptor) {
    descriptor->cellPadding = 2;
    if (HtmlAttribute* color = FindHtmlAttribute(list, count, Attribute(HtmlAnchorAttribute::bgcolor))) {
        descriptor->shading = DecodeColor(color->value, nullptr, false);
    }
    descriptor->border = HtmlBorderWord(ValueOf(list, count, Attribute(HtmlAnchorAttribute::border)));
    const uint32_t spacing = static_cast<uint32_t>(
        std::min(NonNegative(ValueOf(list, count, Attribute(HtmlAnchorAttribute::cellspacing))), 0xFFFF));
    const uint32_t padding = static_cast<uint32_t>(
        std::min(NonNegative(ValueOf(list, count, Attribute(HtmlAnchorAttribute::cellpadding))), 0xFFFF));
    // Spacing goes into the high half and padding into the low half, each limited to 16 bits:
    // spacing 2 and padding 5 give 0x00020005.
    descriptor->cellVerticalPadding = spacing << 16 | padding;
    if (const char* width = ValueOf(list, count, Attribute(HtmlAnchorAttribute::width))) {
        descriptor->tableWidth = ParseHtmlNumber(width);
    }
    descriptor->minRowHeight = NonNegative(ValueOf(list, count, Attribute(HtmlAnchorAttribute::height)));
    int32_t alignment = 0;
    if (HtmlAttribute* align = FindHtmlAttribute(list, count, Attribute(HtmlAnchorAttribute::align))) {
        alignment = std::max<int16_t>(DecodeAlignment(align->value), 0);
    }
    if (HtmlAttribute* valign = FindHtmlAttribute(list, count, Attribute(HtmlAnchorAttribute::valign))) {
        const int16_t vertical = DecodeAlignment(valign->value);
        if (vertical > 0) alignment |= vertical << 16;
    }
    // For the callers in this step tableId is no id but the packed alignments, horizontal in the
    // low 16 bits and vertical above. BeginRow and BeginCell take them apart.
    descriptor->tableId = alignment;
    const char* colspan = ValueOf(list, count, Attribute(HtmlAnchorAttribute::colspan));
    const int32_t span = colspan != nullptr ? ParseHtmlNumber(colspan) : 0;
    return span >= 2 ? span : 0;
}

// Appends the record of a table whose tag has just been read. The scan needs it complete at once,
// because the cells that follow are counted into it.
void HtmlImportFilter::AddTableRecord(HtmlAttribute* list, int32_t count) {
    HtmlTableState record{};
    record.rowKind = 1;
    record.indentDepth = StackCount(indentStack);
    record.styleDepth = StackCount(styleStack);
    ParseTableAttributes(list, count, &record.descriptor);
    // The count starts at 0 and grows with the cells of the scan.
    record.descriptor.tableColumns = 0;
    record.tableId = kxNewUniqueID(document);
    record.listIndex = GetMemorySize(tableList);
    record.rangeBegin = InputPosition();
    record.rangeEnd = unpaired;
    *static_cast<HtmlTableState*>(AppendMemory(tableList, 1, false)) = record;
    UnuseMemory(tableList);
}

void HtmlImportFilter::PrescanTableTag(int16_t index) {
    if (tableList == nullptr || GetMemorySize(tableList) == 0) return;
    // The innermost table the scan has open is the last record whose count is still growing; the scan passes
    // it through tableState.listIndex.
    ChangeRecord(this, tableState.listIndex, [&](HtmlTableState& record) {
        if (index == Tag(HtmlTableTag::td) || index == Tag(HtmlTableTag::th)) {
            // The widest row decides: rows of 2, 4 and 3 cells give 4 columns. A colspan is not
            // added in, so such a cell counts as one.
            ++record.cellNumber;
            ++record.cellsSeen;
            record.descriptor.tableColumns =
                std::max(record.descriptor.tableColumns, std::min(record.cellNumber, maxTabStops));
        } else if (index == Tag(HtmlTableTag::tr)) {
            record.cellNumber = 0;
            ++record.cellsSeen;
        }
    });
}

// Reads ahead from the outermost table tag to its end, or to the end of the input, to learn the
// column counts of it and the tables in it before any row is built. The bytes are recorded and
// then read again.
void HtmlImportFilter::PrescanTable(HtmlAttribute* list, int32_t count) {
    MemoryGlobals* const memory = globals->memGlobals;
    if (tableList == nullptr) tableList = kxAllocateNewRef(memory, sizeof(HtmlTableState), 0, tableListExtend, true);
    // Bytes still waiting in a replay are read before the source: they begin the recording.
    MemoryRef recording = kxAllocateNewRef(memory, 1, 0, recordingExtend, false);
    if (replayRef != nullptr && replayCount > 0) {
        std::memcpy(AppendMemory(recording, replayCount, false), replayCursor, static_cast<size_t>(replayCount));
        UnuseMemory(recording);
    }
    recordRef = recording;
    progressBase = startPosition + bytesRead;
    // The outermost record is added from the caller's attributes before the scan gets a list of
    // its own.
    AddTableRecord(list, count);

    const MemoryRef savedAttributes = attributes;
    const int32_t savedListIndex = tableState.listIndex;
    // ParseTag fills this list with each tag it meets; the separate one leaves the attributes of
    // the tag now being handled as they are.
    attributes = kxAllocateNewRef(memory, sizeof(HtmlAttribute), 0, 6, true);
    ++scanning;
    ScanStack scan{};
    scan.open[scan.depth++] = GetMemorySize(tableList) - 1;
    while (scan.depth > 0) {
        uint8_t byte = 0;
        // At the end of the input the tables still open are completed below, so a missing end tag
        // still leaves usable column counts.
        if (GetByte(&byte) != FailureCode::none) break;
        if (byte != '<') continue;
        Bool16 isEnd = 0;
        const int32_t code = ParseTag(&isEnd, nullptr);
        // The high half of the code names the tag list and the low half the tag in it; tags of
        // other lists do not matter to the scan.
        if ((code >> 16) != static_cast<int32_t>(HtmlTagList::table)) continue;
        tableState.listIndex = scan.open[scan.depth - 1];
        ScanTableTag(this, scan, static_cast<int16_t>(code & 0xFFFF), isEnd != 0);
    }
    while (scan.depth > 0) CompleteScannedTable(this, scan);
    --scanning;
    DisposeMemory(attributes);
    attributes = savedAttributes;
    // listIndex was lent to PrescanTableTag during the scan and goes back to the table state it
    // belongs to.
    tableState.listIndex = savedListIndex;
    // Starts the second reading with the recorded bytes.
    ReplayBytes(nullptr);
}

// Prepares currentParagraph for a new row from a descriptor and sets the cell count to 0. The
// columns of the row before are lost, so that row must have been ended.
void HtmlImportFilter::SetRowColumns(const TableDescriptor* descriptor) {
    ParInfo& par = currentParagraph;
    Descriptor(par) = *descriptor;
    std::memset(par.tabs, 0, sizeof par.tabs);
    par.tabCount = static_cast<uint16_t>(ColumnCount(*descriptor));
    // The width is the whole table's, whatever width the row's tag gave.
    par.tableWidth = tableState.descriptor.tableWidth;
    for (int32_t column = 0; column < par.tabCount; ++column) {
        par.tabs[column] = {tableState.rowKind, 0, static_cast<int32_t>(descriptor->border),
                            static_cast<int32_t>(descriptor->shading)};
    }
    tableState.cellNumber = 0;
}

void HtmlImportFilter::EndTableRow() {
    HtmlTableState& table = tableState;
    table.inRow = 0;
    // A row without cells writes nothing, which also makes a second call for the same row
    // harmless.
    if (table.cellNumber == 0) return;
    // Has to come before the tabs are filled up, since it finds the header cell by cellNumber,
    // which that loop advances.
    EndHeaderCellBold(this);
    pendingCellBreak = 0;
    ParInfo& row = currentParagraph;
    // Fills up missing cells so that each row has tabCount - 1 tabs: with 3 columns and one cell
    // read, cellNumber goes from 1 to 3 and two tabs are put before the row's end.
    for (; table.cellNumber < row.tabCount; ++table.cellNumber) PutChar('\t');
    PutChar(13);
    FlushRun();
    row.gridBorder = 0;
    row.tableWidth = table.descriptor.tableWidth;
    // The table's own id from AddTableRecord; the tableId in a parsed descriptor is packed
    // alignment.
    row.tableId = table.tableId;
    row.cellVerticalPadding = table.descriptor.cellVerticalPadding;
    // Cell contents may have left other indents in currentParagraph, and the row is one paragraph
    // for all its cells.
    row.rightIndent = globals->defaultPar.rightIndent;
    row.firstIndent = globals->defaultPar.firstIndent;
    if (table.nestedText != nullptr) row.justification = Justification::left;
    const int32_t end = ImportFilter::CurrentOffset();
    // The row begins where the last one ended, but not before the last paragraph run and not after
    // the present end.
    const int32_t start = std::clamp(table.rowStart, LastParagraphRunOffset(this), end);
    SetParagraphFormat(&row, start, 0);
    table.rowStart = ImportFilter::CurrentOffset();
    UnwindToTable(&table);
    for (TabStop& column : row.tabs) column.kind &= cellAlignmentMask;
    table.cellNumber = 0;
    centerCount = 0;
}

// Closes the indents and styles opened since the table began, so that an unclosed tag in one cell
// does not reach the next. Those opened before the table lie below the recorded depths and stay.
void HtmlImportFilter::UnwindToTable(const HtmlTableState* state) {
    while (StackCount(indentStack) > state->indentDepth) PopIndents();
    while (StackCount(styleStack) > state->styleDepth) PopStyle();
    definitionDepth = 0;
    listDepth = 0;
    fontNesting = 0;
}

void HtmlImportFilter::PushTableState() {
    HtmlTableState saved = tableState;
    saved.paragraph = currentParagraph;
    // These two are stored just in the saved copy; the running tableState is left as it was.
    saved.savedImportedLength = importedLength;
    *static_cast<HtmlTableState*>(AppendMemory(tableStack, 1, false)) = saved;
    UnuseMemory(tableStack);
    tableDepth = GetMemorySize(tableStack);
    maxTableDepth = std::max(maxTableDepth, tableDepth);
}

// The counterpart of PushTableState, but importedLength is left to the caller, since it changes
// back only when a nested text ends.
void HtmlImportFilter::PopTableState() {
    const int32_t count = StackCount(tableStack);
    if (count == 0) return;
    GetMemoryRecord(tableStack, count - 1, &tableState);
    currentParagraph = tableState.paragraph;
    DeleteMemory(tableStack, count - 1, 1);
    tableDepth = count - 1;
}

int16_t HtmlImportFilter::HandleTableTag(int16_t index, HtmlAttribute* list, int32_t count) {
    // A negative index is an end tag, with the tag's number as its absolute value.
    const bool end = index < 0;
    const int16_t tag = static_cast<int16_t>(end ? -index : index);
    if (tag == Tag(HtmlTableTag::table)) {
        if (end) {
            EndTable(this);
        } else {
            StartTable(this, list, count);
        }
        return 0;
    }
    // Rows and cells mean nothing outside a table; their text stays.
    if (tableDepth == 0) return 0;
    if (tag == Tag(HtmlTableTag::tr)) {
        if (end) {
            // The row is not ended yet. The next row, a cell without a tr or the table's end does
            // that, and until then text still goes into the last cell.
            tableState.inRow = 0;
            atCellStart = 1;
            centerCount = 0;
        } else {
            BeginRow(this, list, count);
        }
        return 0;
    }
    if (end) return 0;
    return BeginCell(this, tag == Tag(HtmlTableTag::th), list, count);
}

HtmlTableState* HtmlImportFilter::FindTableRecord(int32_t depth) {
    if (tableList == nullptr) return nullptr;
    const std::span records = UseRecords<HtmlTableState>(tableList);
    HtmlTableState* found = nullptr;
    for (HtmlTableState& record : records) {
        // During the fitting inRow means fitted: FitEachTableAlone clears it and FitTablesInOrder
        // sets it. The first match in input order is the next unfitted table of this depth;
        // unpaired records are passed over.
        if (record.inRow == 0 && record.rangeEnd != unpaired && NestedTextDepth(record.nestedText) == depth) {
            found = &record;
            break;
        }
    }
    UnuseMemory(tableList);
    return found;
}

// A table in the main text has depth 0, one in a cell of that table depth 1. The bound ends the
// walk on a chain longer than tables can nest.
int32_t HtmlImportFilter::NestedTextDepth(MemoryRef nestedText) {
    int32_t depth = 0;
    for (MemoryRef text = nestedText; text != nullptr && depth <= HtmlMaxTableDepth(); ++depth) {
        text = WithRecord<NestedTextContext>(text, [](NestedTextContext* record) { return record->parentText; });
    }
    return depth;
}

void HtmlImportFilter::CloseOpenTables() {
    // Nested tables are closed as at their end tags, innermost first, so that their rows reach their nested
    // texts and the text around them its own state. The outermost table's last row stays unended.
    while (tableDepth > 1) EndTable(this);
    if (tableDepth == 0) return;
    FlushRun();
    // The end of the last complete row, limited in the same way as the start of a row in
    // EndTableRow. Text beyond it belongs to the unended row.
    const int32_t rowsEnd =
        std::clamp(tableState.rowStart, LastParagraphRunOffset(this), ImportFilter::CurrentOffset());
    // Has to be written before PopTableState, which replaces the listIndex of this table.
    ChangeRecord(this, tableState.listIndex, [&](HtmlTableState& record) { record.rangeEnd = rowsEnd; });
    PopTableState();
    paragraphEndChar = 13;
    pendingCellBreak = 0;
    // The text of the unended row is an ordinary paragraph.
    if (rowsEnd < ImportFilter::CurrentOffset()) {
        ParInfo& par = currentParagraph;
        std::memset(par.tabs, 0, sizeof par.tabs);
        par.tabCount = 0;
        Descriptor(par) = TableDescriptor{};
        SetParagraphFormat(&par, rowsEnd, 0);
    }
}

namespace {

// A target that held text is read through a scratch document, which has no page of its own: the tables
// are fitted to the page of the target they go to.
void LendTargetPage(HtmlImportFilter* reader) {
    DocumentRecord* const record = reader->documentRecord;
    DocumentRecord* const target = reader->targetRecord;
    // Nothing is lent when the reader writes straight into the target, when its document already
    // has a page, or when the target has none to give.
    if (record != target && record->pageArea != nullptr && ShapeIsEmpty(record->pageArea) &&
        !ShapeIsEmpty(target->pageArea)) {
        Rectangle page{};
        GetMemoryRecord(target->pageArea, 0, &page);
        SetShapeRect(record->pageArea, &page);
    }
}

// A table left unpaired, or whose range ends before it begins, keeps its columns as they were read.
bool HasFittableRange(const HtmlTableState& table) {
    return table.rangeEnd != unpaired && table.rangeEnd >= table.rangeBegin;
}

// The first fitting, without sharing the width out, of every table in input order. Notes the nesting depth of
// each table in `depths`, marks all of them unfitted, and returns the deepest.
int32_t FitEachTableAlone(HtmlImportFilter* reader, MemoryRef depths, int32_t count) {
    DocumentRecord* const record = reader->documentRecord;
    int32_t deepest = 0;
    for (int32_t index = 0; index < count; ++index) {
        HtmlTableState table = ReadRecord(reader, index);
        const int32_t depth = reader->NestedTextDepth(table.nestedText);
        UseRecords<int32_t>(depths)[static_cast<size_t>(index)] = depth;
        UnuseMemory(depths);
        deepest = std::max(deepest, depth);
        // Clears what reading left in inRow, which from now on tells whether the table is fitted.
        // Unpaired tables are cleared as well, before they are passed over.
        ChangeRecord(reader, index, [](HtmlTableState& r) { r.inRow = 0; });
        if (!HasFittableRange(table)) continue;
        // The range counts offsets in the table's own text, so that text must be the current one
        // while it is fitted. The path leads back afterwards.
        const MemoryRef path =
            table.nestedText != nullptr ? kxMakeNestedTextCurrent(record, table.nestedText, 0) : nullptr;
        const OffsetPair range{table.rangeBegin, table.rangeEnd};
        FitTableColumnsInPlace(record, &range, false);
        if (table.nestedText != nullptr) kxRestoreNestingPath(record, path);
    }
    return deepest;
}

// Appends to `order` the index of every table, depth by depth and in input order within a depth.
void OrderTablesByDepth(MemoryRef order, MemoryRef depths, int32_t count, int32_t deepest) {
    // Depths of 0, 1, 2, 1, 0 give the order 0, 4, 1, 3, 2.
    for (int32_t depth = 0; depth <= deepest; ++depth) {
        for (int32_t index = 0; index < count; ++index) {
            if (UseRecords<int32_t>(depths)[static_cast<size_t>(index)] != depth) {
                UnuseMemory(depths);
                continue;
            }
            UnuseMemory(depths);
            *static_cast<int32_t*>(AppendMemory(order, 1, false)) = index;
            UnuseMemory(order);
        }
    }
}

// The proportional fitting, in `order`; a nested text is laid out again at once, then wraps and ends with a
// paragraph end. Marks each table fitted.
void FitTablesInOrder(HtmlImportFilter* reader, MemoryRef order) {
    DocumentRecord* const record = reader->documentRecord;
    const int32_t ordered = GetMemorySize(order);
    for (int32_t at = 0; at < ordered; ++at) {
        int32_t index = 0;
        GetMemoryRecord(order, at, &index);
        const HtmlTableState table = ReadRecord(reader, index);
        if (!HasFittableRange(table)) continue;
        const NestedTextRef nested = table.nestedText;
        const MemoryRef path = nested != nullptr ? kxMakeNestedTextCurrent(record, nested, 0) : nullptr;
        const OffsetPair range{table.rangeBegin, table.rangeEnd};
        FitTableColumnsInPlace(record, &range, true);
        // Each nested text holds one table; the main text is laid out again once, by the caller.
        if (nested != nullptr) kxInvalidateTextLevel(record, 0, record->textLength);
        if (nested != nullptr) {
            kxRestoreNestingPath(record, path);
            NestedTextContext* context = UseRecord<NestedTextContext>(nested);
            context->attributes =
                (context->attributes & ~DocumentAttribute::noWrap) | DocumentAttribute::endsWithParagraphEnd;
            UnuseMemory(nested);
        }
        // Set after the fitting, so FindTableRecord still finds the table while its own columns
        // are being fitted.
        ChangeRecord(reader, index, [](HtmlTableState& r) { r.inRow = 1; });
    }
}

}  // namespace

// Fits the columns of all imported tables once the text is in place: first each alone, then in
// proportion from the outside in. The list is given up at the end, so a further call does nothing
// until new tables are read.
void HtmlImportFilter::FitImportedTables() {
    if (tableList == nullptr) return;
    DocumentRecord* const record = documentRecord;
    // Comes before any fitting, which needs a page to measure against.
    LendTargetPage(this);
    const int32_t count = GetMemorySize(tableList);
    // The tables of each depth, in input order; enclosing tables are fitted before those nested in them.
    MemoryRef order = kxAllocateNewRef(globals->memGlobals, sizeof(int32_t), 0, 8, false);
    // One entry for each table, filled by the first fitting and read by the ordering, so these
    // steps cannot change places.
    MemoryRef depths = kxAllocateNewRef(globals->memGlobals, sizeof(int32_t), count, 0, true);
    const int32_t deepest = FitEachTableAlone(this, depths, count);
    OrderTablesByDepth(order, depths, count, deepest);
    FitTablesInOrder(this, order);
    DisposeMemory(order);
    DisposeMemory(depths);
    tableList = DisposeMemory(tableList);
    // The main text is laid out again here, once for all its tables, and before the final refit.
    kxInvalidateTextLevel(record, 0, record->textLength);
    kxRefitTables(document, 1, 0);
}

}  // namespace kx
