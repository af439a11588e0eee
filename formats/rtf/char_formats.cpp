#include "formats/rtf/char_formats.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "formats/filter/filter_marks.h"
#include "formats/rtf/stylesheet.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "memory/geometry.h"
#include "memory/records.h"

namespace kx {

namespace {

// The RTF font number an entry of the reader's font table carries.
int16_t FontNumberOf(const FontInfo& entry) {
    return static_cast<int16_t>(entry.pitchAndFamily);
}

// On for a word without parameter or with a non-zero one; \b0 turns off.
int16_t OnOff(const RtfImportFilter& reader, int16_t parameter) {
    return reader.hasParameter == 0 || parameter != 0 ? int16_t{-1} : int16_t{0};
}

// The font step of \f, \s and \plain: the run takes the font at once while it has no text; otherwise the
// answer says whether the run must end because its font differs.
Bool16 FontStep(RtfImportFilter& reader) {
    if (reader.FontDiffers()) reader.run.fontChanged = 1;
    if (reader.run.textLength == 0) {
        reader.run.font = reader.font;
        return 0;
    }
    return reader.run.fontChanged;
}

// The style step after every character word outside the style sheet.
Bool16 StyleStep(RtfImportFilter& reader, Bool16 fontAnswer) {
    if (reader.StyleDiffers()) reader.run.styleChanged = 1;
    // A run's style is derived from a named style, never the named style's own record.
    if (reader.run.styleChanged != 0 && reader.style.styleId > 0) reader.style.styleId = -reader.style.styleId;
    if (reader.run.textLength == 0) {
        reader.run.style = reader.style;
        return 0;
    }
    return reader.run.styleChanged != 0 || fontAnswer != 0 ? 1 : 0;
}

// \f n: the entry's name and character set replace the current font's; the rest of the font stays.
void ApplyFontNumber(RtfImportFilter& reader, int16_t number) {
    FontInfo* const entry = FindRtfFont(reader.fontTable, number);
    if (entry == nullptr) return;
    std::memcpy(reader.font.name, entry->name, sizeof(reader.font.name));
    reader.font.charSet = entry->charSet;
    UnuseMemory(reader.fontTable);
}

// \s n in the text: the identities of the named style defined with that number; its formats come from the
// words that follow.
void ApplyNamedStyleNumber(RtfImportFilter& reader, int16_t number) {
    RtfStyleEntry* const entry = FindStyleEntry(reader.run.workList, number);
    if (entry == nullptr) return;
    const int32_t index = entry->namedStyleIndex;
    UnuseMemory(reader.run.workList);
    if (index <= 0) return;
    StyleInfo named{};
    ParInfo namedPar{};
    kxGetNamedStyle(reader.document, static_cast<int16_t>(index), &named, nullptr, &namedPar);
    reader.style.styleId = named.styleId;
    reader.style.namedStyleIndex = named.namedStyleIndex;
    reader.paragraph.parId = namedPar.parId;
    reader.paragraph.namedStyleIndex = namedPar.namedStyleIndex;
}

// \plain: the engine's default style at 12 points and the document's default font.
void ApplyPlain(RtfImportFilter& reader) {
    reader.style = reader.DefaultStyleAt12();
    WithRecords<FontInfo>(reader.documentRecord->fonts,
                          [&](std::span<FontInfo> fonts) { reader.font = fonts.front(); });
}

// Appends one record to a table block of the reader.
template <typename T>
void AppendEntry(MemoryRef table, const T& entry) {
    *static_cast<T*>(AppendMemory(table, 1, false)) = entry;
    UnuseMemory(table);
}

// Reads a font table or a colour table to its end, from just after its word, and closes its group. Only a
// name byte from 0x20 up counts, at the brace depth of the table's first name byte and outside groups of
// destination words; a ";" there ends an entry.
class RtfTableReader {
public:
    RtfTableReader(RtfImportFilter& reader, bool fonts) : reader_(reader), fonts_(fonts) {}

