/*
 * Turns HTML bytes into runs of formatted text, one chunk per ReadChunk call. There a '<' goes to
 * ParseTag, which gathers the tag as normalised text, splits it into tokens and answers a code
 * that DispatchTag passes to the handler of its tag list; '&' goes to ReadEntity and other bytes
 * to PutTextByte. The current style, font and indents are saved on stacks, and NoteFormatChange
 * and FlushRun keep pending text apart from text in a new format. The tag text, its cursor and the
 * attributes block are shared, so a scan begun inside a handler overwrites them. BeginImport
 * allocates them and must run before the first chunk.
 */
#include "formats/html/tokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "document/embeds/embeds.h"
#include "document/formats/named_styles.h"
#include "document/formats/runs.h"
#include "document/links/links.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/import_entry.h"
#include "formats/filter/import_state.h"
#include "formats/html/stylesheet.h"
#include "kxtext/document.h"
#include "kxtext/embed.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"

namespace kx {
namespace {

constexpr int16_t stackExtend = 2;
constexpr int16_t attributeExtend = 6;
constexpr int32_t tagTextFirst = 256;
constexpr int16_t tagTextExtend = 128;
constexpr int16_t nameExtend = 64;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t tab = 9;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Room is reserved before the append, and the closing UnuseMemory ends the use that came with the
// appended record's pointer. Of the format stacks, the style and indent ones hold whole structs,
// the justification, bold and italic ones int16_t values.
template <typename T>
void PushRecord(MemoryRef stack, const T& record) {
    ReserveRecords(stack, GetMemorySize(stack) + 1);
    *static_cast<T*>(AppendMemory(stack, 1, false)) = record;
    UnuseMemory(stack);
}

// Takes the last record off `stack` into `record`; false when the stack is empty.
template <typename T>
bool PopRecord(MemoryRef stack, T* record) {
    const int32_t count = GetMemorySize(stack);
    // An empty stack leaves the caller's record as it was. PopJustification and PopAttribute rely
    // on this to end up with their initial 0, while PopStyle and PopIndents test the answer and
    // change nothing.
    if (count <= 0) return false;
    GetMemoryRecord(stack, count - 1, record);
    SetMemorySize(stack, count - 1);
    return true;
}

void AppendBytes(MemoryRef block, const char* bytes, int32_t count) {
    if (count <= 0) return;
    ReserveRecords(block, GetMemorySize(block) + count);
    std::memcpy(AppendMemory(block, count, false), bytes, static_cast<size_t>(count));
    UnuseMemory(block);
}

// No byte is left to read: none replayed and none in the buffer.
bool InputExhausted(const HtmlImportFilter& reader) {
    return reader.replayRef == nullptr && (reader.buffer == nullptr || reader.bufferIndex >= reader.bufferCount);
}

// After "<!": drops the comment or declaration. One that never ends leaves a mark, unless its bytes are replayed.
void SkipDeclaration(HtmlImportFilter& reader) {
    uint8_t skipped = 0;
    // ReadTagText has only peeked at the '!', so these three reads take "!--" off a comment before
    // the search for its end begins.
    for (int i = 0; i < 3 && reader.GetByte(&skipped) == FailureCode::none; ++i) {
    }
    if (!reader.ScanCommentEnd() && reader.replayRef == nullptr) {
        const int32_t at = reader.CurrentOffset();
        reader.AddMark(static_cast<int16_t>(FilterMarkType::unendedComment), at, at + 1, nullptr, 0);
    }
}

// A quoted value after its opening `quote`: it keeps its case and ends at its own quote; a '>' ends the value and
// the tag, and a line end ends the value. True when the tag ended.
bool CollectQuotedValue(HtmlImportFilter& reader, uint8_t quote, bool echo) {
    // The value is stored between double quotes whichever quote the input used, so NextTagToken
    // has one form to recognise. For 'a "b" c' the tag text gets "a 'b' c" in double quotes: an
    // inner double quote is turned into a single one, as it would otherwise end the value early.
    reader.AppendTagChar(' ', true);
    reader.AppendTagChar('"', false);
    bool tagEnded = false;
    while (true) {
        uint8_t inner = 0;
        if (reader.GetByte(&inner) != FailureCode::none) break;
        if (echo) reader.EchoTagByte(inner);
        if (inner == quote) break;
        if (inner == '>') {
            tagEnded = true;
            break;
        }
        if (inner == carriageReturn || inner == lineFeed) break;
        // Carriage return is the end mark of the tag text and has already ended the loop; the
        // remaining control bytes become blanks. Blanks inside a value are kept as they are, not
        // collapsed.
        if (inner < 0x20) inner = ' ';
        if (inner == '"') inner = '\'';
        reader.AppendTagChar(inner, false);
    }
    reader.AppendTagChar('"', false);
    reader.AppendTagChar(' ', true);
    return tagEnded;
}

// The bytes of a tag up to its '>', lower-cased outside quotes, white space collapsed and '=' set apart. A '<'
// that is not the last byte of the input ends the tag before it.
void CollectTagBytes(HtmlImportFilter& reader, bool echo) {
    while (true) {
        // The '<' is only peeked at, so when an unclosed tag runs into the next one, that next tag
        // is still unread and is parsed in its own turn.
        if (reader.PeekByte() == '<' && !InputExhausted(reader)) break;
        uint8_t byte = 0;
        if (reader.GetByte(&byte) != FailureCode::none) break;
        if (echo) reader.EchoTagByte(byte);
        if (byte == '>') break;
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + ('a' - 'A'));
        if (byte <= 0x20) {
            reader.AppendTagChar(' ', true);
        } else if (byte == '=') {
            // Blanks around '=' make it a token of its own, so href=x, href= x and href = x all
            // give the tokens "href", "=" and "x" that ParseAttributes expects.
            reader.AppendTagChar(' ', true);
            reader.AppendTagChar('=', false);
            reader.AppendTagChar(' ', true);
        } else if (byte == '"' || byte == '\'') {
            if (CollectQuotedValue(reader, byte, echo)) break;
        } else {
            reader.AppendTagChar(byte, false);
        }
    }
}

// A scan reads tags of its own, so the attributes of the tag being handled are let go while it runs; answers
// whether they were held.
bool LetGoOfAttributes(HtmlImportFilter& reader) {
    // The scan clears the attributes block and fills it for the tags it meets, so a handler must
    // take what it needs from its records before it calls SkipToEndTag or SkipElement.
    const bool held = reader.attributesInUse;
    if (held) UnuseMemory(reader.attributes);
    reader.attributesInUse = false;
    return held;
}

void TakeBackAttributes(HtmlImportFilter& reader, bool held) {
    if (held) UseMemory(reader.attributes);
    reader.attributesInUse = held;
}

// A name whose end tag an earlier scan from no later point than `here` failed to find is not looked for again.
bool EndTagKnownMissing(const HtmlImportFilter& reader, const char* name, int32_t nameLength, int32_t here) {
    const int32_t notes = reader.StackCount(reader.endTagNotes);
    for (int32_t i = 0; i < notes; ++i) {
        HtmlEndTagNote note{};
        GetMemoryRecord(reader.endTagNotes, i, &note);
        if (note.length == nameLength && std::memcmp(note.name, name, static_cast<size_t>(nameLength)) == 0 &&
            note.failedFrom <= here) {
            return true;
        }
    }
    return false;
}

// Notes that no end tag of `name` follows `here`; a name too long for the note is not noted.
void NoteMissingEndTag(HtmlImportFilter& reader, const char* name, int32_t nameLength, int32_t here) {
    HtmlEndTagNote note{};
    if (nameLength > static_cast<int32_t>(sizeof note.name)) return;
    std::memcpy(note.name, name, static_cast<size_t>(nameLength));
    note.length = nameLength;
    note.failedFrom = here;
    if (reader.endTagNotes == nullptr) {
        reader.endTagNotes = kxAllocateNewRef(reader.globals->memGlobals, sizeof(HtmlEndTagNote), 0, 4, true);
    }
    PushRecord(reader.endTagNotes, note);
}

// The run's font, or Times New Roman when it has none, becomes the body font and the document's first font.
void TakeBodyFont(HtmlImportFilter& reader) {
    FontInfo& font = reader.bodyFont;
    font = reader.run.font;
    if (font.name[0] == 0) {
        static constexpr char times[] = "Times New Roman";
        // Font names carry their length in the first byte and no closing null, so the name is
        // stored as 15 followed by its 15 characters.
        font.name[0] = static_cast<uint8_t>(sizeof times - 1);
        std::memcpy(font.name + 1, times, sizeof times - 1);
    }
    DocumentRecord* const record = reader.documentRecord;
    record->procs.initFontProc(record, &font);
    if (GetMemorySize(record->fonts) > 0) {
        *static_cast<FontInfo*>(UseMemoryRecord(record->fonts, 0, 0, true)) = font;
        UnuseMemory(record->fonts);
    }
}

// The width of the target's first page area inside its extra margins and the default indents, less 4 pixels.
int32_t AvailableWidth(const HtmlImportFilter& reader) {
    const DocumentRecord* const target = reader.targetRecord;
    int32_t width = 0;
    // The first area is record 1, so the block needs at least two records before it is read. A
    // first area 600 wide with extra margins of 36 on both sides and no default indents gives 600
    // - 72 - 4 = 524.
    if (GetMemorySize(target->pageArea) > 1) {
        Rectangle first{};
        GetMemoryRecord(target->pageArea, 1, &first);
        width = first.right - first.left;
    }
    if (Has(target->docInfo.flags, DocInfoFlags::extraMarginsApply)) {
        width -= target->docInfo.extraMargins.left + target->docInfo.extraMargins.right;
    }
    return width - (reader.globals->defaultPar.leftIndent + reader.globals->defaultPar.rightIndent + 4);
}

// Reads on to the next '<' and parses the tag after it; false when the input ends or the import is cancelled
// first.
bool ScanToNextTag(HtmlImportFilter& reader, Bool16* isEnd, int32_t* code) {
    // True means only that a '<' was reached: the code may still be 0, for a comment, a stray '<'
    // or an unlisted tag, so callers test both code and isEnd. The flag is checked for each byte,
    // so a long scan can be cancelled.
    while (reader.cancelled == 0) {
        uint8_t byte = 0;
        if (reader.GetByte(&byte) != FailureCode::none) return false;
        if (byte != '<') continue;
        *isEnd = 0;
        *code = reader.ParseTag(isEnd, nullptr);
        return true;
    }
    return false;
}

}  // namespace

