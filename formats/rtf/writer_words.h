// The RTF writer: its class, the way each control word, group and line break is put out, and the document
// header with its font table, colour table, style sheet and page setup. What each run writes (character and
// paragraph formats, text, table rows and pictures) is built in writer_runs.cpp; its helpers are declared in
// writer_runs.h.
//
// The writer speaks the reader's vocabulary: a word is named by its list and its 1-based index there, so that
// both directions share one table. Text and names from the document are always escaped, so that they can never
// open or close a group or begin a control word.
#pragma once

#include <cstdint>
#include <type_traits>

#include "formats/filter/export_filter.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/color.h"
#include "kxtext/document.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// The oldest document record the RTF writer accepts.
inline constexpr int32_t oldestRtfWriterVersion = 0x00010015;
// A control word or brace put more than this many bytes after the last line break starts a new line.
inline constexpr int32_t rtfLineLength = 128;
// The name of the one style-sheet entry of a document without named styles.
inline constexpr char rtfDefaultStyleName[] = "Normal Text";

// The list each word enumeration of the reader names.
template <typename Word>
constexpr RtfWordList RtfListOfWord() {
    if constexpr (std::is_same_v<Word, RtfSpecialWord>) return RtfWordList::special;
    if constexpr (std::is_same_v<Word, RtfDocumentWord>) return RtfWordList::document;
    if constexpr (std::is_same_v<Word, RtfPageWord>) return RtfWordList::page;
    if constexpr (std::is_same_v<Word, RtfParagraphWord>) return RtfWordList::paragraph;
    if constexpr (std::is_same_v<Word, RtfCharacterWord>) return RtfWordList::character;
    if constexpr (std::is_same_v<Word, TableWord>) return RtfWordList::table;
    return RtfWordList::none;
}

// One group the writer has opened: the character format in force inside it. The paragraph part is not kept.
struct RtfGroupState {
    StyleInfo style;
    ParInfo paragraph;
    FontInfo font;
};

class RtfExportFilter : public ExportFilter {
public:
    RtfExportFilter();
    ~RtfExportFilter() override;

    // Opens the outer group and writes the character set, the font and colour tables, the style sheet, the
    // page margins and the base character format. Answers none, documentTooOld for a document record older
    // than the writer accepts (nothing written), or the code of a failure raised on the way.
    FailureCode WriteHeader() override;
    // Writes `run`: its formats where they differ from the base, then its text or its embed. Answers 1, or 0
    // after a failure, whose code it stores in `result` when none is there yet.
    Bool16 WriteRun() override;
    // Ends the last paragraph, closes every open group, writes out the buffer and ends the output. Answers the
    // I/O procedure's code, or the code of a failure raised on the way.
    FailureCode WriteTrailer() override;
    // Called after the page setup; a code other than none ends the header with it. None here.
    virtual FailureCode HeaderHook1();
    virtual FailureCode HeaderHook2();
    // Writes the run's embed as a picture or object group. Answers none or a failure code.
    virtual FailureCode WriteEmbed();
    // Called after a run's formats, before its text; a code other than none ends the run. None here.
    virtual FailureCode RunHook();

    // One control word: a line break when one is due, "\", the word, the value in decimal when given, and a
    // blank with `space`. Without the blank the next text byte that could continue the word gets one.
    void PutControlWord(RtfWordList list, int16_t index, const int16_t* value, bool isUnsigned, bool space);
    // The same for the word lists by their enumerations, without and with a value.
    template <typename Word>
    void PutWord(Word word, bool space = false);
    template <typename Word>
    void PutWord(Word word, int32_t value, bool space = false, bool isUnsigned = false);

    // "{" and a record of the run's character format on the group stack; "}" and its record dropped.
    void OpenGroup();
    void CloseGroup();
    // CR (and LF for the engine's character set) when more than rtfLineLength bytes went out since the last
    // break, or always with `force`.
    void BreakLongLine(bool force);
    // Document pixels (with `pixels`) or whole points into half points, or with `twips` into twips, rounded to
    // the nearest; 16-bit.
    int16_t ToRtfUnits(int16_t value, bool pixels, bool twips);

    void WriteFontTable();
    void WriteColorTable();
    // Adds the colour to the table and writes its entry, unless an entry of the same red, green and blue is
    // there already.
    void AddColor(const EngineColor& color);
    // Style 0 is the current named style when its paragraph is the base paragraph, else the default entry;
    // the other named styles follow under their 1-based index.
    void WriteStyleSheet();
    void WriteStyleEntry(const NamedStyle& entry, int16_t number);
    // Style 0 of a document whose current named style cannot be it: `defaultStyleName` in the base formats.
    void WriteDefaultStyleEntry();
    bool ServesAsStyleZero(const NamedStyle& entry);
    void WritePageSetup();
    // Bytes of a name from the document (a font or a style name), escaped so that they stay text: bytes from
    // 0x20 to 0x7A other than "\" and ";" as they are, "\" as "\\", every other byte as "\'hh"; with
    // `allHex` every byte as "\'hh".
    void PutEscapedName(const uint8_t* name, int32_t length, bool allHex);

