#include "layout/line_builder.h"

#include <algorithm>

#include "document/formats/style_walk.h"
#include "document/nested/nested_layout.h"
#include "kxtext/engine.h"
#include "kxtext/text.h"
#include "layout/block_geometry.h"
#include "layout/fit_lines.h"
#include "layout/format_block.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

using enum CharClass;

// The classes that end a line, with the character inside it.
constexpr CharClass lineEndingClasses = paragraphEnd | lineEnd | containerBreak | pageBreak;
// The characters that get a stop.
constexpr CharClass stopClasses = tab | lineEnd | softHyphen;
// What the blanks after a break are asked.
constexpr CharClass trailingBlankQuery = blank | softHyphen | control | tab;
// What the text after a centre, right or decimal tab is asked.
constexpr CharClass alignedTextQuery = tab | control | decimalPoint;
constexpr CharClass nestedMark = control | invisible;

// Records appended when a block's line records run out.
constexpr uint16_t pointGrowth = 18;
// Attempts at one line before the builder takes what it has: exclusions can only push a line down so often.
constexpr int maxLineAttempts = 64;
// Areas MoveLineBelow steps over at most, for page areas that repeat without end.
constexpr int maxAreaSteps = 4096;

bool HasAny(CharClass word, CharClass bits) {
    return (word & bits) != CharClass{};
}

CharClass ClassWord(const uint16_t* classes, int32_t index) {
    return classes != nullptr ? static_cast<CharClass>(classes[index]) : CharClass{};
}

bool InTable(const LineLayoutContext* context) {
    return context->tableRowId != 0;
}

// The state of one attempt at a line.
struct LineBuild {
    DocumentRecord* document;
    LineLayoutContext* context;
    StyleWalk* walk;
    TextBlock* block;
    ParInfo* par;
    const uint8_t* text;
    const int32_t* positions;
    const uint16_t* classes;
    int32_t blockLength;
    int32_t start;  // the line's first index
    int32_t end;    // after its last character
    int32_t x0;     // position of the line's first character
    int32_t lineX;  // where the line's text starts
    int32_t extra;  // the stops' advance beyond the measured widths
    int32_t breakExtra;
    int32_t lineEndX;
    int32_t startOverhang;
    uint16_t hyphenated;
    bool endsCell;  // a tab ended the line as a table cell end
    Rectangle piece;
    uint16_t pending;  // records since the last gap
    int16_t ascent;
    int16_t descent;
    int16_t leading;
    // Exclusion pieces in force for this attempt.
    const Rectangle* pieces;
    int32_t pieceCount;
    int32_t nextPiece;
    bool lineAtGapEnd;  // the line's text ends at a gap
};

int32_t DocumentOffset(const LineBuild& build, int32_t index) {
    return build.block->startOffset + index;
}

void WalkTo(const LineBuild& build, int32_t index) {
    kxSetWalkStyle(build.walk, DocumentOffset(build, index));
}

// The block index where the walk's style run ends.
int32_t StyleRunEnd(const LineBuild& build) {
    const FormatRun* next = build.walk->nextStyleRun;
    if (next == nullptr) return build.blockLength;
    return std::clamp(next->offset - build.block->startOffset, 0, build.blockLength);
}

std::span<LineStop> Stops(MemoryRef stops) {
    const std::span records = UseRecords<LineStop>(stops);
    UnuseMemory(stops);
    return records;
}

void ResetStops(MemoryRef stops) {
    SetMemorySize(stops, 1);
    LineStop* sentinel = Stops(stops).data();
    *sentinel = LineStop{};
    sentinel->index = stopSentinelIndex;
}

// Drops the stops after `index`, taking their extra advance back.
void DropStopsAfter(LineBuild& build, int32_t index) {
    const std::span stops = Stops(build.context->stopsRef);
    int32_t first = 0;
    while (stops[first].index <= index) ++first;
    const int32_t last = static_cast<int32_t>(stops.size()) - 1;  // the sentinel
    for (int32_t k = first; k < last; ++k) build.extra -= stops[k].advance - stops[k].width;
    if (last > first) DeleteMemory(build.context->stopsRef, first, last - first);
}

// The room before the next exclusion piece, from the line's left edge.
int32_t PieceLimit(const LineBuild& build) {
    if (build.pieces == nullptr || build.nextPiece >= build.pieceCount) return unlimitedWidth;
    return build.pieces[build.nextPiece].left - build.context->line.left;
}

// Narrows the area by the pieces that leave no room at its edges.
void NarrowAreaByPieces(LineBuild& build) {
    Rectangle& area = build.context->area;
    const Rectangle* pieces = build.pieces;
    if (build.pieceCount == 0) return;
    if (area.right <= pieces[build.pieceCount - 1].right) area.right = pieces[build.pieceCount - 1].left;
    if (pieces[0].left <= area.left) {
        area.left = pieces[0].right;
        build.nextPiece = 1;
    }
    const int32_t firstWidth =
        build.start < build.blockLength ? build.positions[build.start + 1] - build.positions[build.start] : 0;
    while (build.nextPiece < build.pieceCount && pieces[build.nextPiece].left - area.left < firstWidth) {
        area.left = std::max(area.left, pieces[build.nextPiece].right);
        ++build.nextPiece;
    }
}

