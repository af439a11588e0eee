/*
 * Keeps a document's table of named entries, each tying a name to a style record and a paragraph
 * record by positive id, while records derived from those carry the negated id. Changing an
 * entry's record carries the new values into the derived records and then lays out the text that
 * uses them. Entry indexes are 1-based with 0 for none; record indexes are 0-based with -1 for
 * none. A document may point at a peer, and adding, renaming, deleting and replacing entries are
 * repeated there by name. Linking reconciles the two tables first and sets that pointer last.
 */
#include "document/formats/named_styles.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/par_info.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/life/document.h"
#include "document/nested/nested_text.h"
#include "kxtext/engine.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "layout/selection.h"
#include "memory/failure.h"
#include "memory/record_array.h"

namespace kx {
namespace {

// One byte of the field is held back, so a stored name always ends in a zero inside it.
constexpr size_t maxNameBytes = sizeof(NamedStyle::name) - 1;

template <typename Work>
auto WithDocument(DocumentRef ref, Work&& work) {
    return WithDocumentReleasedOnFailure(ref, work);
}

int32_t IdOf(const StyleInfo& style) {
    return style.styleId;
}
int32_t IdOf(const ParInfo& par) {
    return par.parId;
}

// The number of records with a positive id and the highest such id, of a style or paragraph table.
template <typename Record>
std::pair<int16_t, int16_t> PositiveIds(MemoryRef table) {
    // Zero and negative ids are passed over, since those records are not an entry's own. Ids 3,
    // -3, 0 and 7 give a count of 2 and a highest of 7; a table without positive ids gives 0 and
    // 0, so the first id handed out is 1.
    return WithRecords<Record>(table, [](std::span<Record> records) {
        int16_t count = 0;
        int16_t highest = 0;
        for (const Record& record : records) {
            if (IdOf(record) <= 0) continue;
            ++count;
            highest = std::max(highest, static_cast<int16_t>(IdOf(record)));
        }
        return std::pair{count, highest};
    });
}

// Copies at most 63 bytes of the name and clears the rest of the field.
void StoreName(uint8_t* field, const char* name) {
    // Clearing the whole field first supplies the terminator and leaves no bytes of a former,
    // longer name behind. A null name therefore stores an empty one.
    std::memset(field, 0, sizeof(NamedStyle::name));
    if (name != nullptr) std::memcpy(field, name, strnlen(name, maxNameBytes));
}

// Compares without regard to case for a to z only; bytes outside that range must be equal.
bool NamesMatch(const uint8_t* stored, const char* name) {
    const auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; };
    for (size_t i = 0; i < sizeof(NamedStyle::name); ++i) {
        const auto given = static_cast<uint8_t>(name[i]);
        if (fold(stored[i]) != fold(given)) return false;
        if (given == 0) return true;
    }
    // A name as long as the field matches no entry, whose name always ends inside it.
    return false;
}

// Answers the 1-based index of the first entry with the name, 0 for none. The delete and rename
// helpers ignore index 0, so the result can be handed to them without a test.
int16_t FindByName(DocumentRecord* document, const char* name) {
    return WithRecords<NamedStyle>(document->namedStyles, [&](std::span<NamedStyle> entries) -> int16_t {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (NamesMatch(entries[i].name, name)) return static_cast<int16_t>(i + 1);
        }
        return 0;
    });
}

// The record with the id loses one use and, when `dropId`, its id.
template <typename Record>
void ReleaseId(MemoryRef table, int16_t id, bool dropId) {
    // Id 0 is what records without a named style carry, so searching for it would take a use from
    // an unrelated record.
    if (id == 0) return;
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (IdOf(record) != id) continue;
            // The count stops at zero, so releasing an id twice does not drive it negative.
            if (record.useCount > 0) --record.useCount;
            if (dropId) {
                if constexpr (std::is_same_v<Record, StyleInfo>) {
                    record.styleId = 0;
                } else {
                    record.parId = 0;
                }
            }
            return;
        }
    });
}

// The named style's former own record, once another takes its place, loses the entry's use and stands to its
// id as any other record made from the style does: under the negative id. Text formatted with it keeps its
// look, and the positive id names only the entry's current record.
template <typename Record>
void DisownId(MemoryRef table, int16_t id) {
    // A negative id must not get this far: negating it below would make a derived record pass for
    // an entry's own.
    if (id <= 0) return;
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (IdOf(record) != id) continue;
            if (record.useCount > 0) --record.useCount;
            if constexpr (std::is_same_v<Record, StyleInfo>) {
                // The negated id is what CarryIntoDerivedStyles and GetIdRange look for as derived
                // from the id, so the record is from now on treated like the others under it.
                record.styleId = -id;
            } else {
                record.parId = -id;
            }
            return;
        }
    });
}

template <typename Record>
void SetOwnerIndex(MemoryRef table, int16_t id, int16_t index) {
    // Only the entry's own record matches, as the id is compared with its sign; records derived
    // under the negated id keep the index they had.
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (IdOf(record) == id) record.namedStyleIndex = index;
        }
    });
}

// Renumbers the named-style indexes of the records after entry `index` went.
template <typename Record>
void RenumberOwners(MemoryRef table, int32_t index) {
    // Keeps the owner indexes in step with the shortened entry table. After entry 3 went, a record
    // that named 3 names none, one that named 5 names 4, and one that named 2 is left alone.
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (record.namedStyleIndex == index) {
                record.namedStyleIndex = 0;
            } else if (record.namedStyleIndex > index) {
                --record.namedStyleIndex;
            }
        }
    });
}

// Adds the entry to this one document and leaves its peer alone. A null style or paragraph becomes
// id 0, which kxSetNamedStyleRecord reads as leaving that part of an existing entry as it is.
int16_t AddNamedStyleHere(DocumentRef ref, const char* name, const StyleInfo* style, const FontInfo* font,
                          const ParInfo* par) {
    const int16_t styleId = style != nullptr ? kxNewStyleRecord(ref, style, font) : int16_t{0};
    const int16_t parId = par != nullptr ? kxNewParRecord(ref, par) : int16_t{0};
    return kxSetNamedStyleRecord(ref, name, styleId, parId);
}

void DeleteNamedStyleHere(DocumentRecord* document, int16_t index) {
    if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
    // Only the entry goes. The style and paragraph records it named stay in their tables with
    // their ids and use counts, so text formatted with them keeps its look.
    RemoveRecord(document->namedStyles, index - 1, nullptr);
    // The current entry is kept as a 0-based place while `index` is 1-based. Deleting index 3,
    // which is place 2, moves a current place of 4 down to 3 and leaves a place of 1 as it is.
    if (document->currentNamedStyle > index - 1) --document->currentNamedStyle;
    // The tables still hold the numbering from before the removal, so this has to run exactly once
    // for each removed entry.
    RenumberOwners<StyleInfo>(document->styles, index);
    RenumberOwners<ParInfo>(document->pars, index);
}

void RenameNamedStyleHere(DocumentRecord* document, int16_t index, const char* name) {
    if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
    WithRecords<NamedStyle>(document->namedStyles,
                            [&](std::span<NamedStyle> entries) { StoreName(entries[index - 1].name, name); });
}

// Gives a copy, so a change to it reaches the table only through PutRecord. The index is 1-based
// and is not tested here; callers have checked it or just obtained it from a search.
NamedStyle EntryAt(DocumentRecord* document, int16_t index) {
    NamedStyle entry{};
    GetRecord(document->namedStyles, index - 1, &entry);
    return entry;
}

}  // namespace

