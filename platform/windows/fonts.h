// Fonts: the process-wide font cache, the logical font made for a style, the default style procedures that
// install a style and select its font, the default font-record preparation, and points against pixels.
//
// Styles get their fonts only from the cache, and only the machine shut-down deletes them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/flags.h"
#include "kxtext/style.h"

namespace kx {

// FontCacheEntry::flags.
enum class FontCacheFlags : uint16_t {
    none = 0,
    widthsMeasured = 0x1,    // `widths` holds the font's advances
    printWidths = 0x2,       // a print device is in use: measure into the shared width table instead
    metricsMeasured = 0x4,   // `metrics` holds the font's metrics on a display context
    languageMeasured = 0x8,  // `languageInfo` holds the font's language information on one
};
template <>
inline constexpr bool isFlagSet<FontCacheFlags> = true;

inline constexpr int fontCacheWidthCount = 256;

// One font of EngineGlobals::fontCache. Entries are only appended; an index stays valid until shut-down.
// The cache is also a hash table over the descriptions: bucket b's first entry is in the bucketHead of
// entry b, for as many buckets as the largest power of two not above the entry count.
struct FontCacheEntry {
    FontHandle font;
    int32_t halfPoints;  // the style's effective size in half points
    LOGFONTA logFont;    // what the font was made from; the key, compared whole
    FontCacheFlags flags;
    int16_t spare;
    uint32_t hash;                        // of logFont
    int32_t nextInBucket;                 // index of the next entry of the same bucket; -1 ends it
    int32_t bucketHead;                   // first entry of bucket (this index), -1 for none
    int32_t widths[fontCacheWidthCount];  // advance of each byte value in device units
    TEXTMETRICA metrics;                  // read in MM_TEXT on a display context of metricsDotsPerInch
    int32_t metricsDotsPerInch;           // that context's vertical dots per inch
    int32_t languageInfo;                 // what the window system tells of the font's language there
    int32_t languageDotsPerInch;          // the vertical dots per inch of the context that told it
};

// The widths of whatever font is being measured while a print device is in use.
std::span<int32_t, fontCacheWidthCount> SharedWidthTable();

// The logical font of a style and its font record at the document's resolution (see the table of the
// style fields it takes); every field it does not set is 0, the face is cut to 31 characters and zero-filled.
LOGFONTA MakeStyleLogFont(DocumentRecord* document, const StyleInfo* style, const FontInfo* font);

// Sets the style's fontHandle and fontCacheIndex from the cache, making the font and appending an entry
// when no entry has the same description. Raises outOfMemory when the entry cannot be appended; the font
// just made is then deleted and the style's font fields are left as they were.
void kxMakeStyleFont(DocumentRecord* document, StyleInfo* style, const FontInfo* font);

// The default StyleProcs::installProc: makes the style's font and fills its ascent, descent, leading and
// overhang (with the script shifts and the double underline's room) and its direction flags. The metrics are
// those of the font the style's select-font procedure selects, read on the document's device in MM_TEXT; a
// context already in use gets its state back. Raises outOfMemory as kxMakeStyleFont, the device released.
void kxDefaultStyleInstallProc(DocumentRecord* document, StyleInfo* style, FontInfo* font);

// The default StyleProcs::selectFontProc: selects the font the style draws with into the document's device
// (and, with `offscreen`, into the off-screen device too, when it has a context); `drawnWith`, when given,
// receives that style: an installed copy at the effective size for a relative or nested size, the overlaid
// style for an overlay id, else the style itself. The caller holds the device's context. Raises outOfMemory.
void kxDefaultStyleSelectFontProc(DocumentRecord* document, StyleInfo* style, FontInfo* font, StyleInfo* drawnWith,
                                  int16_t overlayStyleId, Bool16 offscreen);

// Selects the style's font into the context of EngineGlobals::currentDevice, keeping the font it replaced in
// the device's savedObject while that is empty, and clears the text justification.
void kxSelectStyleFont(DocumentRecord* document, const StyleInfo* style);

// Makes and selects the walk's style font as though the document's resolution were `dotsPerInch` on both
// axes, into the document's and the off-screen device; the walk's effectiveStyle receives the style drawn
// with. The resolution and the style's own font fields are put back afterwards, also when it raises.
void kxSelectFontAtResolution(DocumentRecord* document, int16_t dotsPerInch, StyleWalk* walk);

// The default DocumentProcs::initFontProc: bounds both names by their field, tests the face and its
// alternate, fills the defaults and the character-set information. A record whose name is empty is left as
// it is.
void kxDefaultDocumentInitFontProc(DocumentRecord* document, FontInfo* font);

// 1 when the window system has a family of the name (the alternate name with `useAlternate`), else 0; the
// record takes the character set, precisions and quality of the family's last face.
int16_t kxFontExists(EngineGlobals* globals, FontInfo* font, Bool16 useAlternate);

// Keeps both names of a length-prefixed record within their 64-byte fields: a length above 63 becomes 63
// (and the field's last byte 0), and every byte after a shorter name is zeroed.
void BoundFontNames(FontInfo* font);
// A zero-ended copy of a length-prefixed name field, as the window system takes it: at most 63 characters.
void TerminatedFaceName(const uint8_t (&field)[fontNameSize], char (&face)[fontNameSize]);

// The code page, character-set flags and language information of the font as made.
void kxFillFontCharsetInfo(DocumentRecord* document, FontInfo* font);
void SetFontLanguageInfo(FontInfo* font, DeviceContext dc);

// Points and device pixels (16.16) by the vertical dots per inch of the document's device; a resolution
// of 0 gives the value back. Pixels are rounded to a whole number, points are not.
Fixed kxPointsToPixels(DocumentRef document, Fixed points);
Fixed kxPixelsToPoints(DocumentRef document, Fixed pixels);

// The host's 256 character widths for the style's font, used as they are from then on; the first record of
// the style table equal to `style` as it is given is marked as having them, then the style's font is made
// (with the table's font record of its fontIndex). Raises outOfMemory as kxMakeStyleFont.
void kxSetStyleCharWidths(DocumentRef document, StyleInfo* style, const int32_t* widths);

// The width of one character in the style's (already made) font on the display; the display's font is
// selected back.
int32_t kxStringWidth(DocumentRecord* document, const StyleInfo* style, uint8_t character);

// The default add, remove and prepare-save style procedures, which do nothing.
void kxDefaultStyleAddNotifyProc(DocumentRecord* source, DocumentRecord* document, NotifyReason reason, MemoryRef table,
                                 StyleInfo* style);
void kxDefaultStyleRemoveNotifyProc(DocumentRecord* document, EngineGlobals* globals, NotifyReason reason,
                                    MemoryRef table, StyleInfo* style);
void kxDefaultStylePrepareSaveProc(DocumentRecord* document, StyleInfo* copy);

}  // namespace kx
