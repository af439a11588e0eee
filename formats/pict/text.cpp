/*
 * Carries out the text opcodes of a picture on two things kept in the drawing state between
 * opcodes: a logical font and a text position. Font opcodes change fields of the font and draw
 * nothing; the change shows when DrawPictText next selects the font. DoPictTextOpcode reads a
 * string into a scratch slot of the cursor, has DrawPictText move the position and draw, then
 * disposes of the block. Ratios and moves build on what earlier opcodes left, so the opcodes must
 * be run in stream order.
 */
#include "formats/pict/text.h"

#include <algorithm>
#include <cstring>

#include "memory/blocks.h"

namespace kx {

namespace {

// A negative height asks GDI for a character height, where a positive one would ask for a cell
// height.
inline constexpr LONG defaultHeight = -9;

enum PictFaceBit : uint8_t { bold = 0x01, italic = 0x02, underline = 0x04 };

int16_t SetPictTextFace(PictCursor* cursor, PictDrawState* state) {
    const uint8_t face = ReadPictByte(cursor);
    SkipPictPad(cursor, 1);
    // Each of the three styles is set or cleared, so nothing carries over from the last face: 0x05
    // gives bold and underline and turns italic off. Other bits are ignored.
    state->font.lfWeight = (face & bold) != 0 ? FW_BOLD : FW_NORMAL;
    state->font.lfItalic = (face & italic) != 0 ? 1 : 0;
    state->font.lfUnderline = (face & underline) != 0 ? 1 : 0;
    return 0;
}

// The height is scaled by the vertical parts of the two points; a zero denominator has no meaning.
int16_t SetPictTextRatio(PictCursor* cursor, PictDrawState* state) {
    const POINT numerator = ReadPictPointRaw(cursor);
    const POINT denominator = ReadPictPointRaw(cursor);
    if (denominator.y == 0) return 1;
    // The ratio applies to the present height, so repeated ratios multiply until a new size is
    // set. A height of -12 with 3 over 2 gives -18, and the sign that marks a character height is
    // kept.
    const double height = static_cast<double>(state->font.lfHeight) * numerator.y / denominator.y;
    // The height of a font is a 16-bit quantity where the picture came from.
    state->font.lfHeight = static_cast<LONG>(std::clamp(height, -32767.0, 32767.0));
    return 0;
}

// The face name: at most 31 bytes of it are kept; the data length word bounds what is read.
int16_t SetPictFontName(PictCursor* cursor, PictDrawState* state) {
    const int32_t length = static_cast<uint16_t>(ReadPictWord(cursor));
    const uint8_t* const start = cursor->at;
    // Measured before the font number is read, because the length word counts that number too.
    const int32_t left = PictBytesLeft(cursor);
    ReadPictWord(cursor);  // the font number
    const int32_t nameLength = ReadPictByte(cursor);
    // The 3 stands for the font number's two bytes and the name's length byte, so a length of 10
    // allows a name of up to 7 bytes.
    if (length > left || 3 + nameLength > length) return 1;
    const int32_t kept = std::min<int32_t>(nameLength, LF_FACESIZE - 1);
    // Clearing the whole field ends the name with a 0 byte and removes the rest of a longer
    // earlier name.
    std::memset(state->font.lfFaceName, 0, sizeof state->font.lfFaceName);
    std::memcpy(state->font.lfFaceName, cursor->at, static_cast<size_t>(kept));
    // Going back to the start and passing over the full length also skips name bytes that were not
    // kept and data after the name.
    cursor->at = start;
    SkipPictBytes(cursor, length);
    SkipPictPad(cursor, length);
    return 0;
}

int16_t SkipPictGlyphState(PictCursor* cursor) {
    const int32_t length = static_cast<uint16_t>(ReadPictWord(cursor));
    SkipPictBytes(cursor, length);
    SkipPictPad(cursor, length);
    return 0;
}

// The count byte and that many bytes of text into a new block ended by a 0 byte.
MemoryRef ReadPictTextBytes(PictCursor* cursor, int32_t count) {
    // The caller has already read the count. A null answer means the text runs past the end; a
    // count of 0 still gives a block, holding just the 0 byte.
    if (count > PictBytesLeft(cursor)) {
        SkipPictBytes(cursor, count);
        return nullptr;
    }
    const MemoryRef text = kxAllocateNewRef(cursor->memory, 1, count + 1, 0, 0);
    auto* const bytes = static_cast<uint8_t*>(UseMemory(text));
    std::memcpy(bytes, cursor->at, static_cast<size_t>(count));
    bytes[count] = 0;
    UnuseMemory(text);
    cursor->at += count;
    return text;
}

}  // namespace

int16_t DoPictFontOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode) {
    switch (opcode) {
        // The font number is read and dropped; the face changes through fontName alone.
        case PictOp::txFont: ReadPictWord(cursor); return 0;
        case PictOp::txFace: return SetPictTextFace(cursor, state);
        case PictOp::txSize: {
            const int16_t size = ReadPictWord(cursor);
            state->font.lfHeight = size == 0 ? defaultHeight : -static_cast<LONG>(size);
            return 0;
        }
        case PictOp::txRatio: return SetPictTextRatio(cursor, state);
        case PictOp::fontName: return SetPictFontName(cursor, state);
        // Every other opcode is taken to start with a length word, so a new font opcode needs its
        // own case.
        default: return SkipPictGlyphState(cursor);
    }
}

