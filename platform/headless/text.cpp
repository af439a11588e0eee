// The stand-in's text calls, by the fixed rules written in headless/text.h.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int defaultCellHeight = 16;
constexpr UINT japaneseCodePage = 932;
constexpr UINT ansiCodePage = 1252;
constexpr WORD japaneseLanguage = 0x11;

// The facts about the selected font on which the widths depend. The overhang is one extra pixel
// per character for bold fonts.
struct FontMetrics {
    int height;
    int overhang;
    bool doubleByte;
};

FontMetrics MetricsOf(HDC dc) {
    const LOGFONTA* font = headless::FontOf(dc);
    // A context without a font still gets usable metrics here; the calls that must fail in that
    // case test FontOf themselves.
    if (font == nullptr) return {defaultCellHeight, 0, false};
    // Both signs of lfHeight give the same cell height, and 0 means the default of 16.
    const int height = font->lfHeight == 0 ? defaultCellHeight : std::abs(static_cast<int>(font->lfHeight));
    return {height, font->lfWeight >= FW_BOLD ? 1 : 0, font->lfCharSet == SHIFTJIS_CHARSET};
}

bool IsJapaneseLead(BYTE byte) {
    // The gap between the two ranges holds the half-width katakana, 0xA1 to 0xDF, which are single
    // bytes.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int ByteAdvance(const FontMetrics& metrics, BYTE byte) {
    // The low two bits of the byte vary the width so that different texts measure differently: at
    // height 16, 'A' (0x41) is 4 + 1 = 5 wide, or 6 in bold.
    return metrics.height / 4 + (byte & 3) + metrics.overhang;
}

// Calls `step(first, size, advance)` for each character of the text.
template <typename Step>
void WalkCharacters(const FontMetrics& metrics, const BYTE* text, int count, Step step) {
    for (int i = 0; i < count;) {
        // A lead byte that is the last one of the text has no partner and is walked as a single
        // byte, so the step never reaches past count. The second byte's value is not tested.
        if (metrics.doubleByte && IsJapaneseLead(text[i]) && i + 1 < count) {
            step(i, 2, metrics.height + metrics.overhang);
            i += 2;
        } else {
            step(i, 1, ByteAdvance(metrics, text[i]));
            i += 1;
        }
    }
}

int Extent(HDC dc, LPCSTR text, int count) {
    int total = 0;
    // A negative count is measured as an empty text.
    WalkCharacters(MetricsOf(dc), reinterpret_cast<const BYTE*>(text), std::max(count, 0),
                   [&](int, int, int advance) { total += advance; });
    return total;
}

bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == 437 || codePage == 850 || codePage == japaneseCodePage ||
           (codePage >= 1250 && codePage <= 1258);
}

UINT ResolveCodePage(UINT codePage) {
    return codePage == CP_ACP ? ansiCodePage : codePage;
}

int LengthOf(LPCSTR text, int count) {
    // A negative count means a null-terminated text, and the terminator is counted too, so that it
    // is converted along with the rest.
    return count < 0 ? static_cast<int>(std::strlen(text)) + 1 : count;
}