// Answers the 1-based place of the name in a list of words, or 0. Each word, the last included,
// must be followed by one blank, and the words must be ordered by first byte, because the search
// gives up at the first word that begins with a greater byte. In "a b br " the name "br" gives 3.
// The name needs no closing null, since its length is passed.
int16_t FindHtmlKeyword(const char* list, const char* name, int32_t length) {
    if (length <= 0 || list == nullptr) return 0;
    int16_t index = 1;
    const char* word = list;
    while (*word != 0) {
        if (static_cast<uint8_t>(*word) > static_cast<uint8_t>(name[0])) return 0;
        const char* end = std::strchr(word, ' ');
        if (end == nullptr) return 0;
        if (end - word == length && std::memcmp(word, name, static_cast<size_t>(length)) == 0) return index;
        word = end + 1;
        ++index;
    }
    return 0;
}

// When a tag repeats an attribute, ParseAttributes stores both records in input order and this
// finds the first. Null means the attribute was absent, which differs from a record of length 0,
// where it was given without a value.
HtmlAttribute* FindHtmlAttribute(HtmlAttribute* attributes, int32_t count, int16_t id) {
    for (int32_t i = 0; i < count; ++i) {
        if (attributes[i].id == id) return &attributes[i];
    }
    return nullptr;
}

// A percentage comes back negated: "40" gives 40 and "40%" gives -40. Digits are read up to the
// first other character, and text without leading digits gives 0.
int32_t ParseHtmlNumber(const char* text) {
    const bool negative = *text == '-';
    if (negative) ++text;
    int64_t value = 0;
    // Limiting the value at each digit keeps the next multiplication by 10 far inside 64 bits,
    // however many digits the input has.
    for (; *text >= '0' && *text <= '9'; ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX);
    if (*text == '%' || negative) value = -value;
    return Saturate(value);
}

