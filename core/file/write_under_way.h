// The writes into the message file that the program's end lets finish rather than cut half-way:
// a post's block, and a post of this copy's appended again (recent_posts.h), each from its first
// byte sent until it is durable or taken back. None begins once the end has begun.
#pragma once

#include <chrono>

namespace varno {

class WriteUnderWay {
public:
    // Counts a write as under way from here, unless the program's end has begun: then Begun()
    // is false, and no byte of it may be sent.
    WriteUnderWay();
    ~WriteUnderWay();
    WriteUnderWay(const WriteUnderWay&) = delete;
    WriteUnderWay& operator=(const WriteUnderWay&) = delete;

    bool Begun() const { return begun_; }

private:
    bool begun_;
};

// For the program's end: from here on no write begins. Waits until none is under way, or until
// `deadline`; whether none is.
bool StopWrites(std::chrono::steady_clock::time_point deadline);

}  // namespace varno
