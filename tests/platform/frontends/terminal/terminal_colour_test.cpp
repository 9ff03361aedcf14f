// The xterm colours a terminal picture is sent in, the nearest of them to a colour, and the depth a
// terminal asks for.
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/terminal_colour.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::ColourDepth;
using platform::RgbColour;

TEST(TerminalColour, CubeAndGreyRampAreXterms) {
    struct Case {
        int Index;
        RgbColour Expected;
    };
    const Case cases[] = {
        {16, {0, 0, 0}},        {17, {0, 0, 95}},       {21, {0, 0, 255}},      {46, {0, 255, 0}},
        {196, {255, 0, 0}},     {231, {255, 255, 255}}, {110, {135, 175, 215}}, {232, {8, 8, 8}},
        {244, {128, 128, 128}}, {255, {238, 238, 238}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        EXPECT_EQ(platform::XtermColour(c.Index), c.Expected);
    }
}

TEST(TerminalColour, EveryFixedEntryIsItsOwnNearest) {
    for (int index = platform::FirstFixedXtermColour; index < platform::XtermColourCount; ++index) {
        EXPECT_EQ(platform::NearestXtermColour(platform::XtermColour(index)), index);
    }
}

TEST(TerminalColour, NearestIsNeverFartherThanAnyEntry) {
    const auto distance = [](RgbColour a, RgbColour b) {
        return (a.Red - b.Red) * (a.Red - b.Red) + (a.Green - b.Green) * (a.Green - b.Green) +
               (a.Blue - b.Blue) * (a.Blue - b.Blue);
    };
    std::mt19937 random(6);
    std::uniform_int_distribution<int> component(0, 255);
    for (int n = 0; n < 2000; ++n) {
        const RgbColour c{static_cast<uint8_t>(component(random)),
                          static_cast<uint8_t>(component(random)),
                          static_cast<uint8_t>(component(random))};
        const int nearest = platform::NearestXtermColour(c);
        ASSERT_GE(nearest, platform::FirstFixedXtermColour);
        for (int other = platform::FirstFixedXtermColour; other < platform::XtermColourCount;
             ++other) {
            ASSERT_LE(distance(c, platform::XtermColour(nearest)),
                      distance(c, platform::XtermColour(other)))
                << int{c.Red} << "," << int{c.Green} << "," << int{c.Blue};
        }
    }
}

TEST(TerminalColour, TiesGoToTheLowerEntry) {
    // (4, 4, 4) is as far from the cube's black (16) as from the ramp's first grey (232).
    EXPECT_EQ(platform::NearestXtermColour({4, 4, 4}), 16);
    EXPECT_EQ(platform::NearestXtermColour({5, 5, 5}), 232);
}

TEST(TerminalColour, DepthFollowsColorterm) {
    struct Case {
        const char* Colorterm;
        ColourDepth Expected;
    };
    const Case cases[] = {
        {nullptr, ColourDepth::Xterm256},       {"", ColourDepth::Xterm256},
        {"truecolor", ColourDepth::TrueColour}, {"24bit", ColourDepth::TrueColour},
        {"yes", ColourDepth::Xterm256},         {"TRUECOLOR", ColourDepth::Xterm256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Colorterm != nullptr ? c.Colorterm : "(unset)");
        EXPECT_EQ(platform::ColourDepthFor(c.Colorterm), c.Expected);
    }
}

} // namespace
