/*
 * Moves a document, its plain text or its single picture between the engine and the Windows
 * clipboard. Copying goes from CopyToClipboard through PutClipboardItem, which builds a global
 * block for one kind and hands it to the window system; pasting goes from GetClipboardItem, which
 * returns a private copy, to PasteItem, which fills a new document from it. Ownership of blocks
 * and of the metafiles inside them passes along these paths, and each step either hands them on or
 * frees them. The clipboard is neither opened nor closed here, so a caller must have it open
 * around a copy or a paste.
 */
#include "formats/clipboard/clipboard.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "document/editing/copy_paste.h"
#include "document/life/document.h"
#include "document/life/settings.h"
#include "formats/native/embed_file.h"
#include "formats/native/reader.h"
#include "formats/native/writer.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/filekeys.h"
#include "kxtext/style.h"
#include "kxtext/text.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "platform/windows/memory_handles.h"

namespace kx {

namespace {

// Document text ends its lines with a carriage return alone, while clipboard text uses the pair
// with a line feed; CopyTextWithoutLF and CopyTextWithCRLF convert between the two.
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
// The own format grows its block by this many bytes at a time.
constexpr int16_t ownFormatExtend = 128;
// Extents and pixel results are cut to this before they are narrowed to int16_t, so a huge picture
// saturates instead of wrapping to a negative size.
constexpr int32_t mostSixteenBit = 32767;
// Units of an inch in the metric and English mapping modes.
constexpr int32_t himetricPerInch = 2540;
constexpr int32_t twipsPerInch = 1440;
// Tenths of a millimetre: an inch is 25.4 mm, so 254 of them, and ten times as many in the finer
// metric mode.
constexpr int32_t lometricPerInch = 254;
constexpr int32_t loenglishPerInch = 100;
constexpr int32_t hienglishPerInch = 1000;

// The records of a document on the clipboard, in this order.
constexpr FileKey ownFormatKeys[] = {
    FileKey::documentHeader, FileKey::textBlocks,       FileKey::blockText,        FileKey::styleRuns,
    FileKey::paragraphRuns,  FileKey::styles,           FileKey::paragraphs,       FileKey::fonts,
    FileKey::namedStyles,    FileKey::hyperlinkSources, FileKey::hyperlinkTargets,
};

// The window system may report more bytes than were asked for at allocation, so this is an upper
// bound on the content and not its exact length; text still has to be searched for its terminator.
int32_t BlockSize(GlobalMemory handle) {
    return static_cast<int32_t>(std::min<SIZE_T>(GlobalSize(handle), INT32_MAX));
}

// A new movable block of `size` bytes (at least one, so that it is never a discarded handle), null when the
// window system gives none.
GlobalMemory NewGlobalBlock(int32_t size) {
    return GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(std::max(size, 1)));
}

// The units of an inch the mapping mode counts in; 0 for the modes whose units are pixels or the host's own.
int32_t UnitsPerInch(int32_t mapMode) {
    // Metafile pictures in the isotropic and anisotropic modes give their extents in hundredths of
    // a millimetre by clipboard convention, which is why those two share the MM_HIMETRIC value.
    switch (mapMode) {
        case MM_LOMETRIC: return lometricPerInch;
        case MM_HIMETRIC:
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC: return himetricPerInch;
        case MM_LOENGLISH: return loenglishPerInch;
        case MM_HIENGLISH: return hienglishPerInch;
        case MM_TWIPS: return twipsPerInch;
        default: return 0;
    }
}

// Serves vertical extents as well as horizontal ones, so pixels are taken as square. A null
// context gives 0, which callers have to expect before they divide by it.
int32_t HorizontalDpi(DeviceContext dc) {
    return dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
}

// The bitmap on the clipboard as a METAFILEPICT block of its own: anisotropic, extents in hundredths of a
// millimetre as the display measures the bitmap (the y extent comes out negative).
GlobalMemory BitmapToPictureBlock(EngineGlobals* globals, BitmapHandle bitmap) {
    Rectangle bounds{};
    const MetafileHandle metafile = BitmapToMetafile(globals, bitmap, &bounds);
    if (metafile == nullptr) return nullptr;
    POINT extent{bounds.right, bounds.bottom};
    const DeviceContext dc = globals->displayDC;
    // The display context is shared through the globals, so its mapping mode is saved here and put
    // back once the extent is converted.
    const int saved = SaveDC(dc);
    if (SetMapMode(dc, MM_HIMETRIC) != 0) {
        DPtoLP(dc, &extent, 1);
    } else {
        // A context without the metric mode: the same units from its resolution, y upwards as that mode has it.
        extent.x = PixelsToHimetric(dc, extent.x);
        // PixelsToHimetric drops the sign, so it is put back here: a bitmap 96 by 48 pixels at 96
        // dpi gives the extents 2540 and -1270.
        extent.y = -PixelsToHimetric(dc, extent.y);
    }
    RestoreDC(dc, saved);
    const GlobalMemory block = NewGlobalBlock(sizeof(METAFILEPICT));
    if (block == nullptr) {
        // Until a block holds it, the metafile belongs to this function alone and would leak on
        // this way out.
        DeleteMetaFile(metafile);
        return nullptr;
    }
    auto* const picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    *picture = METAFILEPICT{MM_ANISOTROPIC, extent.x, extent.y, metafile};
    GlobalUnlock(block);
    return block;
}

// A METAFILEPICT block holding `picture` with a copy of its metafile; null when either cannot be made.
GlobalMemory PictureBlockWithCopy(METAFILEPICT picture) {
    // Only the copied handle goes into the new block, so the source picture and the block can be
    // freed independently of each other.
    picture.hMF = CopyMetaFileA(picture.hMF, nullptr);
    if (picture.hMF == nullptr) return nullptr;
    const GlobalMemory block = NewGlobalBlock(sizeof(METAFILEPICT));
    if (block == nullptr) {
        DeleteMetaFile(picture.hMF);
        return nullptr;
    }
    *static_cast<METAFILEPICT*>(GlobalLock(block)) = picture;
    GlobalUnlock(block);
    return block;
}

// A copy of a METAFILEPICT block with a metafile of its own; null when the block is too small for one or
// holds no metafile.
GlobalMemory CopyPictureBlock(GlobalMemory handle) {
    // The block comes from whichever program filled the clipboard, so its size is checked before a
    // whole METAFILEPICT is read out of it.
    if (BlockSize(handle) < static_cast<int32_t>(sizeof(METAFILEPICT))) return nullptr;
    METAFILEPICT picture{};
    std::memcpy(&picture, GlobalLock(handle), sizeof picture);
    GlobalUnlock(handle);
    return picture.hMF != nullptr ? PictureBlockWithCopy(picture) : nullptr;
}

// The kind and embed type of a clipboard format of the preference list.
ClipboardKind KindOf(UINT format, uint32_t ownFormat) {
    // The own format is compared first, then text; what remains of the preference list, metafile
    // pictures and bitmaps alike, counts as a picture, because a bitmap is turned into a picture
    // block before anyone receives it.
    if (format == ownFormat) return ClipboardKind::ownFormat;
    if (format == CF_TEXT) return ClipboardKind::text;
    return ClipboardKind::picture;
}

UINT FirstAvailableFormat(uint32_t ownFormat) {
    // The order is the preference: the own format keeps the most of a document, and a bitmap is
    // the last resort because it has to be wrapped in a metafile.
    UINT formats[] = {ownFormat, CF_TEXT, CF_METAFILEPICT, CF_BITMAP};
    const int found = GetPriorityClipboardFormat(formats, static_cast<int>(std::size(formats)));
    // The call gives 0 for an empty clipboard and -1 when it holds only formats outside the list;
    // both become 0 here.
    return found > 0 ? static_cast<UINT>(found) : 0;
}

// Writes the document into a growing memory block through the same writer that serves files, with
// MemoryWriteProc as the output and the block as its reference value. Null means that one of the
// writing steps reported a failure.
GlobalMemory OwnFormatData(DocumentRecord* document, DocumentRef documentRef) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    MemoryRef file = kxAllocateNewRef(memory, 1, 0, ownFormatExtend, false);
    const auto refCon = reinterpret_cast<HostValue>(file);
    int32_t position = 0;
    // The three writes share `position`, each going on where the one before stopped, so their
    // order is the order in the block: document records, embeds, end key. A failure code from one
    // skips those after it.
    FailureCode code = kxWriteDocument(documentRef, &position, ownFormatKeys,
                                       static_cast<int32_t>(std::size(ownFormatKeys)), MemoryWriteProc, refCon, 0);
    if (code == FailureCode::none)
        code =
            static_cast<FailureCode>(kxWriteEmbeds(documentRef, MemoryWriteProc, MemoryWriteProc, &position, refCon));
    if (code == FailureCode::none) code = kxWriteEndKey(documentRef, &position, MemoryWriteProc, refCon);
    if (code != FailureCode::none) {
        DisposeMemory(file);
        return nullptr;
    }
    // On success the block is not disposed of here: it is turned into the global handle that the
    // clipboard will take.
    return MemoryToHandle(file);
}

