// The chain of active routines behind the fatal-error report, walked by their frame pointers.
#include "platform/pc/call_chain.h"
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace {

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
