// Paragraph formats: the records of a document's paragraph table, with their tab stops, table descriptor,
// borders and shading, and the 7 replaceable procedures each paragraph carries.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/base.h"
#include "kxtext/drawmodes.h"
#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/geometry.h"
#include "kxtext/style.h"
#include "kxtext/tabs.h"

namespace kx {

// ParInfo::justification. In a table row the cell alignments of TabStop::kind are these plus 1.
enum class Justification : int16_t {
    left = 0,
    centre = 1,
    right = 2,
    full = 3,
    altLeft = 4,   // laid out and written like left
    altRight = 5,  // laid out like left, written like right
};

// ParInfo::flags. Bits without a name are kept.
enum class ParFlags : uint16_t {
    none = 0,
    keepTogether = 0x0001,
    startsPage = 0x0004,        // the line before the paragraph ends its page
    notSaved = 0x0200,          // left out of the engine's own file
    bulleted = 0x1000,          // the paragraph begins with the engine's bullet
    clearsExclusions = 0x2000,  // the next line starts below every exclusion rectangle it meets
    // Kept from files; like keepTogether, a deletion inside such a paragraph lays all of its lines out again.
    keepWithNext = 0x0002,
    keepLines = 0x0400,
};
template <>
inline constexpr bool isFlagSet<ParFlags> = true;

// ParInfo::flags2. The right-to-left code reads the whole word as a signed number: -1 right to left, 0 the
// system's direction, any other value left to right. The file formats keep single bits in the same word.
enum class ParFlags2 : uint16_t {
    systemDirection = 0,
    keepTogether = 0x0001,  // as RTF writes it
    pageBreakBefore = 0x0004,
    rightToLeft = 0xFFFF,  // the whole word, not a bit
};
template <>
inline constexpr bool isFlagSet<ParFlags2> = true;

// ParInfo::stateFlags, which are not part of a paragraph's identity.
enum class ParStateFlags : uint32_t {
    none = 0,
    visitedByRefit = 0x00000001,  // a table refit has scaled the record's column widths in this round
    keepsNamedId = 0x00000002,    // stored with its positive paragraph id, taking a use
    persistent = 0x0000F000,      // the bits that stay once a record is stored; not a bit
};
template <>
inline constexpr bool isFlagSet<ParStateFlags> = true;

// ParInfo::listKind.
enum class ListKind : int32_t {
    none = 0,
    ordered = 1,
    unordered = 2,
    definition = 3,
    directory = 5,
    menu = 6,
};

// One side of a border word: a byte of ParInfo::border, cellBorder, gridBorder, a table cell's
// TabStop::leader and EmbedRecord::border.
enum class BorderSide : uint8_t {
    none = 0,
    lineWidth = 0x07,  // the width in pixels, 0 for no line; a field, not a bit
    extraWide = 0x08,  // three-dimensional: 3 pixels wider, drawn in shades
    dotted = 0x10,
    shadow = 0x20,
    doubleLine = 0x40,
};
template <>
inline constexpr bool isFlagSet<BorderSide> = true;

// Which byte of a border word holds a side.
enum class BorderEdge : int {
    left = 0,
    right = 1,
    top = 2,
    bottom = 3,
};

constexpr BorderSide SideOfBorder(uint32_t border, BorderEdge edge) {
    return static_cast<BorderSide>(border >> (8 * Raw(edge)));
}
// The mask of a side's byte in a border word.
constexpr uint32_t BorderEdgeMask(BorderEdge edge) {
    return uint32_t{0xFF} << (8 * Raw(edge));
}

// The side a border-side drawing is asked for.
enum class BorderSideCode : int16_t {
    top = 0,
    left = 1,
    right = 2,
    bottom = 3,
};

// The paragraph procedures.

// Builds one line at context->point and appends its records.
using ParBuildLineProc = void (*)(DocumentRecord* document, LineLayoutContext* context);
// Paints the shading behind a line, its paragraph's borders, or the highlight of its selected part. The line
// is `first` to `last`; `previousLineFirst` and `before` may be null.
using ParDrawProc = void (*)(DocumentRecord* document, StyleWalk* walk, int32_t lineNumber, int32_t parNumber,
                             TextBlock* block, LinePoint* first, LinePoint* last, LinePoint* previousLineFirst,
                             LinePoint* before, const Point* pen, const Rectangle* clip, ParagraphDrawVerb verb);
// The x where the text after a tab starts. `positions` are those of the characters from the one after the tab;
// `tabIndex` receives the number of the stop reached.
using ParTabPositionProc = int32_t (*)(DocumentRecord* document, StyleWalk* walk, int32_t xBefore, int32_t offsetAfter,
                                       int32_t left, int32_t right, const uint8_t* textAfter, int16_t charsLeft,
                                       int32_t* positions, uint16_t* tabIndex);
// Draws a tab gap: record->pen and record->end are its rectangle.
using ParDrawTabProc = void (*)(DocumentRecord* document, StyleWalk* walk, TabStop* tab, DrawRecord* record);
// A record was added to a paragraph table; `source` is the document it came from, or null.
using ParAddNotifyProc = void (*)(DocumentRecord* source, DocumentRecord* document, NotifyReason reason,
                                  MemoryRef table, ParInfo* par);
// A record leaves a paragraph table; `document` may be null.
using ParRemoveNotifyProc = void (*)(DocumentRecord* document, NotifyReason reason, MemoryRef table, ParInfo* par);
// A paragraph moves from `previous` to `next`.
using ParChangeNotifyProc = void (*)(DocumentRecord* document, const ParInfo* previous, const ParInfo* next);

// The procedures a paragraph carries, in slot order.
struct ParProcs {
    ParBuildLineProc buildLineProc;
    ParDrawProc drawProc;
    ParTabPositionProc tabPositionProc;
    ParDrawTabProc drawTabProc;
    ParAddNotifyProc addNotifyProc;
    ParRemoveNotifyProc removeNotifyProc;
    ParChangeNotifyProc changeNotifyProc;
};
static_assert(sizeof(ParProcs) == 7 * sizeof(void*));

// The 16 words that make a paragraph a table row, in the order ParInfo holds them from tableColumns on; the
// table insertion takes them from the host in this form.
struct TableDescriptor {
    int32_t tableColumns;          // 0: not a table row; 1 to 32 in a table
    int32_t tableColumnWidth;      // the width of every column; 0 derives it from the table width
    int32_t tableWidth;            // 0 the available width, negative that percentage of it, positive the width itself
    int32_t minRowHeight;          // least height of a row whose cells hold one line
    uint32_t border;               // BorderSide bytes of a cell whose column has none
    int32_t borderSpacing;         // between a border and its text
    ColorRef shading;              // of a cell whose column has none; 24 bits
    uint32_t cellBorder;           // BorderSide bytes merged into every cell's own border
    uint32_t gridBorder;           // BorderSide bytes added to every cell while the document shows table grids
    int32_t tableId;               // unique in the document; consecutive rows with the same id form one table
    int32_t cellPadding;           // horizontal space inside each cell edge
    uint32_t cellVerticalPadding;  // low half above the first line and below the last; high half more below
    ColorRef borderColorLeft;      // the colours the borders are drawn in
    ColorRef borderColorTop;
    ColorRef borderColorRight;
    ColorRef borderColorBottom;
};
static_assert(sizeof(TableDescriptor) == 64);
static_assert(std::has_unique_object_representations_v<TableDescriptor>);

// One paragraph format, shared by every paragraph run that names its index in the paragraph table. A
// paragraph run always starts at a paragraph start. The same layout is the mask record of the get and set
// operations.
//
// Two records are the same paragraph when every field before stateFlags is equal, compared as 16-bit words;
// masks merge the words up to tabCount as words and the rest as 32-bit longs, the addresses whole. So the
// record has no hidden padding on any build, and its spare fields stay 0.
struct ParInfo {
    Justification justification;
    ParFlags2 flags2;
    ParFlags flags;
    int16_t spareWord1;  // kept, compared and saved, as are the next two
    int16_t spareWord2;
    int16_t spareWord3;
    int16_t outlineLevel;       // heading level
    uint16_t tabCount;          // tab stops in use; in a table row the column records
    TabStop tabs[maxTabStops];  // in the order they were set; in a table row one per column
    // The table descriptor, laid out as TableDescriptor. Outside tables border, borderSpacing and shading
    // frame and fill the paragraph.
    int32_t tableColumns;
    int32_t tableColumnWidth;
    int32_t tableWidth;
    int32_t minRowHeight;
    uint32_t border;
    int32_t borderSpacing;
    ColorRef shading;
    uint32_t cellBorder;
    uint32_t gridBorder;
    int32_t tableId;
    int32_t cellPadding;
    uint32_t cellVerticalPadding;
    ColorRef borderColorLeft;
    ColorRef borderColorTop;
    ColorRef borderColorRight;
    ColorRef borderColorBottom;
    int32_t parId;            // positive on a named style's own record, negated on records derived from it
    int32_t namedStyleIndex;  // 1-based index of the owning NamedStyle; 0 none
    int32_t tabSpacing;       // the fixed tab advance
    int32_t leftIndent;       // document units; never negative once stored
    int32_t rightIndent;      // never negative once stored
    int32_t firstIndent;      // from the left indent, negative for a hanging indent; never left of 0 once stored
    Fixed lineSpacing;        // proportional line spacing; 0 none
    int32_t extraLineSpace;   // added to the leading of every line
    int32_t lineHeight;       // fixed line height; 0 natural
    int32_t minLineHeight;
    int32_t spaceBefore;
    int32_t spaceAfter;
    int32_t extraLeftIndent;   // added to the left extent of every line
    int32_t extraRightIndent;  // added to the right extent of every line
    HostValue procValue1;      // set with the procedures by kxSetParProcs (its second value)
    HostValue procValue2;      // likewise (its first value)
    int32_t spareLong1;        // kept, compared and saved, as are the next two
    int32_t spareLong2;
    int32_t spareLong3;
    ListKind listKind;
    int32_t spareLong4;  // kept and compared, as are the next three; only 6 and 7 are saved
    int32_t spareLong5;
    int32_t spareLong6;
    int32_t spareLong7;
    int32_t runtimeLong1;  // part of the identity but not of mask merging, as are the others of this name
    int32_t runtimeLong2;
    int32_t listLevel;  // the list's nesting level; a bullet's BulletKind. Part of the identity, not of merging
    int32_t runtimeLong3;
    int32_t runtimeLong4;
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare1;  // 64-bit builds only, where the next field is 8-aligned; always 0
#endif
    ParProcs procs;            // the engine's own file has a 32-bit word in place of the first, always written as 0
    ParStateFlags stateFlags;  // not compared
    int32_t cellWidth;         // the width of the table cell last laid out with the record; not compared
    int32_t useCount;          // runs and other holders of the record's index; not compared
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare2;  // as wideSpare1, so that the size stays a multiple of 8
#endif
};
static_assert(std::is_standard_layout_v<ParInfo>);
static_assert(std::has_unique_object_representations_v<ParInfo>);
static_assert(offsetof(ParInfo, tabs) == 16);
static_assert(offsetof(ParInfo, borderColorBottom) - offsetof(ParInfo, tableColumns) ==
              offsetof(TableDescriptor, borderColorBottom));
static_assert(sizeof(void*) != 4 || offsetof(ParInfo, stateFlags) == 736);

}  // namespace kx