// Unlike ParseHtmlNumber, a percentage is resolved at once against the base: "50%" of 600 gives
// 600 * 50 / 100 = 300, while "50" gives 50. Text after the '%' is not looked at.
int32_t ParseHtmlLength(const char* text, int32_t base) {
    const bool negative = *text == '-';
    if (negative) ++text;
    int64_t value = 0;
    for (; *text != 0; ++text) {
        if (*text == '%') {
            value = static_cast<int64_t>(base) * value / 100;
            break;
        }
        value = std::min<int64_t>(value * 10 + (*text & 0x0F), INT32_MAX);
    }
    return Saturate(negative ? -value : value);
}

void LowerCaseAscii(char* text) {
    for (; *text != 0; ++text) *text = LowerAscii(*text);
}

HtmlImportFilter::HtmlImportFilter() {
    formatCode = FilterFormat::html;
    filterFlags = htmlFilterFlags;
    // Seven point sizes, matching the range 1 to 7 in which PopStyle keeps fontSize.
    static constexpr int32_t points[7] = {9, 10, 12, 14, 18, 24, 32};
    for (int i = 0; i < 7; ++i) fontSizes[i] = ToFixed(points[i]);
}

HtmlImportFilter::~HtmlImportFilter() {
    // An import can stop at any point with blocks still in use, such as the tag text, which stays
    // in use from BeginImport to EndImport. So the uses are ended together with the disposal, and
    // the members are overwritten so that no old reference remains.
    for (MemoryRef* block : {&styleStack, &justificationStack, &boldStack, &italicStack, &indentStack, &tableStack,
                             &tableList, &attributes, &openAnchor, &tagTextRef, &endTagNotes}) {
        *block = UnuseAllAndDisposeNonNil(*block);
    }
    // The title block belongs to the document: an import that failed while collecting it only ends its use.
    if (titleRef != nullptr) UnuseAllMemory(titleRef);
    titleRef = nullptr;
    titleCapture = nullptr;
}

FailureCode HtmlImportFilter::Verify() {
    return kxVerifyHtmlFile(refCon, ioProc, startPosition);
}

// The order matters: TakeBodyFont settles the body font first, because the style sheet below is
// built from its name, and the body style can be applied only once that sheet exists.
FailureCode HtmlImportFilter::BeginImport() {
    MemoryGlobals* const memory = globals->memGlobals;
    currentStyle = globals->defaultStyle;
    tableStack = kxAllocateNewRef(memory, sizeof(HtmlTableState), 0, stackExtend, true);
    styleStack = kxAllocateNewRef(memory, sizeof(HtmlStyleEntry), 0, stackExtend, true);
    justificationStack = kxAllocateNewRef(memory, sizeof(int16_t), 0, stackExtend, true);
    boldStack = kxAllocateNewRef(memory, sizeof(int16_t), 0, stackExtend, true);
    italicStack = kxAllocateNewRef(memory, sizeof(int16_t), 0, stackExtend, true);
    indentStack = kxAllocateNewRef(memory, sizeof(HtmlIndents), 0, stackExtend, true);
    attributes = kxAllocateNewRef(memory, sizeof(HtmlAttribute), 0, attributeExtend, true);
    tagTextRef = kxAllocateNewRef(memory, 1, tagTextFirst, tagTextExtend, true);
    // The block is kept in use for the whole import so that tagText can stay a plain pointer.
    // AppendTagChar is the one place that ends this use for a moment, to let the block grow.
    tagText = static_cast<char*>(UseMemory(tagTextRef));
    tagTextCapacity = tagTextFirst;
    tagTextLength = 0;

    TakeBodyFont(*this);
    currentParagraph = run.paragraph;
    run.fontChanged = 1;

    char face[fontNameSize] = {};
    // Turns the length-prefixed name into a null-terminated one; the limit leaves the last byte of
    // the zeroed array untouched as the terminator.
    const int32_t faceLength = std::min<int32_t>(bodyFont.name[0], fontNameSize - 1);
    std::memcpy(face, bodyFont.name + 1, static_cast<size_t>(faceLength));
    kxMakeHtmlStyleSheet(document, face, styleSheet);
    ApplyNamedStyle(styleSheet[static_cast<int>(HtmlStyleKind::body)], true);

    kxInitTargetLink(document, &defaultTargetLink);
    kxInitSourceLink(document, &defaultSourceLink);
    embedCallback = globals->embedCallback;

    if (Has(importFlags, ImportFlag::pageColor)) kxSetPageColor(document, &defaultPageColor);
    if (Has(importFlags, ImportFlag::clearPageFlags)) {
        Clear(targetRecord->docInfo.flags, DocInfoFlags::pagesRepeatDown | DocInfoFlags::boundedPageArea);
    }

    availableWidth = AvailableWidth(*this);

    for (int32_t i = 0; i < 4; ++i) {
        bulletEmbeds[i] = kxNewEmbedRef(memory, static_cast<uint32_t>(EmbedType::bullet), nullptr, i + 1, 0, 0, 0, 0);
    }
    return FailureCode::none;
}

// Settles the bullet embeds and releases the tag buffers. No tag can be parsed after this, since
// tagText is null; the format stacks are left for the destructor.
FailureCode HtmlImportFilter::EndImport() {
    for (EmbedRef& bullet : bulletEmbeds) {
        if (bullet == nullptr) continue;
        const int32_t uses = static_cast<EmbedRecord*>(UseMemory(bullet))->useCount;
        UnuseMemory(bullet);
        // A bullet that no text came to use is disposed of here. One with a use count is still
        // referred to, so only this object's reference to it is dropped.
        if (uses == 0) kxDisposeEmbedRef(bullet);
        bullet = nullptr;
    }
    attributes = UnuseAllAndDisposeNonNil(attributes);
    openAnchor = UnuseAllAndDisposeNonNil(openAnchor);
    tagTextRef = UnuseAllAndDisposeNonNil(tagTextRef);
    tagText = nullptr;
    tagTextCapacity = 0;
    tagTextLength = 0;
    return FailureCode::none;
}

void HtmlImportFilter::FinishImport() {
    EndTitle();
    FitImportedTables();
}

