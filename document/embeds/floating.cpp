/*
 * Manages objects that float on the page, each tied to an exclusion rectangle. An object is a
 * FloatingEmbed block whose ref sits in excludeRefCons, in step with the rectangles of
 * excludeArea, and callers name it by its number there, from 1. The exclusion rectangle tells
 * where the object is now and the record's bounds where it was when stored; the difference is the
 * shift applied to what is drawn or reported. Drawing, redrawing and release go by verb through
 * the record's own procedure. The embed of an engine-drawn object is counted both in the embed
 * itself and in a holder style.
 */
#include "document/embeds/floating.h"

#include <algorithm>
#include <vector>

#include "document/areas/exclusions.h"
#include "document/areas/page_drawing.h"
#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "document/formats/runs.h"
#include "document/nested/nested_text.h"
#include "kxtext/lines.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/gdi_draw.h"

namespace kx {

namespace {

// A ColorRef holds blue in its high byte, so this is a dark blue.
constexpr ColorRef selectionFrameColor = 0x400000;
constexpr int32_t selectionFrameWidth = 2;
// A record is drawn when its outer rectangle, grown by this much, meets the visible area.
constexpr int32_t drawSlop = 8;

template <typename Work>
auto WithDocument(DocumentRef document, Work&& work) {
    return WithRecord<DocumentRecord>(document, work);
}

bool Enabled(const DocumentRecord* document) {
    return Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds);
}

int32_t RecordCount(DocumentRecord* document) {
    if (!Enabled(document) || document->excludeRefCons == nullptr) return 0;
    // Brings the values into step with the rectangles, so that their number can serve as the
    // count. With the flag off the answer above is 0, which makes lookups by RecordOf null and
    // loops over the records empty.
    SyncExclusionRefCons(document);
    return GetMemorySize(document->excludeRefCons);
}

MemoryRef RecordOf(DocumentRecord* document, int32_t number) {
    if (number < 1 || number > RecordCount(document)) return nullptr;
    // Numbers start at 1 and the values at index 0, so number 3 is values[2]. Its rectangle is
    // rects[3], because entry 0 of a shape holds the bounds.
    return reinterpret_cast<MemoryRef>(
        WithRecords<HostValue>(document->excludeRefCons, [&](auto values) { return values[number - 1]; }));
}

Rectangle ExclusionRect(DocumentRecord* document, int32_t number) {
    return WithRecords<Rectangle>(document->excludeArea, [&](auto rects) { return rects[number]; });
}

Rectangle ShapeBounds(Shape shape) {
    return WithRecords<Rectangle>(shape, [](std::span<Rectangle> rects) { return rects[0]; });
}

Point MinusDrawOrigin(const DocumentRecord* document) {
    return {-document->drawOrigin.v, -document->drawOrigin.h};
}

// Calls `visit(number, record)` for every record in rectangle order; null values (padding, cleared entries)
// are passed over.
template <typename Visit>
void ForEachRecord(DocumentRecord* document, Visit&& visit) {
    const int32_t count = RecordCount(document);
    for (int32_t number = 1; number <= count; ++number) {
        MemoryRef record = RecordOf(document, number);
        if (record != nullptr) visit(number, record);
    }
}

void CallProc(DocumentRecord* document, int32_t number, MemoryRef recordRef, FloatingEmbedVerb verb) {
    // The procedure gets local copies of the rectangle and the offset, so writing to them does not
    // move the object. The record stays in use until the procedure returns.
    Rectangle exclusion = ExclusionRect(document, number);
    Point offset = MinusDrawOrigin(document);
    auto* const record = UseRecord<FloatingEmbed>(recordRef);
    if (record->proc != nullptr) record->proc(document, record, &exclusion, &offset, verb);
    UnuseMemory(recordRef);
}

void CallEveryProc(DocumentRef documentRef, FloatingEmbedVerb verb) {
    WithDocument(documentRef, [&](DocumentRecord* document) { kxCallFloatingEmbedProcs(document, verb); });
}

// The style record that keeps a kind-0 record's embed in the style table.
StyleInfo HolderStyle(DocumentRecord* document, EmbedRef embed, EmbedCallback callback) {
    StyleInfo style = document->globals->defaultStyle;
    style.embedRef = embed;
    style.embedCallback = callback != nullptr ? callback : &kxDefaultEmbedCallback;
    style.flags |= StyleFlags::floatingEmbedHolder;
    // The count starts at 0 because HoldEmbed adds the use once the style is in the table, whether
    // the entry is new or was found there.
    style.useCount = 0;
    return style;
}

// Takes two uses, one in the embed and one in the style entry. ReleaseRecord gives both back;
// giving back just one would leave the counts out of step.
void HoldEmbed(DocumentRecord* document, EmbedRef embed, EmbedCallback callback) {
    WithRecord<EmbedRecord>(embed, [](EmbedRecord* record) { ++record->useCount; });
    StyleInfo style = HolderStyle(document, embed, callback);
    const uint16_t index = kxFindOrAddStyle(document, nullptr, NotifyReason::formatChange, &style);
    WithRecords<StyleInfo>(document->styles, [&](auto styles) { ++styles[index].useCount; });
}

// Gives back the use of the first style record that carries the embed; with no use left it becomes plain.
void ReleaseHolderStyle(DocumentRecord* document, EmbedRef embed) {
    const StyleProcs& defaults = document->globals->defaultStyle.procs;
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        const auto holder = std::ranges::find(styles, embed, &StyleInfo::embedRef);
        if (holder == styles.end()) return;
        // An entry with 2 uses drops to 1 and keeps the embed. At the last use it turns plain but
        // stays in its place, since removing it would shift the indexes of the entries behind it.
        if (--holder->useCount >= 1) return;
        holder->useCount = 0;
        holder->embedRef = nullptr;
        holder->embedCallback = nullptr;
        holder->procs = defaults;
    });
}

