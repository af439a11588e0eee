/*
 * Packs numbers and byte strings into a growing memory block and reads them back. A number is a
 * code byte followed by its value in hex digits, a number equal to the one before it shrinks to a
 * repeat code, and a string carries its length in front. Packing writes one code per repeat, and
 * PackEnd adds the end mark and has CompactItems fold longer rows into runs, which UnpackNumber
 * spreads out again through repeatCount. The stream holds its block in use from opening to
 * ClosePackStream or PackEnd, and cursor, bytesDone and bytesLeft must move together. Damaged data
 * ends the stream, after which reads give zeros or empty strings.
 */
#include "formats/native/pack.h"

#include <algorithm>
#include <cstring>

#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

// Room a number needs at most: code, sign and eight digits.
constexpr int32_t numberRoom = 10;
// Room is added in steps larger than one number needs, so that not every number has to grow the
// block.
constexpr int32_t numberGrowth = 300;
// Room a byte string's header needs at most: code, eight digits, separator, marker.
constexpr int32_t stringHeaderRoom = 11;
// The length of a run is stored in a single byte; longer rows are split into several runs.
constexpr int32_t longestRun = 127;
// A run takes two bytes, a code and a count, so two repeat codes would gain nothing; from three
// on, bytes are saved.
constexpr int32_t shortestRun = 3;
constexpr char hexDigits[] = "0123456789ABCDEF";

uint8_t* BlockBytes(MemoryRef block) {
    return static_cast<uint8_t*>(UseMemory(block));
}

// Moving all three together keeps the cursor at the block's start plus bytesDone. GrowPackStream
// relies on this to find the cursor again after the block has moved.
void MoveCursor(PackStream* stream, int32_t bytes) {
    stream->cursor += bytes;
    stream->bytesDone += bytes;
    stream->bytesLeft -= bytes;
}

// The growth must be at least as large as the need, since it is added once and not checked again.
// Callers take the cursor only after this call, because growing may move the block.
void EnsureRoom(PackStream* stream, int32_t needed, int32_t growth) {
    if (stream->bytesLeft < needed) GrowPackStream(stream, growth);
}

// Writes the digits of `value`'s magnitude (a "0" for zero) at `text`; answers the characters written.
int32_t PutMagnitude(uint8_t* text, uint32_t value) {
    char digits[8];
    const int32_t count = PutHexLong(digits, value, false);
    // PutHexLong leaves out leading zeros and so writes nothing at all for 0. The single digit is
    // added here so that a zero has a digit too.
    if (count == 0) {
        text[0] = '0';
        return 1;
    }
    std::memcpy(text, digits, static_cast<size_t>(count));
    return count;
}

// Accepts the two number kinds as plain, repeat or run codes. The run bit counts only together
// with the repeat bit; alone it makes the code invalid.
bool IsNumberCode(uint8_t code) {
    const uint8_t kind = code & 0x0F;
    if (kind != 1 && kind != 2) return false;
    const uint8_t high = code & 0xF0;
    return high == 0 || high == packRepeatBit || high == (packRepeatBit | packRunBit);
}

// The size of a number once unpacked, not its size in the stream; limits and count checks are
// measured in these bytes.
int32_t KindBytes(int32_t kind) {
    return kind == static_cast<int32_t>(PackKind::number16) ? 2 : 4;
}

// A byte string's length and where its bytes start (from the cursor), when one stands at the cursor whole
// within the data; false for any other item and for a damaged string.
struct StringItem {
    int32_t length;
    int32_t headerBytes;
};
bool ReadStringItem(const PackStream* stream, StringItem* item) {
    if (stream->bytesLeft < 1 || stream->cursor[0] != static_cast<uint8_t>(PackItemCode::byteString)) return false;
    int32_t length = 0;
    const int32_t digits = ParseHexNumber(stream->cursor + 1, stream->bytesLeft - 1, &length);
    // The header is the code, the length digits and the separator: a length of 26 is written as
    // 1A, which gives a header of 4 bytes.
    const int32_t header = 1 + digits + 1;
    // The length is compared with what is left after the header instead of being added to it, so a
    // huge length cannot overflow the sum. Negative lengths are refused as well, since the parser
    // accepts a minus.
    if (digits == 0 || header > stream->bytesLeft || length < 0 || length > stream->bytesLeft - header) return false;
    item->length = length;
    item->headerBytes = header;
    return true;
}

