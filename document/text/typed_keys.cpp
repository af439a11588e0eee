/*
 * Turns typed bytes into text, deletions and caret moves. kxInsertTypedKeys cuts the bytes at
 * editing keys, table separators and quotes: plain stretches go to kxInsertTypedRun, which
 * replaces the selection, stores through kxInsertBytes and redraws, while editing keys go to
 * kxHandleEditKey. Both work at the document's current insertion point, so the loop reads that
 * offset again after each of them. A change that kxCheckInPlaceDraw finds simple enough is drawn
 * by kxDrawTypedRun alone; others go through kxUpdateText. Arrow keys end in the selection code,
 * the vertical ones as a simulated mouse click on the neighbouring line.
 */
#include "document/text/typed_keys.h"

#include <algorithm>
#include <array>

#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/formats/style_walk.h"
#include "document/nested/nested_layout.h"
#include "document/tables/structure.h"
#include "document/text/blocks.h"
#include "document/text/delete.h"
#include "document/text/insert.h"
#include "kxtext/engine.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/drag_select.h"
#include "layout/format_block.h"
#include "layout/hilite_caret.h"
#include "layout/page_areas.h"
#include "layout/pointing.h"
#include "layout/right_to_left.h"
#include "layout/selection.h"
#include "memory/geometry.h"
#include "memory/shape.h"

namespace kx {

namespace {

// Modifier bits the key handling adds before it hands the modifiers on.
inline constexpr uint16_t horizontalArrowModifiers = Raw(SelectionModifiers::fromFarEnd);
// kxMoveCaretByLine moves the caret by a simulated click, so the vertical keys carry a bit that
// keeps the click from being treated as a real one by click handlers.
inline constexpr uint16_t verticalArrowModifiers =
    Raw(SelectionModifiers::fromFarEnd | SelectionModifiers::noClickHandlers);
inline constexpr uint16_t extendModifier = Raw(SelectionModifiers::extend);
inline constexpr uint16_t byWordModifier = Raw(SelectionModifiers::byWord);

// kxInsertTypedKeys asks for these classes for each byte that may be plain text. An answer with
// any of them sends the character through the smart-quote procedure.
inline constexpr CharClass quoteClasses =
    CharClass::straightQuote | CharClass::singleQuote | CharClass::openingQuote | CharClass::closingQuote;

bool Drawing(DrawMode mode) {
    return mode != DrawMode::none;
}

// Each call is followed by ReleaseOwnDevice once the drawing between them is done.
void PrepareOwnDevice(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, nullptr);
}
void ReleaseOwnDevice(DocumentRecord* document) {
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
}

// The classes of the text byte at `offset` (before the text's end) within `mask`, with the walk moved there.
// The block's text is loaded for the question and released after it.
CharClass ClassesOfByte(DocumentRecord* document, StyleWalk* walk, int32_t offset, CharClass mask) {
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    // The walk has to stand on the byte first, because the style in force there supplies the
    // procedure that classifies it.
    kxSetWalkStyle(walk, offset);
    const CharClass classes = walk->style->procs.charInfoProc(document, walk, text, block->startOffset, 0,
                                                              BlockLength(*block), offset - block->startOffset, mask);
    UnuseMemory(block->textRef);
    UnuseMemory(document->textBlocks);
    return classes;
}

// The style in force at the caret, and its font, copied: the insertion style, or the run's at the offset.
struct CaretStyle {
    // These are copies, so a walk can go on pointing at them while insertions change the
    // document's own style and font lists.
    StyleInfo style{};
    FontInfo font{};
    FormatRun run{};
};

void TakeCaretStyle(DocumentRecord* document, int32_t offset, CaretStyle* out) {
    const FormatRun* const run = kxFindStyleRun(document, offset, nullptr);
    out->run = *run;
    UnuseMemory(document->styleRuns);
    // A style chosen for the next typing wins over the style of the text at the caret. `run` is
    // still the run at the offset, whichever style is taken.
    const uint16_t index = document->insertionStyle != noFormatIndex ? document->insertionStyle : out->run.index;
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    out->style = styles[std::min<size_t>(index, styles.size() - 1)];
    UnuseMemory(document->styles);
    const std::span fonts = UseRecords<FontInfo>(document->fonts);
    out->font = *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), out->style.fontIndex);
    UnuseMemory(document->fonts);
}

}  // namespace

// Answers 1 for a byte that kxHandleEditKey must act on and 0 for text, and may rewrite the byte
// on the way. In a table cell a tab becomes containerBreakChar and counts as a key that moves
// between cells, and a paragraph end becomes lineEndChar and is stored as text.
int16_t kxClassifyTypedByte(DocumentRecord* document, int32_t offset, uint8_t* byte) {
    const EngineGlobals* const globals = document->globals;
    // A negative offset names no place in the text, so the table rule is left out and the byte is
    // judged by the key list alone.
    if (offset >= 0 && (*byte == globals->tabChar || *byte == globals->paragraphEndChar) &&
        FindTableCell(document, offset, nullptr) != 0) {
        if (*byte == globals->tabChar) {
            *byte = static_cast<uint8_t>(globals->containerBreakChar);
            return 1;
        }
        *byte = static_cast<uint8_t>(globals->lineEndChar);
        return 0;
    }
    const std::array keys{globals->backspaceChar, globals->leftArrowChar, globals->rightArrowChar,
                          globals->upArrowChar,   globals->downArrowChar, globals->deleteChar};
    return std::ranges::find(keys, uint16_t{*byte}) != keys.end() ? 1 : 0;
}

