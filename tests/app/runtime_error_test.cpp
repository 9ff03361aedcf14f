// The fatal-error report: its lines, the traceback of the active routines, the exit status, and a
// missing mesh stopping the run before the display changes.
#include "app/runtime_error.h"

#include "app/driver.h"
#include "app/mesh.h"
#include "app/mesh_file.h"
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"
#include "platform/pc/runtime_start.h"
#include "tests/support/fatal_stop.h"
#include "tests/support/runtime_report.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The routines of the chains below are called through volatile pointers, so none is inlined,
// none is known not to return, and each keeps its frame and its call.
const void* ReturnIntoOuter = nullptr;
const void* ReturnIntoTest = nullptr;
volatile int Sink = 0;

void StopInInner() {
    ReturnIntoOuter = __builtin_return_address(0);
    app::RuntimeError(7, 0x1234ABCD);
}
void (*volatile InnerCall)() = StopInInner;

void CallInner() {
    ReturnIntoTest = __builtin_return_address(0);
    InnerCall();
    Sink = 1;
}
void (*volatile OuterCall)() = CallInner;

void StopAfterATest() {
    app::RuntimeErrorAtTest(106);
}
void (*volatile TestingCall)() = StopAfterATest;

void Recurse(int depth);
void (*volatile RecurseCall)(int) = Recurse;

void Recurse(int depth) {
    if (depth == 0) {
        app::RuntimeError(1, 0);
    }
    RecurseCall(depth - 1);
    Sink = depth;
}

TEST(RuntimeError, ReportsTheNumberTheLocationAndTheActiveRoutines) {
    const support::StopOutcome outcome = support::RunCatchingExit([] { OuterCall(); });
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, 7);
    EXPECT_TRUE(outcome.Stdout.starts_with("Runtime error 7 at 0x1234ABCD\r\n  0x1234ABCD\r\n"))
        << outcome.Stdout;
    const auto report = support::ParseRuntimeReport(outcome.Stdout);
    ASSERT_TRUE(report) << outcome.Stdout;
    EXPECT_EQ(report->Location, 0x1234ABCDu);
    // The routine that called RuntimeError returns into its caller, which returns into the test.
    ASSERT_GE(report->Traceback.size(), 2u);
    EXPECT_EQ(report->Traceback[0], platform::CodeOffset(ReturnIntoOuter));
    EXPECT_EQ(report->Traceback[1], platform::CodeOffset(ReturnIntoTest));
}

// The location of a failed test is the return address of the call that stops: just after the
// test, inside the routine that made it.
TEST(RuntimeError, TheLocationOfAFailedTestLiesInItsRoutine) {
    const support::StopOutcome outcome = support::RunCatchingExit([] { TestingCall(); });
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, 106);
    const auto report = support::ParseRuntimeReport(outcome.Stdout);
    ASSERT_TRUE(report) << outcome.Stdout;
    EXPECT_EQ(report->Number, 106u);
    const uint32_t entry = platform::CodeOffset(reinterpret_cast<const void*>(StopAfterATest));
    EXPECT_GT(report->Location, entry);
    EXPECT_LT(report->Location - entry, 64u);
}

TEST(RuntimeError, ExitsWithTheNumberModulo256) {
    struct Case {
        uint16_t number;
        uint8_t status;
    };
    const Case cases[] = {{2, 2}, {106, 106}, {255, 255}, {256, 0}, {300, 44}, {65535, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        static uint16_t number;
        number = c.number;
        const support::StopOutcome outcome =
            support::RunCatchingExit([] { app::RuntimeError(number, 0xABCDEF); });
        ASSERT_TRUE(outcome.Stopped);
        EXPECT_EQ(outcome.Status, c.status);
        EXPECT_TRUE(outcome.Stdout.starts_with("Runtime error " + std::to_string(c.number) +
                                               " at 0x00ABCDEF\r\n  0x00ABCDEF\r\n"))
            << outcome.Stdout;
    }
}

// A traceback is cut after 257 lines when standard output is a file, after 9 on a terminal.
TEST(RuntimeError, CutsTheTracebackShort) {
    struct Case {
        support::StdoutTarget target;
        int depth;
        size_t lines;
    };
    const Case cases[] = {
        {support::StdoutTarget::File, 300, 257},
        {support::StdoutTarget::Terminal, 30, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        static int depth;
        depth = c.depth;
        const support::StopOutcome outcome =
            support::RunCatchingExit([] { RecurseCall(depth); }, c.target);
        ASSERT_TRUE(outcome.Stopped);
        const auto report = support::ParseRuntimeReport(outcome.Stdout);
        ASSERT_TRUE(report) << outcome.Stdout;
        ASSERT_EQ(report->Traceback.size(), c.lines);
        // Every line but the first of the traceback is a return into Recurse itself.
        for (size_t i = 2; i < c.lines; ++i) {
            EXPECT_EQ(report->Traceback[i], report->Traceback[1]) << i;
        }
    }
}

// A frontend that counts the display's mode switches.
class ModeCounter final : public platform::Frontend {
public:
    explicit ModeCounter(int& switches) : switches_(switches) {}
    void EnterGraphicsMode() override {
        ++switches_;
    }
    void EnterTextMode() override {
        ++switches_;
    }
    bool PollKeystroke() override {
        return true;
    }
    platform::DosTime TimeOfDay() override {
        return {12, 0, 0, 0};
    }
    void Restore() override {}

private:
    int& switches_;
};

// Takes the frontend out at the end of the scope, however the test leaves it, so that no later
// test switches the mode through a frontend that counts into this test's dead frame.
class InstalledFrontend {
public:
    explicit InstalledFrontend(std::unique_ptr<platform::Frontend> frontend) {
        platform::InstallFrontend(std::move(frontend));
    }
    ~InstalledFrontend() {
        platform::InstallFrontend(nullptr);
    }
    InstalledFrontend(const InstalledFrontend&) = delete;
    InstalledFrontend& operator=(const InstalledFrontend&) = delete;
};

TEST(RuntimeError, AMissingMeshStopsTheDemoBeforeTheDisplayChanges) {
    platform::StartRuntime();
    int switches = 0;
    const InstalledFrontend counter(std::make_unique<ModeCounter>(switches));
    support::ScratchDir scratch;
    const support::WorkingDirectory inScratch(scratch.Path());
    app::ErrorNumber = 0;
    const support::StopOutcome outcome = support::RunCatchingExit(app::RunDemo);
    app::ErrorNumber = 0;
    ASSERT_TRUE(outcome.Stopped);
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_EQ(switches, 0);
    EXPECT_TRUE(outcome.Stdout.starts_with("Runtime error 2 at 0x")) << outcome.Stdout;
}

} // namespace