// Tells a broken string from a plain absence of one. Callers end the data in the first case and
// leave the cursor alone in the second.
bool AtDamagedString(const PackStream* stream) {
    StringItem item;
    return stream->bytesLeft > 0 && stream->cursor[0] == static_cast<uint8_t>(PackItemCode::byteString) &&
           !ReadStringItem(stream, &item);
}

// A damaged item ends the data: every later read gives zeros.
void EndData(PackStream* stream) {
    stream->bytesLeft = 0;
    // Pending repeats must go as well, because UnpackNumber and UnpackHasData look at them before
    // they look at bytesLeft.
    stream->repeatCount = 0;
}

// Steps over the byte string at the cursor, copying at most `maximum` of its bytes to `buffer`. Answers its length;
// 0 when none stands there (nothing moves) or it is damaged (the data ends).
int32_t TakeString(PackStream* stream, void* buffer, int32_t maximum) {
    StringItem item;
    if (!ReadStringItem(stream, &item)) {
        if (AtDamagedString(stream)) EndData(stream);
        return 0;
    }
    // Counts the full length against the limit, even when the buffer takes only part of the
    // string.
    if (stream->unpackLimit != 0) stream->unpackedBytes += item.length;
    if (buffer != nullptr && maximum > 0) {
        std::memcpy(buffer, stream->cursor + item.headerBytes, static_cast<size_t>(std::min(maximum, item.length)));
    }
    // Steps over the whole string even if the copy was cut short, so that the next read starts at
    // an item.
    MoveCursor(stream, item.headerBytes + item.length);
    return item.length;
}

// The bytes an item at `bytes` (of `available`) takes in the block, and whether it is whole; for compaction.
int32_t ItemBytes(const uint8_t* bytes, int32_t available) {
    const uint8_t code = bytes[0];
    if (code == static_cast<uint8_t>(PackItemCode::byteString)) {
        int32_t length = 0;
        const int32_t digits = ParseHexNumber(bytes + 1, available - 1, &length);
        return std::min(available, 1 + digits + 1 + std::max(length, 0));
    }
    if ((code & packRepeatBit) != 0) return (code & packRunBit) != 0 ? std::min(available, 2) : 1;
    if (code == static_cast<uint8_t>(PackItemCode::end)) return 1;
    return 1 + ParseHexNumber(bytes + 1, available - 1, nullptr);
}

// Counts equal bytes from the first one on. As the whole code byte is compared, repeats of
// different number kinds do not join into one run.
int32_t CountRepeats(const uint8_t* bytes, int32_t available) {
    int32_t count = 1;
    while (count < available && count < longestRun && bytes[count] == bytes[0]) ++count;
    return count;
}

// Copies the items from `startOffset` down over the repeat codes that runs replace; answers the new end.
int32_t CompactItems(uint8_t* bytes, int32_t start, int32_t end) {
    int32_t from = start;
    int32_t to = start;
    while (from < end) {
        const uint8_t code = bytes[from];
        // Only single repeat codes are folded; an existing run code is copied with its count. Five
        // equal repeat codes become two bytes, the code with the run bit and the count 5. The
        // output never gets ahead of the input, so the work can be done in place.
        if ((code & packRepeatBit) != 0 && (code & packRunBit) == 0) {
            const int32_t repeats = CountRepeats(bytes + from, end - from);
            if (repeats >= shortestRun) {
                bytes[to++] = code | packRunBit;
                bytes[to++] = static_cast<uint8_t>(repeats);
                from += repeats;
                continue;
            }
        }
        // Items are copied whole, so that bytes inside a string that happen to look like repeat
        // codes are not folded.
        const int32_t size = ItemBytes(bytes + from, end - from);
        std::memmove(bytes + to, bytes + from, static_cast<size_t>(size));
        to += size;
        from += size;
        if (code == static_cast<uint8_t>(PackItemCode::end)) break;
    }
    return to;
}

}  // namespace

void OpenPackStream(PackStream* stream, MemoryRef block, int32_t offset) {
    *stream = {};
    stream->buffer = block;
    const int32_t size = GetMemorySize(block);
    // An offset past the end is pulled back to the end and leaves nothing to read. A negative
    // offset also gives an empty stream, by setting bytesLeft to 0.
    const int32_t start = std::clamp(offset, 0, size);
    stream->startOffset = start;
    stream->bytesDone = start;
    stream->bytesLeft = offset >= 0 ? size - start : 0;
    stream->cursor = BlockBytes(block) + start;
}

