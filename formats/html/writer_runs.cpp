// The HTML writer's runs: paragraphs, lists, tables, links, images and text.
#include "formats/html/writer_runs.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/embeds/embeds.h"
#include "formats/filter/filter_marks.h"
#include "formats/html/vocabulary.h"
#include "kxtext/link.h"
#include "kxtext/tabs.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {

namespace {

constexpr uint8_t tab = 9;
constexpr uint8_t lineFeed = 10;
constexpr uint8_t carriageReturn = 13;
// Room MakeLinkUrl needs beyond the text's own length for the extension it may add. WriteLinkStart
// adds one more byte for the end zero.
constexpr int32_t linkRoom = 6;
constexpr int32_t longestImageLabel = 63;

// Both bytes count as paragraph ends when breaks are gathered, but WriteParagraphEnd lets only the
// carriage return begin a new paragraph; a line feed is a break within one.
bool IsParagraphEnd(uint8_t byte) {
    return byte == carriageReturn || byte == lineFeed;
}

bool IsHeading(HtmlStyleKind kind) {
    return kind >= HtmlStyleKind::heading1 && kind <= HtmlStyleKind::heading6;
}

bool CentredOrRight(Justification justification) {
    return justification == Justification::centre || justification == Justification::right;
}

// The element of a list kind; 0 for kinds that open none.
int16_t ListElement(int32_t kind) {
    // Callers test for 0 before they write a tag, so a kind without an element still takes part in
    // the depth counting but puts out nothing more than a newline.
    switch (static_cast<ListKind>(kind)) {
        case ListKind::ordered: return Tag(HtmlBlockTag::ol);
        case ListKind::unordered: return Tag(HtmlBlockTag::ul);
        case ListKind::definition: return Tag(HtmlBlockTag::dl);
        case ListKind::directory: return Tag(HtmlBlockTag::dir);
        case ListKind::menu: return Tag(HtmlBlockTag::menu);
        default: return 0;
    }
}

// A link's text, from its record or its long-text block, zero-ended into `out` (at most `size` - 1 bytes).
int32_t LinkTextOf(const HyperlinkRecord& link, char* out, int32_t size) {
    // Copying stops at the first of three limits: the end of the storage, `size` - 1 bytes, or a
    // zero byte. A text that fills its storage without an end zero is therefore still read within
    // bounds and comes out ended.
    int32_t length = 0;
    if (link.longText != nullptr) {
        WithRecords<char>(link.longText, [&](std::span<char> bytes) {
            while (length < static_cast<int32_t>(bytes.size()) && length < size - 1 && bytes[length] != 0) {
                out[length] = bytes[length];
                ++length;
            }
        });
    } else {
        while (length < inlineLinkTextSize && length < size - 1 && link.text[length] != 0) {
            out[length] = link.text[length];
            ++length;
        }
    }
    out[length] = 0;
    return length;
}

int32_t LinkTextLength(const HyperlinkRecord& link) {
    // Where no zero is found the search answers the end of the storage, so a text that fills it
    // counts in full. WriteLinkStart sizes its blocks from this length, so it has to agree with
    // what LinkTextOf copies.
    if (link.longText == nullptr) {
        return static_cast<int32_t>(std::find(link.text, link.text + inlineLinkTextSize, 0) - link.text);
    }
    return WithRecords<char>(link.longText, [](std::span<char> bytes) {
        return static_cast<int32_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    });
}

}  // namespace

Bool16 HtmlExportFilter::WriteRun() {
    const int32_t count = GetMemorySize(run.text);
    // A run may have no text and still matter: it can carry an anchor, an image or a paragraph
    // start. `text` is null then, so `count` must be tested before text[0] is read.
    const uint8_t* const text = count > 0 ? static_cast<const uint8_t*>(UseMemory(run.text)) : nullptr;
    // The text stays in use while the output may raise; a failure gives it back before it goes on.
    const FailureCode failure = Try(globals->memGlobals, [&] { WriteRunBytes(text, count); });
    if (count > 0) UnuseMemory(run.text);
    if (failure != FailureCode::none) {
        RaiseFailure(globals->memGlobals, failure, 0);
        return 0;
    }
    if (run.hasLinkSource != 0 && charsWritten != 0) EndTag(htmlAnchorTags, Tag(HtmlAnchorTag::a));
    return 1;
}

