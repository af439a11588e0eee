/*
 * Keeps one engine alive for the whole process and measures every document against it. The first
 * request for a document also sends a warm-up document through drawing, export and disposal, and
 * the number of blocks then alive becomes the baseline. A target makes its document, fills it,
 * frees its own blocks and hands the document to the finishing round, which checks structure and
 * text, draws, disposes and compares block counts with that baseline. A broken check prints a line
 * and aborts.
 */
#include "fuzz/support/fuzz_engine.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <unistd.h>

#include "document/engine/startup.h"
#include "formats/filter/export_filter.h"
#include "kxtext/device.h"
#include "kxtext/draw.h"
#include "kxtext/geometry.h"
#include "kxtext/runs.h"
#include "kxtext/text.h"
#include "memory/blocks.h"
#include "memory/shape.h"
#include "support/memory_drawing.h"

namespace kx::fuzz {

namespace {

constexpr int32_t pageWidth = 600;
constexpr int32_t pageHeight = 800;

struct FuzzEngine {
    MemoryGlobals memory{};
    EngineGlobals globals{};
};

int32_t CountBlocks(MemoryGlobals* memory, bool inUseOnly) {
    int32_t count = 0;
    ForEachBlock(memory, [&](MemoryRef block) {
        // The scratch free list is left out of both counts, so its presence or absence cannot pass
        // for a leak.
        if (block == memory->scratchFreeList) return;
        MemoryBlockHeader header{};
        CopyBlockHeader(block, &header);
        if (!inUseOnly || header.accessCount != 0) ++count;
    });
    return count;
}

// Aborting skips the exit handlers, so the engine is not shut down from a broken state, and
// callers need not release what they hold first.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

FuzzEngine& TheEngine() {
    static FuzzEngine* engine = [] {
        FuzzEngine* made = new FuzzEngine;
        kxMemStartup(&made->memory, 0);
        // Uses the new object directly: Guarded and Memory would come back into this static while
        // it is still being initialized.
        if (Try(&made->memory, [&] { kxInit(&made->globals, &made->memory); }) != FailureCode::none) {
            Fail("the engine did not start");
        }
        // The engine stops at the end of the run, so that what it holds is not taken for a leak.
        std::atexit([] {
            // The engine goes before the memory manager it was started on, the reverse of the
            // start.
            kxShutdown(&engine->globals);
            kxMemShutdown(&engine->memory);
        });
        return made;
    }();
    return *engine;
}

DocumentRef MakeDocument(const char* text);

std::string TextOf(DocumentRef document) {
    std::string text;
    for (int32_t offset = 0;;) {
        MemoryRef block = nullptr;
        int32_t count = 0;
        const uint8_t* bytes = kxExamineText(document, offset, &block, &count);
        if (bytes == nullptr || count <= 0) {
            // A non-null answer is released even when it holds no bytes; otherwise the block would
            // still count as in use at the end of the round.
            if (bytes != nullptr) UnuseMemory(block);
            break;
        }
        text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        UnuseMemory(block);
        offset += count;
    }
    return text;
}

// Equal neighbouring offsets pass; only a step backwards fails. With 12 bytes of text the last run
// must sit at 14, and an empty text still needs two runs, at 0 and 2.
template <typename Run>
void CheckRuns(MemoryRef list, int32_t textLength, const char* what) {
    const std::span runs = UseRecords<Run>(list);
    if (runs.empty() || runs.front().offset != 0) Fail(what);
    for (size_t index = 1; index < runs.size(); ++index) {
        if (runs[index].offset < runs[index - 1].offset) Fail(what);
    }
    if (runs.back().offset != textLength + 2) Fail(what);
    UnuseMemory(list);
}

void CheckDocument(DocumentRef document) {
    DocumentRecord* const record = UseRecord<DocumentRecord>(document);
    int32_t expected = 0;
    for (const TextBlock& block : UseRecords<TextBlock>(record->textBlocks)) {
        // Each block must begin where the one before ended: 0 to 5, then 5 to 9, fits a text
        // length of 9. An empty block passes.
        if (block.startOffset != expected || block.endOffset < block.startOffset)
            Fail("the blocks do not tile the text");
        if (block.endOffset - block.startOffset > 0xFFFF) Fail("a block is too long for its line records");
        expected = block.endOffset;
    }
    UnuseMemory(record->textBlocks);
    if (expected != record->textLength) Fail("the blocks do not end at the text length");
    CheckRuns<FormatRun>(record->styleRuns, record->textLength, "the style runs are broken");
    CheckRuns<FormatRun>(record->parRuns, record->textLength, "the paragraph runs are broken");
    if (record->importState != nullptr) Fail("an import state was left open");
    UnuseMemory(document);
}

// Lays the document out and draws it into a memory device context.
void Draw(DocumentRef document) {
    const FailureCode failure = testing::DrawIntoMemoryContext(Memory(), document, pageWidth, pageHeight, false);
    // Running out of memory is an accepted end for a drawing; any other failure stops the run.
    if (failure != FailureCode::none && failure != FailureCode::outOfMemory) Fail("drawing raised a failure");
}

// The blocks the engine holds once it has made, drawn and freed a document: what it makes on first use counts
// as its own.
int32_t EngineBlocks() {
    // Must first run while no other document or input block is alive, or those would be counted
    // into the baseline. It calls MakeDocument because NewFuzzDocument would re-enter this
    // initializer.
    static const int32_t blocks = [] {
        DocumentRef warmUp = MakeDocument("warm up\r");
        Draw(warmUp);
        // The first export of the engine's own file builds the process-wide list of file-key handlers.
        ExportEveryFormat(warmUp);
        kxDispose(warmUp);
        return CountBlocks(Memory(), false);
    }();
    return blocks;
}

}  // namespace

EngineGlobals* Engine() {
    return &TheEngine().globals;
}

MemoryGlobals* Memory() {
    return &TheEngine().memory;
}

DocumentRef NewFuzzDocument(const char* text) {
    // Takes the baseline before the document exists. A target should therefore ask for its
    // document before it makes an input block.
    EngineBlocks();
    return MakeDocument(text);
}

namespace {

DocumentRef MakeDocument(const char* text) {
    // The height comes before the width here, while the drawing call takes the width first.
    const Rectangle pageRect{0, 0, pageHeight, pageWidth};
    DocumentRef document = nullptr;
    Shape page = nullptr;
    const FailureCode failure = Guarded([&] {
        page = kxRectToShape(Memory(), &pageRect);
        document = kxNew(Engine(), nullptr, page, page, nullptr, {});
        if (document != nullptr && text != nullptr && *text != 0) {
            kxInsert(document, reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)),
                     currentPosition, InsertMode::data, 0, DrawMode::none);
        }
    });
    // The shape is declared outside the guarded work so that it is freed here on success and on
    // failure alike.
    if (page != nullptr) kxDisposeShape(page);
    if (failure != FailureCode::none || document == nullptr) Fail("no document could be made");
    return document;
}

}  // namespace

