// The per-type data of embeds: what kxNewEmbedRef takes from the host for each EmbedType, how the default
// callback draws, frees, copies and clicks each type, the linked images that type-33 embeds share, the
// playing of metafile embeds, and the old border and text forms found in older files.
//
// Ownership, by type, of EmbedRecord::data (what DisposeEmbedData frees and CopyEmbedData duplicates):
// - a block the embed owns: macObject (4), bitmap (5, with its colour table in data2), pointList (6),
//   pict (8, 20), hiddenData (12, 16, 17), metaLabelled (15), objectData (36), and the text types (11, 13,
//   28, 29) while the text is out of line; a copy gets a block of its own;
// - a metafile the embed owns: metafile (9); a copy gets a metafile of its own;
// - nothing the embed owns: object (7, a number), the handle types (21 to 26, 1024) and every other type; a linked
// image (33) holds one use of its shared LinkedImageRecord, and a copy another.
#pragma once

#include <cstdint>
#include <span>

#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/linedraw.h"
#include "kxtext/memory.h"
#include "kxtext/style.h"

namespace kx {

// Inline text of a text embed: the text and its terminator go into typeData while shorter than this.
inline constexpr int32_t inlineEmbedTextBytes = 44;

// Takes the host's data for the embed's type (the table of kxNewEmbedRef) and sizes the embed: a non-empty
// size rectangle is moved to 0,0 and gives width and height, the descent comes from `descentSpec` (negative:
// the negated descent in 16.16; else a 16.16 percentage of the height), and the insets become 1. Data that
// are too short to hold what sizes the embed (a picture frame, a point-list header) give no size. With no
// data only the flags of the text and bullet types are set. Called by kxNewEmbedRef only, the record not in
// use. Raises outOfMemory.
void SetEmbedData(MemoryGlobals* memory, EmbedRef embed, const void* data, Fixed descentSpec);

// Stores `length` bytes of `text` and a terminator: inline in typeData below inlineEmbedTextBytes of room,
// else in a new block that becomes `data` (a previous data block is freed either way). A textData embed (13)
// keeps at most userValue bytes. Raises outOfMemory.
void SetEmbedText(MemoryGlobals* memory, EmbedRecord* embed, EmbedType type, const char* text, int32_t length);

// The text of a text embed (11, 13, 28, 29): its bytes up to the terminator, inline or in its data block.
// The data block stays in use until ReleaseEmbedText.
std::span<const char> UseEmbedText(EmbedRecord* embed);
void ReleaseEmbedText(EmbedRecord* embed);

// EmbedMessage::draw of the default callback: draws the embed by its type into `frame` (device coordinates)
// on the document's device (the globals' default device when `offscreen`), filled with fillColor first,
// clipped under EmbedFlags::clipToFrame, and with its border last. `line` may be null.
void kxDrawEmbedDefault(DocumentRecord* document, EmbedRecord* embed, const Rectangle* frame, DrawRecord* line,
                        Bool16 offscreen);

// EmbedMessage::dispose of the default callback: frees what the record owns of its data (see above) and
// data2, and gives back a linked image's use of its shared record (freeing the record and its picture with
// the last use). The fields freed are cleared.
void DisposeEmbedData(EmbedRecord* embed, EmbedType type);

// EmbedMessage::copy of the default callback, on a record just duplicated whole: the copy gets its own
// metafile, its own data block where the type owns one, its own data2, and a linked image raises the use
// count of the record it shares. Raises outOfMemory; the copy then holds what it held before the call for
// the fields not yet duplicated, cleared for the one that failed.
void CopyEmbedData(EmbedRecord* embed, EmbedType type);

// EmbedMessage::click of the default callback: selects the two placeholder bytes from the mouse-down point's
// offset, with draw mode 1 (not for types 4, 28 and 29). Answers the carrying style's embedUniqueId (0
// without a carrying style).
int32_t EmbedDefaultClick(DocumentRecord* document, EmbedRecord* embed, EmbedType type, const EmbedClickRecord* click);

// Plays a metafile embed into `rect` (device coordinates) on `dc`: in the text mapping mode record by record
// at the rectangle, leaving out the metafile's own mapping records; in any other mode whole, with the
// viewport set to the rectangle scaled for the device. The context's state is put back.
void PlayEmbedMetafile(DocumentRecord* document, MetafileHandle metafile, DeviceContext dc, const EmbedRecord* embed,
                       const Rectangle* rect);

// The label of a default embed box: shortened from its end until narrower than the rectangle, and centred in
// it at `at`. Answers the length that fits.
int32_t FitEmbedLabel(const EmbedRecord* embed, DeviceRecord* device, const uint8_t* label, int32_t length,
                      const Rectangle* rect, Point* at);

// Draws the embed's border word around `rect` in borderColor over fillColor on the globals' current device;
// nothing for a border word of 0.
void DrawEmbedBorder(DocumentRecord* document, const EmbedRecord* embed, const Rectangle* rect);

// Hands the embed's text to DrawDeviceString at `at`.
void kxDrawEmbedText(DeviceRecord* device, EmbedRecord* embed, const Point* at, int32_t value);

// The border block of files before version 0x30001 (kind byte, style byte, 16-bit width, EngineColor from
// byte 6) into the border word and borderColor. A block too short for a field leaves that field at 0.
void ConvertOldEmbedBorder(EmbedRecord* embed, std::span<const uint8_t> oldBorder);

// Copies a string as a file holds it into `destination` of `size` bytes, cut to size - 1 bytes and always
// terminated (the rest zero-filled). While the document reads 16-bit text the bytes are 16-bit characters:
// a byte-order mark is dropped and each character becomes one byte (at most 128 characters are taken).
void StoreEmbedFileText(DocumentRecord* document, std::span<const uint8_t> bytes, char* destination, int32_t size);

}  // namespace kx

namespace kx {

// The shared LinkedImageRecord for `image`: the record of the first linked-image embed among the first
// `styleCount` style records (all for -1) whose file name (the 128 bytes of fileSpec) equals the image's, else a new
// copy of `image` with use count 0, announced to the callback (kxDefaultEmbedCallback for null) with
// EmbedMessage::linkedImageMade. Its use count is raised by one either way; a linked-image embed made from it
// with kxNewEmbedRef holds that use. Raises outOfMemory.
MemoryRef kxShareEmbedData(DocumentRef document, const LinkedImageRecord* image, EmbedCallback callback,
                           int32_t styleCount);

// Asks for the picture of every linked image that has neither picture nor load state (EmbedMessage::
// loadPicture to the embed's callback, or to `callback` when given), those of the style records first, then
// those of page-placed embeds; the document's progress procedure hears of each under `progressId`.
void kxLoadLinkedPictures(DocumentRef document, EmbedCallback callback, int32_t progressId);

}  // namespace kx