// Runs before the built-in handlers in DispatchTag. Any answer other than 0 would make DispatchTag
// skip them, so 0 lets each tag go on to the handler of its list.
int16_t HtmlImportFilter::PreHandleTag(int16_t, int16_t, HtmlAttribute*, int32_t) {
    return 0;
}

// Asked by ParseTag about a name found in none of the four tag lists. Zero leaves the tag to the
// marked tags and to SkipElement; another answer makes ParseTag return -1. The name points into
// the tag text and ends at a blank or '/', not at a null.
int16_t HtmlImportFilter::HandleUnknownTag(const char*, const char*, Bool16) {
    return 0;
}

// Gives the place in the imported text where the next byte will go, which the filter marks use as
// their position. Text still waiting in the run is added, except while nested states are open.
int32_t HtmlImportFilter::CurrentOffset() {
    const MemoryRef state = documentRecord != nullptr ? documentRecord->importState : nullptr;
    if (state == nullptr) return importedLength + run.textLength;
    // The innermost state's length, or with nested states open the outermost's length plus one per level.
    int32_t levels = 0;
    int32_t length = 0;
    int32_t innermost = 0;
    // Follows the chain from the innermost state outwards, so that after the last step length
    // holds the outermost state's length. The bound on levels keeps the walk finite.
    for (MemoryRef at = state; at != nullptr && levels < 100000;) {
        ImportState record{};
        GetMemoryRecord(at, 0, &record);
        if (at == state) innermost = record.length;
        length = record.length;
        at = record.previous;
        if (at != nullptr) ++levels;
    }
    if (levels == 0) return innermost + run.textLength;
    // With an outermost state of length 500 and two states nested in it, the answer is 502.
    return length + levels;
}

int32_t HtmlImportFilter::StackCount(MemoryRef stack) const {
    return stack != nullptr ? GetMemorySize(stack) : 0;
}

// The format stacks.

void HtmlImportFilter::PushStyle() {
    HtmlStyleEntry entry{currentStyle, currentFont};
    // The saved copy carries the font size in its runtimeFlags field, which spares the stack entry
    // a member of its own. The value means nothing as flags, so PopStyle must read it back and
    // clear the field.
    entry.style.runtimeFlags = static_cast<StyleRuntimeFlags>(static_cast<uint32_t>(fontSize));
    PushRecord(styleStack, entry);
}

void HtmlImportFilter::PopStyle() {
    HtmlStyleEntry entry{};
    if (!PopRecord(styleStack, &entry)) return;
    currentStyle = entry.style;
    currentFont = entry.font;
    // The size is taken out and limited to 1 to 7 before runtimeFlags is reset; in the other order
    // it would be lost.
    fontSize = std::clamp(static_cast<int32_t>(entry.style.runtimeFlags), 1, 7);
    currentStyle.runtimeFlags = StyleRuntimeFlags::none;
}

void HtmlImportFilter::PushJustification() {
    PushRecord(justificationStack, static_cast<int16_t>(currentParagraph.justification));
}

// Popping an empty stack sets the justification whose value is 0, rather than keeping the current
// one as PopStyle does.
void HtmlImportFilter::PopJustification() {
    int16_t value = 0;
    PopRecord(justificationStack, &value);
    currentParagraph.justification = static_cast<Justification>(value);
}

// Only saves the value in force; the caller sets the new one afterwards. Bold and italic have
// separate stacks, so end tags that overlap, as in <b><i></b></i>, can each restore their own
// attribute.
void HtmlImportFilter::PushAttribute(MemoryRef stack, StyleAttribute attribute) {
    PushRecord(stack, currentStyle.styles[static_cast<int>(attribute)]);
}

// An empty stack gives 0, so a pop without its push clears the attribute.
void HtmlImportFilter::PopAttribute(MemoryRef stack, StyleAttribute attribute) {
    int16_t value = 0;
    PopRecord(stack, &value);
    currentStyle.styles[static_cast<int>(attribute)] = value;
}

void HtmlImportFilter::PushBold() {
    PushAttribute(boldStack, StyleAttribute::bold);
}

void HtmlImportFilter::PopBold() {
    PopAttribute(boldStack, StyleAttribute::bold);
}

void HtmlImportFilter::PushItalic() {
    PushAttribute(italicStack, StyleAttribute::italic);
}

void HtmlImportFilter::PopItalic() {
    PopAttribute(italicStack, StyleAttribute::italic);
}

void HtmlImportFilter::PushIndents() {
    PushRecord(indentStack,
               HtmlIndents{currentParagraph.leftIndent, currentParagraph.rightIndent, currentParagraph.firstIndent});
}

void HtmlImportFilter::PopIndents() {
    HtmlIndents indents{};
    if (!PopRecord(indentStack, &indents)) return;
    currentParagraph.leftIndent = indents.left;
    currentParagraph.rightIndent = indents.right;
    currentParagraph.firstIndent = indents.first;
}

// Goes back to the innermost saved indents but leaves them on the stack for a later PopIndents.
// With nothing saved only the left indent is reset; the right and first-line indents stay.
void HtmlImportFilter::PeekIndents() {
    const int32_t count = StackCount(indentStack);
    if (count == 0) {
        currentParagraph.leftIndent = 0;
        return;
    }
    HtmlIndents indents{};
    GetMemoryRecord(indentStack, count - 1, &indents);
    currentParagraph.leftIndent = indents.left;
    currentParagraph.rightIndent = indents.right;
    currentParagraph.firstIndent = indents.first;
}

// Runs and text output.

bool HtmlImportFilter::NoteFormatChange() {
    // Only the first styleCompareBytes bytes of the style count, so a difference in what follows
    // them does not split a run.
    const bool styleDiffers = std::memcmp(&run.style, &currentStyle, static_cast<size_t>(styleCompareBytes)) != 0;
    const bool fontDiffers = std::memcmp(&run.font, &currentFont, sizeof(FontInfo)) != 0;
    if (styleDiffers) run.styleChanged = 1;
    if (fontDiffers) run.fontChanged = 1;
    // An empty run simply takes over the new format. True is answered only when text in the old
    // format is waiting, and that text must be handed over before more is put.
    if (run.textLength == 0) {
        run.style = currentStyle;
        run.font = currentFont;
        return false;
    }
    return styleDiffers || fontDiffers;
}

