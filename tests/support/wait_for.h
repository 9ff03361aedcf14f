// Waiting on another process until something it does has happened.
#pragma once

#include <chrono>
#include <functional>

namespace support {

// Asks condition every 50 ms until it holds or timeout has passed; whether it held. The timeout
// only guards against a hang: for waiting on another process, never for measuring it.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace support
