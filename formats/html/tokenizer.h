// The reader of HTML input: its state, the byte scanner that turns input into text, entity references and tags,
// the parsing of a tag and its attributes, the dispatch to the four tag handlers, and the format stacks.
//
// Where the members are built: the scanner, the dispatch, the stacks and the runs here (tokenizer.cpp); the
// colour and alignment decoders with the keyword lists (vocabulary.cpp); ApplyNamedStyle with the style sheet
// (stylesheet.cpp); HandleTextTag, SetFontFace and MarkMissingFont (char_tags.cpp); HandleBlockTag, the block
// tags of the second list, the list, title and break helpers (paragraphs.cpp); HandleAnchorTag, EndLink,
// PutEmbedRun and the body attributes (links_images.cpp); HandleTableTag and the table helpers (tables.cpp).
//
// Every byte comes through the base's bounded input. The reader keeps no address into a block across a call
// that can allocate, except tagText, which stays in use while the import runs.
#pragma once

#include <cstdint>

#include "formats/filter/import_filter.h"
#include "formats/html/vocabulary.h"
#include "kxtext/color.h"
#include "kxtext/link.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// One attribute of the tag being handled.
struct HtmlAttribute {
    int16_t id;       // 1-based place of the name in the attribute list of the tag's list
    int16_t length;   // bytes of the value, at most htmlMaxValueLength
    char value[256];  // the value and a zero; empty when the attribute has none
};
inline constexpr int32_t htmlMaxValueLength = 255;
// The longest entity name gathered after '&'; the bytes after it are read as text.
inline constexpr int32_t htmlMaxEntityLength = 31;
// Bytes a run collects before it is handed over at the next convenient byte, so that no block of the imported
// text outgrows the 16-bit offsets of its lines.
inline constexpr int32_t htmlMaxRunLength = 16000;
// Stands in ImportFilter::lastPut for a byte that is no white space, so that the next space is kept.
inline constexpr uint16_t htmlNonBlankPut = '!';

// The state of one table: for the innermost open table in HtmlImportFilter::tableState, saved on tableStack for
// the enclosing ones, and one record per table of the import in tableList.
struct HtmlTableState {
    TableDescriptor descriptor;   // from the table's attributes; tableColumns is the count the pre-scan found
    ParInfo paragraph;            // currentParagraph when the state was pushed
    MemoryRef nestedText;         // the nested text the table lives in; null in the main text
    int32_t rangeBegin;           // offsets of the table in its text: the start of its first row
    int32_t rangeEnd;             // and the offset at its end tag
    int32_t cellNumber;           // cells begun in the current row (at most maxTabStops)
    int32_t rowKind;              // the TabStop::kind every column gets when a row begins; 1 left
    int32_t inRow;                // a row is open; in tableList: the columns have been fitted
    int32_t rowStart;             // where the current row's paragraph begins
    int32_t listIndex;            // the record's index in tableList
    int32_t tableId;              // unique in the document
    int32_t savedImportedLength;  // ImportFilter::importedLength when the state was pushed
    int32_t cellsSeen;            // td, th and tr tags met in the table
    int32_t indentDepth;          // records of indentStack when the table began
    int32_t styleDepth;           // and of styleStack
};

// The three indents indentStack saves.
struct HtmlIndents {
    int32_t left;
    int32_t right;
    int32_t first;
};

// A start-tag name whose end tag a scan from `failedFrom` (input bytes consumed) to the end did not find.
struct HtmlEndTagNote {
    char name[32];
    int32_t length;
    int32_t failedFrom;
};

// What styleStack saves; the style's runtimeFlags word carries fontSize.
struct HtmlStyleEntry {
    StyleInfo style;
    FontInfo font;
};

