// Seeded random edits over texts that hold tables and nested texts. After every step, rules that hold for any
// input: each table row holds its column count less one TABs and ends with a paragraph end, each mark has its
// nested text and each listed nested text its mark, the runs agree with the text, and the lines cover it once.
// Every step the engine records is undone and redone, and must give back the state before and after exactly:
// text, formats, table rows and the nested texts with their own contents.
#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "document/editing/copy_paste.h"
#include "document/editing/undo.h"
#include "document/formats/par_info.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_text.h"
#include "document/tables/rows_columns.h"
#include "document/tables/structure.h"
#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "layout/area_shapes.h"
#include "layout/layout_probe.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

constexpr char mark = '\x07';

// What undo must give back of one text: its bytes, a little of each byte's style, each byte's paragraph with
// its whole table part (descriptor and column records), and the nested texts of its marks in order.
struct Snapshot {
    std::string text;
    std::vector<std::string> styles;
    std::vector<std::string> pars;
    std::vector<Snapshot> nested;
};

bool operator==(const Snapshot& a, const Snapshot& b) {
    return a.text == b.text && a.styles == b.styles && a.pars == b.pars && a.nested == b.nested;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (const char byte : text) {
        out += byte == '\r'   ? std::string("|")
               : byte == '\t' ? std::string("^")
               : byte == mark ? std::string("@")
                              : std::string(1, byte);
    }
    return out;
}

// Where two snapshots first differ, for the failure message.
std::string Difference(const Snapshot& got, const Snapshot& want, const std::string& path = "main") {
    if (got.text != want.text)
        return path + ": text \"" + Printable(got.text) + "\", not \"" + Printable(want.text) + "\"";
    const auto styles = std::ranges::mismatch(got.styles, want.styles);
    if (styles.in1 != got.styles.end())
        return path + ": style of byte " + std::to_string(styles.in1 - got.styles.begin());
    const auto pars = std::ranges::mismatch(got.pars, want.pars);
    if (pars.in1 != got.pars.end())
        return path + ": paragraph of byte " + std::to_string(pars.in1 - got.pars.begin()) + " in \"" +
               Printable(got.text) + "\"";
    if (got.nested.size() != want.nested.size())
        return path + ": " + std::to_string(got.nested.size()) + " nested texts, not " +
               std::to_string(want.nested.size());
    for (size_t i = 0; i < got.nested.size(); ++i) {
        if (!(got.nested[i] == want.nested[i]))
            return Difference(got.nested[i], want.nested[i], path + "/" + std::to_string(i));
    }
    return "nothing";
}

std::string StyleKey(const StyleInfo& style) {
    return std::to_string(AttributeWord(style, StyleAttribute::bold)) + "/" + std::to_string(style.pointSize);
}

// The paragraph's indent and justification, and its table part as raw bytes: the 16 descriptor words, the
// record count and the column records in use.
std::string ParKey(const ParInfo& par) {
    std::string key = std::to_string(par.leftIndent) + "/" + std::to_string(static_cast<int>(par.justification)) + "/";
    key.append(reinterpret_cast<const char*>(&par.tableColumns), sizeof(TableDescriptor));
    key.append(reinterpret_cast<const char*>(&par.tabCount), sizeof par.tabCount);
    key.append(reinterpret_cast<const char*>(par.tabs), sizeof(TabStop) * std::min<size_t>(par.tabCount, maxTabStops));
    return key;
}

