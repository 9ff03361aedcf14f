// What a run must show once its display server has been taken away while its window opened.
#pragma once

#include "tests/support/background_process.h"

#include <functional>
#include <string>
#include <vector>

namespace support {

// Picks the program's own messages out of its standard error.
using MessagesOf = std::function<std::vector<std::string>(const std::string& stderrText)>;

// Waits for demo, whose display server (named in server, "X server" or "compositor") has just
// gone, and checks that it ended by itself within two seconds, by no signal, with status 1 and
// one message: lost, or one that starts with unanswered (where the server went before the demo
// reached it). A run still going after ten seconds, or with other than one message, is a fatal
// failure: call it under ASSERT_NO_FATAL_FAILURE.
void ExpectEndedOnALostDisplay(BackgroundProcess& demo, const std::string& server,
                               const MessagesOf& messagesIn, const std::string& lost,
                               const std::string& unanswered);

} // namespace support