// The 1-based index of the `length` bytes at `name` in `list`, compared exactly, or 0 (also for length 0). The
// walk stops at the first word whose first byte is greater than the name's.
int16_t FindHtmlKeyword(const char* list, const char* name, int32_t length);
// The first of `count` attributes with `id`, or null.
HtmlAttribute* FindHtmlAttribute(HtmlAttribute* attributes, int32_t count, int16_t id);
// An optional '-' and decimal digits up to the first other byte, saturated at the 32-bit limits; negated when
// a '%' follows the digits or, else, when the text began with '-': "50%" gives -50.
int32_t ParseHtmlNumber(const char* text);
// An optional '-', then the low four bits of every byte up to the end or a '%' as decimal digits; at a '%' the
// value becomes base times value / 100. Saturated at the 32-bit limits.
int32_t ParseHtmlLength(const char* text, int32_t base);
// Turns 'A' to 'Z' of a zero-ended text into lower case in place.
void LowerCaseAscii(char* text);

class HtmlImportFilter : public ImportFilter {
public:
    HtmlImportFilter();
    // Frees the stacks and the table list that are left, then the base's blocks.
    ~HtmlImportFilter() override;

    // none when the source looks like HTML at startPosition, badFormat when not.
    FailureCode Verify() override;
    // Makes the work blocks, takes the body font and the style sheet, prepares links, page colour, the
    // available width and the bullet embeds. Answers none. Raises outOfMemory.
    FailureCode BeginImport() override;
    // Fills `run` with the next run of one character format. Non-zero while input remains or the run holds
    // text. Raises outOfMemory.
    Bool16 ReadChunk() override;
    // Frees the bullet embeds no style uses, the attribute list, openAnchor and tagText. Answers none.
    FailureCode EndImport() override;
    // Ends an open title and fits the columns of every table.
    void FinishImport() override;
    // Asked first for every tag of the four tag lists (`list` 1 to 4, `index` the tag's 1-based place, negated for
    // an end tag); non-zero means the tag was handled. Also asked with list -1 (index -1, or 1 for an end tag)
    // for a tag HandleUnknownTag accepted while the run was empty. This class answers 0.
    virtual int16_t PreHandleTag(int16_t list, int16_t index, HtmlAttribute* attributes, int32_t count);
    // Asked for a tag in none of the lists: `name` points at the tag's name (followed by a space), `rest` at the
    // text after it. Non-zero means a derived reader knows the tag; the run is then only cut there. This class
    // answers 0.
    virtual int16_t HandleUnknownTag(const char* name, const char* rest, Bool16 isEnd);

    // The tag scanner (tokenizer.cpp). ReadTagText normalises the tag after a '<' into tagText and answers
    // false when no tag was read (a comment, a declaration or a '<' that is text). ParseTag answers
    // list << 16 | index, -1 for a tag HandleUnknownTag accepted, or 0; `name`, when given, receives the name of
    // a start tag in no list (empty for the tags that only leave a mark).
    bool ReadTagText();
    int32_t ParseTag(Bool16* isEnd, MemoryRef name);
    // The item at the cursor of tagText, or null at its end. `length` receives its bytes.
    char* NextTagToken(int32_t* length);
    // After the "<!" and the next byte: reads to the end of the comment or declaration ("-->", or a '>' before
    // any '<') and answers true, or leaves the read position where it was and answers false.
    bool ScanCommentEnd();
    // The input offset of the next byte GetByte gives, replayed bytes counted where they stand in the input.
    int32_t InputPosition() const;
    // Puts a byte of a tag that rawMode shows as text; control bytes become spaces.
    void EchoTagByte(uint8_t byte);
    void ParseAttributes(const char* attributeList);
    void AppendTagChar(uint8_t byte, bool collapse);
    // The byte an entity name stands for in the engine's character set, or 0 when unknown. `name` is zero-ended
    // and may be lower-cased in place.
    uint8_t DecodeEntity(char* name);
    // Puts one byte of text; the answer of ImportFilter::PutChar.
    Bool16 PutTextChar(uint8_t byte);
    // Hands the run over when it holds text, with both changed flags set; the run is then empty.
    void FlushRun();
    // Puts paragraph ends so that the text ends a line (blank false) or a paragraph with an empty line before
    // the next (blank true); `force` puts one more. True when something was put.
    bool BreakParagraph(bool force, bool blank);
    // The offset of the next character, counted in the outermost import state while nested tables are open
    // (its collected length plus the nesting levels): where marks and page-placed pictures go. It hides
    // ImportFilter::CurrentOffset, which counts in the innermost state (row starts and table ranges).
    int32_t CurrentOffset();
    // Drops input up to and including the end tag of list 1 with `index`, or to the end of input.
    void SkipToEndTag(int16_t index);
    // Drops a start tag in no list together with everything up to its end tag; without one only the tag.
    void SkipElement(const char* name);
    // One text byte from the input (white space, line ends and control bytes as the mode asks), or one decoded
    // character; both go into the title while one is collected.
    Bool16 PutTextByte(uint8_t byte);
    void PutTextOrTitle(uint8_t byte);
    void AppendTitleByte(uint8_t byte);
    // After a '&': an entity reference, or the bytes as text.
    void ReadEntity();
    // Hands a tag ParseTag answered to its handler; true when the run must end after it.
    bool DispatchTag(int32_t code, Bool16 isEnd, MemoryRef name);
    // Flags in the run the differences between its formats and the current ones; copies the current ones into
    // an empty run. True when the run holds text and a format differs.
    bool NoteFormatChange();

