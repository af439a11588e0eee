// Tab stops: setting them over whole paragraphs, one at a time or from a list, and reading the stops of a range
// back as one list with agreement flags. Declared for the host in kxtext/paragraph.h: kxSetTabBase, kxSetTab,
// kxGetTabList.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/paragraph.h"

namespace kx {

int32_t kxGetTabBase(DocumentRef document);
// Sets the stops of `tabs` (TabStop records, the first 32) in that order in every paragraph of `range`; a stop
// whose word in `flags` (32-bit records, or null) is 0 is left out. Raises outOfMemory.
void kxSetTabs(DocumentRef document, const OffsetPair* range, MemoryRef tabs, MemoryRef flags, DrawMode mode);

// The first stop of the paragraph at `position`; -1 for none.
int32_t FindTabByPosition(const ParInfo* par, int32_t position);
// Sets one stop in the record (replacing, removing or appending, as kxSetTab does); `flag`, when given and 0,
// leaves it out. True when the record changed.
bool SetOneTab(ParInfo* par, const TabStop* tab, const uint32_t* flag);

}  // namespace kx
