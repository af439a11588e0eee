// The library's entry and exit procedures.
#include <windows.h>

#include "kxtext/library.h"

// The engine keeps no state per thread, so the loader need not call in as threads come and go.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

// The exit procedure that older hosts look for; there is nothing to undo.
int32_t WEP(int32_t) {
    return 1;
}

// A start procedure that does nothing: the engine starts through kxMemStartup and kxInit.
extern "C" int32_t LibraryMain(int32_t, int32_t, int32_t, int32_t) {
    return 1;
}
