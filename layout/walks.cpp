/*
 * Carries out document-wide passes over the run, style, paragraph and block tables and over the
 * page-area shape. Procedures are called while the text, runs and styles they are given are in
 * use, and those uses are given back afterwards. The bounds pass works in a fixed order: text
 * blocks first, then the last area rectangle, then the exclusion area, since the later steps read
 * or raise what the first one wrote. Rescaling carries a list of embed refs along the style table,
 * so that an embed shared by styles is not scaled twice. Both passes run under Try, so that the
 * nesting path or the list is dealt with before a failure is raised again.
 */
#include "layout/walks.h"

#include <algorithm>
#include <functional>
#include <span>

#include "document/formats/runs.h"
#include "document/life/rescale.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "kxtext/embed.h"
#include "kxtext/engine.h"
#include "kxtext/paragraph.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "layout/format_block.h"
#include "layout/lines.h"
#include "layout/page_areas.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/record_array.h"
#include "memory/records.h"
#include "memory/shape.h"

namespace kx {
namespace {

// Spare records for the list of embed refs in kxRescaleDocument: the list starts with a count of 0
// and a capacity of 8.
constexpr int16_t embedListExtend = 8;
// The shape classes that say the page area is more than one column of equal rectangles one under the other.
constexpr ShapeClass unevenAreaClasses = ShapeClass::unequalWidths | ShapeClass::startsAbovePrevious |
                                         ShapeClass::overlapsPrevious | ShapeClass::touchesPrevious;

bool PagesRepeat(const DocumentRecord* document) {
    return Has(document->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::pagesRepeatAcross);
}

// The bytes of [from, to) in one new block of their own, gathered over the text blocks they lie in.
MemoryRef GatherText(DocumentRecord* document, int32_t from, int32_t to) {
    // Allocated cleared, so that bytes the loop below does not reach are 0 and not leftovers.
    const MemoryRef copy = kxAllocateNewRef(document->globals->memGlobals, 1, to - from, 0, true);
    auto* const out = static_cast<uint8_t*>(UseMemory(copy));
    // Each round takes what is left of one text block. With from 100, to 250 and a block ending at
    // 180, the first round copies 80 bytes to the start of the copy and the second 70 bytes behind
    // them.
    for (int32_t at = from; at < to;) {
        MemoryRef piece = nullptr;
        int32_t left = 0;
        const uint8_t* const bytes = kxUseTextAtOffset(document, at, &piece, &left);
        const int32_t count = std::min(left, to - at);
        if (bytes != nullptr && count > 0) std::copy_n(bytes, count, out + (at - from));
        if (piece != nullptr) UnuseMemory(piece);
        // Without text or progress `at` would stay where it is and the loop would not end.
        if (bytes == nullptr || count <= 0) break;
        at += count;
    }
    // The use held since the allocation kept `out` in place. The copy goes back with no use on it,
    // and the caller has to dispose of it.
    UnuseMemory(copy);
    return copy;
}

// An activation hands the procedure the run's text from its start to the share's end; a run that goes on into
// the next block is handed a copy, so that the text given holds every byte of the range given.
void CallActivateProc(DocumentRecord* document, StyleInfo* style, int32_t runStart, int32_t shareEnd,
                      int16_t activeState, int16_t deactivatedState, DrawMode mode) {
    MemoryRef textRef = nullptr;
    int32_t bytesLeft = 0;
    const uint8_t* text = kxUseTextAtOffset(document, runStart, &textRef, &bytesLeft);
    MemoryRef copy = nullptr;
    // `bytesLeft` counts from the run's start. For a range of 10 to 50 with 25 bytes left in the
    // block, 25 is less than 40 and the text is gathered.
    if (text != nullptr && bytesLeft < shareEnd - runStart) {
        // The block's own use is given up here, and `textRef` cleared so that the release after
        // the call does not happen a second time.
        UnuseMemory(textRef);
        textRef = nullptr;
        copy = GatherText(document, runStart, shareEnd);
        text = static_cast<const uint8_t*>(UseMemory(copy));
    }
    const OffsetPair range{runStart, shareEnd};
    style->procs.activateProc(document, style, &range, text, activeState, deactivatedState, mode);
    if (textRef != nullptr) UnuseMemory(textRef);
    if (copy != nullptr) UnuseAndDispose(copy);
}

// An activation is passed on whole to CallActivateProc. The other two actions get text from
// `position`, which lies past `runStart` when the range begins inside the run; the procedure is
// told both offsets.
void CallStyleTextProc(DocumentRecord* document, DocumentRecord* other, NotifyReason reason, StyleInfo* style,
                       int32_t runStart, int32_t position, int32_t shareEnd, StyleTextAction action,
                       int16_t activeState, int16_t deactivatedState, DrawMode mode) {
    if (action == StyleTextAction::activated) {
        CallActivateProc(document, style, runStart, shareEnd, activeState, deactivatedState, mode);
        return;
    }
    const int32_t textPosition = position;
    MemoryRef textRef = nullptr;
    int32_t bytesLeft = 0;
    const uint8_t* const text = kxUseTextAtOffset(document, textPosition, &textRef, &bytesLeft);
    // The text given ends with the share or with the loaded block, whichever comes first: a share
    // of 40 bytes with 25 left in the block gives a length of 25.
    const int32_t length = std::min(shareEnd - textPosition, bytesLeft);
    // Activation has returned above, so its case does nothing and is there to keep the switch
    // complete.
    switch (action) {
        case StyleTextAction::copied:
            style->procs.copyNotifyProc(other, document, reason, style, runStart, position, text, length);
            break;
        case StyleTextAction::deleted:
            style->procs.deleteNotifyProc(document, reason, style, runStart, position, text, length);
            break;
        case StyleTextAction::activated: break;
    }
    if (textRef != nullptr) UnuseMemory(textRef);
}

void UpdateBoundsFromBlocks(DocumentRecord* document, Bool16 layOutLast) {
    // A document without blocks keeps the bounds it had. Past this check front() and back() have a
    // record to refer to, and the search for the deepest block has a candidate.
    const int32_t count = GetMemorySize(document->textBlocks);
    if (count == 0) return;
    std::span<TextBlock> blocks = UseRecords<TextBlock>(document->textBlocks);
    // The list stays in use, so the blocks stay where they are.
    if (layOutLast != 0) kxFormatBlock(document, &blocks.back(), nullptr, 0);
    document->lastBlockTop = blocks.front().bounds.top;
    const int32_t lastBottom = blocks.back().bounds.bottom;
    document->lastBlockBottom = lastBottom;
    // In a single even column the last block is also the lowest. With columns side by side it need
    // not be: if an earlier block ends at 700 and the last one at 300, the text bounds end at 700
    // while lastBlockBottom stays 300.
    if (Has(ClassifyShape(document->pageArea), unevenAreaClasses)) {
        const auto deepest = std::ranges::max(blocks, {}, [](const TextBlock& block) { return block.bounds.bottom; });
        document->textBounds.bottom = deepest.bounds.bottom;
    } else {
        document->textBounds.bottom = lastBottom;
    }
    UnuseMemory(document->textBlocks);
}

// An unbounded page area ends where the text does. Its rectangles are templates when pages repeat, so that
// the text's bottom (on some later page) says nothing about them then.
void FitLastAreaRect(DocumentRecord* document) {
    if (Has(document->docInfo.flags, DocInfoFlags::boundedPageArea) || PagesRepeat(document)) return;
    const int32_t rects = CountAreaRects(document->pageArea);
    if (rects == 0) return;
    const bool changed = WithRecords<Rectangle>(document->pageArea, [&](std::span<Rectangle> records) {
        // The counted rectangles start at record 1 of the shape, so the last of them has the count
        // itself as its index.
        Rectangle& last = records[static_cast<size_t>(rects)];
        // The rectangle keeps a height of at least 1 even when the text ends above it: with a top
        // of 500 and text ending at 480 the bottom becomes 501.
        const int32_t bottom = std::max(document->lastBlockBottom, last.top + 1);
        if (bottom == last.bottom) return false;
        last.bottom = bottom;
        return true;
    });
    // The shape's bounds depend on its rectangles, so they are computed again after a change, once
    // the records are out of use.
    if (changed) RecomputeShapeBounds(document->pageArea);
}

// Only ever moves the bottom down. It has to follow UpdateBoundsFromBlocks, which overwrites the
// bottom and would undo the extension.
void AddExclusionToBounds(DocumentRecord* document) {
    if (!Has(document->attributes, DocumentAttribute::exclusionInBounds) || document->excludeArea == nullptr) return;
    Rectangle bounds{};
    GetShapeBounds(document->excludeArea, &bounds);
    if (bounds.bottom > document->textBounds.bottom) document->textBounds.bottom = bounds.bottom;
}

// Without a list nothing counts as listed, so ScaleStyleInfo then scales an embed each time it is
// called for it.
bool ListHolds(MemoryRef list, EmbedRef embed) {
    if (list == nullptr) return false;
    return WithRecords<EmbedRef>(
        list, [&](std::span<EmbedRef> refs) { return std::ranges::find(refs, embed) != refs.end(); });
}

// The embed refs of the style table that are no live embed block: a file's raw numbers that no embed record
// of the file claimed. One pass over the memory manager's blocks, however many styles there are.
void ListDeadEmbedRefs(DocumentRecord* document, MemoryRef dead) {
    // Refs are gathered as plain values and not followed, because at this point a ref may be a
    // number that leads to no block.
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        for (const StyleInfo& style : styles) {
            if (style.embedRef != nullptr) AppendRecord(dead, &style.embedRef);
        }
    });
    const int32_t kept = WithRecords<EmbedRef>(dead, [&](std::span<EmbedRef> refs) {
        // std::less gives pointers into unrelated storage a total order, which the built-in
        // comparison does not promise. Sorting brings equal refs together, so that std::unique can
        // drop the repeats of styles with the same ref.
        std::sort(refs.begin(), refs.end(), std::less<>{});
        refs = refs.first(static_cast<size_t>(std::unique(refs.begin(), refs.end()) - refs.begin()));
        ForEachBlock(document->globals->memGlobals, [&](MemoryRef block) {
            const auto found = std::lower_bound(refs.begin(), refs.end(), block, std::less<>{});
            if (found == refs.end() || *found != block) return;
            if (GetByteSize(block) >= static_cast<int32_t>(sizeof(EmbedRecord))) *found = nullptr;
        });
        return static_cast<int32_t>(std::remove(refs.begin(), refs.end(), nullptr) - refs.begin());
    });
    // Whatever lies behind the refs that were kept is leftover from the two compactions; cutting
    // the count drops it. This waits until the records are out of use.
    SetMemorySize(dead, kept);
}

