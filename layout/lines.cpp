/*
 * Finds the line, paragraph, word or stretch around a text offset, and converts a few packed or
 * scaled layout values. The paragraph search reads bytes through a cursor that crosses from block
 * to block, while the class search scans within the block that holds the offset and can leave it
 * just to widen an empty unit. The line search turns the offset into a record index and lets
 * FindLineInBlock work out the ends. Text, blocks and styles are put in use and released in pairs,
 * so an early return has to release what was taken before it.
 */
#include "layout/lines.h"

#include <algorithm>
#include <span>

#include "document/formats/format_index.h"
#include "document/formats/runs.h"
#include "document/formats/style_walk.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "kxtext/engine.h"
#include "kxtext/memory.h"
#include "kxtext/style.h"
#include "layout/char_locs.h"
#include "memory/geometry.h"

namespace kx {

namespace {

// The index of the last record of the block whose offset is not above `local`. The terminator is no run: at
// the end of the text the record before it is taken, so the end belongs to the last line.
uint16_t RecordAtOffset(std::span<const LinePoint> points, int32_t local) {
    // With records at 0, 10 and 20 and the terminator at 30, `local` 15 stops the loop at the
    // record at 20 and steps back to the one at 10; `local` 10 stays on its own record; `local` 30
    // reaches the terminator and steps back to the record at 20.
    uint16_t index = 0;
    while (index + 1u < points.size() && points[index].flags != terminatorFlags && points[index].offset < local)
        ++index;
    if (index > 0 && (points[index].offset > local || points[index].flags == terminatorFlags)) --index;
    return index;
}

// Cut to the low byte because it is compared with single bytes of text.
uint8_t ParagraphChar(const DocumentRecord* document) {
    return static_cast<uint8_t>(document->globals->paragraphEndChar & 0xFF);
}

// Reads the text byte by byte through its blocks, loading each as it is reached. Holds the block list and
// the current block's text in use until Close.
class ByteCursor {
public:
    // The block list goes into use here and there is no destructor, so each cursor needs one Close
    // on every path out.
    explicit ByteCursor(DocumentRecord* document)
        : document_(document), blocks_(UseRecords<TextBlock>(document->textBlocks)) {}

    // The byte at text offset `offset`, which must lie inside the text.
    uint8_t At(int32_t offset) {
        // The null test must come first, since `block_` is null as well until the first Enter.
        // Reads that stay within the current block skip the load.
        if (text_ == nullptr || offset < block_->startOffset || offset >= block_->endOffset) Enter(offset);
        return text_[offset - block_->startOffset];
    }

    void Close() {
        Leave();
        UnuseMemory(document_->textBlocks);
    }

private:
    void Enter(int32_t offset) {
        Leave();
        // Takes the first block whose end lies above the offset, so an offset on a boundary
        // belongs to the later block: with ends at 100, 250 and 400, offset 100 gives the second.
        // The last block is left out of the search and is the answer when no earlier one matches.
        const auto found =
            std::ranges::upper_bound(blocks_.begin(), blocks_.end() - 1, offset, {}, &TextBlock::endOffset);
        block_ = &*found;
        document_->procs.loadTextBlockProc(document_, block_);
        // Copied after the load procedure has run, and kept so that Leave releases the same
        // reference that was put in use here.
        textRef_ = block_->textRef;
        text_ = static_cast<const uint8_t*>(UseMemory(textRef_));
    }
    void Leave() {
        if (text_ != nullptr) UnuseMemory(textRef_);
        text_ = nullptr;
    }