bool kxHasEditKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        // `byte` is a copy, so whatever the classification rewrites is dropped; only the answer
        // counts here.
        if (kxClassifyTypedByte(document, currentPosition, &byte) != 0) return true;
    }
    return false;
}

// The flag tells on which side of a line break the caret is shown. It belongs to the caret's
// previous place, so insertions and editing keys drop it. There must be at least one select point.
void kxClearCaretLineEnd(DocumentRecord* document) {
    WithRecords<SelectPoint>(document->selectPoints, [](std::span<SelectPoint> points) {
        Clear(points[0].flags, SelectPointFlags::atLineEnd);
    });
}

// Decides whether newly stored bytes can be drawn by themselves, without redrawing their line. The
// flags are rebuilt from nothing: oneLine when exactly one line of the current text changed, and
// drawInPlace on top of that only when no other character has to move or look different.
void kxCheckInPlaceDraw(DocumentRecord* document, TextBlock* block, int32_t offset, int32_t count,
                        LayoutChange* change) {
    const LayoutChangeFlags old = change->flags;
    change->flags = LayoutChangeFlags{};
    // A change in an outer text, reached because a nested text altered its size, does not count as
    // one line of the current text.
    if (change->lineCount != 1 || change->nestedText != document->currentNestedText) return;
    change->flags = LayoutChangeFlags::oneLine;
    if (Has(old, LayoutChangeFlags::lineEndsAtTab)) return;
    StyleWalk walk{};
    kxPrepareStyleWalk(document, offset, &walk, 1);
    const StyleInfo& style = *walk.style;
    // Character spacing, a complex script, any set style word or visible invisibles can make the
    // result depend on more than the new characters, so each of them rules out drawing in place.
    const bool plain = style.charSpacing == 0 && !Has(style.flags, StyleFlags::complexScript) &&
                       std::ranges::all_of(style.styles, [](int16_t word) { return word == 0; }) &&
                       !Has(document->attributes, DocumentAttribute::showInvisibles);
    if (plain) {
        const int32_t after = offset + count;
        kxSetWalkStyle(&walk, after);
        // In a paragraph that is not left-justified, new text shifts the characters already on the
        // line. A run direction of -1 is ruled out as well.
        if (walk.par->justification == Justification::left && GetRunDirection(document->globals, walk.par) != -1) {
            change->flags |= LayoutChangeFlags::drawInPlace;
        }
        // Only blanks may follow the new text on its line, or the rest of the line would have to move.
        const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
        // `text` holds only this block, while the change may reach into the next one.
        const int32_t end = std::min(change->lastOffset, block->endOffset);
        // Typing at the end of "ab", or before its trailing blanks, passes the loop. Typing
        // between "a" and "b" meets the "b" at once, which has to move aside, and drawInPlace is
        // taken back.
        for (int32_t position = after; position < end; ++position) {
            kxSetWalkStyle(&walk, position);
            const CharClass classes =
                walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0, BlockLength(*block),
                                               position - block->startOffset, CharClass::blank);
            if (!Has(classes, CharClass::blank)) {
                change->flags = LayoutChangeFlags::oneLine;
                break;
            }
        }
        UnuseMemory(block->textRef);
    }
    kxPrepareStyleWalk(document, 0, nullptr, 1);
}

void kxDefaultDocumentSmartQuoteProc(DocumentRecord* document, int32_t offset, CharClass classes, uint8_t* buffer,
                                     int16_t* length) {
    // For other quotes the buffer and length stay as they came, so the character is inserted as
    // typed.
    if (!Has(classes, CharClass::straightQuote)) return;
    offset = kxPinOffset(document, offset);
    TextBlock* const block = kxFindTextBlock(document, offset, nullptr, false, true);
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    const int32_t blockOffset = std::min(offset - block->startOffset, BlockLength(*block));
    // Holds for a quote at the block's first position, where the loop below has no byte to look
    // at, and makes it an opening quote.
    bool afterBlank = true;
    if (blockOffset > 0) {
        StyleWalk walk{};
        kxPrepareStyleWalk(document, offset, &walk, 0);
        constexpr CharClass asked =
            CharClass::blank | CharClass::paragraphEnd | CharClass::tab | CharClass::firstByte | insideCharacter;
        CharClass before{};
        // A multi-byte character counts by its first byte.
        for (int32_t index = blockOffset - 1; index >= 0; --index) {
            kxSetWalkStyle(&walk, block->startOffset + index);
            before = walk.style->procs.charInfoProc(document, &walk, text, block->startOffset, 0, BlockLength(*block),
                                                    index, asked);
            // The walk back ends at the first byte not inside a character. Before a quote that
            // follows a two-byte character, the second byte is passed over and the first one
            // decides.
            if (!Has(before, insideCharacter)) break;
        }
        kxPrepareStyleWalk(document, 0, nullptr, 0);
        afterBlank = Has(before, CharClass::blank);
    }
    UnuseMemory(block->textRef);
    UnuseMemory(document->textBlocks);
    const bool single = Has(classes, CharClass::singleQuote);
    // In the typed text say "hi" the first quote follows a blank and becomes the left double
    // quote, while the second follows the "i" and becomes the right one.
    const SpecialChar chosen = afterBlank ? (single ? SpecialChar::leftSingleQuote : SpecialChar::leftDoubleQuote)
                                          : (single ? SpecialChar::rightSingleQuote : SpecialChar::rightDoubleQuote);
    const ShortString& quote = document->globals->specialChars[static_cast<int>(chosen)];
    int16_t count = 0;
    // Three bytes is the size of the buffer kxInsertTypedKeys passes in. A zero byte ends the
    // quote earlier.
    for (; count < std::min<int16_t>(quote.length, 3) && quote.bytes[count] != 0; ++count) {
        buffer[count] = quote.bytes[count];
    }
    *length = count;
}