class RandomStructureTest : public DocumentFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void StartEngine() override {
        DocumentFixture::StartEngine();
        globals.maxBlockSize = 96;  // several blocks, each row still within one
    }
    void SetUp() override {
        EngineFixture::SetUp();
        const Rectangle page{0, 0, 100000, 600};
        Shape shape = kxRectToShape(&memory, &page);
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, shape, nullptr, DocumentAttribute{});
        kxDisposeShape(shape);
        ASSERT_NE(document, nullptr);
    }

    // Back to the main text from wherever an operation left the document.
    void LeaveAll() {
        DisposeNonNilMemory(kxSaveNestingPath(Record(), true));
        Release();
    }

    std::vector<NestedTextRef> NestedTexts() {
        std::vector<NestedTextRef> texts;
        DocumentRecord* const record = Record();
        for (int32_t n = 1;; ++n) {
            const NestedTextRef text = kxGetIndNestedText(record, n);
            if (text == nullptr) break;
            texts.push_back(text);
        }
        Release();
        return texts;
    }

    // The snapshot of the current text, its nested texts entered and left in turn.
    Snapshot Take() {
        Snapshot shot;
        shot.text = DocumentText(document);
        for (const uint16_t index : StyleIndexes(document)) {
            StyleInfo style{};
            kxGetStyleRecord(document, index, &style);
            shot.styles.push_back(StyleKey(style));
        }
        for (const uint16_t index : ParIndexes(document)) {
            ParInfo par{};
            kxGetParRecord(document, index, &par);
            shot.pars.push_back(ParKey(par));
        }
        for (const NestedTextRef text : NestedTexts()) {
            kxEnterNestedText(Record(), text);
            Release();
            shot.nested.push_back(Take());
            kxLeaveNestedText(Record());
            Release();
        }
        return shot;
    }

    // The uses the runs of every text make of each style and paragraph record; the texts share the tables.
    struct Uses {
        std::vector<int32_t> styles;
        std::vector<int32_t> pars;
    };

    // The rules of the current text and, entered in turn, of every nested text below it.
    void ExpectTextSound(const std::string& where, NestedTextRef self, Uses& uses) {
        SCOPED_TRACE(where);
        const std::string text = DocumentText(document);
        const auto length = static_cast<int32_t>(text.size());
        const std::basic_string<uint16_t> pars = ParIndexes(document);
        DocumentRecord* const record = Record();
        // The blocks tile the text; the runs start at 0, stay in order and end with a terminator past it.
        int32_t expectedStart = 0;
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            EXPECT_EQ(block.startOffset, expectedStart) << "a block starts where the one before ends";
            if (block.textRef != nullptr) {
                EXPECT_EQ(GetByteSize(block.textRef), block.endOffset - block.startOffset);
            }
            expectedStart = block.endOffset;
        }
        UnuseMemory(record->textBlocks);
        EXPECT_EQ(expectedStart, length) << "the last block ends at the text length";
        for (auto [list, counted] : {std::pair{record->styleRuns, &uses.styles}, {record->parRuns, &uses.pars}}) {
            const std::span runs = UseRecords<FormatRun>(list);
            EXPECT_EQ(runs.front().offset, 0);
            EXPECT_EQ(runs.back().offset, length + 2) << "the terminator";
            for (size_t i = 0; i + 1 < runs.size(); ++i) {
                if (i > 0) {
                    EXPECT_LE(runs[i - 1].offset, runs[i].offset) << "run " << i;
                }
                EXPECT_LE(runs[i].offset, length) << "run " << i;
                if (runs[i].index < counted->size())
                    ++(*counted)[runs[i].index];
                else
                    ADD_FAILURE() << "run " << i << " names no record";
            }
            UnuseMemory(list);
        }
        Release();
        // Every table row: its column count less one TABs, ended by a paragraph end.
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\r', start);
            const size_t last = end == std::string::npos ? text.size() - 1 : end;
            ParInfo par{};
            kxGetParRecord(document, pars[last], &par);
            if (par.tableColumns != 0) {
                const std::string row = text.substr(start, last + 1 - start);
                EXPECT_NE(end, std::string::npos) << "the table row at " << start << " has no paragraph end";
                EXPECT_LE(par.tableColumns, maxTableColumns);
                EXPECT_EQ(std::ranges::count(row, '\t'), par.tableColumns - 1)
                    << "row at " << start << " \"" << Printable(row) << "\" of " << par.tableColumns << " columns in \""
                    << Printable(text) << "\"";
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // Every block lists exactly one nested text per mark, each with this text as its parent.
        for (const TextBlock& block : UseRecords<TextBlock>(Record()->textBlocks)) {
            const auto* const bytes = static_cast<const char*>(UseMemory(block.textRef));
            const auto marks = std::count(bytes, bytes + GetMemorySize(block.textRef), mark);
            UnuseMemory(block.textRef);
            const int32_t listed = block.nestedTextList != nullptr ? GetMemorySize(block.nestedTextList) : 0;
            EXPECT_EQ(listed, marks) << "marks and nested texts of the block at " << block.startOffset;
            for (int32_t i = 0; i < listed; ++i) {
                NestedTextRef entry = nullptr;
                GetMemoryRecord(block.nestedTextList, i, &entry);
                ASSERT_NE(entry, nullptr) << "entry " << i << " of the block at " << block.startOffset;
                EXPECT_EQ(CurrentRecord(entry).parentText, self) << "the parent of entry " << i;
            }
        }
        UnuseMemory(Record()->textBlocks);
        Release();
        Release();
        for (const NestedTextRef text : NestedTexts()) {
            kxEnterNestedText(Record(), text);
            Release();
            ExpectTextSound("nested", text, uses);
            kxLeaveNestedText(Record());
            Release();
        }
    }

    // The rules of every text, and each record holding at least the uses of all runs (record 0 and the records
    // named styles keep hold one more). A nested text an undo record saved holds uses of its own, which it cannot
    // give back when it goes with the record, so a record can hold more; never fewer, which would let a tidy drop
    // a record still in use.
    void ExpectSound(const std::string& where) {
        DocumentRecord* const record = Record();
        const std::span styles = UseRecords<StyleInfo>(record->styles);
        const std::span pars = UseRecords<ParInfo>(record->pars);
        Uses uses{std::vector<int32_t>(styles.size()), std::vector<int32_t>(pars.size())};
        for (size_t i = 0; i < styles.size(); ++i) uses.styles[i] = i == 0 || styles[i].styleId > 0 ? 1 : 0;
        for (size_t i = 0; i < pars.size(); ++i) uses.pars[i] = i == 0 || pars[i].parId > 0 ? 1 : 0;
        UnuseMemory(record->styles);
        UnuseMemory(record->pars);
        Release();
        ExpectTextSound(where, nullptr, uses);
        WithRecord<DocumentRecord>(document, [&](DocumentRecord* d) {
            const std::span styleRecords = UseRecords<StyleInfo>(d->styles);
            for (size_t i = 0; i < styleRecords.size(); ++i)
                EXPECT_GE(styleRecords[i].useCount, uses.styles[i]) << where << ": style record " << i;
            UnuseMemory(d->styles);
            const std::span parRecords = UseRecords<ParInfo>(d->pars);
            for (size_t i = 0; i < parRecords.size(); ++i)
                EXPECT_GE(parRecords[i].useCount, uses.pars[i]) << where << ": paragraph record " << i;
            UnuseMemory(d->pars);
        });
    }

    // The main text laid out in place covers its text exactly once.
    void ExpectLaidOut(const std::string& where) {
        DocumentRecord* const record = Record();
        LayOutAll(record);
        SCOPED_TRACE(where);
        ExpectCovered(record);
        Release();
    }

    void Select(int32_t anchor, int32_t other) {
        kxSetSelection(document, anchor, other, SelectionModifiers{}, DrawMode::none);
    }
    bool InTable(int32_t offset) { return kxOffsetInTable(document, offset) != 0; }

    void InsertTable(int32_t offset, int32_t columns, int32_t rows) {
        TableDescriptor descriptor{};
        descriptor.tableColumns = columns;
        descriptor.tableColumnWidth = 40;
        kxInsertTable(document, offset, &descriptor, rows, DrawMode::none);
    }
    NestedTextRef InsertNested(int32_t offset, const std::string& bytes) {
        const NestedTextRef text = kxNewNestedText(&memory);
        EXPECT_NE(text, nullptr);
        kxInsertNestedText(document, text, offset, 0, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int32_t>(bytes.size()), DrawMode::none);
        return text;
    }
    void Type(char key) {
        kxInsert(document, reinterpret_cast<const uint8_t*>(&key), 1, currentPosition, InsertMode::typedAtOnce, 0,
                 DrawMode::none);
    }

    // A second document for pastes from outside: a plain paragraph, a 3-column table of two rows with text in
    // its cells, a nested text and a plain paragraph after.
    DocumentRef MakeSource() {
        const DocumentRef main = document;
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        const DocumentRef source = document;
        Insert("Head\rtail", 0);
        InsertTable(5, 3, 2);
        Insert("x", 5);
        Insert("yy", 7);
        Insert("z", 10);
        InsertNested(static_cast<int32_t>(DocumentText(document).size()) - 2, "inner");
        document = main;
        return source;
    }
};

