/*
 * Fills embed records from host data, draws them by type, copies and frees what they hold, and
 * converts borders and text of older files. The type code in typeAndFlags decides which member of
 * the data field is valid, so SetEmbedData, kxDrawEmbedDefault, CopyEmbedData and DisposeEmbedData
 * have to agree on each type. Linked images are shared records counted by useCount:
 * kxShareEmbedData and CopyEmbedData add a use, DisposeEmbedData takes one away and frees the
 * picture with the last. kxLoadLinkedPictures asks callbacks for pictures not yet there, and until
 * one arrives a placeholder is drawn. UseEmbedText needs a matching ReleaseEmbedText.
 */
#include "document/embeds/pictures.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "document/areas/exclusions.h"
#include "document/areas/page_drawing.h"
#include "document/embeds/embeds.h"
#include "kxtext/paragraph.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/devices.h"
#include "platform/windows/gdi_draw.h"
#include "platform/windows/leaders_bullets.h"
#include "platform/windows/unicode.h"

namespace kx {

namespace {

constexpr ColorRef black = 0x000000;
// Every side of a placeholder's border: one pixel wide, in the plain style.
constexpr uint32_t placeholderBorder = 0x09090909;
constexpr int32_t placeholderInset = 3;
constexpr int32_t emptyMetafileSize = 32;
// The inset a thick frame gets when the host gives none.
constexpr int32_t defaultFrameInset = 16;
// Strings of files that hold 16-bit text are taken up to this many characters.
constexpr int32_t wideFileTextLimit = 128;

// Metafile records that would move the picture away from where the engine places it.
constexpr WORD placementRecords[] = {
    0x0103,  // set mapping mode
    0x020B,  // window origin
    0x020C,  // window extent
    0x020D,  // viewport origin
    0x020E,  // viewport extent
    0x020F,  // window origin offset
    0x0211,  // viewport origin offset
    0x0410,  // window extent scaling
    0x0412,  // viewport extent scaling
};

// The labels are arrays rather than pointers so that their size is known where they are drawn;
// that size counts the closing zero, which is why the drawing code takes one off.
constexpr char imageLabel[] = "image";
constexpr char macLabel[] = "Mac";
constexpr char objectLabel[] = "Obj";
constexpr char pictLabel[] = "Pict";
constexpr char metaLabel[] = "Meta";
constexpr char unknownLabel[] = "Unkn";

// The types whose data is a block of the embed's own.
bool OwnsDataBlock(EmbedType type) {
    // The two unnamed codes just before pictLabelled keep bytes as their neighbours do.
    if (Raw(type) > Raw(EmbedType::hiddenData2Alt) && Raw(type) < Raw(EmbedType::pictLabelled)) return true;
    // CopyEmbedData duplicates and DisposeEmbedData frees exactly the types listed here. A type
    // that holds a block but is missing would leak it and share it between copies; a type listed
    // without owning its block would free someone else's. Metafiles and linked images are left out
    // because both functions treat them separately, and the handle types because their value stays
    // the host's.
    switch (type) {
        case EmbedType::macObject:
        case EmbedType::bitmap:
        case EmbedType::pointList:
        case EmbedType::pict:
        case EmbedType::text:
        case EmbedType::hiddenData:
        case EmbedType::textData:
        case EmbedType::metaLabelled:
        case EmbedType::hiddenData2:
        case EmbedType::hiddenData2Alt:
        case EmbedType::pictLabelled:
        case EmbedType::textBytes:
        case EmbedType::textBytesAlt:
        case EmbedType::objectData: return true;
        default: return false;
    }
}

// The fields of a Rectangle run top, left, bottom, right, so height comes before width here.
Rectangle SizeOf(int32_t width, int32_t height) {
    return {0, 0, height, width};
}

// Gives the length up to the first zero byte, or the limit itself when there is none, so a full
// field without a terminator is still read within its bounds.
int32_t BoundedLength(const char* text, int32_t limit) {
    const void* const end = std::memchr(text, 0, static_cast<size_t>(std::max(limit, 0)));
    return end == nullptr ? limit : static_cast<int32_t>(static_cast<const char*>(end) - text);
}

// The size a block of picture data gives: its frame, when the block is long enough to hold one.
Rectangle PictureFrameOf(MemoryRef block) {
    // A missing or short block gives an empty rectangle, which SetEmbedData takes as no size at
    // all and so leaves the embed's width and height as they were.
    if (block == nullptr || GetByteSize(block) < static_cast<int32_t>(sizeof(PictureDataHeader))) return {};
    const PictureDataHeader header = WithRecord<PictureDataHeader>(block, [](auto* h) { return *h; });
    return {header.frameTop, header.frameLeft, header.frameBottom, header.frameRight};
}

Rectangle PointListSizeOf(MemoryRef block) {
    // Four bytes are enough to go on; fields of the header beyond the end of a short block stay
    // zero because only the bytes present are copied over a cleared header.
    if (block == nullptr || GetByteSize(block) < 4) return {};
    const EmbedPointList header = WithRecords<uint8_t>(block, [](std::span<uint8_t> bytes) {
        EmbedPointList h{};
        std::memcpy(&h, bytes.data(), std::min(bytes.size(), sizeof h));
        return h;
    });
    return SizeOf(header.width, header.height);
}

// A copy of the host's bitmap record and its pixels, the colour-table slot cleared.
MemoryRef CopyBitmapRecord(MemoryGlobals* memory, const BitmapRecord* bitmap, Rectangle* size) {
    // The multiplication is done in 64 bits so that the limit check below sees the true size:
    // 40000 bytes a row by 60000 rows is 2400000000, more than INT32_MAX, and raises outOfMemory.
    // Zero or negative dimensions count as no pixels, and only the record is copied.
    const int64_t pixels =
        bitmap->rowBytes > 0 && bitmap->heightInPixels > 0 ? int64_t{bitmap->rowBytes} * bitmap->heightInPixels : 0;
    const int64_t bytes = int64_t{sizeof(BitmapRecord)} + pixels;
    if (bytes > INT32_MAX) {
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
        return nullptr;
    }
    // Record and pixels are copied as one run of bytes, so the host's pixels must follow its
    // record directly in memory.
    MemoryRef block = NewMemoryFromBytes(memory, bitmap, 1, static_cast<int32_t>(bytes));
    if (block == nullptr) return nullptr;
    WithRecord<BitmapRecord>(block, [](BitmapRecord* copy) { copy->colorTableSlot = 0; });
    *size = SizeOf(bitmap->widthInPixels, bitmap->heightInPixels);
    return block;
}

// A negative spec is the descent itself with its sign turned; any other is a percentage of the
// height. A spec of 25 with a height of 40 gives 10, and a spec of -6 gives 6 whatever the height.
// The product is formed in 64 bits and clamped before it goes back to Fixed.
int32_t DescentFor(Fixed descentSpec, int32_t height) {
    if (descentSpec < 0) return WholePart(kxRoundFixed(-descentSpec));
    const int64_t scaled = int64_t{descentSpec} * height / 100;
    return WholePart(kxRoundFixed(static_cast<Fixed>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX))));
}

