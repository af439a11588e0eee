// The stand-in's clipboard: one table of formats and their data for the whole process.
//
// The caller opens and closes the clipboard; the stand-in keeps no owner window and counts the opens only to
// report a call made while it is closed. SetClipboardData takes the handle over: the clipboard frees what it
// held for that format (GlobalFree for memory, DeleteMetaFile inside a METAFILEPICT block, DeleteObject for a
// bitmap) when it is emptied or the format is set again. A null handle, a delayed rendering, is refused.
// Registered format names get numbers from 0xC000 on, the same number for the same name.
#pragma once

#include "headless/types.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The first of the formats the clipboard holds, 0 when it is empty, -1 when it holds only others.
int GetPriorityClipboardFormat(UINT* formats, int count);
UINT RegisterClipboardFormatA(LPCSTR name);
int CountClipboardFormats();

namespace headless {

// Empties the clipboard without opening it, between tests.
void ResetClipboard();

}  // namespace headless
