/*
 * Answers questions about text by offset or by point, moves the caret and selection, walks nested
 * texts and draws a document into another rectangle. Entry points taking a DocumentRef work on the
 * record through WithDocument, and several prepare the device first and release it last. Questions
 * about single bytes go through BlockCursor, which holds one block and a style walk between Open
 * and Close, while questions of geometry read line records and so need the text laid out first.
 * Caret moves work out a target offset, then either set an insertion point there or extend the
 * selection by the distance. Memory taken with a Use call is given back before the function ends,
 * except in the nested text walk, which keeps block lists in use between calls.
 */
#include "layout/pointing.h"

#include <algorithm>

#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/lines.h"
#include "kxtext/try.h"
#include "layout/block_geometry.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/hit_test.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"

namespace kx {

namespace {

// Hands the document's record to `work` and returns whatever `work` returns, so the lambdas below
// can answer values directly.
template <typename Work>
auto WithDocument(DocumentRef document, Work&& work) {
    return WithRecord<DocumentRecord>(document, std::forward<Work>(work));
}

// The device prepared for the length of one call, without a background.
void PrepareOwnDevice(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, nullptr);
}
// Must follow each PrepareOwnDevice once the measuring or drawing between them is done; the
// functions below call it as their last step before returning.
void ReleaseOwnDevice(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
}

// A text block's bytes with a style walk over them, for asking the classes of one byte after another. The
// block is found from a text offset, loaded and held until Close.
struct BlockCursor {
    DocumentRecord* document = nullptr;
    TextBlock* block = nullptr;
    const uint8_t* text = nullptr;
    // Bytes in the block; indexes given to the cursor are relative to the block's start, not
    // document offsets.
    int32_t length = 0;
    StyleWalk walk{};

    // Leaves two memories in use, the document's block list (through the block lookup) and the
    // block's text, so every Open needs one Close. The cursor does not move on to another block: a
    // caller that passes `length` closes it and opens it again.
    void Open(DocumentRecord* owner, int32_t offset) {
        document = owner;
        block = kxFindTextBlock(document, offset, nullptr, false, true);
        length = BlockLength(*block);
        text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        walk = {};
        kxPrepareStyleWalk(document, offset, &walk, 0);
    }
    // Ends the style walk first, then gives back the text and the block list. `block`, `text` and
    // the walk's style must not be read afterwards, so callers copy what they need before this.
    void Close() {
        kxPrepareStyleWalk(document, 0, nullptr, 0);
        UnuseMemory(block->textRef);
        UnuseMemory(document->textBlocks);
    }
    // The classes of byte `index` of the block within `mask`; the walk is moved there first.
    CharClass ClassesAt(int32_t index, CharClass mask) {
        // The walk counts in document offsets while `index` counts from the block's start. It has
        // to move first because the class procedure belongs to the style in force at that byte,
        // and a neighbouring byte may have another style with another procedure.
        kxSetWalkStyle(&walk, block->startOffset + index);
        return walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0, length, index, mask);
    }
    // Bytes of the character that starts at `index`: it ends at a last byte, at a byte of no multi-byte
    // character, or at the block's end.
    int32_t CharacterLength(int32_t index) {
        // A two-byte character gives 2: its first byte has a class but is not a last byte, so the
        // loop goes on and stops at the second. A byte with neither class gives 1. Only an `index`
        // at or past the block's end gives 0.
        int32_t count = 0;
        for (; index + count < length;) {
            const CharClass classes = ClassesAt(index + count, CharClass::firstByte | insideCharacter);
            ++count;
            if (Has(classes, CharClass::lastByte) || Raw(classes) == 0) break;
        }
        return count;
    }
};

}  // namespace

// At most one of the two results is non-zero. With 10 extra over the 5 bytes of "a b c", spreading
// over characters gives 2 for each byte, and spreading over blanks gives 5 for each of the 2
// spaces.
void SpreadExtraWidth(const uint8_t* text, int32_t length, int16_t extra, Bool16 overCharacters, Fixed* perBlank,
                      Fixed* perChar) {
    *perBlank = 0;
    *perChar = 0;
    if (extra == 0 || length <= 0) return;
    if (overCharacters != 0) {
        *perChar = FixedRatio(extra, length);
        return;
    }
    // Text without a space leaves both results zero, which also keeps the ratio from being taken
    // with a zero divisor; the extra width is then not spread at all.
    const auto blanks = static_cast<int32_t>(std::count(text, text + length, uint8_t{' '}));
    if (blanks != 0) *perBlank = FixedRatio(extra, blanks);
}

// Both results are cleared before the lookup, so they hold null and 0 wherever the lookup does not
// write them. The offset is pinned first, so the lookup works from the pinned position.
extern "C" uint8_t* kxExamineText(DocumentRef ref, int32_t offset, MemoryRef* text, int32_t* count) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        *text = nullptr;
        *count = 0;
        return kxUseTextAtOffset(document, kxPinOffset(document, offset), text, count);
    });
}

extern "C" void kxSetPageColor(DocumentRef ref, const EngineColor* color) {
    WithDocument(ref, [&](DocumentRecord* document) {
        document->pageColor = *color;
        // Counts the new colour as a change to the document; nothing is drawn here.
        ++document->changeCount;
    });
}

extern "C" void kxGetPageColor(DocumentRef ref, EngineColor* color) {
    WithDocument(ref, [&](DocumentRecord* document) { *color = document->pageColor; });
}

