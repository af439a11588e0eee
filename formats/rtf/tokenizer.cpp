// The RTF reader's core: reading control words, the group stack, the reading loop, text bytes, special
// characters, skipped destinations, anchors from index and contents entries, and the start and end of a read.
#include "formats/rtf/tokenizer.h"

#include <array>
#include <cstring>

#include "document/formats/runs.h"
#include "document/links/links.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_entry.h"
#include "formats/rtf/stylesheet.h"
#include "formats/rtf/tables.h"
#include "kxtext/document.h"
#include "memory/blocks.h"
#include "memory/geometry.h"
#include "memory/growth.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {
namespace {

// The oldest document format the reader writes into.
constexpr int32_t oldestRtfRecordVersion = 0x00010015;
// What a table row receives as its grid border.
constexpr int32_t rtfReaderOptions = 0x01010101;
// The page margins RTF assumes when a file gives none, in points.
constexpr int16_t defaultVerticalMargin = 72;
constexpr int16_t defaultHorizontalMargin = 90;
constexpr int16_t groupStackExtend = 2;
constexpr int16_t tableExtend = 4;
constexpr int16_t captureExtend = 32;
constexpr uint8_t lineEndByte = 10;
// A twips value is halved until it is below this, so that its 16.16 form fits 32 bits.
constexpr int32_t twipsFitLimit = 1600;
constexpr int32_t twipsPerPoint = 20;

// The characters the special words put for a source that is not Windows text, in the order of the list.
struct SpecialBytes {
    uint8_t windows;  // 0: taken from the engine's globals
    uint8_t mac;
};
constexpr std::array<SpecialBytes, 12> specialBytes = {{
    {0, 0xA5},     // bullet
    {0x97, 0xD1},  // emdash
    {0x96, 0xD0},  // endash
    {0, 0xD2},     // ldblquote
    {lineEndByte, lineEndByte},
    {0, 0xD4},  // lquote
    {0, 0},     // page
    {0, 0},     // par
    {0, 0xD3},  // rdblquote
    {0, 0xD5},  // rquote
    {0, 0},     // sect
    {0, 0},     // tab
}};

bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// Appends one byte to a block of one-byte records, growing it geometrically.
void AppendByte(MemoryRef block, uint8_t byte) {
    const int32_t count = GetMemorySize(block);
    ReserveRecords(block, count + 1);
    *static_cast<uint8_t*>(AppendMemory(block, 1, false)) = byte;
    UnuseMemory(block);
}

}  // namespace

RtfImportFilter::RtfImportFilter() {
    formatCode = FilterFormat::rtf;
    filterFlags = rtfFilterFlags;
    readerOptions = rtfReaderOptions;
    lastPar.tableColumns = -1;
}

RtfImportFilter::~RtfImportFilter() {
    // EndImport frees these; a read stopped by a failure leaves them here.
    groupStack = UnuseAllAndDisposeNonNil(groupStack);
    fontTable = UnuseAllAndDisposeNonNil(fontTable);
    colorTable = UnuseAllAndDisposeNonNil(colorTable);
    captureText = UnuseAllAndDisposeNonNil(captureText);
    pictureData = UnuseAllAndDisposeNonNil(pictureData);
    objectSource = UnuseAllAndDisposeNonNil(objectSource);
}

FailureCode RtfImportFilter::Verify() {
    return kxVerifyRtfFile(refCon, ioProc, startPosition);
}

StyleInfo RtfImportFilter::DefaultStyleAt12() const {
    StyleInfo result = globals->defaultStyle;
    result.pointSize = ToFixed(12);
    return result;
}

bool RtfImportFilter::StyleDiffers() const {
    return std::memcmp(&run.style, &style, static_cast<size_t>(styleCompareBytes)) != 0;
}

bool RtfImportFilter::FontDiffers() const {
    return std::memcmp(&run.font, &font, sizeof(FontInfo)) != 0;
}

bool RtfImportFilter::ParagraphDiffers() const {
    return std::memcmp(&run.paragraph, &paragraph, static_cast<size_t>(parCompareBytes)) != 0;
}

