/*
 * Writes the embeds of a document's styles as file records and links records read back to the
 * styles and page-placed embeds that name them. On writing, linked images go out first and get
 * 1-based positions, then each embed follows with its alternates under the number of the first
 * style that carries it. On reading, a style holds that number in place of its reference until a
 * record with the same id arrives and replaces it. ClearUnlinkedEmbeds belongs after the last
 * record, to clear numbers nobody claimed and free unused images. Pack and unpack functions mirror
 * each other field by field, so neither order may change alone.
 */
#include "formats/native/embed_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "document/embeds/embeds.h"
#include "document/embeds/pictures.h"
#include "formats/native/embed_packing.h"
#include "formats/native/key_handlers.h"
#include "formats/native/pack.h"
#include "formats/native/picture_packing.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"

namespace kx {

namespace {

// Ties the address of an embed to a style that carries it. Sorted by address and then by id, so a
// binary search lands on the lowest id of an embed.
struct EmbedIdPair {
    uintptr_t embed;
    // The index of the style plus one, which leaves 0 free to mean that no style carries the
    // embed.
    int32_t id;
    int32_t spare;
};

// File versions of the document at which items of the embed record appeared.
constexpr int32_t versionEmbedVersion = 0x1000C;
// A record from an earlier file goes straight from the mark for its data to the insets.
constexpr int32_t versionData2 = 0x20000;
constexpr int32_t versionBorderWords = 0x30001;
// Versions of the embed record itself that lack the later picture fields.
constexpr int16_t embedVersionNoPictureFields = 2;
// Records of this version stop after the bounds: the map mode and the source sizes are not in
// them.
constexpr int16_t embedVersionBoundsOnly = 3;
// Records of this version run through the source goal height but end before the two extents.
constexpr int16_t embedVersionNoExtents = 4;
// The id of an alternate, which belongs to the record before it.
constexpr int32_t alternateId = -1;
// Bounds the copy into the type data on reading, whatever length the file gives.
constexpr int32_t typeDataBytes = sizeof(EmbedTypeData);
constexpr int16_t imageListExtend = 8;

// Types whose data are plain counted bytes, with a possible second block. PackTypeData and
// UnpackTypeData both choose by this test, so a type added here changes what is written and what
// is expected alike.
bool HoldsByteBlocks(EmbedType type) {
    switch (type) {
        case EmbedType::text:
        case EmbedType::hiddenData:
        case EmbedType::textData:
        case EmbedType::textBytes:
        case EmbedType::textBytesAlt:
        case EmbedType::objectData: return true;
        default: return false;
    }
}
bool HoldsPictureBlock(EmbedType type) {
    // A range test over the enum's raw values: it relies on the labelled picture types being
    // numbered without a foreign type between metaLabelled and pictLabelled.
    return Raw(type) >= Raw(EmbedType::metaLabelled) && Raw(type) <= Raw(EmbedType::pictLabelled);
}
// The byte-block types that must end in a zero byte. hiddenData and objectData are left out, since
// they keep a byte count in userValue instead.
bool IsTextBlockType(EmbedType type) {
    return type == EmbedType::text || type == EmbedType::textData || type == EmbedType::textBytes ||
           type == EmbedType::textBytesAlt;
}

// A null host callback stands for the default one, so callers can invoke the result without a
// test.
EmbedCallback CallbackOrDefault(EmbedCallback callback) {
    return callback != nullptr ? callback : kxDefaultEmbedCallback;
}

// Packs what the type needs behind the fixed fields. PackEmbedRecord calls it only when the data
// are not zero, and UnpackTypeData must read the same items in the same order.
void PackTypeData(PackStream* stream, const EmbedRecord& embed, MemoryRef images) {
    const EmbedType type = TypeOfEmbed(embed.typeAndFlags);
    switch (type) {
        case EmbedType::bitmap:
            PackEmbedPictureFields(stream, &embed);
            PackEmbedData(stream, embed.data.block, embed.data2);
            return;
        case EmbedType::pointList: PackEmbedPoints(stream, embed.data.block); return;
        // The data are a plain number for this type, not a block, and travel as they are.
        case EmbedType::object: PackLong(stream, static_cast<int32_t>(embed.data.number)); return;
        case EmbedType::pict:
        case EmbedType::metafile:
            PackEmbedPictureFields(stream, &embed);
            PackPictureData(stream, type, embed.data);
            return;
        case EmbedType::pictFrame:
        case EmbedType::pictFrameAlt: PackEmbedPictureFields(stream, &embed); return;
        case EmbedType::handleData:
        case EmbedType::handleDataAlt:
            PackLong(stream, embed.typeData.handle.value);
            PackShort(stream, embed.typeData.handle.first);
            PackShort(stream, embed.typeData.handle.second);
            return;
        // The image itself is in a record of its own; only its 1-based position goes here. It is 0
        // when the image is not in the list or when there is no list, as in a single-embed write.
        case EmbedType::linkedImage: PackLong(stream, FindLinkedImageIndex(images, embed.data.block)); return;
        case EmbedType::invisibleData:
            for (const int16_t word : embed.typeData.invisible.words) PackShort(stream, word);
            PackLong(stream, embed.typeData.invisible.value);
            return;
        default: break;
    }
    if (HoldsPictureBlock(type)) {
        PackEmbedPictureFields(stream, &embed);
        PackRefBytes(stream, embed.data.block);
    } else if (HoldsByteBlocks(type)) {
        PackRefBytes(stream, embed.data.block);
        // The second block has no marker here: the reader knows of it from the mark
        // PackEmbedRecord put among the fixed fields.
        if (embed.data2 != nullptr) PackRefBytes(stream, embed.data2);
    }
}

// A text block ends with its terminator; a count of bytes is no more than the bytes read.
void CheckByteBlock(EmbedRecord* embed, EmbedType type) {
    const MemoryRef block = embed->data.block;
    // Without a block there is nothing to measure, and userValue stays as the file gave it.
    if (block == nullptr) return;
    const int32_t size = GetMemorySize(block);
    if (IsTextBlockType(type)) {
        const uint8_t last = size > 0 ? static_cast<const uint8_t*>(UseMemory(block))[size - 1] : 1;
        if (size > 0) UnuseMemory(block);
        if (last != 0) {
            *static_cast<uint8_t*>(AppendMemory(block, 1, true)) = 0;
            // Balances the use that AppendMemory leaves on the block when it hands back the new
            // byte's address.
            UnuseMemory(block);
        }
    }
    // With 12 bytes read, a saved count of 40 becomes 12 and one of -3 becomes 0, so later use of
    // the count stays inside the block.
    if (type == EmbedType::hiddenData) embed->userValue = std::clamp(embed->userValue, 0, size);
    // The saved count is ignored here; the length of the block decides.
    if (type == EmbedType::objectData) embed->userValue = size;
}

// The counterpart of PackTypeData. The record's version and type must be set before the call,
// because the picture fields read depend on the version. `hasData2` matters only to the byte-block
// types; a bitmap gets its second block from UnpackEmbedData itself.
void UnpackTypeData(DocumentRecord* document, PackStream* stream, EmbedRecord* embed, bool hasData2) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const EmbedType type = TypeOfEmbed(embed->typeAndFlags);
    switch (type) {
        case EmbedType::bitmap: {
            UnpackEmbedPictureFields(stream, embed);
            MemoryRef colorTable = nullptr;
            embed->data.block = UnpackEmbedData(stream, &colorTable);
            // For a bitmap the second block is the color table, received through a local and then
            // stored in the record.
            embed->data2 = colorTable;
            return;
        }
        case EmbedType::pointList: embed->data.block = UnpackEmbedPoints(stream); return;
        case EmbedType::object: embed->data.number = UnpackNumber(stream); return;
        case EmbedType::pict:
        case EmbedType::metafile:
            UnpackEmbedPictureFields(stream, embed);
            embed->data = UnpackPictureData(memory, stream, type);
            return;
        case EmbedType::pictFrame:
        case EmbedType::pictFrameAlt: UnpackEmbedPictureFields(stream, embed); return;
        case EmbedType::handleData:
        case EmbedType::handleDataAlt:
            // The handle itself was the writer's; only the small values travel.
            embed->typeData.handle.value = UnpackNumber(stream);
            embed->typeData.handle.first = UnpackSigned(stream);
            embed->typeData.handle.second = UnpackSigned(stream);
            return;
        case EmbedType::linkedImage: {
            const int32_t position = UnpackNumber(stream);
            const MemoryRef list = document->embedReadList;
            // Positions run from 1 to the list's count. With 3 images, 0 and 4 both leave the
            // embed without an image, and the index below can't leave the list.
            if (list == nullptr || position < 1 || position > GetMemorySize(list)) return;
            const MemoryRef image = UseRecords<MemoryRef>(list)[static_cast<size_t>(position - 1)];
            UnuseMemory(list);
            // Counts this embed as a user of the image. ClearUnlinkedEmbeds disposes of images
            // whose count is still 0, so without this step the embed would keep a reference to a
            // freed block.
            ++UseRecord<LinkedImageRecord>(image)->useCount;
            UnuseMemory(image);
            embed->data.block = image;
            return;
        }
        case EmbedType::invisibleData:
            for (int16_t& word : embed->typeData.invisible.words) word = UnpackSigned(stream);
            embed->typeData.invisible.value = UnpackNumber(stream);
            return;
        default: break;
    }
    if (HoldsPictureBlock(type)) {
        UnpackEmbedPictureFields(stream, embed);
        embed->data.block = UnpackNewBlock(memory, stream);
    } else if (HoldsByteBlocks(type)) {
        embed->data.block = UnpackNewBlock(memory, stream);
        // Reading a second block that was not written would take the host's extra bytes for it, so
        // the mark decides.
        if (hasData2) embed->data2 = UnpackNewBlock(memory, stream);
        CheckByteBlock(embed, type);
    }
}

// The bytes the style's callback wants saved with the record, packed behind it.
void WriteEmbedExtraData(DocumentRecord* document, PackStream* stream, StyleInfo* style, MemoryRef scratch) {
    // The scratch block is shared by all records of a write. Emptied first, it can't carry the
    // bytes of the embed before into this one when the callback adds nothing.
    SetMemorySize(scratch, 0);
    SendEmbedStyleMessage(document, style, EmbedMessage::writeData, reinterpret_cast<intptr_t>(scratch), 0);
    // Nothing is packed for an empty answer, so the reader finds no bytes left and does not call
    // the host for them.
    if (GetMemorySize(scratch) > 0) PackRefBytes(stream, scratch);
}

// The state of one write: the caller's output procedures and position, and the working blocks that
// RunEmbedWrite creates and frees. The caller leaves the document and the blocks null.
struct EmbedWrite {
    DocumentRef documentRef;
    DocumentRecord* document;
    FilterIOProc headerProc;
    FilterIOProc dataProc;
    int32_t* position;
    HostValue refCon;
    // Holds the packed bytes of the record being written and is used again for the next one.
    MemoryRef packed;
    MemoryRef scratch;
    // Null when a single embed is written, in which case no image has a position.
    MemoryRef images;
};

// The images a write has given records, sorted by image; each with its 1-based position in the file.
struct LinkedImageSlot {
    // The image's address, the key of the binary search.
    uintptr_t image;
    // Follows the order of writing, not of this list: it is the number an embed record stores to
    // name the image.
    int32_t position;
    int32_t spare;
};

// Inserts the image at its sorted place and gives it the next position. Images at addresses 300,
// 100 and 200, added in that order, end up sorted as 100, 200, 300 with positions 2, 3, 1. The
// image must not be in the list yet, and its record must be the next image record written, or
// positions and records drift apart.
void AddLinkedImage(MemoryRef images, MemoryRef image) {
    const int32_t count = GetMemorySize(images);
    const auto key = reinterpret_cast<uintptr_t>(image);
    const int32_t at = WithRecords<LinkedImageSlot>(images, [&](std::span<LinkedImageSlot> slots) {
        return static_cast<int32_t>(std::ranges::lower_bound(slots, key, {}, &LinkedImageSlot::image) - slots.begin());
    });
    *static_cast<LinkedImageSlot*>(InsertMemory(images, at, 1)) = {key, count + 1, 0};
    // InsertMemory leaves the list in use while the new slot is filled; this ends that use.
    UnuseMemory(images);
}

// Sends the packed block out as one record. The block stays in use during the call so that the
// address of its bytes holds.
FailureCode WriteRecord(EmbedWrite& write, FileKey key) {
    const int32_t length = GetMemorySize(write.packed);
    const void* const bytes = UseMemory(write.packed);
    const FailureCode code = kxWriteKeyRecord(write.documentRef, key, bytes, length, 0, write.headerProc,
                                              write.dataProc, write.position, write.refCon);
    UnuseMemory(write.packed);
    return code;
}

// The record and each of its alternates in turn, the alternates with the id that ties them to the one before.
FailureCode WriteEmbedChain(EmbedWrite& write, StyleInfo* style, EmbedRef embed, int32_t id) {
    // Only the first record gets the id and the bytes of the style's callback. The alternates must
    // follow directly, since the reader ties them to the record just before them.
    for (EmbedRef record = embed; record != nullptr;) {
        PackStream stream;
        OpenPackOutput(&stream, write.packed);
        PackEmbedRecord(write.document, &stream, write.images, record, record == embed ? id : alternateId);
        if (record == embed && style != nullptr) WriteEmbedExtraData(write.document, &stream, style, write.scratch);
        PackEnd(&stream);
        const FailureCode code = WriteRecord(write, FileKey::embed);
        if (code != FailureCode::none) return code;
        // The link is fetched while the record is in use and kept in a local, so the use can end
        // before the loop moves on.
        const EmbedRef next = UseRecord<EmbedRecord>(record)->alternate;
        UnuseMemory(record);
        record = next;
    }
    return FailureCode::none;
}

// Writes one record for each distinct image that the styles' embeds refer to. It must run before
// the embed records are packed, because they store the positions assigned here, and the reader
// needs the images in its list by then.
FailureCode WriteLinkedImages(EmbedWrite& write, std::span<StyleInfo> styles) {
    for (StyleInfo& style : styles) {
        if (style.embedRef == nullptr) continue;
        // A copy of the record, so that its use can end at once and the early exits below need not
        // release it.
        const EmbedRecord embed = *UseRecord<EmbedRecord>(style.embedRef);
        UnuseMemory(style.embedRef);
        const MemoryRef image = embed.data.block;
        if (TypeOfEmbed(embed.typeAndFlags) != EmbedType::linkedImage || image == nullptr) continue;
        // Two embeds that share an image lead to one image record; both later pack the same
        // position.
        if (FindLinkedImageIndex(write.images, image) != 0) continue;
        AddLinkedImage(write.images, image);
        // An image with no picture and an untouched load state was never asked for. The callback
        // gets the chance to load it now, before the image is packed.
        const bool unasked = WithRecord<LinkedImageRecord>(
            image, [](const LinkedImageRecord* r) { return r->picture.block == nullptr && r->loadState == 0; });
        if (unasked) {
            SendEmbedStyleMessage(write.document, &style, EmbedMessage::loadPicture, reinterpret_cast<intptr_t>(image),
                                  0);
        }
        PackStream stream;
        OpenPackOutput(&stream, write.packed);
        PackLinkedImage(&stream, image);
        PackEnd(&stream);
        const FailureCode code = WriteRecord(write, FileKey::embedData);
        if (code != FailureCode::none) return code;
    }
    return FailureCode::none;
}

// Runs `work` (EmbedWrite&, id table) -> FailureCode over a write set up from `setup`, with the document in use,
// the packing block, the id table and, for a whole write, the scratch block and the list of linked images; frees
// them all after. Answers a raised failure, else the code of the work.
template <typename Work>
int16_t RunEmbedWrite(const EmbedWrite& setup, bool whole, Work&& work) {
    // Works on a copy, so the blocks start out null and the cleanup below can tell which were made
    // if an allocation fails halfway.
    EmbedWrite write = setup;
    write.document = UseRecord<DocumentRecord>(write.documentRef);
    MemoryGlobals* const memory = write.document->globals->memGlobals;
    EmbedIdTable ids{};
    FailureCode code = FailureCode::none;
    const FailureCode failure = Try(memory, [&] {
        write.packed = kxAllocateNewRef(memory, 1, 0, 0, false);
        if (whole) {
            write.scratch = kxAllocateNewRef(memory, 1, 0, 0, false);
            write.images = kxAllocateNewRef(memory, sizeof(LinkedImageSlot), 0, imageListExtend, false);
        }
        ids = MakeEmbedIdTable(write.document);
        code = work(write, ids);
    });
    // Stands outside the Try so that it runs after success, an error code and a raised failure
    // alike.
    DisposeEmbedIdTable(ids);
    DisposeNonNilMemory(write.packed);
    DisposeNonNilMemory(write.scratch);
    DisposeNonNilMemory(write.images);
    UnuseMemory(write.documentRef);
    return static_cast<int16_t>(failure != FailureCode::none ? failure : code);
}

void DisposeLinkedImage(MemoryRef image) {
    // Copied first, because the image must be out of use before it is disposed of, while the kind
    // and the picture are still needed.
    const LinkedImageRecord record = *UseRecord<LinkedImageRecord>(image);
    UnuseMemory(image);
    if (TypeOfEmbed(static_cast<uint32_t>(record.pictureKind)) == EmbedType::metafile) {
        // A metafile is a Windows handle and not a memory block, so it goes back through the
        // system call.
        if (record.picture.metafile != nullptr) DeleteMetaFile(record.picture.metafile);
    } else {
        DisposeNonNilMemory(record.picture.block);
    }
    DisposeMemory(image);
}

// Gives the record to every style that carried the saved id and was not yet linked; answers how many.
int32_t LinkStyles(DocumentRecord* document, EmbedRef embed, EmbedRef savedId) {
    EngineGlobals* const globals = document->globals;
    const EmbedType type = TypeOfEmbed(UseRecord<EmbedRecord>(embed)->typeAndFlags);
    UnuseMemory(embed);
    int32_t linked = 0;
    // Styles fresh from the file hold the saved id in embedRef as if it were an address, which is
    // why it can be compared with `savedId` directly.
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        for (StyleInfo& style : styles) {
            // The flag separates real references from saved ids still waiting. A style already
            // linked is passed over, even if its reference had the same value as the id.
            if (style.embedRef != savedId || Has(style.flags, StyleFlags::embedLinkedByRead)) continue;
            style.embedRef = embed;
            // One use for each style: an embed shared by three styles gains three.
            ++UseRecord<EmbedRecord>(embed)->useCount;
            UnuseMemory(embed);
            style.flags |= StyleFlags::embedLinkedByRead;
            // Procedure addresses are set from the running program, so the style behaves as an
            // embed style from here on.
            style.procs.installProc = &EmbedStyleInstallProc;
            style.procs.measureProc = &EmbedStyleMeasureProc;
            style.procs.drawProc = &EmbedStyleDrawProc;
            style.procs.addNotifyProc = &EmbedStyleDuplicateProc;
            style.procs.removeNotifyProc = &EmbedStyleReleaseProc;
            style.procs.clickProc = &EmbedStyleClickProc;
            style.procs.insertionStyleProc = &EmbedPlainInsertionProc;
            // An embed that stands for a single character of its own uses the embed's character
            // procedure. Embeds over a range, text embeds and styles with another byte count keep
            // the default one.
            const bool plainObject =
                !Has(style.flags, StyleFlags::embedOverRange) && !IsTextEmbedType(type) && style.extraBytesPerChar == 1;
            style.procs.charInfoProc = plainObject ? &EmbedCharInfoProc : globals->defaultStyle.procs.charInfoProc;
            style.embedCallback = CallbackOrDefault(globals->embedCallback);
            // The callback is told how many styles were linked before this one: 0 for the first, 1
            // for the second.
            SendEmbedStyleMessage(document, &style, EmbedMessage::read, linked, reinterpret_cast<intptr_t>(&style));
            ++linked;
        }
    });
    return linked;
}

