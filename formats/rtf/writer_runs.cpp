// The RTF writer's runs: formats, text, table rows and pictures.
#include "formats/rtf/writer_runs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>

#include "document/formats/named_styles.h"
#include "document/formats/runs.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {
namespace {

// The attributes that have a word, in the order they are written; the script shifts carry their value.
struct AttributeWordEntry {
    // Selects the word AttributeWord reads from a StyleInfo; zero there means the attribute is off
    // and nothing is written for it.
    StyleAttribute attribute;
    RtfCharacterWord word;
    // True when the attribute's own value follows the word, doubled by WriteCharacterFormat;
    // otherwise the bare word switches the attribute on.
    bool hasValue;
};
// The count must match the list: with fewer than 14 initialisers the remaining entries would be
// zeroed and carry a word index of 0, which is no word.
constexpr std::array<AttributeWordEntry, 14> attributeWords = {{
    {StyleAttribute::bold, RtfCharacterWord::b, false},
    {StyleAttribute::allCaps, RtfCharacterWord::caps, false},
    {StyleAttribute::subscript, RtfCharacterWord::dn, true},
    {StyleAttribute::italic, RtfCharacterWord::i, false},
    {StyleAttribute::outline, RtfCharacterWord::outl, false},
    {StyleAttribute::smallCaps, RtfCharacterWord::scaps, false},
    {StyleAttribute::strikeout, RtfCharacterWord::strike, false},
    {StyleAttribute::shadow, RtfCharacterWord::shad, false},
    {StyleAttribute::underline, RtfCharacterWord::ul, false},
    {StyleAttribute::superscript, RtfCharacterWord::up, true},
    {StyleAttribute::wordUnderline, RtfCharacterWord::ulw, false},
    {StyleAttribute::doubleUnderline, RtfCharacterWord::uldb, false},
    {StyleAttribute::dottedUnderline, RtfCharacterWord::uld, false},
    {StyleAttribute::hidden, RtfCharacterWord::v, false},
}};

// The sides of a border word, in the order the paragraph words go out.
struct BorderSideEntry {
    // Selects the side's byte within a packed border value, through SideByte.
    BorderEdge edge;
    RtfParagraphWord paragraphWord;
    // The same side in a row definition; WriteTableRow uses it in place of paragraphWord.
    TableWord cellWord;
};
// One table serves the \box test, the side-by-side paragraph borders and the cell borders, so
// reordering it changes the output of both writers.
constexpr std::array<BorderSideEntry, 4> borderSides = {{
    {BorderEdge::left, RtfParagraphWord::brdrl, TableWord::clbrdrl},
    {BorderEdge::top, RtfParagraphWord::brdrt, TableWord::clbrdrt},
    {BorderEdge::right, RtfParagraphWord::brdrr, TableWord::clbrdrr},
    {BorderEdge::bottom, RtfParagraphWord::brdrb, TableWord::clbrdrb},
}};

// The low bit of a side's line width: every side of a border written as \box has it.
constexpr uint8_t widthLowBit = 0x01;
// The side word of a box border's style: none.
constexpr RtfParagraphWord noSideWord{};

// Alternates of alternates are followed this deep at most.
constexpr int alternateDepthLimit = 4;

// A metafile's default mapping mode in RTF: anisotropic.
constexpr int16_t rtfDefaultMapMode = 8;

// A border packs its four sides into 32 bits, one byte each holding that side's width and style
// bits. A zero byte means the side has no line.
uint8_t SideByte(uint32_t border, BorderEdge edge) {
    return Raw(SideOfBorder(border, edge));
}

// The RTF word of a justification; none for a value that has no word.
std::optional<RtfParagraphWord> JustificationWord(Justification justification) {
    switch (justification) {
        case Justification::left:
        case Justification::altLeft: return RtfParagraphWord::ql;
        case Justification::centre: return RtfParagraphWord::qc;
        case Justification::right:
        case Justification::altRight: return RtfParagraphWord::qr;
        case Justification::full: return RtfParagraphWord::qj;
        // The caller then writes no word, which leaves whatever justification \pard or the
        // enclosing group has set.
        default: return std::nullopt;
    }
}

// The RTF word of a tab stop's kind; none for a left stop.
std::optional<RtfParagraphWord> TabKindWord(TabKind kind) {
    switch (kind) {
        case TabKind::centre: return RtfParagraphWord::tqc;
        case TabKind::right: return RtfParagraphWord::tqr;
        case TabKind::decimal: return RtfParagraphWord::tqdec;
        // A left stop needs no word, because \tx without a kind word before it is a left stop in
        // RTF.
        default: return std::nullopt;
    }
}

bool SameColor(const EngineColor& a, const EngineColor& b) {
    return a == b;
}

// A size the embed record keeps, or `fallback` where it keeps none.
int32_t OrDefault(int32_t raw, uint16_t fallback) {
    // The fallback is widened without a sign, so 40000 stays 40000. A raw size of 0 with a
    // fallback of 1440 answers 1440.
    return raw != 0 ? raw : static_cast<int32_t>(fallback);
}

}  // namespace

