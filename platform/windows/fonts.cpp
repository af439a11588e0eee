#include "platform/windows/fonts.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "document/formats/runs.h"
#include "document/formats/style_walk.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/geometry.h"
#include "memory/record_array.h"
#include "platform/windows/devices.h"
#include "platform/windows/measure.h"
#include "platform/windows/style_routines.h"
#include "platform/windows/unicode.h"

namespace kx {
namespace {

constexpr int maxNameLength = fontNameSize - 1;
constexpr int enumerateOn = 16;  // what the enumeration callback answers to go on

std::array<int32_t, fontCacheWidthCount> sharedWidths{};

void BoundName(uint8_t (&field)[fontNameSize]) {
    if (field[0] > maxNameLength) {
        field[0] = maxNameLength;
        field[maxNameLength] = 0;
        return;
    }
    std::fill(std::begin(field) + 1 + field[0], std::end(field), uint8_t{0});
}

// Takes the character set, precisions and quality of each face enumerated, so the last one's stay.
int CALLBACK TakeFaceDetails(const LOGFONTA* face, const tagTEXTMETRICA*, DWORD, LPARAM value) {
    FontInfo* const font = reinterpret_cast<FontInfo*>(value);
    font->charSet = face->lfCharSet;
    font->outPrecision = face->lfOutPrecision;
    font->clipPrecision = face->lfClipPrecision;
    font->quality = face->lfQuality;
    return enumerateOn;
}

// The vertical dots per inch of the document's device.
int32_t DocumentDotsPerInch(DocumentRef document) {
    const DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    const int32_t dotsPerInch = HighHalf(record->device.resolution);
    UnuseMemory(document);
    return dotsPerInch;
}

// The character sets written right to left, or shaped: Hebrew, Arabic and Thai.
constexpr std::array<int32_t, 3> rightToLeftCharsets = {177, 178, 222};

constexpr int32_t noEntry = -1;
constexpr int32_t brokenIndex = -2;

// The face as the logical font holds it: the characters of the name up to the first zero, at most the 31
// that fit before the field's own zero, and zeros after them, so that equal faces compare equal.
void CopyFaceName(const uint8_t (&field)[fontNameSize], char (&face)[LF_FACESIZE]) {
    char terminated[fontNameSize];
    TerminatedFaceName(field, terminated);
    const size_t length = strnlen(terminated, LF_FACESIZE - 1);
    std::memcpy(face, terminated, length);
    std::fill(face + length, std::end(face), '\0');
}

// FNV-1a over the whole description.
uint32_t HashOf(const LOGFONTA& description) {
    uint32_t hash = 2166136261u;
    for (const uint8_t byte : std::span(reinterpret_cast<const uint8_t*>(&description), sizeof description)) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

bool SameDescription(const LOGFONTA& a, const LOGFONTA& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The buckets of a cache of `count` entries: the largest power of two not above it.
uint32_t BucketCount(size_t count) {
    return std::bit_floor(static_cast<uint32_t>(count));
}

FontCacheEntry& BucketOf(std::span<FontCacheEntry> entries, uint32_t hash) {
    return entries[hash & (BucketCount(entries.size()) - 1)];
}

// Links every entry again from its description, each bucket's chain in rising index order.
void RebuildIndex(std::span<FontCacheEntry> entries) {
    for (FontCacheEntry& entry : entries) {
        entry.hash = HashOf(entry.logFont);
        entry.nextInBucket = noEntry;
        entry.bucketHead = noEntry;
    }
    for (size_t index = entries.size(); index-- > 0;) {
        FontCacheEntry& head = BucketOf(entries, entries[index].hash);
        entries[index].nextInBucket = head.bucketHead;
        head.bucketHead = static_cast<int32_t>(index);
    }
}

// The entry of the description, noEntry, or brokenIndex when the links are not the ones this file keeps
// (an entry appended by other means): chains rise strictly and stay within the cache, so a walk ends.
int32_t WalkBucket(std::span<FontCacheEntry> entries, const LOGFONTA& description, uint32_t hash) {
    if (entries.empty()) return noEntry;
    const int32_t count = static_cast<int32_t>(entries.size());
    int32_t previous = noEntry;
    for (int32_t index = BucketOf(entries, hash).bucketHead; index != noEntry;
         index = entries[static_cast<size_t>(index)].nextInBucket) {
        if (index <= previous || index >= count) return brokenIndex;
        const FontCacheEntry& entry = entries[static_cast<size_t>(index)];
        if (entry.hash == hash && SameDescription(entry.logFont, description)) return index;
        previous = index;
    }
    return noEntry;
}

int32_t FindEntry(std::span<FontCacheEntry> entries, const LOGFONTA& description, uint32_t hash) {
    const int32_t found = WalkBucket(entries, description, hash);
    if (found != brokenIndex) return found;
    RebuildIndex(entries);
    return WalkBucket(entries, description, hash);
}

// Takes the entry just appended into the index; at every power of two the buckets double.
void IndexNewEntry(std::span<FontCacheEntry> entries) {
    const size_t last = entries.size() - 1;
    if (std::has_single_bit(entries.size())) {
        RebuildIndex(entries);
        return;
    }
    FontCacheEntry& head = BucketOf(entries, entries[last].hash);
    if (head.bucketHead == noEntry) {
        head.bucketHead = static_cast<int32_t>(last);
        return;
    }
    int32_t tail = head.bucketHead;
    while (entries[static_cast<size_t>(tail)].nextInBucket != noEntry)
        tail = entries[static_cast<size_t>(tail)].nextInBucket;
    entries[static_cast<size_t>(tail)].nextInBucket = static_cast<int32_t>(last);
}

// The style's size in half points, its sign kept.
int32_t HalfPointsOf(DocumentRecord* document, const StyleInfo* style) {
    return kxStylePointSize(document, style) >> 15;
}

// A script shift: `shift` device units, or that percentage of the font's height.
int16_t ScriptShift(const StyleInfo* style, int16_t shift) {
    if (style->shiftInPercent != 1) return shift;
    return static_cast<int16_t>((style->ascent + style->descent) * shift / 100);
}

void TakeMetrics(DocumentRecord* document, StyleInfo* style, const TEXTMETRICA& metrics) {
    style->ascent = static_cast<int16_t>(metrics.tmAscent);
    style->descent = static_cast<int16_t>(metrics.tmDescent);
    style->leading = Has(document->attributes, DocumentAttribute::noFontLeading)
                         ? 0
                         : static_cast<int16_t>(metrics.tmExternalLeading);
    style->overhang = metrics.tmOverhang;
}

void AddScriptShiftsAndDirection(DocumentRecord* document, StyleInfo* style, const FontInfo* font) {
    if (const int16_t superscript = AttributeWord(*style, StyleAttribute::superscript); superscript != 0)
        style->ascent = static_cast<int16_t>(style->ascent + ScriptShift(style, superscript));
    const bool complex = Has(font->charsetFlags, FontCharsetFlags::doubleByteWidths) ||
                         Has(font->charsetFlags, FontCharsetFlags::rightToLeft);
    Assign(style->flags, StyleFlags::complexScript, complex);
    Assign(style->flags, StyleFlags::rightToLeft, Has(font->charsetFlags, FontCharsetFlags::rightToLeft));
    if (const int16_t subscript = AttributeWord(*style, StyleAttribute::subscript); subscript != 0)
        style->descent = static_cast<int16_t>(style->descent + ScriptShift(style, subscript));
    if (!Has(document->attributes, DocumentAttribute::fixedLineHeight) &&
        AttributeWord(*style, StyleAttribute::doubleUnderline) != 0) {
        int16_t& room = AttributeWord(*style, StyleAttribute::overline) != 0 ? style->ascent : style->leading;
        room = static_cast<int16_t>(room + 2);
    }
}

// Whether the style's select-font procedure is known to select the style's own font and nothing else: the
// default one, for a style without a relative or nested size.
bool SelectsOwnFont(const StyleInfo* style) {
    const StyleSelectFontProc select = style->procs.selectFontProc;
    return (select == nullptr || select == kxDefaultStyleSelectFontProc) && style->fontHandle != nullptr &&
           AttributeWord(*style, StyleAttribute::relativeSize) == 0 &&
           AttributeWord(*style, StyleAttribute::nestedShrink) == 0;
}

// The vertical dots per inch of a display context (a window's, the screen's or a memory context), whose
// metrics for a font are those of every display context of that resolution; 0 for any other kind.
int32_t DisplayDotsPerInch(DeviceContext dc) {
    const DWORD kind = GetObjectType(dc);
    if (kind != OBJ_DC && kind != OBJ_MEMDC) return 0;
    if (GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY) return 0;
    return GetDeviceCaps(dc, LOGPIXELSY);
}

// The metrics of the style's own font on a display, as read when the font was first installed there. Only a
// context already in use is answered from them: installing on it puts its state back afterwards, so that
// reading the metrics again would leave no trace but the cost of selecting the font twice.
bool CachedMetrics(DocumentRecord* document, const StyleInfo* style, TEXTMETRICA* metrics) {
    const DeviceRecord& device = document->device;
    if (device.useCount == 0 || device.dc == nullptr || !SelectsOwnFont(style)) return false;
    const int32_t dotsPerInch = DisplayDotsPerInch(device.dc);
    if (dotsPerInch == 0) return false;
    return WithRecords<FontCacheEntry>(document->globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        const int32_t index = style->fontCacheIndex;
        if (index < 0 || static_cast<size_t>(index) >= entries.size()) return false;
        const FontCacheEntry& entry = entries[static_cast<size_t>(index)];
        if (!Has(entry.flags, FontCacheFlags::metricsMeasured) || entry.font != style->fontHandle ||
            entry.metricsDotsPerInch != dotsPerInch)
            return false;
        *metrics = entry.metrics;
        return true;
    });
}

// Keeps the metrics just read on `dc` with the style's font cache entry, when they are a display's metrics of
// the style's own font.
void KeepMetrics(EngineGlobals* globals, const StyleInfo* style, DeviceContext dc, const TEXTMETRICA& metrics) {
    if (!SelectsOwnFont(style)) return;
    const int32_t dotsPerInch = DisplayDotsPerInch(dc);
    if (dotsPerInch == 0) return;
    WithRecords<FontCacheEntry>(globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        const int32_t index = style->fontCacheIndex;
        if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
        FontCacheEntry& entry = entries[static_cast<size_t>(index)];
        if (entry.font != style->fontHandle) return;
        entry.metrics = metrics;
        entry.metricsDotsPerInch = dotsPerInch;
        entry.flags |= FontCacheFlags::metricsMeasured;
    });
}

// Whether `dc` holds `font` already. Selecting it again would change nothing, but a window system may look up
// its font settings at each selection; a metafile keeps every selection, so there it is always made.
bool HoldsFont(DeviceContext dc, FontHandle font) {
    const DWORD kind = GetObjectType(dc);
    return (kind == OBJ_DC || kind == OBJ_MEMDC) && GetCurrentObject(dc, OBJ_FONT) == font;
}

// The language information of a font record: asked of `query` for a face of this platform or one that was found.
template <typename Query>
void SetLanguageInfoFrom(FontInfo* font, Query&& query) {
    font->platformValue = 0x400;
    const bool thisPlatform = (font->platformCode & platformFamilyMask) == thisPlatformFamily;
    font->languageInfo = thisPlatform || !Has(font->flags, FontFlags::notFound) ? query() : 0;
}

// What the window system tells of the language of the style's font on `dc`, with the font selected there for
// the question and the previous one put back. A display context's answer is kept with the font's cache entry
// and given again for any display context of the same resolution.
int32_t LanguageInfoOf(EngineGlobals* globals, const StyleInfo& style, DeviceContext dc) {
    const int32_t dotsPerInch = style.fontHandle != nullptr ? DisplayDotsPerInch(dc) : 0;
    const auto withEntry = [&](auto&& work) {
        return WithRecords<FontCacheEntry>(globals->fontCache, [&](std::span<FontCacheEntry> entries) {
            const int32_t index = style.fontCacheIndex;
            const bool valid = dotsPerInch != 0 && index >= 0 && static_cast<size_t>(index) < entries.size() &&
                               entries[static_cast<size_t>(index)].font == style.fontHandle;
            return work(valid ? &entries[static_cast<size_t>(index)] : nullptr);
        });
    };
    int32_t answer = 0;
    const bool cached = withEntry([&](const FontCacheEntry* entry) {
        if (entry == nullptr || !Has(entry->flags, FontCacheFlags::languageMeasured) ||
            entry->languageDotsPerInch != dotsPerInch)
            return false;
        answer = entry->languageInfo;
        return true;
    });
    if (cached) return answer;
    const HGDIOBJ previous = SelectObject(dc, style.fontHandle);
    answer = static_cast<int32_t>(GetFontLanguageInfo(dc));
    SelectObject(dc, previous);
    withEntry([&](FontCacheEntry* entry) {
        if (entry == nullptr) return false;
        entry->languageInfo = answer;
        entry->languageDotsPerInch = dotsPerInch;
        entry->flags |= FontCacheFlags::languageMeasured;
        return true;
    });
    return answer;
}

// Runs the style's select-font procedure with the document's device as the current one.
void SelectOnDevice(DocumentRecord* document, DeviceRecord* device, const StyleInfo* style) {
    EngineGlobals* const globals = document->globals;
    DeviceRecord* const previous = globals->currentDevice;
    globals->currentDevice = device;
    kxSelectStyleFont(document, style);
    globals->currentDevice = previous;
}

// The face of the font selected in the document device's context, as a length-prefixed name.
void TakeDeviceFace(DocumentRecord* document, FontInfo* font) {
    char face[fontNameSize] = {};
    const DeviceContext dc = UseDeviceDC(&document->device);
    GetTextFaceA(dc, fontNameSize, face);
    UnuseDeviceDC(&document->device);
    const size_t length = strnlen(face, fontNameSize - 1);
    std::memcpy(font->name + 1, face, length);
    font->name[0] = static_cast<uint8_t>(length);
    std::fill(std::begin(font->name) + 1 + length, std::end(font->name), uint8_t{0});
}

// The face test of the init-font procedure: the name, else the alternate (an empty alternate names nothing).
void TestFaces(EngineGlobals* globals, FontInfo* font) {
    Clear(font->flags, FontFlags::notFound | FontFlags::systemFace);
    if (Has(font->flags, FontFlags::available) || kxFontExists(globals, font, 0) != 0) {
        font->flags |= FontFlags::available;
        return;
    }
    if (font->alternateName[0] != 0 && kxFontExists(globals, font, 1) != 0) {
        font->flags |= FontFlags::available | FontFlags::useAlternate;
        return;
    }
    font->flags |= FontFlags::notFound | FontFlags::systemFace;
}

}  // namespace

std::span<int32_t, fontCacheWidthCount> SharedWidthTable() {
    return sharedWidths;
}

void BoundFontNames(FontInfo* font) {
    BoundName(font->name);
    BoundName(font->alternateName);
}

void TerminatedFaceName(const uint8_t (&field)[fontNameSize], char (&face)[fontNameSize]) {
    const int length = std::min<int>(field[0], maxNameLength);
    std::memcpy(face, field + 1, length);
    std::fill(face + length, std::end(face), '\0');
}

LOGFONTA MakeStyleLogFont(DocumentRecord* document, const StyleInfo* style, const FontInfo* font) {
    LOGFONTA description{};
    const int32_t verticalDotsPerInch = HighHalf(document->resolution);
    description.lfHeight = -MulDiv(HalfPointsOf(document, style), verticalDotsPerInch, 144);
    description.lfWidth = WholePart(style->charWidth);
    description.lfWeight = AttributeWord(*style, StyleAttribute::bold) != 0 ? FW_BOLD : FW_NORMAL;
    description.lfItalic = AttributeWord(*style, StyleAttribute::italic) != 0 ? 1 : 0;
    description.lfUnderline = AttributeWord(*style, StyleAttribute::underline) != 0 ? 1 : 0;
    description.lfStrikeOut = AttributeWord(*style, StyleAttribute::strikeout) != 0 ? 1 : 0;
    description.lfCharSet = static_cast<BYTE>(font->charSet);
    description.lfOutPrecision = static_cast<BYTE>(font->outPrecision);
    description.lfClipPrecision = static_cast<BYTE>(font->clipPrecision);
    description.lfQuality = static_cast<BYTE>(font->quality);
    description.lfPitchAndFamily = static_cast<BYTE>(font->pitchAndFamily);
    CopyFaceName(Has(font->flags, FontFlags::useAlternate) ? font->alternateName : font->name, description.lfFaceName);
    return description;
}

void kxMakeStyleFont(DocumentRecord* document, StyleInfo* style, const FontInfo* font) {
    EngineGlobals* const globals = document->globals;
    FontCacheEntry entry{};
    entry.logFont = MakeStyleLogFont(document, style, font);
    entry.hash = HashOf(entry.logFont);
    FontHandle found = nullptr;
    const int32_t index = WithRecords<FontCacheEntry>(globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        const int32_t at = FindEntry(entries, entry.logFont, entry.hash);
        if (at >= 0) found = entries[static_cast<size_t>(at)].font;
        return at;
    });
    if (index >= 0) {
        style->fontHandle = found;
        style->fontCacheIndex = index;
        return;
    }
    entry.font = CreateFontIndirectA(&entry.logFont);
    entry.halfPoints = HalfPointsOf(document, style);
    entry.nextInBucket = noEntry;
    entry.bucketHead = noEntry;
    int32_t appended = noEntry;
    const FailureCode failure = Try(globals->memGlobals, [&] { appended = AppendRecord(globals->fontCache, &entry); });
    if (failure != FailureCode::none || appended < 0) {
        // No entry owns the font, so nothing else would ever delete it.
        DeleteObject(entry.font);
        if (failure != FailureCode::none) RaiseFailure(globals->memGlobals, failure, globals->fontCache);
        return;
    }
    WithRecords<FontCacheEntry>(globals->fontCache, [](std::span<FontCacheEntry> entries) { IndexNewEntry(entries); });
    style->fontHandle = entry.font;
    style->fontCacheIndex = appended;
}

