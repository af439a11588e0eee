#include "formats/rtf/par_formats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "document/formats/par_info.h"
#include "formats/filter/filter_marks.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "memory/records.h"

namespace kx {

namespace {

inline constexpr uint32_t allSidesPlainLine = 0x01010101;
inline constexpr uint32_t sideWidthMask = Raw(BorderSide::lineWidth);
inline constexpr uint32_t allSidesWidthMask = 0x07070707;
inline constexpr uint32_t allSidesWidthLowBits = 0x03030303;
// \brdrsh on every side: a line on the left and top, a line with a shadow on the right and bottom.
inline constexpr uint32_t allSidesShadow = 0x21012101;
inline constexpr int32_t borderSpacingOfSideWords = 2;
inline constexpr ColorRef dottedBorderGrey = 0xC0C0C0;

// The value of a side's bits: at the side's byte, or in every byte when the side is negative.
uint32_t SideValue(int32_t side, uint32_t bits) {
    return side < 0 ? bits * 0x01010101u : bits << (side & 31);
}

// Clears the whole field of `mask` that `field` names in the reader's current paragraph.
template <typename Field>
void ClearMask(ParInfo& mask, Field ParInfo::*field) {
    std::memset(&(mask.*field), 0, sizeof(mask.*field));
}

// A side word (\brdrl, \brdrr, \brdrt, \brdrb, \box): a plain line on its side(s), and the side addressed
// by the words that follow.
void SideWord(RtfImportFilter& reader, uint32_t bits, int32_t side) {
    reader.paragraph.border |= bits;
    reader.paragraph.borderSpacing = borderSpacingOfSideWords;
    reader.borderSide = side;
    ClearMask(reader.parMask, &ParInfo::border);
    ClearMask(reader.parMask, &ParInfo::borderSpacing);
}

// The cell whose \cellx has not come yet, in a table row; null when the row has no room for one.
TabStop* PendingCell(RtfImportFilter& reader) {
    const int32_t column = reader.rowPar.tableColumns;
    if (column < 0 || column >= maxTabStops) return nullptr;
    return &reader.rowPar.tabs[column];
}

// Where a line-kind word (\brdrdb, \brdrdot, \brdrsh) goes: the paragraph's border outside a table row,
// the pending cell's border inside one.
uint32_t* StyleTarget(RtfImportFilter& reader) {
    if (!reader.InTableRow()) return &reader.paragraph.border;
    TabStop* const cell = PendingCell(reader);
    return cell != nullptr ? reinterpret_cast<uint32_t*>(&cell->leader) : nullptr;
}

// Where a width word (\brdrth, \brdrw) goes: as StyleTarget, but the row's cell border after a row border
// word.
uint32_t* WidthTarget(RtfImportFilter& reader) {
    if (reader.InTableRow() && reader.borderSide == rtfRowCellBorder) return &reader.rowPar.cellBorder;
    return StyleTarget(reader);
}

// A line-kind word: its bits join the target's, and the paragraph's border is its own from now on.
void LineKindWord(RtfImportFilter& reader, uint32_t value) {
    if (uint32_t* const target = StyleTarget(reader)) *target |= value;
    ClearMask(reader.parMask, &ParInfo::border);
}

// \brdrcf: the colour of the side(s) addressed, from the colour table; a colour the table lacks is passed over.
void BorderColorWord(RtfImportFilter& reader, int16_t parameter) {
    if (parameter < 0 || parameter >= GetMemorySize(reader.colorTable)) return;
    EngineColor color{};
    GetMemoryRecord(reader.colorTable, parameter, &color);
    ColorRef value = 0;
    kxColorToOS(&color, &value);
    reader.SetBorderColor(value);
}

// \brdrdot: a dotted line; with dottedBorderMarks a plain grey line and a mark where it stands, so that the
// host can tell it from a plain one.
void DottedBorderWord(RtfImportFilter& reader) {
    if (!Has(reader.importFlags, ImportFlag::dottedBorderMarks)) {
        LineKindWord(reader, SideValue(reader.borderSide, Raw(BorderSide::dotted)));
        return;
    }
    const int32_t offset = reader.CurrentOffset();
    reader.AddMark(Raw(FilterMarkType::dottedBorder), offset, offset + 1, nullptr, 0);
    LineKindWord(reader, SideValue(reader.borderSide, 1));
    reader.SetBorderColor(dottedBorderGrey);
}

// \brdrth: the width of the side(s) addressed doubled; after a row border word, every side of the row's cells.
void ThickBorderWord(RtfImportFilter& reader) {
    const int32_t side = reader.borderSide;
    if (uint32_t* const target = WidthTarget(reader)) {
        *target = RtfThickenBorder(*target, side == rtfRowCellBorder ? rtfAllBorderSides : side);
    }
    ClearMask(reader.parMask, &ParInfo::border);
}

// \brdrw: the width of the side(s) addressed, in pixels up to 7; a width that rounds to nothing is still 1.
void BorderWidthWord(RtfImportFilter& reader, int16_t parameter, int16_t units) {
    if (uint32_t* const target = WidthTarget(reader)) {
        int32_t width = std::abs(static_cast<int32_t>(units));
        if (parameter != 0 && width == 0) width = 1;
        *target = RtfSetBorderWidth(*target, reader.borderSide, std::min(width, 7));
    }
    ClearMask(reader.parMask, &ParInfo::border);
}

// \pard: the document's first paragraph format, outside any table and set by no word yet.
void ResetParagraph(RtfImportFilter& reader) {
    kxGetParRecord(reader.document, 0, &reader.paragraph);
    reader.inTableCount = 0;
    std::memset(&reader.parMask, 0, sizeof(reader.parMask));
}

// A tab word that fills the kind or leader of the tab stop being described.
void DescribeTab(RtfImportFilter& reader, int32_t TabStop::*field, int32_t value) {
    ParInfo& par = reader.paragraph;
    if (par.tabCount >= maxTabStops) return;
    par.tabs[par.tabCount].*field = value;
    ClearMask(reader.parMask, &ParInfo::tabCount);
    ClearMask(reader.parMask, &ParInfo::tabs);
}

// \tx: fixes the position of the tab stop being described and counts it.
void SetTabStop(RtfImportFilter& reader, int16_t units) {
    ParInfo& par = reader.paragraph;
    if (par.tabCount >= maxTabStops) return;
    TabStop& tab = par.tabs[par.tabCount];
    if (tab.kind == Raw(TabKind::none)) tab.kind = Raw(TabKind::left);
    const DocumentRecord* const document = reader.documentRecord;
    int32_t position = units + document->tabOffset;
    if (document->tabBase != -1) {
        Rectangle page{};
        Rectangle visible{};
        kxAreaBounds(reader.document, &page, &visible);
        position -= page.left;
    }
    tab.position = std::max(position, 0);
    ++par.tabCount;
    ClearMask(reader.parMask, &ParInfo::tabCount);
    ClearMask(reader.parMask, &ParInfo::tabs);
}

// \sl: a fixed line height, or with lineSpacingAsLeading the space it adds above the style's size.
void SetLineSpacing(RtfImportFilter& reader, int16_t units) {
    ParInfo& par = reader.paragraph;
    par.lineHeight = std::abs(static_cast<int32_t>(units));
    if (!Has(reader.importFlags, ImportFlag::lineSpacingAsLeading)) {
        ClearMask(reader.parMask, &ParInfo::lineHeight);
        return;
    }
    par.extraLineSpace = std::max(par.lineHeight - (reader.style.pointSize >> 16), 0);
    par.lineHeight = 0;
    ClearMask(reader.parMask, &ParInfo::extraLineSpace);
}

// A cell's alignment as a table row's TabStop::kind holds it: its justification plus 1, except that \ql
// leaves the cell to the row's own justification.
constexpr int32_t CellAlignment(Justification justification) {
    return justification == Justification::left ? 0 : Raw(justification) + 1;
}

// \ql, \qc, \qr, \qj: the paragraph's justification, or in a table row the alignment of the current cell.
void Justify(RtfImportFilter& reader, Justification justification) {
    if (reader.InTableRow()) {
        if (reader.cellIndex >= 0 && reader.cellIndex < maxTabStops)
            reader.rowPar.tabs[reader.cellIndex].kind = CellAlignment(justification);
        return;
    }
    reader.paragraph.justification = justification;
    ClearMask(reader.parMask, &ParInfo::justification);
}

template <typename Field>
void SetLength(RtfImportFilter& reader, Field ParInfo::*field, int32_t value) {
    reader.paragraph.*field = value;
    ClearMask(reader.parMask, field);
}

}  // namespace

ColorRef RtfShadingGrey(int16_t hundredthsOfPercent) {
    const int32_t shade = std::clamp(hundredthsOfPercent * 255 / 10000, 0, 255);
    if (shade == 0) return 0;
    const int32_t grey = std::max(255 - shade, 1);
    return static_cast<ColorRef>(grey) * 0x010101u;
}

uint32_t RtfThickenBorder(uint32_t word, int32_t side) {
    if (side < 0) {
        const uint32_t doubled = word + (word & allSidesWidthLowBits);
        return (word & ~allSidesWidthMask) | (doubled & allSidesWidthMask);
    }
    const int shift = side & 31;
    const uint32_t width = std::min<uint32_t>(((word >> shift) & sideWidthMask) * 2, sideWidthMask);
    return (word & ~(sideWidthMask << shift)) | (width << shift);
}

uint32_t RtfSetBorderWidth(uint32_t word, int32_t side, int32_t width) {
    const auto bits = static_cast<uint32_t>(std::clamp(width, 0, 7));
    if (side == rtfRowCellBorder) {
        uint32_t result = word;
        for (int shift = 0; shift < 32; shift += 8) {
            if (((word >> shift) & 0xFF) != 0) result = (result & ~(sideWidthMask << shift)) | (bits << shift);
        }
        return result;
    }
    const uint32_t mask = SideValue(side, sideWidthMask);
    return (word & ~mask) | SideValue(side, bits);
}

void RtfImportFilter::SetBorderColor(uint32_t color) {
    switch (borderSide) {
        case rtfLeftSide: paragraph.borderColorLeft = color; break;
        case rtfRightSide: paragraph.borderColorRight = color; break;
        case rtfTopSide: paragraph.borderColorTop = color; break;
        case rtfBottomSide: paragraph.borderColorBottom = color; break;
        case rtfAllBorderSides:
            paragraph.borderColorLeft = color;
            paragraph.borderColorTop = color;
            paragraph.borderColorRight = color;
            paragraph.borderColorBottom = color;
            break;
        default: break;
    }
}

void RtfImportFilter::ApplyKeepWithNext() {
    paragraph.flags = paragraph.flags | static_cast<ParFlags>(keepPending & 0xFFFF);
    keepPending = keepNext;
    keepNext = 0;
}

Bool16 RtfImportFilter::ParagraphWord(int16_t index, int16_t parameter) {
    // The text of an index or contents entry is no paragraph of the document.
    if (CapturingAnchor()) return 0;
    const int16_t units = TwipsToDocUnits(documentRecord, parameter, false);
    const auto word = static_cast<RtfParagraphWord>(index);
    switch (word) {
        case RtfParagraphWord::box: SideWord(*this, allSidesPlainLine, rtfAllBorderSides); break;
        case RtfParagraphWord::brdrl: SideWord(*this, SideValue(rtfLeftSide, 1), rtfLeftSide); break;
        case RtfParagraphWord::brdrr: SideWord(*this, SideValue(rtfRightSide, 1), rtfRightSide); break;
        case RtfParagraphWord::brdrt: SideWord(*this, SideValue(rtfTopSide, 1), rtfTopSide); break;
        case RtfParagraphWord::brdrb: SideWord(*this, SideValue(rtfBottomSide, 1), rtfBottomSide); break;
        case RtfParagraphWord::brdrcf: BorderColorWord(*this, parameter); break;
        case RtfParagraphWord::brdrdb: LineKindWord(*this, SideValue(borderSide, Raw(BorderSide::doubleLine))); break;
        case RtfParagraphWord::brdrdot: DottedBorderWord(*this); break;
        case RtfParagraphWord::brdrsh:
            LineKindWord(*this, borderSide < 0 ? allSidesShadow : SideValue(borderSide, Raw(BorderSide::shadow)));
            break;
        case RtfParagraphWord::brdrth: ThickBorderWord(*this); break;
        case RtfParagraphWord::brdrw: BorderWidthWord(*this, parameter, units); break;
        case RtfParagraphWord::brsp: SetLength(*this, &ParInfo::borderSpacing, units); break;
        case RtfParagraphWord::fi: SetLength(*this, &ParInfo::firstIndent, units); break;
        case RtfParagraphWord::keep: paragraph.flags = paragraph.flags | ParFlags::keepTogether; break;
        case RtfParagraphWord::keepn:
            paragraph.flags = paragraph.flags | ParFlags::keepTogether;
            keepNext = Raw(ParFlags::keepTogether);
            break;
        case RtfParagraphWord::li: SetLength(*this, &ParInfo::leftIndent, units); break;
        case RtfParagraphWord::pard: ResetParagraph(*this); return 0;
        case RtfParagraphWord::qc: Justify(*this, Justification::centre); break;
        case RtfParagraphWord::qj: Justify(*this, Justification::full); break;
        case RtfParagraphWord::ql: Justify(*this, Justification::left); break;
        case RtfParagraphWord::qr: Justify(*this, Justification::right); break;
        case RtfParagraphWord::ri: SetLength(*this, &ParInfo::rightIndent, units); break;
        case RtfParagraphWord::sa: SetLength(*this, &ParInfo::spaceAfter, std::abs(static_cast<int32_t>(units))); break;
        case RtfParagraphWord::sb:
            SetLength(*this, &ParInfo::spaceBefore, std::abs(static_cast<int32_t>(units)));
            break;
        case RtfParagraphWord::shading:
            if (const ColorRef grey = RtfShadingGrey(parameter); grey != 0) paragraph.shading = grey;
            break;
        case RtfParagraphWord::sl: SetLineSpacing(*this, units); break;
        case RtfParagraphWord::tldot: DescribeTab(*this, &TabStop::leader, Raw(TabLeader::dots)); break;
        case RtfParagraphWord::tlhyph: DescribeTab(*this, &TabStop::leader, Raw(TabLeader::hyphens)); break;
        case RtfParagraphWord::tqc: DescribeTab(*this, &TabStop::kind, Raw(TabKind::centre)); break;
        case RtfParagraphWord::tqdec: DescribeTab(*this, &TabStop::kind, Raw(TabKind::decimal)); break;
        case RtfParagraphWord::tqr: DescribeTab(*this, &TabStop::kind, Raw(TabKind::right)); break;
        case RtfParagraphWord::tx: SetTabStop(*this, units); break;
        case RtfParagraphWord::brdrs:
        case RtfParagraphWord::pagebb: break;
    }
    // Once its own words change it, the paragraph derives from its named style instead of being it.
    if (!InStyleSheet() && paragraph.parId > 0) paragraph.parId = -paragraph.parId;
    return 0;
}

Bool16 RtfImportFilter::PageWord(int16_t index, int16_t parameter) {
    const int32_t units = TwipsToDocUnits(documentRecord, parameter, false);
    DocInfo& info = run.docInfo;
    int32_t* field = nullptr;
    switch (static_cast<RtfPageWord>(index)) {
        case RtfPageWord::margb: field = &info.extraMargins.bottom; break;
        case RtfPageWord::margl: field = &info.extraMargins.left; break;
        case RtfPageWord::margr: field = &info.extraMargins.right; break;
        case RtfPageWord::margt: field = &info.extraMargins.top; break;
        case RtfPageWord::paperh: field = &info.minPageRect.bottom; break;
        case RtfPageWord::paperw: field = &info.minPageRect.right; break;
    }
    if (field != nullptr && *field != units) {
        *field = units;
        run.docInfoChanged = 1;
    }
    return 0;
}

}  // namespace kx
