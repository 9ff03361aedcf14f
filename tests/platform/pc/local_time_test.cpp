// The real clock's time of day (clock.cpp): the local time of the moment it is read.
#include "platform/pc/frontend.h"
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

struct Fields {
    int Hour, Minute, Second;
    friend bool operator==(const Fields&, const Fields&) = default;
};

Fields LocalFields(time_t second) {
    tm local{};
    EXPECT_NE(localtime_r(&second, &local), nullptr);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

// The second the real-time clock shows now (time() may run a tick behind it).
time_t Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << f.Hour << ":" << f.Minute << ":" << f.Second;
}

// Read over more than a second, so that the readings cross at least one change of second: each
// reading's fields are the local time of a second between the clock's readings just before and
// just after it, and its hundredths lie in 0..99. A time of day kept from an earlier second would
// fall outside that range once the second has changed.
TEST(LocalTimeOfDay, IsTheLocalTimeOfTheSecondItIsReadIn) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    int changes = 0;
    time_t last = Now();
    while (std::chrono::steady_clock::now() < end) {
        const time_t before = Now();
        const platform::DosTime t = platform::LocalTimeOfDay();
        const time_t after = Now();
        const Fields read{t.Hour, t.Minute, t.Second};
        bool matches = false;
        for (time_t s = before; s <= after; ++s) {
            matches = matches || read == LocalFields(s);
        }
        ASSERT_TRUE(matches) << read << " between " << LocalFields(before) << " and "
                             << LocalFields(after);
        ASSERT_LE(t.Hundredths, 99);
        changes += after != last ? 1 : 0;
        last = after;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GE(changes, 1) << "the readings never crossed a change of second";
}

// Each thread keeps its own conversion: readings from two threads at once are both right.
TEST(LocalTimeOfDay, IsRightOnEveryThread) {
    for (int round = 0; round < 3; ++round) {
        platform::DosTime other{};
        time_t otherBefore = 0;
        time_t otherAfter = 0;
        std::thread reader([&] {
            otherBefore = Now();
            other = platform::LocalTimeOfDay();
            otherAfter = Now();
        });
        reader.join();
        bool matches = false;
        for (time_t s = otherBefore; s <= otherAfter; ++s) {
            matches = matches || Fields{other.Hour, other.Minute, other.Second} == LocalFields(s);
        }
        EXPECT_TRUE(matches);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

} // namespace
