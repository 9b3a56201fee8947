// How long a post waits for another copy's lock: the same on every system, since copies on
// Linux and on Windows share one folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace varno {

class LockPatience {
public:
    // Sleeps a little longer each time; false once about two seconds have gone by.
    bool Wait() {
        if (std::chrono::steady_clock::now() >= deadline_) {
            return false;
        }
        std::this_thread::sleep_for(pause_);
        pause_ = std::min(pause_ * 2, std::chrono::milliseconds(50));
        return true;
    }

private:
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    std::chrono::milliseconds pause_{1};
};

}  // namespace varno