// Packs over the block from its first byte, taking its present size as room. Growth adds to that,
// and PackEnd cuts off what was not used.
void OpenPackOutput(PackStream* stream, MemoryRef block) {
    *stream = {};
    stream->buffer = block;
    stream->bytesLeft = GetMemorySize(block);
    stream->cursor = BlockBytes(block);
}

// Ends a reading stream by giving up the use taken when it was opened. A packing stream ends with
// PackEnd, which gives up that use itself, so the two must not both be called.
void ClosePackStream(PackStream* stream) {
    UnuseMemory(stream->buffer);
    stream->cursor = nullptr;
}

namespace {

// Makes the storage of a packing stream's block hold `count` bytes and half as much again, so that a stream
// that grows by a number at a time moves its block a number of times that grows with the log of its size, not
// with the size. The stream holds the block in use, which pins its storage: the use is given up around the
// reservation. A reservation the memory refuses is no failure: the exact growth that follows tries again.
void ReserveAhead(MemoryRef block, int32_t count) {
    MemoryGlobals* const memory = GetMemoryGlobals(block);
    UnuseMemory(block);
    static_cast<void>(Try(memory, [&] { ReserveRecords(block, count); }));
    UseMemory(block);
}

}  // namespace

void GrowPackStream(PackStream* stream, int32_t bytes) {
    const int32_t oldSize = GetMemorySize(stream->buffer);
    ReserveAhead(stream->buffer, oldSize + bytes);
    // The new bytes start where the old block ended, so going back oldSize gives the block's
    // start. With an old size of 300 and 295 bytes done, the cursor lands 5 bytes before the added
    // room.
    uint8_t* const added = static_cast<uint8_t*>(AppendMemory(stream->buffer, bytes, false));
    // The block was in use already, so AppendMemory leaves the count of uses as it was.
    stream->cursor = added - oldSize + stream->bytesDone;
    stream->bytesLeft += bytes;
}

MemoryRef PackEnd(PackStream* stream) {
    EnsureRoom(stream, 1, 1);
    stream->cursor[0] = static_cast<uint8_t>(PackItemCode::end);
    stream->bytesDone += 1;
    // The use is given up before compaction, which takes its own use of the block and then resizes
    // it. The stream cannot be written to after this.
    UnuseMemory(stream->buffer);
    stream->cursor = nullptr;
    CompactPackStream(stream);
    return stream->buffer;
}

void CompactPackStream(PackStream* stream) {
    const int32_t end = WithRecords<uint8_t>(stream->buffer, [&](std::span<uint8_t> bytes) {
        // Starts at startOffset, so anything packed into the block before this stream was opened
        // stays as it is.
        const int32_t last = std::min(stream->bytesDone, static_cast<int32_t>(bytes.size()));
        return CompactItems(bytes.data(), std::min(stream->startOffset, last), last);
    });
    stream->bytesDone = end;
    SetMemorySize(stream->buffer, end);
}

// Writes a number in full or as a repeat of the one before: 26 gives the code and 1A, -26 puts
// packMinus before the digits, and a second -26 is one byte. The kind does not narrow the value;
// it is recorded in the code and sets the size the number counts for when unpacked.
void PackNumber(PackStream* stream, PackKind kind, int32_t value) {
    EnsureRoom(stream, numberRoom, numberGrowth);
    const auto code = static_cast<uint8_t>(kind);
    uint8_t* const out = stream->cursor;
    int32_t written = 0;
    // A lastType of 0 marks a stream without numbers so far. Without that test, a first value of 0
    // would match the cleared lastValue and be written as a repeat of nothing. Only the values are
    // compared, as the repeat code carries its own kind.
    if (stream->lastType != 0 && value == stream->lastValue) {
        out[written++] = code | packRepeatBit;
    } else {
        out[written++] = code;
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) {
            out[written++] = packMinus;
            // Negating as unsigned also works for the lowest 32-bit value, whose magnitude
            // 0x80000000 does not fit a signed number.
            magnitude = 0u - magnitude;
        }
        written += PutMagnitude(out + written, magnitude);
    }
    MoveCursor(stream, written);
    stream->lastValue = value;
    stream->lastType = static_cast<int16_t>(kind);
}

