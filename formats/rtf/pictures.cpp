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

Bool16 RtfImportFilter::BeginPicture(int16_t index) {
    const bool isObject = static_cast<RtfDocumentWord>(index) == RtfDocumentWord::object;
    metafilePicture = MetafileDescription{};
    rawPicWidth = rawPicHeight = rawGoalWidth = rawGoalHeight = 0;
    scaleX = scaleY = 0;
    // A header recorded before, whose object made no embed, is no one's.
    if (objectSource != nullptr) objectSource = DisposeMemory(objectSource);
    pictureWidth = pictureHeight = 0;
    // A new object has no result yet; a picture after a closed \result group found it cleared already.
    if (isObject) resultPending = 0;
    bool objectHeader = false;
    if (isObject) {
        pictureKind = EmbedType::objectData;
        objectHeader = true;
        recordRef = kxAllocateNewRef(globals->memGlobals, 1, 0, 32, 0);
        pendingObject = nullptr;
    } else {
        pictureKind = rtfUnknownPicture;
    }
    binCount = 0;

    // The header: the picture words up to the data, which begin with a hexadecimal digit or follow \bin.
    int32_t depth = 0;
    bool abandoned = false;
    while (true) {
        const bool dataMayStart = depth == 0 && !objectHeader;
        if (dataMayStart && binCount != 0) break;
        if (dataMayStart && bufferIndex < bufferCount && IsHexChar(buffer[bufferIndex])) break;
        uint8_t byte = 0;
        if (GetByte(&byte) != FailureCode::none) {
            abandoned = true;
            break;
        }
        if (byte == '{') {
            ++depth;
            OpenGroup();
        } else if (byte == '}') {
            CloseGroup();
            // The picture's own group closed before any data: there is no picture.
            if (depth-- == 0) {
                abandoned = true;
                break;
            }
        } else if (byte == '\\') {
            int16_t parameter = 0;
            uint8_t delimiter = 0;
            const int32_t code = ReadControlWord(&parameter, &delimiter);
            if (RtfListOf(code) != RtfWordList::document) continue;
            const auto word = static_cast<RtfDocumentWord>(RtfIndexOf(code));
            if (word == RtfDocumentWord::objdata) {
                objectHeader = false;
                depth = 0;
            } else if (word == RtfDocumentWord::bin) {
                binCount = RawByteCount(*this);
                // Raw bytes where no data can start yet belong to no picture.
                if (depth != 0 || objectHeader) {
                    ReadRawBytes(*this, binCount, nullptr);
                    binCount = 0;
                }
            } else if (word != RtfDocumentWord::pict && word != RtfDocumentWord::object) {
                // A picture or object cannot start inside a header; other document words do not belong here.
                PictureWord(RtfIndexOf(code), parameter);
            }
        }
    }
    if (recordRef != nullptr) {
        objectSource = recordRef;
        recordRef = nullptr;
    }
    if (abandoned) {
        objectSource = objectSource != nullptr ? DisposeMemory(objectSource) : nullptr;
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
        ReadRawBytes(*this, binCount, nullptr);
        SkipToPictureEnd(*this);
        if (pictureData != nullptr) pictureData = DisposeMemory(pictureData);
        objectSource = objectSource != nullptr ? DisposeMemory(objectSource) : nullptr;
        return 0;
    }
    {
        PictureBytes bytes(pictureData);
        if (binCount > 0) {
            ReadRawBytes(*this, binCount, &bytes);
            bytes.Flush();
            SkipToPictureEnd(*this);
        } else {
            ReadHexBytes(*this, bytes);
        }
        bytes.Flush();
    }
    binCount = 0;
    const int32_t count = GetMemorySize(pictureData);
    if (count == 0 || pictureKind == rtfUnknownPicture) {
        pictureData = DisposeMemory(pictureData);
        objectSource = objectSource != nullptr ? DisposeMemory(objectSource) : nullptr;
        resultPending = 0;
        return count > 0 ? 1 : 0;
    }
    CompactMemory(pictureData);

    objectSize = 0;
    pictureWidth = ScaledSize(pictureWidth, scaleX);
    pictureHeight = ScaledSize(pictureHeight, scaleY);
    EmbedType kind = pictureKind;
    const void* data = nullptr;
    MemoryRef const block = pictureData;
    pictureData = nullptr;
    if (kind == EmbedType::metafile) {
        const HostValue made = MakeEmbedData(block, kind);
        if (made == reinterpret_cast<HostValue>(block)) {
            // No metafile could be made of the bytes: a block is no metafile, so there is no picture.
            DisposeMemory(block);
            objectSource = objectSource != nullptr ? DisposeMemory(objectSource) : nullptr;
            resultPending = 0;
            return 0;
        }
        metafilePicture.metafile = reinterpret_cast<MetafileHandle>(made);
    } else if (kind == EmbedType::pict) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(MakeEmbedData(block, kind));
        PictExtent extent{};
        HMETAFILE const converted = ConvertPictToMetafile(globals->memGlobals, &bytes, count, &extent,
                                                          reinterpret_cast<HDC>(globals->displayDC));
        UnuseMemory(block);
        if (converted != nullptr) {
            DisposeMemory(block);
            kind = EmbedType::metafile;
            metafilePicture.metafile = reinterpret_cast<MetafileHandle>(converted);
            metafilePicture.mapMode = rtfConvertedMapMode;
            metafilePicture.extentX = static_cast<int16_t>(extent.width);
            metafilePicture.extentY = static_cast<int16_t>(extent.height);
            metafilePicture.bounds = Rectangle{};
            objectSource = objectSource != nullptr ? DisposeMemory(objectSource) : nullptr;
        } else {
            data = block;
        }
    } else {
        if (kind == EmbedType::objectData) objectSize = count;
        data = block;
    }
    if (kind == EmbedType::metafile) {
        Rectangle& bounds = metafilePicture.bounds;
        bounds = Rectangle{0, 0, pictureHeight != 0 ? pictureHeight : metafilePicture.extentY,
                           pictureWidth != 0 ? pictureWidth : metafilePicture.extentX};
        data = &metafilePicture;
    }
    const EmbedRef embed = NewPictureEmbed(globals->memGlobals, kind, data, objectSize);
    WithRecord<EmbedRecord>(embed, [&](EmbedRecord* record) {
        if (record->width == 0 || kind == EmbedType::pict) record->width = pictureWidth;
        if (record->height == 0 || kind == EmbedType::pict) record->height = pictureHeight;
        record->data2 = objectSource;
        if (kind == EmbedType::metafile) {
            EmbedPictureFields& fields = record->typeData.picture;
            fields.sourcePicWidth = rawPicWidth;
            fields.sourcePicHeight = rawPicHeight;
            fields.sourceGoalWidth = rawGoalWidth;
            record->sourceGoalHeight = rawGoalHeight;
            fields.scaleY = scaleY;
            fields.scaleX = scaleX;
        }
    });
    objectSource = nullptr;

    const int32_t objectStyle = resultPending != 0 ? StyleCarrying(documentRecord, pendingObject) : -1;
    resultPending = 0;
    if (objectStyle >= 0) {
        AttachResultPicture(*this, pendingObject, objectStyle, embed);
        pendingObject = nullptr;
        return 0;
    }
    // Until its style holds it, the embed is the reader's alone.
    MemoryGlobals* const memory = globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        kxPrepareEmbedStyle(documentRecord, 0, embed, 0, nullptr, 0, &style, nullptr, nullptr, nullptr, 0);
    });
    if (failure != FailureCode::none) {
        const intptr_t detail = memory->failureDetail;
        UnuseAllMemory(embed);
        kxDisposeEmbedRef(embed);
        RaiseFailure(memory, failure, detail);
        return 0;
    }
    pendingObject = embed;
    PutChar(embedOpenByte);
    PutChar(embedCloseByte);
    run.style = style;
    run.styleChanged = 1;
    return 1;
}

}  // namespace kx
