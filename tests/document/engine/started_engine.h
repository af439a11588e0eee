// The engine's fixture with kxInit run on top of the memory manager, for the tests of start-up.
#pragma once

#include "document/engine/startup.h"
#include "kxtext/try.h"
#include "support/engine_fixture.h"

namespace kx::testing {

class StartedEngineTest : public EngineFixture {
protected:
    void StartEngine() override {
        EngineFixture::StartEngine();
        ASSERT_EQ(Try(&memory, [&] { kxInit(&globals, &memory); }), FailureCode::none);
    }
    void StopEngine() override {
        kxShutdown(&globals);
        EngineFixture::StopEngine();
    }

    EngineGlobals globals{};
};

}  // namespace kx::testing
