// The HTML writer's character formats.
#include "formats/html/writer_chars.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "document/formats/named_styles.h"
#include "formats/html/vocabulary.h"

namespace kx {

namespace {

// The character format of each run is written as the difference from the format the output stands
// in. CloseCharacterFormat ends what the new run no longer has, and OpenCharacterFormat then
// starts what it adds; both ask CompareWithOpenStyle for the differences between openStyle and
// run.style. An element for the style's HTML kind comes first, then one font element, then the
// attribute elements. openStyle is the shared state: it takes the run's style only at the end of
// opening, so closing has to happen before that. fontTagOpen and preOpen keep those two elements
// from being started or ended twice.
constexpr uint8_t lineFeed = 10;
constexpr uint8_t carriageReturn = 13;
// Twelve points as a fixed-point number with 16 fraction bits.
constexpr Fixed twelvePoints = 0xC0000;
// Sizes further than this from every HTML size count as none of them.
constexpr int64_t farthestSize = 0xFF0000;
// The attribute words cleared when a style's element changes, so that its attributes open afresh inside it.
constexpr int elementAttributeWords = 16;

// Pairs a word of StyleInfo::styles with the element that shows it; the attribute's raw value is
// the index into that array.
struct AttributeElement {
    StyleAttribute attribute;
    HtmlTextTag tag;
};
// In the order they are opened and closed.
constexpr std::array<AttributeElement, 7> attributeElements = {{
    {StyleAttribute::bold, HtmlTextTag::b},
    {StyleAttribute::italic, HtmlTextTag::i},
    {StyleAttribute::underline, HtmlTextTag::u},
    {StyleAttribute::subscript, HtmlTextTag::sub},
    {StyleAttribute::superscript, HtmlTextTag::sup},
    {StyleAttribute::strikeout, HtmlTextTag::s},
    {StyleAttribute::redrawOnIdle, HtmlTextTag::blink},
}};

// The element of each HTML style kind; none for body text.
constexpr std::array<HtmlTextTag, 15> kindElements = {{
    HtmlTextTag{},
    HtmlTextTag::pre,
    HtmlTextTag::tt,
    HtmlTextTag::blockquote,
    HtmlTextTag::address,
    HtmlTextTag::cite,
    HtmlTextTag::code,
    HtmlTextTag::dfn,
    HtmlTextTag::var,
    HtmlTextTag::h1,
    HtmlTextTag::h2,
    HtmlTextTag::h3,
    HtmlTextTag::h4,
    HtmlTextTag::h5,
    HtmlTextTag::h6,
}};

int32_t KindOf(const StyleInfo& style) {
    return static_cast<int32_t>(style.htmlStyleKind);
}

// The kind is used directly as an index into kindElements, so that table has to follow the order
// of HtmlStyleKind. Body text and kinds outside the table give 0, which is no word's place, and
// callers then write no tag.
int16_t KindElement(int32_t kind) {
    if (kind <= 0 || kind >= static_cast<int32_t>(kindElements.size())) return 0;
    return Tag(kindElements[static_cast<size_t>(kind)]);
}

bool SameRgb(const EngineColor& a, const EngineColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A stored size of 0 counts as twelve points, so a style without a size and one of exactly twelve
// compare as equal.
Fixed SizeOf(const StyleInfo& style) {
    return style.pointSize == 0 ? twelvePoints : style.pointSize;
}

}  // namespace

// Text also counts as preformatted by its looks, when it has the font and whole point size that
// WriteHeader took for preformatted text. Fractions of a point are ignored in that comparison.
Bool16 HtmlExportFilter::IsPreformatted(const StyleInfo& style) const {
    if (style.htmlStyleKind == HtmlStyleKind::preformatted) return 1;
    return style.fontIndex == preFontIndex && WholePart(SizeOf(style)) == prePointSize ? 1 : 0;
}

// Finds the nearest of the seven sizes and hands back its point size in nominal, so that the
// caller can see whether it was exact. Eleven points lies one point from both 10 and 12; the
// strict comparison keeps the earlier, giving size 2 and a nominal 10.
int16_t HtmlExportFilter::HtmlFontSize(const StyleInfo& style, Fixed* nominal) const {
    const int64_t size = SizeOf(style);
    // Starting at 1 keeps fontSizes[best - 1] inside the array even when no size is near enough.
    int16_t best = 1;
    int64_t bestDifference = farthestSize;
    for (int16_t i = 0; i < 7; ++i) {
        const int64_t difference = std::llabs(size - fontSizes[i]);
        if (difference < bestDifference) {
            bestDifference = difference;
            best = static_cast<int16_t>(i + 1);
        }
    }
    if (nominal != nullptr) *nominal = fontSizes[best - 1];
    return best;
}

void HtmlExportFilter::CloseFontTag() {
    if (fontTagOpen == 0) return;
    EndTag(htmlTextTags, Tag(HtmlTextTag::font));
    fontTagOpen = 0;
}

// Works in two modes. With closing true it reports the plain differences, so the caller can end
// what stops. With closing false it also drops what the surrounding element supplies and adds what
// must be restated after leaving one. The caller gets the run's style in copy, possibly with
// cleared words, and has to test copy and not run.style.
void HtmlExportFilter::CompareWithOpenStyle(HtmlStyleChanges* changes, StyleInfo* copy, bool closing) {
    *changes = {};
    *copy = run.style;
    const bool kindsDiffer = KindOf(openStyle) != KindOf(*copy);
    if (!closing && kindsDiffer && KindOf(*copy) != 0) {
        // This changes the member itself. Bold that was on before a heading then reads as off, so
        // bold in the heading counts as a change and is started inside the new element.
        std::fill_n(openStyle.styles, elementAttributeWords, int16_t{0});
    }
    if (closing && kindsDiffer && charsWritten != 0 && KindOf(openStyle) != 0) {
        // Clearing the copy makes each attribute that is on in the old format look switched off,
        // so it is ended before its element. Bold in a heading is thus ended even if the body text
        // after it is bold too.
        std::fill_n(copy->styles, elementAttributeWords, int16_t{0});
    }
    changes->font = openStyle.fontIndex != copy->fontIndex;
    changes->size = SizeOf(openStyle) != SizeOf(*copy);
    changes->color = !SameRgb(openStyle.foreColor, copy->foreColor);
    for (int i = 0; i < styleAttributeCount; ++i) changes->words[i] = openStyle.styles[i] != copy->styles[i];
    if (closing) return;

    const bool preformatted = IsPreformatted(*copy) != 0;
    if (!preformatted && (copy->namedStyleIndex == 0 || KindOf(*copy) == 0)) {
        // Leaving an element: what the body text has must be said again.
        if (KindOf(*copy) == 0 && (IsPreformatted(openStyle) != 0 || KindOf(openStyle) != 0)) {
            // Outside the element the text falls back to twelve points, so a size is needed just
            // when the run has another one.
            changes->size = SizeOf(*copy) != twelvePoints;
            for (int i = 0; i < styleAttributeCount; ++i) {
                if (copy->styles[i] != 0) changes->words[i] = true;
            }
        }
        return;
    }
    // What the element's own style already gives is not written again.
    StyleInfo reference{};
    // The reference is the named style when there is one; otherwise it is the body style with the
    // font and size of preformatted text.
    if (copy->namedStyleIndex != 0) {
        FontInfo font{};
        ParInfo par{};
        kxGetNamedStyle(document, static_cast<int16_t>(copy->namedStyleIndex), &reference, &font, &par);
    } else {
        reference = bodyStyle;
        reference.fontIndex = preFontIndex;
        reference.pointSize = ToFixed(prePointSize);
    }
    if (SizeOf(*copy) == SizeOf(reference)) changes->size = false;
    if (copy->fontIndex == reference.fontIndex) changes->font = false;
    if (SameRgb(copy->foreColor, reference.foreColor)) changes->color = false;
    for (int i = 0; i < styleAttributeCount; ++i) {
        if (openStyle.styles[i] == reference.styles[i]) changes->words[i] = false;
    }
}

// Runs while openStyle still describes the old format and run.style already the new one. The font
// element ends first, then the attributes, then the element of the old kind.
void HtmlExportFilter::CloseCharacterFormat() {
    HtmlStyleChanges changes;
    StyleInfo copy;
    CompareWithOpenStyle(&changes, &copy, true);
    if (changes.font || changes.size || changes.color) CloseFontTag();
    for (const AttributeElement& element : attributeElements) {
        const int word = Raw(element.attribute);
        // Only a word that changed to 0 needs an end tag; one that was just switched on is left to
        // OpenCharacterFormat.
        if (changes.words[word] && copy.styles[word] == 0) {
            EndTag(htmlTextTags, Tag(element.tag));
        }
    }
    const int32_t oldKind = KindOf(openStyle);
    // While charsWritten is 0 no element is ended, since openStyle may then still be the style
    // WriteHeader set, for which no element was started.
    if (oldKind != KindOf(run.style) && charsWritten != 0) {
        CloseFontTag();
        if (oldKind == static_cast<int32_t>(HtmlStyleKind::preformatted)) {
            if (preOpen != 0) EndTag(htmlTextTags, Tag(HtmlTextTag::pre));
            preOpen = 0;
        } else if (KindElement(oldKind) != 0) {
            EndTag(htmlTextTags, KindElement(oldKind));
        }
    }
}

// Can be reached both at a paragraph end and at the first text byte, so preOpen guards against a
// second start tag.
void HtmlExportFilter::OpenPre() {
    if (preOpen != 0) return;
    StartTag(htmlTextTags, Tag(HtmlTextTag::pre));
    preOpen = 1;
}

void HtmlExportFilter::OpenKindElement(int32_t kind) {
    // The font element belongs to the text before the new element and must not reach into it.
    CloseFontTag();
    if (kind == static_cast<int32_t>(HtmlStyleKind::preformatted)) {
        OpenPre();
    } else if (KindElement(kind) != 0) {
        StartTag(htmlTextTags, KindElement(kind));
    }
}

// The face names the run's font, and its Mac name after a comma when it has one.
void HtmlExportFilter::AddFaceAttribute(int32_t count) {
    char name[fontNameSize + 1];
    FontNameText(run.font, name);
    char mac[fontNameSize];
    const int32_t macLength = MapFontNameToMac(&run.font, mac);
    // Holds two names of full length and the comma and space between them. It is not ended by a
    // zero; the length is passed along.
    uint8_t face[2 * fontNameSize + 2];
    int32_t length = static_cast<int32_t>(std::strlen(name));
    std::memcpy(face, name, static_cast<size_t>(length));
    if (macLength > 0) {
        face[length++] = ',';
        face[length++] = ' ';
        std::memcpy(face + length, mac, static_cast<size_t>(macLength));
        length += macLength;
    }
    AddAttribute(Attribute(HtmlTextAttribute::face), htmlTextAttributes, face, length);
    // The mark carries the font's own name alone, without the Mac name added for the attribute.
    MarkFontName(name, count);
}

void HtmlExportFilter::OpenFontTag(const HtmlStyleChanges& changes, int32_t count) {
    // The body font is never named, so a return to it leaves the face out.
    const bool writeFace = changes.font && run.style.fontIndex != bodyStyle.fontIndex;
    if (!writeFace && !changes.size && !changes.color) return;
    if (writeFace) AddFaceAttribute(count);
    if (changes.size) {
        Fixed nominal = 0;
        AddNumberAttribute(Attribute(HtmlTextAttribute::size), htmlTextAttributes, HtmlFontSize(run.style, &nominal));
        // A size without an exact HTML equal is marked: 11 points is written as size 2, which
        // stands for 10, and leaves a mark named "11".
        if (nominal != SizeOf(run.style)) MarkPointSize(WholePart(SizeOf(run.style)), count);
    }
    if (changes.color) {
        AddColorAttribute(Attribute(HtmlTextAttribute::color), htmlTextAttributes, &run.style.foreColor, 0);
    }
    // The attributes above were only queued; this start tag writes them and empties the queue, so
    // it has to come after them.
    StartTag(htmlTextTags, Tag(HtmlTextTag::font));
    fontTagOpen = 1;
}

void HtmlExportFilter::OpenCharacterFormat(const uint8_t* text, int32_t count) {
    // A run that holds an embedded object gets no character format, and openStyle stays as it was.
    if (run.style.embedRef != nullptr) return;
    const int32_t kind = KindOf(run.style);
    const bool kindsDiffer = KindOf(openStyle) != kind;
    if (count > 0 && (text[0] == carriageReturn || text[0] == lineFeed)) {
        // A paragraph end alone: the format waits for the first other byte, but preformatted text begins here.
        if (kindsDiffer && kind == static_cast<int32_t>(HtmlStyleKind::preformatted)) {
            OpenPre();
            // Recording the kind now makes the next call see no change of kind, so the element is
            // not opened again.
            openStyle.htmlStyleKind = HtmlStyleKind::preformatted;
        }
        return;
    }
    // Only the fields before runtimeFlags count as format. The hook is called here, before the
    // comparison below may clear words in openStyle, so it sees the true old format.
    if (std::memcmp(&openStyle, &run.style, offsetof(StyleInfo, runtimeFlags)) != 0) {
        StyleChangeHook(openStyle, run.style, runStart);
    }
    // The element of the kind has to start before the comparison's results are written, because
    // font and attributes belong inside it.
    if (kindsDiffer) OpenKindElement(kind);
    HtmlStyleChanges changes;
    StyleInfo copy;
    CompareWithOpenStyle(&changes, &copy, false);
    OpenFontTag(changes, count);
    for (const AttributeElement& element : attributeElements) {
        const int word = Raw(element.attribute);
        if (changes.words[word] && copy.styles[word] != 0) StartTag(htmlTextTags, Tag(element.tag));
    }
    // Also restores the attribute words that CompareWithOpenStyle may have cleared.
    openStyle = run.style;
    runFormatWritten = 1;
}

}  // namespace kx
