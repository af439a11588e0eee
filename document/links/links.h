// Hyperlinks: the sorted link lists of a text, their shifting with edits, and the operations that add, change,
// find and style links. A list is a block of HyperlinkRecords sorted by offset, without overlaps, that ends
// with a terminator whose start and end are both the text length plus 2.
#pragma once

#include <cstdint>

#include "kxtext/document.h"
#include "kxtext/drawmodes.h"
#include "kxtext/link.h"

namespace kx {

// The first link of the list whose end lies after `offset` (the terminator at the latest), with its index. The
// list is left in use: the caller releases it.
HyperlinkRecord* FindLinkRun(MemoryRef linkList, int32_t offset, int32_t* index);

}  // namespace kx

namespace kx {

// Moves the links of the list after `delta` bytes went in (positive) or out (negative) at `offset`. Text put in
// at a link's start goes before it, inside it widens it, at its end stays outside. A link whose text is all
// deleted is removed (its procedure is told). The terminator moves like a link and is never removed.
void kxAdjustLinkRuns(DocumentRecord* document, MemoryRef linkList, int32_t offset, int32_t delta);

// Tells the link's procedure that it goes (with a copy of the record), frees its long text and removes it.
// Nothing for the terminator or an index outside the list.
void kxDeleteLinkRecord(DocumentRecord* document, MemoryRef linkList, int32_t index);

// Widens `link` over every link of the list that it overlaps or touches, and removes those links.
void kxAbsorbOverlappingLinks(DocumentRecord* document, MemoryRef linkList, HyperlinkRecord* link);

// Stores the zero-ended `text` in the record (shorter than 64 bytes) or in a new long-text block under the
// document's memory id, freeing a previous long text once the new one stands. Null stores an empty text.
// Raises outOfMemory with the record unchanged.
void kxSetLinkText(DocumentRecord* document, HyperlinkRecord* link, const char* text);

// The link's zero-ended text: its long text, left in use (the caller releases longText when it is set), or
// the inline text.
const char* UseLinkText(HyperlinkRecord* link);

// Adds `link` to the list over `range` (the selection trimmed of blanks for null), clamped to the text: every
// link it overlaps or touches is absorbed, `text` (when given) becomes its text and `insertText` (when given)
// is inserted at its start and becomes its whole range. A link left empty is not added. The range is
// invalidated, and with a draw mode redrawn. Counts a change. Raises outOfMemory.
void kxAddLinkRecord(DocumentRecord* document, MemoryRef linkList, const OffsetPair* range, HyperlinkRecord* link,
                     const char* text, const char* insertText, DrawMode mode);

// Whether the two texts are equal over at most `length` bytes, stopping where both end; with `ignoreCase` the
// letters a-z count as A-Z.
bool CompareLinkText(const char* a, const char* b, int32_t length, bool ignoreCase);

// A free id for one list: its record count + 1 (terminator included), or the next value up that no link has.
int32_t NewLinkIdForList(MemoryRef linkList);

// The link list of the kind, of the document's current text.
MemoryRef LinkListOf(DocumentRecord* document, LinkKind kind);

// Core operations on one list of the current text.
void kxSetLinkState(DocumentRef document, LinkKind kind, int32_t offset, LinkState state, Bool16 draw);
void kxRemoveLinkAt(DocumentRef document, LinkKind kind, int32_t offset, Bool16 draw);
// 1 and a copy when a link holds the offset, or with `anyAfter` when one starts after it within the text.
Bool16 kxGetLinkAt(DocumentRef document, LinkKind kind, int32_t offset, Bool16 anyAfter, HyperlinkRecord* link);
// At most size - 1 bytes of the text of the link at the offset, and a terminator; 0 when none holds it.
Bool16 kxGetLinkText(DocumentRef document, LinkKind kind, int32_t offset, char* buffer, int32_t size);
// From the first link starting at or after `from`: the first with `linkId` (when not 0), else the first whose
// text equals `text` over `length`. Answers its start (end and record copied out), -1 for none. With `scroll`
// the start is brought into view.
int32_t kxFindLink(DocumentRef document, LinkKind kind, int32_t from, int32_t* end, int32_t linkId, const char* text,
                   int32_t length, Bool16 ignoreCase, Bool16 scroll, HyperlinkRecord* link);
// The offset where the laid-out line holding `offset` begins.
int32_t kxLineStartOffset(DocumentRecord* document, int32_t offset);

// The link operations of the current text. Each comes in twins, one per list; an offset that no link holds
// makes them do nothing and answer 0 (-1 for a start offset). Adding, changing and replacing a link and setting
// its text count a change; removing and setting states do not. Those that store text raise outOfMemory.
// The default link procedures: a source link on mouse down puts every source link of the text into the normal
// state and itself into the active one, drawing; a target link does nothing. Both answer 0.
HostValue kxDefaultSourceLinkProc(DocumentRecord* document, HyperlinkRecord* link, LinkVerb verb,
                                  SelectionModifiers modifiers, int32_t startOffset, const char* text);
HostValue kxDefaultTargetLinkProc(DocumentRecord* document, HyperlinkRecord* link, LinkVerb verb,
                                  SelectionModifiers modifiers, int32_t startOffset, const char* text);

// Clear the record and give it the default styles and procedure of its kind; currentStyle stays 0.
void kxInitSourceLink(DocumentRef document, HyperlinkRecord* link);
void kxInitTargetLink(DocumentRef document, HyperlinkRecord* link);
// The id of a style record with a positive id that has this colour (as the text colour, or the background
// with `background`) and exactly these attributes (bit i for attribute word i); made when there is none.
int16_t kxMakeLinkStyle(DocumentRef document, uint16_t red, uint16_t green, uint16_t blue, uint32_t attributes,
                        Bool16 background);
// An id that no link of the kind has in any text of the document: from the number of such links + 1 upward,
// the first value none of them has. Raises outOfMemory.
int32_t kxNewDocumentLinkID(DocumentRef document, LinkKind kind);

// Add a link over `range` (the selection trimmed of blanks for null) and answer its id. Style ids of 0 take
// the defaults; for a target a negative id means no style, and a linkId of 0 a new one.
int32_t kxAddSourceLink(DocumentRef document, const OffsetPair* range, const char* text, const char* insertText,
                        HyperlinkProc proc, LinkType linkType, int32_t linkId, int16_t normalStyle, int16_t activeStyle,
                        int16_t visitedStyle, DrawMode mode);
int32_t kxAddTargetLink(DocumentRef document, const OffsetPair* range, const char* text, HyperlinkProc proc,
                        LinkType linkType, int32_t linkId, int16_t style, DrawMode mode);
// The link at the offset is taken out and added again with what is given: a new range, a new text (the old
// one kept otherwise), text to insert in place of its old text, a procedure and style ids (0 keeps each).
void kxChangeSourceLink(DocumentRef document, int32_t offset, const OffsetPair* range, const char* text,
                        const char* insertText, HyperlinkProc proc, int16_t style, int16_t activeStyle,
                        int16_t visitedStyle, DrawMode mode);
void kxChangeTargetLink(DocumentRef document, int32_t offset, const OffsetPair* range, const char* text,
                        HyperlinkProc proc, int16_t style, DrawMode mode);
// The state of the link at the offset, or of every link for an offset below 0.
void kxSetSourceLinkState(DocumentRef document, int32_t offset, LinkState state, Bool16 draw);
void kxSetTargetLinkState(DocumentRef document, int32_t offset, LinkState state, Bool16 draw);
void kxRemoveSourceLink(DocumentRef document, int32_t offset, Bool16 draw);
void kxRemoveTargetLink(DocumentRef document, int32_t offset, Bool16 draw);
// A copy of the link at the offset (or after it with `anyAfter`), or with a linkId of the first link with it.
Bool16 kxGetSourceLink(DocumentRef document, int32_t offset, int32_t linkId, Bool16 anyAfter, HyperlinkRecord* link);
Bool16 kxGetTargetLink(DocumentRef document, int32_t offset, int32_t linkId, Bool16 anyAfter, HyperlinkRecord* link);
// Overwrites the link at the offset (or with the id) with the record, range and text included.
void kxReplaceSourceLink(DocumentRef document, int32_t offset, int32_t linkId, const HyperlinkRecord* link);
void kxReplaceTargetLink(DocumentRef document, int32_t offset, int32_t linkId, const HyperlinkRecord* link);
// Whether a link holds the offset, pinned to the text first.
Bool16 kxOffsetInSourceLink(DocumentRef document, int32_t offset);
Bool16 kxOffsetInTargetLink(DocumentRef document, int32_t offset);
Bool16 kxGetSourceLinkText(DocumentRef document, int32_t offset, char* buffer, int32_t size);
Bool16 kxGetTargetLinkText(DocumentRef document, int32_t offset, char* buffer, int32_t size);
Bool16 kxSetSourceLinkText(DocumentRef document, int32_t offset, const char* text);
Bool16 kxSetTargetLinkText(DocumentRef document, int32_t offset, const char* text);
int32_t kxGetSourceLinkId(DocumentRef document, int32_t offset);
int32_t kxGetTargetLinkId(DocumentRef document, int32_t offset);
int32_t kxFindSourceLinkByText(DocumentRef document, int32_t from, int32_t* end, const char* text, int32_t length,
                               Bool16 ignoreCase, Bool16 scroll);
int32_t kxFindTargetLinkByText(DocumentRef document, int32_t from, int32_t* end, const char* text, int32_t length,
                               Bool16 ignoreCase, Bool16 scroll);
int32_t kxFindSourceLinkWithId(DocumentRef document, int32_t from, int32_t* end, int32_t linkId, Bool16 scroll);
int32_t kxFindTargetLinkWithId(DocumentRef document, int32_t from, int32_t* end, int32_t linkId, Bool16 scroll);
// The first target link whose type has these low 16 bits (the first of all for 0).
Bool16 kxFindTargetLinkByType(DocumentRef document, int32_t type, HyperlinkRecord* link);

}  // namespace kx