// Makes the CF_TEXT form: a copy of the whole text, closed with a zero byte and then given line
// feeds. The conversion stops at the first zero, so a zero byte within the text would end the
// clipboard text there.
GlobalMemory TextData(DocumentRecord* document, DocumentRef documentRef) {
    MemoryGlobals* const memory = document->globals->memGlobals;
    const OffsetPair whole{0, document->textLength};
    MemoryRef text = whole.end > 0 ? kxCopyText(documentRef, &whole, static_cast<int16_t>(CopyTextKind::all)) : nullptr;
    // An empty text (or one that could not be copied) is put as just its terminator.
    if (text == nullptr) text = kxAllocateNewRef(memory, 1, 0, 1, false);
    GlobalMemory converted = nullptr;
    // The frame lets the working copy be disposed of even when appending raises; the failure is
    // raised again afterwards for the caller's own frame.
    const FailureCode failure = Try(memory, [&] {
        *static_cast<uint8_t*>(AppendMemory(text, 1, false)) = 0;
        UnuseMemory(text);
        converted = CopyTextWithCRLF(text);
    });
    DisposeMemory(text);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
    return converted;
}

// Takes the first embed found from the start of the document, and only if it is a metafile that
// still has its handle; otherwise there is no picture to put and the result is null.
GlobalMemory PictureData(DocumentRecord* document, DocumentRef documentRef) {
    int32_t offset = 0;
    const EmbedRef embedRef = kxFindNextEmbed(documentRef, &offset, 0, 0);
    if (embedRef == nullptr) return nullptr;
    // The record is copied out so that the embed can be released at once, before the calls that
    // follow.
    const EmbedRecord embed = *UseRecord<EmbedRecord>(embedRef);
    UnuseMemory(embedRef);
    // The low 16 bits hold the embed's type; the flags above them are masked off before the
    // comparison.
    if (static_cast<EmbedType>(embed.typeAndFlags & 0xFFFF) != EmbedType::metafile || embed.data.metafile == nullptr)
        return nullptr;
    const DeviceContext dc = document->globals->displayDC;
    METAFILEPICT picture{};
    picture.mm = embed.typeData.picture.mapMode != 0 ? embed.typeData.picture.mapMode : MM_TEXT;
    // In MM_TEXT the extents are plain pixels. In the other modes the stored extent is preferred,
    // and a zero one is worked out from the pixel size: a width of 96 pixels at 96 dpi becomes
    // 2540.
    if (picture.mm == MM_TEXT) {
        picture.xExt = embed.width;
        picture.yExt = embed.height;
    } else {
        picture.xExt = embed.pictureExtentX != 0 ? embed.pictureExtentX : PixelsToHimetric(dc, embed.width);
        picture.yExt = embed.pictureExtentY != 0 ? embed.pictureExtentY : PixelsToHimetric(dc, embed.height);
    }
    picture.hMF = embed.data.metafile;
    // The embed keeps its own metafile, so the clipboard must be given a copy that it can delete
    // by itself.
    return PictureBlockWithCopy(picture);
}