    // The format stacks: a push appends, a pop restores from the last record and removes it.
    void PushStyle();
    void PopStyle();
    void PushJustification();
    void PopJustification();
    // Saves or gives back one character attribute of the current style on its own stack.
    void PushAttribute(MemoryRef stack, StyleAttribute attribute);
    void PopAttribute(MemoryRef stack, StyleAttribute attribute);
    void PushBold();
    void PopBold();
    void PushItalic();
    void PopItalic();
    void PushIndents();
    void PopIndents();
    void PeekIndents();
    int32_t StackCount(MemoryRef stack) const;

    // Colours and alignment (vocabulary.cpp). DecodeColor answers 0x00RRGGBB when `out` is given (filled with
    // 16-bit channels), else a window-system colour 0x00BBGGRR; without keepZero a black that is no error
    // becomes 0x010101. An unknown value leaves a mark and gives 0. Both lower-case `value` in place.
    uint32_t DecodeColor(char* value, EngineColor* out, bool keepZero);
    int16_t DecodeAlignment(char* value);

    // The style sheet (stylesheet.cpp): takes the named style's font, and with `whole` its character format.
    void ApplyNamedStyle(int32_t index, bool whole);

    // Character tags (char_tags.cpp). `index` is the tag's place in list 2, negated for an end tag. Non-zero
    // asks ReadChunk to end the run after the tag.
    int16_t HandleTextTag(int16_t index, HtmlAttribute* attributes, int32_t count);
    void SetFontFace(const char* faces);
    void MarkMissingFont(const char* name, int32_t offset);
    // The point size of HTML font size 1 to 7.
    Fixed FontSizePoints(int32_t size) const;
    // The size attribute of font and basefont, relative to baseFontSize after '+' or '-', limited to 1 to 7.
    int32_t ParseFontSize(const char* value) const;

    // Paragraphs, lists, preformatted text and the title (paragraphs.cpp).
    int16_t HandleBlockTag(int16_t index, HtmlAttribute* attributes, int32_t count);
    // The action of a block tag of list 2 (blockquote, center, dd, dt, h1 to h6, pre) inside HandleTextTag's
    // frame; its answer is the frame's starting result.
    int16_t HandleTextBlockTag(int16_t index, HtmlAttribute* attributes, int32_t count);
    int16_t HandleClear(HtmlAttribute* attributes, int32_t count, int16_t id);
    void EndLineParagraph();
    void IndentCell(int32_t indent);
    void PutCellBullet(int32_t level);
    void EndTitle();

    // Links, images and body attributes (links_images.cpp).
    int16_t HandleAnchorTag(int16_t index, HtmlAttribute* attributes, int32_t count);
    void EndLink();
    void PutEmbedRun();