namespace {

// The run's page values start from the document's: a page of no size is the area's bounds with the margins
// around them, and the margins are those RTF assumes until the input gives its own.
void StartPageValues(RtfImportFilter& reader) {
    FilterRunRecord& run = reader.run;
    DocumentRef const document = reader.document;
    kxGetDocInfo(document, &run.docInfo);
    Rectangle& page = run.docInfo.minPageRect;
    const Rectangle& margins = run.docInfo.extraMargins;
    if (EmptyRectangle(&page)) {
        kxAreaBounds(document, &page, nullptr);
        page.top -= margins.top;
        page.left -= margins.left;
        page.bottom += margins.bottom;
        page.right += margins.right;
        page.bottom -= page.top;
        page.right -= page.left;
        page.top = 0;
        page.left = 0;
    }
    const int32_t vertical = kxFilterPointsToPixels(document, defaultVerticalMargin);
    const int32_t horizontal = kxFilterPointsToPixels(document, defaultHorizontalMargin);
    Rectangle& pageMargins = run.docInfo.extraMargins;
    if (pageMargins.top != vertical || pageMargins.bottom != vertical || pageMargins.left != horizontal ||
        pageMargins.right != horizontal) {
        run.docInfoChanged = 1;
    }
    pageMargins.top = vertical;
    pageMargins.bottom = vertical;
    pageMargins.left = horizontal;
    pageMargins.right = horizontal;
}

}  // namespace

FailureCode RtfImportFilter::BeginImport() {
    // The target decides: a scratch document that collects the runs for a paste is always new.
    if (targetRecord->recordVersion < oldestRtfRecordVersion) return FailureCode::documentTooOld;
    MemoryGlobals* const memory = globals->memGlobals;
    groupStack = kxAllocateNewRef(memory, sizeof(RtfGroupRecord), 0, groupStackExtend, true);
    fontTable = kxAllocateNewRef(memory, sizeof(FontInfo), 0, tableExtend, true);
    colorTable = kxAllocateNewRef(memory, sizeof(EngineColor), 0, tableExtend, true);
    captureText = kxAllocateNewRef(memory, 1, 0, captureExtend, true);
    groupDepth = 0;

    style = run.style;
    font = run.font;
    rowPar = run.paragraph;
    paragraph = run.paragraph;
    std::memset(&parMask, 0, sizeof parMask);
    defaultFontNumber = style.fontIndex;
    appliedDefaultFont = style.fontIndex;
    pictureData = nullptr;
    pendingObject = nullptr;
    styleEntry = 0;
    hasParameter = 0;
    resultPending = 0;
    currentTableId = 0;
    indexCaptureDepth = 0;
    tocCaptureDepth = 0;
    inRow = 0;
    inTableCount = 0;
    borderSide = 0;
    lastRunEmpty = false;
    emptyTarget = false;
    defaultReplaced = false;

    StartPageValues(*this);
    return FailureCode::none;
}

FailureCode RtfImportFilter::EndImport() {
    groupStack = DisposeNonNilMemory(groupStack);
    fontTable = DisposeNonNilMemory(fontTable);
    colorTable = DisposeNonNilMemory(colorTable);
    captureText = DisposeNonNilMemory(captureText);
    pictureData = DisposeNonNilMemory(pictureData);
    objectSource = DisposeNonNilMemory(objectSource);
    return FailureCode::none;
}

