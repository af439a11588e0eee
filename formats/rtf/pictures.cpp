#include "formats/rtf/pictures.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>

#include "document/embeds/embeds.h"
#include "formats/pict/converter.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {

namespace {

// Pictures become embeds only when the runs' styles are applied too: an embed lives in the style of its
// placeholder, so without that style it would belong to nothing and its two bytes would be text.
bool PicturesWanted(const RtfImportFilter& reader) {
    return Has(reader.importFlags, ImportFlag::pictures) && Has(reader.importFlags, ImportFlag::styles);
}

// Bytes of picture data gathered before they go into the block in one piece.
class PictureBytes {
public:
    explicit PictureBytes(MemoryRef block) : block_(block) {}
    void Add(uint8_t byte) {
        pending_[count_++] = byte;
        if (count_ == sizeof(pending_)) Flush();
    }
    void Flush() {
        if (count_ == 0) return;
        ReserveRecords(block_, GetMemorySize(block_) + count_);
        std::memcpy(AppendMemory(block_, count_, false), pending_, static_cast<size_t>(count_));
        UnuseMemory(block_);
        count_ = 0;
    }

private:
    MemoryRef block_;
    int32_t count_ = 0;
    uint8_t pending_[rtfPictureDataStep];
};

// Passes over the rest of a picture's group after its data, up to and including the "}" that closes it: a
// "\" takes the byte after it along, and inner groups are passed over whole.
void SkipToPictureEnd(RtfImportFilter& reader) {
    int32_t depth = 0;
    uint8_t byte = 0;
    while (reader.GetByte(&byte) == FailureCode::none) {
        if (byte == '\\') {
            if (reader.GetByte(&byte) != FailureCode::none) return;
        } else if (byte == '{') {
            ++depth;
        } else if (byte == '}') {
            if (depth == 0) {
                reader.CloseGroup();
                return;
            }
            --depth;
        }
    }
}

// Reads `count` raw bytes, fewer when the input ends first, into `bytes` (null: dropped).
void ReadRawBytes(RtfImportFilter& reader, int32_t count, PictureBytes* bytes) {
    uint8_t byte = 0;
    for (int32_t i = 0; i < count && reader.GetByte(&byte) == FailureCode::none; ++i) {
        if (bytes != nullptr) bytes->Add(byte);
    }
}

// Reads hexadecimal picture data up to the "}" that closes the picture's group; other bytes between the
// digits are passed over, and an odd last digit is dropped.
void ReadHexBytes(RtfImportFilter& reader, PictureBytes& bytes) {
    int32_t high = -1;
    int32_t depth = 0;
    uint8_t byte = 0;
    while (reader.GetByte(&byte) == FailureCode::none) {
        if (byte == '\\') {
            if (reader.GetByte(&byte) != FailureCode::none) return;
            continue;
        }
        if (byte == '{') {
            ++depth;
            continue;
        }
        if (byte == '}') {
            if (depth == 0) {
                reader.CloseGroup();
                return;
            }
            --depth;
            continue;
        }
        if (!IsHexChar(byte)) continue;
        if (high < 0) {
            high = HexDigitValue(byte);
        } else {
            bytes.Add(RtfHexPair(static_cast<uint8_t>(high), HexDigitValue(byte)));
            high = -1;
        }
    }
}

// The index in the document's style table of the style that carries `embed`, or -1. The embed itself is not
// touched, so that an embed that never reached the document is not read.
int32_t StyleCarrying(DocumentRecord* document, EmbedRef embed) {
    if (embed == nullptr) return -1;
    return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        for (size_t i = styles.size(); i-- > 0;) {
            if (styles[i].embedRef == embed) return static_cast<int32_t>(i);
        }
        return int32_t{-1};
    });
}