    DocumentRecord* document_;
    std::span<TextBlock> blocks_;
    TextBlock* block_ = nullptr;
    MemoryRef textRef_ = nullptr;
    const uint8_t* text_ = nullptr;
};

// A paragraph character before `offset` that really ends a paragraph.
bool EndsParagraphBefore(DocumentRecord* document, ByteCursor& cursor, int32_t offset) {
    // `offset` must be at least 1. The byte is compared first, so the style lookup runs just for
    // paragraph characters.
    return cursor.At(offset - 1) == ParagraphChar(document) && kxIsParagraphEnd(document, offset);
}

}  // namespace

bool kxIsParagraphEnd(DocumentRecord* document, int32_t offset) {
    // A read only: the style table's index may go on trusting itself after it.
    return KeepingFinder(document, FormatTable::styles, [&] {
        const StyleInfo* style = kxUseStyleAtOffset(document, offset > 0 ? offset - 1 : 0);
        // Worked out while the style table is still in use; `style` points into it and must not be
        // read after the release.
        const bool ends =
            !Has(style->flags, StyleFlags::zeroWidth) && AttributeWord(*style, StyleAttribute::hidden) == 0;
        UnuseMemory(document->styles);
        return ends;
    });
}

// Just `range->begin` is read; the incoming end is ignored and overwritten. In a six-byte text
// whose bytes 2 and 5 end paragraphs, begin 2 gives {0, 3} and answers 0, and begin 3 gives {3, 6}
// and answers 1.
Bool16 kxDefaultDocumentFindParagraphProc(DocumentRecord* document, OffsetPair* range) {
    if (range == nullptr) {
        const int32_t caret = kxGetInsertionOffset(document);
        // The start of the text starts a paragraph with no character before it to test; this also
        // keeps At from being asked for offset -1.
        if (caret <= 0) return 1;
        if (caret > document->textLength) return 0;
        ByteCursor cursor(document);
        const bool starts = EndsParagraphBefore(document, cursor, caret);
        cursor.Close();
        return starts ? 1 : 0;
    }
    const int32_t given = std::clamp(range->begin, 0, document->textLength);
    ByteCursor cursor(document);
    int32_t begin = given;
    while (begin > 0 && !EndsParagraphBefore(document, cursor, begin)) --begin;
    // A paragraph character at the given begin belongs to its paragraph: the forward scan reads it first.
    int32_t end = given;
    // When the text closes with a paragraph character, a begin at the text's length skips this
    // loop and gives the empty paragraph after it.
    while (end < document->textLength) {
        ++end;
        if (EndsParagraphBefore(document, cursor, end)) break;
    }
    cursor.Close();
    *range = {begin, end};
    // Compared with the clamped begin, not with the value the caller passed in.
    return begin == given ? 1 : 0;
}

void kxFindPar(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const int32_t pinned = kxPinOffset(record, offset);
    // A local pair is needed because the procedure takes both ends in one record while either
    // output here may be null.
    OffsetPair pair{pinned, pinned};
    record->procs.findParagraphProc(record, &pair);
    if (begin != nullptr) *begin = pair.begin;
    if (end != nullptr) *end = pair.end;
    UnuseMemory(document);
}

extern "C" void kxFindLine(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    // The device stays prepared until the matching release below, around the block lookup and the
    // line search.
    record->procs.prepareDeviceProc(record, PrepareDeviceVerb::prepare, &record->device, &record->pageColor);
    const int32_t pinned = kxPinOffset(record, offset);
    TextBlock* const block = kxFindTextBlock(record, pinned, nullptr, true, true);
    // The records are in use just for this lookup; what goes on to FindLineInBlock is an index,
    // not a pointer into them.
    uint16_t index = WithRecords<LinePoint>(block->linePoints, [&](std::span<LinePoint> points) {
        return RecordAtOffset(points, pinned - block->startOffset);
    });
    uint16_t lineStart = 0;
    uint16_t lineEnd = 0;
    FindLineInBlock(record, block, &index, &lineStart, &lineEnd);
    // FindLineInBlock gives offsets within the block, so the block's start is added. The block
    // list must stay in use up to here, because `block` points into it.
    if (begin != nullptr) *begin = block->startOffset + lineStart;
    if (end != nullptr) *end = block->startOffset + lineEnd;
    UnuseMemory(record->textBlocks);
    record->procs.prepareDeviceProc(record, PrepareDeviceVerb::release, &record->device, nullptr);
    UnuseMemory(document);
}

namespace {

// Classes of the byte at block index `index`, the walk moved to it.
CharClass ClassAt(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, const TextBlock* block, int32_t index,
                  CharClass mask) {
    // The walk has to stand at the byte before the call, since the class procedure is taken from
    // the walk's current style.
    kxSetWalkStyle(walk, block->startOffset + index);
    const int32_t length = block->endOffset - block->startOffset;
    return walk->style->procs.charInfoProc(document, walk, text, block->startOffset, 0, length, index, mask);
}

int32_t UnitAt(DocumentRecord* document, StyleWalk* walk, int32_t offset) {
    kxSetWalkStyle(walk, offset);
    (void)document;
    // The bytes one character takes in the style at `offset`: 1 when the style has no extra bytes.
    return walk->style->extraBytesPerChar + 1;
}

}  // namespace

int32_t SnapOffsetOutOfChar(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t blockStart,
                            int32_t low, int32_t high, int32_t offset, int16_t direction) {
    const int32_t step = direction > 0 ? 1 : -1;
    // `low` and `high` are answered untested, which also bounds the loop. For a three-byte
    // character at 4 to 6, offset 5 becomes 7 going forward and 4 going backward. A direction of 0
    // counts as backward.
    while (offset > low && offset < high) {
        kxSetWalkStyle(walk, blockStart + offset);
        const CharClass classes =
            walk->style->procs.charInfoProc(document, walk, text, blockStart, low, high, offset, insideCharacter);
        if (!Has(classes, insideCharacter)) break;
        offset += step;
    }
    return offset;
}

void kxFindClassBounds(DocumentRecord* document, int32_t offset, CharClass mask, int32_t* begin, int32_t* end,
                       Bool16 leftSide) {
    if (document->textLength == 0) {
        *begin = *end = 0;
        return;
    }
    const bool words = Has(mask, CharClass::wordBreak);
    const bool stretches = Has(mask, CharClass::control) && !words;
    // `blank` does not end a unit; it just asks for the blanks after it, so it is kept out of the
    // bits the two scans stop at.
    const CharClass unitBits = mask & ~CharClass::blank;
    StyleWalk walk{};
    kxPrepareStyleWalk(document, offset, &walk, 0);
    if (words && walk.style->extraBytesPerChar > 0 && offset < document->textLength) {
        // An embed placeholder or other fixed group is one indivisible word.
        const int32_t unit = walk.style->extraBytesPerChar + 1;
        // Groups are counted from the start of their style run: with the run at 10 and 4 bytes a
        // group, offset 17 gives 10 + 7 / 4 * 4 = 14, so the range is 14 to 18.
        const int32_t runStart = walk.styleRun->offset;
        *begin = runStart + (offset - runStart) / unit * unit;
        *end = *begin + unit;
        // The call with a null walk ends the use begun by kxPrepareStyleWalk above; the normal
        // path does the same at its end.
        kxPrepareStyleWalk(document, 0, nullptr, 0);
        return;
    }

    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    const int32_t length = block->endOffset - block->startOffset;
    const int32_t at = offset - block->startOffset;
    const auto fixedGroupAt = [&](int32_t index) {
        kxSetWalkStyle(&walk, block->startOffset + index);
        return walk.style->extraBytesPerChar > 0;
    };

    // Looks at the byte before `first` and stops behind a character that ends a unit, leaving that
    // character outside. Class bits on a later byte of a multi-byte character are passed over, so
    // the decision falls on its first byte.
    int32_t first = at;
    while (first > 0) {
        const CharClass classes = ClassAt(document, &walk, text, block, first - 1, mask | insideCharacter);
        const bool inside = Has(classes, insideCharacter);
        if (!inside && (Has(classes, unitBits) || (words && fixedGroupAt(first - 1)))) break;
        --first;
    }

    int32_t last = at;
    while (last < length) {
        if (words && fixedGroupAt(last)) break;
        const CharClass classes =
            ClassAt(document, &walk, text, block, last, mask | insideCharacter | CharClass::wordChar);
        if (Has(classes, insideCharacter) || !Has(classes, unitBits)) {
            ++last;
            continue;
        }
        // The character that ends the unit is taken in for stretches, paragraph ends and word
        // breaks that are word characters themselves; otherwise it stays outside. This adds one
        // byte, and `snap` below carries the end past the rest of a multi-byte character.
        if (stretches || Has(mask, CharClass::paragraphEnd) || (words && Has(classes, CharClass::wordChar))) ++last;
        break;
    }
    // A blank that is also a control character ends the run. The scan stops at the block's end
    // even if more blanks follow in the next block.
    if (Has(mask, CharClass::blank)) {
        while (last < length) {
            const CharClass classes =
                ClassAt(document, &walk, text, block, last, insideCharacter | CharClass::blank | CharClass::control);
            const bool blank = Has(classes, CharClass::blank) && !Has(classes, CharClass::control);
            if (!blank && !Has(classes, insideCharacter)) break;
            ++last;
        }
    }

    int32_t unitBegin = block->startOffset + first;
    int32_t unitEnd = block->startOffset + last;
    // Nothing was gathered, as when the offset stands between two characters that end units. One
    // whole character is taken on the side asked for; at the very start or end of the text the
    // range can stay empty.
    if (unitBegin == unitEnd) {
        if (leftSide == 0 && unitEnd < document->textLength)
            unitEnd += UnitAt(document, &walk, unitEnd);
        else if (leftSide != 0 && unitBegin > 0)
            unitBegin -= UnitAt(document, &walk, unitBegin - 1);
        unitBegin = std::max(unitBegin, 0);
        unitEnd = std::min(unitEnd, document->textLength);
    }
    // Values on or beyond the block's edges are returned as they are, because `text` covers just
    // this block and the widening above may have stepped out of it.
    const auto snap = [&](int32_t value) {
        const int32_t local = value - block->startOffset;
        if (local <= 0 || local >= length) return value;
        return block->startOffset + SnapOffsetOutOfChar(document, &walk, text, block->startOffset, 0, length, local, 1);
    };
    *begin = snap(unitBegin);
    *end = snap(unitEnd);
    UnuseMemory(block->textRef);
    UnuseMemory(document->textBlocks);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
}

void kxFindWord(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end, Bool16 leftSide,
                Bool16 withBlanks) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    // The blanks bit goes along with the word bit, so the blanks extend the end of the word and
    // leave its beginning alone.
    const CharClass mask = withBlanks != 0 ? CharClass::wordBreak | CharClass::blank : CharClass::wordBreak;
    kxFindClassBounds(record, kxPinOffset(record, offset), mask, begin, end, leftSide);
    UnuseMemory(document);
}

