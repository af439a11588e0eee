/*
 * Reads style and font records over ranges of text and applies changes to them by giving runs
 * other record indexes. Reads and changes first ask kxGetSelectionRanges for a range list; a null
 * list means there is no stretch to walk, and the insertion style or the style at one offset
 * stands in. A read folds the record of each run into a result and a mask, while a change asks a
 * run procedure for each run's replacement index and then lets kxFinishFormatChange complete the
 * work. Fonts hang off styles, so a font change finds or adds a font and sets its index as one
 * masked style field.
 */
#include "document/formats/style_info.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "document/formats/format_index.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "layout/format_block.h"
#include "layout/selection.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// A copy of the record. The read is one the table's index can trust itself after.
StyleInfo StyleRecord(DocumentRecord* document, int32_t index) {
    // An index outside the table reads record 0: with 5 styles, both -1 and 5 give styles[0].
    // Because a value is answered, callers may add records afterwards without holding an address
    // into the table.
    return KeepingFinder(document, FormatTable::styles, [&] {
        return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
            return styles[index >= 0 && static_cast<size_t>(index) < styles.size() ? static_cast<size_t>(index) : 0];
        });
    });
}

FontInfo FontRecord(DocumentRecord* document, int32_t index) {
    return WithRecords<FontInfo>(document->fonts, [&](std::span<FontInfo> fonts) {
        return *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), index);
    });
}

// The run pointer leads into the list the lookup left in use, so the index is copied out before
// the list is released.
uint16_t StyleIndexAt(DocumentRecord* document, int32_t offset) {
    const uint16_t index = kxFindStyleRun(document, offset, nullptr)->index;
    UnuseMemory(document->styleRuns);
    return index;
}

// The style typed text takes: the insertion style, or, when there is none, the style at the insertion point.
uint16_t CaretStyleIndex(DocumentRecord* document) {
    return document->insertionStyle != noFormatIndex ? document->insertionStyle : kxStyleAtInsertionPoint(document);
}

// A get's working record: the change record first, so that the run procedure can reach the rest.
struct InfoGet {
    FormatChange change;
    // False until the first record is taken. In merge mode it separates copying the first record
    // from comparing the later ones.
    bool visited;
    StyleInfo agreedStyle;  // compare mode: what every run so far agrees on
    FontInfo agreedFont;
    int32_t fontCount;
};
// GetOf casts a FormatChange pointer straight back to its InfoGet, which holds only while the
// change sits at offset 0.
static_assert(offsetof(InfoGet, change) == 0);

// Valid only for a change that is embedded in an InfoGet, as the two get functions set it up
// before the walk.
InfoGet* GetOf(FormatChange* change) {
    return reinterpret_cast<InfoGet*>(change);
}

// Compare mode keeps only what every record agrees on with the caller's record: the agreement of this record
// is ANDed into what the earlier ones agreed on.
template <typename Record>
void AgreeWith(const Record& record, const Record& callers, Record* agreed, MaskKind kind) {
    // Starts at zero, and setEqual raises the equal elements to all ones. An element that differs
    // therefore stays 0 and clears its bits in `agreed` for good, whatever later records hold;
    // `agreed` has to start as all ones for anything to survive.
    Record now{};
    MergeInfoMask(&record, &callers, &now, Raw(kind), MaskMergeMode::setEqual, false);
    auto* const into = reinterpret_cast<uint8_t*>(agreed);
    const auto* const from = reinterpret_cast<const uint8_t*>(&now);
    for (size_t i = 0; i < sizeof(Record); ++i) into[i] &= from[i];
}

// In merge mode `result` keeps the first record and later ones can only clear mask elements. Sizes
// 12, 12, 14 leave 12 in the result: the second record changes nothing, the third clears the size
// in the mask. Comparing with the first record is enough, since a cleared element is not set
// again.
template <typename Record>
void TakeRecord(InfoGet* get, const Record& record, Record* result, Record* mask, Record* agreed, MaskKind kind) {
    if (get->change.mode == FormatGetMode::compare) {
        // Here `result` is the caller's record to compare with, so it is read and not written.
        AgreeWith(record, *result, agreed, kind);
    } else if (!get->visited) {
        *result = record;
    } else {
        MergeInfoMask(result, &record, mask, Raw(kind), MaskMergeMode::clearDiffering, false);
    }
    get->visited = true;
}

