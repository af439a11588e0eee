// The RTF writer's frame: control words, groups, line breaks, the header tables and the trailer.
#include "formats/rtf/writer_words.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "document/formats/named_styles.h"
#include "document/formats/runs.h"
#include "formats/filter/charset_pass.h"
#include "formats/filter/filter_marks.h"
#include "formats/rtf/writer_runs.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {
namespace {

constexpr int16_t groupStackExtend = 2;
constexpr int16_t tableExtend = 4;

// The family word of each font-name pattern, "name[word"; a "*" ends a prefix. Sorted by the first byte, so
// that the walk can stop once the entries start after the name's first byte.
constexpr std::array<const char*, 16> fontFamilies = {
    "Arial*[fswiss",    "Book*[froman",    "Century Gothic[fswiss", "Century Sch*[froman",
    "Courie*[fmodern",  "FixedSys[fswiss", "Helvetic*[fswiss",      "Monotype Cors*[fmodern",
    "MS S*[fswiss",     "Roman[froman",    "Script[fscript",        "Small Fonts[fmodern",
    "Terminal[fmodern", "Times*[froman",   "Tms Rmn[froman",        "WingDings[ftech",
};

// The characters of a font name, whichever of its two forms it is in.
std::span<const uint8_t> FontNameCharacters(const FontInfo& font) {
    // Either branch yields at most fontNameSize - 1 characters, even when the stored name has no
    // terminator. RtfFontFamilyWord relies on this to keep a zero byte at the end of its buffer.
    if (Has(font.flags, FontFlags::nameIsCString)) {
        const auto* end = std::find(font.name, font.name + fontNameSize - 1, uint8_t{0});
        return {font.name, static_cast<size_t>(end - font.name)};
    }
    // In this form the first byte is the length and the text follows it. The length is cut to what
    // the array can hold, and a zero byte inside the text ends the name early.
    const size_t length = std::min<size_t>(font.name[0], fontNameSize - 1);
    const auto* begin = font.name + 1;
    const auto* end = std::find(begin, begin + length, uint8_t{0});
    return {begin, static_cast<size_t>(end - begin)};
}

// Border words are side bytes, not colours; the table takes them as packed colours all the same.
EngineColor BorderWordColor(uint32_t value) {
    EngineColor color{};
    PackedColorToEngineColor(value & 0xFFFFFF, &color);
    return color;
}

}  // namespace

// Returns a pointer into the literal itself, just past its "[": for "Arial*[fswiss" a match
// answers 7 and entry + 7 is "fswiss". The result needs no release.
const char* RtfFontFamilyWord(const FontInfo& font) {
    char name[fontNameSize] = {};
    const std::span characters = FontNameCharacters(font);
    std::copy(characters.begin(), characters.end(), name);
    const auto first = static_cast<uint8_t>(name[0]);
    for (const char* entry : fontFamilies) {
        // An empty name has first byte 0 and leaves at the first entry, so it ends as "fnil".
        // "Geneva" is tried against the entries up to "FixedSys" and stops at "Helvetic*". A new
        // entry must keep the first-byte order or it may never be reached.
        if (first < static_cast<uint8_t>(entry[0])) break;
        const int16_t matched = MatchFontNameEntry(name, entry);
        if (matched != 0) return entry + matched;
    }
    return "fnil";
}

// Compares the full 16 bits of each channel and ignores `reserved`. The answer is 1-based so that
// 0 can mean both "not there" and "no table yet".
int32_t FindColor(const EngineColor& color, MemoryRef colorTable) {
    if (colorTable == nullptr) return 0;
    return WithRecords<EngineColor>(colorTable, [&](std::span<EngineColor> colors) {
        const auto found = std::ranges::find_if(colors, [&](const EngineColor& entry) {
            return entry.red == color.red && entry.green == color.green && entry.blue == color.blue;
        });
        return found == colors.end() ? 0 : static_cast<int32_t>(found - colors.begin()) + 1;
    });
}

// The low bytes are dropped: reds of 0x1234 and 0x12FF both become 0x12. Such colours are still
// two entries for FindColor, and both are written.
void ColorToRgbBytes(const EngineColor& color, uint8_t* red, uint8_t* green, uint8_t* blue) {
    *red = static_cast<uint8_t>(color.red >> 8);
    *green = static_cast<uint8_t>(color.green >> 8);
    *blue = static_cast<uint8_t>(color.blue >> 8);
}

