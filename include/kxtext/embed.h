// Embedded objects. An embed stands in the text as the two bytes "[" and "]", which carry a style of their own
// (an embed style) pointing at the embed's EmbedRecord; all that depends on the kind of object goes through
// the embed's callback.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/base.h"
#include "kxtext/drawmodes.h"
#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/geometry.h"
#include "kxtext/selection.h"

namespace kx {

// The kind of an embed: the low 16 bits of EmbedRecord::typeAndFlags. Where two codes share one behaviour
// the second carries the suffix Alt. Any code not named here is drawn as a black box labelled "Unkn".
enum class EmbedType : uint16_t {
    box = 0,          // a framed box sized by a Rectangle
    frame = 1,        // a frame drawn with frame verb 1
    thickFrame = 2,   // a frame inset by the high word of userValue (16 when 0)
    macObject = 4,    // a black box labelled "Mac"
    bitmap = 5,       // data: a copied bitmap record
    pointList = 6,    // data: a point list drawn as lines
    object = 7,       // a box labelled "Obj"; data is a plain number, saved as one
    pict = 8,         // data: QuickDraw picture bytes, drawn as a box labelled "Pict"
    metafile = 9,     // data: a Windows metafile, played record by record
    text = 11,        // a zero-ended text measured and drawn with the carrying style
    hiddenData = 12,  // userValue bytes, never drawn
    textData = 13,    // a text of at most userValue bytes whose length the callback tells
    box2 = 14,
    metaLabelled = 15,  // a box labelled "Meta"; data saved as bytes
    hiddenData2 = 16,   // not drawn; data saved as bytes
    hiddenData2Alt = 17,
    pictLabelled = 20,  // picture data with a frame, drawn as a box labelled "Pict"
    pictFrame = 21,     // picture fields only
    pictFrameAlt = 22,
    handleData = 23,  // a host handle kept unchanged, with three small values saved
    handleDataAlt = 24,
    handleData2 = 25,  // a host handle kept unchanged
    handleData2Alt = 26,
    textBytes = 28,  // a zero-ended text kept like `text`, drawn by the callback; a click does not select it
    textBytesAlt = 29,
    invisible = 32,      // not drawn
    linkedImage = 33,    // data: a shared LinkedImageRecord
    invisibleData = 35,  // not drawn; five small values saved
    objectData = 36,     // data: userValue bytes of an object, drawn as a box labelled "Obj"
    bullet = 37,         // a list bullet in the text colour; userValue is a BulletKind
    hostHandle = 1024,   // data: a handle kept unchanged
};

// The bits of EmbedRecord::typeAndFlags above the type.
enum class EmbedFlags : uint32_t {
    none = 0,
    // The line box is not sized from the embed: the install procedure leaves the font's metrics alone and the
    // object's rectangle is the line's own box. Text and bullet embeds always have it. For the handle types
    // (23 to 26) it also marks a data handle that the embed takes over unchanged.
    sizedByLine = 0x00010000,
    widthTakesTrailingBlanks = 0x00020000,  // text embeds: the blanks that end the run add to the measured width
    keep = 0x00040000,                      // the record is made with one use of its own, so it outlives its last style
    copyOnDuplicate = 0x00080000,           // a copy or paste of a carrying style gives the style its own duplicate
    textAsObject = 0x00100000,              // text embeds: the style is set up as for any other embed
    onBaseline = 0x00400000,                // descent 0, ascent at least the height
    centredOnBaseline = 0x00800000,         // descent half the height, ascent at least that
    ownActivateProc = 0x02000000,           // the style's activate procedure sends activate messages
    textKeptWhole = 0x04000000,             // text embeds without textAsObject: lines break only around the text
    rtfResultPicture = 0x08000000,          // the picture an RTF reader found as an object's shown result
    share = 0x10000000,           // kxInsertEmbedRef reuses an equal embed of the document and disposes of the new one
    keepFontAscent = 0x20000000,  // the font's ascent stays; the descent becomes the height less the ascent
    clipToFrame = 0x40000000,     // the default drawing clips to the object's rectangle
};
template <>
inline constexpr bool isFlagSet<EmbedFlags> = true;

inline constexpr uint32_t embedTypeMask = 0x0000FFFF;

constexpr EmbedType TypeOfEmbed(uint32_t typeAndFlags) {
    return static_cast<EmbedType>(typeAndFlags & embedTypeMask);
}
constexpr EmbedFlags FlagsOfEmbed(uint32_t typeAndFlags) {
    return static_cast<EmbedFlags>(typeAndFlags & ~embedTypeMask);
}
constexpr uint32_t EmbedTypeAndFlags(EmbedType type, EmbedFlags flags) {
    return Raw(type) | Raw(flags);
}

// The marks of list bullets: EmbedRecord::userValue of a bullet embed, and the kind the bullet drawing takes.
enum class BulletKind : int32_t {
    filledCircle = 1,
    hollowCircle = 2,
    filledSquare = 3,
    hollowSquare = 4,
};

// What an embed callback is asked. The value argument is the carrying style's embedMatchValue, except where
// said.
enum class EmbedMessage : int16_t {
    read = 0,                // file reading, once per carrying style: (index among them from 0, the StyleInfo)
    draw = 1,                // (the object's Rectangle, the line's DrawRecord)
    measure = 2,             // (the MeasureRecord, 0); not sent while the measuring mode is 1
    prepare = 3,             // (the embed style being built, 0)
    text = 4,                // a textData embed's text: (the text, the greatest length); answers the length
    hitTest = 5,             // (the Point, the object's Rectangle); the answer is not used
    activate = 6,            // (the EmbedActivateRecord, 0)
    activateWithHilite = 7,  // the same, while the document carries highlight states
    click = 8,               // mouse down: (the EmbedClickRecord, 0); non-zero takes the mouse
    mouseDrag = 9,
    mouseUp = 10,
    wordClick = 11,        // any mouse verb with the word modifier
    dispose = 12,          // (the removal reason, 0); from kxDisposeEmbedRef with value 0 and no document
    copy = 13,             // the record was just duplicated: (the add reason, 0)
    writeData = 14,        // value refCon: (an empty MemoryRef of 1-byte records to fill with saved bytes, 0)
    readData = 15,         // value refCon: (the address of those bytes as read back, their count)
    loadPicture = 19,      // a linked image has no picture yet: (the LinkedImageRecord, 0)
    linkedImageMade = 21,  // kxShareEmbedData made a new shared record: (the LinkedImageRecord, 0)
    imageForExport = 22,   // a writer is about to write the embed as an image: (the LinkedImageRecord, count)
};

// The embed's callback. `first` and `second` carry addresses or numbers as the message says; `value` is a
// host value. The answer is the message's result, an opaque host value for the mouse messages.
using EmbedCallback = HostValue (*)(DocumentRecord* document, EmbedRecord* embed, EmbedType type, EmbedMessage message,
                                    HostValue value, intptr_t first, intptr_t second);

// The object an embed holds, by type: a block, a metafile, a host's handle or a plain number. Of all but the
// number only whether it is null reaches a file.
union EmbedData {
    MemoryRef block;
    MetafileHandle metafile;
    HostValue hostHandle;
    intptr_t number;  // EmbedType::object
};
static_assert(sizeof(EmbedData) == sizeof(void*));

// The picture fields at the start of EmbedRecord::typeData, for the picture types.
struct EmbedPictureFields {
    int16_t firstWord;  // 1 when the record is made
    int16_t secondWord;
    int32_t scaleY;  // a metafile's picture scale factors as RTF gives them: percent in the high half
    int32_t scaleX;
    Rectangle bounds;        // the picture's bounds, its top-left at 0,0
    int32_t mapMode;         // the metafile's mapping mode; 0 plays it in the text mode
    int32_t sourcePicWidth;  // RTF picture sizes as read, given back by the RTF writer
    int32_t sourcePicHeight;
    int32_t sourceGoalWidth;  // the goal height follows typeData, in EmbedRecord::sourceGoalHeight
};
static_assert(sizeof(EmbedPictureFields) == 44);
static_assert(offsetof(EmbedPictureFields, bounds) == 12);
static_assert(offsetof(EmbedPictureFields, mapMode) == 28);

// The small values the handle types 23 and 24 keep and save.
struct EmbedHandleFields {
    int32_t value;
    int16_t first;
    int16_t second;
};

// The small values of EmbedType::invisibleData.
struct EmbedInvisibleFields {
    int16_t words[4];
    int32_t value;
};

// 44 bytes of per-type data, saved and compared as raw bytes; they never hold an address.
union EmbedTypeData {
    uint8_t bytes[44];
    char text[44];    // text types: the text and its terminator while they are shorter than 44 bytes
    Rectangle frame;  // box and frame types: the size rectangle
    EmbedPictureFields picture;
    EmbedHandleFields handle;
    EmbedInvisibleFields invisible;
};
static_assert(sizeof(EmbedTypeData) == 44);

// Space between the object's rectangle and the line box of its placeholder.
struct EmbedInsets {
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
};

inline constexpr int16_t embedRecordVersion = 6;

// One embedded object, alone in a block of one record (kxNewEmbedRef). Its data live under a memory id of
// their own, apart from any document. Sizes are document units.
struct EmbedRecord {
    int16_t version;        // embedRecordVersion in memory; while a record is read, the version in the file
    int16_t alignSpare;     // always 0
    uint32_t typeAndFlags;  // an EmbedType in the low 16 bits, EmbedFlags above
    int32_t width;          // positive once set
    int32_t minWidth;       // when not 0, the placeholder advances at least this far; not saved
    int32_t height;         // positive once set
    int32_t descent;        // the part of the height below the baseline; the install procedure rewrites it
    int32_t spareLong;      // saved; no other use
    int32_t userValue;      // a host number whose meaning the type gives (pen width and inset, count, kind)
    int32_t emptyWidth;     // least width of an embed without content; not saved
    int32_t spareValue;     // saved as a 16-bit number; no other use
    EmbedInsets insets;     // set to 1 when the data give the embed a size
    EmbedData data;
    EmbedRef alternate;  // served by the default callback in place of this record, except for disposal
    MemoryRef data2;     // a second byte block of the byte types, or null
    EmbedTypeData typeData;
    int32_t sourceGoalHeight;  // the last picture field, after typeData
    int32_t pictureExtentX;    // a metafile picture's extents
    int32_t pictureExtentY;
    uint32_t border;  // four BorderSide bytes, left, right, top, bottom from the low byte up; 0 none
    ColorRef borderColor;
    ColorRef fillColor;  // fills the rectangle before the object is drawn; 0 none
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare;  // 64-bit builds only, where the next field is 8-aligned; always 0
#endif
    StyleInfo* callbackStyle;  // the carrying style while a message is being sent, else null
    HostValue refCon;          // the host's; saved, compared when equal embeds are shared, never called
    HostValue matchValue;      // the carrying style's embedMatchValue, as most messages and the finders leave it
    int32_t styleIndex;        // the carrying style's index, as kxFindNextEmbed leaves it
    int32_t useCount;          // embed styles and page-placed embeds that hold the record
};
static_assert(std::is_standard_layout_v<EmbedRecord>);

// The argument of EmbedMessage::measure: the measure procedure's own arguments.
struct MeasureRecord {
    StyleWalk* walk;
    const uint8_t* text;
    int32_t count;
    int16_t extraWidth;
    int32_t* positions;
    uint16_t* types;  // or null
    int16_t scalingCode;
    int16_t mode;
    int32_t textOffset;
    int16_t endCode;
};

// The argument of the mouse messages.
struct EmbedClickRecord {
    const SelectPoint* downPoint;     // where the mouse went down
    const SelectPoint* currentPoint;  // where it is now
    Point mouse;                      // on the device
    Rectangle frame;                  // the object's rectangle on the device
    SelectionModifiers modifiers;
};

// The argument of the activate messages: the activate procedure's own arguments.
struct EmbedActivateRecord {
    const StyleInfo* style;
    const OffsetPair* range;
    const uint8_t* text;
    int16_t activeState;
    int16_t deactivatedState;
    DrawMode drawMode;
};

// A picture of a linked image, by the picture kind: a metafile for EmbedType::metafile, a block of bytes for
// EmbedType::pict.
using LinkedPicture = EmbedData;

// LinkedImageRecord::spareWord as the HTML reader fills it: the kind of image file the name suggests.
enum class ImageFileKind : int16_t {
    none = 0,
    pict = 8,
    other = 18,
    jpeg = 19,
};

// An image named by a file, shared by every linked-image embed that names the same file (its first 128 bytes
// are compared for that). One block of one record, under a memory id of its own.
struct LinkedImageRecord {
    char fileSpec[128];     // zero-ended and zero-filled
    char name[64];          // zero-ended; the label drawn while no picture is loaded ("image" when empty)
    LinkedPicture picture;  // null while not loaded
    int16_t loadState;      // set by the host; 0 with no picture: the host was not yet asked to load it
    int16_t width;          // the image size, which the embed takes
    int16_t height;
    int16_t spareWord;    // saved; an ImageFileKind when the HTML reader made the record
    int32_t pictureKind;  // the picture's EmbedType in the low 16 bits
    int32_t spareLong1;   // saved
    int32_t spareLong2;
    int32_t useCount;  // embed records that hold it
};
static_assert(offsetof(LinkedImageRecord, fileSpec) == 0);
static_assert(sizeof(void*) != 4 || sizeof(LinkedImageRecord) == 220);

// The host's data for a metafile embed, as kxNewEmbedRef takes it.
struct MetafileDescription {
    MetafileHandle metafile;  // the embed keeps it
    int32_t mapMode;
    int16_t extentX;
    int16_t extentY;
    Rectangle bounds;  // 32 by 32 is taken when empty
};
static_assert(sizeof(void*) != 4 || sizeof(MetafileDescription) == 28);

// The start of the bytes of a QuickDraw picture embed: a number, then the picture's frame, which sizes the
// embed, in the window system's order of edges.
struct PictureDataHeader {
    int32_t value;
    int32_t frameLeft;
    int32_t frameTop;
    int32_t frameRight;
    int32_t frameBottom;
};

// The header of a point list, the data of a pointList embed, followed by `count` Points that pair into line
// segments. The list's block is of 1-byte records.
struct EmbedPointList {
    int16_t width;  // of the area in which the points were recorded
    int16_t height;
    int16_t reserved;  // 0
    int16_t count;
};
static_assert(sizeof(EmbedPointList) == 8);

inline constexpr uint16_t bitmapRecordVersion = 0x0100;

// The header of a bitmap embed's data, followed by rowBytes times heightInPixels bytes of pixels. The bytes
// of the whole block reach the engine's own file, so the layout is fixed on every build.
struct BitmapRecord {
    uint16_t version;  // bitmapRecordVersion
    uint16_t spare;
    Fixed resolutionH;  // dots per inch of the device it was made for
    Fixed resolutionV;
    Rectangle bounds;
    int16_t widthInPixels;
    int16_t heightInPixels;
    int16_t bitsPerPixel;
    int16_t rowBytes;
    // A 32-bit slot where older files hold the address of the colour table. The engine keeps the colour
    // table outside the record, writes 0 here and never believes what a file holds.
    uint32_t colorTableSlot;
    int32_t makerValue;  // a value of whoever made the record
};
static_assert(sizeof(BitmapRecord) == 44);
static_assert(offsetof(BitmapRecord, colorTableSlot) == 36);

}  // namespace kx

