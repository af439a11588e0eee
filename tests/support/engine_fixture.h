// The fixture of every test that needs the engine running. It starts the memory manager before each test
// and, after it, fails the test when a block is still in use, when a block made during the test was not
// disposed of, when a failure frame was left pushed, and, in the Linux build, when a global memory handle
// leaked, and when a GDI object or device context leaked or a GDI call was given a dead object.
//
// A fixture that needs more of the engine overrides StartEngine and StopEngine; blocks that exist when
// StartEngine returns belong to the engine and are not counted as leaks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kxtext/memory.h"

namespace kx::testing {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts what the tests need: by default the memory manager, with MemoryLimit().
    virtual void StartEngine();
    virtual void StopEngine();
    virtual int32_t MemoryLimit() const { return 0; }

    // The blocks the manager holds, not counting the scratch free list.
    int32_t LiveBlocks();

    MemoryGlobals memory{};

private:
    int32_t engineBlocks_ = 0;
    int32_t handlesBefore_ = 0;
    int32_t invalidCallsBefore_ = 0;
    int32_t gdiObjectsBefore_ = 0;
    int32_t deviceContextsBefore_ = 0;
    int32_t invalidGdiCallsBefore_ = 0;
};

}  // namespace kx::testing