std::string RandomLetters(std::mt19937& random, int32_t length, bool breaks) {
    static constexpr char letters[] = "abcdefgh ijk";
    static constexpr char withBreaks[] = "abcdefgh ijk\r";
    const char* const alphabet = breaks ? withBreaks : letters;
    const size_t size = breaks ? sizeof withBreaks - 1 : sizeof letters - 1;
    std::uniform_int_distribution<size_t> pick(0, size - 1);
    std::string bytes(static_cast<size_t>(length), ' ');
    for (char& byte : bytes) byte = alphabet[pick(random)];
    return bytes;
}

TEST_P(RandomStructureTest, RowsMarksAndUndoHoldThroughRandomEdits) {
    std::mt19937 random(GetParam());
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const DocumentRef source = MakeSource();
    Insert("First paragraph\rsecond one\r", 0);
    InsertTable(16, 3, 2);
    InsertNested(3, "nest");
    ExpectSound("start");
    int32_t records = 0;
    for (int step = 0; step < 300; ++step) {
        const std::string text = DocumentText(document);
        const auto length = static_cast<int32_t>(text.size());
        const Snapshot before = Take();
        const int32_t a = pick(0, length);
        const int32_t b = pick(0, 3) == 0 ? a : std::clamp(a + pick(-25, 25), 0, length);
        const int32_t low = std::min(a, b);
        const int32_t high = std::max(a, b);
        const bool touchesTable = InTable(low) || InTable(high) || (low > 0 && InTable(low - 1));
        const int kind = length > 400 ? pick(1, 12) : pick(0, 12);
        std::string what;
        UndoRef record = nullptr;
        if (kind == 0) {
            // Plain bytes over the selection; paragraph ends only where no table is near.
            Select(a, b);
            const std::string bytes = RandomLetters(random, pick(1, 30), !touchesTable);
            int32_t count = static_cast<int32_t>(bytes.size());
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insert), &count);
            Insert(bytes, currentPosition);
            what = "insert \"" + Printable(bytes) + "\" over " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 1) {
            // Typed keys, the next-cell key, backspace and forward delete; a next-cell key ends the run, since
            // it moves the caret without typing.
            Select(a, b);
            static constexpr char keys[] = "ab c\t\r\x08\x08\x7f\x7f";
            const int count = pick(1, 6);
            what = "type \"";
            for (int k = 0; k < count; ++k) {
                const char key = keys[pick(0, sizeof keys - 2)];
                int32_t caret = 0;
                int32_t other = 0;
                kxGetSelection(document, &caret, &other);
                what += key == '\x08' ? "<bs>" : key == '\x7f' ? "<del>" : Printable(std::string(1, key));
                // Over a selection the key goes where its deletion leaves the caret, which may be in a cell.
                if (key == '\t' && (InTable(caret) || (k == 0 && a != b && touchesTable))) {
                    Type(key);
                    break;
                }
                const UndoVerb verb = key == '\x08'   ? UndoVerb::backspace
                                      : key == '\x7f' ? UndoVerb::forwardDelete
                                                      : UndoVerb::typing;
                // A record covers one run of keys of one kind: another kind would start it afresh.
                if (record != nullptr && kxGetUndoVerb(record) != static_cast<int16_t>(verb)) break;
                record = kxPrepareUndo(document, static_cast<int16_t>(verb), record);
                Type(key);
            }
            what += "\" over " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 2 || kind == 3) {
            // A deletion, sometimes of two ranges.
            if (a == b) continue;
            Select(a, b);
            std::string second;
            if (pick(0, 2) == 0 && high + 3 < length) {
                const int32_t c = high + 2;
                const int32_t e = std::min(c + pick(1, 12), length);
                kxSetSelection(document, c, e, SelectionModifiers::addRange, DrawMode::none);
                second = " and " + std::to_string(c) + "," + std::to_string(e);
            }
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::clear), nullptr);
            kxDelete(document, nullptr, DrawMode::none);
            what = "clear " + std::to_string(a) + "," + std::to_string(b) + second;
        } else if (kind == 4 || kind == 5) {
            // A copy of a range of this text or of the other, pasted over the selection.
            const bool outside = pick(0, 1) == 0;
            const DocumentRef from = outside ? source : document;
            const int32_t fromLength = kxTextSize(from);
            if (fromLength == 0) continue;
            const int32_t begin = pick(0, fromLength - 1);
            const OffsetPair range{begin, std::min(begin + pick(1, 30), fromLength)};
            const DocumentRef copy = kxCopy(from, &range);
            ASSERT_NE(copy, nullptr);
            Select(a, b);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::paste), copy);
            kxPaste(document, copy, currentPosition, 0, DrawMode::none);
            kxDispose(copy);
            what = std::string("paste ") + std::to_string(range.begin) + "," + std::to_string(range.end) + " of " +
                   (outside ? "the other" : "itself") + " over " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 6) {
            if (a == b) continue;
            Select(a, b);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr);
            if (pick(0, 1) == 0) {
                StyleInfo style{};
                StyleInfo mask{};
                AttributeWord(style, StyleAttribute::bold) = static_cast<int16_t>(pick(0, 1));
                AttributeWord(mask, StyleAttribute::bold) = -1;
                style.pointSize = ToFixed(pick(5, 7) * 2);
                mask.pointSize = -1;
                kxSetStyleInfo(document, nullptr, &style, &mask, DrawMode::none);
            } else {
                ParInfo par{};
                ParInfo mask{};
                par.leftIndent = pick(0, 3) * 10;
                mask.leftIndent = -1;
                kxSetParInfo(document, nullptr, &par, &mask, DrawMode::none);
            }
            what = "format " + std::to_string(a) + "," + std::to_string(b);
        } else if (kind == 7) {
            // A table at the caret; inside a cell it goes into a nested text there.
            const int32_t columns = pick(1, 4);
            const int32_t rows = pick(1, 3);
            const bool nests = InTable(a);
            OffsetPair inserted{a, nests ? 1 : columns * rows + (a > 0 && text[static_cast<size_t>(a) - 1] != '\r')};
            Select(a, a);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insertAt), &inserted);
            InsertTable(a, columns, rows);
            LeaveAll();
            what = "table " + std::to_string(columns) + "x" + std::to_string(rows) + " at " + std::to_string(a);
        } else if (kind == 8) {
            // Rows and columns: the engine keeps no record of these.
            if (!InTable(a)) continue;
            const int32_t rows = kxCountTableRows(document, a);
            const int32_t columns = kxCountTableColumns(document, a);
            switch (pick(0, 3)) {
                case 0: kxInsertTableRow(document, a, pick(0, rows), DrawMode::none); break;
                case 1: kxDeleteTableRow(document, a, pick(0, rows - 1), DrawMode::none); break;
                case 2: kxInsertTableColumn(document, a, pick(0, columns), nullptr, DrawMode::none); break;
                default: kxDeleteTableColumn(document, a, pick(0, columns - 1), DrawMode::none); break;
            }
            what = "rows or columns at " + std::to_string(a);
        } else if (kind == 9) {
            // Column properties go through the paragraph formats and undo as a format change.
            if (!InTable(a)) continue;
            Select(a, a);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::format), nullptr);
            const int32_t column = pick(0, kxCountTableColumns(document, a) - 1);
            switch (pick(0, 2)) {
                case 0: kxSetTableCellBorder(document, a, column, 0x01010101u * pick(0, 2), DrawMode::none); break;
                case 1:
                    kxSetTableCellShading(document, a, column, static_cast<ColorRef>(pick(1, 9) * 0x111111),
                                          DrawMode::none);
                    break;
                default: kxSetTableColumnAlignment(document, a, column, pick(0, 3), DrawMode::none); break;
            }
            what = "column property at " + std::to_string(a);
        } else if (kind == 10) {
            // A nested text at the caret, with text of its own.
            OffsetPair inserted{a, 1};
            Select(a, a);
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insertAt), &inserted);
            InsertNested(a, RandomLetters(random, pick(0, 8), false));
            LeaveAll();
            what = "nested text at " + std::to_string(a);
        } else {
            // Typing or backspace inside a nested text.
            const std::vector<NestedTextRef> texts = NestedTexts();
            if (texts.empty()) continue;
            const NestedTextRef text = texts[static_cast<size_t>(pick(0, static_cast<int32_t>(texts.size()) - 1))];
            const int32_t size = CurrentRecord(text).textLength;
            const int32_t at = pick(0, size);
            kxSetSelectionInNestedText(document, text, at, at, SelectionModifiers{}, DrawMode::none);
            const bool backspace = pick(0, 2) == 0;
            for (int k = pick(1, 4); k > 0; --k) {
                record = kxPrepareUndo(
                    document, static_cast<int16_t>(backspace ? UndoVerb::backspace : UndoVerb::typing), record);
                Type(backspace ? '\x08' : 'q');
            }
            LeaveAll();
            what = std::string(backspace ? "backspace" : "type") + " in a nested text at " + std::to_string(at);
        }
        LeaveAll();
        const std::string where = "step " + std::to_string(step) + ": " + what;
        ExpectSound(where);
        if (HasFailure()) break;
        if (record != nullptr) {
            ++records;
            const Snapshot after = Take();
            const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
            LeaveAll();
            ExpectSound(where + ", undone");
            const Snapshot undone = Take();
            EXPECT_TRUE(undone == before) << where << ", undone: " << Difference(undone, before);
            EXPECT_NE(redo, nullptr) << where;
            const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
            LeaveAll();
            ExpectSound(where + ", redone");
            const Snapshot redone = Take();
            EXPECT_TRUE(redone == after) << where << ", redone: " << Difference(redone, after);
            kxDisposeUndo(record);
            kxDisposeUndo(redo);
            kxDisposeUndo(again);
        }
        ExpectLaidOut(where);
        if (HasFailure()) break;
    }
    EXPECT_GT(records, 50);
    kxDispose(source);
}