// The picture of an object's \result becomes the object's alternate and gives the object's placeholder
// its size.
void AttachResultPicture(RtfImportFilter& reader, EmbedRef object, int32_t styleIndex, EmbedRef picture) {
    EmbedRecord* const target = UseRecord<EmbedRecord>(object);
    EmbedRecord* const source = UseRecord<EmbedRecord>(picture);
    source->typeAndFlags |= Raw(EmbedFlags::rtfResultPicture);
    target->alternate = picture;
    target->width = source->width;
    target->height = source->height;
    target->descent = source->descent;
    constexpr size_t first = offsetof(EmbedRecord, typeData);
    constexpr size_t last = offsetof(EmbedRecord, pictureExtentY) + sizeof(EmbedRecord::pictureExtentY);
    std::memcpy(reinterpret_cast<uint8_t*>(target) + first, reinterpret_cast<const uint8_t*>(source) + first,
                last - first);
    UnuseMemory(picture);
    UnuseMemory(object);

    DocumentRecord* const document = reader.documentRecord;
    StyleInfo style{};
    GetMemoryRecord(document->styles, styleIndex, &style);
    FontInfo font{};
    const int32_t fontIndex = std::max<int32_t>(style.fontIndex, 0);
    if (fontIndex < GetMemorySize(document->fonts)) GetMemoryRecord(document->fonts, fontIndex, &font);
    style.flags = style.flags & ~StyleFlags::embedInstalled;
    EmbedStyleInstallProc(document, &style, &font);
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        StyleInfo& stored = styles[static_cast<size_t>(styleIndex)];
        // The table's own bookkeeping stays as it is.
        style.runtimeFlags = stored.runtimeFlags;
        style.useCount = stored.useCount;
        stored = style;
    });
}

// The count of raw bytes that \bin announces, taken whole: the input bounds what is read.
int32_t RawByteCount(const RtfImportFilter& reader) {
    return reader.hasParameter != 0 ? std::max(reader.longParameter, 0) : 0;
}

// The size `pictureWidth` and `pictureHeight` give after their scale factors.
int16_t ScaledSize(int16_t size, int32_t factor) {
    int32_t value = std::abs(static_cast<int32_t>(size));
    ScaleLong(factor, 0, &value);
    return static_cast<int16_t>(value);
}

// The embed of a picture's data. When it cannot be made, the data is still the reader's: the metafile or the
// block goes before the failure is raised again.
EmbedRef NewPictureEmbed(MemoryGlobals* memory, EmbedType kind, const void* data, int32_t objectSize) {
    EmbedRef embed = nullptr;
    const FailureCode failure =
        Try(memory, [&] { embed = kxNewEmbedRef(memory, Raw(kind), data, objectSize, 0, 0, 0, 0); });
    if (failure == FailureCode::none) return embed;
    const intptr_t detail = memory->failureDetail;
    if (kind == EmbedType::metafile) {
        DeleteMetaFile(reinterpret_cast<HMETAFILE>(static_cast<const MetafileDescription*>(data)->metafile));
    } else if (data != nullptr) {
        DisposeMemory(static_cast<MemoryRef>(const_cast<void*>(data)));
    }
    RaiseFailure(memory, failure, detail);
    return nullptr;
}

}  // namespace

Bool16 RtfImportFilter::PictureWord(int16_t index, int16_t parameter) {
    const auto asSize = [&] { return TwipsToDocUnits(documentRecord, parameter, true); };
    const bool sizedAsTwips = pictureKind == EmbedType::metafile || pictureKind == EmbedType::objectData;
    switch (static_cast<RtfDocumentWord>(index)) {
        case RtfDocumentWord::bin:
            // Raw bytes outside a picture's header are no text and no RTF: they are passed over.
            ReadRawBytes(*this, RawByteCount(*this), nullptr);
            break;
        case RtfDocumentWord::macpict: pictureKind = EmbedType::pict; break;
        case RtfDocumentWord::object:
        case RtfDocumentWord::pict: return BeginPicture(index);
        case RtfDocumentWord::objh:
        case RtfDocumentWord::pich:
            if (sizedAsTwips) {
                metafilePicture.extentY = asSize();
                if (pictureHeight == 0) pictureHeight = metafilePicture.extentY;
                rawPicHeight = static_cast<uint16_t>(parameter);
            } else {
                pictureHeight = parameter;
            }
            break;
        case RtfDocumentWord::objw:
        case RtfDocumentWord::picw:
            if (sizedAsTwips) {
                metafilePicture.extentX = asSize();
                if (pictureWidth == 0) pictureWidth = metafilePicture.extentX;
                rawPicWidth = static_cast<uint16_t>(parameter);
            } else {
                pictureWidth = parameter;
            }
            break;
        case RtfDocumentWord::pichgoal:
            if (pictureKind == EmbedType::metafile) rawGoalHeight = static_cast<uint16_t>(parameter);
            pictureHeight = asSize();
            break;
        case RtfDocumentWord::picwgoal:
            if (pictureKind == EmbedType::metafile) rawGoalWidth = static_cast<uint16_t>(parameter);
            pictureWidth = asSize();
            break;
        case RtfDocumentWord::picscalex:
            if (parameter != 0) scaleX = static_cast<int32_t>(static_cast<uint32_t>(parameter) << 16 | 100);
            break;
        case RtfDocumentWord::picscaley:
            if (parameter != 0) scaleY = static_cast<int32_t>(static_cast<uint32_t>(parameter) << 16 | 100);
            break;
        case RtfDocumentWord::result:
            // Noted with the depth of the \result group; CloseGroup clears it when that group closes.
            if (pendingObject != nullptr) resultPending = static_cast<Bool16>(std::clamp(GroupDepth(), 1, 0x7FFF));
            break;
        case RtfDocumentWord::wmetafile:
            pictureKind = EmbedType::metafile;
            metafilePicture.mapMode = parameter;
            break;
        default: break;
    }
    return 0;
}

