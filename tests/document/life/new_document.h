// A fixture for the tests of documents and their formats: the engine started by kxInit, with a style install
// procedure and a notification procedure of the tests' own that record what they hear.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>
#include <vector>

#include "document/engine/startup.h"
#include "document/life/document.h"
#include "kxtext/engine.h"
#include "kxtext/runs.h"
#include "kxtext/try.h"
#include "memory/records.h"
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

    // The install procedure of the tests: the ascent is the whole points, so that installing shows.
    static void InstallFromPointSize(DocumentRecord*, StyleInfo* style, FontInfo*) {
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

}  // namespace kx::testing