// Looks at the attribute words alone. Font, size and colour may still differ, so
// WriteCharacterFormat tests size and colour separately before it settles for \plain.
bool IsPlainStyle(const StyleInfo& style) {
    return std::ranges::all_of(style.styles, [](int16_t word) { return word == 0; });
}

bool RtfExportFilter::InTableParagraph() const {
    // A column count other than zero marks a table row; the paragraph's tabs array then describes
    // columns, not tab stops.
    return run.paragraph.tableColumns != 0;
}

// Turns a font index into the number written after \f. A negative index is read as entry 0, and a
// missing table or an index past its end answers 0.
int16_t RtfExportFilter::FontNumber(int16_t fontIndex) {
    const int32_t index = std::max<int16_t>(fontIndex, 0);
    if (fontTable == nullptr || index >= GetMemorySize(fontTable)) return 0;
    FontInfo font{};
    GetMemoryRecord(fontTable, index, &font);
    return static_cast<int16_t>(font.pitchAndFamily);
}

int16_t RtfExportFilter::ColorNumber(const EngineColor& color) {
    // FindColor's answer is lowered by one and held at 0 or above: 3 becomes colour 2, while 1 and
    // 0 both become colour 0.
    return static_cast<int16_t>(std::max(FindColor(color, colorTable) - 1, 0));
}