namespace {

// The same two bytes that kxClassifyTypedByte rewrites inside a table cell.
bool SubjectToTableRule(const DocumentRecord* document, uint8_t byte) {
    return byte == document->globals->tabChar || byte == document->globals->paragraphEndChar;
}

// Deletes the selected range the way an editing key does, redrawing the change with a draw mode.
void DeleteSelectionForKey(DocumentRecord* document, DrawMode mode) {
    kxDelete(document->docRef, nullptr, DrawMode::none);
    if (Drawing(mode)) {
        // The deletion drew nothing and left no change record, so the redraw gets the range 0 to
        // -1, and a plain update is raised to an offscreen one.
        kxUpdateText(document, nullptr, 0, -1, document->currentNestedText, nullptr, nullptr,
                     mode == DrawMode::update ? DrawMode::offscreen : mode, 1);
    }
}

}  // namespace

// Walks through the bytes and collects plain ones, which are inserted as one run when something
// special or the end is reached. With the caret at 10, the keys "a", "b" and backspace insert "ab"
// first; the backspace then acts at 12 and leaves "a" with the caret at 11.
void kxInsertTypedKeys(DocumentRecord* document, const uint8_t* bytes, int32_t count, uint16_t modifiers,
                       DrawMode mode) {
    if (document->rangeCount == 0 && Has(document->attributes, DocumentAttribute::caretShown) && Drawing(mode)) {
        kxHideCaret(document, true);
    }
    const bool smartQuotes = Has(document->attributes, DocumentAttribute::smartQuotes);
    CaretStyle caret;
    StyleWalk walk{};
    // This walk is filled in by hand because it describes the typed bytes, which are not in the
    // text yet. The style is taken once, before the first insertion, and serves for all of the
    // bytes.
    if (smartQuotes) {
        const int32_t offset = kxGetInsertionOffset(document);
        TakeCaretStyle(document, offset, &caret);
        walk.offset = offset;
        walk.style = &caret.style;
        walk.font = &caret.font;
        walk.styleRun = &caret.run;
        walk.doc = document;
        walk.fontIndex = std::max<int32_t>(caret.style.fontIndex, 0);
        walk.textLength = document->textLength;
    }
    // Without smart quotes no style has been taken yet. kxInsertTypedRun then fetches it itself,
    // and only if its draw mode needs it.
    const StyleInfo* const insertionStyle = smartQuotes ? &caret.style : nullptr;
    // The bytes from runStart up to `i` have been accepted as plain text but are not in the
    // document yet.
    int32_t runStart = 0;
    // The offset where byte `i` will land. It is counted ahead while plain bytes are pending and
    // read back from the document after each insertion, deletion or key.
    int32_t current = kxGetInsertionOffset(document);
    // The host's bytes are never written: a byte the table rule rewrites travels in `single`.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        std::array<uint8_t, 3> single{byte, 0, 0};
        if (document->rangeCount != 0 && SubjectToTableRule(document, byte)) {
            // The selection goes before a tab or paragraph end is placed: the byte lands where the deletion
            // leaves the caret, possibly in a cell, and must not become a separator of a row there.
            kxInsertTypedRun(document, insertionStyle, bytes, runStart, i - runStart, mode);
            // The tab or paragraph end itself is still to be handled, so the next run begins at it
            // and not after it.
            runStart = i;
            // Asked again because inserting the pending bytes has already replaced the selection
            // if there were any.
            if (document->rangeCount != 0) DeleteSelectionForKey(document, mode);
            current = kxGetInsertionOffset(document);
        }
        // The landing offset is passed, not the caret's, since pending bytes may still lie between
        // the two. The table rule has to judge the place where the byte will be.
        if (kxClassifyTypedByte(document, current, &byte) != 0) {
            kxInsertTypedRun(document, insertionStyle, bytes, runStart, i - runStart, mode);
            single[0] = byte;
            kxHandleEditKey(document, single.data(), 0, modifiers, mode);
            runStart = i + 1;
            current = kxGetInsertionOffset(document);
            continue;
        }
        if (byte != bytes[i]) {
            kxInsertTypedRun(document, insertionStyle, bytes, runStart, i - runStart, mode);
            single[0] = byte;
            kxInsertTypedRun(document, insertionStyle, single.data(), 0, 1, mode);
            runStart = i + 1;
            current = kxGetInsertionOffset(document);
            continue;
        }
        CharClass answer{};
        if (smartQuotes) {
            // The bytes come from the host and not from a text block, which is why the block start
            // is given as -1 and the index counts within the typed bytes.
            answer = caret.style.procs.charInfoProc(document, &walk, bytes, -1, 0, count, i,
                                                    quoteClasses | CharClass::firstByte);
        }
        // An ordinary character stays pending. A quote ends the run, since it may be replaced by
        // other bytes than the ones typed.
        if (Raw(answer & quoteClasses) == 0) {
            ++current;
            continue;
        }
        // The pending bytes must be in the text before the smart-quote procedure runs, because it
        // looks at the character before `current` to choose between an opening and a closing
        // quote.
        kxInsertTypedRun(document, insertionStyle, bytes, runStart, i - runStart, mode);
        current = kxGetInsertionOffset(document);
        std::array<uint8_t, 3> quote{bytes[i], 0, 0};
        int16_t length = 1;
        // A two-byte quote takes its second byte along, and moving `i` on keeps the loop from
        // looking at that byte again. If the first byte is the last one typed, it goes alone.
        if (Has(answer, CharClass::firstByte) && i + 1 < count) {
            quote[1] = bytes[++i];
            length = 2;
        }
        document->procs.smartQuoteProc(document, current, answer, quote.data(), &length);
        // The procedure may be the host's own, so the length it reports is held to the three bytes
        // of the buffer.
        kxInsertTypedRun(document, insertionStyle, quote.data(), 0, std::clamp<int16_t>(length, 0, 3), mode);
        runStart = i + 1;
        current = kxGetInsertionOffset(document);
    }
    kxInsertTypedRun(document, insertionStyle, bytes, runStart, count - runStart, mode);
}

