/*
 * Reads and changes single settings of a document record, each call holding the record while a
 * small piece of work runs on it. A getter copies a field out. A setter stores the new value and
 * then signals what has gone stale: change flags on the device record, invalidation of the whole
 * text where lines may break differently, and a rise of the change count for some settings. Where
 * a draw mode is taken, the redraw comes last, because kxUpdateText works from the record and must
 * find the new value there. Shapes, host refs and the extra slots are blocks that hang from the
 * record, so their setters also deal with copying, disposal or growth.
 */
#include "document/life/settings.h"

#include <algorithm>
#include <span>

#include "document/embeds/floating.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/nested/nested_text.h"
#include "document/text/insert.h"
#include "kxtext/selection.h"
#include "kxtext/text.h"
#include "layout/char_locs.h"
#include "layout/display.h"
#include "layout/page_areas.h"
#include "layout/selection.h"
#include "layout/walks.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "platform/windows/offscreen.h"

namespace kx {

namespace {

// Holds the document's record for the call.
template <typename Work>
auto WithDocument(DocumentRef document, Work&& work) {
    return WithRecord<DocumentRecord>(document, std::forward<Work>(work));
}

// The page settings are these fields of the document information.
bool PageSettingsDiffer(const DocInfo& a, const DocInfo& b) {
    return a.flags != b.flags || a.pageGapH != b.pageGapH || a.pageGapV != b.pageGapV ||
           a.minLinesAfter != b.minLinesAfter || a.minLinesBefore != b.minLinesBefore;
}

// Only kxSetDocInfo maps its mode this way: a plain update is drawn offscreen, and any other mode
// passes through unchanged.
DrawMode UpdateMode(DrawMode mode) {
    return mode == DrawMode::update ? DrawMode::offscreen : mode;
}

void InvalidateWholeText(DocumentRecord* document) {
    kxInvalidateText(document->docRef, 0, document->textLength);
}

// Moves selection points off text that has just become hidden. Ranges left empty go; an insertion point keeps
// its second record a copy of the first and takes the style of the place it moved to.
void SnapPointsOffHiddenText(DocumentRecord* document) {
    // Without ranges only the first point counts, the insertion point; otherwise each range has a
    // start and an end, so 3 ranges give 6 points. The count is capped below by the records the
    // block really holds.
    const int32_t count = document->rangeCount == 0 ? 1 : 2 * document->rangeCount;
    const std::span points = UseRecords<SelectPoint>(document->selectPoints);
    for (SelectPoint& point : points.first(std::min<size_t>(static_cast<size_t>(count), points.size()))) {
        // An insertion point is judged by the character before it, so offset 5 looks at the style
        // of 4, while offset 0 has nothing before it and looks at itself. The ends of a range are
        // judged at their own offset.
        const int32_t at = document->rangeCount == 0 && point.offset > 0 ? point.offset - 1 : point.offset;
        const StyleInfo* const style = kxUseStyleAtOffset(document, at);
        // The answer is taken out as a bool first, because the style pointer must not be used once
        // the style table is released on the next line.
        const bool hidden = AttributeWord(*style, StyleAttribute::hidden) != 0;
        UnuseMemory(document->styles);
        if (hidden) kxSnapSelectionOffset(document, 0, &point.offset);
    }
    if (document->rangeCount == 0 && points.size() >= 2) points[1] = points[0];
    UnuseMemory(document->selectPoints);
    DropEmptySelectionRanges(document);
    // The count is read again because dropping empty ranges may have left none. A selection that
    // lay wholly in hidden text then goes on as an insertion point and needs its offset and style
    // set.
    if (document->rangeCount != 0) return;
    document->insertionOffset = kxGetInsertionOffset(document);
    kxUpdateInsertionStyle(document);
}

// The slot records: index -16 is record 0.
int32_t SlotRecord(int32_t index) {
    // Index 0 is therefore record 16, and index 5 is record 21. Callers refuse an index below -16
    // first, so the result is not negative.
    return index - firstExtraSlot;
}

}  // namespace

void InvalidateAndRedraw(DocumentRecord* document, DrawMode mode) {
    // Invalidation comes before the redraw, so that the update lays the text out with the new
    // setting instead of drawing the old lines.
    InvalidateWholeText(document);
    if (mode != DrawMode::none) kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
}

extern "C" void kxGetDocInfo(DocumentRef ref, DocInfo* info) {
    WithDocument(ref, [&](DocumentRecord* document) { *info = document->docInfo; });
}

extern "C" void kxSetDocInfo(DocumentRef ref, const DocInfo* info, Bool16 invalidate, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // The comparison has to come before the new information is stored below, which overwrites
        // the old values.
        const bool pageSettingsChanged = PageSettingsDiffer(*info, document->docInfo);
        if (pageSettingsChanged) document->device.changeFlags |= DeviceChangeFlags::pageArea;
        if (invalidate != 0) {
            InvalidateWholeText(document);
            // This mark is set only when the caller also asks for invalidation; the page area flag
            // on the device is set for a changed page setting either way.
            if (pageSettingsChanged) document->attributes |= DocumentAttribute::pageSettingsChanged;
        }
        document->docInfo = *info;
        DocInfoFlags& flags = document->docInfo.flags;
        // The order of these two steps matters, because the second tests the bit that the first
        // may just have set. Flags holding only pagesRepeatDown gain boundedPageArea and so do not
        // gain layOutPastLastArea; flags with neither bit gain layOutPastLastArea.
        if (Has(flags, DocInfoFlags::pagesRepeatDown)) flags |= DocInfoFlags::boundedPageArea;
        if (!Has(flags, DocInfoFlags::boundedPageArea)) flags |= DocInfoFlags::layOutPastLastArea;
        if (mode != DrawMode::none) {
            kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, UpdateMode(mode), 1);
        }
    });
}