// A picture block owns a second object, its metafile, which GlobalFree knows nothing of, so that
// one is deleted first. A null metafile handle is expected: InsertPicture leaves one behind when
// it has moved the metafile into an embed.
void FreeItemData(ClipboardKind kind, GlobalMemory data) {
    if (data == nullptr) return;
    if (kind == ClipboardKind::picture) {
        const METAFILEPICT picture = *static_cast<METAFILEPICT*>(GlobalLock(data));
        GlobalUnlock(data);
        if (picture.hMF != nullptr) DeleteMetaFile(picture.hMF);
    }
    GlobalFree(data);
}

// Reads the own format's bytes into the document; the handle is the reader's from then on.
FailureCode ReadOwnFormat(EngineGlobals* globals, DocumentRef document, GlobalMemory handle, EmbedCallback callback) {
    MemoryGlobals* const memory = globals->memGlobals;
    // The embed readers have to be in place before kxReadDocument runs, since the bytes may
    // contain embeds.
    kxInstallEmbedReaders(globals, callback, nullptr);
    MemoryRef file = nullptr;
    // This conversion has a frame of its own because it decides who frees the bytes: if it fails,
    // the handle is still a global block and is freed as one; once it succeeds, disposing of
    // `file` is enough.
    const FailureCode failure = Try(memory, [&] { file = HandleToMemory(memory, handle, 1); });
    if (failure != FailureCode::none) {
        GlobalFree(handle);
        return failure;
    }
    int32_t position = 0;
    FailureCode code = FailureCode::none;
    const FailureCode raised = Try(memory, [&] {
        code = kxReadDocument(document, &position, nullptr, 0, MemoryReadProc, reinterpret_cast<HostValue>(file));
    });
    DisposeMemory(file);
    // Failures arrive in two ways, raised through the frame or returned as a code; a raised one
    // wins, because the call then never returned a code.
    return raised != FailureCode::none ? raised : code;
}

