// The window system's text calls: font metrics, measuring, drawing text, code pages and character types.
//
// Fixed metrics of the stand-in. A font is described by the LOGFONTA selected into the device context
// (headless::FontOf). All values are in logical units; the mapping mode is not applied.
// - H, the cell height: |lfHeight|, or 16 when lfHeight is 0.
// - tmHeight = H, tmAscent = H - H / 5, tmDescent = H / 5, tmInternalLeading = 0, tmExternalLeading = H / 8.
// - A font whose lfWeight is FW_BOLD or more has tmOverhang 1, else 0.
// - The advance of the single byte c is H / 4 + (c & 3), plus the overhang: in a 16-pixel regular font the
//   space (0x20) is 4 wide, 'A' (0x41) 5, 'B' 6, 'C' 7. Every byte, control bytes included, follows the rule.
// - tmAveCharWidth = H / 4 + 1, tmMaxCharWidth = H (the width of a double-byte character), tmBreakChar 0x20,
//   tmDefaultChar 0x3F, tmFirstChar 0, tmLastChar 255, tmPitchAndFamily = lfPitchAndFamily,
//   tmCharSet = lfCharSet, tmWeight = lfWeight (FW_NORMAL for 0), tmItalic = lfItalic.
// - In a font of SHIFTJIS_CHARSET a lead byte of code page 932 (0x81-0x9F, 0xE0-0xFC) followed by any byte is
//   one character H wide (plus the overhang); a lead byte at the end of the text is measured as a single byte.
//   GetCharWidthA always gives the single-byte rule.
// - GetTextExtentExPointA gives in dx[i] the extent of bytes 0 to i; both bytes of a double-byte character get
//   the extent to the character's end. SetTextJustification spreads nothing in the stand-in's measurements.
//
// Code pages: the ANSI code page is 1252. Code page 932 is the one double-byte code page, with the lead-byte
// ranges above; 1255 (Hebrew, HEBREW_CHARSET 177) is the right-to-left one. Every other code page is single-byte.
// - MultiByteToWideChar: a single byte b becomes the character b; in 932 a lead-trail pair becomes
//   0x3000 + ((lead << 8 | trail) & 0x0FFF) (a stand-in value, not the real table).
// - WideCharToMultiByte: characters up to 0xFF become their byte, others the default character '?'.
//
// Character types (GetStringTypeA and GetStringTypeExA). The locale's primary language 0x11 (Japanese) reads
// the bytes in code page 932, every other locale in 1252. One word is written per byte; both bytes of a
// double-byte character get the character's word.
// - Single bytes: CT_CTYPE1 after the C library's classes of the byte (bytes above 0x7F: C1_ALPHA, upper case
//   0xC0-0xDE, lower case 0xDF-0xFF, C1_PUNCT 0x80-0xBF); the space and the tab are C1_SPACE | C1_BLANK.
//   CT_CTYPE3: C3_HALFWIDTH for every byte, C3_ALPHA for letters, C3_SYMBOL for punctuation; in 932 the bytes
//   0xA1-0xDF are half-width katakana: C3_KATAKANA | C3_HALFWIDTH | C3_ALPHA and C1_ALPHA.
// - Double-byte characters of 932, by lead byte: 0x81 symbols (C1_PUNCT, C3_SYMBOL), except 0x8140, the wide
//   space (C1_SPACE | C1_BLANK); 0x82 with trail 0x4F-0x58 wide digits (C1_DIGIT), 0x60-0x79 wide capitals
//   (C1_UPPER | C1_ALPHA), 0x81-0x9A wide small letters (C1_LOWER | C1_ALPHA), other trails hiragana
//   (C1_ALPHA, C3_HIRAGANA); 0x83 katakana (C1_ALPHA, C3_KATAKANA); any other lead an ideograph (C1_ALPHA,
//   C3_IDEOGRAPH). All of them are C3_FULLWIDTH, and the letters and kana C3_ALPHA.
//
// Drawing: TextOutA and ExtTextOutA are recorded (headless::DrawCalls) with the bytes as `text`:
// - "TextOutA": values x, y.
// - "ExtTextOutA": values x, y, options, then the rectangle (left, top, right, bottom; four zeros for none),
//   then one advance per byte when advances were given.
#pragma once

#include "headless/gdi.h"
#include "headless/types.h"

struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRICA = tagTEXTMETRICA;

// Text alignment.
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// ExtTextOutA options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size);
// `fit` (when given) receives how many bytes fit within `maxExtent`; `dx` (when given) the partial extents.
BOOL GetTextExtentExPointA(HDC dc, LPCSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, int* widths);
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, int* widths);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx);

// Code pages.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT MAX_DEFAULTCHAR = 2;
inline constexpr UINT MAX_LEADBYTES = 12;
inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];  // pairs of first and last lead byte, ended by two zeros
};
using CPINFO = _cpinfo;

UINT GetACP();
// FALSE for a code page the stand-in does not know: it knows 0 (the ANSI one), 437, 850, 932, 1250 to 1258.
BOOL GetCPInfo(UINT codePage, CPINFO* info);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
BOOL IsDBCSLeadByte(BYTE byte);
// A count of -1 includes the ending zero. With a destination size of 0, answers the characters needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int count, WCHAR* destination, int size);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int count, LPSTR destination, int size,
                        LPCSTR defaultChar, BOOL* usedDefault);

// Character types.
using LCID = DWORD;
inline constexpr DWORD CT_CTYPE1 = 0x0001;
inline constexpr DWORD CT_CTYPE2 = 0x0002;
inline constexpr DWORD CT_CTYPE3 = 0x0004;
inline constexpr WORD C1_UPPER = 0x0001;
inline constexpr WORD C1_LOWER = 0x0002;
inline constexpr WORD C1_DIGIT = 0x0004;
inline constexpr WORD C1_SPACE = 0x0008;
inline constexpr WORD C1_PUNCT = 0x0010;
inline constexpr WORD C1_CNTRL = 0x0020;
inline constexpr WORD C1_BLANK = 0x0040;
inline constexpr WORD C1_XDIGIT = 0x0080;
inline constexpr WORD C1_ALPHA = 0x0100;
inline constexpr WORD C3_NONSPACING = 0x0001;
inline constexpr WORD C3_DIACRITIC = 0x0002;
inline constexpr WORD C3_VOWELMARK = 0x0004;
inline constexpr WORD C3_SYMBOL = 0x0008;
inline constexpr WORD C3_KATAKANA = 0x0010;
inline constexpr WORD C3_HIRAGANA = 0x0020;
inline constexpr WORD C3_HALFWIDTH = 0x0040;
inline constexpr WORD C3_FULLWIDTH = 0x0080;
inline constexpr WORD C3_IDEOGRAPH = 0x0100;
inline constexpr WORD C3_ALPHA = 0x8000;
// A count of -1 reads up to the ending zero. FALSE for any other information type than CT_CTYPE1 or CT_CTYPE3.
BOOL GetStringTypeA(LCID locale, DWORD infoType, LPCSTR text, int count, WORD* types);
BOOL GetStringTypeExA(LCID locale, DWORD infoType, LPCSTR text, int count, WORD* types);