// A framed box or frame sized by the host's rectangle.
Rectangle TakeFrame(EmbedRecord& embed, EmbedType type, const void* data) {
    embed.typeData.frame = *static_cast<const Rectangle*>(data);
    if (type == EmbedType::thickFrame && embed.userValue == 0) embed.userValue = defaultFrameInset;
    return embed.typeData.frame;
}

// A metafile placed at the origin: its bounds (a small square when empty) moved to 0, 0, the place they had
// kept in userValue.
Rectangle TakeMetafile(EmbedRecord& embed, const MetafileDescription* description) {
    // The handle is stored as it comes, not copied, and DisposeEmbedData later gives it to
    // DeleteMetaFile, so from here on it belongs to the embed.
    embed.data.metafile = description->metafile;
    embed.typeData.picture.mapMode = description->mapMode;
    embed.pictureExtentX = description->extentX;
    embed.pictureExtentY = description->extentY;
    const Rectangle& bounds = description->bounds;
    embed.userValue = JoinHalves(bounds.left, bounds.top);
    Rectangle size = EmptyRectangle(&bounds) ? SizeOf(emptyMetafileSize, emptyMetafileSize) : bounds;
    // Bounds with left 50, top 30, right 250 and bottom 130 become 0, 0, 200 wide and 100 high.
    // DrawMetafileEmbed relies on this zero origin when it shifts the bounds to the frame.
    OffsetRectangle(&size, -size.left, -size.top);
    embed.typeData.picture.bounds = size;
    return size;
}

// A host handle kept as it is; the line's height sizes the embed.
Rectangle TakeSizedHandle(EmbedRecord& embed, const void* data) {
    embed.data.hostHandle = reinterpret_cast<HostValue>(data);
    // With no size of its own the embed answers an empty rectangle, and this flag records where
    // its size comes from instead. DisposeEmbedData does not free the handle.
    embed.typeAndFlags |= Raw(EmbedFlags::sizedByLine);
    return {};
}

// The use count is not raised here: kxShareEmbedData hands the record out with one use already
// added, and DisposeEmbedData takes one away. A caller that passes a record got in another way
// must count the use itself, or the record is freed while others still hold it.
Rectangle TakeLinkedImage(EmbedRecord& embed, MemoryRef image) {
    embed.data.block = image;
    const LinkedImageRecord record = WithRecord<LinkedImageRecord>(image, [](auto* r) { return *r; });
    return SizeOf(record.width, record.height);
}

// Takes the data into `embed` (a copy of the record; nothing is written back when this raises) and answers the
// size rectangle.
Rectangle TakeData(MemoryGlobals* memory, EmbedRecord& embed, const void* data) {
    // The type must already be set in the record, since it alone tells what the data pointer
    // points to; a wrong type would read the pointer as another structure. For types without a
    // case the pointer is ignored.
    const EmbedType type = TypeOfEmbed(embed.typeAndFlags);
    // Types that hold a block, a record or a handle get the data pointer itself as that value.
    const auto asRef = static_cast<MemoryRef>(const_cast<void*>(data));
    switch (type) {
        case EmbedType::box:
        case EmbedType::frame:
        case EmbedType::thickFrame:
        case EmbedType::box2: return TakeFrame(embed, type, data);
        case EmbedType::bitmap: {
            Rectangle size{};
            embed.data.block = CopyBitmapRecord(memory, static_cast<const BitmapRecord*>(data), &size);
            return size;
        }
        case EmbedType::pointList: embed.data.block = asRef; return PointListSizeOf(asRef);
        case EmbedType::pict:
        // The block is taken over, not duplicated, and DisposeEmbedData frees it with the embed,
        // so the caller must not free it as well.
        case EmbedType::pictLabelled: embed.data.block = asRef; return PictureFrameOf(asRef);
        case EmbedType::metafile: return TakeMetafile(embed, static_cast<const MetafileDescription*>(data));
        case EmbedType::text:
        case EmbedType::textData:
        case EmbedType::textBytes:
        case EmbedType::textBytesAlt: {
            const auto* const text = static_cast<const char*>(data);
            // The length comes from the terminator, so the host's text must end in a zero byte.
            // For textData the room comes from userValue instead, which therefore has to be set
            // before the data is.
            SetEmbedText(memory, &embed, type, text, static_cast<int32_t>(std::strlen(text)));
            return {};
        }
        case EmbedType::hiddenData:
            // Here userValue is an input, the number of bytes to copy from the host. With 0 or
            // less no block is made and the data is ignored.
            if (embed.userValue > 0) embed.data.block = NewMemoryFromBytes(memory, data, 1, embed.userValue);
            return {};
        case EmbedType::handleData:
        case EmbedType::handleDataAlt:
        case EmbedType::handleData2:
        case EmbedType::handleData2Alt: return TakeSizedHandle(embed, data);
        case EmbedType::linkedImage: return TakeLinkedImage(embed, asRef);
        case EmbedType::objectData:
            embed.data.block = asRef;
            // The size of the block replaces whatever the host had put in userValue, the reverse
            // of hiddenData above, where that value is read.
            embed.userValue = GetMemorySize(asRef);
            return {};
        case EmbedType::hostHandle: embed.data.hostHandle = reinterpret_cast<HostValue>(data); return {};
        default: return {};
    }
}