namespace kx {

// The start of the link of the current text under the window point, -1 when none lies there.
int32_t kxLinkAtPoint(DocumentRef document, LinkKind kind, const Point* window);
int32_t kxSourceLinkAtPoint(DocumentRef document, const Point* window);
int32_t kxTargetLinkAtPoint(DocumentRef document, const Point* window);
// 1 when a link covers the character under the window point, looked for in the innermost nested text under
// it (the current text is left as it was); the text and the link's start go to `position` when given.
Bool16 kxPtInSourceLink(DocumentRef document, const Point* window, TextPosition* position);
Bool16 kxPtInTargetLink(DocumentRef document, const Point* window, TextPosition* position);

// Scrolls, drawing, until the character at the offset lies in the visible area, its top 8 pixels below the
// area's top: at most three steps each way.
void kxScrollToLink(DocumentRef document, int32_t offset);

// The walk over the link lists of every text of a document: the main text, and each nested text right after
// the place of the enclosing text that anchors it. Begin leaves every nesting level and starts in the main
// text; while the walk lasts the document's current text is the one being visited, and `walk->linkList` is
// its list of the kind. Next enters the following text and answers false when none is left. End leaves what
// the walk entered and restores the nesting the document had. Raises outOfMemory.
void BeginLinkListWalk(DocumentRecord* document, LinkListWalk* walk, LinkKind kind);
bool NextLinkList(DocumentRecord* document, LinkListWalk* walk);
void EndLinkListWalk(DocumentRecord* document, LinkListWalk* walk);

// Across every text: from `position` (its text and offset; the main text's start when null) the first link of
// the kind with `linkId` (when not 0), else with `text` over `length`. Answers 1 with the link's text and start
// in `position` and its end in `end`; 0 when none (the offset in `position` is then -1) or when the position's
// text is not one of the document's. With `scroll` the found link's text is made current and scrolled to.
Bool16 kxFindLinkNested(DocumentRef document, LinkKind kind, int32_t linkId, TextPosition* position, TextPosition* end,
                        const char* text, int32_t length, Bool16 ignoreCase, Bool16 scroll);
// Makes the position's text the current one and scrolls its offset into view.
void kxShowLinkPosition(DocumentRef document, const TextPosition* position);
// Gives every link of every text the procedure of its kind, the default one for null.
void kxSetLinkCallbacks(DocumentRef document, HyperlinkProc source, HyperlinkProc target);
// Gives every source link of every text new normal (also current), active and visited styles of these colours,
// underlined; null stands for the default colour of its state.
void kxSetSourceLinkColors(DocumentRef document, const EngineColor* normal, const EngineColor* active,
                           const EngineColor* visited);

// The link operations in the text of a position: the text is made current for the call and the nesting is put
// back after it. A position whose text is not among the document's makes them do nothing and answer 0.
void kxChangeSourceLinkNested(DocumentRef document, const TextPosition* position, const OffsetPair* range,
                              const char* text, const char* insertText, HyperlinkProc proc, int16_t style,
                              int16_t activeStyle, int16_t visitedStyle, DrawMode mode);
void kxChangeTargetLinkNested(DocumentRef document, const TextPosition* position, const OffsetPair* range,
                              const char* text, HyperlinkProc proc, int16_t style, DrawMode mode);
void kxSetSourceLinkStateNested(DocumentRef document, const TextPosition* position, LinkState state, Bool16 draw);
void kxSetTargetLinkStateNested(DocumentRef document, const TextPosition* position, LinkState state, Bool16 draw);
void kxRemoveSourceLinkNested(DocumentRef document, const TextPosition* position, Bool16 draw);
void kxRemoveTargetLinkNested(DocumentRef document, const TextPosition* position, Bool16 draw);
// With a linkId every text is searched from the main text's start, and the found link's text and start go to
// `position`.
Bool16 kxGetSourceLinkNested(DocumentRef document, TextPosition* position, int32_t linkId, Bool16 anyAfter,
                             HyperlinkRecord* link);
Bool16 kxGetTargetLinkNested(DocumentRef document, TextPosition* position, int32_t linkId, Bool16 anyAfter,
                             HyperlinkRecord* link);
void kxReplaceSourceLinkNested(DocumentRef document, const TextPosition* position, int32_t linkId,
                               const HyperlinkRecord* link);
void kxReplaceTargetLinkNested(DocumentRef document, const TextPosition* position, int32_t linkId,
                               const HyperlinkRecord* link);
Bool16 kxOffsetInSourceLinkNested(DocumentRef document, const TextPosition* position);
Bool16 kxOffsetInTargetLinkNested(DocumentRef document, const TextPosition* position);
Bool16 kxGetSourceLinkTextNested(DocumentRef document, const TextPosition* position, char* buffer, int32_t size);
Bool16 kxGetTargetLinkTextNested(DocumentRef document, const TextPosition* position, char* buffer, int32_t size);
Bool16 kxSetSourceLinkTextNested(DocumentRef document, const TextPosition* position, const char* text);
Bool16 kxSetTargetLinkTextNested(DocumentRef document, const TextPosition* position, const char* text);
int32_t kxGetSourceLinkIdNested(DocumentRef document, const TextPosition* position);
int32_t kxGetTargetLinkIdNested(DocumentRef document, const TextPosition* position);
Bool16 kxFindSourceLinkByTextNested(DocumentRef document, TextPosition* position, TextPosition* end, const char* text,
                                    int32_t length, Bool16 ignoreCase, Bool16 scroll);
Bool16 kxFindTargetLinkByTextNested(DocumentRef document, TextPosition* position, TextPosition* end, const char* text,
                                    int32_t length, Bool16 ignoreCase, Bool16 scroll);
Bool16 kxFindSourceLinkWithIdNested(DocumentRef document, TextPosition* position, TextPosition* end, int32_t linkId,
                                    Bool16 scroll);
Bool16 kxFindTargetLinkWithIdNested(DocumentRef document, TextPosition* position, TextPosition* end, int32_t linkId,
                                    Bool16 scroll);
// Every text searched in order; the found link's text and start go to `position` when given.
Bool16 kxFindTargetLinkByTypeNested(DocumentRef document, int32_t type, HyperlinkRecord* link, TextPosition* position);

}  // namespace kx