    void Read() {
        uint8_t byte = 0;
        while (depth_ > 0 && reader_.GetByte(&byte) == FailureCode::none) {
            switch (byte) {
                case '\\': ControlWord(); break;
                case '{': ++depth_; break;
                case '}': CloseBrace(); break;
                case ';':
                    if (ignoreDepth_ == 0) {
                        EndEntry();
                    } else {
                        NameByte(byte);
                    }
                    break;
                default: NameByte(byte); break;
            }
        }
        if (fonts_) SortRtfFontTable(reader_.fontTable);
    }

private:
    void NameByte(uint8_t byte) {
        if (!fonts_ || ignoreDepth_ != 0 || byte < 0x20) return;
        if (nameDepth_ == 0) nameDepth_ = depth_;
        if (depth_ != nameDepth_ || entry_.name[0] >= rtfFontNameLimit) return;
        entry_.name[1 + entry_.name[0]] = byte;
        ++entry_.name[0];
    }

    void CloseBrace() {
        --depth_;
        if (depth_ < ignoreDepth_) ignoreDepth_ = 0;
        if (depth_ == 0) reader_.CloseGroup();
    }

    void EndEntry() {
        if (!fonts_) {
            AppendEntry(reader_.colorTable, color_);
            color_ = EngineColor{};
            return;
        }
        // A vertical-writing face is named with a leading at sign; the face itself is the rest.
        if (entry_.name[0] > 0 && entry_.name[1] == '@') {
            std::memmove(entry_.name + 1, entry_.name + 2, sizeof(entry_.name) - 2);
            entry_.name[sizeof(entry_.name) - 1] = 0;
            --entry_.name[0];
        }
        AppendEntry(reader_.fontTable, entry_);
        entry_ = FontInfo{};
    }

    // An escaped byte is a name byte; a destination's group is passed over; of the other words only a
    // font's number and character set, or a colour's channels, count.
    void ControlWord() {
        int16_t parameter = 0;
        uint8_t delimiter = 0;
        const int32_t code = reader_.ReadControlWord(&parameter, &delimiter);
        if (code == rtfEscapeCode) {
            if (parameter != 0) NameByte(static_cast<uint8_t>(parameter));
            return;
        }
        if (code == rtfOtherSymbol) return;
        if (RtfListOf(code) == RtfWordList::destination) {
            ignoreDepth_ = depth_;
            return;
        }
        if (RtfListOf(code) != RtfWordList::character) return;
        const auto word = static_cast<RtfCharacterWord>(RtfIndexOf(code));
        if (fonts_) {
            if (word == RtfCharacterWord::f) entry_.pitchAndFamily = static_cast<uint16_t>(parameter);
            if (word == RtfCharacterWord::fcharset || word == RtfCharacterWord::cchs) entry_.charSet = parameter;
            return;
        }
        const auto channel = static_cast<uint16_t>(parameter << rtfColorChannelShift);
        if (word == RtfCharacterWord::red) color_.red = channel;
        if (word == RtfCharacterWord::green) color_.green = channel;
        if (word == RtfCharacterWord::blue) color_.blue = channel;
    }