// For example, 0x336699 gives red 0x3300, green 0x6600 and blue 0x9900. The low bytes stay 0, so
// ColorToRgbBytes gets the same three bytes back.
void PackedColorToEngineColor(uint32_t value, EngineColor* color) {
    color->red = static_cast<uint16_t>(((value >> 16) & 0xFF) << 8);
    color->green = static_cast<uint16_t>(((value >> 8) & 0xFF) << 8);
    color->blue = static_cast<uint16_t>((value & 0xFF) << 8);
}

// The swap puts red in the high byte, as PackedColorToEngineColor expects: 0x000000FF becomes
// 0xFF0000, which is pure red.
EngineColor TableWordColor(uint32_t colorRef) {
    EngineColor color{};
    PackedColorToEngineColor(SwapRedAndBlue(colorRef), &color);
    return color;
}

// The three memory references start as null, because WriteHeader allocates them. Until then the
// destructor and CloseGroup must cope with null.
RtfExportFilter::RtfExportFilter()
    : defaultStyleName{},
      groupStack(nullptr),
      fontTable(nullptr),
      colorTable(nullptr),
      baseStyle{},
      basePar{},
      baseFont{},
      lastBreakAt(0),
      baseDepth(0),
      atParagraphStart(0),
      inTableCell(0),
      afterPar(0),
      styleZero(0) {
    formatCode = FilterFormat::rtf;
    filterFlags = rtfExportFlags;
    std::memcpy(fileType, "RTF", 4);
    std::memcpy(defaultStyleName, rtfDefaultStyleName, sizeof rtfDefaultStyleName);
}

// The tables belong to this object and outlive WriteTrailer, which only empties the group stack.
// They are released here, also when the header failed with just some of them allocated.
RtfExportFilter::~RtfExportFilter() {
    groupStack = UnuseAllAndDisposeNonNil(groupStack);
    fontTable = UnuseAllAndDisposeNonNil(fontTable);
    colorTable = UnuseAllAndDisposeNonNil(colorTable);
}

FailureCode RtfExportFilter::HeaderHook1() {
    return FailureCode::none;
}

FailureCode RtfExportFilter::HeaderHook2() {
    return FailureCode::none;
}

FailureCode RtfExportFilter::RunHook() {
    return FailureCode::none;
}

void RtfExportFilter::PutControlWord(RtfWordList list, int16_t index, const int16_t* value, bool isUnsigned,
                                     bool space) {
    // The break is taken before the backslash, so a line end never falls between a word and its
    // number.
    BreakLongLine(false);
    const char* word = RtfWordListText(list);
    // The list is one string of words parted by blanks. Index 3 skips two words and leaves `word`
    // at the third; index 1 skips nothing.
    for (int16_t skip = 1; skip < index && *word != '\0'; ++skip) {
        while (*word != '\0' && *word != ' ') ++word;
        if (*word == ' ') ++word;
    }
    PutChar('\\');
    for (; static_cast<uint8_t>(*word) > ' '; ++word) PutChar(static_cast<uint8_t>(*word));
    if (value != nullptr) PutDecimal(static_cast<uint16_t>(*value), isUnsigned ? 1 : 0);
    if (space) {
        PutChar(' ');
    } else {
        // Without this mark, "\par" followed by the text "ty" would read as the word "\party". It
        // is set after the word's last byte has gone out, so that it describes the end of the
        // word.
        lastByteSpecial = wordWantsBlank;
    }
}

// The record takes the format of the current run, not the base format, and its paragraph part is
// not filled in here. The stack must already be allocated, as WriteHeader does before its first
// group.
void RtfExportFilter::OpenGroup() {
    BreakLongLine(false);
    PutChar('{');
    auto* const state = static_cast<RtfGroupState*>(AppendMemory(groupStack, 1, true));
    state->style = run.style;
    state->font = run.font;
    UnuseMemory(groupStack);
}

// With a null or empty stack no brace goes out, so "}" cannot outnumber the groups opened here.
// Each call on a filled stack drops one record, which is what ends the loop in WriteTrailer.
void RtfExportFilter::CloseGroup() {
    if (groupStack != nullptr && GetMemorySize(groupStack) > 0) {
        PopMemoryRecord(groupStack);
        PutChar('}');
    }
    BreakLongLine(false);
}

void RtfExportFilter::BreakLongLine(bool force) {
    // The test is strict: 128 bytes since the last break still continue the line, 129 start a new
    // one. RTF readers skip bare line ends, so the breaks add nothing to the text.
    if (!force && totalPut - lastBreakAt <= rtfLineLength) return;
    PutChar(static_cast<uint8_t>(globals->paragraphEndChar));
    if (targetCharSet == CharSetKind::engine) PutChar(static_cast<uint8_t>(globals->lineEndChar));
    lastBreakAt = totalPut;
}

