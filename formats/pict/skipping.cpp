#include "formats/pict/skipping.h"

#include <algorithm>

#include "formats/pict/pixmaps.h"
#include "formats/pict/shapes.h"
#include "memory/blocks.h"

namespace kx {

namespace {

enum class SkipRule : uint8_t {
    none,
    fixed,         // `bytes` bytes
    lengthWord,    // a length word, that many bytes, pad
    lengthLong,    // a length long, that many bytes, pad
    highByte,      // twice the opcode's high byte
    pixelPattern,  // a pattern of pixels
    polygon,       // a polygon, read and dropped
    region,        // a region, read and dropped
    directPixels,  // a version 1 direct-colour image, read and dropped
    refused,       // the version opcode, which has no place in the stream
};

struct SkipRange {
    uint16_t first;
    uint16_t last;
    SkipRule rule;
    uint8_t bytes;
};

// The ranges the converter leaves to this table; the first range that holds an opcode gives its rule.
// Opcodes that the converter draws in version 2 only appear with their version 1 rule.
constexpr SkipRange skipRanges[] = {
    {0x0000, 0x0000, SkipRule::none, 0},         {0x0002, 0x0002, SkipRule::fixed, 8},
    {0x0005, 0x0005, SkipRule::fixed, 2},        {0x0006, 0x0006, SkipRule::fixed, 4},
    {0x0011, 0x0011, SkipRule::refused, 0},      {0x0012, 0x0014, SkipRule::pixelPattern, 0},
    {0x0015, 0x0016, SkipRule::fixed, 2},        {0x0017, 0x0019, SkipRule::none, 0},
    {0x001A, 0x001B, SkipRule::fixed, 6},        {0x001C, 0x001C, SkipRule::none, 0},
    {0x001D, 0x001D, SkipRule::fixed, 6},        {0x001E, 0x001E, SkipRule::none, 0},
    {0x001F, 0x001F, SkipRule::fixed, 6},        {0x0024, 0x0027, SkipRule::lengthWord, 0},
    {0x002C, 0x002C, SkipRule::lengthWord, 0},   {0x002D, 0x002D, SkipRule::fixed, 10},
    {0x002E, 0x002F, SkipRule::lengthWord, 0},   {0x0032, 0x0033, SkipRule::fixed, 8},
    {0x0035, 0x0037, SkipRule::fixed, 8},        {0x003A, 0x003B, SkipRule::none, 0},
    {0x003D, 0x003F, SkipRule::none, 0},         {0x0042, 0x0043, SkipRule::fixed, 8},
    {0x0045, 0x0047, SkipRule::fixed, 8},        {0x004A, 0x004B, SkipRule::none, 0},
    {0x004D, 0x004F, SkipRule::none, 0},         {0x0052, 0x0053, SkipRule::fixed, 8},
    {0x0055, 0x0057, SkipRule::fixed, 8},        {0x005A, 0x005B, SkipRule::none, 0},
    {0x005D, 0x005F, SkipRule::none, 0},         {0x0062, 0x0063, SkipRule::fixed, 12},
    {0x0065, 0x0067, SkipRule::fixed, 12},       {0x006A, 0x006B, SkipRule::fixed, 4},
    {0x006D, 0x006F, SkipRule::fixed, 4},        {0x0072, 0x0073, SkipRule::polygon, 0},
    {0x0075, 0x0077, SkipRule::polygon, 0},      {0x007A, 0x007B, SkipRule::none, 0},
    {0x007D, 0x007F, SkipRule::none, 0},         {0x0082, 0x0083, SkipRule::region, 0},
    {0x0085, 0x0087, SkipRule::region, 0},       {0x0088, 0x008C, SkipRule::none, 0},
    {0x008D, 0x008F, SkipRule::none, 0},         {0x0092, 0x0097, SkipRule::lengthWord, 0},
    {0x009A, 0x009B, SkipRule::directPixels, 0}, {0x009C, 0x009F, SkipRule::lengthWord, 0},
    {0x00A2, 0x00AF, SkipRule::lengthWord, 0},   {0x00B0, 0x00CF, SkipRule::none, 0},
    {0x00D0, 0x00FE, SkipRule::lengthLong, 0},   {0x0100, 0x01FF, SkipRule::fixed, 2},
    {0x0200, 0x7FFF, SkipRule::highByte, 0},     {0x8000, 0x80FF, SkipRule::none, 0},
    {0x8100, 0xFFFF, SkipRule::lengthLong, 0},
};

// A pattern of pixels: its type and 8 bytes, then for the types other than 2 a pixel map or bitmap whose
// rows are taken as unpacked; the pad rule covers everything read after the opcode.
int16_t SkipPictPixelPattern(PictCursor* cursor) {
    const uint8_t* const start = cursor->at;
    const int16_t type = ReadPictWord(cursor);
    SkipPictBytes(cursor, 8);
    if (type == 2) {
        SkipPictBytes(cursor, 6);
    } else {
        const bool pixelMap = PeekPictPixMapFlag(cursor);
        const int32_t rowBytes = ReadPictWord(cursor) & 0x7FFF;
        const Rectangle bounds = ReadPictRect(cursor);
        int32_t pixelSize = 1;
        if (pixelMap) {
            SkipPictBytes(cursor, 18);  // version, pack type and size, resolutions, pixel type
            pixelSize = ReadPictWord(cursor);
            SkipPictBytes(cursor, 16);  // components, plane bytes, table, reserved
            if (pixelSize <= 8) {
                SkipPictBytes(cursor, 6);
                const int32_t entries = static_cast<uint16_t>(ReadPictWord(cursor)) + 1;
                SkipPictBytes(cursor, entries * 8);
            }
        }
        const int64_t bytes = static_cast<int64_t>(rowBytes) * (bounds.bottom - bounds.top);
        if (bytes < 0 || bytes > PictBytesLeft(cursor)) return 1;
        SkipPictBytes(cursor, static_cast<int32_t>(bytes));
    }
    SkipPictPad(cursor, static_cast<int32_t>(cursor->at - start));
    return 0;
}

int16_t SkipPictLength(PictCursor* cursor, int64_t length) {
    if (length < 0 || length > PictBytesLeft(cursor)) return 1;
    SkipPictBytes(cursor, static_cast<int32_t>(length));
    SkipPictPad(cursor, static_cast<int32_t>(length & 1));
    return 0;
}

}  // namespace

int16_t SkipPictOpcode(PictCursor* cursor, uint16_t opcode) {
    const auto found = std::ranges::find_if(
        skipRanges, [&](const SkipRange& range) { return opcode >= range.first && opcode <= range.last; });
    // Opcodes the converter carries out never reach here in their own version; should one come, it has no
    // length rule of its own to go by.
    if (found == std::end(skipRanges)) return 1;
    switch (found->rule) {
        case SkipRule::none: return 0;
        case SkipRule::fixed: SkipPictBytes(cursor, found->bytes); return 0;
        case SkipRule::lengthWord: return SkipPictLength(cursor, static_cast<uint16_t>(ReadPictWord(cursor)));
        case SkipRule::lengthLong: return SkipPictLength(cursor, static_cast<uint32_t>(ReadPictLong(cursor)));
        case SkipRule::highByte: SkipPictBytes(cursor, 2 * (opcode >> 8)); return 0;
        case SkipRule::pixelPattern: return SkipPictPixelPattern(cursor);
        case SkipRule::polygon: {
            PictPolygon dropped{};
            const int16_t result = ReadPictPolygon(cursor, &dropped);
            DisposeNonNilMemory(dropped.points);
            return result;
        }
        case SkipRule::region: return SkipPictRegion(cursor);
        case SkipRule::directPixels: {
            ReadPictLong(cursor);  // the base address
            PictImage dropped{};
            const int16_t result =
                opcode == PictOp::directBitsRect ? ReadPictPixRect(cursor, &dropped) : ReadPictPixRgn(cursor, &dropped);
            DisposePictRecord(cursor);
            return result;
        }
        case SkipRule::refused: return 1;
    }
    return 1;
}

}  // namespace kx
