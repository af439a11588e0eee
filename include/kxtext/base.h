// The small types that every other header stands on.
#pragma once

#include <cstddef>
#include <cstdint>

// The window system's own handle types, named without pulling in <windows.h>.
struct HBITMAP__;
struct HDC__;
struct HFONT__;
struct HMETAFILE__;
struct HPALETTE__;
struct HRGN__;
struct HWND__;
struct tagRECT;

namespace kx {

using BitmapHandle = HBITMAP__*;
using DeviceContext = HDC__*;
using FontHandle = HFONT__*;
using MetafileHandle = HMETAFILE__*;
using PaletteHandle = HPALETTE__*;
using RegionHandle = HRGN__*;
using WindowHandle = HWND__*;
using GlobalMemory = void*;  // a movable block of the window system's global memory (HGLOBAL)
using GdiObject = void*;     // HGDIOBJ
using WindowRect = tagRECT;  // left, top, right, bottom
using ColorRef = uint32_t;   // 0x00BBGGRR

// A truth value as it crosses the library's boundary: 0 is false, anything else true.
using Bool16 = int16_t;

// A signed 16.16 fixed-point number.
using Fixed = int32_t;
inline constexpr Fixed fixedOne = 0x10000;

// A value of the host's, wide enough for an address. The engine hands it back and never looks inside.
using HostValue = intptr_t;

// Names a memory block for as long as it lives, wherever its storage moves. Null is no block.
using MemoryRef = struct MasterSlot*;
using DocumentRef = MemoryRef;    // one DocumentRecord
using EmbedRef = MemoryRef;       // one EmbedRecord
using NestedTextRef = MemoryRef;  // one nested text; null stands for the main text
using UndoRef = MemoryRef;        // what kxPrepareUndo and kxUndo answer
using Shape = MemoryRef;          // Rectangles; the first is the bounds of the rest

// The bytes [begin, end) of a text.
struct OffsetPair {
    int32_t begin;
    int32_t end;

    friend constexpr bool operator==(const OffsetPair&, const OffsetPair&) = default;
};

// In place of a text offset: wherever the insertion point is.
inline constexpr int32_t currentPosition = -1;

// The engine often keeps two 16-bit numbers in one word.
constexpr int16_t HighHalf(int32_t word) {
    return static_cast<int16_t>(word >> 16);
}
constexpr int16_t LowHalf(int32_t word) {
    return static_cast<int16_t>(word);
}
constexpr int32_t JoinHalves(int32_t high, int32_t low) {
    return static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | (static_cast<uint32_t>(low) & 0xFFFF));
}

constexpr Fixed ToFixed(int32_t whole) {
    return JoinHalves(whole, 0);
}
// Rounds towards minus infinity.
constexpr int32_t WholePart(Fixed value) {
    return value >> 16;
}

}  // namespace kx
