// The RTF reader: its state, the tokenizer and its vocabulary, the group stack and the reading loop. The word
// handlers of each topic are members built beside their topic: character words, the font and colour tables
// and the character-set words (char_formats.cpp), paragraph and page words (par_formats.cpp), pictures and
// objects (pictures.cpp), the style sheet (stylesheet.cpp) and table rows (tables.h).
//
// Every byte comes through the base's bounded input (GetByte and the peek at the read buffer); the reader
// holds no pointer into a block across a call that can allocate.
#pragma once

#include <cstdint>

#include "formats/filter/import_filter.h"
#include "kxtext/color.h"
#include "kxtext/embed.h"

namespace kx {

// The eight word lists, in the order the tokenizer searches them.
enum class RtfWordList : int16_t {
    none = 0,
    special = 1,      // special characters
    destination = 2,  // groups that are skipped whole; also \* (index 0)
    document = 3,     // document, tables of fonts and colours, pictures, the style sheet
    page = 4,
    paragraph = 5,
    character = 6,
    table = 7,
    information = 8,
};
inline constexpr int16_t rtfWordListCount = 8;

// A word code as the tokenizer answers it: (list << 16) | index.
constexpr int32_t RtfWordCode(RtfWordList list, int16_t index) {
    return (static_cast<int32_t>(list) << 16) | index;
}
inline constexpr int32_t rtfEscapeCode = 0;  // a character escape (its byte in the parameter), or a word no list holds
inline constexpr int32_t rtfOtherSymbol = -1;  // a control symbol that puts nothing
inline constexpr int32_t rtfIgnorableDestination = RtfWordCode(RtfWordList::destination, 0);  // \*
constexpr RtfWordList RtfListOf(int32_t code) {
    return static_cast<RtfWordList>(code >> 16);
}
constexpr int16_t RtfIndexOf(int32_t code) {
    return static_cast<int16_t>(code & 0xFFFF);
}

// The 1-based index of each word in its list. The lists themselves are in control_words.cpp.
enum class RtfSpecialWord : int16_t {
    bullet = 1,
    emdash,
    endash,
    ldblquote,
    line,
    lquote,
    page,
    par,
    rdblquote,
    rquote,
    sect,
    tab,
};
enum class RtfDestinationWord : int16_t {
    comment = 1,
    footer,
    footerl,
    footerf,
    footerr,
    footnote,
    ftncn,
    ftnsep,
    ftnsepc,
    header,
    headerl,
    headerf,
    headerr,
    rxe,
};
enum class RtfDocumentWord : int16_t {
    ansi = 1,
    ansicpg,
    bin,
    colortbl,
    deff,
    fonttbl,
    mac,
    macpict,
    objdata,
    object,
    objh,
    objw,
    pict,
    pich,
    pichgoal,
    picscalex,
    picscaley,
    picw,
    picwgoal,
    result,
    rtf,
    sbasedon,
    stylesheet,
    trowd,
    wmetafile,
};
enum class RtfPageWord : int16_t { margb = 1, margl, margr, margt, paperh, paperw };
enum class RtfParagraphWord : int16_t {
    box = 1,
    brdrb,
    brdrcf,
    brdrdb,
    brdrdot,
    brdrl,
    brdrr,
    brdrs,
    brdrsh,
    brdrt,
    brdrth,
    brdrw,
    brsp,
    fi,
    keep,
    keepn,
    li,
    pagebb,
    pard,
    qc,
    qj,
    ql,
    qr,
    ri,
    sa,
    sb,
    shading,
    sl,
    tldot,
    tlhyph,
    tqc,
    tqdec,
    tqr,
    tx,
};
enum class RtfCharacterWord : int16_t {
    b = 1,
    bk,
    blue,
    caps,
    cchs,
    cf,
    dn,
    expnd,
    f,
    fcharset,
    fs,
    green,
    i,
    outl,
    plain,
    red,
    s,
    scaps,
    shad,
    strike,
    sub,
    super,
    tc,
    tcl,
    ul,
    uld,
    uldb,
    ulnone,
    ulw,
    up,
    v,
    xe,
};
enum class TableWord : int16_t {
    cell = 1,
    cellx,
    clbrdrb,
    clbrdrl,
    clbrdrr,
    clbrdrt,
    clmgf,
    clmrg,
    clshdng,
    intbl,
    row,
    trbrdrb,
    trbrdrh,
    trbrdrl,
    trbrdrr,
    trbrdrv,
    trbrdrt,
    trgaph,
    trhdr,
    trkeep,
    trleft,
    trqc,
    trql,
    trqr,
    trrh,
};
enum class RtfInfoWord : int16_t {
    author = 1,
    buptim,
    creatim,
    doccomm,
    dy,
    edmins,
    hr,
    id,
    keywords,
    min,
    mo,
    nextfile,
    noofchars,
    nofpages,
    nofwords,
    operatorWord,
    printtim,
    revtim,
    sec,
    subject,
    title,
    verno,
    version,
    yr,
};

// The words of list `list` (1 to 8) as one string of lower-case words, each followed by a space.
const char* RtfWordListText(RtfWordList list);

// The longest control word, in bytes; the bytes of a longer word that follow are read as text.
inline constexpr int32_t rtfMaxWordLength = 31;
// The deepest group nesting the reader keeps formats for. A "{" beyond it is still counted, so that its "}"
// closes nothing that was opened before it, but it saves no formats: the group shares those of its parent.
inline constexpr int32_t rtfMaxGroupDepth = 256;

// One open group: the formats in force at its "{", restored at its "}".
struct RtfGroupRecord {
    StyleInfo style;
    ParInfo paragraph;
    FontInfo font;
};

// A style-sheet entry, one 12-byte record of the run's work list per definition, in input order.
struct RtfStyleEntry {
    int16_t styleNumber;  // \s n; 0 when the definition has none
    int16_t spare;
    int32_t namedStyleIndex;  // 1-based; 0 until the definition is added
    int32_t spare2;
};
static_assert(sizeof(RtfStyleEntry) == 12);

// The definition being read in the style sheet.
struct RtfStyleDefinition {
    char name[64];  // at most 63 bytes and a zero
    StyleInfo style;
    FontInfo font;
    ParInfo paragraph;
    int16_t styleNumber;
};

class RtfImportFilter : public ImportFilter {
public:
    // The base's construction, then the RTF class word, a read option of 0x01010101 and no last table row.
    RtfImportFilter();
    ~RtfImportFilter() override;

