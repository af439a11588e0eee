// The stand-in for the window system's header in the Linux build. It declares only what the library uses,
// with the window system's names and meanings, one topic per header.
#pragma once

#include "headless/types.h"

#include "headless/caret.h"
#include "headless/clipboard.h"
#include "headless/files.h"
#include "headless/gdi.h"
#include "headless/global_memory.h"
#include "headless/messages.h"
#include "headless/metafile.h"
#include "headless/system.h"
#include "headless/text.h"