void DrawFloating(DocumentRecord* document, FloatingEmbed* record, const Rectangle* exclusion) {
    if (record->kind != FloatingEmbedKind::engineDrawn) return;
    Rectangle picture{}, inner{}, outer{};
    kxFloatingEmbedRects(document, record, exclusion, &picture, &inner, &outer);
    const Rectangle view = document->visArea != nullptr ? ShapeBounds(document->visArea) : Rectangle{};
    Rectangle reach = outer;
    // A negative inset grows the rectangle: an object whose right edge is at 95 reaches 103, and
    // so is still drawn for a view that begins at 100.
    InsetRectangle(&reach, -drawSlop, -drawSlop);
    if (!SectRectangle(&reach, &view, nullptr)) return;

    EngineGlobals* const globals = document->globals;
    DeviceRecord* const device = globals->currentDevice != nullptr ? globals->currentDevice : &document->device;
    const ColorRef page = EngineColorToColorRef(&document->pageColor);
    const ColorRef fill = Has(record->flags, FloatingEmbedFlags::fillWithPageColor) ? page : record->background;
    // The clip confines the painting to the object and the visible area. Inside it the layers go
    // from back to front: page colour over the outer rectangle, the background over the inner one
    // where it differs, then the embed, then the border.
    RegionHandle previous = SetDeviceClipRect(device, &outer, &view);
    FillRectColor(device, &outer, 0, FrameKind::plain, page);
    if (fill != page) FillRectColor(device, &inner, 0, FrameKind::plain, fill);
    if (record->embed != nullptr) {
        auto* const embed = UseRecord<EmbedRecord>(record->embed);
        kxDefaultEmbedCallback(document, embed, TypeOfEmbed(embed->typeAndFlags), EmbedMessage::draw, 0,
                               reinterpret_cast<intptr_t>(&inner), 0);
        UnuseMemory(record->embed);
    }
    if (record->border != 0) {
        Rectangle around{};
        SectRectangle(&inner, &outer, &around);
        kxDrawBorderRect(device, record->border, 0, fill, &around, 0, 0);
    }
    RestoreDeviceClip(device, previous);
    // The selection frame comes after the content, which would otherwise paint over it. A full
    // draw also settles a pending change, so the changed flag is cleared at the end.
    if (Has(record->flags, FloatingEmbedFlags::selected))
        kxFrameFloatingEmbed(document, selectionFrameColor, exclusion, record);
    Clear(record->flags, FloatingEmbedFlags::changed);
}

// Undoes HoldEmbed. The record's ref is cleared first, so a second release finds null and does
// nothing. The holder style is looked up by the ref and so is released before the embed is
// disposed of; an embed with 2 uses drops to 1 and stays.
void ReleaseRecord(DocumentRecord* document, FloatingEmbed* record) {
    if (record->kind != FloatingEmbedKind::engineDrawn || record->embed == nullptr) return;
    const EmbedRef embed = record->embed;
    record->embed = nullptr;
    const int32_t uses = WithRecord<EmbedRecord>(embed, [](EmbedRecord* e) { return --e->useCount; });
    ReleaseHolderStyle(document, embed);
    if (uses < 1) kxDisposeEmbedRef(embed);
}

}  // namespace