// Making, placing and finding embeds.
namespace kx {

struct MemoryGlobals;

extern "C" {

// A new embed of `type` (an EmbedType, with EmbedFlags above it) or'ed with `moreFlags`. Its blocks go under a
// fresh memory id of `memory`, apart from any document. `data` is the host's data by type (a Rectangle, a
// MetafileDescription, a text, a MemoryRef ...; null for none), which also sizes the embed: `descent` is then a
// percentage of the height in 16.16, or the negated descent in 16.16. With `keep` the record holds a use of its
// own and outlives its last style. On a failure while the data are taken the record is freed and the failure
// raised again; null is answered then.
EmbedRef kxNewEmbedRef(MemoryGlobals* memory, uint32_t type, const void* data, int32_t userValue, uint32_t moreFlags,
                       Fixed descent, HostValue refCon, Bool16 keep);

// Puts the embed into the text at `offset` (currentPosition for the insertion point; a selected range is deleted
// first) as its two bytes, under an embed style with `callback` (kxDefaultEmbedCallback for null), `matchValue`
// and the overlay style `overlayStyleId`. A share-flagged embed equal to one the document holds is replaced by
// that one, and freed. The embed is the document's from then on. Answers kxInsert's answer. Raises outOfMemory.
int16_t kxInsertEmbedRef(DocumentRef document, EmbedRef embed, int32_t offset, int16_t overlayStyleId,
                         EmbedCallback callback, HostValue matchValue, DrawMode mode);

// The first embed run at or after the run that holds `*offset` (-1: the insertion point; other negatives 0) whose
// style's match value, and'ed with `mask`, is `matchValue` (any embed for a mask of 0). `*offset` becomes the
// run's start, or the text length when none is found; an offset at or past the text length answers null and is
// left alone.
EmbedRef kxFindNextEmbed(DocumentRef document, int32_t* offset, HostValue matchValue, HostValue mask);

// The embed runs of `range` (the selection for null, the whole text for an insertion point); for an empty pair, 1
// when the style at the insertion point is an embed style.
int32_t kxNumEmbeds(DocumentRef document, const OffsetPair* range);

// The embed of the n-th (from 1) embed run of `range` (the selection's ranges for null; with an insertion point
// only n = 1, the insertion style's embed); `offset` takes the run's start and `style` a copy of its style.
// Null for n = 0 and past the count.
EmbedRef kxGetIndEmbed(DocumentRef document, const OffsetPair* range, int32_t n, int32_t* offset, StyleInfo* style);

// The embed whose object rectangle holds the window point; null elsewhere (`offset` and `style` are filled when
// the point is over an embed run at all). With `hitTest` the embed's callback gets EmbedMessage::hitTest.
EmbedRef kxPtInEmbed(DocumentRef document, const Point* point, int32_t* offset, StyleInfo* style, Bool16 hitTest);

// The text offset of the n-th embed (as kxGetIndEmbed counts), or -1. `bounds` takes its object rectangle on the
// device, `descent` the embed's descent, `origin` the device origin less the document's draw origin.
int32_t kxGetEmbedBounds(DocumentRef document, int32_t n, const OffsetPair* range, Rectangle* bounds, int16_t* descent,
                         Point* origin);

// Gives the n-th embed the width and height of `bounds` and the descent `*descent` (null keeps them); when one
// changed the embed is laid out and, with a draw mode, redrawn. Raises outOfMemory.
void kxSetEmbedBounds(DocumentRef document, int32_t n, const OffsetPair* range, const Rectangle* bounds,
                      const int16_t* descent, DrawMode mode);

// The callback of the embed types the engine knows: draws, frees, copies and clicks them. The first and second
// values are as the message says.
HostValue kxDefaultEmbedCallback(DocumentRecord* document, EmbedRecord* embed, EmbedType type, EmbedMessage message,
                                 HostValue value, intptr_t first, intptr_t second);

}  // extern "C"
}  // namespace kx
