// The HTML writer: its class, the page frame its header and trailer write, the way each tag and attribute is
// put out, the escaping of text, the URLs of links and the notes it leaves in the mark list. The character
// formats are built in writer_chars.cpp and the runs (paragraphs, lists, tables, links and images) in
// writer_runs.cpp; all are members of HtmlExportFilter, declared here.
//
// The writer speaks the reader's vocabulary: a tag or attribute is named by its keyword list and its 1-based
// place there. Text, the title and every attribute value taken from the document are escaped, so that nothing
// in a document can open, close or change a tag.
#pragma once

#include <cstdint>

#include "formats/filter/export_filter.h"
#include "kxtext/color.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "kxtext/paragraph.h"
#include "kxtext/style.h"

namespace kx {

// A new HTML writer for one export, owned by the caller (delete); null when it cannot be made.
ExportFilter* NewHtmlExportFilter();

// The longest attribute value the writer keeps; longer values are cut.
inline constexpr int32_t htmlAttributeValueSize = 256;
// QueuedAttribute::nameIndex: the value is written without quotes (numbers).
inline constexpr uint16_t htmlUnquotedValue = 0x4000;
inline constexpr uint16_t htmlAttributeIndexMask = 0x3FFF;
// The left indent of one list level, in document units.
inline constexpr int32_t htmlListIndentStep = 36;
// The tab step when the paragraph has none.
inline constexpr int32_t htmlDefaultTabStep = 28;

// The marks the writer leaves (beside FilterMarkType::unmappedChar, for a byte no entity names).
enum class HtmlWriterMark : int16_t {
    fontFace = 257,       // a face was written; once per name
    pointSize = 258,      // a size was written that no HTML size stands for exactly; once per size
    emptyLinkText = 260,  // a source link without text; every time
};

// One attribute waiting for the next tag.
struct QueuedAttribute {
    uint16_t nameIndex;    // 1-based place in nameList, with htmlUnquotedValue
    uint16_t valueLength;  // 0: the name alone
    const char* nameList;
    uint8_t valueBytes[htmlAttributeValueSize];
};

// The table state of an enclosing text while a nested text is written as a table inside its cell.
struct HtmlTableLevel {
    int32_t markOffset;  // of the nested text: just after its mark in the enclosing text
    int32_t cellIndex;
    int16_t cellTag;
    Bool16 inTable;
    Bool16 atParagraphStart;
};

// Which parts of the character format an output change touches: set where the open style and the run's style
// differ.
struct HtmlStyleChanges {
    bool font;
    bool size;
    bool color;
    bool words[styleAttributeCount];
};

class HtmlExportFilter : public ExportFilter {
public:
    HtmlExportFilter();
    // Frees the attribute queue, the link text and the level stack, then the base's blocks.
    ~HtmlExportFilter() override;

    // The html, head and title lines and the body start tag with the page colour. Gives a document without a
    // title the title "Untitled". Answers none. Raises outOfMemory.
    FailureCode WriteHeader() override;
    // One run: paragraph, list and table changes, links, its character format and its text or image. Answers
    // 1. Raises what the output raises.
    Bool16 WriteRun() override;
    // Closes the font element and the open lists, writes the body and html end tags, writes out the buffer and
    // ends the output. Answers the I/O procedure's code; a failed write-out raises it.
    FailureCode WriteTrailer() override;
    // The URL of a source link's text into `output`, which holds the text's length plus 6 bytes: a text with a
    // scheme or an empty one as it is, otherwise its file part given the extension ".htm", any "#" part after.
    virtual void MakeLinkUrl(const char* text, char* output);
    // Told when the character or paragraph format of the output changes; nothing here.
    virtual void StyleChangeHook(const StyleInfo& previous, const StyleInfo& next, int32_t offset);
    virtual void ParagraphChangeHook(const ParInfo& previous, const ParInfo& next, int32_t offset);

    // Markup (writer_frame.cpp). A start tag (positive index) or end tag (negative) of the list, with the
    // queued attributes, which it empties; ">" with `close`, CR LF with `newline`.
    void WriteTag(const char* list, int16_t index, bool close, bool newline);
    void StartTag(const char* list, int16_t index, bool newline = false) { WriteTag(list, index, true, newline); }
    void EndTag(const char* list, int16_t index, bool newline = false) {
        WriteTag(list, static_cast<int16_t>(-index), true, newline);
    }
    // The index-th word of a keyword list.
    void PutKeyword(const char* list, int16_t index);
    // Queue an attribute for the next tag: bytes (trailing bytes up to 0x20 dropped, cut to 256), a decimal
    // number (unquoted), or "#RRGGBB" from a colour record or, with null, a 24-bit value red highest.
    void AddAttribute(int16_t nameIndex, const char* list, const uint8_t* value, int32_t length);
    void AddNumberAttribute(int16_t nameIndex, const char* list, int32_t value);
    void AddColorAttribute(int16_t nameIndex, const char* list, const EngineColor* color, uint32_t rgb);
    void PutNewline();
    // A text byte: an entity or numeric reference when NeedsEntity selects it, else the byte.
    void PutTextByte(uint8_t byte);
    void PutEntity(uint8_t byte);
    // Bytes of a title or attribute value: "&", "<", ">" and '"' as entities, every other byte as it is.
    void PutEscapedValue(const uint8_t* bytes, int32_t length);
    void MarkFontName(const char* name, int32_t length);
    void MarkPointSize(int32_t points, int32_t length);
    void MarkUnmappedChar(uint8_t byte);