int16_t RtfExportFilter::ToRtfUnits(int16_t value, bool pixels, bool twips) {
    // The points keep their fraction until the last step: cut to whole points first, a length of an odd number
    // of pixels would come back a pixel short, and would shrink again on every further trip.
    const Fixed points = pixels ? kxPixelsToPoints(document, ToFixed(value)) : ToFixed(value);
    // The product is 64-bit, so the scaling cannot overflow before rounding. A length of 1.5
    // points gives 3 half points or 30 twips.
    const int64_t scaled = static_cast<int64_t>(points) * (twips ? 20 : 2);
    // Negative values are rounded on their magnitude, because a plain shift would round halves
    // towards positive infinity. A quarter point below zero is -0.5 half points and becomes -1,
    // the mirror of the positive case.
    const int64_t rounded = scaled >= 0 ? (scaled + fixedOne / 2) >> 16 : -((-scaled + fixedOne / 2) >> 16);
    return static_cast<int16_t>(rounded);
}

void RtfExportFilter::PutEscapedName(const uint8_t* name, int32_t length, bool allHex) {
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = name[i];
        // The backslash lies inside the range that passes unchanged, so it needs its own test
        // first. Braces are above 0x7A and take the hex form, and ";" does too because it ends a
        // font or style entry.
        if (byte == '\\' && !allHex) {
            PutChar('\\');
            PutChar('\\');
        } else if (allHex || byte < 0x20 || byte > 0x7A || byte == ';') {
            PutChar('\\');
            PutChar('\'');
            PutHexByte(byte);
        } else {
            PutChar(byte);
        }
    }
}

FailureCode RtfExportFilter::WriteHeader() {
    if (documentRecord->recordVersion < oldestRtfWriterVersion) return FailureCode::documentTooOld;
    atParagraphStart = 0;
    inTableCell = 0;
    // Line lengths count from here, so bytes put out earlier do not bring on an early break.
    lastBreakAt = totalPut;
    MemoryGlobals* const memory = globals->memGlobals;
    const FailureCode failure = Try(memory, [&] {
        groupStack = kxAllocateNewRef(memory, sizeof(RtfGroupState), 0, groupStackExtend, true);
        fontTable = kxAllocateNewRef(memory, sizeof(FontInfo), 0, tableExtend, true);
        colorTable = kxAllocateNewRef(memory, sizeof(EngineColor), 0, tableExtend, true);
        // The base formats are captured before anything is written. The style sheet, the default
        // style entry and the later comparison of runs all rest on these copies.
        baseStyle = run.style;
        basePar = run.paragraph;
        baseFont = run.font;

        OpenGroup();
        PutWord(RtfDocumentWord::rtf, 1);
        PutWord(targetCharSet == CharSetKind::macintosh ? RtfDocumentWord::mac : RtfDocumentWord::ansi);
        PutWord(RtfDocumentWord::ansicpg, baseFont.codePage, true, true);
        // A negative font index has no entry in the font table, so font 0 is named instead.
        PutWord(RtfDocumentWord::deff, std::max<int16_t>(baseStyle.fontIndex, 0), true);

        WriteFontTable();
        WriteColorTable();
        WriteStyleSheet();
        WritePageSetup();
        // Both hooks run while the list is built, before either code is looked at. The first code
        // other than none is then raised and comes back through Try.
        for (const FailureCode hook : {HeaderHook1(), HeaderHook2()}) {
            if (hook != FailureCode::none) RaiseFailure(memory, hook, 0);
        }

        PutWord(RtfParagraphWord::pard, true);
        StyleInfo cleared{};
        // An index of -2 differs from both 0 and -1, so the base font counts as a change even when
        // it is the first font or none is set.
        cleared.fontIndex = -2;
        WriteCharacterFormat(baseStyle, cleared, false);

        // The nested header groups are closed by now, so the top record is that of the group still
        // open around the body. It is given the base format, the one in force when the first run
        // arrives.
        baseDepth = GetMemorySize(groupStack);
        auto* const bottom = static_cast<RtfGroupState*>(UseMemoryRecord(groupStack, baseDepth - 1, 0, true));
        bottom->style = baseStyle;
        bottom->font = baseFont;
        UnuseMemory(groupStack);
    });
    atParagraphStart = 1;
    return failure;
}

