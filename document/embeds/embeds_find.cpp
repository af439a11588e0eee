// Finding the embeds of a document, their rectangles on the device, and changing their size.
#include <algorithm>
#include <span>

#include "document/embeds/embeds.h"
#include "document/formats/ranges.h"
#include "document/formats/runs.h"
#include "document/text/blocks.h"
#include "kxtext/memory.h"
#include "layout/pointing.h"
#include "layout/selection.h"
#include "memory/geometry.h"

namespace kx {

namespace {

// One embed run found by a walk: where it starts and the index of its style.
struct EmbedRun {
    int32_t start = 0;
    uint16_t styleIndex = 0;
};

// Calls `visit(run, style)` for each style run from the one holding `begin` to the last starting before `end` whose
// style is an embed style, until `visit` answers true. Answers whether it did.
template <typename Visit>
bool ForEachEmbedRun(DocumentRecord* document, int32_t begin, int32_t end, Visit visit) {
    // kxFindStyleRun leaves the style runs in use, so the UnuseMemory after it gives that use back
    // before the walk takes its own.
    int32_t index = 0;
    kxFindStyleRun(document, begin, &index);
    UnuseMemory(document->styleRuns);
    const std::span runs = UseRecords<FormatRun>(document->styleRuns);
    const std::span styles = UseRecords<StyleInfo>(document->styles);
    // The last record of the run table only closes it and carries no text, so a table of 4 records
    // has 3 runs to visit.
    const auto realRuns = static_cast<int32_t>(runs.size()) - 1;
    bool stopped = false;
    for (int32_t i = index; i < realRuns && !stopped; ++i) {
        const FormatRun& run = runs[static_cast<size_t>(i)];
        // The run holding `begin` is exempt from the end test, so an empty pair still visits one
        // run: with begin and end both 5, a run starting at 5 is looked at. For the pair 2 to 5, a
        // later run starting at 5 ends the walk.
        if (i != index && run.offset >= end) break;
        if (run.index >= styles.size() || styles[run.index].embedRef == nullptr) continue;
        // The style handed to `visit` lies in the table while that is in use; a visitor that needs
        // it after the walk must copy it or keep its index.
        stopped = visit(EmbedRun{run.offset, run.index}, styles[run.index]);
    }
    UnuseMemory(document->styles);
    UnuseMemory(document->styleRuns);
    return stopped;
}

// The range list the counting works on; null for an empty pair or an insertion point.
MemoryRef EmbedRanges(DocumentRecord* document, const OffsetPair* range, bool wholeTextForCaret) {
    // Without a range and without a selected range, the two callers differ: kxNumEmbeds passes
    // true and counts over the whole text, kxGetIndEmbed passes false and gets null, which sends
    // it to the style at the insertion point. A list that is returned belongs to the caller, who
    // disposes it.
    if (range == nullptr && document->rangeCount == 0) {
        if (!wholeTextForCaret) return nullptr;
        const OffsetPair whole{0, document->textLength};
        return kxGetSelectionRanges(document, &whole, false, false);
    }
    return kxGetSelectionRanges(document, range, false, false);
}

// The style kxGetStyleInfo reads for the pair or the insertion point, when it is an embed style.
bool CaretEmbedStyle(DocumentRecord* document, const OffsetPair* range, StyleInfo* style, int32_t* offset) {
    // The call wants a mask to fill, but its contents are not used. `offset` is set even when the
    // style turns out to carry no embed.
    StyleInfo mask{};
    *offset = kxGetStyleInfo(document->docRef, range, 0, style, &mask);
    return style->embedRef != nullptr;
}

// The n-th embed run over the ranges.
bool NthEmbedRun(DocumentRecord* document, MemoryRef ranges, int32_t n, EmbedRun* found) {
    // `n` counts from 1 and runs on across the pairs: with 2 embeds in the first pair and 3 in the
    // second, n = 4 finds the second embed of the second pair. `found` is left untouched when
    // there are fewer than `n`.
    const std::span pairs = UseRecords<OffsetPair>(ranges);
    int32_t seen = 0;
    bool done = false;
    for (const OffsetPair& pair : pairs) {
        done = ForEachEmbedRun(document, pair.begin, pair.end, [&](EmbedRun run, const StyleInfo&) {
            if (++seen != n) return false;
            *found = run;
            return true;
        });
        // The visitor's true ends only the walk over one pair; this ends the loop over the pairs
        // too.
        if (done) break;
    }
    // Only the use taken here is given back; disposing the list stays with the caller.
    UnuseMemory(ranges);
    return done;
}

// Answers a copy, so the caller holds no pointer into the style table.
StyleInfo StyleAt(DocumentRecord* document, uint16_t index) {
    StyleInfo style{};
    GetMemoryRecord(document->styles, index, &style);
    return style;
}

}  // namespace

void kxGetEmbedRect(DocumentRecord* document, EmbedRecord* embed, const int32_t* runStart, Rectangle* out) {
    SelectPoint point{};
    point.offset = *runStart;
    point.nestedText = document->currentNestedText;
    point.unitRange = {*runStart, *runStart};
    point.flags = SelectPointFlags::stale;
    kxComputeSelectPoint(document, &point);
    // The block comes back with its line points and the document's block table in use; both are
    // released below, once the needed values are copied out.
    TextBlock* const block = kxFindTextBlock(document, *runStart, nullptr, true, true);
    // Line points count their offsets from the start of the block: a run at 120 in a block
    // starting at 100 is looked for at 20.
    const int32_t blockOffset = *runStart - block->startOffset;
    const std::span points = UseRecords<LinePoint>(block->linePoints);
    // The caret at the run's start may stand on the record before it; the embed is the record that begins there.
    size_t index = std::min<size_t>(point.linePointIndex, points.size() - 1);
    // Several records may share an offset, so the next one must start later. With offsets 0, 20,
    // 20, 22 and the run at 20, the third record is taken, since the second is empty. When none
    // fits, the index from the select point stands, held within the table.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i].offset == blockOffset && points[i + 1].offset > blockOffset) {
            index = i;
            break;
        }
    }
    Rectangle frame = points[index].bounds;
    const int32_t textTop = points[index].textTop;
    UnuseMemory(block->linePoints);
    UnuseMemory(document->textBlocks);
    const DeviceRecord& device = document->device;
    // Moves layout coordinates to the device: with a device origin of 50 and a draw origin of 10
    // horizontally, a left edge of 5 becomes 45.
    const Point shift{device.origin.v - document->drawOrigin.v, device.origin.h - document->drawOrigin.h};
    frame = {frame.top + shift.v, frame.left + shift.h, frame.bottom + shift.v, frame.right + shift.h};
    // An embed sized by its line keeps the full height of the line record. For others the height
    // is rebuilt from the embed: with bottom 100, textTop 12, descent 4 and height 30, the bottom
    // becomes 92 and the top 62. Left and right come from the line record in both cases.
    if (!Has(FlagsOfEmbed(embed->typeAndFlags), EmbedFlags::sizedByLine)) {
        frame.bottom = frame.bottom - textTop + embed->descent;
        frame.top = frame.bottom - embed->height;
    }
    // The insets come off before scaling, so they are in the same unscaled units as the embed's
    // height and descent.
    frame.top += embed->insets.top;
    frame.left += embed->insets.left;
    frame.right -= embed->insets.right;
    frame.bottom -= embed->insets.bottom;
    // A factor of 0 means no scaling. The scale record is copied because its origin is replaced
    // for this call, and the device's own must stay as it is.
    if (device.scale.factor != 0) {
        ScaleRecord scale = device.scale;
        scale.origin = {-document->drawOrigin.v, -document->drawOrigin.h};
        ScaleRectangle(&scale, nullptr, &frame);
    }
    *out = frame;
}