void ReadStyleRun(FormatChange* change, const FormatRun* run, uint16_t) {
    InfoGet* const get = GetOf(change);
    // The table pointer is the one ReadRanges put in the change, and it holds because ReadRanges
    // keeps the styles in use for the whole walk.
    const std::span styles{static_cast<StyleInfo*>(change->table),
                           static_cast<size_t>(GetMemorySize(change->doc->styles))};
    const StyleInfo& style = styles[run->index < styles.size() ? run->index : 0];
    TakeRecord(get, style, change->style, change->styleMask, &get->agreedStyle, MaskKind::style);
}

// Goes from run to style to font, so runs of different styles that share a font index still agree
// in every font field.
void ReadFontRun(FormatChange* change, const FormatRun* run, uint16_t) {
    InfoGet* const get = GetOf(change);
    const StyleInfo style = StyleRecord(change->doc, run->index);
    const FontInfo font = WithRecords<FontInfo>(change->doc->fonts, [&](std::span<FontInfo> fonts) {
        return *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), style.fontIndex);
    });
    TakeRecord(get, font, change->font, change->fontMask, &get->agreedFont, MaskKind::font);
}

// The record a caret or an empty pair reads: the insertion style, or the style at the pair.
uint16_t StyleIndexForNoRange(DocumentRecord* document, const OffsetPair* range, int32_t* offset) {
    // A null range means the insertion point. For a pair only its begin counts, limited to the
    // text: with length 10, a begin of 25 reads at 10 and a begin of -3 reads at 0.
    if (range == nullptr) {
        *offset = document->insertionOffset;
        return CaretStyleIndex(document);
    }
    *offset = std::clamp(range->begin, 0, document->textLength);
    return StyleIndexAt(document, *offset);
}

// Reads the runs of every range into `get`; answers the first range's begin.
int32_t ReadRanges(DocumentRecord* document, MemoryRef ranges, InfoGet* get, ReadRunProc visit) {
    // The list must hold at least one pair, because front() is read without a test.
    const std::span pairs = UseRecords<OffsetPair>(ranges);
    get->change.lastRunOffset = pairs.front().begin;
    get->change.table = UseMemory(document->styles);
    for (const OffsetPair& pair : pairs)
        ForEachRunInRange(document->styleRuns, &get->change, visit, pair.begin, pair.end);
    UnuseMemory(document->styles);
    // Taken while the list is still in use, since `pairs` looks directly into it.
    const int32_t offset = pairs.front().begin;
    UnuseMemory(ranges);
    return offset;
}

// Merge mode has narrowed the caller's mask in place during the walk and needs nothing here.
// Compare mode gathers its agreement apart and hands it over at the end.
template <typename Record>
void FinishCompare(const InfoGet& get, const Record& agreed, Record* mask) {
    if (get.change.mode == FormatGetMode::compare) *mask = agreed;
}

}  // namespace

// In compare mode `style` is input and the mask comes back set where every record read equals it.
// Any other mode value merges: `style` is output, and the mask stays set where all the records
// agree. The answer is the offset of the first text read.
int32_t kxGetStyleInfo(DocumentRef ref, const OffsetPair* range, int16_t mode, StyleInfo* style, StyleInfo* mask) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool compare = mode == Raw(FormatGetMode::compare);
    if (compare) {
        FillStyleInfo(mask, 0);
    } else {
        *style = StyleInfo{};
        // Merging only clears mask elements, so the mask has to start full. With a single record
        // nothing is compared and it stays full.
        FillStyleInfo(mask, 0xFF);
    }
    const MemoryRef ranges = kxGetSelectionRanges(document, range, false, true);
    int32_t offset = 0;
    if (ranges == nullptr) {
        const StyleInfo record = StyleRecord(document, StyleIndexForNoRange(document, range, &offset));
        if (compare) {
            MergeInfoMask(&record, style, mask, Raw(MaskKind::style), MaskMergeMode::setEqual, false);
        } else {
            *style = record;
        }
    } else {
        InfoGet get{};
        get.change.doc = document;
        get.change.style = style;
        get.change.styleMask = mask;
        get.change.mode = compare ? FormatGetMode::compare : FormatGetMode::merge;
        // All ones is the neutral start for the ANDing in AgreeWith; a zeroed start would report
        // no agreement at all.
        FillStyleInfo(&get.agreedStyle, 0xFF);
        offset = ReadRanges(document, ranges, &get, &ReadStyleRun);
        FinishCompare(get, get.agreedStyle, mask);
        // ReadRanges has given back its use of the list but does not dispose of it; that is done
        // here, once the walk is over.
        DisposeMemory(ranges);
    }
    UnuseMemory(ref);
    return offset;
}