void PackNumbers(PackStream* stream, const void* values, int32_t count, PackedArrayWidth width) {
    for (int32_t index = 0; index < count; ++index) {
        if (width == PackedArrayWidth::shorts) {
            int16_t value;
            // Copied byte by byte, so the values need not be aligned. Shorts are widened with
            // their sign, and a -1 is therefore packed as -1.
            std::memcpy(&value, static_cast<const uint8_t*>(values) + index * 2, 2);
            PackNumber(stream, PackKind::number16, value);
        } else {
            int32_t value;
            std::memcpy(&value, static_cast<const uint8_t*>(values) + index * 4, 4);
            PackNumber(stream, PackKind::number32, value);
        }
    }
}

namespace {

// Writes the string's header and bytes. For wide text the mark counts as part of the length, so 10
// bytes of text are stored with length 11. The last number is left untouched, so a repeat code
// after the string still refers to the number before it.
void PackStringItem(PackStream* stream, const void* bytes, int32_t length, bool wide) {
    const int32_t textLength = wide ? length + 1 : length;
    EnsureRoom(stream, length + stringHeaderRoom + 1, length + numberGrowth + (wide ? 12 : 0));
    uint8_t* const out = stream->cursor;
    int32_t written = 0;
    out[written++] = static_cast<uint8_t>(PackItemCode::byteString);
    written += PutMagnitude(out + written, static_cast<uint32_t>(textLength));
    out[written++] = packSeparator;
    if (wide) out[written++] = packWideTextMark;
    std::memcpy(out + written, bytes, static_cast<size_t>(length));
    MoveCursor(stream, written + length);
}

}  // namespace

void PackBytes(PackStream* stream, const void* bytes, int32_t length) {
    // An empty string writes no item at all. When a number or the end mark follows, the reader
    // finds no string there, answers 0 and does not move.
    if (length > 0) PackStringItem(stream, bytes, length, false);
}

void PackTextBytes(PackStream* stream, const void* bytes, int32_t length, bool wide) {
    if (length > 0) PackStringItem(stream, bytes, length, wide);
}

void PackRefBytes(PackStream* stream, MemoryRef block) {
    if (block == nullptr) return;
    const int32_t length = GetByteSize(block);
    if (length <= 0) return;
    // The stream may grow its own block while this one is in use; the two are different blocks.
    const void* const bytes = UseMemory(block);
    PackBytes(stream, bytes, length);
    UnuseMemory(block);
}

void PackPoint(PackStream* stream, const Point& point) {
    PackNumber(stream, PackKind::number32, point.v);
    PackNumber(stream, PackKind::number32, point.h);
}

void PackLongPair(PackStream* stream, const int32_t* pair) {
    PackNumber(stream, PackKind::number32, pair[0]);
    PackNumber(stream, PackKind::number32, pair[1]);
}

void PackRectangle(PackStream* stream, const Rectangle& rectangle) {
    PackNumber(stream, PackKind::number32, rectangle.top);
    PackNumber(stream, PackKind::number32, rectangle.left);
    PackNumber(stream, PackKind::number32, rectangle.bottom);
    PackNumber(stream, PackKind::number32, rectangle.right);
}

void PackTriple(PackStream* stream, const int32_t* values) {
    for (int32_t index = 0; index < 3; ++index) PackNumber(stream, PackKind::number32, values[index]);
}

void PackColor(PackStream* stream, const EngineColor& color) {
    PackNumber(stream, PackKind::number16, color.red);
    PackNumber(stream, PackKind::number16, color.green);
    PackNumber(stream, PackKind::number16, color.blue);
    PackNumber(stream, PackKind::number16, color.reserved);
}

// Writes the rectangles without their count, which is returned instead. UnpackShape fills as many
// as its block has, so the number must reach the reader some other way.
int32_t PackShape(PackStream* stream, MemoryRef shape) {
    if (shape == nullptr) return 0;
    int32_t count = 0;
    const Rectangle* const rectangles = UseMemoryCount<Rectangle>(shape, &count);
    for (const Rectangle& rectangle : std::span(rectangles, static_cast<size_t>(count))) {
        PackRectangle(stream, rectangle);
    }
    UnuseMemory(shape);
    return count;
}

