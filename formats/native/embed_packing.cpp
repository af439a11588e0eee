/*
 * Writes point lists and bitmap records with their colour tables to a pack stream, and reads them
 * back into new memory blocks. Each writer and its reader go through the same items in the same
 * order, so a change to one sequence must be made in the other too. A leading 0 stands for a list
 * or colour table that has no bytes, and nothing of it follows. The readers check the counts for a
 * block before they allocate that block, and on a mismatch they release what they hold and raise
 * badFormat.
 */
#include "formats/native/embed_packing.h"

#include <cstring>

#include "formats/native/pack.h"
#include "kxtext/embed.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int32_t pointListHeaderBytes = static_cast<int32_t>(sizeof(EmbedPointList));
constexpr int32_t pointBytes = static_cast<int32_t>(sizeof(Point));

// Needs a list whose count already fits its size: PackEmbedPoints tests that first, and here the
// count alone bounds the reads. Header and points are copied out with memcpy, so the bytes of the
// block need no particular alignment.
void PackPointListBody(PackStream* stream, MemoryRef list) {
    const auto* bytes = static_cast<const uint8_t*>(UseMemory(list));
    EmbedPointList header{};
    std::memcpy(&header, bytes, sizeof header);
    for (const int16_t word : {header.width, header.height, header.reserved, header.count}) {
        PackNumber(stream, PackKind::number16, word);
    }
    for (int32_t index = 0; index < header.count; ++index) {
        Point point{};
        std::memcpy(&point, bytes + pointListHeaderBytes + index * pointBytes, sizeof point);
        PackPoint(stream, point);
    }
    UnuseMemory(list);
}

// The points a list of `size` bytes has room for after its header.
bool PointsFit(int32_t size, int32_t count) {
    // The sum is done in 64 bits so that a large count cannot wrap round to a small size. If
    // header and point took 8 bytes each, a size of 24 would have room for 2 points (8 + 16) but
    // not for 3 (32).
    return count >= 0 && static_cast<int64_t>(pointListHeaderBytes) + static_cast<int64_t>(pointBytes) * count <= size;
}

// The four header words of a point list, in the order PackPointListBody writes them.
EmbedPointList UnpackPointListBody(PackStream* stream) {
    EmbedPointList header{};
    for (int16_t* word : {&header.width, &header.height, &header.reserved, &header.count}) {
        *word = static_cast<int16_t>(UnpackNumber(stream));
    }
    return header;
}

// Releases before it raises, so that a block handed in is not left behind when the failure ends
// the read. Either reference may be null.
void Refuse(MemoryGlobals* memory, MemoryRef first, MemoryRef second) {
    DisposeNonNilMemory(first);
    DisposeNonNilMemory(second);
    RaiseFailure(memory, FailureCode::badFormat, 0);
}

}  // namespace

void PackEmbedPoints(PackStream* stream, MemoryRef list) {
    const int32_t size = list == nullptr ? 0 : GetMemorySize(list);
    PackNumber(stream, PackKind::number32, size);
    if (size == 0) return;
    // A list too short for its own header or count is packed as far as it goes, so that it reads back sound.
    const auto* bytes = static_cast<const uint8_t*>(UseMemory(list));
    EmbedPointList header{};
    if (size >= pointListHeaderBytes) std::memcpy(&header, bytes, sizeof header);
    UnuseMemory(list);
    if (size < pointListHeaderBytes || !PointsFit(size, header.count)) {
        // Four zero words take the place of the header, because the reader takes four words after
        // any size but 0 before it tests anything.
        for (int index = 0; index < 4; ++index) PackNumber(stream, PackKind::number16, 0);
        return;
    }
    PackPointListBody(stream, list);
}