void InsertText(DocumentRef document, GlobalMemory handle, int32_t length) {
    const auto* const bytes = static_cast<const uint8_t*>(GlobalLock(handle));
    // The length is held to the block's size, so a count that is too large cannot make the
    // insertion read past the end.
    kxInsert(document, bytes, std::min(length, BlockSize(handle)), 0, InsertMode::data, 0, DrawMode::none);
    GlobalUnlock(handle);
}

// The picture block's metafile becomes a metafile embed at the start of the document; the block, left without
// it, is the caller's to free.
void InsertPicture(EngineGlobals* globals, DocumentRef document, GlobalMemory handle, EmbedCallback callback) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    // The descent is read from the document's first style and copied out before the records are
    // released; it sets the picture's vertical offset below.
    const int32_t descent = UseRecords<StyleInfo>(record->styles)[0].descent;
    UnuseMemory(record->styles);
    UnuseMemory(document);
    auto* const held = static_cast<METAFILEPICT*>(GlobalLock(handle));
    const METAFILEPICT picture = *held;
    // The metafile passes to the embed: the block no longer holds it.
    held->hMF = nullptr;
    GlobalUnlock(handle);
    const DeviceContext dc = globals->displayDC;
    MetafileDescription description{};
    description.metafile = picture.hMF;
    description.mapMode = picture.mm;
    // The description keeps 16-bit extents with their sign, while the bounds are worked out from
    // the full extents and come out as pixels without a sign.
    description.extentX = static_cast<int16_t>(std::clamp<LONG>(picture.xExt, -mostSixteenBit, mostSixteenBit));
    description.extentY = static_cast<int16_t>(std::clamp<LONG>(picture.yExt, -mostSixteenBit, mostSixteenBit));
    description.bounds = {0, 0, MetaExtentToPixels(dc, picture.mm, picture.yExt),
                          MetaExtentToPixels(dc, picture.mm, picture.xExt)};
    // The negated descent in 16.16 fixed point: a descent of 3 gives -3 * 65536 = -196608.
    const Fixed lowered = -static_cast<Fixed>(static_cast<uint32_t>(descent) << 16);
    const EmbedRef embed = kxNewEmbedRef(globals->memGlobals, static_cast<uint32_t>(EmbedType::metafile), &description,
                                         0, 0, lowered, 0, 0);
    if (embed == nullptr) return;
    kxInsertEmbedRef(document, embed, 0, 0, callback, 0, DrawMode::none);
}