// The count is returned and not written; PackNestedRuns, for one, writes it ahead of the list. The
// spare field of a run is left out, and byteTotal, if given, grows by the size of the list in
// memory.
int32_t PackRunList(PackStream* stream, MemoryRef runs, int32_t* byteTotal) {
    if (runs == nullptr) return 0;
    int32_t count = 0;
    const FormatRun* const list = UseMemoryCount<FormatRun>(runs, &count);
    for (const FormatRun& run : std::span(list, static_cast<size_t>(count))) {
        PackNumber(stream, PackKind::number32, run.offset);
        PackNumber(stream, PackKind::number16, run.index);
    }
    UnuseMemory(runs);
    if (byteTotal != nullptr) *byteTotal += GetByteSize(runs);
    return count;
}

// The cell fill and cell number are not written; UnpackLinePoints sets them to 0. A negative count
// is taken as 0.
void PackLinePoints(PackStream* stream, const LinePoint* points, int32_t count) {
    for (const LinePoint& point : std::span(points, static_cast<size_t>(std::max(count, 0)))) {
        PackNumber(stream, PackKind::number16, point.offset);
        PackNumber(stream, PackKind::number16, static_cast<int16_t>(point.extra));
        PackNumber(stream, PackKind::number16, point.textTop);
        PackNumber(stream, PackKind::number16, static_cast<uint16_t>(point.flags));
        PackNumber(stream, PackKind::number16, point.areaIndex);
        PackRectangle(stream, point.bounds);
    }
}

void PackTabStops(PackStream* stream, const TabStop* tabs, int32_t count) {
    for (const TabStop& tab : std::span(tabs, static_cast<size_t>(std::max(count, 0)))) {
        PackNumber(stream, PackKind::number32, tab.kind);
        PackNumber(stream, PackKind::number32, tab.position);
        PackNumber(stream, PackKind::number32, tab.leader);
        PackNumber(stream, PackKind::number32, tab.extra);
    }
}

void PackArrayToRef(MemoryRef source, MemoryRef target, PackedArrayWidth width) {
    PackStream stream;
    // Opened at the end of the target, so the array is added behind what is already there. Several
    // arrays can follow each other in one block, each closed by its own end mark.
    OpenPackStream(&stream, target, GetMemorySize(target));
    if (width == PackedArrayWidth::bytes) {
        PackRefBytes(&stream, source);
    } else {
        const int32_t bytes = GetByteSize(source);
        const int32_t count = width == PackedArrayWidth::shorts ? bytes / 2 : bytes / 4;
        PackNumbers(&stream, UseMemory(source), count, width);
        UnuseMemory(source);
    }
    PackEnd(&stream);
}

bool UnpackHasData(const PackStream* stream) {
    // The rest of a run still counts as data even if its code was the last thing in the block.
    if (stream->repeatCount > 0) return true;
    return stream->bytesLeft > 0 && stream->cursor[0] != static_cast<uint8_t>(PackItemCode::end);
}

bool UnpackAtByteString(const PackStream* stream) {
    StringItem item;
    return ReadStringItem(stream, &item);
}

// Gives the next number, or 0 when there is none. Repeats left over from a run are served first,
// without touching the cursor. If a limit is set, each number adds its unpacked size, and once the
// limit is reached no further item is read.
int32_t UnpackNumber(PackStream* stream) {
    const bool limited = stream->unpackLimit != 0;
    if (stream->repeatCount > 0) {
        --stream->repeatCount;
        if (limited) stream->unpackedBytes += KindBytes(stream->lastType);
        return stream->lastValue;
    }
    if (stream->bytesLeft <= 0) return 0;
    if (limited && stream->unpackedBytes >= stream->unpackLimit) return 0;
    const uint8_t code = stream->cursor[0];
    // A string or the end mark where a number was expected gives 0 and stays in place, so the
    // string can still be read by the call meant for it.
    if (code == static_cast<uint8_t>(PackItemCode::byteString) || code == static_cast<uint8_t>(PackItemCode::end)) {
        stream->lastType = code;
        stream->lastValue = 0;
        return 0;
    }
    if (!IsNumberCode(code)) {
        EndData(stream);
        return 0;
    }
    const int32_t kind = code & 0x0F;
    int32_t consumed = 1;
    int32_t value = 0;
    if ((code & packRepeatBit) != 0) {
        value = stream->lastValue;
        if ((code & packRunBit) != 0) {
            if (stream->bytesLeft < 2) {
                EndData(stream);
                return 0;
            }
            // This call already delivers the first value of the run, so a count of 5 leaves 4 to
            // come. A count of 0 is treated as 1.
            stream->repeatCount = static_cast<int16_t>(std::max(stream->cursor[1] - 1, 0));
            consumed = 2;
        }
    } else {
        consumed += ParseHexNumber(stream->cursor + 1, stream->bytesLeft - 1, &value);
    }
    if (limited) stream->unpackedBytes += KindBytes(kind);
    MoveCursor(stream, consumed);
    stream->lastType = static_cast<int16_t>(kind);
    stream->lastValue = value;
    return value;
}

