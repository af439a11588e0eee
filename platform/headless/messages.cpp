/*
 * Keeps a message queue, a record of quit requests and a clock that moves only when a caller sets
 * or advances it. PostTestMessage fills the queue and PeekMessageA searches it from the oldest
 * entry on. PostQuitMessage counts the request and keeps the latest exit code but queues nothing,
 * so PeekMessageA does not report it.
 */
#include <windows.h>

#include <vector>

namespace {
int32_t quitMessages = 0;
int lastExitCode = 0;
std::vector<MSG> queue;
DWORD tickCount = 0;

bool Matches(const MSG& message, HWND window, UINT first, UINT last) {
    if (window != nullptr && message.hwnd != window) return false;
    // A range of 0 to 0 means no filter on the message number; otherwise both ends are included.
    if (first == 0 && last == 0) return true;
    return message.message >= first && message.message <= last;
}
}  // namespace

void PostQuitMessage(int exitCode) {
    ++quitMessages;
    lastExitCode = exitCode;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    for (auto waiting = queue.begin(); waiting != queue.end(); ++waiting) {
        if (!Matches(*waiting, window, first, last)) continue;
        if (message != nullptr) *message = *waiting;
        // The erase invalidates the iterator, so the loop has to be left at once.
        if ((remove & PM_REMOVE) != 0) queue.erase(waiting);
        return TRUE;
    }
    return FALSE;
}

DWORD GetTickCount() {
    return tickCount;
}

DWORD GetCurrentTime() {
    return tickCount;
}

namespace headless {

int32_t QuitMessagesPosted() {
    return quitMessages;
}

int LastQuitExitCode() {
    return lastExitCode;
}

void ClearQuitMessages() {
    quitMessages = 0;
    lastExitCode = 0;
}

void PostTestMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queue.push_back({window, message, wParam, lParam, tickCount, {0, 0}});
}

void ClearTestMessages() {
    queue.clear();
}

int32_t QueuedMessages() {
    return static_cast<int32_t>(queue.size());
}

void SetTickCount(DWORD milliseconds) {
    tickCount = milliseconds;
}

void AdvanceTickCount(DWORD milliseconds) {
    tickCount += milliseconds;
}

}  // namespace headless