namespace {

// A control symbol, the byte after a "\" being no letter: a character escape in hexadecimal, \*, a line end,
// or one of the bytes of the syntax taken as text.
int32_t ReadControlSymbol(RtfImportFilter& reader, uint8_t first, int16_t* parameter) {
    switch (first) {
        case '\'': {
            uint8_t high = 0;
            uint8_t low = 0;
            reader.GetByte(&high);
            reader.GetByte(&low);
            *parameter = static_cast<int16_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
            reader.longParameter = *parameter;
            return rtfEscapeCode;
        }
        case '*': return rtfIgnorableDestination;
        // A backslash before a line end is how many writers end a paragraph.
        case '\r':
        case '\n': return RtfWordCode(RtfWordList::special, static_cast<int16_t>(RtfSpecialWord::par));
        case '\\':
        case '{':
        case '}':
        case ':':
            *parameter = first;
            reader.longParameter = first;
            return rtfEscapeCode;
        default: return rtfOtherSymbol;
    }
}

// Reads the letters that follow a word's first, up to rtfMaxWordLength in all; answers the word's length.
int32_t ReadWordLetters(RtfImportFilter& reader, uint8_t first, char (&word)[rtfMaxWordLength + 1]) {
    int32_t length = 0;
    word[length++] = static_cast<char>(first);
    while (length < rtfMaxWordLength && IsAsciiLetter(reader.PeekByte())) {
        uint8_t byte = 0;
        reader.GetByte(&byte);
        word[length++] = static_cast<char>(byte);
    }
    return length;
}

// Reads a word's optional "-" and digits, into `parameter` wrapped to 16 bits and into longParameter
// saturated at the 32-bit limits, and the one blank after them that belongs to the word.
void ReadWordParameter(RtfImportFilter& reader, int16_t* parameter, uint8_t* delimiter) {
    bool negative = false;
    if (reader.PeekByte() == '-') {
        uint8_t byte = 0;
        reader.GetByte(&byte);
        negative = true;
        reader.hasParameter = 1;
    }
    uint32_t wrapped = 0;
    int64_t whole = 0;
    while (IsDigit(reader.PeekByte())) {
        uint8_t byte = 0;
        reader.GetByte(&byte);
        reader.hasParameter = 1;
        wrapped = wrapped * 10u + static_cast<uint32_t>(byte - '0');
        if (whole <= INT32_MAX) whole = whole * 10 + (byte - '0');
    }
    if (whole > INT32_MAX) whole = INT32_MAX;
    if (negative) {
        wrapped = 0u - wrapped;
        whole = -whole;
    }
    *parameter = static_cast<int16_t>(static_cast<uint16_t>(wrapped & 0xFFFFu));
    reader.longParameter = static_cast<int32_t>(whole);
    if (reader.PeekByte() == ' ') {
        uint8_t byte = 0;
        reader.GetByte(&byte);
        *delimiter = ' ';
    }
}

// The code of a word read whole: its index in the first list that holds it, else rtfEscapeCode with no
// parameter. Destination words and words no list holds are shown to UnknownControlWord too.
int32_t LookUpWord(RtfImportFilter& reader, char* word, int32_t length, int16_t* parameter) {
    for (int16_t list = 1; list <= rtfWordListCount; ++list) {
        int16_t unused = 0;
        Bool16 unusedFlag = 0;
        int32_t unusedLong = 0;
        const int16_t index =
            FindControlWord(static_cast<RtfWordList>(list), word, length, &unused, &unusedFlag, &unusedLong);
        if (index == 0) continue;
        if (static_cast<RtfWordList>(list) == RtfWordList::destination) reader.UnknownControlWord(word, *parameter);
        return RtfWordCode(static_cast<RtfWordList>(list), index);
    }
    reader.UnknownControlWord(word, *parameter);
    *parameter = 0;
    return rtfEscapeCode;
}

}  // namespace

int32_t RtfImportFilter::ReadControlWord(int16_t* parameter, uint8_t* delimiter) {
    *parameter = 0;
    *delimiter = 0;
    hasParameter = 0;
    longParameter = 0;
    uint8_t first = 0;
    if (GetByte(&first) != FailureCode::none) return rtfEscapeCode;
    if (!IsAsciiLetter(first)) return ReadControlSymbol(*this, first, parameter);
    // A word is its letters, then an optional "-" and digits; one blank after it belongs to it, any other
    // byte is read on as text.
    char word[rtfMaxWordLength + 1] = {};
    const int32_t length = ReadWordLetters(*this, first, word);
    if (length < rtfMaxWordLength) ReadWordParameter(*this, parameter, delimiter);
    return LookUpWord(*this, word, length, parameter);
}

