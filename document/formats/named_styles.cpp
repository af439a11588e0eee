#include "document/formats/named_styles.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/runs.h"
#include "kxtext/engine.h"
#include "memory/record_array.h"

namespace kx {
namespace {

constexpr size_t maxNameBytes = sizeof(NamedStyle::name) - 1;

template <typename Work>
auto WithDocument(DocumentRef ref, Work&& work) {
    return WithRecord<DocumentRecord>(ref, work);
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
    std::memset(field, 0, sizeof(NamedStyle::name));
    if (name != nullptr) std::memcpy(field, name, strnlen(name, maxNameBytes));
}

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
    if (id == 0) return;
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (IdOf(record) != id) continue;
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

template <typename Record>
void SetOwnerIndex(MemoryRef table, int16_t id, int16_t index) {
    WithRecords<Record>(table, [&](std::span<Record> records) {
        for (Record& record : records) {
            if (IdOf(record) == id) record.namedStyleIndex = index;
        }
    });
}

// Renumbers the named-style indexes of the records after entry `index` went.
template <typename Record>
void RenumberOwners(MemoryRef table, int32_t index) {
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

int16_t AddNamedStyleHere(DocumentRef ref, const char* name, const StyleInfo* style, const FontInfo* font,
                          const ParInfo* par) {
    const int16_t styleId = style != nullptr ? kxNewStyleRecord(ref, style, font) : int16_t{0};
    const int16_t parId = par != nullptr ? kxNewParRecord(ref, par) : int16_t{0};
    return kxSetNamedStyleRecord(ref, name, styleId, parId);
}

void DeleteNamedStyleHere(DocumentRecord* document, int16_t index) {
    if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
    RemoveRecord(document->namedStyles, index - 1, nullptr);
    if (document->currentNamedStyle > index - 1) --document->currentNamedStyle;
    RenumberOwners<StyleInfo>(document->styles, index);
    RenumberOwners<ParInfo>(document->pars, index);
}

void RenameNamedStyleHere(DocumentRecord* document, int16_t index, const char* name) {
    if (index < 1 || index > GetMemorySize(document->namedStyles)) return;
    WithRecords<NamedStyle>(document->namedStyles,
                            [&](std::span<NamedStyle> entries) { StoreName(entries[index - 1].name, name); });
}

NamedStyle EntryAt(DocumentRecord* document, int16_t index) {
    NamedStyle entry{};
    GetRecord(document->namedStyles, index - 1, &entry);
    return entry;
}

}  // namespace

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
        const int16_t id = static_cast<int16_t>(PositiveIds<StyleInfo>(document->styles).second + 1);
        copy.styleId = id;
        copy.runtimeFlags = copy.runtimeFlags | StyleRuntimeFlags::keepsNamedId;
        if (font != nullptr) {
            FontInfo fontCopy = *font;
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
        kxFindOrAddPar(document, document, NotifyReason::ownStyleId, &copy);
        ++document->changeCount;
        return id;
    });
}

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

int16_t kxSetNamedStyleRecord(DocumentRef ref, const char* name, int16_t styleId, int16_t parId) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        int16_t index = FindByName(document, name);
        if (index == 0) {
            NamedStyle entry{};
            StoreName(entry.name, name);
            index = static_cast<int16_t>(AppendRecord(document->namedStyles, &entry) + 1);
        }
        NamedStyle entry = EntryAt(document, index);
        // Only a record that is being replaced gives up its use: one kept under a zero id keeps it.
        if (styleId != 0 && entry.styleId != styleId) ReleaseId<StyleInfo>(document->styles, entry.styleId, false);
        if (parId != 0 && entry.parId != parId) ReleaseId<ParInfo>(document->pars, entry.parId, false);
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

int16_t kxAddNamedStyle(DocumentRef ref, const char* name, const StyleInfo* style, const FontInfo* font,
                        const ParInfo* par) {
    const DocumentRef peer = WithDocument(ref, [](DocumentRecord* document) { return document->namedStylesPeer; });
    const int16_t index = AddNamedStyleHere(ref, name, style, font, par);
    if (peer != nullptr && peer != ref) AddNamedStyleHere(peer, name, style, font, par);
    return index;
}

int16_t kxFindNamedStyle(DocumentRef ref, const char* name) {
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
            char oldName[sizeof entry.name];
            std::memcpy(oldName, entry.name, sizeof oldName);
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
            WithDocument(peer, [&](DocumentRecord* other) { DeleteNamedStyleHere(other, FindByName(other, name)); });
        }
        DeleteNamedStyleHere(document, index);
    });
}

void kxSetCurrentNamedStyle(DocumentRef ref, int16_t index) {
    WithDocument(ref, [&](DocumentRecord* document) {
        document->currentNamedStyle = static_cast<int16_t>(std::max(index - 1, 0));
    });
}

int16_t kxGetCurrentNamedStyle(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->currentNamedStyle; });
}

void kxUnlinkNamedStyles(DocumentRef ref) {
    WithDocument(ref, [](DocumentRecord* document) { document->namedStylesPeer = nullptr; });
}

}  // namespace kx
