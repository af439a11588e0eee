// The stand-in's object and device-context tables, objects, regions, clipping, mapping and attributes.
#include "gdi_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace headless::gdi {
namespace {

// The tables are function-local statics, made on first use, so they are ready even for calls made
// while other globals are being built. An unordered_map leaves its elements in place when it
// grows, so a pointer from FindObject or FindDc stays good until that very entry is erased.
std::unordered_map<uintptr_t, Object>& Objects() {
    static std::unordered_map<uintptr_t, Object> objects;
    return objects;
}
std::unordered_map<uintptr_t, Dc>& Dcs() {
    static std::unordered_map<uintptr_t, Dc> dcs;
    return dcs;
}
std::map<std::string, int32_t>& CallCounts() {
    static std::map<std::string, int32_t> counts;
    return counts;
}
std::map<int, HGDIOBJ>& StockObjects() {
    static std::map<int, HGDIOBJ> stock;
    return stock;
}
int32_t invalidCalls = 0;
// Counts what AddObject made and DeleteObject has not yet erased. Stock objects enter the table
// without touching it.
int32_t liveObjects = 0;
// Objects and device contexts take their values from this one counter, so no value names both, and
// a deleted handle is not given out again. The first value handed out is 0x10010.
uintptr_t nextHandle = 0x10000;

uintptr_t Key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

LOGFONTA StockFont(int index) {
    LOGFONTA font{};
    const bool fixed = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
    // A negative height measures the characters and a positive one the whole cell, so -11 and 16
    // are not on the same scale.
    font.lfHeight = index == DEFAULT_GUI_FONT || index == ANSI_VAR_FONT ? -11 : 16;
    font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
    font.lfPitchAndFamily = fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
    const char* face = fixed ? "Courier New" : index == SYSTEM_FONT ? "System" : "Arial";
    std::snprintf(font.lfFaceName, LF_FACESIZE, "%s", face);
    return font;
}

// The stock mark lets DeleteObject succeed without erasing the object and lets the one-pixel
// bitmap sit in several contexts. An index not listed here comes out as a font, so one from
// outside must pass ValidStockIndex first.
Object MakeStock(int index) {
    Object object;
    object.stock = true;
    switch (index) {
        case WHITE_BRUSH: object.type = OBJ_BRUSH, object.color = RGB(255, 255, 255); break;
        case LTGRAY_BRUSH: object.type = OBJ_BRUSH, object.color = RGB(192, 192, 192); break;
        case GRAY_BRUSH: object.type = OBJ_BRUSH, object.color = RGB(128, 128, 128); break;
        case DKGRAY_BRUSH: object.type = OBJ_BRUSH, object.color = RGB(64, 64, 64); break;
        case BLACK_BRUSH: object.type = OBJ_BRUSH, object.color = 0; break;
        // CLR_INVALID is no RGB colour, which keeps this brush distinct from the black one, whose
        // colour is 0.
        case NULL_BRUSH: object.type = OBJ_BRUSH, object.color = CLR_INVALID; break;
        case WHITE_PEN: object.type = OBJ_PEN, object.color = RGB(255, 255, 255), object.penWidth = 1; break;
        case BLACK_PEN: object.type = OBJ_PEN, object.penWidth = 1; break;
        case NULL_PEN: object.type = OBJ_PEN, object.penStyle = PS_NULL; break;
        case DEFAULT_PALETTE: object.type = OBJ_PAL; break;
        case -1: object.type = OBJ_BITMAP, object.width = 1, object.height = 1, object.bitsPixel = 1; break;
        default: object.type = OBJ_FONT, object.font = StockFont(index); break;
    }
    return object;
}

// Index -1 is the one-pixel bitmap that a memory device context holds when it is made.
HGDIOBJ Stock(int index) {
    // Each index is made at its first request and keeps its handle from then on, so contexts that
    // hold the same stock object can be compared by handle.
    auto& stock = StockObjects();
    const auto found = stock.find(index);
    if (found != stock.end()) return found->second;
    const uintptr_t value = NewHandleValue();
    Objects().emplace(value, MakeStock(index));
    HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(value);
    stock.emplace(index, handle);
    return handle;
}

// Index 9, between the pens and the fonts, names nothing. Refusing -1 keeps the one-pixel bitmap
// out of GetStockObject's reach. The default palette falls within the second range.
bool ValidStockIndex(int index) {
    return (index >= WHITE_BRUSH && index <= NULL_PEN) || (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT);
}

DcState DefaultState(DcOrigin origin) {
    DcState state;
    state.font = Stock(SYSTEM_FONT);
    state.pen = Stock(BLACK_PEN);
    state.brush = Stock(WHITE_BRUSH);
    state.palette = static_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
    if (origin == DcOrigin::memory) state.bitmap = Stock(-1);
    return state;
}

// Rounds to the nearest whole number, halves away from zero: 7 / 2 becomes (7 + 1) / 2 = 4, and -7
// / 2 becomes -4, where plain division would cut to 3 and -3. A negative denominator, as mappings
// with y upwards have, first passes its sign to the numerator. The denominator must not be zero.
int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
    if (denominator < 0) numerator = -numerator, denominator = -denominator;
    const int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

// Serves both directions, with the window and viewport sides exchanged. With origins at 0, a value
// of 720 and extents 1440 to 96 it gives 720 * 96 / 1440 = 48. The product is taken in 64 bits,
// since two large LONGs would overflow 32.
LONG MapAxis(LONG value, LONG fromOrigin, LONG fromExtent, LONG toExtent, LONG toOrigin) {
    return static_cast<LONG>(RoundedQuotient(int64_t{value - fromOrigin} * toExtent, fromExtent) + toOrigin);
}

// The right and bottom edges lie outside, so two rectangles that share an edge have no point in
// common.
bool Contains(const RECT& rect, LONG x, LONG y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

std::vector<RECT> Intersected(const std::vector<RECT>& rects, const RECT& with) {
    return Combine(rects, Normalised(with), RGN_AND);
}

}  // namespace

uintptr_t NewHandleValue() {
    nextHandle += 0x10;
    return nextHandle;
}

// A null handle needs no test of its own: no entry has the value 0. Finding neither counts the
// call nor reports a failure; LiveObject and LiveDc do that for the public calls.
Object* FindObject(HGDIOBJ handle) {
    const auto found = Objects().find(Key(handle));
    return found == Objects().end() ? nullptr : &found->second;
}

Dc* FindDc(HDC dc) {
    const auto found = Dcs().find(Key(dc));
    return found == Dcs().end() ? nullptr : &found->second;
}

HGDIOBJ AddObject(Object object) {
    const uintptr_t value = NewHandleValue();
    Objects().emplace(value, std::move(object));
    ++liveObjects;
    return reinterpret_cast<HGDIOBJ>(value);
}

HDC AddDc(Dc dc) {
    // The state is replaced whatever the caller put there, so makers of contexts set only the
    // origin, size, resolution and depth. The origin must be set before, as it decides whether a
    // bitmap is selected.
    dc.state = DefaultState(dc.origin);
    const uintptr_t value = NewHandleValue();
    Dcs().emplace(value, std::move(dc));
    return reinterpret_cast<HDC>(value);
}

void RemoveDc(HDC dc) {
    // The selections and saved states go with the context. The objects themselves live on, and can
    // be deleted once no other context has them selected.
    Dcs().erase(Key(dc));
}

// The visitor may change a context but must not add or remove one, since that would upset the
// iteration over the table.
void ForEachDc(const std::function<void(Dc&)>& visit) {
    for (auto& entry : Dcs()) visit(entry.second);
}

// Looks through the contexts of every origin. Regions are not among the things compared: a clip is
// a copy of the rectangles, so a region may be deleted right after it was selected.
bool IsSelected(HGDIOBJ handle) {
    return std::ranges::any_of(Dcs(), [&](const auto& entry) {
        const DcState& state = entry.second.state;
        return state.font == handle || state.pen == handle || state.brush == handle || state.bitmap == handle ||
               state.palette == handle;
    });
}

void Count(const char* name) {
    ++CallCounts()[name];
}

void Invalid(const char* call, const char* what) {
    ++invalidCalls;
    std::fprintf(stderr, "headless: %s was given %s\n", call, what);
}

// A memory context has no size of its own: its surface is the selected bitmap, one pixel when new,
// and changes with each bitmap selected. Other contexts carry their width and height.
RECT SurfaceOf(const Dc& dc) {
    if (dc.origin == DcOrigin::memory) {
        const Object* bitmap = FindObject(dc.state.bitmap);
        return bitmap == nullptr ? RECT{0, 0, 0, 0} : RECT{0, 0, bitmap->width, bitmap->height};
    }
    return {0, 0, dc.width, dc.height};
}

// Puts the corners in order and answers a list of one, or an empty list for a rectangle without
// area: {10, 0, 0, 5} becomes {0, 0, 10, 5}, and {3, 0, 3, 5} becomes nothing. An empty region is
// therefore an empty list, which is what RegionKind and BoundsOf look for.
std::vector<RECT> Normalised(const RECT& rect) {
    RECT result{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
                std::max(rect.top, rect.bottom)};
    if (result.left == result.right || result.top == result.bottom) return {};
    return {result};
}

// Cuts the plane along every edge of both regions, decides each cell by the mode, and joins the cells into
// spans per row and rows with the same spans into rectangles.
std::vector<RECT> Combine(const std::vector<RECT>& first, const std::vector<RECT>& second, int mode) {
    // For {0, 0, 10, 10} minus {0, 0, 5, 5} the cuts are 0, 5, 10 on both axes. The upper row
    // keeps the span 5 to 10 and the lower one 0 to 10, so the result is {5, 0, 10, 5} and {0, 5,
    // 10, 10}. The rectangles come out without overlaps, from top to bottom and from left to right
    // within a row, even if the input overlapped.
    std::vector<LONG> xs;
    std::vector<LONG> ys;
    for (const auto* rects : {&first, &second}) {
        for (const RECT& rect : *rects) {
            xs.insert(xs.end(), {rect.left, rect.right});
            ys.insert(ys.end(), {rect.top, rect.bottom});
        }
    }
    std::ranges::sort(xs);
    // Equal edges must go, or they would make cells without width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::ranges::sort(ys);
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const auto inside = [](const std::vector<RECT>& rects, LONG x, LONG y) {
        return std::ranges::any_of(rects, [&](const RECT& rect) { return Contains(rect, x, y); });
    };
    std::vector<RECT> result;
    std::vector<std::pair<LONG, LONG>> previousSpans;
    size_t previousFirst = 0;
    for (size_t row = 0; row + 1 < ys.size(); ++row) {
        std::vector<std::pair<LONG, LONG>> spans;
        for (size_t column = 0; column + 1 < xs.size(); ++column) {
            // Every edge is a cut, so none runs through a cell, and its upper left corner answers
            // for the whole of it.
            const bool a = inside(first, xs[column], ys[row]);
            const bool b = inside(second, xs[column], ys[row]);
            const bool in = mode == RGN_AND    ? a && b
                            : mode == RGN_OR   ? a || b
                            : mode == RGN_XOR  ? a != b
                            : mode == RGN_DIFF ? a && !b
                                               : a;
            if (!in) continue;
            if (!spans.empty() && spans.back().second == xs[column]) {
                spans.back().second = xs[column + 1];
            } else {
                spans.emplace_back(xs[column], xs[column + 1]);
            }
        }
        // A row without spans leaves the previous spans empty, so rectangles above and below a gap
        // are not joined over it.
        const bool continues = !spans.empty() && spans == previousSpans && previousFirst < result.size() &&
                               result.back().bottom == ys[row];
        if (continues) {
            // Everything from `previousFirst` on belongs to the band above, so the whole band is
            // lengthened at once and `previousFirst` stays for the next row.
            for (size_t index = previousFirst; index < result.size(); ++index) result[index].bottom = ys[row + 1];
        } else {
            previousFirst = result.size();
            for (const auto& [left, right] : spans) result.push_back({left, ys[row], right, ys[row + 1]});
        }
        previousSpans = std::move(spans);
    }
    return result;
}

// The kind follows from the number of rectangles. That works because Combine joins cells across
// and down, so that a region of rectangular form comes out as a single one.
int RegionKind(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT BoundsOf(const std::vector<RECT>& rects) {
    if (rects.empty()) return {0, 0, 0, 0};
    RECT bounds = rects.front();
    for (const RECT& rect : rects) {
        bounds.left = std::min(bounds.left, rect.left);
        bounds.top = std::min(bounds.top, rect.top);
        bounds.right = std::max(bounds.right, rect.right);
        bounds.bottom = std::max(bounds.bottom, rect.bottom);
    }
    return bounds;
}

// Axis by axis: take away the window origin, scale by viewport extent over window extent, then add
// the viewport origin. ToLogical goes the opposite way. Both round, so a point sent there and back
// may come out slightly moved.
POINT ToDevice(const Mapping& mapping, POINT logical) {
    return {MapAxis(logical.x, mapping.windowOrigin.x, mapping.windowExtent.cx, mapping.viewportExtent.cx,
                    mapping.viewportOrigin.x),
            MapAxis(logical.y, mapping.windowOrigin.y, mapping.windowExtent.cy, mapping.viewportExtent.cy,
                    mapping.viewportOrigin.y)};
}

POINT ToLogical(const Mapping& mapping, POINT device) {
    return {MapAxis(device.x, mapping.viewportOrigin.x, mapping.viewportExtent.cx, mapping.windowExtent.cx,
                    mapping.windowOrigin.x),
            MapAxis(device.y, mapping.viewportOrigin.y, mapping.viewportExtent.cy, mapping.windowExtent.cy,
                    mapping.windowOrigin.y)};
}

}  // namespace headless::gdi

using namespace headless::gdi;

namespace {

// Counts the call before looking at the handle, so calls with a dead context appear in the call
// counts as well as among the invalid ones.
Dc* LiveDc(HDC dc, const char* call) {
    Count(call);
    Dc* found = FindDc(dc);
    if (found == nullptr) Invalid(call, "a device context that is not live");
    return found;
}

// A type of 0 accepts an object of any kind. A null handle is reported like a dead one, so calls
// that allow null must test for it first.
Object* LiveObject(HGDIOBJ handle, DWORD type, const char* call) {
    Object* object = FindObject(handle);
    if (object == nullptr || (type != 0 && object->type != type)) {
        Invalid(call, "an object that is not live or not of its kind");
        return nullptr;
    }
    return object;
}

HGDIOBJ NewRegion(std::vector<RECT> rects) {
    Object region;
    region.type = OBJ_REGION;
    region.rects = std::move(rects);
    return AddObject(std::move(region));
}

// The clip is held in device coordinates and as a copy, so later changes to the mapping or to the
// source region do not move it. An empty list with `hasClip` set hides everything, unlike having
// no clip.
int SetClip(Dc& dc, std::vector<RECT> rects) {
    dc.state.hasClip = true;
    dc.state.clip = std::move(rects);
    return RegionKind(dc.state.clip);
}

// A mapping may flip an axis, so left may exceed right or top exceed bottom here; the result has
// to pass through Normalised before it is used as a region.
RECT DeviceRect(const Dc& dc, int left, int top, int right, int bottom) {
    const POINT a = ToDevice(dc.state.mapping, {left, top});
    const POINT b = ToDevice(dc.state.mapping, {right, bottom});
    return {a.x, a.y, b.x, b.y};
}

}  // namespace

// Device contexts.

HDC CreateCompatibleDC(HDC dc) {
    // Null is allowed and leaves the resolution and depth at their defaults. Only a handle that is
    // neither null nor live is reported. The mapping, colours and selections of the model are not
    // taken over.
    Count("CreateCompatibleDC");
    Dc made;
    made.origin = DcOrigin::memory;
    if (const Dc* model = FindDc(dc)) {
        made.dotsPerInchX = model->dotsPerInchX;
        made.dotsPerInchY = model->dotsPerInchY;
        made.bitsPixel = model->bitsPixel;
    } else if (dc != nullptr) {
        Invalid("CreateCompatibleDC", "a device context that is not live");
        return nullptr;
    }
    return AddDc(std::move(made));
}

BOOL DeleteDC(HDC dc) {
    Dc* found = LiveDc(dc, "DeleteDC");
    if (found == nullptr) return FALSE;
    // Contexts of these two origins are borrowed and not the caller's to delete, so they stay in
    // the table and the call counts as invalid.
    if (found->origin == DcOrigin::screen || found->origin == DcOrigin::window) {
        Invalid("DeleteDC", "a device context got with GetDC");
        return FALSE;
    }
    RemoveDc(dc);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    const Dc* found = LiveDc(dc, "GetDeviceCaps");
    if (found == nullptr) return 0;
    const RECT surface = SurfaceOf(*found);
    switch (index) {
        case TECHNOLOGY: return found->origin == DcOrigin::test ? DT_RASPRINTER : DT_RASDISPLAY;
        // Pixels to millimetres at 25.4 to the inch, in whole numbers by taking both sides ten
        // times: 960 pixels at 96 dots give 960 * 254 / 960 = 254.
        case HORZSIZE: return surface.right * 254 / (found->dotsPerInchX * 10);
        case VERTSIZE: return surface.bottom * 254 / (found->dotsPerInchY * 10);
        case HORZRES: return surface.right;
        case VERTRES: return surface.bottom;
        case BITSPIXEL: return found->bitsPixel;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHDIB;
        case LOGPIXELSX: return found->dotsPerInchX;
        case LOGPIXELSY: return found->dotsPerInchY;
        case SIZEPALETTE: return 0;
        default: return 0;
    }
}

int SaveDC(HDC dc) {
    Dc* found = LiveDc(dc, "SaveDC");
    if (found == nullptr) return 0;
    MetaRecord(dc, META_SAVEDC, {});
    found->saved.push_back(found->state);
    // The answer is the new depth, so the first save is number 1. RestoreDC takes these numbers.
    return static_cast<int>(found->saved.size());
}

BOOL RestoreDC(HDC dc, int savedId) {
    Dc* found = LiveDc(dc, "RestoreDC");
    if (found == nullptr) return FALSE;
    const int count = static_cast<int>(found->saved.size());
    // A negative number counts back from the newest: with three states saved, -1 gives 3 + 1 - 1 =
    // 3, the last one. A positive number names its level directly, and 0 fails the test below.
    const int id = savedId < 0 ? count + 1 + savedId : savedId;
    // A metafile keeps the call whatever its own state: it is played on a device context that may hold more.
    MetaRecord(dc, META_RESTOREDC, {savedId});
    if (id < 1 || id > count) return FALSE;
    found->state = found->saved[id - 1];
    // The restored level and all those above it are dropped. Restoring level 1 of three leaves
    // none, so numbers given out for the later levels no longer hold.
    found->saved.resize(id - 1);
    return TRUE;
}

// Objects.

HGDIOBJ GetStockObject(int index) {
    Count("GetStockObject");
    return ValidStockIndex(index) ? Stock(index) : nullptr;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Dc* found = LiveDc(dc, "SelectObject");
    // Both handles are checked before either is refused, so a call with two dead handles counts as
    // two invalid ones.
    Object* selected = LiveObject(object, 0, "SelectObject");
    if (found == nullptr || selected == nullptr) return nullptr;
    if (selected->type == OBJ_PEN || selected->type == OBJ_BRUSH || selected->type == OBJ_FONT) MetaSelect(dc, object);
    DcState& state = found->state;
    HGDIOBJ previous = nullptr;
    switch (selected->type) {
        case OBJ_FONT: previous = state.font, state.font = object; break;
        case OBJ_PEN: previous = state.pen, state.pen = object; break;
        case OBJ_BRUSH: previous = state.brush, state.brush = object; break;
        case OBJ_BITMAP:
            // A bitmap goes into one memory device context at a time; the one-pixel bitmap every memory device
            // context is made with goes into any number of them.
            if (found->origin != DcOrigin::memory || (!selected->stock && IsSelected(object) && state.bitmap != object))
                return nullptr;
            previous = state.bitmap, state.bitmap = object;
            break;
        // For a region the answer is the kind of clip it made, cast to a handle, and not a
        // previous object. Callers must not select or delete it.
        case OBJ_REGION: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SetClip(*found, selected->rects)));
        // Palettes end up here: they go in through SelectPalette only.
        default: return nullptr;
    }
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Count("DeleteObject");
    const Object* found = LiveObject(object, 0, "DeleteObject");
    if (found == nullptr) return FALSE;
    // Deleting a stock object succeeds and does nothing, so callers need not know where their
    // handle came from.
    if (found->stock) return TRUE;
    // A selected object must first be replaced in its context, or that context would be left with
    // a dead handle. The refusal keeps the object alive and in the live count.
    if (IsSelected(object)) {
        Invalid("DeleteObject", "an object still selected into a device context");
        return FALSE;
    }
    // Has to come before the erase, while the handle still names a live object.
    MetaForget(object);
    headless::gdi::Objects().erase(Key(object));
    --liveObjects;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
    Count("GetObjectType");
    // Objects and contexts share one run of handle values, so the order of the two searches does
    // not matter. An unknown handle answers 0 without counting as invalid.
    if (const Object* found = FindObject(object)) return found->type;
    if (const Dc* dc = FindDc(static_cast<HDC>(object))) {
        if (dc->origin == DcOrigin::metafile) return OBJ_METADC;
        return dc->origin == DcOrigin::memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    const Dc* found = LiveDc(dc, "GetCurrentObject");
    if (found == nullptr) return nullptr;
    switch (kind) {
        case OBJ_FONT: return found->state.font;
        case OBJ_PEN: return found->state.pen;
        case OBJ_BRUSH: return found->state.brush;
        case OBJ_PAL: return found->state.palette;
        case OBJ_BITMAP: return found->state.bitmap;
        default: return nullptr;
    }
}