    // Members of writer_runs.cpp.
    // The character words for `next` where it differs from `previous` (and, in a run, from the named style
    // it starts); `inRun` is 0 in the header and the style sheet.
    void WriteCharacterFormat(const StyleInfo& next, const StyleInfo& previous, bool inRun);
    // "\s" with the style-sheet number of the named style `index` (1-based), its style record into `style`
    // when given. Answers 1 when written; 0 for index 0 or an entry without a style record.
    Bool16 WriteNamedStyleRef(int32_t index, StyleInfo* style);
    // The paragraph words for `next` where it differs from `previous`; all of them for a named style's
    // paragraph.
    void WriteParagraphFormat(const ParInfo& next, const ParInfo& previous);
    // Steps of WriteParagraphFormat: the border words, the indents, spaces and line spacing, and the tab stops
    // of a paragraph outside tables.
    void WriteParagraphBorder(const ParInfo& next);
    void WriteIndentsAndSpacing(const ParInfo& next, const ParInfo& previous, bool all);
    void WriteTabStops(const ParInfo& next, const ParInfo& previous, bool all);
    // Document pixels as twips.
    int32_t Twips(int32_t value);
    // The style words of one border side byte (BorderSide bits), after the side word when `sideWord` is not 0.
    void WriteBorderStyle(uint8_t side, RtfParagraphWord sideWord);
    // "\trowd" and the cell definitions of a table paragraph.
    void WriteTableRow(const ParInfo& paragraph);
    // "\intbl" once per table paragraph.
    void BeginTableCell();
    // The run's text, escaped, with tabs, paragraph ends, line feeds and page breaks as words.
    void WriteRunText();
    // Steps of WriteRunText: one control byte, one text byte.
    void WriteControlByte(uint8_t c, bool table);
    void WriteTextByte(uint8_t c, bool table);
    // The font number of the font record `index` of `fontTable`; -1 reads as 0.
    int16_t FontNumber(int16_t fontIndex);
    // The 0-based colour-table position of `color`; 0 when it is not there.
    int16_t ColorNumber(const EngineColor& color);

    char defaultStyleName[64];
    MemoryRef groupStack;  // RtfGroupState records, one per group opened and not yet closed
    MemoryRef fontTable;   // FontInfo records: the document's font table, numbered for \f
    MemoryRef colorTable;  // EngineColor records, in the order of \colortbl
    StyleInfo baseStyle;   // the run record's formats when the header began
    ParInfo basePar;
    FontInfo baseFont;
    int32_t lastBreakAt;  // totalPut at the last line break
    int32_t baseDepth;    // groupStack's count after the header
    Bool16 atParagraphStart;
    Bool16 inTableCell;  // \intbl written for the current table paragraph
    Bool16 afterPar;     // the last paragraph end went out as \par and no text byte followed
    // The 1-based index of the named style that the style sheet gives the number 0, or 0 when that number is
    // the default entry.
    int32_t styleZero;
    // lastByteSpecial holds this after a control word ended without its blank.
    static constexpr Bool16 wordWantsBlank = 2;

private:
    // One picture or object group, and the result group of its alternate; `openBraces` counts the braces an
    // object's header words left open.
    void WriteEmbedRecord(EmbedRef embed, int32_t* openBraces, int depth);
    // The words that open an embed's group: its kind and sizes, or an object's header words.
    void WriteEmbedHeader(const EmbedRecord& record, EmbedType type, int32_t* openBraces);
    void WriteMetafileHeader(const EmbedRecord& record);
    // Document pixels as twips, as the size words of a picture take them.
    uint16_t EmbedTwips(int32_t value);
    void PutObjectHeader(MemoryRef header, int32_t* openBraces);
    bool InTableParagraph() const;
};

template <typename Word>
void RtfExportFilter::PutWord(Word word, bool space) {
    PutControlWord(RtfListOfWord<Word>(), static_cast<int16_t>(word), nullptr, false, space);
}

template <typename Word>
void RtfExportFilter::PutWord(Word word, int32_t value, bool space, bool isUnsigned) {
    const auto word16 = static_cast<int16_t>(value);
    PutControlWord(RtfListOfWord<Word>(), static_cast<int16_t>(word), &word16, isUnsigned, space);
}

// The family word written after \f for a font: the first entry of the family list whose name pattern matches
// the font's name, "fnil" for none.
const char* RtfFontFamilyWord(const FontInfo& font);
// The 1-based position of the first entry of `colorTable` equal in red, green and blue; 0 for none.
int32_t FindColor(const EngineColor& color, MemoryRef colorTable);
// The high bytes of the three channels.
void ColorToRgbBytes(const EngineColor& color, uint8_t* red, uint8_t* green, uint8_t* blue);
// 0xRRGGBB into a colour, each byte the high byte of its channel; 0 is black. `reserved` is left as it is.
void PackedColorToEngineColor(uint32_t value, EngineColor* color);
// A colour of a paragraph's table words (shading, a column's colour), stored as the window system gives
// colours, 0x00BBGGRR.
EngineColor TableWordColor(uint32_t colorRef);

}  // namespace kx
