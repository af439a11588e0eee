// Named styles: names given to a pair of formatting records (one style record, one paragraph record) that
// carry a positive id of their own, and the operations on records by id. Declared for the host in
// kxtext/style.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// The first paragraph record whose parId is `parId`; null for none and for id 0. The paragraph table stays in
// use only when a record is found.
ParInfo* kxFindParById(DocumentRecord* document, int16_t parId, uint16_t* index);

// Records by id and named styles. A record with a positive id is the own record of a named style and holds
// one use for it; records derived from it carry the negated id. Ids and indexes that match nothing make these
// do nothing and answer 0. Those that store records raise outOfMemory.
// Store a copy of the record (the style with `font` as its font when given) under the highest id + 1, and
// answer that id. Counts a change.
int16_t kxNewStyleRecord(DocumentRef document, const StyleInfo* style, const FontInfo* font);
int16_t kxNewParRecord(DocumentRef document, const ParInfo* par);
// The record with the id loses the named style's use and its id becomes 0. Counts a change.
void kxReleaseStyleId(DocumentRef document, int16_t id);
void kxReleaseParId(DocumentRef document, int16_t id);
// Records with a positive id, and the highest such id.
int16_t kxCountStyleIds(DocumentRef document);
int16_t kxCountParIds(DocumentRef document);
int16_t kxHighestStyleId(DocumentRef document);
int16_t kxHighestParId(DocumentRef document);
// 1 and a copy of the record with the id.
Bool16 kxGetStyleById(DocumentRef document, int16_t id, StyleInfo* style);
Bool16 kxGetParById(DocumentRef document, int16_t id, ParInfo* par);

// The entry of that name (made when missing, the name cut to 63 bytes) names the records with these ids; a
// zero id keeps the entry's previous one. A replaced record loses the entry's use. Answers the 1-based index.
int16_t kxSetNamedStyleRecord(DocumentRef document, const char* name, int16_t styleId, int16_t parId);
// New records from those given (each may be null) under a new or existing name, here and in the peer.
int16_t kxAddNamedStyle(DocumentRef document, const char* name, const StyleInfo* style, const FontInfo* font,
                        const ParInfo* par);
// The 1-based index of the first entry of that name, the letters a-z taken as A-Z; 0 for none.
int16_t kxFindNamedStyle(DocumentRef document, const char* name);
Bool16 kxGetNamedStyleRecord(DocumentRef document, int16_t index, NamedStyle* entry);
int16_t kxCountNamedStyles(DocumentRef document);
// Renames the entry (and the peer's entry of the old name); the name is cut to 63 bytes.
void kxRenameNamedStyle(DocumentRef document, int16_t index, const char* name);
// Deletes the entry (and the peer's of the same name); the records that named later entries are renumbered.
void kxDeleteNamedStyle(DocumentRef document, int16_t index);
// The current named style: set 1-based, answered 0-based as stored.
void kxSetCurrentNamedStyle(DocumentRef document, int16_t index);
int16_t kxGetCurrentNamedStyle(DocumentRef document);
void kxUnlinkNamedStyles(DocumentRef document);

}  // namespace kx