// ScaleStyleInfo passes over embeds that are in `embeds`, so the list is filled before the first
// style is scaled. The same list then collects the embeds scaled along the way.
void RescaleTables(DocumentRecord* document, int16_t numerator, int16_t denominator, MemoryRef embeds) {
    ListDeadEmbedRefs(document, embeds);
    const int32_t styleCount = GetMemorySize(document->styles);
    for (int32_t i = 0; i < styleCount; ++i) {
        // The address is fetched anew for each style and holds only until the UnuseMemory below;
        // it must not be carried into the next round.
        StyleInfo* const style = static_cast<StyleInfo*>(UseMemory(document->styles)) + i;
        ScaleStyleInfo(document, style, numerator, denominator, embeds);
        UnuseMemory(document->styles);
    }
    WithRecords<ParInfo>(document->pars, [&](std::span<ParInfo> pars) {
        for (ParInfo& par : pars) kxRescaleParInfo(document, &par, numerator, denominator);
    });
}

}  // namespace

void kxCallStyleTextProcs(DocumentRecord* document, DocumentRecord* other, NotifyReason reason, int32_t offset,
                          int32_t length, StyleTextAction action, int16_t activeState, int16_t deactivatedState,
                          DrawMode mode) {
    if (document->styleRuns == nullptr || GetMemorySize(document->styleRuns) == 0) return;
    int32_t index = 0;
    // Only the index of the run is wanted here. The release that follows balances the use the
    // search leaves on the run list, and UseRecords then takes one for the whole walk.
    kxFindStyleRun(document, offset, &index);
    UnuseMemory(document->styleRuns);
    const std::span<FormatRun> runs = UseRecords<FormatRun>(document->styleRuns);
    const std::span<StyleInfo> styles = UseRecords<StyleInfo>(document->styles);
    const int32_t end = offset + length;
    const StyleFlags wanted =
        action == StyleTextAction::activated ? StyleFlags::ownActivateProc : StyleFlags::textNotifications;
    // `position` is where the next share begins. For a range of 15 to 35 over runs starting at 10
    // and 30, the first share is 15 to 30 with a run start of 10, and the second is 30 to 35.
    int32_t position = offset;
    // The last record of the list is its terminator.
    for (size_t i = static_cast<size_t>(index); i + 1 < runs.size() && runs[i].offset < end; ++i) {
        const FormatRun run = runs[i];
        const int32_t nextStart = runs[i + 1].offset;
        position = std::max(position, run.offset);
        // A run whose index lies outside the style table is passed over, as is a style without the
        // wanted flag; `position` moves on in both cases.
        if (run.index < styles.size() && Has(styles[run.index].flags, wanted)) {
            // A share ends at the next run or at the range's end, whichever comes first, and never past the text.
            const int32_t shareEnd = std::min({nextStart, end, document->textLength});
            CallStyleTextProc(document, other, reason, &styles[run.index], run.offset, position, shareEnd, action,
                              activeState, deactivatedState, mode);
        }
        position = nextStart;
    }
    UnuseMemory(document->styles);
    UnuseMemory(document->styleRuns);
}