// When a record is found, the paragraph table stays in use so that the pointer remains valid, and
// the caller must call UnuseMemory on it once it has read the record. On a null result nothing is
// left in use and `index` is not written. The id is matched with its sign, so a negative id finds
// a derived record.
ParInfo* kxFindParById(DocumentRecord* document, int16_t parId, uint16_t* index) {
    if (parId == 0) return nullptr;
    const std::span pars = UseRecords<ParInfo>(document->pars);
    for (size_t i = 0; i < pars.size(); ++i) {
        if (pars[i].parId != parId) continue;
        if (index != nullptr) *index = static_cast<uint16_t>(i);
        return &pars[i];
    }
    UnuseMemory(document->pars);
    return nullptr;
}

int16_t kxNewStyleRecord(DocumentRef ref, const StyleInfo* style, const FontInfo* font) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        StyleInfo copy = *style;
        // One above the highest id in the table, so no stored record has it yet. Gaps are not
        // filled: with ids 1 and 4 present the next is 5.
        const int16_t id = static_cast<int16_t>(PositiveIds<StyleInfo>(document->styles).second + 1);
        copy.styleId = id;
        copy.runtimeFlags = copy.runtimeFlags | StyleRuntimeFlags::keepsNamedId;
        if (font != nullptr) {
            FontInfo fontCopy = *font;
            // A font index means something only in the document whose font table it points into.
            // Handing the font along lets a style from another document find its place here;
            // without one, the index in `style` has to belong to this document already.
            copy.fontIndex = kxFindOrAddFont(document, &fontCopy);
        }
        kxFindOrAddStyle(document, document, NotifyReason::ownStyleId, &copy);
        ++document->changeCount;
        return id;
    });
}

int16_t kxNewParRecord(DocumentRef ref, const ParInfo* par) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        ParInfo copy = *par;
        const int16_t id = static_cast<int16_t>(PositiveIds<ParInfo>(document->pars).second + 1);
        copy.parId = id;
        copy.stateFlags = copy.stateFlags | ParStateFlags::keepsNamedId;
        // Paragraph records name no font, so the copy needs only its id and its flag before it is
        // looked up or added.
        kxFindOrAddPar(document, document, NotifyReason::ownStyleId, &copy);
        ++document->changeCount;
        return id;
    });
}

// The record stays in the table, but with id 0 no entry and no lookup by id reaches it any more.
// The change count rises even when no record had the id.
void kxReleaseStyleId(DocumentRef ref, int16_t id) {
    WithDocument(ref, [&](DocumentRecord* document) {
        ReleaseId<StyleInfo>(document->styles, id, true);
        ++document->changeCount;
    });
}

void kxReleaseParId(DocumentRef ref, int16_t id) {
    WithDocument(ref, [&](DocumentRecord* document) {
        ReleaseId<ParInfo>(document->pars, id, true);
        ++document->changeCount;
    });
}

int16_t kxCountStyleIds(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return PositiveIds<StyleInfo>(document->styles).first; });
}
int16_t kxCountParIds(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return PositiveIds<ParInfo>(document->pars).first; });
}
int16_t kxHighestStyleId(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return PositiveIds<StyleInfo>(document->styles).second; });
}
int16_t kxHighestParId(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return PositiveIds<ParInfo>(document->pars).second; });
}

Bool16 kxGetStyleById(DocumentRef ref, int16_t id, StyleInfo* style) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        // A found record leaves the style table in use, so the copy is made before the table is
        // released. When there is none, the caller's buffer is not touched and there is nothing to
        // release.
        const StyleInfo* const found = kxFindStyleById(document, id, nullptr);
        if (found == nullptr) return 0;
        *style = *found;
        UnuseMemory(document->styles);
        return 1;
    });
}

Bool16 kxGetParById(DocumentRef ref, int16_t id, ParInfo* par) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const ParInfo* const found = kxFindParById(document, id, nullptr);
        if (found == nullptr) return 0;
        *par = *found;
        UnuseMemory(document->pars);
        return 1;
    });
}

// Gives the named entry the records with these ids, adding the entry when the name is new, and
// answers its 1-based index. An id of 0 leaves that part of the entry alone, so either part can be
// set without knowing the other.
int16_t kxSetNamedStyleRecord(DocumentRef ref, const char* name, int16_t styleId, int16_t parId) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        int16_t index = FindByName(document, name);
        if (index == 0) {
            NamedStyle entry{};
            StoreName(entry.name, name);
            // AppendRecord answers a 0-based place, while entries are numbered from 1 so that 0
            // can stand for none.
            index = static_cast<int16_t>(AppendRecord(document->namedStyles, &entry) + 1);
        }
        // The former ids must be read before they are overwritten, because they tell which records
        // to disown. An entry with style id 4 that is given 9 turns record 4 into -4 and takes a
        // use from it; given 4 again, it must leave the record alone, or its own record would end
        // up under the negated id.
        NamedStyle entry = EntryAt(document, index);
        // Only a record that is being replaced gives up its use: one kept under a zero id keeps it.
        if (styleId != 0 && entry.styleId != styleId) DisownId<StyleInfo>(document->styles, entry.styleId);
        if (parId != 0 && entry.parId != parId) DisownId<ParInfo>(document->pars, entry.parId);
        if (styleId != 0) {
            entry.styleId = styleId;
            SetOwnerIndex<StyleInfo>(document->styles, styleId, index);
        }
        if (parId != 0) {
            entry.parId = parId;
            SetOwnerIndex<ParInfo>(document->pars, parId, index);
        }
        PutRecord(document->namedStyles, index - 1, &entry);
        return index;
    });
}

// The peer gets records of its own with ids from its own tables, which may differ from those made
// here. The index answered is the one in `ref`. A document linked to itself is not given the entry
// twice.
int16_t kxAddNamedStyle(DocumentRef ref, const char* name, const StyleInfo* style, const FontInfo* font,
                        const ParInfo* par) {
    const DocumentRef peer = WithDocument(ref, [](DocumentRecord* document) { return document->namedStylesPeer; });
    const int16_t index = AddNamedStyleHere(ref, name, style, font, par);
    if (peer != nullptr && peer != ref) AddNamedStyleHere(peer, name, style, font, par);
    return index;
}

int16_t kxFindNamedStyle(DocumentRef ref, const char* name) {
    // Without a name the question becomes which named style the format read with a null range
    // belongs to. The style's owner is asked first, and the paragraph's only when the style gives
    // no single owner or has none.
    if (name == nullptr) {
        StyleInfo style{};
        StyleInfo styleMask{};
        kxGetStyleInfo(ref, nullptr, 0, &style, &styleMask);
        if (styleMask.namedStyleIndex != 0 && style.namedStyleIndex != 0) {
            return static_cast<int16_t>(style.namedStyleIndex);
        }
        ParInfo par{};
        ParInfo parMask{};
        kxGetParInfo(ref, nullptr, 0, &par, &parMask);
        return parMask.namedStyleIndex != 0 ? static_cast<int16_t>(par.namedStyleIndex) : int16_t{0};
    }
    return WithDocument(ref, [&](DocumentRecord* document) { return FindByName(document, name); });
}

Bool16 kxGetNamedStyleRecord(DocumentRef ref, int16_t index, NamedStyle* entry) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        // With a null `entry` the call only tells whether the index exists.
        if (index < 1 || index > GetMemorySize(document->namedStyles)) return 0;
        if (entry != nullptr) *entry = EntryAt(document, index);
        return 1;
    });
}

