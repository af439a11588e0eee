// The document: its record, its settings, its table of replaceable procedures and the small records it keeps
// in blocks of its own.
#pragma once

#include <type_traits>

#include "kxtext/charclass.h"
#include "kxtext/color.h"
#include "kxtext/device.h"
#include "kxtext/drawmodes.h"
#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/geometry.h"
#include "kxtext/io.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"

namespace kx {

struct UndoRecord;

// The format version of a new document, and of every file the engine writes.
inline constexpr int32_t currentRecordVersion = 0x00040002;
// DocumentRecord::sourcePlatform of text in the engine's own character set.
inline constexpr int32_t enginePlatform = 0x101;
// A style or paragraph index that stands for none: an insertion style of this value keeps the style of the
// run an insertion joins.
inline constexpr uint16_t noFormatIndex = 0xFFFF;

// DocumentRecord::attributes: given to kxNew and replaced by kxSetAttributes; the engine keeps some of its
// own state here too.
enum class DocumentAttribute : uint32_t {
    noWrap = 0x00000001,  // lines are not broken at the area's width
    // A line-end character right after a paragraph end stays on that line; the caret also skips line-end
    // characters.
    lineEndJoinsParagraphEnd = 0x00000002,
    noFontLeading = 0x00000004,  // styles get no leading from their font
    // Typed input, the caret and the selection highlight are off: typed keys are refused, the idle routine
    // neither inserts buffered keys nor blinks, and the caret procedure does nothing.
    inputInactive = 0x00000008,
    hostMovesDrawing = 0x00000010,  // the host shifts its own drawing: drawOrigin stays {0, 0}
    keepsLineNumbers = 0x00000020,
    // Hidden text is hidden: it has no character classes and is not measured, the caret skips it, and
    // backspace and forward delete leave it.
    hideHiddenText = 0x00000040,
    showInvisibles = 0x00000080,  // marks are drawn for invisible characters; typed text is then never drawn in place
    exclusionInBounds = 0x00000100,         // the bottom of the exclusion area counts for the text bounds
    formatsChanged = 0x00000400,            // a format change changed a run; cleared by every layout-and-draw pass
    smartQuotes = 0x00000800,               // typed straight quotes go through DocumentProcs::smartQuoteProc
    wordsLeaveTrailingBlanks = 0x00001000,  // a word selection stops before the blanks after the word
    noSoftHyphenBreaks = 0x00002000,        // a soft hyphen offers no line break
    noLineAfterFinalBreak = 0x00004000,     // no empty line is built after a final paragraph end
    // Set for the time of a write of the engine's own file without line records: every block is written as
    // needing a new layout.
    writingWithoutLines = 0x00008000,
    activeHiliteAlternate = 0x00010000,    // the hilite state of the active window is 2 (clear: 1, the normal one)
    inactiveHiliteAlternate = 0x00020000,  // the same for the deactivated window
    caretShown = 0x00040000,               // kept by the caret procedure
    scaledView = 0x00080000,
    offscreenPass = 0x00100000,  // an off-screen drawing pass is under way
    printing = 0x00200000,       // no highlight and no page decoration is drawn; set while a page prints
    showTransformedText = 0x00400000,
    // The device is a copy of the globals' display device, and is not closed with the document.
    deviceFromGlobals = 0x00800000,
    endsWithParagraphEnd = 0x01000000,  // the text ends with a paragraph end; kept by the editing operations
    pageSettingsChanged = 0x02000000,   // set by kxSetDocInfo when it invalidated the text
    // The caret procedure has made a caret on the window. The same bit makes kxFormatThrough do nothing.
    caretCreated = 0x08000000,
    fixedTabs = 0x10000000,
    readingFile = 0x20000000,  // a read of the engine's own file is under way
    // Lines have a fixed height; a double underline then finds no room. It always brings noWrap and
    // lineEndJoinsParagraphEnd with it.
    fixedLineHeight = 0x40000000,
    // The selection points must be worked out again; a caret made on the window must then be made again
    // before it is shown.
    selectPointsStale = 0x80000000,
};
template <>
inline constexpr bool isFlagSet<DocumentAttribute> = true;

// The bits that belong to a text rather than to the document: a nested text carries its own.
inline constexpr DocumentAttribute perTextAttributes =
    DocumentAttribute::noWrap | DocumentAttribute::lineEndJoinsParagraphEnd | DocumentAttribute::inputInactive |
    DocumentAttribute::noLineAfterFinalBreak | DocumentAttribute::endsWithParagraphEnd;
// fixedLineHeight brings these with it.
inline constexpr DocumentAttribute fixedLineHeightBrings =
    DocumentAttribute::noWrap | DocumentAttribute::lineEndJoinsParagraphEnd;

// DocumentRecord::attributes2: run-time state.
enum class DocumentAttribute2 : uint32_t {
    applyingNamedStyle = 0x00000100,  // style changes follow named-style derivation
    // A read of the engine's own file appends named styles and style records instead of replacing them.
    appendStylesOnRead = 0x00000200,
    appendParagraphsOnRead = 0x00000400,
    appendFontsOnRead = 0x00000800,
    // Copy or paste is inserting its pieces: insertions apply no insertion style and do not normalise the text
    // blocks, and format records without uses are kept, since another owner holds their indexes.
    insertingPieces = 0x00001000,
    wantsOverflowLength = 0x00002000,   // drawing passes lay the whole text out first
    readingWideText = 0x00004000,       // the file being read holds 16-bit text
    readState = 0x00008000,             // state of a read of the engine's own file, cleared when the read ends
    idleInAnyHiliteState = 0x00010000,  // the idle procedure redraws even while the highlight is not normal
    dragSelecting = 0x00040000,         // typed keys are refused meanwhile
    scrollToViewKeepsH = 0x00080000,
    scrollToViewKeepsV = 0x00100000,
    makingUndo = 0x00200000,
    redrawPageAreas = 0x00400000,  // the page areas must be redrawn after the text
    // The erase after the text runs to the end of the page area (set for the redraw of a scroll).
    eraseToAreaEnd = 0x00800000,
    targetLinksOverlay = 0x01000000,  // target links supply overlay styles
    caretSuppressed = 0x02000000,
    notFromFile = 0x08000000,        // a read never takes this bit from the file
    hasFloatingEmbeds = 0x10000000,  // the exclusion values are FloatingEmbed refs
    tablesShared = 0x20000000,       // a clone shares the tables
    markColor = 0x40000000,          // the mark colour applies
    writeWideText = 0x80000000,      // text is written to the engine's own file as 16-bit characters
};
template <>
inline constexpr bool isFlagSet<DocumentAttribute2> = true;

// DocumentRecord::shareFlags: what a clone shares with the document it was made from.
enum class ShareFlags : uint32_t {
    tables = 0x01,  // style, paragraph, font and named-style tables
    device = 0x02,
    visibleArea = 0x04,
    pageArea = 0x08,
    exclusionArea = 0x10,
};
template <>
inline constexpr bool isFlagSet<ShareFlags> = true;

// DocumentRecord::fileExclusions: parts a read or write of the engine's own file leaves out.
enum class FileExclusion : uint32_t {
    text = 0x001,
    styles = 0x002,      // styles, fonts and the style runs
    paragraphs = 0x004,  // and the paragraph runs
    docInfo = 0x008,     // and, when reading, the page area
    pageArea = 0x010,    // and the container values
    namedStyles = 0x400,
};
template <>
inline constexpr bool isFlagSet<FileExclusion> = true;

// DocInfo::flags.
enum class DocInfoFlags : uint32_t {
    pagesRepeatDown = 0x00000001,
    pagesRepeatAcross = 0x00000002,
    boundedPageArea = 0x00000004,      // lines must fit inside the page area's rectangles; drawing is clipped to them
    noGridInCellBorders = 0x00000008,  // table grid borders are not added to cell borders
    neverMoveLinesOn = 0x00000010,     // lines are not moved on for lack of room below
    scrollExtentIsPageArea = 0x00000020,  // with boundedPageArea
    // With boundedPageArea, text beyond the last rectangle is laid out as usual; the page area is then neither
    // clipped to nor watched for the clip.
    layOutPastLastArea = 0x00000040,
    caretKeepsWindowPlace = 0x00000400,    // while the view scrolls
    noAnchorRedrawOnNesting = 0x08000000,  // entering and leaving nested texts leaves their anchor lines alone
    // The page colour is the background everywhere: erasing the page area erases every page rectangle, the
    // walk over the page area hands out the visible bounds, a scroll fills what it exposes with the device
    // background, and the device background takes the page colour.
    pageColorBackground = 0x10000000,
    noDeviceClip = 0x20000000,       // the device clip is not set from the document's shapes
    extraMarginsApply = 0x40000000,  // also to table widths and to the alignment of page-placed embeds
    scrollLeavesStripUnfilled = 0x80000000,
};
template <>
inline constexpr bool isFlagSet<DocInfoFlags> = true;

// Two 32-bit values kept together.
struct ValuePair {
    int32_t first;
    int32_t second;
};

// The document information: copied whole by kxGetDocInfo and kxSetDocInfo, saved by undo and stored in the
// engine's own file. Many members are only carried: the file keeps them and nothing else reads them. The
// blocks belong to the record; they are saved with their contents.
struct DocInfo {
    DocInfoFlags flags;
    int32_t keptValue;
    int32_t unsavedValues[2];  // kept with the record, never written to a file
    int16_t invisiblesValue;   // read by the default invisibles procedure
    int16_t scrollInset;       // inset of the scrolled rectangle on all sides
    int16_t caretWidth;        // the caret is one pixel wider than this
    uint16_t pageCount;        // repeating pages as last counted; 1 at creation
    int32_t pageEndAllowance;  // height added below the text when pages are counted or found
    int16_t minLinesBefore;    // least lines kept before a page break; 0 for no rule
    int16_t minLinesAfter;     // least lines kept after a page break; 0 for no rule
    int32_t pageGapV;          // between repeated pages
    int32_t pageGapH;
    // For a page area that is not bounded: its bottom, moved down by the page area's top, is the least bottom
    // of the page that the default page procedure draws. The readers put the page size here.
    Rectangle minPageRect;
    Rectangle extraMargins;  // insets applied inside the page area under extraMarginsApply; the readers' page margins
    Rectangle keptRect;
    int32_t maxLineChars;     // most characters a line may take; 0 for no limit beyond the block
    ColorRef pageBackground;  // fills the visible area outside the pages, and what a scroll exposes; 0 none
    uint32_t pageFrame;       // border word drawn around each page (bytes left, right, top, bottom); 0 none
    int16_t keptShorts[3];
    uint8_t keptBytes[2];
    Point keptPoint;
    int32_t keptValue2;
    int16_t keptShorts2[4];
    int32_t keptValues3[2];
    uint8_t keptBytes2[2];
    int16_t keptShort3;
    int32_t keptValues4[2];
    ValuePair keptPairs[10];
#if INTPTR_MAX > INT32_MAX
    int32_t spareBeforeBlocks;  // where the compiler would align the blocks on 64 bits
#endif
    MemoryRef title;  // the document title: one-byte records ending with a zero; null for none
    MemoryRef keptBlocks[5];
    int32_t keptValue5;
#if INTPTR_MAX > INT32_MAX
    int32_t spareBeforeBlock;
#endif
    MemoryRef keptBlock;
    int32_t keptValues6[7];
    int32_t keptValues7[8];
    int32_t keptValue8;
};
static_assert(std::has_unique_object_representations_v<DocInfo>);
static_assert(sizeof(void*) != 4 || sizeof(DocInfo) == 324);

// One entry of the named-style table, addressed by a 1-based index.
struct NamedStyle {
    uint8_t name[64];  // zero-terminated; at most 63 bytes
    int16_t styleId;   // StyleInfo::styleId of the style's own style record; 0 for none
    int16_t parId;     // ParInfo::parId of its own paragraph record; 0 for none
};
static_assert(std::has_unique_object_representations_v<NamedStyle>);

// Ties an exclusion-area rectangle to a paragraph, so that it moves with the paragraph's first line. Sorted by
// offset; written to the engine's own file field by field.
struct AreaAnchor {
    int32_t offset;       // start of the paragraph
    uint16_t rectNumber;  // 1-based rectangle of the exclusion area
    uint16_t spare;
};
static_assert(std::has_unique_object_representations_v<AreaAnchor>);

// A page-placed embed: an embed that stands on the page as a rectangle of the exclusion area, with the text
// flowing around it. Each lives in a block of its own, whose ref is the value of its exclusion rectangle.
enum class FloatingEmbedFlags : uint32_t {
    anchored = 0x0001,  // to the paragraph at anchorOffset; it moves with that paragraph's first line
    selected = 0x0002,
    changed = 0x0004,  // the next redraw draws it
    alignLeft = 0x0080,
    alignCentre = 0x0100,  // wins over alignRight
    alignRight = 0x0200,
    fillWithPageColor = 0x0400,  // the inner rectangle takes the page colour instead of `background`
    linkedOnRead = 0x4000,       // already linked to an embed read from a file
    frameInset = 0xFF0000,       // bits 16 to 23: the frame's inset, 0 to 255
};
template <>
inline constexpr bool isFlagSet<FloatingEmbedFlags> = true;

inline constexpr FloatingEmbedFlags floatingAlignment =
    FloatingEmbedFlags::alignLeft | FloatingEmbedFlags::alignCentre | FloatingEmbedFlags::alignRight;

constexpr int32_t FrameInset(FloatingEmbedFlags flags) {
    return static_cast<int32_t>(Raw(flags & FloatingEmbedFlags::frameInset) >> 16);
}

// FloatingEmbed::kind. Any other value leaves drawing and release to the host, and counts no embed use.
enum class FloatingEmbedKind : int32_t {
    engineDrawn = 0,
};

enum class FloatingEmbedVerb : int16_t {
    draw = 1,
    redraw = 2,  // only when it is selected or changed
    release = 3,
};

// Called with the current exclusion rectangle and the drawing offset (minus the draw origin); answers 0.
using FloatingEmbedProc = int32_t (*)(DocumentRecord* document, FloatingEmbed* embed, Rectangle* exclusionRect,
                                      Point* offset, FloatingEmbedVerb verb);

// Both rectangles are in document coordinates. When drawn they follow the current exclusion rectangle: each
// moves by that rectangle's top-left minus embedBounds' top-left.
struct FloatingEmbed {
    uint8_t name[32];  // zero-terminated; at most 31 characters
    FloatingEmbedKind kind;
    FloatingEmbedFlags flags;
    int32_t anchorOffset;  // start of the paragraph it is anchored at; -1 asks for the one under its top-left
    FloatingEmbedProc proc;
    uint32_t border;        // border word; 0 for none
    ColorRef background;    // of the inner rectangle
    Rectangle drawBounds;   // where the picture is drawn; a larger picture is clipped to the frame
    Rectangle embedBounds;  // what it occupies, frame included; its exclusion rectangle when it was added
    // In a file: the id under which the embed was written.
    EmbedRef embed;
};

// NestedTextContext::flags.
enum class NestedTextFlags : uint32_t {
    placementValue = 0x00000FFF,    // a line number for placeByLine, or a distance for centreOffset
    centreWithOffset = 0x00010000,  // centred on the enclosing line, moved by placementValue
    centreOffset = 0x00020000,      // the centring is moved by placementValue
    placeByLine = 0x00040000,       // placed by its line number placementValue
    placeByLineAlso = 0x00080000,
    holdsTable = 0x00100000,   // its lines start inside the cell's padding
    transparent = 0x00400000,  // not counted in the nesting depth, and left again after a hit test
    centre = 0x00800000,       // centred on the enclosing line
    centreLines = 0x01000000,
    rightAlignLines = 0x02000000,
    grid = 0x10000000,         // its nested texts form a grid
    laidOut = 0x20000000,      // placed at its mark
    layOutAgain = 0x40000000,  // set on every nested text read from a file; a grid holder lays out twice
};
template <>
inline constexpr bool isFlagSet<NestedTextFlags> = true;

// NestedTextContext::placement.
enum class NestedTextPlacement : uint32_t {
    alignWithPrevious = 0x01,  // vertically, with the block's nested text before it: bottoms level
    alignWithNext = 0x02,      // alone: with the one after it
    centreOnNeighbour = 0x04,  // with the one before it, centred
    spareWidthLeft = 0x08,     // spare width goes on the left
    spareWidthLeftAlso = 0x10,
    descentBelowLine = 0x20,  // the descent goes below the line and into the parent's baseline shift
};
template <>
inline constexpr bool isFlagSet<NestedTextPlacement> = true;

// One record of a nested text, and one level of a document's nesting stack. A nested text is a block of one or
// more of these under its own memory id; record 0 names the current one, which is laid out, drawn and entered.
// Entering a nested text swaps the per-text fields with the document's.
struct NestedTextContext {
    int32_t textLength;
    MemoryRef textBlocks;   // TextBlock records
    MemoryRef styleRuns;    // FormatRun records, terminator at textLength + 2
    MemoryRef parRuns;      // the same form
    MemoryRef sourceLinks;  // HyperlinkRecords ending with {textLength + 2, textLength + 2}
    MemoryRef targetLinks;
    int32_t memoryId;  // of every block of the nested text
    uint16_t insertionStyle;
    DocumentAttribute attributes;  // only the bits of perTextAttributes mean anything
    NestedTextRef enclosingText;   // stack levels only: the text current before the push; null for the main text
    CharLocsSlot charLocs;         // swapped with the engine globals' slot for nested texts
    NestedTextRef selfRef;
    Rectangle bounds;      // its lines plus margins, at least `width` wide
    Rectangle frame;       // its mark's rectangle inside the margins, set when drawn
    int32_t minWidth;      // also the text width of an empty nested text
    int32_t width;         // assigned; in a grid the widest of its column
    int32_t slack;         // in a grid holder: least spare width of the first column's members
    int32_t anchorOffset;  // of its mark in the enclosing text
    NestedTextFlags flags;
    int16_t descent;  // below the enclosing line's baseline
    int16_t ascent;
    int16_t leftMargin;
    int16_t rightMargin;
    int16_t topMargin;
    int16_t bottomMargin;
    int16_t shiftUp;
    int16_t shiftDown;
    int32_t textWidth;  // of its laid-out lines; minWidth when empty
    NestedTextPlacement placement;
    int32_t spareLong1;   // saved in the file; no other use
    int32_t nestedField;  // swapped with DocumentRecord::nestedField; no other use
    int32_t spareLong2;
    NestedTextRef parentText;  // null for the main text
    int16_t baselineShift;     // added to descent and ascent
    int16_t spareWord1;
    int32_t spareLong3;
    uint8_t spareBytes[8];
    int16_t spareWord2;
    int16_t spareWord3;
    int32_t spareLong4;
    int32_t currentRecord;  // in record 0: the index of the current record
};

// The verbs and kinds the procedures of a document hear.

// What the idle procedure is told.
enum class IdlePhase : int16_t {
    newSecond = 1,  // the one-second blink phase changed
    sameSecond = 2,
};

// How DocumentProcs::pointToOffsetProc hits.
enum class PointHitFlags : uint16_t {
    leftBoundary = 0x1,  // the character boundary at or left of the point, not the nearest
    noSnap = 0x2,        // the offset is not moved out of a multi-byte character or hidden text
};
template <>
inline constexpr bool isFlagSet<PointHitFlags> = true;

// One axis of a scroll. A positive verb moves the view towards the start of the text, a negative verb the
// other way.
enum class ScrollVerb : int16_t {
    none = 0,
    unitTowardStart = 1,
    pageTowardStart = 2,
    toStart = 3,
    toEnd = 4,  // the greatest position
    unitTowardEnd = -1,
    pageTowardEnd = -2,
    toStartAlso = -4,
};

// Before or after what a notification brackets.
enum class NotifyPhase : int16_t {
    before = 0,
    after = 1,
};

// What DocumentProcs::progressProc reports on. Other values are ids a host gave.
enum class ProgressKind : int16_t {
    layout = 0,
    copy = 1,
    paste = 2,
    write = 3,  // writing or exporting
    read = 4,   // reading or importing
};

enum class UndoNotifyVerb : int16_t {
    prepared = 0,
    replayed = 1,
};

// What DocumentProcs::pageAreaProc is told about a rectangle of the page area.
enum class PageAreaVerb : int16_t {
    areaBegins = 0,  // lines of the rectangle are about to be drawn
    areaEnds = 1,
    erase = 2,        // a part of the rectangle is to be erased
    areaCurrent = 3,  // sent after areaBegins, without the drawing context
};

// The page sequence number of the last page of a redraw.
inline constexpr int32_t lastPageOfRedraw = -1;

// Procedure types of the document's table. Text is a block's bytes; offsets into it are block indexes unless
// named as text offsets.
using LayoutNotifyProc = void (*)(DocumentRecord* document, LineLayoutContext* context, LayoutNotifyVerb verb);
// Adjusts the `count` records of a piece of a built line: spacing, borders, justification.
using AdjustLineProc = void (*)(DocumentRecord* document, LineLayoutContext* context, LinePoint* first, uint16_t count,
                                Rectangle* piece, ParInfo* par);
// Non-zero when the line just built is final; 0 when the area moved on and the line must be built again.
using FitLineProc = Bool16 (*)(DocumentRecord* document, LineLayoutContext* context);
// The characters the line may take, at most `count`.
using LineLengthProc = int32_t (*)(DocumentRecord* document, LineLayoutContext* context, const uint8_t* text,
                                   LinePoint* point, int32_t lineStart, int32_t count);
// Moves `breakOffset` back from the character that overflowed to where the next line starts; non-zero when
// the line ends at a soft hyphen. `positions` and `classes` are the block's cached arrays; `cutPiece` says the
// line's room is one of several pieces left by the exclusion area.
using LineBreakProc = uint16_t (*)(DocumentRecord* document, TextBlock* block, StyleWalk* walk, const uint8_t* text,
                                   int32_t lineStart, int32_t* breakOffset, int32_t* positions, uint16_t* classes,
                                   int32_t* hyphenWidth, Bool16 cutPiece);
using LoadTextBlockProc = void (*)(DocumentRecord* document, TextBlock* block);
// The bytes that stay in the block; 0 for no split.
using SplitTextBlockProc = int32_t (*)(DocumentRecord* document, TextBlock* block);
using CaretProc = void (*)(DocumentRecord* document, SelectPoint* points, CaretVerb verb);
using IdleProc = void (*)(DocumentRecord* document, IdlePhase phase);
// The point (document coordinates) is clamped into the text in place.
using PointToOffsetProc = void (*)(DocumentRecord* document, Point* point, PointHitFlags flags, SelectPoint* result);
using InitFontProc = void (*)(DocumentRecord* document, FontInfo* font);
// Takes the arguments of the style's draw procedure: the run's `length` bytes at `offset` in the block's
// text, and the extra width a justified line gives the run's blanks.
using DrawInvisiblesProc = void (*)(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                                    int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode mode);
using AutoScrollProc = void (*)(DocumentRecord* document, ScrollVerb horizontal, ScrollVerb vertical, Point* mouse,
                                DrawMode mode);
// Before the pixels of one axis move, with that axis's distance in window units; after, with both 0.
using ScrollNotifyProc = void (*)(DocumentRecord* document, int32_t horizontal, int32_t vertical, DrawMode mode);
using ScrollRedrawNotifyProc = void (*)(DocumentRecord* document, Shape exposed, const Point* scrollPosition,
                                        NotifyPhase phase);
// `sequence` counts the pages of one redraw from 0; lastPageOfRedraw marks the last call.
using DrawPageProc = void (*)(DocumentRecord* document, Rectangle* pageRects, int32_t count, int32_t pageIndex,
                              Point* pageOffset, DrawMode mode, int32_t sequence);
// Brackets a drawing pass or an off-screen band. `value` is the pass's first text offset, or a band's draw mode.
using DrawNotifyProc = void (*)(DocumentRecord* document, DeviceRecord* device, DrawNotifyVerb verb, Rectangle* area,
                                Point* offset, int32_t value);
using ProgressProc = void (*)(DocumentRecord* document, ProgressKind kind, int32_t done, int32_t total);
// `data` is what kxPrepareUndo was given; null after a replay.
using UndoNotifyProc = void (*)(DocumentRecord* document, UndoRecord* record, void* data, UndoNotifyVerb verb);
// With a range: widens it to the paragraph that holds its begin and answers 1 when begin already started it.
// With null: 1 when the insertion point starts a paragraph.
using FindParagraphProc = Bool16 (*)(DocumentRecord* document, OffsetPair* range);
// `rectNumber` counts from 1 over repeated pages; `rect` is its template rectangle, `origin` the page offset.
using PageAreaProc = void (*)(DocumentRecord* document, int16_t rectNumber, Rectangle* rect, ScaleRecord* scale,
                              Point* origin, PageAreaVerb verb, LineDrawContext* context);
// May rewrite the quote in `buffer` (at most 3 bytes) and its `length`.
using SmartQuoteProc = void (*)(DocumentRecord* document, int32_t offset, CharClass classes, uint8_t* buffer,
                                int16_t* length);
using PaginateBlockProc = void (*)(DocumentRecord* document, TextBlock* block, LayoutChange* change,
                                   int32_t firstOffset, int32_t lastOffset, BlockLayoutResult result);
using TextChangeNotifyProc = void (*)(DocumentRecord* document, int32_t offset, int32_t lengthChange);
using DragSelectNotifyProc = void (*)(DocumentRecord* document, MouseVerb verb, SelectionModifiers modifiers,
                                      HostValue result, SelectPoint* first, SelectPoint* last);
// Prepare with a background (the page colour, or null for none), or release; calls nest and come in pairs.
using PrepareDeviceProc = void (*)(DocumentRecord* document, PrepareDeviceVerb verb, DeviceRecord* device,
                                   const EngineColor* background);
// May change the margins of page `page` (from 1).
using PageInsetsProc = void (*)(DocumentRecord* document, int32_t page, Rectangle* insets);
// Answers `classes`, with CharClass::noLineStart or noLineEnd added where the character wants them.
using LineBreakClassProc = CharClass (*)(DocumentRecord* document, const uint8_t* bytes, int16_t count,
                                         StyleInfo* style, FontInfo* font, CharClass classes);
using CharTypeProc = CharType (*)(DocumentRecord* document, const uint8_t* bytes, int16_t count, StyleInfo* style,
                                  FontInfo* font);
// Non-zero while more typed characters wait for the document's window.
using KeysPendingProc = Bool16 (*)(DocumentRecord* document, const uint8_t* bytes, int32_t length);
// After a nested text is drawn: the line drawer's record, the nested text's rectangle on the device and the
// drawing offset.
using NestedTextNotifyProc = void (*)(DocumentRecord* document, DrawRecord* draw, Rectangle* deviceRect, Point* offset,
                                      StyleWalk* walk);
// The host's record hung on the document, the device context drawn to, and what the draw notification got as
// its offset; the three values are 0.
using DrawAttachedProc = void (*)(DocumentRecord* document, void* attached, DeviceContext dc, int32_t value1,
                                  int32_t value2, int32_t value3, Point* offset);

// The 32 procedures every document carries, copied from EngineGlobals::defaultDocProcs when it is made.
struct DocumentProcs {
    LayoutNotifyProc layoutNotifyProc;
    AdjustLineProc adjustLineProc;
    FitLineProc fitLineProc;
    LineLengthProc lineLengthProc;
    LineBreakProc lineBreakProc;
    LoadTextBlockProc loadTextBlockProc;
    SplitTextBlockProc splitTextBlockProc;
    CaretProc caretProc;
    IdleProc idleProc;
    PointToOffsetProc pointToOffsetProc;
    InitFontProc initFontProc;
    DrawInvisiblesProc drawInvisiblesProc;
    AutoScrollProc autoScrollProc;
    ScrollNotifyProc scrollNotifyProc;
    ScrollRedrawNotifyProc scrollRedrawNotifyProc;
    DrawPageProc drawPageProc;
    DrawNotifyProc drawNotifyProc;
    ProgressProc progressProc;
    UndoNotifyProc undoNotifyProc;
    FindParagraphProc findParagraphProc;
    PageAreaProc pageAreaProc;
    SmartQuoteProc smartQuoteProc;
    PaginateBlockProc paginateBlockProc;
    TextChangeNotifyProc textChangeNotifyProc;
    DragSelectNotifyProc dragSelectNotifyProc;
    PrepareDeviceProc prepareDeviceProc;
    PageInsetsProc pageInsetsProc;
    LineBreakClassProc lineBreakClassProc;
    CharTypeProc charTypeProc;
    KeysPendingProc keysPendingProc;
    NestedTextNotifyProc nestedTextNotifyProc;
    DrawAttachedProc drawAttachedProc;
};
static_assert(sizeof(DocumentProcs) == 32 * sizeof(void*));

// One document, in a block of its own under the document's memory id, referenced by a DocumentRef. Fields
// marked per-text belong to the current text and are swapped when a nested text is entered or left.
struct DocumentRecord {
    EngineGlobals* globals;
    int32_t recordVersion;   // currentRecordVersion, or the version of the file being read
    int32_t recordVersion2;  // written to and read from the file's document record
    int32_t sourcePlatform;  // character-set origin of the text: enginePlatform unless it came from a file
    HostValue refCon;        // the host's
    DocumentAttribute attributes;
    DocumentAttribute2 attributes2;
    ShareFlags shareFlags;  // for a clone
    int32_t spareValue;     // kept for the host; the first of the values saved with the file's document record
    FileExclusion fileExclusions;
    DocumentRef sharedTablesDoc;  // the document whose tables a clone shares
    DocumentRef selfRef;
    int32_t textLength;      // per-text
    OffsetPair trackAnchor;  // the unit where a drag selection started
    OffsetPair trackRange;   // what the drag selection covers now
    int32_t tabBase;         // origin of tab positions; -1: not taken from the page area's left edge
    Point drawOrigin;        // a window point is a document point minus this plus the device origin
    Point prevScrollPosition;
    Point scrollPosition;  // in pixels
    Point caretPoint;      // cached caret position, cleared when the selection changes
    Point caretLinePoint;  // the caret position relative to its LinePoint
    Rectangle textBounds;  // top, left and right of the page area's bounds; bottom of the laid-out text
    int32_t lastBlockTop;
    int32_t lastBlockBottom;
    int32_t insertionOffset;  // of the insertion point when no range is selected
    ScaleRecord scale;        // the view scaling; its factor moves to the device and stays 0 here
    EngineColor pageColor;
    int32_t resolution;   // the device's: vertical dots per inch in the high half, horizontal in the low half
    int32_t scaleFactor;  // as last given to kxSetScaling
    int16_t scrollUnitH;
    int16_t scrollUnitV;
    int16_t scrollAppendH;  // room beyond the text
    int16_t scrollAppendV;
    int16_t scrollBarValues[4];  // last given to the host
    uint16_t insertionStyle;     // per-text: style index of the caret; noFormatIndex for none
    uint16_t rangeCount;         // selected ranges; 0 for an insertion point
    DrawMode keyBufferDrawMode;  // of the typed bytes waiting in keyBuffer
    DrawMode scrollDrawMode;     // of automatic scrolling during a drag selection
    uint16_t defaultStyleIndex;
    int16_t currentNamedStyle;  // 0-based
    uint32_t scrollAlignMaskH;  // scroll positions are ANDed with these
    uint32_t scrollAlignMaskV;
    // Two {page-area rectangle, vertical edge} pairs: where the laid-out text started and ended when it was
    // last erased around.
    int32_t reportedExtents[4];
    DeviceRecord device;
    DocumentRef docRef;
    MemoryRef selectPoints;  // SelectPoint records: two for an insertion point, two per range
    Shape visArea;
    Shape excludeArea;
    Shape pageArea;             // its rectangles are the containers the text flows through
    int32_t forcedBreakOffset;  // where line fitting must move a line on to the next area
    Point visOrigin;            // top-left of the visible area's bounds
    MemoryRef textBlocks;       // per-text: TextBlock records
    MemoryRef textBlocks2;      // always the main text's blocks
    MemoryRef styles;           // StyleInfo records; record 0 is the default
    MemoryRef pars;             // ParInfo records
    MemoryRef fonts;            // FontInfo records
    MemoryRef sourceLinks;      // per-text: HyperlinkRecords
    MemoryRef targetLinks;      // per-text
    MemoryRef styleRuns;        // per-text: FormatRun records
    MemoryRef parRuns;          // per-text
    MemoryRef namedStyles;      // NamedStyle records
    MemoryRef areaAnchors;      // AreaAnchor records
    DocumentProcs procs;
    int32_t editsSinceNormalise;  // bytes inserted since the text blocks were last normalised
    int32_t overflowLength;       // of the text that did not fit into the page areas
    DocumentRef transformCopy;    // kept by the style text-transform pass
    int32_t changeCount;
    int32_t memoryId;        // per-text: of every block of the document
    MemoryRef keyBuffer;     // typed bytes not yet inserted
    MemoryRef copiedRanges;  // OffsetPairs a copy keeps
    // One value per exclusion rectangle: HostValues, or FloatingEmbed refs under hasFloatingEmbeds.
    MemoryRef excludeRefCons;
    DocInfo docInfo;
    MemoryRef containerRefCons;       // one HostValue per page-area rectangle
    NestedTextRef currentNestedText;  // null for the main text
    NestedTextRef lastNestedText;     // made current last, by pointing or by kxMakeNestedTextCurrent
    int32_t nestedField;              // per-text; no other use
    int32_t systemDirection;          // -1 right-to-left, 1 left-to-right
    HostValue ownerValue;             // claimed through kxClaimDocument
    int32_t uniqueIdCounter;          // counted in the root document of a chain of clones
    int32_t nestingDepth;
    // Saved with the file's document record (spareValue is the first); nothing else uses them.
    int32_t savedValue2;
    int32_t savedValue3;
    int32_t savedValue4;
    DocumentRef attachedDocs[4];  // freed together with this one
    DocumentRef attachedDocs2[4];
    MemoryRef attachedRef;         // freed together with the document
    MemoryRef attachedDrawRecord;  // the host's record handed to drawAttachedProc; null for none
    MemoryRef importState;         // innermost import state; null when no import runs
    MemoryRef hostRef1;            // blocks the host hangs on the document
    MemoryRef hostRef2;
    MemoryRef embedReadList;         // embeds read from the file, while a file is read
    DocumentRef namedStylesPeer;     // a document that receives the same named-style changes
    MemoryRef extraSlots;            // HostValues by index from -16
    MemoryRef scratchText;           // scratch bytes
    MemoryRef nestingStack;          // NestedTextContext records, one per entered level
    HostValue textReadRefCon;        // file handle or block the text stays in; 0 when the text is all here
    FilterIOProc textReadProc;       // reads a text block's bytes from there
    const uint8_t* charTable;        // byte translation of imported text, bytes 128 to 255; null for none
    const uint8_t* symbolCharTable;  // the same for fonts of the symbol character set
    Point caretOrigin;               // subtracted from the caret position before it goes to the window system
    int32_t lastBlinkTime;           // whole seconds of the run-time clock at the last blink-phase change
    int32_t tabOffset;               // added to tab positions read from RTF, taken off when writing it
    HostValue saveRefCon;            // set only while kxSaveDocument runs
    // Hash indexes of the style and paragraph tables, kept by the find-or-add operations; null until first wanted.
    MemoryRef styleFinder;
    MemoryRef parFinder;
};

// The document's life, settings and formats as a host reaches them.
extern "C" {

// A new document under a memory id of its own. `device` is null for the window that has the keyboard focus
// (no device when none has it), DefaultDeviceWindow() for a copy of the globals' display device, or a window. The
// shapes are copied; null gives an empty shape. Answers null when it failed: nothing of it is left and the
// memory globals' failureCode tells why; the failure is not raised again.
DocumentRef kxNew(EngineGlobals* globals, WindowHandle device, Shape visible, Shape page, Shape exclusion,
                  DocumentAttribute attributes);
// Frees the document and every block of its memory id. Never fails.
void kxDispose(DocumentRef document);

// Copies the document information out, or in: with `invalidate` the text is laid out again, and with a
// draw mode redrawn.
void kxGetDocInfo(DocumentRef document, DocInfo* info);
void kxSetDocInfo(DocumentRef document, const DocInfo* info, Bool16 invalidate, DrawMode mode);
// Replaces the document's device with a copy of `device`, closing the old one unless it was the globals'.
void kxSetDefaultDevice(DocumentRef document, const DeviceRecord* device);
// Sets the view scaling; the factor moves into the device. With a draw mode the text is redrawn.
void kxSetScaling(DocumentRef document, const ScaleRecord* scale, DrawMode mode);
// Bytes of text.
int32_t kxTextSize(DocumentRef document);
// Height of the laid-out text; with `layOutFirst` the text bounds are brought up to date first.
int32_t kxTotalTextHeight(DocumentRef document, Bool16 layOutFirst);
// Draws the page areas' background within `visible` (the whole visible area for null).
void kxErasePageArea(DocumentRef document, Shape visible);

// Prepares `walk` at `offset` of the document (the record itself, as UseMemory of its DocumentRef gives it),
// leaving the document, its tables, run lists and link lists in use; with a null walk, releases what a walk of
// the same `includeParagraphs` took. Every preparation must be released.
void kxPrepareStyleWalk(DocumentRecord* document, int32_t offset, StyleWalk* walk, Bool16 includeParagraphs);

}  // extern "C"

// kxNew's device for a copy of the globals' display device.
inline WindowHandle DefaultDeviceWindow() {
    return reinterpret_cast<WindowHandle>(intptr_t{-1});
}

}  // namespace kx

