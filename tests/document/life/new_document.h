// A fixture for the tests of documents and their formats: the engine started by kxInit, with a style install
// procedure and a notification procedure of the tests' own that record what they hear.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "kxtext/document.h"
#include "kxtext/engine.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "memory/records.h"
#include "platform/windows/fonts.h"
#include "support/engine_fixture.h"

namespace kx {

// Runs are compared by what they say; the spare word carries nothing.
inline bool operator==(const FormatRun& a, const FormatRun& b) {
    return a.offset == b.offset && a.index == b.index;
}

}  // namespace kx

namespace kx::testing {

class DocumentTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        std::fill(std::begin(notified), std::end(notified), 0);
        ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
        // A host's own procedures over the defaults, so that what a document hears and installs shows.
        globals.defaultStyle.procs.installProc = &InstallFromPointSize;
        globals.documentNotifyProc = &RecordNotify;
    }
    void StopEngine() override {
        kxShutdown(&globals);
        EngineFixture::StopEngine();
    }

    // The install procedure of the tests: the default one makes the font and the metrics, as a host's procedure
    // must for the text to be measured; then the ascent becomes the whole points, so that installing shows.
    static void InstallFromPointSize(DocumentRecord* document, StyleInfo* style, FontInfo* font) {
        kxDefaultStyleInstallProc(document, style, font);
        style->ascent = static_cast<int16_t>(WholePart(style->pointSize));
    }

    static void RecordNotify(void*, DocumentNotifyVerb verb) { ++notified[static_cast<size_t>(Raw(verb))]; }

    DocumentRef NewDocument(DocumentAttribute attributes = {}) {
        DocumentRef made = nullptr;
        EXPECT_EQ(
            Try(&memory, [&] { made = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, attributes); }),
            FailureCode::none);
        return made;
    }

    // Gives `document` a text of `length` bytes made through kxDelete and kxInsert: letters, with the engine's
    // paragraph end before each offset of `paragraphStarts` inside the text, so that text, blocks and paragraphs
    // agree. `record` is the caller's use of the document; it is given up around the edit and taken again. The
    // edit is not counted as a change, so that a test sees only the changes it makes.
    void FillText(DocumentRef document, DocumentRecord*& record, int32_t length,
                  std::span<const FormatRun> paragraphStarts = {}) {
        std::string text(static_cast<size_t>(length), 'x');
        for (const FormatRun& run : paragraphStarts) {
            if (run.offset > 0 && run.offset <= length) {
                text[static_cast<size_t>(run.offset - 1)] = static_cast<char>(globals.paragraphEndChar);
            }
        }
        const OffsetPair all{0, record->textLength};
        const int32_t changes = record->changeCount;
        // The records a test added before its text must outlive the tidying of the deletion.
        HoldRecords(record, 1);
        UnuseMemory(document);
        if (all.end > 0) kxDelete(document, &all, DrawMode::none);
        kxInsert(document, reinterpret_cast<const uint8_t*>(text.data()), length, 0, InsertMode::data, 0,
                 DrawMode::none);
        record = UseRecord<DocumentRecord>(document);
        HoldRecords(record, -1);
        record->changeCount = changes;
        ASSERT_EQ(record->textLength, length);
    }

    static void HoldRecords(DocumentRecord* record, int32_t uses) {
        WithRecords<StyleInfo>(record->styles, [&](std::span<StyleInfo> s) {
            for (StyleInfo& style : s) style.useCount += uses;
        });
        WithRecords<ParInfo>(record->pars, [&](std::span<ParInfo> s) {
            for (ParInfo& par : s) par.useCount += uses;
        });
    }

    // Replaces a run list's records.
    static void SetRuns(MemoryRef list, std::initializer_list<FormatRun> runs) {
        SetMemorySize(list, static_cast<int32_t>(runs.size()));
        std::ranges::copy(runs, UseRecords<FormatRun>(list).begin());
        UnuseMemory(list);
    }
    static std::vector<FormatRun> Runs(MemoryRef list) {
        const std::span records = UseRecords<FormatRun>(list);
        std::vector<FormatRun> copy(records.begin(), records.end());
        UnuseMemory(list);
        return copy;
    }

    EngineGlobals globals{};
    static inline int notified[3] = {};
};

// One new document, held in use for the whole test: `doc` is its record, `ref` its reference.
class HeldDocumentTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        ref = NewDocument();
        doc = UseRecord<DocumentRecord>(ref);
    }
    void TearDown() override {
        UnuseMemory(ref);
        kxDispose(ref);
        DocumentTest::TearDown();
    }

    DocumentRef ref = nullptr;
    DocumentRecord* doc = nullptr;
};

}  // namespace kx::testing
