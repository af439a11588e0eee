// Character formats: the style records of a document's style table, the font records they name, and the 17
// replaceable procedures each style carries.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kxtext/base.h"
#include "kxtext/charclass.h"
#include "kxtext/color.h"
#include "kxtext/drawmodes.h"
#include "kxtext/embed.h"
#include "kxtext/flags.h"
#include "kxtext/forward.h"
#include "kxtext/lines.h"
#include "kxtext/selection.h"

namespace kx {

// Why a format record is added to or removed from a table, or why its text is copied or deleted, as the add,
// remove, copy and delete notification procedures of styles and paragraphs hear it.
enum class NotifyReason : int16_t {
    none = 0,
    undoRestored = 1,    // records an undo put back
    undoSaved = 2,       // records and typed-away characters an undo keeps
    undoReplayed = 3,    // text an undo put back
    undoReplaced = 4,    // the current records, replaced by those an undo kept
    copied = 5,          // a copy of text into a new document
    pasted = 6,          // a paste
    insertionStyle = 7,  // the document's insertion style was set
    ownStyleId = 8,      // a record added with its own positive id: named styles and link styles
    formatChange = 9,    // a record made by a set operation
    unused = 10,         // a record without uses was dropped
    documentDisposed = 11,
    undoDisposed = 12,
    textDeleted = 13,
    newDocument = 14,  // the default record of a new document
};

// Index into StyleInfo::styles. A word of 0 is off; most attributes are on at any other value, some carry a
// number. The words without a name are kept and compared with no meaning of their own.
enum class StyleAttribute : uint8_t {
    bold = 0,
    italic = 1,
    underline = 2,
    outline = 3,
    shadow = 4,
    doubleUnderline = 7,
    wordUnderline = 8,
    dottedUnderline = 9,
    hidden = 10,
    strikeout = 11,
    superscript = 12,  // the shift in points, or percent with StyleInfo::shiftInPercent
    subscript = 13,    // likewise
    allCaps = 15,
    lowerCase = 16,
    smallCaps = 17,  // size of the lower-case letters in percent; smallCapsDefault is 75
    overline = 18,
    boxed = 19,
    relativeSize = 20,  // size in twelfths of the point size
    overlayStyle = 21,  // id of a style laid over this one
    nestedShrink = 23,
    redrawOnIdle = 24,  // the idle procedure redraws the runs every second
    horizontalRule = 26,
    markColor = 27,  // the run takes the engine's mark colour as background while the document asks for it
};

inline constexpr int styleAttributeCount = 32;
inline constexpr int16_t smallCapsDefault = -1;  // 0xFFFF: 75 percent

// StyleInfo::flags.
enum class StyleFlags : uint32_t {
    none = 0,
    noBreak = 0x00000002,    // a line never breaks inside the run
    objectRun = 0x00000004,  // an object of the text, hit at its left boundary (embed styles)
    // Lines break before or after the run but not inside it (embed styles); with noBreak not around it either.
    breaksAtRunEdges = 0x00000008,
    transformed = 0x00000010,   // the run holds text put in by the text-transform pass
    invisible = 0x00000020,     // with zeroWidth, the run is neither measured nor drawn
    confinesDrag = 0x00000040,  // a drag that starts in the run stays inside the stretch of such runs
    zeroWidth = 0x00000100,
    textNotifications = 0x00000200,  // the copy and delete notification procedures are called for its runs
    complexScript = 0x00000400,      // set by the install procedure for a non-Western or right-to-left font
    ownActivateProc = 0x00000800,    // the activate procedure is called for its runs
    engineUnderline = 0x00001000,    // the engine draws the underline itself
    noCaseTransform = 0x00002000,
    rightToLeft = 0x00004000,
    notSaved = 0x00080000,             // left out of the engine's own file
    embedInstalled = 0x00100000,       // the embed's metrics are in the style
    embedLinkedByRead = 0x00200000,    // a file read linked the style to the embed it read
    embedOverRange = 0x00400000,       // an embed laid over a range of existing text, which is its one unit
    floatingEmbedHolder = 0x00800000,  // holds a page-placed embed in the table; no run uses it
};
template <>
inline constexpr bool isFlagSet<StyleFlags> = true;

// StyleInfo::runtimeFlags, which are not part of a style's identity.
enum class StyleRuntimeFlags : uint32_t {
    none = 0,
    keepsNamedId = 0x00000002,    // stored with its positive style id, taking a use
    hostCharWidths = 0x00004000,  // the host gave the character widths of the style's font
    persistent = 0x0000F000,      // the bits that stay once a record is stored; not a bit
};
template <>
inline constexpr bool isFlagSet<StyleRuntimeFlags> = true;

// StyleInfo::htmlStyleKind: the HTML named style a style record belongs to, and its element.
enum class HtmlStyleKind : int32_t {
    body = 0,
    preformatted = 1,
    teletype = 2,
    blockquote = 3,
    address = 4,
    cite = 5,
    code = 6,
    codeDefinition = 7,
    variable = 8,
    heading1 = 9,
    heading2 = 10,
    heading3 = 11,
    heading4 = 12,
    heading5 = 13,
    heading6 = 14,
};

// The style procedures. Text is the document's bytes; positions are int32_t x values, the first being where the
// run starts; types are 16-bit class words, one per byte. Offsets into a text block are 16-bit.

// Fills the style's metrics (ascent, descent, leading, overhang) and its font from the font record.
using StyleInstallProc = void (*)(DocumentRecord* document, StyleInfo* style, FontInfo* font);
// Makes the style's font current on the device; `drawnWith`, when given, receives the style drawn with (with
// the overlay style laid over it).
using StyleSelectFontProc = void (*)(DocumentRecord* document, StyleInfo* style, FontInfo* font, StyleInfo* drawnWith,
                                     int16_t overlayStyleId, Bool16 offscreen);
// Measures `count` bytes: with mode 2 into advances, else into count + 1 positions. Scaling code 2 gives
// document units instead of device units; an end code of -1 completes a right-to-left swap.
using StyleMeasureProc = void (*)(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                                  int16_t extraWidth, RunPlace place, int32_t* positions, uint16_t* types, int16_t mode,
                                  int32_t textOffset, int16_t scalingCode, int16_t endCode);
// Offers a run for replacement by the text-transform pass; non-zero when the run is transformed, the
// replacement bytes then put into `replacement` (1-byte records) when it is given.
using StyleTransformTextProc = Bool16 (*)(DocumentRecord* document, StyleInfo* style, const uint8_t* text,
                                          int16_t length, MemoryRef replacement, HostValue value);
// The classes of the byte at `index` of `text`, within `mask`. `textOffset` is the document offset of
// text[0], or -1; `boundary` an index known to start a character.
using StyleCharInfoProc = CharClass (*)(DocumentRecord* document, StyleWalk* walk, const uint8_t* text,
                                        int32_t textOffset, int32_t boundary, int32_t length, int32_t index,
                                        CharClass mask);
// Draws `length` bytes from `offset` of the block's text at record->pen, and leaves record->end after them.
using StyleDrawProc = void (*)(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int16_t offset,
                               int16_t length, DrawRecord* record, int16_t extraWidth, DrawMode mode);
// A record was added to a table (`table`, the document's style table or another's). `source` is the
// document the record came from, or null.
using StyleAddNotifyProc = void (*)(DocumentRecord* source, DocumentRecord* document, NotifyReason reason,
                                    MemoryRef table, StyleInfo* style);
// A record leaves a table; `document` may be null.
using StyleRemoveNotifyProc = void (*)(DocumentRecord* document, EngineGlobals* globals, NotifyReason reason,
                                       MemoryRef table, StyleInfo* style);
// A run moves from `previous` to `next` because of the fields `mask` selects.
using StyleChangeNotifyProc = void (*)(DocumentRecord* document, const StyleInfo* previous, const StyleInfo* next,
                                       const StyleInfo* mask);
// May change the copy of the style about to be written to the engine's own file.
using StylePrepareSaveProc = void (*)(DocumentRecord* document, StyleInfo* copy);
// Runs of the style got text from `source` (or null); `text` holds `length` of its bytes from `position`.
using StyleCopyNotifyProc = void (*)(DocumentRecord* source, DocumentRecord* document, NotifyReason reason,
                                     StyleInfo* style, int32_t runStart, int32_t position, const uint8_t* text,
                                     int32_t length);
// Text of a run of the style goes away.
using StyleDeleteNotifyProc = void (*)(DocumentRecord* document, NotifyReason reason, StyleInfo* style,
                                       int32_t runStart, int32_t position, const uint8_t* text, int32_t length);
// May change the style about to become the insertion style; non-zero when it did.
using StyleInsertionStyleProc = Bool16 (*)(DocumentRecord* document, StyleInfo* candidate, int32_t insertionOffset);
// The mouse acts on a run of the style. A non-zero answer takes the mouse, and is what kxDragSelect answers.
using StyleClickProc = HostValue (*)(DocumentRecord* document, MouseVerb verb, SelectPoint* downPoint,
                                     SelectPoint* hitPoint, StyleWalk* walk, const uint8_t* text, LinePoint* point,
                                     SelectionModifiers modifiers, HostValue clickValue);
// The highlight states changed (1 normal, 2 not) over `range`, whose bytes start at `text`.
using StyleActivateProc = void (*)(DocumentRecord* document, StyleInfo* style, const OffsetPair* range,
                                   const uint8_t* text, int16_t activeState, int16_t deactivatedState, DrawMode mode);
// Bytes to 16-bit characters; answers the characters written. With no destination, answers the number of
// characters when the bytes are 16-bit text already, else 0.
using TextToUnicodeProc = int32_t (*)(const uint8_t* source, uint16_t* destination, const FontInfo* font,
                                      int32_t count);
// 16-bit characters to bytes; answers the bytes written.
using UnicodeToTextProc = int32_t (*)(const uint16_t* source, uint8_t* destination, const FontInfo* font,
                                      int32_t count);

// The procedures a style carries, in slot order. Embed styles replace slots 0, 2, 5, 6, 7, 12 and 13, most of
// them also 4, and some 14.
struct StyleProcs {
    StyleInstallProc installProc;
    StyleSelectFontProc selectFontProc;
    StyleMeasureProc measureProc;
    StyleTransformTextProc transformTextProc;
    StyleCharInfoProc charInfoProc;
    StyleDrawProc drawProc;
    StyleAddNotifyProc addNotifyProc;
    StyleRemoveNotifyProc removeNotifyProc;
    StyleChangeNotifyProc changeNotifyProc;
    StylePrepareSaveProc prepareSaveProc;
    StyleCopyNotifyProc copyNotifyProc;
    StyleDeleteNotifyProc deleteNotifyProc;
    StyleInsertionStyleProc insertionStyleProc;
    StyleClickProc clickProc;
    StyleActivateProc activateProc;
    TextToUnicodeProc textToUnicodeProc;
    UnicodeToTextProc unicodeToTextProc;
};
static_assert(sizeof(StyleProcs) == 17 * sizeof(void*));

// One character format, shared by every style run that names its index in the style table. The same layout
// is the mask record of the get and set operations: a field applies where its mask words are non-zero.
//
// Two records are the same style when every field before runtimeFlags is equal, compared as 16-bit words;
// masks merge the fields up to backColor as words and the rest as 32-bit longs, the addresses whole. So the
// record has no hidden padding on any build, and its spare fields stay 0.
struct StyleInfo {
    int16_t fontIndex;                    // into the document's font table; -1 reads as 0
    int16_t styles[styleAttributeCount];  // attribute words by StyleAttribute
    uint16_t extraBytesPerChar;           // the run's text is made of indivisible units of this many bytes plus one
    int16_t spareWord1;                   // kept, compared and saved
    int16_t ascent;                       // the font's, plus the superscript shift; set by the install procedure
    int16_t descent;                      // the font's, plus the subscript shift; set by the install procedure
    int16_t leading;                      // the font's external leading; set by the install procedure
    int16_t shiftInPercent;               // 1: the script shifts are percent of ascent plus descent, not points
    int16_t spareWord2;                   // kept and compared; all but spareWord4 saved
    int16_t spareWord3;
    int16_t spareWord4;
    int16_t spareWord5;
    EngineColor foreColor;  // the text and its underlines
    EngineColor backColor;
    int16_t alignSpare;  // always 0
    StyleFlags flags;
    int32_t styleId;          // positive on a named style's own record, negated on records derived from it
    int32_t namedStyleIndex;  // 1-based index of the owning NamedStyle; 0 none
    int32_t smallCapsStyle;   // index of the companion style drawn for the lower-case letters of small caps
    FontHandle fontHandle;    // the window system's font made for the style; not saved
    int32_t fontCacheIndex;   // of that font in the engine's font cache; not saved
    Fixed charWidth;          // 0: the font's natural width
    Fixed pointSize;          // 0 means 12 points
    int32_t spareLong1;       // kept, compared and saved
    int32_t overhang;         // the font's; set by the install procedure
    int32_t extraAscent;      // added to the ascent when the line height is worked out
    int32_t extraLeading;     // added to the leading; a negative value also lowers the descent
    int32_t appearanceLong;   // compared as part of the appearance
    Fixed charSpacing;        // points of extra space between characters
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare1;  // 64-bit builds only, where the next field is 8-aligned; always 0
#endif
    HostValue spareLong2;         // set with the procedures by kxSetStyleProcs (its second value)
    HostValue spareLong3;         // likewise (its first value)
    HtmlStyleKind htmlStyleKind;  // kept, compared and saved
    int32_t spareLong5;           // kept, compared and saved, as are the next four
    int32_t spareLong6;
    int32_t spareLong7;
    int32_t spareLong8;
    int32_t spareLong9;
    EmbedCallback embedCallback;  // embed styles: the embed's callback; saved as 0 and never taken from a file
    HostValue embedMatchValue;    // embed styles: what the embed finders test
    HostValue embedRefCon;        // embed styles: the EmbedRecord's refCon
    int32_t embedUniqueId;        // embed styles: unique in the document
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare2;  // as wideSpare1
#endif
    EmbedRef embedRef;    // the embed of an embed style, null for any other; a file holds an id in its place
    int32_t spareLong10;  // kept, compared and saved
#if INTPTR_MAX > INT32_MAX
    int32_t wideSpare3;  // as wideSpare1
#endif
    StyleProcs procs;
    StyleRuntimeFlags runtimeFlags;  // not compared
    int32_t useCount;                // runs and other holders of the record's index; not compared
};
static_assert(std::is_standard_layout_v<StyleInfo>);
static_assert(std::has_unique_object_representations_v<StyleInfo>);
static_assert(offsetof(StyleInfo, flags) % 4 == 0);

constexpr int16_t& AttributeWord(StyleInfo& style, StyleAttribute attribute) {
    return style.styles[Raw(attribute)];
}
constexpr int16_t AttributeWord(const StyleInfo& style, StyleAttribute attribute) {
    return style.styles[Raw(attribute)];
}

// FontInfo::flags.
enum class FontFlags : uint16_t {
    none = 0,
    nameIsCString = 0x0001,  // `name` is zero-ended rather than length-prefixed
    notFound = 0x0002,       // the face does not exist (set with systemFace)
    available = 0x0004,
    systemFace = 0x0008,  // drawn with a face the window system chose
    useAlternate = 0x0020,
    alternateIsCString = 0x0040,
    notSaved = 0x0080,       // left out of the engine's own file
    platformValid = 0x0100,  // the font came from another platform: filePlatformValue is the one to save
};
template <>
inline constexpr bool isFlagSet<FontFlags> = true;

// FontInfo::charsetFlags.
enum class FontCharsetFlags : uint16_t {
    none = 0,
    charset = 0x0FFF,           // the character set of the font as selected; a field, not a bit
    doubleByteWidths = 0x2000,  // measure lead and trail bytes together when measuring by table
    doubleByteText = 0x4000,    // double-byte classes and measuring by extents
    rightToLeft = 0x8000,
};
template <>
inline constexpr bool isFlagSet<FontCharsetFlags> = true;

inline constexpr int32_t defaultPlatformCode = 0x101;
inline constexpr int32_t platformFamilyMask = 0x0FFFFF00;  // of FontInfo::platformCode
inline constexpr int32_t thisPlatformFamily = 0x100;
inline constexpr int fontNameSize = 64;

// One font of the document's font table, named by StyleInfo::fontIndex. The same layout is its mask record.
// Two records are the same font when their names, their alternate names and charSet are equal.
struct FontInfo {
    uint8_t name[fontNameSize];  // a length byte then the characters, or zero-ended with nameIsCString; zero-filled
    uint8_t alternateName[fontNameSize];  // the same form; drawn instead of name with useAlternate
    FontFlags flags;
    int16_t spareWord1;       // kept and saved
    uint16_t pitchAndFamily;  // low byte: the window system's pitch and family
    int16_t spareWord2;       // kept and saved
    FontCharsetFlags charsetFlags;
    uint16_t codePage;      // written to the engine's own file sign-extended
    int32_t platformCode;   // defaultPlatformCode unless the font came from another platform
    int32_t platformValue;  // the window system's locale of the font
    int32_t outPrecision;   // the window system's output precision, clip precision and quality
    int32_t clipPrecision;
    int32_t quality;
    int32_t charSet;            // the window system's character set; part of the font's identity
    int32_t filePlatformValue;  // saved instead of platformValue with platformValid
    int32_t languageInfo;       // the window system's language information
    int32_t spareLong1;         // kept and saved, as are the next two
    int32_t spareLong2;
    int32_t spareLong3;
};
static_assert(sizeof(FontInfo) == 184);
static_assert(std::has_unique_object_representations_v<FontInfo>);

}  // namespace kx