// Inserting and deleting text.
namespace kx {

// The insert modes of kxInsert.
enum class InsertMode : int16_t {
    typedWhenIdle = 0,  // typed keys; they wait in the key buffer while more keys are pending
    typedBuffered = 1,  // typed keys; they always wait (with a draw mode and no modifiers)
    data = 2,           // plain insertion: every byte is stored
    typedAtOnce = 3,    // typed keys inserted at once, never buffered
};

extern "C" {

// Inserts `length` bytes at `position` (currentPosition for the insertion point, over the selection, which is
// deleted first; other offsets are pinned to the text). `mode` is an InsertMode: typed keys may wait in the
// key buffer, and an insertion in any mode but data whose first byte is EngineGlobals::ignoredChar stores
// nothing. A length of 0 or below inserts nothing. Answers non-zero when the display was updated. Raises
// outOfMemory.
int16_t kxInsert(DocumentRef document, const uint8_t* bytes, int32_t length, int32_t position, InsertMode mode,
                 uint16_t modifiers, DrawMode drawMode);

// Deletes `range` (clamped to the text), or the selection for null, and leaves an insertion point at the
// first offset deleted. With a draw mode the text is redrawn. Raises outOfMemory.
void kxDelete(DocumentRef document, const OffsetPair* range, DrawMode drawMode);

}  // extern "C"
}  // namespace kx