// Finds the block and starts a style walk anew for every call. A scan over many bytes is better
// done with one cursor held per block, as kxFindCharOfClass does.
CharClass kxCharInfoAt(DocumentRef ref, int32_t offset, CharClass mask) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        offset = kxPinOffset(document, offset);
        // The end of the text holds no character.
        if (offset >= document->textLength) return CharClass{};
        BlockCursor cursor;
        cursor.Open(document, offset);
        // Asked before Close, since the answer depends on the walk and the text that Close lets
        // go.
        const CharClass classes = cursor.ClassesAt(offset - cursor.block->startOffset, mask);
        cursor.Close();
        return classes;
    });
}

// Answers the number of bytes counted or copied, 0 at the end of the text. A null `buffer` only
// counts and ignores `bufferSize`; with a buffer, copying stops when it is full, even inside a
// character. No terminating zero is written.
int32_t kxCopyCharAt(DocumentRef ref, int32_t offset, uint8_t* buffer, int32_t bufferSize) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        offset = kxPinOffset(document, offset);
        if (offset >= document->textLength) return 0;
        BlockCursor cursor;
        cursor.Open(document, offset);
        int32_t index = offset - cursor.block->startOffset;
        if (cursor.ClassesAt(index, insideCharacter) == CharClass::lastByte) index += 2;
        int32_t count = 0;
        while (index < cursor.length && (buffer == nullptr || count < bufferSize)) {
            const CharClass classes = cursor.ClassesAt(index, CharClass::firstByte | insideCharacter);
            if (buffer != nullptr) buffer[count] = cursor.text[index];
            ++count;
            ++index;
            // The byte is already counted here, so the last byte of a multi-byte character, or a
            // byte that stands alone, is part of the result.
            if (Has(classes, CharClass::lastByte) || Raw(classes) == 0) break;
        }
        cursor.Close();
        return count;
    });
}

// Searches forward from `*offset`, the starting byte included, for the first byte with a class in
// `mask`. Without a match the answer is empty, `*offset` becomes the end of the text and `*byte`
// is left as it was.
CharClass kxFindCharOfClass(DocumentRef ref, CharClass mask, int32_t* offset, uint8_t* byte) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        int32_t position = kxPinOffset(document, *offset);
        CharClass found{};
        // One turn for each block: when the inner loop runs out of bytes, `position` stands at the
        // start of the next block and the cursor is opened there.
        while (position < document->textLength && Raw(found) == 0) {
            BlockCursor cursor;
            cursor.Open(document, position);
            // `index` and `position` advance together. In a block starting at 100, a search from
            // 130 begins at index 30, and a match at index 35 leaves `position` at 135, because
            // the break skips the increment.
            for (int32_t index = position - cursor.block->startOffset; index < cursor.length; ++index, ++position) {
                found = cursor.ClassesAt(index, mask);
                if (Raw(found) == 0) continue;
                if (byte != nullptr) *byte = cursor.text[index];
                break;
            }
            cursor.Close();
        }
        *offset = position;
        return found;
    });
}

namespace {

// The pinned offset's select point and geometry: `out` takes its record's rectangle narrowed to the caret
// position. Answers the record's text top. The block of the offset is laid out and left as it was.
int16_t CaretRectangle(DocumentRecord* document, int32_t offset, Rectangle* out) {
    SelectPoint point{};
    point.offset = offset;
    point.nestedText = document->currentNestedText;
    point.unitRange = {offset, offset};
    // Only the offset is known so far; the stale mark goes with a point whose line record and
    // caret place are still to be worked out by kxComputeSelectPoint.
    point.flags = SelectPointFlags::stale;
    kxComputeSelectPoint(document, &point);
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, true, true);
    Rectangle line{};
    int16_t textTop = 0;
    // Gives the horizontal caret place as its answer and the text top through the last argument.
    // The line rectangle it also fills is not used; the result takes its top and bottom from the
    // line record instead.
    const int32_t caret = kxGetSelectPointGeometry(document, block, &point, &line, &textTop);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The index is held to the last record so that the read stays inside the array.
    const size_t index = std::min<size_t>(point.linePointIndex, points.size() - 1);
    *out = points[index].bounds;
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    // Both sides get the caret place, leaving a rectangle without width that kxCharacterRect
    // widens by the character when there is one.
    out->left = caret;
    out->right = caret;
    return textTop;
}

// The width of the character at the offset, which lies before the text's end, from the block's measured
// positions. A character never reaches past its block.
int32_t CharacterWidth(DocumentRecord* document, int32_t offset) {
    BlockCursor cursor;
    cursor.Open(document, offset);
    const int32_t index = offset - cursor.block->startOffset;
    // The offset lies before the text's end, so at least one byte remains and the upper limit is
    // not below the lower one, as std::clamp requires. A style with 1 extra byte per character
    // gives 2 units, or 1 when only one byte is left.
    const int32_t units = std::clamp<int32_t>(cursor.walk.style->extraBytesPerChar + 1, 1, cursor.length - index);
    // Takes the longer of the style's fixed character size and the length found from byte classes,
    // then cuts it at the block's end so that `index + length` stays a valid position.
    const int32_t length = std::min(std::max(units, cursor.CharacterLength(index)), cursor.length - index);
    MemoryRef positionsRef = nullptr;
    const int32_t* const positions = kxBuildCharLocs(document, cursor.block, &positionsRef, nullptr);
    // Positions run on along the block, so a width is a difference: 40 before the character and 52
    // after it give 12.
    const int32_t width = positions[index + length] - positions[index];
    UnuseMemory(positionsRef);
    kxReleaseCharLocs(document, positionsRef);
    cursor.Close();
    return width;
}

}  // namespace