int32_t kxGetFontInfo(DocumentRef ref, const OffsetPair* range, int16_t mode, FontInfo* font, FontInfo* mask) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool compare = mode == Raw(FormatGetMode::compare);
    if (compare) {
        FillFontInfo(mask, 0);
    } else {
        *font = FontInfo{};
        FillFontInfo(mask, 0xFF);
    }
    const MemoryRef ranges = kxGetSelectionRanges(document, range, false, true);
    int32_t offset = 0;
    if (ranges == nullptr) {
        const StyleInfo style = StyleRecord(document, StyleIndexForNoRange(document, range, &offset));
        FontInfo record = FontRecord(document, style.fontIndex);
        // Done before the comparison, so the caller's name is held against the name that the
        // font's flags select.
        UseAlternateFontName(&record);
        if (compare) {
            MergeInfoMask(&record, font, mask, Raw(MaskKind::font), MaskMergeMode::setEqual, false);
        } else {
            *font = record;
        }
    } else {
        InfoGet get{};
        get.change.doc = document;
        get.change.font = font;
        get.change.fontMask = mask;
        get.change.mode = compare ? FormatGetMode::compare : FormatGetMode::merge;
        FillFontInfo(&get.agreedFont, 0xFF);
        offset = ReadRanges(document, ranges, &get, &ReadFontRun);
        FinishCompare(get, get.agreedFont, mask);
        // Applied once to the merged result. In compare mode `font` is the caller's input and is
        // left as it came.
        if (!compare) UseAlternateFontName(font);
        DisposeMemory(ranges);
    }
    UnuseMemory(ref);
    return offset;
}

void kxGetStyleRecord(DocumentRef ref, int32_t index, StyleInfo* style) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    *style = StyleRecord(document, index);
    UnuseMemory(ref);
}

void kxGetFontRecord(DocumentRef ref, int32_t index, FontInfo* font) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    *font = FontRecord(document, index);
    UnuseMemory(ref);
}

// Answers the document's own table reference and not a copy, with no use added to the table for
// the caller.
MemoryRef kxGetFontTable(DocumentRef ref) {
    const MemoryRef fonts = UseRecord<DocumentRecord>(ref)->fonts;
    UnuseMemory(ref);
    return fonts;
}

StyleFlags kxGetStyleRunBounds(DocumentRef ref, int32_t offset, OffsetPair* bounds) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    offset = std::clamp(offset, 0, document->textLength);
    int32_t index = 0;
    // The run is copied, as the list it lies in is released before its index is needed for the
    // flags.
    const FormatRun run = *kxFindStyleRun(document, offset, &index);
    FormatRun next{};
    // The last real run is followed by the terminator, which lies past the text, so the end is cut
    // to the text length. With length 10, a last run at 6 and the terminator at 12, the bounds are
    // 6 to 10.
    GetMemoryRecord(document->styleRuns, std::min(index + 1, GetMemorySize(document->styleRuns) - 1), &next);
    UnuseMemory(document->styleRuns);
    if (bounds != nullptr) *bounds = {run.offset, std::min(next.offset, document->textLength)};
    const StyleFlags flags = StyleRecord(document, run.index).flags;
    UnuseMemory(ref);
    return flags;
}

// Searches forward from the run that holds `*offset` and joins neighbouring matching runs into one
// stretch. The start answered is that of the run, so it can lie before the offset passed in. With
// runs at 0, 5 and 9 in a text of 20, a search from 7 where the last two match gives 5 to 20.
// Without a match both outputs keep their values.
bool kxFindStyleMatch(DocumentRef ref, int32_t* offset, int32_t* end, const StyleInfo* style, const StyleInfo* select,
                      const StyleInfo* andMask) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const int32_t from = std::clamp(*offset, 0, document->textLength);
    int32_t index = 0;
    kxFindStyleRun(document, from, &index);
    const std::span runs{static_cast<FormatRun*>(UseMemory(document->styleRuns)),
                         static_cast<size_t>(GetMemorySize(document->styleRuns))};
    // Drops one of two uses: kxFindStyleRun left the list in use and UseMemory added another. The
    // remaining one keeps `runs` valid until the releases at the end.
    UnuseMemory(document->styleRuns);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    const auto matches = [&](size_t run) {
        const StyleInfo& record = styles[runs[run].index < styles.size() ? runs[run].index : 0];
        return MaskedWordsMatch(&record, style, select, andMask, styleCompareBytes);
    };
    // Leaves out the terminator, which has no text of its own. It still serves as the end of the
    // last run, so runs[last + 1] exists for every real run.
    const size_t realRuns = runs.size() - 1;
    size_t first = static_cast<size_t>(index);
    while (first < realRuns && !matches(first)) ++first;
    const bool found = first < realRuns;
    if (found) {
        size_t last = first;
        while (last + 1 < realRuns && matches(last + 1)) ++last;
        *offset = runs[first].offset;
        if (end != nullptr) *end = std::min(runs[last + 1].offset, document->textLength);
    }
    UnuseMemory(document->styles);
    UnuseMemory(document->styleRuns);
    UnuseMemory(ref);
    return found;
}

