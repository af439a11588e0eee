// The window system's basic types, as the library spells them.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using CHAR = char;
using WCHAR = char16_t;
using SIZE_T = size_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using HANDLE = void*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HFILE = int;
using COLORREF = DWORD;

// Handles of distinct kinds are distinct types, as in the window system's strict mode.
#define HEADLESS_DECLARE_HANDLE(name) \
    struct name##__ {                 \
        int unused;                   \
    };                                \
    using name = name##__*
// Every kind converts implicitly to HGDIOBJ, which is a plain void pointer, but the way back needs
// a cast. Passing an HPEN where an HBRUSH is expected does not compile.
HEADLESS_DECLARE_HANDLE(HINSTANCE);
HEADLESS_DECLARE_HANDLE(HWND);
HEADLESS_DECLARE_HANDLE(HDC);
HEADLESS_DECLARE_HANDLE(HFONT);
HEADLESS_DECLARE_HANDLE(HBITMAP);
HEADLESS_DECLARE_HANDLE(HPALETTE);
HEADLESS_DECLARE_HANDLE(HRGN);
HEADLESS_DECLARE_HANDLE(HMETAFILE);
HEADLESS_DECLARE_HANDLE(HBRUSH);
HEADLESS_DECLARE_HANDLE(HPEN);
#undef HEADLESS_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// LONG is a fixed 32-bit type here, since long has 64 bits on 64-bit Linux, so a rectangle takes
// 16 bytes on either kind of build.
struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using RECT = tagRECT;
using LPRECT = RECT*;

struct tagPOINT {
    LONG x;
    LONG y;
};
using POINT = tagPOINT;

struct tagSIZE {
    LONG cx;
    LONG cy;
};
using SIZE = tagSIZE;

// Keeps bits 0 to 15: LOWORD(0x12345678) is 0x5678. The result is unsigned, so a packed -1 comes
// back as 65535 and needs a cast to SHORT to regain its sign.
constexpr WORD LOWORD(uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
// Keeps bits 16 to 31, so the same value gives 0x1234; on a 64-bit build the upper half of the
// argument is dropped.
constexpr WORD HIWORD(uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
// Red takes the lowest byte: RGB(1, 2, 3) is 0x030201, and the top byte stays zero.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red | (green << 8) | (blue << 16));
}
constexpr BYTE GetRValue(COLORREF color) {
    return static_cast<BYTE>(color);
}
constexpr BYTE GetGValue(COLORREF color) {
    return static_cast<BYTE>(color >> 8);
}
constexpr BYTE GetBValue(COLORREF color) {
    return static_cast<BYTE>(color >> 16);
}

// The thread's last error.
DWORD GetLastError();
void SetLastError(DWORD code);