// Writes the current run and answers 1, or 0 on failure. Each format change is put in a group of
// its own above baseDepth, which the next format change closes, so formats are measured against
// the base group and not against the run before. Steps report trouble by raising, and Try turns
// that into a code here.
Bool16 RtfExportFilter::WriteRun() {
    MemoryGlobals* const memory = globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        // A run with no format change continues in the group already open, and just its content
        // goes out.
        if (run.paragraphChanged != 0 || run.styleChanged != 0 || run.fontChanged != 0) {
            const bool deeper = GetMemorySize(groupStack) > baseDepth;
            if (deeper) {
                // The group closed here held the paragraph words and \intbl of the run before.
                CloseGroup();
                inTableCell = 0;
            }
            // Read after the close above, so it holds the formats in force where the new group
            // will open. The stack must hold at least one state here.
            RtfGroupState top{};
            GetMemoryRecord(groupStack, GetMemorySize(groupStack) - 1, &top);
            // Both comparisons cover the leading bytes of the records alone, up to the compare
            // lengths; fields behind them do not cause a new group.
            const bool styleDiffers = std::memcmp(&run.style, &top.style, static_cast<size_t>(styleCompareBytes)) != 0;
            const bool parDiffers = std::memcmp(&run.paragraph, &basePar, static_cast<size_t>(parCompareBytes)) != 0;
            // A run that matches the base formats is written straight into the base group, without
            // braces.
            if (styleDiffers || parDiffers) OpenGroup();
            // Closing the group also dropped its paragraph words, so they may be needed again
            // although the paragraph did not change. Example: a word turns bold inside an indented
            // paragraph; paragraphChanged is 0, but the old group is closed and the indent differs
            // from basePar, so \pard and the indent are repeated.
            const bool writePar = run.paragraphChanged != 0 || (deeper && (afterPar != 0 || parDiffers));
            if (writePar) PutWord(RtfParagraphWord::pard, true);
            // Measured against top.style, because a newly opened group inherits exactly those
            // formats.
            WriteCharacterFormat(run.style, top.style, true);
            if (writePar) {
                // \pard also cancels \intbl, so the flag is cleared to make BeginTableCell write
                // the word again.
                inTableCell = 0;
                WriteParagraphFormat(run.paragraph, basePar);
            }
            // The hook's code is raised, so that it ends the run through the same failure path as
            // a write error.
            if (const FailureCode hook = RunHook(); hook != FailureCode::none) RaiseFailure(memory, hook, 0);
        }
        if (run.hasEmbed == 1) {
            if (const FailureCode code = WriteEmbed(); code != FailureCode::none) RaiseFailure(memory, code, 0);
        } else {
            WriteRunText();
        }
    });
    if (failure == FailureCode::none) return 1;
    // A raise inside WriteRunText skips its UnuseMemory, so the uses still held on the text and
    // the group stack are dropped here.
    if (run.text != nullptr) UnuseAllMemory(run.text);
    if (groupStack != nullptr) UnuseAllMemory(groupStack);
    // The first failure is kept; a later one does not overwrite it.
    if (result == FailureCode::none) result = failure;
    return 0;
}

void RtfExportFilter::WriteRunText() {
    const int32_t count = run.text == nullptr ? 0 : GetMemorySize(run.text);
    if (count == 0) return;
    const bool table = InTableParagraph();
    // The pointer is used across calls that write output, so the block stays in use until the loop
    // has ended.
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(run.text));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t c = text[i];
        // The row definition must precede the first byte of each row. It is written when that byte
        // arrives, not at the end of the row before, so no definition is left over after the last
        // row of a table.
        if (atParagraphStart != 0 && table) WriteTableRow(run.paragraph);
        if (c < 0x20) {
            // Cleared before the call, because WriteControlByte sets it again for a paragraph end.
            atParagraphStart = 0;
            WriteControlByte(c, table);
        } else {
            WriteTextByte(c, table);
        }
    }
    UnuseMemory(run.text);
}

// A tab, paragraph end, line feed or page break as its word; in a table a tab ends a cell, a paragraph end the
// row, and a line feed is a paragraph of the cell. Other control bytes are left out.
void RtfExportFilter::WriteControlByte(uint8_t c, bool table) {
    if (c == static_cast<uint8_t>(globals->tabChar)) {
        if (table) {
            // An empty cell has had no text byte to bring out \intbl, so it is ensured here before
            // \cell.
            BeginTableCell();
            PutWord(TableWord::cell, true);
        } else {
            PutWord(RtfSpecialWord::tab, true);
        }
    } else if (c == static_cast<uint8_t>(globals->paragraphEndChar)) {
        if (table) {
            // The last cell has no tab of its own: the paragraph end closes the cell and then the
            // row. In a two-column row, "A", tab, "B", paragraph end goes out after \trowd as
            // \intbl A \cell B \cell \row.
            BeginTableCell();
            PutWord(TableWord::cell, true);
            PutWord(TableWord::row);
        } else {
            PutWord(RtfSpecialWord::par);
        }
        // Whether as \par or as the end of a row, the paragraph has ended: the trailer must not add one.
        afterPar = 1;
        BreakLongLine(true);
        atParagraphStart = 1;
        // The next row is a new paragraph and needs its own \intbl.
        inTableCell = 0;
    } else if (c == '\n') {
        if (table) {
            // The row goes on after this \par, so neither afterPar nor atParagraphStart is set.
            PutWord(RtfSpecialWord::par);
            BreakLongLine(true);
        } else {
            PutWord(RtfSpecialWord::line);
        }
    }
    // Tested apart from the chain above, so a page break character writes \page whatever the chain
    // did with it.
    if (c == static_cast<uint8_t>(globals->pageBreakChar)) PutWord(RtfSpecialWord::page, true);
}

