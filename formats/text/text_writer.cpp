/*
 * Sends export runs to the host's I/O procedure and looks up Mac replacements for Windows font
 * names. When a line-end buffer exists, each non-empty run is first expanded into it, and the last
 * byte seen carries over to the next run, so runs must arrive in text order. The trailer then sets
 * the end at the position the transfers left.
 */
#include "formats/text/text_writer.h"

#include <algorithm>
#include <cstring>

#include "formats/filter/charset_pass.h"
#include "memory/records.h"

namespace kx {

namespace {

constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr char listEnd = 0x0C;
constexpr int32_t macNameSize = 64;

}  // namespace

const char windowsFontNameMap[] =
    "Arial*[Helvetica]\0"
    "Book*[Bookman]\0"
    "Century Gothic[Avant Garde]\0"
    "Century Sch*[New Century Schoolbook]\0"
    "Courie*[Courier]\0"
    "FixedSys[Chicago]\0"
    "Helvetic*[Helvetica]\0"
    "Monotype Cors*[Zapf Chancery]\0"
    "MS S*[Geneva]\0"
    "Roman[New York]\0"
    "Script[Zapf Chancery]\0"
    "Small Fonts[Monaco]\0"
    "Terminal[Monaco]\0"
    "Times*[Times]\0"
    "Tms Rmn[Times]\0"
    "WingDings[Zapf Dingbats]\0"
    "\x0C";

Bool16 ExportFilter::WriteRun() {
    if (run.textLength == 0) return 1;
    int32_t count = run.textLength;
    MemoryRef bytes = run.text;
    if (lineEndBuffer != nullptr) {
        count = ExpandLineEnds();
        bytes = lineEndBuffer;
    }
    const FailureCode code = ioProc(UseMemory(bytes), FilterIOVerb::ioTransfer, &position, &count, refCon);
    UnuseMemory(bytes);
    if (code == FailureCode::none) return 1;
    // Only the first failure is kept; a later one still answers 0.
    if (result == FailureCode::none) result = code;
    return 0;
}

FailureCode ExportFilter::WriteTrailer() {
    int32_t count = 0;
    return ioProc(nullptr, FilterIOVerb::ioSetEnd, &position, &count, refCon);
}

int32_t ExportFilter::ExpandLineEnds() {
    // Doubling covers a run where every byte follows a CR. Resizing comes before UseMemory because
    // it may move the storage.
    SetMemorySize(lineEndBuffer, run.textLength * 2);
    const uint8_t* const source = static_cast<const uint8_t*>(UseMemory(run.text));
    uint8_t* const target = static_cast<uint8_t*>(UseMemory(lineEndBuffer));
    int32_t count = 0;
    for (int32_t i = 0; i < run.textLength; ++i) {
        // The bytes a, CR, b become a, CR, LF, b; after a run ending in CR, the LF opens the next
        // run's output.
        if (lastRunByte == carriageReturn) target[count++] = lineFeed;
        target[count++] = source[i];
        lastRunByte = source[i];
    }
    UnuseMemory(lineEndBuffer);
    UnuseMemory(run.text);
    return count;
}

int32_t ExportFilter::MapFontNameToMac(const FontInfo* font, char* output) {
    std::memset(output, 0, macNameSize);
    char name[fontNameSize + 1] = {};
    if (Has(font->flags, FontFlags::nameIsCString)) {
        std::memcpy(name, font->name, fontNameSize);
    } else {
        // The first byte holds the length, leaving at most fontNameSize - 1 for the name.
        const int32_t length = std::min<int32_t>(font->name[0], fontNameSize - 1);
        std::memcpy(name, font->name + 1, static_cast<size_t>(length));
    }
    for (const char* entry = windowsFontNameMap; *entry != listEnd; entry += std::strlen(entry) + 1) {
        // Entries are sorted by first byte, so no later one can match; an empty name stops here at
        // once.
        if (static_cast<uint8_t>(*entry) > static_cast<uint8_t>(name[0])) return 0;
        const int16_t matched = MatchFontNameEntry(name, entry);
        if (matched == 0) continue;
        int32_t length = 0;
        // For "Arial*[Helvetica]" a match of 7 copies "Helvetica" and answers 9. Stopping at 63
        // bytes keeps the final zero.
        for (const char* c = entry + matched; *c != 0 && *c != ']' && length < macNameSize - 1; ++c) {
            output[length++] = *c;
        }
        return length;
    }
    return 0;
}

}  // namespace kx