int16_t kxCountNamedStyles(DocumentRef ref) {
    return WithDocument(
        ref, [](DocumentRecord* document) { return static_cast<int16_t>(GetMemorySize(document->namedStyles)); });
}

void kxRenameNamedStyle(DocumentRef ref, int16_t index, const char* name) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
        const DocumentRef peer = document->namedStylesPeer;
        if (peer != nullptr && peer != ref) {
            const NamedStyle entry = EntryAt(document, index);
            // The peer numbers its entries on its own, so its entry has to be found by name, and
            // by the name as it is before this document's entry changes.
            char oldName[sizeof entry.name];
            std::memcpy(oldName, entry.name, sizeof oldName);
            // The peer is changed through the helper that knows nothing of links, so two documents
            // that point at each other do not keep calling back and forth. A peer without the name
            // yields index 0, which the helper ignores.
            WithDocument(peer,
                         [&](DocumentRecord* other) { RenameNamedStyleHere(other, FindByName(other, oldName), name); });
        }
        RenameNamedStyleHere(document, index, name);
    });
}

void kxDeleteNamedStyle(DocumentRef ref, int16_t index) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
        const DocumentRef peer = document->namedStylesPeer;
        if (peer != nullptr && peer != ref) {
            const NamedStyle entry = EntryAt(document, index);
            char name[sizeof entry.name];
            std::memcpy(name, entry.name, sizeof name);
            // The peer goes first, while the index still leads to the entry that supplied the
            // name. As with renaming, the helper does not follow the peer's own link.
            WithDocument(peer, [&](DocumentRecord* other) { DeleteNamedStyleHere(other, FindByName(other, name)); });
        }
        DeleteNamedStyleHere(document, index);
    });
}

// Takes a 1-based index and stores a 0-based place, which is also what kxGetCurrentNamedStyle
// answers: setting 3 stores 2. Indexes 0 and 1 both store 0.
void kxSetCurrentNamedStyle(DocumentRef ref, int16_t index) {
    WithDocument(ref, [&](DocumentRecord* document) {
        document->currentNamedStyle = static_cast<int16_t>(std::max(index - 1, 0));
    });
}

int16_t kxGetCurrentNamedStyle(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->currentNamedStyle; });
}

// Clears the link on this side only; the other document keeps whatever link it holds itself.
void kxUnlinkNamedStyles(DocumentRef ref) {
    WithDocument(ref, [](DocumentRecord* document) { document->namedStylesPeer = nullptr; });
}

namespace {

// The previous values, the mask and the work copy of a companion of the change of a named style's record.
StyleInfo changeScratch[3];

DrawMode RedrawMode(DrawMode mode) {
    return mode == DrawMode::update ? DrawMode::offscreen : mode;
}

// A copy by value: further calls may use or change the table without disturbing it, and changes to
// it need PutRecord to be kept.
StyleInfo StyleAt(DocumentRecord* document, int32_t index) {
    StyleInfo style{};
    GetRecord(document->styles, index, &style);
    return style;
}

ParInfo ParAt(DocumentRecord* document, int32_t index) {
    ParInfo par{};
    GetRecord(document->pars, index, &par);
    return par;
}

// The index of the record with the id, -1 for none and for id 0.
int32_t StyleIndexOfId(DocumentRecord* document, int16_t id) {
    uint16_t index = 0;
    if (kxFindStyleById(document, id, &index) == nullptr) return -1;
    // The lookup left the table in use. Since only the index is wanted, the table is released at
    // once and callers work on copies, not on a pointer that a later change to the table could
    // invalidate.
    UnuseMemory(document->styles);
    return index;
}

int32_t ParIndexOfId(DocumentRecord* document, int16_t id) {
    uint16_t index = 0;
    if (kxFindParById(document, id, &index) == nullptr) return -1;
    UnuseMemory(document->pars);
    return index;
}

bool IsSmallCaps(const StyleInfo& style) {
    return AttributeWord(style, StyleAttribute::smallCaps) != 0;
}

// Runs the style's install procedure, if it has one, on a copy not yet stored. The font table
// stays in use for the length of the call because the procedure receives a pointer into it.
void Install(DocumentRecord* document, StyleInfo* style) {
    if (style->procs.installProc == nullptr) return;
    const std::span fonts = UseRecords<FontInfo>(document->fonts);
    FontInfo* const font = FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), style->fontIndex);
    style->procs.installProc(document, style, font);
    UnuseMemory(document->fonts);
}

void AddStyleUses(DocumentRecord* document, int32_t index, int32_t delta) {
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        // An index outside the table is ignored, so a stale companion index changes no record.
        if (index >= 0 && static_cast<size_t>(index) < styles.size()) {
            styles[static_cast<size_t>(index)].useCount += delta;
        }
    });
}

// A record whose small-caps state changed gets a companion of its own, taking a use, and the companion it had
// loses that use. `before` is the companion's index + 1 before the change, 0 for none.
void RenewSmallCapsCompanion(DocumentRecord* document, int32_t index, int32_t before) {
    StyleInfo style = StyleAt(document, index);
    int32_t after = 0;
    if (IsSmallCaps(style)) {
        // A scratch copy is handed over because the procedure takes a writable record, and slot 2
        // is the one neither the old values nor the mask occupy.
        changeScratch[2] = style;
        after = kxMakeSmallCapsStyle(document, document, NotifyReason::formatChange, &changeScratch[2]) + 1;
    }
    // Read again after the companion was made, so that writing the record back does not undo what
    // that call may have done to it.
    style = StyleAt(document, index);
    style.smallCapsStyle = after != 0 ? after - 1 : 0;
    PutRecord(document->styles, index, &style);
    // An unchanged companion keeps its count. With `before` at 5 and `after` at 8, record 4 loses
    // a use and record 7 gains one.
    if (after == before) return;
    if (before != 0) AddStyleUses(document, before - 1, -1);
    if (after != 0) AddStyleUses(document, after - 1, 1);
}

// The companion's index plus one, so that a companion at index 0 gives 1 and differs from having
// none, which gives 0. The index field alone cannot tell the two apart. Callers take the mark
// before they overwrite the record, as it is read from the old state.
int32_t CompanionMark(const StyleInfo& style) {
    return IsSmallCaps(style) ? style.smallCapsStyle + 1 : 0;
}

