/*
 * Simulates the window system's caret and its colour table in process memory, drawing nothing. The
 * caret calls work on one shared record, as there is at most one caret at a time, and two counters
 * follow its creation and destruction. The functions in the headless namespace read that state
 * back and put it to its starting values, so that one run does not leak into the next.
 */
#include <windows.h>

#include <array>

namespace {

headless::CaretState caret{};
int32_t caretsCreated = 0;
int32_t caretsDestroyed = 0;

constexpr int sysColorCount = 32;
constexpr std::array<DWORD, sysColorCount> FixedSysColors() {
    std::array<DWORD, sysColorCount> colors{};
    colors[COLOR_WINDOW] = 0x00FFFFFF;
    colors[COLOR_WINDOWTEXT] = 0x00000000;
    colors[COLOR_HIGHLIGHT] = 0x00800000;
    colors[COLOR_HIGHLIGHTTEXT] = 0x00FFFFFF;
    colors[COLOR_BTNFACE] = 0x00C0C0C0;
    return colors;
}
std::array<DWORD, sysColorCount> sysColors = FixedSysColors();

// A null window stands for whichever window owns the caret; without a caret even null fails.
bool CaretBelongsTo(HWND window) {
    return caret.exists && (window == nullptr || window == caret.window);
}

}  // namespace

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height) {
    if (window == nullptr) return FALSE;
    // Making a caret replaces the present one, which counts as destroyed.
    if (caret.exists) ++caretsDestroyed;
    caret = {true, window, bitmap, width, height, 0, 0, 0};
    ++caretsCreated;
    return TRUE;
}

BOOL DestroyCaret() {
    if (!caret.exists) return FALSE;
    caret = {};
    ++caretsDestroyed;
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    if (!CaretBelongsTo(window)) return FALSE;
    // Shows and hides add up from 0, so two hides need two shows to cancel them, and the count may
    // go below zero.
    ++caret.showCount;
    return TRUE;
}

BOOL HideCaret(HWND window) {
    if (!CaretBelongsTo(window)) return FALSE;
    --caret.showCount;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (!caret.exists) return FALSE;
    caret.x = x;
    caret.y = y;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    return 530;
}

DWORD GetSysColor(int index) {
    return index >= 0 && index < sysColorCount ? sysColors[static_cast<size_t>(index)] : 0;
}

namespace headless {

CaretState Caret() {
    return caret;
}

int32_t CaretsCreated() {
    return caretsCreated;
}

int32_t CaretsDestroyed() {
    return caretsDestroyed;
}

void ResetCaret() {
    caret = {};
    caretsCreated = 0;
    caretsDestroyed = 0;
}

void SetSysColor(int index, DWORD color) {
    if (index >= 0 && index < sysColorCount) sysColors[static_cast<size_t>(index)] = color;
}

void ResetSysColors() {
    sysColors = FixedSysColors();
}

}  // namespace headless