void RtfImportFilter::OpenGroup() {
    ++groupDepth;
    if (GetMemorySize(groupStack) >= rtfMaxGroupDepth) return;
    ReserveRecords(groupStack, GetMemorySize(groupStack) + 1);
    auto* const record = static_cast<RtfGroupRecord*>(AppendMemory(groupStack, 1, false));
    record->style = style;
    record->paragraph = paragraph;
    record->font = font;
    UnuseMemory(groupStack);
}

void RtfImportFilter::CloseGroup() {
    if (groupDepth <= 0) return;
    const int32_t saved = GetMemorySize(groupStack);
    // A group beyond the depth limit saved nothing: it shares its parent's record.
    if (groupDepth <= saved) {
        const auto* const records = static_cast<const RtfGroupRecord*>(UseMemory(groupStack));
        const RtfGroupRecord& last = records[saved - 1];
        style = last.style;
        paragraph = last.paragraph;
        font = last.font;
        UnuseMemory(groupStack);
        SetMemorySize(groupStack, saved - 1);
    }
    --groupDepth;
    // A \result group that closes without a picture leaves no result to wait for.
    if (resultPending != 0 && groupDepth < resultPending) resultPending = 0;
    if (groupDepth < indexCaptureDepth || groupDepth < tocCaptureDepth) {
        const int32_t count = GetMemorySize(captureText);
        if (count > 0) {
            AppendByte(captureText, 0);
            const char* const text = static_cast<const char*>(UseMemory(captureText));
            MakeAnchor(text, count);
            UnuseMemory(captureText);
        }
        indexCaptureDepth = 0;
        tocCaptureDepth = 0;
    }
    if (StyleDiffers()) run.styleChanged = 1;
    if (FontDiffers()) run.fontChanged = 1;
}

void RtfImportFilter::SkipToGroupEnd() {
    const int32_t holding = groupDepth;
    if (holding == 0) return;
    int32_t depth = holding;
    uint8_t byte = 0;
    while (GetByte(&byte) == FailureCode::none) {
        if (byte == '\\') {
            if (GetByte(&byte) != FailureCode::none) return;
            // Raw data after \bin is passed over by its count, so that its bytes are never taken for braces.
            if (byte != 'b' || PeekByte() != 'i') continue;
            GetByte(&byte);
            if (PeekByte() != 'n') continue;
            GetByte(&byte);
            if (IsAsciiLetter(PeekByte())) continue;
            bool negative = false;
            if (PeekByte() == '-') {
                GetByte(&byte);
                negative = true;
            }
            int64_t count = 0;
            while (IsDigit(PeekByte())) {
                GetByte(&byte);
                if (count <= INT32_MAX) count = count * 10 + (byte - '0');
            }
            if (PeekByte() == ' ') GetByte(&byte);
            if (negative) count = 0;
            for (; count > 0; --count) {
                if (GetByte(&byte) != FailureCode::none) return;
            }
        } else if (byte == '{') {
            ++depth;
            if (InStyleSheet()) ++styleSheetDepth;
        } else if (byte == '}') {
            --depth;
            if (InStyleSheet()) --styleSheetDepth;
            if (depth < holding) {
                CloseGroup();
                // The skipped group may have been the style sheet's own.
                if (InStyleSheet() && styleSheetDepth <= 0) EndStyleSheet();
                return;
            }
        }
    }
}

uint16_t RtfImportFilter::PutTextByte(uint8_t byte) {
    if (InStyleSheet()) {
        if (byte == ';') {
            EndStyleEntry();
        } else if (byte >= 0x20 && styleNameLength < 63) {
            styleDef.name[styleNameLength++] = static_cast<char>(byte);
        }
        return 0;
    }
    if (byte < 0x20) return 0;
    if (CapturingAnchor()) AppendByte(captureText, byte);
    const bool hidden = style.styles[static_cast<int>(StyleAttribute::hidden)] != 0;
    if (hidden && !Has(importFlags, ImportFlag::hiddenText)) return 0;
    return PutChar(byte) != 0 ? 0xFFFF : 0;
}

void RtfImportFilter::BeginAnchorCapture(bool contentsEntry) {
    if (!Has(importFlags, ImportFlag::links)) return;
    if (contentsEntry) {
        tocCaptureDepth = groupDepth;
    } else {
        indexCaptureDepth = groupDepth;
    }
    SetMemorySize(captureText, 0);
    captureStart = CurrentOffset();
}