// A text byte: the RTF specials escaped, a byte above ASCII as a hexadecimal escape.
void RtfExportFilter::WriteTextByte(uint8_t c, bool table) {
    // Text has been put into a paragraph that is not yet ended, so the trailer has to end it.
    afterPar = 0;
    if (table) BeginTableCell();
    // A colon stays itself: escaped, it would be a word of its own to other readers, which drop it.
    if (c == '\\' || c == '{' || c == '}') {
        // No separating blank is needed before an escape, since its backslash already ends a
        // preceding control word.
        PutChar('\\');
        PutChar(c);
        return;
    }
    // The blank ends the control word and is swallowed by the reader. Without it, \b followed by
    // the text "old" would be read as the word \bold.
    if (lastByteSpecial == wordWantsBlank) PutChar(' ');
    if (c < 0x80) {
        PutChar(c);
    } else {
        PutChar('\\');
        PutChar('\'');
        PutHexByte(c);
    }
}

// Writes the character words that lead from `previous` to `next`. Once a named style has been
// referenced there are two starting points, `previous` and the style itself, and a value is left
// out when it equals both; this way it holds whether or not a reader applies the style.
void RtfExportFilter::WriteCharacterFormat(const StyleInfo& next, const StyleInfo& previous, bool inRun) {
    StyleInfo base = previous;
    // Without inRun no \s is written and `base` stays equal to `previous`.
    if (inRun && next.namedStyleIndex != previous.namedStyleIndex) {
        StyleInfo named{};
        if (WriteNamedStyleRef(next.namedStyleIndex, &named) != 0) base = named;
    }
    bool sizeChanged = next.pointSize != previous.pointSize || next.pointSize != base.pointSize;
    const bool colorChanged =
        !SameColor(next.foreColor, previous.foreColor) || !SameColor(next.foreColor, base.foreColor);

    if (!IsPlainStyle(next) || colorChanged || sizeChanged) {
        for (const AttributeWordEntry& entry : attributeWords) {
            const int16_t word = AttributeWord(next, entry.attribute);
            if (word == 0) continue;
            if (word == AttributeWord(previous, entry.attribute) && word == AttributeWord(base, entry.attribute)) {
                continue;
            }
            // The shifts are points; RTF counts them in half points.
            if (entry.hasValue) {
                PutWord(entry.word, word * 2);
            } else {
                PutWord(entry.word);
            }
        }
    } else {
        PutWord(RtfCharacterWord::plain);
        // \plain resets the size too, so \fs has to follow even when the size itself did not
        // change.
        sizeChanged = true;
    }
    if (next.fontIndex != previous.fontIndex || next.fontIndex != base.fontIndex) {
        PutWord(RtfCharacterWord::f, FontNumber(next.fontIndex));
    }
    if (sizeChanged) {
        // A size of 0 stands for 12 points and goes out as \fs24.
        const Fixed size = next.pointSize == 0 ? ToFixed(12) : next.pointSize;
        // The size is brought to whole points before it is doubled, so \fs always gets an even
        // number.
        PutWord(RtfCharacterWord::fs, 2 * (kxRoundFixed(size) >> 16));
    }
    if (colorChanged) PutWord(RtfCharacterWord::cf, ColorNumber(next.foreColor));
    if (next.charSpacing != 0 && (next.charSpacing != previous.charSpacing || next.charSpacing != base.charSpacing)) {
        // Quarter points, signed: a condensed spacing stays negative.
        PutWord(RtfCharacterWord::expnd, next.charSpacing / (fixedOne / 4));
    }
}