// Stores one stretch of plain typed bytes at the insertion point and shows it. The layout changes
// of the chunks are merged into one, so a single redraw at the end covers them. A null `style`
// means that the caller has not taken the caret's style.
void kxInsertTypedRun(DocumentRecord* document, const StyleInfo* style, const uint8_t* bytes, int32_t start,
                      int32_t count, DrawMode mode) {
    // kxInsertTypedKeys counts on this: it passes whatever is pending, often nothing, without
    // asking first.
    if (count <= 0) return;
    ++document->changeCount;
    bool wholeText = false;
    if (document->rangeCount != 0) {
        kxDelete(document->docRef, nullptr, DrawMode::none);
        // The deletion ran without drawing and its extent is not kept, so the whole text is
        // redrawn.
        wholeText = true;
    }
    const int32_t offset = kxGetInsertionOffset(document);
    LayoutChange change{};
    // At least 1, so each turn of the loop gets further.
    const int32_t limit = std::max(document->globals->maxBlockSize, 1);
    for (int32_t done = 0; done < count;) {
        const int32_t chunk = std::min(count - done, limit);
        LayoutChange piece{};
        kxInsertBytes(document, bytes + start + done, chunk, offset + done, Drawing(mode) ? &piece : nullptr,
                      InsertMode::typedWhenIdle);
        // The first chunk supplies the beginning of the change and later ones only move its end.
        // As soon as there is a second chunk the flags go, because several pieces together are not
        // drawn in place.
        if (done == 0) {
            change = piece;
        } else {
            change.flags = LayoutChangeFlags{};
            change.lastOffset = std::max(change.lastOffset, piece.lastOffset);
        }
        done += chunk;
    }
    kxClearCaretLineEnd(document);
    // Normalising can move text between blocks, after which the range collected above no longer
    // says enough.
    if (document->editsSinceNormalise > normaliseThreshold && kxNormalizeTextBlocks(document) != 0) wholeText = true;
    if (!Drawing(mode)) return;
    // Covers the text from 0 to its length. The empty flags also make sure that the in-place
    // branch below is not taken.
    if (wholeText) change = {LayoutChangeFlags{}, 0, document->textLength, change.nestedText, -1, -1};
    // Remembered before the redraw, so that the end of the function can tell whether drawing
    // changed these two and the page areas have to be drawn as well.
    const int32_t extent[2] = {document->reportedExtents[2], document->reportedExtents[3]};
    if (mode == DrawMode::update) {
        StyleInfo caretStyle{};
        if (style == nullptr) {
            CaretStyle taken;
            TakeCaretStyle(document, offset, &taken);
            caretStyle = taken.style;
            style = &caretStyle;
        }
        // The flag from kxCheckInPlaceDraw speaks for the text alone. The device must also be
        // unscaled and without a print device, and neither a complex-script style nor visible
        // invisibles may be in force.
        const bool inPlace = !Has(style->flags, StyleFlags::complexScript) &&
                             Has(change.flags, LayoutChangeFlags::drawInPlace) &&
                             !Has(document->attributes, DocumentAttribute::showInvisibles) &&
                             document->device.scale.factor == 0 && document->device.printDevice == nullptr;
        if (inPlace) {
            kxDrawTypedRun(document, offset, count, DrawMode::directLinesOnly);
        } else {
            kxUpdateText(document, nullptr, change.firstOffset, change.lastOffset, change.nestedText, nullptr, nullptr,
                         DrawMode::offscreen, 1);
        }
    } else {
        // Modes other than update are passed on as they are, with the same range.
        kxUpdateText(document, nullptr, change.firstOffset, change.lastOffset, change.nestedText, nullptr, nullptr,
                     mode, 1);
    }
    if (extent[0] != document->reportedExtents[2] || extent[1] != document->reportedExtents[3]) {
        kxDrawPageAreas(document, nullptr, nullptr, nullptr, mode);
    }
}