void RtfImportFilter::MakeAnchor(const char* text, int32_t length) {
    const int32_t named = length > 0 && text[length - 1] == ';' ? length - 1 : length;
    const bool contents = tocCaptureDepth != 0;
    const ImportFlag kind = contents ? ImportFlag::tocAnchors : ImportFlag::indexAnchors;
    if (named == 0 || !Has(importFlags, kind)) return;
    HyperlinkRecord& link = run.linkTarget;
    std::memset(link.text, 0, sizeof link.text);
    link.longText = nullptr;
    link.callback = kxDefaultTargetLinkProc;
    link.linkId = 0;
    link.localLink = {};
    link.spareLong = 0;
    link.currentStyle = targetLinkStyles[1];
    kxSetLinkText(documentRecord, &link, text);
    if (contents) {
        link.linkType = LinkType::rtfContentsEntry;
        link.currentStyle = link.normalStyle;
    } else {
        link.linkType = LinkType::rtfIndexEntry;
    }
    link.startOffset = captureStart;
    link.endOffset = CurrentOffset();
    if (link.endOffset == link.startOffset) ++link.endOffset;
    run.hasLinkTarget = 1;
}

void RtfImportFilter::InfoWord(int16_t, int16_t) {
    SkipToGroupEnd();
}

void RtfImportFilter::UnknownControlWord(const char*, int16_t) {}

Bool16 RtfImportFilter::SpecialWord(int16_t index, int16_t) {
    if (index < 1 || index > static_cast<int16_t>(specialBytes.size())) return 0;
    const auto word = static_cast<RtfSpecialWord>(index);
    const bool windows = sourceCharSet == CharSetKind::engine;
    auto putShort = [&](const ShortString& text) -> Bool16 {
        for (uint8_t i = 0; i < text.length && i < sizeof text.bytes; ++i) {
            if (PutChar(text.bytes[i]) != 0) return 1;
        }
        return 0;
    };
    auto special = [&](SpecialChar which) -> const ShortString& {
        return globals->specialChars[static_cast<int>(which)];
    };
    switch (word) {
        case RtfSpecialWord::bullet: return windows ? putShort(globals->bulletString) : PutChar(specialBytes[0].mac);
        case RtfSpecialWord::ldblquote:
            return windows ? putShort(special(SpecialChar::leftDoubleQuote)) : PutChar(specialBytes[3].mac);
        case RtfSpecialWord::lquote:
            return windows ? putShort(special(SpecialChar::leftSingleQuote)) : PutChar(specialBytes[5].mac);
        case RtfSpecialWord::rdblquote:
            return windows ? putShort(special(SpecialChar::rightDoubleQuote)) : PutChar(specialBytes[8].mac);
        case RtfSpecialWord::rquote:
            return windows ? putShort(special(SpecialChar::rightSingleQuote)) : PutChar(specialBytes[9].mac);
        case RtfSpecialWord::emdash:
        case RtfSpecialWord::endash:
        case RtfSpecialWord::line: {
            const SpecialBytes& bytes = specialBytes[static_cast<size_t>(index - 1)];
            return PutChar(windows ? bytes.windows : bytes.mac);
        }
        case RtfSpecialWord::page: return PutChar(static_cast<uint8_t>(globals->pageBreakChar));
        case RtfSpecialWord::par:
            if (InTableRow()) return rowPar.tableColumns > 1 ? PutChar(lineEndByte) : 0;
            // Text after a \row without \pard keeps the row's paragraph, where \tab can add separators.
            RtfLimitRowSeparators(this, paragraph.tableColumns);
            PutChar(static_cast<uint8_t>(globals->paragraphEndChar));
            ApplyKeepWithNext();
            return 1;
        case RtfSpecialWord::sect: return 0;
        case RtfSpecialWord::tab: return InTableRow() ? 0 : PutChar(static_cast<uint8_t>(globals->tabChar));
    }
    return 0;
}

