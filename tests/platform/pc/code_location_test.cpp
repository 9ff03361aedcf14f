// Code locations for the fatal-error report: offsets into the program or library that holds them.
#include "platform/pc/pc.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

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

} // namespace