DeviceRecord* DrawingDevice(DocumentRecord* document, Bool16 offscreen) {
    return offscreen != 0 ? &document->globals->defaultDevice : &document->device;
}

// The first rectangle in a shape's block is taken as its bounds, so the block must hold at least
// one.
Rectangle ShapeBounds(Shape shape) {
    return WithRecords<Rectangle>(shape, [](std::span<Rectangle> rects) { return rects[0]; });
}

void DrawLabel(const EmbedRecord* embed, DeviceRecord* device, const char* label, int32_t length,
               const Rectangle* frame) {
    Point at{};
    const auto* const bytes = reinterpret_cast<const uint8_t*>(label);
    // FitEmbedLabel both shortens the label and finds its place, so the length it answers must be
    // used with the point it sets; the full length would run past the frame.
    const int32_t fits = FitEmbedLabel(embed, device, bytes, length, frame, &at);
    DrawDeviceString(device, &at, bytes, fits, 0);
}

void FramedWithLabel(const EmbedRecord* embed, DeviceRecord* device, const Rectangle* frame,
                     std::span<const char> label) {
    FrameDeviceRect(device, frame, 0, FrameKind::plain, 1);
    DrawLabel(embed, device, label.data(), static_cast<int32_t>(label.size()) - 1, frame);
}

void FilledWithLabel(const EmbedRecord* embed, DeviceRecord* device, const Rectangle* frame,
                     std::span<const char> label) {
    FillRectColor(device, frame, 0, FrameKind::plain, black);
    DrawLabel(embed, device, label.data(), static_cast<int32_t>(label.size()) - 1, frame);
}

void DrawPlaceholder(DocumentRecord* document, const EmbedRecord* embed, DeviceRecord* device, const Rectangle* frame,
                     const LinkedImageRecord& image) {
    const ColorRef page = EngineColorToColorRef(&document->pageColor);
    Rectangle inner = *frame;
    InsetRectangle(&inner, placeholderInset, placeholderInset);
    // Small frames turn inside out when inset: one 5 wide is left with 5 - 2 * 3 = -1. In that
    // case the filling is skipped, while the border and the label are still drawn.
    if (!EmptyRectangle(&inner) && inner.top < inner.bottom && inner.left < inner.right)
        FillRectColor(device, &inner, 0, FrameKind::plain, page);
    Rectangle around = *frame;
    kxDrawBorderRect(device, placeholderBorder, 0, page, &around, 0, 0);
    // The name field may be full without a terminator, so its length is bounded by the field. An
    // empty name falls back to the plain image label.
    const int32_t nameLength = BoundedLength(image.name, sizeof image.name);
    if (nameLength > 0) {
        DrawLabel(embed, device, image.name, nameLength, frame);
    } else {
        DrawLabel(embed, device, imageLabel, sizeof imageLabel - 1, frame);
    }
}

void DrawMetafileEmbed(DocumentRecord* document, const EmbedRecord* embed, DeviceRecord* device,
                       MetafileHandle metafile, const Rectangle* frame) {
    if (metafile == nullptr) return;
    // The bounds sit at 0, 0 since TakeMetafile, so shifting by the frame's corner puts the
    // picture in place at its own size. Empty bounds take the frame's size instead. For a linked
    // picture they still come from the embed's own record, not from the image record.
    Rectangle bounds = embed->typeData.picture.bounds;
    if (EmptyRectangle(&bounds)) bounds = SizeOf(frame->Width(), frame->Height());
    OffsetRectangle(&bounds, frame->left, frame->top);
    DeviceContext dc = UseDeviceDC(device);
    if (dc != nullptr) PlayEmbedMetafile(document, metafile, dc, embed, &bounds);
    UnuseDeviceDC(device);
}

