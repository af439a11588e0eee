// Moving a document's content to and from the window system's clipboard, in the engine's own registered format,
// as text, as a metafile picture and as a bitmap. The caller registers the own format, passes its number, and
// opens and closes the clipboard around these calls.
#pragma once

#include <cstdint>

#include "kxtext/embed.h"
#include "kxtext/memory.h"

namespace kx {

// What an item on the clipboard is.
enum class ClipboardKind : int16_t {
    none = 0,
    ownFormat = 1,  // a document in the engine's own file format
    text = 2,
    picture = 4,  // a metafile picture, or a bitmap made one
};

// Which formats CopyToClipboard puts.
enum class ClipboardChoice : int16_t {
    all = 0,
    ownFormat = 1,
    text = 2,
    textToo = 3,  // the same as text
    picture = 4,
};

// A new document holding what the clipboard holds, in the order of preference: own format, text, metafile
// picture, bitmap; its reference value is minus the kind. Null when none of them is there. Raises what reading
// or inserting raises.
DocumentRef PasteFromClipboard(EngineGlobals* globals, uint32_t ownFormat, EmbedCallback callback);
// 1 when one of the four formats is on the clipboard.
Bool16 ClipboardHasItem(uint32_t ownFormat);
// Puts the document's whole content on the clipboard, emptying it first: the own format, then either the
// picture (a document that is one embed) or the text, as `which` allows.
void CopyToClipboard(DocumentRef document, uint32_t ownFormat, ClipboardChoice which);

// The first of the four formats on the clipboard. With `take`, a copy the caller owns: the own format's bytes;
// the text without LF bytes; a METAFILEPICT block with its own copy of the metafile (a bitmap is made one).
// Without `take`, null. The out arguments (each may be null) get the kind, the embed type (metafile for a
// picture, else 0) and the size (GlobalSize of the clipboard's block; for taken text the bytes kept).
GlobalMemory GetClipboardItem(EngineGlobals* globals, uint32_t ownFormat, ClipboardKind* kind, int32_t* embedType,
                              int32_t* size, bool take);
// Makes the data of one kind from the document and gives it to the clipboard, emptying it first when asked.
// Answers 1 when data was put.
Bool16 PutClipboardItem(DocumentRef document, ClipboardKind kind, uint32_t ownFormat, bool emptyFirst);

// A metafile with the bitmap drawn into it unscaled (anisotropic, window extent its size); `bounds` gets
// (0, 0, width, height).
MetafileHandle BitmapToMetafile(EngineGlobals* globals, BitmapHandle bitmap, Rectangle* bounds);
// An extent of a metafile picture in the context's horizontal pixels: hundredths of millimetres for the
// isotropic and anisotropic modes, twips for the twips mode, pixels otherwise; by its absolute value. Clamped
// to 32767.
int16_t MetaExtentToPixels(DeviceContext dc, int32_t mapMode, int32_t extent);
// Pixels of the context's horizontal resolution in hundredths of millimetres, by their absolute value; clamped
// to 32767.
int16_t PixelsToHimetric(DeviceContext dc, int32_t pixels);
// A new movable block holding a copy of the handle's bytes; null for null.
GlobalMemory CopyGlobalBlock(GlobalMemory handle);
// A new movable block of the same size with the bytes before the first 0 (within the handle's size) and every
// LF left out; `length` gets the bytes kept. No 0 is added. Null for null.
GlobalMemory CopyTextWithoutLF(GlobalMemory handle, int32_t* length);
// A new movable block: the 0-ended text of the block (within its size) with an LF after every CR not followed by
// one, and a 0 at the end.
GlobalMemory CopyTextWithCRLF(MemoryRef text);

}  // namespace kx