void MakeStop(LineStop* stop, int32_t index, CharClass classes) {
    *stop = LineStop{};
    stop->index = index;
    stop->charClass = static_cast<uint16_t>(Raw(classes));
}

// A tab, a kept line break or a soft hyphen just measured, ending at `index`.
void AddCharacterStop(LineBuild& build, int32_t index, CharClass classes, int32_t charsLeft) {
    int32_t earlier = 0;
    LineStop* stop = FindStop(build.context->stopsRef, index, &earlier);
    MakeStop(stop, index, classes);
    const int32_t width = build.positions[index] - build.positions[index - 1];
    int32_t advance = 0;
    if (Has(classes, tab)) {
        LineLayoutContext* context = build.context;
        const int32_t xBefore = build.lineX + build.positions[index - 1] - build.x0 + build.extra;
        uint16_t tabIndex = 0;
        const int32_t x = build.par->procs.tabPositionProc(
            build.document, build.walk, xBefore, DocumentOffset(build, index), context->area.left, context->line.right,
            build.text + index, static_cast<int16_t>(std::min(charsLeft, 0x7FFF)),
            const_cast<int32_t*>(build.positions + index), &tabIndex);
        // The procedure may have grown the stops list.
        int32_t unused = 0;
        stop = FindStop(build.context->stopsRef, index, &unused);
        stop->tabIndex = tabIndex;
        advance = x - (xBefore - earlier);
    }
    stop->advance = advance;
    stop->width = width;
    build.extra += advance - width;
}

// A gap for the exclusion piece the text reached at `index`.
void AddGapStop(LineBuild& build, int32_t index) {
    int32_t earlier = 0;
    LineStop* stop = FindStop(build.context->stopsRef, index, &earlier);
    build.extra -= earlier;
    MakeStop(stop, index, CharClass{});
    const Rectangle& piece = build.pieces[build.nextPiece];
    stop->gapX = build.lineX + build.positions[index] - build.x0 + build.extra;
    stop->gapLimit = PieceLimit(build);
    stop->gapStart = piece.left;
    stop->advance = piece.right - stop->gapX;
    build.extra += stop->advance;
    ++build.nextPiece;
}

// Takes the blanks after a break into the line (they hang beyond its right edge).
void TakeTrailingBlanks(LineBuild& build, int32_t* index, int32_t* charsLeft) {
    while (*charsLeft > 0) {
        WalkTo(build, *index);
        const CharClass classes =
            build.walk->style->procs.charInfoProc(build.document, build.walk, build.text, build.block->startOffset,
                                                  build.start, build.blockLength, *index, trailingBlankQuery);
        if ((Has(classes, tab) && *index > build.start) || !HasAny(classes, blank | softHyphen)) return;
        ++*index;
        --*charsLeft;
        if (Has(classes, control)) return;
    }
}

// Where the walk through a line's characters stands.
struct MeasureCursor {
    int32_t index;
    int32_t charsLeft;
    int32_t overhang;    // of the style run in force
    int32_t runEnd;      // where that style run ends
    int32_t pieceLimit;  // the room before the next exclusion piece
    int32_t breakFrom;   // where the text that a break may go back into begins
};

// Takes the style run at the cursor's character: its overhang and where it ends.
void FollowStyleRun(const LineBuild& build, MeasureCursor& cursor) {
    WalkTo(build, cursor.index);
    cursor.overhang = build.walk->style->overhang;
    cursor.runEnd = StyleRunEnd(build);
}

// True when the character just measured ends the line inside it (a paragraph end, a line end the document
// does not join, a break, or a tab ending a table cell); a stop character otherwise gets its stop.
bool CharacterEndsLine(LineBuild& build, CharClass classes, bool keepsLineEnds, const MeasureCursor& cursor) {
    if (!HasAny(classes, ~blank)) return false;
    if (HasAny(classes, lineEndingClasses) && !(Has(classes, lineEnd) && keepsLineEnds)) return true;
    if (Has(classes, tab) && InTable(build.context)) {
        build.endsCell = true;
        return true;
    }
    if (HasAny(classes, stopClasses)) AddCharacterStop(build, cursor.index, classes, cursor.charsLeft);
    return false;
}

// The text passed the room at the cursor: the line-break procedure finds where the line ends and the blanks
// after it are taken. Answers where the visible text ends when the line ends there; -1 when the text only
// reached an exclusion piece and goes on after a gap.
int32_t BreakAtRoom(LineBuild& build, MeasureCursor& cursor, int32_t width, int32_t available) {
    DocumentRecord* document = build.document;
    LineLayoutContext* context = build.context;
    WalkTo(build, cursor.index);
    int32_t breakAt = cursor.index;
    const Bool16 cut = build.pieces != nullptr ? 1 : 0;
    build.hyphenated =
        document->procs.lineBreakProc(document, build.block, build.walk, build.text, cursor.breakFrom, &breakAt,
                                      context->positionsBase, context->classesBase, &build.breakExtra, cut);
    breakAt = std::clamp(breakAt, cursor.breakFrom, cursor.index);
    cursor.charsLeft += cursor.index - breakAt;
    cursor.index = breakAt;
    DropStopsAfter(build, cursor.index);
    const int32_t visibleEnd = cursor.index;
    TakeTrailingBlanks(build, &cursor.index, &cursor.charsLeft);
    if (width >= available || width < cursor.pieceLimit || build.pieces == nullptr ||
        build.nextPiece >= build.pieceCount)
        return visibleEnd;
    build.breakExtra = 0;
    build.hyphenated = 0;
    AddGapStop(build, cursor.index);
    cursor.pieceLimit = PieceLimit(build);
    cursor.breakFrom = cursor.index;
    FollowStyleRun(build, cursor);
    return -1;
}