// The run holding the start offset counts even when it begins earlier, so `*offset` can move back
// to that run's start. To go on to the next embed, the caller must first step past the one found;
// passing the same offset again finds the same embed.
extern "C" EmbedRef kxFindNextEmbed(DocumentRef document, int32_t* offset, HostValue matchValue, HostValue mask) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const int32_t start = kxPinOffset(record, *offset);
    if (start >= record->textLength) {
        UnuseMemory(document);
        return nullptr;
    }
    EmbedRun found{};
    const bool any = ForEachEmbedRun(record, start, record->textLength, [&](EmbedRun run, const StyleInfo& style) {
        // A mask of 0 accepts every embed. Otherwise only the masked bits are compared: with mask
        // 0x0F and matchValue 0x03, a style value of 0x13 matches. A matchValue with bits outside
        // the mask matches nothing.
        if (mask != 0 && (style.embedMatchValue & mask) != matchValue) return false;
        found = run;
        return true;
    });
    EmbedRef embed = nullptr;
    if (any) {
        const StyleInfo style = StyleAt(record, found.styleIndex);
        embed = style.embedRef;
        EmbedRecord* const embedRecord = UseRecord<EmbedRecord>(embed);
        // Several styles can share one embed record, so the match value and style index of the
        // style just found are written into it; they describe the latest find only.
        embedRecord->matchValue = style.embedMatchValue;
        embedRecord->styleIndex = found.styleIndex;
        UnuseMemory(embed);
        *offset = found.start;
    } else {
        *offset = record->textLength;
    }
    UnuseMemory(document);
    return embed;
}

