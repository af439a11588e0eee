// The text-transform pass: the style procedures may replace the text of chosen style runs for a while. Before
// the first replacement the pass keeps a copy of every matching run, so that it can be refreshed (the kept text
// put back and transformed again) or ended (the kept text put back, or the replacements kept). Nothing in the
// engine starts a pass; a host does.
#pragma once

#include <cstdint>

#include "kxtext/base.h"
#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/style.h"

namespace kx {

// Offers every style run whose style matches the pattern to its style's transform procedure, with `value`, and
// replaces the text of those the procedure accepts by the bytes it supplies. A style matches over the fields
// before its run-time flags: with a pattern, its words (ANDed with `andMask` when given) equal the pattern's
// wherever `select` is non-zero (everywhere without `select`); without a pattern, any selected word is non-zero.
// A pass already active is refreshed over its own ranges: the kept text is put back first. Answers 1 when any
// run was transformed, and counts one change then (none otherwise). The selection becomes an insertion point at
// 0 while a pass is active. Raises outOfMemory.
Bool16 kxTransformStyledText(DocumentRef document, const StyleInfo* pattern, const StyleInfo* select,
                             const StyleInfo* andMask, HostValue value, DrawMode mode);
// Ends an active pass: with `restore` the kept text goes back in place of the replacements, which otherwise stay
// as the document's text. Takes back the pass's change. Nothing while no pass is active.
void kxEndTextTransform(DocumentRef document, Bool16 restore, DrawMode mode);

// Collects into `ranges` (OffsetPairs, emptied first) the run ranges whose style matches and whose transform
// procedure accepts them; with `output` (a one-byte block) each accepted run's text is replaced by what the
// procedure put in the block, and its range then covers the replacement. Answers whether any run was accepted.
bool TransformMatchingRuns(DocumentRecord* document, const StyleInfo* pattern, const StyleInfo* select,
                           const StyleInfo* andMask, MemoryRef output, MemoryRef ranges, HostValue value);
// Puts the kept text back over the pass's ranges, drawing with `mode`; the pass stays active.
void RestoreTransformedText(DocumentRecord* document, DrawMode mode);

}  // namespace kx