// Answers the text top as CaretRectangle gave it, without the offset and scaling that `out` may
// receive. At the end of the text the rectangle has no width.
extern "C" int16_t kxCharacterRect(DocumentRef ref, int32_t offset, Bool16 windowCoordinates, Bool16 scaled,
                                   Rectangle* out) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        PrepareOwnDevice(document);
        offset = kxPinOffset(document, offset);
        // Has to come before CaretRectangle, which reads line records: the text is laid out as far
        // as the offset first.
        kxFormatThrough(ref, offset, 0);
        const int16_t textTop = CaretRectangle(document, offset, out);
        if (offset < document->textLength) out->right += CharacterWidth(document, offset);
        // Document to window coordinates is a subtraction of the drawing origin: with an origin of
        // v 200, a top of 250 becomes 50.
        const Point origin{-document->drawOrigin.v, -document->drawOrigin.h};
        if (windowCoordinates != 0) OffsetRectangle(out, origin.h, origin.v);
        // Scaling comes after the move, so in window coordinates it is done about the same origin
        // the rectangle was moved by; in document coordinates no origin is given.
        if (scaled != 0) ScaleRectangle(&document->device.scale, windowCoordinates != 0 ? &origin : nullptr, out);
        ReleaseOwnDevice(document);
        return textTop;
    });
}

// Turns the point into document coordinates in order: add `offset`, undo the scale, add the
// drawing origin. Then the document's hit procedure finds the character. Unlike kxPtToCharInfo it
// neither prepares the device nor checks that the point is on a page.
extern "C" int32_t kxPtToChar(DocumentRef ref, const Point* point, const Point* offset) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        Point at = *point;
        if (offset != nullptr) {
            at.v += offset->v;
            at.h += offset->h;
        }
        // Works on a copy, so the device keeps its own scale; ScalePoint with the negated factor
        // takes the scaling back out.
        ScaleRecord undo = document->device.scale;
        undo.factor = -undo.factor;
        ScalePoint(&undo, offset, &at);
        at.v += document->drawOrigin.v;
        at.h += document->drawOrigin.h;
        SelectPoint hit{};
        document->procs.pointToOffsetProc(document, &at, PointHitFlags{}, &hit);
        return hit.offset;
    });
}

// Answers the offset at the point; `style` and `run` may each be null, and the run lookup is
// skipped when both are.
int32_t kxPtToCharInfo(DocumentRef ref, const Point* point, PointHitFlags flags, StyleInfo* style, OffsetPair* run) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        PrepareOwnDevice(document);
        int32_t offset = 0;
        // A point off the page is not hit-tested: above the top of the text it counts as offset 0,
        // anywhere else as the end of the text.
        if (kxPtInPage(document, point, nullptr, nullptr) == 0) {
            offset = point->v < document->textBounds.top ? 0 : document->textLength;
        } else {
            Point at{};
            kxWindowToDocumentPoint(document, point, nullptr, &at);
            SelectPoint hit{};
            document->procs.pointToOffsetProc(document, &at, flags, &hit);
            offset = hit.offset;
        }
        if (style != nullptr || run != nullptr) {
            int32_t index = 0;
            const FormatRun* const found = kxFindStyleRun(document, offset, &index);
            // A run ends where the next one begins, so the record after the found one is read too.
            // Runs beginning at 0 and 12 give {0, 12} for offset 5; the end is held to the text
            // length in case the next record lies beyond it.
            if (run != nullptr) *run = {found[0].offset, std::min(found[1].offset, document->textLength)};
            // Copied out while the runs are still in use, because `found` points into their
            // memory.
            const uint16_t styleIndex = found[0].index;
            UnuseMemory(document->styleRuns);
            if (style != nullptr) {
                const std::span styles = UseRecords<StyleInfo>(document->styles);
                *style = styles[std::min<size_t>(styleIndex, styles.size() - 1)];
                UnuseMemory(document->styles);
            }
        }
        ReleaseOwnDevice(document);
        return offset;
    });
}

namespace {

// Any non-zero `invert` turns the answer round: a style that differs in the masked parts then
// counts as a match.
bool StyleMatches(const StyleInfo* style, const StyleInfo* value, const StyleInfo* mask, Bool16 invert) {
    const bool match = MaskedWordsMatch(style, value, mask, nullptr, styleCompareBytes);
    return match != (invert != 0);
}

// The selection's extent: from its lowest to its highest point.
OffsetPair SelectionExtent(DocumentRecord* document) {
    // Without ranges only the first record counts; otherwise each range has two. Taking the lowest
    // and highest keeps the result right for points in any order: ranges 10 to 20 and 40 to 30
    // give {10, 40}. Gaps between ranges are covered too.
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    const size_t count = document->rangeCount == 0 ? 1 : std::min<size_t>(2u * document->rangeCount, points.size());
    OffsetPair extent{points[0].offset, points[0].offset};
    for (const SelectPoint& point : points.first(count)) {
        extent.begin = std::min(extent.begin, point.offset);
        extent.end = std::max(extent.end, point.offset);
    }
    UnuseMemory(document->selectPoints);
    return extent;
}

}  // namespace

