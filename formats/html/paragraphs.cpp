// Paragraph structure of HTML input. Outside tables paragraphs end with CR and their formats are recorded in
// the import state; inside a table the whole row is one paragraph, so breaks become line ends inside the cell,
// no format is recorded and list indents are made of spaces.
#include "formats/html/paragraphs.h"

#include <algorithm>
#include <cstring>

#include "document/embeds/embeds.h"
#include "document/formats/named_styles.h"
#include "formats/filter/filter_marks.h"
#include "formats/html/links_images.h"
#include "formats/html/tokenizer.h"
#include "kxtext/memory.h"
#include "memory/blocks.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {

namespace {

// The import keeps one style sheet entry for each HtmlStyleKind, so the enumerator's value is the
// index. No bounds check is made: the kind must be a real enumerator.
int32_t StyleSheetIndex(const HtmlImportFilter* reader, HtmlStyleKind kind) {
    return reader->styleSheet[static_cast<int>(kind)];
}

bool InTable(const HtmlImportFilter* reader) {
    return reader->tableDepth > 0;
}

// Text still waiting in the run counts as well as text already stored; without the second term, a
// block right after the first unflushed words would look like the start of the import.
bool SomethingImported(const HtmlImportFilter* reader) {
    return reader->importedLength + reader->run.textLength != 0;
}

// An empty line before a block, except at the start of the import.
void BlankLineBefore(HtmlImportFilter* reader) {
    if (SomethingImported(reader)) reader->BreakParagraph(false, true);
}

void SetBulleted(ParInfo& par, bool on) {
    if (on) {
        par.flags = par.flags | ParFlags::bulleted;
    } else {
        par.flags = par.flags & ~ParFlags::bulleted;
    }
}

// The attribute words that some tags keep across a style change.
struct AttributeWords {
    int16_t words[styleAttributeCount];
};
AttributeWords SaveWords(const StyleInfo& style) {
    AttributeWords saved{};
    std::memcpy(saved.words, style.styles, sizeof saved.words);
    return saved;
}
// Carries the bold and italic in force at an end tag over PopStyle. Save the words before the pop
// and call this after it, or the saved words are already those of the outer style.
void PutBoldItalicBack(StyleInfo& style, const AttributeWords& saved) {
    AttributeWord(style, StyleAttribute::bold) = saved.words[static_cast<int>(StyleAttribute::bold)];
    AttributeWord(style, StyleAttribute::italic) = saved.words[static_cast<int>(StyleAttribute::italic)];
}

// The run holds its own copy of the style and font, so a change to the current ones reaches the
// text put next when it is copied here.
void TakeCurrentFormats(HtmlImportFilter* reader) {
    reader->run.style = reader->currentStyle;
    reader->run.font = reader->currentFont;
}

// The column of the cell being read, or null when no cell of the innermost table is open.
TabStop* OpenCellColumn(HtmlImportFilter* reader) {
    const int32_t cell = reader->tableState.cellNumber;
    if (!InTable(reader) || cell <= 0 || cell > maxTabStops) return nullptr;
    return &reader->currentParagraph.tabs[cell - 1];
}

// Only the low half of kind changes; the high half is put back as it was. The alignment is stored
// plus one, which keeps alignment code 0 distinct from a stored 0.
void SetColumnAlignment(TabStop* column, int32_t alignmentPlusOne) {
    column->kind = JoinHalves(HighHalf(column->kind), alignmentPlusOne);
}

// Ordinary and definition lists nest in one another, so both depths add up: a ul inside a dl is at
// level 2.
int32_t ListLevel(const HtmlImportFilter* reader) {
    return reader->listDepth + reader->definitionDepth;
}

// List starts (dir, menu, ol, ul).
void StartList(HtmlImportFilter* reader, HtmlBlockTag tag) {
    // A nested list follows its item directly; the empty line is for the outermost one, and inside
    // a table none is put.
    if (reader->listDepth == 0 && !InTable(reader)) BlankLineBefore(reader);
    if (tag == HtmlBlockTag::ol) {
        const int32_t at = reader->CurrentOffset();
        // Of the four list tags, ol alone also leaves a filter mark, one position long, at the
        // offset where the list starts.
        reader->AddMark(static_cast<int16_t>(FilterMarkType::orderedList), at, at + 1, nullptr, 0);
    }
    // Text collected so far is flushed before the depth and the paragraph change, so that it stays
    // under the format it was read with.
    reader->FlushRun();
    ++reader->listDepth;
    // The outer indents go on the stack before leftIndent is overwritten, which lets EndList bring
    // them back.
    reader->PushIndents();
    ParInfo& par = reader->currentParagraph;
    par.leftIndent = HtmlListIndent(reader->listIndentStep, ListLevel(reader));
    par.listKind = tag == HtmlBlockTag::ul     ? ListKind::unordered
                   : tag == HtmlBlockTag::dir  ? ListKind::directory
                   : tag == HtmlBlockTag::menu ? ListKind::menu
                                               : ListKind::ordered;
    if (InTable(reader)) {
        // A cell has no paragraph format of its own to carry the indent, so the same distance is
        // made of spaces.
        reader->IndentCell(par.leftIndent);
    } else {
        RecordHtmlParagraph(reader);
    }
}

void EndList(HtmlImportFilter* reader) {
    reader->FlushRun();
    // The test keeps the depth from going below zero on an end tag without a start; a negative
    // depth would spoil ListLevel and the tests for 0.
    if (reader->listDepth > 0) --reader->listDepth;
    reader->PopIndents();
    ParInfo& par = reader->currentParagraph;
    if (reader->listDepth == 0) par.listKind = ListKind::none;
    par.listLevel = reader->listDepth;
    if (InTable(reader)) {
        reader->BreakParagraph(false, false);
        return;
    }
    RecordHtmlParagraph(reader);
    // The second argument asks for an empty line, so one follows the outermost list while an inner
    // list ends with a plain break.
    reader->BreakParagraph(false, reader->listDepth == 0);
}

void ListItem(HtmlImportFilter* reader) {
    reader->FlushRun();
    ParInfo& par = reader->currentParagraph;
    // An li outside any list still gets a bullet: at level 0 in a cell, or as a paragraph flag
    // elsewhere, with the indent left alone.
    if (reader->listDepth == 0) {
        if (InTable(reader)) {
            reader->BreakParagraph(false, false);
            reader->PutCellBullet(0);
        } else {
            SetBulleted(par, true);
            RecordHtmlParagraph(reader);
        }
        return;
    }
    // The stacked indents are consulted first, so that the left indent worked out next is the one
    // that stays.
    reader->PeekIndents();
    par.leftIndent = HtmlListIndent(reader->listIndentStep, ListLevel(reader));
    if (InTable(reader)) {
        // Order matters in a cell: the line end, then the indent spaces, then the bullet, since
        // all three are content placed one after another.
        reader->BreakParagraph(false, false);
        reader->IndentCell(par.leftIndent);
        reader->PutCellBullet(reader->listDepth);
        return;
    }
    SetBulleted(par, true);
    par.listLevel = reader->listDepth;
    RecordHtmlParagraph(reader);
}

// The record of a definition term or description: recorded outside tables, spaces inside them.
void DefinitionItem(HtmlImportFilter* reader) {
    if (InTable(reader)) {
        reader->BreakParagraph(false, false);
        reader->IndentCell(reader->currentParagraph.leftIndent);
    } else {
        RecordHtmlParagraph(reader);
    }
}

// A term stands one level left of its description in an outermost list: with definitionDepth 1 and
// listDepth 0 the level is 0 and the indent 0. Outside a definition list the indent is left as
// PeekIndents leaves it.
void DefinitionTerm(HtmlImportFilter* reader) {
    reader->FlushRun();
    reader->PeekIndents();
    if (reader->definitionDepth != 0) {
        const int32_t level = std::min(reader->definitionDepth - 1 + reader->listDepth, htmlMaxIndentLevel);
        reader->currentParagraph.leftIndent = level * reader->listIndentStep;
    }
    DefinitionItem(reader);
}

// In an outermost dl the level is 1, one indent step. From the second depth on one level is taken
// off, so depth 2 without other lists also gives one step. The level is capped at
// htmlMaxIndentLevel before it is multiplied.
void DefinitionDescription(HtmlImportFilter* reader) {
    reader->FlushRun();
    reader->PeekIndents();
    int32_t level = reader->definitionDepth + reader->listDepth;
    if (reader->definitionDepth > 1) --level;
    reader->currentParagraph.leftIndent = std::min(level, htmlMaxIndentLevel) * reader->listIndentStep;
    DefinitionItem(reader);
}

// No indent is set here, because each dt and dd works out its own from the depth. The indents are
// pushed all the same, to match the pop in EndDefinitionList.
void StartDefinitionList(HtmlImportFilter* reader) {
    BlankLineBefore(reader);
    reader->FlushRun();
    ++reader->definitionDepth;
    reader->currentParagraph.listKind = ListKind::definition;
    reader->PushIndents();
    RecordHtmlParagraph(reader);
}

void EndDefinitionList(HtmlImportFilter* reader) {
    reader->FlushRun();
    // A stray end tag leaves the depth at zero, and the list kind is cleared once no definition
    // list is open.
    if (reader->definitionDepth > 0) --reader->definitionDepth;
    reader->PopIndents();
    if (reader->definitionDepth == 0) reader->currentParagraph.listKind = ListKind::none;
    if (InTable(reader)) {
        reader->BreakParagraph(false, false);
        return;
    }
    RecordHtmlParagraph(reader);
    reader->BreakParagraph(false, reader->definitionDepth == 0);
}

void HorizontalRule(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    if (reader->HandleClear(attributes, count, Attribute(HtmlBlockAttribute::clear)) != 0) return;
    reader->BreakParagraph(false, false);
    // The rule's attribute applies to a whole run, so earlier text must leave the run before the
    // attribute is set.
    reader->FlushRun();
    const HtmlAttribute* size = FindHtmlAttribute(attributes, count, Attribute(HtmlBlockAttribute::size));
    const bool noshade = FindHtmlAttribute(attributes, count, Attribute(HtmlBlockAttribute::noshade)) != nullptr;
    AttributeWord(reader->run.style, StyleAttribute::horizontalRule) =
        HtmlRuleValue(size != nullptr ? size->value : nullptr, noshade);
    // The rule is a paragraph holding a single '-' whose run carries the rule value; the character
    // and its paragraph end are flushed together while the attribute is still set.
    reader->PutChar('-');
    reader->PutChar(reader->paragraphEndChar);
    reader->FlushRun();
    reader->EndLineParagraph();
    // Without this reset the text after the rule would carry the rule attribute too.
    AttributeWord(reader->run.style, StyleAttribute::horizontalRule) = 0;
}

void Paragraph(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    // Inside preformatted text a p ends the paragraph but adds no empty line.
    const bool blank = reader->preformatted == 0;
    HtmlAttribute* align = FindHtmlAttribute(attributes, count, Attribute(HtmlBlockAttribute::align));
    if (InTable(reader)) {
        // At the start of a cell a p breaks nothing, so a cell that opens with one does not begin
        // with an empty line.
        if (reader->atCellStart == 0) reader->BreakParagraph(false, blank);
        if (align == nullptr) return;
        const int16_t code = reader->DecodeAlignment(align->value);
        TabStop* column = OpenCellColumn(reader);
        // An unknown alignment decodes to a negative code and leaves the column as it was. Code 1
        // is stored as 2.
        if (code >= 0 && column != nullptr) SetColumnAlignment(column, code + 1);
        return;
    }
    if (reader->HandleClear(attributes, count, Attribute(HtmlBlockAttribute::clear)) != 0) return;
    if (SomethingImported(reader)) reader->BreakParagraph(false, blank);
    reader->FlushRun();
    if (align != nullptr) {
        const int16_t code = reader->DecodeAlignment(align->value);
        // Outside tables an unknown alignment becomes code 0 instead of being ignored. With no
        // align attribute the current justification stays.
        reader->currentParagraph.justification = static_cast<Justification>(std::max<int16_t>(code, 0));
    }
    SetBulleted(reader->currentParagraph, false);
    RecordHtmlParagraph(reader);
}

void EndParagraph(HtmlImportFilter* reader) {
    if (InTable(reader)) return;
    reader->FlushRun();
    // The break is put before the format is recorded, so it belongs to the paragraph that is
    // ending. Preformatted text has its own line ends and gets none here.
    if (reader->preformatted == 0) reader->BreakParagraph(false, false);
    RecordHtmlParagraph(reader);
}

// StartBlockTag calls this only while rawMode is 0, so a listing tag inside a listing does not
// push the style a second time.
void StartListing(HtmlImportFilter* reader) {
    reader->rawMode = 1;
    reader->preformatted = 1;
    if (InTable(reader)) {
        reader->BreakParagraph(true, false);
    } else {
        reader->FlushRun();
        RecordHtmlParagraph(reader);
    }
    reader->PushStyle();
    reader->ApplyNamedStyle(StyleSheetIndex(reader, HtmlStyleKind::code), true);
}

void EndListing(HtmlImportFilter* reader) {
    // The put state is restored only if raw mode was on, and before the flag that tells so is
    // cleared.
    if (reader->rawMode != 0) reader->RestorePutState();
    reader->rawMode = 0;
    reader->preformatted = 0;
    reader->BreakParagraph(true, false);
    reader->FlushRun();
    const AttributeWords saved = SaveWords(reader->currentStyle);
    reader->PopStyle();
    PutBoldItalicBack(reader->currentStyle, saved);
    // The size comes from the base font size and not from the popped style, so a basefont read
    // meanwhile takes effect.
    reader->currentStyle.pointSize = reader->FontSizePoints(reader->baseFontSize);
}

// Sets the base size and the current size together. Without a size attribute nothing changes. The
// new point size goes to currentStyle; HandleBlockTag then checks for a format change and asks for
// the run to end.
void BaseFont(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    const HtmlAttribute* size = FindHtmlAttribute(attributes, count, Attribute(HtmlBlockAttribute::size));
    if (size == nullptr) return;
    const int32_t value = reader->ParseFontSize(size->value);
    reader->baseFontSize = value;
    reader->fontSize = value;
    reader->currentStyle.pointSize = reader->FontSizePoints(value);
}

// A title element: the target's title is made or emptied, and the text that follows goes into it.
void StartTitle(HtmlImportFilter* reader) {
    // Closes a capture still open from an earlier title, so that its memory is released before
    // titleRef and titleCapture are replaced.
    reader->EndTitle();
    DocumentRecord* target = reader->targetRecord != nullptr ? reader->targetRecord : reader->documentRecord;
    // A reference to the record's own field: memory allocated below is stored in the document at
    // once, under that document's memory id. An existing title is emptied, so the last title
    // element wins.
    MemoryRef& title = target->docInfo.title;
    if (title == nullptr) {
        title = AllocateMemoryWithID(reader->globals->memGlobals, 1, 0, 64, target->memoryId);
    } else {
        SetMemorySize(title, 0);
    }
    reader->titleRef = title;
    reader->titleLength = 0;
    // The block stays in use while text is collected through this pointer; EndTitle makes the
    // matching UnuseMemory call.
    reader->titleCapture = static_cast<char*>(UseMemory(title));
}

// The block tags of the second list, as the text-tag frame calls them.
void StartCenter(HtmlImportFilter* reader) {
    if (InTable(reader)) {
        // A cell is centred through its column: 2 is alignment code 1 plus one. With no open cell
        // the alignment is dropped.
        if (TabStop* column = OpenCellColumn(reader)) SetColumnAlignment(column, 2);
        ++reader->centerCount;
        return;
    }
    reader->FlushRun();
    reader->PushJustification();
    reader->currentParagraph.justification = Justification::centre;
    RecordHtmlParagraph(reader);
}

void EndCenter(HtmlImportFilter* reader) {
    reader->FlushRun();
    if (InTable(reader)) {
        ++reader->centerCount;
        reader->BreakParagraph(false, false);
        return;
    }
    // Brings back the justification that StartCenter pushed, and the record below makes it hold
    // for the text that follows.
    reader->PopJustification();
    RecordHtmlParagraph(reader);
}

void StartBlockquote(HtmlImportFilter* reader) {
    reader->BreakParagraph(false, false);
    reader->FlushRun();
    reader->PushStyle();
    reader->PushIndents();
    reader->run.style = reader->currentStyle;
    // Taken before the named style overwrites currentStyle, since the fields restored below come
    // from this copy.
    const StyleInfo before = reader->currentStyle;
    // Inside a table no paragraph is passed, so the quote's paragraph format cannot change the one
    // that the whole row shares.
    kxGetNamedStyle(reader->document, static_cast<int16_t>(StyleSheetIndex(reader, HtmlStyleKind::blockquote)),
                    &reader->currentStyle, nullptr, InTable(reader) ? nullptr : &reader->currentParagraph);
    // Only the named style's identity changes in the character format.
    StyleInfo& style = reader->currentStyle;
    style.pointSize = before.pointSize;
    style.foreColor = before.foreColor;
    style.backColor = before.backColor;
    style.fontIndex = before.fontIndex;
    std::memcpy(style.styles, before.styles, sizeof style.styles);
    style.runtimeFlags = before.runtimeFlags;
    style.useCount = before.useCount;
    reader->run.style = style;
    RecordHtmlParagraph(reader);
}

void EndBlockquote(HtmlImportFilter* reader) {
    reader->FlushRun();
    reader->PopStyle();
    // StartBlockquote pushes no justification, so there is none to pop and left is set outright.
    reader->currentParagraph.justification = Justification::left;
    reader->run.style = reader->currentStyle;
    reader->FlushRun();
    reader->PopIndents();
    RecordHtmlParagraph(reader);
}

void StartHeading(HtmlImportFilter* reader, int16_t tag) {
    // A heading at the start of a cell or of the import gets no empty line before it.
    if (SomethingImported(reader) && reader->atCellStart == 0) reader->BreakParagraph(false, true);
    reader->FlushRun();
    reader->PushStyle();
    reader->PushJustification();
    // Relies on h1 to h6 and the heading styles being numbered in the same order: h3 is heading1 +
    // 2.
    const int kind = static_cast<int>(HtmlStyleKind::heading1) + (tag - Tag(HtmlTextTag::h1));
    reader->ApplyNamedStyle(reader->styleSheet[kind], true);
}

void EndHeading(HtmlImportFilter* reader) {
    reader->FlushRun();
    reader->PopJustification();
    const AttributeWords saved = SaveWords(reader->currentStyle);
    reader->PopStyle();
    PutBoldItalicBack(reader->currentStyle, saved);
    // The outer style goes into the run before the break, so the paragraph ends that follow are
    // not put with the heading's style still in the run.
    reader->run.style = reader->currentStyle;
    reader->BreakParagraph(false, true);
    reader->FlushRun();
    RecordHtmlParagraph(reader);
}

int16_t StartPre(HtmlImportFilter* reader) {
    reader->preformatted = 1;
    reader->BreakParagraph(true, false);
    reader->FlushRun();
    reader->PushStyle();
    // Bold, italic and the other attribute words in force before the tag are kept; the
    // preformatted style supplies the rest of the character format.
    const AttributeWords saved = SaveWords(reader->currentStyle);
    reader->ApplyNamedStyle(StyleSheetIndex(reader, HtmlStyleKind::preformatted), true);
    std::memcpy(reader->currentStyle.styles, saved.words, sizeof saved.words);
    return 1;
}

void EndPre(HtmlImportFilter* reader) {
    reader->FlushRun();
    reader->BreakParagraph(true, false);
    // Cleared after the break, so the last line end is still put in preformatted mode.
    reader->preformatted = 0;
    reader->PopStyle();
    reader->run.style = reader->currentStyle;
    // The run's style was assigned directly, so the change is flagged by hand before the flush.
    reader->run.styleChanged = 1;
    reader->FlushRun();
}

// A br ends the line, or with its clear attribute the paragraph, and asks for the run to end.
int16_t LineBreak(HtmlImportFilter* reader, HtmlAttribute* attributes, int32_t count) {
    if (reader->HandleClear(attributes, count, Attribute(HtmlBlockAttribute::clear)) == 0) {
        reader->BreakParagraph(true, false);
        // Turns the bullet off for what follows, so the line after a br in a list item does not
        // get a bullet of its own.
        reader->EndLineParagraph();
    }
    return 1;
}

// The start tags of the first list; non-zero asks for the run to end.
int16_t StartBlockTag(HtmlImportFilter* reader, HtmlBlockTag tag, HtmlAttribute* list, int32_t count) {
    switch (tag) {
        case HtmlBlockTag::basefont: BaseFont(reader, list, count); break;
        case HtmlBlockTag::body: ApplyHtmlBodyAttributes(reader, list, count); break;
        case HtmlBlockTag::br: return LineBreak(reader, list, count);
        case HtmlBlockTag::dir:
        case HtmlBlockTag::menu:
        case HtmlBlockTag::ol:
        case HtmlBlockTag::ul: StartList(reader, tag); break;
        case HtmlBlockTag::dl: StartDefinitionList(reader); break;
        case HtmlBlockTag::hr: HorizontalRule(reader, list, count); break;
        case HtmlBlockTag::li: ListItem(reader); break;
        case HtmlBlockTag::listing:
            if (reader->rawMode == 0) StartListing(reader);
            break;
        case HtmlBlockTag::p: Paragraph(reader, list, count); break;
        // A script's content is passed over up to its end tag and does not become document text.
        case HtmlBlockTag::script: reader->SkipToEndTag(Tag(tag)); break;
        case HtmlBlockTag::title: StartTitle(reader); break;
        default: break;
    }
    return 0;
}

// The end tags of the first list; the others end nothing.
int16_t EndBlockTag(HtmlImportFilter* reader, HtmlBlockTag tag) {
    switch (tag) {
        case HtmlBlockTag::dir:
        case HtmlBlockTag::menu:
        case HtmlBlockTag::ol:
        case HtmlBlockTag::ul: EndList(reader); break;
        case HtmlBlockTag::dl: EndDefinitionList(reader); break;
        case HtmlBlockTag::head:
        // The end of the head also closes a title that was left open; after a proper end tag the
        // second call finds nothing to do.
        case HtmlBlockTag::title: reader->EndTitle(); break;
        case HtmlBlockTag::listing: EndListing(reader); break;
        case HtmlBlockTag::p: EndParagraph(reader); break;
        default: break;
    }
    return 0;
}

}  // namespace