void UnpackNumbers(PackStream* stream, void* values, int32_t count, PackedArrayWidth width) {
    for (int32_t index = 0; index < count; ++index) {
        const int32_t value = UnpackNumber(stream);
        if (width == PackedArrayWidth::shorts) {
            const auto narrow = static_cast<int16_t>(value);
            std::memcpy(static_cast<uint8_t*>(values) + index * 2, &narrow, 2);
        } else {
            std::memcpy(static_cast<uint8_t*>(values) + index * 4, &value, 4);
        }
    }
}

int32_t UnpackBytesMax(PackStream* stream, void* buffer, int32_t maximum) {
    return TakeString(stream, buffer, maximum);
}

// Resizes the block to hold the string, rounded up to whole records: 10 bytes with 4-byte records
// give 3 records. Without a string the block keeps its size, so a caller that wants it empty must
// do that itself, as UnpackPackedArray does.
int32_t UnpackBytesToRef(PackStream* stream, MemoryRef block) {
    StringItem item;
    if (!ReadStringItem(stream, &item)) {
        if (AtDamagedString(stream)) EndData(stream);
        return 0;
    }
    // With no block to fill, the string is still stepped over and its length answered.
    if (block == nullptr) return TakeString(stream, nullptr, 0);
    const int32_t recordSize = std::max<int32_t>(GetMemoryRecSize(block), 1);
    SetMemorySize(block, (item.length + recordSize - 1) / recordSize);
    void* const bytes = UseMemory(block);
    const int32_t length = TakeString(stream, bytes, item.length);
    UnuseMemory(block);
    return length;
}

// Looks at the string without moving the stream. The pointer leads into the stream's own block and
// holds only while that block stays in use and is not resized.
const uint8_t* UnpackPeekBytes(const PackStream* stream, int32_t* length) {
    StringItem item;
    if (!ReadStringItem(stream, &item)) {
        *length = 0;
        return stream->cursor;
    }
    *length = item.length;
    return stream->cursor + item.headerBytes;
}

namespace {

// The unpacked size of the items from the cursor on, as UnpackedSize counts it; the walk stops as soon as the size
// reaches `enough`, so that a check of a count costs what the counted items take, not the rest of the stream.
int64_t WalkUnpackedSize(const PackStream* stream, int64_t enough) {
    // Walks on a copy, so the caller's position and pending repeats stay as they are.
    PackStream walk = *stream;
    int64_t total = 0;
    if (walk.repeatCount > 0) {
        total += int64_t{walk.repeatCount} * KindBytes(walk.lastType);
        walk.repeatCount = 0;
    }
    while (walk.bytesLeft > 0 && total < enough) {
        const uint8_t code = walk.cursor[0];
        if (code == static_cast<uint8_t>(PackItemCode::end)) break;
        if (code == static_cast<uint8_t>(PackItemCode::byteString)) {
            StringItem item;
            if (!ReadStringItem(&walk, &item)) break;
            total += item.length;
            MoveCursor(&walk, item.headerBytes + item.length);
            continue;
        }
        if (!IsNumberCode(code)) break;
        const int32_t size = KindBytes(code & 0x0F);
        // The run bit is tested first because a run code has the repeat bit set too. A run of 5
        // two-byte numbers adds 10 to the size although it takes 2 bytes in the stream.
        if ((code & packRunBit) != 0) {
            if (walk.bytesLeft < 2) break;
            total += std::max<int32_t>(walk.cursor[1], 1) * size;
            MoveCursor(&walk, 2);
        } else if ((code & packRepeatBit) != 0) {
            total += size;
            MoveCursor(&walk, 1);
        } else {
            total += size;
            MoveCursor(&walk, 1 + ParseHexNumber(walk.cursor + 1, walk.bytesLeft - 1, nullptr));
        }
    }
    return total;
}

}  // namespace

int32_t UnpackedSize(const PackStream* stream) {
    // The total is kept in 64 bits and capped here, since short runs can stand for far more bytes
    // than the stream holds.
    return static_cast<int32_t>(std::min<int64_t>(WalkUnpackedSize(stream, INT64_MAX), INT32_MAX));
}