namespace {

// The first LinePoint of the block whose run holds the block offset: the record starting at it, else the one
// before the first that starts after it.
size_t PointHolding(std::span<const LinePoint> points, int32_t blockOffset) {
    // With lines at 0, 40 and 80 and then the terminator, 40 and 79 answer index 1 and 95 answers
    // 2. The terminator itself is not chosen.
    size_t index = 0;
    while (index + 1 < points.size() && points[index + 1].flags != terminatorFlags &&
           points[index + 1].offset <= blockOffset) {
        ++index;
    }
    return index;
}

// The drawing record for the line text at `offset`, whose line record is `point`: the pen at the character on the
// line's baseline, the end at the line's right edge.
DrawRecord TypedRunRecord(DocumentRecord* document, TextBlock* block, LinePoint* point, int32_t offset) {
    const int32_t blockOffset = offset - block->startOffset;
    MemoryRef positionsRef = nullptr;
    const int32_t* const positions = kxBuildCharLocs(document, block, &positionsRef, nullptr);
    DrawRecord record{};
    // The cached positions run on through the block, so the difference to the line's first
    // character is what counts. With the line's left at 20 and positions of 300 at its start and
    // 345 at the character, the pen stands at 65.
    record.pen.h = point->bounds.left + positions[blockOffset] - positions[point->offset];
    record.pen.v = point->bounds.bottom - point->textTop;
    record.end = {record.pen.v, record.pen.h + point->bounds.Width()};
    record.runOffset = offset;
    record.aboveText = record.pen.v - point->bounds.top;
    record.textHeight = point->textTop;
    // The record keeps pointers to the line record and the block, so the caller must leave both
    // lists in use until the drawing is done.
    record.point = point;
    record.block = block;
    // Released only after the last position has been read.
    UnuseMemory(positionsRef);
    kxReleaseCharLocs(document, positionsRef);
    return record;
}

// Widens or narrows the block range from `*first` for `*drawCount` bytes so that a character split by its edges
// is drawn whole or not at all.
void KeepWholeCharacters(DocumentRecord* document, StyleWalk* walk, const TextBlock* block, const uint8_t* text,
                         int32_t* first, int32_t* drawCount) {
    const int32_t length = BlockLength(*block);
    auto classesAt = [&](int32_t index, CharClass mask) {
        kxSetWalkStyle(walk, block->startOffset + index);
        return walk->style->procs.charInfoProc(document, walk, text, block->startOffset, 0, length, index, mask);
    };
    // If the range begins with the second byte of a character, the first byte is taken in as well:
    // 3 bytes from 5 become 4 bytes from 4.
    if (*first > 0 && Has(classesAt(*first, CharClass::lastByte), CharClass::lastByte)) {
        --*first;
        ++*drawCount;
    }
    // A range that ends with only the first byte of a character loses that byte. The count can
    // drop to 0, which kxDrawTypedRun checks before it draws.
    if (*drawCount > 0 && Has(classesAt(*first + *drawCount - 1, CharClass::firstByte), CharClass::firstByte)) {
        --*drawCount;
    }
}

// Moves the record from the document's drawing origin to the device's, scaled; answers the shift.
Point ShiftToDevice(DocumentRecord* document, const DeviceRecord* device, DrawRecord* record) {
    const Point shift{device->origin.v - document->drawOrigin.v, device->origin.h - document->drawOrigin.h};
    record->pen.v += shift.v;
    record->pen.h += shift.h;
    record->end.v += shift.v;
    record->end.h += shift.h;
    record->origin = shift;
    // Scaling comes after the shift, so the pen and the end are already relative to the device's
    // origin.
    kxScaleDrawRecord(document, &shift, record);
    return shift;
}

// Draws `drawCount` bytes of the block from `first` in the walk's style; a nested text's mark draws the nested
// text within the visible area.
void DrawTypedBytes(DocumentRecord* document, StyleWalk* walk, const TextBlock* block, const uint8_t* text,
                    int32_t first, int32_t drawCount, DrawRecord* record, Point shift, DrawMode mode) {
    // The font is selected before either kind of drawing, for the mark of a nested text too.
    walk->style->procs.selectFontProc(document, walk->style, walk->font, nullptr, 0, 0);
    if (text[first] != nestedTextMark || block->nestedTextList == nullptr) {
        walk->style->procs.drawProc(document, walk, text, static_cast<int16_t>(first), static_cast<int16_t>(drawCount),
                                    record, 0, mode);
        return;
    }
    Rectangle visible{};
    // When the visible area holds more than one rectangle the second is used; the first serves
    // only if it stands alone.
    WithRecords<Rectangle>(document->visArea,
                           [&](std::span<Rectangle> rects) { visible = rects.size() > 1 ? rects[1] : rects[0]; });
    Point origin = shift;
    kxDrawNestedTextAtMark(document, walk, &visible, record, first, &origin);
}

}  // namespace

// Draws just the bytes that were typed, at their place on the line, and then the caret. The
// device, block list, line records, text and style walk are all held during the drawing, and each
// has its release below.
void kxDrawTypedRun(DocumentRecord* document, int32_t offset, int32_t count, DrawMode mode) {
    DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
    uint16_t blockIndex = 0;
    TextBlock* const block = kxFindTextBlock(document, offset, &blockIndex, true, true);
    const int32_t blockOffset = offset - block->startOffset;
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    DrawRecord record = TypedRunRecord(document, block, &points[PointHolding(points, blockOffset)], offset);

    StyleWalk walk{};
    kxPrepareStyleWalk(document, offset, &walk, 0);
    const uint8_t* const text = static_cast<const uint8_t*>(UseMemory(block->textRef));
    int32_t first = blockOffset;
    // Bytes that lie beyond the end of this block are not drawn.
    int32_t drawCount = std::min(count, BlockLength(*block) - blockOffset);
    KeepWholeCharacters(document, &walk, block, text, &first, &drawCount);
    if (drawCount > 0) {
        // Checking the edges of the range may have left the walk at another byte, so it is set
        // back to the first one drawn.
        kxSetWalkStyle(&walk, block->startOffset + first);
        const Point shift = ShiftToDevice(document, device, &record);
        DrawTypedBytes(document, &walk, block, text, first, drawCount, &record, shift, mode);
    }
    UnuseMemory(block->textRef);
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    // The caret is drawn before the device is released.
    kxDrawCaret(document, CaretVerb::refresh);
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
}