// Walks the characters of the line until one ends it or the next would pass the room; sets build.end and the
// line's end x.
void MeasureLine(LineBuild& build, int32_t charsLeft) {
    DocumentRecord* document = build.document;
    LineLayoutContext* context = build.context;
    const bool noWrap = Has(document->attributes, DocumentAttribute::noWrap);
    const bool keepsLineEnds =
        Has(document->attributes, DocumentAttribute::lineEndJoinsParagraphEnd) && !InTable(context);
    const int32_t available =
        noWrap ? unlimitedWidth : context->line.Width() - context->cellInsets.left - context->cellInsets.right;
    MeasureCursor cursor{build.start, charsLeft, 0, 0, PieceLimit(build), build.start};
    FollowStyleRun(build, cursor);
    build.startOverhang = cursor.overhang;
    int32_t textEnd = -1;  // where the line's visible text ends, when not at the cursor

    while (cursor.charsLeft > 0) {
        const CharClass classes = ClassWord(build.classes, cursor.index);
        ++cursor.index;
        --cursor.charsLeft;
        if (CharacterEndsLine(build, classes, keepsLineEnds, cursor)) {
            textEnd = cursor.index - 1;
            break;
        }
        if (cursor.index >= cursor.runEnd && cursor.index < build.blockLength) FollowStyleRun(build, cursor);
        const int32_t width = build.positions[cursor.index] - build.x0 + build.extra + cursor.overhang;
        if (width < available && width < cursor.pieceLimit) continue;
        textEnd = BreakAtRoom(build, cursor, width, available);
        if (textEnd >= 0) break;
    }
    build.end = cursor.index;
    const int32_t visible = textEnd >= 0 ? textEnd : cursor.index;
    build.lineEndX =
        build.lineX + build.positions[visible] - build.x0 + build.extra + build.breakExtra + build.startOverhang;
}

// The paragraph record of the walk has full justification and the run has a blank before a later non-blank.
bool HasJustifiedBlanks(const LineBuild& build, int32_t from, int32_t to) {
    bool blankSeen = false;
    for (int32_t k = from; k < to; ++k) {
        const bool isBlank = Has(ClassWord(build.classes, k), blank);
        if (blankSeen && !isBlank) return true;
        blankSeen = blankSeen || isBlank;
    }
    return false;
}

// The block index of the next link boundary after `index` in the list cursor `link`, or `limit`.
int32_t LinkBoundary(const LineBuild& build, const HyperlinkRecord* link, int32_t index, int32_t limit) {
    // The list ends with a record at the text length plus 2, which is no boundary.
    if (link == nullptr || link->startOffset >= build.document->textLength || link->endOffset <= link->startOffset)
        return limit;
    const int32_t offset = DocumentOffset(build, index);
    const int32_t edge = link->startOffset > offset ? link->startOffset : link->endOffset;
    if (edge <= offset) return limit;
    return std::min(limit, edge - build.block->startOffset);
}

void SetRunFlags(const LineBuild& build, LinePoint* point) {
    const StyleInfo* style = build.walk->style;
    if (Has(style->flags, StyleFlags::invisible)) point->flags = point->flags | LinePointFlags::invisibleRun;
    if (Has(style->flags, StyleFlags::rightToLeft)) point->flags = point->flags | LinePointFlags::rightToLeft;
    if (Has(build.document->attributes, DocumentAttribute::hideHiddenText) &&
        AttributeWord(*style, StyleAttribute::hidden) != 0)
        point->flags = point->flags | LinePointFlags::hiddenRun;
}

// Opens the record of the run that starts at `s`, on the line and as wide as nothing yet.
void OpenRun(const LineBuild& build, LinePoint* point, int32_t s, int32_t lineX) {
    const LineLayoutContext* context = build.context;
    point->bounds.top = context->line.top;
    point->bounds.bottom = context->line.bottom;
    point->bounds.left = point->bounds.right = lineX + build.positions[s] - build.x0;
    point->extra = 0;
    point->textTop = 0;
    point->areaIndex = context->areaNumber;
    SetRunFlags(build, point);
}