void DrawByType(DocumentRecord* document, EmbedRecord* embed, EmbedType type, EmbedData picture, DeviceRecord* device,
                const Rectangle* frame, DrawRecord* line, const LinkedImageRecord* image) {
    // For the framed types userValue packs two numbers, the pen width in the low half and the
    // inset in the high half. The bullet case below uses the whole value for something else.
    const int32_t penWidth = LowHalf(embed->userValue);
    const int32_t inset = HighHalf(embed->userValue);
    switch (type) {
        case EmbedType::box:
        case EmbedType::box2: FrameDeviceRect(device, frame, 0, FrameKind::plain, penWidth); break;
        case EmbedType::linkedImage:
            // A linked image arrives here only while it has no picture, because kxDrawEmbedDefault
            // has already swapped in the picture's type otherwise. Without even an image record a
            // bare frame is drawn.
            if (image == nullptr) {
                FrameDeviceRect(device, frame, 0, FrameKind::plain, penWidth);
            } else {
                DrawPlaceholder(document, embed, device, frame, *image);
            }
            break;
        case EmbedType::frame: FrameDeviceRect(device, frame, 0, static_cast<FrameKind>(1), penWidth); break;
        case EmbedType::thickFrame: FrameDeviceRect(device, frame, inset, static_cast<FrameKind>(2), penWidth); break;
        case EmbedType::macObject: FilledWithLabel(embed, device, frame, macLabel); break;
        case EmbedType::bitmap:
            if (picture.block != nullptr) DrawBitmapRecord(device, picture.block, nullptr, frame, TransferMode::copy);
            break;
        case EmbedType::pointList:
            if (picture.block != nullptr) DrawEmbedPointList(device, picture.block, frame, penWidth);
            break;
        case EmbedType::object:
        case EmbedType::objectData: FramedWithLabel(embed, device, frame, objectLabel); break;
        case EmbedType::pict:
        case EmbedType::pictLabelled: FramedWithLabel(embed, device, frame, pictLabel); break;
        case EmbedType::metafile: DrawMetafileEmbed(document, embed, device, picture.metafile, frame); break;
        case EmbedType::metaLabelled: FramedWithLabel(embed, device, frame, metaLabel); break;
        case EmbedType::hiddenData:
        case EmbedType::hiddenData2:
        case EmbedType::hiddenData2Alt:
        case EmbedType::invisible:
        case EmbedType::invisibleData: break;
        case EmbedType::bullet:
            // A bullet is drawn with the pen of the text line and the style it belongs to, so
            // nothing appears when either is missing, as when an embed is drawn outside a line.
            if (line != nullptr && embed->callbackStyle != nullptr)
                kxDrawShapeMark(document, &line->pen, embed->callbackStyle, embed->userValue);
            break;
        // Any type without a case of its own ends here as a box with the unknown label, so a newly
        // added type shows up visibly until it gets a case.
        default: FilledWithLabel(embed, device, frame, unknownLabel); break;
    }
}

MemoryRef NewLinkedImage(MemoryGlobals* memory, const LinkedImageRecord* image) {
    // The record is allocated under a new memory id. The failure is caught so that the former id
    // is put back before it is raised again; otherwise later allocations would go on under the new
    // id.
    const int32_t savedId = memory->currentMemoryId;
    NewMemoryID(memory);
    MemoryRef record = nullptr;
    const FailureCode failure =
        Try(memory, [&] { record = kxAllocateNewRef(memory, sizeof(LinkedImageRecord), 1, 0, true); });
    memory->currentMemoryId = savedId;
    if (failure != FailureCode::none) {
        RaiseFailure(memory, failure, 0);
        return nullptr;
    }
    WithRecord<LinkedImageRecord>(record, [&](LinkedImageRecord* made) {
        *made = *image;
        // The copied strings are cut at the end of their fields, so later readers find a
        // terminator even when the host filled them completely. The count starts at 0 because the
        // caller adds the first use.
        made->fileSpec[sizeof made->fileSpec - 1] = 0;
        made->name[sizeof made->name - 1] = 0;
        made->useCount = 0;
    });
    return record;
}

// The whole field is compared, including bytes after the terminator, so the same file name with
// different leftovers behind it counts as another file. Callers should clear the field before
// filling it.
bool SameImageFile(MemoryRef record, const LinkedImageRecord* image) {
    return WithRecord<LinkedImageRecord>(record, [&](const LinkedImageRecord* held) {
        return std::memcmp(held->fileSpec, image->fileSpec, sizeof held->fileSpec) == 0;
    });
}

// The linked image of a linked-image embed, or null.
MemoryRef LinkedImageOf(EmbedRef embed) {
    if (embed == nullptr) return nullptr;
    return WithRecord<EmbedRecord>(embed, [](const EmbedRecord* record) {
        return TypeOfEmbed(record->typeAndFlags) == EmbedType::linkedImage ? record->data.block : nullptr;
    });
}

// A loadState other than 0 stops further requests even when no picture is there, so an image is
// not asked for again once its state has been set.
bool NeedsPicture(MemoryRef image) {
    return WithRecord<LinkedImageRecord>(
        image, [](const LinkedImageRecord* r) { return r->picture.block == nullptr && r->loadState == 0; });
}

void AskForPicture(DocumentRecord* document, EmbedRef embed, EmbedCallback callback) {
    MemoryRef image = LinkedImageOf(embed);
    if (image == nullptr || !NeedsPicture(image)) return;
    // The embed record is kept in use during the call, so the callback gets a direct pointer to
    // it. The image record is not; it is passed as a reference. The callback's answer is ignored.
    auto* const record = UseRecord<EmbedRecord>(embed);
    callback(document, record, EmbedType::linkedImage, EmbedMessage::loadPicture, 0, reinterpret_cast<intptr_t>(image),
             0);
    UnuseMemory(embed);
}

// The page-placed embeds of kind 0 that hold a linked image, in rectangle order.
template <typename Visit>
void ForEachFloatingLinkedImage(DocumentRecord* document, Visit&& visit) {
    if (!Has(document->attributes2, DocumentAttribute2::hasFloatingEmbeds) || document->excludeRefCons == nullptr)
        return;
    // The values are brought into step with the exclusion area before they are counted, so that
    // the slots read below match its rectangles. Slots without a value belong to rectangles that
    // have no embed.
    SyncExclusionRefCons(document);
    const int32_t count = GetMemorySize(document->excludeRefCons);
    for (int32_t i = 0; i < count; ++i) {
        const auto value = WithRecords<HostValue>(document->excludeRefCons, [&](auto values) { return values[i]; });
        const auto floating = reinterpret_cast<MemoryRef>(value);
        if (floating == nullptr) continue;
        // The record is copied out, so neither it nor the list of values is in use while the
        // visitor runs, and the visitor may call back into the host.
        const FloatingEmbed record = WithRecord<FloatingEmbed>(floating, [](auto* f) { return *f; });
        if (record.kind == FloatingEmbedKind::engineDrawn && LinkedImageOf(record.embed) != nullptr)
            visit(record.embed);
    }
}

}  // namespace