extern "C" int32_t kxNumEmbeds(DocumentRef document, const OffsetPair* range) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const MemoryRef ranges = EmbedRanges(record, range, true);
    int32_t count = 0;
    if (ranges == nullptr) {
        StyleInfo style{};
        int32_t offset = 0;
        // At an insertion point the count is 1 or 0, by the style there.
        count = CaretEmbedStyle(record, range, &style, &offset) ? 1 : 0;
    } else {
        const std::span pairs = UseRecords<OffsetPair>(ranges);
        for (const OffsetPair& pair : pairs) {
            ForEachEmbedRun(record, pair.begin, pair.end, [&](EmbedRun, const StyleInfo&) {
                ++count;
                // Answering false keeps the walk going, so each embed run of the pair is counted.
                return false;
            });
        }
        UnuseMemory(ranges);
        DisposeMemory(ranges);
    }
    UnuseMemory(document);
    return count;
}

// `offset` and `style` are written only when an embed is found, and either may be null. The embed
// returned is not left in use.
extern "C" EmbedRef kxGetIndEmbed(DocumentRef document, const OffsetPair* range, int32_t n, int32_t* offset,
                                  StyleInfo* style) {
    if (n <= 0) return nullptr;
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const MemoryRef ranges = EmbedRanges(record, range, false);
    StyleInfo found{};
    int32_t start = 0;
    bool any = false;
    if (ranges == nullptr) {
        // An insertion point has one style and so at most one embed; any number above 1 finds
        // nothing.
        any = n == 1 && CaretEmbedStyle(record, range, &found, &start);
    } else {
        EmbedRun run{};
        any = NthEmbedRun(record, ranges, n, &run);
        DisposeMemory(ranges);
        if (any) {
            found = StyleAt(record, run.styleIndex);
            start = run.start;
        }
    }
    UnuseMemory(document);
    if (!any) return nullptr;
    if (offset != nullptr) *offset = start;
    if (style != nullptr) *style = found;
    return found.embedRef;
}

// `offset` and `style` are filled as soon as the character at the point is an embed, even if the
// answer is then null because the point lies outside the object's rectangle, for instance in its
// insets.
extern "C" EmbedRef kxPtInEmbed(DocumentRef document, const Point* point, int32_t* offset, StyleInfo* style,
                                Bool16 hitTest) {
    StyleInfo found{};
    OffsetPair run{};
    kxPtToCharInfo(document, point, PointHitFlags::leftBoundary | PointHitFlags::noSnap, &found, &run);
    if (found.embedRef == nullptr) return nullptr;
    if (offset != nullptr) *offset = run.begin;
    if (style != nullptr) *style = found;
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    EmbedRecord* const embed = UseRecord<EmbedRecord>(found.embedRef);
    Rectangle frame{};
    kxGetEmbedRect(record, embed, &run.begin, &frame);
    const bool inside = PointInRectangle(point, &frame);
    if (inside && hitTest != 0) {
        // The callback gets the address of a copy, so it cannot change the caller's point. Its
        // answer is not used, and `inside` is settled before it runs.
        Point at = *point;
        embed->callbackStyle = &found;
        const EmbedCallback callback = found.embedCallback != nullptr ? found.embedCallback : &kxDefaultEmbedCallback;
        callback(record, embed, TypeOfEmbed(embed->typeAndFlags), EmbedMessage::hitTest, found.embedMatchValue,
                 reinterpret_cast<intptr_t>(&at), reinterpret_cast<intptr_t>(&frame));
        // The pointer refers to the local `found` and must be cleared before returning, or the
        // record would keep an address that is no longer valid.
        embed->callbackStyle = nullptr;
    }
    UnuseMemory(found.embedRef);
    UnuseMemory(document);
    return inside ? found.embedRef : nullptr;
}