// The characters the run at `s` may take: a nested text's mark alone, else up to the next mark, the end of the
// style run, a link boundary or the next stop. The run's height goes into the line's.
int32_t RunLimit(LineBuild& build, LinePoint* point, int32_t s, uint16_t onLine, int32_t nextStop) {
    LineLayoutContext* context = build.context;
    int32_t n = build.end - s;
    NestedTextRef nested = nullptr;
    if (HasAll(ClassWord(build.classes, s), nestedMark)) {
        n = 1;
        nested = NestedTextOfMark(context, s);
        point->extra = pointExtraNestedText;
    } else if (build.classes != nullptr) {
        n = std::max(FindNestedTextMark(build.classes + s, n), 1);
    }
    AddRunHeight(build.document, context, &build.ascent, &build.descent, &build.leading, point, onLine, &context->line,
                 nested);
    int32_t limit = std::min(s + n, StyleRunEnd(build));
    limit = LinkBoundary(build, build.walk->sourceLink, s, limit);
    limit = LinkBoundary(build, build.walk->targetLink, s, limit);
    if (nextStop > s) limit = std::min(limit, nextStop);
    return std::max(limit - s, 1);
}

// The line-length procedure may end the line inside the run; answers the characters the run keeps.
int32_t KeepLineLength(LineBuild& build, LinePoint* point, int32_t s, int32_t n, int32_t lineX) {
    DocumentRecord* document = build.document;
    const int32_t fits = build.end - s;
    const int32_t k = document->procs.lineLengthProc(document, build.context, build.text, point, s, fits);
    if (k < fits) {
        build.end = s + std::max(k, 0);
        build.lineEndX = lineX + build.positions[build.end] - build.x0 + build.startOverhang;
        build.hyphenated = 0;
    }
    return std::min(n, std::max(k, 0));
}

// The run ends at the stop `at`: a gap closes the piece before it at the gap's start, a tab or kept break
// adds its advance to the run and to the rest of the line. True for a gap.
bool CloseRunAtStop(LineBuild& build, LinePoint* point, const LineStop& at, int32_t pieceFirstLeft, int32_t* lineX) {
    const bool gap = at.charClass == 0;
    if (gap) {
        point->bounds.right = at.gapX;
        build.piece.left = pieceFirstLeft;
        build.piece.right = at.gapStart;
    } else {
        point->bounds.right += at.advance - at.width;
    }
    point->extra = at.tabIndex;
    point->flags = point->flags | (Has(static_cast<CharClass>(at.charClass), tab) ? LinePointFlags::endsTableCell
                                                                                  : LinePointFlags::endsAtSpecial);
    *lineX += at.advance - at.width;
    return gap;
}

// Commits the run's record and opens the next at `s`; after a gap, the records since the last one go to the
// adjust procedure as one piece and a new piece begins.
LinePoint* NextRunRecord(LineBuild& build, LinePoint* point, int32_t s, int32_t lineX, bool afterGap) {
    LineLayoutContext* context = build.context;
    point = CommitLinePoint(context, point);
    ++build.pending;
    point->offset = static_cast<uint16_t>(s);
    point->flags = LinePointFlags::valid;
    if (afterGap) {
        AdjustLinePiece(build.document, context, &build.piece, build.pending, build.par);
        build.pending = 0;
        build.piece.left = lineX + build.positions[s] - build.x0;
        build.piece.right = context->line.right;
    }
    return point;
}

// Splits the measured line into runs: one record per style run, link state, stop and nested text. Answers the
// line's last record.
LinePoint* BuildRuns(LineBuild& build) {
    LineLayoutContext* context = build.context;
    const std::span stops = Stops(context->stopsRef);
    size_t stop = 0;
    LinePoint* point = context->point;
    uint16_t onLine = 0;
    int32_t s = build.start;
    int32_t lineX = build.lineX;
    int32_t pieceFirstLeft = lineX + build.positions[s] - build.x0;
    bool afterGap = false;
    while (s < build.end) {
        WalkTo(build, s);
        OpenRun(build, point, s, lineX);
        if (onLine == 0 || afterGap) pieceFirstLeft = point->bounds.left;
        afterGap = false;
        const int32_t n = KeepLineLength(build, point, s, RunLimit(build, point, s, onLine, stops[stop].index), lineX);
        if (n == 0) break;

        const int32_t runStart = s;
        s += n;
        if (build.par->justification == Justification::full && HasJustifiedBlanks(build, runStart, s))
            point->flags = point->flags | LinePointFlags::justifiedBlanks;
        point->bounds.right = lineX + build.positions[s] - build.x0;
        if (stop + 1 < stops.size() && s == stops[stop].index) {
            afterGap = CloseRunAtStop(build, point, stops[stop], pieceFirstLeft, &lineX);
            ++stop;
        }
        if (AttributeWord(*build.walk->style, StyleAttribute::horizontalRule) != 0) {
            point->bounds.right = context->area.right;
            build.lineEndX = context->area.right;
        }
        if (s >= build.end) break;
        point = NextRunRecord(build, point, s, lineX, afterGap);
        ++onLine;
    }
    build.lineAtGapEnd = afterGap;
    return point;
}