DocumentAttribute kxGetAttributes(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->attributes; });
}

// The whole word is replaced, not merged, so a caller who wants to change one bit starts from what
// kxGetAttributes answers. Nothing is drawn here; the caller redraws if needed.
Bool16 kxSetAttributes(DocumentRef ref, DocumentAttribute attributes) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const DocumentAttribute old = document->attributes;
        // The bits that come with a fixed line height are added before the comparison, so they
        // count as changes when they were not set before.
        if (Has(attributes, DocumentAttribute::fixedLineHeight)) attributes |= fixedLineHeightBrings;
        // Some bits are the engine's own state (whose device this is, whether the select points and the caret
        // are up to date); a host's word must not change them, and they do not count as a change.
        constexpr DocumentAttribute engineState = DocumentAttribute::deviceFromGlobals |
                                                  DocumentAttribute::selectPointsStale |
                                                  DocumentAttribute::caretCreated | DocumentAttribute::caretShown;
        attributes = (attributes & ~engineState) | (old & engineState);
        document->attributes = attributes;
        // The origin is reset on each call that passes this bit, also when the bit was set
        // already.
        if (Has(attributes, DocumentAttribute::hostMovesDrawing)) document->drawOrigin = Point{};
        // Exclusive or leaves the bits that flipped in either direction, so turning a setting off
        // is handled as well as turning it on.
        const DocumentAttribute changed = old ^ attributes;
        if (Has(changed, DocumentAttribute::noWrap | DocumentAttribute::hideHiddenText)) {
            InvalidateWholeText(document);
            ++document->changeCount;
        }
        if (Has(changed, DocumentAttribute::hideHiddenText)) {
            kxInvalidateCharLocs(document);
            // Only hiding needs this step. When hidden text is shown again, the selection points
            // already stand on visible text.
            if (Has(attributes, DocumentAttribute::hideHiddenText)) SnapPointsOffHiddenText(document);
        }
        return old != attributes ? 1 : 0;
    });
}

DocumentAttribute2 kxGetAttributes2(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->attributes2; });
}

// Stores the word as given and reports a difference. Unlike kxSetAttributes it keeps back no bits
// and invalidates nothing.
Bool16 kxSetAttributes2(DocumentRef ref, DocumentAttribute2 value) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        const bool changed = document->attributes2 != value;
        document->attributes2 = value;
        return changed ? 1 : 0;
    });
}

extern "C" int32_t kxTextSize(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->textLength; });
}

extern "C" int32_t kxTotalTextHeight(DocumentRef ref, Bool16 layOutFirst) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        // Without this step the height is that of the bounds as they stand, which may be behind
        // the text if it has changed since they were last taken.
        if (layOutFirst != 0) kxUpdateTextBounds(document, 1);
        return document->textBounds.Height();
    });
}

