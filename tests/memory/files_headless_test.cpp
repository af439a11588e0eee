// What happens when no file can be created at all: the stand-in's files are descriptors, so a limit of
// descriptors makes every attempt fail.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kxtext/try.h"
#include "memory/files.h"
#include "tests/platform/fixture.h"

namespace kx {
namespace {

// Refuses every new descriptor while it lives.
class NoNewFiles {
public:
    NoNewFiles() {
        getrlimit(RLIMIT_NOFILE, &saved);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoNewFiles() { setrlimit(RLIMIT_NOFILE, &saved); }

private:
    rlimit saved{};
};

int unhandledFailures = 0;
void CountUnhandled(MemoryGlobals*) {
    ++unhandledFailures;
}

using ScratchFileFailure = testing::MemoryTest;

TEST_F(ScratchFileFailure, RaisesIoFailedAndMakesNoName) {
    FileHandle file = 5;
    MemoryRef name = nullptr;
    FailureCode failure = FailureCode::none;
    {
        const NoNewFiles limit;
        failure = Try(&memory, [&] { name = OpenScratchFile(&memory, &file); });
    }
    EXPECT_EQ(failure, FailureCode::ioFailed);
    EXPECT_EQ(file, invalidFile);
    EXPECT_EQ(name, nullptr);
}

TEST_F(ScratchFileFailure, WithNoFrameGoesOnAndAnswersTheName) {
    unhandledFailures = 0;
    memory.failureHandler = CountUnhandled;
    FileHandle file = 5;
    MemoryRef name = nullptr;
    {
        const NoNewFiles limit;
        name = OpenScratchFile(&memory, &file);
    }
    EXPECT_EQ(unhandledFailures, 1);
    EXPECT_EQ(memory.failureCode, FailureCode::ioFailed);
    EXPECT_EQ(file, invalidFile);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(static_cast<const char*>(UseMemory(name))[GetMemorySize(name) - 1], '\0');
    UnuseMemory(name);
    DisposeMemory(name);
}

}  // namespace
}  // namespace kx
