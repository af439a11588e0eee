// The stand-in for the window system's header in the Linux build. It declares only what the library uses,
// with the window system's names and meanings, one topic per header.
#pragma once

#include "headless/types.h"

#if __has_include("headless/global_memory.h")
#include "headless/global_memory.h"
#endif
#if __has_include("headless/files.h")
#include "headless/files.h"
#endif
#if __has_include("headless/messages.h")
#include "headless/messages.h"
#endif
#if __has_include("headless/gdi.h")
#include "headless/gdi.h"
#endif
#if __has_include("headless/system.h")
#include "headless/system.h"
#endif
#if __has_include("headless/text.h")
#include "headless/text.h"
#endif