// Styles are told before paragraphs, and each table stays in use while its procedures run. Records
// without a procedure are skipped. Nothing is disposed of here; the tables remain the caller's.
void kxNotifyTablesRemoved(DocumentRecord* document, EngineGlobals* globals, NotifyReason reason, MemoryRef styles,
                           MemoryRef pars) {
    if (styles != nullptr) {
        WithRecords<StyleInfo>(styles, [&](std::span<StyleInfo> records) {
            for (StyleInfo& style : records) {
                if (style.procs.removeNotifyProc != nullptr) {
                    style.procs.removeNotifyProc(document, globals, reason, styles, &style);
                }
            }
        });
    }
    if (pars != nullptr) {
        WithRecords<ParInfo>(pars, [&](std::span<ParInfo> records) {
            for (ParInfo& par : records) {
                if (par.procs.removeNotifyProc != nullptr) par.procs.removeNotifyProc(document, reason, pars, &par);
            }
        });
    }
}

void kxNotifyAreaRect(DocumentRecord* document, int16_t rectNumber, const Point* offset, PageAreaVerb verb,
                      ScaleRecord* scale, LineDrawContext* context) {
    const int32_t rects = CountAreaRects(document->pageArea);
    if (rects == 0) return;
    Point pageOffset{};
    // The mapping turns a number counted over repeated pages into a template index and fills in
    // that page's offset. The clamp puts a number outside the area on the first or last rectangle,
    // so that the read below stays inside the shape.
    const int32_t index = std::clamp(kxMapRepeatingAreaRect(document, rectNumber, &pageOffset), 0, rects - 1);
    Rectangle rect{};
    GetMemoryRecord(document->pageArea, index + 1, &rect);
    if (offset != nullptr) {
        pageOffset.v += offset->v;
        pageOffset.h += offset->h;
    }
    // The procedure hears the number over all pages, counted from 1, and not the template index:
    // rectNumber 0 is reported as 1.
    document->procs.pageAreaProc(document, static_cast<int16_t>(rectNumber + 1), &rect, scale, &pageOffset, verb,
                                 context);
}