void HtmlExportFilter::WriteRunBytes(const uint8_t* text, int32_t count) {
    // Cleared for each run so that the byte loop below asks for the character format before the
    // first byte, unless opening the paragraph has already had it written.
    runFormatWritten = 0;
    // Comes before any table or paragraph is opened or closed, so that the end tags of formats the
    // run has dropped stand ahead of the tags of the new structure.
    CloseCharacterFormat();
    // Two nested texts whose marks stand side by side follow each other at the same depth.
    const int32_t shared = SharedTableLevels();
    // Leaving comes before entering, since one run can need both. With tableDepth 2, one shared
    // level and nestingDepth 2, one table is closed here and another opened by the next line.
    if (tableDepth > shared) LeaveTableLevels(shared);
    if (nestingDepth > tableDepth) EnterTableLevels();
    if (atParagraphStart != 0) StartRunParagraph(text, count);
    // Anchor and link follow the paragraph start so that they lie inside the new paragraph or
    // cell, not in front of it. A run with both gets the empty anchor first, then the link that
    // encloses its content.
    if (run.hasLinkTarget != 0 && run.linkTarget.linkType == LinkType::htmlAnchor) WriteAnchor();
    if (run.hasLinkSource != 0) WriteLinkStart();

    // The bytes of an embed run are not put out as text; WriteImage may use them as a label.
    if (run.style.embedRef != nullptr) {
        WriteImage(run.style.embedRef, run.style.embedCallback, text, count);
        textOffset += 2;
        return;
    }
    if (AttributeWord(run.style, StyleAttribute::horizontalRule) != 0) {
        StartTag(htmlBlockTags, Tag(HtmlBlockTag::hr), true);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = text[i];
        if (runFormatWritten == 0) OpenCharacterFormat(text + i, count - i);
        // Serves paragraphs that begin after a carriage return inside the run. The run's first
        // paragraph was opened by StartRunParagraph, which leaves the flag cleared.
        if (atParagraphStart != 0) StartLineAt(byte);
        if (byte == tab) {
            WriteTab();
        } else if (IsParagraphEnd(byte)) {
            // The answer covers just the ends after this one, and textOffset has already been
            // moved over those. For two carriage returns written as one break, `i` and textOffset
            // each advance by 1 here and by 1 at the end of the pass.
            i += WriteParagraphEnd(text + i, count - i);
        } else if (byte >= 0x20) {
            PutTextByte(byte);
            ++charsWritten;
            ++column;
        }
        // Control bytes that match no branch above write nothing but are still counted, since
        // marks are placed by the offset in the document and not by what was put out.
        ++textOffset;
    }
}

void HtmlExportFilter::StartRunParagraph(const uint8_t* text, int32_t count) {
    column = 0;
    if (inTable != 0) {
        // No columns means the paragraph does not belong to the table, so the table ends here and
        // the paragraph is started as ordinary text below.
        if (run.paragraph.tableColumns == 0) {
            EndTag(htmlTableTags, Tag(HtmlTableTag::table), true);
            inTable = 0;
        } else {
            cellIndex = 0;
            StartTag(htmlTableTags, Tag(HtmlTableTag::tr));
            StartCell();
            atParagraphStart = 0;
            // Asked for after the cell is open, so that the format's elements lie inside the cell.
            OpenCharacterFormat(text, count);
        }
    }
    // Tested anew instead of with an else, because the branch above may just have closed the
    // table; the paragraph behind it must then be opened in this same call.
    if (inTable == 0) {
        OpenCharacterFormat(text, count);
        StartParagraph();
        // StartParagraph has just set listDepth for this paragraph, so the test must follow it. A
        // paragraph that consists of its carriage return alone gets no item, while a run without
        // text does.
        if (listDepth != 0 && (count == 0 || text[0] != carriageReturn)) StartListItem();
    }
}