// A null `range` means the selection's extent. The list returned belongs to the caller. A range
// without length asks another question: where the last matching character before the caret is.
MemoryRef kxFindStyledRanges(DocumentRef ref, const OffsetPair* range, const StyleInfo* value, const StyleInfo* mask,
                             Bool16 invert) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        OffsetPair wanted = range != nullptr ? *range : SelectionExtent(document);
        wanted.begin = kxPinOffset(document, std::max(wanted.begin, 0));
        wanted.end = kxPinOffset(document, std::max(wanted.end, 0));
        // Callers may give the ends in either order; the loops below rely on `begin` not being
        // past `end`.
        OrderLongs(&wanted.begin, &wanted.end);
        MemoryRef pairs =
            AllocateMemoryWithID(document->globals->memGlobals, sizeof(OffsetPair), 0, 4, document->memoryId);
        StyleWalk walk{};
        kxPrepareStyleWalk(document, wanted.begin, &walk, 0);
        if (wanted.begin == wanted.end) {
            // Back run by run from the caret to the nearest run that matches; its last character counts.
            for (int32_t position = wanted.begin; position > 0;) {
                // The style that counts is that of the character before the caret, hence the step
                // back by one.
                kxSetWalkStyle(&walk, position - 1);
                if (StyleMatches(walk.style, value, mask, invert)) {
                    // Held to `position` so that the span cannot begin before offset 0. With 1
                    // extra byte per character and a match ending at 8, the span is 6 to 8.
                    const int32_t units = std::clamp<int32_t>(walk.style->extraBytesPerChar + 1, 1, position);
                    const Span span{position - units, position};
                    AppendSpan(&span, pairs);
                    break;
                }
                // Goes on from the start of the run that failed; taking at least one off makes
                // sure the loop ends.
                position = std::min(position - 1, walk.styleRun->offset);
            }
        } else {
            // Matching runs that touch are joined. For a range 0 to 12 with runs 0 to 5 and 5 to 8
            // matching and 8 to 12 not, the stretch grows to {0, 8}, is appended at the miss, and
            // starts again empty at 12.
            Span stretch{wanted.begin, wanted.begin};
            for (int32_t position = wanted.begin; position < wanted.end;) {
                kxSetWalkStyle(&walk, position);
                const int32_t runEnd = std::min(walk.nextStyleRun->offset, wanted.end);
                if (StyleMatches(walk.style, value, mask, invert)) {
                    stretch.end = runEnd;
                } else {
                    AppendSpan(&stretch, pairs);
                    stretch = {runEnd, runEnd};
                }
                // Moves at least one byte on, so a run of no length cannot hold the loop in place.
                position = std::max(runEnd, position + 1);
            }
            // A stretch that reaches the end of the range meets no miss to append it, so it is
            // appended here.
            AppendSpan(&stretch, pairs);
        }
        kxPrepareStyleWalk(document, 0, nullptr, 0);
        // A search that found nothing gives its list back here, so callers do not receive an empty
        // list to dispose of.
        if (GetMemorySize(pairs) == 0) pairs = DisposeMemory(pairs);
        return pairs;
    });
}

namespace {

// The record of `block` whose run holds block offset `index`; a caret at the end of its line stays on that line.
size_t RecordOfOffset(std::span<const LinePoint> points, int32_t index, bool atLineEnd) {
    // Finds the last record starting at or before `index`, without going into the terminator; of
    // records sharing an offset, the later one is taken.
    size_t found = 0;
    while (found + 1 < points.size() && points[found + 1].flags != terminatorFlags &&
           points[found + 1].offset <= index) {
        ++found;
    }
    // The end of a wrapped line and the start of the next share one offset. With lines starting at
    // 0 and 10, offset 10 belongs to the second record, but with the line-end mark it belongs to
    // the first.
    if (atLineEnd && found > 0 && points[found].offset == index &&
        Has(points[found].flags, LinePointFlags::lineStart)) {
        --found;
    }
    return found;
}

// Moves `point` to the start (`toEnd` false) or the end of its line; answers the offset reached.
int32_t MoveToLineEdge(DocumentRecord* document, SelectPoint* point, bool toEnd) {
    // The block list and the line records stay in use until the new offset is stored, since
    // `block` and `points` refer to them.
    TextBlock* const block = kxFindTextBlock(document, point->offset, nullptr, true, true);
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    const bool atLineEnd = Has(point->flags, SelectPointFlags::atLineEnd);
    size_t index = RecordOfOffset(points, point->offset - block->startOffset, atLineEnd);
    int32_t offset = 0;
    if (!toEnd) {
        while (index > 0 && !Has(points[index].flags, LinePointFlags::lineStart)) --index;
        point->caretH = 0;
        point->caretH2 = 0;
        offset = points[index].offset;
        Clear(point->flags, SelectPointFlags::atLineEnd);
    } else {
        while (!Has(points[index].flags, LinePointFlags::lineEnd) && index + 1 < points.size() &&
               points[index + 1].flags != terminatorFlags) {
            ++index;
        }
        // The caret stands at the right edge of the line's last record, so its distance within the
        // record is the record's full width.
        point->caretH = points[index].bounds.Width();
        point->caretH2 = point->caretH;
        // A line ends where the next record begins, and the terminator's offset serves for the
        // last line. With no record after it, the block's length is used.
        offset = index + 1 < points.size() ? points[index + 1].offset : BlockLength(*block);
        offset = std::min(offset, BlockLength(*block));
        if (Has(points[index].flags, endsWithBreak) && offset != 0) {
            --offset;
            Clear(point->flags, SelectPointFlags::atLineEnd);
        } else {
            point->flags |= SelectPointFlags::atLineEnd;
        }
    }
    // Record offsets count from the block's start, so it is added back to get a document offset.
    point->offset = block->startOffset + offset;
    point->linePointIndex = static_cast<uint16_t>(index);
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    return point->offset;
}

void ShowCaretWhenDrawing(DocumentRef ref, DrawMode draw) {
    if (draw != DrawMode::none) kxShowHideCaret(ref, CaretVerb::show);
}

void CaretToLineEdge(DocumentRef ref, DocumentRecord* document, bool toEnd, bool extend, int32_t present,
                     DrawMode draw) {
    const std::span list = UseRecords<SelectPoint>(document->selectPoints);
    // Extending towards the line end works from the range's second point, and everything else from
    // the first. `present` has to follow that choice, because the distance handed to
    // kxMoveSelectionBy is measured from it.
    SelectPoint point = toEnd && extend ? list[1] : list[0];
    UnuseMemory(document->selectPoints);
    if (toEnd && extend) present = point.offset;
    if (Has(point.flags, SelectPointFlags::stale)) kxComputeSelectPoint(document, &point);
    // A repeated press with extend goes on to the edge of the next line; the bound only guards the loop.
    for (int32_t tries = 0; tries <= document->textLength + 1; ++tries) {
        const int32_t offset = MoveToLineEdge(document, &point, toEnd);
        if (!extend) break;
        // Tries again only if the edge found does not lie beyond `present`. With breaks at 9 and
        // 19 and `present` at 9, the first pass gives 9, the point steps to 10, and the second
        // pass gives 19, a move of 10. The start or end of the text stops it.
        const bool again =
            toEnd ? offset <= present && offset != document->textLength : offset >= present && offset != 0;
        if (!again) break;
        point.offset = toEnd ? offset + 1 : offset - 1;
        Clear(point.flags, SelectPointFlags::atLineEnd);
        kxComputeSelectPoint(document, &point);
    }
    if (toEnd) kxComputeSelectPoint(document, &point);
    if (extend) {
        kxMoveSelectionBy(ref, point.offset - present, SelectionModifiers::extend, draw != DrawMode::none ? 1 : 0);
        return;
    }
    // An insertion point is stored as two equal records with a range count of 0, so both are
    // written before the count is cleared.
    SetMemorySize(document->selectPoints, 2);
    WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) {
        points[0] = point;
        points[1] = point;
    });
    document->rangeCount = 0;
    document->caretPoint = {};
    ShowCaretWhenDrawing(ref, draw);
}