void kxUpdateTextBounds(DocumentRecord* document, Bool16 layOutLast) {
    // The nesting must be put back whether or not layout fails, so the failure is caught, the path
    // restored, and the failure raised again last.
    MemoryRef const path = kxSaveNestingPath(document, true);
    MemoryGlobals* const memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        UpdateBoundsFromBlocks(document, layOutLast);
        FitLastAreaRect(document);
        AddExclusionToBounds(document);
    });
    kxRestoreNestingPath(document, path);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

void kxRescaleDocument(DocumentRecord* document, int16_t newResolution, int16_t oldResolution, Bool16 includePageArea) {
    // A resolution of 0 would make the scale factor 0 or its divisor 0, and equal values would
    // change nothing but still force a new layout.
    if (newResolution == oldResolution || newResolution == 0 || oldResolution == 0) return;
    if (includePageArea != 0) kxRescaleShape(document, document->pageArea, newResolution, oldResolution);
    kxRescaleShape(document, document->excludeArea, newResolution, oldResolution);
    MemoryGlobals* const memory = document->globals->memGlobals;
    // Allocated outside the Try, so that the one DisposeMemory below serves both success and
    // failure.
    const MemoryRef embeds = kxAllocateNewRef(memory, sizeof(EmbedRef), 0, embedListExtend, 0);
    const FailureCode failure = Try(memory, [&] { RescaleTables(document, newResolution, oldResolution, embeds); });
    DisposeMemory(embeds);
    if (failure != FailureCode::none) {
        RaiseFailure(memory, failure, 0);
        // Leaves the blocks unmarked and the bounds alone should RaiseFailure come back.
        return;
    }
    // Line and block positions were computed from the old measurements, so each block is marked
    // before the bounds are brought up to date.
    WithRecords<TextBlock>(document->textBlocks, [&](std::span<TextBlock> blocks) {
        for (TextBlock& block : blocks) block.flags |= TextBlockFlags::needsLayout;
    });
    kxMarkNestedTextChanged(document);
    kxUpdateDocBounds(document);
}

