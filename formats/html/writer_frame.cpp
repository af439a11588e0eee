// The HTML writer's frame: construction, the page header and trailer, tags, attributes, escaping, link URLs
// and marks.
#include "formats/html/writer_frame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "document/formats/named_styles.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_filter.h"
#include "formats/html/vocabulary.h"
#include "memory/blocks.h"
#include "memory/records.h"

namespace kx {

namespace {

// The parts of the HTML writer that surround the text are here: page start and end, tags with
// their attributes, escaped bytes, link addresses and marks for what HTML cannot carry.
// WriteHeader must run first, because it allocates the attribute queue and sets the body and
// preformatted styles that the character code compares with. Attributes are queued by the Add
// functions and written by the next WriteTag, which empties the queue. Text goes through
// PutTextByte and attribute values through PutEscapedValue, which escape different sets of bytes.
// WriteTrailer closes what is open, flushes the output and sets the end of the file.
constexpr int16_t attributeQueueExtend = 4;
constexpr int16_t linkTextExtend = 128;
constexpr int16_t titleExtend = 32;
constexpr int16_t levelExtend = 2;
constexpr char untitled[] = "Untitled";
constexpr char preStyleName[] = "HTML Pre-tag";
constexpr char bodyStyleName[] = "HTML Body";
constexpr char preFallbackFont[] = "Courier New";
constexpr int16_t preFallbackPoints = 10;
constexpr char htmlExtension[] = ".htm";
// Counts the dot and three letters without the closing zero.
constexpr int16_t htmlExtensionLength = 4;

// The bytes of text that are written as references: markup, the bytes a URL or reference could begin with, and
// every byte outside ASCII.
bool NeedsEntity(uint8_t byte) {
    // Some of these have no named entity, so PutEntity can fall through to a number for them; '/'
    // is then written as the numeric reference 47.
    switch (byte) {
        case '<':
        case '>':
        case '/':
        case '&':
        case '#':
        case '"':
        case ':': return true;
        default: return byte >= 0x80;
    }
}

// The n-th (1-based) word of a keyword list as a pointer and a length; length 0 when there is none.
std::span<const char> KeywordAt(const char* list, int32_t index) {
    // Skips index - 1 words, each with its space: place 2 of "amp gt lt quot " gives "gt". An
    // index below 2 gives the first word, and one past the end stops at the zero with length 0.
    // The span points into the list itself.
    const char* word = list;
    for (int32_t n = 1; n < index && *word != 0; ++n) {
        while (*word != 0 && *word != ' ') ++word;
        if (*word == ' ') ++word;
    }
    const char* end = word;
    while (*end != 0 && *end != ' ') ++end;
    return {word, static_cast<size_t>(end - word)};
}

}  // namespace

ExportFilter* NewHtmlExportFilter() {
    return new (std::nothrow) HtmlExportFilter;
}

// fontSizes holds the points that stand for HTML sizes 1 to 7, in rising order, and HtmlFontSize
// relies on that order for its ties. The blocks start as null and the styles empty; WriteHeader
// fills both.
HtmlExportFilter::HtmlExportFilter()
    : fontSizes{ToFixed(9), ToFixed(10), ToFixed(12), ToFixed(14), ToFixed(18), ToFixed(24), ToFixed(32)},
      openStyle{},
      bodyStyle{},
      openPar{},
      preFontIndex(0),
      prePointSize(0),
      imageCount(0),
      listIndentStep(htmlListIndentStep),
      listDepth(0),
      listLevel(0),
      listKind(0),
      attributeQueue(nullptr),
      linkText(nullptr),
      levelStack(nullptr),
      charsWritten(0),
      fontTagOpen(0),
      textOffset(0),
      cellIndex(0),
      column(0),
      tableDepth(0),
      atParagraphStart(1),
      inTable(0),
      runFormatWritten(0),
      preOpen(0),
      cellTag(Tag(HtmlTableTag::td)),
      spaceWidth(0),
      spaceWidthFont(0),
      spaceWidthSize(0) {
    // The member is kept for the class's identity; FilterFormat::html is what the entry answers to.
    formatCode = FilterFormat::html;
    filterFlags = htmlExportFlags;
    // Four bytes take in the closing zero.
    std::memcpy(fileType, "HTM", 4);
    std::memset(fileExtension, 0, sizeof fileExtension);
    std::memcpy(fileExtension, htmlExtension, htmlExtensionLength);
}

// These three blocks belong to the filter and live from WriteHeader until here.
HtmlExportFilter::~HtmlExportFilter() {
    attributeQueue = UnuseAllAndDisposeNonNil(attributeQueue);
    linkText = UnuseAllAndDisposeNonNil(linkText);
    levelStack = UnuseAllAndDisposeNonNil(levelStack);
}

// Does nothing here. WriteHeader calls it with the starting format and offset -1, before any text,
// and OpenCharacterFormat calls it with runStart when a run's format differs.
void HtmlExportFilter::StyleChangeHook(const StyleInfo&, const StyleInfo&, int32_t) {}

void HtmlExportFilter::ParagraphChangeHook(const ParInfo&, const ParInfo&, int32_t) {}

// The order matters: the blocks first, since every tag reads the queue; then the styles, since
// later comparisons start from them; then the tags down to the start of the body.
FailureCode HtmlExportFilter::WriteHeader() {
    MemoryGlobals* const memory = globals->memGlobals;
    // A block that already exists is kept, so a second call does not lose it.
    if (attributeQueue == nullptr) {
        attributeQueue = kxAllocateNewRef(memory, sizeof(QueuedAttribute), 0, attributeQueueExtend, false);
    }
    if (linkText == nullptr) linkText = kxAllocateNewRef(memory, 1, 0, linkTextExtend, false);
    if (levelStack == nullptr) levelStack = kxAllocateNewRef(memory, sizeof(HtmlTableLevel), 0, levelExtend, false);

    const int16_t pre = kxFindNamedStyle(document, preStyleName);
    // 0 means the document has no style of that name, and the fallback font and size are used
    // instead.
    if (pre != 0) {
        StyleInfo style{};
        FontInfo font{};
        ParInfo par{};
        kxGetNamedStyle(document, pre, &style, &font, &par);
        preFontIndex = style.fontIndex;
        // Drops the fraction, so 10.5 points becomes 10. IsPreformatted compares whole points for
        // the same reason.
        prePointSize = static_cast<int16_t>(style.pointSize >> 16);
    } else {
        prePointSize = preFallbackPoints;
        // Becomes -1 when the document has no such font.
        preFontIndex = FindFontByName(documentRecord, preFallbackFont);
    }
    const int16_t body = kxFindNamedStyle(document, bodyStyleName);
    if (body != 0) {
        FontInfo font{};
        kxGetNamedStyle(document, body, &openStyle, &font, &openPar);
    } else {
        // Without a named body style the first record of each table serves, so both tables must
        // hold at least one.
        openStyle = WithRecords<StyleInfo>(documentRecord->styles, [](std::span<StyleInfo> r) { return r[0]; });
        openPar = WithRecords<ParInfo>(documentRecord->pars, [](std::span<ParInfo> r) { return r[0]; });
    }
    // bodyStyle stays as the fixed point of comparison, while openStyle moves on with each run.
    bodyStyle = openStyle;

    StartTag(htmlBlockTags, Tag(HtmlBlockTag::html), true);
    StartTag(htmlBlockTags, Tag(HtmlBlockTag::head), true);
    StartTag(htmlBlockTags, Tag(HtmlBlockTag::title));
    WriteTitle();
    EndTag(htmlBlockTags, Tag(HtmlBlockTag::title), true);
    EndTag(htmlBlockTags, Tag(HtmlBlockTag::head), true);
    StyleChangeHook(openStyle, openStyle, -1);
    ParagraphChangeHook(openPar, openPar, -1);
    // Has to be queued before the body tag is started, or the colour would go out with a later
    // tag.
    AddColorAttribute(Attribute(HtmlBlockAttribute::bgcolor), htmlBlockAttributes, &documentRecord->pageColor, 0);
    StartTag(htmlBlockTags, Tag(HtmlBlockTag::body), true);
    atParagraphStart = 1;
    return FailureCode::none;
}

// The document's title, made "Untitled" when it has none, escaped.
void HtmlExportFilter::WriteTitle() {
    MemoryGlobals* const memory = globals->memGlobals;
    if (documentRecord->docInfo.title == nullptr) {
        // The new block is stored in the document itself, so the document keeps it, and the title
        // put into it, after the export.
        documentRecord->docInfo.title =
            AllocateClearedMemoryWithID(memory, 1, 1, titleExtend, documentRecord->memoryId);
    }
    MemoryRef title = documentRecord->docInfo.title;
    int32_t size = GetMemorySize(title);
    // Counts up to the first zero, or the whole block when there is none. It reads size by
    // reference, so size must be refreshed after the block is resized, as is done below.
    const auto length = [&] {
        if (size == 0) return int32_t{0};
        return WithRecords<uint8_t>(title, [](std::span<uint8_t> bytes) {
            return static_cast<int32_t>(std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin());
        });
    };
    if (length() == 0) {
        SetMemorySize(title, sizeof untitled);
        WithRecords<uint8_t>(title,
                             [](std::span<uint8_t> bytes) { std::memcpy(bytes.data(), untitled, sizeof untitled); });
        size = GetMemorySize(title);
    }
    // The bytes are copied out so that no block stays in use while the output may raise.
    const int32_t count = length();
    // A title of 150 bytes goes out as pieces of 64, 64 and 22. Escaping works on one byte at a
    // time, so a cut between pieces cannot split a reference.
    for (int32_t at = 0; at < count; at += 64) {
        uint8_t chunk[64];
        const int32_t n = std::min<int32_t>(64, count - at);
        WithRecords<uint8_t>(title, [&](std::span<uint8_t> bytes) { std::memcpy(chunk, bytes.data() + at, n); });
        PutEscapedValue(chunk, n);
    }
}

FailureCode HtmlExportFilter::WriteTrailer() {
    // Attributes still waiting would otherwise be written into the next tag.
    if (attributeQueue != nullptr) SetMemorySize(attributeQueue, 0);
    CloseFontTag();
    while (listDepth > 0) {
        CloseList(listKind);
        --listDepth;
    }
    EndTag(htmlBlockTags, Tag(HtmlBlockTag::body), true);
    EndTag(htmlBlockTags, Tag(HtmlBlockTag::html), true);
    // The buffered bytes must be written before the end of the file is set at position. The result
    // of that last call is the result of the whole trailer.
    FlushOutput();
    int32_t count = 0;
    return ioProc(nullptr, FilterIOVerb::ioSetEnd, &position, &count, refCon);
}

void HtmlExportFilter::PutKeyword(const char* list, int16_t index) {
    const std::span<const char> word = KeywordAt(list, index);
    PutBytes(reinterpret_cast<const uint8_t*>(word.data()), static_cast<int32_t>(word.size()));
}

// A negative index asks for an end tag: -14 in htmlTextTags writes the end of h1. With close false
// the tag is left without its closing bracket, so the caller can write more into it.
void HtmlExportFilter::WriteTag(const char* list, int16_t index, bool close, bool newline) {
    PutChar('<');
    if (index < 0) {
        PutChar('/');
        index = static_cast<int16_t>(-index);
    }
    PutKeyword(list, index);
    const int32_t queued = attributeQueue != nullptr ? GetMemorySize(attributeQueue) : 0;
    for (int32_t i = 0; i < queued; ++i) {
        // One record at a time is copied out: the output may raise, and nothing stays in use across it.
        QueuedAttribute attribute;
        GetMemoryRecord(attributeQueue, i, &attribute);
        PutChar(' ');
        // nameIndex carries the word's place in its low bits and the flag for an unquoted value
        // above them, so the place has to be masked out.
        PutKeyword(attribute.nameList, static_cast<int16_t>(attribute.nameIndex & htmlAttributeIndexMask));
        // An attribute without a value, such as noshade, is written as its bare name.
        if (attribute.valueLength == 0) continue;
        PutChar('=');
        if ((attribute.nameIndex & htmlUnquotedValue) != 0) {
            PutBytes(attribute.valueBytes, attribute.valueLength);
        } else {
            PutChar('"');
            PutEscapedValue(attribute.valueBytes, attribute.valueLength);
            PutChar('"');
        }
    }
    // Empties the queue so that the next tag does not repeat these attributes.
    if (attributeQueue != nullptr) SetMemorySize(attributeQueue, 0);
    if (close) PutChar('>');
    if (newline) PutNewline();
}

// Trailing blanks and control bytes are cut first, then the value is cut to the space in the
// record. A value of blanks alone ends up with length 0 and is written as a bare name. The list
// pointer is kept and not copied, so it must stay valid until the tag is written.
void HtmlExportFilter::AddAttribute(int16_t nameIndex, const char* list, const uint8_t* value, int32_t length) {
    while (length > 0 && value[length - 1] <= 0x20) --length;
    length = std::min(length, htmlAttributeValueSize);
    QueuedAttribute attribute{};
    attribute.nameIndex = static_cast<uint16_t>(nameIndex);
    attribute.valueLength = static_cast<uint16_t>(length);
    attribute.nameList = list;
    if (length > 0) std::memcpy(attribute.valueBytes, value, static_cast<size_t>(length));
    // Needs the queue that WriteHeader allocates.
    const int32_t at = PushMemoryRecord(attributeQueue);
    WithRecords<QueuedAttribute>(attributeQueue, [&](std::span<QueuedAttribute> r) { r[at] = attribute; });
}

void HtmlExportFilter::AddNumberAttribute(int16_t nameIndex, const char* list, int32_t value) {
    char digits[16];
    int32_t length = 0;
    // Negating in unsigned arithmetic also handles the lowest number, -2147483648, whose positive
    // value does not fit an int32_t.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char reversed[16];
    int32_t n = 0;
    // The test stands at the end so that 0 still gives one digit. The digits arrive last first and
    // are turned round below.
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[length++] = '-';
    while (n > 0) digits[length++] = reversed[--n];
    // Digits and a minus sign need no quotes, and the flag tells WriteTag to leave them out.
    AddAttribute(static_cast<int16_t>(nameIndex | htmlUnquotedValue), list, reinterpret_cast<const uint8_t*>(digits),
                 length);
}

// Takes the engine colour when the pointer is set, and otherwise rgb as 0x00RRGGBB. The high byte
// of each 16-bit channel is used, which undoes the b * 256 + 255 of DecodeColor: 0xFFFF, 0x80FF
// and 0 give "#FF8000".
void HtmlExportFilter::AddColorAttribute(int16_t nameIndex, const char* list, const EngineColor* color, uint32_t rgb) {
    uint8_t channels[3];
    if (color != nullptr) {
        channels[0] = static_cast<uint8_t>(color->red >> 8);
        channels[1] = static_cast<uint8_t>(color->green >> 8);
        channels[2] = static_cast<uint8_t>(color->blue >> 8);
    } else {
        channels[0] = static_cast<uint8_t>(rgb >> 16);
        channels[1] = static_cast<uint8_t>(rgb >> 8);
        channels[2] = static_cast<uint8_t>(rgb);
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    // Seven bytes with no closing zero; the length is passed with them.
    uint8_t value[7] = {'#'};
    for (int i = 0; i < 3; ++i) {
        value[1 + 2 * i] = static_cast<uint8_t>(hex[channels[i] >> 4]);
        value[2 + 2 * i] = static_cast<uint8_t>(hex[channels[i] & 0xF]);
    }
    AddAttribute(nameIndex, list, value, 7);
}

void HtmlExportFilter::PutNewline() {
    PutChar(13);
    PutChar(10);
}

void HtmlExportFilter::PutTextByte(uint8_t byte) {
    if (NeedsEntity(byte)) {
        PutEntity(byte);
    } else {
        PutChar(byte);
    }
}

// Only the four markup bytes are replaced here. Bytes from 0x80 upward and '/', ':' or '#' pass
// unchanged, unlike in PutTextByte, so that an address in a value stays readable.
void HtmlExportFilter::PutEscapedValue(const uint8_t* bytes, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        switch (bytes[i]) {
            case '&': PutString("amp", '&', ';'); break;
            case '<': PutString("lt", '&', ';'); break;
            case '>': PutString("gt", '&', ';'); break;
            case '"': PutString("quot", '&', ';'); break;
            default: PutChar(bytes[i]);
        }
    }
}

// Tries the most exact form first: a named entity, then a markup name, then a plain quote for a
// curly one, and last a number. The first match in table order ends the search.
void HtmlExportFilter::PutEntity(uint8_t byte) {
    const auto putNamed = [&](std::span<const char> name) {
        PutChar('&');
        PutBytes(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int32_t>(name.size()));
        PutChar(';');
    };
    // Handled apart because the byte paired with quot in htmlMarkupEntityChars is a space and the
    // loop below stops before it.
    if (byte == '"') {
        PutString("quot", '&', ';');
        return;
    }
    // An entity whose character, taken into the engine's set as the reader takes it, is the byte.
    for (int32_t i = 0; i < htmlEntityCount; ++i) {
        const uint8_t code = htmlEntityCodes[i];
        // Codes below 0x80 are the same in both sets; higher ones go through the table, so aacute
        // with 0x87 is read at entry 7.
        const uint8_t engine = code < 0x80 ? code : macRomanCharTable[code - 0x80];
        if (engine == byte) {
            putNamed(KeywordAt(htmlEntityNames, i + 1));
            return;
        }
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (static_cast<uint8_t>(htmlMarkupEntityChars[i]) == byte) {
            putNamed(KeywordAt(htmlMarkupEntities, i + 1));
            return;
        }
    }
    const auto special = [&](SpecialChar which) {
        const ShortString& entry = globals->specialChars[static_cast<int>(which)];
        // An entry of length 0 is not set and must not match; otherwise its first byte decides.
        return entry.length != 0 && entry.bytes[0] == byte;
    };
    if (special(SpecialChar::leftSingleQuote) || special(SpecialChar::rightSingleQuote)) {
        PutChar('\'');
        return;
    }
    if (special(SpecialChar::leftDoubleQuote) || special(SpecialChar::rightDoubleQuote)) {
        // Text outside tags may hold a plain double quote.
        PutChar('"');
        return;
    }
    PutChar('&');
    PutChar('#');
    PutDecimal(byte, 1);
    PutChar(';');
    // Only high bytes are marked, because their number may mean another character to the reader of
    // the page; a '/' written as a number is not marked.
    if (byte >= 0x80) MarkUnmappedChar(byte);
}

// Points a link at the exported form of a file: with the extension ".htm", "page.doc#top" becomes
// "page.htm#top". Text with a ':' anywhere is taken as a full address and copied as it stands. The
// caller's output must have room for the result and must not overlap text.
void HtmlExportFilter::MakeLinkUrl(const char* text, char* output) {
    const size_t length = std::strlen(text);
    if (fileExtension[0] == 0 || length == 0 || std::strchr(text, ':') != nullptr) {
        std::memcpy(output, text, length + 1);
        return;
    }
    const char* const hash = std::strchr(text, '#');
    const size_t fileLength = hash != nullptr ? static_cast<size_t>(hash - text) : length;
    std::memcpy(output, text, fileLength);
    output[fileLength] = 0;
    size_t written = fileLength;
    // A link such as "#top" has no file part, so no extension is added and only the anchor is
    // copied.
    if (fileLength != 0) {
        const int16_t extensionLength = static_cast<int16_t>(std::strlen(fileExtension));
        written = static_cast<size_t>(ReplaceFileExtension(output, fileExtension, extensionLength, nullptr, nullptr));
    }
    // Copies the closing zero along with the anchor.
    if (hash != nullptr) std::memcpy(output + written, hash, std::strlen(hash) + 1);
}

// One mark is kept for each pair of type and name, at the place where it was first met. A document
// that uses the same odd size a hundred times thus leaves one mark.
void HtmlExportFilter::AddMarkOnce(HtmlWriterMark type, const char* name, int32_t length) {
    const auto code = static_cast<int16_t>(type);
    const bool known = WithRecords<FilterMarkRecord>(markList, [&](std::span<FilterMarkRecord> marks) {
        return std::ranges::any_of(marks, [&](const FilterMarkRecord& mark) {
            return mark.type == code && MarkNamesEqual(mark.name, name) != 0;
        });
    });
    if (!known) AddMark(code, textOffset, textOffset + length, name, 0);
}

void HtmlExportFilter::MarkFontName(const char* name, int32_t length) {
    AddMarkOnce(HtmlWriterMark::fontFace, name, length);
}

void HtmlExportFilter::MarkPointSize(int32_t points, int32_t length) {
    char name[8];
    // The limits keep the number to five digits at most, which fits the eight bytes of name with
    // its zero.
    uint32_t value = static_cast<uint32_t>(std::clamp(points, 0, 99999));
    char reversed[8];
    int32_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int32_t at = 0;
    while (n > 0) name[at++] = reversed[--n];
    name[at] = 0;
    AddMarkOnce(HtmlWriterMark::pointSize, name, length);
}

// The byte itself is the key, held as the first byte of the mark's name, so each unmapped
// character is reported once.
void HtmlExportFilter::MarkUnmappedChar(uint8_t byte) {
    const bool known = WithRecords<FilterMarkRecord>(markList, [&](std::span<FilterMarkRecord> marks) {
        return std::ranges::any_of(marks, [&](const FilterMarkRecord& mark) {
            return mark.type == static_cast<int32_t>(FilterMarkType::unmappedChar) &&
                   static_cast<uint8_t>(mark.name[0]) == byte;
        });
    });
    const char name[2] = {static_cast<char>(byte), 0};
    if (!known) {
        AddMark(static_cast<int16_t>(FilterMarkType::unmappedChar), textOffset, textOffset + 1, name, 0);
    }
}

// Font names are stored either as zero-ended text or with their length in the first byte, and the
// flag tells which. The array is cleared first and is one byte longer than the stored name, so the
// result always ends in a zero.
void FontNameText(const FontInfo& font, char (&name)[fontNameSize + 1]) {
    std::memset(name, 0, sizeof name);
    if (Has(font.flags, FontFlags::nameIsCString)) {
        std::memcpy(name, font.name, fontNameSize);
    } else {
        // The length byte takes one place of the field, so at most fontNameSize - 1 characters can
        // follow it.
        const int32_t length = std::min<int32_t>(font.name[0], fontNameSize - 1);
        std::memcpy(name, font.name + 1, static_cast<size_t>(length));
    }
}

// Returns the 0-based index of the first font whose name matches exactly, letter case included, or
// -1.
int16_t FindFontByName(DocumentRecord* document, const char* name) {
    return WithRecords<FontInfo>(document->fonts, [&](std::span<FontInfo> fonts) {
        for (size_t i = 0; i < fonts.size(); ++i) {
            char text[fontNameSize + 1];
            FontNameText(fonts[i], text);
            if (std::strcmp(text, name) == 0) return static_cast<int16_t>(i);
        }
        return int16_t{-1};
    });
}

// Only these two full names count; a longer name that starts with one of them gives 0.
Bool16 IsCourierFont(const FontInfo& font) {
    char name[fontNameSize + 1];
    FontNameText(font, name);
    return std::strcmp(name, "Courier") == 0 || std::strcmp(name, "Courier New") == 0 ? 1 : 0;
}

}  // namespace kx
