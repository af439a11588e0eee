// Named styles: names given to a pair of formatting records (one style record, one paragraph record) that
// carry a positive id of their own, and the operations on records by id. Declared for the host in
// kxtext/style.h.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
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

namespace kx {

// The text range holding runs whose record carries the id or its negative: from the smallest such run start to
// the largest following run start (at most the text length); {text length, 0} when none. `paragraphs` looks at the
// paragraph runs.
OffsetPair GetIdRange(DocumentRecord* document, bool paragraphs, int16_t id);

// Gives the record with the id the new record's fields before the run-time flags (the style with `font` as its
// font when given) and carries the change into every record derived from it: a derived record keeps the fields
// in which it differed from the old values and takes the new values elsewhere. Counts a change, lays out again
// the text that uses the records, and with a draw mode redraws it. Nothing when no record has the id. Uses the
// library's scratch records, so it is not re-entrant. Raises outOfMemory.
void kxChangeStyleById(DocumentRef document, int16_t id, const StyleInfo* style, const FontInfo* font, DrawMode mode);
// The same for a paragraph record: the state flags, the cell width and the use count stay.
void kxChangeParById(DocumentRef document, int16_t id, const ParInfo* par, DrawMode mode);
// Apply the whole record with the id to the range (the selection for null): a style to its characters (or to
// whole paragraphs), a paragraph record to its paragraphs. Nothing when no record has the id.
void kxApplyStyleById(DocumentRef document, const OffsetPair* range, int16_t id, DrawMode mode);
void kxApplyStyleByIdToParagraphs(DocumentRef document, const OffsetPair* range, int16_t id, DrawMode mode);
void kxApplyParById(DocumentRef document, const OffsetPair* range, int16_t id, DrawMode mode);
// The id (without its sign) of the range's style (paragraph) records, to `id` when given; 1 when it is the same
// throughout.
Bool16 kxGetStyleIdOfRange(DocumentRef document, const OffsetPair* range, int16_t* id);
Bool16 kxGetParIdOfRange(DocumentRef document, const OffsetPair* range, int16_t* id);
// The id of the first record with a positive id that matches the record under the mask (all ones for null) over
// the fields before the run-time flags; the id field and, for styles, the metrics and font handle never count.
// 0 when none.
int16_t kxFindStyleIdLike(DocumentRef document, const StyleInfo* style, const StyleInfo* mask);
int16_t kxFindParIdLike(DocumentRef document, const ParInfo* par, const ParInfo* mask);
// The id of the n-th record (from 0) with a positive id, with a copy to the record when given; 0 when none.
int16_t kxGetIndStyleId(DocumentRef document, int32_t n, StyleInfo* style);
int16_t kxGetIndParId(DocumentRef document, int32_t n, ParInfo* par);

// The records of the entry (1-based) into those given. Outside the table, and for a part the entry lacks, the
// engine's default style and paragraph and the document's first font (whole parts only). A part not `whole`
// gets only its id and named-style index.
void kxGetNamedStyleParts(DocumentRef document, int16_t index, StyleInfo* style, FontInfo* font, ParInfo* par,
                          Bool16 wholeStyle, Bool16 wholeFont, Bool16 wholePar);
void kxGetNamedStyle(DocumentRef document, int16_t index, StyleInfo* style, FontInfo* font, ParInfo* par);
// The first entry other than `skip` whose records look like those given (each may be null): the same
// appearance and font name, an equal paragraph. 0 when none.
int16_t kxFindNamedStyleLike(DocumentRef document, const StyleInfo* style, const FontInfo* font, const ParInfo* par,
                             int16_t skip);
// The entry with these records, its name copied into `name` (64 bytes); else a new entry under that name.
int16_t kxFindOrAddNamedStyle(DocumentRef document, char* name, const StyleInfo* style, const FontInfo* font,
                              const ParInfo* par);
// Apply the entry's records to the range (the selection for null), drawing once at the end. The by-name forms
// do nothing for a name no entry has.
void kxApplyNamedStyle(DocumentRef document, const OffsetPair* range, int16_t index, DrawMode mode);
void kxApplyNamedStyleToParagraphs(DocumentRef document, const OffsetPair* range, int16_t index, DrawMode mode);
void kxApplyNamedStyleByName(DocumentRef document, const OffsetPair* range, const char* name, DrawMode mode);
void kxApplyNamedStyleByNameToParagraphs(DocumentRef document, const OffsetPair* range, const char* name,
                                         DrawMode mode);
// The name (64 bytes) of the entry whose records the range has throughout; 0 when the range has neither one style
// id nor one paragraph id, or no entry names them.
Bool16 kxGetNamedStyleNameOfRange(DocumentRef document, const OffsetPair* range, char* name);
// Moves the records derived from the entry of `oldName` onto the entry of `newName` and deletes the old entry,
// here and in the peer.
void kxReplaceNamedStyle(DocumentRef document, const char* oldName, const char* newName);
// Brings the named styles of the two documents together (the other one's formats win where both have a name)
// and makes `other` the peer. With `removeMissing` entries the other lacks are deleted instead of given to it;
// with `matchByFormat` entries are also paired by their records. Answers 0. Raises outOfMemory.
int16_t kxLinkNamedStyles(DocumentRef document, DocumentRef other, Bool16 removeMissing, Bool16 matchByFormat);
// Takes the peer's records for the entry of that name when they differ (or with `remove` deletes the entry here
// only). Answers 0.
int16_t kxSyncNamedStyleFromPeer(DocumentRef document, const char* name, Bool16 remove);

}  // namespace kx
