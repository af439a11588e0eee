// Laid-out lines: the records a text block keeps for each run of a line, the working record of one block's
// layout, and what a layout tells an edit about the lines it changed.
#pragma once

#include <type_traits>

#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/geometry.h"

namespace kx {

enum class LinePointFlags : uint16_t {
    continuesInNextBlock = 0x0001,  // on a block's last record: its last line goes on in the next block
    hiddenRun = 0x0002,             // hidden text while the document hides it; counts as no line
    endsWithPageBreak = 0x0004,
    endsWithContainerBreak = 0x0008,
    endsAtSpecial = 0x0010,    // ends at a soft hyphen, a line break kept inside the line, or an exclusion gap
    invisibleRun = 0x0020,     // the style is invisible
    justifiedBlanks = 0x0040,  // full justification may widen the run's blanks; the draw spreads extra width over them
    endsTableCell = 0x0080,    // ends at a tab: a cell end in a table, a tab gap to draw elsewhere
    hyphenated = 0x0100,       // the line was broken inside a word; a hyphen is drawn after it
    paragraphStart = 0x0200,
    lineStart = 0x0400,
    valid = 0x0800,  // the layout of the record holds; an edit clears it
    rightToLeft = 0x1000,
    endsWithLineBreak = 0x2000,
    endsWithParagraph = 0x4000,
    lineEnd = 0x8000,
};
template <>
inline constexpr bool isFlagSet<LinePointFlags> = true;

// The flags of the record that ends a block's records.
inline constexpr LinePointFlags terminatorFlags = static_cast<LinePointFlags>(0xFFFF);
// Any of the characters that force the next line to start.
inline constexpr LinePointFlags endsWithBreak = LinePointFlags::endsWithLineBreak | LinePointFlags::endsWithParagraph |
                                                LinePointFlags::endsWithPageBreak |
                                                LinePointFlags::endsWithContainerBreak;

// One run of a laid-out line: one style, at most one tab, soft hyphen, gap or nested-text mark. A text block's
// records are in text order and end with a record whose flags are terminatorFlags. Saved to the engine's own
// file field by field.
struct LinePoint {
    uint16_t offset;  // from the block's start; the run ends where the next record begins
    uint16_t extra;   // tagged: see pointExtraTab and the constants after it
    int16_t textTop;  // height of the baseline above the bottom of `bounds`
    LinePointFlags flags;
    uint16_t cellFill;    // extra height down to the bottom of the run's table row; 0 outside tables
    uint16_t cellNumber;  // low byte the 1-based table cell, 0 outside tables; the high byte holds cell marks
    int32_t areaIndex;    // page-area rectangle of the line, counted on across repeated pages
    Rectangle bounds;     // document coordinates; all records of one line share top and bottom
};
static_assert(sizeof(LinePoint) == 32);
static_assert(std::has_unique_object_representations_v<LinePoint>);

// LinePoint::extra. With pointExtraTab the low 13 bits are the index of the tab stop the run's tab reached;
// else with pointExtraNestedText the run is a nested text's placeholder; else the word is a signed extra width
// for the run's blanks: magnitude in the low 13 bits, negative with pointExtraNegative.
inline constexpr uint16_t pointExtraTab = 0x8000;
inline constexpr uint16_t pointExtraNegative = 0x4000;
inline constexpr uint16_t pointExtraNestedText = 0x2000;
inline constexpr uint16_t pointExtraValue = 0x1FFF;

// LinePoint::cellNumber. The marks are set by the table layout on the first record of a line.
inline constexpr uint16_t cellNumberMask = 0x00FF;
inline constexpr uint16_t cellFirstLine = 0x8000;
inline constexpr uint16_t cellLastLine = 0x4000;
inline constexpr uint16_t cellTopBorder = 0x2000;  // the line carries the cell's top border or its allowance
inline constexpr uint16_t cellInLastRow = 0x1000;
inline constexpr uint16_t cellFirstInRow = 0x0800;
inline constexpr uint16_t cellLastInRow = 0x0400;  // the line ends its row

// Where a run stands in its line, as the measure procedure is told.
enum class RunPlace : int16_t {
    only = 0,
    first = 1,
    last = 2,
    middle = 3,
    notLaidOut = 4,  // measured outside any line
};

// What the block formatter tells DocumentProcs.layoutNotifyProc.
enum class LayoutNotifyVerb : int16_t {
    started = 0,     // the context is set up for the block
    beforeLine = 1,  // a line is about to be built
    finished = 2,    // the block's layout is over
};

// What a block's layout did, as DocumentProcs.paginateBlockProc hears it.
enum class BlockLayoutResult : int16_t {
    linesMoved = 0,
    emptyOrHidden = 1,
    beyondLastArea = 3,
    tailRebuilt = 4,
    allLinesBuilt = 5,
};

// LineLayoutContext::breakState.
enum class LayoutBreakState : int16_t {
    building = 0,
    refitting = 1,
    pageBreakPending = -3,  // while refitting: a forced page break waits before the current line
};

// The working record of one text block's layout. The formatter clears it for every block; the line, fit,
// adjust, line-length and layout-notify procedures and the table layout get its address. Lengths are document
// units; area numbers count the page-area rectangles on across repeated pages.
struct LineLayoutContext {
    LinePointFlags lineFlags;  // of the last record of the line just built (before the first line: of the one before)
    LinePointFlags prevLineFlags;  // lineFlags of the line before, put back when a line is thrown away
    uint16_t fitToTouchingRects;   // the page area's rectangles touch, so a line may span several
    uint16_t repeatingPages;       // 1 when the page area repeats page after page
    Rectangle insets;              // page margins of the area in insetsArea
    int32_t lineChars;             // characters the line just built took
    int32_t maxLineChars;          // most characters the next line may take
    StyleWalk* walk;               // the block's walk, with paragraphs
    TextBlock* block;
    LinePoint* point;          // next record to write, in the block's records (in use)
    uint16_t freePoints;       // records still free after `point`
    uint16_t lineRecordCount;  // records written for the current line
    int32_t* positions;        // position of the next character
    uint16_t* classes;         // class word of the next character
    int32_t* positionsBase;    // the same arrays at the block's first character
    uint16_t* classesBase;
    Rectangle area;            // room for the next line; its top is where that line starts
    Rectangle line;            // the line being built
    Rectangle pageBounds;      // bounds of the page-area shape
    MemoryRef pointsRef;       // the block's LinePoint records
    MemoryRef stopsRef;        // the current line's stops
    MemoryRef piecesRef;       // Rectangles of the exclusion pieces that cross the line
    Rectangle* areaRects;      // first template rectangle of the page-area shape (in use)
    Rectangle* areaRect;       // template rectangle of the current area
    Rectangle* savedAreaRect;  // template rectangle of the area of the last placed line
    int32_t areaNumber;
    int32_t savedAreaNumber;  // area of the last placed line
    int32_t lastArea;         // number of the last template rectangle
    int32_t rectsPerPage;     // template rectangles per page with repeating pages, else 0
    int32_t insetsArea;       // area whose margins are in `insets`; -1 at the start
    int32_t savedInsetsArea;  // insetsArea when the current line's last record was written
    int32_t lastRectBottom;   // true bottom of the last template rectangle, put back at the end
    Point pageOffset;         // of the current area's page from the template page
    Rectangle prevLine;       // the record before the block's first line to build
    int32_t minLeft;          // horizontal limits of the current area rectangle
    int32_t maxRight;
    LayoutBreakState breakState;
    uint16_t savedNextOffset;   // what the record after the current line held before the line was built
    int32_t addedHeight;        // height the adjust procedure added to the last line
    int32_t addedBelow;         // the part of it below the text
    int32_t tableRowId;         // table id of the row being laid out (-1 for id 0); 0 outside tables
    int32_t cellJustification;  // 0 left, 1 centre, 2 right, 3 full
    int32_t rowFirstArea;       // area where the current row started
    int32_t rowLastArea;        // the highest area one of its lines reached
    Rectangle cellInsets;       // space inside the cell's line area; top and bottom are read as 16-bit
    uint16_t cellNumber;        // 1-based current cell; 0 outside tables
    uint16_t rowColumns;        // columns of the current row; 0 outside tables
    Rectangle cellRect;         // the current cell
    Rectangle rowBounds;        // the current row's lines so far
    Rectangle rowRect;          // the current row
    int32_t tableStart;         // text offsets of the table being laid out and of its first and last rows
    int32_t firstRowEnd;
    int32_t lastRowStart;
    int32_t tableEnd;
    uint16_t parFlags;   // paragraph flags of the paragraph before the line when the last line ended one, else 0
    int16_t lineHeight;  // greatest natural height of a run on the current line
};

enum class LayoutChangeFlags : uint32_t {
    oneLine = 0x1,         // the change lies on one line of the current text
    drawInPlace = 0x2,     // the typed text can be drawn where it stands
    lineEndsAtTab = 0x80,  // the one line rebuilt ends at a tab
};
template <>
inline constexpr bool isFlagSet<LayoutChangeFlags> = true;

// What a layout changed, for an edit that redraws the changed lines.
struct LayoutChange {
    LayoutChangeFlags flags;
    int32_t firstOffset;  // the text whose lines moved or changed
    int32_t lastOffset;
    NestedTextRef nestedText;  // the current text during the layout
    int16_t lineCount;         // lines and records a partial layout rebuilt; -1 each when all from firstOffset on
    int16_t pointCount;
};

// Finding and numbering laid-out lines. Offsets are text offsets; currentPosition is the insertion point and
// other offsets outside the text are held within it. Every call locks the document for its time only and lays
// out the blocks it reads; failures of the memory manager and of the layout procedures pass through.
extern "C" {

// The offsets where the laid-out line that holds `offset` begins and ends (the offset after its last byte).
void kxFindLine(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end);

// Line and paragraph numbers count from 1 over the whole text. A document made without
// DocumentAttribute::keepsLineNumbers answers 0 for every count and number and 0 for both offsets. Every
// block waiting for layout is laid out, and the blocks numbered again, before a count or number is read.

// Lines of the text; the empty line after a final paragraph end is not counted.
int32_t kxNumLines(DocumentRef document);
// The line that holds `offset`; with `atLineEnd` an offset at a line boundary belongs to the line that ends
// there, else to the line it begins.
int32_t kxOffsetToLineNum(DocumentRef document, int32_t offset, Bool16 atLineEnd);
// The first offset of line `number` and, in `end`, one less than the next line's first offset (but the next
// line's first offset for a one-byte line, and the block's end for a block's last line). Numbers below 1 are
// taken as 1, numbers past the last line give the last line. Either output may be null.
void kxLineNumToOffset(DocumentRef document, int32_t number, int32_t* begin, int32_t* end);
// The bounds of line `number`'s laid-out text: with `fromOrigin` less the draw origin, with `scaled` under the
// view scaling.
void kxLineNumToBounds(DocumentRef document, int32_t number, Bool16 fromOrigin, Bool16 scaled, Rectangle* out);
// Paragraphs of the text.
int32_t kxNumPars(DocumentRef document);
// The paragraph that holds `offset` (held within the text).
int32_t kxOffsetToParNum(DocumentRef document, int32_t offset);
// The offsets of paragraph `number`, as kxLineNumToOffset gives them for lines.
void kxParNumToOffset(DocumentRef document, int32_t number, int32_t* begin, int32_t* end);

}  // extern "C"

}  // namespace kx

// Pointing at laid-out text. Both lock the document for the call only and lay out what they read; failures of
// layout and of the procedures pass through.
namespace kx {
extern "C" {

// The text offset under `point` (window coordinates; `offset`, when given, is added first) as the document's
// point-to-offset procedure finds it. The point is divided by the device's view scaling and the draw origin is
// added; the device origin is not taken off.
int32_t kxPtToChar(DocumentRef document, const Point* point, const Point* offset);
// The rectangle of the character at the pinned offset: from the caret position at the offset across the
// character's width (zero width at the text's end), top and bottom those of its line record. With
// `windowCoordinates` less the draw origin, with `scaled` under the device's view scaling. Answers the line
// record's text top (the baseline's height above its bottom).
int16_t kxCharacterRect(DocumentRef document, int32_t offset, Bool16 windowCoordinates, Bool16 scaled, Rectangle* out);

}  // extern "C"
}  // namespace kx
