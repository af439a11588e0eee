// The stand-in's metafiles.
//
// CreateMetaFileA(nullptr) gives a device context on which every call is recorded twice: in headless::DrawCalls()
// like any other device context's, and as a metafile record in the window system's metafile layout (16-bit words,
// an 18-byte header, records of size, function and parameters, an end record). Recorded are the mapping, colour,
// mode, alignment, clip and SaveDC/RestoreDC calls, the selection of pens, brushes and fonts (as a creation record
// the first time an object is selected, then a selection record; deleting the object writes a deletion record),
// and the drawing calls MoveToEx, LineTo, Rectangle, Ellipse, RoundRect, Arc, Pie, Polygon, Polyline, PatBlt,
// TextOutA, ExtTextOutA and StretchDIBits (with its bits). Other drawing calls reach DrawCalls() only.
//
// CloseMetaFile deletes the device context and answers a metafile, a live GDI object (counted by
// headless::LiveGdiObjects) until DeleteMetaFile. SetMetaFileBitsEx takes any bytes whose header reads as a
// memory or disk metafile (type 1 or 2, header size 9 words); GetMetaFileBitsEx gives them back as they were.
//
// Playing a record first records a drawing call named "PlayMetaFileRecord" whose values are the function and
// then the parameters (with the target's mapping at that moment), then calls the stand-in's own function on the
// target device context, so that it is recorded there too; coordinates stay logical, as the target's mapping
// makes them. A pattern brush is played as a solid brush of its colour; records the stand-in does not know are
// only recorded. Enumeration stops at the end record, at a record whose size is below three words or runs past
// the data, or when the callback answers 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "headless/gdi.h"
#include "headless/types.h"

struct tagMETARECORD {
    DWORD rdSize;  // in 16-bit words, the three of size and function included
    WORD rdFunction;
    WORD rdParm[1];
};
using METARECORD = tagMETARECORD;
using LPMETARECORD = METARECORD*;

struct tagHANDLETABLE {
    HGDIOBJ objectHandle[1];
};
using HANDLETABLE = tagHANDLETABLE;
using LPHANDLETABLE = HANDLETABLE*;

struct tagMETAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
};
using METAFILEPICT = tagMETAFILEPICT;
using LPMETAFILEPICT = METAFILEPICT*;

using MFENUMPROC = int(CALLBACK*)(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM value);

// Record functions.
inline constexpr WORD META_EOF = 0x0000;
inline constexpr WORD META_SAVEDC = 0x001E;
inline constexpr WORD META_SETBKMODE = 0x0102;
inline constexpr WORD META_SETMAPMODE = 0x0103;
inline constexpr WORD META_SETROP2 = 0x0104;
inline constexpr WORD META_SETPOLYFILLMODE = 0x0106;
inline constexpr WORD META_SETSTRETCHBLTMODE = 0x0107;
inline constexpr WORD META_RESTOREDC = 0x0127;
inline constexpr WORD META_SELECTOBJECT = 0x012D;
inline constexpr WORD META_SETTEXTALIGN = 0x012E;
inline constexpr WORD META_DELETEOBJECT = 0x01F0;
inline constexpr WORD META_SETBKCOLOR = 0x0201;
inline constexpr WORD META_SETTEXTCOLOR = 0x0209;
inline constexpr WORD META_SETWINDOWORG = 0x020B;
inline constexpr WORD META_SETWINDOWEXT = 0x020C;
inline constexpr WORD META_SETVIEWPORTORG = 0x020D;
inline constexpr WORD META_SETVIEWPORTEXT = 0x020E;
inline constexpr WORD META_LINETO = 0x0213;
inline constexpr WORD META_MOVETO = 0x0214;
inline constexpr WORD META_CREATEPENINDIRECT = 0x02FA;
inline constexpr WORD META_CREATEFONTINDIRECT = 0x02FB;
inline constexpr WORD META_CREATEBRUSHINDIRECT = 0x02FC;
inline constexpr WORD META_POLYGON = 0x0324;
inline constexpr WORD META_POLYLINE = 0x0325;
inline constexpr WORD META_INTERSECTCLIPRECT = 0x0416;
inline constexpr WORD META_ELLIPSE = 0x0418;
inline constexpr WORD META_RECTANGLE = 0x041B;
inline constexpr WORD META_TEXTOUT = 0x0521;
inline constexpr WORD META_ROUNDRECT = 0x061C;
inline constexpr WORD META_PATBLT = 0x061D;
inline constexpr WORD META_ARC = 0x0817;
inline constexpr WORD META_PIE = 0x081A;
inline constexpr WORD META_EXTTEXTOUT = 0x0A32;
inline constexpr WORD META_STRETCHDIB = 0x0F43;

HDC CreateMetaFileA(LPCSTR file);
HMETAFILE CloseMetaFile(HDC dc);
// A new metafile with the same records; `file` must be null (memory metafiles only).
HMETAFILE CopyMetaFileA(HMETAFILE metafile, LPCSTR file);
BOOL DeleteMetaFile(HMETAFILE metafile);
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
// With a null buffer, the size the bits need; else the bytes copied (0 when `size` is too small).
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID bits);
// Calls `callback` for each record in order while it answers non-zero; FALSE when it stopped the walk.
BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC callback, LPARAM value);
BOOL PlayMetaFileRecord(HDC dc, LPHANDLETABLE table, const METARECORD* record, UINT objects);
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);

namespace headless {

// A metafile of these records, each given as its function followed by its parameters.
HMETAFILE CreateTestMetafile(std::span<const std::vector<WORD>> records);
// The number of records of a live metafile (the end record not counted), -1 for a handle that is not one.
int32_t MetafileRecordCount(HMETAFILE metafile);

}  // namespace headless
