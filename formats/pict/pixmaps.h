// The pixel images of pictures: one-bit bitmaps and pixel maps of 1, 2, 4 or 8 bits with a colour table or
// of 16 or 32 bits of direct colour, packed or not, drawn into the metafile as device-independent bitmaps.
//
// Every size is checked before anything is allocated: the row length must hold the image's width, the
// colour table must suit the pixel size, and the unpacked image can be no larger than the bytes left could
// make. Runs are cut at the end of their row.
#pragma once

#include "formats/pict/converter.h"

namespace kx {

// The image opcodes bitsRect, packBitsRect and directBitsRect (after its base-address long), and with
// `withRegion` bitsRgn, packBitsRgn and directBitsRgn: reads the image and draws it unless `drop` (a
// version 1 picture's direct images are read and dropped). 0, or 1 when the image is malformed or its
// palette cannot be made. `unpacked` is set for bitsRect, whose rows are never packed. Raises outOfMemory.
int16_t DoPictBitsRect(PictCursor* cursor, PictDrawState* state, bool unpacked, bool drop);
int16_t DoPictBitsRgn(PictCursor* cursor, PictDrawState* state, bool unpacked, bool drop);

// Rows of 2-bit pixels widened to 4 bits: each source byte gives two.
void ExpandTwoBitRows(uint8_t* destination, const uint8_t* source, int32_t count);
// Big-endian 16-bit pixels of three 5-bit components widened to 3 bytes each, blue, green, red.
void ExpandSixteenBitRows(uint8_t* destination, const uint8_t* source, int32_t pixels);

}  // namespace kx