WORD SingleByteType(DWORD infoType, BYTE byte, bool japanese) {
    // These bytes are katakana only under a Japanese locale; elsewhere they fall into the general
    // ranges for bytes from 0x80 up.
    const bool halfKana = japanese && byte >= 0xA1 && byte <= 0xDF;
    if (infoType == CT_CTYPE3) {
        if (halfKana) return C3_KATAKANA | C3_HALFWIDTH | C3_ALPHA;
        WORD type = C3_HALFWIDTH;
        // The C library tests are limited to ASCII; higher bytes are classed by range alone, so
        // the C locale has no say in them.
        if (byte < 0x80 && std::isalpha(byte)) type |= C3_ALPHA;
        if (byte >= 0xC0) type |= C3_ALPHA;
        if ((byte < 0x80 && std::ispunct(byte)) || (byte >= 0x80 && byte < 0xC0)) type |= C3_SYMBOL;
        return type;
    }
    if (halfKana) return C1_ALPHA;
    if (byte >= 0x80) {
        if (byte < 0xC0) return C1_PUNCT;
        // Of the bytes from 0xC0, those up to 0xDE count as capitals and the rest as small
        // letters: 0xC4 is upper case, 0xE4 lower case.
        return C1_ALPHA | (byte <= 0xDE ? C1_UPPER : C1_LOWER);
    }
    // The classes add up: 'A' gets C1_UPPER, C1_ALPHA and C1_XDIGIT, and a tab gets C1_SPACE,
    // C1_BLANK and C1_CNTRL.
    WORD type = 0;
    if (std::isupper(byte)) type |= C1_UPPER | C1_ALPHA;
    if (std::islower(byte)) type |= C1_LOWER | C1_ALPHA;
    if (std::isdigit(byte)) type |= C1_DIGIT;
    if (std::isxdigit(byte)) type |= C1_XDIGIT;
    if (std::isspace(byte)) type |= C1_SPACE;
    if (byte == ' ' || byte == '\t') type |= C1_BLANK;
    if (std::ispunct(byte)) type |= C1_PUNCT;
    if (std::iscntrl(byte)) type |= C1_CNTRL;
    return type;
}

// Classes a pair by its lead byte: 0x81 holds the full-width space and symbols, 0x82 digits, Latin
// letters and hiragana, 0x83 katakana, and every other lead byte counts as ideographs.
WORD DoubleByteType(DWORD infoType, BYTE lead, BYTE trail) {
    const bool ctype3 = infoType == CT_CTYPE3;
    if (lead == 0x81) {
        if (trail == 0x40) return ctype3 ? C3_FULLWIDTH : C1_SPACE | C1_BLANK;
        return ctype3 ? C3_SYMBOL | C3_FULLWIDTH : C1_PUNCT;
    }
    if (lead == 0x82) {
        // 0x824F to 0x8258 are the ten full-width digits. The ranges after it are the 26 capitals
        // and the 26 small letters; what remains under this lead byte is taken as hiragana.
        if (trail >= 0x4F && trail <= 0x58) return ctype3 ? C3_FULLWIDTH : C1_DIGIT;
        if (trail >= 0x60 && trail <= 0x79) return ctype3 ? C3_FULLWIDTH | C3_ALPHA : C1_UPPER | C1_ALPHA;
        if (trail >= 0x81 && trail <= 0x9A) return ctype3 ? C3_FULLWIDTH | C3_ALPHA : C1_LOWER | C1_ALPHA;
        return ctype3 ? C3_HIRAGANA | C3_FULLWIDTH | C3_ALPHA : C1_ALPHA;
    }
    if (lead == 0x83) return ctype3 ? C3_KATAKANA | C3_FULLWIDTH | C3_ALPHA : C1_ALPHA;
    return ctype3 ? C3_IDEOGRAPH | C3_FULLWIDTH | C3_ALPHA : C1_ALPHA;
}

}  // namespace

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    const LOGFONTA* font = headless::FontOf(dc);
    if (font == nullptr || metrics == nullptr) return FALSE;
    const FontMetrics fixed = MetricsOf(dc);
    const int h = fixed.height;
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = h;
    // The ascent is what the descent leaves, so the two add up to the height whatever the
    // rounding: height 16 gives 13 and 3, with external leading 2 and average width 5.
    metrics->tmAscent = h - h / 5;
    metrics->tmDescent = h / 5;
    metrics->tmExternalLeading = h / 8;
    metrics->tmAveCharWidth = h / 4 + 1;
    metrics->tmMaxCharWidth = h;
    // A weight of 0 in the font means no preference and is reported as normal.
    metrics->tmWeight = font->lfWeight == 0 ? FW_NORMAL : font->lfWeight;
    metrics->tmOverhang = fixed.overhang;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = 0x3F;
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = font->lfItalic;
    metrics->tmUnderlined = font->lfUnderline;
    metrics->tmStruckOut = font->lfStrikeOut;
    metrics->tmPitchAndFamily = font->lfPitchAndFamily;
    metrics->tmCharSet = font->lfCharSet;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (headless::FontOf(dc) == nullptr || size == nullptr) return FALSE;
    size->cx = Extent(dc, text, count);
    size->cy = MetricsOf(dc).height;
    return TRUE;
}

BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size) {
    return GetTextExtentPoint32A(dc, text, count, size);
}

BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size) {
    if (headless::FontOf(dc) == nullptr) return FALSE;
    int total = 0;
    int fitting = 0;
    WalkCharacters(MetricsOf(dc), reinterpret_cast<const BYTE*>(text), std::max(count, 0),
                   [&](int first, int bytes, int advance) {
                       total += advance;
                       // The fit is counted in bytes and moves only past whole characters, so it
                       // never splits a pair. The running total never falls, so once it exceeds
                       // maxExtent the fit stays where it is.
                       if (total <= maxExtent) fitting = first + bytes;
                       // Each entry is the total width up to the end of its character, not a
                       // single advance; both bytes of a pair get the same total.
                       if (dx != nullptr)
                           for (int i = first; i < first + bytes; ++i) dx[i] = total;
                   });
    if (fit != nullptr) *fit = fitting;
    if (size != nullptr) *size = SIZE{total, MetricsOf(dc).height};
    return TRUE;
}

BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths) {
    if (headless::FontOf(dc) == nullptr || widths == nullptr || last < first) return FALSE;
    const FontMetrics metrics = MetricsOf(dc);
    // Widths are per byte, with no pairing, and a code above 255 is measured by its low byte. The
    // caller's array needs last - first + 1 entries.
    for (UINT code = first; code <= last; ++code) widths[code - first] = ByteAdvance(metrics, static_cast<BYTE>(code));
    return TRUE;
}

BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths) {
    return GetCharWidthA(dc, first, last, widths);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (headless::FontOf(dc) == nullptr) return FALSE;
    const std::array<int32_t, 2> values{x, y};
    // A negative count is recorded as an empty text.
    headless::RecordDrawCall("TextOutA", dc, values, std::string(text, static_cast<size_t>(std::max(count, 0))));
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx) {
    if (headless::FontOf(dc) == nullptr) return FALSE;
    // The recorded order is x, y, options, the four rectangle edges, then one advance per byte of
    // text. A missing rectangle is recorded as four zeros, so the advances start at the eighth
    // value either way.
    std::vector<int32_t> values{x, y, static_cast<int32_t>(options)};
    if (rect != nullptr) {
        values.insert(values.end(), {rect->left, rect->top, rect->right, rect->bottom});
    } else {
        values.insert(values.end(), {0, 0, 0, 0});
    }
    if (dx != nullptr) values.insert(values.end(), dx, dx + count);
    headless::RecordDrawCall("ExtTextOutA", dc, values, std::string(text, count));
    return TRUE;
}

UINT GetACP() {
    return ansiCodePage;
}

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
    if (!KnownCodePage(codePage) || info == nullptr) return FALSE;
    *info = CPINFO{};
    info->DefaultChar[0] = '?';
    if (ResolveCodePage(codePage) == japaneseCodePage) {
        info->MaxCharSize = 2;
        // Two inclusive ranges, each as first and last byte. The zeros left in LeadByte by the
        // initialisation end the list.
        const std::array<BYTE, 4> ranges{0x81, 0x9F, 0xE0, 0xFC};
        std::copy(ranges.begin(), ranges.end(), info->LeadByte);
    } else {
        info->MaxCharSize = 1;
    }
    return TRUE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
    return ResolveCodePage(codePage) == japaneseCodePage && IsJapaneseLead(byte);
}

