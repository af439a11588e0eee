/*
 * Keeps a cursor in step with a text offset, so that code stepping through a text has the style,
 * font, paragraph and link in force at hand. kxPrepareStyleWalk puts the tables in use and fills
 * the walk; the moving functions shift its run and link pointers and call kxSetWalkCurrent only
 * when that changed something. A second kxPrepareStyleWalk call with a null walk gives the tables
 * back, and the walk's pointers into them hold only until then. kxGetEffectiveStyle works on
 * copies to lay an overlay style over a base style.
 */
#include "document/formats/style_walk.h"

#include <algorithm>

#include "document/formats/runs.h"
#include "kxtext/engine.h"
#include "kxtext/link.h"
#include "layout/selection.h"
#include "platform/windows/caret_idle.h"
#include "platform/windows/gdi_draw.h"

namespace kx {

namespace {

// Stands for "unset": an overlay colour equal to this leaves the base colour alone, and a mark
// colour equal to it is not applied.
constexpr EngineColor noColor{};

// A link list as the walk holds it: its records and the one the walk stands on.
struct LinkCursor {
    HyperlinkRecord* base;
    HyperlinkRecord* link;
    int32_t count;
};

bool Covers(const HyperlinkRecord* link, int32_t offset) {
    return link != nullptr && link->startOffset <= offset && link->endOffset > offset;
}

// The first link whose end lies after the offset, stepping from the current one; the terminator stops it.
HyperlinkRecord* StepLink(const LinkCursor& cursor, int32_t offset) {
    if (cursor.count <= 0) return nullptr;
    // The forward loop stops on the last record, so a non-empty list gives a link even for an
    // offset past every end. Both loops rely on ends in ascending order.
    HyperlinkRecord* const last = cursor.base + (cursor.count - 1);
    HyperlinkRecord* link = cursor.link != nullptr ? cursor.link : cursor.base;
    while (link < last && link->endOffset <= offset) ++link;
    while (link > cursor.base && (link - 1)->endOffset > offset) --link;
    return link;
}

// Leaves the list in use, since the walk keeps pointers into it; the release branch of
// kxPrepareStyleWalk gives it back.
HyperlinkRecord* UseLinks(MemoryRef list, int32_t offset, HyperlinkRecord** base) {
    const std::span links = UseRecords<HyperlinkRecord>(list);
    *base = links.data();
    const LinkCursor cursor{links.data(), nullptr, static_cast<int32_t>(links.size())};
    return StepLink(cursor, offset);
}

// Moves a link pointer to the offset; true when the link reached or whether it covers the offset changed.
bool MoveLink(HyperlinkRecord* base, HyperlinkRecord** link, int32_t oldOffset, int32_t offset) {
    const LinkCursor cursor{base, *link, HeldRecordCount(base)};
    HyperlinkRecord* const moved = StepLink(cursor, offset);
    // The pointer alone does not tell: with a link from 10 to 20, moving from 5 to 12 stays on the
    // same link but goes from uncovered to covered. The old state has to be read before *link is
    // overwritten.
    const bool changed = moved != *link || Covers(moved, offset) != Covers(*link, oldOffset);
    *link = moved;
    return changed;
}

// Steps a run pointer pair to the offset, never onto the terminator; true when it moved.
bool MoveRun(FormatRun** run, FormatRun** next, int32_t offset, int32_t terminatorOffset) {
    bool moved = false;
    // `next` stays one record after `run` in both directions. With runs at 0, 10 and 25, offset 12
    // gives the pair 10 and 25; going back to 3 gives 0 and 10.
    while ((*next)->offset <= offset && (*next)->offset < terminatorOffset) {
        *run = *next;
        ++*next;
        moved = true;
    }
    while ((*run)->offset > offset && (*run)->offset > 0) {
        *next = *run;
        --*run;
        moved = true;
    }
    return moved;
}

template <typename T>
T* RecordOrFirst(T* base, uint16_t index) {
    return index < HeldRecordCount(base) ? base + index : base;
}

}  // namespace

extern "C" void kxPrepareStyleWalk(DocumentRecord* document, int32_t offset, StyleWalk* walk,
                                   Bool16 includeParagraphs) {
    // A null walk releases what an earlier call put in use, and `offset` is ignored.
    // `includeParagraphs` has to match that earlier call, or the uses of `pars` and `parRuns` no
    // longer balance.
    if (walk == nullptr) {
        UnuseMemory(document->styles);
        UnuseMemory(document->fonts);
        UnuseMemory(document->styleRuns);
        UnuseMemory(document->sourceLinks);
        UnuseMemory(document->targetLinks);
        if (includeParagraphs != 0) {
            UnuseMemory(document->pars);
            UnuseMemory(document->parRuns);
        }
        UnuseMemory(document->docRef);
        return;
    }
    walk->docAttributes2 = document->attributes2;
    walk->doc = document;
    UseMemory(document->docRef);
    walk->styleRun = kxFindStyleRun(document, offset, nullptr);
    walk->nextStyleRun = walk->styleRun + 1;
    walk->styleBase = UseRecord<StyleInfo>(document->styles);
    walk->fontBase = UseRecord<FontInfo>(document->fonts);
    walk->offset = offset;
    // -3 is no table index, so the kxSetWalkCurrent call below sees a different font and sets
    // walk->font for the first time.
    walk->fontIndex = -3;
    // A snapshot, like docAttributes2: later moves are bounded by the length at this moment,
    // whatever happens to the document's own.
    walk->textLength = document->textLength;
    walk->sourceLink = UseLinks(document->sourceLinks, offset, &walk->sourceLinkBase);
    walk->targetLink = UseLinks(document->targetLinks, offset, &walk->targetLinkBase);
    if (includeParagraphs != 0) {
        walk->parRun = kxFindParRun(document, offset, nullptr);
        walk->nextParRun = walk->parRun + 1;
        walk->parBase = UseRecord<ParInfo>(document->pars);
    } else {
        walk->parRun = nullptr;
        walk->nextParRun = nullptr;
        walk->parBase = nullptr;
        walk->par = nullptr;
    }
    kxSetWalkCurrent(walk);
}

int16_t kxWalkStyle(StyleWalk* walk, int32_t delta) {
    const int32_t oldOffset = walk->offset;
    walk->offset = std::max(walk->offset + delta, 0);
    const int32_t offset = walk->offset;
    const int32_t terminatorOffset = walk->textLength + 2;
    bool changed = MoveRun(&walk->styleRun, &walk->nextStyleRun, offset, terminatorOffset);
    // `|=` rather than `||`: each pointer has to move even when an earlier one already reported a
    // change, or it would lag behind the offset.
    changed |= MoveLink(walk->sourceLinkBase, &walk->sourceLink, oldOffset, offset);
    changed |= MoveLink(walk->targetLinkBase, &walk->targetLink, oldOffset, offset);
    if (walk->parBase != nullptr) changed |= MoveRun(&walk->parRun, &walk->nextParRun, offset, terminatorOffset);
    if (changed) kxSetWalkCurrent(walk);
    return changed ? 1 : 0;
}

int16_t kxSetWalkStyle(StyleWalk* walk, int32_t offset) {
    offset = std::clamp(offset, 0, std::max(walk->textLength, 0));
    if (offset == walk->offset) return 0;
    return kxWalkStyle(walk, offset - walk->offset);
}

int16_t kxWalkNextStyle(StyleWalk* walk) {
    const int32_t next = walk->nextStyleRun->offset;
    // A run starting exactly at the text length is still entered. With length 10 and runs at 0, 4
    // and 12, the first call moves to 4 and answers 1; the second answers 0.
    if (next > walk->textLength) return 0;
    kxSetWalkStyle(walk, next);
    return 1;
}

int16_t kxWalkPreviousStyle(StyleWalk* walk) {
    if (walk->styleRun->offset <= 0) return 0;
    return kxSetWalkStyle(walk, walk->styleRun->offset - 1);
}

void kxSetWalkCurrent(StyleWalk* walk) {
    DocumentRecord* const document = walk->doc;
    walk->style = RecordOrFirst(walk->styleBase, walk->styleRun->index);
    if (walk->parBase != nullptr) walk->par = RecordOrFirst(walk->parBase, walk->parRun->index);
    if (walk->style->fontIndex != walk->fontIndex) {
        const int32_t fontCount = HeldRecordCount(walk->fontBase);
        const int32_t index = walk->style->fontIndex;
        walk->fontIndex = index >= 0 && index < fontCount ? index : 0;
        walk->font = walk->fontBase + walk->fontIndex;
    }
    const int32_t offset = walk->offset;
    // A style with an embedRef takes no overlay, even inside a link. Otherwise the later
    // assignment wins: the style's own overlay, then a covering target link, then a covering
    // source link.
    if (walk->style->embedRef == nullptr) {
        walk->overlayStyleId = AttributeWord(*walk->style, StyleAttribute::overlayStyle);
        if (Has(walk->docAttributes2, DocumentAttribute2::targetLinksOverlay) && Covers(walk->targetLink, offset)) {
            walk->overlayStyleId = walk->targetLink->currentStyle;
        }
        if (Covers(walk->sourceLink, offset)) walk->overlayStyleId = walk->sourceLink->currentStyle;
    } else {
        walk->overlayStyleId = 0;
    }
    // The highlight is looked for from the offset to the next style run, not from the start of the
    // current run.
    OffsetPair range{offset, walk->nextStyleRun->offset};
    if (kxClipRangeToSelection(document, &range, nullptr, nullptr)) {
        walk->hiliteStart = range.begin;
        walk->hiliteEnd = range.end;
        walk->hiliteBrightness = ColorGreyLevel(GetHighlightColor(0));
    } else {
        walk->hiliteStart = 0;
        walk->hiliteEnd = 0;
    }
}

void kxGetEffectiveStyle(DocumentRecord* document, StyleInfo* result, const StyleInfo* source, FontInfo* font,
                         int16_t overlayStyleId) {
    *result = *source;
    const int16_t id = overlayStyleId != 0 ? overlayStyleId : AttributeWord(*source, StyleAttribute::overlayStyle);
    if (const StyleInfo* const found = kxFindStyleById(document, id, nullptr); found != nullptr) {
        // Copied because `found` points into the style table, which the next line gives back.
        const StyleInfo overlay = *found;
        UnuseMemory(document->styles);
        // 0 means the overlay names no font. An overlay that wants font 0 can carry -1, which
        // passes this test and is turned into 0 further down.
        if (overlay.fontIndex != 0) result->fontIndex = overlay.fontIndex;
        for (int i = 0; i < styleAttributeCount; ++i) {
            if (i == Raw(StyleAttribute::overlayStyle)) continue;
            const int16_t word = overlay.styles[i];
            // -1 toggles: a base word of 0 becomes -1 and a base word of -1 becomes 0, so an
            // attribute set in both comes out off. Another non-zero word, such as 2, replaces the
            // base word.
            if (word == -1) {
                result->styles[i] = static_cast<int16_t>(result->styles[i] ^ -1);
            } else if (word != 0) {
                result->styles[i] = word;
            }
        }
        auto replace = [](auto& field, auto value) {
            if (value != 0) field = value;
        };
        replace(result->pointSize, overlay.pointSize);
        replace(result->charWidth, overlay.charWidth);
        replace(result->extraAscent, overlay.extraAscent);
        replace(result->extraLeading, overlay.extraLeading);
        replace(result->appearanceLong, overlay.appearanceLong);
        replace(result->charSpacing, overlay.charSpacing);
        if (overlay.foreColor != noColor) result->foreColor = overlay.foreColor;
        if (overlay.backColor != noColor) result->backColor = overlay.backColor;
    }
    // The overlay is merged in by now; clearing its id keeps it from being laid over again when
    // the result serves as a source.
    AttributeWord(*result, StyleAttribute::overlayStyle) = 0;
    result->smallCapsStyle = 0;
    if (result->fontIndex == -1) result->fontIndex = 0;
    const std::span fonts = UseRecords<FontInfo>(document->fonts);
    FontInfo fontCopy = *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), result->fontIndex);
    UnuseMemory(document->fonts);
    // The procedure is the source style's, as the overlay's procedures are not merged. It gets a
    // copy of the font, so the table keeps its record, and `font` receives that copy as the
    // procedure left it.
    if (result->procs.installProc != nullptr) result->procs.installProc(document, result, &fontCopy);
    if (font != nullptr) *font = fontCopy;
}