// Undo saves the exact text a change removes: a copy made for a record is not completed to whole rows, or a
// mark in a cell would come back padded with TABs and land in another cell.
TEST_F(RandomStructureTest, RedoOfATableInACellPutsItsMarkBackInTheCell) {
    Insert("ab\r", 0);
    InsertTable(3, 3, 2);  // "ab|^^|^^|"
    OffsetPair inserted{4, 1};
    Select(4, 4);
    const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::insertAt), &inserted);
    InsertTable(4, 2, 1);  // in the second cell: a nested text holding the table
    LeaveAll();
    ASSERT_EQ(DocumentText(document), "ab\r\t\x07\t\r\t\t\r");
    const Snapshot after = Take();
    const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
    LeaveAll();
    EXPECT_EQ(DocumentText(document), "ab\r\t\t\r\t\t\r");
    const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
    LeaveAll();
    const Snapshot redone = Take();
    EXPECT_TRUE(redone == after) << Difference(redone, after);
    ExpectSound("redone");
    kxDisposeUndo(record);
    kxDisposeUndo(redo);
    kxDisposeUndo(again);
}

// Kept cases of faults the random steps found. Each makes one record; undo must give back the state before and
// redo the state after, exactly.
class KeptStructureCase : public RandomStructureTest {
protected:
    void SetUp() override {
        RandomStructureTest::SetUp();
        Insert("ab\r", 0);
    }
    // A two-column table at the text's end, its cells filled from `cells` (row by row).
    void TableWith(const std::vector<std::string>& cells) {
        const auto start = static_cast<int32_t>(DocumentText(document).size());
        InsertTable(start, 2, static_cast<int32_t>(cells.size() + 1) / 2);
        int32_t at = start;
        for (const std::string& cell : cells) {
            Insert(cell, at);
            at += static_cast<int32_t>(cell.size()) + 1;
        }
    }
    DocumentRef CopyOf(const std::string& bytes) {
        const DocumentRef main = document;
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
        Insert(bytes, 0);
        const DocumentRef copy = document;
        document = main;
        return copy;
    }
    template <typename Change>
    void ExpectUndoRedo(const std::string& want, Change change) {
        const Snapshot before = Take();
        const UndoRef record = change();
        LeaveAll();
        EXPECT_EQ(Printable(DocumentText(document)), Printable(want));
        ASSERT_NE(record, nullptr);
        ExpectSound("after");
        const Snapshot after = Take();
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        LeaveAll();
        ExpectSound("undone");
        const Snapshot undone = Take();
        EXPECT_TRUE(undone == before) << "undone: " << Difference(undone, before);
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        LeaveAll();
        const Snapshot redone = Take();
        EXPECT_TRUE(redone == after) << "redone: " << Difference(redone, after);
        kxDisposeUndo(record);
        kxDisposeUndo(redo);
        kxDisposeUndo(again);
    }
    UndoRef PasteOver(int32_t anchor, int32_t other, DocumentRef copy) {
        Select(anchor, other);
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::paste), copy);
        kxPaste(document, copy, currentPosition, 0, DrawMode::none);
        kxDispose(copy);
        return record;
    }
    // Clears the selection as a host would, with its undo record.
    UndoRef ClearSelection() {
        const UndoRef record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::clear), nullptr);
        kxDelete(document, nullptr, DrawMode::none);
        return record;
    }
    UndoRef Keys(int32_t anchor, int32_t other, UndoVerb verb, const std::string& keys) {
        Select(anchor, other);
        UndoRef record = nullptr;
        for (const char key : keys) {
            record = kxPrepareUndo(document, static_cast<int16_t>(verb), record);
            Type(key);
        }
        return record;
    }
};

