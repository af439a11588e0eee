// The window system's caret and its system colours, as the library uses them.
//
// Fixed values of the stand-in:
// - There is one caret for the process, as for a thread of the window system. CreateCaret replaces any caret
//   there is; a new caret is hidden. ShowCaret and HideCaret count, and the caret shows while ShowCaret was
//   called more often than HideCaret since it was made. ShowCaret, HideCaret and SetCaretPos fail when there is
//   no caret, and ShowCaret and HideCaret when the window given is neither null nor the caret's.
// - GetCaretBlinkTime answers 530 milliseconds.
// - GetSysColor answers the colours of the classic scheme: COLOR_WINDOW white, COLOR_WINDOWTEXT black,
//   COLOR_HIGHLIGHT 0x00800000 (navy), COLOR_HIGHLIGHTTEXT white, COLOR_BTNFACE 0x00C0C0C0; any other index
//   0. A test may change any of them.
#pragma once

#include <cstdint>

#include "headless/types.h"

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);
BOOL SetCaretPos(int x, int y);
UINT GetCaretBlinkTime();

inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
DWORD GetSysColor(int index);

// What tests may ask of the stand-in.
namespace headless {

// The caret as it stands.
struct CaretState {
    bool exists;
    HWND window;
    HBITMAP bitmap;
    int width;
    int height;
    int x;
    int y;
    int showCount;  // ShowCaret calls less HideCaret calls since the caret was made
};
CaretState Caret();
// How often a caret was made and destroyed since the last reset.
int32_t CaretsCreated();
int32_t CaretsDestroyed();
// Destroys the caret and forgets the counts.
void ResetCaret();

void SetSysColor(int index, DWORD color);
// The fixed colours again.
void ResetSysColors();

}  // namespace headless