MemoryRef UnpackEmbedPoints(PackStream* stream) {
    const int32_t size = UnpackNumber(stream);
    if (size == 0) return nullptr;
    MemoryGlobals* const memory = GetMemoryGlobals(stream->buffer);
    // The header is read ahead of the checks because the count is in it. No block exists yet, so
    // Refuse gets two nulls.
    const EmbedPointList header = UnpackPointListBody(stream);
    // The count must fit the size, and the size the points the data still hold (two longs of 4 bytes each).
    if (size < pointListHeaderBytes || !PointsFit(size, header.count) ||
        !UnpackCountFits(stream, header.count, pointBytes)) {
        Refuse(memory, nullptr, nullptr);
        return nullptr;
    }
    const MemoryRef list = kxAllocateNewRef(memory, 1, size, 0, true);
    auto* bytes = static_cast<uint8_t*>(UseMemory(list));
    std::memcpy(bytes, &header, sizeof header);
    // `size` may exceed the header and points together; the stream tells how many such extra bytes
    // there were, but not what they held.
    for (int32_t index = 0; index < header.count; ++index) {
        Point point{};
        UnpackPoint(stream, &point);
        std::memcpy(bytes + pointListHeaderBytes + index * pointBytes, &point, sizeof point);
    }
    UnuseMemory(list);
    return list;
}

void PackEmbedData(PackStream* stream, MemoryRef record, MemoryRef colorTable) {
    const int32_t count = GetMemorySize(record);
    PackNumber(stream, PackKind::number32, count);
    // The record goes out with its colour-table slot cleared: the file never holds a reference.
    const MemoryRef copy = DuplicateMemory(record);
    // Clearing the slot in a duplicate leaves the live record's own reference to its colour table
    // intact.
    auto* bytes = static_cast<uint8_t*>(UseMemory(copy));
    MemoryBlockHeader header{};
    CopyBlockHeader(copy, &header);
    const int32_t byteCount = RecordsToBytes(header.recordSize, count);
    // A block shorter than BitmapRecord goes out unchanged, since the slot might lie beyond its
    // end.
    if (byteCount >= static_cast<int32_t>(sizeof(BitmapRecord))) {
        const uint32_t none = 0;
        std::memcpy(bytes + offsetof(BitmapRecord, colorTableSlot), &none, sizeof none);
    }
    PackBytes(stream, bytes, byteCount);
    UnuseMemory(copy);
    DisposeMemory(copy);
    // A null table and an empty one both write 0, so both read back as null.
    const int32_t tableCount = colorTable == nullptr ? 0 : GetMemorySize(colorTable);
    PackNumber(stream, PackKind::number32, tableCount);
    if (tableCount == 0) return;
    PackBytes(stream, UseMemory(colorTable), tableCount);
    UnuseMemory(colorTable);
}

MemoryRef UnpackEmbedData(PackStream* stream, MemoryRef* colorTable) {
    *colorTable = nullptr;
    MemoryGlobals* const memory = GetMemoryGlobals(stream->buffer);
    const int32_t count = UnpackNumber(stream);
    int32_t length = 0;
    UnpackPeekBytes(stream, &length);
    // The peeked length must equal the count, and it must cover a whole BitmapRecord because the
    // slot is cleared below without another size test.
    if (count < static_cast<int32_t>(sizeof(BitmapRecord)) || length != count) {
        Refuse(memory, nullptr, nullptr);
        return nullptr;
    }
    const MemoryRef record = kxAllocateNewRef(memory, 1, 0, 0, false);
    UnpackBytesToRef(stream, record);
    // Cleared on reading too: a number from a file would mean nothing as a reference here.
    WithRecords<uint8_t>(record, [](std::span<uint8_t> bytes) {
        const uint32_t none = 0;
        std::memcpy(bytes.data() + offsetof(BitmapRecord, colorTableSlot), &none, sizeof none);
    });
    const int32_t tableCount = UnpackNumber(stream);
    if (tableCount == 0) return record;
    UnpackPeekBytes(stream, &length);
    if (tableCount < 0 || length != tableCount) {
        // The record is already allocated by now, so it is handed over for disposal; `*colorTable`
        // is still null.
        Refuse(memory, record, nullptr);
        return nullptr;
    }
    const MemoryRef table = kxAllocateNewRef(memory, 1, 0, 0, false);
    UnpackBytesToRef(stream, table);
    *colorTable = table;
    return record;
}

}  // namespace kx