// Pasted into a cell, the bytes fill the cells from there, past the text each cell keeps.
TEST_F(KeptStructureCase, PasteSpreadOverCellsComesOutCellByCell) {
    TableWith({"xy", "", "", ""});  // "ab|xy^|^|"
    const DocumentRef copy = CopyOf("1\t2\r3");
    ExpectUndoRedo("ab\rx1y\t2\r3\t\r", [&] { return PasteOver(4, 4, copy); });
}

// Pasted over a cell's text, separators alone put nothing in; undo puts the text back in its cell.
TEST_F(KeptStructureCase, PasteOfSeparatorsAloneGivesTheCellTextBack) {
    TableWith({"zz", ""});
    const DocumentRef copy = CopyOf("\t\t");
    ExpectUndoRedo("ab\r\t\r", [&] { return PasteOver(3, 5, copy); });
}

// Rows pasted just after the table they were copied from join it; undo still takes them out whole.
TEST_F(KeptStructureCase, RowsPastedAfterTheirTableComeOutWhole) {
    TableWith({"x", ""});  // "ab|x^|"
    Insert("cd", 6);
    const OffsetPair row{3, 6};
    const DocumentRef copy = kxCopy(document, &row);  // the row, and the plain paragraph a copy ends with
    ExpectUndoRedo("ab\rx\t\rx\t\r\rcd", [&] { return PasteOver(6, 6, copy); });
}

// Backspace at a row's start removes nothing, and makes no record that undo would replay as a new row.
TEST_F(KeptStructureCase, BackspaceAtARowStartRecordsNothing) {
    TableWith({"", "", "", ""});  // "ab|^|^|"
    Select(5, 5);
    EXPECT_EQ(kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::backspace), nullptr), nullptr);
    Type('\x08');
    EXPECT_EQ(DocumentText(document), "ab\r\t\r\t\r");
}

// Backspace at a cell's start takes the character before the separator, which stays: the keys of one run make
// one record all the same, which gives back the characters of both cells, and after a selection its text too.
TEST_F(KeptStructureCase, BackspaceOverASeparatorStaysOneRecord) {
    TableWith({"xz", "yy", "uv", "w"});  // "ab|xz^yy|uv^w|"
    ExpectUndoRedo("ab\rx\ty\ruv\tw\r", [&] { return Keys(7, 7, UndoVerb::backspace, "\x08\x08"); });
    ExpectUndoRedo("ab\rx\ty\ru\t\r", [&] { return Keys(10, 11, UndoVerb::backspace, "\x08\x08"); });
}