// Answers the 0-based index in the other document, or -1. The font is held as a copy, which lets
// the first document be released before the second is used.
int32_t kxFindFontByName(DocumentRef ref, DocumentRef otherRef, int32_t fontIndex) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const FontInfo font = FontRecord(document, fontIndex);
    UnuseMemory(ref);
    DocumentRecord* const other = UseRecord<DocumentRecord>(otherRef);
    const int32_t found = WithRecords<FontInfo>(other->fonts, [&](std::span<FontInfo> fonts) {
        const auto hit = std::ranges::find_if(fonts, [&](const FontInfo& candidate) {
            // Compares the whole fixed-size field, so bytes after the end of a name count as well.
            return std::memcmp(candidate.name, font.name, fontNameSize) == 0;
        });
        return hit == fonts.end() ? -1 : static_cast<int32_t>(hit - fonts.begin());
    });
    UnuseMemory(otherRef);
    return found;
}

// Works on a copy because kxFindOrAddFont may change the font it is given.
int16_t kxCopyFontTo(DocumentRecord* document, DocumentRecord* other, int32_t fontIndex) {
    FontInfo font = FontRecord(document, fontIndex);
    return kxFindOrAddFont(other, &font);
}

// Font index, style id and procedures are left out, so two records that differ only in those count
// as equal.
bool StyleAppearanceEqual(const StyleInfo* a, const StyleInfo* b) {
    return std::ranges::equal(a->styles, b->styles) && a->foreColor == b->foreColor && a->backColor == b->backColor &&
           a->pointSize == b->pointSize && a->charSpacing == b->charSpacing && a->appearanceLong == b->appearanceLong;
}

bool NamedStyleNamesEqual(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, 64) == 0;
}

void UseAlternateFontName(FontInfo* font) {
    if (Has(font->flags, FontFlags::useAlternate)) std::memcpy(font->name, font->alternateName, fontNameSize);
}

// Changing.