// Corrects an offset that has already been moved one step, so that the caret does not rest where
// it may not stand. `direction` is the way it came, and corrections go on the same way. The answer
// lies between 0 and the text length.
int32_t kxStepCaretOffset(DocumentRecord* document, int32_t offset, int16_t direction) {
    const int32_t length = document->textLength;
    offset = std::clamp(offset, 0, length);
    StyleWalk walk{};
    // The walk starts on an existing byte, so an offset at the text's end uses the last one; in an
    // empty text it is 0.
    kxPrepareStyleWalk(document, std::min(offset, std::max(length - 1, 0)), &walk, 0);
    const bool skipHidden = Has(document->attributes, DocumentAttribute::hideHiddenText);
    const bool skipLineEnds = Has(document->attributes, DocumentAttribute::lineEndJoinsParagraphEnd);
    // A soft hyphen is crossed together with the character after it. In a text "co", soft hyphen,
    // "op", going right from 2 arrives at 3, finds the hyphen behind it and goes on to 4.
    if (direction > 0 && offset > 0 && offset < length &&
        Has(ClassesOfByte(document, &walk, offset - 1, CharClass::softHyphen), CharClass::softHyphen)) {
        ++offset;
    }
    // With a two-byte character at 4 and 5, going right arrives at 5 and is sent on to 6, and
    // going left from 6 ends at 4. Hidden text and joined line ends are passed in the same way
    // when their attributes are on. Both ends of the text stop the loop.
    while (offset > 0 && offset < length) {
        const CharClass classes = ClassesOfByte(document, &walk, offset, insideCharacter | CharClass::lineEnd);
        const bool inside = Has(classes, insideCharacter);
        const bool hidden = skipHidden && AttributeWord(*walk.style, StyleAttribute::hidden) != 0;
        const bool lineEnd = skipLineEnds && Has(classes, CharClass::lineEnd);
        if (!inside && !hidden && !lineEnd) break;
        offset += direction;
    }
    // The counterpart going left: from 3 in the same text the step arrives at the hyphen at 2 and
    // goes on to 1.
    if (direction < 0 && offset > 0 && offset < length &&
        Has(ClassesOfByte(document, &walk, offset, CharClass::softHyphen), CharClass::softHyphen)) {
        --offset;
    }
    kxPrepareStyleWalk(document, 0, nullptr, 0);
    return std::clamp(offset, 0, length);
}

// Moves the caret by a word, an extended selection by a step, or the caret by a character, in that
// order of precedence. With `draw` at 0 and no modifiers it leaves the selection alone and only
// answers the target offset, which is how DeleteAtCaret finds the character to delete.
int32_t kxMoveCaretByChar(DocumentRecord* document, int16_t direction, uint16_t modifiers, Bool16 draw) {
    if ((modifiers & byWordModifier) != 0) {
        const uint16_t verb = static_cast<uint16_t>(direction < 0 ? CursorMove::previousWord : CursorMove::nextWord) |
                              ((modifiers & extendModifier) != 0 ? cursorExtend : 0);
        kxSetCursorPosition(document->docRef, verb, draw != 0 ? DrawMode::update : DrawMode::none);
        return kxGetInsertionOffset(document);
    }
    if ((modifiers & extendModifier) != 0) {
        kxMoveSelectionBy(document->docRef, direction, static_cast<SelectionModifiers>(modifiers), draw);
        return kxGetInsertionOffset(document);
    }
    int32_t from = kxGetInsertionOffset(document);
    if (draw != 0 && document->rangeCount != 0) {
        // An arrow with a range selected collapses it to the range's near end, then still moves one step.
        const std::span points = UseRecords<SelectPoint>(document->selectPoints);
        const size_t last = 2u * document->rangeCount - 1;
        // The two ends are compared because their order in the list is not relied on.
        from = direction < 0 ? std::min(points[0].offset, points[last].offset)
                             : std::max(points[0].offset, points[last].offset);
        UnuseMemory(document->selectPoints);
        PrepareOwnDevice(document);
        // The highlight has to be taken off while the select points still describe it; the
        // collapse below replaces them.
        kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
        ReleaseOwnDevice(document);
        kxSetInsertionPoint(document, from);
    }
    const int32_t target = kxStepCaretOffset(document, from + direction, direction);
    if (draw == 0) {
        kxUpdateInsertionStyle(document);
    } else {
        kxSetSelection(document->docRef, target, target, SelectionModifiers{}, DrawMode::update);
    }
    return target;
}

