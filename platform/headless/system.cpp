/*
 * Answers a few Windows version, language, arithmetic and GDI creation calls from constants and
 * three process-wide variables. The setters in namespace headless change what the version and
 * language calls report, and ResetSystem puts all three variables back to their starting values.
 * CreateBrushIndirect notes the description it was given, which LastBrushDescription then returns
 * by value.
 */
#include <windows.h>

#include <cstring>

namespace {

DWORD platformId = VER_PLATFORM_WIN32_NT;
LANGID defaultLanguage = MAKELANGID(LANG_ENGLISH, 1);
LOGBRUSH lastBrush{};

constexpr DWORD majorVersion = 6;
constexpr DWORD minorVersion = 1;
constexpr DWORD buildNumber = 7601;

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller must fill in the size field first; a null pointer or any other size, such as that
    // of the extended structure, fails with nothing written.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    info->dwMajorVersion = majorVersion;
    info->dwMinorVersion = minorVersion;
    info->dwBuildNumber = buildNumber;
    info->dwPlatformId = platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

DWORD GetVersion() {
    // The NT family leaves the top bit clear; the others set it.
    const DWORD familyBit = platformId == VER_PLATFORM_WIN32_NT ? 0 : 0x80000000;
    // The major version is in the low byte, the minor in the next and the build in bits 16 to 30:
    // 6.1 build 7601 gives 0x1DB10106 on the NT family.
    return familyBit | (buildNumber & 0x7FFF) << 16 | minorVersion << 8 | majorVersion;
}

LANGID GetSystemDefaultLangID() {
    return defaultLanguage;
}

UINT GetConsoleOutputCP() {
    return 437;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Widened before multiplying, so the product of two ints cannot overflow.
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // Half the divisor is added to the magnitude before dividing, and the sign is put back
    // afterwards: 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 gives -4.
    int64_t half = denominator / 2;
    if (half < 0) half = -half;
    // Rounded half away from zero, as the window system does.
    const bool negative = (product < 0) != (denominator < 0);
    const int64_t magnitude = (product < 0 ? -product : product) + half;
    const int64_t divisor = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    const int64_t result = negative ? -(magnitude / divisor) : magnitude / divisor;
    // A quotient that does not fit in an int answers -1, as a zero denominator does, so -1 alone
    // does not tell failure from a true result.
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return static_cast<int>(result);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const void*) {
    if (driver == nullptr || device != nullptr || std::strcmp(driver, "DISPLAY") != 0) return nullptr;
    return CreateCompatibleDC(nullptr);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* description) {
    // Noted before the style is looked at, so a description whose style gets no brush is still
    // recorded. The pointer must not be null.
    lastBrush = *description;
    if (description->lbStyle == BS_SOLID) return CreateSolidBrush(description->lbColor);
    if (description->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    if (description->lbStyle == BS_HATCHED) return CreateSolidBrush(description->lbColor);
    if (description->lbStyle == BS_PATTERN) {
        // A metafile records a pattern brush without its bitmap; played back it is a solid brush of its colour.
        if (description->lbHatch == 0) return CreateSolidBrush(description->lbColor);
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(description->lbHatch));
    }
    return nullptr;
}

namespace headless {

void SetPlatformId(DWORD id) {
    platformId = id;
}

void SetSystemDefaultLangID(LANGID language) {
    defaultLanguage = language;
}

void ResetSystem() {
    platformId = VER_PLATFORM_WIN32_NT;
    defaultLanguage = MAKELANGID(LANG_ENGLISH, 1);
    lastBrush = {};
}

LOGBRUSH LastBrushDescription() {
    return lastBrush;
}

}  // namespace headless
