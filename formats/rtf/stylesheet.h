// The RTF style sheet: its definitions become the document's named styles, and \s and \sbasedon find them
// again by their RTF style numbers. The reader's members that read it are declared with the reader
// (tokenizer.h) and built in stylesheet.cpp.
#pragma once

#include <cstdint>

#include "formats/rtf/tokenizer.h"

namespace kx {

// The first entry of the work list with the style number, the list left in use for the caller to release;
// null, the list released, when none has it.
RtfStyleEntry* FindStyleEntry(MemoryRef workList, int16_t styleNumber);

}  // namespace kx