MemoryRef BytesToBlock(const uint8_t* data, size_t size) {
    MemoryRef block = nullptr;
    const FailureCode failure = Guarded([&] {
        block = kxAllocateNewRef(Memory(), 1, static_cast<int32_t>(size), 0, true);
        if (size > 0) std::memcpy(UseMemory(block), data, size);
        UnuseMemory(block);
    });
    if (failure != FailureCode::none) Fail("the input block could not be made");
    return block;
}

const char* InputFilePath() {
    // The process id keeps fuzzers running side by side off each other's files.
    static const std::string path = "/tmp/kx_fuzz_input_" + std::to_string(getpid());
    return path.c_str();
}

bool WriteInputFile(const uint8_t* data, size_t size) {
    const HFILE file = _lcreat(InputFilePath(), 0);
    if (file == HFILE_ERROR) return false;
    const bool written =
        size == 0 || _hwrite(file, reinterpret_cast<LPCSTR>(data), static_cast<long>(size)) == static_cast<long>(size);
    _lclose(file);
    return written;
}

void ExportEveryFormat(DocumentRef document) {
    static const std::string path = "/tmp/kx_export_fuzz_" + std::to_string(getpid());
    for (const FilterFormat format :
         {FilterFormat::plainText, FilterFormat::rtf, FilterFormat::html, FilterFormat::native}) {
        const HFILE file = _lcreat(path.c_str(), 0);
        // Without a scratch file the remaining formats are skipped and the run goes on.
        if (file == HFILE_ERROR) return;
        const FailureCode code =
            kxExportFileFromC(document, format, ExportFlag{}, 0, nullptr, 0, static_cast<HostValue>(file));
        _lclose(file);
        if (code != FailureCode::none) {
            std::fprintf(stderr, "export in format %d answered %d\n", static_cast<int>(format), static_cast<int>(code));
            std::abort();
        }
    }
}

void FinishFuzzDocument(DocumentRef document, const char* kept) {
    CheckDocument(document);
    if (kept != nullptr) {
        // The text the document held before stays, in order, around what came in.
        const std::string text = TextOf(document);
        size_t at = 0;
        for (const char* byte = kept; *byte != 0; ++byte) {
            // Searches for the kept bytes one at a time, so imported text may stand between them:
            // "ab" is found in "xaxb" at 1 and 3.
            at = text.find(*byte, at);
            if (at == std::string::npos) Fail("text the document held was lost");
            // Stepping past the match makes a repeated letter need its own occurrence, as the two
            // e's of "before" do.
            ++at;
        }
    }
    Draw(document);
    kxDispose(document);
    headless::ClearDrawCalls();  // the stand-in's record of drawing would grow for the whole run
    // Counted only after the disposal, when no block may still be held. The next count covers
    // blocks that are alive but not in use, and fewer than the baseline fails as well as more.
    if (CountBlocks(Memory(), true) != 0) Fail("a block was left in use");
    if (CountBlocks(Memory(), false) != EngineBlocks()) Fail("a block leaked");
    if (Memory()->tryFrames != nullptr) Fail("a failure frame was left pushed");
}

}  // namespace kx::fuzz