void kxDefaultStyleInstallProc(DocumentRecord* document, StyleInfo* style, FontInfo* font) {
    // The font is made before the device context is taken, so that a failure to cache it holds no use.
    kxMakeStyleFont(document, style, font);
    TEXTMETRICA metrics{};
    if (!CachedMetrics(document, style, &metrics)) {
        int32_t savedId = 0;
        const DeviceContext dc = kxSaveDeviceState(document, &savedId);
        const FailureCode failure = Try(document->globals->memGlobals, [&] {
            // A record made by hand may carry no procedures; it selects as the default does.
            const StyleSelectFontProc select =
                style->procs.selectFontProc != nullptr ? style->procs.selectFontProc : kxDefaultStyleSelectFontProc;
            select(document, style, font, nullptr, 0, 0);
            GetTextMetricsA(dc, &metrics);
            KeepMetrics(document->globals, style, dc, metrics);
        });
        kxRestoreDeviceState(document, savedId);
        if (failure != FailureCode::none) {
            RaiseFailure(document->globals->memGlobals, failure, 0);
            return;
        }
    }
    TakeMetrics(document, style, metrics);
    AddScriptShiftsAndDirection(document, style, font);
}

void kxDefaultStyleSelectFontProc(DocumentRecord* document, StyleInfo* style, FontInfo* font, StyleInfo* drawnWith,
                                  int16_t overlayStyleId, Bool16 offscreen) {
    EngineGlobals* const globals = document->globals;
    StyleInfo changed{};
    const StyleInfo* used = style;
    if (overlayStyleId == 0) {
        if (AttributeWord(*style, StyleAttribute::relativeSize) != 0 ||
            AttributeWord(*style, StyleAttribute::nestedShrink) != 0) {
            changed = *style;
            changed.pointSize = kxStylePointSize(document, style);
            AttributeWord(changed, StyleAttribute::relativeSize) = 0;
            AttributeWord(changed, StyleAttribute::nestedShrink) = 0;
            const StyleInstallProc install =
                changed.procs.installProc != nullptr ? changed.procs.installProc : kxDefaultStyleInstallProc;
            install(document, &changed, font);
            used = &changed;
        }
    } else {
        FontInfo overlaidFont{};
        kxGetEffectiveStyle(document, &changed, style, &overlaidFont, overlayStyleId);
        kxMakeStyleFont(document, &changed, &overlaidFont);
        used = &changed;
    }
    SelectOnDevice(document, &document->device, used);
    if (offscreen != 0 && globals->defaultDevice.dc != nullptr) SelectOnDevice(document, &globals->defaultDevice, used);
    if (drawnWith != nullptr) *drawnWith = *used;
}