    // none when the source begins with "{\rtf", else badFormat.
    FailureCode Verify() override;
    // documentTooOld for a document of an older format version (nothing is read); else makes the reader's
    // blocks, starts the formats from the run's and the page values from the document, and answers none.
    // Raises outOfMemory.
    FailureCode BeginImport() override;
    // Fills `run` with the next run: text with one style and font, the paragraph in force at its end. Answers
    // 1 while input remains or the run holds text, else 0. Raises outOfMemory.
    Bool16 ReadChunk() override;
    // Frees the reader's blocks; answers none.
    FailureCode EndImport() override;

    // An information word (list 8): here it skips the group that holds it.
    virtual void InfoWord(int16_t index, int16_t parameter);
    // Called when an index or contents entry was collected: here it makes a target link over the collected
    // range. `text` holds `length` bytes and a zero.
    virtual void MakeAnchor(const char* text, int32_t length);
    // Every destination word and every word no list holds, zero-ended; here it does nothing.
    virtual void UnknownControlWord(const char* word, int16_t parameter);

    // The tokenizer, called right after a "\" was read: the word code; `parameter` gets the word's parameter
    // or the escaped byte, `delimiter` the byte that ended the word (consumed). Sets hasParameter and
    // longParameter.
    int32_t ReadControlWord(int16_t* parameter, uint8_t* delimiter);

