// Hyperlinks: ranges of text that the user can follow (source links) or that links lead to (target links,
// anchors). Each text, the main one and every nested text, keeps one sorted list of each kind.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/base.h"
#include "kxtext/color.h"
#include "kxtext/forward.h"
#include "kxtext/selection.h"

namespace kx {

// Which of a text's two lists an operation works on.
enum class LinkKind : int16_t {
    source = 0,
    target = 1,
};

// The look of a link, as kxSetLinkState takes it: which of its style ids becomes its current style.
enum class LinkState : int16_t {
    normal = 0,
    active = 1,  // while the mouse is down on it
    visited = 2,
};

// What a link procedure is told.
enum class LinkVerb : int16_t {
    mouseDown = 0,  // with a copy of the record and its text
    wordClick = 1,  // mouse down with the word modifier
    mouseUp = 2,    // the mouse went up over the link
    removed = 3,    // the record is about to go; the modifiers are 0
};

// HyperlinkRecord::linkType: a value of whoever made the link. These are the makers' values the engine knows;
// a target link can be found by the low 16 bits.
enum class LinkType : int32_t {
    none = 0,
    htmlAnchor = 1,        // a named place read from HTML
    rtfIndexEntry = 2,     // an index entry read from RTF
    rtfContentsEntry = 4,  // a table-of-contents entry read from RTF
    htmlReference = 0x40000001,
};

// HyperlinkRecord::localLink.
enum class LinkDestination : int32_t {
    elsewhere = 0,
    sameDocument = -1,  // the link names a place in its own document ("#name")
};

// Called for a link when the mouse acts on it and when it is removed. The text is the link's, zero-ended; the
// answer becomes the result of the drag selection that clicked it, an opaque host value.
using HyperlinkProc = HostValue (*)(DocumentRecord* document, HyperlinkRecord* link, LinkVerb verb,
                                    SelectionModifiers modifiers, int32_t startOffset, const char* text);

// Link texts shorter than this live in the record; longer ones in a block of their own.
inline constexpr int32_t inlineLinkTextSize = 64;

// One link, in a list sorted by offset. Every list ends with a terminator whose start and end are both the
// text length plus 2, moved by every edit like a link; a new text's lists hold only {2, 2}.
struct HyperlinkRecord {
    int32_t startOffset;
    int32_t endOffset;              // after the last character
    char text[inlineLinkTextSize];  // the URL or anchor name, zero-ended, while it fits; all zeros otherwise
    MemoryRef longText;             // 1-byte records with the terminator, under the document's memory id; or null
    HyperlinkProc callback;         // never saved
    int16_t currentStyle;           // style id the link shows now; the style walk lays it over the text
    int16_t normalStyle;
    int16_t activeStyle;
    int16_t visitedStyle;
    int32_t linkId;  // unique among the links of its kind in the whole document
    LinkDestination localLink;
    LinkType linkType;
    int32_t spareLong;  // saved with the link; no other use
};
static_assert(std::has_unique_object_representations_v<HyperlinkRecord>);

// A place in one of a document's texts.
struct TextPosition {
    NestedTextRef nestedText;  // null for the main text
    int32_t offset;            // in that text
};

// The cursor of the operations that visit the link lists of the main text and of every nested text, each
// nested text right after the place of the enclosing text that anchors it.
struct LinkListWalk {
    TextBlock* block;        // the current text's block being visited
    MemoryRef linkList;      // the current text's list of the walk's kind
    MemoryRef savedCursors;  // the cursors of the enclosing texts, innermost last
    MemoryRef savedNesting;  // the nesting path to restore when the walk ends
    int32_t linkCount;       // of the current list, without its terminator
    int32_t nestedIndex;     // next nested text of the block to enter
    int32_t nestedCount;     // nested texts anchored in the block
    LinkKind kind;
    int16_t spare;
};

// The default looks of links, as red, green and blue words: source links are coloured and underlined in each
// state; a target link's normal style colours its background.
inline constexpr EngineColor defaultSourceLinkColor = {0, 0, 0xE000, 0};
inline constexpr EngineColor defaultActiveLinkColor = {0xE000, 0, 0, 0};
inline constexpr EngineColor defaultVisitedLinkColor = {0xE000, 0, 0xE000, 0};
inline constexpr EngineColor defaultTargetLinkBackColor = {0xFC00, 0xFD00, 0x7C00, 0};

}  // namespace kx
