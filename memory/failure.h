// Raising and recording failures. The frames themselves, and Try, are in kxtext/try.h.
#pragma once

#include <concepts>
#include <cstdint>

#include "kxtext/memory.h"

namespace kx {

// With a frame pushed: stores the code and the detail and resumes the innermost frame, which is unlinked
// first, so that its Try answers `code`; it does not return. With no frame: UnhandledFailure, and then it
// returns to its caller, which goes on as though nothing had failed. `code` must not be none. The detail is
// informative, often the MemoryRef concerned.
void RaiseFailure(MemoryGlobals* memory, FailureCode code, intptr_t detail);

// A block as the detail of a failure.
inline intptr_t DetailFor(MemoryRef block) {
    return reinterpret_cast<intptr_t>(block);
}
// RaiseFailure with a block as the detail. A template, so that a literal 0 still means the detail 0.
template <std::same_as<MasterSlot> Slot>
void RaiseFailure(MemoryGlobals* memory, FailureCode code, Slot* block) {
    RaiseFailure(memory, code, DetailFor(block));
}

// Raises `other` (detail 0) when it is not none and differs from `code`; otherwise nothing.
void ReraiseIfOther(MemoryGlobals* memory, FailureCode code, FailureCode other);

// Stores the code, and each detail only where the stored one is still 0. Raises nothing.
void RecordFailure(MemoryGlobals* memory, FailureCode code, intptr_t detail, intptr_t detail2);

// Unlinks the innermost frame; with none pushed, UnhandledFailure.
void PopTryFrame(MemoryGlobals* memory);

// The path of a failure that meets no frame: the failure handler when the host set one, else the fatal
// procedure with (unhandled, 0).
void UnhandledFailure(MemoryGlobals* memory);

// Posts the quit message with exit code 1 and returns; the code and detail are not looked at.
void DefaultFatalProc(FailureCode code, intptr_t detail);

// The low 16 bits of a platform or file routine's answer, as a failure code.
constexpr FailureCode FailureCodeOrZero(int32_t code) {
    return static_cast<FailureCode>(static_cast<uint16_t>(code));
}

}  // namespace kx