// Hands the waiting text over in the format it was collected in, then starts an empty run in the
// current one. Switching the format before InsertRecord would give the old text the new look.
void HtmlImportFilter::FlushRun() {
    if (run.textLength == 0) return;
    run.styleChanged = 1;
    run.fontChanged = 1;
    InsertRecord();
    run.textLength = 0;
    run.style = currentStyle;
    run.font = currentFont;
}

// Holds back a cell's line break until visible text follows it, so a break at the end of a cell
// adds no empty line. A plain space leaves the break waiting, while a control byte, such as a
// paragraph end, cancels it.
Bool16 HtmlImportFilter::PutTextChar(uint8_t byte) {
    if (byte < 0x20) pendingCellBreak = 0;
    if (byte > 0x20 && tableDepth > 0) {
        if (centerCount > 1) {
            const int32_t at = CurrentOffset();
            AddMark(static_cast<int16_t>(FilterMarkType::repeatedCenter), at, at + 1, nullptr, 0);
            // Resetting the count makes one mark stand for the whole group of repeated centre tags
            // instead of one for each character.
            centerCount = 0;
        }
        if (pendingCellBreak != 0) PutChar(lineFeed);
        pendingCellBreak = 0;
        atCellStart = 0;
    }
    return PutChar(byte);
}

// Puts only the paragraph ends still lacking. For a blank line after "abc" that is two, after
// "abc" and one paragraph end it is one, and after two it is none; without blank, one is put only
// when the text does not already end a paragraph. With force the full one or two are put
// regardless. Answers whether anything was put.
bool HtmlImportFilter::BreakParagraph(bool force, bool blank) {
    int state = 0;
    if (lastPut == paragraphEndChar) state = previousPut == paragraphEndChar ? 2 : 1;
    int count = 0;
    if (!blank) {
        count = (state == 0 || force) ? 1 : 0;
    } else if (force || state == 0) {
        count = 2;
    } else if (state == 1) {
        count = 1;
    }
    for (int i = 0; i < count; ++i) PutChar(paragraphEndChar);
    pendingCellBreak = 0;
    return count > 0;
}

// The tag scanner.

void HtmlImportFilter::AppendTagChar(uint8_t byte, bool collapse) {
    if (collapse && byte <= 0x20) {
        // Blanks at the start or after another blank are dropped, so tokens are one blank apart
        // and NextTagToken need skip only one.
        if (tagTextLength == 0 || tagText[tagTextLength - 1] == ' ') return;
        byte = ' ';
    }
    if (tagTextLength + 1 >= tagTextCapacity) {
        // The standing use is ended before the block grows, and tagText is fetched again because
        // growing may move the bytes; a pointer into the old text must not be kept across this
        // call. The test above keeps room for the closing null: at length 255 of 256 the block
        // grows to 384.
        UnuseMemory(tagTextRef);
        AppendMemory(tagTextRef, tagTextExtend, true);
        UnuseMemory(tagTextRef);
        tagTextCapacity = GetMemorySize(tagTextRef);
        tagText = static_cast<char*>(UseMemory(tagTextRef));
    }
    tagText[tagTextLength++] = static_cast<char>(byte);
    tagText[tagTextLength] = 0;
}

void HtmlImportFilter::EchoTagByte(uint8_t byte) {
    // A line end or TAB inside a tag would end a row or add a cell in a table; it is white space anyway.
    PutChar(byte < 0x20 ? static_cast<uint8_t>(' ') : byte);
}

// Gathers the tag after a '<' into tagText. False means there is no tag to parse: a comment, or a
// '<' that is plain text. On true, tagTextLength has changed its role from length to the read
// cursor of NextTagToken.
bool HtmlImportFilter::ReadTagText() {
    tagTextLength = 0;
    tagText[0] = 0;
    const bool echo = rawMode != 0;
    if (echo) {
        // In raw mode tags are text, so the '<' and the bytes after it are put as they are read.
        // The state is saved first and so describes the output before the '<'.
        SavePutState();
        PutChar('<');
    }
    const uint8_t next = PeekByte();
    const bool atEnd = InputExhausted(*this);
    if (!atEnd && next == '!') {
        SkipDeclaration(*this);
        return false;
    }
    const char lower = LowerAscii(static_cast<char>(next));
    // In "a < b" the blank after '<' begins no tag. It was only peeked at, so it is still unread
    // and comes through as ordinary text.
    if (atEnd || !(lower == '/' || (lower >= 'a' && lower <= 'z'))) {
        // A '<' that begins no tag is text; the scans that drop what they read put nothing.
        if (!echo && scanning == 0) PutTextChar('<');
        return false;
    }
    CollectTagBytes(*this, echo);
    // The closing blank ends the last token and the carriage return marks the end of the text; the
    // loops of NextTagToken stop at them.
    AppendTagChar(' ', true);
    AppendTagChar(carriageReturn, false);
    tagTextLength = 0;
    return true;
}

// Bytes waiting to be replayed count as not yet read: with 1000 consumed and 300 to replay the
// position is 700. This lets a later reading of the same bytes be compared with positions noted
// before.
int32_t HtmlImportFilter::InputPosition() const {
    return bytesConsumed - (replayRef != nullptr ? replayCount : 0);
}

bool HtmlImportFilter::ScanCommentEnd() {
    const int32_t from = InputPosition();
    // Zero means that no search has failed yet. After a failure at 2000, a comment at 5000 cannot
    // have an end either and takes the short way below, whereas one at 1000 is searched in full.
    // Without this, input with many unended comments would be read to its end again for each of
    // them.
    if (noEndCommentAfter == 0 || from < noEndCommentAfter) {
        if (ScanFor("-->", ">", "<", 1) == FailureCode::none) return true;
        // No "-->" follows this point: later comments need look only as far as the next '<'.
        if (replayRef == nullptr) noEndCommentAfter = from;
        return false;
    }
    FilterReadState saved{};
    // Each way out must settle the saved state once: it is disposed of when a '>' is found, and
    // otherwise restored, so that the bytes looked at are read again as content.
    SaveReadState(&saved);
    while (true) {
        const bool empty = replayRef == nullptr && (buffer == nullptr || bufferIndex >= bufferCount);
        if (empty || PeekByte() == '<') break;
        uint8_t byte = 0;
        if (GetByte(&byte) != FailureCode::none) break;
        if (byte == '>') {
            DisposeReadState(&saved);
            return true;
        }
    }
    RestoreReadState(&saved);
    return false;
}