void HtmlExportFilter::StartLineAt(uint8_t byte) {
    column = 0;
    // StartParagraph is not called here: a run has a single paragraph format, so the list and
    // alignment opened for its first paragraph hold for the later ones too.
    if (inTable == 0) {
        if (listDepth != 0 && byte != carriageReturn) StartListItem();
    } else {
        cellIndex = 0;
        StartTag(htmlTableTags, Tag(HtmlTableTag::tr));
        StartCell();
    }
    atParagraphStart = 0;
}

void HtmlExportFilter::WriteTab() {
    if (inTable != 0) {
        if (cellIndex != 0) EndTag(htmlTableTags, cellTag);
        // The index must move on before StartCell, which takes the new cell's alignment, span,
        // colour and width from the tab stop of that number.
        ++cellIndex;
        StartCell();
    } else if (IsCourierFont(run.font) != 0) {
        ExpandTab();
    } else {
        PutChar(' ');
    }
}

int32_t HtmlExportFilter::WriteParagraphEnd(const uint8_t* text, int32_t count) {
    const uint8_t byte = text[0];
    int32_t passed = 0;
    // The next paragraph is not opened here but when its first byte or run arrives, so that its
    // own format, or the end of the table, can be taken into account.
    if (byte == carriageReturn) atParagraphStart = 1;
    if (inTable == 0) {
        if (openStyle.htmlStyleKind == HtmlStyleKind::preformatted) {
            PutNewline();
        } else {
            // An answer of 0 writes nothing: the tags around the paragraph end already break the
            // line. With text CR CR and more after it, no space after and no list, the answer is
            // 2: one paragraph tag is written and the second CR is passed over.
            const int32_t breaks = CountParagraphBreaks(text, count);
            if (breaks > 0) {
                WriteBreak(breaks >= 2 || listDepth != 0);
                // The breaks stand for the paragraph ends after this one; only those are passed over.
                for (int32_t skipped = 1; skipped < breaks && passed + 1 < count && IsParagraphEnd(text[passed + 1]);
                     ++skipped) {
                    ++passed;
                    ++textOffset;
                }
            }
        }
    } else if (byte == carriageReturn) {
        // The following row is left unopened until a paragraph starts, so a table whose last row
        // ends here gets no empty row before its end tag.
        EndTag(htmlTableTags, cellTag);
        EndTag(htmlTableTags, Tag(HtmlTableTag::tr), true);
        cellIndex = 0;
    } else {
        WriteBreak(false);
    }
    // Set after CountParagraphBreaks has used the old value, which is the format that stood at the
    // paragraph end before this one.
    previousPar = openPar;
    return passed;
}

// Opens the row of a table paragraph whose text has not begun yet: the table too when none is open.
void HtmlExportFilter::OpenRowFor(const ParInfo& paragraph) {
    // StartTable and StartCell read their columns from run.paragraph, so the given format is put
    // in its place while they work and the run's own is put back afterwards.
    const ParInfo own = run.paragraph;
    run.paragraph = paragraph;
    if (inTable == 0) {
        StartTable();
    } else {
        cellIndex = 0;
        StartTag(htmlTableTags, Tag(HtmlTableTag::tr));
        StartCell();
    }
    run.paragraph = own;
    atParagraphStart = 0;
}

void HtmlExportFilter::EnterTableLevels() {
    const int32_t frames = GetMemorySize(nestingStack);
    // Going from depth 0 to 2, level 1 saves the outer text's state and opens a table with the
    // format at the second mark; level 2 saves that table's state and opens one with the run's own
    // format.
    for (int32_t level = tableDepth + 1; level <= nestingDepth; ++level) {
        // The format at the nested text's mark in the enclosing text, and, for a nested text that begins with
        // another one, its own first format.
        NestingFrame enclosing{};
        if (level - 1 < frames) GetMemoryRecord(nestingStack, level - 1, &enclosing);
        if (atParagraphStart != 0 && enclosing.walk.par != nullptr && enclosing.walk.par->tableColumns != 0) {
            OpenRowFor(*enclosing.walk.par);
        }
        // Saved after the enclosing row has been opened, so that LeaveTableLevels returns to an
        // open cell and does not start the row a second time.
        const HtmlTableLevel saved{enclosing.offset, cellIndex, cellTag, inTable, atParagraphStart};
        const int32_t at = PushMemoryRecord(levelStack);
        WithRecords<HtmlTableLevel>(levelStack, [&](std::span<HtmlTableLevel> levels) { levels[at] = saved; });
        NestingFrame own{};
        const bool innermost = level == nestingDepth || level >= frames;
        if (!innermost) GetMemoryRecord(nestingStack, level, &own);
        // The nested text starts outside any table of its own; with the enclosing table's flag
        // still set, OpenRowFor would add a row to that table instead of opening a new one.
        inTable = 0;
        OpenRowFor(innermost || own.walk.par == nullptr ? run.paragraph : *own.walk.par);
    }
    tableDepth = nestingDepth;
}

