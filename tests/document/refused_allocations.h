// Running an operation with its allocations refused, one place after another, for the tests that a failure
// anywhere inside leaves nothing in use and nothing behind. Only the Linux build can refuse allocations, so
// only headless tests include this.
#pragma once

#include <cstdint>

#include "headless/global_memory.h"
#include "kxtext/memory.h"
#include "memory/blocks.h"

namespace kx::testing {

// The blocks of the manager that are in use.
inline int32_t BlocksInUse(MemoryGlobals* memory) {
    int32_t inUse = 0;
    ForEachBlock(memory, [&](MemoryRef block) {
        if (GetMemoryAccess(block) != 0) ++inUse;
    });
    return inUse;
}

// Runs `work` with `allowed` allocations let through and every one after them refused, for `allowed` = 0, 1, ...
// until a run meets no refusal (or `limit` runs). `prepare` runs before each, with nothing refused; `work` makes
// its own frame; after each run allocations succeed again and `check(allowed)` looks at what was left. Answers
// how many runs met a refusal.
template <typename Prepare, typename Work, typename Check>
int32_t RefuseEachAllocationInTurn(Prepare&& prepare, Work&& work, Check&& check, int32_t limit = 5000) {
    int32_t refusedRuns = 0;
    for (int32_t allowed = 0; allowed < limit; ++allowed) {
        prepare();
        const int32_t refusedBefore = headless::RefusedAllocations();
        headless::FailAllocationAfter(allowed, -1);
        work();
        headless::StopFailingAllocations();
        const bool refused = headless::RefusedAllocations() != refusedBefore;
        check(allowed);
        if (!refused) break;
        ++refusedRuns;
    }
    return refusedRuns;
}

}  // namespace kx::testing
