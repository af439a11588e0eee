// The stand-in's drawing calls: each is recorded with the state of its device context, nothing is drawn.
#include "gdi_state.h"

#include <initializer_list>

using namespace headless::gdi;

namespace {

// The list is a function-local static, built on the first call, so recording works even while
// other globals are still being constructed.
std::vector<headless::DrawCall>& Calls() {
    static std::vector<headless::DrawCall> calls;
    return calls;
}

// Checks the device context itself because RecordDrawCall returns nothing and silently drops a
// dead one. Each path counts the call once: here when the context is dead, inside RecordDrawCall
// when it is live. A null brush means the one held in the context's state.
BOOL Record(const char* name, HDC dc, std::initializer_list<int32_t> values, HGDIOBJ brush = nullptr) {
    if (FindDc(dc) == nullptr) {
        Count(name);
        Invalid(name, "a device context that is not live");
        return FALSE;
    }
    headless::RecordDrawCall(name, dc, std::span<const int32_t>(values.begin(), values.size()), {}, brush);
    return TRUE;
}

// Flattens the points into x, y pairs, so {1,2} and {3,4} are stored as 1, 2, 3, 4. A null array
// or negative count returns before anything is counted, while a count of zero with a valid pointer
// records a call with no values.
BOOL RecordPoints(const char* name, HDC dc, const POINT* points, int count) {
    if (points == nullptr || count < 0) return FALSE;
    std::vector<int32_t> values;
    for (int index = 0; index < count; ++index) values.insert(values.end(), {points[index].x, points[index].y});
    if (FindDc(dc) == nullptr) {
        Count(name);
        Invalid(name, "a device context that is not live");
        return FALSE;
    }
    headless::RecordDrawCall(name, dc, values);
    return TRUE;
}

}  // namespace

namespace headless {

// Counts before looking up the context, so a call on a dead one still shows in the count but adds
// no entry to the list.
void RecordDrawCall(const char* name, HDC dc, std::span<const int32_t> values, std::string text, HGDIOBJ brush) {
    Count(name);
    const Dc* found = FindDc(dc);
    if (found == nullptr) return;
    // Has to run before the push below, which moves text away.
    MetaDrawCall(dc, name, values, text);
    const DcState& state = found->state;
    // Values are copied because the span may point at a caller's temporary list. The state is
    // captured now, so a later change of pen or colour on the context leaves this entry as it was.
    Calls().push_back(DrawCall{name, dc, std::vector<int32_t>(values.begin(), values.end()), std::move(text),
                               state.font, state.pen, brush != nullptr ? brush : state.brush, state.textColor,
                               state.backColor, state.backMode, state.mapping});
}

// The span views the live list: recording another call may reallocate it and clearing empties it,
// so read or copy the entries first.
std::span<const DrawCall> DrawCalls() {
    return Calls();
}

void ClearDrawCalls() {
    Calls().clear();
}

}  // namespace headless

BOOL FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) return FALSE;
    return Record("FillRect", dc, {rect->left, rect->top, rect->right, rect->bottom}, brush);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr) return FALSE;
    return Record("FrameRect", dc, {rect->left, rect->top, rect->right, rect->bottom}, brush);
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (rect == nullptr) return FALSE;
    return Record("InvertRect", dc, {rect->left, rect->top, rect->right, rect->bottom});
}

// The raster operation is kept in a signed slot; a value of 0x80000000 or more reads back
// negative, so cast it to DWORD before comparing.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return Record("PatBlt", dc, {x, y, width, height, static_cast<int32_t>(rop)});
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    // A null source is let through, since some raster operations need none; only a non-null handle
    // must be live.
    if (source != nullptr && FindDc(source) == nullptr) {
        Invalid("BitBlt", "a source device context that is not live");
        return FALSE;
    }
    return Record("BitBlt", dc, {x, y, width, height, sourceX, sourceY, static_cast<int32_t>(rop)});
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    Dc* found = FindDc(dc);
    if (found != nullptr) {
        // The old position must be handed out before the next line overwrites it.
        if (previous != nullptr) *previous = found->state.position;
        found->state.position = {x, y};
    }
    return Record("MoveToEx", dc, {x, y});
}

BOOL LineTo(HDC dc, int x, int y) {
    Dc* found = FindDc(dc);
    // Recorded before the position moves, so the state still holds the start of the line at that
    // point.
    const BOOL recorded = Record("LineTo", dc, {x, y});
    if (found != nullptr) found->state.position = {x, y};
    return recorded;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return Record("Rectangle", dc, {left, top, right, bottom});
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    return Record("Ellipse", dc, {left, top, right, bottom});
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    return Record("RoundRect", dc, {left, top, right, bottom, width, height});
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    return RecordPoints("Polygon", dc, points, count);
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    return RecordPoints("Polyline", dc, points, count);
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
    return Record("Arc", dc, {left, top, right, bottom, startX, startY, endX, endY});
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
    return Record("Pie", dc, {left, top, right, bottom, startX, startY, endX, endY});
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
    if (bits == nullptr || info == nullptr) return 0;
    const int32_t values[] = {
        x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, static_cast<int32_t>(rop)};
    MetaStretchDib(dc, values, info, bits);
    const BOOL recorded =
        Record("StretchDIBits", dc,
               {x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, static_cast<int32_t>(rop)});
    // Success yields the source height, a count of scan lines, rather than TRUE.
    return recorded ? sourceHeight : 0;
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop) {
    if (source != nullptr && FindDc(source) == nullptr) {
        Invalid("StretchBlt", "a source device context that is not live");
        return FALSE;
    }
    return Record("StretchBlt", dc,
                  {x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, static_cast<int32_t>(rop)});
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    const Object* found = FindObject(region);
    if (found == nullptr || found->type != OBJ_REGION) {
        Count("FillRgn");
        Invalid("FillRgn", "a region that is not live");
        return FALSE;
    }
    // Only the four edges of the bounds are recorded, so a region made of several rectangles loses
    // its shape in the log.
    const RECT bounds = BoundsOf(found->rects);
    return Record("FillRgn", dc, {bounds.left, bounds.top, bounds.right, bounds.bottom}, brush);
}

// The exposed area is what the scrolled rectangle covered and its moved copy doesn't. Scrolling
// {0,0,100,50} by dy = -10 moves it to {0,-10,100,40} and exposes {0,40,100,50}. The clip trims
// that area but is not among the recorded values.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect) {
    if (scroll == nullptr) return FALSE;
    if (!Record("ScrollDC", dc, {dx, dy, scroll->left, scroll->top, scroll->right, scroll->bottom})) return FALSE;
    const RECT moved{scroll->left + dx, scroll->top + dy, scroll->right + dx, scroll->bottom + dy};
    std::vector<RECT> exposed = Combine(Normalised(*scroll), Normalised(moved), RGN_DIFF);
    if (clip != nullptr) exposed = Combine(exposed, Normalised(*clip), RGN_AND);
    if (update != nullptr) {
        Object* target = FindObject(update);
        if (target == nullptr || target->type != OBJ_REGION) {
            // By now the call is already recorded, and updateRect is left unwritten.
            Invalid("ScrollDC", "an update region that is not live");
            return FALSE;
        }
        // Replaces whatever the caller's region held; the region must already exist.
        target->rects = exposed;
    }
    if (updateRect != nullptr) *updateRect = BoundsOf(exposed);
    return TRUE;
}
