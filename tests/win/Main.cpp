// The Windows-side tests' entry. Like the program, this binary is its own worker: the loader
// starts the running program to draw a metafile or read a RAW.
//
// ctest shows what a failed test printed, and a process that ends without GoogleTest's report
// leaves nothing to go on. So every other way out of this one says on the standard error why
// it ended: a crash outside a test body (on a thread of its own, say), std::terminate, exit()
// while a test runs, and a metafile worker that failed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/win32/decoding/formats/WorkerEntry.h"

namespace {

constexpr char kName[] = "lc_win_tests";

// " during Suite.Test" while a test runs, else nothing.
std::string During() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(" during ") + test->test_suite_name() + "." + test->name() : std::string();
}

LONG WINAPI SayCrash(EXCEPTION_POINTERS* e) {
    std::fprintf(stderr, "%s: exception 0x%08lX at %p%s ended the process\n", kName,
                 static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode), e->ExceptionRecord->ExceptionAddress,
                 During().c_str());
    std::fflush(stderr);
    // Ends the process with the exception's code, rather than waiting on a crash dialog.
    return EXCEPTION_EXECUTE_HANDLER;
}

void SayTerminate() {
    std::string what = "no exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = std::string("the exception \"") + e.what() + "\"";
        } catch (...) {
            what = "an exception of an unknown type";
        }
    }
    std::fprintf(stderr, "%s: std::terminate with %s%s\n", kName, what.c_str(), During().c_str());
    std::fflush(stderr);
    std::abort();
}

void SayEarlyExit() {
    // Once RUN_ALL_TESTS has returned no test is current, and its report has said it all.
    const std::string during = During();
    if (!during.empty()) std::fprintf(stderr, "%s: the process exited%s\n", kName, during.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto worker = lc::win32::RunAsWorker()) {
        // A worker's exit code is its answer to the test that started it; said here as well, so
        // that a process that took itself for a worker does not end in silence.
        if (*worker != 0) std::fprintf(stderr, "%s: ran as a worker, ended with code %d\n", kName, *worker);
        return *worker;
    }
    SetUnhandledExceptionFilter(SayCrash);
    std::set_terminate(SayTerminate);
    std::atexit(SayEarlyExit);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
