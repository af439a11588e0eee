// The keyword lists, the entity and colour tables, and the decoders of colour and alignment values.
#include "formats/html/vocabulary.h"

#include <cstring>

#include "formats/filter/filter_marks.h"
#include "formats/html/tokenizer.h"

namespace kx {

// Fixed word lists and parallel number tables hold the HTML vocabulary, and the functions below
// turn attribute values into engine numbers through them. A word is known by its 1-based place in
// its list, so a lookup result of 0 means not found and a table is read at place minus 1.
// DecodeAlignment and DecodeColor lower the value's case in place, look it up and fetch the paired
// number. DecodeColor falls back to hexadecimal digits, and then to a mark, when the name is
// unknown.
const char htmlBlockTags[] = "base basefont body br dir dl head hr html li listing menu ol p script title ul wbr ";
// The places here are the values of HtmlBlockAttribute. A word put in the middle would shift the
// code of every word after it, so list and enum have to change together.
const char htmlBlockAttributes[] =
    "align alink background bgcolor clear color href leftmargin link noshade size start text topmargin type vlink "
    "width ";
// The places match HtmlTextTag: font is 13 and h1 to h6 are 14 to 19. The writer emits tags by
// these same places, so a shift would change what is written as well as what is read.
const char htmlTextTags[] =
    "address b big blink blockquote center cite code dd dfn dt em font h1 h2 h3 h4 h5 h6 i nobr pre s small strike "
    "strong sub sup tt u var ";
const char htmlTextAttributes[] = "align clear color face size ";
const char htmlAnchorTags[] = "a img ";
const char htmlAnchorAttributes[] =
    "align alt bgcolor border cellpadding cellspacing colspan height hspace href ismap lowsrc name rowspan src "
    "valign vspace width ";
const char htmlTableTags[] = "table td th tr ";
const char htmlMarkedTags[] = "applet form frame input ";
const char htmlAlignments[] = "absbottom absmiddle baseline bottom center left middle right top ";
// Runs parallel to htmlAlignments: absbottom and bottom are words 1 and 4 and both give 7, while
// left is word 6 and gives 0.
const int16_t htmlAlignmentCodes[] = {7, 8, 9, 7, 1, 0, 6, 2, 10};

// Case matters here: Aacute is word 2 and gives 0xE7, aacute is word 31 and gives 0x87. The
// capitals come first because their bytes are lower than those of the small letters.
const char htmlEntityNames[] =
    "AElig Aacute Acirc Agrave Aring Atilde Auml Ccedil ETH Eacute Ecirc Egrave Euml Iacute Icirc Igrave "
    "Iuml Ntilde Oacute Ocirc Ograve Oslash Otilde Ouml THORN Uacute Ucirc Ugrave Uuml Yacute aacute "
    "acute acirc aelig agrave aring atilde auml brvbar ccedil cedil cent copy curren deg divide eacute "
    "ecirc egrave emdash eth euml frac12 frac14 frac34 iacute icirc iexcl igrave iquest iuml laquo macr "
    "micro middot nbsp not ntilde oacute ocirc ograve ordf ordm oslash otilde ouml para plusmn pound "
    "raquo reg sect shy szlig thorn times trade uacute ucirc ugrave uml uuml yacute yen yuml ";
// Mac Roman codes; '*' stands for a character the engine's set does not carry.
const uint8_t htmlEntityCodes[htmlEntityCount] = {
    0xAE, 0xE7, 0xE5, 0xCB, 0x81, 0xCC, 0x80, 0x82, 0x2A, 0x83, 0xE6, 0xE9, 0xE8, 0xEA, 0xEB, 0xED, 0xEC, 0x84, 0xEE,
    0xEF, 0xF1, 0xAF, 0xCD, 0x85, 0x2A, 0xF2, 0xF3, 0xF4, 0x86, 0x2A, 0x87, 0xAB, 0x89, 0xBE, 0x88, 0x8C, 0x8B, 0x8A,
    0x7C, 0x8D, 0x2A, 0xA2, 0xA9, 0xDB, 0xA1, 0xD6, 0x8E, 0x90, 0x8F, 0xD1, 0x2A, 0x91, 0x2A, 0x2A, 0x2A, 0x92, 0x94,
    0xC1, 0x93, 0xC0, 0x95, 0xC7, 0xF8, 0xB5, 0x2A, 0x20, 0xC2, 0x96, 0x97, 0x99, 0x98, 0xBB, 0xBC, 0xBF, 0x9B, 0x9A,
    0xA6, 0xB1, 0xA3, 0xC8, 0xA8, 0xA4, 0xD0, 0xA7, 0x2A, 0x58, 0xAA, 0x9C, 0x9E, 0x9D, 0xAC, 0x9F, 0x2A, 0xB4, 0xD8,
};

const char htmlMarkupEntities[] = "amp gt lt quot ";
// The fourth byte is a space and not the double quote that quot stands for, so only the first
// three places may be matched against a byte; PutEntity handles the quote by itself.
const char htmlMarkupEntityChars[] = "&>< ";

const char htmlColorNames[] =
    "aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet "
    "brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue "
    "darkcyan darkgoldenrod darkgray darkgreen darkkhaki darkmagenta darkolivegreen darkorange "
    "darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkturquoise darkviolet "
    "deeppink deepskyblue dimgray dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro "
    "ghostwhite gold goldenrod gray green greenyellow honeydew hotpink indianred indigo ivory khaki "
    "lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow "
    "lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray lightsteelblue "
    "lightyellow lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid "
    "mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred "
    "midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered "
    "orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum "
    "powderblue purple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna "
    "silver skyblue slateblue slategray snow springgreen steelblue tan teal thistle tomato turquoise "
    "violet wheat white whitesmoke yellow yellowgreen ";
// Several names may share a value, as aqua and cyan do with 0x0000FFFF, so a name gives one colour
// but a colour does not give back one name.
const uint32_t htmlColorValues[htmlColorCount] = {
    0x00F0F8FF, 0x00FAEBD7, 0x0000FFFF, 0x007FFFD4, 0x00F0FFFF, 0x00F5F5DC, 0x00FFE4C4, 0x00000000, 0x00FFEBCD,
    0x000000FF, 0x008A2BE2, 0x00A52A2A, 0x00DEB887, 0x005F9EA0, 0x007FFF00, 0x00D2691E, 0x00FF7F50, 0x006495ED,
    0x00FFF8DC, 0x00DC143C, 0x0000FFFF, 0x0000008B, 0x00008B8B, 0x00B8860B, 0x00A9A9A9, 0x00006400, 0x00BDB76B,
    0x008B008B, 0x00556B2F, 0x00FF8C00, 0x009932CC, 0x008B0000, 0x00E9967A, 0x008FBC8F, 0x00483D8B, 0x002F4F4F,
    0x0000CED1, 0x009400D3, 0x00FF1493, 0x0000BFFF, 0x00696969, 0x001E90FF, 0x00B22222, 0x00FFFAF0, 0x00228B22,
    0x00FF00FF, 0x00DCDCDC, 0x00F8F8FF, 0x00FFD700, 0x00DAA520, 0x00808080, 0x00008000, 0x00ADFF2F, 0x00F0FFF0,
    0x00FF69B4, 0x00CD5C5C, 0x004B0082, 0x00FFFFF0, 0x00F0E68C, 0x00E6E6FA, 0x00FFF0F5, 0x007CFC00, 0x00FFFACD,
    0x00ADD8E6, 0x00F08080, 0x00E0FFFF, 0x00FAFAD2, 0x0090EE90, 0x00D3D3D3, 0x00FFB6C1, 0x00FFA07A, 0x0020B2AA,
    0x0087CEFA, 0x00778899, 0x00B0C4DE, 0x00FFFFE0, 0x0000FF00, 0x0032CD32, 0x00FAF0E6, 0x00FF00FF, 0x00800000,
    0x0066CDAA, 0x000000CD, 0x00BA55D3, 0x009370DB, 0x003CB371, 0x007B68EE, 0x0000FA9A, 0x0048D1CC, 0x00C71585,
    0x00191970, 0x00F5FFFA, 0x00FFE4E1, 0x00FFE4B5, 0x00FFDEAD, 0x00000080, 0x00FDF5E6, 0x00808000, 0x006B8E23,
    0x00FFA500, 0x00FF4500, 0x00DA70D6, 0x00EEE8AA, 0x0098FB98, 0x00AFEEEE, 0x00DB7093, 0x00FFEFD5, 0x00FFDAB9,
    0x00CD853F, 0x00FFC0CB, 0x00DDA0DD, 0x00B0E0E6, 0x00800080, 0x00FF0000, 0x00BC8F8F, 0x004169E1, 0x008B4513,
    0x00FA8072, 0x00F4A460, 0x002E8B57, 0x00FFF5EE, 0x00A0522D, 0x00C0C0C0, 0x0087CEEB, 0x006A5ACD, 0x00708090,
    0x00FFFAFA, 0x0000FF7F, 0x004682B4, 0x00D2B48C, 0x00008080, 0x00D8BFD8, 0x00FF6347, 0x0040E0D0, 0x00EE82EE,
    0x00F5DEB3, 0x00FFFFFF, 0x00F5F5F5, 0x00FFFF00, 0x009ACD32,
};

const char* HtmlTagListText(int16_t list) {
    switch (list) {
        case 1: return htmlBlockTags;
        case 2: return htmlTextTags;
        case 3: return htmlAnchorTags;
        case 4: return htmlTableTags;
        default: return nullptr;
    }
}

const char* HtmlAttributeListText(int16_t list) {
    switch (list) {
        case 1: return htmlBlockAttributes;
        case 2: return htmlTextAttributes;
        case 3:
        case 4: return htmlAnchorAttributes;
        default: return nullptr;
    }
}

// Each step moves the earlier digits up by four bits, so "1F" goes from 1 to 0x1F. Empty text
// gives 0, and beyond eight digits the first ones are shifted out.
uint32_t ParseHtmlHex(const char* text) {
    uint32_t value = 0;
    for (; *text != 0; ++text) value = (value << 4) | HexDigitValue(static_cast<uint8_t>(*text));
    return value;
}

// A length of 0 gives true, since the loop finds nothing to refuse. DecodeColor calls this before
// ParseHtmlHex because that function accepts any byte.
bool IsHexText(const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

// An unknown word gives 0, the same code as left, so a caller cannot tell the two apart. For
// example "Top" is lowered to "top", found as word 9, and htmlAlignmentCodes[8] gives 10.
int16_t HtmlImportFilter::DecodeAlignment(char* value) {
    LowerCaseAscii(value);
    const int16_t index = FindHtmlKeyword(htmlAlignments, value, static_cast<int32_t>(std::strlen(value)));
    return index == 0 ? 0 : htmlAlignmentCodes[index - 1];
}

// The byte order of the result depends on out. With out set, the engine colour is filled and
// 0x00RRGGBB is returned; with out null, red and blue change places and 0x00BBGGRR is returned. So
// "#FF8000" gives 0x00FF8000 in the first case and 0x000080FF in the second.
uint32_t HtmlImportFilter::DecodeColor(char* value, EngineColor* out, bool keepZero) {
    uint32_t color = 0;
    bool marked = false;
    if (value[0] == '#') {
        // After '#' the digits are taken without a check, so this branch leaves no mark whatever
        // follows.
        color = ParseHtmlHex(value + 1);
    } else {
        LowerCaseAscii(value);
        const int32_t length = static_cast<int32_t>(std::strlen(value));
        // Names are tried before bare digits, and the value has to be in small letters by now
        // because the list holds no others.
        const int16_t index = FindHtmlKeyword(htmlColorNames, value, length);
        if (index != 0) {
            color = htmlColorValues[index - 1];
        } else if (IsHexText(value, length)) {
            color = ParseHtmlHex(value);
        } else {
            const int32_t at = CurrentOffset();
            // The colour stays 0 here, and the mark keeps the text that was not understood, over
            // one position from the current offset.
            AddMark(static_cast<int16_t>(FilterMarkType::unknownColor), at, at + 1, value, 0);
            marked = true;
        }
    }
    // Keeps the low six digits of a longer number: "#12345678" becomes 0x345678.
    color &= 0x00FFFFFF;
    const uint32_t red = (color >> 16) & 0xFF;
    const uint32_t green = (color >> 8) & 0xFF;
    const uint32_t blue = color & 0xFF;
    if (out != nullptr) {
        // A channel byte b becomes b * 256 + 255, so that full intensity is 0xFFFF; 0 stays 0.
        const auto channel = [](uint32_t byte) { return static_cast<uint16_t>(byte == 0 ? 0 : byte * 256 + 255); };
        out->red = channel(red);
        out->green = channel(green);
        out->blue = channel(blue);
    } else {
        color = (blue << 16) | (green << 8) | red;
    }
    // Black that was asked for differs from no colour at all.
    if (!keepZero && color == 0 && !marked) color = 0x010101;
    return color;
}

}  // namespace kx
