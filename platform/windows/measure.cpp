/*
 * Works out where each byte of a run stands, either as running positions or as single advances.
 * The style procedure cuts the run into pieces of one font, selects that font, has the piece
 * measured from 0 and then moves, types, swaps and scales the result in place. Measuring itself
 * goes one of two ways, by a table of character widths or by GDI's partial extents, and both
 * spread extra width in 16.16 fractions. Positions need one entry more than there are bytes, with
 * the start in the first; advances need one entry per byte. The walk's style changes during small
 * capitals and is put back at the end.
 */
#include "platform/windows/measure.h"

#include <windows.h>

#include <span>

#include "layout/pointing.h"
#include "memory/geometry.h"
#include "platform/windows/colors.h"
#include "platform/windows/devices.h"
#include "platform/windows/fonts.h"
#include "platform/windows/machine.h"
#include "platform/windows/style_routines.h"

namespace kx {
namespace {

constexpr int32_t maxExtent = 0x7FFF;

DeviceRecord* MeasuringDevice(DocumentRecord* document) {
    DeviceRecord* current = document->globals->currentDevice;
    // Like drawing, measuring uses the current device when one is set; the document's own device
    // stands in otherwise.
    return current != nullptr ? current : &document->device;
}

// Adds shares to a running 16.16 sum and hands out its whole pixels, keeping the fraction for the next byte.
struct ShareCarry {
    Fixed sum = 0;
    // Three shares of half a pixel answer 0, 1 and 0 and leave a half in the sum, so rounding
    // never builds up over a long run.
    int32_t Take(Fixed share) {
        sum += share;
        const int32_t whole = WholePart(sum);
        sum -= ToFixed(whole);
        return whole;
    }
};

// The shares one character takes: once the share per character, and the share per blank for a blank (or for
// every byte when the text has none), twice for a double-byte character.
Fixed CharacterShare(Fixed perBlank, Fixed perChar, int32_t breakCount, bool isBreak, bool doubleByte) {
    // With no blanks in the text, a perBlank of 0.5 and a perChar of 0, a double-byte character
    // takes 1.0 and a single byte 0.5. Once the text has blanks, a double-byte character takes
    // perChar alone.
    Fixed share = perChar;
    if (doubleByte) {
        if (breakCount == 0) share += 2 * perBlank;
    } else if (breakCount == 0 || isBreak) {
        share += perBlank;
    }
    return share;
}

bool LeadsPair(const FontInfo* font, FontCharsetFlags flag, const uint8_t* text, int32_t count, int32_t index) {
    // The index test makes sure a second byte exists, for the callers read and write the entry
    // after this one. A lead byte that ends the text is therefore measured as a single byte.
    return Has(font->charsetFlags, flag) && index < count - 1 && IsDBCSLeadByteEx(font->codePage, text[index]) != FALSE;
}

// The width table of the font cache entry of the walk's effective style, measured on first use (and into the
// shared table while a print device is in use). Leaves the cache in use; null for an index outside the cache.
const int32_t* UseWidthTable(EngineGlobals* globals, DeviceContext dc, const StyleWalk* walk) {
    // The table answered may lie inside the cache block, so the caller must call UnuseMemory on
    // the cache, but only when the answer is not null. The font must already be selected in dc,
    // because a first use measures it there.
    const int32_t index = walk->effectiveStyle.fontCacheIndex;
    if (globals->fontCache == nullptr || index < 0 || index >= GetMemorySize(globals->fontCache)) return nullptr;
    FontCacheEntry& entry = UseRecords<FontCacheEntry>(globals->fontCache)[static_cast<size_t>(index)];
    const auto measure = [&](int32_t* widths) {
        GetCharWidthA(dc, 0, fontCacheWidthCount - 1, reinterpret_cast<int*>(widths));
        // The two end characters take no room on the line, whatever width the font gives their
        // codes.
        widths[globals->lineEndChar & 0xFF] = 0;
        widths[globals->paragraphEndChar & 0xFF] = 0;
    };
    // The entry keeps its widths, so a font is measured for it once.
    if (!Has(entry.flags, FontCacheFlags::widthsMeasured)) {
        measure(entry.widths);
        entry.flags = entry.flags | FontCacheFlags::widthsMeasured;
    }
    // The shared table has no flag of its own: it is filled again at every call, and the next such
    // call overwrites it. Its reader must be done with it by then.
    if (Has(entry.flags, FontCacheFlags::printWidths)) {
        const std::span shared = SharedWidthTable();
        measure(shared.data());
        return shared.data();
    }
    return entry.widths;
}

// Whether the context's logical units are its device units already, so that measuring needs no change of its
// mapping: MM_TEXT, or a scaled mode whose window and viewport extents are equal. A window system may work out
// its whole mapping again at every change of mode, which costs more than the measuring.
bool MapsOneToOne(DeviceContext dc) {
    const int mode = GetMapMode(dc);
    if (mode == MM_TEXT) return true;
    // The modes with a fixed physical unit, such as MM_TWIPS, always need the change to MM_TEXT.
    if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return false;
    SIZE window{};
    SIZE viewport{};
    GetWindowExtEx(dc, &window);
    GetViewportExtEx(dc, &viewport);
    return window.cx == viewport.cx && window.cy == viewport.cy;
}

uint16_t TypeOfByte(const EngineGlobals* globals, uint8_t c) {
    if (c == ' ') return Raw(CharClass::blank);
    // Leaves early for ordinary characters, so the control codes in the globals are recognised
    // only below 0x20. A tab answers tab and control together; a code with no role, such as 1,
    // answers control alone.
    if (c >= 0x20) return 0;
    const auto control = [](CharClass role) { return Raw(role | CharClass::control); };
    if (c == globals->paragraphEndChar) return control(CharClass::paragraphEnd);
    if (c == globals->lineEndChar) return control(CharClass::lineEnd);
    if (c == globals->tabChar) return control(CharClass::tab);
    if (c == globals->containerBreakChar) return control(CharClass::containerBreak);
    if (c == globals->pageBreakChar) return control(CharClass::pageBreak);
    if (c == globals->softHyphenChar) return control(CharClass::softHyphen);
    return Raw(CharClass::control);
}

// Moves the positions after each soft hyphen by the hyphen's width less the soft hyphen's own advance. The
// piece's end position stays where it was: the line builder reads the positions as they come out.
void ShiftForSoftHyphens(DocumentRecord* document, DeviceContext dc, const uint8_t* text, int32_t count,
                         int32_t* positions) {
    const EngineGlobals* globals = document->globals;
    const ShortString& hyphen = globals->specialChars[static_cast<int>(SpecialChar::hyphen)];
    // Stays -1 until the first soft hyphen is met, so that text without one costs no GDI call.
    int32_t hyphenWidth = -1;
    int32_t shift = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Must be read before positions[i] moves: both entries still hold unshifted values here.
        // For positions 0, 6, 8, 14 with a soft hyphen second and a hyphen 4 wide, the advance is
        // 2, the shift becomes 2, and the result is 0, 6, 10, 14.
        const int32_t advance = positions[i + 1] - positions[i];
        positions[i] += shift;
        if (text[i] != globals->softHyphenChar) continue;
        if (hyphenWidth < 0) hyphenWidth = kxTextWidth(dc, hyphen.bytes, CharStringLength(&hyphen));
        shift += hyphenWidth - advance;
    }
}

// The style a piece of a small-capitals run is measured or drawn with: the run's own for capitals, else its
// companion, or the run's own again when the companion's index lies outside the style table.
StyleInfo* PieceStyle(DocumentRecord* document, StyleWalk* walk, StyleInfo* runStyle, bool capitals) {
    if (capitals) return runStyle;
    const int32_t companion = runStyle->smallCapsStyle;
    // The index may name no entry of the style table; the size counts its records.
    if (companion < 0 || companion >= GetMemorySize(document->styles)) return runStyle;
    return &walk->styleBase[companion];
}

}  // namespace

