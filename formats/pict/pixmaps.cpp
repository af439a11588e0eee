/*
 * Reads a picture's image record, unpacks its pixels, and draws them through the window system as
 * a bottom-up bitmap. DoPictBits takes the top bit of the first word to choose between the bitmap
 * and pixel map readers, which fill a PictImage and leave their blocks in the cursor's scratch
 * slots. The matching drawer then converts the rows, makes a palette and stretches the bits onto
 * the device context. The readers check format and size before they allocate pixel data, and the
 * unpackers and converters rely on those checks. DoPictBits releases the slots at the end, whether
 * reading and drawing worked or not.
 */
#include "formats/pict/pixmaps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/pict/shapes.h"
#include "memory/blocks.h"

namespace kx {

namespace {

// Rows of at least this many bytes are packed, unless the pack type says otherwise.
inline constexpr int32_t packedRowBytes = 8;
// Rows longer than this give their packed length in a word, else in a byte.
inline constexpr int32_t byteCountLimit = 250;
// A run of two bytes makes at most 128 units of two bytes, so no honest image unpacks to more than this
// many times the bytes that remain; and none is larger than this many bytes at all.
inline constexpr int64_t unpackFactor = 128;
// 67,108,864 bytes. Being far below 2^31, the limit also lets code that runs after
// CheckPictImageSize multiply row bytes by rows in 32 bits.
inline constexpr int64_t largestImage = int64_t{1} << 26;
// The top bit of the row bytes word marks a pixel map. It must be masked off before the rest is
// used as a length: 0x8028 means rows of 40 bytes.
inline constexpr uint16_t pixelMapFlag = 0x8000;
inline constexpr int16_t srcOrMode = 1;

using PackType = PictPackType;

// Zero or negative when the bounds are malformed, so neither this nor Rows may serve as a size
// until CheckPictImageSize has passed.
int32_t Width(const PictImage& image) {
    return image.bounds.right - image.bounds.left;
}
int32_t Rows(const PictImage& image) {
    return image.bounds.bottom - image.bounds.top;
}

// Returns a reference so that assigning a new block through it hands the block to the cursor at
// once, and DisposePictRecord can find it after a failure.
MemoryRef& Slot(PictCursor* cursor, PictScratch slot) {
    return cursor->scratch[slot];
}

// The image's extent must be positive, its rows must hold its width, and what it unpacks to must be
// within what the remaining bytes can make.
bool CheckPictImageSize(const PictCursor* cursor, const PictImage& image, int32_t bitsPerPixel, bool packed) {
    const int32_t width = Width(image);
    const int32_t rows = Rows(image);
    if (width <= 0 || rows <= 0 || image.rowBytes <= 0) return false;
    // Bits are compared with bits, in 64-bit arithmetic: 10 pixels of 1 bit need 10 of the 16 bits
    // in a 2-byte row and pass, while 17 pixels do not. ConvertPictRow reads the full width from
    // each row without a test of its own for 16-bit and 32-bit pixels, so it depends on this.
    if (static_cast<int64_t>(width) * bitsPerPixel > static_cast<int64_t>(image.rowBytes) * 8) return false;
    const int64_t total = static_cast<int64_t>(image.rowBytes) * rows;
    const int64_t available = PictBytesLeft(cursor);
    // With 100 bytes left, a packed image may claim up to 12,800 bytes and one stored as it stands
    // up to 100. This keeps a tiny malformed record from causing a huge allocation.
    return total <= largestImage && total <= (packed ? available * unpackFactor : available);
}

// The unit-by-unit writer of the runs of one row; bytes past the row's end are dropped.
struct RowWriter {
    uint8_t* row;
    int32_t length;
    int32_t at;
    void Put(uint8_t byte) {
        if (at < length) row[at] = byte;
        // Dropped bytes are counted too, so `at` can pass `length`; Full therefore tests for at
        // least the length, not for equality.
        ++at;
    }
    bool Full() const { return at >= length; }
};

// The word is taken as unsigned, so a count above 32767 does not turn negative. A negative count
// would pass the bounds test in UnpackPictPlaneRows and put the row's end before its start.
int32_t ReadPictRowCount(PictCursor* cursor, bool wordCount) {
    return wordCount ? static_cast<uint16_t>(ReadPictWord(cursor)) : ReadPictByte(cursor);
}

// The runs of one row until it is full: a flag n, then n + 1 units as they stand for n >= 0, or one unit
// written 1 - n times for n < 0 (-128 is passed over). A unit is `unitBytes` bytes, high byte first.
void UnpackPictRuns(PictCursor* cursor, RowWriter* writer, int32_t unitBytes) {
    // The overrun test is what ends the loop when the data stops before the row is full.
    // `unitBytes` may be at most 2, the size of `unit` below.
    while (!writer->Full() && !cursor->overrun) {
        const auto flag = static_cast<int8_t>(ReadPictByte(cursor));
        if (flag == -128) continue;
        if (flag >= 0) {
            // A flag of 2 with two-byte units copies 3 units, that is 6 bytes. Bytes beyond the
            // row are still read from the cursor though the writer drops them, so the next count
            // is read from the right place.
            for (int32_t count = (flag + 1) * unitBytes; count > 0; --count) writer->Put(ReadPictByte(cursor));
            continue;
        }
        uint8_t unit[2] = {};
        for (int32_t index = 0; index < unitBytes; ++index) unit[index] = ReadPictByte(cursor);
        // A flag of -3 writes the unit 4 times. The largest repeat is 128 units, for a flag of
        // -127.
        for (int32_t count = 1 - flag; count > 0; --count)
            for (int32_t index = 0; index < unitBytes; ++index) writer->Put(unit[index]);
    }
}

// Rows whose length comes first (read again while it is 0) and whose runs then fill the row.
int16_t UnpackPictRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image, int32_t rowLength,
                       int32_t unitBytes) {
    for (int32_t row = 0; row < Rows(image); ++row) {
        // The count is only tested for zero here and does not bound the runs; the row ends when
        // `rowLength` bytes have been made. The overrun test stops the search for a count at the
        // end of the data.
        while (ReadPictRowCount(cursor, wordCounts) == 0 && !cursor->overrun) {
        }
        RowWriter writer{buffer + static_cast<int64_t>(row) * rowLength, rowLength, 0};
        UnpackPictRuns(cursor, &writer, unitBytes);
        if (cursor->overrun) return 1;
    }
    return 0;
}

bool WordCounts(const PictImage& image) {
    return image.rowBytes > byteCountLimit;
}

}  // namespace