// Puts what the clipboard item holds into a new empty document; null when it could not be read.
DocumentRef PasteItem(EngineGlobals* globals, ClipboardKind kind, GlobalMemory handle, int32_t size,
                      EmbedCallback callback) {
    // Takes over `handle` whatever happens: it is freed here, or by ReadOwnFormat for the own
    // format. On failure the half-filled document is disposed of too.
    MemoryGlobals* const memory = globals->memGlobals;
    DocumentRef document = nullptr;
    bool handleTaken = false;
    FailureCode code = FailureCode::none;
    const FailureCode failure = Try(memory, [&] {
        document = kxNewEmptyDocument(globals);
        switch (kind) {
            case ClipboardKind::ownFormat:
                // Set before the call, because ReadOwnFormat frees the handle on its failure path
                // as well; freeing it again below would be a double free.
                handleTaken = true;
                code = ReadOwnFormat(globals, document, handle, callback);
                break;
            case ClipboardKind::text: InsertText(document, handle, size); break;
            case ClipboardKind::picture: InsertPicture(globals, document, handle, callback); break;
            case ClipboardKind::none: break;
        }
        // After the read, whose document header carries a reference value of its own.
        kxSetRefCon(document, -static_cast<HostValue>(kind));
    });
    if (!handleTaken) FreeItemData(kind, handle);
    if (failure == FailureCode::none && code == FailureCode::none) return document;
    if (document != nullptr) kxDispose(document);
    // Running out of memory is raised again for the caller's frame; other failures are only
    // recorded in the globals, and the caller sees a null document.
    if (failure == FailureCode::outOfMemory) RaiseFailure(memory, failure, 0);
    memory->failureCode = failure != FailureCode::none ? failure : code;
    return nullptr;
}

}  // namespace

// Null covers an empty clipboard, a copy that could not be made and an item that could not be
// read.
DocumentRef PasteFromClipboard(EngineGlobals* globals, uint32_t ownFormat, EmbedCallback callback) {
    ClipboardKind kind = ClipboardKind::none;
    int32_t size = 0;
    const GlobalMemory handle = GetClipboardItem(globals, ownFormat, &kind, nullptr, &size, true);
    if (handle == nullptr) return nullptr;
    return PasteItem(globals, kind, handle, size, callback);
}

// Looks only at which formats are on offer and fetches no data, so a yes does not promise that a
// paste will succeed.
Bool16 ClipboardHasItem(uint32_t ownFormat) {
    return FirstAvailableFormat(ownFormat) != 0 ? 1 : 0;
}

// Puts the richest form first and a common one after it, so other programs find something they can
// read. `put` records whether the own format went in: if it did, the next item must not empty the
// clipboard again, and if it did not, that item does the emptying.
void CopyToClipboard(DocumentRef document, uint32_t ownFormat, ClipboardChoice which) {
    bool put = false;
    if (which == ClipboardChoice::all || which == ClipboardChoice::ownFormat)
        put = PutClipboardItem(document, ClipboardKind::ownFormat, ownFormat, true) != 0;
    const OffsetPair whole{0, 2};
    const bool onePicture =
        WithRecord<DocumentRecord>(document, [](DocumentRecord* record) { return record->textLength == 2; }) &&
        kxNumEmbeds(document, &whole) == 1;
    // A text of two bytes with one embed in it counts as a lone picture. Such a document is never
    // offered as text, so a choice of text alone puts nothing.
    if (onePicture) {
        if (which == ClipboardChoice::all || which == ClipboardChoice::picture)
            PutClipboardItem(document, ClipboardKind::picture, ownFormat, !put);
        return;
    }
    if (which == ClipboardChoice::all || which == ClipboardChoice::text || which == ClipboardChoice::textToo)
        PutClipboardItem(document, ClipboardKind::text, ownFormat, !put);
}

// With `take` false this is only a query: the result is null even when an item was found, and
// `kind` tells the difference. With `take` true the caller receives a block of its own, because
// data fetched from the clipboard still belongs to the clipboard.
GlobalMemory GetClipboardItem(EngineGlobals* globals, uint32_t ownFormat, ClipboardKind* kind, int32_t* embedType,
                              int32_t* size, bool take) {
    // The outputs are cleared first, so every early return leaves them saying that there is
    // nothing.
    if (kind != nullptr) *kind = ClipboardKind::none;
    if (embedType != nullptr) *embedType = 0;
    if (size != nullptr) *size = 0;
    const UINT format = FirstAvailableFormat(ownFormat);
    if (format == 0) return nullptr;
    const HANDLE data = GetClipboardData(format);
    if (data == nullptr) return nullptr;
    const ClipboardKind found = KindOf(format, ownFormat);
    if (kind != nullptr) *kind = found;
    if (embedType != nullptr && found == ClipboardKind::picture) *embedType = static_cast<int32_t>(EmbedType::metafile);
    // A bitmap is an object, not a block: the size given is that of the picture block it becomes.
    const int32_t blockSize = format == CF_BITMAP ? static_cast<int32_t>(sizeof(METAFILEPICT)) : BlockSize(data);
    if (size != nullptr) *size = blockSize;
    if (!take) return nullptr;
    switch (format) {
        // The size stored above is replaced here by the number of bytes kept, without line feeds
        // and terminator. This is the length PasteItem later inserts.
        case CF_TEXT: return CopyTextWithoutLF(data, size);
        case CF_METAFILEPICT: return CopyPictureBlock(data);
        case CF_BITMAP:
            // Only this case needs the globals, for their display context; the other formats can
            // be taken without them.
            return globals != nullptr ? BitmapToPictureBlock(globals, static_cast<BitmapHandle>(data)) : nullptr;
        default: return CopyGlobalBlock(data);
    }
}

