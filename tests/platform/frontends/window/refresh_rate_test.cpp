// The display's refresh rate as SDL reports it, and what is made of one no display has.
#include "platform/frontends/window/refresh_rate.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

// Pins the range in which a reported refresh rate is believed: the tested values from 24 to 1000
// come back unchanged, while 23, 1001, zero, the negatives and both ends of int give nullopt.
TEST(RefreshRate, KeepsTheRatesDisplaysHaveAndNoOthers) {
    struct Case {
        int Reported;
        std::optional<int> Taken;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {-60, std::nullopt},
        {1, std::nullopt},
        {23, std::nullopt},
        {24, 24},
        {50, 50},
        {59, 59},
        {60, 60},
        {70, 70},
        {75, 75},
        {120, 120},
        {144, 144},
        {240, 240},
        {1000, 1000},
        {1001, std::nullopt},
        {INT_MAX, std::nullopt},
        {INT_MIN, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reported);
        EXPECT_EQ(platform::PlausibleRefreshRate(c.Reported), c.Taken);
    }
}

TEST(RefreshRate, TheAssumedRateIsOneDisplaysHave) {
    // The assumed rate must pass the same filter as a reported one, so narrowing the range past it
    // fails here.
    EXPECT_EQ(platform::PlausibleRefreshRate(platform::AssumedRefreshRate),
              platform::AssumedRefreshRate);
}

} // namespace