void SetEmbedData(MemoryGlobals* memory, EmbedRef embedRef, const void* data, Fixed descentSpec) {
    EmbedRecord embed = WithRecord<EmbedRecord>(embedRef, [](auto* r) { return *r; });
    const EmbedType type = TypeOfEmbed(embed.typeAndFlags);
    // These types carry no rectangle, so the line gives them their size. The flag is set even when
    // no data is given.
    if (type == EmbedType::text || type == EmbedType::textData || type == EmbedType::bullet)
        embed.typeAndFlags |= Raw(EmbedFlags::sizedByLine);
    if (data != nullptr) {
        Rectangle size = TakeData(memory, embed, data);
        // Only data with a real size changes the measurements. A frame with top 10, left 20,
        // bottom 60 and right 120 gives width 100 and height 50, and a descent spec of 20 then
        // gives a descent of 10. Without a size the width, height, descent and insets keep their
        // earlier values.
        if (!EmptyRectangle(&size)) {
            OffsetRectangle(&size, -size.left, -size.top);
            embed.width = size.right;
            embed.height = size.bottom;
            embed.descent = DescentFor(descentSpec, embed.height);
            embed.insets = {1, 1, 1, 1};
        }
    }
    WithRecord<EmbedRecord>(embedRef, [&](EmbedRecord* record) { *record = embed; });
}

// Text is kept in the record itself when its room is below inlineEmbedTextBytes, otherwise in a
// block. For textData the room follows userValue rather than the text: with userValue 100 and 5
// characters, 101 bytes are reserved and 5 copied, while 120 characters are cut to 100. For other
// types the room is the length plus one.
void SetEmbedText(MemoryGlobals* memory, EmbedRecord* embed, EmbedType type, const char* text, int32_t length) {
    // The room is one byte more than the limit, which must itself stay a count.
    const int32_t limit = type == EmbedType::textData ? std::clamp(embed->userValue, 0, INT32_MAX - 1)
                                                      : std::clamp(length, 0, INT32_MAX - 1);
    const int32_t room = limit + 1;
    const int32_t stored = std::min(std::max(length, 0), limit);
    if (room < inlineEmbedTextBytes) {
        // A null block is how UseEmbedText knows that the text is inline, so an older block has to
        // go here or its text would still be found.
        embed->data.block = DisposeNonNilMemory(embed->data.block);
        std::memset(embed->typeData.text, 0, sizeof embed->typeData.text);
        std::memcpy(embed->typeData.text, text, static_cast<size_t>(stored));
        return;
    }
    // The new block is made before the old one is freed, so a failed allocation leaves the former
    // text in place.
    MemoryRef block = kxAllocateNewRef(memory, 1, room, 0, true);
    if (block == nullptr) return;
    WithRecords<char>(block,
                      [&](std::span<char> bytes) { std::memcpy(bytes.data(), text, static_cast<size_t>(stored)); });
    DisposeNonNilMemory(embed->data.block);
    embed->data.block = block;
}

// Answers a view of the text without its terminator. When the text is in a block, the block stays
// in use until ReleaseEmbedText, and the view must not be read after that; data.block must not
// change in between, or the wrong block is released.
std::span<const char> UseEmbedText(EmbedRecord* embed) {
    if (embed->data.block != nullptr) {
        const std::span<char> bytes = UseRecords<char>(embed->data.block);
        const auto size = static_cast<int32_t>(GetByteSize(embed->data.block));
        return bytes.first(static_cast<size_t>(BoundedLength(bytes.data(), size)));
    }
    return {embed->typeData.text, static_cast<size_t>(BoundedLength(embed->typeData.text, inlineEmbedTextBytes))};
}

void ReleaseEmbedText(EmbedRecord* embed) {
    if (embed->data.block != nullptr) UnuseMemory(embed->data.block);
}

void kxDrawEmbedDefault(DocumentRecord* document, EmbedRecord* embed, const Rectangle* frame, DrawRecord* line,
                        Bool16 offscreen) {
    DeviceRecord* const device = DrawingDevice(document, offscreen);
    EmbedType type = TypeOfEmbed(embed->typeAndFlags);
    EmbedData picture = embed->data;
    MemoryRef imageRef = type == EmbedType::linkedImage ? embed->data.block : nullptr;
    const LinkedImageRecord* image = imageRef != nullptr ? UseRecord<LinkedImageRecord>(imageRef) : nullptr;
    // Once the picture is there, its own kind and data stand in for those of the linked image, in
    // local copies only, so the embed record keeps its type. The image record stays in use until
    // drawing is over because the placeholder reads from it.
    if (image != nullptr && image->picture.block != nullptr) {
        type = TypeOfEmbed(static_cast<uint32_t>(image->pictureKind));
        picture = image->picture;
    }

    RegionHandle previousClip = nullptr;
    const bool clipped = Has(FlagsOfEmbed(embed->typeAndFlags), EmbedFlags::clipToFrame);
    if (clipped) {
        // Only drawing to the screen is also limited to the visible area; printing and offscreen
        // drawing are clipped to the frame alone.
        const bool toView =
            offscreen == 0 && !Has(document->attributes, DocumentAttribute::printing) && document->visArea != nullptr;
        const Rectangle view = toView ? ShapeBounds(document->visArea) : Rectangle{};
        previousClip = SetDeviceClipRect(device, frame, toView ? &view : nullptr);
    }
    // The order counts: the fill goes under the picture and the border over it, and all three are
    // drawn before the earlier clip is restored. A fill colour of 0 means no fill, so black cannot
    // be used as one.
    if (embed->fillColor != 0) FillRectColor(device, frame, 0, FrameKind::plain, embed->fillColor);
    DrawByType(document, embed, type, picture, device, frame, line, image);
    DrawEmbedBorder(document, embed, frame);
    if (clipped) RestoreDeviceClip(device, previousClip);
    if (imageRef != nullptr) UnuseMemory(imageRef);
}

