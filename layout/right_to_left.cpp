/*
 * Places the records of lines that mix text directions and works out where the caret's two edges
 * stand. Lines are cut into direction runs by CountSameDirectionRun; RunExtent then gives a run's
 * outer edges, and MirrorX reflects them inside the page bounds. Reordering changes the places of
 * records within a run, while mirroring moves a run as a whole, so the two are separate steps. The
 * functions change record bounds in place and rely on lineStart and lineEnd flags to stay within
 * one line.
 */
#include "layout/right_to_left.h"

#include <algorithm>

#include "document/formats/runs.h"
#include "kxtext/engine.h"
#include "memory/geometry.h"
#include "platform/windows/colors.h"

namespace kx {
namespace {

constexpr int16_t rightToLeftDirection = -1;
constexpr int16_t leftToRightDirection = 1;

bool IsRightToLeft(const LinePoint& point) {
    return Has(point.flags, LinePointFlags::rightToLeft);
}

int16_t DirectionOf(const LinePoint& point) {
    return IsRightToLeft(point) ? rightToLeftDirection : leftToRightDirection;
}

// Calls `visit` with the first record and length of each direction run of the line from `first` (at most
// `count` records, 0 for the whole line).
template <typename Visit>
void ForEachDirectionRun(LinePoint* first, uint16_t count, Visit visit) {
    LinePoint* point = first;
    int32_t left = count;
    for (;;) {
        // The remaining count goes along as the limit, but 0 must stay 0, which means no limit. In
        // a limited walk the return below is taken before `left` can reach 0 and be read as
        // unlimited.
        const uint16_t run = CountSameDirectionRun(point, static_cast<uint16_t>(count == 0 ? 0 : left), false);
        visit(point, run);
        const bool lineEnded = Has(point[run - 1].flags, LinePointFlags::lineEnd);
        point += run;
        left -= run;
        if (lineEnded || (count != 0 && left <= 0)) return;
    }
}

}  // namespace

int16_t GetRunDirection(EngineGlobals*, const ParInfo* par) {
    const int16_t word = par != nullptr ? static_cast<int16_t>(par->flags2) : int16_t{0};
    return word != 0 ? word : kxSystemDirection(nullptr);
}

Bool16 kxCheckSystemDirection(DocumentRecord* document) {
    // Both directions are folded to -1 or 1 before they are compared, so a stored 0 counts as left
    // to right and causes no needless relayout.
    const int32_t now = kxSystemDirection(document) == rightToLeftDirection ? rightToLeftDirection : 1;
    const int32_t seen = document->systemDirection == rightToLeftDirection ? rightToLeftDirection : 1;
    if (now == seen) return 0;
    document->systemDirection = now;
    for (TextBlock& block : UseRecords<TextBlock>(document->textBlocks))
        block.flags = block.flags | TextBlockFlags::fixPoints;
    UnuseMemory(document->textBlocks);
    if (document->selectPoints != nullptr) {
        for (SelectPoint& point : UseRecords<SelectPoint>(document->selectPoints))
            point.flags = point.flags | SelectPointFlags::stale;
        UnuseMemory(document->selectPoints);
    }
    document->caretPoint = {};
    return 1;
}

uint16_t CountSameDirectionRun(const LinePoint* point, uint16_t most, bool backwards) {
    const bool direction = IsRightToLeft(*point);
    const LinePointFlags edge = backwards ? LinePointFlags::lineStart : LinePointFlags::lineEnd;
    const int step = backwards ? -1 : 1;
    uint16_t count = 1;
    // The edge flag is tested before point[step] is read, so the walk does not look at a record
    // beyond its line.
    while (!Has(point->flags, edge) && (most == 0 || count < most) && IsRightToLeft(point[step]) == direction) {
        point += step;
        ++count;
    }
    return count;
}

bool LineHasRightToLeft(const LinePoint* first, uint16_t count) {
    for (uint16_t seen = 1;; ++seen, ++first) {
        if (IsRightToLeft(*first)) return true;
        if (Has(first->flags, LinePointFlags::lineEnd) || (count != 0 && seen >= count)) return false;
    }
}

void ReorderRightToLeftRuns(LinePoint* first, uint16_t count) {
    if (!LineHasRightToLeft(first, count)) return;
    ForEachDirectionRun(first, count, [](LinePoint* run, uint16_t length) {
        if (!IsRightToLeft(*run) || length < 2) return;
        // The first record must still be the leftmost, as in text order. With left edge 10 and
        // widths 5, 7 and 3, the last record gets 10 to 13, the middle one 13 to 20 and the first
        // 20 to 25. A second call would start from 20, so a line is reordered once per layout.
        int32_t x = run->bounds.left;
        for (int k = length - 1; k >= 0; --k) {
            const int32_t width = run[k].bounds.Width();
            run[k].bounds.left = x;
            run[k].bounds.right = x + width;
            x += width;
        }
    });
}

void kxOffsetDirectionRuns(DocumentRecord*, const Rectangle* bounds, int16_t direction, LinePoint* first,
                           uint16_t count) {
    ForEachDirectionRun(first, count, [&](LinePoint* run, uint16_t length) {
        int32_t left = 0;
        int32_t right = 0;
        RunExtent(run, length, &left, &right);
        // The mirrored right edge becomes the new left edge. In bounds 0 to 100 a run from 10 to
        // 30 moves by 60, to 70 to 90.
        const int32_t shift = MirrorX(bounds, right, direction) - left;
        for (uint16_t k = 0; k < length; ++k) OffsetRectangle(&run[k].bounds, shift, 0);
    });
}

int32_t MirrorX(const Rectangle* bounds, int32_t x, int16_t) {
    return bounds->left + bounds->right - x;
}

void MirrorRectangleHorizontally(const Rectangle* bounds, Rectangle* rect, int16_t direction) {
    // The new left edge waits in a local because the old one is still needed for the right edge.
    const int32_t left = MirrorX(bounds, rect->right, direction);
    rect->right = MirrorX(bounds, rect->left, direction);
    rect->left = left;
}

int32_t kxRunMirrorShift(const Rectangle* bounds, const LinePoint* point, int16_t direction) {
    const LinePoint* start = point;
    // The backward count includes `point` itself, hence the 1 taken off.
    if (!Has(point->flags, LinePointFlags::lineStart)) start -= CountSameDirectionRun(point, 0, true) - 1;
    int32_t left = 0;
    int32_t right = 0;
    RunExtent(start, CountSameDirectionRun(start, 0, false), &left, &right);
    return MirrorX(bounds, right, direction) - left;
}

void RunExtent(const LinePoint* first, uint16_t count, int32_t* left, int32_t* right) {
    Rectangle extent{};
    if (count != 0) {
        const LinePoint& last = first[count - 1];
        // Two records are enough because a run's records lie in order, rising or falling; the
        // minimum and maximum cover both cases.
        extent.left = std::min(first->bounds.left, last.bounds.left);
        extent.right = std::max(first->bounds.right, last.bounds.right);
    } else {
        extent = first->bounds;
        while (!Has(first->flags, LinePointFlags::lineEnd)) {
            ++first;
            UnionRectangle(&extent, &first->bounds, &extent);
        }
    }
    if (left != nullptr) *left = extent.left;
    if (right != nullptr) *right = extent.right;
}

void kxRightToLeftCaret(DocumentRecord* document, TextBlock* block, SelectPoint* point) {
    point->caretH2 = point->caretH;
    if (document->textLength == 0 || block->linePoints == nullptr) return;
    const std::span records = UseRecords<LinePoint>(block->linePoints);
    // The code below reads here[1] for the end offset, so a record without a successor keeps a
    // single caret edge.
    if (point->linePointIndex + 1u >= records.size()) {
        UnuseMemory(block->linePoints);
        return;
    }
    const ParInfo* par = kxUseParAtOffset(document, point->offset);
    const int16_t paragraph =
        GetRunDirection(document->globals, par) == rightToLeftDirection ? rightToLeftDirection : leftToRightDirection;
    UnuseMemory(document->pars);

    const LinePoint* here = &records[point->linePointIndex];
    const int16_t own = DirectionOf(*here);
    // A record of no length matches both tests; the start then wins.
    const bool atStart = point->offset == block->startOffset + here->offset;
    const bool atEnd = !atStart && point->offset == block->startOffset + here[1].offset;
    int16_t neighbour = own;
    if (atStart) {
        const bool startsLine = Has(here->flags, LinePointFlags::lineStart) || point->linePointIndex == 0;
        neighbour = startsLine ? paragraph : DirectionOf(here[-1]);
    } else if (atEnd) {
        neighbour = Has(here->flags, LinePointFlags::lineEnd) ? paragraph : DirectionOf(here[1]);
    }
    if (neighbour != own) {
        const bool leftToRight = paragraph != rightToLeftDirection;
        int32_t left = 0;
        int32_t right = 0;
        // At a line edge `neighbour` was set to the paragraph's direction, so reaching this branch
        // proves that the neighbouring record lies on the same line. In a left-to-right paragraph
        // the second edge is the left side of a run that ends here, or the right side of one that
        // begins here.
        if (own == paragraph) {
            if (atStart) {
                const uint16_t count = CountSameDirectionRun(here - 1, 0, true);
                RunExtent(here - count, count, &left, &right);
                point->caretH2 = (leftToRight ? left : right) - here->bounds.left;
            } else {
                RunExtent(here + 1, CountSameDirectionRun(here + 1, 0, false), &left, &right);
                point->caretH2 = (leftToRight ? right : left) - here->bounds.left;
            }
        } else {
            if (atEnd) {
                const uint16_t count = CountSameDirectionRun(here, 0, true);
                RunExtent(here - (count - 1), count, &left, &right);
            } else {
                RunExtent(here, CountSameDirectionRun(here, 0, false), &left, &right);
            }
            // caretH2 keeps the old caretH, copied at the top, so the two edges now differ. In a
            // left-to-right paragraph the end of a right-to-left run gives its right side and its
            // start the left side; a right-to-left paragraph swaps them.
            point->caretH = (leftToRight == atEnd ? right : left) - here->bounds.left;
        }
    }
    UnuseMemory(block->linePoints);
}

}  // namespace kx
