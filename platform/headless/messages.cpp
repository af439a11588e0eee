#include <windows.h>

namespace {
int32_t quitMessages = 0;
int lastExitCode = 0;
}  // namespace

void PostQuitMessage(int exitCode) {
    ++quitMessages;
    lastExitCode = exitCode;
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

}  // namespace headless