int32_t HtmlExportFilter::SharedTableLevels() {
    // The stack sizes are part of the minimum so that the records read below exist in both stacks.
    const int32_t levels = std::min({tableDepth, nestingDepth, GetMemorySize(levelStack), GetMemorySize(nestingStack)});
    for (int32_t level = 0; level < levels; ++level) {
        NestingFrame frame{};
        HtmlTableLevel saved{};
        GetMemoryRecord(nestingStack, level, &frame);
        GetMemoryRecord(levelStack, level, &saved);
        // Depth alone cannot tell neighbouring nested texts apart, but the place of their marks
        // can. With saved marks at 10 and 4 and the walk at 10 and 5, the answer is 1: the outer
        // table stays open and the inner one is replaced.
        if (frame.offset != saved.markOffset) return level;
    }
    return std::min(tableDepth, nestingDepth);
}

void HtmlExportFilter::LeaveTableLevels(int32_t depth) {
    for (; tableDepth > depth; --tableDepth) {
        EndTag(htmlTableTags, Tag(HtmlTableTag::table), true);
        const int32_t levels = GetMemorySize(levelStack);
        // The loop still counts tableDepth down here; without a saved level the cell state stays
        // as it is.
        if (levels == 0) continue;
        HtmlTableLevel saved{};
        GetMemoryRecord(levelStack, levels - 1, &saved);
        PopMemoryRecord(levelStack);
        // The enclosing cell goes on after the nested table.
        cellIndex = saved.cellIndex;
        cellTag = saved.cellTag;
        inTable = saved.inTable;
        atParagraphStart = saved.atParagraphStart;
    }
}

void HtmlExportFilter::WriteAnchor() {
    char name[htmlAttributeValueSize + 1];
    const int32_t length = LinkTextOf(run.linkTarget, name, sizeof name);
    if (length > 0) {
        AddAttribute(Attribute(HtmlAnchorAttribute::name), htmlAnchorAttributes, reinterpret_cast<uint8_t*>(name),
                     length);
    }
    // The name has to be queued before this tag, which takes the waiting attributes and empties
    // the queue. The element is closed at once because it marks a place and encloses no text, so
    // it cannot overlap a link that follows.
    StartTag(htmlAnchorTags, Tag(HtmlAnchorTag::a));
    EndTag(htmlAnchorTags, Tag(HtmlAnchorTag::a));
}

void HtmlExportFilter::WriteLinkStart() {
    const int32_t length = LinkTextLength(run.linkSource);
    if (length == 0) {
        // Three bytes for the two question marks and their end zero; these stand as the URL, and
        // the mark records that the link had no text.
        SetMemorySize(linkText, 3);
        WithRecords<char>(linkText, [](std::span<char> bytes) { std::memcpy(bytes.data(), "??", 3); });
        AddMark(static_cast<int16_t>(HtmlWriterMark::emptyLinkText), textOffset, textOffset + 1, nullptr, 0);
    } else {
        SetMemorySize(linkText, length + linkRoom + 1);
        // The link's text is gathered into the block first, then turned into its URL in place.
        MemoryRef source = kxAllocateNewRef(globals->memGlobals, 1, length + 1, 0, true);
        WithRecords<char>(source, [&](std::span<char> bytes) { LinkTextOf(run.linkSource, bytes.data(), length + 1); });
        char* const from = static_cast<char*>(UseMemory(source));
        // Source and URL are two blocks because MakeLinkUrl reads one while it writes the other.
        // Both stay in use during the call. For a text of 5 bytes the source holds 6 and the URL
        // block 12.
        char* const to = static_cast<char*>(UseMemory(linkText));
        MakeLinkUrl(from, to);
        UnuseMemory(linkText);
        UnuseMemory(source);
        DisposeMemory(source);
    }
    // The block is larger than most URLs need, so the length is taken up to the zero and not from
    // the block's size.
    const int32_t urlLength = WithRecords<char>(linkText, [](std::span<char> bytes) {
        return static_cast<int32_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin());
    });
    uint8_t url[htmlAttributeValueSize];
    const int32_t kept = std::min(urlLength, htmlAttributeValueSize);
    WithRecords<char>(linkText,
                      [&](std::span<char> bytes) { std::memcpy(url, bytes.data(), static_cast<size_t>(kept)); });
    AddAttribute(Attribute(HtmlAnchorAttribute::href), htmlAnchorAttributes, url, kept);
    StartTag(htmlAnchorTags, Tag(HtmlAnchorTag::a));
}