// Page-placed embeds that carried the saved id take the record, without a use of their own.
int32_t LinkFloatingEmbeds(DocumentRecord* document, EmbedRef embed, EmbedRef savedId) {
    // Without page-placed embeds the host values are not known to be memory references, so they
    // are not touched.
    if (!Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds) || document->excludeRefCons == nullptr) {
        return 0;
    }
    int32_t linked = 0;
    WithRecords<HostValue>(document->excludeRefCons, [&](std::span<HostValue> values) {
        for (const HostValue value : values) {
            const auto entry = reinterpret_cast<MemoryRef>(value);
            if (entry == nullptr) continue;
            FloatingEmbed* const record = UseRecord<FloatingEmbed>(entry);
            // As with the styles, the flag keeps an entry that already has its real reference from
            // being compared with a saved id.
            if (record->embed == savedId && !Has(record->flags, FloatingEmbedFlags::linkedOnRead)) {
                record->embed = embed;
                record->flags |= FloatingEmbedFlags::linkedOnRead;
                ++linked;
            }
            UnuseMemory(entry);
        }
    });
    return linked;
}

// Unpacks one embed record and finds its owner. `carry` keeps the last record accepted between
// calls, so that an alternate can be attached to it; it may be null, and then alternates find no
// owner.
void ReadEmbed(DocumentRecord* document, PackStream* stream, ReadCarryValue* carry) {
    int32_t savedId = 0;
    const EmbedRef embed = UnpackEmbedRecord(document, stream, &savedId);
    const auto last = carry != nullptr ? reinterpret_cast<EmbedRef>(*carry) : nullptr;
    bool kept = false;
    // An alternate has no id of its own to look up and hangs on the record read just before it.
    if (savedId == alternateId) {
        if (last != nullptr) {
            EmbedRecord* const owner = UseRecord<EmbedRecord>(last);
            // An owner that had an alternate already keeps it behind the new one.
            UseRecord<EmbedRecord>(embed)->alternate = owner->alternate;
            UnuseMemory(embed);
            owner->alternate = embed;
            UnuseMemory(last);
            kept = true;
        }
    } else if (savedId != 0) {
        // The number takes the form of a reference, the form in which styles and page-placed
        // embeds still hold it.
        const auto id = reinterpret_cast<EmbedRef>(static_cast<intptr_t>(savedId));
        // The sum makes both searches run, so a style and a page-placed embed with the same id
        // both get the record. A logical or would stop after the first match.
        kept = LinkStyles(document, embed, id) + LinkFloatingEmbeds(document, embed, id) > 0;
    }
    if (!kept) {
        // Nothing in the document names it: an orphan is dropped, and so are the alternates behind it.
        kxDisposeEmbedRef(embed);
        // Cleared so that alternates following a dropped record find no owner and are dropped too,
        // instead of joining an earlier embed.
        if (carry != nullptr) *carry = 0;
        return;
    }
    // Raised only now: while unpacking, the file's own version had to decide which picture fields
    // were present.
    UseRecord<EmbedRecord>(embed)->version = embedRecordVersion;
    UnuseMemory(embed);
    if (document->globals->embedReadProc != nullptr) {
        document->globals->embedReadProc(document, embed, EmbedReadVerb::linked);
    }
    // The carry moves on to alternates as well. For records A, B, C with B and C as alternates, B
    // hangs on A and C on B, which restores the chain in the order it was written.
    if (carry != nullptr) *carry = reinterpret_cast<ReadCarryValue>(embed);
}

}  // namespace