// Looks from one character past `present`, so repeated presses move forward; at the end of the
// text the position stays at the length.
int32_t NextWordTarget(DocumentRef ref, DocumentRecord* document, int32_t present) {
    const int32_t length = document->textLength;
    int32_t position = std::min(present + 1, length);
    // One byte forward may land on the second byte of a two-byte character; this steps past it to
    // the next character.
    if (position < length && Has(kxCharInfoAt(ref, position, CharClass::lastByte), CharClass::lastByte)) ++position;
    int32_t stretchBegin = 0;
    int32_t stretchEnd = 0;
    kxFindStretch(ref, position, &stretchBegin, &stretchEnd, 0);
    // The start of a stretch is a stopping place of its own, tested before words are looked at.
    if (stretchBegin == position) return position;
    int32_t begin = 0;
    int32_t end = 0;
    kxFindWord(ref, position, &begin, &end, 0, 1);
    const int32_t wordEnd = end;
    kxFindWord(ref, wordEnd, &begin, &end, 0, 0);
    // The target is where the word after this one begins. If the second lookup reaches no further
    // than the first, there is no later word and its end is used. A first end of 4 followed by a
    // word 4 to 7 gives 4.
    return end <= wordEnd ? end : begin;
}

int32_t PreviousWordTarget(DocumentRef ref, int32_t present) {
    int32_t stretchBegin = 0;
    int32_t stretchEnd = 0;
    // Looked up at `present`, before stepping back, so that the start tested below is that of the
    // stretch the caret is leaving.
    kxFindStretch(ref, present, &stretchBegin, &stretchEnd, 0);
    int32_t position = std::max(present - 1, 0);
    // Steps back once more from a last byte, so the position is at the start of a character.
    if (position > 0 && Has(kxCharInfoAt(ref, position, CharClass::lastByte), CharClass::lastByte)) --position;
    // Stops at the stretch's start instead of looking for a word from there: with a stretch
    // starting at 7, a move from 8 gives 7.
    if (position == stretchBegin) return position;
    int32_t begin = 0;
    int32_t end = 0;
    kxFindWord(ref, position, &begin, &end, 1, 0);
    return begin;
}

}  // namespace