namespace {

// Keeps only the mask fields an embed style may take from a change.
StyleInfo EmbedStyleMask(const StyleInfo& mask) {
    // Starts from zero, so a field not copied below cannot reach an embed style. A field added to
    // StyleInfo stays blocked for embeds until it is listed here.
    StyleInfo kept{};
    kept.fontIndex = mask.fontIndex;
    std::ranges::copy(mask.styles, kept.styles);
    kept.styleId = mask.styleId;
    kept.smallCapsStyle = mask.smallCapsStyle;
    kept.pointSize = mask.pointSize;
    kept.foreColor = mask.foreColor;
    kept.backColor = mask.backColor;
    kept.extraAscent = mask.extraAscent;
    kept.extraLeading = mask.extraLeading;
    kept.appearanceLong = mask.appearanceLong;
    kept.charSpacing = mask.charSpacing;
    return kept;
}

// Under named-style derivation, a derived style takes the named style's new attributes and colours only where it
// still agrees with the named style's record, and follows its id.
StyleInfo DerivedStyleMask(DocumentRecord* document, const StyleInfo& style, const StyleInfo& mask) {
    // A negative id marks a derived style and names its parent: -5 derives from the style with id
    // 5. Named and plain styles take the mask unchanged.
    if (style.styleId >= 0) return mask;
    const StyleInfo* const named = kxFindStyleById(document, static_cast<int16_t>(-style.styleId), nullptr);
    // No release is needed on this path, since the lookup leaves the table in use only when it
    // finds a record.
    if (named == nullptr) return mask;
    StyleInfo agreeing{};
    MergeInfoMask(&style, named, &agreeing, Raw(MaskKind::style), MaskMergeMode::setEqual, false);
    // Has to follow the merge, because `named` points into the table.
    UnuseMemory(document->styles);
    StyleInfo result = mask;
    // The agreement replaces the caller's mask in the attributes and both colours. A derived style
    // with the parent's fore colour but a back colour of its own takes the new fore colour and
    // keeps its back colour.
    std::ranges::copy(agreeing.styles, result.styles);
    result.foreColor = agreeing.foreColor;
    result.backColor = agreeing.backColor;
    // All bits set, so the id is copied from the change whatever the caller's mask held.
    result.styleId = -1;
    return result;
}

// Answers the index the run should have from now on; the old index means no change. The mask is
// worked out afresh for each run, because embed and derived styles narrow it differently.
uint16_t SetStyleInfoRunProc(FormatChange* change, const FormatRun* run) {
    DocumentRecord* const document = change->doc;
    const StyleInfo previous = StyleRecord(document, run->index);
    StyleInfo mask = *change->styleMask;
    if (Has(document->attributes2, DocumentAttribute2::applyingNamedStyle)) {
        mask = previous.embedRef != nullptr ? EmbedStyleMask(mask) : DerivedStyleMask(document, previous, mask);
    }
    StyleInfo working = previous;
    // Setting size 12 on a run that already has 12 changes no word, so the run is not counted, no
    // procedure is told and no record is looked up.
    if (!ApplyMaskedWords(&working, change->style, &mask, styleCompareBytes)) return run->index;
    ++change->changedCount;
    // The procedure called is the previous record's, even if the change replaces the procedures,
    // and it runs before the new record is stored.
    if (previous.procs.changeNotifyProc != nullptr)
        previous.procs.changeNotifyProc(document, &previous, &working, &mask);
    return kxFindOrAddStyle(document, nullptr, NotifyReason::formatChange, &working);
}

uint16_t SetStyleFlagsRunProc(FormatChange* change, const FormatRun* run) {
    StyleInfo working = StyleRecord(change->doc, run->index);
    // Keeps first and adds second, so a bit in both ends up set. Flags 0110 with keep 0011 and add
    // 1000 become 1010.
    const StyleFlags flags = (working.flags & change->keepFlags) | change->addFlags;
    if (flags == working.flags) return run->index;
    ++change->changedCount;
    working.flags = flags;
    return kxFindOrAddStyle(change->doc, nullptr, NotifyReason::formatChange, &working);
}

// In an empty text the single style run follows the insertion style, and the text is laid out at once.
void MoveEmptyTextRun(DocumentRecord* document, uint16_t newIndex, DrawMode mode) {
    // The caret is hidden and shown only when drawing is wanted and the device procedure, the
    // caret procedure and the points all exist. The select points stay in use from hide to show,
    // and the closing steps undo the opening ones in reverse.
    const bool drawing = mode != DrawMode::none && document->procs.prepareDeviceProc != nullptr &&
                         document->procs.caretProc != nullptr && document->selectPoints != nullptr;
    SelectPoint* points = nullptr;
    if (drawing) {
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::prepare, &document->device, nullptr);
        points = static_cast<SelectPoint*>(UseMemory(document->selectPoints));
        document->procs.caretProc(document, points, CaretVerb::hide);
    }
    FormatChange change{};
    change.doc = document;
    // The change carries no paragraph or tab part, which makes kxMoveRunUse work on the style
    // table.
    change.style = FlagOnlyStyleChange();
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    // Comes before the loop, which overwrites the old index. One use moves although the loop also
    // sets the terminator, because the text has a single real run.
    kxMoveRunUse(&change, runs.front().index, newIndex);
    for (FormatRun& run : runs) run.index = newIndex;
    UnuseMemory(document->styleRuns);
    TextBlock* const block = kxFindTextBlock(document, 0, nullptr, false, false);
    block->flags |= textChangedFlags;
    kxFormatBlock(document, block, nullptr, 1);
    UnuseMemory(document->textBlocks);
    if (drawing) {
        document->procs.caretProc(document, points, CaretVerb::show);
        UnuseMemory(document->selectPoints);
        document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, &document->device, nullptr);
    }
}

