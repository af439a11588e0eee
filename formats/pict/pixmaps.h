// The pixel images of pictures: one-bit bitmaps and pixel maps of 1, 2, 4 or 8 bits with a colour table or
// of 16 or 32 bits of direct colour, packed or not, drawn into the metafile as device-independent bitmaps.
//
// Every size is checked before anything is allocated: the row length must hold the image's width, the
// colour table must suit the pixel size, and the unpacked image can be no larger than the bytes left could
// make. Runs are cut at the end of their row.
#pragma once

#include "formats/pict/converter.h"

namespace kx {

// How a pixel map's rows are stored: packed by byte runs, as they stand, as three bytes a pixel without the
// unused fourth, packed by 16-bit runs, or packed one component plane after another.
enum class PictPackType : int16_t { bytes = 0, none = 1, dropPad = 2, words = 3, planes = 4 };

// The description of an image as read. Its blocks live in the cursor's scratch slots (pictColorSlot: the
// colour table as RGBQUADs; pictDataSlot: the pixel data, rows top first), so that DisposePictRecord or a
// failure raised midway frees them.
struct PictImage {
    bool pixelMap;
    int32_t rowBytes;  // the length of a row in the picture, without the flag bit
    Rectangle bounds;
    PictPackType packType;
    int16_t pixelType;  // 0 for indexed colour
    int16_t pixelSize;
    int32_t colorCount;  // entries of the colour table
    Rectangle source;
    Rectangle destination;
    int16_t mode;
    Rectangle maskBounds;  // of the mask region, kept but not drawn with
    int32_t dataRowBytes;  // the length of a row as held in the data block
    bool triples;          // 32-bit pixels held as three bytes, blue, green, red
};

// The image opcodes bitsRect, packBitsRect and directBitsRect (after its base-address long), and bitsRgn,
// packBitsRgn and directBitsRgn with their mask region: reads the image and draws it. 0, or 1 when the image
// is malformed or its palette cannot be made. `unpacked` is set for the bits opcodes, whose rows are never
// packed. The image's blocks are released on every path. Raises outOfMemory.
int16_t DoPictBitsRect(PictCursor* cursor, PictDrawState* state, bool unpacked);
int16_t DoPictBitsRgn(PictCursor* cursor, PictDrawState* state, bool unpacked);

// Read a bitmap (the next word's top bit clear) into `image` and its data block: row bytes, bounds, source
// and destination, mode, the mask region for the Rgn form, and the rows. 0, or 1 when it is malformed or
// ends early. Raises outOfMemory.
int16_t ReadPictBitsRect(PictCursor* cursor, PictImage* image, bool unpacked);
int16_t ReadPictBitsRgn(PictCursor* cursor, PictImage* image, bool unpacked);
// The same for a pixel map (the top bit set), with its colour table when it has indexed colour.
int16_t ReadPictPixRect(PictCursor* cursor, PictImage* image);
int16_t ReadPictPixRgn(PictCursor* cursor, PictImage* image);
// Reads a pixel map's rows into `buffer` (image->dataRowBytes a row) by its pack type: 0, or 1 when they
// run past the end.
int16_t ReadPictPixelData(PictCursor* cursor, uint8_t* buffer, const PictImage& image);

// The unpackers fill the image's rows of `rowLength` bytes in `buffer`, each row's packed length coming
// first as a word with `wordCounts`, else as a byte. Runs are a flag n, then n + 1 units as they stand for
// n >= 0, or one unit written 1 - n times for n < 0; -128 is passed over. 0, or 1 when the data runs past
// the end.
// Units of a byte; a row's count is read again while it is 0, and the runs go on until the row is full.
int16_t UnpackPictByteRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                           int32_t rowLength);
// Units of a 16-bit pixel, high byte first; otherwise as UnpackPictByteRows.
int16_t UnpackPictWordRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                           int32_t rowLength);
// Byte runs bounded by the row's count, going to one component plane after another, each as wide as the
// image: plane 0 to the red byte of each three-byte pixel (blue, green, red), 1 to green, 2 to blue; further
// planes are dropped.
int16_t UnpackPictPlaneRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                            int32_t rowLength);
// A bitmap's rows of `rowBytes`: as they stand when `unpacked` or when the rows are shorter than 8 bytes,
// else as UnpackPictByteRows.
int16_t UnpackPictBitMapRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                             int32_t rowBytes, bool unpacked);

// Rows of 2-bit pixels widened to 4 bits: each source byte gives two.
void ExpandTwoBitRows(uint8_t* destination, const uint8_t* source, int32_t count);
// Big-endian 16-bit pixels of three 5-bit components widened to 3 bytes each, blue, green, red.
void ExpandSixteenBitRows(uint8_t* destination, const uint8_t* source, int32_t pixels);

}  // namespace kx