// `verb` holds the kind of move in its masked bits and the extend flag beside them. A move that
// matches no case leaves the selection alone, though the insertion style is still updated.
void kxSetCursorPosition(DocumentRef ref, uint16_t verb, DrawMode draw) {
    WithDocument(ref, [&](DocumentRecord* document) {
        PrepareOwnDevice(document);
        const auto move = static_cast<CursorMove>(verb & cursorMoveMask);
        const bool extend = (verb & cursorExtend) != 0;
        const Bool16 byPoint = draw != DrawMode::none ? 1 : 0;
        int32_t present = kxGetInsertionOffset(document);
        const int32_t length = document->textLength;
        // Only an insertion point has a caret to hide, and it is hidden before the move changes
        // where it stands.
        if (document->rangeCount == 0 &&
            Has(document->attributes, DocumentAttribute::caretShown | DocumentAttribute::caretCreated)) {
            kxShowHideCaret(ref, CaretVerb::hide);
        }
        switch (move) {
            case CursorMove::textStart:
                if (!extend) {
                    // Sets the insertion point without drawing, then shows the caret separately if
                    // drawing was asked for.
                    kxSetSelection(ref, 0, 0, SelectionModifiers{}, DrawMode::none);
                    ShowCaretWhenDrawing(ref, draw);
                } else {
                    kxMoveSelectionBy(ref, -present, SelectionModifiers::extend, byPoint);
                }
                break;
            case CursorMove::textEnd:
                // When `present` is already the text's end there is no distance left to extend by,
                // so an insertion point is set there instead.
                if (!extend || present == length) {
                    kxSetSelection(ref, length, length, SelectionModifiers{}, DrawMode::none);
                    ShowCaretWhenDrawing(ref, draw);
                } else {
                    kxMoveSelectionBy(ref, length - present, SelectionModifiers::extend, byPoint);
                }
                break;
            case CursorMove::lineStart:
            case CursorMove::lineEnd:
                CaretToLineEdge(ref, document, move == CursorMove::lineEnd, extend, present, draw);
                break;
            case CursorMove::nextWord:
            case CursorMove::previousWord: {
                // Extending forward from a range starts at its second point; from the insertion
                // offset the distance would be measured from the wrong end.
                if (move == CursorMove::nextWord && extend && document->rangeCount != 0) {
                    WithRecords<SelectPoint>(document->selectPoints,
                                             [&](std::span<SelectPoint> points) { present = points[1].offset; });
                }
                const int32_t target = move == CursorMove::nextWord ? NextWordTarget(ref, document, present)
                                                                    : PreviousWordTarget(ref, present);
                if (!extend) {
                    kxSetSelection(ref, target, target, SelectionModifiers{}, draw);
                } else {
                    kxMoveSelectionBy(ref, target - present, SelectionModifiers::extend, byPoint);
                }
                break;
            }
        }
        // Comes after the move, so that it works from the new selection.
        kxUpdateInsertionStyle(document);
        ReleaseOwnDevice(document);
    });
}

// Replaces the selection with the listed ranges, each end shifted by `delta`. A null list changes
// nothing, while an empty one leaves an insertion point at the old first point. The list is only
// read, so it stays the caller's to dispose of.
void kxSetSelectionFromRanges(DocumentRef ref, MemoryRef pairs, int32_t delta, DrawMode draw) {
    if (pairs == nullptr) return;
    WithDocument(ref, [&](DocumentRecord* document) {
        const bool drawing =
            draw != DrawMode::none && !Has(document->attributes, DocumentAttribute::activeHiliteAlternate |
                                                                     DocumentAttribute::inactiveHiliteAlternate);
        const int32_t count = GetMemorySize(pairs);
        SelectPoint first{};
        // Copied before the resize and used as the pattern for every new point; marked stale,
        // since the line places stored in it do not fit the new offsets.
        WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> points) { first = points[0]; });
        first.nestedText = document->currentNestedText;
        first.flags = SelectPointFlags::stale;
        // Two records for each range and two more at the end. The spans are taken only after this,
        // as resizing may move the memory.
        SetMemorySize(document->selectPoints, 2 * count + 2);
        const std::span ranges = UseRecords<OffsetPair>(pairs);
        const std::span points = UseRecords<SelectPoint>(document->selectPoints);
        auto place = [&](SelectPoint& point, int32_t offset) {
            point = first;
            // The offset is pinned before `delta` is added, then the sum is held to the text:
            // offset 5 with -8 gives 0, and offset 18 with 5 in a text of 20 gives 20.
            point.offset = std::clamp(kxPinOffset(document, offset) + delta, 0, document->textLength);
            point.unitRange = {point.offset, point.offset};
        };
        for (int32_t i = 0; i < count; ++i) {
            place(points[2 * i], ranges[i].begin);
            place(points[2 * i + 1], ranges[i].end);
        }
        // The two records past the ranges (the whole list of an insertion point) copy the first point.
        if (count != 0) first = points[0];
        points[2 * count] = first;
        points[2 * count + 1] = first;
        UnuseMemory(document->selectPoints);
        UnuseMemory(pairs);
        document->rangeCount = static_cast<uint16_t>(count);
        if (drawing) {
            PrepareOwnDevice(document);
            kxDrawSelection(document, count == 0 ? 1 : 0, nullptr, CaretVerb::hide);
            ReleaseOwnDevice(document);
        }
    });
}

MemoryRef kxSaveSelectionRanges(DocumentRef ref, Bool16 wholeParagraphs) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        return kxGetSelectionRanges(document, nullptr, wholeParagraphs != 0, false);
    });
}

namespace {

// Starts at the first block of the text now current and leaves its block list in use on purpose.
// The matching release is in kxNextNestedText when the text is left, or in kxEndNestedTextWalk.
void StartTextOfWalk(DocumentRecord* document, NestedTextWalk* walk) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    walk->block = blocks.data();
    walk->blockCount = static_cast<int32_t>(blocks.size());
    walk->listIndex = 0;
    walk->listCount = walk->block->nestedTextList != nullptr ? GetMemorySize(walk->block->nestedTextList) : 0;
}

}  // namespace

// Each walk begun here must be closed with kxEndNestedTextWalk, which gives back the block lists
// still in use and returns to the saved nesting path.
void kxBeginNestedTextWalk(DocumentRecord* document, NestedTextWalk* walk) {
    *walk = {};
    walk->nestingPath = kxSaveNestingPath(document, true);
    // Holds one whole walk record for each text entered and not yet left, so its size is the
    // current depth.
    walk->stack = AllocateMemoryWithID(document->globals->memGlobals, sizeof(NestedTextWalk), 0, 2, document->memoryId);
    StartTextOfWalk(document, walk);
}

