/*
 * Draws lines, frames, fills, bitmaps and stored lists of lines or shapes for a device, and makes
 * the records that hold them. A line ends in one of three places: the device's recorded line list,
 * its hilite shape, or its window-system context. Stored lists are replayed through the same line
 * and rectangle calls, so replaying one into a recording device records it again. Recording lasts
 * from the start call until the take call, which hands the list to the caller. Lists and bitmaps
 * are plain byte blocks behind a header, so drawing checks counts and sizes against the block and
 * copies structures out before reading them.
 */
#include "platform/windows/gdi_draw.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "memory/shape.h"
#include "platform/windows/devices.h"
#include "platform/windows/measure.h"

namespace kx {
namespace {

constexpr int32_t pointListHeaderBytes = static_cast<int32_t>(sizeof(EmbedPointList));
constexpr int32_t pointBytes = static_cast<int32_t>(sizeof(Point));
constexpr int32_t bitmapHeaderBytes = static_cast<int32_t>(sizeof(BitmapRecord));
// A new bitmap record is sized this far past its pixels, and this much of it is cleared.
constexpr int32_t bitmapRecordSlack = 46;
// This is larger than the 46 bytes of slack, so a record without pixels is shorter than the
// cleared span, and NewBitmapRecord takes the smaller of the two.
constexpr int32_t bitmapClearedBytes = 48;
constexpr ColorRef black = 0;

// The window-system rectangle of `rectangle`, its edges pinned to what the device calls take.
WindowRect DeviceRect(const Rectangle& rectangle) {
    return {PinToShort(rectangle.left), PinToShort(rectangle.top), PinToShort(rectangle.right),
            PinToShort(rectangle.bottom)};
}

bool Recording(const DeviceRecord* device) {
    // The line list itself is the mode flag: drawing turns into recording as soon as the list is
    // set and back when it is taken. A shape list in recordedShapes has no effect here.
    return device->recordedLines != nullptr;
}

// The point count of a list, bounded by the points its bytes hold.
int32_t StoredPoints(const EmbedPointList& header, int32_t bytes) {
    const int32_t room = bytes < pointListHeaderBytes ? 0 : (bytes - pointListHeaderBytes) / pointBytes;
    // A list that claims 10 points but has bytes for 6 counts as 6, and a negative count becomes
    // 0.
    return std::clamp<int32_t>(header.count, 0, room);
}

// Appends one segment to the device's recorded lines. Nothing of the list is held in use across the growth,
// so that a failure leaves it as it was.
void RecordDeviceSegment(DeviceRecord* device, const Point& from, const Point& to) {
    const MemoryRef list = device->recordedLines;
    // The old size must be read before the growth, since it is what leads from the appended bytes
    // back to the start of the block.
    const int32_t end = GetByteSize(list);
    if (end < pointListHeaderBytes) return;
    const bool heldBefore = GetMemoryAccess(list) > 0;
    auto* added = static_cast<uint8_t*>(AppendMemory(list, 2 * pointBytes, false));
    if (added == nullptr) return;
    // Growing may move the block, so its start is worked out anew from the appended bytes and no
    // earlier address is used.
    uint8_t* bytes = added - end;
    std::memcpy(added, &from, sizeof from);
    std::memcpy(added + pointBytes, &to, sizeof to);
    EmbedPointList header;
    std::memcpy(&header, bytes, sizeof header);
    // The count is in points, not segments, so each segment adds two.
    header.count = static_cast<int16_t>(header.count + 2);
    std::memcpy(bytes, &header, sizeof header);
    // A list that was already in use on entry stays in use, so an outer holder does not lose its
    // hold.
    if (!heldBefore) UnuseMemory(list);
}

// The factor that scales a length of `from` to one of `to`; 0 leaves values alone.
int32_t ScaleFactor(int32_t to, int32_t from) {
    // A list whose stored width or height is 0 has no scale; it gets the neutral factor instead of
    // one with a zero denominator.
    return from == 0 ? 0 : JoinHalves(to, from);
}

void StartList(MemoryGlobals* memory, const Rectangle* rectangle, MemoryRef* slot) {
    const MemoryRef list = kxAllocateNewRef(memory, 1, pointListHeaderBytes, 32, true);
    if (list == nullptr) return;
    auto* header = static_cast<EmbedPointList*>(UseMemory(list));
    header->width = static_cast<int16_t>(rectangle->Width());
    header->height = static_cast<int16_t>(rectangle->Height());
    UnuseMemory(list);
    // The old list goes only once the new one exists, so a failed allocation leaves the slot with
    // what it held.
    DisposeNonNilMemory(*slot);
    *slot = list;
}

// Serves both line and shape lists, since both begin with the same header. A null or too short
// list reports 0 by 0, and either output may be null.
void ListSize(MemoryRef list, int16_t* width, int16_t* height) {
    EmbedPointList header{};
    if (list != nullptr && GetByteSize(list) >= pointListHeaderBytes) {
        std::memcpy(&header, UseMemory(list), sizeof header);
        UnuseMemory(list);
    }
    if (width != nullptr) *width = header.width;
    if (height != nullptr) *height = header.height;
}

// The pixel bits of a bitmap record and their shape, once the header has been checked against the block.
struct BitmapPixels {
    // Points into the record's own block, so it holds only while that block is in use.
    const uint8_t* bits;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    // Distance between stored rows, which may be more than a packed row needs.
    int32_t rowBytes;
};

bool KnownPixelDepth(int32_t bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

// Bytes of one row as the window system's bitmaps take them: padded to 2 bytes.
int32_t PackedRowBytes(int32_t width, int32_t bitsPerPixel) {
    // For example, 10 pixels of 1 bit give 25 / 16 * 2 = 2 bytes, and 3 pixels of 24 bits give 87
    // / 16 * 2 = 10. The product is taken in 64 bits so that a wide row cannot overflow it.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bitsPerPixel + 15) / 16 * 2);
}

// The record's header and pixels as they stand in `bytes` bytes, or false when they do not fit: the header
// and its sizes come from files, so nothing of them is believed before it is checked.
bool CheckBitmapRecord(const uint8_t* record, int32_t bytes, BitmapPixels* pixels) {
    if (bytes < bitmapHeaderBytes) return false;
    BitmapRecord header;
    std::memcpy(&header, record, sizeof header);
    if (header.widthInPixels <= 0 || header.heightInPixels <= 0 || !KnownPixelDepth(header.bitsPerPixel)) return false;
    // MakeBitmap reads a packed row's bytes from every stored row, so a shorter stored row would
    // make it read past the last one. This also refuses zero and negative row sizes, as a packed
    // row has at least 2 bytes here.
    if (header.rowBytes < PackedRowBytes(header.widthInPixels, header.bitsPerPixel)) return false;
    const int64_t extent = static_cast<int64_t>(header.rowBytes) * header.heightInPixels;
    // The first check has made sure that the header fits, so the subtraction cannot go below 0.
    if (extent > bytes - bitmapHeaderBytes) return false;
    *pixels = {record + bitmapHeaderBytes, header.widthInPixels, header.heightInPixels, header.bitsPerPixel,
               header.rowBytes};
    return true;
}

// A bitmap of the pixels. Rows are stored further apart than the window system takes them, so they are
// packed into a scratch copy first; null when that or the bitmap cannot be had.
HBITMAP MakeBitmap(const BitmapPixels& pixels) {
    const int32_t packed = PackedRowBytes(pixels.width, pixels.bitsPerPixel);
    // Rows that are already packed can be handed over in place, without a scratch copy.
    if (packed == pixels.rowBytes) {
        return CreateBitmap(pixels.width, pixels.height, 1, static_cast<UINT>(pixels.bitsPerPixel), pixels.bits);
    }
    const HGLOBAL scratch = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(packed) * pixels.height);
    if (scratch == nullptr) return nullptr;
    auto* rows = static_cast<uint8_t*>(GlobalLock(scratch));
    HBITMAP bitmap = nullptr;
    if (rows != nullptr) {
        for (int32_t row = 0; row < pixels.height; ++row) {
            std::memcpy(rows + static_cast<size_t>(row) * packed,
                        pixels.bits + static_cast<size_t>(row) * pixels.rowBytes, static_cast<size_t>(packed));
        }
        bitmap = CreateBitmap(pixels.width, pixels.height, 1, static_cast<UINT>(pixels.bitsPerPixel), rows);
        GlobalUnlock(scratch);
    }
    // CreateBitmap copies the bits, so the scratch block can go at once. It is freed here also
    // when it could not be locked, in which case the bitmap is still null.
    GlobalFree(scratch);
    return bitmap;
}

// Paint ORs the source into what is there and invert XORs it; every other mode overwrites.
DWORD RasterOperation(TransferMode mode) {
    switch (mode) {
        case TransferMode::paint: return SRCPAINT;
        case TransferMode::invert: return SRCINVERT;
        default: return SRCCOPY;
    }
}

void BlitBitmap(DeviceContext dc, HBITMAP bitmap, const Rectangle& source, const Rectangle& destination,
                DWORD operation) {
    const HDC memoryDc = CreateCompatibleDC(dc);
    const HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    const WindowRect to = DeviceRect(destination);
    // Equal sizes are copied pixel for pixel; stretching is kept for the case that needs it.
    if (source.Width() == destination.Width() && source.Height() == destination.Height()) {
        BitBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memoryDc, 0, 0, operation);
    } else {
        StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memoryDc, 0, 0,
                   PinToShort(source.Width()), PinToShort(source.Height()), operation);
    }
    // The bitmap has to leave the memory context before the caller deletes it, because the window
    // system does not delete a bitmap that is still selected.
    if (previous != nullptr) SelectObject(memoryDc, previous);
    DeleteDC(memoryDc);
}

