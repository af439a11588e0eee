// Failure frames. A failure is a longjmp to the newest frame, so nothing with a destructor may be alive
// between a Try and a call that raises. With no frame pushed a raise returns and the failed operation goes
// on, so a host runs every call that can fail inside a Try.
#pragma once

#include <csetjmp>

#include "kxtext/memory.h"

namespace kx {

// Lives on the stack of the code that pushes it; its size differs between platforms, so a host takes it
// from this header.
struct TryFrame {
    TryFrame* previous;
    std::jmp_buf context;
};

inline void PushTryFrame(MemoryGlobals* memory, TryFrame* frame) {
    frame->previous = memory->tryFrames;
    memory->tryFrames = frame;
    memory->failureCode = FailureCode::none;
    memory->failureDetail2 = 0;
}

// The one setjmp. The optimiser must not see through this function: only then does it keep the stores that
// `work` makes to its caller's variables just before a raise.
#if defined(__clang__)
[[clang::optnone, gnu::noinline]]
#elif defined(__GNUC__)
[[gnu::noipa]]
#else
__declspec(noinline)
#endif
inline FailureCode
RunInFrame(MemoryGlobals* memory, void (*work)(void*), void* context) {
    TryFrame frame;
    PushTryFrame(memory, &frame);
    if (setjmp(frame.context) != 0) return memory->failureCode;
    work(context);
    memory->tryFrames = frame.previous;
    return FailureCode::none;
}

// Runs `work` in a frame of its own, and answers the failure that ended it, or none.
template <typename Work>
[[nodiscard]] FailureCode Try(MemoryGlobals* memory, Work work) {
    return RunInFrame(
        memory, [](void* context) { (*static_cast<Work*>(context))(); }, &work);
}

}  // namespace kx
