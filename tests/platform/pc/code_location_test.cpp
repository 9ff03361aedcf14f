// Code locations for the fatal-error report, and the chain of active routines behind it.
#include "platform/pc/call_chain.h"
#include "platform/pc/pc.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <unistd.h>

namespace {

int ProgramFunction(int x) {
    return x * 3 + 1;
}
int AnotherProgramFunction(int x) {
    return x * 5 - 2;
}
int ProgramData = 42;

const void* Address(int (*function)(int)) {
    return reinterpret_cast<const void*>(function);
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

TEST(CodeLocation, TellsTheProgramsCodeFromEverythingElse) {
    EXPECT_TRUE(platform::IsProgramCode(Address(ProgramFunction)));
    EXPECT_TRUE(platform::IsProgramCode(Address(AnotherProgramFunction)));
    EXPECT_FALSE(platform::IsProgramCode(reinterpret_cast<const void*>(&::write)));
    EXPECT_FALSE(platform::IsProgramCode(reinterpret_cast<const void*>(&std::abort)));
    EXPECT_FALSE(platform::IsProgramCode(&ProgramData));
    int local = 0;
    EXPECT_FALSE(platform::IsProgramCode(&local));
    EXPECT_FALSE(platform::IsProgramCode(nullptr));
}

// Offsets keep the distances between code addresses of one module, and addr2line finds the
// routine at an offset in the program file.
TEST(CodeLocation, OffsetsAreAddressesInTheProgramFile) {
    const auto* first = static_cast<const char*>(Address(ProgramFunction));
    const auto* second = static_cast<const char*>(Address(AnotherProgramFunction));
    EXPECT_EQ(static_cast<int64_t>(platform::CodeOffset(second)) -
                  static_cast<int64_t>(platform::CodeOffset(first)),
              second - first);

    support::ProcessOptions options;
    options.Argv = {"/usr/bin/addr2line", "-f", "-e", "/proc/self/exe"};
    char program[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    options.Argv[3] = program;
    options.Argv.push_back(Hex(platform::CodeOffset(first)));
    options.Argv.push_back(Hex(platform::CodeOffset(second)));
    const support::ProcessResult result = support::RunProcess(options);
    ASSERT_EQ(result.ExitStatus, 0) << result.Stderr;
    EXPECT_NE(result.Stdout.find("ProgramFunction"), std::string::npos) << result.Stdout;
    EXPECT_NE(result.Stdout.find("AnotherProgramFunction"), std::string::npos) << result.Stdout;
}

// A library's code is written as its offset from the library's load bias, the same on every run.
TEST(CodeLocation, LibraryCodeIsAnOffsetIntoTheLibrary) {
    const void* code = reinterpret_cast<const void*>(&::write);
    Dl_info info{};
    link_map* library = nullptr;
    ASSERT_NE(dladdr1(code, &info, reinterpret_cast<void**>(&library), RTLD_DL_LINKMAP), 0);
    ASSERT_NE(library, nullptr);
    const uintptr_t expected = reinterpret_cast<uintptr_t>(code) - library->l_addr;
    EXPECT_EQ(platform::CodeOffset(code), static_cast<uint32_t>(expected));
    EXPECT_LT(expected, uintptr_t{64} << 20);
}

// The chain below is called through volatile pointers so that every routine keeps its frame.
std::array<const void*, 3> Returns{};
std::array<const void*, 8> Walked{};
size_t WalkedCount = 0;
volatile int Sink = 0;

void Innermost() {
    Returns[0] = __builtin_return_address(0);
    WalkedCount =
        platform::ActiveReturnAddresses(__builtin_frame_address(0), Walked.data(), Walked.size());
    Sink = 1;
}
void (*volatile InnermostCall)() = Innermost;

void Middle() {
    Returns[1] = __builtin_return_address(0);
    InnermostCall();
    Sink = 2;
}
void (*volatile MiddleCall)() = Middle;

void Outermost() {
    Returns[2] = __builtin_return_address(0);
    MiddleCall();
    Sink = 3;
}
void (*volatile OutermostCall)() = Outermost;

TEST(CallChain, WalksTheReturnAddressesOfTheActiveRoutines) {
    OutermostCall();
    ASSERT_GE(WalkedCount, 2u);
    // The walk starts with the caller of the routine whose frame it was given.
    EXPECT_EQ(Walked[0], Returns[1]);
    EXPECT_EQ(Walked[1], Returns[2]);
    for (size_t i = 0; i + 1 < WalkedCount; ++i) {
        EXPECT_TRUE(platform::IsProgramCode(Walked[i])) << i;
    }
}

void WalkAll() {
    WalkedCount = 0;
    std::array<const void*, 1000> all{};
    WalkedCount =
        platform::ActiveReturnAddresses(__builtin_frame_address(0), all.data(), all.size());
    Walked[0] = WalkedCount > 0 ? all[WalkedCount - 1] : nullptr;
    Sink = 4;
}
void (*volatile WalkAllCall)() = WalkAll;

// The walk ends after the entry routine's return into the start-up code, or where the frames
// stop being the program's own, long before it runs out of room.
TEST(CallChain, EndsBeforeItRunsOutOfRoom) {
    WalkAllCall();
    EXPECT_GT(WalkedCount, 0u);
    EXPECT_LT(WalkedCount, 1000u);
}

size_t FilledOfOne = 0;
size_t FilledOfNone = 0;
const void* OnlyReturn = nullptr;

void WalkIntoSmallTables() {
    const void* returns[1] = {};
    FilledOfOne = platform::ActiveReturnAddresses(__builtin_frame_address(0), returns, 1);
    OnlyReturn = returns[0];
    FilledOfNone = platform::ActiveReturnAddresses(__builtin_frame_address(0), returns, 0);
    Sink = 5;
}
void (*volatile WalkIntoSmallTablesCall)() = WalkIntoSmallTables;

void CallWalkIntoSmallTables() {
    Returns[0] = __builtin_return_address(0);
    WalkIntoSmallTablesCall();
    Sink = 6;
}
void (*volatile CallWalkIntoSmallTablesCall)() = CallWalkIntoSmallTables;

TEST(CallChain, StopsWhenFull) {
    CallWalkIntoSmallTablesCall();
    EXPECT_EQ(FilledOfOne, 1u);
    EXPECT_EQ(OnlyReturn, Returns[0]);
    EXPECT_EQ(FilledOfNone, 0u);
}

} // namespace