// Brings one edge of a shape-list record to the destination: scaled by `factor` about `about`.
void ScaleEdge(int32_t factor, int32_t about, int32_t* edge) {
    ScaleLong(factor, about, edge);
}

// Expects a rectangle already moved to the destination's origin. With a list 100 wide, drawn 200
// wide at left 10, a record from 20 to 40 arrives as 30 to 50. Normal scaling makes it 50 to 90,
// scaleSizeOnly keeps the left edge and gives 30 to 70, and fixedAcross leaves 30 to 50.
void PlaceAcross(Rectangle* placed, ShapeListFlags flags, int32_t factor, const Rectangle& destination) {
    if (!Has(flags, ShapeListFlags::fixedAcross)) {
        if (Has(flags, ShapeListFlags::scaleSizeOnly)) {
            ScaleEdge(factor, placed->left, &placed->right);
        } else {
            ScaleEdge(factor, destination.left, &placed->left);
            ScaleEdge(factor, destination.left, &placed->right);
        }
    }
    // The extend flags come after the scaling and replace its result, and they apply to fixed
    // records too.
    if (Has(flags, ShapeListFlags::extendToRight)) placed->right = destination.right;
    if (Has(flags, ShapeListFlags::extendToLeft)) placed->left = destination.left;
}

// The same rules as PlaceAcross on the vertical axis, with the top in the part of the left edge.
void PlaceDown(Rectangle* placed, ShapeListFlags flags, int32_t factor, const Rectangle& destination) {
    if (!Has(flags, ShapeListFlags::fixedDown)) {
        if (Has(flags, ShapeListFlags::scaleSizeOnly)) {
            ScaleEdge(factor, placed->top, &placed->bottom);
        } else {
            ScaleEdge(factor, destination.top, &placed->top);
            ScaleEdge(factor, destination.top, &placed->bottom);
        }
    }
    if (Has(flags, ShapeListFlags::extendToBottom)) placed->bottom = destination.bottom;
    if (Has(flags, ShapeListFlags::extendToTop)) placed->top = destination.top;
}