void ChangeInsertionStyle(DocumentRecord* document, const StyleInfo* style, const StyleInfo* mask, DrawMode mode) {
    StyleInfo working = StyleRecord(document, CaretStyleIndex(document));
    ApplyMaskedWords(&working, style, mask, styleCompareBytes);
    // A host's zeroed record under a full mask empties the procedures; the defaults stand in before any is called.
    FillStyleProcs(document->globals, &working);
    // Runs before the record is looked up, so what the procedure alters in `working` is stored
    // too. Its answer is not consulted here, while kxRefreshInsertionStyle stops on 0.
    if (working.procs.insertionStyleProc != nullptr) {
        working.procs.insertionStyleProc(document, &working, document->insertionOffset);
    }
    const uint16_t index = kxFindOrAddStyle(document, nullptr, NotifyReason::formatChange, &working);
    document->insertionStyle = index;
    // An embed style, or one with extra bytes per character, becomes the insertion style without
    // being given to the run of the empty text.
    if (document->textLength == 0 && working.embedRef == nullptr && working.extraBytesPerChar == 0) {
        MoveEmptyTextRun(document, index, mode);
    }
}

}  // namespace

namespace {

// The same change over the whole text of every nested text whose mark lies in one of the ranges. Runs changed
// there count with the change, so that a change that reaches only nested texts is still counted and laid out.
// Should one raise, the range list is disposed of before the failure goes on.
void StyleNestedTextsOfRanges(DocumentRecord* document, FormatChange* change, MemoryRef ranges) {
    // Fetched from the list while it still exists, since the failure is raised again after the
    // list has been disposed of.
    MemoryGlobals* const memory = GetMemoryGlobals(ranges);
    const FailureCode failure = Try(memory, [&] {
        const int32_t count = GetMemorySize(ranges);
        for (int32_t i = 0; i < count; ++i) {
            OffsetPair range{};
            GetMemoryRecord(ranges, i, &range);
            const int32_t changed = StyleNestedTextsInRange(document, &range, change->style, change->styleMask);
            // Held at the top of the 16-bit counter. A sum of 65536 would otherwise wrap to 0 and
            // read as no change at all.
            change->changedCount = static_cast<uint16_t>(std::min<int32_t>(change->changedCount + changed, 0xFFFF));
        }
    });
    if (failure == FailureCode::none) return;
    DisposeMemory(ranges);
    RaiseFailure(memory, failure, memory->failureDetail);
}

// The change over the runs of the current text alone; answers the range list, null when there was none.
MemoryRef ChangeOwnRuns(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style,
                        const StyleInfo* mask, DrawMode mode, Bool16 wholeParagraphs, FormatChange* change) {
    const MemoryRef ranges = kxGetSelectionRanges(document, range, wholeParagraphs != 0, true);
    // With no ranges the work ends here: a range at the insertion point changes the insertion
    // style, and a pair elsewhere changes nothing.
    if (ranges == nullptr) {
        if (kxIsInsertionPointRange(document, range)) ChangeInsertionStyle(document, style, mask, mode);
        return nullptr;
    }
    change->doc = document;
    // The record's fields are not const, but SetStyleInfoRunProc only reads the style and the mask
    // through them.
    change->style = const_cast<StyleInfo*>(style);
    change->styleMask = const_cast<StyleInfo*>(mask);
    ApplyToOwnedRanges(document->styleRuns, change, &SetStyleInfoRunProc, ranges);
    return ranges;
}

}  // namespace

void kxChangeStyleRuns(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style, const StyleInfo* mask,
                       DrawMode mode, Bool16 wholeParagraphs) {
    FormatChange change{};
    const MemoryRef ranges = ChangeOwnRuns(document, range, style, mask, mode, wholeParagraphs, &change);
    if (ranges == nullptr) return;
    // Comes before the finish, so that the count handed to kxFinishFormatChange includes the
    // nested texts.
    StyleNestedTextsOfRanges(document, &change, ranges);
    kxFinishFormatChange(document, &change, ranges, true, mode);
}

// Does the same as kxChangeStyleRuns except that nested texts in the ranges keep their formats.
void kxChangeOwnStyleRuns(DocumentRecord* document, const OffsetPair* range, const StyleInfo* style,
                          const StyleInfo* mask, DrawMode mode, Bool16 wholeParagraphs) {
    FormatChange change{};
    const MemoryRef ranges = ChangeOwnRuns(document, range, style, mask, mode, wholeParagraphs, &change);
    if (ranges != nullptr) kxFinishFormatChange(document, &change, ranges, true, mode);
}