// In a nested text, backspace from a plain paragraph over the end of the row before it: the key at the
// paragraph's start removes nothing but leaves the caret before the row end, and the next takes the cell's
// characters; one record gives them all back.
TEST_F(KeptStructureCase, BackspaceOverARowEndInANestedTextStaysOneRecord) {
    const NestedTextRef text = InsertNested(1, "qrst");  // "a@b|"
    kxSetSelectionInNestedText(document, text, 0, 0, SelectionModifiers{}, DrawMode::none);
    InsertTable(0, 2, 1);
    Insert("wxyz", 0);  // the nested text "wxyz^|qrst"
    LeaveAll();
    const auto nestedText = [&] {
        kxEnterNestedText(Record(), text);
        Release();
        const std::string bytes = DocumentText(document);
        kxLeaveNestedText(Record());
        Release();
        return bytes;
    };
    ASSERT_EQ(nestedText(), "wxyz\t\rqrst");
    ExpectUndoRedo(
        "a\x07"
        "b\r",
        [&] {
            kxSetSelectionInNestedText(document, text, 7, 7, SelectionModifiers{}, DrawMode::none);
            UndoRef record = nullptr;
            for (int k = 0; k < 4; ++k) {
                record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::backspace), record);
                Type('\x08');
            }
            return record;
        });
    EXPECT_EQ(nestedText(), "wx\t\rrst");
}

// Keys after a selection that spanned cells: the cells' pieces and the keys' characters come back where
// they were, and go again piece by piece.
TEST_F(KeptStructureCase, KeysAfterASelectionOverCellsComeBackInTheirCells) {
    TableWith({"abc", "def"});  // "ab|abc^def|"
    ExpectUndoRedo("ab\ra\tef\r", [&] { return Keys(5, 8, UndoVerb::backspace, "\x08\x08"); });
    ExpectUndoRedo("ab\ra\t\r", [&] { return Keys(5, 6, UndoVerb::forwardDelete, "\x7f\x7f"); });
}

// A selection from a cell into the text after a second table: the second table's rows and the paragraph after
// it come back with their own formats, not the first table's.
TEST_F(KeptStructureCase, TypingOverTwoTablesGivesEachRowItsFormat) {
    InsertTable(3, 3, 1);
    Insert("xy", 3);       // "ab|xy^^|"
    InsertTable(8, 2, 2);  // "ab|xy^^|^|^|"
    Insert("tail", 12);
    ExpectUndoRedo("ab\rxc\t\t\ril", [&] { return Keys(4, 14, UndoVerb::typing, "c"); });
}

// A clear whose pieces lie in a table, in text holding a copy of that table, and in a last table: the copy's
// rows keep the record they share with the first table.
TEST_F(KeptStructureCase, ClearAcrossCopiesOfOneTableKeepsTheirRows) {
    TableWith({"x", ""});  // "ab|x^|"
    Insert("p\r", 6);
    const OffsetPair row{3, 6};
    const DocumentRef copy = kxCopy(document, &row);
    kxPaste(document, copy, 8, 0, DrawMode::none);  // "ab|x^|p|x^||"
    kxDispose(copy);
    InsertTable(12, 2, 1);
    Insert("q", 12);  // "ab|x^|p|x^||q^|"
    ASSERT_EQ(DocumentText(document), "ab\rx\t\rp\rx\t\r\rq\t\r");
    ExpectUndoRedo("ab\r\t\r\r\t\r", [&] {
        Select(3, 13);
        return ClearSelection();
    });
}

// A clear of two ranges, the second taking a row and the plain paragraph after it up to the next row of the same
// table: the copy saved for undo holds the pieces in one paragraph, the plain one's format in a run of its own,
// and must still end with the row's format, so that the row after the paragraph put back keeps it.
TEST_F(KeptStructureCase, ClearOfAParagraphBetweenRowsOfOneTableKeepsTheRowAfter) {
    TableWith({"x", "", "y", ""});  // "ab|x^|y^|"
    Insert("p\r", 9);
    ParInfo par{};
    ParInfo mask{};
    par.leftIndent = 20;
    mask.leftIndent = -1;
    Select(9, 9);
    kxSetParInfo(document, nullptr, &par, &mask, DrawMode::none);  // "ab|x^|y^|p|", the plain paragraph indented
    const OffsetPair row{3, 6};
    const DocumentRef copy = kxCopy(document, &row);
    kxPaste(document, copy, 11, 0, DrawMode::none);  // "ab|x^|y^|p|x^||", the last row of the same table
    kxDispose(copy);
    ASSERT_EQ(DocumentText(document), "ab\rx\t\ry\t\rp\rx\t\r\r");
    ExpectUndoRedo("ab\r\t\r\t\rx\t\r\r", [&] {
        Select(3, 4);
        kxSetSelection(document, 6, 11, SelectionModifiers::addRange, DrawMode::none);
        return ClearSelection();
    });
}