// In positions mode the caller puts the run's start in positions[0] and provides count + 1
// entries; in widths mode there are count entries and no start. Types may be null. The walk's font
// selection is left at the last piece's style.
void kxDefaultStyleMeasureProc(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t count,
                               int16_t extraWidth, RunPlace, int32_t* positions, uint16_t* types, int16_t mode, int32_t,
                               int16_t scalingCode, int16_t endCode) {
    StyleInfo* runStyle = walk->style;
    const bool widths = mode == measureWidths;
    if (Has(runStyle->flags, StyleFlags::invisible | StyleFlags::zeroWidth)) {
        // Hidden text has no extent: widths mode clears entries 0 to count - 1, positions mode
        // repeats the start in entries 1 to count.
        for (int32_t i = widths ? 0 : 1; i <= count - (widths ? 1 : 0); ++i) positions[i] = widths ? 0 : positions[0];
        if (types != nullptr)
            for (int32_t i = 0; i < count; ++i) types[i] = 0;
        return;
    }
    // The transformed text is read at the same indices as the original, and is used for widths
    // alone. Types, blanks and soft hyphens are still taken from the original bytes.
    const MemoryRef transformed = kxCaseTransformText(document, runStyle, text, count);
    const uint8_t* measured = transformed != nullptr ? static_cast<const uint8_t*>(UseMemory(transformed)) : text;

    Fixed perBlank = 0;
    Fixed perChar = 0;
    SpreadExtraWidth(text, count, extraWidth, 0, &perBlank, &perChar);
    DeviceRecord* device = &document->device;
    const DeviceContext documentDC = UseDeviceDC(device);
    // Counted over the whole run and not per piece, so that a piece without blanks does not give
    // every byte the blank's share when the run has blanks elsewhere.
    const int32_t breakCount = kxCountBreakChars(documentDC, text, count, blankByte);

    const bool smallCaps = AttributeWord(*runStyle, StyleAttribute::smallCaps) != 0;
    const bool swapsDirection = !widths && mode != 0 && kxSystemDirection(document) == 1 &&
                                Has(walk->font->charsetFlags, FontCharsetFlags::rightToLeft);
    const int32_t factor = document->device.scale.factor;
    for (int32_t start = 0; start < count;) {
        int32_t length = count - start;
        StyleInfo* pieceStyle = runStyle;
        // Each pass takes the longest stretch of one case: "ABcd" is measured as "AB" in the run's
        // own style and "cd" in its companion.
        if (smallCaps) {
            CharClass caseBit{};
            length = CountSameCaseRun(document, walk, text + start, 0, count - start, &caseBit);
            pieceStyle = PieceStyle(document, walk, runStyle, Has(caseBit, CharClass::upperCase));
            // The measuring procedures read the style through the walk, so it must name the
            // piece's style until the loop is done.
            walk->style = pieceStyle;
        }
        // Must come before measuring: GDI measures with the selected font, and the width table is
        // found through the effective style handed over here.
        pieceStyle->procs.selectFontProc(document, pieceStyle, walk->font, &walk->effectiveStyle, walk->overlayStyleId,
                                         0);
        int32_t* piece = positions + start;
        // Measuring writes 0 into the first entry, so the start is kept here and added back to
        // every entry below. The piece's end entry is also the next piece's first, which is how
        // the start travels on: a piece from 10 that is 14 wide starts the next at 24.
        const int32_t startX = piece[0];
        kxMeasureChars(document, mode, measured + start, length, perBlank, perChar, breakCount, piece, walk);
        if (!widths)
            for (int32_t i = length; i >= 0; --i) piece[i] += startX;
        if (types != nullptr)
            for (int32_t i = length - 1; i >= 0; --i)
                types[start + i] =
                    runStyle->extraBytesPerChar != 0 ? 0 : TypeOfByte(document->globals, text[start + i]);
        // Runs after the types are stored and before any swap or scaling, since it needs rising
        // positions in device pixels.
        if (!widths && types != nullptr && runStyle->extraBytesPerChar == 0)
            ShiftForSoftHyphens(document, documentDC, text + start, length, piece);
        // For right-to-left text the first entry takes the end: 0 to 30 becomes 30 in front, and a
        // complete swap also puts 0 at the end. The entries between are left alone.
        if (swapsDirection) {
            const int32_t first = piece[0];
            piece[0] = piece[length];
            if (endCode == completeSwap) piece[length] = first;
        }
        if (scalingCode == scaleToDocument && !widths && factor != 0) {
            // Copied first, because the loop's first step hands piece[0] itself to ScaleLong. The
            // negated factor undoes the view's scaling; a factor of 0 means there is none.
            const int32_t origin = piece[0];
            for (int32_t i = 0; i <= length; ++i) ScaleLong(-factor, origin, &piece[i]);
        }
        start += length;
    }
    // Undoes the piece styles set in the loop, so the caller finds the run's style in the walk
    // again.
    walk->style = runStyle;
    UnuseDeviceDC(device);
    if (transformed != nullptr) UnuseMemory(transformed);
}