extern "C" int32_t kxGetEmbedBounds(DocumentRef document, int32_t n, const OffsetPair* range, Rectangle* bounds,
                                    int16_t* descent, Point* origin) {
    int32_t offset = 0;
    const EmbedRef embed = kxGetIndEmbed(document, range, n, &offset, nullptr);
    // -1 stands for no embed, since 0 is a valid offset.
    if (embed == nullptr) return -1;
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    EmbedRecord* const embedRecord = UseRecord<EmbedRecord>(embed);
    if (bounds != nullptr) kxGetEmbedRect(record, embedRecord, &offset, bounds);
    if (descent != nullptr) *descent = static_cast<int16_t>(embedRecord->descent);
    // This is the same shift kxGetEmbedRect adds, before any scaling.
    if (origin != nullptr) {
        *origin = {record->device.origin.v - record->drawOrigin.v, record->device.origin.h - record->drawOrigin.h};
    }
    UnuseMemory(embed);
    UnuseMemory(document);
    return offset;
}

extern "C" void kxSetEmbedBounds(DocumentRef document, int32_t n, const OffsetPair* range, const Rectangle* bounds,
                                 const int16_t* descent, DrawMode mode) {
    int32_t offset = 0;
    const EmbedRef embed = kxGetIndEmbed(document, range, n, &offset, nullptr);
    if (embed == nullptr) return;
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    // Only the size of `bounds` matters, not its position: left 10 and right 110 give a width of
    // 100. A null `bounds` or `descent` keeps the present values.
    const int32_t width = bounds != nullptr ? bounds->right - bounds->left : record->width;
    const int32_t height = bounds != nullptr ? bounds->bottom - bounds->top : record->height;
    const int32_t newDescent = descent != nullptr ? *descent : record->descent;
    // When nothing differs, neither the layout nor the screen is touched.
    const bool changed = width != record->width || height != record->height || newDescent != record->descent;
    if (changed) {
        record->width = width;
        record->height = height;
        record->descent = newDescent;
    }
    UnuseMemory(embed);
    if (changed) kxRefreshEmbedStyle(document, offset, record, mode);
}

EmbedRef kxFindEmbedByRefCon(DocumentRef document, HostValue refCon) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    // Searches the style table rather than the runs, so among several matches the first in table
    // order wins, which need not be the first in the text.
    const EmbedRef found = WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        const auto it = std::ranges::find_if(
            styles, [&](const StyleInfo& style) { return style.embedRef != nullptr && style.embedRefCon == refCon; });
        return it != styles.end() ? it->embedRef : EmbedRef{};
    });
    UnuseMemory(document);
    return found;
}

EmbedRef kxFindEmbedByUniqueId(DocumentRef document, int32_t uniqueId) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const EmbedRef found = WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> styles) {
        const auto it = std::ranges::find_if(styles, [&](const StyleInfo& style) {
            return style.embedRef != nullptr && style.embedUniqueId == uniqueId;
        });
        return it != styles.end() ? it->embedRef : EmbedRef{};
    });
    UnuseMemory(document);
    return found;
}

int32_t kxEmbedOrdinal(DocumentRef document, const StyleInfo* style) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    int32_t number = 0;
    // The count includes the matching run, so a match on the third embed run gives 3. Without a
    // match `number` holds the total, which is why `found` decides the answer.
    const bool found = ForEachEmbedRun(record, 0, record->textLength, [&](EmbedRun, const StyleInfo& run) {
        ++number;
        return run.embedUniqueId == style->embedUniqueId;
    });
    UnuseMemory(document);
    return found ? number : 0;
}

}  // namespace kx