// Marks the end of the line on its last record from the class of its last character.
void FinishLastRecord(LineBuild& build, LinePoint* last) {
    DocumentRecord* document = build.document;
    const bool joinsLineEnds = Has(document->attributes, DocumentAttribute::lineEndJoinsParagraphEnd);
    if (!Has(last->flags, LinePointFlags::hiddenRun)) last->flags = last->flags | LinePointFlags::lineEnd;
    if (build.hyphenated != 0) last->flags = last->flags | LinePointFlags::hyphenated;
    if (build.endsCell) last->flags = last->flags | LinePointFlags::endsTableCell;
    if (build.end > build.start) {
        const CharClass classes = ClassWord(build.classes, build.end - 1);
        if (Has(classes, paragraphEnd)) {
            last->flags = last->flags | LinePointFlags::endsWithParagraph;
            if (joinsLineEnds && build.end < build.blockLength && Has(ClassWord(build.classes, build.end), lineEnd)) {
                ++build.end;
                last->flags = last->flags | LinePointFlags::endsWithLineBreak;
            }
        } else if (Has(classes, lineEnd)) {
            if (!joinsLineEnds) last->flags = last->flags | LinePointFlags::endsWithLineBreak;
        } else if (Has(classes, containerBreak)) {
            last->flags = last->flags | LinePointFlags::endsWithContainerBreak;
        } else if (Has(classes, pageBreak)) {
            last->flags = last->flags | LinePointFlags::endsWithPageBreak;
        }
    }
    last->bounds.right = build.lineEndX;
}

// In the last rectangle of its page nothing wider comes: a line that took nothing takes one character.
void ForceProgress(LineBuild& build, LinePoint* last) {
    const LineLayoutContext* context = build.context;
    if (build.end > build.start || build.start >= build.blockLength || build.pieces != nullptr) return;
    const bool lastRect =
        context->areaNumber == context->lastArea ||
        (context->areaRects != nullptr && context->areaRect == context->areaRects + context->lastArea);
    if (!lastRect) return;
    WalkTo(build, build.start);
    const int32_t unit = int32_t{build.walk->style->extraBytesPerChar} + 1;
    build.end = build.start + std::min(unit, build.blockLength - build.start);
    last->flags = last->flags | LinePointFlags::lineEnd;
    last->bounds.right = build.lineX + build.positions[build.end] - build.x0;
}

// After the runs: the piece that holds the records since the last gap goes to the adjust procedure.
void AdjustLastPiece(LineBuild& build, LinePoint* last) {
    DocumentRecord* document = build.document;
    LineLayoutContext* context = build.context;
    if (build.pending == 0) return;
    build.piece.top = context->line.top;
    build.piece.bottom = context->line.bottom;
    if (build.lineAtGapEnd) {
        const std::span stops = Stops(context->stopsRef);
        for (const LineStop& stop : stops) {
            if (stop.index != build.end || stop.charClass != 0) continue;
            last->bounds.right = stop.gapX;
            build.piece.right = build.piece.left + stop.gapLimit;
        }
    } else {
        int32_t lowest = 0;
        const int32_t count =
            kxCutLineByExclusions(document, &build.piece, document->globals->minLineWidth, &lowest,
                                  DocumentOffset(build, build.start), context->parFlags, context->piecesRef);
        if (count > 0) {
            const Rectangle first = UseRecords<Rectangle>(context->piecesRef)[0];
            UnuseMemory(context->piecesRef);
            if (first.left > build.piece.left && first.left < build.piece.right) build.piece.right = first.left;
        }
    }
    AdjustLinePiece(document, context, &build.piece, build.pending, build.par);
}

// Clears what an earlier attempt at the line left in the build.
void ResetAttempt(LineBuild& build) {
    build.start = build.context->point->offset;
    build.end = build.start;
    build.extra = build.breakExtra = 0;
    build.hyphenated = 0;
    build.endsCell = false;
    build.lineAtGapEnd = false;
    build.pending = 0;
    build.nextPiece = 0;
    ResetStops(build.context->stopsRef);
    build.x0 = build.positions[build.start];
}

// Opens the line's first record and the line itself: the area narrowed by the pieces in force and by the
// paragraph's indents, with no height yet.
void OpenLine(LineBuild& build, LinePoint* point) {
    LineLayoutContext* context = build.context;
    point->flags = LinePointFlags::valid | LinePointFlags::lineStart;
    if (Has(context->lineFlags, LinePointFlags::endsWithParagraph | LinePointFlags::endsWithContainerBreak))
        point->flags = point->flags | LinePointFlags::paragraphStart;
    point->areaIndex = context->areaNumber;
    point->extra = 0;
    point->cellNumber = context->cellNumber;
    if (build.pieces != nullptr) NarrowAreaByPieces(build);

    context->line = context->area;
    AddParIndents(build.document, context, &context->line, point);
    context->line.bottom = context->line.top;
    context->lineHeight = 0;
    build.ascent = build.descent = build.leading = 0;
    build.lineX = context->line.left + context->cellInsets.left;
    build.piece = context->line;
}

// A line with no characters to take: one empty record with the height of the style in force.
void BuildEmptyLine(LineBuild& build, LinePoint* point) {
    LineLayoutContext* context = build.context;
    point->flags = point->flags | LinePointFlags::lineEnd;
    point->bounds = context->line;
    point->bounds.right = context->line.left;
    WalkTo(build, build.start);
    AddRunHeight(build.document, context, &build.ascent, &build.descent, &build.leading, point, 0, &context->line,
                 nullptr);
    build.lineEndX = context->line.left;
}