// Lists each style that has an embed, sorted for EmbedFileId. With styles none, A, B, A the pairs
// are A 2, B 3, A 4; sorted with A at the lower address they become A 2, A 4, B 3, and a search
// for A answers 2.
EmbedIdTable MakeEmbedIdTable(DocumentRecord* document) {
    int32_t carried = 0;
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        carried = static_cast<int32_t>(
            std::ranges::count_if(styles, [](const StyleInfo& style) { return style.embedRef != nullptr; }));
    });
    // An empty table has no block, and EmbedFileId answers 0 for it.
    if (carried == 0) return {};
    MemoryGlobals* const memory = document->globals->memGlobals;
    const MemoryRef pairs = kxAllocateNewRef(memory, sizeof(EmbedIdPair), carried, 0, true);
    const std::span<EmbedIdPair> table = UseRecords<EmbedIdPair>(pairs);
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        size_t next = 0;
        for (size_t index = 0; index < styles.size(); ++index) {
            if (styles[index].embedRef == nullptr) continue;
            table[next++] = {reinterpret_cast<uintptr_t>(styles[index].embedRef), static_cast<int32_t>(index) + 1, 0};
        }
    });
    // Equal embeds keep the lowest style number: the id of the first style that carries them.
    std::ranges::sort(table, [](const EmbedIdPair& a, const EmbedIdPair& b) {
        return a.embed != b.embed ? a.embed < b.embed : a.id < b.id;
    });
    UnuseMemory(pairs);
    return {pairs};
}