int GetObjectA(HGDIOBJ object, int bytes, LPVOID buffer) {
    Count("GetObjectA");
    const Object* found = LiveObject(object, 0, "GetObjectA");
    if (found == nullptr || buffer == nullptr || bytes <= 0) return 0;
    if (found->type == OBJ_FONT) {
        // A font may be read in part: a smaller buffer gets the first bytes of the record. A
        // bitmap below is given whole or not at all.
        const int size = std::min<int>(bytes, sizeof(LOGFONTA));
        std::memcpy(buffer, &found->font, size);
        return size;
    }
    if (found->type == OBJ_BITMAP && bytes >= static_cast<int>(sizeof(BITMAP))) {
        // The row length is rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
        // = 3 words, 12 bytes. The bits pointer leads into the object's own storage and dies with
        // it; a bitmap made without storage gives null.
        BITMAP bitmap{0,
                      found->width,
                      found->height,
                      ((found->width * found->bitsPixel + 31) / 32) * 4,
                      1,
                      static_cast<WORD>(found->bitsPixel),
                      found->bits.empty() ? nullptr : const_cast<uint8_t*>(found->bits.data())};
        std::memcpy(buffer, &bitmap, sizeof bitmap);
        return sizeof bitmap;
    }
    return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    Count("CreatePen");
    Object pen;
    pen.type = OBJ_PEN;
    pen.penStyle = style;
    pen.penWidth = width;
    pen.color = color;
    return static_cast<HPEN>(AddObject(std::move(pen)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    Count("CreateSolidBrush");
    Object brush;
    brush.type = OBJ_BRUSH;
    brush.color = color;
    return static_cast<HBRUSH>(AddObject(std::move(brush)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    Count("CreatePatternBrush");
    // The bitmap is only checked, and the brush keeps nothing of it but the pattern style. The
    // caller still owns the bitmap and may delete it while the brush lives.
    if (LiveObject(bitmap, OBJ_BITMAP, "CreatePatternBrush") == nullptr) return nullptr;
    Object brush;
    brush.type = OBJ_BRUSH;
    brush.brushStyle = BS_PATTERN;
    return static_cast<HBRUSH>(AddObject(std::move(brush)));
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    Count("CreatePalette");
    if (palette == nullptr) return nullptr;
    Object made;
    made.type = OBJ_PAL;
    // The entries are copied, so the caller may free its record at once.
    made.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(AddObject(std::move(made)));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    Dc* found = LiveDc(dc, "SelectPalette");
    if (found == nullptr || LiveObject(palette, OBJ_PAL, "SelectPalette") == nullptr) return nullptr;
    // Hands back the palette selected before, which the caller needs in order to put it back
    // before deleting its own.
    return std::exchange(found->state.palette, palette);
}

UINT RealizePalette(HDC dc) {
    const Dc* found = LiveDc(dc, "RealizePalette");
    if (found == nullptr) return static_cast<UINT>(-1);
    const Object* palette = FindObject(found->state.palette);
    return palette == nullptr ? 0 : static_cast<UINT>(palette->entries.size());
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (LiveDc(dc, "CreateCompatibleBitmap") == nullptr || width < 0 || height < 0) return nullptr;
    Object bitmap;
    bitmap.type = OBJ_BITMAP;
    bitmap.width = width;
    bitmap.height = height;
    // The depth is 32 bits whatever the context has. No storage is set aside for the pixels, so
    // GetObjectA shows a null pointer for such a bitmap. Zero sizes are accepted here, unlike in
    // CreateBitmap.
    bitmap.bitsPixel = 32;
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    Count("CreateBitmap");
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel == 0 || bitsPerPixel > 32) return nullptr;
    Object bitmap;
    bitmap.type = OBJ_BITMAP;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPixel = static_cast<int>(bitsPerPixel);
    // Rows of the bits given here are padded to 2 bytes.
    const size_t rowBytes = ((static_cast<size_t>(width) * bitsPerPixel + 15) / 16) * 2;
    // Ten pixels of one bit need (10 + 15) / 16 = 1 unit of 2 bytes a row. Given bits must hold
    // that many for every row, as the whole amount is copied; without them the bitmap starts as
    // zeros.
    bitmap.bits.assign(rowBytes * height, 0);
    if (bits != nullptr) std::memcpy(bitmap.bits.data(), bits, bitmap.bits.size());
    return static_cast<HBITMAP>(AddObject(std::move(bitmap)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    Count("CreateDIBSection");
    // The height may be negative, which means rows from the top down, but not zero. Only its
    // absolute value is kept.
    if (info == nullptr || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0) return nullptr;
    Object bitmap;
    bitmap.type = OBJ_BITMAP;
    bitmap.width = info->bmiHeader.biWidth;
    bitmap.height = std::abs(info->bmiHeader.biHeight);
    bitmap.bitsPixel = info->bmiHeader.biBitCount;
    // Rows here are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, (120 + 31) / 32 = 4, so
    // 16 bytes.
    const int stride = ((bitmap.width * bitmap.bitsPixel + 31) / 32) * 4;
    bitmap.bits.assign(static_cast<size_t>(stride) * bitmap.height, 0);
    HGDIOBJ handle = AddObject(std::move(bitmap));
    // The address is asked of the table after adding, because the local bitmap has been moved
    // from. The caller may write through it until the object is deleted.
    if (bits != nullptr) *bits = FindObject(handle)->bits.data();
    return static_cast<HBITMAP>(handle);
}

// Regions.

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    Count("CreateRectRgn");
    // The corners may come in any order. A rectangle without area still makes a live object, an
    // empty region, which has to be deleted like others.
    return static_cast<HRGN>(NewRegion(Normalised({left, top, right, bottom})));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect == nullptr ? nullptr : CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    Count("SetRectRgn");
    Object* found = LiveObject(region, OBJ_REGION, "SetRectRgn");
    if (found == nullptr) return FALSE;
    found->rects = Normalised({left, top, right, bottom});
    return TRUE;
}

int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
    Count("CombineRgn");
    Object* target = LiveObject(destination, OBJ_REGION, "CombineRgn");
    const Object* a = LiveObject(first, OBJ_REGION, "CombineRgn");
    // A copy has no use for the second region, so that handle may be null. The first one takes its
    // place to pass the null test below.
    const Object* b = mode == RGN_COPY ? a : LiveObject(second, OBJ_REGION, "CombineRgn");
    if (target == nullptr || a == nullptr || b == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // Combine builds a new list before the target changes, so the destination may be one of the
    // sources.
    target->rects = Combine(a->rects, mode == RGN_COPY ? std::vector<RECT>{} : b->rects, mode);
    return RegionKind(target->rects);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    Count("OffsetRgn");
    Object* found = LiveObject(region, OBJ_REGION, "OffsetRgn");
    if (found == nullptr) return ERROR;
    // Shifting all rectangles alike keeps them apart and in order, so they need no new Combine.
    for (RECT& rect : found->rects) rect = {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    return RegionKind(found->rects);
}

int GetRgnBox(HRGN region, LPRECT rect) {
    Count("GetRgnBox");
    const Object* found = LiveObject(region, OBJ_REGION, "GetRgnBox");
    if (found == nullptr || rect == nullptr) return ERROR;
    *rect = BoundsOf(found->rects);
    return RegionKind(found->rects);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    Count("PtInRegion");
    const Object* found = LiveObject(region, OBJ_REGION, "PtInRegion");
    // A point on the right or bottom edge is outside: the region {0, 0, 10, 10} holds (9, 9) but
    // not (10, 10).
    return found != nullptr && std::ranges::any_of(found->rects, [&](const RECT& r) { return Contains(r, x, y); });
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    Count("RectInRegion");
    const Object* found = LiveObject(region, OBJ_REGION, "RectInRegion");
    // An edge in common is not enough, as the two must share some area. The rectangle's corners
    // may be in any order.
    return found != nullptr && rect != nullptr && !Intersected(found->rects, *rect).empty();
}

BOOL EqualRgn(HRGN first, HRGN second) {
    Count("EqualRgn");
    const Object* a = LiveObject(first, OBJ_REGION, "EqualRgn");
    const Object* b = LiveObject(second, OBJ_REGION, "EqualRgn");
    // Compares the area covered and not the lists, so two regions cut up differently are still
    // equal when no cell belongs to just one of them.
    return a != nullptr && b != nullptr && Combine(a->rects, b->rects, RGN_XOR).empty();
}

int SelectClipRgn(HDC dc, HRGN region) {
    Dc* found = LiveDc(dc, "SelectClipRgn");
    if (found == nullptr) return ERROR;
    // Null takes the clip away, so the whole surface shows. An empty region instead sets a clip
    // that lets nothing through.
    if (region == nullptr) {
        found->state.hasClip = false;
        found->state.clip.clear();
        return SIMPLEREGION;
    }
    const Object* source = LiveObject(region, OBJ_REGION, "SelectClipRgn");
    return source == nullptr ? ERROR : SetClip(*found, source->rects);
}

int GetClipRgn(HDC dc, HRGN region) {
    const Dc* found = LiveDc(dc, "GetClipRgn");
    Object* target = LiveObject(region, OBJ_REGION, "GetClipRgn");
    // Three answers: -1 for a bad handle, 0 for no clip, in which case the region is left as it
    // was, and 1 when the region has taken the clip, even an empty one.
    if (found == nullptr || target == nullptr) return -1;
    if (!found->state.hasClip) return 0;
    target->rects = found->state.clip;
    return 1;
}

int GetClipBox(HDC dc, LPRECT rect) {
    const Dc* found = LiveDc(dc, "GetClipBox");
    if (found == nullptr || rect == nullptr) return ERROR;
    std::vector<RECT> visible = Normalised(SurfaceOf(*found));
    // The stored clip may reach beyond the surface; it is cut down here, for the answer only, and
    // not in the state.
    if (found->state.hasClip) visible = Combine(visible, found->state.clip, RGN_AND);
    const RECT box = BoundsOf(visible);
    // The box goes back through the mapping, so the answer is in logical units. With y upwards the
    // top maps to the greater value, hence the sorting of the corners below. The kind returned
    // describes the visible region, not the box.
    const POINT a = ToLogical(found->state.mapping, {box.left, box.top});
    const POINT b = ToLogical(found->state.mapping, {box.right, box.bottom});
    *rect = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    return RegionKind(visible);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    Dc* found = LiveDc(dc, "IntersectClipRect");
    if (found == nullptr) return ERROR;
    // The logical coordinates are recorded, last argument first as metafile records hold them,
    // while the clip itself is kept in device units.
    MetaRecord(dc, META_INTERSECTCLIPRECT, {bottom, right, top, left});
    const std::vector<RECT> rect = Normalised(DeviceRect(*found, left, top, right, bottom));
    // Without a clip the rectangle becomes the clip; otherwise the clip can only shrink. A
    // rectangle without area hides everything.
    return SetClip(*found, found->state.hasClip ? Combine(found->state.clip, rect, RGN_AND) : rect);
}

// Mapping.

int SetMapMode(HDC dc, int mode) {
    Dc* found = LiveDc(dc, "SetMapMode");
    if (found == nullptr || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    headless::Mapping& mapping = found->state.mapping;
    const int previous = mapping.mode;
    MetaRecord(dc, META_SETMAPMODE, {mode});
    mapping.mode = mode;
    // Other modes may have left extents that scale, so they are put back to one to one. Changing
    // to a scalable mode keeps the extents in force as its starting point, and no mode change
    // touches the origins.
    if (mode == MM_TEXT) mapping.windowExtent = mapping.viewportExtent = {1, 1};
    // The fixed modes count their units of an inch at the context's resolution, with y upwards.
    constexpr std::pair<int, LONG> unitsPerInch[] = {
        {MM_LOMETRIC, 254}, {MM_HIMETRIC, 2540}, {MM_LOENGLISH, 100}, {MM_HIENGLISH, 1000}, {MM_TWIPS, 1440}};
    for (const auto& [fixed, units] : unitsPerInch) {
        if (mode != fixed) continue;
        mapping.windowExtent = {units, units};
        // At 96 dots to the inch in MM_LOENGLISH, with origins at 0, the point (100, 100) maps to
        // (96, -96). Asking through the public call also raises the call count of GetDeviceCaps by
        // two.
        mapping.viewportExtent = {GetDeviceCaps(dc, LOGPIXELSX), -GetDeviceCaps(dc, LOGPIXELSY)};
    }
    return previous;
}

int GetMapMode(HDC dc) {
    const Dc* found = LiveDc(dc, "GetMapMode");
    return found == nullptr ? 0 : found->state.mapping.mode;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
    Dc* found = LiveDc(dc, "SetWindowExtEx");
    if (found == nullptr) return FALSE;
    // Recorded before the mode is looked at, so a metafile keeps the call even when it changes
    // nothing here. `previous` is likewise filled in whenever the context is live.
    MetaRecord(dc, META_SETWINDOWEXT, {y, x});
    headless::Mapping& mapping = found->state.mapping;
    if (previous != nullptr) *previous = mapping.windowExtent;
    if (mapping.mode < MM_ISOTROPIC) return TRUE;  // only the scalable modes take extents
    // The mapping divides by the extents, in one direction or the other, so neither may become
    // zero.
    if (x == 0 || y == 0) return FALSE;
    mapping.windowExtent = {x, y};
    return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
    Dc* found = LiveDc(dc, "SetViewportExtEx");
    if (found == nullptr) return FALSE;
    MetaRecord(dc, META_SETVIEWPORTEXT, {y, x});
    headless::Mapping& mapping = found->state.mapping;
    if (previous != nullptr) *previous = mapping.viewportExtent;
    if (mapping.mode < MM_ISOTROPIC) return TRUE;  // only the scalable modes take extents
    if (x == 0 || y == 0) return FALSE;
    if (mapping.mode == MM_ISOTROPIC) {
        // A logical unit must come out as long on both axes: the axis with the larger ratio gives way.
        const int64_t wx = std::abs(mapping.windowExtent.cx);
        const int64_t wy = std::abs(mapping.windowExtent.cy);
        const int64_t ax = std::abs(x) * wy;  // compared as |x| / wx against |y| / wy
        const int64_t ay = std::abs(y) * wx;
        // With a window of 100 by 200 and a viewport of 300 by 300, ax = 300 * 200 = 60000 and ay
        // = 300 * 100 = 30000. So x gives way and becomes 300 * 100 / 200 = 150: 1.5 pixels to the
        // unit on both axes. The sign is put back afterwards, so a flipped axis stays flipped.
        if (ax < ay) {
            y = static_cast<int>((y < 0 ? -1 : 1) * RoundedQuotient(std::abs(x) * wy, wx));
        } else if (ay < ax) {
            x = static_cast<int>((x < 0 ? -1 : 1) * RoundedQuotient(std::abs(y) * wx, wy));
        }
    }
    mapping.viewportExtent = {x, y};
    return TRUE;
}

BOOL GetWindowExtEx(HDC dc, SIZE* extent) {
    const Dc* found = LiveDc(dc, "GetWindowExtEx");
    if (found == nullptr || extent == nullptr) return FALSE;
    *extent = found->state.mapping.windowExtent;
    return TRUE;
}

BOOL GetViewportExtEx(HDC dc, SIZE* extent) {
    const Dc* found = LiveDc(dc, "GetViewportExtEx");
    if (found == nullptr || extent == nullptr) return FALSE;
    *extent = found->state.mapping.viewportExtent;
    return TRUE;
}

namespace {
// The shared body of the four origin calls below: `window` picks the origin, `relative` adds to it
// instead of replacing it. `call` is the name under which the call is counted and reported.
BOOL MoveOrigin(HDC dc, const char* call, bool window, bool relative, int x, int y, POINT* previous) {
    Dc* found = LiveDc(dc, call);
    if (found == nullptr) return FALSE;
    POINT& origin = window ? found->state.mapping.windowOrigin : found->state.mapping.viewportOrigin;
    // Copied before the change, because `origin` refers to the live state.
    if (previous != nullptr) *previous = origin;
    origin = relative ? POINT{origin.x + x, origin.y + y} : POINT{x, y};
    // `origin` already has its new value, so a relative move is recorded as the absolute origin it
    // led to: (10, 20) moved by (5, -5) is recorded as (15, 15), y first.
    MetaRecord(dc, window ? META_SETWINDOWORG : META_SETVIEWPORTORG, {origin.y, origin.x});
    return TRUE;
}
}  // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    return MoveOrigin(dc, "SetWindowOrgEx", true, false, x, y, previous);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return MoveOrigin(dc, "SetViewportOrgEx", false, false, x, y, previous);
}
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return MoveOrigin(dc, "OffsetWindowOrgEx", true, true, dx, dy, previous);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return MoveOrigin(dc, "OffsetViewportOrgEx", false, true, dx, dy, previous);
}

BOOL GetWindowOrgEx(HDC dc, POINT* origin) {
    const Dc* found = LiveDc(dc, "GetWindowOrgEx");
    if (found == nullptr || origin == nullptr) return FALSE;
    *origin = found->state.mapping.windowOrigin;
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    const Dc* found = LiveDc(dc, "GetViewportOrgEx");
    if (found == nullptr || origin == nullptr) return FALSE;
    *origin = found->state.mapping.viewportOrigin;
    return TRUE;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    const Dc* found = LiveDc(dc, "LPtoDP");
    if (found == nullptr || (points == nullptr && count > 0)) return FALSE;
    // Each point is overwritten in place. A null array is accepted when there is nothing to
    // convert.
    for (int index = 0; index < count; ++index) points[index] = ToDevice(found->state.mapping, points[index]);
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    const Dc* found = LiveDc(dc, "DPtoLP");
    if (found == nullptr || (points == nullptr && count > 0)) return FALSE;
    for (int index = 0; index < count; ++index) points[index] = ToLogical(found->state.mapping, points[index]);
    return TRUE;
}

// Attributes.

COLORREF SetBkColor(HDC dc, COLORREF color) {
    Dc* found = LiveDc(dc, "SetBkColor");
    // The colour is recorded as two 16-bit halves, the low one first: 0x00C08040 gives 0x8040 and
    // then 0x00C0.
    MetaRecord(dc, META_SETBKCOLOR, {static_cast<int32_t>(color & 0xFFFF), static_cast<int32_t>(color >> 16)});
    return found == nullptr ? CLR_INVALID : std::exchange(found->state.backColor, color);
}
COLORREF GetBkColor(HDC dc) {
    const Dc* found = LiveDc(dc, "GetBkColor");
    return found == nullptr ? CLR_INVALID : found->state.backColor;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
    Dc* found = LiveDc(dc, "SetTextColor");
    MetaRecord(dc, META_SETTEXTCOLOR, {static_cast<int32_t>(color & 0xFFFF), static_cast<int32_t>(color >> 16)});
    return found == nullptr ? CLR_INVALID : std::exchange(found->state.textColor, color);
}
COLORREF GetTextColor(HDC dc) {
    const Dc* found = LiveDc(dc, "GetTextColor");
    return found == nullptr ? CLR_INVALID : found->state.textColor;
}
int SetBkMode(HDC dc, int mode) {
    Dc* found = LiveDc(dc, "SetBkMode");
    MetaRecord(dc, META_SETBKMODE, {mode});
    return found == nullptr ? 0 : std::exchange(found->state.backMode, mode);
}
int GetBkMode(HDC dc) {
    const Dc* found = LiveDc(dc, "GetBkMode");
    return found == nullptr ? 0 : found->state.backMode;
}
UINT SetTextAlign(HDC dc, UINT align) {
    Dc* found = LiveDc(dc, "SetTextAlign");
    MetaRecord(dc, META_SETTEXTALIGN, {static_cast<int32_t>(align)});
    // The failure value is -1 and not 0, since 0 is a valid alignment.
    return found == nullptr ? static_cast<UINT>(-1) : std::exchange(found->state.textAlign, align);
}
UINT GetTextAlign(HDC dc) {
    const Dc* found = LiveDc(dc, "GetTextAlign");
    return found == nullptr ? static_cast<UINT>(-1) : found->state.textAlign;
}
int SetROP2(HDC dc, int mode) {
    Dc* found = LiveDc(dc, "SetROP2");
    // A mode outside the range is refused before the record is made, so it reaches neither the
    // state nor a metafile. The answer 0 is no valid mode and so cannot be taken for the previous
    // one.
    if (found == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
    MetaRecord(dc, META_SETROP2, {mode});
    return std::exchange(found->state.rop2, mode);
}
int GetROP2(HDC dc) {
    const Dc* found = LiveDc(dc, "GetROP2");
    return found == nullptr ? 0 : found->state.rop2;
}
int SetStretchBltMode(HDC dc, int mode) {
    Dc* found = LiveDc(dc, "SetStretchBltMode");
    if (found == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    MetaRecord(dc, META_SETSTRETCHBLTMODE, {mode});
    return std::exchange(found->state.stretchMode, mode);
}
int GetStretchBltMode(HDC dc) {
    const Dc* found = LiveDc(dc, "GetStretchBltMode");
    return found == nullptr ? 0 : found->state.stretchMode;
}
int SetPolyFillMode(HDC dc, int mode) {
    Dc* found = LiveDc(dc, "SetPolyFillMode");
    if (found == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
    MetaRecord(dc, META_SETPOLYFILLMODE, {mode});
    return std::exchange(found->state.polyFillMode, mode);
}
int GetPolyFillMode(HDC dc) {
    const Dc* found = LiveDc(dc, "GetPolyFillMode");
    return found == nullptr ? 0 : found->state.polyFillMode;
}

BOOL SetTextJustification(HDC dc, int extra, int breaks) {
    Dc* found = LiveDc(dc, "SetTextJustification");
    if (found == nullptr) return FALSE;
    // The values are part of the state, so SaveDC and RestoreDC carry them along with the mapping
    // and the selections.
    found->state.justifyExtra = extra;
    found->state.justifyBreaks = breaks;
    return TRUE;
}

// What tests may ask.

namespace headless {

Mapping MappingOf(HDC dc) {
    // This and the following queries use the plain lookup, so that asking does not change the call
    // counts or the number of invalid calls.
    const Dc* found = FindDc(dc);
    return found == nullptr ? Mapping{} : found->state.mapping;
}

std::vector<RECT> ClipRectsOf(HDC dc) {
    const Dc* found = FindDc(dc);
    // An empty list may mean no clip, an empty clip or a dead context; HasClip tells the first two
    // apart.
    return found == nullptr ? std::vector<RECT>{} : found->state.clip;
}

bool HasClip(HDC dc) {
    const Dc* found = FindDc(dc);
    return found != nullptr && found->state.hasClip;
}

std::vector<RECT> RegionRects(HRGN region) {
    const Object* found = FindObject(region);
    return found == nullptr || found->type != OBJ_REGION ? std::vector<RECT>{} : found->rects;
}

int32_t LiveGdiObjects() {
    // Stock objects are left out, so the number returns to its earlier value once everything made
    // since then has been deleted.
    return liveObjects;
}

int32_t LiveMemoryDCs() {
    // Contexts that the caller must end with DeleteDC, apart from metafile contexts, which neither
    // this count nor the next takes in.
    return static_cast<int32_t>(std::ranges::count_if(Dcs(), [](const auto& entry) {
        return entry.second.origin == DcOrigin::memory || entry.second.origin == DcOrigin::test;
    }));
}

int32_t HeldWindowDCs() {
    return static_cast<int32_t>(std::ranges::count_if(Dcs(), [](const auto& entry) {
        return entry.second.origin == DcOrigin::window || entry.second.origin == DcOrigin::screen;
    }));
}

int32_t GdiCallCount(const char* name) {
    // Looks the name up without making an entry for it. The name is the one passed to Count, so
    // CreateRectRgnIndirect shows up under CreateRectRgn.
    const auto found = CallCounts().find(name);
    return found == CallCounts().end() ? 0 : found->second;
}

void ResetGdiCallCounts() {
    // Clears the counts by name only; the number of invalid calls runs on, so compare it with an
    // earlier reading.
    CallCounts().clear();
}

int32_t InvalidGdiCalls() {
    return invalidCalls;
}

// The resolutions must not be zero, as GetDeviceCaps divides by them. The context reports itself
// as a raster printer and is ended with DeleteDC.
HDC CreateTestDC(int dotsPerInchX, int dotsPerInchY, int width, int height) {
    Count("CreateTestDC");
    Dc made;
    made.origin = DcOrigin::test;
    made.dotsPerInchX = dotsPerInchX;
    made.dotsPerInchY = dotsPerInchY;
    made.width = width;
    made.height = height;
    return AddDc(std::move(made));
}

void SetTestBitsPixel(HDC dc, int bitsPixel) {
    // Changes what BITSPIXEL reports from now on, and the depth that contexts later made
    // compatible with this one take over.
    if (Dc* found = FindDc(dc)) found->bitsPixel = bitsPixel;
}

}  // namespace headless