int16_t ReadPictText(PictCursor* cursor, int32_t* count, int32_t* deltaV, int32_t* deltaH, MemoryRef* text,
                     PictTextKind kind) {
    *deltaV = 0;
    *deltaH = 0;
    // Counts the delta bytes for the pad: both deltas and 5 characters make 1 + 2 + 5 = 8 bytes.
    // Deltas are signed, so a byte of 0xFE moves by -2.
    int32_t deltas = 0;
    if (kind == PictTextKind::horizontal || kind == PictTextKind::both) {
        *deltaH = static_cast<int8_t>(ReadPictByte(cursor));
        ++deltas;
    }
    if (kind == PictTextKind::vertical || kind == PictTextKind::both) {
        *deltaV = static_cast<int8_t>(ReadPictByte(cursor));
        ++deltas;
    }
    *count = ReadPictByte(cursor);
    *text = nullptr;
    if (*count == 0) return 1;
    *text = ReadPictTextBytes(cursor, *count);
    SkipPictPad(cursor, 1 + deltas + *count);
    return *text == nullptr ? 1 : 0;
}

int16_t DrawPictText(PictDrawState* state, MemoryRef text, int32_t count, int32_t first, int32_t second,
                     PictTextKind kind) {
    // `first` is vertical and `second` horizontal for every kind. The position moves before the
    // font and the count are checked, and drawing does not advance it, so the next move counts
    // from this string's start and not its end.
    switch (kind) {
        case PictTextKind::point:
            state->textV = first;
            state->textH = second;
            break;
        case PictTextKind::vertical: state->textV += first; break;
        case PictTextKind::horizontal: state->textH += second; break;
        case PictTextKind::both:
            state->textV += first;
            state->textH += second;
            break;
    }
    if (SelectPictFont(state) == nullptr) return 1;
    if (count == 0) return 0;
    const RECT clip{0, 0, state->extent.width, state->extent.height};
    const BOOL drawn = ExtTextOutA(state->dc, state->textH, state->textV, ETO_CLIPPED, &clip,
                                   static_cast<LPCSTR>(UseMemory(text)), static_cast<UINT>(count), nullptr);
    UnuseMemory(text);
    return drawn != 0 ? 0 : 1;
}

int16_t DoPictTextOpcode(PictCursor* cursor, PictDrawState* state, uint16_t opcode) {
    int32_t count = 0;
    int32_t first = 0;
    int32_t second = 0;
    // A reference into the cursor's scratch slots, so the block can be reached through the cursor
    // until it is disposed of below.
    MemoryRef& text = cursor->scratch[pictTextSlot];
    PictTextKind kind = PictTextKind::point;
    if (opcode == PictOp::longText) {
        const POINT at = ReadPictPoint(cursor);
        first = at.y;
        second = at.x;
        count = ReadPictByte(cursor);
        text = ReadPictTextBytes(cursor, count);
        // The extra 1 is the count byte; the pad is passed over even when the text could not be
        // read.
        SkipPictPad(cursor, count + 1);
        if (text == nullptr) return 1;
    } else {
        kind = opcode == PictOp::dhText   ? PictTextKind::horizontal
               : opcode == PictOp::dvText ? PictTextKind::vertical
                                          : PictTextKind::both;
        if (ReadPictText(cursor, &count, &first, &second, &text, kind) != 0) return 1;
    }
    // The result is held so that the block is disposed of after a failed drawing too.
    const int16_t result = DrawPictText(state, text, count, first, second, kind);
    text = DisposeNonNilMemory(text);
    return result;
}

}  // namespace kx