Bool16 HtmlExportFilter::ListLevels(const ParInfo& a, const ParInfo& b, int32_t* depthA, int32_t* depthB,
                                    int32_t* kindA, int32_t* kindB) const {
    // The depth is the indent in whole list steps. Indented text without a list kind counts as a
    // definition list, and definition lists start one level deeper: with a step of 36, an indent
    // of 72 and no kind give depth 3, and a definition paragraph without indent gives 1.
    const auto levels = [&](const ParInfo& par, int32_t* depth, int32_t* kind) {
        *depth = listIndentStep > 0 ? par.leftIndent / listIndentStep : 0;
        *kind = static_cast<int32_t>(static_cast<uint32_t>(par.listKind) & 0xFFFF);
        if (*kind == 0 && *depth > 0) *kind = static_cast<int32_t>(ListKind::definition);
        if (*kind == static_cast<int32_t>(ListKind::definition)) ++*depth;
    };
    levels(a, depthA, kindA);
    levels(b, depthB, kindB);
    return *depthA != *depthB ? 1 : 0;
}

int32_t HtmlExportFilter::CountParagraphBreaks(const uint8_t* text, int32_t count) {
    // Counts upward first, then takes off what neighbouring tags already provide. Space after adds
    // at least one break once it exceeds 5: 12 adds 1, 40 adds 2.
    int32_t breaks = count > 1 && text[1] == carriageReturn ? 2 : 1;
    if (run.paragraph.spaceAfter > 5) breaks += std::max(run.paragraph.spaceAfter / 16, 1);
    int32_t depthA = 0;
    int32_t depthB = 0;
    int32_t kindA = 0;
    int32_t kindB = 0;
    if (breaks == count) {
        // The paragraph end closes the run: what follows decides.
        const HtmlStyleKind kind = run.style.htmlStyleKind;
        // nextStyle and nextPar are read without a null test, so both must point to a format
        // whenever a paragraph end uses up its run.
        const HtmlStyleKind nextKind = nextStyle->htmlStyleKind;
        if (runFormatWritten != 0 && IsHeading(kind) && !IsHeading(nextKind)) breaks -= 2;
        // StartParagraph writes a paragraph tag of its own when the alignment changes to or from
        // centre or right, so a break here would double it. For a single carriage return, 1 - 2
        // ends up as 0.
        if (run.paragraph.justification != nextPar->justification &&
            (CentredOrRight(nextPar->justification) || CentredOrRight(run.paragraph.justification))) {
            breaks -= 2;
        }
        if (runFormatWritten != 0 && nextKind != HtmlStyleKind::preformatted &&
            (kind == HtmlStyleKind::preformatted || previousStyle.htmlStyleKind == HtmlStyleKind::preformatted)) {
            breaks -= 1;
        }
        if (run.paragraph.listKind != nextPar->listKind) {
            breaks -= nextPar->listKind == ListKind::none ? 2 : 1;
        }
        if (ListLevels(openPar, *nextPar, &depthA, &depthB, &kindA, &kindB) != 0) breaks -= 1;
        if (AttributeWord(run.style, StyleAttribute::horizontalRule) != 0) breaks -= 2;
    }
    // Inside a list the next item's tag begins a new line by itself. Outside one, a depth that
    // differs from the previous paragraph's has the same effect.
    if (listDepth == 0) {
        if (ListLevels(previousPar, run.paragraph, &depthA, &depthB, &kindA, &kindB) != 0) breaks -= 1;
    } else {
        breaks -= 1;
    }
    // Several deductions can apply to the same paragraph end and take the count below zero.
    return std::max(breaks, 0);
}

