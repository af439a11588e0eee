/*
 * Cuts a document's text into runs, as finely as the writer's class bits ask, and hands them one
 * by one to the virtual WriteRun, going into nested texts where their marks stand. The walk holds
 * a style walk, a block list and one locked block; walkReady_, listInUse_ and blockText_ record
 * which of them are held, so that one release path can undo a walk stopped at any point. Entering
 * a nested text moves these holdings into a frame on nestingStack, and leaving it takes them back.
 * Raised failures become codes through Try, and the first one stays in result.
 */
#include "formats/filter/export_filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "document/formats/style_walk.h"
#include "document/nested/nested_text.h"
#include "document/text/blocks.h"
#include "formats/filter/filter_marks.h"
#include "formats/filter/filter_runs.h"
#include "formats/html/writer_frame.h"
#include "formats/native/native_export.h"
#include "formats/rtf/writer_words.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"

#include <windows.h>

namespace kx {

namespace {

// Runs stop before a byte of this value and EnterMarks steps over it, so run.text does not contain
// one.
constexpr uint8_t nestedTextMark = 7;
constexpr uint8_t carriageReturn = 13;
constexpr uint8_t lineFeed = 10;
constexpr int16_t markListExtend = 4;
constexpr int16_t lineEndExtend = 1024;
constexpr int16_t nestingStackExtend = 2;
constexpr uint32_t plainTextHeaderValue = 0x10000;

// Answers a copy. A negative or too large index falls back to the first record, so index 5 in a
// table of 3 gives record 0. The table must hold at least one record, since the fallback is not
// checked against an empty one.
template <typename T>
T RecordAtOrFirst(MemoryRef table, int32_t index) {
    return WithRecords<T>(table, [&](std::span<T> records) {
        const size_t at = index >= 0 && static_cast<size_t>(index) < records.size() ? static_cast<size_t>(index) : 0;
        return records[at];
    });
}

bool PlainParagraph(const ParInfo& par) {
    return par.border == 0 && par.tableColumns == 0;
}

void ReportProgress(DocumentRecord* document, int32_t done, int32_t total) {
    if (document->procs.progressProc != nullptr)
        document->procs.progressProc(document, ProgressKind::write, done, total);
}

}  // namespace

// The defaults are those of the plain text writer. Its class word has none of the bits the walk
// tests, so its runs end only at the range's end, a block's end, a nested-text mark or, when links
// are asked for, a link boundary.
ExportFilter::ExportFilter()
    : formatCode(FilterFormat::plainText),
      headerValue(plainTextHeaderValue),
      refCon(0),
      targetCharSet(CharSetKind::engine),
      dataRef(nullptr),
      nestingStack(nullptr),
      document(nullptr),
      documentRecord(nullptr),
      ioProc(nullptr),
      globals(nullptr),
      runStart(0),
      rangeEnd(0),
      textBlock(nullptr),
      nextStyle(nullptr),
      nextPar(nullptr),
      nextFont(nullptr),
      blockOffset(0),
      fileType{'T', 'X', 'T', 0},
      filterFlags(plainTextExportFlags),
      exportFlags(static_cast<ExportFlag>(1)),
      bufferSize(exportBufferSize),
      position(0),
      markRefCon(0),
      result(FailureCode::none),
      markList(nullptr),
      nestingDepth(0),
      previousStyle{},
      previousPar{},
      fileExtension{},
      outputRef(nullptr),
      outputBuffer(nullptr),
      outputCapacity(0),
      outputCount(0),
      totalPut(0),
      lastByteSpecial(0),
      patching(0),
      lineEndBuffer(nullptr),
      lastRunByte(0),
      run{},
      walk_{},
      walkReady_(false),
      blockText_(nullptr),
      listInUse_(false),
      previousStyleRun_(0),
      previousParRun_(0),
      previousFontIndex_(0) {}

ExportFilter::~ExportFilter() {
    DisposeFilterRunRecord(&run);
    // The output block has been in use since Begin, so its uses are dropped before it is disposed
    // of. outputBuffer points into it and is cleared along with it.
    outputRef = UnuseAllAndDisposeNonNil(outputRef);
    outputBuffer = nullptr;
    markList = UnuseAllAndDisposeNonNil(markList);
    lineEndBuffer = UnuseAllAndDisposeNonNil(lineEndBuffer);
    nestingStack = UnuseAllAndDisposeNonNil(nestingStack);
}

FailureCode ExportFilter::WriteHeader() {
    return FailureCode::none;
}

FailureCode ExportFilter::Begin(EngineGlobals* engine, HostValue source, MemoryRef data, FilterIOProc proc,
                                int32_t start) {
    globals = engine;
    refCon = source;
    dataRef = data;
    MemoryGlobals* const memory = globals->memGlobals;
    if (markList == nullptr) {
        markList = kxAllocateNewRef(memory, sizeof(FilterMarkRecord), 0, markListExtend, false);
    }
    // exportFlags must be set before Begin is called: without crLf at this point no line-end
    // buffer is made, and the flags given later to WriteDocument do not make one.
    if (Has(exportFlags, ExportFlag::crLf) && lineEndBuffer == nullptr) {
        lineEndBuffer = kxAllocateNewRef(memory, 1, 0, lineEndExtend, false);
    }
    ioProc = proc;
    if (ioProc != nullptr) {
        // The block itself serves as refCon only when the caller gave a proc but no source of its
        // own.
        if (refCon == 0) refCon = reinterpret_cast<HostValue>(dataRef);
    } else if (dataRef != nullptr) {
        ioProc = &MemoryWriteProc;
        refCon = reinterpret_cast<HostValue>(dataRef);
    } else {
        ioProc = &FileHandleWriteProc;
    }
    // Taken after refCon is settled, so marks carry the same value the write procedure receives.
    markRefCon = refCon;
    position = start;
    InitFilterRunRecord(globals, &run);
    outputCount = 0;
    totalPut = 0;
    patching = 0;
    if (Has(filterFlags, ExportFilterFlag::bufferedOutput)) {
        outputCapacity = bufferSize;
        if (outputRef == nullptr) {
            outputRef = kxAllocateNewRef(memory, 1, outputCapacity, exportBufferGrowth, true);
            outputBuffer = static_cast<uint8_t*>(UseMemory(outputRef));
        } else {
            // On a second Begin the block is still in use from the first. It is released before
            // being resized, and its address is taken anew because the old pointer may no longer
            // hold.
            UnuseAllMemory(outputRef);
            SetMemorySize(outputRef, outputCapacity);
            outputBuffer = static_cast<uint8_t*>(UseMemory(outputRef));
            std::memset(outputBuffer, 0, static_cast<size_t>(outputCapacity));
        }
    }
    return FailureCode::none;
}

void ExportFilter::AddMark(int16_t type, int32_t begin, int32_t end, const char* name, Bool16 unique) {
    kxAddFilterMark(document, markList, type, begin, end, markRefCon, name, unique);
}

// The walk's resources belong to the text being walked: its style walk, its block list and the locked text of
// one of its blocks. An enclosing text's resources wait in its NestingFrame.

void ExportFilter::UseBlock(TextBlock* block) {
    // A block without text is offered to the host for loading. If textRef is still null
    // afterwards, blockText_ becomes null, and the readers of the block test for that.
    if (block->textRef == nullptr && documentRecord->procs.loadTextBlockProc != nullptr) {
        documentRecord->procs.loadTextBlockProc(documentRecord, block);
    }
    textBlock = block;
    blockText_ = block->textRef != nullptr ? static_cast<uint8_t*>(UseMemory(block->textRef)) : nullptr;
}

void ExportFilter::NextBlock() {
    // Blocks lie side by side in the list, so the next one is simply the next element. Nothing
    // here checks that it exists; callers come only while their position is still before the end
    // of the text.
    TextBlock* const next = textBlock + 1;
    if (blockText_ != nullptr) UnuseMemory(textBlock->textRef);
    // Cleared before the next block is taken: if taking it fails, ReleaseLevel must not unlock the
    // old block a second time.
    blockText_ = nullptr;
    UseBlock(next);
}

void ExportFilter::ReleaseLevel() {
    // The order matters. The block's textRef is reached through textBlock, which points into the
    // block list, so the text is unlocked before the list is let go. All of it must happen while
    // documentRecord still describes this text. Each flag is cleared, so a second call does
    // nothing.
    if (blockText_ != nullptr) UnuseMemory(textBlock->textRef);
    blockText_ = nullptr;
    if (listInUse_) UnuseMemory(documentRecord->textBlocks);
    listInUse_ = false;
    textBlock = nullptr;
    if (walkReady_) kxPrepareStyleWalk(documentRecord, 0, nullptr, 1);
    walkReady_ = false;
}

void ExportFilter::StartWalk() {
    kxPrepareStyleWalk(documentRecord, 0, &walk_, 1);
    // Each holding is noted right after it is taken, so a failure in the next step releases
    // exactly what is held by then.
    walkReady_ = true;
    previousStyle = *walk_.style;
    previousPar = *walk_.par;
    TextBlock* const block = kxFindTextBlock(documentRecord, runStart, nullptr, false, true);
    listInUse_ = true;
    UseBlock(block);
}

void ExportFilter::EnterNestedText(NestedTextRef text) {
    // The frame keeps the enclosing walk at the mark, so that a writer can see the format the nested text
    // stands in; the walk is moved again before the enclosing text is read on.
    kxSetWalkStyle(&walk_, runStart - 1);
    // The new frame is the last record: with three frames after the push, it is the one at index
    // 2. Its offset is runStart, which EnterMarks has already moved past the mark, so the
    // enclosing text resumes behind it.
    NestingFrame* const frame =
        static_cast<NestingFrame*>(PushAndUseMemory(nestingStack)) + (GetMemorySize(nestingStack) - 1);
    *frame = NestingFrame{walk_, textBlock, blockText_, runStart, rangeEnd};
    UnuseMemory(nestingStack);
    // The enclosing level's locks now belong to the frame.
    walkReady_ = false;
    listInUse_ = false;
    blockText_ = nullptr;
    textBlock = nullptr;
    // From here on documentRecord describes the nested text, which is why textLength is read only
    // after this call. A nested text is walked from 0 to its end, whatever range was asked for in
    // the enclosing text.
    kxEnterNestedText(documentRecord, text);
    ++nestingDepth;
    runStart = 0;
    rangeEnd = documentRecord->textLength;
    TextBlock* const block = kxFindTextBlock(documentRecord, 0, nullptr, false, true);
    listInUse_ = true;
    UseBlock(block);
    kxPrepareStyleWalk(documentRecord, 0, &walk_, 1);
    walkReady_ = true;
}

void ExportFilter::LeaveNestedText() {
    ReleaseLevel();
    const int32_t frames = GetMemorySize(nestingStack);
    // The two counts differ when entering failed after the frame was pushed: with 2 frames but a
    // depth of 1, the document never went into the second text, so only the frame is taken back.
    // ReleaseLevel has found nothing to release in that case, as the flags were already cleared.
    if (nestingDepth == frames) {
        kxLeaveNestedText(documentRecord);
        --nestingDepth;
    }
    NestingFrame frame;
    GetMemoryRecord(nestingStack, frames - 1, &frame);
    PopMemoryRecord(nestingStack);
    // The locks the frame kept are the walk's again, so the flags are set without taking anything
    // anew. The walk still stands at the mark and is moved by the next kxSetWalkStyle.
    walk_ = frame.walk;
    walkReady_ = true;
    textBlock = frame.block;
    listInUse_ = true;
    blockText_ = frame.text;
    runStart = frame.offset;
    rangeEnd = frame.rangeEnd;
}

void ExportFilter::ReleaseAllLevels() {
    while (nestingStack != nullptr && GetMemorySize(nestingStack) > 0) LeaveNestedText();
    ReleaseLevel();
}

// Steps over nested-text marks at runStart: a mark with a nested text is entered, a bare one skipped. Answers
// false when nothing was done.
bool ExportFilter::EnterMarks() {
    if (runStart >= rangeEnd || blockText_ == nullptr) return false;
    const int32_t at = runStart - textBlock->startOffset;
    if (blockText_[at] != nestedTextMark) return false;
    // The count of marks in the block up to this one serves as the index into the block's list of
    // nested texts.
    const int32_t index = CountNestedTextMarks(textBlock, at);
    ++runStart;
    if (BlockHasNestedTextIndex(textBlock, index) != 0) {
        const NestedTextRef text = RecordAtOrFirst<NestedTextRef>(textBlock->nestedTextList, index);
        // A skipped mark may have been the last byte of its block. For an entered one the same
        // step is made by StepPastEnds once the nested text is left.
        EnterNestedText(text);
    } else if (runStart == textBlock->endOffset && runStart < documentRecord->textLength) {
        NextBlock();
    }
    return true;
}

void ExportFilter::SetChangeFlags() {
    const int32_t styleIndex = walk_.styleRun->index;
    const int32_t parIndex = walk_.parRun->index;
    const int32_t fontIndex = walk_.style->fontIndex;
    // Formats are compared by index, not by content. The copies in run are refreshed only under
    // the matching split bit; without it they stay the document's first formats, set by
    // StartRunFormats.
    run.styleChanged = styleIndex != previousStyleRun_ ? 1 : 0;
    run.paragraphChanged = parIndex != previousParRun_ ? 1 : 0;
    run.fontChanged = fontIndex != previousFontIndex_ ? 1 : 0;
    run.hasLinkSource = 0;
    run.hasLinkTarget = 0;
    if (Has(filterFlags, ExportFilterFlag::splitStyles)) {
        if (run.styleChanged != 0) run.style = *walk_.style;
        if (run.fontChanged != 0) run.font = *walk_.font;
    }
    if (Has(filterFlags, ExportFilterFlag::splitParagraphs) && run.paragraphChanged != 0) run.paragraph = *walk_.par;
}

// The end of the run that starts at runStart, before nested-text marks and absorbed paragraph ends.
int32_t ExportFilter::CutRun(bool* linkCut) {
    // A run never reaches beyond one block here, because only that block's text is locked.
    int32_t end = std::min(rangeEnd, textBlock->endOffset);
    const EmbedRef embed = Has(filterFlags, ExportFilterFlag::splitEmbeds) ? walk_.style->embedRef : nullptr;
    // An embed ends the run with its style run even for a writer that does not split at styles.
    if (Has(filterFlags, ExportFilterFlag::splitStyles) || embed != nullptr) {
        end = std::min(end, walk_.nextStyleRun->offset);
    }
    if (Has(filterFlags, ExportFilterFlag::splitParagraphs)) end = std::min(end, walk_.nextParRun->offset);
    run.hasEmbed = embed != nullptr ? 1 : 0;
    run.embed = embed;
    *linkCut = false;
    if (!Has(exportFlags, ExportFlag::links)) return end;
    run.linkSource = HyperlinkRecord{};
    run.linkTarget = HyperlinkRecord{};
    // For a run from 10 to 50 and a link from 20 to 30, the first run is cut to 10..20 and left
    // unmarked; the next starts at 20, is marked and ends at 30. A link that began earlier and
    // goes on past the run's end leaves the run unmarked. The target link is applied after the
    // source link and sees the end already shortened by it.
    auto applyLink = [&](const HyperlinkRecord* link, Bool16* marked, HyperlinkRecord* copy) {
        if (link == nullptr) return;
        if (link->startOffset > runStart) {
            if (link->startOffset < end) {
                end = link->startOffset;
                *linkCut = true;
            }
        } else if (link->startOffset == runStart || link->endOffset <= end) {
            *marked = 1;
            *copy = *link;
            if (link->endOffset > runStart && link->endOffset < end) {
                end = link->endOffset;
                *linkCut = true;
            }
        }
    };
    applyLink(walk_.sourceLink, &run.hasLinkSource, &run.linkSource);
    applyLink(walk_.targetLink, &run.hasLinkTarget, &run.linkTarget);
    return end;
}

// Copies the run's bytes up to `end`, or to the first nested-text mark before it, into run.text; answers where
// the run ends.
int32_t ExportFilter::CopyRunText(int32_t end) {
    int32_t length = std::max(end - runStart, 0);
    const uint8_t* const first = blockText_ != nullptr ? blockText_ + (runStart - textBlock->startOffset) : nullptr;
    if (first == nullptr) length = 0;
    if (length > 0) {
        // With the bytes a, b, 7, c from offset 0, the length becomes 2 and the answer is 2, so
        // the next round of the walk starts at the mark and EnterMarks deals with it.
        const uint8_t* const mark = std::find(first, first + length, nestedTextMark);
        length = static_cast<int32_t>(mark - first);
    }
    run.textLength = length;
    SetMemorySize(run.text, length);
    if (length > 0) {
        std::memcpy(UseMemory(run.text), first, static_cast<size_t>(length));
        UnuseMemory(run.text);
    }
    return runStart + length;
}

// Adds the paragraph ends that follow a plain run to it as CRs; answers the new run end.
int32_t ExportFilter::AbsorbParagraphEnds(int32_t end) {
    while (end < rangeEnd && PlainParagraph(*walk_.par)) {
        // This may leave textBlock ahead of the block the run began in. That agrees with the new
        // run end, from which the walk reads on, and StepPastEnds will not move a second time.
        if (end == textBlock->endOffset) NextBlock();
        if (blockText_ == nullptr) break;
        const uint8_t byte = blockText_[end - textBlock->startOffset];
        if (byte != carriageReturn && byte != lineFeed) break;
        // LF is stored as CR too: a run abc followed by CR, LF and d becomes abc with two CRs, and
        // the end moves from 3 to 5.
        const int32_t count = GetMemorySize(run.text);
        SetMemorySize(run.text, count + 1);
        static_cast<uint8_t*>(UseMemory(run.text))[count] = carriageReturn;
        UnuseMemory(run.text);
        ++end;
        // The loop tests the paragraph at the new end, so absorbing stops where a bordered or
        // table paragraph begins.
        kxSetWalkStyle(&walk_, end);
    }
    return end;
}

// After a run: leaves finished nested texts and moves to the next block. Answers false when the walk is done.
bool ExportFilter::StepPastEnds() {
    if (runStart >= rangeEnd) {
        // An empty stack means the outermost text is finished.
        if (GetMemorySize(nestingStack) == 0) return false;
        // One level is left per call. If the enclosing range ends right behind the mark, the walk
        // makes an empty run there and leaves that level on the next call, so WriteRun must accept
        // a run without text.
        LeaveNestedText();
    }
    if (runStart >= textBlock->endOffset && runStart < documentRecord->textLength) NextBlock();
    return true;
}

void ExportFilter::WalkRuns() {
    nestingStack = kxAllocateNewRef(globals->memGlobals, sizeof(NestingFrame), 0, nestingStackExtend, false);
    StartWalk();
    for (;;) {
        // Marks are used up before a run is made, as several may follow each other or open a
        // nested text.
        if (EnterMarks()) continue;
        blockOffset = runStart - textBlock->startOffset;
        kxSetWalkStyle(&walk_, runStart);
        ReportProgress(documentRecord, runStart, rangeEnd);
        SetChangeFlags();
        bool linkCut = false;
        int32_t end = CopyRunText(CutRun(&linkCut));
        // The walk goes to the run's end so that nextStyle, nextPar and nextFont show what
        // follows. They point to the walk's own records and hold only until it moves again.
        kxSetWalkStyle(&walk_, end);
        // A run cut at a link boundary absorbs nothing, since the added CRs would carry it past
        // that boundary.
        if (Has(filterFlags, ExportFilterFlag::absorbParagraphEnds) && PlainParagraph(run.paragraph) &&
            run.hasEmbed == 0 && !linkCut) {
            end = AbsorbParagraphEnds(end);
        }
        nextStyle = walk_.style;
        nextPar = walk_.par;
        nextFont = walk_.font;
        const Bool16 goOn = WriteRun();
        // Moved back to the run's start, so that the formats kept as previous are those of the run
        // just written and not those after it.
        kxSetWalkStyle(&walk_, runStart);
        previousStyle = *walk_.style;
        previousPar = *walk_.par;
        previousStyleRun_ = walk_.styleRun->index;
        previousParRun_ = walk_.parRun->index;
        previousFontIndex_ = walk_.style->fontIndex;
        if (goOn == 0) return;
        runStart = end;
        if (!StepPastEnds()) return;
    }
}

void ExportFilter::KeepFirstFailure(FailureCode code) {
    // A later failure, such as one met while locks are given back, does not hide the first.
    if (result == FailureCode::none) result = code;
}

// The range is brought into the text and put in order.
void ExportFilter::SetWalkRange(const int32_t* range, Bool16 useRange) {
    const int32_t length = documentRecord->textLength;
    int32_t first = 0;
    int32_t last = length;
    if (useRange != 0) {
        if (range == nullptr) {
            kxGetSelection(document, &first, &last);
        } else {
            first = range[0];
            last = range[1];
        }
        // Clamping comes before ordering: in a text of 30 bytes the range 50, 10 becomes 30, 10
        // and then 10, 30.
        first = std::clamp(first, 0, length);
        last = std::clamp(last, 0, length);
        if (first > last) std::swap(first, last);
    }
    runStart = first;
    rangeEnd = last;
}

// The run starts out with the document's first formats, for the header to see.
void ExportFilter::StartRunFormats() {
    run.docInfo = documentRecord->docInfo;
    previousFontIndex_ = run.style.fontIndex;
    run.style = RecordAtOrFirst<StyleInfo>(documentRecord->styles, 0);
    run.paragraph = RecordAtOrFirst<ParInfo>(documentRecord->pars, 0);
    // The font index comes from the style copied above, so the style must be set first.
    run.font = RecordAtOrFirst<FontInfo>(documentRecord->fonts, run.style.fontIndex);
    // These match the first records copied above: a first run with style index 0 is not flagged as
    // changed and its copy already fits, while one with index 3 is flagged and, under splitStyles,
    // copied.
    previousStyleRun_ = 0;
    previousParRun_ = 0;
}

void ExportFilter::WriteBodyAndTrailer() {
    MemoryGlobals* const memory = globals->memGlobals;
    const FailureCode walked = Try(memory, [&] { WalkRuns(); });
    if (walked != FailureCode::none) KeepFirstFailure(walked);
    // Every lock is given back and every nested text left, whether the walk finished or failed.
    const FailureCode released = Try(memory, [&] { ReleaseAllLevels(); });
    if (released != FailureCode::none) KeepFirstFailure(released);
    nestingStack = UnuseAllAndDisposeNonNil(nestingStack);
    // Normally the depth is 0 by now. Levels remain only when the release above failed midway, and
    // the document must still be brought out of them before its nesting path is restored.
    while (nestingDepth > 0) {
        kxLeaveNestedText(documentRecord);
        --nestingDepth;
    }
    ReportProgress(documentRecord, rangeEnd - 1, rangeEnd);
    if (result == FailureCode::none) {
        FailureCode trailer = FailureCode::none;
        const FailureCode trailerFailure = Try(memory, [&] { trailer = WriteTrailer(); });
        // A raised failure takes precedence, because WriteTrailer then never answered a code.
        result = trailerFailure != FailureCode::none ? trailerFailure : trailer;
    }
    ReportProgress(documentRecord, rangeEnd, rangeEnd);
}

FailureCode ExportFilter::WriteDocument(DocumentRef target, const int32_t* range, ExportFlag flags, Bool16 useRange) {
    if (globals == nullptr) return FailureCode::badFormat;  // Begin was not called
    MemoryGlobals* const memory = globals->memGlobals;
    document = target;
    documentRecord = UseRecord<DocumentRecord>(document);
    MemoryRef path = nullptr;
    exportFlags = flags;
    totalPut = 0;
    const FailureCode opened = Try(memory, [&] { path = kxSaveNestingPath(documentRecord, true); });
    // Nothing has been walked and there is no saved path to restore, so only the document's use is
    // given back.
    if (opened != FailureCode::none) {
        UnuseMemory(document);
        documentRecord = nullptr;
        KeepFirstFailure(opened);
        return result;
    }
    SetWalkRange(range, useRange);
    StartRunFormats();

    FailureCode header = FailureCode::none;
    const FailureCode headerFailure = Try(memory, [&] { header = WriteHeader(); });
    if (headerFailure != FailureCode::none) header = headerFailure;
    if (header != FailureCode::none) {
        KeepFirstFailure(header);
    } else {
        WriteBodyAndTrailer();
    }
    kxRestoreNestingPath(documentRecord, path);
    UnuseMemory(document);
    documentRecord = nullptr;
    return result;
}

namespace {

// The data and type an embed's picture is found under: a linked image's own picture, or the embed's data.
struct EmbedPicture {
    EmbedData data;
    EmbedType type;
};

// The type is the low 16 bits of typeAndFlags. For a linked image the answer lies one level
// deeper, in its image record; if that record is absent, the embed's own data and type are
// answered.
EmbedPicture FindEmbedPicture(EmbedRecord* record) {
    EmbedPicture found{record->data, static_cast<EmbedType>(record->typeAndFlags & 0xFFFF)};
    if (found.type != EmbedType::linkedImage || found.data.block == nullptr) return found;
    const LinkedImageRecord image =
        WithRecord<LinkedImageRecord>(found.data.block, [](LinkedImageRecord* r) { return *r; });
    return {image.picture, static_cast<EmbedType>(image.pictureKind & 0xFFFF)};
}

}  // namespace

const uint8_t* ExportFilter::GetEmbedData(EmbedRef embed, int32_t* size, HostValue* handle, EmbedType* type) {
    *size = 0;
    *handle = 0;
    EmbedRecord* const record = UseRecord<EmbedRecord>(embed);
    EmbedPicture picture = FindEmbedPicture(record);
    const bool linked = static_cast<EmbedType>(record->typeAndFlags & 0xFFFF) == EmbedType::linkedImage;
    if (linked && record->data.block != nullptr && picture.data.block == nullptr) {
        // Not loaded yet: the host is asked for the picture.
        EmbedCallback callback = run.style.embedCallback;
        // The style's callback goes first, then the engine's, then the default one.
        if (callback == nullptr) callback = globals->embedCallback;
        if (callback == nullptr) callback = &kxDefaultEmbedCallback;
        // The image record stays in use during the call because its address is handed to the
        // callback. The picture is looked up again afterwards, as both its data and its kind may
        // have been filled in.
        LinkedImageRecord* const image = UseRecord<LinkedImageRecord>(record->data.block);
        callback(documentRecord, record, EmbedType::linkedImage, EmbedMessage::loadPicture, record->matchValue,
                 reinterpret_cast<intptr_t>(image), 0);
        UnuseMemory(record->data.block);
        picture = FindEmbedPicture(record);
    }
    const uint8_t* bytes = nullptr;
    if (picture.data.block != nullptr) {
        switch (picture.type) {
            case EmbedType::pict:
            case EmbedType::objectData:
                *size = GetByteSize(picture.data.block);
                // The bytes are the block's own, not a copy, and stay locked until
                // ReleaseEmbedData. An empty block is not locked, and the release makes the same
                // size test to keep the two in balance.
                if (*size != 0) bytes = static_cast<const uint8_t*>(UseMemory(picture.data.block));
                break;
            case EmbedType::metafile: {
                // Asked with a null buffer, GetMetaFileBitsEx answers the size needed; the second
                // call copies the bits. If any step fails, the global block is freed and size and
                // handle stay 0.
                const UINT bitsSize = GetMetaFileBitsEx(picture.data.metafile, 0, nullptr);
                HGLOBAL const global = bitsSize != 0 ? GlobalAlloc(GMEM_MOVEABLE, bitsSize) : nullptr;
                void* const locked = global != nullptr ? GlobalLock(global) : nullptr;
                if (locked == nullptr || GetMetaFileBitsEx(picture.data.metafile, bitsSize, locked) == 0) {
                    if (locked != nullptr) GlobalUnlock(global);
                    if (global != nullptr) GlobalFree(global);
                    break;
                }
                *size = static_cast<int32_t>(bitsSize);
                *handle = reinterpret_cast<HostValue>(global);
                bytes = static_cast<const uint8_t*>(locked);
                break;
            }
            default: break;  // a plain number or a host's handle: nothing to copy
        }
    }
    UnuseMemory(embed);
    *type = picture.type;
    return bytes;
}

void ExportFilter::ReleaseEmbedData(EmbedRef embed, HostValue handle) {
    // The picture is found by the same route as in GetEmbedData, so the embed's data must not
    // change between the two calls, or another block would be released than the one locked.
    const EmbedPicture picture = WithRecord<EmbedRecord>(embed, [](EmbedRecord* r) { return FindEmbedPicture(r); });
    switch (picture.type) {
        case EmbedType::pict:
        case EmbedType::objectData:
            if (picture.data.block != nullptr && GetByteSize(picture.data.block) != 0) UnuseMemory(picture.data.block);
            break;
        case EmbedType::metafile:
            if (handle != 0) {
                HGLOBAL const global = reinterpret_cast<HGLOBAL>(handle);
                GlobalUnlock(global);
                GlobalFree(global);
            }
            break;
        default: break;
    }
}

FailureCode kxExportFileFromC(DocumentRef document, FilterFormat format, ExportFlag flags, int32_t start,
                              const int32_t* range, Bool16 useRange, HostValue file) {
    // Zero becomes 0xFFFFFF and, with crLf added, 0x2FFFFFF. This includes the links bit 0x800, so
    // a caller passing 0 also gets runs cut at links.
    if (Raw(flags) == 0) flags = exportAllParts;
    flags = flags | ExportFlag::crLf;
    ExportFilter* writer = nullptr;
    switch (format) {
        case FilterFormat::plainText: writer = new (std::nothrow) ExportFilter; break;
        case FilterFormat::rtf: writer = new (std::nothrow) RtfExportFilter; break;
        case FilterFormat::native: writer = new (std::nothrow) NativeExportFilter; break;
        case FilterFormat::html: writer = NewHtmlExportFilter(); break;
        default: return FailureCode::badFormat;
    }
    if (writer == nullptr) return FailureCode::outOfMemory;
    EngineGlobals* const engine =
        WithRecord<DocumentRecord>(document, [](DocumentRecord* record) { return record->globals; });
    // Set before Begin, which looks for crLf to decide on the line-end buffer; WriteDocument
    // stores the flags only later.
    writer->exportFlags = flags;
    FailureCode code = FailureCode::none;
    const FailureCode begun =
        Try(engine->memGlobals, [&] { code = writer->Begin(engine, file, nullptr, nullptr, start); });
    if (begun != FailureCode::none) code = begun;
    if (code == FailureCode::none) code = writer->WriteDocument(document, range, flags, useRange);
    delete writer;
    return code;
}

}  // namespace kx