// Reading and changing the paragraph formats of a range, and its tab stops.
namespace kx {

extern "C" {

// Reads the paragraphs of `range` (widened to whole paragraphs; the caret's paragraph for null). Mode 0
// (merge): `par` takes the first paragraph's record and `mask` is all ones where every paragraph agrees; mode
// 1 (compare): `mask` is all ones where every paragraph equals the caller's `par`. Raises outOfMemory.
void kxGetParInfo(DocumentRef document, const OffsetPair* range, int16_t mode, ParInfo* par, ParInfo* mask);
// Applies the fields `mask` selects to every paragraph of `range` (widened to whole paragraphs; the caret's
// paragraph for null). The border words are applied bit by bit. Negative left and right indents are stored as
// 0, and a first indent left of 0 is raised to it. With a draw mode the text is redrawn. Raises outOfMemory.
void kxSetParInfo(DocumentRef document, const OffsetPair* range, const ParInfo* par, const ParInfo* mask,
                  DrawMode mode);

// The origin of tab positions.
void kxSetTabBase(DocumentRef document, int32_t tabBase);
// Sets one tab stop in every paragraph of `range` (whole paragraphs; the caret's for null): a stop at the
// same position is replaced, or removed by a stop of kind none; another is appended. A paragraph that holds
// 32 stops, and a table row, take no change. Raises outOfMemory.
void kxSetTab(DocumentRef document, const OffsetPair* range, const TabStop* tab, DrawMode mode);
// Fills `tabs` (TabStop records) with the distinct stops of the paragraphs of `range`, by position in the
// order first met, and `flags`, when given (32-bit records), with -1 for a stop every paragraph with stops
// has alike (kind, leader and extra) and 0 for the others. `value`, when given, takes the left edge of the
// first paragraph's area rectangle moved by the tab base. Table rows count as paragraphs without stops.
// Raises outOfMemory.
void kxGetTabList(DocumentRef document, const OffsetPair* range, MemoryRef tabs, MemoryRef flags, int32_t* value);

}  // extern "C"

}  // namespace kx
