// The xterm colours a terminal picture is sent in, the nearest of them to a colour, and the depth a
// terminal asks for.
#include "platform/frontends/terminal/terminal.h"
#include "platform/frontends/terminal/terminal_colour.h"
#include "tests/support/demo_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>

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

// The 16 positions of the dither matrix together show the colour: their average is closer to it
// than the nearest single entry is, and never farther than the cube's or the ramp's spacing allows.
TEST(TerminalColour, DitheringAveragesToTheColour) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> component(0, 255);
    double ditheredError = 0;
    double nearestError = 0;
    for (int n = 0; n < 2000; ++n) {
        const RgbColour c{static_cast<uint8_t>(component(random)),
                          static_cast<uint8_t>(n % 3 == 0 ? component(random) : 0),
                          static_cast<uint8_t>(component(random))};
        double sum[3] = {0, 0, 0};
        for (int position = 0; position < platform::DitherPositions; ++position) {
            const int entry = platform::DitheredXtermColour(c, position);
            ASSERT_GE(entry, platform::FirstFixedXtermColour);
            const RgbColour shown = platform::XtermColour(entry);
            sum[0] += shown.Red;
            sum[1] += shown.Green;
            sum[2] += shown.Blue;
        }
        const int want[3] = {c.Red, c.Green, c.Blue};
        const RgbColour nearest = platform::XtermColour(platform::NearestXtermColour(c));
        const int near[3] = {nearest.Red, nearest.Green, nearest.Blue};
        for (int axis = 0; axis < 3; ++axis) {
            const double mean = sum[axis] / platform::DitherPositions;
            // One sixteenth of the widest cube step (95) off at most.
            ASSERT_LE(std::abs(mean - want[axis]), 95.0 / 16 + 0.01)
                << int{c.Red} << "," << int{c.Green} << "," << int{c.Blue};
            ditheredError += std::abs(mean - want[axis]);
            nearestError += std::abs(near[axis] - want[axis]);
        }
    }
    EXPECT_LT(ditheredError * 4, nearestError) << "dithered " << ditheredError << ", nearest "
                                               << nearestError;
}

// Every fixed entry shows itself at every position: nothing the palette has exactly is dithered.
TEST(TerminalColour, AnEntryOfThePaletteIsNeverDithered) {
    for (int index = platform::FirstFixedXtermColour; index < platform::XtermColourCount;
         ++index) {
        const RgbColour c = platform::XtermColour(index);
        for (int position = 0; position < platform::DitherPositions; ++position) {
            const RgbColour shown = platform::XtermColour(platform::DitheredXtermColour(c, position));
            ASSERT_EQ(shown, c) << index << " at " << position;
        }
    }
}

// The demo's palette: its 241 ramp entries stay told apart in 256 colours, where the nearest
// colour alone merges them into a handful.
TEST(TerminalColour, TheDemosRampsKeepTheirShadesApart) {
    std::set<std::string> patterns;
    std::set<uint8_t> nearest;
    for (int i = 0; i <= 240; ++i) {
        const std::array<uint8_t, 3> c = support::DemoColour(i);
        const RgbColour rgb{c[0], c[1], c[2]};
        std::string pattern;
        for (int position = 0; position < platform::DitherPositions; ++position) {
            pattern.push_back(static_cast<char>(platform::DitheredXtermColour(rgb, position)));
        }
        patterns.insert(pattern);
        nearest.insert(platform::NearestXtermColour(rgb));
    }
    EXPECT_GE(patterns.size(), 150u);
    EXPECT_LT(nearest.size(), 20u);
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