// Changes a nested text and the texts nested in it, and answers how many runs changed so that the
// caller can add them to its own count. It tidies and invalidates directly instead of going
// through kxFinishFormatChange.
int32_t kxChangeWholeNestedText(DocumentRecord* document, const StyleInfo* style, const StyleInfo* mask) {
    FormatChange change{};
    change.doc = document;
    change.style = const_cast<StyleInfo*>(style);
    change.styleMask = const_cast<StyleInfo*>(mask);
    change.changeEnd = document->textLength;
    const OffsetPair whole{0, document->textLength};
    ApplyToRunRange(document->styleRuns, &change, &SetStyleInfoRunProc, whole.begin, whole.end);
    int32_t changed = change.changedCount;
    changed += StyleNestedTextsInRange(document, &whole, style, mask);
    kxTidyFormatRuns(document, &change);
    // The enclosing text is laid out again over the change range that holds the mark.
    if (changed != 0) kxInvalidateTextLevel(document, 0, document->textLength);
    return changed;
}

void kxSetStyleInfo(DocumentRef ref, const OffsetPair* range, const StyleInfo* style, const StyleInfo* mask,
                    DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    StyleInfo withoutFont = *mask;
    // Keeps a full mask from switching fonts by index. Fonts are changed through kxSetFontInfo and
    // kxSetFontAndStyleInfo, which put a valid index in place themselves.
    withoutFont.fontIndex = 0;
    kxChangeStyleRuns(document, range, style, &withoutFont, mode, 0);
    UnuseMemory(ref);
}

void kxSetStyleFlags(DocumentRef ref, const OffsetPair* range, StyleFlags keep, StyleFlags add, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const MemoryRef ranges = kxGetSelectionRanges(document, range, false, true);
    if (ranges == nullptr) {
        // With no ranges, only a range at the insertion point has an effect, and it changes the
        // insertion style alone.
        if (kxIsInsertionPointRange(document, range)) {
            StyleInfo working = StyleRecord(document, CaretStyleIndex(document));
            working.flags = (working.flags & keep) | add;
            document->insertionStyle = kxFindOrAddStyle(document, nullptr, NotifyReason::formatChange, &working);
        }
        UnuseMemory(ref);
        return;
    }
    FormatChange change{};
    change.doc = document;
    change.style = FlagOnlyStyleChange();
    change.keepFlags = keep;
    change.addFlags = add;
    ApplyToOwnedRanges(document->styleRuns, &change, &SetStyleFlagsRunProc, ranges);
    kxFinishFormatChange(document, &change, ranges, true, mode);
    UnuseMemory(ref);
}

namespace {

// Finds or adds font record 0 with the masked fields of `font` over it.
int16_t FontFromDefault(DocumentRecord* document, const FontInfo* font, const FontInfo* mask, bool available) {
    FontInfo working = FontRecord(document, 0);
    // Set before the masked copy, so a mask that covers the flags lets the caller's own flags win.
    if (available) working.flags |= FontFlags::available;
    ApplyMaskedWords(&working, font, mask, sizeof(FontInfo));
    return kxFindOrAddFont(document, &working);
}

}  // namespace

// Builds one font from record 0 and the masked fields and gives it to the whole range, so fields
// outside the mask come from record 0 and not from the fonts already there. The caller's mask is
// changed on the way.
void kxSetFontInfo(DocumentRef ref, const OffsetPair* range, const FontInfo* font, FontInfo* mask, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // The name is taken whole or not at all: an unmasked name leaves the new font's name empty.
    std::memset(mask->name, mask->name[0] == 0 ? 0 : 0xFF, fontNameSize);
    std::memset(mask->alternateName, 0xFF, fontNameSize);
    FontInfo working = FontRecord(document, 0);
    // Without this, record 0's name would show through under the unmasked name field.
    if (mask->name[0] == 0) std::memset(working.name, 0, fontNameSize);
    ApplyMaskedWords(&working, font, mask, sizeof(FontInfo));
    StyleInfo style{};
    style.fontIndex = kxFindOrAddFont(document, &working);
    StyleInfo styleMask{};
    // The rest of the mask is zero, so the runs keep everything but their font.
    styleMask.fontIndex = -1;
    kxChangeStyleRuns(document, range, &style, &styleMask, mode, 0);
    UnuseMemory(ref);
}

void kxSetFontAndStyleInfo(DocumentRef ref, const OffsetPair* range, const StyleInfo* style, const StyleInfo* styleMask,
                           const FontInfo* font, const FontInfo* fontMask, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    // A copy, so the caller's mask survives. An unmasked name keeps record 0's name here, unlike
    // in kxSetFontInfo, which empties it.
    FontInfo wholeName = *fontMask;
    const bool named = fontMask->name[0] != 0;
    if (named) std::memset(wholeName.name, 0xFF, fontNameSize);
    StyleInfo working = *style;
    StyleInfo workingMask = *styleMask;
    working.fontIndex = FontFromDefault(document, font, &wholeName, named);
    // Overrides what the caller's style mask says about the font, so the font built here reaches
    // the runs in every case.
    workingMask.fontIndex = -1;
    kxChangeStyleRuns(document, range, &working, &workingMask, mode, 0);
    UnuseMemory(ref);
}