// Writes \s for the 1-based index of a named style and copies that style to `style` when it is not
// null. Answers 0 and writes nothing when the index is outside the list or its style id is not
// found.
Bool16 RtfExportFilter::WriteNamedStyleRef(int32_t index, StyleInfo* style) {
    if (index <= 0 || documentRecord->namedStyles == nullptr || index > GetMemorySize(documentRecord->namedStyles)) {
        return 0;
    }
    NamedStyle entry{};
    GetMemoryRecord(documentRecord->namedStyles, index - 1, &entry);
    const StyleInfo* found = kxFindStyleById(documentRecord, entry.styleId, nullptr);
    if (found == nullptr) return 0;
    // `found` points into the styles block, which the search leaves in use; the copy must be made
    // before UnuseMemory.
    if (style != nullptr) *style = *found;
    UnuseMemory(documentRecord->styles);
    // The styleZero entry is written as \s0; any other index is its own number.
    PutWord(RtfCharacterWord::s, index == styleZero ? 0 : index);
    return 1;
}

void RtfExportFilter::WriteParagraphFormat(const ParInfo& next, const ParInfo& previous) {
    // A paragraph with a named style gets its justification, indents, spacing and tab stops in
    // full, even where they equal `previous`.
    const bool all = next.namedStyleIndex != 0;
    // The flags and the border are written whenever set, without a look at `previous`; in a run,
    // the \pard before them has cleared the old ones.
    if (Has(next.flags, ParFlags::keepTogether)) PutWord(RtfParagraphWord::keep);
    if (next.border != 0) WriteParagraphBorder(next);
    if (all || next.justification != previous.justification) {
        if (const auto word = JustificationWord(next.justification)) PutWord(*word);
    }
    WriteIndentsAndSpacing(next, previous, all);
    if (Has(next.flags, ParFlags::startsPage)) PutWord(RtfParagraphWord::pagebb);
    // In a table paragraph the tabs array holds the columns, which WriteTableRow writes; as tab
    // stops they would be meaningless.
    if (next.tableColumns == 0) WriteTabStops(next, previous, all);
}

// A border on every side with the low width bit goes out as \box with the left side's style, others side by
// side.
void RtfExportFilter::WriteParagraphBorder(const ParInfo& next) {
    // The bit is tested, not the width: side bytes of 1, 1, 1, 1 make a box, while 1, 1, 1, 2 go
    // out side by side because 2 has the low bit clear.
    const bool box = std::ranges::all_of(borderSides, [&](const BorderSideEntry& side) {
        return (SideByte(next.border, side.edge) & widthLowBit) != 0;
    });
    if (box) {
        PutWord(RtfParagraphWord::box);
        WriteBorderStyle(SideByte(next.border, BorderEdge::left), noSideWord);
    } else {
        for (const BorderSideEntry& side : borderSides) {
            const uint8_t byte = SideByte(next.border, side.edge);
            if (byte != 0) WriteBorderStyle(byte, side.paragraphWord);
        }
    }
    if (next.borderSpacing != 0) PutWord(RtfParagraphWord::brsp, Twips(next.borderSpacing));
}