// Start-up picks the sixteen-bit mode on Win32s alone; that mode and an unset one of 0 use the
// width table, every other mode uses GDI's extents. Both ways start from 0 and take the same
// arguments.
void kxMeasureChars(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                    Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk) {
    const MeasureMode measureMode = document->globals->measureMode;
    if (measureMode == MeasureMode::sixteenBitHost || Raw(measureMode) == 0) {
        kxMeasureCharsByTable(document, mode, text, count, perBlank, perChar, breakCount, positions, walk);
    } else {
        kxMeasureCharsByExtent(document, mode, text, count, perBlank, perChar, breakCount, positions, walk);
    }
}

void kxMeasureCharsByTable(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                           Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk) {
    EngineGlobals* globals = document->globals;
    DeviceRecord* device = MeasuringDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const int32_t* table = UseWidthTable(globals, dc, walk);
    std::array<int32_t, fontCacheWidthCount> ownTable{};
    // No cache entry belongs to this style, so the widths are read into a local table and the
    // cache is not in use.
    if (table == nullptr) {
        GetCharWidthA(dc, 0, fontCacheWidthCount - 1, reinterpret_cast<int*>(ownTable.data()));
        table = ownTable.data();
    }
    const FontInfo* font = walk->font;
    const auto doubleWidth = [&](int32_t i) { return kxTextWidth(dc, text + i, 2); };
    ShareCarry carry;
    if (mode == measureWidths) {
        for (int32_t i = 0; i < count;) {
            if (LeadsPair(font, FontCharsetFlags::doubleByteWidths, text, count, i)) {
                // The lead byte gets 0 and the trail byte the whole width, so the sum of the
                // advances stays right.
                positions[i] = 0;
                positions[i + 1] =
                    doubleWidth(i) + carry.Take(CharacterShare(perBlank, perChar, breakCount, false, true));
                i += 2;
            } else {
                const bool isBreak = text[i] == blankByte;
                positions[i] =
                    table[text[i]] + carry.Take(CharacterShare(perBlank, perChar, breakCount, isBreak, false));
                i += 1;
            }
        }
    } else {
        // GDI's overhang is extra width added to synthesised fonts. Taking it from each
        // character's share keeps it from being counted at every one: with an overhang of 1 and no
        // extra width, a table width of 7 advances 6.
        const Fixed lowered = perChar - ToFixed(metrics.tmOverhang);
        int32_t x = 0;
        for (int32_t i = 0; i < count;) {
            positions[i] = x;
            if (LeadsPair(font, FontCharsetFlags::doubleByteWidths, text, count, i)) {
                const int32_t width =
                    doubleWidth(i) + carry.Take(CharacterShare(perBlank, lowered, breakCount, false, true));
                x += width;
                // Puts the trail byte's position in the middle of its character: one that runs
                // from 7 to 20 is 13 wide, so the entry is 20 - 6 = 14.
                positions[i + 1] = x - width / 2;
                i += 2;
            } else {
                const bool isBreak = text[i] == blankByte;
                x += table[text[i]] + carry.Take(CharacterShare(perBlank, lowered, breakCount, isBreak, false));
                i += 1;
            }
        }
        positions[count] = x;
    }
    // UseWidthTable left the cache in use unless it answered null, in which case the local table
    // was taken.
    if (table != ownTable.data() && globals->fontCache != nullptr) UnuseMemory(globals->fontCache);
    UnuseDeviceDC(device);
}

