// The engine's one global record, which the host allocates and kxInit fills.
#pragma once

#include <type_traits>

#include "kxtext/charclass.h"
#include "kxtext/color.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// A string of up to three bytes: a length byte, then the bytes. A one-character string has length 1; a
// double-byte character takes the second byte too.
struct ShortString {
    uint8_t length;
    uint8_t bytes[3];
};
static_assert(sizeof(ShortString) == 4);

// Index into EngineGlobals::specialChars. The bytes are of the window system's code page 1252.
enum class SpecialChar : uint8_t {
    hyphen = 0,         // drawn at the end of a line broken inside a word
    decimalPoint = 1,   // of decimal tabs
    paragraphMark = 2,  // the marks of invisible characters, drawn while the document shows them
    lineBreakMark = 3,
    cellEndMark = 4,
    endOfTextMark = 5,
    spareContainerMark = 6,  // kept beside containerBreakMark; nothing draws it
    containerBreakMark = 7,
    blankMark = 8,  // drawn on every blank
    straightSingleQuote = 9,
    straightDoubleQuote = 10,
    leftSingleQuote = 11,
    rightSingleQuote = 12,
    leftDoubleQuote = 13,
    rightDoubleQuote = 14,
    ellipsis = 15,
    florin = 16,
};
inline constexpr int specialCharCount = 17;

// What EngineGlobals::documentNotifyProc hears.
enum class DocumentNotifyVerb : int16_t {
    engineReady = 0,    // the subject is the EngineGlobals; the default procedures are in place
    documentMade = 1,   // the subject is the DocumentRef, at the end of kxNew
    documentFreed = 2,  // the subject is the DocumentRef, as it is being freed
};

using DocumentNotifyProc = void (*)(void* subject, DocumentNotifyVerb verb);

enum class EmbedReadVerb : int16_t {
    linked = 1,  // an embed record was read from a file and linked to its styles
};

// Called after each embed read from a file.
using EmbedReadProc = void (*)(DocumentRecord* document, EmbedRef embed, EmbedReadVerb verb);

// EngineGlobals::offscreenActive.
enum class OffscreenMode : int16_t {
    scaledDevice = -1,  // a scaled device: the area was erased and drawing stays on the device
    none = 0,
    bitmap = 1,  // drawing goes into the off-screen bitmap; the line drawer draws straight on, with no second level
};

// The off-screen drawing under way.
struct OffscreenState {
    Rectangle band;  // being drawn now
    Rectangle area;  // all that was asked for
};

// How text is measured on this window system.
enum class MeasureMode : int32_t {
    standard = 1,
    sixteenBitHost = 2,  // the 16-bit-hosted window system (platform id 0)
};

// The engine's global record. kxInit clears it, stores the defaults of the three procedure tables and fills
// the rest; a host that wants other procedures replaces them in the default tables before kxNew, and each new
// document, style record and paragraph record carries its own copy. Every document points at it.
struct EngineGlobals {
    MemoryGlobals* memGlobals;  // every allocation of the engine goes here
    int32_t offscreenBudget;    // most bytes of bitmap one band of off-screen drawing may take
    int32_t maxBlockSize;       // the longest text block; insertion works in chunks of it
    int32_t minLineWidth;       // the narrowest page-area rectangle a line may use
    int32_t defaultTabSpacing;  // of the default paragraph
    // The control characters and key codes of the text.
    uint16_t paragraphEndChar;
    uint16_t lineEndChar;
    uint16_t tabChar;
    uint16_t softHyphenChar;
    uint16_t backspaceChar;
    uint16_t pageBreakChar;
    uint16_t containerBreakChar;  // ends the text of one page-area rectangle and goes on in the next
    uint16_t leftArrowChar;
    uint16_t rightArrowChar;
    uint16_t upArrowChar;
    uint16_t downArrowChar;
    uint16_t deleteChar;
    uint16_t escapeChar;
    uint16_t ignoredChar;  // an insertion (in any insert mode but 2) whose first byte is this stores nothing
    ShortString specialChars[specialCharCount];  // by SpecialChar
    EmbedCallback embedCallback;  // given to embeds read from a file; null stands for kxDefaultEmbedCallback
    FontInfo defaultFont;         // the display's; font record 0 of every new document
    StyleInfo defaultStyle;       // style record 0 of every new document; its procedures are the style defaults
    ParInfo defaultPar;           // paragraph record 0 of every new document; its procedures are the paragraph defaults
    EngineColor defaultBackColor;   // page colour of new documents, background of new devices
    EngineColor defaultBackColor2;  // the colour that counts as the background
    ShortString bulletString;
    int32_t spare1;  // keeps the record free of hidden padding
    DocumentProcs defaultDocProcs;
    EmbedReadProc embedReadProc;  // null until the embed readers are installed
    MemoryRef fileKeyHandlers;    // FileKeyHandler records sorted by key; made on first use
    Shape emptyShape;             // handed to the draw procedures of a line drawn off-screen
    DeviceRecord* currentDevice;  // where drawing goes now
    DeviceRecord defaultDevice;   // the display; documents made with device -1 take a copy
    OffscreenState offscreenState;
    BitmapHandle offscreenBitmap;  // selected into the off-screen device context
    OffscreenMode offscreenActive;
    int16_t spare2;
    uint32_t windowsVersion;  // the window system's version word
    DeviceContext displayDC;
    int32_t fivePointsInPixels;  // horizontal display pixels
    MeasureMode measureMode;
    MemoryRef fontCache;           // FontCacheEntry records
    MemoryRef charPositionBuffer;  // int32_t advances for drawing text
    CharLocsSlot charLocsCache[3];
    CharLocsSlot subDocCharLocs;  // for the nested text being addressed
    DocumentNotifyProc documentNotifyProc;
    EngineColor styleColorDefault;  // the mark colour
    FontHandle markFont;            // of the marks of invisible characters, made on first use; 0 at start-up
};
static_assert(std::has_unique_object_representations_v<EngineGlobals>);

extern "C" {

// Starts the engine on a started memory manager: clears `globals`, stores the default procedures (and tells
// documentNotifyProc), installs the engine's free-memory procedure in `memory`, makes the display device, the
// default font, style and paragraph and the caches. Call it once, before any kxNew. When storage runs out it
// raises outOfMemory (or the code of the purge) with everything it made released again; the record must then
// not be used, though kxShutdown on it is harmless.
void kxInit(EngineGlobals* globals, MemoryGlobals* memory);

// Releases what kxInit made on the window system's side: the display's device context, the cached fonts,
// the display device, the empty shape and the advance buffer. Call it after the last kxDispose and before
// kxMemShutdown, which frees the engine's other blocks. A second call does nothing.
void kxShutdown(EngineGlobals* globals);

}  // extern "C"

}  // namespace kx
