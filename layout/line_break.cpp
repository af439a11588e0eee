/*
 * Finds where an overfull line breaks by walking back from the character that overflowed to a
 * break class, settling the exact index around blanks and soft hyphens, then applying the far-east
 * start and end rules, and cutting a long word as a last resort. The helpers share one BreakText
 * and move its StyleWalk as they ask for classes, so a caller has to set the walk again
 * afterwards. The remaining default procedures supply the character classes those rules read, or
 * leave layout unchanged. Page ends are decided from line flags and paragraph records. A block's
 * closing point is first moved clear of exclusions, then mirrored, then carried to the next area.
 */
#include "layout/line_break.h"

#include "document/formats/runs.h"
#include "document/formats/style_walk.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "layout/fit_lines.h"
#include "layout/page_areas.h"
#include "layout/right_to_left.h"
#include "memory/geometry.h"

namespace kx {
namespace {

using enum CharClass;

// The far-east lists, by character set. A code is a single byte, or lead byte * 256 + trail byte.
constexpr uint16_t shiftJisNoStart[] = {
    0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003F, 0x005D, 0x007D, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A7,
    0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00DE, 0x00DF, 0x8141, 0x8142, 0x8143, 0x8144,
    0x8145, 0x8146, 0x8147, 0x8148, 0x8149, 0x814A, 0x814B, 0x8152, 0x8153, 0x8154, 0x8155, 0x8158, 0x815B, 0x8166,
    0x8168, 0x816A, 0x816C, 0x816E, 0x8170, 0x8172, 0x8174, 0x8176, 0x8178, 0x817A, 0x818B, 0x818C, 0x818D, 0x818E,
    0x8191, 0x8193, 0x81F1, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340,
    0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396, 0};
constexpr uint16_t shiftJisNoEnd[] = {0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0x00A2, 0x8165,
                                      0x8167, 0x8169, 0x816B, 0x816D, 0x816F, 0x8171, 0x8173,
                                      0x8175, 0x8177, 0x8179, 0x818F, 0x8190, 0x8192, 0};
constexpr uint16_t hangeulNoStart[] = {0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
                                       0x007D, 0xA1A2, 0xA1AF, 0xA1B1, 0xA1B3, 0xA1B5, 0xA1B7, 0xA1B9, 0xA1BB,
                                       0xA1BD, 0xA1C6, 0xA1C7, 0xA1C8, 0xA1C9, 0xA1CB, 0xA3A1, 0xA3A5, 0xA3A9,
                                       0xA3AC, 0xA3AE, 0xA3BA, 0xA3BB, 0xA3BF, 0xA3DC, 0xA3DD, 0xA3FD, 0};
constexpr uint16_t hangeulNoEnd[] = {0x0028, 0x005B, 0x005C, 0x007B, 0xA1AE, 0xA1B0, 0xA1B2, 0xA1B4, 0xA1B6,
                                     0xA1B8, 0xA1BA, 0xA1BC, 0xA3A4, 0xA3A8, 0xA3DB, 0xA3DC, 0xA3FB, 0};
constexpr uint16_t gb2312NoStart[] = {0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
                                      0xA1A2, 0xA1A3, 0xA1A4, 0xA1A5, 0xA1A6, 0xA1A7, 0xA1A8, 0xA1A9, 0xA1AA,
                                      0xA1AB, 0xA1AC, 0xA1AD, 0xA1AF, 0xA1B1, 0xA1B3, 0xA1B5, 0xA1B7, 0xA1B9,
                                      0xA1BB, 0xA1BD, 0xA1BF, 0xA1C3, 0xA3A1, 0xA3A2, 0xA3A7, 0xA3A9, 0xA3AC,
                                      0xA3AE, 0xA3BA, 0xA3BB, 0xA3BF, 0xA3DD, 0xA3E0, 0xA3FC, 0xA3FD, 0};
constexpr uint16_t gb2312NoEnd[] = {0x0028, 0x005B, 0x007B, 0xA1AE, 0xA1B0, 0xA1B2, 0xA1B4, 0xA1B6, 0xA1B8,
                                    0xA1BA, 0xA1BC, 0xA1BE, 0xA3A8, 0xA3AE, 0xA3B0, 0xA3B1, 0xA3B2, 0xA3B3,
                                    0xA3B4, 0xA3B5, 0xA3B6, 0xA3B7, 0xA3B8, 0xA3B9, 0xA3DB, 0xA3FB, 0};
constexpr uint16_t big5NoStart[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0xA141, 0xA142, 0xA143, 0xA144,
    0xA145, 0xA146, 0xA147, 0xA148, 0xA149, 0xA14A, 0xA14B, 0xA14C, 0xA14D, 0xA14E, 0xA14F, 0xA150, 0xA151,
    0xA152, 0xA153, 0xA154, 0xA155, 0xA156, 0xA157, 0xA158, 0xA159, 0xA15A, 0xA15B, 0xA15C, 0xA15E, 0xA160,
    0xA162, 0xA164, 0xA166, 0xA168, 0xA16A, 0xA16C, 0xA16E, 0xA170, 0xA172, 0xA174, 0xA176, 0xA178, 0xA17A,
    0xA17C, 0xA17E, 0xA1A2, 0xA1A4, 0xA1A6, 0xA1A8, 0xA1AA, 0xA1AC, 0};
constexpr uint16_t big5NoEnd[] = {0x0028, 0x005B, 0x007B, 0xA15D, 0xA15F, 0xA161, 0xA163, 0xA165, 0xA167,
                                  0xA169, 0xA16B, 0xA16D, 0xA16F, 0xA171, 0xA173, 0xA175, 0xA177, 0xA179,
                                  0xA17B, 0xA17D, 0xA1A1, 0xA1A3, 0xA1A5, 0xA1A7, 0xA1A9, 0xA1AB, 0};

// The same numbers as the Windows font charset values; they are compared with the charset bits of
// FontInfo::charsetFlags.
constexpr int32_t shiftJisCharSet = 128;
constexpr int32_t hangeulCharSet = 129;
constexpr int32_t gb2312CharSet = 134;
constexpr int32_t big5CharSet = 136;

// True when none of `bits` is set. With empty `bits` it is true for any word, which is how an
// empty soft-hyphen mask switches those breaks off.
bool Lacks(CharClass word, CharClass bits) {
    return (word & bits) == CharClass{};
}

// Where a break search runs: the block's text and the walk over it.
struct BreakText {
    DocumentRecord* document;
    StyleWalk* walk;
    const uint8_t* text;
    int32_t textOffset;  // of text[0]
    // The break procedure sets this to the line start, so stepping back over a character never
    // looks into the line before.
    int32_t boundary;    // an index known to start a character
    int32_t length;      // bytes of text
};

// The classes of text[index], the walk moved there.
CharClass ClassAt(const BreakText& at, int32_t index, CharClass mask) {
    // An index outside the text has no classes and leaves the walk where it was. Loops that run up
    // to the end of the text rely on this to stop there.
    if (index < 0 || index >= at.length) return CharClass{};
    // The class procedure belongs to the style at the index, so the walk has to be moved before it
    // is called.
    kxSetWalkStyle(at.walk, at.textOffset + index);
    return at.walk->style->procs.charInfoProc(at.document, at.walk, at.text, at.textOffset, at.boundary, at.length,
                                              index, mask);
}

bool InsideCharacter(const BreakText& at, int32_t index) {
    return !Lacks(ClassAt(at, index, insideCharacter), insideCharacter);
}

CharClass StepBack(const BreakText& at, int32_t* index, CharClass classes) {
    return kxStepBackCharacter(at.document, at.walk, at.text, at.textOffset, at.boundary, at.length, index, classes);
}

// Looks back from `*offset` for a break point, passing over runs that do not break inside. Answers true with
// the break's classes in `*found` when one was found; false (with `*offset` where the search stopped) when the
// far-east rules take over.
bool SearchBreakPoint(const BreakText& at, int32_t lineStart, CharClass softMask, StyleFlags following, int32_t* offset,
                      CharClass* found) {
    // The index is lowered before each test, so the first character asked is the one that
    // overflowed, at `*offset - 1`, and the last is the one at lineStart.
    while (*offset > lineStart) {
        --*offset;
        kxSetWalkStyle(at.walk, at.textOffset + *offset);
        const StyleFlags flags = at.walk->style->flags;
        if (Has(flags, StyleFlags::breaksAtRunEdges)) {
            if (Has(flags, StyleFlags::noBreak)) continue;
            // The search has walked back to the first character of such a run, so the break falls
            // before the run. With a run at 10 to 13 and an overflow at 12, it passes 12 and 11
            // and stops with 10.
            if (at.walk->styleRun->offset == at.textOffset + *offset) return false;
            // The overflow came in an ordinary run after this one, so the break falls just after
            // this run: for a run at 10 to 13 first met at 13, the offset becomes 14. When the
            // overflow came in a run with this flag, the search goes on towards its start.
            if (!Has(following, StyleFlags::breaksAtRunEdges)) {
                ++*offset;
                return false;
            }
            continue;
        }
        if (Has(flags, StyleFlags::noBreak)) continue;
        CharClass classes = ClassAt(at, *offset, lineBreakClasses);
        if (!Lacks(classes, insideCharacter)) {
            // kxStepBackCharacter lowers the index before it asks, so one is added first. For a
            // two-byte character at 6 and 7 met at 7, the offset goes to 8, back through 7, and
            // stops at 6 with the classes of the whole character.
            ++*offset;
            classes = StepBack(at, offset, classes);
            // Still inside a character means that the step back ran into the line start, so there
            // is no whole character to judge.
            if (!Lacks(classes, insideCharacter)) continue;
        }
        // On success `*offset` is the break character itself, not the index after it; PlaceBreak
        // decides on which side the line ends.
        if (Lacks(classes, breakAfter | softMask)) continue;
        *found = classes;
        return true;
    }
    return false;
}

// At a break point: a blank break goes back to the first blank after the last word; a printable character
// keeps itself on the line. Answers 1 for a soft-hyphen break.
uint16_t PlaceBreak(const BreakText& at, int32_t lineStart, int32_t incoming, CharClass softMask, int32_t* offset,
                    CharClass classes) {
    if (Has(classes, blank)) {
        // The break goes before the blanks so that they do not count in the visible width; the
        // line builder takes them into the line afterwards. With letters at 0 and 1 and blanks at
        // 2 and 3, a break found at 3 steps back to 1 and then settles on 2.
        while (*offset > lineStart) {
            const CharClass before = StepBack(at, offset, classes);
            if (Lacks(before, blank)) {
                ++*offset;
                while (*offset < incoming && InsideCharacter(at, *offset)) ++*offset;
                // The character at the break has changed, so its classes are read again for the
                // tests below.
                classes = ClassAt(at, *offset, lineBreakClasses);
                break;
            }
            classes = before;
        }
    }
    // A character with a far-east class is not stepped over here: the break stays before it and
    // ApplyFarEastRules judges the position.
    if (!Lacks(classes, printable | softMask) && Lacks(classes, noLineEnd | noLineStart)) ++*offset;
    // The direction is fixed before the loop moves the offset: an index inside a character goes on
    // to the next character when it lies before `incoming`, otherwise back.
    const bool forward = *offset < incoming;
    while (*offset > lineStart && *offset < at.length && InsideCharacter(at, *offset)) *offset += forward ? 1 : -1;
    kxSetWalkStyle(at.walk, at.textOffset + *offset);
    // An empty softMask gives 0 here, so no hyphen is reported when soft-hyphen breaks are off.
    return Lacks(classes, softMask) ? 0 : 1;
}

// Keeps a character that may not end a line with the next one, and one that may not begin a line with the one
// before.
void ApplyFarEastRules(const BreakText& at, int32_t lineStart, int32_t* offset, uint16_t* result) {
    // Each move clears the result, because a line that ends elsewhere no longer ends at its soft
    // hyphen. If the character at 6 may not begin a line, a break at 6 goes back to 5, and the
    // characters around 5 are then tested in turn.
    while (*offset > lineStart) {
        // A copy is stepped back, so looking at the character before does not move the break
        // unless that character may not end a line.
        int32_t before = *offset;
        if (Has(StepBack(at, &before, CharClass{}), noLineEnd)) {
            *offset = before;
            *result = 0;
        }
        // A break at the end of the text has no classes and so is accepted here.
        if (Lacks(ClassAt(at, *offset, noLineStart), noLineStart)) return;
        *result = 0;
        StepBack(at, offset, CharClass{});
    }
}

// A word longer than the line breaks before the character that overflowed, or after the line's first
// character when nothing else fits.
int32_t BreakLongWord(const BreakText& at, int32_t lineStart, int32_t incoming) {
    int32_t offset = incoming;
    while (offset > lineStart) {
        --offset;
        if (!InsideCharacter(at, offset)) break;
    }
    // With lineStart 0 and incoming 5 in single-byte text the answer is 4, and the overflowing
    // character starts the next line. With lineStart 4 it would be 4 again, an empty line, so one
    // character is taken instead.
    if (offset > lineStart) return offset;
    kxSetWalkStyle(at.walk, at.textOffset + lineStart);
    const int32_t unit = at.walk->style->extraBytesPerChar + 1;
    offset = lineStart + unit;
    // A character is never split, even when the overflow came inside it.
    while (offset < at.length && InsideCharacter(at, offset)) offset += offset < incoming ? unit : 1;
    // The cap at the text's end never goes below lineStart + 1, so the line always takes
    // something.
    return std::min(offset, std::max(at.length, lineStart + 1));
}

}  // namespace

CharClass kxStepBackCharacter(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t textOffset,
                              int32_t firstIndex, int32_t endIndex, int32_t* index, CharClass classes) {
    const BreakText at{document, walk, text, textOffset, firstIndex, endIndex};
    // Nothing lies before the first index, so neither the index nor the walk moves.
    if (*index <= firstIndex) return classes;
    // At least one byte is stepped over, then more while the index is inside a character. It stops
    // at firstIndex even when that byte is inside one, so callers test the answer for
    // insideCharacter.
    do {
        --*index;
        classes = ClassAt(at, *index, lineBreakClasses);
    } while (*index > firstIndex && !Lacks(classes, insideCharacter));
    return classes;
}

uint16_t kxDefaultDocumentLineBreakProc(DocumentRecord* document, TextBlock* block, StyleWalk* walk,
                                        const uint8_t* text, int32_t lineStart, int32_t* breakOffset,
                                        int32_t* positions, uint16_t*, int32_t* hyphenWidth, Bool16 cutPiece) {
    const BreakText at{document, walk, text, block->startOffset, lineStart, block->endOffset - block->startOffset};
    const CharClass softMask =
        Has(document->attributes, DocumentAttribute::noSoftHyphenBreaks) ? CharClass{} : softHyphen;
    const int32_t incoming = *breakOffset;
    // The style of the character that overflowed; the search needs it to tell a run that holds the
    // overflow from one that lies before it. The lower bound of 0 covers an incoming offset of 0.
    kxSetWalkStyle(walk, at.textOffset + std::max(incoming - 1, 0));
    const StyleFlags following = walk->style->flags;

    uint16_t result = 0;
    int32_t offset = incoming;
    CharClass classes{};
    // When the search fails, the offset stays where it stopped, at a run edge or at lineStart, and
    // is used without PlaceBreak.
    if (SearchBreakPoint(at, lineStart, softMask, following, &offset, &classes))
        result = PlaceBreak(at, lineStart, incoming, softMask, &offset, classes);
    ApplyFarEastRules(at, lineStart, &offset, &result);
    // With cutPiece the offset may stay at lineStart, so the line takes nothing and the builder
    // can move it below the exclusion. Without it the word is cut here, so that the line makes
    // progress.
    if (cutPiece == 0 && offset <= lineStart) {
        result = 0;
        offset = BreakLongWord(at, lineStart, incoming);
    }
    *breakOffset = offset;
    // Positions are cumulative, so positions[7] = 420 and positions[6] = 360 give a hyphen of 60
    // for a break at 7. The builder's stop for a soft hyphen takes its width out of the line, and
    // this value puts it back at the line's end. Otherwise `*hyphenWidth` is left untouched.
    if (result == 1 && offset != 0) *hyphenWidth = positions[offset] - positions[offset - 1];
    return result;
}

Bool16 FindCodeInList(const uint16_t* list, uint16_t code) {
    // Character sets without a list pass null here and so get no far-east restriction.
    if (list == nullptr || code == 0) return 0;
    for (; *list != 0; ++list)
        if (*list == code) return 1;
    return 0;
}

const uint16_t* NoLineStartCodes(int32_t charSet) {
    switch (charSet) {
        case shiftJisCharSet: return shiftJisNoStart;
        case hangeulCharSet: return hangeulNoStart;
        case gb2312CharSet: return gb2312NoStart;
        case big5CharSet: return big5NoStart;
        default: return nullptr;
    }
}

const uint16_t* NoLineEndCodes(int32_t charSet) {
    switch (charSet) {
        case shiftJisCharSet: return shiftJisNoEnd;
        case hangeulCharSet: return hangeulNoEnd;
        case gb2312CharSet: return gb2312NoEnd;
        case big5CharSet: return big5NoEnd;
        default: return nullptr;
    }
}

CharClass kxDefaultDocumentLineBreakClassProc(DocumentRecord*, const uint8_t* bytes, int16_t count, StyleInfo*,
                                              FontInfo* font, CharClass classes) {
    const int32_t charSet = Raw(font->charsetFlags & FontCharsetFlags::charset);
    // The bytes 0x81 and 0x41 give 0x8141, the form used in the lists. For a count other than 2
    // just the first byte is read.
    const uint16_t code = count == 2 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : bytes[0];
    // The no-start list is asked first, so a code in both lists, such as 0x00A2 for character set
    // 128, gets noLineStart alone.
    if (FindCodeInList(NoLineStartCodes(charSet), code) != 0) return classes | noLineStart;
    if (FindCodeInList(NoLineEndCodes(charSet), code) != 0) return classes | noLineEnd;
    return classes;
}

int32_t kxDefaultDocumentLineLengthProc(DocumentRecord*, LineLayoutContext*, const uint8_t*, LinePoint*, int32_t,
                                        int32_t count) {
    // The line builder ends a line early when the answer is below `count`, so giving it back keeps
    // the measured line whole.
    return count;
}

void kxDefaultDocumentLayoutNotifyProc(DocumentRecord*, LineLayoutContext*, LayoutNotifyVerb) {}

// The insets stay as the caller filled them; kxComputeTabOrigin, for one, then uses the margins it
// had put there.
void kxDefaultDocumentPageInsetsProc(DocumentRecord*, int32_t, Rectangle*) {}

Bool16 kxLineEndsPage(DocumentRecord* document, LineLayoutContext* context, LinePointFlags flags, int32_t blockOffset) {
    if (!Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea)) return 0;
    if (Has(flags, LinePointFlags::endsWithPageBreak | LinePointFlags::endsWithContainerBreak)) return 1;
    if (!Has(flags, LinePointFlags::endsWithParagraph) || context->tableRowId != 0) return 0;
    // The text offset just after the line, where the next paragraph begins; it is that paragraph's
    // startsPage flag that counts.
    const int32_t offset = context->block->startOffset + blockOffset;
    if (offset == 0) return 0;
    if (context->walk != nullptr && context->walk->par != nullptr) {
        // The walk is left at this offset, and a walk already there is not set again.
        if (context->walk->offset != offset) kxSetWalkStyle(context->walk, offset);
        return Has(context->walk->par->flags, ParFlags::startsPage) ? 1 : 0;
    }
    const ParInfo* par = kxUseParAtOffset(document, offset);
    // The flag is copied before the paragraph records are released, because `par` points into
    // them.
    const bool startsPage = Has(par->flags, ParFlags::startsPage);
    UnuseMemory(document->pars);
    return startsPage ? 1 : 0;
}