void RtfExportFilter::WriteIndentsAndSpacing(const ParInfo& next, const ParInfo& previous, bool all) {
    const std::array<std::tuple<RtfParagraphWord, int32_t, int32_t>, 5> indents = {{
        {RtfParagraphWord::li, next.leftIndent, previous.leftIndent},
        {RtfParagraphWord::ri, next.rightIndent, previous.rightIndent},
        {RtfParagraphWord::fi, next.firstIndent, previous.firstIndent},
        {RtfParagraphWord::sb, next.spaceBefore, previous.spaceBefore},
        {RtfParagraphWord::sa, next.spaceAfter, previous.spaceAfter},
    }};
    for (const auto& [word, value, before] : indents) {
        // Values are compared in document units, before the conversion to twips.
        if (all || value != before) PutWord(word, Twips(value));
    }
    if (all || next.lineHeight != previous.lineHeight || next.lineSpacing != previous.lineSpacing) {
        if (next.lineSpacing == 0) {
            PutWord(RtfParagraphWord::sl, Twips(next.lineHeight));
        } else {
            // A proportional spacing goes out as that many lines of 14 points, in twips.
            const int64_t points = (static_cast<int64_t>(next.lineSpacing) * 14) >> 16;
            // A spacing of 1.5 is 98304 in 16.16 fixed point; times 14 and shifted down it is 21
            // points, so \sl420 is written. Fractions of a point are lost in the shift: 1.25 gives
            // 17 points and \sl340.
            PutWord(RtfParagraphWord::sl, static_cast<int32_t>(points * 20));
        }
    }
}

// The stops that differ from `previous` (all of them with `all`), measured from the tab origin.
void RtfExportFilter::WriteTabStops(const ParInfo& next, const ParInfo& previous, bool all) {
    const int32_t tabCount = std::min<int32_t>(next.tabCount, maxTabStops);
    // Stop positions are stored from another origin than RTF uses: the document's tab offset, plus
    // the left edge of the page area unless tabBase is -1.
    int32_t tabOrigin = documentRecord->tabOffset;
    if (documentRecord->tabBase != -1) {
        Rectangle page{};
        kxAreaBounds(document, &page, nullptr);
        tabOrigin += page.left;
    }
    for (int32_t i = 0; i < tabCount; ++i) {
        const TabStop& stop = next.tabs[i];
        // Stops are matched by their place in the list; one beyond the count of `previous` is
        // always written.
        if (!all && previous.tabCount >= i + 1 && stop.position == previous.tabs[i].position) continue;
        // Kind and leader words apply to the next \tx, so they have to come before it.
        if (const auto word = TabKindWord(static_cast<TabKind>(stop.kind))) PutWord(*word);
        if (stop.leader != 0) {
            // A full stop gives dots; any other leader character goes out as hyphens.
            PutWord(LowHalf(stop.leader) == '.' ? RtfParagraphWord::tldot : RtfParagraphWord::tlhyph);
        }
        PutWord(RtfParagraphWord::tx, Twips(stop.position - tabOrigin));
    }
}

int32_t RtfExportFilter::Twips(int32_t value) {
    // The value is cut to 16 bits first, so it wraps outside -32768 to 32767.
    return ToRtfUnits(static_cast<int16_t>(value), true, true);
}

// The side word goes first, since the style words after it describe the side named last. A double
// line takes precedence over a shadow, and a single line is the fallback; dotted and thick are
// added to whichever was chosen.
void RtfExportFilter::WriteBorderStyle(uint8_t side, RtfParagraphWord sideWord) {
    const auto flags = static_cast<BorderSide>(side);
    if (sideWord != noSideWord) PutWord(sideWord);
    if (Has(flags, BorderSide::doubleLine)) {
        PutWord(RtfParagraphWord::brdrdb);
    } else if (Has(flags, BorderSide::shadow)) {
        PutWord(RtfParagraphWord::brdrsh);
    } else {
        PutWord(RtfParagraphWord::brdrs);
    }
    if (Has(flags, BorderSide::dotted)) PutWord(RtfParagraphWord::brdrdot);
    if (Raw(flags & BorderSide::lineWidth) > 1) PutWord(RtfParagraphWord::brdrth);
}