// Each text on the way down keeps its own block list in use, so that the block addresses saved on the stack
// stay good until the walk comes back up.
int16_t kxNextNestedText(DocumentRecord* document, NestedTextWalk* walk) {
    // Answers 1 with the next nested text made current, or 0 when none is left. A text is reported
    // before the texts nested in it, and those before its later neighbours.
    for (;;) {
        if (walk->listIndex < walk->listCount) {
            const NestedTextRef text = UseRecords<NestedTextRef>(walk->block->nestedTextList)[walk->listIndex];
            UnuseMemory(walk->block->nestedTextList);
            // Advanced before the walk is pushed, so that after coming back up the walk goes on
            // with the next text and not the same one again.
            ++walk->listIndex;
            AppendRecord(walk->stack, walk);
            kxEnterNestedText(document, text);
            StartTextOfWalk(document, walk);
            return 1;
        }
        // Taken and given back at once just to learn the address; the list stays in use through
        // the walk's own hold.
        TextBlock* const base = static_cast<TextBlock*>(UseMemory(document->textBlocks));
        UnuseMemory(document->textBlocks);
        if (walk->block - base + 1 < walk->blockCount) {
            ++walk->block;
            walk->listIndex = 0;
            walk->listCount = walk->block->nestedTextList != nullptr ? GetMemorySize(walk->block->nestedTextList) : 0;
            continue;
        }
        const int32_t depth = GetMemorySize(walk->stack);
        // The outermost text is finished. Its block list is still in use here and is released by
        // kxEndNestedTextWalk.
        if (depth == 0) return 0;
        // Has to precede the leave: until then `document->textBlocks` is the inner text's list,
        // and afterwards it is the outer one's.
        UnuseMemory(document->textBlocks);
        kxLeaveNestedText(document);
        // Takes the saved walk off the stack and back into `walk`, and the loop continues from the
        // block where the outer text was left.
        RemoveRecord(walk->stack, depth - 1, walk);
    }
}

// May also be called before the walk is finished: each text still entered is released and left,
// innermost first, then the outermost list is released. After a finished walk the depth is 0 and
// only that last release remains.
void kxEndNestedTextWalk(DocumentRecord* document, NestedTextWalk* walk) {
    for (int32_t depth = GetMemorySize(walk->stack); depth > 0; --depth) {
        UnuseMemory(document->textBlocks);
        kxLeaveNestedText(document);
    }
    UnuseMemory(document->textBlocks);
    kxRestoreNestingPath(document, walk->nestingPath);
    DisposeMemory(walk->stack);
    *walk = {};
}

int32_t kxTotalTextLength(DocumentRef ref) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        NestedTextWalk walk;
        kxBeginNestedTextWalk(document, &walk);
        // The walk reports only nested texts, so the starting one is counted here. Entering a text
        // makes `textLength` its own: 100 with nested texts of 20 and 5 gives 125.
        int32_t total = document->textLength;
        while (kxNextNestedText(document, &walk) != 0) total += document->textLength;
        kxEndNestedTextWalk(document, &walk);
        return total;
    });
}

// Joins the rectangles of line records, not block bounds, except for an empty text, which takes
// its first block's bounds. With `format` zero, blocks not laid out yet are left out, so the
// result may cover only part of the text.
void kxTextExtent(DocumentRef ref, Rectangle* out, Bool16 format) {
    WithDocument(ref, [&](DocumentRecord* document) {
        const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
        *out = {};
        if (document->textLength == 0) {
            *out = blocks[0].bounds;
        } else {
            for (TextBlock& block : blocks) {
                if (format != 0 && Has(block.flags, layoutWanted)) kxFormatBlock(document, &block, nullptr, 0);
                // Tested after the optional layout: the records of a block that still needs it do
                // not describe its present lines, and a hidden block adds nothing.
                if (Has(block.flags, TextBlockFlags::needsLayout | TextBlockFlags::hidden)) continue;
                const std::span points = UseRecords<LinePoint>(block.linePoints);
                for (const LinePoint& point : points) {
                    if (point.flags == terminatorFlags) break;
                    UnionRectangle(out, &point.bounds, out);
                }
                UnuseMemory(block.linePoints);
            }
        }
        UnuseMemory(document->textBlocks);
    });
}

int32_t kxCountPagesAndLastBounds(DocumentRef ref, Rectangle* lastBounds) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
        TextBlock& last = blocks.back();
        kxFormatBlock(document, &last, nullptr, 0);
        // The bottom edge lies just outside the rectangle, so one less is used: text ending
        // exactly at a page edge of 800 is looked up at 799 and counts on the page it fills, not
        // the next.
        const Point bottom{last.bounds.bottom - 1, last.bounds.left};
        UnuseMemory(document->textBlocks);
        Point pageOffset{};
        // Page numbers start at 0, so the page of the last line plus one is the count.
        const int32_t pages = kxPageAtPoint(ref, &bottom, &pageOffset, nullptr, nullptr, nullptr, 0) + 1;
        if (lastBounds != nullptr) {
            // The page area describes the first page; moving it by the page offset gives the last
            // page's bounds.
            GetShapeBounds(document->pageArea, lastBounds);
            OffsetRectangle(lastBounds, pageOffset.h, pageOffset.v);
        }
        return pages;
    });
}