// The attribute is read from the table record, not from effectiveStyle, so a markColor word
// brought by an overlay does not count. Filling effectiveStyle afterwards would overwrite the
// colour set here.
void kxApplyMarkColor(DocumentRecord* document, StyleWalk* walk) {
    const EngineColor mark = document->globals->styleColorDefault;
    if (AttributeWord(*walk->style, StyleAttribute::markColor) != 0 &&
        Has(document->attributes2, DocumentAttribute2::markColor) && mark != noColor) {
        walk->effectiveStyle.backColor = mark;
    }
}

void kxDefaultStyleChangeNotifyProc(DocumentRecord*, const StyleInfo*, const StyleInfo*, const StyleInfo*) {}

void kxDefaultStyleActivateProc(DocumentRecord*, StyleInfo*, const OffsetPair*, const uint8_t*, int16_t, int16_t,
                                DrawMode) {}

void kxDefaultStyleCopyNotifyProc(DocumentRecord*, DocumentRecord*, NotifyReason, StyleInfo*, int32_t, int32_t,
                                  const uint8_t*, int32_t) {}

void kxDefaultStyleDeleteNotifyProc(DocumentRecord*, NotifyReason, StyleInfo*, int32_t, int32_t, const uint8_t*,
                                    int32_t) {}

// Edits `candidate` in place. A word that is already 0 is no change, so a candidate with nothing
// to clear answers 0.
Bool16 kxDefaultStyleInsertionStyleProc(DocumentRecord* document, StyleInfo* candidate, int32_t) {
    bool changed = false;
    auto clear = [&](StyleAttribute attribute) {
        if (AttributeWord(*candidate, attribute) == 0) return;
        AttributeWord(*candidate, attribute) = 0;
        changed = true;
    };
    clear(StyleAttribute::horizontalRule);
    if (Has(document->attributes, DocumentAttribute::hideHiddenText)) clear(StyleAttribute::hidden);
    return changed ? 1 : 0;
}

}  // namespace kx
