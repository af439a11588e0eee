// Files by handle and the module entry, as the window system's kernel offers them. The stand-in keeps a file
// as a POSIX descriptor; a handle is that descriptor.
#pragma once

#include "headless/types.h"

inline constexpr HFILE HFILE_ERROR = -1;

// Access modes of _lopen, in the low bits, and sharing modes, which the stand-in accepts and ignores.
inline constexpr int OF_READ = 0x00;
inline constexpr int OF_WRITE = 0x01;
inline constexpr int OF_READWRITE = 0x02;
inline constexpr int OF_SHARE_COMPAT = 0x00;
inline constexpr int OF_SHARE_EXCLUSIVE = 0x10;
inline constexpr int OF_SHARE_DENY_WRITE = 0x20;
inline constexpr int OF_SHARE_DENY_READ = 0x30;
inline constexpr int OF_SHARE_DENY_NONE = 0x40;

// Origins of _llseek.
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;

// Creates the file, or empties an existing one, and opens it for reading and writing. An attribute of 1
// makes a new file read-only. HFILE_ERROR on failure.
HFILE _lcreat(LPCSTR path, int attribute);
// Opens an existing file with an access mode and a sharing mode. HFILE_ERROR on failure.
HFILE _lopen(LPCSTR path, int mode);
// 0, or HFILE_ERROR.
HFILE _lclose(HFILE file);
// The new position from the start, or HFILE_ERROR. A position past the end is allowed, one before the
// start is not.
LONG _llseek(HFILE file, LONG offset, int origin);
// Reads up to `count` bytes at the current position: the number read (0 at the end), or HFILE_ERROR.
LONG _hread(HFILE file, LPVOID buffer, LONG count);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
// Writes `count` bytes at the current position: the number written, or HFILE_ERROR. A count of 0 writes
// nothing and ends the file at the current position instead, cutting it or extending it with zeros.
LONG _hwrite(HFILE file, LPCSTR buffer, LONG count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);

// Why the entry procedure of a library is called.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Asks that the library's entry not be called as threads start and end. The stand-in has nothing to stop.
BOOL DisableThreadLibraryCalls(HMODULE module);