    // Character formats (writer_chars.cpp).
    // What the run's format needs before `count` bytes of its text; nothing for an embed run.
    void OpenCharacterFormat(const uint8_t* text, int32_t count);
    // The end tags for what the run no longer has.
    void CloseCharacterFormat();
    // Fills `changes` and a copy of run.style; `closing` is the mode of CloseCharacterFormat.
    void CompareWithOpenStyle(HtmlStyleChanges* changes, StyleInfo* copy, bool closing);
    Bool16 IsPreformatted(const StyleInfo& style) const;
    // The HTML size 1 to 7 nearest to the style's size; the size it stands for into `nominal` when given.
    int16_t HtmlFontSize(const StyleInfo& style, Fixed* nominal) const;
    void CloseFontTag();

    // Runs (writer_runs.cpp).
    void StartParagraph();
    void StartListItem();
    void CloseList(int32_t kind);
    // Depth and kind of two paragraphs' lists; 1 when the depths differ.
    Bool16 ListLevels(const ParInfo& a, const ParInfo& b, int32_t* depthA, int32_t* depthB, int32_t* kindA,
                      int32_t* kindB) const;
    // The breaks a paragraph end at text[0] stands for; 0 or more.
    int32_t CountParagraphBreaks(const uint8_t* text, int32_t count);
    void WriteBreak(bool paragraph);
    void StartTable();
    void StartCell();
    void AddAlignAttribute(int16_t justification);
    void ExpandTab();
    void WriteImage(EmbedRef embed, EmbedCallback callback, const uint8_t* text, int32_t count);

    Fixed fontSizes[7];   // the sizes HTML sizes 1 to 7 stand for
    StyleInfo openStyle;  // the character format the output stands in
    StyleInfo bodyStyle;
    ParInfo openPar;  // the paragraph format the output stands in
    int16_t preFontIndex;
    int16_t prePointSize;  // whole points
    int32_t imageCount;
    int32_t listIndentStep;
    int32_t listDepth;
    int32_t listLevel;
    int32_t listKind;
    MemoryRef attributeQueue;  // QueuedAttribute records
    MemoryRef linkText;        // 1-byte records: the URL of the link being written
    MemoryRef levelStack;      // HtmlTableLevel records, one per nested text the output is inside
    int32_t charsWritten;      // printable text bytes written; never cleared
    int32_t fontTagOpen;
    int32_t textOffset;  // of the byte being written, from 0 at the first run
    int32_t cellIndex;   // column of the open cell
    int32_t column;      // text bytes since the paragraph or row began
    int32_t tableDepth;  // nestingDepth of the run written last
    Bool16 atParagraphStart;
    Bool16 inTable;
    Bool16 runFormatWritten;
    Bool16 preOpen;
    int16_t cellTag;  // HtmlTableTag td or th of the open cell
    int16_t spaceWidth;
    int16_t spaceWidthFont;
    int16_t spaceWidthSize;

private:
    void WriteTitle();
    // A mark of `type` named `name` over the next `length` bytes, unless one with that name is there already.
    void AddMarkOnce(HtmlWriterMark type, const char* name, int32_t length);
    // Steps of OpenCharacterFormat: the element of the run's HTML style kind, and the font tag with the face,
    // size and colour that changed. `count` bytes of the run follow, for the marks they leave.
    void OpenPre();
    void OpenKindElement(int32_t kind);
    void OpenFontTag(const HtmlStyleChanges& changes, int32_t count);
    void AddFaceAttribute(int32_t count);
    void WriteRunBytes(const uint8_t* text, int32_t count);
    // Steps of WriteRunBytes. StartRunParagraph opens the paragraph the run begins: a table row, or outside
    // tables a paragraph and list item; a paragraph without columns closes the table before it. StartLineAt
    // does the same for a paragraph that begins inside the run at `byte`. WriteParagraphEnd writes the
    // paragraph end at `text` (`count` bytes left in the run) and answers how many of those after it it stood
    // for and passed over.
    void StartRunParagraph(const uint8_t* text, int32_t count);
    void StartLineAt(uint8_t byte);
    void WriteTab();
    int32_t WriteParagraphEnd(const uint8_t* text, int32_t count);
    // A change of nesting depth: each nested text entered opens a table inside the enclosing cell (opening
    // the enclosing row first when the nested text begins it), each one left closes its table and takes the
    // enclosing table's state back.
    void EnterTableLevels();
    void LeaveTableLevels(int32_t depth);
    // The levels, from the outermost, at which the walk is still in the nested texts the output is in.
    int32_t SharedTableLevels();
    void OpenRowFor(const ParInfo& paragraph);
    void WriteLinkStart();
    void WriteAnchor();
};

// The index of the document's font record whose name is exactly `name`, or -1.
int16_t FindFontByName(DocumentRecord* document, const char* name);
// 1 when the font's name is "Courier" or "Courier New".
Bool16 IsCourierFont(const FontInfo& font);
// A font record's name as a zero-ended text, whichever form the record keeps it in.
void FontNameText(const FontInfo& font, char (&name)[fontNameSize + 1]);

}  // namespace kx