// Every style record derived from the id (embed styles apart) keeps the fields in which it differed from `old`
// and takes those of `updated` elsewhere; with `newId` it becomes derived from that id and, with a non-zero
// `newIndex`, belongs to that named style.
void CarryIntoDerivedStyles(DocumentRecord* document, int16_t id, const StyleInfo& old, const StyleInfo& updated,
                            int16_t newId, int32_t newIndex) {
    // The count is taken once, so records appended while companions are renewed in the loop lie
    // past it and are not visited.
    const int32_t count = GetMemorySize(document->styles);
    for (int32_t i = 0; i < count; ++i) {
        StyleInfo derived = StyleAt(document, i);
        // The id must not be 0, since its negation is 0 too and would match the records that have
        // no named style. Both callers make sure of it by finding the record with the id first.
        if (derived.styleId != -id || derived.embedRef != nullptr) continue;
        const int32_t before = CompanionMark(derived);
        // Slot 0 may hold `old` for the whole loop, so nothing called in the loop may write it.
        // The mask has slot 1 and is filled anew for each record, while renewing a companion uses
        // slot 2.
        StyleInfo& mask = changeScratch[1];
        FillStyleInfo(&mask, 0xFF);
        // Fields where the derived record departs from `old` drop out of the mask and so survive
        // the copy. If the named style goes from size 12 to 14, a derived record of size 12 in
        // bold becomes size 14 and stays bold, while one that had been set to size 10 stays at 10.
        MergeInfoMask(&old, &derived, &mask, Raw(MaskKind::style), MaskMergeMode::clearDiffering, false);
        // The id is kept out of the copy, as taking the positive id of `updated` would make the
        // derived record look like the entry's own.
        mask.styleId = 0;
        ApplyMaskedWords(&derived, &updated, &mask, styleCompareBytes);
        derived.styleId = -newId;
        if (newIndex != 0) derived.namedStyleIndex = newIndex;
        Install(document, &derived);
        // The install procedure has run by now, so what it filled in is stored too. The companion
        // comes after, because RenewSmallCapsCompanion reads the record back from the table.
        PutRecord(document->styles, i, &derived);
        RenewSmallCapsCompanion(document, i, before);
    }
}

// The paragraph counterpart of CarryIntoDerivedStyles, under the same rule that the id is not 0.
// Paragraphs have no install step and no companion here, so the mask is a plain local and each
// record is written once.
void CarryIntoDerivedPars(DocumentRecord* document, int16_t id, const ParInfo& old, const ParInfo& updated,
                          int16_t newId, int32_t newIndex, bool skipTableColumns) {
    const int32_t count = GetMemorySize(document->pars);
    for (int32_t i = 0; i < count; ++i) {
        ParInfo derived = ParAt(document, i);
        if (derived.parId != -id) continue;
        ParInfo mask{};
        FillParInfo(&mask, 0xFF);
        MergeInfoMask(&old, &derived, &mask, Raw(MaskKind::par), MaskMergeMode::clearDiffering, skipTableColumns);
        mask.parId = 0;
        ApplyMaskedWords(&derived, &updated, &mask, parCompareBytes);
        derived.parId = -newId;
        if (newIndex != 0) derived.namedStyleIndex = newIndex;
        PutRecord(document->pars, i, &derived);
    }
}

// Lays out again (and with a draw mode redraws) the text that uses the records of the id.
void InvalidateIdRange(DocumentRecord* document, bool paragraphs, int16_t id, DrawMode mode) {
    const OffsetPair range = GetIdRange(document, paragraphs, id);
    // A begin at or past the end is how GetIdRange says that no text uses the id.
    if (range.begin >= range.end) return;
    kxInvalidateText(document->docRef, range.begin, range.end);
    if (mode != DrawMode::none) {
        kxUpdateText(document, &document->device, range.begin, range.end, document->currentNestedText, nullptr, nullptr,
                     RedrawMode(mode), 1);
    }
}

// Applies the whole record with the id, through the named-style derivation of the format changes.
template <typename Apply>
void ApplyingNamedStyle(DocumentRecord* document, Apply&& apply) {
    const bool was = Has(document->attributes2, DocumentAttribute2::applyingNamedStyle);
    document->attributes2 = document->attributes2 | DocumentAttribute2::applyingNamedStyle;
    // A failure is caught so that the attribute can be cleared before it is raised again;
    // otherwise the document would go on treating later changes as the applying of a named style.
    // The attribute is cleared only if it was not set on entry, so a nested call does not end it
    // for the outer one.
    const FailureCode failure = Try(document->globals->memGlobals, apply);
    if (!was) document->attributes2 = document->attributes2 & ~DocumentAttribute2::applyingNamedStyle;
    if (failure != FailureCode::none) RaiseFailure(document->globals->memGlobals, failure, 0);
}

void ApplyStyleId(DocumentRef ref, const OffsetPair* range, int16_t id, DrawMode mode, bool wholeParagraphs) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t index = StyleIndexOfId(document, id);
        if (index < 0) return;
        // A copy is applied, not the stored record, because changing the runs may add to or
        // rearrange the style table. The full mask makes each field count as given.
        const StyleInfo style = StyleAt(document, index);
        StyleInfo mask{};
        FillStyleInfo(&mask, 0xFF);
        ApplyingNamedStyle(document,
                           [&] { kxChangeStyleRuns(document, range, &style, &mask, mode, wholeParagraphs ? 1 : 0); });
    });
}

// The engine's records for a part that is missing.
void DefaultParts(DocumentRecord* document, StyleInfo* style, FontInfo* font, ParInfo* par) {
    if (style != nullptr) *style = document->globals->defaultStyle;
    // The first font record serves as the default font.
    if (font != nullptr) GetRecord(document->fonts, 0, font);
    if (par != nullptr) *par = document->globals->defaultPar;
}

// Each part is asked for as a whole or in brief. A whole part without a record gets the engine's
// default; a brief style or paragraph receives only its id and owner index, and is left untouched
// when there is no record. A null pointer skips the part, and a font is written only when asked
// for whole.
void GetNamedStyleFormats(DocumentRecord* document, int16_t index, StyleInfo* style, FontInfo* font, ParInfo* par,
                          bool wholeStyle, bool wholeFont, bool wholePar) {
    if (index < 1 || index > GetMemorySize(document->namedStyles)) {
        DefaultParts(document, wholeStyle ? style : nullptr, wholeFont ? font : nullptr, wholePar ? par : nullptr);
        return;
    }
    const NamedStyle entry = EntryAt(document, index);
    const int32_t styleIndex = StyleIndexOfId(document, entry.styleId);
    if (styleIndex < 0) {
        // The paragraph is left out here because it has its own lookup below, and an entry without
        // a style record may still have a paragraph record.
        DefaultParts(document, wholeStyle ? style : nullptr, wholeFont ? font : nullptr, nullptr);
    } else {
        const StyleInfo record = StyleAt(document, styleIndex);
        if (style != nullptr && wholeStyle) *style = record;
        if (style != nullptr && !wholeStyle) {
            style->styleId = record.styleId;
            style->namedStyleIndex = record.namedStyleIndex;
        }
        if (font != nullptr && wholeFont) {
            const std::span fonts = UseRecords<FontInfo>(document->fonts);
            *font = *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), record.fontIndex);
            UnuseMemory(document->fonts);
        }
    }
    if (par == nullptr) return;
    const int32_t parIndex = ParIndexOfId(document, entry.parId);
    if (parIndex < 0) {
        if (wholePar) *par = document->globals->defaultPar;
        return;
    }
    const ParInfo record = ParAt(document, parIndex);
    if (wholePar) {
        *par = record;
    } else {
        par->parId = record.parId;
        par->namedStyleIndex = record.namedStyleIndex;
    }
}

// The records of an entry, for the comparisons and copies between linked documents: null where the entry
// has no record. The copies carry the engine's default procedures when `defaultProcs`.
struct EntryRecords {
    NamedStyle entry;
    bool hasStyle;
    bool hasPar;
    StyleInfo style;
    FontInfo font;
    ParInfo par;
};