Bool16 RtfImportFilter::DocumentWord(int16_t index, int16_t parameter) {
    switch (static_cast<RtfDocumentWord>(index)) {
        case RtfDocumentWord::ansi:
        case RtfDocumentWord::ansicpg:
        case RtfDocumentWord::colortbl:
        case RtfDocumentWord::deff:
        case RtfDocumentWord::fonttbl:
        case RtfDocumentWord::mac:
        case RtfDocumentWord::rtf: return CharacterSetWord(index, parameter);
        case RtfDocumentWord::bin:
        case RtfDocumentWord::macpict:
        case RtfDocumentWord::objdata:
        case RtfDocumentWord::object:
        case RtfDocumentWord::objh:
        case RtfDocumentWord::objw:
        case RtfDocumentWord::pict:
        case RtfDocumentWord::pich:
        case RtfDocumentWord::pichgoal:
        case RtfDocumentWord::picscalex:
        case RtfDocumentWord::picscaley:
        case RtfDocumentWord::picw:
        case RtfDocumentWord::picwgoal:
        case RtfDocumentWord::result:
        case RtfDocumentWord::wmetafile: return PictureWord(index, parameter);
        case RtfDocumentWord::sbasedon:
        case RtfDocumentWord::stylesheet: return StyleSheetWord(index, parameter);
        case RtfDocumentWord::trowd: return RtfRowStartWord(this);
    }
    return 0;
}

