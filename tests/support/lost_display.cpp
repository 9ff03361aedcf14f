// What a run must show once its display server has been taken away while its window opened.
#include "tests/support/lost_display.h"

#include <gtest/gtest.h>

#include <chrono>

namespace support {

// Starts a clock on entry, waits for the run to end, then checks the time-out, the delay, the
// signal, the exit status and the messages in that order. The wait's ten seconds only bound a
// hang, while the two-second limit is the real demand.
void ExpectEndedOnALostDisplay(BackgroundProcess& demo, const std::string& server,
                               const MessagesOf& messagesIn, const std::string& lost,
                               const std::string& unanswered) {
    const auto gone = std::chrono::steady_clock::now();
    const ProcessResult ended = demo.WaitForEnd(10);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - gone;
    ASSERT_FALSE(ended.TimedOut) << "the demo outlived its " << server;
    EXPECT_LT(seconds.count(), 2.0);
    EXPECT_EQ(ended.Signal, 0) << ended.Stderr;
    EXPECT_EQ(ended.ExitStatus, 1) << ended.Stderr;
    const std::vector<std::string> messages = messagesIn(ended.Stderr);
    // Fatal, because messages[0] below needs an entry to read.
    ASSERT_EQ(messages.size(), 1u) << ended.Stderr;
    EXPECT_TRUE(messages[0] == lost || messages[0].starts_with(unanswered)) << messages[0];
}

} // namespace support