int32_t kxGetChangeCount(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->changeCount; });
}

// Overwrites the count that setters such as kxSetAttributes and kxSetAreas raise, so a caller can
// set a starting value and later compare against it.
void kxSetChangeCount(DocumentRef ref, int32_t count) {
    WithDocument(ref, [&](DocumentRecord* document) { document->changeCount = count; });
}

void kxSetDefaultStyle(DocumentRef ref, const StyleInfo* style, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
            // An index beyond the table falls back to record 0: with 3 styles, index 7 writes
            // record 0. kxGetDefaultStyle uses the same fallback, so both work on the same record.
            StyleInfo& target = styles[document->defaultStyleIndex < styles.size() ? document->defaultStyleIndex : 0];
            // The use count belongs to the record in this document's table, not to the style being
            // copied in. Without saving it, the assignment would bring in the caller's count.
            const int32_t uses = target.useCount;
            target = *style;
            target.useCount = uses;
        });
        InvalidateAndRedraw(document, mode);
    });
}

uint16_t kxGetDefaultStyle(DocumentRef ref, StyleInfo* style) {
    return WithDocument(ref, [&](DocumentRecord* document) {
        const uint16_t index =
            document->defaultStyleIndex < GetMemorySize(document->styles) ? document->defaultStyleIndex : 0;
        // The caller gets a copy of the whole record, use count included; changing it has no
        // effect until it is given to kxSetDefaultStyle.
        GetMemoryRecord(document->styles, index, style);
        return index;
    });
}

void kxSetDefaultPar(DocumentRef ref, const ParInfo* par, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // There is no index for the default paragraph as there is for the style: the first record
        // of the table is the one replaced.
        WithRecord<ParInfo>(document->pars, [&](ParInfo* target) {
            const int32_t uses = target->useCount;
            *target = *par;
            // The count is put back for the same reason as in kxSetDefaultStyle: it describes this
            // table's record.
            target->useCount = uses;
        });
        InvalidateAndRedraw(document, mode);
    });
}

void kxSetDefaultFont(DocumentRef ref, const FontInfo* font, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // The font record is replaced whole; no field of the old one is kept.
        WithRecord<FontInfo>(document->fonts, [&](FontInfo* target) { *target = *font; });
        InvalidateAndRedraw(document, mode);
    });
}

extern "C" void kxSetDefaultDevice(DocumentRef ref, const DeviceRecord* device) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // A device taken from the globals is not the document's to close, since the globals still
        // hold it. Only a device the document owns is closed before it is replaced.
        if (!Has(document->attributes, DocumentAttribute::deviceFromGlobals)) {
            kxCloseDevice(document->globals, &document->device);
        }
        document->device = *device;
        // From here on the device counts as the document's own, so the next call of this function
        // closes it.
        Clear(document->attributes, DocumentAttribute::deviceFromGlobals);
        // Device scaling has to start from the factor the host set, which is kept in scaleFactor,
        // and not from what scaling for the previous device left in scale.factor.
        document->scale.factor = document->scaleFactor;
        kxApplyDeviceScaling(document);
        // This flag must be set after the record is copied, because the copy replaces changeFlags
        // along with the rest.
        document->device.changeFlags |= DeviceChangeFlags::device;
    });
}

void kxGetDefaultDevice(DocumentRef ref, DeviceRecord* device) {
    WithDocument(ref, [&](DocumentRecord* document) { *device = document->device; });
}

// Works on the caller's record, keeping its window and dc and initializing it from them. The
// document only supplies the globals; its own device is not touched unless the caller passes that
// very record.
void kxReinitDefaultDevice(DocumentRef ref, DeviceRecord* device) {
    WithDocument(ref, [&](DocumentRecord* document) {
        kxInitDeviceRecord(document->globals, device->window, device->dc, device);
    });
}

void kxSetDevicePalette(DocumentRef ref, PaletteHandle palette) {
    // Stored without a change flag or a redraw, so the text on screen stays as it is until
    // something else draws it.
    WithDocument(ref, [&](DocumentRecord* document) { document->device.palette = palette; });
}

PaletteHandle kxGetDevicePalette(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->device.palette; });
}