namespace {

bool StyleHiddenAt(DocumentRecord* document, int32_t offset) {
    const StyleInfo* const style = kxUseStyleAtOffset(document, offset);
    const bool hidden = AttributeWord(*style, StyleAttribute::hidden) != 0;
    UnuseMemory(document->styles);
    return hidden;
}

// Backspace (`backward`) or forward delete at an insertion point. False when nothing was removed and only the
// caret was redrawn.
bool DeleteAtCaret(DocumentRecord* document, bool backward, int32_t offset, DrawMode mode) {
    const bool atEdge = backward ? offset == 0 : offset >= document->textLength;
    // The backspace removes what the left arrow would cross, so a multi-byte character goes as a
    // whole.
    const int32_t previous = backward ? kxMoveCaretByChar(document, -1, 0, 0) : offset;
    if (atEdge || (Has(document->attributes, DocumentAttribute::hideHiddenText) && StyleHiddenAt(document, previous))) {
        kxDrawCaret(document, CaretVerb::refresh);
        return false;
    }
    ++document->changeCount;
    int32_t begin = previous;
    int32_t end = backward ? offset : kxMoveCaretByChar(document, 1, 0, 0);
    // A deletion may not reach over the edge of a table cell. If the range had to be clipped, the
    // caret is first set to the end that it came from.
    if (ClipToTableCell(document, &begin, &end, backward) != 0) {
        const int32_t place = backward ? end : begin;
        kxSetSelection(document->docRef, place, place, SelectionModifiers{}, DrawMode::none);
    }
    LayoutChange change{};
    int32_t relayout = begin;
    // Each call deletes within one block and tells through `used` how far it got. With 98 to 102
    // and a block ending at 100, the first call removes 2 bytes and `end` becomes 100; the second
    // removes the remaining 2, now at 98. A range clipped to nothing skips the loop.
    while (end > begin) {
        int32_t used = end;
        relayout = kxDeleteInBlock(document, begin, &used, &change);
        // No progress was made, and going on would repeat the same call for ever.
        if (used <= begin) break;
        end -= used - begin;
    }
    kxSetInsertionPoint(document, begin);
    if (Drawing(mode)) {
        kxUpdateText(document, nullptr, relayout, change.lastOffset, change.nestedText, nullptr, nullptr,
                     DrawMode::offscreen, 1);
    }
    return true;
}

// The left (`backward`) or right arrow. False for the edges where nothing at all happens.
bool HorizontalArrow(DocumentRecord* document, bool backward, int32_t offset, uint16_t modifiers) {
    const bool extend = (modifiers & extendModifier) != 0;
    const int32_t edge = backward ? 0 : document->textLength;
    // At the edge a plain arrow has nowhere to go. A selection still collapses to that edge, and
    // the true answer lets kxHandleEditKey redraw the caret.
    if (offset == edge && (document->rangeCount == 0 || !extend)) {
        if (document->rangeCount != 0) {
            kxSetSelection(document->docRef, edge, edge, SelectionModifiers{}, DrawMode::none);
            return true;
        }
        kxDrawCaret(document, CaretVerb::refresh);
        return false;
    }
    if (offset == edge) {
        // Extending at the edge makes sense only when the other end of the selection is the one
        // that moves. With 0 to 5 selected and insertionOffset at 0 the left arrow goes ahead;
        // with insertionOffset at 5 nothing happens.
        const bool anchoredAway = backward ? document->insertionOffset == 0 : document->insertionOffset >= offset;
        if (!anchoredAway) return false;
    }
    kxMoveCaretByChar(document, backward ? -1 : 1, modifiers | horizontalArrowModifiers, 1);
    return true;
}

}  // namespace

// Carries out one editing key at the insertion point. Branches that changed something run down to
// the common end, which resets the remembered caret point and redraws the caret. An early return
// means that nothing was removed or moved.
void kxHandleEditKey(DocumentRecord* document, const uint8_t* bytes, int32_t index, uint16_t modifiers, DrawMode mode) {
    const EngineGlobals* const globals = document->globals;
    const uint16_t key = bytes[index];
    const int32_t offset = kxGetInsertionOffset(document);
    kxClearCaretLineEnd(document);
    if (key == globals->backspaceChar || key == globals->deleteChar) {
        if (document->rangeCount != 0) {
            kxDelete(document->docRef, nullptr, DrawMode::none);
            if (Drawing(mode)) {
                kxUpdateText(document, nullptr, 0, -1, document->currentNestedText, nullptr, nullptr,
                             mode == DrawMode::update ? DrawMode::offscreen : mode, 1);
            }
        } else if (!DeleteAtCaret(document, key == globals->backspaceChar, offset, mode)) {
            return;
        }
    } else if (key == globals->leftArrowChar || key == globals->rightArrowChar) {
        if (!HorizontalArrow(document, key == globals->leftArrowChar, offset, modifiers)) return;
    } else if (key == globals->upArrowChar || key == globals->downArrowChar) {
        kxMoveCaretByLine(document, modifiers | verticalArrowModifiers, key == globals->upArrowChar ? -1 : 1);
    } else if (key == globals->containerBreakChar) {
        // Reached for a tab typed in a table cell, which kxClassifyTypedByte has turned into this
        // character.
        kxMoveToTableCell(document, (modifiers & extendModifier) != 0 ? 1 : 0);
    }
    document->caretPoint = {};
    kxDrawCaret(document, CaretVerb::refresh);
}