bool UnpackedSizeReaches(const PackStream* stream, int64_t bytes) {
    return WalkUnpackedSize(stream, bytes) >= bytes;
}

bool UnpackCountFits(const PackStream* stream, int32_t count, int32_t leastBytes) {
    // Multiplied in 64 bits, so a large count cannot wrap round to a small size. A count of 1000
    // items of at least 4 bytes needs 4000 unpacked bytes ahead.
    return count >= 0 && UnpackedSizeReaches(stream, int64_t{count} * leastBytes);
}

// Meant to be called right after a count is read and before anything is sized by it. A count that
// does not fit raises badFormat in the memory globals of the stream's block.
bool CheckUnpackCount(const PackStream* stream, int32_t count, int32_t leastBytes) {
    if (UnpackCountFits(stream, count, leastBytes)) return true;
    RaiseFailure(GetMemoryGlobals(stream->buffer), FailureCode::badFormat, 0);
    return false;
}

void UnpackPoint(PackStream* stream, Point* point) {
    point->v = UnpackNumber(stream);
    point->h = UnpackNumber(stream);
}

void UnpackLongPair(PackStream* stream, int32_t* pair) {
    pair[0] = UnpackNumber(stream);
    pair[1] = UnpackNumber(stream);
}

void UnpackRectangle(PackStream* stream, Rectangle* rectangle) {
    rectangle->top = UnpackNumber(stream);
    rectangle->left = UnpackNumber(stream);
    rectangle->bottom = UnpackNumber(stream);
    rectangle->right = UnpackNumber(stream);
}

void UnpackTriple(PackStream* stream, int32_t* values) {
    for (int32_t index = 0; index < 3; ++index) values[index] = UnpackNumber(stream);
}

void UnpackColor(PackStream* stream, EngineColor* color) {
    color->red = static_cast<uint16_t>(UnpackNumber(stream));
    color->green = static_cast<uint16_t>(UnpackNumber(stream));
    color->blue = static_cast<uint16_t>(UnpackNumber(stream));
    color->reserved = static_cast<uint16_t>(UnpackNumber(stream));
}

// Fills the rectangles the block already has; the caller must have sized it to the packed number
// first.
void UnpackShape(PackStream* stream, MemoryRef shape) {
    if (shape == nullptr) return;
    for (Rectangle& rectangle : UseRecords<Rectangle>(shape)) UnpackRectangle(stream, &rectangle);
    UnuseMemory(shape);
}

// Sizes the list to the count before reading. Runs beyond the end of the data come out as zeros,
// so callers check the count beforehand, as UnpackNestedRuns does.
void UnpackRunList(PackStream* stream, MemoryRef runs, int32_t count) {
    SetMemorySize(runs, std::max(count, 0));
    for (FormatRun& run : UseRecords<FormatRun>(runs)) {
        run.offset = UnpackNumber(stream);
        run.index = static_cast<uint16_t>(UnpackNumber(stream));
        run.spare = 0;
    }
    UnuseMemory(runs);
}

void UnpackLinePoints(PackStream* stream, LinePoint* points, int32_t count) {
    for (LinePoint& point : std::span(points, static_cast<size_t>(std::max(count, 0)))) {
        point.offset = static_cast<uint16_t>(UnpackNumber(stream));
        point.extra = static_cast<uint16_t>(UnpackNumber(stream));
        point.textTop = static_cast<int16_t>(UnpackNumber(stream));
        point.flags = static_cast<LinePointFlags>(static_cast<uint16_t>(UnpackNumber(stream)));
        // These two are not in the stream and are cleared, so that no old contents of the array
        // remain.
        point.cellFill = 0;
        point.cellNumber = 0;
        point.areaIndex = UnpackNumber(stream);
        UnpackRectangle(stream, &point.bounds);
    }
}

void UnpackTabStops(PackStream* stream, TabStop* tabs, int32_t count) {
    for (TabStop& tab : std::span(tabs, static_cast<size_t>(std::max(count, 0)))) {
        tab.kind = UnpackNumber(stream);
        tab.position = UnpackNumber(stream);
        tab.leader = UnpackNumber(stream);
        tab.extra = UnpackNumber(stream);
    }
}

