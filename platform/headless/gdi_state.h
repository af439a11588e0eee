// The tables behind the stand-in's graphics calls, shared by its gdi*.cpp files.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace headless::gdi {

struct Object {
    DWORD type = 0;
    bool stock = false;
    LOGFONTA font{};                    // fonts
    COLORREF color = 0;                 // pens and brushes
    int penStyle = 0;                   // pens
    int penWidth = 0;                   // pens
    UINT brushStyle = 0;                // brushes: BS_SOLID, BS_NULL, BS_HATCHED or BS_PATTERN
    std::vector<PALETTEENTRY> entries;  // palettes
    int width = 0;                      // bitmaps
    int height = 0;
    int bitsPixel = 0;
    std::vector<uint8_t> bits;  // the storage of a DIB section
    std::vector<RECT> rects;    // regions, normalised as RegionRects answers them
};

// What SaveDC keeps and RestoreDC puts back.
struct DcState {
    HGDIOBJ font = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr;  // memory device contexts only
    HPALETTE palette = nullptr;
    Mapping mapping{MM_TEXT, {1, 1}, {1, 1}, {0, 0}, {0, 0}};
    bool hasClip = false;
    std::vector<RECT> clip;  // device coordinates
    COLORREF backColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    int backMode = OPAQUE;
    UINT textAlign = 0;
    POINT position{0, 0};
    int justifyExtra = 0;
    int justifyBreaks = 0;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
};

enum class DcOrigin { screen, window, memory, test, metafile };

struct Dc {
    DcOrigin origin = DcOrigin::screen;
    HWND window = nullptr;
    int dotsPerInchX = 96;
    int dotsPerInchY = 96;
    int bitsPixel = 32;
    int width = 0;  // of the surface, for all but memory device contexts
    int height = 0;
    DcState state;
    std::vector<DcState> saved;
    // A metafile's device context: the words of its records so far, and the object of each handle-table slot
    // (null for a free one).
    std::vector<WORD> metaWords;
    std::vector<HGDIOBJ> metaSlots;
};

struct Window {
    RECT client{};
};

inline constexpr int screenWidth = 1024;
inline constexpr int screenHeight = 768;

Object* FindObject(HGDIOBJ handle);
Dc* FindDc(HDC dc);
// A new handle, distinct from every other of the stand-in.
uintptr_t NewHandleValue();
HGDIOBJ AddObject(Object object);
HDC AddDc(Dc dc);
void RemoveDc(HDC dc);
// Visits every live device context.
void ForEachDc(const std::function<void(Dc&)>& visit);
// Whether the object is selected into the current state of a live device context.
bool IsSelected(HGDIOBJ handle);
// Counts a call by name; reports a call with a handle that is not live.
void Count(const char* name);
void Invalid(const char* call, const char* what);
// The surface of the device context in device pixels, from 0, 0.
RECT SurfaceOf(const Dc& dc);
// A region's rectangles combined with another's.
std::vector<RECT> Combine(const std::vector<RECT>& first, const std::vector<RECT>& second, int mode);
std::vector<RECT> Normalised(const RECT& rect);
int RegionKind(const std::vector<RECT>& rects);
RECT BoundsOf(const std::vector<RECT>& rects);
POINT ToDevice(const Mapping& mapping, POINT logical);
POINT ToLogical(const Mapping& mapping, POINT device);

// Metafile recording (metafile.cpp). Each does nothing unless `dc` is a metafile's device context.
// A record of the function with the parameters as 16-bit words, in the order given.
void MetaRecord(HDC dc, WORD function, std::initializer_list<int32_t> parameters);
// An object is being selected: a creation record the first time, then a selection record.
void MetaSelect(HDC dc, HGDIOBJ object);
// The object is being deleted: a deletion record in each metafile that created it.
void MetaForget(HGDIOBJ object);
// A recorded drawing call (headless::RecordDrawCall hands each one on).
void MetaDrawCall(HDC dc, const char* name, std::span<const int32_t> values, const std::string& text);
void MetaStretchDib(HDC dc, std::span<const int32_t> values, const BITMAPINFO* info, const void* bits);

}  // namespace headless::gdi