// Rows pasted after their table keep its id; once the table has gained a column they are a table of their own,
// and a row inserted into either takes the column count of the rows around it.
TEST_F(KeptStructureCase, RowsOfACopyWithOtherColumnsStayATableApart) {
    TableWith({"x", ""});  // "ab|x^|"
    const OffsetPair row{3, 6};
    const DocumentRef copy = kxCopy(document, &row);
    kxInsertTableColumn(document, 3, 2, nullptr, DrawMode::none);  // "ab|x^^|"
    kxPaste(document, copy, 7, 0, DrawMode::none);                 // "ab|x^^|x^||"
    kxDispose(copy);
    ASSERT_EQ(DocumentText(document), "ab\rx\t\t\rx\t\r\r");
    EXPECT_EQ(kxCountTableRows(document, 3), 1);
    EXPECT_EQ(kxCountTableRows(document, 7), 1);
    kxInsertTableRow(document, 3, 1, DrawMode::none);
    kxInsertTableRow(document, 10, 0, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "ab\rx\t\t\r\t\t\r\t\rx\t\r\r");
    ExpectSound("rows inserted");
}

// A TAB typed over a selection from a cell to the text after the table: the selection goes, and the TAB, now
// in the cell, moves to the next cell instead of adding a separator to the row.
TEST_F(KeptStructureCase, TabOverASelectionLeavingTheTableAddsNoSeparator) {
    TableWith({"xy", "", "", ""});  // "ab|xy^|^|"
    Insert("tail", 9);              // "ab|xy^|^|tail"
    Select(13, 4);
    Type('\t');
    EXPECT_EQ(DocumentText(document), "ab\rx\t\r\t\r");
    ExpectSound("typed");
}

// A clear from one table into another across a third: the table between goes whole, not leaving its last
// row end behind as a row without TABs, and after plain text the start's own paragraph end stays.
TEST_F(KeptStructureCase, ClearAcrossATableBetweenTwoTablesTakesItWhole) {
    InsertTable(3, 2, 1);
    InsertTable(5, 3, 1);
    Insert("x", 5);
    InsertTable(9, 2, 1);
    Insert("y", 9);  // "ab|^|x^^|y^|"
    ASSERT_EQ(DocumentText(document), "ab\r\t\rx\t\t\ry\t\r");
    const auto clear = [&](int32_t from, int32_t to) {
        Select(from, to);
        return ClearSelection();
    };
    ExpectUndoRedo("ab\r\t\r\t\r", [&] { return clear(4, 10); });
    Insert("x", 5);
    Insert("cd\r", 0);  // "cd|ab|^|x^|"
    ExpectUndoRedo("c\r\t\r", [&] { return clear(1, 9); });
}

// A paste that overfills a block, its mark coming before a mark already there: the block splits only once the
// pasted mark has its nested text, so each block lists the nested texts of its own marks.
TEST_F(KeptStructureCase, PasteThatSplitsABlockKeepsEachMarkWithItsNestedText) {
    InsertNested(1, "one");  // "a@b|"
    const std::string letters(60, 'x');
    Insert(letters, 4);
    InsertNested(64, "two");
    const OffsetPair range{0, 40};
    const DocumentRef copy = kxCopy(document, &range);
    const std::string text = DocumentText(document);
    ExpectUndoRedo(text.substr(0, 50) + text.substr(0, 40) + text.substr(50), [&] { return PasteOver(50, 50, copy); });
}

// A forward delete of the paragraph end just before a table joins that paragraph to the first row; undo parts
// them again, the paragraph with its own format and not the row's.
TEST_F(KeptStructureCase, ForwardDeleteBeforeATableComesBackAsAPlainParagraph) {
    Insert("\r", 3);  // "ab||", the empty paragraph indented
    ParInfo par{};
    ParInfo mask{};
    par.leftIndent = 20;
    mask.leftIndent = -1;
    Select(3, 3);
    kxSetParInfo(document, nullptr, &par, &mask, DrawMode::none);
    InsertTable(4, 3, 1);  // "ab||^^|"
    ExpectUndoRedo("ab\r\t\t\r", [&] {
        const UndoRef record = Keys(3, 3, UndoVerb::forwardDelete, "\x7f");
        Type('\t');  // to the next cell: no record of its own
        return record;
    });
}

// Backspaces from the first row of a table over the paragraph end before it and the whole paragraph it ends:
// the row joined that paragraph and took its plain format, which redo gives it again after taking the bytes.
TEST_F(KeptStructureCase, BackspacesOverAParagraphBeforeATableRedoItsPlainFormat) {
    InsertTable(3, 3, 1);  // "ab|^^|"
    ExpectUndoRedo("\t\t\r", [&] { return Keys(3, 3, UndoVerb::backspace, "\x08\x08\x08"); });
}

// A clear from a plain paragraph into a table keeps the paragraph end just before the table, so the paragraph it
// closes joins the one before; undo gives that paragraph its own format back, not the one the join left on it.
// The same removal under a typed key and under a paste.
class KeptJoinBeforeATable : public KeptStructureCase {
protected:
    void SetUp() override {
        KeptStructureCase::SetUp();
        Insert("\r", 3);  // "ab||", the empty paragraph indented
        ParInfo par{};
        ParInfo mask{};
        par.leftIndent = 20;
        mask.leftIndent = -1;
        Select(3, 3);
        kxSetParInfo(document, nullptr, &par, &mask, DrawMode::none);
        TableWith({"xy", ""});  // "ab||xy^|"
    }
};

TEST_F(KeptJoinBeforeATable, ClearGivesTheParagraphItsFormatBack) {
    ExpectUndoRedo("ab\ry\t\r", [&] {
        Select(2, 5);
        return ClearSelection();
    });
}

TEST_F(KeptJoinBeforeATable, KeyGivesTheParagraphItsFormatBack) {
    ExpectUndoRedo("abq\ry\t\r", [&] { return Keys(2, 5, UndoVerb::typing, "q"); });
}

TEST_F(KeptJoinBeforeATable, PasteGivesTheParagraphItsFormatBack) {
    ExpectUndoRedo("abz\ry\t\r", [&] { return PasteOver(2, 5, CopyOf("z")); });
}