EntryRecords RecordsOfEntry(DocumentRecord* document, int16_t index, bool defaultProcs) {
    EntryRecords records{};
    records.entry = EntryAt(document, index);
    const int32_t styleIndex = StyleIndexOfId(document, records.entry.styleId);
    const int32_t parIndex = ParIndexOfId(document, records.entry.parId);
    // These follow from the lookup and not from the id, so an id that no record carries counts as
    // having none. In that case the style, font or paragraph below holds the engine's defaults,
    // and the flag is the only sign of it.
    records.hasStyle = styleIndex >= 0;
    records.hasPar = parIndex >= 0;
    GetNamedStyleFormats(document, index, &records.style, &records.font, &records.par, true, true, true);
    if (defaultProcs) {
        records.style.procs = document->globals->defaultStyle.procs;
        records.par.procs = document->globals->defaultPar.procs;
    }
    return records;
}

// Fonts are compared by name because a font index counts places in its own document's table, and
// the two sides may come from different documents.
bool SameStyle(const EntryRecords& a, const EntryRecords& b) {
    return StyleAppearanceEqual(&a.style, &b.style) && NamedStyleNamesEqual(a.font.name, b.font.name);
}

// Answers the first entry, other than `skip`, whose records look like the given ones; a null part
// is not compared. An entry without a style record cannot match a given style, whereas one without
// a paragraph record is not ruled out by a given paragraph.
int16_t FindLike(DocumentRecord* document, const StyleInfo* style, const FontInfo* font, const ParInfo* par,
                 int16_t skip) {
    const int32_t count = GetMemorySize(document->namedStyles);
    for (int16_t index = 1; index <= count; ++index) {
        if (index == skip) continue;
        const NamedStyle entry = EntryAt(document, index);
        if (style != nullptr) {
            const int32_t styleIndex = StyleIndexOfId(document, entry.styleId);
            if (styleIndex < 0) continue;
            const StyleInfo record = StyleAt(document, styleIndex);
            if (!StyleAppearanceEqual(&record, style)) continue;
            if (font != nullptr) {
                FontInfo own{};
                // Fetches just the font of the entry's style, so that it can be compared by name.
                GetNamedStyleFormats(document, index, nullptr, &own, nullptr, false, true, false);
                if (!NamedStyleNamesEqual(own.name, font->name)) continue;
            }
        }
        if (par != nullptr) {
            const int32_t parIndex = ParIndexOfId(document, entry.parId);
            if (parIndex >= 0) {
                const ParInfo record = ParAt(document, parIndex);
                if (!ParAppearanceEqual(&record, par)) continue;
            }
        }
        return index;
    }
    return 0;
}

// Hands the records derived from one id over to another. The fields they had taken from the old
// record now follow the new one, and their own departures stay. Both records must still exist,
// since the old values are what tells an inherited field from a changed one.
void RebaseDerivedStyles(DocumentRecord* document, int16_t oldId, int16_t newId, int32_t newIndex) {
    const int32_t oldIndex = StyleIndexOfId(document, oldId);
    const int32_t newRecord = StyleIndexOfId(document, newId);
    if (newRecord >= 0 && oldIndex >= 0) {
        changeScratch[0] = StyleAt(document, oldIndex);
        const StyleInfo updated = StyleAt(document, newRecord);
        CarryIntoDerivedStyles(document, oldId, changeScratch[0], updated, newId, newIndex);
    }
    ++document->changeCount;
    // By now the records stand under the new id, so its range also covers the text that used the
    // old one. For a new id of 0 the range comes out empty.
    InvalidateIdRange(document, false, newId, DrawMode::none);
}

void RebaseDerivedPars(DocumentRecord* document, int16_t oldId, int16_t newId, int32_t newIndex) {
    const int32_t oldIndex = ParIndexOfId(document, oldId);
    const int32_t newRecord = ParIndexOfId(document, newId);
    if (newRecord >= 0 && oldIndex >= 0) {
        const ParInfo old = ParAt(document, oldIndex);
        const ParInfo updated = ParAt(document, newRecord);
        CarryIntoDerivedPars(document, oldId, old, updated, newId, newIndex, false);
    }
    ++document->changeCount;
    InvalidateIdRange(document, true, newId, DrawMode::none);
}

void ReplaceNamedStyleHere(DocumentRef ref, const char* oldName, const char* newName) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const DocumentRef peer = document->namedStylesPeer;
        // The link is cut for the duration because kxDeleteNamedStyle below would otherwise delete
        // the entry in the peer as well; kxReplaceNamedStyle handles the peer by a call of its
        // own.
        document->namedStylesPeer = nullptr;
        const int16_t oldIndex = FindByName(document, oldName);
        const int16_t newIndex = FindByName(document, newName);
        if (oldIndex != 0 && newIndex != 0) {
            const NamedStyle from = EntryAt(document, oldIndex);
            const NamedStyle to = EntryAt(document, newIndex);
            // Rebasing has to come before the deletion, which clears the owner of records still
            // naming the old entry and renumbers the rest. Replacing entry 2 by entry 5 first
            // gives the derived records owner 5; deleting entry 2 then turns that into 4, the
            // place the new entry has moved to.
            RebaseDerivedPars(document, from.parId, to.parId, newIndex);
            RebaseDerivedStyles(document, from.styleId, to.styleId, newIndex);
        }
        // The old entry goes even when the new name is unknown; records that still name it are
        // then left without an owner.
        if (oldIndex != 0) kxDeleteNamedStyle(ref, oldIndex);
        document->namedStylesPeer = peer;
    });
}

// Entry `index` of the document takes the other document's records, which win.
void TakeStyleOf(DocumentRef ref, int16_t index, const EntryRecords& own, const EntryRecords& theirs) {
    StyleInfo style = theirs.style;
    // The owner index in their record counts entries of the other document, so this document's own
    // is put in its place.
    style.namedStyleIndex = own.style.namedStyleIndex;
    if (theirs.entry.styleId == 0) {
        WithDocument(ref, [&](DocumentRecord* document) {
            NamedStyle entry = EntryAt(document, index);
            entry.styleId = 0;
            PutRecord(document->namedStyles, index - 1, &entry);
        });
    } else if (own.entry.styleId == 0) {
        const int16_t id = kxNewStyleRecord(ref, &style, &theirs.font);
        // The entry already exists under this name, so the call fills in its missing style, and
        // the paragraph id of 0 leaves its paragraph as it is.
        kxSetNamedStyleRecord(ref, reinterpret_cast<const char*>(own.entry.name), id, 0);
    } else {
        // The record is changed under its present id instead of being replaced, so styles derived
        // from it follow and the entry needs no new id.
        kxChangeStyleById(ref, own.entry.styleId, &style, &theirs.font, DrawMode::none);
    }
}

// Works in the same three cases as TakeStyleOf: their entry has no paragraph, this one has none
// yet, or both have one and this document's record is changed in place.
void TakeParOf(DocumentRef ref, int16_t index, const EntryRecords& own, const EntryRecords& theirs) {
    ParInfo par = theirs.par;
    par.namedStyleIndex = own.par.namedStyleIndex;
    if (theirs.entry.parId == 0) {
        WithDocument(ref, [&](DocumentRecord* document) {
            NamedStyle entry = EntryAt(document, index);
            entry.parId = 0;
            PutRecord(document->namedStyles, index - 1, &entry);
        });
    } else if (own.entry.parId == 0) {
        const int16_t id = kxNewParRecord(ref, &par);
        kxSetNamedStyleRecord(ref, reinterpret_cast<const char*>(own.entry.name), 0, id);
    } else {
        kxChangeParById(ref, own.entry.parId, &par, DrawMode::none);
    }
}

