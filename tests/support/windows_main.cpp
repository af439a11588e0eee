// The test programs' entry on Windows. GoogleTest's own printer also sends every failure to the debugger
// channel, which an emulated 32-bit Wine cannot take: the first failing check then hangs the whole run. This
// printer writes the same summary lines to standard output only.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class PlainPrinter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::printf("[ RUN      ] %s.%s\n", test.test_suite_name(), test.name());
        std::fflush(stdout);
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.type() == ::testing::TestPartResult::kSuccess) return;
        std::printf("%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "unknown", result.line_number(),
                    result.message());
        std::fflush(stdout);
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        std::printf("%s %s.%s (%lld ms)\n", test.result()->Passed() ? "[       OK ]" : "[  FAILED  ]",
                    test.test_suite_name(), test.name(), static_cast<long long>(test.result()->elapsed_time()));
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::printf("[==========] %d tests ran.\n", unit.test_to_run_count());
        std::printf("[  PASSED  ] %d tests.\n", unit.successful_test_count());
        if (unit.failed_test_count() > 0) {
            std::printf("[  FAILED  ] %d tests, listed below:\n", unit.failed_test_count());
            for (int i = 0; i < unit.total_test_suite_count(); ++i) {
                const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
                for (int j = 0; j < suite.total_test_count(); ++j) {
                    const ::testing::TestInfo& test = *suite.GetTestInfo(j);
                    if (test.should_run() && test.result()->Failed())
                        std::printf("[  FAILED  ] %s.%s\n", suite.name(), test.name());
                }
            }
        }
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new PlainPrinter);
    return RUN_ALL_TESTS();
}