// Moves the origin alone: no area is shifted, no flag is set and no text is invalidated. The
// origin is also the fixed point that kxRescaleRect and kxRescaleShape scale about.
void kxSetDeviceOrigin(DocumentRef ref, const Point* origin) {
    WithDocument(ref, [&](DocumentRecord* document) { document->device.origin = *origin; });
}

void kxGetDeviceOrigin(DocumentRef ref, Point* origin) {
    WithDocument(ref, [&](DocumentRecord* document) { *origin = document->device.origin; });
}

void kxSetDocumentProcs(DocumentRef ref, const DocumentProcs* procs, Bool16 invalidate) {
    WithDocument(ref, [&](DocumentRecord* document) {
        document->procs = *procs;
        // The caller decides whether the new procedures affect layout; without invalidation the
        // lines already laid out are kept.
        if (invalidate != 0) InvalidateWholeText(document);
    });
}

void kxGetDocumentProcs(DocumentRef ref, DocumentProcs* procs) {
    WithDocument(ref, [&](DocumentRecord* document) { *procs = document->procs; });
}

EngineGlobals* kxGetGlobals(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->globals; });
}

// The three areas are handled independently, and each change flag is set only after its copy, so a
// copy that raises does not mark that area as changed.
void kxSetAreas(DocumentRef ref, Shape visible, Shape page, Shape exclusion) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (visible != nullptr) {
            CopyMemoryBlock(visible, document->visArea);
            Rectangle bounds{};
            GetShapeBounds(document->visArea, &bounds);
            // The origin is the corner of the bounds, not of the first rectangle: rectangles with
            // top left corners at h 0, v 50 and h 30, v 10 give h 0, v 10.
            document->visOrigin = bounds.TopLeft();
            document->device.changeFlags |= DeviceChangeFlags::visibleArea;
        }
        if (page != nullptr) {
            CopyMemoryBlock(page, document->pageArea);
            document->device.changeFlags |= DeviceChangeFlags::pageArea;
        }
        if (exclusion != nullptr) {
            CopyMemoryBlock(exclusion, document->excludeArea);
            document->device.changeFlags |= DeviceChangeFlags::exclusionArea;
        }
        // The visible area decides what is seen, not where lines break, so a change to it alone
        // keeps the layout and the change count.
        if (page == nullptr && exclusion == nullptr) return;
        kxUpdateDocBounds(document);
        InvalidateWholeText(document);
        ++document->changeCount;
        // Floating embeds are aligned again only for a new page area; a new exclusion area alone
        // leaves them where they are.
        if (page != nullptr) kxAlignFloatingEmbeds(document);
    });
}

// Copies into shapes the caller has already made, replacing their contents; a null argument skips
// that area.
void kxGetAreas(DocumentRef ref, Shape visible, Shape page, Shape exclusion) {
    WithDocument(ref, [&](DocumentRecord* document) {
        if (visible != nullptr) CopyMemoryBlock(document->visArea, visible);
        if (page != nullptr) CopyMemoryBlock(document->pageArea, page);
        if (exclusion != nullptr) CopyMemoryBlock(document->excludeArea, exclusion);
    });
}

// The document keeps ownership, so the caller must not dispose of the shape. Changing it directly
// also bypasses the change flags and the invalidation that kxSetAreas performs.
Shape kxGetPageArea(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->pageArea; });
}

Shape kxGetVisArea(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->visArea; });
}

Shape kxGetExcludeArea(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->excludeArea; });
}

void kxAdjustVisArea(DocumentRef ref, const Point* topLeftDelta, const Point* bottomRightDelta) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // Every rectangle gets the same two deltas, and a null delta leaves its corner alone. With
        // v of -10 for the top left and 5 for the bottom right, a rectangle from 100 to 200
        // becomes 90 to 205.
        for (Rectangle& rect : UseRecords<Rectangle>(document->visArea)) {
            if (topLeftDelta != nullptr) {
                rect.top += topLeftDelta->v;
                rect.left += topLeftDelta->h;
            }
            if (bottomRightDelta != nullptr) {
                rect.bottom += bottomRightDelta->v;
                rect.right += bottomRightDelta->h;
            }
        }
        UnuseMemory(document->visArea);
        document->device.changeFlags |= DeviceChangeFlags::visibleArea;
    });
}

