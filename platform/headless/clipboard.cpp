// The stand-in's clipboard.
#include "gdi_state.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

// `opens` is a depth, not a flag: each open needs its own close. `formats` owns the handles put
// into it.
struct Clipboard {
    int opens = 0;
    std::map<UINT, HANDLE> formats;
    std::map<std::string, UINT> registered;
};

Clipboard& TheClipboard() {
    // Allocated and not freed, so the clipboard still exists while other statics are being
    // destroyed at exit.
    static auto* const clipboard = new Clipboard;
    return *clipboard;
}

bool Open(const char* call) {
    if (TheClipboard().opens > 0) return true;
    headless::gdi::Invalid(call, "a closed clipboard");
    return false;
}

// How a handle is freed depends on its format: a bitmap is a GDI object, while other data is
// global memory. A metafile picture also owns the metafile inside it, which has to go before the
// block holding its handle.
void Release(UINT format, HANDLE data) {
    if (data == nullptr) return;
    if (format == CF_BITMAP) {
        DeleteObject(data);
        return;
    }
    // A block too small for the structure is not read as one.
    if (format == CF_METAFILEPICT && GlobalSize(data) >= sizeof(METAFILEPICT)) {
        if (auto* const picture = static_cast<METAFILEPICT*>(GlobalLock(data))) {
            if (picture->hMF != nullptr) DeleteMetaFile(picture->hMF);
            GlobalUnlock(data);
        }
    }
    GlobalFree(data);
}

void ReleaseAll() {
    for (const auto& [format, data] : TheClipboard().formats) Release(format, data);
    TheClipboard().formats.clear();
}

}  // namespace

BOOL OpenClipboard(HWND) {
    ++TheClipboard().opens;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!Open("CloseClipboard")) return FALSE;
    --TheClipboard().opens;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!Open("EmptyClipboard")) return FALSE;
    ReleaseAll();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!Open("SetClipboardData") || data == nullptr) return nullptr;
    auto& formats = TheClipboard().formats;
    // The clipboard owns what it holds, so the old handle is freed, except when the same one is
    // put again: freeing that would leave the new entry dead.
    if (const auto held = formats.find(format); held != formats.end() && held->second != data)
        Release(format, held->second);
    formats[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!Open("GetClipboardData")) return nullptr;
    const auto& formats = TheClipboard().formats;
    const auto held = formats.find(format);
    // The handle still belongs to the clipboard; the caller must not free it.
    return held == formats.end() ? nullptr : held->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    return TheClipboard().formats.contains(format) ? TRUE : FALSE;
}

int GetPriorityClipboardFormat(UINT* formats, int count) {
    // An empty clipboard answers 0; one that holds none of the wanted formats answers -1.
    if (TheClipboard().formats.empty()) return 0;
    for (int index = 0; formats != nullptr && index < count; ++index)
        if (TheClipboard().formats.contains(formats[index])) return static_cast<int>(formats[index]);
    return -1;
}

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (name == nullptr || *name == 0) return 0;
    auto& registered = TheClipboard().registered;
    // Numbers follow the count of names: the first gets 0xC000, the second 0xC001. A known name
    // keeps its number.
    const auto [entry, added] = registered.try_emplace(name, static_cast<UINT>(0xC000 + registered.size()));
    return entry->second;
}

int CountClipboardFormats() {
    return static_cast<int>(TheClipboard().formats.size());
}

namespace headless {

void ResetClipboard() {
    // Registered names stay, so numbers already handed out keep their meaning.
    ReleaseAll();
    TheClipboard().opens = 0;
}

}  // namespace headless