int32_t kxDefaultFloatingEmbedProc(DocumentRecord* document, FloatingEmbed* record, Rectangle* exclusionRect, Point*,
                                   FloatingEmbedVerb verb) {
    switch (verb) {
        case FloatingEmbedVerb::draw: DrawFloating(document, record, exclusionRect); break;
        case FloatingEmbedVerb::redraw:
            // Redraw does the least that shows the new state. A selected object just gets its
            // frame; one marked as changed has lost its selection and is painted in full to cover
            // the old frame; others are left alone.
            if (Has(record->flags, FloatingEmbedFlags::selected)) {
                kxFrameFloatingEmbed(document, selectionFrameColor, exclusionRect, record);
            } else if (Has(record->flags, FloatingEmbedFlags::changed)) {
                DrawFloating(document, record, exclusionRect);
            }
            break;
        case FloatingEmbedVerb::release: ReleaseRecord(document, record); break;
    }
    return 0;
}

void kxAddFloatingEmbed(DocumentRef documentRef, const FloatingEmbed* templateRecord, EmbedCallback callback,
                        DrawMode mode) {
    WithDocument(documentRef, [&](DocumentRecord* document) {
        MemoryGlobals* const memory = document->globals->memGlobals;
        FloatingEmbed record = *templateRecord;
        // Guarantees a closing zero in the stored name, even if the template fills the whole
        // array.
        record.name[sizeof record.name - 1] = 0;
        if (record.proc == nullptr) record.proc = &kxDefaultFloatingEmbedProc;
        kxAlignFloatingEmbed(document, &record);

        // The record is the document's; the caller's current id comes back afterwards.
        const int32_t savedId = memory->currentMemoryId;
        memory->currentMemoryId = document->memoryId;
        MemoryRef recordRef = nullptr;
        const FailureCode failure =
            Try(memory, [&] { recordRef = kxAllocateNewRef(memory, sizeof(FloatingEmbed), 1, 0, true); });
        // The id is put back before the failure is raised; otherwise the caller would go on with
        // the document's id.
        memory->currentMemoryId = savedId;
        if (failure != FailureCode::none) return RaiseFailure(memory, failure, 0);
        if (record.kind == FloatingEmbedKind::engineDrawn && record.embed != nullptr)
            HoldEmbed(document, record.embed, callback);
        WithRecord<FloatingEmbed>(recordRef, [&](FloatingEmbed* stored) { *stored = record; });
        // Without this flag RecordCount answers 0, so the new record could not be found and the
        // redraw at the end would do nothing.
        document->attributes2 |= DocumentAttribute2::hasFloatingEmbeds;

        const bool anchored = Has(record.flags, FloatingEmbedFlags::anchored);
        // An anchored object is inserted without drawing because its anchor is set just
        // afterwards; the redraw at the end shows it in its final place.
        kxInsertExclusion(documentRef, &record.embedBounds, 0, reinterpret_cast<HostValue>(recordRef),
                          anchored ? DrawMode::none : mode);
        if (anchored) {
            // The call names rectangle 1, so it counts on the new object having that number here.
            // The record keeps the offset that comes back, not the one that was asked for.
            const int32_t start = kxAnchorExclusion(documentRef, record.anchorOffset, 1, DrawMode::none);
            WithRecord<FloatingEmbed>(recordRef, [&](FloatingEmbed* stored) { stored->anchorOffset = start; });
        }
    });
    kxRedrawFloatingEmbeds(documentRef, mode);
}

void kxReleaseFloatingEmbeds(DocumentRecord* document) {
    ForEachRecord(document, [&](int32_t number, MemoryRef record) {
        // The order matters: the procedure needs the live record, then the slot is cleared so that
        // nothing follows the old ref, then the block goes. Slots are zeroed and not removed, so
        // the numbers still to visit stay valid.
        CallProc(document, number, record, FloatingEmbedVerb::release);
        WithRecords<HostValue>(document->excludeRefCons, [&](auto values) { values[number - 1] = 0; });
        DisposeMemory(record);
    });
}

