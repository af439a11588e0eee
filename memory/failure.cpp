#include "memory/failure.h"

#include <windows.h>

#include <csetjmp>

#include "kxtext/try.h"

namespace kx {

void RaiseFailure(MemoryGlobals* memory, FailureCode code, intptr_t detail) {
    TryFrame* const frame = memory->tryFrames;
    if (frame == nullptr) {
        memory->failureCode = code;
        memory->failureDetail = detail;
        UnhandledFailure(memory);
        return;
    }
    memory->failureCode = code;
    memory->failureDetail = detail;
    memory->tryFrames = frame->previous;
    std::longjmp(frame->context, static_cast<int>(code));
}

void ReraiseIfOther(MemoryGlobals* memory, FailureCode code, FailureCode other) {
    if (other != FailureCode::none && other != code) RaiseFailure(memory, other, 0);
}

void RecordFailure(MemoryGlobals* memory, FailureCode code, intptr_t detail, intptr_t detail2) {
    memory->failureCode = code;
    if (memory->failureDetail == 0) memory->failureDetail = detail;
    if (memory->failureDetail2 == 0) memory->failureDetail2 = detail2;
}

void PopTryFrame(MemoryGlobals* memory) {
    if (memory->tryFrames == nullptr) {
        UnhandledFailure(memory);
        return;
    }
    memory->tryFrames = memory->tryFrames->previous;
}

void UnhandledFailure(MemoryGlobals* memory) {
    if (memory->failureHandler != nullptr) {
        memory->failureHandler(memory);
    } else if (memory->fatalProc != nullptr) {
        memory->fatalProc(FailureCode::unhandled, 0);
    }
}

void DefaultFatalProc(FailureCode, intptr_t) {
    PostQuitMessage(1);
}

}  // namespace kx