// Forward deletes after a selection from a plain paragraph into a table: the deletion keeps the paragraph end
// before the table and leaves the insertion point before the first cell piece, or ends its first piece there;
// the next key takes that paragraph end. Undo puts it back where it stood, before the first piece or after it,
// and the cells' pieces in their own cells.
TEST_F(RandomStructureTest, ForwardDeletesAfterASelectionIntoATableComeBackInPlace) {
    struct Case {
        std::string plain;  // before a table "^x^yy|"
        int32_t anchor;
        int32_t other;
        std::string want;
    };
    for (const Case& c : {Case{"ab\r", 2, 7, "ab\t\ty\r"}, Case{"ab\rcd\r", 2, 8, "ab\t\tyy\r"}}) {
        SCOPED_TRACE(Printable(c.plain));
        kxDispose(document);
        document = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, DocumentAttribute{});
        Insert(c.plain, 0);
        const auto at = static_cast<int32_t>(c.plain.size());
        InsertTable(at, 3, 1);
        Insert("x", at + 1);
        Insert("yy", at + 3);
        ASSERT_EQ(DocumentText(document), c.plain + "\tx\tyy\r");
        const Snapshot before = Take();
        Select(c.anchor, c.other);
        UndoRef record = nullptr;
        for (int k = 0; k < 2; ++k) {
            record = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::forwardDelete), record);
            Type('\x7f');
        }
        EXPECT_EQ(Printable(DocumentText(document)), Printable(c.want));
        const Snapshot after = Take();
        const UndoRef redo = kxUndo(document, record, 1, DrawMode::none);
        const Snapshot undone = Take();
        EXPECT_TRUE(undone == before) << "undone: " << Difference(undone, before);
        const UndoRef again = kxUndo(document, redo, 1, DrawMode::none);
        const Snapshot redone = Take();
        EXPECT_TRUE(redone == after) << "redone: " << Difference(redone, after);
        ExpectSound("redone");
        kxDisposeUndo(record);
        kxDisposeUndo(redo);
        kxDisposeUndo(again);
    }
}

// A nested text in a style of its own, its mark typed away: undo puts it back with its own style, and while
// the record holds it its style stays in the table. With no record, the style goes with the nested text.
TEST_F(KeptStructureCase, NestedTextTypedAwayComesBackInItsOwnStyle) {
    const auto nestedInSize = [&](int32_t points) {
        Select(3, 3);
        const NestedTextRef text = InsertNested(1, "in");  // "a@b|"
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(points);
        mask.pointSize = -1;
        kxSetSelectionInNestedText(document, text, 0, 2, SelectionModifiers{}, DrawMode::none);
        kxSetStyleInfo(document, nullptr, &style, &mask, DrawMode::none);
        LeaveAll();
    };
    const auto recordsOfSize = [&](int32_t points) {
        DocumentRecord* const record = Record();
        const std::span styles = UseRecords<StyleInfo>(record->styles);
        const auto count = std::ranges::count(styles, ToFixed(points), &StyleInfo::pointSize);
        UnuseMemory(record->styles);
        Release();
        return count;
    };
    nestedInSize(20);
    ExpectUndoRedo("ab\r", [&] { return Keys(1, 1, UndoVerb::forwardDelete, "\x7f"); });
    nestedInSize(22);
    ExpectUndoRedo("ab\r", [&] { return Keys(2, 2, UndoVerb::backspace, "\x08"); });
    nestedInSize(24);
    EXPECT_EQ(recordsOfSize(24), 1);
    Select(1, 1);
    Type('\x7f');
    EXPECT_EQ(DocumentText(document), "ab\r");
    EXPECT_EQ(recordsOfSize(24), 0) << "the style only the nested text used";
    ExpectSound("deleted");
}

// Forward deletes after a selection from the paragraph end before a table into its second cell: the keys take
// the paragraph end and then the separator, now plain text, that stood after the first piece. Put back, the
// pieces go in among the characters, and redo takes each from where it came back.
TEST_F(KeptStructureCase, ForwardDeletesPastTheFirstPieceGoAgainFromWhereTheyCameBack) {
    InsertTable(3, 3, 1);
    Insert("x", 3);
    Insert("icfgfk", 5);  // "ab|x^icfgfk^|"
    ExpectUndoRedo("abgfk\t\r", [&] { return Keys(2, 8, UndoVerb::forwardDelete, "\x7f\x7f\x7f"); });
}

// A style record the nested text alone used goes while the nested text is current: the main text's runs, kept
// below the nesting stack, move down with the records after it and still name their own.
TEST_F(KeptStructureCase, RecordDroppedInsideANestedTextRenumbersTheMainText) {
    const NestedTextRef text = InsertNested(1, "in");  // "a@b|"
    const auto size = [&](NestedTextRef in, int32_t begin, int32_t end, int32_t points) {
        StyleInfo style{};
        StyleInfo mask{};
        style.pointSize = ToFixed(points);
        mask.pointSize = -1;
        if (in != nullptr) {
            kxSetSelectionInNestedText(document, in, begin, end, SelectionModifiers{}, DrawMode::none);
        } else {
            Select(begin, end);
        }
        kxSetStyleInfo(document, nullptr, &style, &mask, DrawMode::none);
        LeaveAll();
    };
    size(text, 0, 2, 20);     // a record of the nested text's own
    size(nullptr, 2, 3, 14);  // and one after it, of the main text's "b"
    size(text, 0, 2, 10);     // the nested text's record goes
    ExpectSound("dropped");
    StyleInfo style{};
    kxGetStyleRecord(document, StyleIndexes(document)[2], &style);
    EXPECT_EQ(style.pointSize, ToFixed(14));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomStructureTest, ::testing::Values(1u, 14u, 23u, 70u, 110u, 2718u));

}  // namespace
}  // namespace kx::testing
