// The import driver, run collection and the import state. The driver runs the plain-text reader over a
// scripted source: an I/O procedure of the tests' own that serves bytes in blocks of a chosen size, can fail or
// raise at a chosen place, and lets the test act on the reader between two blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/text/blocks.h"
#include "formats/filter/filter_runs.h"
#include "formats/filter/import_checks.h"
#include "formats/filter/import_entry.h"
#include "formats/filter/import_filter.h"
#include "formats/filter/import_state.h"
#include "formats/rtf/tokenizer.h"
#include "kxtext/import.h"
#include "kxtext/link.h"
#include "kxtext/selection.h"
#include "kxtext/try.h"
#include "memory/failure.h"
#include "memory/records.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"

namespace kx::testing {
namespace {

// The source of a scripted import. `beforeRead` runs before each block is served, with the block's position.
struct Script {
    explicit Script(std::string text) : bytes(std::move(text)) {}
    std::string bytes;
    int32_t failAt = INT32_MAX;   // a read that reaches past this position answers ioFailed
    int32_t raiseAt = INT32_MAX;  // a read at or past this position raises a failure
    bool endUnknown = false;      // asking for the end answers ioFailed
    MemoryGlobals* memory = nullptr;
    std::function<void(int32_t)> beforeRead;
};

// Serves the script through the reader's I/O calls. A read is served whole or refused: there are
// no short reads, so a reader has to stop exactly at the size that ioGetEnd gives it.
FailureCode ScriptProc(void* data, FilterIOVerb verb, int32_t* position, int32_t* count, HostValue refCon) {
    Script* const script = reinterpret_cast<Script*>(refCon);
    const int32_t size = static_cast<int32_t>(script->bytes.size());
    switch (verb) {
        case FilterIOVerb::ioGetEnd:
            if (script->endUnknown) return FailureCode::ioFailed;
            *static_cast<int32_t*>(data) = size;
            return FailureCode::none;
        // Nothing to do, since a transfer brings its own position.
        case FilterIOVerb::ioSeek: return FailureCode::none;
        case FilterIOVerb::ioTransfer:
            // RaiseFailure leaves this procedure for an enclosing Try instead of returning a code,
            // so the failure passes through the driver's frames.
            if (*position >= script->raiseAt) RaiseFailure(script->memory, FailureCode::documentTooOld, 0);
            if (*position + *count > script->failAt || *position + *count > size) return FailureCode::ioFailed;
            // Runs once the read is sure to be served and before its bytes are copied, so the test
            // acts on the reader between the previous block and this one.
            if (script->beforeRead) script->beforeRead(*position);
            std::memcpy(data, script->bytes.data() + *position, static_cast<size_t>(*count));
            *position += *count;
            return FailureCode::none;
        default: return FailureCode::ioFailed;
    }
}

class ImportDriverTest : public DocumentFixture {
protected:
    // Reads the script as plain text, `block` bytes a run, into the document at its selection. Answers the
    // driver's result; `raised` takes the failure that reached this frame.
    FailureCode Import(ImportFilter& filter, Script& script, int32_t block = filterReadBufferSize,
                       ImportFlag flags = importDefaults, FailureCode* raised = nullptr) {
        // Set before anything can read: ScriptProc raises through this member, and the buffer size
        // on the next line decides where the runs are cut.
        script.memory = &memory;
        filter.readBufferSize = block;
        FailureCode result = FailureCode::none;
        const FailureCode failure = Try(&memory, [&] {
            EXPECT_EQ(filter.Begin(&globals, reinterpret_cast<HostValue>(&script), nullptr, &ScriptProc, 0, -1),
                      FailureCode::none);
            result = filter.ImportDocument(document, currentPosition, flags, 1, DrawMode::none);
        });
        // Without `raised`, a raised failure is an error of the test. With it, the result stays
        // none when something was raised, so the caller has to look at `raised`.
        if (raised != nullptr) {
            *raised = failure;
        } else {
            EXPECT_EQ(failure, FailureCode::none);
        }
        return result;
    }