// Commits the line's last record and opens the record after it at the line's end; the context's cursors move
// past the characters taken. Answers them.
int32_t CloseAttempt(LineBuild& build, LinePoint* last) {
    LineLayoutContext* context = build.context;
    context->prevLineFlags = context->lineFlags;
    context->lineFlags = last->flags;
    LinePoint* next = CommitLinePoint(context, last);
    ++build.pending;
    context->savedNextOffset = next->offset;
    context->savedInsetsArea = context->insetsArea;
    next->offset = static_cast<uint16_t>(build.end);
    next->cellNumber = context->cellNumber;
    next->cellFill = 0;
    const int32_t taken = build.end - build.start;
    if (context->positions != nullptr) context->positions += taken;
    if (context->classes != nullptr) context->classes += taken;
    context->lineChars = taken;
    return taken;
}

// One attempt at the line. Answers the characters it took.
int32_t BuildAttempt(LineBuild& build) {
    LineLayoutContext* context = build.context;
    LinePoint* point = context->point;
    ResetAttempt(build);
    const int32_t charsLeft = std::clamp(std::min(context->maxLineChars, build.blockLength - build.start), 0,
                                         std::max(build.blockLength - build.start, 0));
    OpenLine(build, point);
    LinePoint* last = point;
    if (charsLeft == 0) {
        BuildEmptyLine(build, point);
    } else {
        MeasureLine(build, charsLeft);
        last = BuildRuns(build);
        FinishLastRecord(build, last);
    }
    ForceProgress(build, last);
    return CloseAttempt(build, last);
}

// The line starts a paragraph: the flags of the paragraph that ends just before it.
uint16_t PreviousParagraphFlags(LineLayoutContext* context) {
    StyleWalk* walk = context->walk;
    if (!Has(context->lineFlags, LinePointFlags::endsWithParagraph) || walk->offset <= 0 || walk->par == nullptr)
        return 0;
    const int32_t offset = walk->offset;
    kxSetWalkStyle(walk, offset - 1);
    const uint16_t flags = Raw(walk->par->flags);
    kxSetWalkStyle(walk, offset);
    return flags;
}

// Builds the line until the exclusion area lets it stand: a line that an exclusion cuts is built again
// within the pieces it leaves, and one that finds no room there moves below the exclusion.
void BuildAroundExclusions(LineBuild& build) {
    DocumentRecord* document = build.document;
    LineLayoutContext* context = build.context;
    TextBlock* block = build.block;
    const int32_t minimum = document->globals->minLineWidth;
    int32_t lowest = 0;
    int32_t pieceCount = 0;
    bool inForce = false;
    for (int attempt = 1;; ++attempt) {
        build.pieces = nullptr;
        build.pieceCount = 0;
        if (inForce) {
            build.pieces = UseRecords<Rectangle>(context->piecesRef).data();
            UnuseMemory(context->piecesRef);
            build.pieceCount = pieceCount;
        }
        const int32_t lineStart = DocumentOffset(build, context->point->offset);
        const int32_t taken = BuildAttempt(build);
        if (attempt >= maxLineAttempts) break;
        if (!inForce) {
            if (taken == 0) break;
            pieceCount = kxCutLineByExclusions(document, &context->line, minimum, &lowest, lineStart, context->parFlags,
                                               context->piecesRef);
            if (pieceCount == 0) break;
            const bool tooNarrow = context->line.Width() < minimum;
            ResetLine(document, context);
            block->flags = block->flags | TextBlockFlags::wrapsExclusion;
            inForce = !tooNarrow;
            if (tooNarrow) {
                context->area.top = lowest;
                MoveLineBelow(document, context);
            }
        } else {
            if (taken != 0) break;
            inForce = false;
            ResetLine(document, context);
            context->area.top = lowest;
            MoveLineBelow(document, context);
        }
        WalkTo(build, context->point->offset);
    }
}

}  // namespace

void kxDefaultParBuildLineProc(DocumentRecord* document, LineLayoutContext* context) {
    TextBlock* block = context->block;
    context->parFlags = PreviousParagraphFlags(context);
    LineBuild build{};
    build.document = document;
    build.context = context;
    build.walk = context->walk;
    build.block = block;
    build.par = context->walk->par != nullptr ? context->walk->par : &document->globals->defaultPar;
    build.blockLength = block->endOffset - block->startOffset;
    build.positions = context->positionsBase;
    build.classes = context->classesBase;
    kxMoveAnchoredAreas(document, context);

    const bool ownStops = context->stopsRef == nullptr;
    if (ownStops) context->stopsRef = kxAllocateNewRef(document->globals->memGlobals, sizeof(LineStop), 1, 8, true);
    build.text = block->textRef != nullptr ? static_cast<const uint8_t*>(UseMemory(block->textRef)) : nullptr;

    BuildAroundExclusions(build);
    build.pieces = nullptr;
    AdjustLastPiece(build, context->point - 1);
    if (context->repeatingPages != 0 && context->line.Height() > context->pageBounds.Height())
        context->line.bottom = context->line.top + context->pageBounds.Height();
    WalkTo(build, build.end);
    if (build.text != nullptr) UnuseMemory(block->textRef);
    if (ownStops) context->stopsRef = DisposeMemory(context->stopsRef);
}