// Levels 1 and 2 share one step, and later levels add one each: with a step of 36, levels 0 to 3
// give 0, 36, 36 and 72. Negative levels count as 0 and deep ones stop at htmlMaxIndentLevel.
int32_t HtmlListIndent(int32_t step, int32_t level) {
    level = std::clamp(level, 0, htmlMaxIndentLevel);
    return step * (level > 1 ? level - 1 : level);
}

// The sign tells the two kinds apart: negative is an unshaded rule, positive a shaded one whose
// size is reduced by 2. Size 5 gives 3, or -5 with noshade; a missing size counts as 1 and gives 1
// or -1. Zero is never returned, as it means no rule.
int16_t HtmlRuleValue(const char* size, bool noshade) {
    const int32_t value = size != nullptr ? ParseHtmlNumber(size) : 1;
    if (noshade) return static_cast<int16_t>(-std::clamp<int32_t>(value, 1, htmlMaxRuleValue));
    // The comparison keeps the subtraction from overflowing for numbers next to INT32_MIN; the
    // clamp then raises those to 1.
    return static_cast<int16_t>(std::clamp<int32_t>(value > INT32_MIN + 2 ? value - 2 : value, 1, htmlMaxRuleValue));
}

void RecordHtmlParagraph(HtmlImportFilter* reader) {
    if (InTable(reader)) return;
    // The paragraph ends put just before belong to the collected text, so that none is added twice.
    reader->FlushRun();
    reader->SetParagraphFormat(&reader->currentParagraph, -1, 0);
}