// The id under which the embed is saved: the 1-based number of the first style that carries it, or
// 0 when there is none. Finding the lowest relies on lower_bound stopping at the first of equal
// keys.
int32_t EmbedFileId(const EmbedIdTable& table, EmbedRef embed) {
    if (table.pairs == nullptr || embed == nullptr) return 0;
    const uintptr_t key = reinterpret_cast<uintptr_t>(embed);
    return WithRecords<EmbedIdPair>(table.pairs, [&](std::span<EmbedIdPair> pairs) {
        const auto found = std::ranges::lower_bound(pairs, key, {}, &EmbedIdPair::embed);
        return found != pairs.end() && found->embed == key ? found->id : 0;
    });
}

// True when an earlier style carries the same embed. If styles 2 and 4 share it, index 1 gives id
// 2 and false, while index 3 gives id 2 against 4 and true.
bool IsRepeatedEmbedStyle(const EmbedIdTable& table, std::span<const StyleInfo> styles, int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(styles.size())) return false;
    const EmbedRef embed = styles[static_cast<size_t>(index)].embedRef;
    if (embed == nullptr) return false;
    // The table gives every embed the number of the first style that carries it.
    const int32_t id = EmbedFileId(table, embed);
    // An embed missing from the table has id 0 and does not count as repeated.
    return id != 0 && id != index + 1;
}