void kxFindStretch(DocumentRef document, int32_t offset, int32_t* begin, int32_t* end, Bool16 leftSide) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    kxFindClassBounds(record, kxPinOffset(record, offset), CharClass::control, begin, end, leftSide);
    UnuseMemory(document);
}

// 5 is stored as 5, and -5 as 5 with pointExtraNegative set, which DecodePointExtra turns back
// into -5. 0 takes the second branch and still decodes to 0.
uint16_t EncodePointExtra(int32_t width) {
    if (width >= 1) return static_cast<uint16_t>(std::min<int32_t>(width, pointExtraValue));
    return static_cast<uint16_t>(std::min<int32_t>(-static_cast<int64_t>(width), pointExtraValue) | pointExtraNegative);
}

int32_t DecodePointExtra(const LinePoint* point) {
    const uint16_t word = point->extra;
    // Tested before the magnitude is taken, since the low bits of such a word are not an extra
    // width.
    if ((word & (pointExtraTab | pointExtraNestedText)) != 0) return 0;
    const int32_t magnitude = word & pointExtraValue;
    return (word & pointExtraNegative) != 0 ? -magnitude : magnitude;
}

uint32_t MergeTableBorder(DocumentRecord* document, const ParInfo* par, uint32_t border) {
    // Outside a table the border passes through unchanged. Inside one, grid bits are added to the
    // paragraph's own and never replace them, and printing leaves them out whatever the document's
    // flags say.
    if (par->tableColumns == 0) return border;
    if (Has(document->attributes, DocumentAttribute::printing) ||
        Has(document->docInfo.flags, DocInfoFlags::noGridInCellBorders))
        return border;
    return border | par->gridBorder;
}

