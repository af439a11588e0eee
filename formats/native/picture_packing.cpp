/*
 * Moves linked-image records and embed pictures to and from the items of a PackStream. Packing and
 * unpacking walk the same order: two string lengths, the strings, the numbers, then a picture for
 * the kinds PictureTravels accepts, so an item added or moved on one side needs the same change on
 * the other. Metafiles travel as their bits, other pictures as a plain block of bytes. Reading
 * leans on the stream giving zeros and empty strings past the data.
 */
#include "formats/native/picture_packing.h"

#include <windows.h>

#include <cstring>

#include "document/embeds/pictures.h"
#include "formats/native/pack.h"
#include "kxtext/engine.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr int16_t readListExtend = 4;

// A string of at most `room` bytes: its length as a 16-bit item first.
int32_t StringLength(const char* text, int32_t room) {
    return static_cast<int32_t>(strnlen(text, static_cast<size_t>(room)));
}

// Asked by the packing and the unpacking side alike: other kinds write no picture item, so both
// must decide by the same masked kind.
bool PictureTravels(int32_t pictureKind) {
    const auto kind = static_cast<EmbedType>(pictureKind & embedTypeMask);
    return kind == EmbedType::pict || kind == EmbedType::metafile;
}

EmbedType PictureKind(int32_t pictureKind) {
    return static_cast<EmbedType>(pictureKind & embedTypeMask);
}

}  // namespace

EmbedData PackPictureData(PackStream* stream, EmbedType kind, EmbedData picture) {
    if (kind != EmbedType::metafile) {
        PackRefBytes(stream, picture.block);
        return picture;
    }
    // A metafile that is null or gives no bits writes no item; the reader then finds no byte
    // string and leaves the picture null.
    if (picture.metafile == nullptr) return picture;
    // With a null buffer the call only answers the size needed; the second call fetches the bits.
    const UINT size = GetMetaFileBitsEx(picture.metafile, 0, nullptr);
    if (size == 0) return picture;
    MemoryGlobals* const memory = GetMemoryGlobals(stream->buffer);
    const MemoryRef bits = kxAllocateNewRef(memory, 1, static_cast<int32_t>(size), 0, false);
    GetMetaFileBitsEx(picture.metafile, size, UseMemory(bits));
    PackBytes(stream, UseMemory(bits), static_cast<int32_t>(size));
    UnuseMemory(bits);
    UnuseAllAndDispose(bits);
    return picture;
}

EmbedData UnpackPictureData(MemoryGlobals* memory, PackStream* stream, EmbedType kind) {
    EmbedData picture{};
    if (kind != EmbedType::metafile) {
        picture.block = UnpackNewBlock(memory, stream);
        return picture;
    }
    int32_t length = 0;
    // Peeking leaves the cursor where it is, so the bytes can be copied straight from the stream's
    // block.
    const uint8_t* const bytes = UnpackPeekBytes(stream, &length);
    if (length > 0) {
        // The bits go through a block of the window system's own, which is all a metafile can be made from.
        const HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length));
        void* const bits = global != nullptr ? GlobalLock(global) : nullptr;
        if (bits != nullptr) {
            std::memcpy(bits, bytes, static_cast<size_t>(length));
            picture.metafile = SetMetaFileBitsEx(static_cast<UINT>(length), static_cast<const BYTE*>(bits));
            GlobalUnlock(global);
        }
        // SetMetaFileBitsEx makes the metafile from a copy of the bits, so the global block is
        // freed whether or not that worked.
        if (global != nullptr) GlobalFree(global);
    }
    // Steps over the string that was only peeked at, also when no metafile could be made;
    // otherwise the next read would meet it again.
    UnpackBytesMax(stream, nullptr, 0);
    return picture;
}

void UnpackEmbedText(DocumentRecord* document, PackStream* stream, char* destination, int32_t length) {
    int32_t size = 0;
    const uint8_t* const bytes = UnpackPeekBytes(stream, &size);
    StoreEmbedFileText(document, std::span<const uint8_t>(bytes, static_cast<size_t>(size)), destination, length);
    UnpackBytesMax(stream, nullptr, 0);
}

void PackLinkedImage(PackStream* stream, MemoryRef image) {
    LinkedImageRecord record{};
    GetMemoryRecord(image, 0, &record);
    // The length stops at the field's size, so a text that fills its field without a closing zero
    // is still measured within the record.
    const int32_t specLength = StringLength(record.fileSpec, sizeof record.fileSpec);
    const int32_t nameLength = StringLength(record.name, sizeof record.name);
    PackNumber(stream, PackKind::number16, specLength);
    PackNumber(stream, PackKind::number16, nameLength);
    PackTextBytes(stream, record.fileSpec, specLength, false);
    PackTextBytes(stream, record.name, nameLength, false);
    PackNumber(stream, PackKind::number16, record.width);
    PackNumber(stream, PackKind::number16, record.height);
    PackNumber(stream, PackKind::number32, record.pictureKind);
    PackNumber(stream, PackKind::number16, record.spareWord);
    PackNumber(stream, PackKind::number32, record.spareLong1);
    PackNumber(stream, PackKind::number32, record.spareLong2);
    if (PictureTravels(record.pictureKind)) PackPictureData(stream, PictureKind(record.pictureKind), record.picture);
}

void UnpackLinkedImage(DocumentRecord* document, PackStream* stream) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    LinkedImageRecord record{};
    const int32_t specLength = UnpackNumber(stream);
    const int32_t nameLength = UnpackNumber(stream);
    // An empty string was packed as no item at all. With lengths 0 and 5 only the name follows,
    // and reading a file spec regardless would take the name for it. Beyond zero or not, the
    // lengths go unused, since the byte string carries its own.
    if (specLength != 0) UnpackEmbedText(document, stream, record.fileSpec, sizeof record.fileSpec);
    if (nameLength != 0) UnpackEmbedText(document, stream, record.name, sizeof record.name);
    record.width = static_cast<int16_t>(UnpackNumber(stream));
    record.height = static_cast<int16_t>(UnpackNumber(stream));
    record.pictureKind = UnpackNumber(stream);
    record.spareWord = static_cast<int16_t>(UnpackNumber(stream));
    record.spareLong1 = UnpackNumber(stream);
    record.spareLong2 = UnpackNumber(stream);
    if (document->embedReadList == nullptr) {
        document->embedReadList =
            AllocateMemoryWithID(memory, sizeof(MemoryRef), 0, readListExtend, document->memoryId);
    }
    // The record lives under an id of its own, as every shared image does; the list holds it until an embed does.
    const int32_t previousId = memory->currentMemoryId;
    const int32_t imageId = NewMemoryID(memory);
    // The cleared record joins the list before its picture is read, so a raise while unpacking the
    // picture leaves it held by the list.
    const MemoryRef image = AllocateClearedMemoryWithID(memory, sizeof(LinkedImageRecord), 1, 0, imageId);
    *static_cast<MemoryRef*>(AppendMemory(document->embedReadList, 1, false)) = image;
    UnuseMemory(document->embedReadList);
    if (PictureTravels(record.pictureKind)) {
        record.picture = UnpackPictureData(memory, stream, PictureKind(record.pictureKind));
    }
    // The picture was allocated under the image's id; later allocations must go back to the id
    // that was current before.
    memory->currentMemoryId = previousId;
    *UseRecord<LinkedImageRecord>(image) = record;
    UnuseMemory(image);
}

}  // namespace kx