int16_t UnpackPictByteRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                           int32_t rowLength) {
    return UnpackPictRows(cursor, buffer, wordCounts, image, rowLength, 1);
}

int16_t UnpackPictWordRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                           int32_t rowLength) {
    return UnpackPictRows(cursor, buffer, wordCounts, image, rowLength, 2);
}

// Unlike UnpackPictRows, this trusts the row's count for where the row ends, so a row whose runs
// stop early leaves its remaining pixels as they were in the buffer and the next row still starts
// in step. The width must be at least 1 for the wrap in `put` to work; ReadPictPixMap ensures it,
// since the image is wider than zero and packed rows have at least 8 bytes.
int16_t UnpackPictPlaneRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                            int32_t rowLength) {
    // Three bytes a pixel for the whole width must fit the row.
    const int32_t width = std::min(Width(image), rowLength / 3);
    for (int32_t row = 0; row < Rows(image); ++row) {
        const int32_t count = ReadPictRowCount(cursor, wordCounts);
        if (cursor->overrun || count > PictBytesLeft(cursor)) return 1;
        const uint8_t* const rowEnd = cursor->at + count;
        uint8_t* const out = buffer + static_cast<int64_t>(row) * rowLength;
        int32_t pixel = 0;
        int32_t plane = 0;
        const auto put = [&](uint8_t byte) {
            // Plane 0 lands on byte 2 of the pixel, plane 1 on byte 1 and plane 2 on byte 0. In an
            // image 10 pixels wide, the 13th byte of a row is pixel 2 of plane 1 and goes to
            // out[7].
            if (plane < 3) out[pixel * 3 + 2 - plane] = byte;
            if (++pixel == width) {
                pixel = 0;
                ++plane;
            }
        };
        // Reading through a copy whose end is the row's end keeps a bad run from taking bytes of
        // the next row. The real cursor is moved afterwards to the row's end, however much the
        // runs used.
        PictCursor rowCursor = *cursor;
        rowCursor.end = rowEnd;
        while (rowCursor.at < rowEnd) {
            const auto flag = static_cast<int8_t>(ReadPictByte(&rowCursor));
            if (flag == -128) continue;
            if (flag >= 0) {
                for (int32_t n = flag + 1; n > 0 && rowCursor.at < rowEnd; --n) put(ReadPictByte(&rowCursor));
                continue;
            }
            const uint8_t byte = ReadPictByte(&rowCursor);
            for (int32_t n = 1 - flag; n > 0; --n) put(byte);
        }
        cursor->at = rowEnd;
    }
    return 0;
}

