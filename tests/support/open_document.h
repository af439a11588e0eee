// The engine started by kxInit with one document, made on the default device window, whose record stays in
// use for the test (`document`); for the tests that call the layer below the document's interface.
#pragma once

#include "document/engine/startup.h"
#include "kxtext/document.h"
#include "kxtext/try.h"
#include "memory/blocks.h"
#include "support/engine_fixture.h"

namespace kx::testing {

class OpenDocumentTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
        ASSERT_EQ(Try(&memory,
                      [&] {
                          ref = kxNew(&globals, DefaultDeviceWindow(), nullptr, nullptr, nullptr, {});
                          document = static_cast<DocumentRecord*>(UseMemory(ref));
                      }),
                  FailureCode::none);
    }
    void TearDown() override {
        UnuseMemory(ref);
        EngineFixture::TearDown();
    }
    void StopEngine() override {
        kxDispose(ref);
        kxShutdown(&globals);
        EngineFixture::StopEngine();
    }

    EngineGlobals globals{};
    DocumentRef ref = nullptr;
    DocumentRecord* document = nullptr;
};

}  // namespace kx::testing