void ScaleStyleInfo(DocumentRecord*, StyleInfo* style, int16_t numerator, int16_t denominator, MemoryRef scaledEmbeds) {
    // Numerator and denominator travel as one packed value. Going from 96 to 120 the factor is 120
    // / 96, and an overhang of 8 becomes 10.
    const int32_t factor = JoinHalves(numerator, denominator);
    for (int32_t* value : {&style->extraAscent, &style->extraLeading, &style->spareLong1, &style->overhang}) {
        ScaleLong(factor, 0, value);
    }
    const EmbedRef embed = style->embedRef;
    // Two styles may share an embed. With the list, a width of 96 scaled by 120 / 96 becomes 120
    // once; without it the second style would bring it to 150.
    if (embed == nullptr || ListHolds(scaledEmbeds, embed)) return;
    EmbedRecord* const record = static_cast<EmbedRecord*>(UseMemory(embed));
    for (int32_t* value : {&record->width, &record->minWidth, &record->descent}) ScaleLong(factor, 0, value);
    for (int16_t* part : {&record->insets.top, &record->insets.bottom, &record->insets.left, &record->insets.right}) {
        ScaleShort(factor, 0, part);
    }
    UnuseMemory(embed);
    if (scaledEmbeds != nullptr) AppendRecord(scaledEmbeds, &embed);
}

// A null document answers 0, which a caller cannot tell from a stored value of 0.
extern "C" int32_t kxGetDocumentValue(DocumentRef document) {
    if (document == nullptr) return 0;
    const int32_t value = static_cast<DocumentRecord*>(UseMemory(document))->spareValue;
    UnuseMemory(document);
    return value;
}

extern "C" void kxSetDocumentValue(DocumentRef document, int32_t value) {
    if (document == nullptr) return;
    static_cast<DocumentRecord*>(UseMemory(document))->spareValue = value;
    UnuseMemory(document);
}

}  // namespace kx