namespace {

// Moves the laid-out text with the page area: bounds and end points always, line records where they are
// still valid; other blocks are marked to have their lines moved.
void MoveLaidOutText(DocumentRecord* document, int32_t h, int32_t v) {
    bool marked = false;
    for (TextBlock& block : UseRecords<TextBlock>(document->textBlocks)) {
        OffsetRectangle(&block.bounds, h, v);
        OffsetRectangle(&block.endPoint.bounds, h, v);
        // Such a block is laid out from the start anyway, so moving its old lines or marking it
        // would be wasted work.
        if (Has(block.flags, TextBlockFlags::forceLayout)) continue;
        if (Has(block.flags, TextBlockFlags::formatted) && block.linePoints != nullptr) {
            // Line records hold their own bounds and do not follow the block, so each must be
            // moved by the same distance or the lines would be drawn at the old place.
            for (LinePoint& point : UseRecords<LinePoint>(block.linePoints)) OffsetRectangle(&point.bounds, h, v);
            UnuseMemory(block.linePoints);
        } else {
            block.flags |= TextBlockFlags::needsLayout;
            marked = true;
        }
    }
    UnuseMemory(document->textBlocks);
    // Told once after the loop, however many blocks were marked, and not at all when every block
    // could be moved directly.
    if (marked) kxMarkNestedTextChanged(document);
}

}  // namespace

void kxOffsetAreas(DocumentRef ref, int32_t h, int32_t v, Bool16 page, Bool16 visible, Bool16 exclusion) {
    // A zero move returns before anything is flagged, which saves a needless layout.
    if (h == 0 && v == 0) return;
    WithDocument(ref, [&](DocumentRecord* document) {
        if (page != 0) {
            OffsetShape(document->pageArea, h, v);
            document->textBounds.bottom += v;
            document->device.changeFlags |= DeviceChangeFlags::pageArea;
        }
        if (visible != 0) {
            OffsetShape(document->visArea, h, v);
            document->device.changeFlags |= DeviceChangeFlags::visibleArea;
        }
        if (exclusion != 0) {
            OffsetShape(document->excludeArea, h, v);
            document->device.changeFlags |= DeviceChangeFlags::exclusionArea;
        }
        kxUpdateDocBounds(document);
        // Line breaks survive only if the page keeps its position relative to the exclusion area:
        // both move together, or there is nothing excluded. If the page moves down 20 while an
        // exclusion stays, lines meet it at other heights and the text must be laid out again.
        if (page != 0 && (exclusion != 0 || ShapeIsEmpty(document->excludeArea))) {
            MoveLaidOutText(document, h, v);
        } else {
            InvalidateWholeText(document);
        }
    });
}

extern "C" void kxErasePageArea(DocumentRef ref, Shape visible) {
    WithDocument(ref, [&](DocumentRecord* document) {
        kxDrawPageAreas(document, nullptr, nullptr, visible, static_cast<DrawMode>(-32));
    });
}

extern "C" void kxSetScaling(DocumentRef ref, const ScaleRecord* scale, DrawMode mode) {
    WithDocument(ref, [&](DocumentRecord* document) {
        // Selection points carry places worked out at the old scale, so they are marked stale
        // before the scale is replaced.
        kxInvalidateSelectPoints(document, mode != DrawMode::none ? 1 : 0);
        document->device.changeFlags |= DeviceChangeFlags::device;
        document->scale = *scale;
        // The host's factor is kept apart because scale is the working copy that the device
        // scaling below is applied to.
        document->scaleFactor = scale->factor;
        kxApplyDeviceScaling(document);
        if (mode != DrawMode::none) kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
    });
}

void kxGetScaling(DocumentRef ref, ScaleRecord* scale) {
    WithDocument(ref, [&](DocumentRecord* document) {
        scale->origin = document->scale.origin;
        // Answers the factor the host set, not the working one, so passing the result back to
        // kxSetScaling does not apply device scaling twice.
        scale->factor = document->scaleFactor;
    });
}

void kxSetRefCon(DocumentRef ref, HostValue value) {
    WithDocument(ref, [&](DocumentRecord* document) { document->refCon = value; });
}

HostValue kxGetRefCon(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->refCon; });
}