void DisposeEmbedData(EmbedRecord* embed, EmbedType type) {
    if (type == EmbedType::linkedImage && embed->data.block != nullptr) {
        MemoryRef imageRef = embed->data.block;
        embed->data.block = nullptr;
        // The use is given back first. Going from 2 to 1 leaves the record to its other holders,
        // and the call with the invisible type then frees only data2. Going from 1 to 0 frees the
        // record, and its picture moves into this embed to be freed below.
        const LinkedImageRecord image = WithRecord<LinkedImageRecord>(imageRef, [](LinkedImageRecord* r) {
            --r->useCount;
            return *r;
        });
        if (image.useCount >= 1) return DisposeEmbedData(embed, EmbedType::invisible);
        DisposeMemory(imageRef);
        embed->data = image.picture;
        type = TypeOfEmbed(static_cast<uint32_t>(image.pictureKind));
        // A picture that is not a metafile is held in a block, whatever its kind, so it is given a
        // type that OwnsDataBlock accepts.
        if (type != EmbedType::metafile) type = EmbedType::pict;
    }
    if (type == EmbedType::metafile) {
        if (embed->data.metafile != nullptr) DeleteMetaFile(embed->data.metafile);
        embed->data.metafile = nullptr;
    } else if (OwnsDataBlock(type)) {
        // A bitmap's colour table is its data2, freed below before nothing else needs it.
        embed->data.block = DisposeNonNilMemory(embed->data.block);
    }
    embed->data2 = DisposeNonNilMemory(embed->data2);
}

// Expects a record that has just been copied byte by byte from another, so its references still
// belong to the original. Each owned one is replaced by a duplicate; a linked image is shared
// instead by counting one more use. Without this call, disposing of both records would free the
// same data twice.
void CopyEmbedData(EmbedRecord* embed, EmbedType type) {
    if (type == EmbedType::metafile) {
        const MetafileHandle source = embed->data.metafile;
        // With a null file name Windows makes the copy in memory.
        embed->data.metafile = source != nullptr ? CopyMetaFileA(source, nullptr) : nullptr;
    } else if (type == EmbedType::linkedImage) {
        if (embed->data.block != nullptr)
            WithRecord<LinkedImageRecord>(embed->data.block, [](LinkedImageRecord* r) { ++r->useCount; });
    } else if (OwnsDataBlock(type)) {
        const MemoryRef source = embed->data.block;
        // The reference is cleared before duplicating so that, if the duplication raises, this
        // field no longer names the original's block and cannot free it.
        embed->data.block = nullptr;
        if (source != nullptr) embed->data.block = DuplicateMemoryWithID(source, 0);
    }
    const MemoryRef second = embed->data2;
    embed->data2 = nullptr;
    if (second != nullptr) embed->data2 = DuplicateMemoryWithID(second, 0);
}

int32_t EmbedDefaultClick(DocumentRecord* document, EmbedRecord* embed, EmbedType type, const EmbedClickRecord* click) {
    // Clicks on these three types leave the selection alone. For others the two text positions
    // from the start of the run are selected: a run at offset 40 selects 40 to 42. The answer is
    // the style's embedUniqueId in either case, or 0 without a style.
    if (type != EmbedType::macObject && type != EmbedType::textBytes && type != EmbedType::textBytesAlt &&
        click != nullptr && click->downPoint != nullptr) {
        const int32_t start = click->downPoint->runOffset;
        kxSetSelection(document->docRef, start, start + 2, SelectionModifiers{}, DrawMode::update);
    }
    return embed->callbackStyle != nullptr ? embed->callbackStyle->embedUniqueId : 0;
}

MemoryRef kxShareEmbedData(DocumentRef documentRef, const LinkedImageRecord* image, EmbedCallback callback,
                           int32_t styleCount) {
    auto* const document = UseRecord<DocumentRecord>(documentRef);
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef shared = nullptr;
    const std::span<StyleInfo> styles = UseRecords<StyleInfo>(document->styles);
    // A negative count searches the whole style table; otherwise only the first entries are looked
    // at, at most as many as there are. A count of 5 in a table of 12 searches five.
    const size_t searched = styleCount < 0 ? styles.size() : std::min(styles.size(), static_cast<size_t>(styleCount));
    for (const StyleInfo& style : styles.first(searched)) {
        MemoryRef held = LinkedImageOf(style.embedRef);
        if (held != nullptr && SameImageFile(held, image)) {
            shared = held;
            break;
        }
    }
    // The table is let go before the allocation and the callback below, so neither runs while it
    // is in use.
    UnuseMemory(document->styles);
    MemoryRef made = nullptr;
    const FailureCode failure = Try(memory, [&] {
        if (shared != nullptr) return;
        made = NewLinkedImage(memory, image);
        // The callback needs an embed to work on, but none exists yet for the new image, so a
        // temporary one stands in. Changes the callback makes to it are lost; those made to the
        // image record through the reference remain.
        EmbedRecord scratch{};
        scratch.version = embedRecordVersion;
        scratch.typeAndFlags = Raw(EmbedType::linkedImage);
        scratch.data.block = made;
        const EmbedCallback tell = callback != nullptr ? callback : &kxDefaultEmbedCallback;
        tell(document, &scratch, EmbedType::linkedImage, EmbedMessage::linkedImageMade, 0,
             reinterpret_cast<intptr_t>(made), 0);
    });
    UnuseMemory(documentRef);
    if (failure != FailureCode::none) {
        // If the callback raises after the record was made, nobody holds it yet, so it is freed
        // here. When an existing record was found, made is null and nothing is freed.
        DisposeNonNilMemory(made);
        RaiseFailure(memory, failure, 0);
        return nullptr;
    }
    if (shared == nullptr) shared = made;
    // The use is added only once nothing can fail any more. A new record thus leaves with a count
    // of 1 and a found one with one more than before; the caller owes a DisposeEmbedData for it.
    WithRecord<LinkedImageRecord>(shared, [](LinkedImageRecord* r) { ++r->useCount; });
    return shared;
}

