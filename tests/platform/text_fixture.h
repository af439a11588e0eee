// A document, its device, styles and a style walk built by hand over a device context of the stand-in, for the
// tests of measuring, drawing and character classes. Fonts are picked by style: a style's point size (whole
// points) is the font's cell height in pixels, its bold word makes the font bold, its font record gives the
// character set.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kxtext/engine.h"
#include "kxtext/link.h"
#include "kxtext/runs.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/char_classes.h"
#include "platform/windows/draw_text.h"
#include "platform/windows/fonts.h"
#include "platform/windows/machine.h"
#include "platform/windows/measure.h"
#include "support/engine_fixture.h"

namespace kx::testing {

// The static inside an inline function is one list for the whole test program, so fonts made
// through any file that includes this header are found at teardown.
inline std::vector<HFONT>& TestFonts() {
    static std::vector<HFONT> fonts;
    return fonts;
}

// Takes the place of the engine's font selection. It makes a new font on each call and leaves it
// selected; none can be deleted here, because a font must not be deleted while a device context
// holds it.
inline void TestSelectFont(DocumentRecord* document, StyleInfo* style, FontInfo* font, StyleInfo* drawnWith, int16_t,
                           Bool16) {
    // The caller may pass the style itself, or null when it does not want the copy.
    if (drawnWith != nullptr && drawnWith != style) *drawnWith = *style;
    LOGFONTA description{};
    // A positive height asks for the cell height; a negative one would ask for the character
    // height and change the measured widths.
    description.lfHeight = WholePart(style->pointSize);
    description.lfWeight = AttributeWord(*style, StyleAttribute::bold) != 0 ? FW_BOLD : FW_NORMAL;
    description.lfCharSet = static_cast<BYTE>(font->charSet);
    HFONT made = CreateFontIndirectA(&description);
    TestFonts().push_back(made);
    DeviceRecord* device = document->globals->currentDevice;
    // The device's own dc is taken only while the device is in use. In this fixture only displayDC
    // is set, so a device that nobody has opened leads to dc.
    SelectObject(device->useCount > 0 ? device->dc : device->displayDC, made);
}

// Hands the classes back unchanged, so tests see them as the engine worked them out.
inline CharClass PassClasses(DocumentRecord*, const uint8_t*, int16_t, StyleInfo*, FontInfo*, CharClass classes) {
    return classes;
}

// Three styles share one font record, and the walk starts on style 0 at offset 0. The measuring,
// drawing and character procedures are the engine's defaults; only the choice of font and the
// device preparation are replaced.
class TextFixture : public EngineFixture {
protected:
    static constexpr int styleCount = 3;