// Returns 1 when it has already ended the paragraph, so that callers skip their own break. Without
// the attribute, or inside a table, it returns 0 and changes nothing.
int16_t HtmlImportFilter::HandleClear(HtmlAttribute* list, int32_t count, int16_t id) {
    if (FindHtmlAttribute(list, count, id) == nullptr || InTable(this)) return 0;
    currentParagraph.flags = currentParagraph.flags | ParFlags::clearsExclusions;
    SetParagraphFormat(&currentParagraph, -1, 0);
    BreakParagraph(true, false);
    // The flag is meant for the one record made above; left set, it would go into every later
    // paragraph format.
    currentParagraph.flags = currentParagraph.flags & ~ParFlags::clearsExclusions;
    return 1;
}

void HtmlImportFilter::EndLineParagraph() {
    if (InTable(this)) return;
    FlushRun();
    SetBulleted(currentParagraph, false);
    RecordHtmlParagraph(this);
}

int16_t HtmlImportFilter::HandleBlockTag(int16_t index, HtmlAttribute* list, int32_t count) {
    // End tags arrive as the negated index of their start tag, so the sign picks the direction and
    // the magnitude the tag.
    const HtmlBlockTag tag = BlockTagOf(static_cast<int16_t>(index < 0 ? -index : index));
    int16_t result = index < 0 ? EndBlockTag(this, tag) : StartBlockTag(this, tag, list, count);
    // Tags that change the character format end the run as the text tags do.
    if (NoteFormatChange()) result = 1;
    return result;
}