void RtfExportFilter::WriteFontTable() {
    OpenGroup();
    PutWord(RtfDocumentWord::fonttbl);
    // The document's fonts are copied because the loop overwrites a field of each record; the
    // document keeps its own values.
    CopyMemoryBlock(documentRecord->fonts, fontTable);
    const int32_t count = GetMemorySize(fontTable);
    for (int32_t i = 0; i < count; ++i) {
        FontInfo font{};
        auto* const entry = static_cast<FontInfo*>(UseMemoryRecord(fontTable, i, 0, true));
        // The field now holds the font's number for \f, equal to its position in the table.
        entry->pitchAndFamily = static_cast<uint16_t>(i);
        // The record is copied and released before any output, so nothing stays in use if a write
        // raises a failure.
        font = *entry;
        UnuseMemory(fontTable);

        OpenGroup();
        PutWord(RtfCharacterWord::f, i);
        PutString(RtfFontFamilyWord(font), '\\', ' ');
        PutWord(RtfCharacterWord::fcharset, font.charSet & 0xFFFF, true);
        const std::span name = FontNameCharacters(font);
        // Character sets from 0x80 up have every byte written in hex, so a byte 0x5C within such a
        // name becomes "\'5c" and not a doubled backslash.
        PutEscapedName(name.data(), static_cast<int32_t>(name.size()), (font.charSet & 0xFFFF) >= 0x80);
        PutChar(';');
        CloseGroup();
    }
    CloseGroup();
}

// Colours must all be gathered here, since the table is closed before the first run. The order of
// the calls fixes the numbers: the first colour added is number 0, as no empty entry precedes it.
void RtfExportFilter::WriteColorTable() {
    OpenGroup();
    PutWord(RtfDocumentWord::colortbl);
    const int32_t styleCount = GetMemorySize(documentRecord->styles);
    for (int32_t i = 0; i < styleCount; ++i) {
        StyleInfo style{};
        GetMemoryRecord(documentRecord->styles, i, &style);
        AddColor(style.foreColor);
    }
    const int32_t parCount = GetMemorySize(documentRecord->pars);
    for (int32_t i = 0; i < parCount; ++i) {
        ParInfo par{};
        GetMemoryRecord(documentRecord->pars, i, &par);
        // Paragraphs with neither table columns nor a border add no colours.
        if (par.tableColumns == 0 && par.border == 0) continue;
        AddColor(BorderWordColor(par.border));
        AddColor(TableWordColor(par.shading));
        AddColor(BorderWordColor(par.cellBorder));
        // The stored count is cut to the size of the tab array before it serves as a loop bound.
        const int32_t tabs = std::min<int32_t>(par.tabCount, maxTabStops);
        for (int32_t t = 0; t < tabs; ++t) {
            AddColor(BorderWordColor(static_cast<uint32_t>(par.tabs[t].leader)));
            AddColor(TableWordColor(static_cast<uint32_t>(par.tabs[t].extra)));
        }
    }
    CloseGroup();
}

void RtfExportFilter::AddColor(const EngineColor& color) {
    // A new colour is appended and written in the same call, which keeps table positions and
    // \colortbl entries in step. Returning early for a known colour writes nothing, so no number
    // is used up.
    if (FindColor(color, colorTable) != 0) return;
    *static_cast<EngineColor*>(AppendMemory(colorTable, 1, false)) = color;
    UnuseMemory(colorTable);
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    ColorToRgbBytes(color, &red, &green, &blue);
    PutWord(RtfCharacterWord::red, red);
    PutWord(RtfCharacterWord::green, green);
    PutWord(RtfCharacterWord::blue, blue);
    PutChar(';');
}

// Whether the named style `entry` may stand as style 0: a reader takes the format of style 0 for every
// paragraph that names no style, which the writer leaves at the base paragraph, so its paragraph must be that.
bool RtfExportFilter::ServesAsStyleZero(const NamedStyle& entry) {
    // A found record stays in use until UnuseMemory, so it is copied first. A style without a
    // paragraph record cannot be style 0.
    const ParInfo* found = kxFindParById(documentRecord, entry.parId, nullptr);
    if (found == nullptr) return false;
    ParInfo own = *found;
    UnuseMemory(documentRecord->pars);
    ParInfo base = basePar;
    // These two fields say which record it is, not how it looks. Both sides are cleared so that
    // equal formats under different ids still match.
    own.parId = base.parId = 0;
    own.namedStyleIndex = base.namedStyleIndex = 0;
    return std::memcmp(&own, &base, static_cast<size_t>(parCompareBytes)) == 0;
}

