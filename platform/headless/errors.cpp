/*
 * Holds one last-error code, which the setter replaces and the getter returns.
 */
#include <windows.h>

namespace {
DWORD lastError = 0;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}
