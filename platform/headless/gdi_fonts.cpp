// The stand-in's fonts: descriptions kept as given, a fixed list of families, and the face queries.
#include "gdi_state.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

using namespace headless::gdi;

namespace {

// One row of the family table: the name is matched without regard to case, and the other two
// fields are what enumeration and character set queries report for it.
struct Family {
    const char* face;
    BYTE charSet;
    BYTE pitchAndFamily;
};

// The families the stand-in knows. Every face reports the precisions and quality of an outline font.
constexpr Family families[] = {
    {"Arial", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {"Times New Roman", ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN},
    {"Courier New", ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
    {"System", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {"Symbol", SYMBOL_CHARSET, VARIABLE_PITCH | FF_DECORATIVE},
    {"Headless Double Byte", SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN},
    {"Headless Hebrew", HEBREW_CHARSET, VARIABLE_PITCH | FF_SWISS},
    {"Headless Arabic", ARABIC_CHARSET, VARIABLE_PITCH | FF_SWISS},
};
constexpr BYTE enumeratedOutPrecision = 3;
constexpr BYTE enumeratedClipPrecision = 2;
constexpr BYTE enumeratedQuality = DRAFT_QUALITY;

// Searches the table in order, ignoring case. A null or unknown face gives null; otherwise the
// pointer leads into the constant table and stays valid for the whole run.
const Family* FindFamily(const char* face) {
    const auto found = std::ranges::find_if(
        families, [&](const Family& family) { return face != nullptr && strcasecmp(family.face, face) == 0; });
    return found == std::end(families) ? nullptr : found;
}

// Counts under the name of the public call, so each query shows up as itself. A dead device
// context is reported as invalid; a font handle that FindObject does not know gives null without a
// report from here.
const Object* SelectedFont(HDC dc, const char* call) {
    Count(call);
    const Dc* found = FindDc(dc);
    if (found == nullptr) {
        Invalid(call, "a device context that is not live");
        return nullptr;
    }
    return FindObject(found->state.font);
}

}  // namespace

HFONT CreateFontIndirectA(const LOGFONTA* description) {
    Count("CreateFontIndirectA");
    if (description == nullptr) return nullptr;
    Object font;
    font.type = OBJ_FONT;
    // The description is copied whole, so the font does not depend on the caller's structure after
    // this call.
    font.font = *description;
    // The window system reads the face up to its zero; one without a zero in the field is a caller's fault.
    if (std::memchr(description->lfFaceName, 0, LF_FACESIZE) == nullptr) {
        Invalid("CreateFontIndirectA", "a face name without its ending zero");
        // Only the font's own copy is cut: a name filling all 32 bytes keeps its first 31. The
        // font is still made after the report.
        font.font.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    return static_cast<HFONT>(AddObject(std::move(font)));
}

int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA callback, LPARAM value) {
    Count("EnumFontFamiliesA");
    if (FindDc(dc) == nullptr) {
        Invalid("EnumFontFamiliesA", "a device context that is not live");
        return 0;
    }
    if (callback == nullptr) return 0;
    int answer = 1;
    for (const Family& known : families) {
        // A null family lets every row through, while a name lets through only the row it matches.
        // With no match the callback never runs and the answer stays 1.
        if (family != nullptr && strcasecmp(known.face, family) != 0) continue;
        LOGFONTA face{};
        face.lfHeight = 16;
        face.lfWeight = FW_NORMAL;
        face.lfCharSet = known.charSet;
        face.lfOutPrecision = enumeratedOutPrecision;
        face.lfClipPrecision = enumeratedClipPrecision;
        face.lfQuality = enumeratedQuality;
        face.lfPitchAndFamily = known.pitchAndFamily;
        // The structure starts zeroed and at most 31 bytes are copied, so the name always ends in
        // a zero.
        std::strncpy(face.lfFaceName, known.face, LF_FACESIZE - 1);
        // The callback gets the address of a local that is rebuilt for each row, so it must copy
        // what it wants to keep. It must also cope with null metrics.
        answer = callback(&face, nullptr, TRUETYPE_FONTTYPE, value);
        if (answer == 0) break;
    }
    return answer;
}

int GetTextFaceA(HDC dc, int count, LPSTR face) {
    const Object* font = SelectedFont(dc, "GetTextFaceA");
    if (font == nullptr) return 0;
    const char* realised = headless::RealisedFace(font->font);
    const int length = static_cast<int>(std::strlen(realised));
    // A null buffer asks for the size needed: "Arial" answers 6, its five letters and the zero.
    if (face == nullptr) return length + 1;
    if (count <= 0) return 0;
    // One byte is kept back for the zero. With "Arial" and a count of 4, three letters are copied,
    // the buffer holds "Ari" and the answer is 4.
    const int copied = std::min(length, count - 1);
    std::memcpy(face, realised, copied);
    face[copied] = 0;
    return copied + 1;
}

int GetTextCharset(HDC dc) {
    const Object* font = SelectedFont(dc, "GetTextCharset");
    if (font == nullptr) return DEFAULT_CHARSET;
    // A character set named in the description wins over that of the face. Only DEFAULT_CHARSET
    // falls through to the realised family, so "Symbol" then answers SYMBOL_CHARSET and an unknown
    // face answers Arial's ANSI_CHARSET.
    if (font->font.lfCharSet != DEFAULT_CHARSET) return font->font.lfCharSet;
    const Family* family = FindFamily(headless::RealisedFace(font->font));
    return family == nullptr ? ANSI_CHARSET : family->charSet;
}

// Derives the flags from GetTextCharset, so the call is counted under that name. A dead device
// context yields DEFAULT_CHARSET there and therefore 0 here.
DWORD GetFontLanguageInfo(HDC dc) {
    const int charSet = GetTextCharset(dc);
    switch (charSet) {
        case SHIFTJIS_CHARSET:
        case HANGUL_CHARSET:
        case GB2312_CHARSET:
        case CHINESEBIG5_CHARSET: return GCP_DBCS;
        case HEBREW_CHARSET: return GCP_REORDER;
        case ARABIC_CHARSET: return GCP_REORDER | GCP_GLYPHSHAPE;
        default: return 0;
    }
}

namespace headless {

// Answers a pointer into the stored object, not a copy, so it must not be used after the font is
// deleted. Handles of other object types give null.
const LOGFONTA* LogFontOf(HFONT font) {
    const Object* found = FindObject(font);
    return found == nullptr || found->type != OBJ_FONT ? nullptr : &found->font;
}

const LOGFONTA* FontOf(HDC dc) {
    const Dc* found = FindDc(dc);
    return found == nullptr ? nullptr : LogFontOf(static_cast<HFONT>(found->state.font));
}

const char* RealisedFace(const LOGFONTA& description) {
    // The extra byte stays zero, so the search stops inside the buffer even when all 32 bytes of
    // the name are in use.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, description.lfFaceName, LF_FACESIZE);
    const Family* family = FindFamily(face);
    // The answer is the table's own spelling, so "courier new" comes back as "Courier New", and it
    // does not point into the description.
    return family == nullptr ? "Arial" : family->face;
}

}  // namespace headless