void HtmlExportFilter::WriteBreak(bool paragraph) {
    if (openStyle.htmlStyleKind == HtmlStyleKind::preformatted && inTable == 0) {
        PutNewline();
        return;
    }
    StartTag(htmlBlockTags, paragraph ? Tag(HtmlBlockTag::p) : Tag(HtmlBlockTag::br), true);
}

void HtmlExportFilter::StartParagraph() {
    if (run.paragraphChanged != 0) ParagraphChangeHook(openPar, run.paragraph, runStart);
    // This path leaves openPar alone, so the first paragraph after the table is compared with the
    // last one before it for lists and alignment.
    if (inTable == 0 && run.paragraph.tableColumns != 0) {
        StartTable();
        // The table's first row and cell are open now; the next text must not open them again.
        atParagraphStart = 0;
        return;
    }
    int32_t oldDepth = 0;
    int32_t newDepth = 0;
    int32_t oldKind = 0;
    int32_t newKind = 0;
    if (ListLevels(openPar, run.paragraph, &oldDepth, &newDepth, &oldKind, &newKind) != 0) {
        // listLevel keeps the unhalved depth, which StartListItem needs to choose between term and
        // description; listDepth is the number of list elements open.
        listLevel = newDepth;
        listKind = newKind;
        // Two definition levels, term and description, share one list element. Levels 1 and 2 give
        // one element, level 3 gives two.
        if (oldKind == static_cast<int32_t>(ListKind::definition)) oldDepth = (oldDepth + 1) / 2;
        if (newKind == static_cast<int32_t>(ListKind::definition)) newDepth = (newDepth + 1) / 2;
        listDepth = newDepth;
        for (; oldDepth > newDepth; --oldDepth) CloseList(oldKind);
        for (; oldDepth < newDepth; ++oldDepth) {
            PutNewline();
            if (ListElement(newKind) != 0) StartTag(htmlBlockTags, ListElement(newKind));
        }
    }
    if (openPar.justification != run.paragraph.justification) {
        if (charsWritten != 0 && CentredOrRight(openPar.justification)) {
            EndTag(htmlBlockTags, Tag(HtmlBlockTag::p), true);
        }
        // A reader keeps an alignment past the end of its paragraph, so the way back to the left is written too.
        if (CentredOrRight(run.paragraph.justification) ||
            (charsWritten != 0 && CentredOrRight(openPar.justification))) {
            AddAlignAttribute(static_cast<int16_t>(run.paragraph.justification));
            StartTag(htmlBlockTags, Tag(HtmlBlockTag::p), true);
        }
    }
    // Must stay behind the comparisons above, which need the format the output stood in until now.
    openPar = run.paragraph;
    atParagraphStart = 0;
}

void HtmlExportFilter::StartListItem() {
    PutNewline();
    if (listKind == static_cast<int32_t>(ListKind::definition)) {
        // Level 1, a definition paragraph without indent, is the term; from level 2 on, one list
        // step or more, it is the description.
        StartTag(htmlTextTags, static_cast<int16_t>(listLevel < 2 ? HtmlTextTag::dt : HtmlTextTag::dd));
    } else if (listDepth != 0 && Has(run.paragraph.flags, ParFlags::bulleted)) {
        StartTag(htmlBlockTags, Tag(HtmlBlockTag::li));
    }
}

void HtmlExportFilter::CloseList(int32_t kind) {
    PutNewline();
    if (ListElement(kind) != 0) EndTag(htmlBlockTags, ListElement(kind));
}

void HtmlExportFilter::AddAlignAttribute(int16_t justification) {
    static constexpr const char* words[] = {"left", "center", "right"};
    // The words are picked by number, so their order must follow the values of Justification. Any
    // other value queues nothing, and the caller's tag goes out without an alignment.
    if (justification < 0 || justification > 2) return;
    const char* const word = words[justification];
    AddAttribute(Attribute(HtmlAnchorAttribute::align), htmlAnchorAttributes, reinterpret_cast<const uint8_t*>(word),
                 static_cast<int32_t>(std::strlen(word)));
}