Bool16 kxClaimDocument(DocumentRef ref, HostValue value) {
    return WithDocument(ref, [&](DocumentRecord* document) -> Bool16 {
        // On an unclaimed document, 7 is stored and the answer is 1; a later claim with 9 leaves 7
        // in place and answers 0. A claim with 0 clears the owner whoever holds it and answers 1.
        if (value == 0 || document->ownerValue == 0) document->ownerValue = value;
        return value == 0 || value == document->ownerValue ? 1 : 0;
    });
}

HostValue kxGetOwnerValue(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->ownerValue; });
}

namespace {

void SetHostRefField(DocumentRef ref, MemoryRef DocumentRecord::*field, MemoryRef value) {
    WithDocument(ref, [&](DocumentRecord* document) {
        MemoryRef& stored = document->*field;
        // The document owns the stored ref. Setting the same ref again must not dispose of it, or
        // the field would name a freed block; setting null disposes of the old one and leaves the
        // field empty.
        if (stored != nullptr && stored != value) DisposeMemory(stored);
        stored = value;
    });
}

}  // namespace

void kxSetHostRef(DocumentRef ref, MemoryRef value) {
    SetHostRefField(ref, &DocumentRecord::hostRef1, value);
}

void kxSetHostRef2(DocumentRef ref, MemoryRef value) {
    SetHostRefField(ref, &DocumentRecord::hostRef2, value);
}

// The ref stays the document's: a later kxSetHostRef with a different value disposes of it, so a
// caller should not hold on to it across such a call.
MemoryRef kxGetHostRef(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->hostRef1; });
}

MemoryRef kxGetHostRef2(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) { return document->hostRef2; });
}

void kxAllocExtraSlots(DocumentRecord* document) {
    // Existing slots are kept, which lets kxSetExtraSlot call this each time without losing
    // values.
    if (document->extraSlots != nullptr) return;
    // The slots must start cleared, because zero is what marks a slot as free for
    // kxFirstFreeExtraSlot.
    document->extraSlots = AllocateClearedMemoryWithID(document->globals->memGlobals, sizeof(HostValue),
                                                       -firstExtraSlot, 4, document->memoryId);
}

void kxSetExtraSlot(DocumentRef ref, HostValue value, int32_t index) {
    if (index < firstExtraSlot) return;
    WithDocument(ref, [&](DocumentRecord* document) {
        kxAllocExtraSlots(document);
        const int32_t record = SlotRecord(index);
        const int32_t count = GetMemorySize(document->extraSlots);
        if (record >= count) {
            // Grows just far enough for the wanted record to be the last. Index 10 is record 26,
            // so a block of 16 slots gets 26 + 1 - 16 = 11 more.
            AppendMemory(document->extraSlots, record + 1 - count, true);
            // Balances the hold that the append leaves on the block, before the block is held
            // again for the write.
            UnuseMemory(document->extraSlots);
        }
        WithRecords<HostValue>(document->extraSlots,
                               [&](std::span<HostValue> slots) { slots[static_cast<size_t>(record)] = value; });
    });
}

HostValue kxGetExtraSlot(DocumentRef ref, int32_t index) {
    if (index < firstExtraSlot) return 0;
    return WithDocument(ref, [&](DocumentRecord* document) -> HostValue {
        // Reading never makes or grows the slots; what has not been stored reads as 0, the same as
        // a slot that was cleared.
        if (document->extraSlots == nullptr) return 0;
        return WithRecords<HostValue>(document->extraSlots, [&](std::span<HostValue> slots) -> HostValue {
            const auto record = static_cast<size_t>(SlotRecord(index));
            return record < slots.size() ? slots[record] : 0;
        });
    });
}

int32_t kxFirstFreeExtraSlot(DocumentRef ref) {
    return WithDocument(ref, [](DocumentRecord* document) {
        const int32_t first = -firstExtraSlot;
        if (document->extraSlots == nullptr) return first;
        return WithRecords<HostValue>(document->extraSlots, [&](std::span<HostValue> slots) {
            int32_t used = 0;
            // Records 0 to 15 are passed over even when they are zero. If records 16 and 17 are
            // set and 18 is zero, the answer is 18; if all are set, it is the count of slots, one
            // past the last record.
            for (size_t i = static_cast<size_t>(first); i < slots.size() && slots[i] != 0; ++i) ++used;
            // This is a record number, not an index: record 18 is index 2 for kxSetExtraSlot and
            // kxGetExtraSlot.
            return first + used;
        });
    });
}

}  // namespace kx
