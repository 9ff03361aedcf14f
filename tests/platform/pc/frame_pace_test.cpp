// The stand-in PC's slower-machine setting, held at the keyboard poll (frame_pace.cpp).
#include "platform/pc/frontend.h"
#include "platform/pc/frame_pace.h"
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(LimitFrameRate, HoldsEveryFrameToItsShareOfASecond) {
    platform::InstallFrontend(nullptr);
    platform::LimitFrameRate(100);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 20; ++frame) {
        EXPECT_FALSE(platform::BiosKeystrokeWaiting());
    }
    const auto held = std::chrono::steady_clock::now() - start;
    platform::LimitFrameRate(0);
    // Twenty frames of a machine that manages 100 a second cannot take less than a fifth of a
    // second (the first frame's period started when the limit was set).
    EXPECT_GE(held, std::chrono::milliseconds(195));
}

TEST(LimitFrameRate, ZeroLiftsTheLimit) {
    platform::InstallFrontend(nullptr);
    platform::LimitFrameRate(1);
    platform::LimitFrameRate(0);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 1000; ++frame) {
        platform::BiosKeystrokeWaiting();
    }
    // A limit of one frame a second still in force would hold these polls for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
