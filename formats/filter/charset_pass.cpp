// Fonts and bytes that come from a Macintosh source, adapted to the window system's side.
#include "formats/filter/charset_pass.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/formats/runs.h"
#include "document/text/blocks.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_filter.h"
#include "kxtext/engine.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {

// Sorted by first byte; the empty entry ends the list.
extern const char macFontNameMap[] =
    "Avant Garde[Arial]\0"
    "Bookman[Times New Roman]\0"
    "Chicago[FixedSys]\0"
    "Courier[Courier New]\0"
    "Geneva[MS Sans Serif]\0"
    "Helvetica[Arial]\0"
    "Monaco[Courier New]\0"
    "N Helvetic*[Arial]\0"
    "New York[MS Serif]\0"
    "Palatino[Arial]\0"
    "Symbol[WingDings]\0"
    "Times[Times New Roman]\0"
    "Zapf Chancery[Script]\0"
    "Zapf Dingbats[WingDings]\0";

// Mac Roman 0xD0 is the en dash (Windows 0x96) and 0xD1 the em dash (0x97).
extern const uint8_t macRomanCharTable[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,  //
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,  //
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x00, 0xC6, 0xD8,  //
    0x00, 0xB1, 0x00, 0x00, 0xA5, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBA, 0x00, 0xE6, 0xF8,  //
    0xBF, 0xA1, 0xAC, 0x00, 0x83, 0x00, 0x00, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,  //
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x00, 0x00, 0x9D, 0x00, 0xA4, 0x8B, 0x9B, 0x00, 0x00,  //
    0x87, 0xB7, 0x82, 0x00, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,  //
    0x00, 0xD2, 0xDA, 0xDB, 0xD9, 0x00, 0x88, 0x98, 0xAF, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00,  //
};

extern const uint8_t macSymbolCharTable[128] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,  //
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  //
    0x00, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,  //
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0x00, 0x00, 0x00,  //
    0x00, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,  //
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,  //
    0xE0, 0xE1, 0xD2, 0xD3, 0xD4, 0xE5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0xF1, 0xF2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
};

namespace {

int32_t NameLength(const uint8_t (&field)[fontNameSize]) {
    return std::min<int32_t>(field[0], fontNameSize - 1);
}

// Whether the window system has a family of the font's name (or alternate name).
bool FaceExists(EngineGlobals* globals, FontInfo* font, bool alternate) {
    return kxFontExists(globals, font, alternate ? 1 : 0) != 0;
}

// The replacement of a matched entry, its characters after `nameBytes` up to "]" or the entry's end, as the
// font's length-prefixed name.
void TakeReplacement(FontInfo* font, const char* entry, int32_t nameBytes) {
    std::memcpy(font->alternateName, font->name, fontNameSize);
    std::memset(font->name, 0, fontNameSize);
    int32_t length = 0;
    for (const char* c = entry + nameBytes; *c != '\0' && *c != ']' && length < fontNameSize - 1; ++c) {
        font->name[++length] = static_cast<uint8_t>(*c);
    }
    font->name[0] = static_cast<uint8_t>(length);
}

// Step through the sorted list while the entries can still match the name's first byte; the first match
// renames the font. Answers whether one did.
bool MapThroughList(FontInfo* font, const char* list) {
    char face[fontNameSize];
    TerminatedFaceName(font->name, face);
    const auto first = static_cast<uint8_t>(face[0]);
    for (const char* entry = list; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (static_cast<uint8_t>(*entry) > first) break;
        const int16_t nameBytes = MatchFontNameEntry(face, entry);
        if (nameBytes != 0) {
            TakeReplacement(font, entry, nameBytes);
            return true;
        }
    }
    return false;
}

}  // namespace

int16_t MatchFontNameEntry(const char* name, const char* entry) {
    int32_t i = 0;
    while (true) {
        if (entry[i] == '*') break;
        if (entry[i] == '[' && name[i] == '\0') break;
        if (entry[i] == '\0' || entry[i] != name[i]) return 0;
        ++i;
    }
    while (entry[i] != '[') {
        if (entry[i] == '\0') return 0;
        ++i;
    }
    return static_cast<int16_t>(i + 1);
}

void ImportFilter::MapFont(FontInfo* font, CharSetKind, CharSetKind) {
    if (fontNameMap == nullptr) return;
    if (FaceExists(globals, font, false)) return;
    MapThroughList(font, fontNameMap);
    if (FaceExists(globals, font, false)) return;
    uint8_t noted[fontNameSize];
    std::memcpy(noted, font->name, fontNameSize);
    if (NameLength(font->alternateName) > 0 && FaceExists(globals, font, true)) {
        std::memcpy(font->name, font->alternateName, fontNameSize);
    } else {
        *font = globals->defaultFont;
    }
    std::memcpy(font->alternateName, noted, fontNameSize);
}

Bool16 ImportFilter::FontInDocument(const FontInfo* font) {
    return WithRecords<FontInfo>(documentRecord->fonts, [&](std::span<FontInfo> fonts) -> Bool16 {
        const bool found = std::ranges::any_of(fonts, [&](const FontInfo& candidate) {
            return candidate.charSet == font->charSet && FontNamesEqual(&candidate, font, false);
        });
        return found ? 1 : 0;
    });
}

void ImportFilter::TranslateCharSet(DocumentRef target) {
    MemoryGlobals* const memory = globals->memGlobals;
    DocumentRecord* const record = UseRecord<DocumentRecord>(target);
    const std::span blocks = UseRecords<TextBlock>(record->textBlocks);
    MemoryRef kept = nullptr;
    // The list of kept bytes is made only when a byte is kept: text that maps whole allocates nothing here,
    // after its runs have joined the document.
    FailureCode failure = Try(memory, [&] {
        for (TextBlock& block : blocks) kxTranslateBlockCharSet(record, &block, &kept);
    });
    UnuseMemory(record->textBlocks);
    if (failure == FailureCode::none && kept != nullptr) {
        failure = Try(memory, [&] {
            const std::span offsets = UseRecords<int32_t>(kept);
            for (const int32_t offset : offsets) {
                AddMark(static_cast<int16_t>(FilterMarkType::unmappedChar), offset, offset + 1, nullptr, 0);
            }
            UnuseMemory(kept);
        });
    }
    DisposeNonNilMemory(kept);
    UnuseMemory(target);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, 0);
}

}  // namespace kx