    // The group stack. OpenGroup saves the current formats; CloseGroup restores them, ends an anchor
    // collection that began inside, and flags the run's formats that now differ; without an open group it
    // does nothing. SkipToGroupEnd passes over the rest of the group that holds the current word, raw \bin
    // data included, and closes it. All raise outOfMemory.
    void OpenGroup();
    void CloseGroup();
    void SkipToGroupEnd();
    // Open groups, counting those beyond rtfMaxGroupDepth.
    int32_t GroupDepth() const { return groupDepth; }

    // One text byte: a style name's byte in the style sheet, else collected for an anchor and put into the
    // run unless it is hidden. 0, or 0xFFFF when the run's text is full and the run must end.
    uint16_t PutTextByte(uint8_t byte);
    // Starts collecting an index entry (\xe) or a contents entry (\tc) until its group closes.
    void BeginAnchorCapture(bool contentsEntry);
    // True while an index or contents entry is being collected.
    bool CapturingAnchor() const { return indexCaptureDepth > 0 || tocCaptureDepth > 0; }

    // The handlers of the lists. Each answers non-zero when the run must end after the word.
    Bool16 SpecialWord(int16_t index, int16_t parameter);
    // Dispatches a word of list 3 to the handler of its topic below.
    Bool16 DocumentWord(int16_t index, int16_t parameter);

    // Character words (list 6), and \ansi, \ansicpg, \colortbl, \deff, \fonttbl, \mac, \rtf of list 3.
    Bool16 CharacterWord(int16_t index, int16_t parameter);
    Bool16 CharacterSetWord(int16_t index, int16_t parameter);
    // Paragraph words (list 5) and page words (list 4); both answer 0.
    Bool16 ParagraphWord(int16_t index, int16_t parameter);
    Bool16 PageWord(int16_t index, int16_t parameter);
    // Sets the border colour(s) addressed by borderSide to a window-system colour 0x00BBGGRR.
    void SetBorderColor(uint32_t color);
    // The \par step: the paragraph takes the pending keep-together flag, and \keepn's passes on.
    void ApplyKeepWithNext();
    // Picture and object words of list 3 (\bin, \macpict, \objdata, \object, \objh, \objw, \pict, \pich,
    // \pichgoal, \picscalex, \picscaley, \picw, \picwgoal, \result, \wmetafile).
    Bool16 PictureWord(int16_t index, int16_t parameter);
    // Reads a picture or object header (index: RtfDocumentWord::object or pict): 1 when a run is ready.
    Bool16 BeginPicture(int16_t index);
    // Reads the data of the picture whose header was read: 1 when it put a run (placeholder or empty).
    Bool16 ReadPicture();
    // \sbasedon and \stylesheet of list 3; answers 0.
    Bool16 StyleSheetWord(int16_t index, int16_t parameter);

    // The style sheet (stylesheet.cpp). True while it is being read.
    bool InStyleSheet() const { return styleEntry != 0; }
    // At a ";" in the style sheet: adds the definition read as a named style and starts the next.
    void EndStyleEntry();
    // The "}" that closes the style sheet's own group: drops an entry begun but never named and leaves the
    // style-sheet mode.
    void EndStyleSheet();
    // \s n inside the style sheet: the number of the definition being read.
    void SetStyleNumber(int16_t number);
    // Inside the style sheet, after a "}" that does not end it: the style a definition starts from.
    void ResetStyleSheetStyle();

    // A copy of the globals' default style at 12 points.
    StyleInfo DefaultStyleAt12() const;
    // True when the run's and the reader's records differ over their compared fields.
    bool StyleDiffers() const;
    bool FontDiffers() const;
    bool ParagraphDiffers() const;
    // Whether a table row is being read.
    bool InTableRow() const { return inRow != 0 || inTableCount != 0; }

    // The formats in force at the read position; the run's own are in `run`.
    StyleInfo style{};
    ParInfo paragraph{};
    FontInfo font{};
    MemoryRef groupStack{};  // RtfGroupRecords
    int32_t groupDepth{};    // open groups; above the stack's count when nesting passed rtfMaxGroupDepth

