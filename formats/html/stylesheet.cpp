/*
 * Supplies the named styles of the HTML reader. A table of fifteen rows is walked in order, and
 * each style is looked up in the document by name or, when missing, made from the document's
 * defaults with the row's size, attributes and face. The indices go into the caller's array by
 * style kind, and ApplyNamedStyle turns one of them into the reader's current font and, on
 * request, its current style. A style that already exists is taken with the formats it has, so the
 * table's values shape new styles only.
 */
#include "formats/html/stylesheet.h"

#include <algorithm>
#include <cstring>

#include "document/formats/named_styles.h"
#include "formats/html/tokenizer.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

constexpr char courier[] = "Courier New";
constexpr uint32_t italicMask = 0x2;

struct HtmlStyleRow {
    HtmlStyleKind kind;
    const char* name;
    bool monospaced;
    int32_t points;
    uint32_t attributes;
};

// In the order the styles are looked for, so that new ones are appended in this order.
constexpr HtmlStyleRow htmlStyleRows[htmlStyleCount] = {
    {HtmlStyleKind::body, "HTML Body", false, 12, 0},
    {HtmlStyleKind::preformatted, "HTML Pre-tag", true, 10, 0},
    {HtmlStyleKind::teletype, "HTML Teletype", true, 12, 0},
    {HtmlStyleKind::code, "HTML Code", true, 9, 0},
    {HtmlStyleKind::codeDefinition, "HTML Code Def", true, 9, italicMask},
    {HtmlStyleKind::variable, "HTML Var", false, 12, italicMask},
    {HtmlStyleKind::blockquote, "HTML Blockquote", false, 12, 0},
    {HtmlStyleKind::address, "HTML Address", false, 12, italicMask},
    {HtmlStyleKind::cite, "HTML Cite", false, 12, italicMask},
    {HtmlStyleKind::heading1, "HTML Heading 1", false, 26, 0},
    {HtmlStyleKind::heading2, "HTML Heading 2", false, 20, 0},
    {HtmlStyleKind::heading3, "HTML Heading 3", false, 16, 0},
    {HtmlStyleKind::heading4, "HTML Heading 4", false, 12, 0},
    {HtmlStyleKind::heading5, "HTML Heading 5", false, 10, 0},
    {HtmlStyleKind::heading6, "HTML Heading 6", false, 9, 0},
};

}  // namespace

int32_t kxFindOrAddHtmlStyle(DocumentRef document, const char* name, HtmlStyleKind kind, uint32_t attributeMask,
                             int32_t points, const char* face, const ParInfo* paragraph) {
    const int16_t found = kxFindNamedStyle(document, name);
    if (found != 0) return found;
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    // Both defaults are copied, so nothing points into the record once it is released.
    StyleInfo style = record->globals->defaultStyle;
    FontInfo font = record->globals->defaultFont;
    UnuseMemory(document);
    style.pointSize = ToFixed(points);
    MaskToBooleans(attributeMask, &style);
    style.htmlStyleKind = kind;
    if (face != nullptr) {
        // The font starts empty, so no other field of the default font carries over. The name is
        // stored with its length first: "Courier New" gives 11 in byte 0 and its letters from byte
        // 1; a longer face is cut to fontNameSize - 1 bytes.
        font = FontInfo{};
        const auto length = static_cast<uint8_t>(std::min<size_t>(std::strlen(face), fontNameSize - 1));
        font.name[0] = length;
        std::memcpy(font.name + 1, face, length);
    }
    return kxAddNamedStyle(document, name, &style, &font, paragraph);
}

void kxMakeHtmlStyleSheet(DocumentRef document, const char* bodyFace, int32_t* indices) {
    DocumentRecord* const record = static_cast<DocumentRecord*>(UseMemory(document));
    ParInfo base{};
    // Without a first paragraph record, base stays all zero.
    if (GetMemorySize(record->pars) > 0) GetMemoryRecord(record->pars, 0, &base);
    UnuseMemory(document);
    base.leftIndent = 0;
    base.firstIndent = 0;
    for (const HtmlStyleRow& row : htmlStyleRows) {
        const int slot = static_cast<int>(row.kind);
        if (indices != nullptr && indices[slot] != 0) continue;
        ParInfo paragraph = base;
        if (row.kind == HtmlStyleKind::blockquote) paragraph.leftIndent = 36;
        // With a base level of 0, heading 1 gets 1 and heading 4 gets 4, which relies on their
        // kinds being consecutive.
        if (row.kind >= HtmlStyleKind::heading1 && row.kind <= HtmlStyleKind::heading4) {
            paragraph.outlineLevel =
                static_cast<int16_t>(paragraph.outlineLevel + 1 + slot - static_cast<int>(HtmlStyleKind::heading1));
        }
        if (row.kind == HtmlStyleKind::heading5 || row.kind == HtmlStyleKind::heading6) paragraph.outlineLevel = 0;
        const int32_t index = kxFindOrAddHtmlStyle(document, row.name, row.kind, row.attributes, row.points,
                                                   row.monospaced ? courier : bodyFace, &paragraph);
        if (indices != nullptr) indices[slot] = index;
    }
}

// An index of 0 or less changes nothing. Without `whole` just the font is taken; with it the style
// follows, but the text colour in effect is kept.
void HtmlImportFilter::ApplyNamedStyle(int32_t index, bool whole) {
    if (index <= 0) return;
    StyleInfo style{};
    FontInfo font{};
    ParInfo paragraph{};
    kxGetNamedStyle(document, static_cast<int16_t>(index), &style, &font, &paragraph);
    currentFont = font;
    if (!whole) return;
    const EngineColor color = currentStyle.foreColor;
    currentStyle = style;
    currentStyle.foreColor = color;
}

}  // namespace kx
