// The window system's message queue and its clock, as far as the library posts to the queue, peeks at it and
// reads the time.
//
// Fixed values of the stand-in:
// - The queue holds only what a test posts with headless::PostTestMessage; PeekMessageA looks at it in the
//   order of posting. A window filter of null takes every message; a range of 0 to 0 every message number.
// - The clock stands still: GetTickCount answers 0 until a test sets or advances it.
#pragma once

#include <cstdint>

#include "headless/types.h"

// Asks the thread's message loop to end with `exitCode`. The stand-in only records it.
void PostQuitMessage(int exitCode);

inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using MSG = tagMSG;

// TRUE and the first message for the window within [first, last] in `message`, taken from the queue with
// PM_REMOVE; FALSE when none waits.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);

// Milliseconds since the system started.
DWORD GetTickCount();
DWORD GetCurrentTime();

namespace headless {

// How many quit messages were posted, and the exit code of the last one.
int32_t QuitMessagesPosted();
int LastQuitExitCode();
// Forgets the quit messages posted so far.
void ClearQuitMessages();

// Appends a message to the queue, and empties it.
void PostTestMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
void ClearTestMessages();
int32_t QueuedMessages();

// Sets the clock, or moves it on.
void SetTickCount(DWORD milliseconds);
void AdvanceTickCount(DWORD milliseconds);

}  // namespace headless

#include "headless/caret.h"