    std::vector<int32_t> BlockLengths() {
        std::vector<int32_t> lengths;
        DocumentRecord* const record = Record();
        for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
            lengths.push_back(block.endOffset - block.startOffset);
        }
        UnuseMemory(record->textBlocks);
        Release();
        return lengths;
    }

    OffsetPair Selection() {
        OffsetPair range{};
        kxGetSelection(document, &range.begin, &range.end);
        return range;
    }

    // Hands a run to the import state directly, without a reader. The test itself calls
    // kxBeginImportState before and kxFinishImportState after.
    void Collect(const std::string& bytes, const StyleInfo* style = nullptr) {
        kxInsertFilterRun(document, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                          nullptr, style, nullptr, DrawMode::none);
    }
};

TEST_F(ImportDriverTest, RunsEnterAnEmptyDocumentWithTheCaretAtTheirStart) {
    ImportFilter filter;
    Script script{"one\rtwo\rthree"};
    // Blocks of 3 cut the 13 bytes without regard to lines: the second block starts with a CR, the
    // third has one in its middle, and the last holds a single byte.
    EXPECT_EQ(Import(filter, script, 3), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "one\rtwo\rthree");
    ExpectImportConsistent(document, "after the import");
    EXPECT_EQ(Selection().begin, 0);
    EXPECT_EQ(Selection().end, 0);
}

TEST_F(ImportDriverTest, ATargetWithTextGetsTheRunsInPlaceOfItsSelection) {
    ImportFilter filter;
    Insert("keep [drop] keep", 0);
    // 5 to 11 is "[drop]" with both brackets.
    kxSetSelection(document, 5, 11, SelectionModifiers{}, DrawMode::none);
    Script script{"new"};
    EXPECT_EQ(Import(filter, script), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "keep new keep");
    ExpectImportConsistent(document, "after the paste");
}

TEST_F(ImportDriverTest, AnImportThatFailsWithNothingReadLeavesTheSelectionAlone) {
    ImportFilter filter;
    Insert("keep [this] keep", 0);
    kxSetSelection(document, 5, 11, SelectionModifiers{}, DrawMode::none);
    Script script{"never read"};
    // Even the first read reaches past 0, so no run arrives. The selection may be replaced only
    // once there is something to put in its place.
    script.failAt = 0;
    EXPECT_EQ(Import(filter, script), FailureCode::ioFailed);
    EXPECT_EQ(DocumentText(document), "keep [this] keep");
    EXPECT_EQ(Selection().begin, 5);
    EXPECT_EQ(Selection().end, 11);
}

TEST_F(ImportDriverTest, CancellingKeepsWhatWasCollectedOnlyInAnEmptyTarget) {
    for (const std::string before : {"", "text"}) {
        SCOPED_TRACE(before);
        // Clears what the round before left, which after the cancelled import into the empty
        // document is its first run.
        Delete(0, 100);
        Insert(before, 0);
        ImportFilter filter;
        Script script{"first\rsecond"};
        script.beforeRead = [&](int32_t position) {
            // Cancelled while the second block is being fetched: that block is still served but
            // does not enter the document. An empty target keeps "first" and its CR, a target with
            // text gets nothing.
            if (position == 6) filter.cancelled = 1;
        };
        EXPECT_EQ(Import(filter, script, 6), FailureCode::cancelled);
        EXPECT_EQ(DocumentText(document), before.empty() ? "first\r" : before);
        ExpectImportConsistent(document, "after a cancelled import");
    }
}

TEST_F(ImportDriverTest, AFailureInsideReachesTheHostAsOutOfMemoryAndTheTargetKeepsItsText) {
    for (const std::string before : {"", "before after"}) {
        SCOPED_TRACE(before);
        Delete(0, 100);
        Insert(before, 0);
        kxSetSelection(document, 3, 9, SelectionModifiers{}, DrawMode::none);
        Script script{"one\rtwo\rthree"};
        // With blocks of 4 the reads at 0 and 4 are served and the read at 8 raises, so two
        // paragraphs have been read by then. They are dropped even in an empty document, where a
        // cancelled import would keep them.
        script.raiseAt = 8;
        ImportFilter filter;
        FailureCode raised = FailureCode::none;
        Import(filter, script, 4, importDefaults, &raised);
        // The procedure raised documentTooOld; what reaches the host is outOfMemory in its place.
        EXPECT_EQ(raised, FailureCode::outOfMemory);
        EXPECT_EQ(DocumentText(document), before);
        ExpectImportConsistent(document, "after a failed import");
        // The document takes edits as before: nothing of the import is left open or reading from the source.
        Insert("x", 0);
        EXPECT_EQ(DocumentText(document), "x" + before);
        DocumentRecord* const record = Record();
        EXPECT_EQ(record->textReadRefCon, 0);
        Release();
    }
}

TEST_F(ImportDriverTest, AReadThatFailsBeforeTheEndIsReportedAndTheEndOfTheDataIsNot) {
    struct Case {
        int32_t size;
        int32_t failAt;
        FailureCode expected;
    };
    // A read may end at failAt but not go beyond it. 5000 cuts the source short of its 6000 bytes,
    // 6000 is its very end, and an empty source ends where it begins.
    for (const Case& test : {Case{6000, 5000, FailureCode::ioFailed}, Case{6000, 6000, FailureCode::none},
                             Case{0, 0, FailureCode::none}}) {
        SCOPED_TRACE(test.failAt);
        Script script{std::string(static_cast<size_t>(test.size), 'z')};
        script.failAt = test.failAt;
        ImportFilter filter;
        EXPECT_EQ(Import(filter, script), test.expected);
        ExpectImportConsistent(document, "after a cut read");
    }
}

TEST_F(ImportDriverTest, ASourceWhoseEndCannotBeFoundFailsToBeginWithOrWithoutABuffer) {
    Script script{"{\\rtf1 text}"};
    script.endUnknown = true;
    const auto begin = [&](ImportFilter& filter) {
        return filter.Begin(&globals, reinterpret_cast<HostValue>(&script), nullptr, &ScriptProc, 0, -1);
    };
    ImportFilter plain;
    EXPECT_EQ(begin(plain), FailureCode::ioFailed);
    RtfImportFilter buffered;
    EXPECT_EQ(begin(buffered), FailureCode::ioFailed);
    // A Begin that fails must not leave bytes counted as buffered.
    EXPECT_EQ(buffered.bufferCount, 0);
}

TEST_F(ImportDriverTest, AParagraphLongerThanABlockIsSplitAtTheFinish) {
    ImportFilter filter;
    // There is no paragraph end in this text, so collecting finds no place to cut and the split is
    // left to the finish.
    Script script{std::string(80000, 'y')};
    EXPECT_EQ(Import(filter, script), FailureCode::none);
    EXPECT_EQ(DocumentText(document), std::string(80000, 'y'));
    const std::vector<int32_t> lengths = BlockLengths();
    // 20 blocks or more, an average of at most 4000 bytes.
    EXPECT_GT(lengths.size(), 19u);
    for (const int32_t length : lengths) EXPECT_LE(length, globals.maxBlockSize);
    ExpectImportConsistent(document, "after splitting");
}

TEST_F(ImportDriverTest, LinksWithoutARangeCoverTheirRunAndAnchorsTheirParagraph) {
    ImportFilter filter;
    // Runs of five bytes: "head\r", "link!", " tai\r", "end.."; the link comes with the second, the anchor with
    // the last.
    Script script{"head\rlink! tai\rend.."};
    script.beforeRead = [&](int32_t position) {
        if (position == 5) {
            // An empty range stands for no range; the link then takes that of its run, 5 to 10.
            filter.run.linkSource.startOffset = filter.run.linkSource.endOffset = 0;
            filter.run.hasLinkSource = 1;
        }
        if (position == 15) {
            filter.run.linkTarget = HyperlinkRecord{};
            filter.run.hasLinkTarget = 1;
            // Empty as well, but placed at the start of the run, 15, and widened to 15 to 20.
            filter.run.linkTarget.startOffset = filter.run.linkTarget.endOffset = 15;
        }
    };
    EXPECT_EQ(Import(filter, script, 5), FailureCode::none);
    DocumentRecord* const record = Record();
    const std::span sources = UseRecords<HyperlinkRecord>(record->sourceLinks);
    // One link and a closing entry, which lies at the text length + 2, here 22, as the last entry
    // of a format run list does.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].startOffset, 5);
    EXPECT_EQ(sources[0].endOffset, 10);
    EXPECT_EQ(sources[0].linkId, 1);
    EXPECT_EQ(sources[1].startOffset, record->textLength + 2);
    UnuseMemory(record->sourceLinks);
    const std::span targets = UseRecords<HyperlinkRecord>(record->targetLinks);
    ASSERT_EQ(targets.size(), 2u);
    // An anchor given no range covers the run it came with.
    EXPECT_EQ(targets[0].startOffset, 15);
    EXPECT_EQ(targets[0].endOffset, 20);
    UnuseMemory(record->targetLinks);
    Release();
}

TEST_F(ImportDriverTest, WithoutTheTextFlagNothingIsInsertedYetOffsetsAdvance) {
    ImportFilter filter;
    Script script{"abcdef"};
    EXPECT_EQ(Import(filter, script, 3, ImportFlag::styles), FailureCode::none);
    EXPECT_EQ(DocumentText(document), "");
    // The two runs of 3 bytes are counted although the document stays empty.
    EXPECT_EQ(filter.importedLength, 6);
}

TEST_F(ImportDriverTest, BlocksAreCutAtTheFirstParagraphEndOnceThreeQuartersFull) {
    kxBeginImportState(document, 0);
    // A run is 100 bytes long and ends in its only CR, so a cut at a paragraph end falls on a
    // multiple of 100. The 10000 bytes give three blocks of 3200 and 400 left over.
    for (int run = 0; run < 100; ++run) Collect(std::string(99, 'x') + "\r");
    kxFinishImportState(document, 1, DrawMode::none);
    EXPECT_EQ(BlockLengths(), (std::vector<int32_t>{3200, 3200, 3200, 400}));
    ExpectImportConsistent(document, "after collecting");
}

TEST_F(ImportDriverTest, StyleChangesMakeOneRunPerChangeWithTheirUses) {
    // A record with a positive styleId holds a use of its own besides those of its runs, which
    // ExpectImportConsistent allows for. "bb" and "cc" pass the same style and so must share one
    // record over bytes 2 to 5.
    StyleInfo five = globals.defaultStyle;
    five.styleId = 5;
    StyleInfo six = globals.defaultStyle;
    six.styleId = 6;
    kxBeginImportState(document, 0);
    Collect("aa");
    Collect("bb", &five);
    Collect("cc", &five);
    Collect("dd", &six);
    kxFinishImportState(document, 1, DrawMode::none);
    const std::basic_string<uint16_t> indexes = StyleIndexes(document);
    ASSERT_EQ(indexes.size(), 8u);
    EXPECT_EQ(indexes[0], indexes[1]);
    EXPECT_NE(indexes[1], indexes[2]);
    EXPECT_EQ(indexes[2], indexes[5]);
    EXPECT_NE(indexes[5], indexes[6]);
    ExpectImportConsistent(document, "after styled runs");
}

TEST_F(ImportDriverTest, ParagraphFormatsOfTheReaderEndTheCollectedTextWithAParagraphEnd) {
    ImportFilter filter;
    kxBeginImportState(document, 0);
    Collect("one\rtwo");
    // This filter had no Begin, so the record it works on is set by hand; the pointer is good
    // until Release.
    filter.documentRecord = Record();
    ParInfo format = globals.defaultPar;
    format.leftIndent = 72;
    format.flags |= ParFlags::bulleted;
    // The collected text ends in "two" without a CR, so the reader adds one, which is the 1 in
    // importedLength; the runs collected directly are not counted there. The call also takes the
    // bulleted flag out of the caller's format.
    filter.SetParagraphFormat(&format, -1, 0);
    EXPECT_FALSE(Has(format.flags, ParFlags::bulleted));
    EXPECT_EQ(kxLastImportedChar(filter.documentRecord), '\r');
    EXPECT_EQ(filter.importedLength, 1);
    Release();
    Collect("three");
    kxFinishImportState(document, 1, DrawMode::none);
    EXPECT_EQ(DocumentText(document), "one\rtwo\rthree");
    ExpectImportConsistent(document, "after a paragraph format");
    // Offsets 0 and 3 lie in the first paragraph, its CR included; 8 is the start of "three",
    // after the CR that was added at 7.
    const std::basic_string<uint16_t> pars = ParIndexes(document);
    EXPECT_EQ(pars[0], pars[3]);
    EXPECT_NE(pars[3], pars[8]);
}

TEST_F(ImportDriverTest, DetectionFollowsTheFirstBytes) {
    struct Case {
        std::string bytes;
        FilterFormat format;
    };
    const std::string far(1100, 'p');
    // An RTF or GIF opening decides, or else a tag near the start; in the first case the RTF
    // opening wins over the tag. "<>", "<!-" and "a < b" hold neither a tag nor a whole comment
    // opening, and the last case stops before the RTF opening is complete. The tag behind 1100
    // letters comes too late to count.
    const std::vector<Case> cases = {
        {"{\\rtf1 <b>", FilterFormat::rtf}, {"GIF89a", FilterFormat::gif},      {"x<b>y", FilterFormat::html},
        {"<>", FilterFormat::plainText},    {"<a>", FilterFormat::html},        {"<!-- x", FilterFormat::html},
        {"<!-", FilterFormat::plainText},   {"a < b", FilterFormat::plainText}, {far + "<b>", FilterFormat::plainText},
        {"", FilterFormat::plainText},      {"{\\rt", FilterFormat::plainText},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes.substr(0, 12));
        MemoryRef block = nullptr;
        ASSERT_EQ(Try(&memory,
                      [&] {
                          block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(test.bytes.size()), 0, true);
                          std::memcpy(UseMemory(block), test.bytes.data(), test.bytes.size());
                          UnuseMemory(block);
                      }),
                  FailureCode::none);
        // The block itself is the refCon that MemoryReadProc reads from, so it has to stay
        // allocated until the answer is in.
        EXPECT_EQ(kxDetectFormat(reinterpret_cast<HostValue>(block), &MemoryReadProc, 0), test.format);
        DisposeMemory(block);
    }
}