// Draws one record of a shape list at its place; `width` is the current line width, which a record may change.
void DrawShapeRecord(DeviceRecord* device, const ShapeListRecord& record, std::span<const uint8_t> extra,
                     const Rectangle& placed, int32_t* width) {
    // Types 0 to 3 double as the frame kind, so the type is passed on to the frame and fill calls
    // as it stands.
    const auto kind = static_cast<FrameKind>(record.type);
    switch (record.type) {
        case 0:
        case 1:
        case 2:
        case 3:
            // This compares the whole low byte rather than testing one bit: a record is framed
            // when frame is the sole flag there, and filled otherwise.
            if ((record.flags & 0xFF) == Raw(ShapeListFlags::frame)) {
                FrameDeviceRect(device, &placed, record.value, kind, *width);
            } else {
                FillRectColor(device, &placed, record.value, kind, black);
            }
            break;
        // The bytes after the record are a complete point list with its own header, scaled into
        // the record's placed rectangle.
        case static_cast<int16_t>(ShapeListType::pointList): DrawPointList(device, extra, &placed, *width); break;
        case static_cast<int16_t>(ShapeListType::diagonal): {
            const Point from = placed.TopLeft();
            const Point to = placed.BottomRight();
            DrawDeviceLine(device, &from, &to, black, *width);
            break;
        }
        case static_cast<int16_t>(ShapeListType::lineWidth): *width = placed.top; break;
        default: break;
    }
}

}  // namespace