// Either argument marks the whole current text for new layout, and `updateBounds` also updates the
// document bounds. With both zero not even the change count moves.
void kxMarkRelayout(DocumentRef ref, Bool16 updateBounds, Bool16 flag) {
    if (updateBounds == 0 && flag == 0) return;
    WithDocument(ref, [&](DocumentRecord* document) {
        ++document->changeCount;
        kxInvalidateText(ref, 0, document->textLength);
        document->attributes |= DocumentAttribute::pageSettingsChanged;
        if (updateBounds != 0) kxUpdateDocBounds(document);
    });
}

namespace {

// What kxDrawInRectangle swaps in for its drawing, to be put back.
struct SavedView {
    DocumentAttribute attributes;
    WindowHandle window;
    DeviceContext dc;
    ScaleRecord deviceScale;
    RegionHandle extraClipRegion;
    ScaleRecord scale;
    Point drawOrigin;
    Shape visArea;
    Shape pageArea;
};

// The values are listed in the order of SavedView's members, so a member added or moved there must
// be matched here and in RestoreView. Shapes are saved as references, which is enough because
// drawing puts other shapes in their place.
SavedView SaveView(const DocumentRecord* document) {
    return {document->attributes,
            document->device.window,
            document->device.dc,
            document->device.scale,
            document->device.extraClipRegion,
            document->scale,
            document->drawOrigin,
            document->visArea,
            document->pageArea};
}

void RestoreView(DocumentRecord* document, const SavedView& saved) {
    document->attributes = saved.attributes;
    document->device.window = saved.window;
    document->device.dc = saved.dc;
    document->device.scale = saved.deviceScale;
    document->device.extraClipRegion = saved.extraClipRegion;
    // These flags are raised, not put back: the device fields have just changed again, and later
    // use of the device has to take notice.
    document->device.changeFlags |= DeviceChangeFlags::device | DeviceChangeFlags::visibleArea;
    document->scale = saved.scale;
    document->drawOrigin = saved.drawOrigin;
    document->visArea = saved.visArea;
    document->pageArea = saved.pageArea;
}

}  // namespace

// Draws the text into `target`, on the device of `other` when given and laid out for `page` when
// given. The view is put back whether or not drawing fails, and a failure is raised again
// afterwards.
void kxDrawInRectangle(DocumentRef ref, DocumentRef other, const Rectangle* target, const Rectangle* page,
                       DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        MemoryGlobals* const memory = document->globals->memGlobals;
        const SavedView saved = SaveView(document);
        // Declared outside the guarded part, so that the steps after it can tell how far the work
        // came and undo only that.
        DocumentRecord* otherRecord = nullptr;
        bool otherDcTaken = false;
        Shape visible = nullptr;
        Shape pageShape = nullptr;
        const FailureCode failure = Try(memory, [&] {
            Clear(document->attributes, DocumentAttribute::caretShown);
            document->attributes |= DocumentAttribute::activeHiliteAlternate | DocumentAttribute::inputInactive;
            Rectangle area = *target;
            if (other != nullptr) {
                otherRecord = UseRecord<DocumentRecord>(other);
                ++document->device.useCount;
                document->device.dc = UseDeviceDC(&otherRecord->device);
                // Set only once the device context has been taken, so a failure while taking it
                // does not lead to a release.
                otherDcTaken = true;
                document->device.window = otherRecord->device.window;
                document->device.scale = otherRecord->device.scale;
                document->device.extraClipRegion = otherRecord->device.extraClipRegion;
                document->scale = otherRecord->scale;
                // Whether this counts as printing is decided by the document whose device is drawn
                // on.
                document->attributes = (document->attributes & ~DocumentAttribute::printing) |
                                       (otherRecord->attributes & DocumentAttribute::printing);
                Rectangle otherBounds{};
                GetShapeBounds(otherRecord->visArea, &otherBounds);
                // Keeps the drawing within what the other document shows.
                SectRectangle(&area, &otherBounds, &area);
            }
            visible = kxRectToShape(memory, &area);
            document->visArea = visible;
            document->device.changeFlags |= DeviceChangeFlags::pageArea | DeviceChangeFlags::device;
            if (page != nullptr) {
                pageShape = kxRectToShape(memory, page);
                document->pageArea = pageShape;
                // The existing lines were laid out for the old page area and have to be built
                // again for this one.
                kxInvalidateText(ref, 0, document->textLength);
            }
            Rectangle pageBounds{};
            GetShapeBounds(document->pageArea, &pageBounds);
            // The distance from the page's top left corner to the target's: a page top of 0 and a
            // target top of 120 move the drawing 120 down. The drawing origin is zeroed below, so
            // that it is not counted as well.
            Point delta{area.top - pageBounds.top, area.left - pageBounds.left};
            document->drawOrigin = {0, 0};
            document->attributes |= DocumentAttribute::scaledView;
            kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, &delta, mode, 0);
        });
        // Comes before the shapes are disposed of, because until then the document's visible and
        // page areas are those temporary shapes.
        RestoreView(document, saved);
        // Lines built for the temporary page do not fit the restored page area, so the text is
        // marked again, after the restore.
        if (pageShape != nullptr) kxInvalidateText(ref, 0, document->textLength);
        if (otherRecord != nullptr) {
            // The use count is not part of the saved view, so the increment made when borrowing
            // the device is taken back here.
            if (document->device.useCount > 0) --document->device.useCount;
            if (otherDcTaken) UnuseDeviceDC(&otherRecord->device);
            UnuseMemory(other);
        }
        if (visible != nullptr) kxDisposeShape(visible);
        if (pageShape != nullptr) kxDisposeShape(pageShape);
        // Raised last, when the view is restored and the temporary shapes and the other record
        // have been given back.
        if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    });
}

}  // namespace kx