// Uses the same sign rule as HandleBlockTag. The attributes are not read for these tags, and only
// the start of a pre asks for the run to end. The end tags of dd and dt do nothing, since the next
// item or the end of the list sets the indent.
int16_t HtmlImportFilter::HandleTextBlockTag(int16_t index, HtmlAttribute*, int32_t) {
    const int16_t tag = static_cast<int16_t>(index < 0 ? -index : index);
    const bool end = index < 0;
    switch (TextTagOf(tag)) {
        case HtmlTextTag::blockquote:
            if (end) {
                EndBlockquote(this);
            } else {
                StartBlockquote(this);
            }
            return 0;
        case HtmlTextTag::center:
            if (end) {
                EndCenter(this);
            } else {
                StartCenter(this);
            }
            return 0;
        case HtmlTextTag::dd:
            if (!end) DefinitionDescription(this);
            return 0;
        case HtmlTextTag::dt:
            if (!end) DefinitionTerm(this);
            return 0;
        case HtmlTextTag::h1:
        case HtmlTextTag::h2:
        case HtmlTextTag::h3:
        case HtmlTextTag::h4:
        case HtmlTextTag::h5:
        case HtmlTextTag::h6:
            if (end) {
                EndHeading(this);
            } else {
                StartHeading(this, tag);
            }
            return 0;
        case HtmlTextTag::pre:
            if (!end) return StartPre(this);
            EndPre(this);
            return 0;
        default: return 0;
    }
}

