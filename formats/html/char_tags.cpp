#include "formats/html/char_tags.h"

#include <algorithm>
#include <cstring>

#include "formats/filter/filter_marks.h"
#include "kxtext/document.h"
#include "memory/blocks.h"
#include "platform/windows/fonts.h"

namespace kx {
namespace {

constexpr int16_t attributeOn = -1;  // 0xFFFF
constexpr int32_t longestFaceName = 62;
constexpr int32_t htmlLargestFontSize = 7;
// The half of a 16.16 number's fraction.
constexpr Fixed fixedHalf = fixedOne / 2;

int16_t& Word(StyleInfo& style, StyleAttribute attribute) {
    return style.styles[static_cast<int>(attribute)];
}

// Sub- and superscript, and font, put back the bold and italic state of the moment after the pop.
void PopKeepingEmphasis(HtmlImportFilter& reader) {
    const int16_t bold = Word(reader.currentStyle, StyleAttribute::bold);
    const int16_t italic = Word(reader.currentStyle, StyleAttribute::italic);
    reader.PopStyle();
    Word(reader.currentStyle, StyleAttribute::bold) = bold;
    Word(reader.currentStyle, StyleAttribute::italic) = italic;
}

void BoldTag(HtmlImportFilter& reader, bool end) {
    if (end) {
        reader.PopBold();
        return;
    }
    reader.PushBold();
    Word(reader.currentStyle, StyleAttribute::bold) = attributeOn;
}

void ItalicTag(HtmlImportFilter& reader, bool end) {
    if (end) {
        reader.PopItalic();
        return;
    }
    reader.PushItalic();
    Word(reader.currentStyle, StyleAttribute::italic) = attributeOn;
}

// big and small move one HTML size up or down from the current one; their end tags change nothing.
void StepFontSize(HtmlImportFilter& reader, HtmlTextTag tag, bool end) {
    if (end) return;
    if (tag == HtmlTextTag::big && reader.fontSize < htmlLargestFontSize) {
        reader.currentStyle.pointSize = reader.FontSizePoints(++reader.fontSize);
    } else if (tag == HtmlTextTag::small && reader.fontSize > 1) {
        reader.currentStyle.pointSize = reader.FontSizePoints(--reader.fontSize);
    }
}

void ScriptTag(HtmlImportFilter& reader, HtmlTextTag tag, bool end) {
    if (end) {
        PopKeepingEmphasis(reader);
        return;
    }
    reader.PushStyle();
    // Three quarters of the size, each part cut to a whole 16.16 unit: 9 points give 6.75. A size of 0 stands
    // for 12 points. The shift is rounded to whole points.
    StyleInfo& style = reader.currentStyle;
    const Fixed size = style.pointSize != 0 ? style.pointSize : ToFixed(12);
    const Fixed smaller = size / 2 + size / 4;
    Fixed shift = std::max<Fixed>(size - smaller, ToFixed(2));
    if ((shift & fixedHalf) != 0) shift += ToFixed(1);
    style.pointSize = smaller;
    Word(style, tag == HtmlTextTag::sub ? StyleAttribute::subscript : StyleAttribute::superscript) =
        static_cast<int16_t>(WholePart(shift));
    style.shiftInPercent = 0;
}

// A font tag takes its colour, faces and size; its end gives back the format before it. The end tag asks for
// the run to end.
int16_t FontTag(HtmlImportFilter& reader, HtmlAttribute* attributes, int32_t count, bool end) {
    if (end) {
        if (reader.fontNesting != 0) {
            --reader.fontNesting;
            PopKeepingEmphasis(reader);
        }
        return 1;
    }
    reader.PushStyle();
    ++reader.fontNesting;
    for (int32_t i = 0; i < count; ++i) {
        HtmlAttribute& attribute = attributes[i];
        switch (TextAttributeOf(attribute.id)) {
            case HtmlTextAttribute::color:
                reader.DecodeColor(attribute.value, &reader.currentStyle.foreColor, true);
                break;
            case HtmlTextAttribute::face: reader.SetFontFace(attribute.value); break;
            case HtmlTextAttribute::size:
                reader.fontSize = reader.ParseFontSize(attribute.value);
                reader.currentStyle.pointSize = reader.FontSizePoints(reader.fontSize);
                break;
            default: break;
        }
    }
    return 0;
}

// The style-sheet style of a character-style tag.
HtmlStyleKind FaceStyleKind(HtmlTextTag tag) {
    switch (tag) {
        case HtmlTextTag::address: return HtmlStyleKind::address;
        case HtmlTextTag::cite: return HtmlStyleKind::cite;
        case HtmlTextTag::code: return HtmlStyleKind::code;
        case HtmlTextTag::var: return HtmlStyleKind::variable;
        case HtmlTextTag::dfn: return HtmlStyleKind::codeDefinition;
        default: return HtmlStyleKind::teletype;
    }
}

// address, cite, code, var, dfn and tt apply their style-sheet style. address, cite, code and dfn end the run
// before it; address, cite and code give it to the run at once. The end of dfn and tt also sets the paragraph
// back to left alignment, and a dfn outside tables records that paragraph.
void FaceStyleTag(HtmlImportFilter& reader, HtmlTextTag tag, bool end) {
    const bool lineTag = tag == HtmlTextTag::dfn || tag == HtmlTextTag::tt;
    if (!end) {
        if (tag != HtmlTextTag::var && tag != HtmlTextTag::tt) reader.FlushRun();
        reader.PushStyle();
        reader.ApplyNamedStyle(reader.styleSheet[static_cast<int>(FaceStyleKind(tag))], false);
        if (!lineTag && tag != HtmlTextTag::var) reader.run.style = reader.currentStyle;
        return;
    }
    reader.FlushRun();
    reader.PopStyle();
    if (lineTag) reader.currentParagraph.justification = Justification::left;
    reader.run.style = reader.currentStyle;
    if (!lineTag) return;
    reader.FlushRun();
    if (tag == HtmlTextTag::dfn && reader.tableDepth == 0) reader.SetParagraphFormat(&reader.currentParagraph, -1, 0);
}

void NoBreakTag(HtmlImportFilter& reader, bool end) {
    if (end) {
        Clear(reader.currentStyle.flags, StyleFlags::noBreak);
    } else {
        reader.currentStyle.flags = reader.currentStyle.flags | StyleFlags::noBreak;
    }
}

// The align attribute of any character tag sets the justification of the paragraph outside tables.
void AlignParagraph(HtmlImportFilter& reader, HtmlAttribute* attributes, int32_t count) {
    HtmlAttribute* const align = FindHtmlAttribute(attributes, count, Attribute(HtmlTextAttribute::align));
    if (align == nullptr) return;
    reader.FlushRun();
    const int16_t code = reader.DecodeAlignment(align->value);
    reader.currentParagraph.justification = static_cast<Justification>(code < 0 ? 0 : code);
    reader.SetParagraphFormat(&reader.currentParagraph, -1, 0);
}

}  // namespace

Fixed HtmlImportFilter::FontSizePoints(int32_t size) const {
    return fontSizes[std::clamp(size, 1, 7) - 1];
}

int32_t HtmlImportFilter::ParseFontSize(const char* value) const {
    // Wide enough that a saturated number cannot overflow the sum.
    int64_t size = 0;
    if (value[0] == '+') {
        size = static_cast<int64_t>(baseFontSize) + ParseHtmlNumber(value + 1);
    } else if (value[0] == '-') {
        size = static_cast<int64_t>(baseFontSize) - ParseHtmlNumber(value + 1);
    } else {
        size = ParseHtmlNumber(value);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(size, 1, 7));
}

void HtmlImportFilter::MarkMissingFont(const char* name, int32_t offset) {
    AddMark(static_cast<int16_t>(FilterMarkType::missingFontFace), offset, offset + 1, name, 1);
}

void HtmlImportFilter::SetFontFace(const char* faces) {
    const int32_t offset = CurrentOffset();
    const char* at = faces;
    while (*at != 0) {
        while (*at == ' ' || *at == ',') ++at;
        if (*at == 0) break;
        int32_t length = 0;
        while (at[length] != 0 && at[length] != ',' && length < longestFaceName) ++length;
        // Spaces before a comma belong to no name.
        int32_t kept = length;
        while (kept > 0 && at[kept - 1] == ' ') --kept;
        FontInfo font{};
        font.name[0] = static_cast<uint8_t>(kept);
        std::memcpy(font.name + 1, at, static_cast<size_t>(kept));
        if (kept > 0 && kxFontExists(globals, &font, 0) != 0) {
            currentFont = font;
            documentRecord->procs.initFontProc(documentRecord, &currentFont);
            return;
        }
        if (kept > 0) {
            char name[longestFaceName + 1] = {};
            std::memcpy(name, at, static_cast<size_t>(kept));
            MarkMissingFont(name, offset);
        }
        at += length;
    }
}

int16_t HtmlImportFilter::HandleTextTag(int16_t index, HtmlAttribute* attributes, int32_t count) {
    if (importedLength + run.textLength != 0) HandleClear(attributes, count, Attribute(HtmlTextAttribute::clear));
    const bool end = index < 0;
    const HtmlTextTag tag = TextTagOf(end ? -index : index);
    int16_t result = 0;
    switch (tag) {
        case HtmlTextTag::b:
        case HtmlTextTag::strong: BoldTag(*this, end); break;
        case HtmlTextTag::i:
        case HtmlTextTag::em: ItalicTag(*this, end); break;
        case HtmlTextTag::u: Word(currentStyle, StyleAttribute::underline) = end ? 0 : attributeOn; break;
        case HtmlTextTag::s:
        case HtmlTextTag::strike: Word(currentStyle, StyleAttribute::strikeout) = end ? 0 : attributeOn; break;
        case HtmlTextTag::big:
        case HtmlTextTag::small: StepFontSize(*this, tag, end); break;
        case HtmlTextTag::sub:
        case HtmlTextTag::sup: ScriptTag(*this, tag, end); break;
        case HtmlTextTag::font: result = FontTag(*this, attributes, count, end); break;
        case HtmlTextTag::address:
        case HtmlTextTag::cite:
        case HtmlTextTag::code:
        case HtmlTextTag::var:
        case HtmlTextTag::dfn:
        case HtmlTextTag::tt: FaceStyleTag(*this, tag, end); break;
        case HtmlTextTag::nobr: NoBreakTag(*this, end); break;
        case HtmlTextTag::blink: break;
        case HtmlTextTag::blockquote:
        case HtmlTextTag::center:
        case HtmlTextTag::dd:
        case HtmlTextTag::dt:
        case HtmlTextTag::h1:
        case HtmlTextTag::h2:
        case HtmlTextTag::h3:
        case HtmlTextTag::h4:
        case HtmlTextTag::h5:
        case HtmlTextTag::h6:
        case HtmlTextTag::pre: result = HandleTextBlockTag(index, attributes, count); break;
    }
    if (tableDepth == 0) AlignParagraph(*this, attributes, count);
    if (NoteFormatChange()) result = 1;
    return result;
}

}  // namespace kx