TEST_F(ImportDriverTest, PastedPlainTextReplacesTheSelectionAndKindsWithoutAReaderAreRefused) {
    Insert("a-b", 0);
    kxSetSelection(document, 1, 2, SelectionModifiers{}, DrawMode::none);
    MemoryRef block = nullptr;
    const std::string text = "one\r\ntwo";
    FailureCode result = FailureCode::none;
    ASSERT_EQ(Try(&memory,
                  [&] {
                      block = kxAllocateNewRef(&memory, 1, static_cast<int32_t>(text.size()), 0, true);
                      std::memcpy(UseMemory(block), text.data(), text.size());
                      UnuseMemory(block);
                      EXPECT_EQ(kxXpaste(document, ImportFlag{}, block, static_cast<PasteKind>(7)),
                                FailureCode::badFormat);
                      // No flags are given, yet the text goes in, unlike ImportDocument with
                      // ImportFlag::styles alone. The "-" gives way and CR LF folds to CR, so the
                      // 8 bytes add 7 and the document ends up with 9.
                      result = kxXpaste(document, ImportFlag{}, block, PasteKind::plainText);
                  }),
              FailureCode::none);
    EXPECT_EQ(result, FailureCode::none);
    EXPECT_EQ(DocumentText(document), "aone\rtwob");
    ExpectImportConsistent(document, "after kxXpaste");
    // The paste leaves the block to its caller, who disposes of it.
    DisposeMemory(block);
}

}  // namespace
}  // namespace kx::testing