void HtmlImportFilter::IndentCell(int32_t indent) {
    if (!InTable(this) || indent == 0) return;
    FlushRun();
    PushStyle();
    StyleInfo named{};
    FontInfo namedFont{};
    // The spaces use the preformatted style's font and size, so their number does not depend on
    // the text font of the cell.
    kxGetNamedStyle(document, static_cast<int16_t>(StyleSheetIndex(this, HtmlStyleKind::preformatted)), &named,
                    &namedFont, nullptr);
    currentStyle.pointSize = named.pointSize;
    currentStyle.fontIndex = named.fontIndex;
    currentFont = namedFont;
    int32_t width = kxStringWidth(documentRecord, &currentStyle, ' ');
    // Guards the division below when the font gives no usable width.
    if (width <= 0) width = 7;
    TakeCurrentFormats(this);
    run.styleChanged = 1;
    run.fontChanged = 1;
    // Whole spaces only: an indent of 36 with a width of 7 gives 5, and the remainder is dropped.
    // An indent smaller than one space puts none.
    for (int32_t spaces = indent / width; spaces > 0; --spaces) {
        // Set again for each space, because a blank that follows a blank would otherwise be folded
        // away as HTML white space.
        lastPut = htmlNonBlankPut;
        PutChar(' ');
    }
    FlushRun();
    PopStyle();
    // PopStyle changes the current formats, not the run, so the run must take them again or the
    // cell's text would go on in the indent's font.
    TakeCurrentFormats(this);
}