// Merges the entries of the document's own duplicates: records that named the later one name the earlier.
void MergeOwnDuplicates(DocumentRef ref) {
    for (int16_t index = 1; index <= kxCountNamedStyles(ref);) {
        const int16_t other = WithDocument(ref, [&](DocumentRecord* document) {
            const EntryRecords records = RecordsOfEntry(document, index, false);
            return FindLike(document, records.hasStyle ? &records.style : nullptr,
                            records.hasStyle ? &records.font : nullptr, records.hasPar ? &records.par : nullptr, index);
        });
        if (other == 0) {
            // The index moves on only when nothing was deleted, because after a deletion the next
            // entry stands at the same index. The count is read again on each turn for the same
            // reason.
            ++index;
            continue;
        }
        WithDocument(ref, [&](DocumentRecord* document) {
            WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
                for (StyleInfo& style : styles) {
                    if (style.namedStyleIndex == index) style.namedStyleIndex = other;
                }
            });
            // Comes after the style records were given the other owner, since the deletion clears
            // owners that still name this entry. With entries 1 and 3 alike, entry 1 goes: its
            // styles are set to 3, and the renumbering makes that 2, where the remaining entry now
            // stands.
            DeleteNamedStyleHere(document, index);
        });
    }
}

// Gives the other document's entry each entry of this one: paired by format (with `matchByFormat`) or by
// name; the other's records win where both have the name.
void PairEntriesWithOther(DocumentRef ref, DocumentRef other, bool removeMissing, bool matchByFormat) {
    for (int16_t index = 1; index <= kxCountNamedStyles(ref);) {
        const EntryRecords own = WithDocument(ref, [&](DocumentRecord* d) { return RecordsOfEntry(d, index, false); });
        const char* const name = reinterpret_cast<const char*>(own.entry.name);
        int16_t match = 0;
        if (matchByFormat) {
            match = WithDocument(other, [&](DocumentRecord* d) {
                return FindLike(d, own.hasStyle ? &own.style : nullptr, own.hasStyle ? &own.font : nullptr,
                                own.hasPar ? &own.par : nullptr, 0);
            });
        }
        if (match == 0) match = kxFindNamedStyle(other, name);
        if (match == 0) {
            if (removeMissing) {
                // The next entry slides into this index, so the loop goes on without advancing.
                // Only this document loses the entry.
                WithDocument(ref, [&](DocumentRecord* d) { DeleteNamedStyleHere(d, index); });
                continue;
            }
            AddNamedStyleHere(other, name, own.hasStyle ? &own.style : nullptr, own.hasStyle ? &own.font : nullptr,
                              own.hasPar ? &own.par : nullptr);
            ++index;
            continue;
        }
        // Their records are read with the engine's default procedures, as they may be copied into
        // this document; this document's own are only compared or copied outward and keep theirs.
        const EntryRecords theirs =
            WithDocument(other, [&](DocumentRecord* d) { return RecordsOfEntry(d, match, true); });
        // Under a different name the match came from the format, so the records already look alike
        // and there is nothing to take. The difference in name is left to TakeMissingFromOther.
        if (!NamedStyleNamesEqual(theirs.entry.name, own.entry.name)) {
            ++index;
            continue;
        }
        // Two missing styles count as the same without a comparison. If only one side lacks its
        // style, the comparison runs against the engine's defaults that stand in for it.
        const bool styleSame = (!own.hasStyle && theirs.entry.styleId == 0) || SameStyle(own, theirs);
        const bool parSame = (!own.hasPar && theirs.entry.parId == 0) || ParAppearanceEqual(&own.par, &theirs.par);
        if (!styleSame) TakeStyleOf(ref, index, own, theirs);
        if (!parSame) TakeParOf(ref, index, own, theirs);
        ++index;
    }
}

// Adds to this document every entry of the other that it lacks by name, or renames its entry of the same
// records (with `matchByFormat`) to the other's name.
void TakeMissingFromOther(DocumentRef ref, DocumentRef other, bool matchByFormat) {
    const int16_t count = kxCountNamedStyles(other);
    for (int16_t index = 1; index <= count; ++index) {
        const EntryRecords theirs =
            WithDocument(other, [&](DocumentRecord* d) { return RecordsOfEntry(d, index, true); });
        const char* const name = reinterpret_cast<const char*>(theirs.entry.name);
        // An entry present under the name was already settled by PairEntriesWithOther.
        if (kxFindNamedStyle(ref, name) != 0) continue;
        int16_t like = 0;
        if (matchByFormat) {
            like = WithDocument(ref, [&](DocumentRecord* d) {
                return FindLike(d, theirs.hasStyle ? &theirs.style : nullptr, theirs.hasStyle ? &theirs.font : nullptr,
                                theirs.hasPar ? &theirs.par : nullptr, 0);
            });
        }
        if (like != 0) {
            // Only the name changes. The entry keeps its index and ids, so the records that refer
            // to it need no renumbering.
            WithDocument(ref, [&](DocumentRecord* d) {
                NamedStyle entry = EntryAt(d, like);
                std::memcpy(entry.name, theirs.entry.name, sizeof entry.name);
                PutRecord(d->namedStyles, like - 1, &entry);
            });
            continue;
        }
        AddNamedStyleHere(ref, name, theirs.hasStyle ? &theirs.style : nullptr,
                          theirs.hasStyle ? &theirs.font : nullptr, theirs.hasPar ? &theirs.par : nullptr);
    }
}

}  // namespace

// Gives the smallest stretch that holds all text of the id and of records derived from it; other
// text lying between is included. When no run matches, the starting values remain, with the begin
// at the text length and the end at 0, and callers read that as empty.
OffsetPair GetIdRange(DocumentRecord* document, bool paragraphs, int16_t id) {
    OffsetPair range{document->textLength, 0};
    const MemoryRef runList = paragraphs ? document->parRuns : document->styleRuns;
    const std::span runs = UseRecords<FormatRun>(runList);
    const auto idOf = [&](uint16_t index) -> int16_t {
        if (index == noFormatIndex) return 0;
        return paragraphs ? static_cast<int16_t>(ParAt(document, index).parId)
                          : static_cast<int16_t>(StyleAt(document, index).styleId);
    };
    // Each run ends where the next begins, so the last one serves only as an end. In a text of 30
    // with runs at 0 for id 4, at 10 for none, at 20 for -4 and a terminator at 31, the range of 4
    // is 0 to 30.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        const int16_t runId = idOf(runs[i].index);
        if (runId == 0 || (runId != id && runId != -id)) continue;
        range.begin = std::min(range.begin, runs[i].offset);
        // The last run ends at the terminator, beyond the text.
        range.end = std::max(range.end, std::min(runs[i + 1].offset, document->textLength));
    }
    UnuseMemory(runList);
    return range;
}

