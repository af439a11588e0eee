// One round of what a host does with the engine, from start-up to shut-down: import an RTF file with a table, a
// picture and several character formats, type and delete, set a style, lay out, draw into a memory device
// context, copy into a second document and paste, undo, save with the engine's own writer and dispose of it
// all. The refusal and purging tests run it again and again and compare what it ends with.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "document/editing/undo.h"
#include "formats/filter/import_checks.h"
#include "formats/native/writer.h"
#include "kxtext/device.h"
#include "kxtext/document.h"
#include "kxtext/draw.h"
#include "kxtext/engine.h"
#include "kxtext/geometry.h"
#include "kxtext/import.h"
#include "kxtext/memory.h"
#include "kxtext/selection.h"
#include "kxtext/style.h"
#include "kxtext/try.h"
#include "platform/windows/io_procs.h"
#include "support/consistency.h"
#include "support/memory_drawing.h"

namespace kx::testing {

// The smallest metafile, its header and end record, as hexadecimal digits.
inline constexpr const char* scenarioMetafile = "0100090000030c0000000000030000000000030000000000";

// Fonts, colours, sizes, a table of two rows and a picture between words.
inline std::string ScenarioRtf() {
    return std::string(
               "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
               "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
               "\\pard\\fs24 Plain {\\b bold} {\\i\\f1 italic} {\\cf1\\fs36 red and big} {\\ul under}\\par "
               "\\pard\\qc\\sb120 A centred paragraph with {\\cf2 blue} words.\\par "
               "\\trowd\\cellx1440\\cellx2880\\cellx4320\\pard\\intbl one\\cell two\\cell {\\b three}\\cell\\row "
               "\\trowd\\cellx1440\\cellx2880\\cellx4320\\pard\\intbl four\\cell five\\cell six\\cell\\row "
               "\\pard before {\\pict\\wmetafile8\\picw2117\\pich1323\\picwgoal1200\\pichgoal750 ") +
           scenarioMetafile + "} after\\par }";
}

// A file name of `stem` in the temporary folder that no other test program running at the same time uses:
// the rounds read their file again and again, and a second program writing or removing it midway would
// change what they read.
inline std::string UniqueTempPath(const std::string& stem) {
    static const std::string tag = std::to_string(std::random_device{}()) + "_" +
                                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return ::testing::TempDir() + stem + "_" + tag + ".rtf";
}

inline bool WriteScenarioFile(const std::string& path) {
    const std::string rtf = ScenarioRtf();
    const HFILE file = _lcreat(path.c_str(), 0);
    if (file == HFILE_ERROR) return false;
    const bool written = _hwrite(file, rtf.data(), static_cast<long>(rtf.size())) == static_cast<long>(rtf.size());
    _lclose(file);
    return written;
}

// What one round ended with.
struct ScenarioOutcome {
    FailureCode failure = FailureCode::none;  // what reached the round's frame
    // The first call that answered a failure instead of raising it, or "" for none.
    std::string failedCall;
    bool finished = false;  // every step ran to its end
    std::string step;       // the last step begun
    // Of a finished round: the texts of the main and the second document, their runs and the saved file.
    std::string text;
    std::string secondText;
    std::basic_string<uint16_t> styleIndexes;
    std::basic_string<uint16_t> parIndexes;
    std::string savedFile;
};

namespace scenario {

inline void Draw(MemoryGlobals* memory, DocumentRef document, ScenarioOutcome& outcome) {
    const FailureCode failure = DrawIntoMemoryContext(memory, document, 640, 480, false);
    if (failure != FailureCode::none && outcome.failedCall.empty()) outcome.failedCall = "drawing";
}

}  // namespace scenario

// Runs the round with `memory` started and nothing of the engine running, reading the RTF from `path` (a file
// holding ScenarioRtf()). Whatever fails, it disposes of everything it made and stops the engine. `prepare`,
// when given, runs once the engine has started, before the first document is made; `checking(true)` and
// `checking(false)` bracket the test's own reading of what survived, between the round and the disposals.
template <typename Prepare, typename Checking>
ScenarioOutcome RunScenario(MemoryGlobals* memory, const std::string& path, Prepare&& prepare, Checking&& checking) {
    ScenarioOutcome outcome;
    EngineGlobals globals{};
    bool started = false;
    Shape page = nullptr;
    DocumentRef document = nullptr;
    DocumentRef second = nullptr;
    DocumentRef copy = nullptr;
    UndoRef undo = nullptr;
    UndoRef redo = nullptr;
    MemoryRef saved = nullptr;
    const HFILE file = _lopen(path.c_str(), OF_READ);
    const auto answered = [&](bool good, const char* call) {
        if (!good && outcome.failedCall.empty()) outcome.failedCall = call;
        return good;
    };
    outcome.failure = Try(memory, [&] {
        outcome.step = "init";
        kxInit(&globals, memory);
        started = true;
        prepare(&globals);
        const Rectangle pageRect{0, 0, 480, 640};
        page = kxRectToShape(memory, &pageRect);
        outcome.step = "new";
        document = kxNew(&globals, nullptr, page, page, nullptr, DocumentAttribute{});
        if (!answered(document != nullptr, "kxNew")) return;
        outcome.step = "import";
        if (!answered(kxImportFileFromC(document, FilterFormat::rtf, ImportFlag{}, 0, file) == FailureCode::none,
                      "kxImportFileFromC"))
            return;
        outcome.step = "insert";
        kxInsert(document, reinterpret_cast<const uint8_t*>("typed "), 6, 6, InsertMode::data, 0, DrawMode::none);
        const OffsetPair removed{1, 3};
        outcome.step = "delete";
        kxDelete(document, &removed, DrawMode::none);
        const OffsetPair styled{2, 12};
        StyleInfo style{};
        StyleInfo mask{};
        AttributeWord(style, StyleAttribute::italic) = 1;
        AttributeWord(mask, StyleAttribute::italic) = -1;
        outcome.step = "style";
        kxSetStyleInfo(document, &styled, &style, &mask, DrawMode::none);
        outcome.step = "layout";
        kxTotalTextHeight(document, true);
        outcome.step = "draw";
        scenario::Draw(memory, document, outcome);
        if (!outcome.failedCall.empty()) return;

        const OffsetPair copied{0, 40};
        outcome.step = "copy";
        copy = kxCopy(document, &copied);
        if (!answered(copy != nullptr, "kxCopy")) return;
        outcome.step = "second";
        second = kxNew(&globals, nullptr, page, page, nullptr, DocumentAttribute{});
        if (!answered(second != nullptr, "kxNew")) return;
        outcome.step = "paste into the second";
        kxPaste(second, copy, 0, false, DrawMode::none);
        outcome.step = "select";
        kxSetSelection(document, 20, 20, SelectionModifiers{}, DrawMode::none);
        outcome.step = "prepare undo";
        undo = kxPrepareUndo(document, static_cast<int16_t>(UndoVerb::paste), copy);
        if (!answered(undo != nullptr, "kxPrepareUndo")) return;
        outcome.step = "paste";
        kxPaste(document, copy, currentPosition, false, DrawMode::none);
        outcome.step = "undo";
        redo = kxUndo(document, undo, true, DrawMode::none);
        if (!answered(redo != nullptr, "kxUndo")) return;
        outcome.step = "draw";
        scenario::Draw(memory, document, outcome);
        if (!outcome.failedCall.empty()) return;

        outcome.step = "save";
        saved = kxAllocateNewRef(memory, 1, 0, 256, false);
        int32_t position = 0;
        const auto refCon = reinterpret_cast<HostValue>(saved);
        if (!answered(kxWriteDocument(document, &position, nullptr, 0, MemoryWriteProc, refCon, 0) == FailureCode::none,
                      "kxWriteDocument"))
            return;
        if (!answered(kxWriteEndKey(document, &position, MemoryWriteProc, refCon) == FailureCode::none,
                      "kxWriteEndKey"))
            return;
        outcome.finished = true;
    });
    if (file != HFILE_ERROR) _lclose(file);
    checking(true);
    if (outcome.finished) {
        outcome.text = DocumentText(document);
        outcome.secondText = DocumentText(second);
        outcome.styleIndexes = StyleIndexes(document);
        outcome.parIndexes = ParIndexes(document);
        outcome.savedFile.assign(static_cast<const char*>(UseMemory(saved)), static_cast<size_t>(GetMemorySize(saved)));
        UnuseMemory(saved);
    }
    // Whatever survived must still hold together before it goes.
    const std::string where =
        outcome.failedCall.empty() ? "after a raise in " + outcome.step : "after " + outcome.failedCall;
    if (document != nullptr) ExpectImportConsistent(document, "the document, " + where);
    if (second != nullptr) ExpectImportConsistent(second, "the second document, " + where);
    checking(false);
    if (saved != nullptr) DisposeMemory(saved);
    kxDisposeUndo(redo);
    kxDisposeUndo(undo);
    if (copy != nullptr) kxDispose(copy);
    if (second != nullptr) kxDispose(second);
    if (document != nullptr) kxDispose(document);
    if (page != nullptr) kxDisposeShape(page);
    if (started) kxShutdown(&globals);
    return outcome;
}

inline ScenarioOutcome RunScenario(MemoryGlobals* memory, const std::string& path) {
    return RunScenario(
        memory, path, [](EngineGlobals*) {}, [](bool) {});
}

}  // namespace kx::testing