void kxMeasureCharsByExtent(DocumentRecord* document, int16_t mode, const uint8_t* text, int32_t count, Fixed perBlank,
                            Fixed perChar, int32_t breakCount, int32_t* positions, StyleWalk* walk) {
    EngineGlobals* globals = document->globals;
    DeviceRecord* device = MeasuringDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    // Widths must come out in pixels. A result of 0 also means that there is no mode to put back
    // at the end.
    const int previousMode = MapsOneToOne(dc) ? 0 : SetMapMode(dc, MM_TEXT);
    // GDI adds justification still set in the context to the extents it answers; the extra width
    // is added by hand below, so it is cleared here.
    SetTextJustification(dc, 0, 0);
    const bool widths = mode == measureWidths;
    // The partial extents: ends[i] is where byte i ends. In widths mode they are built in the caller's array,
    // which has no room for the start position, and turned into advances in place.
    int32_t* ends = widths ? positions : positions + 1;
    if (!widths) positions[0] = 0;
    if (!Has(walk->style->runtimeFlags, StyleRuntimeFlags::hostCharWidths)) {
        SIZE size{};
        // With a null fit pointer GDI ignores the maximum extent and fills an entry for every
        // byte.
        if (count > 0)
            GetTextExtentExPointA(dc, reinterpret_cast<LPCSTR>(text), count, maxExtent, nullptr,
                                  reinterpret_cast<int*>(ends), &size);
    } else {
        const int32_t* table = UseWidthTable(globals, dc, walk);
        int32_t x = 0;
        // Running sums give the table the same form as GDI's partial extents, so the code below
        // serves both.
        for (int32_t i = 0; i < count; ++i) ends[i] = x += table != nullptr ? table[text[i]] : 0;
        if (table != nullptr) UnuseMemory(globals->fontCache);
    }
    const FontInfo* font = walk->font;
    ShareCarry carry;
    if (widths) {
        // Holds the last end as measured, because the entry it came from has already been turned
        // into an advance. Ends of 7, 13 and 20 become 7, 6 and 7.
        int32_t previous = 0;
        for (int32_t i = 0; i < count;) {
            if (LeadsPair(font, FontCharsetFlags::doubleByteText, text, count, i)) {
                const int32_t end = ends[i + 1];
                ends[i] = 0;
                ends[i + 1] = end - previous + carry.Take(CharacterShare(perBlank, perChar, breakCount, false, true));
                previous = end;
                i += 2;
            } else {
                const int32_t end = ends[i];
                const bool isBreak = text[i] == blankByte;
                ends[i] = end - previous + carry.Take(CharacterShare(perBlank, perChar, breakCount, isBreak, false));
                previous = end;
                i += 1;
            }
        }
    } else if (perBlank != 0 || perChar != 0) {
        // Carries the shares of the characters before byte i, so the first entry does not move.
        // With half a pixel per character, 0, 7, 13, 20 becomes 0, 7, 14, 21. Both bytes of a pair
        // move alike.
        Fixed extra = 0;
        for (int32_t i = 0; i < count;) {
            const bool pair = LeadsPair(font, FontCharsetFlags::doubleByteText, text, count, i);
            positions[i] += WholePart(extra);
            if (pair) positions[i + 1] += WholePart(extra);
            extra += CharacterShare(perBlank, perChar, breakCount, text[i] == blankByte, pair);
            i += pair ? 2 : 1;
        }
        positions[count] += WholePart(extra);
    }
    if (previousMode != 0) SetMapMode(dc, previousMode);
    UnuseDeviceDC(device);
}