namespace {

// The record of the line above (-1) or below (1) the line of record `index` of block `blockIndex`: through
// earlier or later blocks, laid out on the way. False on the text's first or last line.
bool NeighbourLine(DocumentRecord* document, uint16_t blockIndex, uint16_t index, int16_t direction, LinePoint* out) {
    const std::span blocks = UseRecords<TextBlock>(document->textBlocks);
    TextBlock* block = &blocks[blockIndex];
    uint16_t first = index;
    // A line can consist of several records. The call sets `first` to the first of them and
    // answers how many there are: for records 3 to 5, the line above ends at record 2 and the line
    // below begins at 6.
    const uint16_t count = FindLineInBlock(document, block, &first, nullptr, nullptr);
    bool found = false;
    std::span points = UseRecords<LinePoint>(block->linePoints);
    if (direction < 0 && first > 0) {
        *out = points[first - 1];
        found = true;
    } else if (direction > 0 && first + count < points.size() && points[first + count].flags != terminatorFlags) {
        *out = points[first + count];
        found = true;
    }
    UnuseMemory(block->linePoints);
    for (int32_t next = blockIndex + direction; !found && next >= 0 && next < static_cast<int32_t>(blocks.size());
         next += direction) {
        block = &blocks[next];
        // Blocks further on may not have been laid out yet, and their line records are needed now.
        kxFormatBlock(document, block, nullptr, 0);
        if (Has(block->flags, TextBlockFlags::hidden)) continue;
        points = UseRecords<LinePoint>(block->linePoints);
        size_t last = 0;
        while (last + 1 < points.size() && points[last + 1].flags != terminatorFlags) ++last;
        // A block whose first record is the terminator has no line, so the search goes on to the
        // next block.
        if (points[0].flags != terminatorFlags) {
            *out = direction < 0 ? points[last] : points[0];
            found = true;
        }
        UnuseMemory(block->linePoints);
    }
    UnuseMemory(document->textBlocks);
    return found;
}

// The selection point an up or down arrow moves from. Without the extend key the selection goes, leaving the
// caret at its start, or at its end going down; extended with a horizontal arrow's modifiers while the insertion
// point lies at or before the selection's start, it moves from the selection's end.
SelectPoint ArrowStart(DocumentRecord* document, uint16_t modifiers, int16_t direction) {
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    const bool hadRange = document->rangeCount != 0;
    const SelectPoint first = points[0];
    // Both points are copied, as the list is released and then rewritten below.
    const SelectPoint last = hadRange ? points[2u * document->rangeCount - 1] : points[0];
    UnuseMemory(document->selectPoints);
    if ((modifiers & extendModifier) == 0) {
        PrepareOwnDevice(document);
        kxDrawSelection(document, 1, nullptr, CaretVerb::hide);
        ReleaseOwnDevice(document);
        const SelectPoint from = direction > 0 && hadRange ? last : first;
        WithRecords<SelectPoint>(document->selectPoints, [&](std::span<SelectPoint> list) {
            list[0] = from;
            list[1] = from;
        });
        // Set only after the highlight was hidden, because drawing the selection needs the old
        // ranges.
        document->rangeCount = 0;
        return from;
    }
    if ((modifiers & horizontalArrowModifiers) != 0 && hadRange && document->insertionOffset <= first.offset) {
        return last;
    }
    return first;
}

// Keeps `at` across the page area rectangle of the line's area, in from its edges.
void KeepInsideLineArea(DocumentRecord* document, const LinePoint& line, Point* at) {
    Point pageOffset{};
    const int32_t rect = kxMapRepeatingAreaRect(document, std::max(line.areaIndex, 0), &pageOffset);
    WithRecords<Rectangle>(document->pageArea, [&](std::span<Rectangle> rects) {
        if (rects.size() < 2) return;
        // The rectangle is looked up one past the mapped index, so entry 0 is not used for a
        // single area. The offset places it on the page that the line is on.
        Rectangle area = rects[std::min<size_t>(static_cast<size_t>(rect) + 1, rects.size() - 1)];
        OffsetRectangle(&area, pageOffset.h, pageOffset.v);
        // An area from 100 to 300 keeps the point between 101 and 299. In a very narrow area the
        // inner maximum keeps the upper bound from falling below the lower one.
        at->h = std::clamp(at->h, area.left + 1, std::max(area.left + 1, area.right - 1));
    });
}

// The point, in the document's coordinates (before the device's origin and scale), just inside the top of the line
// after (`direction` > 0) or before `from`'s, where `from`'s caret stands across.
Point PointOnNeighbourLine(DocumentRecord* document, const SelectPoint& from, int16_t direction) {
    uint16_t blockIndex = 0;
    kxFindTextBlock(document, from.offset, &blockIndex, true, true);
    const TextBlock block = UseRecords<TextBlock>(document->textBlocks)[blockIndex];
    // Released twice, since both kxFindTextBlock and UseRecords above took the list into use. The
    // block was copied for the reading that follows.
    UnuseMemory(document->textBlocks);
    UnuseMemory(document->textBlocks);
    const std::span linePoints = UseRecords<LinePoint>(block.linePoints);
    const LinePoint current = linePoints[std::min<size_t>(from.linePointIndex, linePoints.size() - 1)];
    UnuseMemory(block.linePoints);
    Point at{0, current.bounds.left + from.caretH};
    // If there is no line further up or down, the target remains the current line and the click
    // lands on it.
    LinePoint target = current;
    NeighbourLine(document, blockIndex, from.linePointIndex, direction, &target);
    // One screen pixel expressed in the document's units by the inverse scale, and at least 1, so
    // the point falls inside the line and not on its upper edge.
    int32_t pixel = 1;
    if (document->device.scale.factor != 0) ScaleLong(-document->device.scale.factor, 0, &pixel);
    at.v = target.bounds.top + std::max(pixel, 1);
    // Only a line in another area, such as the next column, needs the point brought over; within
    // the same area it keeps its place across.
    if (target.areaIndex != current.areaIndex) KeepInsideLineArea(document, target, &at);
    return at;
}

}  // namespace

void kxMoveCaretByLine(DocumentRecord* document, uint16_t modifiers, int16_t direction) {
    SelectPoint from = ArrowStart(document, modifiers, direction);
    // After an edit the stored line record index and place across the line may be out of date, and
    // the neighbouring line is found from exactly these.
    if (Has(from.flags, SelectPointFlags::stale)) kxComputeSelectPoint(document, &from);
    Point at = PointOnNeighbourLine(document, from, direction);
    // kxDragSelect expects a point as the mouse would deliver it, so the document point gets the
    // device's origin first and then its scale.
    at.v += document->device.origin.v - document->drawOrigin.v;
    at.h += document->device.origin.h - document->drawOrigin.h;
    ScalePoint(&document->device.scale, nullptr, &at);
    const auto dragModifiers = static_cast<SelectionModifiers>(modifiers);
    // Button down and up at the same point make one click, which sets the caret or, with the
    // extend bit, extends the selection.
    kxDragSelect(document->docRef, &at, MouseVerb::buttonDown, dragModifiers, 0, 0);
    kxDragSelect(document->docRef, &at, MouseVerb::buttonUp, dragModifiers, 0, 0);
}

}  // namespace kx