namespace {

// Drops the header an object recorded, when no embed took it.
void DropObjectSource(RtfImportFilter& reader) {
    if (reader.objectSource != nullptr) reader.objectSource = DisposeMemory(reader.objectSource);
}

// Starts a picture or object group afresh: no kind, size or scale is left from the one before. An object
// starts recording its header as well.
void ResetPicture(RtfImportFilter& reader, bool isObject) {
    reader.metafilePicture = MetafileDescription{};
    reader.rawPicWidth = reader.rawPicHeight = reader.rawGoalWidth = reader.rawGoalHeight = 0;
    reader.scaleX = reader.scaleY = 0;
    // A header recorded before, whose object made no embed, is no one's.
    DropObjectSource(reader);
    reader.pictureWidth = reader.pictureHeight = 0;
    if (isObject) {
        // A new object has no result yet; a picture after a closed \result group found it cleared already.
        reader.resultPending = 0;
        reader.pictureKind = EmbedType::objectData;
        reader.recordRef = kxAllocateNewRef(reader.globals->memGlobals, 1, 0, 32, 0);
        reader.pendingObject = nullptr;
    } else {
        reader.pictureKind = rtfUnknownPicture;
    }
    reader.binCount = 0;
}

// One control word of a picture's header, its "\" read. \objdata ends an object's header, so that its data
// may start; the bytes of a \bin are the data only where data may start.
void ReadHeaderWord(RtfImportFilter& reader, int32_t& depth, bool& objectHeader) {
    int16_t parameter = 0;
    uint8_t delimiter = 0;
    const int32_t code = reader.ReadControlWord(&parameter, &delimiter);
    if (RtfListOf(code) != RtfWordList::document) return;
    const auto word = static_cast<RtfDocumentWord>(RtfIndexOf(code));
    if (word == RtfDocumentWord::objdata) {
        objectHeader = false;
        depth = 0;
    } else if (word == RtfDocumentWord::bin) {
        reader.binCount = RawByteCount(reader);
        // Raw bytes where no data can start yet belong to no picture.
        if (depth != 0 || objectHeader) {
            ReadRawBytes(reader, reader.binCount, nullptr);
            reader.binCount = 0;
        }
    } else if (word != RtfDocumentWord::pict && word != RtfDocumentWord::object) {
        // A picture or object cannot start inside a header; other document words do not belong here.
        reader.PictureWord(RtfIndexOf(code), parameter);
    }
}

// Reads the header words of a picture or object up to its data, which begin with a hexadecimal digit or
// follow \bin. False when the input ends, or the picture's own group closes, before any data.
bool ReadPictureHeader(RtfImportFilter& reader, bool objectHeader) {
    int32_t depth = 0;
    while (true) {
        const bool dataMayStart = depth == 0 && !objectHeader;
        if (dataMayStart && reader.binCount != 0) return true;
        if (dataMayStart && reader.bufferIndex < reader.bufferCount && IsHexChar(reader.buffer[reader.bufferIndex])) {
            return true;
        }
        uint8_t byte = 0;
        if (reader.GetByte(&byte) != FailureCode::none) return false;
        if (byte == '{') {
            ++depth;
            reader.OpenGroup();
        } else if (byte == '}') {
            reader.CloseGroup();
            if (depth-- == 0) return false;
        } else if (byte == '\\') {
            ReadHeaderWord(reader, depth, objectHeader);
        }
    }
}

// Reads the data of a picture that no embed wants and drops it, with the header an object recorded.
void DropPictureData(RtfImportFilter& reader) {
    ReadRawBytes(reader, reader.binCount, nullptr);
    SkipToPictureEnd(reader);
    if (reader.pictureData != nullptr) reader.pictureData = DisposeMemory(reader.pictureData);
    DropObjectSource(reader);
}

// Reads a picture's data, raw or hexadecimal, into its block, up to the "}" that closes its group.
void GatherPictureData(RtfImportFilter& reader) {
    {
        PictureBytes bytes(reader.pictureData);
        if (reader.binCount > 0) {
            ReadRawBytes(reader, reader.binCount, &bytes);
            bytes.Flush();
            SkipToPictureEnd(reader);
        } else {
            ReadHexBytes(reader, bytes);
        }
        bytes.Flush();
    }
    reader.binCount = 0;
}

// The metafile of a \wmetafile picture's bytes, into the reader's description. False, with the block and the
// recorded header gone, when no metafile could be made of them: a block is no metafile, so there is no picture.
bool MakeMetafile(RtfImportFilter& reader, MemoryRef block) {
    const HostValue made = reader.MakeEmbedData(block, EmbedType::metafile);
    if (made == reinterpret_cast<HostValue>(block)) {
        DisposeMemory(block);
        DropObjectSource(reader);
        reader.resultPending = 0;
        return false;
    }
    reader.metafilePicture.metafile = reinterpret_cast<MetafileHandle>(made);
    return true;
}

// A QuickDraw picture's bytes converted into a metafile for the reader's description; the block and the
// recorded header go then. False when the bytes do not convert: the block stays the picture's data.
bool ConvertPict(RtfImportFilter& reader, MemoryRef block, int32_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(reader.MakeEmbedData(block, EmbedType::pict));
    PictExtent extent{};
    HMETAFILE const converted = ConvertPictToMetafile(reader.globals->memGlobals, &bytes, count, &extent,
                                                      reinterpret_cast<HDC>(reader.globals->displayDC));
    UnuseMemory(block);
    if (converted == nullptr) return false;
    DisposeMemory(block);
    MetafileDescription& picture = reader.metafilePicture;
    picture.metafile = reinterpret_cast<MetafileHandle>(converted);
    picture.mapMode = rtfConvertedMapMode;
    picture.extentX = static_cast<int16_t>(extent.width);
    picture.extentY = static_cast<int16_t>(extent.height);
    picture.bounds = Rectangle{};
    DropObjectSource(reader);
    return true;
}

// The reader's metafile description, bounded by the picture's size or else by the metafile's extent.
const MetafileDescription* BoundedMetafile(RtfImportFilter& reader) {
    MetafileDescription& picture = reader.metafilePicture;
    picture.bounds = Rectangle{0, 0, reader.pictureHeight != 0 ? reader.pictureHeight : picture.extentY,
                               reader.pictureWidth != 0 ? reader.pictureWidth : picture.extentX};
    return &picture;
}

// What the embed of a picture's data block is made of (`data`): the block itself, or the reader's metafile
// description once the bytes became a metafile; a QuickDraw picture that converts turns `kind` into a
// metafile. False, with the block gone, when a metafile's bytes made none.
bool TakePictureData(RtfImportFilter& reader, MemoryRef block, int32_t count, EmbedType* kind, const void** data) {
    if (*kind == EmbedType::metafile) {
        if (!MakeMetafile(reader, block)) return false;
    } else if (*kind == EmbedType::pict) {
        if (ConvertPict(reader, block, count)) {
            *kind = EmbedType::metafile;
        } else {
            *data = block;
        }
    } else {
        if (*kind == EmbedType::objectData) reader.objectSize = count;
        *data = block;
    }
    if (*kind == EmbedType::metafile) *data = BoundedMetafile(reader);
    return true;
}

// Gives a new embed the picture's size and the recorded header; a metafile keeps the sizes and scales as the
// input gave them, for writing them out again.
void FillPictureEmbed(const RtfImportFilter& reader, EmbedRef embed, EmbedType kind) {
    WithRecord<EmbedRecord>(embed, [&](EmbedRecord* record) {
        if (record->width == 0 || kind == EmbedType::pict) record->width = reader.pictureWidth;
        if (record->height == 0 || kind == EmbedType::pict) record->height = reader.pictureHeight;
        record->data2 = reader.objectSource;
        if (kind == EmbedType::metafile) {
            EmbedPictureFields& fields = record->typeData.picture;
            fields.sourcePicWidth = reader.rawPicWidth;
            fields.sourcePicHeight = reader.rawPicHeight;
            fields.sourceGoalWidth = reader.rawGoalWidth;
            record->sourceGoalHeight = reader.rawGoalHeight;
            fields.scaleY = reader.scaleY;
            fields.scaleX = reader.scaleX;
        }
    });
}

// Makes the reader's style the style of `embed`. Until its style holds it, the embed is the reader's alone:
// when the style cannot be made, the embed goes before the failure is raised again, and the answer is false.
bool TakeEmbedStyle(RtfImportFilter& reader, EmbedRef embed) {
    MemoryGlobals* const memory = reader.globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        kxPrepareEmbedStyle(reader.documentRecord, 0, embed, 0, nullptr, 0, &reader.style, nullptr, nullptr, nullptr,
                            0);
    });
    if (failure == FailureCode::none) return true;
    const intptr_t detail = memory->failureDetail;
    UnuseAllMemory(embed);
    kxDisposeEmbedRef(embed);
    RaiseFailure(memory, failure, detail);
    return false;
}