// Changes the record in place, then the records derived from it, then the layout. The order
// matters: the derived records need the old values to compare with, and the range is laid out only
// once each record in it is final.
void kxChangeStyleById(DocumentRef ref, int16_t id, const StyleInfo* style, const FontInfo* font, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t index = StyleIndexOfId(document, id);
        if (index < 0) return;
        const MemoryRef path = kxSaveNestingPath(document, true);
        StyleInfo updated = StyleAt(document, index);
        changeScratch[0] = updated;
        // Taken from the old state, before the copy below can change the small-caps attribute.
        const int32_t before = CompanionMark(updated);
        // Only the compared stretch is taken over, so what lies beyond it, such as the use count,
        // remains the stored record's own. The id lies inside the stretch and is put back on the
        // next line.
        std::memcpy(&updated, style, styleCompareBytes);
        updated.styleId = id;
        if (font != nullptr) {
            FontInfo copy = *font;
            updated.fontIndex = kxFindOrAddFont(document, &copy);
        }
        // Empty procedure slots of the new values take the defaults, as a stored record's do.
        FillStyleProcs(document->globals, &updated);
        Install(document, &updated);
        PutRecord(document->styles, index, &updated);
        RenewSmallCapsCompanion(document, index, before);
        // Read again because renewing the companion wrote to the stored record.
        updated = StyleAt(document, index);
        CarryIntoDerivedStyles(document, id, changeScratch[0], updated, id, 0);
        ++document->changeCount;
        const OffsetPair range = GetIdRange(document, false, id);
        if (range.begin < range.end) {
            kxInvalidateText(ref, range.begin, range.end);
            kxLayoutNestedTextsInRange(document, &range);
        }
        // The path saved at the start is restored after the nested texts were laid out and before
        // drawing, which uses the document's current nested text.
        kxRestoreNestingPath(document, path);
        if (range.begin < range.end && mode != DrawMode::none) {
            kxUpdateText(document, &document->device, range.begin, range.end, document->currentNestedText, nullptr,
                         nullptr, RedrawMode(mode), 1);
        }
    });
}

// Follows the order of kxChangeStyleById, with no font, install step, companion or nested layout.
// The old values fit in a local, as no shared scratch is needed.
void kxChangeParById(DocumentRef ref, int16_t id, const ParInfo* par, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t index = ParIndexOfId(document, id);
        if (index < 0) return;
        ParInfo updated = ParAt(document, index);
        const ParInfo old = updated;
        std::memcpy(&updated, par, parCompareBytes);
        updated.parId = id;
        FillParProcs(document->globals, &updated);
        PutRecord(document->pars, index, &updated);
        CarryIntoDerivedPars(document, id, old, updated, id, 0, true);
        ++document->changeCount;
        InvalidateIdRange(document, true, id, mode);
    });
}

void kxApplyStyleById(DocumentRef document, const OffsetPair* range, int16_t id, DrawMode mode) {
    ApplyStyleId(document, range, id, mode, false);
}

void kxApplyStyleByIdToParagraphs(DocumentRef document, const OffsetPair* range, int16_t id, DrawMode mode) {
    ApplyStyleId(document, range, id, mode, true);
}

// Applies the record as a whole, as ApplyStyleId does for styles: a full mask, a copy of the
// record, and the attribute set for the length of the change. An unknown id changes nothing.
void kxApplyParById(DocumentRef ref, const OffsetPair* range, int16_t id, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const int32_t index = ParIndexOfId(document, id);
        if (index < 0) return;
        const ParInfo par = ParAt(document, index);
        ParInfo mask{};
        FillParInfo(&mask, 0xFF);
        ApplyingNamedStyle(document, [&] { kxSetParInfoTableAware(ref, range, &par, &mask, 0, mode); });
    });
}

Bool16 kxGetStyleIdOfRange(DocumentRef ref, const OffsetPair* range, int16_t* id) {
    StyleInfo style{};
    StyleInfo mask{};
    kxGetStyleInfo(ref, range, 0, &style, &mask);
    // Text in a derived record reports the positive id of its named style, so -4 is given as 4.
    // The id is written even when the answer is 0, so callers must look at the answer before using
    // it.
    if (id != nullptr) *id = static_cast<int16_t>(std::abs(style.styleId));
    return mask.styleId != 0 ? 1 : 0;
}

Bool16 kxGetParIdOfRange(DocumentRef ref, const OffsetPair* range, int16_t* id) {
    ParInfo par{};
    ParInfo mask{};
    kxGetParInfo(ref, range, 0, &par, &mask);
    if (id != nullptr) *id = static_cast<int16_t>(std::abs(par.parId));
    return mask.parId != 0 ? 1 : 0;
}

// Answers the id of the first record with a positive id that equals `style` in the masked fields,
// 0 for none. A null mask compares all fields except those cleared below.
int16_t kxFindStyleIdLike(DocumentRef ref, const StyleInfo* style, const StyleInfo* mask) {
    StyleInfo select{};
    if (mask != nullptr) {
        select = *mask;
    } else {
        FillStyleInfo(&select, 0xFF);
    }
    // The fields the install procedure and the font cache fill never tell records apart.
    select.styleId = 0;
    select.ascent = select.descent = select.leading = 0;
    select.fontHandle = nullptr;
    select.fontCacheIndex = 0;
    select.spareLong7 = select.spareLong8 = select.spareLong9 = 0;
    return WithDocument(ref, [&](DocumentRecord* document) {
        return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) -> int16_t {
            for (const StyleInfo& record : styles) {
                if (record.styleId > 0 && MaskedWordsMatch(&record, style, &select, nullptr, styleCompareBytes)) {
                    return static_cast<int16_t>(record.styleId);
                }
            }
            return 0;
        });
    });
}

int16_t kxFindParIdLike(DocumentRef ref, const ParInfo* par, const ParInfo* mask) {
    ParInfo select{};
    if (mask != nullptr) {
        select = *mask;
    } else {
        FillParInfo(&select, 0xFF);
    }
    // The id is what is being looked for, so it must not take part in the comparison.
    select.parId = 0;
    return WithDocument(ref, [&](DocumentRecord* document) {
        return WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) -> int16_t {
            for (const ParInfo& record : pars) {
                if (record.parId > 0 && MaskedWordsMatch(&record, par, &select, nullptr, parCompareBytes)) {
                    return static_cast<int16_t>(record.parId);
                }
            }
            return 0;
        });
    });
}

// Here `n` counts from 0 over the records with a positive id, in table order, and is not a record
// index. With ids 0, 2, -2 and 5, an `n` of 1 gives 5. A negative `n`, or one past the last such
// record, gives 0 and leaves `style` untouched.
int16_t kxGetIndStyleId(DocumentRef ref, int32_t n, StyleInfo* style) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) -> int16_t {
            int32_t seen = 0;
            for (const StyleInfo& record : styles) {
                // The counter is raised only when the first test fails, so records without a
                // positive id do not use up a number.
                if (record.styleId <= 0 || seen++ != n) continue;
                if (style != nullptr) *style = record;
                return static_cast<int16_t>(record.styleId);
            }
            return 0;
        });
    });
}

int16_t kxGetIndParId(DocumentRef ref, int32_t n, ParInfo* par) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        return WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) -> int16_t {
            int32_t seen = 0;
            for (const ParInfo& record : pars) {
                if (record.parId <= 0 || seen++ != n) continue;
                if (par != nullptr) *par = record;
                return static_cast<int16_t>(record.parId);
            }
            return 0;
        });
    });
}

void kxGetNamedStyleParts(DocumentRef ref, int16_t index, StyleInfo* style, FontInfo* font, ParInfo* par,
                          Bool16 wholeStyle, Bool16 wholeFont, Bool16 wholePar) {
    WithDocument(ref, [&](DocumentRecord* document) {
        GetNamedStyleFormats(document, index, style, font, par, wholeStyle != 0, wholeFont != 0, wholePar != 0);
    });
}

void kxGetNamedStyle(DocumentRef document, int16_t index, StyleInfo* style, FontInfo* font, ParInfo* par) {
    kxGetNamedStyleParts(document, index, style, font, par, 1, 1, 1);
}