// Accepts an empty table, which RunEmbedWrite passes when the table was never made.
void DisposeEmbedIdTable(EmbedIdTable& table) {
    table.pairs = DisposeNonNilMemory(table.pairs);
}

// Ends a read. Saved ids left in styles or page-placed embeds are numbers and not references, so
// they must be cleared before anything follows them. `floatingRead` tells whether the page-placed
// embeds came from this read too.
void ClearUnlinkedEmbeds(DocumentRecord* document, int32_t firstReadStyle, bool floatingRead) {
    // The linked images that no embed took go with the list of the read.
    if (document->embedReadList != nullptr) {
        WithRecords<MemoryRef>(document->embedReadList, [](std::span<MemoryRef> images) {
            for (const MemoryRef image : images) {
                if (UseRecord<LinkedImageRecord>(image)->useCount <= 0) {
                    // The use taken for the test has to end before the image is disposed of, hence
                    // a release in each branch.
                    UnuseMemory(image);
                    DisposeLinkedImage(image);
                } else {
                    UnuseMemory(image);
                }
            }
        });
        // Embeds hold their images directly by now. The list served only to turn positions into
        // references, so no further embed record of this read may come after it.
        document->embedReadList = DisposeNonNilMemory(document->embedReadList);
    }
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        // Styles before `firstReadStyle` are spared: they can hold real embeds without the read
        // flag. A negative number means starting with the first style.
        for (size_t index = static_cast<size_t>(std::max(firstReadStyle, 0)); index < styles.size(); ++index) {
            StyleInfo& style = styles[index];
            if (!Has(style.flags, StyleFlags::embedLinkedByRead)) {
                style.embedRef = nullptr;
                style.embedCallback = nullptr;
            }
        }
    });
    if (floatingRead && Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds) &&
        document->excludeRefCons != nullptr) {
        WithRecords<HostValue>(document->excludeRefCons, [](std::span<HostValue> values) {
            for (const HostValue value : values) {
                const MemoryRef entry = reinterpret_cast<MemoryRef>(value);
                if (entry == nullptr) continue;
                WithRecords<FloatingEmbed>(entry, [](std::span<FloatingEmbed> records) {
                    for (FloatingEmbed& record : records) {
                        // Only entries without the flag are reset; the others have received their
                        // real reference.
                        if (!Has(record.flags, FloatingEmbedFlags::linkedOnRead)) record.embed = nullptr;
                    }
                });
            }
        });
    }
}

