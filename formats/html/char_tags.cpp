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

int16_t& Word(StyleInfo& style, StyleAttribute attribute) {
    return style.styles[static_cast<int>(attribute)];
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
    if (importedLength + run.textLength != 0) {
        HandleClear(attributes, count, static_cast<int16_t>(HtmlTextAttribute::clear));
    }
    const bool end = index < 0;
    const auto tag = static_cast<HtmlTextTag>(end ? -index : index);
    int16_t result = 0;
    // Sub- and superscript, and font, put back the bold and italic state of the moment after the pop.
    const auto popKeepingEmphasis = [&] {
        const int16_t bold = Word(currentStyle, StyleAttribute::bold);
        const int16_t italic = Word(currentStyle, StyleAttribute::italic);
        PopStyle();
        Word(currentStyle, StyleAttribute::bold) = bold;
        Word(currentStyle, StyleAttribute::italic) = italic;
    };
    const auto faceStyle = [&](HtmlStyleKind kind, bool flushFirst) {
        if (flushFirst) FlushRun();
        PushStyle();
        ApplyNamedStyle(styleSheet[static_cast<int>(kind)], false);
    };
    const auto endFaceStyle = [&] {
        FlushRun();
        PopStyle();
        run.style = currentStyle;
    };
    switch (tag) {
        case HtmlTextTag::b:
        case HtmlTextTag::strong:
            if (end) {
                PopBold();
            } else {
                PushBold();
                Word(currentStyle, StyleAttribute::bold) = attributeOn;
            }
            break;
        case HtmlTextTag::i:
        case HtmlTextTag::em:
            if (end) {
                PopItalic();
            } else {
                PushItalic();
                Word(currentStyle, StyleAttribute::italic) = attributeOn;
            }
            break;
        case HtmlTextTag::u: Word(currentStyle, StyleAttribute::underline) = end ? 0 : attributeOn; break;
        case HtmlTextTag::s:
        case HtmlTextTag::strike: Word(currentStyle, StyleAttribute::strikeout) = end ? 0 : attributeOn; break;
        case HtmlTextTag::big:
            if (!end && fontSize < 7) currentStyle.pointSize = FontSizePoints(++fontSize);
            break;
        case HtmlTextTag::small:
            if (!end && fontSize > 1) currentStyle.pointSize = FontSizePoints(--fontSize);
            break;
        case HtmlTextTag::sub:
        case HtmlTextTag::sup:
            if (end) {
                popKeepingEmphasis();
            } else {
                PushStyle();
                // Three quarters of the size, each part cut to a whole 16.16 unit: 9 points give 6.75. A size of
                // 0 stands for 12 points.
                const Fixed size = currentStyle.pointSize != 0 ? currentStyle.pointSize : ToFixed(12);
                const Fixed smaller = size / 2 + size / 4;
                Fixed shift = std::max<Fixed>(size - smaller, ToFixed(2));
                if ((shift & 0x8000) != 0) shift += ToFixed(1);
                currentStyle.pointSize = smaller;
                const auto points = static_cast<int16_t>(shift >> 16);
                Word(currentStyle, tag == HtmlTextTag::sub ? StyleAttribute::subscript : StyleAttribute::superscript) =
                    points;
                currentStyle.shiftInPercent = 0;
            }
            break;
        case HtmlTextTag::font:
            if (end) {
                if (fontNesting != 0) {
                    --fontNesting;
                    popKeepingEmphasis();
                }
                result = 1;
            } else {
                PushStyle();
                ++fontNesting;
                for (int32_t i = 0; i < count; ++i) {
                    switch (static_cast<HtmlTextAttribute>(attributes[i].id)) {
                        case HtmlTextAttribute::color:
                            DecodeColor(attributes[i].value, &currentStyle.foreColor, true);
                            break;
                        case HtmlTextAttribute::face: SetFontFace(attributes[i].value); break;
                        case HtmlTextAttribute::size:
                            fontSize = ParseFontSize(attributes[i].value);
                            currentStyle.pointSize = FontSizePoints(fontSize);
                            break;
                        default: break;
                    }
                }
            }
            break;
        case HtmlTextTag::address:
        case HtmlTextTag::cite:
        case HtmlTextTag::code:
            if (end) {
                endFaceStyle();
            } else {
                const HtmlStyleKind kind = tag == HtmlTextTag::address ? HtmlStyleKind::address
                                           : tag == HtmlTextTag::cite  ? HtmlStyleKind::cite
                                                                       : HtmlStyleKind::code;
                faceStyle(kind, true);
                run.style = currentStyle;
            }
            break;
        case HtmlTextTag::var:
            if (end) {
                endFaceStyle();
            } else {
                faceStyle(HtmlStyleKind::variable, false);
            }
            break;
        case HtmlTextTag::dfn:
        case HtmlTextTag::tt:
            if (end) {
                FlushRun();
                PopStyle();
                currentParagraph.justification = Justification::left;
                run.style = currentStyle;
                FlushRun();
                if (tag == HtmlTextTag::dfn && tableDepth == 0) SetParagraphFormat(&currentParagraph, -1, 0);
            } else {
                faceStyle(tag == HtmlTextTag::dfn ? HtmlStyleKind::codeDefinition : HtmlStyleKind::teletype,
                          tag == HtmlTextTag::dfn);
            }
            break;
        case HtmlTextTag::nobr:
            if (end) {
                Clear(currentStyle.flags, StyleFlags::noBreak);
            } else {
                currentStyle.flags = currentStyle.flags | StyleFlags::noBreak;
            }
            break;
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
    if (tableDepth == 0) {
        HtmlAttribute* const align =
            FindHtmlAttribute(attributes, count, static_cast<int16_t>(HtmlTextAttribute::align));
        if (align != nullptr) {
            FlushRun();
            const int16_t code = DecodeAlignment(align->value);
            currentParagraph.justification = static_cast<Justification>(code < 0 ? 0 : code);
            SetParagraphFormat(&currentParagraph, -1, 0);
        }
    }
    if (NoteFormatChange()) result = 1;
    return result;
}

}  // namespace kx