void DrawDeviceString(DeviceRecord*, const Point*, const uint8_t*, int32_t, int32_t) {}

int16_t DeviceStringWidth(DeviceRecord* device, const uint8_t* text, int32_t length) {
    const DeviceContext dc = UseDeviceDC(device);
    const int16_t width = kxTextWidth(dc, text, length);
    UnuseDeviceDC(device);
    return width;
}

void DrawDeviceLine(DeviceRecord* device, const Point* from, const Point* to, ColorRef color, int32_t width) {
    // A recorded segment keeps its two end points but neither colour nor width; the replay
    // supplies both.
    if (Recording(device)) {
        RecordDeviceSegment(device, *from, *to);
        return;
    }
    // Width 0 stands for the thinnest line, since it would otherwise give an empty rectangle.
    if (width == 0) width = 1;
    Rectangle line;
    // A line is a bar that grows right and down from its points, and its far end is extended by
    // the width so that bars meeting at a corner fill it. From v 10 to v 20 at h 5 with width 2,
    // the bar covers v 10 to 22 and h 5 to 7. The end points may come in either order.
    if (from->h == to->h) {
        line = {std::min(from->v, to->v), from->h, std::max(from->v, to->v) + width, from->h + width};
    } else {
        line = {from->v, std::min(from->h, to->h), from->v + width, std::max(from->h, to->h) + width};
    }
    // The hilite shape gathers the bar as an area, so the colour plays no part and nothing reaches
    // the context.
    if (device->hiliteShape != nullptr) {
        AddRectToShape(device->hiliteShape, &line);
        return;
    }
    const WindowRect rect = DeviceRect(line);
    const HBRUSH brush = CreateSolidBrush(color);
    // The pen has the brush's colour, so outline and inside come out as one solid bar.
    const HPEN pen = CreatePen(PS_SOLID, 1, color);
    const HGDIOBJ oldBrush = SelectObject(device->dc, brush);
    const HGDIOBJ oldPen = SelectObject(device->dc, pen);
    ::Rectangle(device->dc, rect.left, rect.top, rect.right, rect.bottom);
    // Both objects must be out of the context before they are deleted, so the previous ones go
    // back first.
    if (oldBrush != nullptr) SelectObject(device->dc, oldBrush);
    if (oldPen != nullptr) SelectObject(device->dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// The unnamed value is ignored and the frame is black. The width matters only for recording; on
// the context FrameRect draws a border one unit thick.
void FrameDeviceRect(DeviceRecord* device, const Rectangle* rectangle, int32_t, FrameKind kind, int32_t width) {
    if (Recording(device)) {
        if (kind == FrameKind::notRecorded) return;
        // Lines grow right and down when drawn, so the right and bottom sides are moved in by the
        // width. For a rectangle 20 wide and 10 high at the origin with width 2, they lie at 18
        // and 8, and a replay at the same size and width ends exactly at 20 and 10.
        const int32_t right = rectangle->right - width;
        const int32_t bottom = rectangle->bottom - width;
        const Point corners[5] = {{rectangle->top, rectangle->left},
                                  {rectangle->top, right},
                                  {bottom, right},
                                  {bottom, rectangle->left},
                                  {rectangle->top, rectangle->left}};
        // The first corner is repeated as the fifth, so the four segments close the outline.
        for (int side = 0; side < 4; ++side) RecordDeviceSegment(device, corners[side], corners[side + 1]);
        return;
    }
    const HBRUSH brush = CreateSolidBrush(black);
    if (kind == FrameKind::plain) {
        const WindowRect rect = DeviceRect(*rectangle);
        FrameRect(device->dc, &rect, brush);
    }
    DeleteObject(brush);
}

void FrameRectColor(DeviceRecord* device, const Rectangle* rectangle, ColorRef color, int32_t) {
    const WindowRect rect = DeviceRect(*rectangle);
    const HBRUSH brush = CreateSolidBrush(color);
    FrameRect(device->dc, &rect, brush);
    DeleteObject(brush);
}

void FillRectColor(DeviceRecord* device, const Rectangle* rectangle, int32_t, FrameKind kind, ColorRef color) {
    // A line list holds nothing but segments, so a fill leaves no trace in a recording.
    if (Recording(device) || kind != FrameKind::plain) return;
    const WindowRect rect = DeviceRect(*rectangle);
    // The high byte of a colour value can carry palette flags; clearing it makes the brush a plain
    // RGB one.
    const HBRUSH brush = CreateSolidBrush(color & 0x00FFFFFF);
    FillRect(device->dc, &rect, brush);
    DeleteObject(brush);
}

void DrawBitmapRecord(DeviceRecord* device, MemoryRef record, const Rectangle* source, const Rectangle* destination,
                      TransferMode mode) {
    if (Recording(device) || record == nullptr) return;
    const int32_t bytes = GetByteSize(record);
    // The record stays in use until the drawing is done, because the checked pixels are read
    // straight from its block.
    const auto* stored = static_cast<const uint8_t*>(UseMemory(record));
    BitmapPixels pixels{};
    if (stored != nullptr && CheckBitmapRecord(stored, bytes, &pixels)) {
        // Rectangles are given as top, left, bottom, right, so the height comes before the width.
        const Rectangle whole{0, 0, pixels.height, pixels.width};
        const DeviceContext dc = UseDeviceDC(device);
        if (const HBITMAP bitmap = MakeBitmap(pixels)) {
            BlitBitmap(dc, bitmap, source != nullptr ? *source : whole, *destination, RasterOperation(mode));
            DeleteObject(bitmap);
        }
        UnuseDeviceDC(device);
    }
    UnuseMemory(record);
}

void DrawEmbedPointList(DeviceRecord* device, MemoryRef list, const Rectangle* destination, int32_t width) {
    if (list == nullptr) return;
    const int32_t bytes = GetByteSize(list);
    const auto* stored = static_cast<const uint8_t*>(UseMemory(list));
    DrawPointList(device, std::span(stored, static_cast<size_t>(bytes)), destination, width);
    UnuseMemory(list);
}

void DrawPointList(DeviceRecord* device, std::span<const uint8_t> list, const Rectangle* destination, int32_t width) {
    const auto bytes = static_cast<int32_t>(list.size());
    if (bytes < pointListHeaderBytes) return;
    EmbedPointList header;
    std::memcpy(&header, list.data(), sizeof header);
    const int32_t count = StoredPoints(header, bytes);
    // A header without extent gives no scale, and fewer than two points make no segment.
    if (header.width == 0 || header.height == 0 || count < 2) return;
    // At equal size the factor stays 0, so the coordinates pass through unscaled.
    const int32_t across = destination->Width() == header.width ? 0 : ScaleFactor(destination->Width(), header.width);
    const int32_t down = destination->Height() == header.height ? 0 : ScaleFactor(destination->Height(), header.height);
    const uint8_t* points = list.data() + pointListHeaderBytes;
    // Points are taken in pairs, not as a connected path: five points draw two segments, and the
    // odd last one is skipped.
    for (int32_t index = 0; index + 1 < count; index += 2) {
        Point ends[2];
        std::memcpy(ends, points + static_cast<size_t>(index) * pointBytes, sizeof ends);
        // Points are relative to the list's own origin, so they are scaled about 0 first and then
        // moved. With a list 100 wide, drawn 200 wide at left 10, h 30 becomes 60 and then 70.
        for (Point& end : ends) {
            ScaleLong(across, 0, &end.h);
            ScaleLong(down, 0, &end.v);
            end.h += destination->left;
            end.v += destination->top;
        }
        DrawDeviceLine(device, &ends[0], &ends[1], black, width);
    }
}

RegionHandle SetDeviceClipRect(DeviceRecord* device, const Rectangle* rectangle, const Rectangle* second) {
    const DeviceContext dc = device->dc;
    // GetClipRgn fills a region that must already exist and returns 1 when the context has a clip.
    // In every other case the result is null, which RestoreDeviceClip takes as no clipping.
    RegionHandle previous = CreateRectRgn(0, 0, 0, 0);
    if (previous != nullptr && GetClipRgn(dc, previous) != 1) {
        DeleteObject(previous);
        previous = nullptr;
    }
    Rectangle clip = *rectangle;
    // Rectangles that do not meet give an empty clip, which suppresses all drawing rather than
    // allowing it everywhere.
    if (second != nullptr && !SectRectangle(rectangle, second, &clip)) clip = {};
    WindowRect rect = DeviceRect(clip);
    // A clip region is in the device's own units, while the rectangle is in those of the drawing, which a
    // scaled mapping or a moved origin sets apart. A context that cannot map (a metafile) keeps them as given.
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    if (LPtoDP(dc, corners, 2)) {
        // A mapping with a reversed axis swaps the corners, so they are put in order again.
        rect = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    }
    const HRGN region = CreateRectRgnIndirect(&rect);
    SelectClipRgn(dc, region);
    // SelectClipRgn works with a copy, so this region is no longer needed.
    DeleteObject(region);
    return previous;
}

// Takes over the region from SetDeviceClipRect and deletes it, so each saved region may be given
// back once. Null removes the clip.
void RestoreDeviceClip(DeviceRecord* device, RegionHandle previous) {
    SelectClipRgn(device->dc, previous);
    if (previous != nullptr) DeleteObject(previous);
}

// If the list cannot be allocated, the device keeps its former state, so a device that was not
// recording goes on drawing to its context.
void StartRecordingLines(MemoryGlobals* memory, const Rectangle* rectangle, DeviceRecord* device) {
    StartList(memory, rectangle, &device->recordedLines);
}

// The caller owns the returned list, which is null when no recording was under way. Clearing the
// field is what makes later lines reach the context or hilite shape again.
MemoryRef TakeRecordedLines(DeviceRecord* device) {
    const MemoryRef list = device->recordedLines;
    device->recordedLines = nullptr;
    return list;
}

void GetPointListSize(MemoryRef list, int16_t* width, int16_t* height) {
    ListSize(list, width, height);
}

void StartRecordingShapes(MemoryGlobals* memory, const Rectangle* rectangle, DeviceRecord* device) {
    StartList(memory, rectangle, &device->recordedShapes);
}

MemoryRef TakeRecordedShapes(DeviceRecord* device) {
    const MemoryRef list = device->recordedShapes;
    device->recordedShapes = nullptr;
    return list;
}

void GetShapeListSize(MemoryRef list, int16_t* width, int16_t* height) {
    ListSize(list, width, height);
}

void DrawRecordedShapes(DeviceRecord* device, MemoryRef list, const Rectangle* destination, Bool16 scaleAcross,
                        Bool16 scaleDown, Bool16 clip) {
    if (list == nullptr) return;
    const int32_t bytes = GetByteSize(list);
    // Tested before the clip is changed, so that this early return has nothing to restore.
    if (bytes < pointListHeaderBytes) return;
    const RegionHandle previousClip = clip ? SetDeviceClipRect(device, destination, nullptr) : nullptr;
    const auto* stored = static_cast<const uint8_t*>(UseMemory(list));
    EmbedPointList header;
    std::memcpy(&header, stored, sizeof header);
    const int32_t across = ScaleFactor(destination->Width(), header.width);
    const int32_t down = ScaleFactor(destination->Height(), header.height);
    constexpr auto recordBytes = static_cast<int32_t>(sizeof(ShapeListRecord));
    // The line width carries over from record to record until a lineWidth record changes it.
    int32_t width = 1;
    int32_t offset = pointListHeaderBytes;
    for (int32_t index = 0; index < header.count && offset <= bytes - recordBytes; ++index) {
        ShapeListRecord record;
        std::memcpy(&record, stored + offset, sizeof record);
        // A record's length includes its fixed part. A shorter one would make the extra bytes
        // negative in number and a longer one would run past the block; either way the next record
        // cannot be found, so the rest of the list is dropped.
        if (record.length < recordBytes || record.length > bytes - offset) break;
        Rectangle placed = record.bounds;
        // Moving to the destination comes before scaling, because PlaceAcross and PlaceDown scale
        // about the destination's own edges.
        OffsetRectangle(&placed, destination->left, destination->top);
        const auto flags = static_cast<ShapeListFlags>(record.flags);
        if (scaleAcross) PlaceAcross(&placed, flags, across, *destination);
        if (scaleDown) PlaceDown(&placed, flags, down, *destination);
        const std::span extra(stored + offset + recordBytes, static_cast<size_t>(record.length - recordBytes));
        DrawShapeRecord(device, record, extra, placed, &width);
        offset += record.length;
    }
    UnuseMemory(list);
    // Without the test, the null of an unclipped call would remove a clip the caller had set.
    if (clip) RestoreDeviceClip(device, previousClip);
}

int32_t BitmapRowBytes(int32_t width, int32_t bitsPerPixel) {
    // This comes to twice the packed row plus 4 bytes: 10 pixels of 1 bit take 41 / 16 * 4 = 8
    // bytes against 2 packed. Rows made this way therefore pass the check in CheckBitmapRecord and
    // go through the scratch copy in MakeBitmap.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bitsPerPixel + 31) / 16 * 4);
}

BitmapRecord* NewBitmapRecord(DeviceRecord* device, const Rectangle* rectangle, int16_t bitsPerPixel, MemoryRef,
                              int32_t value, int16_t fillIndex, MemoryRef block) {
    const int32_t width = std::max(rectangle->Width(), 0);
    const int32_t height = std::max(rectangle->Height(), 0);
    const int32_t depth = std::max<int32_t>(bitsPerPixel, 0);
    const int32_t rowBytes = BitmapRowBytes(width, depth);
    // The 16-bit row size is often the tightest limit: at 8 bits, 16380 pixels take 32764 bytes,
    // while one pixel more takes 32768 and is refused.
    const int64_t pixelBytes = static_cast<int64_t>(rowBytes) * height;
    // The header keeps each of these in 16 bits; a record that cannot say its own size is refused.
    if (width > INT16_MAX || height > INT16_MAX || rowBytes > INT16_MAX || pixelBytes > INT32_MAX - bitmapRecordSlack) {
        RaiseFailure(GetMemoryGlobals(block), FailureCode::outOfMemory, block);
        return nullptr;
    }
    const auto size = static_cast<int32_t>(pixelBytes) + bitmapRecordSlack;
    SetMemorySize(block, size);
    // The resize returns nothing that is looked at here, so the size is read back to see whether
    // it took place.
    if (GetByteSize(block) != size) return nullptr;
    // On success the block is left in use, since the returned pointer goes into it; letting it go
    // is up to the caller.
    auto* bytes = static_cast<uint8_t*>(UseMemory(block));
    std::memset(bytes, 0, static_cast<size_t>(std::min(size, bitmapClearedBytes)));
    BitmapRecord header{};
    header.version = bitmapRecordVersion;
    // The device packs its horizontal resolution in the low half and the vertical one in the high
    // half, and both become 16.16 values. 0x00480060 gives 96.0 across and 72.0 down.
    header.resolutionH = static_cast<Fixed>(static_cast<uint32_t>(device->resolution) << 16);
    header.resolutionV = static_cast<Fixed>(static_cast<uint32_t>(device->resolution) & 0xFFFF0000u);
    header.bounds = *rectangle;
    header.widthInPixels = static_cast<int16_t>(width);
    header.heightInPixels = static_cast<int16_t>(height);
    header.bitsPerPixel = bitsPerPixel;
    header.rowBytes = static_cast<int16_t>(rowBytes);
    header.colorTableSlot = 0;
    header.makerValue = value;
    std::memcpy(bytes, &header, sizeof header);
    uint8_t fill = 0;
    if (depth > 0 && depth <= 8) {
        const auto mask = static_cast<uint32_t>((1 << depth) - 1);
        // The index is repeated until it fills a byte, so that one memset colours every pixel:
        // index 3 at 4 bits gives 0x33, and index 1 at 1 bit gives 0xFF. Depths above 8 are filled
        // with 0.
        for (int32_t shift = 0; shift + depth <= 8; shift += depth) {
            fill = static_cast<uint8_t>(fill | (static_cast<uint32_t>(fillIndex) & mask) << shift);
        }
    }
    std::memset(bytes + bitmapHeaderBytes, fill, static_cast<size_t>(pixelBytes));
    return reinterpret_cast<BitmapRecord*>(bytes);
}

void ColorRefToEngineColor(ColorRef color, EngineColor* out) {
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 128 becomes
    // 0x8080. EngineColorToColorRef keeps the high byte and so gets the same colour back.
    out->red = static_cast<uint16_t>(GetRValue(color) * 257);
    out->green = static_cast<uint16_t>(GetGValue(color) * 257);
    out->blue = static_cast<uint16_t>(GetBValue(color) * 257);
}

ColorRef EngineColorToColorRef(const EngineColor* color) {
    return RGB(color->red >> 8, color->green >> 8, color->blue >> 8);
}

int32_t ColorGreyLevel(ColorRef color) {
    // A plain average without weights for the eye: pure red gives 85.
    return (GetRValue(color) + GetGValue(color) + GetBValue(color)) / 3;
}

namespace {

// Keeps a shaded channel visibly apart from where it started.
int32_t ContrastColorComponent(int32_t shaded, int32_t original) {
    constexpr int32_t least = 24;
    if (shaded - original >= least || original - shaded >= least) return shaded;
    // The direction depends on the original alone, so 100 shaded to 90 becomes 124 and 200 shaded
    // to 190 becomes 176. Splitting at 129 keeps the result within 0 to 255.
    return original < 129 ? original + least : original - least;
}

}  // namespace

ColorRef ShadeEngineColor(const EngineColor* color, int16_t percent) {
    const int32_t original[3] = {color->red >> 8, color->green >> 8, color->blue >> 8};
    int32_t channel[3] = {original[0], original[1], original[2]};
    // A dark colour is lifted as a whole, so that a shade of it can still be told from it.
    constexpr int32_t darkest = 32;
    for (int32_t index = 0; index < 3; ++index) {
        if (channel[index] >= darkest) continue;
        const int32_t lift = darkest - channel[index];
        // Adding the same lift to all three keeps their differences, and later channels are tested
        // after earlier lifts: 200, 20, 10 becomes 212, 32, 22 and then 222, 42, 32. A channel may
        // pass 255 here; the cap comes with the shading.
        for (int32_t& each : channel) each += lift;
    }
    // A positive percentage brightens, so 25 means 125 percent; a negative one names the share
    // that is kept, so -75 means 75 percent.
    const int32_t numerator = percent >= 0 ? 100 + percent : -percent;
    int32_t shaded[3];
    for (int32_t index = 0; index < 3; ++index) {
        // The contrast is measured against the colour before the lift. Black at -50 is lifted to
        // 32, shaded to 16 and, being within 24 of 0, ends at 24.
        shaded[index] = ContrastColorComponent(std::min(channel[index] * numerator / 100, 255), original[index]);
    }
    return RGB(shaded[0], shaded[1], shaded[2]);
}

}  // namespace kx