void kxSelectFontAtResolution(DocumentRecord* document, int16_t dotsPerInch, StyleWalk* walk) {
    // The style record is the table's: it keeps the font of the document's own resolution.
    StyleInfo* const style = walk->style;
    const int32_t resolution = document->resolution;
    const FontHandle fontHandle = style->fontHandle;
    const int32_t fontCacheIndex = style->fontCacheIndex;
    document->resolution = JoinHalves(dotsPerInch, dotsPerInch);
    const FailureCode failure = Try(document->globals->memGlobals, [&] {
        kxMakeStyleFont(document, style, walk->font);
        style->procs.selectFontProc(document, style, walk->font, &walk->effectiveStyle, walk->overlayStyleId, 1);
    });
    document->resolution = resolution;
    style->fontHandle = fontHandle;
    style->fontCacheIndex = fontCacheIndex;
    if (failure != FailureCode::none) RaiseFailure(document->globals->memGlobals, failure, 0);
}

void kxDefaultDocumentInitFontProc(DocumentRecord* document, FontInfo* font) {
    if (font->name[0] == 0) return;
    if (font->platformCode == 0) font->platformCode = defaultPlatformCode;
    Clear(font->flags, FontFlags::useAlternate);
    if (Has(font->flags, FontFlags::nameIsCString) || Has(font->flags, FontFlags::alternateIsCString))
        FontNamesFromCStrings(font);
    BoundFontNames(font);
    TestFaces(document->globals, font);
    if (font->quality == 0) font->quality = 1;
    if (font->name[0] == 0) TakeDeviceFace(document, font);
    kxFillFontCharsetInfo(document, font);
}

