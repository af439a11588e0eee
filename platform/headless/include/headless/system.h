// What the window system tells about itself (version, languages, code pages), the arithmetic helper the
// library borrows from it, and the display's device context and the brush descriptions that only start-up
// and the colours use.
//
// Fixed values of the stand-in, each changeable by a test:
// - The platform is the NT family (platform id 2), version 6.1; GetVersion answers 0x1DB10106.
// - The system's default language is 0x0409 (US English); the console output code page is 437.
#pragma once

#include <cstdint>

#include "headless/types.h"

using LANGID = WORD;

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using OSVERSIONINFOA = _OSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148);

// FALSE unless dwOSVersionInfoSize is the size of the record.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Major version in the low byte, minor in the next, build and platform bits in the high word.
DWORD GetVersion();

inline constexpr WORD LANG_ARABIC = 0x01;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_HEBREW = 0x0D;
constexpr WORD PRIMARYLANGID(LANGID language) {
    return static_cast<WORD>(language & 0x3FF);
}
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return static_cast<LANGID>(sub << 10 | primary);
}
LANGID GetSystemDefaultLangID();
UINT GetConsoleOutputCP();

// number * numerator / denominator, rounded half away from zero; -1 for a denominator of 0 or a result
// beyond 32 bits.
int MulDiv(int number, int numerator, int denominator);

// Only the driver "DISPLAY" with no device is known: it gives a new device context of the screen, which
// DeleteDC deletes. Anything else answers null.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode);

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;
inline constexpr UINT BS_HATCHED = 2;
inline constexpr UINT BS_PATTERN = 3;
struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
using LOGBRUSH = tagLOGBRUSH;
// A solid brush for BS_SOLID, the stock null brush for BS_NULL, a solid brush of its colour for BS_HATCHED, a
// pattern brush of the bitmap handle in lbHatch for BS_PATTERN (a solid brush of its colour when lbHatch is 0),
// null for any other style.
HBRUSH CreateBrushIndirect(const LOGBRUSH* description);

// What tests may ask of the stand-in.
namespace headless {

void SetPlatformId(DWORD platformId);
void SetSystemDefaultLangID(LANGID language);
// The fixed values again.
void ResetSystem();
// The description CreateBrushIndirect was last given (all zero before the first call).
LOGBRUSH LastBrushDescription();

}  // namespace headless