namespace {

// Readies the run for the next chunk: it starts with the reader's formats, flagged where they changed, and
// what follows a picture's placeholder is plain text again.
void StartChunk(RtfImportFilter& reader) {
    FilterRunRecord& run = reader.run;
    run.textLength = 0;
    StyleInfo& style = reader.style;
    if (style.embedRef != nullptr) {
        style.procs = reader.globals->defaultStyle.procs;
        style.embedUniqueId = 0;
        style.embedRefCon = 0;
        style.embedMatchValue = 0;
        style.embedCallback = nullptr;
        style.embedRef = nullptr;
        style.extraBytesPerChar = 0;
        style.flags = {};
    }
    // A run that went in without text carried no formats; its changes still wait for the document.
    if (!reader.lastRunEmpty) {
        run.styleChanged = 0;
        run.fontChanged = 0;
    }
    if (reader.StyleDiffers()) run.styleChanged = 1;
    if (reader.FontDiffers()) run.fontChanged = 1;
    run.style = style;
    run.font = reader.font;
    if (reader.importedLength == 0 && run.totalPut == 0) {
        reader.emptyTarget = reader.documentRecord->textLength == 0;
    }
}

// A destination is passed over whole; a header or a footer leaves a mark where it stood.
void SkipDestination(RtfImportFilter& reader, int16_t index) {
    if (index == static_cast<int16_t>(RtfDestinationWord::footer) ||
        index == static_cast<int16_t>(RtfDestinationWord::header)) {
        reader.AddMark(static_cast<int16_t>(FilterMarkType::headerFooter), 0, 1, nullptr, 0);
    }
    reader.SkipToGroupEnd();
}

// Hands a word to the handler of its list; non-zero when the run must end after it.
Bool16 DispatchWord(RtfImportFilter& reader, int32_t code, int16_t parameter) {
    const int16_t index = RtfIndexOf(code);
    switch (RtfListOf(code)) {
        case RtfWordList::special: return reader.SpecialWord(index, parameter);
        case RtfWordList::destination: SkipDestination(reader, index); return 0;
        case RtfWordList::document: return reader.DocumentWord(index, parameter);
        case RtfWordList::page: return reader.PageWord(index, parameter);
        case RtfWordList::paragraph: return reader.ParagraphWord(index, parameter);
        case RtfWordList::character: return reader.CharacterWord(index, parameter);
        case RtfWordList::table: return TableWord(&reader, index, parameter);
        case RtfWordList::information: reader.InfoWord(index, parameter); return 0;
        case RtfWordList::none: return 0;
    }
    return 0;
}

// The control word or symbol after a "\" in the text; true when the run must end after it.
bool ReadWordInText(RtfImportFilter& reader) {
    int16_t parameter = 0;
    uint8_t delimiter = 0;
    const int32_t code = reader.ReadControlWord(&parameter, &delimiter);
    if (code == rtfEscapeCode) return parameter != 0 && reader.PutTextByte(static_cast<uint8_t>(parameter)) != 0;
    if (code == rtfOtherSymbol) return false;
    return DispatchWord(reader, code, parameter) != 0;
}

// A "}" in the text: the group's formats end, in the style sheet a definition or the sheet itself. True when
// the run's text must go before the formats now in force, or with its link target.
bool CloseGroupInText(RtfImportFilter& reader) {
    reader.CloseGroup();
    if (reader.InStyleSheet()) {
        if (--reader.styleSheetDepth <= 0) {
            reader.EndStyleSheet();
        } else {
            reader.ResetStyleSheetStyle();
        }
        return false;
    }
    FilterRunRecord& run = reader.run;
    if (run.textLength == 0) {
        run.style = reader.style;
        run.font = reader.font;
        return false;
    }
    return run.fontChanged != 0 || run.styleChanged != 0 || run.hasLinkTarget != 0;
}

// Reads text, words and groups into the run until it must end, the input ends or the import is cancelled;
// answers the input's last result.
FailureCode ReadRunText(RtfImportFilter& reader) {
    FailureCode result = FailureCode::none;
    while (reader.cancelled == 0) {
        uint8_t byte = 0;
        result = reader.GetByte(&byte);
        if (result != FailureCode::none) break;
        bool ends = false;
        if (byte == '\\') {
            ends = ReadWordInText(reader);
        } else if (byte == '{') {
            reader.OpenGroup();
            if (reader.InStyleSheet()) ++reader.styleSheetDepth;
        } else if (byte == '}') {
            ends = CloseGroupInText(reader);
        } else {
            ends = reader.PutTextByte(byte) != 0;
        }
        if (ends) break;
    }
    return result;
}

// Ends a run of text: the paragraph in force goes with it where it changed, and the input read is counted.
void FinishTextRun(RtfImportFilter& reader, FailureCode result) {
    FilterRunRecord& run = reader.run;
    // The last paragraph of the input has no end of its own to limit its separators.
    if (result != FailureCode::none) RtfLimitRowSeparators(&reader, reader.paragraph.tableColumns);
    if (!reader.InTableRow() && reader.ParagraphDiffers()) run.paragraphChanged = 1;
    // The driver forces only the style and font of the first run; an emptied document would otherwise keep
    // the paragraph format of the text it lost when the imported one is the default.
    if (reader.emptyTarget && reader.importedLength == 0 && run.textLength > 0 && !reader.InTableRow()) {
        run.paragraphChanged = 1;
    }
    if (run.paragraphChanged != 0) {
        RtfFinishTableParagraph(&reader);
        run.paragraph = reader.paragraph;
    }
    reader.bytesRead = reader.position - reader.startPosition - reader.bufferCount + reader.bufferIndex;
    reader.ioResult = result;
}

}  // namespace

Bool16 RtfImportFilter::ReadChunk() {
    StartChunk(*this);
    FailureCode result = FailureCode::none;
    // Picture data that waited for the run before makes a run of its own.
    const bool pictureRun = pictureData != nullptr && ReadPicture() != 0;
    if (!pictureRun) {
        result = ReadRunText(*this);
        FinishTextRun(*this, result);
    }
    lastRunEmpty = run.textLength == 0;
    return result == FailureCode::none || run.textLength > 0 ? 1 : 0;
}

int16_t TwipsToDocUnits(DocumentRecord* document, int16_t value, bool isUnsigned) {
    const int32_t v = isUnsigned ? static_cast<int32_t>(static_cast<uint16_t>(value)) : value;
    int32_t w = v;
    int32_t shift = 16;
    while (w / twipsFitLimit != 0) {
        w >>= 1;
        --shift;
    }
    const Fixed pixels = kxPointsToPixels(document->docRef, static_cast<Fixed>(v * (int32_t{1} << shift)));
    return static_cast<int16_t>((pixels >> shift) / twipsPerPoint);
}

}  // namespace kx