void kxFillFontCharsetInfo(DocumentRecord* document, FontInfo* font) {
    EngineGlobals* const globals = document->globals;
    StyleInfo scratch = globals->defaultStyle;
    scratch.procs.installProc(document, &scratch, font);
    kxMakeStyleFont(document, &scratch, font);
    const uint8_t charset = WithRecords<FontCacheEntry>(globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        return entries[static_cast<size_t>(scratch.fontCacheIndex)].logFont.lfCharSet;
    });
    const DeviceContext dc = UseDeviceDC(&document->device);
    font->codePage = static_cast<uint16_t>(GetACP());
    font->charsetFlags = static_cast<FontCharsetFlags>(charset);
    SetLanguageInfoFrom(font, [&] { return LanguageInfoOf(globals, scratch, dc); });
    if (font->charSet > 2) font->charsetFlags |= FontCharsetFlags::doubleByteWidths | FontCharsetFlags::doubleByteText;
    if (std::ranges::find(rightToLeftCharsets, font->charSet & 0xFFFF) != rightToLeftCharsets.end())
        font->charsetFlags |= FontCharsetFlags::rightToLeft;
    UnuseDeviceDC(&document->device);
}

void kxSetStyleCharWidths(DocumentRef documentRef, StyleInfo* style, const int32_t* widths) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        const auto equal = std::ranges::find_if(
            styles, [&](const StyleInfo& record) { return std::memcmp(&record, style, styleCompareBytes) == 0; });
        if (equal != styles.end()) equal->runtimeFlags |= StyleRuntimeFlags::hostCharWidths;
    });
    FontInfo font = WithRecords<FontInfo>(document->fonts, [&](std::span<FontInfo> fonts) {
        return *FontOfIndex(fonts.data(), static_cast<int32_t>(fonts.size()), style->fontIndex);
    });
    kxMakeStyleFont(document, style, &font);
    WithRecords<FontCacheEntry>(document->globals->fontCache, [&](std::span<FontCacheEntry> entries) {
        FontCacheEntry& entry = entries[static_cast<size_t>(style->fontCacheIndex)];
        std::copy_n(widths, fontCacheWidthCount, entry.widths);
        entry.flags |= FontCacheFlags::widthsMeasured;
    });
    UnuseMemory(documentRef);
}