void AddRunHeight(DocumentRecord* document, LineLayoutContext* context, int16_t* ascent, int16_t* descent,
                  int16_t* leading, LinePoint* run, uint16_t before, Rectangle* line, NestedTextRef nested) {
    StyleWalk* walk = context->walk;
    const StyleInfo* style = walk->style;
    const ParInfo* par = walk->par != nullptr ? walk->par : &document->globals->defaultPar;
    if (Has(document->attributes, DocumentAttribute::hideHiddenText) &&
        AttributeWord(*style, StyleAttribute::hidden) != 0)
        return;
    StyleInfo sized{};
    if (AttributeWord(*style, StyleAttribute::overlayStyle) != 0) {
        kxGetEffectiveStyle(document, &sized, style, nullptr, 0);
        style = &sized;
    } else if (AttributeWord(*style, StyleAttribute::relativeSize) != 0 ||
               AttributeWord(*style, StyleAttribute::nestedShrink) != 0) {
        sized = *style;
        sized.pointSize = kxStylePointSize(document, style);
        AttributeWord(sized, StyleAttribute::relativeSize) = 0;
        AttributeWord(sized, StyleAttribute::nestedShrink) = 0;
        FontInfo font = *walk->font;
        sized.procs.installProc(document, &sized, &font);
        style = &sized;
    }
    int32_t runAscent = style->ascent + style->extraAscent + static_cast<int16_t>(context->cellInsets.top);
    int32_t runDescent = style->descent + static_cast<int16_t>(context->cellInsets.bottom);
    const int32_t runLeading = std::max(style->leading + style->extraLeading + par->extraLineSpace, 0);
    if (style->extraLeading < 0) runDescent = std::max(runDescent + style->extraLeading, 0);
    int32_t superShift = AttributeWord(*style, StyleAttribute::superscript);
    int32_t subShift = AttributeWord(*style, StyleAttribute::subscript);
    if (style->shiftInPercent == 1) {
        superShift = (runAscent + runDescent) * superShift / 100;
        subShift = (runAscent + runDescent) * subShift / 100;
    }
    context->lineHeight =
        static_cast<int16_t>(std::max<int32_t>(context->lineHeight, runAscent + runDescent + runLeading));
    const int32_t oldHeight = *ascent + *descent + *leading;

    if (nested != nullptr) {
        NestedTextContext* text = UseRecord<NestedTextContext>(nested);
        subShift += text->baselineShift;
        if (Has(text->placement, NestedTextPlacement::descentBelowLine)) {
            subShift += text->descent;
            if (text->parentText != nullptr) {
                UseRecord<NestedTextContext>(text->parentText)->baselineShift = static_cast<int16_t>(subShift);
                UnuseMemory(text->parentText);
            }
        }
        runAscent = std::max<int32_t>(runAscent, text->ascent);
        runDescent = std::max<int32_t>(runDescent, text->descent + subShift);
        UnuseMemory(nested);
    }

    const int32_t growth = std::max<int32_t>(runDescent - *descent, 0) + std::max<int32_t>(runLeading - *leading, 0);
    *ascent = static_cast<int16_t>(std::max<int32_t>(*ascent, runAscent));
    *descent = static_cast<int16_t>(std::max<int32_t>(*descent, runDescent));
    *leading = static_cast<int16_t>(std::max<int32_t>(*leading, runLeading));

    int32_t height = *ascent + *descent + *leading;
    int32_t leadingUsed = *leading;
    if (par->minLineHeight > height) {
        height = par->minLineHeight;
        leadingUsed = 0;
    } else if (par->lineHeight != 0 && par->lineHeight > height) {
        height = par->lineHeight;
    }
    if (height < oldHeight && par->lineHeight == 0) height = oldHeight;

    const int32_t oldBottom = line->bottom;
    line->bottom = line->top + height;
    if (growth != 0 || line->bottom != oldBottom) {
        for (uint16_t k = 1; k <= before; ++k) {
            run[-k].bounds.bottom = line->bottom;
            run[-k].textTop = static_cast<int16_t>(run[-k].textTop + growth);
        }
    }
    run->textTop = static_cast<int16_t>(leadingUsed + *descent + superShift - subShift);
    run->bounds.bottom = line->bottom;
}

LinePoint* CommitLinePoint(LineLayoutContext* context, LinePoint* point) {
    if ((context->lineRecordCount != 0 || !Has(point->flags, LinePointFlags::lineStart)) &&
        point->bounds.right < point->bounds.left)
        std::swap(point->bounds.left, point->bounds.right);
    ++context->lineRecordCount;
    if (context->freePoints > 0) --context->freePoints;
    if (context->freePoints == 0) {
        auto* base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
        const auto index = point - base;
        UnuseMemory(context->pointsRef);
        AppendMemory(context->pointsRef, pointGrowth, true);
        base = static_cast<LinePoint*>(UseMemory(context->pointsRef));
        UnuseMemory(context->pointsRef);
        point = base + index;
        context->freePoints = pointGrowth;
    }
    context->point = point + 1;
    context->point->cellNumber = context->cellNumber;
    context->point->cellFill = 0;
    return context->point;
}