// Reading and changing the character formats of a range.
namespace kx {

extern "C" {

// Reads the styles of `range` (the selection for null; a caret or an empty pair reads the insertion style or
// the style at the pair). Mode 0 (merge): `style` takes the first run's record and `mask` is all ones where
// every run agrees with it, 0 elsewhere. Mode 1 (compare): `style` is left as the caller gave it and `mask`
// is all ones where every run's record equals it. Answers the offset read from: the first range's begin, or
// the caret's or the empty pair's offset. Raises outOfMemory.
int32_t kxGetStyleInfo(DocumentRef document, const OffsetPair* range, int16_t mode, StyleInfo* style, StyleInfo* mask);
// The same over the fonts of the runs' styles.
int32_t kxGetFontInfo(DocumentRef document, const OffsetPair* range, int16_t mode, FontInfo* font, FontInfo* mask);
// Applies the fields `mask` selects to every style of `range` (the selection for null), or to the insertion
// style for a caret; fonts change only through kxSetFontInfo, so the mask's fontIndex is not looked at. With a
// draw mode the text is redrawn. Raises outOfMemory.
void kxSetStyleInfo(DocumentRef document, const OffsetPair* range, const StyleInfo* style, const StyleInfo* mask,
                    DrawMode mode);
// Gives the styles of `range` one font: font record 0 with the fields `mask` selects taken from `font`. A
// mask whose first name byte is 0 leaves the name empty, any other takes the whole name; the alternate name is
// always taken. `mask` is changed to say so. Raises outOfMemory.
void kxSetFontInfo(DocumentRef document, const OffsetPair* range, const FontInfo* font, FontInfo* mask, DrawMode mode);

}  // extern "C"

}  // namespace kx