void kxLoadLinkedPictures(DocumentRef documentRef, EmbedCallback callback, int32_t progressId) {
    auto* const document = UseRecord<DocumentRecord>(documentRef);
    const auto kind = static_cast<ProgressKind>(progressId);
    // Everything is counted before the first request so that progress has a fixed total. The count
    // is of embeds, not files: two styles sharing one image count as 2, though the second finds
    // nothing to ask for once the first request has set the picture or loadState.
    int32_t total = 0;
    for (const StyleInfo& style : UseRecords<StyleInfo>(document->styles))
        if (LinkedImageOf(style.embedRef) != nullptr) ++total;
    UnuseMemory(document->styles);
    ForEachFloatingLinkedImage(document, [&](EmbedRef) { ++total; });
    if (total > 0) {
        int32_t done = 0;
        const int32_t styleCount = GetMemorySize(document->styles);
        for (int32_t i = 0; i < styleCount; ++i) {
            // Each entry is copied out, so the style table is not in use while the progress
            // procedure and the callback run.
            const StyleInfo style = WithRecords<StyleInfo>(document->styles, [&](auto styles) { return styles[i]; });
            if (LinkedImageOf(style.embedRef) == nullptr) continue;
            document->procs.progressProc(document, kind, done++, total);
            // The caller's callback comes first, then the style's own, then the default.
            // Page-placed embeds have no style entry at hand here, so for them the choice is
            // between the caller's and the default.
            const EmbedCallback ask =
                callback != nullptr ? callback
                                    : (style.embedCallback != nullptr ? style.embedCallback : &kxDefaultEmbedCallback);
            AskForPicture(document, style.embedRef, ask);
        }
        ForEachFloatingLinkedImage(document, [&](EmbedRef embed) {
            document->procs.progressProc(document, kind, done++, total);
            AskForPicture(document, embed, callback != nullptr ? callback : &kxDefaultEmbedCallback);
        });
        // The calls in the loops report the number done before each request, so they end at total
        // - 1; this last one reports completion. With no linked images no progress is reported at
        // all.
        document->procs.progressProc(document, kind, total, total);
    }
    UnuseMemory(documentRef);
}

namespace {

int CALLBACK EmbedMetafileRecordProc(HDC dc, HANDLETABLE* table, METARECORD* record, int objects, LPARAM) {
    if (std::ranges::find(placementRecords, record->rdFunction) == std::end(placementRecords))
        PlayMetaFileRecord(dc, table, record, static_cast<UINT>(objects));
    // EnumMetaFile stops at a zero answer, so skipped records must answer 1 too or the rest of the
    // picture would be lost.
    return 1;
}

}  // namespace

void PlayEmbedMetafile(DocumentRecord* document, MetafileHandle metafile, DeviceContext dc, const EmbedRecord* embed,
                       const Rectangle* rect) {
    // The saved state covers the mapping mode, origins and extents, and also pens, brushes or
    // fonts the metafile leaves selected, so the drawing that follows is not affected.
    const int saved = SaveDC(dc);
    const int32_t mode = embed->typeData.picture.mapMode != 0 ? embed->typeData.picture.mapMode : MM_TEXT;
    if (mode == MM_TEXT) {
        SetMapMode(dc, MM_TEXT);
        POINT previous{};
        // A window origin of -100 maps logical 0 to 100, so a picture recorded from 0, 0 lands at
        // the rectangle's corner. Records that would set another origin or mode are filtered out
        // by the procedure; playing them would undo this.
        SetWindowOrgEx(dc, -rect->left, -rect->top, &previous);
        EnumMetaFile(dc, metafile, &EmbedMetafileRecordProc, 0);
        SetWindowOrgEx(dc, previous.x, previous.y, nullptr);
    } else {
        SetMapMode(dc, mode);
        Rectangle scaled = *rect;
        const DeviceRecord& device = document->device;
        if (Has(document->attributes, DocumentAttribute::printing)) {
            // At least 1 is taken for each resolution so that the ratio never has a zero in it.
            const int32_t documentDots = std::max<int32_t>(LowHalf(document->resolution), 1);
            const int32_t deviceDots = std::max<int32_t>(LowHalf(device.resolution), 1);
            const ScaleRecord ratio{{0, 0}, JoinHalves(deviceDots, documentDots)};
            kxScaleRectToRect(&ratio, rect, &scaled, nullptr);
        } else if (device.scale.factor != 0) {
            kxScaleRectToRect(&device.scale, rect, &scaled, nullptr);
        }
        // The mapping mode has to be set before this, since Windows ignores viewport extents in
        // the fixed modes and uses them only in the isotropic and anisotropic ones. The metafile
        // is then played whole, so its own window records take effect and are mapped into this
        // viewport.
        SetViewportExtEx(dc, scaled.Width(), scaled.Height(), nullptr);
        SetViewportOrgEx(dc, scaled.left, scaled.top, nullptr);
        PlayMetaFile(dc, metafile);
    }
    RestoreDC(dc, saved);
}