// Answers the next token at the cursor and moves past it, or null at the end. The token points
// into tagText without a null after it, so the length must be used. A quoted value comes without
// its quotes and may have length 0, which is not the same as null.
char* HtmlImportFilter::NextTagToken(int32_t* length) {
    *length = 0;
    char* at = tagText + tagTextLength;
    if (*at == carriageReturn || *at == 0) return nullptr;
    if (*at == '"') {
        char* const first = at + 1;
        char* end = first;
        while (*end != '"' && *end != carriageReturn && *end != 0) ++end;
        *length = static_cast<int32_t>(end - first);
        if (*end == '"') {
            ++end;
            if (*end == ' ') ++end;
        }
        tagTextLength = static_cast<int32_t>(end - tagText);
        return first;
    }
    char* end = at;
    while (*end != ' ' && *end != 0 && *end != carriageReturn) ++end;
    *length = static_cast<int32_t>(end - at);
    if (*end == ' ') ++end;
    tagTextLength = static_cast<int32_t>(end - tagText);
    return at;
}

// For href = "x y" nowrap, two attributes are stored: href with the value "x y" and nowrap with an
// empty value. Names missing from the list are read together with their values and dropped;
// otherwise such a value would be taken for the next name.
void HtmlImportFilter::ParseAttributes(const char* attributeList) {
    int32_t length = 0;
    char* item = NextTagToken(&length);
    while (item != nullptr) {
        const int16_t id = FindHtmlKeyword(attributeList, item, length);
        // A lone '=' after the name introduces the value.
        const int32_t mark = tagTextLength;
        int32_t equalsLength = 0;
        char* equals = NextTagToken(&equalsLength);
        char* value = nullptr;
        int32_t valueLength = 0;
        if (equals != nullptr && equalsLength == 1 && equals[0] == '=') {
            value = NextTagToken(&valueLength);
        } else {
            // The token was not '=', so it is the next attribute's name; the cursor goes back to
            // let the loop read it again.
            tagTextLength = mark;
        }
        if (id != 0) {
            HtmlAttribute attribute{};
            attribute.id = id;
            if (value != nullptr) {
                // Longer values are cut to htmlMaxValueLength bytes and closed with a null, so
                // number parsing can run to the terminator.
                const int32_t kept = std::min(valueLength, htmlMaxValueLength);
                std::memcpy(attribute.value, value, static_cast<size_t>(kept));
                attribute.value[kept] = 0;
                attribute.length = static_cast<int16_t>(kept);
            }
            PushRecord(attributes, attribute);
        }
        item = NextTagToken(&length);
    }
}

// Answers 0 when there is nothing to dispatch, -1 when HandleUnknownTag took the tag, and
// otherwise the tag list in the upper half and the place in it in the lower: list 2, place 5 gives
// 0x20005. The name is filled only for an unlisted start tag that does not close itself, which
// tells DispatchTag to skip the element.
int32_t HtmlImportFilter::ParseTag(Bool16* isEnd, MemoryRef name) {
    *isEnd = 0;
    if (name != nullptr) SetMemorySize(name, 0);
    if (!ReadTagText()) return 0;
    SetMemorySize(attributes, 0);
    // A tag that closes itself (<br/>, <meta ... />) stands for an element without content.
    auto last = static_cast<int32_t>(std::strlen(tagText)) - 1;
    while (last > 0 && (tagText[last] == ' ' || tagText[last] == carriageReturn)) --last;
    bool selfClosed = last > 0 && tagText[last] == '/';
    int32_t length = 0;
    char* item = NextTagToken(&length);
    if (item == nullptr) return 0;
    if (item[0] == '/') {
        *isEnd = 1;
        ++item;
        --length;
    }
    // Takes the slash off a name it is joined to, so that "br/" is looked up as "br".
    if (length > 1 && item[length - 1] == '/') {
        --length;
        selfClosed = true;
    }
    for (int16_t list = 1; list <= 4; ++list) {
        const int16_t index = FindHtmlKeyword(HtmlTagListText(list), item, length);
        if (index == 0) continue;
        // The attributes of end tags are not read; the block, emptied above, stays empty for them.
        if (*isEnd == 0) ParseAttributes(HtmlAttributeListText(list));
        return (static_cast<int32_t>(list) << 16) | index;
    }
    const char* rest = tagText + tagTextLength;
    if (HandleUnknownTag(item, rest, *isEnd) != 0) {
        NoteFormatChange();
        return -1;
    }
    // The order of types must follow the words of htmlMarkedTags. A start tag leaves a mark, its
    // end tag nothing, and as no name is handed back the content between them is read as usual.
    const int16_t marked = FindHtmlKeyword(htmlMarkedTags, item, length);
    if (marked != 0) {
        static constexpr FilterMarkType types[4] = {FilterMarkType::applet, FilterMarkType::form, FilterMarkType::frame,
                                                    FilterMarkType::inputElement};
        const int32_t at = CurrentOffset();
        if (*isEnd == 0) AddMark(static_cast<int16_t>(types[marked - 1]), at, at + 1, nullptr, 0);
        return 0;
    }
    if (name != nullptr && *isEnd == 0 && length > 0 && !selfClosed) {
        AppendBytes(name, item, length);
        // The added null makes the name a C string for SkipElement, and it is why DispatchTag
        // tests for a size above 1.
        AppendBytes(name, "", 1);
    }
    return 0;
}

// Drops input through the next end tag of this block tag, without counting nested start tags.
// Nothing is saved, so when no such end tag follows, the rest of the input is dropped, unlike in
// SkipElement.
void HtmlImportFilter::SkipToEndTag(int16_t index) {
    const bool held = LetGoOfAttributes(*this);
    // While scanning is not 0, ReadTagText does not put a stray '<' into the text. It is a
    // counter, so it must come down again on the way out.
    ++scanning;
    // Must be built the same way as the code ParseTag returns, or the end tag would never match.
    const int32_t wanted = JoinHalves(ListNumber(HtmlTagList::block), index);
    Bool16 isEnd = 0;
    int32_t code = 0;
    while (ScanToNextTag(*this, &isEnd, &code)) {
        if (isEnd != 0 && code == wanted) break;
    }
    SetMemorySize(attributes, 0);
    --scanning;
    TakeBackAttributes(*this, held);
}

