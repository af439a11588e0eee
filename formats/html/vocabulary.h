// The fixed vocabulary of HTML: the keyword lists of tags, attributes and alignments, the entity table and the
// colour table, with the hexadecimal helpers the decoders use. The reader and the writer share them.
//
// A keyword list is one zero-ended text of words, each followed by one space (the last too); a word's 1-based
// place is its code, and the words stand in rising order of their first byte.
#pragma once

#include <cstdint>

namespace kx {

// The four tag lists, in the order a tag name is looked up, with the attribute list read for each.
extern const char htmlBlockTags[];  // list 1
extern const char htmlBlockAttributes[];
extern const char htmlTextTags[];  // list 2
extern const char htmlTextAttributes[];
extern const char htmlAnchorTags[];        // list 3
extern const char htmlAnchorAttributes[];  // read with lists 3 and 4
extern const char htmlTableTags[];         // list 4
// Tags recognised only to leave a mark.
extern const char htmlMarkedTags[];
extern const char htmlAlignments[];
// Entity names and the Mac Roman code each gives; htmlEntityCodes[i] belongs to word i + 1.
extern const char htmlEntityNames[];
extern const uint8_t htmlEntityCodes[];
inline constexpr int32_t htmlEntityCount = 95;
// amp gt lt quot, and the bytes of the first three.
extern const char htmlMarkupEntities[];
extern const char htmlMarkupEntityChars[];
// Colour names and their values 0x00RRGGBB; htmlColorValues[i] belongs to word i + 1.
extern const char htmlColorNames[];
extern const uint32_t htmlColorValues[];
inline constexpr int32_t htmlColorCount = 140;

// The tag list a code's high half names.
enum class HtmlTagList : int16_t { none = 0, block = 1, text = 2, anchor = 3, table = 4 };

// Places in the tag lists.
enum class HtmlBlockTag : int16_t {
    base = 1,
    basefont,
    body,
    br,
    dir,
    dl,
    head,
    hr,
    html,
    li,
    listing,
    menu,
    ol,
    p,
    script,
    title,
    ul,
    wbr,
};
enum class HtmlBlockAttribute : int16_t {
    align = 1,
    alink,
    background,
    bgcolor,
    clear,
    color,
    href,
    leftmargin,
    link,
    noshade,
    size,
    start,
    text,
    topmargin,
    type,
    vlink,
    width,
};
enum class HtmlTextTag : int16_t {
    address = 1,
    b,
    big,
    blink,
    blockquote,
    center,
    cite,
    code,
    dd,
    dfn,
    dt,
    em,
    font,
    h1,
    h2,
    h3,
    h4,
    h5,
    h6,
    i,
    nobr,
    pre,
    s,
    small,
    strike,
    strong,
    sub,
    sup,
    tt,
    u,
    var,
};
enum class HtmlTextAttribute : int16_t { align = 1, clear, color, face, size };
enum class HtmlAnchorTag : int16_t { a = 1, img };
enum class HtmlTableTag : int16_t { table = 1, td, th, tr };
enum class HtmlAnchorAttribute : int16_t {
    align = 1,
    alt,
    bgcolor,
    border,
    cellpadding,
    cellspacing,
    colspan,
    height,
    hspace,
    href,
    ismap,
    lowsrc,
    name,
    rowspan,
    src,
    valign,
    vspace,
    width,
};
enum class HtmlMarkedTag : int16_t { applet = 1, form, frame, input };

// The codes of the alignment keywords: 0 to 2 serve as justifications, the others as vertical positions.
enum class HtmlAlignment : int16_t {
    left = 0,
    center = 1,
    right = 2,
    middle = 6,
    bottom = 7,  // also absbottom
    absmiddle = 8,
    baseline = 9,
    top = 10,
};
// The code of each word of htmlAlignments, by its place minus 1.
extern const int16_t htmlAlignmentCodes[];

// A word's code as the tag and attribute records carry it: its place in its list, or for an alignment the
// code DecodeAlignment gives.
constexpr int16_t Tag(HtmlBlockTag tag) {
    return static_cast<int16_t>(tag);
}
constexpr int16_t Tag(HtmlTextTag tag) {
    return static_cast<int16_t>(tag);
}
constexpr int16_t Tag(HtmlAnchorTag tag) {
    return static_cast<int16_t>(tag);
}
constexpr int16_t Tag(HtmlTableTag tag) {
    return static_cast<int16_t>(tag);
}
constexpr int16_t ListNumber(HtmlTagList list) {
    return static_cast<int16_t>(list);
}
constexpr int16_t Attribute(HtmlBlockAttribute attribute) {
    return static_cast<int16_t>(attribute);
}
constexpr int16_t Attribute(HtmlTextAttribute attribute) {
    return static_cast<int16_t>(attribute);
}
constexpr int16_t Attribute(HtmlAnchorAttribute attribute) {
    return static_cast<int16_t>(attribute);
}
constexpr int16_t Alignment(HtmlAlignment alignment) {
    return static_cast<int16_t>(alignment);
}

// The word a code names, for a switch over a list. A code outside the list names no word, and no case is taken.
constexpr HtmlTagList TagListOf(int16_t code) {
    return static_cast<HtmlTagList>(code);
}
constexpr HtmlBlockTag BlockTagOf(int16_t code) {
    return static_cast<HtmlBlockTag>(code);
}
constexpr HtmlTextTag TextTagOf(int16_t code) {
    return static_cast<HtmlTextTag>(code);
}
constexpr HtmlBlockAttribute BlockAttributeOf(int16_t code) {
    return static_cast<HtmlBlockAttribute>(code);
}
constexpr HtmlTextAttribute TextAttributeOf(int16_t code) {
    return static_cast<HtmlTextAttribute>(code);
}
constexpr HtmlAlignment AlignmentOf(int16_t code) {
    return static_cast<HtmlAlignment>(code);
}

// The tag list of a list number 1 to 4 and the attribute list read with it; null for other numbers.
const char* HtmlTagListText(int16_t list);
const char* HtmlAttributeListText(int16_t list);

// Every byte up to the zero as a hexadecimal digit, shifted in four bits at a time; no byte is refused and the
// value keeps its low 32 bits.
uint32_t ParseHtmlHex(const char* text);
// The value of a hexadecimal digit: '0' to '9', 'A' to 'F' and 'a' to 'f' give 0 to 15; another byte gives
// some value of four bits. Shared with the RTF reader, where it is defined.
uint8_t HexDigitValue(uint8_t byte);
// True when every one of the `length` bytes is a hexadecimal digit.
bool IsHexText(const char* text, int32_t length);

}  // namespace kx