// The bounds of the page and visible areas.
namespace kx {
extern "C" {

// Copies the bounds of the page area into `page` and of the visible area into `visible`, each when given.
void kxAreaBounds(DocumentRef document, Rectangle* page, Rectangle* visible);
// Replaces each given area by a shape of that one rectangle (the visible area's top-left becomes its origin),
// counts a change and has the selection points worked out again; the text is laid out again when an edge of
// the page area changed. Nothing is redrawn. Raises outOfMemory.
void kxSetAreaBounds(DocumentRef document, const Rectangle* page, const Rectangle* visible);

}  // extern "C"
}  // namespace kx

// Scrolling and hit testing the view.
namespace kx {

// Where kxPtInView finds a point.
enum class ViewHit : uint16_t {
    inVisibleArea = 0x0001,
    inPageArea = 0x0002,  // in a page-area rectangle of its repeating page
    inExclusionArea = 0x0004,
    aboveTextBottom = 0x0008,  // in a page, above the bottom of the laid-out text
    betweenPages = 0x0010,     // between two repeating pages, within the text's height
    leftOfText = 0x0020,
    rightOfText = 0x0040,
    aboveText = 0x0080,
    belowText = 0x0100,
    onSourceLink = 0x0200,  // these three only with aboveTextBottom
    onTargetLink = 0x0400,
    inTableCell = 0x0800,
};
template <>
inline constexpr bool isFlagSet<ViewHit> = true;

extern "C" {

// Scrolls each axis by a verb. Draw mode `update` is taken as `notifiedKeepCaret`; none moves the position
// without touching the window. Only what the move exposed is redrawn.
void kxScroll(DocumentRef document, ScrollVerb horizontal, ScrollVerb vertical, DrawMode mode);
// Scrolls by distances in document units; positive distances move the view towards the start.
void kxScrollPixels(DocumentRef document, int32_t horizontal, int32_t vertical, DrawMode mode);
// Scrolls to the positions of two scroll-bar values (as kxGetScrollValues gives them); with `alignToLines` a
// vertical move then goes on to the nearest line edge.
void kxSetScrollValues(DocumentRef document, int16_t horizontal, int16_t vertical, Bool16 alignToLines, DrawMode mode);
// Scrolls so that the caret at `offset` (currentPosition for the insertion point) lies inside the view, with
// room of `extraH` and `extraV` beyond it. Answers 1 when the view moved.
Bool16 kxScrollToView(DocumentRef document, int32_t offset, int32_t extraH, int32_t extraV, Bool16 alignToLines,
                      DrawMode mode);

// Where a window point lies: ViewHit bits. `offset`, when given, is added to the document point. Text that an
// edit left stale is laid out first. Raises outOfMemory.
ViewHit kxPtInView(DocumentRef document, const Point* window, const Point* offset);

}  // extern "C"
}  // namespace kx