int32_t FitEmbedLabel(const EmbedRecord*, DeviceRecord* device, const uint8_t* label, int32_t length,
                      const Rectangle* rect, Point* at) {
    const int32_t width = rect->Width();
    int32_t labelWidth = length > 0 ? DeviceStringWidth(device, label, length) : 0;
    // Bytes are dropped from the end until the label is narrower than the rectangle, not merely as
    // wide. With a width of 50 and five characters of 12 each, 60 is too wide and 48 fits, so four
    // are kept and start at left + 25 - 24. A rectangle without width ends with length 0.
    while (length > 0 && labelWidth >= width) {
        --length;
        labelWidth = length > 0 ? DeviceStringWidth(device, label, length) : 0;
    }
    at->h = rect->left + (width >> 1) - (labelWidth >> 1);
    at->v = rect->top + (rect->Height() >> 1);
    return length;
}

void DrawEmbedBorder(DocumentRecord* document, const EmbedRecord* embed, const Rectangle* rect) {
    if (embed->border == 0) return;
    // The border goes to the current device when one is set and otherwise to the document's own.
    // Its fill colour is passed on as the background of the border lines.
    DeviceRecord* device =
        document->globals->currentDevice != nullptr ? document->globals->currentDevice : &document->device;
    Rectangle around = *rect;
    kxDrawBorderRect(device, embed->border, embed->borderColor, embed->fillColor, &around, 0, 0);
}

void kxDrawEmbedText(DeviceRecord* device, EmbedRecord* embed, const Point* at, int32_t value) {
    const std::span<const char> text = UseEmbedText(embed);
    DrawDeviceString(device, at, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                     value);
    ReleaseEmbedText(embed);
}

namespace {

// The sides an older border block's kind byte names.
enum class OldBorderKind : uint8_t {
    none = 0,
    allSides = 1,
    top = 2,
    bottom = 3,
    left = 4,
    right = 5,
};

// The side byte of an older border block: its width (1 to 7) and the line its style byte asks for.
BorderSide OldBorderSide(uint8_t style, int16_t width) {
    // A width of 1 to 7 fits in three bits, and the line style is added to it as flags. A stored 0
    // or a missing width becomes 1, and 12 becomes 7. Styles not named below leave a plain line.
    BorderSide side = static_cast<BorderSide>(std::clamp<int32_t>(width, 1, 7));
    if (style == 1) side = side | BorderSide::doubleLine;
    if (style == 2 || style == 3) side = side | BorderSide::dotted;
    if (style == 4) side = side | BorderSide::shadow;
    return side;
}

// The side byte placed at an edge of a border word.
constexpr uint32_t AtEdge(BorderSide side, BorderEdge edge) {
    return uint32_t{Raw(side)} << (8 * Raw(edge));
}

}  // namespace

// The old block holds the kind in byte 0, the style in byte 1, the width in bytes 2 and 3 and the
// colour from byte 6. Blocks may be cut short; what is missing counts as zero. An empty block or
// kind 0 leaves the embed's border and colour untouched.
void ConvertOldEmbedBorder(EmbedRecord* embed, std::span<const uint8_t> oldBorder) {
    if (oldBorder.empty() || oldBorder[0] == 0) return;
    const auto kind = static_cast<OldBorderKind>(oldBorder[0]);
    const uint8_t style = oldBorder.size() > 1 ? oldBorder[1] : 0;
    int16_t width = 0;
    // The value is copied bytewise because nothing promises that it is aligned within the block.
    if (oldBorder.size() >= 4) std::memcpy(&width, &oldBorder[2], sizeof width);
    const BorderSide side = OldBorderSide(style, width);
    switch (kind) {
        case OldBorderKind::allSides:
            embed->border = AtEdge(side, BorderEdge::left) | AtEdge(side, BorderEdge::right) |
                            AtEdge(side, BorderEdge::top) | AtEdge(side, BorderEdge::bottom);
            break;
        case OldBorderKind::top: embed->border = AtEdge(side, BorderEdge::top); break;
        case OldBorderKind::bottom: embed->border = AtEdge(side, BorderEdge::bottom); break;
        case OldBorderKind::left: embed->border = AtEdge(side, BorderEdge::left); break;
        case OldBorderKind::right: embed->border = AtEdge(side, BorderEdge::right); break;
        // An unknown kind leaves the border word alone, but the colour below is still replaced.
        default: break;
    }
    EngineColor color{};
    if (oldBorder.size() >= 6 + sizeof color) std::memcpy(&color, &oldBorder[6], sizeof color);
    embed->borderColor = EngineColorToColorRef(&color);
}

// The destination is cleared first and at most size - 1 bytes are written, so the text always ends
// in a zero. A size of 16 keeps up to 15 bytes, with longer text cut off.
void StoreEmbedFileText(DocumentRecord* document, std::span<const uint8_t> bytes, char* destination, int32_t size) {
    if (size <= 0) return;
    std::memset(destination, 0, static_cast<size_t>(size));
    if (!Has(document->attributes2, DocumentAttribute2::readingWideText)) {
        std::memcpy(destination, bytes.data(), std::min(bytes.size(), static_cast<size_t>(size - 1)));
        return;
    }
    uint16_t wide[wideFileTextLimit + 1] = {};
    // An odd last byte is dropped, and characters beyond the limit are ignored: 300 bytes are 150
    // characters, of which 128 are taken. The extra element in both arrays keeps a zero after a
    // full text.
    const int32_t characters = std::min<int32_t>(static_cast<int32_t>(bytes.size() / 2), wideFileTextLimit);
    std::memcpy(wide, bytes.data(), static_cast<size_t>(characters) * 2);
    // The byte order mark is taken out before conversion so that it does not end up as a character
    // of the stored text.
    const int32_t left = StripByteOrderMark(wide, characters, 0);
    uint8_t narrow[wideFileTextLimit + 1] = {};
    const int32_t made = kxDefaultStyleUnicodeToTextProc(wide, narrow, nullptr, left);
    std::memcpy(destination, narrow, static_cast<size_t>(std::clamp(made, 0, size - 1)));
}

}  // namespace kx