// Writes \trowd and, for each column, its border sides, its colour and its right edge. The borders
// and colour must precede \cellx, because that word completes the cell's definition.
void RtfExportFilter::WriteTableRow(const ParInfo& paragraph) {
    PutWord(RtfDocumentWord::trowd, true);
    // Keeps WriteRunText from writing the definition again before the next byte of the same row.
    atParagraphStart = 0;
    int32_t x = 0;
    const int32_t columns = std::clamp<int32_t>(paragraph.tableColumns, 0, maxTabStops);
    for (int32_t i = 0; i < columns; ++i) {
        const TabStop& column = paragraph.tabs[i];
        // In a column record the leader field holds the cell's own border and `extra` its own
        // colour; zero in either falls back to the paragraph's value.
        const uint32_t border = column.leader != 0 ? static_cast<uint32_t>(column.leader) : paragraph.border;
        for (const BorderSideEntry& side : borderSides) {
            if (SideByte(border, side.edge) == 0) continue;
            PutWord(side.cellWord);
            PutWord(RtfParagraphWord::brdrs, true);
        }
        const uint32_t color = column.extra != 0 ? static_cast<uint32_t>(column.extra) : paragraph.shading;
        if (color != 0) PutWord(RtfParagraphWord::brdrcf, ColorNumber(TableWordColor(color)));
        // The low 16 bits of the position are the column's width, and zero means the paragraph's
        // common width. With a common width of 80, columns of 100 and 0 end at 100 and 180.
        const int32_t width = (column.position & 0xFFFF) != 0 ? (column.position & 0xFFFF) : paragraph.tableColumnWidth;
        x += width;
        // \cellx takes the cell's right edge and not its width, hence the running sum.
        PutWord(TableWord::cellx, ToRtfUnits(static_cast<int16_t>(x), true, true), true);
    }
}

// Writes \intbl once per row, not once per cell: the flag stays set until a paragraph end, a new
// \pard or a closed group clears it, so calls in between do nothing.
void RtfExportFilter::BeginTableCell() {
    if (!InTableParagraph() || inTableCell != 0) return;
    PutWord(TableWord::intbl, true);
    inTableCell = 1;
}

FailureCode RtfExportFilter::WriteEmbed() {
    // Counts the braces a recorded object header opened and did not close. It is shared by the
    // embed and its alternates, and the missing closing braces are written after all of them.
    int32_t openBraces = 0;
    return Try(globals->memGlobals, [&] {
        WriteEmbedRecord(run.embed, &openBraces, 0);
        for (; openBraces > 0; --openBraces) PutChar('}');
    });
}