// The shift rounds down and the odd bit adds one back, so 5 gives 3, 4 gives 2 and -5 gives -3 + 1
// = -2.
void HalveRoundUp(int32_t* value) {
    *value = (*value >> 1) + (*value & 1);
}

void kxRescaleParInfo(DocumentRecord* document, ParInfo* par, int16_t numerator, int16_t denominator) {
    // Packs the ratio into one word, numerator in the high half: 3 / 2 becomes 0x00030002. Going
    // through uint16_t keeps a negative denominator's sign bits from spilling into the numerator.
    const int32_t factor = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(numerator)) << 16) |
                                                static_cast<uint16_t>(denominator));
    const int32_t originH = document->device.origin.h;
    for (int32_t* length : {&par->leftIndent, &par->rightIndent, &par->firstIndent}) ScaleLong(factor, originH, length);
    // Bounded by the array's size, so a larger `tabCount` cannot take the loop past `tabs`.
    const size_t stops = std::min<size_t>(par->tabCount, std::size(par->tabs));
    for (TabStop& stop : std::span(par->tabs, stops)) ScaleLong(factor, originH, &stop.position);
    // These are distances rather than positions, so they scale about 0; using the origin would
    // shift them. All values are changed in place, so a second call scales the already scaled
    // record.
    for (int32_t* length : {&par->extraLeftIndent, &par->extraRightIndent, &par->tabSpacing, &par->spaceBefore,
                            &par->spaceAfter, &par->extraLineSpace, &par->lineHeight, &par->minLineHeight})
        ScaleLong(factor, 0, length);
}

}  // namespace kx
