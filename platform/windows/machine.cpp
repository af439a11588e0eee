#include "platform/windows/machine.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kxtext/geometry.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/purge.h"
#include "platform/windows/devices.h"
#include "platform/windows/fonts.h"

namespace kx {
namespace {

// The marks and typographic characters, by SpecialChar, in code page 1252.
constexpr std::array<uint8_t, specialCharCount> specialCharacters = {
    0x2D, 0x2E, 0xB6, 0xB5, 0x95, 0xB5, 0xA5, 0xA5, 0x2E, 0x27, 0x22, 0x91, 0x92, 0x93, 0x94, 0x85, 0x83,
};
constexpr uint8_t bulletCharacter = 0x95;

constexpr EngineColor white{0xFFFF, 0xFFFF, 0xFFFF, 0};
constexpr EngineColor markColor{0xC000, 0xC000, 0, 0};

constexpr int16_t fontCacheExtend = 4;
constexpr int16_t charPositionExtend = 128;

// The character sets written right to left, or shaped: Hebrew, Arabic and Thai.
constexpr std::array<uint16_t, 3> rightToLeftCharsets = {177, 178, 222};

void StoreConstants(EngineGlobals* globals) {
    globals->offscreenBudget = 48000;
    globals->maxBlockSize = 4096;
    globals->minLineWidth = 16;
    globals->defaultTabSpacing = 24;
    globals->paragraphEndChar = 13;
    globals->lineEndChar = 10;
    globals->tabChar = 9;
    globals->softHyphenChar = 31;
    globals->backspaceChar = 8;
    globals->pageBreakChar = 12;
    globals->containerBreakChar = 14;
    globals->leftArrowChar = 28;
    globals->rightArrowChar = 29;
    globals->upArrowChar = 30;
    globals->downArrowChar = 31;
    globals->deleteChar = 127;
    globals->escapeChar = 27;
    globals->styleColorDefault = markColor;
}

MeasureMode MeasureModeOfSystem() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32s) return MeasureMode::sixteenBitHost;
    return MeasureMode::standard;
}

void StoreCharStrings(EngineGlobals* globals) {
    for (int index = 0; index < specialCharCount; ++index)
        SetCharString(&globals->specialChars[index], specialCharacters[index]);
    SetCharString(&globals->bulletString, bulletCharacter);
}

// The display's face as a length-prefixed name with a zero after it.
void TakeDisplayFace(DeviceContext dc, FontInfo* font) {
    char face[fontNameSize] = {};
    // At most 62 characters and their zero, so that the length byte fits in front.
    GetTextFaceA(dc, fontNameSize - 1, face);
    const size_t length = strnlen(face, fontNameSize - 2);
    std::memcpy(font->name + 1, face, length);
    font->name[0] = static_cast<uint8_t>(length);
    font->name[length + 1] = 0;
}

// The storage kxMachineInit allocates, released again; for the failure path and for shut-down.
void ReleaseMachine(EngineGlobals* globals) {
    if (globals->displayDC != nullptr) {
        DeleteDC(globals->displayDC);
        globals->displayDC = nullptr;
    }
    if (globals->fontCache != nullptr) {
        // The cache is kept out of purges; should it still be unreadable, its fonts are lost to the process,
        // for shut-down must not fail.
        static_cast<void>(Try(globals->memGlobals, [&] {
            WithRecords<FontCacheEntry>(globals->fontCache, [](std::span<FontCacheEntry> entries) {
                for (const FontCacheEntry& entry : entries)
                    if (entry.font != nullptr) DeleteObject(entry.font);
            });
        }));
        globals->fontCache = DisposeMemory(globals->fontCache);
    }
    // The mark font is one of the cache's fonts, deleted with them above.
    globals->markFont = nullptr;
    kxCloseDevice(globals, &globals->defaultDevice);
    if (globals->currentDevice == &globals->defaultDevice) globals->currentDevice = nullptr;
    globals->defaultDevice = {};
    if (globals->emptyShape != nullptr) globals->emptyShape = DisposeMemory(globals->emptyShape);
    if (globals->charPositionBuffer != nullptr)
        globals->charPositionBuffer = DisposeMemory(globals->charPositionBuffer);
}

}  // namespace