void RtfExportFilter::WriteEmbedRecord(EmbedRef embed, int32_t* openBraces, int depth) {
    if (embed == nullptr) return;
    MemoryGlobals* const memory = globals->memGlobals;
    int32_t size = 0;
    HostValue handle = 0;
    EmbedType type = EmbedType::box;
    const uint8_t* const data = GetEmbedData(embed, &size, &handle, &type);
    if (data == nullptr || size <= 0) {
        // Data can be present with a size of 0; it was still acquired and has to be released.
        if (data != nullptr) ReleaseEmbedData(embed, handle);
        return;
    }
    // Failures are caught here so that the embed's data is released before they are raised again
    // for the caller.
    const FailureCode failure = Try(memory, [&] {
        EmbedRecord record{};
        // A copy is taken, so no pointer into the embed's block is held while the output is
        // written.
        WithRecord<EmbedRecord>(embed, [&](EmbedRecord* held) { record = *held; });
        OpenGroup();
        WriteEmbedHeader(record, type, openBraces);
        for (int32_t i = 0; i < size; ++i) {
            PutHexByte(data[i]);
            // Called between whole bytes, so a line break never splits the two digits of one.
            BreakLongLine(false);
        }
        CloseGroup();
        // The alternate goes out in a \result group after the data. The depth limit also ends a
        // chain of alternates that leads back to itself.
        if (record.alternate != nullptr && depth < alternateDepthLimit) {
            OpenGroup();
            PutWord(RtfDocumentWord::result, true);
            OpenGroup();
            WriteEmbedRecord(record.alternate, openBraces, depth + 1);
            CloseGroup();
            CloseGroup();
        }
    });
    ReleaseEmbedData(embed, handle);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

uint16_t RtfExportFilter::EmbedTwips(int32_t value) {
    // Unsigned, so that OrDefault passes the upper half of the 16-bit range on as a positive size.
    return static_cast<uint16_t>(Twips(value));
}

void RtfExportFilter::WriteEmbedHeader(const EmbedRecord& record, EmbedType type, int32_t* openBraces) {
    switch (type) {
        case EmbedType::object:
            PutWord(RtfDocumentWord::object);
            PutWord(RtfDocumentWord::objw, OrDefault(record.pictureExtentX, EmbedTwips(record.width)), false, true);
            PutWord(RtfDocumentWord::objh, OrDefault(record.pictureExtentY, EmbedTwips(record.height)), true, true);
            break;
        case EmbedType::pict:
            PutWord(RtfDocumentWord::pict);
            PutWord(RtfDocumentWord::macpict);
            // A pict's width and height are written as stored, without the conversion to twips the
            // other kinds use.
            PutWord(RtfDocumentWord::picw, record.width, false, true);
            PutWord(RtfDocumentWord::pich, record.height, true, true);
            break;
        case EmbedType::metafile: WriteMetafileHeader(record); break;
        case EmbedType::objectData: PutObjectHeader(record.data2, openBraces); break;
        // Other kinds get no header words; their data still follows as hexadecimal digits.
        default: break;
    }
}

// The sizes a metafile came with, or else those of the embed.
void RtfExportFilter::WriteMetafileHeader(const EmbedRecord& record) {
    const EmbedPictureFields& picture = record.typeData.picture;
    PutWord(RtfDocumentWord::pict);
    PutWord(RtfDocumentWord::wmetafile, picture.mapMode != 0 ? picture.mapMode : rtfDefaultMapMode);
    PutWord(RtfDocumentWord::picw, OrDefault(picture.sourcePicWidth, EmbedTwips(record.width)), false, true);
    PutWord(RtfDocumentWord::pich, OrDefault(picture.sourcePicHeight, EmbedTwips(record.height)), false, true);
    PutWord(RtfDocumentWord::picwgoal, OrDefault(picture.sourceGoalWidth, EmbedTwips(record.width)), false, true);
    PutWord(RtfDocumentWord::pichgoal, OrDefault(record.sourceGoalHeight, EmbedTwips(record.height)), false, true);
    // A scale whose whole part is 0 writes no word.
    if (WholePart(picture.scaleX) != 0) PutWord(RtfDocumentWord::picscalex, WholePart(picture.scaleX));
    if (WholePart(picture.scaleY) != 0) PutWord(RtfDocumentWord::picscaley, WholePart(picture.scaleY));
    // The blank ends the last word; without it, the first hexadecimal digits of the data would be
    // read as part of that word or its number.
    PutChar(' ');
}

void RtfExportFilter::PutObjectHeader(MemoryRef header, int32_t* openBraces) {
    PutWord(RtfDocumentWord::object);
    // A missing header counts as empty: \object and the closing blank are still written.
    const int32_t count = header == nullptr ? 0 : GetByteSize(header);
    if (count > 0) {
        // The words as the reader kept them. A closing brace that would close more than they opened is left
        // out, so that they cannot end the writer's own groups.
        for (int32_t i = 0; i < count; ++i) {
            uint8_t byte = 0;
            GetMemoryRecord(header, i, &byte);
            if (byte == '}') {
                // For a header of "}{a{b}", the first brace is dropped, the count runs 1, 2, 1,
                // and WriteEmbed later adds the one closing brace still owed.
                if (*openBraces == 0) continue;
                --*openBraces;
            } else if (byte == '{') {
                ++*openBraces;
            }
            PutChar(byte);
        }
    }
    PutChar(' ');
}

}  // namespace kx