namespace {

// The first gap of at least `minimum` beside the exclusion pieces, searched from the right for a right-aligned
// point: the horizontal move that puts the point there, or false when there is none.
bool FindFreeGap(const Rectangle* pieces, int32_t count, const Rectangle& area, const Rectangle& point, int32_t minimum,
                 bool fromRight, int32_t* move) {
    // The pieces are taken as ordered from left to right. For an area from 0 to 600, pieces
    // 100-200 and 250-400 and a minimum of 100, the gap of 50 between them is refused and the one
    // from 0 to 100 taken, so the point's right edge moves to 100.
    if (fromRight) {
        for (int32_t j = count - 1; j >= 0; --j) {
            const int32_t gapLeft = j > 0 ? pieces[j - 1].right : area.left;
            if (pieces[j].left - gapLeft >= minimum) {
                *move = pieces[j].left - point.right;
                return true;
            }
        }
        return false;
    }
    // From the left, the gaps tried are those after each piece, the last reaching to the area's
    // right edge. With the same numbers the gap of 50 fails and the one from 400 to 600 is taken,
    // so the point's left edge moves to 400.
    for (int32_t j = 0; j < count; ++j) {
        const int32_t gapRight = j + 1 < count ? pieces[j + 1].left : area.right;
        if (gapRight - pieces[j].right >= minimum) {
            *move = pieces[j].right - point.left;
            return true;
        }
    }
    return false;
}

// Moves the point clear of the exclusion area: beside the rectangles it meets when a gap is wide enough, else
// below them.
void ClearExclusions(DocumentRecord* document, LinePoint* point, LineLayoutContext* context, bool rightAligned) {
    const int32_t minimum = document->globals->minLineWidth;
    const int32_t offset = context->block->startOffset + point->offset;
    // The point is tested as if it were minLineWidth wide, measured from the edge it is aligned
    // to.
    Rectangle probe = point->bounds;
    if (rightAligned) {
        probe.left = probe.right - minimum;
    } else {
        probe.right = probe.left + minimum;
    }
    int32_t lowest = 0;
    if (kxCutLineByExclusions(document, &probe, minimum, &lowest, offset, 0, context->piecesRef) == 0) return;
    // Moving below the exclusions is the default; it is dropped when a gap beside them is found.
    int32_t moveV = lowest - point->bounds.top;
    int32_t moveH = 0;
    // The second cut reaches from the point's aligned edge to the far side of the area, so that it
    // finds the pieces along the whole stretch the point could move in.
    Rectangle wide = point->bounds;
    if (rightAligned) {
        wide.left = context->area.left;
    } else {
        wide.right = context->area.right;
    }
    int32_t wideLowest = 0;
    const int32_t count =
        kxCutLineByExclusions(document, &wide, minimum, &wideLowest, offset, context->parFlags, context->piecesRef);
    if (count > 0) {
        const Rectangle* pieces = UseRecords<Rectangle>(context->piecesRef).data();
        if (FindFreeGap(pieces, count, context->area, point->bounds, minimum, rightAligned, &moveH)) moveV = 0;
        // Released after the search, since `pieces` points into this memory.
        UnuseMemory(context->piecesRef);
    }
    OffsetRectangle(&point->bounds, moveH, moveV);
    OffsetRectangle(&context->line, moveH, moveV);
}

// The context moves on to the next page-area rectangle, the line and the point with it.
void MoveToNextArea(DocumentRecord* document, LinePoint* point, LineLayoutContext* context) {
    // Without repeating pages there is nothing after the last rectangle, so the line stays where
    // it is.
    if (context->repeatingPages == 0 && context->areaNumber >= context->lastArea) return;
    ++context->areaNumber;
    Point pageOffset{};
    const int32_t rect = kxMapRepeatingAreaRect(document, context->areaNumber, &pageOffset);
    // A copy is shifted by the page offset; the shared rectangles keep their first-page
    // coordinates.
    Rectangle area = context->areaRects[rect];
    OffsetRectangle(&area, pageOffset.h, pageOffset.v);
    // Both moves are taken from the old area before it is replaced below. The line and the point
    // keep their distance from the area's corner: a top going from 0 to 1000 moves them down by
    // 1000.
    const int32_t moveV = area.top - context->area.top;
    const int32_t moveH = area.left - context->area.left;
    context->areaRect = &context->areaRects[rect];
    context->pageOffset = pageOffset;
    context->area = area;
    OffsetRectangle(&context->line, moveH, moveV);
    OffsetRectangle(&point->bounds, moveH, moveV);
    point->areaIndex = context->areaNumber;
}

}  // namespace