// Returns 1 when the item is on the clipboard. The data is built before anything is emptied, so a
// document that cannot supply this kind leaves the previous clipboard contents alone.
Bool16 PutClipboardItem(DocumentRef documentRef, ClipboardKind kind, uint32_t ownFormat, bool emptyFirst) {
    GlobalMemory data = nullptr;
    UINT format = 0;
    WithRecord<DocumentRecord>(documentRef, [&](DocumentRecord* document) {
        switch (kind) {
            case ClipboardKind::ownFormat:
                data = OwnFormatData(document, documentRef);
                format = ownFormat;
                break;
            case ClipboardKind::text:
                data = TextData(document, documentRef);
                format = CF_TEXT;
                break;
            case ClipboardKind::picture:
                data = PictureData(document, documentRef);
                format = CF_METAFILEPICT;
                break;
            case ClipboardKind::none: break;
        }
    });
    if (data == nullptr) return 0;
    if (emptyFirst) EmptyClipboard();
    // Once this succeeds the window system owns the block and it must not be touched again; on
    // failure it is still ours, along with any metafile in it.
    if (SetClipboardData(format, data) == nullptr) {
        FreeItemData(kind, data);
        return 0;
    }
    return 1;
}

// Records one blit of the bitmap into a memory metafile. The bitmap remains the caller's, and
// `bounds` receives its size in pixels.
MetafileHandle BitmapToMetafile(EngineGlobals* globals, BitmapHandle bitmap, Rectangle* bounds) {
    BITMAP size{};
    if (bitmap == nullptr || GetObjectA(bitmap, sizeof size, &size) == 0) return nullptr;
    if (bounds != nullptr) *bounds = {0, 0, size.bmHeight, size.bmWidth};
    const HDC memoryDC = CreateCompatibleDC(globals->displayDC);
    if (memoryDC == nullptr) return nullptr;
    const HGDIOBJ previous = SelectObject(memoryDC, bitmap);
    const HDC recorder = CreateMetaFileA(nullptr);
    MetafileHandle metafile = nullptr;
    if (recorder != nullptr) {
        SetMapMode(recorder, MM_ANISOTROPIC);
        // The window is as large as the bitmap and the blit fills it exactly, so whoever plays the
        // metafile can scale it to any size through the viewport.
        SetWindowExtEx(recorder, size.bmWidth, size.bmHeight, nullptr);
        StretchBlt(recorder, 0, 0, size.bmWidth, size.bmHeight, memoryDC, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        metafile = CloseMetaFile(recorder);
    }
    // The bitmap is taken out of the context before the context is deleted, so the caller can
    // select or delete it afterwards.
    SelectObject(memoryDC, previous);
    DeleteDC(memoryDC);
    return metafile;
}

// Turns a metafile extent into a pixel size without a sign: 1270 units of MM_HIMETRIC at 96 dpi
// are half an inch, so 48 pixels. Modes without a physical unit already count pixels, and -40 in
// MM_TEXT simply gives 40.
int16_t MetaExtentToPixels(DeviceContext dc, int32_t mapMode, int32_t extent) {
    if (extent == 0) return 0;
    const int64_t magnitude = std::abs(static_cast<int64_t>(extent));
    const int32_t perInch = UnitsPerInch(mapMode);
    if (perInch == 0) return static_cast<int16_t>(std::min<int64_t>(magnitude, mostSixteenBit));
    const int32_t dpi = HorizontalDpi(dc);
    // Beyond this many units the result does not fit 16 bits at any resolution.
    const int64_t bounded = std::min<int64_t>(magnitude, static_cast<int64_t>(perInch) * mostSixteenBit);
    const Fixed inches = FixedRatio(static_cast<int32_t>(bounded), perInch);
    // Inches are 16.16 fixed point, so the product needs 64 bits, and the shift rounds down: 100
    // units of MM_HIMETRIC at 96 dpi are about 3.78 pixels and give 3.
    const int64_t pixels = (static_cast<int64_t>(inches) * dpi) >> 16;
    return static_cast<int16_t>(std::clamp<int64_t>(pixels, 0, mostSixteenBit));
}

// Drops the sign and stops at 32767, which at 96 dpi is reached from 1239 pixels on (1239 * 2540 /
// 96 = 32781). An unknown resolution gives 0 instead of a division by zero.
int16_t PixelsToHimetric(DeviceContext dc, int32_t pixels) {
    const int32_t dpi = HorizontalDpi(dc);
    if (pixels == 0 || dpi <= 0) return 0;
    const int64_t units = std::abs(static_cast<int64_t>(pixels)) * himetricPerInch / dpi;
    return static_cast<int16_t>(std::min<int64_t>(units, mostSixteenBit));
}

// Copies bytes only, which suits flat data such as the own format; a block with handles inside
// needs CopyPictureBlock. An empty source still gives a valid block of one byte.
GlobalMemory CopyGlobalBlock(GlobalMemory handle) {
    if (handle == nullptr) return nullptr;
    const int32_t size = BlockSize(handle);
    const GlobalMemory copy = NewGlobalBlock(size);
    if (copy == nullptr) return nullptr;
    const void* const from = GlobalLock(handle);
    if (from != nullptr && size > 0) std::memcpy(GlobalLock(copy), from, static_cast<size_t>(size));
    if (from != nullptr && size > 0) GlobalUnlock(copy);
    GlobalUnlock(handle);
    return copy;
}

// Every line feed is dropped, not just those after a carriage return: "a\r\nb" becomes "a\rb" with
// length 3. The result can only shrink, so a block of the source's size is enough. No terminator
// is written, so `length` is what marks the end.
GlobalMemory CopyTextWithoutLF(GlobalMemory handle, int32_t* length) {
    if (length != nullptr) *length = 0;
    if (handle == nullptr) return nullptr;
    const int32_t size = BlockSize(handle);
    const GlobalMemory copy = NewGlobalBlock(size);
    if (copy == nullptr) return nullptr;
    const auto* const from = static_cast<const uint8_t*>(GlobalLock(handle));
    auto* const to = static_cast<uint8_t*>(GlobalLock(copy));
    int32_t kept = 0;
    for (int32_t at = 0; from != nullptr && at < size && from[at] != 0; ++at) {
        if (from[at] != lineFeed) to[kept++] = from[at];
    }
    GlobalUnlock(copy);
    GlobalUnlock(handle);
    if (length != nullptr) *length = kept;
    return copy;
}

// Adds a line feed after each carriage return that lacks one and leaves existing pairs alone. In
// "a\rb\r\nc\r" the first and last returns need one, so 7 bytes become 9, and the terminator makes
// 10.
GlobalMemory CopyTextWithCRLF(MemoryRef text) {
    const std::span bytes = UseRecords<uint8_t>(text);
    const auto end = std::ranges::find(bytes, uint8_t{0});
    const std::span content(bytes.begin(), end);
    int32_t added = 0;
    for (size_t at = 0; at < content.size(); ++at) {
        // The same test decides the block's size here and the writing below; the two must stay
        // identical, or the second loop would write past the block.
        if (content[at] == carriageReturn && (at + 1 == content.size() || content[at + 1] != lineFeed)) ++added;
    }
    const GlobalMemory copy = NewGlobalBlock(static_cast<int32_t>(content.size()) + added + 1);
    if (copy == nullptr) {
        UnuseMemory(text);
        return nullptr;
    }
    auto* const to = static_cast<uint8_t*>(GlobalLock(copy));
    size_t written = 0;
    for (size_t at = 0; at < content.size(); ++at) {
        to[written++] = content[at];
        if (content[at] == carriageReturn && (at + 1 == content.size() || content[at + 1] != lineFeed))
            to[written++] = lineFeed;
    }
    to[written] = 0;
    GlobalUnlock(copy);
    UnuseMemory(text);
    return copy;
}

}  // namespace kx