// Makes a block of exactly the string's length and fills it. The header is read first only to
// learn the length; TakeString then reads it again and moves the stream. Null means that no whole
// string stood at the cursor.
MemoryRef UnpackNewBlock(MemoryGlobals* memory, PackStream* stream) {
    StringItem item;
    if (!ReadStringItem(stream, &item)) {
        if (AtDamagedString(stream)) EndData(stream);
        return nullptr;
    }
    const MemoryRef block = kxAllocateNewRef(memory, 1, item.length, 0, false);
    void* const bytes = UseMemory(block);
    TakeString(stream, bytes, item.length);
    UnuseMemory(block);
    return block;
}

// Reads one array from `offset` and moves the offset on to the next one. After the items the
// stream stands at the end mark, and the 1 added steps over it, but not past the end of the
// source. Calling it again with the same offset variable thus reads arrays packed one after
// another.
void UnpackPackedArray(MemoryRef source, MemoryRef target, int32_t* offset, PackedArrayWidth width) {
    PackStream stream;
    OpenPackStream(&stream, source, *offset);
    if (stream.bytesLeft <= 0) {
        // Nothing left at the offset gives an empty target and leaves the offset where it was.
        ClosePackStream(&stream);
        SetMemorySize(target, 0);
        return;
    }
    if (width == PackedArrayWidth::bytes) {
        if (UnpackBytesToRef(&stream, target) == 0) SetMemorySize(target, 0);
    } else {
        // The packed form holds no count, so the size comes from walking the items up to the end
        // mark: 10 shorts give 20 bytes.
        const int32_t size = UnpackedSize(&stream);
        const int32_t recordSize = std::max<int32_t>(GetMemoryRecSize(target), 1);
        SetMemorySize(target, size / recordSize);
        const int32_t elementBytes = width == PackedArrayWidth::shorts ? 2 : 4;
        // The target may hold fewer bytes than the items when its record size does not divide them
        // evenly. The smaller of the two sizes keeps the writes inside it.
        const int32_t count = std::min(size, GetByteSize(target)) / elementBytes;
        UnpackNumbers(&stream, UseMemory(target), count, width);
        UnuseMemory(target);
    }
    *offset = std::min(stream.bytesDone + 1, GetMemorySize(source));
    ClosePackStream(&stream);
}

// Answers 0, not the character '0', for a leading zero that is to be left out. The first other
// digit sets `started`, and from then on zeros are written too.
char HexDigitChar(int32_t value, bool* started) {
    if (value == 0 && !*started) return 0;
    *started = true;
    return hexDigits[value & 0x0F];
}

namespace {

// Goes from the highest digit down. With 8 digits, 0x1A0 gives 1A0, or 000001A0 when all digits
// are asked for; no terminating zero is added.
int32_t PutNibbles(char* text, uint32_t value, int32_t nibbles, bool allDigits) {
    bool started = allDigits;
    int32_t written = 0;
    for (int32_t shift = (nibbles - 1) * 4; shift >= 0; shift -= 4) {
        const char digit = HexDigitChar(static_cast<int32_t>((value >> shift) & 0x0F), &started);
        if (digit != 0) text[written++] = digit;
    }
    return written;
}

}  // namespace

int32_t PutHexShort(char* text, uint16_t value, bool allDigits) {
    return PutNibbles(text, value, 4, allDigits);
}

int32_t PutHexLong(char* text, uint32_t value, bool allDigits) {
    return PutNibbles(text, value, 8, allDigits);
}

// Only the capital letters that PutNibbles writes count as digits; a small letter ends the number.
int32_t HexDigitToValue(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// Reads an optional minus and then digits up to the first byte that is not one, as numbers have no
// terminator. The answer is the bytes used: 1A gives 26 and uses 2, and with a minus it gives -26
// and uses 3. No digits give the value 0.
int32_t ParseHexNumber(const uint8_t* text, int32_t available, int32_t* value) {
    int32_t used = 0;
    const bool negative = available > 0 && text[0] == packMinus;
    if (negative) ++used;
    uint32_t number = 0;
    while (used < available) {
        const int32_t digit = HexDigitToValue(text[used]);
        if (digit < 0) break;
        // Shifting unsigned keeps an overlong number well defined: beyond eight digits the highest
        // ones drop out.
        number = (number << 4) | static_cast<uint32_t>(digit);
        ++used;
    }
    if (negative) number = 0u - number;
    if (value != nullptr) *value = static_cast<int32_t>(number);
    return used;
}

}  // namespace kx