// Drops an unlisted element with its content when its end tag can be found. If not, reading goes
// back to just after the start tag, so the content is kept as text, and the failure is noted to
// save later searches.
void HtmlImportFilter::SkipElement(const char* name) {
    const int32_t nameLength = static_cast<int32_t>(std::strlen(name));
    if (nameLength == 0) return;
    const int32_t here = InputPosition();
    if (EndTagKnownMissing(*this, name, nameLength, here)) return;
    const bool held = LetGoOfAttributes(*this);
    FilterReadState saved{};
    SaveReadState(&saved);
    ++scanning;
    bool found = false;
    Bool16 isEnd = 0;
    int32_t code = 0;
    while (ScanToNextTag(*this, &isEnd, &code)) {
        // The wanted name is in no tag list, so ParseTag answers 0 for its end tag; tags with
        // another code cannot be it.
        if (code != 0 || isEnd == 0) continue;
        int32_t length = 0;
        // ParseTag has moved the cursor past the name. Setting it back to 0 reads the first token
        // again, which for an end tag still has its slash, as in "/foo".
        tagTextLength = 0;
        const char* item = NextTagToken(&length);
        if (item != nullptr && item[0] == '/' && length - 1 == nameLength &&
            std::memcmp(item + 1, name, static_cast<size_t>(nameLength)) == 0) {
            found = true;
            break;
        }
    }
    --scanning;
    SetMemorySize(attributes, 0);
    if (found) {
        DisposeReadState(&saved);
    } else {
        RestoreReadState(&saved);
        NoteMissingEndTag(*this, name, nameLength, here);
    }
    TakeBackAttributes(*this, held);
}

// Entities and text.

uint8_t HtmlImportFilter::DecodeEntity(char* name) {
    // A number is the character code itself: "#65" gives 65, the letter A.
    if (name[0] == '#') return static_cast<uint8_t>(ParseHtmlNumber(name + 1) & 0xFF);
    while (*name == ' ') ++name;
    // The name is tried as written first, since case tells Eacute from eacute. Only then is it
    // lower-cased for the second pass, which finds names such as AMP. This changes the caller's
    // buffer.
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t length = static_cast<int32_t>(std::strlen(name));
        const int16_t entity = FindHtmlKeyword(htmlEntityNames, name, length);
        if (entity != 0) {
            const uint8_t code = htmlEntityCodes[entity - 1];
            if (code < 128) return code;
            // The table begins at code 128, so a code of 233 is looked up at 105. A 0 there means
            // there is no counterpart: a mark is left and the code is passed on unchanged.
            const uint8_t translated = macRomanCharTable[code - 128];
            if (translated != 0) return translated;
            const int32_t at = CurrentOffset();
            AddMark(static_cast<int16_t>(FilterMarkType::unmappedChar), at, at + 1, nullptr, 0);
            return code;
        }
        const int16_t markup = FindHtmlKeyword(htmlMarkupEntities, name, length);
        if (markup == 4) return '"';
        if (markup != 0) return static_cast<uint8_t>(htmlMarkupEntityChars[markup - 1]);
        LowerCaseAscii(name);
    }
    return 0;
}

void HtmlImportFilter::PutTextOrTitle(uint8_t byte) {
    if (titleCapture != nullptr) {
        if (byte >= 0x20) AppendTitleByte(byte);
        return;
    }
    PutTextChar(byte);
}

void HtmlImportFilter::AppendTitleByte(uint8_t byte) {
    if (titleRef == nullptr) return;
    PushRecord(titleRef, byte);
    ++titleLength;
}

void HtmlImportFilter::ReadEntity() {
    const uint8_t next = PeekByte();
    const bool atEnd = replayRef == nullptr && (buffer == nullptr || bufferIndex >= bufferCount);
    // An '&' that cannot begin an entity is text: in "R & D" it is followed by a blank, which
    // stays unread and follows as usual.
    if (atEnd || (next < 'A' && next != '#')) {
        PutTextOrTitle('&');
        return;
    }
    const int32_t begin = CurrentOffset();
    char name[htmlMaxEntityLength + 2] = {};
    int32_t length = 0;
    bool semicolon = false;
    uint8_t byte = 0;
    if (GetByte(&byte) == FailureCode::none) name[length++] = static_cast<char>(byte);
    while (length < htmlMaxEntityLength) {
        const uint8_t peek = PeekByte();
        const bool empty = replayRef == nullptr && (buffer == nullptr || bufferIndex >= bufferCount);
        // A blank or another '&' lies below '0' and ends the name unread, as does '<'. The
        // semicolon lies above '0', so it gets past this test and is consumed below.
        if (empty || peek == '<' || peek < '0') break;
        if (GetByte(&byte) != FailureCode::none) break;
        if (byte == ';') {
            semicolon = true;
            break;
        }
        name[length++] = static_cast<char>(byte);
    }
    name[length] = 0;
    char decoded[htmlMaxEntityLength + 2];
    // DecodeEntity may lower-case its argument. Working on a copy keeps the name as written for
    // the mark and for putting it back as text.
    std::memcpy(decoded, name, sizeof decoded);
    uint8_t character = DecodeEntity(decoded);
    if (character != 0) {
        // A control character would act on the structure of the text, as a TAB does in a table, so
        // "&#9;" gives a space.
        if (character < 0x20) character = ' ';
        PutTextOrTitle(character);
        return;
    }
    // Without the semicolon the '&' was probably meant as itself: "AT&T" comes out unchanged and
    // leaves no mark. Title text gets no marks either.
    if (semicolon && titleCapture == nullptr) {
        char markName[htmlMaxEntityLength + 3] = {};
        std::memcpy(markName, name, static_cast<size_t>(length));
        markName[length] = ';';
        AddMark(static_cast<int16_t>(FilterMarkType::unknownEntity), begin, begin + length + 1, markName, 0);
    }
    PutTextOrTitle('&');
    for (int32_t i = 0; i < length; ++i) PutTextOrTitle(static_cast<uint8_t>(name[i]));
    if (semicolon) PutTextOrTitle(';');
}

