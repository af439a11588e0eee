// Hash indexes of the style and paragraph tables, so that finding an equal record costs the same however many
// records a table holds.
//
// An index holds a hash of the compared stretch of each record, chained by bucket in ascending record order, so
// that it answers the same first match as a walk from record 0. It lives in a block under the document's memory
// id (DocumentRecord::styleFinder, ::parFinder) and trusts itself only while nothing but its keepers has used the
// table since it was last brought up to date: it remembers the table's use count (every UseMemory raises it) and
// record count, and any other use, by whatever code, sends the next lookup through a rebuild. The keepers are the
// operations of the format tables that know what they changed. Tables of a few records, tables held in use
// by someone else, and tables whose index keeps going stale between lookups are walked instead. A failure to
// allocate an index is never raised: the lookup then walks the table as it always could.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "kxtext/document.h"

namespace kx {

enum class FormatTable : uint8_t {
    styles,
    paragraphs,
};

// The 1-based index of the first record from `firstIndex` whose compared stretch equals that of `stored`, a
// record already in the form it would be stored in; 0 for none. The same answer as FindEqualFormatRecord.
int32_t FindIndexedFormatRecord(DocumentRecord* document, FormatTable table, const void* stored, int32_t firstIndex);

// Whether the index agrees with the table as it is now. A keeper asks before it changes the table and, when the
// answer was yes, hands it back to one of the calls below once its change is made, with no other code having
// used the table in between.
bool FinderFresh(DocumentRecord* document, FormatTable table);
// After a change that left every compared stretch as it was (use counts, reads).
void FinderKeep(DocumentRecord* document, FormatTable table, bool wasFresh);
// After the table gained its last record, which is now as stored.
void FinderAppend(DocumentRecord* document, FormatTable table, bool wasFresh);
// After records were dropped: `map` gives, for each record before the drop, the number of survivors before it,
// and `survivors` their count; the survivors kept their order. Survivors for which `restated` (when given)
// answers true have had their compared stretch changed in place and are hashed again.
void FinderCompact(DocumentRecord* document, FormatTable table, bool wasFresh, std::span<const uint16_t> map,
                   int32_t survivors, bool (*restated)(const void* record));
// Where a pass that drops unused records may start: every record below it has uses and is no small-caps style,
// as the keepers have seen the records since the last pass. 0 while the index does not trust itself.
int32_t FinderIdleFrom(DocumentRecord* document, FormatTable table);
// A keeper left record `index` with `uses` uses; none or fewer makes it a candidate for the next pass.
void FinderNoteUses(DocumentRecord* document, FormatTable table, int32_t index, int32_t uses);
// After a pass that looked at every record from where it started: none below `index` is idle any more.
void FinderSetIdleFrom(DocumentRecord* document, FormatTable table, int32_t index);
// The table's use count, so that a keeper can tell whether a procedure it called used the table on its own.
uint32_t FormatTableUses(DocumentRecord* document, FormatTable table);
// The index no longer trusts itself; the next lookup rebuilds it.
void FinderForget(DocumentRecord* document, FormatTable table);

// Runs `change` on the table as a keeper whose change leaves every compared stretch as it was.
template <typename Change>
decltype(auto) KeepingFinder(DocumentRecord* document, FormatTable table, Change&& change) {
    const bool fresh = FinderFresh(document, table);
    if constexpr (std::is_void_v<decltype(change())>) {
        change();
        FinderKeep(document, table, fresh);
    } else {
        decltype(auto) result = change();
        FinderKeep(document, table, fresh);
        return result;
    }
}

}  // namespace kx
