// The window system's message queue, as far as the library posts to it.
#pragma once

#include <cstdint>

#include "headless/types.h"

// Asks the thread's message loop to end with `exitCode`. The stand-in only records it.
void PostQuitMessage(int exitCode);

namespace headless {

// How many quit messages were posted, and the exit code of the last one.
int32_t QuitMessagesPosted();
int LastQuitExitCode();
// Forgets the quit messages posted so far.
void ClearQuitMessages();

}  // namespace headless