// Looking at the text, and the page colour.
namespace kx {
extern "C" {

// The address of the byte at the pinned offset inside its text block, `*text` taking the block's text (left in
// use: the caller releases it with UnuseMemory) and `*count` the bytes from there to the block's end. Null,
// nothing in use, at or past the text's end.
uint8_t* kxExamineText(DocumentRef document, int32_t offset, MemoryRef* text, int32_t* count);
// Stores the page colour and counts a change; nothing is redrawn.
void kxSetPageColor(DocumentRef document, const EngineColor* color);
// Copies the page colour out.
void kxGetPageColor(DocumentRef document, EngineColor* color);

}  // extern "C"
}  // namespace kx

// Undo, copy and paste.
namespace kx {

// What an undo record stands for: the `verb` of kxPrepareUndo. A redo record holds the negated verb of the record it
// undoes.
enum class UndoVerb : int16_t {
    none = 0,           // saves the selection's ranges; replays nothing
    typing = 1,         // data: the previous typing record or null
    backspace = 2,      // likewise
    clear = 3,          // data: an OffsetPair or null for the selection
    forwardDelete = 4,  // data: the previous typing record or null
    paste = 5,          // data: the DocumentRef about to be pasted
    format = 6,
    insert = 7,  // data: pointer to the int32_t length about to be inserted
    pageArea = 8,
    visibleArea = 9,
    exclusionArea = 10,
    docInfo = 11,
    insertEmbed = 12,  // data: pointer to the int32_t offset, or null for the insertion point
    insertAt = 13,     // data: pointer to an OffsetPair {offset, length}; stored with action insert
    redoTyping = -1,   // data: the typing record to redo
    redoBackspace = -2,
    redoClear = -3,
    redoForwardDelete = -4,
    redoPaste = -5,
    redoFormat = -6,
    redoInsert = -7,
    redoPageArea = -8,
    redoVisibleArea = -9,
    redoExclusionArea = -10,
    redoDocInfo = -11,
    redoInsertEmbed = -12,
    redoInsertAt = -13,
};

// Which bytes kxCopyText takes from each style run.
enum class CopyTextKind : int16_t {
    all = 0,
    singleByteUnits = 1,  // runs of one-byte units; embeds left out
    noWideChars = 2,      // runs without double-byte characters or parts of fixed-size units
    visible = 3,          // runs that are not hidden (hidden text hidden and the style hidden)
    singleByteVisible = 4,
    noWideCharsVisible = 5,
};

extern "C" {

// A new undo record saving what the change `verb` (an UndoVerb) is about to destroy; for typing, backspace and
// forward delete `data` is the previous typing record, which is extended when the same key goes on where it
// ended. See UndoVerb for what `data` is for the other verbs. Answers null on a failure, which is not raised:
// the memory globals' failureCode tells.
UndoRef kxPrepareUndo(DocumentRef document, int16_t verb, void* data);
// Replays the record (which stays the host's) with draw mode `mode`; with `makeRedo` first builds and answers
// the opposite record, null when the action has none. The change count moves back by one (forward for a redo
// record). Answers null on a failure, which is not raised.
UndoRef kxUndo(DocumentRef document, UndoRef record, Bool16 makeRedo, DrawMode mode);
// Frees the record and everything it holds; nothing for null.
void kxDisposeUndo(UndoRef record);

// A new document holding the text of `range` (the selection for null) with its runs, formats, links and nested
// texts; several selected ranges go in back to back and the copy's copiedRanges keeps their spacing. The
// caller disposes of it with kxDispose. Null when nothing is selected or on a failure (not raised).
DocumentRef kxCopy(DocumentRef document, const OffsetPair* range);
// One-byte records of the bytes of `range` (the selection for null) whose style runs pass `kind` (a
// CopyTextKind; other values take all). Null when nothing is selected or on a failure (not raised). The caller
// disposes of the block.
MemoryRef kxCopyText(DocumentRef document, const OffsetPair* range, int16_t kind);
// Inserts `pasted` (left unchanged) at the pinned `offset` (currentPosition: the insertion point), replacing
// a selected range; with `textOnly` only the bytes go in. Counts one change. Raises outOfMemory.
void kxPaste(DocumentRef document, DocumentRef pasted, int32_t offset, Bool16 textOnly, DrawMode mode);

}  // extern "C"
}  // namespace kx