int32_t kxStringWidth(DocumentRecord* document, const StyleInfo* style, uint8_t character) {
    const DeviceContext dc = document->globals->displayDC;
    const HGDIOBJ previous = SelectObject(dc, style->fontHandle);
    const int32_t width = kxTextWidth(dc, &character, 1);
    SelectObject(dc, previous);
    return width;
}

void kxSelectStyleFont(DocumentRecord* document, const StyleInfo* style) {
    DeviceRecord* const device = document->globals->currentDevice;
    const HGDIOBJ previous =
        HoldsFont(device->dc, style->fontHandle) ? style->fontHandle : SelectObject(device->dc, style->fontHandle);
    if (device->savedObject == nullptr) device->savedObject = previous;
    SetTextJustification(device->dc, 0, 0);
}

int16_t kxFontExists(EngineGlobals* globals, FontInfo* font, Bool16 useAlternate) {
    char face[fontNameSize];
    TerminatedFaceName(useAlternate != 0 ? font->alternateName : font->name, face);
    return EnumFontFamiliesA(globals->displayDC, face, TakeFaceDetails, reinterpret_cast<LPARAM>(font)) == enumerateOn
               ? 1
               : 0;
}

void SetFontLanguageInfo(FontInfo* font, DeviceContext dc) {
    SetLanguageInfoFrom(font, [&] { return static_cast<int32_t>(GetFontLanguageInfo(dc)); });
}

Fixed kxPointsToPixels(DocumentRef document, Fixed points) {
    const int32_t dotsPerInch = DocumentDotsPerInch(document);
    if (dotsPerInch == 0) return points;
    return kxRoundFixed(FixedMul(FixedRatio(dotsPerInch, 72), points));
}

Fixed kxPixelsToPoints(DocumentRef document, Fixed pixels) {
    const int32_t dotsPerInch = DocumentDotsPerInch(document);
    if (dotsPerInch == 0) return pixels;
    return FixedMul(FixedRatio(72, dotsPerInch), pixels);
}

void kxDefaultStyleAddNotifyProc(DocumentRecord*, DocumentRecord*, NotifyReason, MemoryRef, StyleInfo*) {}
void kxDefaultStyleRemoveNotifyProc(DocumentRecord*, EngineGlobals*, NotifyReason, MemoryRef, StyleInfo*) {}
void kxDefaultStylePrepareSaveProc(DocumentRecord*, StyleInfo*) {}

}  // namespace kx