void kxFitEndPoint(DocumentRecord* document, LinePoint* point, LineLayoutContext* context) {
    const ParInfo* par = context->walk != nullptr ? context->walk->par : nullptr;
    const bool rightAligned = par != nullptr && par->justification == Justification::right;
    // The full bottom of the area rectangle on the current repeating page; context->area, which
    // layout may have changed, is used when there is no rectangle.
    const int32_t areaBottom =
        context->areaRect != nullptr ? context->areaRect->bottom + context->pageOffset.v : context->area.bottom;
    // Exclusions come first because they are tested in unmirrored coordinates; the direction step
    // then mirrors the position already found.
    ClearExclusions(document, point, context, rightAligned);
    if (document->textLength > 0 && GetRunDirection(document->globals, par) == -1) {
        kxOffsetDirectionRuns(document, &context->pageBounds, -1, point, 1);
        MirrorRectangleHorizontally(&context->pageBounds, &context->line, -1);
    }
    // The test uses the line as moved by the steps above, so a point pushed down by an exclusion
    // can also pass to the next area. MoveToNextArea reads areaRects, hence the null test.
    if (context->line.bottom > areaBottom && !Has(document->docInfo.flags, DocInfoFlags::neverMoveLinesOn) &&
        context->areaRects != nullptr)
        MoveToNextArea(document, point, context);
}

}  // namespace kx