// The picture of an object's \result joins its object; any other embed puts its placeholder into the run, in
// a style of its own. 1 when the run got the placeholder.
Bool16 PlacePictureEmbed(RtfImportFilter& reader, EmbedRef embed) {
    const int32_t objectStyle =
        reader.resultPending != 0 ? StyleCarrying(reader.documentRecord, reader.pendingObject) : -1;
    reader.resultPending = 0;
    if (objectStyle >= 0) {
        AttachResultPicture(reader, reader.pendingObject, objectStyle, embed);
        reader.pendingObject = nullptr;
        return 0;
    }
    if (!TakeEmbedStyle(reader, embed)) return 0;
    reader.pendingObject = embed;
    reader.PutChar(embedOpenByte);
    reader.PutChar(embedCloseByte);
    reader.run.style = reader.style;
    reader.run.styleChanged = 1;
    return 1;
}

}  // namespace

Bool16 RtfImportFilter::BeginPicture(int16_t index) {
    const bool isObject = static_cast<RtfDocumentWord>(index) == RtfDocumentWord::object;
    ResetPicture(*this, isObject);
    const bool headerRead = ReadPictureHeader(*this, isObject);
    if (recordRef != nullptr) {
        objectSource = recordRef;
        recordRef = nullptr;
    }
    if (!headerRead) {
        DropObjectSource(*this);
        return 0;
    }
    if (!PicturesWanted(*this)) {
        ReadPicture();
        return run.textLength > 0 ? 1 : 0;
    }
    pictureData = kxAllocateNewRef(globals->memGlobals, 1, 0, rtfPictureDataStep, 0);
    if (run.textLength > 0) return 1;
    return ReadPicture();
}

Bool16 RtfImportFilter::ReadPicture() {
    if (!PicturesWanted(*this) || pictureData == nullptr) {
        DropPictureData(*this);
        return 0;
    }
    GatherPictureData(*this);
    const int32_t count = GetMemorySize(pictureData);
    if (count == 0 || pictureKind == rtfUnknownPicture) {
        pictureData = DisposeMemory(pictureData);
        DropObjectSource(*this);
        resultPending = 0;
        return count > 0 ? 1 : 0;
    }
    CompactMemory(pictureData);

    objectSize = 0;
    pictureWidth = ScaledSize(pictureWidth, scaleX);
    pictureHeight = ScaledSize(pictureHeight, scaleY);
    MemoryRef const block = pictureData;
    pictureData = nullptr;
    EmbedType kind = pictureKind;
    const void* data = nullptr;
    if (!TakePictureData(*this, block, count, &kind, &data)) return 0;
    const EmbedRef embed = NewPictureEmbed(globals->memGlobals, kind, data, objectSize);
    FillPictureEmbed(*this, embed, kind);
    objectSource = nullptr;
    return PlacePictureEmbed(*this, embed);
}

}  // namespace kx
