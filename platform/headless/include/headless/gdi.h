// The window system's graphics objects and device contexts, and the few windows that hold them, as the
// library uses them.
//
// Every object is a handle into tables of the stand-in; nothing is rasterised. Drawing calls are recorded
// in order with the device context's state at the time, so that a test reads back what was drawn. Objects
// made and not yet deleted are counted, stock objects and device contexts apart.
//
// Fixed values of the stand-in:
// - Every device context has 96 dots per inch on both axes, unless made with headless::CreateTestDC. The
//   screen and the desktop window are 1024 by 768 pixels, with 32 bits per pixel and no palette.
// - GetDC hands out a fresh device context in its default state each time (so nothing selected into one
//   survives ReleaseDC); ReleaseDC deletes it.
// - The metric and English mapping modes and MM_TWIPS map their units at the context's LOGPIXELSX and
//   LOGPIXELSY, y upwards.
// - MM_ISOTROPIC keeps the extents it had when it was set; SetViewportExtEx in it then shrinks one axis so
//   that a logical unit is as long on both axes, as the window system does.
// - Fonts are made whatever the description; a face the stand-in does not know is realised as "Arial".
//   The families known to EnumFontFamiliesA are listed in gdi_fonts.cpp.
// - Regions are exact lists of rectangles; they are combined on a grid of their edges.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "headless/types.h"

// The kinds of GetObjectType and GetCurrentObject.
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_PAL = 5;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_REGION = 8;
inline constexpr DWORD OBJ_METADC = 4;
inline constexpr DWORD OBJ_METAFILE = 9;
inline constexpr DWORD OBJ_MEMDC = 10;

// GetStockObject.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// GetDeviceCaps.
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_STRETCHDIB = 0x2000;

// Mapping modes.
inline constexpr int MM_TEXT = 1;
inline constexpr int MM_LOMETRIC = 2;   // 0.1 mm
inline constexpr int MM_HIMETRIC = 3;   // 0.01 mm
inline constexpr int MM_LOENGLISH = 4;  // 0.01 inch
inline constexpr int MM_HIENGLISH = 5;  // 0.001 inch
inline constexpr int MM_TWIPS = 6;      // 1/1440 inch
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;

// Region kinds, as CombineRgn, GetRgnBox, SelectClipRgn and GetClipBox answer.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_ERROR = ERROR;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Pens.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;

// Raster operations of PatBlt and BitBlt.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;

// Colours.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr COLORREF PALETTERGB(BYTE red, BYTE green, BYTE blue) {
    return 0x02000000 | RGB(red, green, blue);
}

// Fonts.
inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;
inline constexpr BYTE HEBREW_CHARSET = 177;
inline constexpr BYTE ARABIC_CHARSET = 178;
inline constexpr BYTE THAI_CHARSET = 222;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DRAFT_QUALITY = 1;
inline constexpr BYTE PROOF_QUALITY = 2;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_DECORATIVE = 0x80;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
// GetFontLanguageInfo.
inline constexpr DWORD GCP_DBCS = 0x0001;
inline constexpr DWORD GCP_REORDER = 0x0002;
inline constexpr DWORD GCP_GLYPHSHAPE = 0x0010;

struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
using LOGFONTA = tagLOGFONTA;
static_assert(sizeof(LOGFONTA) == 60);

// Defined with the text calls; the enumeration hands the callback a null pointer in its place.
struct tagTEXTMETRICA;
using FONTENUMPROCA = int(CALLBACK*)(const LOGFONTA* font, const tagTEXTMETRICA* metrics, DWORD fontType, LPARAM value);

// Mix, fill and stretching modes: kept and answered, not applied.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOTMERGEPEN = 2;
inline constexpr int R2_MASKNOTPEN = 3;
inline constexpr int R2_NOTCOPYPEN = 4;
inline constexpr int R2_MASKPENNOT = 5;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTMASKPEN = 8;
inline constexpr int R2_MASKPEN = 9;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_NOP = 11;
inline constexpr int R2_MERGENOTPEN = 12;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_MERGEPENNOT = 14;
inline constexpr int R2_MERGEPEN = 15;
inline constexpr int R2_WHITE = 16;
inline constexpr int ALTERNATE = 1;
inline constexpr int WINDING = 2;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);

// Palettes.
struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
using PALETTEENTRY = tagPALETTEENTRY;
struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
using LOGPALETTE = tagLOGPALETTE;

// Bitmaps.
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD BI_RGB = 0;
struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using BITMAP = tagBITMAP;
struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using BITMAPINFOHEADER = tagBITMAPINFOHEADER;
struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
using RGBQUAD = tagRGBQUAD;
struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using BITMAPINFO = tagBITMAPINFO;

// Windows.
HWND GetDesktopWindow();
HWND GetFocus();
// Gives the focus to `window` (null for none) and answers the window that had it.
HWND SetFocus(HWND window);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL IsWindow(HWND window);
// A device context of the window's client area (the screen's for null), or null for a window that is gone.
HDC GetDC(HWND window);
// 1 when `dc` was got with GetDC for that window, else 0.
int ReleaseDC(HWND window, HDC dc);
// Counted; the stand-in sends no paint messages.
BOOL ValidateRect(HWND window, const RECT* rect);

// Device contexts.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
int SaveDC(HDC dc);
// A positive id restores that state and drops it and every newer one; a negative id counts back from the
// newest. FALSE for an id that names no saved state.
BOOL RestoreDC(HDC dc, int savedId);

