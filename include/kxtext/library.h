// The library's own exit procedure, which some hosts call before they unload it.
#pragma once

#include <cstdint>

extern "C" {

// Does nothing, and answers 1. The argument is ignored.
int32_t WEP(int32_t reserved);

}  // extern "C"