void kxSetStyleProcs(DocumentRef ref, const StyleProcs* procs, const StyleInfo* style, const StyleInfo* select,
                     const StyleInfo* andMask, HostValue first, HostValue second, Bool16 invalidate, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    const bool matched = WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        bool any = false;
        for (StyleInfo& record : styles) {
            if (!MaskedWordsMatch(&record, style, select, andMask, styleCompareBytes)) continue;
            // Written into the shared record in place, so every run that uses it gets the
            // procedures with no index changed and no record added.
            record.procs = *procs;
            record.spareLong3 = first;
            record.spareLong2 = second;
            any = true;
        }
        return any;
    });
    // The redraw covers the whole text because a matching record may be used by runs anywhere in
    // it.
    if (matched) kxRedrawChangedText(document, 0, document->textLength, invalidate != 0, mode);
    UnuseMemory(ref);
}

// The insertion style.

bool kxIsInsertionPointRange(DocumentRecord* document, const OffsetPair* range) {
    // Only the begin is compared. The callers here ask after finding no ranges to change.
    return range == nullptr || range->begin == document->insertionOffset;
}

uint16_t kxStyleAtInsertionPoint(DocumentRecord* document) {
    const int32_t offset = std::clamp(document->insertionOffset, 0, document->textLength);
    const FindParagraphProc findParagraph = document->procs.findParagraphProc;
    // Typed text follows the character before it, so offset 5 reads the style at 4. At a paragraph
    // start that character belongs to the paragraph before, so the offset itself is read; testing
    // for 0 first also keeps the lookup from going to -1.
    const bool atStart = offset == 0 || (findParagraph != nullptr && findParagraph(document, nullptr) != 0);
    return StyleIndexAt(document, atStart ? offset : offset - 1);
}

void kxUpdateInsertionStyle(DocumentRecord* document) {
    // With ranges selected, the insertion style stays as it is.
    if (document->rangeCount != 0) return;
    document->insertionStyle = kxStyleAtInsertionPoint(document);
    kxRefreshInsertionStyle(document);
}

void kxRefreshInsertionStyle(DocumentRecord* document) {
    if (document->insertionStyle == noFormatIndex) return;
    StyleInfo working = StyleRecord(document, document->insertionStyle);
    // With no procedure, or one that answers 0, the insertion style stands and changes made to the
    // copy are dropped.
    if (working.procs.insertionStyleProc == nullptr ||
        working.procs.insertionStyleProc(document, &working, document->insertionOffset) == 0) {
        return;
    }
    if (working.procs.installProc != nullptr) {
        // Read after the insertion procedure, which may have given the copy another font index.
        FontInfo font = FontRecord(document, working.fontIndex);
        working.procs.installProc(document, &working, &font);
    }
    const uint16_t index = kxFindOrAddStyle(document, nullptr, NotifyReason::insertionStyle, &working);
    document->insertionStyle = index;
    // In a text with characters the runs belong to those characters and stay untouched. An empty
    // text has its single run moved to the new style and is then invalidated.
    if (document->textLength != 0) return;
    FormatChange change{};
    change.doc = document;
    change.style = FlagOnlyStyleChange();
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    kxMoveRunUse(&change, runs.front().index, index);
    for (FormatRun& run : runs) run.index = index;
    UnuseMemory(document->styleRuns);
    kxInvalidateText(document->docRef, 0, 0);
}

// A null style starts from the style typed text would take now, and a null font keeps that style's
// own font index.
void kxSetInsertionStyle(DocumentRef ref, const StyleInfo* style, const FontInfo* font) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(ref);
    StyleInfo working = style != nullptr ? *style : StyleRecord(document, CaretStyleIndex(document));
    if (font != nullptr) {
        FontInfo fontCopy = *font;
        working.fontIndex = kxFindOrAddFont(document, &fontCopy);
    }
    document->insertionStyle = kxFindOrAddStyle(document, nullptr, NotifyReason::insertionStyle, &working);
    UnuseMemory(ref);
}

}  // namespace kx
