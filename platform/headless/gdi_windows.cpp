// The stand-in's windows: a desktop, test windows with a client area, the focus, and their device contexts.
#include "gdi_state.h"

#include <unordered_map>
#include <utility>

using namespace headless::gdi;

namespace {

// The table is built on first use, so it is ready even when a static initialiser elsewhere makes a
// window.
std::unordered_map<uintptr_t, Window>& Windows() {
    static std::unordered_map<uintptr_t, Window> windows;
    return windows;
}
// Either null or a window in the table: SetFocus checks the handle before storing it, and
// DestroyTestWindow clears it.
HWND focus = nullptr;

uintptr_t Key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// The pointer leads into the table and is good only until that window is erased.
Window* FindWindow(HWND window) {
    const auto found = Windows().find(Key(window));
    return found == Windows().end() ? nullptr : &found->second;
}

}  // namespace

HWND GetDesktopWindow() {
    Count("GetDesktopWindow");
    // The desktop is entered in the table once, on the first call. Later calls answer the same
    // handle, which the other window calls accept like any test window.
    static const HWND desktop = [] {
        const uintptr_t value = NewHandleValue();
        Windows().emplace(value, Window{{0, 0, screenWidth, screenHeight}});
        return reinterpret_cast<HWND>(value);
    }();
    return desktop;
}

HWND GetFocus() {
    Count("GetFocus");
    return focus;
}

// Null can mean that no window had the focus or that the call was refused; a refusal leaves the
// focus as it was.
HWND SetFocus(HWND window) {
    Count("SetFocus");
    if (window != nullptr && FindWindow(window) == nullptr) {
        Invalid("SetFocus", "a window that is gone");
        return nullptr;
    }
    return std::exchange(focus, window);
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    Count("GetClientRect");
    const Window* found = FindWindow(window);
    if (found == nullptr || rect == nullptr) return FALSE;
    *rect = {0, 0, found->client.right - found->client.left, found->client.bottom - found->client.top};
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return FindWindow(window) != nullptr;
}

HDC GetDC(HWND window) {
    Count("GetDC");
    Dc made;
    if (window == nullptr) {
        // The window field stays null here, and ReleaseDC relies on that to match a null window
        // argument.
        made.origin = DcOrigin::screen;
        made.width = screenWidth;
        made.height = screenHeight;
    } else {
        const Window* found = FindWindow(window);
        if (found == nullptr) {
            Invalid("GetDC", "a window that is gone");
            return nullptr;
        }
        made.origin = DcOrigin::window;
        made.window = window;
        made.width = found->client.right - found->client.left;
        made.height = found->client.bottom - found->client.top;
    }
    return AddDc(std::move(made));
}

int ReleaseDC(HWND window, HDC dc) {
    Count("ReleaseDC");
    const Dc* found = FindDc(dc);
    const bool held = found != nullptr && (found->origin == DcOrigin::window || found->origin == DcOrigin::screen);
    // The window must be the one given to GetDC. A context got for null is not released with the
    // desktop's handle, nor the other way round.
    if (!held || found->window != window) {
        Invalid("ReleaseDC", "a device context not got with GetDC for that window");
        return 0;
    }
    RemoveDc(dc);
    return 1;
}

// A null window is accepted without a lookup, and the rectangle is ignored.
BOOL ValidateRect(HWND window, const RECT*) {
    Count("ValidateRect");
    if (window != nullptr && FindWindow(window) == nullptr) {
        Invalid("ValidateRect", "a window that is gone");
        return FALSE;
    }
    return TRUE;
}

namespace headless {

HWND CreateTestWindow(int width, int height) {
    Count("CreateTestWindow");
    const uintptr_t value = NewHandleValue();
    Windows().emplace(value, Window{{0, 0, width, height}});
    return reinterpret_cast<HWND>(value);
}

void DestroyTestWindow(HWND window) {
    Count("DestroyTestWindow");
    // Clearing the focus first keeps GetFocus from answering a handle that is gone. Device
    // contexts of the window stay live and can still be released, since ReleaseDC compares handles
    // without looking the window up.
    if (focus == window) focus = nullptr;
    Windows().erase(Key(window));
}

}  // namespace headless