    void StartEngine() override {
        EngineFixture::StartEngine();
        globals = std::make_unique<EngineGlobals>();
        document = std::make_unique<DocumentRecord>();
        EngineGlobals& g = *globals;
        // Set before the document is built, since the blocks and the current device below are
        // reached through these globals.
        g.memGlobals = &memory;
        g.paragraphEndChar = 13;
        g.lineEndChar = 10;
        g.tabChar = 9;
        g.softHyphenChar = 31;
        g.pageBreakChar = 12;
        g.containerBreakChar = 14;
        g.deleteChar = 127;
        // Read by index up to specialCharCount, so it must have an entry for each special
        // character, in the order of globals.specialChars.
        const uint8_t specials[] = {'-',  '.', 0xB6, 0xAC, 0xA4, 0xA7, 0xA7, 0xA7, 0xB7,
                                    '\'', '"', 0x91, 0x92, 0x93, 0x94, 0x85, 0x83};
        for (int i = 0; i < specialCharCount; ++i) SetCharString(&g.specialChars[i], specials[i]);
        g.defaultBackColor2 = {0xFFFF, 0xFFFF, 0xFFFF, 0};
        g.measureMode = MeasureMode::standard;
        // One entry per style, to match the cache index each style is given below; fewer entries
        // would put an index outside the table.
        g.fontCache = kxAllocateNewRef(&memory, sizeof(FontCacheEntry), styleCount, 0, 1);
        // Starts with no positions, as the scratch text further down starts with no bytes, so the
        // engine has to size both before using them.
        g.charPositionBuffer = kxAllocateNewRef(&memory, sizeof(int32_t), 0, 16, 1);
        dc = CreateCompatibleDC(nullptr);
        DocumentRecord& d = *document;
        d.globals = globals.get();
        d.device.displayDC = dc;
        d.pageColor = g.defaultBackColor2;
        // TestSelectFont finds the dc through this pointer, so it has to be set before any font is
        // selected.
        g.currentDevice = &d.device;
        d.styles = kxAllocateNewRef(&memory, sizeof(StyleInfo), styleCount, 0, 1);
        d.fonts = kxAllocateNewRef(&memory, sizeof(FontInfo), 1, 0, 1);
        d.scratchText = kxAllocateNewRef(&memory, 1, 0, 16, 0);
        d.procs.lineBreakClassProc = PassClasses;
        d.procs.charTypeProc = kxDefaultDocumentCharTypeProc;
        // The device is current already: measuring for a drawing needs nothing prepared.
        d.procs.prepareDeviceProc = [](DocumentRecord*, PrepareDeviceVerb, DeviceRecord*, const EngineColor*) {};
        // The tables never grow here, so their records stay where they are without being held in use.
        walk.styleBase = UseRecords<StyleInfo>(d.styles).data();
        walk.fontBase = UseRecords<FontInfo>(d.fonts).data();
        UnuseMemory(d.styles);
        UnuseMemory(d.fonts);
        for (int i = 0; i < styleCount; ++i) {
            StyleInfo& style = walk.styleBase[i];
            style.pointSize = ToFixed(16);
            style.fontCacheIndex = i;  // each style its own entry, whatever its size
            style.backColor = g.defaultBackColor2;
            // Small-capitals pieces are measured and drawn with style 1, whose size is lowered to
            // 12 below while the others stay at 16.
            style.smallCapsStyle = 1;
            style.procs.selectFontProc = TestSelectFont;
            style.procs.charInfoProc = kxDefaultStyleCharInfoProc;
            style.procs.measureProc = kxDefaultStyleMeasureProc;
            style.procs.drawProc = kxDefaultStyleDrawProc;
        }
        walk.styleBase[1].pointSize = ToFixed(12);
        walk.style = &walk.styleBase[0];
        walk.font = &walk.fontBase[0];
        // A copy, not a pointer: a later change to styleBase[0] does not reach it until
        // TestSelectFont is called with it as drawnWith.
        walk.effectiveStyle = *walk.style;
        walk.doc = &d;
        runs[0] = {0, 0, 0};
        // The second run only marks where the first ends. It starts at 1000, two past the text
        // length of 998, so no offset in the text leaves the first run.
        runs[1] = {1000, 0, 0};
        walk.styleRun = &runs[0];
        walk.nextStyleRun = &runs[1];
        walk.textLength = 998;
        // Empty link lists: each only its terminator.
        for (MemoryRef* list : {&d.sourceLinks, &d.targetLinks}) {
            *list = kxAllocateNewRef(&memory, sizeof(HyperlinkRecord), 1, 0, 1);
            auto* terminator = static_cast<HyperlinkRecord*>(UseMemory(*list));
            // Start and end both lie at 998 + 2 = 1000, beyond the text, so the walk never finds
            // itself inside a link.
            terminator->startOffset = terminator->endOffset = walk.textLength + 2;
            UnuseMemory(*list);
        }
        // The pointers outlive the use of the blocks, which holds only as long as no test makes
        // the lists grow.
        walk.sourceLinkBase = walk.sourceLink = static_cast<HyperlinkRecord*>(UseMemory(d.sourceLinks));
        walk.targetLinkBase = walk.targetLink = static_cast<HyperlinkRecord*>(UseMemory(d.targetLinks));
        UnuseMemory(d.sourceLinks);
        UnuseMemory(d.targetLinks);
    }

    void StopEngine() override {
        // The selected font has to be out of the dc before the loop deletes it, or the delete
        // fails and the font leaks.
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        for (HFONT font : TestFonts()) DeleteObject(font);
        // The list outlives the fixture, so stale handles would be deleted again after the next
        // test.
        TestFonts().clear();
        DeleteDC(dc);
        DocumentRecord& d = *document;
        // The blocks belong to the memory that EngineFixture takes down, so they go first.
        for (MemoryRef block : {d.styles, d.fonts, d.scratchText, d.sourceLinks, d.targetLinks, globals->fontCache,
                                globals->charPositionBuffer})
            DisposeMemory(block);
        EngineFixture::StopEngine();
    }

    // Makes the walk's font a double-byte one of code page 932.
    void UseJapaneseFont() {
        // Changes the shared font record, so all the styles that use font 0 follow. The character
        // set takes effect only when TestSelectFont next makes a font.
        FontInfo& font = *walk.font;
        font.charSet = SHIFTJIS_CHARSET;
        font.codePage = 932;
        font.platformValue = 0x411;
        font.charsetFlags = FontCharsetFlags::doubleByteText | FontCharsetFlags::doubleByteWidths;
    }

    std::vector<int32_t> Measure(const std::vector<uint8_t>& text, int32_t start = 0, int16_t mode = 1,
                                 uint16_t* types = nullptr) {
        // One more position than bytes: the first is the given start and the procedure fills in
        // those after it. Three bytes from 50 give four positions, the last being the end of the
        // run.
        std::vector<int32_t> positions(text.size() + 1, 0);
        positions[0] = start;
        kxDefaultStyleMeasureProc(document.get(), &walk, text.data(), static_cast<int32_t>(text.size()), 0,
                                  RunPlace::only, positions.data(), types, mode, 0, 0, 0);
        // Widths come one per byte, so the extra last element is not a result.
        if (mode == measureWidths) positions.pop_back();
        return positions;
    }

    std::unique_ptr<EngineGlobals> globals;
    std::unique_ptr<DocumentRecord> document;
    StyleWalk walk{};
    FormatRun runs[2]{};
    HDC dc = nullptr;
};

// The length stops at the terminating zero, which is not copied; a text with a zero inside has to
// be built another way.
inline std::vector<uint8_t> Bytes(const char* text) {
    return {text, text + std::char_traits<char>::length(text)};
}

}  // namespace kx::testing