int16_t UnpackPictBitMapRows(PictCursor* cursor, uint8_t* buffer, bool wordCounts, const PictImage& image,
                             int32_t rowBytes, bool unpacked) {
    if (unpacked || rowBytes < packedRowBytes) {
        // The product is formed in 64 bits and compared with what is left before the copy, as
        // memcpy itself checks nothing.
        const int64_t total = static_cast<int64_t>(rowBytes) * Rows(image);
        if (total > PictBytesLeft(cursor)) return 1;
        std::memcpy(buffer, cursor->at, static_cast<size_t>(total));
        cursor->at += total;
        return 0;
    }
    return UnpackPictByteRows(cursor, buffer, wordCounts, image, rowBytes);
}

namespace {

// Three bytes per pixel, red, green, blue, held as blue, green, red.
int16_t ReadPictDropPadRows(PictCursor* cursor, uint8_t* buffer, int32_t bytes) {
    if (bytes > PictBytesLeft(cursor)) return 1;
    for (int32_t at = 0; at + 2 < bytes; at += 3) {
        buffer[at + 2] = cursor->at[at];
        buffer[at + 1] = cursor->at[at + 1];
        buffer[at] = cursor->at[at + 2];
    }
    cursor->at += bytes;
    return 0;
}

int16_t CopyPictRows(PictCursor* cursor, uint8_t* buffer, int32_t bytes) {
    if (bytes > PictBytesLeft(cursor)) return 1;
    std::memcpy(buffer, cursor->at, static_cast<size_t>(bytes));
    cursor->at += bytes;
    return 0;
}

// Without a region this succeeds and leaves `maskBounds` as the caller cleared it. With one, only
// its box is kept; the region itself is local to the call.
int16_t ReadPictMask(PictCursor* cursor, PictImage* image, bool withRegion) {
    if (!withRegion) return 0;
    PictRegion region{};
    return ReadPictRegionBox(cursor, &region, &image->maskBounds);
}

int16_t ReadPictBitMap(PictCursor* cursor, PictImage* image, bool withRegion, bool unpacked) {
    *image = PictImage{};
    const uint8_t* const start = cursor->at;
    // The word is kept signed, so a value with the top bit set becomes negative and is refused by
    // CheckPictImageSize.
    image->rowBytes = ReadPictWord(cursor);
    image->bounds = ReadPictRect(cursor);
    image->source = ReadPictRect(cursor);
    image->destination = ReadPictRect(cursor);
    image->mode = ReadPictWord(cursor);
    image->pixelSize = 1;
    image->dataRowBytes = image->rowBytes;
    if (ReadPictMask(cursor, image, withRegion) != 0 || cursor->overrun) return 1;
    // Settled once and used twice: for the size limit, and for the choice between copying and
    // unpacking. The two must agree, or the limit would be that of the other form.
    const bool packed = !unpacked && image->rowBytes >= packedRowBytes;
    if (!CheckPictImageSize(cursor, *image, 1, packed)) return 1;
    const int32_t total = image->rowBytes * Rows(*image);
    MemoryRef& data = Slot(cursor, pictDataSlot);
    data = kxAllocateNewRef(cursor->memory, 1, total, 0, 1);
    auto* const buffer = static_cast<uint8_t*>(UseMemory(data));
    const int16_t result = UnpackPictBitMapRows(cursor, buffer, WordCounts(*image), *image, image->rowBytes, !packed);
    UnuseMemory(data);
    // The bytes are counted from the row bytes word, so header, mask and rows all enter into the
    // padding. This runs even when unpacking has failed.
    SkipPictPad(cursor, static_cast<int32_t>(cursor->at - start));
    return result;
}

bool IndexedPixelSize(int16_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// The colour table: a seed, flags, the highest index, then an entry of four words (value, red, green,
// blue) for each index; the entries go into a block of RGBQUADs in table order.
int16_t ReadPictColorTable(PictCursor* cursor, PictImage* image) {
    ReadPictLong(cursor);
    ReadPictWord(cursor);
    // The file gives the highest index, so 15 means 16 entries. A word of -1 gives 0 entries,
    // which the test below refuses.
    const int32_t count = ReadPictWord(cursor) + 1;
    // A table may not have more entries than the pixels can address, such as 16 for 4 bits. Sizes
    // outside the indexed ones get the limit of 256, which also keeps the shift in range.
    const int32_t most = IndexedPixelSize(image->pixelSize) ? 1 << image->pixelSize : 256;
    if (count < 1 || count > most || count * 8 > PictBytesLeft(cursor)) return 1;
    MemoryRef& colors = Slot(cursor, pictColorSlot);
    colors = kxAllocateNewRef(cursor->memory, sizeof(RGBQUAD), count, 0, 1);
    auto* const entries = static_cast<RGBQUAD*>(UseMemory(colors));
    for (int32_t index = 0; index < count; ++index) {
        // The entry's value word is skipped: the position in the table is taken as the colour's
        // index.
        ReadPictWord(cursor);
        // Components are 16 bits wide and the high byte is kept, so 0x8000 becomes 128. The cast
        // to unsigned comes before the shift so that no sign bits are drawn in.
        entries[index].rgbRed = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
        entries[index].rgbGreen = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
        entries[index].rgbBlue = static_cast<uint8_t>(static_cast<uint16_t>(ReadPictWord(cursor)) >> 8);
    }
    UnuseMemory(colors);
    image->colorCount = count;
    return 0;
}

// The pack type must be known and suit the pixel size; a pixel map without a colour table must be of
// direct colour.
bool CheckPictPixelFormat(const PictImage& image) {
    const auto pack = static_cast<int16_t>(image.packType);
    if (pack < 0 || pack > 4) return false;
    if (image.packType == PackType::words && image.pixelSize != 16) return false;
    if ((image.packType == PackType::dropPad || image.packType == PackType::planes) && image.pixelSize != 32)
        return false;
    if (IndexedPixelSize(image.pixelSize)) return image.pixelType == 0;
    return image.pixelSize == 16 || image.pixelSize == 32;
}

int16_t ReadPictPixMap(PictCursor* cursor, PictImage* image, bool withRegion) {
    *image = PictImage{};
    image->pixelMap = true;
    image->rowBytes = static_cast<uint16_t>(ReadPictWord(cursor)) & ~pixelMapFlag;
    image->bounds = ReadPictRect(cursor);
    ReadPictWord(cursor);  // version
    image->packType = static_cast<PackType>(ReadPictWord(cursor));
    SkipPictBytes(cursor, 12);  // pack size and resolutions
    image->pixelType = ReadPictWord(cursor);
    image->pixelSize = ReadPictWord(cursor);
    SkipPictBytes(cursor, 16);  // components, plane bytes, table, reserved
    // The pack type was cast from an arbitrary word, so nothing may branch on it, or on the pixel
    // size, before this check.
    if (cursor->overrun || !CheckPictPixelFormat(*image)) return 1;
    if (image->pixelType == 0 && ReadPictColorTable(cursor, image) != 0) return 1;
    image->source = ReadPictRect(cursor);
    image->destination = ReadPictRect(cursor);
    image->mode = ReadPictWord(cursor);
    if (ReadPictMask(cursor, image, withRegion) != 0 || cursor->overrun) return 1;
    // Rows below 8 bytes stand unpacked whatever the pack type says. A 32-bit image one pixel
    // wide, with 4-byte rows, is thus copied with its unused byte and is not held as triples.
    const bool packed = image->rowBytes >= packedRowBytes && image->packType != PackType::none;
    image->triples = image->pixelSize == 32 && packed &&
                     (image->packType == PackType::dropPad || image->packType == PackType::planes);
    // Dropping the unused byte turns a 40-byte row of 10 pixels into 30 bytes. The result is never
    // longer than `rowBytes`, so the size check made with `rowBytes` also covers the block
    // allocated here.
    image->dataRowBytes = image->triples ? image->rowBytes / 4 * 3 : image->rowBytes;
    if (!CheckPictImageSize(cursor, *image, image->pixelSize, packed)) return 1;
    MemoryRef& data = Slot(cursor, pictDataSlot);
    data = kxAllocateNewRef(cursor->memory, 1, image->dataRowBytes * Rows(*image), 0, 1);
    const uint8_t* const start = cursor->at;
    const int16_t result = ReadPictPixelData(cursor, static_cast<uint8_t*>(UseMemory(data)), *image);
    UnuseMemory(data);
    SkipPictPad(cursor, static_cast<int32_t>(cursor->at - start));
    return result;
}

// Two-bit pixels are widened to 4 bits, as 2 bits is not one of the usual depths of these bitmaps,
// and direct colour of either size is brought to 24.
int32_t DibBitsPerPixel(const PictImage& image) {
    if (image.pixelSize == 2) return 4;
    if (image.pixelSize >= 16) return 24;
    return image.pixelSize;
}

// One row of the picture's pixels as a row of the bitmap drawn.
void ConvertPictRow(const PictImage& image, const uint8_t* source, uint8_t* row, int32_t rowBytes) {
    const int32_t width = Width(image);
    switch (image.pixelSize) {
        // Each source byte fills two bytes of the output, hence half the output row as the limit.
        // Five pixels give a 4-byte output row, so at most 2 source bytes are expanded.
        case 2: ExpandTwoBitRows(row, source, std::min(image.dataRowBytes, rowBytes / 2)); return;
        case 16: ExpandSixteenBitRows(row, source, width); return;
        case 32:
            if (image.triples) {
                std::memcpy(row, source, static_cast<size_t>(width) * 3);
                return;
            }
            // Four bytes a pixel: an unused byte, then red, green and blue.
            for (int32_t pixel = 0; pixel < width; ++pixel) {
                row[pixel * 3] = source[pixel * 4 + 3];
                row[pixel * 3 + 1] = source[pixel * 4 + 2];
                row[pixel * 3 + 2] = source[pixel * 4 + 1];
            }
            return;
        // Either row may be the longer one: the picture's may carry padding, and the bitmap's is
        // rounded up to 4 bytes. Ten 1-bit pixels in a 2-byte source row copy 2 bytes into a row
        // of 4.
        default: std::memcpy(row, source, static_cast<size_t>(std::min(image.dataRowBytes, rowBytes)));
    }
}

// The bitmap drawn: its rows bottom up, each as long as the window system takes a row of that width.
MemoryRef BuildPictDibBits(PictCursor* cursor, const PictImage& image, int32_t bitsPerPixel) {
    // Rounds up to a multiple of 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 is 8,
    // and the row takes 32 bytes.
    const int32_t rowBytes = (Width(image) * bitsPerPixel + 31) / 32 * 4;
    const int32_t rows = Rows(image);
    MemoryRef& bits = Slot(cursor, pictBitsSlot);
    bits = kxAllocateNewRef(cursor->memory, 1, rowBytes * rows, 0, 1);
    auto* const out = static_cast<uint8_t*>(UseMemory(bits));
    const auto* const in = static_cast<const uint8_t*>(UseMemory(Slot(cursor, pictDataSlot)));
    // The first row goes to the end of the block, because the positive height put in the header by
    // DrawPictDib declares a bottom-up bitmap.
    for (int32_t row = 0; row < rows; ++row)
        ConvertPictRow(image, in + static_cast<int64_t>(row) * image.dataRowBytes,
                       out + static_cast<int64_t>(rows - 1 - row) * rowBytes, rowBytes);
    UnuseMemory(Slot(cursor, pictDataSlot));
    UnuseMemory(bits);
    return bits;
}

// The entries are borrowed, so their block must stay in use for as long as they are read. With
// `colourCube` set, MakePictPalette ignores both `entries` and `count`.
struct PictColors {
    const RGBQUAD* entries;
    int32_t count;    // colours of the bitmap
    bool colourCube;  // a palette of 256 spread colours for direct-colour images
};

// The palette of the drawing: the bitmap's colours, or a cube of 8 reds, 8 greens and 4 blues.
HPALETTE MakePictPalette(PictCursor* cursor, const PictColors& colors) {
    const int32_t count = colors.colourCube ? 256 : colors.count;
    // The palette structure is two words, 4 bytes, followed by 4 bytes an entry. CreatePalette
    // copies it, so the block is freed here and never put in a slot.
    const MemoryRef block = kxAllocateNewRef(cursor->memory, 1, 4 + 4 * count, 0, 1);
    auto* const palette = static_cast<LOGPALETTE*>(UseMemory(block));
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    PALETTEENTRY* const entries = palette->palPalEntry;
    for (int32_t index = 0; index < count; ++index) {
        if (colors.colourCube) {
            // Red changes fastest, then green, then blue. Index 75 gives red 32 * 3 = 96, green 32
            // * 1 = 32 and blue 64 * 1 = 64; the last index, 255, gives 224, 224 and 192.
            entries[index] = {static_cast<BYTE>(32 * (index % 8)), static_cast<BYTE>(32 * (index / 8 % 8)),
                              static_cast<BYTE>(64 * (index / 64)), 0};
        } else {
            const RGBQUAD& color = colors.entries[index];
            entries[index] = {color.rgbRed, color.rgbGreen, color.rgbBlue, 0};
        }
    }
    const HPALETTE made = CreatePalette(palette);
    UnuseMemory(block);
    DisposeMemory(block);
    return made;
}

int16_t DrawPictDib(PictCursor* cursor, PictDrawState* state, const PictImage& image, const PictColors& colors,
                    int32_t bitsPerPixel) {
    const MemoryRef bits = BuildPictDibBits(cursor, image, bitsPerPixel);
    MemoryRef& infoBlock = Slot(cursor, pictColorSlot);
    const MemoryRef table = infoBlock;
    const MemoryRef info =
        kxAllocateNewRef(cursor->memory, 1, sizeof(BITMAPINFOHEADER) + 4 * std::max(colors.count, 1), 0, 1);
    auto* const header = static_cast<BITMAPINFO*>(UseMemory(info));
    // The image size is given although uncompressed bits need none: some metafile recorders copy only that
    // many bytes of the bits.
    header->bmiHeader = {sizeof(BITMAPINFOHEADER),
                         Width(image),
                         Rows(image),
                         1,
                         static_cast<WORD>(bitsPerPixel),
                         BI_RGB,
                         static_cast<DWORD>(GetMemorySize(bits)),
                         0,
                         0,
                         static_cast<DWORD>(colors.count),
                         static_cast<DWORD>(colors.count)};
    // The entries may lie in the table's block, so they are copied before that block is released
    // and its slot is given to the new header block.
    if (colors.count > 0) std::memcpy(header->bmiColors, colors.entries, static_cast<size_t>(colors.count) * 4);
    if (table != nullptr) UnuseMemory(table);
    infoBlock = DisposeNonNilMemory(table);
    infoBlock = info;

    // The colours are taken from the header now, since `colors.entries` may point into the block
    // just freed.
    const HPALETTE palette = MakePictPalette(cursor, {header->bmiColors, colors.count, colors.colourCube});
    if (palette == nullptr) {
        UnuseMemory(info);
        return 1;
    }
    HPALETTE previous = SelectPalette(state->dc, palette, FALSE);
    RealizePalette(state->dc);
    const int32_t destinationWidth =
        std::min(std::abs(image.destination.right - image.destination.left), state->extent.width);
    const int32_t destinationHeight =
        std::min(std::abs(image.destination.bottom - image.destination.top), state->extent.height);
    // The part drawn is taken from the bitmap's origin and can be no larger than the bitmap.
    const int32_t sourceWidth = std::min(std::abs(image.source.right - image.source.left), Width(image));
    const int32_t sourceHeight = std::min(std::abs(image.source.bottom - image.source.top), Rows(image));
    // Black-on-white stretching keeps black pixels when lines are merged, which suits two-colour
    // images; others just drop lines. The depth test is needed because direct colour has a count
    // of 0 and would otherwise qualify.
    const bool fewColors = colors.count < 3 && bitsPerPixel <= 8;
    SetStretchBltMode(state->dc, fewColors ? BLACKONWHITE : COLORONCOLOR);
    // ANDing stands in for the picture's OR mode: white, all ones, leaves the destination as it
    // is, and black, all zeros, turns it black. Other modes overwrite the destination.
    StretchDIBits(state->dc, image.destination.left, image.destination.top, destinationWidth, destinationHeight, 0, 0,
                  sourceWidth, sourceHeight, UseMemory(bits), header, DIB_RGB_COLORS,
                  image.mode == srcOrMode ? SRCAND : SRCCOPY);
    UnuseMemory(bits);
    UnuseMemory(info);
    // The made palette must be out of the device context before it is deleted, so the stock
    // palette takes its place if no earlier one was returned.
    if (previous == nullptr) previous = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    SelectPalette(state->dc, previous, FALSE);
    RealizePalette(state->dc);
    DeleteObject(palette);
    return 0;
}

int16_t DrawPictBitMap(PictCursor* cursor, PictDrawState* state, const PictImage& image) {
    // Bit 0 is white and bit 1 black.
    static constexpr RGBQUAD blackAndWhite[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    return DrawPictDib(cursor, state, image, {blackAndWhite, 2, false}, 1);
}

int16_t DrawPictPixMap(PictCursor* cursor, PictDrawState* state, const PictImage& image) {
    const int32_t bitsPerPixel = DibBitsPerPixel(image);
    if (bitsPerPixel == 24) return DrawPictDib(cursor, state, image, {nullptr, 0, true}, bitsPerPixel);
    const MemoryRef table = Slot(cursor, pictColorSlot);
    // The table stays in use across the call; DrawPictDib gives up that use once it has copied the
    // entries.
    const auto* const entries = static_cast<const RGBQUAD*>(UseMemory(table));
    return DrawPictDib(cursor, state, image, {entries, image.colorCount, false}, bitsPerPixel);
}

int16_t DoPictBits(PictCursor* cursor, PictDrawState* state, bool unpacked, bool withRegion) {
    PictImage image{};
    const bool pixelMap = PeekPictPixMapFlag(cursor);
    int16_t result = 0;
    if (pixelMap)
        result = withRegion ? ReadPictPixRgn(cursor, &image) : ReadPictPixRect(cursor, &image);
    else
        result = withRegion ? ReadPictBitsRgn(cursor, &image, unpacked) : ReadPictBitsRect(cursor, &image, unpacked);
    // Drawing happens only after a successful read, because a failed one may have left slots empty
    // or rows half filled.
    if (result == 0) result = pixelMap ? DrawPictPixMap(cursor, state, image) : DrawPictBitMap(cursor, state, image);
    // Done on failure as well, so that the next image starts without this one's colour table,
    // which DrawPictDib would otherwise find in the slot.
    DisposePictRecord(cursor);
    return result;
}

}  // namespace

int16_t ReadPictPixelData(PictCursor* cursor, uint8_t* buffer, const PictImage& image) {
    const int32_t rows = Rows(image);
    // Judged by the row length in the picture, not in the buffer: a planar row of 252 bytes is
    // held as 189, yet its counts are words because 252 is over 250.
    const bool wordCounts = WordCounts(image);
    if (image.triples) {
        return image.packType == PackType::planes
                   ? UnpackPictPlaneRows(cursor, buffer, wordCounts, image, image.dataRowBytes)
                   : ReadPictDropPadRows(cursor, buffer, image.dataRowBytes * rows);
    }
    // This must precede the test for word runs, since a 16-bit image with rows under 8 bytes has
    // no counts or runs even if its pack type names them.
    if (image.rowBytes < packedRowBytes || image.packType == PackType::none)
        return CopyPictRows(cursor, buffer, image.rowBytes * rows);
    if (image.packType == PackType::words)
        return UnpackPictWordRows(cursor, buffer, wordCounts, image, image.dataRowBytes);
    return UnpackPictByteRows(cursor, buffer, wordCounts, image, image.dataRowBytes);
}

int16_t ReadPictBitsRect(PictCursor* cursor, PictImage* image, bool unpacked) {
    return ReadPictBitMap(cursor, image, false, unpacked);
}

int16_t ReadPictBitsRgn(PictCursor* cursor, PictImage* image, bool unpacked) {
    return ReadPictBitMap(cursor, image, true, unpacked);
}

int16_t ReadPictPixRect(PictCursor* cursor, PictImage* image) {
    return ReadPictPixMap(cursor, image, false);
}

int16_t ReadPictPixRgn(PictCursor* cursor, PictImage* image) {
    return ReadPictPixMap(cursor, image, true);
}

int16_t DoPictBitsRect(PictCursor* cursor, PictDrawState* state, bool unpacked) {
    return DoPictBits(cursor, state, unpacked, false);
}

int16_t DoPictBitsRgn(PictCursor* cursor, PictDrawState* state, bool unpacked) {
    return DoPictBits(cursor, state, unpacked, true);
}

void ExpandTwoBitRows(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t index = 0; index < count; ++index) {
        const uint8_t byte = source[index];
        // The byte 0x1B holds pixels 0, 1, 2 and 3, the first in the top bits; it becomes 0x01 and
        // 0x23. The destination needs twice `count` bytes.
        destination[index * 2] = static_cast<uint8_t>((byte & 0xC0) >> 2 | (byte & 0x30) >> 4);
        destination[index * 2 + 1] = static_cast<uint8_t>((byte & 0x0C) << 2 | (byte & 0x03));
    }
}

void ExpandSixteenBitRows(uint8_t* destination, const uint8_t* source, int32_t pixels) {
    // The top 3 bits are repeated at the bottom so that the full range is reached: 31 becomes 248
    // | 7 = 255, 16 becomes 132, and 0 stays 0.
    const auto widen = [](int32_t component) { return static_cast<uint8_t>(component << 3 | component >> 2); };
    for (int32_t pixel = 0; pixel < pixels; ++pixel) {
        // The top bit of the value is ignored. 0x7C00 has only the red component set and is stored
        // as 0, 0, 255.
        const int32_t value = source[pixel * 2] << 8 | source[pixel * 2 + 1];
        destination[pixel * 3] = widen(value & 0x1F);
        destination[pixel * 3 + 1] = widen(value >> 5 & 0x1F);
        destination[pixel * 3 + 2] = widen(value >> 10 & 0x1F);
    }
}

}  // namespace kx