void SetCharString(ShortString* string, uint8_t character) {
    *string = {1, {character, 0, 0}};
}

uint16_t CharStringLength(const ShortString* string) {
    return string->length;
}

uint16_t CharStringCode(const ShortString* string) {
    if (string->length > 1) return static_cast<uint16_t>(string->bytes[0] << 8 | string->bytes[1]);
    return string->bytes[0];
}

void kxInitDefaultFontInfo(EngineGlobals* globals, FontInfo* font) {
    font->flags = FontFlags::available;
    font->platformCode = defaultPlatformCode;
    // Only for the precisions, quality and character set that the enumeration leaves in the record.
    kxFontExists(globals, font, 0);
    if (font->quality == 0) font->quality = 1;
    if (font->charSet == 0) font->charSet = 1;
    if (font->name[0] == 0) TakeDisplayFace(globals->displayDC, font);
    font->codePage = static_cast<uint16_t>(GetConsoleOutputCP());
    font->charsetFlags = static_cast<FontCharsetFlags>(GetTextCharset(globals->displayDC)) & FontCharsetFlags::charset;
    font->flags |= FontFlags::systemFace;
    SetFontLanguageInfo(font, globals->displayDC);
    if (font->charSet > 2) font->charsetFlags |= FontCharsetFlags::doubleByteText;
    const uint16_t charset = Raw(font->charsetFlags & FontCharsetFlags::charset);
    if (std::ranges::find(rightToLeftCharsets, charset) != rightToLeftCharsets.end())
        font->charsetFlags |= FontCharsetFlags::rightToLeft;
}

void kxInitDefaultStyleInfo(EngineGlobals*, StyleInfo* style, const FontInfo*) {
    const StyleProcs procs = style->procs;
    *style = {};
    style->procs = procs;
    style->backColor = white;
    style->pointSize = ToFixed(12);
}

void kxInitDefaultParInfo(EngineGlobals* globals, ParInfo* par) {
    const ParProcs procs = par->procs;
    *par = {};
    par->procs = procs;
    par->tabSpacing = globals->defaultTabSpacing;
}

void kxMachineInit(EngineGlobals* globals) {
    MemoryGlobals* const memory = globals->memGlobals;
    StoreConstants(globals);
    globals->measureMode = MeasureModeOfSystem();
    StoreCharStrings(globals);
    globals->displayDC = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    kxInitDefaultFontInfo(globals, &globals->defaultFont);
    kxInitDefaultStyleInfo(globals, &globals->defaultStyle, &globals->defaultFont);
    kxInitDefaultParInfo(globals, &globals->defaultPar);
    globals->defaultBackColor = white;
    globals->defaultBackColor2 = globals->defaultBackColor;
    globals->fivePointsInPixels = MulDiv(5, GetDeviceCaps(globals->displayDC, LOGPIXELSX), 72);
    globals->offscreenActive = OffscreenMode::none;
    // The empty shape is made under the frame too, so that its failure releases what came before.
    const FailureCode failure = Try(memory, [&] {
        globals->windowsVersion = GetVersion();
        globals->fontCache = kxAllocateNewRef(memory, sizeof(FontCacheEntry), 0, fontCacheExtend, 0);
        // Its fonts are deleted through it at shut-down, which must not depend on reading it back.
        SetMemoryPurge(globals->fontCache, PurgePriority::never, false);
        globals->charPositionBuffer = kxAllocateNewRef(memory, sizeof(int32_t), 0, charPositionExtend, 0);
        kxInitDeviceRecord(globals, nullptr, nullptr, &globals->defaultDevice);
        globals->emptyShape = kxRectToShape(memory, nullptr);
    });
    if (failure != FailureCode::none) {
        ReleaseMachine(globals);
        RaiseFailure(memory, FailureCode::outOfMemory, 0);
    }
}

void kxMachineShutdown(EngineGlobals* globals) {
    ReleaseMachine(globals);
}

}  // namespace kx