void kxAlignFloatingEmbed(DocumentRecord* document, FloatingEmbed* record) {
    const FloatingEmbedFlags alignment = record->flags & floatingAlignment;
    if (Raw(alignment) == 0 || document->pageArea == nullptr) return;
    const Rectangle page = ShapeBounds(document->pageArea);
    int32_t left = page.left;
    int32_t right = page.right;
    if (Has(document->docInfo.flags, DocInfoFlags::extraMarginsApply)) {
        left += document->docInfo.extraMargins.left;
        right -= document->docInfo.extraMargins.right;
    }
    // On a page from 0 to 600 with extra margins of 50 on both sides, 500 remain. An object 200
    // wide has 300 to spare: centred it moves by 150 and starts at 200, on the right it starts at
    // 350, and with neither flag it starts at 50.
    const int32_t spare = (right - left) - record->embedBounds.Width();
    int32_t shift = 0;
    if (Has(alignment, FloatingEmbedFlags::alignCentre)) {
        shift = spare / 2;
    } else if (Has(alignment, FloatingEmbedFlags::alignRight)) {
        shift = spare;
    }
    const int32_t across = left + shift - record->embedBounds.left;
    // Both rectangles move by the same amount, so the picture keeps its place inside the object.
    // The vertical position is not touched.
    OffsetRectangle(&record->embedBounds, across, 0);
    OffsetRectangle(&record->drawBounds, across, 0);
}

void kxAlignFloatingEmbeds(DocumentRecord* document) {
    ForEachRecord(document, [&](int32_t number, MemoryRef recordRef) {
        auto* const record = UseRecord<FloatingEmbed>(recordRef);
        const bool aligned = Raw(record->flags & floatingAlignment) != 0;
        if (aligned) kxAlignFloatingEmbed(document, record);
        // The bounds are copied so that the record can be given back before the exclusion is
        // replaced. Nothing is drawn here; showing the new places is left to the caller.
        const Rectangle bounds = record->embedBounds;
        UnuseMemory(recordRef);
        if (aligned) kxReplaceExclusion(document->docRef, &bounds, number, DrawMode::none);
    });
}