void HtmlExportFilter::StartTable() {
    const ParInfo& par = run.paragraph;
    const int32_t columns = std::min<int32_t>(par.tabCount, maxTabStops);
    uint32_t border = par.border;
    // HTML has one border width for the whole table, so the borders of the columns, kept in the
    // tab stops' leaders, are merged with the paragraph's. A line around any one cell is enough to
    // give the table a border.
    for (int32_t i = 0; i < columns; ++i) border |= static_cast<uint32_t>(par.tabs[i].leader);
    int32_t width = 0;
    if (border != 0) {
        for (const BorderEdge edge : {BorderEdge::top, BorderEdge::bottom, BorderEdge::left, BorderEdge::right}) {
            // The first edge with a width decides, in the order listed. Widths above 2 are then
            // lowered by 2, so 5 becomes 3 while 1 and 2 stay. A table without lines gets an
            // explicit 0.
            width = Raw(SideOfBorder(border, edge) & BorderSide::lineWidth);
            if (width != 0) break;
        }
        if (width > 2) width -= 2;
    }
    AddNumberAttribute(Attribute(HtmlAnchorAttribute::border), htmlAnchorAttributes, width);
    if (par.justification != Justification::left) AddAlignAttribute(static_cast<int16_t>(par.justification));
    StartTag(htmlTableTags, Tag(HtmlTableTag::table), true);
    inTable = 1;
    cellIndex = 0;
    StartTag(htmlTableTags, Tag(HtmlTableTag::tr));
    StartCell();
}

void HtmlExportFilter::StartCell() {
    const ParInfo& par = run.paragraph;
    // A row may hold more cells than its paragraph has columns; those get no column attributes.
    if (cellIndex >= 0 && cellIndex < std::min<int32_t>(par.tabCount, maxTabStops)) {
        // In a table paragraph the tab stops describe the columns: `kind` holds the alignment with
        // the span above it, `position` the width and `extra` the shading, where 0 means none.
        const TabStop& stop = par.tabs[cellIndex];
        const int32_t alignment = stop.kind & cellAlignmentMask;
        if (alignment == 2) AddAlignAttribute(static_cast<int16_t>(Justification::centre));
        if (alignment == 3) AddAlignAttribute(static_cast<int16_t>(Justification::right));
        const int32_t span = static_cast<int32_t>(static_cast<uint32_t>(stop.kind) >> cellSpanShift);
        if (span > 1) AddNumberAttribute(Attribute(HtmlAnchorAttribute::colspan), htmlAnchorAttributes, span);
        if (stop.extra != 0) {
            // Shading is kept as the window system keeps colours, red in the low byte.
            const uint32_t rgb = SwapRedAndBlue(static_cast<uint32_t>(stop.extra));
            AddColorAttribute(Attribute(HtmlAnchorAttribute::bgcolor), htmlAnchorAttributes, nullptr, rgb);
        }
        const int32_t width = stop.position & cellWidthMask;
        if (width != 0) AddNumberAttribute(Attribute(HtmlAnchorAttribute::width), htmlAnchorAttributes, width);
    }
    // Kept in cellTag because the end tag must match, and the run that ends the cell may no longer
    // have the same boldness.
    cellTag = AttributeWord(run.style, StyleAttribute::bold) != 0 ? Tag(HtmlTableTag::th) : Tag(HtmlTableTag::td);
    StartTag(htmlTableTags, cellTag);
}