LineStop* FindStop(MemoryRef stops, int32_t index, int32_t* earlierExtra) {
    const std::span records = Stops(stops);
    const auto at = std::ranges::lower_bound(records, index, {}, &LineStop::index);
    if (at != records.end() && at->index == index) {
        *earlierExtra = at->advance - at->width;
        return &*at;
    }
    *earlierExtra = 0;
    const auto position = static_cast<int32_t>(at - records.begin());
    auto* inserted = static_cast<LineStop*>(InsertMemory(stops, position, 1));
    UnuseMemory(stops);
    MakeStop(inserted, index, CharClass{});
    return inserted;
}

void AdjustLinePiece(DocumentRecord* document, LineLayoutContext* context, Rectangle* piece, uint16_t count,
                     ParInfo* par) {
    piece->bottom = context->line.bottom;
    document->procs.adjustLineProc(document, context, context->point - count, count, piece, par);
    context->line.bottom = piece->bottom;
}

void MoveLineBelow(DocumentRecord* document, LineLayoutContext* context) {
    const int32_t top = context->area.top;
    context->line.top = context->line.bottom = top;
    for (int step = 0; step < maxAreaSteps; ++step) {
        if (context->areaRect == nullptr) return;
        const int32_t bottom = context->areaRect->bottom + context->pageOffset.v - context->insets.bottom;
        const bool lastArea = context->repeatingPages == 0 && context->areaNumber >= context->lastArea;
        if (bottom > top || lastArea) return;
        const int32_t before = context->areaNumber;
        AdvanceLine(document, context);
        if (context->areaNumber == before) return;
        context->line.top = context->line.bottom = context->area.top;
    }
}

int32_t kxComputeTabOrigin(DocumentRecord* document, int32_t lineLeft) {
    int32_t base = document->tabBase;
    if (base < 0) {
        Rectangle bounds{};
        GetShapeBounds(document->pageArea, &bounds);
        base = base == -1 ? bounds.left : lineLeft;
    }
    Rectangle insets{};
    if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) insets = document->docInfo.extraMargins;
    document->procs.pageInsetsProc(document, 0, &insets);
    return base + insets.left;
}

uint16_t FindNextTabStop(StyleWalk* walk, int32_t tabBase, int32_t right, int32_t x, TabStop* stop) {
    const ParInfo* par = walk->par;
    const int32_t hanging = par->leftIndent + tabBase + std::max(par->firstIndent, 0);
    const int count = std::min<int>(par->tabCount, maxTabStops);
    int best = -1;
    for (int k = 0; k < count; ++k) {
        const int32_t position = par->tabs[k].position + tabBase;
        if (position > x && position < right && (best < 0 || position < par->tabs[best].position + tabBase)) best = k;
    }
    const TabStop hangingStop{Raw(TabKind::left), hanging - tabBase, 0, 0};
    if (best >= 0) {
        if (hanging > 0 && hanging > x && hanging < par->tabs[best].position + tabBase) {
            *stop = hangingStop;
            return 0;
        }
        *stop = par->tabs[best];
        return static_cast<uint16_t>(pointExtraTab + best);
    }
    if (hanging < 1 || hanging <= x) {
        const int32_t spacing = par->tabSpacing != 0 ? par->tabSpacing : 1;
        *stop = TabStop{Raw(TabKind::left), ((x - tabBase) / spacing + 1) * spacing, 0, 0};
    } else {
        *stop = hangingStop;
    }
    return 0;
}

int32_t kxDefaultParTabPositionProc(DocumentRecord* document, StyleWalk* walk, int32_t xBefore, int32_t offsetAfter,
                                    int32_t left, int32_t right, const uint8_t* textAfter, int16_t charsLeft,
                                    int32_t* positions, uint16_t* tabIndex) {
    const ParInfo* par = walk->par;
    if (par->tableColumns != 0) return xBefore;
    if (Has(document->attributes, DocumentAttribute::fixedTabs)) return xBefore + par->tabSpacing;
    const int32_t base = kxComputeTabOrigin(document, left);
    TabStop stop{};
    *tabIndex = FindNextTabStop(walk, base, right, xBefore + 1, &stop);
    const int32_t at = stop.position + base;
    const auto kind = static_cast<TabKind>(stop.kind & 0xFF);
    if (kind == TabKind::left) return at;

    StyleWalk copy = *walk;
    kxSetWalkStyle(&copy, offsetAfter);
    int32_t counted = 0;
    while (counted < charsLeft) {
        const CharClass classes = copy.style->procs.charInfoProc(document, &copy, textAfter, offsetAfter, 0, charsLeft,
                                                                 counted, alignedTextQuery);
        if (HasAny(classes, tab | control)) break;
        if (kind == TabKind::decimal && Has(classes, decimalPoint)) break;
        ++counted;
        kxWalkStyle(&copy, 1);
    }
    if (counted == 0) return at;
    int32_t width = positions[counted] - positions[0];
    if (kind == TabKind::centre) width /= 2;
    return std::max(at - width, xBefore);
}

}  // namespace kx