void kxCallFloatingEmbedProcs(DocumentRecord* document, FloatingEmbedVerb verb) {
    if (!Enabled(document)) return;
    MemoryRef path = kxSaveNestingPath(document, true);
    DeviceRecord* const device = kxPrepareDevice(document, nullptr, nullptr, ClipMode::cached);
    MemoryGlobals* const memory = document->globals->memGlobals;
    // A failure in one procedure ends the loop but is held until the device is released and the
    // nesting path restored. Only then does it go on to the caller.
    const FailureCode failure = Try(memory, [&] {
        ForEachRecord(document, [&](int32_t number, MemoryRef record) { CallProc(document, number, record, verb); });
    });
    document->procs.prepareDeviceProc(document, PrepareDeviceVerb::release, device, nullptr);
    kxRestoreNestingPath(document, path);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

void kxGetFloatingEmbed(DocumentRef documentRef, int32_t number, FloatingEmbed* out) {
    *out = {};
    WithDocument(documentRef, [&](DocumentRecord* document) {
        MemoryRef recordRef = RecordOf(document, number);
        if (recordRef == nullptr) return;
        *out = WithRecord<FloatingEmbed>(recordRef, [](FloatingEmbed* r) { return *r; });
        const Rectangle exclusion = ExclusionRect(document, number);
        // The stored bounds may be older than the exclusion rectangle. If they begin at 100 and
        // the rectangle now at 130, both bounds of the copy move by 30, while the stored record
        // stays as it is.
        const int32_t h = exclusion.left - out->embedBounds.left;
        const int32_t v = exclusion.top - out->embedBounds.top;
        OffsetRectangle(&out->embedBounds, h, v);
        OffsetRectangle(&out->drawBounds, h, v);
    });
}

void kxChangeFloatingEmbed(DocumentRef documentRef, int32_t number, const FloatingEmbed* changed, DrawMode mode) {
    WithDocument(documentRef, [&](DocumentRecord* document) {
        MemoryRef recordRef = RecordOf(document, number);
        if (recordRef == nullptr) return;
        const FloatingEmbed old = WithRecord<FloatingEmbed>(recordRef, [](FloatingEmbed* r) { return *r; });
        FloatingEmbed record = *changed;
        record.name[sizeof record.name - 1] = 0;
        // Alignment is worked out again only when its flags change. With the same flags the
        // caller's bounds stand, even if they move the object off its aligned place.
        if ((record.flags & floatingAlignment) != (old.flags & floatingAlignment))
            kxAlignFloatingEmbed(document, &record);
        if (record.kind == FloatingEmbedKind::engineDrawn) kxFitFloatingEmbed(&record);
        const bool anchored = Has(record.flags, FloatingEmbedFlags::anchored);
        // The anchor is touched only when the flag flips, and the old one is removed in both
        // directions. On a switch to anchored, an offset of -1 asks for the character found at the
        // object's top left corner.
        if (anchored != Has(old.flags, FloatingEmbedFlags::anchored)) {
            kxRemoveExclusionAnchor(documentRef, static_cast<uint16_t>(number));
            if (anchored) {
                int32_t offset = record.anchorOffset;
                if (offset == -1) {
                    const Point topLeft = record.embedBounds.TopLeft();
                    const Point shift = MinusDrawOrigin(document);
                    offset = kxPtToChar(documentRef, &topLeft, &shift);
                }
                record.anchorOffset =
                    kxAnchorExclusion(documentRef, offset, static_cast<uint16_t>(number), DrawMode::none);
            }
        }
        // The record is stored before the exclusion is replaced, so that drawing set off by that
        // call finds the new contents. Both receive the same bounds.
        WithRecord<FloatingEmbed>(recordRef, [&](FloatingEmbed* stored) { *stored = record; });
        document->attributes2 |= DocumentAttribute2::redrawPageAreas;
        kxReplaceExclusion(documentRef, &record.embedBounds, number, mode);
    });
}

void kxGetFloatingEmbedRects(DocumentRef documentRef, int32_t number, Rectangle* picture, Rectangle* inner,
                             Rectangle* outer) {
    // The rectangles are emptied first, so a number without a record gives empty results and not
    // old values. A null pointer means that the rectangle is not wanted.
    for (Rectangle* each : {picture, inner, outer})
        if (each != nullptr) *each = {};
    WithDocument(documentRef, [&](DocumentRecord* document) {
        MemoryRef recordRef = RecordOf(document, number);
        if (recordRef == nullptr) return;
        const FloatingEmbed record = WithRecord<FloatingEmbed>(recordRef, [](FloatingEmbed* r) { return *r; });
        const Rectangle exclusion = ExclusionRect(document, number);
        kxFloatingEmbedRects(document, &record, &exclusion, picture, inner, outer);
    });
}

void kxFloatingEmbedRects(DocumentRecord* document, const FloatingEmbed* record, const Rectangle* exclusionRect,
                          Rectangle* picture, Rectangle* inner, Rectangle* outer) {
    // With the exclusion at 130, stored bounds at 100 and a draw origin of 20, the shift is 10, so
    // the outer rectangle begins at 110, which is 130 less the draw origin. The picture and the
    // inner rectangle get the same shift.
    const int32_t h = exclusionRect->left - record->embedBounds.left - document->drawOrigin.h;
    const int32_t v = exclusionRect->top - record->embedBounds.top - document->drawOrigin.v;
    if (picture != nullptr) {
        *picture = record->drawBounds;
        OffsetRectangle(picture, h, v);
    }
    if (inner != nullptr) {
        *inner = record->embedBounds;
        const int32_t inset = FrameInset(record->flags);
        InsetRectangle(inner, inset, inset);
        OffsetRectangle(inner, h, v);
    }
    if (outer != nullptr) {
        *outer = record->embedBounds;
        OffsetRectangle(outer, h, v);
    }
}

void kxFitFloatingEmbed(FloatingEmbed* record) {
    if (record->kind != FloatingEmbedKind::engineDrawn || record->embed == nullptr) return;
    Rectangle inner = record->embedBounds;
    const int32_t inset = FrameInset(record->flags);
    InsetRectangle(&inner, inset, inset);
    WithRecord<EmbedRecord>(record->embed, [&](EmbedRecord* embed) {
        embed->typeAndFlags |= Raw(EmbedFlags::clipToFrame);
        embed->width = inner.Width();
        embed->height = inner.Height();
        // The embed keeps its picture bounds relative to the inner rectangle. With embedBounds at
        // 100, an inset of 4 and drawBounds at 110, the inner rectangle begins at 104 and the
        // picture at 6.
        Rectangle bounds = record->drawBounds;
        OffsetRectangle(&bounds, -inner.left, -inner.top);
        embed->typeData.picture.bounds = bounds;
    });
}

void kxSelectFloatingEmbed(DocumentRef documentRef, int32_t number, Bool16 draw) {
    bool newly = false;
    WithDocument(documentRef, [&](DocumentRecord* document) {
        MemoryRef recordRef = RecordOf(document, number);
        if (recordRef == nullptr) return;
        WithRecord<FloatingEmbed>(recordRef, [&](FloatingEmbed* record) {
            newly = !Has(record->flags, FloatingEmbedFlags::selected);
            record->flags |= FloatingEmbedFlags::selected;
        });
    });
    // Selecting an object that is already selected draws nothing. The pass runs over all records,
    // so it also repaints those that an earlier deselection left marked as changed.
    if (newly && draw != 0) CallEveryProc(documentRef, FloatingEmbedVerb::redraw);
}

void kxDeselectFloatingEmbeds(DocumentRef documentRef, Bool16 draw) {
    bool any = false;
    WithDocument(documentRef, [&](DocumentRecord* document) {
        ForEachRecord(document, [&](int32_t, MemoryRef recordRef) {
            WithRecord<FloatingEmbed>(recordRef, [&](FloatingEmbed* record) {
                if (!Has(record->flags, FloatingEmbedFlags::selected)) return;
                any = true;
                Clear(record->flags, FloatingEmbedFlags::selected);
                // The frame may still be on the screen, so the mark asks for a full repaint at the
                // next redraw. With draw at 0 it simply waits: deselecting that way and then
                // selecting another object with drawing on updates both in one pass.
                record->flags |= FloatingEmbedFlags::changed;
            });
        });
    });
    if (any && draw != 0) CallEveryProc(documentRef, FloatingEmbedVerb::redraw);
}

int32_t kxSelectedFloatingEmbeds(DocumentRef documentRef, MemoryRef* list) {
    if (list != nullptr) *list = nullptr;
    return WithDocument(documentRef, [&](DocumentRecord* document) {
        int32_t count = 0;
        ForEachRecord(document, [&](int32_t number, MemoryRef recordRef) {
            const bool selected = WithRecord<FloatingEmbed>(
                recordRef, [](FloatingEmbed* r) { return Has(r->flags, FloatingEmbedFlags::selected); });
            if (!selected) return;
            ++count;
            if (list == nullptr) return;
            MemoryGlobals* const memory = document->globals->memGlobals;
            // The list is made at the first hit, so with nothing selected the caller gets null and
            // a count of 0. Otherwise the numbers stand in rising order and the block is left to
            // the caller.
            if (*list == nullptr) *list = kxAllocateNewRef(memory, sizeof(int16_t), 0, 4, false);
            const auto value = static_cast<int16_t>(number);
            *static_cast<int16_t*>(AppendMemory(*list, 1, false)) = value;
            // Balances the use under which AppendMemory handed out the pointer to the new entry.
            UnuseMemory(*list);
        });
        return count;
    });
}

void kxDeleteSelectedFloatingEmbeds(DocumentRef documentRef, DrawMode mode) {
    WithDocument(documentRef, [&](DocumentRecord* document) {
        // From the last rectangle down, so that each removal leaves the numbers still to visit as they were.
        for (int32_t number = RecordCount(document); number >= 1; --number) {
            MemoryRef recordRef = RecordOf(document, number);
            if (recordRef == nullptr) continue;
            const bool selected = WithRecord<FloatingEmbed>(
                recordRef, [](FloatingEmbed* r) { return Has(r->flags, FloatingEmbedFlags::selected); });
            // Single removals do not draw; the one redraw after the loop shows the result. If 2
            // and 4 are selected, 4 goes first and 2 still names the same object.
            if (selected) kxRemoveExclusion(documentRef, number, DrawMode::none);
        }
    });
    kxRedrawFloatingEmbeds(documentRef, mode);
}

void kxFrameFloatingEmbed(DocumentRecord* document, ColorRef color, const Rectangle* exclusionRect,
                          const FloatingEmbed* record) {
    Rectangle outer{};
    kxFloatingEmbedRects(document, record, exclusionRect, nullptr, nullptr, &outer);
    FrameRectColor(&document->device, &outer, color, selectionFrameWidth);
}

void kxRedrawFloatingEmbeds(DocumentRef documentRef, DrawMode mode) {
    if (mode == DrawMode::none) return;
    WithDocument(documentRef, [&](DocumentRecord* document) {
        if (!Enabled(document)) return;
        // The text is updated before the objects are drawn, so that they end up on top of it.
        document->attributes2 |= DocumentAttribute2::redrawPageAreas;
        kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr,
                     mode == DrawMode::update ? DrawMode::offscreen : mode, 0);
        kxCallFloatingEmbedProcs(document, FloatingEmbedVerb::draw);
    });
}

}  // namespace kx