void HtmlImportFilter::PutCellBullet(int32_t level) {
    if (!InTable(this)) return;
    FlushRun();
    PushStyle();
    // Levels 2, 3 and 4 use slots 1, 2 and 3; level 1, level 0 for an li outside a list, and
    // anything deeper use slot 0.
    const int slot = level == 2 ? 1 : level == 3 ? 2 : level == 4 ? 3 : 0;
    EmbedRef bullet = bulletEmbeds[slot];
    if (bullet != nullptr) {
        // The embed is set on the current style between PushStyle and PopStyle, so the text after
        // the bullet does not refer to it. With no embed in the slot no bullet is put.
        currentStyle.embedRef = bullet;
        kxPrepareEmbedStyle(documentRecord, 0, bullet, 0, nullptr, 0, &currentStyle, nullptr, nullptr, nullptr, 0);
        PutEmbedRun();
        FlushRun();
    }
    PopStyle();
    run.style = currentStyle;
}

void HtmlImportFilter::EndTitle() {
    // Makes the call harmless when no title is open, as StartTitle and the end of the head rely
    // on.
    if (titleCapture == nullptr || titleRef == nullptr) return;
    UnuseMemory(titleRef);
    titleCapture = nullptr;
    // The use begun in StartTitle has ended by now, so the block may be resized. It is cut to the
    // text collected, never beyond its present size, and one byte is added for the closing zero: 5
    // characters give 6 bytes.
    SetMemorySize(titleRef, std::clamp(titleLength, 0, GetMemorySize(titleRef)));
    *static_cast<char*>(AppendMemory(titleRef, 1, true)) = 0;
    // Matches the use that AppendMemory began to hand out its pointer. The title itself stays with
    // the document; only the reader's reference is dropped.
    UnuseMemory(titleRef);
    titleRef = nullptr;
}

}  // namespace kx