int16_t kxFindNamedStyleLike(DocumentRef ref, const StyleInfo* style, const FontInfo* font, const ParInfo* par,
                             int16_t skip) {
    return WithDocument(ref, [&](DocumentRecord* document) { return FindLike(document, style, font, par, skip); });
}

// Here `name` is both input and output: when an entry of the same look exists, its name replaces
// the given one. The buffer must have room for 63 bytes and the terminator, whatever the length of
// the name passed in.
int16_t kxFindOrAddNamedStyle(DocumentRef ref, char* name, const StyleInfo* style, const FontInfo* font,
                              const ParInfo* par) {
    const int16_t found = kxFindNamedStyleLike(ref, style, font, par, 0);
    if (found == 0) return kxAddNamedStyle(ref, name, style, font, par);
    WithDocument(ref, [&](DocumentRecord* document) {
        const NamedStyle entry = EntryAt(document, found);
        std::memcpy(name, entry.name, strnlen(reinterpret_cast<const char*>(entry.name), maxNameBytes) + 1);
    });
    return found;
}

void kxApplyNamedStyle(DocumentRef ref, const OffsetPair* range, int16_t index, DrawMode mode) {
    NamedStyle entry{};
    if (kxGetNamedStyleRecord(ref, index, &entry) == 0) return;
    // When a paragraph part follows, the style is applied without drawing, so the text is redrawn
    // once, with both parts in place.
    if (entry.styleId != 0) kxApplyStyleById(ref, range, entry.styleId, entry.parId != 0 ? DrawMode::none : mode);
    if (entry.parId != 0) kxApplyParById(ref, range, entry.parId, mode);
}

void kxApplyNamedStyleToParagraphs(DocumentRef ref, const OffsetPair* range, int16_t index, DrawMode mode) {
    NamedStyle entry{};
    if (kxGetNamedStyleRecord(ref, index, &entry) == 0) return;
    if (entry.styleId != 0) {
        kxApplyStyleByIdToParagraphs(ref, range, entry.styleId, entry.parId != 0 ? DrawMode::none : mode);
    }
    if (entry.parId != 0) kxApplyParById(ref, range, entry.parId, mode);
}

void kxApplyNamedStyleByName(DocumentRef ref, const OffsetPair* range, const char* name, DrawMode mode) {
    // A null name is caught here because kxFindNamedStyle would answer it with the named style of
    // the present format instead of 0.
    const int16_t index = name != nullptr ? kxFindNamedStyle(ref, name) : int16_t{0};
    if (index != 0) kxApplyNamedStyle(ref, range, index, mode);
}

void kxApplyNamedStyleByNameToParagraphs(DocumentRef ref, const OffsetPair* range, const char* name, DrawMode mode) {
    const int16_t index = name != nullptr ? kxFindNamedStyle(ref, name) : int16_t{0};
    if (index != 0) kxApplyNamedStyleToParagraphs(ref, range, index, mode);
}

Bool16 kxGetNamedStyleNameOfRange(DocumentRef ref, const OffsetPair* range, char* name) {
    int16_t styleId = 0;
    int16_t parId = 0;
    const bool oneStyle = kxGetStyleIdOfRange(ref, range, &styleId) != 0;
    const bool onePar = kxGetParIdOfRange(ref, range, &parId) != 0;
    if (!oneStyle && !onePar) return 0;
    // An id is written even when the range has more than one, so it is dropped here and cannot
    // match an entry by chance.
    if (!oneStyle) styleId = 0;
    if (!onePar) parId = 0;
    // Cleared only once there is an id to search for: with neither a common style nor a common
    // paragraph the buffer is left as it was, while a search without a match leaves an empty name.
    name[0] = 0;
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        return WithRecords<NamedStyle>(document->namedStyles, [&](std::span<NamedStyle> entries) -> Bool16 {
            for (const NamedStyle& entry : entries) {
                // Either part is enough, and the first entry in table order wins. For style 4 and
                // paragraph 7, an entry 1 with paragraph 7 is chosen over an entry 2 with style 4.
                if ((styleId != 0 && entry.styleId == styleId) || (parId != 0 && entry.parId == parId)) {
                    const size_t length = strnlen(reinterpret_cast<const char*>(entry.name), maxNameBytes);
                    std::memcpy(name, entry.name, length);
                    name[length] = 0;
                    return 1;
                }
            }
            return 0;
        });
    });
}

// Each document is handled in a call of its own and by name, because ids and indexes are
// particular to a document.
void kxReplaceNamedStyle(DocumentRef ref, const char* oldName, const char* newName) {
    const DocumentRef peer = WithDocument(ref, [](DocumentRecord* document) { return document->namedStylesPeer; });
    if (peer != nullptr && peer != ref) ReplaceNamedStyleHere(peer, oldName, newName);
    ReplaceNamedStyleHere(ref, oldName, newName);
}

int16_t kxLinkNamedStyles(DocumentRef ref, DocumentRef other, Bool16 removeMissing, Bool16 matchByFormat) {
    // An earlier link is dropped first, so nothing done while the tables are being reconciled can
    // reach the former peer.
    WithDocument(ref, [](DocumentRecord* document) { document->namedStylesPeer = nullptr; });
    if (matchByFormat != 0) MergeOwnDuplicates(ref);
    PairEntriesWithOther(ref, other, removeMissing != 0, matchByFormat != 0);
    // Has to follow the pairing, which has settled the names both sides share; what is still
    // missing here can then be renamed or added.
    TakeMissingFromOther(ref, other, matchByFormat != 0);
    // The link is set only on this document, once its table is in order. For changes to travel the
    // other way, the other document needs a link of its own.
    WithDocument(ref, [&](DocumentRecord* document) { document->namedStylesPeer = other; });
    return 0;
}

int16_t kxSyncNamedStyleFromPeer(DocumentRef ref, const char* name, Bool16 remove) {
    const DocumentRef peer = WithDocument(ref, [](DocumentRecord* document) { return document->namedStylesPeer; });
    const int16_t index = kxFindNamedStyle(ref, name);
    if (peer == nullptr || index == 0) return 0;
    if (remove != 0) {
        // The removal stays in this document; the peer's entry is not touched.
        WithDocument(ref, [&](DocumentRecord* document) { DeleteNamedStyleHere(document, index); });
        return 0;
    }
    const int16_t theirIndex = kxFindNamedStyle(peer, name);
    if (theirIndex == 0) return 0;
    const EntryRecords theirs =
        WithDocument(peer, [&](DocumentRecord* d) { return RecordsOfEntry(d, theirIndex, true); });
    const EntryRecords own = WithDocument(ref, [&](DocumentRecord* d) { return RecordsOfEntry(d, index, false); });
    // A part the peer's entry does not have is not counted as a difference, so on its own it sets
    // off no change.
    const bool styleDiffers = theirs.entry.styleId != 0 && !SameStyle(own, theirs);
    const bool parDiffers = theirs.entry.parId != 0 && !ParAppearanceEqual(&own.par, &theirs.par);
    if (!styleDiffers && !parDiffers) return 0;
    if (own.entry.styleId != 0) kxChangeStyleById(ref, own.entry.styleId, &theirs.style, &theirs.font, DrawMode::none);
    if (own.entry.parId != 0) kxChangeParById(ref, own.entry.parId, &theirs.par, DrawMode::none);
    return 0;
}

}  // namespace kx
