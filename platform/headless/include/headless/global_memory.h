// The kernel's global memory, as the library uses it.
//
// A movable block's handle names it wherever its storage lives; a fixed block's handle is its address.
// GlobalReAlloc moves the storage of a movable block whenever the window system would be allowed to: on
// every re-allocation of a block that is not locked (and of a locked one when asked with GMEM_MOVEABLE). The
// old storage is freed, so that the sanitizer reports any address kept from before. A locked block asked
// without GMEM_MOVEABLE may only shrink in place; growing it fails.
#pragma once

#include <cstdint>

#include "headless/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
// In GlobalFlags' answer: the lock count, and a block whose storage was discarded.
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// Null when the storage cannot be had; `bytes` may be 0.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The handle, which keeps its value for a movable block, or null (the block as it was) on failure. With
// GMEM_ZEROINIT the bytes a growth adds are zero. GMEM_MODIFY changes nothing but is accepted.
HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags);
// The block's address, counting one more lock (up to 255), or null for an invalid handle.
LPVOID GlobalLock(HGLOBAL handle);
// Releases one lock: TRUE while the block is still locked, FALSE when it no longer is.
BOOL GlobalUnlock(HGLOBAL handle);
// The size asked for, or 0 for an invalid handle.
SIZE_T GlobalSize(HGLOBAL handle);
// Null when freed; the handle itself when it was not valid.
HGLOBAL GlobalFree(HGLOBAL handle);
// The handle of the block whose storage begins at `address`, or null.
HGLOBAL GlobalHandle(LPCVOID address);
// The lock count, or GMEM_INVALID_HANDLE.
UINT GlobalFlags(HGLOBAL handle);

// What tests may ask of the stand-in.
namespace headless {

// Global memory handles allocated and not yet freed.
int32_t LiveGlobalHandles();

// Lets `successes` more allocations succeed and then refuses the next `failures` (-1: all that follow).
// GlobalAlloc counts as an allocation, and so does a GlobalReAlloc that grows a block.
void FailAllocationAfter(int32_t successes, int32_t failures = 1);
// Allocations succeed again.
void StopFailingAllocations();
// Allocations refused so far by FailAllocationAfter.
int32_t RefusedAllocations();

// Calls that were given a handle or address that was not a live block (a freed one, say). Each one also
// writes a line to stderr.
int32_t InvalidGlobalCalls();

}  // namespace headless