void HtmlExportFilter::ExpandTab() {
    const int16_t points = static_cast<int16_t>((run.style.pointSize == 0 ? ToFixed(12) : run.style.pointSize) >> 16);
    // The measured width is kept until the font or the whole point size changes, so a run of tabs
    // is measured once.
    if (spaceWidth == 0 || spaceWidthFont != run.style.fontIndex || spaceWidthSize != points) {
        spaceWidth = static_cast<int16_t>(kxStringWidth(documentRecord, &run.style, ' '));
        spaceWidthFont = run.style.fontIndex;
        spaceWidthSize = points;
    }
    // Must be caught before the loop below, which would not reach its target with a width of zero
    // or less.
    if (spaceWidth <= 0) {
        // Without a measured width the tab stands for one space.
        PutChar(' ');
        ++column;
        return;
    }
    const int32_t step = run.paragraph.tabSpacing != 0 ? run.paragraph.tabSpacing : htmlDefaultTabStep;
    int32_t x = column * spaceWidth + run.paragraph.leftIndent;
    // The target is the next stop strictly beyond x, so a tab writes at least one space. With
    // column 5, space width 6, no indent and a step of 28, x is 30 and the target 56: five spaces
    // bring x to 60 and the column to 10.
    const int32_t target = (x / step + 1) * step;
    while (x < target) {
        PutChar(' ');
        x += spaceWidth;
        ++column;
    }
}

void HtmlExportFilter::WriteImage(EmbedRef embed, EmbedCallback callback, const uint8_t* text, int32_t count) {
    const EmbedRecord record = WithRecord<EmbedRecord>(embed, [](EmbedRecord* r) { return *r; });
    LinkedImageRecord image{};
    const bool linked = static_cast<EmbedType>(record.typeAndFlags & embedTypeMask) == EmbedType::linkedImage;
    if (linked && record.data.block != nullptr) {
        image = WithRecord<LinkedImageRecord>(record.data.block, [](LinkedImageRecord* r) { return *r; });
    } else {
        // An embed that is not a linked image is described to the host in the same record, filled
        // from the embed's own data and size.
        image.picture = record.data;
        image.width = static_cast<int16_t>(record.width);
        image.height = static_cast<int16_t>(record.height);
        image.pictureKind = static_cast<int32_t>(record.typeAndFlags);
    }
    // Both names are treated as zero-ended from here on, so the last byte is forced to zero
    // whatever the record held.
    image.fileSpec[sizeof image.fileSpec - 1] = 0;
    image.name[sizeof image.name - 1] = 0;
    // Without a name, the run's text, up to 63 bytes, serves as the alternative text unless the
    // host supplies another.
    if (image.name[0] == 0) {
        const int32_t length = std::min(count, longestImageLabel);
        std::memcpy(image.name, text, static_cast<size_t>(std::max(length, 0)));
        image.name[std::max(length, 0)] = 0;
    }
    // The host may name a file for the embed; the record is in use only while it is asked.
    if (callback == nullptr) callback = &kxDefaultEmbedCallback;
    EmbedRecord* const locked = UseRecord<EmbedRecord>(embed);
    // A failure in the callback is held back until the embed's record has been given back, then
    // raised again.
    const FailureCode failure = Try(globals->memGlobals, [&] {
        callback(documentRecord, locked, EmbedType::linkedImage, EmbedMessage::imageForExport, record.refCon,
                 reinterpret_cast<intptr_t>(&image), imageCount);
    });
    UnuseMemory(embed);
    if (failure != FailureCode::none) {
        RaiseFailure(globals->memGlobals, failure, 0);
        return;
    }
    // Ended once more because the callback was given the record to write into.
    image.fileSpec[sizeof image.fileSpec - 1] = 0;
    image.name[sizeof image.name - 1] = 0;
    // Without a file there is nothing to refer to: no tag is written and the image number passed
    // to the callback stays free for the next image.
    if (image.fileSpec[0] == 0) return;
    AddAttribute(Attribute(HtmlAnchorAttribute::src), htmlAnchorAttributes, reinterpret_cast<uint8_t*>(image.fileSpec),
                 static_cast<int32_t>(std::strlen(image.fileSpec)));
    AddNumberAttribute(Attribute(HtmlAnchorAttribute::width), htmlAnchorAttributes, record.width);
    AddNumberAttribute(Attribute(HtmlAnchorAttribute::height), htmlAnchorAttributes, record.height);
    if (image.name[0] != 0) {
        AddAttribute(Attribute(HtmlAnchorAttribute::alt), htmlAnchorAttributes, reinterpret_cast<uint8_t*>(image.name),
                     static_cast<int32_t>(std::strlen(image.name)));
    }
    StartTag(htmlAnchorTags, Tag(HtmlAnchorTag::img));
    ++imageCount;
}

}  // namespace kx