    // Tables (tables.cpp).
    int16_t HandleTableTag(int16_t index, HtmlAttribute* attributes, int32_t count);
    void PrescanTable(HtmlAttribute* attributes, int32_t count);
    void AddTableRecord(HtmlAttribute* attributes, int32_t count);
    void PrescanTableTag(int16_t index);
    int32_t ParseTableAttributes(HtmlAttribute* attributes, int32_t count, TableDescriptor* descriptor);
    void SetRowColumns(const TableDescriptor* descriptor);
    void EndTableRow();
    void UnwindToTable(const HtmlTableState* state);
    void PushTableState();
    void PopTableState();
    HtmlTableState* FindTableRecord(int32_t depth);
    int32_t NestedTextDepth(MemoryRef nestedText);
    // At the end of input: closes the tables still open, innermost first, so that their text reaches the
    // texts that hold them.
    void CloseOpenTables();
    // FinishImport's step: fits the columns of every table of tableList and frees it.
    void FitImportedTables();

    int32_t styleSheet[15]{};  // 1-based indices of the named styles, by HtmlStyleKind
    int32_t listIndentStep = 36;
    EngineColor defaultPageColor{0xCC00, 0xCC00, 0xCC00, 0};
    FontInfo bodyFont{};
    Fixed fontSizes[7]{};  // 9, 10, 12, 14, 18, 24, 32 points
    HyperlinkRecord defaultSourceLink{};
    HyperlinkRecord defaultTargetLink{};
    int32_t baseFontSize = 3;
    int32_t fontSize = 3;
    EmbedCallback embedCallback{};
    StyleInfo currentStyle{};
    FontInfo currentFont{};
    ParInfo currentParagraph{};
    HtmlTableState tableState{};
    int32_t linkStart{};
    int32_t linkEnd{};
    MemoryRef attributes{};  // HtmlAttributes of the tag being handled
    MemoryRef openAnchor{};  // a copy of the attributes of the open a tag
    char* tagText{};         // the normalised tag, in use while the import runs
    MemoryRef tagTextRef{};
    int32_t tagTextCapacity{};
    int32_t tagTextLength{};  // also the read cursor of NextTagToken
    int32_t definitionDepth{};
    int32_t listDepth{};
    Bool16 preformatted{};
    MemoryRef styleStack{};          // HtmlStyleEntry
    MemoryRef justificationStack{};  // int16_t
    MemoryRef boldStack{};           // int16_t
    MemoryRef italicStack{};         // int16_t
    MemoryRef indentStack{};         // HtmlIndents
    MemoryRef tableStack{};          // HtmlTableState
    EmbedRef bulletEmbeds[4]{};
    int32_t tableDepth{};
    int32_t tablesStarted{};
    int32_t maxTableDepth{};
    MemoryRef tableList{};  // HtmlTableState
    // Non-null while a title element is collected: titleRef is then the document's title block (one-byte
    // records), which takes the title's bytes without a closing zero until EndTitle; titleLength counts them.
    char* titleCapture{};
    MemoryRef titleRef{};
    int32_t titleLength{};
    int32_t availableWidth{};
    int32_t centerCount{};
    uint8_t paragraphEndChar = 13;
    Bool16 rawMode{};
    uint16_t fontNesting{};
    Bool16 pendingCellBreak{};
    Bool16 atCellStart{};

    // Noted while the reader runs, so that repeated scans stay linear: the input offset past which no end
    // tag of each kind exists (0 while unknown), and the same for "-->".
    int32_t noEndCommentAfter{};
    MemoryRef endTagNotes{};  // HtmlEndTagNote
    // Non-zero while SkipElement, SkipToEndTag or a table pre-scan reads: a '<' that is text is not put.
    int32_t scanning{};
    bool attributesInUse{};       // the handler being called holds the attribute records
    uint8_t previousInputByte{};  // the text byte read before the current one, for CR LF
};

}  // namespace kx