// The 1-based position of the image in the file, or 0 for a null or unlisted image. UnpackTypeData
// takes 0 to mean no image.
int32_t FindLinkedImageIndex(MemoryRef images, MemoryRef image) {
    if (images == nullptr || image == nullptr) return 0;
    const auto key = reinterpret_cast<uintptr_t>(image);
    return WithRecords<LinkedImageSlot>(images, [&](std::span<LinkedImageSlot> slots) {
        const auto found = std::ranges::lower_bound(slots, key, {}, &LinkedImageSlot::image);
        return found != slots.end() && found->image == key ? found->position : 0;
    });
}

// Writes the complete set of fields, with no regard to the version the record was read with, since
// PackEmbedRecord stamps it with the current one. The reader stops early only for older versions.
void PackEmbedPictureFields(PackStream* stream, const EmbedRecord* embed) {
    const EmbedPictureFields& fields = embed->typeData.picture;
    PackShort(stream, fields.firstWord);
    PackShort(stream, fields.secondWord);
    PackLong(stream, fields.scaleY);
    PackLong(stream, fields.scaleX);
    PackRectangle(stream, fields.bounds);
    // The last of these values lies in the embed record itself and not in the picture fields, but
    // its place in the file is with them.
    for (const int32_t value : {fields.mapMode, fields.sourcePicWidth, fields.sourcePicHeight, fields.sourceGoalWidth,
                                embed->sourceGoalHeight}) {
        PackLong(stream, value);
    }
    PackLong(stream, embed->pictureExtentX);
    PackLong(stream, embed->pictureExtentY);
}

// Later versions added fields at the end, so an older record is read up to the point where its
// version stops. The version must be in the record already.
void UnpackEmbedPictureFields(PackStream* stream, EmbedRecord* embed) {
    // Nothing is consumed for such a record, and the picture fields keep what the raw type data
    // brought.
    if (embed->version <= embedVersionNoPictureFields) return;
    EmbedPictureFields& fields = embed->typeData.picture;
    fields.firstWord = UnpackSigned(stream);
    fields.secondWord = UnpackSigned(stream);
    fields.scaleY = UnpackNumber(stream);
    fields.scaleX = UnpackNumber(stream);
    UnpackRectangle(stream, &fields.bounds);
    // A version 3 record returns here; a version 4 record goes on through the source sizes and
    // returns at the next test.
    if (embed->version <= embedVersionBoundsOnly) return;
    fields.mapMode = UnpackNumber(stream);
    fields.sourcePicWidth = UnpackNumber(stream);
    fields.sourcePicHeight = UnpackNumber(stream);
    fields.sourceGoalWidth = UnpackNumber(stream);
    embed->sourceGoalHeight = UnpackNumber(stream);
    if (embed->version <= embedVersionNoExtents) return;
    embed->pictureExtentX = UnpackNumber(stream);
    embed->pictureExtentY = UnpackNumber(stream);
}

