// Drawing routines of embedded objects, borders and page frames on a device: lines drawn as filled rectangles,
// frames and fills, bitmap records and point lists, a rectangular clip, and the colour arithmetic of 3-D
// borders.
//
// They draw on the device's context as it stands (DeviceRecord::dc), with colours as given: no palette flag is
// added. While DeviceRecord::recordedLines is set, the line and frame routines append their segments to that
// point list instead of drawing, and the fill and bitmap routines draw nothing.
#pragma once

#include <cstdint>
#include <span>

#include "kxtext/base.h"
#include "kxtext/device.h"
#include "kxtext/embed.h"

namespace kx {

// Kinds of frame, fill and shape-list record; only `plain` draws on the device.
enum class FrameKind : int16_t {
    plain = 0,
    notRecorded = 3,  // not even recorded as segments
};

// DrawBitmapRecord's transfer modes; every other mode copies.
enum class TransferMode : int16_t {
    copy = 5,
    paint = 6,   // ORed onto what is there
    invert = 7,  // XORed
};

// The form of one record of a shape list, after the list's header.
struct ShapeListRecord {
    int16_t type;
    uint16_t flags;
    int32_t value;
    Rectangle bounds;
    int32_t length;  // bytes of the record, the offset of the next
};
static_assert(sizeof(ShapeListRecord) == 28);

// ShapeListRecord::flags.
enum class ShapeListFlags : uint16_t {
    frame = 0x0001,  // the low byte: 1 frames the rectangle, anything else fills it
    extendToRight = 0x1000,
    extendToLeft = 0x0800,
    extendToTop = 0x0400,
    extendToBottom = 0x0200,
    scaleSizeOnly = 0x2000,  // the far edges are scaled about the near ones, which stay in place
    fixedAcross = 0x4000,
    fixedDown = 0x8000,
};
template <>
inline constexpr bool isFlagSet<ShapeListFlags> = true;

// ShapeListRecord::type.
enum class ShapeListType : int16_t {
    pointList = 4,   // an EmbedPointList follows the record's fields
    diagonal = 5,    // a line from the rectangle's top left to its bottom right
    lineWidth = 10,  // the rectangle's top becomes the width of what follows
};

// Draws nothing: the labels of embed boxes are not shown.
void DrawDeviceString(DeviceRecord* device, const Point* point, const uint8_t* text, int32_t length, int32_t value);
// The width of the bytes in the font selected in the device's context.
int16_t DeviceStringWidth(DeviceRecord* device, const uint8_t* text, int32_t length);

// A horizontal line at from's vertical position or, when both points have the same horizontal position, a
// vertical one, `width` thick (0 counts as 1), filled with a brush and pen of `color`. While the device
// collects a highlight shape, the line's rectangle is added to it instead. Raises outOfMemory only while
// recording or collecting.
void DrawDeviceLine(DeviceRecord* device, const Point* from, const Point* to, ColorRef color, int32_t width);
// Kind plain frames the rectangle one pixel wide in black; other kinds draw nothing. While recording, every
// kind but notRecorded appends the four sides, inset by the width.
void FrameDeviceRect(DeviceRecord* device, const Rectangle* rectangle, int32_t inset, FrameKind kind, int32_t width);
// Frames the rectangle one pixel wide in the colour, whatever the width.
void FrameRectColor(DeviceRecord* device, const Rectangle* rectangle, ColorRef color, int32_t width);
// Kind plain fills the rectangle with the colour's low 24 bits; other kinds, and recording, fill nothing.
void FillRectColor(DeviceRecord* device, const Rectangle* rectangle, int32_t value, FrameKind kind, ColorRef color);

// Draws the bitmap record in `record` (a block of bytes: a BitmapRecord, then the pixels) from `source`
// (the whole bitmap for null) into `destination`, stretched when the sizes differ. Nothing is drawn while
// recording, or when the header's size, bits per pixel or pixel extent do not fit the block.
void DrawBitmapRecord(DeviceRecord* device, MemoryRef record, const Rectangle* source, const Rectangle* destination,
                      TransferMode mode);
// Draws a point list's segments in black, scaled from the list's area into `destination`.
void DrawEmbedPointList(DeviceRecord* device, MemoryRef list, const Rectangle* destination, int32_t width);
// The same on the bytes of a list: nothing unless the area is not empty and two points are there; points the
// bytes do not hold are not read.
void DrawPointList(DeviceRecord* device, std::span<const uint8_t> list, const Rectangle* destination, int32_t width);

// Makes the rectangle, or its intersection with `second` when that is given, the clip of the device's
// context. Answers what RestoreDeviceClip needs to put the earlier clip back: a copy of it, or null when the
// context had none.
RegionHandle SetDeviceClipRect(DeviceRecord* device, const Rectangle* rectangle, const Rectangle* second);
// Ends a clip that SetDeviceClipRect set: the earlier clip comes back and `previous` is deleted.
void RestoreDeviceClip(DeviceRecord* device, RegionHandle previous);

// Line recording: the device gets a new, empty point list of the rectangle's size, and until the list is
// taken the line and frame routines record into it. The caller owns the list taken (null when none was
// recorded). Start raises outOfMemory.
void StartRecordingLines(MemoryGlobals* memory, const Rectangle* rectangle, DeviceRecord* device);
MemoryRef TakeRecordedLines(DeviceRecord* device);
// The area of a point list or shape list; either output may be null.
void GetPointListSize(MemoryRef list, int16_t* width, int16_t* height);
// The same three for DeviceRecord::recordedShapes, which nothing in the engine adds to.
void StartRecordingShapes(MemoryGlobals* memory, const Rectangle* rectangle, DeviceRecord* device);
MemoryRef TakeRecordedShapes(DeviceRecord* device);
void GetShapeListSize(MemoryRef list, int16_t* width, int16_t* height);
// Draws a shape list into `destination`, scaling the records across and down as asked; with `clip`, clipped to
// the destination. Records that run past the list's bytes end the walk.
void DrawRecordedShapes(DeviceRecord* device, MemoryRef list, const Rectangle* destination, Bool16 scaleAcross,
                        Bool16 scaleDown, Bool16 clip);

// Sizes `block` (of 1-byte records) to a bitmap record for the rectangle at `bitsPerPixel` and fills its pixels
// with `fillIndex` (for 8 bits per pixel or fewer; 0 otherwise). The colour table is the caller's to keep
// beside the record: the record's colour-table slot is written 0. Answers the header with the block in use.
// Raises outOfMemory.
BitmapRecord* NewBitmapRecord(DeviceRecord* device, const Rectangle* rectangle, int16_t bitsPerPixel,
                              MemoryRef colorTable, int32_t value, int16_t fillIndex, MemoryRef block);
// Row bytes of a bitmap record as they are stored: twice what the pixels need, and a multiple of 4.
int32_t BitmapRowBytes(int32_t width, int32_t bitsPerPixel);

// Each 8-bit channel c becomes c * 257 in red, green and blue; the reserved word is left alone.
void ColorRefToEngineColor(ColorRef color, EngineColor* out);
// The high byte of each of red, green and blue.
ColorRef EngineColorToColorRef(const EngineColor* color);
// The average of the colour's red, green and blue bytes.
int32_t ColorGreyLevel(ColorRef color);
// The shade of a 3-D border: the channels raised so that none is below 32, scaled by (100 + percent) / 100
// (by -percent / 100 for a negative percent), capped at 255 and kept at least 24 from where they started.
ColorRef ShadeEngineColor(const EngineColor* color, int16_t percent);

}  // namespace kx