// Objects.
HGDIOBJ GetStockObject(int index);
// The object it replaces, or null when `object` cannot be selected there. Regions are copied into the clip
// (and the answer is the region kind), palettes need SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for an object that is selected into a device context or is not live. Stock objects are not deleted.
BOOL DeleteObject(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
// Fills a LOGFONTA of a font, a BITMAP of a bitmap; answers the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int bytes, LPVOID buffer);

HFONT CreateFontIndirectA(const LOGFONTA* description);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// A pattern brush keeps no copy of the bitmap's pattern.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// The entries of the selected palette mapped into the system palette: its entry count, 0 for the default.
UINT RealizePalette(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A bitmap of one plane holding a copy of `bits` (rows of a multiple of 2 bytes), or cleared for null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Regions.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, LPRECT rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN first, HRGN second);
// The clip, in device coordinates. A null region removes it.
int SelectClipRgn(HDC dc, HRGN region);
// 1 and a copy of the clip in `region`, 0 when the device context has no clip, -1 on error.
int GetClipRgn(HDC dc, HRGN region);
// The clip's bounds (or the whole surface without a clip) in logical coordinates, and the region kind.
int GetClipBox(HDC dc, LPRECT rect);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);

// Mapping.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL GetWindowExtEx(HDC dc, SIZE* extent);
BOOL GetViewportExtEx(HDC dc, SIZE* extent);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

// Attributes of the device context.
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
BOOL SetTextJustification(HDC dc, int extra, int breaks);

// Font faces.
// Calls `callback` for each face of `family` (each family's first face for null) until it answers 0, and
// answers what the callback answered last, or 1 when it was never called.
int EnumFontFamiliesA(HDC dc, LPCSTR family, FONTENUMPROCA callback, LPARAM value);
// The face of the selected font as realised; answers the bytes copied with the ending zero.
int GetTextFaceA(HDC dc, int count, LPSTR face);
int GetTextCharset(HDC dc);
DWORD GetFontLanguageInfo(HDC dc);

// Drawing. Each call is recorded.
BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop);
// Recorded with the region's bounds.
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
// Recorded with the distances and the rectangle. The exposed area (the rectangle less itself moved by the
// distances, within `clip` when given) goes to `update` and its bounds to `updateRect`; no pixels move.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// What tests may ask of the stand-in.
namespace headless {

// A window with a client area of that size at the top left of the screen. It gets no focus of its own.
HWND CreateTestWindow(int width, int height);
void DestroyTestWindow(HWND window);
// A device context with its own resolution, as a printer's; DeleteDC deletes it.
HDC CreateTestDC(int dotsPerInchX, int dotsPerInchY, int width, int height);
// The bits per pixel GetDeviceCaps answers for the device context (32 unless set), handed on to the memory
// device contexts made compatible with it.
void SetTestBitsPixel(HDC dc, int bitsPixel);

// The description of a live font, or null.
const LOGFONTA* LogFontOf(HFONT font);
// The description of the font selected in the device context (the stock system font's when none was
// selected), or null for a device context that is not live.
const LOGFONTA* FontOf(HDC dc);
// The face a description is realised with: its own when the stand-in knows the family, else "Arial".
const char* RealisedFace(const LOGFONTA& description);
// The logical-to-device mapping of a device context: device = (logical - windowOrg) * viewport / window +
// viewportOrg on each axis.
struct Mapping {
    int mode;
    SIZE windowExtent;
    SIZE viewportExtent;
    POINT windowOrigin;
    POINT viewportOrigin;
};
Mapping MappingOf(HDC dc);
// The clip's rectangles in device coordinates (empty for none), and whether the device context has a clip.
std::vector<RECT> ClipRectsOf(HDC dc);
bool HasClip(HDC dc);
// The rectangles of a live region, in rows from the top and left to right.
std::vector<RECT> RegionRects(HRGN region);

// Objects made (fonts, pens, brushes, palettes, bitmaps, regions) and not yet deleted.
int32_t LiveGdiObjects();
// Device contexts made with CreateCompatibleDC or CreateTestDC and not deleted, and those got with GetDC
// and not released.
int32_t LiveMemoryDCs();
int32_t HeldWindowDCs();
// How often a stand-in call of that name ran since the last reset (GetDC, SelectPalette, SaveDC, ...).
int32_t GdiCallCount(const char* name);
void ResetGdiCallCounts();
// Calls given a handle that is not live, and deletions refused because the object was selected. Each
// also writes a line to stderr.
int32_t InvalidGdiCalls();

// One recorded drawing call, with its arguments in the order of the call (coordinates as given, logical)
// and the device context's state when it ran.
struct DrawCall {
    std::string name;
    HDC dc;
    std::vector<int32_t> values;
    std::string text;  // the bytes of a text call
    HGDIOBJ font;
    HGDIOBJ pen;
    HGDIOBJ brush;  // the brush given to the call, else the selected one
    COLORREF textColor;
    COLORREF backColor;
    int backMode;
    Mapping mapping;
};
// Appends a call to the record; the text calls of the stand-in use it too.
void RecordDrawCall(const char* name, HDC dc, std::span<const int32_t> values, std::string text = {},
                    HGDIOBJ brush = nullptr);
std::span<const DrawCall> DrawCalls();
void ClearDrawCalls();

}  // namespace headless