void PackEmbedRecord(DocumentRecord* document, PackStream* stream, MemoryRef images, EmbedRef embed, int32_t id) {
    (void)document;
    // A copy, so the record is out of use before packing starts, which can raise a failure.
    const EmbedRecord record = *UseRecord<EmbedRecord>(embed);
    UnuseMemory(embed);
    // The id, the version and the type come first because the reader needs them before it can
    // create the record and judge the rest.
    PackLong(stream, id);
    PackLong(stream, embedRecordVersion);
    PackLong(stream, static_cast<int32_t>(record.typeAndFlags));
    for (const int32_t value :
         {record.width, record.height, record.descent, record.spareLong, record.userValue, LowWord(record.refCon)}) {
        PackLong(stream, value);
    }
    // Only whether the data are there reaches the file; what they hold follows below.
    const bool hasData = record.data.number != 0;
    // This mark also decides whether type data follow. A record whose data are 0 has none, and the
    // reader skips UnpackTypeData for it.
    PackLong(stream, hasData ? 1 : 0);
    PackLong(stream, record.data2 != nullptr ? 1 : 0);
    for (const int16_t inset : {record.insets.top, record.insets.bottom, record.insets.left, record.insets.right}) {
        PackShort(stream, inset);
    }
    PackShort(stream, record.spareValue);
    // The type data go out as raw bytes here; for types with fields of their own, PackTypeData
    // writes those again one by one, and the reader lets them overwrite the raw copy.
    PackTextBytes(stream, record.typeData.bytes, typeDataBytes, false);
    PackLong(stream, static_cast<int32_t>(record.border));
    PackLong(stream, static_cast<int32_t>(record.borderColor));
    PackLong(stream, static_cast<int32_t>(record.fillColor));
    // Must come after the colors and before the host's extra bytes, because the reader hands
    // whatever is left after it to the callback.
    if (hasData) PackTypeData(stream, record, images);
}

namespace {

// Which blocks of data follow the fixed fields of an embed record.
struct EmbedDataMarks {
    bool hasData = false;
    // Stays false for files too old to carry the mark.
    bool hasData2 = false;
};

// Reads the fixed fields after the type and flags, up to the border; files before `versionData2` have no
// mark for the second block.
EmbedDataMarks UnpackEmbedFields(PackStream* stream, int32_t fileVersion, EmbedRecord* record) {
    record->width = UnpackNumber(stream);
    record->height = UnpackNumber(stream);
    record->descent = UnpackNumber(stream);
    record->spareLong = UnpackNumber(stream);
    record->userValue = UnpackNumber(stream);
    // Only the part that LowWord kept on writing comes back.
    record->refCon = static_cast<HostValue>(UnpackNumber(stream));
    EmbedDataMarks marks;
    marks.hasData = UnpackNumber(stream) != 0;
    // The version is tested first so that an older file's next number is not consumed. Taking it
    // would shift each field after it.
    marks.hasData2 = fileVersion >= versionData2 && UnpackNumber(stream) != 0;
    record->insets.top = UnpackSigned(stream);
    record->insets.bottom = UnpackSigned(stream);
    record->insets.left = UnpackSigned(stream);
    record->insets.right = UnpackSigned(stream);
    record->spareValue = UnpackSigned(stream);
    UnpackBytesMax(stream, record->typeData.bytes, typeDataBytes);
    return marks;
}

// Older files keep the border as one block of bytes in the former layout instead of three words.
void UnpackEmbedBorder(PackStream* stream, int32_t fileVersion, EmbedRecord* record) {
    // Current records have three numbers here. The two layouts can't be told apart from the bytes,
    // so the file's version decides.
    if (fileVersion >= versionBorderWords) {
        record->border = static_cast<uint32_t>(UnpackNumber(stream));
        record->borderColor = static_cast<ColorRef>(UnpackNumber(stream));
        record->fillColor = static_cast<ColorRef>(UnpackNumber(stream));
        return;
    }
    int32_t length = 0;
    const uint8_t* const bytes = UnpackPeekBytes(stream, &length);
    ConvertOldEmbedBorder(record, std::span<const uint8_t>(bytes, static_cast<size_t>(length)));
    // Peeking left the block unread. Reading it with no target steps over it, so the type data
    // that follow start at the right place.
    UnpackBytesMax(stream, nullptr, 0);
}

// A kept embed starts with one use, and a negative size read back is taken as its magnitude.
void SettleUnpackedEmbed(EmbedRecord* record) {
    // This use comes on top of those the styles add when they are linked, so the count of a kept
    // embed stays above theirs.
    if (Has(FlagsOfEmbed(record->typeAndFlags), EmbedFlags::keep)) record->useCount = 1;
    // The magnitude of INT32_MIN does not fit in an int32_t and std::abs would overflow, so it
    // becomes INT32_MAX. A width of -240 becomes 240.
    record->width = record->width == INT32_MIN ? INT32_MAX : std::abs(record->width);
    record->height = record->height == INT32_MIN ? INT32_MAX : std::abs(record->height);
}

// Bytes left in the record after the fields the engine knows belong to the host: its callback reads them.
void PassRestToEmbedCallback(DocumentRecord* document, PackStream* stream, EmbedRecord* record) {
    int32_t length = 0;
    const uint8_t* const rest = UnpackPeekBytes(stream, &length);
    if (length <= 0) return;
    // No style is linked to the embed at this point, so the callback is the engine-wide one or the
    // default.
    const EmbedCallback callback = CallbackOrDefault(document->globals->embedCallback);
    callback(document, record, TypeOfEmbed(record->typeAndFlags), EmbedMessage::readData, record->refCon,
             reinterpret_cast<intptr_t>(rest), length);
    UnpackBytesMax(stream, nullptr, 0);
}

}  // namespace