// Measures with whatever font is selected in the context, so a caller must select it first.
int16_t kxTextWidth(DeviceContext dc, const uint8_t* text, int32_t length) {
    SIZE size{};
    GetTextExtentPoint32A(dc, reinterpret_cast<LPCSTR>(text), length, &size);
    return static_cast<int16_t>(size.cx);
}

int32_t kxCountBreakChars(DeviceContext dc, const uint8_t* text, int32_t length, uint8_t character) {
    // A character of 0 asks for the break character of the selected font.
    if (character == 0) {
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        character = metrics.tmBreakChar;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i)
        if (text[i] == character) ++count;
    return count;
}

int32_t kxScaledWidthError(DocumentRecord* document, StyleWalk* walk, const uint8_t* text, int32_t length,
                           int16_t* scaled, int32_t* unused) {
    *unused = 0;
    const int32_t factor = document->device.scale.factor;
    // An unscaled view or an empty text has no error to work out, and *scaled tells the caller so.
    if (factor == 0 || length == 0) {
        *scaled = 0;
        return 0;
    }
    *scaled = 1;
    DeviceRecord* device = MeasuringDevice(document);
    const DeviceContext dc = UseDeviceDC(device);
    // Must be measured before the font changes below. The answer is this width scaled up, less the
    // width in a font made for the scaled resolution: 100 scaled to 150, against a measured 147,
    // gives 3.
    int32_t natural = kxTextWidth(dc, text, length);
    ScaleLong(factor, 0, &natural);
    int32_t resolution = HighHalf(document->resolution);
    ScaleLong(factor, 0, &resolution);
    kxSelectFontAtResolution(document, static_cast<int16_t>(resolution), walk);
    const int32_t atScale = kxTextWidth(dc, text, length);
    // Puts the run's own font back in place of the one selected at the scaled resolution.
    walk->style->procs.selectFontProc(document, walk->style, walk->font, &walk->effectiveStyle, walk->overlayStyleId,
                                      0);
    UnuseDeviceDC(device);
    return natural - atScale;
}

}  // namespace kx
