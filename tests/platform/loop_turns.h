// Turning a headless loop in tests: until something holds, with a bound so a test fails instead of
// hanging, or for a while when nothing is expected to happen.
#pragma once

#include <chrono>

#include "platform/event_loop_headless.h"

namespace kvtest {

template <class Done>
bool TurnUntil(platform::HeadlessEventLoop& loop, Done done, int giveUpMs = 5000) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(giveUpMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        loop.RunOnce(10);
    }
    return true;
}

inline void TurnFor(platform::HeadlessEventLoop& loop, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) loop.RunOnce(5);
}

}  // namespace kvtest