BOOL IsDBCSLeadByte(BYTE byte) {
    // The ANSI code page resolves to 1252, which has no lead bytes here, so the answer is FALSE
    // for every byte.
    return IsDBCSLeadByteEx(CP_ACP, byte);
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR source, int count, WCHAR* destination, int size) {
    if (!KnownCodePage(codePage) || source == nullptr) return 0;
    const int length = LengthOf(source, count);
    const bool japanese = ResolveCodePage(codePage) == japaneseCodePage;
    const auto* bytes = reinterpret_cast<const BYTE*>(source);
    int written = 0;
    for (int i = 0; i < length;) {
        WCHAR character = bytes[i];
        int step = 1;
        if (japanese && IsJapaneseLead(bytes[i]) && i + 1 < length) {
            // A pair becomes one made-up wide character, not its Unicode value: 0x82 0xA0 gives
            // 0x3000 + 0x2A0 = 0x32A0. What matters to the count is that two bytes yield one
            // character.
            character = static_cast<WCHAR>(0x3000 + ((bytes[i] << 8 | bytes[i + 1]) & 0x0FFF));
            step = 2;
        }
        // With size 0 the call only counts and does not touch the destination. Otherwise a
        // destination that is too small answers 0, after the characters that fitted have been
        // stored.
        if (size != 0) {
            if (written >= size) return 0;
            destination[written] = character;
        }
        ++written;
        i += step;
    }
    return written;
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* source, int count, LPSTR destination, int size,
                        LPCSTR defaultChar, BOOL* usedDefault) {
    if (!KnownCodePage(codePage) || source == nullptr) return 0;
    int length = count;
    if (length < 0) {
        length = 0;
        while (source[length] != 0) ++length;
        // Includes the terminator, as the conversion in the other direction does for a negative
        // count.
        ++length;
    }
    if (usedDefault != nullptr) *usedDefault = FALSE;
    // A counting call returns before looking at the characters, so usedDefault stays FALSE even if
    // a later conversion will need the default.
    if (size == 0) return length;
    if (length > size) return 0;
    for (int i = 0; i < length; ++i) {
        // Each wide character gives exactly one byte for every known code page, which is why
        // length can be compared with size up front. A value above 0xFF becomes the default
        // character.
        if (source[i] <= 0xFF) {
            destination[i] = static_cast<char>(source[i]);
        } else {
            destination[i] = defaultChar != nullptr ? *defaultChar : '?';
            if (usedDefault != nullptr) *usedDefault = TRUE;
        }
    }
    return length;
}

BOOL GetStringTypeExA(LCID locale, DWORD infoType, LPCSTR text, int count, WORD* types) {
    if ((infoType != CT_CTYPE1 && infoType != CT_CTYPE3) || text == nullptr || types == nullptr) return FALSE;
    const int length = count < 0 ? static_cast<int>(std::strlen(text)) + 1 : count;
    // The low ten bits of a locale are its primary language, so 0x0411 gives 0x11 whatever the
    // sublanguage.
    const bool japanese = (locale & 0x3FF) == japaneseLanguage;
    const auto* bytes = reinterpret_cast<const BYTE*>(text);
    for (int i = 0; i < length;) {
        if (japanese && IsJapaneseLead(bytes[i]) && i + 1 < length) {
            // Both bytes get the type of the pair, which keeps the output at one word per input
            // byte.
            types[i] = types[i + 1] = DoubleByteType(infoType, bytes[i], bytes[i + 1]);
            i += 2;
        } else {
            types[i] = SingleByteType(infoType, bytes[i], japanese);
            i += 1;
        }
    }
    return TRUE;
}

BOOL GetStringTypeA(LCID locale, DWORD infoType, LPCSTR text, int count, WORD* types) {
    return GetStringTypeExA(locale, infoType, text, count, types);
}