Bool16 HtmlImportFilter::PutTextByte(uint8_t byte) {
    if (titleCapture != nullptr) {
        if (byte >= 0x20) AppendTitleByte(byte);
        return 0;
    }
    if (preformatted == 0 && byte < 0x20) {
        // White space between words: one space at most.
        if (lastPut > 0x20) return PutTextChar(' ');
        return 0;
    }
    // Between rows there is no cell to take text, so a byte here yields at most a space.
    if (tableDepth > 0 && tableState.inRow == 0) {
        if (preformatted == 0) return PutTextChar(' ');
        return 0;
    }
    // A carriage return with a line feed is one line end; the paragraph end was already put for
    // the carriage return.
    if (byte == lineFeed && previousInputByte == carriageReturn) return 0;
    if (byte == lineFeed || byte == carriageReturn) {
        byte = paragraphEndChar;
    } else if (byte < 0x20 && !(byte == tab && tableDepth == 0)) {
        // Other control bytes would act as marks, and a TAB in a table as a cell separator.
        byte = ' ';
    }
    if (preformatted != 0) lastPut = htmlNonBlankPut;
    return PutTextChar(byte);
}

// Collects text into the run until a tag asks for a stop, PutTextByte reports a stop, the run is
// long enough or the input ends. Answers 0 only when reading failed or ended with no text left to
// hand over; text collected before that is still delivered, with the result kept in ioResult.
Bool16 HtmlImportFilter::ReadChunk() {
    run.textLength = 0;
    // An embed takes a chunk of its own, before any input is read.
    if (currentStyle.embedRef != nullptr) {
        PutEmbedRun();
        return 1;
    }
    run.style = currentStyle;
    run.font = currentFont;
    MemoryRef name = kxAllocateNewRef(globals->memGlobals, 1, 0, nameExtend, true);
    FailureCode result = FailureCode::none;
    bool stop = false;
    while (cancelled == 0) {
        uint8_t byte = 0;
        result = GetByte(&byte);
        if (result != FailureCode::none) break;
        const uint8_t before = previousInputByte;
        previousInputByte = byte;
        if (byte == '<') {
            Bool16 isEnd = 0;
            const int32_t code = ParseTag(&isEnd, name);
            // Standing in for the tag, '>' keeps a carriage return before the tag from pairing
            // with a line feed after it.
            previousInputByte = '>';
            // DispatchTag stands first so that it runs even when a stop is already asked for. In
            // raw mode the stop is remembered but takes effect only once that mode has ended.
            stop = DispatchTag(code, isEnd, name) || stop;
        } else if (byte == '&' && rawMode == 0) {
            ReadEntity();
        } else {
            // PutTextByte looks at the byte before this one to recognise a line end of two bytes,
            // so the old value is put back for the call.
            previousInputByte = before;
            const Bool16 full = PutTextByte(byte);
            previousInputByte = byte;
            if (full != 0) break;
        }
        if (stop && rawMode == 0) break;
        // A long run is handed over at a space or line end, so that no text block outgrows its line offsets.
        if (run.textLength >= htmlMaxRunLength && (lastPut <= 0x20 || run.textLength >= htmlMaxRunLength + 256)) {
            break;
        }
    }
    DisposeMemory(name);
    // Done before the run's length is tested, so that text put while closing the tables still goes
    // out with this chunk.
    if (result != FailureCode::none && tableDepth > 0) CloseOpenTables();
    if (run.textLength > 0) {
        run.styleChanged = 1;
        run.fontChanged = 1;
    }
    bytesRead = bytesConsumed;
    ioResult = result;
    return (result == FailureCode::none || run.textLength > 0) ? 1 : 0;
}

// Answers whether the chunk should end after this tag. Code 0 may skip an unlisted element, -1
// belongs to a tag HandleUnknownTag took, and other codes go to the handler of their list.
bool HtmlImportFilter::DispatchTag(int32_t code, Bool16 isEnd, MemoryRef name) {
    if (code == 0) {
        if (isEnd == 0 && GetMemorySize(name) > 1) {
            char text[300] = {};
            // The array is zeroed and at most 299 bytes are copied, so the text stays terminated
            // even for a very long name.
            const int32_t length = std::min<int32_t>(GetMemorySize(name), sizeof text - 1);
            std::memcpy(text, UseMemory(name), static_cast<size_t>(length));
            UnuseMemory(name);
            SkipElement(text);
        }
        return false;
    }
    if (code == -1) {
        if (run.textLength > 0) return true;
        PreHandleTag(-1, isEnd != 0 ? 1 : -1, nullptr, 0);
        return false;
    }
    const auto list = static_cast<int16_t>(code >> 16);
    auto index = static_cast<int16_t>(code & 0xFFFF);
    // Handlers tell an end tag by the sign: place 3 arrives as 3 for the start tag and as -3 for
    // the end tag.
    if (isEnd != 0) index = static_cast<int16_t>(-index);
    // In raw mode the tag has already been echoed as text, so only the end tag of listing is acted
    // on.
    if (rawMode != 0 && !(list == ListNumber(HtmlTagList::block) && index == -Tag(HtmlBlockTag::listing))) {
        return false;
    }
    const int32_t count = GetMemorySize(attributes);
    auto* const records = static_cast<HtmlAttribute*>(UseMemory(attributes));
    attributesInUse = true;
    int16_t handled = 0;
    if (rawMode == 0) handled = PreHandleTag(list, index, records, count);
    int16_t answer = 0;
    if (handled == 0) {
        switch (TagListOf(list)) {
            case HtmlTagList::block: answer = HandleBlockTag(index, records, count); break;
            case HtmlTagList::text: answer = HandleTextTag(index, records, count); break;
            case HtmlTagList::anchor: answer = HandleAnchorTag(index, records, count); break;
            case HtmlTagList::table: answer = HandleTableTag(index, records, count); break;
            case HtmlTagList::none: break;
        }
    }
    // A handler that scanned may have let the attributes go and taken them back, so the flag
    // decides whether a use is still to be ended.
    if (attributesInUse) UnuseMemory(attributes);
    attributesInUse = false;
    return answer != 0;
}

}  // namespace kx
