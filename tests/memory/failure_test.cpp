// Failure frames: raising, catching, re-raising and the path of a failure that meets no frame.
#include <gtest/gtest.h>

#include "kxtext/try.h"
#include "memory/failure.h"
#include "support/engine_fixture.h"

namespace kx::testing {
namespace {

using Failures = EngineFixture;

// The object is shared by the tests, so a test that reads it first assigns {}. The detail starts
// at -1 so that a recorded detail of 0 cannot be mistaken for no call at all.
struct FatalCall {
    int32_t calls = 0;
    FailureCode code = FailureCode::none;
    intptr_t detail = -1;
};
FatalCall fatalCall;

void RecordingFatalProc(FailureCode code, intptr_t detail) {
    ++fatalCall.calls;
    fatalCall.code = code;
    fatalCall.detail = detail;
}

int32_t handlerCalls = 0;
void CountingHandler(MemoryGlobals*) {
    ++handlerCalls;
}

TEST_F(Failures, ARaiseResumesTheInnermostFrameAndReraisingTheNext) {
    bool innerCaught = false;
    bool afterRaise = false;
    const FailureCode outer = Try(&memory, [&] {
        // The inner Try hands back the code and control goes on inside the outer lambda, which is
        // why the second raise below has the outer frame to go to. Both lambdas set the same
        // afterRaise, so one check at the end covers both raises.
        const FailureCode inner = Try(&memory, [&] {
            RaiseFailure(&memory, FailureCode::badFormat, 77);
            afterRaise = true;
        });
        innerCaught = inner == FailureCode::badFormat;
        EXPECT_EQ(memory.failureDetail, 77);
        EXPECT_NE(memory.tryFrames, nullptr);  // the outer frame is still there
        RaiseFailure(&memory, inner, 0);
        afterRaise = true;
    });
    EXPECT_TRUE(innerCaught);
    EXPECT_FALSE(afterRaise);
    EXPECT_EQ(outer, FailureCode::badFormat);
    EXPECT_EQ(memory.tryFrames, nullptr);
}

TEST_F(Failures, CodesPassUnchangedAndWorkThatEndsWellAnswersNone) {
    // The cast value 12345 checks that a code travels through as a plain number and is not matched
    // against a list.
    for (const FailureCode code :
         {FailureCode::outOfMemory, FailureCode::cancelled, FailureCode::ioFailed, static_cast<FailureCode>(12345)}) {
        EXPECT_EQ(Try(&memory, [&] { RaiseFailure(&memory, code, 0); }), code);
    }
    int32_t value = 0;
    EXPECT_EQ(Try(&memory, [&] { value = 5; }), FailureCode::none);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(memory.tryFrames, nullptr);
}

TEST_F(Failures, PushingAFrameClearsTheCodeAndTheSecondDetailOnly) {
    memory.failureCode = FailureCode::badFormat;
    memory.failureDetail = 11;
    memory.failureDetail2 = 22;
    // The frame is pushed by hand, not through Try, so that the fields can be read while it is in
    // place. It lives on the stack, so it must be popped before the test returns.
    TryFrame frame;
    PushTryFrame(&memory, &frame);
    EXPECT_EQ(memory.failureCode, FailureCode::none);
    EXPECT_EQ(memory.failureDetail, 11);
    EXPECT_EQ(memory.failureDetail2, 0);
    EXPECT_EQ(frame.previous, nullptr);
    PopTryFrame(&memory);
    EXPECT_EQ(memory.tryFrames, nullptr);
}

TEST_F(Failures, ReraiseIfOtherLetsOnlyADifferentCodeThrough) {
    struct Case {
        FailureCode code;
        FailureCode other;
        FailureCode raised;
    };
    // Equal codes and an other of none raise nothing. In the last row it is other, noScratchFile,
    // that arrives at the frame, not the first code.
    const Case cases[] = {
        {FailureCode::outOfMemory, FailureCode::outOfMemory, FailureCode::none},
        {FailureCode::outOfMemory, FailureCode::none, FailureCode::none},
        {FailureCode::outOfMemory, FailureCode::noScratchFile, FailureCode::noScratchFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Try(&memory, [&] { ReraiseIfOther(&memory, c.code, c.other); }), c.raised);
    }
}

TEST_F(Failures, WithNoFrameARaiseReachesTheHandlerOrTheFatalProcedureAndReturns) {
    fatalCall = {};
    handlerCalls = 0;
    // The recording procedure returns, and that is what lets RaiseFailure come back to its caller
    // here.
    memory.fatalProc = RecordingFatalProc;
    bool returned = false;
    RaiseFailure(&memory, FailureCode::outOfMemory, 5);
    returned = true;
    EXPECT_TRUE(returned);
    EXPECT_EQ(fatalCall.calls, 1);
    // The procedure is told unhandled with detail 0, not the raised outOfMemory with 5; the raised
    // code is found in memory.failureCode.
    EXPECT_EQ(fatalCall.code, FailureCode::unhandled);
    EXPECT_EQ(fatalCall.detail, 0);
    EXPECT_EQ(memory.failureCode, FailureCode::outOfMemory);

    // Once a handler is installed it takes the failure instead: the fatal count stays at 1 for the
    // rest of the test.
    memory.failureHandler = CountingHandler;
    RaiseFailure(&memory, FailureCode::outOfMemory, 0);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(fatalCall.calls, 1);

    PopTryFrame(&memory);  // with no frame: the same path
    EXPECT_EQ(handlerCalls, 2);
}

TEST_F(Failures, RecordFailureKeepsDetailsAlreadyThere) {
    // Only a detail that is still zero is filled in: 3 survives the offered 8, while the second
    // detail takes 9. The next call changes the code but leaves that 9 in place of its own 2.
    memory.failureDetail = 3;
    RecordFailure(&memory, FailureCode::badFormat, 8, 9);
    EXPECT_EQ(memory.failureCode, FailureCode::badFormat);
    EXPECT_EQ(memory.failureDetail, 3);
    EXPECT_EQ(memory.failureDetail2, 9);
    RecordFailure(&memory, FailureCode::ioFailed, 1, 2);
    EXPECT_EQ(memory.failureCode, FailureCode::ioFailed);
    EXPECT_EQ(memory.failureDetail2, 9);
    EXPECT_EQ(memory.tryFrames, nullptr);
}

TEST_F(Failures, AFailedOperationWithoutAFrameGoesOnHarmlessly) {
    fatalCall = {};
    memory.fatalProc = RecordingFatalProc;
    const int32_t before = memory.bytesAllocated;
    // A count of -4 records is refused. As the fatal procedure returns, the call runs on to its
    // end and must answer null without having counted a byte.
    EXPECT_EQ(kxAllocateNewRef(&memory, 8, -4, 0, 0), nullptr);
    EXPECT_EQ(fatalCall.calls, 1);
    EXPECT_EQ(memory.bytesAllocated, before);
}

}  // namespace
}  // namespace kx::testing