void RtfExportFilter::WriteDefaultStyleEntry() {
    OpenGroup();
    PutWord(RtfCharacterWord::s, 0);
    // The comparison is with an all-zero style, not with the base, because a style-sheet entry has
    // to describe its format in full.
    WriteCharacterFormat(baseStyle, StyleInfo{}, false);
    WriteParagraphFormat(basePar, ParInfo{});
    PutChar(' ');
    PutEscapedName(reinterpret_cast<const uint8_t*>(defaultStyleName),
                   static_cast<int32_t>(strnlen(defaultStyleName, sizeof defaultStyleName - 1)), false);
    PutChar(';');
    CloseGroup();
}

void RtfExportFilter::WriteStyleSheet() {
    OpenGroup();
    PutWord(RtfDocumentWord::stylesheet);
    const int32_t count = documentRecord->namedStyles == nullptr ? 0 : GetMemorySize(documentRecord->namedStyles);
    const int32_t current = documentRecord->currentNamedStyle;
    NamedStyle entry{};
    styleZero = 0;
    if (current >= 0 && current < count) {
        GetMemoryRecord(documentRecord->namedStyles, current, &entry);
        // Stored 1-based, so that 0 can stand for the default entry. With three named styles and
        // index 1 current and fitting, styleZero is 2 and the numbers written are 0, 1 and 3;
        // number 2 stays unused.
        if (ServesAsStyleZero(entry)) styleZero = current + 1;
    }
    if (styleZero != 0) {
        // `entry` still holds the current named style read above; the loop below reuses the
        // variable, so this must come first.
        WriteStyleEntry(entry, 0);
    } else {
        WriteDefaultStyleEntry();
    }
    for (int32_t i = 0; i < count; ++i) {
        if (i + 1 == styleZero) continue;
        GetMemoryRecord(documentRecord->namedStyles, i, &entry);
        WriteStyleEntry(entry, static_cast<int16_t>(i + 1));
    }
    CloseGroup();
}

void RtfExportFilter::WriteStyleEntry(const NamedStyle& entry, int16_t number) {
    OpenGroup();
    PutWord(RtfCharacterWord::s, number);
    // A missing style or paragraph record only leaves out its words. The entry is still written
    // with its number and name, so the numbers of the others do not shift.
    if (const StyleInfo* found = kxFindStyleById(documentRecord, entry.styleId, nullptr); found != nullptr) {
        const StyleInfo style = *found;
        UnuseMemory(documentRecord->styles);
        WriteCharacterFormat(style, StyleInfo{}, false);
    }
    if (const ParInfo* found = kxFindParById(documentRecord, entry.parId, nullptr); found != nullptr) {
        const ParInfo par = *found;
        UnuseMemory(documentRecord->pars);
        WriteParagraphFormat(par, ParInfo{});
    }
    // The blank ends the last control word, so the first letter of the name cannot join it.
    PutChar(' ');
    const auto* name = entry.name;
    PutEscapedName(name, static_cast<int32_t>(std::find(name, name + sizeof entry.name - 1, uint8_t{0}) - name), false);
    PutChar(';');
    CloseGroup();
}

void RtfExportFilter::WritePageSetup() {
    const Rectangle& margins = documentRecord->docInfo.extraMargins;
    const std::array<std::pair<RtfPageWord, int32_t>, 4> sides = {{
        {RtfPageWord::margl, margins.left},
        {RtfPageWord::margr, margins.right},
        {RtfPageWord::margt, margins.top},
        {RtfPageWord::margb, margins.bottom},
    }};
    for (const auto& [word, value] : sides) {
        // Margins are document pixels and go out as twips. A side of 0 gets no word, which leaves
        // it at the reader's default.
        if (value != 0) PutWord(word, ToRtfUnits(static_cast<int16_t>(value), true, true), true, true);
    }
}

FailureCode RtfExportFilter::WriteTrailer() {
    const FailureCode failure = Try(globals->memGlobals, [&] {
        // When the text already ended with \par, a second one would add an empty paragraph.
        if (afterPar != 1) PutWord(RtfSpecialWord::par);
        while (groupStack != nullptr && GetMemorySize(groupStack) > 0) CloseGroup();
        // The buffer is written out after the last brace and before the end of the output is set
        // below.
        FlushOutput();
    });
    if (failure != FailureCode::none) return failure;
    // Reached only when all bytes were written, so a failed export does not have its end set here.
    return ioProc(nullptr, FilterIOVerb::ioSetEnd, &position, nullptr, refCon);
}

}  // namespace kx