    MemoryRef fontTable{};   // FontInfos: pitchAndFamily holds the RTF font number, charSet its \fcharset
    MemoryRef colorTable{};  // EngineColors
    int16_t defaultFontNumber{};
    int16_t appliedDefaultFont{};

    // The style sheet. styleEntry is the 1-based index in run.workList of the entry being read, 0 outside
    // the style sheet: an index, since the list moves when it grows.
    int32_t styleEntry{};
    int16_t styleSheetDepth{};
    int16_t styleNameLength{};
    RtfStyleDefinition styleDef{};
    ParInfo parMask{};  // words of the fields a definition has not set are 0xFFFF

    int32_t keepPending{};
    int32_t keepNext{};

    // Table rows.
    ParInfo rowPar{};
    ParInfo lastPar{};
    int16_t inRow{};
    int16_t inTableCount{};
    int32_t currentTableId{};
    int32_t cellEdge{};
    int32_t borderSide{};  // shift of the side addressed: 0 left, 8 right, 16 top, 24 bottom; -1 all; -2 the row
    int16_t cellIndex{};

    // Pictures and objects.
    MemoryRef pictureData{};  // the picture's bytes; set while a picture's data waits for the next run
    EmbedRef pendingObject{};
    EmbedType pictureKind{};
    int32_t binCount{};  // raw bytes after \bin; 0 for hexadecimal data
    int16_t pictureWidth{};
    int16_t pictureHeight{};
    int32_t objectSize{};
    MetafileDescription metafilePicture{};
    int32_t scaleX{};
    int32_t scaleY{};
    MemoryRef objectSource{};  // the recorded RTF of an object's header
    uint16_t rawPicWidth{};
    uint16_t rawPicHeight{};
    uint16_t rawGoalWidth{};
    uint16_t rawGoalHeight{};
    Bool16 resultPending{};

    // Index and contents entries being collected: the group depth at their word, 0 when none.
    int32_t indexCaptureDepth{};
    int32_t tocCaptureDepth{};
    int32_t captureStart{};
    MemoryRef captureText{};  // one-byte records

    Bool16 hasParameter{};    // the last word carried a numeric parameter
    int32_t longParameter{};  // that parameter before it was cut to 16 bits (\bin needs all of it)
    // The run handed over last held no text, so its format changes never reached the document.
    bool lastRunEmpty{};
    // The document held no text when the first run was read: that run's paragraph replaces the one left behind.
    bool emptyTarget{};
    // Style 0 of the style sheet replaced the document's default paragraph, which was this before.
    bool defaultReplaced{};
    ParInfo replacedDefault{};
};

// The 1-based index of `word` (`length` bytes, lower case) in `list`, or 0. A list word that is a prefix of
// `word` followed by a digit or "-" takes the rest as its parameter; `word` is then cut there (a zero
// written at the parameter's first byte, so `word` must be writable).
int16_t FindControlWord(RtfWordList list, char* word, int32_t length, int16_t* parameter, Bool16* hasParameter,
                        int32_t* longParameter);
// An optional "-" and decimal digits, at most `count` bytes, wrapped to 16 bits.
int16_t ParseRtfNumber(const char* bytes, int32_t count);
// The same in 32 bits, saturated at the 32-bit limits.
int32_t ParseRtfLongNumber(const char* bytes, int32_t count);
bool IsAsciiLetter(uint8_t byte);
bool IsHexChar(uint8_t byte);
// The value of a hexadecimal digit; any other byte gives a value below 16 as well, unchecked.
uint8_t HexDigitValue(uint8_t byte);

// A length in twips as document units at the document's vertical resolution, wrapped to 16 bits. With
// `isUnsigned` the value is taken as an unsigned 16-bit number.
int16_t TwipsToDocUnits(DocumentRecord* document, int16_t value, bool isUnsigned);

}  // namespace kx
