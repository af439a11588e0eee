#include "formats/filter/filter_runs.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "document/embeds/embeds.h"
#include "document/formats/format_index.h"
#include "document/formats/runs.h"
#include "document/formats/style_info.h"
#include "document/text/blocks.h"
#include "document/text/insert.h"
#include "formats/filter/import_filter.h"
#include "formats/filter/import_state.h"
#include "kxtext/paragraph.h"
#include "kxtext/runs.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "layout/display.h"
#include "memory/blocks.h"
#include "memory/growth.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"

namespace kx {

namespace {

constexpr int32_t runTextBytes = 4096;
constexpr int16_t workListExtend = 1;
constexpr size_t workRecordBytes = 12;
constexpr Fixed twelvePoints = 12 << 16;
constexpr uint8_t placeholderBytes[2] = {'[', ']'};

// Appends `count` records, reserving room ahead so that a list that grows a run at a time is re-allocated only
// a logarithmic number of times. The block is left in use; the address of the first new record is answered.
void* AppendGrowing(MemoryRef block, int32_t count) {
    ReserveRecords(block, GetMemorySize(block) + count);
    return AppendMemory(block, count, false);
}

void AppendBytes(MemoryRef text, const uint8_t* bytes, int32_t count) {
    if (count <= 0 || text == nullptr) return;
    std::memcpy(AppendGrowing(text, count), bytes, static_cast<size_t>(count));
    UnuseMemory(text);
}

// Moves one use onto or off a record of a table.
void ChangeStyleUse(DocumentRecord* document, uint16_t index, int32_t delta) {
    if (index == noFormatIndex || index >= GetMemorySize(document->styles)) return;
    StyleInfo& style = UseRecords<StyleInfo>(document->styles)[index];
    style.useCount += delta;
    FinderNoteUses(document, FormatTable::styles, index, style.useCount);
    UnuseMemory(document->styles);
}

void ChangeParUse(DocumentRecord* document, uint16_t index, int32_t delta) {
    if (index == noFormatIndex || index >= GetMemorySize(document->pars)) return;
    ParInfo& par = UseRecords<ParInfo>(document->pars)[index];
    par.useCount += delta;
    FinderNoteUses(document, FormatTable::paragraphs, index, par.useCount);
    UnuseMemory(document->pars);
}

// A run at `start` of the collected list for record `index`: replaces the last run when that begins at the same
// offset, else follows it. Before the first run of a list that does not begin at 0 a run at 0 keeps the index in
// force (`previous`). Use counts follow every run made or replaced. The record table is held in use meanwhile,
// so that a use count can always be changed once its run is made: a failure (no room for a run, or a list that
// cannot come back from the scratch file) leaves each run with its use.
void RecordRun(DocumentRecord* document, MemoryRef runs, int32_t start, uint16_t index, uint16_t previous, bool styles,
               bool leadingRun) {
    auto change = [&](uint16_t record, int32_t delta) {
        if (styles) {
            ChangeStyleUse(document, record, delta);
        } else {
            ChangeParUse(document, record, delta);
        }
    };
    MemoryGlobals* const memory = document->globals->memGlobals;
    const MemoryRef table = styles ? document->styles : document->pars;
    // Only use counts change here, which leaves the table's index to be trusted.
    const FormatTable indexed = styles ? FormatTable::styles : FormatTable::paragraphs;
    const bool indexFresh = FinderFresh(document, indexed);
    UseMemory(table);
    const FailureCode failure = Try(memory, [&] {
        int32_t count = GetMemorySize(runs);
        if (count == 0 && leadingRun) {
            *static_cast<FormatRun*>(AppendGrowing(runs, 1)) = {0, previous, 0};
            UnuseMemory(runs);
            change(previous, 1);
            count = 1;
        }
        FormatRun last{};
        if (count > 0) GetMemoryRecord(runs, count - 1, &last);
        if (count > 0 && last.offset == start) {
            WithRecords<FormatRun>(runs, [&](std::span<FormatRun> list) { list.back().index = index; });
            change(last.index, -1);
        } else {
            *static_cast<FormatRun*>(AppendGrowing(runs, 1)) = {start, index, 0};
            UnuseMemory(runs);
        }
        change(index, 1);
    });
    UnuseMemory(table);
    FinderKeep(document, indexed, indexFresh && failure == FailureCode::none);
    if (failure != FailureCode::none) RaiseFailure(memory, failure, memory->failureDetail);
}

// The style record carries an embed: the embed learns its style's index.
void NoteEmbedStyle(ImportState* state, const StyleInfo& style, uint16_t index) {
    if (style.embedRef == nullptr) {
        state->embedStyle = 0;
        return;
    }
    UseRecord<EmbedRecord>(style.embedRef)->styleIndex = index;
    UnuseMemory(style.embedRef);
    state->embedStyle = 1;
}

// Appends the bytes to the last collected block, ending it at its first paragraph end once it holds three
// quarters of the block limit; the rest goes on in a new block. In text-in-file mode only offsets and file
// positions are kept.
void CollectBytes(DocumentRecord* document, ImportState* state, const uint8_t* bytes, int32_t length) {
    const int32_t maxBlock = document->globals->maxBlockSize;
    const int32_t threshold = maxBlock - maxBlock / 4;
    const bool inFile = document->textReadRefCon != 0;
    const uint8_t paragraphEnd = static_cast<uint8_t>(document->globals->paragraphEndChar & 0xFF);
    int32_t count = GetMemorySize(state->textBlocks);
    TextBlock last{};
    GetMemoryRecord(state->textBlocks, count - 1, &last);
    last.charSetKind = state->charSetKind;
    if (inFile && BlockLength(last) == 0) last.filePosition = state->filePosition;
    if (BlockLength(last) >= threshold) {
        const uint8_t* const end = bytes + length;
        const uint8_t* const found = std::find(bytes, end, paragraphEnd);
        if (found != end) {
            const int32_t head = static_cast<int32_t>(found - bytes) + 1;
            if (!inFile) AppendBytes(last.textRef, bytes, head);
            const int32_t formerLength = BlockLength(last);
            last.endOffset += head;
            WithRecords<TextBlock>(state->textBlocks,
                                   [&](std::span<TextBlock> blocks) { blocks[static_cast<size_t>(count) - 1] = last; });
            TextBlock next{};
            InitTextBlock(document, last.endOffset, nullptr, &next, inFile);
            next.charSetKind = state->charSetKind;
            if (inFile) next.filePosition = last.filePosition + formerLength + head;
            *static_cast<TextBlock*>(AppendGrowing(state->textBlocks, 1)) = next;
            UnuseMemory(state->textBlocks);
            ++count;
            last = next;
            bytes += head;
            length -= head;
        }
    }
    if (!inFile) AppendBytes(last.textRef, bytes, length);
    last.endOffset += length;
    WithRecords<TextBlock>(state->textBlocks,
                           [&](std::span<TextBlock> blocks) { blocks[static_cast<size_t>(count) - 1] = last; });
}

bool TableCarriesEmbed(DocumentRecord* document, EmbedRef embed) {
    return WithRecords<StyleInfo>(document->styles, [&](std::span<StyleInfo> styles) {
        return std::ranges::any_of(styles, [&](const StyleInfo& stored) { return stored.embedRef == embed; });
    });
}

// The collecting path: the run's bytes and formats go into the innermost import state.
void CollectRun(DocumentRecord* document, const uint8_t* bytes, int32_t length, const FontInfo* font,
                const StyleInfo* style, const ParInfo* paragraph) {
    ImportState* const state = UseRecord<ImportState>(document->importState);
    CollectBytes(document, state, bytes, length);
    state->length += length;

    int32_t start = state->length - length;
    if (state->embedStyle != 0 && start > state->lastRunStart + 2) start = state->lastRunStart + 2;
    state->lastRunStart = start;

    uint16_t newIndex = state->styleIndex;
    if (font != nullptr || style != nullptr) {
        StyleInfo record{};
        if (style != nullptr) {
            record = *style;
        } else {
            record = UseRecords<StyleInfo>(document->styles)[state->styleIndex];
            UnuseMemory(document->styles);
        }
        if (font != nullptr) {
            // The default font procedure answers the same for the same font; a host's own is asked every time.
            const bool same = state->lastFontKnown != 0 && std::memcmp(font, &state->lastFont, sizeof *font) == 0;
            if (!same) {
                FontInfo copy = *font;
                state->fontIndex = static_cast<uint16_t>(kxFindOrAddFont(document, &copy));
                state->lastFontKnown = document->procs.initFontProc == &kxDefaultDocumentInitFontProc ? 1 : 0;
                state->lastFont = *font;
            }
            record.fontIndex = static_cast<int16_t>(state->fontIndex);
        } else {
            record.fontIndex = static_cast<int16_t>(state->fontIndex);
        }
        newIndex = kxFindOrAddStyle(document, nullptr, NotifyReason::insertionStyle, &record);
        NoteEmbedStyle(state, record, newIndex);
    }
    if (newIndex != state->styleIndex) {
        RecordRun(document, state->styleRuns, start, newIndex, state->styleIndex, true, start != 0);
        state->styleIndex = newIndex;
    }
    if (paragraph != nullptr) {
        ParInfo record = *paragraph;
        const uint16_t parIndex = kxFindOrAddPar(document, nullptr, NotifyReason::insertionStyle, &record);
        if (parIndex != state->parIndex) {
            const uint8_t paragraphEnd = static_cast<uint8_t>(document->globals->paragraphEndChar & 0xFF);
            const int32_t parStart = ImportParagraphStart(state, paragraphEnd);
            RecordRun(document, state->parRuns, parStart, parIndex, state->parIndex, false, parStart > 0);
            state->parIndex = parIndex;
        }
    }
    UnuseMemory(document->importState);
}

// CollectRun for a run whose style may carry an embed. The embed belongs to the document from the call on: when
// the run cannot be collected before a style record holds the embed, it goes before the failure travels on.
void CollectRunOwningEmbed(DocumentRecord* document, const uint8_t* bytes, int32_t length, const FontInfo* font,
                           const StyleInfo* style, const ParInfo* paragraph) {
    const EmbedRef embed = style != nullptr ? style->embedRef : nullptr;
    if (embed == nullptr) {
        CollectRun(document, bytes, length, font, style, paragraph);
        return;
    }
    MemoryGlobals* const memory = document->globals->memGlobals;
    const FailureCode failure = Try(memory, [&] { CollectRun(document, bytes, length, font, style, paragraph); });
    if (failure == FailureCode::none) return;
    const intptr_t detail = memory->failureDetail;
    if (!TableCarriesEmbed(document, embed)) {
        UnuseAllMemory(embed);
        kxDisposeEmbedRef(embed);
    }
    RaiseFailure(memory, failure, detail);
}

// The editing path: the run replaces the selection through the ordinary operations.
int16_t EditRun(DocumentRef documentRef, DocumentRecord* document, const uint8_t* bytes, int32_t length,
                const FontInfo* font, const StyleInfo* style, const ParInfo* paragraph, DrawMode mode) {
    if (document->rangeCount != 0) kxDelete(documentRef, nullptr, DrawMode::none);
    StyleInfo styleMask{};
    ParInfo parMask{};
    FontInfo fontMask{};
    FillStyleInfo(&styleMask, 0xFF);
    FillParInfo(&parMask, 0xFF);
    FillFontInfo(&fontMask, 0xFF);
    if (font != nullptr && style != nullptr) {
        kxSetFontAndStyleInfo(documentRef, nullptr, style, &styleMask, font, &fontMask, DrawMode::none);
    } else if (font != nullptr) {
        kxSetFontInfo(documentRef, nullptr, font, &fontMask, DrawMode::none);
    } else if (style != nullptr) {
        kxSetStyleInfo(documentRef, nullptr, style, &styleMask, DrawMode::none);
    }
    const int32_t start = kxGetInsertionOffset(document);
    const int16_t result = kxInsert(documentRef, bytes, length, currentPosition, InsertMode::data, 0,
                                    paragraph != nullptr ? DrawMode::none : mode);
    if (paragraph != nullptr) {
        const OffsetPair range{start, start + length};
        kxSetParInfo(documentRef, &range, paragraph, &parMask, DrawMode::none);
        if (mode != DrawMode::none) kxUpdateText(document, nullptr, 0, -1, nullptr, nullptr, nullptr, mode, 1);
    }
    return result;
}

}  // namespace

void InitFilterRunRecord(EngineGlobals* globals, FilterRunRecord* run) {
    run->style = globals->defaultStyle;
    run->style.pointSize = twelvePoints;
    run->paragraph = globals->defaultPar;
    run->font = globals->defaultFont;
    MemoryGlobals* const memory = globals->memGlobals;
    if (run->text == nullptr) run->text = kxAllocateNewRef(memory, 1, runTextBytes, 0, true);
    if (run->workList == nullptr) {
        run->workList = kxAllocateNewRef(memory, workRecordBytes, 0, workListExtend, true);
    } else {
        SetMemorySize(run->workList, 0);
    }
}

void DisposeFilterRunRecord(FilterRunRecord* run) {
    run->text = UnuseAllAndDisposeNonNil(run->text);
    run->workList = UnuseAllAndDisposeNonNil(run->workList);
}

void ClearTableFormat(ParInfo* format) {
    std::memset(&format->tableColumns, 0, sizeof(TableDescriptor));
    std::memset(format->tabs, 0, sizeof format->tabs);
    format->tabCount = 0;
}

int16_t kxInsertFilterRun(DocumentRef documentRef, const uint8_t* bytes, int32_t length, const FontInfo* font,
                          const StyleInfo* style, const ParInfo* paragraph, DrawMode mode) {
    if (length <= 0) return 0;
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    int16_t result = 0;
    if (document->importState != nullptr) {
        CollectRunOwningEmbed(document, bytes, length, font, style, paragraph);
    } else {
        result = EditRun(documentRef, document, bytes, length, font, style, paragraph, mode);
    }
    UnuseMemory(documentRef);
    return result;
}

int16_t kxInsertFilterEmbed(DocumentRef documentRef, EmbedRef embed, int16_t overlayStyleId, EmbedCallback callback,
                            HostValue matchValue, const FontInfo* font, const StyleInfo* style, DrawMode mode) {
    DocumentRecord* const document = UseRecord<DocumentRecord>(documentRef);
    int16_t result = 0;
    if (document->importState == nullptr) {
        StyleInfo styleMask{};
        FontInfo fontMask{};
        FillStyleInfo(&styleMask, 0xFF);
        FillFontInfo(&fontMask, 0xFF);
        const StyleInfo applied = style != nullptr ? *style : document->globals->defaultStyle;
        kxSetFontAndStyleInfo(documentRef, nullptr, &applied, &styleMask, font, &fontMask, mode);
        result = kxInsertEmbedRef(documentRef, embed, currentPosition, overlayStyleId, callback, matchValue, mode);
    } else {
        StyleInfo prepared = style != nullptr ? *style : document->globals->defaultStyle;
        FontInfo preparedFont = *font;
        StyleInfo styleMask{};
        FontInfo fontMask{};
        kxPrepareEmbedStyle(document, 0, embed, overlayStyleId, callback, matchValue, &prepared, &styleMask,
                            &preparedFont, &fontMask, 0);
        result = kxInsertFilterRun(documentRef, placeholderBytes, 2, &preparedFont, &prepared, nullptr, DrawMode::none);
    }
    UnuseMemory(documentRef);
    return result;
}

namespace {

// Numbers the run's link and, when it has no range of its own, gives it the run's text; it goes into the
// state's `list`, when there is a state.
void AddRunLink(ImportFilter* filter, ImportState* state, HyperlinkRecord& link, int32_t& nextId,
                MemoryRef ImportState::*list) {
    link.linkId = nextId++;
    if (link.endOffset <= link.startOffset) {
        link.startOffset = filter->importedLength;
        link.endOffset = filter->importedLength + filter->run.textLength;
    }
    if (state == nullptr) return;
    *static_cast<HyperlinkRecord*>(AppendGrowing(state->*list, 1)) = link;
    UnuseMemory(state->*list);
}

// Hands over the run's link source and target, once each.
void AddRunLinks(ImportFilter* filter, ImportState* state) {
    FilterRunRecord& run = filter->run;
    if (run.hasLinkSource != 0) {
        AddRunLink(filter, state, run.linkSource, filter->nextSourceLinkId, &ImportState::sourceLinks);
    }
    run.hasLinkSource = 0;
    if (run.hasLinkTarget != 0) {
        AddRunLink(filter, state, run.linkTarget, filter->nextTargetLinkId, &ImportState::targetLinks);
    }
    run.hasLinkTarget = 0;
}

// The paragraph format the run applies: its own when it changed, the import takes paragraphs and the reader
// does not set them itself. A table row without a table id is not made a table. The change is consumed.
const ParInfo* RunParagraph(ImportFilter* filter) {
    FilterRunRecord& run = filter->run;
    const ParInfo* paragraph = nullptr;
    if (!Has(filter->filterFlags, FilterFlag::ownParagraphs) && run.paragraphChanged != 0 &&
        Has(filter->importFlags, ImportFlag::paragraphs)) {
        paragraph = &run.paragraph;
    }
    run.paragraphChanged = 0;
    if (paragraph != nullptr && paragraph->tableColumns != 0 && paragraph->tableId == 0) {
        ClearTableFormat(&run.paragraph);
    }
    return paragraph;
}

// Inserts the run's text with the formats that changed (all of them for the first run), and lets the state,
// which is not held across the insertion (the run may grow its lists), go.
void InsertRunText(ImportFilter* filter, ImportState* state, bool* handedOver) {
    FilterRunRecord& run = filter->run;
    if (filter->importedLength == 0) {
        run.fontChanged = 1;
        run.styleChanged = 1;
    }
    const bool styles = Has(filter->importFlags, ImportFlag::styles);
    const StyleInfo* const style = run.styleChanged != 0 && styles ? &run.style : nullptr;
    const ParInfo* const paragraph = RunParagraph(filter);
    FontInfo font{};
    const bool withFont = run.fontChanged != 0 && styles;
    if (withFont) {
        font = run.font;
        if (filter->FontInDocument(&font) == 0) filter->MapFont(&font, filter->sourceCharSet, CharSetKind::engine);
    }
    const int32_t count = Has(filter->importFlags, ImportFlag::text) ? run.textLength : 0;
    if (state != nullptr) {
        state->charSetKind = filter->sourceCharSet;
        if (filter->textInFile != 0) state->filePosition = run.filePosition;
        UnuseMemory(filter->documentRecord->importState);
    }
    const uint8_t* const bytes = static_cast<const uint8_t*>(UseMemory(run.text));
    *handedOver = true;
    kxInsertFilterRun(filter->document, bytes, count, withFont ? &font : nullptr, style, paragraph, DrawMode::none);
    UnuseMemory(run.text);
    filter->insertOffset += run.textLength;
    filter->importedLength += run.textLength;
    run.textLength = 0;
}

}  // namespace

void ImportFilter::InsertRecord() {
    // The embed of a picture's run is the reader's alone until kxInsertFilterRun takes it: a failure before that
    // (bringing back the import state or the run's text, growing the link lists) frees it on the way out.
    const EmbedRef embed = run.style.embedRef;
    bool handedOver = false;
    const FailureCode failure = Try(globals->memGlobals, [&] {
        ImportState* const state =
            documentRecord->importState != nullptr ? UseRecord<ImportState>(documentRecord->importState) : nullptr;
        AddRunLinks(this, state);
        if (state != nullptr) {
            state->parStartOffset = run.parStartOffset;
            state->parStartMode = static_cast<ParStartMode>(run.parStartMode);
        }
        textCursor = static_cast<uint8_t*>(UseMemory(run.text));
        UnuseMemory(run.text);
        if (run.textLength > 0) {
            InsertRunText(this, state, &handedOver);
        } else if (state != nullptr) {
            UnuseMemory(documentRecord->importState);
        }
    });
    if (failure != FailureCode::none) {
        MemoryGlobals* const memory = globals->memGlobals;
        const intptr_t detail = memory->failureDetail;
        if (embed != nullptr && !handedOver && !TableCarriesEmbed(documentRecord, embed)) {
            UnuseAllMemory(embed);
            kxDisposeEmbedRef(embed);
            run.style.embedRef = nullptr;
        }
        RaiseFailure(memory, failure, detail);
        return;
    }
    ReportProgress();
}

}  // namespace kx