    RtfImportFilter& reader_;
    const bool fonts_;
    int32_t depth_ = 1;
    int32_t ignoreDepth_ = 0;  // the depth of a destination's group being passed over, else 0
    int32_t nameDepth_ = 0;    // the depth of the table's first name byte
    FontInfo entry_{};
    EngineColor color_{};
};

// \fcharset and \cchs: the current font's character set; a run without text takes it at once.
void CharSetWord(RtfImportFilter& reader, int16_t parameter, bool inStyleSheet) {
    reader.font.charSet = parameter;
    if (!inStyleSheet && reader.run.textLength == 0) reader.run.font.charSet = parameter;
}

// \cf: the text's colour from the colour table; a colour the table lacks is passed over.
void ForeColorWord(RtfImportFilter& reader, int16_t parameter) {
    if (parameter < 0 || parameter >= GetMemorySize(reader.colorTable)) return;
    GetMemoryRecord(reader.colorTable, parameter, &reader.style.foreColor);
}

// \expnd: the spacing between characters, in quarter points; with spacingMarks a mark where it stands instead.
void SpacingWord(RtfImportFilter& reader, int16_t parameter) {
    if (!Has(reader.importFlags, ImportFlag::spacingMarks)) {
        reader.style.charSpacing = RtfCharacterSpacing(parameter);
        return;
    }
    const int32_t offset = reader.CurrentOffset();
    reader.AddMark(Raw(FilterMarkType::expandedSpacing), offset, offset + 1, nullptr, 0);
}

// After the font table: the font numbered by \deff becomes the document's default font, unless it is the
// one the import started with.
void ApplyDefaultFont(RtfImportFilter& reader) {
    if (reader.appliedDefaultFont == reader.defaultFontNumber) return;
    ApplyFontNumber(reader, reader.defaultFontNumber);
    FontStep(reader);
    FontInfo deflt = reader.font;
    reader.MapFont(&deflt, reader.sourceCharSet, CharSetKind::engine);
    DocumentRecord* const document = reader.documentRecord;
    if (document->procs.initFontProc != nullptr) document->procs.initFontProc(document, &deflt);
    WithRecords<FontInfo>(document->fonts, [&](std::span<FontInfo> fonts) { fonts.front() = deflt; });
    reader.appliedDefaultFont = reader.defaultFontNumber;
}

}  // namespace

FontInfo* FindRtfFont(MemoryRef fontTable, int16_t number) {
    if (fontTable == nullptr || GetMemorySize(fontTable) == 0) return nullptr;
    const std::span<FontInfo> entries = UseRecords<FontInfo>(fontTable);
    const auto found = std::lower_bound(entries.begin(), entries.end(), number,
                                        [](const FontInfo& entry, int16_t n) { return FontNumberOf(entry) < n; });
    if (found != entries.end() && FontNumberOf(*found) == number) return &*found;
    UnuseMemory(fontTable);
    return nullptr;
}

void SortRtfFontTable(MemoryRef fontTable) {
    if (fontTable == nullptr || GetMemorySize(fontTable) < 2) return;
    const int32_t kept = WithRecords<FontInfo>(fontTable, [&](std::span<FontInfo> entries) {
        // The input order rides in a spare word while sorting, so that the first of equal numbers stays.
        for (size_t i = 0; i < entries.size(); ++i) entries[i].spareLong1 = static_cast<int32_t>(i);
        std::sort(entries.begin(), entries.end(), [](const FontInfo& a, const FontInfo& b) {
            if (FontNumberOf(a) != FontNumberOf(b)) return FontNumberOf(a) < FontNumberOf(b);
            return a.spareLong1 < b.spareLong1;
        });
        const auto kept = std::unique(entries.begin(), entries.end(), [](const FontInfo& a, const FontInfo& b) {
            return FontNumberOf(a) == FontNumberOf(b);
        });
        for (FontInfo& entry : entries) entry.spareLong1 = 0;
        return static_cast<int32_t>(kept - entries.begin());
    });
    SetMemorySize(fontTable, kept);
}

void ApplyRtfScriptShift(StyleInfo* style, StyleAttribute attribute) {
    const Fixed old = style->pointSize;
    const Fixed smaller = (old >> 1) + (old >> 2);
    style->pointSize = smaller;
    Fixed shift = old - smaller;
    if (shift < 2) shift = ToFixed(2);
    if ((shift & 0x8000) != 0) shift += fixedOne;
    AttributeWord(*style, attribute) = static_cast<int16_t>(shift >> 16);
    style->shiftInPercent = 0;
}

Fixed RtfCharacterSpacing(int16_t quarterPoints) {
    const int32_t value = quarterPoints >= 57 && quarterPoints <= 63 ? quarterPoints - 64 : quarterPoints;
    return FixedRatio(value, 4);
}

Bool16 RtfImportFilter::CharacterWord(int16_t index, int16_t parameter) {
    const bool inStyleSheet = InStyleSheet();
    const auto word = static_cast<RtfCharacterWord>(index);
    Bool16 fontAnswer = 0;
    switch (word) {
        case RtfCharacterWord::b: AttributeWord(style, StyleAttribute::bold) = OnOff(*this, parameter); break;
        case RtfCharacterWord::caps: AttributeWord(style, StyleAttribute::allCaps) = -1; break;
        case RtfCharacterWord::cchs:
        case RtfCharacterWord::fcharset: CharSetWord(*this, parameter, inStyleSheet); break;
        case RtfCharacterWord::cf: ForeColorWord(*this, parameter); break;
        case RtfCharacterWord::dn:
            AttributeWord(style, StyleAttribute::subscript) = static_cast<int16_t>(parameter / 2);
            break;
        case RtfCharacterWord::expnd: SpacingWord(*this, parameter); break;
        case RtfCharacterWord::f:
            ApplyFontNumber(*this, parameter);
            if (!inStyleSheet) fontAnswer = FontStep(*this);
            break;
        case RtfCharacterWord::fs: style.pointSize = ToFixed(std::min<int32_t>(parameter / 2, maxPointSize)); break;
        case RtfCharacterWord::i: AttributeWord(style, StyleAttribute::italic) = OnOff(*this, parameter); break;
        case RtfCharacterWord::outl: AttributeWord(style, StyleAttribute::outline) = OnOff(*this, parameter); break;
        case RtfCharacterWord::plain:
            ApplyPlain(*this);
            // The font goes back to the default with the style, so the run must learn of it too.
            if (!inStyleSheet) fontAnswer = FontStep(*this);
            break;
        case RtfCharacterWord::s:
            if (inStyleSheet) {
                SetStyleNumber(parameter);
                return 0;
            }
            ApplyNamedStyleNumber(*this, parameter);
            fontAnswer = FontStep(*this);
            break;
        case RtfCharacterWord::scaps: AttributeWord(style, StyleAttribute::smallCaps) = -1; break;
        case RtfCharacterWord::shad: AttributeWord(style, StyleAttribute::shadow) = -1; break;
        case RtfCharacterWord::strike: AttributeWord(style, StyleAttribute::strikeout) = OnOff(*this, parameter); break;
        case RtfCharacterWord::sub: ApplyRtfScriptShift(&style, StyleAttribute::subscript); break;
        case RtfCharacterWord::super: ApplyRtfScriptShift(&style, StyleAttribute::superscript); break;
        case RtfCharacterWord::tc:
        case RtfCharacterWord::xe:
            if (!inStyleSheet && Has(importFlags, ImportFlag::links)) BeginAnchorCapture(word == RtfCharacterWord::tc);
            break;
        case RtfCharacterWord::ul: AttributeWord(style, StyleAttribute::underline) = OnOff(*this, parameter); break;
        case RtfCharacterWord::uld: AttributeWord(style, StyleAttribute::dottedUnderline) = -1; break;
        case RtfCharacterWord::uldb: AttributeWord(style, StyleAttribute::doubleUnderline) = -1; break;
        case RtfCharacterWord::ulnone: AttributeWord(style, StyleAttribute::underline) = 0; break;
        case RtfCharacterWord::ulw: AttributeWord(style, StyleAttribute::wordUnderline) = -1; break;
        case RtfCharacterWord::up:
            AttributeWord(style, StyleAttribute::superscript) = static_cast<int16_t>(parameter / 2);
            break;
        case RtfCharacterWord::v: AttributeWord(style, StyleAttribute::hidden) = OnOff(*this, parameter); break;
        case RtfCharacterWord::bk:
        case RtfCharacterWord::blue:
        case RtfCharacterWord::green:
        case RtfCharacterWord::red:
        case RtfCharacterWord::tcl: break;
    }
    if (inStyleSheet) return 0;
    return StyleStep(*this, fontAnswer);
}

Bool16 RtfImportFilter::CharacterSetWord(int16_t index, int16_t parameter) {
    switch (static_cast<RtfDocumentWord>(index)) {
        case RtfDocumentWord::ansi: sourceCharSet = CharSetKind::engine; break;
        case RtfDocumentWord::mac: sourceCharSet = CharSetKind::macintosh; break;
        case RtfDocumentWord::deff: defaultFontNumber = parameter; break;
        case RtfDocumentWord::colortbl: RtfTableReader(*this, false).Read(); break;
        case RtfDocumentWord::fonttbl:
            RtfTableReader(*this, true).Read();
            ApplyDefaultFont(*this);
            break;
        default: break;
    }
    return 0;
}

}  // namespace kx