// Creates an embed from one record and leaves its saved id in `savedId`; the caller owns the
// result and links or disposes of it. If unpacking fails, the half-filled embed is disposed of
// before the failure is raised.
EmbedRef UnpackEmbedRecord(DocumentRecord* document, PackStream* stream, int32_t* savedId) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const int32_t v = document->recordVersion;
    *savedId = UnpackNumber(stream);
    // Files older than the field count as version 1, for which UnpackEmbedPictureFields reads
    // nothing.
    const auto version = static_cast<int16_t>(v >= versionEmbedVersion ? UnpackNumber(stream) : 1);
    const auto typeAndFlags = static_cast<uint32_t>(UnpackNumber(stream));
    const EmbedRef embed = kxNewEmbedRef(memory, typeAndFlags, nullptr, 0, 0, 0, 0, 0);
    if (embed == nullptr) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    // The current memory id is the embed's own while its fields and blocks are read, and goes back
    // to the former value on success and failure alike.
    const int32_t previousId = memory->currentMemoryId;
    const FailureCode failure = Try(memory, [&] {
        memory->currentMemoryId = GetMemoryID(embed);
        EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
        // Has to precede UnpackTypeData, which looks at the version to know the picture fields
        // present.
        record->version = version;
        const EmbedDataMarks marks = UnpackEmbedFields(stream, v, record);
        UnpackEmbedBorder(stream, v, record);
        SettleUnpackedEmbed(record);
        if (marks.hasData) UnpackTypeData(document, stream, record, marks.hasData2);
        PassRestToEmbedCallback(document, stream, record);
        UnuseMemory(embed);
    });
    memory->currentMemoryId = previousId;
    if (failure != FailureCode::none) {
        // A failure can leave the record in use, because the release inside the Try was skipped.
        // All uses end here so that it can be disposed of.
        UnuseAllMemory(embed);
        kxDisposeEmbedRef(embed);
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    return embed;
}

// Handles both embed keys. `extra` points to the carry that ties alternates to their owner from
// one record to the next, and the answer is 1 even for a record without data; problems are raised
// instead.
int16_t kxReadEmbedRecord(DocumentRecord* document, FileKey key, MemoryRef data, int32_t* headerValue, void* extra,
                          int32_t* dataLength) {
    (void)headerValue;
    (void)dataLength;
    if (data == nullptr) return 1;
    MemoryGlobals* const memory = document->globals->memGlobals;
    PackStream stream;
    OpenPackStream(&stream, data, 0);
    // Failures are held back here so that the stream can be closed, then raised again for the
    // caller.
    const FailureCode failure = Try(memory, [&] {
        if (key == FileKey::embedData) {
            UnpackLinkedImage(document, &stream);
        } else if (key == FileKey::embed) {
            ReadEmbed(document, &stream, static_cast<ReadCarryValue*>(extra));
        }
    });
    ClosePackStream(&stream);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    return 1;
}

// Registers one reader for both keys, which tells them apart by its `key` argument. The callback
// may be null, since its users fall back on the default; a null `readProc` means no notice of
// linked records.
void kxInstallEmbedReaders(EngineGlobals* globals, EmbedCallback callback, EmbedReadProc readProc) {
    kxSetFileKeyHandler(globals, FileKey::embed, kxReadEmbedRecord, nullptr, nullptr, nullptr);
    kxSetFileKeyHandler(globals, FileKey::embedData, kxReadEmbedRecord, nullptr, nullptr, nullptr);
    globals->embedCallback = callback;
    globals->embedReadProc = readProc;
}

// Writes all linked images, then each embed once with its alternates and the host's bytes. The
// first error code ends the work and is answered.
int16_t kxWriteEmbeds(DocumentRef documentRef, FilterIOProc headerProc, FilterIOProc dataProc, int32_t* position,
                      HostValue refCon) {
    const EmbedWrite setup{documentRef, nullptr, headerProc, dataProc, position, refCon, nullptr, nullptr, nullptr};
    return RunEmbedWrite(setup, true, [](EmbedWrite& write, const EmbedIdTable& ids) {
        return WithRecords<StyleInfo>(write.document->styles, [&](std::span<StyleInfo> styles) {
            FailureCode code = WriteLinkedImages(write, styles);
            for (size_t index = 0; index < styles.size() && code == FailureCode::none; ++index) {
                StyleInfo& style = styles[index];
                // An embed is written once, with the first style that carries it.
                if (style.embedRef == nullptr || IsRepeatedEmbedStyle(ids, styles, static_cast<int32_t>(index))) {
                    continue;
                }
                // Only the first carrier of an embed gets this far, so the id equals `index + 1`,
                // the number its other carriers look up as well.
                code = WriteEmbedChain(write, &style, style.embedRef, EmbedFileId(ids, style.embedRef));
            }
            return code;
        });
    });
}

// Writes one embed and its alternates, without image records or bytes from a style's callback. The
// id still comes from the document's styles and is 0 when none of them carries the embed.
int16_t kxWriteEmbed(DocumentRef documentRef, EmbedRef embed, FilterIOProc headerProc, FilterIOProc dataProc,
                     int32_t* position, HostValue refCon) {
    const EmbedWrite setup{documentRef, nullptr, headerProc, dataProc, position, refCon, nullptr, nullptr, nullptr};
    return RunEmbedWrite(setup, false, [embed](EmbedWrite& write, const EmbedIdTable& ids) {
        return WriteEmbedChain(write, nullptr, embed, EmbedFileId(ids, embed));
    });
}

}  // namespace kx
